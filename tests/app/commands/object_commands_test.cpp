/*
 * Tests the majority vote by itself, then sends object, mesh, tracker and light commands to the
 * whole application and checks what they leave in the scene. Each application case builds its
 * items between Begin and Accept, sends commands, and reads back attributes, the selection or the
 * undo history. What a command acts on depends on the selection: IDC_3D_SHOW hides trackers in one
 * case and toggles a light in another. Where repeated commands should merge, the undo count is
 * taken after the setup and may rise by only one over several sends.
 */
#include <gtest/gtest.h>

#include "app/commands/selection_majority.h"
#include "core/platform/ids/mesh_control_ids.h"
#include "engine/mesh/mesh_access.h"
#include "scene/items/attributes/light.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/things/thing.h"
#include "support/app/app_test.h"
#include "ui/window/action_ids.h"

namespace {

TEST(SelectionMajority, MostWinAndTiesAlternate) {
  const auto votes = [](std::vector<bool> items, int fallback) {
    // Indexing a vector<bool> gives a proxy object, so the cast makes the callback return a plain
    // bool.
    return SelectionMajority(int(items.size()), fallback, [&](int i) { return bool(items[i]); });
  };
  // With no items the fallback is the answer. With a clear majority it is ignored: two of three
  // give 1 against a fallback of 0, and one of three gives 0 against a fallback of 1.
  EXPECT_EQ(votes({}, 1), 1);
  EXPECT_EQ(votes({}, 0), 0);
  EXPECT_EQ(votes({true, true, false}, 0), 1);
  EXPECT_EQ(votes({true, false, false}, 1), 0);
  // Ties alternate for the whole run, whatever the fallback: each tie answers the other way from the one before.
  const int tie = votes({true, false}, 0);
  // The value of the first tie is not checked, since it depends on ties answered earlier in the
  // process. Only the alternation is, so no other tie may come between these three calls.
  EXPECT_EQ(votes({false, true}, 0), 1 - tie);
  EXPECT_EQ(votes({true, false, true, false}, 1), tie);
}

class ObjectCommandsTest : public AppTest {};

TEST_F(ObjectCommandsTest, SwitchingObjectsWrapsAndMergesIntoOneStep) {
  SetShotLength(10);
  scene().Begin();
  const int second = scene().NewCamera();
  scene().Accept("Second camera");
  scene().SetActiveObject(0, true);
  const int steps = scene().UndoCount();
  // With two objects, next goes from 0 to `second` and then wraps to 0, and previous wraps from 0
  // back to `second`. The three switches together add one undo step.
  Send(IDK_ACTIVATE_NEXT_OBJECT);
  EXPECT_EQ(scene().ActiveObject(), second);
  Send(IDK_ACTIVATE_NEXT_OBJECT);
  EXPECT_EQ(scene().ActiveObject(), 0);
  Send(IDK_ACTIVATE_PREVIOUS_OBJECT);
  EXPECT_EQ(scene().ActiveObject(), second);
  EXPECT_EQ(scene().UndoCount(), steps + 1);
}

TEST_F(ObjectCommandsTest, ShowHidesTheSelectedTrackersByMajority) {
  SetShotLength(10);
  scene().Begin();
  const int a = scene().NewTracker(0), b = scene().NewTracker(0), c = scene().NewTracker(0);
  // Two shown against one hidden makes shown the majority, so the command hides all three.
  // Toggling each tracker separately would have shown `c` instead.
  scene().Put(1, TRACKER, a, TRACKER_SHOWN);
  scene().Put(1, TRACKER, b, TRACKER_SHOWN);
  scene().Put(0, TRACKER, c, TRACKER_SHOWN);
  for (const int tracker : {a, b, c}) scene().SetTkSelected(tracker);
  scene().Accept("Trackers");
  Send(IDC_3D_SHOW);
  for (const int tracker : {a, b, c}) EXPECT_EQ(scene().Get<int>(TRACKER, tracker, TRACKER_SHOWN), 0);
}

TEST_F(ObjectCommandsTest, FarAwayPutsTheMeshesOnTheCameraAndOffItWhereTheyStand) {
  SetShotLength(10);
  MrvI& s = scene();
  s.Begin();
  // Both paths get the same keys, so the camera stands in the same place whichever is read. It
  // moves one unit in x per frame: x is 4 at frame 4 and 6 at frame 6.
  for (const PathKind path : {PATH_SOLVED, PATH_SEED})
    for (int frame = 0; frame < 10; ++frame)
      s.SetObjTransform(0, frame, XfKey{Transform::Translation({double(frame), 2, -5})}, path);
  const int a = NewMesh(s), b = NewMesh(s);
  SetMeshOwnTransform(s, a, Transform::Translation({1, 0, 0}));
  SetMeshOwnTransform(s, b, Transform::Translation({0, 3, 0}));
  SelectMesh(s, a);
  SelectMesh(s, b);
  s.Accept("Meshes");
  // The frame is set before the command because the meshes keep the place they have at the current
  // frame, while their places at other frames change.
  s.SetFrame(4);
  const auto placeAt = [&](int mesh, int frame) { return GetMeshTransform(s, mesh, frame).t; };
  const Vector aAt4 = placeAt(a, 4), bAt4 = placeAt(b, 4);
  const int steps = s.UndoCount();

  Send(IDC_3D_FARMESH);
  for (const int mesh : {a, b}) {
    EXPECT_EQ(s.Get<int>(MESH, mesh, MESH_PARENT), 0);
    EXPECT_EQ(s.Get<int>(MESH, mesh, MESH_ISFAR), 1);
  }
  EXPECT_LT(Distance(placeAt(a, 4), aAt4), 1e-9);
  EXPECT_LT(Distance(placeAt(b, 4), bAt4), 1e-9);
  // Carried by the camera, the mesh moves with it.
  EXPECT_NEAR(placeAt(a, 6).x - placeAt(a, 4).x, 2, 1e-9);
  EXPECT_EQ(UndoName(), "Mesh Far or not");

  // Again, they come off the camera, where they are at that frame.
  s.SetFrame(6);
  // Carried by the camera, `a` is now two units further in x than at frame 4. Releasing it at
  // another frame than it was attached shows that it stays where it is and does not return to its
  // old place.
  const Vector aAt6 = placeAt(a, 6);
  Send(IDC_3D_FARMESH);
  for (const int mesh : {a, b}) {
    EXPECT_EQ(s.Get<int>(MESH, mesh, MESH_PARENT), -1);
    EXPECT_EQ(s.Get<int>(MESH, mesh, MESH_ISFAR), 0);
  }
  // Off the camera the mesh stands still, so frame 2 gives the same place as frame 6. Still
  // attached, it would be four units away there.
  EXPECT_LT(Distance(placeAt(a, 6), aAt6), 1e-9);
  EXPECT_LT(Distance(placeAt(a, 2), aAt6), 1e-9);
  EXPECT_EQ(s.UndoCount(), steps + 1) << "the two toggles merge into one step";
}

TEST_F(ObjectCommandsTest, CastShadowsTogglesASelectedLightWhenNoMeshIsSelected) {
  MrvI& s = scene();
  s.Begin();
  const int light = s.NewLight();
  // Shadows start off, so the first send has to turn them on and the second off again.
  s.Put(0, LITE, light, LITE_SHADOWS);
  SelectThing(s, MakeThing(s, THING_LIGHT, PackThingIndex(light)).get());
  s.Accept("Light");
  Send(IDC_3D_CAST);
  EXPECT_EQ(s.Get<int>(LITE, light, LITE_SHADOWS), 1);
  EXPECT_EQ(UndoName(), "Change Light Cast Shadows");
  Send(IDC_3D_CAST);
  EXPECT_EQ(s.Get<int>(LITE, light, LITE_SHADOWS), 0);
}

TEST_F(ObjectCommandsTest, NextObjectStepsFromTheSelectedObjectWithinTheShot) {
  MrvI& s = scene();
  s.Begin();
  const int moving = s.NewObject();
  const int otherCamera = s.NewCamera();
  s.SetActiveObject(0, true);
  SelectThing(s, MakeThing(s, THING_OBJECT, moving).get());
  s.Accept("Objects");
  // These two checks hold the premise of the case: `moving` shares the active shot with camera 0,
  // and `otherCamera` does not, so stepping has something to skip.
  ASSERT_EQ(s.GetObjShot(moving), s.ActiveShot());
  ASSERT_NE(s.GetObjShot(otherCamera), s.ActiveShot());
  // From the selected moving object the next one of the shot wraps past the other shot's camera to the camera.
  Send(IDK_NEXT_OBJECT);
  EXPECT_EQ(UndoName(), "Next Object");
  // Built from the selection as it is now, so it has to be made again after each command.
  ThingPtr selected = MakeSelectionThing(s);
  ASSERT_TRUE(selected && selected->Kind() == THING_CAMERA);
  EXPECT_EQ(selected->ObjectIndex(), 0);
  Send(IDK_PREVIOUS_OBJECT);
  // Stepping back records the same undo name as stepping forward.
  EXPECT_EQ(UndoName(), "Next Object");
  selected = MakeSelectionThing(s);
  ASSERT_TRUE(selected);
  EXPECT_EQ(selected->ObjectIndex(), moving);
}

TEST_F(ObjectCommandsTest, ShowHidesASelectedThingWhenNoMeshOrTrackerIsSelected) {
  MrvI& s = scene();
  s.Begin();
  const int light = s.NewLight();
  const ThingPtr thing = MakeThing(s, THING_LIGHT, PackThingIndex(light));
  SelectThing(s, thing.get());
  s.Accept("Light");
  // The thing must support hiding, or the command would have nothing to toggle and the comparison
  // below would mean nothing.
  ASSERT_TRUE(thing->Can(TC_HIDE));
  const bool hidden = thing->IsHidden();
  Send(IDC_3D_SHOW);
  EXPECT_EQ(UndoName(), "Show/Hide something");
  // A new thing is made for the light, so the check doesn't rest on what the one from before the
  // command holds. The starting state was read, not assumed, so only the change matters.
  EXPECT_NE(MakeThing(s, THING_LIGHT, PackThingIndex(light))->IsHidden(), hidden);
}

}  // namespace
