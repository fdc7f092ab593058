// The phase view driven with the mouse: the wheel and a right-button drag zoom about the pointer, the middle button
// pans, and a left click then finds the boxes where they are drawn.
#include <gtest/gtest.h>

#include "core/platform/window.h"
#include "engine/phasekinds/phase_kind_numbers.h"
#include "engine/phases/phase.h"
#include "engine/phases/phase_records.h"
#include "support/app/app_test.h"
#include "support/windows/window_driver.h"
#include "ui/window/pane_kinds.h"

namespace {

constexpr int kWidth = 400, kHeight = 300;

class PhaseViewTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    scene().Begin();
    phase = CreatePhase(scene(), kKindSolve);
    SetPhasePosition(scene(), phase, {0, 0});
    scene().Accept("Phase");
    host = drive::MakeHost(kWidth, kHeight);
    view = CreatePaneView({scene(), PaneKind::Phases, host, {0, 0, kWidth, kHeight}});
    ASSERT_TRUE(view);
    drive::Settle();
  }
  void TearDown() override {
    DestroyWindow(host);
    AppTest::TearDown();
  }
  /// Whether a left click there lands on the box.
  bool Hits(POINT at) {
    drive::Click(view, at);
    drive::Settle();
    return IsPhaseSelected(scene(), phase);
  }

  int phase = -1;
  HWND host = nullptr, view = nullptr;
};

// A 2 x 1 box fills the 400 x 300 view at 72 pixels a unit: 144 x 72 pixels about the centre, x 128-272, y 114-186.
TEST_F(PhaseViewTest, TheWheelZoomsAboutThePointerAndTheMiddleButtonPans) {
  EXPECT_TRUE(Hits({130, 150}));
  EXPECT_FALSE(Hits({120, 150}));
  drive::Screenshot(view, "phase_view_filled");

  // Two notches in double the zoom and keep (260, 150) where it is: the box now spans x -4 to 284.
  drive::Wheel(view, {260, 150}, 1);
  drive::Wheel(view, {260, 150}, 1);
  drive::Screenshot(view, "phase_view_zoomed");
  EXPECT_TRUE(Hits({10, 150}));
  EXPECT_TRUE(Hits({280, 150}));
  EXPECT_FALSE(Hits({290, 150}));
  // And two out bring it back.
  drive::Wheel(view, {260, 150}, -1);
  drive::Wheel(view, {260, 150}, -1);
  EXPECT_FALSE(Hits({120, 150}));
  EXPECT_TRUE(Hits({130, 150}));

  // The middle button moves the graph with the pointer: the box now spans x 228-372, y 214-286.
  drive::Drag(view, {200, 100}, {300, 200}, drive::Button::Middle);
  drive::Settle();
  drive::Screenshot(view, "phase_view_panned");
  EXPECT_FALSE(Hits({200, 150}));
  EXPECT_TRUE(Hits({232, 218}));
  EXPECT_TRUE(Hits({368, 282}));
  // Neither gesture is a step of the undo history.
  EXPECT_EQ(GetPhasePosition(scene(), phase).x, 0);
}

TEST_F(PhaseViewTest, AnUpwardRightDragZoomsInWithoutTheMenu) {
  EXPECT_FALSE(Hits({124, 150}));
  // 120 pixels upward, in moves of 30, zoom in by the square root of two about the moving pointer.
  drive::Drag(view, {200, 220}, {200, 100}, drive::Button::Right);
  drive::Settle();
  EXPECT_TRUE(Hits({124, 150}));
  EXPECT_FALSE(Hits({60, 150}));
}

}  // namespace
