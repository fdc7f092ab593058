// The tripod seed: every tracker a direction, the turn between two starting frames and the field of view found by
// minimising the image error, for each of a few candidate fields of view.
#include <cmath>
#include <numbers>

#include "core/math/varmet.h"
#include "engine/estimate/auto_estimate.h"
#include "engine/estimate/estimate_support.h"
#include "engine/estimate/frame_estimate.h"
#include "engine/estimate/seed_frames.h"
#include "engine/estimate/two_view.h"

namespace {

using FovMode = CrankLens::FovMode;

constexpr double kMaxTurn = 1.3962634015954636;  // 80 degrees
// Starting value that a real fit must beat. Having no pairs gives twice this, so such a fit is
// neither refined nor accepted as best.
constexpr double kNoFit = 1e30;
// Full horizontal fields in degrees, used when the object asks for sure effort. Each entry costs
// one complete minimisation; a field of 90 becomes a focal value of 1.
constexpr double kEffortFields[] = {2.5, 5, 10, 15, 20, 30, 40, 50, 60, 80, 90};
constexpr double kNormalFields[] = {10, 25, 30, 40, 65};

// The image points of the trackers seen on both frames.
struct TripodPairs {
  // These lists run in parallel: entry i of each belongs to the same pair, and `trackers` maps it
  // back to the object's list. TripodError overwrites `points` on every call, so they match only
  // the latest evaluation.
  std::vector<MvPoint> first, second;
  std::vector<int> trackers;
  std::vector<Vector> points;
  double aspect = 1, distance = 1;
};

// AnglesOfTurn undoes exactly this order of factors, so the two must change together.
Matrix3 TurnFromAngles(const Vector& a) { return Matrix3::Rx(a.x) * Matrix3::Ry(a.y) * Matrix3::Rz(a.z); }

Vector AnglesOfTurn(const Matrix3& r) {
  // The first row is (cos y cos z, -cos y sin z, sin y), so this is the size of cos y and the y
  // angle stays within 90 degrees either way. When it nearly vanishes the row no longer determines
  // the z angle, which is then taken as 0.
  const double cosine = std::hypot(r[0][0], r[0][1]);
  const double gamma = std::abs(cosine) < 1e-8 ? 0 : std::atan2(-r[0][1], r[0][0]);
  return {std::atan2(-r[1][2], r[2][2]), std::atan2(r[0][2], cosine), gamma};
}

// Inverse of the projection in TripodError. With focal 1, the point (0.5, 0) gives the direction
// (0.447, 0, -0.894), which projects back to 0.5. Positive image y points down, hence the minus.
Vector UnitRay(const MvPoint& p, double focal, double aspect) {
  return Normalized(Vector{p.x / focal, -p.y / (focal * aspect), -1});
}

// The RMS image error of both frames when the turn takes frame 1's axes to frame 2's and every tracker is far.
double TripodError(TripodPairs& pairs, double focal, const Vector& angles, double zoom) {
  const size_t n = pairs.first.size();
  if (n == 0) return 2 * kNoFit;
  const Matrix3 turn = TurnFromAngles(angles);
  const double a = pairs.aspect, second = focal * zoom;
  const auto project = [&](const Vector& q, double f) {
    // A point level with the camera has no projection; a default point stands in and avoids the
    // division by zero.
    return q.z == 0 ? MvPoint{} : MvPoint{f * q.x / -q.z, -f * a * q.y / -q.z};
  };
  pairs.points.resize(n);
  double sum = 0;
  for (size_t i = 0; i < n; ++i) {
    const Vector u1 = UnitRay(pairs.first[i], focal, a), u2 = UnitRay(pairs.second[i], second, a);
    // Averages the two rays in frame 1's axes, turning the second one back first. When they agree,
    // the sum has length 2 and the point lands exactly at the set distance; otherwise the
    // disagreement shows up as image error in both frames.
    const Vector p = (u1 + turn.TransposedTimes(u2)) * (0.5 * pairs.distance);
    pairs.points[i] = p;
    const MvPoint p1 = project(p, focal), p2 = project(turn * p, second);
    // Dividing by the aspect puts vertical errors in the same units as horizontal ones.
    const double dx1 = pairs.first[i].x - p1.x, dy1 = (pairs.first[i].y - p1.y) / a;
    const double dx2 = pairs.second[i].x - p2.x, dy2 = (pairs.second[i].y - p2.y) / a;
    sum += dx1 * dx1 + dy1 * dy1 + dx2 * dx2 + dy2 * dy2;
  }
  // Each tracker contributes two image points. One tracker off by 0.01 in x on both frames gives
  // sqrt(0.0002 / 2) = 0.01.
  return std::sqrt(sum / (2 * n));
}

// Parameters 0 to 2 are the turn's angles in radians. Parameter 3, the ratio of the second focal
// value to the first, exists only when zooming, so the count given to Init must agree with the
// flag.
class FarMet final : public VarMet {
 public:
  FarMet(TripodPairs& pairs, double focal, double zoom, bool zooming)
      : pairs_(pairs), focal_(focal), zoom_(zoom), zooming_(zooming) {}

  // Angles stay within 80 degrees either way, and the second focal value between half and twice
  // the first.
  double LowerLimit(int i) override { return i < 3 ? -kMaxTurn : 0.5; }
  double UpperLimit(int i) override { return i < 3 ? kMaxTurn : 2.0; }
  double Objective() override {
    return TripodError(pairs_, focal_, {params[0], params[1], params[2]}, zooming_ ? params[3] : zoom_);
  }

 private:
  TripodPairs& pairs_;
  double focal_, zoom_;
  bool zooming_;
};

struct TripodFit {
  double value = kNoFit, focal = 1, zoom = 1;
  Vector angles;
};

// A start that carries the rays of the two most separated trackers of frame 2 onto those of frame 1.
TripodFit FitCandidate(TripodPairs& pairs, double focal, double zoomStart, bool zooming) {
  TripodFit fit;
  fit.focal = focal;
  fit.zoom = zoomStart;
  if (pairs.first.empty()) {
    fit.value = 2 * kNoFit;
    return fit;
  }
  size_t t = 0, o = 0;
  // Separation is judged by x alone: t becomes the leftmost and o the rightmost tracker of the
  // first frame.
  for (size_t i = 1; i < pairs.first.size(); ++i) {
    if (pairs.first[i].x < pairs.first[t].x) t = i;
    if (pairs.first[i].x > pairs.first[o].x) o = i;
  }
  const double a = pairs.aspect;
  if (zooming) {
    const auto span = [&](const MvPoint& p, const MvPoint& q) { return std::hypot(a * (p.x - q.x), p.y - q.y); };
    const double before = span(pairs.first[t], pairs.first[o]);
    // The change in separation gives the zoom: a span growing from 0.4 to 0.5 starts it at 1.25. A
    // span of zero, as with a single tracker, keeps the value passed in.
    if (before > 0) fit.zoom = span(pairs.second[t], pairs.second[o]) / before;
  }
  // Builds right-handed axes with x as the first column and the normal of the plane of both rays
  // as the second. The first ray is therefore matched exactly and the other only fixes the roll
  // about it.
  const auto triad = [&](const Vector& x, const Vector& y) {
    const Vector e2 = Normalized(Cross(x, y));
    return Matrix3::FromColumns(x, e2, Cross(x, e2));
  };
  const double second = focal * fit.zoom;
  const Matrix3 one = triad(UnitRay(pairs.first[t], focal, a), UnitRay(pairs.first[o], focal, a));
  const Matrix3 two = triad(UnitRay(pairs.second[t], second, a), UnitRay(pairs.second[o], second, a));
  // The transpose takes frame 1 directions into the shared triad and `two` takes them out into
  // frame 2, the direction of turn that TripodError expects.
  fit.angles = AnglesOfTurn(two * one.Transposed());
  fit.value = TripodError(pairs, focal, fit.angles, fit.zoom);
  // Written as a negated test so that a NaN error, which fails every comparison, also returns
  // before the minimiser runs.
  if (!(fit.value <= kNoFit)) return fit;
  FarMet met(pairs, focal, fit.zoom, zooming);
  met.Init(zooming ? 4 : 3);
  for (int i = 0; i < 3; ++i) met.params[i] = fit.angles[i];
  if (zooming) met.params[3] = fit.zoom;
  met.Minimize();
  const double value = met.Objective();
  // The start is kept unless the refined error is at least as good; a NaN also leaves it in place.
  if (value <= fit.value) {
    fit.value = value;
    fit.angles = {met.params[0], met.params[1], met.params[2]};
    if (zooming) fit.zoom = met.params[3];
  }
  return fit;
}

// A tripod sees every tracker as a direction, and the scene keeps that they are meant to be far.
void MakeAllFar(const EstimateSettings& settings, CrankObject& o) {
  for (const auto& tracker : o.trackers) {
    // Skipping trackers that are already far means the callback hears only about those changed
    // here.
    if (tracker->far) continue;
    tracker->far = true;
    if (settings.markWantFar && tracker->tracker >= 0) settings.markWantFar(tracker->tracker);
  }
}

// A 360 shot starts from the frame with the most tracker weight: its image points are directions already.
bool SeedSphericalTripod(CrankModel& model, int object, const EstimateSettings& settings) {
  CrankObject& o = *model.obj[object];
  const ObjectEstimateSettings& own = settings.For(object);
  const char* name = o.name.c_str();
  int start = -1;
  double most = 0;
  for (int f = 0; f < o.nframe; ++f) {
    double sum = 0;
    for (const auto& tracker : o.trackers) {
      if (IsFinite(tracker->obs[f].Point())) sum += tracker->obs[f].weight;
    }
    // The strict test needs a positive total weight and gives ties to the earliest frame. With no
    // such frame, start stays -1 and the seed fails.
    if (sum > most) {
      most = sum;
      start = f;
    }
  }
  if (start < 0) {
    SolverLogf(model, "%s: No valid trackers? Can't solve.", name);
    return false;
  }
  SolverLogf(model, "%s: Using frame %d for starting", name, DisplayFrame(o, start, own.frameDisplayOffset));
  const std::vector<int>& frames = o.lens->frames;
  if (settings.storeSeedFrames && frames.size() > 1) {
    // The stored pair needs a neighbour: the following frame, or the preceding one when the start
    // is last. With ten frames and start 9, the neighbour is 8.
    const int next = start + 1 < static_cast<int>(frames.size()) ? start + 1 : start - 1;
    settings.storeSeedFrames(object, frames[start], frames[next]);
  }
  MakeAllFar(settings, o);
  for (const auto& tracker : o.trackers) {
    const MvPoint p = tracker->obs[start].Point();
    if (!tracker->SeenAt(start) || !IsFinite(p)) continue;
    // Image x from -1 to 1 spans longitudes from -pi to pi, and y spans latitudes from -pi/2 to
    // pi/2. The centre (0, 0) looks down -Z, (0.5, 0) along +X, and y = 1 straight down.
    const double longitude = (p.x + 1) * std::numbers::pi - std::numbers::pi;
    const double latitude = (p.y + 1) * std::numbers::pi / 2 - std::numbers::pi / 2;
    tracker->pos = Vector{std::cos(latitude) * std::sin(longitude), -std::sin(latitude),
                          -std::cos(latitude) * std::cos(longitude)} *
                   o.worldSize;
    tracker->solved = tracker->isSeed = true;
  }
  o.lens->focal = 1 / std::tan(std::numbers::pi / 8);
  o.lens->focalAt[start] = 1;
  o.lens->MarkValid(start);
  SeedPoseAt(o, start);
  // As every fresh seed, it sits in a Z-up world.
  TurnFrameAxes(model, object, start);
  // Taken after the axes are turned, so that the stored pose matches the frame's final one.
  o.seedPose = o.GetPose(start);
  return true;
}

}  // namespace

bool EstimateTripod(CrankModel& model, int object, const EstimateSettings& settings) {
  CrankObject& o = *model.obj[object];
  CrankLens& lens = *o.lens;
  const ObjectEstimateSettings& own = settings.For(object);
  const char* name = o.name.c_str();
  if (!AnnounceSeed(model, o, "tripod")) return false;
  if (lens.vr360) return SeedSphericalTripod(model, object, settings);
  const std::optional<SeedFramePair> frames = StartingFrames(model, object, settings, "starting frames", false);
  if (!frames) return false;
  const int first = frames->first, second = frames->second;
  // An empty lock list means that no frame is locked, and it has to be tested before indexing.
  const auto known = [&](int f) { return !lens.fovLock.empty() && lens.fovLock[f] != 0; };
  // The zoom is a free parameter unless the field of view is locked on both starting frames.
  const bool zooming = lens.fovMode == FovMode::Zoom && !(known(first) && known(second));

  std::vector<double> fields;
  double zoomStart = 1, undistortFirst = 1, undistortSecond = 1;
  if (lens.fovMode != FovMode::Known && !known(first)) {
    if (lens.fovMode == FovMode::Estimate) {
      // The focal value becomes a full angle in degrees, like the tables above: 1 gives 90. The
      // search loop converts it back with 1 / tan(field * pi / 360).
      fields = {2 * std::atan(1 / lens.startFocal) * 57.29577951308232};
      undistortFirst = undistortSecond = lens.startFocal;
    } else if (own.sureEffort) {
      fields.assign(std::begin(kEffortFields), std::end(kEffortFields));
    } else {
      fields.assign(std::begin(kNormalFields), std::end(kNormalFields));
    }
  } else {
    const double f1 = lens.FocalAt(first), f2 = lens.FocalAt(second);
    fields = {2 * std::atan(1 / f1) * 57.29577951308232};
    undistortFirst = f1;
    if (known(second)) {
      undistortSecond = f1;
    } else {
      // Ratio of the two focal values: 2 and 3 give 1.5. It stays fixed during the fit unless the
      // zoom is being solved.
      zoomStart = f2 / f1;
      undistortSecond = f2;
    }
  }
  MakeAllFar(settings, o);

  TripodPairs pairs;
  pairs.aspect = lens.aspect;
  pairs.distance = o.worldSize;
  const FrameUndistorter lensFirst(SeedLensParams(lens, first), lens.aspect, lens.FocalAt(first)),
      lensSecond(SeedLensParams(lens, second), lens.aspect, lens.FocalAt(second));
  for (int i = 0; i < static_cast<int>(o.trackers.size()); ++i) {
    const CrankTracker& tracker = *o.trackers[i];
    if (!tracker.SeenAt(first) || !tracker.SeenAt(second)) continue;
    const MvPoint p1 = tracker.obs[first].Point(), p2 = tracker.obs[second].Point();
    if (!IsFinite(p1) || !IsFinite(p2)) continue;
    pairs.first.push_back(lensFirst.Ideal(p1, undistortFirst));
    pairs.second.push_back(lensSecond.Ideal(p2, undistortSecond));
    // Trackers missing from either frame are skipped, so a pair's position differs from its
    // tracker's index and the index has to be kept.
    pairs.trackers.push_back(i);
  }
  TripodFit best;
  for (const double field : fields) {
    // A stop request keeps the best fit so far, which is still seeded below. If it comes before
    // the first fit, nothing beats the starting value and the estimate fails.
    if (model.Stopped()) break;
    const TripodFit fit = FitCandidate(pairs, 1 / std::tan(field * std::numbers::pi / 360), zoomStart, zooming);
    if (fit.value < best.value) best = fit;
  }
  if (!(best.value < kNoFit)) {
    SolverLogf(model, "%s: Can't locate satisfactory initial configuration", name);
    SolverLogf(model, "Are there enough trackers?");
    return false;
  }
  // The points left in `pairs` come from the last evaluation, perhaps of a losing candidate.
  // Evaluating the winner again restores its own before they are copied to the trackers.
  const double value = TripodError(pairs, best.focal, best.angles, best.zoom);
  for (size_t i = 0; i < pairs.trackers.size(); ++i) {
    CrankTracker& tracker = *o.trackers[pairs.trackers[i]];
    tracker.pos = pairs.points[i];
    tracker.solved = tracker.isSeed = true;
  }
  if (model.Stopped()) {
    SolverLogf(model, "%s: Aborted estimation", name);
  } else {
    SolverLogf(model, "%s: Completed point estimation, best fom %lg", name, value);
  }
  // The focal value is written back only where it was searched for or may be adjusted; a known
  // field, or a zoom locked on the first frame, keeps its own.
  if (lens.fovMode == FovMode::Fixed || lens.fovMode == FovMode::Estimate ||
      (lens.fovMode == FovMode::Zoom && !known(first))) {
    lens.focal = best.focal;
    lens.focalAt[first] = 1;
  }
  lens.MarkValid(first);
  // The points are in the first frame's camera axes, which the identity pose makes the object's
  // axes too. The turn to Z-up comes after that, and the seed pose is read last.
  SeedPoseAt(o, first);
  TurnFrameAxes(model, object, first);
  o.seedPose = o.GetPose(first);
  return true;
}
