// Meshes on a canvas, through any mapping. Each function sets `map` up as it needs.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "engine/raster/mesh_render.h"
#include "ui/gl/view_canvas.h"

class ProjectedMesh;

/// Edges at the canvas's line width, and the dots of vertices. `outlineOnly` is the cartoon wireframe, which a mesh
/// that shows its vertices doesn't use. In a viewport, also the selected vertices of the mesh being edited.
void DrawMeshWire(ViewCanvas& canvas, MrvI& scene, int mesh, int frame, Map3D& map, bool outlineOnly = false);

/// The camera view's wireframe on a device context: the shown edges of the drawn faces one pixel wide, then the dots of
/// the visible vertices.
void DrawMeshGDIWire(MrvI& scene, int mesh, int frame, ViewCanvas& canvas, Map3D& map);
/// A viewport's wireframe on a device context, and with OpenGL in index batches; the edited mesh's selected vertices
/// show big.
void DrawMeshVptGDIWire(MrvI& scene, int mesh, int frame, ViewCanvas& canvas, Map3D& map);
void DrawMeshVptGLWire(ViewCanvas& canvas, MrvI& scene, int mesh, int frame, Map3D& map);
/// The outline alone: contours, sharp creases and open borders; a mesh showing its vertices as its wireframe.
void DrawMeshGDIToon(MrvI& scene, int mesh, int frame, ViewCanvas& canvas, Map3D& map);
/// The toon edges alone, as OpenGL draws them.
void DrawMeshGLToon(ViewCanvas& canvas, MrvI& scene, int mesh, int frame, Map3D& map);

/// A face and its distance from the eye.
struct FaceDepth {
  double depth;
  int face;
};
/// -1 when `a` lies deeper than `b`, 1 when nearer, 0 at the same depth: sorting by it goes far to near.
int CompareFaceDepth(const FaceDepth& a, const FaceDepth& b);

/// The camera view's solid mesh on a device context: its faces shaded by the scene's lights and filled far to near,
/// then the edges when `outlined`, then the vertices' dots.
void DrawMeshGDISolid(MrvI& scene, int mesh, int frame, ViewCanvas& canvas, Map3D& map, bool outlined);

/// The depth range of the camera view's OpenGL meshes, along the view axis in world units.
struct GLCamMeshStyle {
  double nearDepth = 0.01, farDepth = 1e4;
  bool outlined = false;
};
/// Into the canvas's OpenGL context and depth buffer: each drawn face as a triangle in its shaded colour, blended
/// without writing depth when the mesh is transparent; then the edges when outlined, and the vertices' dots.
void DrawMeshGLSolid(ViewCanvas& canvas, MrvI& scene, int mesh, int frame, Map3D& map, const GLCamMeshStyle& style);
/// The shown edges of the drawn faces and the vertices' dots, by OpenGL.
void DrawMeshGLWire(ViewCanvas& canvas, MrvI& scene, int mesh, int frame, Map3D& map);
/// The same for a mesh already projected, in its `color`, the dots in `colors` where it isn't empty.
void DrawProjectedGLWire(ViewCanvas& canvas, MrvI& scene, const ProjectedMesh& seen, std::span<const int> colors);
/// Empties the depth buffer for the meshes of a new picture.
void ClearGLMeshDepth(ViewCanvas& canvas);
/// Lines by OpenGL between pairs of integer points (x, y in turn) that `indices` names, in one colour.
void DrawIndexedLinesGL(ViewCanvas& canvas, std::span<const int32_t> points, std::span<const uint32_t> indices,
                        PackedColor color);

struct MeshDrawOptions {
  MeshDisplay display = MeshDisplay::Wire;
  bool outlined = false;  ///< Solid meshes show their edges too.
  bool software = false;  ///< Wireframes also go through the software renderer, as solid meshes always do.
  float opacity = 1;      ///< Of what the software renderer makes.
  /// The width of toon outlines; 0 keeps the canvas's. The canvas is left at width 1 after them.
  double toonWidth = 0;
  /// Without the software renderer, the camera view draws each mesh by OpenGL or on its device context.
  bool cameraView = false;
  /// The viewports' software renderer draws their wireframes.
  bool viewport = false;
  GLCamMeshStyle gl = {};
  /// The meshes in the order drawn, each shown one once; empty takes them by index.
  std::vector<int> order = {};
  /// When the software renderer is used, called with its buffer before that is laid over the canvas, so that more can
  /// be drawn in it.
  std::function<void(FragBuffer&)> beforeBlit = {};
};
/// Every shown mesh.
void DrawMeshes(ViewCanvas& canvas, MrvI& scene, int frame, Map3D& map, const MeshDrawOptions& options = {});

/// The scene's one software renderer, cleared to that size.
FragBuffer& GetSceneFragBuffer(MrvI& scene, IPoint size);
/// Lays what was rendered over the canvas, pixel for pixel.
void BlitTo(ViewCanvas& canvas, const FragBuffer& buffer, float opacity = 1);
