// Where a top-level window that has no stored place of its own first appears.
#pragma once

#include "core/platform/types.h"

/// The next place of the cascade that top-level windows made without a position take, for a frame of this size; each
/// call moves the cascade on, as making such a window does.
POINT NextCascadePosition(int width, int height);
