// Keys of the keyboard map pressed in a graph editor that floats in a window of its own.
#include <vector>

#include <gtest/gtest.h>

#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "scene/items/scene_focus.h"
#include "support/app/app_test.h"
#include "support/windows/window_driver.h"
#include "ui/graph/gredit.h"
#include "ui/graph/gredit_window.h"
#include "ui/window/key_map.h"
#include "ui/window/main_window.h"

namespace {

// The editor floats in a window of its own: a key of the keyboard map's graph-editor context pressed in it runs its
// command there, and a key of the main window's still reaches the main window.
using FloatingGraphEditorKeysTest = AppTest;

TEST_F(FloatingGraphEditorKeysTest, AFloatingEditorTakesItsKeysOfTheKeyboardMap) {
  SetShotLength(60);
  Send(IDM_LAUNCH_GREDIT);
  drive::Settle();
  const HWND window = drive::FindTopLevel("Graph Editor");
  ASSERT_TRUE(window);
  MoveWindow(window, 40, 40, 900, 500, true);
  drive::Settle();
  Gredit* editor = GreditOf(window);
  ASSERT_TRUE(editor);
  ASSERT_NE(GetTopLevelWindow(window), MainWindowOf(scene()));
  KeyboardMap& map = KeyboardMap::Instance();
  const std::vector<KeyBinding> saved = map.bindings;
  std::erase_if(map.bindings, [](const KeyBinding& b) { return (b.key & 0xFF) == VK_F9; });
  map.bindings.push_back({VK_F9, "Gred/Squish vertically", kKeysGraph});
  map.bindings.push_back({VK_F9 | kKeyShift, "Gred/Squish off", kKeysGraph});
  editor->squish = 0;
  drive::Click(window, {editor->clientW / 2, 20});
  ASSERT_EQ(GetTopLevelWindow(GetFocus()), window);
  drive::Key(VK_F9);
  EXPECT_EQ(editor->squish, 1);
  drive::Screenshot(window, "graph_editor_floating_key_squish");
  drive::Key(VK_F9, drive::kShift);
  EXPECT_EQ(editor->squish, 0);
  // A key the editor's context does not bind goes on to the main window's keys.
  Focus(scene()).SetFrame(5);
  drive::Key(VK_HOME);
  EXPECT_EQ(scene().CurrentFrame(), 0);
  map.bindings = saved;
}

}  // namespace
