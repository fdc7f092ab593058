// Selecting with the mouse: a click on a thing or a tracker, Shift to toggle, Command to link two trackers, in delete
// mode to delete one; and the lasso, which starts where nothing is under the press.

#include <cmath>
#include <span>

#include "core/platform/application.h"
#include "core/platform/input.h"
#include "core/platform/window.h"
#include "engine/autotrack/tools/add_many.h"
#include "engine/mesh/mesh_access.h"
#include "engine/roto/splines.h"
#include "engine/tracking/combine_trackers.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/delete_items.h"
#include "scene/items/interface_state.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "scene/items/things/thing.h"
#include "scene/items/tracker_access.h"
#include "ui/camera/cam_drawing.h"
#include "ui/camera/cam_picking.h"
#include "ui/camera/cam_view.h"
#include "ui/window/main_window.h"
#include "ui/window/panels.h"

namespace {

bool OnEmptySpace(const CamView& view, const ToolEvent& press) {
  return press.button == ToolButton::Left && TrackerAt(view, press.at) < 0;
}

bool OnTracker(const CamView& view, const ToolEvent& press) {
  return press.button == ToolButton::Left && TrackerAt(view, press.at) >= 0;
}

bool SelectionLocked(const CamView& view) { return UiState(view.scene).should_lock; }

/// A click on a thing where no tracker of the shown object lies: a mesh (with Shift toggled), a light, a point,
/// another object's tracker. Shift on anything else starts a lasso that keeps the selection, and so does any press
/// while the selection is locked.
class SelectThingTool final : public CamTool {
 public:
  bool MayStart(const CamView& view, const ToolEvent& press) const override {
    if (!OnEmptySpace(view, press) || SelectionLocked(view)) return false;
    const ThingPtr thing = ThingAt(view, press.at);
    if (!thing) return false;
    const bool mesh = thing->Kind() == THING_MESH;
    return !(mesh && UiState(view.scene).zdrop_lock) && (mesh || !press.Shift());
  }
  ToolPress Press(CamView& view, const ToolEvent& press) override {
    MrvI& scene = view.scene;
    const ThingPtr thing = ThingAt(view, press.at);
    const int kind = thing->Kind();
    if (kind == THING_MESH && press.Shift()) {
      Db(scene).Begin();
      SelectMesh(Db(scene), thing->Index(), !IsMeshSelected(Db(scene), thing->Index()));
      Db(scene).Accept("Toggle Mesh Selection");
      Windows(scene).RedrawAll();
      return ToolPress::Done;
    }
    Db(scene).Begin();
    if (kind == THING_TRACKER) {
      // Another object's tracker: that object becomes the active one.
      const int tracker = thing->Index(), object = Trackers(scene).GetTkObject(tracker);
      const int oldShot = Focus(scene).ActiveShot();
      const int playStart = UiState(scene).playStart, playEnd = UiState(scene).playEnd;
      MakeObjectActiveKeepingRange(scene, object);
      // A shot over the same frames as the one left keeps its range too.
      if (const int newShot = Objects(scene).GetObjShot(object);
          oldShot >= 0 && newShot >= 0 && Shots(scene).GetShotStart(newShot) == Shots(scene).GetShotStart(oldShot) &&
          Shots(scene).GetShotEnd(newShot) == Shots(scene).GetShotEnd(oldShot)) {
        UiState(scene).playStart = playStart;
        UiState(scene).playEnd = playEnd;
      }
      Trackers(scene).ClearTkSelection();
      Trackers(scene).SetTkSelected(tracker);
      Db(scene).Accept("Switch and Select");
    } else {
      SelectThing(scene, thing.get());
      Db(scene).Accept("Select something");
    }
    Windows(scene).RedrawAll();
    return ToolPress::Done;
  }
};

/// Selects what the drawn outline encloses: the shown object's trackers (with Control, also those whose solved point
/// lies inside), the current roto spline's points while the roto panel is current, or meshes. In delete mode the
/// lassoed trackers are deleted.
class CamLassoTool final : public CamTool {
 public:
  bool MayStart(const CamView& view, const ToolEvent& press) const override { return OnEmptySpace(view, press); }
  ToolPress Press(CamView& view, const ToolEvent& press) override {
    MrvI& scene = view.scene;
    Db(scene).Begin();
    view.MakeObjectActive();
    if (!press.Shift()) Trackers(scene).ClearTkSelection();
    Db(scene).SubStart();
    solved_ = press.Control();
    points_ = {view.FromWindow(press.at)};
    DrawnLasso(scene) = points_;
    DrawnLassoObject(scene) = view.objectIndex;
    lastSample_ = press.at;
    SetCapture(view.hwnd);
    Windows(scene).RedrawAll();
    return ToolPress::Drag;
  }
  /// With Control at the press, or held at a sample once the outline has three points, it is the lasso of solved
  /// points.
  int DragKind() const override { return solved_ ? 88 : 8; }
  void Drag(CamView& view, const ToolEvent& move) override {
    MrvI& scene = view.scene;
    if (std::abs(move.at.x - lastSample_.x) <= kSampleSpacing && std::abs(move.at.y - lastSample_.y) <= kSampleSpacing)
      return;
    lastSample_ = move.at;
    points_.push_back(view.FromWindow(move.at));
    MakeLassoRectangle(scene, points_, -1);
    DrawnLasso(scene) = points_;
    if (points_.size() >= 3) {
      if (move.Control()) solved_ = true;
      Db(scene).SubCancel();
      if (UiState(scene).primaryPanel == PANEL_ROTO && GetCurrentSpline(scene) >= 0) {
        const LassoMode mode = move.Control() ? LassoMode::Remove : move.Shift() ? LassoMode::Add : LassoMode::Replace;
        LassoSelectSplinePoints(scene, points_, view.Frame(), mode);
      } else if (UiState(scene).lasso_meshes) {
        LassoSelectMeshes(view, points_);
      } else {
        view.LassoSelectTrackers(CamViewMap(view), points_, solved_);
      }
    }
    Windows(scene).RedrawAll();
  }
  void Release(CamView& view, const ToolEvent&) override {
    MrvI& scene = view.scene;
    if (points_.size() < 2) {
      solved_ ? Db(scene).Cancel() : Db(scene).Accept("Clear Selection");
    } else if (UiState(scene).delete_trk_mode) {
      DeleteSelectedTrackers(scene);
      Db(scene).Accept("Delete lassoed trackers");
    } else {
      Db(scene).Accept("Lasso Selection");
    }
    // Adding many trackers can keep them inside the last outline drawn.
    if (points_.size() >= 2) LastLasso(scene) = points_;
    points_.clear();
    DrawnLasso(scene).clear();
    ReleaseCapture();
    Windows(scene).RedrawAll();
  }
  void Cancel(CamView& view) override {
    points_.clear();
    DrawnLasso(view.scene).clear();
    Db(view.scene).Cancel();
    Windows(view.scene).RedrawAll();
  }
  // The outline is drawn by every view showing the active object, from the scene's drawn lasso.

 private:
  /// Window pixels that a move must leave behind, across or down, to add a point.
  static constexpr double kSampleSpacing = 4;

  /// Normalized image points.
  std::vector<MvPoint> points_;
  /// The window point of the last sample taken.
  MvPoint lastSample_;
  bool solved_ = false;
};

/// A click on a tracker that does one thing and is one undo step, as `Act` says; false when it only beeped.
class TrackerClickTool : public CamTool {
 public:
  ToolPress Press(CamView& view, const ToolEvent& press) override {
    if (Act(view, TrackerAt(view, press.at), press)) Windows(view.scene).RedrawAll();
    return ToolPress::Done;
  }

 protected:
  virtual bool Act(CamView& view, int tracker, const ToolEvent& press) = 0;
};

bool Beep() {
  MessageBeep();
  return false;
}

/// Command (VK_MENU here) links the one selected tracker with this one: within its object, or across a stereo pair.
class LinkTrackersTool final : public TrackerClickTool {
 public:
  bool MayStart(const CamView& view, const ToolEvent& press) const override {
    return KeyHeld(VK_MENU) && OnTracker(view, press);
  }
  bool Act(CamView& view, int tracker, const ToolEvent& press) override {
    if (!IsPairableWithSelected(view.scene, tracker)) return Beep();
    const int selected = Trackers(view.scene).SelectedTrackers().front();
    Db(view.scene).Begin();
    LinkStereoPair(view.scene, tracker, press.Shift());
    Db(view.scene).Accept("Set linked tracker");
    FlashItem(view.scene, selected);
    return true;
  }
};

class ToggleTrackerTool final : public TrackerClickTool {
 public:
  bool MayStart(const CamView& view, const ToolEvent& press) const override {
    return press.Shift() && OnTracker(view, press);
  }
  bool Act(CamView& view, int tracker, const ToolEvent&) override {
    if (!view.ShowsActiveObject()) return Beep();
    if (SelectionLocked(view)) return false;
    Db(view.scene).Begin();
    Trackers(view.scene).SetTkSelected(tracker, !Trackers(view.scene).IsTkSelected(tracker));
    Db(view.scene).Accept("Toggle Selection");
    return true;
  }
};

/// In the tracker panel's delete mode a click deletes the tracker.
class DeleteTrackerTool final : public TrackerClickTool {
 public:
  bool MayStart(const CamView& view, const ToolEvent& press) const override {
    return UiState(view.scene).delete_trk_mode && OnTracker(view, press);
  }
  bool Act(CamView& view, int tracker, const ToolEvent&) override {
    Db(view.scene).Begin();
    const int list[] = {tracker};
    DeleteTrackers(view.scene, list);
    Db(view.scene).Accept("Delete tracker");
    return true;
  }
};

/// While the selection is locked, a plain click reaches only the one selected tracker; any other does nothing.
class SelectionLockTool final : public CamTool {
 public:
  bool MayStart(const CamView& view, const ToolEvent& press) const override {
    if (!SelectionLocked(view) || !OnTracker(view, press)) return false;
    const std::vector<int> selected = Trackers(view.scene).SelectedTrackers();
    return !(selected.size() == 1 && selected[0] == TrackerAt(view, press.at));
  }
  ToolPress Press(CamView&, const ToolEvent&) override { return ToolPress::Done; }
};

/// In the other eye's view of a stereo pair, a click on a tracker whose partner is among several selected trackers
/// makes this eye's object the active one and keeps the selection.
class SwitchEyeTool final : public TrackerClickTool {
 public:
  bool MayStart(const CamView& view, const ToolEvent& press) const override {
    MrvI& scene = view.scene;
    const int active = Focus(scene).ActiveObject();
    if (!OnTracker(view, press) || view.objectIndex == active) return false;
    if (view.objectIndex != Objects(scene).GetObjOpposite(active)) return false;
    if (Trackers(scene).SelectedTrackers().size() < 2) return false;
    const int partner = Trackers(scene).GetTkOpposite(TrackerAt(view, press.at));
    return partner >= 0 && Trackers(scene).IsTkSelected(partner);
  }
  bool Act(CamView& view, int, const ToolEvent&) override {
    MrvI& scene = view.scene;
    const std::vector<int> selection = Trackers(scene).SelectedTrackers();
    Db(scene).Continue("Change active object");
    view.MakeObjectActive();
    Trackers(scene).ClearTkSelection();
    for (const int tracker : selection) Trackers(scene).SetTkSelected(tracker);
    Db(scene).Accept("Change active object");
    return true;
  }
};

/// A locked tracker is selected, never moved; with the selection locked the user is told that it is locked.
class SelectLockedTrackerTool final : public TrackerClickTool {
 public:
  bool MayStart(const CamView& view, const ToolEvent& press) const override {
    if (!OnTracker(view, press)) return false;
    return Trackers(view.scene).IsTkDone(TrackerAt(view, press.at));
  }
  bool Act(CamView& view, int tracker, const ToolEvent&) override {
    if (SelectionLocked(view)) {
      Windows(view.scene).WarnLocked();
      return true;
    }
    // Only the selection changes: the active object stays.
    Db(view.scene).Begin();
    Trackers(view.scene).ClearTkSelection();
    Trackers(view.scene).SetTkSelected(tracker);
    Db(view.scene).Accept("Select tracker");
    return true;
  }
};

}  // namespace

std::unique_ptr<CamTool> MakeSelectThingTool() { return std::make_unique<SelectThingTool>(); }
std::unique_ptr<CamTool> MakeLassoTool() { return std::make_unique<CamLassoTool>(); }
std::unique_ptr<CamTool> MakeLinkTrackersTool() { return std::make_unique<LinkTrackersTool>(); }
std::unique_ptr<CamTool> MakeToggleTrackerTool() { return std::make_unique<ToggleTrackerTool>(); }
std::unique_ptr<CamTool> MakeDeleteTrackerTool() { return std::make_unique<DeleteTrackerTool>(); }
std::unique_ptr<CamTool> MakeSwitchEyeTool() { return std::make_unique<SwitchEyeTool>(); }
std::unique_ptr<CamTool> MakeSelectionLockTool() { return std::make_unique<SelectionLockTool>(); }
std::unique_ptr<CamTool> MakeSelectLockedTrackerTool() { return std::make_unique<SelectLockedTrackerTool>(); }
