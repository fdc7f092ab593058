// Placing a detected head in the camera. The head-pose model gives a 4 × 4 transform M (sixteen floats, column by
// column) that maps model vertices straight to image pixels with no depth. The rotation is taken from M, turned by
// where in the picture the head is; the distance is found by a one-dimensional search that makes the projected
// outline of the scaled head mesh match the outline M draws.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/math/transform.h"
#include "engine/lens/solver_lens.h"
#include "engine/mesh/mesh_topology.h"

class MrvI;

/// The camera of a shot at one frame, as the placement sees it. The camera looks down −z; image coordinates u, v run
/// from −1 to 1 across the picture.
struct CameraProjection {
  double aspect = 1;
  int width = 0, height = 0;
  /// 1 / tan(field of view / 2).
  double focal = 1;
  double anamorphicDistance = 0;
  SolverLens lens;
  Transform cameraTransform;
  double worldSize = 1;

  /// The ray through the pixel: origin at the camera, unit direction in the world.
  void PixelRay(double px, double py, Vector& origin, Vector& direction) const;
  /// The pixel a world point projects to.
  void Project(const Vector& world, double& px, double& py) const;
};

/// The camera object at `frame`: its path (else its seed), field of view, lens and world size, for the shot's
/// images of the given size.
CameraProjection MakeCameraProjection(const MrvI& scene, int shot, int camera, int frame, int width, int height);

using HeadModelTransform = std::array<float, 16>;

/// The model vertices on the head's outline under M: the ends of every edge whose two triangles face opposite ways.
/// `vertices` holds x, y, z a vertex.
std::vector<Vector3f> HeadContour(const float* vertices, size_t vertexCount, const HeadModelTransform& m,
                                  const std::vector<int32_t>& triangles, const std::vector<MeshEdge>& edges);

/// The head's placement in the world at the camera's frame.
Transform EstimateMeshTransform(const CameraProjection& camera, const HeadModelTransform& m,
                                const std::vector<Vector3f>& contour);
