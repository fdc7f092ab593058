// Where the items of a dialog template go.
#pragma once

#include "core/platform/dialog.h"

namespace platform {

struct PlacedItem {
  const DialogItem* item;
  RECT rect;  ///< Pixels.
};

struct DialogLayout {
  SIZE size{};
  std::vector<PlacedItem> items;
};

DialogLayout LayOutDialog(const DialogTemplate& layout);

}  // namespace platform
