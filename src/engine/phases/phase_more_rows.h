// Rows of a kind's parameters that its panel table leaves out, such as those only a larger settings dialog shows.
// Their names and ranges are found like the panel's own: by scripts, the phase clipboard and the graph editor.
#pragma once

#include <span>

#include "engine/phases/phase.h"

/// Registered while the kinds are entered into the phase factory, before any phase is made.
void RegisterMoreParamRows(int kind, std::span<const PhaseParamDesc> rows);
