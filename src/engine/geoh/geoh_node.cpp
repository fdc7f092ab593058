/*
 * Builds the tree of an object hierarchy from the scene, poses it at a frame and measures how far
 * its trackers are from where they should be. Settings, matrices and camera data flow from parent
 * to child, so a node's parent must be brought up to date before the node itself. The pose comes
 * either from the lock values, through LoadParams, AcceptParams and ComputeMatrices, or from the
 * stored path, through EvaluateAtFrame. Projection then needs that pose, the camera from
 * SetupCamera and the samples from GatherPoints. Entry i of the tracker list, the samples and the
 * projected points belongs to the same tracker throughout.
 */
#include "engine/geoh/geoh_node.h"

#include <algorithm>
#include <cmath>

#include "core/prefs/ids/perspective_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/geoh/geoh_joints.h"
#include "engine/geoh/geoh_rig.h"
#include "engine/geoh/geoh_solver.h"
#include "engine/lens/solver_lens.h"
#include "engine/mesh/mesh_cache.h"
#include "engine/tracking/track_step.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"

namespace {

Transform Inverse(const Transform& xf) { return Transform::Invert(xf); }

/// The mesh a node uses of its own: the only one, or the first its tables fit, or the first.
int ChooseMesh(const MrvI& scene, int object) {
  const std::vector<int> meshes = Objects(scene).GetObjectMeshes(object);
  if (meshes.empty()) return -1;
  if (meshes.size() > 1) {
    for (const int mesh : meshes) {
      if (Objects(scene).IsGeoMeshValid(object, mesh)) return mesh;
    }
  }
  return meshes.front();
}

}  // namespace

// The step count is bounded by the number of objects, so a loop of parents in the scene ends the
// walk instead of hanging it; the result is then just some member of the loop.
int GeoHRoot(const MrvI& scene, int object) {
  for (int steps = 0, parent; (parent = Objects(scene).GetGeoParent(object)) >= 0 && steps <= Db(scene).Count(OBJECT);
       ++steps)
    object = parent;
  return object;
}

bool IsGeoLiveSolved(const MrvI& scene, int object) {
  return Db(scene).Get<bool>(OBJECT, object, OBJ_GEO_LIVE_SOLVE) || Objects(scene).HasLivePreviewAncestor(object);
}

// The tree starts at the root whichever object is asked for, so a caller that wants the object's
// own node has to look it up with Find.
std::unique_ptr<JeoNode> BuildGeoHTree(MrvI& scene, int object) {
  if (object < 0 || object >= Db(scene).Count(OBJECT)) return nullptr;
  return std::make_unique<JeoNode>(scene, GeoHRoot(scene, object), nullptr);
}

JeoNode::JeoNode(MrvI& mrvi, int objectIndex, JeoNode* parentNode)
    : scene(&mrvi), object(objectIndex), parent(parentNode) {
  MrvI& s = *scene;
  const Address at{OBJECT, object};
  spinny = Db(s).Get<int>(at, OBJ_GEO_SPINNY) != 0;
  deformerKind = Db(s).Get<int>(at, OBJ_GEO_FANCY_BONES);
  rotationOrder = Db(s).Get<int>(at, OBJ_GEO_ROT_ORDER);
  // Only the root looks up the camera, shot and image size; the other nodes copy them, so the
  // whole tree sees one view. Without a camera the root falls back to neutral values such as a
  // world size and aspect of 1.
  if (parent) {
    camera = parent->camera, shot = parent->shot, channelMode = parent->channelMode;
    width = parent->width, height = parent->height, worldSize = parent->worldSize;
    widthFactor = parent->widthFactor, aspect = parent->aspect;
    pixelScale = parent->pixelScale, pixelOffset = parent->pixelOffset;
  } else {
    camera = Objects(s).GetObjCamera(object);
    shot = camera >= 0 ? Objects(s).GetObjShot(camera) : -1;
    channelMode = shot >= 0 ? Db(s).Get<int>(SHOT, shot, SHOT_GEO_CHANNEL) : 0;
    const ShotImageSize size = shot >= 0 ? Shots(s).GetShotImageSize(shot) : ShotImageSize{};
    width = size.width, height = size.height;
    worldSize = camera >= 0 ? Objects(s).GetObjWorldSize(camera) : 1;
    // Turns squared pixels into squared fractions of the image width, so that errors don't depend
    // on the resolution: 19.2 pixels in an image 1920 wide give 368.64 / 3686400 = 0.0001.
    widthFactor = width ? 1.0 / (double(width) * width) : 1;
    aspect = shot >= 0 ? Db(s).Get<double>(SHOT, shot, SHOT_ASPECT) : 1;
    pixelScale = {width / 2.0, height / 2.0};
    // The extra half pixel puts the centre of the first pixel at 0. For a width of 1920, u = -1
    // maps to -960 + 959.5 = -0.5, the left edge of that pixel, and u = 1 maps to 1919.5.
    pixelOffset = {width / 2.0 - 0.5, height / 2.0 - 0.5};
  }
  pivot = Db(s).Get<Transform>(at, OBJ_GEO_PIVOT);
  for (int k = 0; k < 6; ++k) {
    minimum[k] = Db(s).Get<double>(at, OBJ_GEO_MIN + k);
    maximum[k] = Db(s).Get<double>(at, OBJ_GEO_MAX + k);
  }
  for (const int tracker : Db(s).List<int>(at, OBJ_TRACKERS)) {
    // The per-frame test comes first, so a tracker with its own 3-D path is fitted to that path
    // even if its axes are locked too. One that has neither a path nor all three axes locked is
    // left out.
    if (Db(s).Get<int>(TRACKER, tracker, TRACKER_ISSOLVED) == TKSOLVE_PER_FRAME) {
      trackers.push_back({tracker, true});
    } else if ((Db(s).Get<int>(TRACKER, tracker, TRACKER_AXLOCK) & TKLOCK_ANY) == TKLOCK_XYZ) {
      trackers.push_back({tracker, false});
    }
  }
  mesh = ChooseMesh(s, object);
  if (mesh >= 0) {
    meshScale = Db(s).Get<Vector>(MESH, mesh, MESH_SCALE);
    meshTransform = Db(s).Get<Transform>(MESH, mesh, MESH_TRANSFORM);
  } else if (parent) {
    // A child without a mesh of its own works on its parent's, whether or not the parent has one.
    mesh = parent->mesh, meshScale = parent->meshScale, inheritsMesh = true;
  }
  for (const int child : Objects(s).GetGeoChildren(object)) {
    // A damaged project may list a node twice or in a loop; each object enters the tree once.
    bool seen = false;
    for (const JeoNode* up = this; up && !seen; up = up->parent) seen = up->object == child;
    if (!seen) children.push_back(std::make_unique<JeoNode>(s, child, this));
  }
}

JeoNode* JeoNode::Find(int target) {
  if (object == target) return this;
  for (const auto& child : children) {
    if (JeoNode* found = child->Find(target)) return found;
  }
  return nullptr;
}

void JeoNode::SetDone(bool done, bool recurse) {
  if (object >= 0) Db(*scene).Put(done, OBJECT, object, OBJ_GEO_DONE);
  if (recurse) {
    for (const auto& child : children) child->SetDone(done, true);
  }
}

// The solver's variable count must be known before this call: it starts at 0, which makes the
// answer false. A node with its own mesh needs at least one vertex outside its don't-track list;
// one on an inherited mesh needs vertices assigned to it.
void JeoNode::DecideImageBased(bool trackerMode) {
  imageBased = false;
  if (mesh < 0 || !trackers.empty() || trackerMode || cumulativeVariables == 0) return;
  const MrvI& s = *scene;
  if (!inheritsMesh) {
    imageBased = Db(s).Count(OBJECT, object, OBJ_GEO_DONT_TRACK) < Db(s).Count(MESH, mesh, MESH_VTX) &&
                 Objects(s).GetObjSolveMode(object) == SOLVEMD_GEOH;
  } else {
    imageBased = Objects(s).IsGeoMeshValid(object, mesh) && Db(s).Count(OBJECT, object, OBJ_GEO_VERTICES) > 0;
  }
}

void JeoNode::ReleaseMeshCache() {
  // An inherited mesh can still be -1, when no ancestor has one, hence the index check.
  if (inheritsMesh && mesh >= 0 && mesh < Db(*scene).Count(MESH)) GMCache::DropMesh(Db(*scene), mesh);
  for (const auto& child : children) child->ReleaseMeshCache();
}

void JeoNode::LoadParams(int frame, bool recurse) {
  const MrvI& s = *scene;
  freeMask = 0;
  for (int k = 0; k < 6; ++k) {
    if (!IsGeoParamLocked(s, object, k, frame)) freeMask |= 1 << k;
    // If the limits are crossed, the maximum wins, because it is applied last. The distance below
    // is read without a clamp.
    loaded[k] = std::min(std::max(GetGeoLockValue(s, object, k, frame), minimum[k]), maximum[k]);
  }
  if (!IsGeoParamLocked(s, object, GEO_DIST, frame)) freeMask |= 1 << GEO_DIST;
  distanceTarget = GetGeoLockValue(s, object, GEO_DIST, frame);
  // Clears the six pose bits, so at a key frame the solver can't move the pose; the distance bit
  // keeps its own lock state.
  if (Objects(s).IsGeoKeyFrame(object, frame)) freeMask &= ~0x3F;
  if (recurse) {
    for (const auto& child : children) child->LoadParams(frame, true);
  }
}

bool JeoNode::AcceptParams(bool recurse, int mode) {
  bool changed = false;
  for (int k = 0; k < 6; ++k) {
    if (freeMask & (1 << k)) continue;
    // Written as a negated equality so that a NaN on either side counts as a change.
    if (!(applied[k] == loaded[k])) applied[k] = loaded[k], changed = true;
  }
  if (mode == -1 || (mode == 0 && !changed)) return changed;
  ComputeMatrices(false);
  if (recurse) {
    // The children get mode 1 because their world matrices depend on this node's: they must be
    // recomputed even when their own parameters haven't changed.
    for (const auto& child : children) child->AcceptParams(true, 1);
  }
  return changed;
}

// The pivot places the joint in the parent's frame and the local transform moves it from there.
// toWorld and meshRelative chain onto the parent's, so calling this with a stale parent gives a
// stale result.
void JeoNode::ComputeMatrices(bool recurse) {
  local = GeoValuesTransform(applied, rotationOrder);
  const Transform q = pivot * local;
  if (inheritsMesh || mesh < 0) {
    meshRelative = parent ? parent->meshRelative * q : Transform();
  } else {
    meshRelative = Inverse(meshTransform);
  }
  toWorld = parent ? parent->toWorld * q : q;
  if (recurse) {
    for (const auto& child : children) child->ComputeMatrices(true);
  }
}

void JeoNode::EvaluateAtFrame(int frame, bool recurse, bool useParameters) {
  MrvI& s = *scene;
  Transform world;
  poseInvalid = false;
  if (useParameters && Objects(s).GetObjSolveMode(object) == SOLVEMD_GEOH) {
    std::array<double, 6> values{};
    const std::optional<std::array<double, 6>> cached = CachedGeoValues(s, object);
    for (int k = 0; k < 6; ++k) {
      const bool keyed = FindGeoLockKey(s, k, object, frame) >= 0;
      // The values of the last evaluation take precedence over the lock values, except for a
      // parameter with a lock key at this frame, where the key decides.
      values[k] = cached && !keyed ? (*cached)[k] : GetGeoLockValue(s, object, k, frame);
    }
    world = pivot * GeoValuesTransform(values, rotationOrder);
    if (parent) world = parent->toWorld * world;
  } else {
    poseInvalid = Objects(s).GetObjTransform(object, frame, world) == KEY_NONE;
  }
  // Works backwards from the world pose: undoing the parent and then the pivot leaves the joint's
  // own transform, from which the applied parameters are read.
  const Transform relative = parent ? Inverse(parent->toWorld) * world : world;
  local = Inverse(pivot) * relative;
  const std::array<double, 6> values = GeoTransformValues(local, rotationOrder);
  std::copy(values.begin(), values.end(), applied.begin());
  if (inheritsMesh || mesh < 0) {
    meshRelative = parent ? parent->meshRelative * relative : Transform();
  } else {
    meshRelative = Inverse(meshTransform);
  }
  // Must be set before the children are visited, since each of them inverts it to find its pose
  // relative to this node.
  toWorld = world;
  if (recurse) {
    for (const auto& child : children) child->EvaluateAtFrame(frame, true, false);
  }
}

void JeoNode::SetupCamera(int frame, bool recurse) {
  const MrvI& s = *scene;
  if (parent) {
    cameraTransform = parent->cameraTransform, inverseCamera = parent->inverseCamera;
    tanHalf = parent->tanHalf, focalFactor = parent->focalFactor, nearDistance = parent->nearDistance;
    lensDistorts = parent->lensDistorts, lensFrame = parent->lensFrame, lens = parent->lens;
  } else if (camera >= 0) {
    Objects(s).GetObjTransform(camera, frame, cameraTransform);
    inverseCamera = Inverse(cameraTransform);
    tanHalf = std::tan(Objects(s).GetObjFOV(camera, frame) / 2);
    focalFactor = 1 / tanHalf;
    lensDistorts = Objects(s).ObjLensHasDistortion(camera);
    lensFrame = frame;
    lens = lensDistorts ? std::make_shared<const SolverLens>(Objects(s).GetObjLensParams(camera, frame),
                                                             Shots(s).GetShotAspect(Objects(s).GetObjShot(camera)))
                        : nullptr;
    nearDistance = Db(s).Get<double>(SCENE, SCENE_PNEAR);
    // A scene near plane of 0 means unset; the preference is then scaled by the world size, so a
    // preference of 0.01 in a world of size 100 gives 1.
    if (nearDistance == 0) nearDistance = PrefDouble(Pref::relNearClip) * worldSize;
  }
  if (recurse) {
    for (const auto& child : children) child->SetupCamera(frame, true);
  }
}

// The loaded values are taken for the pose whether or not a parameter is free, which is why the
// free mask is cleared. The matrices have to be computed before toWorld is stored, and the
// parent's must already hold the same frame.
void JeoNode::StoreResults(int frame, bool recurse, bool interpolate) {
  SetupCamera(frame, false);
  LoadParams(frame, false);
  freeMask = 0;
  std::copy(loaded.begin(), loaded.end(), applied.begin());
  ComputeMatrices(false);
  Db(*scene).Put(1.0f, OBJECT, object, OBJ_GEO_FRAME_ERROR, frame);
  Objects(*scene).SetObjTransform(object, frame, {toWorld, KEY_KEYED}, PATH_SOLVED);
  if (interpolate) Objects(*scene).InterpolateObjPath(object, false);
  if (recurse) {
    for (const auto& child : children) child->StoreResults(frame, true, interpolate);
  }
}

bool JeoNode::SolveChildren(int frame, int direction, bool interpolate, bool evaluation) {
  bool ok = true;
  for (const auto& child : children) {
    if (child->joined) {
      // A joined child is already part of the current solve, so it is passed over, but the search
      // goes on below it for children that need their own. The call stands to the left of `&& ok`
      // so that a failure doesn't stop the remaining children from being solved.
      ok = child->SolveChildren(frame, direction, interpolate, evaluation) && ok;
    } else {
      JeoSolver solver(*child, frame, direction, interpolate);
      ok = solver.Solve(evaluation, -1) && ok;
    }
  }
  return ok;
}

// Trackers without a usable position at this frame are removed from the node's list, not just
// skipped, so a later call on the same node no longer considers them.
void JeoNode::GatherPoints(int frame) {
  MrvI& s = *scene;
  trackedThisPass = 0;
  // Sized for every tracker first; those that give no sample are left out as the list closes up.
  samples.Resize(int(trackers.size()));
  const bool live = IsGeoLiveSolved(s, object);
  std::vector<JeoTrackerEntry> kept;
  for (JeoTrackerEntry entry : trackers) {
    const Vector seed = Db(s).Get<Vector>(TRACKER, entry.tracker, TRACKER_SEED);
    entry.weight = Trackers(s).GetTkWeight(entry.tracker, frame);
    if (entry.solved3d) {
      const IndividKey path = Db(s).Get<IndividKey>(TRACKER, entry.tracker, TRACKER_INDPATH, frame);
      if (path.status == KEY_NONE) continue;
      entry.world = {path.x, path.y, path.z};
      entry.state = 2;
    } else {
      MvPoint position;
      bool tracked = false;
      bool valid = Trackers(s).GetTkPos(entry.tracker, frame, position) & TK_VALID;
      // A missing 2-D position is tracked on the spot, unless the tracker is done or disabled. In
      // live preview nothing is tracked and the sample is dropped.
      if (!valid && !Db(s).Get<bool>(TRACKER, entry.tracker, TRACKER_DONE) &&
          Trackers(s).TkEnabled(entry.tracker, frame)) {
        if (live) continue;
        RunTrackerAtFrame(s, entry.tracker, frame);
        valid = Trackers(s).GetTkPos(entry.tracker, frame, position) & TK_VALID;
        tracked = true;
      }
      if (!valid) continue;
      entry.pixel = {position.x * pixelScale.x + pixelOffset.x, position.y * pixelScale.y + pixelOffset.y};
      entry.state = tracked ? 1 : 0;
      trackedThisPass += tracked;
    }
    // The kept count can't run ahead of the tracker being read, so the samples close up without
    // gaps and stay in step with `kept`.
    samples.Set(int(kept.size()), seed);
    kept.push_back(entry);
  }
  trackers = std::move(kept);
  samples.Resize(int(trackers.size()));
}

Transform JeoNode::CameraFromNode() const { return inverseCamera * toWorld; }

void JeoNode::ProjectAllPoints() {
  const int count = samples.Count();
  projected.Resize(count);
  // The bounds start inverted, so the first valid sample sets all four; if no sample is valid they
  // stay inverted. Of 150 samples, 128 go through the block routine and 22 through the other.
  bounds = {1e30, 1e30, -1e30, -1e30};
  const int blocks = count >= kJeoBlock ? count / kJeoBlock * kJeoBlock : 0;
  if (blocks) ProjectPointsBlock(0, blocks);
  ProjectPoints(blocks, count);
}

namespace {

/// A classic lens with only its quadratic term, centred: its factor is applied even where the sample is dropped.
bool IsSimpleRadial(const SolverLens& lens) { return !lens.isAdvanced && lens.simpleCentred; }

}  // namespace

// The camera looks along -z, so the depth is -c.z. With tanHalf = 0.5, a point at x = 1 and depth
// 10 gives 1 / 0.5 / 10 = 0.2, which is pixel 0.2 * 960 + 959.5 = 1151.5 in an image 1920 wide. A
// sample outside the margin keeps its pixel position but gets a zero validity word and doesn't
// widen the bounds.
void JeoNode::ProjectSample(int i, const Transform& cameraFromNode, bool block) {
  const Vector c = TransformPoint(samples.At(i), cameraFromNode);
  const double d = -c.z;
  bool valid = d > nearDistance;
  double* const x = projected.X();
  double* const y = projected.Y();
  double* const word = projected.Z();
  if (!valid && !block) {
    x[i] = y[i] = word[i] = 0;
    return;
  }
  const double divisor = d == 0 ? 1 : d;
  MvPoint uv{c.x / tanHalf / divisor, -aspect * c.y / tanHalf / divisor};
  if (lens && (valid || IsSimpleRadial(*lens))) {
    bool inside = true;
    uv = lens->Distort(uv, focalFactor, &inside);
    valid = valid && inside;
  }
  const double u = uv.x * pixelScale.x + pixelOffset.x, v = uv.y * pixelScale.y + pixelOffset.y;
  x[i] = u, y[i] = v;
  valid = valid && u >= margin && u <= width - 1 - margin && v >= margin && v <= height - 1 - margin;
  word[i] = valid ? kJeoValidWord : 0;
  if (valid) bounds = {std::min(bounds[0], u), std::min(bounds[1], v), std::max(bounds[2], u), std::max(bounds[3], v)};
}

void JeoNode::ProjectPoints(int first, int end) {
  const Transform m = CameraFromNode();
  for (int i = first; i < end; ++i) ProjectSample(i, m, false);
}

void JeoNode::ProjectPointsBlock(int first, int end) {
  const Transform m = CameraFromNode();
  for (int block = first; block < end; block += kJeoBlock) {
    for (int i = block; i < block + kJeoBlock; ++i) ProjectSample(i, m, true);
  }
}

void JeoNode::WriteTrackers(int frame) {
  if (!trackedThisPass) return;
  // The pose may have changed since the last projection, so the pixels are refreshed before they
  // are written as keys.
  ProjectAllPoints();
  for (int i = 0; i < int(trackers.size()); ++i) {
    if (trackers[i].state != 1) continue;
    // Undoes the pixel mapping of ProjectSample: for a width of 1920, pixel 959.5 gives 2 * 960 /
    // 1920 - 1 = 0, the image centre.
    const MvPoint uv{2 * (PixelX(i) + 0.5) / width - 1, 2 * (PixelY(i) + 0.5) / height - 1};
    Trackers(*scene).SetTkKey(trackers[i].tracker, frame, uv, true);
    RunTrackerAtFrame(*scene, trackers[i].tracker, frame);
  }
}

void JeoNode::MarkTrackersSolved() {
  for (const JeoTrackerEntry& entry : trackers) {
    if (Db(*scene).Get<int>(TRACKER, entry.tracker, TRACKER_ISSOLVED) != TKSOLVE_NONE) continue;
    Db(*scene).Put(Db(*scene).Get<Vector>(TRACKER, entry.tracker, TRACKER_SEED), TRACKER, entry.tracker, TRACKER_SOLVE);
    Db(*scene).Put(TKSOLVE_STATIC, TRACKER, entry.tracker, TRACKER_ISSOLVED);
  }
}

// The weight is stored beside an error that already includes it, so both can be summed separately.
// A tracker of weight 0 gives a zero second number, which JeoNodeEval::Count treats as not
// contributing. The 3-D errors are made relative to the world size, as the 2-D ones are to the
// image width: 1 unit in a world of size 100 gives 0.0001.
void JeoNode::ComputeResiduals(std::span<std::array<double, 2>> pairs) const {
  for (int i = 0; i < int(std::min(trackers.size(), pairs.size())); ++i) {
    const JeoTrackerEntry& entry = trackers[i];
    const double c = entry.weight;
    double error;
    if (entry.solved3d) {
      const Vector w = TransformPoint(samples.At(i), toWorld) - entry.world;
      error = c * Dot(w, w) / (worldSize * worldSize);
    } else {
      const double du = PixelX(i) - entry.pixel.x, dv = (PixelY(i) - entry.pixel.y) / aspect;
      error = c * widthFactor * (du * du + dv * dv);
    }
    pairs[i] = {error, c};
  }
}

// Memory from the aligned operator new must go back through the matching aligned delete with the
// same alignment, which the default deleter doesn't do for plain doubles.
void JeoPointArrays::Free::operator()(double* values) const { ::operator delete[](values, std::align_val_t{64}); }

// Shrinking keeps the buffers and their contents, which GatherPoints relies on when it trims the
// list after filling it. After growth the values are uninitialised.
void JeoPointArrays::Resize(int count) {
  count = std::max(count, 0);
  if (count > capacity_) {
    const auto make = [count] { return std::unique_ptr<double[], Free>(new (std::align_val_t{64}) double[count]); };
    x_ = make(), y_ = make(), z_ = make();
    capacity_ = count;
  }
  count_ = count;
}

void JeoPointArrays::Release() {
  x_.reset(), y_.reset(), z_.reset();
  count_ = capacity_ = 0;
}
