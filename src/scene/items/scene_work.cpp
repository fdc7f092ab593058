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
