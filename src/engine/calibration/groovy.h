// Groovy: a lens solver for trackers on the crossings of a flat calibration grid (or a grid with depth). Each grid
// tracker carries a known grid position, read from its name (Grid3x-2) or from its seed when all its axes are
// locked; in every frame with enough of them a homography (or a 3 x 4 camera for a grid with depth) is fitted through
// the lens model's rays, and the error is how far the grid points project from where they were tracked.
#pragma once

#include <cstddef>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "core/base/cache_line_allocator.h"
#include "core/math/matrix.h"
#include "core/math/vector.h"
#include "engine/calibration/lens_solver.h"

class Groovy;

using CacheLineDoubles = std::vector<double, CacheLineAllocator<double>>;

/// One grid tracker of a `Groovy`.
struct GroovyTracker {
  Groovy* owner = nullptr;
  int tracker = -1;
  std::string name;                ///< its `TRACKER_NAME`
  int frameCount = 0;              ///< frames covered: the solver's frame count when the record was made
  bool unusable = false;           ///< no grid position or no usable frame: takes no part in fits
  std::vector<char> valid;         ///< 1 where the tracker has a usable position
  std::vector<MvPoint> positions;  ///< the tracked position where valid, (0, 0) elsewhere
  double gridX = 0, gridY = 0, gridZ = 0;
  double lastError = 0;  ///< squared error from the most recent fit that measured it

  Vector Grid() const { return {gridX, gridY, gridZ}; }
};

class Groovy final : public MvLensSolver {
 public:
  Groovy(MrvI& scene, int object);

  /// Every tracker of the records, usable or not.
  std::vector<int> GetTrackers() const override;
  void UsedTrackers(std::vector<int>& list) const;
  /// The root-mean-square reprojection error over the frames with enough trackers, in source pixels.
  double RMSError() override { return Error(); }
  double Error();

  /// Reads the object's trackers into records and cuts the frames to the last with enough of them.
  void ReadTrackers();
  /// Writes each usable record's grid position as its solved position.
  void SaveTrackers();
  /// Writes each usable grid tracker's RMS error (half image widths) into its error value.
  void SetErrors();
  /// The RMS error of one frame's fit in half image widths; 0 when nothing was measured. Any frame the records cover
  /// is fitted, also one past the cut to the last frame with enough trackers.
  double FrameError(int frame);
  /// Corrects the recorded positions for rolling shutter of `amount` frames over the picture's height.
  void RemoveRolling(double amount);

  double gridaspadj = 1;
  int mintrackers = 10;
  int frameCount = 0;
  bool planar = true;
  int trackerCount = 0;
  std::vector<GroovyTracker> trackers;  ///< one per tracker of the object, in its list order
  std::vector<int> frameTrackerCounts;

  /// Sum of squared errors of the frame's fit: a homography for a flat grid, a 3 x 4 camera for one with depth.
  /// `count` grows by the points measured; each point's squared error is left in its record's `lastError`.
  double FitFrame(int frame, double& count) { return planar ? FitHomography(frame, count) : FitCamera(frame, count); }
  double FitHomography(int frame, double& count) { return FitGrid(frame, count, false); }
  double FitCamera(int frame, double& count) { return FitGrid(frame, count, true); }

 private:
  double FitGrid(int frame, double& count, bool depth);
  /// The unit m with the smallest |A m| for the first `rows` rows of the design matrix, in `solution`; false when the
  /// decomposition fails.
  bool NullVector(int rows, int unknowns);

  CacheLineDoubles pointErrors;     ///< of the frame fitted last, one per record
  CacheLineDoubles frameErrorSums;  ///< scratch of Error: the sum of each frame
  CacheLineDoubles framePointCounts;
  // The fits run at every evaluation of the objective, so their matrices stay and grow only for a larger frame: the
  // design matrix, the copy that the decomposition turns into U, V, the singular values and the solution.
  Matrix design_, decomposed_, v_, singular_, solution_;
};
