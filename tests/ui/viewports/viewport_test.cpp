#include "ui/viewports/viewport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <set>

#include "core/base/log.h"
#include "core/os/assertion.h"
#include "core/platform/ids/viewports_command_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/input.h"
#include "core/platform/menu.h"
#include "core/platform/window.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/constraints/cns_description.h"
#include "engine/geoh/geoh_track.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/primitives.h"
#include "engine/planar/planar_keys.h"
#include "engine/planar/planar_pose.h"
#include "engine/raster/map3d.h"
#include "engine/roto/flexes.h"
#include "scene/items/attributes/constraint.h"
#include "scene/items/attributes/extra.h"
#include "scene/items/attributes/flex.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/mrvi.h"
#include "scene/items/things/thing.h"
#include "scene/items/things/thing_kind.h"
#include "support/app/app_test.h"
#include "support/scene/solved_scene.h"
#include "ui/gl/selection_text.h"
#include "ui/gl/wire_models.h"
#include "ui/solver/coordinate_pick.h"
#include "ui/viewports/viewport_edit.h"
#include "ui/window/key_map.h"
#include "ui/window/view_state.h"
#include "ui/window/window_hooks.h"
#include "ui/window/window_messages.h"
#include "widgets/cursors.h"

namespace {

TEST(ViewportMappingTest, EachKindShowsItsAxesTheRightWayRound) {
  // A point on +x, +y and +z, and where it lands relative to the centre of a 200 x 100 view at 10 pixels a unit.
  struct Case {
    PaneKind kind;
    Vector world;
    double dx, dy;  // pixels right and down from the centre
  } cases[] = {
      {PaneKind::ViewportTop, {1, 2, 3}, 10, -20},   {PaneKind::ViewportBottom, {1, 2, 3}, 10, 20},
      {PaneKind::ViewportLeft, {1, 2, 3}, -20, -30}, {PaneKind::ViewportRight, {1, 2, 3}, 20, -30},
      {PaneKind::ViewportFront, {1, 2, 3}, 10, -30}, {PaneKind::ViewportBack, {1, 2, 3}, -10, -30},
  };
  for (const Case& c : cases) {
    ViewportMapping mapping{.axes = AxesOf(c.kind), .pixelsPerUnit = 10, .width = 200, .height = 100};
    const MvPoint p = mapping.ToWindow(c.world);
    EXPECT_DOUBLE_EQ(p.x - 100, c.dx) << mapping.axes.name;
    EXPECT_DOUBLE_EQ(p.y - 50, c.dy) << mapping.axes.name;
    const MvPoint back = mapping.FromWindow(p.x, p.y);
    EXPECT_NEAR(back.x, mapping.axes.acrossSign * c.world[mapping.axes.across], 1e-12);
  }
}

TEST(ViewportMappingTest, AWheelStepZoomsByRootTwoAboutThePointer) {
  ViewportMapping mapping{.pixelsPerUnit = 2, .width = 400, .height = 200};
  const MvPoint before = mapping.FromWindow(300, 50);
  WheelZoom(mapping, 120, 300, 50);
  EXPECT_NEAR(mapping.pixelsPerUnit, 2 * std::sqrt(2.0), 1e-6);  // the factor is held in single precision
  const MvPoint after = mapping.FromWindow(300, 50);
  EXPECT_NEAR(after.x, before.x, 1e-9);
  EXPECT_NEAR(after.y, before.y, 1e-9);
  // A pointer left of the window anchors across at the middle.
  const double across = mapping.FromWindow(200, 0).x;
  WheelZoom(mapping, -120, -5, 0);
  EXPECT_NEAR(mapping.FromWindow(200, 0).x, across, 1e-9);
}

TEST(ViewportMappingTest, ObjectCoordinatesShowTheSceneInTheObjectsAxes) {
  // An object a quarter turn about z at (5, 0, 0): its own x axis runs along world y.
  Transform placement = Transform::FromRows({0, 1, 0}, {-1, 0, 0}, {0, 0, 1});
  placement.t = {5, 0, 0};
  ViewportMapping mapping{.axes = AxesOf(PaneKind::ViewportTop), .pixelsPerUnit = 10, .width = 200, .height = 100};
  mapping.local = InvertPlacement(placement);
  const MvPoint origin = mapping.ToWindow(placement.t);
  EXPECT_NEAR(origin.x, 100, 1e-9);
  EXPECT_NEAR(origin.y, 50, 1e-9);
  // One unit along the object's x (world +y) is 10 pixels right.
  const MvPoint along = mapping.ToWindow({5, 1, 0});
  EXPECT_NEAR(along.x, 110, 1e-9);
  EXPECT_NEAR(along.y, 50, 1e-9);
  // Screen back to world lands on the world point, and moves and turns act in the object's plane.
  const Vector back = ScreenToWorld(mapping, {110, 50});
  EXPECT_NEAR(back.x, 5, 1e-9);
  EXPECT_NEAR(back.y, 1, 1e-9);
  const Transform move = MoveChange(mapping, {100, 50}, {110, 50});
  EXPECT_NEAR(move.t.y, 1, 1e-9);
  EXPECT_NEAR(move.t.x, 0, 1e-9);
  // A singular placement gives its adjugate undivided rather than a division by zero.
  const Transform flat = Transform::FromRows({2, 0, 0}, {0, 3, 0}, {0, 0, 0});
  const Transform adjugate = InvertPlacement(flat);
  EXPECT_DOUBLE_EQ(adjugate.row[2][2], 6);
  EXPECT_DOUBLE_EQ(adjugate.row[0][0], 0);
}

TEST(ViewportMappingTest, GridSpacingIsAPowerOfTenAboveTenPixels) {
  EXPECT_DOUBLE_EQ(GridSpacing(1), 10);
  EXPECT_DOUBLE_EQ(GridSpacing(0.05), 1000);
  EXPECT_NEAR(GridSpacing(100), 0.1, 1e-7);
  EXPECT_NEAR(GridSpacing(10), 1, 1e-7);
}

class ViewportViewTest : public AppTest {
 protected:
  /// Shows a solved scene in a single Top viewport, zoomed to fill, and returns the view.
  HWND ShowSolvedTop(ViewportMapping& mapping) {
    scene().Begin();
    MakeSolvedScene(scene(), {.frames = 20, .trackers = 12});
    scene().Accept("Solved");
    ShowViewLayout(scene(), "Top");
    drive::Settle();
    const HWND view = drive::FindDescendant(state().contentWindow, "Viewport");
    if (!view) return nullptr;
    SendMessage(view, WM_COMMAND, IDM_VPT_ZOOM2FILL);
    drive::Settle();
    mapping.axes = AxesOf(PaneKind::ViewportTop);
    const RECT client = GetClientRect(view);
    mapping.width = client.right, mapping.height = client.bottom;
    ZoomToFill(scene(), mapping);
    return view;
  }
  /// The Top viewport drawn on a device context, as ShowSolvedTop leaves it.
  HWND ShowPaintedTop(ViewportMapping& mapping) {
    scene().openGLViewports = false;
    return ShowSolvedTop(mapping);
  }
  template <typename Visit>
  void ForEachSolvedPointOf(int frame, Visit visit) {
    for (int tracker = 0; tracker < scene().Count(TRACKER); ++tracker)
      if (const auto world = scene().GetTkSolvedWorld(tracker, frame)) visit(*world);
  }
  /// The colours at those points once the view has drawn the scene as it now stands.
  std::vector<COLORREF> Repainted(HWND view, const std::vector<POINT>& points) {
    scene().RedrawAll();
    drive::Settle();
    return drive::PixelsAt(view, points);
  }
  POINT PixelOf(const ViewportMapping& mapping, int tracker) {
    const MvPoint p = mapping.ToWindow(*scene().GetTkSolvedWorld(tracker, scene().CurrentFrame()));
    return {int(std::lround(p.x)), int(std::lround(p.y))};
  }
};

TEST_F(ViewportViewTest, ZoomToFillShowsTheSolvedPathAndPoints) {
  ViewportMapping mapping;
  const HWND view = ShowSolvedTop(mapping);
  ASSERT_TRUE(view);
  drive::Screenshot(nullptr, "viewport_top_solved");
  const COLORREF background = drive::PixelAt(view, {2, 2});
  // The camera's mark at the current frame, and a tracker's X, are drawn where the mapping puts them.
  Transform now;
  ASSERT_GE(scene().GetObjSolveTransform(0, scene().CurrentFrame(), now), KEY_VALID);
  const MvPoint camera = mapping.ToWindow(now.t);
  const int x = int(std::lround(camera.x)), y = int(std::lround(camera.y));
  int drawn = 0;
  for (int dx = -4; dx <= 4; ++dx) drawn += drive::PixelAt(view, {x + dx, y - 4}) != background;
  EXPECT_GT(drawn, 4);
  const POINT point = PixelOf(mapping, 0);
  EXPECT_NE(drive::PixelAt(view, point), background);
}

TEST_F(ViewportViewTest, AKeyGivenOneOfTheViewsMenuItemsRunsItInTheView) {
  ViewportMapping mapping;
  const HWND view = ShowSolvedTop(mapping);
  ASSERT_TRUE(view);
  ASSERT_TRUE(KeyboardMap::Instance().AssignKey(kKeyShift | 'J', "3D/Whole Scene"));
  scene().affect_whole = 0;
  SetFocus(view);
  drive::Key('J', drive::kShift);
  drive::Settle();
  EXPECT_EQ(scene().affect_whole, 2);
  // A kind to create goes on to the main window, which puts the views into the creation mode.
  ASSERT_TRUE(KeyboardMap::Instance().AssignKey(kKeyShift | 'K', "3D/Sphere"));
  scene().create_msh_mode = 0;
  drive::Key('K', drive::kShift);
  drive::Settle();
  EXPECT_EQ(scene().create_type, int(MeshKind::Sphere));
  EXPECT_EQ(scene().create_msh_mode, 1);
  KeyboardMap::Instance().ResetToFactory();
}

TEST_F(ViewportViewTest, ZoomToFillTakesInMeshesExtraPointsAndLights) {
  ViewportMapping mapping;
  ASSERT_TRUE(ShowSolvedTop(mapping));
  scene().Begin();
  const int mesh = NewMesh(scene());
  scene().Put(1, MESH, mesh, MESH_SHOW);
  scene().Put(Vector(-1, -1, -1), MESH, mesh, MESH_BBLO);
  scene().Put(Vector(1, 1, 1), MESH, mesh, MESH_BBHI);
  SetMeshOwnTransform(scene(), mesh, Transform::Translation({900, 0, 0}));
  const int point = scene().AddExtraPoint();
  scene().Put(Vector(0, -700, 0), EXTRA, point, EXTRA_POS);
  scene().Accept("Far things");
  ZoomToFill(scene(), mapping);
  for (const Vector& far : {Vector(901, 1, 1), Vector(0, -700, 0)}) {
    const MvPoint p = mapping.ToWindow(far);
    EXPECT_TRUE(p.x >= 0 && p.x <= mapping.width && p.y >= 0 && p.y <= mapping.height) << far.x << " " << far.y;
  }
  // A hidden mesh is left out.
  scene().Begin();
  scene().Put(0, MESH, mesh, MESH_SHOW);
  scene().Accept("Hide");
  ZoomToFill(scene(), mapping);
  EXPECT_GT(mapping.ToWindow({901, 1, 1}).x, mapping.width);
}

TEST_F(ViewportViewTest, TheCursorShowsTheToolOverWhatItWouldTake) {
  ViewportMapping mapping;
  const HWND view = ShowSolvedTop(mapping);
  ASSERT_TRUE(view);
  const auto cursorAt = [&](POINT at) {
    ClientToScreen(view, &at);
    SetCursorPos(at.x, at.y);
    SendMessage(view, WM_SETCURSOR, WPARAM(view), HTCLIENT);
    const HCURSOR shown = SetCursor(nullptr);
    SetCursor(shown);
    return shown;
  };
  EXPECT_EQ(cursorAt(PixelOf(mapping, 0)), LoadAppCursor(kCursorMove));
  scene().tool_type = 1;
  EXPECT_EQ(cursorAt(PixelOf(mapping, 0)), LoadAppCursor(kCursorRotate));
  EXPECT_EQ(cursorAt({1, 1}), LoadAppCursor(IDC_ARROW));
  scene().create_msh_mode = 1;
  EXPECT_EQ(cursorAt({1, 1}), LoadAppCursor(kCursorWand));
  scene().create_msh_mode = 0;
  scene().tool_type = 0;
}

TEST_F(ViewportViewTest, ClickingThreeTrackersSetsUpThreePointCoordinates) {
  ViewportMapping mapping;
  const HWND view = ShowSolvedTop(mapping);
  ASSERT_TRUE(view);
  CoordSetupStep(scene()) = CoordinateStep::Origin;
  // The plane click offers to apply the set-up by solving again; this test declines.
  drive::ModalDismisser dismiss;
  for (const int tracker : {0, 1}) {
    drive::Click(view, PixelOf(mapping, tracker));
    drive::Settle();
  }
  // The origin and the axis tracker got their locks; the axis tracker, picked last, is the selection.
  const auto lockOf = [&](int tracker) { return scene().Get<int>(TRACKER, tracker, TRACKER_AXLOCK) & TKLOCK_ANY; };
  const auto selected = scene().SelectedTrackers();
  ASSERT_EQ(selected.size(), 1u);
  EXPECT_EQ(CoordSetupStep(scene()), CoordinateStep::Plane);
  EXPECT_EQ(lockOf(0), TKLOCK_ANY);
  EXPECT_EQ(selected[0], 1);
  EXPECT_EQ(lockOf(1), TKLOCK_XYZ);
  EXPECT_NEAR(scene().Get<Vector>(TRACKER, 1, TRACKER_SEED).x,
              kAxisTrackerDistance * scene().Get<double>(OBJECT, 0, OBJ_WLDSZ), 1e-12);
  drive::Click(view, PixelOf(mapping, 2));
  drive::Settle();
  EXPECT_EQ(CoordSetupStep(scene()), CoordinateStep::Off);
  EXPECT_EQ(lockOf(2), TKLOCK_Z | TKLOCK_ZERO);
  EXPECT_GE(dismiss.Dismissed(), 1);
}

}  // namespace

// A click on a shown constraint's graphic, away from every tracker, selects the constraint.
TEST_F(ViewportViewTest, AClickOnAConstraintSelectsIt) {
  ViewportMapping mapping;
  const HWND view = ShowSolvedTop(mapping);
  ASSERT_TRUE(view);
  // A line between two trackers whose middle lies clear of every mark.
  const int count = scene().Count(TRACKER);
  const auto clear = [&](POINT at) {
    for (int t = 0; t < count; ++t) {
      const POINT q = PixelOf(mapping, t);
      if (std::abs(q.x - at.x) + std::abs(q.y - at.y) < 24) return false;
    }
    return at.x > 10 && at.y > 10 && at.x < mapping.width - 10 && at.y < mapping.height - 10;
  };
  int a = -1, b = -1;
  POINT middle{};
  for (int i = 0; i < count && a < 0; ++i) {
    for (int j = i + 1; j < count && a < 0; ++j) {
      const POINT p = PixelOf(mapping, i), q = PixelOf(mapping, j);
      middle = {(p.x + q.x) / 2, (p.y + q.y) / 2};
      if (std::abs(p.x - q.x) + std::abs(p.y - q.y) > 60 && clear(middle)) a = i, b = j;
    }
  }
  ASSERT_GE(a, 0);
  const Vector pa = *scene().GetTkSolvedWorld(a, scene().CurrentFrame());
  const Vector pb = *scene().GetTkSolvedWorld(b, scene().CurrentFrame());
  scene().Begin();
  const int c = scene().NewConstraint(0);
  scene().PutS("Straighten", ADVCNS, c, ADVCNS_KIND);
  for (const int t : {a, b}) scene().InsertTracker(c, scene().GetTkUid(t), -1);
  scene().Put(int(RESTY_LINE), ADVCNS, c, ADVCNS_ISSOLVED);
  scene().Put(Normalized(pb - pa), ADVCNS, c, ADVCNS_RESULT);
  scene().Put(pa, ADVCNS, c, ADVCNS_RESULT + 1);
  scene().Put(1, ADVCNS, c, ADVCNS_SHOW);
  scene().Accept("Constraint");
  scene().RedrawAll();
  drive::Settle();
  // The mark lies where the straight line between the trackers' marks passes.
  const MvPoint onLine = mapping.ToWindow((pa + pb) * 0.5);
  drive::Click(view, {int(std::lround(onLine.x)), int(std::lround(onLine.y))});
  drive::Settle();
  const ThingPtr selected = MakeSelectionThing(scene());
  ASSERT_TRUE(selected);
  EXPECT_EQ(selected->Kind(), THING_CONSTRAINT);
  EXPECT_EQ(selected->Index(), c);
}

TEST_F(ViewportViewTest, TheReadoutNamesASelectionChangedByKeyOrUndoWithoutAMove) {
  ViewportMapping mapping;
  const HWND view = ShowSolvedTop(mapping);
  ASSERT_TRUE(view);
  // A log of its own, in which nothing was written a moment ago to hold the status line.
  Loggia::Install(std::make_unique<Loggia>(folder.File("log")));
  std::string shown;
  SetStatusLineSink([&](const std::string& text) { shown = text; });
  drive::Click(view, {2, mapping.height - 2});
  drive::Settle();
  const std::string none = DescribeSelection(scene());
  const bool noneShown = shown.find("Sel: " + none) != std::string::npos;
  drive::Key('A', drive::kControl);
  drive::Settle();
  const bool allSelected = int(scene().SelectedTrackers().size()) == scene().Count(TRACKER);
  const std::string all = DescribeSelection(scene());
  const std::string afterKey = shown;
  Send(IDM_EDIT_UNDO);
  drive::Settle();
  const std::string afterUndo = shown;
  SetStatusLineSink(nullptr);
  Loggia::Install(nullptr);
  EXPECT_TRUE(noneShown) << shown;
  ASSERT_TRUE(allSelected);
  ASSERT_NE(all, none);
  EXPECT_NE(afterKey.find("Sel: " + all), std::string::npos) << afterKey;
  EXPECT_NE(afterUndo.find("Sel: " + none), std::string::npos) << afterUndo;
}

TEST_F(ViewportViewTest, ClicksSelectTrackersAndALassoGathersThem) {
  ViewportMapping mapping;
  const HWND view = ShowSolvedTop(mapping);
  ASSERT_TRUE(view);
  const auto topUndo = [&] {
    std::string name;
    scene().UndoName(name);
    return name;
  };
  // A tracker whose mark stands apart from the others, so that a click finds it alone.
  int lone = -1;
  for (int t = 0; t < scene().Count(TRACKER) && lone < 0; ++t) {
    const POINT p = PixelOf(mapping, t);
    bool apart = p.x > 10 && p.y > 10 && p.x < mapping.width - 10 && p.y < mapping.height - 10;
    for (int other = 0; other < scene().Count(TRACKER) && apart; ++other) {
      const POINT q = PixelOf(mapping, other);
      apart = other == t || std::abs(q.x - p.x) + std::abs(q.y - p.y) > 20;
    }
    if (apart) lone = t;
  }
  ASSERT_GE(lone, 0);
  const POINT at = PixelOf(mapping, lone);
  drive::Click(view, at);
  drive::Settle();
  EXPECT_EQ(topUndo(), "Select tracker");
  EXPECT_EQ(scene().SelectedTrackers(), std::vector<int>{lone});
  drive::Click(view, at, drive::Button::Left, drive::kShift);
  drive::Settle();
  EXPECT_EQ(topUndo(), "Toggle tracker selection");
  EXPECT_TRUE(scene().SelectedTrackers().empty());

  // A lasso around the mark selects it alone.
  const std::vector<POINT> ring = {
      {at.x - 9, at.y - 9}, {at.x + 9, at.y - 9}, {at.x + 9, at.y + 9}, {at.x - 9, at.y + 9}};
  drive::MouseDown(view, ring[0]);
  for (const POINT& p : ring) drive::MouseMove(view, p);
  drive::MouseMove(view, {ring[0].x, ring[0].y + 1});
  drive::Settle();
  drive::Screenshot(view, "viewport_lasso");
  drive::MouseUp(view, {ring[0].x, ring[0].y + 1});
  drive::Settle();
  EXPECT_EQ(topUndo(), "Lasso Selection");
  EXPECT_EQ(scene().SelectedTrackers(), std::vector<int>{lone});

  // A click on empty space clears the selection.
  drive::Click(view, {2, mapping.height - 2});
  drive::Settle();
  EXPECT_EQ(topUndo(), "Deselect in viewport");
  EXPECT_TRUE(scene().SelectedTrackers().empty());

  // The 3-D panel's lock keeps the selection as it is.
  scene().should_lock = 1;
  drive::Click(view, at);
  drive::Settle();
  EXPECT_EQ(topUndo(), "Deselect in viewport");
  EXPECT_TRUE(scene().SelectedTrackers().empty());
}

namespace {

class ViewportMeshTest : public ViewportViewTest, public testing::WithParamInterface<bool> {};

/// The pixels of the view on the horizontal and vertical lines through a window point, out to `reach` each way, that
/// differ from `before`.
int ChangedPixels(HWND view, MvPoint center, double reach, const std::vector<COLORREF>& before,
                  std::vector<COLORREF>* now = nullptr) {
  int changed = 0;
  size_t i = 0;
  for (int d = int(-reach); d <= int(reach); ++d)
    for (const POINT at : {POINT{int(center.x) + d, int(center.y)}, POINT{int(center.x), int(center.y) + d}}) {
      const COLORREF pixel = drive::PixelAt(view, at);
      if (now) now->push_back(pixel);
      if (i < before.size()) changed += pixel != before[i];
      ++i;
    }
  return changed;
}

TEST_F(ViewportViewTest, AShownExtraPointIsAnXInItsColourPickedOnItsArmsAndTheViewHasABlackBorder) {
  ViewportMapping mapping;
  const HWND view = ShowPaintedTop(mapping);
  ASSERT_TRUE(view);
  const MvPoint corner = mapping.FromWindow(mapping.width * 0.15, mapping.height * 0.15);
  scene().Begin();
  const int point = scene().AddExtraPoint();
  scene().Put(Vector(corner.x, corner.y, 0), EXTRA, point, EXTRA_POS);
  scene().Put(int(PackColor(255, 0, 255)), EXTRA, point, EXTRA_COLOR);
  scene().Put(1, EXTRA, point, EXTRA_SHOW);
  scene().Accept("Extra point");
  const MvPoint at = mapping.ToWindow({corner.x, corner.y, 0});
  const POINT centre{int(std::lround(at.x)), int(std::lround(at.y))};
  const std::vector<POINT> points = {
      centre, {centre.x + 3, centre.y + 3}, {centre.x - 3, centre.y + 3}, {0, 10}, {mapping.width - 1, 10}};
  const std::vector<COLORREF> shown = Repainted(view, points);
  ASSERT_EQ(shown.size(), points.size());
  // The X: its middle and a pixel on each arm; then the border's left and right edges.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(shown[i], RGB(255, 0, 255)) << i;
  EXPECT_EQ(shown[3], RGB(0, 0, 0));
  EXPECT_EQ(shown[4], RGB(0, 0, 0));
  // A click on an arm of the X picks the point.
  const ThingPtr picked = ViewportPick(scene(), mapping, scene().CurrentFrame(), {centre.x + 3, centre.y - 3});
  ASSERT_TRUE(picked);
  EXPECT_EQ(picked->Kind(), THING_EXTRA);
  EXPECT_EQ(picked->Index(), point);
  scene().Begin();
  scene().Put(0, EXTRA, point, EXTRA_SHOW);
  scene().Accept("Hide");
  EXPECT_NE(Repainted(view, {centre})[0], RGB(255, 0, 255));
  EXPECT_FALSE(ViewportPick(scene(), mapping, scene().CurrentFrame(), {centre.x + 3, centre.y - 3}));
}

// A click on a shown flex picks it; while flexes are hidden it is neither drawn nor picked.
TEST_F(ViewportViewTest, AShownFlexIsPickedByAClickOnItsCurve) {
  ViewportMapping mapping;
  const HWND view = ShowPaintedTop(mapping);
  ASSERT_TRUE(view);
  const MvPoint a = mapping.FromWindow(mapping.width * 0.15, mapping.height * 0.2);
  const MvPoint b = mapping.FromWindow(mapping.width * 0.45, mapping.height * 0.2);
  scene().Begin();
  scene().view_flags |= VIEW_FLEXES;
  const int flex = NewFlex(scene());
  const Vector seeds[] = {{a.x, a.y, 0}, {(a.x + b.x) / 2, a.y, 0}, {b.x, b.y, 0}};
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(SetFlexSeedPoint(scene(), flex, i, seeds[i]));
  scene().Put(int(PackColor(255, 0, 255)), FLEX, flex, FLEX_COLOR);
  scene().Put(1, FLEX, flex, FLEX_SHOW);
  scene().Accept("Flex");
  const MvPoint middle = mapping.ToWindow(seeds[1]);
  const IPoint at{int(std::lround(middle.x)), int(std::lround(middle.y))};
  scene().RedrawAll();
  drive::Settle();
  EXPECT_EQ(drive::PixelsAt(view, {POINT{at.x, at.y}})[0], RGB(255, 0, 255));
  const ThingPtr picked = ViewportPick(scene(), mapping, scene().CurrentFrame(), at);
  ASSERT_TRUE(picked);
  EXPECT_EQ(picked->Kind(), THING_FLEX);
  EXPECT_EQ(picked->FlexIndex(), flex);
  scene().view_flags &= ~VIEW_FLEXES;
  EXPECT_NE(Repainted(view, {POINT{at.x, at.y}})[0], RGB(255, 0, 255));
  EXPECT_FALSE(ViewportPick(scene(), mapping, scene().CurrentFrame(), at));
}

// While pivots are edited a box shows its pivot as a square, in the pivot colour while selected, and is taken only
// by that square; otherwise a click on its face takes it.
TEST_F(ViewportViewTest, EditingPivotsTakesAMeshByItsPivotSquare) {
  scene().openGLViewports = false;
  ViewportMapping mapping;
  const HWND view = ShowSolvedTop(mapping);
  ASSERT_TRUE(view);
  const MvPoint corner = mapping.FromWindow(mapping.width * 0.2, mapping.height * 0.2);
  const double side = 40 / mapping.pixelsPerUnit;  // 40 pixels across
  scene().Begin();
  scene().view_flags |= VIEW_MESHES | VIEW_SOLID;
  const int box = NewShapeMesh(scene(), MeshKind::Box);
  SetMeshOwnTransform(scene(), box,
                      Transform::Translation({corner.x, corner.y, 0}) * Transform::Scaling({side, side, side}));
  scene().Accept("Box");
  const MvPoint centre = mapping.ToWindow({corner.x, corner.y, 0});
  const IPoint pivot{int(std::lround(centre.x)), int(std::lround(centre.y))};
  const IPoint edge{pivot.x + 12, pivot.y};  // on the box, clear of its pivot square
  const auto pick = [&](IPoint at) { return ViewportPick(scene(), mapping, scene().CurrentFrame(), at); };
  ThingPtr picked = pick(edge);
  ASSERT_TRUE(picked);
  EXPECT_EQ(picked->Kind(), THING_MESH);

  scene().edit_pivots = 1;
  EXPECT_FALSE(pick(edge));
  picked = pick({pivot.x + 3, pivot.y - 3});
  ASSERT_TRUE(picked);
  EXPECT_EQ(picked->MeshIndex(), box);
  scene().Begin();
  SelectThing(scene(), picked.get());
  scene().Accept("Select");
  scene().RedrawAll();
  drive::Settle();
  EXPECT_EQ(drive::PixelsAt(view, {POINT{pivot.x + 4, pivot.y}})[0], COLORREF(PrefColor(UiColor::View3DPivotPoint)));
  scene().edit_pivots = 0;
}

TEST_F(ViewportViewTest, TheCamerasPathShowsAsThePathDisplayChooses) {
  ViewportMapping mapping;
  const HWND view = ShowPaintedTop(mapping);
  ASSERT_TRUE(view);
  const int camera = 0;
  Transform a, b;
  ASSERT_GE(scene().GetObjSolveTransform(camera, 2, a), KEY_VALID);
  ASSERT_GE(scene().GetObjSolveTransform(camera, 3, b), KEY_VALID);
  const MvPoint middle = mapping.ToWindow((a.t + b.t) * 0.5);
  const POINT on{int(std::lround(middle.x)), int(std::lround(middle.y))};
  const COLORREF pathColour = PrefColor(UiColor::PerspCameraObjectPaths) & 0xFFFFFF;
  scene().show_obj_color_path = 0;
  std::vector<POINT> around;  // the line may fall a pixel beside the rounded middle
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) around.push_back({on.x + dx, on.y + dy});
  const auto pathShown = [&](int mode) {
    scene().show_path = mode;
    const std::vector<COLORREF> pixels = Repainted(view, around);
    return std::ranges::find(pixels, pathColour) != pixels.end();
  };
  EXPECT_TRUE(pathShown(1));
  EXPECT_FALSE(pathShown(0));
  EXPECT_FALSE(pathShown(2));  // nothing is selected
  scene().show_path = 1;
}

TEST_F(ViewportViewTest, AShownFlexIsDrawnWhileFlexesAreShown) {
  ViewportMapping mapping;
  const HWND view = ShowPaintedTop(mapping);
  ASSERT_TRUE(view);
  const MvPoint from = mapping.FromWindow(mapping.width * 0.1, mapping.height * 0.2),
                to = mapping.FromWindow(mapping.width * 0.3, mapping.height * 0.2);
  scene().Begin();
  const int flex = NewFlex(scene());
  SetFlexSeedPoint(scene(), flex, 0, {from.x, from.y, 0});
  SetFlexSeedPoint(scene(), flex, 1, {to.x, to.y, 0});
  scene().Put(1, FLEX, flex, FLEX_SHOW);
  scene().Accept("Flex");
  const MvPoint middle = mapping.ToWindow({(from.x + to.x) / 2, (from.y + to.y) / 2, 0});
  std::vector<POINT> around;  // the line may fall a pixel beside the rounded middle
  for (int dy = -1; dy <= 1; ++dy) around.push_back({int(std::lround(middle.x)), int(std::lround(middle.y)) + dy});
  const COLORREF colour = PrefColor(UiColor::Flex3DCurve) & 0xFFFFFF;
  const auto drawn = [&](bool shown) {
    shown ? scene().view_flags |= VIEW_FLEXES : scene().view_flags &= ~VIEW_FLEXES;
    const std::vector<COLORREF> pixels = Repainted(view, around);
    return std::ranges::find(pixels, colour) != pixels.end();
  };
  EXPECT_TRUE(drawn(true));
  drive::Screenshot(view, "viewport_flex");
  EXPECT_FALSE(drawn(false));
}

TEST_F(ViewportViewTest, AMeshsPivotShowsAsASquareWhilePivotsAreEdited) {
  ViewportMapping mapping;
  const HWND view = ShowPaintedTop(mapping);
  ASSERT_TRUE(view);
  const MvPoint corner = mapping.FromWindow(mapping.width * 0.8, mapping.height * 0.2);
  scene().Begin();
  const int mesh = NewMesh(scene());  // no faces: only its pivot can show
  scene().Put(1, MESH, mesh, MESH_SHOW);
  scene().Put(0xFF00FF, MESH, mesh, MESH_COLOR);
  SetMeshOwnTransform(scene(), mesh, Transform::Translation({corner.x, corner.y, 0}));
  scene().Accept("Mesh");
  const MvPoint at = mapping.ToWindow({corner.x, corner.y, 0});
  const POINT edge{int(std::lround(at.x)) - 4, int(std::lround(at.y))};
  const COLORREF pivot = PrefColor(UiColor::View3DPivotPoint) & 0xFFFFFF;
  const auto colourWith = [&](int editPivots) {
    scene().edit_pivots = editPivots;
    return Repainted(view, {edge})[0];
  };
  // A mesh that is not the selection shows its square in its own colour; the selection's is in the pivot colour.
  EXPECT_EQ(colourWith(1), 0xFF00FFu);
  EXPECT_NE(colourWith(0), 0xFF00FFu);
  scene().Begin();
  SelectMesh(scene(), mesh, true);
  scene().Accept("Select");
  EXPECT_EQ(colourWith(1), pivot);
  EXPECT_NE(colourWith(0), pivot);
  // Rotating shows the selection's square only while the selection is locked.
  scene().tool_type = 1;
  scene().should_lock = 1;
  EXPECT_EQ(colourWith(0), pivot);
  scene().should_lock = 0;
  EXPECT_NE(colourWith(0), pivot);
  scene().tool_type = 0;
}

TEST_F(ViewportViewTest, KeysOfAnUnsolvedPathShowAsSmallCrossesWhileKeysAreShown) {
  ViewportMapping mapping;
  const HWND view = ShowPaintedTop(mapping);
  ASSERT_TRUE(view);
  const MvPoint corner = mapping.FromWindow(mapping.width * 0.8, mapping.height * 0.8);
  scene().Begin();
  const int object = scene().NewObject();
  scene().SetObjTransform(object, scene().CurrentFrame(), {Transform::Translation({corner.x, corner.y, 0})}, PATH_SEED);
  scene().Accept("Keyed object");
  Transform shown;
  ASSERT_EQ(scene().GetObjDisplayTransform(object, scene().CurrentFrame(), shown), KEY_KEYED);
  const MvPoint at = mapping.ToWindow(shown.t);
  const POINT arm{int(std::lround(at.x)) + 1, int(std::lround(at.y)) + 1};
  const COLORREF key = PrefColor(UiColor::PerspKeysOnPath) & 0xFFFFFF;
  scene().show_path = 1;
  const auto marked = [&](int keysShown) {
    scene().show_seed_keys = keysShown;
    return Repainted(view, {arm})[0] == key;
  };
  EXPECT_TRUE(marked(1));
  EXPECT_FALSE(marked(0));
}

TEST_F(ViewportViewTest, AThreeDPlanarTrackerShowsItsPlanesRectangle) {
  ViewportMapping mapping;
  const HWND view = ShowPaintedTop(mapping);
  ASSERT_TRUE(view);
  const int frame = scene().CurrentFrame();
  // A square plane facing the camera, as far ahead as the solved points' middle.
  const int camera = scene().GetObjCamera(scene().ActiveObject());
  const Transform eye = scene().GetObjTransformValue(camera, frame);
  Vector middle;
  int solvedCount = 0;
  ForEachSolvedPointOf(frame, [&](const Vector& world) { middle = middle + world, ++solvedCount; });
  ASSERT_GT(solvedCount, 0);
  const double depth = Length(middle / solvedCount - eye.t);
  scene().Begin();
  const int tracker = scene().NewTracker(scene().ActiveObject());
  scene().Put(TKTYPE_PLANAR, TRACKER, tracker, TRACKER_TYPE);
  scene().SetPlanarMotionType(tracker, 1);
  SetPlanarRefFrame(scene(), tracker, frame);
  scene().Put(depth * 0.3, TRACKER, tracker, TRACKER_PLANAR_SIZE);
  const double aspect = scene().GetShotAspect(scene().GetObjShot(camera));
  for (int corner = 0; corner < 4; ++corner) {
    const Vector p((corner & 1 ? 0.15 : -0.15) * depth, (corner & 2 ? 0.15 : -0.15) * depth, depth);
    scene().Put(Vector(p.x, aspect * p.y, p.z), TRACKER, tracker, TRACKER_PLANAR_CORNERS + corner, frame);
  }
  scene().SetTkEnabled(tracker, frame, true);
  scene().SetTkPos(tracker, frame, TK_VALID, {0, 0});
  scene().Accept("Planar tracker");
  const std::optional<PlanarPlacement> pose = GetPlanarPose(scene(), tracker, frame, PlanarPoseFrame::World);
  ASSERT_TRUE(pose);
  // Seen from above the plane is an edge or a thin box: the middle of its near edge lies on the drawing.
  const MvPoint edge = mapping.ToWindow(TransformPoint({0, -pose->height / 2, 0}, pose->transform));
  std::vector<POINT> around;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) around.push_back({int(std::lround(edge.x)) + dx, int(std::lround(edge.y)) + dy});
  const COLORREF colour = ViewportTrackerColor(scene(), tracker, false, true, false).Packed() & 0xFFFFFF;
  const auto drawn = [&](bool shown) {
    shown ? scene().view_flags |= VIEW_POINTS : scene().view_flags &= ~VIEW_POINTS;
    const std::vector<COLORREF> pixels = Repainted(view, around);
    return std::ranges::find(pixels, colour) != pixels.end();
  };
  EXPECT_TRUE(drawn(true));
  EXPECT_FALSE(drawn(false));
  scene().view_flags |= VIEW_POINTS;
}

TEST_F(ViewportViewTest, WithoutOpenGLDoubleBufferingShowsTheSamePicture) {
  scene().openGLViewports = false;
  ViewportMapping mapping;
  const HWND view = ShowSolvedTop(mapping);
  ASSERT_TRUE(view);
  std::vector<POINT> points;
  for (int y = 2; y < mapping.height - 2; y += 7)
    for (int x = 2; x < mapping.width - 2; x += 5) points.push_back({x, y});
  const auto sample = [&] {
    scene().RedrawAll();
    drive::Settle();
    return drive::PixelsAt(view, points);
  };
  const std::vector<COLORREF> single = sample();
  scene().view_flags ^= VIEW_DOUBLE_BUFFER;
  const std::vector<COLORREF> buffered = sample();
  ASSERT_EQ(buffered.size(), single.size());
  // Lines may be rasterised a pixel apart in the two surfaces; everything else is alike.
  size_t differing = 0;
  for (size_t i = 0; i < single.size(); ++i) differing += single[i] != buffered[i];
  EXPECT_LT(differing, single.size() / 100);
  EXPECT_GT(std::set(single.begin(), single.end()).size(), 2u);
}

TEST_P(ViewportMeshTest, ABoxIsDrawnWhereTheViewportMapPutsIt) {
  scene().openGLViewports = GetParam();
  ViewportMapping mapping;
  const HWND view = ShowSolvedTop(mapping);
  ASSERT_TRUE(view);
  // The box goes beside the solve, a tenth of the view across.
  const double across = mapping.width / mapping.pixelsPerUnit / 10;
  const MvPoint corner = mapping.FromWindow(mapping.width * 0.2, mapping.height * 0.2);
  const Vector place(corner.x, corner.y, 0);
  Map3DVpt map = ViewportMap(mapping);
  map.Setup();
  const MvPoint center = map.Project(place).position, expected = mapping.ToWindow(place);
  EXPECT_NEAR(center.x, expected.x, 1e-9);
  EXPECT_NEAR(center.y, expected.y, 1e-9);
  const double reach = across * mapping.pixelsPerUnit;
  std::vector<COLORREF> before;
  ChangedPixels(view, center, reach, {}, &before);

  scene().Begin();
  const int mesh = NewShapeMesh(scene(), MeshKind::Box);
  Transform placement;
  placement.t = place;
  SetMeshTransform(scene(), mesh, scene().CurrentFrame(), placement);
  scene().Put(Vector(across / 2, across / 2, across / 2), MESH, mesh, MESH_SCALE);
  scene().Accept("Box");
  scene().RedrawAll();
  drive::Settle();
  drive::Screenshot(nullptr, GetParam() ? "viewport_box_gl" : "viewport_box_dc");
  // Each line crosses the box's outline twice.
  EXPECT_GE(ChangedPixels(view, center, reach, before), 4);
  // Nothing else moved: the far corner of the view is as it was.
  std::vector<COLORREF> far;
  const MvPoint opposite{mapping.width * 0.8, mapping.height * 0.8};
  ChangedPixels(view, opposite, 5, {}, &far);
  scene().Undo();
  scene().RedrawAll();
  drive::Settle();
  EXPECT_EQ(ChangedPixels(view, opposite, 5, far), 0);
  EXPECT_EQ(ChangedPixels(view, center, reach, before), 0);
}

INSTANTIATE_TEST_SUITE_P(DeviceContextAndOpenGL, ViewportMeshTest, testing::Bool());

}  // namespace

namespace {

TEST(ViewportEditTest, ChangesActInTheViewsPlane) {
  const Vector pivot(1, 2, 3);
  struct Case {
    PaneKind kind;
    Vector across, up;  // the world directions of screen right and screen up
  } cases[] = {
      {PaneKind::ViewportTop, {1, 0, 0}, {0, 1, 0}},
      {PaneKind::ViewportBottom, {1, 0, 0}, {0, -1, 0}},
      {PaneKind::ViewportFront, {1, 0, 0}, {0, 0, 1}},
      {PaneKind::ViewportLeft, {0, -1, 0}, {0, 0, 1}},
  };
  for (const Case& c : cases) {
    const ViewportMapping mapping{.axes = AxesOf(c.kind), .pixelsPerUnit = 10, .width = 200, .height = 100};
    // 20 pixels right and 10 up is two units across and one up; the depth stays.
    const Transform move = MoveChange(mapping, {50, 50}, {70, 40});
    EXPECT_LT(Length(move.t - (c.across * 2 + c.up)), 1e-12) << mapping.axes.name;
    // A quarter turn counter-clockwise on the screen takes a point right of the pivot to above it.
    const Transform turn = RotateChange(mapping, pivot, std::acos(0.0));
    EXPECT_LT(Length(TransformPoint(pivot + c.across, turn) - (pivot + c.up)), 1e-12) << mapping.axes.name;
    EXPECT_LT(Length(TransformPoint(pivot, turn) - pivot), 1e-12);
    // Scaling about the pivot keeps the pivot where it is.
    EXPECT_LT(Length(pivot * 3 + ScaleChange(pivot, 3).t - pivot), 1e-12);
    EXPECT_NEAR(DepthOf(mapping, ScreenToWorld(mapping, {5, 5}, 7)), 7, 1e-12);
  }
}

TEST_F(ViewportViewTest, DraggingATrackerMovesItsSeedInOneStepAndEscapeCancels) {
  ViewportMapping mapping;
  const HWND view = ShowSolvedTop(mapping);
  ASSERT_TRUE(view);
  const int tracker = 3;
  scene().Begin();
  scene().Put(1, TRACKER, tracker, TRACKER_ISSEED);
  scene().Accept("Seed it");
  const Vector solved = *scene().GetTkSolvedWorld(tracker, scene().CurrentFrame());
  const POINT at = PixelOf(mapping, tracker);

  // Escape during the drag leaves the seed as it was.
  const Vector seed = scene().Get<Vector>(TRACKER, tracker, TRACKER_SEED);
  drive::MouseDown(view, at);
  drive::MouseMove(view, {at.x + 15, at.y});
  drive::MouseMove(view, {at.x + 30, at.y});
  drive::Key(VK_ESCAPE);
  drive::MouseUp(view, {at.x + 30, at.y});
  drive::Settle();
  EXPECT_LT(Length(scene().Get<Vector>(TRACKER, tracker, TRACKER_SEED) - seed), 1e-12);

  drive::Drag(view, at, {at.x + 30, at.y - 20});
  drive::Settle();
  std::string name;
  scene().UndoName(name);
  EXPECT_EQ(name, "3D Move");
  EXPECT_EQ(scene().SelectedTrackers(), std::vector<int>{tracker});
  const Vector moved = scene().Get<Vector>(TRACKER, tracker, TRACKER_SEED);
  EXPECT_NEAR(moved.x, solved.x + 30 / mapping.pixelsPerUnit, 1e-6);
  EXPECT_NEAR(moved.y, solved.y + 20 / mapping.pixelsPerUnit, 1e-6);
  EXPECT_NEAR(moved.z, solved.z, 1e-9);
  scene().Undo();
  EXPECT_LT(Length(scene().Get<Vector>(TRACKER, tracker, TRACKER_SEED) - seed), 1e-12);

  // The crash report would show the presses and the drag, each move only once while nothing changes.
  const std::vector<std::string> crumbs = CrashBreadcrumbs();
  const auto count = [&](std::string_view start) {
    return std::ranges::count_if(crumbs, [&](const std::string& c) { return c.find(start) != std::string::npos; });
  };
  EXPECT_GE(count("WM_LBUTTONDOWN HWND"), 2);
  EXPECT_GE(count("dragging 3 status: Holding"), 1);
}

}  // namespace

namespace {

TEST_F(ViewportViewTest, TheContextMenuChoosesTheToolAndShowsItsState) {
  ViewportMapping mapping;
  const HWND view = ShowSolvedTop(mapping);
  ASSERT_TRUE(view);
  drive::WhenModal([] { drive::ChooseMenuItem(nullptr, {"Rotate"}); });
  drive::Click(view, {mapping.width / 3, mapping.height / 3}, drive::Button::Right);
  drive::Settle();
  EXPECT_EQ(scene().tool_type, 1);
  // A right drag zooms instead of opening the menu.
  {
    drive::ModalDismisser none;
    drive::Drag(view, {mapping.width / 2, mapping.height / 2}, {mapping.width / 2, mapping.height / 2 - 60},
                drive::Button::Right);
    drive::Settle();
    EXPECT_EQ(none.Dismissed(), 0);
  }
  // The command port reaches the same menu, and its commands by id.
  EXPECT_NE(SendMessage(view, WM_PREPAREVIEWMENU, 0, 0), 0);
  SendMessage(view, WM_COMMAND, IDM_VPT_SCALE, 0);
  EXPECT_EQ(scene().tool_type, 2);
  const int spacing = scene().show_viewport_spacing;
  SendMessage(view, WM_COMMAND, IDM_VPT_SHOWVPSPC, 0);
  EXPECT_NE(scene().show_viewport_spacing, spacing);
  // Create, Lock Selection and Object Coordinates are the 3-D panel's buttons.
  for (const auto& [id, value] : {std::pair{IDM_VPT_CREATE, &InterfaceState::create_msh_mode},
                                  {IDM_VPT_LOCKSEL, &InterfaceState::should_lock},
                                  {IDM_VPT_WLD_OBJ, &InterfaceState::tool_cosys}}) {
    const int before = scene().*value;
    SendMessage(view, WM_COMMAND, id, 0);
    EXPECT_NE(scene().*value, before) << id;
    SendMessage(view, WM_COMMAND, id, 0);
    EXPECT_EQ(scene().*value, before) << id;
  }
  // With a tracker selected the mesh items are grey; with a mesh, Show/Hide is ticked and Delete is offered, but Reload
  // only for a mesh read from a file.
  const auto state = [&](int id) {
    const HMENU menu = HMENU(SendMessage(view, WM_PREPAREVIEWMENU, 0, 0));
    MENUITEMINFO info;
    info.fMask = MIIM_STATE;
    EXPECT_TRUE(GetMenuItemInfo(menu, UINT(id), false, &info)) << id;
    return info.fState;
  };
  const int meshItems[] = {IDM_VPT_SHOWHIDE, IDM_VPT_CAST, IDM_VPT_CATCH, IDM_VPT_DELETE, IDM_IMP_RELOAD};
  scene().Begin();
  scene().SetTkSelected(0, true);
  scene().Accept("Select");
  for (const int id : meshItems) EXPECT_EQ(state(id) & MFS_GRAYED, MFS_GRAYED) << id;
  scene().Begin();
  const int mesh = NewMesh(scene());
  scene().Put(1, MESH, mesh, MESH_SHOW);
  scene().Put(2, MESH, mesh, MESH_SHADOW);
  scene().ClearTkSelection();
  SelectMesh(scene(), mesh, true);
  scene().Accept("Mesh");
  EXPECT_EQ(state(IDM_VPT_SHOWHIDE), MFS_CHECKED);
  EXPECT_EQ(state(IDM_VPT_CAST), MFS_CHECKED);
  EXPECT_EQ(state(IDM_VPT_CATCH), 0u);
  EXPECT_EQ(state(IDM_VPT_DELETE), 0u);
  EXPECT_EQ(state(IDM_IMP_RELOAD) & MFS_GRAYED, MFS_GRAYED);
  SendMessage(view, WM_COMMAND, IDM_VPT_SHOWHIDE, 0);
  drive::Settle();
  EXPECT_EQ(scene().GetOr(1, MESH, mesh, MESH_SHOW), 0);

  // The path items are the main window's, reached through the view's menu.
  for (const auto& [id, shown] : {std::pair{IDM_VIEW_SELPATH, 2}, {IDM_VIEW_NOPATH, 0}, {IDM_VIEW_ALLPATH, 1}}) {
    SendMessage(view, WM_COMMAND, WPARAM(id), 0);
    drive::Settle();
    EXPECT_EQ(scene().show_path, shown) << id;
  }
  // So are the GeoH editing switches, ticked in the view's menu.
  for (const int id : {IDM_EDIT_PIVOTS, IDM_EDIT_LOCKCHILDREN, IDM_EDIT_ADJUSTRIG}) {
    EXPECT_EQ(state(id), 0u) << id;
    SendMessage(view, WM_COMMAND, WPARAM(id), 0);
    drive::Settle();
    EXPECT_EQ(state(id), MFS_CHECKED) << id;
  }
  EXPECT_TRUE(scene().edit_pivots && scene().lock_children && scene().adjust_rig);
}

TEST_F(ViewportViewTest, PanAndZoomAreKeptWhenTheViewIsMadeAgain) {
  ViewportMapping mapping;
  const HWND view = ShowSolvedTop(mapping);
  ASSERT_TRUE(view);
  // Zoom in two steps about a point off the centre, then save: the zoom is stored per pixel of width.
  const int x = mapping.width / 4, y = mapping.height / 3;
  SendMessage(view, WM_VIEWWHEEL, WPARAM(240) << 16, LPARAM(x | (y << 16)));
  WheelZoom(mapping, 240, x, y);
  SendMessage(view, WM_SAVEVIEWSTATE, 0, 0);
  double saved = 0;
  MvPoint centre;
  {
    ViewStateEdit edit;
    ASSERT_TRUE(VuCache::ExamineView(edit, IDM_VIEW_FILLWIN, int(PaneKind::ViewportTop)));
    saved = edit.GetDouble("siscale");
    centre = edit.GetPoint("ori");
  }
  EXPECT_NEAR(saved, mapping.pixelsPerUnit / mapping.width, 1e-12);
  EXPECT_NEAR(centre.x, mapping.centerAcross, 1e-9);
  EXPECT_NEAR(centre.y, mapping.centerUp, 1e-9);

  // Another layout and back makes a new window, which shows what the old one did.
  ShowViewLayout(scene(), "Quad");
  drive::Settle();
  ShowViewLayout(scene(), "Top");
  drive::Settle();
  HWND again = nullptr;
  const auto find = [&](const auto& self, HWND parent) -> void {
    for (HWND child = GetWindow(parent, GW_CHILD); child && !again; child = GetWindow(child, GW_HWNDNEXT)) {
      if (GetClassNameStr(child) == "Viewport" && IsWindowVisible(child)) again = child;
      self(self, child);
    }
  };
  find(find, state().contentWindow);
  ASSERT_TRUE(again);
  const RECT client = GetClientRect(again);
  ViewportMapping restored{.axes = AxesOf(PaneKind::ViewportTop),
                           .centerAcross = centre.x,
                           .centerUp = centre.y,
                           .pixelsPerUnit = saved * std::max<int>(client.right, 1),
                           .width = int(client.right),
                           .height = int(client.bottom)};
  int drawn = 0, inside = 0;
  const COLORREF background = drive::PixelAt(again, {2, 2});
  for (int tracker = 0; tracker < scene().Count(TRACKER); ++tracker) {
    const POINT p = PixelOf(restored, tracker);
    if (p.x < 8 || p.y < 8 || p.x >= restored.width - 8 || p.y >= restored.height - 8) continue;
    ++inside;
    drawn += drive::PixelAt(again, p) != background;
  }
  ASSERT_GT(inside, 0);
  EXPECT_EQ(drawn, inside);
  SendMessage(again, WM_SAVEVIEWSTATE, 0, 0);
  ViewStateEdit edit;
  ASSERT_TRUE(VuCache::ExamineView(edit, IDM_VIEW_FILLWIN, int(PaneKind::ViewportTop)));
  EXPECT_NEAR(edit.GetDouble("siscale"), saved, 1e-12);
  EXPECT_NEAR(edit.GetPoint("ori").x, centre.x, 1e-9);
}

TEST_F(ViewportViewTest, ObjectCoordinatesHoldTheActiveObjectStillOnScreen) {
  ViewportMapping mapping;
  const HWND view = ShowSolvedTop(mapping);
  ASSERT_TRUE(view);
  scene().tool_cosys = 1;
  SendMessage(view, WM_COMMAND, IDM_VPT_ZOOM2FILL);
  drive::Settle();
  ZoomToFill(scene(), mapping);
  const COLORREF background = drive::PixelAt(view, {2, 2});
  std::vector<POINT> trackerPixels;
  for (const int frame : {3, 15}) {
    scene().SetFrame(frame);
    scene().RedrawAll();
    drive::Settle();
    mapping.local = ViewportLocal(scene(), frame);
    Transform now;
    ASSERT_GE(scene().GetObjSolveTransform(0, frame, now), KEY_VALID);
    const MvPoint camera = mapping.ToWindow(now.t);
    // The camera sits where the view's centre of its own frame puts it, the same pixel at every frame.
    EXPECT_NEAR(camera.x, mapping.width / 2 - mapping.centerAcross * mapping.pixelsPerUnit, 1e-6);
    const int x = int(std::lround(camera.x)), y = int(std::lround(camera.y));
    int drawn = 0;
    for (int dx = -4; dx <= 4; ++dx) drawn += drive::PixelAt(view, {x + dx, y - 4}) != background;
    EXPECT_GT(drawn, 4) << frame;
    trackerPixels.push_back(PixelOf(mapping, 0));
    EXPECT_NE(drive::PixelAt(view, trackerPixels.back()), background) << frame;
  }
  // The still scene moves around it.
  EXPECT_TRUE(trackerPixels[0].x != trackerPixels[1].x || trackerPixels[0].y != trackerPixels[1].y);
}

}  // namespace

namespace {

TEST_F(ViewportViewTest, InCreateModeTheMouseMakesABoxOnTheViewsPlane) {
  ViewportMapping mapping;
  const HWND view = ShowSolvedTop(mapping);
  ASSERT_TRUE(view);
  scene().create_msh_mode = 1;
  scene().create_type = int(MeshKind::Box);
  const int meshes = scene().Count(MESH);
  const POINT from = {100, 100}, to = {160, 130};
  // The base, then the height from the next moves and press.
  drive::Drag(view, from, to);
  EXPECT_EQ(scene().Count(MESH), meshes + 1);
  drive::MouseMove(view, {160, 100});
  drive::Click(view, {160, 100});
  drive::Settle();
  std::string name;
  scene().UndoName(name);
  EXPECT_EQ(name, "Created mesh object");
  const int box = meshes;
  // Seen from the top, the base spans the drag in world units.
  const Vector scale = scene().Get<Vector>(MESH, box, MESH_SCALE);
  EXPECT_NEAR(scale.x, 60 / mapping.pixelsPerUnit, 1e-6);
  EXPECT_NEAR(scale.y, 30 / mapping.pixelsPerUnit, 1e-6);
  EXPECT_NEAR(scale.z, 30 / mapping.pixelsPerUnit, 1e-6);
  scene().Undo();
  EXPECT_EQ(scene().Count(MESH), meshes);
  scene().create_msh_mode = 0;
}

}  // namespace

namespace {

// A GeoH parent with one child, a bone 80 pixels long across a Top viewport: a drag of the bone moves the parent's
// pose, or with Edit Pivots its pivot, and in the scale tool lengthens the bone; each drag is one undo step.
TEST_F(ViewportViewTest, DraggingAGeoHBoneFollowsTheGeoHSwitches) {
  ViewportMapping mapping;
  const HWND view = ShowSolvedTop(mapping);
  ASSERT_TRUE(view);
  const int frame = scene().CurrentFrame();
  const Vector base = *scene().GetTkSolvedWorld(0, frame);
  Vector across;
  across[mapping.axes.across] = mapping.axes.acrossSign * 80 / mapping.pixelsPerUnit;
  scene().Begin();
  const int parent = scene().NewGeoHObject(0, frame), child = scene().NewGeoHObject(0, frame, parent);
  scene().SetGeoPivot(parent, Transform::Translation(base));
  scene().SetGeoPivot(child, Transform::Translation(across));
  scene().SetGeoKeyFrame(parent, frame, false);
  ASSERT_TRUE(GeoHTrack(scene(), parent, frame, kGeoSceneDirection, true));
  scene().ClearTkSelection();
  scene().Accept("Rig");
  drive::Settle();
  const auto solved = [&](int object) {
    Transform xf;
    scene().GetObjSolveTransform(object, frame, xf);
    return xf.t;
  };
  const MvPoint middle = mapping.ToWindow(base + across / 2);
  const POINT at{int(std::lround(middle.x)), int(std::lround(middle.y))};
  const Vector step = ScreenToWorld(mapping, {at.x, at.y + 30}) - ScreenToWorld(mapping, {at.x, at.y});
  const auto lastStep = [&] {
    std::string name;
    scene().UndoName(name);
    return name;
  };
  EXPECT_LT(Length(solved(child) - (base + across)), 1e-9);

  // The pose: with Adjust Rig every joint takes the move, at a new key frame.
  scene().adjust_rig = 1;
  drive::Drag(view, at, {at.x, at.y + 30});
  drive::Settle();
  EXPECT_EQ(lastStep(), "3D Move");
  ASSERT_TRUE(MakeSelectionThing(scene()));
  EXPECT_EQ(MakeSelectionThing(scene())->ObjectIndex(), parent);
  EXPECT_TRUE(scene().IsGeoKeyFrame(parent, frame));
  EXPECT_LT(Length(solved(parent) - (base + step)), 1e-6);
  EXPECT_LT(Length(solved(child) - (base + across + step)), 1e-6);
  scene().Undo();
  EXPECT_LT(Length(solved(parent) - base), 1e-9);
  EXPECT_FALSE(scene().IsGeoKeyFrame(parent, frame));
  scene().adjust_rig = 0;

  // The pivot, with Lock Children: the child stays where it stood.
  scene().edit_pivots = 1;
  scene().lock_children = 1;
  drive::Drag(view, at, {at.x, at.y + 30});
  drive::Settle();
  EXPECT_EQ(lastStep(), "3D Move");
  EXPECT_LT(Length(scene().GetGeoPivotW(parent, frame).t - (base + step)), 1e-6);
  EXPECT_LT(Length(scene().GetGeoPivotW(child, frame).t - (base + across)), 1e-6);
  scene().Undo();
  EXPECT_LT(Length(scene().GetGeoPivotW(parent, frame).t - base), 1e-9);

  // Scaling on the bone with Edit Pivots lengthens it: up 400 pixels is ten times.
  scene().tool_type = 2;
  drive::Drag(view, at, {at.x, at.y - 200});
  drive::Settle();
  EXPECT_EQ(lastStep(), "3D Scale");
  EXPECT_NEAR(Length(scene().GetGeoPivot(child).t), Length(across) * std::sqrt(10.0), 1e-6 * Length(across));
  EXPECT_LT(Length(scene().GetGeoPivotW(parent, frame).t - base), 1e-9);
  scene().Undo();
  EXPECT_LT(Length(scene().GetGeoPivot(child).t - across), 1e-12);
}

// "Show Names in Viewports" alone names every drawn tracker, under its mark in its colour; a flash shows rings in
// both of its phases.
TEST_F(ViewportViewTest, NamesInViewportsNameEveryTrackerAndFlashRingsShowInBothPhases) {
  ViewportMapping mapping;
  const HWND view = ShowPaintedTop(mapping);
  ASSERT_TRUE(view);
  constexpr int t = 0;
  scene().Begin();
  scene().Put(0xFF00FF, TRACKER, t, TRACKER_COLOR);
  scene().SetTkName(t, "WWWWWW");
  scene().ClearTkSelection();
  scene().Accept("Tracker");
  const POINT mark = PixelOf(mapping, t);
  std::vector<POINT> below;
  for (int dy = 7; dy < 22; ++dy)
    for (int dx = -20; dx <= 20; ++dx) below.push_back({mark.x + dx, mark.y + dy});
  const auto named = [&](int taffy) {
    scene().taffy_flags = taffy;
    // The text is smoothed: its strokes are near magenta.
    return std::ranges::count_if(Repainted(view, below), [](COLORREF c) {
             return (c & 0xFF) > 0xB0 && (c >> 8 & 0xFF) < 0x40 && (c >> 16 & 0xFF) > 0xB0;
           }) > 10;
  };
  EXPECT_TRUE(named(TAFFY_LABELS));
  EXPECT_FALSE(named(0));
  EXPECT_FALSE(named(TAFFY_ALL_NAMES));
  scene().taffy_flags = 0;

  const COLORREF ring = PrefColor(UiColor::FlashOutline) & 0xFFFFFF;
  const std::vector<POINT> onRing = {{mark.x + 20, mark.y}, {mark.x - 20, mark.y}, {mark.x, mark.y + 20}};
  state().flashTrackers = {t};
  for (const int phase : {1, 0}) {
    state().flashState = phase;
    EXPECT_GE(std::ranges::count(Repainted(view, onRing), ring), 2) << phase;
  }
  state().flashState = -1;
  state().flashTrackers.clear();
  EXPECT_EQ(std::ranges::count(Repainted(view, onRing), ring), 0);
}

TEST_F(ViewportViewTest, TrackersTakeTheFlashSelectionOwnColourOrTheirKindsColour) {
  scene().Begin();
  MakeSolvedScene(scene(), {.frames = 4, .trackers = 1});
  scene().Accept("Solved");
  constexpr int t = 0;
  constexpr PackedColor kNone = 0x818283;
  struct Case {
    const char* what;
    bool selected, own, flashing, exportable, zeroWeight;
    int blip;
    PackedColor own_color;
    std::optional<UiColor> marker, name;  // none: the tracker's own colour
  };
  const Case cases[] = {
      {"supervised", false, true, false, true, false, -1, kNone, UiColor::View3DTrackers, UiColor::View3DTrackers},
      {"automatic", false, true, false, true, false, 3, kNone, UiColor::CamVuAutoTrackers, UiColor::CamVuAutoTrackers},
      {"not exported", false, true, false, false, false, -1, kNone, UiColor::View3DTrackersNotExported,
       UiColor::View3DTrackersNotExported},
      {"zero weight", false, true, false, false, true, -1, kNone, UiColor::CamVuZWTTrackers, UiColor::CamVuZWTTrackers},
      {"coloured", false, true, false, true, true, -1, 0x123456, std::nullopt, std::nullopt},
      {"another object's", false, false, false, true, false, -1, 0x123456, UiColor::View3DOtherTrackers,
       UiColor::View3DOtherTrackers},
      {"selected", true, true, false, true, false, -1, 0x123456, UiColor::View3DSelectedTrackers,
       UiColor::View3DSelectedTrackers},
      {"flashing", true, true, true, true, false, -1, kNone, UiColor::FlashOn, UiColor::View3DSelectedTrackers},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    scene().Begin();
    scene().Put(int(c.exportable), TRACKER, t, TRACKER_EXPORTABLE);
    scene().Put(int(c.zeroWeight), TRACKER, t, TRACKER_ISZWT);
    scene().Put(c.blip, TRACKER, t, TRACKER_BLIP);
    scene().Put(int(c.own_color), TRACKER, t, TRACKER_COLOR);
    scene().Accept("Tracker");
    state().flashState = c.flashing ? 1 : -1;
    state().flashTrackers = {t};
    const auto colour = [&](std::optional<UiColor> entry) {
      return Color::FromPacked(entry ? PrefColor(*entry) : c.own_color);
    };
    EXPECT_EQ(ViewportTrackerColor(scene(), t, c.selected, c.own, true), colour(c.marker));
    EXPECT_EQ(ViewportTrackerColor(scene(), t, c.selected, c.own, false), colour(c.name));
  }
  state().flashState = -1;
  state().flashTrackers.clear();
}

}  // namespace

namespace {

TEST(ViewportEditTest, TheLassoIsDrawnInEightPixelDashesThatTurnCorners) {
  // A right triangle of sides 10, 5 and sqrt(125), closed back to its start: a dash of 8 along the first side, then
  // 2 + 5 + 1 pixels black round the corner, 8 white along the long side (from 1 to 9 of its 11.18 pixels), the rest
  // black. Points on the long side are rounded to whole pixels.
  const std::vector<MvPoint> triangle = {{0, 0}, {10, 0}, {10, 5}};
  const std::vector<LassoDash> dashes = LassoDashes(triangle);
  const struct {
    IPoint from, to;
    bool white;
  } expected[] = {{{0, 0}, {8, 0}, true},   {{8, 0}, {10, 0}, false}, {{10, 0}, {10, 5}, false},
                  {{10, 5}, {9, 5}, false}, {{9, 5}, {2, 1}, true},   {{2, 1}, {0, 0}, false}};
  ASSERT_EQ(dashes.size(), std::size(expected));
  for (size_t i = 0; i < dashes.size(); ++i) {
    EXPECT_EQ(dashes[i].from, expected[i].from) << i;
    EXPECT_EQ(dashes[i].to, expected[i].to) << i;
    EXPECT_EQ(dashes[i].white, expected[i].white) << i;
  }
  // A dash that ends on a corner starts the next side in the other colour.
  const std::vector<LassoDash> square = LassoDashes(std::vector<MvPoint>{{0, 0}, {8, 0}, {8, 8}, {0, 8}});
  ASSERT_EQ(square.size(), 4u);
  EXPECT_TRUE(square[0].white && !square[1].white && square[2].white && !square[3].white);
  EXPECT_TRUE(LassoDashes(std::vector<MvPoint>{{3, 4}}).empty());
}

TEST(WireModelTest, TheCameraIconHasItsBodyLensAndSpokedReel) {
  const WireModel& model = CameraIconModel();
  const auto hasEdge = [&](const Vector& a, const Vector& b) {
    for (size_t i = 0; i + 1 < model.size(); i += 2)
      if ((Distance(model[i], a) < 1e-4 && Distance(model[i + 1], b) < 1e-4) ||
          (Distance(model[i], b) < 1e-4 && Distance(model[i + 1], a) < 1e-4))
        return true;
    return false;
  };
  EXPECT_TRUE(hasEdge({0, 0, 0}, {0.25, 0.25, -0.5}));                       // the lens pyramid
  EXPECT_TRUE(hasEdge({0.25, -0.25, 0}, {0.25, -0.25, 0.5}));                // the body
  EXPECT_TRUE(hasEdge({0.1, 0.44518, 0.24685}, {0.1, 0.26033, 0.30337}));    // a spoke of the first reel
  EXPECT_TRUE(hasEdge({0.1, 0.26033, 0.30337}, {-0.1, 0.26033, 0.30337}));   // across the reel's rims
  EXPECT_TRUE(hasEdge({-0.1, 0.44518, 0.24685}, {-0.1, 0.26033, 0.30337}));  // and of the second
}

TEST_F(ViewportViewTest, TheCameraIsDrawnAsItsIconAndPickedByIt) {
  ViewportMapping mapping;
  const HWND view = ShowPaintedTop(mapping);
  ASSERT_TRUE(view);
  const int camera = 0, frame = scene().CurrentFrame();
  Transform pose;
  scene().GetObjDisplayTransform(camera, frame, pose);
  // The lens's far corners lie well away from the camera's centre: at 7% of the view's width, the icon spans tens of
  // pixels, where a mark of a few pixels would not reach.
  const double size = PrefDouble(Pref::camScale) * mapping.width / mapping.pixelsPerUnit;
  const MvPoint centre = mapping.ToWindow(pose.t);
  MvPoint corner = centre;
  for (const Vector& c : {Vector(0.25, 0.25, -0.5), Vector(-0.25, 0.25, -0.5), Vector(0.25, -0.25, -0.5)}) {
    const MvPoint p = mapping.ToWindow(TransformPoint(c * size, pose));
    if (std::hypot(p.x - centre.x, p.y - centre.y) > std::hypot(corner.x - centre.x, corner.y - centre.y)) corner = p;
  }
  ASSERT_GT(std::hypot(corner.x - centre.x, corner.y - centre.y), 15);
  const POINT at{int(std::lround(corner.x)), int(std::lround(corner.y))};
  std::vector<POINT> around;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) around.push_back({at.x + dx, at.y + dy});
  const COLORREF colour = scene().Get<int>(OBJECT, camera, OBJ_COLOR) & 0xFFFFFF;
  const std::vector<COLORREF> pixels = Repainted(view, around);
  EXPECT_NE(std::ranges::find(pixels, colour), pixels.end());
  const ThingPtr picked = ViewportPick(scene(), mapping, frame, {at.x, at.y});
  ASSERT_TRUE(picked);
  EXPECT_EQ(picked->ObjectIndex(), camera);
}

}  // namespace
