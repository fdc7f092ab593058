// The preprocessor's windows and the outlines of one side seen from the other.
#include <algorithm>
#include <cmath>

#include "engine/preprocess/prep_mapper.h"

namespace {

constexpr double kFar = 1e30;
constexpr int kEdgeSamples = 100;

// Starts inside out, so the first point added sets all four sides. A box that never got a point
// keeps minX above maxX, which ComputeWindows turns into an empty window.
struct Box {
  double minX = kFar, minY = kFar, maxX = -kFar, maxY = -kFar;

  void Add(MvPoint p) {
    minX = std::min(minX, p.x);
    minY = std::min(minY, p.y);
    maxX = std::max(maxX, p.x);
    maxY = std::max(maxY, p.y);
  }
  MvRectD Rect() const { return {minX, minY, maxX, maxY}; }
};

}  // namespace

// Turns the region of interest into the output crop, then carries the crop's outline back to
// camera pixels to find the input the filters must cover. Returns true when the crop or the filter
// window is empty.
bool PrepMapper::ComputeWindows() {
  const int wc = outputWidth, hc = outputHeight, w = workWidth, h = workHeight;
  int x0 = 0, y0 = 0, x1 = wc, y1 = hc;
  if (!(passFlags & kPassGeometryOnly)) {
    // The region is in -1..1 units and its size is a half extent. Starts round down and ends round
    // up, so partly covered pixels stay in: width 1920, centre 0 and size 0.5 give 480 to 1440.
    x0 = int(std::floor((std::max(-1.0, roi.center.x - roi.size.x) + 1) * 0.5 * wc));
    x1 = int(std::ceil((std::min(1.0, roi.center.x + roi.size.x) + 1) * 0.5 * wc));
    y0 = int(std::floor((std::max(-1.0, roi.center.y - roi.size.y) + 1) * 0.5 * hc));
    y1 = int(std::ceil((std::min(1.0, roi.center.y + roi.size.y) + 1) * 0.5 * hc));
  }
  cropRect = {x0, y0, x1, y1};
  if (x1 <= x0 || y1 <= y0) {
    filterRect = subsampledFilterRect = {};
    return true;
  }

  // A pass that keeps the padded frame shows all of it, so every filter covers the whole input.
  int left = 0, top = 0, right = w, bottom = h;
  // In VR the outline can't bound the window, because longitude jumps from one end of the source
  // to the other behind the viewer.
  const bool whole = (passFlags & kPassPaddedFrame) || vrmode || (calibration && calibration->IsImageMap()) ||
                     (apply && cropRect == ImgRect{0, 0, wc, hc});
  if (!whole) {
    Box box;
    const MvPoint corners[5] = {{double(x0), double(y0)},
                                {double(x1 - 1), double(y0)},
                                {double(x1 - 1), double(y1 - 1)},
                                {double(x0), double(y1 - 1)},
                                {double(x0), double(y0)}};
    // Each edge stops one step short of its last corner, which the next edge starts from.
    for (int edge = 0; edge < 4; ++edge)
      for (int m = 0; m < kEdgeSamples; ++m) {
        const MvPoint p = corners[edge] + (corners[edge + 1] - corners[edge]) * (double(m) / kEdgeSamples);
        if (const std::optional<MvPoint> q = MapOutputPixel(p)) box.Add(*q);
      }
    // A box that no sample reached keeps its starting values, and one sample may land very far off: origins past
    // the image and ends before it all give an empty window, so they are held to values that still do before they
    // become integers.
    const double slack = double(1 << subsample);
    // Two spare pixels are kept on both sides, the end being exclusive: a box from 10.3 to 20.6
    // gives 8 to 24, so pixels 8 to 23.
    const auto origin = [&](double least, int size) {
      return int(std::clamp(std::rint(least) - 2, 0.0, size + slack));
    };
    const auto end = [&](double most, int size) { return int(std::clamp(std::rint(most) + 3, -slack, double(size))); };
    left = origin(box.minX, w);
    top = origin(box.minY, h);
    right = end(box.maxX, w);
    bottom = end(box.maxY, h);
  }
  // The end rounds up by 2^F - 1 with F the factor itself, not its shift.
  const int factor = subsample;
  const int sx0 = left >> shift, sy0 = top >> shift;
  // With subsample 4 the shift is 2, so a right end of 24 becomes (24 + 15) >> 2 = 9, and the
  // full-resolution window ends at 36 or at w, whichever is less.
  const int sx1 = (right + (1 << factor) - 1) >> shift, sy1 = (bottom + (1 << factor) - 1) >> shift;
  subsampledFilterRect = {sx0, sy0, sx1, sy1};
  filterRect = {sx0 << shift, sy0 << shift, std::min(w, sx1 << shift), std::min(h, sy1 << shift)};
  return sx0 >= sx1 || sy0 >= sy1;
}

// Traces the corrected frame's outline in camera image units, without clamping it to the image. If
// no sample maps, the rectangle stays inside out.
MvRectD PrepMapper::FrameBoundsInSource() const {
  MvRectD rect = Box().Rect();
  const MvPoint corners[5] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}, {-1, -1}};
  for (int edge = 0; edge < 4; ++edge)
    for (int i = 0; i < kEdgeSamples; ++i) AccumulateEdgePoint(corners[edge], corners[edge + 1], i, rect);
  return rect;
}

void PrepMapper::AccumulateEdgePoint(const MvPoint& p, const MvPoint& q, int step, MvRectD& rect) const {
  const std::optional<MvPoint> mapped = MapFlat(kMapCorrectedToCamera, p + (q - p) * (double(step) / kEdgeSamples));
  if (!mapped) return;
  rect.left = std::min(rect.left, mapped->x);
  rect.top = std::min(rect.top, mapped->y);
  rect.right = std::max(rect.right, mapped->x);
  rect.bottom = std::max(rect.bottom, mapped->y);
}

// Finds where the camera image's four edges fall in the corrected frame. MapFlat does the mapping,
// so vrmode plays no part.
PrepMapper::Border PrepMapper::SourceBorderInOutput() const {
  const double a = workAspect;
  // The longer side gets more samples, to keep their spacing even: an aspect of 1.78 gives 178
  // across and 100 down.
  const int across = a >= 1 ? int(std::rint(100 * a)) : kEdgeSamples;
  const int down = a > 0 && a < 1 ? int(std::rint(100 / a)) : kEdgeSamples;
  Box top, bottom, leftEdge, rightEdge, all;
  Border border;
  const auto take = [&](MvPoint point, Box& edge) {
    const std::optional<MvPoint> p = MapFlat(kMapCameraToCorrected, point);
    if (!p) return;
    edge.Add(*p);
    all.Add(*p);
    // 1 / reach is the enlargement that moves this point out to the frame's edge, so a point at
    // (0.8, 0.3) asks for 1.25. The largest one leaves no sampled point inside the frame.
    const double reach = std::max(std::abs(p->x), std::abs(p->y));
    if (reach > 0) border.zoom = std::max(border.zoom, 1 / reach);
  };
  for (int l = 0; l < across; ++l) {
    const double t = double(l) / across;
    take({2 * t - 1, -1}, top);
    take({1 - 2 * t, 1}, bottom);
  }
  for (int l = 0; l < down; ++l) {
    const double t = double(l) / down;
    take({1, 2 * t - 1}, rightEdge);
    take({-1, 1 - 2 * t}, leftEdge);
  }
  // Takes the furthest intrusion of each edge. An edge with no mapped point leaves its side at
  // plus or minus kFar, which sets no limit.
  border.inner = {leftEdge.maxX, top.maxY, rightEdge.minX, bottom.minY};
  border.outer = all.Rect();
  return border;
}

// Projects the z axis, after the reference and aim turns, into the corrected frame, and finds how
// that point moves as the axis tips towards x or y.
PrepMapper::Axis PrepMapper::AxisImage() const {
  const double s = stab.scale, c = std::cos(stab.rotation), n = std::sin(stab.rotation);
  Transform x = Transform::FromRows({s * c, s * n, 0}, {-s * n, s * c, 0}, {0, 0, 1});
  if (gyroBlend) x = PanTiltRollToMatrix(stab.reference) * x;
  const Transform aim = PanTiltRollToMatrix({stab.motionU, stab.motionV, 0});
  const double focal = 1 / tanHalf_, ac = outputAspect;
  const Vector q = TransformDirection(x.row[2], aim);
  Axis axis;
  // An axis parallel to the view plane has no image, so the default Axis is returned.
  if (q.z == 0) return axis;
  axis.point = {focal * q.x / -q.z, -focal * ac * q.y / -q.z};
  // The quotient rule applied to the projection above, with e as the direction of change. With no
  // rotation q is (0, 0, 1), and a step along x gives -focal * s, since the axis points away from
  // the view.
  const auto rate = [&](const Vector& e) {
    const Vector d = TransformDirection(e, aim);
    return MvPoint{(focal * d.x * -q.z + focal * q.x * d.z) / (q.z * q.z),
                   (-focal * ac * d.y * -q.z - focal * ac * q.y * d.z) / (q.z * q.z)};
  };
  axis.dx = rate(x.row[0]);
  axis.dy = rate(x.row[1]);
  return axis;
}
