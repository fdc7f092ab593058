#pragma once

#include "core/image/resample_kernels.h"
#include "core/platform/controls.h"

/// Replaces the entries of an unsorted combo box by the resampling methods, selecting none.
inline void FillResamplingCombo(HWND dialog, int id) {
  const HWND combo = GetDlgItem(dialog, id);
  SendMessage(combo, CB_RESETCONTENT);
  for (const std::string& name : GetResamplingNames()) SendMessage(combo, CB_ADDSTRING, 0, name.c_str());
}
