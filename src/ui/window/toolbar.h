// The toolbar dialogs of the main window. UpdateToolbar and UpdateSelectionSummary are in main_window.h.
#pragma once

#include <memory>
#include <vector>

#include "core/platform/types.h"

class Boxer;
class MrvI;
class Thing;
struct TipText;

/// The toolbar, the undo bar, the support bar and the selection box, as children of the main window.
void CreateToolbarDialogs(MrvI& scene, HWND parent);
/// The step that Undo (or Redo) would take, in the interface's language and in English, with the menu command's key.
TipText UndoStepTip(MrvI& scene, bool redo);
/// The tooltips of the undo bar, or of the support bar.
void SetToolbarTooltips(MrvI& scene, bool support);
/// The items of the selection box's list, in list order.
std::vector<std::unique_ptr<Thing>>& SelectList(MrvI& scene);
void FillSelectList(MrvI& scene, Boxer& box);
/// What the selection box lists now, in list order: objects, meshes, lights, extra points and the active object's
/// trackers, by name.
std::vector<std::unique_ptr<Thing>> SelectListItems(MrvI& scene);
