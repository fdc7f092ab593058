/*
 * Gives each test a fresh scene in an open transaction, with helpers that edit inside it. Set the
 * length of shot 0 before adding a right eye, which copies it.
 */
#include "support/scene/test_scene.h"

#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/project/project.h"

SceneTest::SceneTest() {
  NewScene(scene);
  scene.Begin();
}

SceneTest::~SceneTest() {
  // A test may have accepted the transaction itself, so it is cancelled only if still open.
  if (scene.IsHolding()) scene.Cancel();
}

void SceneTest::SetShotLength(int shot, int frames) {
  scene.SetShotFrameCount(shot, frames);
  scene.SetShotEnd(shot, frames - 1);
  for (int object = 0; object < scene.Count(OBJECT); ++object) {
    if (scene.GetObjShot(object) != shot) continue;
    scene.InterpolateObjPath(object, true);
    scene.InterpolateObjFOV(object, true);
  }
}

int SceneTest::AddTracker(int object, const MvPoint& uv, int first, int last) {
  const int tracker = scene.NewTracker(object);
  scene.SetTkEnabled(tracker, first, true);
  // Enabling holds until the next key, so for frames 3 to 7 the keys go on 3 and, to switch off,
  // on 8.
  scene.SetTkEnabled(tracker, last + 1, false);
  for (int frame = first; frame <= last; ++frame)
    scene.SetTkPos(tracker, frame, TK_TRACKED | TK_ENABLED | TK_VALID, uv);
  return tracker;
}

int SceneTest::AddRightEye() {
  const int camera = scene.NewCamera(), shot = scene.GetObjShot(camera);
  scene.Put(STEREO_LEFT, SHOT, 0, SHOT_STEREO);
  scene.Put(STEREO_RIGHT, SHOT, shot, SHOT_STEREO);
  SetShotLength(shot, scene.GetShotLength(0));
  return camera;
}
