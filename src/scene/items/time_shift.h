#pragma once

#include "scene/db/address.h"

class MrvI;
class Scene;

/// Moves everything recorded on a shot `delta` frames later, after its footage gained frames at its start; a negative
/// delta drops what falls before frame 0. The shot already has its new length. Runs in the caller's transaction.
void ShiftShotTime(MrvI& scene, int shot, int delta);

/// Moves the keys of one track so that its value at the new frame 0 is what it showed there before.
void ShiftKeyTrack(MrvI& scene, const Address& track, int delta);

/// The same one list deeper: the track at element `sub` of `list`.
void ShiftSubKeyTrack(MrvI& scene, const Address& list, int sub, int delta);

/// Moves a list of enable keys. Keys that fall before frame 0 are dropped with `drop`; without it they move to frame 0,
/// where the last of them stays in force.
void ShiftEnableKeys(MrvI& scene, const Address& list, int delta, bool drop);

/// Moves a shot's per-frame list of areal maps, and the frame that each map refers to: -1 once it leaves the shot.
void ShiftAreaMapFrames(MrvI& scene, const Address& list, int delta);

/// Moves a per-frame list of axis locks, keeping the key bits on its first frame only.
void ShiftAxisLockList(MrvI& scene, const Address& list, int delta);

/// Moves the image preprocessor's keys of a shot or a preprocessor preset; they count whole frames, so an interlaced
/// shot (2 fields per frame) moves them by half the delta.
void ShiftPrepKeys(MrvI& scene, const Address& item, int delta, int fieldsPerFrame);
