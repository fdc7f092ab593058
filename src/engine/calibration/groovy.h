// Groovy: a lens solver for trackers on the crossings of a flat calibration grid (or a grid with depth). Each grid
// tracker carries a known grid position, read from its name (Grid3x-2) or from its seed when all its axes are
// locked; in every frame with enough of them a homography (or a 3 x 4 camera for a grid with depth) is fitted through
// the lens model's rays, and the error is how far the grid points project from where they were tracked.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/math/vector.h"
#include "engine/calibration/lens_solver.h"

class Groovy final : public MvLensSolver {
 public:
  Groovy(MrvI& scene, int object);

  /// Every tracker of the records, usable or not.
  std::vector<int> GetTrackers() const override;
  /// The root-mean-square reprojection error over the frames with enough trackers, in source pixels.
  double RMSError() override;

  /// Reads the object's trackers into records and cuts the frames to the last with enough of them.
  void ReadTrackers();
  /// Writes each usable record's grid position as its solved position.
  void SaveTrackers();
  /// Writes each usable grid tracker's RMS error (half image widths) into its error value.
  void SetErrors();
  /// The RMS error of one frame's fit in half image widths; 0 when nothing was measured.
  double FrameError(int frame);
  /// Corrects the recorded positions for rolling shutter of `amount` frames over the picture's height.
  void RemoveRolling(double amount);

  struct Record {
    int tracker = -1;
    bool unusable = false;
    std::vector<char> valid;
    std::vector<MvPoint> positions;
    Vector grid;
    double lastError = 0;
  };

  double gridaspadj = 1;
  int mintrackers = 10;
  int frameCount = 0;
  bool planar = true;
  std::vector<Record> records;
  std::vector<int> frameTrackerCounts;

 private:
  /// Sum of squared errors of the frame's fit; `count` grows by the points measured.
  double FitFrame(int frame, double& count);
};
