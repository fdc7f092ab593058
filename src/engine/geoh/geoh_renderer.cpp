/*
 * Draws meshes into a grid of cells, each keeping the label, face and depth of the nearest surface
 * found there. RenderMesh labels the vertices, projects them, optionally picks the faces turned to
 * the camera, and cuts the faces into horizontal spans. Each worker queues spans in lists of its
 * own, split into buckets by row, so drawing needs no locks. The cells change only in Resolve,
 * which plays the buckets back with a depth test. Init has to come before any drawing, and Resolve
 * after the meshes whose result is wanted.
 */
#include "engine/geoh/geoh_renderer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <optional>
#include <span>
#include <type_traits>

#include "core/base/parallel.h"
#include "core/prefs/ids/mesh_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_cache.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"

namespace {

/// 254.5 / 255: only a vertex that its object owns outright labels a face.
constexpr double kOwnedWeight = 0.9980392156862745;
/// Vertices are worked 64 at a time, so that a block writes whole bytes of the visibility bits.
constexpr int kVertexBlock = 64;
/// Screen positions beyond this many cells are too far off to draw.
constexpr double kFarthestCell = 30000;

int RoundUpTo(int value, int multiple) { return (value + multiple - 1) / multiple * multiple; }

// Lowest bit first: vertex 10 is bit 2 of byte 1, matching how Project sets it.
bool Bit(const std::vector<uint8_t>& bits, int i) { return bits[size_t(i) / 8] >> (i % 8) & 1; }

}  // namespace

void JeoFragRenderer::SpanList::Push(const Span& span) {
  // Resolve sets the count to 0 but keeps the chunks, so a new one is made only when all existing
  // ones are full.
  if (count == int(chunks.size()) * kChunk) {
    if (chunks.size() == chunks.capacity()) {
      const size_t n = chunks.capacity();
      // Room for chunk pointers grows by 256 at a time, and by three eighths once there are 686 or
      // more.
      chunks.reserve(n + (n * 3 > 2055 ? n * 3 / 8 : 256));
    }
    chunks.push_back(std::make_unique<Span[]>(kChunk));
  }
  chunks[count / kChunk][count % kChunk] = span;
  ++count;
}

void JeoFragRenderer::Init(int w, int h) {
  width = std::max(w, 0), height = std::max(h, 0);
  workers = std::max(1, ParallelSlotCount());
  cells.assign(size_t(width) * height, JeoCell{});
  bounds.assign(workers, {0, 0, 0, 0});
  // A power of two lets a row find its bucket by masking: 12 workers ask for 24 buckets and get
  // 32, with mask 31.
  buckets = int(std::bit_ceil(unsigned(std::max(16, 2 * workers))));
  bucketMask = buckets - 1;
  lists_.clear();
  lists_.resize(size_t(workers) * buckets);
}

void JeoFragRenderer::Release() {
  // Swapping with an empty vector gives the memory back, which clear() would not do. Init must run
  // again before the next drawing.
  std::vector<JeoCell>().swap(cells);
  std::vector<std::array<int, 4>>().swap(bounds);
  std::vector<SpanList>().swap(lists_);
}

void JeoFragRenderer::EmitSpan(float leftX, float y, float leftDepth, int label, int face, int worker, float rightX,
                               float rightDepth) {
  const long row = std::lround(y);
  if (row < 0 || row >= height) return;
  // A cell is covered when its whole-number position lies between the ends: 2.5 to 6.5 covers
  // cells 3 to 6. Ends given in reverse order cover nothing and are dropped below.
  const int x0 = std::max(0, int(std::ceil(leftX))), x1 = std::min(width - 1, int(std::floor(rightX)));
  if (x1 < x0) return;
  const double span = double(rightX) - leftX;
  // The depth is taken at the first covered cell, not at the edge itself. With 1 at 2.5 and 2 at
  // 6.5, cell 3 starts at 1.125, cell 6 ends at 1.875 and the step is 0.25.
  const double start =
      span != 0 ? leftDepth + (double(rightDepth) - leftDepth) * (x0 - double(leftX)) / span : double(leftDepth);
  const double end =
      span != 0 ? leftDepth + (double(rightDepth) - leftDepth) * (x1 - double(leftX)) / span : double(leftDepth);
  // A row always maps to the same bucket, whichever worker emits it: with 16 buckets, rows 5, 21
  // and 37 share bucket 5. Resolve relies on this to give each row a single writer.
  List(worker, int(row) & bucketMask)
      .Push({float(start), x1 > x0 ? float((end - start) / (x1 - x0)) : 0.f, label, face, int16_t(x0), int16_t(row),
             int16_t(x1 - x0 + 1)});
  std::array<int, 4>& box = bounds[worker];
  box = {std::min(box[0], x0), std::min(box[1], int(row)), std::max(box[2], x1), std::max(box[3], int(row))};
}

void JeoFragRenderer::ScanTriangle(const Vector& a, const Vector& b, const Vector& c, int label, int face, int worker) {
  Vector v[3] = {a, b, c};
  // Sorting by y, then x, makes u the top and w the bottom, and puts the left one first when two
  // share a row. The flat cases below depend on that tie-break.
  std::sort(std::begin(v), std::end(v),
            [](const Vector& p, const Vector& q) { return p.y < q.y || (p.y == q.y && p.x < q.x); });
  const Vector &u = v[0], &m = v[1], &w = v[2];
  if (w.y < 0 || u.y >= height) return;
  // x and depth along an edge at a row, in double precision; the span takes them as floats.
  const auto along = [](const Vector& p, const Vector& q, double y) {
    const double t = q.y != p.y ? (y - p.y) / (q.y - p.y) : 0;
    return std::pair{p.x + (q.x - p.x) * t, p.z + (q.z - p.z) * t};
  };
  const auto emit = [&](double y, std::pair<double, double> left, std::pair<double, double> right) {
    EmitSpan(float(left.first), float(y), float(left.second), label, face, worker, float(right.first),
             float(right.second));
  };
  if (u.y == w.y) {
    // A triangle seen edge-on as a horizontal line shows only if it lies exactly on a row; its
    // three edges are then drawn, each from left to right.
    if (u.y != std::floor(u.y)) return;
    emit(u.y, {u.x, u.z}, {m.x, m.z});
    emit(u.y, {u.x, u.z}, {w.x, w.z});
    emit(u.y, {m.x, m.z}, {w.x, w.z});
    return;
  }
  const bool middleLeft = m.x <= along(u, w, m.y).first;
  // The top row is included and the bottom one is not: from y = 2 to y = 5 rows 2, 3 and 4 are
  // drawn, so triangles stacked at row 5 do not both draw it.
  for (double y = std::max(std::ceil(u.y), 0.0); y < w.y && y < height; ++y) {
    const auto long_ = along(u, w, y);
    std::pair<double, double> other;
    if (u.y == m.y) {
      other = along(m, w, y);
    } else if (m.y == w.y) {
      other = along(u, m, y);
    } else {
      // The edge opposite the long one bends at m, so it changes from u-m to m-w there.
      other = y < m.y ? along(u, m, y) : along(m, w, y);
    }
    // With a flat top, m is the right end of that edge; with a flat bottom it is the left end.
    // Otherwise the side found at m's row holds for the whole triangle.
    const bool otherLeft = u.y == m.y ? false : m.y == w.y ? true : middleLeft;
    if (otherLeft) {
      emit(y, other, long_);
    } else {
      emit(y, long_, other);
    }
  }
}

/// One row bucket an item: every worker's spans of it, worker by worker, in the order they were emitted.
class ParallelJeoFragRenderTask final : public ParallelTask {
 public:
  explicit ParallelJeoFragRenderTask(JeoFragRenderer& renderer) : renderer_(renderer) {}
  void Run(int first, int count, int) override {
    for (int bucket = first; bucket < first + count; ++bucket) {
      for (int worker = 0; worker < renderer_.workers; ++worker) {
        const JeoFragRenderer::SpanList& list = renderer_.List(worker, bucket);
        for (int n = 0; n < list.count; ++n) Draw(list[n]);
      }
    }
  }

 private:
  void Draw(const JeoFragRenderer::Span& span) {
    // No bounds test is needed, as EmitSpan has already cut the span to the grid.
    JeoCell* cell = &renderer_.cells[size_t(span.y) * renderer_.width + span.x];
    float reciprocal = span.depth;
    for (int i = 0; i < span.length; ++i, reciprocal += span.step) {
      const float depth = 1 / reciprocal;
      // What is interpolated is 1 / depth, so 0.25 becomes depth 4 here. At equal depth the span
      // drawn first stays.
      if (depth < cell[i].depth) cell[i] = {span.label, span.face, depth};
    }
  }

  JeoFragRenderer& renderer_;
};

void JeoFragRenderer::Resolve() {
  ParallelJeoFragRenderTask task(*this);
  RunParallel(task, buckets, 1);
  // The lists are emptied only after all buckets are drawn, and their chunks stay for reuse. The
  // cells are not cleared, so later spans are tested against what is already there.
  for (SpanList& list : lists_) list.count = 0;
}

namespace {

/// The 3 x 4 placement in the precision a vertex is worked in: rows of the matrix, then the translation.
template <class T>
std::array<T, 12> PlacementAs(const Transform& m) {
  std::array<T, 12> values;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) values[size_t(r * 3 + c)] = T(m[r][c]);
  return values;
}

/// Poses and projects 64 vertices an item: camera positions, screen positions (x, y, depth) and visibility bits. The
/// work is in single precision, as the mesh display's is, unless city-sized models keep it in double precision.
class ParallelJMeshVertex final : public ParallelTask {
 public:
  ParallelJMeshVertex(std::span<const Vector> positions, const Transform& meshToCamera, const JeoRenderView& view,
                      bool doublePrecision)
      : visible(RoundUpTo(int(positions.size()), kVertexBlock) / 8, 0),
        camera(positions.size()),
        screen(positions.size()),
        positions_(positions),
        double_(PlacementAs<double>(meshToCamera)),
        single_(PlacementAs<float>(meshToCamera)),
        view_(view),
        doublePrecision_(doublePrecision) {}

  void Run(int first, int count, int) override {
    // The outputs are indexed by vertex, so blocks write apart from each other, except in the
    // visibility bits, which share bytes.
    for (int v = first; v < first + count; ++v) doublePrecision_ ? Project<double>(v) : Project<float>(v);
  }

  std::vector<uint8_t> visible;
  std::vector<Vector> camera, screen;

 private:
  template <class T>
  void Project(int v) {
    const std::array<T, 12>& m = [this]() -> const std::array<T, 12>& {
      if constexpr (std::is_same_v<T, double>) {
        return double_;
      } else {
        return single_;
      }
    }();
    const T px = T(positions_[v].x), py = T(positions_[v].y), pz = T(positions_[v].z);
    const T cx = px * m[0] + py * m[3] + pz * m[6] + m[9];
    const T cy = px * m[1] + py * m[4] + pz * m[7] + m[10];
    const T cz = px * m[2] + py * m[5] + pz * m[8] + m[11];
    camera[v] = {cx, cy, cz};
    const T x = cx * T(view_.xFocal), y = cy * T(view_.yFocal), z = cz * T(view_.depthScale);
    // z already carries the sign of depthScale, so the threshold uses its size alone. With
    // depthScale -1, a camera z of -10 gives z = 10, which a near distance of 0.1 lets through.
    const T nearThreshold = T(std::abs(view_.depthScale) * view_.nearDistance);
    bool seen = z > nearThreshold;
    const T o = T(view_.verticalDepthOffset);
    // A zero divisor is replaced by 1 to keep the division finite.
    const T sx = x / (z != 0 ? z : T(1)) * T(view_.xScale) + T(view_.xOffset);
    T yDivisor = z;
    if (o != 0) {
      // The offset shifts only the divisor of y, so that divisor has to clear the near threshold
      // too.
      yDivisor = z + o;
      seen = seen && z + o > nearThreshold;
    }
    const T sy = y / (yDivisor != 0 ? yDivisor : T(1)) * T(view_.yScale) + T(view_.yOffset);
    seen = seen && std::abs(sx) <= T(kFarthestCell) && std::abs(sy) <= T(kFarthestCell);
    // The reciprocal of the depth is what runs linearly across the screen; the cells get the depth back.
    screen[v] = {sx, sy, seen ? T(1) / z : T(0)};
    if (seen) visible[size_t(v) / 8] |= uint8_t(1 << (v % 8));
  }

  std::span<const Vector> positions_;
  std::array<double, 12> double_;
  std::array<float, 12> single_;
  const JeoRenderView& view_;
  bool doublePrecision_;
};

/// Marks the faces whose three vertices are seen and that turn toward the camera.
class ParallelJeoBackhand final : public ParallelTask {
 public:
  ParallelJeoBackhand(const ParallelJMeshVertex& vertices, std::span<const Face> faces, bool inverted)
      : vertices_(vertices), faces_(faces), inverted_(inverted), front(faces.size(), 0) {}

  void Run(int first, int count, int) override {
    for (int f = first; f < first + count; ++f) {
      const int a = faces_[f].v[0], b = faces_[f].v[1], c = faces_[f].v[2];
      // A face with an unseen vertex keeps its flag at 0, so the drawing task needs no visibility
      // test of its own when it is given these flags.
      if (!AllSeen(vertices_, a, b, c)) continue;
      const Vector &e = vertices_.camera[a], &g = vertices_.camera[b], &h = vertices_.camera[c];
      Vector normal = Cross(g - e, h - e);
      if (inverted_) normal = -normal;
      // The camera is the origin of these positions, so the centre is also the viewing direction:
      // centre (0, 0, -10) with normal (0, 0, 1) gives -10, a front face. Edge-on faces give 0 and
      // count as front.
      front[f] = Dot((e + g + h) * 0.33333334, normal) <= 0;
    }
  }

  static bool AllSeen(const ParallelJMeshVertex& vertices, int a, int b, int c) {
    const int n = int(vertices.camera.size());
    // The range tests must come first, since they keep Bit from reading outside the visibility
    // bytes.
    return a >= 0 && b >= 0 && c >= 0 && a < n && b < n && c < n && Bit(vertices.visible, a) &&
           Bit(vertices.visible, b) && Bit(vertices.visible, c);
  }

 private:
  const ParallelJMeshVertex& vertices_;
  std::span<const Face> faces_;
  bool inverted_;

 public:
  /// One flag a face, so that workers never share a byte.
  std::vector<uint8_t> front;
};

/// Draws each face that takes part and whose three vertices share a label, by the running worker.
class ParallelJeoFaceLift final : public ParallelTask {
 public:
  ParallelJeoFaceLift(JeoFragRenderer& renderer, std::span<const int> labels, std::span<const Face> faces,
                      const std::vector<uint8_t>* front, const ParallelJMeshVertex& vertices)
      : renderer_(renderer), labels_(labels), faces_(faces), front_(front), vertices_(vertices) {}

  void Run(int first, int count, int worker) override {
    for (int f = first; f < first + count; ++f) {
      const int a = faces_[f].v[0], b = faces_[f].v[1], c = faces_[f].v[2];
      if (front_ ? !(*front_)[f] : !ParallelJeoBackhand::AllSeen(vertices_, a, b, c)) continue;
      // Three vertices labelled -1 also agree, so such a face is drawn with label -1 and hides
      // what lies behind it.
      if (labels_[a] != labels_[b] || labels_[a] != labels_[c]) continue;
      renderer_.ScanTriangle(vertices_.screen[a], vertices_.screen[b], vertices_.screen[c], labels_[a], f, worker);
    }
  }

 private:
  JeoFragRenderer& renderer_;
  std::span<const int> labels_;
  std::span<const Face> faces_;
  const std::vector<uint8_t>* front_;
  const ParallelJMeshVertex& vertices_;
};

/// The GeoH object that owns each vertex outright, breadth first from the mesh's host; -1 for none. A mesh without
/// host has one label of its own for every vertex.
std::vector<int> VertexLabels(const JeoRenderView& view, int mesh) {
  const MrvI& scene = *view.scene;
  const int vertexCount = Db(scene).Count(MESH, mesh, MESH_VTX);
  const int objects = int(view.geoParent.size());
  const int host = Db(scene).Get<int>(MESH, mesh, MESH_PARENT);
  // Adding the object count keeps these labels apart from object indices: with 5 objects, mesh 2
  // gets label 7.
  if (host < 0 || host >= objects) return std::vector<int>(vertexCount, objects + mesh);
  std::vector<int> labels(vertexCount, -1);
  std::vector<int> queue{host};
  // Without a parent cycle each object is queued at most once, so the size limit only stops the
  // walk when parents form a loop.
  for (size_t next = 0; next < queue.size() && queue.size() <= size_t(objects); ++next) {
    const int o = queue[next];
    for (int other = 0; other < objects; ++other) {
      // An excluded child is not queued, which leaves out everything below it as well.
      if (view.geoParent[other] == o && view.excluded[other] < 0) queue.push_back(other);
    }
    const auto vertices = Db(scene).List<int>(OBJECT, o, OBJ_GEO_VERTICES);
    if (vertices.empty() || !Objects(scene).IsGeoMeshValid(o, mesh)) continue;
    const auto weights = Db(scene).List<float>(OBJECT, o, OBJ_GEO_WEIGHTS);
    const bool weighted = weights.size() == vertices.size();
    for (size_t i = 0; i < vertices.size(); ++i) {
      if (vertices[i] < 0 || vertices[i] >= vertexCount) continue;
      // Children come after their parents, so where both own a vertex outright the deeper object's
      // label wins. A weight of 0.99 changes nothing.
      if (!weighted || weights[i] > kOwnedWeight) labels[vertices[i]] = o;
    }
  }
  // Done last so that it overrides any label given above; only the host's list is consulted.
  for (const int vertex : Db(scene).List<int>(OBJECT, host, OBJ_GEO_DONT_TRACK)) {
    if (vertex >= 0 && vertex < vertexCount) labels[vertex] = -1;
  }
  return labels;
}

/// n / (threads x parts), but at least 1024; `multiple` rounds it up.
int Chunk(int n, int parts, int multiple = 1) {
  const int threads = std::max(1, GetParallelThreadCount());
  const int quotient = n / (threads * parts);
  // For 100000 items, 8 threads and 4 parts, the quotient 3125 rounds up to 3136 with a multiple
  // of 64. The floor of 1024 is itself a multiple of 64.
  return quotient < 1025 ? 1024 : RoundUpTo(quotient, multiple);
}

}  // namespace

void JeoFragRenderer::RenderMesh(const JeoRenderView& view, int mesh, int frame) {
  MrvI& scene = *view.scene;
  const std::vector<int> labels = VertexLabels(view, mesh);
  GMCacheMesh* cached = GMCache::GetMesh(scene, mesh, frame);
  if (!cached) return;
  const std::span<const Vector> positions = cached->Positions();
  // Vertices, labels and visibility bits are all read with the same index later, so a cached mesh
  // of another size is not drawn.
  if (positions.size() != labels.size()) return;
  ParallelJMeshVertex vertices(positions, view.worldToCamera * GetMeshTransform(scene, mesh, frame), view,
                               PrefInt(Pref::citymodels) != 0);
  // Chunks in multiples of 64 keep two workers from updating the same visibility byte.
  RunParallel(vertices, int(positions.size()), Chunk(int(positions.size()), 4, kVertexBlock));

  const std::span<const Face> faces = Db(scene).List<Face>(MESH, mesh, MESH_FACE);
  std::optional<ParallelJeoBackhand> backhand;
  // When MESH_BACKF is set no facing test is made, and faces are drawn from both sides.
  if (!Db(scene).Get<bool>(MESH, mesh, MESH_BACKF)) {
    backhand.emplace(vertices, faces, Db(scene).Get<bool>(MESH, mesh, MESH_NORI));
    RunParallel(*backhand, int(faces.size()), Chunk(int(faces.size()), 8));
  }
  // The task holds a pointer to the flags and references to the vertices, so both must live until
  // the run below ends. That run only queues spans.
  ParallelJeoFaceLift lift(*this, labels, faces, backhand ? &backhand->front : nullptr, vertices);
  RunParallel(lift, int(faces.size()), Chunk(int(faces.size()), 4));
}
