// Message boxes as dialogs of the window tree, for questions asked by work that the command port posted.
#include "core/platform/window_tree_boxes.h"

#include <algorithm>

#include "core/platform/dialog.h"
#include "core/platform/gdi.h"
#include "core/platform/input.h"
#include "core/platform/window.h"

namespace {

// Shared by the scopes and the box code. The depth counts the scopes now open, and the owner is
// the one given by the newest of them.
struct TreeBoxes {
  int depth = 0;
  HWND fallbackOwner = nullptr;
};
TreeBoxes& Tree() {
  static TreeBoxes tree;  // main thread only
  return tree;
}

// Borrows the caller's buttons and itself lives on the stack of MessageBoxInWindowTree. That holds
// because DialogBoxParam returns only once the box has ended.
struct BoxAnswers {
  const std::vector<WindowTreeBoxButton>* buttons;
  int defaultResult, escapeResult;
};

INT_PTR BoxProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtr(dialog, GWLP_USERDATA, lParam);
    // The default button has the keyboard, wherever it stands in the row.
    const HWND button = GetDlgItem(dialog, reinterpret_cast<const BoxAnswers*>(lParam)->defaultResult);
    // A result of 1 lets the dialog manager choose the focus; 0 tells it that the focus was set
    // here and must stay.
    if (!button) return 1;
    SetFocus(button);
    return 0;
  }
  const auto* answers = reinterpret_cast<const BoxAnswers*>(GetWindowLongPtr(dialog, GWLP_USERDATA));
  // Messages that come before WM_INITDIALOG find no answers stored yet, so they must be left to
  // the default handling.
  if (!answers || message != WM_COMMAND) return 0;
  const int id = LOWORD(wParam);
  // The buttons are tried before the IDCANCEL case, so a real button whose result is IDCANCEL
  // reports itself and not escapeResult.
  for (const WindowTreeBoxButton& button : *answers->buttons)
    if (button.result == id) return EndDialog(dialog, id), 1;
  if (id == IDCANCEL) return EndDialog(dialog, answers->escapeResult), 1;
  return 0;
}

/// A visible top-level window to own the box: the owner's, else the scope's.
HWND TopLevelOwner(HWND owner) {
  // Each candidate may be null, already destroyed or a child. A hidden top-level window is passed
  // over too, and with no match the box has no owner.
  for (HWND candidate : {owner, Tree().fallbackOwner}) {
    const HWND top = candidate && IsWindow(candidate) ? GetTopLevelWindow(candidate) : nullptr;
    if (top && IsWindowVisible(top)) return top;
  }
  return nullptr;
}

}  // namespace

// The initialiser saves the earlier owner before the body replaces it, so nested scopes must end
// in reverse order to restore the right one.
BoxesInWindowTree::BoxesInWindowTree(HWND fallbackOwner) : earlierOwner_(Tree().fallbackOwner) {
  ++Tree().depth;
  Tree().fallbackOwner = fallbackOwner;
}
BoxesInWindowTree::~BoxesInWindowTree() {
  --Tree().depth;
  Tree().fallbackOwner = earlierOwner_;
}

bool BoxesGoToWindowTree() { return Tree().depth > 0; }

namespace {

// In pixels, as the automatic rows of a dialog space their items.
constexpr int kMargin = 14, kSpacing = 8, kButtonHeight = 22, kLeastButtonWidth = 80, kIconSize = 40, kIconGap = 12;

/// Pixels in dialog units, rounded up so that nothing shrinks.
DialogBox InUnits(int x, int y, int width, int height) {
  // A base unit is 4 dialog units across and 8 down. With a base width of 8, 15 pixels give (60 +
  // 7) / 8 = 8 units, which is 16 pixels. The floor of 1 prevents division by zero.
  const LONG units = GetDialogBaseUnits();
  const int across = std::max<int>(LOWORD(units), 1), down = std::max<int>(HIWORD(units), 1);
  const auto unitsAcross = [&](int pixels) { return (pixels * 4 + across - 1) / across; };
  const auto unitsDown = [&](int pixels) { return (pixels * 8 + down - 1) / down; };
  return {unitsAcross(x), unitsDown(y), unitsAcross(width), unitsDown(height)};
}

}  // namespace

int MessageBoxInWindowTree(HWND owner, std::string_view text, std::string_view caption,
                           const std::vector<WindowTreeBoxButton>& buttons, int defaultResult, int escapeResult,
                           std::optional<UINT> icon) {
  if (buttons.empty()) return -1;
  std::vector<std::string> lines;
  // The test is <= so that empty text still yields one line and a final line break yields an empty
  // last one. "\r\n" counts as one break: "a\r\nb" is cut at 0 and 3.
  for (size_t start = 0; start <= text.size();) {
    const size_t end = std::min(text.find_first_of("\r\n", start), text.size());
    lines.emplace_back(text.substr(start, end - start));
    start = end + (text.substr(end, 2) == "\r\n" ? 2 : 1);
  }
  std::vector<DialogItem> items;
  // The text stands beside the icon, level with its middle when it is the shorter.
  const int lineHeight = std::max<int>(MeasureText(HFONT(nullptr), "Ag").cy, 1) + 2;
  const int textHeight = int(lines.size()) * lineHeight;
  const int textLeft = kMargin + (icon ? kIconSize + kIconGap : 0);
  int textRight = textLeft, y = kMargin + (icon ? std::max(kIconSize - textHeight, 0) / 2 : 0);
  for (const std::string& line : lines) {
    const int width = MeasureText(HFONT(nullptr), line).cx + 4;
    items.push_back(dlg::Label(line, InUnits(textLeft, y, width, lineHeight)));
    textRight = std::max(textRight, textLeft + width);
    y += lineHeight;
  }
  if (icon) {
    items.push_back(
        dlg::Control(kMessageBoxIconClass, IDC_STATIC, "", InUnits(kMargin, kMargin, kIconSize, kIconSize), *icon));
    // Short text ends above the icon's lower edge, so the buttons are placed from whichever
    // reaches lower.
    y = std::max(y, kMargin + kIconSize);
  }
  std::vector<int> widths;
  // Starting one gap below zero leaves gaps only between buttons: two of 80 give -8 + 88 + 88 =
  // 168.
  int buttonsWidth = -kSpacing;
  for (const WindowTreeBoxButton& button : buttons) {
    widths.push_back(std::max(MeasureText(HFONT(nullptr), button.label).cx + 20, kLeastButtonWidth));
    buttonsWidth += widths.back() + kSpacing;
  }
  const int width = std::max(textRight, kMargin + buttonsWidth) + kMargin;
  const int buttonsTop = y + 2 * kSpacing;
  // The row ends at the right margin. With textRight at 300 and a row of 168, the width is 314 and
  // the first button starts at 132.
  int x = width - kMargin - buttonsWidth;
  for (size_t i = 0; i < buttons.size(); ++i) {
    const DialogBox box = InUnits(x, buttonsTop, widths[i], kButtonHeight);
    items.push_back(buttons[i].result == defaultResult ? dlg::DefButton(buttons[i].result, buttons[i].label, box)
                                                       : dlg::Button(buttons[i].result, buttons[i].label, box));
    x += widths[i] + kSpacing;
  }
  const DialogBox size = InUnits(0, 0, width, buttonsTop + kButtonHeight + kMargin);
  const DialogTemplate layout(0, std::string(caption), size.width, size.height, dlg::kPopup, std::move(items));
  BoxAnswers answers{&buttons, defaultResult, escapeResult};
  const INT_PTR answer = DialogBoxParam(layout, TopLevelOwner(owner), BoxProcedure, reinterpret_cast<LPARAM>(&answers));
  // Every negative answer becomes -1, so a button with a negative result could not be told from
  // failure.
  return answer < 0 ? -1 : int(answer);
}
