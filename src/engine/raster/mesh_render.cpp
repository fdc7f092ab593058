/*
 * Draws meshes into a fragment buffer and finds which mesh a click hits. Both jobs start from a
 * ProjectedMesh, which holds the mesh's vertices in window coordinates at one frame. Drawing hands
 * faces, edges or dots to workers, which add fragments under their own worker number, and each
 * pass is rendered before the next begins. Picking first tests the mesh's projected box, then runs
 * face, edge or vertex tests with one result slot a worker, merged after the runs. HitTestMeshes
 * picks the winner by depth in a solid view, and by selection and scene order elsewhere.
 */
#include "engine/raster/mesh_render.h"

#include <climits>
#include <optional>

#include "core/base/parallel.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_cache.h"
#include "engine/mesh/mesh_edit.h"
#include "engine/mesh/texture_picture.h"
#include "engine/raster/projected_mesh.h"
#include "scene/items/interface_state.h"
#include "scene/items/pick_tests.h"
#include "scene/items/scene_access.h"
#include "scene/items/scene_db.h"

namespace {

// The position is rounded to a whole pixel while the depth comes straight from the projection. A
// scale below 1 brings a point with positive depth nearer to the eye.
FragPoint PointOf(const ProjectedMesh& mesh, int vertex, float depthScale = 1) {
  const IPoint pixel = mesh.Pixel(vertex);
  return {pixel.x, pixel.y, mesh.screen[vertex].z * depthScale};
}

/// Runs `task` over `count` items on the parallel server, then draws what it added.
void Pass(FragBuffer& buffer, size_t count, ParallelTask& task) {
  // A chunk never holds fewer than 1024 items, which keeps a small pass from being cut into pieces
  // that cost more to hand out than to do.
  RunParallel(task, int(count), std::max(1024, ParallelChunk(int(count), 4)));
  buffer.Render();
}

/// A solid mesh's drawn faces in their colours, or its outline edges just in front of them.
class ParallelCSFragl final : public ParallelTask {
 public:
  // Just in front of its own face.
  static constexpr float kLift = 0.999f;

  ParallelCSFragl(const ProjectedMesh& mesh, FragBuffer& buffer, FragMode mode, std::span<const PackedColor> colors,
                  uint32_t alphaBits)
      : mesh_(mesh), buffer_(buffer), mode_(mode), colors_(colors), alphaBits_(alphaBits) {}
  // The outline form. It is depth-tested against the faces, so they must have been rendered first,
  // and it stays opaque even when the faces are not.
  ParallelCSFragl(const ProjectedMesh& mesh, FragBuffer& buffer, std::span<const uint32_t> edgeEnds)
      : mesh_(mesh), buffer_(buffer), mode_(FRAG_ZTEST), ends_(edgeEnds), alphaBits_(kOpaqueBits) {}

  size_t Count() const { return ends_.empty() ? mesh_.faces.size() : ends_.size() / 2; }
  void Run(int first, int count, int worker) override {
    for (int i = first; i < first + count; ++i) {
      if (!ends_.empty()) {
        // An edge shares its end vertices with its faces, so without the lift their depths would
        // tie. At depth 100 the edge is placed at 99.9.
        buffer_.AddLine(PointOf(mesh_, ends_[2 * i], kLift), PointOf(mesh_, ends_[2 * i + 1], kLift),
                        {mesh_.color | alphaBits_, mode_, worker});
      } else if (mesh_.drawn[i]) {
        const auto [a, b, c] = mesh_.faces[i].v;
        // Colours are indexed by face number, with undrawn faces counted, so i serves both lists.
        // The depth-only pass supplies none and its faces carry 0.
        const uint32_t color = colors_.empty() ? 0u : colors_[size_t(i)] | alphaBits_;
        buffer_.AddTriangle(PointOf(mesh_, a), PointOf(mesh_, b), PointOf(mesh_, c), {color, mode_, worker});
      }
    }
  }

 private:
  // The task only borrows the mesh, the buffer and the arrays behind its spans. The caller has to
  // keep them alive until Pass returns.
  const ProjectedMesh& mesh_;
  FragBuffer& buffer_;
  const FragMode mode_;
  std::span<const PackedColor> colors_;
  std::span<const uint32_t> ends_;
  const uint32_t alphaBits_;
};

/// A wire mesh's shown edges.
class ParallelCWFragl final : public ParallelTask {
 public:
  ParallelCWFragl(const ProjectedMesh& mesh, FragBuffer& buffer, std::span<const uint32_t> ends, uint32_t alphaBits)
      : mesh_(mesh), buffer_(buffer), ends_(ends), alphaBits_(alphaBits) {}
  // Edge i joins vertices ends_[2 * i] and ends_[2 * i + 1], so the item count for this task is
  // half the length of the list.
  void Run(int first, int count, int worker) override {
    for (int i = first; i < first + count; ++i)
      buffer_.AddLine(PointOf(mesh_, ends_[2 * i]), PointOf(mesh_, ends_[2 * i + 1]),
                      {mesh_.color | alphaBits_, FRAG_FILL, worker});
  }

 private:
  const ProjectedMesh& mesh_;
  FragBuffer& buffer_;
  std::span<const uint32_t> ends_;
  const uint32_t alphaBits_;
};

/// A mesh's vertex dots, each in its vertex colour: depth-tested on a solid mesh, always drawn on a wire one.
template <bool Solid>
class VertexDots final : public ParallelTask {
 public:
  VertexDots(const ProjectedMesh& mesh, FragBuffer& buffer, FragMode mode, int size, uint32_t alphaBits)
      : mesh_(mesh),
        buffer_(buffer),
        mode_(Solid ? mode : FRAG_FILL),
        size_(size),
        alphaBits_(alphaBits),
        colors_(mesh.VertexColors()) {}
  void Run(int first, int count, int worker) override {
    for (int i = first; i < first + count; ++i) {
      // A vertex colour's own alpha bits are cleared first, because the OR below can set bits but
      // could not lower them to a translucent alphaBits_.
      const uint32_t color = colors_.empty() ? mesh_.color : colors_[size_t(i)] & ~kOpaqueBits;
      if (mesh_.visible[i]) buffer_.AddPoint(PointOf(mesh_, i), size_, {color | alphaBits_, mode_, worker});
    }
  }

 private:
  const ProjectedMesh& mesh_;
  FragBuffer& buffer_;
  const FragMode mode_;
  const int size_;
  const uint32_t alphaBits_;
  const std::span<const int> colors_;
};
using ParallelCSVtxFragl = VertexDots<true>;
using ParallelCWVtxFragl = VertexDots<false>;

/// A viewport wireframe's shown edges, flat, in one colour.
class ParallelVWFragl final : public ParallelTask {
 public:
  // The lines are added as whole pixels with no depth, so the caller's order of passes decides
  // what ends up on top.
  ParallelVWFragl(const ProjectedMesh& mesh, FragBuffer& buffer, std::span<const uint32_t> ends, PackedColor color)
      : mesh_(mesh), buffer_(buffer), ends_(ends), color_(color | kOpaqueBits) {}
  void Run(int first, int count, int worker) override {
    for (int i = first; i < first + count; ++i)
      buffer_.AddLineFlat(mesh_.Pixel(int(ends_[2 * i])), mesh_.Pixel(int(ends_[2 * i + 1])),
                          {color_, FRAG_FILL, worker});
  }

 private:
  const ProjectedMesh& mesh_;
  FragBuffer& buffer_;
  std::span<const uint32_t> ends_;
  const uint32_t color_;
};

/// A viewport wireframe's vertex dots, flat: every vertex, in its own colour where `colors` has one, or only the
/// listed vertices.
class ParallelVWVtxFragl final : public ParallelTask {
 public:
  ParallelVWVtxFragl(const ProjectedMesh& mesh, FragBuffer& buffer, std::span<const int> colors, PackedColor color,
                     int size, std::optional<std::span<const int>> vertices = std::nullopt)
      : mesh_(mesh), buffer_(buffer), colors_(colors), color_(color), size_(size), vertices_(vertices) {}

  // No list and an empty list differ: without one every vertex is a candidate, while an empty one
  // draws nothing.
  size_t Count() const { return vertices_ ? vertices_->size() : mesh_.screen.size(); }
  void Run(int first, int count, int worker) override {
    for (int i = first; i < first + count; ++i) {
      const int vertex = vertices_ ? (*vertices_)[size_t(i)] : i;
      // Listed numbers come from outside the projection, so one that is negative or past the last
      // vertex is skipped before it can index the arrays.
      if (vertex < 0 || size_t(vertex) >= mesh_.visible.size() || !mesh_.visible[vertex]) continue;
      // Colours go by vertex number and not by place in the list, so a listed vertex keeps the
      // colour it has in the full set.
      const uint32_t color = colors_.empty() ? color_ : uint32_t(colors_[size_t(vertex)]) & ~kOpaqueBits;
      buffer_.AddPointFlat(mesh_.Pixel(vertex), size_, {color | kOpaqueBits, FRAG_FILL, worker});
    }
  }

 private:
  const ProjectedMesh& mesh_;
  FragBuffer& buffer_;
  std::span<const int> colors_;
  const uint32_t color_;
  const int size_;
  std::optional<std::span<const int>> vertices_;
};

template <class Dots>
void RenderDots(const MrvI& scene, const ProjectedMesh& mesh, FragBuffer& buffer, FragMode mode, uint32_t alphaBits) {
  // Dots are a pass of their own over all vertices; the task itself leaves out those that are not
  // visible.
  if (!mesh.ShowsVertices()) return;
  Dots dots(mesh, buffer, mode, int(SceneWide(scene).SmallVertexSize()), alphaBits);
  Pass(buffer, mesh.screen.size(), dots);
}

void RenderWire(const MrvI& scene, const ProjectedMesh& mesh, FragBuffer& buffer, uint32_t alphaBits) {
  // Held in a local because the task keeps only a span of it. The dots follow in a second pass, so
  // that the edges do not cover them.
  const std::vector<uint32_t> ends = mesh.Edges();
  ParallelCWFragl edges(mesh, buffer, ends, alphaBits);
  Pass(buffer, ends.size() / 2, edges);
  RenderDots<ParallelCWVtxFragl>(scene, mesh, buffer, FRAG_FILL, alphaBits);
}

template <class Add>
void ParallelPass(FragBuffer& buffer, size_t count, const Add& add) {
  // The same chunking and closing Render as Pass, for a callable that takes one index and a worker
  // number instead of a task object.
  ParallelFor(int(count), add, std::max(1024, ParallelChunk(int(count), 4)));
  buffer.Render();
}

/// Each drawn face pixel by pixel, coloured from the texture with perspective-correct coordinates. Texels with less
/// than half alpha show what lies behind.
void RenderTexturedFaces(const MrvI& scene, int mesh, const ProjectedMesh& seen, const TexturePicture& texture,
                         FragBuffer& buffer, FragMode mode, uint32_t alphaBits) {
  // Coordinates are indexed by vertex number, so the list must reach every vertex that a drawn
  // face uses.
  const std::span<const MvPoint> uvs = Db(scene).List<MvPoint>(MESH, mesh, MESH_TEXC);
  ParallelPass(buffer, seen.faces.size(), [&](int face, int worker) {
    if (!seen.drawn[face]) return;
    const auto [a, b, c] = seen.faces[face].v;
    const Vector3f &pa = seen.screen[a], &pb = seen.screen[b], &pc = seen.screen[c];
    // Twice the signed area of the face on screen. Dividing by it makes the weights positive
    // inside for either winding, and a face seen edge-on is skipped because its area of 0 cannot
    // be a divisor.
    const double area = double(pb.x - pa.x) * (pc.y - pa.y) - double(pb.y - pa.y) * (pc.x - pa.x);
    if (area == 0) return;
    // The face's box is clipped to the buffer, so a face wholly outside gives an empty loop and a
    // huge one costs no more than the window.
    const int x0 = std::max(0, int(std::floor(std::min({pa.x, pb.x, pc.x})))),
              x1 = std::min(buffer.Width() - 1, int(std::ceil(std::max({pa.x, pb.x, pc.x}))));
    const int y0 = std::max(0, int(std::floor(std::min({pa.y, pb.y, pc.y})))),
              y1 = std::min(buffer.Height() - 1, int(std::ceil(std::max({pa.y, pb.y, pc.y}))));
    // Perspective-correct weights need positive depths; otherwise the coordinates run straight across the screen.
    const bool perspective = pa.z > 0 && pb.z > 0 && pc.z > 0;
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) {
        const double px = x, py = y;
        // For corners (0,0), (4,0) and (0,4) the area is 16, and pixel (1,1) gets wb = 4/16, wc =
        // 4/16 and wa = 0.5.
        double wb = ((px - pa.x) * (pc.y - pa.y) - (py - pa.y) * (pc.x - pa.x)) / area;
        double wc = ((pb.x - pa.x) * (py - pa.y) - (pb.y - pa.y) * (px - pa.x)) / area;
        double wa = 1 - wb - wc;
        if (wa < 0 || wb < 0 || wc < 0) continue;
        // Taken before the weights are changed below: the depth is blended with the screen
        // weights, the texture coordinates with the corrected ones.
        const float depth = float(wa * pa.z + wb * pb.z + wc * pc.z);
        if (perspective) {
          // Each weight is divided by its corner's depth and the three are scaled back to a sum of
          // 1. Halfway between b at depth 1 and c at depth 3, 0.5 and 0.5 become 0.75 and 0.25, so
          // the nearer corner counts for more.
          wa /= pa.z, wb /= pb.z, wc /= pc.z;
          const double sum = wa + wb + wc;
          wa /= sum, wb /= sum, wc /= sum;
        }
        const double u = wa * uvs[a].x + wb * uvs[b].x + wc * uvs[c].x;
        const double v = wa * uvs[a].y + wb * uvs[b].y + wc * uvs[c].y;
        const uint32_t texel = texture.At(u, v);
        // Texture alpha is only a cut-out: 127 drops the pixel, while 128 keeps it and alphaBits
        // then replaces the texel's own alpha.
        if ((texel >> 24) < 128) continue;
        buffer.AddSpan(y, x, depth, x + 1, depth, {(texel & 0xFFFFFF) | alphaBits, mode, worker});
      }
    }
  });
}

/// The box that a pick first tests: an animated mesh's is that of its vertices at the frame; another's is the stored
/// one, scaled, which spares building its shape. Empty for a mesh without vertices.
MeshBounds PickBox(MrvI& scene, int mesh, int frame) {
  if (IsMeshAnimated(scene, mesh)) return GMCache::GetMesh(scene, mesh, frame)->GetBounds();
  MeshBounds box;
  const Vector scale = Db(scene).Get<Vector>(MESH, mesh, MESH_SCALE);
  const Vector low = Db(scene).Get<Vector>(MESH, mesh, MESH_BBLO), high = Db(scene).Get<Vector>(MESH, mesh, MESH_BBHI);
  // Written as a negation so that a NaN bound fails as well as a reversed one; both give the empty
  // box, which the callers take as no hit.
  if (!(low.x <= high.x && low.y <= high.y && low.z <= high.z)) return box;
  // The scaled corners are added one by one because a negative scale swaps them: -1..2 scaled by
  // -2 runs from 2 to -4, and the box still becomes -4..2.
  box.Add({low.x * scale.x, low.y * scale.y, low.z * scale.z});
  box.Add({high.x * scale.x, high.y * scale.y, high.z * scale.z});
  return box;
}

/// How far off its box a click may still be: the pick tolerance, and never less than 6 pixels.
int PickMargin() { return std::max(6, PrefInt(Pref::hitlineTOL)); }

/// False when the click is clearly off the mesh's box, which spares projecting its vertices.
bool MayHit(MrvI& scene, int mesh, int frame, IPoint click, Map3D& map) {
  const MeshBounds box = PickBox(scene, mesh, frame);
  if (box.IsEmpty()) return false;
  // The map must carry this mesh's transform before any corner is projected, since the box is in
  // the mesh's own space.
  map.Setup(GetMeshTransform(scene, mesh, frame), frame);
  MeshBounds covered;
  int behind = 0, seen = 0;
  // The three bits of i choose low or high for x, y and z, so i = 5 is high x, low y, high z.
  for (int i = 0; i < 8; ++i) {
    const Projected corner =
        map.Project({(i & 1 ? box.high : box.low).x, (i & 2 ? box.high : box.low).y, (i & 4 ? box.high : box.low).z});
    behind += !corner.inFront;
    seen += corner.visible;
    covered.Add({corner.position.x, corner.position.y, 0});
  }
  // With a corner out of view, or on a 360 map, the projected corners need not enclose the mesh,
  // so the box proves nothing. The mesh is then ruled out only when all eight corners are behind
  // the eye.
  if (seen < 8 || map.Is360()) return behind < 8;
  const int margin = PickMargin();
  // The lower bound is included and the upper one is not: a box from 100 to 200 with a margin of 6
  // accepts whole pixels 94 to 205.
  return click.x >= covered.low.x - margin && click.x < covered.high.x + margin && click.y >= covered.low.y - margin &&
         click.y < covered.high.y + margin;
}

/// A viewport's pre-test: the click near the box of the mesh's projected bounds. A viewport has no behind, so every
/// corner counts.
bool MayHitVpt(MrvI& scene, int mesh, int frame, IPoint click, Map3D& map) {
  const MeshBounds box = PickBox(scene, mesh, frame);
  if (box.IsEmpty()) return false;
  map.Setup(GetMeshTransform(scene, mesh, frame), frame);
  const int margin = PickMargin();
  // Whole pixels, limited to +-2^30.
  IPoint low{INT_MAX, INT_MAX}, high{INT_MIN, INT_MIN};
  for (int i = 0; i < 8; ++i) {
    IPoint at;
    map.ToScreen({(i & 1 ? box.high : box.low).x, (i & 2 ? box.high : box.low).y, (i & 4 ? box.high : box.low).z}, at);
    // The box starts inside out, so the first corner sets both ends. The limit on the coordinates
    // leaves room to add the margin without overflowing an int.
    low = {std::min(low.x, at.x), std::min(low.y, at.y)};
    high = {std::max(high.x, at.x), std::max(high.y, at.y)};
  }
  return click.x >= low.x - margin && click.x < high.x + margin && click.y >= low.y - margin &&
         click.y < high.y + margin;
}

// Only a point in front of the eye competes for the nearest depth.
void KeepNearer(std::optional<double>& nearest, double depth) {
  // An empty nearest falls back to the new depth, so the first hit is stored as it is. Zero,
  // negative and NaN depths leave the slot unchanged.
  if (depth > 0) nearest = std::min(nearest.value_or(depth), depth);
}

/// The nearest depth, or whether anything was hit, in one slot a worker; the slots are reduced once all are done.
class HitSlots {
 public:
  // Each worker writes only to its own slot, so no lock is needed. The count is raised to at least
  // 1, so slot 0 is there in any case.
  HitSlots() : nearest_(size_t(std::max(1, ParallelSlotCount()))) {}
  std::optional<double>& operator[](int worker) { return nearest_[size_t(worker)]; }
  std::optional<double> Nearest() const {
    std::optional<double> nearest;
    for (const std::optional<double>& slot : nearest_)
      if (slot) KeepNearer(nearest, *slot);
    return nearest;
  }
  bool Any() const {
    return std::ranges::any_of(nearest_, [](const std::optional<double>& slot) { return slot.has_value(); });
  }

 private:
  std::vector<std::optional<double>> nearest_;
};

// Aims at eight chunks a thread, but none below 1024 faces: on 4 threads 80000 faces give chunks
// of 2500, while 20000 would give 625 and are raised to 1024.
int FaceChunk(size_t faces) { return std::max(1024, int(faces) / (8 * std::max(1, GetParallelThreadCount()))); }
int VertexChunk(size_t vertices) { return std::max(1024, int(vertices) / (4 * std::max(1, GetParallelThreadCount()))); }

/// The nearest positive depth of a drawn face under the click.
class ParallelCSHitTest final : public ParallelTask {
 public:
  ParallelCSHitTest(const ProjectedMesh& mesh, IPoint click, HitSlots& slots)
      : mesh_(mesh), click_(click), slots_(slots) {}
  void Run(int first, int count, int worker) override {
    const auto offset = [&](int vertex) {
      return MvPoint{double(mesh_.screen[vertex].x) - click_.x, double(mesh_.screen[vertex].y) - click_.y};
    };
    for (int i = first; i < first + count; ++i) {
      if (!mesh_.drawn[size_t(i)]) continue;
      const auto [a, b, c] = mesh_.faces[size_t(i)].v;
      // Each weight is the cross product of the other two corners' offsets from the click.
      // Dividing by their sum makes all three positive inside for either winding. A face seen
      // edge-on, with a sum of exactly 0, gives NaN or mixed signs and so fails the test below.
      Vector weights(Cross(offset(b), offset(c)), Cross(offset(c), offset(a)), Cross(offset(a), offset(b)));
      weights /= weights.x + weights.y + weights.z;
      if (weights.x >= 0 && weights.y >= 0 && weights.z >= 0)
        KeepNearer(slots_[worker], Dot(weights, {mesh_.screen[a].z, mesh_.screen[b].z, mesh_.screen[c].z}));
    }
  }

 private:
  const ProjectedMesh& mesh_;
  const IPoint click_;
  HitSlots& slots_;
};

/// Vertices within the tolerance of the click: the nearest positive depth on a solid mesh, any one on a wire one.
template <bool Solid>
class VertexHitTest final : public ParallelTask {
 public:
  VertexHitTest(const ProjectedMesh& mesh, IPoint click, HitSlots& slots)
      : mesh_(mesh), click_(click), slots_(slots), tolerance_(PrefInt(Pref::hitlineTOL)) {}
  void Run(int first, int count, int worker) override {
    for (int i = first; i < first + count; ++i) {
      const IPoint off = mesh_.Pixel(i) - click_;
      // The limit itself is outside: a tolerance of 4 accepts offsets from -3 to 3 on each axis.
      // PickMargin is never smaller than this tolerance.
      if (!mesh_.visible[size_t(i)] || std::abs(off.x) >= tolerance_ || std::abs(off.y) >= tolerance_) continue;
      if constexpr (Solid)
        KeepNearer(slots_[worker], mesh_.screen[size_t(i)].z);
      else
        slots_[worker] = 1;
    }
  }

 private:
  const ProjectedMesh& mesh_;
  const IPoint click_;
  HitSlots& slots_;
  const int tolerance_;
};
using ParallelCSVtxHitTest = VertexHitTest<true>;
using ParallelCWVtxHitTest = VertexHitTest<false>;

/// Whether a shown edge passes near the click.
class ParallelCHitTest final : public ParallelTask {
 public:
  ParallelCHitTest(const ProjectedMesh& mesh, std::span<const uint32_t> ends, IPoint click, HitSlots& slots)
      : mesh_(mesh), ends_(ends), click_(click), slots_(slots) {}
  // No depth is looked at, so an edge counts even where something nearer would cover it.
  void Run(int first, int count, int worker) override {
    for (int i = first; i < first + count; ++i)
      if (PointNearSegment(mesh_.Pixel(ends_[2 * size_t(i)]), mesh_.Pixel(ends_[2 * size_t(i) + 1]), click_))
        slots_[worker] = 1;
  }

 private:
  const ProjectedMesh& mesh_;
  std::span<const uint32_t> ends_;
  const IPoint click_;
  HitSlots& slots_;
};

// A viewport's wireframe is hit as the camera view's is, edge by edge and dot by dot.
using ParallelVHitTest = ParallelCHitTest;
using ParallelVVtxHitTest = ParallelCWVtxHitTest;

}  // namespace

void RenderMeshSolid(MrvI& scene, int mesh, int frame, Map3D& map, FragBuffer& buffer, bool outlined,
                     uint32_t alphaBits, bool blend) {
  // The last argument is true in the functions that go on to read the faces' drawn flags; the wire
  // functions leave it out.
  const ProjectedMesh seen(scene, mesh, frame, map, true);
  const FragMode mode = blend ? FRAG_BLEND : FRAG_NORMAL;
  // A texture takes the place of the face shading altogether, so ShadeFaces is not called for a
  // textured mesh.
  if (const TexturePicture texture = GetShownTexturePicture(scene, mesh); !texture.Empty()) {
    RenderTexturedFaces(scene, mesh, seen, texture, buffer, mode, alphaBits);
  } else {
    const std::vector<PackedColor> colors = seen.ShadeFaces();
    ParallelCSFragl faces(seen, buffer, mode, colors, alphaBits);
    Pass(buffer, faces.Count(), faces);
  }
  // The order matters: the faces' pass has filled the depths that the outline is tested against.
  if (outlined) {
    const std::vector<uint32_t> ends = seen.Edges();
    ParallelCSFragl outline(seen, buffer, ends);
    Pass(buffer, outline.Count(), outline);
  }
  RenderDots<ParallelCSVtxFragl>(scene, seen, buffer, mode, alphaBits);
}

void RenderMeshWire(MrvI& scene, int mesh, int frame, Map3D& map, FragBuffer& buffer, uint32_t alphaBits) {
  // The temporary projection lives until the end of this statement, so it outlasts the passes that
  // refer to it.
  RenderWire(scene, ProjectedMesh(scene, mesh, frame, map), buffer, alphaBits);
}

void RenderMeshVptWire(MrvI& scene, int mesh, int frame, Map3D& map, FragBuffer& buffer) {
  const ProjectedMesh seen(scene, mesh, frame, map);
  const std::vector<uint32_t> ends = seen.Edges();
  ParallelVWFragl edges(seen, buffer, ends, seen.color);
  Pass(buffer, ends.size() / 2, edges);
  if (seen.ShowsVertices()) {
    ParallelVWVtxFragl dots(seen, buffer, seen.VertexColors(), seen.color, int(SceneWide(scene).SmallVertexSize()));
    Pass(buffer, dots.Count(), dots);
  }
  // Only the mesh being edited goes on to have its selected vertices marked.
  if (SceneWide(scene).GetMeshEdit() != mesh) return;
  // The edited mesh's selected vertices, big, drawn over everything as the wire itself is; a few are not worth the
  // workers.
  ParallelVWVtxFragl selected(seen, buffer, {}, PrefColor(UiColor::SelectedMesh),
                              int(std::lrint(SceneWide(scene).BigVertexSize())), SelectedVertices(Db(scene), mesh));
  // Up to 64 dots are added on this thread as worker 0, and 65 or more go through Pass. The direct
  // way needs its own Render call, which Pass would otherwise make.
  if (selected.Count() > 64) return Pass(buffer, selected.Count(), selected);
  selected.Run(0, int(selected.Count()), 0);
  buffer.Render();
}

void RenderMeshDepth(MrvI& scene, int mesh, int frame, Map3D& map, FragBuffer& buffer) {
  const ProjectedMesh seen(scene, mesh, frame, map, true);
  // Only the faces count for depth: no colours are given, and neither outline nor dots are added.
  ParallelCSFragl faces(seen, buffer, FRAG_ZONLY, {}, 0);
  Pass(buffer, faces.Count(), faces);
}

MeshDisplay MeshDisplayOf(int viewFlags) {
  // The solid flag wins when both are set, and a view with neither is drawn as wire.
  return viewFlags & VIEW_SOLID ? MeshDisplay::Solid : viewFlags & VIEW_TOON ? MeshDisplay::Toon : MeshDisplay::Wire;
}

std::optional<int> HitTestMeshes(MrvI& scene, int frame, IPoint click, Map3D& map, MeshDisplay display, bool viewport) {
  // A viewport shows every mesh whose MESH_SHOW is set; a camera view only those whose MESH_SHOW is exactly 1.
  std::vector<int> shown;
  for (int mesh = 0; mesh < Db(scene).Count(MESH); ++mesh) {
    const int show = Db(scene).Get<int>(MESH, mesh, MESH_SHOW);
    if (viewport ? show != 0 : show == 1) shown.push_back(mesh);
  }
  if (viewport || display != MeshDisplay::Solid) {
    // Selected meshes move to the front and the order within each group is kept. The first hit
    // wins, so clicking where meshes overlap prefers a selected one, then the lower number,
    // whatever their depths.
    std::ranges::stable_partition(shown, [&](int mesh) { return IsMeshSelected(Db(scene), mesh); });
    const auto hit = std::ranges::find_if(shown, [&](int mesh) {
      if (viewport) return HitTestMeshVpt(scene, mesh, frame, click, map);
      return display == MeshDisplay::Toon ? HitTestMeshToon(scene, mesh, frame, click, map)
                                          : HitTestMeshWire(scene, mesh, frame, click, map);
    });
    return hit == shown.end() ? std::nullopt : std::optional(*hit);
  }
  std::optional<int> nearest;
  double nearestDepth = INFINITY;
  for (const int mesh : shown) {
    // A miss counts as infinitely far and can never be less than the best so far. On equal depths
    // the mesh with the lower number stays.
    if (const double depth = HitTestMeshSolid(scene, mesh, frame, click, map).value_or(INFINITY);
        depth < nearestDepth) {
      nearest = mesh;
      nearestDepth = depth;
    }
  }
  return nearest;
}

std::optional<double> HitTestMeshSolid(MrvI& scene, int mesh, int frame, IPoint click, Map3D& map) {
  if (!MayHit(scene, mesh, frame, click, map)) return std::nullopt;
  const ProjectedMesh seen(scene, mesh, frame, map, true);
  // Both tests share these slots, as the second starts after the first is done, so the result is
  // the nearest of any face or dot hit.
  HitSlots slots;
  ParallelCSHitTest faces(seen, click, slots);
  RunParallel(faces, int(seen.faces.size()), FaceChunk(seen.faces.size()));
  if (seen.ShowsVertices()) {
    ParallelCSVtxHitTest vertices(seen, click, slots);
    RunParallel(vertices, int(seen.screen.size()), VertexChunk(seen.screen.size()));
  }
  return slots.Nearest();
}

namespace {

/// Whether the click lies near one of the edges, or near a shown vertex; each test ORs per worker.
template <class EdgeTest, class VertexTest>
bool HitEdgesOrDots(const ProjectedMesh& seen, std::span<const uint32_t> ends, IPoint click) {
  // A hit from either test is enough and no depth is compared. Dots are tested only on a mesh that
  // shows its vertices.
  HitSlots edges, vertices;
  EdgeTest edgeTest(seen, ends, click, edges);
  RunParallel(edgeTest, int(ends.size() / 2), FaceChunk(ends.size() / 2));
  if (seen.ShowsVertices()) {
    VertexTest vertexTest(seen, click, vertices);
    RunParallel(vertexTest, int(seen.screen.size()), VertexChunk(seen.screen.size()));
  }
  return edges.Any() || vertices.Any();
}

}  // namespace

bool HitTestMeshWire(MrvI& scene, int mesh, int frame, IPoint click, Map3D& map, bool outlineOnly) {
  if (!MayHit(scene, mesh, frame, click, map)) return false;
  const ProjectedMesh seen(scene, mesh, frame, map);
  // With outlineOnly just the toon segments can be clicked, unless the mesh shows its vertices, in
  // which case its ordinary edges are tested instead.
  const std::vector<uint32_t> ends = outlineOnly && !seen.ShowsVertices() ? seen.ComputeToonSegments() : seen.Edges();
  return HitEdgesOrDots<ParallelCHitTest, ParallelCWVtxHitTest>(seen, ends, click);
}

bool HitTestMeshToon(MrvI& scene, int mesh, int frame, IPoint click, Map3D& map) {
  return HitTestMeshWire(scene, mesh, frame, click, map, true);
}

bool HitTestMeshVpt(MrvI& scene, int mesh, int frame, IPoint click, Map3D& map) {
  // The viewport has its own pre-test, because MayHit lets corners behind an eye decide and a
  // viewport has none.
  if (!MayHitVpt(scene, mesh, frame, click, map)) return false;
  const ProjectedMesh seen(scene, mesh, frame, map);
  // The vector from Edges lives until this statement ends, so the span made from it stays valid
  // through both parallel runs.
  return HitEdgesOrDots<ParallelVHitTest, ParallelVVtxHitTest>(seen, seen.Edges(), click);
}
