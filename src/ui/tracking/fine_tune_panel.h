// The "Fine-Tune Trackers" panel, a floating window over the main one.
#pragma once

#include "core/platform/types.h"

class MrvI;

/// Opens the panel, or closes it when it is open.
void ToggleFineTunePanel(MrvI& scene);
/// Null while closed.
HWND FineTunePanel();
