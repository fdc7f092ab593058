// A mesh's vertex-cache settings, changed as undoable scene changes. Whenever they change, in either direction of
// undo, the mesh's drawing data is rebuilt and the readers of files that no mesh names any more are let go.
#include "core/base/undo_record.h"
#include "engine/interchange/vertex_cache.h"
#include "engine/mesh/mesh_scratch.h"
#include "scene/db/scene.h"
#include "scene/items/attributes/mesh.h"

namespace {

void DropCachedMesh(const Scene& scene, int mesh) {
  DropMeshScratch(scene, mesh);
  VertexCacheList::Instance().Prune(scene);
}

/// One of the two records around the writes: the one before them acts on undo, the one after them on redo, so that
/// the values are back in place when it acts.
class UndoChangeVtxCache final : public IUndo {
 public:
  enum Phase : int32_t { kBefore = 0, kAfter = 1 };
  UndoChangeVtxCache(const Scene& scene, int mesh, Phase phase) : scene_(scene), mesh_(mesh), phase_(phase) {}
  void Undo() override {
    if (phase_ == kBefore) DropCachedMesh(scene_, mesh_);
  }
  void Redo() override {
    if (phase_ == kAfter) DropCachedMesh(scene_, mesh_);
  }
  std::string Description() const override { return "Change vertex cache"; }
  int64_t MemoryUse() const override { return 24; }

 private:
  const Scene& scene_;
  int32_t mesh_;
  Phase phase_;
};

void Record(Scene& scene, int mesh, UndoChangeVtxCache::Phase phase) {
  if (scene.IsHolding() && !scene.IsMondoHolding())
    scene.AddUndo(std::make_unique<UndoChangeVtxCache>(scene, mesh, phase));
}

}  // namespace

void SetVertexCache(Scene& scene, int mesh, const std::optional<std::string>& file, std::optional<int> axisMode,
                    std::optional<int> frameOffset) {
  Record(scene, mesh, UndoChangeVtxCache::kBefore);
  if (file) scene.PutS(*file, MESH, mesh, MESH_VTXCACHE_FILE);
  if (axisMode && *axisMode >= 0) scene.Put(*axisMode, MESH, mesh, MESH_VTXCACHE_AXES);
  if (frameOffset && *frameOffset != kLeaveFrameOffset) scene.Put(*frameOffset, MESH, mesh, MESH_VTXCACHE_OFFSET);
  Record(scene, mesh, UndoChangeVtxCache::kAfter);
  DropCachedMesh(scene, mesh);
}
