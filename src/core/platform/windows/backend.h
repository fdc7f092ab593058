// What the window records need of the desktop toolkit; qt/ defines it.
#pragma once

#include "core/platform/windows/window_record.h"

namespace platform::backend {

void Create(Window& window);
void Destroy(Window& window);
void ApplyGeometry(Window& window);
void ApplyVisibility(Window& window, bool activate);
/// Minimised, maximised or normal, as the style says.
void ApplyShowState(Window& window);
void ApplyTitle(Window& window);
void ApplyParent(Window& window);
void Restack(Window& window, bool toFront);
void Activate(Window& window);
void Focus(Window& window);
void Invalidate(Window& window);
/// The deepest visible window of a top-level window at a screen point.
HWND WindowAt(Window& topLevel, POINT point);

}  // namespace platform::backend
