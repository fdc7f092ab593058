// The Viewport Layout Manager (Window > Viewport Layout Manager): the scene's set of viewport layouts, with the one
// the main window shows, added, renamed, deleted and reset, each layout's panes edited in the panes editor, whole sets
// loaded from and saved as presets, and the preset history stepped. Cancel takes back every preset change made while
// it was open.
#pragma once

#include "core/platform/types.h"

class MrvI;

/// Modal. Afterwards the main window shows the chosen layout, or the first when that one is gone.
void RunViewportLayoutManager(MrvI& scene, HWND owner);
