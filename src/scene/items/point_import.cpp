/*
 * Turns lines of text into named points and writes them to the scene as extra points or as tracker
 * seeds. Both imports pass positions through StoredPosition, which converts them from the scene's
 * axes to the internal ones. The tracker import ignores case when it matches names, and makes a
 * tracker only when none matches.
 */
#include "scene/items/point_import.h"

#include <cstdio>
#include <optional>

#include "core/base/files.h"
#include "core/base/point_list.h"
#include "core/base/strings.h"
#include "core/math/handed.h"
#include "scene/items/attributes/extra.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/mrvi.h"
#include "scene/items/scene_axes.h"

namespace {

Vector StoredPosition(const MrvI& scene, const NamedPoint& point) {
  return TransformDirection({point.x, point.y, point.z}, SceneHandedConverter(scene, false).ToInternal());
}

// Unlike a point list, four numbers are a position and then a name.
std::optional<NamedPoint> ReadLocation(const std::string& line) {
  NamedPoint point;
  int nameEdge = 0;
  // %n isn't counted in the result, so 3 means that the numbers were read. "1 2 3 Nose" sets
  // nameEdge to 5, and the rest is trimmed to the name.
  if (std::sscanf(line.c_str(), "%lg%lg%lg%n", &point.x, &point.y, &point.z, &nameEdge) == 3) {
    point.name = Trimmed(std::string_view(line).substr(nameEdge));
    if (!point.name.empty()) return point;
  }
  // The name comes first here and must be a single word. A bare "1 2 3" also gets this far, but
  // with "1" taken as the name only two numbers remain, and it is rejected.
  if (std::sscanf(line.c_str(), "%*s%n%lg%lg%lg", &nameEdge, &point.x, &point.y, &point.z) != 3) return std::nullopt;
  point.name = Trimmed(std::string_view(line).substr(0, nameEdge));
  return point;
}

int FindTrackerNoCase(const Scene& scene, std::string_view name) {
  for (int tracker = 0; tracker < scene.Count(TRACKER); ++tracker) {
    if (EqualsNoCase(scene.TextAt({TRACKER, tracker, TRACKER_NAME}), name)) return tracker;
  }
  return -1;
}

}  // namespace

void ImportExtraPoints(MrvI& scene, const std::string& path) {
  for (const NamedPoint& point : ReadPointList(ReadWholeFile(path).value_or(""))) {
    const int extra = scene.AddExtraPoint();
    if (!point.name.empty()) scene.PutS(point.name, EXTRA, extra, EXTRA_NAME);
    scene.Put(StoredPosition(scene, point), EXTRA, extra, EXTRA_POS);
  }
}

void ImportTrackerLocations(MrvI& scene, const std::string& path, const std::function<void(int)>& setUpNewTracker) {
  const std::optional<std::string> text = ReadWholeFile(path);
  if (!text) return;
  // Follows the read, so that a file that can't be opened leaves the selection alone.
  scene.ClearTkSelection();
  for (const std::string& line : SplitLines(*text)) {
    const std::optional<NamedPoint> point = ReadLocation(line);
    if (!point) continue;
    int tracker = FindTrackerNoCase(scene, point->name);
    if (tracker < 0) {
      tracker = scene.NewTracker(scene.ActiveObject());
      scene.SetTkName(tracker, point->name);
      scene.Put(scene.pbrate < 0, TRACKER, tracker, TRACKER_BWD);
      // The callback finds the name and direction already set, but not yet the seed.
      if (setUpNewTracker) setUpNewTracker(tracker);
    }
    scene.Put(StoredPosition(scene, *point), TRACKER, tracker, TRACKER_SEED);
    scene.Put(true, TRACKER, tracker, TRACKER_ISSEED);
    scene.SetTkSelected(tracker);
  }
}
