// The state hash of GeoH trees, the key of the live preview's cache of solved trees.
//
// A cached pose may be reused only while nothing the solve reads has changed. Many edits reach the scene without an
// undo record (a drag patches values in place), so neither the edit counter nor the node's own fields are enough:
// besides the node's loaded state, the hash takes in the scene's stored items that the solve reads, byte for byte.
#include <cstdint>
#include <deque>

#include "core/base/hash.h"
#include "core/prefs/ids/geoh_pref_ids.h"
#include "core/prefs/ids/perspective_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/geoh/geoh_node.h"
#include "scene/db/node_hash.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"

namespace {

template <class T>
void Feed(StreamHash64& hash, const T& value) {
  hash.Update(&value, sizeof value);
}

void FeedItem(StreamHash64& hash, const MrvI& scene, int table, int index) {
  const bool present = index >= 0 && index < Db(scene).CountOrZero(table);
  HashNodeContents(hash, present ? Db(scene).Lookup(table, index) : nullptr);
}

}  // namespace

void JeoNode::HashState(StreamHash64& hash, int mode) const {
  const MrvI& s = *scene;
  Feed(hash, Objects(s).GetObjUniqueId(object));
  if (mode == 0 || mode == 2) {
    Feed(hash, mesh >= 0 ? Db(s).Get<Ruid>(MESH, mesh, MESH_RUID) : Ruid{0});
    const int32_t flags[] = {joined, spinny, inheritsMesh, deformerKind, freeMask, width, height, rotationOrder};
    Feed(hash, flags);
    Feed(hash, meshScale);
    Feed(hash, meshTransform);
    Feed(hash, pivot);
    Feed(hash, loaded);
    Feed(hash, distanceTarget);
    Feed(hash, minimum);
    Feed(hash, maximum);
    Feed(hash, camera >= 0 ? Objects(s).GetObjUniqueId(camera) : Ruid{0});
    Feed(hash, shot >= 0 ? Db(s).Get<Ruid>(SHOT, shot, SHOT_RUID) : Ruid{0});
    // What the solve reads of the scene beyond the fields above: the object with its paths and keys, each mesh it
    // may choose with its vertices and weights, each of its trackers, and the GeoH settings.
    FeedItem(hash, s, OBJECT, object);
    for (const int attached : Objects(s).GetObjectMeshes(object)) FeedItem(hash, s, MESH, attached);
    for (const int tracker : Db(s).List<int>(OBJECT, object, OBJ_TRACKERS)) FeedItem(hash, s, TRACKER, tracker);
    const int32_t settings[] = {Db(s).Get<int>(SCENE, SCENE_GEO_BACKWARD), Db(s).Get<int>(SCENE, SCENE_GEO_DENSITY),
                                Db(s).Get<int>(SCENE, SCENE_GEO_FINE_DENSITY)};
    Feed(hash, settings);
    const double measures[] = {Db(s).Get<double>(SCENE, SCENE_GEO_SLOPE), PrefDouble(Pref::geoMargin),
                               PrefDouble(Pref::dmaxFactor)};
    Feed(hash, measures);
  }
  for (const JeoTrackerEntry& entry : trackers) {
    Feed(hash, Db(s).Get<Ruid>(TRACKER, entry.tracker, TRACKER_RUID));
    const int32_t kind[] = {entry.solved3d, entry.state};
    Feed(hash, kind);
    const double values[] = {entry.weight, entry.pixel.x, entry.pixel.y, entry.world.x, entry.world.y, entry.world.z};
    Feed(hash, values);
  }
  if (mode == 1 || mode == 2) {
    Feed(hash, cameraTransform);
    const double view[] = {aspect,
                           focalFactor,
                           tanHalf,
                           nearDistance,
                           Db(s).Get<double>(SCENE, SCENE_PNEAR),
                           PrefDouble(Pref::relNearClip)};
    Feed(hash, view);
    const int32_t lens[] = {lensDistorts, lensFrame, channelMode};
    Feed(hash, lens);
    // The lens, the field of view and the paths of the camera, and the shot's footage and image settings.
    FeedItem(hash, s, OBJECT, camera);
    FeedItem(hash, s, SHOT, shot);
  }
}

uint64_t HashGeoHTree(const JeoNode& tree, int frame, int mode) {
  StreamHash64 hash;
  std::deque<const JeoNode*> queue{&tree};
  while (!queue.empty()) {
    const JeoNode* node = queue.front();
    queue.pop_front();
    node->HashState(hash, mode);
    for (const auto& child : node->children) queue.push_back(child.get());
  }
  const int32_t at = frame;
  Feed(hash, at);
  return hash.Digest();
}
