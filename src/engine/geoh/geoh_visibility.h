// Which GeoH object shows at each place of a camera's image, at a reduced resolution: the object-id renderer draws
// every shown mesh, posed by its hierarchy, into cells of object label and depth; garbage mattes and the alpha the
// shot excludes are blanked out.
#pragma once

#include <vector>

#include "core/math/transform.h"
#include "core/math/vector.h"

class MrvI;

struct JeoCell {
  int label = -1;
  int face = -1;
  float depth = 1e20f;
};

/// A software rasteriser of labelled triangles into cells, nearest depth winning and the first drawn winning ties.
class JeoFragRenderer {
 public:
  JeoFragRenderer(int width, int height);
  /// Screen vertices are (x, y, 1 / depth), x and y in cells: the reciprocal is what interpolates linearly.
  void ScanTriangle(const Vector& a, const Vector& b, const Vector& c, int label, int face);
  void EmitSpan(double leftX, double y, double leftDepth, int label, int face, double rightX, double rightDepth);
  /// Writes the collected spans into the cells.
  void Resolve();

  int width, height;
  std::vector<JeoCell> cells;

 private:
  struct Span {
    float depth, step;
    int label, face;
    int16_t x, y, length;
  };
  std::vector<Span> spans_;
};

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
  void RenderMesh(int mesh);
  void BlankGarbage();
  void BlankAlpha();
  bool Same(int object, int column, int row) const;

  MrvI& scene_;
  JeoFragRenderer renderer_;
  int camera_, shot_, frame_, imageWidth_, imageHeight_;
  double slope_, aspect_, near_, focal_;
  Transform cameraXf_, worldToCamera_;
  std::vector<int> geoParent_, meshOfObject_;
};
