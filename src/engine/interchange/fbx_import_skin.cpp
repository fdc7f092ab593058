// Skins of an FBX import become GeoH rigs: each cluster's node is a GeoH object that drives the vertices the
// cluster weights, the root carries the mesh, and each object's pivot is its bone's bind pose relative to its
// parent's.
#include <cmath>

#include "core/base/strings.h"

#include "core/math/euler.h"
#include "engine/geoh/geoh_joints.h"
#include "engine/geoh/geoh_rig.h"
#include "engine/interchange/fbx/fbx_scene_model.h"
#include "engine/interchange/fbx_import.h"
#include "engine/interchange/skin_rig.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_geometry.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"

namespace {

constexpr int kLinearSkinning = 1;
constexpr int kNormalizeLink = 0, kAdditiveLink = 1, kTotalOneLink = 2;

struct SkinCluster {
  const FbxSceneObject* node = nullptr;  ///< The bone.
  int object = -1;
  /// The object of the bone's node, also when the cluster is dropped because another rig holds it.
  int linked = -1;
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

/// A placement in file axes as the file's matrix, laid out as MatrixField reads one: the axes are its columns. The
/// translation is divided by the import's unit scale, which ConvertTransform applies again.
std::array<double, 16> FileMatrix(const Transform& xf, double unitScale) {
  std::array<double, 16> m = FbxIdentity();
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) m[r * 4 + c] = xf.row[c][r];
    m[r * 4 + 3] = unitScale != 0 ? xf.t[r] / unitScale : xf.t[r];
  }
  return m;
}

}  // namespace

int FilmImporter::FindCommonRoot(int t, const std::vector<int>& candidates, int& result, int depth) {
  int n = 0;
  if (depth > 1000) return 0;
  for (const int child : Objects(scene_).GetGeoChildren(t)) {
    n += FindCommonRoot(child, candidates, result, depth + 1);
    if (result >= 0) return n;
  }
  n += int(std::ranges::count(candidates, t));
  if (n == int(candidates.size())) result = t;
  return n;
}

// A cluster that this skin dropped, its object being another rig's already, still keeps its node: the other rig
// holds it.
bool FilmImporter::PruneUnlinked(int o, const std::vector<const FbxSceneObject*>& clusterNodes, int depth) {
  if (depth > 1000) return false;
  for (bool removed = true; removed;) {
    removed = false;
    for (const int child : Objects(scene_).GetGeoChildren(o)) removed |= PruneUnlinked(child, clusterNodes, depth + 1);
  }
  const FbxSceneObject* node = o >= 0 && o < int(objectNodes_.size()) ? objectNodes_[o] : nullptr;
  if (node && std::ranges::find(clusterNodes, node) != clusterNodes.end()) return false;
  return SpliceOutOfRig(scene_, o);
}

// The lock values take the pose; the frame does not become a key frame, so later solves may still move the joints.
void FilmImporter::KeyRigPose(int frame) { KeyRigPoseAsLockValues(scene_, clusterObjects_, frame); }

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
    const int object = cluster.linked = int(found - objectNodes_.begin());
    if (GetGeoConfirmMesh(scene_, object) >= 0) {
      Log("*** Cluster %d: object %s already part of a different rig, dropped from this one.\n", int(i + 1),
          cluster.node->name.c_str());
      ++errorCount;
      continue;
    }
    cluster.object = object;
    Db(scene_).Put(SOLVEMD_GEOH, OBJECT, object, OBJ_SOLVEMD);
    Objects(scene_).SetGeoConfirmMesh(object, mesh);
  }
  const auto isClusterObject = [&](int object) {
    return object >= 0 && std::ranges::any_of(clusters, [&](const SkinCluster& c) { return c.object == object; });
  };

  std::vector<int> candidates;
  for (size_t i = 0; i < clusters.size(); ++i) {
    const int object = clusters[i].object;
    if (object < 0 || isClusterObject(Objects(scene_).GetGeoParent(object))) continue;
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
    for (int steps = 0; Objects(scene_).GetGeoParent(top) >= 0 && steps < Db(scene_).Count(OBJECT); ++steps) {
      top = Objects(scene_).GetGeoParent(top);
    }
    FindCommonRoot(top, candidates, root);
    if (root < 0 || root >= int(objectNodes_.size()) || !objectNodes_[root]) {
      Log("*** No common root jeob/cluster for skin? Stopping skin setup\n");
      ++errorCount;
      return;
    }
    // The common ancestor joins the rig as a cluster that weights nothing.
    SkinCluster added;
    added.node = objectNodes_[root];
    added.object = added.linked = root;
    added.linkMode = kTotalOneLink;
    added.transformLink = model_->GlobalTransform(*added.node, TimeOfFrame(firstFrame));
    // The mesh is bound where it stands now, back in file axes; its matrix keeps only the rotation, through XYZ
    // angles, and the translation.
    const Transform inFile = axisPre_ * (Db(scene_).Get<Transform>(MESH, mesh, MESH_TRANSFORM) * axisPost_);
    Transform bound = AnglesToTransform(TransformToAngles(inFile, RotationOrder::XYZ), RotationOrder::XYZ);
    bound.t = inFile.t;
    added.meshBind = FileMatrix(bound, unitScale);
    added.added = true;
    // Its solve mode and confirmed mesh stay as they were: as the mesh's host it is given no vertex weights.
    clusters.push_back(std::move(added));
  }
  Log("'%s' is the root\n", objectNodes_[root]->name.c_str());
  clusterObjects_.clear();
  std::vector<const FbxSceneObject*> clusterNodes;
  for (const SkinCluster& cluster : clusters) {
    clusterObjects_.push_back(cluster.object);
    clusterNodes.push_back(cluster.node);
  }
  PruneUnlinked(root, clusterNodes);
  // The rig builder says so when the root's cluster can't be found again, after its reparenting line.
  const auto rootCluster = std::ranges::find_if(clusters, [&](const SkinCluster& c) { return c.object == root; });
  Vector unused;
  std::vector<SkinRigBone> bones;
  for (size_t i = 0; i < clusters.size(); ++i) {
    const SkinCluster& cluster = clusters[i];
    SkinRigBone& bone = bones.emplace_back();
    bone.name = cluster.node ? cluster.node->name : "";
    bone.object = cluster.object;
    bone.linked = cluster.linked;
    bone.bind = ConvertTransform(cluster.transformLink, false, &unused);
    if (cluster.object < 0 || cluster.added) continue;
    // Told where the weights are taken, after the pivots.
    if (cluster.linkMode == kAdditiveLink) {
      bone.weightsRefused = StringPrintf(
          "*** Cluster %d: Link mode is eAdditive, which cannot be supported. Cluster will be ignored.\n", int(i + 1));
    } else if (cluster.linkMode != kNormalizeLink && cluster.linkMode != kTotalOneLink) {
      bone.weightsRefused = StringPrintf("*** Cluster %d: Link mode is unknown. Cluster ignored\n", int(i + 1));
    } else {
      bone.points = cluster.points;
      bone.weights = cluster.weights;
    }
  }
  SkinRigOptions options;
  options.keyMode = keyMode;
  options.firstFrame = firstFrame;
  options.lastFrame = lastFrame;
  options.keyFrame = keyFrame;
  options.verbosity = verbosity;
  options.pruned = true;
  options.keyPose = [this](int frame) { KeyRigPose(frame); };
  const bool rootFound = rootCluster != clusters.end();
  BuildSkinRig(
      scene_, mesh, size_t(rootCluster - clusters.begin()),
      rootFound ? ConvertTransform(rootCluster->meshBind, false, &unused) : Transform(), bones, options,
      [&](const std::string& line) { Log("%s", line.c_str()); }, errorCount);
}
