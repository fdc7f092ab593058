// Which GeoH object shows at each place of a camera's image, at a reduced resolution: the object-id renderer draws
// every shown mesh, posed by its hierarchy, into cells of object label and depth; garbage mattes and the alpha the
// shot excludes are blanked out.
#pragma once

#include <vector>

#include "core/math/transform.h"
#include "core/math/vector.h"
#include "engine/geoh/geoh_renderer.h"

class MrvI;

class JeoVisibilityBuffer {
 public:
  /// The cells of the camera's image at the frame, 1/effort of its size each way.
  JeoVisibilityBuffer(MrvI& scene, int effort, int camera, int frame);

  /// The world positions of the object's cleanly visible cells (all nine of a cell's neighbourhood its own, and
  /// no jump in depth steeper than the slope limit).
  std::vector<Vector> SurfacePoints(int object) const;
  /// For a frame pixel position.
  bool IsVisible(int object, double x, double y) const;
  Vector Unproject(int column, int row) const;
  const JeoCell& Cell(int column, int row) const { return renderer_.cells[size_t(row) * columns + column]; }

  int columns = 0, rows = 0, margin = 1;

 private:
  void BlankGarbage();
  void BlankAlpha();
  bool Same(int object, int column, int row) const;

  MrvI& scene_;
  JeoFragRenderer renderer_;
  int camera_, shot_, frame_, imageWidth_, imageHeight_;
  double slope_, aspect_, near_, focal_, anamorphicDistance_;
  Transform cameraXf_, worldToCamera_;
};
