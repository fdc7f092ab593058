#include "ui/viewports/viewport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/base/log.h"
#include "core/os/assertion.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/input.h"
#include "core/platform/window.h"
#include "engine/constraints/cns_draw.h"
#include "engine/geoh/geoh_track.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/primitives.h"
#include "engine/raster/map3d.h"
#include "scene/items/attributes/constraint.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/mrvi.h"
#include "scene/items/things/thing.h"
#include "scene/items/things/thing_kind.h"
#include "scene/items/tracker_access.h"
#include "ui/gl/object_creator.h"
#include "ui/gl/selection_text.h"
#include "ui/solver/coordinate_pick.h"
#include "ui/viewports/viewport_edit.h"
#include "viewport_fixture.h"
#include "widgets/cursors.h"

namespace {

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

// Each gesture shows its cursor while the button is down, and a transform drag the tool's.
TEST_F(ViewportViewTest, AGestureShowsItsCursorWhileTheButtonIsDown) {
  ViewportMapping mapping;
  const HWND view = ShowSolvedTop(mapping);
  ASSERT_TRUE(view);
  const auto shown = [] {
    const HCURSOR cursor = SetCursor(nullptr);
    SetCursor(cursor);
    return cursor;
  };
  const POINT empty{2, mapping.height - 2}, tracker = PixelOf(mapping, LoneTracker(mapping));
  struct Case {
    drive::Button button;
    POINT from, to;
    int held, dragged;
  } cases[] = {
      {drive::Button::Left, empty, empty, IDC_CROSS, IDC_CROSS},
      {drive::Button::Left, tracker, {tracker.x + 20, tracker.y}, IDC_CROSS, kCursorMove},
      {drive::Button::Middle, empty, {empty.x + 20, empty.y}, IDC_SIZEALL, IDC_SIZEALL},
      {drive::Button::Right, empty, {empty.x, empty.y - 20}, kCursorZoom, kCursorZoom},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.held);
    SetCursor(LoadAppCursor(IDC_HAND));
    drive::MouseDown(view, c.from, c.button);
    const HCURSOR held = shown();
    drive::MouseMove(view, c.to);
    const HCURSOR dragged = shown();
    if (c.button == drive::Button::Right) drive::Key(VK_ESCAPE);  // no context menu
    drive::MouseUp(view, c.to, c.button);
    drive::Settle();
    EXPECT_EQ(held, LoadAppCursor(c.held));
    EXPECT_EQ(dragged, LoadAppCursor(c.dragged));
  }
  scene().Undo();
}

TEST_F(ViewportViewTest, ClickingThreeTrackersSetsUpThreePointCoordinates) {
  ViewportMapping mapping;
  const HWND view = ShowSolvedTop(mapping);
  ASSERT_TRUE(view);
  CoordSetupStep(scene()) = CoordinateStep::Origin;
  // The plane click offers to apply the set-up by solving again; this test declines.
  drive::ModalDismisser dismiss;
  // The pick is made at the press, ahead of an armed creation tool, and takes no hold of the mouse.
  scene().create_msh_mode = 1;
  scene().create_type = int(MeshKind::Box);
  const int meshes = scene().Count(MESH);
  drive::MouseDown(view, PixelOf(mapping, 0));
  drive::Settle();
  const CoordinateStep afterPress = CoordSetupStep(scene());
  const bool captured = GetCapture() == view;
  drive::MouseUp(view, PixelOf(mapping, 0));
  drive::Settle();
  scene().create_msh_mode = 0;
  EXPECT_EQ(afterPress, CoordinateStep::LeftRight);
  EXPECT_FALSE(captured);
  EXPECT_EQ(scene().Count(MESH), meshes);
  drive::Click(view, PixelOf(mapping, 1));
  drive::Settle();
  // The origin and the axis tracker got their locks; the axis tracker, picked last, is the selection.
  const auto lockOf = [&](int tracker) { return scene().Get<int>(TRACKER, tracker, TRACKER_AXLOCK) & TKLOCK_ANY; };
  const auto selected = scene().SelectedTrackers();
  ASSERT_EQ(selected.size(), 1u);
  EXPECT_EQ(CoordSetupStep(scene()), CoordinateStep::Plane);
  EXPECT_EQ(lockOf(0), TKLOCK_ANY);
  EXPECT_EQ(selected[0], 1);
  EXPECT_EQ(lockOf(1), TKLOCK_XYZ);
  // On a solved scene the axis tracker keeps its distance from the origin: the scale stays.
  EXPECT_NEAR(scene().Get<Vector>(TRACKER, 1, TRACKER_SEED).x, Distance(scene().GetTkSolved(0), scene().GetTkSolved(1)),
              1e-12);
  drive::Click(view, PixelOf(mapping, 2));
  drive::Settle();
  EXPECT_EQ(CoordSetupStep(scene()), CoordinateStep::Off);
  EXPECT_EQ(lockOf(2), TKLOCK_Z | TKLOCK_ZERO);
  EXPECT_GE(dismiss.Dismissed(), 1);
}

// A shown constraint's graphic, away from every tracker, gives its summary as the tip, ahead of what lies under it;
// a click there takes nothing, as a viewport does not select constraints.
TEST_F(ViewportViewTest, AConstraintUnderThePointerGivesItsSummaryAsTheTipAndIsNotSelected) {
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
  // Over a tracker the tip is its name, with the code of its kind.
  std::string tip;
  int code = 5;
  const POINT mark = PixelOf(mapping, a);
  ASSERT_TRUE(ViewportTipAt(scene(), mapping, scene().CurrentFrame(), {int(mark.x), int(mark.y)}, tip, code));
  EXPECT_EQ(tip, scene().GetS(TRACKER, a, TRACKER_NAME));
  EXPECT_EQ(code,
            scene().Get<int>(TRACKER, a, TRACKER_BLIP) >= 0 ? kViewportAutoTrackerTip : kViewportSupervisedTrackerTip);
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
  const IPoint on{int(std::lround(onLine.x)), int(std::lround(onLine.y))};
  const int frame = scene().CurrentFrame();
  code = 5;  // a constraint's tip leaves the code as it was
  ASSERT_TRUE(ViewportTipAt(scene(), mapping, frame, on, tip, code));
  EXPECT_EQ(tip, ConstraintTip(scene(), c));
  EXPECT_FALSE(tip.empty());
  EXPECT_EQ(code, 5);
  EXPECT_FALSE(ViewportPick(scene(), mapping, frame, on));
  // Nowhere near anything there is no tip.
  EXPECT_FALSE(ViewportTipAt(scene(), mapping, frame, {2, mapping.height - 2}, tip, code));
  EXPECT_EQ(code, kViewportOtherTip);
  scene().Begin();
  Trackers(scene()).SetTkSelected(a, true);
  scene().Accept("Select");
  drive::Click(view, {on.x, on.y});
  drive::Settle();
  const ThingPtr selected = MakeSelectionThing(scene());
  EXPECT_FALSE(selected && selected->Kind() == THING_CONSTRAINT);
  EXPECT_TRUE(scene().SelectedTrackers().empty());
  std::string undo;
  scene().UndoName(undo);
  EXPECT_EQ(undo, "Deselect in viewport");
}

TEST_F(ViewportViewTest, TheReadoutNamesASelectionChangedByKeyOrUndoWithoutAMove) {
  ViewportMapping mapping;
  const HWND view = ShowSolvedTop(mapping);
  ASSERT_TRUE(view);
  std::string shown;
  WatchStatusLine(shown);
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
  StopWatchingStatusLine();
  EXPECT_TRUE(noneShown) << shown;
  ASSERT_TRUE(allSelected);
  ASSERT_NE(all, none);
  EXPECT_NE(afterKey.find("Sel: " + all), std::string::npos) << afterKey;
  EXPECT_NE(afterUndo.find("Sel: " + none), std::string::npos) << afterUndo;
}

// The readout gives the point under the pointer as the user types positions: with Y up, the view's Z is Y and its
// Y is -Z.
TEST_F(ViewportViewTest, TheReadoutShowsThePointInTheScenesAxisSetting) {
  ViewportMapping mapping;
  const HWND view = ShowSolvedTop(mapping);
  ASSERT_TRUE(view);
  std::string shown;
  WatchStatusLine(shown);
  const POINT at{mapping.width / 3, mapping.height / 4};
  const Vector world = ScreenToWorld(mapping, {at.x, at.y});
  const auto readout = [&](double x, double y, double z) {
    char text[120];
    std::snprintf(text, sizeof text, "X: %10.3lf\tY: %10.3lf\tZ: %10.3lf\t", x, y, z);
    return std::string(text);
  };
  const auto shownAt = [&](int axes) {
    scene().Begin();
    scene().Put(axes, SCENE, SCENE_AXES);
    scene().Accept("Axes");
    drive::MouseMove(view, {at.x + 1, at.y});
    drive::MouseMove(view, at);
    drive::Settle();
    return shown;
  };
  const std::string zUp = shownAt(0), yUp = shownAt(1), yUpLeft = shownAt(2);
  StopWatchingStatusLine();
  ASSERT_GT(std::abs(world.y), 0.01);
  EXPECT_TRUE(zUp.starts_with(readout(world.x, world.y, world.z))) << zUp;
  EXPECT_TRUE(yUp.starts_with(readout(world.x, world.z, -world.y))) << yUp;
  EXPECT_TRUE(yUpLeft.starts_with(readout(world.x, world.z, world.y))) << yUpLeft;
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
  const int lone = LoneTracker(mapping);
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

// A click or a lasso takes only a tracker that the view draws: not a hidden one, nor one of another object while the
// view shows only the active object's.
TEST_F(ViewportViewTest, PickingLeavesTrackersTheViewDoesNotDraw) {
  ViewportMapping mapping;
  const HWND view = ShowSolvedTop(mapping);
  ASSERT_TRUE(view);
  const int lone = LoneTracker(mapping);
  ASSERT_GE(lone, 0);
  const POINT at = PixelOf(mapping, lone);
  // Whether a click selects it, and whether a lasso around it does, each from no selection.
  const auto clickAndLasso = [&] {
    const auto clear = [&] {
      scene().Begin();
      scene().ClearTkSelection();
      scene().Accept("Clear");
    };
    clear();
    drive::Click(view, at);
    drive::Settle();
    const bool clicked = scene().IsTkSelected(lone);
    clear();
    const std::vector<POINT> ring = {
        {at.x - 9, at.y - 9}, {at.x + 9, at.y - 9}, {at.x + 9, at.y + 9}, {at.x - 9, at.y + 9}};
    drive::MouseDown(view, ring[0]);
    for (const POINT& p : ring) drive::MouseMove(view, p);
    drive::MouseMove(view, {ring[0].x, ring[0].y + 1});
    drive::MouseUp(view, {ring[0].x, ring[0].y + 1});
    drive::Settle();
    return std::pair{clicked, scene().IsTkSelected(lone)};
  };
  const std::pair both{true, true}, neither{false, false};
  EXPECT_EQ(clickAndLasso(), both);

  scene().Begin();
  scene().Put(0, TRACKER, lone, TRACKER_SHOWN);
  scene().Accept("Hide");
  EXPECT_EQ(clickAndLasso(), neither);

  scene().Begin();
  scene().Put(1, TRACKER, lone, TRACKER_SHOWN);
  const int other = scene().NewObject();
  scene().Accept("Another object");
  scene().SetActiveObject(other, true);
  scene().view_flags |= VIEW_ONLY_THIS_OBJECT;
  EXPECT_EQ(clickAndLasso(), neither);
  drive::Screenshot(view, "viewport_only_this_object");
  // The tracker's own object active again, the view draws it and picking takes it.
  scene().SetActiveObject(scene().GetTkObject(lone), true);
  EXPECT_EQ(clickAndLasso(), both);
  scene().view_flags &= ~VIEW_ONLY_THIS_OBJECT;
}

// A world point's pixel: its offset from the centre pixel (at the halves of the size, rounded down) rounded to the
// nearest, halves to even; and back.
TEST(ViewportEditTest, WorldToScreenRoundsHalvesToEvenAboutTheCentrePixel) {
  const ViewportMapping mapping{
      .axes = AxesOf(PaneKind::ViewportFront), .pixelsPerUnit = 1, .width = 101, .height = 51};
  struct Case {
    Vector world;
    IPoint pixel;
  } cases[] = {
      {{0, 0, 0}, {50, 25}},    {{0.5, 0, 0}, {50, 25}}, {{1.5, 0, 0}, {52, 25}},
      {{-0.5, 0, 0}, {50, 25}}, {{0, 7, 2.5}, {50, 22}}, {{0, 0, -1.5}, {50, 26}},
  };
  for (const Case& c : cases) {
    const IPoint p = WorldToScreen(mapping, c.world);
    EXPECT_EQ(p.x, c.pixel.x) << c.world.x << " " << c.world.z;
    EXPECT_EQ(p.y, c.pixel.y) << c.world.x << " " << c.world.z;
  }
  const Vector back = ScreenToWorld(mapping, {53, 20});
  EXPECT_NEAR(back.x, 3, 1e-12);
  EXPECT_NEAR(back.z, 5, 1e-12);
}

// The OpenGL paint's own rule: the locked selection shows its square while no manipulator handle is held (the drag
// flag clear or its index negative), when the tool turns or scales or, for a mesh, while pivots are edited; failing
// that, a camera shows its square while the tool turns or scales, and a mesh while pivots are edited. An armed create
// tool plays no part in it.
TEST(ViewportEditTest, TheOpenGLPaintDrawsTheSelectionsPivotSquareWhileNoHandleIsHeld) {
  MrvI scene;
  enum Item { Other, Mesh, Camera };
  const struct {
    Item item;
    bool selection;
    int lock, tool, pivots, flag, index;
    bool drawn;
  } cases[] = {
      // The locked selection, handle idle.
      {Other, true, 1, 1, 0, 0, -1, true},
      {Other, true, 1, 2, 0, 1, -1, true},   // the flag set with a negative index is idle
      {Other, true, 1, 1, 0, 0, 3, true},    // an index with the flag clear is idle
      {Other, true, 1, 0, 1, 0, -1, false},  // pivot editing shows only meshes' squares
      {Mesh, true, 1, 0, 1, 0, -1, true},
      {Mesh, true, 1, 0, 0, 0, -1, false},
      // A held handle hides the selection's square; a mesh's stays while pivots are edited.
      {Other, true, 1, 1, 0, 1, 0, false},
      {Other, true, 1, 2, 0, 1, 3, false},
      {Mesh, true, 1, 1, 0, 1, 3, false},
      {Mesh, true, 1, 1, 1, 1, 3, true},
      // Not locked, or not the selection.
      {Other, true, 0, 1, 0, 0, -1, false},
      {Other, false, 1, 1, 0, 0, -1, false},
      {Mesh, false, 0, 1, 0, 0, -1, false},
      {Mesh, false, 0, 0, 1, 1, 3, true},
      // A camera: while the tool turns or scales, held handle or not; never for pivot editing alone.
      {Camera, false, 0, 1, 0, 1, 3, true},
      {Camera, false, 0, 2, 0, 0, -1, true},
      {Camera, false, 0, 0, 1, 0, -1, false},
      {Camera, true, 1, 1, 0, 1, 3, true},
      {Camera, true, 1, 0, 1, 0, -1, false},
  };
  scene.create_msh_mode = 1;
  scene.create_type = int(MeshKind::Box);
  for (const auto& c : cases) {
    scene.should_lock = c.lock;
    scene.tool_type = c.tool;
    scene.edit_pivots = c.pivots;
    scene.handleDrag = c.flag;
    scene.handleDragIndex = c.index;
    EXPECT_EQ(PivotSquareDrawnGL(scene, c.item == Mesh, c.item == Camera, c.selection), c.drawn)
        << int(c.item) << c.selection << " lock " << c.lock << " tool " << c.tool << " pivots " << c.pivots
        << " handle " << c.flag << "/" << c.index;
  }
}

// A turn or scale shows the selection's pivot square while the selection is locked, unless a create tool is armed
// (create mode with a kind chosen) or an object waits for its next creation stage; a camera keeps its square.
TEST_F(ViewportViewTest, TheSelectionsPivotSquareShowsUnlessACreateToolIsArmed) {
  ViewportMapping mapping;
  const HWND view = ShowSolvedTop(mapping);
  ASSERT_TRUE(view);
  scene().should_lock = 1;
  scene().tool_type = 1;
  const struct {
    int mode, type;
    bool applies;
  } cases[] = {{0, -1, true}, {1, -1, true}, {0, 2, true}, {1, 2, false}};
  for (const auto& c : cases) {
    scene().create_msh_mode = c.mode;
    scene().create_type = c.type;
    EXPECT_EQ(PivotSquareApplies(scene(), false, false, true), c.applies) << c.mode << " " << c.type;
    EXPECT_TRUE(PivotSquareApplies(scene(), false, true, false)) << "a camera's square " << c.mode << " " << c.type;
  }
  // A box whose base is down waits for the press that gives its height: that step is pending even with no kind
  // chosen any more, until it is taken back.
  scene().create_msh_mode = 1;
  scene().create_type = int(MeshKind::Box);
  drive::Drag(view, {100, 100}, {160, 130});
  ASSERT_TRUE(CreateToolPending(scene()));
  scene().create_type = -1;
  EXPECT_FALSE(PivotSquareApplies(scene(), false, false, true));
  EXPECT_TRUE(PivotSquareApplies(scene(), false, true, false));
  CancelCreate(scene());
  EXPECT_TRUE(PivotSquareApplies(scene(), false, false, true));
  ReleaseCapture();
  scene().create_msh_mode = 0;
  scene().create_type = 0;
  scene().should_lock = 0;
  scene().tool_type = 0;
}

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

// A drag of one mesh moves the origin of every selected mesh; an unselected mesh stays as it was.
TEST_F(ViewportViewTest, AMoveWithEditPivotsShiftsTheSelectedMeshesOriginsAndKeepsTheirVertices) {
  ViewportMapping mapping;
  const HWND view = ShowSolvedTop(mapping);
  ASSERT_TRUE(view);
  const int frame = scene().CurrentFrame();
  // In a corner of the view, away from the trackers.
  const Vector bases[] = {ScreenToWorld(mapping, {25, 25}), ScreenToWorld(mapping, {85, 25})};
  scene().Begin();
  scene().ClearTkSelection();
  int meshes[2];
  for (int i = 0; i < 2; ++i) {
    meshes[i] = NewShapeMesh(scene(), MeshKind::Box);
    SetMeshTransform(scene(), meshes[i], frame, Transform::Translation(bases[i]));
  }
  scene().Accept("Boxes");
  const auto worldVertex = [&](int mesh) {
    const Vector scale = scene().Get<Vector>(MESH, mesh, MESH_SCALE);
    return TransformPoint(ComponentProduct(scene().List<Vector>(MESH, mesh, MESH_VTX)[0], scale),
                          GetMeshTransform(scene(), mesh, frame));
  };
  const Vector vertices[] = {worldVertex(meshes[0]), worldVertex(meshes[1])};
  const MvPoint origin = mapping.ToWindow(bases[0]);
  const POINT at{int(std::lround(origin.x)), int(std::lround(origin.y))};
  const Vector step = ScreenToWorld(mapping, {at.x, at.y + 30}) - ScreenToWorld(mapping, {at.x, at.y});
  for (const int selected : {1, 2}) {
    SCOPED_TRACE(selected);
    scene().Begin();
    for (int i = 0; i < 2; ++i) SelectMesh(scene(), meshes[i], i < selected);
    scene().Accept("Select");
    scene().edit_pivots = 1;
    scene().tool_type = 0;
    drive::Settle();
    drive::Drag(view, at, {at.x, at.y + 30});
    drive::Settle();
    scene().edit_pivots = 0;
    ASSERT_TRUE(MakeSelectionThing(scene(), true));
    EXPECT_EQ(MakeSelectionThing(scene(), true)->Kind(), selected == 1 ? THING_MESH : THING_MULTI_MESH);
    for (int i = 0; i < 2; ++i) {
      const Vector expected = i < selected ? bases[i] + step : bases[i];
      EXPECT_LT(Length(GetMeshTransform(scene(), meshes[i], frame).t - expected), 1e-6) << i;
      EXPECT_LT(Length(worldVertex(meshes[i]) - vertices[i]), 1e-6) << "the vertices stay where they were";
    }
    std::string name;
    scene().UndoName(name);
    EXPECT_EQ(name, "3D Move");
    scene().Undo();
    EXPECT_LT(Length(GetMeshTransform(scene(), meshes[0], frame).t - bases[0]), 1e-9);
  }
}

// While meshes are selected a drag moves and scales those meshes, also when a tracker is selected with them, and
// leaves the tracker where it was.
TEST_F(ViewportViewTest, ADragChangesTheSelectedMeshesEvenWithATrackerSelectedToo) {
  ViewportMapping mapping;
  const HWND view = ShowSolvedTop(mapping);
  ASSERT_TRUE(view);
  const int frame = scene().CurrentFrame(), tracker = 3;
  const Vector bases[] = {ScreenToWorld(mapping, {25, 25}), ScreenToWorld(mapping, {85, 25})};
  scene().Begin();
  scene().ClearTkSelection();
  int meshes[2];
  for (int i = 0; i < 2; ++i) {
    meshes[i] = NewShapeMesh(scene(), MeshKind::Box);
    SetMeshTransform(scene(), meshes[i], frame, Transform::Translation(bases[i]));
    SelectMesh(scene(), meshes[i], true);
  }
  scene().Put(1, TRACKER, tracker, TRACKER_ISSEED);
  Trackers(scene()).SetTkSelected(tracker, true);
  scene().Accept("Boxes and a tracker");
  ASSERT_EQ(scene().SelectedTrackers(), std::vector<int>{tracker});
  ASSERT_EQ(scene().List<int>(SCENE, SCENE_SELMESH).size(), 2u);
  const Vector seed = scene().Get<Vector>(TRACKER, tracker, TRACKER_SEED);
  const Vector scale = scene().Get<Vector>(MESH, meshes[0], MESH_SCALE);
  scene().should_lock = 1;
  const POINT at{40, 60};
  // Down 30 pixels: 30 / pixels-per-unit along the view's down direction.
  scene().tool_type = 0;
  drive::Drag(view, at, {at.x, at.y + 30});
  drive::Settle();
  const Vector step = ScreenToWorld(mapping, {at.x, at.y + 30}) - ScreenToWorld(mapping, {at.x, at.y});
  EXPECT_NEAR(Length(step), 30 / mapping.pixelsPerUnit, 1e-9);
  for (int i = 0; i < 2; ++i)
    EXPECT_LT(Length(GetMeshTransform(scene(), meshes[i], frame).t - (bases[i] + step)), 1e-6);
  EXPECT_LT(Length(scene().Get<Vector>(TRACKER, tracker, TRACKER_SEED) - seed), 1e-12);
  std::string name;
  scene().UndoName(name);
  EXPECT_EQ(name, "3D Move");
  scene().Undo();
  // Up 100 pixels scales by 10^(100/400) = 1.7782794100389228.
  scene().tool_type = 2;
  drive::Drag(view, at, {at.x, at.y - 100});
  drive::Settle();
  for (int i = 0; i < 2; ++i)
    EXPECT_LT(Length(scene().Get<Vector>(MESH, meshes[i], MESH_SCALE) - scale * 1.7782794100389228), 1e-9) << i;
  EXPECT_LT(Length(scene().Get<Vector>(TRACKER, tracker, TRACKER_SEED) - seed), 1e-12);
  name.clear();
  scene().UndoName(name);
  EXPECT_EQ(name, "3D Scale");
  scene().Undo();
  scene().should_lock = 0;
  scene().tool_type = 0;
}

// A turn of a locked selection goes about its pivot square when pressed there, else about the point pressed, also
// after Control changes its rate.
TEST_F(ViewportViewTest, ATurnPressedAwayFromThePivotSquareGoesAboutThePressPoint) {
  ViewportMapping mapping;
  const HWND view = ShowSolvedTop(mapping);
  ASSERT_TRUE(view);
  const int frame = scene().CurrentFrame();
  const Vector base = ScreenToWorld(mapping, {25, 25});
  scene().Begin();
  scene().ClearTkSelection();
  const int mesh = NewShapeMesh(scene(), MeshKind::Box);
  SetMeshTransform(scene(), mesh, frame, Transform::Translation(base));
  SelectMesh(scene(), mesh, true);
  scene().Accept("Box");
  scene().should_lock = 1;
  scene().tool_type = 1;
  const MvPoint square = mapping.ToWindow(base);
  const POINT onSquare{int(std::lround(square.x)), int(std::lround(square.y))}, away{85, 25};
  for (const POINT press : {onSquare, away}) {
    SCOPED_TRACE(press.x);
    drive::Settle();
    drive::Drag(view, press, {press.x, press.y + 30});
    drive::Settle();
    const Vector moved = GetMeshTransform(scene(), mesh, frame).t;
    if (press.x == onSquare.x) {
      EXPECT_LT(Length(moved - base), 1e-6);
    } else {
      const Vector pivot = ScreenToWorld(mapping, {press.x, press.y}, DepthOf(mapping, base));
      EXPECT_GT(Length(moved - base), 0.1 * Length(base - pivot));
      EXPECT_NEAR(Length(moved - pivot), Length(base - pivot), 1e-6 * Length(base - pivot));
    }
    scene().Undo();
  }
  {
    // Pressing Control part way through the turn changes the rate from there on; the turn stays about the press point.
    drive::Settle();
    const POINT press{85, 25};
    drive::MouseDown(view, press);
    drive::MouseMove(view, {85, 40});
    drive::MouseMove(view, {85, 55});
    // 31 pixels at a third of a degree, the last with Control pressed; then one pixel more at 1/216 degree.
    drive::MouseMove(view, {85, 56}, drive::kControl);
    drive::MouseMove(view, {85, 57}, drive::kControl);
    drive::MouseUp(view, {85, 57}, drive::Button::Left, drive::kControl);
    drive::Settle();
    const Vector pivot = ScreenToWorld(mapping, {press.x, press.y}, DepthOf(mapping, base));
    const Vector from = base - pivot, to = GetMeshTransform(scene(), mesh, frame).t - pivot;
    EXPECT_NEAR(Length(to), Length(from), 1e-6 * Length(from));
    const double degrees = std::acos(std::clamp(Dot(from, to) / (Length(from) * Length(to)), -1.0, 1.0)) * 180 / M_PI;
    EXPECT_NEAR(degrees, 31.0 / 3 + 1.0 / 216, 1e-6);
    scene().Undo();
  }
  scene().should_lock = 0;
  scene().tool_type = 0;
}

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
  // The unfinished box keeps the mouse until the press that gives its height.
  EXPECT_EQ(GetCapture(), view);
  const std::vector<std::string> crumbs = CrashBreadcrumbs();
  EXPECT_TRUE(std::ranges::any_of(crumbs, [](const std::string& c) {
    return c.starts_with("WM_MOUSEMOVE") && c.find("dragging 2 status:") != std::string::npos;
  })) << "the creation drag is state 2 in the crash report";
  // Off the view it lets the mouse go, so that a press elsewhere reaches its window; back over it, the moves and the
  // press still give the height.
  drive::MouseMove(view, {-20, 100});
  EXPECT_NE(GetCapture(), view);
  EXPECT_EQ(scene().Count(MESH), meshes + 1);
  drive::MouseMove(view, {160, 100});
  drive::Click(view, {160, 100});
  drive::Settle();
  EXPECT_NE(GetCapture(), view);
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

// A sphere is placed by its first drag and sized by the moves after it: its largest extent becomes twice the
// pointer's distance from where the placing drag ended, down to nothing back on that point.
TEST_F(ViewportViewTest, InCreateModeASphereIsSizedByThePointersDistanceFromItsPlace) {
  ViewportMapping mapping;
  const HWND view = ShowSolvedTop(mapping);
  ASSERT_TRUE(view);
  scene().create_msh_mode = 1;
  scene().create_type = int(MeshKind::Sphere);
  const int meshes = scene().Count(MESH), steps = scene().UndoCount();
  const POINT placed = {140, 120};
  drive::Drag(view, {100, 100}, placed);
  ASSERT_EQ(scene().Count(MESH), meshes + 1);
  const int sphere = meshes;
  // The largest extent of the sphere's own vertices.
  Vector low{1e30, 1e30, 1e30}, high{-1e30, -1e30, -1e30};
  for (int v = 0; v < scene().CountOrZero(MESH, sphere, MESH_VTX); ++v) {
    const Vector p = scene().Get<Vector>(MESH, sphere, MESH_VTX, v);
    for (int k = 0; k < 3; ++k) low[k] = std::min(low[k], p[k]), high[k] = std::max(high[k], p[k]);
  }
  const double extent = std::max({high.x - low.x, high.y - low.y, high.z - low.z});
  ASSERT_GT(extent, 0);
  // 30 pixels across and 10 down: the reach is 30 pixels, so the extent spans 60.
  drive::MouseMove(view, {placed.x + 30, placed.y + 10});
  drive::Settle();
  Vector scale = scene().Get<Vector>(MESH, sphere, MESH_SCALE);
  EXPECT_NEAR(scale.x, 60 / (mapping.pixelsPerUnit * extent), 1e-9);
  EXPECT_EQ(scale.y, scale.x);
  EXPECT_EQ(scale.z, scale.x);
  drive::MouseMove(view, placed);
  drive::Settle();
  EXPECT_EQ(scene().Get<Vector>(MESH, sphere, MESH_SCALE), (Vector{0, 0, 0}));
  // Escape takes the sphere back whole.
  drive::Key(VK_ESCAPE);
  drive::Settle();
  EXPECT_EQ(scene().Count(MESH), meshes);
  EXPECT_EQ(scene().UndoCount(), steps);
  scene().create_msh_mode = 0;
}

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

}  // namespace
