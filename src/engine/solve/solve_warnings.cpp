#include "engine/solve/solve_warnings.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <utility>

#include "core/base/parallel.h"
#include "core/base/strings.h"
#include "core/math/svd.h"
#include "engine/bundle/crank_lens.h"
#include "engine/bundle/crank_model.h"
#include "engine/bundle/frame_camera.h"

namespace {

using Mode = CrankObject::Mode;

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  const auto middle = values.begin() + std::ssize(values) / 2;
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

bool Counts(const CrankTracker& t, int i) { return t.CountsAt(i) && !t.dropped && !t.filler; }

/// The ray toward an observation in camera space, the lens's distortion left out.
Vector RayOf(const CrankLens& lens, double d, const MvPoint& seen) {
  return Normalized(Vector{seen.x / d, -seen.y / (lens.aspect * d), -1});
}

/// Adds the pair of `from` and `to` to the sums of BestTurn.
void AddTurnPair(double h[9], const Vector& from, const Vector& to) {
  const double a[3] = {to.x, to.y, to.z}, b[3] = {from.x, from.y, from.z};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) h[3 * r + c] += a[r] * b[c];
}

/// The rotation R that takes each `from` nearest to its `to` over all pairs, least squares (Kabsch), from the sums of
/// the pairs' products that AddTurnPair leaves in `h`, which it overwrites.
Matrix3 BestTurn(double h[9]) {
  double v[9], w[3], work[3] = {};
  if (SvdDecompose(h, v, 3, 3, w, work) != kSvdSuccess) return Matrix3::Identity();
  const Matrix3 u{{Vector{h[0], h[1], h[2]}, Vector{h[3], h[4], h[5]}, Vector{h[6], h[7], h[8]}}};
  const Matrix3 vm{{Vector{v[0], v[1], v[2]}, Vector{v[3], v[4], v[5]}, Vector{v[6], v[7], v[8]}}};
  Matrix3 turn = u * vm.Transposed();
  if (turn.Determinant() < 0) {
    Matrix3 flipped = u;
    for (int r = 0; r < 3; ++r) flipped[r].z = -flipped[r].z;
    turn = flipped * vm.Transposed();
  }
  return turn;
}

/// What the turn-only fits look at: the longest-lived trackers and frames spread over the shot are plenty, and keep
/// the cost small on long shots. Which trackers count in which frame, and what they saw there, are gathered once.
struct TurnSample {
  std::vector<const CrankTracker*> trackers;
  std::vector<int> frames;
  std::vector<uint8_t> counts;  ///< by sample frame, then tracker
  std::vector<MvPoint> seen;    ///< likewise

  /// `solved`: what the solve's camera sees of each tracker, without the lens's distortion, in place of what was
  /// tracked. The two models are then compared without the error that both leave in the tracks (their noise, a lens
  /// that bends lines, a tracker that jumped), which otherwise makes any two fits look alike.
  void Gather(const CrankObject& camera, bool solved) {
    const size_t n = trackers.size();
    counts.assign(frames.size() * n, 0);
    seen.assign(frames.size() * n, {});
    for (size_t j = 0; j < frames.size(); ++j) {
      const FrameCamera view(camera, frames[j]);
      for (size_t t = 0; t < n; ++t) {
        if (!Counts(*trackers[t], frames[j])) continue;
        if (solved) {
          const Vector q = view.ToCamera(*trackers[t]);
          if (!(q.z < 0)) continue;
          seen[j * n + t] = view.IdealPoint(q, trackers[t]->far);
        } else {
          seen[j * n + t] = trackers[t]->obs[frames[j]].Point();
        }
        counts[j * n + t] = 1;
      }
    }
  }
};

/// An error in pixels over a set of observations: the RMS, and the median length of a residual, which one bad tracker
/// barely moves.
struct FitError {
  double rms = INFINITY, median = INFINITY;
  bool operator<(const FitError& other) const { return rms < other.rms; }
};

/// The RMS error in pixels of the best pure turn about one spot, with each tracker a fixed direction, and with
/// `zoomRounds` a focal length of each frame's own: alternately the frames' turns (and focal lengths) and the trackers'
/// directions, from those the solve gives as seen from `centre`, with the solve's focal lengths times `scale`.
FitError TurnOnlyError(const CrankObject& camera, const TurnSample& sample, const Vector& centre, int zoomRounds,
                       double scale) {
  const CrankLens& lens = *camera.lens;
  const auto& trackers = sample.trackers;
  const size_t n = trackers.size(), frameCount = sample.frames.size();
  std::vector<Vector> direction(n);
  for (size_t t = 0; t < n; ++t)
    direction[t] = trackers[t]->far ? Normalized(trackers[t]->pos) : Normalized(trackers[t]->pos - centre);
  std::vector<Matrix3> turn(frameCount, Matrix3::Identity());
  std::vector<double> focal(frameCount);
  for (size_t j = 0; j < frameCount; ++j) focal[j] = scale * lens.FocalAt(sample.frames[j]);
  // Each frame's rays change only with its focal length.
  std::vector<Vector> ray(frameCount * n);
  const auto aim = [&](size_t j) {
    for (size_t t = 0; t < n; ++t) {
      if (sample.counts[j * n + t]) ray[j * n + t] = RayOf(lens, focal[j], sample.seen[j * n + t]);
    }
  };
  for (size_t j = 0; j < frameCount; ++j) aim(j);
  std::vector<uint8_t> fitted(frameCount, 0);
  const double aspect2 = lens.aspect * lens.aspect;
  // The turns settle first with the given focal lengths; only then may each frame's change, but for the middle
  // frame's: scaling every focal length while the directions close in on the view would otherwise cost almost nothing.
  const size_t held = frameCount / 2;
  constexpr int kTurnRounds = 4;
  double squares = 0;
  int count = 0;
  std::vector<double> lengths;
  std::vector<Vector> sums(n);
  for (int round = 0; round < kTurnRounds + zoomRounds; ++round) {
    for (size_t j = 0; j < frameCount; ++j) {
      double h[9] = {};
      int pairs = 0;
      for (size_t t = 0; t < n; ++t) {
        if (!sample.counts[j * n + t]) continue;
        AddTurnPair(h, direction[t], ray[j * n + t]);
        ++pairs;
      }
      if (pairs < 3) continue;
      turn[j] = BestTurn(h);
      fitted[j] = 1;
      if (round < kTurnRounds || j == held) continue;
      // The focal length that puts the turned directions nearest to what was seen.
      double across = 0, along = 0;
      for (size_t t = 0; t < n; ++t) {
        if (!sample.counts[j * n + t]) continue;
        const Vector q = turn[j] * direction[t];
        if (q.z >= 0) continue;
        const MvPoint unit{q.x / -q.z, -lens.aspect * q.y / -q.z}, seen = sample.seen[j * n + t];
        across += unit.x * seen.x + unit.y * seen.y / aspect2;
        along += unit.x * unit.x + unit.y * unit.y / aspect2;
      }
      if (along > 0 && across > 0) {
        focal[j] = std::clamp(across / along, 0.2 * focal[held], 5 * focal[held]);
        aim(j);
      }
    }
    // Only the last round's residuals are the answer; the earlier rounds only move the directions. Each tracker's sum
    // runs over the frames in their order either way, frame by frame here, with each frame's turn at hand.
    const bool last = round + 1 == kTurnRounds + zoomRounds;
    if (!last) {
      std::fill(sums.begin(), sums.end(), Vector{});
      for (size_t j = 0; j < frameCount; ++j) {
        if (!fitted[j]) continue;
        const Matrix3& frameTurn = turn[j];
        for (size_t t = 0; t < n; ++t) {
          if (sample.counts[j * n + t]) sums[t] = sums[t] + frameTurn.TransposedTimes(ray[j * n + t]);
        }
      }
      for (size_t t = 0; t < n; ++t) {
        if (Length(sums[t]) > 0) direction[t] = Normalized(sums[t]);
      }
      continue;
    }
    squares = 0;
    count = 0;
    lengths.clear();
    for (size_t t = 0; t < n; ++t) {
      Vector sum;
      for (size_t j = 0; j < frameCount; ++j) {
        if (!fitted[j] || !sample.counts[j * n + t]) continue;
        sum = sum + turn[j].TransposedTimes(ray[j * n + t]);
        const MvPoint seen = sample.seen[j * n + t];
        const Vector q = turn[j] * direction[t];
        if (q.z >= 0) continue;
        const double d = focal[j];
        const double dx = d * q.x / -q.z - seen.x, dy = (-lens.aspect * d * q.y / -q.z - seen.y) / lens.aspect;
        squares += dx * dx + dy * dy;
        lengths.push_back(std::sqrt(dx * dx + dy * dy));
        ++count;
      }
      if (Length(sum) > 0) direction[t] = Normalized(sum);
    }
  }
  if (!count) return {0, 0};
  const double toPixels = 0.5 * lens.imageWidth;
  return {std::sqrt(squares / count) * toPixels, Median(std::move(lengths)) * toPixels};
}

/// The solve's own error over the sample's observations.
FitError SolveError(const CrankObject& camera, const TurnSample& sample) {
  const size_t n = sample.trackers.size();
  double squares = 0;
  std::vector<double> lengths;
  for (size_t j = 0; j < sample.frames.size(); ++j) {
    const FrameCamera view(camera, sample.frames[j]);
    for (size_t t = 0; t < n; ++t) {
      if (!sample.counts[j * n + t]) continue;
      const double square = view.SquaredSize(view.Residual(*sample.trackers[t]));
      if (!std::isfinite(square)) continue;
      squares += square;
      lengths.push_back(std::sqrt(square));
    }
  }
  if (lengths.empty()) return {};
  const double toPixels = 0.5 * camera.lens->imageWidth;
  return {std::sqrt(squares / double(lengths.size())) * toPixels, Median(std::move(lengths)) * toPixels};
}

/// The least TurnOnlyError over the scale of the solve's focal lengths, which a turn about one spot needs right (a
/// zoom solved as a fixed lens can be several times too long): a coarse search from a sixteenth to sixteen times,
/// then a golden section about the best. The coarse search's scales are tried side by side.
TurnSample ChooseSample(const CrankObject& camera, const std::vector<int>& frames, bool solved) {
  constexpr size_t kMostTrackers = 60, kMostFrames = 40;
  TurnSample sample;
  for (const auto& t : camera.trackers) {
    if (t->solved && !t->dropped && !t->filler && t->validCount >= 3) sample.trackers.push_back(t.get());
  }
  if (sample.trackers.size() > kMostTrackers) {
    std::ranges::nth_element(sample.trackers, sample.trackers.begin() + kMostTrackers,
                             [](const auto* a, const auto* b) { return a->validCount > b->validCount; });
    sample.trackers.resize(kMostTrackers);
  }
  const size_t stride = (frames.size() + kMostFrames - 1) / kMostFrames;
  for (size_t j = 0; j < frames.size(); j += std::max<size_t>(stride, 1)) sample.frames.push_back(frames[j]);
  if (!sample.trackers.empty() && !sample.frames.empty()) sample.Gather(camera, solved);
  return sample;
}

FitError BestTurnOnlyError(const CrankObject& camera, const TurnSample& sample, const Vector& centre, bool zooming) {
  if (sample.trackers.empty() || sample.frames.empty()) return {};
  // The search's rounds find where the focal lengths belong; the zoom's, which settle slowly, finish there.
  constexpr int kSearchRounds = 12, kFinalRounds = 60;
  const auto error = [&](double scale) {
    return TurnOnlyError(camera, sample, centre, zooming ? kSearchRounds : 0, scale);
  };
  const double step = std::sqrt(2.0);
  constexpr int kCoarse = 8;
  std::vector<FitError> coarse(2 * kCoarse + 1);
  ParallelFor(
      static_cast<int>(coarse.size()), [&](int k) { coarse[k] = error(std::pow(step, k - kCoarse)); }, 1);
  FitError best;
  double bestScale = 1;
  for (int k = -kCoarse; k <= kCoarse; ++k) {
    const double scale = std::pow(step, k);
    if (const FitError& e = coarse[k + kCoarse]; e < best) best = e, bestScale = scale;
  }
  // A golden section about the best, two of its steps at a time: with this step's pair the pairs of the next step's
  // two possible brackets are tried side by side, and the outcome of this step picks the one that follows.
  const double golden = (std::sqrt(5.0) - 1) / 2;
  struct Bracket {
    double low, high;
  };
  const auto pointA = [golden](const Bracket& b) { return b.high - golden * (b.high - b.low); };
  const auto pointB = [golden](const Bracket& b) { return b.low + golden * (b.high - b.low); };
  constexpr int kGoldenSteps = 8;
  Bracket bracket{std::log(bestScale / step), std::log(bestScale * step)};
  for (int k = 0; k < kGoldenSteps; k += 2) {
    const bool twoSteps = k + 1 < kGoldenSteps;
    // Brackets: this step's, the next one's when A wins (the top moves down to B), and when B does.
    const Bracket brackets[3] = {bracket, {bracket.low, pointB(bracket)}, {pointA(bracket), bracket.high}};
    FitError errors[3][2];
    ParallelFor(
        twoSteps ? 6 : 2,
        [&](int item) {
          const Bracket& b = brackets[item / 2];
          errors[item / 2][item % 2] = error(std::exp(item % 2 == 0 ? pointA(b) : pointB(b)));
        },
        1);
    int which = 0;
    for (int s = 0; s < (twoSteps ? 2 : 1); ++s) {
      const Bracket& b = brackets[which];
      const double a = pointA(b), bb = pointB(b);
      const FitError errorA = errors[which][0], errorB = errors[which][1];
      if (std::min(errorA, errorB) < best)
        best = std::min(errorA, errorB), bestScale = std::exp(errorA < errorB ? a : bb);
      bracket = errorA < errorB ? Bracket{b.low, bb} : Bracket{a, b.high};
      which = errorA < errorB ? 1 : 2;
    }
  }
  return zooming ? std::min(best, TurnOnlyError(camera, sample, centre, kFinalRounds, bestScale)) : best;
}

/// Whether turning about `centre` (and zooming, with `zooming`) explains the tracks as well as the solve's travel:
/// either it shows what the solve's camera sees to within the tracks' own error, so that the travel changes nothing
/// that the images could show, or it fits the tracks themselves within `turnOnlyRatio` of the solve, by the median
/// residual, which one bad tracker or a bent corner of the lens doesn't move as it moves an RMS that both fits share.
/// The words that say how it does; none when it doesn't.
std::optional<std::string> TurnExplains(const CrankObject& camera, const std::vector<int>& frames, const Vector& centre,
                                        bool zooming, const SolveWarningLimits& limits) {
  const TurnSample solvedSample = ChooseSample(camera, frames, true);
  const TurnSample trackedSample = ChooseSample(camera, frames, false);
  const FitError solve = SolveError(camera, trackedSample);
  // The error of a solve that fits, as an RMS of Gaussian noise of that median would be.
  constexpr double kRmsPerMedian = 1.2;
  const double noise = kRmsPerMedian * solve.median;
  const double misfit = BestTurnOnlyError(camera, solvedSample, centre, zooming).rms;
  if (!std::isfinite(noise) || !std::isfinite(misfit)) return std::nullopt;
  if (misfit < limits.turnOnlyMisfit * noise + 0.1)
    return StringPrintf("it shows what the solved camera sees to within %.2f pixels, against the tracks' %.2f of error",
                        misfit, noise);
  const double turn = BestTurnOnlyError(camera, trackedSample, centre, zooming).median;
  if (turn < limits.turnOnlyRatio * solve.median + 0.1)
    return StringPrintf("it fits them with a median error of %.2f pixels against the solve's %.2f", turn, solve.median);
  return std::nullopt;
}

/// Whether the tracks fix the focal length of a field of view solved as one value, and if not the words that say
/// how the solve shows it: the equations of its last adjustment foresee a lens twice or half as long fitting the
/// tracks within `limits.focalRise` of the error, or that adjustment's last step still moved the focal length when
/// the error stopped falling, where a focal length that the tracks fix has long settled.
std::optional<std::string> FocalUnfixed(const CrankLens& lens, const SolveWarningLimits& limits) {
  const double pixels = lens.focal * 0.5 * lens.imageWidth;
  if (lens.focalRise >= 0 && lens.focalRise < limits.focalRise)
    return StringPrintf(
        "by the solve's own equations, a lens twice or half as long as the solved %.0f pixels would "
        "fit them with an error only %.1f %% higher",
        pixels, 100 * lens.focalRise);
  if (std::abs(lens.focalLastStep) > limits.focalStillMoving)
    return StringPrintf(
        "the solve was still moving it when it stopped, by %.3f %% in its last step, to %.0f pixels: the error is so "
        "flat along the focal length that another run or build of the solve may stop elsewhere",
        100 * std::abs(std::expm1(lens.focalLastStep)), pixels);
  return std::nullopt;
}

/// The frames of a climb at one end of the shot: from `edge`, the last frame of the first tenth or the first of the
/// last one, the run grows away from that end while the error, averaged over a frame and its neighbours so that one
/// quiet frame doesn't end it, stays above `level`. Indices into `errors`, first and last.
std::pair<int, int> ClimbingRun(const std::vector<double>& errors, int edge, bool late, double level) {
  const int n = static_cast<int>(errors.size());
  const auto smoothed = [&](int j) {
    const int from = std::max(j - 1, 0), to = std::min(j + 1, n - 1);
    double sum = 0;
    for (int i = from; i <= to; ++i) sum += errors[i];
    return sum / (to - from + 1);
  };
  int inner = edge;
  if (late) {
    while (inner > 0 && smoothed(inner - 1) > level) --inner;
    return {inner, n - 1};
  }
  while (inner < n - 1 && smoothed(inner + 1) > level) ++inner;
  return {0, inner};
}

}  // namespace

std::vector<std::string> CameraWarnings(const CrankObject& camera, int shownOffset, const SolveWarningLimits& limits,
                                        bool trackedWide) {
  std::vector<std::string> warnings;
  const CrankLens& lens = *camera.lens;
  if (!camera.IsCamera() || camera.ignored || !camera.TakesPart() || camera.camValidCount == 0 || lens.vr360)
    return warnings;
  const auto warn = [&](const std::string& text) { warnings.push_back(camera.name + ": *** Warning: " + text); };
  const auto shown = [&](int i) { return lens.frames[i] + shownOffset; };

  // Per frame: the error of what the solve kept, and how many trackers hold it.
  std::vector<int> frames;
  std::vector<double> frameError;
  int fewest = -1, fewestAt = -1;
  double narrowest = 180, widest = 0;
  for (int i = 0; i < camera.nframe; ++i) {
    if (!camera.ValidAt(i)) continue;
    const double fov = Degrees(2 * std::atan(1 / lens.FocalAt(i)));
    narrowest = std::min(narrowest, fov);
    widest = std::max(widest, fov);
    const FrameCamera view(camera, i);
    double squares = 0;
    int count = 0;
    for (const auto& t : camera.trackers) {
      if (!Counts(*t, i)) continue;
      const double square = view.SquaredSize(view.Residual(*t));
      if (!std::isfinite(square)) continue;
      squares += square;
      ++count;
    }
    if (fewest < 0 || count < fewest) fewest = count, fewestAt = i;
    if (count == 0) continue;
    frames.push_back(i);
    frameError.push_back(std::sqrt(squares / count) * 0.5 * lens.imageWidth);
  }

  if (lens.fovMode != CrankLens::FovMode::Known) {
    const double focalPixels = 0.5 * lens.imageWidth / std::tan(narrowest * std::numbers::pi / 360);
    if (narrowest < limits.narrowestFov)
      warn(
          StringPrintf("the field of view came out %.2f degrees, a focal length of %.0f pixels, which no lens of an "
                       "ordinary camera gives. If the lens zooms, solve it as a zoom; if the camera only turns, in "
                       "Tripod mode.",
                       narrowest, focalPixels));
    else if (!camera.tripod && narrowest < limits.narrowestTravellingFov)
      // Through a view this narrow, travel along the view and a longer lens explain the same tracks: a forward drive
      // comes out as a telephoto that barely turns, with a small error. A lens this long is seldom on a moving camera.
      warn(
          StringPrintf("the field of view came out %.2f degrees, a focal length of %.0f pixels, on a camera that "
                       "travels: travel toward the scene and a lens this long explain the same tracks, and the "
                       "solve may have taken one for the other. If the lens is known, set its field of view and "
                       "solve again; if the camera only turns, solve it in Tripod mode.",
                       narrowest, focalPixels));
    if (widest > limits.widestFov)
      warn(StringPrintf("the field of view came out %.1f degrees, wider than any ordinary lens. %s", widest,
                        camera.tripod ? "If the camera travels, don't solve it in Tripod mode."
                                      : "Set the lens's field of view, or check the trackers."));
  }
  if (lens.fovMode == CrankLens::FovMode::Fixed || lens.fovMode == CrankLens::FovMode::Estimate) {
    if (const auto how = FocalUnfixed(lens, limits))
      warn("the tracks don't fix the focal length: " + *how +
           ". If the lens's field of view or focal length is known, set it and solve again; if not, calibrate the "
           "lens first.");
  }
  const int least = camera.tripod ? limits.fewestTripod : limits.fewestTrackers;
  if (fewest >= 0 && fewest < least)
    // Trackers lost where the image moves faster than the links' search are the case a setting mends.
    warn(StringPrintf("frame %d is held by %d tracker%s, too few to fix the camera there. %s", shown(fewestAt), fewest,
                      fewest == 1 ? "" : "s",
                      trackedWide ? "Add supervised trackers there, or, where the camera moves this fast, film at a "
                                    "higher frame rate."
                                  : "If the camera moves fast there, choose the Fast motion profile in the Summary or "
                                    "Feature panel and run AUTO again: its wider search keeps the features."));

  // A drifting path shows as frames at one end whose error climbs away from the rest. The warning names the run of
  // frames from where the climb begins: the error of a drift grows gradually, and the end tenth that shows it may hold
  // only its last frames.
  const int n = static_cast<int>(frameError.size());
  if (n >= 20) {
    const double median = Median(frameError);
    const int k = std::max(5, n / 10);
    for (const bool late : {false, true}) {
      const int start = late ? n - k : 0;
      double squares = 0;
      for (int j = start; j < start + k; ++j) squares += frameError[j] * frameError[j];
      const double end = std::sqrt(squares / k);
      if (end <= limits.endErrorRatio * median || end - median <= limits.endErrorMargin) continue;
      const auto [first, last] =
          ClimbingRun(frameError, late ? start : start + k - 1, late, limits.climbRatio * median);
      squares = 0;
      for (int j = first; j <= last; ++j) squares += frameError[j] * frameError[j];
      const double climbed = std::sqrt(squares / (last - first + 1));
      warn(
          StringPrintf("the error of frames %d-%d rises to %.2f pixels, %.1f times the median frame's %.2f: the "
                       "path may drift there.",
                       shown(frames[first]), shown(frames[last]), climbed, climbed / median, median));
    }
  }

  // A camera that travels while a turn about one spot explains the tracks as well is a pan solved as a free move.
  if (!camera.tripod && n >= 2) {
    // How far the camera travels is the extent of its path, twice its furthest frame from the path's centre: the
    // length of the path, frame to frame, adds up the shake of a hand-held camera and the noise of the solve, which
    // made a camera that barely moves look as if it travelled far.
    Vector centre;
    for (int j = 0; j < n; ++j) centre = centre + camera.pos[frames[j]] * (1.0 / n);
    double length = 0;
    for (int j = 0; j < n; ++j) length = std::max(length, 2 * Length(camera.pos[frames[j]] - centre));
    std::vector<double> distances;
    for (const auto& t : camera.trackers) {
      if (t->solved && !t->far && !t->filler) distances.push_back(Length(t->pos - centre));
    }
    const double depth = Median(distances);
    if (depth > 0 && length > limits.turnOnlyTravel * depth) {
      if (const auto how = TurnExplains(camera, frames, centre, false, limits)) {
        warn(
            StringPrintf("the camera travels %.2f times the scene's depth, yet a turn about one spot explains the "
                         "tracks: %s, and nothing in the images shows the travel. If the camera only turns, solve it "
                         "in Tripod mode.",
                         length / depth, how->c_str()));
      } else if (lens.fovMode != CrankLens::FovMode::Zoom) {
        // A zoom solved as a fixed lens travels toward what it sees to imitate the zoom.
        if (const auto zoomHow = TurnExplains(camera, frames, centre, true, limits))
          warn(
              StringPrintf("the camera travels %.2f times the scene's depth, yet turning and zooming from one spot "
                           "explains the tracks: %s, and the travel may be a zoom. If the lens zooms, solve it as a "
                           "zoom, in Tripod mode if the camera stays put.",
                           length / depth, zoomHow->c_str()));
      }
    }
  }
  return warnings;
}

std::string ErrorCarriers(const CrankObject& object, const ErrorCarrierLimits& limits) {
  const CrankLens& lens = *object.lens;
  if (object.ignored || !object.TakesPart() || object.camValidCount == 0 || lens.vr360) return {};
  struct Sum {
    const CrankTracker* tracker = nullptr;
    double squares = 0;
    int count = 0;
  };
  std::vector<Sum> sums(object.trackers.size());
  for (size_t k = 0; k < sums.size(); ++k) sums[k].tracker = object.trackers[k].get();
  for (int i = 0; i < object.nframe; ++i) {
    if (!object.ValidAt(i)) continue;
    const FrameCamera view(object, i);
    for (Sum& sum : sums) {
      if (!Counts(*sum.tracker, i)) continue;
      const double square = view.SquaredSize(view.Residual(*sum.tracker));
      if (!std::isfinite(square)) continue;
      sum.squares += square;
      ++sum.count;
    }
  }
  std::erase_if(sums, [](const Sum& sum) { return sum.count == 0; });
  double squares = 0;
  int count = 0;
  for (const Sum& sum : sums) squares += sum.squares, count += sum.count;
  if (count == 0 || squares <= 0 || sums.size() < 2) return {};
  const double toPixels = 0.5 * lens.imageWidth, rms = std::sqrt(squares / count);
  std::ranges::sort(sums, [](const Sum& a, const Sum& b) { return a.squares > b.squares; });
  double named = 0;
  int namedCount = 0;
  size_t k = 0;
  for (; k < sums.size() && int(k) < limits.most && named < limits.share * squares; ++k) {
    if (std::sqrt(sums[k].squares / sums[k].count) < limits.ratio * rms) return {};
    named += sums[k].squares;
    namedCount += sums[k].count;
  }
  if (named < limits.share * squares || namedCount >= count) return {};
  const double without = std::sqrt((squares - named) / (count - namedCount));
  if (without > limits.withoutRatio * rms) return {};
  std::string list;
  for (size_t j = 0; j < k; ++j) {
    if (j > 0) list += j + 1 == k ? " and " : ", ";
    list += StringPrintf("%s (%.2f hpix on %d frames)", sums[j].tracker->name.c_str(),
                         std::sqrt(sums[j].squares / sums[j].count) * toPixels, sums[j].count);
  }
  return StringPrintf(
      "%s: %.0f %% of the error is in %s %s: without %s the error would be %.3f hpix. Check %s, or "
      "delete %s and solve again.",
      object.name.c_str(), 100 * named / squares, k == 1 ? "tracker" : "trackers", list.c_str(), k == 1 ? "it" : "them",
      without * toPixels, k == 1 ? "it" : "them", k == 1 ? "it" : "them");
}
