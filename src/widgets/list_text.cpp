#include "widgets/list_text.h"

#include <algorithm>

#include "core/platform/common_dialogs.h"

std::string GetListItemText(HWND window, int id, int index, const ListMessages& messages) {
  const HWND list = id > 0 ? GetDlgItem(window, id) : window;
  if (index < 0) index = int(SendMessage(list, messages.selection));
  const LRESULT length = index < 0 ? 0 : SendMessage(list, messages.textLength, index);
  if (length <= 0) return "";
  std::string text(length + 1, 0);
  text.resize(std::clamp<LRESULT>(SendMessage(list, messages.text, index, text.data()), 0, length));
  return text;
}

void CopyListToClipboard(HWND window, int id) {
  std::string lines;
  for (int i = 0, count = int(SendDlgItemMessage(window, id, LB_GETCOUNT)); i < count; ++i)
    lines += GetListItemText(window, id, i) + "\n";
  SetClipboardData(lines);
}

std::string GetClipboardText() { return GetClipboardData().value_or(""); }
