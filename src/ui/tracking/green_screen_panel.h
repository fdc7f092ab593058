// The "Screen Keying Control" panel, a floating window over the main one.
#pragma once

#include "core/platform/types.h"

class MrvI;

/// Closes the panel when it is open; otherwise turns keying on for the shot (see SetUpGreenScreen) and opens it.
void ToggleGreenScreenPanel(MrvI& scene);
/// Null while closed.
HWND GreenScreenPanel();
/// What the camera view shows while the panel is open: only the key's mask, and clicks that pick the key colour.
bool GreenScreenMaskShown();
bool GreenScreenEyedropperOn();
/// After a click in the camera view has picked the key colour.
void EndGreenScreenEyedropper();
