// What the mouse finds and changes in an orthographic viewport: the item under a point, and the world transforms of the
// move, rotate and scale drags. Screen y grows downwards; the view's "up" axis upwards.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/math/ipoint.h"
#include "core/math/transform.h"
#include "scene/items/things/thing.h"
#include "ui/gl/object_creator.h"
#include "ui/viewports/viewport.h"
#include "widgets/widget.h"

/// Whether the viewports draw the tracker: shown, and not ruled out by showing only the selection or only the active
/// object's trackers. Drawing and picking both ask it, so that a click or lasso takes only what the view shows.
bool ViewportShowsTracker(const MrvI& scene, int tracker, bool selected);

/// Where a press falls on a tracker: 0 nowhere, 1 on its solved point (a 3-D planar tracker's rectangle instead),
/// 2 on its seed. Only what the view draws is taken; the "Line hit tolerance" preference gives the reach.
int TrackerHit(MrvI& scene, const ViewportMapping& mapping, int tracker, int frame, IPoint at);

/// Appends a lasso point. With "rectangular_lasso" a lasso of 2 or 5 points becomes the four corners of the
/// rectangle spanned by its first and last point.
void ExtendLasso(const MrvI& scene, std::vector<MvPoint>& lasso, MvPoint at);
/// What a lasso of 3 points or more encloses at the frame, as the view projects it: with "lasso_meshes" the shown
/// meshes by their bounding boxes' centres, else the shown trackers of the active object by their solved points.
/// The meshes are selected or deselected; the trackers likewise.
void ApplyLasso(MrvI& scene, const ViewportMapping& mapping, int frame, std::span<const MvPoint> lasso, bool select);

/// The item drawn under the point at the frame, or null: trackers (the selected, then the active object's, then the
/// rest), flexes, lights, extra points, cameras and moving objects, then meshes (while pivots are edited, by their
/// pivot squares only). Constraints are not picked. An object with GeoH children is found by its bones; `boneChild`,
/// when given, receives the child at the end of the bone hit, else -1.
ThingPtr ViewportPick(MrvI& scene, const ViewportMapping& mapping, int frame, IPoint at, int* boneChild = nullptr);

/// Tip codes of the viewport: an automatic tracker's tip, a supervised tracker's, and any other.
inline constexpr int kViewportOtherTip = 73, kViewportSupervisedTrackerTip = 86, kViewportAutoTrackerTip = 87;
/// The tooltip of the point: a shown constraint's summary first (`tipCode` left as it was), else the name of the item
/// that the pick finds, with the tip code of a tracker by its kind. False when nothing is there.
bool ViewportTipAt(MrvI& scene, const ViewportMapping& mapping, int frame, IPoint at, std::string& text, int& tipCode);

/// Whether an item shows its pivot square: a mesh while pivots are edited; while the tool turns or scales, a camera,
/// and the selection while it is locked, no create tool is armed and no object waits for its next creation stage.
bool PivotSquareApplies(const MrvI& scene, bool mesh, bool camera, bool isSelection);
/// Whether the OpenGL paint of the viewports draws an item's pivot square: the selection's while it is locked and no
/// handle of the transform manipulator is held, when the tool turns or scales or when it is a mesh while pivots are
/// edited; otherwise a camera's while the tool turns or scales, and a mesh's while pivots are edited.
bool PivotSquareDrawnGL(const MrvI& scene, bool mesh, bool camera, bool isSelection);
/// Whether `at` lies on the item's pivot square at the frame; true without testing when no square applies to the
/// item, or there is no item.
bool PivotHit(MrvI& scene, const ViewportMapping& mapping, const Thing* thing, int frame, IPoint at);
/// The point that a turn or scale pressed at `press` goes about: the item's position when the press is on its pivot
/// square (or none applies); else the position of the item under the press unless that is a mesh or nothing; else
/// the press point at the depth of the item, or of the selected meshes' mean when there is no item.
Vector PickPivot(MrvI& scene, const ViewportMapping& mapping, const Thing* item, int frame, IPoint press);

/// Where a viewport shows an object's pivot square at the frame: its displayed position, where its icon stands, or
/// with "edit_pivots" a GeoH object's pivot.
Vector ShownObjectPosition(const MrvI& scene, int object, int frame);
/// While pivots are edited, each shown mesh in pick order (the selected ones first) with the window pixel of its
/// pivot square's centre, which the viewport draws and picking tests.
std::vector<std::pair<int, IPoint>> MeshPivotSquares(const MrvI& scene, const ViewportMapping& mapping, int frame);
/// A camera's or moving object's icon size in world units: the "camScale" or "objScale" share of the view's width.
double ViewportIconSize(const MrvI& scene, const ViewportMapping& mapping, int object);

/// One piece of a lasso's outline, between two whole window pixels, white or black.
struct LassoDash {
  IPoint from, to;
  bool white;
};
/// The closed lasso as dashes of 8 pixels of length that alternate white and black, starting white at the first point;
/// a dash that reaches a corner goes on along the next side. Nothing for fewer than two points.
std::vector<LassoDash> LassoDashes(std::span<const MvPoint> lasso);

/// What the flex panel offers a viewport's click while it waits for a flex's start or end; the panel fills it in
/// when it arms the pick.
struct FlexEndPick {
  bool (*armed)() = nullptr;
  /// Places the awaited end on the item clicked, in the caller's transaction; false when the item gives no place.
  bool (*place)(MrvI& scene, const Thing* picked) = nullptr;
};
FlexEndPick& ViewportFlexEndPick();

/// Records a mouse or key message that a view is about to handle as a crash-report breadcrumb, with the view's drag
/// state; a mouse move that repeats the last record is left out.
void TraceMouseMessage(HWND window, UINT message, int dragState);
/// The window message of a toolkit mouse event: a press, release or double click of its button, else a move.
UINT MouseMessageOf(const Widget::MouseEvent& event, bool press, bool doubleClick = false);

/// The world point under a window pixel, at `depth` along the axis that the view looks along.
Vector ScreenToWorld(const ViewportMapping& mapping, IPoint at, double depth = 0);
/// The client pixel of a world point: its offset from the centre pixel rounded to the nearest, halves to even.
IPoint WorldToScreen(const ViewportMapping& mapping, const Vector& world);

/// What the creation tool asks of a viewport (ui/gl/object_creator.h): a new object's axes line up with the view
/// (x right, y up, z towards the viewer) and it stands at depth 0 under the pointer.
class VptCreator final : public OCreator {
 public:
  VptCreator(const ViewportMapping& mapping, HWND window) : mapping_(mapping), window_(window) {}
  std::optional<Transform> GridPlacementAt(const MvPoint& at) const override;
  double PixelsPerUnit(const MvPoint&) const override { return mapping_.pixelsPerUnit; }
  HWND Window() const override { return window_; }

 private:
  const ViewportMapping& mapping_;
  HWND window_;
};
/// A world point's coordinate along the view's depth axis.
double DepthOf(const ViewportMapping& mapping, const Vector& world);

/// The move from one window pixel to another, as a world translation in the view's plane.
Transform MoveChange(const ViewportMapping& mapping, IPoint from, IPoint to);
/// The turn by `angle` radians about `pivot` and the view's depth axis, counter-clockwise on the screen.
Transform RotateChange(const ViewportMapping& mapping, const Vector& pivot, double angle);
/// What goes with a uniform scale by `factor` about the world's origin so that it is about `pivot` instead.
Transform ScaleChange(const Vector& pivot, double factor);

/// Radians per pixel of vertical travel: a third of a degree, or with Control 1/216 of a degree.
inline constexpr double kRotatePerPixel = 0.005817764173314432, kFineRotatePerPixel = 8.080228018492266e-05;
/// Decades of scale per pixel: one per 400 pixels, or with Control one per 28,800.
inline constexpr double kScalePerPixel = 1.0 / 400, kFineScalePerPixel = 3.472222222222222e-05;
