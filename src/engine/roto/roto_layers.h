// The shape of a roto spline on one frame, in the coordinates of splines.h. Once built, safe on any number of threads.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/math/vector.h"

class ImgBuffer;
class MrvI;

namespace scene {

class IRotoLayer {
 public:
  virtual ~IRotoLayer() = default;
  virtual bool IsInside(double x, double y) const = 0;
};

/// Cubic pieces between the sharp corners, sampled into a closed polyline.
class Spline final : public IRotoLayer {
 public:
  static constexpr double kTolerance = 0.001;

  Spline(const MrvI& mrvi, int spline, int frame, double tolerance = kTolerance);
  /// The points' indices serve as their vertex numbers.
  Spline(std::span<const MvPoint> points, std::span<const uint8_t> corners, double tolerance = kTolerance);

  bool IsInside(double x, double y) const override;
  /// Its last point is its first; empty without vertices.
  std::span<const MvPoint> Outline() const { return outline_; }
  /// The parameter is a vertex number plus a fraction of the way to the next.
  MvPoint PointAtVertexParameter(double parameter) const;
  /// The parameter at a fraction of the way round the control polygon.
  double ParameterAtPerimeter(double fraction) const;
  /// The parameter at a fraction of the way along a segment of the outline.
  double ParameterOnSegment(int segment, double fraction) const;
  /// The vertex after which a segment of the outline lies, or -1.
  int VertexOfSegment(int segment) const;
  /// For each row of an image, the ascending pixel positions at which the outline crosses it.
  std::vector<std::vector<double>> RowCrossings(int width, int height, double aspect) const;

 private:
  struct Control {
    MvPoint point;
    bool corner;
    int vertex;
  };
  void AddControl(const Control& control);
  void Build(double tolerance);
  void SamplePiece(int first, int count, bool periodic, double tolerance);
  double Wrapped(double length) const;
  double ParameterAtLength(double length) const;

  bool invert_ = false;
  MvPoint scale_{1, 1}, low_, high_;
  std::vector<Control> controls_;
  std::vector<double> ctldis_, cum_;  // Lengths along the control polygon: of each control and each outline point.
  std::vector<MvPoint> outline_;
};

/// Inside where the green of the frame's matte file is above 128; nowhere when that can't be read.
class ImageBasedRotoLayer final : public IRotoLayer {
 public:
  ImageBasedRotoLayer(const MrvI& mrvi, int spline, int frame);
  bool IsInside(double x, double y) const override;

 private:
  std::shared_ptr<const ImgBuffer> matte_;
  bool invert_;
  double aspect_;
};

std::unique_ptr<IRotoLayer> MakeRotoLayer(const MrvI& mrvi, int spline, int frame);

}  // namespace scene

/// `t` is a fraction of the perimeter, or else a vertex parameter.
MvPoint GetSplinePointAt(const MrvI& scene, int spline, int frame, bool byPerimeter, double t);
/// The caller closes the polyline by repeating its first point. Inline: the mattes call it for every pixel.
inline int PolygonWinding(std::span<const MvPoint> points, double x, double y) {
  int winding = 0;
  for (size_t i = 1; i < points.size(); ++i) {
    const MvPoint &from = points[i - 1], &to = points[i];
    if ((from.y <= y) == (to.y <= y)) continue;
    const double side = Cross(to - from, MvPoint{x, y} - from);
    winding += from.y <= y ? side > 0 : -(side < 0);
  }
  return winding;
}
