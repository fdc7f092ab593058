// The 3-D panel: creating built-in meshes, and moving, rotating and scaling the selected ones.
#pragma once

#include "core/platform/types.h"

class MrvI;

/// The panel as a child of the panel host.
HWND CreateXyzPanel(MrvI& scene, HWND host);
/// Brings every control up to date from the selection.
void RefreshXyzPanel(MrvI& scene, HWND panel);
/// Whether the selection can be deleted from the panel, and deleting it, as its Delete button does.
bool CanDeleteXyzSelection(MrvI& scene);
void DeleteXyzSelection(MrvI& scene);
