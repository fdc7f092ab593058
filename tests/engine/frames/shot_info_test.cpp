// What a new shot takes from its footage, and how its interlace mode changes its timing.
#include "engine/frames/shot_info.h"

#include <gtest/gtest.h>

#include "core/prefs/ids/footage_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/formats/movie_output.h"
#include "engine/frames/shot_readers.h"
#include "scene/items/attributes/shot.h"
#include "scene/project/project.h"
#include "support/core/scoped_pref.h"
#include "support/core/test_folders.h"
#include "support/scene/recorded_messages.h"

namespace {

constexpr const char* kSqueezeQuestion = "The pixel aspect ratio is ";
constexpr const char* kVRQuestion = "Is this a 360VR shot?";

/// A one-frame shot whose metadata, when given, comes from a side-car of tab-separated names and values.
std::string WriteFrame(const TempFolder& folder, int width, int height, const std::string& metadata) {
  const ImgPtr image = ImgBuffer::Create(width, height, kDepth8);
  EXPECT_TRUE(SaveImageFile(folder.File("plate.png"), *image));
  if (!metadata.empty()) folder.Write("plate_meta.txt", metadata);
  return folder.File("plate.png");
}

// The sizes of video with non-square pixels, the metadata that states a pixel shape or squeeze, and the questions
// that a new shape asks once.
TEST(ShotInfoReading, NewFootageGetsItsAspectSqueezeAndPanoramaFromSizeAndMetadata) {
  struct Case {
    const char* what;
    int width, height;
    const char* metadata;  // side-car text; empty for none
    double aspect;         // the source aspect written
    const char* asked;     // the question's start, or empty
    double squeeze;        // the squeeze written; 0 leaves the scene's own
    int vrmode;
  };
  const Case cases[] = {
      {"HDV", 1440, 1080, "", 16.0 / 9, kSqueezeQuestion, 4.0 / 3, 0},
      {"DV at any height", 720, 576, "", 4.0 / 3, "", 0, 0},
      {"stated squeeze", 1440, 1080, "anamorphicSqueeze\n2\n", 16.0 / 9, "", 2, 0},
      {"a squeeze of 1 states nothing", 1440, 1080, "anamorphicSqueeze\n1\n", 16.0 / 9, kSqueezeQuestion, 4.0 / 3, 0},
      {"stated pixels", 1200, 10, "pixelAspect\n2\n", 240, kSqueezeQuestion, 2, 0},
      {"nearly square pixels", 1200, 10, "pixelAspect\n1.0005\n", 1200 * 1.0005 / 10, "", 0, 0},
      {"narrow footage", 1000, 10, "pixelAspect\n1.1\n", 1000 * 1.1 / 10, "", 0, 0},
      {"two to one", 2000, 1000, "", 2, kVRQuestion, 0, 1},
      {"nearly two to one", 2000, 1001, "", 2000.0 / 1001, "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TempFolder folder;
    const ScopedPref askSqueeze(Pref::autoSqueeze, -1), askVR(Pref::autoVR, -1), noList(Pref::writeIFL, 0);
    MrvI scene;
    NewScene(scene);
    const auto messages = RecordedMessages::InstallIn(scene);
    messages->answers = {app::kAnswerYes};
    const double before = scene.Get<double>(SHOT, 0, SHOT_SQEZ);
    ShotInfo info(scene, 0, WriteFrame(folder, c.width, c.height, c.metadata));
    scene.Begin();
    ASSERT_TRUE(info.ReadFromShot(true));
    scene.Accept("read");
    EXPECT_DOUBLE_EQ(scene.Get<double>(SHOT, 0, SHOT_REFASP), c.aspect);
    EXPECT_DOUBLE_EQ(scene.Get<double>(SHOT, 0, SHOT_ASPECT), c.aspect);
    EXPECT_NEAR(scene.Get<double>(SHOT, 0, SHOT_SQEZ), c.squeeze ? c.squeeze : before, 1e-12);
    EXPECT_EQ(scene.Get<int>(SHOT, 0, SHOT_VRMODE) & 1, c.vrmode);
    if (*c.asked) {
      ASSERT_EQ(messages->messages.size(), 1u);
      EXPECT_TRUE(messages->messages[0].starts_with(c.asked)) << messages->messages[0];
      // The answer is kept for the shots to come.
      EXPECT_EQ(PrefInt(c.asked == kVRQuestion ? Pref::autoVR : Pref::autoSqueeze), 1);
    } else {
      EXPECT_TRUE(messages->messages.empty()) << messages->messages[0];
    }
  }
}

TEST(ShotInfoReading, AStoredAnswerIsNotAskedAgainAndNoLeavesTheShotAlone) {
  const TempFolder folder;
  const ScopedPref squeezeNo(Pref::autoSqueeze, 0), vrYes(Pref::autoVR, 1), noList(Pref::writeIFL, 0);
  MrvI scene;
  NewScene(scene);
  const auto messages = RecordedMessages::InstallIn(scene);
  const double before = scene.Get<double>(SHOT, 0, SHOT_SQEZ);
  // Two to one in pixels, but four to one on the screen.
  ShotInfo info(scene, 0, WriteFrame(folder, 1200, 600, "pixelAspect\n2\n"));
  scene.Begin();
  ASSERT_TRUE(info.ReadFromShot(true));
  scene.Accept("read");
  EXPECT_TRUE(messages->messages.empty());
  EXPECT_DOUBLE_EQ(scene.Get<double>(SHOT, 0, SHOT_REFASP), 4);
  EXPECT_DOUBLE_EQ(scene.Get<double>(SHOT, 0, SHOT_SQEZ), before);
  EXPECT_EQ(scene.Get<int>(SHOT, 0, SHOT_VRMODE) & 1, 1);
}

// Fields count as frames of their own: a length, range and rate read from footage are in fields.
TEST(ShotInfoReading, FieldsDoubleTheLengthAndRateButNotTheDefaultRate) {
  const ScopedPref defaultRate(Pref::defaultFPS, 24.0);
  for (const auto& [rate, written] : {std::pair{25.0, 50.0}, std::pair{0.0, 24.0}, std::pair{-5.0, 30.0}}) {
    SCOPED_TRACE(rate);
    MrvI scene;
    NewScene(scene);
    scene.Begin();
    scene.Put(INTERLACE_EVEN, SHOT, 0, SHOT_INTLC);
    ShotInfo info(scene, 0, EmptyShotName(64, 36, 0, 10, rate));
    ASSERT_TRUE(info.ReadFromShot(true));
    scene.Accept("read");
    EXPECT_EQ(info.frames, 20);
    EXPECT_EQ(scene.GetShotEnd(0), 19);
    EXPECT_EQ(scene.Get<int>(SHOT, 0, SHOT_FRAMECNT), 10);
    EXPECT_DOUBLE_EQ(scene.Get<double>(SHOT, 0, SHOT_RATE), written);
  }
}

TEST(ShotInfoReading, InterlaceConvertsTheRangeAndRateOnlyBetweenFramesAndFields) {
  MrvI scene;
  NewScene(scene);
  scene.Begin();
  scene.Put(200, SHOT, 0, SHOT_FRAMECNT);
  scene.SetShotEnd(0, 99);
  scene.SetShotStart(0, 10);
  scene.Put(25.0, SHOT, 0, SHOT_RATE);
  scene.Accept("range");
  ShotInfo info(scene, 0, "");
  const auto timing = [&] {
    return std::tuple{scene.GetShotStart(0), scene.GetShotEnd(0), scene.Get<double>(SHOT, 0, SHOT_RATE)};
  };
  EXPECT_FALSE(info.SetInterlace(INTERLACE_NONE));
  EXPECT_TRUE(info.SetInterlace(INTERLACE_EVEN));
  EXPECT_EQ(timing(), std::tuple(20, 199, 50.0));
  EXPECT_TRUE(info.SetInterlace(INTERLACE_ODD));
  EXPECT_EQ(timing(), std::tuple(20, 199, 50.0));
  EXPECT_EQ(scene.Get<int>(SHOT, 0, SHOT_INTLC), INTERLACE_ODD);
  EXPECT_TRUE(info.SetInterlace(INTERLACE_NONE));
  EXPECT_EQ(timing(), std::tuple(10, 99, 25.0));
  scene.Undo();
  EXPECT_EQ(timing(), std::tuple(20, 199, 50.0));
}

}  // namespace
