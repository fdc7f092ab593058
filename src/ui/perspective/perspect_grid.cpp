// The infinite grid of an orthographic perspective view. A plane's scale on the screen is the same everywhere there,
// so the spacing is chosen once from the grid's axes as they project, and the lines fill the rectangle of the plane
// that the window's corner rays meet.

#include <GL/gl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "core/prefs/prefs.h"
#include "engine/raster/map3d_persp.h"
#include "ui/gl/gl_mesh_view.h"
#include "ui/gl/grid_geometry.h"
#include "ui/gl/grid_lines.h"
#include "ui/gl/view_canvas.h"
#include "ui/perspective/perspect.h"
#include "ui/perspective/perspect_drawing.h"

namespace {

// An empty box: its low corner above its high one.
constexpr double kEmpty = 3.4028234663852886e38;

/// A world direction in the eye's coordinates.
Vector InEye(const Transform& worldFromEye, const Vector& direction) {
  return {Dot(direction, worldFromEye.row[0]), Dot(direction, worldFromEye.row[1]),
          Dot(direction, worldFromEye.row[2])};
}

}  // namespace

double DrawOrthoInfiniteGrid(ViewCanvas& canvas, Perspect& view, const Map3D& map) {
  view.gridLow = {kEmpty, kEmpty, kEmpty};
  view.gridHigh = {-kEmpty, -kEmpty, -kEmpty};
  const PerspEye& eye = view.Eye();
  const Transform plane = GridPlacement(view);
  // One grid unit along each axis, in pixels, and how far apart that puts each family's lines.
  const MvPoint du = PixelDisplacement(eye, {}, InEye(eye.worldFromEye, plane.row[0]));
  const MvPoint dv = PixelDisplacement(eye, {}, InEye(eye.worldFromEye, plane.row[1]));
  const MvPoint apart = UnitLineSpacings(du, dv);
  const double spacing = ChooseGridSpacing(std::min(apart.x, apart.y), std::max(apart.x, apart.y));

  const ViewCorners corners = ViewCornersOnPlane(eye, {plane.t, plane.row[2]}, true);
  const Transform toPlane = Transform::Invert(plane);
  double x0 = kEmpty, x1 = -kEmpty, y0 = kEmpty, y1 = -kEmpty;
  for (const std::optional<Vector>& corner :
       {corners.topLeft, corners.topRight, corners.bottomLeft, corners.bottomRight}) {
    if (!corner) continue;
    const Vector local = TransformPoint(*corner, toPlane);
    x0 = std::min(x0, local.x), x1 = std::max(x1, local.x), y0 = std::min(y0, local.y), y1 = std::max(y1, local.y);
  }
  if (x0 > x1) return 0;
  for (const auto& [x, y] : {std::array{x0, y0}, std::array{x0, y1}, std::array{x1, y0}, std::array{x1, y1}}) {
    const Vector world = TransformPoint({x, y, 0}, plane);
    view.gridLow = {std::min(view.gridLow.x, world.x), std::min(view.gridLow.y, world.y),
                    std::min(view.gridLow.z, world.z)};
    view.gridHigh = {std::max(view.gridHigh.x, world.x), std::max(view.gridHigh.y, world.y),
                     std::max(view.gridHigh.z, world.z)};
  }

  const GridPoint polygon[] = {
      {float(x0), float(y0)}, {float(x0), float(y1)}, {float(x1), float(y1)}, {float(x1), float(y0)}};
  GridLines lines;
  lines.Build(polygon, float(spacing));
  DrawGridLines(canvas, view, map, lines, plane, -INFINITY);
  return spacing;
}

void DrawGridLines(ViewCanvas& canvas, const Perspect& view, const Map3D& map, const GridLines& lines,
                   const Transform& plane, double nearDepth) {
  const Color minor = Color::FromPacked(PrefColor(UiColor::View3DGridLines)),
              major = Color::FromPacked(PrefColor(UiColor::View3DMajorGridLines)),
              axis = Color::FromPacked(PrefColor(UiColor::View3D3DAxes));
  if (canvas.IsOpenGL()) {
    // The scope draws what the canvas holds first, so the grid lies over the backdrop as it was drawn.
    GLEyeScope eye(canvas, view.Eye(), false);
    eye.Place(plane);
    glLineWidth(float(canvas.LineWidth() * canvas.Scale()));
    canvas.IsSmooth() ? glEnable(GL_LINE_SMOOTH) : glDisable(GL_LINE_SMOOTH);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_TRUE);
    lines.Draw(minor, major, axis);
    return;
  }
  for (const auto& [list, color] : {std::pair{&lines.minor, minor}, {&lines.major, major}, {&lines.axis, axis}}) {
    canvas.SetColor(color);
    for (size_t i = 0; i + 1 < list->size(); i += 2) {
      const GridPoint a = (*list)[i], b = (*list)[i + 1];
      DrawWorldSegment(canvas, map, TransformPoint({a.x, a.y, 0}, plane), TransformPoint({b.x, b.y, 0}, plane),
                       nearDepth);
    }
  }
}
