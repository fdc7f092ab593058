// Finds the trackers that don't move rigidly with the others, without a solve. For pairs of frames it fits the
// epipolar geometry to small random groups of trackers, the kernels, and counts how many good kernels reject a tracker.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class MrvI;

/// Each comment starts with the letter that sets the value in a settings text.
struct ErraticSettings {
  /// Over the whole of the object's shot.
  ErraticSettings(const MrvI& scene, int object);
  /// Groups such as "$8;h": a value, and the letter that takes it.
  void Parse(std::string_view text);

  int first, last;               ///< 0, 1
  int step = 5;                  ///< s: frames from one sample to the next
  int trim = 3;                  ///< d: valid frames left out at each end of a tracker's life
  int kernelSize = 12;           ///< k
  int kernels = 20;              ///< K: for each test
  double badShare = 0.5;         ///< b, in percent: the kernels that must reject a tracker
  double accuracy = 1;           ///< r: the largest residual of a good kernel, in pixels
  double outlier = 8;            ///< h: the residual at which it rejects a tracker
  double repeatChance = 0.02;    ///< o: how likely a kernel may be to be drawn twice
  double faceFov = 100;          ///< v: of the cube faces of a 360 degree shot, in degrees
  double kernelsPerWorker = 24;  ///< S: queued before a batch is evaluated
  bool reportDraws = false;      ///< D
};

struct ErraticResult {
  std::vector<int> trackers;
  std::string report;
};

/// Repeatable; only reads the scene.
ErraticResult FindErraticTrackers(const MrvI& scene, int object, const ErraticSettings& settings);
