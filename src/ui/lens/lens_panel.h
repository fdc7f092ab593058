// The Lens panel: field of view and focal length, zoom mode, distortion, and the alignment lines.
#pragma once

#include "core/platform/types.h"

class MrvI;

/// The panel as a child of the panel host.
HWND CreateLensPanel(MrvI& scene, HWND host);
/// Opens, or brings forward, the advanced lens controls of the active object's lens type.
void OpenAdvLensDialog(MrvI& scene);
