// The older message box built from a dialog template: it opens where the last box of its kind was left, so that a
// run of questions about the scene behind it stays out of the way.
#include <string>

#include "core/os/assertion.h"
#include "core/platform/application.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/dialog.h"
#include "core/platform/window.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/dialogs/message.h"
#include "widgets/toolkit_host.h"
#include "widgets/widget.h"

namespace {

constexpr int kMovableMessageDialog = 176;
/// The text, and the three buttons as the template holds them; the box gives them their captions and ids.
constexpr int kTextId = 1612, kFirstButton = 2, kSecondButton = 7, kThirdButton = 6;

const DialogTemplate kMovableMessage{kMovableMessageDialog,
                                     "",
                                     222,
                                     70,
                                     dlg::kPopup,
                                     {
                                         dlg::Label("", {8, 8, 206, 32}, kTextId),
                                         dlg::Button(kFirstButton, "", {52, 48, 50, 14}),
                                         dlg::Button(kSecondButton, "", {108, 48, 50, 14}),
                                         dlg::Button(kThirdButton, "", {164, 48, 50, 14}),
                                     }};

struct MovableMessageRecord {
  std::string title, text;
  UINT style = MB_OK;
};

/// Where the last box was left; (0, 0) until one has been placed.
int lastX = 0, lastY = 0;

/// The template's three buttons, found before any of them takes another id.
struct TemplateButtons {
  explicit TemplateButtons(HWND dialog)
      : windows{GetDlgItem(dialog, kFirstButton), GetDlgItem(dialog, kSecondButton), GetDlgItem(dialog, kThirdButton)} {
    for (int i = 0; i < 3; ++i) widgets[i] = Widget::FromWindow(windows[i]);
  }
  /// Gives button `i` its caption and the id it answers with.
  void Set(int i, const char* caption, int id) const {
    SetWindowText(windows[i], caption);
    if (widgets[i])
      widgets[i]->SetControlId(id);
    else
      SetWindowLong(windows[i], GWL_ID, id);
  }
  void Hide(int i) const { ShowWindow(windows[i], SW_HIDE); }

  HWND windows[3];
  Widget* widgets[3] = {};
};

void LayOutButtons(HWND dialog, UINT style) {
  const TemplateButtons buttons(dialog);
  switch (style & 0xF) {
    case MB_OK:
      buttons.Set(0, "OK", IDOK);
      buttons.Hide(1);
      buttons.Hide(2);
      SetFocus(buttons.windows[0]);
      break;
    case MB_OKCANCEL:
      buttons.Set(0, "OK", IDOK);
      buttons.Set(1, "Cancel", IDCANCEL);
      buttons.Hide(2);
      SetFocus(buttons.windows[0]);
      break;
    case MB_YESNOCANCEL:
      buttons.Set(0, "Yes", IDYES);
      buttons.Set(1, "No", IDNO);
      buttons.Set(2, "Cancel", IDCANCEL);
      break;
    case MB_YESNO:
      buttons.Set(0, "Yes", IDYES);
      buttons.Set(1, "No", IDNO);
      buttons.Hide(2);
      break;
    default: AssertFailed("style must be MB_OK, MB_OKCANCEL, MB_YESNO or MB_YESNOCANCEL");
  }
}

/// The last box's place, or else centred on the parent; the box keeps its size.
void Place(HWND dialog) {
  if (lastX == 0 || lastY == 0) {
    RECT box{}, over{};
    GetWindowRect(dialog, &box);
    if (!GetWindowRect(GetParent(dialog), &over)) return;
    lastX = (over.left + over.right) / 2 - (box.right - box.left) / 2;
    lastY = (over.top + over.bottom) / 2 - (box.bottom - box.top) / 2;
  }
  SetWindowPos(dialog, nullptr, lastX, lastY, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

INT_PTR MovableMessageProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      SetWindowLongPtr(dialog, GWLP_USERDATA, lParam);
      const auto& record = *reinterpret_cast<const MovableMessageRecord*>(lParam);
      open_adjust(dialog, kMovableMessageDialog);
      SetWindowText(dialog, record.title);
      SetDlgItemStr(dialog, kTextId, record.text);
      LayOutButtons(dialog, record.style);
      Place(dialog);
      ReportUIEvent(kMovableMessageDialog, dialog, UIEventType::DialogOpened);
      // The stop and exclamation icons ring.
      if ((record.style & 0xD0) == MB_ICONHAND) MessageBeep();
      return 1;
    }
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      if (id != IDOK && id != IDCANCEL && id != IDYES && id != IDNO) return 0;
      // Escape and the close box answer Cancel only where there is a Cancel button.
      if (id == IDCANCEL && !GetDlgItem(dialog, IDCANCEL)) return 1;
      ReportUIEvent(id, dialog, UIEventType::Started);
      EndDialog(dialog, id);
      ReportUIEvent(id, dialog, UIEventType::Done);
      return 1;
    }
    case WM_CLOSE:
      if (!GetDlgItem(dialog, IDCANCEL)) return 0;
      return MovableMessageProc(dialog, WM_COMMAND, IDCANCEL, 0);
    case WM_DESTROY: {
      ReportUIEvent(kMovableMessageDialog, dialog, UIEventType::DialogClosed);
      RECT box{};
      if (GetWindowRect(dialog, &box)) lastX = box.left, lastY = box.top;
      return 0;
    }
    default: return ThemedDialogMessage(dialog, message, wParam);
  }
}

}  // namespace

int ShowMovableMessage(HWND parent, std::string_view text, std::string_view title, UINT style) {
  MovableMessageRecord record{std::string(title), std::string(text), style};
  return int(DialogBoxParam(kMovableMessage, parent, MovableMessageProc, reinterpret_cast<LPARAM>(&record)));
}
