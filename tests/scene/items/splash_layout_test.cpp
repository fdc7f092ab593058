/*
 * Checks that EnsureSplashLayout makes the layout, leaves a right one without a new undo step, and
 * cuts one with an added pane back to one value.
 */
#include "scene/items/splash_layout.h"

#include <gtest/gtest.h>

#include "core/prefs/preset_store.h"
#include "scene/items/mrvi.h"

TEST(SplashLayoutTest, IsMendedOnlyWhenWrong) {
  MrvI scene;
  WFPresetStore& store = PresetStore();
  // Looks the layout up afresh, holding no pointer across a mend.
  const auto layout = [&] { return store.FindByPath("/Scene/Current/Viewport Layouts/Splash"); };
  EnsureSplashLayout(scene);
  ASSERT_NE(layout(), nullptr);
  const int steps = store.UndoCount();
  EnsureSplashLayout(scene);
  EXPECT_EQ(store.UndoCount(), steps);

  store.Begin();
  layout()->AddValue(layout()->Value(0));
  store.Accept("Add a pane");
  EnsureSplashLayout(scene);
  EXPECT_EQ(layout()->ValueCount(), 1);
  EXPECT_EQ(scene.current_view_name, "Splash");
}
