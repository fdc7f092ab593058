// The skin phase of a shared-scene import: each mesh that names skeleton joints becomes a GeoH rig over the moving
// objects made for those joints and the joints below them.
#include <algorithm>
#include <set>

#include "engine/geoh/geoh_joints.h"
#include "engine/geoh/geoh_rig.h"
#include "engine/interchange/shared_scene_import.h"
#include "engine/interchange/skin_rig.h"
#include "scene/items/attributes/object.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"

namespace SharedScene {

// Runs once the import's objects and meshes exist. The joint nodes are first collected by id; then
// each mesh with skin joints has its bones gathered, their objects claimed, a root chosen, objects
// of no bone pruned and its influences sorted by bone, before BuildSkinRig does the building.
// clusterObject_ is the shared state: ReadSkin fills it and ConvertGeoParams reads it when
// BuildSkinRig calls back to key the pose, so it holds only for the skin being read. Meshes go in
// index order, and an object claimed for one is refused to a later one.
void SharedSceneImporter::ReadSkins(Scene& scene) {
  std::map<int32_t, SceneNode*> joints;
  CollectJoints(scene.root, joints);
  // The position in meshNodes_ is also the mesh's index in the scene, so entries without a node
  // are passed over, never removed.
  for (int mesh = 0; mesh < int(meshNodes_.size()); ++mesh) {
    const Mesh* source = meshNodes_[mesh] ? dynamic_cast<const Mesh*>(meshNodes_[mesh]->object.get()) : nullptr;
    // A mesh that names no joints has no skin: it is left as it was made.
    if (source && !source->skinJoints.empty()) ReadSkin(mesh, *source, joints);
  }
}

void SharedSceneImporter::ReadSkin(int mesh, const Mesh& source, const std::map<int32_t, SceneNode*>& joints) {
  Log("Processing skin for %s\n", source.name.c_str());
  // The bones: every joint at or below the skin's root joints, each once, by joint id.
  std::vector<std::pair<SceneNode*, SkeletonJoint*>> clusters;
  for (const int32_t id : source.skinJoints) {
    const auto joint = joints.find(id);
    if (joint != joints.end()) CollectJointSubtree(*joint->second, clusters);
  }
  std::set<SceneNode*> seen;
  // The skin may name a joint and also one below it, which collects the lower subtree twice. The
  // second insert of a node fails, so only its first entry stays.
  std::erase_if(clusters, [&](const auto& cluster) { return !seen.insert(cluster.first).second; });
  // From here on clusters, bones and clusterObject_ share one index, so none of them may be
  // reordered or shortened alone.
  std::ranges::stable_sort(clusters, {}, [](const auto& cluster) { return cluster.second->jointId; });
  Log("\t%d clusters(bones) affecting this skin\n", int(clusters.size()));

  std::vector<SkinRigBone> bones(clusters.size());
  clusterObject_.assign(clusters.size(), -1);
  for (size_t c = 0; c < clusters.size(); ++c) {
    const auto& [node, joint] = clusters[c];
    SkinRigBone& bone = bones[c];
    bone.name = joint->name;
    bone.bind = Placement(joint->bindTransform);
    if (options_.verbosity >= 2) Log("   cluster %d object %s\n", int(c + 1), joint->name.c_str());
    const auto found = std::ranges::find(objectNodes_, node);
    if (found == objectNodes_.end()) {
      Log("*** Cluster %d: can't find linked object, cluster ignored\n", int(c + 1));
      ++errors;
      // The bone keeps its row, with object -1 and its bind already set, so that the shared index
      // still holds.
      continue;
    }
    const int object = int(found - objectNodes_.begin());
    if (GetGeoConfirmMesh(scene_, object) >= 0) {
      Log("*** Cluster %d: object %s already part of a different rig, dropped from this one.\n", int(c + 1),
          joint->name.c_str());
      ++errors;
      continue;
    }
    bone.object = clusterObject_[c] = object;
    Db(scene_).Put(SOLVEMD_GEOH, OBJECT, object, OBJ_SOLVEMD);
    // This is the claim that the GetGeoConfirmMesh test above finds when a later skin reaches the
    // same object.
    Objects(scene_).SetGeoConfirmMesh(object, mesh);
  }
  const auto isBoneObject = [&](int object) {
    // Bones left out hold -1, so without the test for a negative object a missing parent would
    // match one of them and hide a root.
    return object >= 0 && std::ranges::find(bones, object, &SkinRigBone::object) != bones.end();
  };
  std::optional<size_t> root;
  for (size_t c = 0; c < bones.size(); ++c) {
    if (bones[c].object < 0 || isBoneObject(Objects(scene_).GetGeoParent(bones[c].object))) continue;
    if (options_.verbosity >= 2) Log("Rootlike cluster %d - %s\n", int(c + 1), bones[c].name.c_str());
    // The first in joint id order wins: with rootlike joints 2 and 5, joint 2 is the root and 5 is
    // only logged.
    if (!root) root = c;
  }
  if (!root) {
    Log("*** No root jeob/cluster for skin? Stopping skin setup\n");
    ++errors;
    return;
  }
  Log("'%s' is the root\n", bones[*root].name.c_str());
  std::set<SceneNode*> clusterNodes;
  // Clusters left out above are in the set too, so an object held by another rig is not spliced
  // out here.
  for (const auto& cluster : clusters) clusterNodes.insert(cluster.first);
  PruneRig(bones[*root].object, clusterNodes);

  // Each slot of the skin's joint list is the bone of that joint id (the last such bone).
  std::vector<int> slotBone(source.jointMap.size(), -1);
  for (size_t s = 0; s < slotBone.size(); ++s) {
    for (size_t c = 0; c < clusters.size(); ++c) {
      if (clusters[c].second->jointId == source.jointMap[s]) slotBone[s] = int(c);
    }
  }
  // One unmatched slot drops the weights of the whole skin, but the mesh is still hung on the root
  // and the pivots are set, through placeOnly.
  const bool matched = std::ranges::find(slotBone, -1) == slotBone.end();
  if (!matched) {
    Log("*** Error matching joints to GeoH objects, skinning stopped\n");
    ++errors;
  } else if (source.influencesPerPoint > 0) {
    const size_t n = std::min(source.jointIndices.size(), source.jointWeights.size());
    for (size_t i = 0; i < n; ++i) {
      const int32_t slot = source.jointIndices[i];
      // An influence whose slot is outside the joint list is damage: it weights nothing.
      if (!(source.jointWeights[i] > 0) || slot < 0 || size_t(slot) >= slotBone.size()) continue;
      SkinRigBone& bone = bones[slotBone[slot]];
      // Influences lie point after point: with 4 a point, entry 9 is the second influence of point
      // 2.
      bone.points.push_back(int(i / size_t(source.influencesPerPoint)));
      bone.weights.push_back(source.jointWeights[i]);
    }
  }
  SkinRigOptions rig;
  rig.keyMode = options_.geoMode;
  rig.firstFrame = firstFrame;
  rig.lastFrame = lastFrame;
  rig.keyFrame = options_.geoFrame;
  rig.verbosity = options_.verbosity;
  rig.pruned = true;
  rig.placeOnly = !matched;
  rig.keyPose = [this](int frame) { ConvertGeoParams(frame); };
  BuildSkinRig(
      scene_, mesh, *root, Placement(source.bindTransform), bones, rig,
      [&](const std::string& line) { Log("%s", line.c_str()); }, errors);
}

bool SharedSceneImporter::PruneRig(int object, const std::set<SceneNode*>& clusterNodes, int depth) {
  ObjectAccess& objects = Objects(scene_);
  if (depth > 1000) return false;
  // A child taken out leaves its own children to this object, so the list is read again until a
  // pass removes none.
  for (bool removed = true; removed;) {
    removed = false;
    for (const int child : objects.GetGeoChildren(object)) removed |= PruneRig(child, clusterNodes, depth + 1);
  }
  // An index past objectNodes_ or an empty entry means that no node of this import made the
  // object, so it counts as no bone's.
  const bool made = object >= 0 && object < int(objectNodes_.size()) && objectNodes_[object];
  if (made && clusterNodes.contains(objectNodes_[object])) return false;
  return SpliceOutOfRig(scene_, object);
}

void SharedSceneImporter::ConvertGeoParams(int frame) { KeyRigPoseAsLockValues(scene_, clusterObject_, frame); }

}  // namespace SharedScene
