#include "engine/autotrack/screen/green_screen.h"

#include <gtest/gtest.h>
#include <png.h>

#include "core/base/parallel.h"
#include "engine/frames/open_shot.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/mrvi.h"
#include "scene/project/project.h"
#include "support/core/test_folders.h"
#include "support/scene/shipped_config.h"

namespace {

constexpr int kWidth = 128, kHeight = 64;

/// Pure green on the left half, grey on the right, and a small grey square in the green.
void WriteFrame(const std::string& path) {
  std::vector<uint8_t> rgb(kWidth * kHeight * 3);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const bool green = x < kWidth / 2 && !(x >= 20 && x < 24 && y >= 30 && y < 34);
      uint8_t* pixel = &rgb[(y * kWidth + x) * 3];
      pixel[0] = green ? 0 : 128, pixel[1] = green ? 255 : 128, pixel[2] = green ? 0 : 128;
    }
  }
  png_image image{.version = PNG_IMAGE_VERSION, .width = kWidth, .height = kHeight, .format = PNG_FORMAT_RGB};
  ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr));
}

class GreenScreen : public testing::Test {
 protected:
  GreenScreen() {
    LoadShippedConfig();
    NewScene(scene);
    WriteFrame(folder.Path() + "/frame.0000.png");
    EXPECT_TRUE(OpenShot(scene, 0, folder.Path() + "/frame.0000.png"));
    scene.Begin();
    scene.SetGreenScreenDefaults(0);
    scene.Accept("Defaults");
  }

  Blip At(double x, double y, uint16_t amplitude = 300) {
    Blip blip;
    blip.u = float(2 * (x + 0.5) / kWidth - 1), blip.v = float(2 * (y + 0.5) / kHeight - 1);
    blip.amplitude = amplitude;
    return blip;
  }

  TempFolder folder;
  ParallelServer server{2};
  MrvI scene;
};

TEST_F(GreenScreen, PureGreenIsKeyedWithTheDefaultsAndBlueIsNot) {
  const GreenScreenKey key(scene, 0, GreenScreenKey::kRange8);
  EXPECT_TRUE(key.IsKeyed(0, 255, 0));
  EXPECT_FALSE(key.IsKeyed(0, 0, 255));
  EXPECT_FALSE(key.IsKeyed(128, 128, 128));
  EXPECT_FALSE(key.IsKeyed(0, 80, 0));  // too dark
}

TEST_F(GreenScreen, PickedColoursSetTheKeyAndTheFrameSetsItsOwn) {
  scene.Begin();
  // Luma 0.4 is below half, so the minimum becomes half of it; 0.6 gives twice it less one.
  SetGreenScreenKeyFromColor(scene, 0, PackColor(102, 102, 102));
  EXPECT_NEAR(scene.Get<double>(SHOT, 0, SHOT_SCNLUMA), 0.2, 1e-9);
  SetGreenScreenKeyFromColor(scene, 0, PackColor(153, 153, 153));
  EXPECT_NEAR(scene.Get<double>(SHOT, 0, SHOT_SCNLUMA), 0.2, 1e-9);
  SetGreenScreenKeyFromColor(scene, 0, PackColor(0, 255, 0));
  EXPECT_NEAR(scene.Get<double>(SHOT, 0, SHOT_SCNHUE), -135, 1e-6);

  EstimateGreenScreenKey(scene, 0, 0);
  EXPECT_NEAR(scene.Get<double>(SHOT, 0, SHOT_SCNHUE), -135, 1);
  scene.Accept("Key");
  const GreenScreenKey key(scene, 0, GreenScreenKey::kRange8);
  EXPECT_TRUE(key.IsKeyed(0, 255, 0));
  EXPECT_FALSE(key.IsKeyed(128, 128, 128));
}

TEST_F(GreenScreen, BlipsStayOnlyWhereTheScreenSurroundsThem) {
  scene.Begin();
  scene.Put(4.0, SHOT, 0, SHOT_SCNRAD);
  scene.Accept("Radius");
  // On the marker in the screen, on the grey, at the image's corner in the screen, and over the edge.
  std::vector<Blip> blips = {At(21.5, 31.5), At(100, 30, 200), At(0, 0), At(64, 30, 400)};
  std::vector<int> histogram(4, 1);
  FilterByGreenScreen(scene, 0, 0, blips, 0, histogram, 7);
  ASSERT_EQ(blips.size(), 2u);
  EXPECT_NEAR(blips[0].u, At(21.5, 31.5).u, 1e-6);
  EXPECT_NEAR(blips[1].u, At(0, 0).u, 1e-6);
  EXPECT_EQ(histogram, (std::vector<int>{1, 0, 1, 0}));  // 200 >> 7 is 1; 400 >> 7 is 3

  // The entries before `first` are not tested.
  blips = {At(100, 30), At(100, 40)};
  FilterByGreenScreen(scene, 0, 0, blips, 1);
  EXPECT_EQ(blips.size(), 1u);
}

TEST_F(GreenScreen, OverlaysCheckerOrMaskTheKeyedPixels) {
  scene.greenScreenOverlayAlpha = 1;
  const EasyDIB mask = RenderGreenScreenOverlay(scene, 0, 0, true);
  ASSERT_EQ(mask.Width(), kWidth);
  const auto pixel = [](EasyDIB& dib, int x, int y) { return dib.Row(y) + 3 * x; };
  EasyDIB matte = mask;
  EXPECT_EQ(pixel(matte, 5, 5)[1], 255);
  EXPECT_EQ(pixel(matte, 100, 5)[1], 0);
  EXPECT_EQ(pixel(matte, 21, 31)[1], 0);

  EasyDIB tint = RenderGreenScreenOverlay(scene, 0, 0, false);
  const uint8_t* keyed = pixel(tint, 5, 5);
  EXPECT_NE(keyed[1], 255);  // painted over with the checkerboard
  EXPECT_EQ(pixel(tint, 100, 5)[1], 128);

  EasyDIB32 transparent = RenderMatteOverlay(scene, 0, 0);
  EXPECT_EQ(transparent.Row(5)[4 * 5 + 3], 0);
  EXPECT_EQ(transparent.Row(5)[4 * 100 + 3], 255);
}

}  // namespace

TEST(GreenScreenOverlay, CheckerColoursOpacityAndRowShiftAreWorkedByHand) {
  // Pure green under the checkerboard colours 0xc0c0f0 and 0x8080e0 (0x00BBGGRR), squares of 16 pixels.
  struct Case {
    double alpha, aspect;
    int x, y;
    std::array<int, 3> blueGreenRed;
  };
  const Case cases[] = {
      {1, 1, 0, 0, {0xc0, 0xc0, 0xf0}},           // plain colour 1
      {1, 1, 16, 0, {0x80, 0x80, 0xe0}},          // the next square, colour 2
      {1, 1, 0, 16, {0x80, 0x80, 0xe0}},          // the square below
      {0.5, 1, 0, 0, {0x60, 127 + 0x60, 0x78}},   // colour pre-scaled by 128, source kept at 128/256
      {0.5, 1, 16, 0, {0x40, 127 + 0x40, 0x70}},  //
      {0, 1, 0, 0, {0, 255, 0}},                  // no opacity keeps the pixel
      {1, 3.4, 0, 16, {0xc0, 0xc0, 0xf0}},        // pixel aspect 1.7: squares twice as tall
      {1, 3.4, 0, 32, {0x80, 0x80, 0xe0}},        //
      {1, 3.2, 0, 16, {0x80, 0x80, 0xe0}},        // pixel aspect 1.6: square
  };
  LoadShippedConfig();
  TempFolder folder;
  ParallelServer server{2};
  MrvI scene;
  NewScene(scene);
  WriteFrame(folder.Path() + "/frame.0000.png");
  ASSERT_TRUE(OpenShot(scene, 0, folder.Path() + "/frame.0000.png"));
  for (const Case& c : cases) {
    scene.Begin();
    scene.SetGreenScreenDefaults(0);
    scene.Put(c.aspect, SHOT, 0, SHOT_ASPECT);
    scene.Accept("Key");
    scene.greenScreenOverlayAlpha = c.alpha;
    EasyDIB tint = RenderGreenScreenOverlay(scene, 0, 0, false);
    const uint8_t* pixel = tint.Row(c.y) + 3 * c.x;
    EXPECT_EQ((std::array<int, 3>{pixel[0], pixel[1], pixel[2]}), c.blueGreenRed)
        << "alpha " << c.alpha << " aspect " << c.aspect << " at " << c.x << "," << c.y;
  }
}
