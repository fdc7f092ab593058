// The manipulator on a GeoH parent with one child: moves and turns take the pose at a key frame with Adjust Rig, or the
// pivot with Edit Pivots (the child kept in place with Lock Children); a uniform scale only with the whole path. Each
// drag is one undo step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/ids/perspective_command_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/ids/perspective_pref_ids.h"
#include "engine/geoh/geoh_track.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/primitives.h"
#include "scene/items/attributes/light.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/interface_state.h"
#include "scene/items/mrvi.h"
#include "scene/items/things/thing.h"
#include "scene/items/things/thing_kind.h"
#include "support/app/app_test.h"
#include "support/core/scoped_pref.h"
#include "support/windows/floating_perspective.h"
#include "ui/perspective/perspect.h"
#include "ui/viewports/viewport_edit.h"
#include "ui/window/window_hooks.h"

namespace {

constexpr int kFrames = 10, kFrame = 4;
const Vector kBone{10, 0, 0};

class PerspectGeoHDragTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    SetPref(Pref::perModeToggleMode, 0);
    scene().Begin();
    scene().SetShotFrameCount(0, kFrames);
    scene().SetShotEnd(0, kFrames - 1);
    parent = scene().NewGeoHObject(0, kFrame);
    child = scene().NewGeoHObject(0, kFrame, parent);
    scene().SetGeoPivot(child, Transform::Translation(kBone));
    scene().SetGeoKeyFrame(parent, kFrame, false);
    for (int f = 0; f < kFrames; ++f) EXPECT_TRUE(GeoHTrack(scene(), parent, f, kGeoSceneDirection, true));
    SelectThing(scene(), MakeThing(scene(), THING_OBJECT, parent).get());
    scene().SetFrame(kFrame);
    scene().Accept("Rig");
    Send(IDM_LAUNCH_PERSP);
    window = PlaceFloatingPerspective(640, 400);
    ASSERT_TRUE(window);
    view = Perspect::Of(window);
    ASSERT_TRUE(view);
  }

  Vector Solved(int object) {
    Transform xf;
    scene().GetObjSolveTransform(object, kFrame, xf);
    return xf.t;
  }
  std::string LastStep() {
    std::string name;
    scene().UndoName(name);
    return name;
  }
  /// Shows the handles and finds the pixels on each of them, searching outward from the handles' centre.
  std::map<ManipulatorComponent, std::vector<POINT>> Handles(ManipulatorMode set) {
    view->display.handles = set;
    view->SetupView(view->Frame());
    drive::Settle();
    EXPECT_TRUE(view->PlaceManipulator());
    std::map<ManipulatorComponent, std::vector<POINT>> found;
    const std::optional<MvPoint> centre = view->ToWindow(view->manipulator.Pivot().t);
    if (!centre) return found;
    for (int r = 0; r < 400; r += 4)
      for (int a = 0; a < 32; ++a) {
        const MvPoint p{std::round(centre->x + r * std::cos(a * kPi / 16)),
                        std::round(centre->y + r * std::sin(a * kPi / 16))};
        if (const ManipulatorComponent hit = view->HandleAt(p); hit != ManipulatorComponent::Null)
          found[hit].push_back(POINT{int(p.x), int(p.y)});
      }
    return found;
  }
  std::optional<POINT> Handle(ManipulatorMode set, ManipulatorComponent component) {
    const auto found = Handles(set);
    const auto at = found.find(component);
    if (at == found.end()) return std::nullopt;
    return at->second[at->second.size() / 2];
  }

  int parent = -1, child = -1;
  HWND window = nullptr;
  Perspect* view = nullptr;
  const ScopedPref handleSize{Pref::manipulatorSize, 120};
};

TEST_F(PerspectGeoHDragTest, AMoveWithAdjustRigPosesTheParentAtAKeyFrame) {
  scene().adjust_rig = 1;
  const std::optional<POINT> at = Handle(ManipulatorMode::Position, ManipulatorComponent::PositionX);
  ASSERT_TRUE(at);
  drive::Drag(window, *at, {at->x + 60, at->y + 10});
  ASSERT_EQ(LastStep(), "3D X Position Edit");
  const Vector moved = Solved(parent);
  EXPECT_GT(std::abs(moved.x), 0.5);
  EXPECT_NEAR(moved.y, 0, 1e-9);
  EXPECT_NEAR(moved.z, 0, 1e-9);
  EXPECT_LT(Length(Solved(child) - (moved + kBone)), 1e-6);
  EXPECT_TRUE(scene().IsGeoKeyFrame(parent, kFrame));
  scene().Undo();
  EXPECT_LT(Length(Solved(parent)), 1e-12);
  EXPECT_FALSE(scene().IsGeoKeyFrame(parent, kFrame));
}

// The handle under the resting pointer is drawn highlighted, and no longer once the pointer leaves it.
TEST_F(PerspectGeoHDragTest, TheHandleUnderThePointerIsHighlighted) {
  const std::optional<POINT> at = Handle(ManipulatorMode::Position, ManipulatorComponent::PositionX);
  ASSERT_TRUE(at);
  SendMessage(window, WM_MOUSEMOVE, 0, LPARAM((at->y & 0xFFFF) << 16 | (at->x & 0xFFFF)));
  EXPECT_EQ(view->manipulator.highlighted, ManipulatorComponent::PositionX);
  SendMessage(window, WM_MOUSEMOVE, 0, LPARAM(3 << 16 | 3));
  EXPECT_EQ(view->manipulator.highlighted, ManipulatorComponent::Null);
}

// While a handle is held the scene says which, and the viewports' OpenGL paint leaves out the locked selection's
// pivot square (a camera keeps its own); clicks on the square still find it. The release clears both.
TEST_F(PerspectGeoHDragTest, AHeldHandleHidesTheSelectionsPivotSquareUntilTheRelease) {
  ShowViewLayout(scene(), "Top");
  drive::Settle();
  scene().should_lock = 1;
  scene().tool_type = 1;
  const std::optional<POINT> at = Handle(ManipulatorMode::Position, ManipulatorComponent::PositionX);
  ASSERT_TRUE(at);
  EXPECT_TRUE(PivotSquareDrawnGL(scene(), false, false, true));
  drive::MouseDown(window, *at);
  drive::MouseMove(window, {at->x + 30, at->y + 5});
  EXPECT_EQ(scene().handleDrag, 1);
  EXPECT_EQ(scene().handleDragIndex, int(ManipulatorComponent::PositionX));
  EXPECT_FALSE(PivotSquareDrawnGL(scene(), false, false, true));
  EXPECT_TRUE(PivotSquareDrawnGL(scene(), false, true, false)) << "a camera keeps its square";
  EXPECT_TRUE(PivotSquareApplies(scene(), false, false, true)) << "clicks still find the square";
  scene().RedrawAll();
  drive::Settle();
  drive::Screenshot(nullptr, "viewport_pivot_while_handle_held");
  drive::MouseUp(window, {at->x + 30, at->y + 5});
  EXPECT_EQ(scene().handleDrag, 0);
  EXPECT_EQ(scene().handleDragIndex, -1);
  EXPECT_TRUE(PivotSquareDrawnGL(scene(), false, false, true));
  scene().should_lock = 0;
  scene().tool_type = 0;
}

TEST_F(PerspectGeoHDragTest, AMoveWithEditPivotsCarriesTheChildUnlessItIsLocked) {
  scene().edit_pivots = 1;
  for (const bool lock : {false, true}) {
    SCOPED_TRACE(lock ? "lock children" : "children follow");
    scene().lock_children = lock;
    const std::optional<POINT> at = Handle(ManipulatorMode::Position, ManipulatorComponent::PositionX);
    ASSERT_TRUE(at);
    drive::Drag(window, *at, {at->x + 60, at->y + 10});
    ASSERT_EQ(LastStep(), "3D X Position Edit");
    const Vector pivot = scene().GetGeoPivotW(parent, kFrame).t;
    EXPECT_GT(std::abs(pivot.x), 0.5);
    EXPECT_NEAR(pivot.y, 0, 1e-9);
    EXPECT_LT(Length(Solved(parent) - pivot), 1e-6) << "the rig is solved on its new pivot";
    const Vector childPivot = scene().GetGeoPivotW(child, kFrame).t;
    EXPECT_LT(Length(childPivot - (lock ? kBone : pivot + kBone)), 1e-6);
    EXPECT_FALSE(scene().IsGeoKeyFrame(parent, kFrame));
    scene().Undo();
    EXPECT_LT(Length(scene().GetGeoPivotW(parent, kFrame).t), 1e-12);
  }
}

TEST_F(PerspectGeoHDragTest, AMoveWithEditPivotsMovesAMeshsOriginAndLeavesItsVertices) {
  scene().Begin();
  const int mesh = NewShapeMesh(scene(), MeshKind::Box);
  SelectThing(scene(), MakeThing(scene(), THING_MESH, mesh).get());
  scene().Accept("Box");
  const auto worldVertex = [&](int vertex) {
    const Vector scale = scene().Get<Vector>(MESH, mesh, MESH_SCALE);
    return TransformPoint(ComponentProduct(scene().List<Vector>(MESH, mesh, MESH_VTX)[vertex], scale),
                          GetMeshTransform(scene(), mesh, kFrame));
  };
  const Vector before = worldVertex(3);
  const Vector origin = GetMeshTransform(scene(), mesh, kFrame).t;
  scene().edit_pivots = 1;
  const std::optional<POINT> at = Handle(ManipulatorMode::Position, ManipulatorComponent::PositionX);
  ASSERT_TRUE(at);
  drive::Drag(window, *at, {at->x + 60, at->y + 10});
  const Vector moved = GetMeshTransform(scene(), mesh, kFrame).t - origin;
  EXPECT_GT(std::abs(moved.x), 0.05);
  EXPECT_NEAR(moved.y, 0, 1e-9);
  EXPECT_LT(Length(worldVertex(3) - before), 1e-6) << "the vertices keep their world positions";
}

// With local-coordinate handles a directional light's handles follow the light's own axes: side, up and toward its
// direction, here along (0.28, 0.96, 0), ahead of the viewer. Worked by hand: side = z x d normalised =
// (-0.96, 0.28, 0), up = d x side = (0, 0, 1). Dragging the X arrow moves the light along its side axis alone.
TEST_F(PerspectGeoHDragTest, ADirectionalLightsLocalHandlesFollowItsOwnAxes) {
  const Vector direction{0.28, 0.96, 0}, side{-0.96, 0.28, 0}, up{0, 0, 1};
  scene().Begin();
  const int light = scene().NewLight();
  scene().Put(LITE_KIND_DIRECTIONAL, LITE, light, LITE_KIND);
  scene().Put(1, LITE, light, LITE_SHOW);
  const Vector position = direction * 40;
  scene().Put(position, LITE, light, LITE_POS);
  scene().Put(int(LITE_TIMODE_LOCK), LITE, light, LITE_TIMODE);
  SelectThing(scene(), MakeThing(scene(), THING_LIGHT, PackThingIndex(light)).get());
  scene().Accept("Directional light");
  ASSERT_EQ(scene().local_handles, 0);
  SendMessage(window, WM_COMMAND, IDM_PERSP_LOCALHAN, 0);
  ASSERT_EQ(scene().local_handles, 1);
  const std::optional<POINT> at = Handle(ManipulatorMode::Position, ManipulatorComponent::PositionX);
  ASSERT_TRUE(at);
  const Transform& pivot = view->manipulator.Pivot();
  EXPECT_LT(Length(pivot.row[0] - side), 1e-9);
  EXPECT_LT(Length(pivot.row[1] - up), 1e-9);
  EXPECT_LT(Length(pivot.row[2] - direction), 1e-9);
  // The handles still stand at the light's direction from the viewer.
  EXPECT_LT(Length(pivot.t - (view->Eye().worldFromEye.t + position)), 1e-9);
  Redraw(window);
  drive::Screenshot(window, "perspective_directional_light_local_handles");
  // Drag outward along the arrow as drawn.
  const MvPoint centre = *view->ToWindow(pivot.t);
  const double dx = at->x - centre.x, dy = at->y - centre.y, reach = std::hypot(dx, dy);
  ASSERT_GT(reach, 1);
  drive::Drag(window, *at, {at->x + int(std::lround(50 * dx / reach)), at->y + int(std::lround(50 * dy / reach))});
  const Vector moved = scene().Get<Vector>(LITE, light, LITE_POS) - position;
  EXPECT_GT(Length(moved), 1e-3);
  EXPECT_LT(Length(Cross(moved, side)), 1e-9 * std::max(1.0, Length(moved))) << "along the light's own X alone";
  EXPECT_GT(Dot(moved, side), 0) << "outward along the arrow";
}

TEST_F(PerspectGeoHDragTest, ATurnWithAdjustRigTurnsTheBoneAboutTheParent) {
  scene().adjust_rig = 1;
  // The outer ring turns about the line of sight.
  const std::optional<POINT> at = Handle(ManipulatorMode::Rotation, ManipulatorComponent::Rotation);
  ASSERT_TRUE(at);
  // Along the ring: across the line from the centre.
  const MvPoint centre = *view->ToWindow(view->manipulator.Pivot().t);
  const double dx = at->x - centre.x, dy = at->y - centre.y, length = std::hypot(dx, dy);
  drive::Drag(window, *at, {at->x - int(std::lround(40 * dy / length)), at->y + int(std::lround(40 * dx / length))});
  ASSERT_EQ(LastStep(), "3D Rotation Edit");
  EXPECT_LT(Length(Solved(parent)), 1e-6) << "a turn about its own joint leaves the parent in place";
  const Vector end = Solved(child);
  EXPECT_NEAR(Length(end), Length(kBone), 1e-6);
  EXPECT_GT(Length(end - kBone), 0.1);
  EXPECT_TRUE(scene().IsGeoKeyFrame(parent, kFrame));
  scene().Undo();
  EXPECT_LT(Length(Solved(child) - kBone), 1e-9);
}

TEST_F(PerspectGeoHDragTest, AUniformScaleActsOnlyOnTheWholePath) {
  // Without "move whole" the scale handles show no outer circle to scale by.
  EXPECT_EQ(Handles(ManipulatorMode::Scale).count(ManipulatorComponent::SizeAlt), 0u);
  scene().affect_whole = 1;
  const auto scales = Handles(ManipulatorMode::Scale);
  std::string seen;
  for (const auto& [component, points] : scales) seen += std::to_string(int(component)) + " ";
  const auto centre = scales.find(ManipulatorComponent::SizeAlt);
  ASSERT_NE(centre, scales.end()) << seen;
  const std::optional<POINT> at = centre->second.front();
  drive::Drag(window, *at, {at->x + 40, at->y - 40});
  ASSERT_EQ(LastStep(), "3D Size Edit");
  EXPECT_GT(Length(Solved(child) - kBone), 0.1);
  EXPECT_LT(Length(Solved(parent)), 1e-9);
  scene().Undo();
  EXPECT_LT(Length(Solved(child) - kBone), 1e-9);
}

// With every handle shown and the whole path moved, pulling the outer circle out by a tenth scales the whole at once
// and the circle grows with it, while the drag may still become a turn; circling the pivot then makes it one.
TEST_F(PerspectGeoHDragTest, TheOuterCircleFollowsASizeDragThatATurnCanStillDecide) {
  scene().affect_whole = 1;
  // Small enough handles for the whole circle to show in the view.
  const ScopedPref smaller{Pref::manipulatorSize, 40};
  const auto handles = Handles(ManipulatorMode::Transform);
  const auto size = handles.find(ManipulatorComponent::Size);
  ASSERT_NE(size, handles.end());
  const POINT at = size->second.front();
  const MvPoint centre = *view->ToWindow(view->manipulator.Pivot().t);
  const auto circleRadius = [this, &centre] {
    const auto pieces = view->manipulator.Pieces(view->ManipEye());
    for (const ManipulatorPiece& piece : pieces)
      if (piece.component == ManipulatorComponent::Size && piece.kind == ManipulatorPiece::Kind::LineStrip)
        return Length(*view->ToWindow(piece.points.front()) - centre);
    return 0.0;
  };
  const double before = circleRadius();
  ASSERT_GT(before, 20);
  const double dx = at.x - centre.x, dy = at.y - centre.y, pressed = std::hypot(dx, dy);
  const POINT out{int(std::lround(centre.x + dx * 1.1)), int(std::lround(centre.y + dy * 1.1))};
  const double factor = std::hypot(out.x - centre.x, out.y - centre.y) / pressed;
  InvalidateRect(window, nullptr, false);
  drive::Settle();
  drive::Screenshot(nullptr, "perspect_size_drag_before");
  drive::MouseDown(window, at);
  drive::MouseMove(window, out);
  drive::Settle();
  EXPECT_EQ(view->manipulator.Dragged(), ManipulatorComponent::SizeAlt);
  EXPECT_NEAR(circleRadius(), before * factor, 0.5);
  EXPECT_GT(Length(Solved(child) - kBone), 0.1) << "the whole path is scaled already";
  drive::Screenshot(nullptr, "perspect_size_drag_undecided");
  // A quarter turn round the pivot at the press's distance.
  drive::MouseMove(window, {int(std::lround(centre.x - dy)), int(std::lround(centre.y + dx))});
  drive::Settle();
  EXPECT_EQ(view->manipulator.Dragged(), ManipulatorComponent::Rotation);
  drive::MouseUp(window, {int(std::lround(centre.x - dy)), int(std::lround(centre.y + dx))});
  EXPECT_EQ(LastStep(), "3D Rotation Edit");
}

}  // namespace
