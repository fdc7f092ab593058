// The Project Preference Selector (File > Project Selector): loads a project into the working settings, saves the
// scene's settings back into its project or as a new one, and edits the two short names.
#include "core/base/log.h"
#include "core/language/language.h"
#include "core/platform/application.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/controls.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/shell_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "core/prefs/preset_store.h"
#include "core/prefs/wf_preset.h"
#include "scene/items/scene_windows.h"
#include "ui/presets/preset_dialogs.h"
#include "ui/presets/project_values.h"
#include "ui/window/commands.h"
#include "ui/window/features.h"
#include "ui/window/main_window.h"
#include "ui/window/scene_window.h"
#include "ui/window/window_hooks.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/toolkit_host.h"
#include "widgets/tooltip.h"
#include "widgets/widget.h"

namespace {

constexpr char kProjectType[] = "CompletePreset";

const DialogTemplate kProjectTemplate{
    IDD_PROJECT,
    "Project Preference Selector",
    357,
    278,
    dlg::kPopup,
    {
        dlg::DefButton(IDC_PRJ_LOAD, "Load", {300, 28, 50, 14}),
        dlg::Button(IDC_PRJ_SAVE, "Save", {300, 190, 50, 14}),
        dlg::Button(IDC_PRJ_SAVEAS, "Save As", {300, 209, 50, 14}),
        dlg::Button(IDC_PRJ_FILTMPLT, "Project Tag Manager", {300, 69, 50, 28}).With(BS_MULTILINE),
        dlg::Group("User-Level (New Scene) Project Values", {5, 10, 272, 127}),
        dlg::Label("The preset source for this (User) project:", {14, 93, 236, 15}),
        dlg::Label("Originating Project Name:", {14, 25, 236, 14}),
        dlg::Label("", {21, 46, 236, 14}, IDC_PRJ_NAME),
        dlg::Edit(IDC_PRJ_SHORTNAME, {141, 69, 115, 14}).With(ES_CENTER),
        dlg::RightLabel("(User) Short name:", {23, 69, 112, 14}),
        dlg::Label("", {21, 112, 236, 14}, IDC_PRJ_FULLPATH),
        dlg::Group("Scene-Level (Active) Project Values (Informational)", {5, 144, 272, 127}),
        dlg::Label("Scene's Originating Project Name:", {14, 161, 236, 14}),
        dlg::Label("The preset source for this (Scene) project:", {14, 229, 236, 15}),
        dlg::Label("", {21, 181, 236, 14}, IDC_PRJ_SCNNAME),
        dlg::Edit(IDC_PRJ_SCNSHORTNAME, {141, 205, 115, 14}).With(ES_CENTER),
        dlg::RightLabel("(Scene) Short name:", {23, 205, 112, 14}),
        dlg::Label("", {21, 248, 236, 14}, IDC_PRJ_SCNFULLPATH),
    }};

const ControlTipTable kProjectTips{
    "projctrl",
    {
        {IDC_PRJ_LOAD,
         "Load project presets to be used to create later new scenes, and optionally update the current scene."},
        {IDC_PRJ_SAVE,
         "Update the original preset at the full path name with the current presets of this scene. Optionally update "
         "the default (User) settings for later new scenes to match the current settings."},
        {IDC_PRJ_SAVEAS,
         "Save the current scene's presets as a new project preset. Optionally update the default (User) settings for "
         "later new scenes to match the current settings."},
        {IDC_PRJ_FILTMPLT,
         "Open the Project Tag Manager, so that you can use tags to set up preferences that configure where various "
         "file types, including specific exports, are placed."},
        {IDC_PRJ_NAME, "The name of the project preset from which the new-scene presets were loaded."},
        {IDC_PRJ_SHORTNAME,
         "The short abbreviated name of the project name in the User preset; you can edit it. To affect the "
         "originating preset, you need to change the *Scene* value, and Save it back to the originating preset."},
        {IDC_PRJ_FULLPATH,
         "The full path name of the project preset from which the new-scene presets were loaded. NOT used for the "
         "Save button --- the Scene path is used."},
        {IDC_PRJ_SCNNAME, "The name of the project preset from which the current scene's presets were loaded."},
        {IDC_PRJ_SCNSHORTNAME,
         "The short abbreviated name of the project name in the current scene preset; you can edit it. To affect the "
         "originating preset, you need to Save back to it."},
        {IDC_PRJ_SCNFULLPATH,
         "The full path name of the project preset from which the current scene's presets were loaded. This is used "
         "for the Save button."},
    }};

int Ask(const std::string& text, UINT buttons) {
  return MessageBox(GetDialogParent(), text, "Moravelle", buttons | MB_ICONQUESTION | MB_TASKMODAL);
}

void ShowValues(HWND dialog, WFPreset* preset, int nameId, int shortId, int pathId) {
  if (!preset) return;
  RefreshProjectInfo(*preset);
  SetDlgItemStr(dialog, nameId, preset->GetStringValue(kProjectName).value_or(""));
  SetDlgItemStr(dialog, shortId, preset->GetStringValue(kShortProjectName).value_or(""));
  const std::string path = preset->GetStringValue(kProjectPath).value_or("");
  SetDlgItemStr(dialog, pathId, PresetStore().FindByPath(path) ? path : "Missing: " + path);
}

void ShowProjectValues(HWND dialog) {
  ShowValues(dialog, CurrentPreset(WFSRC_USER), IDC_PRJ_NAME, IDC_PRJ_SHORTNAME, IDC_PRJ_FULLPATH);
  ShowValues(dialog, CurrentPreset(WFSRC_SCENE), IDC_PRJ_SCNNAME, IDC_PRJ_SCNSHORTNAME, IDC_PRJ_SCNFULLPATH);
}

void Load(MrvI& scene, HWND dialog) {
  WFPresetStore& store = PresetStore();
  store.Begin();
  WFPreset* user = CurrentPreset(WFSRC_USER, true);
  WFPreset* current = CurrentPreset(WFSRC_SCENE, true);
  WFPreset* chosen = user && current ? SelectSourcePreset(dialog, kProjectType, current, nullptr) : nullptr;
  if (!chosen || chosen == CancelledPreset()) return store.Cancel();
  const int answer =
      chosen == user ? Ask("OK to restore the Scene's settings to match the current User-level defaults?", MB_OKCANCEL)
                     : Ask("Update the current .mvi file's Scene/Current settings to correspond to the "
                           "newly-loaded defaults? (maybe)"_tr,
                           MB_YESNOCANCEL);
  if (answer == IDCANCEL) return store.Cancel();
  LoadProject(scene, *chosen, answer == IDYES || answer == IDOK);
  ShowProjectValues(dialog);
  // The interface follows the loaded settings; what that changes in the presets joins the step, so that one undo
  // takes the project and the interface it brought back together.
  ConfigureUI(scene);
  store.Accept("Set project");
}

void Save(MrvI& scene, HWND dialog) {
  WFPresetStore& store = PresetStore();
  store.Begin();
  WFPreset* user = CurrentPreset(WFSRC_USER, true);
  WFPreset* current = CurrentPreset(WFSRC_SCENE, true);
  if (!user || !current) return store.Cancel();
  RefreshProjectInfo(*current);
  const std::optional<std::string> path = current->GetStringValue(kProjectPath);
  WFPreset* target = path ? store.FindByPath(*path) : nullptr;
  if (!path || !target) {
    store.Cancel();
    PostMessage(dialog, WM_COMMAND, WPARAM(IDC_PRJ_SAVEAS), 0);
    return;
  }
  const int answer = Ask("About to update the original preset (" + target->Name() +
                             ") from the current Scene settings. Update the User/Current area also?",
                         MB_YESNOCANCEL);
  if (answer == IDCANCEL) return store.Cancel();
  CopyPresetContents(*current, *target);
  std::string shortName = current->GetStringValue(kShortProjectName).value_or("");
  if (shortName.empty()) {
    shortName = target->Name();
    current->SetStringValue(kShortProjectName, shortName);
  }
  target->SetStringValue(kShortProjectName, shortName);
  if (answer == IDYES) {
    CopyPresetContents(*current, *user);
    SetProjectValues(*user, *target, shortName);
  }
  store.Accept("Update project");
  ShowProjectValues(dialog);
  Windows(scene).RedrawAll(0);
}

void SaveAs(MrvI& scene, HWND dialog) {
  WFPresetStore& store = PresetStore();
  store.Begin();
  WFPreset* user = CurrentPreset(WFSRC_USER, true);
  WFPreset* current = CurrentPreset(WFSRC_SCENE, true);
  std::string name = current ? current->GetStringValue(kProjectName).value_or("") : "";
  WFPreset* destination =
      user && current ? SelectSaveDestination(dialog, "", kProjectType, current, nullptr, name) : nullptr;
  if (!destination) return store.Cancel();
  WFPreset* project = store.FindChild(destination, name, kProjectType);
  if (!project) {
    MessageBeep();
    return store.Cancel();
  }
  if (project == user) {
    MessageBox(GetDialogParent(),
               "To create a saved project, please save it to a new preset location, rather than trying to overwrite "
               "the user-level Current settings.",
               "Moravelle", MB_OK | MB_ICONINFORMATION | MB_TASKMODAL);
    return store.Cancel();
  }
  const int answer =
      Ask("Update the current User/Current settings to correspond this new project? (yes)", MB_YESNOCANCEL);
  if (answer == IDCANCEL) return store.Cancel();
  CopyPresetContents(*current, *project);
  std::string shortName = current->GetStringValue(kShortProjectName).value_or("");
  if (shortName.empty()) {
    shortName = project->Name();
    project->SetStringValue(kShortProjectName, shortName);
  }
  SetProjectValues(*current, *project, shortName);
  if (answer == IDYES) {
    CopyPresetContents(*current, *user);
    SetProjectValues(*user, *project, shortName);
  }
  store.Accept("Save as project");
  ShowProjectValues(dialog);
  Windows(scene).RedrawAll(0);
}

void ShortNameTyped(MrvI& scene, HWND dialog, int id) {
  const bool userLevel = id == IDC_PRJ_SHORTNAME;
  if (WFPreset* preset = CurrentPreset(userLevel ? WFSRC_USER : WFSRC_SCENE)) {
    const char* step = userLevel ? "Typing User short name" : "Typing Scene short name";
    WFPresetStore& store = PresetStore();
    store.Continue(step);
    preset->SetStringValue(kShortProjectName, GetDlgItemStr(dialog, id));
    store.Accept(step);
  }
  Windows(scene).RedrawAll(0);
}

MrvI* SceneOf(HWND dialog) { return reinterpret_cast<MrvI*>(GetWindowLongPtr(dialog, GWLP_USERDATA)); }

INT_PTR ProjectDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtr(dialog, GWLP_USERDATA, lParam);
    open_adjust(dialog, IDD_PROJECT);
    ShowProjectValues(dialog);
    SetDialogToolTips(kProjectTips, dialog);
    ReportUIEvent(IDD_PROJECT, dialog, UIEventType::DialogOpened);
    return 1;
  }
  MrvI* scene = SceneOf(dialog);
  if (!scene) return 0;
  switch (message) {
    case WM_CLOSE: EndDialog(dialog, 0); return 1;
    case WM_DESTROY:
      ReportUIEvent(IDD_PROJECT, dialog, UIEventType::DialogClosed);
      RemoveDialogToolTips(kProjectTips, dialog);
      SetWindowLongPtr(dialog, GWLP_USERDATA, 0);
      return 0;
    case kMsgEditorChanged:
      if (int(wParam) == IDC_PRJ_SHORTNAME || int(wParam) == IDC_PRJ_SCNSHORTNAME)
        ShortNameTyped(*scene, dialog, int(wParam));
      return 1;
    case WM_COMMAND: {
      const UIEventScope report(LOWORD(wParam), dialog);
      switch (LOWORD(wParam)) {
        case IDC_PRJ_LOAD: Load(*scene, dialog); break;
        case IDC_PRJ_SAVE: Save(*scene, dialog); break;
        case IDC_PRJ_SAVEAS: SaveAs(*scene, dialog); break;
        case IDC_PRJ_FILTMPLT:
          if (const auto command = CallHook(WindowHooks().findScriptCommand, *scene, "Project Tag Manager"))
            PostMessage(MainWindowOf(*scene), WM_COMMAND, WPARAM(*command));
          break;
        case IDCANCEL: EndDialog(dialog, 0); break;
        default: break;
      }
      return 1;
    }
    default: return ThemedDialogMessage(dialog, message, wParam);
  }
}

}  // namespace

void LoadProject(MrvI&, WFPreset& chosen, bool intoScene, std::string* errors) {
  WFPresetStore& store = PresetStore();
  WFPreset* user = CurrentPreset(WFSRC_USER, true);
  WFPreset* current = CurrentPreset(WFSRC_SCENE, true);
  if (!user || !current) return;
  const std::string shortName = ShortNameOf(chosen);
  if (&chosen != user) {
    CopyPresetContents(chosen, *user);
    SetProjectValues(*user, chosen, shortName);
  }
  if (intoScene) {
    CopyPresetContents(chosen, *current);
    SetProjectValues(*current, chosen, shortName);
  }
  // A library that won't save or open doesn't stop the load: the settings are taken, and the reasons logged.
  std::string messages;
  store.SaveSources(false, messages);
  store.LoadOtherSources(messages);
  if (messages.empty()) return;
  LogInfo(messages);
  if (errors) *errors += messages;
}

void RunProjectSelector(MrvI& scene) {
  DialogBoxParam(kProjectTemplate, MainWindowOf(scene), ProjectDialogProc, reinterpret_cast<LPARAM>(&scene));
}

namespace {

void RegisterProjectSelector() { RegisterCommands({{IDM_FILE_PROJECT, RunProjectSelector}}); }
const Feature kProjectSelectorFeature(RegisterProjectSelector);

}  // namespace
