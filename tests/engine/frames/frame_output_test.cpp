#include <gtest/gtest.h>

#include <map>
#include <set>

#include "core/base/parallel.h"
#include "core/image/easy_dib.h"
#include "core/image/placeholder_buffers.h"
#include "core/prefs/ids/footage_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/formats/image_file.h"
#include "engine/frames/burn_in.h"
#include "engine/frames/frame_bitmaps.h"
#include "engine/frames/open_shot.h"
#include "engine/frames/save_sequence.h"
#include "engine/frames/shot_cache.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/primitives.h"
#include "engine/preprocess/prepsets.h"
#include "engine/roto/splines.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/mrvi.h"
#include "scene/project/project.h"
#include "support/core/media_tools.h"
#include "support/core/shot_renderer.h"
#include "support/core/test_folders.h"
#include "support/scene/shipped_config.h"

namespace {

class FrameOutput : public testing::Test {
 protected:
  void SetUp() override {
    LoadShippedConfig();
    NewScene(scene);
    const synth::Shot shot({.width = 64, .height = 36, .frames = 4});
    ASSERT_TRUE(OpenShot(scene, 0, shot.WriteSequence(footage.Path())));
  }

  MovieOutputSettings Settings(const std::string& path) const {
    MovieOutputSettings settings;
    settings.path = path;
    settings.width = 64;
    settings.height = 36;
    settings.shot = 0;
    return settings;
  }

  TempFolder footage, output;
  ParallelServer server{4};
  MrvI scene;
};

TEST_F(FrameOutput, SaveSequenceWritesEveryFrameAsTheCacheServesIt) {
  Progress progress;
  ASSERT_TRUE(WriteSaveSequence(scene, Settings(output.File("out.0001.png")), progress));
  for (int frame = 0; frame < 4; ++frame) {
    char name[32];
    std::snprintf(name, sizeof name, "out.%04d.png", frame + 1);
    const ImgPtr written = ReadImageFile(output.File(name));
    ASSERT_TRUE(written) << name;
    EXPECT_EQ(ImageDifference(*written, *GetShotCache(scene, 0).GetImage(frame)), 0) << name;
  }
}

TEST_F(FrameOutput, SaveSequenceReportsAFrameThatCannotBeWritten) {
  Progress progress;
  EXPECT_FALSE(WriteSaveSequence(scene, Settings(output.File("gone/out.0001.png")), progress));
}

TEST_F(FrameOutput, BurnInLabelsTheFrameAndDrawsOnlyInTheCorner) {
  scene.burnin_mode = BURNIN_TIMESTAMP;
  EXPECT_EQ(BurnInLabel(scene, 0, 48), "{" + std::string("2.000000+") + "}");
  scene.burnin_mode = BURNIN_FRAME_NUMBER;
  EXPECT_EQ(BurnInLabel(scene, 0, 3), "{3}");
  const IPoint origin = BurnInOrigin({1920, 1080}, {21, 32}, 6);
  EXPECT_EQ(origin.x, 1920 - 4 * 21 - 16 - 64);
  EXPECT_EQ(origin.y, 1080 - 64);

  const ImgPtr frame = RampImage(400, 200, kDepth8);
  scene.burnin_when = 0;
  EXPECT_EQ(BurnInFrame(scene, 0, 1, frame), frame);
  scene.burnin_when = BURNIN_SAVE_SEQUENCE;
  const ImgPtr labelled = BurnInFrame(scene, 0, 1, frame);
  ASSERT_NE(labelled, frame);
  uint8_t a[3], b[3];
  frame->GetRow8(10, 10, 1, a);
  labelled->GetRow8(10, 10, 1, b);
  EXPECT_EQ(std::vector<uint8_t>(a, a + 3), std::vector<uint8_t>(b, b + 3));
  EXPECT_GT(ImageDifference(*frame, *labelled), 0.1);
}

TEST_F(FrameOutput, BitmapsAreBottomUpInEitherByteOrder) {
  EasyDIB bitmap;
  BuildDIB(GetShotCache(scene, 0), 1, bitmap);
  RGBImage rows;
  GetShotCache(scene, 0).GetRGBImage(1, std::nullopt, rows);
  ASSERT_EQ(bitmap.Width(), 64);
  // Row 0 of the image is the last row of the block.
  EXPECT_EQ(bitmap.Bits()[size_t(35) * bitmap.Stride() + 3 * 5 + 0], rows.Row(0)[3 * 5 + 0]);

  EasyDIB32 wide;
  GetDIB32(GetShotCache(scene, 0), 1, wide, kDibAlpha);
  const uint8_t* pixel = wide.Bits() + size_t(35) * wide.Stride() + 4 * 5;
  EXPECT_EQ(pixel[0], rows.Row(0)[3 * 5 + 2]);  // red first
  EXPECT_EQ(pixel[3], 255);
  GetDIB32(GetShotCache(scene, 0), 1, wide, kDibBlueFirst);
  EXPECT_EQ(wide.Bits()[size_t(35) * wide.Stride() + 4 * 5], rows.Row(0)[3 * 5]);

  // The camera's roto mask, which leaves out a moving object's right half, goes into the alpha bytes only when alpha
  // is asked for.
  scene.Begin();
  const int object = scene.NewObject();
  const double aspect = scene.GetShotAspect(0);
  SetSplineObject(
      scene, NewSpline(scene, 0, {.kind = SplineCreateRequest::Rectangle, .p0 = {0, -1}, .p1 = {aspect, 1}}), object);
  scene.Accept("Spline");
  const auto alphaBytes = [&](int options) {
    GetDIB32(GetShotCache(scene, 0), 1, wide, options);
    std::set<int> seen;
    for (int y = 0; y < wide.Height(); ++y)
      for (int x = 0; x < wide.Width(); ++x) seen.insert(wide.Bits()[size_t(y) * wide.Stride() + 4 * x + 3]);
    return seen;
  };
  EXPECT_EQ(alphaBytes(kDibRotoAlpha), std::set<int>{255});
  EXPECT_EQ(alphaBytes(kDibAlpha | kDibRotoAlpha), (std::set<int>{0, 255}));

  // The object whose mask was drawn is handed back: the camera for a negative index, else the one asked for.
  int chosen = -1;
  GetDIB32(GetShotCache(scene, 0), 1, wide, kDibAlpha | kDibRotoAlpha, &chosen);
  EXPECT_EQ(chosen, scene.GetShotCamera(0));
  const uint8_t cameraRight = wide.Bits()[size_t(20) * wide.Stride() + 4 * 60 + 3];
  chosen = object;
  GetDIB32(GetShotCache(scene, 0), 1, wide, kDibAlpha | kDibRotoAlpha, &chosen);
  EXPECT_EQ(chosen, object);
  EXPECT_NE(wide.Bits()[size_t(20) * wide.Stride() + 4 * 60 + 3], cameraRight);  // the object owns the right half
}

}  // namespace

namespace {

TEST_F(FrameOutput, SaveSequenceCanDrawTheSceneMeshesAlone) {
  scene.Begin();
  NewShapeMesh(scene, MeshKind::Box);
  scene.Accept("box");
  MovieOutputSettings settings = Settings(output.File("mesh.0000.png"));
  settings.rgbIncluded = false;
  settings.meshesIncluded = true;
  Progress progress;
  ASSERT_TRUE(WriteSaveSequence(scene, settings, progress));
  const ImgPtr written = ReadImageFile(output.File("mesh.0002.png"));
  ASSERT_TRUE(written);
  ImgPtr black = ImgBuffer::Create(64, 36, kDepth8);
  std::vector<uint8_t> zero(64 * 3, 0);
  for (int y = 0; y < 36; ++y) black->PutRow8(0, y, 64, zero.data());
  EXPECT_GT(ImageDifference(*written, *black), 0.05);  // the box is in view of the camera's home pose
}

}  // namespace

namespace {

TEST_F(FrameOutput, UnattendedSavingAppliesANamedPrepsetForTheRunOnly) {
  scene.Begin();
  scene.SetShotExposureKey(0, 0, 2.0);
  const int prepset = NewPrepSet(scene, 0, "Bright");
  CopyShotToPrepSet(scene, 0, prepset);
  scene.SetShotExposureKey(0, 0, 0.0);
  scene.Accept("prepset");
  MovieOutputSettings settings = Settings(output.File("bright.0000.png"));
  settings.presetName = "Bright";
  Progress progress;
  ASSERT_TRUE(SaveSequenceUnattended(scene, settings, progress));
  EXPECT_DOUBLE_EQ(scene.GetShotExposure(0, 0), 0.0);
  const ImgPtr written = ReadImageFile(output.File("bright.0001.png"));
  ASSERT_TRUE(written);
  const ImgPtr plain = GetShotCache(scene, 0).GetImage(1);
  uint8_t a[3], b[3];
  plain->GetRow8(10, 10, 1, a);
  written->GetRow8(10, 10, 1, b);
  EXPECT_GT(int(b[1]), int(a[1]));
}

}  // namespace

namespace {

// Each case lights one sample of a 6 × 6 block over a black 3 × 3 image and lists the grey it gives each pixel. A
// pixel centres on sample row 2y + 1 and column 2x and weighs its centre twice; at the top and bottom rows and the
// right-hand column the outer neighbour is the centre once more, so sample row 0 and column 5 are never seen.
TEST(MeshOverlay, EachPixelBlendsNineSamplesAroundItsCentre) {
  struct Case {
    int row, column;
    std::map<std::pair<int, int>, int> grey;  // (x, y) → grey; the rest stay black
  };
  const Case cases[] = {
      {1, 0, {{{0, 0}, 128}}},  // the centre of (0, 0), which also stands in for its top and left neighbours
      {0, 0, {}},
      {2, 1, {{{0, 0}, 26}, {{1, 0}, 26}, {{0, 1}, 26}, {{1, 1}, 26}}},
      {3, 2, {{{1, 1}, 51}}},
      {5, 4, {{{2, 2}, 128}}},  // centre twice, and the stand-in for the bottom and right neighbours
      {5, 5, {}},
  };
  const ImgPtr black = std::make_shared<BlackImgBuffer>(3, 3);
  for (const Case& c : cases) {
    std::vector<uint32_t> samples(36, 0);
    samples[size_t(c.row) * 6 + c.column] = 0xffffffff;
    const ImgPtr out = OverlayMeshSamples(samples, *black, false);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 3; ++x) {
        uint8_t pixel[3];
        out->GetRow8(x, y, 1, pixel);
        const auto it = c.grey.find({x, y});
        EXPECT_EQ(int(pixel[1]), it == c.grey.end() ? 0 : it->second)
            << "sample " << c.row << "," << c.column << " pixel " << x << "," << y;
      }
  }
}

// A frame's number as the interface shows it, from the shot's own number and the offset given once per run.
class RecordedProgress : public SaveSequenceProgress {
 public:
  void SetFrame(int frame) override { frames.insert(frame); }
  void SetDisplayOffset(int value) override { offset = value; }
  std::set<int> frames;
  int offset = -1;
};

TEST_F(FrameOutput, MeshesAloneWithAlphaAreOpaqueOnlyWhereTheyCover) {
  scene.Begin();
  SetMeshScale(scene, NewShapeMesh(scene, MeshKind::Box), {20, 20, 20});
  scene.Accept("box");
  MovieOutputSettings settings = Settings(output.File("cover.0000.png"));
  settings.rgbIncluded = false;
  settings.meshesIncluded = true;
  settings.alphaIncluded = true;
  SetPref(Pref::first1, 1);
  RecordedProgress progress;
  const bool written = WriteSaveSequence(scene, settings, progress);
  SetPref(Pref::first1, 0);
  ASSERT_TRUE(written);
  EXPECT_EQ(progress.frames, (std::set<int>{0, 1, 2, 3}));
  EXPECT_EQ(progress.offset, 1);

  const ImgPtr frame = ReadImageFile(output.File("cover.0002.png"), {.wantAlpha = 1});
  ASSERT_TRUE(frame && frame->HasAlpha());
  std::set<int> alphas;
  std::vector<uint8_t> row(64);
  for (int y = 0; y < 36; ++y) {
    frame->ReadAlphaSpan(0, y, 64, row.data());
    alphas.insert(row.begin(), row.end());
  }
  // Off the box nothing covers the black; on it the box is opaque.
  EXPECT_TRUE(alphas.count(0) && alphas.count(255)) << testing::PrintToString(alphas);
}

}  // namespace
