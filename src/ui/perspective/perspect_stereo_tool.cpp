// "Add Stereo 2nd": with one tracker selected on one eye's camera and the view locked to the other eye's camera, a
// press makes the tracker's partner on this eye at the press, tracked there at the frame, and linked to it as a
// stereo pair; the drag then moves it finely (Control much finer, Shift coarser), tracking it again at every step.
// The whole is one undo step.

#include <cmath>

#include "core/platform/application.h"
#include "engine/mesh/mesh_pins.h"
#include "engine/tracking/combine_trackers.h"
#include "engine/tracking/track_step.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"
#include "ui/perspective/perspect_mode_tool.h"

namespace {

// Image units per pixel of drag, plainly, with Control and with Shift.
constexpr double kGain = 0.25, kFineGain = 0.019999999552965164, kCoarseGain = 2.0;
// Where the copy is enabled, keyed and tracked starts afresh.
constexpr int kTrackerLists[] = {TRACKER_ENA, TRACKER_KEY, TRACKER_HIST};

class AddStereoSecondTool final : public PerspectModeTool {
 public:
  AddStereoSecondTool() : PerspectModeTool("Add Stereo 2nd") {}

 protected:
  bool Down(Perspect& view, const ToolEvent& press) override {
    MrvI& scene = view.scene;
    frame_ = view.Frame();
    const int opposite = Objects(scene).GetObjOpposite(Focus(scene).ActiveObject());
    const std::vector<int> selected = Trackers(scene).SelectedTrackers();
    if (opposite < 0 || view.lockedObject != opposite || selected.size() != 1 ||
        Trackers(scene).GetTkOpposite(selected.front()) >= 0) {
      MessageBeep();
      return false;
    }
    const std::optional<MvPoint> at = ImageAt(view, press.at);
    if (!at) return false;
    Db(scene).Begin();
    const int source = selected.front();
    tracker_ = Trackers(scene).CloneTracker(source, "_c", false);
    Db(scene).Put(opposite, TRACKER, tracker_, TRACKER_OBJ);
    Trackers(scene).RebuildObjTrackerLists();
    LinkStereoPair(scene, tracker_);
    Trackers(scene).SetTkSelected(tracker_, false);
    Db(scene).Put(0, TRACKER, tracker_, TRACKER_DONE);
    for (const int list : kTrackerLists) Db(scene).Clear(TRACKER, tracker_, list);
    const int shot = Objects(scene).GetObjShot(opposite);
    for (int frame = frame_; frame <= Shots(scene).GetShotEnd(shot); ++frame)
      Trackers(scene).SetTkEnabled(tracker_, frame, true);
    Trackers(scene).SetTkKey(tracker_, frame_, *at);
    RunTrackerAtFrame(scene, tracker_, frame_);
    reference_ = press.at;
    referenceAt_ = *at;
    gain_ = kGain;
    mark_ = Db(scene).SubStart();
    SetMoved();
    Windows(scene).RedrawAll();
    return true;
  }
  ModeRedraw Move(Perspect& view, const ToolEvent& move) override {
    MrvI& scene = view.scene;
    Db(scene).SubCancel(mark_);
    const double gain = move.Control() ? kFineGain : move.Shift() ? kCoarseGain : kGain;
    const double w = std::max(view.Eye().width, 1), h = std::max(view.Eye().height, 1), zoom = view.zoom2D;
    const MvPoint d = move.at - reference_;
    MvPoint at = referenceAt_ + MvPoint{2 * d.x / (zoom * w), 2 * d.y / (zoom * h * h / w)} * gain;
    // A change of modifier starts again from here, so that the tracker doesn't jump.
    if (gain != gain_) referenceAt_ = at, reference_ = move.at, gain_ = gain;
    Trackers(scene).SetTkKey(tracker_, frame_, at);
    RunTrackerAtFrame(scene, tracker_, frame_);
    return ModeRedraw::All;
  }
  void Up(Perspect& view, const ToolEvent&) override { Db(view.scene).Accept("Add Stereo 2nd"); }
  void Abort(Perspect& view) override { Db(view.scene).Cancel(); }

 private:
  /// The image position (tracker units) of a window point, through the camera the view is locked to.
  static std::optional<MvPoint> ImageAt(const Perspect& view, const MvPoint& at) {
    const int camera = view.LockedCamera();
    if (camera < 0) return std::nullopt;
    MrvI& scene = view.scene;
    Vector origin, direction;
    view.PixelRay(at, origin, direction);
    Transform worldFromCamera;
    Objects(scene).GetObjTransform(camera, view.Frame(), worldFromCamera);
    return ProjectPin(UnrotateDirection(direction, worldFromCamera), Objects(scene).GetObjFOV(camera, view.Frame()),
                      Shots(scene).GetShotAspect(Objects(scene).GetObjShot(camera)));
  }

  int tracker_ = -1, frame_ = 0, mark_ = -1;
  MvPoint reference_{}, referenceAt_{};
  double gain_ = kGain;
};

}  // namespace

std::unique_ptr<PerspectTool> MakeAddStereoSecondTool() { return std::make_unique<AddStereoSecondTool>(); }
