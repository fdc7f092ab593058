/*
 * Follows heads through a range of frames and writes each head's moving mesh to a point cache
 * file. For every frame the run asks the source for JSON and tensor bytes, matches the detected
 * boxes to the known tracks, starts tracks for the unmatched heads, and then adds one placement
 * and one cache sample to each matched track. Missed frames are merely counted, and are filled
 * with the last pose when the head comes back, which keeps placements and samples in step. The
 * topology comes from one head and is shared by the tracks. At the end the cache headers are
 * rewritten with the counts actually reached.
 */
#include "engine/ml/head_track.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "engine/mesh/primitives.h"
#include "engine/ml/munkres.h"

namespace {

using Json = nlohmann::json;

// Eleven letters and the terminating zero, which together fill the 12 signature bytes of the
// header.
constexpr char kPc2Signature[12] = "POINTCACHE2";
constexpr int32_t kPc2Version = 1;

template <class T>
T ReadValue(const uint8_t* data, int64_t index) {
  T value;
  std::memcpy(&value, data + index * int64_t(sizeof(T)), sizeof(T));
  return value;
}

float BoxArea(const HeadBox& b) { return (b.x1 - b.x0) * (b.y1 - b.y0); }

/// One head of a frame's result, read and checked.
struct HeadDetection {
  // Points into the parsed result that Frame holds, so a detection must not outlive that call.
  const Json* object = nullptr;
  HeadBox box;
};

/// The heads of a result, or nothing when the result cannot be read: such a frame counts as one without a result.
std::optional<std::vector<HeadDetection>> ReadDetections(const Json& result) {
  if (!result.is_object() || !result.contains("objects") || !result["objects"].is_array()) return std::nullopt;
  std::vector<HeadDetection> detections;
  // One malformed head rejects the whole result, so no track is updated from a partly readable
  // frame.
  for (const Json& object : result["objects"]) {
    if (!object.is_object()) return std::nullopt;
    const auto box = object.find("bbox");
    const auto transform = object.find("obj_tf");
    if (box == object.end() || !box->is_array() || box->size() != 4) return std::nullopt;
    if (transform == object.end() || !transform->is_array() || transform->size() != 16) return std::nullopt;
    // Checked before get<float>(), which throws on a value that is not a number.
    for (const Json& value : *box)
      if (!value.is_number()) return std::nullopt;
    for (const Json& value : *transform)
      if (!value.is_number()) return std::nullopt;
    detections.push_back(
        {&object, {(*box)[0].get<float>(), (*box)[1].get<float>(), (*box)[2].get<float>(), (*box)[3].get<float>()}});
  }
  return detections;
}

// Relies on ReadDetections having checked that the array holds 16 numbers.
HeadModelTransform ReadModelTransform(const Json& object) {
  HeadModelTransform m;
  for (size_t i = 0; i < 16; ++i) m[i] = object["obj_tf"][i].get<float>();
  return m;
}

/// The V × 3 vertices of a head, or nothing when the tensor is missing or of another size.
std::optional<std::vector<float>> ReadVertices(const Json& object, const std::vector<uint8_t>& buffer,
                                               int64_t vertexCount) {
  const auto view = ReadTensorView(&object, "vtxes", buffer.data(), buffer.size(), sizeof(float));
  // A negative vertexCount accepts any number of rows.
  if (!view || view->columns != 3 || (vertexCount >= 0 && view->rows != vertexCount)) return std::nullopt;
  std::vector<float> vertices(size_t(view->rows * 3));
  // Copied bytewise, as the tensor may start at an offset that is not aligned for float.
  std::memcpy(vertices.data(), view->data, vertices.size() * sizeof(float));
  return vertices;
}

/// Reads the triangles of the first head and the seam split that its texture coordinates ask for.
void BuildTopology(HeadTopology& topology, const Json& object, const std::vector<uint8_t>& bufferA,
                   const std::vector<uint8_t>& bufferB) {
  // The plain mesh and its edges come from bufferA and the seam split from bufferB, both located
  // by the same JSON object.
  const auto vertices = ReadTensorView(&object, "vtxes", bufferA.data(), bufferA.size(), sizeof(float));
  const auto triangles = ReadTensorView(&object, "triangle_vtxes", bufferA.data(), bufferA.size(), sizeof(int32_t));
  if (!vertices || !triangles || triangles->columns != 3) return;
  topology.vertexCount = uint64_t(vertices->rows);
  topology.triangles.resize(size_t(triangles->rows * 3));
  std::memcpy(topology.triangles.data(), triangles->data, topology.triangles.size() * sizeof(int32_t));
  for (int32_t index : topology.triangles)
    if (index < 0 || uint64_t(index) >= topology.vertexCount) {
      // A triangle that names no vertex of the head: no outline can be drawn from these.
      topology.triangles.clear();
      // Leaves the edges empty, and that makes Frame try again with the first head of a later
      // frame that starts a track.
      return;
    }
  topology.edges = BuildTriangleEdgeTable(topology.triangles);

  const auto splitVertices = ReadTensorView(&object, "vtxes", bufferB.data(), bufferB.size(), sizeof(float));
  const auto splitTriangles =
      ReadTensorView(&object, "triangle_vtxes", bufferB.data(), bufferB.size(), sizeof(int32_t));
  const auto uvs = ReadTensorView(&object, "uvs", bufferB.data(), bufferB.size(), sizeof(float));
  const auto triangleUVs = ReadTensorView(&object, "triangle_uvs", bufferB.data(), bufferB.size(), sizeof(int32_t));
  // Triangles and edges are in place by now, so a head without usable texture coordinates keeps
  // its outline and merely gets no seam split.
  if (!splitVertices || !splitTriangles || !uvs || !triangleUVs) return;
  if (splitVertices->columns != 3 || splitTriangles->columns != 3 || triangleUVs->columns != 3 || uvs->columns != 2 ||
      splitTriangles->rows != triangleUVs->rows)
    return;
  std::vector<int32_t> corners(size_t(splitTriangles->rows * 3)), uvCorners(corners.size());
  std::vector<float> coordinates(size_t(uvs->rows * 2));
  std::memcpy(corners.data(), splitTriangles->data, corners.size() * sizeof(int32_t));
  std::memcpy(uvCorners.data(), triangleUVs->data, uvCorners.size() * sizeof(int32_t));
  std::memcpy(coordinates.data(), uvs->data, coordinates.size() * sizeof(float));
  BuildSeamSplit(topology, corners.data(), uvCorners.data(), splitTriangles->rows, coordinates.data(), uvs->rows,
                 splitVertices->rows);
}

/// The run's own state, beside the owner's tracks and topology.
class HeadTrackingRun {
 public:
  // The cost callback captures this and reads boxes_, which is set only while Associate is
  // solving. Rows are detections and columns are tracks.
  HeadTrackingRun(const HeadTrackingOptions& options, HeadPoseSource& source, const HeadTrackingHooks& hooks,
                  HeadTopology& topology, std::vector<HeadTrack>& tracks)
      : options_(options),
        source_(source),
        hooks_(hooks),
        topology_(topology),
        tracks_(tracks),
        solver_(
            [this](uint32_t row, uint32_t column) { return HeadTrackCost((*boxes_)[row], tracks_[column].lastBox); }) {}

  HeadTrackingEnd Run();

 private:
  bool Cancelled() const { return hooks_.cancelRequest && hooks_.cancelRequest->load() != 0; }
  // True when one run of the source serves both placement and mesh: smoothing off for both,
  // whatever the amounts, or on for both with equal amounts. Path on and mesh off needs a second
  // run.
  bool SameSettings() const {
    return (!options_.smoothPath && !options_.smoothMesh) ||
           (options_.smoothPath && options_.smoothMesh && options_.pathAmount == options_.meshAmount);
  }
  /// False when a cache file failed.
  bool Frame(int frame);
  std::vector<int> Associate(const std::vector<HeadDetection>& detections);
  std::string NextTrackName() const;
  std::string CachePathOf(const std::string& trackName) const;
  bool StartTrack(int frame, const HeadDetection& detection, const std::vector<uint8_t>& buffer);
  bool UpdateTrack(int frame, HeadTrack& track, const HeadDetection& detection, const std::vector<uint8_t>& bufferA,
                   const std::vector<uint8_t>& bufferB);
  bool WriteCacheFrame(const std::vector<float>& vertices, HeadTrack& track);
  void ReportCacheError(const std::string& text, HeadTrack* track);
  bool FinishCaches();
  void DropTracks();

  const HeadTrackingOptions& options_;
  HeadPoseSource& source_;
  const HeadTrackingHooks& hooks_;
  HeadTopology& topology_;
  std::vector<HeadTrack>& tracks_;
  const std::vector<HeadBox>* boxes_ = nullptr;
  Munkres::MunkresSolver<float> solver_;
  std::vector<uint8_t> text_, bufferA_, bufferB_;
};

HeadTrackingEnd HeadTrackingRun::Run() {
  HeadTrackingEnd end = HeadTrackingEnd::kFinished;
  for (int frame = options_.firstFrame; frame <= options_.lastFrame; ++frame) {
    // Polled between frames, so a frame once begun is carried through for all its heads.
    if (Cancelled()) {
      end = HeadTrackingEnd::kCancelled;
      break;
    }
    if (hooks_.progressFrame) hooks_.progressFrame->store(frame);
    if (!Frame(frame)) {
      end = HeadTrackingEnd::kFailed;
      break;
    }
  }
  // FinishCaches stands first in the condition so that it runs however the loop ended. It must
  // also precede DropTracks, which closes the writers. A cancelled run stays cancelled even when a
  // header fails.
  if (!FinishCaches() && end == HeadTrackingEnd::kFinished) end = HeadTrackingEnd::kFailed;
  // A stopped run keeps no track; the cache files written so far stay on disk with their final headers.
  if (end != HeadTrackingEnd::kFinished) DropTracks();
  return end;
}

bool HeadTrackingRun::Frame(int frame) {
  // A frame without a readable result counts as missed for every track. It returns true because a
  // miss does not stop the run.
  const auto missed = [this] {
    for (HeadTrack& track : tracks_) ++track.pendingFrames;
    return true;
  };
  // Emptied first, so that a source which writes nothing is recognised by the empty text.
  text_.clear();
  bufferA_.clear();
  source_.RunFrame(frame, options_.smoothPath ? 1 : 0, options_.pathAmount, text_, bufferA_);
  if (text_.empty()) return missed();
  // With exceptions turned off, broken JSON comes back as a discarded value and is handled as a
  // miss.
  const Json result = Json::parse(text_.begin(), text_.end(), nullptr, false);
  const auto detections = result.is_discarded() ? std::nullopt : ReadDetections(result);
  if (!detections) return missed();

  const std::vector<uint8_t>* bufferB = &bufferA_;
  if (!SameSettings()) {
    // The text of the second run is dropped: the offsets in the first run's JSON are used for both
    // buffers, so the two must share one layout.
    std::vector<uint8_t> meshText;
    bufferB_.clear();
    source_.RunFrame(frame, options_.smoothMesh ? 1 : 0, options_.meshAmount, meshText, bufferB_);
    // Without a mesh result the path run's shapes serve.
    if (!bufferB_.empty()) bufferB = &bufferB_;
  }

  // Matching comes before any track is started, so a new track neither competes for this frame's
  // boxes nor is counted as missed.
  std::vector<int> links = Associate(*detections);
  const bool anyNew = std::find(links.begin(), links.end(), -1) != links.end();
  // Must happen before StartTrack, which takes the number of cache points from the seam split.
  // Once edges exist, later heads reuse the same topology.
  if (anyNew && topology_.edges.empty() && !detections->empty()) {
    topology_.Clear();
    BuildTopology(topology_, *(*detections)[0].object, bufferA_, *bufferB);
  }
  for (size_t i = 0; i < detections->size(); ++i) {
    if (links[i] >= 0) continue;
    if (!StartTrack(frame, (*detections)[i], bufferA_)) return false;
    links[i] = int(tracks_.size()) - 1;
  }
  // A separate loop, because StartTrack can move the vector's elements while UpdateTrack works on
  // a reference to one of them.
  for (size_t i = 0; i < detections->size(); ++i)
    if (!UpdateTrack(frame, tracks_[size_t(links[i])], (*detections)[i], bufferA_, *bufferB)) return false;
  return true;
}

// Gives for each detection the index of its track, or -1 for a new head, and adds a pending frame
// to every track left without a detection.
std::vector<int> HeadTrackingRun::Associate(const std::vector<HeadDetection>& detections) {
  std::vector<int> links(detections.size(), -1);
  if (tracks_.empty() || detections.empty()) {
    for (HeadTrack& track : tracks_) ++track.pendingFrames;
    return links;
  }
  std::vector<HeadBox> boxes;
  for (const HeadDetection& detection : detections) boxes.push_back(detection.box);
  boxes_ = &boxes;
  std::vector<bool> trackLinked(tracks_.size(), false);
  for (const auto& [row, column] : solver_.Solve(uint32_t(boxes.size()), uint32_t(tracks_.size()))) {
    // The solver looks for the lowest total cost and may pair boxes that lie far apart. Such a
    // pair is refused: the detection starts a new track and the old one misses the frame.
    if (!HeadBoxesTouch(boxes[row], tracks_[column].lastBox)) continue;
    links[row] = int(column);
    trackLinked[column] = true;
  }
  // The boxes are local to this call, so the pointer must not outlast it.
  boxes_ = nullptr;
  for (size_t j = 0; j < tracks_.size(); ++j)
    if (!trackLinked[j]) ++tracks_[j].pendingFrames;
  return links;
}

// A base of "shot" and the track Head01 give "shot_Head01.pc2".
std::string HeadTrackingRun::CachePathOf(const std::string& trackName) const {
  return options_.projectBase + "_" + trackName + ".pc2";
}

std::string HeadTrackingRun::NextTrackName() const {
  const auto taken = [this](const std::string& name) {
    if (hooks_.meshNameTaken && hooks_.meshNameTaken(name)) return true;
    if (hooks_.cacheFileTaken && hooks_.cacheFileTaken(CachePathOf(name))) return true;
    // Two tracks of one run must not share a name, or their caches would be one file.
    return std::any_of(tracks_.begin(), tracks_.end(), [&](const HeadTrack& track) { return track.name == name; });
  };
  // Numbering starts after the tracks in hand and skips taken names: with two tracks and Head03 in
  // use, the third becomes Head04.
  for (int n = int(tracks_.size()) + 1;; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "Head%02d", n);
    if (!taken(name)) return name;
  }
}

bool HeadTrackingRun::StartTrack(int frame, const HeadDetection& detection, const std::vector<uint8_t>& buffer) {
  // Comes before the naming, which asks whether a cache file of that name is taken, so files
  // removed here no longer block a name.
  if (hooks_.purgeUnusedCaches) hooks_.purgeUnusedCaches();
  HeadTrack track;
  track.name = NextTrackName();
  track.cachePath = CachePathOf(track.name);
  track.firstFrame = frame;
  const auto view = ReadTensorView(detection.object, "vtxes", buffer.data(), buffer.size(), sizeof(float));
  track.vertexCount = view ? view->rows : 0;
  // Seam copies are stored as extra points: 100 vertices with 8 copies make 108 points per sample.
  // The count is fixed for the life of the track.
  track.pointCount = topology_.HasSplit() ? int64_t(topology_.splitSource.size()) : track.vertexCount;
  track.cache = std::make_unique<Pc2Writer>();
  // Stored before the file is opened, so DropTracks also reaches a track whose start failed. From
  // here on the local track is moved from, and `added` has to be used.
  tracks_.push_back(std::move(track));
  HeadTrack& added = tracks_.back();
  if (!added.cache->Open(added.cachePath)) {
    ReportCacheError("Can't create vertex cache file " + added.cachePath, &added);
    return false;
  }
  // A provisional count covering the whole run, so frames 10 to 19 give 10. FinishCaches replaces
  // it, along with the start frame.
  const int32_t frameCount = options_.lastFrame - options_.firstFrame + 1;
  if (!added.cache->WriteHeader(int32_t(added.pointCount), float(options_.firstFrame), frameCount)) {
    ReportCacheError("Failed to write vertex cache header.", &added);
    return false;
  }
  return true;
}

bool HeadTrackingRun::UpdateTrack(int frame, HeadTrack& track, const HeadDetection& detection,
                                  const std::vector<uint8_t>& bufferA, const std::vector<uint8_t>& bufferB) {
  // The path run's vertices belong with the transform and serve the placement, while the other
  // run's shape goes to the cache. Both need the vertex count the track began with.
  const auto vertices = ReadVertices(*detection.object, bufferA, track.vertexCount);
  const auto shape = ReadVertices(*detection.object, bufferB, track.vertexCount);
  if (!vertices || !shape) {
    // A head whose mesh does not fit its track: the frame is missed for it.
    ++track.pendingFrames;
    return true;
  }
  const HeadModelTransform m = ReadModelTransform(*detection.object);
  // Reported each time but not treated as a failure; the contour is then empty.
  if (topology_.edges.empty() && hooks_.reportNoEdges) hooks_.reportNoEdges("No edge map found.");
  const std::vector<Vector3f> contour =
      HeadContour(vertices->data(), size_t(track.vertexCount), m, topology_.triangles, topology_.edges);

  // Fills the gap before this frame is added, while lastVertices still holds the old shape. A head
  // seen at frame 10, missed at 11 and 12 and back at 13 gets two copies of pose 10, so entry 3 is
  // frame 13. Entry i thus always belongs to firstFrame + i.
  for (; track.pendingFrames > 0; --track.pendingFrames) {
    // A track whose mesh could not be read so far has no pose to repeat and gets a default
    // transform, with zeros as its sample.
    track.transforms.push_back(track.transforms.empty() ? Transform{} : track.transforms.back());
    if (!WriteCacheFrame(track.lastVertices, track)) return false;
    ++track.writtenFrames;
  }
  const CameraProjection camera = hooks_.camera ? hooks_.camera(frame) : CameraProjection{};
  track.transforms.push_back(EstimateMeshTransform(camera, m, contour));
  track.lastBox = detection.box;
  track.lastVertices = *shape;
  // Keeps the first shape the track gets, with the seam copies appended in the order of
  // splitSource, so that the indices in splitTriangles fit it. Unlike the cached samples, these
  // vertices are not multiplied by the world size.
  if (track.firstFrameVertices.empty()) {
    track.firstFrameVertices = track.lastVertices;
    if (topology_.HasSplit())
      for (size_t k = topology_.splitBase; k < topology_.splitSource.size(); ++k) {
        const size_t source = size_t(topology_.splitSource[k]);
        track.firstFrameVertices.insert(track.firstFrameVertices.end(), track.lastVertices.begin() + 3 * source,
                                        track.lastVertices.begin() + 3 * source + 3);
      }
  }
  if (!WriteCacheFrame(track.lastVertices, track)) return false;
  ++track.writtenFrames;
  return true;
}

bool HeadTrackingRun::WriteCacheFrame(const std::vector<float>& vertices, HeadTrack& track) {
  std::vector<float> sample;
  sample.reserve(size_t(track.pointCount * 3));
  // The split applies only to a track with as many vertices as the head it was built from.
  const bool split = topology_.HasSplit() && topology_.splitBase == uint64_t(track.vertexCount);
  const size_t direct = split ? size_t(topology_.splitBase) : size_t(track.vertexCount);
  sample.assign(vertices.begin(), vertices.begin() + std::min(vertices.size(), 3 * direct));
  if (split) {
    // Vertices the array lacks (a track whose first shape was never read) are left at zero.
    sample.resize(3 * direct, 0.0f);
    for (size_t k = topology_.splitBase; k < topology_.splitSource.size(); ++k) {
      const size_t source = size_t(topology_.splitSource[k]);
      if (3 * source + 3 <= vertices.size())
        sample.insert(sample.end(), vertices.begin() + 3 * source, vertices.begin() + 3 * source + 3);
      else
        sample.insert(sample.end(), 3, 0.0f);
    }
  }
  // The file has a fixed number of points per sample, so a sample is cut or padded with zeros to
  // the count the header was given.
  sample.resize(size_t(track.pointCount * 3), 0.0f);
  // The placement holds no scale, so the size is put into the cached points.
  for (float& value : sample) value *= options_.worldSize;
  if (!track.cache || !track.cache->WriteSample(sample.data(), int32_t(track.pointCount))) {
    ReportCacheError("Failed to write vertex cache data.", &track);
    return false;
  }
  return true;
}

void HeadTrackingRun::ReportCacheError(const std::string& text, HeadTrack* track) {
  if (hooks_.reportError) hooks_.reportError(text);
  // With the file closed, later calls on this writer return false instead of adding to a file that
  // already failed.
  if (track && track->cache) track->cache->Close();
}

bool HeadTrackingRun::FinishCaches() {
  bool finished = true;
  for (HeadTrack& track : tracks_) {
    if (!track.cache || !track.cache->IsOpen()) continue;
    // Start and length now become those of the track. In a run over 1 to 100, a head last seen at
    // 60 after starting at 20 gets start 20 and 41 samples; misses after its last sighting are not
    // written.
    if (!track.cache->Finish(int32_t(track.pointCount), float(track.firstFrame), track.writtenFrames)) {
      ReportCacheError("Failed to write vertex cache header.", &track);
      // The loop goes on, so one failed header does not keep the other caches from being finished.
      finished = false;
    }
  }
  return finished;
}

void HeadTrackingRun::DropTracks() {
  for (HeadTrack& track : tracks_)
    if (track.cache) track.cache->Close();
  tracks_.clear();
}

}  // namespace

// `resultObject` must point to an nlohmann::json value, as the cast is unchecked. The view refers
// into `buffer` without copying, so it is valid only as long as those bytes stay in place. A shape
// with one dimension is read as a single column.
std::optional<TensorView> ReadTensorView(const void* resultObject, const char* name, const uint8_t* buffer,
                                         size_t bufferSize, size_t elementSize) {
  const Json& object = *static_cast<const Json*>(resultObject);
  if (!object.is_object()) return std::nullopt;
  const auto found = object.find(name);
  if (found == object.end() || !found->is_object()) return std::nullopt;
  const auto shape = found->find("shape");
  const auto offset = found->find("offset");
  if (shape == found->end() || offset == found->end() || !shape->is_array() || shape->empty() || shape->size() > 2 ||
      !offset->is_number_integer())
    return std::nullopt;
  for (const Json& dimension : *shape)
    if (!dimension.is_number_integer() || dimension.get<int64_t>() < 0) return std::nullopt;
  TensorView view;
  view.rows = (*shape)[0].get<int64_t>();
  view.columns = shape->size() == 2 ? (*shape)[1].get<int64_t>() : 1;
  const int64_t start = offset->get<int64_t>();
  constexpr int64_t kLimit = int64_t(1) << 40;
  if (start < 0 || view.rows > kLimit || view.columns > kLimit || view.rows * view.columns > kLimit)
    return std::nullopt;
  const uint64_t bytes = uint64_t(view.rows * view.columns) * elementSize;
  // The start is tested first so that the subtraction cannot wrap. In a buffer of 100 bytes, 20
  // floats from offset 40 need 80 bytes where 60 remain, and are refused.
  if (uint64_t(start) > bufferSize || bytes > bufferSize - uint64_t(start)) return std::nullopt;
  view.data = buffer + start;
  return view;
}

// Gives every vertex one texture coordinate by duplicating those used with several. Original
// vertices keep their indices and copies follow from splitBase on, so a shape can be extended by
// copying the vertices that splitSource names.
void BuildSeamSplit(HeadTopology& topology, const int32_t* triangleVertices, const int32_t* triangleUVs,
                    int64_t triangles, const float* uvs, int64_t uvCount, int64_t vertexCount) {
  // An index out of range drops the whole split, while the triangles and edges of the topology
  // stay as they are.
  const auto discard = [&] {
    topology.splitBase = 0;
    topology.splitTriangles.clear();
    topology.splitSource.clear();
    topology.splitTexCoords.clear();
  };
  topology.splitBase = uint64_t(vertexCount);
  topology.splitSource.resize(size_t(vertexCount));
  for (int64_t v = 0; v < vertexCount; ++v) topology.splitSource[size_t(v)] = int32_t(v);
  topology.splitTexCoords.assign(size_t(2 * vertexCount), 0.0f);
  topology.splitTriangles.clear();
  std::vector<int64_t> assigned(size_t(vertexCount), -1);
  std::unordered_map<uint64_t, int32_t> copies;
  for (int64_t k = 0; k < 3 * triangles; ++k) {
    const int64_t v = triangleVertices[k], c = triangleUVs[k];
    if (v < 0 || v >= vertexCount || c < 0 || c >= uvCount) return discard();
    // The first coordinate a vertex is met with stays on the original; corners with another one go
    // to a copy.
    if (assigned[size_t(v)] < 0 || assigned[size_t(v)] == c) {
      assigned[size_t(v)] = c;
      topology.splitTexCoords[size_t(2 * v)] = uvs[2 * c];
      topology.splitTexCoords[size_t(2 * v + 1)] = uvs[2 * c + 1];
      topology.splitTriangles.push_back(int32_t(v));
      continue;
    }
    // Both indices are non-negative 32-bit values here, so each pair has a key of its own.
    const uint64_t key = (uint64_t(v) << 32) | uint64_t(c);
    // The copy's index is the size before it is appended. With 100 vertices, vertex 5 first met
    // with coordinate 7 and then with 9 gets copy 100, and every later corner (5, 9) finds 100
    // again.
    const auto [at, added] = copies.emplace(key, int32_t(topology.splitSource.size()));
    if (added) {
      topology.splitSource.push_back(int32_t(v));
      topology.splitTexCoords.push_back(uvs[2 * c]);
      topology.splitTexCoords.push_back(uvs[2 * c + 1]);
    }
    topology.splitTriangles.push_back(at->second);
  }
}

// One minus the overlap ratio, plus the squared distance of the centres over the squared diagonal
// of the box around both. Equal boxes cost 0. Boxes (0,0)-(2,2) and (2,0)-(4,2) share no area,
// their centres are 2 apart and the squared diagonal is 20, so they cost 1 + 4/20 = 1.2. The
// distance term still ranks boxes that do not overlap.
float HeadTrackCost(const HeadBox& d, const HeadBox& k) {
  const float intersection = std::max(std::min(d.x1, k.x1) - std::max(d.x0, k.x0), 0.0f) *
                             std::max(std::min(d.y1, k.y1) - std::max(d.y0, k.y0), 0.0f);
  const float unionArea = BoxArea(d) + BoxArea(k) - intersection;
  const float iou = unionArea > 0 ? intersection / unionArea : 0.0f;
  const float w = std::max(d.x1, k.x1) - std::min(d.x0, k.x0), h = std::max(d.y1, k.y1) - std::min(d.y0, k.y0);
  const float diagonal = w * w + h * h;
  // Both boxes are the same single point, and the division below would be 0 / 0.
  if (diagonal <= 0) return 1 - iou;
  const float ox = ((d.x0 + d.x1) - (k.x0 + k.x1)) * 0.5f, oy = ((d.y0 + d.y1) - (k.y0 + k.y1)) * 0.5f;
  return 1 - (iou - (ox * ox + oy * oy) / diagonal);
}

// The gap is measured per axis and is 0 when the ranges overlap or meet. Ranges 0 to 2 and 2 to 4
// touch; 0 to 2 and 2.5 to 4 do not.
bool HeadBoxesTouch(const HeadBox& a, const HeadBox& b) {
  const float gx = std::max(std::max(a.x0 - b.x1, b.x0 - a.x1), 0.0f);
  const float gy = std::max(std::max(a.y0 - b.y1, b.y0 - a.y1), 0.0f);
  return std::sqrt(gx * gx + gy * gy) == 0;
}

Pc2Writer::~Pc2Writer() { Close(); }

bool Pc2Writer::Open(const std::string& path) {
  // A writer holds one file at a time, and opening for "wb" empties an existing file at the path.
  Close();
  file_ = std::fopen(path.c_str(), "wb");
  return file_ != nullptr;
}

// Writes 32 bytes at the current position, so it has to come straight after Open or after a seek
// to the start. Numbers go out in the machine's own byte order.
bool Pc2Writer::WriteHeader(int32_t points, float startFrame, int32_t samples) {
  if (!file_) return false;
  uint8_t header[32];
  const float rate = 1.0f;
  std::memcpy(header, kPc2Signature, 12);
  std::memcpy(header + 12, &kPc2Version, 4);
  std::memcpy(header + 16, &points, 4);
  std::memcpy(header + 20, &startFrame, 4);
  std::memcpy(header + 24, &rate, 4);
  std::memcpy(header + 28, &samples, 4);
  return std::fwrite(header, 1, sizeof header, file_) == sizeof header;
}

bool Pc2Writer::WriteSample(const float* xyz, int32_t points) {
  if (!file_) return false;
  // Counted in whole points of 12 bytes, so a point written in part makes the call fail.
  return std::fwrite(xyz, 3 * sizeof(float), size_t(points), file_) == size_t(points);
}

bool Pc2Writer::Finish(int32_t points, float startFrame, int32_t samples) {
  if (!file_) return false;
  // The first flush brings out write errors of the buffered samples before the header is replaced.
  const bool rewritten = std::fflush(file_) == 0 && std::fseek(file_, 0, SEEK_SET) == 0 &&
                         WriteHeader(points, startFrame, samples) && std::fflush(file_) == 0;
  // Closed even when the rewrite failed, and a failing close counts as failure too, since it may
  // be the last data that did not reach the disk.
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  return rewritten && closed;
}

void Pc2Writer::Close() {
  // Leaves the header as last written; only Finish puts in the final counts.
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

std::optional<Pc2Contents> ReadPc2(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return std::nullopt;
  Pc2Contents contents;
  uint8_t header[32];
  bool ok = std::fread(header, 1, sizeof header, file) == sizeof header && std::memcmp(header, kPc2Signature, 12) == 0;
  if (ok) {
    std::memcpy(&contents.version, header + 12, 4);
    std::memcpy(&contents.points, header + 16, 4);
    std::memcpy(&contents.startFrame, header + 20, 4);
    std::memcpy(&contents.sampleRate, header + 24, 4);
    std::memcpy(&contents.samples, header + 28, 4);
    // Negative counts are refused before they are converted to unsigned for the size.
    ok = contents.points >= 0 && contents.samples >= 0;
  }
  if (ok) {
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    const uint64_t wanted = uint64_t(contents.points) * uint64_t(contents.samples) * 12;
    // The length must match exactly: 10 points and 3 samples need 32 + 360 = 392 bytes. A file
    // still carrying a provisional count that differs from its samples is therefore rejected.
    ok = size >= 32 && uint64_t(size - 32) == wanted;
    if (ok) {
      contents.xyz.resize(size_t(wanted / 4));
      std::fseek(file, 32, SEEK_SET);
      ok = wanted == 0 || std::fread(contents.xyz.data(), 1, size_t(wanted), file) == size_t(wanted);
    }
  }
  std::fclose(file);
  if (!ok) return std::nullopt;
  return contents;
}

HeadTrackingEnd RunHeadTracking(const HeadTrackingOptions& options, HeadPoseSource& source,
                                const HeadTrackingHooks& hooks, HeadTopology& topology,
                                std::vector<HeadTrack>& tracks) {
  // Neither `topology` nor `tracks` is emptied at the start, so tracks already there take part in
  // the matching, and a run that is cancelled or fails clears them as well.
  return HeadTrackingRun(options, source, hooks, topology, tracks).Run();
}
