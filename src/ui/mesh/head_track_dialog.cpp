// "Head Track ML": finds the heads in the active shot with the head-pose model, follows them on a thread of their own
// while the window shows the frame being worked on, and on the main thread turns every followed head into a mesh
// carried by a new moving object, as one undo step. Cancel while tracking only asks the thread to stop.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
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
#include "engine/interchange/vertex_cache.h"
#include "engine/mesh/mesh_access.h"
#include "engine/ml/head_placement.h"
#include "engine/ml/head_track.h"
#include "engine/ml/head_track_scene.h"
#include "engine/ml/model_availability.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/long_operation.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/shot_access.h"
#include "ui/window/commands.h"
#include "ui/window/features.h"
#include "ui/window/scene_window.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/check_box.h"
#include "widgets/controls/progress_bar.h"
#include "widgets/controls/spinner.h"
#include "widgets/dialogs/dialog_helpers.h"

namespace {

constexpr UINT_PTR kProgressTimer = 1;
constexpr UINT kProgressMilliseconds = 2000;
// What the tracking thread sends when it is done.
constexpr int kTrackingFinished = 1;
/// Sent by the tracking thread when a detection's contour finds no edge map; shown on the dialog's thread.
constexpr int kNoEdgeMap = 0x7F01;
constexpr const char* kNoEdgeMapText = "No edge map found.";
/// Sent by the tracking thread before it makes a new cache file: the readers of files no mesh names let them go on
/// the dialog's thread, which is the one that draws with them.
constexpr int kPurgeUnusedCaches = 0x7F02;
/// Sent by the tracking thread when a vertex-cache file fails, with the text as its second parameter.
constexpr int kCacheError = 0x7F03;

const DialogTemplate kHeadTrack{
    IDD_HEADPOSE,
    "Head Track ML",
    140,
    126,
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
        dlg::CenterLabel("Click 'Track' to start", {6, 58, 128, 21}, IDC_HEADPOSE_FRAME),
        dlg::Progress(IDC_HEADPOSE_PROGRESS, {6, 83, 128, 10}),
        dlg::Separator({6, 99, 128, 1}),
        dlg::DefButton(IDC_HEADPOSE_TRACK, "Track", {14, 105, 50, 14}),
        dlg::Button(IDCANCEL, "Cancel", {76, 105, 50, 14}),
    }};

/// One opening of the tool: its settings, the run's state shared with the thread, and what the run found. The frame
/// being worked on and the cancel request are the scene's, which its other long operations share.
struct HeadTrackTool {
  explicit HeadTrackTool(MrvI& scene)
      : scene(scene),
        progressFrame(LongOperation(scene).progressFrame),
        cancelRequest(LongOperation(scene).cancelRequest) {
    shot = Focus(scene).ActiveShot();
    camera = HeadTrackCamera(scene, shot);
    const ShotImageSize size = GetShotCache(scene, shot).GetImageSize();
    width = size.width;
    height = size.height;
    firstFrame = Shots(scene).GetShotStart(shot);
    lastFrame = Shots(scene).GetShotEnd(shot);
    const PathParts parts = SplitPath(Focus(scene).ProjectPath());
    projectBase = parts.drive + MakePath(parts.folder, parts.name);
  }

  MrvI& scene;
  int shot = -1, camera = -1, width = 0, height = 0, firstFrame = 0, lastFrame = -1;
  std::string projectBase;
  HeadPoseModel* model = nullptr;
  HeadTrackingOptions options;
  HeadTopology topology;
  std::vector<HeadTrack> tracks;
  HeadTrackingEnd end = HeadTrackingEnd::kFinished;
  std::atomic<int>& progressFrame;
  std::atomic<int>& cancelRequest;
  std::atomic<int> running{0};
  std::atomic<bool> finished{false};
  // What the thread reads in place of the scene: each frame's camera, and the meshes' names and cache files.
  std::vector<CameraProjection> cameras;
  std::vector<std::string> meshNames, cacheFiles;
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
  open_adjust(dialog, IDD_HEADPOSE);
  // The status text is two layout rows high at the window's scale, which dialog units would round away.
  if (HWND status = GetDlgItem(dialog, IDC_HEADPOSE_FRAME)) {
    const Widget* window = Widget::Find<Widget>(dialog);
    const int row = window ? window->Unit() : 20;
    RECT box{};
    GetWindowRect(status, &box);
    SetWindowPos(status, nullptr, 0, 0, box.right - box.left, 2 * row, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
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
  // The scene keeps its head-pose model from one opening to the next; each opening sets it up for the active shot.
  tool.model = &SceneHeadPoseRunner(tool.scene, tool.camera >= 0 ? tool.camera : 0);
  tool.model->Prepare();
}

void ShowProgress(HeadTrackTool& tool, HWND dialog) {
  const int frame = tool.progressFrame;
  const int count = tool.lastFrame - tool.firstFrame + 1;
  const float percent = count > 0 ? float(frame - tool.firstFrame + 1) * 100.0f / float(count) : 0.0f;
  char text[160];
  const std::string shown = std::to_string(frame + Shots(tool.scene).GetFrameUIOffset(tool.shot));
  std::snprintf(text, sizeof text, "Frame %sf\r\r%d of %d (%.1lf%%)", shown.c_str(), frame - tool.firstFrame, count,
                double(percent));
  SetWindowText(GetDlgItem(dialog, IDC_HEADPOSE_FRAME), text);
  if (auto* bar = Widget::Find<ProgressBar>(dialog, IDC_HEADPOSE_PROGRESS))
    bar->SetPosition(std::clamp(int(std::lround(percent)), 0, 100));
}

/// The tracking thread: runs the tool's model over its frames with what was read of the scene before it started, and
/// tells the dialog when it ends.
void HeadPoseThread(HeadTrackTool& tool, HWND dialog) {
  const std::vector<std::string>& meshNames = tool.meshNames;
  const std::vector<std::string>& cacheFiles = tool.cacheFiles;
  const std::vector<CameraProjection>& cameras = tool.cameras;
  HeadTrackingHooks hooks;
  hooks.progressFrame = &tool.progressFrame;
  hooks.cancelRequest = &tool.cancelRequest;
  hooks.meshNameTaken = [&meshNames](const std::string& name) {
    return std::find(meshNames.begin(), meshNames.end(), name) != meshNames.end();
  };
  hooks.cacheFileTaken = [&cacheFiles](const std::string& path) {
    return std::find(cacheFiles.begin(), cacheFiles.end(), path) != cacheFiles.end();
  };
  hooks.camera = [&](int frame) {
    return cameras[size_t(std::clamp(frame - tool.firstFrame, 0, int(cameras.size()) - 1))];
  };
  // A cache file that fails is told at once, and closing the window turns into a cancel: nothing is written.
  hooks.reportError = [dialog](const std::string& text) {
    SendMessage(dialog, WM_COMMAND, MAKEWPARAM(kCacheError, 0), reinterpret_cast<LPARAM>(&text));
    SendMessage(dialog, WM_CLOSE, 0, 0);
  };
  hooks.purgeUnusedCaches = [dialog] { SendMessage(dialog, WM_COMMAND, MAKEWPARAM(kPurgeUnusedCaches, 0), 0); };
  hooks.reportNoEdges = [dialog](const std::string&) { SendMessage(dialog, WM_COMMAND, MAKEWPARAM(kNoEdgeMap, 0), 0); };
  tool.end = RunHeadTracking(tool.options, *tool.model, hooks, tool.topology, tool.tracks);
  tool.running = 0;
  SendMessage(dialog, WM_COMMAND, MAKEWPARAM(kTrackingFinished, 0), 0);
  tool.finished = true;
}

void StartTracking(HeadTrackTool& tool, HWND dialog) {
  if (!tool.model->Installed()) {
    MessageBox(dialog, ModelNotInstalledMessage("machine-learning head tracking"), "Moravelle",
               MB_OK | MB_ICONINFORMATION);
    return;
  }
  // The run's undo step opens here, not with the window: while the window sits idle the scene is not held, so a
  // port command in that time stays a step of its own and Cancel before Track leaves no "Head Tracking" step.
  Db(tool.scene).Begin();
  tool.tracks.clear();
  tool.topology.Clear();
  tool.progressFrame = tool.firstFrame;
  tool.cancelRequest = 0;
  tool.running = 1;
  SetSettingsEnabled(dialog, false);
  SetWindowText(GetDlgItem(dialog, IDC_HEADPOSE_FRAME), "Tracking"_tr);

  HeadTrackingOptions& options = tool.options;
  options.smoothPath = Checked(dialog, IDC_HEADPOSE_USE_PATH_SMOOTH);
  options.pathAmount = float(SpinnerValue(dialog, IDC_HEADPOSE_PATH_SMOOTH_AMOUNT));
  options.smoothMesh = Checked(dialog, IDC_HEADPOSE_USE_MESH_SMOOTH);
  options.meshAmount = float(SpinnerValue(dialog, IDC_HEADPOSE_MESH_SMOOTH_AMOUNT));
  const Boxer* modes = Boxer::Find(dialog, IDC_HEADPOSE_MESH_MODE);
  options.meshMode = modes ? std::max(0, modes->current) : 0;
  tool.model->StartRun(options.meshMode);
  options.firstFrame = tool.firstFrame;
  options.lastFrame = tool.lastFrame;
  options.projectBase = tool.projectBase;
  options.worldSize = tool.camera >= 0 ? float(Objects(tool.scene).GetObjWorldSize(tool.camera)) : 1.0f;

  // Camera placements and mesh names are read before the run: the thread touches the scene not at all.
  tool.cameras.clear();
  for (int frame = tool.firstFrame; frame <= tool.lastFrame; ++frame)
    tool.cameras.push_back(MakeCameraProjection(tool.scene, tool.shot, tool.camera, frame, tool.width, tool.height));
  tool.meshNames.clear();
  tool.cacheFiles.clear();
  for (int mesh = 0; mesh < Db(tool.scene).CountOrZero(MESH); ++mesh) {
    tool.meshNames.push_back(Db(tool.scene).GetS(MESH, mesh, MESH_NAME));
    tool.cacheFiles.push_back(Db(tool.scene).GetS(MESH, mesh, MESH_VTXCACHE_FILE));
  }

  SetTimer(dialog, kProgressTimer, kProgressMilliseconds);
  tool.thread = std::thread(HeadPoseThread, std::ref(tool), dialog);
}

void FinishTracking(HeadTrackTool& tool, HWND dialog) {
  KillTimer(dialog, kProgressTimer);
  SetSettingsEnabled(dialog, true);
  if (tool.cancelRequest || tool.end != HeadTrackingEnd::kFinished) {
    tool.cancelRequest = 0;
  } else {
    WriteHeadTracks(tool.scene, tool.topology, tool.tracks, tool.camera, tool.lastFrame);
  }
  // Cache files were written either way; readers of files that no mesh names are let go.
  VertexCacheList::Instance().Prune(Db(tool.scene));
  // Every Track ends here, finished or cancelled: a cancelled run wrote nothing, and an empty step records nothing.
  Db(tool.scene).Accept("Head Tracking");
  EndDialog(dialog, 1);
}

void RequestCancel(HeadTrackTool& tool, HWND dialog) {
  KillTimer(dialog, kProgressTimer);
  SetWindowText(GetDlgItem(dialog, IDC_HEADPOSE_FRAME), "Cancelling"_tr);
  EnableWindow(GetDlgItem(dialog, IDC_HEADPOSE_PROGRESS), false);
  EnableWindow(GetDlgItem(dialog, IDCANCEL), false);
  if (tool.running)
    tool.cancelRequest = 1;
  else
    EndDialog(dialog, 2);
}

INT_PTR HeadTrackProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtr(dialog, GWLP_USERDATA, lParam);
    OpenTool(*reinterpret_cast<HeadTrackTool*>(lParam), dialog);
    return 1;
  }
  auto* tool = reinterpret_cast<HeadTrackTool*>(GetWindowLongPtr(dialog, GWLP_USERDATA));
  if (!tool) return 0;
  switch (message) {
    case WM_TIMER: ShowProgress(*tool, dialog); return 1;
    case WM_CLOSE: RequestCancel(*tool, dialog); return 1;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDC_HEADPOSE_TRACK:
          if (!tool->running && !tool->thread.joinable()) StartTracking(*tool, dialog);
          return 1;
        case IDCANCEL: RequestCancel(*tool, dialog); return 1;
        case kTrackingFinished: FinishTracking(*tool, dialog); return 1;
        case kPurgeUnusedCaches: VertexCacheList::Instance().Prune(Db(tool->scene)); return 1;
        case kCacheError: {
          const std::string& text = *reinterpret_cast<const std::string*>(lParam);
          LogQuietText(text);
          MessageBox(dialog, text, "Moravelle", MB_OK | MB_ICONEXCLAMATION);
          return 1;
        }
        case kNoEdgeMap:
          LogQuietText(kNoEdgeMapText);
          MessageBox(dialog, kNoEdgeMapText, "Moravelle", MB_OK | MB_ICONEXCLAMATION);
          return 1;
        default: return 1;  // every command sent to the tool stops here
      }
    case WM_DESTROY:
      KillTimer(dialog, kProgressTimer);
      SetWindowLongPtr(dialog, GWLP_USERDATA, 0);
      return 0;
    default: return 0;
  }
}

void LaunchHeadPoseTool(MrvI& scene) {
  if (!Focus(scene).ProjectPath()) {
    MessageBox(MainWindowOf(scene), "Please save the project before performing a head tracking."_tr, "Moravelle",
               MB_OK | MB_ICONINFORMATION);
    return;
  }
  HeadTrackTool tool(scene);
  DialogBoxParam(kHeadTrack, MainWindowOf(scene), HeadTrackProc, reinterpret_cast<LPARAM>(&tool));
  // The thread's last message may still be on its way: keep serving it until the thread is done.
  while (tool.thread.joinable() && !tool.finished) {
    PumpMessages(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (tool.thread.joinable()) tool.thread.join();
  // The view ends on the scene's progress frame when it lies in the shot: the last frame a run reached.
  const int frame = tool.progressFrame;
  if (frame >= tool.firstFrame && frame <= tool.lastFrame) Focus(scene).SetFrame(frame);
}

bool HasShot(MrvI& scene) {
  return Focus(scene).ActiveShot() >= 0 && Focus(scene).ActiveShot() < Db(scene).CountOrZero(SHOT);
}

void RegisterHeadTrackCommands() { RegisterCommands({{IDM_ML_HEAD_POSE, LaunchHeadPoseTool, HasShot}}); }

}  // namespace

const Feature kHeadTrackFeature(RegisterHeadTrackCommands);
