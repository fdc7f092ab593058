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

class AddPairMode final : public PerspectMode {
 public:
  AddPairMode() : PerspectMode("Add Stereo 2nd") {}

 protected:
  bool MouseDown(Perspect& view, const ToolEvent& press) override {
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
    newTracker = Trackers(scene).CloneTracker(source, "", false);
    // A provisional name: linking the pair names both eyes from the source's name.
    Trackers(scene).SetTkName(newTracker, "Zort");
    Db(scene).Put(opposite, TRACKER, newTracker, TRACKER_OBJ);
    Trackers(scene).RebuildObjTrackerLists();
    LinkStereoPair(scene, newTracker);
    Trackers(scene).SetTkSelected(newTracker, false);
    Db(scene).Put(0, TRACKER, newTracker, TRACKER_DONE);
    for (const int list : kTrackerLists) Db(scene).Clear(TRACKER, newTracker, list);
    const int shot = Objects(scene).GetObjShot(opposite);
    for (int frame = frame_; frame <= Shots(scene).GetShotEnd(shot); ++frame)
      Trackers(scene).SetTkEnabled(newTracker, frame, true);
    Trackers(scene).SetTkKey(newTracker, frame_, *at);
    RunTrackerAtFrame(scene, newTracker, frame_);
    referencePoint = press.at;
    referencePosition = *at;
    dragGain = kGain;
    mark_ = Db(scene).SubStart();
    SetMoved();
    Windows(scene).RedrawAll();
    return true;
  }
  ModeRedraw MouseDrag(Perspect& view, const ToolEvent& move) override {
    MrvI& scene = view.scene;
    Db(scene).SubCancel(mark_);
    const double gain = move.Control() ? kFineGain : move.Shift() ? kCoarseGain : kGain;
    const double w = std::max(view.Eye().width, 1), h = std::max(view.Eye().height, 1), zoom = view.zoom2D;
    const MvPoint d = move.at - referencePoint;
    MvPoint at = referencePosition + MvPoint{2 * d.x / (zoom * w), 2 * d.y / (zoom * h * h / w)} * gain;
    // A change of modifier starts again from here, so that the tracker doesn't jump.
    if (gain != dragGain) referencePosition = at, referencePoint = move.at, dragGain = gain;
    Trackers(scene).SetTkKey(newTracker, frame_, at);
    RunTrackerAtFrame(scene, newTracker, frame_);
    return ModeRedraw::All;
  }
  AfterRelease MouseUp(Perspect& view, const ToolEvent&) override {
    Db(view.scene).Accept("Add Stereo 2nd");
    return AfterRelease::BackToPress;
  }
  void Abort(Perspect& view) override {
    Db(view.scene).Cancel();
    Trackers(view.scene).UpdateTkCache();
  }

 private:
  /// The image position (tracker units) of a window point, through the camera the view is locked to: along the view's
  /// own ray, so that the key stays under the cursor whatever the shape of the preview's pixels.
  static std::optional<MvPoint> ImageAt(const Perspect& view, const MvPoint& at) {
    const int camera = view.LockedCamera();
    if (camera < 0) return std::nullopt;
    MrvI& scene = view.scene;
    Vector origin, direction;
    view.RayAtPixel(at, origin, direction);
    Transform worldFromCamera;
    Objects(scene).GetObjTransform(camera, view.Frame(), worldFromCamera);
    return ProjectPin(UnrotateDirection(direction, worldFromCamera), Objects(scene).GetObjFOV(camera, view.Frame()),
                      Shots(scene).GetShotAspect(Objects(scene).GetObjShot(camera)));
  }

  /// The partner made at the press, and the working frame.
  int newTracker = -1, frame_ = 0, mark_ = -1;
  /// The window point and the image position that the drag moves the partner from, and the gain they were taken at.
  MvPoint referencePoint{}, referencePosition{};
  double dragGain = kGain;
};

}  // namespace

std::unique_ptr<PerspectTool> MakeAddStereoSecondTool() { return std::make_unique<AddPairMode>(); }
