#include "widgets/controls/glyph_button.h"

#include "widgets/paint/painter.h"

Color GlyphButtonBase::GetBackgroundColor() const {
  if (hovering && IsEnabled()) return ThemeColor(UiColor::ButtonHover);
  return Widget::GetBackgroundColor();
}

void GlyphButtonBase::SetBackgroundColor(Color) {
  toggles = true;
  Invalidate();
}

void GlyphButtonBase::ResizeEvent(SizeEvent& event) {
  const IPoint size{3 * event.size.x / 4, 3 * event.size.y / 4};
  if (size == glyphSize_) return;
  glyphSize_ = size;
  glyphCache_.clear();
}

void GlyphButtonBase::PaintEvent() {
  Painter painter(this);
  const MvRect client = ClientRect();
  const Color back = GetBackgroundColor();
  if (back.Packed() != 0) painter.Fill(client, back);
  if (glyphSize_.x <= 0 || glyphSize_.y <= 0) return;
  const Color ink = TextColor();
  std::shared_ptr<AlphaBitmap>& glyph = glyphCache_[ink.Packed()];
  if (!glyph) glyph = RenderGlyph(glyphSize_, ink);
  if (!glyph) return;
  painter.DrawImage(Bitmap(glyph), MvRect::FromSize((client.Width() - glyphSize_.x) / 2,
                                                    (client.Height() - glyphSize_.y) / 2, glyphSize_.x, glyphSize_.y));
}
