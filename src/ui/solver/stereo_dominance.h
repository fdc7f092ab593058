// Making the other camera of a stereo pair dominant: the cameras swap solving modes, and the links from the secondary
// camera's trackers to their partners on the dominant camera are turned round, with their seeds and locks.
#pragma once

#include "core/platform/types.h"

class MrvI;

/// Writes SHOT_STDOMIN of the left shot (0 left, 1 right, 2 centre-left, 3 centre-right). When the dominant camera
/// changes sides it asks whether to flip the links; Cancel writes nothing and returns false. Runs inside the caller's
/// transaction.
bool ChangeStereoDominance(MrvI& scene, HWND owner, int leftShot, int dominance);
/// The reversal itself, for the objects seen through the left shot and their opposites.
void FlipStereoLinks(MrvI& scene, int leftShot);
