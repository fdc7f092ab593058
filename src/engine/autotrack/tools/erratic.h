// Finds the trackers that don't move rigidly with the others, without a solve. For pairs of frames it fits the
// epipolar geometry to small random groups of trackers, the kernels, and counts how many good kernels reject a tracker.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/base/random.h"

class MrvI;

/// The finder of one solver object. Each comment starts with the letter that sets the value in an option text.
struct ErraticFinder {
  /// Bound to the object and its shot, over the whole of the shot, with every value at its default.
  ErraticFinder(const MrvI& scene, int object);
  /// Groups such as "$8;h": a value, and the letter that takes it.
  void ParseSettings(std::string_view text);
  /// Puts the bad trackers in `bad` and the summary in `report`; returns how many are bad. Repeatable with a fresh
  /// finder; only reads the scene.
  int Run(std::vector<int>& bad, std::string& report);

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
