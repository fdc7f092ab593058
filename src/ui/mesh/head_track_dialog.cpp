// "Head Track ML": finds the heads in the active shot with the head-pose model, follows them on a thread of their own
// while the window shows the frame being worked on, and on the main thread turns every followed head into a mesh
// carried by a new moving object, as one undo step. Cancel while tracking only asks the thread to stop.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "core/base/log.h"
#include "core/base/paths.h"
#include "core/language/language.h"
#include "core/platform/application.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/ml_command_ids.h"
#include "core/platform/ids/ml_control_ids.h"
#include "core/platform/window.h"
#include "engine/frames/shot_cache.h"
#include "engine/mesh/mesh_access.h"
#include "engine/ml/head_placement.h"
#include "engine/ml/head_track.h"
#include "engine/ml/head_track_scene.h"
#include "engine/ml/model_availability.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/mrvi.h"
#include "ui/window/commands.h"
#include "ui/window/features.h"
#include "ui/window/scene_window.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/check_box.h"
#include "widgets/controls/progress_bar.h"
#include "widgets/controls/spinner.h"

namespace {

constexpr UINT_PTR kProgressTimer = 1;
constexpr UINT kProgressMilliseconds = 2000;
// What the tracking thread sends when it is done.
constexpr int kTrackingFinished = 1;

const DialogTemplate kHeadTrack{
    IDD_HEADPOSE,
    "Head Track ML",
    140,
    142,
    dlg::kPopup,
    {
        dlg::Label("Mesh mode:", {6, 8, 50, 10}),
        dlg::Combo(IDC_HEADPOSE_MESH_MODE, {60, 6, 74, 12})
            .Tip("Type of mesh used for tracking. 'Trimmed' has openings around eyes and ears. 'Filled' will fill "
                 "them. 'Full' adds the neck."),
        dlg::Check(IDC_HEADPOSE_USE_PATH_SMOOTH, "Smooth Path", {6, 24, 54, 12})
            .Tip("Enable/Disable head mesh path smoothing"),
        dlg::Spin(IDC_HEADPOSE_PATH_SMOOTH_AMOUNT, {60, 24, 74, 12})
            .Tip("Controls the smoothing amount of the head mesh's path"),
        dlg::Check(IDC_HEADPOSE_USE_MESH_SMOOTH, "Smooth Mesh", {6, 40, 54, 12})
            .Tip("Enable/Disable head mesh vertices smoothing"),
        dlg::Spin(IDC_HEADPOSE_MESH_SMOOTH_AMOUNT, {60, 40, 74, 12})
            .Tip("Controls the smoothing amount of the head mesh's vertices"),
        dlg::CenterLabel("Click 'Track' to start", {6, 58, 128, 34}, IDC_HEADPOSE_FRAME),
        dlg::Progress(IDC_HEADPOSE_PROGRESS, {6, 96, 128, 10}),
        dlg::DefButton(IDC_HEADPOSE_TRACK, "Track", {14, 120, 50, 14}),
        dlg::Button(IDCANCEL, "Cancel", {76, 120, 50, 14}),
    }};

/// One opening of the tool: its settings, the run's state shared with the thread, and what the run found.
struct HeadTrackTool {
  explicit HeadTrackTool(MrvI& scene) : scene(scene) {
    shot = scene.ActiveShot();
    camera = HeadTrackCamera(scene, shot);
    const ShotImageSize size = GetShotCache(scene, shot).GetImageSize();
    width = size.width;
    height = size.height;
    firstFrame = scene.GetShotStart(shot);
    lastFrame = scene.GetShotEnd(shot);
    const PathParts parts = SplitPath(scene.ProjectPath());
    projectBase = parts.drive + MakePath(parts.folder, parts.name);
  }

  MrvI& scene;
  int shot = -1, camera = -1, width = 0, height = 0, firstFrame = 0, lastFrame = -1;
  std::string projectBase;
  std::unique_ptr<HeadPoseModel> model;
  HeadTrackingOptions options;
  HeadTopology topology;
  std::vector<HeadTrack> tracks;
  HeadTrackingEnd end = HeadTrackingEnd::kFinished;
  /// A cache file failure of the run, shown once it has ended.
  std::string error;
  std::atomic<int> progressFrame{0}, cancelRequest{0}, running{0};
  std::atomic<bool> finished{false};
  std::thread thread;
};

bool Checked(HWND dialog, int id) {
  const CheckBox* box = Widget::Find<CheckBox>(dialog, id);
  return box && box->IsChecked();
}

double SpinnerValue(HWND dialog, int id) {
  const Spinner* spinner = Spinner::Find(dialog, id);
  return spinner ? spinner->Value() : 0;
}

void SetSettingsEnabled(HWND dialog, bool on) {
  for (int id :
       {IDC_HEADPOSE_TRACK, IDC_HEADPOSE_MESH_MODE, IDC_HEADPOSE_USE_PATH_SMOOTH, IDC_HEADPOSE_USE_MESH_SMOOTH})
    EnableWindow(GetDlgItem(dialog, id), on);
  EnableWindow(GetDlgItem(dialog, IDC_HEADPOSE_PATH_SMOOTH_AMOUNT),
               on && Checked(dialog, IDC_HEADPOSE_USE_PATH_SMOOTH));
  EnableWindow(GetDlgItem(dialog, IDC_HEADPOSE_MESH_SMOOTH_AMOUNT),
               on && Checked(dialog, IDC_HEADPOSE_USE_MESH_SMOOTH));
}

void OpenTool(HeadTrackTool& tool, HWND dialog) {
  if (Boxer* modes = Boxer::Find(dialog, IDC_HEADPOSE_MESH_MODE)) {
    modes->SetTexts({"Trimmed"_tr, "Filled"_tr, "Full"_tr}, 0);
  }
  if (Spinner* path = Spinner::Find(dialog, IDC_HEADPOSE_PATH_SMOOTH_AMOUNT))
    path->Setup(Spinner::eFloat, false, 0.25, 2.5, 2.5, 0.1)->SetDecimals(2);
  if (Spinner* mesh = Spinner::Find(dialog, IDC_HEADPOSE_MESH_SMOOTH_AMOUNT))
    mesh->Setup(Spinner::eFloat, false, 0.25, 0.25, 2.5, 0.1)->SetDecimals(2);
  if (CheckBox* path = Widget::Find<CheckBox>(dialog, IDC_HEADPOSE_USE_PATH_SMOOTH)) {
    path->SetChecked(true);
    path->OnToggle([dialog](bool on) { EnableWindow(GetDlgItem(dialog, IDC_HEADPOSE_PATH_SMOOTH_AMOUNT), on); });
  }
  if (CheckBox* mesh = Widget::Find<CheckBox>(dialog, IDC_HEADPOSE_USE_MESH_SMOOTH)) {
    mesh->SetChecked(false);
    mesh->OnToggle([dialog](bool on) { EnableWindow(GetDlgItem(dialog, IDC_HEADPOSE_MESH_SMOOTH_AMOUNT), on); });
  }
  EnableWindow(GetDlgItem(dialog, IDC_HEADPOSE_MESH_SMOOTH_AMOUNT), false);
  if (auto* bar = Widget::Find<ProgressBar>(dialog, IDC_HEADPOSE_PROGRESS)) bar->SetPosition(0);
  (void)tool;
}

void ShowProgress(HeadTrackTool& tool, HWND dialog) {
  // The view ends on the last frame the run reached.
  const int frame = tool.progressFrame;
  if (tool.finished && frame >= tool.firstFrame && frame <= tool.lastFrame) scene.SetFrame(frame);
}

bool HasShot(MrvI& scene) { return scene.ActiveShot() >= 0 && scene.ActiveShot() < scene.CountOrZero(SHOT); }

void RegisterHeadTrackCommands() { RegisterCommands({{IDM_ML_HEAD_POSE, LaunchHeadPoseTool, HasShot}}); }

}  // namespace

const Feature kHeadTrackFeature(RegisterHeadTrackCommands);
