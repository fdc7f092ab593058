// A script makes a planar tracker, tracks it through a shot and reads its corners; the project keeps its keys and
// per-frame homographies through a save and a reopen.
#include <gtest/gtest.h>

#include <cmath>

#include "core/base/files.h"
#include "engine/frames/open_shot.h"
#include "engine/planar/planar_keys.h"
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

/// The plane slides right by 1.5 pixels a frame.
std::array<synth::Pixel, 4> Corners(int frame) {
  const double x = 90 + 1.5 * frame;
  return {synth::Pixel{x, 70}, {x + 130, 78}, {x + 4, 170}, {x + 126, 176}};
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

  // Keys and homographies survive the project file.
  const std::array<double, 9> motionAt5 = GetPlanarHomography(scene, 0, 5);
  EXPECT_NEAR(motionAt5[2] / motionAt5[8] * kWidth / 2, 1.5, 0.3);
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

}  // namespace
