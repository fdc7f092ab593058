#pragma once

#include "core/image/resample_kernels.h"
#include "core/platform/controls.h"

/// Replaces the entries of an unsorted combo box by the resampling methods, selecting none. Returns what the last
/// addition answered: the index of the last entry.
inline LRESULT FillResamplingCombo(HWND dialog, int id) {
  const HWND combo = GetDlgItem(dialog, id);
  SendMessage(combo, CB_RESETCONTENT);
  LRESULT last = 0;
  for (const std::string& name : GetResamplingNames()) last = SendMessage(combo, CB_ADDSTRING, 0, name.c_str());
  return last;
}
