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
    const int top = Find(newRoot_);
    if (top < 0) return true;
    // The links from the new root up to the old one are turned over; their parents take new joint frames.
    std::vector<int> path;
    for (int at = top; at >= 0; at = members_[at].parent) path.push_back(at);
    std::vector<int> newParent(members_.size());
    for (size_t i = 0; i < members_.size(); ++i) newParent[i] = members_[i].parent;
    std::vector<Transform> hierarchyFromJoint(members_.size());
    for (size_t i = 0; i < members_.size(); ++i) hierarchyFromJoint[i] = members_[i].hierarchyFromJoint;
    for (size_t i = 0; i + 1 < path.size(); ++i) {
      const int q = path[i], p = path[i + 1];
      newParent[p] = q;
      hierarchyFromJoint[p] = members_[q].hierarchyFromJoint;
      members_[q].changed = members_[p].changed = true;
    }
    newParent[top] = -1;

    const std::vector<int> meshes = Objects(scene_).GetObjectMeshes(oldRoot_);
    const int mesh = meshes.size() == 1 ? meshes.front() : -1;
    if (!MayChange(newParent, mesh)) {
      Windows(scene_).WarnLocked();
      return false;
    }
    const Transform hierarchyFromMesh =
        mesh >= 0 ? members_[0].hierarchyFromJoint * Db(scene_).Get<Transform>(MESH, mesh, MESH_TRANSFORM)
                  : Transform();

    // Top down, so that no step makes a loop.
    for (size_t i = path.size() - 1; i > 0; --i) {
      const int q = path[i - 1], p = path[i];
      Objects(scene_).SetGeoParent(members_[q].object, -1);
      Objects(scene_).SetGeoParent(members_[p].object, members_[q].object);
    }
    for (size_t i = 0; i < members_.size(); ++i) {
      const int parent = newParent[i];
      if (parent < 0) {
        if (members_[i].changed) Objects(scene_).SetGeoPivot(members_[i].object, hierarchyFromJoint[i]);
      } else if (members_[i].changed || members_[parent].changed) {
        Objects(scene_).SetGeoPivot(members_[i].object,
                                    Transform::Invert(hierarchyFromJoint[parent]) * hierarchyFromJoint[i]);
      }
    }
    if (mesh >= 0) {
      Db(scene_).Put(Transform::Invert(hierarchyFromJoint[top]) * hierarchyFromMesh, MESH, mesh, MESH_TRANSFORM);
      Meshes(scene_).SetMeshObject(mesh, newRoot_);
      MoveDontTrack();
    }
    return true;
  }

 private:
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
  bool MayChange(const std::vector<int>& newParent, int mesh) const {
    for (size_t i = 0; i < members_.size(); ++i) {
      const int parent = newParent[i];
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
};

}  // namespace

bool GeoMakeRoot(MrvI& scene, int object) { return GeoHReroot(scene, object).Run(); }
