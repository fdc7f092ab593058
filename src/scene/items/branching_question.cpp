#include "scene/items/branching_question.h"

#include "core/language/language.h"
#include "core/os/assertion.h"
#include "core/platform/input.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/prefs.h"
#include "core/prefs/wf_prefs.h"
#include "scene/items/mrvi.h"
#include "scene/items/user_interface.h"

bool IsBranchingQuestionDue(const MrvI& scene) {
  return !PrefBool(Pref::askAboutUndoBranching) && !scene.IsHolding() && !PresetStore().IsHolding();
}

void AskBranchingQuestion(MrvI& scene, const std::any& owner) {
  // A box in the middle of a drag would take the mouse from the window that holds it; the next Redo asks again.
  if (!IsBranchingQuestionDue(scene) || GetCapture()) return;
  AddCrashBreadcrumb("Asking about branching undo");
  const int answer = scene.UserInterface().ShowMessage(
      "Enable branching undo capability? If on, when you make a change after some UNDOs, a branch is created so you can try different possibilities. If off, the undone actions are lost and can't be restored."_tr,
      "Moravelle", app::kYesNo | app::kIconQuestion, owner);
  // Someone took the presets meanwhile; the question will come again.
  if (PresetStore().IsHolding()) return;
  const WFPrefs prefs;
  prefs.Begin();
  prefs.SetIntChecked(Pref::undoBranching, answer == app::kAnswerYes);
  prefs.SetIntChecked(Pref::askAboutUndoBranching, 1);
  prefs.Accept("Undo branching setting");
}
