// The assistant's interface font: built once from the font preferences, the first time it is asked for, and kept for
// the rest of the run.
#pragma once

#include <string>

#include "core/platform/types.h"
#include "core/prefs/pref_id.h"

namespace lumessa {

struct PreferenceFont {
  enum Flags { kBold = 1, kItalic = 2 };

  PrefId namePref;
  PrefId sizePref;
  int flags = 0;
  HFONT font = nullptr;
  std::string faceName;  ///< what the font was built with: empty for the stock font
  int size = 0;
  int tried = 0;
  double multiplier = 1.0;

  /// The stock interface font while the face name preference is empty (or no font can be made of it); else that face
  /// at the size preference times the multiplier (14 when that comes to 0). The caller must not delete it.
  static HFONT Get(PreferenceFont& spec);
};

/// "UI font name" and "UI font size", regular and bold.
extern PreferenceFont DialogFont;
extern PreferenceFont DialogBoldFont;

/// Gives every control of the dialog the `DialogFont`, first child to last.
void ApplyDialogFont(HWND dialog);

}  // namespace lumessa
