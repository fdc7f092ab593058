// The Disjoint source modes, for removing things: the output frame takes its background from a source frame in which
// the removal meshes don't hide the background that the output frame needs. That background is found along the
// outlines of the removal meshes (and of the viewing splines) in the output frame, and kept in the local coordinates
// of the meshes it lies on, so that it moves with them.
#include "engine/reproject/time_warp_disjoint.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "engine/lens/solver_lens.h"
#include "engine/mesh/mesh_access.h"
#include "engine/reproject/mesh_outline.h"
#include "engine/reproject/reproject_cache.h"
#include "engine/reproject/segment_cache.h"
#include "engine/roto/roto_layers.h"
#include "scene/db/bin_key.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/spline.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"

namespace {

/// Background points in mesh-local coordinates, each with its mesh, found along a viewing spline.
struct VSSplineHits {
  std::vector<Vector> points;
  std::vector<int> meshes;
};

/// The same along the outline of a removal mesh, which it names.
struct VSOutlineHits : VSSplineHits {
  int removalMesh = -1;
};

using Box = OutlinePolygon::Box;

Box BoundsOf(std::span<const MvPoint> points) {
  Box box;
  for (const MvPoint& p : points) {
    box.minX = std::min(box.minX, p.x), box.minY = std::min(box.minY, p.y);
    box.maxX = std::max(box.maxX, p.x), box.maxY = std::max(box.maxY, p.y);
  }
  return box;
}

bool IsEmpty(const Box& box) { return box.minX > box.maxX; }

/// Whether an edge of the polygon crosses a segment of the cache.
bool PolygonCrosses(const OutlinePolygon& polygon, const SegmentCache& cache) {
  // The walk is open: an edge from the last point back to the first is tested only if the polygon
  // repeats its first point.
  for (size_t a = 0; a + 1 < polygon.points.size(); ++a)
    if (cache.FindCrossing(polygon.points[a], polygon.points[a + 1]) >= 0) return true;
  return false;
}

// Each call to SourceFrame matches the output frame to a source camera, looks up the background
// behind the removal meshes and viewing splines, and then tries source frames from the match on
// until IsDisjoint accepts one. The records describe one output frame and are rebuilt at every
// call, while the camera match carries over to the next.
class VSTWDisjoint final : public VSTimeWarp {
 public:
  bool Init(const MrvI& scene, const ZuveDarizParams& params) override;
  int SourceFrame(int frame) override;
  bool KeysFrameControl() const override { return true; }

 private:
  void Match(int frame);
  void BuildSplineRecords(int frame, const ZuveDarizCache& cache);
  void BuildOutlineRecords(int frame, const ZuveDarizCache& cache);
  /// Appends a hit in its mesh's local coordinates; the mesh's transform is kept while hits stay on one mesh.
  void AddHitPoint(VSSplineHits& record, const CacheHit& hit, int frame);
  bool IsDisjoint(int frame, int j) const;
  /// The record's points seen from source index j, in projected coordinates; nothing for a point behind it.
  std::vector<std::optional<MvPoint>> Project(const VSSplineHits& record, int j) const;
  bool SplineRecordOverlaps(int j, const std::vector<OutlinePolygon>& polygons, const VSSplineHits& record) const;
  bool OutlineRecordCrosses(int j, const std::vector<OutlinePolygon>& polygons, const VSOutlineHits& record) const;
  /// The outlines of the spline layers that a source frame's restrictions use, in its projected coordinates.
  std::vector<OutlinePolygon> SourceSplinePolygons(int j) const;
  bool TakesSpline(int spline, int frame) const;

  std::vector<CameraPoseAt> sources_, views_;
  std::vector<int> removal_, background_;
  // Index into sources_ of the last camera match, -1 before the first. The frame that the scans
  // settle on isn't written back, so the next search starts from the camera match and not from a
  // detour.
  int current_ = -1;
  // Set when either camera stays in place, by its solve mode or its path. Distances between the
  // cameras then tell little, and Match compares viewing directions instead.
  bool noTranslation_ = false;
  /// Chosen once: the settings' mode is read when the warp is made, so no later value can leave it without a direction.
  bool leading_ = true;
  std::vector<VSSplineHits> splineRecords_;
  std::vector<VSOutlineHits> outlineRecords_;
  // The mesh of the last hit and its local frame, at the frame of the records.
  int hitMesh_ = -1, hitFrame_ = 0;
  Transform hitLocal_;
  // Mutable because the const tests trace outlines with it, so a const call on this class isn't a
  // read-only one.
  mutable OutlineTracer tracer_;
};

bool VSTWDisjoint::Init(const MrvI& scene, const ZuveDarizParams& params) {
  const Scene& db = Db(scene);
  if (!VSTimeWarp::Init(scene, params)) return false;
  leading_ = params.timeMode != int(ZuveDarizTimeMode::DisjointFollowing);
  for (int k = 0; k < SourceCount(); ++k) sources_.push_back(CameraPose(scene, sourceCamera_, sourceFirst_ + k));
  for (int k = 0; k < ViewCount(); ++k) views_.push_back(CameraPose(scene, viewCamera_, outputFirst_ + k));
  for (int mesh = 0; mesh < db.CountOrZero(MESH); ++mesh) {
    // A hidden mesh enters neither list: it is no background and nothing to remove. Among the
    // others an ignored name wins over a removal name, and whatever is named in neither setting is
    // background.
    if (db.Count(MESH, mesh) == 0 || !db.Get<int>(MESH, mesh, MESH_SHOW)) continue;
    const std::string name = db.GetS(MESH, mesh, MESH_NAME);
    if (NameInList(name, params.ignoredMeshes)) continue;
    (NameInList(name, params.removalMeshes) ? removal_ : background_).push_back(mesh);
  }
  const auto tripod = [&](int camera) {
    const int mode = Db(scene).Get<int>(OBJECT, camera, OBJ_SOLVEMD);
    return mode == SOLVEMD_TRIPOD || mode == SOLVEMD_REFINE_TRIPOD;
  };
  const auto still = [](const std::vector<CameraPoseAt>& poses) {
    // Measures the greatest distance from the first position, not from the first to the last, so a
    // camera that goes out and comes back still counts as moving.
    double travel = 0;
    for (const CameraPoseAt& pose : poses)
      travel = std::max(travel, Distance(pose.worldFromCamera.t, poses[0].worldFromCamera.t));
    return travel < 1e-7;
  };
  noTranslation_ = tripod(sourceCamera_) || tripod(viewCamera_) || sources_.size() < 2 || views_.size() < 2 ||
                   still(sources_) || still(views_);
  current_ = -1;
  return true;
}

void VSTWDisjoint::Match(int frame) {
  // Within one shot the output frame is its own match, so neither the search nor its window
  // applies.
  if (sourceShot_ == viewShot_) {
    current_ = std::clamp(frame - sourceFirst_, 0, SourceCount() - 1);
    return;
  }
  // The first call searches the whole range. Later ones look 30 frames to either side, so a match
  // at 100 allows 70 to 130 and can't jump to a distant frame with a similar view.
  const int from = current_ < 0 ? 0 : std::max(current_ - 30, 0);
  const int to = current_ < 0 ? SourceCount() - 1 : std::min(current_ + 30, SourceCount() - 1);
  const CameraPoseAt& view = views_[std::clamp(frame - outputFirst_, 0, ViewCount() - 1)];
  double best = 1e10;
  for (int k = from; k <= to; ++k) {
    const double cost = noTranslation_ ? DirectionCost(sources_[k].worldFromCamera, sources_[k].fov, sourceAspect_,
                                                       view.worldFromCamera, view.fov, viewAspect_)
                                       : LengthSquared(sources_[k].worldFromCamera.t - view.worldFromCamera.t);
    if (cost < best) best = cost, current_ = k;
  }
  current_ = std::max(current_, 0);
}

void VSTWDisjoint::AddHitPoint(VSSplineHits& record, const CacheHit& hit, int frame) {
  if (hit.mesh != hitMesh_ || frame != hitFrame_) {
    const CameraPoseAt& view = views_[std::clamp(frame - outputFirst_, 0, ViewCount() - 1)];
    // Reads from right to left: from the viewing camera to the world, then into the mesh. Both
    // mesh and frame decide whether the kept transform still holds, since a mesh may move from
    // frame to frame.
    hitLocal_ = Transform::Invert(GetMeshTransform(*scene_, hit.mesh, frame)) * view.worldFromCamera;
    hitMesh_ = hit.mesh, hitFrame_ = frame;
  }
  record.points.push_back(TransformPoint(hit.point, hitLocal_));
  record.meshes.push_back(hit.mesh);
}

bool VSTWDisjoint::TakesSpline(int spline, int frame) const {
  const MrvI& scene = *scene_;
  if (spline < 0 || spline >= Db(scene).CountOrZero(SPLINE) || Db(scene).Count(SPLINE, spline) == 0) return false;
  if (!Db(scene).Get<int>(SPLINE, spline, SPLINE_SHOW) || Db(scene).GetOr(0, SPLINE, spline, SPLINE_IGNORE) != 0)
    return false;
  const int kind = Db(scene).GetOr(0, SPLINE, spline, SPLINE_KIND);
  return kind != 1 && kind != 2 && IsOnAt(Db(scene).List<EnableKey>(SPLINE, spline, SPLINE_ENA), frame);
}

void VSTWDisjoint::BuildSplineRecords(int frame, const ZuveDarizCache& cache) {
  // Cleared before the setting is tested, so that records of an earlier frame can't linger when
  // viewing splines are switched off.
  splineRecords_.clear();
  if (!params_->useViewingSplines) return;
  const MrvI& scene = *scene_;
  const CameraPoseAt& view = views_[std::clamp(frame - outputFirst_, 0, ViewCount() - 1)];
  const SolverLens lens(Objects(scene).GetObjLensParams(viewCamera_, frame), viewAspect_);
  const double t = std::tan(view.fov / 2), focal = 1 / t;
  const std::span<const int> splines = Db(scene).List<int>(SHOT, viewShot_, SHOT_SPLINES);
  for (auto s = splines.rbegin(); s != splines.rend(); ++s) {
    if (!TakesSpline(*s, frame) || Db(scene).Get<int>(SPLINE, *s, SPLINE_OBJ) != viewObject_) continue;
    const scene::Spline outline(scene, *s, frame, 0.001);
    VSSplineHits record;
    for (const MvPoint& point : outline.Outline()) {
      // Dividing x by the aspect brings both image axes to the same scale, 1 at the edges. With an
      // aspect of 2, t = 0.5 and no distortion, the point (1, 1) becomes (0.5, 1) and then the ray
      // (0.25, -0.25, -1) before it is normalised; y changes sign on the way.
      MvPoint u{point.x / viewAspect_, point.y};
      if (lens.HasDistortion()) u = lens.Undistort(u, focal);
      CacheHit hit;
      if (cache.Lookup(Normalized(Vector(u.x * t, -u.y * t / viewAspect_, -1)), hit)) AddHitPoint(record, hit, frame);
    }
    if (!record.points.empty()) splineRecords_.push_back(std::move(record));
  }
}

void VSTWDisjoint::BuildOutlineRecords(int frame, const ZuveDarizCache& cache) {
  outlineRecords_.clear();
  const CameraPoseAt& view = views_[std::clamp(frame - outputFirst_, 0, ViewCount() - 1)];
  const Transform cameraFromWorld = Transform::Invert(view.worldFromCamera);
  // Undoes the projection (x / z, y / z) at z = -1, hence the signs: w = (0.2, 0.1) becomes the
  // direction (-0.2, -0.1, -1).
  const auto ray = [](const MvPoint& w) { return Normalized(Vector(-w.x, -w.y, -1)); };
  hitMesh_ = -1;
  for (const int mesh : removal_) {
    for (const OutlinePolygon& outline : TraceMeshOutlines(tracer_, *scene_, mesh, frame, cameraFromWorld)) {
      const std::vector<MvPoint>& polygon = outline.points;
      VSOutlineHits record;
      record.removalMesh = mesh;
      bool previousHit = false;
      MvPoint previous;
      for (size_t k = 0; k < polygon.size(); ++k) {
        CacheHit hit;
        const bool isHit = cache.Lookup(ray(polygon[k]), hit);
        if (k > 0 && isHit != previousHit) {
          // Refine where the background starts or ends by bisection.
          MvPoint hitEnd = isHit ? polygon[k] : previous, missEnd = isHit ? previous : polygon[k];
          // Stays empty when all eight probes miss. The border then lies within 1/256 of the
          // edge's length from the end that hit, and that end is recorded anyway.
          std::optional<CacheHit> refined;
          for (int step = 0; step < 8; ++step) {
            const MvPoint middle = (hitEnd + missEnd) * 0.5;
            CacheHit probe;
            if (cache.Lookup(ray(middle), probe)) {
              hitEnd = middle, refined = probe;
            } else {
              missEnd = middle;
            }
          }
          // Has to go in before the current point: on entering the background it precedes the
          // first hit, on leaving it follows the last one, so the record keeps the order of the
          // outline.
          if (refined) AddHitPoint(record, *refined, frame);
        }
        if (isHit) AddHitPoint(record, hit, frame);
        previousHit = isHit, previous = polygon[k];
      }
      if (!record.points.empty()) outlineRecords_.push_back(std::move(record));
    }
  }
}

std::vector<std::optional<MvPoint>> VSTWDisjoint::Project(const VSSplineHits& record, int j) const {
  std::vector<std::optional<MvPoint>> projected;
  const Transform cameraFromWorld = Transform::Invert(sources_[j].worldFromCamera);
  int mesh = -1;
  Transform toCamera;
  for (size_t k = 0; k < record.points.size(); ++k) {
    if (record.meshes[k] != mesh) {
      mesh = record.meshes[k];
      // The mesh is taken at the source frame, not at the output frame, so background that moves
      // is looked for where it stands then.
      toCamera = cameraFromWorld * GetMeshTransform(*scene_, mesh, sourceFirst_ + j);
    }
    const Vector p = TransformPoint(record.points[k], toCamera);
    // Points behind the camera still get an entry, so that neighbours in the result are neighbours
    // in the record. In front, p = (2, 1, -4) projects to (-0.5, -0.25).
    projected.push_back(p.z < 0 ? std::optional(MvPoint{p.x / p.z, p.y / p.z}) : std::nullopt);
  }
  return projected;
}

bool VSTWDisjoint::SplineRecordOverlaps(int j, const std::vector<OutlinePolygon>& polygons,
                                        const VSSplineHits& record) const {
  std::vector<MvPoint> q;
  for (const auto& point : Project(record, j)) {
    if (point) q.push_back(*point);
  }
  if (q.empty()) return false;
  const Box box = BoundsOf(q);
  const SegmentCache edges = SegmentCache::BuildFromPolyline(q);
  for (const OutlinePolygon& polygon : polygons) {
    if (polygon.points.empty() || !polygon.Bounds().Overlaps(box)) continue;
    // Shapes can overlap without their edges crossing when one lies inside the other. One point of
    // each is enough to tell, since without a crossing the remaining points lie on the same side.
    if (q.size() > 1 && InsidePolygon(q, polygon.points[0])) return true;
    if (polygon.points.size() >= 2 && InsidePolygon(polygon.points, q[0])) return true;
    if (PolygonCrosses(polygon, edges)) return true;
  }
  return false;
}

bool VSTWDisjoint::OutlineRecordCrosses(int j, const std::vector<OutlinePolygon>& polygons,
                                        const VSOutlineHits& record) const {
  const std::vector<std::optional<MvPoint>> points = Project(record, j);
  // The record's segments whose two ends are in front of the source camera.
  std::vector<MvPoint> ends;
  std::vector<std::pair<int, int>> visible;
  for (size_t k = 0; k < points.size(); ++k) {
    if (points[k]) ends.push_back(*points[k]);
    // The current point is the last in ends, and the next one will get the index ends.size() when
    // its turn comes. With the third of five points behind the camera, ends holds four points and
    // the pairs are (0, 1) and (2, 3), with no segment across the gap.
    if (k + 1 < points.size() && points[k] && points[k + 1])
      visible.push_back({int(ends.size()) - 1, int(ends.size())});
  }
  if (visible.empty()) return false;
  const Box box = BoundsOf(ends);
  const SegmentCache segments = SegmentCache::BuildFromPairs(ends, visible);
  for (const OutlinePolygon& polygon : polygons) {
    if (polygon.points.size() < 2 || IsEmpty(box) || !polygon.Bounds().Overlaps(box)) continue;
    if (PolygonCrosses(polygon, segments)) return true;
  }
  return false;
}

std::vector<OutlinePolygon> VSTWDisjoint::SourceSplinePolygons(int j) const {
  std::vector<OutlinePolygon> polygons;
  const bool sameShot = sourceShot_ == viewShot_;
  if (!params_->useGarbageSplines && !(sameShot && params_->useViewingSplines)) return polygons;
  const MrvI& scene = *scene_;
  const int frame = sourceFirst_ + j;
  const SolverLens lens(Objects(scene).GetObjLensParams(sourceCamera_, frame), sourceAspect_);
  const double t = std::tan(sources_[j].fov / 2), focal = 1 / t;
  const std::span<const int> splines = Db(scene).List<int>(SHOT, sourceShot_, SHOT_SPLINES);
  for (auto s = splines.rbegin(); s != splines.rend(); ++s) {
    if (!TakesSpline(*s, frame)) continue;
    const int owner = Db(scene).Get<int>(SPLINE, *s, SPLINE_OBJ);
    const bool garbage = owner < 0 && params_->useGarbageSplines;
    // The conditional spans the whole test: in one shot with viewing splines on, the splines of
    // the viewing object count besides the garbage ones; otherwise the garbage ones alone do.
    if (!(sameShot && params_->useViewingSplines ? owner == viewObject_ || garbage : garbage)) continue;
    OutlinePolygon polygon;
    for (const MvPoint& point : scene::Spline(scene, *s, frame, 0.001).Outline()) {
      MvPoint u{point.x / sourceAspect_, point.y};
      if (lens.HasDistortion()) u = lens.Undistort(u, focal);
      // Gives the projected form of the ray that BuildSplineRecords makes from such a point, so
      // that it can be compared with what Project returns: u = (0.5, 1) with an aspect of 2 and t
      // = 0.5 becomes (-0.25, 0.25).
      polygon.points.push_back({-u.x * t, u.y * t / sourceAspect_});
    }
    if (!polygon.points.empty()) polygons.push_back(std::move(polygon));
  }
  return polygons;
}

bool VSTWDisjoint::IsDisjoint(int frame, int j) const {
  // Within one shot the output frame itself is ruled out, as its removal meshes cover the very
  // places to be filled.
  if (sourceShot_ == viewShot_ && frame == sourceFirst_ + j) return false;
  const auto blocked = [&](const std::vector<OutlinePolygon>& polygons) {
    for (const VSSplineHits& record : splineRecords_) {
      if (SplineRecordOverlaps(j, polygons, record)) return true;
    }
    for (const VSOutlineHits& record : outlineRecords_) {
      if (OutlineRecordCrosses(j, polygons, record)) return true;
    }
    return false;
  };
  // The splines are tested first, so a frame that they rule out needs no mesh outlines traced.
  if (const std::vector<OutlinePolygon> splines = SourceSplinePolygons(j); !splines.empty() && blocked(splines))
    return false;
  std::vector<OutlinePolygon> removal;
  const Transform cameraFromWorld = Transform::Invert(sources_[j].worldFromCamera);
  for (const int mesh : removal_) {
    for (OutlinePolygon& polygon : TraceMeshOutlines(tracer_, *scene_, mesh, sourceFirst_ + j, cameraFromWorld))
      removal.push_back(std::move(polygon));
  }
  // Without a removal outline in the source frame no removal mesh can hide the background there.
  // Without records nothing is blocked either, and the frame is accepted.
  return removal.empty() || !blocked(removal);
}

int VSTWDisjoint::SourceFrame(int frame) {
  Match(frame);
  const CameraPoseAt& view = views_[std::clamp(frame - outputFirst_, 0, ViewCount() - 1)];
  LinearZuveDarizCache cache(*scene_, frame, view.worldFromCamera, view.fov, viewAspect_);
  // Just the background meshes go in, so rays along an outline pass the removal meshes and reach
  // what lies behind them. Both record builders need the cache in this state.
  cache.Prepare(background_);
  BuildSplineRecords(frame, cache);
  BuildOutlineRecords(frame, cache);

  const bool leading = leading_;
  const auto up = [&]() -> int {
    for (int j = current_; j < SourceCount(); ++j) {
      if (IsDisjoint(frame, j)) return j;
    }
    return -1;
  };
  const auto down = [&]() -> int {
    for (int j = current_; j >= 0; --j) {
      if (IsDisjoint(frame, j)) return j;
    }
    return -1;
  };
  // From a match at index 40, the leading mode tries 40 up to the last frame and then 40 down to
  // 0; the following mode does the reverse. If neither scan finds a disjoint frame, the camera
  // match is used as it is.
  int found = leading ? up() : down();
  if (found < 0) found = leading ? down() : up();
  return sourceFirst_ + (found >= 0 ? found : current_);
}

}  // namespace

std::unique_ptr<VSTimeWarp> MakeDisjointWarp() { return std::make_unique<VSTWDisjoint>(); }
