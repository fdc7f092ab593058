// The Lines and Selected Line groups of the Lens panel: the working object's alignment lines, drawn in the camera
// view on one frame, and what places the scene from them.
#pragma once

#include "core/platform/types.h"

class MrvI;

void SetUpLensLines(MrvI& scene, HWND panel);
void RefreshLensLines(MrvI& scene, HWND panel);
/// False for a control that isn't one of the groups'.
bool RunLensLinesCommand(MrvI& scene, HWND panel, int id, int code);
/// When the panel goes: no more adding lines.
void EndLensLines(MrvI& scene);
