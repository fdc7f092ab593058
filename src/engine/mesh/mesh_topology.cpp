/*
 * Derives connectivity and numbering tables from a mesh's vertex and face lists: welded vertex
 * numbers, loops of coincident vertices, shown edges, quads and a surface falloff. Sorting is the
 * common tool: values or edges are brought into a fixed order so that equal ones become
 * neighbours, and one pass over the runs then numbers or merges them. The getters go through
 * CachedRecord, which keeps results in the scene's scratch storage and rebuilds them when the list
 * lengths in the key differ. BuildEdges, GetQuads and SurfaceFalloff compute a fresh result on
 * each call. After geometry is written, FlushMeshScratch has to run, because a key of lengths
 * cannot notice changed values.
 */
#include "engine/mesh/mesh_topology.h"

#include <algorithm>
#include <compare>
#include <numeric>
#include <tuple>

#include "core/base/undo_record.h"
#include "engine/mesh/mesh_geometry.h"
#include "engine/mesh/mesh_scratch.h"

namespace {

// Inverts a numbering. Walking the vertices upwards lets a later vertex overwrite an earlier one,
// so `from` ends with the highest vertex of each number. Numbers outside 0 to count - 1 are
// skipped, and numbers nobody uses keep -1. For example {1, 0, 1} with count 2 gives from = {1,
// 2}.
VertexMap WithInverse(std::vector<int> numbers, int count) {
  VertexMap map{std::move(numbers), std::vector<int>(count, -1)};
  for (int vertex = 0; vertex < int(map.to.size()); ++vertex) {
    if (map.to[vertex] >= 0 && map.to[vertex] < count) map.from[map.to[vertex]] = vertex;
  }
  return map;
}

// The order of the components here decides the numbering that callers see: z counts first, then y,
// then x.
std::array<double, 3> SortKey(const Vector& v) { return {v.z, v.y, v.x}; }
std::array<double, 3> SortKey(const MvPoint& p) { return {p.y, p.x, 0}; }

/// The indices of `values` in ascending order of their sort keys; equal values in no particular order.
template <class T>
std::vector<int> SortedOrder(std::span<const T> values) {
  std::vector<int> order(values.size());
  std::iota(order.begin(), order.end(), 0);
  // weak_order places NaN too, which `<` would leave unordered and the sort would trip over.
  std::ranges::sort(order, [&](int a, int b) {
    const auto keyA = SortKey(values[a]), keyB = SortKey(values[b]);
    // weak_order also ranks -0 and +0 as equivalent, so the two zeros do not separate values that
    // ForEachRun needs to find side by side.
    return std::lexicographical_compare_three_way(keyA.begin(), keyA.end(), keyB.begin(), keyB.end(), std::weak_order) <
           0;
  });
  return order;
}

/// Calls visit(first, end) for each run of equal values (==, so a NaN is a run of its own) in sorted order.
template <class T, class Visit>
void ForEachRun(std::span<const T> values, std::span<const int> order, const Visit& visit) {
  for (size_t first = 0, end = 0; first < order.size(); first = end) {
    // Each value is compared with its predecessor in sorted order, so `end` stops one past the
    // run. It starts at first + 1, which makes every run at least one long and keeps the outer
    // loop advancing.
    for (end = first + 1; end < order.size() && values[order[end]] == values[order[end - 1]];) ++end;
    visit(first, end);
  }
}

/// Numbers the distinct values up from 0 in sorted order.
template <class T>
VertexMap NumberDistinct(std::span<const T> values) {
  const std::vector<int> order = SortedOrder(values);
  std::vector<int> numbers(values.size());
  int count = 0;
  // All members of a run get the same number, and the count rises once a run. Values with z of 5,
  // 2, 5 and otherwise equal sort as vertex 1, then 0 and 2, which gives the numbers {1, 0, 1}.
  ForEachRun(values, order, [&](size_t first, size_t end) {
    for (size_t i = first; i < end; ++i) numbers[order[i]] = count;
    ++count;
  });
  return WithInverse(std::move(numbers), count);
}

/// Calls visit(face number, from, to) for the edges of every face.
template <class Visit>
void ForEachEdge(const Scene& scene, int mesh, bool shownOnly, const VertexMap* map, const Visit& visit) {
  const std::span<const Face> faces = scene.List<Face>(MESH, mesh, MESH_FACE);
  const size_t vertices = scene.CountOrZero(MESH, mesh, MESH_VTX);
  for (int i = 0; i < int(faces.size()); ++i) {
    // This check has to precede the map lookup below, which indexes by the face's corners without
    // a test of its own. A given map therefore needs an entry for every vertex.
    if (!FaceWithin(faces[i], vertices)) continue;
    for (int edge = 0; edge < 3; ++edge) {
      int from = faces[i].v[edge], to = faces[i].v[(edge + 1) % 3];
      if (map) from = map->to[from], to = map->to[to];
      // Bit `edge` of the flags marks the edge from corner `edge` to the next corner as shown.
      // Edges whose mapped end is negative are dropped, but one whose ends map to the same number
      // is still visited.
      if (from >= 0 && to >= 0 && (!shownOnly || faces[i].flags & 1 << edge)) visit(i, from, to);
    }
  }
}

// Carries no geometry. It discards the tables cached for the mesh when a change is undone or
// redone, since both directions alter the lists that the tables were built from.
class UndoMeshChange final : public IUndo {
 public:
  UndoMeshChange(Scene& scene, int mesh) : scene_(scene), mesh_(mesh) {}
  void Undo() override { DropMeshScratch(scene_, mesh_); }
  void Redo() override { Undo(); }
  std::string Description() const override { return "Change mesh geometry"; }
  int64_t MemoryUse() const override { return sizeof *this; }

 private:
  Scene& scene_;
  int mesh_;
};

/// The record of its kind on the mesh's list, rebuilt by build(record) unless it was made for `key`.
template <class Record, class Build>
const Record& CachedRecord(const Scene& scene, int mesh, const typename Record::Key& key, bool rebuild,
                           const Build& build) {
  const Address at(MESH, mesh, Record::kList);
  if (const auto* held = static_cast<const Record*>(scene.FindScratch(Record::kKind, at))) {
    // A reference to the held record is returned as it is, so spans taken from it earlier stay
    // valid. Removing it below ends them.
    if (!rebuild && held->key == key) return *held;
    scene.RemoveScratch(held, at);
  }
  auto record = std::make_unique<Record>();
  record->key = key;
  // The record is filled before it is attached, so a half-built one can't be found in the scene.
  build(*record);
  return static_cast<const Record&>(*scene.AddScratch(std::move(record), at));
}

template <class Record>
void RemoveRecord(const Scene& scene, int mesh) {
  const Address at(MESH, mesh, Record::kList);
  if (scene.ProbeType(at) != DT_LIS) return;
  if (const NodeScratch* held = scene.FindScratch(Record::kKind, at)) scene.RemoveScratch(held, at);
}

int VertexCount(const Scene& scene, int mesh) { return scene.CountOrZero(MESH, mesh, MESH_VTX); }

/// Null for a mesh without vertices.
const MeshUniqueScratch* UniqueRecord(const Scene& scene, int mesh, bool rebuild) {
  const int n = VertexCount(scene, mesh);
  if (n == 0) return nullptr;
  // Both lengths go into the key even when they differ from the vertex count, so a normal or
  // texture list that later reaches the right length triggers a rebuild.
  const int normals = scene.CountOrZero(MESH, mesh, MESH_NORMAL), texCos = scene.CountOrZero(MESH, mesh, MESH_TEXC);
  return &CachedRecord<MeshUniqueScratch>(scene, mesh, {n, n, normals, texCos}, rebuild, [&](MeshUniqueScratch& r) {
    r.maps[int(MeshValueKind::Vertex)] = NumberDistinct(scene.List<Vector>(MESH, mesh, MESH_VTX));
    // A list of another length than the vertices' is taken for none.
    if (normals == n) r.maps[int(MeshValueKind::Normal)] = NumberDistinct(scene.List<Vector>(MESH, mesh, MESH_NORMAL));
    if (texCos == n) r.maps[int(MeshValueKind::Texture)] = NumberDistinct(scene.List<MvPoint>(MESH, mesh, MESH_TEXC));
  });
}

// Null for a mesh without vertices. A kind for which OriginalNumbers yields nothing keeps an empty
// map, which callers see as empty tables.
const MeshOriginalScratch* OriginalRecord(const Scene& scene, int mesh, bool rebuild) {
  const int n = VertexCount(scene, mesh);
  if (n == 0) return nullptr;
  const MeshOriginalScratch::Key key{n, scene.CountOrZero(MESH, mesh, MESH_ORIG_VTX),
                                     scene.CountOrZero(MESH, mesh, MESH_ORIG_NORMAL),
                                     scene.CountOrZero(MESH, mesh, MESH_ORIG_TEXC)};
  return &CachedRecord<MeshOriginalScratch>(scene, mesh, key, rebuild, [&](MeshOriginalScratch& r) {
    for (const MeshValueKind kind : {MeshValueKind::Vertex, MeshValueKind::Normal, MeshValueKind::Texture}) {
      const std::span<const int> numbers = OriginalNumbers(scene, mesh, kind);
      if (!numbers.empty())
        r.maps[int(kind)] = WithInverse({numbers.begin(), numbers.end()}, CountOriginalNumbers(scene, mesh, kind));
    }
  });
}

// Resets the output first, so views from an earlier call don't linger when there is no record. The
// spans point into the record's own vectors and copy nothing.
void Fill(MeshNumberings& numberings, const std::array<VertexMap, 3>* maps, int vertexCount) {
  numberings = {};
  if (!maps) return;
  numberings.vertexCount = vertexCount;
  for (int kind = 0; kind < 3; ++kind) numberings.kinds[kind] = {(*maps)[kind].to, (*maps)[kind].from};
}

// Gives the functions that return a map by reference something lasting to refer to when the mesh
// has no vertices.
const VertexMap kNoMap;

/// The welded shown edges: an entry for each shown edge of each face, sorted and merged into one edge a pair.
std::vector<MeshEdge> WeldedEdges(const Scene& scene, int mesh, const VertexMap& unique) {
  std::vector<std::array<int, 3>> uses;
  uses.reserve(3 * size_t(scene.CountOrZero(MESH, mesh, MESH_FACE)));
  // Lower number first, so both directions of travel along an edge give the same entry. The
  // numbers are unique positions, so faces that meet at a seam of duplicated vertices still share
  // the edge.
  ForEachEdge(scene, mesh, true, &unique, [&](int face, int a, int b) {
    uses.push_back({std::min(a, b), std::max(a, b), face});
  });
  std::ranges::sort(uses);
  std::vector<MeshEdge> edges;
  for (size_t first = 0, end = 0; first < uses.size(); first = end) {
    const auto [low, high, face] = uses[first];
    while (end < uses.size() && uses[end][0] == low && uses[end][1] == high) ++end;
    // The face number is the last sort key, so of two uses the smaller face becomes face1. Faces 4
    // and 9 give (4, 9), face 4 alone gives (4, -1), and three or more uses give (-1, -1).
    edges.push_back({low, high, end - first > 2 ? -1 : face, end - first == 2 ? uses[first + 1][2] : -1});
  }
  return edges;
}

}  // namespace

int GetUniqueMaps(const Scene& scene, int mesh, MeshUniqueMaps& maps, bool rebuild) {
  const MeshUniqueScratch* record = UniqueRecord(scene, mesh, rebuild);
  Fill(maps, record ? &record->maps : nullptr, record ? record->key[0] : 0);
  return maps.vertexCount;
}

int GetOriginalNumbers(const Scene& scene, int mesh, MeshOriginalNumbers& numbers, bool rebuild) {
  const MeshOriginalScratch* record = OriginalRecord(scene, mesh, rebuild);
  Fill(numbers, record ? &record->maps : nullptr, record ? record->key[0] : 0);
  return numbers.vertexCount;
}

int GetRepeatedVertices(const Scene& scene, int mesh, bool rebuild, std::span<const int>* loops,
                        std::span<const int>* groups, std::span<const int>* representatives) {
  // Outputs are cleared before the early return, so a mesh without vertices leaves no old spans
  // behind.
  for (std::span<const int>* table : {loops, groups, representatives})
    if (table) *table = {};
  const int n = VertexCount(scene, mesh);
  if (n == 0) return 0;
  const MeshRepeatScratch& record = CachedRecord<MeshRepeatScratch>(scene, mesh, {n}, rebuild, [&](auto& r) {
    const std::span<const Vector> positions = scene.List<Vector>(MESH, mesh, MESH_VTX);
    const std::vector<int> order = SortedOrder(positions);
    r.loops.assign(n, -1);
    r.groups.resize(n);
    ForEachRun(positions, order, [&](size_t first, size_t end) {
      for (size_t i = first; i < end; ++i) {
        // The group's representative is pushed only after this loop, so the current size is the
        // number of the group. Sorting and runs are the same as in NumberDistinct, which makes the
        // groups agree with the unique position numbers.
        r.groups[order[i]] = int(r.representatives.size());
        // Links each member to the next in sorted order and the last back to the first. A run of
        // 4, 1, 6 gives 4 to 1, 1 to 6 and 6 to 4.
        if (end - first > 1) r.loops[order[i]] = order[i + 1 < end ? i + 1 : first];
      }
      r.representatives.push_back(-1);
    });
    // Ascending order matters: the last write to a group comes from its highest vertex.
    for (int vertex = 0; vertex < n; ++vertex) r.representatives[r.groups[vertex]] = vertex;
  });
  if (loops) *loops = record.loops;
  if (groups) *groups = record.groups;
  if (representatives) *representatives = record.representatives;
  return int(record.representatives.size());
}

int GetMeshEdges(const Scene& scene, int mesh, std::span<const MeshEdge>& edges, bool rebuild) {
  const MeshUniqueScratch* unique = UniqueRecord(scene, mesh, false);
  if (!unique) return 0;
  // The face count joins the lengths of the unique record, since the edges depend on the faces as
  // well as on the welding.
  const MeshEdgeScratch::Key key{unique->key[0], unique->key[1], unique->key[2], unique->key[3],
                                 scene.CountOrZero(MESH, mesh, MESH_FACE)};
  const MeshEdgeScratch& record = CachedRecord<MeshEdgeScratch>(scene, mesh, key, rebuild, [&](auto& r) {
    r.edges = WeldedEdges(scene, mesh, unique->maps[int(MeshValueKind::Vertex)]);
  });
  edges = record.edges;
  return int(edges.size());
}

const VertexMap& GetUniqueMap(const Scene& scene, int mesh, MeshValueKind kind) {
  const MeshUniqueScratch* record = UniqueRecord(scene, mesh, false);
  return record ? record->maps[int(kind)] : kNoMap;
}

const VertexMap& GetOriginalMap(const Scene& scene, int mesh, MeshValueKind kind) {
  const MeshOriginalScratch* record = OriginalRecord(scene, mesh, false);
  return record ? record->maps[int(kind)] : kNoMap;
}

std::span<const int> RepeatedVertexLoops(const Scene& scene, int mesh) {
  std::span<const int> loops;
  GetRepeatedVertices(scene, mesh, false, &loops, nullptr, nullptr);
  return loops;
}

void DropMeshScratch(const Scene& scene, int mesh) {
  // An index outside the mesh list is ignored, so the addresses below are formed only for a mesh
  // that exists.
  if (mesh < 0 || mesh >= scene.CountOrZero(MESH)) return;
  RemoveRecord<MeshRepeatScratch>(scene, mesh);
  RemoveRecord<MeshOriginalScratch>(scene, mesh);
  RemoveRecord<MeshUniqueScratch>(scene, mesh);
  RemoveRecord<MeshEdgeScratch>(scene, mesh);
  // This record hangs on the mesh itself and not on one of its lists, so RemoveRecord does not
  // cover it.
  if (const NodeScratch* drawing = scene.FindScratch(MeshScratch::kKind, {MESH, mesh})) {
    scene.RemoveScratch(drawing, {MESH, mesh});
  }
}

void FlushMeshScratch(Scene& scene, int mesh) {
  DropMeshScratch(scene, mesh);
  // The tables are dropped at once, and again whenever this entry is undone or redone.
  if (scene.IsHolding()) scene.AddUndo(std::make_unique<UndoMeshChange>(scene, mesh));
}

int CompareEdgeKeys(const EdgeKeys& one, const EdgeKeys& other) {
  for (const int key : {0, 1}) {
    if (one[key] != other[key]) return one[key] < other[key] ? -1 : 1;
  }
  // The third key runs the other way: the larger value comes first.
  return one[2] == other[2] ? 0 : one[2] > other[2] ? -1 : 1;
}

namespace {

bool EdgeKeysBefore(const EdgeKeys& one, const EdgeKeys& other) { return CompareEdgeKeys(one, other) < 0; }

}  // namespace

MeshEdgeTable BuildEdges(const Scene& scene, int mesh, bool shownOnly, const VertexMap* map) {
  if (map && map->to.empty()) return {};
  std::vector<DirectedEdge> uses;
  ForEachEdge(scene, mesh, shownOnly, map, [&](int face, int a, int b) {
    // Both directions are stored, so all edges around a vertex can be read from its own run in the
    // table.
    uses.insert(uses.end(), {{a, b, face, -1}, {b, a, face, -1}});
  });
  // Within one directed edge the larger face comes first.
  std::ranges::sort(uses, EdgeKeysBefore, [](const DirectedEdge& edge) {
    return EdgeKeys{edge.from, edge.to, edge.face};
  });
  MeshEdgeTable table{{}, std::vector<int>(map ? map->from.size() : scene.Count(MESH, mesh, MESH_VTX), -1)};
  for (size_t i = 0; i < uses.size(); ++i) {
    DirectedEdge edge = uses[i];
    // Pairs up neighbouring uses of the same directed edge and steps past the second. An edge used
    // by faces 7, 4 and 2 gives two entries, (7, 4) and (2, -1).
    if (i + 1 < uses.size() && uses[i + 1].from == edge.from && uses[i + 1].to == edge.to)
      edge.otherFace = uses[++i].face;
    // The edges are sorted by `from`, so the first one met starts the vertex's run, which lasts
    // until `from` changes.
    if (table.firstEdge[edge.from] < 0) table.firstEdge[edge.from] = int(table.edges.size());
    table.edges.push_back(edge);
  }
  return table;
}

std::vector<Face> GetQuads(const Scene& scene, int mesh) {
  const std::vector<Face> faces = FacesWithinVertices(scene, mesh);
  // A face with one hidden edge, turned so that this edge runs from its last corner to its first.
  struct Half {
    int low, high, rank, face;
    int v[3];
  };
  std::vector<Half> halves;
  for (int i = 0; i < int(faces.size()); ++i) {
    // Picks the corner after the hidden edge. Flags of 6 show edges 1 and 2 and hide the one from
    // corner 0 to 1, so the turned face starts at corner 1 and ends at corner 0. Any other flags
    // leave the face as it is.
    const int first = faces[i].flags == 3 ? 0 : faces[i].flags == 6 ? 1 : faces[i].flags == 5 ? 2 : -1;
    if (first < 0) continue;
    const int a = faces[i].v[first], b = faces[i].v[(first + 1) % 3], c = faces[i].v[(first + 2) % 3];
    // The sign of the rank holds the direction of the hidden edge from c to a: the face number
    // when it ascends, its complement when not. Two triangles of the same winding cross their
    // shared edge in opposite directions.
    halves.push_back({std::min(a, c), std::max(a, c), c < a ? i : ~i, i, {a, b, c}});
  }
  std::ranges::sort(halves, EdgeKeysBefore, [](const Half& half) { return EdgeKeys{half.low, half.high, half.rank}; });

  std::vector<Face> polygons(faces.begin(), faces.end());
  std::vector<bool> absorbed(faces.size());
  for (size_t k = 0; k + 1 < halves.size(); ++k) {
    const Half &one = halves[k], &other = halves[k + 1];
    // Within one hidden edge the ranks descend, so non-negative ones come first and the sign
    // changes at most once. Ranks 5, 2, ~3, ~8 therefore merge faces 2 and 3 and leave 5 and 8 as
    // triangles.
    if (one.low != other.low || one.high != other.high || one.rank < 0 || other.rank >= 0) continue;
    // The quad takes the place of the ascending face. The other triangle's corner opposite the
    // hidden edge becomes the fourth corner, complemented so that the flags are negative.
    polygons[one.face] = {~other.v[1], {one.v[0], one.v[1], one.v[2]}};
    absorbed[other.face] = true;
  }
  // The element's address gives its original index, which is what `absorbed` is indexed by.
  std::erase_if(polygons, [&](const Face& face) { return absorbed[&face - polygons.data()]; });
  return polygons;
}

// Shortens distances along the edges, hidden ones included, until a whole pass changes nothing.
// `marks` needs an entry for each vertex. Distances start at `radius`, so paths at least that long
// never count and the weights don't fall below 0.
std::vector<float> SurfaceFalloff(const Scene& scene, int mesh, std::span<const uint8_t> marks, float radius) {
  const std::span<const Vector> vertices = scene.List<Vector>(MESH, mesh, MESH_VTX);
  const Vector scale = scene.Get<Vector>(MESH, mesh, MESH_SCALE);
  const std::span<const int> loops = RepeatedVertexLoops(scene, mesh);
  std::vector<float> distances(vertices.size(), radius);
  for (size_t i = 0; i < distances.size(); ++i) {
    if (marks[i]) distances[i] = 0;
  }

  bool changed = true;
  const auto relax = [&](int from, int to) {
    // An edge can't shorten anything when its start is no nearer than its end, so the length is
    // not computed.
    if (distances[from] >= distances[to]) return;
    const float distance = distances[from] + float(Length(ComponentProduct(vertices[from] - vertices[to], scale)));
    // Written as a negation so that a NaN distance is refused too.
    if (!(distance < distances[to])) return;
    distances[to] = distance;
    // Hands the shorter distance to the other vertices at this position, which lets the falloff
    // cross seams where faces share no vertex numbers. A vertex alone has -1 here and skips the
    // loop.
    for (int twin = loops[to]; twin >= 0 && twin != to; twin = loops[twin])
      distances[twin] = std::min(distances[twin], distance);
    changed = true;
  };
  while (std::exchange(changed, false)) {
    ForEachEdge(scene, mesh, false, nullptr, [&](int, int a, int b) { relax(a, b), relax(b, a); });
  }
  // With a radius of 10, a distance of 2.5 gives 0.75. Without a positive radius the division is
  // avoided, and marked vertices get 1, others 0.
  for (size_t i = 0; i < distances.size(); ++i) distances[i] = radius > 0 ? 1 - distances[i] / radius : marks[i] != 0;
  return distances;
}

namespace {

// The first entry of the row whose other vertex is not below `other`.
template <typename Row>
auto FindInRow(Row& row, int other) {
  // A binary search, valid only while the row stays ascending by `other`.
  return std::ranges::lower_bound(row, other, {}, &EdgeAccumulator::Entry::other);
}

}  // namespace

void EdgeAccumulator::Reset(int vertices, int expectedEdges) {
  // Negative counts are taken as zero. Old rows are replaced as well as the edge list, so no entry
  // keeps a number from before the reset.
  rows_.assign(size_t(std::max(0, vertices)), {});
  edges_.clear();
  edges_.reserve(size_t(std::max(0, expectedEdges)));
}

// `vertex` must be below the count given to Reset, as it is not tested here, unlike in FindEdge.
int EdgeAccumulator::AddEdge(int vertex, int other) {
  std::vector<Entry>& row = rows_[size_t(vertex)];
  const auto at = FindInRow(row, other);
  if (at != row.end() && at->other == other) return at->edge;
  const int number = EdgeCount();
  // Inserting at the position found keeps the row sorted. The number is the edge's index in
  // `edges_`, so the append below must go with it.
  row.insert(at, {other, number});
  edges_.emplace_back(vertex, other);
  return number;
}

int EdgeAccumulator::FindEdge(int vertex, int other) const {
  // An unknown start vertex counts as an absent edge, so callers may ask about numbers outside the
  // rows.
  if (vertex < 0 || vertex >= VertexCount()) return -1;
  const std::vector<Entry>& row = rows_[size_t(vertex)];
  const auto at = FindInRow(row, other);
  return at != row.end() && at->other == other ? at->edge : -1;
}
