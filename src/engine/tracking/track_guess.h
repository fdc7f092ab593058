// Where a tracker is expected at a frame that it has not been tracked on. Positions include the offset.
#pragma once

#include <optional>

#include "core/math/vector.h"

class MrvI;

/// Values of SHOT_HANDHELD.
inline constexpr int kPredictSteady = 0, kPredictHandHeld = 1, kPredictUseOthers = 2, kPredictRetrack = 3;

/// False when there is no guess, which leaves (0, 0), or only a position too many frames away, which is still given.
bool GetTkGuessUV(const MrvI& scene, int tracker, int frame, MvPoint& position);
/// A parabola through the tracker's last eight positions.
std::optional<MvPoint> GuessExtrapolate(const MrvI& scene, int tracker, int frame);
/// The tracker's previous position, moved as the object's other trackers moved.
std::optional<MvPoint> GuessUseOthers(const MrvI& scene, int tracker, int frame);
/// The frame itself when keyed, else the nearest tracked one behind it (for a planar, failing that, ahead); or -1.
int GetTkGuessFrame(const MrvI& scene, int tracker, int frame);
/// The frame that supplies the pattern, or with `otherSide` the next key ahead; -1 for none.
int GetTkRefFrame(const MrvI& scene, int tracker, int frame, bool otherSide = false);
