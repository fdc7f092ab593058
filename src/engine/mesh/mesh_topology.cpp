#include "engine/mesh/mesh_topology.h"

#include <compare>
#include <numeric>
#include <tuple>

#include "engine/mesh/mesh_geometry.h"
#include "engine/mesh/mesh_scratch.h"

namespace {

VertexMap WithInverse(std::vector<int> numbers, int count) {
  VertexMap map{std::move(numbers), std::vector<int>(count, -1)};
  for (int vertex = 0; vertex < int(map.to.size()); ++vertex) {
    if (map.to[vertex] >= 0 && map.to[vertex] < count) map.from[map.to[vertex]] = vertex;
  }
  return map;
}

std::array<double, 3> SortKey(const Vector& v) { return {v.z, v.y, v.x}; }
std::array<double, 3> SortKey(const MvPoint& p) { return {p.y, p.x, 0}; }

template <class T>
VertexMap NumberDistinct(std::span<const T> values) {
  std::vector<int> order(values.size()), numbers(values.size());
  std::iota(order.begin(), order.end(), 0);
  // weak_order places NaN too, which `<` would leave unordered and the sort would trip over.
  std::ranges::sort(order, [&](int a, int b) {
    const auto keyA = SortKey(values[a]), keyB = SortKey(values[b]);
    return std::lexicographical_compare_three_way(keyA.begin(), keyA.end(), keyB.begin(), keyB.end(), std::weak_order) <
           0;
  });
  int count = 0;
  for (size_t i = 0; i < order.size(); ++i) {
    count += i == 0 || values[order[i]] != values[order[i - 1]];
    numbers[order[i]] = count - 1;
  }
  return WithInverse(std::move(numbers), count);
}

/// Calls visit(face number, from, to) for the edges of every face.
template <class Visit>
void ForEachEdge(const Scene& scene, int mesh, bool shownOnly, const VertexMap* map, const Visit& visit) {
  const std::span<const Face> faces = scene.List<Face>(MESH, mesh, MESH_FACE);
  const size_t vertices = scene.CountOrZero(MESH, mesh, MESH_VTX);
  for (int i = 0; i < int(faces.size()); ++i) {
    if (!FaceWithin(faces[i], vertices)) continue;
    for (int edge = 0; edge < 3; ++edge) {
      int from = faces[i].v[edge], to = faces[i].v[(edge + 1) % 3];
      if (map) from = map->to[from], to = map->to[to];
      if (from >= 0 && to >= 0 && (!shownOnly || faces[i].flags & 1 << edge)) visit(i, from, to);
    }
  }
}

}  // namespace

const VertexMap& GetUniqueMap(const Scene& scene, int mesh, MeshValueKind kind) {
  std::optional<VertexMap>& map = ScratchOfMesh(scene, mesh).uniqueMaps[int(kind)];
  if (map) return *map;
  map = kind == MeshValueKind::Texture
            ? NumberDistinct(scene.List<MvPoint>(MESH, mesh, MESH_TEXC))
            : NumberDistinct(scene.List<Vector>(MESH, mesh, kind == MeshValueKind::Vertex ? MESH_VTX : MESH_NORMAL));
  if (int(map->to.size()) != scene.Count(MESH, mesh, MESH_VTX)) map.emplace();
  return *map;
}

const VertexMap& GetOriginalMap(const Scene& scene, int mesh, MeshValueKind kind) {
  std::optional<VertexMap>& map = ScratchOfMesh(scene, mesh).originalMaps[int(kind)];
  const std::span<const int> numbers = OriginalNumbers(scene, mesh, kind);
  if (!map) map = WithInverse({numbers.begin(), numbers.end()}, CountOriginalNumbers(scene, mesh, kind));
  return *map;
}

const std::vector<int>& GetRepeatedVertices(const Scene& scene, int mesh) {
  std::optional<std::vector<int>>& loops = ScratchOfMesh(scene, mesh).loops;
  if (loops) return *loops;
  const VertexMap& map = GetUniqueMap(scene, mesh, MeshValueKind::Vertex);
  loops.emplace(map.to.size(), -1);
  // Starting from its group's last vertex closes each loop.
  std::vector<int> previous = map.from;
  for (int vertex = 0; vertex < int(map.to.size()); ++vertex) {
    const int before = std::exchange(previous[map.to[vertex]], vertex);
    if (before != vertex) (*loops)[before] = vertex;
  }
  return *loops;
}

const std::vector<MeshEdge>& GetMeshEdges(const Scene& scene, int mesh) {
  std::optional<std::vector<MeshEdge>>& edges = ScratchOfMesh(scene, mesh).edges;
  if (edges) return *edges;
  std::vector<std::array<int, 3>> uses;
  ForEachEdge(scene, mesh, true, &GetUniqueMap(scene, mesh, MeshValueKind::Vertex), [&](int face, int a, int b) {
    uses.push_back({std::min(a, b), std::max(a, b), face});
  });
  std::ranges::sort(uses);
  edges.emplace();
  for (size_t first = 0, end = 0; first < uses.size(); first = end) {
    const auto [low, high, face] = uses[first];
    while (end < uses.size() && uses[end][0] == low && uses[end][1] == high) ++end;
    edges->push_back({low, high, end - first > 2 ? -1 : face, end - first == 2 ? uses[first + 1][2] : -1});
  }
  return *edges;
}

int CompareEdgeKeys(const EdgeKeys& one, const EdgeKeys& other) {
  for (const int key : {0, 1}) {
    if (one[key] != other[key]) return one[key] < other[key] ? -1 : 1;
  }
  return one[2] == other[2] ? 0 : one[2] > other[2] ? -1 : 1;
}

namespace {

bool EdgeKeysBefore(const EdgeKeys& one, const EdgeKeys& other) { return CompareEdgeKeys(one, other) < 0; }

}  // namespace

MeshEdgeTable BuildEdges(const Scene& scene, int mesh, bool shownOnly, const VertexMap* map) {
  if (map && map->to.empty()) return {};
  std::vector<DirectedEdge> uses;
  ForEachEdge(scene, mesh, shownOnly, map, [&](int face, int a, int b) {
    uses.insert(uses.end(), {{a, b, face, -1}, {b, a, face, -1}});
  });
  // Within one directed edge the larger face comes first.
  std::ranges::sort(uses, EdgeKeysBefore, [](const DirectedEdge& edge) {
    return EdgeKeys{edge.from, edge.to, edge.face};
  });
  MeshEdgeTable table{{}, std::vector<int>(map ? map->from.size() : scene.Count(MESH, mesh, MESH_VTX), -1)};
  for (size_t i = 0; i < uses.size(); ++i) {
    DirectedEdge edge = uses[i];
    if (i + 1 < uses.size() && uses[i + 1].from == edge.from && uses[i + 1].to == edge.to)
      edge.otherFace = uses[++i].face;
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
    const int first = faces[i].flags == 3 ? 0 : faces[i].flags == 6 ? 1 : faces[i].flags == 5 ? 2 : -1;
    if (first < 0) continue;
    const int a = faces[i].v[first], b = faces[i].v[(first + 1) % 3], c = faces[i].v[(first + 2) % 3];
    halves.push_back({std::min(a, c), std::max(a, c), c < a ? i : ~i, i, {a, b, c}});
  }
  std::ranges::sort(halves, EdgeKeysBefore, [](const Half& half) { return EdgeKeys{half.low, half.high, half.rank}; });

  std::vector<Face> polygons(faces.begin(), faces.end());
  std::vector<bool> absorbed(faces.size());
  for (size_t k = 0; k + 1 < halves.size(); ++k) {
    const Half &one = halves[k], &other = halves[k + 1];
    if (one.low != other.low || one.high != other.high || one.rank < 0 || other.rank >= 0) continue;
    polygons[one.face] = {~other.v[1], {one.v[0], one.v[1], one.v[2]}};
    absorbed[other.face] = true;
  }
  std::erase_if(polygons, [&](const Face& face) { return absorbed[&face - polygons.data()]; });
  return polygons;
}

std::vector<float> SurfaceFalloff(const Scene& scene, int mesh, std::span<const uint8_t> marks, float radius) {
  const std::span<const Vector> vertices = scene.List<Vector>(MESH, mesh, MESH_VTX);
  const Vector scale = scene.Get<Vector>(MESH, mesh, MESH_SCALE);
  const std::vector<int>& loops = GetRepeatedVertices(scene, mesh);
  std::vector<float> distances(vertices.size(), radius);
  for (size_t i = 0; i < distances.size(); ++i) {
    if (marks[i]) distances[i] = 0;
  }

  bool changed = true;
  const auto relax = [&](int from, int to) {
    if (distances[from] >= distances[to]) return;
    const float distance = distances[from] + float(Length(ComponentProduct(vertices[from] - vertices[to], scale)));
    if (!(distance < distances[to])) return;
    distances[to] = distance;
    for (int twin = loops[to]; twin >= 0 && twin != to; twin = loops[twin])
      distances[twin] = std::min(distances[twin], distance);
    changed = true;
  };
  while (std::exchange(changed, false)) {
    ForEachEdge(scene, mesh, false, nullptr, [&](int, int a, int b) { relax(a, b), relax(b, a); });
  }
  for (size_t i = 0; i < distances.size(); ++i) distances[i] = radius > 0 ? 1 - distances[i] / radius : marks[i] != 0;
  return distances;
}

int EdgeAccumulator::AddEdge(int vertex, int other) {
  const auto [entry, added] = numbers_.try_emplace({vertex, other}, int(edges_.size()));
  if (added) edges_.push_back(entry->first);
  return entry->second;
}

int EdgeAccumulator::FindEdge(int vertex, int other) const {
  const auto entry = numbers_.find({vertex, other});
  return entry == numbers_.end() ? -1 : entry->second;
}
