/*
 * Saves a dialog's screen rectangle in memory and reapplies it, turning the edges back into the
 * width and height MoveWindow wants.
 */
#include "widgets/dialogs/dialog_placement.h"

#include "core/platform/window.h"

bool RememberedPlacement::Restore(HWND dialog) const {
  if (!placement_) return false;
  const RECT& r = *placement_;
  MoveWindow(dialog, r.left, r.top, r.right - r.left, r.bottom - r.top);
  return true;
}

void RememberedPlacement::Keep(HWND dialog) {
  if (RECT placement; GetWindowRect(dialog, &placement)) placement_ = placement;
}
