// Where a press takes a tracker in a viewport, and what the lasso's modes take.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/os/assertion.h"
#include "core/platform/messages.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/primitives.h"
#include "engine/solve/spinal.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/mrvi.h"
#include "scene/items/things/thing.h"
#include "scene/items/things/thing_kind.h"
#include "support/core/scoped_pref.h"
#include "ui/viewports/viewport_edit.h"
#include "viewport_fixture.h"
#include "widgets/lists/table_widget.h"

namespace {

std::string TopUndo(MrvI& scene) {
  std::string name;
  scene.UndoName(name);
  return name;
}

TEST_F(ViewportViewTest, APressTakesATrackerOnItsDrawnXItsDotOrItsSeed) {
  ViewportMapping mapping;
  ASSERT_TRUE(ShowSolvedTop(mapping));
  const int lone = LoneTracker(mapping);
  ASSERT_GE(lone, 0);
  const int frame = scene().CurrentFrame();
  const ScopedPref tolerance(Pref::hitlineTOL, 3);
  const POINT p = PixelOf(mapping, lone);
  const auto hit = [&](int dx, int dy) { return TrackerHit(scene(), mapping, lone, frame, {p.x + dx, p.y + dy}); };
  struct Case {
    int dx, dy;
    int asX, asDot;  // the answer with the X drawn, and with dots
  } const cases[] = {
      {0, 0, 1, 1},                               // the centre
      {4, 4, 1, 0},                               // the end of a diagonal: within the X, outside a dot's reach
      {4, -4, 1, 0}, {2, 2, 1, 1}, {6, 0, 0, 0},  // beside the X, off both diagonals
      {0, 3, 1, 0},                               // 2.1 pixels from a diagonal; a dot's reach is below the tolerance
      {0, 2, 1, 1},
  };
  for (const Case& c : cases) {
    scene().taffy_flags &= ~TAFFY_SOLVED_DOTS;
    EXPECT_EQ(hit(c.dx, c.dy), c.asX) << c.dx << "," << c.dy;
    scene().taffy_flags |= TAFFY_SOLVED_DOTS;
    EXPECT_EQ(hit(c.dx, c.dy), c.asDot) << c.dx << "," << c.dy << " as a dot";
  }
  scene().taffy_flags &= ~TAFFY_SOLVED_DOTS;
  // Without 3-D points shown only the seed's square can be hit, and only while seeds are shown.
  const Vector seed = ScreenToWorld(mapping, {p.x + 30, p.y}, DepthOf(mapping, *scene().GetTkSolvedWorld(lone, frame)));
  scene().Begin();
  scene().SetTkSeedWorld(lone, frame, seed);
  scene().Put(1, TRACKER, lone, TRACKER_ISSEED);
  scene().Accept("Seed");
  scene().view_flags &= ~VIEW_SEEDS;
  EXPECT_EQ(hit(30 + 4, 2), 0) << "seeds hidden";
  scene().view_flags |= VIEW_SEEDS;
  EXPECT_EQ(hit(30 + 4, 2), 2) << "on the square's edge";
  EXPECT_EQ(hit(30, 0), 0) << "inside the square, off its edges";
  EXPECT_EQ(hit(0, 0), 1);
  scene().view_flags &= ~VIEW_POINTS;
  EXPECT_EQ(hit(0, 0), 0);
  EXPECT_EQ(hit(30 - 4, -3), 2);
  scene().view_flags |= VIEW_POINTS;
  scene().view_flags &= ~VIEW_SEEDS;
}

TEST_F(ViewportViewTest, ALassosModesMakeARectangleTakeMeshesOrDeleteTrackers) {
  ViewportMapping mapping;
  const HWND view = ShowSolvedTop(mapping);
  ASSERT_TRUE(view);
  const int lone = LoneTracker(mapping);
  ASSERT_GE(lone, 0);
  const POINT at = PixelOf(mapping, lone);
  const int trackers = scene().Count(TRACKER);

  // A drag of one step is no lasso yet: it clears the selection.
  scene().Begin();
  scene().SetTkSelected(lone, true);
  scene().Accept("Select");
  drive::MouseDown(view, {at.x - 12, at.y - 12});
  drive::MouseMove(view, {at.x - 12 + 5, at.y - 12});
  drive::MouseUp(view, {at.x - 12 + 5, at.y - 12});
  drive::Settle();
  EXPECT_EQ(TopUndo(scene()), "Clear Selection");
  EXPECT_TRUE(scene().SelectedTrackers().empty());

  // A rectangular lasso spans its first and last points, whatever the path between them.
  scene().rectangular_lasso = 1;
  drive::MouseDown(view, {at.x - 12, at.y - 12});
  drive::MouseMove(view, {at.x - 8, at.y - 12});
  drive::MouseMove(view, {at.x - 10, at.y - 11});
  drive::MouseMove(view, {at.x + 12, at.y + 12});
  drive::Settle();
  EXPECT_EQ(scene().SelectedTrackers(), std::vector<int>{lone}) << "the view shows the lasso's choice as it is drawn";
  drive::Screenshot(view, "viewport_rectangular_lasso");
  drive::MouseUp(view, {at.x + 12, at.y + 12});
  drive::Settle();
  EXPECT_EQ(TopUndo(scene()), "Lasso Selection");
  EXPECT_EQ(scene().SelectedTrackers(), std::vector<int>{lone});

  // In the delete-trackers mode the lasso deletes what it takes.
  scene().delete_trk_mode = 1;
  drive::MouseDown(view, {at.x - 12, at.y - 12});
  drive::MouseMove(view, {at.x - 8, at.y - 12});
  drive::MouseMove(view, {at.x + 12, at.y + 12});
  drive::MouseUp(view, {at.x + 12, at.y + 12});
  drive::Settle();
  scene().delete_trk_mode = 0;
  scene().rectangular_lasso = 0;
  EXPECT_EQ(TopUndo(scene()), "Delete lassoed trackers");
  EXPECT_EQ(scene().Count(TRACKER), trackers - 1);

  // With "lasso_meshes" a lasso takes the meshes whose box centres it encloses, and no trackers.
  const int frame = scene().CurrentFrame();
  scene().Begin();
  scene().ClearTkSelection();
  const int inside = NewShapeMesh(scene(), MeshKind::Box), outside = NewShapeMesh(scene(), MeshKind::Box);
  SetMeshTransform(scene(), inside, frame, Transform::Translation(ScreenToWorld(mapping, {40, 40})));
  SetMeshTransform(scene(), outside, frame, Transform::Translation(ScreenToWorld(mapping, {90, 40})));
  scene().lasso_meshes = 1;
  const std::vector<MvPoint> lasso = {{0, 0}, {60, 0}, {60, 60}, {0, 60}};
  ApplyLasso(scene(), mapping, frame, lasso, true);
  EXPECT_TRUE(IsMeshSelected(scene(), inside));
  EXPECT_FALSE(IsMeshSelected(scene(), outside));
  ApplyLasso(scene(), mapping, frame, lasso, false);
  EXPECT_FALSE(IsMeshSelected(scene(), inside));
  scene().lasso_meshes = 0;
  scene().Cancel();
}

}  // namespace

namespace {

int placedOn = -1;

// While the flex panel waits for a flex's end, a click places it on the item clicked and selects nothing.
TEST_F(ViewportViewTest, AClickPlacesAnAwaitedFlexEndOnTheItemClicked) {
  ViewportMapping mapping;
  const HWND view = ShowSolvedTop(mapping);
  ASSERT_TRUE(view);
  const int lone = LoneTracker(mapping);
  ASSERT_GE(lone, 0);
  placedOn = -1;
  ViewportFlexEndPick() = {[] { return true; },
                           [](MrvI& scene, const Thing* picked) {
                             placedOn = picked->TrackerIndex();
                             scene.Put(1, TRACKER, placedOn, TRACKER_ISSEED);  // a change for the step to hold
                             return placedOn >= 0;
                           }};
  drive::Click(view, PixelOf(mapping, lone));
  drive::Settle();
  ViewportFlexEndPick() = {};
  EXPECT_EQ(placedOn, lone);
  EXPECT_EQ(TopUndo(scene()), "Set start/end of flex");
  EXPECT_TRUE(scene().SelectedTrackers().empty());
}

}  // namespace

namespace {

std::vector<std::string> spinalLines;

// Dragging a selected camera starts a spinal edit of its position; the spinal engine says why it may not start.
TEST_F(ViewportViewTest, DraggingTheSelectedCameraAsksForASpinalEdit) {
  ViewportMapping mapping;
  const HWND view = ShowSolvedTop(mapping);
  ASSERT_TRUE(view);
  const SpinalDisplay saved = SpinalDisplayHooks();
  spinalLines.clear();
  SpinalDisplayHooks().showLine = [](MrvI&, int, const std::string& text) { spinalLines.push_back(text); };
  scene().Begin();
  const ThingPtr camera = MakeThing(scene(), THING_OBJECT, 0);
  SelectThing(scene(), camera.get());
  scene().Put(0, SCENE, SCENE_CONSTRAIN);
  scene().Accept("Select camera");
  SetSpinalMode(scene(), SpinalMode::Align);
  scene().should_lock = 1;
  scene().tool_type = 0;
  drive::Drag(view, {20, 20}, {60, 40});
  drive::Settle();
  scene().should_lock = 0;
  SetSpinalMode(scene(), SpinalMode::Off);
  SpinalDisplayHooks() = saved;
  EXPECT_NE(std::ranges::find(spinalLines, "Constrain checkbox must be on"), spinalLines.end());
  EXPECT_FALSE(SpinalEditing(scene()));
}

}  // namespace

namespace {

// The crash report's trace of a mouse message tells whether the scene's undo was held, suspended or idle.
TEST_F(ViewportViewTest, TheMouseTraceTellsTheUndoState) {
  ViewportMapping mapping;
  const HWND view = ShowSolvedTop(mapping);
  ASSERT_TRUE(view);
  const auto traced = [&](UINT message) {
    TraceMouseMessage(view, message, 0);
    const std::vector<std::string> crumbs = CrashBreadcrumbs();
    return crumbs.empty() ? std::string() : crumbs.back();
  };
  EXPECT_TRUE(traced(WM_LBUTTONDOWN).ends_with("dragging 0 status: Idle"));
  // The crash report files each trace as a plain log line.
  const CrashBreadcrumbRecord last = CrashBreadcrumbRecords().back();
  EXPECT_EQ(last.type + " " + last.category + " " + last.level, "default log info");
  {
    const Scene::Unrecorded quiet(scene());
    EXPECT_TRUE(traced(WM_LBUTTONUP).ends_with("status: Suspended"));
  }
  scene().Begin();
  EXPECT_TRUE(traced(WM_LBUTTONDOWN).ends_with("status: Holding"));
  scene().Cancel();
}

// A table's presses are traced in the crash report as a view's are.
TEST_F(ViewportViewTest, ATablesMouseIsTracedAsAViewsIs) {
  Widget holder;
  holder.SetGeometry({240, 120}, {40, 40});
  holder.SetVisible(true);
  auto* table = new StaticTableWidget({{"Camera"}}, &holder);
  table->SetBounds({0, 0, 240, 120});
  drive::Settle();
  SendMessage(table->window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 40));
  SendMessage(table->window, WM_LBUTTONUP, 0, MAKELPARAM(20, 40));
  const std::vector<std::string> crumbs = CrashBreadcrumbs();
  ASSERT_GE(crumbs.size(), 2u);
  EXPECT_TRUE(crumbs[crumbs.size() - 2].starts_with("WM_LBUTTONDOWN HWND")) << crumbs[crumbs.size() - 2];
  EXPECT_TRUE(crumbs.back().starts_with("WM_LBUTTONUP HWND")) << crumbs.back();
}

}  // namespace
