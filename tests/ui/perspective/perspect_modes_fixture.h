// The perspective view's mouse-mode tests' fixture: a view of the test scene, the mouse handed to its tools, and
// the small scenes the modes work on.
#pragma once

#include "ui/perspective/perspect_modes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <utility>

#include "core/platform/ids/perspective_command_ids.h"
#include "core/platform/ids/viewports_command_ids.h"
#include "core/platform/messages.h"
#include "core/prefs/ids/perspective_pref_ids.h"
#include "engine/geoh/geoh_rig.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_edit.h"
#include "engine/mesh/mesh_geometry.h"
#include "engine/mesh/mesh_links.h"
#include "engine/mesh/mesh_pins.h"
#include "engine/mesh/primitives.h"
#include "perspect_test_meshes.h"
#include "scene/items/attributes/extra.h"
#include "scene/items/attributes/flex.h"
#include "scene/items/attributes/light.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/interface_state.h"
#include "scene/items/mrvi.h"
#include "scene/items/things/thing.h"
#include "support/app/app_test.h"
#include "support/core/scoped_pref.h"
#include "support/scene/solved_scene.h"
#include "ui/perspective/perspect.h"
#include "ui/perspective/perspect_drawing.h"
#include "ui/perspective/perspect_parameters.h"
#include "ui/perspective/perspect_preview.h"
#include "ui/window/commands.h"

inline constexpr double kDegree = 0.017453292519943295;

class PerspectModesTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    // Choosing the mode that is on again keeps it, without asking.
    SetPref(Pref::perModeToggleMode, 0);
    // The brushes are the program's, and a case before may have resized them.
    Brush() = PerspectBrush{};
    Alpha() = AlphaBrush{};
  }

  std::unique_ptr<Perspect> MakeView(int width = 400, int height = 300) {
    auto view = std::make_unique<Perspect>(nullptr, scene(), kPerspectPaneA);
    view->clientWidth = width, view->clientHeight = height;
    view->SetupView(view->Frame());
    return view;
  }

  // As the window's procedure does, Maya-style navigation sees each event before the tools.
  static void Press(Perspect& view, MvPoint at, unsigned keys = 0, ToolButton button = ToolButton::Left) {
    keys |= button == ToolButton::Middle ? MK_MBUTTON : MK_LBUTTON;
    const UINT message = button == ToolButton::Left     ? WM_LBUTTONDOWN
                         : button == ToolButton::Middle ? WM_MBUTTONDOWN
                                                        : WM_RBUTTONDOWN;
    if (!view.MayaNavMouse(message, at, keys, GetAsyncKeyState(VK_MENU) < 0))
      view.tools.Press(view, {button, at, keys});
  }
  static void MoveTo(Perspect& view, MvPoint at, unsigned keys = 0) {
    if (!view.MayaNavMouse(WM_MOUSEMOVE, at, keys, GetAsyncKeyState(VK_MENU) < 0))
      view.tools.Move(view, {ToolButton::Left, at, keys});
  }
  static void Release(Perspect& view, MvPoint at, unsigned keys = 0, ToolButton button = ToolButton::Left) {
    const UINT message = button == ToolButton::Left     ? WM_LBUTTONUP
                         : button == ToolButton::Middle ? WM_MBUTTONUP
                                                        : WM_RBUTTONUP;
    if (!view.MayaNavMouse(message, at, keys, GetAsyncKeyState(VK_MENU) < 0))
      view.tools.Release(view, {button, at, keys});
  }
  /// A press, moves in steps along a path of corners, and the release at the last.
  static void Stroke(Perspect& view, std::initializer_list<MvPoint> corners, unsigned keys = 0,
                     ToolButton button = ToolButton::Left) {
    const std::vector<MvPoint> points(corners);
    Press(view, points.front(), keys, button);
    for (size_t i = 1; i < points.size(); ++i)
      for (int step = 1; step <= 4; ++step)
        MoveTo(view, points[i - 1] + (points[i] - points[i - 1]) * (step / 4.0), keys);
    Release(view, points.back(), keys, button);
  }

  /// A square facing the free view's eye (which looks along +Y from y = -W), and a card in front of it that hides its
  /// left half. Answers the square.
  int SquareBehindCard(const Perspect& view) {
    const double w = view.worldSize;
    const int mesh = AddMesh({{-10, 0, -10}, {10, 0, -10}, {10, 0, 10}, {-10, 0, 10}},
                             {Face{kAllEdges, {0, 1, 2}}, Face{kAllEdges, {0, 2, 3}}}, false);
    const int card = AddMesh({{-30, -w / 2, -30}, {0, -w / 2, -30}, {0, -w / 2, 30}, {-30, -w / 2, 30}},
                             {Face{kAllEdges, {0, 1, 2}}, Face{kAllEdges, {0, 2, 3}}});
    scene().Begin();
    scene().Put(int(MeshKind::Plane), MESH, card, MESH_TYPENO);
    scene().Accept("Card");
    return mesh;
  }

  /// A plane of 13 x 13 vertices, 60 units across, standing at the origin and facing the free view's eye; open.
  int FacingPlane() {
    const int plane = NewShapeMesh(scene(), MeshKind::Plane);
    SetMeshScale(scene(), plane, {60, 60, 60});
    SetMeshTransform(scene(), plane, 0, Transform::FromRows({1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {0, 0, 0}));
    scene().Put(1, MESH, plane, MESH_SHOW);
    return plane;
  }

  /// The facing plane, as the selection.
  int SelectedFacingPlane() {
    scene().Begin();
    const int plane = FacingPlane();
    const ThingPtr thing = MakeThing(scene(), THING_MESH, plane);
    SelectThing(scene(), thing.get());
    scene().Accept("Plane");
    return plane;
  }

  /// The facing plane, hosted by a GeoH object (selected) that owns none of it yet. Answers the object.
  int GeoHOnFacingPlane(int& plane) {
    scene().Begin();
    plane = FacingPlane();
    const int object = scene().NewGeoHObject(0, 0, -1, plane, true);
    scene().SetMeshObject(plane, object);
    scene().Accept("GeoH");
    return object;
  }

  /// Makes a GeoH object's weights its own, as the brushes paint them: an additive-bones object, as new ones are,
  /// that is the only one on its mesh takes every vertex it paints whole.
  void PlainBones(int object) {
    scene().Begin();
    scene().Put(0, OBJECT, object, OBJ_GEO_FANCY_BONES);
    scene().Accept("Bones");
  }

  std::string UndoName() {
    std::string name;
    scene().UndoName(name);
    return name;
  }

  /// A mesh of given vertices and triangles, shown, in the scene as one step.
  int AddMesh(std::vector<Vector> vertices, std::vector<Face> faces, bool backFaces = true) {
    return AddShownMesh(scene(), std::move(vertices), std::move(faces), backFaces);
  }

  /// A light that stays 50 units straight ahead of the view at frame 0, with lights marked 2 units across, as one
  /// step; its index, and where it stands.
  std::pair<int, Vector> AddLightAhead(Perspect& view) {
    view.SetupView(0);
    const Vector at = view.Eye().worldFromEye.t - view.Eye().worldFromEye.row[2] * 50;
    scene().Begin();
    const int light = scene().NewLight();
    scene().Put(int(LITE_TIMODE_LOCK), LITE, light, LITE_TIMODE);
    scene().Put(at, LITE, light, LITE_POS);
    scene().Put(2.0, SCENE, SCENE_PLITSIZ);
    scene().Accept("Light");
    return {light, at};
  }
};
