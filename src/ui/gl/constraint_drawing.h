// The solved geometric constraints in any view that maps the scene through a Map3D: the 3-D viewports, the
// perspective view and the camera view. The same traversal draws them or finds the one under a window point.
#pragma once

#include "core/math/vector.h"

class Map3D;
class MrvI;
class ViewCanvas;

/// Where the views draw the constraints: the mapping, set up for the frame with the identity model, and the camera
/// whose position the far shapes are drawn around (-1: the active object's).
struct ConstraintView {
  const Map3D& map;
  int frame = 0;
  int hostCamera = -1;
};

/// Draws every shown constraint: outlines and corner marks, and with `fill` the planes' faces as well.
void DrawConstraints(ViewCanvas& canvas, MrvI& scene, const ConstraintView& view, bool fill = false);
/// The first shown constraint, in index order, whose graphic passes within the "Line hit tolerance" of the window
/// point; -1 for none.
int ConstraintAt(MrvI& scene, const ConstraintView& view, const MvPoint& window);
/// The same, with the distance ahead of the eye where its graphic passes nearest the point.
int ConstraintAt(MrvI& scene, const ConstraintView& view, const MvPoint& window, double& depth);
