// Square push buttons that show one glyph in the button's text colour instead of a caption.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "widgets/controls/push_button.h"
#include "widgets/paint/dingbat.h"

/// Draws the glyph that a derived class renders, centred at three quarters of each side, over the background. It
/// draws no frame, no pressed look and no caption: the hover background and the colour of a disabled glyph are the
/// only states it shows. Each colour is rendered once for each glyph size.
class GlyphButtonBase : public PushButton {
 public:
  explicit GlyphButtonBase(Widget* parent) : PushButton(parent) {}

  IPoint SizeHint() override { return {Unit(), Unit()}; }
  /// The widget's own background, or the interface background; the hover colour while hovered and enabled.
  Color GetBackgroundColor() const override;
  /// A glyph button has no face to colour: this only makes it latch.
  void SetBackgroundColor(Color color) override;
  void ResizeEvent(SizeEvent& event) override;
  void PaintEvent() override;

  /// The glyph rendered at `size` in exactly `color`, at both densities. The image outlives what rendered it.
  virtual std::shared_ptr<AlphaBitmap> RenderGlyph(IPoint size, Color color) const = 0;

  IPoint GlyphSize() const { return glyphSize_; }
  int CachedGlyphs() const { return int(glyphCache_.size()); }

 private:
  /// By colour, 0x00BBGGRR, rendered at `glyphSize_`.
  std::map<uint32_t, std::shared_ptr<AlphaBitmap>> glyphCache_;
  IPoint glyphSize_{0, 0};
};

/// A glyph button for the glyph kind T, a Dingbat: Add<GlyphButton<NavLeftArrow>>().
template <class T>
class GlyphButton final : public GlyphButtonBase {
 public:
  /// T in the colours given here rather than the preferences'.
  class Renderer final : public T {
   public:
    explicit Renderer(Color color) : colors_{color} {}
    std::vector<Color> Colors() const override { return colors_; }

   private:
    std::vector<Color> colors_;
  };

  explicit GlyphButton(Widget* parent) : GlyphButtonBase(parent) {}

  std::shared_ptr<AlphaBitmap> RenderGlyph(IPoint size, Color color) const override {
    Renderer glyph(color);
    glyph.Render(size.x, size.y);
    return glyph.image.bitmap;
  }
};
