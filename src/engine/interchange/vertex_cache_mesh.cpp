// A mesh's positions from its vertex-cache file.
#include "engine/interchange/vertex_cache.h"
#include "engine/mesh/mesh_animation.h"
#include "engine/mesh/mesh_geometry.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/scene_db.h"

bool ReadVertexCache(MrvI& scene, int mesh, int frame, std::span<Vector> positions) {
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
  cache->GetVerticesDouble(cacheFrame, db.TextAt({MESH, mesh, MESH_NAME}), positions, numbering, scale, yUp);
  return true;
}
