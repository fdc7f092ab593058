// The built-in shapes. Each is about one unit across and stands on z = 0.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/mesh/mesh_geometry.h"
#include "engine/mesh/mesh_topology.h"

/// The values of MESH_TYPENO, in the order of the list of things to create. Two of them are not meshes.
enum class MeshKind {
  Box,
  Pyramid,
  Plane,
  Sphere,
  Cylinder,
  Cone,
  Guy,
  Teapot,
  Matrix,
  HelperPoint,
  Flex,
  Disk,
  DummyCam,
  Hemisphere
};
inline constexpr int kMeshKindCount = 14;

/// What lists show ("Earthling"), and what MESH_TYPE holds ("Guy"). Empty for an unknown kind.
const char* MeshKindLabel(MeshKind kind);
const char* MeshKindTypeText(MeshKind kind);

/// Rebuilds a mesh as a shape that has segment counts, from its stored counts or the default ones. False, with nothing
/// changed, for any other kind.
bool BuildPrimitiveMesh(Scene& scene, int mesh, MeshKind kind, bool useDefaults);
/// Fills a mesh with Guy, Teapot or DummyCam.
void SetBuiltInShape(Scene& scene, int mesh, MeshKind kind);

/// Every distinct edge of a flat list of triangles (three vertex indices each), in order of first appearance, with the
/// first triangle that has it and the last later one (-1 for none). Indices past the last whole triangle are ignored.
/// Any thread.
std::vector<MeshEdge> BuildTriangleEdgeTable(std::span<const int32_t> indices);
