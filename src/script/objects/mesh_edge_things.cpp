/*
 * Answers script calls about the edges of a mesh. MeshEdgeCall makes one of two objects: a
 * finished table of directed edges that scripts can only query, or an accumulator that they can
 * also reset and add edges to. Scripts count vertices, edges and faces from 1 while the data
 * counts from 0, so numbers are shifted on the way in and out. The table answers 0 for a number
 * out of range, whereas the accumulator raises an error.
 */
#include "script/objects/mesh_edge_things.h"

#include <algorithm>

#include "engine/mesh/mesh_topology.h"
#include "scene/items/scene_db.h"
#include "script/lang/interp.h"
#include "script/lang/list.h"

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
  // The range is tested before the shift, so 0 never becomes index -1. A stored -1 also comes out
  // as 0, the script's "none".
  if (name == "VertexToFirstEdge") return call.Result(n >= 1 && n <= vertices ? t.firstEdge[n - 1] + 1 : 0);
  const bool inRange = n >= 1 && n <= edgeCount;
  // A number out of range gets an edge of all -1, so the four queries below answer 0 without tests
  // of their own.
  const DirectedEdge edge = inRange ? t.edges[n - 1] : DirectedEdge{-1, -1, -1, -1};
  if (name == "EdgeSrcVertex") return call.Result(edge.from + 1);
  if (name == "EdgeDstVertex") return call.Result(edge.to + 1);
  if (name == "EdgeFace1") return call.Result(edge.face + 1);
  if (name == "EdgeFace2") return call.Result(edge.otherFace + 1);
  return call.NoSuchMember();
}

TslPtr MrvMEdAccumThing::Clone() {
  auto* copy = new MrvMEdAccumThing(interp, line);
  // The constructor only gets the interpreter and line, so the edges must be carried over here or
  // the clone would lack them.
  copy->edges = edges;
  return copy;
}

TslPtr MrvMEdAccumThing::FunEval(std::string_view name, const TslCall& call) {
  const int count = edges.VertexCount();
  // Checks the script's own numbering, from 1 up to and including the count; while there are no
  // vertices, no number passes.
  const auto vertexOk = [&](int v) { return v >= 1 && v <= count; };
  if (name == "VertexCount" && call.Count() == 0) return call.Result(count);
  if (name == "EdgeCount" && call.Count() == 0) return call.Result(edges.EdgeCount());
  if (name == "Reset" && call.Matches("nn")) {
    // Far more vertices than any mesh has would only exhaust memory.
    constexpr int kMostVertices = 1 << 24;
    if (call.Int(0) > kMostVertices) return call.Error("Reset vertex count out of range");
    // Too many vertices is an error, but the edge figure is merely capped: 20000000 becomes
    // 16777216.
    edges.Reset(call.Int(0), std::min(call.Int(1), kMostVertices));
    return nullptr;
  }
  if ((name == "AddEdge" || name == "FindEdge") && call.Matches("nn")) {
    const int a = call.Int(0), b = call.Int(1);
    if (name == "FindEdge") {
      if (!vertexOk(a) || !vertexOk(b)) return call.Error("FindEdge vertex numbers out of range");
      // A -1 from the search turns into 0, so a script can test the result as a truth value.
      return call.Result(edges.FindEdge(a - 1, b - 1) + 1);
    }
    if (!vertexOk(a) || !vertexOk(b)) return call.Error("AddEdge vertex numbers out of range");
    edges.AddEdge(a - 1, b - 1);
    return nullptr;
  }
  if (name == "GetEdge" && call.Matches("n")) {
    const int e = call.Int(0);
    if (e < 1 || e > edges.EdgeCount()) return call.Error("GetEdge edge number out of range");
    const auto [first, second] = edges.Edge(e - 1);
    return NewListFromChildren(interp, {call.Result(first + 1), call.Result(second + 1)}, call.line);
  }
  if (name == "NEdgesOnVertex" && call.Matches("n")) {
    if (!vertexOk(call.Int(0))) return call.Error("NEdgesOnVertex vertex number out of range");
    return call.Result(int(edges.Row(call.Int(0) - 1).size()));
  }
  if ((name == "SecondVertex" || name == "EdgeIndex") && call.Matches("nn")) {
    const int v = call.Int(0), k = call.Int(1);
    // The vertex must be checked first, since Row is only valid for one that exists. `k` then runs
    // from 1 to the length of that vertex's row.
    if (!vertexOk(v) || k < 1 || k > int(edges.Row(v - 1).size()))
      return call.Error(name == "SecondVertex" ? "SecondVertex number out of range" : "EdgeIndex number out of range");
    // Both calls read the same entry and differ only in the half they return. For vertex 3 and `k`
    // 2 it is `Row(2)[1]`.
    const EdgeAccumulator::Entry entry = edges.Row(v - 1)[size_t(k - 1)];
    return call.Result(name == "SecondVertex" ? entry.other + 1 : entry.edge + 1);
  }
  return call.NoSuchMember();
}

// True means the call was handled and `result` is set. An unknown name, or a known one with
// arguments, gives false and leaves `result` alone.
bool MeshEdgeCall(TslInterp& interp, int mesh, std::string_view name, const TslCall& call, TslPtr& result) {
  if (name == "EdgeAccumulator") {
    if (call.Count() != 0) return false;
    // A bucket for each vertex, and room for the three edges of each face.
    auto* accumulator = new MrvMEdAccumThing(interp, call.line);
    const Scene& db = Db(*interp.scene);
    // A mesh with 8 vertices and 12 faces gets `Reset(8, 36)`. The accumulator starts without the
    // mesh's edges; the script adds them.
    accumulator->edges.Reset(db.CountOrZero(MESH, mesh, MESH_VTX), 3 * db.CountOrZero(MESH, mesh, MESH_FACE));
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
    // The table is built once, at this call, and is const, so later changes to the mesh do not
    // reach it.
    result = new MrvMEdgeThing(
        interp, std::make_shared<const MeshEdgeTable>(BuildEdges(Db(scene), mesh, table.shownOnly, map)), call.line);
    return true;
  }
  return false;
}

std::string MrvMEdgeThing::Description() {
  // Gives the vertex count, then the edge count, as in "MrvMEdge 8,18"; without a table both are
  // 0.
  return "MrvMEdge " + std::to_string(table ? table->firstEdge.size() : 0) + "," +
         std::to_string(table ? table->edges.size() : 0);
}
