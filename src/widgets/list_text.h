// Reading the texts of list controls and of the clipboard.
#pragma once

#include "core/platform/controls.h"

struct ListMessages {
  UINT selection, textLength, text;
};
inline constexpr ListMessages kListBoxMessages{LB_GETCURSEL, LB_GETTEXTLEN, LB_GETTEXT};
inline constexpr ListMessages kComboBoxMessages{CB_GETCURSEL, CB_GETLBTEXTLEN, CB_GETLBTEXT};

/// Of the child `id`, or of the window itself when `id` is not positive. A negative index is the selected item.
std::string GetListItemText(HWND window, int id, int index, const ListMessages& messages = kListBoxMessages);
/// One item a line.
void CopyListToClipboard(HWND window, int id);
/// Empty when the clipboard holds no text.
std::string GetClipboardText();
