// The Save Sequence dialog: writes the preprocessed shot to disk as a movie or an image sequence.
#pragma once

#include "core/platform/types.h"

class MrvI;

/// Modal over `parent`; false when the user closed it without writing.
bool RunSaveSequenceDialog(MrvI& scene, HWND parent);
