// Four clicks in the camera view make a planar tracker: the first places all four corners, and then corner 1, corner
// 3 and corner 2 follow the mouse in turn, each click leaving the one that moved. The four clicks are one undo step,
// and a right click before the last takes the whole creation back. It starts with C held over the view while the
// planar panels are up, while the selected tracker is planar, or while the tracker panel's type is "Planar", or after
// the planar panel's "Create" where no handle of the selected planar lies under the mouse. The pointer is hidden from
// the first click to the end.

#include <utility>

#include "core/platform/application.h"
#include "core/platform/ids/planar_control_ids.h"
#include "core/platform/ids/tracking_control_ids.h"
#include "core/platform/input.h"
#include "core/prefs/ids/planar_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/planar/planar_corners.h"
#include "engine/planar/planar_keys.h"
#include "engine/planar/planar_pose.h"
#include "engine/planar/planar_run.h"
#include "engine/tracking/tracking_services.h"
#include "scene/db/open_edit.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/interface_state.h"
#include "scene/items/planar_motion.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"
#include "ui/camera/cam_tools.h"
#include "ui/camera/cam_view.h"
#include "ui/planar/planar_hit.h"
#include "ui/planar/planar_panel.h"
#include "ui/window/main_window.h"
#include "ui/window/rooms.h"
#include "ui/window/scene_window.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/push_button.h"

namespace {

/// The corner that follows the mouse after each click, in Z order.
constexpr int kFollowing[4] = {-1, 1, 3, 2};

int SelectedPlanar(const MrvI& scene) {
  const std::vector<int> selected = Trackers(scene).SelectedTrackers();
  return selected.size() == 1 && Trackers(scene).IsTkPlanar(selected[0]) ? selected[0] : -1;
}

bool PanelAsksPlanar(const MrvI& scene) {
  if (!MainWindowOf(scene)) return false;
  const HWND panel = WindowState(const_cast<MrvI&>(scene)).panelWindows[PANEL_TRACKER];
  const PushButton* type = panel ? PushButton::Find(panel, IDC_TRK_TYPE) : nullptr;
  return type && type->currentItem == TKTYPE_PLANAR;
}

class PlanarCreateTool final : public CamTool, OpenEdit {
 public:
  // A view that closes takes its unfinished tracker back.
  ~PlanarCreateTool() override {
    if (scene_ && HoldsOpenEdit(*scene_, *this)) Close(*scene_);
  }

  /// Between its clicks a creation takes every press, through the row above the handles and the zoom
  /// (PlanarCreationUnderWayTool): the left one places the next corner, any other takes the creation back.
  bool UnderWay(const Scene& scene) const { return clicks_ > 0 && HoldsOpenEdit(scene, *this); }

  bool MayStart(const CamView& view, const ToolEvent& press) const override {
    if (press.button != ToolButton::Left) return false;
    // With the planar panels up C makes a planar whatever is selected; with the tracker panel open, the kind of
    // tracker that the panel shows.
    if (KeyHeld('C')) {
      if (PlanarOverlayPanel(view.scene)) return true;
      const bool panelOpen = WindowState(const_cast<MrvI&>(view.scene)).panelWindows[PANEL_TRACKER] != nullptr;
      return (SelectedPlanar(view.scene) >= 0 && !panelOpen) || PanelAsksPlanar(view.scene);
    }
    // The panel's "Create" leaves the selected planar's handles to their drags.
    return PlanarCreateArmed() && PlanarOverlayPanel(view.scene) && !OverHandle(view, press.at);
  }

  ToolPress Press(CamView& view, const ToolEvent& press) override {
    Forget(Db(view.scene));
    if (press.button != ToolButton::Left) {
      Cancel(view);
      return ToolPress::Done;
    }
    if (clicks_ == 0) {
      OpenPanelForC(view.scene);
      // No room holds the planar panel: nothing opened, so no planar is made with the new-tracker defaults.
      if (roomAfter_ && !PlanarPanelWindow(view.scene)) {
        roomAfter_ = false;
        return ToolPress::Done;
      }
      Start(view, press.at);
      if (!std::exchange(pointerHidden_, true)) ShowCursor(false);
      // Held across the four clicks: between them the corner follows the mouse outside the view too.
      window_ = view.hwnd;
      SetCapture(window_);
    }
    Place(view, BeginFineDrag(view, press.at));
    return ToolPress::Drag;
  }

  // With the button held the corner follows finely; between clicks it is where the mouse is.
  bool ReadoutAfterDrag() const override { return false; }
  void Drag(CamView& view, const ToolEvent& move) override {
    Place(view, view.ScaledDragPoint(move.keys, PackWindowPoint(move.at), false));
  }

  bool Hover(CamView& view, const ToolEvent& move) override {
    Forget(Db(view.scene));
    if (clicks_ == 0) return false;
    Place(view, view.FromWindow(move.at));
    return true;
  }

  void Release(CamView& view, const ToolEvent&) override {
    MrvI& scene = view.scene;
    if (++clicks_ < 4) {
      Db(scene).SubStart();  // the corner just placed stays
      scene_ = &Db(*&scene);
      HoldOpenEdit(Db(scene), *this);
      return;
    }
    LetGoOpenEdit(Db(scene), *this);
    clicks_ = 0;
    ShowPointer();
    const int frame = view.Frame();
    if (GetCornerKey(scene, 2, tracker_, frame) == GetCornerKey(scene, 0, tracker_, frame)) {
      Db(scene).Cancel();
    } else {
      RunPlanarAtFrame(scene, tracker_, frame, nullptr);
      Db(scene).Accept("Create planar tracker");
      SetPlanarCreateArmed(false);
    }
    Windows(scene).RedrawAll();
    LetGoOfMouse();
    EnterRoomAfterC(scene);
  }

  void Cancel(CamView& view) override {
    if (clicks_ == 0 && tracker_ < 0) return;
    Close(Db(view.scene));
    Windows(view.scene).RedrawAll();
    EnterRoomAfterC(view.scene);
  }

  // Losing the mouse between the clicks takes the creation back, as a right click does.
  void CaptureLost(CamView& view) override {
    if (UnderWay(Db(view.scene))) Cancel(view);
  }

 private:
  // Another room, tool or command takes the unfinished tracker back, as a right click would.
  void Close(Scene& scene) override {
    LetGoOpenEdit(scene, *this);
    ShowPointer();
    clicks_ = 0;
    tracker_ = -1;
    if (scene.IsHolding()) scene.Cancel();
    LetGoOfMouse();
  }

  void LetGoOfMouse() {
    if (const HWND window = std::exchange(window_, nullptr); window && GetCapture() == window) ReleaseCapture();
  }

  // Between clicks, a creation whose step something else ended is over.
  void Forget(const Scene& scene) {
    if (clicks_ > 0 && !HoldsOpenEdit(scene, *this)) {
      clicks_ = 0;
      tracker_ = -1;
      ShowPointer();
      LetGoOfMouse();
    }
  }

  void ShowPointer() {
    if (std::exchange(pointerHidden_, false)) ShowCursor(true);
  }

  static bool OverHandle(const CamView& view, const MvPoint& at) {
    const int selected = SelectedPlanar(view.scene);
    return selected >= 0 &&
           HitTestPlanarTracker(view, at, selected, view.Frame(), nullptr, nullptr, KeyHeld(VK_SHIFT)) >= PHIT_SEARCH;
  }

  /// C over the view with neither the planar nor the tracker panel up brings the planar panel at once, and the
  /// Planar room once the creation is over: changing the room rebuilds the views, this one too.
  void OpenPanelForC(MrvI& scene) {
    roomAfter_ = KeyHeld('C') && MainWindowOf(scene) && !PlanarPanelWindow(scene) &&
                 !WindowState(scene).panelWindows[PANEL_TRACKER];
    if (roomAfter_) RoomManager::ChangeRoomById(scene, PANEL_PLANAR, true);
  }

  void EnterRoomAfterC(MrvI& scene) {
    if (!std::exchange(roomAfter_, false)) return;
    MrvI* target = &scene;
    PostToMainThread([target] { RoomManager::ChangeRoomById(*target, PANEL_PLANAR); });
  }

  void Start(CamView& view, const MvPoint& at) {
    MrvI& scene = view.scene;
    const int like = SelectedPlanar(scene);
    Db(scene).Begin();
    view.MakeObjectActive();
    const int frame = view.Frame();
    tracker_ = Trackers(scene).NewTracker(view.objectIndex);
    // The four corners start together at the click; the clicks that follow pull them apart. A new planar keeps the
    // motion type it was made with unless the panel or the planar it copies gives one.
    const int ownMotion = Db(scene).GetOr(0, TRACKER, tracker_, TRACKER_PLANAR_MOTION);
    const double ownAspectRange = Db(scene).GetOr(0.0, TRACKER, tracker_, TRACKER_PLANAR_ASPECT_RANGE);
    Db(scene).Put(TKTYPE_PLANAR, TRACKER, tracker_, TRACKER_TYPE);
    MakeTrackerPlanar(scene, tracker_, view.FromWindow(at), frame, 0.0f);
    Db(scene).Put(ownMotion, TRACKER, tracker_, TRACKER_PLANAR_MOTION);
    // A planar that copies the selected one keeps a new tracker's own aspect range.
    if (like >= 0 && PlanarPanelWindow(scene))
      Db(scene).Put(ownAspectRange, TRACKER, tracker_, TRACKER_PLANAR_ASPECT_RANGE);
    NewPlanarSettings(view, like, frame);
    EnableTrackerFrom(scene, tracker_, frame);
    SetPlanarRefFrame(scene, tracker_, frame);
    Trackers(scene).ClearTkSelection();
    Trackers(scene).SetTkSelected(tracker_);
    UiState(scene).view_flags |= VIEW_TRACKERS;
    Db(scene).SubStart();
  }

  /// The settings of the new tracker over those of a new planar: with the planar panel up and a planar selected
  /// before, the panel's choices and that planar's settings, which the panel shows; else the search size for the shot's
  /// kind of motion, and with nothing selected the choices of the planar panel's boxes.
  void NewPlanarSettings(CamView& view, int like, int frame) {
    MrvI& scene = view.scene;
    Db(scene).Put(UiState(scene).pbrate < 0 ? 1 : 0, TRACKER, tracker_, TRACKER_BWD);
    // A tripod shot's planar is far away, however its other settings came.
    const int solveMode = Db(scene).GetOr(0, OBJECT, view.objectIndex, OBJ_SOLVEMD);
    if (solveMode == SOLVEMD_TRIPOD || solveMode == SOLVEMD_REFINE_TRIPOD)
      Db(scene).Put(1, TRACKER, tracker_, TRACKER_WANTFAR);
    const HWND panel = PlanarPanelWindow(scene);
    // The panel's choice boxes: the motion type as its place in the list, detail and lighting as their own values.
    const auto putChoices = [&](bool enabledOnly) {
      const auto chosen = [&](int id) {
        const Boxer* box = Boxer::Find(panel, id);
        return box && (!enabledOnly || box->IsEnabled()) ? box->current : -1;
      };
      if (const int motion = chosen(IDC_PLN_MOTYPE); motion >= 0 && motion < int(std::size(kPlanarMotionTypes)))
        Db(scene).Put(kPlanarMotionTypes[motion].value, TRACKER, tracker_, TRACKER_PLANAR_MOTION);
      if (const int detail = chosen(IDC_PLN_DETAILBOX); detail >= 0)
        Db(scene).Put(detail, TRACKER, tracker_, TRACKER_PLANAR_DETAIL);
      if (const int lighting = chosen(IDC_PLN_LIGHTBOX); lighting >= 0)
        Db(scene).Put(lighting, TRACKER, tracker_, TRACKER_PLANAR_LIGHTING);
    };
    if (like >= 0 && panel) {
      putChoices(false);
      for (const int attribute : {TRACKER_PLANAR_ROT_RANGE, TRACKER_PLANAR_SCALE_RANGE, TRACKER_GAIN, TRACKER_BRITE})
        Db(scene).Put(Db(scene).GetOr(0.0, TRACKER, like, attribute), TRACKER, tracker_, attribute);
      Trackers(scene).SetTkSearchSizeKey(tracker_, frame, Trackers(scene).GetTkSearchSize(like, frame));
      // The colour the panel's swatch shows, in the colour set shown, unless it is one the views give trackers anyway.
      const int colour = (UiState(scene).taffy_flags & TAFFY_ALT_COLORS) ? TRACKER_ALTCOLOR : TRACKER_COLOR;
      const auto swatch = PackedColor(Db(scene).GetOr(int(kDefaultItemColor), TRACKER, like, colour));
      if (swatch != PrefColor(UiColor::CamVuTrackers) && swatch != PrefColor(UiColor::CamVuZWTTrackers) &&
          swatch != PrefColor(UiColor::CamVuAutoTrackers))
        Db(scene).Put(int(swatch), TRACKER, tracker_, colour);
      return;
    }
    if (panel && Trackers(scene).SelectedTrackers().empty()) putChoices(true);
    const int shot = view.shotIndex;
    const bool handHeld = Db(scene).GetOr(0, SHOT, shot, SHOT_HANDHELD) == 1;
    const double aspect = Shots(scene).GetShotAspect(shot) > 0 ? Shots(scene).GetShotAspect(shot) : 1;
    const double position = PrefDouble(handHeld ? Pref::plnposmaxhh : Pref::plnposmaxsm);
    Trackers(scene).SetTkSearchSizeKey(tracker_, frame, {position, position * aspect});
  }

  /// The corner that follows the mouse now; before the first release, all four.
  void Place(CamView& view, const MvPoint& uv) {
    MrvI& scene = view.scene;
    const int frame = view.Frame();
    Db(scene).SubCancel();
    if (clicks_ == 0) {
      for (int corner = 0; corner < 4; ++corner) SetCornerKey(scene, corner, tracker_, frame, uv);
    } else if (kFollowing[clicks_] == 2 && Trackers(scene).IsPlanar3D(tracker_)) {
      PlaceLastCorner3D(view, frame, uv);
    } else {
      SetCornerKey(scene, kFollowing[clicks_], tracker_, frame, uv);
    }
    RunPlanarAtFrame(scene, tracker_, frame, nullptr);
    CalcPlanarGridCounts(scene, tracker_, frame);
    Windows(scene).RedrawAll();
  }

  /// The last corner of a 3-D planar must leave the picture of a rectangle in front of the camera: it goes to the
  /// nearest place that does, then with Alt the pose is refitted to the mouse under the field of view and aspect the
  /// tracker holds, else it is nudged to keep them. Nothing changes when no such place is near.
  void PlaceLastCorner3D(CamView& view, int frame, const MvPoint& at) {
    MrvI& scene = view.scene;
    const double aspect =
        Shots(scene).GetShotAspect(view.shotIndex) > 0 ? Shots(scene).GetShotAspect(view.shotIndex) : 1;
    std::array<MvPoint, 4> corners;
    for (int k = 0; k < 4; ++k) corners[k] = GetCornerKey(scene, k, tracker_, frame);
    corners[2] = at;
    if (!MakePlanarCornerValid(corners, 2, aspect)) return;
    const PlanarFovAspect held = GetPlanarFovAspect(scene, tracker_, frame, aspect);
    std::optional<PlanarPose> pose = PlanarPoseFromCorners(corners, aspect);
    if (KeyHeld(VK_MENU) && pose) {
      std::array<MvPoint, 4> refitted = corners;
      refitted[2] = at;
      if (RefitPlanarPose(refitted, *pose, held.fov, held.aspect, aspect)) corners = refitted;
    } else if (held.Any()) {
      if (!AdjustPlanarCornerForFOV(2, corners, held.fov, held.aspect, aspect)) return;
      pose = PlanarPoseFromCorners(corners, aspect);
      if (!pose || !RefitPlanarPose(corners, *pose, held.fov, held.aspect, aspect)) return;
    }
    for (int k = 0; k < 4; ++k) SetCornerKey(scene, k, tracker_, frame, corners[k]);
  }

  bool roomAfter_ = false, pointerHidden_ = false;
  int clicks_ = 0;
  int tracker_ = -1;
  Scene* scene_ = nullptr;
  HWND window_ = nullptr;  ///< the view that holds the mouse for the creation
};

/// The row that gives a creation between its clicks every press before the rows that would take it: the selected
/// planar's handles (the new tracker's corner that follows the mouse lies under the pointer) and the zoom of the right
/// button. The view's "Create planar tracker" row does the work.
class PlanarCreationUnderWayTool final : public CamTool {
 public:
  bool MayStart(const CamView& view, const ToolEvent&) const override {
    const PlanarCreateTool* creation = view.tools.Find<PlanarCreateTool>();
    return creation && creation->UnderWay(Db(view.scene));
  }
  ToolPress Press(CamView& view, const ToolEvent& press) override { return Creation(view).Press(view, press); }
  bool ReadoutAfterDrag() const override { return false; }
  void Drag(CamView& view, const ToolEvent& move) override { Creation(view).Drag(view, move); }
  void Release(CamView& view, const ToolEvent& release) override { Creation(view).Release(view, release); }
  void Cancel(CamView& view) override { Creation(view).Cancel(view); }

 private:
  static PlanarCreateTool& Creation(const CamView& view) { return *view.tools.Find<PlanarCreateTool>(); }
};

}  // namespace

std::unique_ptr<CamTool> MakePlanarCreationUnderWayTool() { return std::make_unique<PlanarCreationUnderWayTool>(); }
std::unique_ptr<CamTool> MakePlanarCreateTool() { return std::make_unique<PlanarCreateTool>(); }
