/*
 * Checks the constrained-points list at two levels. Plain functions that choose, order, measure
 * and lay out the rows run on a bare scene or on bare numbers; the view tests then open the real
 * floating window over a solved scene and drive it with clicks, keys, commands and pixel reads. A
 * view test changes the scene between Begin and Accept, whose text becomes the undo name, and lets
 * the window settle or redraws it before looking at the result. The fixture's view pointer ties
 * these steps together and holds only while its window is open.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/platform/ids/constraints_command_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/input.h"
#include "core/platform/window.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"
#include "core/prefs/ui_colors.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/tracker.h"
#include "support/app/app_test.h"
#include "support/core/scoped_pref.h"
#include "support/scene/solved_scene.h"
#include "support/scene/test_scene.h"
#include "ui/auxviews/axis_control_widget.h"
#include "ui/window/usage_events.h"
#include "ui/window/view_state.h"

namespace {

class ConstrainedRowsTest : public SceneTest {
 protected:
  // Gives back the new tracker's index. With locks of 0 the tracker has a name but nothing that
  // constrains it, a blank start for the seed and link cases.
  int Named(const char* name, int locks) {
    const int tracker = scene.NewTracker(0);
    scene.SetTkName(tracker, name);
    scene.Put(locks, TRACKER, tracker, TRACKER_AXLOCK);
    return tracker;
  }
};

// Nine trackers are made and seven are expected: a peg alone or a seed flag alone does not make a
// row. Numbers compare by value, so Tracker2 stands before Tracker10, which plain text order would
// reverse.
TEST_F(ConstrainedRowsTest, RowsAreTheConstrainedTrackersByNumberThenName) {
  const int tracker10 = Named("Tracker10", TKLOCK_X), probe = Named("Probe", TKLOCK_Y),
            tracker2 = Named("Tracker2", TKLOCK_XYZ), tracker1b = Named("Tracker1b", TKLOCK_Z);
  Named("Pegged", TKLOCK_PEGGED);
  const int seedOnly = Named("Seed", 0);
  scene.Put(1, TRACKER, seedOnly, TRACKER_ISSEED);
  // Only digits right after "Tracker" make its number; a run too long for an int sorts last.
  const int blank = Named("Tracker 5", TKLOCK_X), sign = Named("Tracker-2", TKLOCK_X),
            huge = Named("Tracker99999999999", TKLOCK_X);
  EXPECT_EQ(CollectConstrainedRows(scene, false, false),
            (std::vector<int>{blank, sign, probe, tracker1b, tracker2, tracker10, huge}));
  // The eighth row is the seed point; the pegged tracker stays out here too.
  EXPECT_EQ(CollectConstrainedRows(scene, true, false).size(), 8u) << "a seed point shows with showSeeds";
}

TEST_F(ConstrainedRowsTest, ErrorsMeasureTheMissedLocksAndShowInTheScenesAxes) {
  // The solve misses the seed by (3, 7, 4). Y is not locked, so its 7 must not count: sqrt(9 + 16)
  // = 5, where all three axes would give about 8.6.
  const int locked = Named("Tracker1", TKLOCK_X | TKLOCK_Z);
  scene.Put(Vector(1, 2, 3), TRACKER, locked, TRACKER_SEED);
  scene.Put(Vector(4, 9, 7), TRACKER, locked, TRACKER_SOLVE);
  scene.Put(TKSOLVE_STATIC, TRACKER, locked, TRACKER_ISSOLVED);
  EXPECT_DOUBLE_EQ(TrackerConstraintError(scene, locked), 5);  // 3 across x, 4 across z
  // Asked while the object has just this one constrained tracker, so the rms equals that tracker's
  // own error.
  EXPECT_DOUBLE_EQ(ObjectConstraintRms(scene, 0), 5);
  const int linked = Named("Tracker2", 0);
  scene.Put(locked, TRACKER, linked, TRACKER_LINK);
  scene.Put(2.0, TRACKER, linked, TRACKER_DIST);
  // The distance is taken to the other tracker's solved point (4, 9, 7), not to its seed (1, 2,
  // 3), which would be about 10.3 away. This tracker has no locks, so its error comes from the
  // link alone.
  scene.Put(Vector(4, 9, 10), TRACKER, linked, TRACKER_SOLVE);
  EXPECT_DOUBLE_EQ(TrackerConstraintError(scene, linked), 1);  // 3 apart, 2 wanted
  // Z up: a Y lock reads as Z, and the stored y, negated, is the shown z.
  scene.Put(1, SCENE, SCENE_AXES);
  EXPECT_EQ(ShownLocks(scene, TKLOCK_Y), TKLOCK_Z);
  const Vector shown = ShownPoint(scene, {1, 2, 3});
  EXPECT_EQ(shown, Vector(1, 3, -2));
  // The axis swap also turns the direction round, so a sign limit has to change side as well as
  // axis.
  EXPECT_EQ(ShownSigns(scene, 0x02), 0x40) << "stored y > 0 is shown z < 0";
}

// Hand-worked: column at 300, minimum 110, panned by -20; the values end at 280 + w / 3 - (w - 110) / 4 + k * (w / 3).
TEST(SolvedPositionRights, EachValueEndsWhereTheColumnPutsIt) {
  struct Case {
    int width;
    std::array<int, 3> rights;
  };
  // The divisions are whole-number ones. For 110, a third is 36 and the values end at 280 + 36 =
  // 316, 352 and 388, two short of the column's edge at 390; for 200, 280 + 66 - 22 = 324, then
  // steps of 66.
  for (const Case& c : {Case{110, {316, 352, 388}}, Case{111, {317, 354, 391}}, Case{200, {324, 390, 456}},
                        Case{333, {336, 447, 558}}}) {
    const AxisColumn column{"Solved Position", 300, c.width, 110};
    EXPECT_EQ(SolvedPositionRights(column, -20), c.rights) << c.width;
  }
  // Values that fit stay there; wider ones ("928.828", "700.660") keep a gap from the one before and from the edge.
  const AxisColumn column{"Solved Position", 300, 110, 110};
  // A width of 30 plus the gap of 6 is exactly the step of 36, the widest that moves nothing.
  EXPECT_EQ(SolvedPositionRights(column, -20, {30, 30, 30}, 6), (std::array<int, 3>{316, 352, 388}));
  // Each end is the larger of its usual place and the previous end + gap + width, counted from the
  // column's left edge at 280: 280 + 6 + 42 = 328, then 376 and 424.
  EXPECT_EQ(SolvedPositionRights(column, -20, {42, 42, 42}, 6), (std::array<int, 3>{328, 376, 424}));
  // One wide value pushes those after it: 316 + 6 + 50 = 372, then 372 + 6 + 20 = 398 instead of
  // 388. The first keeps its 316.
  EXPECT_EQ(SolvedPositionRights(column, -20, {20, 50, 20}, 6), (std::array<int, 3>{316, 372, 398}));
}

class AxisControlViewTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    scene().Begin();
    MakeSolvedScene(scene(), {.trackers = 5});
    for (int i = 0; i < 3; ++i) {
      const int tracker = scene().ObjTracker(0, i);
      scene().Put(TKLOCK_XYZ, TRACKER, tracker, TRACKER_AXLOCK);
      // With the seed put on the solved point, the locks are met exactly and the rows start
      // without a constraint error.
      scene().Put(scene().Get<Vector>(TRACKER, tracker, TRACKER_SOLVE), TRACKER, tracker, TRACKER_SEED);
    }
    scene().Accept("Locks");
    scene().RedrawAll();
    Launch();
  }
  // Needs a scene that is ready and no view open, since under the single-view preference the same
  // command closes an open one. A failed ASSERT leaves this method only, so a test that calls it
  // again must check view itself.
  void Launch() {
    Send(IDM_LAUNCH_AXISCTL);
    drive::Settle();
    const HWND window = drive::FindTopLevel("Constrained Points View");
    ASSERT_TRUE(window);
    view = AxisControlViewOfWindow(window);
    ASSERT_TRUE(view);
  }
  // Client coordinates of a point 40 pixels into the name column, halfway down the row, for an
  // unscrolled list. With a header of 20 and rows of 16, row 1 would give y = 20 + 16 + 8 = 44.
  POINT RowPoint(int row) const {
    return {LONG(view->columns[1].left + 40), LONG(view->headerHeight + row * view->rowHeight + view->rowHeight / 2)};
  }
  // Not owned by the fixture. Once the window closes the pointer must not be used, so tests that
  // close it keep the window handle instead.
  AxisControlView* view = nullptr;
};

TEST_F(AxisControlViewTest, AClickSelectsTheRowsTrackerAndTheMenuClearsItsLocks) {
  ASSERT_EQ(view->CollectRows().size(), 3u);
  const int second = view->CollectRows()[1];
  drive::Click(view->window, RowPoint(1));
  drive::Settle();
  EXPECT_EQ(scene().SelectedTrackers(), std::vector<int>{second});
  EXPECT_EQ(UndoName(), "Change selection");
  drive::Screenshot(view->window, "constrained_points");
  // A command from the keyboard map acts on the selection.
  SendMessage(view->window, WM_COMMAND, IDM_AXC_UNSOLVE, 0);
  EXPECT_EQ(UndoName(), "Clear selection") << "the list of a command without a clicked row is empty";
  // The menu is built for a tracker passed in, so its action works on that one without a clicked
  // row.
  const MenuItems items = view->MakeContextMenuItems(second);
  const MenuItem* clear = FindMenuAction(items, IDM_AXC_LOCK);
  ASSERT_TRUE(clear);
  EXPECT_TRUE(clear->checked);
  clear->action();
  // The mask limits the check to the lock bits; other bits in the same attribute may stay set.
  EXPECT_EQ(scene().Get<int>(TRACKER, second, TRACKER_AXLOCK) & TKLOCK_ANY, 0);
  EXPECT_EQ(UndoName(), "Clear axis locks");
  EXPECT_EQ(view->CollectRows().size(), 2u);
  Send(IDM_EDIT_UNDO);
  EXPECT_EQ(view->CollectRows().size(), 3u);
}

// While a background job writes the scene the view reads nothing of it: only its background shows, not even a
// selected row's band.
TEST_F(AxisControlViewTest, WhileABackgroundJobWritesTheSceneOnlyTheBackgroundShows) {
  const COLORREF background = PrefColor(UiColor::UIBackground);
  scene().Begin();
  scene().SetTkSelected(view->CollectRows()[0]);
  scene().Accept("Select");
  const POINT row = RowPoint(0);
  Redraw(view->window);
  // Proves that this point shows something in the normal state; otherwise the busy check below
  // could pass on a spot that is bare anyway.
  EXPECT_NE(drive::PixelAt(view->window, row), background);
  state().sceneBusy = true;
  Redraw(view->window);
  const COLORREF busy = drive::PixelAt(view->window, row);
  // The flag drops before the comparison, so the later redraw runs with the scene free again.
  state().sceneBusy = false;
  EXPECT_EQ(busy, background);
  Redraw(view->window);
  EXPECT_NE(drive::PixelAt(view->window, row), background);
}

TEST_F(AxisControlViewTest, TrackerLabelsShortenTheNumberedNamesAndMarkZeroWeightedTrackers) {
  const int tracker = view->CollectRows()[0];
  scene().Begin();
  scene().SetTkName(tracker, "Tracker15");
  scene().Accept("Rename");
  EXPECT_EQ(view->TrackerLabel(tracker), "#15");
  scene().Begin();
  scene().Put(1, TRACKER, tracker, TRACKER_ISZWT);
  scene().SetTkName(tracker, "Probe");
  scene().Accept("Zero weight");
  EXPECT_EQ(view->TrackerLabel(tracker), "Probe (ZWT)");
}

// Each floating view stands in the scene's floating-window list, which the redraw of the scene repaints, until it
// closes; without the single-view preference every launch opens another.
TEST_F(AxisControlViewTest, FloatingViewsStayListedUntilTheyCloseAndTheSinglePreferenceClosesThemAll) {
  // Exactly one entry counts as listed, so a window entered twice fails the checks that expect it
  // there.
  const auto listed = [&](HWND window) { return std::ranges::count(state().floatingWindows, window) == 1; };
  const HWND first = view->window;
  EXPECT_TRUE(listed(first));
  EXPECT_EQ(FloatingAxisControlView::OpenWindows(), std::vector<HWND>{first});
  ScopedPref many(Pref::only1Misc, 0);
  std::vector<std::pair<std::string, UsageEventProperties>> events;
  const UsageEventWriter previous = SetUsageEventWriter(
      [&](std::string_view type, const UsageEventProperties& properties) { events.emplace_back(type, properties); });
  Send(IDM_LAUNCH_AXISCTL);
  drive::Settle();
  // The writer goes back before the first ASSERT that follows: an early return would otherwise
  // leave one installed that refers to the destroyed events.
  SetUsageEventWriter(previous);
  // The launch is an event of its own type, with no properties.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "LaunchAxisControl");
  EXPECT_TRUE(events[0].second.empty());
  const std::vector<HWND> open = FloatingAxisControlView::OpenWindows();
  ASSERT_EQ(open.size(), 2u);
  // Takes whichever window is not the first, so the test does not depend on the order of the list.
  const HWND second = open[0] == first ? open[1] : open[0];
  EXPECT_TRUE(listed(second));
  EXPECT_TRUE(IsWindowVisible(second));
  ScopedPref one(Pref::only1Misc, 1);
  Send(IDM_LAUNCH_AXISCTL);
  drive::Settle();
  EXPECT_FALSE(IsWindow(first) || IsWindow(second)) << "a launch closes them all";
  EXPECT_TRUE(FloatingAxisControlView::OpenWindows().empty());
  EXPECT_FALSE(listed(first) || listed(second));
}

TEST_F(AxisControlViewTest, TheErrorTitleSortsAndTheWindowMenuToggles) {
  drive::Click(view->window, {LONG(view->columns[5].left + 10), LONG(view->headerHeight / 2)});
  drive::Settle();
  EXPECT_EQ(view->sortMode, AxisControlView::kSortByError);
  drive::Click(view->window, {LONG(view->columns[1].left + 10), LONG(view->headerHeight / 2)});
  drive::Settle();
  EXPECT_EQ(view->sortMode, AxisControlView::kSortByName);
  // Read before the launch closes the window, because view cannot be asked for it afterwards.
  const HWND window = view->window;
  Send(IDM_LAUNCH_AXISCTL);
  drive::Settle();
  EXPECT_FALSE(IsWindow(window));
}

TEST_F(AxisControlViewTest, EscapeLetsGoOfTheMouseAndTheReleaseStillEndsTheSelection) {
  const int second = view->CollectRows()[1];
  drive::MouseDown(view->window, RowPoint(1));
  drive::Settle();
  ASSERT_EQ(view->dragMode, 20);
  drive::Key(VK_ESCAPE);
  drive::Settle();
  EXPECT_EQ(view->dragMode, 20) << "Escape does not end the drag";
  EXPECT_EQ(GetCapture(), nullptr);
  // Sent straight to the view's window, which no longer holds the capture; the selection is
  // recorded although Escape came between press and release.
  drive::MouseUp(view->window, RowPoint(1));
  drive::Settle();
  EXPECT_EQ(view->dragMode, 0);
  EXPECT_EQ(scene().SelectedTrackers(), std::vector<int>{second});
  EXPECT_EQ(UndoName(), "Change selection");
}

TEST_F(AxisControlViewTest, TheArrowKeysStepThroughTheConstrainedTrackers) {
  const std::vector<int> rows = view->CollectRows();
  drive::Click(view->window, RowPoint(0));
  drive::Settle();
  drive::Key(VK_DOWN);
  drive::Settle();
  EXPECT_EQ(scene().SelectedTrackers(), std::vector<int>{rows[1]});
  EXPECT_EQ(UndoName(), "Next constrained point");
  // Two steps up from row 1: the first reaches row 0, the second wraps to row 2, the last of
  // three.
  drive::Key(VK_UP);
  drive::Key(VK_UP);
  drive::Settle();
  EXPECT_EQ(scene().SelectedTrackers(), std::vector<int>{rows[2]}) << "Up from the first row goes round to the last";
  EXPECT_EQ(UndoName(), "Prior constrained point");
}

}  // namespace

// A hand-edited width with a fraction is cut off, not rounded: 90.7 gives 90 and 250.5 gives 250.
TEST_F(AxisControlViewTest, AStoredColumnWidthKeepsItsWholePixels) {
  SendMessage(view->window, WM_CLOSE, 0, 0);
  drive::Settle();
  ASSERT_FALSE(drive::FindTopLevel("Constrained Points View"));
  {
    // The inner scope ends the edit before Launch opens the view that has to read these values.
    ViewStateEdit edit;
    VuCache::OpenView(edit, IDM_LAUNCH_AXISCTL, 0, true, nullptr);
    edit.SetDouble("axc_sort_mode", 0);
    edit.SetDouble("column1", 90.7);
    edit.SetDouble("column2", 250.5);
  }
  // Cleared so that a failed Launch is caught by the ASSERT below instead of leaving the closed
  // view's pointer in use.
  view = nullptr;
  Launch();
  ASSERT_TRUE(view);
  EXPECT_EQ(view->columns[1].width, 90);
  EXPECT_EQ(view->columns[2].width, 250);
  // The next column starts from the cut width, so the lost 0.7 does not creep into later
  // positions.
  EXPECT_EQ(view->columns[2].left, view->columns[1].left + 90);
}

// The error column's title, with the rms of the locked trackers, is drawn whole past a narrow column's right edge,
// not cut short with an ellipsis inside it.
TEST_F(AxisControlViewTest, TheErrorTitleIsDrawnWholePastANarrowColumn) {
  AxisColumn& error = view->columns[5];
  error.width = 20;
  Redraw(view->window);
  ASSERT_NE(error.title.find(" rms)"), std::string::npos) << error.title;
  const int right = error.left + error.width;
  RECT client;
  GetClientRect(view->window, &client);
  // The bare header colour is sampled near the window's right end, and the scan below stops short
  // of that column.
  const COLORREF header = drive::PixelAt(view->window, {client.right - 3, view->headerHeight / 2});
  bool inkPast = false;
  for (int x = right + 2; x < right + 60 && x < client.right - 3; ++x)
    for (int y = 2; y < view->headerHeight - 2; ++y) inkPast |= drive::PixelAt(view->window, {x, y}) != header;
  EXPECT_TRUE(inkPast);
  drive::Screenshot(view->window, "constrained_points_error_title");
}

// A label wider than its column is drawn whole: its last letters show past the column's right edge, where an
// elided text would end in an ellipsis inside the cell.
TEST_F(AxisControlViewTest, ALongTrackerNameIsDrawnWholePastItsCell) {
  const int tracker = view->CollectRows()[0];
  const COLORREF background = PrefColor(UiColor::UIBackground);
  const int right = view->columns[1].left + view->columns[1].width;
  const auto inkPast = [&] {
    Redraw(view->window);
    // Looked up afresh on each call, since renaming the tracker can move its row in the sorted
    // list.
    const std::vector<int> rows = view->CollectRows();
    const int row = int(std::ranges::find(rows, tracker) - rows.begin());
    // Only the middle half of the row's height is scanned, which keeps the neighbouring rows out.
    // A row of 16 pixels is read from 4 to 11.
    const int top = view->headerHeight + row * view->rowHeight + view->rowHeight / 4,
              bottom = top + view->rowHeight / 2;
    for (int x = right + 2; x < right + 30; ++x)
      for (int y = top; y < bottom; ++y)
        if (drive::PixelAt(view->window, {x, y}) != background) return true;
    return false;
  };
  scene().Begin();
  // Locked in z alone, the "Locked To" cell's only text sits at its right end, clear of the name's overflow.
  scene().Put(TKLOCK_Z, TRACKER, tracker, TRACKER_AXLOCK);
  scene().PutS("A tracker whose name runs far past the narrow column", TRACKER, tracker, TRACKER_NAME);
  scene().Accept("Rename");
  view->columns[1].width = view->columns[1].minWidth;
  EXPECT_TRUE(inkPast());
  drive::Screenshot(view->window, "constrained_points_long_name");
}
