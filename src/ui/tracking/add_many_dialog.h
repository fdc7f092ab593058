// "Add many trackers": trackers for a solved object from the blip trails that no tracker uses.
#pragma once

#include "core/platform/types.h"

class MrvI;

/// Modal over `parent`; the trackers come as one undo step. Returns how many were added; 0 when cancelled or refused.
int RunAddManyTrackers(MrvI& scene, HWND parent);
