// The perspective view: a window of class "Perspect" that shows the whole scene in free 3-D, as one of six
// orthographic views, or locked to a camera or moving object so that the 3-D scene lies over that camera's footage.
// One Perspect belongs to each such window; an offscreen copy without a window renders preview movies. Main thread
// only.
//
// Frames: the view's eye is given as world from eye (`viewTransform`, `PerspEye::worldFromEye`); the eye looks along
// its -Z row with +Y up. Window points are the client area's logical pixels, origin at the top left, y down.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/math/rect.h"
#include "core/math/transform.h"
#include "core/math/vector.h"
#include "core/platform/types.h"
#include "engine/raster/map3d_persp.h"
#include "scene/db/data_type.h"
#include "ui/gl/transform_manipulator.h"
#include "ui/perspective/perspect_manipulator_host.h"
#include "ui/perspective/perspect_tools.h"
#include "ui/window/time_scrub.h"
#include "widgets/menus/menu_item.h"

class MrvI;
class ViewCanvas;
class ViewSurface;
struct PerspectToolbars;
class ButtonStrip;
class ViewStateEdit;
class TransformManipulatorPropertiesPanel;
class Map3D;
class Thing;
struct PerspHit;
enum class PrimMode : int;
struct MeshBounds;
class GLEyeScope;
struct MeshTexture;
class Thing;
struct PreviewOptions;
struct PreviewMovieState;
struct MayaNavigation;
/// Frees the state of Maya-style navigation (perspect_navigation_tool.cpp).
struct MayaNavigationRelease {
  void operator()(MayaNavigation* maya) const;
};
/// Frees a preview movie's state (perspect_preview.cpp).
struct PreviewMovieRelease {
  void operator()(PreviewMovieState* state) const;
};

inline constexpr char kPerspectClass[] = "Perspect";
/// The view-state entries of perspective views are kept under the "Floating Perspective" command's id.
inline constexpr int kPerspectMenuId = 40376;

// View kinds: the pane kinds of the layouts, and the floating windows.
inline constexpr int kPerspectPaneA = 13, kPerspectPaneD = 16;
inline constexpr int kFirstFloatingPerspect = 17, kLastFloatingPerspect = 20;
inline constexpr int kPerspectTop = 27, kPerspectBack = 32;

/// The view-cache instance of a view kind: kind - 13 below 21, else kind - 19.
int PerspectInstanceOfKind(int kind);
/// The kind whose settings an instance holds: 13 to 16 for 0 to 3, 13 for the floating 4 to 7, instance + 19 above.
int PerspectKindOfInstance(int instance);
/// Kinds 27 to 32.
bool IsOrthographicPerspectKind(int kind);

enum class GridMode : int {
  Floor,
  Ceiling,
  Back,
  Front,
  LeftSide,
  RightSide,
  Camera,
  Custom,
  ForwardObject,
  BackwardObject,
  UpwardObject,
  DownwardObject,
  LeftwardObject,
  RightwardObject,
};
inline constexpr int kGridModeCount = 14;
/// The right-click menu's item of a grid mode (`Perspect::GridModeMenuId` asks it for a view's menu).
int GridModeCommand(GridMode mode);

/// The view's display switches, in the order the view state keeps them.
struct PerspectDisplay {
  bool showGrid = true;
  bool infiniteGrid = false;
  bool pinsAsLines = false;
  ManipulatorMode handles = ManipulatorMode::Transform;
  bool bones = true;
  bool cameraFrustum = true;
  bool rotoMask = false;
  bool onlyLocked = false;
  bool isolateLayer = false;
  bool isolateRgb = false;
  bool solid = false;
  bool outlineSolid = false;
  bool toonWireframe = false;
  bool litWireframes = true;
  bool occludedWireframes = false;
  bool showImage = false;
  bool horizon = true;
  bool lockPositionOnly = false;
  bool orthographic = false;
};

/// A mouse mode of the view, by name and variant, as the view state stores it.
struct PerspectModeRef {
  std::string name = "Navigate";
  int variant = 0;
  bool operator==(const PerspectModeRef&) const = default;
};

/// Which drag is under way, numbered as the crash report tells them.
enum class PerspectDrag : int {
  None = 0,
  Mode = 1,
  Navigation = 2,
  Manipulator = 3,
  /// Maya-style navigation: the left button orbits, the middle pans, the right (or left and middle) dollies.
  MayaOrbit = 10,
  MayaPan = 11,
  MayaDolly = 12,
  Note = 42,
  Scrub = 55,
  Zoom2D = -1
};
constexpr bool IsMayaDrag(PerspectDrag drag) {
  return drag == PerspectDrag::MayaOrbit || drag == PerspectDrag::MayaPan || drag == PerspectDrag::MayaDolly;
}

/// The element kinds that a pick tells apart.
enum class PickClass : int {
  None,
  Mesh,
  Vertex,
  Tracker,
  Object,
  Light,
  Extra,
  Manipulator,
  Link,  ///< a tracker link's dot: the item is its mesh, the part the link (as in `linkUnderCursor`)
  Note,
  Pin,         ///< a pin's cross-hair: the item is its mesh, the part the pin
  Constraint,  ///< a shown constraint's graphic, picked where nothing else is
  Flex         ///< a flex's curve (part -1), control point (k) or start (-2) and end (-3) markers
};

/// The kind a pick pass records for a class's own primitives, kept apart from the kinds the mesh hit test records for
/// faces and vertices.
constexpr int PickPrimKind(PickClass kind) { return 1000 + int(kind); }

/// The item of a primitive run whose vertices each carry their own item in the scratch id array.
inline constexpr int kPickItemFromIds = -999999;

/// Where the view's shared drawing helpers send their geometry: a canvas through a map set up for the world, or, in
/// pick mode, the software picker with the pointer, its tolerance in pixels and the nearest hit so far.
/// `worldFromModel` places what is handed over next; `PushObjectMatrix` keeps the one it replaced.
struct PerspectPass {
  ViewCanvas* canvas = nullptr;
  const Map3D* map = nullptr;
  PerspHit* hit = nullptr;
  MvPoint at{};
  double tolerance = 0;
  Transform worldFromModel;
  std::vector<Transform> savedWorldFromModel;
  bool Picking() const { return hit != nullptr; }
};

/// The nearest hit of a pick pass.
struct PickHit {
  PickClass kind = PickClass::None;
  int item = -1;
  /// A vertex or face within the item, when the class has one.
  int part = -1;
  /// Distance from the eye, world units.
  double depth = 0;
  /// Where on the item, in the world.
  Vector at;
};

/// A view's world-to-view transform (the eye looks along -Z) and the diagonal of its projection rows.
struct PerspViewMatrices {
  Transform viewFromWorld;
  PerspEye::ProjectionDiagonal projection;
};

class Perspect : public TimeScrub {
 public:
  /// `window` is null and `source` the copied view for an offscreen copy.
  Perspect(HWND window, MrvI& scene, int kind, const Perspect* source = nullptr);
  ~Perspect() override;
  Perspect(const Perspect&) = delete;

  /// The view of a "Perspect" window, or null.
  static Perspect* Of(HWND window);

  // Settings.
  void LoadViewState(ViewStateEdit& edit);
  void SaveViewState(ViewStateEdit& edit) const;
  /// The standard viewpoint, orthographic switch and (with `setGrid`) grid of a view kind.
  void SetViewType(int kind, bool setGrid);
  void SetGridMode(GridMode mode);
  /// The right-click menu's command of a grid mode; 0 for a view without that menu (an offscreen copy) or a mode past
  /// the last.
  int GridModeMenuId(GridMode mode) const;
  /// An object grid (the six facing modes): with a mesh selected, the grid is laid where the mesh now stands and kept
  /// as the custom grid; otherwise it follows the active moving object. A camera alone can't carry one: the user is
  /// told so and the grid stays.
  void SetObjectGrid(GridMode mode);
  /// "To Facet/Verts/Trkrs": moves the grid onto the edit mesh's selected face, its selected vertices or the selected
  /// solved trackers (one point moves it, two turn it, three or more lay it through them facing the eye). The result
  /// is the custom grid.
  void AlignGridToSelection();
  /// Moves the whole scene so that the grid becomes the ground plane, as one undo step, and shows the floor grid.
  void MakeGridTheGround();
  /// The world size: the active object's, else the preference's.
  double StandardWorldSize() const;

  // Frames. A frozen view acts at its own frame.
  /// The operation frame: the frozen frame when set, else the scene's current frame.
  int Frame() const;
  int CurrentFrame() const override;
  void SetCurrentFrame(int frame) override;
  void FrameChanged() override;

  /// After an edit that keeps a mesh's counts: drops its cached arrays, then this view's OpenGL buffer of them.
  void DropMeshCache(int mesh);
  /// The right-click menu with its checks and enables brought up to date, for the view to show or the command port to
  /// read (the answer to WM_PREPAREVIEWMENU); null for a view without its window.
  HMENU PrepareMenu();

  // Modes.
  bool InMode(std::string_view name, int variant = 0) const {
    return activeMode.name == name && activeMode.variant == variant;
  }
  /// Makes `mode` the view's mode; returns the one that was on before.
  PerspectModeRef SetMode(const PerspectModeRef& mode);
  /// Selects a mode for a menu command or key. Choosing the mode that is already on follows "perModeToggleMode": it
  /// stays (No), goes back to navigation (Yes), or the user is asked once and the answer kept (Ask). Returns the mode
  /// that was on.
  PerspectModeRef SelectMode(const PerspectModeRef& mode);
  /// Which navigation the left button does in Navigate (Pan 0, Look 1, Orbit 4, Dolly 5, Pan 2D 16); `origin` 0 (a
  /// menu item or key) also turns Navigate on.
  void SetNavModifier(int value, int origin);
  /// While the scene's temporary-create switch is set, the view goes into Create mesh object and back out after.
  void ToggleTempCreateMode();
  /// Click-centred manipulation: a press anywhere turns or scales the selection about the point clicked. Turning it on
  /// ends pivot editing and shows rotation handles unless rotation or scale handles show already.
  void SetClickCentredMode(bool on);
  /// Brings every toolbar button up to date: the modes, switches and creation choices as the view's oracle answers
  /// them, the mesh visibility button, the navigation buttons as a drag would navigate now (held Control or Command
  /// take back the chosen one), and the handle buttons.
  void RefreshToolbarStates();

  // Locking.
  /// Whether the view looks through a camera or moving object.
  bool IsLocked() const { return lockedObject >= 0; }
  /// Locks to an object (its camera's footage shows behind), or frees the view for any index that is no object. The
  /// free view takes up the placement it had through the object, and Lock can return to that object later.
  void LockView(int object);
  /// Brings the lock list of the right-click menu up to date: its items (ids 50000 plus the object) are dropped and
  /// appended again, each camera followed by the moving objects it hosts; the mark is on the object the view looks
  /// through, else (unless it follows the active object) on the one Lock would return to.
  void FillLockMenu(MenuItems& menu);
  /// Looks through an object, by index, keeping its unique id also as the one Lock returns to when `setRestore` is
  /// asked; an index that is no object unlocks (and with `setRestore` forgets that id). Orthographic goes off.
  void SetLockedObject(int object, bool setRestore = false);
  /// The camera whose footage and lens the locked view shows, or -1.
  int LockedCamera() const;
  /// Finds the locked and grid objects again by unique id after the scene changed.
  void RefindLockedObject();

  // Projection.
  /// Recomputes the eye for the frame: world size, near and far distances, the locked placement, and while following
  /// the 2-D pan.
  void SetupView(int frame);
  /// A locked view's placement at the frame: re-locked to the active object while it stays with the host, then the
  /// locked camera's placement (its position alone with lock_pos_only) and field of view. Nothing when free.
  void SyncLockedView(int frame);
  /// While a locked view navigates: a render camera it is locked to takes the view's placement into its path at the
  /// view's frame. Nothing for any other locked object.
  void MoveLockedObjectToView();
  /// Pans in 2-D so that the selected trackers' mean (else the selected item) lies `followOffset` from the centre.
  void FollowSelection(int frame);
  /// The free or locked eye as last set up.
  const PerspEye& Eye() const { return eye_; }
  /// The mapping that draws and picks the scene: through the locked camera and its lens, or the free eye.
  std::unique_ptr<Map3D> MakeMap() const;
  /// The image rectangle of the locked camera in the window (left, top, width, height); the whole window when free.
  MvRectD ImageRect() const;
  /// The ray through the centre of a window pixel, in the world, from the view's own state; `direction` is of unit
  /// length.
  void RayAtPixel(const MvPoint& at, Vector& origin, Vector& direction) const;
  /// The point `distance` ahead of the eye along the ray through a window point, in the eye's own frame.
  Vector PixelToView(const MvPoint& at, double distance) const;
  /// What drawing and picking project with: the world-to-view transform and the projection rows, for the window's
  /// size as it is now.
  PerspViewMatrices GetViewMatrices() const;
  /// Where the ray through a window point meets the view's grid plane, for tools that place what they make there;
  /// nothing when the ray runs along the plane or meets it behind the eye.
  std::optional<Vector> GridPointAt(const MvPoint& at) const;
  /// The window point of a world point, or nothing behind the eye.
  std::optional<MvPoint> ToWindow(const Vector& world) const;
  /// A world point in the view's normalised image coordinates, as last set up: -1 to 1 across the window and down it,
  /// with the 2-D pan and zoom applied. A point behind a perspective eye comes out mirrored through the centre.
  MvPoint ProjectPoint(const Vector& world) const;

  // Framing and navigation.
  /// Frames every shown item (`exportableOnly`: only the exportable ones).
  void FrameAll(bool exportableOnly = false);
  /// Frames the selection (`selectedOnly`) or every shown item (`exportableOnly`: the exportable ones), as the view
  /// is: locked or free.
  void FrameOn(bool selectedOnly, bool exportableOnly);
  /// The frame-on of a locked view: the camera stays, the 2-D zoom and pan bring the items into view.
  void FrameOnLocked(bool selectedOnly, bool exportableOnly);
  /// The frame-on of a free view: it turns to the items and backs off, or an orthographic one centres them and fits
  /// its width.
  void FrameOnFree(bool selectedOnly, bool exportableOnly, bool orthographic);
  /// Runs a framing and shows the way there: five steps between the old and the new eye (a locked view's 2-D zoom
  /// and pan), each drawn at once and held for 20 ms. Without a window it only frames.
  void AnimateFraming(const std::function<void()>& framing);
  /// The scroll wheel: dolly the free view, or in an orthographic view zoom its width; zoomed in 2-D, the 2-D zoom
  /// about the point; locked, step through the shot (tracking GeoH objects a frame at a time while the GeoH panel is
  /// open and the scroll runs the way the tracking does). Shift makes it five times faster, Control ten times slower.
  void OnMouseWheel(int delta, const MvPoint& at, bool control, bool shift = false);

  // Navigation's status line.
  /// What a navigating drag does now: "Middle: Orbit", "Pan slowly", "Maya: Dolly in/out", "2D Panning"...; the
  /// prefix names the middle button unless the view is in "Navigate".
  std::string NavigationHelp() const;
  /// While navigating, the status line shows the selection, the mode a temporary switch returns to and the help
  /// ("Sel: %s\tMode: %s (%s)"); at the end it is cleared. Either way a log line keeps the status line for its three
  /// seconds, and the toolbar buttons show the navigation as it now is.
  void ShowNavigationStatus(bool navigating);
  /// The mode a temporary switch into another mode returns to, shared by every view: the navigation mode until the
  /// first switch, then the mode that was on when the last one began.
  static PerspectModeRef& ReturnMode();
  /// As the pointer moves outside a navigation and a mode's own readout: the grid point under it in the scene's axis
  /// convention, the selection, the mode and the navigation help. Nothing where the pointer looks past the grid.
  void ShowPointerStatus(const MvPoint& at) const;
  /// Maya-style navigation, offered every mouse message (WM_MOUSEMOVE to WM_MBUTTONUP, and WM_CAPTURECHANGED for a
  /// lost capture) before the tools see it. Once "mayaNav" is on (1), a press with Command (Alt) held while nothing
  /// else drags starts it: the left button orbits, the middle pans, the right dollies, and the buttons held together
  /// steer it from then on. `keys` are the message's mouse-key flags. True when it took the message.
  bool MayaNavMouse(UINT message, const MvPoint& at, unsigned keys, bool command);
  /// The Control (bit 0), Command (bit 1) and Shift (bit 2) keys, as the view last saw them.
  int modifierKeys = 0;

  // Picking.
  /// What a pick tests: everything; all but the meshes' surfaces and the handles of several selected meshes (to find
  /// the selection's object under the pointer); or all but the meshes' surfaces, for a click that means an object or
  /// nothing.
  enum class PickScope { All, NoMeshes, NoMeshSurfaces };
  /// The nearest element within the pick tolerance of a window point; meshes are hit on their faces or drawn edges.
  /// The locked object is found again first, as the paint does, so that an object deleted or reordered since the last
  /// paint leaves no stale lock behind; the const form picks with the lock as it stands.
  PickHit Pick(const MvPoint& at, PickScope scope = PickScope::All);
  PickHit Pick(const MvPoint& at, PickScope scope = PickScope::All) const;
  /// The vertex of a mesh whose projection lies nearest a window point, within the reach of its drawn dot and the pick
  /// tolerance; -1 when none does.
  int NearestMeshVertex(const MvPoint& at, int mesh) const;
  /// Whether a left press on a tracker goes to the mode to pair it as the other eye's partner of the one selected
  /// tracker, rather than starting a navigation: the tracker's object is the other eye of the selected one's.
  bool IsStereoPartnerClick(int tracker) const;
  /// Click selection: selects what `Pick` finds; Shift toggles; empty space clears the selection.
  void ClickSelect(const MvPoint& at, bool shift);
  /// The note whose box holds a window point at the frame, the last drawn (on top) first; -1 for none, or while
  /// notes are hidden.
  int HitNote(int frame, const MvPoint& at) const;
  /// The size of a text in the view's font, logical pixels; set by the window, nothing for an offscreen copy.
  std::function<MvPoint(std::string_view)> measureText;

  // Drawing.
  /// The whole picture into a canvas of the view's size; with stereo display both eyes, combined.
  void Render(ViewCanvas& canvas);
  /// The window's whole draw, or a preview movie's reduced one of the scene alone (unless it asks for all items).
  void DrawContents(ViewCanvas& canvas, int frame);
  /// Everything the view shows, in its fixed order.
  void DrawScene(ViewCanvas& canvas, int frame);
  /// Renders the left and the right eye offscreen and draws them combined by the "perStereoMode" preference; false
  /// when no offscreen picture can be had.
  bool RenderStereo(ViewCanvas& canvas);
  // Meshes (perspect_mesh_passes.cpp).
  /// Draws every shown mesh while the View menu shows meshes: the opaque ones farthest first, then the see-through
  /// ones farthest first, the edited mesh by the edit pass and the others by the pass the display asks for. Then puts
  /// into `handles` the item whose manipulator the view shows (`HandlesThing`); selected meshes of which none is shown
  /// leave it as it was.
  void DrawMeshes(ViewCanvas& canvas, Map3D& map, int frame, std::unique_ptr<Thing>& handles);
  /// One mesh shaded, with the view's kept texture for it; `depthOnly` writes its depth alone.
  void DrawMeshSolid(GLEyeScope& eye, int frame, int mesh, bool depthOnly);
  /// The mesh's edges from the vertex array bound now: all, or with `cull` those of the faces turned to the eye
  /// (`eyeInMesh`, in the mesh's own scaled coordinates).
  void DrawMeshEdges(int frame, int mesh, bool cull, const Vector& eyeInMesh);
  /// The mesh being edited, with its selected faces and every vertex the user can reach.
  void DrawEditMesh(GLEyeScope& eye, int frame, int mesh);
  /// One mesh as its wireframe.
  void DrawMeshWire(GLEyeScope& eye, int frame, int mesh);
  /// One mesh as its cartoon wireframe: its outline as `map` sees it.
  void DrawMeshToon(GLEyeScope& eye, Map3D& map, int frame, int mesh);
  /// Fills a texture record with the mesh's own picture.
  void MakeMeshTexture(MeshTexture& record, int mesh) const;
  /// Fills a texture record with the footage that the mesh's texture settings ask for at the frame.
  void MakeShotTexture(MeshTexture& record, int mesh, int frame) const;
  /// The item the view shows handles for: with meshes selected, the last selected mesh that is shown (none when none
  /// is); otherwise the selected item, if any. During a preview, or without handles, the selected item.
  std::unique_ptr<Thing> HandlesThing() const;
  /// The meshes whose handles the view draws and picks while meshes are selected, in index order: every selected mesh
  /// shown in this view, and the mesh of `HandlesThing`. Empty with no mesh selected, during a preview or without
  /// handles.
  std::vector<int> HandleMeshes() const;

  /// The manipulator's projection at the current eye.
  ManipulatorEye ManipEye() const;
  /// Where the manipulator stands for the selection: its axes and centre; nothing while no handles show or nothing it
  /// can move is selected. `placement`, when given, receives the selection's own world placement, which a move's
  /// grid snapping works from.
  std::optional<Transform> ManipulatorPivot(Transform* placement = nullptr) const;
  /// The same for a given item.
  std::optional<Transform> ManipulatorPivotOf(const Thing* selection, Transform* placement = nullptr) const;
  /// Where an object's handles stand at a frame: a GeoH object's pivot while pivots are edited, else its displayed
  /// placement; with path-relative handles also the frame along its path there, at the object's position.
  struct HandleFrames {
    Transform placement;
    std::optional<Transform> alongPath;
  };
  HandleFrames HandleFrame(int object, int frame) const;
  /// The manipulator's handle under a window point, or Null, from a pick pass of the manipulator; `mesh`, when given,
  /// receives the mesh whose handle it is (-1 for none).
  ManipulatorComponent HandleAt(const MvPoint& at, int* mesh = nullptr) const;
  /// What the manipulator draws, or picks, as placed: the preferences' size and line width, the frame, and the pick
  /// names of the selected mesh.
  ManipulatorDrawing ManipulatorArgs(const TransformManipulator& placed, bool pickPass) const;
  /// Places the manipulator at the selection's pivot, or at the given selected mesh's; false when nothing it can move
  /// is selected.
  bool PlaceManipulator(int mesh = -1);
  /// Places a manipulator at an item's pivot with that item's box and pick names; while it is dragged it keeps its
  /// place and box. False when the item has no handles.
  bool PlaceManipulatorAt(TransformManipulator& placed, const Thing* selection) const;
  /// Applies the manipulator's drag from the press to `at` to the selection as it was at the press, inside the open
  /// transaction. False when the drag changes nothing there.
  bool DragManipulator(const MvPoint& at);

  // Shared drawing and picking helpers: each draws into the view's pass, or in pick mode hands its geometry to the
  // picker (perspect_shared_drawing.cpp).
  /// The manipulator of a selection: nothing without one, in "Place on mesh", for a locked mesh, or while click-centred
  /// turning or scaling shows it in another view than the one the mouse last moved over. `HandleAt` keeps to the same.
  void DrawManipulator(const Thing* thing);
  /// A camera's or moving object's icon, scaled by the scene's camera or object size; nothing while the eye stands
  /// inside it.
  void DrawObjectIcon(int frame, int object) const;
  /// The dots of a mesh's tracker links; in pick mode each dot names its link.
  void DrawMeshLinks(int mesh, int frame) const;
  /// Hands `count` vertices of the scratch array from `first` on, placed by the pass's model transform, to the picker
  /// as one run of `mode`. Item `kPickItemFromIds` takes each vertex's item from the scratch ids; a hit's part is
  /// `part` and its extra `extra`; `scale` multiplies line depths.
  void PickArrays(PrimMode mode, int first, int count, PickClass kind, int item, double scale, int part,
                  int extra) const;
  /// Empties both scratch arrays, keeping room for `room` entries.
  void ClearScratchArrays(size_t room = 0) const;
  /// Appends a point (kept in single precision) and its pick id to the scratch arrays.
  void AppendScratchVertex(const Vector& point, int id) const;
  /// The world point 4 near distances along the ray through a pixel's centre, x from the left edge and y upward from
  /// the bottom edge.
  Vector PixelToWorld(int x, int y) const;
  /// Places what is drawn or picked next by `worldFromModel` within the current placement, until `PopObjectMatrix`.
  void PushObjectMatrix(const Transform& worldFromModel) const;
  void PopObjectMatrix() const;
  /// A quad facing along the normal of half-axes `a` and `b`, `factor` times as large, about `centre`; picked as two
  /// triangles of a flex's `item` and `part`.
  void DrawOrientedQuad(const Vector& a, const Vector& b, int item, int part, double factor,
                        const Vector& centre) const;
  /// Checks or clears the first button of each bar that sends `id`.
  void SetToolbarButtonChecked(bool checked, int id);
  /// The perspective view that the mouse last moved over, or null.
  static const Perspect* MouseView();
  static void SetMouseView(const Perspect* view);

  /// Redraws the window now.
  void Redraw() const;
  /// Where the pointer is, in the window's client pixels, and whether Command (Alt) is held.
  struct MouseState {
    MvPoint at{};
    bool command = false;
  };
  MouseState GetMouseState() const;
  /// The whole of WM_PAINT: the picture at the frozen frame, else the scene's, through the window's surface.
  void Paint();
  /// At WM_DESTROY: the mesh buffers, the toolbars, the tip's and the window's OpenGL surface with its font go, with
  /// the context current; a pending OpenGL error is logged first. The view paints no more after this.
  void ReleaseGL();
  /// Makes the window's OpenGL context current, for work outside Paint; nothing for a view without one.
  void MakeCurrentGL();
  /// The window's messages, each after the window's procedure has found the view.
  LRESULT PerspectProc(UINT message, WPARAM wParam, LPARAM lParam);
  /// Ends click-centred turning or scaling when it is on and the view shows those handles: the manipulator panels
  /// follow and everything is redrawn. False, changing nothing, otherwise.
  bool LeaveClickCentredMode();
  /// A command of the right-click menu, a toolbar or a shortcut; `origin` 0 for a menu or key, 1 for a toolbar.
  /// False for a command that the view does not handle.
  bool OnCommand(int id, int origin = 0);
  /// Opens the right-click menu at a window point; set by the window.
  std::function<void(const MvPoint&)> openMenu;

  /// The movable toolbars over the picture, from the scene's "Perspective View Toolbars" or else "pertool14.xml";
  /// orthographic panes show the bars that are visible there. Null until the window gives the view its surface.
  void BuildToolbars(const ViewSurface& surface);
  /// "Save as defaults": the bars' visibility (in an orthographic pane its own) into the scene's arrangement, which
  /// then becomes the user's defaults.
  void SaveToolbarsAsDefaults();
  /// "Restore to defaults": the user's arrangement replaces the scene's, and the bars are built again.
  void RestoreToolbarsToDefaults();
  /// "Restore to factory", after asking: the factory arrangement replaces the user's and the scene's. False when the
  /// user declines.
  bool RestoreToolbarsToFactory();
  std::unique_ptr<PerspectToolbars> toolbars;
  /// The four manipulator buttons' pictures, made with the view's first toolbars and handed to every set after them.
  std::shared_ptr<const ButtonStrip> buttonStrip;
  /// Where a brush's outline is shown outside a stroke (while a brush-size button is dragged, or for a moment after a
  /// wheel turn), a circle of the brush radius; nothing hides it.
  std::optional<MvPoint> brushOutline;
  /// The mesh that mesh commands act on: the edit mesh, else the one selected mesh, else -1.
  int TargetMesh() const;
  /// "Convert to Mesh", inside the caller's transaction: a vertex for each selected tracker (else each tracker of the
  /// active object) at its solved place, linked to it, appended to the edit mesh or to a new "TrkMeshNN" that becomes
  /// the edit mesh. Returns the mesh.
  int ConvertTrackersToMesh();
  /// Adds to `trackers` (once each) the trackers linked to a mesh by vertex or surface links: of one shot, or of all
  /// for -1; of the edit mesh, only those of its selected vertices when it has any.
  void CollectLinkedTrackers(int mesh, int shot, std::vector<int>& trackers) const;
  /// Inserts a control point into a flex at the place on its curve nearest a window point, inside the caller's
  /// transaction, and selects it. False (with the alert sound) when no part of the curve lies beyond a tenth of the
  /// near distance, or the flex is locked.
  bool InsertFlexPoint(int flex, const MvPoint& at, int frame);

  MrvI& scene;
  const int kind, instance;
  const bool floating;
  HWND window;
  const Perspect* const source;

  PerspectModeRef activeMode;
  std::optional<PerspectModeRef> previousMode;
  /// −1 when the view follows the scene's frame.
  int frozenFrame = -1;
  /// While a motion-blur sample of a preview is drawn, how far (in frames, either way) the locked camera is moved
  /// toward its neighbouring frame; 0 otherwise.
  double subFrame = 0;
  // Placements as the motion-blur sample being drawn sees them: part of the way (|subFrame|) toward the next frame
  // (subFrame > 0) or the previous one, within the shot; as at the frame outside a sample or at the shot's ends.
  /// The object's field of view; answers the status of the frame's key.
  int LockedObjectFov(int object, int frame, double& fov) const;
  /// World from the object; answers the status of the frame's key.
  int LockedObjectTransform(int object, int frame, Transform& worldFromObject) const;
  /// World from the mesh, within the shot of its host object; a mesh without a host is not moved.
  void LockedMeshTransform(int mesh, int frame, Transform& worldFromMesh) const;
  /// Which eye a stereo render draws: 0 mono, 1 the left eye, 2 the right eye.
  int eyePass = 0;
  /// The two eyes' pictures of a stereo render, RGBA rows: kept from frame to frame, made again only when the view's
  /// pixel count changes, and freed with the view.
  std::vector<uint8_t> stereoEyes[2];
  int lockedObject = -1;
  Ruid lockedObjectId = 0, restoreLockId = 0;
  bool lockToHost = true;
  /// World from the free view's eye.
  Transform viewTransform;
  double fieldOfView = 0.7853981633974483;
  double orthoWidth = 100;
  MvPoint offset2D{};
  double zoom2D = 1;
  /// The wheel delta short of a whole notch, kept for this view's next wheel message.
  int wheelRemainder = 0;
  GridMode gridMode = GridMode::Floor;
  double gridPosition = 0;
  int gridObject = -1;
  PerspectDisplay display;
  int navigationButton = 0;
  bool panToFollow = false;
  /// Where following keeps the followed point, in normalised units from the centre.
  MvPoint followOffset{};
  Vector lastSceneLow, lastSceneHigh;
  /// The world box around the infinite grid last drawn in an orthographic view; empty (low above high) when none was.
  Vector gridLow, gridHigh;
  bool showStereo = false;
  double worldSize = 100, nearDistance = 1, farDistance = 500;
  /// The world size that an orthographic view's width and distance last fitted; 0 before its first setup.
  double fittedWorldSize = 0;
  /// The anti-aliased line width (0 without anti-aliasing) and the wireframe width (1 without), taken when the view
  /// is made and kept for its life.
  float smoothLineWidth = 0, wireLineWidth = 1;
  Vector sceneLow, sceneHigh;
  /// The tracker link whose dot the last pick found (its number among the mesh's vertex links, then its surface
  /// links), or -1.
  mutable int linkUnderCursor = -1;
  /// The code of the item under the pointer as the tip last found it: 73 while it picks, then 87 for a tracker with
  /// a blip, 86 for a supervised one.
  int pickedItem = 0;
  int clientWidth = 0, clientHeight = 0;
  double pixelAspect = 1;
  /// Where a placement drag would put the selection, with the surface's normal, drawn while it lasts.
  struct PlacementMarker {
    bool active = false;
    Vector point, normal;
  } placementMarker;
  /// Set by a mode that writes its own status line during a drag.
  bool modeStatus = false;
  /// Set while a drag that began on a toolbar button runs the button's mode.
  bool toolbarDrag = false;
  Ruid targetMeshId = 0;
  PerspectDrag drag = PerspectDrag::None;

  /// What a render shows: everything, or (for a preview movie that asks so) only the image, the grid and meshes.
  struct RenderFilter {
    bool allItems = true;
    bool grid = true;
  } renderFilter;

  // Preview movies, rendered by an offscreen copy of the view (perspect_preview.cpp).
  /// Renders a preview movie of `*object` (else the locked object, else the active one) through the Previewer, with the
  /// view's current settings saved for the copy to read. The Previewer's result.
  bool PreviewMovie(int* object, bool noInteraction, bool openWhenDone);
  /// Opens the writer of the file name's extension and the offscreen target for the shot of `object`'s camera, at the
  /// shot's image size. False, with the reason in `error`, when rendering can't start.
  bool StartPreviewMovie(int object, const PreviewOptions& options, std::string& error);
  /// Renders and writes frames of the started preview until `seconds` have passed (at least one frame), the last frame
  /// is written, a write fails or the preview is stopped. Answers the next frame to render, -1 when none is left.
  int RenderPreviewFrames(double seconds);
  /// Stops the started preview before its next frame; any thread.
  void StopPreviewMovie();
  /// Closes the writer and frees the target and buffers. False, with the reason in `error`, when a frame could not be
  /// written or the file could not be closed.
  bool EndPreviewMovie(std::string& error);
  /// Frees the offscreen target that the preview renders into.
  void DeleteFramebuffer();
  /// Whether the writer that the file name's extension chooses takes the options' channels at this view's size.
  bool CheckPreviewChannels(const PreviewOptions& options) const;
  std::unique_ptr<PreviewMovieState, PreviewMovieRelease> previewMovie;

  /// The clock the brushes run by: the airbrush, the weight blur and the relax brush act for as long as the button is
  /// held, by the time that passed between steps.
  std::function<std::chrono::steady_clock::time_point()> brushClock = [] { return std::chrono::steady_clock::now(); };

  /// The scratch arrays, transforms and pick test the manipulator draws and picks through; made before it.
  mutable PerspectManipulatorHost manipulatorHost{*this};
  TransformManipulator manipulator;
  /// While the handles of one of several selected meshes are drawn or picked, where they stand: the manipulator's
  /// projection measures its pixels there.
  mutable std::optional<Vector> manipulatorEyeAt;
  /// With several selected meshes' handles shown, the mesh whose handle the pointer rests on (-1 for none).
  int highlightedMesh = -1;
  /// What the shared helpers draw into or pick with, and their scratch arrays (picking runs on the const view).
  mutable PerspectPass pass;
  mutable std::vector<Vector3f> scratchVertices;
  mutable std::vector<int32_t> scratchIds;
  /// The properties panel that a right press on the manipulator opened from this view, null once it closed.
  TransformManipulatorPropertiesPanel* manipulatorPanel = nullptr;
  /// Listeners of the properties panel's signals: its `Widget::Closed`, its request to reset the selected item's pivot
  /// and its request to toggle click-centred mode. A null panel connects nothing; each answers the connection's id
  /// (0 for none).
  int64_t ConnectPanelClosed(TransformManipulatorPropertiesPanel* panel, std::function<void()> listener);
  int64_t ConnectResetPivot(TransformManipulatorPropertiesPanel* panel, std::function<void()> listener);
  int64_t ConnectToggleClickCentred(TransformManipulatorPropertiesPanel* panel, std::function<void()> listener);
  /// The mouse tools, one for each row of the view's table (perspect_tools.h), and which of them holds the mouse.
  PerspectToolSet tools{PerspectToolTable()};

 private:
  /// The framings of a world box, locked (the box's `points`, or its corners) and free; nothing for an empty box.
  void FrameLockedBox(const MeshBounds& box, std::span<const Vector> points);
  void FrameFreeBox(const MeshBounds& box, bool everything, bool orthographic);

  std::unique_ptr<MayaNavigation, MayaNavigationRelease> mayaNavigation_;
  PerspEye eye_;
  std::chrono::steady_clock::time_point modeSince_ = std::chrono::steady_clock::now();
};

/// World from an eye a fraction `k` of the way from one eye (world from eye) to another: turned by that fraction of the
/// turn between them, taken as three angles, and moved along the straight line between their positions.
Transform FramingStep(const Transform& from, const Transform& to, double k);
/// A locked view's 2-D zoom a fraction `k` of the way, evenly in its logarithm.
double FramingZoomStep(double from, double to, double k);

/// After the manipulator's modes changed elsewhere (a menu, a key, the 3-D panel): the check boxes of the manipulator
/// panel and the toolbar buttons of every open view of the scene show them.
void UpdatePerspectiveToolbars(MrvI& scene);
/// Edit Pivots, shared by the views and the main menu: the manipulators then move the selected objects' pivots.
void ToggleEditPivots(MrvI& scene);

/// Makes a perspective pane of the layouts for pane kinds 13 to 16 and 27 to 32; without a parent, a window of its own
/// without a frame.
HWND CreatePerspectPane(MrvI& scene, int kind, HWND parent, const RECT& rect);
/// The "Floating Perspective" command: opens another floating view, or with "only1CamPer" closes the open one.
void OpenFloatingPerspective(MrvI& scene);
