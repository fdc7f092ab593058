#include "ui/viewports/viewport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ranges>

#include <cmath>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/geoh/geoh_track.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/primitives.h"
#include "engine/planar/planar_keys.h"
#include "engine/planar/planar_pose.h"
#include "engine/raster/map3d.h"
#include "engine/roto/flexes.h"
#include "scene/items/attributes/extra.h"
#include "scene/items/attributes/flex.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/mrvi.h"
#include "scene/items/things/thing.h"
#include "scene/items/things/thing_kind.h"
#include "support/core/scoped_pref.h"
#include "ui/gl/transform_manipulator.h"
#include "ui/gl/wire_models.h"
#include "ui/viewports/viewport_edit.h"
#include "viewport_fixture.h"

namespace {

class ViewportMeshTest : public ViewportViewTest, public testing::WithParamInterface<bool> {};

/// A shown magenta extra point at a world point of the Top view's plane.
int AddShownExtraPoint(MrvI& scene, MvPoint at) {
  scene.Begin();
  const int point = scene.AddExtraPoint();
  scene.Put(Vector(at.x, at.y, 0), EXTRA, point, EXTRA_POS);
  scene.Put(int(PackColor(255, 0, 255)), EXTRA, point, EXTRA_COLOR);
  scene.Put(1, EXTRA, point, EXTRA_SHOW);
  scene.Accept("Extra point");
  return point;
}

/// A box `pixels` across with its pivot at the window point (fx × width, fy × height) of the Top view, in an open
/// change; gives the box and its pivot's window pixel.
std::pair<int, IPoint> BeginBoxAt(MrvI& scene, const ViewportMapping& mapping, double fx, double fy, double pixels) {
  const MvPoint corner = mapping.FromWindow(mapping.width * fx, mapping.height * fy);
  const double side = pixels / mapping.pixelsPerUnit;
  scene.Begin();
  const int box = NewShapeMesh(scene, MeshKind::Box);
  SetMeshOwnTransform(scene, box,
                      Transform::Translation({corner.x, corner.y, 0}) * Transform::Scaling({side, side, side}));
  const MvPoint centre = mapping.ToWindow({corner.x, corner.y, 0});
  return {box, IPoint{int(std::lround(centre.x)), int(std::lround(centre.y))}};
}

/// A view drawn on a device context (false) or with OpenGL (true), whose pictures differ in a few marks.
class ViewportPictureTest : public ViewportViewTest, public testing::WithParamInterface<bool> {
 protected:
  HWND Show(ViewportMapping& mapping, const SolvedSceneOptions& options = {.frames = 20, .trackers = 12}) {
    scene().openGLViewports = GetParam();
    return ShowSolvedTop(mapping, options);
  }
  bool OpenGL() const { return GetParam(); }
};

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

TEST_F(ViewportViewTest, AShownExtraPointIsAnXInItsColourPickedOnItsArmsAndTheViewHasNoFrame) {
  ViewportMapping mapping;
  const HWND view = ShowPaintedTop(mapping);
  ASSERT_TRUE(view);
  const MvPoint corner = mapping.FromWindow(mapping.width * 0.15, mapping.height * 0.15);
  const int point = AddShownExtraPoint(scene(), corner);
  const MvPoint at = mapping.ToWindow({corner.x, corner.y, 0});
  const POINT centre{int(std::lround(at.x)), int(std::lround(at.y))};
  const std::vector<POINT> points = {
      centre, {centre.x + 3, centre.y + 3}, {centre.x - 3, centre.y + 3}, {0, 10}, {mapping.width - 1, 10}};
  const std::vector<COLORREF> shown = Repainted(view, points);
  ASSERT_EQ(shown.size(), points.size());
  // The X: its middle and a pixel on each arm; the view's left and right edges are not framed in black.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(shown[i], RGB(255, 0, 255)) << i;
  EXPECT_NE(shown[3], RGB(0, 0, 0));
  EXPECT_NE(shown[4], RGB(0, 0, 0));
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
  const auto [box, pivot] = BeginBoxAt(scene(), mapping, 0.2, 0.2, 40);
  scene().view_flags |= VIEW_MESHES | VIEW_SOLID;
  scene().Accept("Box");
  const IPoint edge{pivot.x + 12, pivot.y};  // on the box, clear of its pivot square
  const auto pick = [&](IPoint at) { return ViewportPick(scene(), mapping, scene().CurrentFrame(), at); };
  ThingPtr picked = pick(edge);
  ASSERT_TRUE(picked);
  EXPECT_EQ(picked->Kind(), THING_MESH);
  // Show Meshes off leaves the viewports' meshes drawn as they were, and a click takes the box as drawn.
  const COLORREF drawn = Repainted(view, {POINT{edge.x, edge.y}})[0];
  scene().view_flags &= ~VIEW_MESHES;
  EXPECT_EQ(Repainted(view, {POINT{edge.x, edge.y}})[0], drawn);
  picked = pick(edge);
  ASSERT_TRUE(picked);
  EXPECT_EQ(picked->MeshIndex(), box);
  scene().view_flags |= VIEW_MESHES;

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

// The locked selection's pivot square while the tool turns: the OpenGL paint leaves it out while a manipulator handle
// is held and keeps it for an armed create tool; the painted view, like the clicks, does the reverse.
TEST_P(ViewportPictureTest, TheLockedSelectionsPivotSquareFollowsThePaintsOwnRule) {
  ViewportMapping mapping;
  const HWND view = Show(mapping);
  ASSERT_TRUE(view);
  const auto [box, pivot] = BeginBoxAt(scene(), mapping, 0.2, 0.2, 40);
  scene().view_flags |= VIEW_MESHES;
  const ThingPtr selection = MakeThing(scene(), THING_MESH, box);
  SelectThing(scene(), selection.get());
  scene().Accept("Box");
  const POINT onSquare{pivot.x + 4, pivot.y};
  const IPoint awayFromSquare{pivot.x + 12, pivot.y};
  const COLORREF square = PrefColor(UiColor::View3DPivotPoint) & 0xFFFFFF;
  scene().should_lock = 1;
  scene().tool_type = 1;
  const struct {
    int handle, handleIndex, createMode, createType;
    bool drawnGL, drawnPainted, hitTested;
  } cases[] = {
      {0, -1, 0, -1, true, true, true},
      {1, int(ManipulatorComponent::RotationZ), 0, -1, false, true, true},
      {1, -1, 0, -1, true, true, true},
      {0, -1, 1, int(MeshKind::Box), true, false, false},
  };
  for (const auto& c : cases) {
    scene().handleDrag = c.handle;
    scene().handleDragIndex = c.handleIndex;
    scene().create_msh_mode = c.createMode;
    scene().create_type = c.createType;
    const bool drawn = OpenGL() ? c.drawnGL : c.drawnPainted;
    EXPECT_EQ(Repainted(view, {onSquare})[0] == square, drawn) << c.handle << " " << c.createMode;
    // Off the square a press misses it unless none applies, and only an armed create tool takes it out of clicks.
    EXPECT_EQ(!PivotHit(scene(), mapping, selection.get(), scene().CurrentFrame(), awayFromSquare), c.hitTested)
        << c.handle << " " << c.createMode;
    if (c.handle && c.handleIndex >= 0)
      drive::Screenshot(view, OpenGL() ? "viewport_pivot_held_gl" : "viewport_pivot_held");
  }
  scene().handleDrag = 0;
  scene().handleDragIndex = -1;
  scene().create_msh_mode = 0;
  scene().create_type = 0;
  scene().should_lock = 0;
  scene().tool_type = 0;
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
  // While its GeoH solve is previewed live the object shows no path.
  scene().Begin();
  scene().Put(1, OBJECT, camera, OBJ_GEO_LIVE_SOLVE);
  scene().Accept("Live");
  EXPECT_FALSE(pathShown(1));
  scene().Undo();
  EXPECT_TRUE(pathShown(1));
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

// With OpenGL every pivot square is in the pivot colour; on a device context only the selection's, any other in its
// item's own colour.
TEST_P(ViewportPictureTest, AMeshsPivotShowsAsASquareWhilePivotsAreEdited) {
  ViewportMapping mapping;
  const HWND view = Show(mapping);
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
  EXPECT_EQ(colourWith(1), OpenGL() ? pivot : RGB(255, 0, 255));
  EXPECT_NE(colourWith(0), pivot);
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

// A turning tool shows a locked selection's pivot square where its icon stands: on the seed path of an object that
// is not solved, and on the seed path while that is edited; picking takes the square where it is drawn.
TEST_F(ViewportViewTest, AnObjectsPivotSquareStandsOnItsDisplayedPlacement) {
  ViewportMapping mapping;
  const HWND view = ShowPaintedTop(mapping);
  ASSERT_TRUE(view);
  const int frame = scene().CurrentFrame();
  const MvPoint seedAt = mapping.FromWindow(mapping.width * 0.2, mapping.height * 0.8);
  const MvPoint solvedAt = mapping.FromWindow(mapping.width * 0.8, mapping.height * 0.8);
  const Vector seed(seedAt.x, seedAt.y, 0), solved(solvedAt.x, solvedAt.y, 0);
  scene().Begin();
  scene().ClearTkSelection();
  const int object = scene().NewObject();
  scene().SetObjTransform(object, frame, {Transform::Translation(seed)}, PATH_SEED);
  const ThingPtr thing = MakeThing(scene(), THING_OBJECT, object);
  SelectThing(scene(), thing.get());
  scene().Accept("Seeded object");
  scene().tool_type = 1;
  scene().should_lock = 1;
  const COLORREF pivot = PrefColor(UiColor::View3DPivotPoint) & 0xFFFFFF;
  const auto pixel = [&](const Vector& p) {
    const MvPoint at = mapping.ToWindow(p);
    return POINT{int(std::lround(at.x)), int(std::lround(at.y))};
  };
  // The square's left side, 4 pixels left of its centre.
  const auto squareAt = [&](const Vector& p) {
    const POINT c = pixel(p);
    return Repainted(view, {POINT{c.x - 4, c.y}})[0] == pivot;
  };
  const auto picked = [&](const Vector& p) {
    const POINT c = pixel(p);
    return PivotHit(scene(), mapping, thing.get(), frame, {c.x + 2, c.y - 2});
  };
  EXPECT_TRUE(squareAt(seed));
  EXPECT_TRUE(picked(seed));
  drive::Screenshot(view, "viewport_seed_pivot");

  scene().Begin();
  scene().SetObjTransform(object, frame, {Transform::Translation(solved)}, PATH_SOLVED);
  scene().Accept("Solved object");
  EXPECT_TRUE(squareAt(solved));
  EXPECT_FALSE(squareAt(seed));
  EXPECT_TRUE(picked(solved));
  EXPECT_FALSE(picked(seed));
  scene().SeedPathEditing = true;
  EXPECT_TRUE(squareAt(seed));
  EXPECT_FALSE(squareAt(solved));
  EXPECT_TRUE(picked(seed));
  EXPECT_FALSE(picked(solved));
  scene().SeedPathEditing = false;
  scene().tool_type = 0;
  scene().should_lock = 0;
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
  const int x = int(std::lround(at.x)), y = int(std::lround(at.y));
  // The X's strokes run from (x - 1, y - 1) to (x + 1, y + 1) and from (x + 1, y - 1) to (x - 1, y + 1), three
  // pixels each, both ends included; nothing reaches (x + 2, y + 2) or (x + 2, y - 2).
  const std::vector<POINT> arms = {{x + 1, y + 1}, {x + 1, y - 1}, {x - 1, y + 1}, {x - 1, y - 1}};
  const std::vector<POINT> beyond = {{x + 2, y + 2}, {x + 2, y - 2}};
  const COLORREF key = PrefColor(UiColor::PerspKeysOnPath) & 0xFFFFFF;
  scene().show_path = 1;
  const int flags = scene().view_flags & ~0x20000;
  // Bit 17 (0x20000) of the view flags marks the keys of solved paths as well.
  const auto marked = [&](int keysShown, int solvedPathKeys) {
    scene().show_seed_keys = keysShown;
    scene().view_flags = flags | solvedPathKeys;
    const std::vector<COLORREF> seen = Repainted(view, arms);
    return std::ranges::all_of(seen, [&](COLORREF c) { return c == key; });
  };
  EXPECT_TRUE(marked(1, 0));
  for (const COLORREF c : Repainted(view, beyond)) EXPECT_NE(c, key);
  EXPECT_TRUE(marked(1, 0x20000));
  EXPECT_FALSE(marked(0, 0));
  EXPECT_FALSE(marked(0, 0x20000));
  // Once the path is solved its keys are marked only with that view flag.
  scene().Begin();
  scene().SetObjTransform(object, scene().CurrentFrame(), {Transform::Translation({corner.x, corner.y, 0})},
                          PATH_SOLVED);
  scene().Accept("Solved object");
  ASSERT_GT(scene().CountOrZero(OBJECT, object, OBJ_PATHHIST), 0);
  ASSERT_EQ(scene().GetObjDisplayTransform(object, scene().CurrentFrame(), shown), KEY_KEYED);
  EXPECT_FALSE(marked(1, 0));
  EXPECT_TRUE(marked(1, 0x20000));
  drive::Screenshot(view, "viewport_solved_path_keys");
  for (const COLORREF c : Repainted(view, beyond)) EXPECT_NE(c, key);
  EXPECT_FALSE(marked(0, 0x20000));
  // The key display is an on-off switch: its other bits mark no solved path's keys.
  EXPECT_FALSE(marked(3, 0));
  scene().show_seed_keys = 0;
  scene().view_flags = flags;
}

TEST_P(ViewportPictureTest, AThreeDPlanarTrackerShowsItsPlanesRectangle) {
  ViewportMapping mapping;
  const HWND view = Show(mapping);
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

  // A solved position away from the plane: with OpenGL its X shows beside the rectangle, on a device context only
  // once the tracker is no longer planar.
  const MvPoint away = mapping.FromWindow(mapping.width * 0.15, mapping.height * 0.15);
  scene().Begin();
  scene().SetTkSolved(tracker, Vector(away.x, away.y, 0), TKSOLVE_STATIC);
  scene().Accept("Solve");
  const MvPoint at = mapping.ToWindow({away.x, away.y, 0});
  const POINT centre{int(std::lround(at.x)), int(std::lround(at.y))};
  const auto marked = [&] {
    const COLORREF mark = ViewportTrackerColor(scene(), tracker, false, true, true).Packed() & 0xFFFFFF;
    return Repainted(view, {centre})[0] == mark;
  };
  EXPECT_EQ(marked(), OpenGL());
  scene().Begin();
  scene().Put(TKTYPE_MATCH, TRACKER, tracker, TRACKER_TYPE);
  scene().Accept("Not planar");
  EXPECT_TRUE(marked());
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
  std::vector<COLORREF> drawn, software;
  EXPECT_GE(ChangedPixels(view, center, reach, before, &drawn), 4);
  // The software renderer draws the same wireframe.
  scene().softwareMeshRender = true;
  scene().RedrawAll();
  drive::Settle();
  EXPECT_LE(ChangedPixels(view, center, reach, drawn, &software), int(drawn.size()) / 20);
  EXPECT_GE(std::ranges::count_if(std::views::iota(size_t(0), software.size()),
                                  [&](size_t i) { return software[i] != before[i]; }),
            4);
  scene().softwareMeshRender = false;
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
INSTANTIATE_TEST_SUITE_P(DeviceContextAndOpenGL, ViewportPictureTest, testing::Bool());

// With OpenGL a viewport shows a mesh in the selection's colour only while the mesh is the whole selection.
TEST_F(ViewportViewTest, AnOpenGLViewportShowsAMeshAsSelectedOnlyWhenItIsTheWholeSelection) {
  scene().openGLViewports = true;
  ViewportMapping mapping;
  const HWND view = ShowSolvedTop(mapping);
  ASSERT_TRUE(view);
  const double across = mapping.width / mapping.pixelsPerUnit / 10;
  const auto boxAt = [&](double fraction, PackedColor color) {
    const MvPoint corner = mapping.FromWindow(mapping.width * fraction, mapping.height * fraction);
    const int mesh = NewShapeMesh(scene(), MeshKind::Box);
    Transform placement;
    placement.t = {corner.x, corner.y, 0};
    SetMeshTransform(scene(), mesh, scene().CurrentFrame(), placement);
    scene().Put(Vector(across / 2, across / 2, across / 2), MESH, mesh, MESH_SCALE);
    scene().Put(color, MESH, mesh, MESH_COLOR);
    return mesh;
  };
  scene().Begin();
  const int box = boxAt(0.2, PackColor(255, 128, 0));
  const int other = boxAt(0.8, PackColor(0, 128, 255));
  SelectThing(scene(), MakeThing(scene(), THING_MESH, box).get());
  scene().Accept("Boxes");
  const MvPoint center{mapping.width * 0.2, mapping.height * 0.2};
  const auto shown = [&](PackedColor color) {
    scene().RedrawAll();
    drive::Settle();
    std::vector<COLORREF> pixels;
    ChangedPixels(view, center, across * mapping.pixelsPerUnit, {}, &pixels);
    return std::ranges::count(pixels, COLORREF(color));
  };
  const PackedColor selected = PrefColor(UiColor::SelectedMesh), own = PackColor(255, 128, 0);
  EXPECT_GT(shown(selected), 0);
  EXPECT_EQ(shown(own), 0);
  drive::Screenshot(nullptr, "viewport_one_selected_gl");
  scene().Begin();
  SelectMesh(scene(), other, true);
  scene().Accept("Both");
  EXPECT_GT(shown(own), 0);
  drive::Screenshot(nullptr, "viewport_two_selected_gl");
  EXPECT_EQ(shown(selected), 0);
}

// "Show Names in Viewports" names trackers under their marks in their colours: on a device context every drawn one,
// with OpenGL those the label flags choose. A flash shows rings in both of its phases.
TEST_P(ViewportPictureTest, NamesInViewportsNameTrackersAndFlashRingsShowInBothPhases) {
  ViewportMapping mapping;
  const HWND view = Show(mapping);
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
  const auto nameShown = [&] {
    // The text is smoothed: its strokes are near magenta.
    return std::ranges::count_if(Repainted(view, below), [](COLORREF c) {
             return (c & 0xFF) > 0xB0 && (c >> 8 & 0xFF) < 0x40 && (c >> 16 & 0xFF) > 0xB0;
           }) > 10;
  };
  const auto named = [&](int taffy) {
    scene().taffy_flags = taffy;
    return nameShown();
  };
  // Names are on; with OpenGL the label flags choose which: all, the selected ones, or those not made from a feature.
  EXPECT_EQ(named(TAFFY_LABELS), !OpenGL());
  EXPECT_TRUE(named(TAFFY_LABELS | TAFFY_ALL_NAMES));
  EXPECT_FALSE(named(0));
  EXPECT_FALSE(named(TAFFY_ALL_NAMES));
  EXPECT_EQ(named(TAFFY_LABELS | TAFFY_SELECTED_NAMES), !OpenGL());
  EXPECT_EQ(named(TAFFY_LABELS | TAFFY_SUPERVISED_NAMES), !OpenGL() || scene().Get<int>(TRACKER, t, TRACKER_BLIP) < 0);
  // Chosen from the view's menu with the mouse, "Show Names in Viewports" alone names the tracker on a device context.
  scene().taffy_flags = 0;
  drive::WhenModal([] { drive::ChooseMenuItem(nullptr, {"Show Names in Viewports"}); });
  drive::Click(view, {mapping.width - 20, 20}, drive::Button::Right);
  drive::Settle();
  EXPECT_EQ(scene().taffy_flags, TAFFY_LABELS);
  EXPECT_EQ(nameShown(), !OpenGL());
  drive::Screenshot(view, OpenGL() ? "viewport_names_gl" : "viewport_names_dc");
  scene().taffy_flags = 0;

  const COLORREF ring = PrefColor(UiColor::FlashOutline) & 0xFFFFFF;
  const std::vector<POINT> onRing = {{mark.x + 20, mark.y}, {mark.x - 20, mark.y}, {mark.x, mark.y + 20}};
  state().flashTrackers = {t};
  for (const int phase : {1, 0}) {
    state().flashState = phase;
    EXPECT_GE(std::ranges::count(Repainted(view, onRing), ring), 2) << phase;
  }
  // The ring is a band from radius 17.5 to 22.5 whatever the line width: with a wide smoothed line nothing of it
  // reaches radius 16 or 24.
  {
    const ScopedPref smooth(Pref::aa3dview, 1), wide(Pref::aalinewidth, 6.0);
    state().flashState = 1;
    EXPECT_GE(std::ranges::count(Repainted(view, onRing), ring), 2);
    const std::vector<POINT> offRing = {{mark.x + 24, mark.y}, {mark.x - 24, mark.y}, {mark.x, mark.y - 24},
                                        {mark.x + 16, mark.y}, {mark.x - 16, mark.y}, {mark.x, mark.y - 16}};
    EXPECT_EQ(std::ranges::count(Repainted(view, offRing), ring), 0);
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

TEST_F(ViewportViewTest, ATrackerOfAnotherObjectTakesTheSelectionColourByItsOwnSelectionMark) {
  ViewportMapping mapping;
  const HWND view = ShowPaintedTop(mapping, {.frames = 20, .trackers = 12, .movingObject = true});
  ASSERT_TRUE(view);
  ASSERT_EQ(scene().ActiveObject(), 0);
  int t = -1;
  scene().Begin();
  for (int tracker = 0; tracker < scene().Count(TRACKER); ++tracker)
    if (t < 0 && scene().GetTkObject(tracker) == 1 && scene().GetTkSolvedWorld(tracker, scene().CurrentFrame()))
      t = tracker;
    else
      scene().Put(0, TRACKER, tracker, TRACKER_SHOWN);
  scene().Accept("Only one");
  ASSERT_GE(t, 0);
  // On the X's arm from the upper left to the lower right.
  const POINT mark = PixelOf(mapping, t), onArm{mark.x + 3, mark.y + 3};
  const auto shown = [&](bool selected) {
    scene().Begin();
    scene().Put(int(selected), TRACKER, t, TRACKER_ISSEL);
    scene().Accept("Mark");
    return Repainted(view, {onArm})[0];
  };
  EXPECT_EQ(shown(false), PrefColor(UiColor::View3DOtherTrackers) & 0xFFFFFF);
  EXPECT_EQ(shown(true), PrefColor(UiColor::View3DSelectedTrackers) & 0xFFFFFF);

  // With 4-pixel tracker lines, 1.4 pixels beside that arm (and 2.8 from the other): another object's plain tracker
  // is drawn thin and misses it; a selected or flashing one is drawn at the line width, and reaches it. (With OpenGL
  // only the active object's trackers are drawn that wide.)
  const ScopedPref thick(Pref::thicker, 4);
  const auto beside = [&](bool selected, bool flashing) {
    scene().Begin();
    scene().Put(int(selected), TRACKER, t, TRACKER_ISSEL);
    scene().Accept("Mark");
    state().flashState = flashing ? 1 : -1;
    state().flashTrackers = {t};
    const COLORREF seen = Repainted(view, {{mark.x + 3, mark.y + 1}})[0];
    state().flashState = -1;
    state().flashTrackers.clear();
    return seen;
  };
  EXPECT_NE(beside(false, false), PrefColor(UiColor::View3DOtherTrackers) & 0xFFFFFF);
  EXPECT_EQ(beside(true, false), PrefColor(UiColor::View3DSelectedTrackers) & 0xFFFFFF);
  EXPECT_EQ(beside(false, true), PrefColor(UiColor::FlashOn) & 0xFFFFFF);
  drive::Screenshot(view, "viewport_other_object_selected_dc");
}

// The axis triad shows the world's axes, also while the view follows the active camera in its own coordinates: in a
// Top view X is the red arrow from 14 pixels in from the left and bottom edges, 28 pixels to the right.
TEST_F(ViewportViewTest, TheAxisTriadKeepsTheWorldsAxesInObjectCoordinates) {
  ViewportMapping mapping;
  const HWND view = ShowPaintedTop(mapping);
  ASSERT_TRUE(view);
  const POINT onX{14 + 20, mapping.height - 14};
  constexpr COLORREF kRed = 0x0000FF;
  EXPECT_EQ(Repainted(view, {onX})[0], kRed);
  Transform pose;
  scene().GetObjDisplayTransform(scene().ActiveObject(), scene().CurrentFrame(), pose);
  ASSERT_GT(std::abs(pose[0][1]) + std::abs(pose[1][0]), 0.1) << "the camera is turned in the view's plane";
  scene().tool_cosys = 1;
  EXPECT_EQ(Repainted(view, {onX})[0], kRed);
  scene().tool_cosys = 0;
}

// The world axes are the grid's zero lines, x = W/2 + round(-cx k) and y = H/2 + round(cy k); in object coordinates
// these are not where the world origin's image falls, and the axes stay on the grid's lines.
TEST_P(ViewportPictureTest, TheWorldAxesLieOnTheGridsZeroLinesInObjectCoordinates) {
  ViewportMapping mapping;
  const HWND view = Show(mapping);
  ASSERT_TRUE(view);
  // An active object placed 80 pixels across and 60 up from the world origin.
  Vector offset;
  offset[mapping.axes.across] = mapping.axes.acrossSign * 80 / mapping.pixelsPerUnit;
  offset[mapping.axes.up] = mapping.axes.upSign * 60 / mapping.pixelsPerUnit;
  scene().Begin();
  const int object = scene().NewObject();
  scene().SetObjTransform(object, scene().CurrentFrame(), {Transform::Translation(offset)}, PATH_SEED);
  scene().Accept("Object");
  scene().SetActiveObject(object, true);
  scene().tool_cosys = 1;
  ViewportMapping local = mapping;
  local.local = ViewportLocal(scene(), scene().CurrentFrame());
  const MvPoint origin = local.ToWindow({});
  const int axisX = mapping.width / 2 + int(std::lrint(-mapping.centerAcross * mapping.pixelsPerUnit));
  const int axisY = mapping.height / 2 + int(std::lrint(mapping.centerUp * mapping.pixelsPerUnit));
  ASSERT_GT(std::abs(origin.x - axisX), 6) << "the active object moves the origin's image off the zero line";
  ASSERT_GT(std::abs(origin.y - axisY), 6);
  ASSERT_TRUE(axisX > 0 && axisX < mapping.width && axisY > 0 && axisY < mapping.height);
  std::vector<POINT> onAxes, offAxes;
  for (int i = 1; i < 20; ++i) {
    const int x = mapping.width * i / 20, y = mapping.height * i / 20;
    onAxes.insert(onAxes.end(), {POINT{axisX, y}, POINT{x, axisY}});
    offAxes.insert(offAxes.end(), {POINT{int(std::lround(origin.x)), y}, POINT{x, int(std::lround(origin.y))}});
  }
  const COLORREF axes = PrefColor(UiColor::View3D3DAxes) & 0xFFFFFF;
  const auto count = [&](const std::vector<POINT>& points) {
    return std::ranges::count(Repainted(view, points), axes);
  };
  EXPECT_GE(count(onAxes), 30);
  EXPECT_LE(count(offAxes), 4);
  drive::Screenshot(view, OpenGL() ? "viewport_object_axes_gl" : "viewport_object_axes_dc");
  scene().tool_cosys = 0;
  scene().SetActiveObject(0, true);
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

  // Unsolved, with only a seed key at the frame, it is drawn at its displayed placement all the same.
  scene().Begin();
  scene().ClearObjSolvedPath(camera);
  scene().SetObjTransform(camera, frame, {pose}, PATH_SEED);
  scene().Accept("Seed only");
  Transform solved;
  ASSERT_LT(scene().GetObjSolveTransform(camera, frame, solved), KEY_VALID);
  const std::vector<COLORREF> seeded = Repainted(view, around);
  EXPECT_NE(std::ranges::find(seeded, colour), seeded.end());
  scene().Undo();
}

// A moving object that nothing places at the frame is still drawn, where picking finds it.
TEST_F(ViewportViewTest, AnObjectWithoutAPlacementIsDrawnWherePickingFindsIt) {
  ViewportMapping mapping;
  const HWND view = ShowPaintedTop(mapping);
  ASSERT_TRUE(view);
  const int frame = scene().CurrentFrame();
  scene().Begin();
  const int object = scene().NewObject();
  // A new object starts with a key; without it nothing places the object at any frame.
  const int shot = scene().GetObjShot(object);
  for (int f = scene().GetShotStart(shot); f <= scene().GetShotEnd(shot); ++f)
    for (const PathKind path : {PATH_SEED, PATH_SOLVED}) scene().SetObjTransform(object, f, {{}, KEY_NONE}, path);
  scene().Accept("Unplaced");
  Transform unplaced;
  ASSERT_LT(scene().GetObjDisplayTransform(object, frame, unplaced), KEY_VALID);
  const MvPoint origin = mapping.ToWindow(unplaced.t);
  std::optional<POINT> hit;
  for (int dy = -40; dy <= 40 && !hit; ++dy)
    for (int dx = -40; dx <= 40 && !hit; ++dx) {
      const POINT at{int(std::lround(origin.x)) + dx, int(std::lround(origin.y)) + dy};
      if (at.x < 4 || at.y < 4 || at.x >= mapping.width - 4 || at.y >= mapping.height - 4) continue;
      if (const ThingPtr found = ViewportPick(scene(), mapping, frame, {at.x, at.y});
          found && found->ObjectIndex() == object)
        hit = at;
    }
  ASSERT_TRUE(hit);
  std::vector<POINT> around;
  for (int dy = -4; dy <= 4; ++dy)
    for (int dx = -4; dx <= 4; ++dx) around.push_back({hit->x + dx, hit->y + dy});
  const COLORREF colour = scene().Get<int>(OBJECT, object, OBJ_COLOR) & 0xFFFFFF;
  const std::vector<COLORREF> drawn = Repainted(view, around);
  EXPECT_NE(std::ranges::find(drawn, colour), drawn.end());
  scene().Undo();
}

// An unsolved object's path joins the positions the view shows it at, here its seed keys.
TEST_F(ViewportViewTest, AnUnsolvedPathJoinsItsSeedKeys) {
  ViewportMapping mapping;
  const HWND view = ShowPaintedTop(mapping);
  ASSERT_TRUE(view);
  const int camera = 0;
  const MvPoint a = mapping.FromWindow(mapping.width * 0.2, mapping.height * 0.85);
  const MvPoint b = mapping.FromWindow(mapping.width * 0.8, mapping.height * 0.85);
  scene().Begin();
  scene().ClearObjSolvedPath(camera);
  scene().SetObjTransform(camera, 2, {Transform::Translation({a.x, a.y, 0})}, PATH_SEED);
  scene().SetObjTransform(camera, 3, {Transform::Translation({b.x, b.y, 0})}, PATH_SEED);
  scene().Accept("Seed path");
  Transform solved;
  ASSERT_LT(scene().GetObjSolveTransform(camera, 2, solved), KEY_VALID);
  // The middle of the line from (0.2 w, 0.85 h) to (0.8 w, 0.85 h).
  const POINT middle{int(std::lround(mapping.width * 0.5)), int(std::lround(mapping.height * 0.85))};
  std::vector<POINT> around;
  for (int dy = -1; dy <= 1; ++dy) around.push_back({middle.x, middle.y + dy});
  scene().show_obj_color_path = 0;
  scene().show_path = 1;
  const COLORREF pathColour = PrefColor(UiColor::PerspCameraObjectPaths) & 0xFFFFFF;
  const std::vector<COLORREF> pixels = Repainted(view, around);
  EXPECT_NE(std::ranges::find(pixels, pathColour), pixels.end());
  scene().Undo();
}

// A tracker's link to its solved target is drawn over the tracker's own mark.
TEST_F(ViewportViewTest, TheLinkLineGoesOverTheTrackersMark) {
  ViewportMapping mapping;
  const HWND view = ShowPaintedTop(mapping);
  ASSERT_TRUE(view);
  const int tracker = LoneTracker(mapping);
  ASSERT_GE(tracker, 0);
  const int target = tracker == 0 ? 1 : 0;
  scene().Begin();
  scene().Put(target, TRACKER, tracker, TRACKER_LINK);
  scene().Accept("Link");
  // Without an axis lock: the link alone draws the line.
  ASSERT_TRUE(scene().Get<int>(TRACKER, target, TRACKER_ISSOLVED));
  const int flags = scene().view_flags;
  scene().view_flags = flags & ~VIEW_SEEDS;  // the seed's + would cover the middle
  const std::vector<COLORREF> centre = Repainted(view, {PixelOf(mapping, tracker)});
  EXPECT_EQ(centre[0], PrefColor(UiColor::TrackerLinkedTargetTracker) & 0xFFFFFF);
  scene().view_flags = flags;
  scene().Undo();
}

// On a device context every mesh is drawn before any pivot square, so that a later mesh's wireframe does not cover an
// earlier mesh's square; with OpenGL the meshes come in index order, selected or not, each followed by its square. A
// box 8 pixels across, whose wireframe lines lie one pixel apart and which is later in index order, stands on the
// selected empty mesh's square: with OpenGL it covers the square's side.
TEST_P(ViewportPictureTest, APivotSquareLiesOverTheLaterMeshesOnADeviceContext) {
  ViewportMapping mapping;
  const HWND view = Show(mapping);
  ASSERT_TRUE(view);
  const MvPoint corner = mapping.FromWindow(mapping.width * 0.8, mapping.height * 0.2);
  const double side = 8 / mapping.pixelsPerUnit;
  scene().Begin();
  scene().ClearTkSelection();
  const int empty = NewMesh(scene());
  scene().Put(1, MESH, empty, MESH_SHOW);
  SetMeshOwnTransform(scene(), empty, Transform::Translation({corner.x, corner.y, 0}));
  const int box = NewShapeMesh(scene(), MeshKind::Box);
  SetMeshOwnTransform(scene(), box,
                      Transform::Translation({corner.x, corner.y, 0}) * Transform::Scaling({side, side, side}));
  scene().Put(int(PackColor(0, 255, 255)), MESH, box, MESH_COLOR);
  SelectMesh(scene(), empty, true);
  scene().Accept("Meshes");
  scene().tool_type = 1;
  scene().should_lock = 1;
  const MvPoint at = mapping.ToWindow({corner.x, corner.y, 0});
  const int x = int(std::lround(at.x)), y = int(std::lround(at.y));
  std::vector<POINT> side_;
  for (int dy = -3; dy <= 3; ++dy) side_.push_back({x - 4, y + dy});
  const COLORREF pivot = PrefColor(UiColor::View3DPivotPoint) & 0xFFFFFF;
  const std::vector<COLORREF> seen = Repainted(view, side_);
  drive::Screenshot(view, OpenGL() ? "viewport_pivot_order_gl" : "viewport_pivot_order_dc");
  EXPECT_EQ(std::ranges::count(seen, pivot), OpenGL() ? 0 : 7);
  scene().tool_type = 0;
  scene().should_lock = 0;
}

// On a device context an extra point's X has the tracker line width; with OpenGL it is one pixel wide. The pixel 1.4
// pixels beside an arm is reached by a 4-pixel line only.
TEST_P(ViewportPictureTest, AnExtraPointsXTakesTheLineWidthOnADeviceContext) {
  ViewportMapping mapping;
  const HWND view = Show(mapping);
  ASSERT_TRUE(view);
  const MvPoint corner = mapping.FromWindow(mapping.width * 0.15, mapping.height * 0.15);
  AddShownExtraPoint(scene(), corner);
  const MvPoint at = mapping.ToWindow({corner.x, corner.y, 0});
  const POINT beside{int(std::lround(at.x)) + 3, int(std::lround(at.y)) + 1};
  const auto reached = [&](int width) {
    const ScopedPref thick(Pref::thicker, width);
    return Repainted(view, {beside})[0] == RGB(255, 0, 255);
  };
  EXPECT_FALSE(reached(0));
  EXPECT_FALSE(reached(1));
  EXPECT_EQ(reached(4), !OpenGL());
}

// While only selected trackers are shown, a device context draws no unselected tracker; OpenGL still draws it.
TEST_P(ViewportPictureTest, OnlySelectedTrackersLeavesTheOthersOutOnADeviceContext) {
  ViewportMapping mapping;
  const HWND view = Show(mapping);
  ASSERT_TRUE(view);
  const int t = LoneTracker(mapping);
  ASSERT_GE(t, 0);
  scene().Begin();
  scene().ClearTkSelection();
  scene().Put(int(PackColor(255, 0, 255)), TRACKER, t, TRACKER_COLOR);
  scene().Accept("Colour");
  const POINT mark = PixelOf(mapping, t), onArm{mark.x + 3, mark.y + 3};
  const auto shown = [&](int taffy, bool selected) {
    scene().Begin();
    scene().Put(int(selected), TRACKER, t, TRACKER_ISSEL);
    scene().Accept("Mark");
    scene().taffy_flags = taffy;
    return Repainted(view, {onArm})[0];
  };
  const COLORREF own = RGB(255, 0, 255), selected = PrefColor(UiColor::View3DSelectedTrackers) & 0xFFFFFF;
  EXPECT_EQ(shown(0, false), own);
  EXPECT_EQ(shown(TAFFY_ONLY_SELECTED, false) == own, OpenGL());
  EXPECT_EQ(shown(TAFFY_ONLY_SELECTED, true), selected);
  scene().taffy_flags = 0;
}

// A solved dot on a device context is as wide as the tracker's lines, one pixel for widths 0 and 1.
TEST_F(ViewportViewTest, ASolvedDotIsAsWideAsTheTrackersLines) {
  ViewportMapping mapping;
  const HWND view = ShowPaintedTop(mapping);
  ASSERT_TRUE(view);
  const int t = LoneTracker(mapping);
  ASSERT_GE(t, 0);
  scene().Begin();
  scene().ClearTkSelection();
  scene().Put(int(PackColor(255, 0, 255)), TRACKER, t, TRACKER_COLOR);
  scene().Accept("Colour");
  scene().taffy_flags = TAFFY_SOLVED_DOTS;
  const POINT c = PixelOf(mapping, t);
  const std::vector<POINT> row = {c, {c.x - 1, c.y}, {c.x + 1, c.y}, {c.x - 3, c.y}, {c.x + 3, c.y}};
  const auto dot = [&](int width) {
    const ScopedPref thick(Pref::thicker, width);
    std::vector<bool> set;
    for (const COLORREF pixel : Repainted(view, row)) set.push_back(pixel == RGB(255, 0, 255));
    return set;
  };
  EXPECT_EQ(dot(0), (std::vector<bool>{true, false, false, false, false}));
  EXPECT_EQ(dot(1), (std::vector<bool>{true, false, false, false, false}));
  EXPECT_EQ(dot(4), (std::vector<bool>{true, true, true, false, false}));
  scene().taffy_flags = 0;
}

// In a Top view the X arrow lies level. On a device context its label stands on the arrow's line, its bottom at the
// tip; with OpenGL it hangs below, its top at the tip.
TEST_P(ViewportPictureTest, ALevelAxisArrowsLabelStandsAboveItOnADeviceContext) {
  ViewportMapping mapping;
  const HWND view = Show(mapping);
  ASSERT_TRUE(view);
  const int tipY = mapping.height - 14;
  std::vector<POINT> above, below;
  for (int x = 43; x <= 56; ++x)
    for (int d = 1; d <= 12; ++d) above.push_back({x, tipY - d}), below.push_back({x, tipY + d});
  const auto red = [&](const std::vector<POINT>& points) {
    return std::ranges::count_if(Repainted(view, points), [](COLORREF c) {
      return (c & 0xFF) > 0xB0 && (c >> 8 & 0xFF) < 0x60 && (c >> 16 & 0xFF) < 0x60;
    });
  };
  drive::Screenshot(view, OpenGL() ? "viewport_triad_gl" : "viewport_triad_dc");
  EXPECT_EQ(red(above) > 3, !OpenGL());
  EXPECT_EQ(red(below) > 3, OpenGL());
}

// While pivots are edited, a device context draws a GeoH object's bone and its pivot square at its pivot, where
// picking takes it; OpenGL draws both at the object's displayed placement.
TEST_P(ViewportPictureTest, AGeoHObjectIsDrawnAtItsPivotWhilePivotsAreEditedOnADeviceContext) {
  ViewportMapping mapping;
  const HWND view = Show(mapping);
  ASSERT_TRUE(view);
  const int frame = scene().CurrentFrame();
  const Vector base = *scene().GetTkSolvedWorld(0, frame);
  Vector across, down;
  across[mapping.axes.across] = mapping.axes.acrossSign * 80 / mapping.pixelsPerUnit;
  down[mapping.axes.up] = -mapping.axes.upSign * 60 / mapping.pixelsPerUnit;
  scene().Begin();
  const int parent = scene().NewGeoHObject(0, frame), child = scene().NewGeoHObject(0, frame, parent);
  scene().SetGeoPivot(parent, Transform::Translation(base));
  scene().SetGeoPivot(child, Transform::Translation(across));
  scene().SetGeoKeyFrame(parent, frame, false);
  ASSERT_TRUE(GeoHTrack(scene(), parent, frame, kGeoSceneDirection, true));
  // The parent's pivot moves away from where it stands.
  scene().SetGeoPivot(parent, Transform::Translation(base + down));
  scene().Put(int(PackColor(255, 0, 255)), OBJECT, parent, OBJ_COLOR);
  scene().ClearTkSelection();
  scene().Accept("Rig");
  const MvPoint p = mapping.ToWindow(scene().GetGeoPivotW(parent, frame).t);
  const POINT pivot{int(std::lround(p.x)), int(std::lround(p.y))};
  std::vector<POINT> around;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) around.push_back({pivot.x + dx, pivot.y + dy});
  const auto drawnAtPivot = [&](int editPivots) {
    scene().edit_pivots = editPivots;
    const std::vector<COLORREF> pixels = Repainted(view, around);
    return std::ranges::find(pixels, RGB(255, 0, 255)) != pixels.end();
  };
  EXPECT_FALSE(drawnAtPivot(0));
  EXPECT_EQ(drawnAtPivot(1), !OpenGL());
  const ThingPtr picked = ViewportPick(scene(), mapping, frame, {pivot.x, pivot.y});
  ASSERT_TRUE(picked);
  EXPECT_EQ(picked->ObjectIndex(), parent);
  drive::Screenshot(view, OpenGL() ? "viewport_geoh_pivot_gl" : "viewport_geoh_pivot_dc");

  // Rotating the locked selection, its pivot square stands with its figure: with OpenGL at the displayed placement,
  // on a device context at the pivot, 60 pixels below it.
  scene().Begin();
  SelectThing(scene(), MakeThing(scene(), THING_OBJECT, parent).get());
  scene().Accept("Select");
  scene().tool_type = 1;
  scene().should_lock = 1;
  Transform shown;
  scene().GetObjDisplayTransform(parent, frame, shown);
  const COLORREF square = PrefColor(UiColor::View3DPivotPoint) & 0xFFFFFF;
  const auto squareAt = [&](const Vector& place) {
    const MvPoint at = mapping.ToWindow(place);
    return Repainted(view, {POINT{int(std::lround(at.x)) - 4, int(std::lround(at.y))}})[0] == square;
  };
  EXPECT_EQ(squareAt(shown.t), OpenGL());
  EXPECT_EQ(squareAt(scene().GetGeoPivotW(parent, frame).t), !OpenGL());
  drive::Screenshot(view, OpenGL() ? "viewport_geoh_pivot_square_gl" : "viewport_geoh_pivot_square_dc");
  scene().tool_type = 0;
  scene().should_lock = 0;
  scene().edit_pivots = 0;
  (void)child;
}

}  // namespace

// Selected meshes are drawn after the others, so where two wireframes cover the same pixels the selected one shows,
// whatever the meshes' index order, with pens and with the software renderer alike.
TEST_F(ViewportViewTest, ASelectedMeshLiesOverAnUnselectedOneDrawnOnTheSamePixels) {
  scene().openGLViewports = false;
  ViewportMapping mapping;
  const HWND view = ShowSolvedTop(mapping);
  ASSERT_TRUE(view);
  const double across = mapping.width / mapping.pixelsPerUnit / 10;
  const MvPoint corner = mapping.FromWindow(mapping.width * 0.3, mapping.height * 0.3);
  const auto boxAt = [&](PackedColor color) {
    const int mesh = NewShapeMesh(scene(), MeshKind::Box);
    Transform placement;
    placement.t = {corner.x, corner.y, 0};
    SetMeshTransform(scene(), mesh, scene().CurrentFrame(), placement);
    scene().Put(Vector(across / 2, across / 2, across / 2), MESH, mesh, MESH_SCALE);
    scene().Put(color, MESH, mesh, MESH_COLOR);
    return mesh;
  };
  const PackedColor selected = PrefColor(UiColor::SelectedMesh), other = PackColor(0, 128, 255);
  scene().Begin();
  const int first = boxAt(PackColor(255, 128, 0));
  boxAt(other);
  SelectThing(scene(), MakeThing(scene(), THING_MESH, first).get());
  scene().Accept("Boxes");
  const MvPoint center{mapping.width * 0.3, mapping.height * 0.3};
  for (const bool software : {false, true}) {
    SCOPED_TRACE(software ? "software" : "pens");
    scene().softwareMeshRender = software;
    scene().RedrawAll();
    drive::Settle();
    std::vector<COLORREF> pixels;
    ChangedPixels(view, center, across * mapping.pixelsPerUnit, {}, &pixels);
    EXPECT_GT(std::ranges::count(pixels, COLORREF(selected)), 0);
    EXPECT_EQ(std::ranges::count(pixels, COLORREF(other)), 0);
    if (software) drive::Screenshot(nullptr, "viewport_selected_on_top_software");
  }
  scene().softwareMeshRender = false;
}
