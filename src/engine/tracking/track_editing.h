// Changes to one tracker's 2-D track as a whole, inside the caller's transaction. Frame ranges include both ends.
#pragma once

#include <optional>
#include <utility>
#include <vector>

class MrvI;

// A done tracker refuses these.

/// Also keys the frames at which tracking in the new direction starts.
void SetTkBackward(MrvI& scene, int tracker, bool backward);
/// Changes that one frame only.
void SetTkEnabledAtFrame(MrvI& scene, int tracker, int frame, bool on);
/// Without `keepPositions` the keys' frames become untracked.
void DeleteTkKeyRange(MrvI& scene, int tracker, int from, int to, bool keepPositions);
/// Makes a key of every tracked position.
void KeyAllTkFrames(MrvI& scene, int tracker);
/// Keeps the positions as they show, without any offset.
void BakeOutTkOffset(MrvI& scene, int tracker);
void ClearTkTrack(MrvI& scene, int tracker);
/// Stores every position again with the status that it now reports; for just before a tracker is marked done.
void RewriteTrackerTrack(MrvI& scene, int tracker);
/// Keys the offset on the frame before, so that editing it at this frame leaves that one alone.
void PinTkOffsetBefore(MrvI& scene, int tracker, int frame);

// These work on done trackers too.

std::vector<std::pair<int, int>> GetTkEnabledRanges(const MrvI& scene, int tracker, int from, int to);
/// Either way, an automatic tracker becomes a supervised one.
void SetTkDone(MrvI& scene, int tracker, bool done);
void InvalidateDisabledTkPositions(MrvI& scene, int tracker);
/// Forgets the blip that the tracker came from, which makes it golden.
void ClearTkLinks(MrvI& scene, int tracker);

// Glitches. `force` admits a done tracker. Axis 0 is u, 1 is v.

/// Cuts the frame from the end of a run, or keys it between its neighbours. False when there was nothing to do.
bool FixTkGlitch(MrvI& scene, int tracker, int frame, bool force);
/// The change from the frame before.
std::optional<double> GetTkStep(const MrvI& scene, int tracker, int frame, int axis);
/// Repairs whichever end of the step into the frame is the likelier culprit.
bool FixTkGlitchAt(MrvI& scene, int tracker, int frame, int axis, bool force);
