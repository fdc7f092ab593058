#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <tuple>
#include <vector>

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

/// Whether the step y differs from both its neighbours x and z in its own direction by at least the jump threshold.
bool StepJumps(MvPoint x, MvPoint y, MvPoint z) {
  return OnEitherAxis([&](int axis) {
    return CommonSize(y[axis] - x[axis], y[axis] - z[axis]) >= kJumpThreshold && y[axis] * (y[axis] - x[axis]) >= 0;
  });
}

/// Whether the steps into a point and out of it, `into` and `out`, leave and come back to the steps around them,
/// `before` and `after`, by as much either way: a single displaced point.
bool StepsSpike(MvPoint before, MvPoint into, MvPoint out, MvPoint after) {
  const MvPoint leave = into - before, back = after - out;
  return OnEitherAxis([&](int axis) {
    const double size = CommonSize(leave[axis], back[axis]);
    return size >= kSpikeThreshold && std::abs(before[axis] - after[axis]) <= size / 2 &&
           std::abs(leave[axis] - back[axis]) <= size / 2;
  });
}

/// A link of one frame to the next: where it starts and its step apart from the image's mean motion.
struct LinkStep {
  MvPoint from, step;
};

/// How the steps of a frame's links vary across the picture, as an affine function of where they start: the shear or
/// lean of the picture that one mean motion leaves out.
struct PictureLean {
  bool fitted = false;
  std::array<double, 3> u{}, v{};  ///< of 1, u and v

  MvPoint At(MvPoint uv) const { return {u[0] + u[1] * uv.x + u[2] * uv.y, v[0] + v[1] * uv.x + v[2] * uv.y}; }
};

// A lean is fitted only to this many links or more; links whose steps lie over this many times the median distance
// from the first fit are left out of the second.
constexpr int kLeastLeanLinks = 12;
constexpr double kLeanOutlierFactor = 3;

// A frame that fewer than this share of the links of the shot's median frame reach is one that the picture jolted at
// (a blur or a sudden move that linking could not follow). It is held thinly when fewer than this many links for each
// tracker that peeling asks of every frame reach it: peeling makes trackers of well under half the links, so such a
// frame falls short even before any trail is cut. On a filmed aerial clip 55 links reached such a frame, where peeling
// asked for 60 trackers and the median frame had 168 links, and the trails cut about it left it 24 trackers; a fast
// drone flight that lost links as often kept 191 and more. About a thinly held jolt, up to this many frames either
// side, the picture is judged by its lean: on the aerial clip it leaned to and fro for the three frames after it.
constexpr double kJoltShare = 0.5;
constexpr int kThinJoltLinksPerTracker = 2;
constexpr int kJoltReach = 4;

/// The least-squares lean of the steps of the links that `use` keeps.
PictureLean FitLeanTo(std::span<const LinkStep> links, const std::vector<char>& use) {
  // Normal equations of the basis (1, u, v), shared by both axes, solved by Cramer's rule.
  std::array<std::array<double, 3>, 3> m{};
  std::array<double, 3> bu{}, bv{};
  int count = 0;
  for (size_t i = 0; i < links.size(); ++i) {
    if (!use[i]) continue;
    const std::array<double, 3> basis{1, links[i].from.x, links[i].from.y};
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) m[r][c] += basis[r] * basis[c];
      bu[r] += basis[r] * links[i].step.x;
      bv[r] += basis[r] * links[i].step.y;
    }
    ++count;
  }
  const auto det = [](const std::array<std::array<double, 3>, 3>& a) {
    return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  };
  PictureLean lean;
  const double whole = det(m);
  if (count < kLeastLeanLinks || !(std::abs(whole) > 1e-12 * std::pow(count, 3))) return lean;
  for (int c = 0; c < 3; ++c) {
    auto withU = m, withV = m;
    for (int r = 0; r < 3; ++r) withU[r][c] = bu[r], withV[r][c] = bv[r];
    lean.u[c] = det(withU) / whole;
    lean.v[c] = det(withV) / whole;
  }
  lean.fitted = true;
  return lean;
}

/// The lean of a frame's links, fitted again without those that the first fit leaves far off.
PictureLean FitLean(std::span<const LinkStep> links) {
  std::vector<char> use(links.size(), 1);
  const PictureLean first = FitLeanTo(links, use);
  if (!first.fitted) return first;
  std::vector<double> off(links.size());
  for (size_t i = 0; i < links.size(); ++i) off[i] = Length(links[i].step - first.At(links[i].from));
  std::vector<double> sorted = off;
  std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
  const double reach = kLeanOutlierFactor * sorted[sorted.size() / 2];
  for (size_t i = 0; i < links.size(); ++i) use[i] = off[i] <= reach;
  return FitLeanTo(links, use);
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
        minPerFrame(Db(scene).Get<int>(OBJECT, object, OBJ_LINKPAR, OBJ_LINKPAR_MINTRKPERFRM)),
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
    MeasureLeans();
  }

  /// The step into a point apart from the lean of the whole picture on its frame, where the point and the one before
  /// it have blips on consecutive frames and the lean of that frame is known.
  std::optional<MvPoint> StepAgainstLean(int point) const {
    const TrailBlip at = points[point].blip, before = points[point - 1].blip;
    if (at.index < 0 || before.index < 0 || at.frame != before.frame + 1 || size_t(at.frame) >= leans.size() ||
        !leans[at.frame].fitted)
      return {};
    return Step(point) - leans[at.frame].At(points[point - 1].uv);
  }

  // Where the picture leans or shears between frames, the points of one part of it move apart from the image's mean
  // motion all alike, and their steps jump or spike against that mean without any jump between features. Most frames
  // lose a few trails to that, and keep enough; about a frame that the picture jolted at and that few links reach, the
  // trails that remain are what holds the camera there, and cutting them at the lean that follows the jolt loses the
  // frames. There a jump or a spike counts only when it also shows against the picture's lean; elsewhere, and where
  // the lean is unknown, the mean motion alone decides.
  template <class Test, class... Points>
  bool StepsShow(Test test, Points... points) const {
    if (!test(Step(points)...)) return false;
    const std::array<std::optional<MvPoint>, sizeof...(Points)> againstLean{StepAgainstLean(points)...};
    if (!std::ranges::all_of(againstLean, [](const auto& step) { return step.has_value(); })) return true;
    return std::apply([&](const auto&... step) { return test(*step...); }, againstLean);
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
    const bool spike = StepsShow(StepsSpike, point - 1, point, point + 1, point + 2);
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

  /// The step that the picture's motion gives a link of `frame` from `start`, as the trail's steps are measured.
  MvPoint ImageMotion(int frame, MvPoint start) const {
    return size_t(frame) < turns.size() && turns[frame].IsFollowed() ? turns[frame].MoveAt(start, aspect)
                                                                     : frameMotion[frame];
  }

  /// Finds the frames that the picture jolted at, where most links of the shot's other frames are lost and few
  /// remain, and fits the lean of the picture on the frames about them.
  void MeasureLeans() {
    std::vector<int> linked(frameMotion.size(), -1);  // on frames that follow a frame that is not skipped
    std::vector<int> counts;
    for (int frame = 1; frame <= last; ++frame) {
      if (blips.IsSkipped(frame) || blips.IsSkipped(frame - 1)) continue;
      const std::span<const Blip> earlier = blips.Frame(frame - 1);
      const size_t later = blips.Frame(frame).size();
      linked[frame] = int(std::ranges::count_if(
          earlier, [&](const Blip& from) { return from.obj == object && size_t(from.following) < later; }));
      counts.push_back(linked[frame]);
    }
    if (counts.empty()) return;
    std::nth_element(counts.begin(), counts.begin() + counts.size() / 2, counts.end());
    const double median = counts[counts.size() / 2];
    std::vector<char> nearJolt(frameMotion.size(), 0);
    for (int frame = 1; frame <= last; ++frame) {
      if (linked[frame] < 0 || linked[frame] >= kJoltShare * median ||
          linked[frame] >= kThinJoltLinksPerTracker * minPerFrame)
        continue;
      for (int near = std::max(frame - kJoltReach, 1); near <= std::min(frame + kJoltReach, last); ++near)
        nearJolt[near] = 1;
    }
    if (std::ranges::find(nearJolt, 1) == nearJolt.end()) return;
    leans.resize(frameMotion.size());
    std::vector<LinkStep> links;
    for (int frame = 1; frame <= last; ++frame) {
      if (!nearJolt[frame] || linked[frame] < 0) continue;
      const std::span<const Blip> earlier = blips.Frame(frame - 1), later = blips.Frame(frame);
      links.clear();
      for (const Blip& from : earlier) {
        if (from.obj != object || size_t(from.following) >= later.size()) continue;
        const Blip& to = later[from.following];
        const MvPoint start{from.u, from.v};
        links.push_back({start, MvPoint{to.u, to.v} - start - ImageMotion(frame, start)});
      }
      leans[frame] = FitLean(links);
    }
  }

  MrvI& scene;
  int object, shot, last, minLength, minPerFrame;
  double aspect;
  ShotBlips blips;
  std::vector<MvPoint> frameMotion, drift;
  std::vector<LinkedTurn> turns;  // by later frame; none unless the profile follows turns
  std::vector<double> kernel;
  std::vector<TrailBlip> walked;
  std::vector<TrailPoint> points;
  std::vector<PictureLean> leans;  // by later frame; fitted only about the frames that the picture jolted at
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
  for (int point = trail.Size() - 2; point >= 2; --point)
    if (trail.StepsShow(StepJumps, point - 1, point, point + 1)) CutTrail(trail, point--);
}

void PeelState::CutTrail(TrailWork& trail, int point) {
  int before = point - 1, after = point;
  while (trail.points[before].blip.index < 0) --before;
  while (after < trail.Size() && trail.points[after].blip.index < 0) ++after;
  trail.Edit(before, [](Blip& blip) { blip.following = -1; });
  if (after < trail.Size()) trail.Edit(after, [](Blip& blip) { blip.previous = -1; });
  trail.points.resize(point);
}
