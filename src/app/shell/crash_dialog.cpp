/*
 * Builds the text of the imminent-crash question and shows it in a modal dialog. The message
 * travels as a C string through the dialog's parameter to WM_INITDIALOG, which puts it into the
 * label that the template leaves empty. The identifier of the button pressed travels back through
 * EndDialog as the result of AskImminentCrash.
 */
#include "app/shell/crash_dialog.h"

#include "core/platform/dialog.h"
#include "core/platform/gdi.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/shell_control_ids.h"
#include "core/platform/messages.h"
#include "core/platform/window.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/toolkit_host.h"

namespace {

// "Save First" is the default, so that Return keeps the work.
const DialogTemplate kImminentCrashTemplate{IDD_ASSERT,
                                            "Moravelle Imminent Crash",
                                            300,
                                            128,
                                            dlg::kPopup,
                                            {
                                                dlg::Label("", {7, 7, 286, 90}, IDC_ASSERT_TEXT),
                                                dlg::DefButton(IDYES, "Save First", {176, 106, 55, 14}),
                                                dlg::Button(IDNO, "Just Stop", {238, 106, 55, 14}),
                                            }};

}  // namespace

// Carriage returns separate the parts: the heading, the check's text, an empty line, the question.
std::string ImminentCrashText(const std::string& checkText) {
  return "Sorry, imminent crash detected:\r" + checkText + "\r\rWrite file for crash recovery before halting?";
}

INT_PTR AskImminentCrash(HWND owner, const std::string& message) {
  // Only a pointer is passed. It stays valid because the call returns after the dialog has ended,
  // while the caller still holds the string.
  return DialogBoxParam(kImminentCrashTemplate, owner, ImminentCrashDialogProc,
                        reinterpret_cast<LPARAM>(message.c_str()));
}

INT_PTR ImminentCrashDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      open_adjust(dialog, IDD_ASSERT);
      // lParam is the message's text only during WM_INITDIALOG, so it has to be used here.
      SendDlgItemMessage(dialog, IDC_ASSERT_TEXT, WM_SETTEXT, 0, reinterpret_cast<const char*>(lParam));
      ReportUIEvent(IDD_ASSERT, dialog, UIEventType::DialogOpened);
      return 1;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDCANCEL:
        case IDYES:
        case IDNO:
        // The identifier itself is the answer. The failed-check handler saves a recovery file only
        // for IDYES.
        case IDC_ASSERT_STOP: EndDialog(dialog, LOWORD(wParam)); return 0;
        default: return 0;
      }
    case WM_DESTROY: ReportUIEvent(IDD_ASSERT, dialog, UIEventType::DialogClosed); return 0;
    case WM_PAINT: return PaintNothing(dialog);
    default: return ThemedDialogMessage(dialog, message, wParam);
  }
}
