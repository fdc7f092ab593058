// Automatic coordinate set-up. Random three-point planes are scored by their inliers, with a random penalty for points
// on both sides, so that a ground or wall with the camera on one side wins over a plane through the middle of a
// cloud. The plane becomes the ground, lines of points in it an axis, its densest spot the origin.
#include "engine/solve/auto_place.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>
#include <tuple>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/base/log.h"
#include "core/base/parallel.h"
#include "core/base/random.h"
#include "core/base/strings.h"
#include "core/image/cpu_features.h"
#include "core/language/language.h"
#include "core/math/matrix.h"
#include "engine/phases/phase.h"
#include "engine/solve/solver_output.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_windows.h"
#include "scene/items/tracker_access.h"
#include "scene/items/user_interface.h"
#include "scene/project/project_hooks.h"

namespace {

// The refusals' texts, registered for translation under their English texts.
const TipRecord kCaption{"Moravelle: Automatic coordinate-system assignment",
                         "Moravelle: Automatic coordinate-system assignment"};
const TipRecord kNotCamera{"Only permitted for cameras", "Only permitted for cameras"};
const TipRecord kDisabled{"Not allowed, camera is disabled", "Not allowed, camera is disabled"};
const TipRecord kTripod{"Does not make sense for tripod shots", "Does not make sense for tripod shots"};
const TipRecord kTooFewTrackers{"No solved non-far trackers", "No solved non-far trackers"};
const TipRecord kNoPlane{"No possible ground/wall planes", "No possible ground/wall planes"};

const TipRecord* RefusalText(AutoPlaceFailure failure) {
  switch (failure) {
    case AutoPlaceFailure::None: return nullptr;
    case AutoPlaceFailure::NotCamera: return &kNotCamera;
    case AutoPlaceFailure::Disabled: return &kDisabled;
    case AutoPlaceFailure::Tripod: return &kTripod;
    case AutoPlaceFailure::TooFewTrackers: return &kTooFewTrackers;
    case AutoPlaceFailure::NoPlane: return &kNoPlane;
  }
  return nullptr;
}
constexpr int kMinPoints = 6;
constexpr int kFewTrials = 60;
// The scene's scale when no distance is known: this many units to the typical inlier.
constexpr double kDefaultSpan = 40;
// Set by tests, which compare the trials given up with the trials measured whole.
std::atomic<bool> everyTrialWhole{false};
bool Prunes() { return !everyTrialWhole.load(std::memory_order_relaxed); }

struct PlanePoint {
  Vector p;
  int tracker = -1;
};

struct PlaneTrial {
  int i = 0, j = 0, k = 0;
  int inliers = 0;
  Vector normal;
  double offset = 0, rms = 0, score = 0;
};

struct AutoPlaceContext {
  std::vector<PlanePoint> points;
  int trialPoints = 0;  ///< the first this many are tried as planes
  double tolerance = 0, penalty = 0;
  std::vector<double> xs, ys, zs;  ///< the points' coordinates, each in a row of its own
};

// A plane's distance to a point, Dot(normal, p) - offset, is rounded as that expression rounds it in every form
// below: the wide forms take four points at a time with the same products and sums in the same order.

/// A trial's score is at most its inlier count: with this many found and `left` points still to measure, whether it
/// can no longer reach `bar`, the score of a trial already measured.
bool Hopeless(int inliers, int left, const std::atomic<double>& bar) {
  return inliers + left < bar.load(std::memory_order_relaxed);
}

/// Of a refitted plane: how many points lie within the tolerance and how many of the rest below it, with the inliers'
/// distances gathered in order into `within`.
struct PlaneCounts {
  int inliers = 0, below = 0;
};

constexpr int kCheckEvery = 64;  ///< points between looks at the bar
constexpr int kAppendSlack = 8;  ///< room that the widest form may write past the last point it appends

#if defined(__x86_64__)
#define AP_WIDE __attribute__((target("avx2")))
// The 512-bit registers come with fused multiply-adds: there each product passes through an empty asm statement,
// which the compiler cannot fuse into the sum after it.
#define AP_WIDEST __attribute__((target("avx512f")))

// The registers of the two wide forms of the distance loops, four lanes to a 256-bit register and eight to a 512-bit
// one, with the few operations that the loops make of them, taken and given by reference.
struct Lanes4 {
  using Vector = __m256d;
  static constexpr int kLanes = 4;
  AP_WIDE static inline void Set(Vector& v, double value) { v = _mm256_set1_pd(value); }
  AP_WIDE static inline void Load(Vector& v, const double* p) { v = _mm256_loadu_pd(p); }
  AP_WIDE static inline void Store(double* p, const Vector& v) { _mm256_storeu_pd(p, v); }
  /// ((nx x + ny y) + nz z) - o, each product and sum rounded on its own.
  AP_WIDE static inline void Distance(Vector& d, const Vector (&n)[4], const Vector& x, const Vector& y,
                                      const Vector& z) {
    d = _mm256_sub_pd(
        _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(n[0], x), _mm256_mul_pd(n[1], y)), _mm256_mul_pd(n[2], z)), n[3]);
  }
  /// The lanes whose |d| is at most t, and those whose d is below zero.
  AP_WIDE static inline unsigned Within(const Vector& d, const Vector& t) {
    return static_cast<unsigned>(
        _mm256_movemask_pd(_mm256_cmp_pd(_mm256_andnot_pd(_mm256_set1_pd(-0.0), d), t, _CMP_LE_OQ)));
  }
  AP_WIDE static inline unsigned Negative(const Vector& d) {
    return static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(d, _mm256_setzero_pd(), _CMP_LT_OQ)));
  }
  /// Appends, in lane order, the indexes from p of the lanes in `lanes` to `out`; answers how many.
  static inline int AppendIndexes(int* out, unsigned lanes, int p) {
    int count = 0;
    for (; lanes; lanes &= lanes - 1) out[count++] = p + std::countr_zero(lanes);
    return count;
  }
  /// The same for the distances of those lanes.
  AP_WIDE static inline int AppendDistances(double* out, unsigned lanes, const Vector& d) {
    double values[kLanes];
    Store(values, d);
    int count = 0;
    for (; lanes; lanes &= lanes - 1) out[count++] = values[std::countr_zero(lanes)];
    return count;
  }
};

struct Lanes8 {
  using Vector = __m512d;
  static constexpr int kLanes = 8;
  AP_WIDEST static inline void Set(Vector& v, double value) { v = _mm512_set1_pd(value); }
  AP_WIDEST static inline void Load(Vector& v, const double* p) { v = _mm512_loadu_pd(p); }
  AP_WIDEST static inline void Store(double* p, const Vector& v) { _mm512_storeu_pd(p, v); }
  AP_WIDEST static inline void Distance(Vector& d, const Vector (&n)[4], const Vector& x, const Vector& y,
                                        const Vector& z) {
    __m512d px = _mm512_mul_pd(n[0], x), py = _mm512_mul_pd(n[1], y), pz = _mm512_mul_pd(n[2], z);
    asm("" : "+v"(px), "+v"(py), "+v"(pz));
    d = _mm512_sub_pd(_mm512_add_pd(_mm512_add_pd(px, py), pz), n[3]);
  }
  AP_WIDEST static inline unsigned Within(const Vector& d, const Vector& t) {
    return _mm512_cmp_pd_mask(_mm512_abs_pd(d), t, _CMP_LE_OQ);
  }
  AP_WIDEST static inline unsigned Negative(const Vector& d) {
    return _mm512_cmp_pd_mask(d, _mm512_setzero_pd(), _CMP_LT_OQ);
  }
  /// Packed in a register and written whole, so that no branch follows the lanes: `out` has room for eight.
  AP_WIDEST static inline int AppendIndexes(int* out, unsigned lanes, int p) {
    const __m512i indexes = _mm512_add_epi64(_mm512_set1_epi64(p), _mm512_setr_epi64(0, 1, 2, 3, 4, 5, 6, 7));
    const __m512i packed = _mm512_maskz_compress_epi64(static_cast<__mmask8>(lanes), indexes);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm512_cvtepi64_epi32(packed));
    return std::popcount(lanes);
  }
  AP_WIDEST static inline int AppendDistances(double* out, unsigned lanes, const Vector& d) {
    _mm512_storeu_pd(out, _mm512_maskz_compress_pd(static_cast<__mmask8>(lanes), d));
    return std::popcount(lanes);
  }
};

/// The distances of the points from p, a register of them, with the lanes within the tolerance and below zero.
template <class Lanes>
struct PlaneLanes {
  typename Lanes::Vector n[4], tolerance;

  [[gnu::always_inline]] inline PlaneLanes(const AutoPlaceContext& context, const Vector& normal, double offset) {
    Lanes::Set(n[0], normal.x), Lanes::Set(n[1], normal.y), Lanes::Set(n[2], normal.z), Lanes::Set(n[3], offset);
    Lanes::Set(tolerance, context.tolerance);
  }
  [[gnu::always_inline]] inline unsigned Measure(const AutoPlaceContext& context, int p,
                                                 typename Lanes::Vector& distance) const {
    typename Lanes::Vector x, y, z;
    Lanes::Load(x, &context.xs[p]), Lanes::Load(y, &context.ys[p]), Lanes::Load(z, &context.zs[p]);
    Lanes::Distance(distance, n, x, y, z);
    return Lanes::Within(distance, tolerance);
  }
};

/// The points within the tolerance, from the first, into `near` as far as whole registers reach; answers how far.
template <class Lanes>
[[gnu::always_inline]] inline int NearPointsWide(const AutoPlaceContext& context, const Vector& normal, double offset,
                                                 int* near, int& found) {
  const int count = static_cast<int>(context.xs.size());
  const PlaneLanes<Lanes> plane(context, normal, offset);
  int p = 0;
  for (; p + Lanes::kLanes <= count; p += Lanes::kLanes) {
    typename Lanes::Vector distance;
    found += Lanes::AppendIndexes(near + found, plane.Measure(context, p, distance), p);
  }
  return p;
}

/// CountAgainstPlane as far as whole registers reach; answers how far, or -1 when the trial was given up.
template <class Lanes>
[[gnu::always_inline]] inline int CountAgainstPlaneWide(const AutoPlaceContext& context, const Vector& normal,
                                                        double offset, const std::atomic<double>& bar, double* within,
                                                        PlaneCounts& counts) {
  const int count = static_cast<int>(context.xs.size());
  const PlaneLanes<Lanes> plane(context, normal, offset);
  int p = 0;
  for (; p + Lanes::kLanes <= count; p += Lanes::kLanes) {
    if (p % kCheckEvery == 0 && Hopeless(counts.inliers, count - p, bar)) return -1;
    typename Lanes::Vector distance;
    const unsigned in = plane.Measure(context, p, distance);
    counts.below += std::popcount(Lanes::Negative(distance) & ~in);
    counts.inliers += Lanes::AppendDistances(within + counts.inliers, in, distance);
  }
  return p;
}

// Each form's loops, inlined whole in its target.
[[gnu::flatten]] AP_WIDE int NearPoints4(const AutoPlaceContext& context, const Vector& normal, double offset,
                                         int* near, int& found) {
  return NearPointsWide<Lanes4>(context, normal, offset, near, found);
}
[[gnu::flatten]] AP_WIDEST int NearPoints8(const AutoPlaceContext& context, const Vector& normal, double offset,
                                           int* near, int& found) {
  return NearPointsWide<Lanes8>(context, normal, offset, near, found);
}
[[gnu::flatten]] AP_WIDE int CountAgainstPlane4(const AutoPlaceContext& context, const Vector& normal, double offset,
                                                const std::atomic<double>& bar, double* within, PlaneCounts& counts) {
  return CountAgainstPlaneWide<Lanes4>(context, normal, offset, bar, within, counts);
}
[[gnu::flatten]] AP_WIDEST int CountAgainstPlane8(const AutoPlaceContext& context, const Vector& normal, double offset,
                                                  const std::atomic<double>& bar, double* within, PlaneCounts& counts) {
  return CountAgainstPlaneWide<Lanes8>(context, normal, offset, bar, within, counts);
}

std::atomic<int> mostLanes{8};

/// The widest form the processor has, where it has AVX2 (hidden, the plain loops run), within what tests allow: 8 or 4
/// lanes, or 0.
int WideLanes() {
  if (!HasCpuFeature(CpuFeatures::AVX2)) return 0;
  static const bool widest = DetectCpuFeatures().wide & CpuFeatures::AVX512F;
  return std::min(widest ? 8 : 4, mostLanes.load(std::memory_order_relaxed));
}
#endif

/// The points within the tolerance of a plane, in order, into `near`; answers how many.
int NearPoints(const AutoPlaceContext& context, const Vector& normal, double offset, int* near) {
  const int count = static_cast<int>(context.xs.size());
  int found = 0, i = 0;
#if defined(__x86_64__)
  if (const int lanes = WideLanes(); lanes > 0)
    i = (lanes == 8 ? NearPoints8 : NearPoints4)(context, normal, offset, near, found);
#endif
  for (; i < count; ++i) {
    near[found] = i;
    found += std::abs(Dot(normal, Vector{context.xs[i], context.ys[i], context.zs[i]}) - offset) <= context.tolerance;
  }
  return found;
}

/// Fills `counts` for a refitted plane, or gives up, answering false, once the points left cannot lift the inliers
/// to `bar`; the counts are then partial.
bool CountAgainstPlane(const AutoPlaceContext& context, const Vector& normal, double offset,
                       const std::atomic<double>& bar, double* within, PlaneCounts& counts) {
  const int count = static_cast<int>(context.xs.size());
  int i = 0;
#if defined(__x86_64__)
  if (const int lanes = WideLanes(); lanes > 0) {
    i = (lanes == 8 ? CountAgainstPlane8 : CountAgainstPlane4)(context, normal, offset, bar, within, counts);
    if (i < 0) return false;
  }
#endif
  for (; i < count; ++i) {
    if (i % kCheckEvery == 0 && Hopeless(counts.inliers, count - i, bar)) return false;
    const double distance = Dot(normal, Vector{context.xs[i], context.ys[i], context.zs[i]}) - offset;
    const bool in = std::abs(distance) <= context.tolerance;
    within[counts.inliers] = distance;
    counts.inliers += in;
    counts.below += !in && distance < 0;
  }
  return true;
}

int DominantAxis(const Vector& v, bool zFirst) {
  const double x = std::abs(v.x), y = std::abs(v.y), z = std::abs(v.z);
  if (zFirst) return z >= y && z >= x ? 2 : y >= x ? 1 : 0;
  return x >= y && x >= z ? 0 : y >= z ? 1 : 2;
}

/// Whether trial a ranks before trial b: the higher score, then the smaller error; the earlier trial among equals.
bool RanksBefore(const PlaneTrial& a, const PlaneTrial& b) {
  return a.score != b.score ? a.score > b.score : a.rms < b.rms;
}

/// Fills one trial; `m`, `rhs`, `distances` and `near` are the caller's scratch, reused between trials. Answers false
/// when the trial was given up as unable to reach `bar`, the score of a trial already measured: it then cannot be
/// the best.
bool EvaluatePlaneTrial(const AutoPlaceContext& context, PlaneTrial& trial, const std::atomic<double>& bar, Matrix& m,
                        Matrix& rhs, std::vector<double>& distances, std::vector<int>& near) {
  const auto& pts = context.points;
  const Vector a = pts[trial.i].p, b = pts[trial.j].p, c = pts[trial.k].p;
  Vector normal = Cross(b - a, c - a);
  if (Length(normal) == 0) return true;
  normal = normal / Length(normal);
  const double offset = Dot(normal, a);
  near.resize(pts.size() + kAppendSlack);
  distances.resize(pts.size() + kAppendSlack);
  const int nearCount = NearPoints(context, normal, offset, near.data());
  if (nearCount <= 2) {
    trial.normal = normal;
    trial.offset = offset;
    trial.inliers = nearCount;
    trial.rms = 1e10;
    trial.score = 0;
    return true;
  }
  // Refit n.x - d = 0 by least squares, with the three-point normal's dominant component held at 1.
  m.Resize(nearCount + 1, 4);
  rhs.Resize(nearCount + 1, 1);
  Matrix x;
  for (int r = 0; r < nearCount; ++r) {
    const Vector& p = pts[near[r]].p;
    m(r, 0) = p.x, m(r, 1) = p.y, m(r, 2) = p.z, m(r, 3) = -1;
  }
  m(nearCount, DominantAxis(normal, false)) = 1;
  rhs[nearCount] = 1;
  if (m.SvdSolve(x, rhs, nullptr, kSolveThreshold) < 0) return true;
  Vector refit{x[0], x[1], x[2]};
  const double length = Length(refit);
  if (length == 0) return true;
  refit = refit / length;
  const double d = x[3] / length;
  PlaneCounts counts;
  if (!CountAgainstPlane(context, refit, d, bar, distances.data(), counts)) return false;
  const int inliers = counts.inliers;
  double sum = 0;
  for (int k = 0; k < inliers; ++k) sum += distances[k] * distances[k];
  const int all = static_cast<int>(pts.size());
  const int otherSide = counts.below > all / 2 ? all - counts.below : counts.below;
  trial.normal = refit;
  trial.offset = d;
  trial.inliers = inliers;
  trial.rms = inliers >= 4 ? std::sqrt(sum / (inliers - 3)) : 0;
  trial.score = inliers - std::min(inliers * context.penalty, double(otherSide));
  return true;
}

// Measures a range of the trials, each worker with its own scratch system, and keeps each worker's best. A trial
// that finishes raises the bar that the others are given up against; a trial given up scores below a measured one,
// so however the trials fall to the workers, the best is the same.
class PlaneTrialTask : public ParallelTask {
 public:
  PlaneTrialTask(const AutoPlaceContext& context, const std::vector<std::array<int, 3>>& picks)
      : context_(context),
        picks_(picks),
        best_(ParallelSlotCount(), {-1, PlaneTrial{}}),
        matrices_(ParallelSlotCount()),
        vectors_(ParallelSlotCount()),
        distances_(ParallelSlotCount()),
        near_(ParallelSlotCount()) {}
  void Run(int first, int count, int worker) override {
    for (int t = first; t < first + count; ++t) {
      PlaneTrial trial;
      std::tie(trial.i, trial.j, trial.k) = std::tuple(picks_[t][0], picks_[t][1], picks_[t][2]);
      if (!EvaluatePlaneTrial(context_, trial, Prunes() ? bar_ : kNoBar, matrices_[worker], vectors_[worker],
                              distances_[worker], near_[worker]))
        continue;
      for (double now = bar_.load(std::memory_order_relaxed);
           trial.score > now && !bar_.compare_exchange_weak(now, trial.score, std::memory_order_relaxed);) {
      }
      auto& [index, best] = best_[worker];
      if (index < 0 || RanksBefore(trial, best) || (!RanksBefore(best, trial) && t < index)) index = t, best = trial;
    }
  }
  /// The best trial of all: the first in order among those that rank first.
  PlaneTrial Best() const {
    std::pair<int, PlaneTrial> chosen{-1, {}};
    for (const auto& [index, trial] : best_) {
      if (index < 0) continue;
      if (chosen.first < 0 || RanksBefore(trial, chosen.second) ||
          (!RanksBefore(chosen.second, trial) && index < chosen.first))
        chosen = {index, trial};
    }
    return chosen.second;
  }

 private:
  static inline const std::atomic<double> kNoBar{-std::numeric_limits<double>::infinity()};

  const AutoPlaceContext& context_;
  const std::vector<std::array<int, 3>>& picks_;
  std::atomic<double> bar_{-std::numeric_limits<double>::infinity()};
  std::vector<std::pair<int, PlaneTrial>> best_;
  std::vector<Matrix> matrices_, vectors_;
  std::vector<std::vector<double>> distances_;
  std::vector<std::vector<int>> near_;
};

// 1 % of the points' median distance from the eye, times the widest their directions from it spread.
double PlaneTolerance(const std::vector<PlanePoint>& points, const Vector& eye) {
  std::vector<double> distances;
  Vector towards;
  for (const PlanePoint& p : points) {
    const double d = Distance(p.p, eye);
    distances.push_back(d);
    if (d > 0) towards += (p.p - eye) / d;
  }
  if (Length(towards) > 0) towards = towards / Length(towards);
  double spread = 0;
  for (const PlanePoint& p : points) {
    const double d = Distance(p.p, eye);
    if (d > 0) spread = std::max(spread, Length((p.p - eye) / d - towards));
  }
  std::ranges::sort(distances);
  return distances.empty() ? 0 : 0.01 * distances[distances.size() / 2] * spread;
}

/// Draws the penalty factor and the planes through random triples of the first `n` points, and returns the best
/// plane; none when there are fewer than three points to draw from.
std::optional<PlaneTrial> BestPlaneTrial(AutoPlaceContext& context, int n) {
  RRand48& random = SharedRandom();
  context.penalty = random.NextUniform();
  const long long all = static_cast<long long>(n) * (n - 1) * (n - 2), fewer = static_cast<long long>(n) * (n - 2);
  const int trialCount = n < 3 ? 0 : all <= kFewTrials ? int(all) : fewer >= kFewTrials + 1 ? int(fewer) : kFewTrials;
  std::vector<std::array<int, 3>> picks(trialCount);
  for (auto& [i, j, k] : picks) {
    do {
      i = int(random.NextUniform() * n);
      j = int(random.NextUniform() * n);
      k = int(random.NextUniform() * n);
    } while (!(i < j && j < k));
  }
  if (picks.empty()) return std::nullopt;
  context.xs.clear(), context.ys.clear(), context.zs.clear();
  for (const PlanePoint& point : context.points) {
    context.xs.push_back(point.p.x);
    context.ys.push_back(point.p.y);
    context.zs.push_back(point.p.z);
  }
  // Without workers the task runs here, the trials in order.
  const int threads = std::max(1, GetParallelThreadCount());
  PlaneTrialTask task(context, picks);
  RunParallel(task, trialCount, std::max(1, (trialCount + 4 * threads - 1) / (4 * threads)));
  return task.Best();
}

// The kernel sum of points near a line through the plane at angle `theta`, pairs close in height counting most.
double LineAlignmentScore(const std::vector<MvPoint>& inPlane, const std::vector<std::pair<double, int>>& byHeight,
                          double theta, double width, double window) {
  const double c = std::cos(theta), s = std::sin(theta);
  double score = 0;
  for (size_t a = 0; a < byHeight.size(); ++a) {
    const MvPoint& pa = inPlane[byHeight[a].second];
    const double across = c * pa.y - s * pa.x;
    for (size_t b = a + 1; b < byHeight.size() && byHeight[b].first - byHeight[a].first < window; ++b) {
      const MvPoint& pb = inPlane[byHeight[b].second];
      const double delta = c * pb.y - s * pb.x - across;
      if (std::abs(delta) >= width) continue;
      score +=
          std::cos(delta * kPi / (2 * width)) * std::cos((byHeight[b].first - byHeight[a].first) * kPi / (2 * window));
    }
  }
  return score;
}

// Moves the origin along `axis` to where the points crowd most.
void DensityPeakAlong(const std::vector<PlanePoint>& points, Vector& origin, const Vector& axis, double width) {
  if (width <= 0 || points.empty()) return;
  std::vector<double> along;
  for (const PlanePoint& p : points) along.push_back(Dot(p.p - origin, axis));
  std::ranges::sort(along);
  const auto density = [&](double at) {
    double sum = 0;
    for (const double v : along) {
      if (std::abs(v - at) < width) sum += std::cos((v - at) * kPi / (2 * width));
    }
    return sum;
  };
  double best = along.front(), bestScore = -1;
  for (const double v : along) {
    if (const double d = density(v); d > bestScore) best = v, bestScore = d;
  }
  for (const auto& [span, step] : {std::pair{1.0, 0.05}, std::pair{0.075, 0.0025}}) {
    const double centre = best;
    for (double at = centre - span * width; at <= centre + span * width + 1e-12; at += step * width) {
      if (const double d = density(at); d > bestScore) best = at, bestScore = d;
    }
  }
  origin += axis * best;
}

int RoundHalfEven(double x) { return static_cast<int>(std::nearbyint(x)); }

void Refuse(MrvI& scene, const app::Asking& asking, AutoPlaceFailure failure, AutoPlaceFailure* out) {
  if (out) *out = failure;
  const TipRecord* text = RefusalText(failure);
  app::Ask(Windows(scene).UserInterface(), asking, text ? text->Get().translated : "", kCaption.Get().translated,
           app::kOk | app::kIconStop);
}

}  // namespace

void LimitPlaneLanes(int lanes) {
#if defined(__x86_64__)
  mostLanes.store(lanes, std::memory_order_relaxed);
#else
  (void)lanes;
#endif
}

void MeasureEveryPlaneTrial(bool every) { everyTrialWhole.store(every, std::memory_order_relaxed); }

bool HasCoordinateConstraints(Phase& phase, int camera) {
  return std::ranges::any_of(Trackers(phase.Scene()).ObjTrackers(camera), [&](int t) {
    return (phase.GetTkAxisLock(t) & TKLOCK_ANY) || (phase.GetTkLink(t) >= 0 && phase.GetTkDist(t) == 0);
  });
}

void ClearCoordinateConstraints(Phase& phase, int camera) {
  for (const int t : Trackers(phase.Scene()).ObjTrackers(camera)) {
    // The axis locks go; the peg stays.
    const int lock = phase.GetTkAxisLock(t);
    const bool locked = lock & TKLOCK_ANY;
    phase.SetTkAxisLock(t, lock & ~TKLOCK_ANY);
    if (locked || phase.GetTkDist(t) == 0) phase.SetTkLink(t, -1);
  }
}

std::string AutoPlaceMessage(AutoPlaceFailure failure) {
  const TipRecord* text = RefusalText(failure);
  return text ? text->Get().english : "";
}

int AutoPlace(Phase& phase, int& object, const app::Asking& asking, bool selectedOnly, AutoPlaceFailure* failure) {
  MrvI& scene = phase.Scene();
  if (failure) *failure = AutoPlaceFailure::None;
  const int asked = object;
  if (phase.HasObjOpposite(object)) object = phase.GetObjDominantEye(object);
  const int camera = object;
  if (camera < 0 || !Objects(scene).IsCamera(camera))
    return Refuse(scene, asking, AutoPlaceFailure::NotCamera, failure), 0;
  const int mode = phase.GetObjSolveMode(camera);
  if (mode == SOLVEMD_DISABLED) return Refuse(scene, asking, AutoPlaceFailure::Disabled, failure), 0;
  if (mode == SOLVEMD_TRIPOD || mode == SOLVEMD_REFINE_TRIPOD)
    return Refuse(scene, asking, AutoPlaceFailure::Tripod, failure), 0;

  // Locks and plain links are replaced by the automatic ones; links that keep a distance stay as they are.
  const std::vector<int> trackers = Trackers(scene).ObjTrackers(camera);
  if (HasCoordinateConstraints(phase, camera)) {
    ShowStatus("Existing constraints replaced by automatic ones");
    ClearCoordinateConstraints(phase, camera);
  }

  const auto usable = [&](int t) { return phase.GetTkSolvedStatus(t) == TKSOLVE_STATIC && !phase.GetTkGotFar(t); };
  AutoPlaceContext context;
  std::vector<PlanePoint> behind;
  double logRatio = 0;
  int ratios = 0, selected = 0;
  for (const int t : trackers) {
    // A kept distance between two usable trackers scales the scene; any other usable tracker is a point.
    const int link = phase.GetTkLink(t);
    if (link >= 0 && phase.GetTkDist(t) != 0 && !(phase.GetTkAxisLock(t) & TKLOCK_ANY) && usable(t) && usable(link)) {
      const double now = Distance(phase.GetTkSolvePos(t), phase.GetTkSolvePos(link));
      if (now > 0) {
        logRatio += std::log(phase.GetTkDist(t) / now);
        ++ratios;
        continue;
      }
    }
    if (!usable(t)) continue;
    const int opposite = Trackers(scene).GetTkOpposite(t);
    if (phase.IsTkSelected(t) || (opposite >= 0 && phase.IsTkSelected(opposite))) {
      context.points.push_back({phase.GetTkSolvePos(t), t});
      ++selected;
    } else {
      behind.push_back({phase.GetTkSolvePos(t), t});
    }
  }
  context.points.insert(context.points.end(), behind.begin(), behind.end());
  if (std::ssize(context.points) < kMinPoints)
    return Refuse(scene, asking, AutoPlaceFailure::TooFewTrackers, failure), 0;
  const int n = selectedOnly ? selected : static_cast<int>(context.points.size());

  const int shot = Objects(scene).GetObjShot(camera);
  const Vector eye = phase.GetObjTransformValue(camera, phase.GetShotStart(shot)).t;
  context.tolerance = PlaneTolerance(context.points, eye);
  const std::optional<PlaneTrial> chosen = BestPlaneTrial(context, n);
  if (!chosen) return Refuse(scene, asking, AutoPlaceFailure::NoPlane, failure), 0;
  PlaneTrial best = *chosen;

  std::vector<int> inliers;
  Vector origin;
  for (int i = 0; i < n; ++i) {
    if (std::abs(Dot(best.normal, context.points[i].p) - best.offset) <= context.tolerance) {
      inliers.push_back(i);
      origin += context.points[i].p;
    }
  }
  if (!inliers.empty()) origin = origin / double(inliers.size());
  if (Dot(best.normal, eye) - best.offset < 0) {
    best.normal = -best.normal;
    best.offset = -best.offset;
  }
  const Vector normal = best.normal;
  const int dominant = DominantAxis(normal, true);
  Vector first = dominant == 0 ? Vector{0, 1, 0} : Vector{1, 0, 0};
  first = first - normal * Dot(first, normal);
  first = first / Length(first);
  const Vector second = Normalized(Cross(normal, first));

  std::vector<MvPoint> inPlane;
  std::vector<std::pair<double, int>> byHeight;
  std::vector<double> reach;
  for (const PlanePoint& p : context.points) {
    const Vector d = p.p - origin;
    inPlane.push_back({Dot(d, first), Dot(d, second)});
    byHeight.push_back({Dot(d, normal), static_cast<int>(inPlane.size()) - 1});
    reach.push_back(Length(inPlane.back()));
  }
  std::ranges::sort(byHeight);
  std::ranges::sort(reach);
  const int count = static_cast<int>(byHeight.size());
  const double window = (byHeight[std::min(count - 1, int(0.9 * count))].first -
                         byHeight[std::min(count - 1, RoundHalfEven(0.1 * count))].first) /
                        16;
  const double width = 0.05 * reach[std::min(count - 1, RoundHalfEven(0.8 * count))];

  double angle = 0;
  if (window > 0 && width > 0) {
    double bestScore = 0;
    for (int degrees = 0; degrees < 180; ++degrees) {
      const double score = LineAlignmentScore(inPlane, byHeight, degrees * kPi / 180, width, window);
      if (score > bestScore) bestScore = score, angle = degrees;
    }
    const double coarse = angle;
    bestScore = 0;
    angle = 0;
    for (double degrees = coarse - 1; degrees <= coarse + 1 + 1e-9; degrees += 1.0 / 128) {
      const double score = LineAlignmentScore(inPlane, byHeight, degrees * kPi / 180, width, window);
      if (score > bestScore) bestScore = score, angle = degrees;
    }
  }
  if (angle > 90) angle -= 180;
  if (angle > 45) angle -= 90;
  if (angle < -45) angle += 90;
  const double alpha = angle * kPi / 180;
  const Vector axis = first * std::cos(alpha) + second * std::sin(alpha);
  DensityPeakAlong(context.points, origin, axis, width);
  DensityPeakAlong(context.points, origin, Normalized(Cross(normal, axis)), width);

  double scale = 1;
  if (ratios > 0) {
    scale = std::exp(logRatio / ratios);
  } else {
    std::vector<double> inlierReach;
    for (const int i : inliers)
      inlierReach.push_back(Length(context.points[i].p - origin - normal * Dot(context.points[i].p - origin, normal)));
    std::ranges::sort(inlierReach);
    const double typical = inlierReach.empty() ? 0 : inlierReach[int(0.85 * inlierReach.size())];
    if (typical > 0) scale = kDefaultSpan / typical;
  }

  // The plane is the ground whatever way the camera looks at it: a camera looking down more steeply than 45 degrees
  // sees a ground whose normal is nearer the unplaced scene's Y than its Z, and taking such a plane for a wall would
  // stand the ground on end. The half turn about the normal keeps +Y pointing away from where the old +Y did; the
  // camera's side is settled last, so that no earlier choice can put the camera below the ground.
  Vector newX = axis, newY = Cross(normal, axis), newZ = normal;
  if (newY.y < 0) newX = -newX, newY = -newY;
  if (Dot(newZ, eye - origin) < 0) newX = -newX, newZ = -newZ;
  // p goes to scale * (p - origin) in the new axes: row i of the change holds the i-th components of the axes.
  Transform change = Transform::FromRows({newX.x, newY.x, newZ.x}, {newX.y, newY.y, newZ.y}, {newX.z, newY.z, newZ.z});
  change.t = -TransformDirection(origin * scale, change);
  phase.ApplyTransform(-1, phase.GetShotStart(shot), change, kApplyWholeScene, scale);
  ScaleWorldSizes(scene, scale);

  phase.ClearTkSelection();
  std::vector<int> lockedTrackers;
  for (const int i : inliers) {
    const int t = context.points[i].tracker;
    phase.SetTkSeedPos(t, phase.GetTkSolvePos(t));
    phase.SetTkAxisLock(t, TKLOCK_XYZ);
    lockedTrackers.push_back(t);
    if (camera == asked) phase.SetTkSelected(t, true);
  }
  if (asked != camera && phase.HasObjOpposite(asked)) {
    for (const int t : Trackers(scene).ObjTrackers(asked)) {
      const int link = phase.GetTkLink(t);
      if (link >= 0 && std::ranges::find(lockedTrackers, link) != lockedTrackers.end()) phase.SetTkSelected(t, true);
    }
  }
  if (const auto& write = GetProjectHooks().writeUsageRecord) {
    write("AutoPlace", {{"NTracker", std::to_string(trackers.size())},
                        {"NUsable", std::to_string(context.points.size())},
                        {"NLocks", std::to_string(lockedTrackers.size())}});
  }
  return 1;
}

int AutoPlace(MrvI& scene, int& object, const app::Asking& asking, bool selectedOnly, AutoPlaceFailure* failure) {
  PassThruPhase phase(scene);
  return AutoPlace(phase, object, asking, selectedOnly, failure);
}

void ScaleWorldSizes(MrvI& scene, double scale) {
  if (!std::isfinite(scale) || !(scale > 0) || scale == 1) return;
  if (std::optional<double>& held = SolveState(scene).heldPlacementScale) {
    *held *= scale;
    return;
  }
  // The placement changes the whole scene, and with it every object's coordinates.
  Scene& db = Db(scene);
  for (int object = 0; object < db.CountOrZero(OBJECT); ++object) {
    if (db.Count(OBJECT, object) == 0) continue;
    const double size = db.Get<double>(OBJECT, object, OBJ_WLDSZ);
    if (std::isfinite(size) && size > 0) db.Put(size * scale, OBJECT, object, OBJ_WLDSZ);
  }
}

std::optional<GroundPlane> FindGroundPlane(Phase& phase, int camera) {
  MrvI& scene = phase.Scene();
  if (camera < 0 || !Objects(scene).IsCamera(camera)) return std::nullopt;
  AutoPlaceContext context;
  for (const int t : Trackers(scene).ObjTrackers(camera)) {
    if (phase.GetTkSolvedStatus(t) == TKSOLVE_STATIC && !phase.GetTkGotFar(t))
      context.points.push_back({phase.GetTkSolvePos(t), t});
  }
  if (std::ssize(context.points) < kMinPoints) return std::nullopt;
  const Vector eye = phase.GetObjTransformValue(camera, phase.GetShotStart(Objects(scene).GetObjShot(camera))).t;
  context.tolerance = PlaneTolerance(context.points, eye);
  const std::optional<PlaneTrial> best = BestPlaneTrial(context, static_cast<int>(context.points.size()));
  if (!best || Length(best->normal) == 0) return std::nullopt;
  GroundPlane plane{best->normal, best->offset, context.tolerance, 0};
  for (const PlanePoint& p : context.points)
    plane.inliers += std::abs(Dot(plane.normal, p.p) - plane.offset) <= plane.tolerance;
  if (Dot(plane.normal, eye) - plane.offset < 0) plane.normal = -plane.normal, plane.offset = -plane.offset;
  return plane;
}

namespace {

// Three picks closer to a line than this make a plane that a small error in one of them turns far.
constexpr double kLeastPickAngle = 10;  // degrees
// A pick this far from the ground, in its tolerances, is off it.
constexpr double kOffGround = 2;
// A tilt from the ground below this is left unmentioned.
constexpr double kNoticedTilt = 3;  // degrees

}  // namespace

std::string ThreePointWarning(Phase& phase, int camera, int origin, int axis, int plane) {
  const int picks[] = {origin, axis, plane};
  const char* names[] = {"origin", "axis", "plane"};
  Vector p[3];
  for (int i = 0; i < 3; ++i) {
    if (picks[i] < 0 || phase.GetTkSolvedStatus(picks[i]) != TKSOLVE_STATIC || phase.GetTkGotFar(picks[i])) return "";
    p[i] = phase.GetTkSolvePos(picks[i]);
  }
  const Vector along = p[1] - p[0], across = p[2] - p[0];
  const double cross = Length(Cross(along, across));
  const double angle = cross > 0 ? Degrees(std::asin(std::min(1.0, cross / (Length(along) * Length(across))))) : 0;
  // The plane tracker must also stand off the axis line by a fair share of the axis tracker's distance.
  if (angle < kLeastPickAngle || cross < 0.1 * LengthSquared(along)) {
    return StringPrintf(
        "The origin, axis and plane trackers are nearly in a line (%.0f degrees apart): the ground they give can tilt "
        "far from the real one. Pick a plane tracker well to the side of the axis.",
        angle);
  }
  const std::optional<GroundPlane> ground = FindGroundPlane(phase, camera);
  if (!ground || ground->inliers < kMinPoints) return "";
  int off = -1, on = -1, offCount = 0;
  for (int i = 0; i < 3; ++i) {
    if (std::abs(Dot(ground->normal, p[i]) - ground->offset) > kOffGround * ground->tolerance)
      off = i, ++offCount;
    else
      on = i;
  }
  // All three off it may be a ground of the user's choosing, such as a board on a floor; all three on it is that
  // plane itself.
  if (offCount == 0 || offCount == 3) return "";
  const Vector normal = Cross(along, across) / cross;
  const double tilt = Degrees(std::acos(std::min(1.0, std::abs(Dot(normal, ground->normal)))));
  if (tilt < kNoticedTilt) return "";
  if (offCount == 1) {
    return StringPrintf(
        "The %s tracker lies off the plane that the other two share with %d other trackers: the ground the three "
        "give tilts %.0f degrees from that plane.",
        names[off], ground->inliers - 2, tilt);
  }
  // One pick on the plane of most trackers, the other two off it: the odd one is the pick on that plane, as a point
  // of the floor beneath a board whose other two points were picked.
  return StringPrintf(
      "The %s tracker lies on the plane of %d other trackers, which the other two are off: the ground the three give "
      "tilts %.0f degrees from that plane.",
      names[on], ground->inliers - 1, tilt);
}
