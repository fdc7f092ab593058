// The Light panel: lights found from trackers and their shadows, their rays, colour and timing.
#pragma once

#include "core/platform/types.h"

class MrvI;

/// The panel as a child of the panel host.
HWND CreateLightPanel(MrvI& scene, HWND host);
void LightPanelRefresh(MrvI& scene, HWND panel);
