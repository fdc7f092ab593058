// The solver error strip's data: frame by frame over the range it shows, how well the measured trackers' tracked
// positions agree with their solved ones, or how many trackers are tracked, or one tracker's figure of merit, or a
// GeoH object's own per-frame value; with one number for the whole range.
#pragma once

#include <cstdint>
#include <vector>

class MrvI;

class IErrorView {
 public:
  virtual ~IErrorView() = default;
  /// The value plotted at a frame of the range; NaN where there is none.
  virtual double ValueAt(int index) const = 0;
};

class ErrorViewer : public IErrorView {
 public:
  double ValueAt(int index) const override;

  MrvI* scene = nullptr;
  uint64_t sceneId = 0, objectId = 0;
  int editSerial = -1;  ///< The scene's edit serial when computed: a save takes the change count back to 0.
  int trackerCount = 0;
  std::vector<int> trackers;
  int geoObject = -1;
  double aspect = 1;
  int imageWidth = 0, imageHeight = 0;
  int showFom = 0, showCount = 0, showGeo = 0, showObjectError = 0;
  int valid = 0;
  int firstFrame = 0, lastFrame = -1, frameCount = 0;
  std::vector<double> peak, sumSq;
  std::vector<int> count;
  double maxPeak = 0, overallRms = 0, plotMax = 0, objectError = 0, shown = 0;
  int goodCount = 0, poorCount = 0;
  /// The box shows the object's solve error (objectError) while the plot shows selected trackers: a solved object's
  /// box always says the solve's figure, which the Summary and Solver panels show too.
  bool shownIsSolveError = false;
};

/// The data for the scene's range first..last, recomputed only when the scene, its active object, the range or the
/// scene's contents have changed since the last call, or a transaction is open. Main thread.
ErrorViewer* GetErrorViewer(MrvI& scene, int first, int last);
