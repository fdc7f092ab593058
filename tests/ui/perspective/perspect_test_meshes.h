// A mesh put into a test's scene: given vertices and triangles, shown, as one undo step; and a light that casts
// shadows.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_edit.h"
#include "engine/mesh/mesh_geometry.h"
#include "scene/items/attributes/light.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/mrvi.h"

/// Answers the new mesh; `color`, when given, is its packed colour.
inline int AddShownMesh(MrvI& scene, std::vector<Vector> vertices, std::vector<Face> faces, bool backFaces = true,
                        std::optional<int> color = std::nullopt) {
  scene.Begin();
  const int mesh = NewMesh(scene);
  MeshGeometry geometry;
  geometry.vertices = std::move(vertices);
  geometry.faces = std::move(faces);
  SetMeshGeometry(scene, mesh, geometry);
  scene.Put(1, MESH, mesh, MESH_SHOW);
  scene.Put(int(backFaces), MESH, mesh, MESH_BACKF);
  if (color) scene.Put(*color, MESH, mesh, MESH_COLOR);
  scene.Accept("Mesh");
  return mesh;
}

/// A shown light of `kind` at `at` that casts shadows, locked in place. Inside a transaction.
inline int AddShadowLight(MrvI& scene, int kind, const Vector& at) {
  const int light = scene.NewLight();
  scene.Put(kind, LITE, light, LITE_KIND);
  scene.Put(1, LITE, light, LITE_SHOW);
  scene.Put(1, LITE, light, LITE_SHADOWS);
  scene.Put(at, LITE, light, LITE_POS);
  scene.Put(int(LITE_TIMODE_LOCK), LITE, light, LITE_TIMODE);
  return light;
}
