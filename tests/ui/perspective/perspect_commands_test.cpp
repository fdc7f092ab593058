// The perspective view's menu commands: grids laid on objects, meshes and picked points, tracker meshes, punching
// trackers into a mesh, aligning through links, texture projections, the mode toggle rule and the texts of the
// commands' messages.

#include "perspect_modes_fixture.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "core/language/language.h"
#include "core/platform/ids/perspective_control_ids.h"
#include "core/platform/ids/viewports_command_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/ids/window_control_ids.h"
#include "core/platform/window.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/primitives.h"
#include "engine/raster/map3d.h"
#include "engine/roto/flexes.h"
#include "scene/items/attributes/light.h"
#include "scene/items/attributes/mesh.h"
#include "support/windows/window_driver.h"
#include "ui/perspective/perspect_menu.h"
#include "ui/perspective/perspect_tips.h"
#include "ui/roto/flex_panel.h"
#include "ui/solver/coordinate_pick.h"
#include "ui/window/key_map.h"

namespace {

class PerspectCommandsTest : public PerspectModesTest {
 protected:
  void Solve(bool movingObject = false) {
    scene().Begin();
    MakeSolvedScene(scene(), {.movingObject = movingObject});
    scene().Accept("Solved");
  }

  /// Runs a command that shows a message box, answers OK and gives the box's text.
  std::string MessageOf(Perspect& view, int command) {
    std::string said;
    drive::WhenModal([&] {
      said = drive::MessageBoxText();
      drive::PressMessageBoxButton("OK");
    });
    view.OnCommand(command);
    return said;
  }

  void SelectOnly(std::vector<int> trackers) {
    scene().Begin();
    scene().ClearTkSelection();
    for (const int tracker : trackers) scene().SetTkSelected(tracker, true);
    scene().Accept("Select");
  }

  int UndoDepth() { return scene().UndoCount(); }

  /// The camera's first tracker solved at the frame; -1 when none is.
  int FirstSolvedTracker(int frame) {
    for (const int t : scene().ObjTrackers(0))
      if (scene().GetTkSolvedWorld(t, frame)) return t;
    return -1;
  }
};

void ExpectNear(const Vector& a, const Vector& b, double tolerance, const std::string& what) {
  EXPECT_LT(Distance(a, b), tolerance) << what << ": (" << a.x << ", " << a.y << ", " << a.z << ") against (" << b.x
                                       << ", " << b.y << ", " << b.z << ")";
}

TEST_F(PerspectCommandsTest, ObjectGridsFaceTheirWayAndFollowTheirObject) {
  Solve(true);
  const int object = 1;
  scene().SetActiveObject(object);
  const auto view = MakeView();
  // The grid normal of each object grid, in the object's own axes.
  struct Case {
    int command;
    GridMode mode;
    Vector normal;
  } cases[] = {
      {IDM_PERSP_GOBFWD, GridMode::ForwardObject, {0, -1, 0}},
      {IDM_PERSP_GOBBWD, GridMode::BackwardObject, {0, 1, 0}},
      {IDM_PERSP_GOBUPWD, GridMode::UpwardObject, {0, 0, 1}},
      {IDM_PERSP_GOBDNWD, GridMode::DownwardObject, {0, 0, -1}},
      {IDM_PERSP_GOBLFWD, GridMode::LeftwardObject, {-1, 0, 0}},
      {IDM_PERSP_GOBRTWD, GridMode::RightwardObject, {1, 0, 0}},
  };
  for (const Case& c : cases) {
    view->OnCommand(c.command);
    EXPECT_EQ(view->gridMode, c.mode) << c.command;
    EXPECT_EQ(view->gridObject, object);
    for (const int frame : {0, 12}) {
      scene().SetFrame(frame);
      Transform pose;
      scene().GetObjTransform(object, frame, pose);
      const Transform grid = GridPlacement(*view);
      ExpectNear(grid.row[2], TransformDirection(c.normal, pose), 1e-9, "normal");
      ExpectNear(grid.t, pose.t, 1e-9, "origin");
      EXPECT_NEAR(Dot(grid.row[0], grid.row[2]), 0, 1e-12);
      EXPECT_NEAR(Dot(Cross(grid.row[0], grid.row[1]), grid.row[2]), 1, 1e-9);
    }
  }
  scene().SetFrame(0);

  // With a mesh selected the grid stays where the mesh is now, as the custom grid.
  const int mesh = AddMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {Face{kAllEdges, {0, 1, 2}}});
  scene().Begin();
  SetMeshTransform(scene(), mesh, 0, Transform::FromRows({0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {5, 6, 7}));
  SelectThing(scene(), MakeThing(scene(), THING_MESH, mesh).get());
  scene().Accept("Place");
  view->OnCommand(IDM_PERSP_GOBUPWD);
  EXPECT_EQ(view->gridMode, GridMode::Custom);
  EXPECT_EQ(view->gridObject, -1);
  ExpectNear(GridPlacement(*view).t, {5, 6, 7}, 1e-9, "mesh origin");
  ExpectNear(GridPlacement(*view).row[0], {0, 1, 0}, 1e-9, "mesh x");

  // A camera alone can't carry an object grid: the user is told, and the grid stays.
  scene().Begin();
  SelectThing(scene(), nullptr);
  scene().Accept("Deselect");
  scene().SetActiveObject(0);
  view->OnCommand(IDM_PERSP_FLOORGRID);
  EXPECT_EQ(MessageOf(*view, IDM_PERSP_GOBFWD),
            "This grid type requires one mesh to be selected or a moving-object to be active in the main user "
            "interface to be the parent.");
  EXPECT_EQ(view->gridMode, GridMode::Floor);
}

TEST_F(PerspectCommandsTest, AxisAndCameraGridsLieWhereTheirModesSay) {
  const auto view = MakeView();
  view->OnCommand(IDM_PERSP_CAMGRID);
  EXPECT_DOUBLE_EQ(view->gridPosition, scene().GetObjWorldSize(scene().ActiveObject()));
  const Transform& eye = view->Eye().worldFromEye;
  // The camera grid stands the world size ahead of the eye, facing it.
  ExpectNear(GridPlacement(*view).t, eye.t - eye.row[2] * view->gridPosition, 1e-9, "camera grid");
  view->OnCommand(IDM_PERSP_CEILGRID);
  EXPECT_EQ(view->gridPosition, 0);
  view->gridPosition = 3;
  const Transform ceiling = GridPlacement(*view);
  ExpectNear(ceiling.row[2], {0, 0, -1}, 1e-12, "ceiling normal");
  ExpectNear(ceiling.t, {0, 0, 3}, 1e-12, "ceiling origin");
  view->OnCommand(IDM_PERSP_FRONTGRID);
  view->gridPosition = 2;
  ExpectNear(GridPlacement(*view).row[2], {0, 1, 0}, 1e-12, "front normal");
  ExpectNear(GridPlacement(*view).t, {0, 2, 0}, 1e-12, "front origin");
}

TEST_F(PerspectCommandsTest, TheGridFitsPickedTrackersAndBecomesTheGround) {
  Solve();
  const auto view = MakeView();
  const int frame = view->Frame();
  std::vector<int> solved;
  for (const int tracker : scene().ObjTrackers(0))
    if (scene().GetTkSolvedWorld(tracker, frame)) solved.push_back(tracker);
  ASSERT_GE(solved.size(), 3u);
  const auto at = [&](int tracker) { return *scene().GetTkSolvedWorld(tracker, frame); };

  // Make Grid the Ground on the floor grid at height 0 changes nothing.
  const Vector before = at(solved[0]);
  view->OnCommand(IDM_PERSP_GRID2GROUND);
  EXPECT_EQ(UndoName(), "Make grid the ground");
  ExpectNear(at(solved[0]), before, 1e-9, "unchanged");

  // One tracker moves the grid there; two turn it to run along them.
  SelectOnly({solved[0]});
  view->OnCommand(IDM_PERSP_ALIGNGRID);
  EXPECT_EQ(view->gridMode, GridMode::Custom);
  ExpectNear(GridPlacement(*view).t, at(solved[0]), 1e-9, "one point");
  SelectOnly({solved[0], solved[1]});
  view->OnCommand(IDM_PERSP_ALIGNGRID);
  const Transform turned = GridPlacement(*view);
  ExpectNear(turned.row[2], {0, 0, 1}, 1e-9, "two points keep the normal");
  Vector along = at(solved[1]) - at(solved[0]);
  along.z = 0;
  EXPECT_NEAR(std::abs(Dot(turned.row[0], Normalized(along))), 1, 1e-9);

  // Three lay it through them, facing the eye; grounding then puts all three at height 0.
  SelectOnly({solved[0], solved[1], solved[2]});
  view->OnCommand(IDM_PERSP_ALIGNGRID);
  const Transform plane = GridPlacement(*view);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(Dot(at(solved[i]) - plane.t, plane.row[2]), 0, 1e-9);
  EXPECT_GT(Dot(view->Eye().worldFromEye.t - plane.t, plane.row[2]), 0);
  view->OnCommand(IDM_PERSP_GRID2GROUND);
  EXPECT_EQ(view->gridMode, GridMode::Floor);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(at(solved[i]).z, 0, 1e-6) << i;
  scene().Undo();
  ExpectNear(at(solved[0]), before, 1e-9, "undone");
}

TEST_F(PerspectCommandsTest, ConvertToMeshMakesALinkedVertexForEachTracker) {
  Solve();
  const auto view = MakeView();
  const int frame = view->Frame();
  const std::vector<int> trackers = scene().ObjTrackers(0);
  const int meshes = scene().Count(MESH);

  // Without a selection, every tracker of the active object.
  view->OnCommand(IDM_PERSP_CONVERTMESH);
  EXPECT_EQ(UndoName(), "Convert trackers to mesh");
  ASSERT_EQ(scene().Count(MESH), meshes + 1);
  const int mesh = meshes;
  EXPECT_EQ(scene().GetS(MESH, mesh, MESH_NAME), "TrkMesh01");
  EXPECT_EQ(scene().GetS(MESH, mesh, MESH_TYPE), "TrackerMesh");
  EXPECT_EQ(scene().GetMeshEdit(), mesh);
  ASSERT_EQ(scene().Count(MESH, mesh, MESH_VTX), int(trackers.size()));
  EXPECT_EQ(scene().CountOrZero(MESH, mesh, MESH_FACE), 0);
  const int shot = scene().GetObjShot(0);
  for (int i = 0; i < int(trackers.size()); ++i) {
    EXPECT_EQ(TrkVLink(scene(), mesh, i, shot), trackers[i]);
    if (const std::optional<Vector> solved = scene().GetTkSolvedWorld(trackers[i], frame))
      ExpectNear(GetVertexWorld(scene(), mesh, i, frame), *solved, 1e-9, "vertex");
  }

  // Again with three selected: appended to the edit mesh, and only the new vertices selected.
  SelectOnly({trackers[0], trackers[1], trackers[2]});
  view->OnCommand(IDM_PERSP_CONVERTMESH);
  EXPECT_EQ(scene().Count(MESH), meshes + 1);
  EXPECT_EQ(scene().Count(MESH, mesh, MESH_VTX), int(trackers.size()) + 3);
  const std::span<const int> selected = SelectedVertices(scene(), mesh);
  EXPECT_EQ(std::vector<int>(selected.begin(), selected.end()),
            (std::vector<int>{int(trackers.size()), int(trackers.size()) + 1, int(trackers.size()) + 2}));

  // A new tracker mesh takes the next free number, and 01 again once that name is free.
  view->OnCommand(IDM_PERSP_CLEAREDIT);
  view->OnCommand(IDM_PERSP_CONVERTMESH);
  EXPECT_EQ(scene().GetS(MESH, mesh + 1, MESH_NAME), "TrkMesh02");
  scene().Begin();
  scene().PutS("Wall", MESH, mesh, MESH_NAME);
  scene().Put(-1, SCENE, SCENE_MEDIT);
  scene().Accept("Rename");
  view->OnCommand(IDM_PERSP_CONVERTMESH);
  EXPECT_EQ(scene().GetS(MESH, mesh + 2, MESH_NAME), "TrkMesh01");
}

TEST_F(PerspectCommandsTest, PunchInTrackersPutsAVertexOnTheTrackerInsideTheFaceItIsSeenIn) {
  Solve();
  const auto view = MakeView();
  const int frame = view->Frame();
  const int tracker = FirstSolvedTracker(frame);
  ASSERT_GE(tracker, 0);
  const Vector p = *scene().GetTkSolvedWorld(tracker, frame);

  // Without an edit mesh, or without a tracker selected, the command says what it needs.
  EXPECT_EQ(MessageOf(*view, IDM_PERSP_PUNCHIN), "Must be an edit mesh active");
  // A large triangle through the tracker, square to the camera's line of sight.
  Transform camera;
  scene().GetObjTransform(0, frame, camera);
  const Vector ray = Normalized(p - camera.t);
  const Vector u = Normalized(Cross(ray, {0, 0, 1})), v = Cross(ray, u);
  const int mesh = AddMesh({p + u * 50 + v * 30, p - u * 50 + v * 30, p - v * 60}, {Face{kAllEdges, {0, 1, 2}}});
  scene().Begin();
  scene().Put(mesh, SCENE, SCENE_MEDIT);
  scene().ClearTkSelection();
  scene().Accept("Edit");
  EXPECT_EQ(MessageOf(*view, IDM_PERSP_PUNCHIN), "Must be one or more trackers selected");

  SelectOnly({tracker});
  view->OnCommand(IDM_PERSP_PUNCHIN);
  EXPECT_EQ(UndoName(), "Punch trackers into mesh");
  ASSERT_EQ(scene().Count(MESH, mesh, MESH_VTX), 4);
  EXPECT_EQ(scene().Count(MESH, mesh, MESH_FACE), 3);
  ExpectNear(GetVertexWorld(scene(), mesh, 3, frame), p, 1e-9, "punched vertex");
  scene().Undo();
  EXPECT_EQ(scene().Count(MESH, mesh, MESH_VTX), 3);
}

TEST_F(PerspectCommandsTest, AlignViaLinksFitsTheMeshToItsTrackersAsTheDialogChooses) {
  Solve();
  const auto view = MakeView();
  const int frame = view->Frame();
  std::vector<int> trackers;
  for (const int t : scene().ObjTrackers(0))
    if (trackers.size() < 5 && scene().GetTkSolvedWorld(t, frame)) trackers.push_back(t);
  ASSERT_EQ(trackers.size(), 5u);
  // The mesh holds the trackers' points half as large, turned and moved away; its vertices are linked to them.
  const Transform off = Transform::FromRows({0.6, 0.8, 0}, {-0.8, 0.6, 0}, {0, 0, 1}, {30, -20, 10});
  std::vector<Vector> vertices;
  for (const int t : trackers) vertices.push_back(TransformPoint(*scene().GetTkSolvedWorld(t, frame) * 0.5, off));
  const int mesh = AddMesh(vertices, {});
  scene().Begin();
  for (int i = 0; i < 5; ++i) AddVLink(scene(), mesh, i, trackers[i]);
  scene().Put(mesh, SCENE, SCENE_MEDIT);
  scene().Accept("Links");
  const auto worst = [&] {
    double largest = 0;
    for (int i = 0; i < 5; ++i)
      largest = std::max(
          largest, Distance(GetVertexWorld(scene(), mesh, i, frame), *scene().GetTkSolvedWorld(trackers[i], frame)));
    return largest;
  };
  const double apart = worst();
  const int steps = UndoDepth();

  // Escape closes the dialog: no step, and the choices are as they were.
  constexpr char kTitle[] = "Align Mesh and Trackers Using Links";
  AlignViaLinksFlags() = 0;
  drive::WhenShown(kTitle, [](HWND dialog) {
    SendMessage(dialog, WM_COMMAND, IDC_ALIGNLK_CONSTRAIN, 0);
    drive::Key(VK_ESCAPE);
  });
  view->OnCommand(IDM_PERSP_ALIGNMSHLK);
  EXPECT_FALSE(drive::FindTopLevel(kTitle));
  EXPECT_EQ(UndoDepth(), steps);
  EXPECT_EQ(AlignViaLinksFlags(), 0);

  // Uniform scaling chosen in the dialog: the linked vertices land on their trackers.
  drive::WhenShown(kTitle, [](HWND dialog) {
    SendMessage(dialog, WM_COMMAND, IDC_ALIGNLK_UNIFORM, 0);
    SendMessage(dialog, WM_COMMAND, IDOK, 0);
  });
  view->OnCommand(IDM_PERSP_ALIGNMSHLK);
  EXPECT_EQ(AlignViaLinksFlags(), kAlignUniformScale);
  EXPECT_EQ(UndoName(), "Align Via Links dialog");
  EXPECT_LT(worst(), 1e-6 * apart);
  scene().Undo();
  EXPECT_NEAR(worst(), apart, 1e-9);

  // Moving the world needs the view locked to a camera.
  std::string said;
  const drive::MessageBoxAnswerer answer([&](const std::string& text) {
    said = text;
    return "OK";
  });
  drive::WhenShown(kTitle, [](HWND dialog) {
    SendMessage(dialog, WM_COMMAND, IDC_ALIGNLK_WORLD, 0);
    SendMessage(dialog, WM_COMMAND, IDOK, 0);
  });
  view->OnCommand(IDM_PERSP_ALIGNMSHLK);
  EXPECT_EQ(said, "Perspective window must be locked to a camera for this option");
  EXPECT_EQ(UndoDepth(), steps);
  AlignViaLinksFlags() = 0;
}

TEST_F(PerspectCommandsTest, FrontProjectionsAndAssignedCoordinatesComeFromTheCameraAtTheFrame) {
  Solve();
  const auto view = MakeView();
  const int mesh = AddMesh({{-5, 0, -5}, {5, 0, -5}, {0, 0, 5}}, {Face{kAllEdges, {0, 1, 2}}});
  scene().Begin();
  SelectThing(scene(), MakeThing(scene(), THING_MESH, mesh).get());
  scene().Accept("Select");
  view->frozenFrame = 10;
  view->OnCommand(IDM_PERSP_FROZENCAMO);
  EXPECT_EQ(UndoName(), "Frozen front project to mesh");
  EXPECT_EQ(scene().Get<int>(MESH, mesh, MESH_TXOBJ), 0);
  EXPECT_EQ(scene().Get<int>(MESH, mesh, MESH_TXFRM), 10);
  // Each vertex takes the place where the camera sees it at frame 10.
  const std::span<const MvPoint> texCos = scene().List<MvPoint>(MESH, mesh, MESH_TEXC);
  ASSERT_EQ(texCos.size(), 3u);
  Map3DUV map(scene(), 0);
  map.Setup({}, 10);
  for (int i = 0; i < 3; ++i) {
    const MvPoint seen = map.ProjectNormalized(GetVertexWorld(scene(), mesh, i, 10)).position;
    EXPECT_NEAR(texCos[i].x, (seen.x + 1) / 2, 1e-6) << i;
    EXPECT_NEAR(texCos[i].y, (1 - seen.y) / 2, 1e-6) << i;
  }

  // Assigned coordinates are cropped to fill the texture.
  view->OnCommand(IDM_PERSP_ASNTEXC);
  EXPECT_EQ(UndoName(), "Assign Texture Coords");
  double low = 1, high = 0;
  for (const MvPoint& uv : scene().List<MvPoint>(MESH, mesh, MESH_TEXC))
    low = std::min({low, uv.x, uv.y}), high = std::max({high, uv.x, uv.y});
  EXPECT_NEAR(low, 0, 1e-9);
  EXPECT_NEAR(high, 1, 1e-9);
}

TEST_F(PerspectCommandsTest, ChoosingTheModeThatIsOnFollowsTheToggleRule) {
  const auto view = MakeView();
  SetPref(Pref::perModeToggleMode, -1);
  view->OnCommand(IDM_PERSP_NAVIG);
  view->OnCommand(IDM_PERSP_NAVIG);  // never asks
  view->OnCommand(IDM_PERSP_SELECT);
  // Asked, "No" keeps the mode and is remembered.
  std::string asked;
  drive::WhenModal([&] {
    asked = drive::MessageBoxText();
    drive::PressMessageBoxButton("No");
  });
  view->OnCommand(IDM_PERSP_SELECT);
  EXPECT_TRUE(asked.starts_with("You've clicked on a perspective mode that is already on."));
  EXPECT_TRUE(view->InMode("Lasso Trackers"));
  EXPECT_EQ(PrefInt(Pref::perModeToggleMode), 0);
  view->OnCommand(IDM_PERSP_SELECT);
  EXPECT_TRUE(view->InMode("Lasso Trackers"));

  // "Yes" goes back to navigation, and so does the next repeated choice, without asking.
  SetPref(Pref::perModeToggleMode, -1);
  drive::WhenModal([] { drive::PressMessageBoxButton("Yes"); });
  view->OnCommand(IDM_PERSP_SELECT);
  EXPECT_TRUE(view->InMode("Navigate"));
  EXPECT_EQ(PrefInt(Pref::perModeToggleMode), 1);
  view->OnCommand(IDM_PERSP_SELECT);
  view->OnCommand(IDM_PERSP_SELECT);
  EXPECT_TRUE(view->InMode("Navigate"));
}

TEST_F(PerspectCommandsTest, ViewCommandsFollowTheirOriginsAndSwitches) {
  const auto view = MakeView();
  // From a key the handle kind toggles; from the toolbar it stays.
  view->display.handles = ManipulatorMode::None;
  view->OnCommand(IDM_PERSP_3DEDIT_POSBUT);
  view->OnCommand(IDM_PERSP_3DEDIT_POSBUT);
  EXPECT_EQ(view->display.handles, ManipulatorMode::None);
  view->OnCommand(IDM_PERSP_3DEDIT_POSBUT, 1);
  view->OnCommand(IDM_PERSP_3DEDIT_POSBUT, 1);
  EXPECT_EQ(view->display.handles, ManipulatorMode::Position);

  // Choosing what to burn in also burns it into the view.
  scene().burnin_when = 0;
  view->OnCommand(IDM_PERSP_BURN_TCODE);
  EXPECT_EQ(scene().burnin_mode, 3);
  EXPECT_EQ(scene().burnin_when & (BURNIN_PERSPECTIVE | BURNIN_PREVIEW), BURNIN_PERSPECTIVE);
  view->OnCommand(IDM_PERSP_BURN_PREVIEW);
  EXPECT_EQ(scene().burnin_when & (BURNIN_PERSPECTIVE | BURNIN_PREVIEW), BURNIN_PREVIEW);

  // Affect whole path and whole scene share one setting.
  view->OnCommand(IDM_VPT_WHOLE);
  EXPECT_EQ(scene().affect_whole, 1);
  view->OnCommand(IDM_VPT_WHOLESCENE);
  EXPECT_EQ(scene().affect_whole, 2);
  view->OnCommand(IDM_VPT_WHOLESCENE);
  EXPECT_EQ(scene().affect_whole, 0);

  // Freeze Forward 1 stays in the shot; unfrozen, it moves the scene's frame.
  view->OnCommand(IDM_PERSP_FREEZE_FRAME);
  const int last = scene().GetShotEnd(scene().GetObjShot(0));
  view->frozenFrame = last;
  view->OnCommand(IDC_PB_FWD1);
  EXPECT_EQ(view->frozenFrame, last);
  view->OnCommand(IDM_PERSP_UNFREEZE);
  const int frame = scene().CurrentFrame();
  view->OnCommand(IDC_PB_FWD1);
  EXPECT_EQ(scene().CurrentFrame(), std::min(frame + 1, last));

  // A toolbar click frames only in an orthographic pane.
  const Transform eye = view->viewTransform;
  view->OnCommand(IDM_PERSP_FRAMEALL, 1);
  EXPECT_EQ(view->viewTransform, eye);

  // The hit-test switch is a preference, one step of its own.
  const bool solid = PrefBool(Pref::hitWireSolid);
  view->OnCommand(IDM_PERSP_HITSOLID);
  EXPECT_EQ(PrefBool(Pref::hitWireSolid), !solid);
}

}  // namespace

namespace {

// A light is a disc of the light mark size facing the viewer: a press anywhere inside it picks the light.
TEST_F(PerspectCommandsTest, ALightsDiscOfTheLightMarkSizePicksIt) {
  const auto view = MakeView();
  const auto [light, ahead] = AddLightAhead(*view);
  const PerspEye eye = view->Eye();
  const auto pickAt = [&](double across) {
    return view->Pick(*view->ToWindow(ahead + eye.worldFromEye.row[0] * across));
  };
  for (const double inside : {0.0, 1.2, -1.6}) {
    const PickHit hit = pickAt(inside);
    EXPECT_EQ(hit.kind, PickClass::Light) << inside;
    EXPECT_EQ(hit.item, light) << inside;
    EXPECT_EQ(hit.part, -1) << inside;
  }
  EXPECT_NE(pickAt(4).kind, PickClass::Light);
}

// A selected flex's control points are marks of the key mark size, not of the trackers' size.
TEST_F(PerspectCommandsTest, AFlexsControlPointsAreAsLargeAsTheKeyMarks) {
  const auto view = MakeView();
  scene().Begin();
  const int flex = NewFlex(scene());
  scene().PutList(std::vector<Vector>{{-20, 0, 0}, {0, 0, 10}, {20, 0, 0}}, FLEX, flex, FLEX_SEED);
  scene().Put(1, FLEX, flex, FLEX_SHOW);
  scene().Put(0.1, SCENE, SCENE_PTRKSIZ);
  scene().Put(3.0, SCENE, SCENE_PKEYSIZ);
  SelectThing(scene(), MakeThing(scene(), THING_FLEX, PackThingIndex(flex, -1)).get());
  scene().Accept("Flex");
  scene().view_flags |= VIEW_FLEXES;
  // Two world units to the right of the middle control point, well off the curve there.
  const Vector beside = Vector(0, 0, 10) + view->Eye().worldFromEye.row[0] * 2;
  const PickHit hit = view->Pick(*view->ToWindow(beside));
  EXPECT_EQ(hit.kind, PickClass::Flex);
  EXPECT_EQ(hit.part, 1);
  // Its tip names the flex and the control point under the pointer.
  const MvPoint seen = *view->ToWindow(beside);
  EXPECT_EQ(PerspectTipText(*view, {int(std::lround(seen.x)), int(std::lround(seen.y))}),
            scene().GetS(FLEX, flex, FLEX_NAME) + ".Key2");
}

TEST_F(PerspectCommandsTest, AShiftClickOnAnUnsolvedFlexInsertsAControlPointWhereItWasClicked) {
  const auto view = MakeView();
  scene().Begin();
  const int flex = NewFlex(scene());
  scene().PutList(std::vector<Vector>{{-20, 0, 0}, {0, 0, 10}, {20, 0, 0}}, FLEX, flex, FLEX_SEED);
  scene().Put(1, FLEX, flex, FLEX_SHOW);
  scene().Accept("Flex");
  scene().view_flags |= VIEW_FLEXES;
  const FlexSpline spline = NewFlexSpline(scene(), flex, 0);
  const Vector onCurve = spline.At(0.75);
  const MvPoint at = *view->ToWindow(onCurve);

  view->ClickSelect(at, true);
  EXPECT_EQ(UndoName(), "Add point to flex");
  const std::vector<Vector> seeds = FlexPoints(scene(), flex);
  ASSERT_EQ(seeds.size(), 4u);
  // Between the second and the third point, where the curve was clicked.
  EXPECT_LT(Distance(seeds[2], onCurve), 0.5);
  const ThingPtr selected = MakeSelectionThing(scene());
  ASSERT_TRUE(selected);
  EXPECT_EQ(selected->Kind(), THING_FLEX);
  EXPECT_EQ(selected->PartIndex(), 2);
  scene().Undo();
  EXPECT_EQ(FlexPoints(scene(), flex).size(), 3u);

  // Command held too changes nothing: the point goes in all the same.
  drive::HoldKey(VK_MENU, true);
  view->ClickSelect(at, true);
  drive::HoldKey(VK_MENU, false);
  EXPECT_EQ(UndoName(), "Add point to flex");
  EXPECT_EQ(FlexPoints(scene(), flex).size(), 4u);
  scene().Undo();
  // Command without Shift has nothing to do on a flex: no step is made.
  const int depth = UndoDepth();
  drive::HoldKey(VK_MENU, true);
  view->ClickSelect(at, false);
  drive::HoldKey(VK_MENU, false);
  EXPECT_EQ(UndoDepth(), depth);

  // Without Shift the click only selects the flex.
  view->ClickSelect(at, false);
  EXPECT_EQ(UndoName(), "Deselect in viewport");
  EXPECT_EQ(FlexPoints(scene(), flex).size(), 3u);
}

// A curve that lies ahead of the eye but within a tenth of the near distance takes no control point.
TEST_F(PerspectCommandsTest, AFlexCloserThanATenthOfTheNearDistanceTakesNoPoint) {
  const auto view = MakeView();
  const double nearDistance = view->nearDistance;
  const auto ahead = [&](double x, double depth) {
    return TransformPoint(Vector(x, 0, -depth), view->Eye().worldFromEye);
  };
  for (const auto& [depth, inserted] : {std::pair{0.05, false}, {0.5, true}}) {
    scene().Begin();
    const int flex = NewFlex(scene());
    const double d = depth * nearDistance, w = 0.01 * nearDistance;
    scene().PutList(std::vector<Vector>{ahead(-w, d), ahead(0, d), ahead(w, d)}, FLEX, flex, FLEX_SEED);
    EXPECT_EQ(view->InsertFlexPoint(flex, {view->ImageRect().CenterX(), view->ImageRect().CenterY()}, 0), inserted)
        << depth;
    scene().Accept("Flex");
  }
}

}  // namespace

namespace {

TEST_F(PerspectCommandsTest, GeoHSoftenSpreadsTheSelectedObjectsWeightsOverTheRangeAsOneStep) {
  const auto view = MakeView();
  int plane = -1;
  const int object = GeoHOnFacingPlane(plane);
  // The object fully owns the vertex at the plane's centre.
  int centre = -1;
  for (int v = 0; v < scene().Count(MESH, plane, MESH_VTX); ++v)
    if (Length(GetVertexWorld(scene(), plane, v, 0)) < 1e-9) centre = v;
  ASSERT_GE(centre, 0);
  scene().Begin();
  SetGeoVertexWeight(scene(), object, centre, 1);
  SelectThing(scene(), MakeThing(scene(), THING_OBJECT, object).get());
  scene().Accept("Own the centre");
  const double range = Brush().softRange;
  Brush().softRange = 25;

  view->OnCommand(IDM_PERSP_JEOSOFTEN);
  EXPECT_EQ(UndoName(), "Soften weights");
  // The object now reaches over the range round its centre, and no farther.
  int reached = 0;
  for (int v = 0; v < scene().Count(MESH, plane, MESH_VTX); ++v) {
    if (GeoVertexWeight(scene(), object, v) == 0) continue;
    ++reached;
    EXPECT_LT(Length(GetVertexWorld(scene(), plane, v, 0)), 25) << v;
  }
  EXPECT_GT(reached, 8);
  EXPECT_EQ(GeoVertexWeight(scene(), object, centre), 1);
  scene().Undo();
  EXPECT_EQ(scene().CountOrZero(OBJECT, object, OBJ_GEO_VERTICES), 1);
  Brush().softRange = range;
}

}  // namespace

namespace {

TEST_F(PerspectCommandsTest, AligningTheWorldMovesTheLockedCameraAndItsTrackersOntoTheMesh) {
  Solve();
  const auto view = MakeView();
  view->LockView(0);
  const int frame = view->Frame();
  std::vector<int> trackers;
  for (const int t : scene().ObjTrackers(0))
    if (trackers.size() < 5 && scene().GetTkSolvedWorld(t, frame)) trackers.push_back(t);
  ASSERT_EQ(trackers.size(), 5u);
  const Transform off = Transform::FromRows({0.8, 0, -0.6}, {0, 1, 0}, {0.6, 0, 0.8}, {-15, 25, 5});
  std::vector<Vector> vertices;
  for (const int t : trackers) vertices.push_back(TransformPoint(*scene().GetTkSolvedWorld(t, frame) * 2, off));
  const int mesh = AddMesh(vertices, {});
  scene().Begin();
  for (int i = 0; i < 5; ++i) AddVLink(scene(), mesh, i, trackers[i]);
  scene().Put(mesh, SCENE, SCENE_MEDIT);
  scene().Accept("Links");
  const Transform placement = GetMeshTransform(scene(), mesh, frame);

  AlignViaLinksFlags() = 0;
  drive::WhenShown("Align Mesh and Trackers Using Links", [](HWND dialog) {
    SendMessage(dialog, WM_COMMAND, IDC_ALIGNLK_WORLD, 0);
    SendMessage(dialog, WM_COMMAND, IDC_ALIGNLK_UNIFORM, 0);
    SendMessage(dialog, WM_COMMAND, IDOK, 0);
  });
  view->OnCommand(IDM_PERSP_ALIGNMSHLK);
  AlignViaLinksFlags() = 0;
  EXPECT_EQ(UndoName(), "Align Via Links dialog");
  // The mesh stays; the trackers come to its vertices.
  EXPECT_EQ(GetMeshTransform(scene(), mesh, frame), placement);
  for (int i = 0; i < 5; ++i)
    EXPECT_LT(Distance(*scene().GetTkSolvedWorld(trackers[i], frame), GetVertexWorld(scene(), mesh, i, frame)), 1e-6)
        << i;
}

TEST_F(PerspectCommandsTest, LinkAndAlignSaysWhatIsMissingAndMovesTheMeshOntoTheTrackerInOneStep) {
  Solve();
  const auto view = MakeView();
  const int frame = view->Frame();
  const int tracker = FirstSolvedTracker(frame);
  // A refusal leaves no undo step.
  const int steps = UndoDepth();
  EXPECT_EQ(MessageOf(*view, IDM_PERSP_ALIGN2TRK), "Must have set an edit mesh");
  EXPECT_EQ(UndoDepth(), steps);
  const int mesh = AddMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {Face{kAllEdges, {0, 1, 2}}});
  scene().Begin();
  scene().Put(mesh, SCENE, SCENE_MEDIT);
  scene().Accept("Edit");
  EXPECT_EQ(MessageOf(*view, IDM_PERSP_ALIGN2TRK), "Needs to be exactly one tracker selected");
  EXPECT_EQ(UndoName(), "Edit");
  SelectOnly({tracker});
  EXPECT_EQ(MessageOf(*view, IDM_PERSP_ALIGN2TRK), "Needs to be exactly one vertex selected");
  EXPECT_EQ(UndoName(), "Select");

  scene().Begin();
  SetVtxSelect(scene(), mesh, 1, true);
  scene().Accept("Vertex");
  view->OnCommand(IDM_PERSP_ALIGN2TRK);
  EXPECT_EQ(UndoName(), "Align mesh by linking");
  EXPECT_LT(Distance(GetVertexWorld(scene(), mesh, 1, frame), *scene().GetTkSolvedWorld(tracker, frame)), 1e-6);
}

TEST_F(PerspectCommandsTest, ParentToTrackerAndStrokeDeletionWantOneSelectedMesh) {
  Solve();
  const auto view = MakeView();
  const int frame = view->Frame();
  const int tracker = FirstSolvedTracker(frame);
  const int a = AddMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {Face{kAllEdges, {0, 1, 2}}});
  const int b = AddMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {Face{kAllEdges, {0, 1, 2}}});
  scene().Begin();
  SelectMesh(scene(), a);
  SelectMesh(scene(), b);
  scene().SetTkSelected(tracker, true);
  scene().Accept("Select");
  EXPECT_EQ(MessageOf(*view, IDM_PERSP_PARENTMESH), "Please select one mesh and one tracker");
  const int steps = UndoDepth();
  view->OnCommand(IDM_PERSP_DELALLSTROKES);
  EXPECT_EQ(UndoDepth(), steps);

  scene().Begin();
  SelectMesh(scene(), b, false);
  scene().Accept("One mesh");
  const Transform before = GetMeshTransform(scene(), a, frame);
  view->OnCommand(IDM_PERSP_PARENTMESH);
  EXPECT_EQ(UndoName(), "Parent mesh to tracker");
  EXPECT_EQ(scene().GetParentTracker(a), tracker);
  // It stays where it was.
  const Transform after = GetMeshTransform(scene(), a, frame);
  EXPECT_LT(Distance(after.t, before.t), 1e-9);

  // A locked mesh refuses with the locked warning alone: no box asks for a selection that is there.
  scene().Begin();
  scene().Put<Ruid>(0, MESH, a, MESH_PARENT_TRACKER);
  scene().Put(1, MESH, a, MESH_LOCK);
  scene().Accept("Lock");
  EXPECT_EQ(MessageOf(*view, IDM_PERSP_PARENTMESH), "");
  drive::ForgetPendingWaits();
  EXPECT_EQ(UndoName(), "Lock");
  EXPECT_LT(scene().GetParentTracker(a), 0);
}

}  // namespace

namespace {

TEST_F(PerspectCommandsTest, LockToTheCameraAgainFreesTheViewWithoutRoll) {
  Solve();
  const auto view = MakeView();
  view->OnCommand(IDM_PERSP_LOCK);
  ASSERT_EQ(view->lockedObject, 0);
  // The free view takes up the camera's placement, level and orthonormal.
  view->OnCommand(IDM_PERSP_LOCK);
  EXPECT_FALSE(view->IsLocked());
  const Transform& eye = view->viewTransform;
  EXPECT_NEAR(eye.row[0].z, 0, 1e-12);
  EXPECT_NEAR(Dot(eye.row[0], eye.row[1]), 0, 1e-12);
  EXPECT_NEAR(Length(eye.row[2]), 1, 1e-12);
  EXPECT_NEAR(Dot(Cross(eye.row[0], eye.row[1]), eye.row[2]), 1, 1e-12);
  // Locking again returns to the camera it looked through.
  view->OnCommand(IDM_PERSP_LOCK);
  EXPECT_EQ(view->lockedObject, 0);
  view->OnCommand(IDM_PERSP_LOCK);

  // A camera rolled past a quarter turn, looking along +Y and 40 degrees down: the free view comes back upright.
  const double p = 40 * kPi / 180, c = std::cos(p), s = std::sin(p), r = 150 * kPi / 180;
  const Transform upright = Transform::FromRows({1, 0, 0}, {0, s, c}, {0, -c, s}, {0, -30, 8});
  Transform rolled = upright;
  rolled.row[0] = upright.row[0] * std::cos(r) + upright.row[1] * std::sin(r);
  rolled.row[1] = upright.row[1] * std::cos(r) - upright.row[0] * std::sin(r);
  scene().Begin();
  scene().SetObjTransform(0, view->Frame(), {rolled, KEY_KEYED}, PATH_SOLVED);
  scene().Accept("Rolled");
  view->OnCommand(IDM_PERSP_LOCK);
  ASSERT_EQ(view->lockedObject, 0);
  view->OnCommand(IDM_PERSP_LOCK);
  ASSERT_FALSE(view->IsLocked());
  for (int i = 0; i < 4; ++i) EXPECT_LT(Distance(view->viewTransform[i], upright[i]), 1e-9) << i;
}

}  // namespace

namespace {

TEST_F(PerspectCommandsTest, WhileAFlexEndIsPlacedAClickOnATrackerSetsIt) {
  Solve();
  const auto view = MakeView();
  const int frame = view->Frame();
  int tracker = -1;
  std::optional<MvPoint> at;
  for (const int t : scene().ObjTrackers(0))
    if (const std::optional<Vector> p = scene().GetTkSolvedWorld(t, frame); tracker < 0 && p && view->ToWindow(*p))
      tracker = t, at = view->ToWindow(*p);
  ASSERT_GE(tracker, 0);
  scene().Begin();
  const int flex = NewFlex(scene());
  scene().PutList(std::vector<Vector>{{-200, 0, 0}, {-190, 0, 10}}, FLEX, flex, FLEX_SEED);
  SelectThing(scene(), MakeThing(scene(), THING_FLEX, PackThingIndex(flex, -1)).get());
  scene().Accept("Flex");
  ASSERT_EQ(SelectedFlexAndCurve(scene()), flex);

  FlexPlacementMode() = FlexPlacement::End;
  view->ClickSelect(*at, false);
  EXPECT_EQ(UndoName(), "Set start/end of flex");
  EXPECT_EQ(FlexPlacementMode(), FlexPlacement::None);
  EXPECT_LT(Distance(scene().Get<Vector>(FLEX, flex, FLEX_END), *scene().GetTkSolvedWorld(tracker, frame)), 1e-9);
  // Afterwards a click selects again.
  view->ClickSelect(*at, false);
  EXPECT_EQ(UndoName(), "Select in viewport");
}

// While a flex's end is placed, a click on something that has no position of its own ends the click all the same:
// the flex stays selected, its end as it was, and no step is left.
TEST_F(PerspectCommandsTest, WhileAFlexEndIsPlacedAClickOnAMeshLeavesTheFlexSelected) {
  const auto view = MakeView();
  scene().Begin();
  const int plane = FacingPlane();
  const int flex = NewFlex(scene());
  scene().PutList(std::vector<Vector>{{-200, 0, 0}, {-190, 0, 10}}, FLEX, flex, FLEX_SEED);
  SelectThing(scene(), MakeThing(scene(), THING_FLEX, PackThingIndex(flex, -1)).get());
  scene().Accept("Flex");
  const MvPoint middle = *view->ToWindow({0, 0, 0});
  ASSERT_EQ(view->Pick(middle).kind, PickClass::Mesh);
  const Vector end = scene().Get<Vector>(FLEX, flex, FLEX_END);
  const int depth = UndoDepth();

  FlexPlacementMode() = FlexPlacement::End;
  for (const bool shift : {false, true}) {
    view->ClickSelect(middle, shift);
    EXPECT_EQ(UndoDepth(), depth) << shift;
    EXPECT_EQ(SelectedFlexAndCurve(scene()), flex) << shift;
    EXPECT_FALSE(IsMeshSelected(scene(), plane)) << shift;
    EXPECT_EQ(scene().Get<Vector>(FLEX, flex, FLEX_END), end) << shift;
    EXPECT_EQ(FlexPlacementMode(), FlexPlacement::End) << shift;
  }
  // With no flex selected the click is an ordinary one.
  scene().Begin();
  SelectThing(scene(), nullptr);
  scene().Accept("Deselect");
  view->ClickSelect(middle, false);
  EXPECT_EQ(UndoName(), "Select Mesh");
  FlexPlacementMode() = FlexPlacement::None;
}

TEST_F(PerspectCommandsTest, DuringACoordinateSetUpAClickGivesTheTrackerToIt) {
  Solve();
  const auto view = MakeView();
  const int frame = view->Frame();
  int tracker = -1;
  std::optional<MvPoint> at;
  for (const int t : scene().ObjTrackers(0))
    if (const std::optional<Vector> p = scene().GetTkSolvedWorld(t, frame); tracker < 0 && p && view->ToWindow(*p))
      tracker = t, at = view->ToWindow(*p);
  ASSERT_GE(tracker, 0);
  CoordSetupStep(scene()) = CoordinateStep::Origin;
  view->ClickSelect(*at, false);
  EXPECT_EQ(UndoName(), "Set origin tracker");
  EXPECT_EQ(CoordSetupStep(scene()), CoordinateStep::LeftRight);
  EXPECT_EQ(scene().Get<int>(TRACKER, tracker, TRACKER_AXLOCK) & TKLOCK_ANY, TKLOCK_ANY);
  EXPECT_EQ(scene().SelectedTrackers(), std::vector<int>{tracker});
  // Without a set-up button on screen the click records nothing.
  Send(IDM_WINDOW_SOLVER);
  drive::Settle();
  const int steps = scene().UndoCount();
  view->ClickSelect(*at, false);
  EXPECT_EQ(scene().UndoCount(), steps);
  EXPECT_EQ(CoordSetupStep(scene()), CoordinateStep::LeftRight);
  CoordSetupStep(scene()) = CoordinateStep::Off;
  view->ClickSelect(*at, false);
  EXPECT_EQ(UndoName(), "Select in viewport");
}

}  // namespace

namespace {

// The menu opens on "No Change"; Show Mesh, Cast and Catch Shadows are the scene's own commands, which act on every
// selected mesh as one step.
TEST_F(PerspectCommandsTest, TheMeshSwitchesActOnEverySelectedMesh) {
  const auto view = MakeView();
  const MenuItems menu = PerspectMenu(*view);
  ASSERT_FALSE(menu.empty());
  EXPECT_EQ(menu.front().text, "No Change");
  EXPECT_EQ(menu.front().id, IDM_PERSP_NOCHANGE);

  scene().Begin();
  const int meshes[] = {NewShapeMesh(scene(), MeshKind::Box), NewShapeMesh(scene(), MeshKind::Sphere)};
  for (const int mesh : meshes) {
    scene().Put(0, MESH, mesh, MESH_SHADOW);
    SelectMesh(scene(), mesh);
  }
  scene().Accept("Two meshes");
  struct Case {
    int command;
    const char* step;
    int attribute, on;
  };
  const Case cases[] = {
      {IDM_VPT_SHOWHIDE, "Show Mesh", MESH_SHOW, 0},
      {IDM_VPT_CAST, "Cast/Catch Shadows", MESH_SHADOW, 2},
      {IDM_VPT_CATCH, "Cast/Catch Shadows", MESH_SHADOW, 3},
  };
  for (const Case& c : cases) {
    const int depth = scene().UndoCount();
    EXPECT_TRUE(view->OnCommand(c.command)) << c.command;
    EXPECT_EQ(scene().UndoCount(), depth + 1) << c.command;
    std::string step;
    scene().UndoName(step);
    EXPECT_EQ(step, c.step) << c.command;
    for (const int mesh : meshes) EXPECT_EQ(scene().Get<int>(MESH, mesh, c.attribute), c.on) << c.command;
  }
}

TEST_F(PerspectCommandsTest, TheKeyboardMapNamesTheViewsMenuCommandsInThePerspCategory) {
  const auto view = MakeView();
  const MenuItems menu = PerspectMenu(*view);
  const std::vector<KeyAction> actions = PerspectKeyActions();
  int inMenu = 0;
  for (const KeyAction& action : actions) {
    ASSERT_EQ(action.name.rfind("Persp/", 0), 0u) << action.name;
    EXPECT_EQ(action.context, kKeysPerspective) << action.name;
    // An item of the menu under that id carries the same label.
    if (const MenuItem* item = FindMenuAction(menu, action.id)) {
      std::string text = item->text;
      std::erase(text, '&');
      EXPECT_EQ("Persp/" + text, action.name) << action.id;
      ++inMenu;
    }
  }
  EXPECT_GT(inMenu, 150);
  // The table the keyboard map and the command port read holds them, the creation objects among them.
  RegisterPerspectKeyActions();
  const auto find = [&](std::string_view name) -> const KeyAction* {
    for (const KeyAction& action : ActionTable())
      if (action.name == name) return &action;
    return nullptr;
  };
  for (const auto& [name, id] : {std::pair{"Persp/Sphere", 40179},
                                 {"Persp/Infinite Grid", IDM_PERSP_INFGRID},
                                 {"Persp/Freeze Back 1", IDC_PB_BACK1},
                                 {"Persp/Pan Button", IDM_PERSP_PANBUT}}) {
    const KeyAction* action = find(name);
    ASSERT_TRUE(action) << name;
    EXPECT_EQ(action->id, id) << name;
    EXPECT_EQ(action->context, kKeysPerspective) << name;
  }
}

// The view's command messages, their captions and the mode-toggle question are offered to translators from the start,
// before any of them has been shown.
TEST(PerspectCommandTexts, TheMessagesAreTranslatableTextsFromTheStart) {
  const std::vector<const TextOwner*> owners = TextOwner::All();
  for (const std::string_view text : {
           "Must be an edit mesh active",
           "Perspective window",
           "Must be one or more trackers selected",
           "Perspective window must be locked to camera",
           "Link update",
           "Must have an edit mesh set",
           "Add links to selected vertices/trackers",
           "Perspective window must be locked to a camera",
           "Add Link to selected vertices",
           "Add Link to selected trackers",
           "There must be vertices selected on the edit mesh, or one or more trackers selected",
           "Remove links from selected vertices/trackers",
           "Perspective window must be locked to a camera for this option",
           "Align Via Links dialog",
           "This grid type requires one mesh to be selected or a moving-object to be active in the main user "
           "interface to be the parent.",
           "You've clicked on a perspective mode that is already on. If you select a perspective mode that is already "
           "selected, toggle it back off and go to navigation mode (YES), or stay in the selected mode (NO). You can "
           "change this in the Preferences later.",
           "Perspective mode toggling",
       })
    EXPECT_NE(std::ranges::find(owners, text, &TextOwner::Name), owners.end()) << text;
}

// A click on a brush or range button that drags nothing is the view's own command, with the common ending.
TEST_F(PerspectCommandsTest, TheBrushAndRangeButtonsAreTheViewsOwnCommands) {
  const auto view = MakeView();
  for (const int id : {IDM_PERSP_JEOBRUSHSIZEMD, IDM_PERSP_JEOBRUSHSTRENGTHMD, IDM_PERSP_JEOBRUSHFLOWMD,
                       IDM_PERSP_JEORANGEMD, IDM_PERSP_RELAXKERNELMD})
    for (const int origin : {1, 170}) EXPECT_TRUE(view->OnCommand(id, origin)) << id << " " << origin;
}

}  // namespace
