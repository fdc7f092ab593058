// Joining, splitting and linking trackers, inside the caller's transaction.
#pragma once

class MrvI;

enum class CombineResult {
  Done = 1,
  TooFew = -1,
  DifferentTypes = -2,
  ConflictingLocks = -3,
  ConflictingDistances = -4,
  ConflictingLinks = -5,
  Cancelled = -6,
};

/// Replaces the selected trackers by one, which is done and selected. Any other result than Done changes nothing.
CombineResult CombineTrackers(MrvI& scene);
/// What to tell the user, untranslated; null for Done and Cancelled.
const char* CombineResultMessage(CombineResult result);

/// Leaves `into` done, and `from` for the caller to delete.
void MergeTracker(MrvI& scene, int from, int into);
/// Returns a new tracker that has the frames from `frame` on or, when tracking backward, those before it.
int SplitTracker(MrvI& scene, int tracker, int frame);

/// Links the one selected tracker to the partner, or to none for -1. Across a stereo pair the two are also named
/// alike; within an object `storeDistance` constrains them to their present distance.
void LinkStereoPair(MrvI& scene, int partner, bool storeDistance = false);
