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
#include "scene/items/mrvi.h"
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
    const int opposite = scene.GetObjOpposite(scene.ActiveObject());
    const std::vector<int> selected = scene.SelectedTrackers();
    if (opposite < 0 || view.lockedObject != opposite || selected.size() != 1 ||
        scene.GetTkOpposite(selected.front()) >= 0) {
      MessageBeep();
      return false;
    }
    const std::optional<MvPoint> at = ImageAt(view, press.at);
    if (!at) return false;
    scene.Begin();
    const int source = selected.front();
    tracker_ = scene.CloneTracker(source, "_c", false);
    scene.Put(opposite, TRACKER, tracker_, TRACKER_OBJ);
    scene.RebuildObjTrackerLists();
    LinkStereoPair(scene, tracker_);
    scene.SetTkSelected(tracker_, false);
    scene.Put(0, TRACKER, tracker_, TRACKER_DONE);
    for (const int list : kTrackerLists) scene.Clear(TRACKER, tracker_, list);
    const int shot = scene.GetObjShot(opposite);
    for (int frame = frame_; frame <= scene.GetShotEnd(shot); ++frame) scene.SetTkEnabled(tracker_, frame, true);
    scene.SetTkKey(tracker_, frame_, *at);
    RunTrackerAtFrame(scene, tracker_, frame_);
    reference_ = press.at;
    referenceAt_ = *at;
    gain_ = kGain;
    mark_ = scene.SubStart();
    SetMoved();
    scene.RedrawAll();
    return true;
  }
  ModeRedraw Move(Perspect& view, const ToolEvent& move) override {
    MrvI& scene = view.scene;
    scene.SubCancel(mark_);
    const double gain = move.Control() ? kFineGain : move.Shift() ? kCoarseGain : kGain;
    const double w = std::max(view.Eye().width, 1), h = std::max(view.Eye().height, 1), zoom = view.zoom2D;
    const MvPoint d = move.at - reference_;
    MvPoint at = referenceAt_ + MvPoint{2 * d.x / (zoom * w), 2 * d.y / (zoom * h * h / w)} * gain;
    // A change of modifier starts again from here, so that the tracker doesn't jump.
    if (gain != gain_) referenceAt_ = at, reference_ = move.at, gain_ = gain;
    scene.SetTkKey(tracker_, frame_, at);
    RunTrackerAtFrame(scene, tracker_, frame_);
    return ModeRedraw::All;
  }
  void Up(Perspect& view, const ToolEvent&) override { view.scene.Accept("Add Stereo 2nd"); }
  void Abort(Perspect& view) override { view.scene.Cancel(); }

 private:
  /// The image position (tracker units) of a window point, through the camera the view is locked to.
  static std::optional<MvPoint> ImageAt(const Perspect& view, const MvPoint& at) {
    const int camera = view.LockedCamera();
    if (camera < 0) return std::nullopt;
    MrvI& scene = view.scene;
    Vector origin, direction;
    view.PixelRay(at, origin, direction);
    Transform worldFromCamera;
    scene.GetObjTransform(camera, view.Frame(), worldFromCamera);
    return ProjectPin(UnrotateDirection(direction, worldFromCamera), scene.GetObjFOV(camera, view.Frame()),
                      scene.GetShotAspect(scene.GetObjShot(camera)));
  }

  int tracker_ = -1, frame_ = 0, mark_ = -1;
  MvPoint reference_{}, referenceAt_{};
  double gain_ = kGain;
};

}  // namespace

std::unique_ptr<PerspectTool> MakeAddStereoSecondTool() { return std::make_unique<AddStereoSecondTool>(); }
