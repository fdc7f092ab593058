#include "ui/gl/selection_text.h"

#include "core/base/strings.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/mrvi.h"
#include "scene/items/things/thing.h"

namespace {

std::optional<Vector> KnownPosition(const MrvI& scene, int tracker) {
  if (const auto solved = scene.GetTkSolvedWorld(tracker, scene.CurrentFrame())) return solved;
  if (!scene.Get<int>(TRACKER, tracker, TRACKER_ISSEED)) return std::nullopt;
  return scene.GetTkSeedWorld(tracker, scene.CurrentFrame());
}

}  // namespace

std::string DescribeSelection(MrvI& scene) {
  if (const ThingPtr thing = MakeSelectionThing(scene)) return thing->GetName();
  const std::vector<int> trackers = scene.SelectedTrackers();
  if (trackers.size() == 2) {
    const auto first = KnownPosition(scene, trackers[0]), second = KnownPosition(scene, trackers[1]);
    if (first && second)
      return scene.GetTkName(trackers[0]) + "/" + scene.GetTkName(trackers[1]) +
             StringPrintf(" = %.10lg", Distance(*first, *second));
  } else if (const int meshes = scene.Count(SCENE, SCENE_SELMESH)) {
    return StringPrintf("(%d meshes)", meshes);
  }
  return trackers.empty() ? "(none)" : StringPrintf("(%zu trackers)", trackers.size());
}
