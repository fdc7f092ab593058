// The application's own planar search, on two images. The reference image is warped once through the reference
// corners into the plane's canonical image; a candidate quad in the current image is judged by warping the current
// image through it and comparing (planar_warp.h). A grid of candidates around the prediction is scored at half
// resolution, and the best is refined at full resolution by a variable-metric minimiser: over translation, rotation,
// scale and aspect for a 2-D tracker; for a 3-D one over the plane's pose (planar_pose.h), its centre, turns and size,
// with its aspect held and its field of view held unless the motion zooms. Four free corners would let the field of
// view run wherever the image noise takes it, since a plane seen nearly square-on hardly fixes it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "engine/planar/planar_warp.h"

struct PlanarSearchOptions {
  int motion = 0;  ///< TRACKER_PLANAR_MOTION bits
  bool uniformLighting = false;
  int detail = 0;                  ///< 0 low, 1 mid, 2 high: how much the refinement works at full resolution
  double rotationRange = 0;        ///< radians, either way
  double scaleRange = 0;           ///< fraction, either way
  double aspectRange = 0;          ///< fraction
  MvPoint searchSize{0.05, 0.05};  ///< full extent of the search for the centre, normalised
  double positionStep = 4;         ///< grid step of the centre, in pixels of the normalised width (2 image pixels)
  double rotationStep = 0.017453292519943295;
  double scaleStep = 0.005;
  /// A range shorter than this many steps is not searched on a grid: of position (half the search size), rotation
  /// and scale.
  double minPositionSteps = 1.5, minRotationSteps = 1.5, minScaleSteps = 1.5;
  double aspect = 1;          ///< image aspect, width over height
  MvPoint inPlane{0.5, 0.5};  ///< the reference point, whose motion the grid searches
  /// A keyed search region at the frame: the grid takes only candidates whose four corners lie inside this polygon of
  /// image positions (the search keys of corners 0, 1, 3 and 2, in that order around it).
  std::optional<std::array<MvPoint, 4>> allowedRegion;
  /// 3-D only: the tangent of half the horizontal field of view and the plane's width over height that the pose
  /// search holds (the field of view is refined from this start when the motion zooms); 0 keeps the start corners'.
  double tanHalfFov = 0, planeAspect = 0;
};

/// The corners of a candidate: the corner offsets from the reference point scaled by `scale` and turned by `angle`
/// (radians, a true rotation in square pixels for the image aspect `aspect`) about `centre`, then, when `stretch` is
/// not 1, each u edge (corner 0 to 1, 2 to 3) stretched by it about its midpoint.
std::array<MvPoint, 4> PlanarCandidateCorners(const std::array<MvPoint, 4>& offsets, const MvPoint& centre,
                                              double angle, double scale, double stretch, double aspect);

/// Whether every corner lies inside the closed polygon `region` by the winding-number rule; a corner on a lower edge
/// counts as inside, one on an upper edge as outside.
bool PlanarCornersInRegion(const std::array<MvPoint, 4>& corners, const std::array<MvPoint, 4>& region);

/// Where a plane's search starts: a quarter of its canonical size when the smaller side is over 400, a half when over
/// 200, else the full size. The frames are blurred first (except at full size) by Gaussians whose widths follow the
/// pixel aspect, so that the blur is round on the image itself: base widths 2.6 for a quarter and 1.3 for a half,
/// the width across divided by a pixel aspect above 1, the width down multiplied by one below 1.
struct PlanarReduction {
  int width = 0, height = 0;
  double widthH = 0, widthV = 0;  ///< kernel widths s of exp(-(i / s)^2), pixels; 0 without a blur
  bool Blurred() const { return widthH > 0 || widthV > 0; }
};
PlanarReduction PlanarReductionFor(int width, int height, double pixelAspect);

/// Pixels every frame window carries beyond what the search reads, besides the reach of the smoothing kernels.
inline constexpr int kPlanarWindowMargin = 4;
/// The frame window (inclusive pixel bounds, not cut to the frame) over the normalised box low .. high: each bound the
/// nearest pixel (ties to even), widened by the margin and the taps beyond the centre of smoothing kernels of widths
/// `widthH` across and `widthV` down.
PlanarRect PlanarFrameWindow(const MvPoint& low, const MvPoint& high, int frameWidth, int frameHeight, double widthH,
                             double widthV);
/// The reference frame's window: the box of the corners, widened for the 2.6-wide kernels matched to the pixel aspect.
PlanarRect PlanarReferenceWindow(const PlanarQuad& corners, bool is3D, int frameWidth, int frameHeight,
                                 double pixelAspect);
/// The search frame's window over a search box (normalised low and high corners), widened for the kernels of the
/// reduction's blur, or the reference's when the reduction does not blur.
PlanarRect PlanarSearchWindow(const std::array<MvPoint, 2>& box, int frameWidth, int frameHeight,
                              const PlanarReduction& reduction, double pixelAspect);
/// The part of the frame an unkeyed search may touch (normalised low and high corners): the candidates at the
/// prediction at the largest scale, turned by nothing and by the rotation range either way, stretched by the aspect
/// range, each corner widened by half the search size.
std::array<MvPoint, 2> PlanarSearchBox(const PlanarQuad& start, const MvPoint& predicted,
                                       const PlanarSearchOptions& options);
/// The same box for a plane whose corners lie at `offsets` from the point it is turned and sized about, that point
/// standing at `centre`.
std::array<MvPoint, 2> PlanarSearchBoxAbout(const std::array<MvPoint, 4>& offsets, const MvPoint& centre,
                                            const PlanarSearchOptions& options);

/// The reference side of a search: the canonical images of the plane, at full and reduced size, with the weight of
/// masked pixels taken out.
struct PlanarReference {
  PlanarImage full, reduced;
  PlanarRect fullRect, reducedRect;
  PlanarReduction reduction;
};

/// The longest side of a reference's canonical image, in pixels.
inline constexpr int kPlanarCanonicalLimit = 4096;

/// From the reference frame and its corners. `mask`, of full canonical size, multiplies the weight when given;
/// `reducedMask`, of the reduced size, that of the reduced stage (without it the full mask is sampled down).
/// `pixelAspect` is the frame's pixel aspect (the image aspect times its height over its width).
PlanarReference MakePlanarReference(const PlanarImage& frame, const PlanarQuad& corners, bool is3D,
                                    const PlanarImage* mask = nullptr, double aspect = 1, double pixelAspect = 1,
                                    const PlanarImage* reducedMask = nullptr);
/// The current frame as the reduced stage of the search compares it: blurred as the reference's reduction asks.
PlanarImage ReducedSearchImage(const PlanarReference& reference, const PlanarImage& current);

struct PlanarSearchResult {
  PlanarQuad corners;
  double error = 0;      ///< mean absolute difference, in 8-bit levels / 255
  PlanarQuad passStart;  ///< the quad the last refinement pass started from (a 3-D plane's result itself)
};

/// The candidate grid of the search: counts and steps of the centre (normalised), of the turn (radians) and of the
/// log scale. A count of 1 leaves its dimension unsearched, with a step of 0 for the turn and scale.
struct PlanarSearchGrid {
  int nx = 1, ny = 1, nrot = 1, nscl = 1;
  MvPoint posstep;
  double rotstep = 0, sclstep = 0;
  std::int64_t Count() const { return std::int64_t(nx) * ny * nrot * nscl; }
};

/// At most this many grid candidates are scored: a whole-frame search size at the smallest steps would otherwise ask
/// for billions.
inline constexpr std::int64_t kMaxPlanarGridCandidates = std::int64_t(1) << 21;

/// The grid for `options` with centre steps `posstep` (normalised). While it holds more than
/// `kMaxPlanarGridCandidates` candidates, the step of its longest dimension is doubled.
PlanarSearchGrid PlanarGridOf(const PlanarSearchOptions& options, const MvPoint& posstep);

/// The corners of the plane in `current`, starting from `start` (where it was) moved so that its reference point
/// lies at `predicted`. `currentReduced` is `current` blurred for the half-size stage. Safe on any thread.
std::optional<PlanarSearchResult> SearchPlanar(const PlanarReference& reference, const PlanarImage& current,
                                               const PlanarImage& currentReduced, const PlanarQuad& start,
                                               const MvPoint& predicted, const PlanarSearchOptions& options);

struct AutoMaskOptions {
  double difference = 0.12;  ///< of white, per channel
  double coverage = 0.5;
  double spread = 0.02;  ///< of the smaller canonical side
};

/// The automatic occlusion mask: 0 where the plane seen at the comparison frame differs from the reference (and
/// within the spread of it), 1 elsewhere. Both are canonical warps of the same size.
PlanarImage MakeAutoMask(const PlanarImage& reference, const PlanarImage& comparison, const AutoMaskOptions& options);
