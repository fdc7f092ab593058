// A mesh's outline as a camera sees it, in projected coordinates (x / z, y / z) of camera space, which looks along -z.
#pragma once

#include <span>
#include <utility>
#include <vector>

#include "core/math/transform.h"
#include "core/math/vector.h"

class MrvI;

/// A closed polygon: its last point is its first.
using OutlinePolygon = std::vector<MvPoint>;

/// The edges where a mesh's surface turns away from a camera, its open borders and its non-manifold edges, in camera
/// space; vertices at one place count as one.
struct MeshOutline {
  std::vector<Vector> vertices;
  std::vector<std::pair<int, int>> edges;  ///< the smaller index first
};
MeshOutline MeshOutlineEdges(const MrvI& scene, const Transform& cameraFromWorld, int mesh, int frame);

/// The outer polygons that outline edges enclose in projection, clipped at z = -near: crossings are split, and each
/// connected piece's outer contour is walked once. Edges inside a traced contour make no polygon of their own.
std::vector<OutlinePolygon> TraceOutlines(const MeshOutline& outline, double near);

/// The two together, for a mesh placed at a frame and seen through `cameraFromWorld`.
std::vector<OutlinePolygon> TraceMeshOutlines(const MrvI& scene, int mesh, int frame, const Transform& cameraFromWorld,
                                              double near = 0.1);

/// The non-zero winding rule over the edges between consecutive points; no closing edge is added.
bool InsidePolygon(std::span<const MvPoint> polygon, const MvPoint& point);
/// Whether two segments meet, end points included.
bool SegmentsCross(const MvPoint& a, const MvPoint& b, const MvPoint& c, const MvPoint& d);
