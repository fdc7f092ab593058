// What the window records need of the desktop toolkit; qt/ defines it.
#pragma once

#include "core/platform/windows/window_record.h"

namespace platform::backend {

void Create(MacWindow& window);
void Destroy(MacWindow& window);
void ApplyGeometry(MacWindow& window);
void ApplyVisibility(MacWindow& window, bool activate);
/// Minimised, maximised or normal, as the style says.
void ApplyShowState(MacWindow& window);
void ApplyTitle(MacWindow& window);
void ApplyParent(MacWindow& window);
void Restack(MacWindow& window, bool toFront);
/// Stays on top of ordinary windows when the extended style says WS_EX_TOPMOST.
void ApplyFloating(MacWindow& window);
void Activate(MacWindow& window);
void Focus(MacWindow& window);
void Invalidate(MacWindow& window);
/// The deepest visible window of a top-level window at a screen point.
HWND WindowAt(MacWindow& topLevel, POINT point);

}  // namespace platform::backend
