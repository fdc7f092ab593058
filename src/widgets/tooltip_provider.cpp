#include "widgets/tooltip_provider.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <utility>

#include "core/base/strings.h"
#include "core/os/clock.h"
#include "core/platform/instance.h"
#include "widgets/cursors.h"
#include "widgets/tooltip.h"

namespace {

constexpr const char* kTipProperty = "MyToolTipInfo";
// The control's own timer, which ticks while the pointer rests on it.
constexpr UINT_PTR kHoverTimer = 23;
constexpr UINT kHoverMilliseconds = 500;
// After a shown tip was taken away, the control shows it again only after this many seconds.
constexpr double kReshowPause = 3;

bool IsButtonMessage(UINT message) {
  return message == WM_LBUTTONDOWN || message == WM_LBUTTONUP || message == WM_RBUTTONDOWN || message == WM_RBUTTONUP ||
         message == WM_MBUTTONDOWN || message == WM_MBUTTONUP;
}

/// The tip of an ordinary control, whose window procedure it stands in front of. The control's messages that tell of
/// the pointer, the keys and its timer are forwarded to it first.
class MyToolTipInfo final {
 public:
  static MyToolTipInfo* Of(HWND window) { return static_cast<MyToolTipInfo*>(GetProp(window, kTipProperty)); }

  explicit MyToolTipInfo(HWND window)
      : window_(window),
        parent_(GetParent(window)),
        savedProc_(reinterpret_cast<WNDPROC>(
            SetWindowLongPtr(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(SubclassProc)))) {
    SetProp(window, kTipProperty, this);
  }

  /// Stops watching, takes a shown tip down, gives the control its own procedure back and frees the record.
  void Detach() {
    if (timerRunning_) KillTimer(window_, kHoverTimer);
    delete std::exchange(shown_, nullptr);
    RemoveProp(window_, kTipProperty);
    SetWindowLongPtr(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(savedProc_));
    delete this;
  }

  WidgetToolTip stored;
  bool onRequest = false;
  int maxWidth = 0;  ///< pixels; 0 for the preference's

 private:
  enum State { kIdle, kWaiting, kShowing };

  static LRESULT SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    MyToolTipInfo* info = Of(window);
    if (!info) return DefWindowProc(window, message, wParam, lParam);
    const WNDPROC saved = info->savedProc_;
    LRESULT result = 0;
    // A widget in front of this procedure may keep WM_DESTROY to itself; WM_NCDESTROY comes last in any case.
    if (message == WM_DESTROY || message == WM_NCDESTROY) {
      info->Forwarded(window, message, wParam, lParam, result);
      info->Detach();
    } else if (message == WM_MOUSEMOVE || IsButtonMessage(message) || message == WM_KEYDOWN || message == WM_TIMER) {
      if (info->Forwarded(window, message, wParam, lParam, result)) return result;
    }
    return CallWindowProc(saved, window, message, wParam, lParam);
  }

  /// True when the message was the record's own and goes no further; `result` is then its answer.
  bool Forwarded(HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    if (message == WM_TIMER) {
      if (wParam != kHoverTimer) return false;
      result = 0;
      if (state_ != kIdle) Tick();
      return true;
    }
    if (message == WM_MOUSEMOVE) {
      Moved(MessagePoint(lParam), wParam);
    } else if (state_ != kIdle) {
      Hide();
    }
    return false;
  }

  bool Resting(IPoint pointer) const {
    const RECT client = GetClientRect(window_);
    const POINT at{pointer.x, pointer.y};
    return IsWindowVisible(window_) && PtInRect(&client, at) && std::abs(pointer.x - hoverPoint_.x) <= 4 &&
           std::abs(pointer.y - hoverPoint_.y) <= 4;
  }

  void Tick() {
    POINT cursor;
    GetCursorPos(&cursor);
    ScreenToClient(window_, &cursor);
    const IPoint pointer{cursor.x, cursor.y};
    if (!Resting(pointer)) return Hide();
    if (state_ == kShowing) {
      if (KeyPressCount() != keyCount_) Hide();
      return;
    }
    const std::string kind = GetClassNameStr(window_);
    if (GetFocus() == window_ && (EqualsNoCase(kind, "EDIT") || kind == "REdit")) return;
    if (pause_) {
      if (pause_->Elapsed() < kReshowPause) return;
      pause_.reset();
    }
    const std::string text = TipText(hoverPoint_, detail_);
    if (text.empty()) return;
    state_ = kShowing;
    hoverPoint_ = pointer;
    keyCount_ = KeyPressCount();
    shown_ = new TooltipWidget(window_, text, maxWidth);
    WatchTooltip();
  }

  void Moved(IPoint pointer, WPARAM keys) {
    const RECT client = GetClientRect(window_);
    const POINT at{pointer.x, pointer.y};
    if (!PtInRect(&client, at)) pause_.reset();
    if (state_ != kIdle) {
      if (std::abs(pointer.x - hoverPoint_.x) <= 4 && std::abs(pointer.y - hoverPoint_.y) < 5) return;
      Hide();
    }
    if (keys & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON)) return;
    state_ = kWaiting;
    SetTimer(window_, kHoverTimer, kHoverMilliseconds);
    timerRunning_ = true;
    hoverPoint_ = pointer;
    detail_ = keys & (MK_SHIFT | MK_CONTROL);
  }

  void Hide() {
    if (timerRunning_) KillTimer(window_, kHoverTimer);
    timerRunning_ = false;
    if (shown_) {
      pause_.emplace();
      pause_->Restart();
      delete std::exchange(shown_, nullptr);
    }
    state_ = kIdle;
  }

  /// A tip taken down by anyone else is forgotten.
  void WatchTooltip() {
    Connect(shown_, &Widget::Destroyed, [this] { shown_ = nullptr; });
  }

  std::string Pick(const WidgetToolTip& tip, bool detail) const {
    return detail && !tip.detail.empty() ? tip.detail : tip.text;
  }

  /// The control's widget's tip, else the parent's answer when the text is asked each time, else the stored one.
  std::string TipText(IPoint at, bool detail) const {
    if (Widget* widget = Widget::Find(window_)) {
      Widget* parent = widget->GetParent();
      const std::string text = Pick(parent ? parent->GetChildToolTip(widget, at) : widget->GetToolTip(at), detail);
      if (!text.empty()) return text;
    }
    if (!onRequest) return Pick(stored, detail);
    NMTTDISPINFO request{
        .hdr = {window_, UINT_PTR(window_), TTN_GETDISPINFO}, .hinst = AppInstance(), .uFlags = TTF_IDISHWND};
    request.lpszText = request.szText;
    SendMessage(parent_, WM_NOTIFY, WPARAM(window_), &request);
    return Pick(
        {std::string(TextArg(request.lpszText)), std::string(TextArg(reinterpret_cast<const char*>(request.lParam)))},
        detail);
  }

  HWND window_, parent_;
  WNDPROC savedProc_;
  std::optional<Stopwatch> pause_;
  State state_ = kIdle;
  bool timerRunning_ = false, detail_ = false;
  IPoint hoverPoint_;
  int keyCount_ = 0;
  TooltipWidget* shown_ = nullptr;
};

}  // namespace

TTipBase::TTipBase() : hoverTimer_(nullptr, [this] { HandleTimerTick(); }) {}

TTipBase::~TTipBase() { delete shownTip_.get(); }

bool TTipBase::NearHoverPoint(IPoint point) const {
  constexpr int kSlack = 4;
  return std::abs(point.x - hoverPoint.x) <= kSlack && std::abs(point.y - hoverPoint.y) <= kSlack;
}

void TTipBase::HideTip() {
  hoverTimer_.Stop();
  delete shownTip_.get();
  state_ = State::Idle;
}

LRESULT TTipBase::HandleMessage(HWND host, UINT message, WPARAM wParam, LPARAM lParam) {
  if ((message == WM_KEYDOWN || IsButtonMessage(message)) && state_ != State::Idle) HideTip();
  if (message != WM_MOUSEMOVE || (state_ != State::Idle && NearHoverPoint(MessagePoint(lParam)))) return 0;
  if (state_ != State::Idle) HideTip();
  tipText_.clear();
  if ((wParam & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON)) || !TipAt(host, MessagePoint(lParam), tipText_)) return 0;
  tipHost = host;
  hoverPoint = MessagePoint(lParam);
  state_ = State::Waiting;
  hoverTimer_.Start(TipDelay());
  return 0;
}

void TTipBase::HandleTimerTick() {
  const RECT client = GetClientRect(tipHost);
  POINT pointer;
  GetCursorPos(&pointer);
  ScreenToClient(tipHost, &pointer);
  const bool resting = IsWindowVisible(tipHost) && PtInRect(&client, pointer) && NearHoverPoint({pointer.x, pointer.y});
  if (!resting || (state_ == State::Showing && KeyPressCount() != keyCountAtShow_)) return HideTip();
  // A tip destroyed from elsewhere while it showed stays gone until the pointer moves on.
  if (state_ != State::Waiting || tipText_.empty()) return;
  state_ = State::Showing;
  hoverPoint = {pointer.x, pointer.y};
  keyCountAtShow_ = KeyPressCount();
  shownTip_ = new TooltipWidget(tipHost, tipText_);
}

void SetWindowToolTip(HWND window, const char* text, const char* detail) {
  MyToolTipInfo* info = MyToolTipInfo::Of(window);
  if (!text && info) info->Detach();
  if (!text || !IsWindow(window)) return;
  if (!info) info = new MyToolTipInfo(window);
  info->onRequest = text == kToolTipCallback;
  // A tip asked for on request keeps neither a text nor a detail of its own: its owner gives both when asked.
  info->stored = {info->onRequest ? "" : text, detail && !info->onRequest ? detail : ""};
}

void SetToolTipMaxWidth(HWND window, int pixels) {
  if (MyToolTipInfo* info = MyToolTipInfo::Of(window)) info->maxWidth = std::max(pixels, 0);
}

WidgetToolTip AttachedToolTip(HWND window) {
  const MyToolTipInfo* info = MyToolTipInfo::Of(window);
  return info ? info->stored : WidgetToolTip{};
}

HWND GetInnerEditWindow(HWND control) {
  const HWND inner = GetClassNameStr(control) == "REdit" ? GetWindow(control, GW_CHILD) : nullptr;
  return inner ? inner : control;
}

void ApplyItemToolTips(const std::vector<ItemToolTip>& items) {
  for (const ItemToolTip& item : items) {
    if (item.text.empty()) continue;
    SetWindowToolTip(GetInnerEditWindow(item.window), (item.translation.empty() ? item.text : item.translation).c_str(),
                     item.text.c_str());
  }
}
