// The Vertex Cache Control Panel: a small floating window that sets or clears the selected mesh's vertex-cache file,
// says whether the cache was built Z-up or Y-up, slides it in time by a frame offset and opens its folder.
#pragma once

#include "core/platform/types.h"

class MrvI;

/// Opens the panel, or closes it when it is open.
void ToggleVertexCachePanel(MrvI& scene);
/// The open panel; null when it is closed.
HWND VertexCachePanel();
/// Shows the selected mesh's settings: all controls work only with exactly one mesh selected.
void RefreshVertexCachePanel(MrvI& scene, HWND panel);
