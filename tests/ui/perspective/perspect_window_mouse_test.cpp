// The perspective view's window procedure: what it reports of its commands, and how the right and middle buttons
// start a 2-D zoom, the menu or a time scrub.

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/base/log.h"
#include "core/platform/gl_view.h"
#include "core/platform/ids/perspective_command_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "core/prefs/ids/perspective_pref_ids.h"
#include "engine/mesh/mesh_access.h"
#include "engine/roto/flexes.h"
#include "perspect_test_meshes.h"
#include "scene/items/attributes/flex.h"
#include "scene/items/attributes/object.h"
#include "scene/items/interface_state.h"
#include "scene/items/scene_focus.h"
#include "scene/items/things/thing.h"
#include "support/app/app_test.h"
#include "support/core/scoped_pref.h"
#include "support/core/test_folders.h"
#include "support/windows/floating_perspective.h"
#include "ui/gl/movable_toolbar.h"
#include "ui/gl/view_surface.h"
#include "ui/perspective/perspect.h"
#include "ui/perspective/perspect_menu.h"
#include "ui/perspective/perspect_toolbars.h"
#include "ui/roto/flex_panel.h"
#include "ui/window/commands.h"
#include "ui/window/view_state.h"
#include "ui/window/window_messages.h"
#include "widgets/cursors.h"
#include "widgets/toolkit_host.h"

namespace {

class PerspectWindowMouseTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    SetShotLength(10);
    Send(IDM_LAUNCH_PERSP);
    window = PlaceFloatingPerspective(400, 300);
    ASSERT_TRUE(window);
    view = Perspect::Of(window);
    ASSERT_TRUE(view);
  }
  void Mouse(UINT message, int x, int y, WPARAM keys) {
    SendMessage(window, message, keys, LPARAM((y & 0xFFFF) << 16 | (x & 0xFFFF)));
  }

  HWND window = nullptr;
  Perspect* view = nullptr;
};

TEST_F(PerspectWindowMouseTest, ACommandIsReportedToTheCommandPortAsItStartsAndEnds) {
  std::vector<std::tuple<int, HWND, UIEventType>> events;
  const auto saved = TheToolkitHost().uiEvent;
  TheToolkitHost().uiEvent = [&](int id, HWND from, UIEventType type, const std::string&) {
    events.emplace_back(id, from, type);
  };
  SendMessage(window, WM_COMMAND, IDM_PERSP_3DEDIT_NOBUT, 0);
  TheToolkitHost().uiEvent = saved;
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.front(), std::make_tuple(IDM_PERSP_3DEDIT_NOBUT, window, UIEventType::Started));
  EXPECT_EQ(events.back(), std::make_tuple(IDM_PERSP_3DEDIT_NOBUT, window, UIEventType::Done));
}

// A command runs with the view's OpenGL context current, whatever was current before.
TEST_F(PerspectWindowMouseTest, ACommandRunsWithTheViewsOpenGLContextCurrent) {
  ASSERT_TRUE(view->toolbars);
  GLView* surface = view->toolbars->surface.View();
  ASSERT_TRUE(surface);
  MakeGLViewCurrent(nullptr);
  SendMessage(window, WM_COMMAND, IDM_PERSP_3DEDIT_NOBUT, 0);
  GLint bound = -1;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  EXPECT_EQ(bound, GLint(GetGLViewFramebuffer(surface)));
}

// The lock list's, the toolbars' and the custom meshes' ranges are the view's own past their last entry too: such an
// id is taken and goes no further.
TEST_F(PerspectWindowMouseTest, IdsPastTheEndOfTheViewsRangesAreStillItsOwn) {
  for (const int id :
       {kLockListFirst + Db(scene()).Count(OBJECT), kLockListLast, kFirstToolbarCommand + 99, kCustomMeshCommands + 99})
    EXPECT_TRUE(view->OnCommand(id)) << id;
  EXPECT_FALSE(view->IsLocked());
}

// Over the view and without a drag, the creation mode shows the wand and the other modes the arrow.
TEST_F(PerspectWindowMouseTest, TheCreationModeShowsTheWand) {
  const auto cursorAt = [&](POINT at) {
    ClientToScreen(window, &at);
    SetCursorPos(at.x, at.y);
    Mouse(WM_MOUSEMOVE, 200, 150, 0);
    SendMessage(window, WM_SETCURSOR, WPARAM(window), HTCLIENT);
    const HCURSOR shown = SetCursor(nullptr);
    SetCursor(shown);
    return shown;
  };
  EXPECT_EQ(cursorAt({200, 150}), LoadAppCursor(IDC_ARROW));
  view->SetMode({"Create mesh object", 0});
  EXPECT_EQ(cursorAt({200, 150}), LoadAppCursor(kCursorWand));
  view->SetMode({"Navigate", 0});
  EXPECT_EQ(cursorAt({200, 150}), LoadAppCursor(IDC_ARROW));
}

// The top and front views keep their framing when the scene's scale changes: a point scaled with the world size stays
// where the view showed it.
TEST_F(PerspectWindowMouseTest, TopAndFrontViewsRefitWhenTheScenesScaleChanges) {
  const int object = Focus(scene()).ActiveObject();
  ASSERT_GE(object, 0);
  for (const int viewKind : {kPerspectTop, kPerspectTop + 5}) {
    SCOPED_TRACE(viewKind);
    scene().Begin();
    scene().Put(10.0, OBJECT, object, OBJ_WLDSZ);
    scene().Accept("World size");
    view->SetupView(view->Frame());
    view->SetViewType(viewKind, true);
    view->orthoWidth = view->StandardWorldSize();
    view->SetupView(view->Frame());
    const Vector point{2, 2, 2};
    const std::optional<MvPoint> before = view->ToWindow(point);
    ASSERT_TRUE(before);
    scene().Begin();
    scene().Put(250.0, OBJECT, object, OBJ_WLDSZ);
    scene().Accept("New scale");
    SendMessage(window, WM_PAINT, 0, 0);
    view->SetupView(view->Frame());
    const std::optional<MvPoint> after = view->ToWindow(point * 25);
    ASSERT_TRUE(after);
    EXPECT_NEAR(after->x, before->x, 1e-6);
    EXPECT_NEAR(after->y, before->y, 1e-6);
    EXPECT_NEAR(view->orthoWidth, 250, 1e-9);
  }
}

// The status line names the mode only while it is on: once the mode ends the line no longer names it.
TEST_F(PerspectWindowMouseTest, TheStatusLineDropsAModeThatEnded) {
  POINT at{200, 299};
  while (at.y > 0 && !view->GridPointAt({double(at.x), double(at.y)})) at.y -= 10;
  ASSERT_GT(at.y, 0);
  // A fresh log, so that no recent log line holds the status line.
  TempFolder folder;
  Loggia::Install(std::make_unique<Loggia>(folder.File("log")));
  std::string shown;
  SetStatusLineSink([&](const std::string& text) { shown = text; });
  view->OnCommand(IDM_PERSP_CREATEMODE);
  Mouse(WM_MOUSEMOVE, at.x, at.y, 0);
  EXPECT_NE(shown.find("\tMode: Create mesh object ("), std::string::npos) << shown;
  view->OnCommand(IDM_PERSP_NAVIG);
  EXPECT_EQ(shown.find("Create mesh object"), std::string::npos) << shown;
  SetStatusLineSink(nullptr);
  Loggia::Install(nullptr);
}

// A drag keeps the cursor its press put up while the view is asked for one: a mode's drag the cross, a navigation with
// the middle button the four arrows, a handle drag the cursor it found there. Its end puts back the one it replaced.
TEST_F(PerspectWindowMouseTest, ADragKeepsTheCursorItsPressPutUp) {
  const auto current = [] {
    const HCURSOR cursor = SetCursor(nullptr);
    SetCursor(cursor);
    return cursor;
  };
  const auto asked = [&] {
    SendMessage(window, WM_SETCURSOR, WPARAM(window), HTCLIENT);
    return current();
  };
  const HCURSOR arrow = LoadAppCursor(IDC_ARROW);
  ASSERT_EQ(asked(), arrow);

  view->OnCommand(IDM_PERSP_FOV);
  const struct {
    UINT press, release;
    WPARAM button;
    PerspectDrag drag;
    int cursor;
  } kDrags[] = {{WM_LBUTTONDOWN, WM_LBUTTONUP, MK_LBUTTON, PerspectDrag::Mode, IDC_CROSS},
                {WM_MBUTTONDOWN, WM_MBUTTONUP, MK_MBUTTON, PerspectDrag::Navigation, IDC_SIZEALL}};
  for (const auto& d : kDrags) {
    Mouse(d.press, 200, 150, d.button);
    ASSERT_EQ(view->drag, d.drag);
    EXPECT_EQ(current(), LoadAppCursor(d.cursor)) << d.cursor;
    Mouse(WM_MOUSEMOVE, 205, 140, d.button);
    EXPECT_EQ(asked(), LoadAppCursor(d.cursor)) << d.cursor;
    Mouse(d.release, 205, 140, 0);
    EXPECT_EQ(current(), arrow) << d.cursor;
  }

  // In click-centred mode with the rotation handles a press anywhere drags the manipulator.
  UiState(scene()).click_centered_rotation = 1;
  view->display.handles = ManipulatorMode::Rotation;
  view->SetMode({"Create mesh object", 0});
  ASSERT_EQ(asked(), LoadAppCursor(kCursorWand));
  Mouse(WM_LBUTTONDOWN, 200, 150, MK_LBUTTON);
  ASSERT_EQ(view->drag, PerspectDrag::Manipulator);
  EXPECT_EQ(asked(), LoadAppCursor(kCursorWand));
  Redraw(window);
  drive::Screenshot(window, "perspect_click_centred_drag");
  Mouse(WM_LBUTTONUP, 200, 150, 0);
  EXPECT_EQ(view->drag, PerspectDrag::None);
  UiState(scene()).click_centered_rotation = 0;
}

// A click selects what lies under the release, which may stand up to three pixels from the press.
TEST_F(PerspectWindowMouseTest, AClickSelectsWhatLiesUnderTheRelease) {
  // A triangle seen face on, solid, so that it is hit inside its edges only.
  const int mesh = AddShownMesh(scene(), {{-20, 0, -10}, {20, 0, -10}, {0, 0, 20}}, {Face{kAllEdges, {0, 1, 2}}});
  view->display.solid = true;
  // Without handles: once the mesh is selected its X scale cube would lie under the second press.
  view->display.handles = ManipulatorMode::None;
  view->SetupView(view->Frame());
  const std::optional<MvPoint> middle = view->ToWindow({0, 0, 0});
  ASSERT_TRUE(middle);
  const int row = int(std::lround(middle->y));
  // The first column right of the middle that misses the mesh, three columns right of one that hits it.
  int edge = -1;
  for (int x = int(middle->x); x < 400 && edge < 0; ++x)
    if (view->Pick({double(x), double(row)}).kind == PickClass::None &&
        view->Pick({x - 3.0, double(row)}).kind != PickClass::None)
      edge = x;
  ASSERT_GE(edge, 0);
  for (const bool ontoTheMesh : {true, false}) {
    const int press = ontoTheMesh ? edge : edge - 3, release = ontoTheMesh ? edge - 3 : edge;
    Mouse(WM_LBUTTONDOWN, press, row, MK_LBUTTON);
    Mouse(WM_MOUSEMOVE, release, row, MK_LBUTTON);
    Mouse(WM_LBUTTONUP, release, row, 0);
    EXPECT_EQ(IsMeshSelected(scene(), mesh), ontoTheMesh);
  }
}

// While the selected flex's end is being placed, a click with the mouse on a mesh ends there: the mesh is not
// selected, the flex stays selected and its end stays as it was.
TEST_F(PerspectWindowMouseTest, PlacingAFlexEndAClickOnAMeshKeepsTheFlexSelected) {
  const int mesh = AddShownMesh(scene(), {{-20, 0, -10}, {20, 0, -10}, {0, 0, 20}}, {Face{kAllEdges, {0, 1, 2}}});
  scene().Begin();
  const int flex = NewFlex(scene());
  scene().PutList(std::vector<Vector>{{-20, 0, 24}, {0, 0, 30}, {20, 0, 24}}, FLEX, flex, FLEX_SEED);
  scene().Put(1, FLEX, flex, FLEX_SHOW);
  SelectThing(scene(), MakeThing(scene(), THING_FLEX, PackThingIndex(flex, -1)).get());
  scene().Accept("Flex");
  scene().view_flags |= VIEW_FLEXES;
  view->display.solid = true;
  view->SetupView(view->Frame());
  // Inside the triangle, away from the selected flex's handles at the origin.
  const std::optional<MvPoint> inside = view->ToWindow({-9, 0, -6});
  ASSERT_TRUE(inside);
  const POINT at{int(std::lround(inside->x)), int(std::lround(inside->y))};
  ASSERT_EQ(view->Pick({double(at.x), double(at.y)}).kind, PickClass::Mesh);
  const Vector end = scene().Get<Vector>(FLEX, flex, FLEX_END);
  const int steps = scene().UndoCount();
  FlexPlacementMode() = FlexPlacement::End;
  drive::Click(window, at);
  drive::Settle();
  drive::Screenshot(window, "flex_end_click_on_mesh");
  EXPECT_EQ(scene().UndoCount(), steps);
  EXPECT_FALSE(IsMeshSelected(scene(), mesh));
  EXPECT_EQ(SelectedFlexAndCurve(scene()), flex);
  EXPECT_EQ(scene().Get<Vector>(FLEX, flex, FLEX_END), end);
  EXPECT_EQ(FlexPlacementMode(), FlexPlacement::End);
  FlexPlacementMode() = FlexPlacement::None;
  // The placement over, the same click selects the mesh.
  drive::Click(window, at);
  drive::Settle();
  drive::Screenshot(window, "flex_end_placement_over_click_on_mesh");
  EXPECT_TRUE(IsMeshSelected(scene(), mesh));
}

// Restoring the stored state into another mode lets go of the tool the old mode holds, and of the mouse; the same
// mode keeps both.
TEST_F(PerspectWindowMouseTest, RestoringAnotherModeLetsGoOfTheHeldTool) {
  ASSERT_TRUE(view->InMode("Navigate"));
  const auto store = [&](const char* mode) {
    ViewStateEdit edit;
    ASSERT_TRUE(VuCache::SaveViewState(edit, window));
    view->SaveViewState(edit);
    edit.SetString("actPMode", mode);
  };
  store("Navigate");
  Mouse(WM_LBUTTONDOWN, 200, 150, MK_LBUTTON);
  ASSERT_TRUE(view->tools.Holding());
  SendMessage(window, WM_RESTOREVIEWSTATE, 0, 0);
  EXPECT_TRUE(view->tools.Holding());
  EXPECT_EQ(GetCapture(), window);
  store("Lasso Trackers");
  SendMessage(window, WM_RESTOREVIEWSTATE, 0, 0);
  EXPECT_FALSE(view->tools.Holding());
  EXPECT_TRUE(view->InMode("Lasso Trackers"));
  EXPECT_NE(GetCapture(), window);
}

// A right press that strays sideways opens no menu, one that stays put does; either way the mouse is let go.
TEST_F(PerspectWindowMouseTest, ARightPressThatMovesSidewaysOpensNoMenu) {
  int menus = 0;
  view->openMenu = [&](const MvPoint&) { ++menus; };
  const double zoom = view->zoom2D;
  Mouse(WM_RBUTTONDOWN, 200, 150, MK_RBUTTON);
  EXPECT_EQ(view->drag, PerspectDrag::Zoom2D);
  Mouse(WM_MOUSEMOVE, 210, 150, MK_RBUTTON);
  Mouse(WM_RBUTTONUP, 210, 150, 0);
  EXPECT_EQ(menus, 0);
  EXPECT_DOUBLE_EQ(view->zoom2D, zoom);  // only upward travel zooms
  EXPECT_NE(GetCapture(), window);
  Mouse(WM_RBUTTONDOWN, 200, 150, MK_RBUTTON);
  Mouse(WM_MOUSEMOVE, 202, 151, MK_RBUTTON);
  Mouse(WM_RBUTTONUP, 202, 151, 0);
  EXPECT_EQ(menus, 1);
  EXPECT_NE(GetCapture(), window);
}

// A 2-D zoom drag that loses the capture ends where it is: the zoom and the offset that keeps the press point stay
// together, and no menu opens.
TEST_F(PerspectWindowMouseTest, ALostCaptureEndsA2DZoomWhereItIs) {
  int menus = 0;
  view->openMenu = [&](const MvPoint&) { ++menus; };
  const double zoom = view->zoom2D;
  Mouse(WM_RBUTTONDOWN, 300, 200, MK_RBUTTON);
  Mouse(WM_MOUSEMOVE, 300, 150, MK_RBUTTON);
  const double zoomed = view->zoom2D;
  const MvPoint offset = view->offset2D;
  ASSERT_GT(zoomed, zoom);
  SendMessage(window, WM_CAPTURECHANGED, 0, 0);
  EXPECT_EQ(view->drag, PerspectDrag::None);
  EXPECT_DOUBLE_EQ(view->zoom2D, zoomed);
  EXPECT_DOUBLE_EQ(view->offset2D.x, offset.x);
  EXPECT_DOUBLE_EQ(view->offset2D.y, offset.y);
  Mouse(WM_RBUTTONUP, 300, 150, 0);
  EXPECT_EQ(menus, 0);
}

// Control with the right button scrubs through time; with Maya navigation on it is the middle button's, whose
// navigation refuses Control then. Without Maya navigation a Control middle drag navigates (it looks around). A
// question never answered (-1) leaves Maya navigation off.
TEST_F(PerspectWindowMouseTest, ControlScrubsWithTheRightButtonOrUnderMayaNavigationTheMiddle) {
  view->openMenu = [](const MvPoint&) {};
  for (const int maya : {0, 1, -1}) {
    const ScopedPref navigation(Pref::mayaNav, maya);
    const bool on = maya == 1;
    Mouse(WM_RBUTTONDOWN, 200, 150, MK_RBUTTON | MK_CONTROL);
    EXPECT_EQ(view->drag, on ? PerspectDrag::Zoom2D : PerspectDrag::Scrub) << maya;
    Mouse(WM_RBUTTONUP, 200, 150, MK_CONTROL);
    Mouse(WM_MBUTTONDOWN, 200, 150, MK_MBUTTON | MK_CONTROL);
    EXPECT_EQ(view->drag, on ? PerspectDrag::Scrub : PerspectDrag::Navigation) << maya;
    Mouse(WM_MBUTTONUP, 200, 150, MK_CONTROL);
    EXPECT_EQ(view->drag, PerspectDrag::None) << maya;
  }
}

// Alt with the middle or right button starts Maya-style navigation only once it is enabled: while the question is
// unanswered the middle button navigates as always and the right one zooms the 2-D view.
TEST_F(PerspectWindowMouseTest, AltMiddleAndRightPressesAreMayaNavigationOnlyOnceEnabled) {
  view->openMenu = [](const MvPoint&) {};
  struct Case {
    int maya;
    UINT down, up;
    WPARAM button;
    PerspectDrag expected;
  };
  const Case cases[] = {
      {1, WM_MBUTTONDOWN, WM_MBUTTONUP, MK_MBUTTON, PerspectDrag::MayaPan},
      {1, WM_RBUTTONDOWN, WM_RBUTTONUP, MK_RBUTTON, PerspectDrag::MayaDolly},
      {-1, WM_MBUTTONDOWN, WM_MBUTTONUP, MK_MBUTTON, PerspectDrag::Navigation},
      {-1, WM_RBUTTONDOWN, WM_RBUTTONUP, MK_RBUTTON, PerspectDrag::Zoom2D},
      {0, WM_MBUTTONDOWN, WM_MBUTTONUP, MK_MBUTTON, PerspectDrag::Navigation},
      {0, WM_RBUTTONDOWN, WM_RBUTTONUP, MK_RBUTTON, PerspectDrag::Zoom2D},
  };
  for (const Case& c : cases) {
    const ScopedPref navigation(Pref::mayaNav, c.maya);
    drive::HoldKey(VK_MENU, true);
    Mouse(c.down, 200, 150, c.button);
    EXPECT_EQ(view->drag, c.expected) << c.maya << " " << c.down;
    Mouse(WM_MOUSEMOVE, 200, 110, c.button);
    if (c.maya == -1 && c.down == WM_RBUTTONDOWN) drive::Screenshot(window, "perspective_undecided_alt_right_zoom");
    Mouse(c.up, 200, 110, 0);
    drive::HoldKey(VK_MENU, false);
    EXPECT_EQ(view->drag, PerspectDrag::None) << c.maya << " " << c.down;
    EXPECT_EQ(PrefInt(Pref::mayaNav), c.maya) << "only a left press asks";
  }
}

// A left click on nothing clears the selection, unless the selection is locked: then it is the mode's.
TEST_F(PerspectWindowMouseTest, WithTheSelectionLockedAClickLeavesTheSelection) {
  const int mesh = AddShownMesh(scene(), {{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}}, {Face{kAllEdges, {0, 1, 2}}});
  for (const int locked : {1, 0}) {
    scene().Begin();
    SelectMesh(scene(), mesh, true);
    scene().Accept("Select");
    UiState(scene()).should_lock = locked;
    Mouse(WM_LBUTTONDOWN, 5, 5, MK_LBUTTON);
    Mouse(WM_LBUTTONUP, 5, 5, 0);
    EXPECT_EQ(IsMeshSelected(scene(), mesh), locked == 1) << locked;
  }
  UiState(scene()).should_lock = 0;
}

// Until Maya-style navigation is settled, a left press only asks, with Alt held or not: Cancel asks again at the next
// press, and an answer lets the press after it do its work.
TEST_F(PerspectWindowMouseTest, AnUndecidedMayaNavigationIsAskedAtTheLeftPress) {
  const int mesh = AddShownMesh(scene(), {{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}}, {Face{kAllEdges, {0, 1, 2}}});
  scene().Begin();
  SelectMesh(scene(), mesh, true);
  scene().Accept("Select");
  const ScopedPref maya(Pref::mayaNav, -1);
  std::vector<std::string> asked;
  std::string answer = "Cancel";
  const drive::MessageBoxAnswerer answerer([&](const std::string& text) {
    asked.push_back(text);
    return answer;
  });
  // With Alt held the press still only asks: no navigation starts and the eye stays.
  const Transform eye = view->viewTransform;
  drive::HoldKey(VK_MENU, true);
  Mouse(WM_LBUTTONDOWN, 200, 150, MK_LBUTTON);
  const PerspectDrag pressed = view->drag;
  Mouse(WM_MOUSEMOVE, 240, 170, MK_LBUTTON);
  Mouse(WM_LBUTTONUP, 240, 170, 0);
  drive::HoldKey(VK_MENU, false);
  drive::Settle();
  EXPECT_EQ(pressed, PerspectDrag::None);
  EXPECT_EQ(view->viewTransform, eye);
  // A plain click on nothing, which would clear the selection, asks as well and does nothing else.
  for (const char* reply : {"Cancel", "No"}) {
    answer = reply;
    Mouse(WM_LBUTTONDOWN, 5, 5, MK_LBUTTON);
    Mouse(WM_LBUTTONUP, 5, 5, 0);
    drive::Settle();
    EXPECT_TRUE(IsMeshSelected(scene(), mesh)) << reply << ": the press did nothing else";
  }
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0].rfind("Enable Maya-style alt/opt-Left/Middle/Right 3D navigation also?", 0), 0u) << asked[0];
  EXPECT_EQ(PrefInt(Pref::mayaNav), 0);
  // Settled, a click on nothing is the mode's again.
  Mouse(WM_LBUTTONDOWN, 5, 5, MK_LBUTTON);
  Mouse(WM_LBUTTONUP, 5, 5, 0);
  EXPECT_EQ(asked.size(), 3u);
  EXPECT_FALSE(IsMeshSelected(scene(), mesh));
}

// Under Maya-style navigation an Alt + right press first leaves the click-centred mode, and dollies only once that
// is left.
TEST_F(PerspectWindowMouseTest, ARightPressLeavesTheClickCentredModeBeforeMayaNavigation) {
  const ScopedPref maya(Pref::mayaNav, 1);
  UiState(scene()).click_centered_rotation = 1;
  view->display.handles = ManipulatorMode::Rotation;
  const Transform eye = view->viewTransform;
  const auto altRightDrag = [&] {
    drive::HoldKey(VK_MENU, true);
    Mouse(WM_RBUTTONDOWN, 200, 150, MK_RBUTTON);
    Mouse(WM_MOUSEMOVE, 200, 190, MK_RBUTTON);
    Mouse(WM_RBUTTONUP, 200, 190, 0);
    drive::HoldKey(VK_MENU, false);
  };
  altRightDrag();
  EXPECT_EQ(UiState(scene()).click_centered_rotation, 0);
  EXPECT_EQ(view->viewTransform, eye);
  altRightDrag();
  EXPECT_NE(view->viewTransform, eye);
  EXPECT_NE(GetCapture(), window);
}

// The status line follows the pointer during a navigation drag too.
TEST_F(PerspectWindowMouseTest, TheStatusLineShowsThePointDuringANavigationDrag) {
  POINT at{200, 299};
  while (at.y > 0 && !view->GridPointAt({double(at.x), double(at.y)})) at.y -= 10;
  ASSERT_GT(at.y, 0);
  Loggia::Install(std::make_unique<Loggia>(folder.File("log")));
  std::string shown;
  SetStatusLineSink([&](const std::string& text) { shown = text; });
  Mouse(WM_MBUTTONDOWN, at.x, at.y, MK_MBUTTON);
  const bool navigating = view->drag == PerspectDrag::Navigation;
  Mouse(WM_MOUSEMOVE, at.x + 1, at.y, MK_MBUTTON);
  SetStatusLineSink(nullptr);
  Loggia::Install(nullptr);
  Mouse(WM_MBUTTONUP, at.x + 1, at.y, 0);
  EXPECT_TRUE(navigating);
  EXPECT_EQ(shown.find("X: "), 0u) << shown;
}

}  // namespace
