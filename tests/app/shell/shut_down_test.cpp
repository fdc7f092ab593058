// What a session leaves behind for the next one: the interface state the user changed and the user's preferences.
#include <gtest/gtest.h>

#include <memory>

#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/ids/perspective_pref_ids.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/prefs.h"
#include "core/prefs/preset_store.h"
#include "core/prefs/wf_preset.h"
#include "scene/items/interface_state.h"
#include "support/app/app_test.h"

namespace {

using ShutDown = AppTest;

TEST_F(ShutDown, TheViewTogglesAndChangedPreferencesComeBackNextTime) {
  const bool shadows = scene().view_flags & VIEW_SHADOWS;
  const bool trails = scene().view_flags & VIEW_TRAILS;
  scene().view_flags ^= VIEW_SHADOWS | VIEW_TRAILS;
  scene().taffy_flags = 0x5;
  scene().float_panel = 2;
  SetPref(Pref::defwinw, 1234);
  // The camera view's toolbars as the user saved them for new scenes.
  WFPresetStore& store = PresetStore();
  store.Begin();
  WFPreset* bars = store.FindChild(store.Current(WFSRC_USER), "Camera View Toolbars", "Movable Toolbar Definitions");
  ASSERT_TRUE(bars);
  bars->RemoveAllChildren();
  bars->AddChild(std::make_unique<WFPreset>("Mine", "Movable Toolbar"));
  store.Accept("Save camera view toolbars to defaults");

  Restart();

  EXPECT_EQ(bool(scene().view_flags & VIEW_SHADOWS), !shadows);
  EXPECT_EQ(bool(scene().view_flags & VIEW_TRAILS), !trails);
  EXPECT_EQ(scene().taffy_flags, 0x5);
  EXPECT_EQ(scene().float_panel, 2);
  EXPECT_EQ(PrefInt(Pref::shadowena), shadows ? 0 : 1);
  EXPECT_EQ(PrefInt(Pref::defwinw), 1234);
  const WFPreset* kept = PresetStore().FindByPath("/User/Current/Camera View Toolbars");
  ASSERT_TRUE(kept);
  ASSERT_EQ(kept->ChildCount(), 1);
  EXPECT_EQ(kept->Child(0).Name(), "Mine");
}

}  // namespace
