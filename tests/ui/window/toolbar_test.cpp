/*
 * Drives the main window's toolbar, undo, support, selector and play bars in a running application
 * and checks what they show and report. The fixture records the toolkit's user interface events
 * while a test sends messages or clicks; the test then compares that record, the last command id
 * or a control's state with what it expects. The dialogs, the scene and the event hook are shared
 * with the application, so a test that replaces the hook or the dialog handles puts the old ones
 * back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "core/language/language.h"
#include "core/platform/gdi.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/solver_command_ids.h"
#include "core/platform/ids/solver_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/ids/window_control_ids.h"
#include "core/platform/window.h"
#include "core/prefs/prefs.h"
#include "core/prefs/wf_prefs.h"
#include "scene/items/mrvi.h"
#include "support/app/app_test.h"
#include "ui/window/commands.h"
#include "ui/window/main_window.h"
#include "ui/window/playback.h"
#include "ui/window/toolbar.h"
#include "widgets/controls/push_button.h"
#include "widgets/paint/painter.h"
#include "widgets/toolkit_host.h"
#include "widgets/tooltip_provider.h"

namespace {

class ToolbarTest : public AppTest {
 protected:
  using Event = std::tuple<int, HWND, UIEventType>;

  // The recorder goes in after the base class has set up, so events reported during that set-up
  // are not in the list. It drops the event's text and keeps the id, window and type, which is
  // what the tests compare.
  void SetUp() override {
    AppTest::SetUp();
    saved = TheToolkitHost().uiEvent;
    TheToolkitHost().uiEvent = [this](int id, HWND window, UIEventType type, const std::string&) {
      events.emplace_back(id, window, type);
    };
  }
  // The hook captures this fixture, so the saved one returns before the base class tears down and
  // could report more events.
  void TearDown() override {
    TheToolkitHost().uiEvent = saved;
    AppTest::TearDown();
  }

  std::vector<Event> events;
  decltype(ToolkitHost::uiEvent) saved;
};

TEST_F(ToolbarTest, TheDropDownsAndButtonsCarryTheirRegisteredTips) {
  const MainWindowState& s = state();
  const struct {
    HWND dialog;
    int control;
    const char* text;
  } cases[] = {
      {s.toolbarDialog, IDC_PB_VIEW, "Select the viewport configuration for this room"},
      {s.toolbarDialog, IDC_TB_ACTOBJ,
       "Select the *active* camera or object---the trackers on this camera/object are the visible and editable ones"},
      {s.selectorDialog, IDC_TB_SELECT,
       "Tracker/Object/Mesh/etc selection dropdown. Double-click the name to change it."},
      {s.supportDialog, IDC_TB_MESSAGE, "Read important news from Quillon, Inc."},
      {s.supportDialog, IDC_TB_CODE, "Check for, or install, a new version"},
  };
  for (const auto& c : cases) {
    // Stops at a bar that was not created, since the control lookup below needs its dialog.
    ASSERT_TRUE(c.dialog);
    const WidgetToolTip tip = AttachedToolTip(GetDlgItem(c.dialog, c.control));
    // English is loaded, so the translated text and the untranslated detail agree.
    EXPECT_EQ(tip.text, c.text) << c.control;
    EXPECT_EQ(tip.detail, c.text) << c.control;
  }
  // Save names its shortcut after the text.
  const WidgetToolTip save = AttachedToolTip(GetDlgItem(s.unredoDialog, IDC_TB_SAVE));
  EXPECT_TRUE(save.text.starts_with("Save File")) << save.text;
  EXPECT_EQ(save.text, save.detail);
}

// Interface-language files name the two bars' tip tables "undoredo" and "support".
TEST(ToolbarTips, TheBarsTipTablesHaveTheNamesLanguageFilesUse) {
  for (const std::string_view name : {"undoredo", "support"}) {
    const std::vector<const TextOwner*> owners = TextOwner::All();
    // The name alone is not enough: the cast also demands a tip table, which makes the static_cast
    // below valid.
    const auto found = std::ranges::find_if(owners, [&](const TextOwner* owner) {
      return owner->Name() == name && dynamic_cast<const ControlTipTable*>(owner);
    });
    // Has to stop the test here, because the next line dereferences the iterator.
    ASSERT_NE(found, owners.end()) << name;
    EXPECT_EQ(static_cast<const ControlTipTable*>(*found)->Rows().size(), 3u) << name;
  }
}

TEST_F(ToolbarTest, ADropDownsCommandIsReportedAroundItsHandlingAndBecomesTheLastCommand) {
  const HWND toolbar = state().toolbarDialog;
  // Clears the id so that the check at the end can't pass on a command left by an earlier action.
  SetLastCommandId(0);
  // The control id is in the low word and the notification in the high one. The events carry this
  // whole value, while the last command is expected to be the low word alone.
  const WPARAM command = MAKELONG(IDC_TB_ACTOBJ, CBN_DROPDOWN);
  SendMessage(toolbar, WM_COMMAND, command, 0);
  const std::vector<Event> expected = {{int(command), toolbar, UIEventType::Started},
                                       {int(command), toolbar, UIEventType::Done}};
  EXPECT_EQ(events, expected);
  EXPECT_EQ(LastCommandId(), IDC_TB_ACTOBJ);

  // The undo bar reports once and remembers its command too; with nothing to redo the command does nothing.
  events.clear();
  const HWND undo = state().unredoDialog;
  SendMessage(undo, WM_COMMAND, IDC_TB_REDO, 0);
  // Guards front() and back(). Other events may lie between the two, so only the first, the last
  // and the number of starts are fixed.
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.front(), Event(IDC_TB_REDO, undo, UIEventType::Started));
  EXPECT_EQ(events.back(), Event(IDC_TB_REDO, undo, UIEventType::Done));
  EXPECT_EQ(std::ranges::count(events, Event(IDC_TB_REDO, undo, UIEventType::Started)), 1);
  EXPECT_EQ(LastCommandId(), IDC_TB_REDO);
}

// A menu command that the toolbar passes on reaches the main window as the menu sends it, with no notification code.
TEST_F(ToolbarTest, AMenuCommandOfTheToolbarGoesToTheMainWindowWithoutItsCode) {
  const bool pingPong = scene().pingPong;
  // The right-click code fills the high word here, yet the event looked for has the bare menu id
  // and the main window as its window. SendMessage returns after the handling, so the scene's flag
  // can be compared at once.
  SendMessage(state().toolbarDialog, WM_COMMAND, MAKELONG(IDM_VIEW_PINGPONG, PushButton::kRightClicked), 0);
  EXPECT_EQ(std::ranges::count(events, Event(IDM_VIEW_PINGPONG, mainWindow(), UIEventType::Started)), 1);
  EXPECT_NE(scene().pingPong, pingPong);
}

// The play buttons point the way playback goes, and latch while it runs.
TEST_F(ToolbarTest, ThePlayButtonShowsTheDirection) {
  PushButton* play = PushButton::Find(state().playBarDialog, IDC_PB_PLAY);
  ASSERT_TRUE(play);
  // Only the sign picks the icon: a rate of 0 counts as forward and shows "play".
  for (const double rate : {-1.0, 1.0, -kEveryFrameRate, 0.0}) {
    scene().pbrate = rate;
    UpdatePlayButtons(scene());
    EXPECT_EQ(play->icon, rate < 0 ? "play-reverse" : "play") << rate;
  }
  // The rate and the play state are set directly, so the button changes only through
  // UpdatePlayButtons. Reverse playback has to show both its icon and the latch.
  scene().pbrate = -1;
  state().playState = PlayState::Playing;
  UpdatePlayButtons(scene());
  EXPECT_EQ(play->icon, "play-reverse");
  EXPECT_EQ(play->checked, 1);
  state().playState = PlayState::Stopped;
  UpdatePlayButtons(scene());
  EXPECT_EQ(play->checked, 0);
}

// The bars' buttons stay enabled whatever the commands' states: with nothing to undo a right click on Undo still opens
// the history menu, which says so.
TEST_F(ToolbarTest, WithNothingToUndoTheButtonsStayEnabledAndUndoStillOpensItsMenu) {
  // Emptying the history is what disables both commands; the two assertions confirm that before
  // the buttons are looked at, or the test would prove nothing.
  scene().FlushUndo();
  ASSERT_FALSE(IsCommandEnabled(scene(), IDM_EDIT_UNDO));
  ASSERT_FALSE(IsCommandEnabled(scene(), IDM_EDIT_REDO));
  UpdateToolbar(scene(), true);
  drive::Settle();
  const MainWindowState& s = state();
  // The first entry fixes the element type as a pair of HWND and int, and the braced entries after
  // it convert to that.
  for (const auto& [dialog, control] : {std::pair(s.toolbarDialog, int(IDC_SUMM_RUN_ALL)),
                                        {s.toolbarDialog, int(IDM_SOLVER_GO)},
                                        {s.unredoDialog, int(IDC_TB_UNDO)},
                                        {s.unredoDialog, int(IDC_TB_REDO)},
                                        {s.supportDialog, int(IDC_TB_MESSAGE)},
                                        {s.supportDialog, int(IDC_TB_CODE)},
                                        {s.supportDialog, int(IDC_TB_LUMESSA)}})
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, control))) << control;
  drive::Screenshot(s.unredoDialog, "unredo_bar_nothing_to_undo");

  std::vector<std::string> items;
  // Must be set up before the click: the menu runs its own modal loop, and Escape closes it so
  // that the click can return. The texts are copied out while the menu is still open.
  drive::WhenModal([&items] {
    items = drive::OpenMenuTexts();
    drive::Screenshot(nullptr, "undo_history_nothing_to_undo");
    drive::Key(VK_ESCAPE);
  });
  const HWND undo = GetDlgItem(s.unredoDialog, IDC_TB_UNDO);
  drive::Click(undo, drive::CenterOf(undo), drive::Button::Right);
  drive::Settle();
  EXPECT_EQ(items, std::vector<std::string>{"Nothing to undo"});
}

// Makes a second set of the four dialogs beside the application's own, so that their whole life
// from creation to destruction can be watched.
TEST_F(ToolbarTest, TheDialogsReportOpeningAndClosingAndPaintInTheInterfaceColours) {
  MainWindowState& s = state();
  // Creating the new set overwrites the handles in the state, so the application's own are kept
  // for the end.
  const HWND kept[] = {s.toolbarDialog, s.unredoDialog, s.supportDialog, s.selectorDialog};
  CreateToolbarDialogs(scene(), mainWindow());
  const HWND made[] = {s.toolbarDialog, s.unredoDialog, s.supportDialog, s.selectorDialog};
  const int ids[] = {IDD_TOOLBAR, IDD_UNREDO, IDD_SUPPORT, IDD_SELECTOR};
  std::vector<Event> expected;
  for (size_t i = 0; i < std::size(made); ++i) {
    ASSERT_NE(made[i], nullptr);
    expected.emplace_back(ids[i], made[i], UIEventType::DialogOpened);
  }
  // Compares the order too: toolbar, undo, support, selector, one opening event for each and
  // nothing else.
  EXPECT_EQ(events, expected);

  for (const HWND dialog : made) {
    const HDC dc = GetDC(dialog);
    // The dialog answers with the brush and also sets the text and background colours on the
    // device context, which is why both are read back from the same context afterwards.
    EXPECT_EQ(SendMessage(dialog, WM_CTLCOLORBTN, reinterpret_cast<WPARAM>(dc), 0),
              reinterpret_cast<LRESULT>(GetPrefBrush(UiColor::UIBackground)));
    EXPECT_EQ(GetTextColor(dc), PrefColor(UiColor::UIText));
    EXPECT_EQ(GetBkColor(dc), PrefColor(UiColor::UIBackground));
    // An answer of 1 tells Windows that the dialog erased its background itself.
    EXPECT_EQ(SendMessage(dialog, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0), 1);
    ReleaseDC(dialog, dc);
  }

  events.clear();
  expected.clear();
  for (size_t i = 0; i < std::size(made); ++i) {
    DestroyWindow(made[i]);
    expected.emplace_back(ids[i], made[i], UIEventType::DialogClosed);
  }
  EXPECT_EQ(events, expected);
  // Destroying a dialog has to clear its handle in the state, so that no stale window is left
  // there.
  EXPECT_FALSE(s.toolbarDialog || s.unredoDialog || s.supportDialog || s.selectorDialog);
  // Gives the application its own dialogs back before the fixture is torn down.
  s.toolbarDialog = kept[0], s.unredoDialog = kept[1], s.supportDialog = kept[2], s.selectorDialog = kept[3];
}

}  // namespace
