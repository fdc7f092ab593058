/*
 * Carries out the path buttons by reading the selection, asking what has to be asked, and then
 * changing the path inside one undo step. The selected object comes from the selection thing, and
 * its field of view is handled on the camera that CameraOf finds for it. Keys are written first
 * and the path is interpolated afterwards, so that the frames between keys follow the new ones. A
 * redraw of all windows ends each completed change.
 */
#include "ui/mesh/path_buttons.h"

#include "core/language/language.h"
#include "core/platform/application.h"
#include "core/platform/common_dialogs.h"
#include "core/prefs/prefs.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/things/thing.h"
#include "ui/window/scene_window.h"

namespace {

constexpr const char* kCaption = "Moravelle";

const TipTable kPathButtonTexts{"Reset FOV track?", "Solved path already erased.\rRemove keys from seed path?",
                                "Select a camera or moving object",
                                "Save solved field-of-view as well as camera/object path?"};

/// `text` is one of kPathButtonTexts.
int Ask(MrvI& scene, const char* text, UINT buttons) {
  return MessageBox(MainWindowOf(scene), kPathButtonTexts.Lookup(text), kCaption, buttons);
}
// True when nothing suitable is selected, after telling the user so; callers simply return then.
bool NoObject(MrvI& scene) {
  if (SelectedPathObject(scene) >= 0) return false;
  Ask(scene, "Select a camera or moving object", MB_OK);
  return true;
}
// The field of view belongs to a camera, so a moving object is mapped to its own; an object
// without one stands for itself.
int CameraOf(MrvI& scene, int object) {
  const int camera = Objects(scene).GetObjCamera(object);
  return camera >= 0 ? camera : object;
}

}  // namespace

int SelectedPathObject(MrvI& scene) {
  const ThingPtr selection = MakeSelectionThing(scene);
  return selection ? selection->ObjectIndex() : -1;
}

void ToggleObjectPathKey(MrvI& scene) {
  ObjectAccess& objects = Objects(scene);
  const int object = SelectedPathObject(scene);
  if (object < 0) return void(MessageBeep());
  const int frame = Focus(scene).CurrentFrame();
  Db(scene).Begin();
  HexKey key = objects.GetObjHex(object, frame, PATH_DISPLAYED);
  if (key.status != KEY_NONE) {
    // A keyed entry becomes a plain value and any other existing entry becomes a key.
    key.status = key.status == KEY_KEYED ? KEY_VALID : KEY_KEYED;
    objects.PutObjHex(object, frame, key, PATH_DISPLAYED);
    // Interpolates the same path, seed or solved, that the display shows.
    objects.InterpolateObjPath(object, objects.UsesSeedPath(object, PATH_DISPLAYED));
  }
  Db(scene).Accept("Set path key");
  Windows(scene).RedrawAll();
}

void ResetObjectPath(MrvI& scene) {
  Scene& db = Db(scene);
  ObjectAccess& objects = Objects(scene);
  if (NoObject(scene)) return;
  const int object = SelectedPathObject(scene), camera = CameraOf(scene, object);
  bool fov = true;
  // With a camera selected both indices are equal, so the question is skipped and the field of
  // view is reset along with the path.
  if (camera != object) {
    const int answer = Ask(scene, "Reset FOV track?", MB_YESNOCANCEL);
    if (answer == IDCANCEL) return;
    fov = answer == IDYES;
  }
  // Solved history decides the stage: the first use clears it, and the next one finds none and
  // offers to remove the seed keys.
  if (db.Count(OBJECT, object, OBJ_PATHHIST) > 0) {
    db.Begin();
    objects.ClearObjSolvedPath(object);
    if (fov) objects.ClearObjSolvedFOV(camera);
    db.Accept("Reset solved path");
  } else {
    if (Ask(scene, "Solved path already erased.\rRemove keys from seed path?", MB_OKCANCEL) != IDOK) return;
    db.Begin();
    // Every key of the shot becomes a plain value, and frame 0 takes the home pose as its one key, whatever frame
    // the shot starts at.
    objects.ClearSeedPathKeys(object);
    objects.PutObjHex(object, 0, HomeHexKey(objects.IsCamera(object), DefaultKeyTypeMask()), PATH_SEED);
    objects.InterpolateObjPath(object, true);
    if (fov) {
      // Frame 0 keeps its field-of-view key.
      objects.ClearObjSeedFOVKeys(camera, 1);
      objects.InterpolateObjFOV(camera, true);
    }
    db.Accept("Reset seed path");
  }
  Windows(scene).RedrawAll();
}

void BlastObjectPath(MrvI& scene) {
  ObjectAccess& objects = Objects(scene);
  Scene& db = Db(scene);
  if (NoObject(scene)) return;
  const int object = SelectedPathObject(scene), camera = CameraOf(scene, object);
  const int answer = Ask(scene, "Save solved field-of-view as well as camera/object path?", MB_YESNOCANCEL);
  if (answer == IDCANCEL) return;
  const bool fov = answer == IDYES;
  const int shot = objects.GetObjShot(object);
  db.Begin();
  // Both ends count: a shot from 0 to 99 visits 100 frames.
  for (int frame = db.Get<int>(SHOT, shot, SHOT_START); frame <= db.Get<int>(SHOT, shot, SHOT_END); ++frame) {
    HexKey key = objects.GetObjHex(object, frame, PATH_CURRENT);
    if (key.status == KEY_KEYED) {
      key.keyTypes &= ~kAllPathChannels;
      objects.PutObjHex(object, frame, key, PATH_SEED);
    }
    if (const FOVKey view = objects.GetObjFOVKey(camera, frame, PATH_CURRENT); fov && view.status == KEY_KEYED)
      objects.SetObjSeedFOV(camera, frame, view.fov, KEY_KEYED);
  }
  // Interpolation waits until the loop has placed all keys, as it works from the whole set.
  objects.InterpolateObjPath(object, true);
  if (fov) objects.InterpolateObjFOV(camera, true);
  db.Accept("Blast path as seed keys");
  Windows(scene).RedrawAll();
}
