// Links the blips of each frame with those of the usable frame before it, where two choose each other unambiguously.
#pragma once

#include "core/base/progress.h"

class MrvI;

/// Both eyes of a stereo pair, and then across the pair. A cancel leaves the remaining frames their old links.
void LinkShot(MrvI& scene, int shot, int first, int last, Progress& progress = NoProgress());
/// Along one shot when the two are the same, else from a left eye to its right. False when cancelled.
bool LinkFrames(MrvI& scene, int shotA, int shotB, int first, int last, Progress& progress = NoProgress());
/// Sets up the optical flow that motion mode 4 predicts with, for linking the shot's frames.
void PrepareFlowField(MrvI& scene, int shot);
