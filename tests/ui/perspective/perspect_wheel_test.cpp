// The perspective view's scroll wheel: how far a notch dollies or zooms, and a locked view's steps through the shot,
// which track GeoH hierarchies while the GeoH panel is open.

#include <cmath>

#include "perspect_modes_fixture.h"
#include "scene/items/attributes/object.h"
#include "ui/window/main_window.h"

namespace {

TEST_F(PerspectModesTest, AWheelNotchDolliesFortyPixelsAtThePivotFasterWithShiftSlowerWithControl) {
  const auto view = MakeView();
  struct Case {
    int delta;
    bool control, shift;
    double notches;
  };
  for (const Case& c : {Case{120, false, false, 1}, Case{-240, false, false, -2}, Case{120, false, true, 5},
                        Case{120, true, false, 0.1}, Case{60, false, false, 0}}) {
    view->SetupView(view->Frame());
    const Transform before = view->viewTransform;
    const double perPixel = NavPixelScale(*view, false);
    view->OnMouseWheel(c.delta, {200, 150}, c.control, c.shift);
    const Vector moved = view->viewTransform.t - before.t;
    EXPECT_EQ(view->viewTransform.row[2], before.row[2]);
    EXPECT_NEAR(Dot(moved, -before.row[2]), c.notches * 40 * perPixel, 1e-9 * view->worldSize)
        << c.delta << " " << c.control << " " << c.shift;
  }
  // The half notch kept from the last case makes a whole one with the next half of the same view, not another's.
  const auto other = MakeView();
  const Transform otherBefore = other->viewTransform;
  other->OnMouseWheel(60, {200, 150}, false);
  EXPECT_EQ(other->viewTransform.t, otherBefore.t);
  const Transform before = view->viewTransform;
  view->OnMouseWheel(60, {200, 150}, false);
  EXPECT_GT(Dot(view->viewTransform.t - before.t, -before.row[2]), 0);
}

TEST_F(PerspectModesTest, AnOrthographicViewZoomsItsWidthAboutTheMouseDownToOneUnit) {
  const auto view = MakeView();
  view->OnCommand(IDM_PERSP_ORTHOGRAPHIC);
  ASSERT_TRUE(view->Eye().orthographic);
  view->orthoWidth = 100;
  view->OnMouseWheel(120, {200, 150}, false);
  EXPECT_NEAR(view->orthoWidth, 100 / std::sqrt(2.0), 1e-9);
  for (int i = 0; i < 40; ++i) view->OnMouseWheel(120, {10, 10}, false, true);
  EXPECT_EQ(view->orthoWidth, 1);
}

TEST_F(PerspectModesTest, LockedTheWheelStepsThroughTheShotAndTracksGeoHAFrameAtATime) {
  SetShotLength(10);
  int plane = -1;
  const int object = GeoHOnFacingPlane(plane);
  const auto view = MakeView();
  view->LockView(0);
  ASSERT_TRUE(view->IsLocked());
  scene().SetFrame(0);
  // Backward at the first frame stays there; forward steps a frame a notch.
  view->OnMouseWheel(-120, {200, 150}, false);
  EXPECT_EQ(scene().CurrentFrame(), 0);
  view->OnMouseWheel(360, {200, 150}, false);
  EXPECT_EQ(scene().CurrentFrame(), 3);
  const std::string before = UndoName();

  // With the GeoH panel open and the scroll going the way tracking does, each run tracks the next frame only, and
  // the runs are one undo step.
  OpenPanel(PANEL_GEOH);
  view->OnMouseWheel(360, {200, 150}, false);
  EXPECT_EQ(scene().CurrentFrame(), 4);
  view->OnMouseWheel(120, {200, 150}, false);
  EXPECT_EQ(scene().CurrentFrame(), 5);
  EXPECT_EQ(UndoName(), "GeoH scroll tracking");
  scene().Undo();
  EXPECT_EQ(UndoName(), before);

  // Against the tracking's direction, or with the object refusing GeoH edits, the wheel steps plainly.
  view->OnMouseWheel(-240, {200, 150}, false);
  EXPECT_EQ(scene().CurrentFrame(), 3);
  scene().Begin();
  scene().Put(1, OBJECT, object, OBJ_GEO_DONE);
  scene().Accept("Done");
  view->OnMouseWheel(240, {200, 150}, false);
  EXPECT_EQ(scene().CurrentFrame(), 5);
  EXPECT_EQ(UndoName(), "Done");
}

// Stepping the scene's frame keeps its cell of the main time bar in sight; a frozen view steps its own frame alone.
TEST_F(PerspectModesTest, LockedTheWheelScrollsTheTimeBarToTheNewFrame) {
  SetShotLength(10);
  MainWindowState& bar = WindowState(scene());
  ASSERT_TRUE(bar.timeBarWindow);
  const auto view = MakeView();
  view->LockView(0);
  ASSERT_TRUE(view->IsLocked());
  scene().SetFrame(0);
  bar.timeBarPixelsPerFrame = 40;
  bar.timeBarOffset = -1000;  // frame 1 far to the left of the bar
  view->OnMouseWheel(120, {200, 150}, false);
  ASSERT_EQ(scene().CurrentFrame(), 1);
  const int x = int(std::lround(1 * bar.timeBarPixelsPerFrame + bar.timeBarOffset));
  EXPECT_GE(x, 0);
  EXPECT_LT(x, GetClientRect(bar.timeBarWindow).right);

  bar.timeBarOffset = -1000;
  view->frozenFrame = 1;
  view->OnMouseWheel(120, {200, 150}, false);
  EXPECT_EQ(view->frozenFrame, 2);
  EXPECT_EQ(bar.timeBarOffset, -1000);
}

}  // namespace

namespace {

TEST(PerspectFraming, TheStepsTurnAndMoveFromTheOldEyeToTheNew) {
  const Transform from = Transform::FromRows({1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {0, -100, 10});
  Transform to = from * RotationZ(0.8);
  to = to * RotationX(0.3);
  to.t = {40, -60, 30};
  const Transform first = FramingStep(from, to, 0), last = FramingStep(from, to, 1), half = FramingStep(from, to, 0.5);
  for (int row = 0; row < 4; ++row) {
    EXPECT_NEAR(Length(first[row] - from[row]), 0, 1e-12) << row;
    EXPECT_NEAR(Length(last[row] - to[row]), 0, 1e-9) << row;
  }
  // Half way the eye is between the two, its axes still at right angles and of unit length.
  EXPECT_NEAR(Length(half.t - Vector{20, -80, 20}), 0, 1e-12);
  for (int row = 0; row < 3; ++row) EXPECT_NEAR(Length(half.row[row]), 1, 1e-12);
  EXPECT_NEAR(Dot(half.row[0], half.row[1]), 0, 1e-12);
  EXPECT_GT(Dot(half.row[2], from.row[2]), Dot(to.row[2], from.row[2]));
  // A locked view's zoom goes evenly in its logarithm: half way from 1 to 4 is 2.
  EXPECT_NEAR(FramingZoomStep(1, 4, 0.5), 2, 1e-12);
  EXPECT_NEAR(FramingZoomStep(3, 3, 0.25), 3, 1e-12);
}

}  // namespace
