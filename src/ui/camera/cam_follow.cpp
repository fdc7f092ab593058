// "Pan to Follow": a camera view of the active object (or of its stereo partner) keeps the selected trackers at the
// centre of the window, shifted by the follow offset that a middle-button pan sets while following.

#include <optional>

#include "engine/raster/map3d.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/interface_state.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/shot_access.h"
#include "scene/items/things/thing.h"
#include "scene/items/tracker_access.h"
#include "ui/camera/cam_view.h"

namespace {

/// Values of InterfaceState::panToFollow.
constexpr int kFollowOff = 0, kFollow3D = 2;

// Gives nothing for a point behind the camera, so that its projection can't pull the average in
// CenterOnSelection.
std::optional<MvPoint> Projected3D(const Map3D& map, const Vector& world) {
  const Projected projected = map.Project(world);
  if (!projected.inFront) return std::nullopt;
  return projected.position;
}

/// The nearest tracked position on the frames the tracker was tracked from.
std::optional<MvPoint> NearestTracked(const MrvI& scene, int tracker, int frame) {
  const int shot = Trackers(scene).GetTkShot(tracker);
  if (shot < 0) return std::nullopt;
  const bool backward = Trackers(scene).IsTkBackward(tracker);
  // The search runs against the tracking direction, towards frames already tracked, and starts one
  // frame away because the caller has tried the frame itself. A forward tracker at frame 50 in a
  // shot starting at 1 tries 49, 48 and so on down to 1.
  const int step = backward ? 1 : -1;
  const int last = backward ? std::max(Shots(scene).GetShotEnd(shot), frame) : Shots(scene).GetShotStart(shot);
  for (int at = frame + step; backward ? at <= last : at >= last; at += step)
    if (const auto uv = Trackers(scene).GetTkValidUV(tracker, at)) return uv;
  return std::nullopt;
}

/// With no tracker selected, "Pan to Follow 3D" follows the selected moving object, extra point or mesh.
std::optional<MvPoint> SelectedItemInView(MrvI& scene, const Map3D& map, int frame) {
  const ThingPtr thing = MakeSelectionThing(scene);
  if (!thing) return std::nullopt;
  const ThingKind kind = thing->Kind();
  if (kind != THING_OBJECT && kind != THING_EXTRA && kind != THING_MESH) return std::nullopt;
  return Projected3D(map, thing->WorldTransform(frame).t);
}

}  // namespace

bool CamView::IsFollowing() const {
  // The range check must come before the stereo lookup below, which takes the index.
  if (UiState(scene).panToFollow == kFollowOff || objectIndex < 0 || objectIndex >= Db(scene).Count(OBJECT))
    return false;
  return objectIndex == Focus(scene).ActiveObject() ||
         Objects(scene).GetObjOpposite(objectIndex) == Focus(scene).ActiveObject();
}

void CamView::CenterOnSelection() {
  if (!hwnd || !IsFollowing()) return;
  const int frame = Frame();
  const bool in3D = UiState(scene).panToFollow == kFollow3D;
  // Built with the pan still in force, so projected points and those from ToWindow can be averaged
  // together as window positions.
  Map3DCamView map(scene, objectIndex, {panX, panY}, ImageSize(), {scaleX, scaleY});
  map.Setup();
  UpdateViewSelection();
  MvPoint sum{};
  int count = 0;
  for (const int tracker : viewSelection) {
    std::optional<MvPoint> at;
    const bool solved = Db(scene).Get<int>(TRACKER, tracker, TRACKER_ISSOLVED) != TKSOLVE_NONE;
    // A solved tracker in 3-D mode has no 2-D fallback: without a solved position it is left out
    // of the average.
    if (in3D && solved) {
      if (const auto world = Trackers(scene).GetTkSolvedWorld(tracker, frame)) at = Projected3D(map, *world);
    } else if (in3D && Db(scene).Get<int>(TRACKER, tracker, TRACKER_ISSEED)) {
      at = Projected3D(map, Trackers(scene).GetTkSeedWorld(tracker, frame));
    } else if (const auto uv = Trackers(scene).GetTkValidUV(tracker, frame)) {
      at = ToWindow(*uv);
    } else if (!Trackers(scene).IsTkDone(tracker)) {
      if (const auto nearest = NearestTracked(scene, tracker, frame)) at = ToWindow(*nearest);
    } else if (solved) {
      if (const auto world = Trackers(scene).GetTkSolvedWorld(tracker, frame)) at = Projected3D(map, *world);
    }
    if (!at) continue;
    sum = sum + *at;
    ++count;
  }
  // Tests the selection and not the count: selected trackers that yield no position don't hand
  // over to another item.
  if (viewSelection.empty() && in3D) {
    if (const auto at = SelectedItemInView(scene, map, frame)) {
      sum = *at;
      count = 1;
    }
  }
  // With nothing to follow, the pan stays as it is, and the divisions below never see zero.
  if (!count) return;
  const MvPoint center{double(clientWidth / 2), double(clientHeight / 2)};
  fitted = false;
  const MvPoint offset = UiState(scene).followOffset;
  // The pan changes by the remaining error. With the centre at 960, an offset of 20 and trackers
  // at 700 and 900, the mean is 800 and panX grows by 180.
  panX += center.x + offset.x - sum.x / count;
  panY += center.y + offset.y - sum.y / count;
  UpdateMapping();
}
