/*
 * Measures how far a solution reaches and moves the world size to the nearest round value.
 * UpdateWorldSize gathers one box from the object's path, the near trackers and, if constraints
 * are on, the locked coordinates, adding the stereo partner and the shot's InWorld objects. The
 * box diagonal, raised where the stereo baseline calls for it, picks a rung of the ladder.
 * SetWorldSize then gives that rung to the whole group, so that its members share one unit.
 */
#include "engine/estimate/world_size.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

namespace {

struct ExtentBox {
  // Starts inside out, so the first point sets both corners and an axis that no value has reached
  // keeps high below low.
  Vector low{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};
  Vector high = -low;

  void Widen(const Vector& p) {
    low = ComponentMin(low, p);
    high = ComponentMax(high, p);
  }
  bool Empty() const { return high.x < low.x || high.y < low.y || high.z < low.z; }
};

/// The rank-a and rank-b smallest of the values (ranks from 0); the values are reordered.
void SelectTwoRanks(std::span<double> values, size_t a, size_t b, double& atA, double& atB) {
  std::nth_element(values.begin(), values.begin() + a, values.end());
  atA = values[a];
  // The first selection only reorders the values, so rank b still holds over the whole span.
  std::nth_element(values.begin(), values.begin() + b, values.end());
  atB = values[b];
}

/// Appends the 63 world sizes: 1, 2 and 5 times every power of ten from 1e-10 to 1e10.
void BuildWorldSizeLadder(std::vector<double>& ladder) {
  for (int n = -10; n <= 10; ++n) {
    double b = std::exp(n * 2.302585092994046);
    // exp leaves a small error; rounding makes the powers from 1 up exact whole numbers, while
    // those below 1 stay as computed.
    if (b > 0.99 && b < 1.01e12) b = std::round(b);
    for (const double step : {1.0, 2.0, 5.0}) ladder.push_back(b * step);
  }
}

// The middle 40 % of the near trackers on each axis, so that a few strays don't inflate the extent.
void AccumulateExtent(const CrankObject& object, ExtentBox& box, bool constrain) {
  for (int f = 0; f < object.nframe; ++f) {
    if (object.camValid[f]) box.Widen(object.pos[f]);
  }
  std::array<std::vector<double>, 3> values;
  for (const auto& tracker : object.trackers) {
    if (!tracker->solved || tracker->far) continue;
    for (int axis = 0; axis < 3; ++axis) values[axis].push_back(tracker->pos[axis]);
  }
  const int n = static_cast<int>(values[0].size());
  if (n >= 3) {
    // With 11 trackers the ranks are 3 and 7. With 3 both come to 1, so the median alone stands
    // for them; fewer than 3 are all taken as they are.
    const auto a = static_cast<size_t>(std::nearbyint((n - 1) * 0.3));
    const auto b = static_cast<size_t>(std::nearbyint((n - 1) * 0.7));
    Vector low, high;
    for (int axis = 0; axis < 3; ++axis) SelectTwoRanks(values[axis], a, b, low[axis], high[axis]);
    box.low = ComponentMin(box.low, low);
    box.high = ComponentMax(box.high, high);
  } else {
    for (int i = 0; i < n; ++i) box.Widen({values[0][i], values[1][i], values[2][i]});
  }
  if (!constrain) return;
  for (const auto& tracker : object.trackers) {
    if (tracker->linkTracker || !(tracker->axisLock & CrankTracker::kAllAxes)) continue;
    for (int axis = 0; axis < 3; ++axis) {
      if (!(tracker->axisLock & (1 << axis))) continue;
      box.low[axis] = std::min(box.low[axis], tracker->lockPos[axis]);
      box.high[axis] = std::max(box.high[axis], tracker->lockPos[axis]);
    }
  }
}

// Largest distance between the eyes over the frames valid in both; 0 means there is no baseline to
// use.
double StereoBaseline(const CrankObject& object, const CrankObject& partner) {
  if (!object.IsCamera() || object.camValidCount == 0 || partner.camValidCount == 0) return 0;
  double baseline = 0;
  const int frames = std::min(object.nframe, partner.nframe);
  for (int f = 0; f < frames; ++f) {
    if (object.camValid[f] && partner.camValid[f])
      baseline = std::max(baseline, Distance(object.pos[f], partner.pos[f]));
  }
  return baseline;
}

bool SameShot(const CrankObject& a, const CrankObject& b) { return a.lens == b.lens; }

// The ladder value nearest on a logarithmic scale.
double NearestRung(double size) {
  const std::vector<double>& ladder = WorldSizeLadder();
  const auto above = std::upper_bound(ladder.begin(), ladder.end(), size);
  const size_t k = above - ladder.begin();
  if (k > 0 && ladder[k - 1] == size) return size;
  if (k == 0) return ladder.front();
  if (k == ladder.size()) return ladder.back();
  // The geometric mean is the midpoint: between 2 and 5 it is about 3.16, so 3 goes to 2 and 3.5
  // to 5.
  return size < std::sqrt(ladder[k - 1] * ladder[k]) ? ladder[k - 1] : ladder[k];
}

}  // namespace

const std::vector<double>& WorldSizeLadder() {
  static const std::vector<double> ladder = [] {
    std::vector<double> values;
    values.reserve(63);
    BuildWorldSizeLadder(values);
    return values;
  }();
  return ladder;
}

void SetWorldSize(CrankObject& object, double size) {
  object.worldSize = size;
  for (const auto& tracker : object.trackers) {
    if (!tracker->far) continue;
    // Only the direction of a far tracker is kept; the path and the near points aren't touched
    // here.
    if (tracker->solved) tracker->pos = Normalized(tracker->pos) * size;
    tracker->lockPos = Normalized(tracker->lockPos) * size;
  }
}

void UpdateWorldSize(CrankModel& model, int index) {
  CrankObject& object = *model.obj[index];
  using Kind = CrankObject::Kind;
  using Eye = CrankObject::Eye;
  if (model.options.keepWorldSize || object.kind == Kind::InWorld || object.ignored || object.tripod ||
      object.stereo == Eye::Right) {
    return;
  }
  ExtentBox box;
  AccumulateExtent(object, box, model.options.constrain);
  double baseline = 0;
  CrankObject* partner = object.stereo == CRSTEREO_LEFT ? object.Partner() : nullptr;
  if (partner) {
    AccumulateExtent(*partner, box, model.options.constrain);
    baseline = StereoBaseline(object, *partner);
  }
  const auto inWorld = [&](const CrankObject& other) {
    return &other != &object && other.kind == Kind::InWorld && SameShot(other, object);
  };
  if (object.IsCamera()) {
    for (const auto& other : model.obj) {
      if (other && inWorld(*other) && !other->ignored) AccumulateExtent(*other, box, model.options.constrain);
    }
  }
  if (box.Empty()) return;
  double size = Length(box.high - box.low);
  // A baseline of 0.5 with an extent of 3 gives 6, which lands on rung 5, as the midpoint to 10 is
  // about 7.07.
  if (baseline != 0) size = std::max(12 * baseline, size);
  if (size == 0 || !std::isfinite(size)) return;
  const double pick = NearestRung(size);
  if (pick == object.worldSize) return;
  SetWorldSize(object, pick);
  if (partner) SetWorldSize(*partner, pick);
  if (object.IsCamera()) {
    for (const auto& other : model.obj) {
      // Ignored InWorld objects added nothing to the box but still take the new size.
      if (other && inWorld(*other)) SetWorldSize(*other, pick);
    }
  }
}
