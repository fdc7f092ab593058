#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "core/base/config.h"
#include "engine/autotrack/trails/frame_turn.h"
#include "engine/autotrack/trails/peel_state.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/shot_access.h"

namespace {

constexpr double kJumpThreshold = 0.015, kSpikeThreshold = 0.015, kEdgeBand = 0.9;

/// The smaller size of two values of one sign; 0 when their signs differ.
double CommonSize(double a, double b) { return a * b > 0 ? std::min(std::abs(a), std::abs(b)) : 0; }

template <class Test>
bool OnEitherAxis(Test test) {
  return test(0) || test(1);
}

}  // namespace

/// The trail being followed, and what its extraction needs of the shot.
struct TrailWork {
  TrailWork(MrvI& scene, int object)
      : scene(scene),
        object(object),
        shot(Objects(scene).GetObjShot(object)),
        last(Shots(scene).GetShotEnd(shot)),
        minLength(std::max(Db(scene).Get<int>(OBJECT, object, OBJ_LINKPAR, OBJ_LINKPAR_MINTRKLEN), 1)),
        aspect(Shots(scene).GetShotAspect(shot)),
        blips(scene, shot) {
    for (int frame = 0; frame <= last; ++frame)
      frameMotion.push_back(Db(scene).GetOr(MvPoint(), SHOT, shot, SHOT_AVGVEL, frame));
    const int profile = Db(scene).Get<int>(OBJECT, object, OBJ_COCO);
    const double sigma = GlobalConfig().Number(profile, FourCC("pfsz"));
    for (int i = 0; i < std::rint(3 * sigma); ++i) kernel.push_back(std::exp(-i * i / (sigma * sigma)));
    // Where linking follows the picture's turns, so does the motion that a trail's steps are measured against: a
    // roll that speeds up for a frame moves each point by a step of its own, which is no jump between features.
    if (GlobalConfig().Number(profile, FourCC("rlnk")) != 0) {
      turns.resize(frameMotion.size());
      std::vector<int> following;
      for (int frame = 1; frame <= last; ++frame) {
        const std::span<const Blip> earlier = blips.Frame(frame - 1);
        following.resize(earlier.size());
        for (size_t i = 0; i < earlier.size(); ++i) following[i] = earlier[i].following;
        turns[frame] = TurnOfLinks(earlier, blips.Frame(frame), following, aspect);
      }
    }
  }

  struct TrailPoint {
    TrailBlip blip;  // Index -1 on a skipped frame.
    MvPoint uv;
  };

  int Size() const { return int(points.size()); }

  bool Walk(TrailBlip start) {
    blips.Follow(start, last, walked);
    if (walked.empty() || walked.back().frame - start.frame + 1 < minLength) return false;
    points.clear();
    for (const TrailBlip& at : walked) {
      const MvPoint uv{blips.At(at).u, blips.At(at).v};
      for (int frame = start.frame + Size(); frame < at.frame; ++frame)
        points.push_back({{frame, -1}, Lerp(points.back().uv, uv, 1.0 / (at.frame - frame + 1))});
      points.push_back({at, uv});
    }
    // The motion of the image across skipped frames is stored at the frame that ends them.
    drift.assign(points.size(), {});
    for (size_t i = 1; i < walked.size(); ++i) {
      const int from = walked[i - 1].frame, to = walked[i].frame;
      std::fill_n(drift.begin() + (from + 1 - start.frame), to - from, frameMotion[to] / (to - from));
      if (to == from + 1 && size_t(to) < turns.size() && turns[to].IsFollowed())
        drift[to - start.frame] = turns[to].MoveAt(points[from - start.frame].uv, aspect);
    }
    return true;
  }

  /// The move into a point, apart from the motion of the whole image.
  MvPoint Step(int point) const { return points[point].uv - points[point - 1].uv - drift[point]; }

  /// Whether the step at an end differs from the next two inward, which agree.
  bool EndJumps(int step, int inward) const {
    const MvPoint x = Step(step), y = Step(step + inward), z = Step(step + 2 * inward);
    return OnEitherAxis([&](int axis) {
      const double size = CommonSize(x[axis] - y[axis], x[axis] - z[axis]);
      return size >= kJumpThreshold && std::abs(z[axis] - y[axis]) <= size / 2;
    });
  }

  void SmoothSpike(int point) {
    const MvPoint before = Step(point - 1), after = Step(point + 2);
    const MvPoint out = Step(point) - before, back = after - Step(point + 1);
    const bool spike = OnEitherAxis([&](int axis) {
      const double size = CommonSize(out[axis], back[axis]);
      return size >= kSpikeThreshold && std::abs(before[axis] - after[axis]) <= size / 2 &&
             std::abs(out[axis] - back[axis]) <= size / 2;
    });
    if (!spike) return;
    // Midway between its neighbours; a point that stands in for a skipped frame has no blip to move.
    const MvPoint uv = points[point].uv = (points[point - 1].uv + points[point + 1].uv) / 2;
    if (points[point].blip.index >= 0) Edit(point, [&](Blip& blip) { blip.u = float(uv.x), blip.v = float(uv.y); });
  }

  template <class Change>
  void Edit(int point, Change change) {
    const TrailBlip at = points[point].blip;
    Blip blip = blips.At(at);
    change(blip);
    Db(scene).Put(blip, BLIP, shot, at.frame, at.index);
  }

  double Roughness() const {
    if (Size() < 3) return 0;
    // Without a smoothing window the roughness is unknown, and such a trail loses every tie when peeled.
    if (kernel.empty()) return std::numeric_limits<double>::quiet_NaN();
    double sum = 0;
    for (int point = 0; point < Size(); ++point) {
      MvPoint smoothed;
      double weight = 0;
      for (int j = 0, reach = std::min({int(kernel.size()), point + 1, Size() - point}); j < reach; ++j) {
        smoothed += (points[point - j].uv + points[point + j].uv) * kernel[j];
        weight += 2 * kernel[j];
      }
      const MvPoint off = smoothed / weight - points[point].uv;
      sum += LengthSquared(MvPoint{off.x, off.y / aspect});
    }
    return std::sqrt(sum / (Size() - 1));
  }

  PeelTrail Candidate() const {
    PeelTrail trail{points.front().blip, points.back().blip.frame, float(Roughness()), {}};
    trail.cells.reserve(points.size());
    for (const TrailPoint& point : points) trail.cells.push_back(int8_t(CoverageGrid::CellOf(point.uv.x, point.uv.y)));
    return trail;
  }

  MrvI& scene;
  int object, shot, last, minLength;
  double aspect;
  ShotBlips blips;
  std::vector<MvPoint> frameMotion, drift;
  std::vector<LinkedTurn> turns;  // by later frame; none unless the profile follows turns
  std::vector<double> kernel;
  std::vector<TrailBlip> walked;
  std::vector<TrailPoint> points;
};

// In the order of frames, so that the part behind a cut is found as a trail of its own when its frame comes.
void PeelState::ExtractTrails() {
  trailWork_ = std::make_shared<TrailWork>(scene, object);
  trails.clear();
  const int end = first == last ? last + 1 : last;
  for (int frame = first; frame < end; ++frame) ExtractFrameTrails(frame, trails);
  trailWork_.reset();
}

void PeelState::ExtractFrameTrails(int frame, std::vector<PeelTrail>& list) {
  if (!trailWork_) trailWork_ = std::make_shared<TrailWork>(scene, object);
  TrailWork& work = *trailWork_;
  if (work.blips.IsSkipped(frame)) return;
  const auto starts = work.blips.Frame(frame);
  for (int index = 0; index < int(starts.size()); ++index) {
    if (starts[index].obj != object || starts[index].previous >= 0) continue;
    if (!work.Walk({frame, index})) continue;
    CleanTrail(work);
    while (!work.points.empty() && work.points.back().blip.index < 0) work.points.pop_back();
    if (work.Size() >= work.minLength) list.push_back(work.Candidate());
  }
}

/// Whether the trail runs into the image border with steps that fall off steadily, as a blip does that the border
/// holds back. `end` is the point at that end of the trail and `inward` the way into it.
bool PeelState::EdgeRampTest(const TrailWork& trail, int end, int inward) const {
  // e[0] is the step into the end point; the first point has none, and no motion stands in for it. A step beyond the
  // trail takes the value of the one before it.
  std::array<MvPoint, 4> e{};
  if (end > 0 && end < trail.Size()) e[0] = trail.Step(end);
  for (int k = 1; k < 4; ++k) {
    const int point = end + k * inward;
    e[k] = point >= 1 && point < trail.Size() ? trail.Step(point) : e[k - 1];
  }
  const MvPoint nearEnd = trail.points[end + inward].uv;
  return OnEitherAxis([&](int axis) {
    const double sign = e[1][axis] < 0 ? -1 : 1;
    const double e0 = sign * e[0][axis], e1 = sign * e[1][axis], e2 = sign * e[2][axis], e3 = sign * e[3][axis];
    if (!(e1 > e0 && e1 > e2 && e2 > e3 && e3 > 0) || sign * nearEnd[axis] < kEdgeBand || e1 - e3 < kJumpThreshold)
      return false;
    const double share = (e2 - e3) / (e1 - e3);
    return share >= 0.25 && share <= 0.75 && e1 - e0 >= std::min(e2 - e3, e1 - e2) / 2;
  });
}

void PeelState::CleanTrail(TrailWork& trail) {
  const int count = trail.Size();
  if (count < 4) return;
  if (trail.EndJumps(1, 1) || (count > 4 && EdgeRampTest(trail, 0, 1))) {
    CutTrail(trail, 1);
    trail.points.clear();
    return;
  }
  if (trail.EndJumps(count - 1, -1) || (count > 4 && EdgeRampTest(trail, count - 1, -1))) CutTrail(trail, count - 1);
  for (int point = 2; point <= trail.Size() - 3; ++point) trail.SmoothSpike(point);
  for (int point = trail.Size() - 2; point >= 2; --point) {
    const MvPoint x = trail.Step(point - 1), y = trail.Step(point), z = trail.Step(point + 1);
    const bool jumps = OnEitherAxis([&](int axis) {
      return CommonSize(y[axis] - x[axis], y[axis] - z[axis]) >= kJumpThreshold && y[axis] * (y[axis] - x[axis]) >= 0;
    });
    if (jumps) CutTrail(trail, point--);
  }
}

void PeelState::CutTrail(TrailWork& trail, int point) {
  int before = point - 1, after = point;
  while (trail.points[before].blip.index < 0) --before;
  while (after < trail.Size() && trail.points[after].blip.index < 0) ++after;
  trail.Edit(before, [](Blip& blip) { blip.following = -1; });
  if (after < trail.Size()) trail.Edit(after, [](Blip& blip) { blip.previous = -1; });
  trail.points.resize(point);
}
