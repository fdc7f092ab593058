// What follows from how a mesh's vertices and faces connect.
//
// The unique maps, the original numbers, the repeated-vertex loops and the edge list are cached on the mesh's lists,
// each keyed by the list lengths it was built from. Tables handed out belong to the cache: they stay valid until
// FlushMeshScratch, a request that finds a length changed or is told to rebuild, or the deletion of the list they hang
// on; callers that keep them longer copy them. A write that leaves every length as it was is not seen until one of
// those. Main thread only; parallel work gets the tables after the getter has returned.
#pragma once

#include <array>
#include <span>
#include <utility>
#include <vector>

#include "engine/mesh/mesh_geometry.h"

/// A second numbering of a mesh's vertices, as owned by its cache. Both lists are empty when the mesh lacks that kind
/// of value.
struct VertexMap {
  std::vector<int> to;    ///< for each vertex, its number
  std::vector<int> from;  ///< for each number, the last vertex that has it, or -1
};

/// A view of a VertexMap held by the mesh's cache; empty tables when the mesh lacks that kind of value.
struct VertexNumbering {
  std::span<const int> to;
  std::span<const int> from;
  /// The number of distinct numbers: the length of `from`.
  int Count() const { return int(from.size()); }
};

/// Three numberings of a mesh's vertices, by MeshValueKind: positions, normals, texture coordinates.
struct MeshNumberings {
  int vertexCount = 0;
  std::array<VertexNumbering, 3> kinds;
  const VertexNumbering& operator[](MeshValueKind kind) const { return kinds[int(kind)]; }
};

/// The distinct values, numbered in ascending order of z, then y, then x (v, then u for texture coordinates); `from`
/// names the highest-numbered vertex with each value. nUniqueVertex and the like are the counts.
struct MeshUniqueMaps : MeshNumberings {};

/// The numbers of the file the mesh was read from, for each kind whose list has one entry for each vertex; `from` has
/// the largest number plus one entries, each the highest-numbered vertex with that number or -1.
struct MeshOriginalNumbers : MeshNumberings {};

/// Fills `maps` and returns the vertex count; 0 with `maps` all empty for a mesh without vertices. `rebuild` discards
/// a cached result.
int GetUniqueMaps(const Scene& scene, int mesh, MeshUniqueMaps& maps, bool rebuild = false);
/// Fills `numbers` and returns the vertex count; 0 with `numbers` all empty for a mesh without vertices.
int GetOriginalNumbers(const Scene& scene, int mesh, MeshOriginalNumbers& numbers, bool rebuild = false);
/// Returns the number of groups of vertices at exactly the same position. `loops` gives each vertex the next one of its
/// group, closing a loop, or -1 for a vertex alone at its position; `groups` gives each vertex its group (the unique
/// position number), `representatives` each group its highest-numbered vertex. Each output may be null.
int GetRepeatedVertices(const Scene& scene, int mesh, bool rebuild, std::span<const int>* loops,
                        std::span<const int>* groups, std::span<const int>* representatives);

struct MeshEdge {
  int low, high;
  /// -1 where there is none.
  int face1, face2;
};

/// The shown edges, between unique positions, in ascending order of (low, high); an edge of more than two faces names
/// none. Returns their number; 0 with `edges` untouched for a mesh without vertices.
int GetMeshEdges(const Scene& scene, int mesh, std::span<const MeshEdge>& edges, bool rebuild = false);

/// One numbering out of GetUniqueMaps or GetOriginalNumbers, for callers that want a single kind; empty for a mesh
/// without vertices. Valid as the tables are.
const VertexMap& GetUniqueMap(const Scene& scene, int mesh, MeshValueKind kind);
const VertexMap& GetOriginalMap(const Scene& scene, int mesh, MeshValueKind kind);
/// The loops of GetRepeatedVertices alone.
std::span<const int> RepeatedVertexLoops(const Scene& scene, int mesh);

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

/// Numbers directed edges in the order in which they are first added: (v, w) and (w, v) are two edges unless only one
/// is added. Each vertex keeps a row of (other vertex, edge number), ascending by other vertex. Vertex numbers are the
/// caller's to keep below the row count.
class EdgeAccumulator {
 public:
  struct Entry {
    int other, edge;
  };

  /// Empty rows for that many vertices, and no edges; room for `expectedEdges`.
  void Reset(int vertices, int expectedEdges = 0);
  /// The edge's number, added as the next one when it is new.
  int AddEdge(int vertex, int other);
  /// -1 when absent.
  int FindEdge(int vertex, int other) const;

  int VertexCount() const { return int(rows_.size()); }
  int EdgeCount() const { return int(edges_.size()); }
  /// The edges from a vertex, ascending by other vertex.
  std::span<const Entry> Row(int vertex) const { return rows_[size_t(vertex)]; }
  /// The edge's (vertex, other vertex).
  std::pair<int, int> Edge(int edge) const { return edges_[size_t(edge)]; }

 private:
  std::vector<std::vector<Entry>> rows_;
  std::vector<std::pair<int, int>> edges_;
};