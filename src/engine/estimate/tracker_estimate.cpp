// Near trackers are triangulated by linear least squares, reweighted twice by the depths of the previous answer so
// that the rows measure image error; far ones take the mean of their viewing directions.
#include "engine/estimate/tracker_estimate.h"

#include <cmath>
#include <optional>

#include "core/math/matrix.h"
#include "engine/bundle/sphere.h"
#include "engine/estimate/estimate_support.h"
#include "engine/estimate/view_geometry.h"

namespace {

constexpr int kAll = CrankTracker::kAllAxes;

// One object's observations of a tracker, ready to triangulate.
struct Sightings {
  // References, not copies: the object and tracker must outlive the set, which the estimators
  // below ensure by building it on their own stack.
  const CrankObject& object;
  const CrankTracker& tracker;

  // Visits frames in ascending order, so the first visit is the earliest usable frame. A frame
  // counts only when its pose is valid, the tracker is seen there and the point is finite. The
  // visitor receives the undistorted point and the raw weight.
  template <typename Visit>
  void ForEach(Visit&& visit) const {
    const CrankLens& lens = *object.lens;
    for (int f = 0; f < object.nframe; ++f) {
      // An observation that is not a number says nothing about where the tracker is.
      if (!object.ValidAt(f) || !tracker.SeenAt(f) || !IsFinite(tracker.obs[f].Point())) continue;
      const FrameUndistorter undistort(lens, f);
      visit(f, undistort.Ideal(tracker.obs[f].Point()), static_cast<double>(tracker.obs[f].weight));
    }
  }
};

// The weighted sum of the viewing directions, in the object's coordinates.
Vector SumDirections(const Sightings& s, int& firstFrame, int& used) {
  Vector sum;
  const CrankLens& lens = *s.object.lens;
  s.ForEach([&](int f, const MvPoint& ideal, double w) {
    const Vector ray =
        lens.vr360 ? VRDirection(s.tracker.obs[f].Point()) : ViewRay(ideal, lens.FocalAt(f), lens.aspect);
    // The transposed rotation turns the camera ray back into object axes. The camera's position is
    // left out, because a far tracker is a direction only.
    sum += ViewOf(s.object, f).cameraFromObject.TransposedTimes(ray) * w;
    // The counter belongs to the caller and is not reset here, so two calls can share it and one
    // usable frame in either set is enough.
    if (used++ == 0) firstFrame = f;
  });
  return sum;
}

// Bit i of the lock mask stands for axis i: mask 5 replaces x and z by their locked values and
// keeps the solved y.
Vector WithLocks(Vector point, const CrankTracker& tracker) {
  for (int axis = 0; axis < 3; ++axis) {
    if (LockedAxes(tracker) & (1 << axis)) point[axis] = tracker.lockPos[axis];
  }
  return point;
}

struct Triangulation {
  Vector point;
  int firstFrame = -1;
};

// Three passes of linear triangulation; the later ones weigh each row by the inverse depth of the last answer. The
// last answer takes the locked axes of each set's tracker, in order, before it is tested against the cameras' path.
std::optional<Triangulation> Triangulate(std::span<const Sightings> sets, double worldSize) {
  // Carries the answer from one pass to the next. It is read only from the second pass on, when it
  // holds a finite solution.
  Vector x;
  Triangulation result;
  for (int pass = 0; pass < 3; ++pass) {
    Matrix normal(3, 3), right(3, 1);
    int rows = 0, behind = 0, first = -1;
    Vector low{1e300, 1e300, 1e300}, high = -low;
    for (const Sightings& s : sets) {
      const CrankLens& lens = *s.object.lens;
      const double a = lens.aspect;
      s.ForEach([&](int f, const MvPoint& ideal, double w) {
        const FrameView view = ViewOf(s.object, f);
        const double focal = lens.FocalAt(f), offset = lens.anaDistChannel ? lens.anaDistChannel->ValueAt(f) : 0;
        // Vertical image coordinates carry the factor a that horizontal ones lack. With F = 1 and
        // a = 2, an equal offset of 0.1 reads as 0.1 in u and 0.2 in v, so the u row is multiplied
        // by a to make both count alike.
        double wx = w * a, wy = w;
        if (pass > 0) {
          // The camera looks down -Z, so a point in front has negative z and positive depth. The
          // point tested is the previous pass's answer, not the one about to be solved.
          const double depth = -view.ToCamera(x).z;
          if (depth == 0) return;
          if (depth < 0) ++behind;
          const double shifted = depth + offset;
          if (offset != 0) {
            if (shifted == 0) return;
            if (shifted < 0) ++behind;
          }
          // An unscaled row measures image error times depth. A 0.01 error at depth 50 leaves a
          // residual of 0.5, and dividing by 50 gives 0.01 again, so distant views do not dominate
          // the fit.
          wx = w / depth * a;
          wy = w / (offset != 0 ? shifted : depth);
        }
        // u (-q.z) = F q.x and v (o - q.z) = -F a q.y, with q = A X + c.
        const Matrix3& m = view.cameraFromObject;
        const Vector& c = view.offset;
        // Putting q = A X + c into the first equation and gathering X gives (F A0 + u A2) . X =
        // -(F c.x + u c.z). The second becomes (F a A1 - v A2) . X = -F a c.y - v o + v c.z in the
        // same way.
        const Vector rowX = (m[0] * focal + m[2] * ideal.x) * wx;
        const double rightX = -(focal * c.x + ideal.x * c.z) * wx;
        const Vector rowY = (m[1] * (focal * a) - m[2] * ideal.y) * wy;
        const double rightY = (-focal * a * c.y - ideal.y * offset + ideal.y * c.z) * wy;
        for (int i = 0; i < 3; ++i) {
          // Only the 3x3 normal equations are kept, whatever the number of frames. Row and right
          // side both carry the weight, so it acts squared: weight 2 counts four times as much as
          // weight 1.
          for (int j = 0; j < 3; ++j) normal(i, j) += rowX[i] * rowX[j] + rowY[i] * rowY[j];
          right[i] += rowX[i] * rightX + rowY[i] * rightY;
        }
        rows += 2;
        const Vector centre = view.Centre();
        low = ComponentMin(low, centre);
        high = ComponentMax(high, centre);
        if (first < 0) first = f;
      });
    }
    Matrix solution;
    // Each observation adds two rows, so four rows mean at least two. A single view fixes a
    // direction but no depth.
    if (rows < 4 || normal.SvdSolve(solution, right) < 0) return std::nullopt;
    x = VectorFromMatrix(solution);
    if (!IsFinite(x)) return std::nullopt;
    if (pass == 2) {
      // Locks replace coordinates after the solve; the free axes are not solved again around them.
      // When two sets lock the same axis, the later set's value stands.
      for (const Sightings& s : sets) x = WithLocks(x, s.tracker);
      if (behind > 0) return std::nullopt;
      // Low and high box the camera centres used. If the box has no size the camera never moved
      // and the distance test is skipped; otherwise, with a world size of 100, a point more than
      // 1000 from the box's middle is refused.
      const Vector extent = high - low;
      if ((extent.x > 0 || extent.y > 0 || extent.z > 0) && Distance(x, (low + high) * 0.5) > 10 * worldSize) {
        return std::nullopt;
      }
      result.firstFrame = first;
    }
  }
  result.point = x;
  return result;
}

void Place(CrankTracker& tracker, const Vector& position) {
  tracker.pos = position;
  tracker.solved = true;
}

}  // namespace

std::optional<Vector> TrackerEstimate(const CrankModel& model, int object, int index) {
  const CrankObject& o = *model.obj[object];
  const CrankTracker& tracker = *o.trackers[index];
  if (tracker.dropped) return std::nullopt;
  // A full lock needs no observations, so this comes before any frame is looked at.
  if (LockedAxes(tracker) == kAll) return tracker.lockPos;
  const Sightings sightings{o, tracker};
  if (tracker.far) {
    int first = -1, used = 0;
    const Vector sum = SumDirections(sightings, first, used);
    if (used == 0) return std::nullopt;
    // Normalising discards the length of the sum, which grows with weights and frame count, and
    // places the tracker at world size from the origin.
    return Normalized(WithLocks(sum, tracker)) * o.worldSize;
  }
  const std::optional<Triangulation> found = Triangulate({&sightings, 1}, o.worldSize);
  if (!found) return std::nullopt;
  return found->point;
}

bool EstimateTracker(CrankModel& model, int object, int index) {
  CrankObject& o = *model.obj[object];
  CrankTracker& tracker = *o.trackers[index];
  // EstimateVRTracker does not look at locks, so a fully locked tracker has to be kept away from
  // it here. Dropped and fully locked trackers take the common path, which settles both without
  // using the lens.
  if (o.lens->vr360 && !tracker.dropped && LockedAxes(tracker) != kAll) return EstimateVRTracker(model, object, index);
  const std::optional<Vector> position = TrackerEstimate(model, object, index);
  if (position) Place(tracker, *position);
  return position.has_value();
}

bool EstimateLinkedTracker(CrankModel& model, int object, CrankTracker& tracker, int linkedObject,
                           CrankTracker& linked) {
  CrankObject& o = *model.obj[object];
  CrankObject& l = *model.obj[linkedObject];
  if (tracker.dropped || linked.dropped || o.nframe != l.nframe) return false;
  const auto placeBoth = [&](const Vector& position) {
    Place(tracker, position);
    Place(linked, position);
  };
  const auto fullyLocked = [](const CrankTracker& t) { return LockedAxes(t) == kAll; };
  if (fullyLocked(tracker) || fullyLocked(linked)) {
    // When both are fully locked, the first tracker's position is used for both.
    placeBoth(fullyLocked(tracker) ? tracker.lockPos : linked.lockPos);
    return true;
  }
  const Sightings sets[] = {{o, tracker}, {l, linked}};
  // The first tracker's far flag decides for the pair; the linked tracker's flag is not consulted.
  if (tracker.far) {
    int first = -1, used = 0;
    const Vector sum = SumDirections(sets[0], first, used) + SumDirections(sets[1], first, used);
    if (used == 0) return false;
    placeBoth(Normalized(sum) * o.worldSize);
    return true;
  }
  // Each set is read through its own object's lens and poses, so one frame from each object
  // already supplies the four rows needed. The distance limit uses the first object's world size.
  const std::optional<Triangulation> found = Triangulate(sets, o.worldSize);
  if (!found) return false;
  placeBoth(found->point);
  return true;
}

bool EstimateVRTracker(CrankModel& model, int object, int index) {
  CrankObject& o = *model.obj[object];
  CrankTracker& tracker = *o.trackers[index];
  if (tracker.dropped) return false;
  const Sightings sightings{o, tracker};
  if (tracker.far) {
    int first = -1, used = 0;
    const Vector sum = SumDirections(sightings, first, used);
    if (used == 0) return false;
    Place(tracker, Normalized(sum) * o.worldSize);
    return true;
  }
  // The point nearest every viewing ray: two rows across each ray.
  Matrix normal(3, 3), right(3, 1);
  int rows = 0, anchor = -1;
  Vector low{1e300, 1e300, 1e300}, high = -low;
  for (int f = 0; f < o.nframe; ++f) {
    if (!o.ValidAt(f) || !tracker.SeenAt(f) || !IsFinite(tracker.obs[f].Point())) continue;
    const double w = tracker.obs[f].weight;
    const FrameView view = ViewOf(o, f);
    const Vector origin = view.Centre();
    const Vector direction = view.cameraFromObject.TransposedTimes(VRDirection(tracker.obs[f].Point()));
    // The helper must not be nearly parallel to the ray, or the cross product below would shrink
    // towards zero. For a unit direction, this choice keeps its length at about 0.7 or more.
    const Vector helper = std::abs(direction.z) > 0.7 ? Vector{1, 0, 0} : Vector{0, 0, 1};
    const Vector e1 = Normalized(Cross(direction, helper)), e2 = Normalized(Cross(direction, e1));
    for (const Vector& e : {e1, e2}) {
      for (int i = 0; i < 3; ++i) {
        // Each row asks that e . X = e . origin, which holds for every point on the ray. A ray
        // along -Z from (1, 2, 0) yields y = 2 and x = 1 and leaves z to the other rays.
        for (int j = 0; j < 3; ++j) normal(i, j) += w * w * e[i] * e[j];
        right[i] += w * w * e[i] * Dot(e, origin);
      }
    }
    rows += 2;
    low = ComponentMin(low, origin);
    high = ComponentMax(high, origin);
    if (anchor < 0) anchor = f;
  }
  Matrix solution;
  if (rows < 4 || normal.SvdSolve(solution, right) != 0) return false;
  const Vector x = VectorFromMatrix(solution);
  if (!IsFinite(x)) return false;
  // A 360 camera also sees behind itself, so the sign of z says nothing here. The point must
  // instead lie along the viewing ray of the first frame used.
  const Vector q = ViewOf(o, anchor).ToCamera(x);
  // Rays that all meet at the camera put the point there, a rounding error in front of or behind it.
  if (Dot(VRDirection(tracker.obs[anchor].Point()), q) <= 1e-9 * o.worldSize) return false;
  if (Distance(x, (low + high) * 0.5) > 10 * o.worldSize) return false;
  Place(tracker, x);
  return true;
}
