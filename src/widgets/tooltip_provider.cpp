#include "widgets/tooltip_provider.h"

#include <chrono>

#include "core/base/strings.h"
#include "widgets/cursors.h"
#include "widgets/tooltip.h"

namespace {

constexpr const char* kTipProperty = "MyToolTipInfo";

/// The tip of an ordinary control, whose window procedure it stands in front of.
class MyToolTipInfo final : public TTipBase {
 public:
  static MyToolTipInfo* Of(HWND window) { return static_cast<MyToolTipInfo*>(GetProp(window, kTipProperty)); }

  explicit MyToolTipInfo(HWND window)
      : savedProc_(reinterpret_cast<WNDPROC>(
            SetWindowLongPtr(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(SubclassProc)))) {
    SetProp(window, kTipProperty, this);
  }

  void Detach(HWND window) {
    RemoveProp(window, kTipProperty);
    SetWindowLongPtr(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(savedProc_));
    delete this;
  }

  bool TipAt(HWND, IPoint, std::string&) override {
    wantsDetail_ = IsKeyDown(VK_SHIFT) || IsKeyDown(VK_CONTROL);
    return true;
  }

  WidgetToolTip stored;
  bool onRequest = false;

 private:
  using Clock = std::chrono::steady_clock;

  static LRESULT SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    MyToolTipInfo* info = Of(window);
    if (!info) return DefWindowProc(window, message, wParam, lParam);
    const WNDPROC saved = info->savedProc_;
    // A widget in front of this procedure may keep WM_DESTROY to itself; WM_NCDESTROY comes last in any case.
    if (message == WM_DESTROY || message == WM_NCDESTROY)
      info->Detach(window);
    else
      info->HandleMessage(window, message, wParam, lParam);
    return CallWindowProc(saved, window, message, wParam, lParam);
  }

  std::string Pick(const WidgetToolTip& tip) const {
    return wantsDetail_ && !tip.detail.empty() ? tip.detail : tip.text;
  }

  std::string RestingTipText() override {
    const std::string kind = GetClassNameStr(tipHost);
    if (GetFocus() == tipHost && (EqualsNoCase(kind, "EDIT") || kind == "REdit")) return "";
    if (Clock::now() < quietUntil_) return "";
    if (Widget* widget = Widget::Find(tipHost)) {
      Widget* parent = widget->GetParent();
      const std::string text =
          Pick(parent ? parent->GetChildToolTip(widget, hoverPoint) : widget->GetToolTip(hoverPoint));
      if (!text.empty()) return text;
    }
    if (!onRequest) return Pick(stored);
    NMTTDISPINFO request{.hdr = {tipHost, UINT_PTR(tipHost), TTN_GETDISPINFO}, .uFlags = TTF_IDISHWND};
    request.lpszText = request.szText;
    SendMessage(GetParent(tipHost), WM_NOTIFY, WPARAM(tipHost), &request);
    return Pick(
        {std::string(TextArg(request.lpszText)), std::string(TextArg(reinterpret_cast<const char*>(request.lParam)))});
  }

  void TipHidden() override {
    const RECT client = GetClientRect(tipHost);
    POINT pointer;
    GetCursorPos(&pointer);
    ScreenToClient(tipHost, &pointer);
    // A tip that was in the way stays away for a while, unless the pointer has left the control.
    quietUntil_ = Clock::now() + std::chrono::seconds(PtInRect(&client, pointer) ? 3 : 0);
  }

  WNDPROC savedProc_;
  bool wantsDetail_ = false;
  Clock::time_point quietUntil_;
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
  if (!shownTip_) return;
  delete shownTip_.get();
  TipHidden();
}

LRESULT TTipBase::HandleMessage(HWND host, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_KEYDOWN || (message >= WM_LBUTTONDOWN && message <= WM_MBUTTONDBLCLK)) HideTip();
  if (message != WM_MOUSEMOVE || (hoverTimer_.IsRunning() && NearHoverPoint(MessagePoint(lParam)))) return 0;
  HideTip();
  tipText_.clear();
  if ((wParam & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON)) || !TipAt(host, MessagePoint(lParam), tipText_)) return 0;
  tipHost = host;
  hoverPoint = MessagePoint(lParam);
  hoverTimer_.Start(TipDelay());
  return 0;
}

void TTipBase::HandleTimerTick() {
  const RECT client = GetClientRect(tipHost);
  POINT pointer;
  GetCursorPos(&pointer);
  ScreenToClient(tipHost, &pointer);
  const bool resting = IsWindowVisible(tipHost) && PtInRect(&client, pointer) && NearHoverPoint({pointer.x, pointer.y});
  if (!resting || (shownTip_ && KeyPressCount() != keyCountAtShow_)) return HideTip();
  const std::string text = shownTip_ ? "" : RestingTipText();
  if (text.empty()) return;
  hoverPoint = {pointer.x, pointer.y};
  keyCountAtShow_ = KeyPressCount();
  shownTip_ = new TooltipWidget(tipHost, text);
}

void SetWindowToolTip(HWND window, const char* text, const char* detail) {
  MyToolTipInfo* info = MyToolTipInfo::Of(window);
  if (!text && info) info->Detach(window);
  if (!text || !IsWindow(window)) return;
  if (!info) info = new MyToolTipInfo(window);
  info->onRequest = text == kToolTipCallback;
  info->stored = {info->onRequest ? "" : text, detail ? detail : ""};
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
