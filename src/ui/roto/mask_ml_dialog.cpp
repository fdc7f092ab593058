// "Mask ML": outlines an object of the active shot with a roto spline keyed on every frame of a range. The object is
// the one inside the current roto spline on the key frame, segmented and carried over the range by the learned
// models, or the masks come from image files; the roto model fits the spline. Each run is one undo step. The window
// stays open beside the views; Track > Mask ML and the roto panel's button show or close it.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/language/language.h"
#include "core/platform/application.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/ml_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "engine/ml/mask_ml.h"
#include "engine/roto/splines.h"
#include "scene/items/attributes/spline.h"
#include "scene/items/scene_attachment.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "ui/window/commands.h"
#include "ui/window/features.h"
#include "ui/window/scene_window.h"
#include "widgets/controls/check_box.h"
#include "widgets/controls/progress_bar.h"
#include "widgets/controls/spinner.h"
#include "widgets/dialogs/dialog_helpers.h"

namespace {

const DialogTemplate kMaskML{
    IDD_MASKML,
    "Mask ML",
    200,
    190,
    dlg::kPopup,
    {
        dlg::FirstRadio(IDC_MASKML_SEGMENT, "Segment the object in the current spline", {6, 6, 188, 12})
            .Tip("Segment what lies inside the current roto spline on the key frame, and follow it through the "
                 "frames"),
        dlg::Radio(IDC_MASKML_FILES, "Masks from files:", {6, 20, 80, 12})
            .Tip("Read one mask image a frame; #### in the name stands for the frame number"),
        dlg::Edit(IDC_MASKML_PATTERN, {88, 20, 106, 12}),
        dlg::Label("First frame", {6, 38, 60, 10}),
        dlg::Spin(IDC_MASKML_FIRST, {70, 36, 50, 12}),
        dlg::Label("Last frame", {6, 52, 60, 10}),
        dlg::Spin(IDC_MASKML_LAST, {70, 50, 50, 12}),
        dlg::Label("Key frame", {6, 66, 60, 10}),
        dlg::Spin(IDC_MASKML_KEY, {70, 64, 50, 12}).Tip("The frame on which the current spline shows the object"),
        dlg::Label("Control points", {6, 80, 60, 10}),
        dlg::Spin(IDC_MASKML_POINTS, {70, 78, 50, 12}),
        dlg::Check(IDC_MASKML_REFINE, "Refine the outline", {126, 78, 70, 12})
            .Tip("Fit the outline back onto the masks"),
        dlg::Label("Spline name", {6, 94, 60, 10}),
        dlg::Edit(IDC_MASKML_NAME, {70, 92, 124, 12}),
        dlg::Progress(IDC_MASKML_PROGRESS, {6, 112, 188, 10}),
        dlg::Label("", {6, 126, 188, 34}, IDC_MASKML_STATUS),
        dlg::DefButton(IDC_MASKML_RUN, "Run", {40, 168, 50, 14}),
        dlg::Button(IDCANCEL, "Close", {110, 168, 50, 14}),
    }};

struct MaskMLWindow : SceneAttachment {
  HWND window = nullptr;
  bool running = false;
  bool stop = false;
};

MaskMLWindow& StateOf(MrvI& scene) { return Attached<MaskMLWindow>(scene); }

MrvI* SceneOf(HWND dialog) { return reinterpret_cast<MrvI*>(GetWindowLongPtr(dialog, GWLP_USERDATA)); }

Spinner& SpinnerOf(HWND dialog, int id) { return *Spinner::Find(dialog, id); }

bool Checked(HWND dialog, int id) {
  const CheckBox* box = Widget::Find<CheckBox>(dialog, id);
  return box && box->IsChecked();
}

void SetStatus(HWND dialog, const std::string& text) { SetWindowText(GetDlgItem(dialog, IDC_MASKML_STATUS), text); }

void SetProgress(HWND dialog, double share) {
  if (auto* bar = Widget::Find<ProgressBar>(dialog, IDC_MASKML_PROGRESS))
    bar->SetPosition(std::clamp(int(std::lround(share * 100)), 0, 100));
}

void Open(MrvI& scene, HWND dialog) {
  const int shot = Focus(scene).ActiveShot();
  const int first = Shots(scene).GetShotStart(shot), last = Shots(scene).GetShotEnd(shot);
  const int frame = std::clamp(Focus(scene).CurrentFrame(), first, last);
  const int offset = Shots(scene).GetFrameUIOffset(shot);
  // The spinners show frames as the time bar numbers them.
  SpinnerOf(dialog, IDC_MASKML_FIRST).Setup(Spinner::eInteger, false, first + offset, first + offset, last + offset, 1);
  SpinnerOf(dialog, IDC_MASKML_LAST).Setup(Spinner::eInteger, false, first + offset, last + offset, last + offset, 1);
  SpinnerOf(dialog, IDC_MASKML_KEY).Setup(Spinner::eInteger, false, first + offset, frame + offset, last + offset, 1);
  SpinnerOf(dialog, IDC_MASKML_POINTS).Setup(Spinner::eInteger, false, 3, 24, 200, 1);
  if (auto* segment = Widget::Find<CheckBox>(dialog, IDC_MASKML_SEGMENT)) segment->SetChecked(true);
  SetWindowText(GetDlgItem(dialog, IDC_MASKML_NAME), "Mask");
  SetStatus(dialog, "Pick the object with a roto spline around it, or name mask files."_tr);
}

/// The options of the dialog's settings; false with the reason shown when they can't make a run.
bool ReadOptions(MrvI& scene, HWND dialog, MaskMLOptions& options) {
  options.shot = Focus(scene).ActiveShot();
  const int offset = Shots(scene).GetFrameUIOffset(options.shot);
  options.firstFrame = int(SpinnerOf(dialog, IDC_MASKML_FIRST).Value()) - offset;
  options.lastFrame = int(SpinnerOf(dialog, IDC_MASKML_LAST).Value()) - offset;
  options.keyFrame = int(SpinnerOf(dialog, IDC_MASKML_KEY).Value()) - offset;
  options.controlPoints = int(SpinnerOf(dialog, IDC_MASKML_POINTS).Value());
  options.refine = Checked(dialog, IDC_MASKML_REFINE);
  options.name = GetWindowText(GetDlgItem(dialog, IDC_MASKML_NAME));
  if (options.name.empty()) options.name = "Mask";
  if (Checked(dialog, IDC_MASKML_FILES)) {
    options.source = MaskMLSource::kMaskFiles;
    options.maskPattern = GetWindowText(GetDlgItem(dialog, IDC_MASKML_PATTERN));
    if (options.maskPattern.empty()) {
      SetStatus(dialog, "Name the mask files first."_tr);
      return false;
    }
    return true;
  }
  options.source = MaskMLSource::kSegmentation;
  const int spline = GetCurrentSpline(scene);
  const int vertices = spline >= 0 ? SplineVertexCount(scene, spline) : 0;
  if (vertices <= kFirstOutlineVertex || Db(scene).Get<int>(SPLINE, spline, SPLINE_SHOT) != options.shot) {
    SetStatus(dialog, "Draw a roto spline around the object on the key frame first."_tr);
    return false;
  }
  // The prompt is the spline's box on the key frame and the mean of its outline vertices.
  options.left = options.top = 1e30;
  options.right = options.bottom = -1e30;
  double sumX = 0, sumY = 0;
  for (int vertex = kFirstOutlineVertex; vertex < vertices; ++vertex) {
    const MvPoint p = GetSplineVertex(scene, spline, vertex, options.keyFrame);
    options.left = std::min(options.left, p.x), options.right = std::max(options.right, p.x);
    options.top = std::min(options.top, p.y), options.bottom = std::max(options.bottom, p.y);
    sumX += p.x, sumY += p.y;
  }
  options.pointX = sumX / (vertices - kFirstOutlineVertex);
  options.pointY = sumY / (vertices - kFirstOutlineVertex);
  options.object = Db(scene).Get<int>(SPLINE, spline, SPLINE_OBJ);
  return true;
}

void SetRunning(HWND dialog, bool running) {
  for (int id : {IDC_MASKML_RUN, IDC_MASKML_SEGMENT, IDC_MASKML_FILES, IDC_MASKML_PATTERN, IDC_MASKML_FIRST,
                 IDC_MASKML_LAST, IDC_MASKML_KEY, IDC_MASKML_POINTS, IDC_MASKML_REFINE, IDC_MASKML_NAME})
    EnableWindow(GetDlgItem(dialog, id), !running);
  SetWindowText(GetDlgItem(dialog, IDCANCEL), running ? "Stop"_tr : "Close"_tr);
}

void Run(MrvI& scene, HWND dialog) {
  Scene& db = Db(scene);
  MaskMLWindow& state = StateOf(scene);
  if (state.running) return;
  MaskMLOptions options;
  if (!ReadOptions(scene, dialog, options)) return;
  state.running = true;
  state.stop = false;
  SetRunning(dialog, true);
  SetProgress(dialog, 0);
  SetStatus(dialog, "Making the masks"_tr);
  // The run stays on the main thread, which owns the scene; the window is served between frames so that Stop works.
  options.progress = [&state, dialog](double share) {
    SetProgress(dialog, share);
    PumpMessages(false);
    return !state.stop;
  };
  db.Begin();
  const MaskMLResult result = RunMaskML(scene, options);
  if (result.spline >= 0) {
    SetCurrentSpline(scene, result.spline);
    db.Accept("Mask ML"_tr);
    char text[200];
    std::snprintf(text, sizeof text, "Made %s from %d masks."_tr.c_str(),
                  db.GetS(SPLINE, result.spline, SPLINE_NAME).c_str(), result.masks);
    SetStatus(dialog, text);
    SetProgress(dialog, 1);
  } else {
    db.Cancel();
    // The status line has room for a sentence; the reason is shown whole in a box (a model that is not installed
    // says where it goes, with the folder's path).
    const std::string reason = result.error.substr(0, result.error.find('\n'));
    SetStatus(dialog, result.error.empty() ? "Stopped."_tr : reason);
  }
  state.running = false;
  if (IsWindow(dialog)) SetRunning(dialog, false);
  Windows(scene).BroadcastPanelRefresh();
  Windows(scene).RedrawAll();
  if (result.spline < 0 && !result.error.empty() && IsWindow(dialog))
    MessageBox(dialog, result.error.c_str(), Translate("Mask ML").c_str(), MB_OK | MB_ICONINFORMATION);
}

/// Close ends a run first: it asks the run to stop, and the window stays until it has.
void CloseOrStop(MrvI& scene, HWND dialog) {
  if (StateOf(scene).running)
    StateOf(scene).stop = true;
  else
    DestroyWindow(dialog);
}

INT_PTR MaskMLProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtr(dialog, GWLP_USERDATA, lParam);
    open_adjust(dialog, IDD_MASKML);
    Open(*reinterpret_cast<MrvI*>(lParam), dialog);
    return 1;
  }
  MrvI* scene = SceneOf(dialog);
  if (!scene) return 0;
  switch (message) {
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDC_MASKML_RUN: Run(*scene, dialog); return 1;
        case IDCANCEL: CloseOrStop(*scene, dialog); return 1;
        default: return 0;
      }
    case WM_CLOSE: CloseOrStop(*scene, dialog); return 1;
    case WM_DESTROY:
      if (StateOf(*scene).window == dialog) StateOf(*scene).window = nullptr;
      SetWindowLongPtr(dialog, GWLP_USERDATA, 0);
      return 0;
    default: return ThemedDialogMessage(dialog, message, wParam);
  }
}

HWND OpenMaskMLWindow(MrvI& scene) {
  HWND& window = StateOf(scene).window;
  if (window && !IsWindow(window)) window = nullptr;
  return window;
}

void ToggleMaskMLDialog(MrvI& scene) {
  if (const HWND open = OpenMaskMLWindow(scene)) {
    if (StateOf(scene).running) return;
    DestroyWindow(open);
    return;
  }
  const HWND window =
      CreateDialogIndirectParam(nullptr, &kMaskML, MainWindowOf(scene), MaskMLProc, reinterpret_cast<LPARAM>(&scene));
  StateOf(scene).window = window;
  if (window) ShowWindow(window, SW_SHOW);
}

bool HasShot(MrvI& scene) {
  return Focus(scene).ActiveShot() >= 0 && Focus(scene).ActiveShot() < Db(scene).CountOrZero(SHOT);
}

void RegisterMaskMLCommands() {
  RegisterCommands(
      {{IDM_TRACK_SAM, ToggleMaskMLDialog, HasShot, [](MrvI& scene) { return OpenMaskMLWindow(scene) != nullptr; }}});
}

}  // namespace

const Feature kMaskMLFeature(RegisterMaskMLCommands);
