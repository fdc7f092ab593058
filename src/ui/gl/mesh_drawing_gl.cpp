// The camera view's meshes drawn by OpenGL itself, in the canvas's pixel projection. Depth comes from the camera-space
// depth of each vertex, scaled into the depth buffer's range between the view's near and far distances.
#include <GL/gl.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/raster/projected_mesh.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/scene_access.h"
#include "scene/items/scene_db.h"
#include "ui/gl/mesh_drawing.h"

namespace {

/// Edge indices are sent in batches of at most this many.
constexpr size_t kIndexBatch = 4096;

Color WithAlpha(PackedColor packed, float alpha) { return Color::FromPacked(packed, alpha); }

void SetGLColor(const Color& color) { glColor4f(color.r, color.g, color.b, color.a); }

/// Pixel centres lie at whole coordinates, as the canvas draws them.
void PushPixelCentres() {
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glTranslated(0.5, 0.5, 0);
}

/// Collects the index pairs of the flagged edges of the drawn faces, sending them as lines whenever `flushAt` or more
/// are pending after a face, and once more at the end.
template <class Index>
void DrawFlaggedEdges(const ProjectedMesh& seen, size_t capacity, size_t flushAt, GLenum indexType) {
  std::vector<Index> indices;
  indices.reserve(capacity);
  const auto flush = [&] {
    if (!indices.empty()) glDrawElements(GL_LINES, GLsizei(indices.size()), indexType, indices.data());
    indices.clear();
  };
  for (size_t face = 0; face < seen.faces.size(); ++face) {
    if (!seen.drawn[face]) continue;
    const Face& f = seen.faces[face];
    for (int edge = 0; edge < 3; ++edge) {
      if (!(f.flags & 1 << edge)) continue;
      indices.push_back(Index(f.v[edge]));
      indices.push_back(Index(f.v[(edge + 1) % 3]));
    }
    if (indices.size() >= flushAt) flush();
  }
  flush();
}

/// The dots of the visible vertices, in their own colours when they have them; every run of visible vertices in one
/// call. The vertex array is set.
void DrawVertexDots(ViewCanvas& canvas, MrvI& scene, const ProjectedMesh& seen, const Color& base,
                    std::span<const int> colors) {
  if (!seen.ShowsVertices()) return;
  std::vector<uint8_t> rgba;
  if (!colors.empty()) {
    glEnableClientState(GL_COLOR_ARRAY);
    // Three bytes used of each four; the alpha byte is the canvas's.
    glColorPointer(3, GL_UNSIGNED_BYTE, 4, colors.data());
  } else {
    SetGLColor(base);
  }
  glPointSize(float(SceneWide(scene).SmallVertexSize() * canvas.Scale()));
  const int count = int(seen.visible.size());
  for (int first = 0; first < count;) {
    if (!seen.visible[first]) {
      ++first;
      continue;
    }
    int end = first;
    while (end < count && seen.visible[end]) ++end;
    glDrawArrays(GL_POINTS, first, end - first);
    first = end;
  }
  if (!colors.empty()) glDisableClientState(GL_COLOR_ARRAY);
  glPointSize(float(canvas.Scale()));
}

}  // namespace

void ClearGLMeshDepth(ViewCanvas& canvas) {
  canvas.Flush();
  glClear(GL_DEPTH_BUFFER_BIT);
}

void DrawMeshGLSolid(ViewCanvas& canvas, MrvI& scene, int mesh, int frame, Map3D& map, const GLCamMeshStyle& style) {
  const ProjectedMesh seen(scene, mesh, frame, map, true);
  if (seen.screen.empty()) return;
  const std::vector<std::array<float, 4>> shades = seen.ShadeFacesFloat();
  canvas.Flush();
  PushPixelCentres();
  // z' = (near - z) / (far - near): the near distance at the front of the depth buffer, the far one at its back.
  const double range = std::max(style.farDepth - style.nearDepth, 1e-12);
  GLdouble depth[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1 / range, 0, 0, 0, style.nearDepth / range, 1};
  glMultMatrixd(depth);

  const float opacity = float(std::clamp(Db(scene).Get<double>(MESH, mesh, MESH_OPACITY), 0.0, 1.0));
  const bool transparent = opacity < 1;
  if (transparent) {
    // A transparent mesh hides nothing drawn after it.
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
  }
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(3, GL_FLOAT, 0, seen.screen.data());

  for (size_t face = 0; face < seen.faces.size(); ++face) {
    if (!seen.drawn[face]) continue;
    glColor4f(shades[face][0], shades[face][1], shades[face][2], transparent ? opacity : 1);
    glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_INT, seen.faces[face].v);
  }
  const Color base = WithAlpha(seen.color, transparent ? opacity : 1);
  if (style.outlined) {
    // Less-or-equal, so that the edges show on their own faces.
    SetGLColor(base);
    glDepthFunc(GL_LEQUAL);
    const double width = canvas.LineWidth();
    glLineWidth(float((width > 0 ? width + 1 : 2) * canvas.Scale()));
    DrawFlaggedEdges<uint32_t>(seen, kIndexBatch, kIndexBatch - 5, GL_UNSIGNED_INT);
    glDepthFunc(GL_LESS);
    glLineWidth(float((width > 0 ? width : 1) * canvas.Scale()));
  }
  DrawVertexDots(canvas, scene, seen, base, seen.VertexColors());

  glPopClientAttrib();
  if (transparent) glDepthMask(GL_TRUE);
  glDisable(GL_DEPTH_TEST);
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  canvas.Restore();
}

void DrawMeshGLWire(ViewCanvas& canvas, MrvI& scene, int mesh, int frame, Map3D& map) {
  const ProjectedMesh seen(scene, mesh, frame, map);
  DrawProjectedGLWire(canvas, scene, seen, seen.VertexColors());
}

void DrawProjectedGLWire(ViewCanvas& canvas, MrvI& scene, const ProjectedMesh& seen, std::span<const int> colors) {
  if (seen.screen.empty()) return;
  canvas.Flush();
  PushPixelCentres();
  glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(2, GL_FLOAT, 0, seen.points.data());
  const Color base = Color::FromPacked(seen.color);
  SetGLColor(base);
  glLineWidth(float(std::max(canvas.LineWidth(), 1.0) * canvas.Scale()));
  const size_t capacity = std::min(6 * seen.faces.size(), kIndexBatch);
  // Two-byte indices reach every vertex of a mesh of up to 65535.
  if (seen.screen.size() <= 65535)
    DrawFlaggedEdges<uint16_t>(seen, capacity, kIndexBatch - 6, GL_UNSIGNED_SHORT);
  else
    DrawFlaggedEdges<uint32_t>(seen, capacity, kIndexBatch - 6, GL_UNSIGNED_INT);
  DrawVertexDots(canvas, scene, seen, base, colors);
  glPopClientAttrib();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  canvas.Restore();
}

void DrawIndexedLinesGL(ViewCanvas& canvas, std::span<const int32_t> points, std::span<const uint32_t> indices,
                        PackedColor color) {
  if (indices.empty()) return;
  canvas.Flush();
  PushPixelCentres();
  glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(2, GL_INT, 0, points.data());
  SetGLColor(Color::FromPacked(color));
  glLineWidth(float(std::max(canvas.LineWidth(), 1.0) * canvas.Scale()));
  glDrawElements(GL_LINES, GLsizei(indices.size()), GL_UNSIGNED_INT, indices.data());
  glPopClientAttrib();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  canvas.Restore();
}
