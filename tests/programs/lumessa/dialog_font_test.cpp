// The interface font as the font preferences give it: the stock font without a face name, else the face at the size
// worked out by hand below, built once for the run.
#include "programs/lumessa/windows/dialog_font.h"

#include <gtest/gtest.h>

#include "core/platform/application.h"
#include "core/platform/gdi.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"
#include "core/prefs/preset_store.h"

namespace lumessa {
namespace {

LOGFONT Described(HFONT font) {
  LOGFONT description{};
  EXPECT_GT(GetObject(font, sizeof description, &description), 0);
  return description;
}

TEST(LumessaDialogFont, TheFontPreferencesGiveTheStockFontOrTheFaceAtItsSizeOnce) {
  ASSERT_EQ(InitApplication("Lumessa"), 0);
  PresetStore();
  const HFONT stock = GetStockObject(DEFAULT_GUI_FONT);
  {
    // An empty face name gives the stock font, whatever the size says.
    SetPref(Pref::fontname, "");
    ASSERT_EQ(PrefText(Pref::fontname), "");
    SetPref(Pref::fontsize, 20);
    PreferenceFont regular{Pref::fontname, Pref::fontsize, 0};
    EXPECT_EQ(PreferenceFont::Get(regular), stock);
    EXPECT_EQ(regular.faceName, "");
    EXPECT_EQ(regular.size, 0);
    EXPECT_EQ(regular.tried, 1);
  }
  SetPref(Pref::fontname, "DejaVu Sans");
  const struct {
    int size, flags;
    double multiplier;
    int height, weight;
  } cases[] = {
      {0, 0, 1.0, 14, 400},                         // no size: 14
      {13, PreferenceFont::kBold, 1.5, 20, 700},    // 19.5 to the nearest: 20
      {13, 0, 1.1, 14, 400},                        // 14.3: 14
      {12, PreferenceFont::kItalic, 1.0, 12, 400},  // the factory size
  };
  for (const auto& c : cases) {
    SetPref(Pref::fontsize, c.size);
    PreferenceFont spec{Pref::fontname, Pref::fontsize, c.flags, nullptr, {}, 0, 0, c.multiplier};
    const HFONT font = PreferenceFont::Get(spec);
    ASSERT_TRUE(font);
    EXPECT_NE(font, stock);
    EXPECT_EQ(spec.faceName, "DejaVu Sans");
    EXPECT_EQ(spec.size, c.height) << c.size << " x " << c.multiplier;
    const LOGFONT built = Described(font);
    EXPECT_EQ(built.lfHeight, c.height) << c.size << " x " << c.multiplier;
    EXPECT_EQ(built.lfWeight, c.weight);
    EXPECT_EQ(built.lfItalic != 0, (c.flags & PreferenceFont::kItalic) != 0);
    // Changed later, the preferences leave the font as it was built.
    SetPref(Pref::fontsize, 40);
    SetPref(Pref::fontname, "");
    EXPECT_EQ(PreferenceFont::Get(spec), font);
    EXPECT_EQ(spec.size, c.height);
    SetPref(Pref::fontname, "DejaVu Sans");
  }
  DestroyPresetStore();
}

}  // namespace
}  // namespace lumessa
