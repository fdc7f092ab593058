// The transform manipulator's properties panel: what it shows of the settings, and what its choices set.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/os/assertion.h"
#include "core/platform/application.h"
#include "core/platform/window.h"
#include "core/prefs/ids/perspective_pref_ids.h"
#include "scene/items/interface_state.h"
#include "scene/items/mrvi.h"
#include "support/app/app_test.h"
#include "support/core/scoped_pref.h"
#include "support/windows/window_driver.h"
#include "ui/perspective/manipulator_panel.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/check_box.h"
#include "widgets/controls/label.h"
#include "widgets/controls/spinner.h"

namespace {

class ManipulatorPanelTest : public AppTest {
 protected:
  std::unique_ptr<TransformManipulatorPropertiesPanel> Open() {
    auto panel = std::make_unique<TransformManipulatorPropertiesPanel>(scene());
    panel->deleteWithWindow = false;
    return panel;
  }
};

TEST_F(ManipulatorPanelTest, ASizeOutsideItsRangeShowsClampedAndThePathOrientationWinsOverTheObjects) {
  for (const auto& [stored, shown] : {std::pair{5.0, 10.0}, std::pair{2000.0, 1000.0}, std::pair{250.0, 250.0}}) {
    const ScopedPref size(Pref::manipulatorSize, stored);
    scene().path_handles = 1, scene().local_handles = 1;
    const auto panel = Open();
    EXPECT_EQ(panel->size->control->Value(), shown);
    // The preference keeps its value until the spinner is changed.
    EXPECT_EQ(PrefDouble(Pref::manipulatorSize), stored);
    EXPECT_EQ(panel->orientation->control->CurrentItemText(), "Path");
    EXPECT_EQ(panel->GetText(), "Transform Manipulator Properties");
  }

  const auto panel = Open();
  Boxer* orientation = panel->orientation->control;
  // "Object" takes the path orientation back; "Path" leaves the grid's as it is.
  orientation->SetCurrentIndex(0);
  EXPECT_EQ(scene().path_handles, 0);
  EXPECT_EQ(scene().local_handles, 1);
  orientation->SetCurrentIndex(2);
  EXPECT_EQ(scene().grid_handles, 1);
  EXPECT_EQ(scene().local_handles, 0);
  orientation->SetCurrentIndex(3);
  EXPECT_EQ(scene().path_handles, 1);
  EXPECT_EQ(scene().grid_handles, 1);
  orientation->SetCurrentIndex(1);
  EXPECT_EQ(scene().path_handles + scene().local_handles + scene().grid_handles, 0);
}

// Edit pivots ends click-centred turning at once; the click-centred box shows it when the boxes are next brought up to
// date.
TEST_F(ManipulatorPanelTest, EditPivotsTurnsClickCentredTurningOffAndTheBoxesFollowTheModes) {
  scene().click_centered_rotation = 1, scene().edit_pivots = 0, scene().positionSnappingMode = 0;
  const auto panel = Open();
  EXPECT_TRUE(panel->clickCentred->control->IsChecked());
  EXPECT_FALSE(panel->editPivots->control->IsChecked());
  panel->editPivots->control->SetChecked(true);
  panel->editPivots->control->Emit(&CheckBox::Toggled, true);
  EXPECT_EQ(scene().edit_pivots, 1);
  EXPECT_EQ(scene().click_centered_rotation, 0);
  EXPECT_TRUE(panel->clickCentred->control->IsChecked());
  scene().positionSnappingMode = 1;
  panel->SyncCheckBoxes();
  EXPECT_FALSE(panel->clickCentred->control->IsChecked());
  EXPECT_TRUE(panel->snapToGrid->control->IsChecked());
  panel->snapToGrid->control->Emit(&CheckBox::Toggled, false);
  EXPECT_EQ(scene().positionSnappingMode, 0);
  panel->rotationIncrement->control->Emit(&Spinner::ValueChanged, 15.0, false);
  EXPECT_EQ(scene().rotationSnapDegrees, 15.0);
}

TEST_F(ManipulatorPanelTest, WithoutASavedPlaceThePanelOpensCentredOnItsDisplay) {
  const auto panel = Open();
  RECT bounds{}, display{};
  GetWindowRect(panel->window, &bounds);
  GetDisplayRectAtPoint({bounds.left, bounds.top}, &display);
  EXPECT_LE(std::abs((bounds.left + bounds.right) - (display.left + display.right)), 2);
  EXPECT_LE(std::abs((bounds.top + bounds.bottom) - (display.top + display.bottom)), 2);
}

// A right-click on a spinner puts back the factory value, whatever was there when the panel opened; every labelled row
// gives its label a column five units wide, so the controls line up whatever the captions' lengths.
TEST_F(ManipulatorPanelTest, RightClicksResetTheSpinnersToTheirFactoryValuesAndTheControlsLineUp) {
  const ScopedPref size(Pref::manipulatorSize, 250.0), width(Pref::manipulatorLineWidth, 8.0);
  scene().rotationSnapDegrees = 30;
  const auto panel = Open();
  ShowWindow(panel->window, SW_SHOW);
  drive::Settle();
  for (const auto& [row, factory] :
       {std::pair{panel->size, 400.0}, {panel->lineWidth, 5.0}, {panel->rotationIncrement, 10.0}}) {
    Spinner* spinner = row->control;
    ASSERT_NE(spinner->Value(), factory);
    drive::Click(spinner->window, drive::CenterOf(spinner->window), drive::Button::Right);
    drive::Settle();
    EXPECT_EQ(spinner->Value(), factory);
  }
  EXPECT_EQ(PrefDouble(Pref::manipulatorSize), 400);
  EXPECT_EQ(PrefDouble(Pref::manipulatorLineWidth), 5);
  // Each change is a preferences step of its own, begun at the panel's handler rather than inside the store.
  const std::vector<std::string> crumbs = CrashBreadcrumbs();
  for (const std::string name : {"Set PREF_PERMANIPSZ", "Set PREF_PERMANIPWID"}) {
    const auto accept = std::find(crumbs.begin(), crumbs.end(), "Accept: " + name);
    ASSERT_NE(accept, crumbs.end()) << name;
    const auto begin = std::find_if(std::make_reverse_iterator(accept), crumbs.rend(),
                                    [](const std::string& crumb) { return crumb.starts_with("Begin() at "); });
    ASSERT_NE(begin, crumbs.rend()) << name;
    EXPECT_NE(begin->find("manipulator_panel.cpp:"), std::string::npos) << *begin;
  }
  EXPECT_EQ(scene().rotationSnapDegrees, 10);

  const int u = panel->Unit();
  for (const LabelledWidgetBase* row : std::initializer_list<const LabelledWidgetBase*>{
           panel->size, panel->lineWidth, panel->rotationIncrement, panel->orientation, panel->editPivots,
           panel->clickCentred, panel->snapToGrid, panel->resetPivot}) {
    EXPECT_EQ(row->Control()->Bounds().left, 5 * u);
    EXPECT_EQ(row->Control()->Bounds().right, row->Width());
  }
}

}  // namespace
