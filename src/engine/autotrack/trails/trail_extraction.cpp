#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "core/base/config.h"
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

class TrailExtractor {
 public:
  TrailExtractor(MrvI& scene, int object)
      : scene_(scene),
        object_(object),
        shot_(Objects(scene).GetObjShot(object)),
        last_(Shots(scene).GetShotEnd(shot_)),
        minLength_(std::max(Db(scene).Get<int>(OBJECT, object, OBJ_LINKPAR, OBJ_LINKPAR_MINTRKLEN), 1)),
        aspect_(Shots(scene).GetShotAspect(shot_)),
        blips_(scene, shot_) {
    for (int frame = 0; frame <= last_; ++frame)
      frameMotion_.push_back(Db(scene).GetOr(MvPoint(), SHOT, shot_, SHOT_AVGVEL, frame));
    const double sigma = GlobalConfig().Number(Db(scene).Get<int>(OBJECT, object, OBJ_COCO), FourCC("pfsz"));
    for (int i = 0; i < std::rint(3 * sigma); ++i) kernel_.push_back(std::exp(-i * i / (sigma * sigma)));
  }

  // In the order of frames, so that the part behind a cut is found as a trail of its own.
  std::vector<PeelTrail> Extract() {
    std::vector<PeelTrail> trails;
    const int first = Shots(scene_).GetShotStart(shot_), end = first == last_ ? last_ + 1 : last_;
    for (int frame = first; frame < end; ++frame) {
      if (blips_.IsSkipped(frame)) continue;
      const auto starts = blips_.Frame(frame);
      for (int index = 0; index < int(starts.size()); ++index) {
        if (starts[index].obj != object_ || starts[index].previous >= 0) continue;
        if (!Walk({frame, index})) continue;
        Clean();
        while (!points_.empty() && points_.back().blip.index < 0) points_.pop_back();
        if (Size() >= minLength_) trails.push_back(Candidate());
      }
    }
    return trails;
  }

 private:
  struct TrailPoint {
    TrailBlip blip;  // Index -1 on a skipped frame.
    MvPoint uv;
  };

  int Size() const { return int(points_.size()); }

  bool Walk(TrailBlip start) {
    blips_.Follow(start, last_, walked_);
    if (walked_.empty() || walked_.back().frame - start.frame + 1 < minLength_) return false;
    points_.clear();
    for (const TrailBlip& at : walked_) {
      const MvPoint uv{blips_.At(at).u, blips_.At(at).v};
      for (int frame = start.frame + Size(); frame < at.frame; ++frame)
        points_.push_back({{frame, -1}, Lerp(points_.back().uv, uv, 1.0 / (at.frame - frame + 1))});
      points_.push_back({at, uv});
    }
    // The motion of the image across skipped frames is stored at the frame that ends them.
    drift_.assign(points_.size(), {});
    for (size_t i = 1; i < walked_.size(); ++i) {
      const int from = walked_[i - 1].frame, to = walked_[i].frame;
      std::fill_n(drift_.begin() + (from + 1 - start.frame), to - from, frameMotion_[to] / (to - from));
    }
    return true;
  }

  /// The move into a point, apart from the motion of the whole image.
  MvPoint Step(int point) const { return points_[point].uv - points_[point - 1].uv - drift_[point]; }

  /// Whether the step at an end differs from the next two inward, which agree.
  bool EndJumps(int step, int inward) const {
    const MvPoint x = Step(step), y = Step(step + inward), z = Step(step + 2 * inward);
    return OnEitherAxis([&](int axis) {
      const double size = CommonSize(x[axis] - y[axis], x[axis] - z[axis]);
      return size >= kJumpThreshold && std::abs(z[axis] - y[axis]) <= size / 2;
    });
  }

  /// Whether the trail runs into the image border with steps that fall off steadily, as a blip does that the border
  /// holds back. `end` is the point at that end of the trail and `inward` the way into it.
  bool EdgeRampTest(int end, int inward) const {
    // e[0] is the step into the end point; the first point has none, and no motion stands in for it. A step beyond the
    // trail takes the value of the one before it.
    std::array<MvPoint, 4> e{};
    if (end > 0 && end < Size()) e[0] = Step(end);
    for (int k = 1; k < 4; ++k) {
      const int point = end + k * inward;
      e[k] = point >= 1 && point < Size() ? Step(point) : e[k - 1];
    }
    const MvPoint nearEnd = points_[end + inward].uv;
    return OnEitherAxis([&](int axis) {
      const double sign = e[1][axis] < 0 ? -1 : 1;
      const double e0 = sign * e[0][axis], e1 = sign * e[1][axis], e2 = sign * e[2][axis], e3 = sign * e[3][axis];
      if (!(e1 > e0 && e1 > e2 && e2 > e3 && e3 > 0) || sign * nearEnd[axis] < kEdgeBand || e1 - e3 < kJumpThreshold)
        return false;
      const double share = (e2 - e3) / (e1 - e3);
      return share >= 0.25 && share <= 0.75 && e1 - e0 >= std::min(e2 - e3, e1 - e2) / 2;
    });
  }

  void Clean() {
    const int count = Size();
    if (count < 4) return;
    if (EndJumps(1, 1) || (count > 4 && EdgeRampTest(0, 1))) {
      CutTrail(1);
      points_.clear();
      return;
    }
    if (EndJumps(count - 1, -1) || (count > 4 && EdgeRampTest(count - 1, -1))) CutTrail(count - 1);
    for (int point = 2; point <= Size() - 3; ++point) SmoothSpike(point);
    for (int point = Size() - 2; point >= 2; --point) {
      const MvPoint x = Step(point - 1), y = Step(point), z = Step(point + 1);
      const bool jumps = OnEitherAxis([&](int axis) {
        return CommonSize(y[axis] - x[axis], y[axis] - z[axis]) >= kJumpThreshold && y[axis] * (y[axis] - x[axis]) >= 0;
      });
      if (jumps) CutTrail(point--);
    }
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
    const MvPoint uv = points_[point].uv = (points_[point - 1].uv + points_[point + 1].uv) / 2;
    if (points_[point].blip.index >= 0) Edit(point, [&](Blip& blip) { blip.u = float(uv.x), blip.v = float(uv.y); });
  }

  void CutTrail(int point) {
    int before = point - 1, after = point;
    while (points_[before].blip.index < 0) --before;
    while (after < Size() && points_[after].blip.index < 0) ++after;
    Edit(before, [](Blip& blip) { blip.following = -1; });
    if (after < Size()) Edit(after, [](Blip& blip) { blip.previous = -1; });
    points_.resize(point);
  }

  template <class Change>
  void Edit(int point, Change change) {
    const TrailBlip at = points_[point].blip;
    Blip blip = blips_.At(at);
    change(blip);
    Db(scene_).Put(blip, BLIP, shot_, at.frame, at.index);
  }

  double Roughness() const {
    if (Size() < 3) return 0;
    // Without a smoothing window the roughness is unknown, and such a trail loses every tie when peeled.
    if (kernel_.empty()) return std::numeric_limits<double>::quiet_NaN();
    double sum = 0;
    for (int point = 0; point < Size(); ++point) {
      MvPoint smoothed;
      double weight = 0;
      for (int j = 0, reach = std::min({int(kernel_.size()), point + 1, Size() - point}); j < reach; ++j) {
        smoothed += (points_[point - j].uv + points_[point + j].uv) * kernel_[j];
        weight += 2 * kernel_[j];
      }
      const MvPoint off = smoothed / weight - points_[point].uv;
      sum += LengthSquared(MvPoint{off.x, off.y / aspect_});
    }
    return std::sqrt(sum / (Size() - 1));
  }

  PeelTrail Candidate() const {
    PeelTrail trail{points_.front().blip, points_.back().blip.frame, float(Roughness()), {}};
    trail.cells.reserve(points_.size());
    for (const TrailPoint& point : points_) trail.cells.push_back(int8_t(CoverageGrid::CellOf(point.uv.x, point.uv.y)));
    return trail;
  }

  MrvI& scene_;
  int object_, shot_, last_, minLength_;
  double aspect_;
  ShotBlips blips_;
  std::vector<MvPoint> frameMotion_, drift_;
  std::vector<double> kernel_;
  std::vector<TrailBlip> walked_;
  std::vector<TrailPoint> points_;
};

}  // namespace

void PeelState::ExtractTrails() { trails = TrailExtractor(scene, object).Extract(); }
