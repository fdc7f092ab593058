/*
 * Runs each button from a heap record held in the window's user data: WM_CREATE attaches it,
 * ButtProc looks it up for later messages, and WM_DESTROY detaches and frees it. Mouse messages
 * change `pressed`, `hover` and `captureMode`, and Paint derives the picture from those and the
 * preferences. A mouse click needs a press that takes the capture, then a release of the same
 * button while `pressed` is still set. Notify is synchronous and the parent may destroy the button
 * during it, so afterwards the record must not be touched before checking that the window still
 * has it.
 */
#include "programs/lumessa/windows/push_button.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/os/clock.h"
#include "core/platform/controls.h"
#include "core/platform/gdi.h"
#include "core/platform/input.h"
#include "core/platform/messages.h"
#include "core/platform/window.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"
#include "core/prefs/ui_colors.h"
#include "programs/lumessa/windows/dialog_font.h"
#include "programs/lumessa/windows/output_list.h"

namespace lumessa {
namespace {

constexpr UINT_PTR kHoverTimer = 2;
constexpr UINT kHoverPeriod = 100;  // milliseconds
constexpr DWORD kFlashTime = 100;   // milliseconds a BM_CLICK shows the button pushed

enum CaptureMode : int { kNotHeld = 0, kLeftHeld = 1, kRightHeld = 2 };

// `pressed` is the look and `captureMode` the hold, and they can differ: dragging off a held
// button clears `pressed` but keeps the mode, while the BM_CLICK flash sets `pressed` with no
// hold.
struct ButtonRecord {
  HWND window = nullptr;
  HWND parent = nullptr;  ///< at creation; told of every click
  std::string caption;
  bool pressed = false;
  bool hover = false;
  int captureMode = kNotHeld;
};

ButtonRecord* RecordOf(HWND window) { return reinterpret_cast<ButtonRecord*>(GetWindowLongPtr(window, GWLP_USERDATA)); }

void Redraw(HWND window) { RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW); }

// The id goes in the low word and the code in the high word: id 5 with code 170 gives 0x00AA0005.
// When SendMessage returns, `record` may already be deleted.
void Notify(const ButtonRecord& record, WORD code) {
  const int id = GetWindowLong(record.window, GWL_ID);
  SendMessage(record.parent, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(record.window));
}

bool InsideClient(HWND window, POINT point) {
  const RECT client = GetClientRect(window);
  return point.x >= client.left && point.x < client.right && point.y >= client.top && point.y < client.bottom;
}

// The first button to go down owns the press; a second is ignored until the mode is kNotHeld
// again. The capture keeps mouse messages coming when the pointer leaves, so a release outside is
// seen too.
void Press(HWND window, ButtonRecord& record, int mode) {
  if (record.captureMode != kNotHeld) return;
  SetFocus(window);
  SetCapture(window);
  record.captureMode = mode;
  record.pressed = true;
  Redraw(window);
}

// Ends a hold. If the pointer was dragged off, `pressed` is false and the press is dropped without
// a notification.
void Release(HWND window, ButtonRecord* record, WORD code) {
  if (!record->pressed) {
    ReleaseCapture();
    record->captureMode = kNotHeld;
    return;
  }
  record->pressed = false;
  // Read before the parent is told, to compare afterwards: a destroyed window's handle can be
  // reused for a new one.
  const int id = GetWindowLong(window, GWL_ID);
  Notify(*record, code);
  // The parent may have destroyed or replaced the button while it handled the click.
  if (IsWindow(window) && GetWindowLong(window, GWL_ID) == id && RecordOf(window) == record) {
    Redraw(window);
    ReleaseCapture();
    record->captureMode = kNotHeld;
  } else {
    ReleaseCapture();
  }
}

// A click without the mouse. Redraw paints immediately, so the pushed look is on screen before
// Sleep blocks the thread. Notify stays last because the parent may destroy the button in it.
void FlashAndClick(HWND window, ButtonRecord& record) {
  record.pressed = true;
  Redraw(window);
  Sleep(kFlashTime);
  record.pressed = false;
  Redraw(window);
  Notify(record, BN_CLICKED);
}

// Mixes each 8-bit channel on its own, so none spills into its neighbour: from 64 to 128 at f =
// 0.25 gives 64 + 0.25 * 64 = 80.
COLORREF Blend(COLORREF from, COLORREF to, double f) {
  const auto channel = [&](int shift) {
    const int a = int((from >> shift) & 0xFF), b = int((to >> shift) & 0xFF);
    return COLORREF(std::clamp(int(std::lround(a + f * (b - a))), 0, 255)) << shift;
  };
  return channel(0) | channel(8) | channel(16);
}

/// Scan lines from the interior colour at the middle towards the top and bottom colours at the edges.
void PaintGradient(HDC dc, const RECT& client, COLORREF interior, bool enabled) {
  // With a top of 0 and a bottom of 20, the middle is at 10 when enabled and at 6 when disabled.
  const double mid = client.top + (client.bottom - client.top) * (enabled ? 0.5 : 0.3);
  const COLORREF top = PrefColor(UiColor::ButtonTop), bottom = PrefColor(UiColor::ButtonBottom);
  for (int y = client.top; y <= client.bottom; ++y) {
    const bool upper = y < mid;
    const double edge = upper ? client.top : client.bottom;
    // Squaring keeps the interior colour wide around the middle: with the middle at 10 and the top
    // at 0, row 5 gives 0.5 squared, 0.25. In a client of no height the edge meets the middle, and
    // the 0 avoids a division by zero.
    const double f = edge == mid ? 0 : std::pow((y - mid) / (edge - mid), 2);
    const HPEN pen = CreatePen(PS_SOLID, 1, Blend(interior, upper ? top : bottom, f));
    const HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, client.left, y, nullptr);
    LineTo(dc, client.right, y);
    SelectObject(dc, old);
    DeleteObject(pen);
  }
}

void Paint(HWND window, const ButtonRecord& record) {
  PAINTSTRUCT paint;
  const HDC dc = BeginPaint(window, &paint);
  const bool enabled = IsWindowEnabled(window);
  const RECT client = GetClientRect(window);
  const int w = client.right - client.left, h = client.bottom - client.top;
  const bool isDefault = GetWindowLong(window, GWL_STYLE) & BS_DEFPUSHBUTTON;

  const COLORREF interior = PrefColor(record.pressed ? UiColor::ButtonPushed
                                      : record.hover ? UiColor::ButtonHover
                                                     : UiColor::ButtonInterior);
  if (PrefBool(Pref::btn_gradient)) {
    PaintGradient(dc, client, interior, enabled);
  } else {
    const HBRUSH brush = CreateSolidBrush(interior);
    FillRect(dc, &client, brush);
    DeleteObject(brush);
  }

  const HGDIOBJ oldPen = SelectObject(dc, ThemePen(enabled ? UiColor::ButtonBox : UiColor::ButtonDisabledBox, 0));
  const POINT frame[] = {{0, 0}, {w - 1, 0}, {w - 1, h - 1}, {0, h - 1}, {0, 0}};
  Polyline(dc, frame, 5);
  SelectObject(dc, oldPen);

  const int oldMode = SetBkMode(dc, TRANSPARENT);
  const HGDIOBJ oldFont = SelectObject(dc, PreferenceFont::Get(isDefault ? DialogBoldFont : DialogFont));
  // Raised text sits one pixel up. Pushed text goes one pixel down and one to the right, or to the
  // left when the right button holds it; the BM_CLICK flash has no hold, so it moves right.
  RECT text = client;
  if (!record.pressed)
    OffsetRect(&text, 0, -1);
  else
    OffsetRect(&text, record.captureMode == kRightHeld ? -1 : 1, 1);
  constexpr UINT kFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;
  const COLORREF oldColor = GetTextColor(dc);
  if (isDefault) {
    RECT shadow = text;
    OffsetRect(&shadow, 1, 1);
    SetTextColor(dc, PrefColor(UiColor::ButtonDropShadow));
    DrawText(dc, record.caption.c_str(), -1, &shadow, kFormat);
  }
  SetTextColor(dc, PrefColor(!enabled    ? UiColor::ButtonDisabledText
                             : isDefault ? UiColor::ButtonDefault
                                         : UiColor::ButtonEnabledText));
  DrawText(dc, record.caption.c_str(), -1, &text, kFormat);
  SetTextColor(dc, oldColor);
  SelectObject(dc, oldFont);
  SetBkMode(dc, oldMode);
  EndPaint(window, &paint);
}

// Cuts the copy to fit but answers the full length: "Cancel" into 4 bytes stores "Can" and a zero,
// and returns 6.
LRESULT CopyCaption(const std::string& caption, WPARAM size, LPARAM buffer) {
  if (buffer && size > 0) {
    const size_t count = std::min<size_t>(caption.size(), size - 1);
    std::memcpy(reinterpret_cast<char*>(buffer), caption.data(), count);
    reinterpret_cast<char*>(buffer)[count] = 0;
  }
  return LRESULT(caption.size());
}

// Called on the hover timer, which runs on while the pointer is inside or the button has the
// capture. Otherwise it stops, and WM_MOUSELEAVE clears `hover` so that the next WM_MOUSEMOVE
// starts it again.
void CheckHover(HWND window) {
  POINT pointer;
  GetCursorPos(&pointer);
  ScreenToClient(window, &pointer);
  if (InsideClient(window, pointer) || GetCapture() == window) return;
  KillTimer(window, kHoverTimer);
  SendMessage(window, WM_MOUSELEAVE, 0, 0);
}

}  // namespace

void RegisterButtonClasses() {
  WNDCLASS button;
  button.style = CS_DBLCLKS;
  button.lpfnWndProc = ButtProc;
  // With no brush the background isn't erased first; Paint fills the whole client itself.
  button.hbrBackground = nullptr;
  button.lpszClassName = kButtonClass;
  RegisterClass(&button);
  WNDCLASS flyout;
  flyout.lpfnWndProc = DefWindowProc;
  flyout.lpszClassName = kFlyoutClass;
  RegisterClass(&flyout);
}

LRESULT ButtProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE) {
    auto* record = new ButtonRecord;
    record->window = window;
    record->parent = GetParent(window);
    const auto* create = reinterpret_cast<const CREATESTRUCT*>(lParam);
    if (create && create->lpszName) record->caption = create->lpszName;
    SetWindowLongPtr(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(record));
    return 0;
  }
  ButtonRecord* record = RecordOf(window);
  if (!record) return DefWindowProc(window, message, wParam, lParam);
  switch (message) {
    case WM_DESTROY:
      SetWindowLongPtr(window, GWLP_USERDATA, 0);
      delete record;
      return 0;
    case WM_ENABLE: Redraw(window); return 0;
    case WM_SETTEXT:
      record->caption = lParam ? reinterpret_cast<const char*>(lParam) : "";
      Redraw(window);
      return 0;
    case WM_GETTEXT: return CopyCaption(record->caption, wParam, lParam);
    case WM_GETTEXTLENGTH: return LRESULT(record->caption.size());
    case WM_PAINT: Paint(window, *record); return 0;
    case WM_GETDLGCODE: {
      LRESULT code = DLGC_BUTTON;
      if (GetWindowLong(window, GWL_STYLE) & BS_DEFPUSHBUTTON) code |= DLGC_DEFPUSHBUTTON;
      if (wParam == VK_RETURN) code |= 4;
      return code;
    }
    case BM_CLICK: FlashAndClick(window, *record); return 0;
    case WM_KEYDOWN:
      if (wParam == VK_RETURN) SendMessage(window, BM_CLICK, 0, 0);
      return 0;
    case WM_TIMER:
      if (wParam == kHoverTimer) CheckHover(window);
      return 0;
    case WM_MOUSEMOVE: {
      if (!record->hover) {
        SetTimer(window, kHoverTimer, kHoverPeriod, nullptr);
        record->hover = true;
        Redraw(window);
      }
      if (record->captureMode != kNotHeld) {
        // Under capture the pointer can be left of or above the client, so the coordinates are
        // read as signed. `pressed` follows the pointer out and back in until the release.
        const bool inside = InsideClient(window, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        if (inside != record->pressed) {
          record->pressed = inside;
          Redraw(window);
        }
      }
      return 0;
    }
    case WM_LBUTTONDOWN: Press(window, *record, kLeftHeld); return 0;
    case WM_LBUTTONUP:
      if (record->captureMode == kLeftHeld) Release(window, record, BN_CLICKED);
      return 0;
    // The second press of a double click comes here instead of WM_LBUTTONDOWN, so it takes no
    // capture and its release sends no further BN_CLICKED.
    case WM_LBUTTONDBLCLK:
      if (record->captureMode == kNotHeld) Notify(*record, kButtonDoubleClicked);
      return 0;
    case WM_RBUTTONDOWN: Press(window, *record, kRightHeld); return 0;
    case WM_RBUTTONUP:
      if (record->captureMode == kRightHeld) Release(window, record, 1);
      return 0;
    case WM_CAPTURECHANGED:
      // Capture lost in mid-press cancels the press without telling the parent; with the mode
      // cleared, the later button-up does nothing.
      if (record->captureMode != kNotHeld) {
        record->captureMode = kNotHeld;
        record->pressed = false;
        Redraw(window);
      }
      return 0;
    case WM_MOUSELEAVE:
      record->hover = false;
      Redraw(window);
      return 0;
    default: return DefWindowProc(window, message, wParam, lParam);
  }
}

}  // namespace lumessa
