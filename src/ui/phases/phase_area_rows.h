// A phase kind's parameter table as the rows of a parameter area.
#pragma once

#include <span>

#include "core/base/gui_area_item.h"
#include "engine/phases/phase.h"

/// The rows of `table` for a parameter area whose first extra index is the phase's record number: each value row
/// addresses its attribute of that phase, a button carries its action as its number. Made once for each table and
/// kept while the program runs, since an area keeps pointers to the rows' texts.
std::span<const GuiAreaItem> PhaseAreaRows(std::span<const PhaseParamDesc> table);
