// Where rays, points and cameras meet meshes. `camera` is the object whose ray it is, for its anamorphic distance, or
// -1.
#pragma once

#include <array>

#include "core/math/rect.h"
#include "engine/mesh/mesh_geometry.h"

class MrvI;

struct MeshFacetHit {
  /// In units of the ray's direction, which need not be of unit length.
  double distance = 0;
  int facet = -1;
  /// In the world.
  Vector normal;
};

/// Where a world ray first passes through the inside of a face of the mesh as it is drawn at the frame.
std::optional<MeshFacetHit> IntersectMesh(MrvI& scene, int mesh, int frame, int camera, const Vector& origin,
                                          const Vector& direction);

/// The world point where a ray that crosses a facet meets it; with `snap`, the corner nearest to that.
Vector PointOnFacet(MrvI& scene, int mesh, int facet, int frame, int camera, const Vector& origin,
                    const Vector& direction, bool snap = false, Vector* facetNormal = nullptr);

/// The unit world normal at a world point of a facet, blended from the vertex normals where those apply. Only then are
/// the `coefficients` written.
Vector InterpolatedNormal(MrvI& scene, int mesh, int facet, int frame, const Vector& point,
                          Vector* coefficients = nullptr);

/// The weights of three corners that sum to 1 and give the point, in the least-squares sense; of several such, the
/// smallest. False, with a third for each corner, when the decomposition fails.
bool ComputeMixingCoefficients(const std::array<Vector, 3>& corners, const Vector& point, Vector& coefficients);

struct ClosestMeshPoint {
  Vector point;
  /// Of the face's three vertices.
  Vector weights;
  int face = -1;
  double distance = 0;
};

/// In the coordinates of the stored vertices. Nothing when no face is nearer than `within`.
std::optional<ClosestMeshPoint> ClosestOnMesh(const Scene& scene, int mesh, const Vector& point, double within);

/// The mean of the selected vertices as drawn, without the placement; zero when none is selected.
Vector GetSelectedCenter(MrvI& scene, int mesh, int frame);

/// Gives each vertex the texture coordinate at which an object's camera sees it, v upward. `camera` may name a moving
/// object; it is replaced by that object's camera.
void ApplyCameraMap(MrvI& scene, int mesh, int& camera, int frame);
/// The range (smallest u, v; largest u, v) that this would give without lens distortion, inside out for a mesh
/// without vertices.
MvRectD CameraMapBounds(const MrvI& scene, int mesh, int& camera, int frame);
