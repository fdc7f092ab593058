/*
 * Keeps meshes' vertex arrays in OpenGL buffers and points OpenGL's client arrays at them, or at
 * the cache's memory where a buffer lacks a block. BindVBO goes first: it refreshes the view's
 * slot for the mesh and notes the buffer in the entry. Bind then enables arrays and records them
 * in the entry's `bound` bits, from which Unbind knows what to disable. The slots own the buffers
 * and the entry merely points at one. The macro must precede the OpenGL headers, or glext.h does
 * not declare the buffer functions.
 */
#define GL_GLEXT_PROTOTYPES
#include "ui/gl/gl_mesh_buffers.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <array>

#include "core/os/assertion.h"
#include "core/prefs/ids/perspective_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/mesh/mesh_cache.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/scene_db.h"

namespace {

// Every block starts on a cache line, as the arrays it copies do.
constexpr int64_t kBlockAlignment = 64;

// The next multiple of 64, or the number itself if it is one: 0 stays 0, 64 stays 64 and 100
// becomes 128.
int64_t RoundUp(int64_t bytes) { return (bytes + kBlockAlignment - 1) / kBlockAlignment * kBlockAlignment; }

// The record has no destructor that frees its OpenGL buffer, so a filled slot has to go through
// here before it is reset or erased. An empty slot is fine.
void Release(std::unique_ptr<GMCacheVBO>& slot) {
  if (slot && slot->buffer) glDeleteBuffers(1, &slot->buffer);
  slot.reset();
}

/// A new buffer of the entry's arrays; null when OpenGL gives no buffer name.
std::unique_ptr<GMCacheVBO> Upload(MrvI& scene, int mesh, GMCacheMesh& entry) {
  const bool normals = Db(scene).Count(MESH, mesh, MESH_NORMAL) > 0;
  const bool texCos = Db(scene).Count(MESH, mesh, MESH_TEXC) > 0;
  const bool colors = Db(scene).Count(MESH, mesh, MESH_VTXCOLOR) > 0;
  const bool doubles = entry.flags & GMC_DOUBLE;
  entry.LoadVertices(normals);
  auto record = std::make_unique<GMCacheVBO>(LayOutMeshBuffer(entry.VertexCount(), doubles, normals, texCos, colors));
  record->stamp = entry.stamp;
  glGenBuffers(1, &record->buffer);
  if (!record->buffer) return nullptr;
  glBindBuffer(GL_ARRAY_BUFFER, record->buffer);
  // Reserves the whole size without data; the blocks are then copied to their offsets, and the
  // padding between them is never written.
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(record->size), nullptr, GL_STATIC_DRAW);
  const auto put = [](int64_t offset, auto span) {
    if (!span.empty()) glBufferSubData(GL_ARRAY_BUFFER, GLintptr(offset), GLsizeiptr(span.size_bytes()), span.data());
  };
  if (doubles)
    put(0, entry.Positions());
  else
    put(0, entry.PositionsF());
  if (normals) put(record->nrmOffset, entry.Normals());
  if (texCos) put(record->texOffset, entry.TexCos());
  if (colors) put(record->clrOffset, entry.Colors());
  // While a buffer is bound, OpenGL takes array pointers as offsets into it, so none is left bound
  // for code that passes memory addresses.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  return record;
}

void PointPositions(const GMCacheMesh& entry, const void* at) {
  if (entry.flags & GMC_DOUBLE)
    glVertexPointer(3, GL_DOUBLE, sizeof(double) * 3, at);
  else
    glVertexPointer(3, GL_FLOAT, sizeof(float) * 3, at);
}

/// An array the buffer holds is given by its offset with the buffer bound; one it lacks, from memory.
template <class Point>
void PointInto(const GMCacheMesh& entry, int64_t offset, const void* memory, const Point& point) {
  // Offset 0 can stand for "not in the buffer" because positions occupy the start and do not come
  // through here.
  const bool buffered = entry.vbo && offset > 0;
  // OpenGL ties an array to the buffer bound when its pointer is set. For a memory address the
  // buffer is therefore unbound first and bound again afterwards.
  if (!buffered) glBindBuffer(GL_ARRAY_BUFFER, 0);
  point(buffered ? reinterpret_cast<const void*>(intptr_t(offset)) : memory);
  if (!buffered && entry.vbo) glBindBuffer(GL_ARRAY_BUFFER, entry.vbo->buffer);
}

// Forgets the buffer without deleting it; it stays in its slot for a later BindVBO.
void LetGoOfBuffer(GMCacheMesh& entry) {
  if (entry.vbo) glBindBuffer(GL_ARRAY_BUFFER, 0);
  entry.vbo = nullptr;
  entry.bound &= ~GMC_BIND_VBO;
}

}  // namespace

// `end` is where the data so far stops, before rounding. Ten vertices with float positions and all
// blocks: positions fill 120 bytes, normals start at 128 and end at 248, texture coordinates run
// from 256 to 336, colours from 384 to 424, and the size is 448.
GMCacheVBO LayOutMeshBuffer(int64_t vertices, bool doubles, bool normals, bool texCos, bool colors) {
  GMCacheVBO layout;
  int64_t end = vertices * int64_t(doubles ? sizeof(double) * 3 : sizeof(float) * 3);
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

unsigned GLIndexType(const MeshIndices& indices) { return indices.IsNarrow() ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT; }

namespace GMCache {

const GMCacheVBO* BindVBO(MeshBuffers& view, MrvI& scene, int mesh, GMCacheMesh& entry) {
  const int meshes = Db(scene).Count(MESH);
  // For an index that is no mesh, a buffer the entry already holds stays in use, with its
  // positions pointed at again.
  if (mesh < 0 || mesh >= meshes) {
    if (entry.vbo) {
      glEnableClientState(GL_VERTEX_ARRAY);
      PointPositions(entry, nullptr);
    }
    return entry.vbo;
  }
  // Slots past the last mesh go with their buffers.
  for (size_t slot = size_t(meshes); slot < view.meshVBOs.size(); ++slot) Release(view.meshVBOs[slot]);
  view.meshVBOs.resize(size_t(meshes));
  std::unique_ptr<GMCacheVBO>& slot = view.meshVBOs[size_t(mesh)];
  // A changed stamp means the entry's arrays are no longer those uploaded. The entry lets go
  // first, or its pointer would outlive the record.
  if (slot && slot->stamp != entry.stamp) {
    if (entry.vbo == slot.get()) LetGoOfBuffer(entry);
    Release(slot);
  }
  if (!PrefBool(Pref::enableVBO)) {
    if (entry.vbo == slot.get()) LetGoOfBuffer(entry);
    Release(slot);
  } else if (!slot) {
    slot = Upload(scene, mesh, entry);
  }
  if (entry.vbo && entry.vbo == slot.get()) return entry.vbo;
  // The entry holds no buffer here, or one that is not this slot's.
  LetGoOfBuffer(entry);
  if (!slot) {
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return nullptr;
  }
  glBindBuffer(GL_ARRAY_BUFFER, slot->buffer);
  entry.vbo = slot.get();
  entry.bound |= GMC_BIND_VBO;
  return entry.vbo;
}

void Bind(GMCacheMesh& entry, int bind_which) {
  // Arrays already bound are not set up again: with positions bound, asking for positions and
  // normals leaves only normals to do.
  const int asked = bind_which & ~entry.bound;
  if (entry.vbo) {
    glEnableClientState(GL_VERTEX_ARRAY);
    PointPositions(entry, nullptr);
  } else {
    // Tests the whole request rather than what is new, so a caller adding normals later must name
    // positions again.
    if (bind_which & GMC_BIND_NRM) MV_ASSERT(bind_which & GMC_BIND_VTX);
    if (asked & GMC_BIND_VTX) {
      entry.LoadVertices(asked & GMC_BIND_NRM);
      glEnableClientState(GL_VERTEX_ARRAY);
      PointPositions(entry, entry.flags & GMC_DOUBLE ? static_cast<const void*>(entry.Positions().data())
                                                     : static_cast<const void*>(entry.PositionsF().data()));
    }
  }
  if (asked & GMC_BIND_NRM) {
    const std::span<const Vector3f> normals = entry.Normals();
    glEnableClientState(GL_NORMAL_ARRAY);
    PointInto(entry, entry.vbo ? entry.vbo->nrmOffset : 0, normals.data(),
              [](const void* at) { glNormalPointer(GL_FLOAT, 0, at); });
  }
  if (asked & GMC_BIND_TEX) {
    const std::span<const std::array<float, 2>> texCos = entry.TexCos();
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    PointInto(entry, entry.vbo ? entry.vbo->texOffset : 0, texCos.data(),
              [](const void* at) { glTexCoordPointer(2, GL_FLOAT, 0, at); });
  }
  // Each colour is an int of which three bytes are read; the stride of a whole int steps over the
  // fourth.
  if (asked & GMC_BIND_CLR) {
    const std::span<const int> colors = entry.Colors();
    glEnableClientState(GL_COLOR_ARRAY);
    PointInto(entry, entry.vbo ? entry.vbo->clrOffset : 0, colors.data(),
              [](const void* at) { glColorPointer(3, GL_UNSIGNED_BYTE, sizeof(int), at); });
  }
  entry.bound |= asked;
}

void Unbind(GMCacheMesh& entry, int which) {
  // Limits the request to what Bind and BindVBO recorded, so -1 disables exactly those and leaves
  // other client arrays alone.
  which &= entry.bound;
  if (which & GMC_BIND_VTX) glDisableClientState(GL_VERTEX_ARRAY);
  if (which & GMC_BIND_NRM) glDisableClientState(GL_NORMAL_ARRAY);
  if (which & GMC_BIND_TEX) glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  if (which & GMC_BIND_CLR) glDisableClientState(GL_COLOR_ARRAY);
  if (which & GMC_BIND_VBO) LetGoOfBuffer(entry);
  entry.bound &= ~which;
}

void DropVBOs(MeshBuffers& view, int mesh) {
  const auto dropBuffers = [&] {
    for (std::unique_ptr<GMCacheVBO>& slot : view.meshVBOs) Release(slot);
    view.meshVBOs.clear();
  };
  // A mesh past the view's slots drops every mesh's buffer, each built again as it is next drawn; the other meshes'
  // textures and the shadow maps stay.
  if (mesh >= 0) {
    // The slot is emptied but not erased, so the other meshes keep their indices. With three
    // slots, mesh 1 loses its own buffer, while mesh 5 empties the list.
    if (size_t(mesh) < view.meshVBOs.size())
      Release(view.meshVBOs[size_t(mesh)]);
    else
      dropBuffers();
    if (size_t(mesh) < view.meshTextures.size()) ReleaseMeshTexture(view.meshTextures[size_t(mesh)]);
    return;
  }
  dropBuffers();
  for (std::unique_ptr<MeshTexture>& slot : view.meshTextures) ReleaseMeshTexture(slot);
  view.meshTextures.clear();
  view.shadowMaps.reset();
}

}  // namespace GMCache
