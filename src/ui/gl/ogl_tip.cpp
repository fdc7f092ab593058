/*
 * Runs a hover tip as a small state machine fed by a view's messages. A mouse move starts a wait
 * at an anchor point, timer ticks count the rest, and the text is then asked for and shown in a
 * tooltip window. WM_CREATE has to reach the handler first, because it starts the timer that
 * drives the wait.
 */
#include "ui/gl/ogl_tip.h"

#include <cstdlib>

#include "core/platform/input.h"
#include "core/platform/window.h"
#include "widgets/cursors.h"
#include "widgets/tooltip.h"

OGLTip::~OGLTip() {
  // The tip window may outlive its tip when a view drops the tip without WM_DESTROY; it must not call back here then.
  if (widget_) widget_->Disconnect(widgetConnection_);
}

bool OGLTip::NearAnchor(IPoint point) const {
  return std::abs(point.x - anchor_.x) <= kSlack && std::abs(point.y - anchor_.y) <= kSlack;
}

void OGLTip::Hide() {
  if (TooltipWidget* widget = widget_) {
    // Disconnecting first keeps the deletion from running the callback that Tick connected.
    widget->Disconnect(widgetConnection_);
    widget_ = nullptr;
    delete widget;
  }
  tipText_.reset();
  state_ = State::Idle;
}

LRESULT OGLTip::TTipHandler(OGLTip* tip, HWND view, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!tip) return 0;
  switch (message) {
    case WM_CREATE: SetTimer(view, kTimerId, kTickMilliseconds); break;
    case WM_DESTROY:
      tip->Hide();
      KillTimer(view, kTimerId);
      break;
    case WM_KEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
      if (tip->state_ == State::Showing) tip->Hide();
      // This also cancels a wait that has shown nothing yet.
      tip->state_ = State::Idle;
      break;
    case WM_MOUSEMOVE: {
      const IPoint at = MessagePoint(lParam);
      tip->lastMouse_ = at;
      // With the anchor at (100, 100), a move to (104, 96) changes nothing, while (105, 100)
      // starts the wait over.
      if (tip->state_ != State::Idle && tip->NearAnchor(at)) break;
      if (tip->state_ == State::Showing) tip->Hide();
      tip->state_ = State::Idle;
      if (wParam & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON)) break;
      tip->state_ = State::Waiting;
      tip->ticks_ = 0;
      tip->anchor_ = at;
      break;
    }
    case WM_TIMER:
      if (wParam == kTimerId) tip->Tick(view);
      break;
    default: break;
  }
  return 0;
}

void OGLTip::Tick(HWND view) {
  if (state_ == State::Idle) return;
  // Ticks count only while waiting: the first seven return here and the eighth goes on. A shown
  // tip passes through to the checks below.
  if (state_ == State::Waiting && ++ticks_ < kRestTicks) return;
  POINT cursor;
  GetCursorPos(&cursor);
  ScreenToClient(view, &cursor);
  const IPoint at{cursor.x, cursor.y};
  if (state_ == State::Showing) {
    if (!NearAnchor(at) || KeyPressCount() != keyCountAtShow_) Hide();
    return;
  }
  // Going idle before asking means that a place without text is asked about once; the next mouse
  // move starts a new wait.
  state_ = State::Idle;
  if (!NearAnchor(at)) return;
  std::optional<std::string> text = TipText(view, at);
  if (!text) return;
  state_ = State::Showing;
  anchor_ = at;
  keyCountAtShow_ = KeyPressCount();
  tipText_ = std::move(text);
  widget_ = new TooltipWidget(view, *tipText_);
  // If the widget is destroyed elsewhere, the cleared pointer keeps Hide from deleting it again.
  widgetConnection_ = Connect(widget_, &Widget::Destroyed, [this] { widget_ = nullptr; });
}

std::optional<std::string> GLViewTipHolder::TipText(HWND window, IPoint point) {
  std::string text;
  if (!tipAt_(window, point, text)) return std::nullopt;
  return text;
}

void GLViewTipHolder::RedrawTip() { RedrawWindow(view_, nullptr, nullptr, redrawFlags_); }
