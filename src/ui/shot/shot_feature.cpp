// The shot dialogs take their place in the shot-opening flow: the file chooser, the settings dialogs, and the Shot
// menu's commands that open, edit and add shots.

#include <functional>
#include <optional>
#include <string>

#include "core/platform/common_dialogs.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/messages.h"
#include "engine/formats/reader.h"
#include "engine/frames/open_shot.h"
#include "engine/frames/save_sequence.h"
#include "engine/frames/shot_info.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "ui/shot/image_list_editor.h"
#include "ui/shot/lens_workflow_dialog.h"
#include "ui/shot/save_sequence_dialog.h"
#include "ui/shot/shot_dialog.h"
#include "ui/window/commands.h"
#include "ui/window/features.h"
#include "ui/window/scene_window.h"
#include "ui/window/window_hooks.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/widget.h"

namespace {

ShotDialogResult RunShotSettings(ShotInfo& info, bool full) {
  return ShotDialogResult(EditShotSettings(info.scene, info, MainWindowOf(info.scene), !full));
}

// The questions of opening a shot (a moved image list, a list that could not be written) as message boxes and the save
// panel, owned by the main window.
class DialogReaderPrompts final : public ReaderPrompts {
 public:
  Answer Ask(const std::string& text, const std::string& caption, Buttons buttons) override {
    const UINT style = buttons == Buttons::YesNoCancel ? MB_YESNOCANCEL : MB_OKCANCEL | MB_ICONQUESTION;
    const int answer = MessageBox(AppMainWindow(), text, caption, style);
    return answer == IDYES || answer == IDOK ? Answer::Yes : answer == IDNO ? Answer::No : Answer::Cancel;
  }
  std::optional<std::string> ChooseSaveFile(const std::string& title, const std::string& filterName,
                                            const std::string& startPath) override {
    std::string path = startPath;
    if (!ChooseFileName(true, path, {{filterName, "*.ifl"}}, title, AppMainWindow())) return std::nullopt;
    return path;
  }
};

bool HasShot(MrvI& scene) {
  return Focus(scene).ActiveShot() >= 0 && Focus(scene).ActiveShot() < Db(scene).Count(SHOT);
}

/// Runs a shot operation as one undo step, or none when it is cancelled.
void InDialogSpan(MrvI& scene, const char* name, const std::function<bool()>& operation) {
  Db(scene).DialogStart();
  if (operation())
    Db(scene).DialogAccept(name);
  else
    Db(scene).DialogCancel();
  Focus(scene).SyncActiveObject();
  Windows(scene).RedrawAll();
}

void EditActiveShot(MrvI& scene) {
  InDialogSpan(scene, "Edit shot", [&] {
    return EditShot(scene, Focus(scene).ActiveShot(), {.settings = {}, .showSettings = true, .fullDialog = true});
  });
}

void ChangeShotImages(MrvI& scene) {
  const int task = RunLensWorkflowAssistant(scene);
  if (task == IDCANCEL) return;
  const int shot = Focus(scene).ActiveShot();
  InDialogSpan(scene, "Change shot images", [&] {
    Db(scene).Begin();
    AdjustShotForNewImages(scene, shot, task);
    Db(scene).Accept("Shot setup adjustment");
    // The edit chooses the new images and checks them with this shot's reader, so a question that reader asks of
    // them comes once; a cancelled choice undoes the adjustment with the rest of the span.
    return EditShot(scene, shot, {.changeImages = true, .settings = {}, .showSettings = true});
  });
}

// While an open that the user asked for runs, footage that won't open is said in a box, not only in the status line.
class ToldRefusals {
 public:
  ToldRefusals() {
    GetShotHooks().refused = [](MrvI& scene, const std::string& why) {
      MessageBox(MainWindowOf(scene), why, "Moravelle", MB_ICONEXCLAMATION);
    };
  }
  ToldRefusals(const ToldRefusals&) = delete;
  ~ToldRefusals() { GetShotHooks().refused = nullptr; }
};

void AddNewShot(MrvI& scene) {
  const ToldRefusals told;
  InDialogSpan(scene, "Add shot", [&] { return AddShot(scene, {}, {.settings = {}, .showSettings = true}) >= 0; });
}

void RegisterShotInterface() {
  ShotHooks& hooks = GetShotHooks();
  static DialogReaderPrompts prompts;
  hooks.prompts = &prompts;
  hooks.runShotDialog = RunShotSettings;
  SaveSequenceDialog() = [](MrvI& scene, HWND parent, const MovieOutputSettings& settings) {
    return RunSaveSequenceDialog(scene, parent ? parent : MainWindowOf(scene), settings);
  };
  // File > New ends with the shot settings, as a new shot's footage is seldom what it claims.
  WindowHooks().openShotFile = [](MrvI& scene, const std::string& path) {
    const ToldRefusals told;
    return OpenShot(scene, Focus(scene).ActiveShot(), path, {.settings = {}, .showSettings = true});
  };
  RegisterCommands(
      {{IDM_SHOT_EDIT, EditActiveShot, HasShot},
       {IDM_SHOT_CHGIMG, ChangeShotImages, HasShot},
       {IDM_SHOT_ADD, AddNewShot},
       {IDM_SHOT_SAVESEQ,
        [](MrvI& scene) { SaveSequence(scene, Focus(scene).ActiveShot(), MainWindowOf(scene), false, true, 1, 0); },
        HasShot},
       {IDM_SHOT_EDITSURVEY, [](MrvI& scene) { IFLUI::EditSurveyShot(scene, Focus(scene).ActiveShot()); }, HasShot},
       {IDM_FILE_ADDSURVEY, [](MrvI& scene) { AddSurveyShot(scene); }}});
}

}  // namespace

const Feature kShotFeature(RegisterShotInterface);
