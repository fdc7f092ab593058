// The 3-D panel's X, Y and Z spinners show and edit the selection as its own handle does: a mesh's placement within
// its host, in the scene's axis setting, and only what the selection can do.
#include <gtest/gtest.h>

#include "core/math/handed.h"
#include "core/platform/ids/mesh_control_ids.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/primitives.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/interface_state.h"
#include "scene/items/scene_axes.h"
#include "scene/items/things/thing.h"
#include "support/app/app_test.h"
#include "ui/mesh/xyz_panel_fixture.h"
#include "ui/window/action_ids.h"
#include "widgets/controls/spinner.h"

namespace {

class XyzChannelsTest : public XyzPanelTest {
 protected:
  Spinner& Axis(int axis) {
    return *Spinner::Find(panel, axis == 0 ? IDC_3D_SPNX : axis == 1 ? IDC_3D_SPNY : IDC_3D_SPNZ);
  }
  void Enter(int axis, double value) {
    SendMessage(Axis(axis).window, kMsgSpinnerEnter, reinterpret_cast<WPARAM>(&value), 0);
    drive::Settle();
  }
  void Show(int mode) {
    UiState(scene()).tool_type = mode;
    scene().RedrawAll();
    drive::Settle();
  }
};

// In a Y-up scene a box carried by a moving object shows its own placement, converted to the scene's axes, and a
// typed Y goes to the axis that the shown Y stands for.
TEST_F(XyzChannelsTest, AMeshShowsAndTakesItsPlacementWithinItsHostInTheScenesAxes) {
  scene().Begin();
  scene().Put(1, SCENE, SCENE_AXES);
  const int host = scene().NewObject();
  scene().SetObjTransform(host, 0, {Transform::Translation({10, 20, 30}), KEY_VALID}, PATH_SOLVED);
  const int box = NewShapeMesh(scene(), MeshKind::Box);
  scene().Put(host, MESH, box, MESH_PARENT);
  scene().Put(Transform::Translation({1, 2, 3}), MESH, box, MESH_TRANSFORM);
  SelectMesh(scene(), box, true);
  scene().Accept("Box on an object");
  Show(0);
  const HandedConverter axes = SceneHandedConverter(scene(), false);
  const Vector shown = TransformDirection({1, 2, 3}, axes.ToUser());
  ASSERT_NE(shown, (Vector{1, 2, 3}));
  for (int axis = 0; axis < 3; ++axis) {
    EXPECT_TRUE(Axis(axis).IsEnabled()) << axis;
    EXPECT_NEAR(Axis(axis).Value(), shown[axis], 1e-9) << axis;
  }
  Enter(1, 7);
  Vector wanted = shown;
  wanted.y = 7;
  const Vector stored = scene().Get<Transform>(MESH, box, MESH_TRANSFORM).t;
  const Vector expected = TransformDirection(wanted, axes.ToInternal());
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(stored[k], expected[k], 1e-9) << k;
}

// Each mode's spinners are on exactly when the selection can be edited so.
TEST_F(XyzChannelsTest, TheSpinnersAreOnOnlyForWhatTheSelectionCanDo) {
  scene().Begin();
  const int first = NewShapeMesh(scene(), MeshKind::Box), second = NewShapeMesh(scene(), MeshKind::Sphere);
  scene().Put(Transform::Translation({4, 0, 0}), MESH, second, MESH_TRANSFORM);
  scene().Accept("Two shapes");
  const auto select = [&](std::initializer_list<int> meshes, const Thing* other) {
    scene().Begin();
    SelectThing(scene(), nullptr);
    for (int mesh = 0; mesh < scene().Count(MESH); ++mesh) SelectMesh(scene(), mesh, false);
    for (const int mesh : meshes) SelectMesh(scene(), mesh, true);
    if (other) SelectThing(scene(), other);
    scene().Accept("Select");
  };
  struct Case {
    const char* what;
    std::initializer_list<int> meshes;
    bool camera;
    int mode;
    bool enabled, blank;
  };
  const Case cases[] = {
      {"two meshes, Move", {0, 1}, false, 0, true, true},  // apart: no shared value, amounts to add
      {"two meshes, Rotate", {0, 1}, false, 1, false, true}, {"two meshes, Scale", {0, 1}, false, 2, false, true},
      {"one box, Segments", {0}, false, 3, true, false},     {"one box, Pivot", {0}, false, 4, true, false},
      {"the camera, Rotate", {}, true, 1, true, false},      {"the camera, Scale", {}, true, 2, false, false},
      {"the camera, Segments", {}, true, 3, false, false},
  };
  ASSERT_EQ(first, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ThingPtr camera = MakeThing(scene(), THING_CAMERA, 0);
    select(c.meshes, c.camera ? camera.get() : nullptr);
    Show(c.mode);
    for (int axis = 0; axis < 3; ++axis) {
      EXPECT_EQ(Axis(axis).IsEnabled(), c.enabled) << axis;
      EXPECT_EQ(Axis(axis).blank, c.blank) << axis;
    }
  }
}

}  // namespace
