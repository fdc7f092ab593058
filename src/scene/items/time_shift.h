#pragma once

#include "scene/db/address.h"

class MrvI;
class Scene;

/// Moves everything recorded on a shot `delta` frames later, after its footage gained frames at its start; a negative
/// delta drops what falls before frame 0. The shot already has its new length. Runs in the caller's transaction.
void ShiftShotTime(MrvI& scene, int shot, int delta);

/// Moves the keys of one track so that its value at the new frame 0 is what it showed there before.
void ShiftKeyTrack(MrvI& scene, const Address& track, int delta);
