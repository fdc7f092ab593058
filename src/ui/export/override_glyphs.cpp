/*
 * Scales two-stroke designs to the size being drawn and tests points against them; HitStrokes
 * reads the strokes and tolerance that the last Build stored, and finds nothing before the first.
 */
#include "ui/export/override_glyphs.h"

#include <algorithm>

namespace {

Color Grey(int level) { return Color::FromPacked(PackColor(level, level, level)); }

}  // namespace

int GlyphBase::HitStrokes(double x, double y) const {
  // PointNearSegment compares the squared distance with its radius argument.
  const auto hits = [&](const GlyphSegment& stroke) { return PointNearSegment(x, y, stroke, tolerance_); };
  return std::ranges::any_of(strokes_, hits) ? 0 : -1;
}

void GlyphBase::SetStrokes(std::vector<GlyphSegment> design) {
  const double r = width / 2.0;
  // At a width of 20, r is 10: the tick's corner (-0.05, -0.40) lands at (-0.5, -4) pixels and the
  // tolerance becomes 1.
  for (GlyphSegment& stroke : design) stroke = {stroke.x0 * r, stroke.y0 * r, stroke.x1 * r, stroke.y1 * r};
  strokes_ = std::move(design);
  tolerance_ = r / 10;
}

void IncludedGlyph::Build() { SetStrokes({{-0.56, -0.04, -0.05, -0.40}, {-0.05, -0.40, 0.60, 0.50}}); }

void ExcludedGlyph::Build() { SetStrokes({{-0.5, -0.5, 0.5, 0.5}, {-0.5, 0.5, 0.5, -0.5}}); }

Dingbat& OverrideGlyph(bool tick, OverrideGlyphState state) {
  // The cross's hover grey is darker than the tick's.
  static IncludedGlyph tickChecked(Color::FromPacked(PackColor(127, 230, 142))), tickClear(Grey(120)),
      tickHover(Grey(180));
  static ExcludedGlyph crossChecked(Color::FromPacked(PackColor(249, 150, 124))), crossClear(Grey(120)),
      crossHover(Grey(140));
  switch (state) {
    // The cast gives both branches one type, since the two glyph classes convert to Dingbat but
    // not to each other.
    case OverrideGlyphState::Checked: return tick ? static_cast<Dingbat&>(tickChecked) : crossChecked;
    case OverrideGlyphState::Hover: return tick ? static_cast<Dingbat&>(tickHover) : crossHover;
    case OverrideGlyphState::Clear: break;
  }
  return tick ? static_cast<Dingbat&>(tickClear) : crossClear;
}
