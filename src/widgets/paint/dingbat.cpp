/*
 * Renders small glyphs by asking HitTest about sample points, and keeps the image until the size
 * or colours change. Draw calls Render, which settles the colours, lets Build prepare and
 * rasterizes both densities; the index from HitTest then picks among those colours.
 */
#include "widgets/paint/dingbat.h"

#include <algorithm>
#include <cmath>

#include "widgets/paint/painter.h"

bool Dingbat::Render(int newWidth, int newHeight) {
  std::vector<Color> colors;
  for (const UiColor preference : GetColor()) colors.push_back(ThemeColor(preference));
  if (colors.empty()) colors = Colors();
  if (colors == colors_ && newWidth == width && newHeight == height) return false;
  colors_ = std::move(colors);
  width = newWidth;
  height = newHeight;
  // HitTest may use what Build prepares, and Build the new size, so this order matters.
  Build();
  image = std::make_shared<AlphaBitmap>(IPoint{width, height}, Rasterize(1), Rasterize(2));
  return true;
}

void Dingbat::Draw(Painter& painter, const MvRect& rect) {
  if (rect.IsEmpty()) return;
  Render(rect.Width(), rect.Height());
  painter.DrawImage(image, rect);
}

std::vector<uint8_t> Dingbat::Rasterize(int density) const {
  constexpr int kSamples = 8;  // each way, in every pixel
  const double step = 1.0 / (density * kSamples);
  std::vector<uint8_t> pixels;
  for (int row = 0; row < height * density; ++row) {
    for (int column = 0; column < width * density; ++column) {
      double red = 0, green = 0, blue = 0, alpha = 0;
      for (int i = 0; i < kSamples * kSamples; ++i) {
        // Samples lie at subcell centres: for 16 × 16 at density 1 the first is (-7.9375, 7.9375).
        const int hit = HitTest((column * kSamples + i % kSamples + 0.5) * step - width / 2.0,
                                height / 2.0 - (row * kSamples + i / kSamples + 0.5) * step);
        if (hit < 0 || hit >= int(colors_.size())) continue;
        const double weight = Alpha(hit);
        red += colors_[hit].r * weight, green += colors_[hit].g * weight, blue += colors_[hit].b * weight;
        alpha += weight;
      }
      // Colour is averaged over the hits alone, so misses lower only alpha. 16 hits of 64 at 255
      // give 4080 / 64, rounded to 64.
      for (const double sum : {red, green, blue}) pixels.push_back(alpha ? uint8_t(std::lround(255 * sum / alpha)) : 0);
      pixels.push_back(uint8_t(std::lround(alpha / (kSamples * kSamples))));
    }
  }
  return pixels;
}

bool PointNearSegment(double x, double y, const GlyphSegment& segment, double radiusSquared) {
  const double dx = segment.x1 - segment.x0, dy = segment.y1 - segment.y0, lengthSquared = dx * dx + dy * dy;
  x -= segment.x0, y -= segment.y0;
  const double along = x * dx + y * dy, across = x * dy - y * dx;
  // Both sides are scaled by the squared length, which spares a root and a division. From (0, 0)
  // to (4, 0), the point (2, 0.4) has along 8 of 16 and across² 2.56 ≤ 4.
  return lengthSquared > 0 && along >= 0 && along <= lengthSquared && across * across <= radiusSquared * lengthSquared;
}

int WireframeIcon::HitTest(double x, double y) const {
  const double unit = width / 16.0;
  // 0.25 is half a unit squared, hence strokes one unit thick.
  const auto hits = [&](const GlyphSegment& segment) { return PointNearSegment(x / unit, y / unit, segment, 0.25); };
  return std::ranges::any_of(design_, hits) ? 0 : -1;
}

std::vector<Color> WireframeIcon::Colors() const { return {ThemeColor(color_)}; }

void PaintChevron(Painter& painter, const MvRect& cell, bool down, bool enabled) {
  painter.Icon(cell, down ? "chevron-down" : "chevron-right",
               enabled ? UiColor::ComboDropArrow : UiColor::ComboDropDisab, 2 * cell.Height() / 3);
}
