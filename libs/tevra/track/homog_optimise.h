// Homography tracking by pixel matching: from a coarse level to the finest, the region's homography, a gain and an
// offset are fitted so that gain x target(H p) + offset matches reference(p) at the region's strong-gradient pixels.
// Pixels are grouped into blocks, one optimiser observation a block, robustly weighted.
#pragma once

#include <functional>

#include "tevra/track/track_levels.h"

struct HomogOptimiseResult {
  double gain = 1, offset = 0;
  double rmsResidual = 0;  ///< grey levels at the finest level
  int levelsRun = 0;
};

Kyr_Bool bTrackHomogOptimise(const TrackLevels& levels, const TrackRegionParams& params, int startLevel, int iterations,
                             const HaldenCallbackStruct* callbacks, Kyr_Matrix33& homography,
                             HomogOptimiseResult& result, const std::function<void()>& levelDone);

/// The homography parameters of a motion kind (3 x 3 acting on the region's centred, scaled coordinates):
/// A(x) for x of `homogParameterCount` values, and its derivative by each parameter applied to u.
int homogParameterCount(int motion);
Kyr_Matrix33 homogFromParameters(int motion, const double* x);
/// d(A(x) u)/dx: three rows (the homogeneous x, y, w), one column a parameter.
void homogParameterDerivative(int motion, const double* x, double ux, double uy, double* rows3xn);
