// The scene's own UndistortImagePoint and DistortImagePoint, through the camera's lens model at the frame.

#include "engine/lens/solver_lens.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_work.h"
#include "scene/items/shot_access.h"

namespace {

// The aspect comes from the shot that the camera belongs to, while the lens parameters are those
// of the given frame.
SolverLens LensOf(const MrvI& scene, int camera, int frame) {
  return {Objects(scene).GetObjLensParams(camera, frame),
          Shots(scene).GetShotAspect(Objects(scene).GetObjShot(camera))};
}

// The field of view is in radians; 90 degrees gives a focal factor of 1.
double FocalOf(const MrvI& scene, int camera, int frame) {
  return 1 / std::tan(Objects(scene).GetObjFOV(camera, frame) / 2);
}

MvPoint UndistortImagePoint(MrvI& scene, int camera, int frame, const MvPoint& uv) {
  return LensOf(scene, camera, frame).Undistort(uv, FocalOf(scene, camera, frame));
}

MvPoint DistortImagePoint(MrvI& scene, int camera, int frame, const MvPoint& uv) {
  return LensOf(scene, camera, frame).Distort(uv, FocalOf(scene, camera, frame));
}

// The variable exists for its initialiser, which puts both functions into the scene's table of
// work during static initialisation, before anything can call them through it from main.
const bool kInstalled = [] {
  InstalledSceneWork().undistortImagePoint = UndistortImagePoint;
  InstalledSceneWork().distortImagePoint = DistortImagePoint;
  return true;
}();

}  // namespace
