// A mesh's positions from its vertex-cache file.
#include <type_traits>

#include "engine/interchange/vertex_cache.h"
#include "engine/mesh/mesh_animation.h"
#include "engine/mesh/mesh_geometry.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/scene_db.h"

namespace {

/// Fetches the mesh's positions at a frame from its cache, in the precision of `positions`.
template <class Point>
bool FetchFromCache(MrvI& scene, int mesh, int frame, std::span<Point> positions) {
  Scene& db = Db(scene);
  const std::string_view path = db.TextAt({MESH, mesh, MESH_VTXCACHE_FILE});
  const VertexCache* cache = VertexCacheList::Instance().Get(db, path);
  if (!cache) return false;
  const Vector scale = db.Get<Vector>(MESH, mesh, MESH_SCALE);
  const bool yUp = db.Get<int>(MESH, mesh, MESH_VTXCACHE_AXES) != 0;
  const int cacheFrame = frame + db.Get<int>(MESH, mesh, MESH_VTXCACHE_OFFSET);
  // A mesh whose vertices were split or renumbered on import keeps each one's number in the file it came from, which
  // is the numbering of its cache.
  const std::span<const int> numbering = OriginalNumbers(db, mesh, MeshValueKind::Vertex);
  const std::string_view name = db.TextAt({MESH, mesh, MESH_NAME});
  if constexpr (std::is_same_v<Point, Vector3f>)
    cache->GetVertices(cacheFrame, name, positions, numbering, scale, yUp);
  else
    cache->GetVerticesDouble(cacheFrame, name, positions, numbering, scale, yUp);
  return true;
}

}  // namespace

bool ReadVertexCache(MrvI& scene, int mesh, int frame, std::span<Vector> positions) {
  return FetchFromCache(scene, mesh, frame, positions);
}

bool ReadVertexCache(MrvI& scene, int mesh, int frame, std::span<Vector3f> positions) {
  return FetchFromCache(scene, mesh, frame, positions);
}
