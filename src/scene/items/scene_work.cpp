/*
 * Carries out scene operations by calling through one table of function pointers, g_work, which
 * InstalledSceneWork hands out for filling. Each method tests its entry before the call and gives
 * a neutral answer when it is null. The table has no lock, so its entries must be written before
 * other threads call these methods.
 */
#include "scene/items/scene_work.h"

#include "scene/items/mrvi.h"

namespace {

// Constant-initialised, so that a folder's entry written while the program starts is never overwritten by this.
constinit SceneWork g_work;

}  // namespace

SceneWork& InstalledSceneWork() { return g_work; }

void ShotAccess::RebuildShotCaches() {
  if (g_work.rebuildShotCaches) g_work.rebuildShotCaches(self());
}

// With both lens entries empty, either direction returns uv unchanged, so a round trip still ends
// at the point it began with.
MvPoint ObjectAccess::UndistortImagePoint(int camera, int frame, const MvPoint& uv) const {
  return g_work.undistortImagePoint ? g_work.undistortImagePoint(self(), camera, frame, uv) : uv;
}
MvPoint ObjectAccess::DistortImagePoint(int camera, int frame, const MvPoint& uv) const {
  return g_work.distortImagePoint ? g_work.distortImagePoint(self(), camera, frame, uv) : uv;
}

std::optional<MeshRayHit> MeshAccess::NearestMeshHit(const Vector& origin, const Vector& direction, int frame,
                                                     bool shownOnly) const {
  if (!g_work.nearestMeshHit) return std::nullopt;
  return g_work.nearestMeshHit(self(), origin, direction, frame, shownOnly);
}

void RotoAccess::AddFullFrameSpline(int shot, int camera) {
  if (g_work.addFullFrameSpline) g_work.addFullFrameSpline(self(), shot, camera);
}
// The && makes an empty entry answer false: no point then belongs to an object.
bool RotoAccess::PointBelongsToObject(int object, int frame, double x, double y) const {
  return g_work.pointBelongsToObject && g_work.pointBelongsToObject(self(), object, frame, x, y);
}

std::string AdvCnsAccess::ConstraintTrackerNote(int constraint, int tracker) const {
  return g_work.constraintTrackerNote ? g_work.constraintTrackerNote(self(), constraint, tracker) : std::string();
}

std::optional<Transform> ObjectAccess::LivePreviewTransform(int object, int frame) const {
  return g_work.livePreviewTransform ? g_work.livePreviewTransform(self(), object, frame) : std::nullopt;
}

// Zero tells the caller that no frame was written.
int TrackerAccess::HandInterpolate(int tracker, int frame, int mode) {
  return g_work.handInterpolate ? g_work.handInterpolate(self(), tracker, frame, mode) : 0;
}

void TrackerAccess::UpdateObjZWTs(int object) {
  if (g_work.updateObjZWTs) g_work.updateObjZWTs(self(), object);
}
