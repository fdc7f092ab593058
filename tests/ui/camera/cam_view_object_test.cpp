// The object that a camera view shows: it follows the active object when another becomes active, unless the view was
// set to show another.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "cam_view_fixture.h"
#include "core/platform/ids/window_command_ids.h"
#include "engine/raster/map3d.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/things/thing.h"
#include "ui/camera/cam_picking.h"
#include "ui/window/commands.h"

namespace {

class CamViewObjectTest : public CamViewFixture {
 protected:
  /// A second shot, added as Shot > Add Shot adds one; answers its camera.
  int AddSecondShot() {
    synth::ShotOptions options;
    options.width = 240;
    options.height = 240;
    options.frames = 6;
    options.seed = 5;
    const synth::Shot shot(options);
    std::filesystem::create_directory(folder.Path() + "/second");
    const std::string path = shot.WriteSequence(folder.Path() + "/second");
    EXPECT_GE(AddShot(scene(), path), 0);
    drive::Settle();
    return scene().ActiveObject();
  }
  void Paint(CamView& view) {
    Redraw(view.hwnd);
    drive::Settle();
  }
};

// A view follows the active object as soon as the scene adopts it, before it paints again.
TEST_F(CamViewObjectTest, TheViewFollowsTheActiveObjectBeforeItsNextPaint) {
  CamView& view = OpenView();
  const int first = scene().ActiveObject();
  const int camera = AddSecondShot();
  Paint(view);
  ASSERT_EQ(view.objectIndex, camera);
  scene().SetActiveObject(first);
  EXPECT_EQ(view.objectIndex, first);
  EXPECT_EQ(view.shotIndex, scene().GetObjShot(first));
}

TEST_F(CamViewObjectTest, TheViewShowsTheShotAddedAndTheCameraChosenInTheToolbar) {
  CamView& view = OpenView();
  const int first = scene().ActiveObject();
  ASSERT_EQ(view.objectIndex, first);
  const int camera = AddSecondShot();
  ASSERT_NE(camera, first);
  Paint(view);
  // The new, square shot, framed whole.
  EXPECT_EQ(view.objectIndex, camera);
  EXPECT_EQ(view.shotIndex, scene().GetObjShot(camera));
  EXPECT_EQ(view.imageWidth, 240);
  EXPECT_TRUE(view.ShowsActiveObject());
  EXPECT_TRUE(view.fitted);

  // Back to the first camera from the toolbar's list, and undo of the Add Shot, each take the view along.
  Send(kActivateObjectCommands + first);
  Paint(view);
  EXPECT_EQ(view.objectIndex, first);
  Send(kActivateObjectCommands + camera);
  Paint(view);
  EXPECT_EQ(view.objectIndex, camera);
  // The activations are one step, then comes the Add Shot.
  for (const char* step : {"Set Active Object", "Add shot"}) {
    ASSERT_EQ(UndoName(), step);
    Send(IDM_EDIT_UNDO);
  }
  Paint(view);
  EXPECT_EQ(view.objectIndex, first);
  EXPECT_EQ(view.imageWidth, 320);
}

TEST_F(CamViewObjectTest, AnotherShotsTrackersAreNeitherDrawnNorPicked) {
  CamView& view = OpenView();
  const MvPoint uv{0.2, -0.1};
  scene().Begin();
  const int tracker = CreateTrackerAt(view, uv);
  scene().ClearTkSelection();
  scene().Accept("Create Tracker");
  Paint(view);
  const auto thingAt = [&] { return ThingAt(view, view.ToWindow(uv)); };
  ASSERT_TRUE(thingAt());
  AddSecondShot();
  Paint(view);
  ASSERT_EQ(view.objectIndex, scene().ActiveObject());
  EXPECT_FALSE(thingAt()) << "tracker " << tracker << " of the first shot";
  // The view looks the same with the tracker hidden.
  std::vector<POINT> around;
  const MvPoint at = view.ToWindow(uv);
  for (int dy = -20; dy <= 20; ++dy)
    for (int dx = -20; dx <= 20; ++dx) around.push_back({LONG(at.x) + dx, LONG(at.y) + dy});
  const std::vector<COLORREF> shown = drive::PixelsAt(view.hwnd, around);
  scene().Begin();
  scene().Put(0, TRACKER, tracker, TRACKER_SHOWN);
  scene().Accept("Hide");
  Paint(view);
  EXPECT_EQ(drive::PixelsAt(view.hwnd, around), shown);
  // A moving object of the new shot has its trackers shown in its camera's view.
  scene().Begin();
  const int object = scene().NewObject();
  const int moving = scene().NewTracker(object);
  scene().Accept("Add Moving Object");
  EXPECT_TRUE(view.ShowsOtherObjectsTracker(moving));
  EXPECT_FALSE(view.ShowsOtherObjectsTracker(tracker));
}

// The two eyes of a stereo pair: making the other eye active leaves the view on the eye it shows, so that a press in
// a view that makes its own object active works on that object.
TEST_F(CamViewObjectTest, TheOtherEyeMadeActiveLeavesTheViewOnItsEye) {
  CamView& view = OpenView();
  const int left = scene().ActiveObject();
  const int right = AddSecondShot();
  scene().Begin();
  scene().Put(int(STEREO_LEFT), SHOT, scene().GetObjShot(left), SHOT_STEREO);
  scene().Put(int(STEREO_RIGHT), SHOT, scene().GetObjShot(right), SHOT_STEREO);
  for (const int attribute : {SHOT_START, SHOT_END})
    scene().Put(scene().Get<int>(SHOT, scene().GetObjShot(left), attribute), SHOT, scene().GetObjShot(right),
                attribute);
  scene().Accept("Make stereo");
  ASSERT_EQ(scene().GetObjOpposite(left), right);
  scene().SetActiveObject(left);
  view.SetObject(left);
  Paint(view);
  scene().SetActiveObject(right);
  EXPECT_EQ(view.objectIndex, left);
  scene().SetActiveObject(left);
  EXPECT_EQ(view.objectIndex, left);
}

TEST_F(CamViewObjectTest, AViewSetToAnotherObjectKeepsIt) {
  CamView& view = OpenView();
  const int first = scene().ActiveObject();
  const int camera = AddSecondShot();
  Paint(view);
  view.SetObject(first);
  Paint(view);
  // Another object made active leaves it where it was put.
  scene().Begin();
  const int object = scene().NewObject();
  scene().SetActiveObject(object);
  scene().Accept("Add Moving Object");
  Paint(view);
  EXPECT_EQ(view.objectIndex, first);
  EXPECT_NE(view.objectIndex, camera);
}

// A click on the solved point of another shot's tracker makes that shot's camera the active object and selects the
// tracker. The playback range stays as it was when the new shot spans the same first and last frames as the old one.
TEST_F(CamViewObjectTest, SwitchAndSelectKeepsThePlaybackRangeOfAShotOverTheSameFrames) {
  CamView& view = OpenView();
  const int first = scene().ActiveObject();
  const int second = AddSecondShot();
  const int firstShot = scene().GetObjShot(first), secondShot = scene().GetObjShot(second);
  const int frame = scene().GetShotStart(firstShot);
  scene().Begin();
  for (const int attribute : {SHOT_START, SHOT_END})
    scene().Put(scene().Get<int>(SHOT, firstShot, attribute), SHOT, secondShot, attribute);
  scene().SetObjTransform(first, frame, {Transform()}, PATH_SOLVED);
  const int tracker = scene().NewTracker(second);
  scene().SetTkSolved(tracker, {0, 0, -10}, TKSOLVE_STATIC);
  scene().ClearTkSelection();
  scene().Accept("Second shot");
  scene().view_flags = (scene().view_flags & ~VIEW_ONLY_THIS_OBJECT) | VIEW_POINTS;
  scene().SetActiveObject(first);
  scene().SetFrame(frame);
  Paint(view);
  ASSERT_EQ(view.objectIndex, first);
  // Past the last frame as well as inside the shot: whatever the range was, it is kept as it was.
  scene().playStart = frame + 2;
  scene().playEnd = scene().GetShotEnd(firstShot) + 3;
  const int playStart = scene().playStart, playEnd = scene().playEnd;
  Map3DCamView map(scene(), view.objectIndex, {view.panX, view.panY}, view.ImageSize(), {view.scaleX, view.scaleY});
  map.Setup();
  const MvPoint at = map.Project({0, 0, -10}).position;
  drive::Click(view.hwnd, {int(std::lround(at.x)), int(std::lround(at.y))});
  std::string name;
  scene().UndoName(name);
  EXPECT_EQ(name, "Switch and Select");
  EXPECT_EQ(scene().ActiveObject(), second);
  EXPECT_TRUE(scene().IsTkSelected(tracker));
  EXPECT_EQ(scene().playStart, playStart);
  EXPECT_EQ(scene().playEnd, playEnd);
}

}  // namespace
