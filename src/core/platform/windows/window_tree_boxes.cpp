// Message boxes as dialogs of the window tree, for questions asked by work that the command port posted.
#include "core/platform/window_tree_boxes.h"

#include "core/platform/dialog.h"
#include "core/platform/window.h"

namespace {

struct TreeBoxes {
  int depth = 0;
  HWND fallbackOwner = nullptr;
};
TreeBoxes& Tree() {
  static TreeBoxes tree;  // main thread only
  return tree;
}

struct BoxAnswers {
  const std::vector<WindowTreeBoxButton>* buttons;
  int escapeResult;
};

INT_PTR BoxProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtr(dialog, GWLP_USERDATA, lParam);
    return 1;
  }
  const auto* answers = reinterpret_cast<const BoxAnswers*>(GetWindowLongPtr(dialog, GWLP_USERDATA));
  if (!answers || message != WM_COMMAND) return 0;
  const int id = LOWORD(wParam);
  for (const WindowTreeBoxButton& button : *answers->buttons)
    if (button.result == id) return EndDialog(dialog, id), 1;
  if (id == IDCANCEL) return EndDialog(dialog, answers->escapeResult), 1;
  return 0;
}

/// A visible top-level window to own the box: the owner's, else the scope's.
HWND TopLevelOwner(HWND owner) {
  for (HWND candidate : {owner, Tree().fallbackOwner}) {
    const HWND top = candidate && IsWindow(candidate) ? GetTopLevelWindow(candidate) : nullptr;
    if (top && IsWindowVisible(top)) return top;
  }
  return nullptr;
}

}  // namespace

BoxesInWindowTree::BoxesInWindowTree(HWND fallbackOwner) : earlierOwner_(Tree().fallbackOwner) {
  ++Tree().depth;
  Tree().fallbackOwner = fallbackOwner;
}
BoxesInWindowTree::~BoxesInWindowTree() {
  --Tree().depth;
  Tree().fallbackOwner = earlierOwner_;
}

bool BoxesGoToWindowTree() { return Tree().depth > 0; }

int MessageBoxInWindowTree(HWND owner, std::string_view text, std::string_view caption,
                           const std::vector<WindowTreeBoxButton>& buttons, int escapeResult) {
  if (buttons.empty()) return -1;
  std::vector<dlg::Row> rows;
  for (size_t start = 0; start <= text.size();) {
    const size_t end = std::min(text.find_first_of("\r\n", start), text.size());
    rows.push_back({dlg::Label(std::string(text.substr(start, end - start)))});
    start = end + (text.substr(end, 2) == "\r\n" ? 2 : 1);
  }
  dlg::Row row;
  for (size_t i = 0; i < buttons.size(); ++i)
    row.push_back(i == 0 ? dlg::DefButton(buttons[i].result, buttons[i].label)
                         : dlg::Button(buttons[i].result, buttons[i].label));
  rows.push_back(std::move(row));
  const DialogTemplate layout(0, std::string(caption), dlg::kPopup, dlg::Rows(std::move(rows)));
  BoxAnswers answers{&buttons, escapeResult};
  const INT_PTR answer = DialogBoxParam(layout, TopLevelOwner(owner), BoxProcedure, reinterpret_cast<LPARAM>(&answers));
  return answer < 0 ? -1 : int(answer);
}
