// The scroll bars of a window's frame, and the "SCROLLBAR" class.
#include <QScrollBar>

#include "core/platform/controls.h"
#include "core/platform/qt/native_window.h"

using namespace platform;

namespace {

// Keeps the range as the program gave it beside Qt's own, because the two end differently: Qt's
// maximum is the furthest position, a page short of the program's. A range of 0 to 100 with a page
// of 10 lets the slider reach 90.
class Scroller : public QScrollBar {
 public:
  /// Reports to `target`, naming `control` as the sender.
  Scroller(bool horizontal, QWidget* parent, HWND target, HWND control)
      : QScrollBar(horizontal ? Qt::Horizontal : Qt::Vertical, parent) {
    setFocusPolicy(Qt::NoFocus);
    Set({.nMax = 100, .nPage = 10});
    // This signal comes from the user's actions and not from setValue, so Set sends no messages.
    // Qt emits it with sliderPosition already moved but value still old, hence the former in the
    // message.
    connect(this, &QAbstractSlider::actionTriggered, [=, this](int action) {
      SendMessage(target, horizontal ? WM_HSCROLL : WM_VSCROLL, MAKEWPARAM(CodeOf(action), sliderPosition()), control);
    });
  }

  void Set(const SCROLLINFO& info) {
    if (info.fMask & SIF_RANGE) first_ = info.nMin, last_ = info.nMax;
    if (info.fMask & SIF_PAGE) setPageStep(int(info.nPage));
    // The page must be set first, as the furthest position depends on it. A range of 0 to 5 with a
    // page of 10 would end at -5; it is held at 0, which leaves nothing to scroll.
    setRange(first_, std::max(last_ - pageStep(), first_));
    // Last, because Qt clamps the value to the range in force: 95 becomes 90 when the furthest
    // position is 90.
    if (info.fMask & SIF_POS) setValue(info.nPos);
  }

  void Get(SCROLLINFO& info) const {
    if (info.fMask & SIF_RANGE) info.nMin = first_, info.nMax = last_;
    if (info.fMask & SIF_PAGE) info.nPage = pageStep();
    if (info.fMask & SIF_POS) info.nPos = value();
    if (info.fMask & SIF_TRACKPOS) info.nTrackPos = sliderPosition();
  }

 private:
  // Drags and jumps to either end all go out as SB_THUMBTRACK, with the new position in the
  // message.
  static int CodeOf(int action) {
    switch (action) {
      case SliderSingleStepSub: return SB_LINEUP;
      case SliderSingleStepAdd: return SB_LINEDOWN;
      case SliderPageStepSub: return SB_PAGEUP;
      case SliderPageStepAdd: return SB_PAGEDOWN;
      default: return SB_THUMBTRACK;
    }
  }

  int first_ = 0, last_ = 0;
};

// In the order of SB_HORZ and SB_VERT, as the native record's scrollBars are.
constexpr DWORD kBarStyles[] = {WS_HSCROLL, WS_VSCROLL};

// Makes a bar when it is first needed, hidden until PlaceScrollBars shows it. It is a child of the
// view's parent, so it lies beside the view and not over it. SB_CTL and SB_BOTH get null.
Scroller* BuiltInBar(HWND handle, int bar) {
  NativeWindow* native = NativeOf(handle);
  if (!native || (bar != SB_HORZ && bar != SB_VERT)) return nullptr;
  if (!native->scrollBars[bar]) {
    native->scrollBars[bar] = new Scroller(bar == SB_HORZ, native->view->parentWidget(), handle, nullptr);
    native->scrollBars[bar]->hide();
  }
  return static_cast<Scroller*>(native->scrollBars[bar].data());
}

LRESULT ScrollBarProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  NativeWindow* native = NativeOf(window);
  // The shape at creation settles the direction for good: wider than tall is horizontal, a square
  // is vertical. The message then goes on to DefWindowProc below.
  if (native && message == WM_CREATE) {
    native->control =
        new Scroller(native->view->width() > native->view->height(), native->view, GetParent(window), window);
    native->control->setGeometry(native->view->rect());
  }
  auto* bar = native ? static_cast<Scroller*>(native->control.data()) : nullptr;
  if (!bar) return DefWindowProc(window, message, wParam, lParam);
  SCROLLINFO now;
  // Taken before any change, because several replies give the old position.
  bar->Get(now);
  switch (message) {
    case SBCM_SETPOS: bar->setValue(int(wParam)); return now.nPos == int(wParam) ? 0 : now.nPos;
    case SBCM_GETPOS: return now.nPos;
    case SBCM_SETRANGE:
    case SBCM_SETRANGEREDRAW: {
      // A position that the new range leaves out goes to its start: at 50, a range of 0 to 20 sets
      // 0 and answers 50.
      const bool outside = now.nPos < int(wParam) || now.nPos > int(lParam);
      bar->Set({.fMask = SIF_RANGE | SIF_POS,
                .nMin = int(wParam),
                .nMax = int(lParam),
                .nPos = outside ? int(wParam) : now.nPos});
      return outside ? now.nPos : 0;
    }
    case SBCM_GETRANGE:
      if (wParam) *reinterpret_cast<int*>(wParam) = now.nMin;
      if (lParam) *reinterpret_cast<int*>(lParam) = now.nMax;
      return 0;
    // Any flag but zero disables the whole bar, not one arrow.
    case SBCM_ENABLE_ARROWS: bar->setEnabled(wParam == 0); return 1;
    // Answers the position after clamping, which may differ from the one asked for.
    case SBCM_SETSCROLLINFO: bar->Set(*reinterpret_cast<const SCROLLINFO*>(lParam)); return bar->value();
    case SBCM_GETSCROLLINFO: bar->Get(*reinterpret_cast<SCROLLINFO*>(lParam)); return 1;
    default: return DefWindowProc(window, message, wParam, lParam);
  }
}

}  // namespace

void platform::RegisterScrollBarClass() { RegisterBuiltInClass("SCROLLBAR", ScrollBarProc, CS_DBLCLKS); }

void platform::PlaceScrollBars(MacWindow& window) {
  for (const int bar : {SB_HORZ, SB_VERT}) {
    // A class that keeps its whole frame for itself draws its own bars.
    const bool hasRoom =
        bar == SB_HORZ ? window.client.bottom < window.frame.bottom : window.client.right < window.frame.right;
    const bool shown = hasRoom && (window.style & kBarStyles[bar]) && (window.style & WS_VISIBLE);
    // A bar that was never needed is not created just to be hidden, but an existing one is still
    // moved and hidden.
    if (!window.native || (!shown && !window.native->scrollBars[bar])) continue;
    // Converted because this rectangle's right and bottom lie just past the view, where a bar
    // begins. For a view 100 wide at 0, right is 100, while QRect::right() would be 99.
    const RECT view = FromQt(window.native->view->geometry());
    Scroller* scroller = BuiltInBar(window.handle, bar);
    scroller->setGeometry(bar == SB_HORZ ? QRect(view.left, view.bottom, view.Width(), kScrollBarSize)
                                         : QRect(view.right, view.top, kScrollBarSize, view.Height()));
    scroller->setVisible(shown);
  }
}

void RepositionScrollBars(HWND handle) {
  if (const WindowPtr window = Find(handle)) PlaceScrollBars(*window);
}

bool ShowScrollBar(HWND handle, int bar, bool show) {
  const WindowPtr window = Find(handle);
  if (!window) return false;
  if (bar == SB_CTL) {
    ShowWindow(handle, show ? SW_SHOW : SW_HIDE);
    return true;
  }
  const DWORD bits = bar == SB_BOTH ? WS_HSCROLL | WS_VSCROLL : kBarStyles[bar == SB_VERT];
  const DWORD style = show ? window->style | bits : window->style & ~bits;
  // The frame is laid out again only when a style bit really changed, so frequent SetScrollInfo
  // calls stay cheap. SWP_FRAMECHANGED has the client area worked out anew, and PlaceScrollBars
  // needs the room this leaves.
  if (std::exchange(window->style, style) != style) {
    SetWindowPos(handle, HWND_TOP, 0, 0, 0, 0,
                 SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  }
  return true;
}

bool GetScrollInfo(HWND window, int bar, SCROLLINFO* info) {
  if (!info || !IsWindow(window)) return false;
  if (bar == SB_CTL) SendMessage(window, SBCM_GETSCROLLINFO, 0, info);
  // SB_CTL was answered by the message above and gets null here. Asking about a frame's bar
  // creates it if need be.
  if (const Scroller* scroller = BuiltInBar(window, bar)) scroller->Get(*info);
  return true;
}

int SetScrollInfo(HWND window, int bar, const SCROLLINFO* info, bool redraw) {
  if (!info) return 0;
  if (bar == SB_CTL) return int(SendMessage(window, SBCM_SETSCROLLINFO, redraw, info));
  // The comparison is made in 64 bits because nMax - nMin can overflow an int. A page of 10 over 0
  // to 10 does not scroll, one of 9 does.
  if (bar == SB_BOTH) {
    // Both bars are shown, hidden or enabled by the information given; neither keeps it.
    const bool scrolls = int64_t(info->nPage) < int64_t(info->nMax) - info->nMin;
    for (const int each : {SB_HORZ, SB_VERT}) {
      if (Scroller* scroller = BuiltInBar(window, each)) scroller->setEnabled(scrolls);
    }
    ShowScrollBar(window, SB_BOTH, scrolls || (info->fMask & SIF_DISABLENOSCROLL));
    return 0;
  }
  Scroller* scroller = BuiltInBar(window, bar);
  if (!scroller) return 0;
  scroller->Set(*info);
  // Judged after Set, from the limits it worked out. When everything fits, the bar is hidden, or
  // with SIF_DISABLENOSCROLL stays in view but disabled.
  const bool scrolls = scroller->maximum() > scroller->minimum();
  scroller->setEnabled(scrolls);
  ShowScrollBar(window, bar, scrolls || (info->fMask & SIF_DISABLENOSCROLL));
  return 0;
}
