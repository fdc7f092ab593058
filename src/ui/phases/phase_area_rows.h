// A phase kind's parameter table as the rows of a parameter area, and what the phase windows that show such areas
// share.
#pragma once

#include <span>

#include "core/base/gui_area_item.h"
#include "core/platform/types.h"
#include "engine/phases/phase.h"

class GuiArea;
class MrvI;

/// The rows of `table` for a parameter area whose first extra index is the phase's record number: each value row
/// addresses its attribute of that phase, a button carries its action as its number. Made once for each table and
/// kept while the program runs, since an area keeps pointers to the rows' texts.
std::span<const GuiAreaItem> PhaseAreaRows(std::span<const PhaseParamDesc> table);

/// Has the text fields of `areas` tell `dialog` of their text (kMsgEditorChanged with the control id) when their
/// typing ends, at Return or as the field loses the focus, rather than at each key: so that typing a list of names is
/// one undo step. Call it again after the area builds its controls.
void ReportTextsWhenTypingEnds(HWND dialog, std::span<GuiArea* const> areas);

/// Whether the text field `id` of `areas` shows the text that `phase` holds (true when there is no phase): a field
/// that reports an unchanged text has nothing to write.
bool PhaseTextUnchanged(const MrvI& scene, std::span<GuiArea* const> areas, int phase, int id);
