/*
 * Checks that ReadToolbarSettings builds a settings preset from a view's old text value, or takes
 * a stored child preset instead. Reading can change the view, since fully converted text is
 * removed, so both tests check the returned preset and what the view still holds.
 */
#include <gtest/gtest.h>

#include "core/prefs/wf_preset.h"
#include "ui/gl/movable_toolbar.h"

namespace {

struct OldSettingsCase {
  const char* text;
  bool converted;     // a settings preset comes back
  int bars;           // children it holds
  bool valueRemains;  // the old text is kept for a later, better reader
};

// The old one-line-per-bar text: "width height", then "{name}flags x y" lines, flags 4 stacked, 2 text, 1 visible.
TEST(ToolbarSettingsTest, OldTextSettingsConvertOnlyUpToTheLastWholeRecord) {
  const OldSettingsCase cases[] = {
      {"800 600\n{View}7 10 20\n", true, 1, false},
      {"800 600\n{View}7 10 20", true, 0, true},  // the record's line never ends
      {"800 600\n", true, 0, false},
      {"800 600\n{View}7 10 20\n{Zoom 1 2\n", true, 1, true},  // an unclosed name stops it
      {"800 600\n{View}x\n", true, 0, true},
      {"800 600", false, 0, true},
      {"wide\n", false, 0, true},
  };
  for (const OldSettingsCase& c : cases) {
    SCOPED_TRACE(c.text);
    WFPreset view("Camera View", "View State");
    view.SetStringValue("movableSettings", c.text);
    const WFPresetPtr settings = ReadToolbarSettings(view);
    ASSERT_EQ(bool(settings), c.converted);
    // Must follow the read, which is what drops the value; a negative index means it is gone.
    EXPECT_EQ(view.FindValue("movableSettings") >= 0, c.valueRemains);
    if (!settings) continue;
    EXPECT_EQ(settings->Type(), "Movable Toolbar Settings");
    EXPECT_EQ(settings->GetIntValue("nomwid"), 800);
    EXPECT_EQ(settings->GetIntValue("nomhei"), 600);
    ASSERT_EQ(settings->ChildCount(), c.bars);
    if (c.bars == 0) continue;
    const WFPreset& bar = settings->Child(0);
    EXPECT_EQ(bar.Name(), "View");
    EXPECT_EQ(bar.Type(), "Movable Toolbar Setting");
    // The record's flags are 7 = 4 + 2 + 1, so all three values read 1.
    EXPECT_EQ(bar.GetIntValue("stacked"), 1);
    EXPECT_EQ(bar.GetIntValue("txtonly"), 1);
    EXPECT_EQ(bar.GetIntValue("visible"), 1);
    const WFValue* location = bar.GetValue("location");
    ASSERT_TRUE(location && location->AsPoint());
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(*location->AsPoint(), (MvPoint{10, 20}));
  }
}

TEST(ToolbarSettingsTest, AStoredSettingsChildWinsOverTheOldTextAndIsCopied) {
  WFPreset view("Camera View", "View State");
  // Converting this text would give a width of 1, as the first child does, so a width of 2 can
  // only come from the last child.
  view.SetStringValue("movableSettings", "1 2\n");
  view.NewChild("first", "Movable Toolbar Settings").SetIntValue("nomwid", 1);
  view.NewChild("last", "Movable Toolbar Settings").SetIntValue("nomwid", 2);
  const WFPresetPtr settings = ReadToolbarSettings(view);
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->GetIntValue("nomwid"), 2);
  // Both children are still in the view, so the result was not moved out of it.
  EXPECT_EQ(view.ChildCount(), 2);
  EXPECT_GE(view.FindValue("movableSettings"), 0);
}

}  // namespace
