// The Edit menu's commands that belong to the main window: undo, notes and the preference panels.

#include "core/base/log.h"
#include "core/base/refused_action.h"
#include "core/language/language.h"
#include "core/os/assertion.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/menu.h"
#include "core/prefs/ids/footage_pref_ids.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"
#include "core/prefs/wf_prefs.h"
#include "scene/db/open_edit.h"
#include "scene/db/undo_history.h"
#include "scene/items/attributes/note.h"
#include "scene/items/interface_state.h"
#include "scene/items/other_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_windows.h"
#include "ui/window/branch_dialog.h"
#include "ui/window/commands.h"
#include "ui/window/configure_ais.h"
#include "ui/window/file_commands.h"
#include "ui/window/key_manager.h"
#include "ui/window/key_map.h"
#include "ui/window/main_window.h"
#include "ui/window/menus/built_in_commands.h"
#include "ui/window/preferences_panel.h"
#include "ui/window/room_tabs.h"
#include "ui/window/rooms.h"
#include "ui/window/scene_settings.h"
#include "ui/window/scene_window.h"
#include "ui/window/window_hooks.h"
#include "widgets/dialogs/prompt_for_text.h"

namespace {

constexpr int kUndoStepCount = 2 * kUndoMenuItems;

std::string StepLabel(MrvI& scene, bool redo) {
  std::string name;
  const bool has = redo ? Db(scene).RedoName(name) : Db(scene).UndoName(name);
  if (!has) return redo ? "Redo" : "Undo";
  return (redo ? "Redo " : "Undo ") + name;
}

// A half-made edit ends before undo; any other open step keeps undo away.
bool Idle(const MrvI& scene) { return !Db(scene).IsHolding() || HasOpenEdit(Db(scene)); }
// A command port client's open transaction keeps undo away as it keeps every change of the user's, and says why: the
// key and the menu item reach the command, which refuses with the reason, where a greyed item said nothing.
bool CanUndo(MrvI& scene) { return Db(scene).UndoCount() > 0 && (Idle(scene) || Db(scene).ClientHolds()); }
bool CanRedo(MrvI& scene) { return Db(scene).RedoCount() > 0 && (Idle(scene) || Db(scene).ClientHolds()); }

void RefuseBeneathTheClientsTransaction(const MrvI& scene) {
  if (Idle(scene)) return;
  throw RefusedAction(
      "A command port client's transaction is open, so the scene can't be changed now. Try again once the client has "
      "accepted or cancelled its changes."_tr);
}

void Undo(MrvI& scene) {
  RefuseBeneathTheClientsTransaction(scene);
  Db(scene).Undo();
  RefreshAfterUndo(scene);
}

void Redo(MrvI& scene) {
  RefuseBeneathTheClientsTransaction(scene);
  Db(scene).Redo();
  RefreshAfterUndo(scene);
}

void AddNote(MrvI& scene) {
  std::string text;
  if (!PromptForText(text, "Note text")) return;
  SceneTransaction transaction(Db(scene));
  const int note = Notes(scene).AddNote();
  Db(scene).PutS(text, NOTE, note, NOTE_TEXT);
  transaction.Accept("Add Note");
}

/// After the preferences panel: the window takes up what changed.
void OpenPreferences(MrvI& scene) {
  // What the panel applied stands also when it is cancelled, so the window takes it up either way.
  RunPreferencesPanel();
  InterfaceState& uiState = UiState(scene);
  uiState.view_flags =
      PrefBool(Pref::prefetchEna) ? uiState.view_flags | VIEW_PREFETCH : uiState.view_flags & ~VIEW_PREFETCH;
  MainWindowState& state = WindowState(scene);
  if (state.largeTabs) {
    state.largeTabs = false;
    if (state.topTabWindow) {
      RECT strip{};
      GetWindowRect(state.topTabWindow, &strip);
      SetWindowPos(state.topTabWindow, nullptr, 0, 0, strip.right - strip.left, TopTabber::BarHeight(),
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
  LayoutMainWindow(scene);
  RebuildRoomTabs(scene);
  Windows(scene).RedrawAll();
}

void ResetPreferences(MrvI& scene) {
  if (MessageBox(MainWindowOf(scene), "Reset every preference to its factory value?", "Moravelle",
                 MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
    return;
  if (std::string error; !ResetUserPreferences(error)) LogError("User presets: " + error);
  LayoutMainWindow(scene);
  RebuildRoomTabs(scene);
}

}  // namespace

void UndoRedoFromMenu(MrvI& scene, int id) {
  const bool undo = id >= kUndoStepCommands && id < kUndoStepCommands + kUndoStepCount / 2;
  const bool redo = id >= kUndoStepCommands + kUndoStepCount / 2 && id < kUndoStepCommands + kUndoStepCount;
  if (!undo && !redo) AssertFailed("0");
  const int item = id - kUndoStepCommands - (undo ? 0 : kUndoStepCount / 2);
  const std::vector<int>& table = WindowState(scene).undoMenuSteps;
  const int steps = item < int(table.size()) ? table[size_t(item)] : item;
  if (undo) {
    UndoSteps(Db(scene), steps);
  } else {
    RedoSteps(Db(scene), steps);
  }
  RefreshAfterUndo(scene);
}

void RegisterEditCommands() {
  InstallBranchDialog();
  RegisterCommands({
      {IDM_EDIT_UNDO, Undo, CanUndo, {}, [](MrvI& scene) { return StepLabel(scene, false); }},
      {IDM_EDIT_REDO, Redo, CanRedo, {}, [](MrvI& scene) { return StepLabel(scene, true); }},
      // The undo and redo menus: the first half undoes, the second half redoes.
      {kUndoStepCommands,
       [](MrvI& scene, int index) { UndoRedoFromMenu(scene, kUndoStepCommands + index); },
       [](MrvI& scene) { return Idle(scene); },
       {},
       {},
       kUndoStepCount},
      {IDM_EDIT_ADDNOTE, AddNote},
      {IDM_EDIT_PREFS, OpenPreferences},
      {IDM_EDIT_SETTINGS,
       [](MrvI& scene) {
         RecordUsage("EditSceneSettings");
         RunSceneSettingsDialog(scene);
       }},
      {IDM_EDIT_RESETPREFS, ResetPreferences},
      {IDM_LAUNCH_CONFIGAI,
       [](MrvI& scene) {
         // The permissions are the user's to grant: an AI client's request, however it comes, opens nothing.
         if (InterfaceState& ui = UiState(scene); ui.aiRequest) {
           LogError("AI attempting to open Configure AIs, blocked.");
           if (ui.recordErrors) ui.errorText += "MCPs may not use Edit/Configure AIs.";
           return;
         }
         RunConfigureAIsPanel(scene);
       }},
      {IDM_EDIT_KEYMGR,
       [](MrvI& scene) {
         const HWND main = MainWindowOf(scene);
         RunKeyManager(main);
         // The menus' shortcut labels and the toolbars show the keys just edited.
         if (main) {
           UpdateMenus(scene, GetMenu(main));
           UpdateMenuShortcuts(GetMenu(main), kKeysMain);
         }
         UpdateToolbar(scene, false);
       }},
      TogglePref(IDM_EDIT_CLICKON, Pref::clickon),
      // How the views' lassos select: the shape drawn, and what it takes.
      ChooseValue(IDM_EDIT_POLYGON, &InterfaceState::rectangular_lasso, 0),
      ChooseValue(IDM_EDIT_RECTANGLE, &InterfaceState::rectangular_lasso, 1),
      ChooseValue(IDM_EDIT_LASSOTRACKER, &InterfaceState::lasso_meshes, 0),
      ChooseValue(IDM_EDIT_LASSOMESH, &InterfaceState::lasso_meshes, 1),
      // GeoH editing: moving a child leaves its descendants in place; editing the rig's joints.
      ToggleBits(IDM_EDIT_LOCKCHILDREN, &InterfaceState::lock_children),
      ToggleBits(IDM_EDIT_ADJUSTRIG, &InterfaceState::adjust_rig),
  });
}
