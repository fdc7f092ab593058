// The orthographic 3-D viewports (Top, Bottom, Left, Right, Front, Back): the scene's solved camera paths, solved
// tracker points and meshes seen along one world axis, with pan and zoom. The window class is "Viewport".
#pragma once

#include "core/math/vector.h"
#include "core/platform/types.h"
#include "ui/window/pane_kinds.h"

class MrvI;

/// Which world axes a viewport shows across and up, and which way it looks. World Z is up.
struct ViewportAxes {
  int across, up;             ///< world axis indices
  double acrossSign, upSign;  ///< +1 or -1
};
/// For PaneKind::ViewportTop to ViewportBack.
ViewportAxes AxesOf(PaneKind kind);

/// The view's mapping from world to window pixels: centre and pixels per world unit.
struct ViewportMapping {
  ViewportAxes axes;
  double centerAcross = 0, centerUp = 0;  ///< world coordinates at the window's centre
  double pixelsPerUnit = 1;
  int width = 0, height = 0;  ///< client size, pixels

  /// Window pixel (x right, y down) of a world point.
  MvPoint ToWindow(const Vector& world) const;
  /// The world coordinates (across, up) under a window pixel.
  MvPoint FromWindow(double x, double y) const;
};

/// Zooms and centres so that the scene's solved paths and points fill the view with a margin. False when there is
/// nothing solved to frame.
bool ZoomToFill(MrvI& scene, ViewportMapping& mapping);

/// Makes a "Viewport" window for one of the six viewport pane kinds.
HWND CreateViewportPane(const PaneRequest& request);
