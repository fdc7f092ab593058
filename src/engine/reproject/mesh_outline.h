// A mesh's outline as a camera sees it, in projected coordinates (x / z, y / z) of camera space, which looks along -z.
#pragma once

#include <span>
#include <vector>

#include "core/math/transform.h"
#include "core/math/vector.h"

class MrvI;

/// A closed polygon: its last point is its first.
using OutlinePolygon = std::vector<MvPoint>;

/// The outline of a mesh placed at a frame and seen through `cameraFromWorld`: the convex hull of its vertices that
/// lie in front of the near plane (z < -near). Empty when none does.
std::vector<OutlinePolygon> TraceMeshOutlines(const MrvI& scene, int mesh, int frame, const Transform& cameraFromWorld,
                                              double near = 0.1);

/// The non-zero winding rule over the edges between consecutive points; no closing edge is added.
bool InsidePolygon(std::span<const MvPoint> polygon, const MvPoint& point);
/// Whether two segments meet, end points included.
bool SegmentsCross(const MvPoint& a, const MvPoint& b, const MvPoint& c, const MvPoint& d);
