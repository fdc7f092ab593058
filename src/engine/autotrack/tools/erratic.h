// Finds the trackers that don't move rigidly with the others, without a solve. For pairs of frames it fits the
// epipolar geometry to small random groups of trackers, the kernels, and counts how many good kernels reject a tracker.
#pragma once

#include <atomic>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/random.h"
#include "core/math/transform.h"
#include "core/math/vector.h"

class MrvI;

/// The finder's settings for one solver object. Each comment starts with the letter that sets the value in an
/// option text.
struct ErraticFinder {
  /// Bound to the object and its shot, over the whole of the shot, with every value at its default.
  ErraticFinder(const MrvI& scene, int object);

  const MrvI& scene;
  int object;
  std::string texts[2];  ///< M: appended to the second; neither changes the result
  int shot;
  int width, height;  ///< of the shot's images
  bool is360;
  double aspect, inverseAspect;  ///< 1 for a 360 degree shot
  int first, last;               ///< 0, 1
  int step = 5;                  ///< s: frames from one sample to the next
  int trim = 3;                  ///< d: valid frames left out at each end of a tracker's life
  int kernelSize = 12;           ///< k
  int kernels = 20;              ///< K: for each test
  double badShare = 0.5;         ///< b, in percent: the kernels that must reject a tracker
  double accuracy = 1;           ///< r: the largest residual of a good kernel, in pixels
  double outlier = 8;            ///< h: the residual at which it rejects a tracker
  double unused = 0.5;           ///< x: kept, without effect
  double repeatChance = 0.02;    ///< o: how likely a kernel may be to be drawn twice
  double faceFov = 100;          ///< v: of the cube faces of a 360 degree shot, in degrees
  double kernelsPerWorker = 24;  ///< S: queued before a batch is evaluated
  bool reportDraws = false;      ///< D
  RRand48 random{int32_t(0xC01DDEA1)};
};

/// A tracker tested between two grid frames, by its position in the object's list.
struct ErraticTest {
  int tracker = 0;
  int a = 0, b = 0;          ///< grid indices
  std::atomic<int> bad = 0;  ///< how many good kernels reject it
};

/// Trackers of two grid frames whose fitted motion judges the tests of that pair.
struct ErraticKernel {
  int a = 0, b = 0;
  std::vector<int> members;
  size_t firstTest = 0, testCount = 0;  ///< the pair's tests among the queued ones
};

class ErraticTask;

/// The erratic-tracker analysis of one solver object.
class ErraticAnalysis {
 public:
  /// With the finder's defaults and the shot's values.
  ErraticAnalysis(const MrvI& scene, int object);
  ~ErraticAnalysis();
  /// Groups such as "$8;h": a value, and the letter that takes it.
  void ParseSettings(std::string_view text);
  /// Puts the bad trackers in `bad` and the summary in `report`; returns how many are bad. Only reads the scene; a
  /// fresh analysis with the same settings gives the same answer.
  int Run(std::vector<int>& bad, std::string& report);

  ErraticFinder settings;

 private:
  friend class ErraticTask;
  using Samples = std::vector<std::vector<std::optional<MvPoint>>>;  // By grid frame and tracker.

  /// The values that follow from the settings, and the counts of a run, from the start.
  void Prepare();
  Samples Sample() const;
  std::optional<MvPoint> ProjectCubeFace(MvPoint uv, const Transform& face) const;
  template <class Map>
  void Analyse(const Samples& sampled, Map toPlane);
  void QueueFramePairs(int a);
  double Draw(double choices);
  std::vector<std::vector<int>> DistinctKernels(const std::vector<int>& pool);
  std::vector<std::vector<int>> RandomKernels(std::vector<int> pool);
  void QueueKernels(int a, int b, const std::vector<int>& pool, std::span<const int> tested);
  void EvaluateKernel(const ErraticKernel& kernel);
  void RunBatch();
  std::string Report(int bad) const;

  const MrvI& scene_;
  int shot_;
  std::vector<int> trackers_;
  double halfWidth_;
  int badThreshold_ = 1;
  std::vector<int> badMarks_;  // By list position: how many tests found the tracker bad.
  std::vector<int> histogram_;
  int minPool_ = 0, randomPool_ = 0;
  int travel_ = 0, travels_ = 0, allKernels_ = 0, badKernels_ = 0;
  Samples samples_;
  std::vector<std::pair<int, int>> testedTo_;  // Each tracker's latest pair of grid frames.
  // The queued records, the first `...Used_` of each; the others wait to be used again.
  std::deque<ErraticTest> tests_;
  std::vector<ErraticKernel> kernels_;
  size_t testsUsed_ = 0, kernelsUsed_ = 0;
  std::atomic<int> badKernelsInBatch_ = 0;
};
