// Running texture extraction behind a modal progress dialog with a Cancel button, on a thread of its own while the
// main thread serves the dialog.
#pragma once

#include "core/platform/types.h"
#include "engine/texture/texture_extraction.h"

class MrvI;

/// One mesh, or all (-1). The run is one undo step "Compute textures" unless a step is open already, which then keeps
/// what was done and is left to its owner; a cancelled run of its own leaves nothing. Problems are shown at the end.
TextureRunReport RunTextureExtractionDialog(MrvI& scene, HWND parent, int mesh);
