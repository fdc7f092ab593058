// The helpers that the perspective view's drawing and its pick pass share: the scratch arrays and the picker, the
// pushed placements, the oriented quads, the pixel-to-world point of the corner axes, the object icons and the
// manipulator's guards.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/ids/perspective_pref_ids.h"
#include "engine/raster/persp_hit.h"
#include "perspect_test_meshes.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/interface_state.h"
#include "scene/items/mrvi.h"
#include "scene/items/things/thing.h"
#include "support/app/app_test.h"
#include "support/core/scoped_pref.h"
#include "ui/gl/solid_icons.h"
#include "ui/gl/view_surface.h"
#include "ui/perspective/perspect.h"
#include "ui/perspective/perspect_drawing.h"

namespace {

class PerspectSharedDrawingTest : public AppTest {
 protected:
  std::unique_ptr<Perspect> MakeView(int kind = kPerspectPaneA) {
    auto view = std::make_unique<Perspect>(nullptr, scene(), kind);
    view->clientWidth = 400, view->clientHeight = 300;
    view->SetupView(view->Frame());
    return view;
  }
  /// A point `ahead` world units in front of the view's eye, moved by `right` and `up` along its axes.
  static Vector Ahead(const Perspect& view, double ahead, double right = 0, double up = 0) {
    const Transform& eye = view.Eye().worldFromEye;
    return eye.t - eye.row[2] * ahead + eye.row[0] * right + eye.row[1] * up;
  }
  const ScopedPref tolerance_{Pref::hitlineTOL, 3};
};

TEST_F(PerspectSharedDrawingTest, PixelToWorldLiesFourNearDistancesOutOnTheRayThroughThePixel) {
  for (const int kind : {kPerspectPaneA, kPerspectTop}) {
    const auto view = MakeView(kind);
    const Transform& eye = view->Eye().worldFromEye;
    for (const auto& [x, y] : {std::pair{32, 32}, {4, 32}, {32, 4}, {250, 170}}) {
      const Vector world = view->PixelToWorld(x, y);
      // y counts up from the bottom edge.
      const std::optional<MvPoint> seen = view->ToWindow(world);
      ASSERT_TRUE(seen) << kind;
      EXPECT_NEAR(seen->x, x, 1e-6) << kind;
      EXPECT_NEAR(seen->y, view->clientHeight - y, 1e-6) << kind;
      const double along = Dot(world - eye.t, -eye.row[2]);
      if (view->Eye().orthographic)
        EXPECT_NEAR(along, 4 * view->nearDistance, 1e-9 * view->worldSize) << kind;
      else
        EXPECT_NEAR(Distance(world, eye.t), 4 * view->nearDistance, 1e-9 * view->worldSize) << kind;
    }
  }
}

TEST_F(PerspectSharedDrawingTest, PickArraysHandsARunOfScratchVerticesPlacedByThePushedMatrixToThePicker) {
  const auto view = MakeView();
  const std::unique_ptr<Map3D> map = view->MakeMap();
  const Vector there = Ahead(*view, view->worldSize, 10, 5);
  const MvPoint at = *view->ToWindow(there);
  const auto pick = [&](const Transform& placement, int first, int count, int item) {
    PerspHit hit;
    const PerspectPassScope picking(*view, nullptr, map.get(), &hit, at, 3);
    view->PushObjectMatrix(placement);
    view->ClearScratchArrays();
    // Three points a model unit apart along x, with their own ids.
    for (int i = 0; i < 3; ++i) view->AppendScratchVertex({double(i), 0, 0}, 70 + i);
    view->PickArrays(PrimMode::Points, first, count, PickClass::Extra, item, 1, 2, 3);
    view->PopObjectMatrix();
    EXPECT_EQ(view->pass.worldFromModel, Transform());
    return hit;
  };
  // The second point lies there once the model is moved so.
  const Transform moved = Transform::Translation(there - Vector(1, 0, 0));
  const PerspHit hit = pick(moved, 0, 3, 9);
  EXPECT_EQ(hit.kind, PickPrimKind(PickClass::Extra));
  EXPECT_EQ(hit.item, 9);
  EXPECT_EQ(hit.index, 2);
  EXPECT_EQ(hit.extra, 3);
  EXPECT_NEAR(hit.depth, view->worldSize, 1e-6 * view->worldSize);
  // Each point names its item from its id; a run that starts past it, or no placement, misses.
  EXPECT_EQ(pick(moved, 1, 2, kPickItemFromIds).item, 71);
  EXPECT_FALSE(pick(moved, 2, 1, 9).Hit());
  EXPECT_FALSE(pick({}, 0, 3, 9).Hit());
  // Outside a pick pass nothing is recorded anywhere, and nested placements come back one by one.
  view->PushObjectMatrix(moved);
  view->PushObjectMatrix(Transform::Translation({1, 0, 0}));
  EXPECT_EQ(view->pass.worldFromModel, Transform::Translation(there));
  view->PopObjectMatrix();
  EXPECT_EQ(view->pass.worldFromModel, moved);
  view->PopObjectMatrix();
  EXPECT_EQ(view->pass.worldFromModel, Transform());
}

TEST_F(PerspectSharedDrawingTest, AnOrientedQuadIsPickedInsideItsCornersAsTheFlexPartItStandsFor) {
  const auto view = MakeView();
  const std::unique_ptr<Map3D> map = view->MakeMap();
  const Transform& eye = view->Eye().worldFromEye;
  const Vector centre = Ahead(*view, view->worldSize);
  const Vector a = eye.row[0] * 2, b = eye.row[1] * 2;
  const auto pick = [&](const Vector& world) {
    PerspHit hit;
    const PerspectPassScope picking(*view, nullptr, map.get(), &hit, *view->ToWindow(world), 0);
    view->DrawOrientedQuad(a, b, 4, -2, 3, centre);
    return hit;
  };
  // Half-axes of 2 at a factor of 3 reach 6 along each.
  for (const Vector& inside : {centre, centre + a * 2.8, centre - a * 2.8 + b * 2.8, centre - b * 2.8}) {
    const PerspHit hit = pick(inside);
    EXPECT_EQ(hit.kind, PickPrimKind(PickClass::Flex));
    EXPECT_EQ(hit.item, 4);
    EXPECT_EQ(hit.index, -2);
  }
  for (const Vector& outside : {centre + a * 3.4, centre - b * 3.4}) EXPECT_FALSE(pick(outside).Hit());
}

TEST_F(PerspectSharedDrawingTest, AnIconTakesItsKindsSizeAndIsNeitherDrawnNorPickedWhileTheEyeStandsInsideIt) {
  scene().Begin();
  const int camera = scene().NewCamera();
  const int object = scene().NewObject();
  scene().Put(camera, OBJECT, object, OBJ_PARENT);
  for (const int item : {camera, object}) scene().Put(1, OBJECT, item, OBJ_SHOW);
  scene().Accept("Objects");
  ASSERT_TRUE(scene().IsCamera(camera));
  ASSERT_FALSE(scene().IsCamera(object));
  const auto view = MakeView();
  const int frame = view->Frame();
  // A new camera stands where a new view's eye does: the eye steps back behind it.
  Transform displayed;
  scene().GetObjDisplayTransform(camera, frame, displayed);
  view->viewTransform.t = displayed.t + view->Eye().worldFromEye.row[2] * 100;
  view->SetupView(frame);
  const auto sizes = [&](double cameraSize, double objectSize) {
    scene().Begin();
    scene().Put(cameraSize, SCENE, SCENE_PCAMSIZ);
    scene().Put(objectSize, SCENE, SCENE_POBJSIZ);
    scene().Accept("Sizes");
  };
  // One icon at a time: the scene's first camera stands where the new one does.
  const auto show = [&](int only) {
    scene().Begin();
    for (int item = 0; item < scene().Count(OBJECT); ++item) scene().Put(int(item == only), OBJECT, item, OBJ_SHOW);
    scene().Accept("Show");
  };
  // The middles of an icon's faces in the world, at a size.
  const auto middles = [&](int item, double size) {
    const SolidIcon& icon = scene().IsCamera(item) ? CameraSolidIcon() : ObjectSolidIcon();
    Transform placed;
    scene().GetObjDisplayTransform(item, frame, placed);
    std::vector<Vector> found;
    for (const std::array<int, 4>& face : icon.faces)
      found.push_back(TransformPoint(
          (icon.vertices[face[1]] + icon.vertices[face[2]] + icon.vertices[face[3]]) * (size / 3), placed));
    return found;
  };
  // The face middle that the eye (looking along +y) sees farthest from the icon's centre.
  const auto rim = [&](int item, double size) {
    Transform placed;
    scene().GetObjDisplayTransform(item, frame, placed);
    Vector farthest = placed.t;
    for (const Vector& p : middles(item, size))
      if (std::abs(p.x - placed.t.x) + std::abs(p.z - placed.t.z) >
          std::abs(farthest.x - placed.t.x) + std::abs(farthest.z - placed.t.z))
        farthest = p;
    return farthest;
  };
  const auto picks = [&](const Vector& world, int item) {
    const std::optional<MvPoint> at = view->ToWindow(world);
    if (!at) return false;
    const PickHit hit = view->Pick(*at);
    return hit.kind == PickClass::Object && hit.item == item;
  };
  // A camera's icon is of the camera size, a moving object's of the object size.
  for (const int item : {camera, object}) {
    show(item);
    const bool isCamera = item == camera;
    sizes(isCamera ? 12 : 2, isCamera ? 2 : 12);
    const Vector edge = rim(item, 12);
    EXPECT_TRUE(picks(edge, item)) << item;
    sizes(isCamera ? 2 : 12, isCamera ? 12 : 2);
    EXPECT_FALSE(picks(edge, item)) << item;
  }
  // A GeoH object has no icon: it shows as its bones, which pick it as a whole rather than by an icon's face.
  show(object);
  sizes(2, 12);
  const Vector edge = rim(object, 12);
  const auto pickedPart = [&] {
    const std::optional<MvPoint> at = view->ToWindow(edge);
    const PickHit hit = at ? view->Pick(*at) : PickHit{};
    return hit.kind == PickClass::Object && hit.item == object ? hit.part : -2;
  };
  const int iconPart = pickedPart();
  ASSERT_GE(iconPart, 0);
  scene().Begin();
  scene().Put(SOLVEMD_GEOH, OBJECT, object, OBJ_SOLVEMD);
  scene().Accept("GeoH");
  EXPECT_NE(pickedPart(), iconPart);
  scene().Begin();
  scene().Put(0, OBJECT, object, OBJ_SOLVEMD);
  scene().Accept("Automatic");

  // From a point inside the camera's icon, none of its faces is picked.
  show(camera);
  sizes(12, 12);
  view->viewTransform.t = displayed.t + Vector(0, -1, 0);
  view->SetupView(frame);
  int seen = 0;
  for (const Vector& world : middles(camera, 12)) {
    if (!view->ToWindow(world)) continue;
    ++seen;
    EXPECT_FALSE(picks(world, camera));
  }
  EXPECT_GT(seen, 0);
}

TEST(PerspectIcons, TheCameraIconIsAClosedSolidTurnedOutwardAndTheObjectIconHasItsSixteenFaces) {
  const SolidIcon& camera = CameraSolidIcon();
  EXPECT_EQ(camera.vertices.size(), 37u);
  EXPECT_EQ(camera.faces.size(), 62u);
  // Every edge is run once each way: no hole, and no face turned against its neighbours.
  std::map<std::pair<int, int>, int> runs;
  for (const std::array<int, 4>& face : camera.faces)
    for (int k = 1; k <= 3; ++k) ++runs[{face[k], face[k % 3 + 1]}];
  for (const auto& [edge, count] : runs) {
    EXPECT_EQ(count, 1) << edge.first << "-" << edge.second;
    EXPECT_EQ(runs.count({edge.second, edge.first}), 1u) << edge.first << "-" << edge.second;
  }
  // The body's faces (of its first eight vertices) turn away from its middle.
  int body = 0;
  for (const std::array<int, 4>& face : camera.faces) {
    if (face[1] >= 8 || face[2] >= 8 || face[3] >= 8) continue;
    ++body;
    const Vector a = camera.vertices[face[1]], b = camera.vertices[face[2]], c = camera.vertices[face[3]];
    EXPECT_GT(Dot(Cross(b - a, c - a), (a + b + c) / 3 - Vector(0, 0, 0.25)), 0);
  }
  EXPECT_EQ(body, 12);
  const SolidIcon& object = ObjectSolidIcon();
  EXPECT_EQ(object.vertices.size(), 7u);
  EXPECT_EQ(object.faces.size(), 16u);
  EXPECT_EQ(object.vertices[0], Vector(0, 0, 0.5));
  EXPECT_EQ(object.faces[15], (std::array<int, 4>{0, 3, 2, 5}));
}

TEST_F(PerspectSharedDrawingTest, AnIconShowsInItsObjectsColourAndInTheSelectionColourWhenSelected) {
  scene().Begin();
  const int camera = scene().NewCamera();
  const int object = scene().NewObject();
  scene().Put(camera, OBJECT, object, OBJ_PARENT);
  for (int item = 0; item < scene().Count(OBJECT); ++item) scene().Put(int(item == object), OBJECT, item, OBJ_SHOW);
  scene().Put(int(PackColor(250, 0, 0)), OBJECT, object, OBJ_COLOR);
  scene().Put(30.0, SCENE, SCENE_POBJSIZ);
  scene().Accept("Object");
  auto view = MakeView();
  view->display.showGrid = false;
  Transform placed;
  scene().GetObjDisplayTransform(object, view->Frame(), placed);
  // Through the icon's middle, a little off it so that a face and not an edge lies there.
  const MvPoint at = *view->ToWindow(placed.t + Vector(3, 0, 2));
  const auto colourAt = [&] {
    std::vector<uint8_t> pixels;
    EXPECT_TRUE(PaintOffscreen(
        {view->clientWidth, view->clientHeight}, {0, 0, 0, 1}, [&](ViewCanvas& canvas) { view->Render(canvas); },
        pixels));
    const size_t i =
        (size_t(view->clientHeight - 1 - int(std::lround(at.y))) * view->clientWidth + size_t(std::lround(at.x))) * 4;
    return std::array<int, 3>{pixels[i], pixels[i + 1], pixels[i + 2]};
  };
  const std::array<int, 3> own = colourAt();
  EXPECT_GT(own[0], 40);
  EXPECT_EQ(own[1], 0);
  EXPECT_EQ(own[2], 0);
  // Leading a GeoH hierarchy, it keeps its icon; the bones are the GeoH drawing's, which is off here.
  scene().Begin();
  const int child = scene().NewGeoHObject(0, view->Frame(), object);
  scene().Accept("GeoH child");
  ASSERT_FALSE(scene().GetGeoChildren(object).empty());
  view->display.bones = false;
  EXPECT_EQ(colourAt(), own);
  scene().Begin();
  scene().Put(0, OBJECT, child, OBJ_SHOW);
  scene().Accept("Hide the child");
  scene().Begin();
  const ThingPtr thing = MakeThing(scene(), THING_CAMERA, object);
  SelectThing(scene(), thing.get());
  scene().Accept("Select");
  EXPECT_NE(colourAt(), own);
}

TEST_F(PerspectSharedDrawingTest, TheHandlesShowNeitherInThePlacementModeNorOnALockedMeshNorClickCentredElsewhere) {
  const auto view = MakeView();
  const Vector centre = Ahead(*view, view->worldSize);
  const int mesh =
      AddShownMesh(scene(), {centre + Vector(-5, 0, -5), centre + Vector(5, 0, -5), centre + Vector(0, 0, 5)},
                   {Face{kAllEdges, {0, 1, 2}}});
  scene().Begin();
  const ThingPtr thing = MakeThing(scene(), THING_MESH, mesh);
  SelectThing(scene(), thing.get());
  scene().Accept("Select");
  const auto anyHandle = [&] {
    view->SetupView(view->Frame());
    const std::optional<MvPoint> pivot = view->ToWindow(view->ManipulatorPivot().value_or(Transform()).t);
    if (!pivot) return false;
    for (int r = 0; r < 200; r += 3)
      for (int a = 0; a < 24; ++a)
        if (view->HandleAt(*pivot + MvPoint{r * std::cos(a * kPi / 12), r * std::sin(a * kPi / 12)}) !=
            ManipulatorComponent::Null)
          return true;
    return false;
  };
  view->display.handles = ManipulatorMode::Rotation;
  EXPECT_TRUE(anyHandle());
  view->SetMode({"Place on mesh"});
  EXPECT_FALSE(anyHandle());
  view->SetMode({"Navigate"});
  const auto lock = [&](int locked) {
    scene().Begin();
    scene().Put(locked, MESH, mesh, MESH_LOCK);
    scene().Accept("Lock");
  };
  lock(1);
  EXPECT_FALSE(anyHandle());
  lock(0);

  // Click-centred turning: only the view the mouse last moved over draws the handles.
  const auto other = MakeView();
  const auto picture = [&] {
    std::vector<uint8_t> pixels;
    EXPECT_TRUE(PaintOffscreen(
        {view->clientWidth, view->clientHeight}, {0, 0, 0, 1}, [&](ViewCanvas& canvas) { view->Render(canvas); },
        pixels));
    return pixels;
  };
  view->display.showGrid = false;
  // The click-centred sign stands where the resting pointer points.
  {
    Vector origin, direction;
    view->RayAtPixel(*view->ToWindow(centre) + MvPoint{40, 0}, origin, direction);
    view->manipulator.hoverRay = {origin, direction};
  }
  const std::vector<uint8_t> withHandles = picture();
  scene().click_centered_rotation = 1;
  Perspect::SetMouseView(other.get());
  const std::vector<uint8_t> elsewhere = picture();
  EXPECT_NE(elsewhere, withHandles);
  Perspect::SetMouseView(view.get());
  EXPECT_NE(picture(), elsewhere);
  // Moving handles don't turn about the press, so every view shows them.
  view->display.handles = ManipulatorMode::Position;
  Perspect::SetMouseView(other.get());
  EXPECT_TRUE(anyHandle());
  scene().click_centered_rotation = 0;
  Perspect::SetMouseView(nullptr);
}

}  // namespace
