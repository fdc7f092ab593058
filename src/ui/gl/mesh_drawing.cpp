#include "ui/gl/mesh_drawing.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "engine/mesh/mesh_edit.h"
#include "engine/raster/projected_mesh.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/scene_access.h"
#include "scene/items/scene_attachment.h"
#include "scene/items/scene_db.h"

namespace {

struct SceneFragBuffer : SceneAttachment {
  FragBuffer buffer;
};

}  // namespace

void DrawMeshWire(ViewCanvas& canvas, MrvI& scene, int mesh, int frame, Map3D& map, bool outlineOnly) {
  const ProjectedMesh seen(scene, mesh, frame, map);
  const auto at = [&](int vertex) {
    return CanvasPoint(seen.points[2 * size_t(vertex)], seen.points[2 * size_t(vertex) + 1]);
  };
  const std::vector<uint32_t> ends = outlineOnly && !seen.ShowsVertices() ? seen.ComputeToonSegments() : seen.Edges();
  canvas.SetColor(seen.color);
  for (size_t i = 0; i < ends.size(); i += 2) canvas.Line(at(ends[i]), at(ends[i + 1]));

  if (seen.ShowsVertices()) {
    const std::span<const int> colors = seen.VertexColors();
    const double size = SceneWide(scene).SmallVertexSize();
    for (int vertex = 0; vertex < int(seen.screen.size()); ++vertex) {
      if (!colors.empty()) canvas.SetColor(PackedColor(colors[vertex]));
      if (seen.visible[vertex]) canvas.Dot(at(vertex), size);
    }
  }
  if (map.IsCameraMap() || SceneWide(scene).GetMeshEdit() != mesh) return;
  canvas.SetColor(UiColor::SelectedMesh);
  for (const int vertex : SelectedVertices(Db(scene), mesh)) {
    if (seen.visible[vertex]) canvas.Dot(at(vertex), SceneWide(scene).BigVertexSize());
  }
}

void DrawMeshSolidPainter(ViewCanvas& canvas, MrvI& scene, int mesh, int frame, Map3D& map, bool outlined) {
  const ProjectedMesh seen(scene, mesh, frame, map, true);
  const std::vector<PackedColor> shades = seen.ShadeFaces();
  // Painted far to near, each face over those behind it: by the distance of its centre from the eye.
  struct Piece {
    double depth;
    int face;
  };
  std::vector<Piece> order;
  for (int face = 0; face < int(seen.faces.size()); ++face) {
    if (seen.drawn[face]) order.push_back({seen.EyeDistance(face), face});
  }
  std::ranges::sort(order, std::greater{}, &Piece::depth);
  const auto at = [&](int vertex) {
    return CanvasPoint(seen.points[2 * size_t(vertex)], seen.points[2 * size_t(vertex) + 1]);
  };
  // A transparent mesh lets what lies behind it show through each of its faces.
  const float opacity = float(std::clamp(Db(scene).Get<double>(MESH, mesh, MESH_OPACITY), 0.0, 1.0));
  for (const Piece& piece : order) {
    const auto& corners = seen.faces[piece.face].v;
    canvas.SetColor(shades[piece.face], opacity);
    canvas.FillTriangle(at(corners[0]), at(corners[1]), at(corners[2]));
  }
  if (outlined) {
    const std::vector<uint32_t> ends = seen.Edges();
    canvas.SetColor(seen.color);
    canvas.SetLineWidth(1);
    for (size_t i = 0; i + 1 < ends.size(); i += 2) canvas.Line(at(ends[i]), at(ends[i + 1]));
  }
  if (!seen.ShowsVertices()) return;
  const std::span<const int> colors = seen.VertexColors();
  canvas.SetColor(seen.color);
  for (int vertex = 0; vertex < int(seen.screen.size()); ++vertex) {
    if (!colors.empty()) canvas.SetColor(PackedColor(colors[vertex]));
    if (seen.visible[vertex]) canvas.Dot(at(vertex), SceneWide(scene).SmallVertexSize());
  }
}

void DrawMeshes(ViewCanvas& canvas, MrvI& scene, int frame, Map3D& map, const MeshDrawOptions& options) {
  Scene& db = Db(scene);
  const bool solid = options.display == MeshDisplay::Solid, toon = options.display == MeshDisplay::Toon;
  FragBuffer* buffer = nullptr;
  std::vector<int> order = options.order;
  if (order.empty())
    for (int mesh = 0; mesh < db.Count(MESH); ++mesh) order.push_back(mesh);
  // On the OpenGL canvas, transparent meshes hide nothing drawn after them, so they go last. The software renderer
  // draws every mesh opaque in the order given, its depth buffer ordering them.
  const bool blended = solid && !options.software && !options.painterSolid;
  if (blended)
    std::ranges::stable_partition(order, [&](int mesh) {
      return mesh < 0 || mesh >= Db(scene).Count(MESH) || Db(scene).Get<double>(MESH, mesh, MESH_OPACITY) >= 1;
    });
  for (const int mesh : order) {
    if (mesh < 0 || mesh >= db.Count(MESH) || !db.Get<bool>(MESH, mesh, MESH_SHOW)) continue;
    if (toon || (!solid && !options.software)) {
      if (toon && options.toonWidth > 0) canvas.SetLineWidth(options.toonWidth);
      DrawMeshWire(canvas, scene, mesh, frame, map, toon);
      if (toon && options.toonWidth > 0) canvas.SetLineWidth(1);
      continue;
    }
    if (solid && !options.software && options.painterSolid) {
      DrawMeshSolidPainter(canvas, scene, mesh, frame, map, options.outlined);
      continue;
    }
    if (!buffer) buffer = &GetSceneFragBuffer(scene, canvas.Size());
    if (!solid) {
      RenderMeshWire(scene, mesh, frame, map, *buffer);
      continue;
    }
    // A transparent mesh is laid over what is drawn, which the order puts behind it.
    const double opacity = std::clamp(db.Get<double>(MESH, mesh, MESH_OPACITY), 0.0, 1.0);
    const bool transparent = blended && opacity < 1;
    RenderMeshSolid(scene, mesh, frame, map, *buffer, options.outlined,
                    transparent ? uint32_t(std::lround(255 * opacity)) << 24 : kOpaqueBits, transparent);
  }
  if (!buffer) return;
  if (options.beforeBlit) options.beforeBlit(*buffer);
  BlitTo(canvas, *buffer, options.opacity);
}

FragBuffer& GetSceneFragBuffer(MrvI& scene, IPoint size) {
  FragBuffer& buffer = Attached<SceneFragBuffer>(scene).buffer;
  buffer.Clear(size.x, size.y);
  return buffer;
}

void BlitTo(ViewCanvas& canvas, const FragBuffer& buffer, float opacity) {
  const auto [first, last] = buffer.DrawnBox();
  const MvRect area =
      MvRect{first.x, first.y, last.x + 1, last.y + 1}.Intersection({0, 0, buffer.Width(), buffer.Height()});
  if (area.IsEmpty()) return;
  const PixelView whole{buffer.Pixels().data(), buffer.Width(), buffer.Height(),
                        buffer.Width() * int(sizeof(uint32_t))};
  canvas.Image(whole.Part(area), MvRectD::FromSize(area.left, area.top, area.Width(), area.Height()), false, opacity);
}
