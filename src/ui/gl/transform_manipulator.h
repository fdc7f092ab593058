// The 3-D transform manipulator: arrows, plane squares, rotation rings and size handles drawn at the selection's pivot
// in a 3-D view, and the drags on them that move, turn and scale the selection along world or local axes.
//
// The manipulator knows nothing of the scene: the view gives it world from the pivot and the eye's projection, and it
// answers a drag with the whole edit from the press state, so that every move re-applies the motion from the start and
// a cancel restores the start exactly. The view lends it scratch arrays and callbacks (its pick test, pixel offsets
// and model transforms), through which `Draw` draws the handles with OpenGL or hands them to the view's pick pass.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "core/math/color.h"
#include "core/math/transform.h"
#include "core/math/vector.h"

class ViewCanvas;

/// The edit kinds; a handle is named by the edit that dragging it makes.
enum class ManipulatorComponent : int {
  Null = 0,
  PositionX = 1,
  PositionY,
  PositionZ,
  PositionXY,
  PositionYZ,
  PositionZX,
  RotationX = 7,
  RotationY,
  RotationZ,
  ScaleX = 10,
  ScaleY,
  ScaleZ,
  ScaleXY,
  ScaleYZ,
  ScaleZX,
  Size = 16,
  SizeAlt = 17,
  Rotation = 18,
  /// The sides of a selected mesh's bounding rectangle: minimum X, maximum X, minimum Y, maximum Y.
  SideLowX = 19,
  SideHighX,
  SideLowY,
  SideHighY,
  /// Click-centred: with rotation or scale handles, a press anywhere turns or scales the selection about the point
  /// pressed.
  ClickRotation = 23,
  ClickScale = 24,
};

/// The undo name of an edit kind; "3D Transform Change" above 18.
std::string_view TransformEditName(int kind);
/// Kinds 7 to 9, and 18 when `freeRotation`.
bool IsRotationEdit(int kind, bool freeRotation);
/// The colour of a kind's handle (see the table in the source).
Color HandleColor(int kind, bool pale, bool axisFlag, bool full, bool highlight);

/// The manipulator's mode, which handles it shows: the view's handle display (0 none, 1 move, 2 rotate, 3 scale, 4 all
/// of them combined).
enum class ManipulatorMode : int { None = 0, Position = 1, Rotation = 2, Scale = 3, Transform = 4 };

/// How the view projects for the manipulator: world point to window pixel (y down), and the ray through a pixel.
struct ManipulatorEye {
  std::function<std::optional<MvPoint>(const Vector& world)> toWindow;
  /// Origin and unit direction of the ray through a window point.
  std::function<void(const MvPoint& at, Vector& origin, Vector& direction)> ray;
  /// World length of one window pixel at the pivot's distance, across the view.
  double pixelSize = 1;
  /// World from eye: rows right, up, back; translation its position.
  Transform eye;
  /// The near clipping distance; a point within a tenth of it ahead of the eye, or behind it, has no pixel offset.
  double nearClip = 0;
  bool orthographic = false;
  /// The on-screen length of the handles, pixels ("manipulatorSize"), and their line width.
  double sizePixels = 400;
  double lineWidth = 1;
  /// Pick tolerance, pixels.
  double tolerance = 4;
};

/// A point of the scratch arrays: x, y, z as 32-bit floats.
using ManipulatorTriple = std::array<float, 3>;
using ManipulatorTriples = std::vector<ManipulatorTriple>;

/// The view's pick test of the primitives now in the scratch arrays: an OpenGL primitive mode (GL_LINE_STRIP or
/// GL_TRIANGLES), the first vertex and the count, the pick kind and name, a sub-name, the handle, and the weight the
/// hit's depth is taken at. The points lie in `transform`'s coordinates, or, when it is null, in those of the last
/// `pushTransform`. True when the view's record holds a hit afterwards.
using ManipulatorPick =
    std::function<bool(int mode, int first, int count, int pickKind, int pickName, int subName,
                       ManipulatorComponent component, double depthWeight, const Transform* transform)>;
/// The point that lies `pixels` screen pixels from `p` in the direction from `q` to `p`, at the frame; `p`, `q` and the
/// answer are in `transform`'s coordinates (the world's when it is null). `p` itself when that cannot be projected.
using ManipulatorPixelOffset =
    std::function<Vector(const Vector& p, double pixels, const Vector& q, int frame, const Transform* transform)>;
/// Multiplies the view's model matrix by a transform (world from what is drawn next), and restores the one before.
using ManipulatorPushTransform = std::function<void(const Transform& transform)>;
using ManipulatorPopTransform = std::function<void()>;

/// `ManipulatorDrawing::flags`: the size handles (16, 17) are allowed; the scale handles (10 to 15, 19 to 22) are.
inline constexpr int kManipulatorSizeHandles = 0x1, kManipulatorScaleHandles = 0x100;
/// The first pick name of the manipulator's handles; a slot (X, Y, Z handles, outer circle) and 4 x (mesh index + 1)
/// for a mesh are added to it.
inline constexpr int kManipulatorPickName = 0x6000000;
/// The mesh whose handles a pick name reports, -1 for none.
constexpr int ManipulatorPickMesh(int name) { return ((name >> 2) & 0x3FFFFF) - 1; }

/// What one `TransformManipulator::Draw` draws, or reports in a pick pass.
struct ManipulatorDrawing {
  bool pickPass = false;
  /// Manipulator from world: the inverse of `objectTransform`.
  Transform manipulatorFrame;
  /// 4 x (mesh index + 1) when a mesh is manipulated, else 0; added to the slot's name.
  int pickNameBase = 0;
  /// The names of the X, Y and Z handles and of the outer circle.
  std::array<int, 4> slotNames{kManipulatorPickName, kManipulatorPickName + 1, kManipulatorPickName + 2,
                               kManipulatorPickName + 3};
  /// The handles' length on screen, pixels ("manipulatorSize"), and their line width ("manipulatorLineWidth").
  double sizePixels = 400;
  double lineWidth = 1;
  ManipulatorMode mode = ManipulatorMode::None;
  /// The handle under the mouse, drawn bright.
  ManipulatorComponent hot = ManipulatorComponent::Null;
  /// The handles' pale colours and a grey outer circle (one eye of a stereo picture).
  bool faded = false;
  /// The axes' own colours (a scene whose vertical is Z); else the Y and Z handles trade them.
  bool axisColours = true;
  int frame = 0;
  /// World from manipulator: the handles' centre and unit axes.
  const Transform* objectTransform = nullptr;
  /// World from the coordinates of the selected mesh's bounding box, and its corners there.
  Transform boxFrame;
  Vector boxMin, boxMax;
  /// kManipulatorSizeHandles, kManipulatorScaleHandles.
  int flags = 0;
  /// The scene's `click_centered_rotation`.
  bool clickCentred = false;
};

/// The point on the line from `q` through `p` that lies `pixels` window pixels beyond `p`, measured over a short step
/// from `p` (a thousandth of q to p); `p`, `q` and the answer are in `transform`'s coordinates (the world's when it is
/// null). `p` itself when either end of the step lies behind a tenth of the near distance or both project alike.
Vector ManipulatorEyePixelOffset(const ManipulatorEye& eye, const Vector& p, double pixels, const Vector& q,
                                 const Transform* transform);

/// One piece of the manipulator as it is drawn, in world coordinates: a line strip, separate lines (pairs of points) or
/// triangles (with a unit normal a point).
struct ManipulatorPiece {
  enum class Kind { LineStrip, Lines, Triangles };
  Kind kind = Kind::LineStrip;
  ManipulatorComponent component = ManipulatorComponent::Null;
  Color color;
  std::vector<Vector> points;
  std::vector<Vector> normals;
  /// A solid handle (cone or cube): shaded when the arrows are lit, its faces turned away from the eye left out.
  bool solid = false;
  /// Drawn at this fraction of the manipulator's line width (the rotation wedge and click-centred sign at half).
  double widthScale = 1;
};

/// One change of a drag, in the world: a move (kinds 1-6), a turn about the pivot (7-9 and 18: the unit axis times
/// the angle in radians), or a scale (10-15: the factor minus one times the axis or the sum of the plane's axes; 17:
/// the factor minus one along each axis, about the pivot).
struct TransformChange {
  ManipulatorComponent kind = ManipulatorComponent::Null;
  Vector value;
};
/// A drag's edit: empty, one change, or a scale or turn followed by the move (kind 1) that keeps another point than the
/// pivot where it was (the opposite side of a mesh's rectangle, the point a click-centred drag pressed).
using TransformChangeList = std::vector<TransformChange>;
TransformChangeList MakeTransformChangeList(const TransformChange& change);
/// A turn about a point, by a rotation vector (the unit axis times the angle), as a drag's change means it.
Transform TurnAbout(const Vector& pivot, const Vector& rotation);

class TransformManipulator {
 public:
  /// Unattached: it can be placed, picked by HitTest, dragged and listed as pieces, but not drawn through `Draw`.
  TransformManipulator() = default;
  /// The view's manipulator: it fills the view's scratch arrays and draws or picks through the view's callbacks. `lit`
  /// shades the cones and cubes ("litArrows"); `cameraTransform` is the view's world from eye, whose translation is
  /// where the eye stands; `pickKind` is handed unchanged to `pick`.
  TransformManipulator(ManipulatorTriples* vertices, ManipulatorTriples* normals, ManipulatorPick pick,
                       ManipulatorPixelOffset pixelOffset, ManipulatorPushTransform pushTransform,
                       ManipulatorPopTransform popTransform, bool lit, const Transform* cameraTransform, int pickKind);

  /// `pivot` is where the handles stand; its rows are the axes they follow (world axes or the selection's own).
  /// `reference` is the selection's own placement, whose position grid snapping puts on the grid; where it is not
  /// given the selection stands at the pivot. They differ where the handles stand off the selection (a directional
  /// light's beside the viewer).
  void Place(const Transform& pivot, ManipulatorMode handles, const Transform* reference = nullptr) {
    pivot_ = pivot;
    reference_ = reference ? reference->t : pivot.t;
    handles_ = handles;
    placed_ = Transform::FromRows(Axis(0), Axis(1), Axis(2), pivot.t);
  }
  ManipulatorMode Handles() const { return handles_; }
  const Transform& Pivot() const { return pivot_; }

  /// The handle under a window point, or Null.
  ManipulatorComponent HitTest(const ManipulatorEye& eye, const MvPoint& at) const;
  /// Every handle as it is drawn now, in drawing order: the mesh's rectangle, arrows, scale cubes, rings, the outer
  /// circle or the click-centred sign, then the plane squares.
  std::vector<ManipulatorPiece> Pieces(const ManipulatorEye& eye) const;
  /// Onto a flat canvas, projected through the eye (no shading and no depth).
  void Draw(ViewCanvas& canvas, const ManipulatorEye& eye) const;
  /// Every handle through OpenGL in the current pass, among what it has drawn by depth and with the cones and cubes
  /// shaded when `lit`; or, in a pick pass, each handle's vertices in the scratch arrays handed to `pick`. Remembers
  /// the frame, the object transform and whether click-centred mode applies. An empty callback throws.
  void Draw(const ManipulatorDrawing& drawing);
  /// This manipulator's drawing as placed (mode, highlighted or dragged handle, colour flags, the mesh's box and its
  /// handles), at the given size and line width.
  ManipulatorDrawing Drawing(double sizePixels, double lineWidth) const;
  /// Shades the cones and cubes ("litArrows").
  bool lit = false;
  /// The mesh whose handles these are (during a drag, the mesh whose handle is dragged), -1 for none.
  int meshIndex = -1;

  /// Starts a drag on a handle; false when there is none there.
  bool BeginDrag(const ManipulatorEye& eye, const MvPoint& at);
  /// Starts a drag of a given handle, as a press on it would.
  void BeginDrag(ManipulatorComponent component, const MvPoint& at);
  /// The whole edit from the press to `at` (see TransformChange); empty when the mouse gives none there.
  TransformChangeList Drag(const ManipulatorEye& eye, const MvPoint& at);
  /// With snapping, rotations go to the nearest multiple of the increment (degrees), halves away from zero.
  bool snapRotations = false;
  double rotationIncrement = 10;
  /// With grid snapping, a move puts the selection's coordinate along each moved axis on a multiple of the step, cut
  /// toward zero.
  bool snapToGrid = false;
  double gridStep = 10;
  double SnapRotation(double angle) const;
  bool Dragging() const { return dragged_ != ManipulatorComponent::Null; }
  ManipulatorComponent Dragged() const { return dragged_; }
  /// Mouse-up: no handle is active, nothing decided, no mesh, and no click-centred turn stored.
  void EndDrag() {
    dragged_ = ManipulatorComponent::Null;
    decided_ = false;
    meshIndex = -1;
    clickAcross_.reset();
    clickSecond_ = {};
  }
  /// The selection is a mesh: only a mesh scales along its axes, so only then do the scale cubes show (with scale
  /// handles, and inside the arrows with every handle) and, with scale handles, the plane scale squares.
  bool meshHandles = false;
  /// A selected mesh's bounding box in its own coordinates, before its scale; world from those coordinates (`frame`,
  /// without the scale); and the scale. With scale handles the rectangle's sides (in the plane of the box's lowest Z)
  /// resize it, the opposite side staying.
  struct MeshBox {
    Transform frame;
    Vector low, high, scale{1, 1, 1};
    /// The rectangle's corners in the world, in the plane of the box's lowest Z: (low x, low y), (low x, high y),
    /// (high x, high y), (high x, low y).
    std::array<Vector, 4> Corners() const;
  };
  std::optional<MeshBox> meshBox;
  /// The scene lets a drag of the outer circle change the whole size ("affect_whole"): a uniform scale with scale
  /// handles, a size handle with every handle. Without it the scale handles have no outer circle, and with every
  /// handle it is a free rotation.
  bool sizeHandles = false;
  /// The axes' own colours, for a scene whose vertical is Z; with another vertical the Y and Z handles trade them.
  bool axisColours = true;
  /// Drawn into one eye of a stereo picture: the handles take their pale colours and the outer circle grey.
  bool faded = false;
  /// The outer circle's handle, or none where it isn't shown (click-centred handles aside).
  std::optional<ManipulatorComponent> OuterCircle() const { return OuterCircleOf(handles_, sizeHandles); }
  static std::optional<ManipulatorComponent> OuterCircleOf(ManipulatorMode mode, bool sizeHandles);
  /// The handle drawn highlighted, as the pointer rests on it.
  ManipulatorComponent highlighted = ManipulatorComponent::Null;
  /// Click-centred mode: rotation and scale handles give way to a sign at the pointer, and a press anywhere starts
  /// ClickRotation or ClickScale.
  bool clickCentred = false;
  /// The ray under the resting pointer (origin, unit direction), where the click-centred sign is drawn.
  std::optional<std::pair<Vector, Vector>> hoverRay;
  /// The pointer rests on the selection itself (the ray then runs through its centre): the sign turns orange.
  bool hoverOnSelection = false;
  /// The click-centred drag or sign applies: click-centred mode with rotation or scale handles.
  bool ClickCentredApplies() const {
    return clickCentred && (handles_ == ManipulatorMode::Rotation || handles_ == ManipulatorMode::Scale);
  }

 private:
  /// The axis of the pivot that a kind moves along, or turns or scales about.
  Vector Axis(int index) const;
  /// World length of the handles at the pivot.
  double HandleLength(const ManipulatorEye& eye) const { return eye.pixelSize * eye.sizePixels; }

  Transform pivot_;
  Vector reference_;
  ManipulatorMode handles_ = ManipulatorMode::Transform;
  ManipulatorComponent dragged_ = ManipulatorComponent::Null;
  MvPoint pressAt_{};
  bool decided_ = false;
  /// Rotation wedge of the drag in progress, in the world: the centre turned about, and the unit start and current
  /// directions from it.
  Vector wedgeCentre_, wedgeStart_, wedgeNow_;
  double scaleFactor_ = 1;
  /// Click-centred drag: the point pressed and the current one (on the plane through the pivot facing the eye), the
  /// unit direction from the press toward the pivot across the view, and, once a turn has started, the one it
  /// measures along and that direction times the handles' length then (the sign keeps both while the turn runs).
  Vector clickPoint_, clickNow_, clickToward_;
  std::optional<Vector> clickAcross_;
  Vector clickSecond_;

  /// One pass over the handles: what is drawn, the handles' length L, the camera in manipulator coordinates, and where
  /// each handle goes (drawn, picked or listed) in the coordinates of the last `push`.
  struct HandlePass {
    const ManipulatorDrawing& drawing;
    const ManipulatorPixelOffset& pixelOffset;
    const ManipulatorPushTransform& push;
    const ManipulatorPopTransform& pop;
    std::function<void(ManipulatorPiece&& handle)> emit;
    /// Where the eye stands, and its right, up and back axes, in manipulator coordinates.
    Vector eye, right, up, back;
    double length = 0;
    /// From the centre to the points `manipulatorSize` pixels along the eye's right and up: a circle facing the eye
    /// with these radii is round on screen, whatever the view's pixel aspect.
    Vector rightRadius, upRadius;
    bool clickCentred = false;
    /// Called once before the plane squares, which are seen from both sides.
    std::function<void()> beforePlaneSquares;
    bool Hot(ManipulatorComponent component) const { return component == drawing.hot; }
  };
  void DrawHandles(HandlePass& pass) const;
  void DrawArrow(HandlePass& pass, int axis) const;
  void DrawScaleCube(HandlePass& pass, int axis) const;
  void DrawRotationRing(HandlePass& pass, int axis) const;
  void DrawOuterCircle(HandlePass& pass) const;
  void DrawPlaneHandle(HandlePass& pass, ManipulatorComponent component, int first, int second) const;
  void DrawBoxEdge(HandlePass& pass) const;
  void DrawClickCentredGlyph(HandlePass& pass) const;
  /// The colour `HandleColor` gives a handle in this pass.
  static Color ColourOf(const HandlePass& pass, ManipulatorComponent component);
  /// Fills the pass's camera, L and the two radius vectors from world from eye, through the pass's pixel offset.
  static void SetEye(HandlePass& pass, const Transform& worldFromEye);
  /// A vector in the plane facing the eye, given in lengths of L, as the two radius vectors stretch it on screen.
  static Vector OnScreen(const HandlePass& pass, const Vector& v);
  /// A GL or pick pass's handle: drawn with its colour, or its vertices handed to `pick`.
  void DrawPiece(const ManipulatorDrawing& drawing, const ManipulatorPiece& piece) const;
  void PickPiece(const ManipulatorDrawing& drawing, const ManipulatorPiece& piece) const;
  /// Fills the scratch arrays with a piece's points and normals.
  void FillScratch(const ManipulatorPiece& piece) const;

  ManipulatorTriples* vertices_ = nullptr;
  ManipulatorTriples* normals_ = nullptr;
  ManipulatorPick pick;
  ManipulatorPixelOffset pixelOffset;
  ManipulatorPushTransform pushTransform;
  ManipulatorPopTransform popTransform;
  const Transform* cameraTransform_ = nullptr;
  int pickKind_ = -1;
  /// Remembered by `Draw` for `pixelOffset`.
  int frame_ = -1;
  const Transform* objectTransform_ = nullptr;
  /// World from manipulator: the pivot's centre and unit axes.
  Transform placed_;
  /// Whether the axis scale cubes and the plane scale squares show.
  bool ScaleCubes() const {
    return meshHandles && (handles_ == ManipulatorMode::Scale || handles_ == ManipulatorMode::Transform);
  }
  bool ScaleSquares() const { return meshHandles && handles_ == ManipulatorMode::Scale && !ClickCentredApplies(); }
  /// How far a plane scale's square has moved out while it is dragged, in handle lengths.
  double SquareGrow(ManipulatorComponent component) const {
    return component == dragged_ && int(component) >= int(ManipulatorComponent::ScaleXY) ? (scaleFactor_ - 1) * 0.71
                                                                                         : 0;
  }
  /// Along the axis, where a scale cube's span ends (fractions of the handles' length); it is 0.08 long.
  double CubeEnd() const { return handles_ == ManipulatorMode::Scale ? 0.95 : 0.75; }
};
