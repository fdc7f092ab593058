// The tick and the cross of the object override rows: glyphs of one colour made of two straight strokes, sized to the
// box they are drawn in. Six of them, shared by every row, cache their images.
#pragma once

#include <vector>

#include "widgets/paint/dingbat.h"

/// Two strokes in one colour. The strokes are rebuilt for each size: r is half the width, and a point lies on a
/// stroke when its squared distance from it is at most r / 10 (about 2 pixels wide in a 20-pixel box).
/// Only the tick and the cross are made; each answers its own hit test and builds its own strokes.
class GlyphBase : public Dingbat {
 public:
  int HitTest(double x, double y) const override = 0;
  void Build() override = 0;
  std::vector<Color> Colors() const override { return colors_; }

 protected:
  explicit GlyphBase(Color color) : colors_{color} {}
  /// The strokes' ends as multiples of r, in the glyph frame (origin at the centre, y upward).
  void SetStrokes(std::vector<GlyphSegment> design);
  /// 0 on a stroke, -1 elsewhere.
  int HitStrokes(double x, double y) const;

 private:
  std::vector<Color> colors_;
  std::vector<GlyphSegment> strokes_;  ///< in pixels
  double tolerance_ = 0;
};

class IncludedGlyph : public GlyphBase {
 public:
  explicit IncludedGlyph(Color color) : GlyphBase(color) {}
  int HitTest(double x, double y) const override { return HitStrokes(x, y); }
  void Build() override;
};

class ExcludedGlyph : public GlyphBase {
 public:
  explicit ExcludedGlyph(Color color) : GlyphBase(color) {}
  int HitTest(double x, double y) const override { return HitStrokes(x, y); }
  void Build() override;
};

/// The shared glyph of a box: the tick (`tick`) or the cross, as drawn when checked, clear, or clear under the mouse.
enum class OverrideGlyphState { Checked, Clear, Hover };
Dingbat& OverrideGlyph(bool tick, OverrideGlyphState state);
