// A mesh's outline as a camera sees it, in projected coordinates (x / z, y / z) of camera space, which looks along -z.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "core/math/transform.h"
#include "core/math/vector.h"

class MrvI;

/// A closed polygon: its last point repeats an earlier one, normally the first.
struct OutlinePolygon {
  struct Box {
    double minX = 1e30, minY = 1e30, maxX = -1e30, maxY = -1e30;
    bool Overlaps(const Box& other) const {
      return minX <= other.maxX && other.minX <= maxX && minY <= other.maxY && other.minY <= maxY;
    }
  };

  std::vector<MvPoint> points;

  /// Of the points, computed by the first test that needs it.
  const Box& Bounds() const;

 private:
  mutable Box box_;
  mutable bool boxValid_ = false;
};

/// The working state of TraceOutlines, kept by the caller so that its arrays are reused from call to call.
struct OutlineTracer {
  std::vector<MvPoint> points;   ///< the distinct projected points
  std::vector<int> sortedIndex;  ///< point indices by x, then y
  std::vector<uint8_t> visited;  ///< a point reached by the contour walk
  std::vector<std::pair<int, int>> segments;
  std::vector<uint8_t> dropped;    ///< a segment split, walked or covered
  std::vector<int64_t> adjacency;  ///< a segment end: the segment in the high 32 bits, its point in the low 32

  /// The index of the point equal to (x, y), added when there is none.
  int AddPoint(double x, double y);
  void Free();
};

/// The edges where a mesh's surface turns away from a camera, its open borders and its non-manifold edges, in camera
/// space; vertices at one place count as one.
struct MeshOutline {
  std::vector<Vector> vertices;
  std::vector<std::pair<int, int>> edges;  ///< the smaller index first
};
MeshOutline MeshOutlineEdges(const MrvI& scene, const Transform& cameraFromWorld, int mesh, int frame);

/// The outer polygons that outline edges enclose in projection, clipped at z = -near: crossings are split, and each
/// connected piece's outer contour is walked once. Edges inside a traced contour make no polygon of their own.
void TraceOutlines(OutlineTracer& tracer, const MeshOutline& outline, std::vector<OutlinePolygon>& polygons,
                   double near);

/// The two together, for a mesh placed at a frame and seen through `cameraFromWorld`.
std::vector<OutlinePolygon> TraceMeshOutlines(OutlineTracer& tracer, const MrvI& scene, int mesh, int frame,
                                              const Transform& cameraFromWorld, double near = 0.1);

/// The non-zero winding rule over the edges between consecutive points; no closing edge is added.
bool InsidePolygon(std::span<const MvPoint> polygon, const MvPoint& point);
/// Whether two segments meet, end points included.
bool SegmentsCross(const MvPoint& a, const MvPoint& b, const MvPoint& c, const MvPoint& d);
