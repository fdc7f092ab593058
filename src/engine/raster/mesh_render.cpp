#include "engine/raster/mesh_render.h"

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

FragPoint PointOf(const ProjectedMesh& mesh, int vertex, float depthScale = 1) {
  const IPoint pixel = mesh.Pixel(vertex);
  return {pixel.x, pixel.y, mesh.screen[vertex].z * depthScale};
}

/// Calls add(item, worker) in parallel, then draws what that added.
template <class Add>
void Pass(FragBuffer& buffer, size_t count, const Add& add) {
  ParallelFor(int(count), add, std::max(1024, ParallelChunk(int(count), 4)));
  buffer.Render();
}

template <class ColorOf>
void RenderFaces(const ProjectedMesh& mesh, FragBuffer& buffer, FragMode mode, const ColorOf& colorOf) {
  Pass(buffer, mesh.faces.size(), [&](int i, int worker) {
    const auto [a, b, c] = mesh.faces[i].v;
    if (mesh.drawn[i])
      buffer.AddTriangle(PointOf(mesh, a), PointOf(mesh, b), PointOf(mesh, c), {colorOf(i), mode, worker});
  });
}

void RenderEdges(const ProjectedMesh& mesh, FragBuffer& buffer, FragMode mode, uint32_t alphaBits) {
  // Just in front of its own face.
  constexpr float kLift = 0.999f;
  const std::vector<uint32_t> ends = mesh.Edges();
  Pass(buffer, ends.size() / 2, [&](int i, int worker) {
    buffer.AddLine(PointOf(mesh, ends[2 * i], kLift), PointOf(mesh, ends[2 * i + 1], kLift),
                   {mesh.color | alphaBits, mode, worker});
  });
}

void RenderDots(const MrvI& scene, const ProjectedMesh& mesh, FragBuffer& buffer, FragMode mode, uint32_t alphaBits) {
  if (!mesh.ShowsVertices()) return;
  const std::span<const int> colors = mesh.VertexColors();
  const int size = int(SceneWide(scene).SmallVertexSize());
  Pass(buffer, mesh.screen.size(), [&](int i, int worker) {
    const uint32_t color = colors.empty() ? mesh.color : colors[i] & ~kOpaqueBits;
    if (mesh.visible[i]) buffer.AddPoint(PointOf(mesh, i), size, {color | alphaBits, mode, worker});
  });
}

/// Each drawn face pixel by pixel, coloured from the texture with perspective-correct coordinates. Texels with less
/// than half alpha show what lies behind.
void RenderTexturedFaces(const MrvI& scene, int mesh, const ProjectedMesh& seen, const TexturePicture& texture,
                         FragBuffer& buffer, FragMode mode, uint32_t alphaBits) {
  const std::span<const MvPoint> uvs = Db(scene).List<MvPoint>(MESH, mesh, MESH_TEXC);
  Pass(buffer, seen.faces.size(), [&](int face, int worker) {
    if (!seen.drawn[face]) return;
    const auto [a, b, c] = seen.faces[face].v;
    const Vector3f &pa = seen.screen[a], &pb = seen.screen[b], &pc = seen.screen[c];
    const double area = double(pb.x - pa.x) * (pc.y - pa.y) - double(pb.y - pa.y) * (pc.x - pa.x);
    if (area == 0) return;
    const int x0 = std::max(0, int(std::floor(std::min({pa.x, pb.x, pc.x})))),
              x1 = std::min(buffer.Width() - 1, int(std::ceil(std::max({pa.x, pb.x, pc.x}))));
    const int y0 = std::max(0, int(std::floor(std::min({pa.y, pb.y, pc.y})))),
              y1 = std::min(buffer.Height() - 1, int(std::ceil(std::max({pa.y, pb.y, pc.y}))));
    // Perspective-correct weights need positive depths; otherwise the coordinates run straight across the screen.
    const bool perspective = pa.z > 0 && pb.z > 0 && pc.z > 0;
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) {
        const double px = x, py = y;
        double wb = ((px - pa.x) * (pc.y - pa.y) - (py - pa.y) * (pc.x - pa.x)) / area;
        double wc = ((pb.x - pa.x) * (py - pa.y) - (pb.y - pa.y) * (px - pa.x)) / area;
        double wa = 1 - wb - wc;
        if (wa < 0 || wb < 0 || wc < 0) continue;
        const float depth = float(wa * pa.z + wb * pb.z + wc * pc.z);
        if (perspective) {
          wa /= pa.z, wb /= pb.z, wc /= pc.z;
          const double sum = wa + wb + wc;
          wa /= sum, wb /= sum, wc /= sum;
        }
        const double u = wa * uvs[a].x + wb * uvs[b].x + wc * uvs[c].x;
        const double v = wa * uvs[a].y + wb * uvs[b].y + wc * uvs[c].y;
        const uint32_t texel = texture.At(u, v);
        if ((texel >> 24) < 128) continue;
        buffer.AddSpan(y, x, depth, x + 1, depth, {(texel & 0xFFFFFF) | alphaBits, mode, worker});
      }
    }
  });
}

/// False when the click is clearly off the mesh's box, which spares projecting its vertices.
bool MayHit(MrvI& scene, int mesh, int frame, IPoint click, Map3D& map) {
  const MeshBounds box = GMCache::GetMesh(scene, mesh, frame)->GetBounds();
  if (box.IsEmpty()) return false;
  map.Setup(GetMeshTransform(scene, mesh, frame), frame);
  MeshBounds covered;
  int behind = 0, seen = 0;
  for (int i = 0; i < 8; ++i) {
    const Projected corner =
        map.Project({(i & 1 ? box.high : box.low).x, (i & 2 ? box.high : box.low).y, (i & 4 ? box.high : box.low).z});
    behind += !corner.inFront;
    seen += corner.visible;
    covered.Add({corner.position.x, corner.position.y, 0});
  }
  if (seen < 8 || map.Is360()) return behind < 8;
  const int margin = std::max(6, PrefInt(Pref::hitlineTOL));
  return click.x >= covered.low.x - margin && click.x < covered.high.x + margin && click.y >= covered.low.y - margin &&
         click.y < covered.high.y + margin;
}

void KeepNearer(std::optional<double>& nearest, double depth) { nearest = std::min(nearest.value_or(depth), depth); }

std::optional<double> NearestDot(const ProjectedMesh& mesh, IPoint click) {
  const int tolerance = PrefInt(Pref::hitlineTOL), count = mesh.ShowsVertices() ? int(mesh.screen.size()) : 0;
  std::optional<double> nearest;
  for (int i = 0; i < count; ++i) {
    const IPoint off = mesh.Pixel(i) - click;
    if (mesh.visible[i] && std::abs(off.x) < tolerance && std::abs(off.y) < tolerance)
      KeepNearer(nearest, mesh.screen[i].z);
  }
  return nearest;
}

}  // namespace

void RenderMeshSolid(MrvI& scene, int mesh, int frame, Map3D& map, FragBuffer& buffer, bool outlined,
                     uint32_t alphaBits, bool blend) {
  const ProjectedMesh seen(scene, mesh, frame, map, true);
  const FragMode mode = blend ? FRAG_BLEND : FRAG_NORMAL;
  if (const TexturePicture texture = GetShownTexturePicture(scene, mesh); !texture.Empty()) {
    RenderTexturedFaces(scene, mesh, seen, texture, buffer, mode, alphaBits);
  } else {
    const std::vector<PackedColor> colors = seen.ShadeFaces();
    RenderFaces(seen, buffer, mode, [&](int face) { return colors[face] | alphaBits; });
  }
  if (outlined) RenderEdges(seen, buffer, FRAG_ZTEST, kOpaqueBits);
  RenderDots(scene, seen, buffer, mode, alphaBits);
}

void RenderMeshWire(MrvI& scene, int mesh, int frame, Map3D& map, FragBuffer& buffer, uint32_t alphaBits) {
  const ProjectedMesh seen(scene, mesh, frame, map);
  RenderEdges(seen, buffer, FRAG_FILL, alphaBits);
  RenderDots(scene, seen, buffer, FRAG_FILL, alphaBits);
}

void RenderMeshVptWire(MrvI& scene, int mesh, int frame, Map3D& map, FragBuffer& buffer) {
  const ProjectedMesh seen(scene, mesh, frame, map);
  RenderEdges(seen, buffer, FRAG_FILL, kOpaqueBits);
  RenderDots(scene, seen, buffer, FRAG_FILL, kOpaqueBits);
  if (SceneWide(scene).GetMeshEdit() != mesh) return;
  const std::span<const int> selected = SelectedVertices(Db(scene), mesh);
  const int size = int(std::lrint(SceneWide(scene).BigVertexSize()));
  Pass(buffer, selected.size(), [&](int i, int worker) {
    if (!seen.visible[selected[i]]) return;
    buffer.AddPoint(PointOf(seen, selected[i]), size,
                    {PrefColor(UiColor::SelectedMesh) | kOpaqueBits, FRAG_FILL, worker});
  });
}

void RenderMeshDepth(MrvI& scene, int mesh, int frame, Map3D& map, FragBuffer& buffer) {
  RenderFaces(ProjectedMesh(scene, mesh, frame, map, true), buffer, FRAG_ZONLY, [](int) { return 0u; });
}

MeshDisplay MeshDisplayOf(int viewFlags) {
  return viewFlags & VIEW_SOLID ? MeshDisplay::Solid : viewFlags & VIEW_TOON ? MeshDisplay::Toon : MeshDisplay::Wire;
}

std::optional<int> HitTestMeshes(MrvI& scene, int frame, IPoint click, Map3D& map, MeshDisplay display) {
  std::vector<int> shown;
  for (int mesh = 0; mesh < Db(scene).Count(MESH); ++mesh) {
    if (Db(scene).Get<bool>(MESH, mesh, MESH_SHOW)) shown.push_back(mesh);
  }
  if (display != MeshDisplay::Solid) {
    std::ranges::stable_partition(shown, [&](int mesh) { return IsMeshSelected(Db(scene), mesh); });
    const auto hit = std::ranges::find_if(
        shown, [&](int mesh) { return HitTestMeshWire(scene, mesh, frame, click, map, display == MeshDisplay::Toon); });
    return hit == shown.end() ? std::nullopt : std::optional(*hit);
  }
  std::optional<int> nearest;
  double nearestDepth = INFINITY;
  for (const int mesh : shown) {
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
  const auto offset = [&](int vertex) {
    return MvPoint{double(seen.screen[vertex].x) - click.x, double(seen.screen[vertex].y) - click.y};
  };
  std::optional<double> nearest = NearestDot(seen, click);
  for (size_t i = 0; i < seen.faces.size(); ++i) {
    if (!seen.drawn[i]) continue;
    const auto [a, b, c] = seen.faces[i].v;
    Vector weights(Cross(offset(b), offset(c)), Cross(offset(c), offset(a)), Cross(offset(a), offset(b)));
    weights /= weights.x + weights.y + weights.z;
    if (weights.x >= 0 && weights.y >= 0 && weights.z >= 0) {
      KeepNearer(nearest, Dot(weights, {seen.screen[a].z, seen.screen[b].z, seen.screen[c].z}));
    }
  }
  return nearest;
}

bool HitTestMeshWire(MrvI& scene, int mesh, int frame, IPoint click, Map3D& map, bool outlineOnly) {
  if (!MayHit(scene, mesh, frame, click, map)) return false;
  const ProjectedMesh seen(scene, mesh, frame, map);
  const std::vector<uint32_t> ends = outlineOnly && !seen.ShowsVertices() ? seen.ComputeToonSegments() : seen.Edges();
  for (size_t i = 0; i < ends.size(); i += 2) {
    if (PointNearSegment(seen.Pixel(ends[i]), seen.Pixel(ends[i + 1]), click)) return true;
  }
  return NearestDot(seen, click).has_value();
}
