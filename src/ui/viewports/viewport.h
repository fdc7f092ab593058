// The orthographic 3-D viewports (Top, Bottom, Left, Right, Front, Back): the scene's solved camera paths, solved
// tracker points and meshes seen along one world axis, with pan and zoom. The window class is "Viewport".
#pragma once

#include <array>

#include <vector>

#include "core/math/color.h"
#include "core/math/transform.h"
#include "core/math/vector.h"
#include "core/platform/types.h"
#include "ui/window/pane_kinds.h"

class MrvI;
class ViewCanvas;

/// Which world axes a viewport shows across (screen right) and up, and their signs. World Z is up.
struct ViewportAxes {
  int across = 0, up = 1;             ///< world axis indices
  double acrossSign = 1, upSign = 1;  ///< +1 or -1
  const char* name = "Top";
};
/// For PaneKind::ViewportTop to ViewportBack.
ViewportAxes AxesOf(PaneKind kind);

/// The view's mapping from world to window pixels: centre and pixels per world unit.
struct ViewportMapping {
  ViewportAxes axes;
  double centerAcross = 0, centerUp = 0;  ///< world coordinates at the window's centre
  double pixelsPerUnit = 1;
  int width = 0, height = 0;  ///< client size, pixels
  /// World to the frame the view shows: the identity, or in object coordinates the active object's placement undone,
  /// so that the view turns and moves with the object.
  Transform local;

  /// Window pixel (x right, y down) of a world point.
  MvPoint ToWindow(const Vector& world) const;
  /// The world coordinates (across, up) under a window pixel.
  MvPoint FromWindow(double x, double y) const;
};

/// The frame a viewport shows: with "tool_cosys" 1, the inverse of the active object's displayed placement at the
/// frame (a singular placement gives its adjugate undivided), else the identity.
Transform ViewportLocal(MrvI& scene, int frame);
/// Inverse of a placement by cofactors; a zero determinant leaves the adjugate undivided.
Transform InvertPlacement(const Transform& placement);

/// The box, in the coordinates of `viewFromWorld`, that holds what the views show at the frame: shown meshes' boxes,
/// shown trackers' solved points and seeds as the view settings show them, extra points, shown lights, shown objects'
/// paths over their shots and, while flexes are shown, each shown flex. With `shadowPass` non-zero only meshes that
/// cast shadows count. The six values are the minimum x, y, z then the maximum x, y, z; nothing found leaves every
/// minimum at the largest single-precision value and every maximum at its negative.
using SceneBox = std::array<double, 6>;
void SceneBoundsInView(MrvI& scene, int frame, const Transform& viewFromWorld, SceneBox& bounds, int shadowPass);

/// Zooms and centres so that what the view shows (`SceneBoundsInView` at the current frame) fills 90% of the view; a
/// lone point is framed with the world origin. With nothing to show the view shows the origin at 1000 units across.
void ZoomToFill(MrvI& scene, ViewportMapping& mapping);
/// The wheel's zoom: each step of 120 scales by the square root of two about the window pixel (x, y).
void WheelZoom(ViewportMapping& mapping, int delta, int x, int y);
class Map3DVpt;
/// The projection of meshes, lights and other scene drawing into the view.
Map3DVpt ViewportMap(const ViewportMapping& mapping);
/// The grid spacing in world units: a power of ten no smaller than the world length of 10 pixels.
double GridSpacing(double pixelsPerUnit);

/// A tracker's colour in the viewports: while it flashes (when `flashes`) the flash's; the selection's; another
/// object's trackers'; its own colour when it has one; else by kind: zero-weighted, exported supervised, exported
/// automatic, or not exported. A name takes it without the flash.
Color ViewportTrackerColor(MrvI& scene, int tracker, bool selected, bool own, bool flashes);
/// The displayed X, Y and Z axes in the view's bottom left corner; `dashed` (the alternate look) draws the arrows in
/// dashes.
void DrawViewportAxisTriad(ViewCanvas& canvas, MrvI& scene, const ViewportMapping& mapping, bool dashed = false);
/// The scene as a viewport shows it at the current frame, in order: grid and world axes, meshes with their pivots,
/// lights and flex curves, extra points, trackers, flashing trackers' rings, constraints, and the cameras' and
/// objects' paths and figures.
void DrawViewportScene(ViewCanvas& canvas, MrvI& scene, const ViewportMapping& mapping);
/// A lasso being drawn, in window pixels, dashed black and white.
void DrawViewportLasso(ViewCanvas& canvas, const std::vector<MvPoint>& lasso);

/// Registers the class "Viewport", whose windows are the widgets made in code; again changes nothing.
void RegisterViewportClass();
/// Makes a "Viewport" window for one of the six viewport pane kinds.
HWND CreateViewportPane(const PaneRequest& request);
