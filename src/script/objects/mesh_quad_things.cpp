// The faces of a mesh paired into quads across their hidden edges, as a snapshot that later edits leave alone.
#include <optional>
#include <vector>

#include "core/base/strings.h"
#include "engine/mesh/mesh_geometry.h"
#include "engine/mesh/mesh_topology.h"
#include "scene/items/scene_db.h"
#include "script/lang/interp.h"
#include "script/objects/mesh_things.h"

namespace {

/// A triangle keeps its show flags in `flags`; a quad has the fourth corner there as ~vertex.
class MrvMeshQuadThing final : public TslRef {
 public:
  MrvMeshQuadThing(TslInterp& interp, const Face& quad, int line) : TslRef(interp, line), quad_(quad) {}
  const char* TypeName() const override { return "MrvMeshQuad"; }
  /// The three corners, then the field that holds the fourth corner or the edge flags.
  std::string Description() override {
    return StringPrintf("MrvMeshQuad %d %d %d %d", quad_.v[0], quad_.v[1], quad_.v[2], quad_.flags);
  }
  const Face& Record() const { return quad_; }
  /// Equal or not, with no order: quads of one snapshot compare by their corners and the fourth field.
  double Compare(TslRef& other) override {
    const Face& that = static_cast<MrvMeshQuadThing&>(other).quad_;
    return quad_.v[0] == that.v[0] && quad_.v[1] == that.v[1] && quad_.v[2] == that.v[2] && quad_.flags == that.flags
               ? 0
               : 1;
  }
  TslPtr GetAttribute(std::string_view name, int atLine) override {
    const TslCall reply{interp, {}, atLine};
    if (const std::optional<int> corner = FaceCorner(name)) return reply.Result(quad_.v[*corner] + 1);
    if (name == "vD") return reply.Result(quad_.flags < 0 ? -quad_.flags : 0);
    if (const std::optional<int> bit = FaceEdgeBit(name)) return reply.Result((quad_.flags & *bit) ? 1 : 0);
    return interp.RunTimeError("No such attribute", atLine);
  }

 private:
  Face quad_;
};

class MrvMeshQuadListThing final : public TslRef {
 public:
  MrvMeshQuadListThing(TslInterp& interp, std::vector<Face> quads, int line)
      : TslRef(interp, line), quads_(std::move(quads)) {}
  const char* TypeName() const override { return "MrvMeshQuadList"; }
  TslKind ValueKind() const override { return KIND_LIST; }
  double Compare(TslRef&) override { return 1; }
  int ElementCount() override { return int(quads_.size()); }
  TslPtr Element(int index, int atLine) override {
    if (index < 1 || index > ElementCount()) return interp.RunTimeError("object index out of range", atLine);
    return new MrvMeshQuadThing(interp, quads_[index - 1], line);
  }

 private:
  std::vector<Face> quads_;
};

}  // namespace

TslPtr NewMeshQuadList(MrvMeshThing& mesh, const TslCall& call) {
  if (call.Count() != 0) return call.NoSuchMember();
  return new MrvMeshQuadListThing(call.interp, GetQuads(Db(*mesh.interp.scene), mesh.first), call.line);
}

bool MeshQuadRecord(const TslRef& value, Face& record) {
  const auto* quad = dynamic_cast<const MrvMeshQuadThing*>(&value);
  if (quad) record = quad->Record();
  return quad != nullptr;
}
