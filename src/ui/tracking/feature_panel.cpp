// The Feature panel: blips, trails and automatic trackers of the active shot. The work is the engine's
// (feature_commands.h); the panel adds the wait cursor, the progress dialog of long runs and the redraw.

#include "ui/tracking/feature_panel.h"

#include <cstdint>
#include <functional>
#include <vector>

#include "core/base/config.h"
#include "core/base/setting_row_groups.h"
#include "core/language/language.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/tracking_control_ids.h"
#include "core/platform/input.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/autotrack/feature_commands.h"
#include "engine/roto/splines.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/interface_state.h"
#include "scene/items/mrvi.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "scene/items/user_interface.h"
#include "ui/tracking/advanced_features.h"
#include "ui/tracking/blip_progress.h"
#include "ui/tracking/neural_net_choice.h"
#include "ui/window/main_window.h"
#include "ui/window/panels.h"
#include "ui/window/scene_window.h"
#include "ui/window/window_messages.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/check_box.h"
#include "widgets/controls/push_button.h"
#include "widgets/controls/spinner.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/panels/gui_area.h"
#include "widgets/toolkit_host.h"
#include "widgets/tooltip.h"

namespace {

using dlg::Button;

// The two lists and the area at the bottom are empty here; FeaturePanelDlgProc fills them at
// WM_INITDIALOG. A button added here also needs a case in RunCommand and, to be greyed without a
// shot, its id in the loop at the end of RefreshFeaturePanel.
const DialogTemplate kFeaturePanel{IDD_FEATURE,
                                   "",
                                   108,
                                   330,
                                   dlg::kPanel,
                                   {
                                       dlg::Combo(IDC_FEAT_MOTION, {5, 5, 100, 12}),
                                       dlg::Combo(IDC_FEAT_NNMODEL, {5, 20, 100, 12}),
                                       Button(IDC_FEAT_KILLSKIP, "Clear", {7, 35, 16, 15}),
                                       dlg::Check(IDC_FEAT_SKIPFRAME, "Skip Frame", {30, 35, 61, 15}),
                                       dlg::Title("Blips", {5, 55, 100, 15}),
                                       Button(IDC_FEAT_BLIP_ALL, "Blips all frames", {5, 70, 100, 12}),
                                       Button(IDC_FEAT_BLIP1, "Blips this frame", {5, 85, 100, 12}),
                                       Button(IDC_FEAT_BLIPPB, "Blips playback range", {5, 100, 100, 12}),
                                       Button(IDC_FEAT_KILLBLIP, "Clear all blips", {5, 120, 100, 12}),
                                       Button(IDC_FEAT_LINKFRM, "Link frames", {5, 140, 100, 12}),
                                       Button(IDC_FEAT_ADVANCED, "Advanced", {5, 155, 100, 12}),
                                       dlg::Title("Trackers", {5, 170, 100, 15}),
                                       Button(IDC_FEAT_PEEL, "Peel", {5, 185, 45, 12}),
                                       Button(IDC_FEAT_PEELALL, "Peel all", {53, 185, 52, 12}),
                                       Button(IDC_FEAT_TOGOLDEN, "To golden", {5, 200, 45, 12}),
                                       Button(IDC_FEAT_NOLEADEN, "Delete leaden", {53, 200, 52, 12}),
                                       dlg::Title("Blip display", {5, 215, 100, 15}),
                                       dlg::Area(IDC_GUIAREA, {5, 230, 100, 89}),
                                   }};

// The active shot is an index that can be negative or past the end. With one shot, 0 passes while
// -1 and 1 do not. Code that reads shot attributes relies on this test.
bool HasShot(const MrvI& scene) {
  return Focus(scene).ActiveShot() >= 0 && Focus(scene).ActiveShot() < Db(scene).Count(SHOT);
}

/// Long work under the wait cursor, then the redraw.
void Busy(MrvI& scene, const std::function<void()>& work) {
  // SetCursor returns the cursor it replaces, which is put back before the redraw. The work runs
  // to its end inside this call, so the callers' lambdas may capture locals by reference.
  const HCURSOR previous = SetCursor(LoadCursor(nullptr, IDC_WAIT));
  work();
  SetCursor(previous);
  Windows(scene).RedrawAll();
}

/// Blips and links the range behind the progress dialog, as one step even when it is empty or stopped.
void BlipRange(MrvI& scene, int first, int last) {
  // RunAutoTrackOnShot is handed over as the function that carries out the run, so this call is
  // where the panel's blip runs meet the progress dialog.
  FindBlipsInRange(scene, first, last, RunAutoTrackOnShot);
  if (IsIconic(MainWindowOf(scene))) ShowWindow(MainWindowOf(scene), SW_RESTORE);
}

// Null before WM_INITDIALOG has stored the scene and again after WM_DESTROY has cleared it, so
// callers must test the result.
MrvI* SceneOf(HWND panel) { return reinterpret_cast<MrvI*>(GetWindowLongPtr(panel, GWLP_USERDATA)); }

// Entries carry no profile code of their own: the position in the list is the position in
// MotionProfiles(). RefreshFeaturePanel and the change handler both count on that, so sorting or
// skipping entries here would select the wrong profile.
void FillMotionList(HWND panel) {
  Boxer* list = Boxer::Find(panel, IDC_FEAT_MOTION);
  if (!list) return;
  list->Clear();
  for (const int32_t profile : MotionProfiles()) {
    std::string name = GlobalConfig().Text(profile, FourCC("name"));
    // A profile without a configured name still gets an entry, labelled with its four-character
    // code; leaving it out would shift the positions of those after it.
    if (name.empty()) name = FourCCToText(profile);
    list->AddItem(Translate(name));
  }
}

// Brings the controls in line with the scene and the interface state. It runs at opening, after
// commands and list choices, and on kMsgRefresh. Each control is looked up and tested first, so
// one that is not found is passed over.
void RefreshFeaturePanel(MrvI& scene, HWND panel) {
  Scene& db = Db(scene);
  FocusAccess& focus = Focus(scene);
  const bool shot = HasShot(scene);
  if (Boxer* list = Boxer::Find(panel, IDC_FEAT_MOTION)) {
    const std::vector<int32_t> profiles = MotionProfiles();
    const int object = focus.ActiveObject();
    // Without a valid active object the profile is taken as 0. If no listed profile equals the
    // current one, `index` stays -1 and the list shows no selection; with three profiles and the
    // second one current, it becomes 1.
    const int32_t current = object >= 0 && object < db.Count(OBJECT) ? db.Get<int>(OBJECT, object, OBJ_COCO) : 0;
    int index = -1;
    for (int position = 0; position < int(profiles.size()); ++position)
      if (profiles[position] == current) index = position;
    list->SetCurrent(index);
    list->SetEnabled(shot);
  }
  if (CheckBox* skip = Widget::Find<CheckBox>(panel, IDC_FEAT_SKIPFRAME)) {
    const int frame = focus.CurrentFrame();
    // The order of the tests matters: the skip array may be shorter than the shot, and the length
    // test stops the read beyond it. With 10 entries, frame 12 counts as not skipped and Get is
    // never reached.
    const bool skipped = shot && frame >= 0 && frame < db.CountOrZero(SHOT, focus.ActiveShot(), SHOT_SKIPFRAME) &&
                         db.Get<char>(SHOT, focus.ActiveShot(), SHOT_SKIPFRAME, frame) != 0;
    skip->SetChecked(skipped);
  }
  if (Boxer* models = Boxer::Find(panel, IDC_FEAT_NNMODEL)) {
    // The models are listed once, at opening; a refresh tells the list only of a new selection.
    if (const int selection = NeuralNetSelection(scene); models->current != selection) models->SetCurrent(selection);
    models->SetEnabled(shot);
  }
  if (PushButton* peel = PushButton::Find(panel, IDC_FEAT_PEEL)) peel->SetChecked(UiState(scene).peel_mode ? 1 : 0);
  // "Blips this frame" and the blip runs stop enforcing the shortest trail.
  if (GuiArea* rows = GuiArea::Find(panel, IDC_GUIAREA)) rows->Refresh();
  // Commands are greyed when there is no shot. The two lists are not in this loop because they are
  // enabled above, through their own widgets.
  for (const int id :
       {IDC_FEAT_KILLSKIP, IDC_FEAT_SKIPFRAME, IDC_FEAT_ADVANCED, IDC_FEAT_BLIP_ALL, IDC_FEAT_BLIP1, IDC_FEAT_BLIPPB,
        IDC_FEAT_KILLBLIP, IDC_FEAT_LINKFRM, IDC_FEAT_PEEL, IDC_FEAT_PEELALL, IDC_FEAT_TOGOLDEN, IDC_FEAT_NOLEADEN})
    if (const HWND control = GetDlgItem(panel, id)) EnableWindow(control, shot);
}

/// Blips keep the objects that the roto splines gave them when they were linked. Once the splines have changed,
/// peeling wants them linked again: the user is asked first while "askAboutLink" is on, else they are linked.
int AskToRelink(MrvI& scene) {
  // The answer steers both callers: No goes on with the present links, Yes links first, and
  // Cancel, which only the message box can give, drops the command. Unchanged splines therefore
  // count as No without a question.
  if (!GetSplinesChanged(scene)) return app::kAnswerNo;
  if (!PrefBool(Pref::askAboutLink)) return app::kAnswerYes;
  return Windows(scene).UserInterface().ShowMessage(
      FeaturePanelTexts().Lookup("Splines have changed, and a 'Link frames' is needed. Do it now?"), "Moravelle",
      app::kYesNoCancel | app::kIconQuestion);
}

// Only switching on can ask about linking; switching off returns at once. The mode is already on
// while the question is open, so Cancel has to take it back, whereas No leaves it on.
void TogglePeelMode(MrvI& scene) {
  InterfaceState& uiState = UiState(scene);
  uiState.peel_mode = !uiState.peel_mode;
  if (!uiState.peel_mode) return;
  const int answer = AskToRelink(scene);
  if (answer == app::kAnswerCancel)
    uiState.peel_mode = false;
  else if (answer == app::kAnswerYes)
    Busy(scene, [&] { RelinkFrames(scene); });
}

void PeelEveryObject(MrvI& scene) {
  const int answer = AskToRelink(scene);
  if (answer == app::kAnswerCancel) return;
  // The wish to link goes into PeelAll as a flag instead of through a RelinkFrames call of its
  // own, as peel mode does it.
  Busy(scene, [&] { PeelAll(scene, answer == app::kAnswerYes); });
}

// Cases that `break` go on to the redraw and the refresh at the end; cases that `return` skip
// both. The shot is tested here as well as through the greyed buttons, so the cases below can use
// its index directly.
void RunCommand(MrvI& scene, HWND panel, int id) {
  if (!HasShot(scene)) return;
  const UIEventScope report(id, panel);
  SetLastCommandId(id);
  const int shot = Focus(scene).ActiveShot();
  switch (id) {
    case IDC_FEAT_BLIP1: Busy(scene, [&] { BlipsThisFrame(scene); }); break;
    // The playback range comes from the interface state, while the case below takes the start and
    // end of the active shot.
    case IDC_FEAT_BLIPPB: BlipRange(scene, UiState(scene).playStart, UiState(scene).playEnd); break;
    case IDC_FEAT_BLIP_ALL:
      NoteLongOperation(false);
      BlipRange(scene, Shots(scene).GetShotStart(shot), Shots(scene).GetShotEnd(shot));
      NoteLongOperation(true);
      break;
    case IDC_FEAT_LINKFRM: Busy(scene, [&] { RelinkFrames(scene); }); break;
    case IDC_FEAT_KILLBLIP: Busy(scene, [&] { ClearAllBlips(scene); }); break;
    case IDC_FEAT_PEEL: TogglePeelMode(scene); break;
    case IDC_FEAT_PEELALL: PeelEveryObject(scene); break;
    case IDC_FEAT_TOGOLDEN: ChangeSelectedToGolden(scene); break;
    case IDC_FEAT_NOLEADEN: DeleteLeadenTrackers(scene); break;
    case IDC_FEAT_SKIPFRAME: SkipCurrentFrame(scene); break;
    // Toggling the advanced dialog returns at once, so neither the redraw nor the refresh below
    // follows.
    case IDC_FEAT_ADVANCED: ToggleAdvancedFeatures(scene); return;
    // The top bit of GetAsyncKeyState tells whether Shift is down at this moment; the mask drops
    // the other bits, which do not mean that the key is held.
    case IDC_FEAT_KILLSKIP: KillSkipFrames(scene, (GetAsyncKeyState(VK_SHIFT) & 0x8000) != 0); break;
    default: return;
  }
  Windows(scene).RedrawAll();
  RefreshFeaturePanel(scene, panel);
}

// WM_INITDIALOG stores the scene in the window's user data, and later messages fetch it from
// there. Messages that come before that, or after WM_DESTROY, find null and are left to the
// default handling.
INT_PTR FeaturePanelDlgProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtr(panel, GWLP_USERDATA, lParam);
    auto& scene = *reinterpret_cast<MrvI*>(lParam);
    open_adjust(panel, IDD_FEATURE);
    SetDialogToolTips(FeaturePanelTips(), panel);
    FillMotionList(panel);
    if (GuiArea* rows = GuiArea::Find(panel, IDC_GUIAREA)) rows->SetupPrefs(SettingRows("blipref"));
    if (PushButton* peel = PushButton::Find(panel, IDC_FEAT_PEEL)) peel->SetToggles();
    if (Boxer* list = Boxer::Find(panel, IDC_FEAT_MOTION)) {
      // The handler keeps a reference to the scene and the panel's handle, so the scene must
      // outlive the panel. The profiles are read afresh at each choice, and an index outside them,
      // such as -1, sets profile 0.
      list->OnChange([&scene, panel](int index) {
        // A selection outside the list still records its (empty) step.
        const std::vector<int32_t> profiles = MotionProfiles();
        SetObjectMotionProfile(scene, index >= 0 && index < int(profiles.size()) ? profiles[index] : 0);
        Windows(scene).RedrawAll();
        RefreshFeaturePanel(scene, panel);
      });
    }
    if (Boxer* models = Boxer::Find(panel, IDC_FEAT_NNMODEL)) {
      // The list is filled before the handler below is connected, so filling it cannot reach
      // SetNeuralNetModel.
      FillNeuralNetList(*models, NeuralNetSelection(scene));
      // Only a choice of the user's changes the model; filling the list does not.
      models->OnChange([&scene, panel](int entry) {
        SetNeuralNetModel(scene, entry);
        Windows(scene).RedrawAll();
        RefreshFeaturePanel(scene, panel);
      });
    }
    RefreshFeaturePanel(scene, panel);
    ReportUIEvent(IDD_FEATURE, panel, UIEventType::DialogOpened);
    return 1;
  }
  MrvI* scene = SceneOf(panel);
  if (!scene) return 0;
  // The setting rows see each message first; what they report as handled goes no further. The
  // others fall through to the switch.
  if (GuiArea* rows = GuiArea::Find(panel, IDC_GUIAREA); rows && rows->HandleMessage(message, wParam)) return 1;
  switch (message) {
    case kMsgRefresh:
      RefreshFeaturePanel(*scene, panel);
      // Bit 0 of wParam holds back only the advanced dialog's refresh; this panel updates itself
      // either way.
      if (!(wParam & 1)) scene->RefreshAdvancedFeatures();
      return 1;
    case WM_SPINNER_NOTIFY: PanelSpinnerNotify(*scene, panel, wParam); return 1;
    case kMsgAreaChanged: Windows(*scene).RedrawAll(); return 1;
    case WM_DESTROY:
      // The advanced dialog and peel mode both end with the panel. Clearing the user data makes
      // SceneOf return null for messages that still arrive during destruction.
      CloseAdvancedFeatures();
      UiState(*scene).peel_mode = false;
      SetWindowLongPtr(panel, GWLP_USERDATA, 0);
      return 0;
    case WM_COMMAND: RunCommand(*scene, panel, LOWORD(wParam)); return 1;
    default: return 0;
  }
}

}  // namespace

HWND CreateFeaturePanel(MrvI& scene, HWND host) {
  // The scene's address travels as lParam to WM_INITDIALOG. The dialog is modeless and returns at
  // once, so the scene has to stay alive as long as the panel's window does.
  return CreateDialogIndirectParam(nullptr, &kFeaturePanel, host, FeaturePanelDlgProc,
                                   reinterpret_cast<LPARAM>(&scene));
}
