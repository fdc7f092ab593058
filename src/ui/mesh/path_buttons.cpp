#include "ui/mesh/path_buttons.h"

#include "core/language/language.h"
#include "core/platform/application.h"
#include "core/platform/common_dialogs.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/mrvi.h"
#include "scene/items/things/thing.h"
#include "ui/window/scene_window.h"

namespace {

constexpr const char* kCaption = "Moravelle";

int Ask(MrvI& scene, const char* text, UINT buttons) {
  return MessageBox(MainWindowOf(scene), Translate(text), kCaption, buttons);
}
bool NoObject(MrvI& scene) {
  if (SelectedPathObject(scene) >= 0) return false;
  Ask(scene, "Select a camera or moving object", MB_OK);
  return true;
}
int CameraOf(MrvI& scene, int object) {
  const int camera = scene.GetObjCamera(object);
  return camera >= 0 ? camera : object;
}

}  // namespace

int SelectedPathObject(MrvI& scene) {
  const ThingPtr selection = MakeSelectionThing(scene);
  return selection ? selection->ObjectIndex() : -1;
}

void ToggleObjectPathKey(MrvI& scene) {
  const int object = SelectedPathObject(scene);
  if (object < 0) return void(MessageBeep());
  const int frame = scene.CurrentFrame();
  scene.Begin();
  HexKey key = scene.GetObjHex(object, frame, PATH_DISPLAYED);
  if (key.status != KEY_NONE) {
    key.status = key.status == KEY_KEYED ? KEY_VALID : KEY_KEYED;
    scene.PutObjHex(object, frame, key, PATH_DISPLAYED);
    scene.InterpolateObjPath(object, scene.UsesSeedPath(object, PATH_DISPLAYED));
  }
  scene.Accept("Set path key");
  scene.RedrawAll();
}

void ResetObjectPath(MrvI& scene) {
  if (NoObject(scene)) return;
  const int object = SelectedPathObject(scene), camera = CameraOf(scene, object);
  bool fov = true;
  if (camera != object) {
    const int answer = Ask(scene, "Reset FOV track?", MB_YESNOCANCEL);
    if (answer == IDCANCEL) return;
    fov = answer == IDYES;
  }
  if (scene.Count(OBJECT, object, OBJ_PATHHIST) > 0) {
    scene.Begin();
    scene.ClearObjSolvedPath(object);
    if (fov) scene.ClearObjSolvedFOV(camera);
    scene.Accept("Reset solved path");
  } else {
    if (Ask(scene, "Solved path already erased.\rRemove keys from seed path?", MB_OKCANCEL) != IDOK) return;
    scene.Begin();
    // From frame 0 on, which puts the object back at its starting pose.
    scene.ClearSeedPathKeys(object);
    scene.InterpolateObjPath(object, true);
    if (fov) {
      scene.ClearObjSeedFOVKeys(camera);
      scene.InterpolateObjFOV(camera, true);
    }
    scene.Accept("Reset seed path");
  }
  scene.RedrawAll();
}

void BlastObjectPath(MrvI& scene) {
  if (NoObject(scene)) return;
  const int object = SelectedPathObject(scene), camera = CameraOf(scene, object);
  const int answer = Ask(scene, "Save solved field-of-view as well as camera/object path?", MB_YESNOCANCEL);
  if (answer == IDCANCEL) return;
  const bool fov = answer == IDYES;
  const int shot = scene.GetObjShot(object);
  scene.Begin();
  for (int frame = scene.Get<int>(SHOT, shot, SHOT_START); frame <= scene.Get<int>(SHOT, shot, SHOT_END); ++frame) {
    HexKey key = scene.GetObjHex(object, frame, PATH_CURRENT);
    if (key.status == KEY_KEYED) {
      key.keyTypes &= ~kAllPathChannels;
      scene.PutObjHex(object, frame, key, PATH_SEED);
    }
    if (const FOVKey view = scene.GetObjFOVKey(camera, frame, PATH_CURRENT); fov && view.status == KEY_KEYED)
      scene.SetObjSeedFOV(camera, frame, view.fov, KEY_KEYED);
  }
  scene.InterpolateObjPath(object, true);
  if (fov) scene.InterpolateObjFOV(camera, true);
  scene.Accept("Blast path as seed keys");
  scene.RedrawAll();
}
