// Homography tracking by pixel matching: from a coarse level to the finest, the region's homography, a gain and an
// offset are fitted so that gain x target(H p) + offset matches reference(p) at the region's strong-gradient pixels.
// Pixels are grouped into blocks, one optimiser observation a block, robustly weighted. The regions of one tracker
// are refined together, tied by constraint points.
#pragma once

#include <array>
#include <limits>
#include <memory>
#include <vector>

#include "tevra/sumo/sumo.h"
#include "tevra/track/track_levels.h"

struct HomogOptimiseResult {
  double gain = 1, offset = 0;
  int levelsRun = 0;
  // The finest level's results (image_track.h says what each holds).
  double rmsResidual = std::numeric_limits<double>::max();  ///< the pixel noise's units; the largest until measured
  double outlierFraction = 0;
  int status = TRACK_REGION_OK;  ///< TRACK_REGION_TOO_FEW_PIXELS or, past the outlier share, TRACK_REGION_FAILED
  int informationSize = 0;
  std::vector<double> motionInformation;  ///< informationSize squared, row-major
  std::shared_ptr<Kyr_Image> usedPixels;
};

struct TrackConstraintPoint;
struct TrackAngleConstraint;
struct ImageTrackRegion;
struct ProgressCounter;

/// One region of a joint fit: its levels and parameters, and its homography (reference to target pixels) and
/// lighting, read and written.
struct HomogRegionFit {
  ImageTrackRegion* region = nullptr;  ///< what constraint points name it by
  const TrackLevels* levels = nullptr;
  const TrackRegionParams* params = nullptr;
  Kyr_Matrix33 homography{};
  HomogOptimiseResult result;
};

/// How the regions of one tracker are refined.
struct HomogOptimiseOptions {
  int levelCount = 1;   ///< the levels levelCount - 1 down to finestLevel are refined, each from the one above
  int finestLevel = 0;  ///< nothing is done when it is levelCount or more
  int iterations = 10;  ///< most optimiser iterations a level; none below 1 (the start is still read back)
  /// The damping every level starts from (multiplicative, A_ii (1 + lambda)) and its factor: after a step that
  /// lowers the cost lambda is multiplied by the factor, after one that does not divided by it.
  double lambda = 1e-3;
  double lambdaFactor = 0.1;
  /// Progress of one iteration at level 0, added to `progress` after every iteration that does not end its level;
  /// an iteration at a level counts dLevelProgressWeight(level) of it.
  double progressWeight = 1;
  ProgressCounter* progress = nullptr;
  /// With the "CPUTracker" logger at Debug each iteration and each level's end are logged with the homography of
  /// the last region that takes part, labelled with `logId`.
  bool verboseLog = false;
  int logId = 0;
};

/// A level ends when a step lowers the cost by less than this, or a step that does not lower it leaves a cost
/// below it (optimiser cost units: squared residuals over the pixel noise).
inline constexpr double kHomogFinishImprovement = 0.01;

/// Refines the regions together, from options.levelCount - 1 to the finest level: every level is one least-squares
/// problem of the sparse optimiser holding each region's motion (in the root) with its lighting in a branch under
/// it, the region's pixel blocks, and the constraint points and angle constraints. At the finest level the pixel
/// observations are folded into the states' priors, each region's result receives the information of its motion,
/// the used-pixel map, its residuals and status, and every one-image point its target position and information.
/// A region whose levels stop above a level sits that level out. True also when the host asks to stop; the level
/// then running leaves the regions as it found them.
Kyr_Bool bTrackHomogOptimiseJoint(std::vector<HomogRegionFit>& regions,
                                  const std::vector<TrackConstraintPoint*>& points,
                                  const std::vector<TrackAngleConstraint*>& angles, double angleMinSquaredLength,
                                  const HomogOptimiseOptions& options, const HaldenCallbackStruct* callbacks);

/// The progress weight of one iteration at `level`: 0.6 / 3^level, so that the coarse levels, which are cheap, count
/// little.
double dLevelProgressWeight(int level);

/// One region alone, over all its levels.
Kyr_Bool bTrackHomogOptimise(const TrackLevels& levels, const TrackRegionParams& params,
                             const HomogOptimiseOptions& options, const HaldenCallbackStruct* callbacks,
                             Kyr_Matrix33& homography, HomogOptimiseResult& result);

/// A reference pixel taken into pixel matching: its position in the motion's frame and its grey value.
struct HomogPixel {
  double ux, uy;
  float value;
  int column, row;                ///< in the reference level
  std::array<float, 3> colour{};  ///< red, green and blue of a colour level
};

/// The pixels of a smoothed reference level that take part in pixel matching, by blocks of `blockSize` level pixels
/// (empty blocks dropped), their positions carried by N from level-0 pixels into the motion's frame: the valid pixels
/// on the density code's pattern at `level` whose squared gradient measures reach the squared threshold. A measure is
/// the half central difference between two valid neighbours, else the one-sided difference; a pixel without a valid
/// neighbour along an axis has no measure and is taken only while the threshold is 0. A level with few strong pixels
/// keeps only those.
std::vector<std::vector<HomogPixel>> selectPixelBlocks(const Kyr_Matrix33& N, const TrackImageLevel& ref,
                                                       const TrackRegionParams& params, int level, int blockSize);

struct HomogRegionLevel;

/// One pixel block's observation of the region's motion and lighting states: its reference values (one a pixel on a
/// grey level; red, green and blue on a colour level) against gain x target(H p) + offset, with information
/// 1 / pixelSigma^2 and, unless robustSigma is 0, robust weighting past n robustThreshold for its n pixels. Null
/// when the optimiser cannot make it, or (code 32) for a colour level of the similarity or translation-scale kind,
/// which have no colour model. A fit without a lighting state gives an observation of the motion alone (gain 1,
/// offset 0). `fit`, `target` and `block` must outlive the observation.
SumoObs* createPixelObservation(Sumo& sumo, const HomogRegionLevel& fit, const TrackImageLevel& target,
                                const std::vector<HomogPixel>& block, const TrackRegionParams& params);

/// The homography of a motion kind: A(x) for x of `homogParameterCount` values, and its derivative by each
/// parameter applied to u, in the optimiser's homography parameterisation of `homogMotionCode`: the affine family,
/// the full nine elements at unit norm for the projective kind, and three angles for the rotation kind. A acts on
/// the region's centred coordinates scaled by its half size, or, for the rotation kind, on normalised camera
/// coordinates (a rotation about the camera centre).
int homogParameterCount(int motion);
/// The parameterisation code of a motion kind's state.
uint32_t homogMotionCode(int motion);
Kyr_Matrix33 homogFromParameters(int motion, const double* x);
/// The largest number of parameters of any motion kind.
inline constexpr int kHomogMaxParameters = 9;
/// d(A(x) u)/dx: three rows (the homogeneous x, y, w), one column a parameter.
void homogParameterDerivative(int motion, const double* x, double ux, double uy, double* rows3xn);
/// Makes `state` the motion state of its kind at the homography A (the projective kind with its unit-norm
/// observation; the affine kinds from A / h22) and activates it. Code 7 under "bMotionInit" when A is not exactly of
/// an affine kind's form, code 12 for an unknown kind.
Kyr_Bool bHomogMotionInit(Sumo& sumo, Workspace& workspace, SumoStateVector* state, int motion, const Kyr_Matrix33& A);
/// A of the motion state, read through its parameterisation.
Kyr_Bool bPixelMatchMatRead(const SumoStateVector& state, int motion, Kyr_Matrix33& A);
