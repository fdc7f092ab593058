// A mesh's positions from its vertex-cache file.
#include "engine/interchange/vertex_cache.h"
#include "engine/mesh/mesh_animation.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/mrvi.h"

bool ReadVertexCache(MrvI& scene, int mesh, int frame, std::span<Vector> positions) {
  const std::string_view path = scene.TextAt({MESH, mesh, MESH_VTXCACHE_FILE});
  const VertexCache* cache = VertexCacheList::Instance().Get(scene, path);
  if (!cache) return false;
  const Vector scale = scene.Get<Vector>(MESH, mesh, MESH_SCALE);
  const bool yUp = scene.Get<int>(MESH, mesh, MESH_VTXCACHE_AXES) != 0;
  const int cacheFrame = frame + scene.Get<int>(MESH, mesh, MESH_VTXCACHE_OFFSET);
  cache->GetVerticesDouble(cacheFrame, scene.TextAt({MESH, mesh, MESH_NAME}), positions, {}, scale, yUp);
  return true;
}
