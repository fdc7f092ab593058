// Calls that ported drawing code makes and that have nothing to do here: they are accepted and change nothing.
#pragma once

#include "core/platform/types.h"

/// Stretched copies are always filtered. Answers 0, as for a context without a previous mode.
int SetStretchBltMode(HDC dc, int mode);
/// There are no icon resources: answers null.
HICON LoadIcon(HINSTANCE instance, int id);
