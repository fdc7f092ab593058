// A skin becomes a GeoH rig: each bone is a GeoH object that drives the vertices it weights, the root carries the
// mesh at its bind placement, and each bone's pivot is its bind placement relative to its parent bone's. The FBX and
// the shared-scene imports find the bones and their objects in their own ways, then build the rig here.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/math/transform.h"

class MrvI;

struct SkinRigBone {
  std::string name;  ///< for messages
  int object = -1;   ///< the bone's moving object, confirmed for the mesh; -1 for a bone left out
  /// The object of the bone's node also when the bone is left out because another rig holds it: a bone below it
  /// still takes its pivot from this bone's bind. -1 to take `object`.
  int linked = -1;
  Transform bind;  ///< the bone's world placement when the skin was bound, without scale, in scene axes
  /// The points the bone weights (original point numbers of the mesh) and their weights; a later entry for a point
  /// replaces an earlier one.
  std::vector<int> points;
  std::vector<double> weights;
  /// Why the bone's weights are not taken; logged, and counted as an error, where the rig reads the weights.
  std::string weightsRefused;
};

struct SkinRigOptions {
  int keyMode = 0;  ///< 0 none, 1 first frame, 2 last, 3 `keyFrame`, 4 every frame: where the pose is keyed
  int firstFrame = 0, lastFrame = 0, keyFrame = 0;
  int verbosity = 0;  ///< 2 or more writes the detail lines
  /// The caller has taken out of the rig what belongs to none of its bones.
  bool pruned = false;
  /// The joints matched no weights: only the mesh is re-parented and the pivots are set.
  bool placeOnly = false;
  /// Keys the rig's pose at a frame, as each import does it; without it nothing is keyed.
  std::function<void(int frame)> keyPose;
};

/// Takes a GeoH object that belongs to no bone out of its chain: its children go to its parent, and its name says to
/// delete it. An object without a GeoH parent stays; true when it was taken out.
bool SpliceOutOfRig(MrvI& scene, int object);

/// Keys each object's current joint values at the frame as its lock values (no key frame is made); -1 entries are
/// passed over.
void KeyRigPoseAsLockValues(MrvI& scene, const std::vector<int>& objects, int frame);

/// Builds the rig of `mesh` on `bones`, of which bones[root] is the rig's root (an index past the bones, or a bone
/// without an object, is logged as a root not found again). `meshBind` is world from the
/// mesh when bound. Problems are logged ("*** ..." lines) and counted in `errors`; false when the rig can't be
/// built at all.
bool BuildSkinRig(MrvI& scene, int mesh, size_t root, const Transform& meshBind, const std::vector<SkinRigBone>& bones,
                  const SkinRigOptions& options, const std::function<void(const std::string&)>& log, int& errors);
