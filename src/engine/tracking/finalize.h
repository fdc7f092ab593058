// Smoothing trackers, filling their short gaps, and locking them.
#pragma once

class MrvI;

struct FinalizeOptions {
  int filterFrames = 0;  ///< Half the width of the smoothing window.
  double strength = 1;   ///< 0 keeps the tracked path, 1 takes the smoothed one.
  int maxGap = 0;        ///< The greatest distance between two valid frames that is filled.
  int gapWindow = 1;     ///< The frames on each side of a gap that its fit uses.
  int first = 0, last = 0;
};

/// The active object's settings, over its whole shot.
FinalizeOptions GetFinalizeOptions(const MrvI& scene);
/// Finalizes the selected trackers and stores the settings in the active object, inside the caller's transaction.
void ApplyFinalize(MrvI& scene, const FinalizeOptions& options);
