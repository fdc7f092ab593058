// The viewports' world-to-window mapping: each kind's axes, zoom to fill, the wheel's zoom and the grid spacing.
#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/mesh/mesh_access.h"
#include "engine/raster/map3d.h"
#include "engine/roto/flexes.h"
#include "scene/items/attributes/extra.h"
#include "scene/items/attributes/flex.h"
#include "scene/items/attributes/light.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/interface_state.h"
#include "scene/items/object_access.h"
#include "scene/items/other_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "ui/viewports/viewport.h"
#include "ui/viewports/viewport_internal.h"

using namespace viewport_internal;

namespace {

// ln 2 / 2: a wheel step of 120 zooms by the square root of two.
constexpr double kWheelZoomPerStep = 0.3465735614299774;
// Share of the tighter window axis that the fitted box takes, which leaves a twentieth free on
// each side.
constexpr double kFillFraction = 0.9;
// The single-precision tenth, so that spacings below 1 match the stored view settings' arithmetic.
constexpr double kTenth = 0.10000000149011612;

// Starts inside out, so the first point added sets all four limits. Add always widens both axes
// together, which is why Empty needs to test only one of them.
struct Bounds {
  double minA = std::numeric_limits<double>::max(), maxA = -std::numeric_limits<double>::max();
  double minU = std::numeric_limits<double>::max(), maxU = -std::numeric_limits<double>::max();
  bool Empty() const { return minA > maxA; }
  void Add(const MvPoint& p) {
    minA = std::min(minA, p.x), maxA = std::max(maxA, p.x);
    minU = std::min(minU, p.y), maxU = std::max(maxU, p.y);
  }
};

// Picks one world component per view axis and applies its sign; pan and zoom are not in it yet.
MvPoint Project(const ViewportAxes& axes, const Vector& world) {
  return {axes.acrossSign * world[axes.across], axes.upSign * world[axes.up]};
}

}  // namespace

// The across and up axes must differ, because ViewFromWorld finds the depth axis as 3 minus their
// sum: Left has 1 and 2, so its depth axis is 0. Any kind not listed gets the Top axes.
ViewportAxes AxesOf(PaneKind kind) {
  switch (kind) {
    case PaneKind::ViewportBottom: return {0, 1, 1, -1, "Bottom"};
    case PaneKind::ViewportLeft: return {1, 2, -1, 1, "Left"};
    case PaneKind::ViewportRight: return {1, 2, 1, 1, "Right"};
    case PaneKind::ViewportFront: return {0, 2, 1, 1, "Front"};
    case PaneKind::ViewportBack: return {0, 2, -1, 1, "Back"};
    default: return {0, 1, 1, 1, "Top"};
  }
}

// Applies the local transform first, then the axes, then pan and zoom; up is subtracted because
// window y grows downwards. At 10 pixels per unit in a window 600 high, a point 5 units above the
// centre lands at y = 300 - 50 = 250.
MvPoint ViewportMapping::ToWindow(const Vector& world) const {
  const MvPoint p = Project(axes, TransformPoint(world, local));
  // The centre is the pixel at the halves of the size, rounded down, as in every viewport projection.
  return {width / 2 + (p.x - centerAcross) * pixelsPerUnit, height / 2 - (p.y - centerUp) * pixelsPerUnit};
}

// Undoes only the pan and zoom of ToWindow, so the result is in the view's plane with the local
// transform still applied. It must halve the size in the same whole-number way, or the two would
// differ by half a pixel in odd-sized windows.
MvPoint ViewportMapping::FromWindow(double x, double y) const {
  return {centerAcross + (x - width / 2) / pixelsPerUnit, centerUp - (y - height / 2) / pixelsPerUnit};
}

// Fills the box with three minima, then three maxima, along the axes of viewFromWorld. When
// nothing is added it stays inside out, which callers must test before using it.
void SceneBoundsInView(MrvI& scene, int frame, const Transform& viewFromWorld, SceneBox& bounds, int shadowPass) {
  Scene& db = Db(scene);
  constexpr int kFixedLight = 2, kLightOfTheFirstFrame = 1, kCastsShadows = 2, kSplineStepsPerPoint = 24;
  constexpr double kUnbounded = 3.4028234663852886e38;
  bounds = {kUnbounded, kUnbounded, kUnbounded, -kUnbounded, -kUnbounded, -kUnbounded};
  const auto add = [&](const Vector& world) {
    const Vector p = TransformPoint(world, viewFromWorld);
    for (int i = 0; i < 3; ++i) bounds[i] = std::min(bounds[i], p[i]), bounds[i + 3] = std::max(bounds[i + 3], p[i]);
  };
  // The corners of each shown mesh's box, placed at the frame; a box that is inside out holds nothing yet.
  for (int mesh = 0; mesh < db.Count(MESH); ++mesh) {
    if (!db.GetOr(0, MESH, mesh, MESH_SHOW)) continue;
    if (shadowPass && !(db.GetOr(0, MESH, mesh, MESH_SHADOW) & kCastsShadows)) continue;
    // The fallbacks are inside out on purpose: a mesh without a stored box gets low 1 and high 0,
    // and the test below skips it.
    const Vector low = db.GetOr(Vector(1, 1, 1), MESH, mesh, MESH_BBLO);
    const Vector high = db.GetOr(Vector(), MESH, mesh, MESH_BBHI);
    if (low.x > high.x || low.y > high.y || low.z > high.z) continue;
    const Transform worldFromStored = GetScaledMeshTransform(scene, mesh, frame);
    // The bits of the corner number choose high or low per axis: 5 takes high x, low y, high z.
    // All eight are needed because a turned box can have its extremes at any corner.
    for (int corner = 0; corner < 8; ++corner) {
      add(TransformPoint({corner & 1 ? high.x : low.x, corner & 2 ? high.y : low.y, corner & 4 ? high.z : low.z},
                         worldFromStored));
    }
  }
  // Only meshes cast shadows: the rest counts for the views alone.
  if (shadowPass) return;
  const int viewFlags = UiState(scene).view_flags, taffyFlags = UiState(scene).taffy_flags;
  const int active = Focus(scene).ActiveObject();
  for (int tracker = 0; tracker < db.Count(TRACKER); ++tracker) {
    if (!db.Get<int>(TRACKER, tracker, TRACKER_SHOWN)) continue;
    if ((taffyFlags & TAFFY_ONLY_SELECTED) && !Trackers(scene).IsTkSelected(tracker)) continue;
    const bool own = Trackers(scene).GetTkObject(tracker) == active;
    if ((viewFlags & VIEW_ONLY_THIS_OBJECT) && !own) continue;
    if (viewFlags & VIEW_POINTS)
      if (const auto world = Trackers(scene).GetTkSolvedWorld(tracker, frame)) add(*world);
    // A seed position counts if the tracker is marked as a seed or has any axis lock, and then
    // only for the active object's trackers.
    const bool seeded =
        db.Get<int>(TRACKER, tracker, TRACKER_ISSEED) || (db.Get<int>(TRACKER, tracker, TRACKER_AXLOCK) & TKLOCK_ANY);
    if ((viewFlags & VIEW_SEEDS) && own && seeded) add(Trackers(scene).GetTkSeedWorld(tracker, frame));
  }
  for (int point = 0; point < db.Count(EXTRA); ++point) add(db.GetOr(Vector(), EXTRA, point, EXTRA_POS));
  for (int light = 0; light < db.Count(LITE); ++light) {
    if (!db.GetOr(0, LITE, light, LITE_SHOW)) continue;
    const Vector stored = db.GetOr(Vector(), LITE, light, LITE_POS);
    const int kind = db.GetOr(0, LITE, light, LITE_KIND);
    // A light of the first frame is solved once for the whole shot, at frame -1.
    add(kind == kFixedLight
            ? stored
            : Lights(scene).SolveLight(light, kind == kLightOfTheFirstFrame ? -1 : frame).value_or(stored));
  }
  // Each shown object's path over its shot; a frame without a value counts as the identity placement's origin.
  for (int object = 0; object < db.Count(OBJECT); ++object) {
    if (!db.GetOr(0, OBJECT, object, OBJ_SHOW)) continue;
    const int shot = Objects(scene).GetObjShot(object);
    if (shot < 0 || shot >= db.Count(SHOT)) continue;
    // The end frame is included. The whole path counts, whereas meshes, trackers and flexes are
    // taken at the given frame only.
    for (int f = Shots(scene).GetShotStart(shot); f <= Shots(scene).GetShotEnd(shot); ++f) {
      const HexKey key = Objects(scene).GetObjHex(object, f);
      add(key.status == KEY_NONE ? Vector() : Vector(key.x, key.y, key.z));
    }
  }
  // Flexes come last because of this return; anything added after it would depend on the flex flag
  // too.
  if (!(viewFlags & VIEW_FLEXES)) return;
  for (int flex = 0; flex < db.Count(FLEX); ++flex) {
    if (!db.GetOr(0, FLEX, flex, FLEX_SHOW)) continue;
    const FlexSpline spline = NewFlexSpline(scene, flex, frame);
    const int samples = int(std::lround(double(spline.points.size()) * kSplineStepsPerPoint));
    // The parameter runs from 0 to 1 with both ends included: 4 points give 96 samples, the last
    // at 95/95.
    for (int k = 0; k < samples; ++k) add(spline.At(samples > 1 ? double(k) / (samples - 1) : 0));
    const Transform worldFromFlex = GetFlexTransform(scene, flex, frame);
    if (db.GetOr(0, FLEX, flex, FLEX_HAS_START))
      add(TransformPoint(db.GetOr(Vector(), FLEX, flex, FLEX_START), worldFromFlex));
    if (db.GetOr(0, FLEX, flex, FLEX_HAS_END))
      add(TransformPoint(db.GetOr(Vector(), FLEX, flex, FLEX_END), worldFromFlex));
  }
}

// The local transform is refreshed first, since the box is measured in it. The axis that needs
// more units per pixel decides the scale: 20 by 5 units in 800 by 600 pixels gives 0.025, hence 36
// pixels per unit, and the 20 units span 720 pixels.
void ZoomToFill(MrvI& scene, ViewportMapping& mapping) {
  const int frame = Focus(scene).CurrentFrame();
  mapping.local = ViewportLocal(scene, frame);
  SceneBox box;
  SceneBoundsInView(scene, frame, mapping.local, box, 0);
  // The view's two axes pick components of the box, the way each point is projected.
  Bounds bounds;
  if (box[0] <= box[3]) {
    const ViewportAxes& axes = mapping.axes;
    // Two opposite corners are enough, as the projection only picks and negates components; a
    // negative sign swaps low and high, which Add sorts out.
    bounds.Add(Project(axes, {box[0], box[1], box[2]}));
    bounds.Add(Project(axes, {box[3], box[4], box[5]}));
  }
  if (bounds.Empty()) bounds.Add({});
  // A lone point is joined by the origin to give the box some extent. Only a point at the origin
  // itself still has none.
  if (bounds.minA == bounds.maxA && bounds.minU == bounds.maxU) bounds.Add({});
  mapping.centerAcross = (bounds.minA + bounds.maxA) / 2;
  mapping.centerUp = (bounds.minU + bounds.maxU) / 2;
  const int width = std::max(mapping.width, 1), height = std::max(mapping.height, 1);
  double unitsPerPixel = std::max((bounds.maxA - bounds.minA) / width, (bounds.maxU - bounds.minU) / height);
  // Without any extent the scale would be infinite, so the shorter window side is taken as 1000
  // units before the fill fraction applies.
  if (unitsPerPixel == 0) unitsPerPixel = 1000.0 / std::min(width, height);
  mapping.pixelsPerUnit = kFillFraction / unitsPerPixel;
}

// Keeps the point under the pointer in place while the scale changes. Going from 10 to 20 pixels
// per unit, the shift is 0.05; a pointer 100 pixels right of the centre was 10 units away and is
// now 5, so the centre moves 5 units right.
void WheelZoom(ViewportMapping& mapping, int delta, int x, int y) {
  const double before = mapping.pixelsPerUnit;
  const double after = before * std::exp(delta * kWheelZoomPerStep / 120);
  // Each coordinate outside the window is replaced by the centre on its own, so the view does not
  // pan along that axis.
  if (x < 0 || x >= mapping.width) x = mapping.width / 2;
  if (y < 0 || y >= mapping.height) y = mapping.height / 2;
  const double shift = 1 / before - 1 / after;
  mapping.centerAcross += (x - mapping.width / 2) * shift;
  mapping.centerUp -= (y - mapping.height / 2) * shift;
  mapping.pixelsPerUnit = after;
}

Map3DVpt ViewportMap(const ViewportMapping& mapping) {
  return Map3DVpt(ViewFromWorld(mapping.axes) * mapping.local, {mapping.centerAcross, mapping.centerUp},
                  mapping.pixelsPerUnit, {mapping.width, mapping.height});
}

// Crossed pairs of rows over the determinant form the inverse's columns, so scaled or sheared
// placements work too, not just rotations. With a zero determinant the products stay undivided:
// the result is finite but no inverse.
Transform InvertPlacement(const Transform& placement) {
  const double det = placement.Determinant();
  const double scale = det == 0 ? 1 : 1 / det;
  Transform inverse = Transform::Transpose(Transform::FromRows(Cross(placement.row[1], placement.row[2]) * scale,
                                                               Cross(placement.row[2], placement.row[0]) * scale,
                                                               Cross(placement.row[0], placement.row[1]) * scale));
  // Needs the finished linear part: the old translation goes through it and is negated, so that
  // the placement's position maps to the origin.
  inverse.t = -TransformDirection(placement.t, inverse);
  return inverse;
}

Transform ViewportLocal(MrvI& scene, int frame) {
  const int object = Focus(scene).ActiveObject();
  if (UiState(scene).tool_cosys != 1 || object < 0 || object >= Db(scene).Count(OBJECT)) return {};
  Transform worldFromObject;
  Objects(scene).GetObjDisplayTransform(object, frame, worldFromObject);
  return InvertPlacement(worldFromObject);
}

// Gives the smallest power of ten whose lines stand at least about ten pixels apart. At 0.3 pixels
// per unit ten pixels are 33.3 units, so the spacing is 100; at 500 they are 0.02 units, so it is
// 0.1. The scale must be positive for the loops to end.
double GridSpacing(double pixelsPerUnit) {
  const double tenPixels = 10 / pixelsPerUnit;
  double spacing = 1;
  if (tenPixels > 1) {
    spacing = 10;
    while (spacing < tenPixels) spacing *= 10;
  } else {
    while (tenPixels < spacing * kTenth) spacing *= kTenth;
  }
  return spacing;
}
