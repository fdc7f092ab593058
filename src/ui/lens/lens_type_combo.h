#pragma once

#include "core/platform/controls.h"
#include "scene/items/lens_types.h"

/// Fills control `id` of the window (with 0, the window itself) with the lens types, and selects `type` unless it is
/// negative. LensTypeAtPosition turns a selection back into a type.
inline void FillLensTypeCombo(int type, HWND window, int id) {
  const HWND combo = id > 0 ? GetDlgItem(window, id) : window;
  SendMessage(combo, CB_RESETCONTENT);
  for (int position = 0; position < kLensTypeCount; ++position) {
    SendMessage(combo, CB_ADDSTRING, 0, LensTypeName(LensTypeAtPosition(position)));
  }
  if (type >= 0) SendMessage(combo, CB_SETCURSEL, LensTypePosition(type));
}
