// Solid pens in the colour preferences, kept for the views that draw with them on every paint.
#pragma once

#include "core/platform/types.h"
#include "core/prefs/ui_colors.h"

/// A solid pen of the colour preference and width (0: the thinnest line), made again when the preference's colour
/// changes. The caller does not delete it.
HPEN GetPrefPen(UiColor color, int width);
/// Deletes the pens that GetPrefPen keeps, at the end of a run.
void ReleasePrefPens();
