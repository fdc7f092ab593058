#include "engine/mesh/mesh_queries.h"

#include "core/base/cache_line_allocator.h"
#include "core/base/parallel.h"
#include "core/math/svd.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_cache.h"
#include "engine/mesh/mesh_edit.h"
#include "engine/mesh/mesh_geometry.h"
#include "engine/mesh/mesh_view.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/object_access.h"
#include "scene/items/other_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_work.h"

namespace {

using Corners = std::array<Vector, 3>;

Corners CornersOf(const Face& face, std::span<const Vector> positions) {
  return {positions[face.v[0]], positions[face.v[1]], positions[face.v[2]]};
}

Corners WorldCorners(MrvI& scene, int mesh, int facet, int frame) {
  Corners corners =
      CornersOf(Db(scene).Get<Face>(MESH, mesh, MESH_FACE, facet), GMCache::GetMesh(scene, mesh, frame)->Positions());
  const Transform worldFromMesh = GetMeshTransform(scene, mesh, frame);
  for (Vector& corner : corners) corner = TransformPoint(corner, worldFromMesh);
  return corners;
}

std::vector<MvPoint> CameraMap(const MrvI& scene, int mesh, int camera, int frame, bool distort) {
  const bool spherical = Db(scene).Get<int>(SHOT, Objects(scene).GetObjShot(camera), SHOT_VRMODE) & 1;
  const MeshView view(scene, camera, frame);
  const Transform worldFromStored = GetScaledMeshTransform(scene, mesh, frame);
  std::vector<MvPoint> texCos;
  for (const Vector& vertex : Db(scene).List<Vector>(MESH, mesh, MESH_VTX)) {
    const Vector p = view.ToView(TransformPoint(vertex, worldFromStored));
    const MvPoint image = spherical ? MvPoint{std::atan2(p.x, -p.z), -2 * std::atan2(p.y, std::hypot(p.x, p.z))} / kPi
                                    : view.ImageOf(p, distort);
    texCos.push_back({0.5 + image.x / 2, 0.5 - image.y / 2});
  }
  return texCos;
}

}  // namespace

namespace {

/// One worker's nearest face, alone on its cache line. Distances are in units of the ray's direction.
struct alignas(64) MeshHitSlot {
  /// Of unit length, in mesh coordinates; zero for a face without area.
  Vector normal;
  double distance = kNoHitDistance;
  int face = -1;

  static constexpr double kNoHitDistance = 1e10;
};

/// Finds the nearest face that a ray in mesh coordinates passes through the inside of. A point on an edge or a corner
/// is not inside. Each worker keeps its best in locals and writes its own slot once a chunk.
class MeshIntersectTask final : public ParallelTask {
 public:
  MeshIntersectTask(std::span<const Vector> positions, std::span<const Face> faces, const Vector& origin,
                    const Vector& direction)
      : positions_(positions), faces_(faces), origin_(origin), direction_(direction), slots_(ParallelSlotCount()) {}

  void Run(int first, int count, int worker) override {
    MeshHitSlot best;
    for (int face = first; face < first + count; ++face) Test(face, best);
    MeshHitSlot& slot = slots_[worker];
    if (best.face >= 0 && (slot.face < 0 || slot.distance > best.distance)) slot = best;
  }

  /// Of equal distances, the one merged first.
  const MeshHitSlot& Nearest() const {
    const MeshHitSlot* nearest = &slots_[0];
    for (const MeshHitSlot& slot : slots_) {
      if (slot.face >= 0 && (nearest->face < 0 || nearest->distance > slot.distance)) nearest = &slot;
    }
    return *nearest;
  }

 private:
  void Test(int face, MeshHitSlot& best) const {
    // A damaged file or a script may leave a face that names a vertex the mesh lacks.
    if (!FaceWithin(faces_[face], positions_.size())) return;
    const Corners w = CornersOf(faces_[face], positions_);
    const Vector normal = FaceNormal(w[0], w[1], w[2]);
    const double denominator = Dot(normal, direction_);
    if (denominator == 0) return;
    const double distance = Dot(normal, w[0] - origin_) / denominator;
    if (!(distance >= 0 && distance < best.distance)) return;
    const Vector point = origin_ + direction_ * distance;
    for (int edge = 0; edge < 3; ++edge) {
      const Vector& start = w[edge];
      const Vector& opposite = w[(edge + 2) % 3];
      Vector inward = Cross(w[(edge + 1) % 3] - start, normal);
      if (Dot(inward, opposite - start) < 0) inward = -inward;
      if (!(Dot(inward, point - start) > 0)) return;
    }
    best = {normal, distance, face};
  }

  std::span<const Vector> positions_;
  std::span<const Face> faces_;
  const Vector origin_, direction_;
  std::vector<MeshHitSlot, CacheLineAllocator<MeshHitSlot>> slots_;
};

/// Bends a mesh's positions the way an anamorphic camera sees them; each worker writes only its own range.
class MeshIntADCTask final : public ParallelTask {
 public:
  MeshIntADCTask(std::span<const Vector> source, const ADCompensation& compensator, std::span<Vector> destination)
      : source_(source), compensator_(compensator), destination_(destination) {}

  void Run(int first, int count, int) override {
    for (int vertex = first; vertex < first + count; ++vertex) {
      destination_[vertex] = compensator_.active ? compensator_.Compensate(source_[vertex]) : source_[vertex];
    }
  }

 private:
  std::span<const Vector> source_;
  const ADCompensation& compensator_;
  std::span<Vector> destination_;
};

/// Cheap items: at least 1024 a chunk, and about four chunks for each worker.
int MeshChunk(int items) { return std::max(1024, ParallelChunk(items, 4)); }

}  // namespace

std::optional<MeshFacetHit> IntersectMesh(MrvI& scene, int mesh, int frame, int camera, const Vector& origin,
                                          const Vector& direction) {
  std::span<const Vector> positions = GMCache::GetMesh(scene, mesh, frame)->Positions();
  std::vector<Vector> compensated;
  if (camera >= 0 && !Db(scene).Get<bool>(MESH, mesh, MESH_ISFAR) && Objects(scene).HasObjAnaDist(camera)) {
    const ADCompensation compensator = SetupADCompensation(scene, camera, mesh, frame);
    compensated.resize(positions.size());
    MeshIntADCTask bend(positions, compensator, compensated);
    RunParallel(bend, int(positions.size()), MeshChunk(int(positions.size())));
    positions = compensated;
  }
  const Transform worldFromMesh = GetMeshTransform(scene, mesh, frame),
                  meshFromWorld = Transform::Invert(worldFromMesh);
  const Vector from = TransformPoint(origin, meshFromWorld), along = TransformDirection(direction, meshFromWorld);
  const std::span<const Face> faces = Db(scene).List<Face>(MESH, mesh, MESH_FACE);

  MeshIntersectTask task(positions, faces, from, along);
  RunParallel(task, int(faces.size()), MeshChunk(int(faces.size())));
  const MeshHitSlot& nearest = task.Nearest();
  if (nearest.face < 0) return std::nullopt;
  return MeshFacetHit{nearest.distance, nearest.face, TransformDirection(nearest.normal, worldFromMesh)};
}

namespace {

std::optional<MeshRayHit> NearestMeshHit(MrvI& scene, const Vector& origin, const Vector& direction, int frame,
                                         bool shownOnly) {
  std::optional<MeshFacetHit> nearest;
  int nearestMesh = -1;
  for (int mesh = 0; mesh < Db(scene).Count(MESH); ++mesh) {
    if (shownOnly && !Db(scene).Get<bool>(MESH, mesh, MESH_SHOW)) continue;
    const std::optional hit = IntersectMesh(scene, mesh, frame, -1, origin, direction);
    if (hit && (!nearest || hit->distance < nearest->distance)) nearest = hit, nearestMesh = mesh;
  }
  if (!nearest) return std::nullopt;
  // The surface's own normal there: blended from the vertex normals of a smooth mesh.
  const Vector point = origin + direction * nearest->distance;
  return MeshRayHit{point, InterpolatedNormal(scene, nearestMesh, nearest->facet, frame, point)};
}

const bool kInstalled = (InstalledSceneWork().nearestMeshHit = NearestMeshHit, true);

}  // namespace

Vector PointOnFacet(MrvI& scene, int mesh, int facet, int frame, int camera, const Vector& origin,
                    const Vector& direction, bool snap, Vector* facetNormal) {
  const bool bent = camera >= 0 && !Db(scene).Get<bool>(MESH, mesh, MESH_ISFAR);
  const ADCompensation compensation = bent ? SetupADCompensationXform(scene, camera, {}, frame) : ADCompensation();
  Corners corners = WorldCorners(scene, mesh, facet, frame);
  for (Vector& corner : corners) corner = compensation.Compensate(corner);
  const Vector normal = FaceNormal(corners[0], corners[1], corners[2]);
  if (facetNormal) *facetNormal = normal;
  const Vector point = origin + direction * (Dot(normal, corners[0] - origin) / Dot(normal, direction));
  const auto nearest = std::ranges::min_element(corners.rbegin(), corners.rend(), {},
                                                [&](const Vector& c) { return Distance(c, point); });
  return compensation.Decompensate(snap ? *nearest : point);
}

Vector InterpolatedNormal(MrvI& scene, int mesh, int facet, int frame, const Vector& point, Vector* coefficients) {
  Scene& db = Db(scene);
  const Corners corners = WorldCorners(scene, mesh, facet, frame);
  const Vector flat = FaceNormal(corners[0], corners[1], corners[2]);
  if (!db.Count(MESH, mesh, MESH_NORMAL) || IsMeshDeformed(scene, mesh)) return flat;
  Vector weights;
  ComputeMixingCoefficients(corners, point - flat * Dot(flat, point - corners[0]), weights);
  if (coefficients) *coefficients = weights;
  const Face face = db.Get<Face>(MESH, mesh, MESH_FACE, facet);
  Vector mixed;
  for (int i = 0; i < 3; ++i) mixed += db.Get<Vector>(MESH, mesh, MESH_NORMAL, face.v[i]) * weights[i];
  return Normalized(TransformDirection(ScaleNormal(mixed, db.Get<Vector>(MESH, mesh, MESH_SCALE)),
                                       GetMeshTransform(scene, mesh, frame)));
}

bool ComputeMixingCoefficients(const Corners& corners, const Vector& point, Vector& coefficients) {
  coefficients = Vector(1, 1, 1) / 3;
  // Least squares of the rows x, y, z and "sum to 1". The rows x, y, z are taken about the triangle's centre and in
  // units of its size: that changes no exact solution, and keeps a small facet far from the origin, or a very large
  // one, from losing its shape or its sum to rounding and to the cut below.
  const Vector centre = (corners[0] + corners[1] + corners[2]) / 3;
  double size = 0;
  for (const Vector& corner : corners)
    size =
        std::max({size, std::abs(corner.x - centre.x), std::abs(corner.y - centre.y), std::abs(corner.z - centre.z)});
  const double unit = size > 0 ? 1 / size : 1;
  const Vector target = (point - centre) * unit;
  double u[4][3], v[3][3], singular[3];
  for (int corner = 0; corner < 3; ++corner) {
    for (int axis = 0; axis < 3; ++axis) u[axis][corner] = (corners[corner] - centre)[axis] * unit;
    u[3][corner] = 1;
  }
  if (!IsFinite(centre) || SvdDecompose(&u[0][0], &v[0][0], 4, 3, singular) != kSvdSuccess) return false;
  const double b[4] = {target.x, target.y, target.z, 1};
  const double largest = std::ranges::max(singular);
  Vector weights;
  for (int k = 0; k < 3; ++k) {
    if (!(singular[k] > 1e-6 * largest)) continue;
    double projected = 0;
    for (int row = 0; row < 4; ++row) projected += u[row][k] * b[row];
    weights += Vector(v[0][k], v[1][k], v[2][k]) * (projected / singular[k]);
  }
  coefficients = weights;
  return true;
}

namespace {

/// Tests faces for the point of the mesh nearest to a query point, each worker keeping its own best in a slot of its
/// own cache line, so that the workers share nothing while they run.
class ClosestOnMeshTask final : public ParallelTask {
 public:
  struct alignas(64) Slot {
    Vector point, weights;
    double distance;
    int face;
  };

  ClosestOnMeshTask(std::span<const Vector> positions, std::span<const Face> faces, const Vector& query, double within)
      : positions_(positions), faces_(faces), query_(query), slots_(ParallelSlotCount(), Slot{{}, {}, within, -1}) {}

  void Run(int first, int count, int worker) override {
    for (int face = first; face < first + count; ++face) TestFace(face, slots_[worker]);
  }

  /// Ties between workers go to the lower-numbered one.
  const Slot& Merged() {
    for (size_t slot = 1; slot < slots_.size(); ++slot) {
      if (slots_[slot].face >= 0 && (slots_[0].face < 0 || slots_[0].distance > slots_[slot].distance))
        slots_[0] = slots_[slot];
    }
    return slots_[0];
  }

  /// The first face of a worker to reach a distance keeps it.
  void TestFace(int face, Slot& slot) const {
    if (!FaceWithin(faces_[face], positions_.size())) return;
    const Corners corners = CornersOf(faces_[face], positions_);
    const Vector normal = FaceNormal(corners[0], corners[1], corners[2]);
    const double height = Dot(query_ - corners[0], normal);
    // A face without area has no plane to stand on; one whose plane is already too far can hold nothing nearer.
    if (normal == Vector() || !(std::abs(height) < slot.distance)) return;
    const Vector foot = query_ - normal * height;
    Vector mixing;
    if (!ComputeMixingCoefficients(corners, foot, mixing)) return;
    const auto offer = [&](const Vector& weights) {
      const Vector candidate = corners[0] * weights.x + corners[1] * weights.y + corners[2] * weights.z;
      const double distance = Distance(candidate, query_);
      if (slot.distance > distance) slot = {candidate, weights, distance, face};
    };
    if (std::min({mixing.x, mixing.y, mixing.z}) >= 0) return offer(mixing);
    // Outside the triangle the nearest point lies on an edge, but not always on the one opposite the most negative
    // weight: past an obtuse corner that edge can be the farther one. Each edge is clamped and the nearest kept.
    for (const auto& [from, to] : {std::pair(1, 2), std::pair(0, 2), std::pair(0, 1)}) {
      const Vector edge = corners[to] - corners[from];
      Vector weights;
      weights[to] = std::clamp(Dot(foot - corners[from], edge) / LengthSquared(edge), 0.0, 1.0);
      weights[from] = 1 - weights[to];
      offer(weights);
    }
  }

 private:
  std::span<const Vector> positions_;
  std::span<const Face> faces_;
  Vector query_;
  std::vector<Slot> slots_;
};

}  // namespace

std::optional<ClosestMeshPoint> ClosestOnMesh(const Scene& scene, int mesh, const Vector& point, double within) {
  const std::span<const Face> faces = scene.List<Face>(MESH, mesh, MESH_FACE);
  ClosestOnMeshTask task(scene.List<Vector>(MESH, mesh, MESH_VTX), faces, point, within);
  const int count = int(faces.size());
  RunParallel(task, count, std::max(128, count / (ParallelSlotCount() * 4)));
  const ClosestOnMeshTask::Slot& best = task.Merged();
  if (best.face < 0) return std::nullopt;
  return ClosestMeshPoint{best.point, best.weights, best.face, best.distance};
}

namespace {

/// Sums the positions of the selected vertices, each worker into its own cache line.
class MeshSelectedCenterTask final : public ParallelTask {
 public:
  struct alignas(64) Slot {
    Vector sum;
    int32_t count = 0;
  };

  MeshSelectedCenterTask(std::span<const Vector> positions, std::span<const int> selected)
      : positions_(positions), selected_(selected), slots_(ParallelSlotCount()) {}

  void Run(int first, int count, int worker) override {
    Slot& slot = slots_[worker];
    for (const int vertex : selected_.subspan(first, count)) {
      // A selection read from a damaged file may name vertices the mesh lacks; they are passed over.
      if (vertex < 0 || size_t(vertex) >= positions_.size()) continue;
      slot.sum += positions_[vertex];
      ++slot.count;
    }
  }

  Vector Mean() const {
    Vector sum;
    int64_t count = 0;
    for (const Slot& slot : slots_) sum += slot.sum, count += slot.count;
    return count ? sum * (1.0 / double(count)) : Vector();
  }

 private:
  std::span<const Vector> positions_;
  std::span<const int> selected_;
  std::vector<Slot> slots_;
};

}  // namespace

Vector GetSelectedCenter(MrvI& scene, int mesh, int frame) {
  const std::span<const Vector> positions = GMCache::GetMesh(scene, mesh, frame)->Positions();
  const std::span<const int> selected = SelectedVertices(Db(scene), mesh);
  MeshSelectedCenterTask task(positions, selected);
  const int count = int(selected.size());
  RunParallel(task, count, std::max(1024, ParallelChunk(count, 4)));
  return task.Mean();
}

void ApplyCameraMap(MrvI& scene, int mesh, int& camera, int frame) {
  camera = Objects(scene).GetObjCamera(camera);
  const std::vector<MvPoint> mapped = CameraMap(scene, mesh, camera, frame, true);
  // Coordinates past the last vertex stay as they are.
  const std::span<const MvPoint> stored = Db(scene).List<MvPoint>(MESH, mesh, MESH_TEXC);
  std::vector<MvPoint> texCos(stored.begin(), stored.end());
  texCos.resize(std::max(texCos.size(), mapped.size()));
  std::ranges::copy(mapped, texCos.begin());
  PutMeshList(Db(scene), mesh, MESH_TEXC, texCos);
  ComputeTexCoBounds(Db(scene), mesh);
}

MvRectD CameraMapBounds(const MrvI& scene, int mesh, int& camera, int frame) {
  camera = Objects(scene).GetObjCamera(camera);
  MeshBounds bounds{{1e30, 1e30, 0}, {-1e30, -1e30, 0}};
  for (const MvPoint& uv : CameraMap(scene, mesh, camera, frame, false)) bounds.Add({uv.x, uv.y, 0});
  return {bounds.low.x, bounds.low.y, bounds.high.x, bounds.high.y};
}
