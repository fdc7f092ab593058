#include "engine/ml/head_track_scene.h"

#include "core/base/random.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_geometry.h"
#include "engine/ml/feature_contexts.h"
#include "scene/db/values.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/mrvi.h"

namespace {

constexpr int32_t kColorSeed = int32_t(0xC01DDEA1);
// Every edge of a head's triangles is drawn.
constexpr int32_t kAllEdgesVisible = 7;

}  // namespace

HeadPoseModel::HeadPoseModel(MrvI& scene, int camera) : context_(std::make_unique<HeadPoseContext>(scene, camera)) {}

HeadPoseModel::~HeadPoseModel() = default;

bool HeadPoseModel::Installed() const { return !context_->models.empty(); }

void HeadPoseModel::Prepare(int meshMode) {
  meshMode_ = meshMode;
  context_->Setup(0);
  if (context_->op) context_->op->firstRun = true;
}

bool HeadPoseModel::RunFrame(int frame, int smoothingMode, float smoothingLevel, std::vector<uint8_t>& resultText,
                             std::vector<uint8_t>& resultBuffer) {
  HeadPoseContext& context = *context_;
  context.trackingMode = 0;
  context.smoothingMode = smoothingMode;
  context.smoothingLevel = smoothingLevel;
  context.meshMode = meshMode_;
  context.firstResult.clear();
  context.secondResult.clear();
  const bool ran = context.RunFrame(frame) == 1;
  // A run that failed leaves nothing of this frame: the frame counts as one without a result.
  resultText = ran ? context.firstResult : std::vector<uint8_t>{};
  resultBuffer = ran ? context.secondResult : std::vector<uint8_t>{};
  return ran;
}

int HeadTrackCamera(const MrvI& scene, int shot) {
  for (int object = 0; object < scene.CountOrZero(OBJECT); ++object)
    if (scene.GetObjShot(object) == shot && scene.GetOr(-1, OBJECT, object, OBJ_PARENT) == object) return object;
  return -1;
}

int HeadMeshColor(int mesh) {
  static RRand48 runRandom(kColorSeed);
  RRand48 meshRandom(mesh == 0 ? kColorSeed : mesh);
  int32_t a = 0;
  for (int i = 0; i < 40; ++i) a = meshRandom.Next();
  return (a ^ runRandom.Next()) & 0xFFFFFF;
}

void WriteHeadTracks(MrvI& scene, const HeadTopology& topology, const std::vector<HeadTrack>& tracks, int camera,
                     int lastFrame) {
  const double worldSize = camera >= 0 ? scene.GetObjWorldSize(camera) : 1.0;
  for (const HeadTrack& track : tracks) {
    const int mesh = NewMesh(scene);
    scene.PutS(track.name, MESH, mesh, MESH_NAME);
    const int object = scene.NewObject(true);
    scene.PutS("HeadObj" + track.name.substr(std::min<size_t>(4, track.name.size())), OBJECT, object, OBJ_NAME);
    scene.Put(SOLVEMD_DISABLED, OBJECT, object, OBJ_SOLVEMD);
    scene.SetMeshObject(mesh, object);
    scene.Put(HeadMeshColor(mesh), MESH, mesh, MESH_COLOR);
    SetMeshScale(scene, mesh, {1, 1, 1});

    const bool split = topology.HasSplit();
    const size_t vertexCount = split ? topology.splitSource.size() : size_t(track.vertexCount);
    const std::vector<int32_t>& triangles = split ? topology.splitTriangles : topology.triangles;
    if (track.firstFrameVertices.size() < 3 * vertexCount) continue;

    std::vector<Vector> vertices(vertexCount);
    for (size_t v = 0; v < vertexCount; ++v)
      vertices[v] = Vector{track.firstFrameVertices[3 * v], track.firstFrameVertices[3 * v + 1],
                           track.firstFrameVertices[3 * v + 2]} *
                    worldSize;
    PutMeshList(scene, mesh, MESH_VTX, vertices);
    std::vector<Face> faces;
    for (size_t t = 0; t + 2 < triangles.size(); t += 3)
      faces.push_back({kAllEdgesVisible, {triangles[t], triangles[t + 1], triangles[t + 2]}});
    PutMeshList(scene, mesh, MESH_FACE, faces);
    if (split) {
      std::vector<MvPoint> uvs(vertexCount);
      for (size_t v = 0; v < vertexCount; ++v)
        uvs[v] = {topology.splitTexCoords[2 * v], topology.splitTexCoords[2 * v + 1]};
      PutMeshList(scene, mesh, MESH_TEXC, uvs);
      ComputeTexCoBounds(scene, mesh);
    }
    ComputeVtxBounds(scene, mesh);
    scene.PutS(track.cachePath, MESH, mesh, MESH_VTXCACHE_FILE);
    scene.Put(0, MESH, mesh, MESH_VTXCACHE_AXES);
    scene.FlushGLCaches();

    for (size_t k = 0; k < track.transforms.size(); ++k)
      scene.SetObjTransform(object, track.firstFrame + int(k), {track.transforms[k], KEY_KEYED}, PATH_CURRENT);
    if (!track.transforms.empty())
      for (int frame = track.firstFrame + int(track.transforms.size()); frame <= lastFrame; ++frame)
        scene.SetObjTransform(object, frame, {track.transforms.back(), KEY_KEYED}, PATH_CURRENT);
  }
  scene.RedrawAll(0);
}
