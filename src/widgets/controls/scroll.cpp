#include "widgets/controls/scroll.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/platform/gdi.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"
#include "widgets/cursors.h"
#include "widgets/paint/painter.h"
#include "widgets/paint/wrapped_text.h"

namespace {

constexpr int kShortestThumb = 20;
constexpr UINT_PTR kHoverTimer = 2;
constexpr UINT kHoverCheckMs = 100;

int Round(double value) { return int(std::lround(value)); }

}  // namespace

MvRect RScroll::BarRect() const {
  const MvRect client = host_->ClientRect();
  return {client.right - BarWidth(), client.top, client.right, client.bottom};
}

Color RScroll::BarColor(bool hovered) const { return Lighten(host_->GetBackgroundColor(), hovered ? 20 : 0); }

void RScroll::ScrollTo(int position) {
  SetScrollPos(std::clamp(position, 0, MaxScrollPos()));
  ScrollChanged();
}

RScroll::Thumb RScroll::PlaceThumb(int content) const {
  const MvRect bar = BarRect();
  const int travel = std::max(1, content - VisibleSize());
  const double pixelsPerUnit = double(std::max(1, bar.Height())) / std::max(1, content - 1);
  const Thumb thumb{bar.top + Round(pixelsPerUnit * ScrollPos()),
                    bar.top + Round(pixelsPerUnit * (VisibleSize() + ScrollPos() - 1)), 1 / pixelsPerUnit};
  if (thumb.bottom - thumb.top >= kShortestThumb) return thumb;
  const double unitsPerPixel = double(travel) / std::max(1, bar.Height() - kShortestThumb);
  const int top = bar.top + Round(ScrollPos() / unitsPerPixel);
  return {top, top + kShortestThumb - 1, unitsPerPixel};
}

void RScroll::SetHovered(bool hovered) {
  if (dragging_ || hovered == hovered_) return;
  hovered_ = hovered;
  if (hovered) {
    SetTimer(host_->window, kHoverTimer, kHoverCheckMs);
  } else {
    KillTimer(host_->window, kHoverTimer);
  }
  ScrollChanged();
}

void RScroll::PressBar(bool doubleClick, int y) {
  const Thumb thumb = PlaceThumb(ContentSize());
  const int page = std::max(1, VisibleSize() - LineStep());
  if (doubleClick) return ScrollTo(Round(thumb.unitsPerPixel * (y - BarRect().top - (thumb.bottom - thumb.top) / 2)));
  if (y < thumb.top || y > thumb.bottom) return ScrollTo(ScrollPos() + (y < thumb.top ? -page : page));
  tookCapture_ = CaptureOnDrag() && !host_->HasCapture();
  if (tookCapture_) host_->CaptureMouse();
  dragging_ = true;
  startPos_ = ScrollPos();
  pressY_ = y;
}

bool RScroll::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  IPoint pos = MessagePoint(lParam);
  switch (message) {
    case WM_SIZE: hoverRect_ = {}; return false;
    case WM_TIMER:
      pos = host_->PointerPos();
      if (wParam == kHoverTimer && !hoverRect_.Contains(pos.x, pos.y)) SetHovered(false);
      return false;
    case WM_MOUSEMOVE: SetHovered(hoverRect_.Contains(pos.x, pos.y)); return dragging_;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: return dragging_ || (MaxScrollPos() > 0 && BarRect().Contains(pos.x, pos.y));
    case WM_LBUTTONUP:
    case WM_CAPTURECHANGED: return dragging_;
    default: return false;
  }
}

void RScroll::HandleMouse(UINT message, WPARAM, LPARAM lParam) {
  const int y = MessagePoint(lParam).y;
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (!dragging_) PressBar(message == WM_LBUTTONDBLCLK, y);
      break;
    case WM_MOUSEMOVE:
      if (dragging_) ScrollTo(startPos_ + Round(PlaceThumb(ContentSize()).unitsPerPixel * (y - pressY_)));
      break;
    case WM_LBUTTONUP:
      if (!std::exchange(dragging_, false)) break;
      if (std::exchange(tookCapture_, false)) ReleaseCapture();
      break;
    case WM_CAPTURECHANGED:
      if (!std::exchange(dragging_, false)) break;
      tookCapture_ = false;
      ScrollTo(startPos_);
      break;
    default: break;
  }
}

std::vector<Color> ScrollCap::Colors() const {
  return {ThemeColor(highlighted_ ? UiColor::ScrollerHighlKnob : UiColor::ScrollerKnob)};
}

void RScroll::PaintThumb(Painter& painter, const MvRect& thumb) const {
  const Color knob = ThemeColor(hovered_ ? UiColor::ScrollerHighlKnob : UiColor::ScrollerKnob);
  const int width = thumb.Width(), half = width / 2;
  if (!PrefBool(Pref::roundScroll) || width <= 0) return painter.Fill(thumb, knob);
  // Each pair keeps its own image: normal and highlighted, for normal and for double-resolution pixels.
  static ScrollCap caps[2][2] = {{ScrollCap(false), ScrollCap(true)}, {ScrollCap(false), ScrollCap(true)}};
  ScrollCap& cap = caps[DoubleDensity()][hovered_];
  const auto disc = [&](int top) { cap.Draw(painter, MvRect::FromSize(thumb.left, top, width, width)); };
  if (thumb.Height() > (width & ~1)) {
    painter.Fill({thumb.left, thumb.top + half, thumb.right, thumb.bottom - half}, knob);
    disc(thumb.top);
    disc(thumb.bottom - width);
  } else {
    disc((thumb.top + thumb.bottom - width) / 2);
  }
}

void RScroll::Paint(Painter& painter) {
  hoverRect_ = {};
  if (MaxScrollPos() == 0) return;
  MvRect bar = BarRect();
  const Thumb thumb = PlaceThumb(ScrollRange());
  const auto fill = [&](const MvRect& rect, const Color& color) {
    // A black track is left unpainted.
    if ((color.Packed() & 0xFFFFFF) != 0) painter.Fill(rect, color);
  };
  // An idle thin bar shows the track's colour at its sides, and is hovered only over its narrowed thumb.
  if (!hovered_ && ThinWhenIdle()) {
    const int side = bar.Width() / 5;
    fill({bar.left, bar.top, bar.left + side, bar.bottom}, BarColor(false));
    fill({bar.right - side, bar.top, bar.right, bar.bottom}, BarColor(false));
    bar = bar.Inflated(-side, 0);
  }
  const int half = bar.Width() / 2;
  fill({bar.left, bar.top, bar.right, thumb.top + half}, BarColor(hovered_));
  fill({bar.left, thumb.bottom - half, bar.right, bar.bottom}, BarColor(hovered_));
  hoverRect_ = {bar.left, thumb.top, bar.right, thumb.bottom};
  PaintThumb(painter, hoverRect_);
}

void ScrollBar::SetScrollPos(int newPosition) {
  position = newPosition;
  Emit(&valueChanged, position);
}

LRESULT ScrollBar::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  return HandleScrollMessage(message, wParam, lParam) ? 0 : Widget::WindowProc(message, wParam, lParam);
}

void ScrollBar::PaintEvent() {
  Painter painter(this);
  painter.Fill(ClientRect(), GetBackgroundColor());
  Paint(painter);
}

void ScrollableLabel::SetText(std::string_view newText) {
  StaticWidgetBase::SetText(newText);
  Rewrap();
}

void ScrollableLabel::Rewrap() {
  contentHeight_ = TextMeasurer(Font(), window).Measure(text, BarRect().left).y;
  ScrollTo(position_);
}

LRESULT ScrollableLabel::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  return HandleScrollMessage(message, wParam, lParam) ? 0 : StaticWidgetBase::WindowProc(message, wParam, lParam);
}

void ScrollableLabel::PaintEvent() {
  Painter painter(this);
  painter.Fill(ClientRect(), GetBackgroundColor());
  // Whole lines only: one that the scrolling has moved partly above the top is left out rather than cut.
  std::string shown = text;
  std::erase(shown, '\n');  // carriage returns end the paragraphs
  const int width = BarRect().left, bottom = ClientRect().bottom;
  int y = -position_;
  for (const std::string_view line : BreakTextIntoLines(painter.dc, shown, width)) {
    if (y >= bottom) break;
    const int height = MeasureText(painter.dc, line).cy;
    if (y >= 0) painter.Text({0, y, width, y + height}, line, UiColor::UIText, DT_SINGLELINE | DT_NOPREFIX);
    y += height;
  }
  Paint(painter);
}

void ScrollableLabel::MouseWheelEvent(WheelEvent& event) {
  event.accepted = MaxScrollPos() > 0;
  if (event.accepted) ScrollTo(position_ - wheel_.Add(event.delta) * Unit());
}

void ScrollableLabel::MouseReleaseEvent(MouseEvent& event) {
  if (event.Left()) SetFocus();
}

void ScrollableLabel::KeyPressEvent(KeyEvent& event) {
  if (MaxScrollPos() == 0) return;  // all of the text shows: the keys are the dialog's
  switch (event.key) {
    case VK_PRIOR: ScrollTo(position_ - VisibleSize()); break;
    case VK_NEXT: ScrollTo(position_ + VisibleSize()); break;
    case VK_HOME: ScrollTo(0); break;
    case VK_END: ScrollTo(MaxScrollPos()); break;
    case VK_UP: ScrollTo(position_ - Unit()); break;
    case VK_DOWN: ScrollTo(position_ + Unit()); break;
    default: return;
  }
  event.accepted = true;
}
