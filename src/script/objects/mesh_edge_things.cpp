#include "script/objects/mesh_edge_things.h"

#include <algorithm>

#include "engine/mesh/mesh_topology.h"
#include "scene/items/scene_db.h"
#include "script/lang/interp.h"
#include "script/lang/list.h"

namespace {

using Bucket = std::vector<std::pair<int, int>>;

/// The entry of the bucket for that second vertex, or where it would go.
Bucket::const_iterator Find(const Bucket& bucket, int second) {
  return std::lower_bound(bucket.begin(), bucket.end(), std::pair{second, -1});
}

}  // namespace

TslPtr MrvMEdgeThing::FunEval(std::string_view name, const TslCall& call) {
  const MeshEdgeTable& t = *table;
  const int vertices = int(t.firstEdge.size()), edgeCount = int(t.edges.size());
  if (call.Count() == 0) {
    if (name == "VertexCount") return call.Result(vertices);
    if (name == "EdgeCount") return call.Result(edgeCount);
    return call.NoSuchMember();
  }
  if (!call.Matches("n")) return call.NoSuchMember();
  const int n = call.Int(0);
  if (name == "VertexToFirstEdge") return call.Result(n >= 1 && n <= vertices ? t.firstEdge[n - 1] + 1 : 0);
  const bool inRange = n >= 1 && n <= edgeCount;
  const DirectedEdge edge = inRange ? t.edges[n - 1] : DirectedEdge{-1, -1, -1, -1};
  if (name == "EdgeSrcVertex") return call.Result(edge.from + 1);
  if (name == "EdgeDstVertex") return call.Result(edge.to + 1);
  if (name == "EdgeFace1") return call.Result(edge.face + 1);
  if (name == "EdgeFace2") return call.Result(edge.otherFace + 1);
  return call.NoSuchMember();
}

TslPtr MrvMEdAccumThing::Clone() {
  auto* copy = new MrvMEdAccumThing(interp, line);
  copy->buckets = buckets;
  copy->edges = edges;
  return copy;
}

TslPtr MrvMEdAccumThing::FunEval(std::string_view name, const TslCall& call) {
  const int count = int(buckets.size());
  const auto vertexOk = [&](int v) { return v >= 1 && v <= count; };
  if (name == "VertexCount" && call.Count() == 0) return call.Result(count);
  if (name == "EdgeCount" && call.Count() == 0) return call.Result(int(edges.size()));
  if (name == "Reset" && call.Matches("nn")) {
    // Far more vertices than any mesh has would only exhaust memory.
    constexpr int kMostVertices = 1 << 24;
    if (call.Int(0) > kMostVertices) return call.Error("Reset vertex count out of range");
    buckets.assign(std::max(0, call.Int(0)), {});
    edges.clear();
    edges.reserve(std::clamp(call.Int(1), 0, 1 << 24));
    return nullptr;
  }
  if ((name == "AddEdge" || name == "FindEdge") && call.Matches("nn")) {
    const int a = call.Int(0), b = call.Int(1);
    if (!vertexOk(a) || !vertexOk(b)) return call.Error(std::string(name) + " vertex numbers out of range");
    Bucket& bucket = buckets[a - 1];
    const auto at = Find(bucket, b - 1);
    const bool present = at != bucket.end() && at->first == b - 1;
    if (name == "FindEdge") return call.Result(present ? at->second + 1 : 0);
    if (!present) {
      bucket.insert(at, {b - 1, int(edges.size())});
      edges.emplace_back(a - 1, b - 1);
    }
    return nullptr;
  }
  if (name == "GetEdge" && call.Matches("n")) {
    const int e = call.Int(0);
    if (e < 1 || e > int(edges.size())) return call.Error("GetEdge edge number out of range");
    return NewListFromChildren(interp, {call.Result(edges[e - 1].first + 1), call.Result(edges[e - 1].second + 1)},
                               call.line);
  }
  if (name == "NEdgesOnVertex" && call.Matches("n")) {
    if (!vertexOk(call.Int(0))) return call.Error("NEdgesOnVertex vertex number out of range");
    return call.Result(int(buckets[call.Int(0) - 1].size()));
  }
  if ((name == "SecondVertex" || name == "EdgeIndex") && call.Matches("nn")) {
    const int v = call.Int(0), k = call.Int(1);
    if (!vertexOk(v) || k < 1 || k > int(buckets[v - 1].size()))
      return call.Error(std::string(name) + " number out of range");
    const auto& [second, edge] = buckets[v - 1][k - 1];
    return call.Result(name == "SecondVertex" ? second + 1 : edge + 1);
  }
  return call.NoSuchMember();
}

bool MeshEdgeCall(TslInterp& interp, int mesh, std::string_view name, const TslCall& call, TslPtr& result) {
  if (name == "EdgeAccumulator") {
    if (call.Count() != 0) return false;
    // A bucket for each vertex, and room for the three edges of each face.
    auto* accumulator = new MrvMEdAccumThing(interp, call.line);
    const Scene& db = Db(*interp.scene);
    accumulator->buckets.assign(size_t(db.CountOrZero(MESH, mesh, MESH_VTX)), {});
    accumulator->edges.reserve(3 * size_t(db.CountOrZero(MESH, mesh, MESH_FACE)));
    result = accumulator;
    return true;
  }
  const struct {
    std::string_view verb;
    bool shownOnly;
    int numbering;  // 0 the mesh's own, 1 unique positions, 2 the file's
  } kTables[] = {{"Edges", false, 0},           {"ShownEdges", true, 0},     {"UniqueEdges", false, 1},
                 {"ShownUniqueEdges", true, 1}, {"OriginalEdges", false, 2}, {"ShownOriginalEdges", true, 2}};
  for (const auto& table : kTables) {
    if (table.verb != name) continue;
    if (call.Count() != 0) return false;
    const MrvI& scene = *interp.scene;
    const VertexMap* map = table.numbering == 1   ? &GetUniqueMap(Db(scene), mesh, MeshValueKind::Vertex)
                           : table.numbering == 2 ? &GetOriginalMap(Db(scene), mesh, MeshValueKind::Vertex)
                                                  : nullptr;
    // A mesh without that numbering is walked in its own.
    if (map && map->to.empty()) map = nullptr;
    result = new MrvMEdgeThing(
        interp, std::make_shared<const MeshEdgeTable>(BuildEdges(Db(scene), mesh, table.shownOnly, map)), call.line);
    return true;
  }
  return false;
}

std::string MrvMEdgeThing::Description() {
  return "MrvMEdge " + std::to_string(table ? table->firstEdge.size() : 0) + "," +
         std::to_string(table ? table->edges.size() : 0);
}
