// Finds the blips of a shot's frames, inside the caller's transaction.
#pragma once

#include "core/base/progress.h"

class MrvI;

/// Replaces the blips and areal maps of a range, in both eyes of a stereo pair. After a cancel the frames not reached
/// keep what they had. False, with a message to the user, when the two eyes don't match.
bool FindBlips(MrvI& scene, int shot, int first, int last, Progress& progress = NoProgress());
/// The blips of one frame of one eye, without an areal map.
void FindFrameBlips(MrvI& scene, int shot, int frame);
/// Gives each blip the object of the last roto layer that holds it, or else the one whose alpha level lies under it.
void AssignBlipObjects(MrvI& scene, int shot, int first, int last);
