// Private to this folder: the records that cache data derived from a mesh's lists. Each derived table hangs on one of
// the mesh's lists and remembers the list lengths it was built from; the drawing arrays hang on the mesh's table.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "engine/mesh/mesh_cache.h"
#include "engine/mesh/mesh_topology.h"
#include "scene/db/node.h"

/// Kinds are four characters read as a big-endian number.
constexpr int FourCharKind(const char (&code)[5]) {
  return int(uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 | uint32_t(uint8_t(code[2])) << 8 |
             uint32_t(uint8_t(code[3])));
}

/// Which vertices share a position.
struct MeshRepeatScratch final : NodeScratch {
  static constexpr int kKind = FourCharKind("MeRp");
  static constexpr int kList = MESH_VTX;
  using Key = std::array<int, 1>;  // vertex count
  MeshRepeatScratch() : NodeScratch(kKind) {}
  bool DerivedFromValues() const override { return true; }
  int64_t Size() const override { return 64 + 8 * int64_t(key[0]) + 4 * int64_t(representatives.size()); }
  std::unique_ptr<MeshRepeatScratch> Copy() const { return std::make_unique<MeshRepeatScratch>(*this); }

  Key key{};
  std::vector<int> loops, groups, representatives;
};

/// Numberings for each of the three kinds of value, with their inverses.
template <int kCode, int kOnList, size_t kKeyLength>
struct MeshNumberingScratch final : NodeScratch {
  static constexpr int kKind = kCode;
  static constexpr int kList = kOnList;
  using Key = std::array<int, kKeyLength>;
  MeshNumberingScratch() : NodeScratch(kKind) {}
  bool DerivedFromValues() const override { return true; }
  int64_t Size() const override {
    int64_t inverses = 0;
    for (const VertexMap& map : maps) inverses += int64_t(map.from.size());
    return 120 + 4 * (3 * int64_t(key[0]) + inverses);
  }
  std::unique_ptr<MeshNumberingScratch> Copy() const { return std::make_unique<MeshNumberingScratch>(*this); }

  Key key{};
  std::array<VertexMap, 3> maps;
};

/// Keyed by the vertex count and the lengths of the three original-number lists.
using MeshOriginalScratch = MeshNumberingScratch<FourCharKind("MeOr"), MESH_ORIG_VTX, 4>;
/// Keyed by the vertex count (twice) and the lengths of the normal and texture-coordinate lists.
using MeshUniqueScratch = MeshNumberingScratch<FourCharKind("MeUn"), MESH_NORMAL, 4>;

/// The edges of the welded mesh.
struct MeshEdgeScratch final : NodeScratch {
  static constexpr int kKind = FourCharKind("MeEj");
  static constexpr int kList = MESH_FACE;
  /// The unique maps' key, then the face count.
  using Key = std::array<int, 5>;
  MeshEdgeScratch() : NodeScratch(kKind) {}
  bool DerivedFromValues() const override { return true; }
  int64_t Size() const override { return 64 + 16 * int64_t(edges.size()); }
  /// The copy's edges take no more room than they fill.
  std::unique_ptr<MeshEdgeScratch> Copy() const {
    auto copy = std::make_unique<MeshEdgeScratch>(*this);
    copy->edges.shrink_to_fit();
    return copy;
  }

  Key key{};
  std::vector<MeshEdge> edges;
};

/// The drawing arrays, on the mesh's table.
struct MeshScratch final : NodeScratch {
  static constexpr int kKind = FourCharKind("MeDe");
  MeshScratch() : NodeScratch(kKind) {}
  bool DerivedFromValues() const override { return true; }

  /// The lengths of the lists it was made for.
  std::array<int, 7> counts{};
  int64_t stamp = 0;
  std::unique_ptr<GMCacheMesh> arrays;
};

/// The mesh's drawing record, made anew when there is none or a list has changed its length.
MeshScratch& ScratchOfMesh(const Scene& scene, int mesh);
/// Removes every record of the mesh: the derived tables, then the drawing arrays.
void DropMeshScratch(const Scene& scene, int mesh);
