// Private to this folder: the record on a mesh's table that holds all data derived from its geometry.
#pragma once

#include <array>
#include <optional>

#include "engine/mesh/mesh_cache.h"
#include "engine/mesh/mesh_topology.h"
#include "scene/db/node.h"

struct MeshScratch final : NodeScratch {
  static constexpr int kKind = 0x4D654465;  // "MeDe"
  MeshScratch() : NodeScratch(kKind) {}

  /// The lengths of the lists it was made for.
  std::array<int, 7> counts{};
  int64_t stamp = 0;

  std::array<std::optional<VertexMap>, 3> uniqueMaps, originalMaps;
  std::optional<std::vector<int>> loops;
  std::optional<std::vector<MeshEdge>> edges;
  std::unique_ptr<GMCacheMesh> arrays;
};

/// The mesh's record, made anew when there is none or a list has changed its length.
MeshScratch& ScratchOfMesh(const Scene& scene, int mesh);
void DropMeshScratch(const Scene& scene, int mesh);
