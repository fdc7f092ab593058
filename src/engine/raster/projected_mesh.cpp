#include "engine/raster/projected_mesh.h"

#include <algorithm>
#include <mutex>

#include "core/base/parallel.h"
#include "core/image/kernels.h"
#include "core/math/vertex_streams.h"
#include "core/os/assertion.h"
#include "core/prefs/ids/mesh_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_cache.h"
#include "engine/mesh/mesh_geometry.h"
#include "engine/mesh/mesh_topology.h"
#include "scene/items/attributes/light.h"
#include "scene/items/other_access.h"
#include "scene/items/scene_db.h"

namespace {

/// How far off a viewport's vertex may be placed, as Projected::Pixel limits whole pixels.
constexpr double kFarthestPlace = 0x1p30;

/// About eight chunks a worker, of at least 1024 faces.
void RunFaceTask(ParallelTask& task, size_t faces) {
  RunParallel(task, int(faces), std::max(int(faces) / (8 * ParallelSlotCount()), 1024));
}

/// In camera coordinates.
struct Lamp {
  Vector place;
  bool directional;
};

std::vector<Lamp> ShownLights(const MrvI& scene, int frame, const Transform& cameraFromWorld) {
  std::vector<Lamp> lamps;
  for (int light = 0; light < Db(scene).Count(LITE); ++light) {
    if (!Db(scene).Get<bool>(LITE, light, LITE_SHOW)) continue;
    const bool directional = Db(scene).Get<int>(LITE, light, LITE_KIND) == LITE_KIND_DIRECTIONAL;
    lamps.push_back({(directional ? TransformDirection : TransformPoint)(
                         Lights(scene).GetLightTransform(light, frame).t, cameraFromWorld),
                     directional});
  }
  return lamps;
}

}  // namespace

/// The vertex stage: a range of vertices, in blocks of 64, each block split into coordinate streams and taken into the
/// camera four at a time, then projected. Ranges start at multiples of 64.
class MeshVertexTask : public ParallelTask {
 public:
  MeshVertexTask(ProjectedMesh& seen, const Map3D& map, std::span<const Vector> positions)
      : map_(map), seen_(seen), positions_(positions) {}

  void Run(int first, int count, int) override {
    constexpr int kBlock = VertexStreams::kCapacity;
    for (int start = first; start < first + count; start += kBlock)
      RunBlock(start, std::min(kBlock, first + count - start));
  }

 protected:
  /// Whether the projection of a camera-space point may be drawn.
  virtual bool Visible(const Projected& seen) const = 0;

  const Map3D& map_;

 private:
  void RunBlock(int start, int count) {
    VertexStreams streams;
    streams.SetCount(count);
    TransformVertexBlock(streams, &positions_[start]);
    const double *xs = streams.x.Values(), *ys = streams.y.Values(), *zs = streams.z.Values();
    const Transform& toCamera = map_.ModelToCamera();
    // Projected into coordinate lanes, then packed as pairs for the drawing code; unseen vertices stay at 0.
    PointBatch batch;
    batch.count = count;
    for (int k = 0; k < count; ++k) {
      const int i = start + k;
      const Vector inCamera = toCamera.row[0] * xs[k] + toCamera.row[1] * ys[k] + toCamera.row[2] * zs[k] + toCamera.t;
      const Projected projected = map_.ProjectFromCamera(inCamera);
      seen_.visible[i] = Visible(projected);
      if (seen_.visible[i]) {
        batch.x.data[k] = float(projected.position.x);
        batch.y.data[k] = float(projected.position.y);
        batch.z.data[k] = float(projected.depth);
      }
      seen_.screen[i] = {batch.x.data[k], batch.y.data[k], batch.z.data[k]};
      if (!seen_.inCamera_.empty()) seen_.inCamera_[i] = ToVector3f(inCamera);
    }
    InterleaveXY(batch, &seen_.points[2 * size_t(start)]);
    InterleaveXYRounded(batch, &seen_.pixels[2 * size_t(start)]);
  }

  ProjectedMesh& seen_;
  std::span<const Vector> positions_;
};

/// Through the lens evaluator of a camera (or a viewport's own mapping): a vertex is drawn beyond the near plane,
/// where the lens images it and no further than kFarthestPixel from the view's origin.
class ParallelSLMeshVertex final : public MeshVertexTask {
 public:
  using MeshVertexTask::MeshVertexTask;

 private:
  bool Visible(const Projected& seen) const override {
    return seen.visible && map_.BeyondNearClip(seen.depth) && std::abs(seen.position.x) <= kFarthestPixel &&
           std::abs(seen.position.y) <= kFarthestPixel;
  }
};

/// Into a 360-degree shot's equirectangular image, where every vertex is seen.
class ParallelVRMeshVertex final : public MeshVertexTask {
 public:
  using MeshVertexTask::MeshVertexTask;

 private:
  bool Visible(const Projected&) const override { return true; }
};

/// Through a plain lens, whose only distortion is the quadratic radial term, applied inline: in single precision, a
/// block of 64 vertices at a time. The positions are taken into the camera in double precision and then rounded when
/// far-off models ask for it, else rounded first. Visible are the vertices beyond the near plane (for both centres of
/// projection of an anamorphic lens), short of the fold of barrel distortion and no further than kFarthestPixel from
/// the view's origin.
class ParallelCMeshVertex final : public ParallelTask {
 public:
  ParallelCMeshVertex(ProjectedMesh& seen, const Map3D& map, const PlainLensProjection& lens,
                      std::span<const Vector> positions, bool doublePrecision)
      : seen_(seen),
        positions_(positions),
        doublePrecision_(doublePrecision),
        toCamera_(map.ModelToCamera()),
        k_(float(lens.quadratic)),
        scaleX_(float(lens.size.x / 2 / lens.aspect)),
        scaleY_(float(lens.size.y / 2)),
        offsetX_(float(lens.origin.x + lens.size.x / 2)),
        offsetY_(float(lens.origin.y + lens.size.y / 2)),
        factorX_(float(lens.aspect * lens.focal)),
        factorY_(float(-lens.aspect * lens.focal)),
        near_(float(std::abs(kFactorZ) * map.NearClip())),
        anamorphic_(float(map.AnamorphicDistance())) {
    for (int axis = 0; axis < 3; ++axis) rows_[axis] = ToVector3f(toCamera_.row[axis]);
    offset_ = ToVector3f(toCamera_.t);
  }

  void Run(int first, int count, int) override {
    constexpr int kBlock = FloatVertexStreams::kCapacity;
    for (int start = first; start < first + count; start += kBlock)
      RunBlock(start, std::min(kBlock, first + count - start));
  }

 private:
  static constexpr float kFactorZ = -1;

  void RunBlock(int start, int count) {
    constexpr int kBlock = FloatVertexStreams::kCapacity;
    float X[kBlock] = {}, Y[kBlock] = {}, Z[kBlock] = {};
    if (doublePrecision_) {
      VertexStreams streams;
      streams.SetCount(count);
      TransformVertexBlock(streams, &positions_[start]);
      const double *xs = streams.x.Values(), *ys = streams.y.Values(), *zs = streams.z.Values();
      for (int k = 0; k < count; ++k) {
        const Vector p = toCamera_.row[0] * xs[k] + toCamera_.row[1] * ys[k] + toCamera_.row[2] * zs[k] + toCamera_.t;
        X[k] = float(p.x), Y[k] = float(p.y), Z[k] = float(p.z);
      }
    } else {
      FloatVertexStreams streams;
      streams.SetCount(count);
      LoadPointsToFloatSoA(streams, &positions_[start]);
      const float *xs = streams.x.Values(), *ys = streams.y.Values(), *zs = streams.z.Values();
      for (int k = 0; k < count; ++k) {
        X[k] = xs[k] * rows_[0].x + ys[k] * rows_[1].x + zs[k] * rows_[2].x + offset_.x;
        Y[k] = xs[k] * rows_[0].y + ys[k] * rows_[1].y + zs[k] * rows_[2].y + offset_.y;
        Z[k] = xs[k] * rows_[0].z + ys[k] * rows_[1].z + zs[k] * rows_[2].z + offset_.z;
      }
    }
    if (!seen_.inCamera_.empty())
      for (int k = 0; k < count; ++k) seen_.inCamera_[start + k] = {X[k], Y[k], Z[k]};
    PointBatch batch;
    batch.count = count;
    for (int k = 0; k < count; ++k) {
      const float depth = Z[k] * kFactorZ;
      bool visible = near_ < depth;
      float w = depth == 0 ? 1 : 1 / depth;
      float xn = X[k] * factorX_ * w;
      // An anamorphic lens projects the vertical from a centre that lies further back.
      if (anamorphic_ != 0) {
        visible = visible && near_ < depth + anamorphic_;
        w = depth + anamorphic_ == 0 ? 1 : 1 / (depth + anamorphic_);
      }
      float yn = Y[k] * factorY_ * w;
      if (k_ != 0) {
        const float f = 1 + k_ * (xn * xn + yn * yn);
        xn *= f;
        yn *= f;
        // Beyond the fold of barrel distortion the lens would image the point a second time, further in.
        if (k_ < 0) visible = visible && f >= 0.6666667f;
      }
      const float x = offsetX_ + scaleX_ * xn, y = offsetY_ + scaleY_ * yn;
      // A NaN fails the comparisons.
      visible = visible && std::abs(x) <= float(kFarthestPixel) && std::abs(y) <= float(kFarthestPixel);
      seen_.visible[start + k] = visible;
      if (visible) {
        batch.x.data[k] = x;
        batch.y.data[k] = y;
        batch.z.data[k] = depth;
      }
      seen_.screen[start + k] = {batch.x.data[k], batch.y.data[k], batch.z.data[k]};
    }
    InterleaveXY(batch, &seen_.points[2 * size_t(start)]);
    InterleaveXYRounded(batch, &seen_.pixels[2 * size_t(start)]);
  }

  ProjectedMesh& seen_;
  std::span<const Vector> positions_;
  bool doublePrecision_;
  Transform toCamera_;
  Vector3f rows_[3], offset_;
  float k_, scaleX_, scaleY_, offsetX_, offsetY_, factorX_, factorY_, near_, anamorphic_;
};

/// Into an orthographic viewport: no lens, no perspective divide and no near plane. Positions held in single precision
/// are taken into the view in floats, those held in double precision (for far-off models) in doubles. Every vertex
/// keeps its place however far off it lies, so that the edges of a large mesh seen close up still cross the view; the
/// drawing and picking clip them. Only a vertex too far off to draw as a dot is marked unseen.
class ParallelVMeshVertex final : public ParallelTask {
 public:
  ParallelVMeshVertex(ProjectedMesh& seen, const Map3D& map, std::span<const Vector> doubles,
                      std::span<const Vector3f> floats)
      : seen_(seen), map_(map), doubles_(doubles), floats_(floats) {
    const Transform& toView = map.ModelToCamera();
    for (int axis = 0; axis < 3; ++axis) rows_[axis] = ToVector3f(toView.row[axis]);
    offset_ = ToVector3f(toView.t);
  }

  void Run(int first, int count, int) override {
    for (int i = first; i < first + count; ++i) Store(i, floats_.empty() ? ToView(doubles_[i]) : ToView(floats_[i]));
  }

 private:
  Vector ToView(const Vector& p) const {
    const Transform& toView = map_.ModelToCamera();
    return toView.row[0] * p.x + toView.row[1] * p.y + toView.row[2] * p.z + toView.t;
  }
  Vector ToView(const Vector3f& p) const {
    const auto along = [&](float Vector3f::*axis) {
      return p.x * rows_[0].*axis + p.y * rows_[1].*axis + p.z * rows_[2].*axis + offset_.*axis;
    };
    return {along(&Vector3f::x), along(&Vector3f::y), along(&Vector3f::z)};
  }

  void Store(int i, const Vector& inView) {
    const Projected projected = map_.ProjectFromCamera(inView);
    // Limited as whole pixels are, so that no drawer meets a coordinate beyond what it can clip.
    const IPoint pixel = projected.Pixel();
    const auto limited = [](double x) { return float(std::clamp(x, -kFarthestPlace, kFarthestPlace)); };
    seen_.screen[i] = {limited(projected.position.x), limited(projected.position.y), float(projected.depth)};
    seen_.points[2 * size_t(i)] = seen_.screen[i].x;
    seen_.points[2 * size_t(i) + 1] = seen_.screen[i].y;
    seen_.pixels[2 * size_t(i)] = pixel.x;
    seen_.pixels[2 * size_t(i) + 1] = pixel.y;
    seen_.visible[i] =
        std::abs(projected.position.x) <= kFarthestPixel && std::abs(projected.position.y) <= kFarthestPixel;
    if (!seen_.inCamera_.empty()) seen_.inCamera_[i] = ToVector3f(inView);
  }

  ProjectedMesh& seen_;
  const Map3D& map_;
  std::span<const Vector> doubles_;
  std::span<const Vector3f> floats_;
  Vector3f rows_[3], offset_;
};

/// Inline without workers, else in chunks of about a quarter of a worker's share, at least 1024 vertices and a multiple
/// of 64, so that no two workers share a block.
void RunVertexTask(ParallelTask& task, int vertices) {
  if (GetParallelThreadCount() == 0) return task.Run(0, vertices, 0);
  const int chunk = std::max(vertices / (4 * GetParallelThreadCount()), 1024);
  RunParallel(task, vertices, (chunk + 63) / 64 * 64);
}

/// Marks the faces to draw: those whose three corners are visible and that don't cross a 360-degree image's seam, of
/// a one-sided mesh only those seen from their front.
class ParallelCFaceCheck final : public ParallelTask {
 public:
  ParallelCFaceCheck(ProjectedMesh& seen, double seamWidth) : seen_(seen), seamWidth_(seamWidth) {}

  void Run(int first, int count, int) override {
    const std::span<const Face> faces = seen_.faces;
    for (int i = first; i < first + count; ++i) {
      if (!FaceWithin(faces[i], seen_.visible.size())) {
        seen_.drawn[i] = false;
        continue;
      }
      const auto [a, b, c] = faces[i].v;
      const auto [left, right] = std::minmax({seen_.screen[a].x, seen_.screen[b].x, seen_.screen[c].x});
      seen_.drawn[i] = seen_.visible[a] && seen_.visible[b] && seen_.visible[c] && right - left <= seamWidth_ &&
                       (seen_.twoSided_ || seen_.Facing(faces[i]) <= 0);
    }
  }

 private:
  ProjectedMesh& seen_;
  double seamWidth_;
};

/// Marks the faces of an orthographic viewport to draw: every face of a two-sided mesh, else those whose winding in the
/// view turns them to the viewer (the z of the corners' cross product not negative, as the normals are reversed or
/// not), wherever their corners lie.
class ParallelVFaceCheck final : public ParallelTask {
 public:
  explicit ParallelVFaceCheck(ProjectedMesh& seen) : seen_(seen) {}

  void Run(int first, int count, int) override {
    const std::span<const Face> faces = seen_.faces;
    for (int i = first; i < first + count; ++i) {
      const Face& face = faces[i];
      seen_.drawn[i] = FaceWithin(face, seen_.visible.size()) && (seen_.twoSided_ || seen_.Normal(face).z >= 0);
    }
  }

 private:
  ProjectedMesh& seen_;
};

/// Gives each face to draw its colour under the lights; a face of a two-sided mesh seen from behind is lit on the side
/// that shows. The colours go as four floats a face, packed bytes, or both.
class ParallelCSFaceCheck final : public ParallelTask {
 public:
  ParallelCSFaceCheck(const ProjectedMesh& seen, const float colour[4], std::span<const std::array<float, 3>> lights,
                      std::span<const uint8_t> directional, uint32_t alphaBits, float* face4colr, PackedColor* facehue)
      : seen_(seen),
        colour_(colour),
        lights_(lights),
        directional_(directional),
        alphaBits_(alphaBits),
        floats_(face4colr),
        packed_(facehue) {}

  void Run(int first, int count, int) override {
    const float* face4colr = floats_;
    const PackedColor* facehue = packed_;
    MV_ASSERT(face4colr != 0 || facehue != 0);
    for (int i = first; i < first + count; ++i) {
      if (!seen_.drawn[i]) continue;
      const Face& face = seen_.faces[i];
      const Vector normal = Normalized(seen_.Normal(face)) * (seen_.Facing(face) > 0 ? -1 : 1);
      const Vector centre = seen_.Centre(face);
      ShadeFace(i, colour_, int(lights_.size()), lights_.data(), directional_.data(), alphaBits_,
                {float(centre.x), float(centre.y), float(centre.z)},
                {float(normal.x), float(normal.y), float(normal.z)}, floats_, packed_);
    }
  }

 private:
  const ProjectedMesh& seen_;
  const float* colour_;
  std::span<const std::array<float, 3>> lights_;
  std::span<const uint8_t> directional_;
  uint32_t alphaBits_;
  float* floats_;
  PackedColor* packed_;
};

ProjectedMesh::ProjectedMesh(MrvI& scene, int mesh, int frame, Map3D& map, bool solid)
    : faces(Db(scene).List<Face>(MESH, mesh, MESH_FACE)),
      color(DrawnAsSelected(scene, mesh) ? PrefColor(UiColor::SelectedMesh) : GetMeshDrawColor(scene, mesh, frame)),
      scene_(scene),
      mesh_(mesh),
      frame_(frame),
      reversed_(Db(scene).Get<bool>(MESH, mesh, MESH_NORI)),
      twoSided_(Db(scene).Get<bool>(MESH, mesh, MESH_BACKF)) {
  map.Setup(GetMeshTransform(scene, mesh, frame), frame);
  cameraFromWorld_ = map.CameraFromWorld();
  perspective_ = map.IsPerspective();

  GMCacheMesh& cached = *GMCache::GetMesh(scene, mesh, frame);
  // An orthographic viewport draws what the cache holds for views: single precision unless far-off models ask for
  // double. A camera, a 360-degree shot and a perspective view always work from the double-precision positions.
  const bool viewport = !perspective_ && !map.Is360();
  if (viewport) cached.LoadVertices(false);
  const bool doubles = !viewport || (cached.flags & GMC_DOUBLE);
  const std::span<const Vector> positions = doubles ? cached.Positions() : std::span<const Vector>();
  const std::span<const Vector3f> floats = doubles ? std::span<const Vector3f>() : cached.PositionsF();
  const size_t count = doubles ? positions.size() : floats.size();
  screen.resize(count);
  points.resize(2 * count);
  pixels.resize(2 * count);
  visible.resize(count);
  inCamera_.resize(faces.empty() ? 0 : count);
  drawn.resize(faces.size());
  if (viewport) {
    ParallelVMeshVertex task(*this, map, positions, floats);
    RunVertexTask(task, int(count));
    ParallelVFaceCheck check(*this);
    RunFaceTask(check, faces.size());
    return;
  }
  const auto* camera = dynamic_cast<const Map3DCameraBase*>(&map);
  const std::optional<PlainLensProjection> plain = camera ? camera->PlainLens() : std::nullopt;
  if (map.Is360()) {
    ParallelVRMeshVertex task(*this, map, positions);
    RunVertexTask(task, int(positions.size()));
  } else if (plain) {
    ParallelCMeshVertex task(*this, map, *plain, positions, PrefBool(Pref::citymodels));
    RunVertexTask(task, int(positions.size()));
  } else {
    ParallelSLMeshVertex task(*this, map, positions);
    RunVertexTask(task, int(positions.size()));
  }
  ParallelCFaceCheck check(*this, solid ? map.SolidSeamWidth() : map.SeamWidth());
  RunFaceTask(check, faces.size());
}

Vector ProjectedMesh::Normal(const Face& face) const {
  const Vector a = ToVector(inCamera_[face.v[0]]);
  return Cross(ToVector(inCamera_[face.v[1]]) - a, ToVector(inCamera_[face.v[2]]) - a) * (reversed_ ? -1 : 1);
}

Vector ProjectedMesh::Centre(const Face& face) const {
  return (ToVector(inCamera_[face.v[0]]) + ToVector(inCamera_[face.v[1]]) + ToVector(inCamera_[face.v[2]])) / 3;
}

double ProjectedMesh::Facing(const Face& face) const {
  return perspective_ ? Dot(Normal(face), Centre(face)) : -Normal(face).z;
}

std::vector<uint32_t> ProjectedMesh::Edges() const {
  std::vector<uint32_t> ends;
  for (size_t i = 0; i < faces.size(); ++i) {
    for (int edge = 0; drawn[i] && edge < 3; ++edge) {
      if (faces[i].flags & 1 << edge)
        ends.insert(ends.end(), {uint32_t(faces[i].v[edge]), uint32_t(faces[i].v[(edge + 1) % 3])});
    }
  }
  return ends;
}

namespace {

constexpr int kToonChunk = 1024;
constexpr size_t kToonBuffer = 2048;  // integers a worker gathers before it takes the lock

/// For each unique vertex its camera point, and whether it lies in front of the camera (camera z below 0).
class ToonVertexDataTask final : public ParallelTask {
 public:
  ToonVertexDataTask(std::span<const int> representatives, std::span<const Vector3f> inCamera,
                     std::vector<Vector3f>& points, std::vector<uint8_t>& inFront)
      : representatives_(representatives), inCamera_(inCamera), points_(points), inFront_(inFront) {}
  void Run(int first, int count, int) override {
    for (int u = first; u < first + count; ++u) {
      const int v = representatives_[size_t(u)];
      if (v < 0 || size_t(v) >= inCamera_.size()) continue;
      points_[size_t(u)] = inCamera_[size_t(v)];
      inFront_[size_t(u)] = inCamera_[size_t(v)].z < 0;
    }
  }

 private:
  std::span<const int> representatives_;
  std::span<const Vector3f> inCamera_;
  std::vector<Vector3f>& points_;
  std::vector<uint8_t>& inFront_;
};

/// For each face its unit normal, turned as the mesh's normals are, and the cosine at which it faces the eye: zero or
/// below when it is seen from its front.
class ToonFaceDataTask final : public ParallelTask {
 public:
  ToonFaceDataTask(std::span<const Face> faces, std::span<const Vector3f> inCamera, bool reversed, bool perspective,
                   std::vector<std::array<float, 4>>& data)
      : faces_(faces), inCamera_(inCamera), sign_(reversed ? -1 : 1), perspective_(perspective), data_(data) {}
  void Run(int first, int count, int) override {
    for (int f = first; f < first + count; ++f) {
      const Face& face = faces_[size_t(f)];
      // A face that names vertices the mesh lacks (a damaged file) turns nowhere.
      if (std::ranges::any_of(face.v, [&](int v) { return v < 0 || size_t(v) >= inCamera_.size(); })) continue;
      const Vector p0 = ToVector(inCamera_[size_t(face.v[0])]), p1 = ToVector(inCamera_[size_t(face.v[1])]),
                   p2 = ToVector(inCamera_[size_t(face.v[2])]);
      const Vector n = Cross(p1 - p0, p2 - p0) * sign_;
      const double length = Length(n);
      const Vector unit = length > 0 ? n / length : Vector();
      const Vector centre = (p0 + p1 + p2) * double(0.33333334f);
      const double distance = Length(centre);
      const double cosine = perspective_ ? Dot(unit, distance > 0 ? centre / distance : centre) : -unit.z;
      data_[size_t(f)] = {float(unit.x), float(unit.y), float(unit.z), float(cosine)};
    }
  }

 private:
  std::span<const Face> faces_;
  std::span<const Vector3f> inCamera_;
  const double sign_;
  const bool perspective_;
  std::vector<std::array<float, 4>>& data_;
};

/// The outline edges: contours, sharp creases and open borders, with both ends in front of the camera. Each worker
/// gathers its own and adds them to the shared list under the lock.
class ToonSegDataTask final : public ParallelTask {
 public:
  ToonSegDataTask(std::span<const MeshEdge> edges, std::span<const uint8_t> inFront,
                  std::span<const std::array<float, 4>> faces, bool twoSided, std::vector<uint32_t>& segments)
      : edges_(edges),
        inFront_(inFront),
        faces_(faces),
        twoSided_(twoSided),
        segments_(segments),
        buffers_(size_t(std::max(1, ParallelSlotCount()))) {}

  void Run(int first, int count, int worker) override {
    std::vector<uint32_t>& buffer = buffers_[size_t(worker)];
    for (int e = first; e < first + count; ++e) {
      const MeshEdge& edge = edges_[size_t(e)];
      if (!inFront_[size_t(edge.low)] || !inFront_[size_t(edge.high)] || !IsOutline(edge)) continue;
      if (buffer.size() >= kToonBuffer) Flush(buffer);
      buffer.insert(buffer.end(), {uint32_t(edge.low), uint32_t(edge.high)});
    }
  }
  /// What the workers still hold.
  void Finish() {
    for (std::vector<uint32_t>& buffer : buffers_) Flush(buffer);
  }

 private:
  bool IsOutline(const MeshEdge& edge) const {
    constexpr float kCreaseCosine = 0.25f;
    if (edge.face1 < 0) return true;
    const std::array<float, 4>& a = faces_[size_t(edge.face1)];
    if (edge.face2 < 0) return twoSided_ || a[3] <= 0;
    const std::array<float, 4>& b = faces_[size_t(edge.face2)];
    const bool contour = (a[3] <= 0 && b[3] >= 0) || (a[3] >= 0 && b[3] <= 0);
    const float dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    return contour || (dot < kCreaseCosine && (a[3] <= 0 || twoSided_));
  }
  void Flush(std::vector<uint32_t>& buffer) {
    if (buffer.empty()) return;
    const std::lock_guard lock(mutex_);
    segments_.insert(segments_.end(), buffer.begin(), buffer.end());
    buffer.clear();
  }

  std::span<const MeshEdge> edges_;
  std::span<const uint8_t> inFront_;
  std::span<const std::array<float, 4>> faces_;
  const bool twoSided_;
  std::vector<uint32_t>& segments_;
  std::vector<std::vector<uint32_t>> buffers_;
  std::mutex mutex_;
};

}  // namespace

std::vector<uint32_t> ProjectedMesh::ComputeToonSegments() const {
  std::span<const MeshEdge> edges;
  GetMeshEdges(Db(scene_), mesh_, edges);
  MeshUniqueMaps unique;
  GetUniqueMaps(Db(scene_), mesh_, unique);
  const std::span<const int> vertexOf = unique[MeshValueKind::Vertex].from;
  if (edges.empty() || inCamera_.empty()) return {};

  std::vector<Vector3f> points(vertexOf.size());
  std::vector<uint8_t> inFront(vertexOf.size());
  ToonVertexDataTask vertices(vertexOf, inCamera_, points, inFront);
  RunParallel(vertices, int(vertexOf.size()), kToonChunk);
  std::vector<std::array<float, 4>> faceData(faces.size());
  ToonFaceDataTask faceTask(faces, inCamera_, reversed_, perspective_, faceData);
  RunParallel(faceTask, int(faces.size()), kToonChunk);
  std::vector<uint32_t> segments;
  ToonSegDataTask segmentTask(edges, inFront, faceData, twoSided_, segments);
  RunParallel(segmentTask, int(edges.size()), kToonChunk);
  segmentTask.Finish();

  // The segments are drawn and hit between their ends' representative vertices, where both ends are imaged.
  std::vector<uint32_t> ends;
  for (size_t i = 0; i + 1 < segments.size(); i += 2) {
    const int a = vertexOf[segments[i]], b = vertexOf[segments[i + 1]];
    if (a >= 0 && b >= 0 && visible[size_t(a)] && visible[size_t(b)])
      ends.insert(ends.end(), {uint32_t(a), uint32_t(b)});
  }
  return ends;
}

// Each face is lit by the mean of the shown lights' positive cosines with its normal turned towards the eye.
std::vector<PackedColor> ProjectedMesh::ShadeFaces() const {
  std::vector<PackedColor> colors(faces.size());
  Shade(nullptr, colors.data());
  return colors;
}

std::vector<std::array<float, 4>> ProjectedMesh::ShadeFacesFloat() const {
  std::vector<std::array<float, 4>> colors(faces.size());
  Shade(colors.empty() ? nullptr : colors.front().data(), nullptr);
  return colors;
}

void ProjectedMesh::Shade(float* floats, PackedColor* packed) const {
  if (!floats && !packed) return;
  std::vector<Lamp> lamps = ShownLights(scene_, frame_, cameraFromWorld_);
  if (lamps.empty()) lamps.push_back(perspective_ ? Lamp{{}, false} : Lamp{{0, 0, 1}, true});
  std::vector<std::array<float, 3>> places;
  std::vector<uint8_t> directional;
  for (const Lamp& lamp : lamps) {
    // A direction is taken as it is given, so it goes at unit length; a place is made a direction from the face.
    const Vector place = lamp.directional && Length(lamp.place) > 0 ? Normalized(lamp.place) : lamp.place;
    places.push_back({float(place.x), float(place.y), float(place.z)});
    directional.push_back(lamp.directional ? 1 : 0);
  }
  const Color base = Color::FromPacked(color);
  const float colour[4] = {base.r, base.g, base.b, base.a};
  ParallelCSFaceCheck shade(*this, colour, places, directional, 0, floats, packed);
  RunFaceTask(shade, faces.size());
}

bool ProjectedMesh::ShowsVertices() const { return Db(scene_).Get<bool>(MESH, mesh_, MESH_SHOW_VERTICES); }

std::span<const int> ProjectedMesh::VertexColors() const {
  return DrawnAsSelected(scene_, mesh_) ? std::span<const int>() : GMCache::GetMesh(scene_, mesh_, frame_)->Colors();
}
