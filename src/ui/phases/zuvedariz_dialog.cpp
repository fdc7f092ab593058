// Shot > ZuveDariz and the ZuveDariz Phase Settings dialog. The dialog keeps nothing of its own: it shows the one
// selected ZuveDariz phase (or the phase it is locked to) and every change is one undo step on that phase's record.
// Runs go behind a modal progress dialog on a thread of their own.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/base/paths.h"
#include "core/base/progress.h"
#include "core/base/strings.h"
#include "core/language/language.h"
#include "core/platform/application.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/controls.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/texture_control_ids.h"
#include "core/platform/ids/tracking_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "engine/formats/movie_output.h"
#include "engine/mesh/mesh_access.h"
#include "engine/movie/qt_movie_output.h"
#include "engine/phasekinds/phase_kind_numbers.h"
#include "engine/phasekinds/zuvedariz_phase.h"
#include "engine/phases/phase.h"
#include "engine/phases/phase_named_tables.h"
#include "engine/phases/phase_records.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/phase.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "ui/phases/phase_area_rows.h"
#include "ui/shot/writer_options_dialog.h"
#include "ui/solver/panel_support.h"
#include "ui/window/commands.h"
#include "ui/window/features.h"
#include "ui/window/main_window.h"
#include "ui/window/panels.h"
#include "ui/window/progress_run.h"
#include "ui/window/scene_gui_interface.h"
#include "ui/window/scene_window.h"
#include "widgets/controls/editor.h"
#include "widgets/dialogs/dialog_helpers.h"

namespace {

// The run's progress dialog.

const DialogTemplate kRunDialog{IDD_FINERUN,
                                "Running ZuveDariz",
                                186,
                                71,
                                dlg::kPopup,
                                {
                                    dlg::Progress(IDC_TXTR_PROGRESS, {33, 19, 119, 14}),
                                    dlg::Button(IDCANCEL, "Cancel", {67, 42, 50, 14}),
                                }};

ZuveDarizResult RunWithProgress(MrvI& scene, const ZuveDarizParams& params, const std::string& output,
                                const std::string& compression, const ZuveDarizPhaseLink& link) {
  // A run inside a solve shows over the solver's dialog; any other over the window the user works in.
  const HWND solverDialog = WindowState(scene).solveDialog;
  const HWND parent = RunsUnderSolverDialog(scene) && IsWindow(solverDialog) ? solverDialog : GetDialogParent();
  ZuveDarizRun run;
  run.Prepare(scene, params, output, compression, &link);
  run.Run([&](const std::string& title, const std::function<void(Progress&)>& work) {
    RunWithProgressDialog(scene, parent, kRunDialog, IDC_TXTR_PROGRESS, title, work);
  });
  const ZuveDarizResult result = run.Result();
  run.Release();
  Windows(scene).RedrawAll();
  if (!result.messages.empty()) MessageBox(GetActiveWindow(), result.messages, "Moravelle", MB_OK | MB_ICONEXCLAMATION);
  if (result.Ok() && params.playWhenDone && result.wroteMovie) {
    // The movie file is complete and closed before the player is asked to open it.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ShellExecute(MainWindowOf(scene), "open", "file:" + result.firstFile);
  }
  return result;
}

/// The save chooser of the output file, over `owner`, starting at `path`; false when cancelled.
bool ChooseOutputFile(HWND owner, std::string& path) {
  return ChooseFileName(true, path,
                        {{"MP4 Movie", "*.mp4"},
                         {"QuickTime Movie", "*.mov"},
                         {"PNG Image", "*.png"},
                         {"OpenEXR Image", "*.exr"},
                         {"TIFF Image", "*.tif"},
                         {"DPX Image", "*.dpx"},
                         {"JPEG Image", "*.jpg"}},
                        "Set movie or starting output-sequence file name"_tr, owner);
}

bool ChooseOutput(MrvI& scene, std::string& path) { return ChooseOutputFile(MainWindowOf(scene), path); }

// The settings dialog.

// Its two panes, built from the registered tables "vspan1spec" and "vspan2spec"; the rows' controls take the ids
// from 10000 and from 10100.
constexpr int kPane2 = 2308;
constexpr struct {
  int id;
  std::string_view table;
  int idBase;
} kPanes[] = {{IDC_GUIAREA, "vspan1spec", 10000}, {kPane2, "vspan2spec", 10100}};

const DialogTemplate kSettingsDialog{IDD_ZUVEDARIZ,
                                     "ZuveDariz Phase Settings",
                                     330,
                                     330,
                                     dlg::kPopup | WS_VISIBLE,
                                     {
                                         dlg::Area(IDC_GUIAREA, {5, 5, 155, 320}),
                                         dlg::Area(kPane2, {170, 5, 155, 320}),
                                     }};

/// An open settings dialog: its instance number among those open at once, and the unique id of the phase it is
/// locked to (0: it follows the selection).
struct SettingsWindow {
  int instance = 0;
  Ruid lock = 0;
};
std::map<HWND, SettingsWindow> g_dialogs;

/// The lowest instance number that no open dialog has (31 when 0 to 30 are all taken).
int FreeInstance() {
  for (int instance = 0; instance < 31; ++instance) {
    if (std::ranges::none_of(g_dialogs, [&](const auto& open) { return open.second.instance == instance; }))
      return instance;
  }
  return 31;
}

Ruid LockOf(HWND dialog) {
  const auto found = g_dialogs.find(dialog);
  return found == g_dialogs.end() ? 0 : found->second.lock;
}
// Above zero while the dialog fills its controls: the notifications that filling sends are no user's changes.
int g_filling = 0;

struct Filling {
  Filling() { ++g_filling; }
  ~Filling() { --g_filling; }
  Filling(const Filling&) = delete;
  Filling& operator=(const Filling&) = delete;
};

/// The phase the dialog is locked to, else the single selected ZuveDariz phase; -1 for none.
int ShownPhase(const MrvI& scene, HWND dialog) {
  if (const Ruid lock = LockOf(dialog)) return FindPhase(scene, lock);
  if (SelectedPhaseCount(scene) != 1) return -1;
  const int phase = GetSelectedPhase(scene, 0);
  return phase >= 0 && GetPhaseKind(scene, phase) == kKindZuveDariz ? phase : -1;
}

/// Both panes, pane 1 first; those the dialog has.
std::vector<GuiArea*> Panes(HWND dialog) {
  std::vector<GuiArea*> panes;
  for (const auto& pane : kPanes) {
    if (GuiArea* area = GuiArea::Find(dialog, pane.id)) panes.push_back(area);
  }
  return panes;
}

void RefreshDialog(MrvI& scene, HWND dialog) {
  const Filling filling;
  const int phase = ShownPhase(scene, dialog);
  const std::unique_ptr<Phase> made = phase >= 0 ? GetPhase(scene, phase) : nullptr;
  SetWindowText(dialog, made ? "ZuveDariz " + made->Name() + " Settings" + (LockOf(dialog) ? " (locked)" : "")
                             : Translate("ZuveDariz Phase Settings"));
  for (GuiArea* pane : Panes(dialog)) {
    for (const GuiAreaControl& control : pane->controls) {
      if (control.window) EnableWindow(control.window, made != nullptr);
      if (control.textWindow) EnableWindow(control.textWindow, made != nullptr);
    }
    if (!made || !pane->gui) continue;
    pane->xtra = {phase};
    pane->Refresh(-1);
  }
}

/// The nearest ZuveDariz phase before (-1) or after (+1) this one, or -1.
int NeighbourPhase(const MrvI& scene, int phase, int step) {
  for (int p = phase + step; p >= 0 && p < Db(scene).CountOrZero(PHASE); p += step) {
    if (GetPhaseKind(scene, p) == kKindZuveDariz) return p;
  }
  return -1;
}

void SelectOnly(MrvI& scene, int phase) {
  ClearPhaseSelection(scene);
  if (phase >= 0) SetPhaseSelected(scene, phase, true);
}

/// The dialog's own buttons: the lock, the writer's settings, duplicate, step to another phase, delete.
bool PhaseButton(MrvI& scene, HWND dialog, int phase, int action) {
  Scene& db = Db(scene);
  switch (action) {
    case 7: {
      // The phase's own chooser, but over this dialog.
      const std::unique_ptr<Phase> made = GetPhase(scene, phase);
      std::string path = made->GetParamString(kZdFileName);
      if (!ChooseOutputFile(dialog, path)) return true;
      db.Begin();
      made->SetParamString(kZdFileName, path);
      db.Accept("Set output file");
      return true;
    }
    case 9: {
      SettingsWindow& shown = g_dialogs[dialog];
      shown.lock = shown.lock ? 0 : GetPhaseUniqueId(scene, phase);
      return true;
    }
    case 10: {
      const std::unique_ptr<Phase> made = GetPhase(scene, phase);
      const std::string extension = GetExtension(made->GetParamString(kZdFileName));
      if (made->GetParamString(kZdFileName).empty()) {
        MessageBox(dialog,
                   "You must set the file name and type to be able to set the compression options for the correct "
                   "type."_tr,
                   "ZuveDariz"_tr, MB_OK);
        return true;
      }
      // A name whose type no writer knows has nothing to set.
      const std::unique_ptr<BaseMovieOutput> writer = NewMovieOutput(extension);
      if (!writer) return true;
      if (writer->OptionsKind() == OutputOptionsKind::None) {
        MessageBox(dialog, "This file type has no compression options"_tr, "ZuveDariz"_tr, MB_OK);
        return true;
      }
      // The writer's options dialog belongs to this one; only a changed text is stored.
      const std::string kept = made->GetParamString(kZdCompression);
      std::string options = kept;
      if (!AskWriterOptions(dialog, extension, options) || options == kept) return true;
      db.Begin();
      made->SetParamString(kZdCompression, options);
      db.Accept("Set compression options");
      return true;
    }
    case 11: {
      db.Begin();
      const int copy = DuplicatePhase(scene, phase);
      SelectOnly(scene, copy);
      MvPoint position = GetPhasePosition(scene, copy);
      const MvPoint size = GetPhaseSize(scene, copy);
      for (int tries = 0; tries < 1000 && FindOverlappingPhase(scene, position, size, copy) >= 0; ++tries)
        position.y += 1.25 * size.y;
      SetPhasePosition(scene, copy, position);
      db.Accept("Duplicate zuvedariz");
      if (LockOf(dialog)) g_dialogs[dialog].lock = GetPhaseUniqueId(scene, copy);
      return true;
    }
    case 12:
    case 13: {
      const int next = NeighbourPhase(scene, phase, action == 12 ? -1 : 1);
      if (next < 0) return true;
      db.Begin();
      SelectOnly(scene, next);
      db.Accept(action == 12 ? "Previous zuvedariz" : "Next zuvedariz");
      return true;
    }
    case 14: {
      db.Begin();
      ClearPhaseSelection(scene);
      DeletePhase(scene, phase);
      SelectOnly(scene, NeighbourPhase(scene, -1, 1));
      db.Accept("Delete zuvedariz");
      return true;
    }
    default: return false;
  }
}

void Refresh(MrvI& scene, HWND dialog) { RefreshDialog(scene, dialog); }

/// A button of a pane: the dialog's own actions, else the phase's; a right click runs the phase's right-click
/// action.
void PaneButton(MrvI& scene, HWND dialog, int action, bool rightClick) {
  const int phase = ShownPhase(scene, dialog);
  if (const std::unique_ptr<Phase> made = phase >= 0 ? GetPhase(scene, phase) : nullptr) {
    if (rightClick) {
      made->DoDialogAction(action);
    } else if (!PhaseButton(scene, dialog, phase, action)) {
      made->DoAction(action);
    }
  }
  RefreshDialog(scene, dialog);
  Windows(scene).RedrawAll();
}

/// The panes' messages: a command, an edited text and a spinner go to pane 1, then to pane 2 when pane 1 has no such
/// control. True when a pane took it.
bool ToPanes(HWND dialog, UINT message, WPARAM wParam) {
  if (g_filling > 0) return true;
  for (GuiArea* pane : Panes(dialog)) {
    if (pane->HandleMessage(message, wParam)) return true;
  }
  return false;
}

INT_PTR SettingsProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtr(dialog, GWLP_USERDATA, lParam);
    MrvI& scene = *reinterpret_cast<MrvI*>(lParam);
    open_adjust(dialog, IDD_ZUVEDARIZ);
    g_dialogs[dialog].instance = FreeInstance();
    {
      const Filling filling;
      for (const auto& pane : kPanes) {
        GuiArea* area = GuiArea::Find(dialog, pane.id);
        if (!area) continue;
        area->idBase = pane.idBase;
        SetupSceneArea(*area, scene, PhaseAreaRows(ParamTableNamed(pane.table)), {-1});
      }
    }
    ReportTextsWhenTypingEnds(dialog, Panes(dialog));
    OpenFloatingDialog(scene, dialog, IDM_SHOT_ZUVEDARIZ, g_dialogs[dialog].instance,
                       [&](const ViewStateEdit& edit) { g_dialogs[dialog].lock = edit.GetInt64("phaseID", 0); });
    RefreshDialog(scene, dialog);
    ReportUIEvent(IDD_ZUVEDARIZ, dialog, UIEventType::DialogOpened);
    return 1;
  }
  MrvI* scene = PanelScene(dialog);
  if (!scene) return 0;
  switch (message) {
    case WM_SAVEVIEWSTATE: {
      ViewStateEdit edit;
      if (VuCache::SaveViewState(edit, dialog)) edit.SetInt64("phaseID", LockOf(dialog));
      return 1;
    }
    case WM_SPINNER_NOTIFY:
      if (!ToPanes(dialog, message, wParam)) PanelSpinnerNotify(*scene, dialog, wParam);
      return 1;
    case kMsgEditorChanged:
      if (!PhaseTextUnchanged(*scene, Panes(dialog), ShownPhase(*scene, dialog), LOWORD(wParam)))
        ToPanes(dialog, message, wParam);
      return 0;
    case kMsgAreaChanging:
      // An edit of the shown phase has it run again, in the same step.
      if (wParam == kAreaCommitting && ShownPhase(*scene, dialog) >= 0)
        SetPhaseDone(*scene, ShownPhase(*scene, dialog), false);
      return 0;
    case kMsgAreaChanged: Windows(*scene).RedrawAll(); return 0;
    case kMsgAreaButton:
    case kMsgAreaButtonRightClick:
      PaneButton(*scene, dialog, int(wParam), message == kMsgAreaButtonRightClick);
      return 0;
    default: break;
  }
  HWND slot = dialog;
  const INT_PTR handled =
      HandleFloatingDialogMessage(*scene, dialog, message, wParam, IDD_ZUVEDARIZ, slot, Refresh,
                                  [&](int id, int code) { ToPanes(dialog, WM_COMMAND, MAKEWPARAM(id, code)); });
  if (message == WM_DESTROY) g_dialogs.erase(dialog);
  return handled;
}

/// Opens another settings dialog beside those already open, each with its own lock.
void OpenSettings(MrvI& scene) {
  CreateDialogIndirectParam(nullptr, &kSettingsDialog, MainWindowOf(scene), SettingsProc,
                            reinterpret_cast<LPARAM>(&scene));
}

/// Selects the ZuveDariz phase to work on, making one when there is none, and opens the settings.
void ZuveDarizCommand(MrvI& scene) {
  Scene& db = Db(scene);
  RecordUsage("OpenZuvedariz");
  int first = -1, firstSelected = -1, selected = 0;
  for (int phase = 0; phase < db.CountOrZero(PHASE); ++phase) {
    if (GetPhaseKind(scene, phase) != kKindZuveDariz) continue;
    if (first < 0) first = phase;
    if (IsPhaseSelected(scene, phase)) {
      if (firstSelected < 0) firstSelected = phase;
      ++selected;
    }
  }
  if (selected >= 2) {
    db.Begin();
    ClearPhaseSelection(scene);
    SetPhaseSelected(scene, firstSelected, true);
    db.Accept("Select first selected phase");
  } else if (selected == 0 && first >= 0) {
    db.Begin();
    SetPhaseSelected(scene, first, true);
    db.Accept("Select first ZuveDariz phase");
  } else if (first < 0) {
    db.Begin();
    const int made = CreatePhase(scene, kKindZuveDariz);
    ClearPhaseSelection(scene);
    SetPhaseSelected(scene, made, true);
    MvPoint position = GetPhasePosition(scene, made);
    const MvPoint size = GetPhaseSize(scene, made);
    for (int tries = 0; tries < 1000 && FindOverlappingPhase(scene, position, size, made) >= 0; ++tries)
      position.y += 1.25 * size.y;
    SetPhasePosition(scene, made, position);
    db.Accept("Create new ZuveDariz");
  }
  Windows(scene).RedrawAll();
  OpenSettings(scene);
}

void RegisterZuveDariz() {
  InstallZuveDarizInterface({RunWithProgress, OpenSettings, ChooseOutput});
  RegisterCommands({{IDM_SHOT_ZUVEDARIZ, ZuveDarizCommand}});
}

}  // namespace

const Feature kZuveDarizFeature(RegisterZuveDariz);
