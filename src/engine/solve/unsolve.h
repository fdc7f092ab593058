// Taking back part of an object's solve, so that a refine can redo it. Writes join the caller's transaction.
#pragma once

#include <string>

class MrvI;

struct UnsolveOptions {
  int frameCount = 0;  ///< the length of the range in range modes 0 and 1
  /// 0 the last frameCount solved frames, 1 the first, 2 the playback range, 3 none (only the clean-up passes), any
  /// other value the whole shot.
  int rangeMode = -1;
  /// Clean up every solved frame and tracker, not only what the range touched; no trim; count discontinuities.
  bool allFrames = false;
  int minTrackerFrames = 0;  ///< a tracker left with fewer solved frames is unsolved
  int minFrameTrackers = 0;  ///< a frame left with fewer solved trackers is unsolved; also what links two frames
};

/// Unsolves the range and cleans up, re-interpolates the solved path, re-solves the zero-weighted trackers and leaves
/// the object in a refine mode. `report` gets "UNSOLVE: ..." lines, and stays as it was when there is no solved path.
void UnsolveObject(MrvI& scene, int object, const UnsolveOptions& options, std::string& report);
