/*
 * Replaces the global opener with a recording one, sends the preferences command and works the
 * dialog from a callback registered beforehand. The callback stores its findings in locals, which
 * are checked after the command.
 */
#include <gtest/gtest.h>

#include "core/platform/ids/window_command_ids.h"
#include "support/app/app_test.h"
#include "ui/gallery/widget_test_panel.h"
#include "ui/window/preferences_panel.h"
#include "widgets/controls/push_button.h"

namespace {

class PreferencesOpenerTest : public AppTest {};

// Depth first: a child is tested before its own descendants, and a window without children ends
// the recursion with null.
PushButton* FindButton(HWND window, const std::string& caption) {
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (auto* button = Widget::Find<PushButton>(child); button && button->caption == caption) return button;
    if (PushButton* inner = FindButton(child, caption)) return inner;
  }
  return nullptr;
}

// Shift with OK opens the demonstration window and leaves the preferences open; without it OK closes them.
TEST_F(PreferencesOpenerTest, ShiftOkOpensTheWidgetTestsAndKeepsThePreferences) {
  WidgetTestPanel* opened = nullptr;
  // A copy, put back before the first assertion after Send can return, since the replacement
  // refers to a local.
  const auto saved = WidgetTestOpener();
  WidgetTestOpener() = [&opened] { opened = new WidgetTestPanel; };
  bool stayed = false;
  drive::WhenShown("Preferences", [&](HWND preferences) {
    PushButton* ok = FindButton(preferences, "OK");
    ASSERT_TRUE(ok);
    drive::Click(ok->window, drive::CenterOf(ok->window), drive::Button::Left, drive::kShift);
    drive::Settle();
    // Read before Escape, which would otherwise hide the result.
    stayed = IsWindowVisible(preferences);
    drive::Key(VK_ESCAPE);
  });
  Send(IDM_EDIT_PREFS);
  WidgetTestOpener() = saved;
  ASSERT_TRUE(opened);
  EXPECT_TRUE(stayed);
  EXPECT_EQ(opened->GetText(), "Widget Tests");
  DestroyWindow(opened->window);
}

}  // namespace
