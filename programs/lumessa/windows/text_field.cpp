/*
 * Pairs an outer window with an inner EDIT control that share one heap record: REditProc serves
 * the outer one, and REditFieldProc sits in front of the control's own procedure to catch Tab and
 * Return. Typing comes back as WM_COMMAND, where CommitTyped compares the control's text with
 * `committed` and tells the parent if they differ. Text set from outside goes into `committed`
 * first, so the change it causes in the control isn't taken for typing. Create builds the pair,
 * and Destroy undoes it when the outer window gets WM_DESTROY.
 */
#include "programs/lumessa/windows/text_field.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/platform/controls.h"
#include "core/platform/dialog.h"
#include "core/platform/gdi.h"
#include "core/platform/input.h"
#include "core/platform/messages.h"
#include "core/platform/window.h"
#include "core/prefs/prefs.h"
#include "core/prefs/ui_colors.h"
#include "programs/lumessa/windows/dialog_font.h"
#include "programs/lumessa/windows/output_list.h"

namespace lumessa {
namespace {

// The field's background colour number has no entry of its own in the colour table, so it reads as the interface's
// edit background.
constexpr UiColor kFieldBackground = UiColor::EditBackground;

/// One field's state, kept in the user data of the field and of its inner control alike.
struct FieldRecord {
  HWND window = nullptr;
  HWND field = nullptr;
  HWND parent = nullptr;  ///< at creation; told of each change
  std::string committed;
  WNDPROC fieldProc = nullptr;  ///< the inner control's own procedure
};

FieldRecord* RecordOf(HWND window) { return reinterpret_cast<FieldRecord*>(GetWindowLongPtr(window, GWLP_USERDATA)); }

std::string TextOf(LPARAM text) { return text ? reinterpret_cast<const char*>(text) : ""; }

// Centre wins when both alignment bits are set. A field style with 0x6, centre and password, gives
// ES_CENTER and ES_PASSWORD.
DWORD InnerStyle(DWORD fieldStyle) {
  DWORD style = WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL;
  style |= fieldStyle & kFieldCenter ? ES_CENTER : fieldStyle & kFieldLeft ? ES_LEFT : ES_RIGHT;
  if (fieldStyle & kFieldPassword) style |= ES_PASSWORD;
  return style;
}

void NotifyChanged(const FieldRecord& record) {
  SendMessage(record.parent, kMsgFieldChanged, WPARAM(GetWindowLong(record.window, GWL_ID)),
              reinterpret_cast<LPARAM>(record.window));
}

/// Takes what the inner control shows as the committed text; answers whether it changed.
bool CommitTyped(FieldRecord& record) {
  std::string typed = GetDlgItemStr(record.field, 0);
  if (typed == record.committed) return false;
  // Stored before the parent is told, so WM_GETTEXT answers the new text during the notification
  // and a nested EN_CHANGE finds nothing to commit.
  record.committed = std::move(typed);
  NotifyChanged(record);
  return true;
}

/// Return: a changed text is committed and selected; an unchanged one leaves the field.
void CommitRequest(FieldRecord& record) {
  if (CommitTyped(record))
    SendMessage(record.field, EM_SETSEL, 0, LPARAM(-1));
  else
    SetFocus(nullptr);
}

void ShowCommitted(FieldRecord& record) {
  SetWindowText(record.field, record.committed);
  InvalidateRect(record.field);
}

LRESULT Create(HWND window) {
  auto* record = new FieldRecord;
  record->window = window;
  record->parent = GetParent(window);
  SetWindowLongPtr(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(record));
  const RECT client = GetClientRect(window);
  record->field = CreateWindowEx(0, "EDIT", "", InnerStyle(GetWindowLong(window, GWL_STYLE)), 0, 0, client.Width(),
                                 client.Height(), window, ChildId(0));
  SendMessage(record->field, WM_SETFONT, reinterpret_cast<WPARAM>(PreferenceFont::Get(DialogFont)), 0);
  record->fieldProc = reinterpret_cast<WNDPROC>(GetWindowLongPtr(record->field, GWLP_WNDPROC));
  // The record goes in before the procedure is swapped: REditFieldProc reaches the control's own
  // procedure through it, and without it would hand messages to DefWindowProc instead.
  SetWindowLongPtr(record->field, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(record));
  SetWindowLongPtr(record->field, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&REditFieldProc));
  return 0;
}

void Destroy(HWND window, FieldRecord* record) {
  if (record) {
    // A parent gets WM_DESTROY before its children, so the inner control still receives messages
    // after this; with its own procedure back, it no longer needs the record deleted here.
    if (record->fieldProc) SetWindowLongPtr(record->field, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(record->fieldProc));
    SetWindowLongPtr(record->field, GWLP_USERDATA, 0);
    delete record;
  }
  SetWindowLongPtr(window, GWLP_USERDATA, 0);
}

LRESULT CopyCommitted(const std::string& committed, WPARAM size, LPARAM buffer) {
  // Always terminated, so that a buffer no larger than the text still holds a string.
  if (buffer && size > 0) {
    // "120.5" into 4 bytes stores "120" and a zero, while the answer is the full length, 5.
    const size_t count = std::min<size_t>(committed.size(), size - 1);
    std::memcpy(reinterpret_cast<char*>(buffer), committed.data(), count);
    reinterpret_cast<char*>(buffer)[count] = 0;
  }
  return LRESULT(committed.size());
}

}  // namespace

void RegisterTextFieldClass() {
  WNDCLASS description;
  description.style = 0;
  description.lpfnWndProc = REditProc;
  description.hbrBackground = static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
  description.lpszClassName = kTextFieldClass;
  RegisterClass(&description);
}

LRESULT REditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE) return Create(window);
  FieldRecord* record = RecordOf(window);
  if (message == WM_DESTROY) {
    Destroy(window, record);
    return 0;
  }
  if (!record) return DefWindowProc(window, message, wParam, lParam);
  switch (message) {
    case WM_SIZE: MoveWindow(record->field, 0, 0, LOWORD(lParam), HIWORD(lParam), true); return 0;
    case WM_ENABLE: return SendMessage(record->field, WM_ENABLE, wParam, lParam);
    case WM_SETTEXT:
      // Set before the control's text, so an EN_CHANGE raised by that finds both equal and the
      // parent isn't told; kMsgFieldSetAndNotify keeps the same order and then tells it
      // explicitly.
      record->committed = TextOf(lParam);
      ShowCommitted(*record);
      return 1;
    case WM_GETTEXT: return CopyCommitted(record->committed, wParam, lParam);
    case WM_GETTEXTLENGTH: return LRESULT(record->committed.size());
    case WM_PAINT: {
      PAINTSTRUCT paint;
      // Nothing is drawn, but the pair validates the window; without it WM_PAINT would keep
      // coming.
      BeginPaint(window, &paint);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_COMMAND:
      switch (HIWORD(wParam)) {
        case EN_CHANGE:
        case EN_KILLFOCUS: CommitTyped(*record); break;
        case EN_RETURN: CommitRequest(*record); break;
        default: break;
      }
      return 0;
    case WM_CTLCOLOREDIT: {
      const HDC dc = reinterpret_cast<HDC>(wParam);
      SetTextColor(dc, PrefColor(UiColor::EditText));
      SetBkColor(dc, PrefColor(kFieldBackground));
      return reinterpret_cast<LRESULT>(ThemeBrush(kFieldBackground));
    }
    case kMsgFieldCommit: CommitRequest(*record); return 0;
    case kMsgFieldFocus: {
      const HWND target = reinterpret_cast<HWND>(lParam);
      // The class is checked before the user data is read as a FieldRecord, since other classes
      // keep other things there: a push button has its own record type. A target that isn't a text
      // field gets the focus itself.
      const FieldRecord* other = GetClassNameStr(target) == kTextFieldClass ? RecordOf(target) : nullptr;
      SetFocus(other ? other->field : target);
      return 0;
    }
    case kMsgFieldSetAndNotify:
      record->committed = TextOf(lParam);
      SetWindowText(record->field, record->committed);
      NotifyChanged(*record);
      InvalidateRect(record->field);
      return 0;
    default: return DefWindowProc(window, message, wParam, lParam);
  }
}

LRESULT REditFieldProc(HWND field, UINT message, WPARAM wParam, LPARAM lParam) {
  FieldRecord* record = RecordOf(field);
  if (!record || !record->fieldProc) return DefWindowProc(field, message, wParam, lParam);
  // VK_TAB is 9 and VK_RETURN 13, the same as the characters they produce, so one test serves both
  // WM_KEYUP and WM_CHAR.
  const bool tabOrReturn = wParam == VK_TAB || wParam == VK_RETURN;
  switch (message) {
    // Claims Tab and Return from the dialog manager, which would otherwise act on them itself
    // before they got here.
    case WM_GETDLGCODE: return CallWindowProc(record->fieldProc, field, message, wParam, lParam) | DLGC_WANTALLKEYS;
    case WM_KEYDOWN:
      if (wParam == VK_TAB) {
        const bool back = (GetAsyncKeyState(VK_SHIFT) & 0x8000) != 0;
        // The search starts from the outer window, because the inner control is that window's
        // child and has no WS_TABSTOP.
        const HWND next = GetNextDlgTabItem(GetParent(record->window), record->window, back);
        PostMessage(record->window, kMsgFieldFocus, 0, reinterpret_cast<LPARAM>(next));
        return 0;
      }
      if (wParam == VK_RETURN) {
        SendMessage(record->window, kMsgFieldCommit);
        return 0;
      }
      break;
    case WM_KEYUP:
    case WM_CHAR:
      // The key was dealt with on WM_KEYDOWN; passed on, its character would make a single-line
      // edit control beep.
      if (tabOrReturn) return 0;
      break;
    default: break;
  }
  return CallWindowProc(record->fieldProc, field, message, wParam, lParam);
}

}  // namespace lumessa
