// The Feature panel: automatic tracking (blips, edges, corners), its settings, and the Advanced Feature Control dialog.
#pragma once

#include "core/platform/types.h"

class MrvI;

/// The panel as a child of the panel host.
HWND CreateFeaturePanel(MrvI& scene, HWND host);
/// Opens, or brings forward, the Advanced Feature Control dialog.
void OpenAdvancedFeatureControl(MrvI& scene);
/// Brings the dialog up to date, when it is open.
void RefreshAdvancedFeatures(MrvI& scene);
