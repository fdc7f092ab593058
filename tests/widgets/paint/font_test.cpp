#include "widgets/paint/font.h"

#include <gtest/gtest.h>

#include "core/platform/gdi.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "support/core/scoped_pref.h"
#include "support/windows/window_driver.h"

namespace {

class PreferenceFonts : public WindowTest {};

LOGFONT Described(PreferenceFont which) {
  LOGFONT font{};
  GetObject(GetPreferenceFont(which), sizeof font, &font);
  return font;
}

// The large interface's four fonts are 26 pixels while their own size preference is 0, whatever the interface font's
// size, with their own weight and slant; the dialog font takes the interface font's size, 14 when it is 0.
TEST_F(PreferenceFonts, TheLargeInterfaceFontsKeepTheirOwnSize) {
  for (const int interfaceSize : {0, 18}) {
    const ScopedPref size(Pref::fontsize, interfaceSize);
    EXPECT_EQ(Described(PreferenceFont::Dialog).lfHeight, interfaceSize ? interfaceSize : 14);
    const struct {
      PreferenceFont which;
      bool bold, italic;
    } fonts[] = {{PreferenceFont::Large, false, false},
                 {PreferenceFont::LargeBold, true, false},
                 {PreferenceFont::LargeItalic, false, true},
                 {PreferenceFont::LargeBoldItalic, true, true}};
    for (const auto& f : fonts) {
      const LOGFONT font = Described(f.which);
      EXPECT_EQ(font.lfHeight, 26) << interfaceSize << " " << int(f.which);
      EXPECT_EQ(font.lfWeight, f.bold ? 700 : 400) << int(f.which);
      EXPECT_EQ(font.lfItalic != 0, f.italic) << int(f.which);
    }
  }
}

}  // namespace
