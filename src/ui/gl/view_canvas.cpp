/*
 * Breaks lines, curves and fills given in canvas points into line and triangle vertices, gathers
 * them in batches and hands these to the drawing hooks. Points, colours and depths wait in
 * parallel arrays until the primitive kind, the use of depth or a setting shared by a whole batch
 * changes. Colour is stored with each vertex and dashes are cut before storing, so neither needs a
 * flush. Stacking order is kept by flushing: waiting shapes go out before a text is drawn, waiting
 * texts before a shape is added, and both before a picture or a round dot.
 */
#include "ui/gl/view_canvas.h"

#include <algorithm>
#include <optional>

#include "core/prefs/prefs.h"
#include "ui/gl/gl_palette.h"

namespace {

// Whole shape coordinates name pixels, so the point (3, 7) is stored as (3.5, 7.5). Code that
// reads stored points back, or that means pixel edges, has to take this offset off again.
constexpr MvPoint kPixelCenter{0.5, 0.5};

/// The fractions of the way along a segment between which it is inside the box.
std::optional<std::pair<double, double>> ClipSegment(MvPoint from, MvPoint along, MvPoint low, MvPoint high) {
  // Starting from 0 and 1 keeps the answer within the segment. From x = -10 along 40, a box from 0
  // to 20 gives 0.25 and 0.75; the min and max below make the direction of travel irrelevant.
  double enter = 0, leave = 1;
  for (const int axis : {0, 1}) {
    // A segment that doesn't move along this axis would divide by zero, so it is tested by
    // position alone. A single point inside the box thus yields the whole range, 0 to 1.
    if (along[axis] == 0) {
      if (from[axis] < low[axis] || from[axis] > high[axis]) return std::nullopt;
      continue;
    }
    const double a = (low[axis] - from[axis]) / along[axis], b = (high[axis] - from[axis]) / along[axis];
    enter = std::max(enter, std::min(a, b));
    leave = std::min(leave, std::max(a, b));
  }
  return enter <= leave ? std::optional(std::pair(enter, leave)) : std::nullopt;
}

std::vector<MvPoint> EllipsePoints(MvPoint center, double radiusX, double radiusY) {
  // A side then strays about a fifth of a pixel from the curve.
  const double sides = std::ceil(5 * std::sqrt(std::max(std::abs(radiusX), std::abs(radiusY))));
  // The limits are applied before the conversion to int, so a NaN gives 8 sides and an infinite
  // radius 720. A radius of 100 gives 50. The first point isn't repeated at the end, so an outline
  // must be drawn closed.
  const int count = sides > 8 ? int(std::min(sides, 720.0)) : 8;
  std::vector<MvPoint> points;
  for (int i = 0; i < count; ++i) {
    const double angle = 2 * kPi * i / count;
    points.push_back(center + MvPoint{radiusX * std::cos(angle), radiusY * std::sin(angle)});
  }
  return points;
}

}  // namespace

void ViewCanvas::SetColor(UiColor color, float alpha) { SetColor(ColorOf(color, alpha)); }

Color ViewCanvas::ColorOf(UiColor color, float alpha) const {
  return IsOpenGL() ? GLPaletteColor(color, alpha) : Color::FromPacked(PrefColor(color), alpha);
}

void ViewCanvas::SetLineWidth(double width) {
  // Written as a negation so that NaN falls back to 1 along with zero and negative widths.
  if (!(width > 0)) width = 1;
  // The width isn't stored with the vertices, so lines gathered under the old one must go out
  // before it changes. Triangles don't depend on it and may stay.
  if (width != width_ && batch_ == Batch::Lines) FlushShapes();
  width_ = width;
}

void ViewCanvas::SetSmooth(bool smooth) {
  if (smooth != smooth_ && batch_ == Batch::Lines) FlushShapes();
  smooth_ = smooth;
}

void ViewCanvas::SetSmoothPolygons(bool smooth) {
  if (smooth != smoothPolygons_ && batch_ == Batch::Triangles) FlushShapes();
  smoothPolygons_ = smooth;
}

void ViewCanvas::SetBlending(bool on) {
  if (on == blending_) return;
  // Whatever is waiting was asked for under the old setting, so it goes out before the flag
  // changes; the hook after it sees the new value.
  Flush();
  blending_ = on;
  BlendingChanged();
}

void ViewCanvas::SetDashes(double on, double off) {
  // A length of 0 or less means solid lines. Raising shorter dashes to 1 keeps the period that
  // Segment steps by at 1 or more. Without a gap length the gap equals the dash: 8 gives 8 on, 8
  // off.
  dashOn_ = on > 0 ? std::max(on, 1.0) : 0;
  dashOff_ = off > 0 ? off : dashOn_;
}

void ViewCanvas::Flush() {
  FlushShapes();
  if (std::exchange(stringsPending_, false)) FlushStrings();
}

// Returns the previous setting, so that a caller can put it back afterwards.
bool ViewCanvas::SetTextModulate(bool on) {
  if (on != textModulate_) Flush();
  return std::exchange(textModulate_, on);
}

void ViewCanvas::FlushShapes() {
  if (points_.empty()) return;
  if (depthBatch_)
    DrawDepthBatch(batch_, points_, depths_, colors_);
  else
    DrawBatch(batch_, points_, colors_);
  points_.clear();
  colors_.clear();
  depths_.clear();
}

void ViewCanvas::Add(Batch batch, std::initializer_list<MvPoint> points) {
  // Shapes after texts lie over them.
  if (std::exchange(stringsPending_, false)) FlushStrings();
  const bool depth = lineDepth_.has_value();
  // The flush must come before the two assignments below, because FlushShapes reads them to learn
  // how the gathered points are to be drawn.
  if (batch != batch_ || depth != depthBatch_) FlushShapes();
  batch_ = batch;
  depthBatch_ = depth;
  for (const MvPoint& point : points) {
    points_.push_back(point + kPixelCenter);
    colors_.push_back(color_);
    if (depth) {
      const LineDepth& line = *lineDepth_;
      const MvPoint along = line.to - line.from;
      const double squared = along.x * along.x + along.y * along.y;
      const MvPoint off = point - line.from;
      // The depth follows from where the point falls along the full line, so clipped pieces and
      // dashes keep the right one. With depths 0.2 to 0.4 over x = 0 to 10, a point at 5 gets 0.3,
      // and an end cap at 10.5 is held at 0.4.
      const double t = squared > 0 ? std::clamp((off.x * along.x + off.y * along.y) / squared, 0.0, 1.0) : 0.0;
      depths_.push_back(float(line.fromDepth + (line.toDepth - line.fromDepth) * t));
    } else {
      // A filler that keeps the three arrays the same length.
      depths_.push_back(0);
    }
  }
}

// With `depth` set, each corner must carry a depth, as it is read unchecked.
void ViewCanvas::AddShaded(Batch batch, std::span<const ShadedCorner> corners, bool depth) {
  if (std::exchange(stringsPending_, false)) FlushStrings();
  if (batch != batch_ || depth != depthBatch_) FlushShapes();
  batch_ = batch;
  depthBatch_ = depth;
  for (const ShadedCorner& corner : corners) {
    points_.push_back(corner.at + kPixelCenter);
    colors_.push_back(corner.color);
    depths_.push_back(depth ? float(*corner.depth) : 0.0f);
  }
}

// Draws the part of a side near the canvas and returns the distance travelled including this side,
// even where it is clipped away, so that dashes run on evenly around corners.
double ViewCanvas::Segment(MvPoint from, MvPoint to, double travelled, bool capEnd) {
  // The margin lets a wide line whose middle lies just outside the canvas still show its edge.
  const MvPoint along = to - from, margin{width_ + 1, width_ + 1};
  const double length = Length(along);
  // The distance is returned unchanged here, or one bad point would spoil the dashes of all the
  // sides after it.
  if (!std::isfinite(length)) return travelled;
  const auto inside = ClipSegment(from, along, -margin, CanvasPoint(size_) + margin);
  if (!inside) return travelled + length;
  // A side of no length gets an arbitrary direction, so that its caps still make a dot.
  const MvPoint unit = length > 0 ? along / length : MvPoint{1, 0};
  const double first = inside->first * length, last = inside->second * length;
  if (dashOn_ == 0) {
    // Half a pixel more covers the end pixels; for a wide line, half its width closes the corners.
    const double cap = std::max(width_, 1.0) / 2;
    // From 3 to 7 at width 1 this spans 2.5 to 7.5, five whole pixels. Without `capEnd` it stops
    // at 6.5, leaving out the end pixel that the outline's first side has already covered, which
    // would otherwise blend twice.
    Add(Batch::Lines, {from + unit * (first - cap), from + unit * (last + (capEnd || width_ > 1 ? cap : -cap))});
    return travelled + length;
  }
  const double period = dashOn_ + dashOff_;
  const MvPoint start = from + unit * (first - 0.5);
  // Starts at or before the visible part, in step with the pattern. With dashes 8 on, 8 off and 10
  // travelled, `at` begins at -10; that dash ends at -2 and is skipped, and the next runs from 6
  // to 14. Clipping first bounds the number of steps by the canvas size.
  for (double at = -std::fmod(travelled + first, period); at < last - first; at += period) {
    if (at + dashOn_ <= 0) continue;
    Add(Batch::Lines, {start + unit * std::max(at, 0.0), start + unit * std::min(at + dashOn_, last - first)});
  }
  return travelled + length;
}

void ViewCanvas::Line(CanvasPoint from, CanvasPoint to) { Segment(from, to, 0, true); }

void ViewCanvas::ShadedLine(CanvasPoint from, const Color& fromColor, CanvasPoint to, const Color& toColor) {
  ShadedLine({from, fromColor, std::nullopt}, {to, toColor, std::nullopt});
}

void ViewCanvas::ShadedLine(const ShadedCorner& from, const ShadedCorner& to) {
  const Color kept = color_;
  if (!IsOpenGL()) {
    // Without OpenGL each half of the line takes the flat colour of its own end.
    const MvPoint middle = (MvPoint(from.at) + MvPoint(to.at)) / 2;
    SetColor(from.color);
    Line(from.at, middle);
    SetColor(to.color);
    Line(middle, to.at);
    return SetColor(kept);
  }
  // The line is gathered as any other, then each point it left takes the colour of where it lies along it.
  if (from.depth && to.depth) lineDepth_ = LineDepth{from.at, to.at, *from.depth, *to.depth};
  // Any flush that Line would cause has to happen before `first` is taken; one in between would
  // empty the arrays and leave the index pointing past the new points.
  if (batch_ != Batch::Lines || depthBatch_ != lineDepth_.has_value()) FlushShapes();
  const size_t first = points_.size();
  Line(from.at, to.at);
  lineDepth_.reset();
  const MvPoint along = MvPoint(to.at) - MvPoint(from.at);
  const double squared = along.x * along.x + along.y * along.y;
  const Color &a = from.color, &b = to.color;
  for (size_t i = first; i < points_.size(); ++i) {
    const MvPoint off = points_[i] - kPixelCenter - MvPoint(from.at);
    const float t = squared > 0 ? float(std::clamp((off.x * along.x + off.y * along.y) / squared, 0.0, 1.0)) : 0;
    colors_[i] = {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
  }
}

void ViewCanvas::ShadedTriangle(const ShadedCorner& a, const ShadedCorner& b, const ShadedCorner& c) {
  // One test serves all three corners, since a NaN or an infinity in any of them makes the sum
  // non-finite.
  if (!IsFinite(MvPoint(a.at) + MvPoint(b.at) + MvPoint(c.at))) return;
  if (!IsOpenGL()) {
    // The quarter of the triangle about each corner, out to its sides' middles and the centre.
    const Color kept = color_;
    const MvPoint centre = (MvPoint(a.at) + MvPoint(b.at) + MvPoint(c.at)) / 3;
    const ShadedCorner* corners[] = {&a, &b, &c};
    for (int k = 0; k < 3; ++k) {
      const MvPoint p = corners[k]->at, q = corners[(k + 1) % 3]->at, r = corners[(k + 2) % 3]->at;
      // The three four-sided pieces meet at the centroid and cover the triangle without
      // overlapping.
      const MvPoint piece[] = {p, (p + q) / 2, centre, (p + r) / 2};
      SetColor(corners[k]->color);
      FillConvex(piece);
    }
    return SetColor(kept);
  }
  const ShadedCorner corners[] = {a, b, c};
  AddShaded(Batch::Triangles, corners, a.depth && b.depth && c.depth);
}

void ViewCanvas::DepthLine(CanvasPoint from, double fromDepth, CanvasPoint to, double toDepth) {
  // Add reads this while the segment is gathered; the reset below returns later shapes to drawing
  // without depth.
  lineDepth_ = LineDepth{from, to, fromDepth, toDepth};
  Segment(from, to, 0, true);
  lineDepth_.reset();
}

namespace {

MvPoint AsPoint(const MvPoint& point) { return point; }
MvPoint AsPoint(const ViewCanvas::FloatPair& point) { return {point[0], point[1]}; }

}  // namespace

template <typename Point>
void ViewCanvas::PolylineThrough(std::span<const Point> points, bool closed) {
  if (points.size() < 2) return;
  // Sides shorter than a pixel are joined up, so that a dense curve leaves no holes.
  double travelled = 0;
  MvPoint from = AsPoint(points[0]);
  for (size_t i = 1; i < points.size(); ++i) {
    const bool last = i + 1 == points.size();
    // Distance is measured from the last point kept, so short steps add up: at x = 0, 0.4, 0.8 and
    // 1.2 one side runs from 0 to 1.2. The last point is kept however close it is, so the curve
    // ends where it should.
    if (!last && LengthSquared(AsPoint(points[i]) - from) < 1) continue;
    const MvPoint to = AsPoint(points[i]);
    travelled = Segment(from, to, travelled, true);
    from = to;
  }
  if (closed) Segment(from, AsPoint(points[0]), travelled, false);
}

void ViewCanvas::Polyline(std::span<const MvPoint> points, bool closed) { PolylineThrough(points, closed); }

void ViewCanvas::Polyline(std::span<const FloatPair> points, bool closed) { PolylineThrough(points, closed); }

void ViewCanvas::Lines(std::span<const FloatPair> ends) {
  // Each pair starts the dash pattern afresh, and an odd point at the end is ignored.
  for (size_t i = 0; i + 1 < ends.size(); i += 2) Segment(AsPoint(ends[i]), AsPoint(ends[i + 1]), 0, true);
}

void ViewCanvas::Box(CanvasPoint corner, CanvasPoint opposite) {
  const MvPoint corners[] = {corner, {opposite.x, corner.y}, opposite, {corner.x, opposite.y}};
  Polyline(corners, true);
}

void ViewCanvas::Ellipse(CanvasPoint center, double radiusX, double radiusY) {
  Polyline(EllipsePoints(center, radiusX, radiusY), true);
}

void ViewCanvas::Cross(CanvasPoint center, double reach) {
  Line(center - MvPoint{reach, reach}, center + MvPoint{reach, reach});
  Line(center - MvPoint{reach, -reach}, center + MvPoint{reach, -reach});
}

void ViewCanvas::Plus(CanvasPoint center, double reach) {
  Line(center - MvPoint{reach, 0}, center + MvPoint{reach, 0});
  Line(center - MvPoint{0, reach}, center + MvPoint{0, reach});
}

void ViewCanvas::MarchingAnts(std::span<const MvPoint> points, bool closed) {
  constexpr double kDash = 8;
  const auto before = std::tuple(color_, dashOn_, dashOff_);
  SetColor(Color{0, 0, 0});
  SetDashes(0);
  Polyline(points, closed);
  SetColor(Color{1, 1, 1});
  SetDashes(kDash);
  Polyline(points, closed);
  // The dash lengths are put back directly, as SetDashes would adjust them. No flush is needed,
  // since the gathered vertices already hold their colours and dashes.
  std::tie(color_, dashOn_, dashOff_) = before;
}

void ViewCanvas::Fill(const MvRectD& rect) {
  // Here whole coordinates are pixel edges, so the shift cancels the pixel centre added later: 2
  // to 5 fills pixels 2, 3 and 4. Ordering first allows corners given in any order.
  const MvRectD r = rect.Ordered().Intersection({0, 0, double(size_.x), double(size_.y)}).Translated(-0.5, -0.5);
  if (r.IsEmpty()) return;
  const MvPoint corners[] = {{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}};
  FillConvex(corners);
}

void ViewCanvas::FillSquare(CanvasPoint center, double reach) {
  // Around 10 with a reach of 2, OpenGL fills 8 to 12; otherwise the square runs to 13, so that
  // pixels 8 to 12 lie evenly about pixel 10.
  const double more = IsOpenGL() ? 0 : 1;
  Fill(MvRectD{center.x - reach, center.y - reach, center.x + reach + more, center.y + reach + more});
}

void ViewCanvas::FillTriangle(CanvasPoint a, CanvasPoint b, CanvasPoint c) {
  if (IsFinite(a + b + c)) Add(Batch::Triangles, {a, b, c});
}

void ViewCanvas::FillConvex(std::span<const MvPoint> corners) {
  // A fan from the first corner, which covers the shape correctly when it is convex; fewer than
  // three corners draw nothing.
  for (size_t i = 2; i < corners.size(); ++i) FillTriangle(corners[0], corners[i - 1], corners[i]);
}

void ViewCanvas::FillCircle(CanvasPoint center, double radius) { FillConvex(EllipsePoints(center, radius, radius)); }

void ViewCanvas::Dot(CanvasPoint center, double size) {
  size = std::max(size, 1.0);
  // Puts the edge on a multiple of 1 / scale_, so the dot stays sharp. For a middle of 10 and a
  // size of 2, the edge 9.5 stays at scale 2 and becomes 10 at scale 1.
  const auto edge = [&](double middle) { return std::round((middle + 0.5 - size / 2) * scale_) / scale_; };
  Fill(MvRectD::FromSize(edge(center.x), edge(center.y), size, size));
}

void ViewCanvas::RoundDot(CanvasPoint center, double size) {
  Flush();
  // The point bypasses the batches, hence the flush above. Where the hook reports that it can't
  // draw one, a square dot stands in.
  if (!DrawSmoothPoint({center.x + 0.5, center.y + 0.5}, std::max(size, 1.0), color_)) Dot(center, size);
}

void ViewCanvas::DepthRoundDot(CanvasPoint center, double depth, double size) {
  Flush();
  // The square that stands in here is drawn without the depth.
  if (!DrawSmoothDepthPoint({center.x + 0.5, center.y + 0.5}, depth, std::max(size, 1.0), color_)) Dot(center, size);
}

void ViewCanvas::Image(const PixelView& picture, const MvRectD& target, bool smooth, float opacity) {
  if (picture.width <= 0 || picture.height <= 0 || !(target.Width() > 0 && target.Height() > 0)) return;
  const double zoomX = target.Width() / picture.width, zoomY = target.Height() / picture.height;
  const auto column = [&](double x) { return std::clamp((x - target.left) / zoomX, 0.0, double(picture.width)); };
  const auto row = [&](double y) { return std::clamp((y - target.top) / zoomY, 0.0, double(picture.height)); };
  // Cuts the picture to what shows, plus about one picture pixel on each side so that smoothing
  // has neighbours at the canvas edge. A picture 100 wide shown from -50 to 150 on a canvas 100
  // wide has zoom 2 and keeps columns 24 to 76, drawn from -2 to 102.
  const MvRect shown{int(column(-zoomX)), int(row(-zoomY)), int(std::ceil(column(size_.x + zoomX))),
                     int(std::ceil(row(size_.y + zoomY)))};
  if (shown.IsEmpty()) return;
  Flush();
  DrawPicture(picture.Part(shown),
              MvRectD::FromSize(target.left + shown.left * zoomX, target.top + shown.top * zoomY, shown.Width() * zoomX,
                                shown.Height() * zoomY),
              smooth, opacity);
}

void ViewCanvas::ImagePart(const PixelView& picture, const MvRect& source, const MvRect& target, bool smooth) {
  // A source reaching outside the picture is refused whole, not trimmed.
  if (source.IsEmpty() || target.IsEmpty() || source.left < 0 || source.top < 0 || source.right > picture.width ||
      source.bottom > picture.height)
    return;
  Flush();
  DrawPicturePart(picture.Part(source), target, smooth);
}

void ViewCanvas::DrawPicturePart(const PixelView& part, const MvRect& target, bool smooth) {
  DrawPicture(part, {double(target.left), double(target.top), double(target.right), double(target.bottom)}, smooth, 1);
}

void ViewCanvas::Text(CanvasPoint at, std::string_view text, int flags) {
  if (text.empty()) return;
  const MvPoint size = MeasureText(text, flags);
  // Right wins over centre if both flags are set, as bottom wins over middle below. A text 40 wide
  // centred at 100 starts at 80.
  at.x -= flags & kAnchorRight ? size.x : flags & kAnchorCenter ? size.x / 2 : 0;
  at.y -= flags & kAnchorBottom ? size.y : flags & kAnchorMiddle ? size.y / 2 : 0;
  if (flags & kAnchorBaseline) at.y -= TextBaseline(flags);
  // Text wholly off the canvas is dropped; the negated form also drops NaN positions before they
  // reach the rounding.
  if (!(at.x < size_.x && at.y < size_.y && at.x + size.x > 0 && at.y + size.y > 0)) return;
  FlushShapes();
  DrawString({int(std::lround(at.x)), int(std::lround(at.y))}, text, flags);
  stringsPending_ = true;
}

void ViewCanvas::ShadowedText(CanvasPoint at, std::string_view text, int flags, UiColor shadow) {
  const Color ink = color_;
  // The shadow takes the ink's opacity, so both fade together. It is drawn first so that the text
  // lies over it, and the ink is the current colour again afterwards.
  SetColor(shadow, ink.a);
  Text(at + MvPoint{1, 1}, text, flags);
  SetColor(ink);
  Text(at, text, flags);
}
