// The perspective view's mesh modes: pins, cards, the lightsaber, smudge and relax, assembling, flexes, stereo
// seconds, alpha strokes and links, driven through the view's tools.

#include "perspect_modes_fixture.h"
#include "perspect_point_recorder.h"
#include "support/scene/recorded_messages.h"
#include "support/scene/redraw_counter.h"

#include "core/base/files.h"
#include "core/base/folders.h"
#include "core/base/paths.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/mesh/custom_meshes.h"
#include "scene/items/things/thing_kind.h"
#include "ui/gl/create_menu.h"
#include "ui/gl/movable_toolbar.h"
#include "ui/gl/view_surface.h"
#include "ui/perspective/perspect_menu.h"
#include "ui/window/usage_events.h"

namespace {

TEST_F(PerspectModesTest, APinDraggedOnACardMovesTheCardUnderTheCursorAndControlDeletesIt) {
  const auto view = MakeView(640, 360);
  view->LockView(0);
  view->display.solid = true;
  view->SetupView(0);
  // A card straight ahead of the camera, facing it.
  const Transform camera = scene().GetObjTransformValue(0, 0);
  const Vector ahead = camera.t - camera.row[2] * 20;
  const Vector r = camera.row[0] * 3, u = camera.row[1] * 2;
  const int card = AddMesh({ahead - r - u, ahead + r - u, ahead + r + u, ahead - r + u},
                           {Face{kAllEdges, {0, 1, 2}}, Face{kAllEdges, {0, 2, 3}}});
  view->OnCommand(IDM_PERSP_PINATAMD);
  ASSERT_TRUE(view->InMode("Create/edit pins"));
  const MvPoint corner = *view->ToWindow(ahead + r * 0.8 + u * 0.8);
  const MvPoint to = corner + MvPoint{30, 20};
  Stroke(*view, {corner, to});
  EXPECT_EQ(UndoName(), "Pin Mesh");
  ASSERT_EQ(scene().CountOrZero(MESH, card, MESH_PIN_POINTS), 1);
  EXPECT_EQ(scene().Get<int>(MESH, card, MESH_PIN_FRAME), 0);
  // The pinned point now lies under the cursor, and the card was not rolled.
  const Vector pinned =
      TransformPoint(scene().Get<Vector>(MESH, card, MESH_PIN_POINTS, 0), GetScaledMeshTransform(scene(), card, 0));
  EXPECT_NEAR(Length(*view->ToWindow(pinned) - to), 0, 0.5);
  EXPECT_NEAR(Length(GetMeshTransform(scene(), card, 0).row[0] - Vector(1, 0, 0)), 0, 1e-9);

  // The cross-hair is drawn over the card in the pin mode only: the right arrow runs from 7.5 to 26.25 pixels out.
  const auto colourOnArrow = [&] {
    std::vector<uint8_t> picture;
    EXPECT_TRUE(PaintOffscreen(
        {640, 360}, {0, 0, 0, 1}, [&](ViewCanvas& canvas) { view->Render(canvas); }, picture));
    const size_t at = (size_t(359 - std::lround(to.y)) * 640 + size_t(std::lround(to.x + 18))) * 4;
    return PackColor(picture[at], picture[at + 1], picture[at + 2]);
  };
  EXPECT_EQ(colourOnArrow(), PrefColor(UiColor::PerspMeshPins));
  // Each change of mode answers the mode it left.
  EXPECT_EQ(view->SetMode({"Navigate", 0}), (PerspectModeRef{"Create/edit pins", 0}));
  EXPECT_NE(colourOnArrow(), PrefColor(UiColor::PerspMeshPins));
  EXPECT_EQ(view->SetMode({"Create/edit pins", 0}), (PerspectModeRef{"Navigate", 0}));

  // Control on the pin's cross-hair deletes it: its arms reach 3.5 units of 7.5 pixels from the target.
  const MvPoint onArm = to + MvPoint{25, 0};
  // The pick pass finds the cross-hair in front of the card, and only in the pin mode.
  const PickHit onPin = view->Pick(onArm);
  EXPECT_EQ(onPin.kind, PickClass::Pin);
  EXPECT_EQ(onPin.item, card);
  EXPECT_EQ(onPin.part, 0);
  EXPECT_LT(onPin.depth, view->nearDistance * 2);
  EXPECT_EQ(view->Pick(to + MvPoint{0, 40}).kind, PickClass::Mesh);
  // Shift with Control slides the pin (Control snapping to corners) rather than deleting it.
  const Vector pointBefore = scene().Get<Vector>(MESH, card, MESH_PIN_POINTS, 0);
  Stroke(*view, {onArm, onArm + MvPoint{-40, -30}}, MK_SHIFT | MK_CONTROL);
  EXPECT_EQ(UndoName(), "Slide pin on surface");
  ASSERT_EQ(scene().CountOrZero(MESH, card, MESH_PIN_POINTS), 1);
  EXPECT_GT(Length(scene().Get<Vector>(MESH, card, MESH_PIN_POINTS, 0) - pointBefore), 1e-6);
  Stroke(*view, {onArm, onArm}, MK_CONTROL);
  EXPECT_EQ(UndoName(), "Delete pin");
  EXPECT_EQ(scene().CountOrZero(MESH, card, MESH_PIN_POINTS), 0);

  // The pin commands change what the fit may do, each as a step.
  EXPECT_TRUE(view->OnCommand(IDM_PERSP_PINFOVMD));
  EXPECT_EQ(UndoName(), "Toggle pin FOV");
  EXPECT_EQ(scene().Get<int>(MESH, card, MESH_PIN_FLAGS) & kPinFov, kPinFov);
  for (const int mode : {kPinObject, kPinScene, 0}) {
    view->OnCommand(IDM_PERSP_PINCAMMD);
    EXPECT_EQ(scene().Get<int>(MESH, card, MESH_PIN_FLAGS) & (kPinObject | kPinScene), mode);
  }
  // What a toolbar sends after the button's own press (a right click, a double-click's second press) only ends.
  const int flags = scene().Get<int>(MESH, card, MESH_PIN_FLAGS);
  const std::string last = UndoName();
  for (const int origin : {kToolbarRightClick, kToolbarDoubleClick})
    for (const int id : {IDM_PERSP_PINFOVMD, IDM_PERSP_PINCAMMD}) {
      EXPECT_TRUE(view->OnCommand(id, origin));
      EXPECT_EQ(scene().Get<int>(MESH, card, MESH_PIN_FLAGS), flags) << id << " " << origin;
    }
  EXPECT_EQ(UndoName(), last);
}

}  // namespace

namespace {

// With anti-aliasing the pins' arrows are filled with smoothed edges, as the lines around them are drawn smooth;
// without it they are filled plain. Smoothing is off again once the pins are drawn.
TEST_F(PerspectModesTest, WithAntiAliasingThePinArrowsAreFilledWithSmoothedEdges) {
  const Transform camera = scene().GetObjTransformValue(0, 0);
  const Vector ahead = camera.t - camera.row[2] * 20;
  const Vector r = camera.row[0] * 3, u = camera.row[1] * 2;
  const int card = AddMesh({ahead - r - u, ahead + r - u, ahead + r + u, ahead - r + u},
                           {Face{kAllEdges, {0, 1, 2}}, Face{kAllEdges, {0, 2, 3}}});
  MvPoint to;
  for (const bool smooth : {false, true}) {
    const ScopedPref antiAliased(Pref::aapersp, smooth ? 1 : 0), width(Pref::aalinewidth, 2.0);
    const auto view = MakeView(640, 360);
    view->LockView(0);
    view->display.solid = true;
    view->SetupView(0);
    view->OnCommand(IDM_PERSP_PINATAMD);
    if (!smooth) {
      const MvPoint corner = *view->ToWindow(ahead + r * 0.5 + u * 0.5);
      to = corner + MvPoint{10, 5};
      Stroke(*view, {corner, to});
      ASSERT_EQ(scene().CountOrZero(MESH, card, MESH_PIN_POINTS), 1);
    }
    PointRecorder canvas({640, 360});
    view->DrawScene(canvas, view->Frame());
    canvas.Flush();
    // The four arrows: twelve corners, 7.5 and about 27 pixels from the target (which lies within a pixel of the
    // cursor).
    const Color pin = canvas.ColorOf(UiColor::PerspMeshPins);
    std::vector<PointRecorder::Drawn> arrows;
    std::ranges::copy_if(canvas.drawn, std::back_inserter(arrows), [&](const PointRecorder::Drawn& d) {
      return d.filled && d.color == pin && Length(d.at - to) > 6 && Length(d.at - to) < 28;
    });
    ASSERT_EQ(arrows.size(), 12u) << smooth;
    for (const PointRecorder::Drawn& corner : arrows) EXPECT_EQ(corner.smoothPolygons, smooth) << smooth;
    EXPECT_FALSE(canvas.SmoothPolygons());
  }
}

TEST_F(PerspectModesTest, ACardDraggedOverSelectedTrackersOnAWallLiesInTheirPlane) {
  const auto view = MakeView(640, 400);
  // Trackers on a wall 20 units ahead of the free view's eye, facing it, and one well off the wall.
  scene().Begin();
  for (int i = 0; i < 12; ++i) {
    const int tracker = scene().NewTracker(0);
    scene().SetTkSolved(tracker, {-12.0 + 2.2 * i, 20, (i % 4) * 6.0 - 9}, TKSOLVE_STATIC);
    scene().SetTkSelected(tracker, true);
  }
  const int stray = scene().NewTracker(0);
  scene().SetTkSolved(stray, {0, 5, 0}, TKSOLVE_STATIC);
  scene().SetTkSelected(stray, true);
  scene().Accept("Wall");
  view->OnCommand(IDM_PERSP_ADDPLANE);
  ASSERT_TRUE(view->InMode("Add Card"));
  const int meshes = scene().Count(MESH);
  const MvPoint from = *view->ToWindow({-14, 20, -11}), to = *view->ToWindow({14, 20, 11});
  Stroke(*view, {from, to});
  EXPECT_EQ(UndoName(), "Select Card");
  ASSERT_EQ(scene().Count(MESH), meshes + 1);
  const int card = meshes;
  EXPECT_EQ(scene().GetS(MESH, card, MESH_NAME), "Card01");
  EXPECT_EQ(scene().Get<int>(MESH, card, MESH_TYPENO), int(MeshKind::Plane));
  // The card's corners lie on the wall.
  for (int vertex = 0; vertex < scene().Count(MESH, card, MESH_VTX); ++vertex)
    EXPECT_NEAR(GetVertexWorld(scene(), card, vertex, 0).y, 20, 1e-3) << vertex;
  const Vector scale = scene().Get<Vector>(MESH, card, MESH_SCALE);
  EXPECT_NEAR(scale.x * scale.y, 28.0 * 22.0, 1e-6);
  // The trackers on the wall are tied to it; the stray one is not.
  EXPECT_GT(scene().CountOrZero(MESH, card, MESH_TRILINK), 0);
  for (int link = 0; link < scene().CountOrZero(MESH, card, MESH_TRILINK); ++link)
    EXPECT_NE(scene().Get<TripleLink>(MESH, card, MESH_TRILINK, link).tracker, stray);
  scene().Undo();
  EXPECT_EQ(UndoName(), "Add Card");
  scene().Undo();
  EXPECT_EQ(scene().Count(MESH), meshes);

  // A click without a drag clears the tracker selection and makes no card.
  Stroke(*view, {from, from});
  EXPECT_TRUE(scene().SelectedTrackers().empty());
  EXPECT_EQ(scene().Count(MESH), meshes);

  // With the selection locked the click is the mode's own, and clears the selection as one step.
  scene().Begin();
  scene().SetTkSelected(stray, true);
  scene().Accept("Stray");
  UiState(scene()).should_lock = 1;
  Stroke(*view, {from, from + MvPoint{2, -2}});
  UiState(scene()).should_lock = 0;
  EXPECT_EQ(UndoName(), "Clear Selection");
  EXPECT_TRUE(scene().SelectedTrackers().empty());
  EXPECT_EQ(scene().Count(MESH), meshes);
}

// A drag over selected trackers that comes back to its press spans a card whose edges have zero length: the card is
// made, but keeps a new mesh's unit scale and its place at the object's origin, with no broken axes.
TEST_F(PerspectModesTest, ACardDragBackToItsPressKeepsTheNewCardsScaleAndPlacement) {
  const auto view = MakeView(640, 400);
  scene().Begin();
  for (const Vector& at : {Vector(-6, 20, -4), Vector(6, 20, -4), Vector(0, 20, 6), Vector(2, 20, 2)}) {
    const int tracker = scene().NewTracker(0);
    scene().SetTkSolved(tracker, at, TKSOLVE_STATIC);
    scene().SetTkSelected(tracker, true);
  }
  scene().Accept("Wall");
  view->OnCommand(IDM_PERSP_ADDPLANE);
  const int meshes = scene().Count(MESH);
  const MvPoint from = *view->ToWindow({-3, 20, -2});
  Stroke(*view, {from, from + MvPoint{60, 40}, from});
  ASSERT_EQ(scene().Count(MESH), meshes + 1);
  const Vector scale = scene().Get<Vector>(MESH, meshes, MESH_SCALE);
  const Transform placed = scene().Get<Transform>(MESH, meshes, MESH_TRANSFORM);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(scale[i], 1) << i;
    EXPECT_EQ(placed.t[i], 0) << i;
    for (int j = 0; j < 3; ++j) EXPECT_EQ(placed.row[i][j], i == j ? 1 : 0) << i << j;
  }
}

// A selected solved tracker that is hidden still counts towards the card: three trackers on the slanted wall
// y - 20 = (x - eye x) / 2, one of them hidden, give a card on that wall, tied to all three (with only the two shown
// the card would face the eye through their middle).
TEST_F(PerspectModesTest, AHiddenSelectedSolvedTrackerTakesPartInTheCardsPlane) {
  const auto view = MakeView(640, 400);
  const Vector eye = view->Eye().worldFromEye.t, middle{eye.x, 20, eye.z};
  scene().Begin();
  std::vector<int> trackers;
  for (const Vector& at : {Vector(-6, -3, -4), Vector(6, 3, -4), Vector(0, 0, 6)}) {
    trackers.push_back(scene().NewTracker(0));
    scene().SetTkSolved(trackers.back(), middle + at, TKSOLVE_STATIC);
    scene().SetTkSelected(trackers.back(), true);
  }
  const int hidden = trackers.back();
  scene().Put(0, TRACKER, hidden, TRACKER_SHOWN);
  scene().Accept("Slanted wall");
  view->OnCommand(IDM_PERSP_ADDPLANE);
  const int meshes = scene().Count(MESH);
  const MvPoint from = *view->ToWindow(middle + Vector(-8, -4, -7)), to = *view->ToWindow(middle + Vector(8, 4, 8));
  Stroke(*view, {from, to});
  ASSERT_EQ(scene().Count(MESH), meshes + 1);
  const int card = meshes;
  double farthest = 0;
  for (int vertex = 0; vertex < scene().Count(MESH, card, MESH_VTX); ++vertex) {
    const Vector v = GetVertexWorld(scene(), card, vertex, 0);
    farthest = std::max(farthest, std::abs(v.y - 20 - (v.x - eye.x) / 2));
  }
  EXPECT_LT(farthest, 1e-6);
  std::vector<int> tied;
  for (int link = 0; link < scene().CountOrZero(MESH, card, MESH_TRILINK); ++link)
    tied.push_back(scene().Get<TripleLink>(MESH, card, MESH_TRILINK, link).tracker);
  for (const int tracker : trackers) EXPECT_EQ(std::ranges::count(tied, tracker), 1) << tracker;
}

TEST_F(PerspectModesTest, ALassoAroundTwoTrackersSpansTheCardOverItsBoxTurnedByItsLongerSide) {
  const auto view = MakeView(640, 400);
  // Two solved trackers on a wall at y = 20, straight ahead of the eye, which looks along +Y; the card faces the eye
  // through their middle. Its first edge runs along the box's top, left to right, and the second down its right side;
  // the normal then points away from the eye, so it turns about the shorter side.
  const Vector eye = view->Eye().worldFromEye.t, middle{eye.x, 20, eye.z};
  scene().Begin();
  for (const Vector& at : {Vector(-2, 0, -6), Vector(2, 0, 6)})
    scene().SetTkSolved(scene().NewTracker(0), middle + at, TKSOLVE_STATIC);
  scene().Accept("Pair");
  view->OnCommand(IDM_PERSP_ADDPLANE);
  struct Case {
    Vector topLeft, bottomRight;
    Vector x, y, scale;
  };
  const Case cases[] = {
      // Taller than wide: x turns.
      {{-4, 0, 10}, {4, 0, -10}, {-1, 0, 0}, {0, 0, -1}, {8, 20, 1}},
      // Wider than tall: y turns.
      {{-10, 0, 7}, {10, 0, -7}, {1, 0, 0}, {0, 0, 1}, {20, 14, 1}},
  };
  for (const Case& c : cases) {
    const int meshes = scene().Count(MESH);
    const MvPoint a = *view->ToWindow(middle + c.topLeft), b = *view->ToWindow(middle + c.bottomRight);
    Stroke(*view, {a, {b.x, a.y}, b, {a.x, b.y}});
    ASSERT_EQ(scene().Count(MESH), meshes + 1);
    const Transform placed = scene().Get<Transform>(MESH, meshes, MESH_TRANSFORM);
    const Vector scale = scene().Get<Vector>(MESH, meshes, MESH_SCALE);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(placed.row[0][i], c.x[i], 1e-6) << i;
      EXPECT_NEAR(placed.row[1][i], c.y[i], 1e-6) << i;
      EXPECT_NEAR(placed.row[2][i], i == 1 ? -1 : 0, 1e-6) << i;
      EXPECT_NEAR(placed.t[i], middle[i], 1e-6) << i;
      EXPECT_NEAR(scale[i], c.scale[i], 1e-6) << i;
    }
  }
}

TEST_F(PerspectModesTest, ACardTakesTheTextureSettingsOfTheNewestTexturedMeshAndATextureBesideTheProject) {
  const auto view = MakeView(640, 400);
  scene().save_file = MakePath(folder.Path(), "wall shot", ".mrv");
  scene().Begin();
  for (int i = 0; i < 6; ++i) {
    const int tracker = scene().NewTracker(0);
    scene().SetTkSolved(tracker, {-6.0 + 2.5 * i, 20, (i % 3) * 4.0 - 4}, TKSOLVE_STATIC);
    scene().SetTkSelected(tracker, true);
  }
  const int textured = NewShapeMesh(scene(), MeshKind::Box);
  scene().Put(1, MESH, textured, MESH_TXTR_CREATE);
  scene().PutS("/somewhere/wall.jpg", MESH, textured, MESH_TXTR_FNAME);
  scene().Put(Vector(3, 5, 1), MESH, textured, MESH_SEGMENTS);
  scene().Put(0.5, MESH, textured, MESH_OPACITY);
  scene().Put(1024, MESH, textured, MESH_TXTR_XRES);
  NewMesh(scene());  // a later mesh without a texture is passed over
  scene().Accept("Textured");
  view->OnCommand(IDM_PERSP_ADDPLANE);
  const int card = scene().Count(MESH);
  Stroke(*view, {*view->ToWindow({-8, 20, -6}), *view->ToWindow({8, 20, 6})});
  ASSERT_EQ(scene().Count(MESH), card + 1);
  EXPECT_EQ(scene().Get<Vector>(MESH, card, MESH_SEGMENTS), Vector(3, 5, 1));
  EXPECT_EQ(scene().Get<double>(MESH, card, MESH_OPACITY), 0.5);
  EXPECT_EQ(scene().Get<int>(MESH, card, MESH_TXTR_XRES), 1024);
  EXPECT_EQ(scene().GetS(MESH, card, MESH_TXTR_FNAME), MakePath(folder.Path(), "wall shotCard01", ".jpg"));
  EXPECT_EQ(scene().Get<int>(MESH, card, MESH_TXTR_CREATE), 1);
  EXPECT_EQ(scene().Get<int>(MESH, card, MESH_TXTR_SHOT), scene().ActiveShot());
  scene().save_file.clear();
}

}  // namespace

namespace {

TEST_F(PerspectModesTest, TheLightsaberCutsTheFacesInsideItsLassoAndTheirLoneVertices) {
  const auto view = MakeView();
  scene().Begin();
  const int plane = FacingPlane();
  scene().Put(plane, SCENE, SCENE_MEDIT);
  scene().Accept("Plane");
  const int faces = scene().Count(MESH, plane, MESH_FACE), vertices = scene().Count(MESH, plane, MESH_VTX);
  view->OnCommand(IDM_PERSP_SABERDELETE);
  ASSERT_TRUE(view->InMode("Lightsaber deletion"));
  const MvPoint c = *view->ToWindow({0, 0, 0});
  Stroke(*view, {c + MvPoint{-20, -20}, c + MvPoint{20, -20}, c + MvPoint{20, 20}, c + MvPoint{-20, 20}});
  EXPECT_EQ(UndoName(), "Lightsaber deletion");
  EXPECT_LT(scene().Count(MESH, plane, MESH_FACE), faces);
  EXPECT_LT(scene().Count(MESH, plane, MESH_VTX), vertices);
  // No face is left with a corner inside the lasso.
  Lasso lasso;
  lasso.points = {c + MvPoint{-20, -20}, c + MvPoint{20, -20}, c + MvPoint{20, 20}, c + MvPoint{-20, 20}};
  for (const Face& face : scene().List<Face>(MESH, plane, MESH_FACE))
    for (const int v : face.v) EXPECT_FALSE(lasso.Contains(*view->ToWindow(GetVertexWorld(scene(), plane, v, 0))));
  scene().Undo();
  EXPECT_EQ(scene().Count(MESH, plane, MESH_FACE), faces);
  EXPECT_EQ(scene().Count(MESH, plane, MESH_VTX), vertices);
}

}  // namespace

namespace {

// With no mesh being edited the lightsaber cuts the one selected mesh, trackers selected beside it or not; with two
// meshes selected it has none to cut and starts nothing.
TEST_F(PerspectModesTest, TheLightsaberCutsTheOneSelectedMeshWhateverElseIsSelected) {
  const auto view = MakeView();
  const int plane = SelectedFacingPlane();
  scene().Begin();
  const int tracker = scene().NewTracker(0);
  scene().SetTkSolved(tracker, {30, 0, 30}, TKSOLVE_STATIC);
  scene().SetTkSelected(tracker, true);
  const int other = NewShapeMesh(scene(), MeshKind::Box);
  scene().Accept("Tracker");
  ASSERT_EQ(SceneWide(scene()).GetMeshEdit(), -1);
  ASSERT_TRUE(IsMeshSelected(scene(), plane));
  ASSERT_FALSE(scene().SelectedTrackers().empty());
  const int faces = scene().Count(MESH, plane, MESH_FACE);
  view->OnCommand(IDM_PERSP_SABERDELETE);
  ASSERT_TRUE(view->InMode("Lightsaber deletion"));
  const MvPoint c = *view->ToWindow({0, 0, 0});
  const auto stroke = [&] {
    Stroke(*view, {c + MvPoint{-20, -20}, c + MvPoint{20, -20}, c + MvPoint{20, 20}, c + MvPoint{-20, 20}});
  };
  stroke();
  EXPECT_EQ(UndoName(), "Lightsaber deletion");
  EXPECT_LT(scene().Count(MESH, plane, MESH_FACE), faces);
  scene().Undo();
  ASSERT_EQ(scene().Count(MESH, plane, MESH_FACE), faces);

  const int undos = scene().UndoCount();
  scene().Begin();
  SelectMesh(scene(), other, true);
  scene().Accept("Both");
  ASSERT_TRUE(view->InMode("Lightsaber deletion"));
  stroke();
  EXPECT_EQ(scene().UndoCount(), undos + 1);
  EXPECT_EQ(scene().Count(MESH, plane, MESH_FACE), faces);
}

// A face that names a vertex the mesh lacks is kept by the lightsaber rather than read out of range.
TEST_F(PerspectModesTest, TheLightsaberKeepsAFaceNamingAMissingVertex) {
  const auto view = MakeView();
  scene().Begin();
  const int plane = FacingPlane();
  const int vertices = scene().Count(MESH, plane, MESH_VTX);
  const std::span<const Face> stored = scene().List<Face>(MESH, plane, MESH_FACE);
  std::vector<Face> faces(stored.begin(), stored.end());
  Face bad = faces.front();
  bad.v[2] = vertices + 5;
  faces.push_back(bad);
  scene().PutList(faces, MESH, plane, MESH_FACE);
  scene().Put(plane, SCENE, SCENE_MEDIT);
  scene().Accept("Plane");
  view->OnCommand(IDM_PERSP_SABERDELETE);
  ASSERT_TRUE(view->InMode("Lightsaber deletion"));
  const MvPoint c = *view->ToWindow({0, 0, 0});
  // While the lasso grows the faces inside it go; the bad one stays.
  const std::vector<MvPoint> corners{c + MvPoint{-20, -20}, c + MvPoint{20, -20}, c + MvPoint{20, 20},
                                     c + MvPoint{-20, 20}};
  Press(*view, corners[0]);
  for (size_t i = 1; i < corners.size(); ++i)
    for (int step = 1; step <= 4; ++step) MoveTo(*view, corners[i - 1] + (corners[i] - corners[i - 1]) * (step / 4.0));
  const std::span<const Face> kept = scene().List<Face>(MESH, plane, MESH_FACE);
  EXPECT_LT(kept.size(), faces.size());
  EXPECT_EQ(std::count_if(kept.begin(), kept.end(), [&](const Face& f) { return f.v[2] == vertices + 5; }), 1);
  Release(*view, c + MvPoint{-20, 20});
  EXPECT_EQ(UndoName(), "Lightsaber deletion");
}

// The smudge brush takes what the surface lasso would: not the vertices that a one-sided mesh turns away from the eye,
// nor those hidden behind the mesh's own front; going through the mesh it takes both.
TEST_F(PerspectModesTest, TheBrushKeepsToTheSurfaceUnlessItGoesThrough) {
  const auto view = MakeView();
  view->display.handles = ManipulatorMode::None;
  // A square facing the eye at y = 0, a smaller one behind it at y = 5, and one beside them turned away.
  const int mesh = AddMesh({{-4, 0, -4},
                            {4, 0, -4},
                            {4, 0, 4},
                            {-4, 0, 4},
                            {-2, 5, -2},
                            {2, 5, -2},
                            {2, 5, 2},
                            {-2, 5, 2},
                            {6, 0, -2},
                            {10, 0, -2},
                            {10, 0, 2},
                            {6, 0, 2}},
                           {Face{kAllEdges, {0, 1, 2}}, Face{kAllEdges, {0, 2, 3}}, Face{kAllEdges, {4, 5, 6}},
                            Face{kAllEdges, {4, 6, 7}}, Face{kAllEdges, {8, 10, 9}}, Face{kAllEdges, {8, 11, 10}}},
                           false);
  scene().Begin();
  SelectThing(scene(), MakeThing(scene(), THING_MESH, mesh).get());
  scene().Accept("Select");
  Brush().radius = 1000;
  const MvPoint c = *view->ToWindow({0, 0, 0});
  view->OnCommand(IDM_PERSP_SMUDGEMD);
  for (const bool through : {false, true}) {
    SCOPED_TRACE(through);
    Brush().through = through;
    const auto at = [&](int v) { return scene().Get<Vector>(MESH, mesh, MESH_VTX, v); };
    const Vector front = at(0), behind = at(4), away = at(8);
    Stroke(*view, {c, c + MvPoint{30, 0}});
    EXPECT_NE(at(0), front);
    EXPECT_EQ(at(4) != behind, through) << "the vertex behind the front";
    EXPECT_EQ(at(8) != away, through) << "the vertex on the side turned away";
    scene().Undo();
  }
}

TEST_F(PerspectModesTest, SmudgeDragsTheBrushedVerticesWithTheCursorAndRelaxSmoothsABump) {
  const auto view = MakeView();
  // The selected mesh's handles stay out of the brush's way.
  view->display.handles = ManipulatorMode::None;
  const int plane = SelectedFacingPlane();
  // The vertex at the plane's centre, and one well beyond the brush.
  int centre = -1, far = -1;
  for (int v = 0; v < scene().Count(MESH, plane, MESH_VTX); ++v) {
    const Vector p = GetVertexWorld(scene(), plane, v, 0);
    if (Length(p) < 1e-9) centre = v;
    if (std::abs(p.x - 30) < 1e-9 && std::abs(p.z - 30) < 1e-9) far = v;
  }
  ASSERT_GE(centre, 0);
  ASSERT_GE(far, 0);
  const MvPoint c = *view->ToWindow({0, 0, 0});
  const Vector farBefore = GetVertexWorld(scene(), plane, far, 0);

  view->OnCommand(IDM_PERSP_SMUDGEMD);
  Stroke(*view, {c, c + MvPoint{30, 0}});
  EXPECT_EQ(UndoName(), "Smudge mesh");
  const MvPoint moved = *view->ToWindow(GetVertexWorld(scene(), plane, centre, 0));
  EXPECT_NEAR(moved.x - c.x, 30, 0.5);
  EXPECT_NEAR(moved.y - c.y, 0, 0.5);
  EXPECT_EQ(GetVertexWorld(scene(), plane, far, 0), farBefore);
  scene().Undo();
  EXPECT_NEAR(Length(GetVertexWorld(scene(), plane, centre, 0)), 0, 1e-9);

  // Control pushes the vertices off the plane; the mesh's box holds them at every step of the stroke.
  const Vector flat = scene().Get<Vector>(MESH, plane, MESH_VTX, centre);
  Press(*view, c, MK_CONTROL);
  MoveTo(*view, c + MvPoint{0, -40}, MK_CONTROL);
  const Vector pushed = scene().Get<Vector>(MESH, plane, MESH_VTX, centre);
  ASSERT_GT(Length(pushed - flat), 1e-6);
  const Vector low = scene().Get<Vector>(MESH, plane, MESH_BBLO), high = scene().Get<Vector>(MESH, plane, MESH_BBHI);
  for (int axis = 0; axis < 3; ++axis) {
    EXPECT_LE(low[axis], pushed[axis]) << axis;
    EXPECT_GE(high[axis], pushed[axis]) << axis;
  }
  Release(*view, c + MvPoint{0, -40}, MK_CONTROL);
  scene().Undo();

  // A bump at the centre, then a relax stroke over it: it sinks towards its neighbours and never past them.
  scene().Begin();
  SetVertexWorld(scene(), plane, centre, {0, -5, 0}, 0);
  scene().Accept("Bump");
  view->OnCommand(IDM_PERSP_RELAXMD);
  Press(*view, c);
  for (int step = 0; step < 20; ++step) MoveTo(*view, c + MvPoint{step % 2 ? 4.0 : -4.0, 0});
  Release(*view, c);
  EXPECT_EQ(UndoName(), "Relax Mesh");
  const double bump = GetVertexWorld(scene(), plane, centre, 0).y;
  EXPECT_GT(bump, -5);
  EXPECT_LE(bump, 1e-9);
  EXPECT_EQ(GetVertexWorld(scene(), plane, far, 0), farBefore);
}

}  // namespace

namespace {

// An assembling click clears the list of selected meshes, and leaves the scene's selected item as it was.
TEST_F(PerspectModesTest, AnAssemblingClickClearsOnlyTheSelectedMeshes) {
  const auto view = MakeView(640, 400);
  view->display.handles = ManipulatorMode::None;
  scene().Begin();
  const int tracker = scene().NewTracker(0);
  scene().SetTkSolved(tracker, {0, 20, 0}, TKSOLVE_STATIC);
  const int point = scene().AddExtraPoint();
  const int mesh = NewShapeMesh(scene(), MeshKind::Plane);
  scene().Accept("Tracker, point and mesh");
  scene().Begin();
  SelectMesh(scene(), mesh, true);
  scene().Put(int(EXTRA), SCENE, SCENE_SELECTEDKIND);
  scene().Put(point, SCENE, SCENE_SELECTEDTHING);
  scene().Accept("Selection");
  view->OnCommand(IDM_PERSP_ASSEMBLE);
  const MvPoint at = *view->ToWindow({0, 20, 0});
  Stroke(*view, {at, at});
  EXPECT_EQ(UndoName(), "Assemble mesh");
  EXPECT_EQ(scene().CountOrZero(SCENE, SCENE_SELMESH), 0);
  EXPECT_EQ(scene().Get<int>(SCENE, SCENE_SELECTEDKIND), int(EXTRA));
  EXPECT_EQ(scene().Get<int>(SCENE, SCENE_SELECTEDTHING), point);
}

TEST_F(PerspectModesTest, ClickingSolvedTrackersAssemblesATrackerMeshOfTrianglesFacingTheEye) {
  const auto view = MakeView(640, 400);
  view->display.handles = ManipulatorMode::None;
  const Vector corners[4] = {{-10, 20, -10}, {10, 20, -10}, {10, 20, 10}, {-10, 20, 12}};
  std::vector<int> trackers;
  scene().Begin();
  for (const Vector& p : corners) {
    const int tracker = scene().NewTracker(0);
    scene().SetTkSolved(tracker, p, TKSOLVE_STATIC);
    trackers.push_back(tracker);
  }
  scene().Accept("Trackers");
  view->OnCommand(IDM_PERSP_ASSEMBLE);
  ASSERT_TRUE(view->InMode("Assemble mesh"));
  const int meshes = scene().Count(MESH);
  for (const Vector& p : corners) {
    const MvPoint at = *view->ToWindow(p);
    Stroke(*view, {at, at});
    EXPECT_EQ(UndoName(), "Assemble mesh");
    if (&p == &corners[0]) {
      // A mesh with vertex colours gives each new vertex its tracker's colour, as the camera view shows it.
      scene().Begin();
      scene().Put(0, MESH, meshes, MESH_VTXCOLOR, 0);
      scene().Accept("Colours");
    }
  }
  ASSERT_EQ(scene().Count(MESH), meshes + 1);
  const int mesh = meshes;
  EXPECT_EQ(scene().GetMeshEdit(), mesh);
  EXPECT_EQ(scene().GetS(MESH, mesh, MESH_NAME), "TrkMesh01");
  EXPECT_EQ(scene().Count(MESH, mesh, MESH_VTX), 4);
  EXPECT_EQ(scene().CountOrZero(MESH, mesh, MESH_TRACKER_LINK), 4);
  ASSERT_EQ(scene().CountOrZero(MESH, mesh, MESH_VTXCOLOR), 4);
  EXPECT_EQ(PackedColor(scene().Get<int>(MESH, mesh, MESH_VTXCOLOR, 1)), PrefColor(UiColor::CamVuTrackers));
  ASSERT_EQ(scene().Count(MESH, mesh, MESH_FACE), 2);
  for (const Face& face : scene().List<Face>(MESH, mesh, MESH_FACE)) {
    const Vector a = GetVertexWorld(scene(), mesh, face.v[0], 0), b = GetVertexWorld(scene(), mesh, face.v[1], 0),
                 c = GetVertexWorld(scene(), mesh, face.v[2], 0);
    EXPECT_GT(Dot(view->Eye().worldFromEye.t - a, Cross(b - a, c - a)), 0);
  }
  // The last click's vertex is selected; a click on it deselects it, and a click on empty space changes nothing.
  const MvPoint last = *view->ToWindow(corners[3]);
  Stroke(*view, {last, last});
  EXPECT_EQ(UndoName(), "Deselect vertex");
  Stroke(*view, {{5, 5}, {5, 5}});
  EXPECT_EQ(UndoName(), "Deselect vertex");
}

}  // namespace

namespace {

TEST_F(PerspectModesTest, NewFlexArmsTheCreationModeAndEachPressPlacesAPointOnTheGrid) {
  const auto view = MakeView();
  view->display.handles = ManipulatorMode::None;
  // The flex panel's New flex button sends the Flex creation command.
  ASSERT_TRUE(IsCommandRegistered(IDM_VPT_CREA_FLEX));
  DoMenuCommand(scene(), IDM_VPT_CREA_FLEX);
  EXPECT_EQ(scene().create_type, int(MeshKind::Flex));
  EXPECT_TRUE(IsCommandChecked(scene(), IDM_VPT_CREA_FLEX));
  view->SetMode({"Create mesh object", 0});
  const int flexes = scene().Count(FLEX);
  const MvPoint points[3] = {{120, 250}, {200, 240}, {280, 260}};
  for (const MvPoint& at : points) {
    view->tools.Move(*view, {ToolButton::Left, at, 0});
    Stroke(*view, {at, at});
  }
  ASSERT_EQ(scene().Count(FLEX), flexes + 1);
  // Escape ends the flex; the point that was following the cursor is left out.
  EXPECT_TRUE(view->tools.Key(*view, VK_ESCAPE));
  EXPECT_EQ(UndoName(), "Created new flex");
  ASSERT_EQ(scene().CountOrZero(FLEX, flexes, FLEX_SEED), 3);
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(Length(scene().Get<Vector>(FLEX, flexes, FLEX_SEED, i) - *view->GridPointAt(points[i])), 0, 1e-9);
  // A flex of one point is taken back whole.
  Stroke(*view, {points[0], points[0]});
  EXPECT_TRUE(view->tools.Key(*view, VK_ESCAPE));
  EXPECT_EQ(scene().Count(FLEX), flexes + 1);
}

TEST_F(PerspectModesTest, EachNewFlexIsSelectedAsAWholeFromItsFirstPress) {
  const auto view = MakeView();
  view->display.handles = ManipulatorMode::None;
  DoMenuCommand(scene(), IDM_VPT_CREA_FLEX);
  view->SetMode({"Create mesh object", 0});
  const int flexes = scene().Count(FLEX);
  for (int made = 0; made < 2; ++made) {
    for (const MvPoint& at : {MvPoint{120, 250}, MvPoint{200, 240}}) {
      Stroke(*view, {at, at});
      EXPECT_EQ(scene().Get<int>(SCENE, SCENE_SELECTEDKIND), THING_FLEX);
      EXPECT_EQ(scene().Get<int>(SCENE, SCENE_SELECTEDTHING), PackThingIndex(flexes + made)) << "flex " << made;
    }
    EXPECT_TRUE(view->tools.Key(*view, VK_ESCAPE));
    EXPECT_EQ(UndoName(), "Created new flex");
  }
  EXPECT_EQ(scene().Count(FLEX), flexes + 2);
}

}  // namespace

namespace {

TEST_F(PerspectModesTest, CustomMeshFilesFollowTheBuiltInKindsAndMakeMeshesNamedAfterThem) {
  const std::string folder = MakePath(ApplicationFolder(), "Custom Meshes");
  EnsureDirectory(folder);
  for (const char* name : {"rock.obj", "Arch.obj", ".DS_Store"})
    ASSERT_TRUE(WriteWholeFile(MakePath(folder, name), "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n"));
  const auto view = MakeView();
  view->display.handles = ManipulatorMode::None;
  // Sorted by name without regard to case, hidden files left out; a second showing lists each file once.
  for (int showing = 0; showing < 2; ++showing) {
    const MenuItems menu = PerspectMenu(*view);
    ASSERT_TRUE(FindMenuAction(menu, kCustomMeshCommands) && FindMenuAction(menu, kCustomMeshCommands + 1));
    EXPECT_EQ(FindMenuAction(menu, kCustomMeshCommands)->text, "Arch");
    EXPECT_EQ(FindMenuAction(menu, kCustomMeshCommands + 1)->text, "rock");
    EXPECT_FALSE(FindMenuAction(menu, kCustomMeshCommands + 2));
  }
  // A create-object menu that holds the files already gets them no second time, wherever it sits in the tree.
  MenuItems nested{MenuItem("Outer", PerspectMenu(*view))};
  const auto countCustom = [](const MenuItems& items) {
    int count = 0;
    for (int i = 0; i < 3; ++i) count += FindMenuAction(items, kCustomMeshCommands + i) != nullptr;
    return count;
  };
  AddCustomMeshMenuItems(scene(), nested, kCustomMeshCommands, [](int) { return [] {}; });
  EXPECT_EQ(countCustom(nested), 2);
  EXPECT_TRUE(view->OnCommand(kCustomMeshCommands + 1));
  EXPECT_EQ(scene().create_type, kFirstCustomMeshKind + 1);
  CheckCreateModeMenuItems(scene(), nested, kCustomMeshCommands);
  EXPECT_TRUE(FindMenuAction(nested, kCustomMeshCommands + 1)->checked);
  EXPECT_FALSE(FindMenuAction(nested, kCustomMeshCommands)->checked ||
               FindMenuAction(nested, IDM_VPT_CREA_BOX)->checked);
  const MenuItems menu = PerspectMenu(*view);
  EXPECT_TRUE(FindMenuAction(menu, kCustomMeshCommands + 1)->checked);
  EXPECT_FALSE(FindMenuAction(menu, kCustomMeshCommands)->checked);
  EXPECT_FALSE(FindMenuAction(menu, IDM_VPT_CREA_BOX)->checked);
  // Placed by the first drag and sized by the second, as one step, and counted in the usage records.
  std::vector<std::string> events;
  const UsageEventWriter before =
      SetUsageEventWriter([&](std::string_view type, const UsageEventProperties& properties) {
        events.push_back(std::string(type));
        for (const auto& [key, value] : properties) events.back() += " " + key + "=" + value;
      });
  const int meshes = scene().CountOrZero(MESH);
  const MvPoint at{200, 200};
  view->tools.Move(*view, {ToolButton::Left, at, 0});
  Stroke(*view, {at, at + MvPoint{10, 0}});
  Stroke(*view, {at + MvPoint{10, 0}, at + MvPoint{40, 0}});
  ASSERT_EQ(scene().CountOrZero(MESH), meshes + 1);
  EXPECT_EQ(UndoName(), "Created mesh object");
  EXPECT_EQ(scene().GetS(MESH, meshes, MESH_NAME), "rock01");
  EXPECT_EQ(scene().GetS(MESH, meshes, MESH_TYPE), "rock");
  EXPECT_EQ(scene().CountOrZero(MESH, meshes, MESH_VTX), 4);
  EXPECT_EQ(scene().Get<int>(MESH, meshes, MESH_SHADOW), 2);
  SetUsageEventWriter(before);
  EXPECT_EQ(std::ranges::count(events, "CreateMesh MeshType=(custom)"), 1);
}

TEST_F(PerspectModesTest, AStereoSecondIsMadeOnTheOtherEyeAtThePressAndLinkedToTheFirst) {
  const auto view = MakeView();
  scene().Begin();
  const int right = scene().NewCamera();
  scene().Put(STEREO_LEFT, SHOT, 0, SHOT_STEREO);
  scene().Put(STEREO_RIGHT, SHOT, scene().GetObjShot(right), SHOT_STEREO);
  scene().SetActiveObject(0, true);
  const int first = scene().NewTracker(0);
  scene().SetTkSelected(first, true);
  scene().Accept("Stereo");
  ASSERT_EQ(scene().GetObjOpposite(0), right);
  view->OnCommand(IDM_PERSP_ADDSTER);
  // Not locked to the other eye: nothing happens.
  const int trackers = scene().Count(TRACKER);
  Stroke(*view, {{200, 150}, {200, 150}});
  EXPECT_EQ(scene().Count(TRACKER), trackers);

  view->LockView(right);
  Stroke(*view, {{200, 150}, {200, 150}});
  EXPECT_EQ(UndoName(), "Add Stereo 2nd");
  ASSERT_EQ(scene().Count(TRACKER), trackers + 1);
  const int second = trackers;
  EXPECT_EQ(scene().GetTkObject(second), right);
  EXPECT_EQ(scene().GetTkOpposite(first), second);
  EXPECT_FALSE(scene().IsTkSelected(second));
  // The press sets its key at the frame, at the press's place in the image: the view's centre is the image's.
  ASSERT_GE(scene().FindTkKey(second, view->Frame()), 0);
  const MvPoint key = scene().GetTkKeyAt(second, view->Frame());
  EXPECT_NEAR(key.x, 0, 0.01);
  EXPECT_NEAR(key.y, 0, 0.01);
  scene().Undo();
  EXPECT_EQ(scene().Count(TRACKER), trackers);
}

}  // namespace

namespace {

// Every view shows a stroke from its press, before the mouse moves: the alpha paint and pen, the smudge and relax
// brushes and the GeoH weight brushes.
TEST_F(PerspectModesTest, EveryViewShowsAStrokeFromItsPress) {
  const auto view = MakeView();
  view->display.handles = ManipulatorMode::None;
  SelectedFacingPlane();
  const MvPoint c = *view->ToWindow({0, 0, 0}) + MvPoint{3.3, 2.7};
  const auto redrawsAtPress = [&](int mode) {
    view->OnCommand(mode);
    RedrawCounter counter;
    Press(*view, c);
    const int redraws = counter.redraws;
    Release(*view, c);
    scene().Undo();
    return redraws;
  };
  for (const int mode : {IDM_PERSP_PAINTMD, IDM_PERSP_PENMD, IDM_PERSP_SMUDGEMD, IDM_PERSP_RELAXMD})
    EXPECT_GE(redrawsAtPress(mode), 1) << mode;
  int plane = -1;
  GeoHOnFacingPlane(plane);
  for (const int mode : {IDM_PERSP_JEOPAINTLASSOMD, IDM_PERSP_JEOAIRBRUSHMD, IDM_PERSP_JEOWEIBLURMD})
    EXPECT_GE(redrawsAtPress(mode), 1) << mode;
}

// A press that the mode refuses does nothing: "Move Vertices" without a mesh to edit doesn't select the mesh under
// the click.
TEST_F(PerspectModesTest, APressTheModeRefusesSelectsNothing) {
  const auto view = MakeView();
  scene().Begin();
  const int plane = FacingPlane();
  scene().Accept("Plane");
  ASSERT_LT(scene().GetMeshEdit(), 0);
  const MvPoint c = *view->ToWindow({0, 0, 0}) + MvPoint{3.3, 2.7};
  ASSERT_EQ(view->Pick(c).item, plane);
  const std::string before = UndoName();
  view->OnCommand(IDM_PERSP_EDITMESH);
  Stroke(*view, {c, c});
  EXPECT_EQ(UndoName(), before);
  EXPECT_FALSE(MakeSelectionThing(scene()));
  // So does the creation mode without a kind to create.
  view->SetMode({"Create mesh object", 0});
  scene().create_type = -1;
  Stroke(*view, {c, c});
  EXPECT_EQ(UndoName(), before);
  EXPECT_FALSE(MakeSelectionThing(scene()));
}

// A last stroke that doesn't end at the last stroke point, as a damaged project could hold, is not gone on with: the
// pen says so and adds nothing.
TEST_F(PerspectModesTest, ThePenRefusesToGoOnWithAStrokeThatDoesntEndAtTheLastPoint) {
  const auto view = MakeView();
  view->display.handles = ManipulatorMode::None;
  const int plane = SelectedFacingPlane();
  const MvPoint c = *view->ToWindow({0, 0, 0}) + MvPoint{3.3, 2.7};
  const auto messages = RecordedMessages::InstallIn(scene());
  view->OnCommand(IDM_PERSP_PENMD);
  Stroke(*view, {c, c});
  ASSERT_EQ(scene().CountOrZero(MESH, plane, MESH_STROKEPOS), 1);
  scene().Begin();
  StrokeHeader header = scene().Get<StrokeHeader>(MESH, plane, MESH_STROKEHDR, 0);
  header.count = 6;
  scene().Put(header, MESH, plane, MESH_STROKEHDR, 0);
  scene().Accept("Damaged stroke");
  Stroke(*view, {c + MvPoint{20, 10}, c + MvPoint{20, 10}});
  EXPECT_EQ(UndoName(), "Damaged stroke");
  EXPECT_EQ(scene().CountOrZero(MESH, plane, MESH_STROKEPOS), 1);
  ASSERT_EQ(messages->messages.size(), 1u);
  EXPECT_EQ(messages->captions[0], "Pen Alpha");
  // Choosing the pen again starts a new stroke.
  view->OnCommand(IDM_PERSP_PENMD);
  Stroke(*view, {c + MvPoint{20, 10}, c + MvPoint{20, 10}});
  EXPECT_EQ(UndoName(), "Alpha pen stroke");
  EXPECT_EQ(scene().CountOrZero(MESH, plane, MESH_STROKEHDR), 2);
}

TEST_F(PerspectModesTest, AlphaStrokesFollowTheMouseOverTheSelectedMeshInTextureCoordinates) {
  const auto view = MakeView();
  view->display.handles = ManipulatorMode::None;
  const int plane = SelectedFacingPlane();
  ASSERT_GT(scene().CountOrZero(MESH, plane, MESH_TEXC), 0);
  // Off the plane's grid lines, where a ray would run along an edge between two faces.
  const MvPoint c = *view->ToWindow({0, 0, 0}) + MvPoint{3.3, 2.7};
  const auto points = [&] { return scene().CountOrZero(MESH, plane, MESH_STROKEPOS); };

  view->OnCommand(IDM_PERSP_PAINTMD);
  Stroke(*view, {c, c + MvPoint{40, 0}, c + MvPoint{40, 30}});
  EXPECT_EQ(UndoName(), "Alpha paint stroke");
  ASSERT_EQ(scene().CountOrZero(MESH, plane, MESH_STROKEHDR), 1);
  EXPECT_EQ(points(), 8);
  // The stroke runs across the texture as the mouse ran across the plane.
  const MvPoint first = scene().Get<MvPoint>(MESH, plane, MESH_STROKEPOS, 0),
                bend = scene().Get<MvPoint>(MESH, plane, MESH_STROKEPOS, 3);
  EXPECT_GT(Length(bend - first), 0);

  // A loop stays closed.
  view->OnCommand(IDM_PERSP_PAINTLOOP);
  Stroke(*view, {c, c + MvPoint{30, 0}, c + MvPoint{30, 30}});
  const StrokeHeader loop = scene().Get<StrokeHeader>(MESH, plane, MESH_STROKEHDR, 1);
  EXPECT_EQ(scene().Get<MvPoint>(MESH, plane, MESH_STROKEPOS, loop.start),
            scene().Get<MvPoint>(MESH, plane, MESH_STROKEPOS, loop.start + loop.count - 1));

  // Two pen clicks make one stroke of two points, each click a step; a pen command starts the next stroke.
  view->OnCommand(IDM_PERSP_PENMD);
  Stroke(*view, {c, c});
  Stroke(*view, {c + MvPoint{20, 10}, c + MvPoint{20, 10}});
  EXPECT_EQ(UndoName(), "Alpha pen stroke");
  ASSERT_EQ(scene().CountOrZero(MESH, plane, MESH_STROKEHDR), 3);
  EXPECT_EQ(scene().Get<StrokeHeader>(MESH, plane, MESH_STROKEHDR, 2).count, 2);
  view->OnCommand(IDM_PERSP_PENMD);
  Stroke(*view, {c, c});
  EXPECT_EQ(scene().CountOrZero(MESH, plane, MESH_STROKEHDR), 4);
  scene().Undo();
  EXPECT_EQ(scene().CountOrZero(MESH, plane, MESH_STROKEHDR), 3);
  // The smooth pen starts a smooth stroke of its own, and goes on with it.
  view->OnCommand(IDM_PERSP_SMPENMD);
  Stroke(*view, {c, c});
  Stroke(*view, {c + MvPoint{10, 10}, c + MvPoint{10, 10}});
  ASSERT_EQ(scene().CountOrZero(MESH, plane, MESH_STROKEHDR), 4);
  const StrokeHeader smooth = scene().Get<StrokeHeader>(MESH, plane, MESH_STROKEHDR, 3);
  EXPECT_EQ(smooth.keyType, kPenSmooth);
  EXPECT_EQ(smooth.count, 2);
}

}  // namespace

namespace {

TEST_F(PerspectModesTest, SoftSmudgeReachesBeyondTheBrushAndLockedRelaxKeepsTheOpenEdge) {
  const auto view = MakeView();
  view->display.handles = ManipulatorMode::None;
  const int plane = SelectedFacingPlane();
  const int n = scene().Count(MESH, plane, MESH_VTX);
  const auto world = [&](int v) { return GetVertexWorld(scene(), plane, v, 0); };
  // The centre, a vertex just beyond a small brush, and a corner of the plane's open edge.
  int centre = -1, near = -1, corner = -1;
  for (int v = 0; v < n; ++v) {
    const Vector p = world(v);
    if (Length(p) < 1e-9) centre = v;
    if (near < 0 && std::abs(p.z) < 1e-9 && p.x > 1 && p.x < 20) near = v;
    if (std::abs(p.x - 30) < 1e-9 && std::abs(p.z - 30) < 1e-9) corner = v;
  }
  ASSERT_GE(centre, 0);
  ASSERT_GE(near, 0);
  ASSERT_GE(corner, 0);
  const MvPoint c = *view->ToWindow({0, 0, 0});
  const double radius = Brush().radius;
  Brush().radius = 0.5 * Distance(*view->ToWindow(world(near)), c);
  const Vector nearBefore = world(near);

  view->OnCommand(IDM_PERSP_SMUDGEMD);
  Stroke(*view, {c, c + MvPoint{0, -20}});
  EXPECT_EQ(world(near), nearBefore);
  scene().Undo();
  view->OnCommand(IDM_PERSP_SOFTSMUDGE);
  ASSERT_TRUE(Brush().softly);
  const double range = Brush().softRange;
  Brush().softRange = 2 * Distance(nearBefore, world(centre));
  Stroke(*view, {c, c + MvPoint{0, -20}});
  EXPECT_EQ(UndoName(), "Smudge mesh");
  EXPECT_GT(Distance(world(near), nearBefore), 1e-6);
  scene().Undo();
  view->OnCommand(IDM_PERSP_SOFTSMUDGE);
  Brush().softRange = range;
  Brush().radius = radius;

  // A corner pushed out of the plane: relax pulls it back, unless the open edge is locked.
  scene().Begin();
  SetVertexWorld(scene(), plane, corner, {30, -8, 30}, 0);
  scene().Accept("Corner");
  const MvPoint at = *view->ToWindow(world(corner));
  const auto relax = [&] {
    view->OnCommand(IDM_PERSP_RELAXMD);
    Press(*view, at);
    for (int step = 0; step < 20; ++step) MoveTo(*view, at + MvPoint{step % 2 ? 3.0 : -3.0, 0});
    Release(*view, at);
    return world(corner).y;
  };
  view->OnCommand(IDM_PERSP_RELAXLOCKBOUND);
  ASSERT_TRUE(Brush().lockBoundary);
  EXPECT_NEAR(relax(), -8, 1e-9);
  scene().Undo();
  view->OnCommand(IDM_PERSP_RELAXLOCKBOUND);
  // Normals that point along the plane are made again from the faces round each relaxed vertex.
  scene().Begin();
  scene().PutList(std::vector<Vector>(n, Vector(1, 0, 0)), MESH, plane, MESH_NORMAL);
  scene().Accept("Normals");
  EXPECT_GT(relax(), -8);
  EXPECT_EQ(UndoName(), "Relax Mesh");
  const Vector normal = scene().Get<Vector>(MESH, plane, MESH_NORMAL, corner);
  EXPECT_NEAR(Length(normal), 1, 1e-9);
  EXPECT_LT(std::abs(normal.x), 0.99);
  EXPECT_EQ(scene().Get<Vector>(MESH, plane, MESH_NORMAL, centre), Vector(1, 0, 0));
}

}  // namespace

namespace {

TEST_F(PerspectModesTest, LinkCommandsAddAndRemoveVertexLinksEachAsOneStep) {
  const auto view = MakeView();
  const int mesh = AddMesh({{-20, 0, -20}, {20, 0, -20}, {20, 0, 20}, {-20, 0, 20}},
                           {Face{kAllEdges, {0, 1, 2}}, Face{kAllEdges, {0, 2, 3}}});
  scene().Begin();
  const int tracker = scene().NewTracker(scene().ActiveObject());
  const ThingPtr thing = MakeThing(scene(), THING_TRACKER, tracker);
  SelectThing(scene(), thing.get());
  scene().Put(mesh, SCENE, SCENE_MEDIT);
  scene().PutList(std::vector<int>{0, 1, 2}, MESH, mesh, MESH_SELVTX);
  scene().Accept("Edit mesh");
  const int shot = scene().GetTkShot(tracker);
  const auto links = [&] {
    int linked = 0;
    for (int v = 0; v < 4; ++v) linked += TrkVLink(scene(), mesh, v, shot) == tracker;
    return linked;
  };

  // Three selected vertices and one tracker: three links in one step.
  view->OnCommand(IDM_PERSP_ADDLINK);
  EXPECT_EQ(UndoName(), "Add Links between selected vertex/tracker");
  EXPECT_EQ(links(), 3);
  scene().Undo();
  EXPECT_EQ(links(), 0);
  view->OnCommand(IDM_PERSP_ADDLINK);

  // The selected vertices lose theirs; then every link of the mesh goes.
  scene().Begin();
  scene().PutList(std::vector<int>{0}, MESH, mesh, MESH_SELVTX);
  scene().Accept("One vertex");
  view->OnCommand(IDM_PERSP_REMSELLINK);
  EXPECT_EQ(UndoName(), "Delete links");
  EXPECT_EQ(links(), 2);
  view->OnCommand(IDM_PERSP_REMALLLINK);
  EXPECT_EQ(UndoName(), "Delete all links on mesh");
  EXPECT_EQ(links(), 0);
  scene().Undo();
  EXPECT_EQ(links(), 2);
}

}  // namespace

namespace {

TEST_F(PerspectModesTest, LinkPlacementKeepsAVanishedTargetUntilShiftSetsAnother) {
  const auto view = MakeView();
  view->display.handles = ManipulatorMode::None;
  const int mesh = SquareBehindCard(*view);
  const Ruid meshId = scene().Get<Ruid>(MESH, mesh, MESH_RUID);
  view->OnCommand(IDM_PERSP_PLACELINK);
  ASSERT_TRUE(view->InMode("Place Links on mesh"));
  // No target yet: the press sets it.
  Press(*view, {210, 150});
  Release(*view, {210, 150});
  EXPECT_EQ(view->targetMeshId, meshId);
  // A target whose mesh is gone is not replaced by a plain press, only by a Shift press.
  const Ruid gone = meshId + 1000;
  view->targetMeshId = gone;
  Press(*view, {210, 150});
  Release(*view, {210, 150});
  EXPECT_EQ(view->targetMeshId, gone);
  Press(*view, {210, 150}, MK_SHIFT);
  Release(*view, {210, 150}, MK_SHIFT);
  EXPECT_EQ(view->targetMeshId, meshId);
}

}  // namespace

namespace {

TEST_F(PerspectModesTest, TheVertexUnderTheMouseIsTheNearestWithinThreeAndAHalfPixelsOnAFaceTurnedToTheEye) {
  const auto view = MakeView();
  const Vector eye = view->Eye().worldFromEye.t, ahead = -view->Eye().worldFromEye.row[2];
  const Vector far = eye + ahead * 200, near = eye + ahead * 100;
  // Of two vertices under the mouse the nearer wins, not the later.
  const int loose = AddMesh({near, far}, {});
  const MvPoint at = *view->ToWindow(far);
  EXPECT_EQ(view->NearestMeshVertex(at, loose), 0);
  EXPECT_EQ(view->NearestMeshVertex(at + MvPoint{3.4, 0}, loose), 0);
  EXPECT_EQ(view->NearestMeshVertex(at + MvPoint{3.6, 0}, loose), -1);

  // A one-sided triangle hides its corners when it turns away; wound the other way it shows them.
  const Vector side = view->Eye().worldFromEye.row[0] * 20, up = view->Eye().worldFromEye.row[1] * 20;
  int found[2];
  for (const bool flipped : {false, true}) {
    const int triangle =
        AddMesh({far, far + side, far + up}, {Face{kAllEdges, {0, flipped ? 2 : 1, flipped ? 1 : 2}}}, false);
    found[flipped] = view->NearestMeshVertex(at, triangle);
  }
  EXPECT_NE(found[0], found[1]);
  EXPECT_EQ(std::max(found[0], found[1]), 0);
}

TEST_F(PerspectModesTest, FacesNamingVerticesTheMeshLacksAreLeftOutOfPickingAndTheVertexLasso) {
  const auto view = MakeView();
  const Vector eye = view->Eye().worldFromEye.t, ahead = -view->Eye().worldFromEye.row[2];
  const Vector far = eye + ahead * 200;
  const Vector side = view->Eye().worldFromEye.row[0] * 20, up = view->Eye().worldFromEye.row[1] * 20;
  const MvPoint at = *view->ToWindow(far);
  size_t lassoed = 0;
  for (const bool flipped : {false, true}) {
    const std::vector<Face> faces{Face{kAllEdges, {0, flipped ? 2 : 1, flipped ? 1 : 2}}};
    const int sound = AddMesh({far, far + side, far + up}, faces, false);
    const int damaged = AddMesh({far, far + side, far + up}, faces, false);
    // As a damaged file or a script could leave them, past the checks where faces come in.
    std::vector<Face> bad = faces;
    for (const Face face : {Face{kAllEdges, {-6, 1, 2}}, Face{kAllEdges, {0, 98, 2}}, Face{kAllEdges, {0, 1, 3}}})
      bad.push_back(face);
    scene().Begin();
    scene().PutList(bad, MESH, damaged, MESH_FACE);
    scene().Accept("Damage");
    EXPECT_EQ(view->NearestMeshVertex(at, damaged), view->NearestMeshVertex(at, sound)) << flipped;

    std::vector<int> selected[2];
    for (const int mesh : {sound, damaged}) {
      scene().Begin();
      scene().Put(mesh, SCENE, SCENE_MEDIT);
      scene().Accept("Edit");
      view->OnCommand(IDM_PERSP_LASSOMESH);
      Stroke(*view, {{1, 1}, {399, 1}, {399, 299}, {1, 299}});
      const std::span<const int> chosen = SelectedVertices(scene(), mesh);
      selected[mesh == damaged].assign(chosen.begin(), chosen.end());
    }
    EXPECT_EQ(selected[1], selected[0]) << flipped;
    lassoed += selected[0].size();
  }
  EXPECT_GT(lassoed, 0u);
}

}  // namespace
