/*
 * Turns window pixels into scene items and edits, and back, for the orthographic viewports. Both
 * directions go through one ViewportMapping: WorldToScreen rounds to the pixel at which marks are
 * drawn and tested, and ScreenToWorld undoes it at a given depth. Picking runs through
 * ViewportPick, on which the hover tip and the choice of a pivot build, so a change in its order
 * shows in clicks, tips and pivots alike. The rules for pivot squares and the shown position of an
 * object are shared with the painter, which keeps what is clicked on what is seen. The move, turn
 * and scale functions only compute a change and leave applying it to their caller.
 */
#include "ui/viewports/viewport_edit.h"
#include "ui/gl/constraint_drawing.h"
#include "ui/gl/flex_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "core/os/assertion.h"
#include "core/platform/messages.h"
#include "core/platform/window.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/constraints/cns_draw.h"
#include "engine/mesh/mesh_access.h"
#include "engine/planar/planar_pose.h"
#include "engine/raster/map3d.h"
#include "engine/raster/mesh_render.h"
#include "scene/db/undo_history.h"
#include "scene/items/attributes/extra.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/interface_state.h"
#include "scene/items/object_access.h"
#include "scene/items/pick_tests.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/things/thing_kind.h"
#include "scene/items/tracker_access.h"
#include "ui/gl/light_drawing.h"
#include "ui/gl/object_creator.h"
#include "ui/gl/wire_models.h"
#include "ui/window/features.h"
#include "ui/window/main_window.h"
#include "widgets/toolkit_host.h"

namespace {

/// Half the side of a pivot square, pixels.
constexpr int kPivotReach = 4;

/// Where the viewport draws a projected point.
MvPoint Rounded(const MvPoint& p) { return {std::round(p.x), std::round(p.y)}; }

// The three axis indices 0, 1 and 2 add up to 3, so taking away the two in use leaves the third:
// across 0 and up 2 give 1. Across and up must differ.
int DepthAxis(const ViewportAxes& axes) { return 3 - axes.across - axes.up; }

/// The world directions that point right and up on the screen.
Vector AcrossDirection(const ViewportAxes& axes) {
  // This is in the coordinates that mapping.local leads to; RotateChange carries it on to the
  // world through the inverse of that placement.
  Vector d;
  d[axes.across] = axes.acrossSign;
  return d;
}
Vector UpDirection(const ViewportAxes& axes) {
  Vector d;
  d[axes.up] = axes.upSign;
  return d;
}

/// The tracker under the point, in pick order: the selected ones, the active object's in its list's order, then, when
/// the scene has other objects, theirs; -1 for none.
int TrackerNear(MrvI& scene, const ViewportMapping& mapping, int frame, IPoint at) {
  // Kept for the second pass as well, so that a selected tracker that has already missed is not
  // tested again.
  const std::vector<int> selected = Trackers(scene).SelectedTrackers();
  for (const int tracker : selected)
    if (TrackerHit(scene, mapping, tracker, frame, at)) return tracker;
  const int active = Focus(scene).ActiveObject();
  const int count = Db(scene).Count(TRACKER);
  // The active object may be no valid index, and then it has no list to walk.
  if (active >= 0 && active < Db(scene).Count(OBJECT))
    for (int at_ = 0; at_ < Trackers(scene).ObjTrackerCount(active); ++at_)
      if (const int tracker = Trackers(scene).ObjTracker(active, at_);
          std::ranges::find(selected, tracker) == selected.end() && TrackerHit(scene, mapping, tracker, frame, at))
        return tracker;
  // The trackers of the active object are skipped here because the passes above have dealt with
  // them.
  if (Db(scene).Count(OBJECT) > 1)
    for (int tracker = 0; tracker < count; ++tracker)
      if (Trackers(scene).GetTkObject(tracker) != active && TrackerHit(scene, mapping, tracker, frame, at))
        return tracker;
  return -1;
}

/// Even-odd rule.
bool Inside(std::span<const MvPoint> polygon, MvPoint p) {
  bool inside = false;
  // Starting j at the last vertex closes the outline without a repeated first point. For an empty
  // polygon the size minus one wraps round, but the body never runs.
  for (size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
    const MvPoint &a = polygon[i], &b = polygon[j];
    // An edge counts when exactly one end lies above p, so a vertex level with p is not counted
    // twice and a horizontal edge never reaches the division. For a square from 0 to 10 and p at
    // (5, 5), only the side at x = 10 lies to the right; one flip means inside.
    if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) inside = !inside;
  }
  return inside;
}

/// The object under the point: an edge of its figure, a bone for each GeoH child (the child of the first bone hit) or
/// else its own glyph, within the line-hit tolerance.
bool ObjectHit(MrvI& scene, const ViewportMapping& mapping, int object, int frame, IPoint at, int& boneChild) {
  // Cleared before any test, so that a miss never leaves the child of an earlier call behind.
  boneChild = -1;
  Map3DVpt map = ViewportMap(mapping);
  map.Setup();
  for (const PlacedWireModel& figure :
       ObjectWireModels(scene, object, frame, ViewportIconSize(scene, mapping, object), UiState(scene).edit_pivots))
    if (HitTestWireModel(figure, map, at)) {
      // The first figure hit decides, so where figures overlap their order in the list matters.
      boneChild = figure.child;
      return true;
    }
  return false;
}

}  // namespace

// The painter's pivot square and PivotOf both ask here, so a change moves the square and its click
// area together.
Vector ShownObjectPosition(const MrvI& scene, int object, int frame) {
  // While pivots are edited a GeoH object's square marks the pivot being moved, where picking the joint finds it.
  if (UiState(scene).edit_pivots && Objects(scene).GetObjSolveMode(object) == SOLVEMD_GEOH)
    return Objects(scene).GetGeoPivotW(object, frame).t;
  // Where the icon stands: the seed path for an unsolved object or while the seed path is edited.
  Transform worldFromObject;
  // The returned state is not looked at: a position comes back also for a frame on which nothing
  // places the object.
  Objects(scene).GetObjDisplayTransform(object, frame, worldFromObject);
  return worldFromObject.t;
}

// Walks the closed outline, the last point joined to the first, and cuts it into dashes of
// alternating colour. A dash runs on round a corner, in which case it comes back as several pieces
// of one colour.
std::vector<LassoDash> LassoDashes(std::span<const MvPoint> lasso) {
  constexpr double kDash = 8;
  std::vector<LassoDash> dashes;
  if (lasso.size() < 2) return dashes;
  const auto pixel = [](const MvPoint& p) { return IPoint{int(std::nearbyint(p.x)), int(std::nearbyint(p.y))}; };
  bool white = true;
  double left = kDash;  // of the current dash
  for (size_t i = 0; i < lasso.size(); ++i) {
    const MvPoint a = lasso[i], b = lasso[(i + 1) % lasso.size()];
    const double length = std::hypot(b.x - a.x, b.y - a.y);
    double done = 0;
    MvPoint from = a;
    // What is left of a dash is above zero here, so a side of no length skips the loop and its
    // division. A side of 20 gives a white piece to 8, a dark one to 16, and then leaves 4 over.
    while (length - done >= left) {
      done += left;
      const MvPoint end(a.x + (b.x - a.x) * done / length, a.y + (b.y - a.y) * done / length);
      dashes.push_back({pixel(from), pixel(end), white});
      from = end;
      white = !white;
      left = kDash;
    }
    // The rest of the side uses up part of the current dash. In the example the last 4 pixels are
    // white and 4 remain, so the next side opens with 4 more white pixels before the colour
    // changes.
    left -= length - done;
    if (length > done) dashes.push_back({pixel(from), pixel(b), white});
  }
  return dashes;
}

// The result is in scene units, so that the figure keeps its size on screen at any zoom. With a
// share of 0.05, a width of 800 pixels and 40 pixels per unit it is 1 unit, which is 40 pixels. An
// object that is its own parent takes the camera share.
double ViewportIconSize(const MrvI& scene, const ViewportMapping& mapping, int object) {
  const PrefId share = Db(scene).Get<int>(OBJECT, object, OBJ_PARENT) == object ? Pref::camScale : Pref::objScale;
  return PrefDouble(share) * mapping.width / mapping.pixelsPerUnit;
}

// Gives each shown mesh once with the pixel of its pivot, selected meshes first so that they win
// where squares overlap. The list is empty unless pivots are being edited.
std::vector<std::pair<int, IPoint>> MeshPivotSquares(const MrvI& scene, const ViewportMapping& mapping, int frame) {
  const Scene& db = Db(scene);
  std::vector<std::pair<int, IPoint>> squares;
  if (!UiState(scene).edit_pivots) return squares;
  // The list is read only when the scene holds a selection; otherwise an empty span stands in.
  const std::span<const int> listed =
      db.CountOrZero(SCENE, SCENE_SELMESH) ? db.List<int>(SCENE, SCENE_SELMESH) : std::span<const int>();
  std::vector<int> order;
  // The stored selection may name a mesh index outside the present range, which must not reach the
  // lookups below.
  for (const int mesh : listed)
    if (mesh >= 0 && mesh < db.Count(MESH)) order.push_back(mesh);
  for (int mesh = 0; mesh < db.Count(MESH); ++mesh)
    if (std::ranges::find(order, mesh) == order.end()) order.push_back(mesh);
  for (const int mesh : order) {
    if (!db.Get<bool>(MESH, mesh, MESH_SHOW)) continue;
    squares.emplace_back(mesh, WorldToScreen(mapping, GetMeshTransform(scene, mesh, frame).t));
  }
  return squares;
}

// Tells which mark of the tracker is hit: 0 for none, 1 for the solved mark or planar rectangle, 2
// for the seed. The solved mark is tested first and wins where both lie under the point. A tracker
// that is not shown is never hit.
int TrackerHit(MrvI& scene, const ViewportMapping& mapping, int tracker, int frame, IPoint at) {
  const InterfaceState& ui = UiState(scene);
  if (!ViewportShowsTracker(scene, tracker, Trackers(scene).IsTkSelected(tracker))) return 0;
  // The drawn X: either diagonal of the square reaching 4 pixels each way.
  const auto onSquare = [&](IPoint c, bool diagonals) {
    // The same reach as the painter's kMarkRadius; the two must change together or marks are
    // picked off their drawn size.
    constexpr int r = 4;
    if (!diagonals) return PointNearRectEdge(at, MvRect{c.x - r, c.y - r, c.x + r, c.y + r});
    return PointNearSegment(c + IPoint{-r, -r}, c + IPoint{r, r}, at) ||
           PointNearSegment(c + IPoint{-r, r}, c + IPoint{r, -r}, at);
  };
  if (ui.view_flags & VIEW_POINTS) {
    const bool planar3D =
        Trackers(scene).IsPlanar3D(tracker) && Db(scene).Get<int>(TRACKER, tracker, TRACKER_TYPE) == TKTYPE_PLANAR;
    // A planar tracker with a pose is taken by its rectangle's edges and its solved point is then
    // not tried. Without a pose it falls through to the solved point like any other tracker.
    if (const auto pose = planar3D ? GetPlanarPose(scene, tracker, frame, PlanarPoseFrame::World) : std::nullopt) {
      const double w = pose->width / 2, h = pose->height / 2;
      IPoint corners[4];
      int k = 0;
      for (const auto& [x, y] : {std::pair{-w, -h}, {w, -h}, {w, h}, {-w, h}})
        corners[k++] = WorldToScreen(mapping, TransformPoint({x, y, 0}, pose->transform));
      for (k = 0; k < 4; ++k)
        if (PointNearSegment(corners[k], corners[(k + 1) % 4], at)) return 1;
    } else if (const auto world = Trackers(scene).GetTkSolvedWorld(tracker, frame)) {
      const IPoint p = WorldToScreen(mapping, *world);
      if (ui.taffy_flags & TAFFY_SOLVED_DOTS) {
        // The comparison is strict: a tolerance of 4 accepts offsets up to 3 pixels each way.
        const int tolerance = PrefInt(Pref::hitlineTOL);
        if (std::abs(at.x - p.x) < tolerance && std::abs(at.y - p.y) < tolerance) return 1;
      } else if (onSquare(p, true)) {
        return 1;
      }
    }
  }
  const bool seeded = Db(scene).Get<int>(TRACKER, tracker, TRACKER_ISSEED) ||
                      (Db(scene).Get<int>(TRACKER, tracker, TRACKER_AXLOCK) & TKLOCK_ANY);
  if ((ui.view_flags & VIEW_SEEDS) && seeded && Trackers(scene).GetTkObject(tracker) == Focus(scene).ActiveObject() &&
      onSquare(WorldToScreen(mapping, Trackers(scene).GetTkSeedWorld(tracker, frame)), false))
    return 2;
  return 0;
}

// Adds a point to a freehand lasso, or in rectangular mode rebuilds the rectangle from the first
// point and the newest one.
void ExtendLasso(const MrvI& scene, std::vector<MvPoint>& lasso, MvPoint at) {
  lasso.push_back(at);
  // Two points are the first drag, five are the four corners plus a new point. From (10, 10), a
  // drag to (30, 20) makes four corners; adding (40, 25) makes five, and the rectangle is rebuilt
  // from (10, 10) to (40, 25).
  if (!UiState(scene).rectangular_lasso || (lasso.size() != 2 && lasso.size() != 5)) return;
  const MvPoint a = lasso.front(), b = lasso.back();
  lasso = {a, MvPoint(b.x, a.y), b, MvPoint(a.x, b.y)};
}

// Selects or deselects what lies inside the lasso and leaves everything outside as it is. It works
// on meshes or on the active object's trackers, never on both in one call. Fewer than three points
// enclose nothing and change nothing.
void ApplyLasso(MrvI& scene, const ViewportMapping& mapping, int frame, std::span<const MvPoint> lasso, bool select) {
  if (lasso.size() < 3) return;
  Scene& db = Db(scene);
  if (UiState(scene).lasso_meshes) {
    for (int mesh = 0; mesh < db.Count(MESH); ++mesh) {
      if (!db.Get<int>(MESH, mesh, MESH_SHOW)) continue;
      const Vector low = db.Get<Vector>(MESH, mesh, MESH_BBLO), high = db.Get<Vector>(MESH, mesh, MESH_BBHI);
      const Vector scale = db.Get<Vector>(MESH, mesh, MESH_SCALE);
      // A mesh counts by the middle of its bounding box alone, not by its outline. The box is
      // unscaled, so the scale is applied per axis before the mesh's placement.
      Vector centre = (low + high) * 0.5;
      for (int axis = 0; axis < 3; ++axis) centre[axis] *= scale[axis];
      if (Inside(lasso, mapping.ToWindow(TransformPoint(centre, GetMeshTransform(scene, mesh, frame)))))
        SelectMesh(db, mesh, select);
    }
    return;
  }
  const int active = Focus(scene).ActiveObject();
  // Collected first and changed afterwards, so that each test sees the selection as it was when
  // the call began.
  std::vector<int> inside;
  for (int tracker = 0; tracker < db.Count(TRACKER); ++tracker) {
    if (Trackers(scene).GetTkObject(tracker) != active ||
        !ViewportShowsTracker(scene, tracker, Trackers(scene).IsTkSelected(tracker)))
      continue;
    if (const auto world = Trackers(scene).GetTkSolvedWorld(tracker, frame);
        world && Inside(lasso, mapping.ToWindow(*world)))
      inside.push_back(tracker);
  }
  for (const int tracker : inside) Trackers(scene).SetTkSelected(tracker, select);
}

// The caller passes the selected state in. While only selected trackers are shown, an unselected
// one fails here, so neither a click nor a lasso can add it.
bool ViewportShowsTracker(const MrvI& scene, int tracker, bool selected) {
  if (!Db(scene).Get<int>(TRACKER, tracker, TRACKER_SHOWN)) return false;
  if ((UiState(scene).taffy_flags & TAFFY_ONLY_SELECTED) && !selected) return false;
  return !(UiState(scene).view_flags & VIEW_ONLY_THIS_OBJECT) ||
         Trackers(scene).GetTkObject(tracker) == Focus(scene).ActiveObject();
}

// Returns the first hit in a fixed order of kinds: trackers, flexes, lights, extra points,
// objects, meshes. Nothing is compared by depth, so a small mark wins over a mesh in front of it.
// Null means that nothing was hit.
ThingPtr ViewportPick(MrvI& scene, const ViewportMapping& mapping, int frame, IPoint at, int* boneChild) {
  Scene& db = Db(scene);
  // Set before the first return, so that a caller reads a child only when a bone was really hit.
  if (boneChild) *boneChild = -1;
  if (const int tracker = TrackerNear(scene, mapping, frame, at); tracker >= 0)
    return MakeThing(scene, THING_TRACKER, tracker);
  Map3DVpt map = ViewportMap(mapping);
  map.Setup();
  // The curves are tested with the same rounding that the painter gives them.
  if (ThingPtr flex = HitTestFlexCurves(scene, map, frame, MvPoint(at.x, at.y), Rounded)) return flex;
  for (int light = 0; light < db.CountOrZero(LITE); ++light)
    if (const std::optional<int> part = HitTestLight(scene, at, light, frame, map))
      return MakeThing(scene, THING_LIGHT, PackThingIndex(light, *part));
  // A shown extra point is taken on either arm of its drawn X.
  for (int extra = 0; extra < db.CountOrZero(EXTRA); ++extra) {
    if (!db.Get<int>(EXTRA, extra, EXTRA_SHOW)) continue;
    const IPoint c = WorldToScreen(mapping, db.Get<Vector>(EXTRA, extra, EXTRA_POS));
    if (PointNearSegment(c + IPoint{-4, -4}, c + IPoint{4, 4}, at) ||
        PointNearSegment(c + IPoint{-4, 4}, c + IPoint{4, -4}, at))
      return MakeThing(scene, THING_EXTRA, extra);
  }
  for (int object = 0; object < db.Count(OBJECT); ++object) {
    if (!db.Get<int>(OBJECT, object, OBJ_SHOW)) continue;
    int child = -1;
    if (ObjectHit(scene, mapping, object, frame, at, child)) {
      if (boneChild) *boneChild = child;
      return MakeThing(scene, THING_OBJECT, object);
    }
  }
  // While pivots are edited a mesh is taken by its pivot square alone.
  if (UiState(scene).edit_pivots) {
    for (const auto& [mesh, c] : MeshPivotSquares(scene, mapping, frame))
      if (ThingPtr thing = MakeThing(scene, THING_MESH, mesh); PivotHit(scene, mapping, thing.get(), frame, at))
        return thing;
    // There is no fall back to the wireframe in this mode, so a press beside every square picks
    // nothing.
    return nullptr;
  }
  // A viewport draws every shown mesh whatever the view flags say, and picks them as drawn, by the wireframe.
  map.Setup();
  if (const auto mesh = HitTestMeshes(scene, frame, at, map, MeshDisplay::Wire, true))
    return MakeThing(scene, THING_MESH, *mesh);
  return nullptr;
}

// False means no tip. On a constraint hit tipCode keeps the caller's value; otherwise it is set
// even when nothing is picked, while text is then left alone.
bool ViewportTipAt(MrvI& scene, const ViewportMapping& mapping, int frame, IPoint at, std::string& text, int& tipCode) {
  // A shown constraint under the pointer tells its summary, ahead of the items drawn with it.
  Map3DVpt map = ViewportMap(mapping);
  map.Setup();
  if (const int constraint = AdvCns3dvuTst(scene, {map, frame}, MvPoint(at.x, at.y)).FindHit(); constraint >= 0) {
    text = ConstraintTip(scene, constraint);
    return true;
  }
  tipCode = kViewportOtherTip;
  const ThingPtr picked = ViewportPick(scene, mapping, frame, at);
  if (!picked) return false;
  text = picked->GetName();
  if (picked->Kind() == THING_TRACKER)
    tipCode = Db(scene).Get<int>(TRACKER, picked->TrackerIndex(), TRACKER_BLIP) >= 0 ? kViewportAutoTrackerTip
                                                                                     : kViewportSupervisedTrackerTip;
  return true;
}

namespace {

/// Where the viewport shows an item's pivot: an object's shown position, else the item's world position.
Vector PivotOf(const MrvI& scene, const Thing& thing, int frame) {
  // An object needs its own route because its shown position can be the GeoH pivot or the seed
  // path.
  if (thing.ObjectIndex() >= 0) return ShownObjectPosition(scene, thing.ObjectIndex(), frame);
  return thing.WorldTransform(frame).t;
}

}  // namespace

// Decides which squares clicks can find, and which ones the device-context picture draws. Editing
// pivots gives every mesh a square whatever the tool; beyond that one of the two turning and
// scaling tools must be active.
bool PivotSquareApplies(const MrvI& scene, bool mesh, bool camera, bool isSelection) {
  const InterfaceState& ui = UiState(scene);
  if (mesh && ui.edit_pivots) return true;
  if (ui.tool_type != 1 && ui.tool_type != 2) return false;
  // An armed create tool, or an object between its creation stages, leaves the selection's square out.
  const bool creating = (ui.create_msh_mode && ui.create_type >= 0) || CreateToolPending(scene);
  return camera || (isSelection && ui.should_lock && !creating);
}

bool PivotSquareDrawnGL(const MrvI& scene, bool mesh, bool camera, bool isSelection) {
  const InterfaceState& ui = UiState(scene);
  const bool turnOrScale = ui.tool_type == 1 || ui.tool_type == 2;
  const bool handleIdle = !ui.handleDrag || ui.handleDragIndex < 0;
  // While a handle is held the selection has no rule of its own and falls to the two below: a
  // selected camera or mesh can still show its square, a selected moving object cannot.
  if (isSelection && ui.should_lock && handleIdle) return turnOrScale || (mesh && ui.edit_pivots);
  if (camera) return turnOrScale;
  return mesh && ui.edit_pivots;
}

// True also when there is no item or its square does not apply, since then there is no square to
// miss. Callers that need a real hit must know that the square applies, as the mesh loop in
// ViewportPick does.
bool PivotHit(MrvI& scene, const ViewportMapping& mapping, const Thing* thing, int frame, IPoint at) {
  if (!thing) return true;
  const ThingPtr selection = MakeSelectionThing(scene);
  const bool camera = thing->ObjectIndex() >= 0 && Objects(scene).IsCamera(thing->ObjectIndex());
  if (!PivotSquareApplies(scene, thing->Kind() == THING_MESH, camera, selection && selection->Equals(*thing)))
    return true;
  const IPoint c = WorldToScreen(mapping, PivotOf(scene, *thing, frame));
  // The right and bottom limits are left out: around 100 the pixels 96 to 103 count, eight in all.
  return at.x >= c.x - kPivotReach && at.x < c.x + kPivotReach && at.y >= c.y - kPivotReach && at.y < c.y + kPivotReach;
}

// Chooses the point to turn or scale about, in steps: the item's own pivot, then the pivot of
// whatever other than a mesh lies under the press, then the pressed point itself at a sensible
// depth.
Vector PickPivot(MrvI& scene, const ViewportMapping& mapping, const Thing* item, int frame, IPoint press) {
  Vector depthFrom;
  if (item) {
    depthFrom = PivotOf(scene, *item, frame);
    if (PivotHit(scene, mapping, item, frame, press)) return depthFrom;
  } else {
    // With no single item the depth comes from the mean position of the selected meshes; two at
    // depths 2 and 6 give 4. The count guards the division when none is selected.
    Vector sum;
    int count = 0;
    for (int mesh = 0; mesh < Db(scene).Count(MESH); ++mesh)
      if (IsMeshSelected(Db(scene), mesh)) sum += GetMeshTransform(scene, mesh, frame).t, ++count;
    if (count) depthFrom = sum / count;
  }
  const ThingPtr under = ViewportPick(scene, mapping, frame, press);
  if (under && under->Kind() != THING_MESH) return PivotOf(scene, *under, frame);
  // A press fixes only two coordinates, so the third is taken from the item or the selected
  // meshes.
  return ScreenToWorld(mapping, press, DepthOf(mapping, depthFrom));
}

// Every caller gets the same object, so a pick made in one viewport is seen by the others and
// lasts until it is overwritten.
FlexEndPick& ViewportFlexEndPick() {
  static FlexEndPick pick;
  return pick;
}

// Leaves a breadcrumb of the mouse message with its window, drag state and undo status for crash
// reports.
void TraceMouseMessage(HWND window, UINT message, int dragState) {
  const MrvI* scene = AppScene();
  const char* status = !scene                                ? "???"
                       : Db(*scene).History().mondoDepth > 0 ? "Suspended"
                       : Db(*scene).IsHolding()              ? "Holding"
                                                             : "Idle";
  static struct {
    HWND window = nullptr;
    UINT message = 0;
    const char* status = nullptr;
    int drag = 0;
  } last;
  // A run of moves is recorded once, until the window, status or drag state changes, so that it
  // does not crowd out the other messages. The status is compared by pointer, which works because
  // it is always one of the literals above.
  if (message == WM_MOUSEMOVE && last.message == WM_MOUSEMOVE && last.window == window && last.status == status &&
      last.drag == dragState)
    return;
  last = {window, message, status, dragState};
  static constexpr std::pair<UINT, const char*> kNames[] = {
      {WM_MOUSEMOVE, "WM_MOUSEMOVE"},         {WM_KEYDOWN, "WM_KEYDOWN"},
      {WM_LBUTTONDOWN, "WM_LBUTTONDOWN"},     {WM_LBUTTONUP, "WM_LBUTTONUP"},
      {WM_LBUTTONDBLCLK, "WM_LBUTTONDBLCLK"}, {WM_RBUTTONDOWN, "WM_RBUTTONDOWN"},
      {WM_RBUTTONUP, "WM_RBUTTONUP"},         {WM_RBUTTONDBLCLK, "WM_RBUTTONDBLCLK"},
      {WM_MBUTTONDOWN, "WM_MBUTTONDOWN"},     {WM_MBUTTONUP, "WM_MBUTTONUP"},
      {WM_MBUTTONDBLCLK, "WM_MBUTTONDBLCLK"}, {WM_CAPTURECHANGED, "WM_CAPTURECHANGED"},
  };
  // Room for the sign, the ten digits of the largest 32-bit number and the end mark. A message
  // without a name in the table is shown by number, 15 as #15.
  char number[16];
  std::snprintf(number, sizeof number, "#%u", message);
  const char* name = number;
  for (const auto& [code, text] : kNames)
    if (code == message) name = text;
  char text[400];
  std::snprintf(text, sizeof text, "%s HWND 0x%p (%s: %d) dragging %d status: %s", name, static_cast<void*>(window),
                GetWindowText(window).c_str(), GetDlgCtrlID(window), dragState, status);
  AddCrashBreadcrumb(text, CrashBreadcrumbKind{"default", "log", "info"});
}

// The toolkit's tables leave the same trace of their mouse as the views do.
const Feature kMouseTraceFeature([] {
  // The toolkit passes the message before the window, the trace function takes them the other way
  // round.
  TheToolkitHost().traceMouse = [](UINT message, HWND window, int dragState) {
    TraceMouseMessage(window, message, dragState);
  };
});

// Only the left button reports a double click here, and it takes precedence over press. An event
// with no button counts as a move.
UINT MouseMessageOf(const Widget::MouseEvent& event, bool press, bool doubleClick) {
  if (event.Left()) return doubleClick ? WM_LBUTTONDBLCLK : press ? WM_LBUTTONDOWN : WM_LBUTTONUP;
  if (event.Middle()) return press ? WM_MBUTTONDOWN : WM_MBUTTONUP;
  if (event.Right()) return press ? WM_RBUTTONDOWN : WM_RBUTTONUP;
  return WM_MOUSEMOVE;
}

IPoint WorldToScreen(const ViewportMapping& mapping, const Vector& world) {
  // The nearest pixel, halves to even: the offset from the centre pixel is rounded, which lies at the halves of the
  // size rounded down.
  const MvPoint p = mapping.ToWindow(world);
  // In the default rounding mode 12.5 becomes 12 and 13.5 becomes 14.
  return {int(std::lrint(p.x)), int(std::lrint(p.y))};
}

// The depth is measured in the mapping's local coordinates, as DepthOf gives it, and not along a
// world axis.
Vector ScreenToWorld(const ViewportMapping& mapping, IPoint at, double depth) {
  const MvPoint shown = mapping.FromWindow(at.x, at.y);
  Vector world;
  world[mapping.axes.across] = mapping.axes.acrossSign * shown.x;
  world[mapping.axes.up] = mapping.axes.upSign * shown.y;
  world[DepthAxis(mapping.axes)] = depth;
  return TransformPoint(world, InvertPlacement(mapping.local));
}

std::optional<Transform> VptCreator::GridPlacementAt(const MvPoint& at) const {
  const IPoint pixel{int(std::lround(at.x)), int(std::lround(at.y))};
  const Vector origin = ScreenToWorld(mapping_, pixel);
  // The view's right, up and towards-the-viewer directions in the world.
  const Vector right = ScreenToWorld(mapping_, {pixel.x + 1, pixel.y}) - origin;
  // Window rows grow downwards, so one pixel up is y - 1.
  const Vector up = ScreenToWorld(mapping_, {pixel.x, pixel.y - 1}) - origin;
  // One pixel is a short step in the world, so the directions are brought to unit length before
  // they serve as axes.
  const Vector x = Normalized(right), y = Normalized(up);
  return Transform::FromRows(x, y, Cross(x, y), origin);
}

double DepthOf(const ViewportMapping& mapping, const Vector& world) {
  return TransformPoint(world, mapping.local)[DepthAxis(mapping.axes)];
}

// Both ends are taken at the same depth, which cancels out, so the move stays in the view's plane.
Transform MoveChange(const ViewportMapping& mapping, IPoint from, IPoint to) {
  return Transform::Translation(ScreenToWorld(mapping, to) - ScreenToWorld(mapping, from));
}

// Turns by an angle in radians about the pivot, within the view's plane; a positive angle goes
// from right towards up on the screen.
Transform RotateChange(const ViewportMapping& mapping, const Vector& pivot, double angle) {
  // The view's directions in the world: through the object's placement in object coordinates.
  const Transform worldFromLocal = InvertPlacement(mapping.local);
  const Vector a = Normalized(TransformDirection(AcrossDirection(mapping.axes), worldFromLocal));
  const Vector b = Normalized(TransformDirection(UpDirection(mapping.axes), worldFromLocal));
  const double c = std::cos(angle), s = std::sin(angle);
  // Each world axis turned within the view's plane: the across direction towards the up direction.
  const auto turn = [&](const Vector& v) {
    // Only the part of v in the plane is turned, the part along the depth is kept. For v equal to
    // a and a quarter turn, ua is 1 and ub is 0, so a is taken off, b is added and the result is
    // b.
    const double ua = Dot(v, a), ub = Dot(v, b);
    return v - a * ua - b * ub + a * (ua * c - ub * s) + b * (ua * s + ub * c);
  };
  const Transform rotation = Transform::FromRows(turn({1, 0, 0}), turn({0, 1, 0}), turn({0, 0, 1}));
  // The pivot goes to the origin for the turn and back afterwards, which keeps it in place.
  return Transform::Translation(pivot) * (rotation * Transform::Translation(-pivot));
}

// Gives only the shift that goes with a scaling; the factor itself must be applied by the caller.
// With the pivot at 10 and factor 2 the shift is -10: the pivot goes to 20 - 10 = 10 and stays,
// while 12 goes to 14, twice as far away.
Transform ScaleChange(const Vector& pivot, double factor) { return Transform::Translation(pivot * (1 - factor)); }
