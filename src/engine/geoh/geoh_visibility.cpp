#include "engine/geoh/geoh_visibility.h"

#include <algorithm>
#include <cmath>

#include "core/base/parallel.h"
#include "core/image/img_buffer.h"
#include "core/prefs/ids/geoh_pref_ids.h"
#include "core/prefs/ids/perspective_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/frames/shot_cache.h"
#include "engine/geoh/geoh_solver.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_cache.h"
#include "engine/roto/roto_layers.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/spline.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/shot_access.h"

namespace {

/// 254.5 / 255: only a vertex that its object owns outright labels a face.
constexpr double kOwnedWeight = 0.9980392156862745;

}  // namespace

JeoFragRenderer::JeoFragRenderer(int w, int h) : width(w), height(h), cells(size_t(std::max(w, 0)) * std::max(h, 0)) {}

void JeoFragRenderer::EmitSpan(double leftX, double y, double leftDepth, int label, int face, double rightX,
                               double rightDepth) {
  const long row = std::lround(y);
  if (row < 0 || row >= height) return;
  const int x0 = std::max(0, int(std::ceil(leftX))), x1 = std::min(width - 1, int(std::floor(rightX)));
  if (x1 < x0) return;
  const double span = rightX - leftX;
  const double start = span != 0 ? leftDepth + (rightDepth - leftDepth) * (x0 - leftX) / span : leftDepth;
  const double end = span != 0 ? leftDepth + (rightDepth - leftDepth) * (x1 - leftX) / span : leftDepth;
  spans_.push_back({float(start), x1 > x0 ? float((end - start) / (x1 - x0)) : 0.f, label, face, int16_t(x0),
                    int16_t(row), int16_t(x1 - x0 + 1)});
}

void JeoFragRenderer::ScanTriangle(const Vector& a, const Vector& b, const Vector& c, int label, int face) {
  Vector v[3] = {a, b, c};
  std::sort(std::begin(v), std::end(v),
            [](const Vector& p, const Vector& q) { return p.y < q.y || (p.y == q.y && p.x < q.x); });
  const Vector &u = v[0], &m = v[1], &w = v[2];
  if (w.y < 0 || u.y >= height) return;
  // x and depth along an edge at a row.
  const auto along = [](const Vector& p, const Vector& q, double y) {
    const double t = q.y != p.y ? (y - p.y) / (q.y - p.y) : 0;
    return std::pair{p.x + (q.x - p.x) * t, p.z + (q.z - p.z) * t};
  };
  const auto emit = [&](double y, std::pair<double, double> left, std::pair<double, double> right) {
    EmitSpan(left.first, y, left.second, label, face, right.first, right.second);
  };
  if (u.y == w.y) {
    if (u.y != std::floor(u.y)) return;
    emit(u.y, {u.x, u.z}, {m.x, m.z});
    emit(u.y, {u.x, u.z}, {w.x, w.z});
    emit(u.y, {m.x, m.z}, {w.x, w.z});
    return;
  }
  const bool middleLeft = m.x <= along(u, w, m.y).first;
  for (double y = std::max(std::ceil(u.y), 0.0); y < w.y && y < height; ++y) {
    const auto long_ = along(u, w, y);
    std::pair<double, double> other;
    if (u.y == m.y) {
      other = along(m, w, y);
    } else if (m.y == w.y) {
      other = along(u, m, y);
    } else {
      other = y < m.y ? along(u, m, y) : along(m, w, y);
    }
    const bool otherLeft = u.y == m.y ? false : m.y == w.y ? true : middleLeft;
    if (otherLeft) {
      emit(y, other, long_);
    } else {
      emit(y, long_, other);
    }
  }
}

void JeoFragRenderer::Resolve() {
  for (const Span& span : spans_) {
    JeoCell* cell = &cells[size_t(span.y) * width + span.x];
    // Spans carry the reciprocal of the depth, which varies linearly across the screen as the depth doesn't.
    float reciprocal = span.depth;
    for (int i = 0; i < span.length; ++i, reciprocal += span.step) {
      const float depth = 1 / reciprocal;
      if (depth < cell[i].depth) cell[i] = {span.label, span.face, depth};
    }
  }
  spans_.clear();
}

JeoVisibilityBuffer::JeoVisibilityBuffer(MrvI& scene, int effort, int camera, int frame)
    : scene_(scene), renderer_(0, 0), camera_(camera), shot_(Objects(scene).GetObjShot(camera)), frame_(frame) {
  Scene& db = Db(scene);
  const ShotImageSize size = Shots(scene).GetShotImageSize(shot_);
  imageWidth_ = size.width, imageHeight_ = size.height;
  effort = std::max(effort, 1);
  columns = imageWidth_ / effort, rows = imageHeight_ / effort;
  renderer_ = JeoFragRenderer(columns, rows);
  const long n = std::lround(0.5 * PrefDouble(Pref::geoMargin) * imageHeight_ / effort);
  margin = n >= 2 ? int(n) : 1;
  slope_ = db.Get<double>(SCENE, SCENE_GEO_SLOPE);
  aspect_ = db.Get<double>(SHOT, shot_, SHOT_ASPECT);
  near_ = db.Get<double>(SCENE, SCENE_PNEAR);
  if (near_ == 0) near_ = PrefDouble(Pref::relNearClip) * Objects(scene).GetObjWorldSize(camera);
  focal_ = 1 / std::tan(Objects(scene).GetObjFOV(camera, frame) / 2);
  Objects(scene).GetObjTransform(camera, frame, cameraXf_);
  worldToCamera_ = Transform::Invert(cameraXf_);

  const int objects = db.Count(OBJECT), meshes = db.Count(MESH);
  geoParent_.assign(objects, -1);
  meshOfObject_.assign(objects, -1);
  for (int object = 0; object < objects; ++object) {
    if (Objects(scene).GetObjSolveMode(object) == SOLVEMD_GEOH)
      geoParent_[object] = Objects(scene).GetGeoParent(object);
  }
  for (int mesh = 0; mesh < meshes; ++mesh) {
    const int host = db.Get<int>(MESH, mesh, MESH_PARENT);
    if (host >= 0 && host < objects) meshOfObject_[host] = mesh;
  }
  for (int mesh = 0; mesh < meshes; ++mesh) {
    if (db.Get<int>(MESH, mesh, MESH_SHOW)) RenderMesh(mesh);
  }
  renderer_.Resolve();
  BlankGarbage();
  BlankAlpha();
}

void JeoVisibilityBuffer::RenderMesh(int mesh) {
  const int vertexCount = Db(scene_).Count(MESH, mesh, MESH_VTX);
  const int objects = int(geoParent_.size());
  std::vector<int> labels(vertexCount, -1);
  const int host = Db(scene_).Get<int>(MESH, mesh, MESH_PARENT);
  if (host >= 0 && host < objects) {
    std::vector<int> queue{host};
    for (size_t next = 0; next < queue.size() && queue.size() <= size_t(objects); ++next) {
      const int o = queue[next];
      for (int other = 0; other < objects; ++other) {
        if (geoParent_[other] == o && meshOfObject_[other] < 0) queue.push_back(other);
      }
      const auto vertices = Db(scene_).List<int>(OBJECT, o, OBJ_GEO_VERTICES);
      if (vertices.empty() || !Objects(scene_).IsGeoMeshValid(o, mesh)) continue;
      const auto weights = Db(scene_).List<float>(OBJECT, o, OBJ_GEO_WEIGHTS);
      const bool weighted = weights.size() == vertices.size();
      for (size_t i = 0; i < vertices.size(); ++i) {
        if (vertices[i] < 0 || vertices[i] >= vertexCount) continue;
        if (!weighted || weights[i] > kOwnedWeight) labels[vertices[i]] = o;
      }
    }
    for (const int vertex : Db(scene_).List<int>(OBJECT, host, OBJ_GEO_DONT_TRACK)) {
      if (vertex >= 0 && vertex < vertexCount) labels[vertex] = -1;
    }
  } else {
    std::ranges::fill(labels, objects + mesh);
  }

  GMCacheMesh* cached = GMCache::GetMesh(scene_, mesh, frame_);
  if (!cached) return;
  const std::span<const Vector> positions = cached->Positions();
  const Transform toCamera = worldToCamera_ * GetMeshTransform(scene_, mesh, frame_);
  const double xScale = columns / 2.0, yScale = rows / 2.0, nearLimit = near_;
  std::vector<Vector> cameraSpace(positions.size()), screen(positions.size());
  std::vector<uint8_t> visible(positions.size());
  ParallelFor(int(positions.size()), [&](int v) {
    const Vector c = TransformPoint(positions[v], toCamera);
    cameraSpace[v] = c;
    const double depth = -c.z;
    const double x = c.x * focal_, y = -c.y * focal_ * aspect_;
    if (!(depth > nearLimit)) return;
    const double sx = x / depth * xScale + xScale - 0.5, sy = y / depth * yScale + yScale - 0.5;
    if (std::abs(sx) > 30000 || std::abs(sy) > 30000) return;
    screen[v] = {sx, sy, 1 / depth};
    visible[v] = 1;
  });
  const std::span<const Face> faces = Db(scene_).List<Face>(MESH, mesh, MESH_FACE);
  const bool backFaces = Db(scene_).Get<bool>(MESH, mesh, MESH_BACKF),
             inverted = Db(scene_).Get<bool>(MESH, mesh, MESH_NORI);
  for (int f = 0; f < int(faces.size()); ++f) {
    const int a = faces[f].v[0], b = faces[f].v[1], c = faces[f].v[2];
    if (a < 0 || b < 0 || c < 0 || a >= int(positions.size()) || b >= int(positions.size()) ||
        c >= int(positions.size())) {
      continue;
    }
    if (!visible[a] || !visible[b] || !visible[c]) continue;
    if (!backFaces) {
      Vector normal = Cross(cameraSpace[b] - cameraSpace[a], cameraSpace[c] - cameraSpace[a]);
      if (inverted) normal = -normal;
      if (Dot((cameraSpace[a] + cameraSpace[b] + cameraSpace[c]) * 0.33333334, normal) > 0) continue;
    }
    if (labels[a] != labels[b] || labels[a] != labels[c]) continue;
    renderer_.ScanTriangle(screen[a], screen[b], screen[c], labels[a], f);
  }
}

void JeoVisibilityBuffer::BlankGarbage() {
  for (const std::vector<std::vector<std::pair<double, double>>>& table :
       GarbageSpanTables(scene_, shot_, frame_, columns, rows)) {
    for (int row = 0; row < rows && row < int(table.size()); ++row) {
      for (const auto& [low, high] : table[row]) {
        const int first = std::max(0, int(std::ceil(low))), last = std::min(columns - 1, int(std::floor(high)));
        for (int i = first; i <= last; ++i) renderer_.cells[size_t(row) * columns + i].label = -1;
      }
    }
  }
}

void JeoVisibilityBuffer::BlankAlpha() {
  const int mode = Db(scene_).Get<int>(SHOT, shot_, SHOT_GEO_ALPHA_POLARITY);
  if (mode == 0) return;
  const ImgPtr image = GetShotCache(scene_, shot_).GetImage(frame_);
  if (!image || !image->AlphaKind()) return;
  std::vector<uint8_t> alpha(1);
  for (int j = 0; j < rows; ++j) {
    for (int i = 0; i < columns; ++i) {
      const long x = std::clamp(std::lround((i + 0.5) * imageWidth_ / columns - 0.5), 0L, long(imageWidth_ - 1));
      const long y = std::clamp(std::lround((j + 0.5) * imageHeight_ / rows - 0.5), 0L, long(imageHeight_ - 1));
      image->ReadAlphaSpan(int(x), int(y), 1, alpha.data());
      if ((mode == 1 && alpha[0] < 128) || (mode == 2 && alpha[0] >= 128))
        renderer_.cells[size_t(j) * columns + i].label = -1;
    }
  }
}

bool JeoVisibilityBuffer::Same(int object, int column, int row) const {
  for (int dj = -1; dj <= 1; ++dj) {
    for (int di = -1; di <= 1; ++di) {
      if (Cell(column + di, row + dj).label != object) return false;
    }
  }
  return true;
}

Vector JeoVisibilityBuffer::Unproject(int i, int j) const {
  const double d = Cell(i, j).depth;
  const double cx = ((i + 0.5) * 2 / columns - 1) / focal_ * d;
  const double cy = -((j + 0.5) * 2 / rows - 1) / (focal_ * aspect_) * d;
  return cameraXf_.row[0] * cx + cameraXf_.row[1] * cy - cameraXf_.row[2] * d + cameraXf_.t;
}

std::vector<Vector> JeoVisibilityBuffer::SurfacePoints(int object) const {
  std::vector<Vector> points;
  const double m = slope_ * std::abs(2.0 / columns / focal_), n = slope_ * std::abs(2.0 / rows / (focal_ * aspect_));
  const double o = std::hypot(m, n);
  if (margin >= columns - margin || margin >= rows - margin) return points;
  for (int j = margin; j < rows - margin; ++j) {
    for (int i = margin; i < columns - margin; ++i) {
      if (!Same(object, i, j)) continue;
      const double d = Cell(i, j).depth;
      const auto near = [&](int di, int dj, double limit) {
        return std::abs(Cell(i + di, j + dj).depth - d) <= limit * d;
      };
      if (near(-1, 0, m) && near(1, 0, m) && near(0, -1, n) && near(0, 1, n) && near(-1, -1, o) && near(1, -1, o) &&
          near(-1, 1, o) && near(1, 1, o)) {
        points.push_back(Unproject(i, j));
      }
    }
  }
  return points;
}

bool JeoVisibilityBuffer::IsVisible(int object, double x, double y) const {
  const long i = std::lround((x + 0.5) * columns / imageWidth_ - 0.5);
  const long j = std::lround((y + 0.5) * rows / imageHeight_ - 0.5);
  return i >= 1 && i <= columns - 2 && j >= 1 && j <= rows - 2 && Same(object, int(i), int(j));
}
