// "Add many trackers": trackers for a solved object from the blip trails that no tracker uses.
#pragma once

#include <span>

#include "core/math/vector.h"
#include "core/platform/types.h"

class MrvI;

/// For the object at the frame, keeping the trackers inside `lasso` (image coordinates) when the settings ask it: the
/// settings dialog, modal over `parent`, then the trackers as one undo step; without a parent on the remembered
/// settings. A refusal is shown over the parent. Returns how many were added; 0 when cancelled or refused.
int RunAddManyTrackers(MrvI& scene, HWND parent, int object, int frame, std::span<const MvPoint> lasso);
