// The mapping of a free 3-D view: a pinhole eye (or an orthographic one) placed anywhere, into a window of pixels,
// with the view's 2-D pan and zoom applied after the projection.
#pragma once

#include "engine/raster/map3d.h"

struct PerspEye {
  /// The eye looks along its -Z row with +Y up.
  Transform worldFromEye;
  /// Full horizontal angle across the window, radians; unused when orthographic.
  double fieldOfView = 0.7853981633974483;
  bool orthographic = false;
  /// World units across the window when orthographic.
  double orthoWidth = 100;
  /// Window pixels.
  int width = 1, height = 1;
  /// Pixel aspect ratio, for images whose pixels are not square.
  double pixelAspect = 1;
  /// The 2-D pan in normalised device units (the window's width is 2) and the 2-D zoom, 1 for none.
  MvPoint offset{};
  double zoom = 1;
  double nearClip = 1, farClip = 500;

  /// Window pixels for one unit of the normalised image plane, across; the same up unless pixels are not square.
  double PixelsPerUnit() const { return 0.5 * width * zoom; }
  /// The focal length in normalised units: 1 / tan(fov / 2).
  double Focal() const;

  /// Normalised image coordinates (x right and y down, -1..1 across the window before the 2-D zoom) to window
  /// pixels: scale × coordinate + offset, with the 2-D pan and zoom in it and pixel centres at whole numbers.
  struct PixelMapping {
    double scaleX, scaleY, offsetX, offsetY;
  };
  PixelMapping Pixels() const;
  /// The diagonal of the projection: a camera-space point (x, y, z) goes to (x · x', y · y') over the depth w = z · z'
  /// (perspective), or to (x · x', y · y') with no divide (orthographic, z' = 0). y' is negative: y runs down.
  struct ProjectionDiagonal {
    double x, y, z;
  };
  ProjectionDiagonal Diagonal() const;

  /// The near and far planes of the eye's depth buffer (perspective); an orthographic eye's buffer spans this
  /// distance each way along its axis instead.
  double DepthNear() const;
  double DepthFar() const;
  double OrthoDepthRange() const;
  /// The value the depth buffer holds for a camera-space z (negative ahead): 0 at the near plane, 1 at the far one.
  double BufferDepth(double z) const;
};

class Map3DPersp : public Map3D {
 public:
  explicit Map3DPersp(const PerspEye& eye);

  using Map3D::Setup;
  void Setup(const Transform& model, int frame, int& object) override;
  Projected ProjectDirection(const Vector& direction) const override;
  Projected ProjectFromCamera(const Vector& point) const override;
  bool IsPerspective() const override { return !eye_.orthographic; }
  std::optional<double> BufferDepth(const Vector& camera) const override { return eye_.BufferDepth(camera.z); }

  /// The ray through a window point: origin and unit direction in the world. For an orthographic eye the origin lies
  /// on the eye's plane and the direction is the view's.
  void Ray(const MvPoint& at, Vector& origin, Vector& direction) const;
  /// The point at distance `depth` ahead of the eye along the ray through a window point.
  Vector PointAt(const MvPoint& at, double depth) const;
  /// The same point in the eye's own frame.
  Vector PointInEye(const MvPoint& at, double depth) const;
  const PerspEye& Eye() const { return eye_; }

 private:
  /// Normalised image coordinates (-1..1 across, v up) to window pixels, and back.
  MvPoint ToWindow(double u, double v) const;
  MvPoint FromWindow(const MvPoint& at) const;

  PerspEye eye_;
  double focal_ = 1;
  PerspEye::PixelMapping pixels_;
  PerspEye::ProjectionDiagonal diagonal_;
};
