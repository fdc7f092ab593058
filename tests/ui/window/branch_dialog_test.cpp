#include "ui/window/branch_dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/language/language.h"
#include "core/language/language_table.h"
#include "core/platform/controls.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/ids/window_control_ids.h"
#include "core/platform/input.h"
#include "core/platform/window.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/prefs.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/mrvi.h"
#include "support/app/app_test.h"
#include "support/core/scoped_pref.h"
#include "ui/window/window_messages.h"
#include "widgets/dialogs/modal_window.h"
#include "widgets/lists/lister.h"
#include "widgets/toolkit_host.h"
#include "widgets/tooltip.h"

namespace {

constexpr int kBranchList = 2311;

// A fork of the undo history: lengths 10 then 20 were undone and 30 was set in their place.
class BranchDialogTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    branching.emplace(Pref::undoBranching, 1);
    initialLength = Length();
    SetShotLength(10);
    SetShotLength(20);
    scene().Undo();
    scene().Undo();
    SetShotLength(30);
  }

  int Length() const { return scene().Get<int>(SHOT, scene().ActiveShot(), SHOT_FRAMECNT); }

  /// Undoes the last step and the fork before it, which asks; `answer` runs inside the dialog.
  void UndoToFork(std::function<void(HWND dialog, HWND list)> answer) {
    bool asked = false;
    drive::WhenModal([&] {
      const HWND dialog = drive::FindTopLevel("Select Branch to Redo");
      ASSERT_NE(dialog, nullptr);
      asked = true;
      answer(dialog, GetDlgItem(dialog, kBranchList));
    });
    UndoSteps(scene(), 2);
    ASSERT_TRUE(asked);
  }

  std::optional<ScopedPref> branching;
  int initialLength = 0;
};

// A language loaded for dialogs names the dialog's title, its box and its button, as it names a template dialog's.
TEST_F(BranchDialogTest, TheDialogOpensInTheInterfaceLanguage) {
  LanguageTable& table = InterfaceLanguage();
  table.Build();
  std::string file;
  for (const auto& [key, text] : {std::pair{"237::(title)::0::Select Branch to Redo", "Choisir la branche"},
                                  {"237::Butt::1::OK", "D'accord"},
                                  {"237::Chekr::2312::To leaf without questions", "Jusqu'au bout"}})
    file += std::to_string(LanguageHash("dialog_translations")) + "," + std::to_string(LanguageHash(key)) + "," + text +
            "\n";
  ASSERT_TRUE(table.ReadCsv(folder.Write("fr.csv", file), false));
  const ScopedPref language(Pref::ttlanguage, std::string("fr"));
  const ScopedPref dialogs(Pref::ttDialogs, 1);
  std::vector<std::string> shown;
  drive::WhenModal([&] {
    const HWND dialog = drive::FindTopLevel("Choisir la branche");
    if (dialog)
      for (const int id : {IDOK, 2312}) shown.push_back(GetWindowText(GetDlgItem(dialog, id)));
    drive::Key(VK_ESCAPE);
  });
  UndoSteps(scene(), 2);
  table.Clear();
  EXPECT_EQ(shown, (std::vector<std::string>{"D'accord", "Jusqu'au bout"}));
}

TEST_F(BranchDialogTest, TheChosenBranchIsRedoneToItsEnd) {
  UndoToFork([](HWND dialog, HWND list) {
    ASSERT_EQ(SendMessage(list, LB_GETCOUNT, 0, 0), 3);
    EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 2);  // "Leave undone" unless the user picks
    drive::Screenshot(dialog, "branch_dialog");
    SendMessage(list, LB_SETCURSEL, 0, 0);
    drive::Click(GetDlgItem(dialog, IDOK));
  });
  EXPECT_EQ(Length(), 20);
  // The path that was current is a branch of the fork now.
  UndoSteps(scene(), 1);
  UndoToFork([](HWND, HWND list) {
    EXPECT_EQ(SendMessage(list, LB_GETCOUNT, 0, 0), 3);
    SendMessage(list, LB_SETCURSEL, 0, 0);
    drive::Key(VK_ESCAPE);
  });
  EXPECT_EQ(Length(), 30);
}

// The command listener hears the dialog open and close once, and each of its commands as one that starts and is done:
// the box, OK, and the cancel of Escape or of closing the window.
TEST_F(BranchDialogTest, TheListenerHearsTheDialogAndItsCommands) {
  using Heard = std::vector<std::pair<int, UIEventType>>;
  Heard heard;
  auto& report = TheToolkitHost().uiEvent;
  const auto before = report;
  report = [&](int id, HWND window, UIEventType type, const std::string& text) {
    heard.emplace_back(id, type);
    if (before) before(id, window, type, text);
  };
  constexpr auto open = UIEventType::DialogOpened, closed = UIEventType::DialogClosed;
  constexpr auto started = UIEventType::Started, done = UIEventType::Done;
  constexpr int kToLeaf = 2312;
  const struct {
    const char* how;
    std::function<void(HWND dialog)> close;
    Heard expected;
  } cases[] = {
      {"box, then OK",
       [](HWND dialog) {
         drive::Click(GetDlgItem(dialog, kToLeaf));
         drive::Click(GetDlgItem(dialog, IDOK));
       },
       {{237, open}, {kToLeaf, started}, {kToLeaf, done}, {IDOK, started}, {IDOK, done}, {237, closed}}},
      {"Escape",
       [](HWND) { drive::Key(VK_ESCAPE); },
       {{237, open}, {IDCANCEL, started}, {IDCANCEL, done}, {237, closed}}},
      {"closing the window",
       [](HWND dialog) { PostMessage(dialog, WM_CLOSE, 0, 0); },
       {{237, open}, {IDCANCEL, started}, {IDCANCEL, done}, {237, closed}}},
  };
  for (const auto& c : cases) {
    heard.clear();
    UndoToFork([&](HWND dialog, HWND) { c.close(dialog); });
    EXPECT_EQ(heard, c.expected) << c.how;
    scene().Redo();
  }
  report = before;
}

// With a modal dialog up, the question belongs to that dialog; else to the main window.
TEST_F(BranchDialogTest, TheQuestionBelongsToTheWindowThatAsks) {
  HWND owner = nullptr;
  UndoToFork([&](HWND dialog, HWND) {
    owner = GetWindow(dialog, GW_OWNER);
    drive::Key(VK_ESCAPE);
  });
  EXPECT_EQ(owner, mainWindow());
  scene().Redo();

  ModalWindow asking("Asking", {200, 100});
  owner = nullptr;
  drive::WhenModal([&] {
    UndoToFork([&](HWND dialog, HWND) {
      owner = GetWindow(dialog, GW_OWNER);
      drive::Key(VK_ESCAPE);
    });
    asking.Close();
  });
  asking.Exec();
  EXPECT_EQ(owner, asking.window);
}

TEST_F(BranchDialogTest, EscapeLeavesThePathUndoneAndOnlyStoredBranchesCanBeDeleted) {
  UndoToFork([](HWND, HWND list) {
    drive::Click(list);
    SendMessage(list, LB_SETCURSEL, 1, 0);
    std::string refusal;
    drive::WhenModal([&] {
      refusal = drive::MessageBoxText();
      drive::PressMessageBoxButton("OK");
    });
    drive::Key(VK_DELETE);
    EXPECT_NE(refusal.find("can't delete the *current* branch"), std::string::npos) << refusal;
    EXPECT_EQ(SendMessage(list, LB_GETCOUNT, 0, 0), 3);

    SendMessage(list, LB_SETCURSEL, 0, 0);
    drive::WhenModal([] { drive::PressMessageBoxButton("Yes"); });
    drive::Key(VK_DELETE);
    EXPECT_EQ(SendMessage(list, LB_GETCOUNT, 0, 0), 2);
    SendMessage(list, LB_SETCURSEL, 1, 0);
    drive::Key(VK_ESCAPE);
  });
  EXPECT_EQ(Length(), initialLength);
}

std::string EntryText(HWND list, int entry) {
  char text[256] = {};
  SendMessage(list, LB_GETTEXT, entry, reinterpret_cast<LPARAM>(text));
  return text;
}

// A double click on an entry renames it; the name then goes with the path that it named.
TEST_F(BranchDialogTest, ARenamedCurrentPathIsKeptUnderItsName) {
  UndoToFork([](HWND dialog, HWND list) {
    const int row = Widget::Find<Widget>(list)->Unit();
    drive::WhenModal([] { drive::Type("Keep\n"); });
    drive::DoubleClick(list, {row, row + row / 2});
    drive::Settle();
    EXPECT_EQ(EntryText(list, 1), "Redo current: Keep");
    EXPECT_EQ(EntryText(list, 2), "Leave undone: Keep");
    drive::Click(list, {row, row / 2});
    drive::Click(GetDlgItem(dialog, IDOK));
  });
  EXPECT_EQ(Length(), 20);
  UndoSteps(scene(), 1);
  UndoToFork([](HWND dialog, HWND list) {
    EXPECT_EQ(EntryText(list, 0), "Keep");
    EXPECT_EQ(EntryText(list, 1), "Redo current: Set shot length + 1 more");
    SendMessage(list, LB_SETCURSEL, 0, 0);
    drive::Click(GetDlgItem(dialog, IDOK));
  });
  EXPECT_EQ(Length(), 30);
}

/// The tooltip pop-up that is up, or null.
TooltipWidget* ShownTooltip() {
  for (HWND window = GetWindow(GetDesktopWindow(), GW_CHILD); window; window = GetWindow(window, GW_HWNDNEXT)) {
    if (auto* tip = Widget::Find<TooltipWidget>(window); tip && IsWindowVisible(window)) return tip;
  }
  return nullptr;
}

// A branch's tip lists its steps, and may be as wide as twice the list before it wraps, whatever the preference says.
TEST_F(BranchDialogTest, ABranchsTipMayBeTwiceAsWideAsTheList) {
  const ScopedPref narrow(Pref::maxTooltipWidth, 20);
  UndoToFork([](HWND, HWND list) {
    RECT frame{};
    GetWindowRect(list, &frame);
    const int row = Widget::Find<Widget>(list)->Unit();
    const POINT on{row, row / 2};
    POINT screen = on;
    ClientToScreen(list, &screen);
    SetCursorPos(screen.x, screen.y);
    drive::MouseMove(list, on);
    ASSERT_TRUE(drive::WaitUntil([] { return ShownTooltip() != nullptr; }, 5000));
    TooltipWidget* tip = ShownTooltip();
    EXPECT_NE(tip->Text().find("\n"), std::string::npos) << tip->Text();
    RECT box{};
    GetWindowRect(tip->window, &box);
    const int width = box.right - box.left, listWidth = frame.right - frame.left;
    EXPECT_GT(width, 2 * 20 + row) << "wrapped at the preference's width";
    EXPECT_LE(width, 2 * listWidth + row);
    drive::Screenshot(nullptr, "branch_dialog_tip");
    drive::Key(VK_ESCAPE);
  });
}

// The first click on the toolbar's Redo offers branching undo, once.
TEST_F(AppTest, RedoOnTheToolbarOffersBranchingUndoOnce) {
  const ScopedPref unasked(Pref::askAboutUndoBranching, 0), off(Pref::undoBranching, 0);
  ASSERT_NE(state().unredoDialog, nullptr);
  SetShotLength(10);
  Send(IDM_EDIT_UNDO);
  drive::Settle();
  std::string question;
  drive::WhenModal([&] {
    question = drive::MessageBoxText();
    drive::PressMessageBoxButton("Yes");
  });
  drive::Click(GetDlgItem(state().unredoDialog, IDC_TB_REDO));
  ASSERT_TRUE(drive::WaitUntil([&] { return PrefBool(Pref::askAboutUndoBranching); }));
  EXPECT_NE(question.find("Enable branching undo capability?"), std::string::npos) << question;
  EXPECT_TRUE(PrefBool(Pref::undoBranching));

  EXPECT_EQ(scene().RedoCount(), 0);
  Send(IDM_EDIT_UNDO);
  drive::Settle();
  const drive::ModalDismisser dismisser;
  drive::Click(GetDlgItem(state().unredoDialog, IDC_TB_REDO));
  drive::Settle();
  EXPECT_EQ(scene().RedoCount(), 0);
  EXPECT_EQ(dismisser.Dismissed(), 0);
}

// Asked while a dialog is up, the branching question belongs to that dialog, not to the main window behind it.
TEST_F(AppTest, TheBranchingQuestionBelongsToTheDialogUp) {
  const ScopedPref unasked(Pref::askAboutUndoBranching, 0), off(Pref::undoBranching, 0);
  ModalWindow asking("Asking", {200, 100});
  std::string question, owner;
  drive::WhenModal([&] {
    drive::WhenModal([&] {
      question = drive::MessageBoxText();
      owner = drive::ModalOwnerTitle();
      drive::PressMessageBoxButton("No");
    });
    SendMessage(mainWindow(), kMsgAskUndoBranching, 0, 0);
    asking.Close();
  });
  asking.Exec();
  EXPECT_NE(question.find("Enable branching undo capability?"), std::string::npos) << question;
  EXPECT_EQ(owner, "Asking");
  EXPECT_TRUE(PrefBool(Pref::askAboutUndoBranching));
  EXPECT_FALSE(PrefBool(Pref::undoBranching));
}

}  // namespace
