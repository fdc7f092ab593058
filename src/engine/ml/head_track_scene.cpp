/*
 * Runs the head-pose model one frame at a time for the tracker and turns finished tracks into
 * scene meshes with keyed objects. One model is kept per scene in an attachment, and its context
 * carries the settings into each run and the result bytes out. A run needs StartRun before its
 * first RunFrame, because the mesh mode stored there is copied into the context on every frame.
 * Writing the tracks is a separate last step that touches no model state and reads only the
 * topology and the tracks.
 */
#include "engine/ml/head_track_scene.h"

#include <mutex>

#include "core/base/random.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_geometry.h"
#include "engine/ml/feature_contexts.h"
#include "scene/db/values.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/object_access.h"
#include "scene/items/other_access.h"
#include "scene/items/scene_attachment.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_windows.h"

namespace {

constexpr int32_t kColorSeed = int32_t(0xC01DDEA1);
// Every edge of a head's triangles is drawn.
constexpr int32_t kAllEdgesVisible = 7;

}  // namespace

HeadPoseModel::HeadPoseModel(MrvI& scene, int camera) : context_(std::make_unique<HeadPoseContext>(scene, camera)) {}

// Defined here rather than in the header, where HeadPoseContext is only declared: destroying the
// unique_ptr needs the complete type.
HeadPoseModel::~HeadPoseModel() = default;

bool HeadPoseModel::Installed() const { return !context_->models.empty(); }

void HeadPoseModel::Prepare() { context_->Setup(0); }

void HeadPoseModel::StartRun(int meshMode) {
  meshMode_ = meshMode;
  // Without an operator there is no flag to set; the mesh mode is stored either way.
  if (context_->op) context_->op->firstRun = true;
}

namespace {

// The lock guards only the creation of the runner. Callers use the returned reference after it is
// released, so it does not serialise the runs themselves.
struct HeadPoseRunnerSlot : SceneAttachment {
  std::mutex lock;
  std::unique_ptr<HeadPoseModel> runner;
};

}  // namespace

HeadPoseModel& SceneHeadPoseRunner(MrvI& scene, int camera) {
  HeadPoseRunnerSlot& slot = Attached<HeadPoseRunnerSlot>(scene);
  std::lock_guard guard(slot.lock);
  if (!slot.runner) slot.runner = std::make_unique<HeadPoseModel>(scene, camera);
  return *slot.runner;
}

bool HeadPoseModel::RunFrame(int frame, int smoothingMode, float smoothingLevel, std::vector<uint8_t>& resultText,
                             std::vector<uint8_t>& resultBuffer) {
  HeadPoseContext& context = *context_;
  context.trackingMode = 0;
  context.smoothingMode = smoothingMode;
  context.smoothingLevel = smoothingLevel;
  context.meshMode = meshMode_;
  // The context outlives the frame, so the results are emptied first; otherwise bytes of the
  // previous frame could be taken for this one.
  context.firstResult.clear();
  context.secondResult.clear();
  // Only a return value of exactly 1 counts as a result.
  const bool ran = context.RunFrame(frame) == 1;
  // A run that failed leaves nothing of this frame: the frame counts as one without a result.
  resultText = ran ? context.firstResult : std::vector<uint8_t>{};
  resultBuffer = ran ? context.secondResult : std::vector<uint8_t>{};
  return ran;
}

int HeadTrackCamera(const MrvI& scene, int shot) {
  // The first match in object order wins, and a scene without objects falls through to -1.
  for (int object = 0; object < Db(scene).CountOrZero(OBJECT); ++object)
    if (Objects(scene).GetObjShot(object) == shot && Db(scene).GetOr(-1, OBJECT, object, OBJ_PARENT) == object)
      return object;
  return -1;
}

int HeadMeshColor(int mesh) {
  // Being static, this generator moves on with each call, so the colour depends on how many
  // colours were asked for before as well as on the mesh number.
  static RRand48 runRandom(kColorSeed);
  RRand48 meshRandom(mesh == 0 ? kColorSeed : mesh);
  int32_t a = 0;
  for (int i = 0; i < 40; ++i) a = meshRandom.Next();
  // The mask keeps the low 24 bits, which also drops the sign.
  return (a ^ runRandom.Next()) & 0xFFFFFF;
}

void WriteHeadTracks(MrvI& scene, const HeadTopology& topology, const std::vector<HeadTrack>& tracks, int camera,
                     int lastFrame) {
  Scene& db = Db(scene);
  ObjectAccess& objects = Objects(scene);
  // Without a camera the model units are taken over unscaled.
  const double worldSize = camera >= 0 ? objects.GetObjWorldSize(camera) : 1.0;
  for (const HeadTrack& track : tracks) {
    const int mesh = NewMesh(scene);
    db.PutS(track.name, MESH, mesh, MESH_NAME);
    const int object = objects.NewObject(true);
    // The first four characters of the track name are replaced, so "Head01" gives "HeadObj01". The
    // min keeps substr from throwing on a shorter name.
    db.PutS("HeadObj" + track.name.substr(std::min<size_t>(4, track.name.size())), OBJECT, object, OBJ_NAME);
    db.Put(SOLVEMD_DISABLED, OBJECT, object, OBJ_SOLVEMD);
    Meshes(scene).SetMeshObject(mesh, object);
    db.Put(HeadMeshColor(mesh), MESH, mesh, MESH_COLOR);
    SetMeshScale(scene, mesh, {1, 1, 1});

    const bool split = topology.HasSplit();
    // With a split the vertices include the seam copies, so the faces must come from the split
    // list too; mixing the two would index the wrong points.
    const size_t vertexCount = split ? topology.splitSource.size() : size_t(track.vertexCount);
    const std::vector<int32_t>& triangles = split ? topology.splitTriangles : topology.triangles;
    // The loop below reads three floats a vertex. The mesh and object made above remain, but get
    // no shape, cache or keys.
    if (track.firstFrameVertices.size() < 3 * vertexCount) continue;

    std::vector<Vector> vertices(vertexCount);
    for (size_t v = 0; v < vertexCount; ++v)
      vertices[v] = Vector{track.firstFrameVertices[3 * v], track.firstFrameVertices[3 * v + 1],
                           track.firstFrameVertices[3 * v + 2]} *
                    worldSize;
    PutMeshList(db, mesh, MESH_VTX, vertices);
    // A head whose result came with fewer vertices than the shared faces name keeps only the faces it has.
    std::vector<Face> faces;
    // The sign is tested before the cast, as a negative index would turn into a huge unsigned one.
    const auto within = [&](int32_t index) { return index >= 0 && size_t(index) < vertexCount; };
    for (size_t t = 0; t + 2 < triangles.size(); t += 3)
      if (within(triangles[t]) && within(triangles[t + 1]) && within(triangles[t + 2]))
        faces.push_back({kAllEdgesVisible, {triangles[t], triangles[t + 1], triangles[t + 2]}});
    PutMeshList(db, mesh, MESH_FACE, faces);
    if (split) {
      std::vector<MvPoint> uvs(vertexCount);
      for (size_t v = 0; v < vertexCount; ++v)
        uvs[v] = {topology.splitTexCoords[2 * v], topology.splitTexCoords[2 * v + 1]};
      PutMeshList(db, mesh, MESH_TEXC, uvs);
      ComputeTexCoBounds(db, mesh);
    }
    ComputeVtxBounds(db, mesh);
    db.PutS(track.cachePath, MESH, mesh, MESH_VTXCACHE_FILE);
    db.Put(0, MESH, mesh, MESH_VTXCACHE_AXES);
    Windows(scene).FlushGLCaches();

    // Entry k belongs to frame firstFrame + k: three placements from frame 10 key 10, 11 and 12,
    // and the loop after this holds the last one from 13 on.
    for (size_t k = 0; k < track.transforms.size(); ++k)
      objects.SetObjTransform(object, track.firstFrame + int(k), {track.transforms[k], KEY_KEYED}, PATH_CURRENT);
    if (!track.transforms.empty())
      for (int frame = track.firstFrame + int(track.transforms.size()); frame <= lastFrame; ++frame)
        objects.SetObjTransform(object, frame, {track.transforms.back(), KEY_KEYED}, PATH_CURRENT);
  }
  Windows(scene).RedrawAll(0);
}
