// The CPU region tracker: finds where masked planar regions of one image lie in another, as homographies. The
// tracker record holds the two images and their cameras; each region brings its masks, search parameters, image
// pyramids and result. Calling order: pTrackNew, pTrackRegion per region, optionally constraint points and angle
// constraints, bTrackRegionOptimise, vTrackRegionGetMotion, vTrackFree.
//
// The regions of one tracker are refined together, as one least-squares problem per pyramid level: constraint
// points tie regions to points of the target image (two-image points) or to each other through a shared unknown
// target position (one-image points), and angle constraints hold the angle between three one-image points.
//
// Homographies of regions act in pixels (pixel centres at +0.5): while a region is tracked in its working frame, from
// its window in the reference image to its search window in the target, and between the tracker's images once the
// optimisation ends; vTrackRegionGetMotion gives the motion in the cameras' normalised coordinates. Failures are
// recorded in the vision library's error trace.
#pragma once

#include <string>
#include <vector>

#include "kyrrel/camera/camera.h"
#include "kyrrel/image/image.h"
#include "tevra/common/halden_callbacks.h"

struct ImageTrack;
struct ImageTrackRegion;
struct TrackConstraintPoint;
struct TrackAngleConstraint;

/// Motion kinds: the parameters a region's homography may change.
enum HomogMotion : int {
  HOMOG_MOTION_AFFINE = 0,
  HOMOG_MOTION_PROJECTIVE = 1,
  HOMOG_MOTION_TRANSLATION = 2,
  HOMOG_MOTION_TRANS_ROT_SCALE = 3,  ///< translation, rotation and scale
  HOMOG_MOTION_TRANS_SCALE = 4,
  HOMOG_MOTION_ROTATION = 5,  ///< a 3-D rotation of the camera about its centre
};

/// Projects a homography onto the motion kind and scales it to h22 = 1: the affine kinds drop the perspective row,
/// translation keeps only the shift, the similarity the mean of the rotation-scale pairs, translation-scale the
/// mean of the diagonal. The projective kind is left as it is and the rotation kind becomes its nearest rotation U V'
/// of H = U S V' (divisor 1 for both). `divisor`, when given,
/// receives the h22 divided by. False, with code 18, when h22 is 0 for a kind that divides by it.
bool bCorrectHomography(Kyr_Matrix33& H, int motion, double* divisor);

/// Carries a homography between the caller's frame (image points whose third coordinate is the camera's zh) and
/// the pixel frame of the whole images, through the cameras' matrices K = [fx 0 x0; 0 fy y0; 0 0 zh], divided by zh
/// when zh is not 0. Forward: H <- K_A H K_B^-1; a similarity or translation-scale homography is then taken back to
/// its form. Backward: H <- K_A^-1 H K_B. The region tracker converts forward with its target camera as A and the
/// region camera as B; the optimisation converts back with its target camera as A and the region camera as B.
/// `information`, when given (n x n row-major over the kind's parameters), is replaced by J M J' for the conversion's
/// J: over a similarity or translation-scale kind it becomes 6 x 6 over the affine parameters forward, and comes back
/// to the kind's size backward with its diagonal entries 0, 1, 3 and 4 (those that exist) set to 1e9. Code 12 for an
/// unknown kind, code 32 for an information matrix of the wrong size, code 18 for a camera with a zero focal length.
bool bTrackApplyCalibToHomography(Kyr_Matrix33& H, std::vector<double>* information, int motion, const Kyr_Camera& A,
                                  const Kyr_Camera& B, bool forward);

/// Carries a homography between the pixel frame and a working frame of window origins: forward
/// H <- T(-c1/z1, -r1/z1) H T(c2/z2, r2/z2), backward H <- T(c1/z1, r1/z1) H T(-c2/z2, -r2/z2), with T(u, v) the
/// translation, (c1, r1) the first offset (the search window's origin), (c2, r2) the second (the region's origin) and
/// z1, z2 the zh of their cameras. `information` is transformed with the matching J (left as it is for the
/// translation kind). Code 12 for an unknown kind, code 32 for an information matrix of the wrong size.
bool bTrackApplyOffsetsToHomography(Kyr_Matrix33& H, std::vector<double>* information, int motion,
                                    const double firstOffset[2], const double secondOffset[2], bool forward,
                                    double firstZh, double secondZh);

/// Region status after tracking.
enum TrackRegionStatus : int {
  TRACK_REGION_OK = 0,
  TRACK_REGION_FAILED = 1,
  TRACK_REGION_NO_MATCH = 2,
  TRACK_REGION_PYRAMID_FAILED = 4,
  TRACK_REGION_TOO_FEW_PIXELS = 5,  ///< the finest level matched no more pixels than the region's minimum
  TRACK_REGION_HIDDEN = 6,
};

struct TrackRegionParams {
  double smoothingSigma = 0;  ///< Gaussian smoothing of both images first, pixels; 0 none
  double rotationRange = 0;   ///< radians, 0 to pi: half-width of the rotation search
  double scaleRange = 0;      ///< half-width of the scale search, scale 1 +- range
  double rotationStep = 5.0;  ///< corner travel of one rotation step, pixels
  double acceptance = 0.3;    ///< smallest visible share of the region
  /// The least correlation score the search takes as a match; 0 any positive score.
  double minCorrelationScore = 0;
  /// How sharp a correlation peak must be in all four directions (and away from the surface's border) to be taken;
  /// 0 no test.
  double peakSharpness = 0;
  /// A region whose finest level matches no more pixels than this (outlier blocks left out) ends with
  /// TRACK_REGION_TOO_FEW_PIXELS.
  unsigned minPixels = 0;
  /// A larger share of the finest level's pixels in outlier blocks ends the region as TRACK_REGION_FAILED; 0 never.
  double maxOutlierFraction = 0;
  double gradientThreshold = 0;  ///< grey levels 0-255 of a pixel's half central differences to be matched; 0 all
  int searchRange = 40;          ///< largest expected motion in pixels; -1: start from the given motion, no search
  /// The search weights the region's pixels by their chamfer distance from its edge; off, all alike.
  bool chamfer = true;
  int borderRows = 0, borderColumns = 0;  ///< search margin each side, pixels
  int motionModel = HOMOG_MOTION_PROJECTIVE;
  int densityCode = 1;      ///< the sampling pattern of the selected pixels (image_gradient.h), halved a level
  int blockSize = 4;        ///< pixels of one observation at level 0
  int smoothingPasses = 3;  ///< masked smoothing of both level images before pixel matching; 0 none
  /// The noise of one matched value, grey levels 0-255: every pixel block's information is 1 / pixelSigma^2.
  double pixelSigma = 4.0;
  /// The robust weighting of a pixel block: a block whose normalised squared residual passes n robustThreshold
  /// (n its pixels) is down-weighted by the variance factor robustSigma^2; robustSigma 0 makes plain observations.
  double robustSigma = 2.0;
  double robustThreshold = 9.0;
  /// The size prior (homog_priors.h): a corner moving sigma times the template's size from where a level started
  /// costs as much as one unit of information; 0 none.
  double priorSigma = 0;
  /// The information of the start motion's parameters (n x n row-major, n those of the motion kind in the order of
  /// homog_priors.h, over the motion as given in normalised coordinates); empty none.
  std::vector<double> priorInformation;
  /// The most pixel-matching iterations a level for this region; 0 the count bTrackRegionOptimise is given. Regions
  /// refined together run the smallest limit among them.
  int iterationLimit = 0;
  /// The gain and offset the pixel matching starts from: gain x target + offset matches the reference.
  double priorFactors[2] = {1.0, 0.0};
};

/// Null when the cameras' zh differ (code 32) or memory runs out. The scratch image, when given, is the tracker's
/// work image: the chamfer maps of the region search are formed in it. Frame number and drift flag start at 0.
ImageTrack* pTrackNew(const Kyr_Image* referenceImage, const Kyr_Camera* referenceCamera, const Kyr_Image* targetImage,
                      const Kyr_Camera* targetCamera, int levelCount, Kyr_Image* scratchImage);

/// The two pixel parameters of a region (image_gradient.h): starting at `initialThreshold` (a share of the input's
/// full range: 1 is 255 for 8-bit input) the threshold is lowered by `thresholdStep` until more than
/// floor(N pixelFraction) pixels of the mask (N of them; the whole image without a mask) have a gradient that reaches
/// it and their bounding box covers more than `coverageFraction` of the mask's window; then the density code is
/// thinned from `initialDensityCode` for as long as both still hold. When no threshold does, threshold 0 and the
/// initial code. An empty mask, or a window under 3 x 3 pixels, gives threshold 0 and code 2. The working images are
/// formed in the scratch images when given. Input: grey, RGB or RGBA of 8-, 16- or 32-bit unsigned or float
/// elements (others: code 2).
Kyr_Bool bTrackComputePixelParameters(const Kyr_Image* image, const Kyr_Image* mask, int initialDensityCode,
                                      double* gradientThreshold, int* densityCode, Kyr_Image* gradientScratch,
                                      double initialThreshold, double thresholdStep, double pixelFraction,
                                      double coverageFraction, Kyr_Image* selectedScratch,
                                      const HaldenCallbackStruct* callbacks);

/// The caller's images a region works in, each re-formed as it is needed (any may be null: the region then forms
/// an image of its own). They must stay untouched until the tracker is freed; afterwards each holds what the region
/// last put in it.
struct TrackRegionWorkImages {
  Kyr_Image* correlation = nullptr;  ///< the search's correlation surface
  Kyr_Image* templ = nullptr;        ///< the search's warped template
  /// The target's search window (grey float, before smoothing), the smoothed window, the smoothed reference region
  /// and the smoothing's temporary image.
  Kyr_Image* smoothing[4] = {};
  /// Levels 1 to 4 (grey float, valid pixels as they are, others 0) of the target, tracker-reference and
  /// reference-region pyramids; the third is used only for a region defined in another image than the tracker's
  /// reference image.
  Kyr_Image* levels[3][4] = {};
};

/// Adds a region: its mask in the reference image, the image it is defined in with that image's camera and the
/// region's mask there, the target's mask (or null), and the start motion from the region camera's normalised
/// coordinates to the target camera's. The search and the pixel matching read the region's levels from the
/// reference image; a region image other than the reference image brings levels of its own, which the debug dumps
/// and the test for a hidden region read, and its window's corner there is the origin of the region's homography.
/// Its window is to show the same pixels as the reference window. Null on a bad argument (code 32) or when the
/// search window misses the target.
ImageTrackRegion* pTrackRegion(ImageTrack* track, const Kyr_Image* referenceMask, const Kyr_Image* regionMask,
                               const Kyr_Image* regionImage, const Kyr_Camera* regionCamera,
                               const Kyr_Image* targetMask, const TrackRegionParams& params,
                               const Kyr_Matrix33& startMotion, const HaldenCallbackStruct* callbacks,
                               const TrackRegionWorkImages* work = nullptr);
/// A region defined in the tracker's reference image, with its mask there and the reference camera.
ImageTrackRegion* pTrackRegion(ImageTrack* track, const Kyr_Image* referenceMask, const Kyr_Image* targetMask,
                               const TrackRegionParams& params, const Kyr_Matrix33& startMotion,
                               const HaldenCallbackStruct* callbacks, const TrackRegionWorkImages* work = nullptr);

/// Searches every region and refines the found homographies from the coarsest level to the finest. Answers true
/// at once when the host asks to stop. A region ends with TRACK_REGION_NO_MATCH when a search without rotation or
/// scale steps finds no positive score, TRACK_REGION_FAILED when one with steps does, and TRACK_REGION_HIDDEN when
/// the target has a mask that covers more than 1 - acceptance of a region given its motion (search range -1). A
/// projective region's homography is divided by the square root of its Frobenius norm (code 18 under
/// "pTrackOptimise" when that is 0). `iterations`, `lambda` and `lambdaFactor` are the pixel matching's most iterations
/// a level, its starting damping and the damping's factor (HomogOptimiseOptions).
Kyr_Bool bTrackRegionOptimise(ImageTrack* track, int iterations, const HaldenCallbackStruct* callbacks, double lambda,
                              double lambdaFactor);

/// The pixel matching's starting damping and damping factor that the single-view tracker passes. A start of 1e9
/// suits a state of raw homography entries in level pixels under additive damping; the motion states here are
/// centred and scaled by the region's half size and damped multiplicatively, where 1e9 would scale every step by
/// 1e-9 and end each level at its first iteration with the region unmoved, so the start is 1e-3.
inline constexpr double kTrackOptimiseLambda = 1e-3;
inline constexpr double kTrackOptimiseLambdaFactor = 0.1;

/// Divides a projective homography by the square root of its Frobenius norm, the scale at which the optimiser
/// leaves a region of that kind. False (code 18 under "pTrackOptimise", the trace cleared first) for a zero matrix.
Kyr_Bool bTrackScaleProjective(Kyr_Matrix33& H);

/// A symmetric 2 x 2 information matrix (per squared pixel) of a constraint point's position.
struct TrackPointMatrix {
  double xx = 0, xy = 0, yy = 0;
};

/// Adds a constraint point at `reference` (reference-image pixels) belonging to `regions`. With `target` given the
/// point is known in both images and pulls each of its regions onto it; without, its target position is an unknown
/// that its regions must agree on, read back with vTrackConstraintPointGetTarget. Null on a bad argument (code 32):
/// no region, a region of another tracker, or a matrix that is not positive definite.
TrackConstraintPoint* pTrackConstraintPoint(ImageTrack* track, ImageTrackRegion* const* regions, int regionCount,
                                            double referenceX, double referenceY,
                                            const TrackPointMatrix& referenceMatrix, const double* target,
                                            const TrackPointMatrix* targetMatrix);

/// Asks that the angle at `apex` from `second` to `first` (radians, counter-clockwise in image coordinates, as
/// atan2 of their cross and dot products) keeps `angle`, with `information` per squared radian. The three points
/// must be one-image points of this tracker (else null, code 32).
TrackAngleConstraint* pTrackAngleConstraint(ImageTrack* track, TrackConstraintPoint* apex, TrackConstraintPoint* first,
                                            TrackConstraintPoint* second, double angle, double information);

/// The active-channel switch of the regions added after it (1 when made): nonzero tracks a colour region in its
/// channel of the largest variance, 0 in all three colours, matched by the colour pixel models (which hold the
/// affine, projective, translation and rotation kinds; a similarity or translation-scale region fails its level).
void vTrackSetActiveChannel(ImageTrack* track, int activeChannel);

/// Arms of an angle constraint no longer than this (squared, in pixels of the level being matched) hold nothing; 1
/// when made.
void vTrackSetAngleMinSquaredLength(ImageTrack* track, double squaredLength);

/// A one-image point's target position after tracking (target-image pixels) and its information; for a two-image
/// point the given target.
void vTrackConstraintPointGetTarget(const TrackConstraintPoint* point, double* x, double* y,
                                    TrackPointMatrix* information);

/// The frame number and drift flag that label the tracker's log lines and debug dumps: a dump is named
/// "<image>_<level>-<frame>", or "<image>_drift_<level>-<frame / 5>" with the drift flag set.
void vTrackSetFrame(ImageTrack* track, int frame, int drift);
/// The name a level's debug dump is written under.
std::string sTrackDumpName(const std::string& image, int level, int frame, int drift);

int iTrackRegionStatus(const ImageTrackRegion* region);
/// The region's motion in the cameras' normalised coordinates.
void vTrackRegionGetMotion(const ImageTrackRegion* region, Kyr_Matrix33* motion);
/// The region's homography in pixels: from pTrackRegion until the optimisation ends, in the region's working frame
/// (the region's window corner to the search window's, as placed before clipping, is the shift between them); after
/// it, between the whole images.
void vTrackRegionGetHomography(const ImageTrackRegion* region, Kyr_Matrix33* homography);
/// Releases a region with its levels; the tracker record releases its own regions (vTrackFree).
void vTrackRegionFree(ImageTrackRegion* region);
void vTrackFree(ImageTrack* track);

/// What the pixel matching leaves at the finest level. `usedPixels` (owned by the region, null before tracking) is a
/// binary image the size of the region's reference window, its offsets the window's corner in the reference image,
/// a bit set for every pixel of a block that was matched and not an outlier. `rmsResidual` is the root mean square of
/// their blocks' costs a pixel (squared residuals over the pixel noise) and `outlierFraction` the share of pixels in
/// outlier blocks; both are the largest double when nothing was matched (and the fraction also when it passed
/// `maxOutlierFraction`).
const Kyr_Image* pTrackRegionUsedPixels(const ImageTrackRegion* region);
void vTrackRegionGetResiduals(const ImageTrackRegion* region, double* rmsResidual, double* outlierFraction);
/// The information of the region's motion parameters gathered from its pixels at the finest level (row-major into
/// `matrix`, room for 81), about the final motion: over the parameters of the motion in the cameras' normalised
/// coordinates in the order of homog_priors.h, the set `priorInformation` takes, so that it can be given back as the
/// next track's prior; for the rotation kind over its three angles. Gives the parameter count, 0 before tracking or
/// when nothing was matched.
int iTrackRegionMotionInformation(const ImageTrackRegion* region, double* matrix);
/// With the flag set (the default) and the "CPUTracker" logger enabled for Debug, every optimiser iteration of the
/// pixel matching is logged with the decomposition of the last region's homography.
void vTrackSetVerboseLog(ImageTrack* track, int verbose);

/// Live tracker records, for tests of clean-up.
int iTrackLiveCount();
