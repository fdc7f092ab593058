// Runs of a template's items that helpers build, joined in the order they are given.
#pragma once

#include <initializer_list>
#include <vector>

#include "core/platform/dialog.h"
#include "core/platform/messages.h"

namespace dlg {

/// The runs one after another, which is also their tab order.
inline std::vector<DialogItem> Join(std::initializer_list<std::vector<DialogItem>> runs) {
  std::vector<DialogItem> items;
  for (const std::vector<DialogItem>& run : runs) items.insert(items.end(), run.begin(), run.end());
  return items;
}

/// OK, the default button, at (x, y) and Cancel 60 units to its right, each 50 by 14.
inline std::vector<DialogItem> OkCancelAt(int x, int y) {
  return {DefButton(IDOK, "OK", {x, y, 50, 14}), Button(IDCANCEL, "Cancel", {x + 60, y, 50, 14})};
}

}  // namespace dlg
