#include "ui/window/color_list_view.h"

#include <algorithm>
#include <cstdint>

#include "core/prefs/prefs.h"
#include "widgets/paint/painter.h"

namespace {

/// Whether any of red, green and blue, scaled to a byte, is not zero: a black colour draws nothing.
bool Shows(const Color& c) { return (int(c.r * 255) & 0xff) || (int(c.g * 255) & 0xff) || (int(c.b * 255) & 0xff); }

}  // namespace

Color ColorListView::GetBackgroundColor() const { return Color::FromPacked(PrefColor(UiColor::UIBackground)); }

void ColorListView::MousePressEvent(MouseEvent& event) {
  const int h = Unit();
  const int row = (offset.y + event.pos.y) / h;
  if (row < 0 || row >= Count()) return;
  const int width = uint16_t(Size().x);
  const int swatchColumn = width - h - kRightMargin - h / 4;
  if (event.pos.x <= swatchColumn) return;
  if (event.Right())
    Emit(&SwatchRightClicked, row);
  else if (event.Left())
    Emit(&Clicked, row);
  else
    return;
  event.accepted = true;
}

void ColorListView::PaintItem(Painter& painter, int row, const MvRect& rect) {
  const Color background = GetBackgroundColor();
  if (Shows(background)) painter.Fill(rect, background);
  const int top = rect.top + 1, bottom = rect.bottom - 1, side = bottom - top;
  const int right = rect.right - (side / 4 + kRightMargin);
  const MvRect swatch{right - side, top, right, bottom};
  const Color& colour = items[row].background;
  if (Shows(colour)) painter.Fill(swatch, colour);
  const auto darker = [](float c) { return std::clamp(c - 20.0f / 255, 0.0f, 1.0f); };
  painter.Frame(swatch, Color{darker(background.r), darker(background.g), darker(background.b), background.a});
  // Every row alike, in the pen's colour and the list's font: the list marks no row as current or selected. The flags
  // are those of other wrapped text, so a "&" in a name marks a mnemonic here too.
  painter.SetFont(Font());
  painter.Text(rect, items[row].text, painter.Pen().color, DT_VCENTER);
}
