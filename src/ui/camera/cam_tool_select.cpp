// Selecting with the mouse: a click on a thing or a tracker, Shift to toggle, Control to link two trackers, in delete
// mode to delete one; and the lasso, which starts where nothing is under the press.

#include <span>

#include "core/platform/application.h"
#include "core/platform/input.h"
#include "core/platform/window.h"
#include "engine/mesh/mesh_access.h"
#include "engine/roto/splines.h"
#include "engine/tracking/combine_trackers.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/delete_items.h"
#include "scene/items/mrvi.h"
#include "scene/items/things/thing.h"
#include "ui/camera/cam_drawing.h"
#include "ui/camera/cam_picking.h"
#include "ui/camera/cam_view.h"
#include "ui/window/panels.h"

namespace {

bool OnEmptySpace(const CamView& view, const ToolEvent& press) {
  return press.button == ToolButton::Left && TrackerAt(view, press.at) < 0;
}

bool OnTracker(const CamView& view, const ToolEvent& press) {
  return press.button == ToolButton::Left && TrackerAt(view, press.at) >= 0;
}

/// A click on a thing where no tracker of the shown object lies: a mesh (with Shift toggled), a light, a point,
/// another object's tracker. Shift on anything else starts a lasso that keeps the selection.
class SelectThingTool final : public CamTool {
 public:
  bool MayStart(const CamView& view, const ToolEvent& press) const override {
    if (!OnEmptySpace(view, press)) return false;
    const ThingPtr thing = ThingAt(view, press.at);
    if (!thing) return false;
    const bool mesh = thing->Kind() == THING_MESH;
    return !(mesh && view.scene.zdrop_lock) && (mesh || !press.Shift());
  }
  ToolPress Press(CamView& view, const ToolEvent& press) override {
    MrvI& scene = view.scene;
    const ThingPtr thing = ThingAt(view, press.at);
    const int kind = thing->Kind();
    if (kind == THING_MESH && press.Shift()) {
      scene.Begin();
      SelectMesh(scene, thing->Index(), !IsMeshSelected(scene, thing->Index()));
      scene.Accept("Toggle Mesh Selection");
      scene.RedrawAll();
      return ToolPress::Done;
    }
    scene.Begin();
    if (kind == THING_TRACKER) {
      // Another object's tracker: that object becomes the active one.
      const int tracker = thing->Index();
      scene.SetActiveObject(scene.GetTkObject(tracker));
      scene.ClearTkSelection();
      scene.SetTkSelected(tracker);
      scene.Accept("Switch and Select");
    } else {
      SelectThing(scene, thing.get());
      scene.Accept("Select something");
    }
    scene.RedrawAll();
    return ToolPress::Done;
  }
};

/// Selects what the drawn outline encloses: the shown object's trackers (with Control, also those whose solved point
/// lies inside), the current roto spline's points while the roto panel is current, or meshes. In delete mode the
/// lassoed trackers are deleted.
class LassoTool final : public CamTool {
 public:
  bool MayStart(const CamView& view, const ToolEvent& press) const override { return OnEmptySpace(view, press); }
  ToolPress Press(CamView& view, const ToolEvent& press) override {
    MrvI& scene = view.scene;
    scene.Begin();
    view.MakeObjectActive();
    if (!press.Shift()) scene.ClearTkSelection();
    scene.SubStart();
    solved_ = press.Control();
    points_ = {view.FromWindow(press.at)};
    SetCapture(view.hwnd);
    scene.RedrawAll();
    return ToolPress::Drag;
  }
  void Drag(CamView& view, const ToolEvent& move) override {
    MrvI& scene = view.scene;
    points_.push_back(view.FromWindow(move.at));
    MakeLassoRectangle(points_, scene.rectangular_lasso);
    if (points_.size() >= 3) {
      scene.SubCancel();
      if (move.Control()) solved_ = true;
      if (scene.primaryPanel == PANEL_ROTO && GetCurrentSpline(scene) >= 0) {
        const LassoMode mode = move.Control() ? LassoMode::Remove : move.Shift() ? LassoMode::Add : LassoMode::Replace;
        LassoSelectSplinePoints(scene, points_, view.Frame(), mode);
      } else if (scene.lasso_meshes) {
        LassoSelectMeshes(view, points_);
      } else {
        for (const int tracker : LassoSelectTrackers(view, points_, solved_)) scene.SetTkSelected(tracker);
      }
    }
    scene.RedrawAll();
  }
  void Release(CamView& view, const ToolEvent&) override {
    MrvI& scene = view.scene;
    if (points_.size() < 2) {
      solved_ ? scene.Cancel() : scene.Accept("Clear Selection");
    } else if (scene.delete_trk_mode) {
      DeleteSelectedTrackers(scene);
      scene.Accept("Delete lassoed trackers");
    } else {
      scene.Accept("Lasso Selection");
    }
    points_.clear();
    ReleaseCapture();
    scene.RedrawAll();
  }
  void Cancel(CamView& view) override {
    points_.clear();
    view.scene.Cancel();
    view.scene.RedrawAll();
  }
  void Draw(const CamView& view, ViewCanvas& canvas, bool) const override { DrawOutline(view, canvas, points_); }

 private:
  /// Normalized image points.
  std::vector<MvPoint> points_;
  bool solved_ = false;
};

/// A click on a tracker that does one thing and is one undo step, as `Act` says; false when it only beeped.
class TrackerClickTool : public CamTool {
 public:
  ToolPress Press(CamView& view, const ToolEvent& press) override {
    if (Act(view, TrackerAt(view, press.at), press)) view.scene.RedrawAll();
    return ToolPress::Done;
  }

 protected:
  virtual bool Act(CamView& view, int tracker, const ToolEvent& press) = 0;
};

bool Beep() {
  MessageBeep();
  return false;
}

/// Control links the one selected tracker with this one: within its object, or across a stereo pair.
class LinkTrackersTool final : public TrackerClickTool {
 public:
  bool MayStart(const CamView& view, const ToolEvent& press) const override {
    return press.Control() && OnTracker(view, press);
  }
  bool Act(CamView& view, int tracker, const ToolEvent& press) override {
    if (!IsPairableWithSelected(view.scene, tracker)) return Beep();
    view.scene.Begin();
    LinkStereoPair(view.scene, tracker, press.Shift());
    view.scene.Accept("Set linked tracker");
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
    view.scene.Begin();
    view.scene.SetTkSelected(tracker, !view.scene.IsTkSelected(tracker));
    view.scene.Accept("Toggle Selection");
    return true;
  }
};

/// In the tracker panel's delete mode a click deletes the tracker.
class DeleteTrackerTool final : public TrackerClickTool {
 public:
  bool MayStart(const CamView& view, const ToolEvent& press) const override {
    return view.scene.delete_trk_mode && OnTracker(view, press);
  }
  bool Act(CamView& view, int tracker, const ToolEvent&) override {
    view.scene.Begin();
    const int list[] = {tracker};
    DeleteTrackers(view.scene, list);
    view.scene.Accept("Delete tracker");
    return true;
  }
};

/// A locked tracker is selected, never moved.
class SelectLockedTrackerTool final : public TrackerClickTool {
 public:
  bool MayStart(const CamView& view, const ToolEvent& press) const override {
    if (!OnTracker(view, press)) return false;
    return view.scene.IsTkDone(TrackerAt(view, press.at));
  }
  bool Act(CamView& view, int tracker, const ToolEvent&) override {
    view.scene.Begin();
    view.MakeObjectActive();
    view.scene.ClearTkSelection();
    view.scene.SetTkSelected(tracker);
    view.scene.Accept("Select tracker");
    return true;
  }
};

}  // namespace

std::unique_ptr<CamTool> MakeSelectThingTool() { return std::make_unique<SelectThingTool>(); }
std::unique_ptr<CamTool> MakeLassoTool() { return std::make_unique<LassoTool>(); }
std::unique_ptr<CamTool> MakeLinkTrackersTool() { return std::make_unique<LinkTrackersTool>(); }
std::unique_ptr<CamTool> MakeToggleTrackerTool() { return std::make_unique<ToggleTrackerTool>(); }
std::unique_ptr<CamTool> MakeDeleteTrackerTool() { return std::make_unique<DeleteTrackerTool>(); }
std::unique_ptr<CamTool> MakeSelectLockedTrackerTool() { return std::make_unique<SelectLockedTrackerTool>(); }
