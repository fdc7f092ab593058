// The geometry of the lens effect. In normalised coordinates, in which half the undistorted image height is 1, a
// point at undistorted radius r lies at distorted radius D(r) = r·(1 + k2·r² + k3·r³ + k4·r⁴); the zoom scales the
// undistorted side. Pixel coordinates have their centres at integers.
#pragma once

#include <array>

#include "programs/effects/float_span.h"

namespace fx {

struct Point2 {
  float x = 0, y = 0;
};

enum class DistortMode : int { Remove = 1, Apply = 2 };

/// What the effect's parameters give the model.
struct LensSettings {
  DistortMode mode = DistortMode::Remove;
  double k2 = 0, k3 = 0, k4 = 0;  // the sliders ×0.001
  double zoom = 1;
  int distortedWidth = 0, distortedHeight = 0;
  int undistortedWidth = 0, undistortedHeight = 0;
  double pixelAspect = 1;
};

struct RadialModel {
  static constexpr int kTableSteps = 2048;

  DistortMode mode = DistortMode::Remove;
  double zoom = 1;                       // the parameter as given; the span map takes it rounded to float
  float mx = 0, my = 0, nx = 0, ny = 0;  // output pixel → normalised
  float gx = 0, gy = 0, cx = 0, cy = 0;  // normalised → input pixel
  float aspect = 1;
  float k2f = 0, k3f = 0, k4f = 0;
  float rMax = 0, rdMax = 0;  // the end of the monotonic range, undistorted and distorted
  float invZoom = 1;
  float rMax2 = 0;
  IntRect outBounds;
  float tableScale = 0;
  std::array<float, kTableSteps + 2> inverseTable{};
  bool useTable = false;

  /// Derives everything above from the settings.
  void SetUp(const LensSettings& settings);

  /// Undistorted radius ÷ d for the distorted radius d, by Newton's method.
  float InverseRatio(double d) const;
  void TableInverseRatio(FloatSpan64& ratio, const FloatSpan64& distance) const;
  Point2 ForwardMapPoint(Point2 p) const;
  void ForwardMapSpan(SpanPair& out, const SpanPair& in) const;
  Point2 InverseMapPoint(Point2 p) const;
  void InverseMapSpan(SpanPair& out, const SpanPair& in) const;

  /// Output pixel to the input position it samples, by the mode.
  Point2 MapOutputToInput(Point2 p) const {
    return mode == DistortMode::Apply ? InverseMapPoint(p) : ForwardMapPoint(p);
  }
  Point2 MapInputToOutput(Point2 p) const {
    return mode == DistortMode::Apply ? ForwardMapPoint(p) : InverseMapPoint(p);
  }
  void MapOutputToInputSpan(SpanPair& out, const SpanPair& in) const {
    mode == DistortMode::Apply ? InverseMapSpan(out, in) : ForwardMapSpan(out, in);
  }

  /// The input a rectangle of output needs, and the output a rectangle of input can give, each with a margin. An
  /// empty rectangle leaves `out` as it was.
  void InputRectForOutput(const IntRect& rect, IntRect& out) const;
  void OutputRectForInput(const IntRect& rect, IntRect& out) const;

 private:
  double K2() const { return k2f; }
  double K3() const { return k3f; }
  double K4() const { return k4f; }
  template <typename Map>
  void MapRect(const IntRect& rect, IntRect& out, Map map) const;
};

void ExpandRectToPoint(int x, int y, IntRect& rect);
/// rect becomes its intersection with clip.
void IntersectRectInto(const IntRect& clip, IntRect& rect);

}  // namespace fx
