#include <gtest/gtest.h>

#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "scene/items/mrvi.h"
#include "support/app/app_test.h"
#include "ui/window/panels.h"
#include "ui/window/rooms.h"
#include "ui/window/view_state.h"
#include "widgets/controls/push_button.h"

namespace {

/// A panel with one button, which enters another room from inside its click and then goes on using itself.
class SwitchingPanel : public Widget {
 public:
  SwitchingPanel(MrvI& scene, HWND host, int target, int* aliveAfterChange)
      : Widget("SwitchingPanel", host), scene_(scene) {
    SetGeometry({240, 120}, {0, 0});
    button = Add<PushButton>("Go");
    button->SetGeometry({100, 24}, {10, 10});
    button->OnClick([this, target, aliveAfterChange] {
      RoomManager::ChangeRoomById(scene_, target);
      // The room change replaced this panel; it must still be alive until the click has been handled.
      if (IsWindow(window) && button->IsEnabled()) ++*aliveAfterChange;
    });
  }

  PushButton* button = nullptr;

 private:
  MrvI& scene_;
};

class PanelsTest : public AppTest {
 protected:
  void SetUp() override {
    // The application registers its own panels as it starts; these replace them, and the start's panel goes.
    AppTest::SetUp();
    for (const auto& [kind, target] : {std::pair{PANEL_SUMMARY, PANEL_SOLVER}, {PANEL_SOLVER, PANEL_SUMMARY}}) {
      RegisterPanel(kind, [this, target](MrvI& s, HWND host) {
        last = new SwitchingPanel(s, host, target, &aliveAfterChange);
        return last->window;
      });
    }
    ClearPanels(scene());
    drive::Settle();
  }
  void TearDown() override {
    AppTest::TearDown();
    RegisterPanel(PANEL_SUMMARY, nullptr);
    RegisterPanel(PANEL_SOLVER, nullptr);
  }

  SwitchingPanel* last = nullptr;
  int aliveAfterChange = 0;
};

TEST_F(PanelsTest, APanelThatChangesTheRoomFromItsOwnClickSurvivesTheClick) {
  RoomManager::ChangeRoomById(scene(), PANEL_SUMMARY);
  drive::Settle();
  SwitchingPanel* summary = last;
  ASSERT_TRUE(summary);
  const HWND summaryWindow = summary->window;
  ASSERT_EQ(state().panelWindows[PANEL_SUMMARY], summaryWindow);

  drive::Click(summary->button->window);
  // The handler ran to its end on a live panel, which is gone once the loop has run.
  EXPECT_TRUE(drive::WaitUntil([&] { return !IsWindow(summaryWindow); }));
  EXPECT_EQ(aliveAfterChange, 1);
  EXPECT_EQ(scene().primaryPanel, PANEL_SOLVER);
  EXPECT_NE(state().panelWindows[PANEL_SOLVER], nullptr);
  EXPECT_EQ(state().panelWindows[PANEL_SUMMARY], nullptr);
  ASSERT_NE(last, summary);
  EXPECT_TRUE(IsWindowVisible(state().panelWindows[PANEL_SOLVER]));

  // And back again, from the new panel's own click.
  SwitchingPanel* solver = last;
  const HWND solverWindow = solver->window;
  drive::Click(solver->button->window);
  EXPECT_TRUE(drive::WaitUntil([&] { return !IsWindow(solverWindow); }));
  EXPECT_EQ(aliveAfterChange, 2);
  EXPECT_EQ(scene().primaryPanel, PANEL_SUMMARY);
  drive::Screenshot(nullptr, "main_window_with_panel");
}

TEST_F(PanelsTest, AnUnavailablePanelChangesNothing) {
  RoomManager::ChangeRoomById(scene(), PANEL_SUMMARY);
  drive::Settle();
  const HWND shown = state().panelWindow;
  SetPanel(scene(), PANEL_LIFETIMES);
  SetPanel(scene(), 99);
  EXPECT_EQ(state().panelWindow, shown);
  EXPECT_EQ(scene().primaryPanel, PANEL_SUMMARY);
}

// Docked, a room change replaces the panels inside the host the layout placed; the host itself stays.
TEST_F(PanelsTest, DockedPanelsChangeInsideTheSameHost) {
  ASSERT_EQ(scene().float_panel, FLOAT_NONE);
  SetPanel(scene(), PANEL_SUMMARY);
  drive::Settle();
  const HWND summary = state().panelWindows[PANEL_SUMMARY];
  ASSERT_TRUE(summary);
  const HWND host = GetParent(summary);
  SetPanel(scene(), PANEL_SOLVER);
  EXPECT_TRUE(drive::WaitUntil([&] { return !IsWindow(summary); }));
  const HWND solver = state().panelWindows[PANEL_SOLVER];
  ASSERT_TRUE(solver);
  EXPECT_EQ(GetParent(solver), host);
  EXPECT_TRUE(IsWindow(host));
  EXPECT_TRUE(IsWindowVisible(solver));
  EXPECT_EQ(state().panelWindows[PANEL_SUMMARY], nullptr);
  EXPECT_EQ(state().panelWindow, solver);
}

// A panel shown alone floats in a carrier of its own, which keeps "alone" as its secondary panel, so that it reopens
// alone whatever the float mode is then; the docked panel stays.
TEST_F(PanelsTest, APanelShownAloneKeepsAloneAsItsSecondary) {
  SetPanel(scene(), PANEL_SOLVER);
  drive::Settle();
  const HWND docked = state().panelWindows[PANEL_SOLVER];
  SetPanel(scene(), PANEL_SUMMARY, kPanelAlone);
  drive::Settle();
  const HWND alone = state().panelWindows[PANEL_SUMMARY];
  ASSERT_TRUE(alone);
  const HWND carrier = GetParent(alone);
  EXPECT_FALSE(GetWindowLong(carrier, GWL_STYLE) & WS_CHILD);
  EXPECT_EQ(state().panelWindows[PANEL_SOLVER], docked);
  EXPECT_EQ(scene().primaryPanel, PANEL_SOLVER);
  ViewStateEdit edit;
  ASSERT_TRUE(VuCache::UpdateViewState(edit, carrier));
  EXPECT_EQ(edit.GetInt("PrimaryPanel", 0), PANEL_SUMMARY);
  EXPECT_EQ(edit.GetInt("SecondaryPanel", 0), kPanelAlone);
}

// With panels floating each in a carrier of its own, closing the current panel's carrier makes the panel left open
// current.
TEST_F(PanelsTest, ClosingTheCurrentCarrierMakesTheOtherPanelCurrent) {
  SetFloatMode(scene(), FLOAT_MANY);
  SetPanel(scene(), PANEL_SOLVER, -1);
  SetPanel(scene(), PANEL_SUMMARY, -1);
  drive::Settle();
  const HWND solver = state().panelWindows[PANEL_SOLVER], summary = state().panelWindows[PANEL_SUMMARY];
  ASSERT_TRUE(solver && summary);
  ASSERT_NE(GetParent(solver), GetParent(summary));
  ASSERT_EQ(state().panelWindow, summary);
  ASSERT_EQ(scene().primaryPanel, PANEL_SUMMARY);
  drive::Screenshot(nullptr, "two_carriers");
  SendMessage(GetParent(summary), WM_CLOSE, 0, 0);
  ASSERT_TRUE(drive::WaitUntil([&] { return !IsWindow(summary); }));
  drive::Settle();
  EXPECT_EQ(state().panelWindows[PANEL_SUMMARY], nullptr);
  EXPECT_EQ(scene().primaryPanel, PANEL_SOLVER);
  EXPECT_EQ(state().panelWindow, solver);
  EXPECT_TRUE(IsWindowVisible(solver));
}

// A carrier with no place of its own opens at (100, 100) on the screen, as does one whose stored placement is empty.
TEST_F(PanelsTest, AFirstCarrierOpensAtItsDefaultPlace) {
  SetFloatMode(scene(), FLOAT_MANY);
  state().panelPositions[PANEL_SOLVER] = {0, 0};
  SetPanel(scene(), PANEL_SOLVER, -1);
  drive::Settle();
  const HWND solver = state().panelWindows[PANEL_SOLVER];
  ASSERT_TRUE(solver);
  RECT carrier{};
  ASSERT_TRUE(GetWindowRect(GetParent(solver), &carrier));
  EXPECT_EQ(carrier.left, 100);
  EXPECT_EQ(carrier.top, 100);
  SendMessage(GetParent(solver), WM_CLOSE, 0, 0);
  ASSERT_TRUE(drive::WaitUntil([&] { return !IsWindow(solver); }));
}

}  // namespace

namespace {

class RoomTabsTest : public AppTest {};

TEST_F(RoomTabsTest, EveryTabCanBeClicked) {
  const HWND tabs = state().topTabWindow;
  ASSERT_TRUE(tabs);
  for (int room = 0; room < RoomManager(&scene()).Count(); ++room) {
    SendMessage(tabs, TCM_SETCURSEL, WPARAM(room));
    drive::Settle();
    ASSERT_TRUE(IsWindow(mainWindow())) << room;
    const RoomSpec spec = RoomManager(&scene()).GetRoom(room);
    if (RoomManager(&scene()).CanEnter(room)) {
      EXPECT_EQ(scene().currentRoom, room);
      EXPECT_EQ(state().timeBarWindow != nullptr, !(spec.flags & kRoomHidesTimeBar)) << spec.RoomName;
    }
  }
  // The Graphs room hides the time bar; leaving it brings the bar back.
  const int graphs = RoomManager(&scene()).FindRoomByName("Graphs");
  SendMessage(tabs, TCM_SETCURSEL, WPARAM(graphs));
  drive::Settle();
  EXPECT_EQ(state().timeBarWindow, nullptr);
  drive::Screenshot(nullptr, "graphs_room");
  Send(IDM_WINDOW_SHOWTBAR);
  EXPECT_NE(state().timeBarWindow, nullptr);
}

}  // namespace
