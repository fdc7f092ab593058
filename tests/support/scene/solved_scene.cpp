/*
 * Builds a solved-looking scene from formulas, with no solver run and no random numbers, so equal
 * options give equal scenes. Poses and fields of view are written first, then trackers are
 * projected through them to get their 2D positions. Object 0, the camera, is completed before a
 * moving object, whose predictions depend on it.
 */
#include "support/scene/solved_scene.h"

#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/mrvi.h"

namespace {

Transform CameraPose(double progress) {
  // The camera stays 120 units from the origin. The small roll is about its own viewing axis, so
  // it doesn't shift the position.
  const Transform raised = Transform::Translation({0, 0, 120}) * RotationZ(0.2 * std::sin(5 * progress));
  return (RotationZ(0.4 + 4 * progress) * RotationX(1.1 + 0.2 * progress)) * raised;
}

Transform ObjectPose(double progress) {
  return Transform::Translation({10 * progress - 5, 3, 4}) * (RotationY(0.3 + progress) * RotationX(4 * progress));
}

void AddSolvedTrackers(MrvI& scene, int object, int count, double spread) {
  const int last = scene.GetShotEnd(0);
  for (int i = 0; i < count; ++i) {
    const int tracker = scene.NewTracker(object);
    // Unrelated frequencies scatter the points without a visible pattern. With a spread of 18, x
    // and y stay within 18 and z within 9.
    scene.SetTkSolved(tracker, Vector(std::sin(1.7 * i), std::cos(2.9 * i), 0.5 * std::sin(4.3 * i + 1)) * spread,
                      TKSOLVE_STATIC);
    scene.SetTkEnabled(tracker, scene.GetShotStart(0), true);
    for (int frame = scene.GetShotStart(0); frame <= last; ++frame) {
      scene.SetTkPos(tracker, frame, TK_TRACKED | TK_ENABLED | TK_VALID, *scene.GetTkPredictedUV(tracker, frame));
    }
  }
}

}  // namespace

void MakeSolvedScene(MrvI& scene, const SolvedSceneOptions& options) {
  // One past the last frame: first frame 10 with 30 frames gives 40, so the shot runs from 10 to
  // 39 and progress stops at 29/30.
  const int end = options.firstFrame + options.frames;
  scene.SetShotFrameCount(0, end);
  scene.SetShotEnd(0, end - 1);
  scene.SetShotStart(0, options.firstFrame);
  scene.Put(options.rate, SHOT, 0, SHOT_RATE);
  if (options.movingObject) scene.NewObject();
  for (int object = 0; object < scene.Count(OBJECT); ++object) {
    scene.InterpolateObjPath(object, true, false);
    scene.InterpolateObjFOV(object, true, false);
    for (int frame = options.firstFrame; frame < end; ++frame) {
      const double progress = double(frame - options.firstFrame) / options.frames;
      scene.SetObjTransform(object, frame, {object == 0 ? CameraPose(progress) : ObjectPose(progress), KEY_VALID},
                            PATH_SOLVED);
      if (object == 0) scene.SetObjSolvedFOV(0, frame, options.zoom ? 1.1 - 0.3 * progress : 0.9, KEY_VALID);
    }
    AddSolvedTrackers(scene, object, options.trackers, object == 0 ? 18 : 5);
  }
}
