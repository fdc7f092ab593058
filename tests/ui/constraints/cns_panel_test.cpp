#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/platform/ids/constraints_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "engine/constraints/cns_description.h"
#include "scene/items/attributes/constraint.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/interface_state.h"
#include "support/app/app_test.h"
#include "support/scene/solved_scene.h"
#include "ui/constraints/cns_panel.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/check_box.h"
#include "widgets/controls/push_button.h"
#include "widgets/controls/spinner.h"
#include "widgets/lists/lister.h"

namespace {

int KindItem(std::string_view name) {
  const auto kinds = AllAdvCnsDescriptions();
  for (int i = 0; i < int(kinds.size()); ++i)
    if (kinds[i]->Name() == name) return i + 1;
  return -1;
}

/// A control of the panel or of one of its lists.
HWND FindControl(HWND parent, int id) {
  if (const HWND direct = GetDlgItem(parent, id)) return direct;
  for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    if (const HWND found = GetDlgItem(child, id)) return found;
  return nullptr;
}

class AdvCnsPanelTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    scene().Begin();
    MakeSolvedScene(scene(), {.trackers = 12});
    scene().Accept("Solved scene");
    scene().SyncActiveObject();
    panel = OpenPanel(PANEL_CONSTRAINTS);
    ASSERT_TRUE(panel);
    drive::Settle();
  }

  template <class Control>
  Control* Find(int id) const {
    return Widget::Find<Control>(FindControl(panel, id));
  }
  void SelectTrackers(int count) {
    scene().Begin();
    scene().ClearTkSelection();
    for (int t = 0; t < count; ++t) scene().SetTkSelected(t, true);
    scene().Accept("Select");
    scene().RedrawAll();
  }
  void Add(std::string_view kind) {
    Find<Boxer>(IDC_ADVCNS_KINDS)->SetCurrentIndex(KindItem(kind));
    drive::Settle();
  }
  std::vector<std::string> Rows(int id) const {
    std::vector<std::string> rows;
    for (const auto& item : Find<Lister>(id)->items) rows.push_back(item.text);
    return rows;
  }
  size_t TrackerCount(int c) const { return scene().List<Ruid>(ADVCNS, c, ADVCNS_TRACKERS).size(); }

  HWND panel = nullptr;
};

TEST_F(AdvCnsPanelTest, AddingTakesTheSelectedTrackersAndIsOneUndoStep) {
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(panel, IDC_ADVCNS_TITLE)));
  SelectTrackers(4);
  Add("FlattenPlane");
  ASSERT_EQ(scene().Count(ADVCNS), 1);
  EXPECT_EQ(scene().GetS(ADVCNS, 0, ADVCNS_KIND), "FlattenPlane");
  EXPECT_EQ(TrackerCount(0), 4u);
  EXPECT_EQ(Find<Boxer>(IDC_ADVCNS_KINDS)->current, 0);
  EXPECT_EQ(AdvCnsCurrentConstraint(scene(), panel), 0);
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(panel, IDC_ADVCNS_TITLE)));
  EXPECT_EQ(Rows(IDC_ADVCNS_TRK_LIST).size(), 4u);
  EXPECT_EQ(Rows(IDC_ADVCNS_TRK_LIST)[0], scene().GetS(TRACKER, 0, TRACKER_NAME));
  // A box takes 8: with 4 selected it is made without them, as the kind's check will say.
  Add("Box");
  ASSERT_EQ(scene().Count(ADVCNS), 2);
  EXPECT_EQ(TrackerCount(1), 4u);
  Add("Parallel");
  EXPECT_EQ(TrackerCount(2), 0u) << "a kind without trackers takes none";
  EXPECT_EQ(FindControl(panel, IDC_ADVCNS_TRK_LIST), nullptr);
  EXPECT_NE(FindControl(panel, IDC_ADVCNS_CHILD_LIST), nullptr);

  Send(IDM_EDIT_UNDO);
  Send(IDM_EDIT_UNDO);
  drive::Settle();
  EXPECT_EQ(scene().Count(ADVCNS), 1);
  EXPECT_EQ(Rows(IDC_ADVCNS_LIST).size(), 1u);
}

TEST_F(AdvCnsPanelTest, SettingsAreUndoStepsAndDeleteRemovesTheConstraint) {
  SelectTrackers(3);
  Add("Straighten");
  const int c = AdvCnsCurrentConstraint(scene(), panel);
  ASSERT_EQ(c, 0);
  drive::Click(GetDlgItem(panel, IDC_ADVCNS_ENABLE));
  drive::Settle();
  EXPECT_EQ(scene().Get<int>(ADVCNS, c, ADVCNS_ENABLE), 0);
  EXPECT_FALSE(Find<Lister>(IDC_ADVCNS_LIST)->items[0].enabled) << "a disabled constraint's row is dimmed";
  drive::Click(GetDlgItem(panel, IDC_ADVCNS_FREEZE));
  drive::Settle();
  EXPECT_EQ(scene().Get<int>(ADVCNS, c, ADVCNS_FREEZE), 1);

  // A typed weight is one step; a right-click resets it to 1.
  Spinner* weight = Find<Spinner>(IDC_ADVCNS_WEIGHT);
  weight->Emit(&Spinner::ValueChanged, 2.5, false);
  drive::Settle();
  EXPECT_DOUBLE_EQ(scene().Get<double>(ADVCNS, c, ADVCNS_WEIGHT), 2.5);
  weight->Emit(&Spinner::RightClicked);
  drive::Settle();
  EXPECT_DOUBLE_EQ(scene().Get<double>(ADVCNS, c, ADVCNS_WEIGHT), 1.0);
  Send(IDM_EDIT_UNDO);
  drive::Settle();
  EXPECT_DOUBLE_EQ(scene().Get<double>(ADVCNS, c, ADVCNS_WEIGHT), 2.5);

  // A drag that is cancelled leaves the value as it was; a released one is one step.
  Spinner* opacity = Find<Spinner>(IDC_ADVCNS_OPACITY);
  const double before = scene().Get<double>(ADVCNS, c, ADVCNS_OPACITY);
  opacity->Emit(&Spinner::Pressed);
  opacity->Emit(&Spinner::ValueChanged, 0.2, true);
  opacity->Emit(&Spinner::ValueChanged, 0.3, true);
  opacity->Emit(&Spinner::Cancelled);
  drive::Settle();
  EXPECT_DOUBLE_EQ(scene().Get<double>(ADVCNS, c, ADVCNS_OPACITY), before);
  opacity->Emit(&Spinner::Pressed);
  opacity->Emit(&Spinner::ValueChanged, 0.2, true);
  opacity->Emit(&Spinner::ValueChanged, 0.3, true);
  opacity->Emit(&Spinner::Released);
  drive::Settle();
  EXPECT_DOUBLE_EQ(scene().Get<double>(ADVCNS, c, ADVCNS_OPACITY), 0.3);
  Send(IDM_EDIT_UNDO);
  drive::Settle();
  EXPECT_DOUBLE_EQ(scene().Get<double>(ADVCNS, c, ADVCNS_OPACITY), before);

  Find<Lister>(IDC_ADVCNS_LIST)->Emit(&Lister::RequestDeletion, 0);
  drive::Settle();
  EXPECT_EQ(scene().Count(ADVCNS), 0);
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(panel, IDC_ADVCNS_TITLE)));
  EXPECT_EQ(FindControl(panel, IDC_ADVCNS_TRK_LIST), nullptr);
  Send(IDM_EDIT_UNDO);
  drive::Settle();
  EXPECT_EQ(scene().Count(ADVCNS), 1);
}

TEST_F(AdvCnsPanelTest, DeleteAfterAClickOnTheCurrentRowStaysInTheList) {
  // Room for the tracker list under the constraint list.
  MoveWindow(mainWindow(), 0, 0, 1920, 1080);
  drive::Settle();
  SelectTrackers(3);
  Add("Straighten");
  Add("FlattenPlane");
  ASSERT_EQ(scene().Count(ADVCNS), 2);
  const int trackers = scene().Count(TRACKER);
  // The tracker list's current row, then the constraint list's: each click lands on the row already current.
  struct Case {
    int list;
    int row;
  };
  for (const Case& step : {Case{IDC_ADVCNS_TRK_LIST, 0}, Case{IDC_ADVCNS_LIST, 1}}) {
    SCOPED_TRACE(step.list);
    SelectTrackers(3);
    Lister* list = Find<Lister>(step.list);
    ASSERT_TRUE(list);
    list->SetCurrent(step.row);
    drive::Settle();
    ASSERT_EQ(list->current, step.row);
    const size_t rows = list->items.size();
    drive::Click(list->window, {20, step.row * list->Unit() + list->Unit() / 2});
    drive::Settle();
    drive::Key(VK_DELETE);
    drive::Settle();
    EXPECT_EQ(scene().Count(TRACKER), trackers) << "the main window's Delete took the selected trackers";
    EXPECT_EQ(Find<Lister>(step.list)->items.size(), rows - 1) << "the list's own Delete took its row";
  }
}

TEST_F(AdvCnsPanelTest, AFullConstraintRefusesMoreTrackersWithoutAnUndoStep) {
  SelectTrackers(0);
  Add("Rectangular");
  SelectTrackers(3);
  drive::Screenshot(mainWindow(), "constraints_docked");
  PushButton* add = Find<PushButton>(IDC_ADVCNS_TRK_ADD);
  add->Emit(&PushButton::Clicked);
  drive::Settle();
  EXPECT_EQ(TrackerCount(0), 3u);
  SelectTrackers(5);
  const auto steps = scene().UndoCount();
  add->Emit(&PushButton::Clicked);
  drive::Settle();
  EXPECT_EQ(TrackerCount(0), 3u) << "the fifth is refused, and the fourth added with it taken back";
  EXPECT_EQ(scene().UndoCount(), steps);

  // Right-click removes them all, in one step.
  add->Emit(&PushButton::RightClicked);
  drive::Settle();
  EXPECT_EQ(TrackerCount(0), 0u);
  EXPECT_EQ(Rows(IDC_ADVCNS_TRK_LIST).size(), 0u);
}

TEST_F(AdvCnsPanelTest, ChildrenOfferOnlyWhatTheParentTakesAndADoubleClickGoesToOne) {
  SelectTrackers(3);
  Add("Straighten");
  Add("FlattenPlane");
  Add("IntersectsAtPoint");
  Add("IntersectsAtPoint");
  ASSERT_EQ(AdvCnsCurrentConstraint(scene(), panel), 3);
  // Entries: the prompt, the line, the plane, the other point, and the parent itself (dimmed).
  Boxer* offer = Find<Boxer>(IDC_ADVCNS_CHILD_ADD);
  ASSERT_EQ(offer->Count(), 5);
  EXPECT_TRUE(offer->items[1].enabled);
  EXPECT_FALSE(offer->items[4].enabled);
  offer->SetCurrentIndex(3);  // the other intersection
  drive::Settle();
  EXPECT_EQ(Rows(IDC_ADVCNS_CHILD_LIST).size(), 1u);

  // A double-click on a child goes to it.
  AdvCnsSelectConstraint(scene(), panel, 3);
  drive::Settle();
  Find<Lister>(IDC_ADVCNS_CHILD_LIST)->Emit(&Lister::DoubleClicked, 0);
  drive::Settle();
  EXPECT_EQ(AdvCnsCurrentConstraint(scene(), panel), 2);
}

TEST_F(AdvCnsPanelTest, TheFloatingPanelOpensClosesAndFollowsChanges) {
  Send(IDM_LAUNCH_GEOCON);
  drive::Settle();
  const HWND floating = drive::FindTopLevel("Geometry Constraints");
  ASSERT_TRUE(floating);
  SelectTrackers(4);
  Add("FlattenPlane");
  EXPECT_EQ(Widget::Find<Lister>(floating, IDC_ADVCNS_LIST)->Count(), 1);
  drive::Screenshot(floating, "floating_constraints");
  Send(IDM_LAUNCH_GEOCON);
  drive::Settle();
  EXPECT_FALSE(IsWindow(floating));
  EXPECT_EQ(drive::FindTopLevel("Geometry Constraints"), nullptr);
}

}  // namespace
