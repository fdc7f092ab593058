// The Edit menu.

#include "scene/db/undo_history.h"
#include "scene/items/mrvi.h"
#include "ui/window/file_commands.h"
#include "ui/window/menus/built_in_commands.h"

namespace {

constexpr int kUndoStepCount = 100;

std::string StepLabel(MrvI& scene, bool redo) {
  std::string name;
  const bool has = redo ? scene.RedoName(name) : scene.UndoName(name);
  if (!has) return redo ? "Redo" : "Undo";
  return (redo ? "Redo " : "Undo ") + name;
}

}  // namespace

void RegisterEditCommands() {
  RegisterCommands({
      {IDM_EDIT_UNDO,
       [](MrvI& scene) {
         scene.Undo();
         RefreshAfterUndo(scene);
       },
       [](MrvI& scene) { return scene.UndoCount() > 0 && !scene.IsHolding(); },
       {},
       [](MrvI& scene) { return StepLabel(scene, false); }},
      {IDM_EDIT_REDO,
       [](MrvI& scene) {
         scene.Redo();
         RefreshAfterUndo(scene);
       },
       [](MrvI& scene) { return scene.RedoCount() > 0 && !scene.IsHolding(); },
       {},
       [](MrvI& scene) { return StepLabel(scene, true); }},
      // The undo and redo menus: the first half undoes that many steps plus one, the second half redoes.
      {kUndoStepCommands,
       [](MrvI& scene, int index) {
         if (index < kUndoStepCount / 2)
           UndoSteps(scene, index + 1);
         else
           RedoSteps(scene, index - kUndoStepCount / 2 + 1);
         RefreshAfterUndo(scene);
       },
       [](MrvI& scene) { return !scene.IsHolding(); },
       {},
       {},
       kUndoStepCount},
  });
}
