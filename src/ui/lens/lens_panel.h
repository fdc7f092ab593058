// The Lens panel: field of view and focal length, lens mode, sensor size, lens type and distortion.
#pragma once

#include "core/platform/types.h"

class MrvI;

/// The panel as a child of the panel host.
HWND CreateLensPanel(MrvI& scene, HWND host);

/// Registers the panel's texts, those of its Advanced Lens window among them, for translation; once, at start-up.
void RegisterLensPanelTexts();
