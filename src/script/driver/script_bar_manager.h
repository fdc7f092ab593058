// The Script Bar Manager: a modeless dialog in which the artist creates, copies, renames and deletes script toolbars
// and edits their buttons. The toolbar file format is in script_toolbar.h.
#pragma once

#include "core/platform/types.h"

class MrvI;

/// Opens a new manager each time.
HWND OpenScriptBarManager(MrvI& scene, HWND parent);
