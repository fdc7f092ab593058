// The GeoH panel's toolbar buttons show and hide the perspective view's pinning, GeoH and mesh brush bars.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/platform/ids/geoh_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "support/app/app_test.h"
#include "support/core/test_folders.h"
#include "support/windows/floating_perspective.h"
#include "support/windows/window_driver.h"
#include "ui/perspective/perspect.h"
#include "ui/perspective/perspect_toolbars.h"
#include "ui/window/panels.h"

namespace {

// Clicks three buttons of one panel with simulated mouse input and checks that each flips the
// visibility of a toolbar belonging to a separate floating view. SetUp opens the view, loads its
// bars from an XML file in the source tree, then opens the panel. Its fatal assertions keep the
// test body from running with a null window or view.
class PerspectGeoHToolbarsTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    // Tall enough for the whole GeoH panel, whose toolbar buttons are its last rows.
    MoveWindow(mainWindow(), 0, 0, 1920, 1080, true);
    drive::Settle();
    Send(IDM_LAUNCH_PERSP);
    window = PlaceFloatingPerspective(640, 400);
    ASSERT_TRUE(window);
    view = Perspect::Of(window);
    ASSERT_TRUE(view && view->toolbars);
    ASSERT_TRUE(view->toolbars->set.LoadToolbarsFromXml(TestSourceFolder() + "/resources/pertool14.xml", "Per"));
    panel = OpenPanel(PANEL_GEOH);
    ASSERT_TRUE(panel);
    drive::Settle();
  }
  // Looks the bar up by its exact name. A name that isn't in the set reads as hidden, so a missing
  // bar fails the check after the first click, where false stays false.
  bool Shown(const std::string& bar) const {
    const auto& bars = view->toolbars->set.bars;
    const auto found = std::ranges::find(bars, bar, &MovableToolbar::name);
    return found != bars.end() && found->visible;
  }

  HWND window = nullptr, panel = nullptr;
  Perspect* view = nullptr;
};

TEST_F(PerspectGeoHToolbarsTest, EachButtonShowsItsBarAndAgainHidesIt) {
  const struct {
    int button;
    const char* bar;
  } cases[] = {{IDC_JEO_LAUNCHPIN, "Pins"}, {IDC_JEO_LAUNCHGEO, "GeoH Brush"}, {IDC_JEO_LAUNCHSMUDGE, "Mesh Brush"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bar);
    const HWND button = GetDlgItem(panel, c.button);
    ASSERT_TRUE(button);
    EXPECT_TRUE(IsWindowEnabled(button));
    // The starting state is read, not assumed: a bar that begins hidden must go false, true,
    // false, and one that begins shown the reverse.
    const bool before = Shown(c.bar);
    drive::Click(button);
    drive::Settle();
    EXPECT_NE(Shown(c.bar), before);
    drive::Screenshot(window, std::string("perspect_geoh_toolbar_") + c.bar);
    drive::Click(button);
    drive::Settle();
    EXPECT_EQ(Shown(c.bar), before);
  }
}

}  // namespace
