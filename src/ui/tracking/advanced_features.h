// The Advanced Feature Control dialog, which the Feature panel's Advanced button opens and closes.
#pragma once

#include "core/platform/types.h"

class MrvI;

/// Opens the modeless dialog, or closes it when it is open.
void ToggleAdvancedFeatures(MrvI& scene);
void CloseAdvancedFeatures();
/// Null while closed.
HWND AdvancedFeaturesDialog();
