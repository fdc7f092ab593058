#include "core/platform/common_dialogs.h"
#include "core/platform/dialog.h"
#include "toolkit_fixture.h"
#include "widgets/controls/check_box.h"
#include "widgets/controls/editor.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/dialogs/message.h"
#include "widgets/dialogs/multi_input_dialog.h"
#include "widgets/layout/grid_layout.h"

namespace {

using ModalTest = ToolkitTest;

TEST_F(ModalTest, MessageBoxAnswersKeys) {
  const std::pair<Ints, int> cases[] = {{{VK_RETURN}, kMessageYes},
                                        {{VK_ESCAPE}, kMessageCancel},
                                        {{VK_LEFT, VK_RIGHT, VK_RETURN}, kMessageNo},
                                        {{VK_TAB, VK_TAB, VK_TAB, VK_RETURN}, kMessageYes}};
  for (const auto& [keys, answer] : cases) {
    drive::WhenModal([&] {
      drive::Screenshot(drive::FindTopLevel("Save"), "message");
      for (const int key : keys) drive::Key(key);
    });
    EXPECT_EQ(ShowMessage(MessageIconKind::Question, "Save",
                          "The scene has changed since it was last saved. Save it before closing?",
                          kMessageYes | kMessageNo | kMessageCancel, kMessageYes),
              answer);
  }
  drive::WhenModal([] { drive::Click(GetDlgItem(drive::FindTopLevel("Line-up"), IDNO)); });
  EXPECT_EQ(ShowMovableMessage(host->window, "Is this it?", "Line-up", MB_YESNOCANCEL), IDNO);
}

TEST_F(ModalTest, PromptWaitsForARequiredText) {
  drive::WhenModal([] {
    drive::Screenshot(drive::FindTopLevel("Rename"), "prompt");
    drive::Key(VK_BACK);
    drive::Type("\nnew\n");
  });
  EXPECT_EQ(PromptForString("Rename", "Name", "old"), "new");
  drive::WhenModal([] { drive::Key(VK_ESCAPE); });
  EXPECT_EQ(PromptForString("Rename", "Name", "old"), std::nullopt);
  drive::WhenModal([] { drive::Type("a\nb\t\n"); });
  EXPECT_EQ(PromptForString("Note", "Text", "", true), "a\nb");
}

TEST_F(ModalTest, ExecDisablesTheOtherWindowsAndRemembersItsPlace) {
  SetAppMainWindow(host->window);
  Widget floating, alreadyDisabled;
  alreadyDisabled.SetEnabled(false);
  {
    ModalWindow dialog("Form");
    GridLayout* form = InstallGridLayout(&dialog);
    auto* name = dialog.Add<Editor>();
    auto* check = dialog.Add<CheckBox>("Every tracker");
    form->AddField("Name", name);
    form->AddRow({nullptr, check});
    dialog.AddOkCancel();
    dialog.RestorePlacement(7, true);
    drive::WhenModal([&] {
      EXPECT_FALSE(host->IsEnabled() || floating.IsEnabled());
      drive::Screenshot(dialog.window, "form");
      drive::Click(check->window);
      drive::Key(VK_ESCAPE);
    });
    dialog.Exec();
    EXPECT_FALSE(dialog.accepted);
    drive::WhenModal([] { drive::Type("\tx\n"); });
    dialog.Exec();
    EXPECT_TRUE(dialog.accepted);
    EXPECT_EQ(name->GetText(), "x");
    dialog.SetGeometry({320, 200}, {111, 122});
  }
  EXPECT_TRUE(host->IsEnabled() && floating.IsEnabled());
  EXPECT_FALSE(alreadyDisabled.IsEnabled());
  ModalWindow again;
  again.RestorePlacement(7, true);
  EXPECT_EQ(again.ScreenRect(), MvRect::FromSize(111, 122, 320, 200));
}

TEST_F(ModalTest, AnchoredControlsFollowTheirDialog) {
  Widget* control = At({10, 10, 110, 30}, host->Add<Widget>());
  AnchorRecord record{control->controlId, kAnchorHalfLeft | kAnchorHalfRight | kAnchorBottom};
  AnchorControl(record, host->window);
  host->Resize({397, 350});
  AnchorControl(record, host->window);
  EXPECT_EQ(control->Bounds(), (MvRect{8, 10, 108, 80}));
}

// A text goes to the clipboard in a block of memory, as a Win32 program hands it over.
TEST_F(ModalTest, CopiedTextReachesTheClipboard) {
  CopyTextToClipboard("Wörds to paste");
  EXPECT_EQ(GetClipboardData(), "Wörds to paste");
  CopyTextToClipboard("");
  EXPECT_EQ(GetClipboardData().value_or(""), "");
}

TEST(NameTemplate, CapturesAndSubstitutes) {
  const struct {
    const char *pattern, *target, *result;
  } cases[] = {{"$A_$B.dpx", "$A/$B.png", "clip/0042.png"},
               {"$A-$B.$C", "$C", "dpx"},
               {"x", "cost", "cost"},
               {"$A_$B.dpx", "cost $5", "cost $5"},
               {"$A_$A.dpx", "$A", nullptr},
               {"$A_$B.exr", "$A", nullptr},
               {"$A_$B", "$A", nullptr},
               {"$A_$B.dpx", "$C", nullptr}};
  for (const auto& each : cases) {
    std::string target = each.target;
    EXPECT_EQ(MatchNameTemplate("clip_0042.dpx", each.pattern, target), each.result != nullptr) << each.pattern;
    EXPECT_EQ(target, each.result ? each.result : each.target);
  }
}

}  // namespace
