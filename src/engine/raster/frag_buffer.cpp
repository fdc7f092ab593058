/*
 * Cuts shapes into horizontal spans clipped to the buffer, and later resolves them against the
 * stored colours and depths. Clear has to come first, since it sizes the buffers and the workers'
 * lists. Triangles, lines and points end in AddSpan, which files each span under its worker and
 * the band of its row. Render hands out the bands; RenderBand draws a band's spans and empties its
 * lists, while pixels and depths stay, so a further Render draws on top of the earlier one.
 */
#include "engine/raster/frag_buffer.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "core/base/parallel.h"

namespace {

/// `top` over `below`, both 0xAABBGGRR and not premultiplied.
uint32_t Over(uint32_t top, uint32_t below) {
  // Alpha 0x80 over 0x80 gives a = 0.502, b = 0.25 and out = 0.752, stored as 192. Dividing by
  // `out` undoes the weighting of the channels; two fully transparent colours return early because
  // `out` would be zero.
  const float a = float(top >> 24) / 255, b = float(below >> 24) / 255 * (1 - a), out = a + b;
  if (out <= 0) return 0;
  uint32_t result = uint32_t(std::lround(out * 255)) << 24;
  for (const int shift : {0, 8, 16}) {
    const float channel = (float(top >> shift & 255) * a + float(below >> shift & 255) * b) / out;
    result |= uint32_t(std::lround(channel)) << shift;
  }
  return result;
}

constexpr int kFar = 1 << 30;

/// Where the edge from `top` down to `bottom` crosses a row. Both faces of an edge walk it this way, and leave no gap.
FragPoint Crossing(const FragPoint& top, const FragPoint& bottom, int y) {
  // A level edge would divide by zero, so its second end stands for it; AddTriangle relies on this
  // for flat triangles.
  if (top.y == bottom.y) return bottom;
  const double share = (double(y) - top.y) / (double(bottom.y) - top.y);
  return {int(top.x + std::rint(share * (double(bottom.x) - top.x))), y,
          float(top.depth + share * (bottom.depth - top.depth))};
}

FragPoint Transposed(const FragPoint& point) { return {point.y, point.x, point.depth}; }

}  // namespace

void FragBuffer::Clear(int width, int height) {
  // Spans store x, y and count as int16_t, hence the limit.
  width_ = std::clamp(width, 0, INT16_MAX);
  height_ = std::clamp(height, 0, INT16_MAX);
  pixels_.assign(size_t(width_) * height_, 0);
  depths_.assign(pixels_.size(), 1e20f);
  blended_.assign(pixels_.size(), 0);
  pass_ = 0;
  workers_.resize(ParallelSlotCount());
  // A power of two, so that AddSpan can find the band with a mask: 6 workers give 16 bands, 10
  // give 20 rounded up to 32.
  bandCount_ = int(std::bit_ceil(std::max<size_t>(16, 2 * workers_.size())));
  for (Worker& worker : workers_) {
    worker.bands.resize(bandCount_);
    for (auto& band : worker.bands) band.clear();
    worker.first = {kFar, kFar};
    worker.last = {-kFar, -kFar};
  }
}

void FragBuffer::AddSpan(int y, int x0, float depth0, int x1, float depth1, FragPen pen) {
  if (x0 > x1) return AddSpan(y, x1, depth1, x0, depth0, pen);
  const int left = std::max(x0, 0), right = std::min(x1, width_ - 1);
  if (y < 0 || y >= height_ || left > right) return;
  // The slope comes from the unclipped ends, and the depth is moved along to the first pixel kept:
  // from x -4 at depth 0 to x 6 at depth 1 the step is 0.1, and the span starts at x 0 with 0.4.
  const float step = x0 == x1 ? 0 : (depth1 - depth0) / (float(x1) - float(x0));
  const float depth = x0 == x1 ? std::min(depth0, depth1) : depth0 + step * (float(left) - float(x0));
  // Only the pen's own worker is written to, so threads that add at the same time need different
  // worker numbers, below the slot count Clear saw.
  Worker& worker = workers_[pen.worker];
  worker.first = {std::min(worker.first.x, left), std::min(worker.first.y, y)};
  worker.last = {std::max(worker.last.x, right), std::max(worker.last.y, y)};
  worker.bands[y & (bandCount_ - 1)].push_back(
      {depth, step, pen.color, int16_t(left), int16_t(y), int16_t(right - left + 1), pen.mode});
}

void FragBuffer::AddTriangle(FragPoint a, FragPoint b, FragPoint c, FragPen pen) {
  if (a.y > b.y) std::swap(a, b);
  if (b.y > c.y) std::swap(b, c);
  if (a.y > b.y) std::swap(a, b);
  // With all three corners on one row, this covers a to b and the single pass of the loop covers c
  // to b, so together they reach the outermost corners.
  if (a.y == c.y) AddSpan(a.y, a.x, a.depth, b.x, b.depth, pen);
  for (int y = std::max(a.y, 0); y <= std::min(c.y, height_ - 1); ++y) {
    const FragPoint along = Crossing(a, c, y), across = y <= b.y ? Crossing(a, b, y) : Crossing(b, c, y);
    AddSpan(y, along.x, along.depth, across.x, across.depth, pen);
  }
}

void FragBuffer::AddLine(FragPoint a, FragPoint b, FragPen pen) {
  if (a.y == b.y) return AddSpan(a.y, a.x, a.depth, b.x, b.depth, pen);
  if (std::abs(double(b.y) - a.y) >= std::abs(double(b.x) - a.x)) {
    if (a.y > b.y) std::swap(a, b);
    for (int y = std::max(a.y, 0); y <= std::min(b.y, height_ - 1); ++y) AddPoint(Crossing(a, b, y), 1, pen);
    return;
  }
  if (a.x > b.x) std::swap(a, b);
  const auto at = [&](int x) { return Transposed(Crossing(Transposed(a), Transposed(b), x)); };
  const int last = std::min(b.x, width_ - 1);
  // Neighbouring columns on the same row become one span: (0,0) to (4,2) gives x 0-1 on row 0, x 2
  // on row 1 and x 3-4 on row 2. The inner loop leaves x at the first column of the next run.
  for (int x = std::max(a.x, 0); x <= last;) {
    const FragPoint start = at(x);
    FragPoint end = start;
    for (FragPoint next; ++x <= last && (next = at(x)).y == start.y;) end = next;
    AddSpan(start.y, start.x, start.depth, end.x, end.depth, pen);
  }
}

void FragBuffer::AddLineFlat(IPoint a, IPoint b, FragPen pen) { AddLine({a.x, a.y, 0}, {b.x, b.y, 0}, pen); }

void FragBuffer::AddPointFlat(IPoint point, int size, FragPen pen) { AddPoint({point.x, point.y, 0}, size, pen); }

void FragBuffer::AddPoint(FragPoint point, int size, FragPen pen) {
  const int reach = size > 1;
  for (int row = -reach; row <= reach; ++row) {
    const int half = row ? 0 : reach;
    AddSpan(point.y + row, point.x - half, point.depth, point.x + half, point.depth, pen);
  }
}

/// Resolves bands first .. first + count - 1 of a buffer, each band's spans in worker order.
class ParallelFragRenderTask final : public ParallelTask {
 public:
  explicit ParallelFragRenderTask(FragBuffer& buffer) : buffer_(buffer) {}
  void Run(int first, int count, int) override {
    for (int band = first; band < first + count; ++band) buffer_.RenderBand(band);
  }

 private:
  FragBuffer& buffer_;
};

void FragBuffer::Render() {
  // Clear sets the marks and the counter to 0, so the first pass is 1 and matches no pixel yet.
  ++pass_;
  // One band a chunk on the parallel server; without one the bands resolve in turn.
  ParallelFragRenderTask task(*this);
  RunParallel(task, bandCount_, 1);
}

void FragBuffer::RenderBand(int band) {
  // Order matters here: a blend leaves the depth alone, so a normal span that comes later and
  // passes the depth test replaces the blended colour.
  for (Worker& worker : workers_) {
    for (const FragSpan& span : worker.bands[band]) {
      uint32_t* pixel = &pixels_[size_t(span.y) * width_ + span.x];
      float* stored = &depths_[size_t(span.y) * width_ + span.x];
      uint32_t* blended = &blended_[size_t(span.y) * width_ + span.x];
      for (int i = 0; i < span.count; ++i) {
        const float depth = span.depth + float(i) * span.step;
        if (span.mode == FRAG_FILL || (span.mode == FRAG_ZTEST && depth <= stored[i])) {
          pixel[i] = span.color;
        } else if (span.mode == FRAG_BLEND) {
          if (depth < stored[i] && blended[i] != pass_) {
            pixel[i] = Over(span.color, pixel[i]);
            blended[i] = pass_;
          }
        } else if (depth < stored[i]) {
          stored[i] = depth;
          if (span.mode == FRAG_NORMAL) pixel[i] = span.color;
        }
      }
    }
    worker.bands[band].clear();
  }
}

// Covers clipped spans added since Clear, including those that lose the depth test; Render doesn't
// reset it.
std::pair<IPoint, IPoint> FragBuffer::DrawnBox() const {
  IPoint first{kFar, kFar}, last{-kFar, -kFar};
  for (const Worker& worker : workers_) {
    first = {std::min(first.x, worker.first.x), std::min(first.y, worker.first.y)};
    last = {std::max(last.x, worker.last.x), std::max(last.y, worker.last.y)};
  }
  return {first, last};
}
