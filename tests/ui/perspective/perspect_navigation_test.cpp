// Navigating the perspective view: the status line's help, Maya-style navigation steered by the buttons held, and the
// question that comes before Maya-style navigation is chosen.

#include <memory>
#include <string>

#include "core/base/log.h"
#include "core/platform/input.h"
#include "core/prefs/preset_store.h"
#include "perspect_modes_fixture.h"
#include "support/core/test_folders.h"
#include "support/windows/window_driver.h"
#include "ui/perspective/perspect_menu.h"

namespace {

TEST_F(PerspectModesTest, TheNavigationHelpSaysWhatADragDoesNow) {
  const auto view = MakeView();
  struct Case {
    const char* mode;
    int button;
    double zoom;
    PerspectDrag drag;
    int key;  // a key held, or 0
    const char* help;
  };
  const Case cases[] = {
      {"Lasso Trackers", 0, 1, PerspectDrag::None, 0, "Middle: Pan"},
      {"Navigate", 0, 1, PerspectDrag::None, 0, "Pan"},
      {"Navigate", kNavInvertOrbit, 1, PerspectDrag::None, 0, "Orbit"},
      {"Navigate", kNavInvertOrbit | kNavInvertLook, 1, PerspectDrag::None, 0, "Dolly in/out"},
      {"Navigate", kNavInvertLook | kNavInvertSlow, 1, PerspectDrag::None, 0, "Look slowly"},
      {"Navigate", kNavInvertSlow, 1, PerspectDrag::None, VK_SHIFT, "Pan"},
      {"Navigate", kNavForce2D, 1, PerspectDrag::None, 0, "2D Panning"},
      // Zoomed in 2-D, navigation pans in 2-D whatever else is chosen, also in Maya-style navigation.
      {"Navigate", kNavInvertOrbit, 2, PerspectDrag::None, 0, "2D Panning"},
      {"Navigate", 0, 2, PerspectDrag::MayaOrbit, 0, "Maya: 2D Panning"},
      // Control looks and takes back the button's choice.
      {"Navigate", kNavInvertOrbit, 1, PerspectDrag::None, VK_CONTROL, "Look"},
      {"Lasso Trackers", 0, 1, PerspectDrag::MayaOrbit, 0, "Maya: Orbit"},
      {"Navigate", 0, 1, PerspectDrag::MayaPan, VK_SHIFT, "Maya: Pan slowly"},
      {"Navigate", kNavForce2D, 1, PerspectDrag::MayaDolly, 0, "Maya: Dolly in/out"},
  };
  for (const Case& c : cases) {
    view->SetMode({c.mode, 0});
    view->navigationButton = c.button;
    view->zoom2D = c.zoom;
    view->drag = c.drag;
    if (c.key) drive::HoldKey(c.key, true);
    EXPECT_EQ(view->NavigationHelp(), c.help) << c.mode << " " << c.button << " " << c.zoom << " " << int(c.drag);
    if (c.key) drive::HoldKey(c.key, false);
  }
}

TEST_F(PerspectModesTest, MayaNavigationFollowsTheButtonsHeldAndEndsWithTheLast) {
  const ScopedPref maya(Pref::mayaNav, 1);
  const auto view = MakeView();
  const Transform start = view->viewTransform;
  drive::HoldKey(VK_MENU, true);
  Press(*view, {200, 150});
  EXPECT_EQ(view->drag, PerspectDrag::MayaOrbit);
  // The middle button with the left dollies: the eye moves along its axis without turning.
  Press(*view, {200, 150}, MK_LBUTTON, ToolButton::Middle);
  EXPECT_EQ(view->drag, PerspectDrag::MayaDolly);
  MoveTo(*view, {200, 190});
  const Transform dollied = view->viewTransform;
  EXPECT_EQ(dollied.row[2], start.row[2]);
  EXPECT_GT(Length(dollied.t - start.t), 0);
  EXPECT_NEAR(Length(Cross(dollied.t - start.t, start.row[2])), 0, 1e-9 * Length(dollied.t - start.t));
  // The left let go, the middle alone pans: the eye moves across its axis.
  Release(*view, {200, 190}, MK_MBUTTON);
  ASSERT_EQ(view->drag, PerspectDrag::MayaPan);
  MoveTo(*view, {240, 190});
  EXPECT_EQ(view->viewTransform.row[2], start.row[2]);
  EXPECT_NEAR(Dot(view->viewTransform.t - dollied.t, start.row[2]), 0, 1e-9 * view->worldSize);
  EXPECT_GT(Length(view->viewTransform.t - dollied.t), 0);
  // With the right as well the last pressed decides; the right alone dollies.
  Press(*view, {240, 190}, MK_MBUTTON, ToolButton::Right);
  EXPECT_EQ(view->drag, PerspectDrag::MayaDolly);
  Release(*view, {240, 190}, MK_RBUTTON, ToolButton::Middle);
  EXPECT_EQ(view->drag, PerspectDrag::MayaDolly);
  // The last button up ends it, and the next press goes to the tools again.
  Release(*view, {240, 190}, 0, ToolButton::Right);
  EXPECT_FALSE(view->tools.Holding());
  EXPECT_EQ(view->drag, PerspectDrag::None);
  EXPECT_FALSE(view->MayaNavMouse(WM_MOUSEMOVE, {250, 190}, 0, true));
  drive::HoldKey(VK_MENU, false);
  // Without Alt the left button does what the mode does: no navigation.
  view->SetMode({"Lasso Trackers", 0});
  const Transform after = view->viewTransform;
  Stroke(*view, {{200, 150}, {260, 150}});
  EXPECT_EQ(view->viewTransform.t, after.t);
}

TEST_F(PerspectModesTest, AMayaDragStartedWithControlGoesOnFromTheLastDragsSnapshot) {
  const ScopedPref maya(Pref::mayaNav, 1);
  const auto view = MakeView();
  const Transform start = view->viewTransform;
  drive::HoldKey(VK_MENU, true);
  Stroke(*view, {{200, 150}, {200, 150}, {240, 150}}, 0, ToolButton::Middle);
  const Transform first = view->viewTransform;
  ASSERT_GT(Length(first.t - start.t), 0);
  // Held with Control, the next drag moves on; taken back, the view returns to where the first began.
  Press(*view, {200, 150}, MK_CONTROL, ToolButton::Middle);
  MoveTo(*view, {230, 170}, MK_CONTROL);
  EXPECT_GT(Length(view->viewTransform.t - first.t), 0);
  // Losing the capture takes it back.
  EXPECT_TRUE(view->MayaNavMouse(WM_CAPTURECHANGED, {}, 0, false));
  EXPECT_EQ(view->viewTransform.t, start.t);
  // Without Control a drag takes a fresh snapshot: a cancel returns to its own start.
  Stroke(*view, {{200, 150}, {200, 150}, {240, 150}}, 0, ToolButton::Middle);
  const Transform again = view->viewTransform;
  Press(*view, {200, 150}, 0, ToolButton::Middle);
  MoveTo(*view, {260, 170});
  EXPECT_TRUE(view->MayaNavMouse(WM_CAPTURECHANGED, {}, 0, false));
  EXPECT_EQ(view->viewTransform.t, again.t);
  drive::HoldKey(VK_MENU, false);
}

// Undecided, Alt with a button is no Maya navigation and asks nothing (the question is the left press's): the
// middle button navigates as it always does.
TEST_F(PerspectModesTest, UndecidedMayaNavigationLeavesAltPressesTheirOrdinaryWorkAndAsksNothing) {
  const ScopedPref maya(Pref::mayaNav, -1);
  const auto view = MakeView();
  std::vector<std::string> asked;
  const drive::MessageBoxAnswerer answerer([&](const std::string& text) {
    asked.push_back(text);
    return std::string("No");
  });
  const Transform start = view->viewTransform;
  drive::HoldKey(VK_MENU, true);
  Press(*view, {200, 150}, 0, ToolButton::Middle);
  EXPECT_EQ(view->drag, PerspectDrag::Navigation);
  MoveTo(*view, {240, 150});
  Release(*view, {240, 150}, 0, ToolButton::Middle);
  drive::HoldKey(VK_MENU, false);
  drive::Settle();
  EXPECT_NE(view->viewTransform.t, start.t);
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(PrefInt(Pref::mayaNav), -1);
}

}  // namespace

namespace {

TEST_F(PerspectModesTest, TheManipulatorSizeCommandsStepItByTenPixelsAndUndoTakesAStepBack) {
  const ScopedPref size(Pref::manipulatorSize, 400);
  const auto view = MakeView();
  view->OnCommand(IDM_PERSP_MANIPBIGGER);
  view->OnCommand(IDM_PERSP_MANIPBIGGER);
  EXPECT_EQ(PrefDouble(Pref::manipulatorSize), 420);
  view->OnCommand(IDM_PERSP_MANIPSMALLER);
  EXPECT_EQ(PrefDouble(Pref::manipulatorSize), 410);
  PresetStore().Undo();
  EXPECT_EQ(PrefDouble(Pref::manipulatorSize), 420);
}

}  // namespace

namespace {

TEST_F(PerspectModesTest, TheLockListMarksTheObjectLookedThroughElseTheOneLockReturnsTo) {
  SetShotLength(5);
  scene().Begin();
  const int second = scene().NewObject();
  scene().Accept("Object");
  const auto view = MakeView();
  const auto marked = [&] {
    std::vector<int> objects;
    for (const MenuItem& item : PerspectMenu(*view))
      if (item.id >= kLockListFirst && item.id < kLockListFirst + 100 && item.checked)
        objects.push_back(item.id - kLockListFirst);
    return objects;
  };
  EXPECT_TRUE(marked().empty());
  view->OnCommand(kLockListFirst + second);
  EXPECT_EQ(marked(), std::vector<int>{second});
  // Unlocked, the list marks what Lock would go back to, unless the view follows the active object.
  view->OnCommand(IDM_PERSP_LOCK);
  ASSERT_FALSE(view->IsLocked());
  EXPECT_EQ(marked(), std::vector<int>{second});
  view->lockToHost = true;
  EXPECT_TRUE(marked().empty());
}

}  // namespace

namespace {

TEST_F(PerspectModesTest, ClickCentredDragsTurnAndScaleAboutThePointPressed) {
  const auto view = MakeView();
  const int plane = SelectedFacingPlane();
  scene().click_centered_rotation = 1;
  view->display.handles = ManipulatorMode::Scale;
  view->SetupView(view->Frame());
  const Transform before = GetMeshTransform(scene(), plane, view->Frame());
  const double sizeBefore = Length(GetScaledMeshTransform(scene(), plane, view->Frame()).row[0]);
  // A press beside the plane's centre, then toward it: the plane grows about the point pressed, which lies on the
  // plane through the centre that faces the eye.
  const MvPoint centre = *view->ToWindow(before.t), press = centre + MvPoint{60, 0};
  Vector origin, direction;
  view->RayAtPixel(press, origin, direction);
  const Vector sight = view->Eye().worldFromEye.row[2];
  const Vector pressed = origin + direction * (Dot(before.t - origin, sight) / Dot(direction, sight));
  Stroke(*view, {press, press - MvPoint{30, 0}});
  EXPECT_EQ(UndoName(), "3D Transform Change");
  const Transform after = GetMeshTransform(scene(), plane, view->Frame());
  const double grown = Length(GetScaledMeshTransform(scene(), plane, view->Frame()).row[0]) / sizeBefore;
  EXPECT_GT(grown, 1);
  // The point pressed stays where it was: the centre moved away from it by the factor.
  EXPECT_NEAR(Length((after.t - pressed) - (before.t - pressed) * grown), 0, 1e-6 * view->worldSize);
  scene().Undo();

  // Turning: about the ray through the press, from which the centre keeps its distance.
  view->display.handles = ManipulatorMode::Rotation;
  Stroke(*view, {press, press + MvPoint{0, 40}});
  const Transform turned = GetMeshTransform(scene(), plane, view->Frame());
  EXPECT_NE(turned.row[0], before.row[0]);
  // A turn, not a stretch: the axes stay of unit length and at right angles.
  for (int row = 0; row < 3; ++row) EXPECT_NEAR(Length(turned.row[row]), 1, 1e-9) << row;
  EXPECT_NEAR(Dot(turned.row[0], turned.row[1]), 0, 1e-9);
  const auto across = [&](const Vector& v) { return v - direction * Dot(v, direction); };
  EXPECT_NEAR(Length(across(turned.t - pressed)), Length(across(before.t - pressed)), 1e-6 * view->worldSize);
  EXPECT_EQ(UndoName(), "3D Transform Change");

  // A right press only leaves the mode.
  Press(*view, press, 0, ToolButton::Right);
  EXPECT_EQ(scene().click_centered_rotation, 0);
  EXPECT_FALSE(view->tools.Holding());
}

}  // namespace

namespace {

// A point has no orientation: a click-centred turn leaves a selected extra point where it is, though the press lies
// beside it.
TEST_F(PerspectModesTest, AClickCentredTurnLeavesASelectedExtraPointWhereItIs) {
  const auto view = MakeView();
  view->SetupView(view->Frame());
  const PerspEye& eye = view->Eye();
  const Vector point = eye.worldFromEye.t - eye.worldFromEye.row[2] * view->worldSize;
  scene().Begin();
  const int extra = scene().AddExtraPoint();
  scene().Put(point, EXTRA, extra, EXTRA_POS);
  scene().Put(1, EXTRA, extra, EXTRA_SHOW);
  SelectThing(scene(), MakeThing(scene(), THING_EXTRA, extra).get());
  scene().Accept("Point");
  scene().click_centered_rotation = 1;
  view->display.handles = ManipulatorMode::Rotation;
  view->SetupView(view->Frame());
  const MvPoint press = *view->ToWindow(point) + MvPoint{60, 0};
  Stroke(*view, {press, press + MvPoint{0, 40}});
  scene().click_centered_rotation = 0;
  EXPECT_EQ(scene().Get<Vector>(EXTRA, extra, EXTRA_POS), point);
}

TEST_F(PerspectModesTest, APressWhileAnObjectIsBeingCreatedGoesToTheCreationNotTheManipulator) {
  const auto view = MakeView();
  SelectedFacingPlane();
  view->display.handles = ManipulatorMode::Rotation;
  view->SetMode({"Create mesh object", 0});
  scene().create_type = int(MeshKind::Box);
  // The box's base, then its height is pending with its step open.
  Stroke(*view, {{150, 250}, {190, 270}});
  ASSERT_TRUE(scene().IsHolding());
  scene().click_centered_rotation = 1;
  // The next press, which click-centred mode would take anywhere, ends the creation instead.
  Stroke(*view, {{190, 230}, {190, 230}});
  EXPECT_FALSE(scene().IsHolding());
  EXPECT_EQ(UndoName(), "Created mesh object");
}

}  // namespace

namespace {

TEST_F(PerspectModesTest, TheHandlesFollowTheWorldTheGridOrACamerasPath) {
  scene().Begin();
  MakeSolvedScene(scene(), {.frames = 10, .trackers = 6});
  const ThingPtr camera = MakeThing(scene(), THING_CAMERA, 0);
  SelectThing(scene(), camera.get());
  scene().Accept("Solved");
  const auto view = MakeView();
  view->display.handles = ManipulatorMode::Position;
  scene().SetFrame(5);
  std::optional<Transform> pivot = view->ManipulatorPivot();
  ASSERT_TRUE(pivot);
  EXPECT_EQ(pivot->row[0], (Vector{1, 0, 0}));
  // Along the grid of a back wall: its axes and normal.
  view->SetGridMode(GridMode::Back);
  scene().grid_handles = 1;
  pivot = view->ManipulatorPivot();
  const Transform grid = GridPlacement(*view);
  for (int row = 0; row < 3; ++row) EXPECT_EQ(pivot->row[row], grid.row[row]) << row;
  // Along the camera's solved path, while the view flags mark solved paths' keys: the first axis its direction of
  // travel, at its own position.
  scene().path_handles = 1;
  scene().view_flags |= VIEW_SOLVED_PATH_KEYS;
  pivot = view->ManipulatorPivot();
  const Vector travel = scene().GetObjTransformValue(0, 6).t - scene().GetObjTransformValue(0, 4).t;
  EXPECT_NEAR(Dot(pivot->row[0], travel / Length(travel)), 1, 1e-3);
  EXPECT_NEAR(Length(pivot->t - scene().GetObjTransformValue(0, 5).t), 0, 1e-9);
}

}  // namespace

namespace {

TEST_F(PerspectModesTest, AKeyHeldAtALeftPressSwitchesTheModeForThatDragAlone) {
  const ScopedPref maya(Pref::mayaNav, 0);
  const auto view = MakeView();
  const PerspectModeRef lasso{"Lasso Trackers", 0};
  struct Case {
    int key;
    bool maya;
    const char* during;  // the mode while the drag lasts, or null when the press is refused
  };
  // Z and the quote key navigate; C adds a stereo second, which refuses a press without its one selected tracker;
  // with Maya-style navigation on, Z leaves the mode alone.
  for (const Case& c : {Case{'Z', false, "Navigate"}, Case{VK_OEM_7, false, "Navigate"}, Case{'C', false, nullptr},
                        Case{'Z', true, "Lasso Trackers"}}) {
    SetPref(Pref::mayaNav, c.maya ? 1 : 0);
    view->SetMode(lasso);
    const Transform start = view->viewTransform;
    drive::HoldKey(c.key, true);
    Press(*view, {200, 150});
    drive::HoldKey(c.key, false);
    if (!c.during) {
      EXPECT_FALSE(view->tools.Holding()) << c.key;
      EXPECT_EQ(view->activeMode, lasso) << c.key;
      continue;
    }
    EXPECT_EQ(view->activeMode.name, c.during) << c.key;
    ASSERT_TRUE(view->tools.Holding()) << c.key;
    for (int x = 210; x <= 260; x += 10) MoveTo(*view, {double(x), 150});
    const bool navigates = std::string(c.during) == "Navigate";
    EXPECT_EQ(Length(view->viewTransform.t - start.t) > 0, navigates) << c.key;
    Release(*view, {260, 150});
    EXPECT_FALSE(view->tools.Holding());
    EXPECT_EQ(view->activeMode, lasso) << c.key;
  }
  // A cancelled drag gives the mode back too. While it lasts the status line names the mode to go back to.
  SetPref(Pref::mayaNav, 0);
  drive::HoldKey('Z', true);
  Press(*view, {200, 150});
  drive::HoldKey('Z', false);
  EXPECT_TRUE(view->InMode("Navigate"));
  const TempFolder folder;
  Loggia::Install(std::make_unique<Loggia>(folder.File("log")));
  std::string shown;
  SetStatusLineSink([&](const std::string& text) { shown = text; });
  view->ShowNavigationStatus(true);
  SetStatusLineSink(nullptr);
  Loggia::Install(nullptr);
  EXPECT_NE(shown.find("\tMode: Lasso Trackers (Pan)"), std::string::npos) << shown;
  view->tools.Cancel(*view);
  EXPECT_EQ(view->activeMode, lasso);
}

}  // namespace

namespace {

TEST_F(PerspectModesTest, ClickCentredSignStandsOnTheSelectedCameraWhenThePointerRestsOnIt) {
  const auto view = MakeView();
  scene().Begin();
  const ThingPtr camera = MakeThing(scene(), THING_CAMERA, 0);
  SelectThing(scene(), camera.get());
  scene().Accept("Select");
  scene().click_centered_rotation = 1;
  view->display.handles = ManipulatorMode::Rotation;
  const Vector centre = camera->WorldTransform(view->Frame()).t;
  // Look at the camera from aside.
  const Vector from = centre + Vector{300, -400, 200}, back = Normalized(from - centre);
  const Vector right = Normalized(Cross({0, 0, 1}, back));
  view->viewTransform = Transform::FromRows(right, Cross(back, right), back, from);
  view->SetupView(view->Frame());
  const MvPoint onIt = *view->ToWindow(centre);
  ASSERT_EQ(view->Pick(onIt + MvPoint{1, 1}).kind, PickClass::Object);
  const auto offRay = [&](const Vector& p) {
    const auto& [origin, direction] = *view->manipulator.hoverRay;
    return Length((p - origin) - direction * Dot(p - origin, direction));
  };
  // Over the camera: the ray runs through its centre, and the sign is orange.
  MoveTo(*view, onIt + MvPoint{1, 1});
  ASSERT_TRUE(view->manipulator.hoverRay);
  EXPECT_TRUE(view->manipulator.hoverOnSelection);
  EXPECT_NEAR(offRay(centre), 0, 1e-6 * view->worldSize);
  const auto sign = [&] {
    EXPECT_TRUE(view->PlaceManipulator());
    for (const ManipulatorPiece& piece : view->manipulator.Pieces(view->ManipEye()))
      if (piece.component == ManipulatorComponent::Null && piece.kind == ManipulatorPiece::Kind::Lines)
        return piece.color;
    return Color{};
  };
  EXPECT_FLOAT_EQ(sign().r, 1);
  EXPECT_FLOAT_EQ(sign().b, 0.161f);
  // Away from it: the ray runs under the pointer, and the sign is light blue.
  MoveTo(*view, onIt + MvPoint{80, 40});
  EXPECT_FALSE(view->manipulator.hoverOnSelection);
  EXPECT_GT(offRay(centre), 0);
  EXPECT_FLOAT_EQ(sign().b, 1);
}

}  // namespace
