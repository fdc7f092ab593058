// The Feature panel: automatic tracking of the active shot, from blips to trails to trackers.
#pragma once

#include "core/platform/types.h"

class MrvI;

/// The panel as a child of the panel host.
HWND CreateFeaturePanel(MrvI& scene, HWND host);
