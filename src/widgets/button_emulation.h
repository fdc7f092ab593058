// A middle button for mice that have none.
#pragma once

#include "core/platform/types.h"

/// With the preference "No middle-mouse button" on, a left press with Alt held becomes a middle press and a right
/// press with Alt held a left press; the release that follows such a press is turned the same way. Every widget's
/// mouse goes through this, and so does the mouse of the views that have window procedures of their own.
void EmulateMiddleButton(UINT& message);
