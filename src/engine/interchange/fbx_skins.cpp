// GeoH rigs as skins: a cluster for each bone of the hierarchy that deforms a mesh.
#include <array>

#include "engine/geoh/geoh_rig.h"
#include "engine/interchange/fbx_context.h"
#include "engine/mesh/mesh_access.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"

using namespace std::string_literals;

namespace {

bool HasOwnMeshes(const MrvI& scene, int object) { return Db(scene).Count(OBJECT, object, OBJ_MESHES) != 0; }

/// A mesh is skinned when its host leads a hierarchy of objects that carry no meshes of their own.
bool IsSkinned(const MrvI& scene, int mesh) {
  const int host = Db(scene).Get<int>(MESH, mesh, MESH_PARENT);
  if (host < 0 || Db(scene).Count(MESH, mesh, MESH_VTX) == 0) return false;
  return std::ranges::any_of(Objects(scene).GetGeoChildren(host),
                             [&](int child) { return !HasOwnMeshes(scene, child); });
}

/// A transform of ours as the file's 4 x 4 matrix, column by column, in its axes and units.
std::vector<double> FbxMatrix(const FbxExportContext& context, const Transform& transform) {
  const Transform converted = context.ToFbxAxes(transform);
  const Vector t = converted.t * context.scale;
  std::vector<double> m;
  for (int row = 0; row < 3; ++row) m.insert(m.end(), {converted[row].x, converted[row].y, converted[row].z, 0});
  m.insert(m.end(), {t.x, t.y, t.z, 1});
  return m;
}

/// The bone's rest placement relative to the mesh's host: its pivot, and those of the parents up to the host. The walk
/// ends at the first object with meshes of its own, or without a GeoH parent, whose pivot is then left out.
Transform BindTransform(const MrvI& scene, int bone) {
  Transform link;
  for (int object = bone, steps = 0; object >= 0 && !HasOwnMeshes(scene, object) && steps < Db(scene).Count(OBJECT);
       ++steps) {
    const int parent = Objects(scene).GetGeoParent(object);
    if (parent < 0) break;
    link = Objects(scene).GetGeoPivot(object) * link;
    object = parent;
  }
  return link;
}

void ExportSkin(FbxExportContext& context, int mesh, const FbxExportContext::MeshExport& exported) {
  const MrvI& scene = context.scene;
  const int vertices = Db(scene).Count(MESH, mesh, MESH_VTX);
  const std::vector<int>& table = exported.controlPoints;
  const int controlPoints = table.empty() ? vertices : int(table.size());

  FbxObject& skin = context.document.NewObject("Deformer", exported.node->name, "Skin");
  skin.fields.Add("Version", 101);
  skin.fields.Add("Link_DeformAcuracy", 50.0);
  skin.fields.Add("SkinningType", "Linear"s);

  struct Cluster {
    int bone;
    std::vector<int32_t> indexes;
    std::vector<double> weights;
  };
  // Every vertex lists the same bones in the same order, so the first one's list orders the clusters, one a bone,
  // also for a bone that weights no vertex. A bone that has no node in the file gets none.
  std::vector<Cluster> clusters;
  for (const GeoBoneWeight& bone : GetGeoVertexWeights(scene, mesh, 0))
    clusters.push_back({bone.object >= 0 && context.objectNodes[bone.object] ? bone.object : -1, {}, {}});
  for (int point = 0; point < controlPoints; ++point) {
    const int vertex = table.empty() ? point : table[point];
    if (vertex < 0 || vertex >= vertices) continue;
    const std::vector<GeoBoneWeight> weights = GetGeoVertexWeights(scene, mesh, vertex);
    for (size_t k = 0; k < std::min(weights.size(), clusters.size()); ++k) {
      if (weights[k].weight == 0 || clusters[k].bone < 0) continue;
      clusters[k].indexes.push_back(point);
      clusters[k].weights.push_back(weights[k].weight);
    }
  }
  std::erase_if(clusters, [](const Cluster& entry) { return entry.bone < 0; });
  const std::vector<double> meshMatrix = FbxMatrix(context, GetMeshTrackerTransform(scene, mesh, context.firstFrame));
  for (Cluster& entry : clusters) {
    FbxObject& cluster = context.document.NewObject("Deformer", "", "Cluster");
    cluster.fields.Add("Version", 100);
    cluster.fields.Add("Mode", "TotalOne"s);
    // A bone that weights nothing has a cluster of no points, written without the two arrays, as readers expect.
    if (!entry.indexes.empty()) {
      cluster.fields.Add("Indexes", std::move(entry.indexes));
      cluster.fields.Add("Weights", std::move(entry.weights));
    }
    cluster.fields.Add("Transform", meshMatrix);
    cluster.fields.Add("TransformLink", FbxMatrix(context, BindTransform(scene, entry.bone)));
    context.document.Connect(*context.objectNodes[entry.bone], cluster);
    context.document.Connect(cluster, skin);
  }
  context.document.Connect(skin, *exported.geometry);
}

}  // namespace

void ExportGeoHSkins(FbxExportContext& context) {
  if (context.pointCacheSetting != FbxOptions::kSkins) return;
  for (int mesh = 0; mesh < int(context.meshNodes.size()); ++mesh) {
    const FbxExportContext::MeshExport& exported = context.meshNodes[mesh];
    if (exported.node && IsSkinned(context.scene, mesh)) ExportSkin(context, mesh, exported);
  }
}
