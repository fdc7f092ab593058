// A mesh's edge table, and an accumulator that numbers the vertex pairs a script adds. Both are the script's own:
// they don't follow later changes of the mesh.
#pragma once

#include <memory>
#include <utility>

#include "engine/mesh/mesh_topology.h"
#include "script/objects/wrapper.h"

class MrvMEdgeThing : public TslRef {
 public:
  MrvMEdgeThing(TslInterp& interp, std::shared_ptr<const MeshEdgeTable> table, int line = 0)
      : TslRef(interp, line), table(std::move(table)) {}
  const char* TypeName() const override { return "MrvMEdge"; }
  TslKind ValueKind() const override { return KIND_OBJECT; }
  TslPtr Clone() override { return new MrvMEdgeThing(interp, table, line); }
  /// By identity: two tables are the same only as the same object.
  double Compare(TslRef& other) override { return this == &other ? 0 : this < &other ? -1 : 1; }
  /// "MrvMEdge " with the counts of the vertices' first edges and of the edges.
  std::string Description() override;
  TslPtr FunEval(std::string_view name, const TslCall& call) override;

  const std::shared_ptr<const MeshEdgeTable> table;
};

class MrvMEdAccumThing : public TslRef {
 public:
  explicit MrvMEdAccumThing(TslInterp& interp, int line = 0) : TslRef(interp, line) {}
  const char* TypeName() const override { return "MrvMEdAccum"; }
  TslKind ValueKind() const override { return KIND_OBJECT; }
  TslPtr Clone() override;
  double Compare(TslRef& other) override { return this == &other ? 0 : this < &other ? -1 : 1; }
  /// "MrvMEdAccum " with the counts of vertices and of edges.
  std::string Description() override {
    return "MrvMEdAccum " + std::to_string(edges.VertexCount()) + "," + std::to_string(edges.EdgeCount());
  }
  TslPtr FunEval(std::string_view name, const TslCall& call) override;

  /// Numbered from 0 here, from 1 in scripts.
  EdgeAccumulator edges;
};

/// The mesh calls that make these: "Edges", "ShownEdges", "UniqueEdges", "ShownUniqueEdges", "OriginalEdges",
/// "ShownOriginalEdges" and "EdgeAccumulator". False when the name is none of them.
bool MeshEdgeCall(TslInterp& interp, int mesh, std::string_view name, const TslCall& call, TslPtr& result);
