// The camera view: one shot's frame seen through one camera or moving object, with its trackers and overlays, where
// trackers are placed, selected, moved and deleted with the mouse. Each is a window of the class "CamVu" that owns one
// CamView. Main thread only.
//
// Coordinates: normalized image coordinates run from -1 at the left or top edge to +1 at the right or bottom edge;
// image pixel coordinates put the centre of the first pixel at 0; window coordinates are the client area's logical
// pixels, y down.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/math/rect.h"
#include "core/math/vector.h"
#include "core/platform/types.h"
#include "scene/db/data_type.h"
#include "ui/camera/cam_tools.h"

class Map3DCamView;
class MrvI;
class ViewCanvas;
class EasyDIB;
class TimeScrub;
class ViewSurface;
class TTipBase;
class OGLTip;
class GLFont;
class GLIconSheet;
struct GLView;
class CamGLttipHolder;
class GLIconSheet;

inline constexpr char kCamViewClass[] = "CamVu";
/// The view-state entries of camera views are kept under this menu id.
inline constexpr int kCamViewMenuId = 40231;
/// Instances 0 to 3 are embedded in the layouts; 4 to 11 float.
inline constexpr int kFirstFloatingCamView = 4, kLastFloatingCamView = 11;

/// What WM_CREATE of a "CamVu" window takes.
struct CamViewCreateParams {
  MrvI* scene;
  int instance;
};

/// The bitmap that a view without OpenGL paints into before it is shown, of the client size when it was made.
struct CamBackBuffer {
  CamBackBuffer(HWND window, bool hiRes);
  CamBackBuffer(const CamBackBuffer&) = delete;
  ~CamBackBuffer();

  HWND window;
  HDC memoryDC = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ previousBitmap = nullptr;
  int width = 0, height = 0;
};

struct CamToolbars;

class CamView {
 public:
  CamView(MrvI& scene, int instance, HWND window);
  ~CamView();
  CamView(const CamView&) = delete;

  static CamView* Of(HWND window);

  // The object shown.
  /// The active object, or for instances 1 to 3 of a stereo pair the other, the left or the right eye.
  void ChooseObject();
  /// Finds the shown object again by its unique id after the scene changed. A view that showed the active object (or
  /// its stereo partner) when another became active, by the toolbar, Add Shot or undo, shows the new one.
  void ResyncObject();
  /// That following: true when the view changed its object.
  bool FollowActiveObject();
  Ruid ActiveObjectRuid() const;
  void SetObject(int index);
  /// Makes the shown object the active one (`MakeObjectActiveKeepingRange`).
  void MakeObjectActive();
  bool ShowsActiveObject() const;
  /// Whether a tracker of another object is drawn and picked here: one on the view's shot, or of the stereo partner.
  /// Another shot's trackers mark points of other images.
  bool ShowsOtherObjectsTracker(int tracker) const;

  // The mapping between the image and the window.
  /// `width` and `height` of zero take the shot's image size.
  void UpdateMapping(int width = 0, int height = 0);
  /// The whole pixels of a picture `width` x `height` that lie in the window, and the window rectangle they cover,
  /// with the picture filling the image's place at the present zoom and pan.
  struct PictureRange {
    MvRect source, target;
  };
  PictureRange VisiblePart(int width, int height) const;
  /// Window pixels per picture pixel for a picture `w` x `h` in the image's place.
  MvPoint ScaleFor(int w, int h) const;
  /// The view's state in its view-state entry: the object shown, zoom, colour display, roto overlay, the image point
  /// at the window's centre and the toolbars' layout.
  void SaveViewState();
  void RestoreViewState();
  MvPoint ToWindow(const MvPoint& uv) const;
  MvPoint FromWindow(const MvPoint& window) const;
  /// Window pixels across one image pixel.
  MvPoint Scale() const { return {scaleX, scaleY}; }
  /// The shot's image size in pixels; a shot without images yet gets a nominal one of its aspect.
  MvPoint ImageSize() const;
  int Frame() const;

  // Zoom and pan.
  /// Zooms about the window point (x, y) by `steps` in wheel units, 120 a notch: each notch multiplies the zoom by the
  /// square root of 2, within [0.05, 64]. The image point under (x, y) stays there.
  void ZoomAt(double steps, double x, double y);
  /// The zoom presets, which end following in a view of the active object or its partner: 1 (and any kind above 5)
  /// zoom 1 with the image at the top-left, 2 zoom 1 with the fitted image centred, 3, 4 and 5 one, a half and two
  /// window pixels an image pixel about the window centre (asked again for the same zoom while the image is smaller
  /// than the window, it goes to the top-left); 0 is 2 with Control held, 3 with Shift, else 1.
  void ZoomPreset(int kind);
  /// The main window's zoom modes: 0 the whole image, fitted and centred (with Shift alone as 3), 1 covers the window
  /// with the image about its centre, 2 to 5 the zoom presets of those kinds, any other kind 1.
  void SetZoomMode(int mode);
  void PanBy(const MvPoint& delta);
  /// Pans by those fractions of the window's width and height.
  void PanByFraction(double fx, double fy);
  /// Puts the pointer over the normalised image point (u, v) of this view; `window` is the view's window. Makes no
  /// mouse-move message.
  void WarpCursorTo(HWND window, double u, double v) const;
  /// Puts the selected trackers' centre in the middle of the window, once.
  void PanToSelection();
  /// The near-clip distance of the view's 3-D projection: the scene's own, else "relNearClip" times the world size of
  /// the shown object's camera.
  double NearClip() const;

  // A point dragged more finely than the mouse: it moves by a quarter of the mouse's travel, by a fiftieth with
  // Control and twice as far with Shift, so that a key or a corner can be put down to a fraction of a pixel. The
  // press's window point is the scene's drag anchor.
  /// Starts a fine drag at the packed window point `point` (signed x in the low word, y in the high one): returns the
  /// normalized image point under it, which becomes `dragStartU`, `dragStartV`. The gain starts turned round while
  /// "Pan to Follow" keeps the view on the selection in 2-D.
  MvPoint AnchorMouse(LPARAM point);
  /// The drag's start moved by the mouse's travel from the anchor times the gain of `keyFlags` (MK_CONTROL, MK_SHIFT).
  /// A change of keys carries on from where the point is, so that it doesn't jump; `reverseWhenFollowing` turns the
  /// gain round while the view follows in 2-D. A cursor that wraps at the screen's edge moves the anchor with it.
  MvPoint ScaledDragPoint(WPARAM keyFlags, LPARAM point, bool reverseWhenFollowing);
  double dragGain = 1.0, dragStartU = 0, dragStartV = 0;

  /// Whether "Pan to Follow" keeps this view on the selection: it shows the active object or its stereo partner.
  bool IsFollowing() const;
  /// While following, pans so that the selection lies at the window centre plus the scene's follow offset
  /// (InterfaceState::followOffset); painting calls it.
  void CenterOnSelection();

  /// Brings `viewSelection` and `viewSelectedFlags` up to date: the selection as this view shows it.
  void UpdateViewSelection() const;
  bool IsViewSelected(int tracker) const {
    return tracker >= 0 && tracker < int(viewSelectedFlags.size()) && viewSelectedFlags[tracker];
  }

  /// Selects the shown object's trackers whose position on the view's frame (or, unlocked, their best guess) lies
  /// inside the polygon of normalized points, tested in parallel; the others keep their selection. With `solvedToo` (a
  /// Control lasso) a solved point that `projection` puts inside also counts.
  void LassoSelectTrackers(const Map3DCamView& projection, std::span<const MvPoint> polygon, bool solvedToo);

  /// False also when OpenGL was asked for but could not be had.
  bool DrawsWithOpenGL() const;
  /// What the view paints on; there from WM_CREATE on.
  const ViewSurface& Surface() const { return *surface_; }

  /// The size of a text in the font that the view's painter draws with.
  MvPoint MeasureText(std::string_view text) const;
  /// Its extent as the surface measures it (`ViewSurface::MeasureTextBox`).
  MvRectD MeasureTextBox(std::string_view text) const;
  /// The tooltip for a window point: a note, a tracker, or in peel mode a feature's trail. False where there is none.
  bool TipAt(const MvPoint& window, std::string& text);
  /// What the last tip was about, one of the kTip values; kTipOther before the first.
  int TipKind() const { return tipKind; }
  static constexpr int kTipOther = 73, kTipTracker = 86, kTipAutomaticTracker = 87;
  int tipKind = kTipOther;

  /// The picture; one routine serves OpenGL and the device context.
  void Draw(ViewCanvas& canvas) const;
  /// Replaces the back buffer by one of the client size.
  void MakeBackBuffer();
  /// WM_PAINT without OpenGL: the picture goes into the back buffer, which is then copied to the window.
  void PaintGdi();
  /// One tracker through a device context, as the painter without OpenGL draws it: trail, guides, body, handles, 3-D
  /// marks, radar, name and flash ring, at `frame` through `projection`. What it selects into `dc` is put back.
  void DrawTrackerGdi(HDC dc, int tracker, int frame, const Map3DCamView& projection) const;
  /// WM_PAINT with OpenGL: the picture is drawn into the view's OpenGL surface and presented.
  void CamGLPaint();
  std::unique_ptr<CamBackBuffer> backBuffer;

  /// The view's movable toolbars, from the scene's "Camera View Toolbars" definitions or else "camtool14.xml".
  void LoadToolbars();
  /// Null until the window is created (cam_toolbars.h).
  std::unique_ptr<CamToolbars> toolbars;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  /// False for a command that the view does not handle.
  bool OnCommand(int id, int code);

  MrvI& scene;
  const int instance;
  const bool floating;
  HWND hwnd;

  /// The shot is -1 until the object is known.
  int objectIndex = 0, shotIndex = -1;
  Ruid objectRuid = 0;
  /// The unique id of the scene's active object when the view last looked.
  Ruid activeRuid = 0;
  double zoom = 1, panX = 0, panY = 0;
  /// The whole image is framed, as zoom preset 2 leaves it, and stays framed as the window changes size; a zoom or pan
  /// of the user's ends it.
  bool fitted = true;
  /// The image point, as a fraction of its size, that a restored state puts at the window's centre once the window
  /// and the image have a size.
  std::optional<MvPoint> pendingCenter;
  double scaleX = 1, scaleY = 1, aspect = 1;
  /// Nonzero while the painters use their double-size variants; cleared as the view is made and on every resize, and
  /// set by nothing of the view's own.
  int largeIcons = 0;
  int imageWidth = 0, imageHeight = 0, clientWidth = 0, clientHeight = 0;
  /// The image pixels in view, the first and one past the last, and their rectangle in the window.
  int visFirstX = 0, visFirstY = 0, visEndX = 0, visEndY = 0;
  int visLeft = 0, visTop = 0, visRight = 0, visBottom = 0;
  /// Written as each frame is painted, for the overlays: the client size in points, the display's pixels per point
  /// (also as a float, for OpenGL's line widths), and the anti-aliased line width, 0 without anti-aliasing.
  int glWidth = 0, glHeight = 0;
  double backingScale = 1;
  float lineScale = 1;
  double lineWidth = 0;

  /// The trackers drawn as selected, in order: the selection, or its stereo partners in the other eye's view; and a
  /// mark for each tracker of the scene that is among them.
  mutable std::vector<int> viewSelection;
  mutable std::vector<char> viewSelectedFlags;
  mutable int oppositeObject = -1;
  /// Where the position readout was last shown from, and when (a rising count; 0 while it never was).
  mutable MvPoint readoutAt{};
  mutable int readoutSerial = 0;
  /// Receives frames that must be converted for drawing, and the frame as the colour settings show it.
  std::unique_ptr<EasyDIB> drawDib;
  mutable std::vector<uint8_t> pixelBlock;
  /// The picture of an auto-tracking filter or of the alpha plane, kept while its frame and settings stay.
  struct InternalPicture;
  mutable std::shared_ptr<InternalPicture> internalPicture;
  /// Where trackers are expected on frames, by tracker and frame, as the scene stood at `guessSerial`.
  struct Guess {
    bool found = false;
    MvPoint at{};
  };
  mutable std::unordered_map<uint64_t, Guess> guesses;
  mutable int guessSerial = -1;

  // Colour display: gamma, exposure in stops times two, and the channel shown (cam_color_modes.h).
  double gamma = 1, exposure = 0, rotoAlpha = 0.5;
  int channel = 0, rotoOverlay = 0;

  /// The mouse tools, one for each row of the view's table (cam_tools.h), and which of them holds the mouse.
  CamToolSet tools{CamToolTable()};

  /// The floating tracker view that shows a dragged tracker's interior; null when none.
  HWND popupView = nullptr;
  /// Opens it over the one selected tracker, as "Popup View Mode" allows: `reason` 0 at a press, 1 after the press
  /// keyed the tracker, 2 during a drag.
  void OpenPopupTrackerView(int reason);
  /// Keeps it beside the tracker; closes it unless exactly one tracker is selected. It goes by the tracked position,
  /// or by the offset point while the offset is dragged (the scene's `offsetDrag`) or the large crosshairs are on.
  void PlacePopupView();
  void ClosePopupView();

  // The toolbars' arrangement, kept as presets.
  /// Builds the toolbars again from the scene's arrangement.
  void RebuildToolbars();
  /// The gamma, exposure and roto-mask buttons show their values while those differ from the neutral ones.
  void RefreshToolbarStates() const;
  /// The user's defaults become the scene's arrangement.
  void RestoreDefaultToolbars();
  /// After asking, the factory arrangement becomes the user's defaults and the scene's. False when not confirmed.
  bool RestoreFactoryToolbars();

  /// What WM_CREATE does once the window holds the view.
  void OnCreate();
  /// Rolls back the drag under way.
  void CancelDrag();
  /// Keeps the scene's drag state, which lets one drag be under way in all camera views, in step with this view's
  /// tools after they were given an event: the kind the holding tool reports, as it stands after each step.
  void SyncDragState(bool wasHolding);

  /// The scrubbing of time by the mouse, which the scrub tool drives.
  TimeScrub& Scrubber() { return *scrub_; }
  /// The right-click menu at a window point.
  void ShowContextMenu(const MvPoint& at);
  /// The right-click menu as it stands now: its states, the toolbars' items and the objects' items. The caller
  /// destroys it.
  HMENU BuildContextMenu() const;
  /// The ten "Coordinates" items of the menu, from the axis locks of the selected trackers.
  void UpdateAxisLockItems(HMENU menu) const;
  /// Replaces the menu's object items (ids 50000 to 50999) by one for each camera, each followed by its moving
  /// objects, the shown one checked.
  void UpdateObjectItems(HMENU menu) const;
  /// The view's kept right-click menu, built again with its states and shortcut labels brought up to date.
  HMENU PrepareContextMenu();
  /// The menu of checkline types, for the selected checkline.
  void ShowChecklineMenu(const MvPoint& at);
  /// The position readout in the status bar for a window point.
  void ShowReadout(const MvPoint& at) const;
  /// The readout again, at the pointer when it is over the view and otherwise where it was last shown: for a
  /// selection that changed without the mouse.
  void RefreshReadout() const;

 private:
  /// Zoom 1 with the image centred along the side that it doesn't fill; it stays framed as the window changes size.
  void FrameWhole();
  /// The image enlarged about the window centre until it covers the whole window.
  void FillView();
  void OnSize();
  void Paint();
  /// A press outside the view while it holds the mouse between presses: the capture is let go and the press goes to
  /// the window under it. True when the press was passed on.
  bool PassOnPressOutside(UINT message, WPARAM keys, const MvPoint& at);
  void OnButtonDown(UINT message, WPARAM keys, const MvPoint& at);
  void OnMouseMove(WPARAM keys, const MvPoint& at);
  void OnButtonUp(UINT message, WPARAM keys, const MvPoint& at);
  /// The cursor at the pointer; nothing during a drag whose tool has none.
  std::optional<int> CursorAt() const;

  std::unique_ptr<ViewSurface> surface_;
  int64_t activeObjectConnection_ = 0;
  std::unique_ptr<TimeScrub> scrub_;
  std::unique_ptr<TTipBase> tip_;  ///< without OpenGL
  std::unique_ptr<OGLTip> glTipOwner_;
  HMENU contextMenu_ = nullptr;

  friend void CamGLSetup(CamView& view, HWND window);
  friend void CamGLTeardown(CamView& view, HWND window);

 public:
  // While the OpenGL view is up: its view, its tooltip holder, its font and its icon sheet, all null otherwise.
  GLView* glView = nullptr;
  CamGLttipHolder* glTip = nullptr;
  GLFont* glFont = nullptr;
  std::unique_ptr<GLIconSheet> glIcons;
};

/// The kind of the drag under way in a camera view of the scene, 0 while none is.
int DragState(const MrvI& scene);

/// The OpenGL view of the camera view's window, with its depth buffer, alpha and double buffering, the palette's clear
/// colour and colour material, the font, the icon sheet and the tooltip holder; the device context's surface when
/// OpenGL can't be had. Called while the window is created.
void CamGLSetup(CamView& view, HWND window);
/// Undoes CamGLSetup, with the view's context current while its objects go. Called while the window is destroyed.
void CamGLTeardown(CamView& view, HWND window);

/// The camera view's strip of icons, in cells of 42 x 64 pixels at double density, twice that each way with
/// `largeIcons`; null when the program's bitmaps can't be read.
std::unique_ptr<GLIconSheet> MakeCamIconSheet(int largeIcons);

/// The holder of a view's tooltips.
std::unique_ptr<TTipBase> MakeCamViewTip(CamView& view);

/// Makes a supervised tracker of the shown object at the normalized point, keyed and tracked on the current frame, and
/// makes it the selection. Inside the caller's transaction.
int CreateTrackerAt(CamView& view, const MvPoint& uv);
/// Gives a new tracker the settings that the open tracker panel shows, keyed at the frame; nothing without the panel.
void ApplyTrackerPanelSettings(MrvI& scene, int tracker, int frame);
/// Enables the tracker from the frame on; on a survey shot, whose frames are separate pictures, at that frame only.
void EnableTrackerFrom(MrvI& scene, int tracker, int frame);

/// The scene's toolbar arrangement becomes the user's defaults.
void SaveCamToolbarsAsDefaults();

LRESULT CamViewWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
/// Registers the "CamVu" window class; repeating it does nothing.
void RegisterCamViewClass();
bool IsCamView(HWND window);
/// The camera views of the scene, embedded and floating.
std::vector<CamView*> FindCamViews(MrvI& scene);
/// The zoom preset `kind` (CamView::ZoomPreset) in every camera view.
void ZoomPresetAllCamViews(MrvI& scene, int kind);
/// The zoom mode `mode` (CamView::SetZoomMode) in every camera view.
void ZoomAllCamViews(MrvI& scene, int mode);
/// Starts a fine drag at a press: the press point becomes the scene's drag anchor and the view anchors the mouse there
/// (CamView::AnchorMouse). Returns the normalized image point under the press.
MvPoint BeginFineDrag(CamView& view, const MvPoint& press);
/// A window point packed as a mouse message's position.
LPARAM PackWindowPoint(const MvPoint& at);
/// The mouse position in the window's client coordinates, packed as a mouse message's position: (y << 16) | (x &
/// 0xFFFF).
LPARAM CursorClientLParam(HWND window);
/// Every camera view that follows the selection centres on it again, after a command has changed it or the frame.
void CenterAllCamViews(MrvI& scene);
/// Every camera view maps the image anew, as after a change of a shot's aspect or image size.
void UpdateAllCamViewMappings(MrvI& scene);
/// Refreshes the readout of the camera view that showed one last, if any did.
void RefreshCamReadout(MrvI& scene);
/// Makes `object` the active one and updates the window title. The playback range stays when the new object's shot is
/// the old active shot or the shot of the old active object's stereo partner.
void MakeObjectActiveKeepingRange(MrvI& scene, int object);
/// The floating-camera-view command: opens the next free instance, or with "only1CamPer" closes the one that is open.
void OpenFloatingCamView(MrvI& scene);
/// Bit n is set while floating instance n is open.
extern unsigned floatingCamMask;
