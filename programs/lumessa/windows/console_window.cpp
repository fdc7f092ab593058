/*
 * Runs the console dialog and feeds its list from a line queue that outlives each window.
 * Appending to the queue leads to a posted kMsgQueueReady, and the dialog procedure answers it by
 * draining the waiting lines into the list. The atomic window handle links the two sides: while it
 * is null nothing is posted and a new window may be opened. Opening clears the queue before
 * binding it, and closing unbinds it and saves the window's place for the next opening.
 */
#include "programs/lumessa/windows/console_window.h"

#include <atomic>

#include "core/platform/controls.h"
#include "core/platform/dialog.h"
#include "core/platform/messages.h"
#include "core/platform/window.h"
#include "programs/lumessa/shell/console_lines.h"
#include "programs/lumessa/windows/chat_window.h"
#include "programs/lumessa/windows/dialog_font.h"
#include "widgets/dialogs/dialog_helpers.h"

namespace lumessa {
namespace {

const DialogTemplate kConsoleTemplate{
    IDD_CONSOLE,
    "Moravelle Console",
    401,
    198,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MAXIMIZEBOX,
    {
        dlg::Control("Lister", IDC_CONSOLE_LIST, "", {7, 7, 387, 185}, WS_TABSTOP | LBS_NOSEL | LBS_NOINTEGRALHEIGHT),
    }};

std::atomic<HWND> consoleWindow = nullptr;
int consoleLineCount = 0;
// Top left corner of the last closed window, in screen pixels; (0, 0) stands for no saved place
// and leaves a new window where the system put it.
POINT consolePlace{0, 0};
AnchorRecord consoleAnchor{IDC_CONSOLE_LIST, kAnchorBottom | kAnchorRight};

/// The console's line list lives as long as the process: the engine thread may have taken it up just before the
/// window goes, and still appends to it. Each window binds it on opening and unbinds it on closing.
ConsoleLines& ProcessConsoleLines() {
  static ConsoleLines* const lines = new ConsoleLines([] {
    // Posting leaves the list work to the window's own thread, whichever thread appended the line.
    // The handle is loaded once, so the tested value is the one used.
    if (const HWND window = consoleWindow.load())
      PostMessage(window, kMsgQueueReady, 0, reinterpret_cast<LPARAM>(&ProcessConsoleLines()));
  });
  return *lines;
}

void DrainConsole(HWND window) {
  const HWND list = GetDlgItem(window, IDC_CONSOLE_LIST);
  int flag = 0;
  for (const ConsoleLine& line : ProcessConsoleLines().TakeAll(&flag)) {
    if (line.code != kLineShow || !list) continue;
    SendMessage(list, LB_ADDSTRING, WPARAM(-1), line.text.value_or("").c_str());
    // The list keeps the newest lines.
    if (consoleLineCount++ >= kConsoleMostLines) {
      SendMessage(list, LB_DELETESTRING, 0, 0);
      --consoleLineCount;
    }
  }
  // Selecting the last row scrolls it into view, and -1 then drops the selection. In an empty list
  // the first call already passes -1.
  if (list && flag) {
    const auto count = SendMessage(list, LB_GETCOUNT, 0, 0);
    SendMessage(list, LB_SETCURSEL, WPARAM(count - 1), 0);
    SendMessage(list, LB_SETCURSEL, WPARAM(-1), 0);
  }
}

void InitConsole(HWND window) {
  consoleWindow = window;
  ApplyDialogFont(window);
  if (consolePlace.x != 0 || consolePlace.y != 0) {
    RECT frame{};
    GetWindowRect(window, &frame);
    MoveWindow(window, consolePlace.x, consolePlace.y, frame.right - frame.left, frame.bottom - frame.top, true);
  }
  SetWindowText(window, "Console Window");
  consoleAnchor.capture = true;
  AnchorControl(consoleAnchor, window);
  ShowWindow(window, SW_SHOW);
  consoleLineCount = 0;
  // What came after the last window went is not shown in this one.
  ProcessConsoleLines().Clear();
  SetConsoleLineList(&ProcessConsoleLines());
}

void DestroyConsole(HWND window) {
  SetConsoleLineList(nullptr);
  RECT frame{};
  GetWindowRect(window, &frame);
  consolePlace = {frame.left, frame.top};
  SetWindowLongPtr(window, GWLP_USERDATA, 0);
  consoleWindow = nullptr;
}

}  // namespace

HWND OpenConsoleWindow() {
  // WM_INITDIALOG runs inside this call and InitConsole stores the handle there, so the return
  // below already sees the new window.
  if (!consoleWindow) CreateDialogIndirectParam(nullptr, &kConsoleTemplate, nullptr, ConsoleWindowProc);
  return consoleWindow;
}

HWND ConsoleWindow() { return consoleWindow; }

INT_PTR ConsoleWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: InitConsole(window); return 0;
    case kMsgQueueReady:
      if (reinterpret_cast<ConsoleLines*>(lParam) == &ProcessConsoleLines()) DrainConsole(window);
      return 0;
    case WM_SIZE:
      AnchorControl(consoleAnchor, window);
      RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
      return 0;
    case WM_CLOSE:
      // Cleared before the window goes, so the queue stops posting to it. DestroyConsole clears it
      // again for a destruction that did not start with WM_CLOSE.
      consoleWindow = nullptr;
      DestroyWindow(window);
      return 1;
    case WM_DESTROY: DestroyConsole(window); return 0;
    default: return ThemedDialogMessage(window, message, wParam);
  }
}

}  // namespace lumessa
