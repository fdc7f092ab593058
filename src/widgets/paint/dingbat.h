// Small glyphs described by a hit test and rendered in the preferences' colours. For pictures, see icon_table.cpp.
#pragma once

#include <vector>

#include "core/prefs/ui_colors.h"
#include "widgets/paint/bitmap.h"

/// Coordinates are pixels from the centre, y upward. Keep a glyph (often as a static) so that its image is reused.
class Dingbat {
 public:
  virtual ~Dingbat() = default;

  /// The index of the colour at a point, or -1.
  virtual int HitTest(double x, double y) const = 0;
  /// The colour preferences the glyph is drawn in, by colour index; none for a glyph drawn in Colors().
  virtual std::vector<UiColor> GetColor() const { return {}; }
  /// The colours themselves, taken only when GetColor names none.
  virtual std::vector<Color> Colors() const { return {}; }
  /// Prepares for a new `width` and `height`.
  virtual void Build() {}
  virtual int Alpha(int /*colorIndex*/) const { return 255; }

  /// False when the size and colours are as before, and the image with them.
  bool Render(int newWidth, int newHeight);
  /// Renders at the rectangle's size if need be, and draws.
  void Draw(Painter& painter, const MvRect& rect);
  /// RGBA, top row first.
  std::vector<uint8_t> Rasterize(int density) const;

  int width = 0, height = 0;
  Bitmap image;

 private:
  std::vector<Color> colors_;
};

struct GlyphSegment {
  double x0, y0, x1, y1;
};

/// True when the point projects between the segment's ends and lies within the radius of it.
bool PointNearSegment(double x, double y, const GlyphSegment& segment, double radiusSquared);

/// Straight strokes one unit thick in a box 16 units wide.
class WireframeIcon : public Dingbat {
 public:
  WireframeIcon(UiColor color, std::vector<GlyphSegment> design) : color_(color), design_(std::move(design)) {}
  int HitTest(double x, double y) const override;
  std::vector<Color> Colors() const override;

 private:
  UiColor color_;
  std::vector<GlyphSegment> design_;
};

struct DownArrow : WireframeIcon {
  explicit DownArrow(UiColor color) : WireframeIcon(color, {{0, -2, -4, 2}, {0, -2, 4, 2}}) {}
};
struct LeftArrow : WireframeIcon {
  explicit LeftArrow(UiColor color) : WireframeIcon(color, {{-2, 0, 2, -4}, {-2, 0, 2, 4}}) {}
};
struct RightArrow : WireframeIcon {
  explicit RightArrow(UiColor color) : WireframeIcon(color, {{2, 0, -2, -4}, {2, 0, -2, 4}}) {}
};

/// The navigation arrows, each with a shaft behind its tip: back, forward and up to the parent.
struct NavLeftArrow : WireframeIcon {
  static std::vector<GlyphSegment> Design() { return {{-5, 0, -1, -4}, {-5, 0, -1, 4}, {-5, 0, 5, 0}}; }
  explicit NavLeftArrow(UiColor color = UiColor::UIText) : WireframeIcon(color, Design()) {}
};
struct NavRightArrow : WireframeIcon {
  static std::vector<GlyphSegment> Design() { return {{5, 0, 1, -4}, {5, 0, 1, 4}, {5, 0, -5, 0}}; }
  explicit NavRightArrow(UiColor color = UiColor::UIText) : WireframeIcon(color, Design()) {}
};
struct NavUpArrow : WireframeIcon {
  static std::vector<GlyphSegment> Design() { return {{0, 5, -4, 1}, {0, 5, 4, 1}, {0, 5, 0, -5}}; }
  explicit NavUpArrow(UiColor color = UiColor::UIText) : WireframeIcon(color, Design()) {}
};

/// The chevron of drop-down boxes, trees and folding panels, centred in a square `cell`.
void PaintChevron(Painter& painter, const MvRect& cell, bool down, bool enabled = true);
