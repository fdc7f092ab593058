// A dialog that opens where, and as large as, it was last closed, for as long as the program runs.
#pragma once

#include <optional>

#include "core/platform/types.h"

class RememberedPlacement {
 public:
  /// At WM_INITDIALOG: moves the dialog to the placement kept last; false when there is none yet.
  bool Restore(HWND dialog) const;
  /// As the dialog closes.
  void Keep(HWND dialog);

 private:
  std::optional<RECT> placement_;
};
