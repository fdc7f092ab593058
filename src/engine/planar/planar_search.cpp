#include "engine/planar/planar_search.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "core/base/parallel.h"
#include "core/math/varmet.h"
#include "engine/planar/planar_masks.h"
#include "engine/planar/planar_pose.h"
#include "engine/planar/planar_sampler.h"
#include "scene/items/attributes/tracker.h"

namespace {

constexpr double kNoError = 1e10;

PlanarImage Downsample(const PlanarImage& image, int w, int h) {
  PlanarImage out(w, h, image.nchan);
  out.scale = image.scale, out.maxval = image.maxval;
  for (int c = 0; c < image.nchan; ++c)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int sx =
            std::min(image.wid - 1, static_cast<int>(std::lround(x * (image.wid - 1.0) / std::max(1, w - 1))));
        const int sy =
            std::min(image.hei - 1, static_cast<int>(std::lround(y * (image.hei - 1.0) / std::max(1, h - 1))));
        out.Row(c, y)[x] = image.At(c, sx, sy);
      }
  return out;
}

PlanarRect Whole(const PlanarImage& image) { return {0, 0, image.wid - 1, image.hei - 1}; }

/// A candidate: the corners' offsets from the reference point, turned, scaled and stretched, at a centre.
struct Candidate {
  MvPoint centre;
  double angle = 0, scale = 1, stretch = 1;
};

struct Search {
  const PlanarReference& reference;
  const PlanarSearchOptions& options;
  bool is3D = false;
  std::array<MvPoint, 4> offsets;
  MvPoint posstep;

  std::array<MvPoint, 4> Positions(const Candidate& k) const {
    return PlanarCandidateCorners(offsets, k.centre, k.angle, k.scale, k.stretch, options.aspect);
  }

  /// A 2-D candidate's corners (a 3-D one's come from its pose).
  static PlanarQuad QuadOf(const std::array<MvPoint, 4>& p) {
    PlanarQuad q;
    for (int i = 0; i < 4; ++i) q.corner[i] = {p[i].x, p[i].y, 1};
    return q;
  }

  /// What every candidate of one search reuses, made once when the search starts: the scratch rows of the fused
  /// match error at each size, and with uniform lighting the warps, one a worker for the grid and one for the
  /// refinement.
  struct Buffers {
    ZPSampler samplerReduced, samplerFull;  ///< of the current frame at each size
    PlanarImage scratchReduced, scratchFull;
    std::vector<PlanarImage> workerWarps;
    PlanarImage warp;
  };
  Buffers* buffers = nullptr;

  /// The error of a candidate. The grid passes its worker, which scores on the calling thread into that worker's own
  /// scratch row or warp; the refinement passes none and spreads the candidate's rows over the server.
  double Score(const PlanarQuad& quad, bool reduced, int worker = -1) const {
    const PlanarImage& ref = reduced ? reference.reduced : reference.full;
    const PlanarRect& rect = reduced ? reference.reducedRect : reference.fullRect;
    const ZPSampler& sampler = reduced ? buffers->samplerReduced : buffers->samplerFull;
    const bool parallel = worker < 0;
    if (!options.uniformLighting) {
      PlanarImage& scratch = reduced ? buffers->scratchReduced : buffers->scratchFull;
      return parallel ? WarpMatchError(ref, scratch, sampler, quad, is3D, ref.wid, ref.hei, rect)
                      : WarpMatchErrorSerial(ref, scratch, sampler, quad, is3D, ref.wid, ref.hei, worker, rect);
    }
    PlanarImage& warped = parallel ? buffers->warp : buffers->workerWarps[size_t(worker)];
    if (parallel)
      WarpPlanarImage(warped, sampler, quad, is3D, ref.wid, ref.hei, rect);
    else
      WarpPlanarImageSerial(warped, sampler, quad, is3D, ref.wid, ref.hei, rect);
    CompensateUniformLighting(warped, ref, rect, parallel);
    return MaskFigureOfMerit(ref, warped, rect, parallel);
  }

  void MakeBuffers(Buffers& made, const PlanarImage& current, const PlanarImage& currentReduced) {
    // A frame without pixels gets no routine, and every candidate in it weighs nothing.
    const auto samplerOf = [](const PlanarImage& image) {
      ZPSampler sampler = ZPSamplerFromImage(image);
      if (!image.Empty()) ChooseZPSampleRoutine(sampler);
      return sampler;
    };
    made.samplerReduced = samplerOf(currentReduced);
    made.samplerFull = samplerOf(current);
    if (options.uniformLighting) {
      made.workerWarps.resize(size_t(ParallelSlotCount()));
    } else {
      made.scratchReduced = MakeWarpScratch(made.samplerReduced, reference.reduced.wid);
      made.scratchFull = MakeWarpScratch(made.samplerFull, reference.full.wid);
    }
    buffers = &made;
  }
};

/// The quad of a 2-D tracker's parameters, into `quad`: the shift from `base` in grid steps, then as the motion asks
/// the turn and the log scale in the steps `rotScale` gives and the stretch in 0.4 of the aspect range. With a stage
/// (reduced or full size) its match error there; without one only the quad, and 0.
double EvaluatePlanar2D(const Search& search, const MvPoint& base, const MvPoint& rotScale,
                        const std::vector<double>& params, std::optional<bool> reduced, PlanarQuad& quad) {
  const MvPoint& step = search.posstep;
  Candidate k{base + MvPoint{params[0] * step.x, params[1] * step.y}};
  const int motion = search.options.motion;
  int next = 2;
  if (motion & PLANAR_ROTATE) k.angle = params[next++] * rotScale.x;
  if (motion & PLANAR_SCALE) k.scale = rotScale.y != 0 ? std::exp(params[next++] * rotScale.y) : 1;
  if (motion & PLANAR_ASPECT) k.stretch = 1 + params[next++] * search.options.aspectRange * 0.4;
  quad = search.QuadOf(search.Positions(k));
  return reduced ? search.Score(quad, *reduced) : 0;
}

/// Polishes a 2-D tracker's quad over shift, turn, scale and stretch in grid steps.
class Planar2DVarMet final : public VarMet {
 public:
  Planar2DVarMet(const Search& search, bool reduced, int count, const MvPoint& rotScale)
      : search_(search), reduced_(reduced), rotStep_(rotScale.x), sclStep_(rotScale.y) {
    Init(count);
  }
  double LowerLimit(int) override { return -2.5; }
  double UpperLimit(int) override { return 2.5; }
  int DifferenceKind(int) override { return kCentral; }
  int MaxIterations() override { return 120; }
  int MaxRestarts() override { return 5; }
  double DiffStep() override { return 0.001; }
  double Objective() override {
    PlanarQuad quad;
    return EvaluatePlanar2D(search_, base_, {rotStep_, sclStep_}, params, reduced_, quad);
  }

  PlanarQuad QuadOfParams() const {
    PlanarQuad quad;
    EvaluatePlanar2D(search_, base_, {rotStep_, sclStep_}, params, std::nullopt, quad);
    return quad;
  }

  MvPoint base_;

 private:
  const Search& search_;
  bool reduced_;
  double rotStep_, sclStep_;
};

/// Polishes a 3-D plane's pose: centre, turns and size, and the field of view when the motion zooms. The aspect, and
/// otherwise the field of view, stay as given.
class Planar3DVarMet final : public VarMet {
 public:
  Planar3DVarMet(const Search& search, bool reduced, const PlanarPose& pose)
      : search_(search), reduced_(reduced), fixed_(pose) {
    const double a = search.options.aspect;
    lower_ = {-2, -2 / a, -std::numbers::pi / 2, -std::numbers::pi / 2, -kTurnLimit, 0.001, 0.001};
    upper_ = {2, 2 / a, std::numbers::pi / 2, std::numbers::pi / 2, kTurnLimit, 2, 10};
    Init((search.options.motion & PLANAR_ZOOM) ? 7 : 6);
    const double start[7] = {pose.cx, pose.cy, pose.ax, pose.ay, pose.az, pose.height, pose.tanHalfFov};
    for (int i = 0; i < numVars; ++i) params[i] = start[i];
  }
  double LowerLimit(int i) override { return lower_[i]; }
  double UpperLimit(int i) override { return upper_[i]; }
  int DifferenceKind(int) override { return kCentral; }
  int MaxIterations() override { return 120; }
  int MaxRestarts() override { return 5; }
  double DiffStep() override { return 0.001; }
  double Objective() override {
    const std::optional<PlanarQuad> quad = QuadOfPose(search_, Pose());
    return quad ? search_.Score(*quad, reduced_) : 1000;
  }

  PlanarPose Pose() const {
    PlanarPose pose = fixed_;
    pose.cx = params[0], pose.cy = params[1], pose.ax = params[2], pose.ay = params[3], pose.az = params[4];
    pose.height = params[5];
    if (numVars == 7) pose.tanHalfFov = params[6];
    return pose;
  }

  /// The homogeneous corners of a pose, none when they are not finite.
  static std::optional<PlanarQuad> QuadOfPose(const Search& search, const PlanarPose& pose) {
    PlanarQuad quad;
    PlanarCornersFromPose(pose, quad.corner, nullptr, search.options.aspect);
    for (const Vector& c : quad.corner)
      if (!std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(c.z)) return std::nullopt;
    return quad;
  }

 private:
  /// 200 degrees either way: a roll may pass a half turn while it is refined.
  static constexpr double kTurnLimit = 3.490658503988659;
  const Search& search_;
  bool reduced_;
  PlanarPose fixed_;
  std::array<double, 7> lower_{}, upper_{};
};

/// A 3-D plane is searched by its pose, whose centre moves with the reference point; corners that no pose fits (no
/// field of view makes them a rectangle seen in perspective) are searched corner by corner.
struct StartPose {
  PlanarPose pose;
  MvPoint centre;  ///< the pose's centre less the reference point, normalised frame units

  /// The pose of a candidate: moved to its centre, rolled by its angle and scaled.
  PlanarPose Of(const Candidate& k, double aspect) const {
    PlanarPose p = pose;
    p.cx = centre.x + k.centre.x;
    p.cy = (centre.y + k.centre.y) / aspect;
    p.az += k.angle;
    p.height *= k.scale;
    return p;
  }
};

std::optional<StartPose> StartPoseOf(const PlanarQuad& start, const MvPoint& origin,
                                     const PlanarSearchOptions& options) {
  std::array<MvPoint, 4> positions;
  for (int i = 0; i < 4; ++i) positions[i] = PlanarPointFromCorners({double(i % 2), double(i / 2)}, start, true);
  const std::optional<PlanarPose> pose = PlanarPoseFromCorners(positions, options.aspect);
  if (!pose) return std::nullopt;
  StartPose result{*pose, {}};
  // Held values that the start corners don't share: the pose that fits those corners best under them. Setting the
  // held field of view or aspect alone into the corners' own pose would make a pose whose corners miss them (by
  // 1.5 pixels on a small square under a held field of view), and the search would start off the plane.
  const bool otherFov = options.tanHalfFov > 0 && std::abs(options.tanHalfFov / pose->tanHalfFov - 1) > 1e-9;
  const bool otherAspect = options.planeAspect > 0 && std::abs(options.planeAspect / pose->aspect - 1) > 1e-9;
  if (otherFov || otherAspect) {
    std::array<MvPoint, 4> refitted = positions;
    // A field of view of its own makes the aspect that the corners imply a new one too, unless that is held.
    RefitPlanarPose(refitted, result.pose, otherFov ? 2 * std::atan(options.tanHalfFov) : -1,
                    std::max(options.planeAspect, 0.0), options.aspect);
    if (options.tanHalfFov > 0) result.pose.tanHalfFov = options.tanHalfFov;
    if (options.planeAspect > 0) result.pose.aspect = options.planeAspect;
  }
  result.centre = MvPoint{result.pose.cx, options.aspect * result.pose.cy} - origin;
  return result;
}

/// Taps beyond the centre of the smoothing kernel of width `s`.
int KernelReach(double s) { return static_cast<int>(MakeGaussianKernel(s).size()) - 1; }

/// A normalised frame coordinate as the nearest pixel (ties to even), held within +-2^30.
double NearestPixel(double v, int size) {
  constexpr double kFar = 1 << 30;
  const double p = std::nearbyint((1 + v) * 0.5 * size - 0.5);
  return std::isnan(p) ? 0 : std::clamp(p, -kFar, kFar);
}

/// The reference's kernel widths: 2.6, the one across divided by a pixel aspect above 1 and the one down multiplied
/// by one below 1, so that the blur is round on the image.
MvPoint ReferenceKernelWidths(double pixelAspect) {
  const double p = pixelAspect > 0 ? pixelAspect : 1;
  return {p > 1 ? 4 / p * 0.65 : 2.6, p < 1 ? 2.6 * p : 2.6};
}

/// A 3-D plane's grid always spans the tracker's rotation and scale ranges (its roll and size); a 2-D one's only
/// where its motion rotates or scales.
bool SearchesRotation(int motion) { return (motion & (PLANAR_ROTATE | PLANAR_3D)) != 0; }
bool SearchesScale(int motion) { return (motion & (PLANAR_SCALE | PLANAR_3D)) != 0; }

/// Steps to either side of the middle for `range` at `step`, 0 when the range is shorter than `minSteps` steps (or
/// the step is not positive). Held below 2^29 so that the count 2 f + 1 stays an int.
int GridHalfCount(double range, double step, double minSteps) {
  if (!(step > 0) || !(range > 0)) return 0;
  const double q = range / step;
  if (!(minSteps < q)) return 0;
  return static_cast<int>(std::nearbyint(std::min(q, double(1 << 29))));
}

}  // namespace

PlanarSearchGrid PlanarGridOf(const PlanarSearchOptions& options, const MvPoint& posstep) {
  PlanarSearchGrid grid;
  grid.posstep = posstep;
  double rotationStep = options.rotationStep, scaleStep = std::log1p(options.scaleStep);
  const bool rotates = SearchesRotation(options.motion) && options.rotationRange > 0 && options.rotationStep > 0;
  const bool scales = SearchesScale(options.motion) && options.scaleRange > 0 && options.scaleStep > 0;
  const double scaleRange = scales ? std::log1p(options.scaleRange) : 0;
  // The least numbers of steps are judged at the preferred steps: a coarsened dimension stays searched.
  const int fx0 = GridHalfCount(options.searchSize.x / 2, posstep.x, options.minPositionSteps);
  const int fy0 = GridHalfCount(options.searchSize.y / 2, posstep.y, options.minPositionSteps);
  const int fr0 = rotates ? GridHalfCount(options.rotationRange, rotationStep, options.minRotationSteps) : 0;
  const int fs0 = scales ? GridHalfCount(scaleRange, scaleStep, options.minScaleSteps) : 0;
  const auto half = [](int f0, double range, double step) {
    return f0 == 0 ? 0 : std::max(1, static_cast<int>(std::nearbyint(std::min(range / step, double(1 << 29)))));
  };
  for (;;) {
    const int fx = half(fx0, options.searchSize.x / 2, grid.posstep.x);
    const int fy = half(fy0, options.searchSize.y / 2, grid.posstep.y);
    const int fr = half(fr0, options.rotationRange, rotationStep), fs = half(fs0, scaleRange, scaleStep);
    grid.nx = 2 * fx + 1, grid.ny = 2 * fy + 1, grid.nrot = 2 * fr + 1, grid.nscl = 2 * fs + 1;
    grid.rotstep = fr > 0 ? options.rotationRange / fr : 0;
    grid.sclstep = fs > 0 ? scaleRange / fs : 0;
    if (grid.Count() <= kMaxPlanarGridCandidates) return grid;
    // Too many candidates: the longest dimension is walked at twice the step.
    const int longest = std::max({grid.nx, grid.ny, grid.nrot, grid.nscl});
    if (grid.nx == longest)
      grid.posstep.x *= 2;
    else if (grid.ny == longest)
      grid.posstep.y *= 2;
    else if (grid.nrot == longest)
      rotationStep *= 2;
    else
      scaleStep *= 2;
  }
}

std::array<MvPoint, 4> PlanarCandidateCorners(const std::array<MvPoint, 4>& offsets, const MvPoint& centre,
                                              double angle, double scale, double stretch, double aspect) {
  std::array<MvPoint, 4> p;
  const double a = aspect, cs = std::cos(angle), sn = std::sin(angle);
  for (int i = 0; i < 4; ++i) {
    const MvPoint& o = offsets[i];
    p[i] = {centre.x + scale * (cs * o.x - sn * o.y / a), centre.y + scale * (sn * a * o.x + cs * o.y)};
  }
  if (stretch != 1) {
    const double P = (stretch - 1) / 2;
    for (int pair : {0, 2}) {
      const MvPoint d = p[pair + 1] - p[pair];
      p[pair] = p[pair] - d * P;
      p[pair + 1] = p[pair + 1] + d * P;
    }
  }
  return p;
}

PlanarReduction PlanarReductionFor(int width, int height, double pixelAspect) {
  PlanarReduction reduction{width, height};
  const int smaller = std::min(width, height);
  if (smaller <= 200) return reduction;
  const int divisor = smaller >= 401 ? 4 : 2;
  reduction.width = (width - 1) / divisor + 1;
  reduction.height = (height - 1) / divisor + 1;
  // Kernel widths s of exp(-(i / s)^2): a quarter size keeps the reference's kernels, a half size has its own.
  if (divisor == 4) {
    const MvPoint widths = ReferenceKernelWidths(pixelAspect);
    reduction.widthH = widths.x, reduction.widthV = widths.y;
    return reduction;
  }
  const double base = 0.65 * 2;
  const double p = pixelAspect > 0 ? pixelAspect : 1;
  reduction.widthH = p > 1 ? base / p : base;
  reduction.widthV = p < 1 ? base * p : base;
  return reduction;
}

PlanarRect PlanarFrameWindow(const MvPoint& low, const MvPoint& high, int frameWidth, int frameHeight, double widthH,
                             double widthV) {
  const int padH = kPlanarWindowMargin + KernelReach(widthH), padV = kPlanarWindowMargin + KernelReach(widthV);
  return {static_cast<int>(NearestPixel(low.x, frameWidth)) - padH,
          static_cast<int>(NearestPixel(low.y, frameHeight)) - padV,
          static_cast<int>(NearestPixel(high.x, frameWidth)) + padH,
          static_cast<int>(NearestPixel(high.y, frameHeight)) + padV};
}

PlanarRect PlanarReferenceWindow(const PlanarQuad& corners, bool is3D, int frameWidth, int frameHeight,
                                 double pixelAspect) {
  MvPoint low{DBL_MAX, DBL_MAX}, high{-DBL_MAX, -DBL_MAX};
  for (int k = 0; k < 4; ++k) {
    const MvPoint p = PlanarPointFromCorners({double(k % 2), double(k / 2)}, corners, is3D);
    low = {std::min(low.x, p.x), std::min(low.y, p.y)};
    high = {std::max(high.x, p.x), std::max(high.y, p.y)};
  }
  const MvPoint widths = ReferenceKernelWidths(pixelAspect);
  return PlanarFrameWindow(low, high, frameWidth, frameHeight, widths.x, widths.y);
}

PlanarRect PlanarSearchWindow(const std::array<MvPoint, 2>& box, int frameWidth, int frameHeight,
                              const PlanarReduction& reduction, double pixelAspect) {
  // Without a reduced stage no blur runs, and the reference's kernels set the reach.
  const MvPoint widths =
      reduction.Blurred() ? MvPoint{reduction.widthH, reduction.widthV} : ReferenceKernelWidths(pixelAspect);
  return PlanarFrameWindow(box[0], box[1], frameWidth, frameHeight, widths.x, widths.y);
}

namespace {

/// Widens `box` by the corners of the candidate at `centre` scaled by `sigma`, turned by `theta` and stretched by `e`,
/// each widened by `half` the search size.
void AddSearchBoxCorners(std::array<MvPoint, 2>& box, const Search& search, const MvPoint& centre, const MvPoint& half,
                         double sigma, double theta, double e) {
  for (const MvPoint& p : search.Positions(Candidate{centre, theta, sigma, e})) {
    box[0] = {std::min(box[0].x, p.x - half.x), std::min(box[0].y, p.y - half.y)};
    box[1] = {std::max(box[1].x, p.x + half.x), std::max(box[1].y, p.y + half.y)};
  }
}

/// One refinement pass of a 2-D quad at the reduced or full size: the offsets re-centred on its reference point, its
/// shift, turn, scale and stretch polished, and `quad` and `error` the pass's. `passStart` is the quad it started from.
void RefinePlanar2D(Search& search, bool reduced, int params, const MvPoint& rotScale, PlanarQuad& quad, double& error,
                    PlanarQuad& passStart) {
  passStart = quad;
  const MvPoint centre = PlanarPointFromCorners(search.options.inPlane, quad, search.is3D);
  for (int i = 0; i < 4; ++i)
    search.offsets[i] = PlanarPointFromCorners({double(i % 2), double(i / 2)}, quad, search.is3D) - centre;
  Planar2DVarMet refiner(search, reduced, params, rotScale);
  refiner.base_ = centre;
  refiner.Minimize();
  quad = refiner.QuadOfParams();
  // The quad handed back is scored again rather than taking the minimiser's last objective value: that value is
  // of the last point tried, which can be a line-search trial that was never taken, so it need not be this quad's.
  error = search.Score(quad, reduced);
}

/// One refinement pass of a 3-D plane's pose at the reduced or full size, improving `pose` in place with `quad` and
/// `error` its own. False, leaving all three, when the refined pose has no finite corners.
bool RefinePlanar3D(const Search& search, bool reduced, PlanarPose& pose, PlanarQuad& quad, double& error) {
  Planar3DVarMet refiner(search, reduced, pose);
  refiner.Minimize();
  const std::optional<PlanarQuad> refined = Planar3DVarMet::QuadOfPose(search, refiner.Pose());
  if (!refined) return false;
  pose = refiner.Pose();
  quad = *refined;
  error = search.Score(quad, reduced);
  return true;
}

}  // namespace

std::array<MvPoint, 2> PlanarSearchBox(const PlanarQuad& start, const MvPoint& predicted,
                                       const PlanarSearchOptions& options) {
  const bool is3D = (options.motion & PLANAR_3D) != 0;
  MvPoint origin = PlanarPointFromCorners(options.inPlane, start, is3D), centre = predicted;
  std::array<MvPoint, 4> positions;
  for (int i = 0; i < 4; ++i) positions[i] = PlanarPointFromCorners({double(i % 2), double(i / 2)}, start, is3D);
  // A 3-D plane's corners are turned and scaled about the centre of the plane that they show, which moves with the
  // reference point; a 2-D one's about the reference point itself.
  if (is3D)
    if (const std::optional<PlanarPose> pose = PlanarPoseFromCorners(positions, options.aspect)) {
      const MvPoint planeCentre{pose->cx, options.aspect * pose->cy};
      centre = planeCentre - origin + predicted;
      origin = planeCentre;
    }
  std::array<MvPoint, 4> offsets;
  for (int i = 0; i < 4; ++i) offsets[i] = positions[i] - origin;
  return PlanarSearchBoxAbout(offsets, centre, options);
}

std::array<MvPoint, 2> PlanarSearchBoxAbout(const std::array<MvPoint, 4>& offsets, const MvPoint& centre,
                                            const PlanarSearchOptions& options) {
  const PlanarReference none;
  Search search{none, options, false, offsets, {}};
  const bool rotates = SearchesRotation(options.motion), scales = SearchesScale(options.motion);
  const double scale = scales ? 1 + std::max(0.0, options.scaleRange) : 1;
  const double turn = rotates ? std::max(0.0, options.rotationRange) : 0;
  const double stretch = (options.motion & PLANAR_ASPECT) ? 1 + std::max(0.0, options.aspectRange) : 1;
  const MvPoint half = options.searchSize / 2;
  std::array<MvPoint, 2> box{MvPoint{DBL_MAX, DBL_MAX}, MvPoint{-DBL_MAX, -DBL_MAX}};
  for (const double angle : {0.0, turn, -turn}) AddSearchBoxCorners(box, search, centre, half, scale, angle, stretch);
  return box;
}

PlanarReference MakePlanarReference(const PlanarImage& frame, const PlanarQuad& corners, bool is3D,
                                    const PlanarImage* mask, double aspect, double pixelAspect,
                                    const PlanarImage* reducedMask) {
  PlanarReference ref;
  int w = 0, h = 0;
  PlanarCanonicalSize(frame.FrameWidth(), frame.FrameHeight(), corners, is3D, w, h, aspect);
  // A side of more than 4096 pixels is held at 4096: a 3-D plane seen nearly edge-on, or with a corner near the
  // horizon, has corners far off the frame and would otherwise ask for an image of unbounded size (or overflow).
  w = std::min(w, kPlanarCanonicalLimit);
  h = std::min(h, kPlanarCanonicalLimit);
  ref.full = WarpPlanarImage(frame, corners, is3D, w, h, {0, 0, w - 1, h - 1});
  ref.reduction = PlanarReductionFor(w, h, pixelAspect);
  const int rw = std::max(2, ref.reduction.width), rh = std::max(2, ref.reduction.height);
  const bool own = ref.reduction.Blurred();
  if (own)
    ref.reduced = WarpPlanarImage(SmoothPlanarImage(frame, ref.reduction.widthH, ref.reduction.widthV), corners, is3D,
                                  rw, rh, {0, 0, rw - 1, rh - 1});
  // The masks are made at the warp's sizes: a mask of another size stops at the fatal check.
  if (mask) MultiplyMask(ref.full, *mask);
  if (own) {
    // A mask of the reduced size as given, else the full one sampled down.
    if (reducedMask)
      MultiplyMask(ref.reduced, *reducedMask);
    else if (mask)
      MultiplyMask(ref.reduced, Downsample(*mask, rw, rh));
  }
  // A small plane is searched at full size from the start.
  if (!own) ref.reduced = ref.full;
  ref.fullRect = Whole(ref.full);
  ref.reducedRect = Whole(ref.reduced);
  return ref;
}

PlanarImage ReducedSearchImage(const PlanarReference& reference, const PlanarImage& current) {
  return reference.reduction.Blurred()
             ? SmoothPlanarImage(current, reference.reduction.widthH, reference.reduction.widthV)
             : current;
}

bool PlanarCornersInRegion(const std::array<MvPoint, 4>& corners, const std::array<MvPoint, 4>& region) {
  for (const MvPoint& p : corners) {
    int winding = 0;
    for (int k = 0; k < 4; ++k) {
      const MvPoint& a = region[k];
      const MvPoint& b = region[(k + 1) % 4];
      const double d = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
      if (a.y <= p.y && p.y < b.y && d > 0) ++winding;
      if (b.y <= p.y && p.y < a.y && d < 0) --winding;
    }
    if (winding == 0) return false;
  }
  return true;
}

std::optional<PlanarSearchResult> SearchPlanar(const PlanarReference& reference, const PlanarImage& current,
                                               const PlanarImage& currentReduced, const PlanarQuad& start,
                                               const MvPoint& predicted, const PlanarSearchOptions& options) {
  if (reference.full.Empty() || current.Empty()) return std::nullopt;
  Search search{reference, options, (options.motion & PLANAR_3D) != 0, {}, {}};
  const MvPoint origin = PlanarPointFromCorners(options.inPlane, start, search.is3D);
  for (int i = 0; i < 4; ++i)
    search.offsets[i] = PlanarPointFromCorners({double(i % 2), double(i / 2)}, start, search.is3D) - origin;
  search.posstep = {options.positionStep / current.FrameWidth(), options.positionStep / current.FrameHeight()};

  const std::optional<StartPose> byPose = search.is3D ? StartPoseOf(start, origin, options) : std::nullopt;
  // A 3-D plane is searched over its pose: start corners that no pose fits are not tracked.
  if (search.is3D && !byPose) return std::nullopt;
  const auto poseOf = [&](const Candidate& k) { return byPose->Of(k, options.aspect); };

  // The grid of candidates around the prediction.
  const bool rotates = SearchesRotation(options.motion), scales = SearchesScale(options.motion);
  const PlanarSearchGrid grid = PlanarGridOf(options, search.posstep);
  const int nx = grid.nx, ny = grid.ny, nrot = grid.nrot, nscl = grid.nscl;
  const double rotstep = grid.rotstep, sclstep = grid.sclstep;
  const int count = static_cast<int>(grid.Count());

  auto candidateAt = [&](int i) {
    const int is = i % nscl, r1 = i / nscl, ir = r1 % nrot, r2 = r1 / nrot, iy = r2 % ny, ix = r2 / ny;
    Candidate k;
    k.scale = nscl >= 2 ? std::exp((is - (nscl - 1) / 2.0) * sclstep) : 1;
    k.angle = (ir - (nrot - 1) / 2.0) * rotstep;
    k.centre = predicted + MvPoint{(ix - (nx - 1) / 2.0) * grid.posstep.x, (iy - (ny - 1) / 2.0) * grid.posstep.y};
    return k;
  };
  Search::Buffers buffers;
  search.MakeBuffers(buffers, current, currentReduced);
  std::vector<double> errors(count, kNoError);
  ParallelFor(
      count,
      [&](int i, int worker) {
        const Candidate k = candidateAt(i);
        // A 3-D candidate is scored through its pose's homogeneous corners as they are.
        std::optional<PlanarQuad> quad;
        std::array<MvPoint, 4> positions;
        if (byPose) {
          const PlanarPose pose = poseOf(k);
          quad = Planar3DVarMet::QuadOfPose(search, pose);
          if (!quad) return;
          PlanarCornersFromPose(pose, quad->corner, &positions, options.aspect);
        } else {
          positions = search.Positions(k);
          quad = search.QuadOf(positions);
        }
        if (options.allowedRegion && !PlanarCornersInRegion(positions, *options.allowedRegion)) return;
        const double e = search.Score(*quad, true, worker);
        if (std::isfinite(e)) errors[i] = e;
      },
      1);
  // Equal errors keep the lowest candidate index, whichever worker scored them, so that the same frames give the same
  // track on every run.
  int best = -1;
  for (int i = 0; i < count; ++i)
    if (errors[i] < kNoError && (best < 0 || errors[i] < errors[best])) best = i;
  if (best < 0) return std::nullopt;

  // Refinement from the winner, re-centred on it.
  std::optional<PlanarQuad> quad = byPose ? Planar3DVarMet::QuadOfPose(search, poseOf(candidateAt(best)))
                                          : search.QuadOf(search.Positions(candidateAt(best)));
  double error = errors[best];
  // The error is reported on the scale of white = 1, whatever value the images hold white at.
  const double white = reference.full.scale > 0 ? reference.full.scale : 1;
  const int params = 2 + (rotates ? 1 : 0) + (scales ? 1 : 0) + ((options.motion & PLANAR_ASPECT) ? 1 : 0);
  // A zero grid step leaves its parameter without effect: a range under its least number of steps is not searched.
  const MvPoint rotScale{rotstep, sclstep};
  std::vector<bool> passes;  // reduced?
  if (options.detail == 0)
    passes = {true};
  else if (options.detail == 1)
    passes = {true, false};
  else
    passes = {false};
  if (byPose) {
    PlanarPose pose = poseOf(candidateAt(best));
    for (const bool reduced : passes)
      if (!RefinePlanar3D(search, reduced, pose, *quad, error)) break;
    return PlanarSearchResult{*quad, error / white, *quad};
  }
  PlanarQuad passStart = *quad;
  for (const bool reduced : passes) RefinePlanar2D(search, reduced, params, rotScale, *quad, error, passStart);
  return PlanarSearchResult{*quad, error / white, passStart};
}

PlanarImage MakeAutoMask(const PlanarImage& a, const PlanarImage& b, const AutoMaskOptions& options) {
  PlanarImage mask(a.wid, a.hei, 1);
  if (a.wid != b.wid || a.hei != b.hei || a.nchan != b.nchan || a.Empty()) {
    std::fill(mask.data.begin(), mask.data.end(), 1.f);
    return mask;
  }
  const float threshold = static_cast<float>(options.difference * a.scale) * (a.nchan == 4 ? 3 : 1);
  ParallelFor(
      a.hei,
      [&](int y) {
        for (int x = 0; x < a.wid; ++x) {
          float sum = 0;
          for (int c = 1; c < a.nchan; ++c) sum += std::abs(a.At(c, x, y) - b.At(c, x, y));
          mask.Row(0, y)[x] = threshold <= sum ? a.At(0, x, y) * b.At(0, x, y) : 0.f;
        }
      },
      4);
  // Each pass sets a pixel from its own value alone, so the rows may go to any worker.
  const auto thresholdRows = [&mask](auto keep) {
    ParallelFor(
        mask.hei,
        [&](int y) {
          float* row = mask.Row(0, y);
          for (int x = 0; x < mask.wid; ++x) row[x] = keep(row[x]) ? 1.f : 0.f;
        },
        6);
  };
  PlanarImage scratch(a.wid, a.hei, 1);
  // The clean-up kernel sums to 1.308: a pixel alone ends near 0.1 and falls under the coverage, while a block of
  // five by five differences rises to about 1.7.
  static constexpr double kCleanUp[] = {0.3123522f, 0.2849114f, 0.21307038f};
  PIPRFilter(mask, kCleanUp, kCleanUp, scratch);
  thresholdRows([coverage = options.coverage](float v) { return coverage <= v; });
  // The spread: after a blur of width r, a pixel within about r of a mark lies above the kernel's tail weight there.
  const double radius = std::min(a.wid, a.hei) * options.spread;
  const std::vector<double> k = MakeGaussianKernel(radius);
  const int n = static_cast<int>(k.size()) - 1;
  double tail = 0;
  if (radius < n + 1) {
    const int i = static_cast<int>(std::floor(radius));
    for (int j = i; j <= n; ++j) tail += k[j];
    tail -= k[i] * (radius - i);
  }
  if (n > 1) PIPRFilter(mask, k, k, scratch);
  thresholdRows([t = static_cast<float>(tail)](float v) { return v < t; });
  return mask;
}
