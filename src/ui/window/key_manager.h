// The keyboard map's manager: every action with its key, and the panel that assigns a key to one.
#pragma once

#include "core/platform/types.h"

/// Modal. Changes are saved in "keybd14.ini" when the manager closes with OK.
void RunKeyManager(HWND owner);
