// Making another object of a GeoH hierarchy its root. An object's hierarchyFromJoint is its joint frame in the
// hierarchy's space: its pivot, then its parent's. Reversing the links from the old root down to the new one hands
// each old parent the joint frame of the joint between them; every other object keeps its joint frame, and so its
// place.
#include <algorithm>

#include "engine/geoh/geoh_joints.h"
#include "engine/geoh/geoh_node.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/object_access.h"
#include "scene/items/other_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_windows.h"

namespace {

struct Member {
  int object;
  int parent;  ///< position in the collection, -1 for the old root
  Transform hierarchyFromJoint;
  bool changed = false;
};

class GeoHReroot {
 public:
  GeoHReroot(MrvI& scene, int newRoot) : scene_(scene), newRoot_(newRoot), oldRoot_(GeoHRoot(scene, newRoot)) {}

  bool Run() {
    if (oldRoot_ == newRoot_) return true;
    Collect(oldRoot_, -1, Transform());
    // The old root is found by climbing the parent links, the collection by descending the child lists: a project
    // whose lists disagree leaves the new root out, and such a hierarchy is left alone.
    const int top = Find(newRoot_);
    if (top < 0) return true;
    newParent_.resize(members_.size());
    hierarchyFromJoint_.resize(members_.size());
    for (size_t i = 0; i < members_.size(); ++i) {
      newParent_[i] = members_[i].parent;
      hierarchyFromJoint_[i] = members_[i].hierarchyFromJoint;
    }
    ReverseChain(top);

    const std::vector<int> meshes = Objects(scene_).GetObjectMeshes(oldRoot_);
    const int mesh = meshes.size() == 1 ? meshes.front() : -1;
    if (!MayChange(mesh)) {
      Windows(scene_).WarnLocked();
      return false;
    }
    const Transform hierarchyFromMesh =
        mesh >= 0 ? members_[0].hierarchyFromJoint * Db(scene_).Get<Transform>(MESH, mesh, MESH_TRANSFORM)
                  : Transform();
    for (const auto& [q, p] : turned_) {
      Objects(scene_).SetGeoParent(members_[q].object, -1);
      Objects(scene_).SetGeoParent(members_[p].object, members_[q].object);
    }
    StorePivots();
    if (mesh >= 0) {
      Db(scene_).Put(Transform::Invert(hierarchyFromJoint_[top]) * hierarchyFromMesh, MESH, mesh, MESH_TRANSFORM);
      Meshes(scene_).SetMeshObject(mesh, newRoot_);
      MoveDontTrack();
    }
    return true;
  }

 private:
  /// Turns over the links from the old root down to member `q`, from the top down: each old parent p takes the
  /// joint frame of the joint between it and q, and q becomes p's parent. Writes nothing yet.
  void ReverseChain(int q) {
    const int p = members_[q].parent;
    if (p < 0) return;
    if (members_[p].parent >= 0) ReverseChain(p);
    hierarchyFromJoint_[p] = members_[q].hierarchyFromJoint;
    newParent_[q] = -1;
    newParent_[p] = q;
    turned_.emplace_back(q, p);
    members_[q].changed = members_[p].changed = true;
  }

  /// The pivots of the members whose joint frame or parent's joint frame changed, as the new links hold them.
  void StorePivots() {
    for (size_t i = 0; i < members_.size(); ++i) {
      const int parent = newParent_[i];
      if (parent < 0) {
        if (members_[i].changed) Objects(scene_).SetGeoPivot(members_[i].object, hierarchyFromJoint_[i]);
      } else if (members_[i].changed || members_[parent].changed) {
        Objects(scene_).SetGeoPivot(members_[i].object,
                                    Transform::Invert(hierarchyFromJoint_[parent]) * hierarchyFromJoint_[i]);
      }
    }
  }

  void Collect(int object, int parent, const Transform& hierarchyFromParent) {
    if (Find(object) >= 0) return;
    const Transform hierarchyFromJoint = hierarchyFromParent * Objects(scene_).GetGeoPivot(object);
    members_.push_back({object, parent, hierarchyFromJoint});
    const int self = int(members_.size()) - 1;
    for (const int child : Objects(scene_).GetGeoChildren(object)) Collect(child, self, hierarchyFromJoint);
  }

  int Find(int object) const {
    for (size_t i = 0; i < members_.size(); ++i) {
      if (members_[i].object == object) return int(i);
    }
    return -1;
  }

  /// Whether every write the re-root needs would be taken: nothing is written unless all are.
  bool MayChange(int mesh) const {
    for (size_t i = 0; i < members_.size(); ++i) {
      const int parent = newParent_[i];
      const bool writes = members_[i].changed || (parent >= 0 && members_[parent].changed);
      if (writes && Db(scene_).Get<int>(OBJECT, members_[i].object, OBJ_GEO_DONE)) return false;
    }
    return mesh < 0 || !Db(scene_).Get<int>(MESH, mesh, MESH_LOCK);
  }

  void MoveDontTrack() {
    const std::vector<int> list(Db(scene_).List<int>(OBJECT, oldRoot_, OBJ_GEO_DONT_TRACK).begin(),
                                Db(scene_).List<int>(OBJECT, oldRoot_, OBJ_GEO_DONT_TRACK).end());
    if (list.empty()) return;
    Db(scene_).NewList(-1, OBJECT, newRoot_, OBJ_GEO_DONT_TRACK);
    Db(scene_).PutList(list, OBJECT, newRoot_, OBJ_GEO_DONT_TRACK);
    Db(scene_).NewList(-1, OBJECT, oldRoot_, OBJ_GEO_DONT_TRACK);
  }

  MrvI& scene_;
  const int newRoot_, oldRoot_;
  std::vector<Member> members_;
  /// What the re-root makes of each member: its parent's position (-1 for a root) and its joint frame.
  std::vector<int> newParent_;
  std::vector<Transform> hierarchyFromJoint_;
  /// The links to turn over, (q, p) for q to become p's parent, from the top down.
  std::vector<std::pair<int, int>> turned_;
};

}  // namespace

bool GeoMakeRoot(MrvI& scene, int object) { return GeoHReroot(scene, object).Run(); }
