/*
 * Checks the hierarchy list by driving it with mouse and keyboard input, then comparing its rows
 * with the scene behind them. The fixture fills a scene and opens the panel, and the tests share
 * its mesh, panel and view. Scene edits made directly by a test sit between Begin and Accept,
 * while edits made through the view are recognised by the name of the undo step they leave. Row
 * numbers are positions in the last built list, so tests call BuildRows or RowOf again after a
 * change that moves rows. Input is followed by Settle before its results are read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "core/prefs/prefs.h"
#include "core/prefs/ui_colors.h"
#include "engine/mesh/mesh_access.h"
#include "engine/roto/splines.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/spline.h"
#include "scene/items/attributes/tracker.h"
#include "support/app/app_test.h"
#include "support/scene/solved_scene.h"
#include "ui/hierarchy/hierarchy_view.h"

namespace {

class HierarchyViewTest : public AppTest {
 protected:
  // The scene is filled before the panel opens, so the view starts with content. Both asserts are
  // fatal: if the panel or its view is missing, the test body doesn't run with a null pointer.
  void SetUp() override {
    AppTest::SetUp();
    scene().Begin();
    MakeSolvedScene(scene(), {.trackers = 6});
    mesh = NewShapeMesh(scene(), MeshKind::Box);
    scene().PutS("Crate", MESH, mesh, MESH_NAME);
    scene().Accept("Scene");
    scene().SyncActiveObject();
    scene().RedrawAll();
    panel = OpenPanel(PANEL_HIERARCHY);
    ASSERT_TRUE(panel);
    view = HierarchyViewOfWindow(panel);
    ASSERT_TRUE(view);
    drive::Settle();
  }

  /// The row of the first element of that kind and index, or -1.
  int RowOf(int kind, int index) {
    // Building first makes the answer fit the scene as it is now. It also means that a number from
    // an earlier call may be stale once something was added, moved or collapsed.
    view->BuildRows();
    for (int row = 0; row < view->RowCount(); ++row) {
      // A row's thing may be null, so it is tested before its kind and index are read.
      const Thing* thing = view->RowElement(row)->GetThing();
      if (thing && thing->Kind() == kind && thing->Index() == index) return row;
    }
    return -1;
  }
  /// A point on a row's name.
  POINT NameOf(int row) {
    // Reads the rows as last built and doesn't check the number, so a -1 from RowOf must not get
    // here.
    const int depth = view->RowElement(row)->Depth();
    // The x follows the indent: depth 0 gives 16 * 1 + 20 = 36, depth 2 gives 16 * 3 + 20 = 68.
    // The y is the middle of the row, shifted by the current pan.
    return {LONG(16 * (depth + 1) + 20), LONG(view->Pan().y + row * view->RowHeight() + view->RowHeight() / 2)};
  }

  int mesh = -1;
  HWND panel = nullptr;
  HierarchyView* view = nullptr;
};

TEST_F(HierarchyViewTest, RowsListTheCameraItsTrackersAndTheLooseMesh) {
  view->BuildRows();
  // The camera, its trackers row, six trackers and the crate. This is a lower bound, so further
  // rows don't fail the test.
  ASSERT_GE(view->RowCount(), 2 + 6 + 1);
  EXPECT_EQ(view->RowElement(0)->Kind(), THING_CAMERA);
  const HierarchyElement& group = *view->RowElement(1);
  EXPECT_EQ(group.Kind(), THING_TRACKERS_ROW);
  EXPECT_EQ(group.ChildCount(), 6);
  // Masking with three flags and expecting two also proves that HE_NAME is not set on the group
  // row.
  EXPECT_EQ(group.Flags() & (HE_NAME | HE_LOCK | HE_EXPAND), HE_LOCK | HE_EXPAND);
  EXPECT_EQ(view->RowElement(2)->Depth(), 2);
  const int crate = RowOf(THING_MESH, mesh);
  ASSERT_GE(crate, 0);
  EXPECT_EQ(view->RowElement(crate)->Depth(), 0);
  EXPECT_EQ(view->CountAllRows(), view->RowCount());
  // A tracker's row says "#" for its name's first "Tracker".
  EXPECT_EQ(view->RowText(*view->RowElement(2)).find("Tracker"), std::string::npos);
  drive::Screenshot(GetParent(panel), "hierarchy_panel");
}

// Loose meshes list by name without regard to case, as every name-sorted list of the view does.
TEST_F(HierarchyViewTest, NamesSortWithoutRegardToCase) {
  scene().Begin();
  const int second = NewShapeMesh(scene(), MeshKind::Box), third = NewShapeMesh(scene(), MeshKind::Box);
  // With the fixture's "Crate", the mixed case matters: by character code "apple" would come last,
  // since 'a' is 97 while 'B' is 66 and 'C' is 67.
  scene().PutS("apple", MESH, second, MESH_NAME);
  scene().PutS("Box", MESH, third, MESH_NAME);
  scene().Accept("Meshes");
  const ThingPtr crate = MakeThing(scene(), THING_MESH, mesh), apple = MakeThing(scene(), THING_MESH, second);
  EXPECT_LT(HierarchyView::CompareThingNames(apple, crate), 0);
  EXPECT_GT(HierarchyView::CompareThingNames(crate, apple), 0);
  EXPECT_EQ(HierarchyView::CompareThingNames(crate, MakeThing(scene(), THING_MESH, mesh)), 0);
  EXPECT_LT(RowOf(THING_MESH, second), RowOf(THING_MESH, third));
  EXPECT_LT(RowOf(THING_MESH, third), RowOf(THING_MESH, mesh));
}

TEST_F(HierarchyViewTest, RowsAreFoundByTruncatingTowardsZeroAndAPressBelowThemClearsOnlyTrackers) {
  view->BuildRows();
  const int height = view->RowHeight(), top = view->Pan().y;
  // The offset from the top is divided by the height. With a height of 20, -19 / 20 truncates to 0
  // where rounding down would give -1; one pixel higher, -20 / 20 is -1 and no row is hit.
  EXPECT_EQ(view->RowAt({20, top - height + 1}), 0) << "less than a row above the list is the first row";
  EXPECT_EQ(view->RowAt({20, top - height}), -1);
  // This is the first pixel past the last row: the quotient equals the row count, one more than
  // the last valid row.
  EXPECT_EQ(view->RowAt({20, top + height * view->RowCount()}), -1);
  scene().Begin();
  // One selected tracker and a current spline give the click something to clear and something that
  // it must leave alone.
  scene().SetTkSelected(scene().ObjTracker(0, 0), true);
  scene().Put(0, SCENE, SCENE_SELSPLINE);
  scene().Accept("Pick");
  drive::Click(view->window, {20, LONG(top + height * view->RowCount() + 2)});
  drive::Settle();
  EXPECT_EQ(UndoName(), "Clear selection");
  EXPECT_TRUE(scene().SelectedTrackers().empty());
  EXPECT_EQ(scene().Get<int>(SCENE, SCENE_SELSPLINE), 0) << "the current spline stays";
}

TEST_F(HierarchyViewTest, ACamerasSplinesListLastFirstAndGatherFromFourOn) {
  const int shot = scene().GetObjShot(0);
  const auto addSpline = [&](const char* name) {
    scene().Begin();
    const int spline = NewSpline(scene(), shot, {SplineCreateRequest::Rectangle, {-0.5, -0.5}, {0.5, 0.5}});
    scene().PutS(name, SPLINE, spline, SPLINE_NAME);
    scene().Accept("Spline");
    return spline;
  };
  while (scene().CountOrZero(SHOT, shot, SHOT_SPLINES) < 2) addSpline("Mask");
  // The loop before this fills the shot up to two splines, whatever it began with, so this one is
  // the third: the largest number still listed without a group row.
  const int last = addSpline("Last");
  ASSERT_EQ(scene().CountOrZero(SHOT, shot, SHOT_SPLINES), 3);
  view->BuildRows();
  ASSERT_EQ(view->RowElement(1)->Kind(), THING_SPLINE);
  EXPECT_EQ(view->RowElement(1)->GetThing()->Index(), last) << "the last spline of the list comes first";
  EXPECT_EQ(view->RowElement(1)->Depth(), 1);
  // In the panel the row is the name alone; elsewhere it says how the spline is used and for which object.
  EXPECT_EQ(view->RowText(*view->RowElement(1)), "Last");
  // The fourth spline crosses the limit. Row 1, which was the last spline, is now the group row,
  // and the splines move below it.
  addSpline("Fourth");
  view->BuildRows();
  const HierarchyElement& group = *view->RowElement(1);
  EXPECT_EQ(group.Kind(), THING_SPLINES_ROW);
  EXPECT_EQ(group.ChildCount(), 4);
  EXPECT_EQ(view->RowElement(2)->Kind(), THING_SPLINE);
  EXPECT_EQ(view->CountAllRows(), view->RowCount());
}

TEST_F(HierarchyViewTest, CollapsingTheTrackersRowHidesThemWithoutAnUndoStep) {
  const std::string before = UndoName();
  view->BuildRows();
  const int rows = view->RowCount();
  // Aims at row 1, the trackers row, at x = 20, left of its name, which NameOf would put at 52.
  // The pan is not added, so the list must be unscrolled.
  drive::Click(view->window, {LONG(16 + 4), LONG(view->RowHeight() + view->RowHeight() / 2)});
  drive::Settle();
  view->BuildRows();
  // The six trackers go and the group row itself stays.
  EXPECT_EQ(view->RowCount(), rows - 6);
  EXPECT_EQ(view->CountAllRows(), view->RowCount());
  // The flag remains on a collapsed row, so it says that the row can expand, not that it is open.
  EXPECT_TRUE(view->RowElement(1)->Flags() & HE_EXPAND);
  EXPECT_EQ(UndoName(), before);
}

TEST_F(HierarchyViewTest, TheGroupRowsColumnsHideAndLockEveryTracker) {
  view->BuildRows();
  const RECT client = GetClientRect(view->window);
  // The row height also serves as the column width, and y is the middle of row 1.
  const int c = view->RowHeight(), y = c + c / 2;
  // Without a scroll bar the four columns end at the right edge: show, colour, export, lock.
  const int right = view->VisibleSize() < view->RowCount() * c ? client.right - view->BarWidth() : client.right;
  // Aims at the middle of a column counted from the right edge. With right = 200 and c = 20, show
  // is hit at 200 - 80 + 10 = 130 and lock, further down, at 190.
  drive::Click(view->window, {LONG(right - 4 * c + c / 2), LONG(y)});
  drive::Settle();
  for (const int tracker : scene().ObjTrackers(0)) EXPECT_FALSE(scene().Get<bool>(TRACKER, tracker, TRACKER_SHOWN));
  EXPECT_EQ(UndoName(), "Set visibility");
  drive::Click(view->window, {LONG(right - c / 2), LONG(y)});
  drive::Settle();
  for (const int tracker : scene().ObjTrackers(0)) EXPECT_TRUE(scene().IsTkDone(tracker));
  EXPECT_EQ(UndoName(), "Set locked");
  // Two undos for two clicks: each click must have recorded all its trackers as one step, or some
  // would still be hidden or locked afterwards.
  Send(IDM_EDIT_UNDO);
  Send(IDM_EDIT_UNDO);
  drive::Settle();
  for (const int tracker : scene().ObjTrackers(0)) {
    EXPECT_TRUE(scene().Get<bool>(TRACKER, tracker, TRACKER_SHOWN));
    EXPECT_FALSE(scene().IsTkDone(tracker));
  }
}

TEST_F(HierarchyViewTest, DroppingAMeshOnASolvedTrackerParentsIt) {
  const int tracker = scene().ObjTracker(0, 2);
  ASSERT_GE(RowOf(THING_TRACKER, tracker), 0);
  const int crateRow = RowOf(THING_MESH, mesh);
  // Both points are taken before the press, while the rows they came from are still in place.
  const POINT from = NameOf(crateRow), to = NameOf(RowOf(THING_TRACKER, tracker));
  drive::MouseDown(view->window, from);
  drive::MouseMove(view->window, {from.x, (from.y + to.y) / 2});
  drive::MouseMove(view->window, to);
  drive::Settle();
  // The drop target is read while the button is still down, before the release carries out the
  // drop.
  EXPECT_EQ(view->DropRow(), RowOf(THING_TRACKER, tracker));
  drive::Screenshot(GetParent(panel), "hierarchy_drop_target");
  drive::MouseUp(view->window, to);
  drive::Settle();
  EXPECT_EQ(scene().GetParentTracker(mesh), tracker);
  EXPECT_EQ(UndoName(), "Change ownership");
  view->BuildRows();
  // The row is looked up again because the drop moved the mesh: it now sits right below its
  // tracker, one level deeper than the tracker's depth of 2.
  const int under = RowOf(THING_MESH, mesh);
  EXPECT_EQ(under, RowOf(THING_TRACKER, tracker) + 1);
  EXPECT_EQ(view->RowElement(under)->Depth(), 3);
  Send(IDM_EDIT_UNDO);
  drive::Settle();
  // A negative parent means that the mesh hangs on no tracker.
  EXPECT_LT(scene().GetParentTracker(mesh), 0);
}

TEST_F(HierarchyViewTest, DroppingATrackerOnAMovingObjectKeepsItsWorldPosition) {
  scene().Begin();
  MakeSolvedScene(scene(), {.trackers = 4, .movingObject = true});
  scene().Accept("Moving object");
  scene().SyncActiveObject();
  scene().RedrawAll();
  drive::Settle();
  // The frame is fixed once so that the positions before and after the drop are compared at the
  // same moment of the object's movement.
  const int tracker = scene().ObjTracker(0, 1), frame = scene().CurrentFrame();
  const std::optional<Vector> before = scene().GetTkSolvedWorld(tracker, frame);
  ASSERT_TRUE(before);
  const int trackerRow = RowOf(THING_TRACKER, tracker), objectRow = RowOf(THING_OBJECT, 1);
  ASSERT_GE(trackerRow, 0);
  ASSERT_GE(objectRow, 0);
  // Two others are selected before the press, which selects the dragged one alone.
  scene().Begin();
  scene().SetTkSelected(scene().ObjTracker(0, 0), true);
  scene().SetTkSelected(scene().ObjTracker(0, 2), true);
  scene().Accept("Pick");
  const std::vector<int> selectedBefore = scene().SelectedTrackers();
  // Makes sure there are two selected trackers to restore; otherwise the comparison after the undo
  // would prove little.
  ASSERT_EQ(selectedBefore.size(), 2u);
  const POINT from = NameOf(trackerRow), to = NameOf(objectRow);
  drive::MouseDown(view->window, from);
  drive::MouseMove(view->window, {from.x, (from.y + to.y) / 2});
  drive::MouseMove(view->window, to);
  drive::MouseUp(view->window, to);
  drive::Settle();
  EXPECT_EQ(scene().GetTkObject(tracker), 1);
  EXPECT_EQ(scene().ActiveObject(), 1);
  const std::optional<Vector> after = scene().GetTkSolvedWorld(tracker, frame);
  ASSERT_TRUE(after);
  EXPECT_NEAR(Length(*after - *before), 0, 1e-6);
  EXPECT_EQ(UndoName(), "Change ownership");
  // Undoing the drop takes the tracker back to the camera and the selection back to before the press.
  Send(IDM_EDIT_UNDO);
  drive::Settle();
  // A single undo reverts both the change of owner and the selection made by the press, as the
  // checks here show.
  EXPECT_EQ(scene().GetTkObject(tracker), 0);
  scene().SyncActiveObject();
  EXPECT_EQ(scene().SelectedTrackers(), selectedBefore);
  // Redoing it makes the selection list again from the tracker's new owner.
  Send(IDM_EDIT_REDO);
  drive::Settle();
  EXPECT_EQ(scene().GetTkObject(tracker), 1);
  scene().SyncActiveObject();
  EXPECT_EQ(scene().SelectedTrackers(), std::vector<int>{tracker});
}

// Control on the colour of another object's tracker makes that object the active one, as the title then says, and
// selects its trackers of that colour.
TEST_F(HierarchyViewTest, SelectingByTheColourOfAnotherObjectsTrackerSwitchesToThatObject) {
  scene().Begin();
  MakeSolvedScene(scene(), {.trackers = 4, .movingObject = true});
  scene().Accept("Moving object");
  scene().SyncActiveObject();
  scene().RedrawAll();
  drive::Settle();
  // The switch can be proved only if another object is active beforehand.
  ASSERT_EQ(scene().ActiveObject(), 0);
  const int tracker = scene().ObjTracker(1, 0);
  const int row = RowOf(THING_TRACKER, tracker);
  ASSERT_GE(row, 0);
  const int y = view->Pan().y + row * view->RowHeight() + view->RowHeight() / 2;
  // The scan starts at the right edge and walks left until RowAt reports the colour zone, so no
  // column position is assumed. RowAt's own result is dropped, as just the zones matter; reaching
  // 0 means the column wasn't found.
  int x = view->Size().x - 1, zones = 0;
  while (x > 0 && (view->RowAt({x, y}, &zones), !(zones & HE_COLOR))) --x;
  ASSERT_GT(x, 0) << "no colour column";
  drive::Click(view->window, {x, y}, drive::Button::Left, drive::kControl);
  drive::Settle();
  EXPECT_EQ(UndoName(), "Switch and select by color");
  EXPECT_EQ(scene().ActiveObject(), 1);
  EXPECT_TRUE(GetWindowText(mainWindow()).ends_with(" - " + scene().GetObjName(1))) << GetWindowText(mainWindow());
  EXPECT_TRUE(scene().IsTkSelected(tracker));
}

TEST_F(HierarchyViewTest, EscapeDuringADragTakesBackThePressSelection) {
  const int crateRow = RowOf(THING_MESH, mesh);
  const POINT from = NameOf(crateRow);
  drive::MouseDown(view->window, from);
  drive::Settle();
  EXPECT_TRUE(IsMeshSelected(scene(), mesh));
  // The press alone already selects the mesh, but without a mouse move the state is still Press.
  EXPECT_EQ(view->GetDragState(), HierarchyView::DragState::Press);
  drive::Key(VK_ESCAPE);
  drive::Settle();
  EXPECT_EQ(view->GetDragState(), HierarchyView::DragState::Idle);
  EXPECT_FALSE(IsMeshSelected(scene(), mesh));
  // Releases the button that Escape left held down.
  drive::MouseUp(view->window, from);
}

// While a background job writes the scene the view reads nothing of it: only its background shows, not even the
// active object's row.
TEST_F(HierarchyViewTest, WhileABackgroundJobWritesTheSceneOnlyTheBackgroundShows) {
  const COLORREF background = PrefColor(UiColor::UIBackground);
  const RECT client = GetClientRect(view->window);
  std::vector<POINT> firstRow;
  // Samples every third pixel along the middle of the first row, enough to meet its text or icons
  // without reading the whole window.
  for (LONG x = client.left; x < client.right; x += 3) firstRow.push_back({x, view->Pan().y + view->RowHeight() / 2});
  const auto shown = [&] {
    Redraw(view->window);
    return std::ranges::count_if(drive::PixelsAt(view->window, firstRow),
                                 [&](COLORREF pixel) { return pixel != background; });
  };
  // Shows that the samples do hit drawn content; without this, a count of 0 while busy would mean
  // nothing.
  EXPECT_GT(shown(), 0);
  // The flag is set by hand, with no job running, and is cleared before the result is checked.
  state().sceneBusy = true;
  const auto busy = shown();
  state().sceneBusy = false;
  EXPECT_EQ(busy, 0);
  EXPECT_GT(shown(), 0);
}

TEST_F(HierarchyViewTest, TheFloatingViewOpensAndClosesFromTheWindowMenu) {
  Send(IDM_LAUNCH_HIERVIEW);
  drive::Settle();
  const HWND floating = drive::FindTopLevel("Hierarchy View");
  ASSERT_TRUE(floating);
  // The lookup used for the docked panel must find the view in the floating window too.
  EXPECT_TRUE(HierarchyViewOfWindow(floating));
  drive::Screenshot(floating, "hierarchy_floating");
  // The same command closes the window again, and the handle must then be dead, not merely hidden.
  Send(IDM_LAUNCH_HIERVIEW);
  drive::Settle();
  EXPECT_FALSE(IsWindow(floating));
}

}  // namespace
