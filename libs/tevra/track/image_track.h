// The CPU region tracker: finds where a masked planar region of one image lies in another, as a homography. The
// tracker record holds the two images and their cameras; each region brings its masks, search parameters, image
// pyramids and result. Calling order: pTrackNew, pTrackRegion per region, bTrackRegionOptimise,
// vTrackRegionGetMotion, vTrackFree.
//
// Homographies of regions act in pixels of the tracker's images (pixel centres at +0.5); vTrackRegionGetMotion
// gives the motion in the cameras' normalised coordinates. Failures are recorded in the vision library's error
// trace.
#pragma once

#include "kyrrel/camera/camera.h"
#include "kyrrel/image/image.h"
#include "tevra/common/halden_callbacks.h"

struct ImageTrack;
struct ImageTrackRegion;

/// Motion kinds: the parameters a region's homography may change.
enum HomogMotion : int {
  HOMOG_AFFINE = 0,
  HOMOG_PROJECTIVE = 1,
  HOMOG_TRANSLATION = 2,
  HOMOG_SIMILARITY = 3,  ///< translation, rotation and scale
  HOMOG_SCALE_TRANSLATION = 4,
  HOMOG_ROTATION = 5,  ///< rotation about the region's centre and translation
};

/// Region status after tracking.
enum TrackRegionStatus : int {
  TRACK_REGION_OK = 0,
  TRACK_REGION_FAILED = 1,
  TRACK_REGION_NO_MATCH = 2,
  TRACK_REGION_PYRAMID_FAILED = 4,
  TRACK_REGION_HIDDEN = 6,
};

struct TrackRegionParams {
  double smoothingSigma = 0;  ///< Gaussian smoothing of both images first, pixels; 0 none
  double rotationRange = 0;   ///< radians, 0 to pi: half-width of the rotation search
  double scaleRange = 0;      ///< half-width of the scale search, scale 1 +- range
  double rotationStep = 5.0;  ///< corner travel of one rotation step, pixels
  double acceptance = 0.3;    ///< smallest visible share of the region
  double gradientThreshold = 0;
  int searchRange = 40;  ///< largest expected motion in pixels; -1: start from the given motion, no search
  int borderRows = 0, borderColumns = 0;  ///< search margin each side, pixels
  int motionModel = HOMOG_PROJECTIVE;
  int densityCode = 1;        ///< every n-th pixel of the selected ones
  int blockSize = 4;          ///< pixels of one observation at level 0
  double convergence = 0.02;  ///< the optimiser stops when a step moves no corner further than this, pixels
};

/// Null when the cameras' zh differ (code 32) or memory runs out.
ImageTrack* pTrackNew(const Kyr_Image* referenceImage, const Kyr_Camera* referenceCamera, const Kyr_Image* targetImage,
                      const Kyr_Camera* targetCamera, int levelCount, Kyr_Image* scratchImage);

/// The gradient threshold that keeps about `pixelFraction` of the masked pixels, and the density code. A mask with
/// nothing set gives threshold 0 and code 2.
Kyr_Bool bTrackComputePixelParameters(const Kyr_Image* image, const Kyr_Image* mask, double pixelFraction,
                                      double* gradientThreshold, int* densityCode,
                                      const HaldenCallbackStruct* callbacks);

/// Adds a region: its mask in the reference image, the target's mask (or null), and the start motion in the
/// cameras' normalised coordinates. Null on a bad argument (code 32) or when the search window misses the target.
ImageTrackRegion* pTrackRegion(ImageTrack* track, const Kyr_Image* referenceMask, const Kyr_Image* targetMask,
                               const TrackRegionParams& params, const Kyr_Matrix33& startMotion,
                               const HaldenCallbackStruct* callbacks);

/// Searches every region and refines the found homographies from the coarsest level to the finest. Answers true
/// at once when the host asks to stop.
Kyr_Bool bTrackRegionOptimise(ImageTrack* track, int iterations, const HaldenCallbackStruct* callbacks);

int iTrackRegionStatus(const ImageTrackRegion* region);
/// The region's motion in the cameras' normalised coordinates.
void vTrackRegionGetMotion(const ImageTrackRegion* region, Kyr_Matrix33* motion);
/// The region's homography in pixels.
void vTrackRegionGetHomography(const ImageTrackRegion* region, Kyr_Matrix33* homography);
void vTrackFree(ImageTrack* track);

/// Live tracker records, for tests of clean-up.
int iTrackLiveCount();
