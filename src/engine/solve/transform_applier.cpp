// Moving, turning and scaling a solved camera, a moving object or the whole scene in one step, with everything that
// belongs to it: paths, trackers, meshes, flexes and, on request, lights. Writes go into the caller's transaction.
#include "engine/solve/transform_applier.h"

#include "engine/geoh/geoh_joints.h"

#include <algorithm>
#include <cmath>

#include "engine/constraints/cns_description.h"
#include "engine/mesh/mesh_access.h"
#include "engine/phases/constraint_results.h"
#include "scene/items/attributes/constraint.h"
#include "scene/items/attributes/flex.h"
#include "scene/items/attributes/light.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/object_access.h"
#include "scene/items/other_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/scene_work.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"

namespace {

// A directional light is a direction from the origin: it turns but does not move.
constexpr int kDirectionalLight = 1;
// Status bits of a path key that a turn outdates.
constexpr int kTurnedStatusBits = 0x3F00;

// Checks only the diagonal: the rows of a rotation have unit length, so three ones there leave no
// room for other terms. Translation is ignored. The threshold admits a turn of about 4.5e-5
// radians, since 1 - cos(a) is roughly a * a / 2.
bool IsIdentityRotation(const Transform& x) {
  return x.row[0].x >= 0.999999999 && x.row[1].y >= 0.999999999 && x.row[2].z >= 0.999999999;
}

/// `t` transformed by `m` scaled by `s`: rotation t.R * m.R, translation (s * t.t) * m.R + m.t.
Transform Carry(Transform t, const Transform& m, double s) {
  // Only the translation is scaled, so the rotation rows stay unit length and the result can still
  // be inverted as a rigid pose.
  t.t = t.t * s;
  return m * t;
}

// Scales about the origin first, so the translation of `m` is itself never scaled: p = (1, 0, 0)
// with s = 2, no turn and m.t = (0, 0, 5) gives (2, 0, 5).
Vector CarryPoint(const Vector& p, const Transform& m, double s) { return TransformPoint(p * s, m); }

}  // namespace

TransformApplier::TransformApplier(MrvI& scene) : scene(scene) {}

TransformApplier::~TransformApplier() = default;

// A moving object takes its camera's shot, anything else its own. With a shot of 0 to 99, frame
// 120 becomes 99; without a shot the frame passes through unchanged.
int TransformApplier::ClampToShot(int object, int frame) const {
  const int shot = Objects(scene).GetObjShot(
      Objects(scene).GetObjCamera(object) >= 0 ? Objects(scene).GetObjCamera(object) : object);
  if (shot < 0) return frame;
  // The upper bound is raised to the start where the end lies before it, because std::clamp is
  // undefined when its bounds are reversed.
  return std::clamp(frame, Shots(scene).GetShotStart(shot),
                    std::max(Shots(scene).GetShotStart(shot), Shots(scene).GetShotEnd(shot)));
}

// Poses and mesh places have to be recorded before ApplyChange writes anything, since later steps
// need the old places. RestoreStillMeshes has to run last, because it undoes whatever the earlier
// steps did to meshes that should stay. The parameters hide the fields of the same names, so
// helpers see the new request only after the assignments through `this`.
int TransformApplier::Apply(int object, int frame, const Transform& xfm, int mode, bool affectMeshes, double scale) {
  this->object = object;
  wholeScene = object < 0;
  cameraOrScene = wholeScene || Objects(scene).IsCamera(object);
  this->mode = mode;
  this->affectMeshes = affectMeshes;
  this->frame = frame < 0 ? Focus(scene).CurrentFrame() : frame;
  this->xfm = xfm;
  this->scale = scale;
  RecordPoses();
  RecordMeshes();
  ApplyChange();
  if (cameraOrScene) ApplyToWorldItems();
  RestoreStillMeshes();
  return 0;
}

void TransformApplier::RecordPose(int object, int at) {
  Transform worldFromObject;
  // Where no pose is available the entry keeps the default Transform from RecordPoses.
  if (Objects(scene).GetObjTransform(object, at, worldFromObject)) objPose[object] = worldFromObject;
}

void TransformApplier::RecordGeoPoses(int object, int at) {
  RecordPose(object, at);
  for (const int child : Objects(scene).GetGeoChildren(object)) RecordGeoPoses(child, at);
}

// ApplyObject reads these poses back to convert a pivot between its parent's frame and the world.
// The table has an entry for each object row, so it can be indexed by object number even where
// nothing was recorded.
void TransformApplier::RecordPoses() {
  const int objects = Db(scene).Count(OBJECT);
  objPose.assign(objects, Transform{});
  for (int o = 0; o < objects; ++o) {
    if (Db(scene).Count(OBJECT, o) == 0) continue;
    // Each object is sampled at a frame clamped to its own shot, as shots in one scene can cover
    // different ranges.
    if (wholeScene || (cameraOrScene && Objects(scene).GetObjCamera(o) == object)) RecordPose(o, ClampToShot(o, frame));
  }
  if (cameraOrScene) return;
  const int at = ClampToShot(object, frame);
  // The parent lies outside the hierarchy that RecordGeoPoses walks downwards, so it is recorded
  // separately.
  if (const int parent = Objects(scene).GetGeoParent(object); parent >= 0) RecordPose(parent, at);
  RecordGeoPoses(object, at);
}

// A parent tracker decides the object ahead of the mesh's own parent, the same precedence as in
// ApplyObjectMeshes. A mesh with neither is read at frame 0. RecordMeshes and RestoreStillMeshes
// must both use this frame, or their places could not be compared.
int TransformApplier::MeshFrame(int mesh) const {
  int object = Db(scene).Get<int>(MESH, mesh, MESH_PARENT);
  const int tracker = Meshes(scene).GetParentTracker(mesh);
  if (tracker >= 0) object = Trackers(scene).GetTkObject(tracker);
  return object < 0 ? 0 : ClampToShot(object, frame);
}

void TransformApplier::RecordMeshes() {
  const int meshes = Db(scene).CountOrZero(MESH);
  meshPlace.assign(meshes, Transform{});
  meshFollows.assign(meshes, 0);
  for (int m = 0; m < meshes; ++m) {
    if (Db(scene).Count(MESH, m) == 0) continue;
    // A far mesh is remembered by its stored transform, other meshes by their computed place at
    // the frame. RestoreStillMeshes makes the same distinction.
    meshPlace[m] = Db(scene).Get<int>(MESH, m, MESH_ISFAR) ? Db(scene).Get<Transform>(MESH, m, MESH_TRANSFORM)
                                                           : GetMeshTransform(scene, m, MeshFrame(m));
    // Meshes on a tracker and those of type "TrackerMesh" follow even without `affectMeshes`; a
    // mesh left at 0 is put back at the end if its host carried it along.
    meshFollows[m] = affectMeshes || wholeScene || Meshes(scene).GetParentTracker(m) >= 0 ||
                     Db(scene).GetS(MESH, m, MESH_TYPE) == "TrackerMesh";
  }
}

// The one other object that all of the object's tracker links point into, or -1.
int TransformApplier::LinkedObject(int object) const {
  int linked = -1;
  for (const int t : Trackers(scene).ObjTrackers(object)) {
    const int target = Db(scene).Get<int>(TRACKER, t, TRACKER_LINK);
    // A link outside the tracker table is passed over, so it neither selects an object nor causes
    // a conflict.
    if (target < 0 || target >= Db(scene).Count(TRACKER)) continue;
    const int other = Trackers(scene).GetTkObject(target);
    if (other == object) continue;
    // Links into two different objects are ambiguous: targets in objects 2, 2 and 5 give -1, while
    // 2 and 2 give 2.
    if (linked >= 0 && other != linked) return -1;
    linked = other;
  }
  return linked;
}

void TransformApplier::ApplyEither(int object) {
  if (Objects(scene).IsCamera(object))
    ApplyCamera(object);
  else
    ApplyObject(object);
}

// Decides which objects share the change. The cases are tried in order and the first match ends
// the search, so an opposite partner takes precedence over tracker links.
void TransformApplier::ApplyChange() {
  if (wholeScene) {
    for (int o = 0; o < Db(scene).Count(OBJECT); ++o) {
      // Only cameras are applied directly, because ApplyCamera carries the moving objects that
      // belong to each one; applying those here as well would move them twice.
      if (Db(scene).Count(OBJECT, o) > 0 && Objects(scene).IsCamera(o)) ApplyCamera(o);
    }
    return;
  }
  if (const int partner = Objects(scene).GetObjOpposite(object); partner >= 0) {
    ApplyEither(object);
    ApplyEither(partner);
    return;
  }
  // An object whose links lead into one other object moves together with it, the link target
  // first.
  if (const int linked = LinkedObject(object); linked >= 0) {
    ApplyEither(linked);
    ApplyEither(object);
    return;
  }
  if (!Objects(scene).IsCamera(object)) return ApplyObject(object);
  ApplyCamera(object);
  for (int o = 0; o < Db(scene).Count(OBJECT); ++o) {
    if (o == object || Db(scene).Count(OBJECT, o) == 0 || !Objects(scene).IsCamera(o)) continue;
    // Cameras linked into this one come along, one level deep: cameras linked only to those
    // followers are not searched for.
    if (LinkedObject(o) == object && Objects(scene).GetObjOpposite(o) != object) ApplyCamera(o);
  }
}

// True if the object or any GeoH ancestor is being solved live; ApplyPaths then leaves both paths
// alone. The step limit ends the walk even if the parent chain should loop.
bool TransformApplier::InLivePreview(int object) const {
  for (int o = object, steps = 0; o >= 0 && steps < Db(scene).Count(OBJECT);
       o = Objects(scene).GetGeoParent(o), ++steps) {
    if (Db(scene).Get<int>(OBJECT, o, OBJ_GEO_LIVE_SOLVE)) return true;
  }
  return false;
}

void TransformApplier::ApplyPaths(int object, const Transform& m, bool relative, double s) {
  if (InLivePreview(object)) return;
  // The solved path is carried only if it has entries, while the seed path is always visited and
  // skips its empty keys one by one.
  if (Db(scene).Count(OBJECT, object, OBJ_PATHHIST) > 0) ApplyPath(object, PATH_SOLVED, m, relative, s);
  ApplyPath(object, PATH_SEED, m, relative, s);
}

void TransformApplier::ApplyPath(int object, PathKind which, const Transform& m, bool relative, double s) {
  const int shot = Objects(scene).GetObjShot(object);
  int frames = Db(scene).Get<int>(SHOT, shot, SHOT_FRAMECNT);
  const int interlace = Db(scene).Get<int>(SHOT, shot, SHOT_INTLC);
  // In these two modes the path holds two keys for each shot frame, so a count of 100 means
  // visiting 200 keys.
  if (interlace == 1 || interlace == 2) frames *= 2;
  const int camera = Objects(scene).GetObjCamera(object);
  for (int frame = 0; frame < frames; ++frame) {
    XfKey key = Objects(scene).GetObjPathTransform(object, frame, which);
    if (key.status == KEY_NONE) continue;
    if (relative) {
      // Carried as the camera seen from the object, so that the object keeps its place in the camera's view.
      const Transform worldFromCamera = Objects(scene).GetObjTransformValue(camera, frame);
      // In relative mode `m` acts in the object's own frame, as it does on the trackers. With s =
      // 1 the tracked points therefore stay put in the world while the object's axes move beneath
      // them. With object and camera at the origin and `m` a shift of (1, 0, 0), the key becomes
      // (-1, 0, 0); a tracker at the object's origin goes to (1, 0, 0) and so is still at the
      // world origin.
      const Transform objectFromCamera = Carry(Transform::Invert(key.transform) * worldFromCamera, m, s);
      key.transform = worldFromCamera * Transform::Invert(objectFromCamera);
    } else {
      key.transform = Carry(key.transform, m, s);
    }
    // A pure move or scale leaves these bits as they are.
    if (!IsIdentityRotation(m)) key.keyTypes &= ~kTurnedStatusBits;
    Objects(scene).SetObjTransform(object, frame, key, which);
  }
  // Interpolation waits until the loop has rewritten the keys, so that it never mixes old and new
  // poses.
  Objects(scene).InterpolateObjPath(object, which == PATH_SEED, true);
}

void TransformApplier::ApplyTrackers(int object, const Transform& m, double s) {
  for (const int t : Trackers(scene).ObjTrackers(object)) {
    // Only static solved positions are carried here; zero-weighted trackers keep their stored
    // position.
    if (Db(scene).Get<int>(TRACKER, t, TRACKER_ISSOLVED) == TKSOLVE_STATIC && !Trackers(scene).IsTkZWT(t)) {
      const Vector solved = Db(scene).Get<Vector>(TRACKER, t, TRACKER_SOLVE);
      // A far tracker stores a direction, so it turns with the change but is neither shifted nor
      // scaled.
      const Vector moved =
          Db(scene).Get<int>(TRACKER, t, TRACKER_GOTFAR) ? TransformDirection(solved, m) : CarryPoint(solved, m, s);
      if (moved != solved) {
        Db(scene).Put(moved, TRACKER, t, TRACKER_SOLVE);
        Db(scene).Put(TKSOLVE_STATIC, TRACKER, t, TRACKER_ISSOLVED);
      }
    }
    const int records = Db(scene).CountOrZero(TRACKER, t, TRACKER_INDPATH);
    for (int i = 0; i < records; ++i) {
      IndividKey key = Db(scene).Get<IndividKey>(TRACKER, t, TRACKER_INDPATH, i);
      if (key.status == KEY_NONE) continue;
      const Vector moved = CarryPoint({key.x, key.y, key.z}, m, s);
      // The comparison is made after rounding to float, the stored precision, so a change too
      // small to survive storage causes no write.
      const IndividKey stored{key.status, float(moved.x), float(moved.y), float(moved.z)};
      if (stored.x != key.x || stored.y != key.y || stored.z != key.z)
        Db(scene).Put(stored, TRACKER, t, TRACKER_INDPATH, i);
    }
    // A seed counts when it is flagged as one or when all three position axes are locked; a lock
    // on one or two axes is not enough.
    const bool seeded = Db(scene).Get<int>(TRACKER, t, TRACKER_ISSEED) ||
                        (Db(scene).Get<int>(TRACKER, t, TRACKER_AXLOCK) & TKLOCK_XYZ) == TKLOCK_XYZ;
    if (!seeded) continue;
    const Vector seed = Db(scene).Get<Vector>(TRACKER, t, TRACKER_SEED);
    // The seed has its own far flag, separate from the solved one, so the same tracker can have
    // its seed turned as a direction and its solution moved as a point.
    const Vector moved =
        Db(scene).Get<int>(TRACKER, t, TRACKER_WANTFAR) ? TransformDirection(seed, m) : CarryPoint(seed, m, s);
    if (moved != seed) Db(scene).Put(moved, TRACKER, t, TRACKER_SEED);
  }
}

// What has to change depends on the frame the stored transform is relative to. A free mesh lives
// in the world and takes the whole change. A mesh on an object is carried by its host and needs
// only its offset scaled. A mesh on a tracker depends on whether a camera, the scene or a moving
// object is being changed.
void TransformApplier::ApplyMesh(int mesh, const Transform& m, double s) {
  const bool locked = Db(scene).Get<int>(MESH, mesh, MESH_LOCK) != 0;
  const int host = Db(scene).Get<int>(MESH, mesh, MESH_PARENT), tracker = Meshes(scene).GetParentTracker(mesh);
  Transform own = Db(scene).Get<Transform>(MESH, mesh, MESH_TRANSFORM);
  bool write = true;
  if (tracker < 0 && host < 0) {
    own = Carry(own, m, s);
  } else if (tracker < 0) {
    // A far mesh on an object is the exception: its stored transform takes the turn too. It is
    // written here at once because the common write below is skipped when s is 1.
    if (Db(scene).Get<int>(MESH, mesh, MESH_ISFAR) && !IsIdentityRotation(m)) {
      own = m * own;
      if (!locked) Db(scene).Put(own, MESH, mesh, MESH_TRANSFORM);
    }
    write = s != 1;
    own.t = own.t * s;
  } else if (cameraOrScene) {
    if (Objects(scene).IsCamera(Trackers(scene).GetTkObject(tracker))) {
      if (locked)
        Windows(scene).WarnLocked();
      else
        SetMeshTransform(scene, mesh, MeshFrame(mesh), Carry(meshPlace[mesh], m, s));
      write = false;
    } else {
      // The tracker belongs to a moving object, which carries the mesh in the world, so only the
      // offset from the tracker is scaled.
      own.t = own.t * s;
    }
  } else {
    own = Carry(own, m, s);
  }
  if (write) {
    if (locked)
      Windows(scene).WarnLocked();
    else
      Db(scene).Put(own, MESH, mesh, MESH_TRANSFORM);
  }
  // The size is kept apart from the transform, whose rotation never takes the factor: a scale of
  // (1, 1, 2) with s = 0.5 becomes (0.5, 0.5, 1).
  if (s != 1 && !locked) Db(scene).Put(Db(scene).Get<Vector>(MESH, mesh, MESH_SCALE) * s, MESH, mesh, MESH_SCALE);
}

void TransformApplier::ApplyObjectMeshes(int object, const Transform& m, double s) {
  for (int mesh = 0; mesh < std::ssize(meshFollows); ++mesh) {
    if (!meshFollows[mesh]) continue;
    const int tracker = Meshes(scene).GetParentTracker(mesh);
    // A mesh on a tracker belongs to the tracker's object even if its parent attribute names
    // another, so no mesh is handled for two objects.
    const bool ours = tracker >= 0 ? Trackers(scene).GetTkObject(tracker) == object
                                   : Db(scene).Get<int>(MESH, mesh, MESH_PARENT) == object;
    if (ours) ApplyMesh(mesh, m, s);
  }
}

// Points that do not move are not written and raise no warning. The lock holds back the seed
// points only; way points and end points are carried regardless.
void TransformApplier::ApplyFlex(int flex, const Transform& m, double s) {
  const bool locked = Db(scene).Get<int>(FLEX, flex, FLEX_LOCK) != 0;
  for (const int attribute : {FLEX_SEED, FLEX_WAY}) {
    for (int i = 0; i < Db(scene).CountOrZero(FLEX, flex, attribute); ++i) {
      const Vector p = Db(scene).Get<Vector>(FLEX, flex, attribute, i), moved = CarryPoint(p, m, s);
      if (moved == p) continue;
      if (attribute == FLEX_SEED && locked)
        Windows(scene).WarnLocked();
      else
        Db(scene).Put(moved, FLEX, flex, attribute, i);
    }
  }
  for (const auto& [point, flag] : {std::pair{FLEX_START, FLEX_HAS_START}, std::pair{FLEX_END, FLEX_HAS_END}}) {
    // An end point without its flag is not in use, so its stored value is left alone.
    if (!Db(scene).Get<int>(FLEX, flex, flag)) continue;
    const Vector p = Db(scene).Get<Vector>(FLEX, flex, point), moved = CarryPoint(p, m, s);
    if (moved != p) Db(scene).Put(moved, FLEX, flex, point);
  }
}

// Passing -1 selects the flexes that belong to no object, which is how ApplyToWorldItems reaches
// them.
void TransformApplier::ApplyObjectFlexes(int object, const Transform& m, double s) {
  for (int flex = 0; flex < Db(scene).CountOrZero(FLEX); ++flex) {
    if (Db(scene).Count(FLEX, flex) > 0 && Db(scene).Get<int>(FLEX, flex, FLEX_OBJ) == object) ApplyFlex(flex, m, s);
  }
}

// The stored shape follows its trackers: what it stores depends on its kind, not on whether it is solved now.
void TransformApplier::ApplyConstraint(int constraint, const Transform& m, double s) {
  const AdvCnsDescription* kind = FindAdvCnsDescription(Db(scene).GetS(ADVCNS, constraint, ADVCNS_KIND));
  // Unknown kinds, and kinds whose result type carries no geometry, have nothing to move.
  if (!kind || kind->ResultType() <= RESTY_SOLVED) return;
  std::array<Vector, 4> geometry;
  // The four result vectors are addressed by offset, so their attributes must stay consecutive.
  // MoveConstraintResult decides from the result type how each of them is treated.
  for (int k = 0; k < 4; ++k) geometry[k] = Db(scene).Get<Vector>(ADVCNS, constraint, ADVCNS_RESULT + k);
  MoveConstraintResult(kind->ResultType(), geometry, m, s);
  for (int k = 0; k < 4; ++k) Db(scene).Put(geometry[k], ADVCNS, constraint, ADVCNS_RESULT + k);
}

// Expects `m` in the frame the belongings are stored in. Callers that have already moved the
// object's path in the world pass a default Transform, so that only the scale reaches its
// contents.
void TransformApplier::ApplyBelongings(int object, const Transform& m, double s) {
  for (int row = 0; row < AdvCns(scene).ObjConstraintCount(object); ++row)
    ApplyConstraint(AdvCns(scene).ObjConstraint(object, row), m, s);
  ApplyTrackers(object, m, s);
  ApplyObjectMeshes(object, m, s);
  ApplyObjectFlexes(object, m, s);
}

// A pivot marked as done is left in place with a warning, although the rest of the change still
// goes ahead.
void TransformApplier::MovePivot(int object, const Transform& pivot) {
  if (Db(scene).Get<int>(OBJECT, object, OBJ_GEO_DONE))
    Windows(scene).WarnLocked();
  else
    Db(scene).Put(pivot, OBJECT, object, OBJ_GEO_PIVOT);
}

void TransformApplier::ApplyCamera(int camera) {
  const Transform& x = xfm;
  const double s = scale;
  ApplyPaths(camera, x, false, s);
  if (s != 1) Objects(scene).ScaleObjAnaDist(camera, s);
  ApplyBelongings(camera, x, s);
  for (int o = 0; o < Db(scene).Count(OBJECT); ++o) {
    // Only the roots among this camera's objects are taken; GeoH children are reached through
    // ApplyGeoChild and would otherwise be carried twice.
    if (o == camera || Db(scene).Count(OBJECT, o) == 0 || Objects(scene).GetObjCamera(o) != camera ||
        Objects(scene).GetGeoParent(o) >= 0)
      continue;
    if (Objects(scene).GetObjSolveMode(o) == SOLVEMD_GEOH) {
      // A root has no parent frame, so its pivot is carried directly in the world. ScaleGeoObject
      // then gets false, because Carry has already scaled the pivot's position.
      MovePivot(o, Carry(Db(scene).Get<Transform>(OBJECT, o, OBJ_GEO_PIVOT), x, s));
      if (s != 1) ScaleGeoObject(scene, o, false, s);
    }
    ApplyPaths(o, x, false, s);
    // Trackers and meshes of a moving object are stored relative to it and follow its carried
    // path, so only their distances need scaling.
    if (s != 1) ApplyBelongings(o, Transform{}, s);
    for (const int child : Objects(scene).GetGeoChildren(o)) ApplyGeoChild(child, x, s);
  }
}

void TransformApplier::ApplyObject(int object) {
  const Transform& x = xfm;
  const double s = scale;
  const bool geoh = Objects(scene).GetObjSolveMode(object) == SOLVEMD_GEOH;
  const bool hasChildren = !Objects(scene).GetGeoChildren(object).empty();
  Transform r = x;
  if (geoh) {
    const Transform pivot = Db(scene).Get<Transform>(OBJECT, object, OBJ_GEO_PIVOT);
    const int parent = Objects(scene).GetGeoParent(object);
    if (parent < 0) {
      MovePivot(object, Carry(pivot, x, s));
    } else {
      const Transform& p = objPose[parent];
      // The pivot goes from the parent's frame to the world, is carried there and comes back. With
      // the parent at (10, 0, 0), a pivot at (1, 0, 0), a shift of (0, 0, 5) and s = 2, it passes
      // through (11, 0, 0) and (22, 0, 5) to (12, 0, 5). The parent's pose is the one recorded
      // before the change.
      MovePivot(object, Transform::Invert(p) * Carry(p * pivot, x, s));
    }
    // The pivot has moved; its joints' limits and lock values follow the new units.
    if (s != 1) ScaleGeoObject(scene, object, false, s);
  } else if (!hasChildren) {
    const int at = ClampToShot(object, frame);
    if (mode == 0) {
      const Transform worldFromObject = Objects(scene).GetObjTransformValue(object, at);
      Transform scaled = worldFromObject;
      scaled.t = scaled.t * s;
      // Expresses the world change in the object's own frame. For an object at (10, 0, 0) with s =
      // 2 and no turn or shift, `r` is a shift of (10, 0, 0): a tracker at the object's origin
      // goes to (10, 0, 0) in its frame.
      r = Transform::Invert(worldFromObject) * (x * scaled);
    } else if (mode == 1) {
      Transform worldFromObject;
      Objects(scene).GetObjTransform(object, at, worldFromObject);
      r = x * worldFromObject;
    }
  }
  // Only an object without GeoH solving and without children is changed in its own frame. In the
  // other cases `r` is still the world change, so the path is carried directly and the belongings
  // need the scale alone.
  const bool relative = !geoh && !hasChildren;
  ApplyPaths(object, r, relative, s);
  if (relative)
    ApplyBelongings(object, r, s);
  else if (s != 1)
    ApplyBelongings(object, Transform{}, s);
  // `r` differs from the requested change only for an object without children, so any child
  // visited here gets the world change itself.
  for (const int child : Objects(scene).GetGeoChildren(object)) ApplyGeoChild(child, r, s);
}

// Every level gets the same `m`, because each path key is carried directly in the world and not
// relative to the parent.
void TransformApplier::ApplyGeoChild(int child, const Transform& m, double s) {
  ApplyPaths(child, m, false, s);
  if (s != 1) {
    // A child's pivot sits in its parent's frame, so it scales with the rest of its distances.
    ScaleGeoObject(scene, child, true, s);
    ApplyTrackers(child, Transform{}, s);
    ApplyObjectMeshes(child, Transform{}, s);
    ApplyObjectFlexes(child, Transform{}, s);
  }
  for (const int grandchild : Objects(scene).GetGeoChildren(child)) ApplyGeoChild(grandchild, m, s);
}

// Handles what belongs to no object. It runs once per change; done inside ApplyCamera, these items
// would be carried again for each camera in the scene.
void TransformApplier::ApplyToWorldItems() {
  for (int mesh = 0; mesh < std::ssize(meshFollows); ++mesh) {
    if (meshFollows[mesh] && Db(scene).Get<int>(MESH, mesh, MESH_PARENT) < 0 &&
        Meshes(scene).GetParentTracker(mesh) < 0)
      ApplyMesh(mesh, xfm, scale);
  }
  ApplyObjectFlexes(-1, xfm, scale);
  // Changing the whole scene moves free meshes even without `affectMeshes`, but lights still need
  // it.
  if (!affectMeshes) return;
  for (int light = 0; light < Db(scene).CountOrZero(LITE); ++light) {
    if (Db(scene).Count(LITE, light) == 0) continue;
    const Vector p = Db(scene).Get<Vector>(LITE, light, LITE_POS);
    const Vector moved = Db(scene).Get<int>(LITE, light, LITE_KIND) == kDirectionalLight
                             ? TransformDirection(p * scale, xfm)
                             : CarryPoint(p, xfm, scale);
    if (moved != p) Db(scene).Put(moved, LITE, light, LITE_POS);
  }
}

// A mesh that should stay may still have moved with its host, so its recorded place is written
// back. For a mesh on a moving host this holds at the recorded frame only; at other frames it goes
// where the new path takes it.
void TransformApplier::RestoreStillMeshes() {
  for (int mesh = 0; mesh < std::ssize(meshFollows); ++mesh) {
    if (meshFollows[mesh] || Db(scene).Count(MESH, mesh) == 0) continue;
    if (Db(scene).Get<int>(MESH, mesh, MESH_ISFAR)) {
      if (Db(scene).Get<Transform>(MESH, mesh, MESH_TRANSFORM) == meshPlace[mesh]) continue;
      if (Db(scene).Get<int>(MESH, mesh, MESH_LOCK))
        Windows(scene).WarnLocked();
      else
        Db(scene).Put(meshPlace[mesh], MESH, mesh, MESH_TRANSFORM);
    } else if (GetMeshTransform(scene, mesh, MeshFrame(mesh)) != meshPlace[mesh]) {
      SetMeshTransform(scene, mesh, MeshFrame(mesh), meshPlace[mesh]);
    }
  }
}

// Uses a fresh applier for each call, so no recorded pose or mesh place can leak from one change
// into the next.
int ApplyObjectTransform(MrvI& scene, int object, int frame, const Transform& xfm, int mode, bool affectMeshes,
                         double scale) {
  return TransformApplier(scene).Apply(object, frame, xfm, mode, affectMeshes, scale);
}

void TransformWhole(MrvI& scene, int object, int frame, const Transform& change, bool affectMeshes, double scale) {
  ApplyObjectTransform(scene, object, frame, change, 0, affectMeshes, scale);
}

namespace {

// Initialising this constant installs the function as a side effect: the comma operator makes the
// assignment, then yields true.
const bool kInstalled = (InstalledSceneWork().transformWhole = TransformWhole, true);

}  // namespace
