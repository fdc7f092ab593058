// A script makes a planar tracker, tracks it through a shot and reads its corners; the project keeps its keys and
// per-frame homographies through a save and a reopen.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <numbers>
#include <optional>

#include "core/base/files.h"
#include "engine/frames/open_shot.h"
#include "engine/planar/planar_corners.h"
#include "engine/planar/planar_keys.h"
#include "engine/planar/planar_pose.h"
#include "engine/planar/planar_run.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/mrvi.h"
#include "scene/project/project.h"
#include "script/objects/scene_interp.h"
#include "support/core/plane_renderer.h"
#include "support/core/test_folders.h"
#include "support/scene/scripted_scene.h"
#include "support/scene/shipped_config.h"
#include "support/script/run_tessel.h"

namespace {

constexpr int kWidth = 320, kHeight = 240, kFrames = 8;

/// The plane slides right by 1.5 pixels a frame, facing the camera: on every frame a rectangle seen in perspective
/// fits its corners, as a 3-D planar's reference must.
std::array<synth::Pixel, 4> Corners(int frame) {
  const double x = 90 + 1.5 * frame;
  return {synth::Pixel{x, 70}, {x + 130, 70}, {x, 170}, {x + 130, 170}};
}

std::string Uv(const synth::Pixel& p) {
  return std::to_string(2 * p.x / kWidth - 1) + ", " + std::to_string(2 * p.y / kHeight - 1);
}

TEST(PlanarScripts, AScriptMakesTracksAndReadsAPlanarTrackerThatTheProjectKeeps) {
  LoadShippedConfig();
  TempFolder folder;
  ScriptedScene session;
  MrvI& scene = session.scene;
  std::vector<synth::PlaneFrame> frames;
  for (int f = 0; f < kFrames; ++f) frames.push_back({Corners(f)});
  ASSERT_TRUE(OpenShot(scene, 0, synth::WritePlaneSequence(frames, kWidth, kHeight, folder.Path())));
  scene.Begin();
  scene.NewTracker(0);
  scene.Accept("Tracker");

  SceneInterp interp(&scene);
  const std::array<synth::Pixel, 4> key = Corners(0);
  const std::string script =
      "t = Trk[1]\nt.kind = 4\nt.motionType = 1\nt.lighting = 1\nt.detail = 1\nframe = 0\n"
      "t.isEnabled = 1\nt.TLkey = Point(" +
      Uv(key[0]) + ")\nt.TRkey = Point(" + Uv(key[1]) + ")\nt.BLkey = Point(" + Uv(key[2]) + ")\nt.BRkey = Point(" +
      Uv(key[3]) +
      ")\n"
      "t.mainFrame = 0\nfor (frame = 0; frame < " +
      std::to_string(kFrames) + "; frame++)\n  s = t.Run()\nend\nframe = " + std::to_string(kFrames - 1) +
      "\nc = t.BRcorner\ns\n\" \"\nt.motionType\n\" \"\nt.lighting\n\" \"\nc.x/c.z\n";
  scene.Begin();
  const std::string output = RunTessel(interp, script);
  scene.Accept("Script");
  const double expected = 2 * Corners(kFrames - 1)[3].x / kWidth - 1;
  double seen = 0;
  int status = 0, motion = 0, lighting = 0;
  ASSERT_EQ(std::sscanf(output.c_str(), "%d %d %d %lf", &status, &motion, &lighting, &seen), 4) << output;
  EXPECT_EQ(status, 7);
  EXPECT_EQ(motion, 1);
  EXPECT_EQ(lighting, 1);
  EXPECT_NEAR((seen - expected) * kWidth / 2, 0, 0.5);

  // The own search keeps no frame-to-frame steps (only the engine-kind tracker does).
  EXPECT_EQ(GetPlanarHomography(scene, 0, 5)[8], DBL_MAX);

  // Keys and homographies survive the project file: a step of 1.5 pixels to the right at frame 5.
  const std::array<double, 9> motionAt5{1, 0, 3.0 / kWidth, 0, 1, 0, 0, 0, 1};
  scene.Begin();
  scene.PutRaw(DT_DBL, motionAt5.data(), sizeof motionAt5, Address(TRACKER, 0, TRACKER_HOMOGRAPHY, 5));
  scene.Accept("Homography");
  ASSERT_EQ(GetPlanarHomography(scene, 0, 5), motionAt5);
  scene.save_file = folder.File("planar.mvi");
  ASSERT_TRUE(SaveProject(scene));
  ScriptedScene reopened;
  ASSERT_TRUE(LoadProject(reopened.scene, scene.save_file));
  EXPECT_EQ(GetCornerKey(reopened.scene, 3, 0, 0), GetCornerKey(scene, 3, 0, 0));
  EXPECT_TRUE(IsCornerKeyed(reopened.scene, 0, 0, 0));
  EXPECT_EQ(GetPlanarHomography(reopened.scene, 0, 5), motionAt5);
  EXPECT_EQ(StoredPlanarQuad(reopened.scene, 0, kFrames - 1).corner[3],
            StoredPlanarQuad(scene, 0, kFrames - 1).corner[3]);
}

TEST(PlanarScripts, ThePlanarMembersInterpolateSpinCountGridLinesAndConstrainCorners) {
  LoadShippedConfig();
  TempFolder folder;
  ScriptedScene session;
  MrvI& scene = session.scene;
  std::vector<synth::PlaneFrame> frames;
  for (int f = 0; f < 2; ++f) frames.push_back({Corners(f)});
  ASSERT_TRUE(OpenShot(scene, 0, synth::WritePlaneSequence(frames, kWidth, kHeight, folder.Path())));
  scene.Begin();
  scene.NewTracker(0);
  scene.Accept("Tracker");
  SceneInterp interp(&scene);
  const std::array<synth::Pixel, 4> key = Corners(0);
  // Each script in an interpreter of its own, so that one's error doesn't stay for the next.
  const auto run = [&](const std::string& script) {
    SceneInterp interp(&scene);
    scene.Begin();
    const std::string output = RunTessel(interp, script);
    scene.Accept("Script");
    return output;
  };
  run("t = Trk[1]\nt.kind = 4\nt.motionType = 14\nframe = 0\nt.isEnabled = 1\nt.TLkey = Point(" + Uv(key[0]) +
      ")\nt.TRkey = Point(" + Uv(key[1]) + ")\nt.BLkey = Point(" + Uv(key[2]) + ")\nt.BRkey = Point(" + Uv(key[3]) +
      ")\nt.mainFrame = 0\ns = t.Run()\n");

  // The plane's own square: (0, 0) is the top-left corner and (0.5, 0.5) the mean of the four.
  double x0 = 0, y0 = 0, xm = 0, ym = 0;
  const std::string interpolated =
      run("t = Trk[1]\nframe = 0\np = t.PlanarInterpolate(Point(0, 0))\nq = "
          "t.PlanarInterpolate(Point(0.5, 0.5))\np.u\n\" \"\np.v\n\" \"\nq.u\n\" \"\nq.v\n");
  ASSERT_EQ(std::sscanf(interpolated.c_str(), "%lf %lf %lf %lf", &x0, &y0, &xm, &ym), 4) << interpolated;
  EXPECT_NEAR((x0 + 1) * kWidth / 2, key[0].x, 0.01);
  EXPECT_NEAR((y0 + 1) * kHeight / 2, key[0].y, 0.01);
  ASSERT_FALSE(GetPlanarCorners(scene, 0, 0).is3D);
  const std::array<MvPoint, 4> tracked = GetPlanarCorners(scene, 0, 0).ImagePositions();
  EXPECT_NEAR(xm, (tracked[0].x + tracked[1].x + tracked[2].x + tracked[3].x) / 4, 1e-9);
  EXPECT_NEAR(ym, (tracked[0].y + tracked[1].y + tracked[2].y + tracked[3].y) / 4, 1e-9);

  // Spinning clockwise makes the old top-right corner the first and counter-clockwise turns it back; a mirror
  // exchanges left and right, and twice it is home again.
  const MvPoint before[4] = {GetCornerKey(scene, 0, 0, 0), GetCornerKey(scene, 1, 0, 0), GetCornerKey(scene, 2, 0, 0),
                             GetCornerKey(scene, 3, 0, 0)};
  const auto home = [&] {
    for (int k = 0; k < 4; ++k) EXPECT_EQ(GetCornerKey(scene, k, 0, 0), before[k]) << k;
  };
  run("t = Trk[1]\nt.SpinPlanarCW()\n");
  EXPECT_EQ(GetCornerKey(scene, 0, 0, 0), before[1]);
  EXPECT_EQ(GetCornerKey(scene, 1, 0, 0), before[3]);
  run("t = Trk[1]\nt.SpinPlanarCCW()\n");
  home();
  run("t = Trk[1]\nt.SpinPlanarRev()\n");
  EXPECT_EQ(GetCornerKey(scene, 0, 0, 0), before[1]);
  EXPECT_EQ(GetCornerKey(scene, 2, 0, 0), before[3]);
  run("t = Trk[1]\nt.SpinPlanarRev()\n");
  home();

  // Grid lines from the edges' lengths in pixels, as many as the spacing allows.
  run("t = Trk[1]\nframe = 0\nt.CalculatePlanarGridCounts()\n");
  EXPECT_GT(scene.Get<int>(TRACKER, 0, TRACKER_PLANAR_GRID_U), 0);
  EXPECT_GT(scene.Get<int>(TRACKER, 0, TRACKER_PLANAR_GRID_V), 0);

  // ConstrainCorners refits the corners of a plane seen at 60 degrees to 50, and checks its arguments.
  const double imageAspect = 4.0 / 3;
  const PlanarPose pose{.cx = 0.05,
                        .cy = -0.1,
                        .ax = 0.5,
                        .ay = -0.3,
                        .height = 0.8,
                        .aspect = 1.4,
                        .tanHalfFov = std::tan(30 * std::numbers::pi / 180)};
  std::string corners = "[";
  for (const MvPoint& p : PlanarCornersFromPose(pose, imageAspect))
    corners += (corners.size() > 1 ? ", Point(" : "Point(") + std::to_string(p.x) + ", " + std::to_string(p.y) + ")";
  corners += "]";
  std::array<MvPoint, 4> refitted;
  const std::string constrained =
      run("c = Trk[1].ConstrainCorners(" + corners +
          ", 50, 0, 4/3.0)\n#c\n\" \"\nfor (i = 1; i <= 4; i++)\n  c[i].u\n  \" \"\n  c[i].v\n  "
          "\" \"\nend\n");
  ASSERT_EQ(std::sscanf(constrained.c_str(), "4 %lf %lf %lf %lf %lf %lf %lf %lf", &refitted[0].x, &refitted[0].y,
                        &refitted[1].x, &refitted[1].y, &refitted[2].x, &refitted[2].y, &refitted[3].x, &refitted[3].y),
            8)
      << constrained;
  const std::optional<PlanarPose> seen = PlanarPoseFromCorners(refitted, imageAspect);
  ASSERT_TRUE(seen);
  EXPECT_NEAR(2 * std::atan(seen->tanHalfFov) * 180 / std::numbers::pi, 50, 0.01);
  EXPECT_NEAR(seen->aspect, 1.4, 0.01);
  EXPECT_NE(run("Trk[1].ConstrainCorners([Point(0, 0), Point(1, 0), Point(0, 1)], 50, 0, 1.3333)\n")
                .find("First arg must have 4 corners"),
            std::string::npos);
  const std::string vector =
      run("Trk[1].ConstrainCorners([Point(0, 0), Point(1, 0), Point(0, 1), 5], 50, 0, 1.3333)\n");
  EXPECT_NE(vector.find("Corner(1st) arg must contain 4 Points"), std::string::npos) << vector;
}

// A 3-D planar tracker on the corners of a rectangle 3 by 2 seen at an angle: the script reads its size and placement.
TEST(PlanarScripts, AThreeDPlanarGivesItsPlaneToTheScript) {
  LoadShippedConfig();
  TempFolder folder;
  ScriptedScene session;
  MrvI& scene = session.scene;
  ASSERT_TRUE(OpenShot(scene, 0, synth::WritePlaneSequence({{Corners(0)}}, kWidth, kHeight, folder.Path())));
  scene.Begin();
  const int tracker = scene.NewTracker(0);
  scene.Put(TKTYPE_PLANAR, TRACKER, tracker, TRACKER_TYPE);
  scene.SetPlanarMotionType(tracker, PLANAR_3D);
  scene.Put(2.0, TRACKER, tracker, TRACKER_PLANAR_SIZE);
  const double aspect = scene.GetShotAspect(0), e = std::tan(0.5);
  // Turned about two axes, so that both pairs of sides meet in the image and fix the field of view.
  const Vector across(std::cos(0.4), 0, -std::sin(0.4)), centre(0.5, 0.2, 8),
      down(std::sin(0.2) * std::sin(0.4), std::cos(0.2), std::sin(0.2) * std::cos(0.4));
  for (int corner = 0; corner < 4; ++corner) {
    const Vector p = centre + across * (corner & 1 ? 1.5 : -1.5) + down * (corner & 2 ? 1.0 : -1.0);
    scene.Put(Vector(p.x / e, aspect * p.y / e, p.z), TRACKER, tracker, TRACKER_PLANAR_CORNERS + corner, 0);
  }
  scene.SetTkEnabled(tracker, 0, true);
  scene.SetTkPos(tracker, 0, TK_VALID, {0, 0});
  scene.Accept("Planar");
  SceneInterp interp(&scene);
  const std::string output =
      RunTessel(interp,
                "t = Trk[1]\nframe = 0\nt.wplnwidth\n\" \"\nt.wplnheight\n\" \"\ntypeof(t.crpln)\n"
                "\" \"\ntypeof(t.wpln)\n\" \"\ntypeof(t.prpln)\n");
  double width = 0, height = 0;
  char kinds[3][32] = {};
  ASSERT_EQ(std::sscanf(output.c_str(), "%lf %lf %31s %31s %31s", &width, &height, kinds[0], kinds[1], kinds[2]), 5)
      << output;
  EXPECT_NEAR(width, 3, 1e-6);
  EXPECT_NEAR(height, 2, 1e-9);
  for (const char* kind : kinds) EXPECT_STREQ(kind, "Transform");
  // The parts of each pose, read after its prefix; a frame without a pose has none.
  EXPECT_EQ(RunTessel(interp,
                      "t = Trk[1]\nframe = 0\np = t.wpln\nv = p.vec\nr = t.crpln.rowA\na = t.crplnrowA\n"
                      "typeof(t.wplntrans); \" \"; t.wplnx == v.x; t.wplny == v.y; t.wplnz == v.z; \" \"; "
                      "a.x == r.x; a.y == r.y; a.z == r.z; \" \"; typeof(t.prplnang)\n"),
            "Transform 111 111 Vector");
  EXPECT_EQ(RunTessel(interp, "frame = 5 typeof(Trk[1].wplnx)"), "null");
}

}  // namespace
