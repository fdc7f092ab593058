#define GL_GLEXT_PROTOTYPES
#include "ui/gl/gl_mesh_buffers.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <array>

#include "core/prefs/ids/perspective_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/mesh/mesh_cache.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/scene_db.h"

namespace {

// Every block starts on a cache line, as the arrays it copies do.
constexpr int64_t kBlockAlignment = 64;

int64_t RoundUp(int64_t bytes) { return (bytes + kBlockAlignment - 1) / kBlockAlignment * kBlockAlignment; }

void Release(std::unique_ptr<GMCacheVBO>& slot) {
  if (slot && slot->buffer) glDeleteBuffers(1, &slot->buffer);
  slot.reset();
}

/// A new buffer of the entry's arrays; null when OpenGL gives no buffer name.
std::unique_ptr<GMCacheVBO> Upload(MrvI& scene, int mesh, GMCacheMesh& entry) {
  const bool normals = Db(scene).Count(MESH, mesh, MESH_NORMAL) > 0;
  const bool texCos = Db(scene).Count(MESH, mesh, MESH_TEXC) > 0;
  const bool colors = Db(scene).Count(MESH, mesh, MESH_VTXCOLOR) > 0;
  const std::span<const Vector3f> positions = entry.PositionsF();
  auto record = std::make_unique<GMCacheVBO>(LayOutMeshBuffer(int64_t(positions.size()), normals, texCos, colors));
  record->stamp = entry.stamp;
  glGenBuffers(1, &record->buffer);
  if (!record->buffer) return nullptr;
  glBindBuffer(GL_ARRAY_BUFFER, record->buffer);
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(record->size), nullptr, GL_STATIC_DRAW);
  const auto put = [](int64_t offset, auto span) {
    if (!span.empty()) glBufferSubData(GL_ARRAY_BUFFER, GLintptr(offset), GLsizeiptr(span.size_bytes()), span.data());
  };
  put(0, positions);
  if (normals) put(record->nrmOffset, entry.Normals());
  if (texCos) put(record->texOffset, entry.TexCos());
  if (colors) put(record->clrOffset, entry.Colors());
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  return record;
}

}  // namespace

GMCacheVBO LayOutMeshBuffer(int64_t vertices, bool normals, bool texCos, bool colors) {
  GMCacheVBO layout;
  int64_t end = vertices * int64_t(sizeof(float) * 3);
  const auto block = [&](bool present, int64_t bytesEach, int64_t& offset) {
    if (!present) return;
    offset = RoundUp(end);
    end = offset + vertices * bytesEach;
  };
  block(normals, sizeof(float) * 3, layout.nrmOffset);
  block(texCos, sizeof(float) * 2, layout.texOffset);
  block(colors, 4, layout.clrOffset);
  layout.size = RoundUp(end);
  return layout;
}

namespace GMCache {

const GMCacheVBO* BindVBO(MeshBuffers& view, MrvI& scene, int mesh, GMCacheMesh& entry) {
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  const int meshes = Db(scene).Count(MESH);
  if (mesh < 0 || mesh >= meshes) return nullptr;
  // Slots past the last mesh go with their buffers.
  for (size_t slot = size_t(meshes); slot < view.meshVBOs.size(); ++slot) Release(view.meshVBOs[slot]);
  view.meshVBOs.resize(size_t(meshes));
  std::unique_ptr<GMCacheVBO>& slot = view.meshVBOs[size_t(mesh)];
  if (slot && slot->stamp != entry.stamp) Release(slot);
  if (!PrefBool(Pref::enableVBO)) {
    Release(slot);
    return nullptr;
  }
  if (!slot) slot = Upload(scene, mesh, entry);
  if (!slot) return nullptr;
  glBindBuffer(GL_ARRAY_BUFFER, slot->buffer);
  return slot.get();
}

void DropVBOs(MeshBuffers& view, int mesh) {
  if (mesh >= 0 && size_t(mesh) < view.meshVBOs.size()) return Release(view.meshVBOs[size_t(mesh)]);
  for (std::unique_ptr<GMCacheVBO>& slot : view.meshVBOs) Release(slot);
  view.meshVBOs.clear();
}

}  // namespace GMCache
