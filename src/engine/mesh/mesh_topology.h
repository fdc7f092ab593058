// What follows from how a mesh's vertices and faces connect. Results given by reference are cached, and last until the
// mesh changes; FlushMeshScratch forces a rebuild. Main thread only.
#pragma once

#include <array>
#include <map>

#include "engine/mesh/mesh_geometry.h"

/// A second numbering of a mesh's vertices. Both lists are empty when the mesh lacks that kind of value.
struct VertexMap {
  std::vector<int> to;    ///< for each vertex, its number
  std::vector<int> from;  ///< for each number, the last vertex that has it, or -1
};

/// Numbers the distinct positions, normals or texture coordinates, in ascending order of z, y, x.
const VertexMap& GetUniqueMap(const Scene& scene, int mesh, MeshValueKind kind);
/// The numbering of the file that the mesh came from.
const VertexMap& GetOriginalMap(const Scene& scene, int mesh, MeshValueKind kind);
/// For each vertex the next one at the same position, in a closed loop; -1 for one that is alone there.
const std::vector<int>& GetRepeatedVertices(const Scene& scene, int mesh);

struct MeshEdge {
  int low, high;
  /// -1 where there is none.
  int face1, face2;
};

/// The shown edges, between unique positions, in ascending order. An edge of more than two faces names none.
const std::vector<MeshEdge>& GetMeshEdges(const Scene& scene, int mesh);

struct DirectedEdge {
  int from, to, face, otherFace;
};

struct MeshEdgeTable {
  /// Each edge in both directions, by `from`, then `to`. `face` is the larger face number.
  std::vector<DirectedEdge> edges;
  /// For each vertex the first edge that leaves it, or -1.
  std::vector<int> firstEdge;
};

/// The order in which edge tables and quad candidates are sorted: the first two keys ascending, then the third
/// descending. -1, 0 or 1 as `one` comes before, with or after `other`.
using EdgeKeys = std::array<int, 3>;
int CompareEdgeKeys(const EdgeKeys& one, const EdgeKeys& other);

/// With a `map`, in that numbering.
MeshEdgeTable BuildEdges(const Scene& scene, int mesh, bool shownOnly, const VertexMap* map = nullptr);

/// The faces, with each pair of triangles that share a hidden edge merged. A face with negative flags is the quad
/// v[0], v[1], v[2], ~flags.
std::vector<Face> GetQuads(const Scene& scene, int mesh);

/// For each vertex a weight that falls from 1 at the marked ones to 0 at `radius`, measured along the scaled surface.
std::vector<float> SurfaceFalloff(const Scene& scene, int mesh, std::span<const uint8_t> marks, float radius);

/// Numbers directed edges in the order in which they are first added.
class EdgeAccumulator {
 public:
  int AddEdge(int vertex, int other);
  /// -1 when absent.
  int FindEdge(int vertex, int other) const;
  const std::vector<std::pair<int, int>>& Edges() const { return edges_; }

 private:
  std::map<std::pair<int, int>, int> numbers_;
  std::vector<std::pair<int, int>> edges_;
};
