// Skins of an FBX import become GeoH rigs: each cluster's node is a GeoH object that drives the vertices the
// cluster weights, the root carries the mesh, and each object's pivot is its bone's bind pose relative to its
// parent's.
#include <cmath>

#include "engine/geoh/geoh_joints.h"
#include "engine/geoh/geoh_rig.h"
#include "engine/interchange/fbx/fbx_scene_model.h"
#include "engine/interchange/fbx_import.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_geometry.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/mrvi.h"

namespace {

constexpr int kLinearSkinning = 1;
constexpr int kNormalizeLink = 0, kAdditiveLink = 1, kTotalOneLink = 2;

struct SkinCluster {
  const FbxSceneObject* node = nullptr;  ///< The bone.
  int object = -1;
  int linkMode = kNormalizeLink;
  std::vector<int> points;
  std::vector<double> weights;
  /// The bone's placement when bound, and the mesh's then: the file keeps the mesh's relative to the bone's.
  std::array<double, 16> transformLink{}, meshBind{};
  bool added = false;
};

std::array<double, 16> MatrixField(const FbxSceneObject& cluster, std::string_view name) {
  std::array<double, 16> m = FbxIdentity();
  const FbxRecord* field = cluster.Field(name);
  if (!field || field->values.empty()) return m;
  const std::vector<double> values = FbxNumbers<double>(field->values[0]);
  // Stored column by column, as the file's matrices are.
  if (values.size() == 16) {
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) m[r * 4 + c] = values[c * 4 + r];
  }
  return m;
}

/// Counts the candidates in t's subtree; `root` becomes the deepest object whose subtree holds them all.
int FindCommonRoot(const MrvI& scene, int t, const std::vector<int>& candidates, int& root, int depth = 0) {
  int n = 0;
  if (depth > 1000) return 0;
  for (const int child : scene.GetGeoChildren(t)) {
    n += FindCommonRoot(scene, child, candidates, root, depth + 1);
    if (root >= 0) return n;
  }
  n += int(std::ranges::count(candidates, t));
  if (n == int(candidates.size())) root = t;
  return n;
}

/// Takes o out of the rig when no cluster names it, after pruning its children; it keeps its place in the scene, named
/// for the user to delete. True when o was taken out.
bool PruneUnlinked(MrvI& scene, int o, const std::vector<SkinCluster>& clusters, int depth = 0) {
  if (depth > 1000) return false;
  for (bool removed = true; removed;) {
    removed = false;
    for (const int child : scene.GetGeoChildren(o)) removed |= PruneUnlinked(scene, child, clusters, depth + 1);
  }
  if (std::ranges::any_of(clusters, [&](const SkinCluster& c) { return c.object == o; })) return false;
  const int parent = scene.GetGeoParent(o);
  if (parent < 0) return false;
  for (const int child : scene.GetGeoChildren(o)) scene.SetGeoParent(child, parent);
  scene.SetGeoParent(o, -1);
  scene.SetObjName(o, "Delete_" + scene.GetObjName(o));
  return true;
}

}  // namespace

void FilmImporter::ReadSkin(const FbxSceneObject& node, int mesh, const FbxSceneObject& skin) {
  Log("Processing skin for %s\n", node.name.c_str());
  // Files give the kind as a field ("Linear", "Rigid", "DualQuaternion", "Blend") or as a property.
  const FbxRecord* kind = skin.Field("SkinningType");
  const std::string* kindName = kind && !kind->values.empty() ? std::get_if<std::string>(&kind->values[0]) : nullptr;
  if ((kindName && *kindName != "Linear") ||
      (skin.Property("SkinningType") && int(skin.Number("SkinningType", kLinearSkinning)) != kLinearSkinning)) {
    Log("*** Skinning type is NOT linear, only linear is supported. It will be processed as linear.\n");
    ++errorCount;
  }
  const MeshGeometry geometry = GetMeshGeometry(scene_, mesh);
  const int vertexCount = int(geometry.vertices.size());
  const std::vector<int>& original = geometry.originalVertices;
  int pointCount = vertexCount;
  if (!original.empty()) pointCount = *std::ranges::max_element(original) + 1;

  std::vector<SkinCluster> clusters;
  for (const FbxSceneObject* cluster : model_->ChildrenOfKind(skin.id, "Deformer")) {
    if (cluster->subclass != "Cluster") continue;
    SkinCluster entry;
    for (const FbxSceneObject* linked : model_->ChildrenOfKind(cluster->id, "Model")) entry.node = linked;
    entry.linkMode = int(cluster->Number("Mode", kNormalizeLink));
    if (const FbxRecord* mode = cluster->Field("Mode"); mode && !mode->values.empty()) {
      const std::string* text = std::get_if<std::string>(&mode->values[0]);
      if (text)
        entry.linkMode = *text == "Additive"                        ? kAdditiveLink
                         : *text == "TotalOne" || *text == "Total1" ? kTotalOneLink
                                                                    : kNormalizeLink;
    }
    entry.points = FbxFieldNumbers<int>(cluster->Field("Indexes"));
    entry.weights = FbxFieldNumbers<double>(cluster->Field("Weights"));
    entry.transformLink = MatrixField(*cluster, "TransformLink");
    entry.meshBind = FbxMultiply(entry.transformLink, MatrixField(*cluster, "Transform"));
    clusters.push_back(std::move(entry));
  }
  Log("\t%d clusters(bones) affecting this skin\n", int(clusters.size()));

  for (size_t i = 0; i < clusters.size(); ++i) {
    SkinCluster& cluster = clusters[i];
    if (verbosity >= 2) Log("   cluster %d object %s\n", int(i + 1), cluster.node ? cluster.node->name.c_str() : "");
    const auto found = cluster.node ? std::ranges::find(objectNodes_, cluster.node) : objectNodes_.end();
    if (found == objectNodes_.end()) {
      Log("*** Cluster %d: can't find linked object, cluster ignored\n", int(i + 1));
      ++errorCount;
      continue;
    }
    const int object = int(found - objectNodes_.begin());
    if (GetGeoConfirmMesh(scene_, object) >= 0) {
      Log("*** Cluster %d: object %s already part of a different rig, dropped from this one.\n", int(i + 1),
          cluster.node->name.c_str());
      ++errorCount;
      continue;
    }
    cluster.object = object;
    scene_.Put(SOLVEMD_GEOH, OBJECT, object, OBJ_SOLVEMD);
    scene_.SetGeoConfirmMesh(object, mesh);
  }
  const auto isClusterObject = [&](int object) {
    return object >= 0 && std::ranges::any_of(clusters, [&](const SkinCluster& c) { return c.object == object; });
  };

  std::vector<int> candidates;
  for (size_t i = 0; i < clusters.size(); ++i) {
    const int object = clusters[i].object;
    if (object < 0 || isClusterObject(scene_.GetGeoParent(object))) continue;
    if (verbosity >= 2) Log("Rootlike cluster %d - %s\n", int(i + 1), clusters[i].node->name.c_str());
    candidates.push_back(object);
  }
  int root = -1;
  if (candidates.empty()) {
    Log("*** No root jeob/cluster for skin? Stopping skin setup\n");
    ++errorCount;
    return;
  } else if (candidates.size() == 1) {
    root = candidates[0];
  } else {
    if (verbosity >= 2) Log("More than one apparent root jeob/cluster for skin, looking for common ancestor\n");
    int top = candidates[0];
    for (int steps = 0; scene_.GetGeoParent(top) >= 0 && steps < scene_.Count(OBJECT); ++steps) {
      top = scene_.GetGeoParent(top);
    }
    FindCommonRoot(scene_, top, candidates, root);
    if (root < 0 || root >= int(objectNodes_.size()) || !objectNodes_[root]) {
      Log("*** No common root jeob/cluster for skin? Stopping skin setup\n");
      ++errorCount;
      return;
    }
    // The common ancestor joins the rig as a cluster that weights nothing.
    SkinCluster added;
    added.node = objectNodes_[root];
    added.object = root;
    added.linkMode = kTotalOneLink;
    added.transformLink = model_->GlobalTransform(*added.node, TimeOfFrame(firstFrame));
    added.meshBind = clusters[0].meshBind;
    added.added = true;
    clusters.push_back(std::move(added));
    scene_.Put(SOLVEMD_GEOH, OBJECT, root, OBJ_SOLVEMD);
    scene_.SetGeoConfirmMesh(root, mesh);
  }
  Log("'%s' is the root\n", objectNodes_[root]->name.c_str());
  PruneUnlinked(scene_, root, clusters);

  if (verbosity >= 2) Log("   Reparenting the mesh\n");
  const auto rootCluster = std::ranges::find_if(clusters, [&](const SkinCluster& c) { return c.object == root; });
  if (rootCluster == clusters.end()) {
    Log("*** Couldn't re-find the root\n");
    ++errorCount;
    return;
  }
  Vector unused;
  const Transform meshBound = ConvertTransform(rootCluster->meshBind, false, &unused);
  const Transform rootBound = ConvertTransform(rootCluster->transformLink, false, &unused);
  scene_.SetMeshObject(mesh, root);
  SetMeshOwnTransform(scene_, mesh, Transform::Compose(meshBound, Transform::Invert(rootBound)));
  scene_.Put(1, MESH, mesh, MESH_LOCK);

  for (const SkinCluster& cluster : clusters) {
    if (cluster.object < 0) continue;
    const Transform bound = ConvertTransform(cluster.transformLink, false, &unused);
    const int parent = scene_.GetGeoParent(cluster.object);
    std::optional<Transform> pivot;
    if (parent < 0) {
      if (cluster.object != root) {
        Log("*** Couldn't find parent object for %s, isn't the root, will have a bad pivot.\n",
            cluster.node->name.c_str());
        ++errorCount;
      }
    } else if (const auto up = std::ranges::find_if(
                   clusters, [&](const SkinCluster& c) { return c.node && c.node == objectNodes_[parent]; });
               up != clusters.end()) {
      pivot = Transform::Compose(bound, Transform::Invert(ConvertTransform(up->transformLink, false, &unused)));
    } else if (cluster.object == root) {
      pivot = bound;
    } else {
      Log("*** Couldn't find parent cluster for %s, will have a bad pivot.\n", cluster.node->name.c_str());
      ++errorCount;
    }
    if (!pivot) continue;
    if (scene_.Get<int>(OBJECT, cluster.object, OBJ_GEO_DONE)) {
      scene_.WarnLocked();
    } else {
      scene_.SetGeoPivot(cluster.object, *pivot);
    }
  }

  // Weights: a row a cluster, a column a scene vertex; each vertex's weights are then made to add up to 1.
  const size_t rows = clusters.size();
  std::vector<uint8_t> masks(rows * vertexCount, 0);
  std::vector<float> weights(rows * vertexCount, 0);
  std::vector<uint8_t> pointMask(pointCount);
  std::vector<float> pointWeight(pointCount);
  for (size_t i = 0; i < rows; ++i) {
    const SkinCluster& cluster = clusters[i];
    if (cluster.object < 0 || cluster.added) continue;
    if (cluster.linkMode == kAdditiveLink) {
      Log("*** Cluster %d: Link mode is eAdditive, which cannot be supported. Cluster will be ignored.\n", int(i + 1));
      ++errorCount;
      continue;
    }
    if (cluster.linkMode != kNormalizeLink && cluster.linkMode != kTotalOneLink) {
      Log("*** Cluster %d: Link mode is unknown. Cluster ignored\n", int(i + 1));
      ++errorCount;
      continue;
    }
    std::ranges::fill(pointMask, 0);
    std::ranges::fill(pointWeight, 0.0f);
    for (size_t k = 0; k < cluster.points.size() && k < cluster.weights.size(); ++k) {
      const int point = cluster.points[k];
      if (point < 0 || point >= pointCount) continue;  // a damaged index weights nothing
      pointMask[point] = 1;
      pointWeight[point] = float(cluster.weights[k]);
    }
    for (int v = 0; v < vertexCount; ++v) {
      const int point = original.empty() ? v : original[v];
      if (point < 0 || point >= pointCount) continue;
      masks[i * vertexCount + v] = pointMask[point];
      weights[i * vertexCount + v] = pointWeight[point];
    }
  }
  const size_t rootRow = size_t(rootCluster - clusters.begin());
  for (int v = 0; v < vertexCount; ++v) {
    double sum = 0;
    for (size_t i = 0; i < rows; ++i) {
      float& weight = weights[i * vertexCount + v];
      if (!masks[i * vertexCount + v]) weight = 0;
      sum += weight;
    }
    if (sum != 0) {
      const float scale = float(1 / sum);
      for (size_t i = 0; i < rows; ++i) weights[i * vertexCount + v] *= scale;
    } else {
      weights[rootRow * vertexCount + v] = 1;
    }
    for (size_t i = 0; i < rows; ++i) masks[i * vertexCount + v] = weights[i * vertexCount + v] > 0;
  }
  for (size_t i = 0; i < rows; ++i) {
    const int object = clusters[i].object;
    if (object < 0 || object == root) continue;
    SetGeoVertices(scene_, object, mesh, std::span(masks).subspan(i * vertexCount, vertexCount),
                   std::span(weights).subspan(i * vertexCount, vertexCount));
  }
  for (const SkinCluster& cluster : clusters) {
    if (cluster.object >= 0) scene_.Put(int(NextGeoHColor()), OBJECT, cluster.object, OBJ_COLOR);
  }

  const auto keyPose = [&](int frame) {
    for (const SkinCluster& cluster : clusters) {
      if (cluster.object >= 0) SetGeoKey(scene_, cluster.object, frame, true, false);
    }
  };
  switch (keyMode) {
    case 1: keyPose(firstFrame); break;
    case 2: keyPose(lastFrame); break;
    case 3: keyPose(keyFrame); break;
    case 4:
      for (int frame = firstFrame; frame <= lastFrame; ++frame) keyPose(frame);
      break;
    default: break;
  }
  // The rig's root stands alone, where its pivot is in the world.
  if (scene_.GetGeoParent(root) >= 0) scene_.ReparentGeoKeepPivot(root, firstFrame, -1);
}
