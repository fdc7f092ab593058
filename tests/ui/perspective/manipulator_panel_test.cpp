// The transform manipulator's properties panel: what it shows of the settings, and what its orientation choice sets.

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/platform/application.h"
#include "core/platform/ids/perspective_control_ids.h"
#include "core/platform/window.h"
#include "core/prefs/ids/perspective_pref_ids.h"
#include "scene/items/mrvi.h"
#include "support/app/app_test.h"
#include "support/core/scoped_pref.h"
#include "ui/perspective/manipulator_panel.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/spinner.h"

namespace {

class ManipulatorPanelTest : public AppTest {};

TEST_F(ManipulatorPanelTest, ASizeOutsideItsRangeShowsClampedAndThePathOrientationWinsOverTheObjects) {
  for (const auto& [stored, shown] : {std::pair{5.0, 10.0}, std::pair{2000.0, 1000.0}, std::pair{250.0, 250.0}}) {
    const ScopedPref size(Pref::manipulatorSize, stored);
    scene().path_handles = 1, scene().local_handles = 1;
    ASSERT_TRUE(OpenManipulatorPanel(scene()));
    const HWND panel = ManipulatorPanelWindow();
    ASSERT_TRUE(panel);
    EXPECT_EQ(Spinner::Find(panel, IDC_PERSP_MANIP_SIZE)->Value(), shown);
    // The preference keeps its value until the spinner is changed.
    EXPECT_EQ(PrefDouble(Pref::manipulatorSize), stored);
    Boxer* orientation = Boxer::Find(panel, IDC_PERSP_MANIP_ORIENTATION);
    ASSERT_TRUE(orientation);
    EXPECT_EQ(orientation->CurrentItemText(), "Path");
    CloseManipulatorPanels();
  }

  ASSERT_TRUE(OpenManipulatorPanel(scene()));
  const HWND panel = ManipulatorPanelWindow();
  Boxer* orientation = Boxer::Find(panel, IDC_PERSP_MANIP_ORIENTATION);
  ASSERT_TRUE(orientation);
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
  CloseManipulatorPanels();
}

TEST_F(ManipulatorPanelTest, WithoutASavedPlaceThePanelOpensCentredOnItsDisplay) {
  ASSERT_TRUE(OpenManipulatorPanel(scene()));
  const HWND panel = ManipulatorPanelWindow();
  ASSERT_TRUE(panel);
  RECT bounds{}, display{};
  GetWindowRect(panel, &bounds);
  GetDisplayRectAtPoint({bounds.left, bounds.top}, &display);
  EXPECT_LE(std::abs((bounds.left + bounds.right) - (display.left + display.right)), 2);
  EXPECT_LE(std::abs((bounds.top + bounds.bottom) - (display.top + display.bottom)), 2);
  CloseManipulatorPanels();
}

}  // namespace
