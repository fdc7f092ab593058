/*
 * Draws boxes, lines, text and images on a device context, and keeps brushes made of colour
 * preferences. A Painter either borrows its context or gets one from the window, which it then has
 * to release. It also owns the pen it creates when no stock pen will do, and one memory context
 * that its image calls share. The preference brushes belong to no painter: they stay in one map
 * until ReleasePrefBrushes empties it.
 */
#include "widgets/paint/painter.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"
#include "widgets/paint/bitmap.h"
#include "widgets/paint/wrapped_text.h"

namespace {

/// A device colour: each component times 255, truncated (1 gives 255, 0.999 gives 254), kept within a byte.
COLORREF DeviceColor(const Color& color) {
  const auto byte = [](float v) { return static_cast<int>(std::clamp(v, 0.0f, 1.0f) * 255); };
  return PackColor(byte(color.r), byte(color.g), byte(color.b));
}

// CLR_INVALID stands for "no fill". Black packs to 0 and so counts as none, and so does a colour
// that truncates to it: 0.003 * 255 is 0.765, which becomes 0.
COLORREF FillColor(Color color) { return color.IsSet() && DeviceColor(color) ? DeviceColor(color) : CLR_INVALID; }

/// Each colour preference's brush, with the colour it was made of.
std::map<UiColor, std::pair<COLORREF, HBRUSH>>& PrefBrushes() {
  static std::map<UiColor, std::pair<COLORREF, HBRUSH>> brushes;
  return brushes;
}

}  // namespace

Color ThemeColor(UiColor color) { return Color::FromPacked(PrefColor(color)); }

// A new entry has a null brush and is filled at once. When the preference's colour has changed,
// the old brush is deleted here, so a handle must not be kept across such a change.
HBRUSH GetPrefBrush(UiColor color) {
  auto& [value, brush] = PrefBrushes()[color];
  if (!brush || value != PrefColor(color)) {
    if (brush) DeleteObject(brush);
    value = PrefColor(color);
    brush = CreateSolidBrush(value);
  }
  return brush;
}

void ReleasePrefBrushes() {
  for (const auto& [color, made] : PrefBrushes()) DeleteObject(made.second);
  // Without this the map would go on handing out deleted handles.
  PrefBrushes().clear();
}

Color Lighten(Color color, int levels) {
  const auto shift = [&](float component) { return std::clamp(component + levels / 255.f, 0.f, 1.f); };
  return {shift(color.r), shift(color.g), shift(color.b), color.a};
}

Color SelectionColor(Color background, bool focused) {
  return background.Mixed(ThemeColor(UiColor::ListboxHighl), focused ? 1 : 0.4f);
}

Painter::Painter(HDC context) : dc(context) {
  SetBkMode(dc, TRANSPARENT);
  SetTextAlign(dc, TA_LEFT | TA_TOP);
  SetBrush(Color{0, 0, 0});
  // The pen held so far has an unset colour, so SetPen sees a difference and really selects this
  // one.
  SetPen({Color{1, 1, 1}});
}

Painter::Painter(Widget* widget) : Painter(widget->paintDC ? widget->paintDC : GetDC(widget->window)) {
  // Only a context that came from GetDC is given back; the widget's own paint context stays with
  // its owner.
  if (!widget->paintDC) releaseTo_ = widget->window;
  SetFont(widget->Font());
}

Painter::~Painter() {
  if (createdPen_) DeleteObject(createdPen_);
  if (memoryDC_) DeleteDC(memoryDC_);
  if (releaseTo_) ReleaseDC(releaseTo_, dc);
}

void Painter::SetBrush(Ink color) {
  // The stock brush takes its colour from the context, so there is no object to create or delete.
  SelectObject(dc, GetStockObject(color.IsSet() ? DC_BRUSH : NULL_BRUSH));
  if (color.IsSet()) SetDCBrushColor(dc, DeviceColor(color));
}

void Painter::SetPen(const PenSpec& pen) {
  // The new pen is stored in the same step that compares it with the old one; an equal pen needs
  // no further call.
  if (pen == std::exchange(pen_, pen)) return;
  if (createdPen_) DeleteObject(std::exchange(createdPen_, nullptr));
  if (!pen.color.IsSet()) {
    SelectObject(dc, GetStockObject(NULL_PEN));
  } else if (pen.width == 1 && pen.style == PenSpec::kSolid) {
    // A solid line one pixel wide is served by the stock pen, coloured through the context. Other
    // widths and styles need a pen of their own.
    SelectObject(dc, GetStockObject(DC_PEN));
    SetDCPenColor(dc, DeviceColor(pen.color));
  } else {
    const int style = pen.style == PenSpec::kDotted ? PS_DOT : pen.style == PenSpec::kDashed ? PS_DASH : PS_SOLID;
    createdPen_ = CreatePen(style, pen.width, DeviceColor(pen.color));
    SelectObject(dc, createdPen_);
  }
}

void Painter::SetFont(const FontSpec& font) { SelectObject(dc, FontCache::Find(font)); }

void Painter::Fill(const MvRect& rect, Ink color) {
  if (FillColor(color) != CLR_INVALID && !rect.IsEmpty()) FillSolidRect(dc, ToRECT(rect), DeviceColor(color));
}

void Painter::Frame(const MvRect& rect, Ink color) { RoundBox(rect, Color::Unset(), color, 0); }

void Painter::RoundBox(const MvRect& rect, Ink fill, Ink border, double radius) {
  // The two colours are treated differently: a black fill is left out like an unset one, but a
  // black border is drawn.
  DrawRoundBox(dc, ToRECT(rect), radius, FillColor(fill), border.IsSet() ? DeviceColor(border) : CLR_INVALID);
}

void Painter::Line(IPoint from, IPoint to, Ink color) {
  SetPen({color});
  MoveToEx(dc, from.x, from.y);
  // LineTo leaves out its end point: a thin line from x = 2 to x = 5 covers 2, 3 and 4.
  LineTo(dc, to.x, to.y);
}

void Painter::Text(const MvRect& rect, std::string_view text, Ink color, UINT format) {
  if (text.empty() || !color.IsSet()) return;
  SetTextColor(dc, DeviceColor(color));
  RECT box = ToRECT(rect);
  DrawWrappedText(dc, text, box, format);
}

void Painter::TextAt(IPoint at, std::string_view text, Ink color, UINT alignment) {
  if (text.empty() || !color.IsSet()) return;
  SetTextColor(dc, DeviceColor(color));
  // The alignment is put back afterwards, since the context may be used directly between calls.
  const UINT previous = SetTextAlign(dc, alignment | TA_TOP);
  TextOut(dc, at.x, at.y, text);
  SetTextAlign(dc, previous);
}

IPoint Painter::TextSize(std::string_view text) const {
  // The rectangle has no width, which the line breaking takes as no limit, so only carriage
  // returns start a new line.
  RECT rect{};
  DrawWrappedText(dc, text, rect, DT_CALCRECT | DT_NOPREFIX);
  return {rect.right, rect.bottom};
}

void Painter::Icon(const MvRect& rect, std::string_view name, Ink color, int size, float opacity) {
  if (size == 0) size = std::min(rect.Width(), rect.Height());
  // An odd pixel of space goes to the left and top: 16 in a width of 21 leaves (5 + 1) / 2 = 3
  // before the icon and 2 after it.
  DrawImage(IconBitmap(name, size, color, opacity),
            MvRect::FromSize(rect.left + (rect.Width() - size + 1) / 2, rect.top + (rect.Height() - size + 1) / 2, size,
                             size));
}

void Painter::DrawImage(const Bitmap& image, int srcX, int srcY, int srcWidth, int srcHeight, int x, int y, int width,
                        int height) {
  if (!image) return;
  if (!memoryDC_) memoryDC_ = CreateCompatibleDC(dc);
  SelectObject(memoryDC_, image.bitmap->Realize());
  // In an image 64 rows high, 20 rows from row 10 leave 64 - 30 = 34 below them, which is where
  // the part starts when counted from the other end.
  const int rowsBelow = image.bitmap->Size().y - (image.area.top + srcY + srcHeight);  // the store runs bottom-up
  AlphaBlend(dc, x, y, width ? width : srcWidth, height ? height : srcHeight, memoryDC_, image.area.left + srcX,
             rowsBelow, srcWidth, srcHeight);
}

void Painter::DrawImage(const Bitmap& image, const MvRect& rect) {
  if (!rect.IsEmpty())
    DrawImage(image, 0, 0, image.area.Width(), image.area.Height(), rect.left, rect.top, rect.Width(), rect.Height());
}

void PaintButtonGradient(Painter& painter, const MvRect& rect, Ink top, Ink middle, Ink bottom, double fraction) {
  if (!PrefBool(Pref::btn_gradient)) return painter.Fill(rect, middle);
  const double middleRow = rect.top + rect.Height() * fraction;
  const COLORREF centre = DeviceColor(middle), upper = DeviceColor(top), lower = DeviceColor(bottom);
  for (int y = rect.top; y < rect.bottom; ++y) {
    const bool above = y < middleRow;
    // t is 1 at the top row and falls to 0 at the middle, then rises towards 1 at the bottom. With
    // 20 rows and a fraction of 0.5, row 5 has t = 0.5 and takes a quarter of the edge colour. A
    // fraction of 0 or 1 puts all rows on one side, so the divisor is not 0.
    const double t = (y - middleRow) / ((above ? rect.top : rect.bottom) - middleRow);
    const COLORREF edge = above ? upper : lower;
    // Each byte of the row is mixed from the bytes of the two colours and rounded to the nearest.
    const auto channel = [&](int shift) {
      const int from = int(centre >> shift & 0xFF), to = int(edge >> shift & 0xFF);
      return int(std::lround(from + (to - from) * t * t));
    };
    FillSolidRect(painter.dc, {rect.left, y, rect.right, y + 1}, PackColor(channel(0), channel(8), channel(16)));
  }
}
