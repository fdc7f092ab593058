// `Mesh` calls on the mesh's texture, its lighting and its animated point cache.
#include <cmath>

#include "engine/mesh/mesh_access.h"
#include "engine/mesh/uv_layout.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/mrvi.h"
#include "script/lang/interp.h"
#include "script/objects/light_things.h"
#include "script/objects/mesh_things.h"

namespace {

using Member = ThingMember<MrvMeshThing>;

MrvI& SceneOf(MrvMeshThing& mesh) { return *mesh.interp.scene; }

template <const char* kFeature>
TslPtr Unavailable(MrvMeshThing&, const TslCall& call) {
  return NotAvailable(call, kFeature);
}
constexpr char kTextureFiles[] = "Reading and writing mesh textures";
constexpr char kTextureAlpha[] = "Texture alpha";
constexpr char kTextureExtraction[] = "Texture extraction";

/// file, prim path, prim type, first frame, last frame, frame offset, frames per second, metres per unit, normals,
/// camera [, vertex limit]
TslPtr WriteUSDCache(MrvMeshThing&, const TslCall& call) {
  if (call.Count() != 10 && call.Count() != 11) return call.NoSuchMember();
  for (int i = 0; i < call.Count(); ++i) {
    if (!call.Has(i)) return call.Error("WriteUSDCache: missing argument");
  }
  if (std::string_view(call[9]->TypeName()) != "MrvObj")
    return call.Error("WriteUSDCache: last argument must be a camera");
  return NotAvailable(call, "Writing USD point caches");
}

const Member kTextureMembers[] = {
    {"txReadTextureFromFile", Unavailable<kTextureFiles>},
    {"txSaveTextureToFile", Unavailable<kTextureFiles>},
    {"txUpdateAlpha", Unavailable<kTextureAlpha>},
    {"txComputeTexture", Unavailable<kTextureExtraction>},
    {"ClearTexture",
     [](MrvMeshThing& t, const TslCall& call) -> TslPtr {
       if (call.Count() != 0) return call.NoSuchMember();
       ClearMeshTexture(SceneOf(t), t.first);
       return nullptr;
     }},
    {"ClearIllumination",
     [](MrvMeshThing& t, const TslCall&) -> TslPtr {
       SceneOf(t).ClearIllumination({MESH, t.first, MESH_ILLUM});
       return nullptr;
     }},
    {"ShadowMapFrom",
     [](MrvMeshThing&, const TslCall& call) -> TslPtr {
       if (call.Count() != 3 || !call[0].As<MrvLiteThing>() || !call[1].Is(KIND_NUMBER) || !call[2].Is(KIND_NUMBER))
         return call.NoSuchMember();
       return NotAvailable(call, "Shadow mapping");
     }},
    {"Unwrap",
     [](MrvMeshThing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("snn")) return call.NoSuchMember();
       const int width = int(std::lround(call.Number(1))), height = int(std::lround(call.Number(2)));
       return call.Result(WriteUVLayoutImage(SceneOf(t), t.first, call.Text(0), width, height) ? 1 : 0);
     }},
    {"WriteUSDCache", WriteUSDCache},
};

}  // namespace

std::span<const ThingMember<MrvMeshThing>> MeshTextureMembers() { return kTextureMembers; }
