// `Mesh` calls on the mesh's texture, its lighting and its animated point cache.
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "core/base/progress.h"
#include "engine/geoh/geoh_rig.h"
#include "engine/interchange/usd_point_cache.h"
#include "engine/lens/anamorphic.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_animation.h"
#include "engine/mesh/mesh_cache.h"
#include "engine/texture/shadow_texture.h"
#include "engine/texture/texture_alpha.h"
#include "engine/texture/texture_extraction.h"
#include "engine/texture/texture_files.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/scene_access.h"
#include "scene/items/scene_db.h"
#include "script/lang/host.h"
#include "script/lang/interp.h"
#include "script/objects/axis_values.h"
#include "script/objects/light_things.h"
#include "script/objects/mesh_things.h"
#include "script/objects/object_things.h"

namespace {

using Member = ThingMember<MrvMeshThing>;

MrvI& SceneOf(MrvMeshThing& mesh) { return *mesh.interp.scene; }

/// A call without arguments whose answer is 1 or 0.
template <bool (*kAction)(MrvI&, int)>
TslPtr MeshAction(MrvMeshThing& t, const TslCall& call) {
  if (call.Count() != 0) return call.NoSuchMember();
  return call.Result(kAction(SceneOf(t), t.first) ? 1.0 : 0.0);
}
bool ReadTexture(MrvI& scene, int mesh) { return ReadMeshTexture(scene, mesh, true); }
bool SaveTexture(MrvI& scene, int mesh) { return WriteMeshTexture(scene, mesh).written; }
bool ComputeTexture(MrvI& scene, int mesh) { return ComputeTextures(scene, mesh, NoProgress()).Finished(); }

/// file, prim path, prim type, first frame, last frame, frame offset, frames per second, metres per unit, normals,
/// camera [, vertex limit]. The result is the writer's message, empty when the file was written.
TslPtr WriteUSDCache(MrvMeshThing& t, const TslCall& call) {
  if (call.Count() != 10 && call.Count() != 11) return call.NoSuchMember();
  for (int i = 0; i < call.Count(); ++i) {
    if (!call.Has(i)) return call.Error("WriteUSDCache: missing argument");
  }
  if (!MayWriteFile(call.interp, call.Text(0))) return nullptr;
  const MrvObjThing* camera = call[9].As<MrvObjThing>();
  if (std::string_view(call[9]->TypeName()) != "MrvObj" || !camera)
    return call.Error("WriteUSDCache: last argument must be a camera");
  const std::optional<AxisMode> axes = ScriptAxisMode(t.interp, call.line);
  if (!axes) return nullptr;
  const int offset = int(std::lround(call.Number(5)));
  USDPointCacheParams params;
  params.primName = call.Text(1);
  params.primType = call.Text(2);
  params.documentation = "Animated vertex data for " + params.primName;
  params.startFrame = int(std::lround(call.Number(3))) + offset;
  params.endFrame = int(std::lround(call.Number(4))) + offset;
  params.framesPerSecond = call.Number(6);
  params.metersPerUnit = call.Number(7);
  params.writeNormals = call.Number(8) != 0;
  const double limit = call.Count() == 11 ? std::round(call.Number(10)) : 2147483647.0;
  const size_t most = size_t(std::clamp(limit, 0.0, 2147483647.0));
  MrvI& scene = SceneOf(t);
  const int mesh = t.first, object = camera->first;
  const float sign = Db(scene).Get<int>(MESH, mesh, MESH_NORI) ? -1.f : 1.f;
  const auto source = [&](int frame, std::vector<Vector3f>& points, std::vector<Vector3f>* normals) {
    const int sceneFrame = frame - offset;
    GMCacheMesh entry(scene, mesh, sceneFrame);
    const std::span<const Vector> positions = entry.Positions();
    const ADCompensation compensation = SetupADCompensation(scene, object, mesh, sceneFrame);
    const size_t count = std::min(most, positions.size());
    points.reserve(count);
    for (size_t i = 0; i < count; ++i) {
      Vector p = VectorToScriptAxes(positions[i], *axes);
      if (compensation.active) p = compensation.Compensate(p);
      points.push_back(ToVector3f(p));
    }
    if (!normals) return;
    // A mesh that stores no normals writes (0, 0, 1): the face-averaged normals the cache builds for it are for
    // drawing. The normals a still mesh stores come as stored; those worked out from the faces of a moving one are
    // already turned round.
    // A vertex on no face has nothing to work its normal out from: it keeps its stored one or (0, 0, 1), unturned,
    // and is turned here.
    const size_t storedCount = size_t(Db(scene).Count(MESH, mesh, MESH_NORMAL));
    const std::span<const Vector3f> worked = storedCount > 0 ? entry.Normals() : std::span<const Vector3f>();
    const bool asStored = !entry.IsAnimated() && storedCount == positions.size();
    std::vector<char> onFace(count, 0);
    for (const Face& face : Db(scene).List<Face>(MESH, mesh, MESH_FACE)) {
      for (const int v : face.v) {
        if (v >= 0 && size_t(v) < count) onFace[size_t(v)] = 1;
      }
    }
    normals->reserve(count);
    for (size_t i = 0; i < count; ++i) {
      const float turn = asStored || !onFace[i] ? sign : 1.f;
      const Vector n = i < worked.size() ? ToVector(worked[i]) * turn : Vector(0, 0, 1) * sign;
      normals->push_back(ToVector3f(VectorToScriptAxes(n, *axes)));
    }
  };
  std::string message;
  WriteUSDPointCache(call.Text(0), params, source, message);
  return call.Result(message);
}

const Member kTextureMembers[] = {
    {"txReadTextureFromFile", MeshAction<ReadTexture>},
    {"txSaveTextureToFile", MeshAction<SaveTexture>},
    {"txUpdateAlpha", MeshAction<UpdateTextureAlpha>},
    {"txComputeTexture", MeshAction<ComputeTexture>},
    // light, size, value: the shadow that the light throws onto this mesh at the script's frame, as its texture.
    {"ShadowMapFrom",
     [](MrvMeshThing& t, const TslCall& call) -> TslPtr {
       const MrvLiteThing* light = call.Matches("onn") ? call[0].As<MrvLiteThing>() : nullptr;
       if (!light) return call.NoSuchMember();
       MrvI& scene = SceneOf(t);
       const ShadowTextureResult made =
           CreateShadowTexture(scene, light->first, t.first, std::max(t.Frame(), 0), int(std::lround(call.Number(1))),
                               uint32_t(std::lround(call.Number(2))));
       if (!made.made) return call.Error("Couldn't create the shadow map");
       return nullptr;
     }},
    {"ClearTexture",
     [](MrvMeshThing& t, const TslCall& call) -> TslPtr {
       if (call.Count() != 0) return call.NoSuchMember();
       ClearMeshTexture(Db(SceneOf(t)), t.first);
       return nullptr;
     }},
    {"ClearIllumination",
     [](MrvMeshThing& t, const TslCall&) -> TslPtr {
       ClearMeshIllumination(SceneOf(t), t.first);
       return nullptr;
     }},
    {"Unwrap",
     [](MrvMeshThing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("snn")) return call.NoSuchMember();
       const int width = int(std::lround(call.Number(1))), height = int(std::lround(call.Number(2)));
       if (!MayWriteFile(call.interp, call.Text(0))) return call.Result(0);
       return call.Result(WriteGeoWeightMap(SceneOf(t), t.first, call.Text(0), width, height) ? 1 : 0);
     }},
    {"WriteUSDCache", WriteUSDCache},
};

}  // namespace

std::span<const ThingMember<MrvMeshThing>> MeshTextureMembers() { return kTextureMembers; }
