/*
 * Turns solved geometric constraints into points, segments, loops and quads that a view's callback
 * draws or hit-tests. Control runs from FindHit, which sets the host transform, to DrawConstraint,
 * which sets colour and opacity, then through the kind's Draw back to DrawResult, which picks a
 * shape from the stored solve. Lines and planes are first cut to finite size by free functions
 * working on tracker positions. Hit values return up the same path, and the first non-zero one
 * ends FindHit. Colour, opacity and transform persist in the callback between calls, so a shape
 * that changes the opacity restores it.
 */
#include "engine/constraints/cns_draw.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "core/prefs/ui_colors.h"
#include "core/prefs/wf_prefs.h"
#include "engine/constraints/cns_description.h"
#include "scene/items/attributes/constraint.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/object_access.h"
#include "scene/items/other_access.h"
#include "scene/items/scene_attachment.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/things/thing_services.h"

namespace {

// A point in plane coordinates: x runs along the first axis of InPlaneBasis, y along the second.
struct Flat {
  double x, y;
};

// Twice the signed area of triangle o, a, b: positive when b lies left of the ray from o to a,
// zero when the three are collinear. For (0,0), (1,0), (0,1) it gives 1.
double CrossOf(const Flat& o, const Flat& a, const Flat& b) {
  return (a.x - o.x) * (b.y - o.y) - (b.x - o.x) * (a.y - o.y);
}

// Two unit axes across n, right-handed with it.
std::pair<Vector, Vector> InPlaneBasis(const Vector& n) {
  // Both candidates are perpendicular to n by construction. The switch at 0.9 keeps the chosen one
  // well away from zero length: for a unit n, the second is at least sqrt(1 - 0.81), about 0.44,
  // long.
  Vector a = std::abs(n.x) > 0.9 ? Vector{-n.z, 0, n.x} : Vector{0, n.z, -n.y};
  a = Normalized(a);
  const Vector b = Normalized(Cross(n, a));
  return {a, b};
}

// Monotone chain: after sorting by x, then y, one pass builds the lower side and a second pass
// back builds the upper, giving the corners counter-clockwise. Popping on <= 0 also drops repeated
// and collinear points, so points all on one line leave just the two ends.
std::vector<Flat> ConvexHull(std::vector<Flat> p) {
  std::ranges::sort(p, [](const Flat& a, const Flat& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
  std::vector<Flat> hull;
  for (const Flat& q : p) {
    while (hull.size() >= 2 && CrossOf(hull[hull.size() - 2], hull.back(), q) <= 0) hull.pop_back();
    hull.push_back(q);
  }
  // Stops the second pass from popping corners of the finished lower side.
  const size_t lower = hull.size() + 1;
  for (int i = static_cast<int>(p.size()) - 2; i >= 0; --i) {
    while (hull.size() >= lower && CrossOf(hull[hull.size() - 2], hull.back(), p[i]) <= 0) hull.pop_back();
    hull.push_back(p[i]);
  }
  // The second pass ends on the starting point again, so the duplicate goes; a lone point has no
  // duplicate and stays.
  if (hull.size() > 1) hull.pop_back();
  return hull;
}

// Runs `paint` at opacity 1, then puts the previous opacity back for whatever is drawn next. The
// setter is virtual, so a callback already at 1 is spared both calls.
int AtFullOpacity(AdvCnsDrawCallback& draw, auto paint) {
  const double op = draw.GetOpacity();
  if (op == 1) return paint();
  draw.SetOpacity(1);
  const int hit = paint();
  draw.SetOpacity(op);
  return hit;
}

}  // namespace

// Empty tracker slots and trackers without a static solve are skipped, so the result can be
// shorter than the tracker count; callers test the size of what they derive from it.
std::vector<Vector> ConstraintTrackerPositions(const MrvI& scene, int constraint) {
  std::vector<Vector> positions;
  const int n = Db(scene).CountOrZero(ADVCNS, constraint, ADVCNS_TRACKERS);
  for (int i = 0; i < n; ++i) {
    const int t = AdvCns(scene).ConstraintTracker(constraint, i);
    // A tracker solved per frame has no one position to bound the shape with.
    if (t >= 0 && Db(scene).Get<int>(TRACKER, t, TRACKER_ISSOLVED) == TKSOLVE_STATIC)
      positions.push_back(Db(scene).Get<Vector>(TRACKER, t, TRACKER_SOLVE));
  }
  return positions;
}

// Projects each position on the unit direction, measured from `point`, and keeps the extremes:
// projections of -2, 1 and 5 give ends at -2 and 5. A single position yields two equal ends.
std::vector<Vector> ConstraintLineExtent(const std::vector<Vector>& positions, const Vector& direction,
                                         const Vector& point) {
  if (positions.empty()) return {};
  const Vector u = Normalized(direction);
  double lo = std::numeric_limits<double>::max(), hi = -lo;
  for (const Vector& p : positions) {
    const double s = Dot(u, p - point);
    lo = std::min(lo, s);
    hi = std::max(hi, s);
  }
  return {point + u * lo, point + u * hi};
}

// The plane is the set of p with Dot(normal, p) = offset, so `normal` must come in at unit length;
// it is not normalised here. Positions off the plane are projected onto it.
std::vector<Vector> ConstraintPlaneRectangle(const std::vector<Vector>& positions, const Vector& normal,
                                             double offset) {
  if (positions.size() < 3) return {};
  const auto [a, b] = InPlaneBasis(normal);
  const Vector origin = normal * offset;
  std::vector<Flat> flat;
  for (const Vector& p : positions) flat.push_back({Dot(p - origin, a), Dot(p - origin, b)});
  const std::vector<Flat> hull = ConvexHull(flat);
  std::array<Flat, 4> corners{};
  if (hull.size() == 2) {
    // Collinear trackers have no area; the corners run out and back along the line, still four as
    // DrawPlaneResult requires.
    corners = {hull[0], hull[1], hull[1], hull[0]};
  } else {
    // The smallest rectangle has a side along an edge of the hull.
    double best = std::numeric_limits<double>::max();
    for (size_t i = 0; i < hull.size(); ++i) {
      const Flat& p = hull[i];
      const Flat& q = hull[(i + 1) % hull.size()];
      const double length = std::hypot(q.x - p.x, q.y - p.y);
      if (length == 0) continue;
      // e runs along the edge and f is e turned a quarter left, so s and t below are coordinates
      // in a frame aligned with this edge.
      const Flat e{(q.x - p.x) / length, (q.y - p.y) / length}, f{-e.y, e.x};
      double s0 = std::numeric_limits<double>::max(), s1 = -s0, t0 = s0, t1 = -s0;
      for (const Flat& h : hull) {
        const double s = h.x * e.x + h.y * e.y, t = h.x * f.x + h.y * f.y;
        s0 = std::min(s0, s), s1 = std::max(s1, s), t0 = std::min(t0, t), t1 = std::max(t1, t);
      }
      const double area = (s1 - s0) * (t1 - t0);
      // Strict comparison: among equal areas, the first edge tried wins.
      if (best > area) {
        best = area;
        // Maps edge-frame coordinates back to the plane basis. With e = (0,1) and f = (-1,0),
        // (s,t) = (2,3) becomes (-3,2).
        const auto at = [&](double s, double t) { return Flat{s * e.x + t * f.x, s * e.y + t * f.y}; };
        corners = {at(s0, t0), at(s1, t0), at(s1, t1), at(s0, t1)};
      }
    }
  }
  std::vector<Vector> out;
  for (const Flat& c : corners) out.push_back(origin + a * c.x + b * c.y);
  return out;
}

// The x choice follows a Gray code, so x reads low, high, high, low for i = 0 to 3 while y reads
// low, low, high, high. Neighbouring indices thus share an edge, which the line loop and edge
// table in DrawBoxResult depend on.
Vector ConstraintBlockCorner(int i, const Vector& low, const Vector& high) {
  return {((i ^ (i >> 1)) & 1) ? high.x : low.x, (i & 2) ? high.y : low.y, (i & 4) ? high.z : low.z};
}

std::vector<Vector> ConstraintBlockCorners(const Vector& low, const Vector& high, const Transform& pose) {
  std::vector<Vector> corners;
  for (int i = 0; i < 8; ++i) corners.push_back(TransformPoint(ConstraintBlockCorner(i, low, high), pose));
  return corners;
}

// Projects the positions perpendicular to the axis, sorts them by angle and returns the two that
// border the widest empty gap. Angles of 10, 50 and 100 degrees leave gaps of 40, 50 and 270, so
// the result is the offsets at 10 and 100. Offsets keep their length.
std::vector<Vector> ConstraintArcGap(const std::vector<Vector>& positions, const Vector& normal) {
  if (positions.size() <= 2) return {};
  const Vector n = Normalized(normal);
  const auto [a, b] = InPlaneBasis(n);
  struct Around {
    Vector offset;
    double angle;
  };
  std::vector<Around> around;
  for (const Vector& p : positions) {
    const Vector q = p - n * Dot(p, n);
    const double x = Dot(q, a), y = Dot(q, b);
    if (std::abs(x) < 1e-7 && std::abs(y) < 1e-7) continue;  // on the axis: no direction about it
    around.push_back({q, std::atan2(y, x)});
  }
  if (around.size() < 2) {
    std::vector<Vector> out;
    for (const Around& r : around) out.push_back(r.offset);
    return out;
  }
  std::ranges::sort(around, {}, &Around::angle);
  // The trackers cover everything but the widest gap between neighbours.
  double widest = 0;
  size_t before = 0, after = 0;
  for (size_t i = 0; i < around.size(); ++i) {
    const size_t j = (i + 1) % around.size();
    double gap = around[j].angle - around[i].angle;
    // Only the step from the last angle back to the first is negative; a full turn makes it the
    // gap across the wrap.
    if (gap < 0) gap += 6.283185307179586;
    if (gap > widest) widest = gap, before = i, after = j;
  }
  return {around[after].offset, around[before].offset};
}

// Climbs from the active object to the one that is its own parent or has none. The limit of 64
// steps ends the climb even if the parent links form a cycle. Without an active object the
// negative index passes through, and the far shapes test for it.
int AdvCnsDrawCallback::HostCamera() const {
  int object = Focus(scene).ActiveObject();
  for (int guard = 0; object >= 0 && guard < 64; ++guard) {
    const int parent = Db(scene).Get<int>(OBJECT, object, OBJ_PARENT);
    if (parent == object || parent < 0) break;
    object = parent;
  }
  return object;
}

int AdvCnsDrawCallback::Frame() const { return Focus(scene).CurrentFrame(); }

// A non-zero answer ends the loop, so a callback that paints must return 0 from its primitives for
// later constraints to appear. The transform and currentConstraint keep their last values
// afterwards, even when the answer is -1.
int AdvCnsDrawCallback::FindHit() {
  for (int i = 0; i < Db(scene).Count(ADVCNS); ++i) {
    const int host = AdvCns(scene).ConstraintObject(i);
    currentConstraint = i;
    // A constraint without a host, or on an object that is its own parent, is drawn with its
    // coordinates unchanged.
    if (host < 0 || Db(scene).Get<int>(OBJECT, host, OBJ_PARENT) == host) {
      ClearTransform();
    } else {
      SetTransform(Objects(scene).GetObjTransformValue(host, Frame()));
    }
    if (Db(scene).Get<int>(ADVCNS, i, ADVCNS_SHOW) != 0 && DrawConstraint(i) != 0) return i;
  }
  return -1;
}

// Every kind draws its solved shape the same way: the callback's shape of its result type.
int AdvCnsDescription::Draw(int constraint, AdvCnsDrawCallback& callback) const {
  return callback.DrawResult(constraint);
}

// Sets neither the host transform nor currentConstraint; a caller other than FindHit must set them
// first.
int AdvCnsDrawCallback::DrawConstraint(int constraint) {
  const AdvCnsDescription* kind = FindAdvCnsDescription(Db(scene).GetS(ADVCNS, constraint, ADVCNS_KIND));
  if (!kind) return 0;
  SetColor(ConstraintDrawColor(scene, constraint));
  SetOpacity(constraint == AdvCns(scene).flashConstraint ? 1.0
                                                         : Db(scene).Get<double>(ADVCNS, constraint, ADVCNS_OPACITY));
  return kind->Draw(constraint, *this);
}

std::string ConstraintTip(MrvI& scene, int constraint) {
  std::string tip;
  if (const AdvCnsDescription* kind = FindAdvCnsDescription(Db(scene).GetS(ADVCNS, constraint, ADVCNS_KIND)))
    kind->Summary(scene, constraint, tip);
  return tip;
}

// The flashing constraint is the same one DrawConstraint shows at full opacity, so its own colour
// and opacity are both overridden while it flashes.
uint32_t ConstraintDrawColor(MrvI& scene, int constraint) {
  if (constraint == AdvCns(scene).flashConstraint) {
    const bool lit = Attached<ConstraintFlash>(scene).flashPhase;
    return Prefs().GetColor(lit ? UiColor::FlashOn : UiColor::FlashOff);
  }
  return static_cast<uint32_t>(Db(scene).Get<int>(ADVCNS, constraint, ADVCNS_COLOR));
}

// The four result vectors have no fixed meaning; the stored solve type decides how each is read.
// For a plane, the offset is the x of the second.
int AdvCnsDrawCallback::DrawResult(int constraint) {
  const Vector r1 = Db(scene).Get<Vector>(ADVCNS, constraint, ADVCNS_RESULT);
  const Vector r2 = Db(scene).Get<Vector>(ADVCNS, constraint, ADVCNS_RESULT + 1);
  const Vector r3 = Db(scene).Get<Vector>(ADVCNS, constraint, ADVCNS_RESULT + 2);
  const Vector r4 = Db(scene).Get<Vector>(ADVCNS, constraint, ADVCNS_RESULT + 3);
  const int n = Db(scene).CountOrZero(ADVCNS, constraint, ADVCNS_TRACKERS);
  switch (Db(scene).Get<int>(ADVCNS, constraint, ADVCNS_ISSOLVED)) {
    case RESTY_LINE: return DrawLineResult(constraint, r1, r2);
    case RESTY_PLANE: return DrawPlaneResult(constraint, r1, r2.x);
    case RESTY_FARPLANE: return DrawFarPlaneResult(constraint, r1);
    case RESTY_POINT: return DrawPointResult(constraint, r1);
    // Without trackers, the half-count in DrawSpacingResult would be -0.5 and a reversed segment
    // would still appear.
    case RESTY_SPACING: return n == 0 ? 0 : DrawSpacingResult(constraint, r1, r2, n);
    case RESTY_BOX: return DrawBoxResult(constraint, r1, r2, r3);
    case RESTY_CYLINDER: return DrawCircleResult(constraint, r1, r2, r3, r4);
    case RESTY_FARSPACING: return n == 0 ? 0 : DrawFarSpacingResult(constraint, r1, r2, n, r3.x);
    default: return 0;
  }
}

int AdvCnsDrawCallback::DrawLineResult(int constraint, const Vector& direction, const Vector& point) {
  const auto ends = ConstraintLineExtent(ConstraintTrackerPositions(scene, constraint), direction, point);
  return ends.size() == 2 ? DrawSegments(ends) : 0;
}

int AdvCnsDrawCallback::DrawPlaneResult(int constraint, const Vector& normal, double offset) {
  const auto corners = ConstraintPlaneRectangle(ConstraintTrackerPositions(scene, constraint), normal, offset);
  if (corners.size() != 4) return 0;
  // Held in a variable so that the outline is issued before the fill, since the operands of | have
  // no set order. Using | rather than || issues the fill even when the outline was hit.
  const int outline = AtFullOpacity(*this, [&] { return DrawLineLoop(corners); });
  return outline | DrawQuads(corners);
}

int AdvCnsDrawCallback::DrawFarPlaneResult(int constraint, const Vector& normal) {
  const int camera = HostCamera();
  const auto ends = ConstraintArcGap(ConstraintTrackerPositions(scene, constraint), normal);
  if (camera < 0 || ends.size() != 2) return 0;
  const HexKey at = Objects(scene).GetObjHex(camera, Frame(), PATH_CURRENT);
  const Vector p{at.x, at.y, at.z};
  const Vector segment[2] = {ends[0] + p, ends[1] + p};
  return DrawSegments(segment);
}

int AdvCnsDrawCallback::DrawPointResult(int, const Vector& point) {
  return AtFullOpacity(*this, [&] { return DrawPoints(std::span(&point, 1)); });
}

// Four points give h = 1.5 and sit at -1.5, -0.5, 0.5 and 1.5 steps from the centre; one point
// gives h = 0 and sits on it.
int AdvCnsDrawCallback::DrawSpacingResult(int, const Vector& step, const Vector& centre, int count) {
  const double h = (count - 1) / 2.0;
  const Vector ends[2] = {centre - step * h, centre + step * h};
  const int hit = DrawSegments(ends);
  std::vector<Vector> points;
  for (int k = 0; k < count; ++k) points.push_back(centre + step * (k - h));
  return hit | AtFullOpacity(*this, [&] { return DrawPoints(points); });
}

int AdvCnsDrawCallback::DrawBoxResult(int, const Vector& baseCentre, const Vector& angles, const Vector& size) {
  const std::vector<Vector> c = ConstraintBlockCorners({-size.x / 2, -size.y / 2, 0}, {size.x / 2, size.y / 2, size.z},
                                                       PoseFromAngles(baseCentre, angles));
  // Without depth the top corners coincide with the base, so only the first four are drawn.
  if (size.z == 0) {
    const int hit = DrawLineLoop(std::span(c).first(4));
    return hit | AtFullOpacity(*this, [&] { return DrawPoints(std::span(c).first(4)); });
  }
  // Index pairs in three groups of four edges: base, top, then the uprights joining corner i to i
  // + 4.
  const int edges[24] = {0, 1, 1, 2, 2, 3, 3, 0, 4, 5, 5, 6, 6, 7, 7, 4, 0, 4, 1, 5, 2, 6, 3, 7};
  std::vector<Vector> segments;
  for (const int e : edges) segments.push_back(c[e]);
  const int hit = DrawSegments(segments);
  return hit | AtFullOpacity(*this, [&] { return DrawPoints(c); });
}

// Each circle has 120 points, 3 degrees apart, and the loop primitive closes it. The marked point
// is the one at angle zero, which makes the turn about the axis visible.
int AdvCnsDrawCallback::DrawCircleResult(int, const Vector& centre, const Vector& angles, const Vector& radius,
                                         const Vector& extents) {
  const Transform pose = PoseFromAngles(centre, angles);
  const auto circle = [&](double e) {
    std::vector<Vector> loop;
    for (int k = 0; k < 120; ++k) {
      const double a = k * 3.141592653589793 / 60;
      loop.push_back(TransformPoint({radius.x * std::cos(a), radius.x * std::sin(a), e}, pose));
    }
    return loop;
  };
  if (extents.x != 0 || extents.y != 0) {
    const auto a = circle(extents.x), b = circle(extents.y);
    const Vector marks[2] = {a[0], b[0]};
    return DrawLineLoop(a) | DrawLineLoop(b) | DrawPoints(marks);
  }
  const auto a = circle(0);
  return DrawLineLoop(a) | DrawPoints(std::span(a).first(1));
}

int AdvCnsDrawCallback::DrawFarSpacingResult(int, const Vector& s, const Vector& r, int count, double k) {
  const int camera = HostCamera();
  if (camera < 0) return 0;
  const HexKey at = Objects(scene).GetObjHex(camera, Frame(), PATH_CURRENT);
  const Vector p{at.x, at.y, at.z};
  const double size = Db(scene).Get<double>(OBJECT, camera, OBJ_WLDSZ);
  const Vector segment[2] = {p + s * size, p + r * size};
  const int hit = DrawSegments(segment);
  std::vector<Vector> points;
  for (int i = 0; i < count; ++i) {
    // A single point takes t = 0, avoiding a division by zero.
    const double t = count > 1 ? double(i) / (count - 1) : 0;
    // Blends from s to r, with k weighting the s end. For k = 2 and three points, the middle one
    // is 0.5 r + s, nearer to s. Rescaling then puts each at distance `size` from the camera, so
    // the points need not lie on the straight segment.
    const Vector v = r * t + s * ((1 - t) * k);
    const double length = std::sqrt(Dot(v, v));
    points.push_back(length > 0 ? p + v * (size / length) : p);
  }
  return hit | AtFullOpacity(*this, [&] { return DrawPoints(points); });
}

// Primitives receive host coordinates, so a view applies this to their points itself, using the
// transform FindHit set.
std::array<float, 3> AdvCnsDrawCallback::ToDrawSpace(const Vector& point) const {
  const Vector world = hasTransform ? TransformPoint(point, objectTransform) : point;
  return {float(world.x), float(world.y), float(world.z)};
}
