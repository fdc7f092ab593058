// The Solver panel: Go!, the solve's error, the active object's solving mode and the settings of its seeding.

#include <cstdio>
#include <iterator>
#include <string>

#include "core/platform/dialog.h"
#include "core/platform/ids/control_ids.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/window.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/mrvi.h"
#include "ui/solver/panel_support.h"
#include "ui/solver/solver_panels.h"
#include "ui/solver/solver_settings.h"
#include "ui/window/commands.h"
#include "ui/window/main_window.h"
#include "ui/window/window_messages.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/check_box.h"
#include "widgets/controls/editor.h"
#include "widgets/controls/push_button.h"
#include "widgets/controls/spinner.h"
#include "widgets/toolkit_host.h"

namespace {

struct ModeEntry {
  const char* text;
  int mode;
};
// In list order.
constexpr ModeEntry kModes[] = {
    {"Disabled", SOLVEMD_DISABLED},
    {"Automatic", SOLVEMD_AUTOMATIC},
    {"Refine", SOLVEMD_REFINE},
    {"Tripod", SOLVEMD_TRIPOD},
    {"Refine Tripod", SOLVEMD_REFINE_TRIPOD},
    {"Indirectly", SOLVEMD_INDIRECT},
    {"GeoHTrack", SOLVEMD_GEOH},
    {"Individual mocap", SOLVEMD_MOCAP},
    {"Stereo", SOLVEMD_STEREO},
    {"From Seed Points", SOLVEMD_SEED_POINTS},
    {"From Path", SOLVEMD_FROM_PATH},
};
constexpr double kLeastWorldSize = 0.001, kMostWorldSize = 3.4028234663852886e38;

const DialogTemplate kSolvePanel{
    IDD_SOLVE_PANEL,
    "Solver",
    108,
    165,
    dlg::kPanel,
    {
        dlg::Button(IDC_SLV_GO, "Go!", {29, 0, 42, 22}).Tip("Start solving!"),
        dlg::Label("Error", {7, 27, 23, 12}),
        dlg::Edit(IDC_SLV_ERR, {29, 27, 76, 12}).Tip("Post-solving root-mean-square error, horizontal pixels"),
        dlg::Combo(IDC_SLV_MODE, {5, 42, 100, 12}).Tip("Solution technique"),
        dlg::Check(IDC_SLV_SLOWER, "Slow but sure", {5, 57, 66, 12})
            .Tip("Work harder to find the best initial estimate."),
        dlg::Check(IDC_SLV_CONSTRAIN, "Constrain", {5, 72, 66, 12})
            .Tip("Apply coordinate system as constraints, otherwise as alignments. Applies to entire scene, but not to "
                 "Advanced Constraints. Use 'Enable Advanced Constraints' on the Advanced Constraints panel to enable "
                 "or disable them."),
        dlg::Check(IDC_SLV_INDEP, "Independent", {5, 87, 66, 12})
            .Tip("Solve this camera or object independently of the rest of the scene. For cameras, this affects both "
                 "the camera and any attached objects; the objects may be made independent of this."),
        dlg::Label("Begin", {5, 102, 29, 12}),
        dlg::Check(IDC_SLV_BEGAUTO, "", {44, 102, 12, 12}).Tip("Select auto seeder's initial frame manually."),
        dlg::Spin(IDC_SLV_SPNBEGF, {57, 102, 48, 12}).Tip("Auto seeder's manual override initial frame."),
        dlg::Label("End", {5, 117, 29, 12}),
        dlg::Check(IDC_SLV_ENDAUTO, "", {44, 117, 12, 12}).Tip("Select auto seeder's final frame manually."),
        dlg::Spin(IDC_SLV_SPNENDF, {57, 117, 48, 12}).Tip("Auto seeder's manual override final frame."),
        dlg::Label("World size", {5, 132, 43, 12}),
        dlg::Spin(IDC_SLV_SPNWSZ, {57, 132, 48, 12})
            .Tip("Rough diameter of the 'world' containing camera and objects. Right-click to reset to 100."),
        dlg::Button(IDC_SLV_GEAR, "Advanced", {5, 149, 100, 12}).Tip("Advanced technical solver settings"),
    }};

bool Checked(HWND panel, int id) {
  auto* box = Widget::Find<CheckBox>(panel, id);
  return box && box->IsChecked();
}

/// The object, and its stereo partner when it has one.
template <typename Write>
void ForObjectAndOpposite(MrvI& scene, int object, Write write) {
  write(object);
  if (const int opposite = scene.GetObjOpposite(object); opposite >= 0) write(opposite);
}

bool SeedsItsFrames(int mode) { return mode == SOLVEMD_AUTOMATIC || mode == SOLVEMD_TRIPOD || mode == SOLVEMD_STEREO; }

void Refresh(MrvI& scene, HWND panel, int flags) {
  const int object = scene.ActiveObject();
  if (object < 0 || object >= scene.Count(OBJECT)) return;
  char error[64];
  std::snprintf(error, sizeof error, "%.4lf hpix", scene.Get<double>(OBJECT, object, OBJ_SCNERR));
  if (auto* field = Widget::Find<Editor>(panel, IDC_SLV_ERR)) field->SetText(error);
  if (flags & 1) return;
  const int mode = scene.Get<int>(OBJECT, object, OBJ_SOLVEMD);
  for (size_t i = 0; i < std::size(kModes); ++i)
    if (kModes[i].mode == mode) Boxer::Find(panel, IDC_SLV_MODE)->SetCurrent(int(i));
  const auto check = [&](int id, bool on) {
    if (auto* box = Widget::Find<CheckBox>(panel, id)) box->SetChecked(on);
  };
  check(IDC_SLV_SLOWER, scene.Get<int>(OBJECT, object, OBJ_EFFORT) != 0);
  check(IDC_SLV_CONSTRAIN, scene.Get<int>(SCENE, SCENE_CONSTRAIN) != 0);
  check(IDC_SLV_INDEP, scene.Get<int>(OBJECT, object, OBJ_INDEPENDENT) != 0);
  const bool seeds = SeedsItsFrames(mode);
  for (const auto& [box, spinner, automatic, frame] :
       {std::tuple{IDC_SLV_BEGAUTO, IDC_SLV_SPNBEGF, OBJ_AUTOBEG, OBJ_STARTF},
        std::tuple{IDC_SLV_ENDAUTO, IDC_SLV_SPNENDF, OBJ_AUTOEND, OBJ_ENDF}}) {
    const bool manual = scene.Get<int>(OBJECT, object, automatic) == 0;
    check(box, manual);
    EnableDlgItem(panel, box, seeds);
    if (auto* spin = Spinner::Find(panel, spinner)) spin->SetValue(scene.Get<int>(OBJECT, object, frame));
    EnableDlgItem(panel, spinner, seeds && manual);
  }
  if (auto* size = Spinner::Find(panel, IDC_SLV_SPNWSZ)) size->SetValue(scene.Get<double>(OBJECT, object, OBJ_WLDSZ));
  // Lit while any advanced setting differs from its preference.
  if (auto* gear = PushButton::Find(panel, IDC_SLV_GEAR)) gear->SetChecked(SolverSettingsChanged(scene) ? 1 : 0);
}

void ChangeMode(MrvI& scene, HWND panel) {
  const int position = Boxer::Find(panel, IDC_SLV_MODE)->CurrentId();
  if (position < 0 || position >= int(std::size(kModes))) return;
  const int object = scene.ActiveObject(), next = kModes[position].mode;
  const int current = scene.Get<int>(OBJECT, object, OBJ_SOLVEMD);
  const auto tripod = [](int mode) { return mode == SOLVEMD_TRIPOD || mode == SOLVEMD_REFINE_TRIPOD; };
  scene.Begin();
  if (tripod(current) && !tripod(next) && !ConfirmLeaveTripod(scene, object)) {
    scene.Cancel();
    return Refresh(scene, panel, 0);
  }
  scene.Put(next, OBJECT, object, OBJ_SOLVEMD);
  const bool pairs = next == SOLVEMD_REFINE || next == SOLVEMD_REFINE_TRIPOD || next == SOLVEMD_DISABLED ||
                     next == SOLVEMD_STEREO || next == SOLVEMD_MOCAP;
  if (const int opposite = scene.GetObjOpposite(object); pairs && opposite >= 0)
    scene.Put(next, OBJECT, opposite, OBJ_SOLVEMD);
  scene.Accept("Solver Mode");
  scene.RedrawAll();
}

void Command(MrvI& scene, HWND panel, int id, int code) {
  const int object = scene.ActiveObject();
  switch (id) {
    case IDC_SLV_GO: NoteLongOperation(false); return Action(scene, IDC_SLV_GO);
    case IDC_SLV_GEAR: return ToggleSolverSettings(scene);
    case IDC_SLV_MODE:
      if (code == CBN_SELCHANGE) ChangeMode(scene, panel);
      return;
    case IDC_SLV_SLOWER:
      return UndoStep(scene, "Slow but sure", [&] {
        ForObjectAndOpposite(scene, object,
                             [&](int o) { scene.Put(Checked(panel, id) ? 1 : 0, OBJECT, o, OBJ_EFFORT); });
      });
    case IDC_SLV_CONSTRAIN:
      return UndoStep(scene, "Set Constrains/Alignments",
                      [&] { scene.Put(Checked(panel, id) ? 1 : 0, SCENE, SCENE_CONSTRAIN); });
    case IDC_SLV_INDEP:
      return UndoStep(scene, "Set solve-independently", [&] {
        ForObjectAndOpposite(scene, object,
                             [&](int o) { scene.Put(Checked(panel, id) ? 1 : 0, OBJECT, o, OBJ_INDEPENDENT); });
      });
    case IDC_SLV_BEGAUTO:
      return UndoStep(scene, "Begin-frame auto",
                      [&] { scene.Put(Checked(panel, id) ? 0 : 1, OBJECT, object, OBJ_AUTOBEG); });
    case IDC_SLV_ENDAUTO:
      return UndoStep(scene, "End-frame auto",
                      [&] { scene.Put(Checked(panel, id) ? 0 : 1, OBJECT, object, OBJ_AUTOEND); });
    default: return;
  }
}

/// A spinner's value goes into the scene when it is typed or the drag ends.
void ConnectSpinner(MrvI& scene, HWND panel, int id) {
  Spinner* spinner = Spinner::Find(panel, id);
  if (!spinner) return;
  const auto apply = [&scene, id](double value) {
    const int object = scene.ActiveObject();
    if (id == IDC_SLV_SPNWSZ)
      UndoStep(scene, "World size", [&] { scene.Put(std::max(value, kLeastWorldSize), OBJECT, object, OBJ_WLDSZ); });
    else
      UndoStep(scene, id == IDC_SLV_SPNBEGF ? "Begin frame" : "End frame",
               [&] { scene.Put(int(value), OBJECT, object, id == IDC_SLV_SPNBEGF ? OBJ_STARTF : OBJ_ENDF); });
  };
  Connect(spinner, &Spinner::ValueChanged, [apply](double value, bool dragging) {
    if (!dragging) apply(value);
  });
  Connect(spinner, &Spinner::Released, [apply, spinner] { apply(spinner->Value()); });
}

INT_PTR SolvePanelProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtr(panel, GWLP_USERDATA, lParam);
    MrvI& scene = *reinterpret_cast<MrvI*>(lParam);
    if (auto* go = PushButton::Find(panel, IDC_SLV_GO)) go->monster = true;
    std::vector<std::string> modes;
    for (const ModeEntry& entry : kModes) modes.push_back(entry.text);
    Boxer::Find(panel, IDC_SLV_MODE)->SetTexts(modes, -1);
    if (auto* error = Widget::Find<Editor>(panel, IDC_SLV_ERR)) error->SetReadOnly(true);
    Spinner::Find(panel, IDC_SLV_SPNWSZ)->Setup(Spinner::eFloat, false, kLeastWorldSize, 100, kMostWorldSize, 1);
    for (const int id : {IDC_SLV_SPNBEGF, IDC_SLV_SPNENDF})
      Spinner::Find(panel, id)->Setup(Spinner::eFrame, false, 0, 0, 1e8, 1);
    for (const int id : {IDC_SLV_SPNBEGF, IDC_SLV_SPNENDF, IDC_SLV_SPNWSZ}) ConnectSpinner(scene, panel, id);
    Refresh(scene, panel, 0);
    ReportUIEvent(IDD_SOLVE_PANEL, panel, UIEventType::DialogOpened);
    return 1;
  }
  return HandlePanelMessage(panel, message, wParam, Refresh, Command);
}

}  // namespace

HWND CreateSolverPanel(MrvI& scene, HWND host) {
  return CreateDialogParam(kSolvePanel, host, SolvePanelProc, reinterpret_cast<LPARAM>(&scene));
}
