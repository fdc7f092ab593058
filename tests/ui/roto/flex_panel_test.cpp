// The flex panel in the real window: curves made for a flex and given their points by clicks in the camera view,
// dragged point by point, and the flex's settings, each one named undo step.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "../camera/cam_view_fixture.h"
#include "core/language/language.h"
#include "core/language/language_table.h"
#include "core/platform/ids/mesh_control_ids.h"
#include "core/platform/ids/tracking_control_ids.h"
#include "engine/mesh/primitives.h"
#include "engine/roto/curves.h"
#include "engine/roto/flexes.h"
#include "scene/items/attributes/flex.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/interface_state.h"
#include "scene/items/things/thing.h"
#include "ui/camera/cam_mouse_overlay.h"
#include "ui/roto/flex_panel.h"
#include "ui/window/main_window.h"
#include "ui/window/panels.h"
#include "ui/window/window_messages.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/push_button.h"
#include "widgets/controls/spinner.h"
#include "widgets/toolkit_host.h"

namespace {

// Each test starts with one flex selected, the flex panel open and a camera view mapped. Tests
// build their data between Begin and Accept, drive the window with mouse input and messages, and
// then check the scene and the name of the last undo step.
class FlexPanelTest : public CamViewFixture {
 protected:
  // The flex is made and selected before the panel opens, so the panel comes up with a current
  // flex. The mapping is updated last, because At() turns image positions into pixels through the
  // view as it is laid out by then.
  void SetUp() override {
    CamViewFixture::SetUp();
    OpenView();
    scene().Begin();
    flex = NewFlex(scene());
    const ThingPtr thing = MakeThing(scene(), THING_FLEX, PackThingIndex(flex));
    SelectThing(scene(), thing.get());
    scene().Accept("Flex");
    panel = OpenPanel(PANEL_FLEX);
    ASSERT_TRUE(panel);
    drive::Settle();
    view = FindCamViews(scene()).front();
    view->UpdateMapping();
  }

  // Rounds to whole pixels, since mouse messages carry integer positions. A point set by a click
  // can therefore differ slightly from the position asked for, and tests that compare such points
  // need a tolerance.
  POINT At(MvPoint uv) const {
    const MvPoint p = view->ToWindow(uv);
    return POINT{int(std::lround(p.x)), int(std::lround(p.y))};
  }
  // The name of the newest undo step, or an empty string if UndoName leaves its argument alone. It
  // tells which action handled an input, for instance "Drag curve pt" rather than "Drag curve".
  std::string LastStep() const {
    std::string name;
    scene().UndoName(name);
    return name;
  }

  HWND panel = nullptr;
  // Not owned by the fixture. A test that changes to a panel with another room layout must look
  // the view up again before using it.
  CamView* view = nullptr;
  // Index of the flex made in SetUp; -1 until then.
  int flex = -1;
};

TEST_F(FlexPanelTest, ACurveIsMadeByClicksAndEditedPointByPoint) {
  // With only the flex selected this returns its index. The optional second argument also receives
  // the current curve, as used after the button has made one.
  EXPECT_EQ(SelectedFlexAndCurve(scene()), flex);
  drive::Click(GetDlgItem(panel, IDC_FLEX_NEWC));
  drive::Settle();
  EXPECT_EQ(LastStep(), "Add curve");
  int curve = -1;
  ASSERT_EQ(SelectedFlexAndCurve(scene(), &curve), flex);
  ASSERT_EQ(curve, 0);
  EXPECT_EQ(scene().Get<int>(CURVE, curve, CURVE_OBJ), 0);

  // Fewer than two points leave nothing; three clicks then the right button make the curve.
  const int undo = scene().UndoCount();
  // One left click gives a single pending point, and the right button then ends the entry. The
  // point count stays 0 and the undo count is the same as before, so an abandoned entry leaves no
  // empty step behind.
  drive::Click(view->hwnd, At({-0.5, 0.1}));
  drive::Click(view->hwnd, At({-0.5, 0.1}), drive::Button::Right);
  drive::Settle();
  EXPECT_EQ(CurvePointCount(scene(), curve), 0);
  EXPECT_EQ(scene().UndoCount(), undo);
  const MvPoint clicks[] = {{-0.5, 0.1}, {0, 0.2}, {0.5, 0.1}};
  for (const MvPoint& p : clicks) {
    drive::MouseMove(view->hwnd, At(p));
    drive::Click(view->hwnd, At(p));
  }
  // The closing right click comes well away from the last point. It only ends the entry and places
  // nothing itself, so the count below is 3 and not 4.
  drive::MouseMove(view->hwnd, At({0.6, 0.6}));
  drive::Click(view->hwnd, At({0.6, 0.6}), drive::Button::Right);
  drive::Settle();
  EXPECT_EQ(LastStep(), "Create curve");
  ASSERT_EQ(CurvePointCount(scene(), curve), 3);
  // Tolerance in image units, about 0.0139. It takes up the rounding to whole pixels in At() and
  // in the mouse input.
  const double pixel = 2.5 / 180;
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(GetCurvePoint(scene(), curve, i, 0).x, clicks[i].x, pixel) << i;
    EXPECT_TRUE(IsCurveKeyed(scene(), curve, i, 0));
  }

  // At frame 4 a drag keys the dragged point alone.
  scene().key_all_flex = 0;
  // Nothing is keyed at frame 4 yet, so the points show there where their frame 0 keys put them.
  // The redraw brings the view to that frame before the press has to hit a handle.
  scene().SetFrame(4);
  scene().RedrawAll();
  drive::Settle();
  // Point 1 is taken at its frame 4 position, carried over from the key at frame 0 as about (0,
  // 0.2), and released at (0, -0.2).
  drive::Drag(view->hwnd, At(GetCurvePoint(scene(), curve, 1, 4)), At({0, -0.2}));
  drive::Settle();
  EXPECT_EQ(LastStep(), "Drag curve pt");
  EXPECT_NEAR(GetCurvePoint(scene(), curve, 1, 4).y, -0.2, pixel);
  EXPECT_TRUE(IsCurveKeyed(scene(), curve, 1, 4));
  EXPECT_FALSE(IsCurveKeyed(scene(), curve, 0, 4));
  // The key at frame 0 still holds 0.2, so the drag added a key at frame 4 and did not alter the
  // existing one.
  EXPECT_NEAR(GetCurvePoint(scene(), curve, 1, 0).y, 0.2, pixel);

  // The right button kills that key.
  drive::Click(view->hwnd, At(GetCurvePoint(scene(), curve, 1, 4)), drive::Button::Right);
  drive::Settle();
  EXPECT_EQ(LastStep(), "Kill spline key");
  EXPECT_FALSE(IsCurveKeyed(scene(), curve, 1, 4));

  // Enable, which may lie below the fold of a small window.
  SendMessage(panel, WM_COMMAND, IDC_FLEX_CRVENA, 0);
  drive::Settle();
  EXPECT_EQ(LastStep(), "Animated curve enable");
  // The button changes the enable from the current frame on: frame 4 is now off while frame 3,
  // just before it, is still on.
  EXPECT_FALSE(IsCurveEnabled(scene(), curve, 4));
  EXPECT_TRUE(IsCurveEnabled(scene(), curve, 3));
}

// Dragging the current curve's line moves every point at this frame; Shift and the right button on the line take
// away only the keys that lie at this frame.
TEST_F(FlexPanelTest, TheCurvesLineMovesTheWholeCurveAndShiftRightClickUnkeysTheFrame) {
  scene().Begin();
  const int curve = NewCurve(scene(), flex, 0);
  // Three points at x = -0.4, 0 and 0.4, all at y = 0.2 and keyed at frame 0 only. The drag at
  // frame 3 must therefore create keys, not move existing ones.
  for (int i = 0; i < 3; ++i) SetCurvePointKey(scene(), curve, AddCurvePoint(scene(), curve), 0, {-0.4 + 0.4 * i, 0.2});
  const ThingPtr thing = MakeThing(scene(), THING_CURVE, PackThingIndex(curve));
  SelectThing(scene(), thing.get());
  scene().Accept("Curve");
  scene().SetFrame(3);
  scene().RedrawAll();
  drive::Settle();
  // The parameter runs over the whole curve, so with three points 0.25 falls about midway between
  // points 0 and 1, near x = -0.2. The press has to stay clear of the control points, or it would
  // drag a single point.
  const MvPoint on = NewCurveSpline(scene(), curve, 3).At(0.25);
  drive::Drag(view->hwnd, At(on), At({on.x + 0.1, on.y - 0.2}));
  drive::Settle();
  EXPECT_EQ(LastStep(), "Drag curve");
  const double pixel = 2.5 / 180;
  for (int i = 0; i < 3; ++i) {
    // Each point moves by the drag's own offset of (0.1, -0.2). Point 1, for example, goes from
    // (0, 0.2) to (0.1, 0).
    EXPECT_NEAR(GetCurvePoint(scene(), curve, i, 3).x, -0.4 + 0.4 * i + 0.1, pixel) << i;
    EXPECT_NEAR(GetCurvePoint(scene(), curve, i, 3).y, 0.0, pixel) << i;
    EXPECT_TRUE(IsCurveKeyed(scene(), curve, i, 3)) << i;
    EXPECT_NEAR(GetCurvePoint(scene(), curve, i, 0).y, 0.2, 1e-6) << "frame 0 keeps its keys";
  }

  // Only point 1 keeps its key at frame 3 when point 0 and 2 lose theirs through the line.
  scene().Begin();
  // Point 0 loses its frame 3 key beforehand while points 1 and 2 still have theirs, so the click
  // on the line meets a mix of keyed and unkeyed points.
  UnkeyCurvePoint(scene(), curve, 0, 3);
  scene().Accept("Unkey");
  scene().RedrawAll();
  drive::Settle();
  // The spline is built again because unkeying point 0 changed the curve's shape at frame 3. The
  // parameter 0.75 lies between points 1 and 2, away from the handles.
  drive::Click(view->hwnd, At(NewCurveSpline(scene(), curve, 3).At(0.75)), drive::Button::Right, drive::kShift);
  drive::Settle();
  EXPECT_EQ(LastStep(), "Kill all keys on curve for this frame");
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(IsCurveKeyed(scene(), curve, i, 3)) << i;
  // Point 0 had nothing to lose at frame 3, and its key at frame 0 must not be taken in its place.
  EXPECT_TRUE(IsCurveKeyed(scene(), curve, 0, 0));
  EXPECT_NEAR(GetCurvePoint(scene(), curve, 1, 3).y, 0.2, 1e-6) << "back on the frame-0 keys";
}

// Each release fixes a point where the button came up. A plain press on another curve's line starts the empty current
// curve's points instead of dragging that curve, and starts nothing once the current curve has points.
TEST_F(FlexPanelTest, PointsAreFixedOnReleaseAndAnotherCurvesLineIsNoHandle) {
  scene().Begin();
  // Two curves on the same flex: this one has points and shows a line, while the one made next is
  // empty and becomes the current curve.
  const int other = NewCurve(scene(), flex, 0);
  for (int i = 0; i < 3; ++i) SetCurvePointKey(scene(), other, AddCurvePoint(scene(), other), 0, {-0.4 + 0.4 * i, 0.2});
  const int curve = NewCurve(scene(), flex, 0);
  const ThingPtr thing = MakeThing(scene(), THING_CURVE, PackThingIndex(curve));
  SelectThing(scene(), thing.get());
  scene().Accept("Curves");
  scene().RedrawAll();
  drive::Settle();
  // Compares only y at frame 0, which is enough here because the drag started on this curve's line
  // at the end of the test is purely vertical and the first one also has a large vertical part.
  const auto otherUnmoved = [&] {
    for (int i = 0; i < 3; ++i)
      if (std::abs(GetCurvePoint(scene(), other, i, 0).y - 0.2) > 1e-6) return false;
    return true;
  };
  const MvPoint onOther = NewCurveSpline(scene(), other, 0).At(0.25);
  const MvPoint ends[] = {{0.3, -0.4}, {-0.2, -0.6}};
  // Pressed on the other curve's line and released at (0.3, -0.4), which becomes point 0. The
  // second drag starts on empty image and gives point 1 at (-0.2, -0.6). Had the presses counted,
  // the points would lie at the start positions.
  drive::Drag(view->hwnd, At(onOther), At(ends[0]));
  drive::Drag(view->hwnd, At({0, -0.3}), At(ends[1]));
  drive::Click(view->hwnd, At({0.5, 0.6}), drive::Button::Right);
  drive::Settle();
  EXPECT_EQ(LastStep(), "Create curve");
  ASSERT_EQ(CurvePointCount(scene(), curve), 2);
  const double pixel = 2.5 / 180;
  for (int i = 0; i < 2; ++i) {
    EXPECT_NEAR(GetCurvePoint(scene(), curve, i, 0).x, ends[i].x, pixel) << i;
    EXPECT_NEAR(GetCurvePoint(scene(), curve, i, 0).y, ends[i].y, pixel) << i;
  }
  EXPECT_TRUE(otherUnmoved());

  // The press goes on to the view's other tools.
  drive::Drag(view->hwnd, At(onOther), At({onOther.x, onOther.y + 0.3}));
  drive::Settle();
  // The current curve now has two points, so the same press on the other line neither drags that
  // curve nor adds a third point.
  EXPECT_NE(LastStep(), "Drag curve");
  EXPECT_TRUE(otherUnmoved());
  EXPECT_EQ(CurvePointCount(scene(), curve), 2);
}

// Only the current curve's control points are handles; another curve's point is a press on its line, which leaves
// the empty current curve to be given points. With Rough armed, a press off every curve does the same.
TEST_F(FlexPanelTest, OnlyTheCurrentCurvesPointsAreHandlesAndRoughLeavesOtherPressesToTheCurves) {
  scene().Begin();
  const int other = NewCurve(scene(), flex, 0);
  for (int i = 0; i < 3; ++i) SetCurvePointKey(scene(), other, AddCurvePoint(scene(), other), 0, {-0.4 + 0.4 * i, 0.2});
  const int curve = NewCurve(scene(), flex, 0);
  const ThingPtr thing = MakeThing(scene(), THING_CURVE, PackThingIndex(curve));
  SelectThing(scene(), thing.get());
  scene().Accept("Curves");
  scene().RedrawAll();
  drive::Settle();
  // The press is exactly on the other curve's point 0. That point stays at y = 0.2, and the
  // release at (-0.4, -0.5) becomes the first point of the current curve.
  drive::Drag(view->hwnd, At({-0.4, 0.2}), At({-0.4, -0.5}));
  drive::Click(view->hwnd, At({0.3, -0.5}));
  drive::Click(view->hwnd, At({0.5, 0.6}), drive::Button::Right);
  drive::Settle();
  EXPECT_EQ(LastStep(), "Create curve");
  EXPECT_EQ(CurvePointCount(scene(), curve), 2);
  EXPECT_NEAR(GetCurvePoint(scene(), other, 0, 0).y, 0.2, 1e-6);

  // A third, empty curve is needed, because the current one now has points and would no longer
  // take new ones.
  scene().Begin();
  const int fresh = NewCurve(scene(), flex, 0);
  const ThingPtr next = MakeThing(scene(), THING_CURVE, PackThingIndex(fresh));
  SelectThing(scene(), next.get());
  scene().Accept("Curve");
  scene().RedrawAll();
  drive::Settle();
  // The function returns a reference to state that outlives the panel's commands, so the test arms
  // it directly and must clear it again below.
  FlexRoughImportArmed() = true;
  // The curves made so far lie at about y = 0.2 and y = -0.5, so a press at y = -0.7 hits neither.
  // With no curve to import to, the press is free to place a point.
  drive::Drag(view->hwnd, At({-0.3, -0.7}), At({-0.1, -0.8}));
  drive::Click(view->hwnd, At({0.2, -0.8}));
  drive::Click(view->hwnd, At({0.5, 0.6}), drive::Button::Right);
  drive::Settle();
  FlexRoughImportArmed() = false;
  EXPECT_EQ(LastStep(), "Create curve");
  EXPECT_EQ(CurvePointCount(scene(), fresh), 2);
}

// The panel holds the camera view's mouse through its overlay; under another panel the curves take no presses.
TEST_F(FlexPanelTest, TheCurveToolsWorkWhileThePanelsOverlayIsInstalled) {
  ASSERT_TRUE(FlexOverlayInstalled(scene()));
  EXPECT_EQ(WindowState(scene()).camMouseOverlay->Name(), "FlexOverlay");
  scene().Begin();
  // The curve itself is not selected in this test; only the flex is. The drag at the end still
  // finds the curve's points as handles.
  const int curve = NewCurve(scene(), flex, 0);
  for (int i = 0; i < 2; ++i) SetCurvePointKey(scene(), curve, AddCurvePoint(scene(), curve), 0, {-0.4 + 0.8 * i, 0.2});
  scene().Accept("Curve");
  ASSERT_TRUE(OpenPanel(PANEL_ROTO));
  drive::Settle();
  EXPECT_FALSE(FlexOverlayInstalled(scene()));
  // Entering the roto room lays its views out afresh.
  ASSERT_FALSE(FindCamViews(scene()).empty());
  // The old pointer may no longer name a live view after the change of room, so the view is looked
  // up and mapped again.
  view = FindCamViews(scene()).front();
  view->UpdateMapping();
  // The same press that later drags point 0 under the flex panel. Here it must leave the point at
  // y = 0.2, which shows that the handles depend on the overlay.
  drive::Drag(view->hwnd, At({-0.4, 0.2}), At({-0.4, -0.3}));
  drive::Settle();
  EXPECT_NEAR(GetCurvePoint(scene(), curve, 0, 0).y, 0.2, 1e-6);

  panel = OpenPanel(PANEL_FLEX);
  ASSERT_TRUE(panel);
  drive::Settle();
  EXPECT_TRUE(FlexOverlayInstalled(scene()));
  // Drops the overlay while the panel stays open, so that the activation message alone has to
  // bring it back.
  WindowState(scene()).camMouseOverlay.reset();
  SendMessage(panel, kMsgPanelActivated);
  EXPECT_TRUE(FlexOverlayInstalled(scene())) << "becoming the current panel again installs a new overlay";
  view->UpdateMapping();
  drive::Drag(view->hwnd, At({-0.4, 0.2}), At({-0.4, -0.3}));
  drive::Settle();
  EXPECT_EQ(LastStep(), "Drag curve pt");
  EXPECT_NEAR(GetCurvePoint(scene(), curve, 0, 0).y, -0.3, 2.5 / 180);
}

TEST_F(FlexPanelTest, CurveTrackingControlStoresTheSettingsAndRunsAsOneStep) {
  scene().Begin();
  const int curve = NewCurve(scene(), flex, 0);
  for (int i = 0; i < 3; ++i) SetCurvePointKey(scene(), curve, AddCurvePoint(scene(), curve), 0, {-0.3 + 0.3 * i, 0.1});
  const ThingPtr thing = MakeThing(scene(), THING_CURVE, PackThingIndex(curve));
  SelectThing(scene(), thing.get());
  scene().Accept("Curve");
  scene().RedrawAll();
  drive::Settle();
  bool shown = false;
  // The handler is registered before the command is sent, so that it is ready when the dialog
  // comes up. The flag guards against a dialog that does not appear, in which case none of the
  // steps inside would run.
  drive::WhenShown("Curve Tracking Control", [&](HWND dialog) {
    shown = true;
    // The dialog keeps its options for the whole program: start from continuous update off.
    if (IsDlgButtonChecked(dialog, IDC_CRVRUN_UPDATE) == BST_CHECKED)
      drive::Click(GetDlgItem(dialog, IDC_CRVRUN_UPDATE));
    Spinner::Find(dialog, IDC_CRVRUN_SPNSRCHWID)->SetValue(7);
    drive::Click(GetDlgItem(dialog, IDOK));
  });
  SendMessage(panel, WM_COMMAND, IDC_FLEX_TUNEALL, 0);
  drive::Settle();
  EXPECT_TRUE(shown);
  // Storing the search width and running the tracking share one undo step, although the run covers
  // many frames.
  EXPECT_EQ(LastStep(), "Curve tracking control");
  EXPECT_EQ(scene().Get<int>(CURVE, curve, CURVE_SEARCH_WIDTH), 7);
  EXPECT_EQ(scene().CurrentFrame(), 0) << "without continuous update the views stay on their frame";

  // With continuous update the views follow the run frame by frame, and end on its last frame.
  drive::WhenShown("Curve Tracking Control", [&](HWND dialog) {
    // The first run left the option off and the dialog remembers it, so a single click turns it
    // on.
    drive::Click(GetDlgItem(dialog, IDC_CRVRUN_UPDATE));
    drive::Click(GetDlgItem(dialog, IDOK));
  });
  SendMessage(panel, WM_COMMAND, IDC_FLEX_TUNEALL, 0);
  drive::Settle();
  EXPECT_EQ(scene().CurrentFrame(), scene().GetShotEnd(0));
}

TEST_F(FlexPanelTest, RoughImportAnimatesTheClickedCurveFromTheSelectedTracker) {
  scene().Begin();
  const int curve = NewCurve(scene(), flex, 0);
  for (int i = 0; i < 3; ++i) SetCurvePointKey(scene(), curve, AddCurvePoint(scene(), curve), 0, {-0.4 + 0.4 * i, 0.2});
  const int tracker = scene().NewTracker(0);
  scene().SetTkEnabled(tracker, 0, true);
  // The tracker moves right by 0.01 per frame from x = 0, so by frame 11 it has moved 0.11.
  for (int f = 0; f < 12; ++f) scene().SetTkPos(tracker, f, TK_TRACKED | TK_ENABLED | TK_VALID, {0.01 * f, 0});
  scene().SetTkSelected(tracker);
  scene().Accept("Setup");
  scene().RedrawAll();
  drive::Settle();
  SendMessage(panel, WM_COMMAND, IDC_FLEX_ROUGH, 0);
  drive::Settle();
  ASSERT_TRUE(FlexRoughImportArmed());
  bool shown = false;
  // Only the click on the curve opens this dialog; the Rough button merely arms the import.
  // Registering here, after arming and before the click, is therefore early enough.
  drive::WhenShown("Rough Curve Import", [&](HWND dialog) {
    shown = true;
    drive::Click(GetDlgItem(dialog, IDOK));
  });
  // Between the first two points, on the line.
  const CurveSpline spline = NewCurveSpline(scene(), curve, 0);
  drive::Click(view->hwnd, At(spline.At(0.25)));
  drive::Settle();
  EXPECT_TRUE(shown);
  EXPECT_EQ(LastStep(), "Import trackers to curve");
  EXPECT_FALSE(FlexRoughImportArmed());
  // Point 2 is not next to the clicked spot, yet it moves by the tracker's full 0.11, from 0.4 to
  // 0.51: the import shifts the whole curve.
  EXPECT_NEAR(GetCurvePoint(scene(), curve, 2, 11).x, 0.4 + 0.11, 1e-5);
  EXPECT_EQ(scene().CurrentFrame(), 11);
}

// The count spinner stops at the number of selected trackers, and backward playback imports toward the start.
TEST_F(FlexPanelTest, RoughImportCountsTheSelectedTrackersAndFollowsThePlaybackDirection) {
  scene().Begin();
  // The keys go at frame 11 here, since a backward import starts from the curve's shape at the
  // last frame and works down to frame 0.
  const int curve = NewCurve(scene(), flex, 0);
  for (int i = 0; i < 3; ++i)
    SetCurvePointKey(scene(), curve, AddCurvePoint(scene(), curve), 11, {-0.4 + 0.4 * i, 0.2});
  for (int t = 0; t < 2; ++t) {
    const int tracker = scene().NewTracker(0);
    scene().SetTkEnabled(tracker, 0, true);
    for (int f = 0; f < 12; ++f) scene().SetTkPos(tracker, f, TK_TRACKED | TK_ENABLED | TK_VALID, {0.01 * f, 0.1 * t});
    // Selecting the second tracker keeps the first one selected, which the "out of 2" text depends
    // on.
    scene().SetTkSelected(tracker);
  }
  scene().Accept("Setup");
  scene().SetFrame(11);
  scene().pbrate = -1;
  scene().RedrawAll();
  drive::Settle();
  SendMessage(panel, WM_COMMAND, IDC_FLEX_ROUGH, 0);
  drive::Settle();
  // Filled in by the dialog handler and checked after it has closed. The starting values match
  // neither expectation, so a dialog that does not open fails the test.
  std::string outOf;
  double most = 0;
  drive::WhenShown("Rough Curve Import", [&](HWND dialog) {
    outOf = GetWindowText(GetDlgItem(dialog, IDC_RCT_OUTOF));
    most = Spinner::Find(dialog, IDC_RCT_SPNMINCNT)->maximum;
    drive::Click(GetDlgItem(dialog, IDOK));
  });
  drive::Click(view->hwnd, At(NewCurveSpline(scene(), curve, 11).At(0.25)));
  drive::Settle();
  // Forward playback is put back before the checks.
  scene().pbrate = 1;
  EXPECT_EQ(outOf, "out of 2");
  EXPECT_EQ(most, 2);
  EXPECT_EQ(scene().CurrentFrame(), 0);
  // Both trackers moved 0.11 to the right between frames 0 and 11.
  EXPECT_NEAR(GetCurvePoint(scene(), curve, 2, 0).x, 0.4 - 0.11, 1e-5);
}

TEST_F(FlexPanelTest, TheFlexSettingsAreOneStepEach) {
  const HWND error = GetDlgItem(panel, IDC_FLEX_HPIXERR);
  EXPECT_EQ(GetClassNameStr(error), "REdit");
  EXPECT_EQ(GetWindowText(error), "(not solved)");
  // Clears the last command id, so that the check below can only pass if the click itself recorded
  // it.
  SetLastCommandId(0);
  drive::Click(GetDlgItem(panel, IDC_FLEX_SHOWF));
  drive::Settle();
  EXPECT_EQ(LastStep(), "Change flex visibility");
  EXPECT_EQ(LastCommandId(), IDC_FLEX_SHOWF);
  EXPECT_EQ(scene().Get<int>(FLEX, flex, FLEX_SHOW), 0);
  // One click does two things: it arms the placement mode and gives the flex a start point, even
  // before any position is picked in the view.
  drive::Click(GetDlgItem(panel, IDC_FLEX_STARTPT));
  drive::Settle();
  EXPECT_EQ(LastStep(), "Select flex start point");
  EXPECT_EQ(FlexPlacementMode(), FlexPlacement::Start);
  EXPECT_EQ(scene().Get<int>(FLEX, flex, FLEX_HAS_START), 1);
  // Exact is enabled now that there is a start point.
  drive::Click(GetDlgItem(panel, IDC_FLEX_STARTEXACT));
  drive::Settle();
  EXPECT_EQ(LastStep(), "Change flex start mode");
  EXPECT_EQ(scene().Get<int>(FLEX, flex, FLEX_START_MODE), 0);
  // Without a current flex the placement stays armed but its button shows unlatched and disabled.
  const auto select = [&](int item) {
    scene().Begin();
    const ThingPtr thing = item < 0 ? nullptr : MakeThing(scene(), THING_FLEX, PackThingIndex(item));
    SelectThing(scene(), thing.get());
    scene().Accept("Select");
    RefreshFlexPanel(scene(), panel);
  };
  select(-1);
  EXPECT_EQ(FlexPlacementMode(), FlexPlacement::Start);
  EXPECT_EQ(PushButton::Find(panel, IDC_FLEX_STARTPT)->checked, 0);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(panel, IDC_FLEX_STARTPT)));
  // Tune needs a curve when it is pressed, but stays enabled without one.
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(panel, IDC_FLEX_TUNETHIS)));
  select(flex);
  // The mode was not reset while no flex was selected, so the button latches again as soon as the
  // flex is back.
  EXPECT_NE(PushButton::Find(panel, IDC_FLEX_STARTPT)->checked, 0);
  drive::Click(GetDlgItem(panel, IDC_FLEX_DELETEF));
  drive::Settle();
  EXPECT_EQ(LastStep(), "Kill flex");
  EXPECT_EQ(FlexCount(scene()), 0);
}

TEST_F(FlexPanelTest, AFlexNameTypedLetterByLetterIsOneStepInAnyLanguage) {
  // Its destructor clears the loaded language however the test ends, including an early return
  // from a failed ASSERT, so later tests see the built-in texts.
  struct ForgetLanguage {
    ~ForgetLanguage() { InterfaceLanguage().Clear(); }
  } forget;
  // A one-entry language that shows "Change Name" as "pong". The merging of keystrokes into one
  // step must still work when the step's name is translated.
  ASSERT_TRUE(InterfaceLanguage().ReadCsv(
      folder.Write("Klingon.csv", "0,0,\"header\"\n" + std::to_string(LanguageHash("Change Name")) + ",0,\"pong\"\n"),
      false));
  const std::string before = scene().GetS(FLEX, flex, FLEX_NAME);
  const int steps = scene().UndoCount();
  Boxer* list = Boxer::Find(panel, IDC_FLEX_FNAME);
  ASSERT_TRUE(list);
  // Setting the text and sending the edit notice by hand stands in for typing. Each notice stores
  // the name at once, but the three share one step, so a single undo goes back past "E" and "Ed"
  // to the name from before.
  for (const std::string typed : {"E", "Ed", "Edge"}) {
    list->text = typed;
    SendMessage(panel, WM_COMMAND, MAKEWPARAM(IDC_FLEX_FNAME, CBN_EDITCHANGE), 0);
  }
  EXPECT_EQ(scene().GetS(FLEX, flex, FLEX_NAME), "Edge");
  EXPECT_EQ(scene().UndoCount(), steps + 1);
  EXPECT_EQ(LastStep(), "pong");
  scene().Undo();
  EXPECT_EQ(scene().GetS(FLEX, flex, FLEX_NAME), before);
}

// A placement left armed when the selection moved off the flex leaves the clicks to the curves.
TEST_F(FlexPanelTest, AnArmedPlacementWithoutAFlexLeavesTheClicksToTheCurves) {
  scene().Begin();
  // The -1 makes a curve that belongs to no flex, so selecting it leaves the panel without a
  // current flex.
  const int curve = NewCurve(scene(), -1, 0);
  const ThingPtr thing = MakeThing(scene(), THING_CURVE, PackThingIndex(curve));
  SelectThing(scene(), thing.get());
  scene().Accept("Curve");
  scene().RedrawAll();
  drive::Settle();
  ASSERT_LT(SelectedFlexAndCurve(scene()), 0);
  FlexPlacementMode() = FlexPlacement::Start;
  // With a flex these clicks could place its start point. Here they have to become the curve's two
  // points, the fewest that are kept.
  for (const MvPoint& p : {MvPoint{-0.3, 0.2}, MvPoint{0.3, 0.2}}) drive::Click(view->hwnd, At(p));
  drive::Click(view->hwnd, At({0.5, 0.6}), drive::Button::Right);
  drive::Settle();
  // The mode is held outside the fixture, so it is put back by hand.
  FlexPlacementMode() = FlexPlacement::None;
  EXPECT_EQ(LastStep(), "Create curve");
  EXPECT_EQ(CurvePointCount(scene(), curve), 2);
}

TEST_F(FlexPanelTest, TheStartAndEndTipsDescribeTheFlexEnds) {
  // Asks the panel for a tip as a tooltip control does, with a TTN_GETDISPINFO notice that carries
  // the button's window as its id. The text is copied at once, and a null pointer reads as an
  // empty string.
  const auto tip = [&](int id) {
    NMTTDISPINFO request{.hdr = {GetDlgItem(panel, id), UINT_PTR(GetDlgItem(panel, id)), TTN_GETDISPINFO}};
    SendMessage(panel, WM_NOTIFY, WPARAM(request.hdr.hwndFrom), &request);
    return std::string(request.lpszText ? request.lpszText : "");
  };
  const std::string help = "Button is blue in simple place-on-tracker mode for setup. Right-click to remove the ";
  scene().Begin();
  scene().Put(1, FLEX, flex, FLEX_START_MODE);
  scene().Put(0, FLEX, flex, FLEX_END_MODE);
  scene().Accept("Flex ends");
  // With no point set, the tip describes how the end follows from its mode: 1 is perpendicular and
  // 0 is the same as the control point.
  EXPECT_EQ(tip(IDC_FLEX_STARTPT), "Start will be perpendicular to the first control point. " + help + "start point.");
  EXPECT_EQ(tip(IDC_FLEX_ENDPT), "End will be same as the last control point. " + help + "end point.");
  scene().Begin();
  scene().Put(1, FLEX, flex, FLEX_HAS_END);
  scene().Put(Vector{1, 2.5, -3}, FLEX, flex, FLEX_END);
  scene().Accept("Flex end");
  // Once the flex has an end point, the tip gives its coordinates instead, without trailing zeros,
  // and mode 0 now reads as exact.
  EXPECT_EQ(tip(IDC_FLEX_ENDPT), "End point: 1, 2.5, -3 (exact). " + help + "end point.");
  // Without a flex the button's own help shows.
  scene().Begin();
  SelectThing(scene(), nullptr);
  scene().Accept("Select nothing");
  // Searching backward from position 0 can only match at the very start, so a result of 0 means
  // the tip begins with this text.
  EXPECT_EQ(tip(IDC_FLEX_STARTPT).rfind("Click to set flex start point.", 0), 0u);
}

}  // namespace

namespace {

TEST_F(FlexPanelTest, NewFlexLatchesTheMakingOfAFlexAndAnEndPointEndsIt) {
  // Both conditions are needed, because the creation mode is shared by other kinds of mesh and the
  // type alone does not say that creation is on.
  const auto making = [&] { return scene().create_msh_mode != 0 && scene().create_type == int(MeshKind::Flex); };
  const auto latched = [&] { return PushButton::Find(panel, IDC_FLEX_NEWF)->checked != 0; };
  drive::Click(GetDlgItem(panel, IDC_FLEX_NEWF));
  drive::Settle();
  EXPECT_TRUE(making());
  EXPECT_TRUE(latched());
  drive::Click(GetDlgItem(panel, IDC_FLEX_NEWF));
  drive::Settle();
  EXPECT_FALSE(making()) << "a second click ends it";
  EXPECT_FALSE(latched());

  drive::Click(GetDlgItem(panel, IDC_FLEX_NEWF));
  drive::Settle();
  ASSERT_TRUE(making());
  drive::Click(GetDlgItem(panel, IDC_FLEX_STARTPT));
  drive::Settle();
  EXPECT_EQ(FlexPlacementMode(), FlexPlacement::Start);
  EXPECT_FALSE(making()) << "placing the start point ends the making of a flex";
  EXPECT_FALSE(latched());
  // The Start button is a toggle too: a second click disarms the placement, which also leaves the
  // mode clear at the end of the test.
  drive::Click(GetDlgItem(panel, IDC_FLEX_STARTPT));
  drive::Settle();
  EXPECT_EQ(FlexPlacementMode(), FlexPlacement::None);
}

}  // namespace
