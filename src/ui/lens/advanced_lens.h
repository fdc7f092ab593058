// The advanced lens window: the Advanced Lens Controls dialog for a Classic lens, or the solver-controls panel of
// the camera's advanced lens type. At most one is open; it follows the camera's type as it changes.
#pragma once

#include "core/platform/types.h"

class ControlTipTable;
class MrvI;
class TipRecord;

/// The Advanced Lens window's tips, and the warning that the readme button shows: registered as the interface's texts
/// when first asked for.
const ControlTipTable& AdvancedLensTips();
const TipRecord& LensReadme();

/// Closes the open window; unless `reopen` is false, that is all. Then opens the one of the working object's
/// camera's type.
void OpenAdvLensDialog(MrvI& scene, bool reopen);
/// Null while none is open.
HWND AdvLensDialog(MrvI& scene);
/// Inside the open transaction, around the change of type: phase 0 before it, 1 after. Undo and redo then bring up
/// the window of the type they restore.
void RecordAdvLensTypeChange(MrvI& scene, int phase);
/// What a lens-type drop-down does when its row changes: one undo step "Change adv lens type", when the type differs.
void ChangeCameraLensType(MrvI& scene, int row);
