#pragma once

#include <array>

#include "core/math/transform.h"
#include "scene/items/stereo_values.h"

class MrvI;

/// Dominant eye from secondary eye, from the six STEREO_ channels and SHOT_STDOMIN.
Transform StereoRelation(const StereoValues& values, int dominance);

/// Bits of SetViaStereo's `paths`.
inline constexpr int kStereoSeedPaths = 1, kStereoSolvedPaths = 2;

/// Where each of the six values comes from; one not taken from its track is measured on the pair as it stands.
enum class StereoValueSource { AllTracks = -1, TracksUnlessAsIs = 0, KnownTracks = 1 };

/// Rewrites the cameras of a stereo pair over a range of frames to match its stereo values. A positive `direction` sets
/// the right camera from the left, a negative one the left from the right, and 0 both about their midpoint.
void SetViaStereo(MrvI& scene, int shot, int first, int last, int direction, int paths, StereoValueSource source);
