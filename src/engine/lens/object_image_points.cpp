#include "engine/lens/solver_lens.h"
#include "scene/items/mrvi.h"

namespace {

SolverLens LensOf(const MrvI& scene, int camera, int frame) {
  return {scene.GetObjLensParams(camera, frame), scene.GetShotAspect(scene.GetObjShot(camera))};
}

double FocalOf(const MrvI& scene, int camera, int frame) { return 1 / std::tan(scene.GetObjFOV(camera, frame) / 2); }

}  // namespace

MvPoint ObjectAccess::UndistortImagePoint(int camera, int frame, const MvPoint& uv) const {
  return LensOf(self(), camera, frame).Undistort(uv, FocalOf(self(), camera, frame));
}

MvPoint ObjectAccess::DistortImagePoint(int camera, int frame, const MvPoint& uv) const {
  return LensOf(self(), camera, frame).Distort(uv, FocalOf(self(), camera, frame));
}
