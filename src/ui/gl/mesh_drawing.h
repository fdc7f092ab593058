// Meshes on a canvas, through any mapping. Each function sets `map` up as it needs.
#pragma once

#include <functional>
#include <vector>

#include "engine/raster/mesh_render.h"
#include "ui/gl/view_canvas.h"

/// Edges at the canvas's line width, and the dots of vertices. `outlineOnly` is the cartoon wireframe, which a mesh
/// that shows its vertices doesn't use. In a viewport, also the selected vertices of the mesh being edited.
void DrawMeshWire(ViewCanvas& canvas, MrvI& scene, int mesh, int frame, Map3D& map, bool outlineOnly = false);

/// Solid faces shaded by the scene's lights and filled far to near, then the edges when `outlined`, then the vertices'
/// dots: a device context's way, without the software renderer.
void DrawMeshSolidPainter(ViewCanvas& canvas, MrvI& scene, int mesh, int frame, Map3D& map, bool outlined);

struct MeshDrawOptions {
  MeshDisplay display = MeshDisplay::Wire;
  bool outlined = false;  ///< Solid meshes show their edges too.
  bool software = false;  ///< Wireframes also go through the software renderer, as solid meshes always do.
  float opacity = 1;      ///< Of what the software renderer makes.
  /// Without the software renderer, solid faces are filled one by one (the camera view on a device context).
  bool painterSolid = false;
  /// The width of toon outlines; 0 keeps the canvas's. The canvas is left at width 1 after them.
  double toonWidth = 0;
  /// The meshes in the order drawn, each shown one once; empty takes them by index.
  std::vector<int> order = {};
  /// When the software renderer drew the meshes, called with its buffer before that is laid over the canvas, so that
  /// more can be drawn in it, depth-tested against the meshes.
  std::function<void(FragBuffer&)> beforeBlit = {};
};
/// Every shown mesh.
void DrawMeshes(ViewCanvas& canvas, MrvI& scene, int frame, Map3D& map, const MeshDrawOptions& options = {});

/// The scene's one software renderer, cleared to that size.
FragBuffer& GetSceneFragBuffer(MrvI& scene, IPoint size);
/// Lays what was rendered over the canvas, pixel for pixel.
void BlitTo(ViewCanvas& canvas, const FragBuffer& buffer, float opacity = 1);
