// The mark of a check box: a tick, or the square of the indeterminate state.
#pragma once

#include "widgets/paint/dingbat.h"

/// Colour 0 is "Checkbox off rim"; colour 1, of the tick's stroke, is "Checkbox mark" (the rim's colour again on a
/// disabled box).
class Tick final : public Dingbat {
 public:
  enum Kind { kNothing = 0, kEnabled = 1, kDisabled = 2, kIndeterminate = 3 };

  explicit Tick(int kind) : kind(kind) {}
  /// One glyph of each kind, made on first use and kept for the run, so that its image is reused.
  static Tick& OfKind(int kind);

  int HitTest(double x, double y) const override;
  std::vector<Color> Colors() const override;
  void Build() override;

  int kind;
  // What Build makes of the size, in glyph pixels from the centre with y upward.
  double innerLeft = 0, innerBottom = 0, innerRight = 0, innerTop = 0;
  /// The indeterminate square is [-halfSide, halfSide] each way.
  double halfSide = 0;
  /// The stroke goes from `down`'s start to the lowest point and up along `up`.
  GlyphSegment down{}, up{};
  /// The largest squared distance from the stroke that it covers.
  double reachSquared = 0;
};
