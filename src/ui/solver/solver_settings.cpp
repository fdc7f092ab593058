#include "ui/solver/solver_settings.h"

#include <algorithm>

#include "core/base/gui_area_item.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/solver_control_ids.h"
#include "core/platform/ids/tracking_control_ids.h"
#include "core/platform/window.h"
#include "core/prefs/ids/solver_pref_ids.h"
#include "core/prefs/pref_id.h"
#include "core/prefs/prefs.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/mrvi.h"
#include "ui/solver/panel_support.h"
#include "ui/window/floating_dialog.h"
#include "ui/window/main_window.h"
#include "ui/window/scene_gui_interface.h"
#include "ui/window/scene_window.h"
#include "ui/window/window_hooks.h"
#include "ui/window/window_messages.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/panels/gui_area.h"
#include "widgets/toolkit_host.h"

namespace {

// The area's extra indices: the working object, then its shot.
constexpr int kRowObject = kXtra0, kRowShot = kXtra1;
// The one button's number.
constexpr int kUnsolveButton = 1;
constexpr const char* kUnsolveScript = "Unsolve frames script";

constexpr GuiAddress Obj(int attribute) { return {OBJECT, kRowObject, attribute}; }

const GuiAreaItem kRows[] = {
    {0,
     GuiKind::Button,
     {},
     "unsolve",
     "Unsolve frames",
     "1",
     "",
     "To recover when a long solve develops problems, this clears recently-solved frames and trackers, so you can "
     "correct or remove any problematic trackers, then continue solving in Refine mode.",
     "Solver"},
    {0,
     GuiKind::Integer,
     {SHOT, kRowShot, SHOT_DECIMATE},
     "decimate",
     "Decimate frames",
     "1 120 1",
     "1",
     "Solve only every Nth frame, for a rough cut at long solves. If you use this, typically the number should be "
     "five and under. Most trackers must be long-lived compared to this value to still be able to get a solve.",
     "Solver"},
    {0, GuiKind::Integer, Obj(OBJ_MAXIFRM), "maxifrm", "Max frames/pass", "1 1000 1", "200",
     "Maximum number of frames added per solver pass", "Solver"},
    {0, GuiKind::Integer, Obj(OBJ_MAXIPNT), "maxipnt", "Max points/pass", "0 1000 1", "0",
     "Only if non-zero: Maximum number of points added per solver pass. Useful for tough scenes with many points, to "
     "prevent adding many new points at once from corrupting a good solution.",
     "Solver"},
    {0,
     GuiKind::Integer,
     {SCENE, SCENE_MAX_ITERS},
     "maxiters",
     "Max iterations/pass",
     "0 1000 1",
     "200",
     "Maximum iterations/pass: how hard to keep trying to make small improvements, vs stopping and adding more data. "
     "Note that this one is a scene-wide parameter.",
     "Solver"},
    {0,
     GuiKind::Check,
     {SCENE, SCENE_KEEP_WORLD_SIZE},
     "keepWorldSize",
     "Keep World Size",
     "",
     "0",
     "Moravelle normally automatically adjusts the World Size(s) to maximize solving accuracy and stability. This "
     "control disables that, for maximum solving control. Use Edit/Edit Scene Settings for direct control of "
     "dependent parameters, rather than disabling the automatic adjustment.",
     "Solver"},
    {0,
     GuiKind::Check,
     {SCENE, SCENE_STOP_ON_ITERS},
     "stopOnIters",
     "Stop on iterations",
     "",
     "0",
     "When set, solving stops if the iteration limit is hit. When off, solving continues as if it was "
     "successful---which it might have been.",
     "Solver"},
    {0,
     GuiKind::Float,
     {SCENE, SCENE_STOP_ON_HPIX},
     "stopOnHPix",
     "Stop if error exceeds",
     "0 100 0.1",
     "15",
     "Stops the solve if the hpix error exceeds this limit at the completion of any stage. Set to zero to disable. ",
     "Solver"},
    {0,
     GuiKind::Choice,
     {SCENE, SCENE_TROUBLE_MODE},
     "troubleMode",
     "Solving trouble mode",
     "Stop|Advance and hope|Proceed slowly|Always slow",
     "0",
     "Describes what action to take if trouble is encountered while solving (after first 10 seconds). 'Advance and "
     "hope' continues to the next pass immediately, in hopes that additional data will help. 'Proceed slowly' is the "
     "pre-2018 behavior, which uses a MUCH slower algorithm that tolerates problematic solves, even if that isn't "
     "useful. 'Always slow' STARTS with the slow and careful algorithm and stays with it, but it is too slow for "
     "large shots.",
     "Solver"},
    {0, GuiKind::Choice, Obj(OBJ_NO_FAR_CONVERT), "noFarConvert",
     "If looks far:", "Convert to Far|Never convert to Far|Make ZWT|Disable it", "0",
     "What the solver does when it sees a tracker that looks far away. Convert it to far on typical shots. Don't for "
     "low-perspective tracks. Make ZWT for long (360VR?) shots, where it may start far then come near---ZWT keeps it "
     "idle on later Refines.",
     "Solver"},
    {0, GuiKind::Choice, Obj(OBJ_GLITCH_MODE), "glitchMode", "Allow glitch mode", "Never|First|Always", "1",
     "'Allowing a glitch' can result in more reliable solve startups, but might cause a small glitch on the first "
     "solved frame. The First setting allows the glitch initially, but not as additional trackers and frames are "
     "added.",
     "Solver"},
    {0, GuiKind::Float, Obj(OBJ_PNT_JIGGLE), "pntJiggle", "Point fuzz", "0 10 0.02 100", "0",
     "Point randomization, percentage of world size.", "Solver"},
    {0, GuiKind::Float, Obj(OBJ_FPATH_JIGGLE), "fpathJiggle", "First path fuzz", "0 10 0.02 100", "1",
     "First-pass path randomization for normal shots, percentage of world size.", "Solver"},
    {0, GuiKind::Float, Obj(OBJ_TRIPOD_JIGGLE), "tripodJiggle", "Tripod fuzz", "0 10 0.02 100", "0.5",
     "First-pass rotation randomization for tripod shots, degrees.", "Solver"},
    {0, GuiKind::Float, Obj(OBJ_RPATH_JIGGLE), "rpathJiggle", "Rest path fuzz", "0 10 0.02 100", "0",
     "Remaining-pass path randomization, percentage of world size.", "Solver"},
    {0, GuiKind::Float, Obj(OBJ_PNTPATH_JIGGLE), "pntpathJiggle", "Point-path fuzz", "0 10 0.02 100", "0",
     "Point-path randomization, percentage of world size.", "Solver"},
    {0, GuiKind::Float, Obj(OBJ_REFINE_JIGGLE), "refineJiggle", "Refine fuzz", "0 10 0.02 100", "0",
     "Refine mode randomization, percentage of world size.", "Solver"},
    {0, GuiKind::Float, Obj(OBJ_START_NORMAL_THRES), "startingNormalThres", "Auto Startup Threshold", "0 1000 0.1 1000",
     "20",
     "Affects start/stop frame numbers for normal Automatic solves: smaller value allows them to be closer together, "
     "larger makes them further apart.",
     "Solver"},
    {0, GuiKind::Float, Obj(OBJ_START_TRIPOD_THRES), "startingTripodThres", "Tripod Startup Threshold",
     "0 1000 0.01 1000", "0.5",
     "Affects start/stop frame numbers for tripod Automatic solves: smaller value allows them to be closer together, "
     "larger makes them further apart.",
     "Solver"},
    {0, GuiKind::Float, Obj(OBJ_START_360VR_THRES), "starting360VRThres", "360VR Startup Threshold", "0 1000 0.1 1000",
     "60",
     "Affects start/stop frame numbers for 360VR Automatic solves: smaller value allows them to be closer together, "
     "larger makes them further apart.",
     "Solver"},
    {0, GuiKind::Float, Obj(OBJ_WEIGHT), "objectWeight", "Overall weight", "0.1 10 0.01 1 3", "1",
     "Object's weight during solving, i.e., compared to other objects.", "Solver"},
    {0, GuiKind::Integer, Obj(OBJ_TRANSIT), "transitionFrames", "Transition Frames", "0 100 1", "3",
     "Number of transition frames the tracker's weight is linearly interpolated over when the tracker "
     "appears/disappears.",
     "Solver"},
};

const DialogTemplate kSolverSettings{
    IDD_SLVGEAR, "Advanced Solver Settings", 201,
    388,         dlg::kPopup | WS_VISIBLE,   {dlg::Area(IDC_GUIAREA, {7, 7, 186, 374})}};

HWND g_dialog = nullptr;

std::vector<int> Bindings(MrvI& scene) {
  const int object = WorkingObject(scene);
  return {object, std::max(0, scene.GetObjShot(object))};
}

void Refresh(MrvI& scene, HWND dialog) {
  GuiArea* rows = GuiArea::Find(dialog, IDC_GUIAREA);
  if (!rows || scene.Count(OBJECT) == 0) return;
  rows->xtra = Bindings(scene);
  rows->Refresh();
}

void RunUnsolveScript(MrvI& scene) {
  if (const auto command = CallHook(WindowHooks().findScriptCommand, scene, kUnsolveScript))
    PostMessage(MainWindowOf(scene), WM_COMMAND, WPARAM(*command));
}

INT_PTR SolverGearDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtr(dialog, GWLP_USERDATA, lParam);
    MrvI& scene = *reinterpret_cast<MrvI*>(lParam);
    g_dialog = dialog;
    if (GuiArea* rows = GuiArea::Find(dialog, IDC_GUIAREA))
      rows->Setup(std::make_unique<MvGUInterface>(scene), kRows, Bindings(scene));
    OpenFloatingDialog(scene, dialog, IDC_SLV_GEAR);
    Refresh(scene, dialog);
    ReportUIEvent(IDD_SLVGEAR, dialog, UIEventType::DialogOpened);
    return 1;
  }
  auto* scene = reinterpret_cast<MrvI*>(GetWindowLongPtr(dialog, GWLP_USERDATA));
  if (!scene) return 0;
  GuiArea* rows = GuiArea::Find(dialog, IDC_GUIAREA);
  switch (message) {
    case WM_COMMAND: {
      const UIEventScope report(LOWORD(wParam), dialog);
      return rows && rows->OnCommand(wParam);
    }
    case kMsgRefresh: Refresh(*scene, dialog); return 1;
    case WM_SAVEVIEWSTATE: {
      ViewStateEdit edit;
      VuCache::SaveViewState(edit, dialog);
      return 1;
    }
    case kMsgAreaChanged: scene->RedrawAll(); return 1;
    case kMsgAreaButton:
      if (int(wParam) == kUnsolveButton) RunUnsolveScript(*scene);
      return 1;
    case WM_CLOSE: DestroyWindow(dialog); return 1;
    case WM_DESTROY: CloseFloatingDialog(*scene, dialog, IDD_SLVGEAR, g_dialog); return 0;
    default:
      if (rows && rows->HandleMessage(message, wParam)) return 1;
      return ThemedDialogMessage(dialog, message, wParam);
  }
}

template <typename T>
bool Same(MrvI& scene, const GuiAddress& at, T preference) {
  const auto& i = at.index;
  const int object = WorkingObject(scene);
  const int item = i[1] == kRowObject ? object : i[1] == kRowShot ? std::max(0, scene.GetObjShot(object)) : i[1];
  if (i[0] == SCENE) return scene.Get<T>(SCENE, i[1]) == preference;
  return scene.Get<T>(i[0], item, i[2]) == preference;
}

}  // namespace

std::span<const GuiAreaItem> SolverSettingRows() { return kRows; }

HWND SolverSettingsDialog() { return g_dialog && IsWindow(g_dialog) ? g_dialog : nullptr; }

void ToggleSolverSettings(MrvI& scene) {
  if (const HWND open = SolverSettingsDialog()) return void(DestroyWindow(open));
  CreateDialogParam(kSolverSettings, MainWindowOf(scene), SolverGearDlgProc, reinterpret_cast<LPARAM>(&scene));
}

bool SolverSettingsChanged(MrvI& scene) {
  if (scene.Count(OBJECT) == 0) return false;
  const int object = WorkingObject(scene), shot = scene.GetObjShot(object);
  struct Watched {
    GuiAddress at;
    PrefId preference;
    bool integer;
  };
  static constexpr Watched kWatched[] = {
      {Obj(OBJ_START_NORMAL_THRES), Pref::startingNormalThres, false},
      {Obj(OBJ_START_TRIPOD_THRES), Pref::startingTripodThres, false},
      {Obj(OBJ_START_360VR_THRES), Pref::starting360VRThres, false},
      {Obj(OBJ_MAXIFRM), Pref::maxifrm, true},
      {Obj(OBJ_MAXIPNT), Pref::maxipnt, true},
      {Obj(OBJ_NO_FAR_CONVERT), Pref::noFarConvert, true},
      {{SCENE, SCENE_MAX_ITERS}, Pref::maxiters, true},
      {{SCENE, SCENE_KEEP_WORLD_SIZE}, Pref::keepWorldSize, true},
      {{SCENE, SCENE_STOP_ON_ITERS}, Pref::stopOnIters, true},
      {{SCENE, SCENE_STOP_ON_HPIX}, Pref::stopOnHPix, false},
      {{SCENE, SCENE_TROUBLE_MODE}, Pref::troubleMode, true},
      {Obj(OBJ_GLITCH_MODE), Pref::glitchMode, true},
      {Obj(OBJ_PNT_JIGGLE), Pref::pntJiggle, false},
      {Obj(OBJ_FPATH_JIGGLE), Pref::fpathJiggle, false},
      {Obj(OBJ_TRIPOD_JIGGLE), Pref::tripodJiggle, false},
      {Obj(OBJ_RPATH_JIGGLE), Pref::rpathJiggle, false},
      {Obj(OBJ_PNTPATH_JIGGLE), Pref::pntpathJiggle, false},
      {Obj(OBJ_REFINE_JIGGLE), Pref::refineJiggle, false},
  };
  if (shot >= 0 && shot < scene.Count(SHOT) && scene.Get<int>(SHOT, shot, SHOT_DECIMATE) != 1) return true;
  for (const Watched& watched : kWatched) {
    const bool same = watched.integer ? Same(scene, watched.at, PrefInt(watched.preference))
                                      : Same(scene, watched.at, PrefDouble(watched.preference));
    if (!same) return true;
  }
  return false;
}
