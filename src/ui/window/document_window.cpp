/*
 * Shows a text file in a read-only window of its own. ShowDocumentWindow reads the file before it
 * creates anything, so an unreadable file leaves no empty window behind; it then sets the title
 * and text while the window is being prepared and shows it last. From there DocumentWindowProc
 * works alone: it fits the text to the window and destroys the window on close, and the caller
 * keeps no handle.
 */
#include "ui/window/document_window.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "core/base/files.h"
#include "core/base/paths.h"
#include "core/platform/controls.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/window_control_ids.h"
#include "core/platform/window.h"

namespace {

const DialogTemplate kDocumentWindow{
    IDD_DOCUMENT, "Document",      400,
    300,          dlg::kResizable, {dlg::TextArea(IDC_DOCUMENT_TEXT, {0, 0, 400, 300}).With(ES_READONLY)}};

/// The text of a file in the control's own line ends.
std::string WithWindowsLineEnds(const std::string& text) {
  // Dropping each '\r' and putting one before each '\n' gives the same result for both kinds of
  // file: "a\nb" and "a\r\nb" both become "a\r\nb". A '\r' without a '\n' after it disappears.
  std::string lines;
  // Room for one added '\r' per 40 characters; a text with shorter lines only makes the string
  // grow again.
  lines.reserve(text.size() + text.size() / 40);
  for (const char c : text) {
    if (c == '\r') continue;
    if (c == '\n') lines += '\r';
    lines += c;
  }
  return lines;
}

INT_PTR DocumentWindowProc(HWND window, UINT message, WPARAM, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: return 1;
    case WM_SIZE: {
      // The text fills the window.
      const RECT client = GetClientRect(window);
      MoveWindow(GetDlgItem(window, IDC_DOCUMENT_TEXT), 0, 0, client.right, client.bottom);
      return 1;
    }
    case WM_COMMAND: return 1;
    case WM_CLOSE: DestroyWindow(window); return 1;
    default: return 0;
  }
}

}  // namespace

bool IsShownAsText(const std::string& path) {
  constexpr std::array<std::string_view, 3> kTextEndings{".md", ".txt", ".log"};
  return std::ranges::any_of(kTextEndings, [&](std::string_view ending) { return path.ends_with(ending); });
}

bool ShowDocumentWindow(const std::string& path) {
  const std::optional<std::string> text = ReadWholeFile(path);
  if (!text) return false;
  const HWND window = CreateDialogIndirectParam(nullptr, &kDocumentWindow, nullptr, DocumentWindowProc);
  if (!window) return false;
  SetWindowText(window, FileNameOf(path));
  SetDlgItemStr(window, IDC_DOCUMENT_TEXT, WithWindowsLineEnds(*text));
  ShowWindow(window, SW_SHOW);
  return true;
}
