// The entry points of GeoH tracking, and the answers the scene and the mesh cache ask of GeoH.
#include "engine/geoh/geoh_track.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_map>

#include "core/base/repeated_records.h"
#include "engine/geoh/geoh_joints.h"
#include "engine/geoh/geoh_node.h"
#include "engine/geoh/geoh_rig.h"
#include "engine/geoh/geoh_solver.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_cache.h"
#include "engine/tracking/tracking_services.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_attachment.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_work.h"
#include "scene/items/shot_access.h"

namespace {

/// Set when a hierarchy failed to track while the frames are being played, so that the playback stops.
struct GeoHStop final : SceneAttachment {
  std::atomic<bool> requested = false;
};

/// The reports of the running tracking call and of the one before, which it is compared with.
struct GeoHAnalytics {
  std::mutex lock;
  GeoHAnalyticsWriter writer;
  RepeatedRecords runs;
};
GeoHAnalytics& Analytics() {
  static GeoHAnalytics analytics;
  return analytics;
}

void HandOverReports() {
  GeoHAnalytics& a = Analytics();
  std::lock_guard hold(a.lock);
  a.runs.Fold("TrackGeoH", a.writer);
}

/// Inside a live preview's own solve, objects show their stored paths, so that the solve doesn't call itself.
thread_local bool solvingLivePreview = false;

bool Tracked(const MrvI& scene, int object, int shot) {
  return object >= 0 && Objects(scene).GetObjShot(object) == shot &&
         Objects(scene).GetObjSolveMode(object) == SOLVEMD_GEOH && !Db(scene).Get<int>(OBJECT, object, OBJ_GEO_DONE);
}

bool IsAncestor(const MrvI& scene, int ancestor, int object) {
  for (int steps = 0; (object = Objects(scene).GetGeoParent(object)) >= 0 && steps <= Db(scene).Count(OBJECT);
       ++steps) {
    if (object == ancestor) return true;
  }
  return false;
}

}  // namespace

void TrackGeoH(MrvI& scene, int frame, int backward) {
  const int sceneDirection = Db(scene).Get<int>(SCENE, SCENE_GEO_BACKWARD);
  if (backward == kGeoSceneDirection) {
    backward = sceneDirection;
  } else if ((backward != 0) != (sceneDirection != 0)) {
    return;  // a run the other way tracks no GeoH
  }
  {
    std::lock_guard hold(Analytics().lock);
    Analytics().runs.ClearBatch();
  }
  const int shot = Focus(scene).ActiveShot();
  std::vector<int> roots;
  for (int object = 0; object < Db(scene).Count(OBJECT); ++object) {
    if (!Tracked(scene, object, shot)) continue;
    if (Tracked(scene, Objects(scene).GetGeoParent(object), shot)) continue;
    int candidate = object;
    for (int steps = 0; steps <= Db(scene).Count(OBJECT) && Objects(scene).GetGeoParent(candidate) >= 0 &&
                        GetGeoAffectsParent(scene, candidate, frame);
         ++steps) {
      candidate = Objects(scene).GetGeoParent(candidate);
    }
    const bool covered =
        std::ranges::any_of(roots, [&](int root) { return root == candidate || IsAncestor(scene, root, candidate); });
    if (!covered) roots.push_back(candidate);
  }
  bool failed = false;
  for (const int root : roots) failed = !GeoHTrack(scene, root, frame, backward, true) || failed;
  HandOverReports();
  if (failed) Attached<GeoHStop>(scene).requested = true;
}

void FlushGeoHAnalytics() { HandOverReports(); }

void SetGeoHAnalyticsWriter(GeoHAnalyticsWriter writer) {
  std::lock_guard hold(Analytics().lock);
  // A new writer hears of the calls from now on: the reports of calls made before it are not its own.
  GeoHAnalytics& a = Analytics();
  a.writer = std::move(writer);
  a.runs.Reset();
}

void AddGeoHAnalyticsReport(GeoHAnalyticsRecord report) {
  std::lock_guard hold(Analytics().lock);
  Analytics().runs.Add(std::move(report));
}

bool TakeGeoHStopRequest(MrvI& scene) { return Attached<GeoHStop>(scene).requested.exchange(false); }

bool GeoHTrack(MrvI& scene, int object, int frame, int backward, bool interpolate) {
  if (object < 0 || object >= Db(scene).Count(OBJECT)) return true;
  if (Objects(scene).GetObjSolveMode(object) != SOLVEMD_GEOH || Db(scene).Get<int>(OBJECT, object, OBJ_GEO_DONE))
    return true;
  if (IsGeoLiveSolved(scene, object)) return true;
  if (backward == kGeoSceneDirection) backward = Db(scene).Get<int>(SCENE, SCENE_GEO_BACKWARD);
  const std::unique_ptr<JeoNode> tree = BuildGeoHTree(scene, object);
  JeoNode* node = tree ? tree->Find(object) : nullptr;
  if (!node) return false;
  bool ok;
  {
    JeoSolver solver(*node, frame, backward ? -1 : 1, interpolate);
    ok = solver.Solve(false, -1);
  }
  node->ReleaseMeshCache();
  return ok;
}

bool GeoHTrackFromFrame(MrvI& scene, int object, int frame) {
  const int shot = Objects(scene).GetObjShot(object);
  const int start = Shots(scene).GetShotStart(shot), end = Shots(scene).GetShotEnd(shot);
  const auto solveAt = [&](int f, int direction, int reference) {
    const std::unique_ptr<JeoNode> tree = BuildGeoHTree(scene, object);
    JeoNode* node = tree ? tree->Find(object) : nullptr;
    if (!node) return false;
    JeoSolver solver(*node, f, direction, false);
    const bool ok = solver.Solve(false, reference);
    node->ReleaseMeshCache();
    return ok;
  };
  // The frame itself as a step backwards, its own pose the angles' reference; then outwards from it.
  bool ok = solveAt(frame, -1, frame);
  for (int f = frame - 1; f >= start; --f) ok = solveAt(f, -1, f + 1) && ok;
  for (int f = frame + 1; f <= end; ++f) ok = solveAt(f, 1, f - 1) && ok;
  return ok;
}

void FlushDeformedMeshCaches(MrvI& scene, int object, int skipMesh) {
  if (object < 0 || Objects(scene).GetObjSolveMode(object) != SOLVEMD_GEOH) return;
  int owner = object;
  const int mesh = GetGeoMesh(scene, owner);
  if (mesh >= 0 && mesh != skipMesh && IsMeshDeformed(scene, mesh)) GMCache::DropMesh(Db(scene), mesh);
  for (const int child : Objects(scene).GetGeoChildren(object)) FlushDeformedMeshCaches(scene, child, mesh);
}

// What other folders ask of this one.

void RunGeoHAtFrame(MrvI& scene, int frame, int direction) {
  constexpr int kEither = 2;  // TrackDirection::Either: whatever the scene's direction is
  TrackGeoH(scene, frame, direction == kEither ? kGeoSceneDirection : direction);
}

namespace {

/// The last tree solved for each hierarchy in live preview, by the unique id of its top, with the hash of every
/// input of that solve (HashGeoHTree). A pose is taken from it only while the hash of a fresh tree still agrees.
struct LiveSolveCache final : SceneAttachment {
  struct Entry {
    std::unique_ptr<JeoNode> tree;
    uint64_t hash = 0;
  };
  std::mutex lock;
  std::unordered_map<Ruid, Entry> entries;
  int solves = 0;

  void OnSceneReplaced() override {
    std::lock_guard hold(lock);
    entries.clear();
  }
};

/// A tree of the hierarchy solved for the preview at the frame, every node evaluated there.
std::unique_ptr<JeoNode> SolvePreview(MrvI& scene, int object, int frame) {
  std::unique_ptr<JeoNode> tree = BuildGeoHTree(scene, object);
  if (!tree || !tree->Find(object)) return nullptr;
  // The solve of the hierarchy's top reaches every object below it; each pose is then read off its node.
  {
    JeoSolver solver(*tree, frame, Db(scene).Get<int>(SCENE, SCENE_GEO_BACKWARD) ? -1 : 1, false);
    solver.Solve(true, -1);
  }
  tree->SetupCamera(frame, true);
  const auto evaluate = [&](auto& self, JeoNode& at) -> void {
    at.EvaluateAtFrame(frame, false, true);
    for (const auto& child : at.children) self(self, *child);
  };
  evaluate(evaluate, *tree);
  return tree;
}

// The pose the scene shows for an object in live preview, or under a live ancestor: an object of the hierarchy that is
// no longer solved as GeoH still has its node in the tree, and is shown where that node is.
std::optional<Transform> LivePreviewTransform(MrvI& scene, int object, int frame) {
  if (solvingLivePreview || object < 0 || object >= Db(scene).Count(OBJECT)) return std::nullopt;
  solvingLivePreview = true;
  struct Leave {
    ~Leave() { solvingLivePreview = false; }
  } leave;
  LiveSolveCache& cache = Attached<LiveSolveCache>(scene);
  std::lock_guard hold(cache.lock);
  const std::unique_ptr<JeoNode> probe = BuildGeoHTree(scene, object);
  if (!probe || !probe->Find(object)) return std::nullopt;
  probe->LoadParams(frame, true);
  probe->SetupCamera(frame, true);
  const uint64_t hash = HashGeoHTree(*probe, frame, 2);
  LiveSolveCache::Entry& entry = cache.entries[Objects(scene).GetObjUniqueId(probe->object)];
  if (!entry.tree || entry.hash != hash) {
    entry = {};
    entry.tree = SolvePreview(scene, object, frame);
    entry.hash = hash;
    ++cache.solves;
  }
  // A node that follows its object's path has no pose where the path has none.
  const JeoNode* node = entry.tree ? entry.tree->Find(object) : nullptr;
  if (!node || node->poseInvalid) return std::nullopt;
  return node->toWorld;
}

// Opening a project asks for this of a hosted mesh whose host doesn't store its weights.
void ComputeLoadedGeoHWeights(MrvI& scene, int mesh) { NormalizeGeoWeights(scene, mesh, true); }

const bool kInstalled = [] {
  InstalledSceneWork().livePreviewTransform = LivePreviewTransform;
  InstalledSceneWork().computeLoadedGeoHWeights = ComputeLoadedGeoHWeights;
  return true;
}();

}  // namespace

int GeoHPreviewSolveCount(MrvI& scene) {
  LiveSolveCache& cache = Attached<LiveSolveCache>(scene);
  std::lock_guard hold(cache.lock);
  return cache.solves;
}
