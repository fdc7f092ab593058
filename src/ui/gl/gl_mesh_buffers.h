// A view's copies of cached meshes in OpenGL vertex buffer objects, so that a mesh that stays the same is sent to
// OpenGL once rather than on every frame. The buffers belong to the view's OpenGL context: it must be current whenever
// they are made, bound or dropped.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ui/gl/mesh_texture.h"

class GMCacheMesh;
struct MeshIndices;
class MrvI;
struct ShadowMaps;

/// One mesh's arrays in one buffer: positions from byte 0, three floats a vertex (doubles for an entry with
/// GMC_DOUBLE); then, each at a multiple of 64
/// bytes and only when the mesh has them stored, normals (three floats), texture coordinates (two floats) and colours
/// (four bytes: red, green, blue and an unused byte). An absent block has offset 0.
struct GMCacheVBO {
  /// The stamp of the cache entry whose arrays it holds: good while the entry's stays the same.
  int64_t stamp = 0;
  unsigned buffer = 0;
  int64_t nrmOffset = 0, texOffset = 0, clrOffset = 0;
  int64_t size = 0;
};

/// A view's buffers and mesh textures, one slot of each for each mesh index. Dropped with the view's context current.
struct MeshBuffers {
  std::vector<std::unique_ptr<GMCacheVBO>> meshVBOs;
  std::vector<std::unique_ptr<MeshTexture>> meshTextures;
  /// The perspective view's shadow framebuffer in this context; made by its first shadow pass with a catcher.
  std::shared_ptr<ShadowMaps> shadowMaps;
  MeshBuffers() = default;
  MeshBuffers(const MeshBuffers&) = delete;
  /// The context is gone by then or about to go: whoever owns the buffers drops them first.
  ~MeshBuffers() = default;
};

/// Where each block of a buffer for `vertices` vertices starts, and its size, as GMCacheVBO records them. Positions
/// take three doubles a vertex with `doubles`.
GMCacheVBO LayOutMeshBuffer(int64_t vertices, bool doubles, bool normals, bool texCos, bool colors);

/// GL_UNSIGNED_SHORT or GL_UNSIGNED_INT, as the indices are.
unsigned GLIndexType(const MeshIndices& indices);

namespace GMCache {

/// Makes (or reuses) the view's buffer for the entry of `mesh` and leaves it bound as the array buffer. Null, with no
/// buffer bound, when the "Enable Vertex Buffer Objects" preference is off, the index is no mesh or OpenGL gives no
/// buffer: the mesh is then drawn from the cache's own arrays.
const GMCacheVBO* BindVBO(MeshBuffers& view, MrvI& scene, int mesh, GMCacheMesh& entry);
/// Makes the GMC_BIND arrays asked for OpenGL's current client arrays: from the entry's buffer where one is bound and
/// holds them, from the entry's own arrays otherwise. Normals only go with positions.
void Bind(GMCacheMesh& entry, int bind_which);
/// Disables what is bound of `which`, -1 for all; with GMC_BIND_VBO the buffer is let go too.
void Unbind(GMCacheMesh& entry, int which = -1);
/// Deletes the view's buffer and texture for that mesh, every mesh's buffer for a mesh past the view's slots, or
/// every buffer and texture and the shadow maps for -1.
void DropVBOs(MeshBuffers& view, int mesh);

}  // namespace GMCache
