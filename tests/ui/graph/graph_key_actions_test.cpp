// The names of the graph editor's commands in the keyboard map.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/platform/ids/graph_command_ids.h"
#include "support/scene/test_scene.h"
#include "ui/graph/gredit.h"
#include "ui/graph/gredit_window.h"
#include "ui/window/key_map.h"

namespace {

class GraphKeyActionsTest : public SceneTest {
 protected:
  GraphKeyActionsTest() : editor(scene, 1) {}
  Gredit editor;
};

TEST_F(GraphKeyActionsTest, TheEditorsCommandsHaveTheirKeyboardNamesAndReachTheEditor) {
  const std::vector<KeyAction> actions = GraphKeyActions();
  EXPECT_EQ(actions.size(), 55u);
  const auto find = [&](std::string_view name) -> const KeyAction* {
    for (const KeyAction& action : actions)
      if (action.name == name) return &action;
    return nullptr;
  };
  for (const KeyAction& action : actions) {
    EXPECT_TRUE(action.name.starts_with("Gred/")) << action.name;
    EXPECT_EQ(action.context, kKeysGraph) << action.name;
  }
  const KeyAction* on = find("Gred/Squish vertically");
  const KeyAction* off = find("Gred/Squish off");
  const KeyAction* next = find("Gred/Next Gred Tracker");
  ASSERT_TRUE(on && off && next);
  EXPECT_EQ(next->id, IDM_GRH_NXT_TRK);
  // The id that a bound key sends is one the editor runs.
  editor.Layout(900, 600);
  EXPECT_TRUE(RunGraphCommand(editor, on->id));
  EXPECT_EQ(editor.squish, 1);
  EXPECT_TRUE(RunGraphCommand(editor, off->id));
  EXPECT_EQ(editor.squish, 0);
}

// A button's tip ends in its command's key as the keyboard map names it, set off in brackets after the text.
TEST_F(GraphKeyActionsTest, ToolbarTipsEndInTheCommandsKey) {
  RegisterGraphKeyActions();
  KeyboardMap& map = KeyboardMap::Instance();
  const std::vector<KeyBinding> saved = map.bindings;
  std::erase_if(map.bindings, [](const KeyBinding& b) {
    return (b.context == kKeysGraph || b.context == kKeysMain) &&
           b.action == KeyboardMap::ActionDisplayName(IDM_GRC_SELECT, b.context);
  });
  editor.graff = 1;
  editor.Layout(900, 600);
  const std::string bare = SyncGraphToolbar(editor, 1).buttons[0].tip;
  ASSERT_EQ(bare.rfind("Select-key tool", 0), 0u);
  map.bindings.push_back({kKeyCtl | 'Q', "Gred/Select", kKeysGraph});
  const GLIconBar& tools = SyncGraphToolbar(editor, 1);
  ASSERT_EQ(tools.buttons[0].id, IDM_GRC_SELECT);
  EXPECT_EQ(tools.buttons[0].tip, bare + "  [Ctl+Q]");
  EXPECT_EQ(tools.buttons[0].alternateTip, bare + "  [Ctl+Q]");
  map.bindings = saved;
}

}  // namespace
