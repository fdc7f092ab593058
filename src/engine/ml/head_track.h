// Following heads through a shot with the head-pose model: each frame's result (JSON with the heads' boxes, their
// model-to-image transforms and the mesh tensors in a byte buffer) is linked to the heads already followed, each head
// is placed in the camera, and its deforming mesh is streamed into a PointCache2 (".pc2") file beside the project.
// The engine writes no scene item: the tool's finish step turns the tracks into meshes and moving objects.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/math/transform.h"
#include "engine/mesh/mesh_topology.h"
#include "engine/ml/head_placement.h"

/// One tensor of a model result inside its byte buffer.
struct TensorView {
  const uint8_t* data = nullptr;
  int64_t rows = 0;
  /// 1 for a one-dimensional tensor.
  int64_t columns = 1;
};

/// The tensor `name` of a result object ({"shape": [rows, columns], "offset": bytes}), when the object has it and it
/// lies inside the buffer with `elementSize`-byte elements.
std::optional<TensorView> ReadTensorView(const void* resultObject, const char* name, const uint8_t* buffer,
                                         size_t bufferSize, size_t elementSize);

/// The triangles of the head mesh, shared by every head of a run.
struct HeadTopology {
  std::vector<int32_t> triangles;
  std::vector<MeshEdge> edges;
  uint64_t vertexCount = 0;
  /// vertexCount when a seam split exists, else 0.
  uint64_t splitBase = 0;
  std::vector<int32_t> splitTriangles;
  /// For every split vertex the model vertex it copies; the first vertexCount entries are 0 … V−1.
  std::vector<int32_t> splitSource;
  /// u, v for every split vertex.
  std::vector<float> splitTexCoords;

  bool HasSplit() const { return splitBase != 0; }
  void Clear() { *this = {}; }
};

/// Gives a vertex that carries several texture coordinates one copy per coordinate. `triangleVertices` and
/// `triangleUVs` hold three indices a triangle; `uvs` two floats a coordinate. An index out of range discards the
/// split (splitBase 0).
void BuildSeamSplit(HeadTopology& topology, const int32_t* triangleVertices, const int32_t* triangleUVs,
                    int64_t triangles, const float* uvs, int64_t uvCount, int64_t vertexCount);

/// Boxes are x0, y0, x1, y1.
struct HeadBox {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
/// One minus the distance-IoU of two boxes: 0 for equal boxes, rising as they part.
float HeadTrackCost(const HeadBox& detection, const HeadBox& track);
/// Whether the two boxes touch or overlap.
bool HeadBoxesTouch(const HeadBox& a, const HeadBox& b);

/// A PointCache2 file written one sample at a time: the header first with what is expected, rewritten at the end
/// with what was written.
class Pc2Writer {
 public:
  Pc2Writer() = default;
  ~Pc2Writer();
  Pc2Writer(const Pc2Writer&) = delete;
  Pc2Writer& operator=(const Pc2Writer&) = delete;

  bool Open(const std::string& path);
  bool WriteHeader(int32_t points, float startFrame, int32_t samples);
  /// points × 3 floats.
  bool WriteSample(const float* xyz, int32_t points);
  /// Rewrites the header at the start and closes; false when either fails.
  bool Finish(int32_t points, float startFrame, int32_t samples);
  /// Closes without rewriting.
  void Close();
  bool IsOpen() const { return file_ != nullptr; }

 private:
  std::FILE* file_ = nullptr;
};

/// A PointCache2 file read back: its header and samples.
struct Pc2Contents {
  int32_t version = 0, points = 0, samples = 0;
  float startFrame = 0, sampleRate = 0;
  std::vector<float> xyz;
};
std::optional<Pc2Contents> ReadPc2(const std::string& path);

/// One followed head.
struct HeadTrack {
  /// x, y, z of every mesh vertex (split vertices with a seam split) from the first frame, model units.
  std::vector<float> firstFrameVertices;
  /// x, y, z of the V model vertices last written.
  std::vector<float> lastVertices;
  /// One placement a frame from the first frame on.
  std::vector<Transform> transforms;
  std::unique_ptr<Pc2Writer> cache;
  std::string cachePath;
  /// "Head01", …
  std::string name;
  HeadBox lastBox;
  int32_t firstFrame = 0;
  int64_t vertexCount = 0;
  int64_t pointCount = 0;
  int32_t pendingFrames = 0;
  int32_t writtenFrames = 0;
};

/// The settings of one run, fixed while it runs.
struct HeadTrackingOptions {
  bool smoothPath = true;
  float pathAmount = 2.5f;
  bool smoothMesh = false;
  float meshAmount = 0.25f;
  /// 0 "Trimmed", 1 "Filled", 2 "Full".
  int meshMode = 0;
  int firstFrame = 0, lastFrame = -1;
  /// Project path without its extension; caches are base + "_" + name + ".pc2".
  std::string projectBase;
  /// The camera's world size: cache points and mesh vertices are model units times this.
  float worldSize = 1;
};

/// The model, run for one frame: fills the result text (JSON) and buffer (tensors); an empty text means no result.
class HeadPoseSource {
 public:
  virtual ~HeadPoseSource() = default;
  /// `smoothingMode` 1 smooths with `smoothingLevel`, 0 not.
  virtual bool RunFrame(int frame, int smoothingMode, float smoothingLevel, std::vector<uint8_t>& resultText,
                        std::vector<uint8_t>& resultBuffer) = 0;
};

/// What a run reads from and tells its owner. The progress frame and the cancel request are shared with the main
/// thread.
struct HeadTrackingHooks {
  std::atomic<int>* progressFrame = nullptr;
  std::atomic<int>* cancelRequest = nullptr;
  /// Whether a mesh of the scene has this name already.
  std::function<bool(const std::string&)> meshNameTaken;
  /// Whether a mesh of the scene draws from this vertex-cache file. A reader may have the file mapped, so a new track
  /// must not rewrite it.
  std::function<bool(const std::string& path)> cacheFileTaken;
  /// The camera at a frame, for placing heads.
  std::function<CameraProjection(int frame)> camera;
  /// A cache file failed; the run stops after it.
  std::function<void(const std::string&)> reportError;
  /// Called before a new track's cache is made, so that unused cache readers let their files go.
  std::function<void()> purgeUnusedCaches;
  /// The contour step found no edges.
  std::function<void(const std::string&)> reportNoEdges;
};

enum class HeadTrackingEnd { kFinished, kCancelled, kFailed };

/// Walks the frames, builds the topology and the tracks, and closes every cache with its final header. On a cancel or
/// a failure no track is kept; the cache files written so far stay on disk.
HeadTrackingEnd RunHeadTracking(const HeadTrackingOptions& options, HeadPoseSource& source,
                                const HeadTrackingHooks& hooks, HeadTopology& topology, std::vector<HeadTrack>& tracks);
