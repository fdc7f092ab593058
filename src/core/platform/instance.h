// The program's instance handle: stored once at start-up, given to window-class registration and window creation.
#pragma once

#include "core/platform/types.h"

/// Null until start-up stores it; on this platform the stored handle is itself null.
HINSTANCE AppInstance();
void SetAppInstance(HINSTANCE instance);
