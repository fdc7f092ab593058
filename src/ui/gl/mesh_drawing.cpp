#include "ui/gl/mesh_drawing.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "core/prefs/prefs.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_cache.h"
#include "engine/mesh/mesh_edit.h"
#include "engine/raster/projected_mesh.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/interface_state.h"
#include "scene/items/scene_access.h"
#include "scene/items/scene_attachment.h"
#include "scene/items/scene_db.h"
#include "scene/items/things/thing.h"

namespace {

struct SceneFragBuffer : SceneAttachment {
  FragBuffer buffer;
};

}  // namespace

namespace {

CanvasPoint At(const ProjectedMesh& seen, int vertex) {
  return CanvasPoint(seen.points[2 * size_t(vertex)], seen.points[2 * size_t(vertex) + 1]);
}

/// A vertex at its whole-pixel position, as a device context takes it.
CanvasPoint AtPixel(const ProjectedMesh& seen, int vertex) { return CanvasPoint(seen.Pixel(vertex)); }

/// The dots of the visible vertices, each in its own colour when the mesh has them.
void DrawVertexDots(ViewCanvas& canvas, const ProjectedMesh& seen, double size, bool wholePixels = false) {
  const std::span<const int> colors = seen.VertexColors();
  canvas.SetColor(seen.color);
  for (int vertex = 0; vertex < int(seen.screen.size()); ++vertex) {
    if (!colors.empty()) canvas.SetColor(PackedColor(colors[vertex]));
    if (seen.visible[vertex]) canvas.Dot(wholePixels ? AtPixel(seen, vertex) : At(seen, vertex), size);
  }
}

/// A device context's dot is a zero-length line of a pen one wider than the whole part of the dot size.
double PenDotSize(MrvI& scene) { return std::floor(SceneWide(scene).SmallVertexSize()) + 1; }

/// The edited mesh's selected vertices as dots of that size in the selected mesh's colour, over the rest.
void DrawEditedVertices(ViewCanvas& canvas, MrvI& scene, int mesh, const ProjectedMesh& seen, double size) {
  if (SceneWide(scene).GetMeshEdit() != mesh) return;
  canvas.SetColor(UiColor::SelectedMesh);
  for (const int vertex : SelectedVertices(Db(scene), mesh)) {
    if (vertex >= 0 && size_t(vertex) < seen.visible.size() && seen.visible[vertex]) canvas.Dot(At(seen, vertex), size);
  }
}

/// Whether the current selection is the mesh and nothing else, unless the view hides the selection of meshes.
bool IsSoleSelection(MrvI& scene, int mesh) {
  if (UiState(scene).view_flags & VIEW_HIDE_MESH_SELECTION) return false;
  const ThingPtr selection = MakeSelectionThing(scene);
  return selection && selection->Kind() == THING_MESH && selection->Index() == mesh;
}

/// The flagged edges of the drawn faces with the thinnest pen, then the vertex dots, as a device context draws them:
/// between whole pixels, where the pick tests look for them.
void DrawPenWire(ViewCanvas& canvas, MrvI& scene, const ProjectedMesh& seen) {
  const std::vector<uint32_t> ends = seen.Edges();
  canvas.SetColor(seen.color);
  canvas.SetLineWidth(0);
  for (size_t i = 0; i + 1 < ends.size(); i += 2) canvas.Line(AtPixel(seen, ends[i]), AtPixel(seen, ends[i + 1]));
  if (seen.ShowsVertices()) DrawVertexDots(canvas, seen, PenDotSize(scene), true);
}

}  // namespace

void DrawMeshWire(ViewCanvas& canvas, MrvI& scene, int mesh, int frame, Map3D& map, bool outlineOnly) {
  const ProjectedMesh seen(scene, mesh, frame, map);
  const std::vector<uint32_t> ends = outlineOnly && !seen.ShowsVertices() ? seen.ComputeToonSegments() : seen.Edges();
  canvas.SetColor(seen.color);
  for (size_t i = 0; i < ends.size(); i += 2) canvas.Line(At(seen, ends[i]), At(seen, ends[i + 1]));

  if (seen.ShowsVertices()) DrawVertexDots(canvas, seen, SceneWide(scene).SmallVertexSize());
  if (!map.IsCameraMap()) DrawEditedVertices(canvas, scene, mesh, seen, SceneWide(scene).BigVertexSize());
}

void DrawMeshGDIWire(MrvI& scene, int mesh, int frame, ViewCanvas& canvas, Map3D& map) {
  DrawPenWire(canvas, scene, ProjectedMesh(scene, mesh, frame, map));
}

void DrawMeshVptGDIWire(MrvI& scene, int mesh, int frame, ViewCanvas& canvas, Map3D& map) {
  const ProjectedMesh seen(scene, mesh, frame, map);
  DrawPenWire(canvas, scene, seen);
  // A pen one wider than the rounded big vertex size.
  DrawEditedVertices(canvas, scene, mesh, seen, std::round(SceneWide(scene).BigVertexSize()) + 1);
}

void DrawMeshVptGLWire(ViewCanvas& canvas, MrvI& scene, int mesh, int frame, Map3D& map) {
  ProjectedMesh seen(scene, mesh, frame, map);
  // Here a mesh shows as selected only when it is the whole of the current selection.
  const bool selected = IsSoleSelection(scene, mesh);
  seen.color = selected ? PrefColor(UiColor::SelectedMesh) : GetMeshDrawColor(scene, mesh, frame);
  DrawProjectedGLWire(canvas, scene, seen,
                      selected ? std::span<const int>() : GMCache::GetMesh(scene, mesh, frame)->Colors());
  DrawEditedVertices(canvas, scene, mesh, seen, SceneWide(scene).BigVertexSize());
}

void DrawMeshGDIToon(MrvI& scene, int mesh, int frame, ViewCanvas& canvas, Map3D& map) {
  // A mesh that shows its vertices is drawn as an ordinary wireframe.
  if (Db(scene).Get<bool>(MESH, mesh, MESH_SHOW_VERTICES)) return DrawMeshGDIWire(scene, mesh, frame, canvas, map);
  DrawMeshWire(canvas, scene, mesh, frame, map, true);
}

void DrawMeshGLToon(ViewCanvas& canvas, MrvI& scene, int mesh, int frame, Map3D& map) {
  // Through OpenGL every mesh is its outline alone, vertex dots or not.
  const ProjectedMesh seen(scene, mesh, frame, map);
  const std::vector<uint32_t> ends = seen.ComputeToonSegments();
  canvas.SetColor(seen.color);
  for (size_t i = 0; i + 1 < ends.size(); i += 2) canvas.Line(At(seen, ends[i]), At(seen, ends[i + 1]));
}

int CompareFaceDepth(const FaceDepth& a, const FaceDepth& b) {
  return a.depth > b.depth ? -1 : a.depth < b.depth ? 1 : 0;
}

void DrawMeshGDISolid(MrvI& scene, int mesh, int frame, ViewCanvas& canvas, Map3D& map, bool outlined) {
  // Filled, outlined and dotted between whole pixels, as a device context takes them.
  const ProjectedMesh seen(scene, mesh, frame, map, true);
  const std::vector<PackedColor> shades = seen.ShadeFaces();
  // Painted far to near, each face over those behind it: by the distance of its centre from the eye.
  std::vector<FaceDepth> order;
  for (int face = 0; face < int(seen.faces.size()); ++face) {
    if (seen.drawn[face]) order.push_back({seen.EyeDistance(face), face});
  }
  std::sort(order.begin(), order.end(),
            [](const FaceDepth& a, const FaceDepth& b) { return CompareFaceDepth(a, b) < 0; });
  for (const FaceDepth& piece : order) {
    const auto& corners = seen.faces[piece.face].v;
    canvas.SetColor(shades[piece.face]);
    canvas.FillTriangle(AtPixel(seen, corners[0]), AtPixel(seen, corners[1]), AtPixel(seen, corners[2]));
  }
  if (outlined) {
    canvas.SetColor(seen.color);
    canvas.SetLineWidth(0);
    for (const FaceDepth& piece : order) {
      const Face& face = seen.faces[piece.face];
      for (int edge = 0; edge < 3; ++edge)
        if (face.flags & 1 << edge) canvas.Line(AtPixel(seen, face.v[edge]), AtPixel(seen, face.v[(edge + 1) % 3]));
    }
  }
  if (seen.ShowsVertices()) DrawVertexDots(canvas, seen, PenDotSize(scene), true);
}

void DrawMeshes(ViewCanvas& canvas, MrvI& scene, int frame, Map3D& map, const MeshDrawOptions& options) {
  Scene& db = Db(scene);
  if (db.Count(MESH) == 0 && db.Count(OBJECT) == 1) return;
  const bool solid = options.display == MeshDisplay::Solid, toon = options.display == MeshDisplay::Toon;
  FragBuffer* buffer = nullptr;
  std::vector<int> order = options.order;
  if (order.empty())
    for (int mesh = 0; mesh < db.Count(MESH); ++mesh) order.push_back(mesh);
  // The camera view draws each mesh by its own drawer unless the software renderer does them all.
  const bool direct = options.cameraView && !options.software;
  // Elsewhere, without a depth buffer, transparent meshes hide nothing drawn after them, so they go last. The software
  // renderer draws every mesh opaque in the order given, its depth buffer ordering them.
  const bool blended = solid && !options.software && !options.cameraView;
  if (blended)
    std::ranges::stable_partition(order, [&](int mesh) {
      return mesh < 0 || mesh >= Db(scene).Count(MESH) || Db(scene).Get<double>(MESH, mesh, MESH_OPACITY) >= 1;
    });
  if (direct && solid && canvas.IsOpenGL()) ClearGLMeshDepth(canvas);
  for (const int mesh : order) {
    if (mesh < 0 || mesh >= db.Count(MESH) || !db.Get<bool>(MESH, mesh, MESH_SHOW)) continue;
    if (toon) {
      if (options.toonWidth > 0) canvas.SetLineWidth(options.toonWidth);
      canvas.IsOpenGL() ? DrawMeshGLToon(canvas, scene, mesh, frame, map)
                        : DrawMeshGDIToon(scene, mesh, frame, canvas, map);
      if (options.toonWidth > 0) canvas.SetLineWidth(1);
    } else if (!solid && !options.software && !direct) {
      if (!options.viewport)
        DrawMeshWire(canvas, scene, mesh, frame, map);
      else if (canvas.IsOpenGL())
        DrawMeshVptGLWire(canvas, scene, mesh, frame, map);
      else
        DrawMeshVptGDIWire(scene, mesh, frame, canvas, map);
    } else if (direct && solid) {
      canvas.IsOpenGL() ? DrawMeshGLSolid(canvas, scene, mesh, frame, map, options.gl)
                        : DrawMeshGDISolid(scene, mesh, frame, canvas, map, options.outlined);
    } else if (direct) {
      canvas.IsOpenGL() ? DrawMeshGLWire(canvas, scene, mesh, frame, map)
                        : DrawMeshGDIWire(scene, mesh, frame, canvas, map);
    } else {
      if (!buffer) buffer = &GetSceneFragBuffer(scene, canvas.Size());
      if (!solid) {
        options.viewport ? RenderMeshVptWire(scene, mesh, frame, map, *buffer)
                         : RenderMeshWire(scene, mesh, frame, map, *buffer);
        continue;
      }
      // A transparent mesh is laid over what is drawn, which the order puts behind it.
      const double opacity = std::clamp(db.Get<double>(MESH, mesh, MESH_OPACITY), 0.0, 1.0);
      const bool transparent = blended && opacity < 1;
      RenderMeshSolid(scene, mesh, frame, map, *buffer, options.outlined,
                      transparent ? uint32_t(std::lround(255 * opacity)) << 24 : kOpaqueBits, transparent);
    }
  }
  if (!buffer && options.software && options.beforeBlit && db.Count(OBJECT) > 1)
    buffer = &GetSceneFragBuffer(scene, canvas.Size());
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
