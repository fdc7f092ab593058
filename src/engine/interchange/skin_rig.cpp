// The rig of a skin, from its bones' objects, bind placements and weights.
#include "engine/interchange/skin_rig.h"

#include <algorithm>
#include <optional>
#include <span>

#include "engine/geoh/geoh_joints.h"
#include "engine/geoh/geoh_rig.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_geometry.h"
#include "engine/mesh/mesh_topology.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/object_access.h"
#include "scene/items/other_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_windows.h"

namespace {

/// Takes o out of the rig when no bone names it, after pruning its children; it keeps its place in the scene, named
/// for the user to delete. True when o was taken out.
bool PruneUnlinked(MrvI& scene, int o, const std::vector<SkinRigBone>& bones, int depth = 0) {
  ObjectAccess& objects = Objects(scene);
  if (depth > 1000) return false;
  // Each removal changes o's child list, because the grandchildren move up to o. The passes repeat
  // until one takes out nothing.
  for (bool removed = true; removed;) {
    removed = false;
    for (const int child : objects.GetGeoChildren(o)) removed |= PruneUnlinked(scene, child, bones, depth + 1);
  }
  if (std::ranges::any_of(bones, [&](const SkinRigBone& b) { return b.object == o; })) return false;
  return SpliceOutOfRig(scene, o);
}

/// The object that the bone's node stands for, whether or not the bone is in this rig.
int NodeObject(const SkinRigBone& bone) { return bone.linked >= 0 ? bone.linked : bone.object; }

}  // namespace

bool SpliceOutOfRig(MrvI& scene, int object) {
  ObjectAccess& objects = Objects(scene);
  const int parent = objects.GetGeoParent(object);
  // Without a parent there is nowhere to hang the children. The false also tells the pruning loops
  // that nothing changed, which lets them end.
  if (parent < 0) return false;
  // In a chain A, X, B, taking out X makes B a child of A and leaves X alone as "Delete_X".
  for (const int child : objects.GetGeoChildren(object)) objects.SetGeoParent(child, parent);
  objects.SetGeoParent(object, -1);
  objects.SetObjName(object, "Delete_" + objects.GetObjName(object));
  return true;
}

void KeyRigPoseAsLockValues(MrvI& scene, const std::vector<int>& objects, int frame) {
  for (const int object : objects) {
    if (object < 0) continue;
    GeoParams pose{};
    GetGeoParams(scene, GeoParamKind::Joints, object, frame, pose);
    // All six joint values were read before the first lock is written, and value k goes to lock k.
    for (int k = 0; k < 6; ++k) SetGeoParam(scene, GeoParamKind::Locks, k, object, frame, false, pose[k]);
  }
}

// The order matters: pruning comes before the pivots, which look up each bone's parent, and the
// pivots before the pose is keyed. False comes back only for a missing root, before anything in
// the scene is changed; other problems raise `errors` and the build goes on.
bool BuildSkinRig(MrvI& scene, int mesh, size_t root, const Transform& meshBind, const std::vector<SkinRigBone>& bones,
                  const SkinRigOptions& options, const std::function<void(const std::string&)>& log, int& errors) {
  ObjectAccess& objects = Objects(scene);
  const bool rootFound = root < bones.size() && bones[root].object >= 0;
  if (rootFound && !options.pruned) PruneUnlinked(scene, bones[root].object, bones);
  if (options.verbosity >= 2) log("   Reparenting the mesh\n");
  if (!rootFound) {
    log("*** Couldn't re-find the root\n");
    ++errors;
    return false;
  }
  const int rootObject = bones[root].object;
  Meshes(scene).SetMeshObject(mesh, rootObject);
  // The mesh's transform is relative to the root at bind time. With the root bound at x = 10 and
  // the mesh at x = 12, both unrotated, it is x = 2.
  SetMeshOwnTransform(scene, mesh, Transform::Invert(bones[root].bind) * meshBind);
  Db(scene).Put(1, MESH, mesh, MESH_LOCK);

  for (const SkinRigBone& bone : bones) {
    if (bone.object < 0) continue;
    const int parent = objects.GetGeoParent(bone.object);
    // Stays empty when no bind can be found to measure from; the object then keeps the pivot it
    // has.
    std::optional<Transform> pivot;
    if (parent < 0) {
      if (bone.object != rootObject) {
        log("*** Couldn't find parent object for " + bone.name + ", isn't the root, will have a bad pivot.\n");
        ++errors;
      }
    } else if (const auto up = std::ranges::find(bones, parent, NodeObject); up != bones.end()) {
      // The parent is matched through NodeObject, so a bone left out of this rig can still supply
      // its bind if its `linked` is set.
      pivot = Transform::Invert(up->bind) * bone.bind;
    } else if (bone.object == rootObject) {
      // The root hangs under an object that is no bone's, so there is no bind to be relative to.
      // Its whole bind is used, and the root is detached from that parent at the end.
      pivot = bone.bind;
    } else {
      log("*** Couldn't find parent cluster for " + bone.name + ", will have a bad pivot.\n");
      ++errors;
    }
    if (!pivot) continue;
    if (Db(scene).Get<int>(OBJECT, bone.object, OBJ_GEO_DONE)) {
      Windows(scene).WarnLocked();
    } else {
      objects.SetGeoPivot(bone.object, *pivot);
    }
  }

  // This leaves before the weights, the colours, the pose keys and the final detaching of the
  // root.
  if (options.placeOnly) return true;

  // Weights: a row a bone, a column a scene vertex; each vertex's weights are then made to add up to 1.
  // The file's points are the mesh's original vertex numbers, built afresh for the mesh just read.
  MeshOriginalNumbers numbers;
  const int vertexCount = GetOriginalNumbers(Db(scene), mesh, numbers, true);
  const std::span<const int> original = numbers[MeshValueKind::Vertex].to;
  // With no table of original numbers, a vertex is its own point and both counts are the same.
  const int pointCount = original.empty() ? vertexCount : numbers[MeshValueKind::Vertex].Count();
  const size_t rows = bones.size();
  // Bone i's value for vertex v is at i * vertexCount + v: with 100 vertices, bone 2 and vertex 5
  // meet at 205.
  std::vector<uint8_t> masks(rows * vertexCount, 0);
  std::vector<float> weights(rows * vertexCount, 0);
  std::vector<uint8_t> pointMask(pointCount);
  std::vector<float> pointWeight(pointCount);
  for (size_t i = 0; i < rows; ++i) {
    const SkinRigBone& bone = bones[i];
    if (bone.object < 0) continue;
    if (!bone.weightsRefused.empty()) {
      log(bone.weightsRefused);
      ++errors;
      continue;
    }
    // The two point buffers serve every bone in turn; left uncleared, they would pass one bone's
    // weights on to the next.
    std::ranges::fill(pointMask, 0);
    std::ranges::fill(pointWeight, 0.0f);
    for (size_t k = 0; k < bone.points.size() && k < bone.weights.size(); ++k) {
      const int point = bone.points[k];
      if (point < 0 || point >= pointCount) continue;  // a damaged index weights nothing
      pointMask[point] = 1;
      pointWeight[point] = float(bone.weights[k]);
    }
    for (int v = 0; v < vertexCount; ++v) {
      // Vertices with the same original number all take that point's weight.
      const int point = original.empty() ? v : original[v];
      if (point < 0 || point >= pointCount) continue;
      masks[i * vertexCount + v] = pointMask[point];
      weights[i * vertexCount + v] = pointWeight[point];
    }
  }
  for (int v = 0; v < vertexCount; ++v) {
    double sum = 0;
    for (size_t i = 0; i < rows; ++i) {
      float& weight = weights[i * vertexCount + v];
      if (!masks[i * vertexCount + v]) weight = 0;
      sum += weight;
    }
    if (sum != 0) {
      // Weights of 0.5 and 0.3 add up to 0.8, so the scale is 1.25 and they become 0.625 and
      // 0.375.
      const float scale = float(1 / sum);
      for (size_t i = 0; i < rows; ++i) weights[i * vertexCount + v] *= scale;
    } else {
      // A vertex that no bone weights goes wholly to the root, so the column still adds up to 1.
      weights[root * vertexCount + v] = 1;
    }
    // The masks are made again from the final weights, so an entry listed with weight 0 no longer
    // marks its vertex.
    for (size_t i = 0; i < rows; ++i) masks[i * vertexCount + v] = weights[i * vertexCount + v] > 0;
  }
  for (size_t i = 0; i < rows; ++i) {
    const int object = bones[i].object;
    // The root's row is not handed over: the mesh itself was hung on the root's object above.
    if (object < 0 || object == rootObject) continue;
    SetGeoVertices(scene, object, mesh, std::span(masks).subspan(i * vertexCount, vertexCount),
                   std::span(weights).subspan(i * vertexCount, vertexCount));
  }
  for (const SkinRigBone& bone : bones) {
    if (bone.object >= 0) Db(scene).Put(int(NextGeoHColor()), OBJECT, bone.object, OBJ_COLOR);
  }

  const auto keyPose = [&](int frame) {
    if (options.keyPose) options.keyPose(frame);
  };
  switch (options.keyMode) {
    case 1: keyPose(options.firstFrame); break;
    case 2: keyPose(options.lastFrame); break;
    case 3: keyPose(options.keyFrame); break;
    case 4:
      // Both ends are keyed: frames 1 to 3 give three calls, and a last frame before the first
      // gives none.
      for (int frame = options.firstFrame; frame <= options.lastFrame; ++frame) keyPose(frame);
      break;
    default: break;
  }
  // The rig's root stands alone, where its pivot is in the world.
  if (objects.GetGeoParent(rootObject) >= 0) objects.ReparentGeoKeepPivot(rootObject, options.firstFrame, -1);
  return true;
}
