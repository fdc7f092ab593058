/*
 * Answers whether a point lies inside a roto shape, and converts between places on its outline and
 * vertex numbers. A spline gathers its controls, lays knots along the polygon they form and
 * samples each piece between corners into a closed polyline; later queries only read the result.
 * Controls and outline points are both measured by length along the control polygon, which lets a
 * spot on the outline be traced back to a vertex. Image-based shapes look up a matte instead, and
 * MakeRotoLayer chooses between the two kinds.
 */
#include "engine/roto/roto_layers.h"

#include <algorithm>

#include "core/image/img_buffer.h"
#include "core/math/spline.h"
#include "core/os/assertion.h"
#include "engine/formats/image_file.h"
#include "engine/formats/reader.h"
#include "engine/frames/shot_cache.h"
#include "engine/roto/splines.h"
#include "scene/items/attributes/spline.h"
#include "scene/items/scene_db.h"
#include "scene/items/shot_access.h"

namespace {

constexpr int kDeepestSubdivision = 16;
constexpr int kGreenChannel = 1, kMatteThreshold = 128;

/// The span of an ascending list, of at least two entries, that holds the value.
size_t SpanOf(const std::vector<double>& ends, double value) {
  // The first and last entries are left out of the search, so values beyond either end fall into
  // the nearest span and span + 1 is a valid index. For 0, 2, 5 the value 2 gives span 1, and so
  // does 5.
  return std::upper_bound(ends.begin() + 1, ends.end() - 1, value) - ends.begin() - 1;
}

double ShareOfSpan(const std::vector<double>& ends, size_t span, double value) {
  const double length = ends[span + 1] - ends[span];
  return length > 0 ? (value - ends[span]) / length : 0;
}

}  // namespace

// Builds the whole shape for a single point; code that needs many points on one frame does better
// to keep one scene::Spline.
MvPoint GetSplinePointAt(const MrvI& mrvi, int spline, int frame, bool byPerimeter, double t) {
  const scene::Spline shape(mrvi, spline, frame);
  return shape.PointAtVertexParameter(byPerimeter ? shape.ParameterAtPerimeter(t) : t);
}

namespace scene {

Spline::Spline(const MrvI& mrvi, int spline, int frame, double tolerance)
    : invert_(Db(mrvi).Get<bool>(SPLINE, spline, SPLINE_INVERT)) {
  if (const int shot = Db(mrvi).Get<int>(SPLINE, spline, SPLINE_SHOT); shot >= 0) {
    // IsInside multiplies its query by this: for a width of 1920, x shrinks by 1919/1920. Without
    // a shot the scale stays 1.
    const auto [width, height] = Shots(mrvi).GetShotImageSize(shot);
    scale_ = {(width - 1.0) / width, (height - 1.0) / height};
  }
  for (int vertex = kFirstOutlineVertex; vertex < SplineVertexCount(mrvi, spline); ++vertex)
    AddControl({GetSplineVertex(mrvi, spline, vertex, frame), IsSplineCorner(mrvi, spline, vertex), vertex});
  Build(tolerance);
}

Spline::Spline(std::span<const MvPoint> points, std::span<const uint8_t> corners, double tolerance) {
  for (int i = 0; i < std::ssize(points); ++i) AddControl({points[i], corners[i] != 0, i});
  Build(tolerance);
}

// Skips a point equal to the one before it, as two equal knots would leave the fit a span of no
// length. Skipped points leave gaps in the vertex numbers, so a control's index can't stand in for
// its vertex.
void Spline::AddControl(const Control& control) {
  if (IsFinite(control.point) && (controls_.empty() || controls_.back().point != control.point))
    controls_.push_back(control);
}

void Spline::Build(double tolerance) {
  if (controls_.empty()) return;
  // Knots must be apart, the closing one too.
  if (controls_.size() > 1 && controls_.back().point == controls_.front().point) controls_.pop_back();
  // A corner, if there is one, is rotated to the front so that every piece runs from corner to
  // corner. With none, the rotation changes nothing and the loop is fitted as one periodic piece.
  const auto firstCorner = std::ranges::find(controls_, true, &Control::corner);
  const bool periodic = firstCorner == controls_.end();
  std::ranges::rotate(controls_, firstCorner);
  // Added after the rotation, so that the closing control repeats whichever one is now first.
  controls_.push_back(controls_.front());
  const int count = static_cast<int>(controls_.size());
  ctldis_ = cum_ = {0};
  for (int i = 1; i < count; ++i)
    ctldis_.push_back(ctldis_.back() + Distance(controls_[i - 1].point, controls_[i].point));

  outline_ = {controls_[0].point};
  // Corner A, b, corner C, d and the closing A give two pieces, A b C and C d A, each of three
  // controls. A single control has no perimeter, so the loop is skipped and the outline stays one
  // point.
  for (int i = 1, first = 0; i < count && ctldis_.back() > 0; ++i) {
    if (!controls_[i].corner && i < count - 1) continue;
    SamplePiece(first, i - first + 1, periodic, tolerance);
    first = i;
  }
  low_ = high_ = outline_[0];
  for (const MvPoint& point : outline_) {
    low_ = {std::min(low_.x, point.x), std::min(low_.y, point.y)};
    high_ = {std::max(high_.x, point.x), std::max(high_.y, point.y)};
  }
}

// Fits x and y separately over the same knots. The periodic calls get count - 1 because the
// piece's last control repeats its first.
void Spline::SamplePiece(int first, int count, bool periodic, double tolerance) {
  const double* knots = &ctldis_[first];
  std::vector<double> values[2], curvatures[2];
  for (int axis = 0; axis < 2; ++axis) {
    for (int i = 0; i < count; ++i) values[axis].push_back(controls_[first + i].point[axis]);
    curvatures[axis].resize(count);
    if (periodic)
      SplineSecondDerivativesPeriodic(knots, values[axis].data(), count - 1, curvatures[axis].data());
    else
      SplineSecondDerivatives(knots, values[axis].data(), count, curvatures[axis].data());
  }
  const auto curve = [&](int axis, double t) {
    return periodic ? CubicSplineEvalPeriodic(knots, values[axis].data(), curvatures[axis].data(), count - 1, t)
                    : CubicSplineEval(knots, values[axis].data(), curvatures[axis].data(), count, t);
  };
  // Carries the outline on from its last point.
  const auto sampleTo = [&](const auto& self, double t, const MvPoint& end, int depth) -> void {
    // Splits the stretch while the curve's middle lies further than the tolerance from the
    // chord's. The first half must be done first, since each call starts from the last point
    // stored. The depth limit caps one knot interval at 2^16 segments.
    const double half = (cum_.back() + t) / 2;
    const MvPoint middle{curve(0, half), curve(1, half)};
    if (depth < kDeepestSubdivision && Distance(middle, Lerp(outline_.back(), end, 0.5)) > tolerance) {
      self(self, half, middle, depth + 1);
      self(self, t, end, depth + 1);
    } else {
      cum_.push_back(t);
      outline_.push_back(end);
    }
  };
  // Each stretch ends on the control itself, so every control is exactly a point of the outline.
  for (int i = 1; i < count; ++i) sampleTo(sampleTo, knots[i], controls_[first + i].point, 0);
}

bool Spline::IsInside(double x, double y) const {
  x *= scale_.x;
  y *= scale_.y;
  // Outside the box no winding needs counting. A shape without an outline also ends up with
  // invert_, since its winding is 0.
  if (x < low_.x || x > high_.x || y < low_.y || y > high_.y) return invert_;
  return (PolygonWinding(outline_, x, y) != 0) != invert_;
}

// Brings any length into one lap: with a perimeter of 10, 12 becomes 2, -1 becomes 9 and 10
// becomes 0. The perimeter must not be 0, hence the callers' checks on the outline's size.
double Spline::Wrapped(double length) const { return length - std::floor(length / ctldis_.back()) * ctldis_.back(); }

MvPoint Spline::PointAtVertexParameter(double parameter) const {
  const double vertex = std::floor(parameter);
  // Searches by vertex number, as rotation and skipped points shift the indices. The closing
  // control shares its number with the first, which is found before it, so i + 1 exists. Parameter
  // 2.25 is a quarter of the way from vertex 2 to the next control.
  const size_t i = std::ranges::find(controls_, vertex, &Control::vertex) - controls_.begin();
  if (i == controls_.size()) return {};
  if (outline_.size() < 2) return outline_[0];
  const double length = Wrapped(std::lerp(ctldis_[i], ctldis_[i + 1], parameter - vertex));
  const size_t segment = SpanOf(cum_, length);
  return Lerp(outline_[segment], outline_[segment + 1], ShareOfSpan(cum_, segment, length));
}

double Spline::ParameterAtLength(double length) const {
  const size_t span = SpanOf(ctldis_, length);
  return controls_[span].vertex + ShareOfSpan(ctldis_, span, length);
}

double Spline::ParameterAtPerimeter(double fraction) const {
  return outline_.size() < 2 ? 0 : ParameterAtLength(Wrapped(fraction * ctldis_.back()));
}

double Spline::ParameterOnSegment(int segment, double fraction) const {
  MV_ASSERT(segment >= 0 && segment + 1 < std::ssize(cum_));
  return ParameterAtLength(Wrapped(std::lerp(cum_[segment], cum_[segment + 1], fraction)));
}

int Spline::VertexOfSegment(int segment) const {
  // Measured at the middle because the segment's end may already be the next vertex.
  return outline_.size() < 2 ? -1 : static_cast<int>(ParameterOnSegment(segment, 0.5));
}

std::vector<std::vector<double>> Spline::RowCrossings(int width, int height, double aspect) const {
  std::vector<std::vector<double>> rows(height);
  const auto pixel = [&](const MvPoint& point) {
    // Maps -1..1 onto 0..height - 1, so that with 5 rows y = 0 falls on row 2; x does the same
    // over -aspect..aspect.
    return MvPoint{(point.x / aspect + 1) * (width - 1) / 2, (point.y + 1) * (height - 1) / 2};
  };
  for (size_t i = 1; i < outline_.size(); ++i) {
    const MvPoint from = pixel(outline_[i - 1]), to = pixel(outline_[i]);
    // An edge has the row at its top end and not that at its bottom, so that every row's crossings pair up.
    const double end = std::min<double>(std::max(from.y, to.y), height);
    // A level edge gets no row, which also keeps the division below from meeting a zero height.
    // Rows above and below the image are clipped away.
    for (double row = std::max(std::ceil(std::min(from.y, to.y)), 0.0); row < end; ++row)
      rows[size_t(row)].push_back(from.x + (row - from.y) * (to.x - from.x) / (to.y - from.y));
  }
  // Edges are visited in outline order, so a row's crossings arrive unsorted.
  for (auto& row : rows) std::ranges::sort(row);
  return rows;
}

// Leaves matte_ null when there is no shot, path or matte file to be had; IsInside copes with
// that.
ImageBasedRotoLayer::ImageBasedRotoLayer(const MrvI& mrvi, int spline, int frame)
    : invert_(Db(mrvi).Get<bool>(SPLINE, spline, SPLINE_INVERT)), aspect_(GetSplineAspect(mrvi, spline)) {
  const int shot = Db(mrvi).Get<int>(SPLINE, spline, SPLINE_SHOT);
  const std::string path = Db(mrvi).GetS(SPLINE, spline, SPLINE_IMAGEFILE);
  if (shot < 0 || path.empty()) return;
  const ShotCache* cache = FindShotCache(mrvi, shot);
  const Reader* reader = cache ? cache->GetReader() : nullptr;
  // Fields of one frame share a matte: with a factor of 2, frames 6 and 7 both use source frame 3.
  const int sourceFrame = frame / Shots(mrvi).GetShotFieldFactor(shot);
  const std::string frameFile = reader && sourceFrame < reader->FrameCount() ? reader->FrameFileName(sourceFrame) : "";
  const bool sequence = reader && AlphaSequenceModeFor(reader->FormatCode()) == AlphaSequenceMode::ImageSequence;
  const AlphaSequenceLoader naming(frameFile, sequence ? AlphaSequenceMode::ImageSequence : AlphaSequenceMode::Movie,
                                   path);
  if (const std::string file = naming.AlphaFileFor(sourceFrame, frameFile); !file.empty()) matte_ = ReadImageFile(file);
}

bool ImageBasedRotoLayer::IsInside(double x, double y) const {
  // Without a matte the shape covers nothing, or everything when inverted.
  if (!matte_) return invert_;
  const double column = (x / aspect_ + 1) / 2 * matte_->Width(), row = (y + 1) / 2 * matte_->Height();
  // The negated test also catches NaN, and a column equal to the width counts as outside.
  if (!(column >= 0 && column < matte_->Width() && row >= 0 && row < matte_->Height())) return invert_;
  return (matte_->GetChannel8(kGreenChannel, column, row) > kMatteThreshold) != invert_;
}

std::unique_ptr<IRotoLayer> MakeRotoLayer(const MrvI& mrvi, int spline, int frame) {
  // Every kind other than kVertexSpline is treated as image based.
  if (Db(mrvi).Get<int>(SPLINE, spline, SPLINE_KIND) == kVertexSpline)
    return std::make_unique<Spline>(mrvi, spline, frame);
  return std::make_unique<ImageBasedRotoLayer>(mrvi, spline, frame);
}

}  // namespace scene
