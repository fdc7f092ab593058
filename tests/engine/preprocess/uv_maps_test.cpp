/*
 * Makes distortion maps for a small synthetic shot and checks what their pixels hold, how the two
 * directions relate, and how lookup, inversion, application to an image and file writing behave.
 * The fixture opens the shot in a new scene; a test that needs a preprocessor lens calls Distort
 * before it makes its maps, because they are made from the scene as it stands at that call. Texel
 * turns stored map values into positions measured from the top, which the comparisons share. The
 * last tests need no scene and check only how a format is chosen.
 */
#include "engine/preprocess/uv_maps.h"

#include <gtest/gtest.h>

#include "core/base/parallel.h"
#include "core/base/progress.h"
#include "core/prefs/ids/files_pref_ids.h"
#include "engine/formats/image_file.h"
#include "engine/formats/media_report.h"
#include "engine/frames/open_shot.h"
#include "engine/preprocess/prep_mapper.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/lens_types.h"
#include "scene/items/mrvi.h"
#include "scene/project/project.h"
#include "support/core/scoped_pref.h"
#include "support/core/shot_renderer.h"
#include "support/core/test_folders.h"
#include "support/scene/shipped_config.h"

namespace {

// Literals below depend on this size: the padded width of 96 and sample pixels as far out as
// column 77 and row 41.
constexpr int kWidth = 80, kHeight = 45;

class DistortionMaps : public testing::Test {
 protected:
  void SetUp() override {
    LoadShippedConfig();
    NewScene(scene);
    const synth::Shot shot({.width = kWidth, .height = kHeight, .frames = 3});
    // A fatal failure in SetUp keeps googletest from running the test body, so no test works on a
    // scene without its shot.
    ASSERT_TRUE(OpenShot(scene, 0, shot.WriteSequence(folder.Path())));
  }

  // Padding is a fraction of the image width for each side: 0.1 of 80 pixels is 8, so the
  // undistorted image becomes 8 + 80 + 8 = 96 wide. Top and bottom padding are left alone.
  void Distort(double quadratic, double padding = 0) {
    scene.Begin();
    scene.Put(1, SHOT, 0, SHOT_PRELENSTYPE);  // the classic lens
    scene.SetShotDistortKey(0, 0, quadratic);
    scene.Put(padding, SHOT, 0, SHOT_PREPADL);
    scene.Put(padding, SHOT, 0, SHOT_PREPADR);
    scene.Accept("lens");
  }

  // Green counts up from the bottom, so it is flipped to run down like the rows. Row 9 of 45
  // stores 1 - 9.5 / 45 = 0.789 in an identity map and comes back as 0.211.
  static MvPoint Texel(const ImgBuffer& map, int x, int y) {
    float pixel[3];
    map.GetRowFloat(x, y, 1, pixel);
    return {pixel[0], 1 - pixel[1]};
  }

  // Members are destroyed in reverse order, so the folder outlives the scene whose shot was opened
  // from it.
  TempFolder folder;
  ParallelServer server{4};
  MrvI scene;
  // Sixteen-bit steps of about 1.5e-5, doubled when positions are scaled to -1..1, would be too
  // coarse for the 1e-5 tolerance of the solved lens test.
  const UVMapFormat floats{.options = "none", .isFloat = true, .alpha = UVMapAlpha::Straight, .clip = true};
};

TEST_F(DistortionMaps, WithoutChangesTheUndistortionMapPointsEachPixelAtItself) {
  UVMapFormat sixteen = floats;
  sixteen.isFloat = false;
  const ImgPtr map = MakeUVMap(scene, 0, 0, UVMapDirection::Undistort, sixteen);
  ASSERT_EQ(map->Width(), kWidth);
  uint16_t pixel[4];
  map->GetRow16(17, 9, 1, pixel);
  // Positions are those of pixel centres: 17.5 / 80 * 65535 = 14335.8, stored as 14336.
  EXPECT_EQ(pixel[0], std::lround((17 + 0.5) / kWidth * 65535));
  EXPECT_EQ(pixel[1], std::lround((1 - (9 + 0.5) / kHeight) * 65535));
  EXPECT_EQ(pixel[2], 0);
}

// A solve that found a distortion the preprocessor doesn't remove gives maps through the solved lens, not maps that
// move no pixel; once the preprocessor has a lens of its own, its mapping alone decides.
TEST_F(DistortionMaps, WhileThePreprocessorRemovesNoDistortionTheMapsFollowTheSolvedLens) {
  const int camera = scene.GetShotCamera(0);
  ASSERT_GE(camera, 0);
  scene.Begin();
  // The solved lens belongs to the camera object, whereas Distort sets the preprocessor's lens on
  // the shot.
  scene.Put(kLensClassic, OBJECT, camera, OBJ_LENSTYPE);
  scene.Put(-0.043, OBJECT, camera, OBJ_DISTORT);
  scene.Accept("solved lens");
  const std::optional<SolvedMapLens> solved = SolvedLensForMaps(scene, 0, 0);
  ASSERT_TRUE(solved);
  const ImgPtr undistort = MakeUVMap(scene, 0, 0, UVMapDirection::Undistort, floats);
  const ImgPtr redistort = MakeUVMap(scene, 0, 0, UVMapDirection::Redistort, floats);
  ASSERT_TRUE(undistort && redistort);
  // Each map holds the solved lens's point, or marks the pixel as leading outside the other image.
  const auto expect = [&](const ImgBuffer& map, int x, int y, const MvPoint& wanted) {
    uint8_t alpha = 0;
    map.ReadAlphaSpan(x, y, 1, &alpha);
    // The image is 2 units wide here, so 2.0 / kWidth = 0.025 is one pixel. A wanted x of 1.01 is
    // still valid and is held to the edge at 1; one of 1.03 must have zero alpha.
    if (std::abs(wanted.x) > 1 + 2.0 / kWidth || std::abs(wanted.y) > 1 + 2.0 / kHeight) {
      EXPECT_EQ(alpha, 0) << x << " " << y;
      return;
    }
    EXPECT_EQ(alpha, 255) << x << " " << y;
    const MvPoint got = Texel(map, x, y) * 2 - MvPoint{1, 1};
    EXPECT_NEAR(got.x, std::clamp(wanted.x, -1.0, 1.0), 1e-5) << x << " " << y;
    EXPECT_NEAR(got.y, std::clamp(wanted.y, -1.0, 1.0), 1e-5) << x << " " << y;
  };
  int moved = 0;
  for (const auto& [x, y] : {std::pair{0, 0}, {2, 3}, {40, 22}, {77, 41}, {60, 5}, {20, 30}}) {
    const MvPoint n{(x + 0.5) * 2 / kWidth - 1, (y + 0.5) * 2 / kHeight - 1};
    // A map pixel lies in the image being made and holds the place to fetch from in the other one.
    // The undistorting map therefore carries the lens's Distort point, and the redistorting map
    // its Undistort point.
    const MvPoint image = solved->lens.Distort(n, solved->focal), ideal = solved->lens.Undistort(n, solved->focal);
    expect(*undistort, x, y, image);
    expect(*redistort, x, y, ideal);
    moved += Length(image - n) * kWidth > 0.1;
  }
  // Guards against a lens that does nothing. Not all six need to move: pixel (40, 22) lies at
  // (0.0125, 0), almost on the lens's centre.
  EXPECT_GE(moved, 4);

  Distort(-0.02);
  // The solved lens is still on the camera, so the empty result comes from the preprocessor's lens
  // alone.
  EXPECT_FALSE(SolvedLensForMaps(scene, 0, 0));
}

TEST_F(DistortionMaps, TheTwoDirectionsUndoEachOtherWithinAHundredthOfAPixel) {
  Distort(0.08, 0.1);
  const ImgPtr undistort = MakeUVMap(scene, 0, 0, UVMapDirection::Undistort, floats);
  const ImgPtr redistort = MakeUVMap(scene, 0, 0, UVMapDirection::Redistort, floats);
  ASSERT_EQ(redistort->Width(), kWidth);
  ASSERT_EQ(undistort->Width(), 96);  // padded by a tenth on each side
  double worst = 0;
  int checked = 0;
  for (int y = 2; y < kHeight - 2; ++y)
    for (int x = 2; x < kWidth - 2; ++x) {
      const MvPoint there = Texel(*redistort, x, y);
      // The place found is a fraction of the 96-pixel padded image, while the value read there is
      // a fraction of the 80-pixel original, hence the scaling by kWidth below.
      const std::optional<MvPoint> back = UVMapLookup(*undistort, there);
      if (!back) continue;
      worst = std::max({worst, std::abs(back->x * kWidth - (x + 0.5)), std::abs(back->y * kHeight - (y + 0.5))});
      ++checked;
    }
  // Pixels without a lookup are skipped, so more than 76 * 41 / 2 = 1558 must remain; otherwise
  // worst could stay 0 and prove nothing.
  EXPECT_GT(checked, (kWidth - 4) * (kHeight - 4) / 2);
  EXPECT_LT(worst, 0.01);
}

TEST_F(DistortionMaps, InvertingTheUndistortionMapGivesTheRedistortionMap) {
  Distort(0.05);
  const ImgPtr undistort = MakeUVMap(scene, 0, 0, UVMapDirection::Undistort, floats);
  const ImgPtr redistort = MakeUVMap(scene, 0, 0, UVMapDirection::Redistort, floats);
  const ImgPtr inverse = InvertUVMap(*undistort, kWidth, kHeight);
  ASSERT_TRUE(inverse);
  double worst = 0;
  for (int y = 3; y < kHeight - 3; ++y)
    for (int x = 3; x < kWidth - 3; ++x) {
      const MvPoint a = Texel(*inverse, x, y), b = Texel(*redistort, x, y);
      worst = std::max({worst, std::abs(a.x - b.x) * kWidth, std::abs(a.y - b.y) * kHeight});
    }
  EXPECT_LT(worst, 0.01);
  // The lens moves the corners by whole pixels, so the agreement means something.
  EXPECT_GT(std::abs(Texel(*redistort, 3, 3).x * kWidth - 3.5), 0.5);
}

TEST_F(DistortionMaps, ApplyingAnIdentityMapGivesTheImageBack) {
  const ImgPtr map = MakeUVMap(scene, 0, 0, UVMapDirection::Undistort, floats);
  const ImgPtr source = ReadImageFile(folder.File("frame.0000.png"));
  const ImgPtr copy = ApplyUVMap(*source, *map);
  float a[3], b[3];
  source->GetRowFloat(30, 20, 1, a);
  copy->GetRowFloat(30, 20, 1, b);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(a[c], b[c], 1e-4);
}

TEST_F(DistortionMaps, LookupsUseOnlyValidCornersAndEndHalfAPixelOutside) {
  ImgPtr map = ImgBuffer::Create(2, 2, kDepthFloat);
  map->AllocateAlpha();
  // The 9s belong to the corner with zero alpha. If they were blended in, x at the centre would be
  // (0.25 + 0.75 + 0.25 + 9) / 4 = 2.56.
  const float row0[6] = {0.25f, 0.75f, 0, 0.75f, 0.75f, 0}, row1[6] = {0.25f, 0.25f, 0, 9, 9, 0};
  map->PutRowFloat(0, 0, 2, row0);
  map->PutRowFloat(0, 1, 2, row1);
  const uint8_t opaque[2] = {255, 255}, half[2] = {255, 0};
  map->WriteAlphaSpan(0, 0, 2, opaque);
  map->WriteAlphaSpan(0, 1, 2, half);
  const std::optional<MvPoint> centre = UVMapLookup(*map, {0.5, 0.5});
  ASSERT_TRUE(centre);
  // A result of 0.5 needs 0.75 in the bad corner, the x of the pixel above it; the pixel to its
  // left would give 0.375.
  EXPECT_NEAR(centre->x, 0.5, 1e-6);  // the bad corner took its neighbour's value
  EXPECT_TRUE(UVMapLookup(*map, {0.0, 0.0}));
  // On a map two pixels wide, -0.3 is 0.6 of a pixel beyond the left edge, past the half pixel
  // allowed.
  EXPECT_FALSE(UVMapLookup(*map, {-0.3, 0.5}));
}

TEST_F(DistortionMaps, FailedWritesAreReportedForSingleMapsAndSequences) {
  EXPECT_FALSE(WriteUVMapFile(scene, 0, 0, folder.File("map.xyz"), UVMapDirection::Undistort));
  EXPECT_TRUE(LastMediaError().ends_with("no writer has this extension"));
  // A movie writer is asked like any other: this one can't make a movie without a frame rate.
  EXPECT_FALSE(WriteUVMapFile(scene, 0, 0, folder.File("map.mov"), UVMapDirection::Undistort));
  EXPECT_TRUE(LastMediaError().find("movie can't be created") != std::string::npos);
  EXPECT_FALSE(WriteUVMapFile(scene, 0, 0, folder.File("missing/map.exr"), UVMapDirection::Undistort));
  Progress progress;
  EXPECT_FALSE(
      RunUVMapSequence(scene, 0, folder.File("missing/map.0001.exr"), floats, UVMapDirection::Undistort, progress));
  EXPECT_TRUE(RunUVMapSequence(scene, 0, folder.File("map.0001.exr"), floats, UVMapDirection::Redistort, progress));
  // The shot has three frames, so numbering from 0001 makes 0003 the last file, and reading it
  // shows that the sequence ran to its end.
  EXPECT_TRUE(ReadImageFile(folder.File("map.0003.exr")));
}

TEST(UVMapFormats, FollowTheExtensionAndItsPreference) {
  const UVMapFormat exr = ChooseUVMapFormat("EXR", true, false);
  EXPECT_TRUE(exr.isFloat);
  EXPECT_EQ(exr.alpha, UVMapAlpha::Straight);
  // DPX stays integer with the same arguments that give BMP floating point.
  const UVMapFormat dpx = ChooseUVMapFormat("dpx", true, true);
  EXPECT_FALSE(dpx.isFloat);
  const UVMapFormat other = ChooseUVMapFormat("bmp", true, true);
  EXPECT_TRUE(other.isFloat);
  EXPECT_EQ(other.alpha, UVMapAlpha::Straight);
}

// A script's single map keeps its own clipping over the EXR preference, and its forced floating point also for DPX.
TEST(UVMapFormats, AScriptsChoicesStandOverTheExtensionsPreferences) {
  struct Case {
    const char* extension;
    bool noClipPreference, clip, forceFloat;
    bool wantClip, wantFloat;
  };
  // In both EXR rows the script's clipping is the opposite of what the preference would give, so
  // following the preference would fail either one.
  for (const Case& c : {Case{"exr", false, false, false, false, true}, Case{"exr", true, true, false, true, true},
                        Case{"dpx", false, true, true, true, true}, Case{"png", false, false, true, false, true}}) {
    const ScopedPref noClip(Pref::noclipEXR, c.noClipPreference ? 1 : 0);
    const UVMapFormat format = ChooseUVMapFormatAsGiven(c.extension, c.clip, c.forceFloat);
    EXPECT_EQ(format.clip, c.wantClip) << c.extension << " " << c.noClipPreference;
    EXPECT_EQ(format.isFloat, c.wantFloat) << c.extension << " " << c.noClipPreference;
  }
  // The menu's maps follow the preference.
  const ScopedPref noClip(Pref::noclipEXR, 1);
  EXPECT_FALSE(ChooseUVMapFormat("exr", true, false).clip);
}

}  // namespace
