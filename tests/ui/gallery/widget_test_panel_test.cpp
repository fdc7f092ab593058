/*
 * Runs two gallery panels as live windows and checks one piece of plain arithmetic. The window
 * cases build a panel, register its window with the fixture for teardown, and call Settle before
 * reading any widget. They then mix direct calls to the panel's handlers with simulated clicks,
 * and compare the state of widgets that those handlers keep in step. The triangle case at the end
 * needs no window, so it stands outside the fixture.
 */
#include "ui/gallery/widget_test_panel.h"

#include <gtest/gtest.h>

#include "support/windows/window_driver.h"
#include "ui/gallery/test_windows.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/label.h"
#include "widgets/controls/push_button.h"
#include "widgets/controls/spinner.h"
#include "widgets/controls/tabber.h"
#include "widgets/layout/relative_layout.h"
#include "widgets/lists/tree_widget.h"
#include "widgets/panels/host_panel.h"

namespace {

class WidgetTestPanelTest : public WindowTest {
 protected:
  void TearDown() override {
    // A recorded window may already be gone, so each handle is tested first. The base class tears
    // down last, after the panels' windows.
    for (HWND window : opened_)
      if (IsWindow(window)) DestroyWindow(window);
    WindowTest::TearDown();
  }
  template <typename T>
  T* Keep(T* widget) {
    // The handle is stored rather than the pointer, so teardown never has to read the widget
    // object. The window must therefore exist as soon as the constructor returns.
    opened_.push_back(widget->window);
    return widget;
  }
  std::vector<HWND> opened_;
};

TEST_F(WidgetTestPanelTest, OpensTitledAndCheckedAtTheScaleAndWiresTheTreeToTabsAndDropDown) {
  auto* panel = Keep(new WidgetTestPanel);
  drive::Settle();
  EXPECT_EQ(panel->GetText(), "Widget Tests");
  EXPECT_TRUE(panel->IsVisible());
  EXPECT_EQ(GalleryUnit(1.0f), 20);
  EXPECT_EQ(GalleryUnit(2.0f), 40);
  // At scale 1 the 100% button is the checked one.
  ASSERT_EQ(panel->mScaleGroup.buttons.size(), 5u);
  EXPECT_EQ(panel->mScaleGroup.CheckedIndex(), 0);
  EXPECT_EQ(panel->mScaleGroup.buttons[2]->caption, "200%");
  // The starting factor is 2 although the button at index 0 is checked, so the two are tested
  // separately.
  EXPECT_FLOAT_EQ(panel->mTestScale, 2.0f);
  // Seven tree rows, the three leaves of "Test 4" included.
  ASSERT_EQ(panel->mTree->Count(), 7);
  EXPECT_EQ(panel->mTree->items[6].text, "Branch");
  EXPECT_FALSE(panel->mLister->items[1].enabled);

  panel->mTabber->SetCurrent(1, true);
  // Tabs count from 0, so tab 1 goes with "Test 2". The cast needs a current row: -1 would become
  // a huge index.
  EXPECT_EQ(panel->mTree->items[size_t(panel->mTree->current)].text, "Test 2");
  // No tree row is called "Three": the current row stays.
  panel->OnBoxerTextChanged("Three");
  EXPECT_EQ(panel->mTree->items[size_t(panel->mTree->current)].text, "Test 2");
  // A list index beyond the drop-down's four items leaves it showing nothing.
  panel->OnListClicked(6);
  EXPECT_EQ(panel->mBoxer->CurrentItemText(), "");
  panel->OnListClicked(2);
  EXPECT_EQ(panel->mBoxer->CurrentItemText(), "Three");

  panel->OnUpdateTooltip(0);
  EXPECT_EQ(panel->mLister->items[0].tooltip, "Tooltip for item 1");
  panel->OnUpdateTooltip(40);  // beyond the list: nothing stored, nothing read
}

TEST_F(WidgetTestPanelTest, TheGutterWidensTheLeftColumnOnlyToTheRight) {
  auto* panel = Keep(new WidgetTestPanel);
  drive::Settle();
  const int width = panel->mTree->Width();
  const int treeLeft = panel->mTree->ScreenRect().left;
  Widget::MouseEvent event;
  event.pressPos = {2, 5};
  // Left of the tree the drag would ask for a width of -10 - 2 = -12; the column keeps its width
  // instead.
  event.screenPos = {treeLeft - 10, 0};
  panel->OnGutterDragging(event);
  EXPECT_EQ(panel->mTree->Width(), width);
  // The press offset of 2 is taken off again. With the tree at 100 and 300 wide, the pointer is at
  // 452, and 452 - 2 - 100 gives 350, which is 50 wider.
  event.screenPos = {treeLeft + width + 50 + 2, 0};
  panel->OnGutterDragging(event);
  EXPECT_EQ(panel->mTree->Width(), width + 50);
  EXPECT_EQ(panel->mTabber->Width(), width + 50);
  EXPECT_EQ(panel->mHostPanel->Width(), width + 50);
}

TEST_F(WidgetTestPanelTest, TheContextMenuOffersTheSevenTestsAndTheScaleChangesOnlyTheFactor) {
  auto* panel = Keep(new WidgetTestPanel);
  drive::Settle();
  const MenuItems actions = panel->GetActions({});
  std::vector<std::string> texts;
  for (const MenuItem& item : actions) {
    texts.push_back(item.text);
    EXPECT_TRUE(item.enabled && item.action);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"Alignment test", "Assertion test", "GLWidget test", "InputDialog test",
                                             "MainWindow test", "Query test", "Resize test"}));
  const int height = panel->mTree->Height();
  // The handler stores the factor without laying the panel out again, so the tree's height stays.
  panel->OnScaleChanged(3.0, false);
  EXPECT_FLOAT_EQ(panel->scale, 3.0f);
  EXPECT_EQ(panel->mTree->Height(), height);
  // The scale radio buttons set the test scale; the prompt is laid out at it.
  panel->mScaleGroup.buttons[4]->SetState(BST_UNCHECKED);
  drive::Click(panel->mScaleGroup.buttons[4]->window);
  EXPECT_FLOAT_EQ(panel->mTestScale, 4.0f);
  const std::string prompt = AssertionPromptText();
  // Just the two ends are compared, because the source path and line number between them can vary.
  EXPECT_TRUE(prompt.starts_with("Sorry, imminent crash detected:\rtext != \"assert\"\rFile "));
  EXPECT_TRUE(prompt.ends_with("\r\rWrite file for crash recovery before halting?"));
}

TEST_F(WidgetTestPanelTest, TheAlignmentWindowMovesItsEdgesWithTheMarginSpinner) {
  auto* panel = Keep(new RelativeLayoutTestPanel1);
  drive::Settle();
  EXPECT_EQ(panel->GetText(), "RelativeLayout Alignment Test");
  EXPECT_EQ(panel->Size(), (IPoint{1000, 700}));
  EXPECT_EQ(panel->ConstrainSize({100, 100}), (IPoint{700, 400}));
  const auto button = [&](const std::string& caption) -> PushButton* {
    // Walks direct children and returns the first push button with that caption, or null when none
    // matches.
    for (HWND child = GetWindow(panel->window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
      if (auto* found = Widget::Find<PushButton>(child); found && found->caption == caption) return found;
    return nullptr;
  };
  PushButton* topLeft = button("Top Left");
  PushButton* east = button("East");
  PushButton* centre = button("Centre");
  ASSERT_TRUE(topLeft && east && centre);
  // Measured before the margin changes: margins move widgets attached to the window's edges, not
  // the spacing between neighbours.
  const int gap = east->Bounds().left - centre->Bounds().right;
  // Spinner and handler get the same 30, so the result doesn't depend on which of them the layout
  // reads.
  panel->margin->SetValue(30);
  panel->OnMarginChanged(30, false);
  EXPECT_EQ(topLeft->Bounds().left, 30);
  EXPECT_EQ(topLeft->Bounds().top, 30);
  EXPECT_EQ(button("Bottom Right")->Bounds().right, 1000 - 30);
  EXPECT_EQ(east->Bounds().left - centre->Bounds().right, gap);
  // "Centre" enters 12.34 as if typed; the margins take the whole part.
  drive::Click(centre->window);
  drive::Settle();
  EXPECT_EQ(topLeft->Bounds().left, 12);
  EXPECT_EQ(panel->layout->margins.top, 12);
}

TEST(GLWidgetTestPanelTriangle, CornersAreIntegerFractionsOfTheDrawable) {
  // Corners lie at (w/2, h/4), (3w/4, 3h/4) and (w/4, 3h/4). Only 7 x 3 shows the rounding: 3 * 7
  // / 4 = 5, whereas dividing first would give 3.
  const struct {
    IPoint size;
    std::array<IPoint, 3> corners;
  } cases[] = {
      {{500, 500}, {IPoint{250, 125}, IPoint{375, 375}, IPoint{125, 375}}},
      {{1000, 1000}, {IPoint{500, 250}, IPoint{750, 750}, IPoint{250, 750}}},
      {{7, 3}, {IPoint{3, 0}, IPoint{5, 2}, IPoint{1, 2}}},
  };
  for (const auto& c : cases) EXPECT_EQ(TriangleCorners(c.size), c.corners);
}

}  // namespace
