/*
 * Builds short texts about scene items: a note's tip with its frames and camera, and a summary of
 * the current selection. Both read the scene afresh at each call and keep nothing between calls.
 */
#include "ui/gl/selection_text.h"

#include <cstdio>

#include "core/base/strings.h"
#include "scene/items/attributes/note.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/object_access.h"
#include "scene/items/other_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/shot_access.h"
#include "scene/items/things/thing.h"
#include "scene/items/tracker_access.h"

namespace {

/// A solved tracker is where the solve put it (a per-frame solve with nothing at this frame: nowhere); an unsolved one
/// is at its seed when it is a seed.
std::optional<Vector> KnownPosition(const MrvI& scene, int tracker) {
  if (Trackers(scene).GetTkSolveStatus(tracker) != TKSOLVE_NONE)
    return Trackers(scene).GetTkSolvedWorld(tracker, Focus(scene).CurrentFrame());
  // Having no position here makes DescribeSelection fall back to the tracker count.
  if (!Db(scene).Get<int>(TRACKER, tracker, TRACKER_ISSEED)) return std::nullopt;
  return Trackers(scene).GetTkSeedWorld(tracker, Focus(scene).CurrentFrame());
}

// Text beyond 511 characters is cut off. Strings must be passed as c_str(), since the values go
// straight to snprintf.
std::string Format(const char* format, auto... values) {
  char text[512];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

/// The camera of a shot: the first object that is its own parent and looks through the shot.
int CameraOfShot(const MrvI& scene, int shot) {
  for (int object = 0; object < Db(scene).Count(OBJECT); ++object)
    if (Db(scene).Get<int>(OBJECT, object, OBJ_SHOT) == shot &&
        Db(scene).Get<int>(OBJECT, object, OBJ_PARENT) == object)
      return object;
  return -1;
}

}  // namespace

std::string NoteTipText(const MrvI& scene, int note) {
  const std::string label = Format("Note%d", Db(scene).Get<int>(NOTE, note, NOTE_NUMBER));
  const int shot = Notes(scene).FindShotOfNote(note);
  // A negative shot means that the note belongs to no single shot, so no frame range is given.
  if (shot < 0) return Format("%s, %s", label.c_str(), "all cameras");
  const int camera = CameraOfShot(scene, shot), offset = Shots(scene).GetFrameUIOffset(shot);
  // Stored frames are shifted by the shot's offset: with offset 1, a note from 9 to 19 reads
  // "frames 10 to 20".
  return Format("%s, frames %d to %d, %s", label.c_str(), offset + Db(scene).Get<int>(NOTE, note, NOTE_START),
                offset + Db(scene).Get<int>(NOTE, note, NOTE_END),
                camera >= 0 ? Objects(scene).GetObjName(camera).c_str() : "");
}

// The first match wins: a selection thing's name, then the distance between two trackers, then
// meshes, then the tracker count. Three trackers and two meshes give "(2 meshes)".
std::string DescribeSelection(MrvI& scene) {
  if (const ThingPtr thing = MakeSelectionThing(scene)) return thing->GetName();
  const std::vector<int> trackers = Trackers(scene).SelectedTrackers();
  // With exactly two trackers the meshes are not looked at; if either position is unknown, the
  // result is "(2 trackers)".
  if (trackers.size() == 2) {
    const auto first = KnownPosition(scene, trackers[0]), second = KnownPosition(scene, trackers[1]);
    if (first && second)
      return Trackers(scene).GetTkName(trackers[0]) + "/" + Trackers(scene).GetTkName(trackers[1]) +
             StringPrintf(" = %.10lg", Distance(*first, *second));
  } else if (const int meshes = Db(scene).Count(SCENE, SCENE_SELMESH)) {
    return StringPrintf("(%d meshes)", meshes);
  }
  return trackers.empty() ? "(none)" : StringPrintf("(%zu trackers)", trackers.size());
}
