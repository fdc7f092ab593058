// The window-settings buttons of the preferences, which act at once on the kept placements and view settings.
#include "ui/window/preferences_panel.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/platform/ids/window_command_ids.h"
#include "core/prefs/preset_store.h"
#include "core/prefs/wf_preset.h"
#include "support/app/app_test.h"
#include "ui/window/view_state.h"
#include "widgets/controls/editor.h"
#include "widgets/controls/push_button.h"

namespace {

class PreferencesPanelTest : public AppTest {};

template <class T>
T* FindWidget(HWND window, const std::function<bool(T&)>& wanted) {
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (T* widget = Widget::Find<T>(child); widget && wanted(*widget)) return widget;
    if (T* inner = FindWidget<T>(child, wanted)) return inner;
  }
  return nullptr;
}

TEST_F(PreferencesPanelTest, TheSceneWindowSettingsBecomeThePreferencesAndAreRemovedAgain) {
  const auto keptCount = [] {
    const WFPreset* kept = VuCache::Holder(WFSRC_USER);
    return kept ? kept->ChildCount() : 0;
  };
  int afterSet = -1, afterRemove = -1;
  drive::WhenShown("Preferences", [&](HWND preferences) {
    Editor* search = FindWidget<Editor>(
        preferences, [](Editor& editor) { return editor.toolTip.text.starts_with("Look for the given text"); });
    ASSERT_TRUE(search);
    const auto press = [&](const std::string& caption) {
      drive::Click(search->window);
      drive::Key('A', drive::kControl);
      drive::Type(caption);
      drive::Settle();
      PushButton* button = FindWidget<PushButton>(preferences, [&](PushButton& b) { return b.caption == caption; });
      ASSERT_TRUE(button) << caption;
      drive::Click(button->window);
      drive::Settle();
    };
    press("Set Scene as Preferences");
    drive::Screenshot(preferences, "preferences_window_settings");
    afterSet = keptCount();
    press("Remove these preferences");
    afterRemove = keptCount();
    drive::Key(VK_ESCAPE);
  });
  Send(IDM_EDIT_PREFS);
  EXPECT_GT(afterSet, 0);
  EXPECT_EQ(afterRemove, 0);
  // Each is a step of the preferences of its own, kept though the panel was cancelled.
  EXPECT_EQ(keptCount(), 0);
}

}  // namespace
