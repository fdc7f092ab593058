// What lies under the mouse in a 3-D view, found in the view's pixel grid: the nearest face, edge or vertex of a mesh,
// or the nearest of a run of drawn points, lines or triangles. Each test keeps the nearer of its hit and the one the
// record holds, so a view calls them for everything it draws and ends with the nearest hit overall.
#pragma once

#include <span>

#include "core/math/vector.h"
#include "engine/raster/map3d.h"

class MrvI;

struct PerspHit {
  /// 4 for a mesh face or edge, -2 for a mesh vertex; for primitives the caller's kind. 0 for none.
  int kind = 0;
  int item = -1;
  /// Face or vertex, or the caller's index.
  int index = -1;
  /// Distance in front of the eye; 1e10 while nothing is hit.
  double depth = 1e10;
  int extra = 0;

  bool Hit() const { return depth < 1e10; }
};

inline constexpr int kPerspHitFaces = 0, kPerspHitDrawnEdges = 1, kPerspHitAllEdges = 2;

/// One mesh at the frame through `map`: faces (mode 0), the drawn edges of each face (1) or all three (2), and with
/// `vertices` its vertices within `vertexRadius` pixels. Edges count within `tolerance` pixels (strictly). True when
/// the record holds a hit afterwards.
bool PerspHitMesh(MrvI& scene, int mesh, int frame, Map3D& map, int mode, bool vertices, double vertexRadius,
                  double tolerance, const MvPoint& mouse, PerspHit& hit);

/// One run of projected points as the pick pass tests it: where the mouse is, the record of the nearest hit so far,
/// and what a hit stores there (`item`, or with `ids` the id of the shape's first point).
struct PickContext {
  std::span<const Projected> seen;
  MvPoint mouse;
  PerspHit& hit;
  int kind = 0, item = -1, index = -1, extra = 0;
  std::span<const int> ids = {};

  /// Takes a hit of the shape that starts at point `first` at `depth` when it is nearer than the record's.
  void Keep(size_t first, double depth) const;
};

/// The triangle of points a, b and c, depth tested: no hit unless all three are visible and the mouse lies inside
/// (edges included) a triangle that is not degenerate; its depth there is interpolated from the corners'.
void PickTriangle(const PickContext& context, size_t a, size_t b, size_t c);

/// The OpenGL primitive modes that PerspHitPrims knows.
enum class PrimMode : int { Points = 0, Lines = 1, LineLoop = 2, LineStrip = 3, Triangles = 4, Quads = 7 };

/// World points drawn as one primitive run. A shape's hit takes `kind`, `item` (or, with `ids`, the id of the shape's
/// first point), `index` and `extra`; line depths are multiplied by `lineDepthFactor`. `map` is set up for the points.
bool PerspHitPrims(const Map3D& map, PrimMode mode, std::span<const Vector> points, int kind, int item, int index,
                   int extra, double lineDepthFactor, double tolerance, const MvPoint& mouse, PerspHit& hit,
                   std::span<const int> ids = {});
