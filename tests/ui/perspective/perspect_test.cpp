#include "ui/perspective/perspect.h"
#include "scene/items/delete_items.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "core/platform/ids/perspective_command_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/ids/perspective_pref_ids.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_edit.h"
#include "engine/mesh/mesh_geometry.h"
#include "engine/planar/planar_keys.h"
#include "engine/planar/planar_pose.h"
#include "perspect_point_recorder.h"
#include "scene/items/attributes/extra.h"
#include "scene/items/attributes/light.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/interface_state.h"
#include "scene/items/mrvi.h"
#include "scene/items/things/thing.h"
#include "scene/project/project.h"
#include "support/app/app_test.h"
#include "support/core/scoped_pref.h"
#include "support/scene/solved_scene.h"
#include "ui/gl/view_canvas.h"
#include "ui/gl/view_surface.h"
#include "ui/perspective/perspect_drawing.h"
#include "ui/perspective/perspect_menu.h"
#include "ui/perspective/perspect_modes.h"
#include "ui/perspective/perspect_tips.h"
#include "ui/window/file_commands.h"
#include "ui/window/view_state.h"

namespace {

class PerspectTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    // Choosing the mode that is on again keeps it, without asking.
    SetPref(Pref::perModeToggleMode, 0);
  }

  /// A view without a window, of the given size.
  std::unique_ptr<Perspect> MakeView(int kind = kPerspectPaneA, int width = 400, int height = 300) {
    auto view = std::make_unique<Perspect>(nullptr, scene(), kind);
    view->clientWidth = width, view->clientHeight = height;
    view->SetupView(view->Frame());
    return view;
  }

  /// A triangle facing the free view's default eye (which looks along +Y from y = -W).
  int AddTriangle(const Vector& a, const Vector& b, const Vector& c) {
    scene().Begin();
    const int mesh = NewMesh(scene());
    MeshGeometry geometry;
    geometry.vertices = {a, b, c};
    geometry.faces = {Face{kAllEdges, {0, 1, 2}}};
    SetMeshGeometry(scene(), mesh, geometry);
    scene().Put(1, MESH, mesh, MESH_SHOW);
    scene().Put(1, MESH, mesh, MESH_BACKF);
    scene().Accept("Triangle");
    return mesh;
  }
};

TEST_F(PerspectTest, KindsMapToTheirViewCacheInstancesAndBack) {
  struct Case {
    int kind, instance, settingsKind;
  } cases[] = {{13, 0, 13}, {14, 1, 14}, {16, 3, 16}, {17, 4, 13}, {20, 7, 13}, {27, 8, 27}, {32, 13, 32}};
  for (const Case& c : cases) {
    EXPECT_EQ(PerspectInstanceOfKind(c.kind), c.instance) << c.kind;
    EXPECT_EQ(PerspectKindOfInstance(c.instance), c.settingsKind) << c.kind;
  }
}

TEST_F(PerspectTest, ANewViewShowsTheViewpointOfItsKind) {
  const double w = scene().GetObjWorldSize(scene().ActiveObject());
  const auto view = MakeView();
  EXPECT_FALSE(view->display.orthographic);
  EXPECT_EQ(view->activeMode.name, "Navigate");
  EXPECT_EQ(view->viewTransform.t, Vector(0, -w, 0.1 * w));
  // It looks along +Y with Z up.
  Vector origin, direction;
  view->RayAtPixel({199.5, 149.5}, origin, direction);
  EXPECT_NEAR(direction.y, 1, 1e-12);
  EXPECT_NEAR(view->viewTransform.row[1].z, 1, 1e-12);

  const auto left = MakeView(29);
  EXPECT_TRUE(left->display.orthographic);
  EXPECT_EQ(left->activeMode.name, "Lasso Trackers");
  EXPECT_EQ(left->viewTransform.t, Vector(-w, 0, 0));
  EXPECT_EQ(left->gridMode, GridMode::RightSide);
}

// The matrices that drawing and picking project with: the inverse of the eye, and the projection rows' diagonal.
TEST_F(PerspectTest, TheViewMatricesAreTheInverseEyeAndTheProjectionRows) {
  const auto view = MakeView();
  view->viewTransform = Transform::FromRows({0, 1, 0}, {0, 0, 1}, {1, 0, 0}, {7, -2, 3});
  view->fieldOfView = 1.2;
  for (const bool orthographic : {false, true}) {
    view->display.orthographic = orthographic;
    view->orthoWidth = 50;
    view->SetupView(0);
    const PerspViewMatrices m = view->GetViewMatrices();
    const Vector p{1, 2, 3};
    const Vector inView = TransformPoint(p, m.viewFromWorld);
    EXPECT_LT(Length(TransformPoint(inView, view->viewTransform) - p), 1e-12) << orthographic;
    const double f = 1 / std::tan(0.6), x = orthographic ? 2 / 50.0 : f;
    EXPECT_NEAR(m.projection.x, x, 1e-12) << orthographic;
    EXPECT_NEAR(m.projection.y, -x * 400 / 300, 1e-12) << orthographic;
    EXPECT_EQ(m.projection.z, orthographic ? 0 : -1) << orthographic;
  }
}

TEST_F(PerspectTest, RaysAndProjectionAgree) {
  for (const bool orthographic : {false, true}) {
    const auto view = MakeView();
    view->display.orthographic = orthographic;
    view->zoom2D = 1.7, view->offset2D = {0.2, -0.1};
    view->SetupView(0);
    for (const MvPoint at : {MvPoint{10, 20}, MvPoint{399, 0}, MvPoint{123.25, 287.5}}) {
      const Vector inEye = view->PixelToView(at, 37);
      EXPECT_NEAR(orthographic ? -inEye.z : Length(inEye), 37, 1e-9) << orthographic;
      const Vector p = TransformPoint(inEye, view->Eye().worldFromEye);
      const std::optional<MvPoint> back = view->ToWindow(p);
      ASSERT_TRUE(back);
      EXPECT_NEAR(back->x, at.x, 1e-9) << orthographic;
      EXPECT_NEAR(back->y, at.y, 1e-9) << orthographic;
      // In normalised image coordinates the window runs from -1 to 1 each way, pixel centres at whole pixels.
      const MvPoint normalised = view->ProjectPoint(p);
      EXPECT_NEAR(normalised.x, (at.x + 0.5) * 2 / 400 - 1, 1e-9) << orthographic;
      EXPECT_NEAR(normalised.y, (at.y + 0.5) * 2 / 300 - 1, 1e-9) << orthographic;
      Vector origin, direction;
      view->RayAtPixel(at, origin, direction);
      EXPECT_NEAR(Length(direction), 1, 1e-12);
      // The point lies on the ray.
      const Vector off = p - origin;
      EXPECT_NEAR(Length(off - direction * Dot(off, direction)), 0, 1e-9);
    }
    // Orthographic rays are parallel, their origins a width's worth apart across the window.
    if (orthographic) {
      Vector o1, d1, o2, d2;
      view->RayAtPixel({0, 100}, o1, d1);
      view->RayAtPixel({400, 100}, o2, d2);
      EXPECT_NEAR(Length(d1 - d2), 0, 1e-12);
      EXPECT_NEAR(Length(o2 - o1), view->orthoWidth / view->zoom2D, 1e-9);
    }
  }
}

TEST_F(PerspectTest, AnIndexThatIsNoObjectUnlocksAndTheLockListIsMadeAgainWithItsMark) {
  scene().Begin();
  const int second = scene().NewCamera();
  const int moving = scene().NewObject();
  scene().Accept("Objects");
  ASSERT_EQ(scene().GetObjCamera(moving), 0);
  const auto view = MakeView();
  for (const int outside : {-1, scene().Count(OBJECT)}) {
    view->LockView(moving);
    ASSERT_TRUE(view->IsLocked());
    view->LockView(outside);
    EXPECT_FALSE(view->IsLocked()) << outside;
    EXPECT_EQ(view->lockedObjectId, 0) << outside;
    EXPECT_EQ(view->restoreLockId, scene().GetObjUniqueId(moving)) << outside;
  }
  // Stale lock items go; each camera comes with the objects it hosts, and free of its host the mark is on the object
  // Lock returns to.
  view->lockToHost = false;
  MenuItems menu{MenuItem(
                     "Other", [] {}, 7),
                 MenuItem(
                     "Stale", [] {}, kLockListFirst + 5),
                 MenuItem(
                     "Stale", [] {}, kLockListLast)};
  view->FillLockMenu(menu);
  ASSERT_EQ(menu.size(), 4u);
  EXPECT_EQ(menu[0].id, 7);
  const int order[] = {0, moving, second};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(menu[size_t(i) + 1].id, kLockListFirst + order[i]);
    EXPECT_EQ(menu[size_t(i) + 1].checked, order[i] == moving) << i;
  }
  // Without a right-click menu of its own, a view has no grid items to name.
  EXPECT_EQ(view->GridModeMenuId(GridMode::Floor), 0);
}

TEST_F(PerspectTest, ThePlaceUnderThePointerOnTheGridIsWhereItsRayMeetsTheFloor) {
  const auto view = MakeView();
  // Below the horizon the floor is hit, and the point projects back to the pointer.
  const MvPoint below{250, 280};
  const std::optional<Vector> floor = view->GridPointAt(below);
  ASSERT_TRUE(floor);
  EXPECT_NEAR(floor->z, 0, 1e-9);
  const MvPoint back = *view->ToWindow(*floor);
  EXPECT_NEAR(back.x, below.x, 1e-6);
  EXPECT_NEAR(back.y, below.y, 1e-6);
  // Above it the ray rises away from the floor.
  EXPECT_FALSE(view->GridPointAt({200, 5}));
  // A grid moved up by its position is met there.
  view->gridPosition = 2;
  EXPECT_NEAR(view->GridPointAt(below)->z, 2, 1e-9);
}

TEST_F(PerspectTest, InfiniteGridsChooseAPowerOfTenThatKeepsTheirLinesApart) {
  const ScopedPref target(Pref::targetGridSpacing, 20), least(Pref::targetGridSpacingMin, 2);
  struct Case {
    double narrow, wide, spacing;
  } cases[] = {{40, 40, 1},
               {0.4, 0.4, 100},
               {4, 80, 1},
               {400, 400, 0.10000000149011612},
               {4000, 4000, 0.10000000149011612 * 0.10000000149011612}};
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(ChooseGridSpacing(c.narrow, c.wide), c.spacing) << c.narrow << " " << c.wide;
}

TEST_F(PerspectTest, PanToFollowKeepsTheSelectedTrackersMidpointAtTheCentre) {
  scene().Begin();
  MakeSolvedScene(scene(), {.frames = 10, .trackers = 6});
  scene().SetTkSelected(1, true);
  scene().SetTkSelected(4, true);
  scene().Accept("Select two");
  const auto view = MakeView();
  view->FrameAll();
  view->panToFollow = true;
  for (const int frame : {0, 5, 9}) {
    scene().SetFrame(frame);
    view->SetupView(frame);
    const MvPoint a = *view->ToWindow(*scene().GetTkSolvedWorld(1, frame));
    const MvPoint b = *view->ToWindow(*scene().GetTkSolvedWorld(4, frame));
    EXPECT_NEAR((a.x + b.x) / 2, 199.5, 1e-6) << frame;
    EXPECT_NEAR((a.y + b.y) / 2, 149.5, 1e-6) << frame;
  }
}

// A seed tracker has handles only while spinal editing is on, at its solved place at the frame, and a solved tracker
// that is neither a seed nor a lock point none even then, as spinal editing moves only those; a directional light's
// stand at its direction from the viewer, where its disc is drawn.
TEST_F(PerspectTest, ASeedTrackerHasHandlesUnderSpinalEditingAndADirectionalLightsStandBesideTheViewer) {
  scene().Begin();
  MakeSolvedScene(scene(), {.frames = 10, .trackers = 6});
  const int tracker = 2;
  scene().Put(0, TRACKER, tracker, TRACKER_ISSEED);
  scene().Put(0, TRACKER, tracker, TRACKER_AXLOCK);
  scene().SetTkSelected(tracker, true);
  scene().Accept("Select a solved tracker");
  const auto view = MakeView();
  view->display.handles = ManipulatorMode::Position;
  EXPECT_FALSE(view->ManipulatorPivot());
  scene().spinal_mode = 1;
  EXPECT_FALSE(view->ManipulatorPivot()) << "neither a seed nor a lock point";
  scene().spinal_mode = 0;
  scene().Begin();
  scene().Put(1, TRACKER, tracker, TRACKER_ISSEED);
  scene().Accept("Seed");
  EXPECT_FALSE(view->ManipulatorPivot()) << "without spinal editing";
  scene().spinal_mode = 1;
  for (const int frame : {3, 7}) {
    scene().SetFrame(frame);
    view->SetupView(view->Frame());
    const std::optional<Transform> pivot = view->ManipulatorPivot();
    ASSERT_TRUE(pivot) << frame;
    EXPECT_LT(Length(pivot->t - *scene().GetTkSolvedWorld(tracker, frame)), 1e-9) << frame;
  }
  scene().spinal_mode = 0;

  scene().Begin();
  scene().SetTkSelected(tracker, false);
  const int light = scene().NewLight();
  scene().Put(LITE_KIND_DIRECTIONAL, LITE, light, LITE_KIND);
  scene().Put(1, LITE, light, LITE_SHOW);
  scene().Put(Vector(0, 0.6, 0.8), LITE, light, LITE_POS);
  scene().Put(int(LITE_TIMODE_LOCK), LITE, light, LITE_TIMODE);
  SelectThing(scene(), MakeThing(scene(), THING_LIGHT, PackThingIndex(light)).get());
  scene().Accept("Select a directional light");
  // The viewer stands aside, off the line x = 0 that the light's position lies on.
  view->viewTransform.t.x = 1.37;
  view->SetupView(view->Frame());
  const Vector eye = view->Eye().worldFromEye.t;
  ASSERT_GT(Length(eye), 1);
  const std::optional<Transform> pivot = view->ManipulatorPivot();
  ASSERT_TRUE(pivot);
  EXPECT_LT(Length(pivot->t - (eye + Vector(0, 0.6, 0.8))), 1e-9);
  Transform placement;
  ASSERT_TRUE(view->ManipulatorPivot(&placement));
  EXPECT_EQ(placement.t, Vector(0, 0.6, 0.8));
  // Its moves snap the light's own x, not the handles', to the grid: a move of 2.5 steps from the light's 0 is cut to
  // 2 steps, where from the handles' x of 1.37 it would be cut elsewhere.
  ASSERT_TRUE(view->PlaceManipulator());
  const MvPoint press = *view->ToWindow(pivot->t), to = press + MvPoint{80, 0};
  const auto move = [&] {
    view->manipulator.BeginDrag(ManipulatorComponent::PositionX, press);
    const TransformChangeList changes = view->manipulator.Drag(view->ManipEye(), to);
    view->manipulator.EndDrag();
    return changes.size() == 1 ? changes[0].value.x : 0.0;
  };
  const double unsnapped = move();
  ASSERT_GT(std::abs(unsnapped), 1e-6);
  view->manipulator.snapToGrid = true;
  view->manipulator.gridStep = std::abs(unsnapped) / 2.5;
  ASSERT_GT(std::abs(std::remainder(pivot->t.x, view->manipulator.gridStep)), 1e-3);
  EXPECT_NEAR(move(), unsnapped / 2.5 * 2, 1e-9);
  // An omni light stands where it is.
  scene().Begin();
  scene().Put(LITE_KIND_OMNI, LITE, light, LITE_KIND);
  scene().Accept("Omni");
  EXPECT_LT(Length(view->ManipulatorPivot()->t - Vector(0, 0.6, 0.8)), 1e-9);
}

// A selected tracker with no 3-D position is followed where it was tracked: at the frame, or else at the nearest
// earlier frame that has a position; a done tracker is not searched for one.
TEST_F(PerspectTest, PanToFollowFollowsATrackerThatIsOnlyTracked) {
  scene().Begin();
  MakeSolvedScene(scene(), {.frames = 10, .trackers = 6});
  const int tracker = 2;
  scene().Put(TKSOLVE_NONE, TRACKER, tracker, TRACKER_ISSOLVED);
  scene().Put(0, TRACKER, tracker, TRACKER_ISSEED);
  scene().SetTkPos(tracker, 9, 0, {});
  scene().SetTkSelected(tracker, true);
  scene().Accept("Select an unsolved tracker");
  const auto view = MakeView();
  view->panToFollow = true;
  const auto tracked = [&](int frame) {
    MvPoint uv;
    EXPECT_TRUE(scene().GetTkPos(tracker, frame, uv) & TK_VALID) << frame;
    return MvPoint{uv.x, -uv.y};
  };
  for (const auto& [frame, from] : {std::pair{5, 5}, {9, 8}}) {
    scene().SetFrame(frame);
    view->SetupView(frame);
    EXPECT_NEAR(view->offset2D.x, tracked(from).x, 1e-9) << frame;
    EXPECT_NEAR(view->offset2D.y, tracked(from).y, 1e-9) << frame;
  }
  scene().Begin();
  scene().Put(1, TRACKER, tracker, TRACKER_DONE);
  scene().Accept("Done");
  view->offset2D = {0.25, 0.25};
  view->SetupView(9);
  EXPECT_EQ(view->offset2D, (MvPoint{0.25, 0.25}));
}

// A selected seed's mark is drawn in the selection's colour; only a seed drawn as a dot has the seed colour.
TEST_F(PerspectTest, ASeedMarkTakesTheTrackersColourUnlessItIsADot) {
  scene().Begin();
  MakeSolvedScene(scene(), {.frames = 10, .trackers = 6});
  const int tracker = 3;
  scene().Put(1, TRACKER, tracker, TRACKER_ISSEED);
  scene().Put(Vector{1, 2, 3}, TRACKER, tracker, TRACKER_SEED);
  scene().SetTkSelected(tracker, true);
  scene().Accept("Select a seed");
  scene().view_flags |= VIEW_SEEDS;
  const auto view = MakeView();
  const auto seedColour = [&] {
    for (const PerspectMark& mark : PerspectTrackerMarks(*view, 0))
      if (mark.tracker == tracker && mark.seed) return std::optional(mark.color);
    return std::optional<PackedColor>();
  };
  EXPECT_EQ(seedColour(), PrefColor(UiColor::View3DSelectedTrackers));
  scene().taffy_flags |= TAFFY_PERSPECTIVE_DOTS;
  EXPECT_EQ(seedColour(), PrefColor(UiColor::CamVu3DSeed));
}

// A tracker's mark takes a new colour of its class at once, though the scene is not edited.
TEST_F(PerspectTest, AMarkTakesANewPreferenceColourWithoutAnEditOfTheScene) {
  scene().Begin();
  MakeSolvedScene(scene(), {.frames = 10, .trackers = 6});
  const int tracker = 3;
  scene().Put(-1, TRACKER, tracker, TRACKER_BLIP);
  scene().Put(1, TRACKER, tracker, TRACKER_EXPORTABLE);
  scene().Put(0, TRACKER, tracker, TRACKER_ISZWT);
  scene().Put(int(0x818283), TRACKER, tracker, TRACKER_COLOR);
  scene().Accept("Plain tracker");
  const auto view = MakeView();
  const auto colour = [&] {
    for (const PerspectMark& mark : PerspectTrackerMarks(*view, 0))
      if (mark.tracker == tracker && !mark.seed) return std::optional(mark.color);
    return std::optional<PackedColor>();
  };
  const PackedColor before = PrefColor(UiColor::View3DTrackers), other = before ^ 0x00FFFFFF;
  ASSERT_EQ(colour(), before);
  SetPrefColor(UiColor::View3DTrackers, other);
  const std::optional<PackedColor> after = colour();
  SetPrefColor(UiColor::View3DTrackers, before);
  EXPECT_EQ(after, other);
}

// A tracker linked to another is joined to it by a line between their solved points; an unsolved one only while the
// view looks through its camera, from where it was tracked just beyond the near plane.
TEST_F(PerspectTest, LinkedTrackersAreJoinedByALine) {
  scene().Begin();
  MakeSolvedScene(scene(), {.frames = 10, .trackers = 6});
  scene().Put(2, TRACKER, 1, TRACKER_LINK);
  scene().Put(2, TRACKER, 3, TRACKER_LINK);
  scene().Put(TKSOLVE_NONE, TRACKER, 3, TRACKER_ISSOLVED);
  scene().Accept("Links");
  const auto view = MakeView();
  view->SetupView(4);
  std::vector<std::pair<Vector, Vector>> lines = PerspectLinkLines(*view, 4);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].first, *scene().GetTkSolvedWorld(1, 4));
  EXPECT_EQ(lines[0].second, *scene().GetTkSolvedWorld(2, 4));

  view->LockView(0);
  view->SetupView(4);
  lines = PerspectLinkLines(*view, 4);
  ASSERT_EQ(lines.size(), 2u);
  // The unsolved tracker's end lies on the camera's line of sight through its true point, at 1.01 near.
  const Vector eye = scene().GetObjTransformValue(0, 4).t, truth = scene().GetTkSolved(3);
  const Vector end = lines[1].first;
  EXPECT_LT(Length(Cross(Normalized(end - eye), Normalized(truth - eye))), 1e-3);
  EXPECT_LT(Length(end - eye), Length(truth - eye));
  EXPECT_EQ(lines[1].second, *scene().GetTkSolvedWorld(2, 4));

  // The lines don't follow the filters of the marks: an unsolved end that the view doesn't show still has its place.
  scene().taffy_flags |= TAFFY_ONLY_SELECTED;
  scene().Begin();
  for (int tracker = 0; tracker < scene().Count(TRACKER); ++tracker) scene().Put(0, TRACKER, tracker, TRACKER_ISSEL);
  scene().Accept("None selected");
  ASSERT_TRUE(PerspectLockedTracks(*view, 4).empty());
  const std::vector<std::pair<Vector, Vector>> filtered = PerspectLinkLines(*view, 4);
  scene().taffy_flags &= ~TAFFY_ONLY_SELECTED;
  ASSERT_EQ(filtered.size(), 2u);
  EXPECT_EQ(filtered[1].first, end);
}

TEST_F(PerspectTest, ACreationObjectArmsTheCreationModeAndIsCheckedInTheMenu) {
  const auto view = MakeView();
  EXPECT_TRUE(view->OnCommand(40179));
  EXPECT_TRUE(view->InMode("Create mesh object"));
  EXPECT_EQ(scene().create_type, int(MeshKind::Sphere));
  const MenuItems menu = PerspectMenu(*view);
  const MenuItem* sphere = FindMenuAction(menu, 40179);
  ASSERT_TRUE(sphere);
  EXPECT_TRUE(sphere->checked);
  EXPECT_FALSE(FindMenuAction(menu, 40176)->checked);
  // Navigate from the menu puts the left button back to navigation.
  view->OnCommand(IDM_PERSP_NAVIG);
  EXPECT_TRUE(view->InMode("Navigate"));
}

TEST_F(PerspectTest, SettingsSurviveTheViewCache) {
  auto view = MakeView(14);
  view->fieldOfView = 0.6;
  view->display.solid = true;
  view->display.handles = ManipulatorMode::Rotation;
  view->gridMode = GridMode::Back;
  view->frozenFrame = 3;
  view->offset2D = {0.25, 0.5};
  view->activeMode = {"Lasso Vertices", 0};
  view->viewTransform.t = {1, 2, 3};
  {
    ViewStateEdit edit;
    VuCache::OpenView(edit, kPerspectMenuId, view->instance, false, nullptr);
    view->SaveViewState(edit);
    // The settings are stored in their own order, the infinite grid last.
    ASSERT_TRUE(edit.Entry());
    std::vector<std::string> names;
    for (int i = 0; i < edit.Entry()->ValueCount(); ++i) names.push_back(edit.Entry()->Value(i).name);
    const auto at = [&](std::string_view name) { return std::ranges::find(names, name) - names.begin(); };
    EXPECT_EQ(at("infinite_grid"), at("lastSceneBB.hi") + 1);
    EXPECT_LT(at("orthographic"), at("nav_modifier"));
  }
  const auto again = MakeView(14);
  EXPECT_EQ(again->fieldOfView, 0.6);
  EXPECT_TRUE(again->display.solid);
  EXPECT_EQ(again->display.handles, ManipulatorMode::Rotation);
  EXPECT_EQ(again->gridMode, GridMode::Back);
  EXPECT_EQ(again->frozenFrame, 3);
  EXPECT_EQ(again->offset2D.x, 0.25);
  EXPECT_EQ(again->activeMode.name, "Lasso Vertices");
  EXPECT_EQ(again->viewTransform.t, Vector(1, 2, 3));
  // A frozen view scrubs its own frame.
  again->SetCurrentFrame(5);
  EXPECT_EQ(again->Frame(), 5);
  EXPECT_EQ(scene().CurrentFrame(), 0);
}

// A stored mode comes back as the last instance of the table with its name and sub-selector: the paint and pen modes
// all store 0, so a stored paint mode comes back as loops and a stored pen as the smooth pen.
TEST_F(PerspectTest, AStoredModeThatNamesNoModeLeavesTheDefaultAndThePreviousModeIsFoundByName) {
  struct Case {
    const char* mode;
    int which;
    const char* expected;
    int variant = 0;
  };
  for (const Case& c : {Case{"Lasso Meshes", 0, "Lasso Meshes"}, Case{"Lasso Meshes", 99, "Navigate"},
                        Case{"No such mode", 0, "Navigate"}, Case{"Paint Alpha", 0, "Paint Alpha", kPaintLoop},
                        Case{"Paint Alpha", 1, "Navigate"}, Case{"Pen Alpha", 0, "Pen Alpha", kPenSmooth},
                        Case{"Pen Alpha", 1, "Navigate"}}) {
    {
      ViewStateEdit edit;
      VuCache::OpenView(edit, kPerspectMenuId, 1, false, nullptr);
      edit.SetString("actPMode", c.mode);
      edit.SetInt("actWhich", c.which);
      edit.SetString("prevPMode", "Pen Alpha");
    }
    const auto view = MakeView(14);
    EXPECT_EQ(view->activeMode.name, c.expected) << c.mode << " " << c.which;
    EXPECT_EQ(view->activeMode.variant, c.variant) << c.mode << " " << c.which;
    // By name alone: the last "Pen Alpha" of the table, the smooth pen.
    ASSERT_TRUE(view->previousMode);
    EXPECT_EQ(*view->previousMode, (PerspectModeRef{"Pen Alpha", kPenSmooth}));
  }
}

// Every paint and pen instance stores its sub-selector as 0; which of them the view was in lives in memory only.
TEST_F(PerspectTest, EveryPaintAndPenInstanceStoresSubSelectorZero) {
  for (const PerspectModeRef& mode :
       {PerspectModeRef{"Paint Alpha", kPaintOpen}, PerspectModeRef{"Paint Alpha", kPaintLoop},
        PerspectModeRef{"Pen Alpha", kPenZigzag}, PerspectModeRef{"Pen Alpha", kPenSmooth}}) {
    const auto view = MakeView(14);
    view->activeMode = mode;
    ViewStateEdit edit;
    VuCache::OpenView(edit, kPerspectMenuId, view->instance, false, nullptr);
    view->SaveViewState(edit);
    EXPECT_EQ(edit.GetString("actPMode"), mode.name);
    EXPECT_EQ(edit.GetInt("actWhich", -1), 0) << mode.name << " " << mode.variant;
  }
}

TEST_F(PerspectTest, AClickOnAVertexPicksItsMeshAndAPixelBeyondMisses) {
  const auto view = MakeView();
  // A triangle at the world origin, seen face on; the view is solid, so its surface is hit inside it only.
  const int mesh = AddTriangle({-20, 0, -10}, {20, 0, -10}, {0, 0, 20});
  view->display.solid = true;
  scene().Begin();
  scene().Put(1, MESH, mesh, MESH_SHOW_VERTICES);
  scene().Put(5.0, SCENE, SCENE_SMALLVTXSIZ);
  scene().Accept("Vertices");
  view->SetupView(0);
  // The vertex radius: 0.6 x the vertex size + 2 = 5 pixels.
  const double radius = 0.6 * 5 + 2;
  const MvPoint top = *view->ToWindow({0, 0, 20});
  PickHit hit = view->Pick(top);
  EXPECT_EQ(hit.kind, PickClass::Vertex);
  EXPECT_EQ(hit.item, mesh);
  EXPECT_EQ(hit.part, 2);
  // Straight up, away from the face: at the radius it still hits, a pixel further it misses.
  EXPECT_EQ(view->Pick(top - MvPoint{0, radius - 0.05}).item, mesh);
  EXPECT_EQ(view->Pick(top - MvPoint{0, radius + 1}).kind, PickClass::None);
  // Inside the face the mesh is hit on its surface.
  const MvPoint middle = *view->ToWindow({0, 0, 0});
  hit = view->Pick(middle);
  EXPECT_EQ(hit.kind, PickClass::Mesh);
  EXPECT_EQ(hit.item, mesh);
  // And a click there selects it, as one undo step.
  view->ClickSelect(middle, false);
  EXPECT_TRUE(IsMeshSelected(scene(), mesh));
  scene().Undo();
  EXPECT_FALSE(IsMeshSelected(scene(), mesh));
}

TEST_F(PerspectTest, AFineMeshIsHitOnTheFaceUnderThePointerAndTheNearerOfTwoLayers) {
  // Two grids of 64 x 64 squares, 8192 faces each, so that the workers share the faces: one at y = 0 and one behind
  // it at y = 10, both facing the free view's eye, which looks along +Y.
  const auto view = MakeView();
  view->display.solid = true;
  static constexpr int kCells = 64;
  constexpr double kSize = 40;
  scene().Begin();
  const auto grid = [&](double y) {
    const int mesh = NewMesh(scene());
    MeshGeometry geometry;
    for (int j = 0; j <= kCells; ++j)
      for (int i = 0; i <= kCells; ++i)
        geometry.vertices.push_back({-kSize / 2 + kSize * i / kCells, y, -kSize / 2 + kSize * j / kCells});
    const auto at = [](int i, int j) { return j * (kCells + 1) + i; };
    for (int j = 0; j < kCells; ++j)
      for (int i = 0; i < kCells; ++i) {
        geometry.faces.push_back(Face{kAllEdges, {at(i, j), at(i + 1, j), at(i + 1, j + 1)}});
        geometry.faces.push_back(Face{kAllEdges, {at(i, j), at(i + 1, j + 1), at(i, j + 1)}});
      }
    SetMeshGeometry(scene(), mesh, geometry);
    scene().Put(1, MESH, mesh, MESH_SHOW);
    scene().Put(1, MESH, mesh, MESH_BACKF);
    return mesh;
  };
  const int front = grid(0);
  grid(10);
  scene().Accept("Grids");
  view->SetupView(0);
  // A point a third of the way into cell (40, 21), below its diagonal: the first of the cell's two faces.
  const double u = 40 + 0.7, w = 21 + 0.2;
  const Vector world{-kSize / 2 + kSize * u / kCells, 0, -kSize / 2 + kSize * w / kCells};
  const PickHit hit = view->Pick(*view->ToWindow(world));
  EXPECT_EQ(hit.kind, PickClass::Mesh);
  EXPECT_EQ(hit.item, front);
  EXPECT_EQ(hit.part, 2 * (21 * kCells + 40));
}

TEST_F(PerspectTest, ASolvedPointIsPickedOnItsMarkAsAVOrAsADot) {
  scene().Begin();
  MakeSolvedScene(scene(), {.frames = 4, .trackers = 3});
  scene().Accept("Solved");
  scene().view_flags |= VIEW_POINTS;
  const auto view = MakeView();
  view->FrameAll();
  const MvPoint at = *view->ToWindow(*scene().GetTkSolvedWorld(2, 0));
  for (const bool dots : {false, true}) {
    scene().taffy_flags =
        dots ? scene().taffy_flags | TAFFY_PERSPECTIVE_DOTS : scene().taffy_flags & ~TAFFY_PERSPECTIVE_DOTS;
    // The V's tip, or the dot, is the solved point itself.
    const PickHit hit = view->Pick(at + MvPoint{0, -1});
    EXPECT_EQ(hit.kind, PickClass::Tracker) << dots;
    EXPECT_EQ(hit.item, 2) << dots;
  }
}

/// A canvas that only keeps its drawing state.
class StateCanvas final : public ViewCanvas {
 public:
  explicit StateCanvas(IPoint size) : ViewCanvas(size, 1) {}
  MvPoint MeasureText(std::string_view text, int) const override { return {8.0 * text.size(), 12}; }

 protected:
  void DrawBatch(Batch, std::span<const MvPoint>, std::span<const Color>) override {}
  void DrawPicture(const PixelView&, const MvRectD&, bool, float) override {}
  void DrawString(IPoint, std::string_view, int) override {}
};

// The pins widen anti-aliased lines a little while they draw and then give back the anti-aliased width; without
// anti-aliasing they leave lines one pixel wide for what is drawn after them.
TEST_F(PerspectTest, ThePinsLeaveTheAntiAliasedLineWidthOrOnePixel) {
  for (const bool smooth : {false, true}) {
    const ScopedPref antiAliased(Pref::aapersp, smooth ? 1 : 0), width(Pref::aalinewidth, 2.0);
    const auto view = MakeView();
    StateCanvas canvas({400, 300});
    canvas.SetLineWidth(smooth ? 2 : 1);
    DrawPins(canvas, *view, view->Frame());
    EXPECT_EQ(canvas.LineWidth(), smooth ? 2 : 1) << smooth;
  }
}

// A view takes its line widths when it is made and keeps them; without anti-aliasing they are 0 and 1.
TEST_F(PerspectTest, AViewKeepsTheLineWidthsItWasMadeWith) {
  std::optional<ScopedPref> antiAliased(std::in_place, Pref::aapersp, 1);
  const ScopedPref line(Pref::aalinewidth, 2.5), wire(Pref::aawirewidth, 3.0);
  const auto view = MakeView();
  SetPref(Pref::aalinewidth, 4.0);
  SetPref(Pref::aawirewidth, 6.0);
  EXPECT_EQ(view->smoothLineWidth, 2.5f);
  EXPECT_EQ(MeshStyleOf(*view, 1).wireWidth, 3.0f);
  EXPECT_TRUE(MeshStyleOf(*view, 1).smooth);
  EXPECT_EQ(MakeView()->smoothLineWidth, 4.0f);
  antiAliased.emplace(Pref::aapersp, 0);
  const auto sharp = MakeView();
  EXPECT_EQ(sharp->smoothLineWidth, 0.0f);
  EXPECT_EQ(MeshStyleOf(*sharp, 1).wireWidth, 1.0f);
  EXPECT_FALSE(MeshStyleOf(*sharp, 1).smooth);
}

/// The widths that lines are drawn with.
class WidthRecorder final : public ViewCanvas {
 public:
  explicit WidthRecorder(IPoint size) : ViewCanvas(size, 1) {}
  MvPoint MeasureText(std::string_view text, int) const override { return {8.0 * text.size(), 12}; }
  std::vector<double> widths;

 protected:
  void DrawBatch(Batch batch, std::span<const MvPoint> points, std::span<const Color>) override {
    if (batch == Batch::Lines && !points.empty()) widths.push_back(LineWidth());
  }
  void DrawPicture(const PixelView&, const MvRectD&, bool, float) override {}
  void DrawString(IPoint, std::string_view, int) override {}
};

// X-style tracker marks are drawn `thicker` pixels wide.
TEST_F(PerspectTest, XTrackerMarksAreDrawnThickerWide) {
  const ScopedPref asX(Pref::trackersAsX, 1), smooth(Pref::aapersp, 0);
  scene().Begin();
  MakeSolvedScene(scene(), {.frames = 4, .trackers = 3});
  scene().Accept("Solved");
  scene().view_flags |= VIEW_POINTS;
  scene().taffy_flags &= ~TAFFY_PERSPECTIVE_DOTS;
  const auto view = MakeView();
  view->FrameAll();
  for (const int thicker : {0, 3}) {
    const ScopedPref wide(Pref::thicker, thicker);
    WidthRecorder canvas({400, 300});
    view->DrawScene(canvas, view->Frame());
    canvas.Flush();
    EXPECT_EQ(std::ranges::count(canvas.widths, 3.0) > 0, thicker == 3) << thicker;
    EXPECT_EQ(canvas.LineWidth(), 1) << "the width goes back for what follows";
  }
}

/// The sizes of the smooth round dots drawn.
class RoundDotRecorder final : public ViewCanvas {
 public:
  explicit RoundDotRecorder(IPoint size) : ViewCanvas(size, 1) {}
  MvPoint MeasureText(std::string_view text, int) const override { return {8.0 * text.size(), 12}; }
  std::vector<double> sizes;

 protected:
  void DrawBatch(Batch, std::span<const MvPoint>, std::span<const Color>) override {}
  void DrawPicture(const PixelView&, const MvRectD&, bool, float) override {}
  void DrawString(IPoint, std::string_view, int) override {}
  bool DrawSmoothPoint(const MvPoint&, double size, const Color&) override { return sizes.push_back(size), true; }
};

// Trackers shown as dots are smooth round dots, three pixels across with thicker lines and one without.
TEST_F(PerspectTest, TrackersShownAsDotsAreSmoothRoundDots) {
  scene().Begin();
  MakeSolvedScene(scene(), {.frames = 4, .trackers = 3});
  scene().Accept("Solved");
  scene().view_flags |= VIEW_POINTS;
  scene().taffy_flags |= TAFFY_PERSPECTIVE_DOTS;
  const auto view = MakeView();
  view->FrameAll();
  for (const int thicker : {0, 3}) {
    const ScopedPref wide(Pref::thicker, thicker);
    RoundDotRecorder canvas({400, 300});
    view->DrawScene(canvas, view->Frame());
    canvas.Flush();
    EXPECT_EQ(std::ranges::count(canvas.sizes, thicker != 0 ? 3.0 : 1.0), 3) << thicker;
  }
}

/// Whether each smooth dot was blended, and the widths of the lines drawn in the link lines' colour.
class MarkStateRecorder final : public ViewCanvas {
 public:
  explicit MarkStateRecorder(IPoint size) : ViewCanvas(size, 1) {}
  MvPoint MeasureText(std::string_view text, int) const override { return {8.0 * text.size(), 12}; }
  std::vector<bool> dotBlending;
  std::vector<double> linkWidths;

 protected:
  void DrawBatch(Batch batch, std::span<const MvPoint>, std::span<const Color> colors) override {
    const PackedColor link = ColorOf(UiColor::TrackerLinkedTargetTracker).Packed();
    if (batch == Batch::Lines)
      for (size_t i = 0; i + 1 < colors.size(); i += 2)
        if (colors[i].Packed() == link) linkWidths.push_back(LineWidth());
  }
  void DrawPicture(const PixelView&, const MvRectD&, bool, float) override {}
  void DrawString(IPoint, std::string_view, int) override {}
  bool DrawSmoothPoint(const MvPoint&, double, const Color&) override {
    return dotBlending.push_back(Blending()), true;
  }
};

// Tracker dots blend except in a stereo eye pass, and blending is on again after them. The link lines are one pixel
// wider than `thicker` when that is set, anti-aliased or not; else as wide as the anti-aliased width, or 1.
TEST_F(PerspectTest, TrackerDotsAreUnblendedInAnEyePassAndThickerSetsTheLinkLinesWidth) {
  scene().Begin();
  MakeSolvedScene(scene(), {.frames = 4, .trackers = 3});
  scene().Put(2, TRACKER, 1, TRACKER_LINK);
  scene().Accept("Linked");
  scene().view_flags |= VIEW_POINTS;
  scene().taffy_flags |= TAFFY_PERSPECTIVE_DOTS;
  const auto view = MakeView();
  view->FrameAll();
  struct Case {
    int eyePass;
    float smoothWidth;
    int thicker;
    double linkWidth;
  };
  for (const Case c : {Case{0, 0, 0, 1}, {1, 0, 0, 1}, {2, 2.5f, 0, 2.5}, {0, 2.5f, 3, 4}, {1, 0, 3, 4}}) {
    const ScopedPref wide(Pref::thicker, c.thicker);
    view->eyePass = c.eyePass;
    view->smoothLineWidth = c.smoothWidth;
    MarkStateRecorder canvas({400, 300});
    view->DrawScene(canvas, view->Frame());
    canvas.Flush();
    EXPECT_EQ(canvas.dotBlending, std::vector<bool>(3, c.eyePass == 0)) << c.eyePass;
    EXPECT_TRUE(canvas.Blending());
    ASSERT_FALSE(canvas.linkWidths.empty());
    for (const double width : canvas.linkWidths) EXPECT_EQ(width, c.linkWidth) << c.smoothWidth << " " << c.thicker;
  }
}

// The tip marks what it found under the pointer: a tracker by whether it has a blip (else it is supervised).
TEST_F(PerspectTest, ATipMarksTheKindOfTrackerItFound) {
  const ScopedPref asX(Pref::trackersAsX, 1);
  scene().Begin();
  MakeSolvedScene(scene(), {.frames = 4, .trackers = 3});
  scene().Accept("Solved");
  scene().taffy_flags &= ~TAFFY_PERSPECTIVE_DOTS;
  const auto view = MakeView();
  view->FrameAll();
  const MvPoint at = *view->ToWindow(*scene().GetTkSolvedWorld(2, 0));
  const IPoint point{int(std::lround(at.x)), int(std::lround(at.y))};
  ASSERT_EQ(view->Pick({double(point.x), double(point.y)}).item, 2);
  for (const auto& [blip, code] : {std::pair{3, 87}, {0, 87}, {-1, 86}}) {
    scene().Begin();
    scene().Put(blip, TRACKER, 2, TRACKER_BLIP);
    scene().Accept("Blip");
    view->pickedItem = 0;
    EXPECT_FALSE(PerspectTipText(*view, point).empty());
    EXPECT_EQ(view->pickedItem, code) << blip;
  }
  // Over nothing the code stays the one of the pick.
  EXPECT_EQ(PerspectTipText(*view, {2, 2}), "");
  EXPECT_EQ(view->pickedItem, 73);
}

// Hits at the same depth go to the kind picked first: a tracker's X, whose arms lie in the view plane through its
// point, before an extra point's cross at the same place.
TEST_F(PerspectTest, AnXTrackerMarkWinsOverAnExtraPointAtTheSamePlace) {
  const ScopedPref asX(Pref::trackersAsX, 1);
  scene().Begin();
  MakeSolvedScene(scene(), {.frames = 4, .trackers = 3});
  const Vector solved = *scene().GetTkSolvedWorld(2, 0);
  const int point = scene().AddExtraPoint();
  scene().Put(solved, EXTRA, point, EXTRA_POS);
  scene().Put(1, EXTRA, point, EXTRA_SHOW);
  scene().Accept("Solved, with a point on a tracker");
  scene().view_flags |= VIEW_POINTS;
  scene().taffy_flags &= ~TAFFY_PERSPECTIVE_DOTS;
  const auto view = MakeView();
  view->FrameAll();
  const PickHit hit = view->Pick(*view->ToWindow(solved));
  EXPECT_EQ(hit.kind, PickClass::Tracker);
  EXPECT_EQ(hit.item, 2);
}

TEST_F(PerspectTest, AnExtraPointIsPickedOnItsCrossAndAClickSelectsIt) {
  scene().Begin();
  const int point = scene().AddExtraPoint();
  scene().Put(Vector(5, 0, 5), EXTRA, point, EXTRA_POS);
  scene().Put(1, EXTRA, point, EXTRA_SHOW);
  scene().Accept("Point");
  const auto view = MakeView();
  const MvPoint at = *view->ToWindow({5, 0, 5});
  const PickHit hit = view->Pick(at);
  EXPECT_EQ(hit.kind, PickClass::Extra);
  EXPECT_EQ(hit.item, point);
  view->ClickSelect(at, false);
  const ThingPtr selected = MakeSelectionThing(scene());
  ASSERT_TRUE(selected);
  EXPECT_EQ(selected->Kind(), THING_EXTRA);
}

TEST_F(PerspectTest, WireframesAreHitOnTheirEdgesWithinTheTolerance) {
  const ScopedPref wiresAreWires(Pref::hitWireSolid, 0), tolerance(Pref::hitlineTOL, 4);
  const auto view = MakeView();
  view->display.solid = view->display.toonWireframe = false;
  const int mesh = AddTriangle({-20, 0, -10}, {20, 0, -10}, {0, 0, 20});
  const MvPoint a = *view->ToWindow({-20, 0, -10}), b = *view->ToWindow({20, 0, -10});
  const MvPoint bottom = (a + b) / 2;
  EXPECT_EQ(view->Pick(bottom + MvPoint{0, 3}).item, mesh);
  EXPECT_EQ(view->Pick(bottom + MvPoint{0, 4}).kind, PickClass::None);  // the tolerance is strict
  // The middle of a wireframe is empty.
  EXPECT_EQ(view->Pick(*view->ToWindow({0, 0, 0})).kind, PickClass::None);
}

TEST_F(PerspectTest, FrameAllBringsTheSolvedSceneIntoView) {
  scene().Begin();
  MakeSolvedScene(scene(), {.frames = 10, .trackers = 12});
  scene().Accept("Solved");
  const auto view = MakeView();
  view->viewTransform.t = {5000, 5000, 5000};
  view->FrameAll();
  int inside = 0;
  for (int tracker = 0; tracker < scene().Count(TRACKER); ++tracker) {
    const std::optional<MvPoint> p = view->ToWindow(*scene().GetTkSolvedWorld(tracker, 0));
    ASSERT_TRUE(p);
    inside += p->x >= 0 && p->x < 400 && p->y >= 0 && p->y < 300;
  }
  EXPECT_EQ(inside, scene().Count(TRACKER));
  // Frame Exportable leaves out what is not exported: a far extra point then doesn't shrink the picture.
  scene().Begin();
  const int far = scene().AddExtraPoint();
  scene().Put(Vector(4000, 4000, 0), EXTRA, far, EXTRA_POS);
  scene().Put(0, EXTRA, far, EXTRA_EXPORTABLE);
  scene().Accept("Far point");
  const auto spread = [&] {
    const MvPoint a = *view->ToWindow(*scene().GetTkSolvedWorld(0, 0)),
                  b = *view->ToWindow(*scene().GetTkSolvedWorld(1, 0));
    return Length(a - b);
  };
  view->FrameAll();
  const double withFar = spread();
  view->FrameAll(true);
  EXPECT_GT(spread(), 5 * withFar);
}

// Framing resets the 2-D zoom and turns Pan To Follow off, which would pull the framed view off centre again.
TEST_F(PerspectTest, FrameAllEndsPanToFollow) {
  scene().Begin();
  MakeSolvedScene(scene(), {.frames = 10, .trackers = 6});
  scene().SetTkSelected(1, true);
  scene().Accept("Select one");
  const auto view = MakeView();
  view->panToFollow = true;
  view->zoom2D = 3;
  view->FrameAll();
  EXPECT_FALSE(view->panToFollow);
  EXPECT_EQ(view->zoom2D, 1);
  EXPECT_EQ(view->offset2D, MvPoint{});
}

// Orthographic: only Frame All keeps the scene's box in view coordinates; Frame Exportable leaves it.
TEST_F(PerspectTest, OnlyAnOrthographicFrameAllKeepsTheScenesBox) {
  scene().Begin();
  for (const double z : {-5.0, 5.0}) scene().Put(Vector(0, 0, z), EXTRA, scene().AddExtraPoint(), EXTRA_POS);
  scene().Accept("Two points");
  const auto view = MakeView();
  view->display.orthographic = true;
  view->SetupView(0);
  const Vector kept{1, 2, 3};
  view->lastSceneLow = view->lastSceneHigh = kept;
  view->FrameAll(true);
  EXPECT_EQ(view->lastSceneLow, kept) << "Frame Exportable";
  view->FrameAll();
  EXPECT_NE(view->lastSceneLow, kept);
  EXPECT_NE(view->lastSceneLow, view->lastSceneHigh);
}

}  // namespace

namespace {

TEST_F(PerspectTest, LightsOfAnUnknownKindAndAnUnknownAxisSettingDrawDefaults) {
  scene().Begin();
  for (const int kind : {LITE_KIND_OMNI, LITE_KIND_DIRECTIONAL, 2}) {
    const int light = scene().NewLight();
    scene().Put(kind, LITE, light, LITE_KIND);
    scene().Put(1, LITE, light, LITE_SHOW);
    scene().Put(Vector(1, 2, 3), LITE, light, LITE_POS);
    scene().Put(int(LITE_TIMODE_LOCK), LITE, light, LITE_TIMODE);
  }
  scene().Put(7, SCENE, SCENE_AXES);
  scene().Accept("Lights");
  const std::vector<GLLamp> lamps = SceneLamps(scene(), 0);
  ASSERT_EQ(lamps.size(), 3u);
  EXPECT_FALSE(lamps[0].directional);
  EXPECT_EQ(lamps[0].place, Vector(1, 2, 3));
  EXPECT_TRUE(lamps[1].directional);
  EXPECT_TRUE(lamps[2].fromEye);
  // The whole view still draws.
  auto view = MakeView(kPerspectPaneA, 160, 120);
  view->display.solid = true;
  AddTriangle({-20, 0, -10}, {20, 0, -10}, {0, 0, 20});
  std::vector<unsigned char> picture;
  ASSERT_TRUE(PaintOffscreen(
      {160, 120}, {0, 0, 0, 1}, [&](ViewCanvas& canvas) { view->Render(canvas); }, picture));
  // The triangle lies in the middle of the picture, lit.
  const size_t middle = (60 * 160 + 80) * 4;
  EXPECT_GT(int(picture[middle]) + picture[middle + 1] + picture[middle + 2], 0);
}

}  // namespace

namespace {

// A 3-D planar tracker shows its plane as a rectangle in the planar colours, and the rectangle's edges pick it.
TEST_F(PerspectTest, AThreeDPlanarTrackersPlaneIsARectangleThatPicksIt) {
  scene().Begin();
  MakeSolvedScene(scene(), {.frames = 10, .trackers = 6});
  const int frame = 3, camera = 0;
  const Transform eye = scene().GetObjTransformValue(camera, frame);
  const double depth = Length(*scene().GetTkSolvedWorld(0, frame) - eye.t);
  const int tracker = scene().NewTracker(camera);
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
  scene().SetFrame(frame);
  const auto view = MakeView();
  view->FrameAll();
  view->SetupView(frame);
  const std::vector<PerspectPlanarRect> rects = PerspectPlanarRects(*view, frame);
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ(rects[0].tracker, tracker);
  EXPECT_EQ(rects[0].color, PrefColor(UiColor::CamVuTrackers));
  const Vector corner = TransformPoint({-pose->width / 2, -pose->height / 2, 0}, pose->transform);
  EXPECT_LT(Length(rects[0].segments[0] - corner), 1e-9);
  // The middle of the first edge picks the tracker.
  const std::optional<MvPoint> edge = view->ToWindow((rects[0].segments[0] + rects[0].segments[1]) / 2);
  ASSERT_TRUE(edge);
  const PickHit hit = view->Pick(*edge);
  EXPECT_EQ(hit.kind, PickClass::Tracker);
  EXPECT_EQ(hit.item, tracker);
  // With the trackers' 2-D marks switched off the rectangle goes, from the picture and the pick alike.
  scene().view_flags &= ~VIEW_TRACKERS;
  EXPECT_TRUE(PerspectPlanarRects(*view, frame).empty());
  EXPECT_NE(view->Pick(*edge).kind, PickClass::Tracker);
  scene().view_flags |= VIEW_TRACKERS;
}

// Looking through the camera, a planar tracker's track is its tracked outline, and on a 360-degree shot a tracked point
// lies in its direction from the camera: the middle of the image is straight ahead.
TEST_F(PerspectTest, TheCamerasTracksShowPlanarOutlinesAndSphericalDirections) {
  scene().Begin();
  MakeSolvedScene(scene(), {.frames = 10, .trackers = 6});
  const int frame = 2;
  const int planar = scene().NewTracker(0);
  scene().Put(TKTYPE_PLANAR, TRACKER, planar, TRACKER_TYPE);
  for (int corner = 0; corner < 4; ++corner)
    scene().Put(Vector(corner & 1 ? 0.5 : -0.5, corner & 2 ? 0.25 : -0.25, 1), TRACKER, planar,
                TRACKER_PLANAR_CORNERS + corner, frame);
  scene().SetTkEnabled(planar, frame, true);
  scene().SetTkPos(planar, frame, TK_VALID | TK_ENABLED, {0, 0});
  const int point = scene().NewTracker(0);
  scene().SetTkEnabled(point, frame, true);
  scene().SetTkPos(point, frame, TK_VALID | TK_ENABLED, {0, 0});
  scene().Accept("Two tracks");
  scene().SetFrame(frame);
  const auto view = MakeView();
  view->LockView(0);
  view->SetupView(frame);
  const MvRectD image = view->ImageRect();
  const auto trackOf = [&](int tracker) -> std::optional<PerspectTrack> {
    for (const PerspectTrack& track : PerspectLockedTracks(*view, frame))
      if (track.tracker == tracker) return track;
    return std::nullopt;
  };
  const std::optional<PerspectTrack> outline = trackOf(planar);
  ASSERT_TRUE(outline);
  ASSERT_EQ(outline->corners.size(), 4u);
  EXPECT_NEAR(outline->corners[1].x - outline->corners[0].x, image.Width() / 2, 1e-6);
  EXPECT_NEAR(outline->corners[2].y - outline->corners[0].y, image.Height() / 4, 1e-6);
  // The outline picks the tracker along its edges, far from its middle.
  const MvPoint rightEdge = (outline->corners[1] + outline->corners[3]) / 2;
  ASSERT_GT(Length(rightEdge - outline->at), 20);
  const PickHit onOutline = view->Pick(rightEdge);
  EXPECT_EQ(onOutline.kind, PickClass::Tracker);
  EXPECT_EQ(onOutline.item, planar);
  EXPECT_NE(view->Pick((rightEdge + outline->at) / 2).item, planar);

  scene().Begin();
  scene().Put(1, SHOT, 0, SHOT_VRMODE);
  scene().Accept("360");
  view->SetupView(frame);
  const std::optional<PerspectTrack> ahead = trackOf(point);
  ASSERT_TRUE(ahead);
  EXPECT_TRUE(ahead->corners.empty());
  const std::optional<MvPoint> centre =
      view->ToWindow(scene().GetObjTransformValue(0, frame).t - scene().GetObjTransformValue(0, frame).row[2] * 100);
  ASSERT_TRUE(centre);
  EXPECT_NEAR(ahead->at.x, centre->x, 1e-3);
  EXPECT_NEAR(ahead->at.y, centre->y, 1e-3);
  // Its square is a hundredth of the near plane's half width, seen three near distances out: a third of the square
  // just beyond the near plane, where the other tracks lie.
  EXPECT_NEAR(ahead->half, 0.01 / 3 * image.Width() / 2, 1e-6);
}

// Looking through the camera, a tracked point's square reaches a hundredth of the near plane's half width, seen at
// 1.01 near distances: on a 400-pixel image 200 x 0.01 / 1.01 = 1.980198 pixels, not rounded to 2; the pick reaches as
// far beyond the line tolerance.
TEST_F(PerspectTest, TheCamerasTrackSquareKeepsItsExactSizeForDrawingAndPicking) {
  scene().Begin();
  MakeSolvedScene(scene(), {.frames = 10, .trackers = 6});
  const int frame = 2;
  const int point = scene().NewTracker(0);
  scene().SetTkEnabled(point, frame, true);
  scene().SetTkPos(point, frame, TK_VALID | TK_ENABLED, {0.3, -0.4});
  scene().Accept("A track");
  scene().SetFrame(frame);
  const ScopedPref tolerance(Pref::hitlineTOL, 4);
  const auto view = MakeView(kPerspectPaneA, 400, 300);
  view->LockView(0);
  view->SetupView(frame);
  ASSERT_NEAR(view->ImageRect().Width(), 400, 1e-9);
  EXPECT_NEAR(LockedTrackHalfSize(*view), 1.9801980198, 1e-9);
  std::optional<PerspectTrack> track;
  for (const PerspectTrack& each : PerspectLockedTracks(*view, frame))
    if (each.tracker == point) track = each;
  ASSERT_TRUE(track);
  EXPECT_NEAR(track->half, 1.9801980198, 1e-9);
  EXPECT_EQ(view->Pick(track->at + MvPoint{5.97, -5.97}).item, point);
  EXPECT_NE(view->Pick(track->at + MvPoint{5.99, 0}).item, point);
  EXPECT_NE(view->Pick(track->at + MvPoint{0, -5.99}).item, point);
}

// An object deleted since the last paint doesn't leave the pick with the locked object's old place in the list.
TEST_F(PerspectTest, APickFindsTheLockedObjectAgainAfterTheObjectsChanged) {
  scene().Begin();
  const int first = scene().NewObject(), second = scene().NewObject();
  scene().Accept("Objects");
  const auto view = MakeView();
  view->LockView(second);
  ASSERT_EQ(view->lockedObject, second);
  scene().Begin();
  ASSERT_TRUE(DeleteSceneObject(scene(), first));
  scene().Accept("Delete");
  view->Pick({10, 10});
  EXPECT_EQ(view->lockedObject, second - 1);
}

// The pick passes that leave the mesh surfaces out find what lies under a mesh's face, not the mesh.
TEST_F(PerspectTest, PicksWithoutMeshSurfacesNeverReturnAMesh) {
  auto view = MakeView(kPerspectPaneA, 200, 150);
  view->display.solid = true;
  const int mesh = AddTriangle({-20, 0, -10}, {20, 0, -10}, {0, 0, 20});
  view->FrameAll(true);
  view->SetupView(0);
  const MvPoint at = *view->ToWindow(Vector(0, 0, 0));
  EXPECT_EQ(view->Pick(at).kind, PickClass::Mesh);
  EXPECT_EQ(view->Pick(at).item, mesh);
  for (const Perspect::PickScope mode : {Perspect::PickScope::NoMeshes, Perspect::PickScope::NoMeshSurfaces})
    EXPECT_NE(view->Pick(at, mode).kind, PickClass::Mesh) << int(mode);
}

// A light whose colour is animated lights the scene in its colour at the frame, not in its static one.
TEST_F(PerspectTest, AnAnimatedLightShinesInItsColourAtTheFrame) {
  SetShotLength(10);
  scene().Begin();
  const int light = scene().NewLight();
  scene().Put(int(LITE_TIMODE_LOCK), LITE, light, LITE_TIMODE);
  scene().Put(int(PackColor(255, 255, 255)), LITE, light, LITE_COLOR);
  scene().SetLightIllumKeyRGB(light, 0, PackColor(255, 0, 0));
  scene().SetLightIllumKeyRGB(light, 8, PackColor(0, 0, 255));
  scene().Accept("Animated light");
  for (const int frame : {0, 8}) {
    const std::vector<GLLamp> lamps = SceneLamps(scene(), frame);
    ASSERT_EQ(lamps.size(), 1u);
    EXPECT_EQ(lamps[0].color, Color::FromPacked(scene().GetLightIllumRGB(light, frame))) << frame;
    EXPECT_NE(lamps[0].color, Color::FromPacked(PackColor(255, 255, 255))) << frame;
  }
}

TEST_F(PerspectTest, TheEditMeshShowsItsSelectedVerticesInTheSelectionColour) {
  auto view = MakeView(kPerspectPaneA, 200, 150);
  const int mesh = AddTriangle({-20, 0, -10}, {20, 0, -10}, {0, 0, 20});
  scene().Begin();
  const ThingPtr thing = MakeThing(scene(), THING_MESH, mesh);
  SelectThing(scene(), thing.get());
  scene().Accept("Select");
  view->OnCommand(IDM_PERSP_SETEDITMESH);
  EXPECT_EQ(scene().GetMeshEdit(), mesh);
  std::string undo;
  scene().UndoName(undo);
  EXPECT_EQ(undo, "Set Edit Mesh");
  scene().Begin();
  SelectThing(scene(), nullptr);
  PutMeshList(scene(), mesh, MESH_VTXFLG, std::vector<int>{0, 0, 1});
  scene().Accept("Vertex");
  view->display.solid = false;
  std::vector<unsigned char> picture;
  ASSERT_TRUE(PaintOffscreen(
      {200, 150}, {0, 0, 0, 1}, [&](ViewCanvas& canvas) { view->Render(canvas); }, picture));
  const auto colorAt = [&](const Vector& world) {
    const MvPoint p = *view->ToWindow(world);
    const size_t at = (size_t(149 - std::lround(p.y)) * 200 + size_t(std::lround(p.x))) * 4;  // rows from the bottom
    return Color::FromPacked(PackColor(picture[at], picture[at + 1], picture[at + 2]));
  };
  const Color chosen = Color::FromPacked(PrefColor(UiColor::SelectedMesh));
  const Color top = colorAt({0, 0, 20}), corner = colorAt({-20, 0, -10});
  EXPECT_NEAR(top.r, chosen.r, 0.02);
  EXPECT_NEAR(top.g, chosen.g, 0.02);
  EXPECT_NEAR(top.b, chosen.b, 0.02);
  EXPECT_FALSE(std::abs(corner.r - chosen.r) < 0.02 && std::abs(corner.g - chosen.g) < 0.02 &&
               std::abs(corner.b - chosen.b) < 0.02);
  // Clear Edit Mesh, as one step.
  view->OnCommand(IDM_PERSP_CLEAREDIT);
  EXPECT_EQ(scene().GetMeshEdit(), -1);
}

// Unless back faces are shown, a selected face of the edit mesh is culled when it is turned away: with the normals
// reversed exactly one of the two orientations shows it solid. With back faces shown both do.
TEST_F(PerspectTest, TheEditMeshCullsASelectedFaceTurnedAway) {
  auto view = MakeView(kPerspectPaneA, 200, 150);
  const int mesh = AddTriangle({-20, 0, -10}, {20, 0, -10}, {0, 0, 20});
  view->display.solid = true;
  view->display.showGrid = false;
  view->display.handles = ManipulatorMode::None;
  view->FrameAll(true);
  view->SetupView(0);
  scene().Begin();
  scene().SetMeshEdit(mesh);
  SetFaceSelect(scene(), mesh, 0, true);
  scene().Accept("Edit");
  const auto shown = [&](bool reversed, bool backFaces) {
    scene().Begin();
    scene().Put(int(reversed), MESH, mesh, MESH_NORI);
    scene().Put(int(backFaces), MESH, mesh, MESH_BACKF);
    scene().Accept("Orientation");
    std::vector<unsigned char> picture;
    EXPECT_TRUE(PaintOffscreen(
        {200, 150}, {0, 0, 0, 1}, [&](ViewCanvas& canvas) { view->Render(canvas); }, picture));
    const MvPoint p = *view->ToWindow(Vector(0, 0, 1));
    const size_t at = (size_t(149 - std::lround(p.y)) * 200 + size_t(std::lround(p.x))) * 4;  // rows from the bottom
    return picture[at] + picture[at + 1] + picture[at + 2] > 0;
  };
  EXPECT_NE(shown(false, false), shown(true, false));
  EXPECT_TRUE(shown(false, true));
  EXPECT_TRUE(shown(true, true));
}

// Widths and point sizes of the mesh passes are in logical pixels: on a display of double density they are twice as
// many device pixels.
TEST_F(PerspectTest, MeshLineWidthsFollowTheDisplaysDensity) {
  auto view = MakeView(kPerspectPaneA, 200, 150);
  EXPECT_EQ(MeshStyleOf(*view, 1).lineWidth, 1.0f);
  EXPECT_EQ(MeshStyleOf(*view, 2).lineWidth, 2.0f);
}

}  // namespace

namespace {

TEST_F(PerspectTest, MeshCommandsEditTheEditOrTargetMeshAsOneUndoStepEach) {
  auto view = MakeView();
  const int mesh = AddTriangle({-20, 0, -10}, {20, 0, -10}, {0, 0, 20});
  scene().Begin();
  const ThingPtr thing = MakeThing(scene(), THING_MESH, mesh);
  SelectThing(scene(), thing.get());
  scene().Accept("Select");
  // Normals go to the selected mesh when there is no edit mesh.
  view->OnCommand(IDM_PERSP_SMOOTHNRM);
  EXPECT_EQ(scene().Count(MESH, mesh, MESH_NORMAL), 3);
  std::string undo;
  scene().UndoName(undo);
  EXPECT_EQ(undo, "Create smooth normals");
  // Facets are split only on the edit mesh.
  view->OnCommand(IDM_PERSP_SUBDIVFAC);
  EXPECT_EQ(scene().Count(MESH, mesh, MESH_FACE), 1);
  view->OnCommand(IDM_PERSP_SETEDITMESH);
  scene().Begin();
  SetFaceSelect(scene(), mesh, 0, true);
  scene().Accept("Face");
  view->OnCommand(IDM_PERSP_SUBDIVFAC);
  const int split = scene().Count(MESH, mesh, MESH_FACE);
  EXPECT_GT(split, 1);
  undo.clear();
  scene().UndoName(undo);
  EXPECT_EQ(undo, "Subdivide facets");
  scene().Undo();
  EXPECT_EQ(scene().Count(MESH, mesh, MESH_FACE), 1);
  // Without an edit mesh, Triangulate says what it wants.
  view->OnCommand(IDM_PERSP_CLEAREDIT);
  std::string said;
  drive::WhenModal([&] {
    said = drive::MessageBoxText();
    drive::PressMessageBoxButton("OK");
  });
  view->OnCommand(IDM_PERSP_TRIANGULATE);
  EXPECT_EQ(said, "Must be an edit mesh active");

  // The target mesh takes its texture from the camera's shot, as the menu then shows, and gives it up again.
  view->OnCommand(IDM_PERSP_TEXFROMSHOT);
  EXPECT_EQ(scene().Get<int>(MESH, mesh, MESH_TXOBJ), 0);
  EXPECT_EQ(scene().Get<int>(MESH, mesh, MESH_TXFRM), -2);
  EXPECT_TRUE(FindMenuAction(PerspectMenu(*view), IDM_PERSP_TEXFROMSHOT)->checked);
  view->OnCommand(IDM_PERSP_REVEAL);
  EXPECT_EQ(scene().Get<int>(MESH, mesh, MESH_TXOBJ), -1);
  // Links update vertices only through a camera.
  said.clear();
  drive::WhenModal([&] {
    said = drive::MessageBoxText();
    drive::PressMessageBoxButton("OK");
  });
  view->OnCommand(IDM_PERSP_UPDLINK);
  EXPECT_EQ(said, "Perspective window must be locked to camera");
}

}  // namespace

namespace {

TEST_F(PerspectTest, TheAlphaPenAndTheAlignChoicesComeBackWithTheProject) {
  Alpha().size = 0.05;
  Alpha().density = 0.3;
  AlignViaLinksFlags() = 2;
  scene().save_file = folder.Path() + "/kept.mvi";
  ASSERT_TRUE(SaveProject(scene(), SaveMode::Save));
  Alpha() = AlphaBrush{};
  AlignViaLinksFlags() = 0;
  scene().SetChangeCount(0);
  ASSERT_TRUE(OpenProject(scene(), scene().save_file));
  EXPECT_DOUBLE_EQ(Alpha().size, 0.05);
  EXPECT_DOUBLE_EQ(Alpha().density, 0.3);
  EXPECT_EQ(AlignViaLinksFlags(), 2);
  Alpha() = AlphaBrush{};
  AlignViaLinksFlags() = 1;
}

}  // namespace

namespace {

TEST_F(PerspectTest, FramingTakesInLightsTheOriginBesideALonePointAndTheEditMeshsSelectedVertices) {
  const auto view = MakeView();
  const auto inside = [&](const Vector& p) {
    const std::optional<MvPoint> at = view->ToWindow(p);
    return at && at->x >= 0 && at->x < 400 && at->y >= 0 && at->y < 300;
  };
  // One extra point and nothing else shown: the world's origin is framed with it.
  scene().Begin();
  scene().Put(0, OBJECT, 0, OBJ_SHOW);
  const int point = scene().AddExtraPoint();
  scene().Put(Vector(40, 30, 10), EXTRA, point, EXTRA_POS);
  scene().Accept("Point");
  view->viewTransform.t = {500, -700, 300};
  view->FrameAll();
  EXPECT_TRUE(inside({40, 30, 10}));
  EXPECT_TRUE(inside({0, 0, 0}));
  EXPECT_GT(Length(*view->ToWindow({40, 30, 10}) - *view->ToWindow({0, 0, 0})), 100);
  // A shown light is part of the scene's box.
  scene().Begin();
  const int light = scene().NewLight();
  scene().Put(LITE_KIND_OMNI, LITE, light, LITE_KIND);
  scene().Put(1, LITE, light, LITE_SHOW);
  scene().Put(Vector(-300, 200, 50), LITE, light, LITE_POS);
  scene().Put(int(LITE_TIMODE_LOCK), LITE, light, LITE_TIMODE);
  scene().Accept("Light");
  view->FrameAll();
  EXPECT_TRUE(inside({-300, 200, 50}));

  // Nothing selected but two vertices of the edit mesh: Frame On Selected fills 85 % of the view with them, their
  // middle at its centre, and leaves the far third vertex out.
  const int mesh = AddTriangle({-20, 0, -10}, {20, 0, -10}, {0, 900, 400});
  scene().Begin();
  SelectThing(scene(), nullptr);
  scene().Put(mesh, SCENE, SCENE_MEDIT);
  SetVtxSelection(scene(), mesh, {0, 1});
  scene().Accept("Edit");
  view->OnCommand(IDM_PERSP_FRAMEON);
  const MvPoint a = *view->ToWindow({-20, 0, -10}), b = *view->ToWindow({20, 0, -10});
  EXPECT_NEAR((a.x + b.x) / 2, 200, 2);
  EXPECT_NEAR((a.y + b.y) / 2, 150, 2);
  const double fill = std::max(
      {std::abs(a.x - 200) / 200, std::abs(a.y - 150) / 150, std::abs(b.x - 200) / 200, std::abs(b.y - 150) / 150});
  EXPECT_NEAR(fill, 0.85, 0.02);
  EXPECT_FALSE(inside({0, 900, 400}));
}

}  // namespace

namespace {

// The mesh commands take the edit mesh, else the selection when it is one mesh: a single tracker selected beside the
// mesh is the selection and leaves them nothing to work on, while beside several trackers the mesh is the selection.
TEST_F(PerspectTest, TheTargetMeshIsTheEditMeshOrASelectionOfOneMeshAlone) {
  scene().Begin();
  MakeSolvedScene(scene(), {.frames = 10, .trackers = 3});
  scene().Accept("Scene");
  const int mesh = AddTriangle({-20, 0, -10}, {20, 0, -10}, {0, 0, 20});
  const auto view = MakeView();
  scene().Begin();
  SelectMesh(scene(), mesh, true);
  scene().SetTkSelected(1, true);
  scene().Accept("Select a mesh and a tracker");
  EXPECT_EQ(view->TargetMesh(), -1);
  view->OnCommand(IDM_PERSP_SMOOTHNRM);
  EXPECT_EQ(scene().Count(MESH, mesh, MESH_NORMAL), 0);
  scene().Begin();
  scene().SetTkSelected(2, true);
  scene().Accept("And a second tracker");
  EXPECT_EQ(view->TargetMesh(), mesh);
  scene().Begin();
  scene().SetTkSelected(1, false);
  scene().SetTkSelected(2, false);
  scene().Accept("Only the mesh");
  EXPECT_EQ(view->TargetMesh(), mesh);
  view->OnCommand(IDM_PERSP_SMOOTHNRM);
  EXPECT_EQ(scene().Count(MESH, mesh, MESH_NORMAL), 3);
  // The edit mesh holds whatever else is selected.
  scene().Begin();
  SceneWide(scene()).SetMeshEdit(mesh);
  scene().SetTkSelected(1, true);
  scene().Accept("Edit it");
  EXPECT_EQ(view->TargetMesh(), mesh);
}

// Frame On Selected frames a selected mesh that is hidden.
TEST_F(PerspectTest, FrameOnSelectedTakesInAHiddenSelectedMesh) {
  const auto view = MakeView();
  const int mesh = AddTriangle({80, 0, -10}, {120, 0, -10}, {100, 0, 20});
  scene().Begin();
  scene().Put(0, MESH, mesh, MESH_SHOW);
  SelectMesh(scene(), mesh, true);
  scene().Accept("Hidden");
  view->OnCommand(IDM_PERSP_FRAMEON);
  const MvPoint a = *view->ToWindow({80, 0, -10}), b = *view->ToWindow({120, 0, -10});
  EXPECT_NEAR((a.x + b.x) / 2, 200, 2);
}

// Without a configured half width the handles along the path take its direction from the path's own neighbouring
// positions: on x = f, y = f^3 at frame 5 that is (6 - 4, 216 - 64, 0).
TEST_F(PerspectTest, HandlesAlongThePathFollowTheUnsmoothedPathWithoutAHalfWidth) {
  SetShotLength(10);
  scene().Begin();
  for (int frame = 0; frame < 10; ++frame)
    for (const PathKind path : {PATH_SOLVED, PATH_SEED})
      scene().PutObjHex(0, frame, {.x = double(frame), .y = double(frame * frame * frame), .status = KEY_KEYED}, path);
  scene().path_handles = 1;
  scene().Accept("Path");
  const auto view = MakeView();
  const std::optional<Transform> along = view->HandleFrame(0, 5).alongPath;
  ASSERT_TRUE(along);
  EXPECT_LT(Distance(along->row[0], Normalized({2, 152, 0})), 1e-9);
}

// The handles along the path follow the seed path, or the solved path while the view flags mark solved paths' keys,
// whatever path the object shows.
TEST_F(PerspectTest, HandlesAlongThePathFollowTheSeedOrTheSolvedPathAsTheViewFlagsSay) {
  SetShotLength(10);
  scene().Begin();
  for (int frame = 0; frame < 10; ++frame) {
    scene().PutObjHex(0, frame, {.x = double(frame), .status = KEY_KEYED}, PATH_SEED);
    scene().PutObjHex(0, frame, {.y = double(frame), .status = KEY_KEYED}, PATH_SOLVED);
  }
  scene().path_handles = 1;
  scene().Accept("Paths");
  const auto view = MakeView();
  for (const bool solved : {false, true}) {
    scene().view_flags =
        solved ? scene().view_flags | VIEW_SOLVED_PATH_KEYS : scene().view_flags & ~VIEW_SOLVED_PATH_KEYS;
    const std::optional<Transform> along = view->HandleFrame(0, 5).alongPath;
    ASSERT_TRUE(along) << solved;
    EXPECT_LT(Distance(along->row[0], solved ? Vector{0, 1, 0} : Vector{1, 0, 0}), 1e-9) << solved;
  }
}

}  // namespace

namespace {

/// A view locked to camera 0, which stands at the origin looking along -Z with a 90-degree field of view (focal 1),
/// in a 400 x 300 view with pixels twice as tall as wide.
std::unique_ptr<Perspect> LockedAtTheOrigin(MrvI& scene) {
  scene.Begin();
  MakeSolvedScene(scene, {.frames = 2, .trackers = 0});
  for (int frame = 0; frame < 2; ++frame) {
    scene.SetObjTransform(0, frame, {Transform{}, KEY_KEYED}, PATH_SOLVED);
    scene.SetObjSolvedFOV(0, frame, kPi / 2, KEY_KEYED);
  }
  scene.Put(1.0, SCENE, SCENE_PNEAR);
  scene.Accept("Camera at the origin");
  scene.SetFrame(0);
  auto view = std::make_unique<Perspect>(nullptr, scene, kPerspectPaneA);
  view->clientWidth = 400, view->clientHeight = 300;
  view->pixelAspect = 2;
  view->LockView(0);
  view->SetupView(0);
  return view;
}

}  // namespace

// Frame-on in a locked view projects what it frames (here a mesh's box, by its corners) with rows (f, f W/H), the
// pixel aspect left out, and counts only the points beyond the near clip; the larger extent fills 85 %.
TEST_F(PerspectTest, ALockedFrameOnFramesItsPointsBeyondTheNearClipWithoutThePixelAspect) {
  struct Case {
    Vector low, high;
    MvPoint offset;
    double zoom;
  } cases[] = {
      // x = c.x / -c.z spans +-1/2; y = 4/3 c.y / -c.z spans -2/3 .. 4/3.
      {{-1, -1, -4}, {1, 2, -2}, {0, 1.0 / 3}, 0.85},
      // The corners at z = -0.5 lie inside the near clip of 1 and are left out: x +-1/4, y -1/3 .. 2/3.
      {{-1, -1, -4}, {1, 2, -0.5}, {0, 1.0 / 6}, 0.85 / 0.5},
  };
  const auto view = LockedAtTheOrigin(scene());
  ASSERT_NEAR(view->Eye().Focal(), 1.0, 1e-12);
  scene().Begin();
  const int mesh = NewMesh(scene());
  scene().Accept("Mesh");
  for (const Case& c : cases) {
    scene().Begin();
    MeshGeometry geometry;
    geometry.vertices = {c.low, c.high, {c.low.x, c.high.y, c.low.z}};
    geometry.faces = {Face{kAllEdges, {0, 1, 2}}};
    SetMeshGeometry(scene(), mesh, geometry);
    scene().Put(1, MESH, mesh, MESH_SHOW);
    scene().Accept("Box");
    view->FrameAll();
    EXPECT_NEAR(view->offset2D.x, c.offset.x, 1e-9) << c.high.z;
    EXPECT_NEAR(view->offset2D.y, c.offset.y, 1e-9) << c.high.z;
    EXPECT_NEAR(view->zoom2D, c.zoom, 1e-9) << c.high.z;
  }
}

// In the left-eye pass of a free stereo view, Pan To Follow follows from the view's own camera, so both eyes share one
// pan.
TEST_F(PerspectTest, BothEyesOfAFreeStereoViewFollowWithOnePan) {
  scene().Begin();
  MakeSolvedScene(scene(), {.frames = 10, .trackers = 6});
  scene().SetTkSelected(2, true);
  scene().Accept("Select one");
  const auto view = MakeView();
  view->FrameAll();
  scene().Begin();
  scene().Put(0.3 * view->worldSize, SCENE, SCENE_INTER_OCULAR);
  scene().Put(2.0 * view->worldSize, SCENE, SCENE_VERGE_DIST);
  scene().Accept("Stereo");
  view->panToFollow = true;
  view->SetupView(4);
  const MvPoint right = view->offset2D;
  view->eyePass = 1;
  view->SetupView(4);
  view->eyePass = 0;
  EXPECT_NEAR(view->offset2D.x, right.x, 1e-12);
  EXPECT_NEAR(view->offset2D.y, right.y, 1e-12);
  EXPECT_NE(right.x, 0.0);
}

// Trackers drawn as marks come before the objects, flexes and extra points; drawn as dots, after the meshes and
// their links, so after the extra points.
TEST_F(PerspectTest, TrackerMarksGoUnderTheExtraPointsAndDotsOverThem) {
  scene().Begin();
  MakeSolvedScene(scene(), {.frames = 4, .trackers = 3});
  const int point = scene().AddExtraPoint();
  scene().Put(1, EXTRA, point, EXTRA_SHOW);
  scene().Accept("Solved");
  scene().view_flags |= VIEW_POINTS;
  const auto view = MakeView();
  view->FrameAll();
  view->display.showGrid = false;
  // The extra point a little to the right of tracker 1 in the picture.
  const MvPoint tracker = *view->ToWindow(*scene().GetTkSolvedWorld(1, 0));
  Vector origin, direction;
  view->RayAtPixel(tracker + MvPoint{40, 0}, origin, direction);
  scene().Begin();
  scene().Put(origin + direction * Length(*scene().GetTkSolvedWorld(1, 0) - origin), EXTRA, point, EXTRA_POS);
  scene().Accept("Placed");
  const MvPoint extra = tracker + MvPoint{40, 0};
  for (const bool dots : {false, true}) {
    scene().taffy_flags =
        dots ? scene().taffy_flags | TAFFY_PERSPECTIVE_DOTS : scene().taffy_flags & ~TAFFY_PERSPECTIVE_DOTS;
    PointRecorder canvas({400, 300});
    view->DrawScene(canvas, view->Frame());
    canvas.Flush();
    const size_t trackerAt = canvas.FirstNear(tracker, 4), extraAt = canvas.FirstNear(extra, 6);
    ASSERT_LT(trackerAt, canvas.drawn.size()) << dots;
    ASSERT_LT(extraAt, canvas.drawn.size()) << dots;
    EXPECT_EQ(trackerAt < extraAt, !dots) << dots;
  }
}

// With anti-aliasing the lights' discs are filled with smoothed edges, and no line is; without it, nothing is.
TEST_F(PerspectTest, TheLightsAreFilledWithSmoothedEdgesOnlyWhenAntiAliased) {
  scene().Begin();
  const int light = scene().NewLight();
  scene().Put(1, LITE, light, LITE_SHOW);
  scene().Put(Vector(0, 0, 0), LITE, light, LITE_POS);
  scene().Accept("Light");
  for (const bool smooth : {false, true}) {
    const ScopedPref antiAliased(Pref::aapersp, smooth ? 1 : 0), width(Pref::aalinewidth, 2.0);
    const auto view = MakeView();
    view->FrameAll();
    PointRecorder canvas({400, 300});
    view->DrawScene(canvas, view->Frame());
    canvas.Flush();
    const auto smoothed = std::ranges::count_if(canvas.drawn, [](const auto& d) { return d.smoothPolygons; });
    EXPECT_EQ(smoothed > 0, smooth) << smooth;
    EXPECT_TRUE(std::ranges::all_of(canvas.drawn, [](const auto& d) { return d.filled || !d.smoothPolygons; }));
    EXPECT_FALSE(canvas.SmoothPolygons());
  }
}

// Pan To Follow starts with the followed point at the centre; turned off it leaves the offsets alone.
TEST_F(PerspectTest, PanToFollowStartsCentredAndTurnedOffKeepsItsOffsets) {
  const auto view = MakeView();
  view->panToFollow = false;
  view->followOffset = {0.25, -0.5};
  view->OnCommand(IDM_PERSP_PAN2FOLLOW);
  ASSERT_TRUE(view->panToFollow);
  EXPECT_EQ(view->followOffset, MvPoint{});
  view->followOffset = {0.25, -0.5};
  view->OnCommand(IDM_PERSP_PAN2FOLLOW);
  ASSERT_FALSE(view->panToFollow);
  EXPECT_EQ(view->followOffset, (MvPoint{0.25, -0.5}));
}
