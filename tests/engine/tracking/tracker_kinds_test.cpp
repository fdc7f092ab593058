#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdio>

#include "core/base/parallel.h"
#include "engine/frames/open_shot.h"
#include "engine/tracking/run_trackers.h"
#include "engine/tracking/track_match.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/mrvi.h"
#include "scene/project/project.h"
#include "support/core/damaged_files.h"
#include "support/core/test_folders.h"
#include "support/scene/shipped_config.h"

namespace {

constexpr int kWidth = 96, kHeight = 64, kFrames = 20;

MvPoint SpotAt(int frame) { return {30.3 + 1.3 * frame, 31.6 + 0.4 * frame}; }

/// A soft dark spot and a soft bright one on grey, both gliding to the right at a fraction of a pixel a frame. Pixel
/// centres lie at whole coordinates plus a half.
void WriteSequence(const std::string& folder) {
  std::vector<uint8_t> rgb(kWidth * kHeight * 3);
  for (int frame = 0; frame < kFrames; ++frame) {
    const MvPoint dark = SpotAt(frame), bright = dark + MvPoint{20, 10};
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const auto bump = [&](MvPoint c) {
          return std::exp(-(std::pow(x + 0.5 - c.x, 2) + std::pow(y + 0.5 - c.y, 2)) / 8);
        };
        const double value = 140 - 110 * bump(dark) + 100 * bump(bright);
        std::fill_n(&rgb[(y * kWidth + x) * 3], 3, uint8_t(std::lrint(value)));
      }
    }
    char name[32];
    std::snprintf(name, sizeof name, "/spot.%04d.png", frame);
    png_image image{.version = PNG_IMAGE_VERSION, .width = kWidth, .height = kHeight, .format = PNG_FORMAT_RGB};
    ASSERT_TRUE(png_image_write_to_file(&image, (folder + name).c_str(), 0, rgb.data(), 0, nullptr));
  }
}

struct KindCase {
  const char* name;
  int kind;
  MvPoint offset;  ///< of the spot that the tracker follows, from the dark one
};

class TrackerKinds : public testing::TestWithParam<KindCase> {};

TEST_P(TrackerKinds, FollowASpotToATenthOfAPixel) {
  LoadShippedConfig();
  TempFolder folder;
  WriteSequence(folder.Path());
  ParallelServer server{2};
  MrvI scene;
  NewScene(scene);
  ASSERT_TRUE(OpenShot(scene, 0, folder.Path() + "/spot.0000.png"));
  const auto toUV = [](MvPoint p) { return MvPoint{2 * p.x / kWidth - 1, 2 * p.y / kHeight - 1}; };

  scene.Begin();
  const int tracker = scene.NewTracker(0);
  scene.Put(GetParam().kind, TRACKER, tracker, TRACKER_TYPE);
  scene.SetTkEnabled(tracker, 0, true);
  // A pattern of about 12 pixels, for an image of 96.
  scene.SetTkSizeAspectKey(tracker, 0, 0.25, 1);
  scene.SetTkSearchSizeKey(tracker, 0, {0.1, 0.1});
  // The key is a pixel and a half off the spot: the spot kinds find its centre themselves.
  const MvPoint miss = GetParam().kind == TKTYPE_MATCH ? MvPoint{} : MvPoint{1.5, -1};
  scene.SetTkKey(tracker, 0, toUV(SpotAt(0) + GetParam().offset + miss));
  const int one[] = {tracker};
  for (int frame = 0; frame < kFrames; ++frame) RunTrackers(scene, TrackDirection::Either, frame, one);
  scene.Accept("Track");

  for (int frame = 1; frame < kFrames; ++frame) {
    const auto uv = scene.GetTkValidUV(tracker, frame);
    ASSERT_TRUE(uv) << frame << " of " << scene.GetShotEnd(0) << " status " << scene.GetTkStatus(tracker, frame);
    const MvPoint truth = toUV(SpotAt(frame) + GetParam().offset);
    EXPECT_NEAR((uv->x - truth.x) * kWidth / 2, 0, 0.1) << frame;
    EXPECT_NEAR((uv->y - truth.y) * kHeight / 2, 0, 0.1) << frame;
  }

  // Snapped from a pixel away, the spot kinds find the same centre by the refinement alone; a pattern doesn't snap.
  const MvPoint truth = toUV(SpotAt(5) + GetParam().offset);
  const PatternMatch snapped =
      MatchTrackerAtFrame(scene, tracker, 5, toUV(SpotAt(5) + GetParam().offset + MvPoint{1, -1}), 4);
  if (GetParam().kind == TKTYPE_MATCH) {
    EXPECT_FALSE(snapped);
    // The refinement serves only the image matchers.
    TrackMatchRequest learned = MakeTrackRequest(scene, tracker, 5);
    learned.kind = TKTYPE_NEURAL;
    const damage::ChecksThrow checks;
    EXPECT_EQ(damage::FailedCheckText([&] { RefineTrackerMatch(scene, learned); }), "0");
  } else {
    ASSERT_TRUE(snapped);
    EXPECT_NEAR((snapped.position.x - truth.x) * kWidth / 2, 0, 0.15);
    EXPECT_NEAR((snapped.position.y - truth.y) * kHeight / 2, 0, 0.15);
  }
}

TEST(TrackerRequest, CarriesTheShotsStoredSettingsAndNoRetry) {
  LoadShippedConfig();
  TempFolder folder;
  WriteSequence(folder.Path());
  MrvI scene;
  NewScene(scene);
  ASSERT_TRUE(OpenShot(scene, 0, folder.Path() + "/spot.0000.png"));
  scene.Begin();
  const int tracker = scene.NewTracker(0);
  scene.Put(TKTYPE_NEURAL, TRACKER, tracker, TRACKER_TYPE);
  scene.Put(1, SHOT, 0, SHOT_LI_TRACKING);
  // A magnification the matcher doesn't use stays in the request as stored, while the matcher works unmagnified.
  scene.Put(2, SHOT, 0, SHOT_HIREZ);
  scene.Accept("Settings");
  TrackMatchRequest request = MakeTrackRequest(scene, tracker, 3);
  EXPECT_EQ(request.kind, TKTYPE_NEURAL);
  EXPECT_EQ(request.lightingInvariant, 1);
  EXPECT_TRUE(request.region.lightingInvariant);
  EXPECT_EQ(request.hiRezFactor, 2);
  EXPECT_EQ(request.region.resampling.factor, ResamplingMethod{}.factor);
  EXPECT_EQ(request.retries, 0);
  EXPECT_EQ(request.referenceFrame, -1);
  EXPECT_EQ(request.size.width, kWidth);

  scene.Begin();
  scene.Put(8, SHOT, 0, SHOT_HIREZ);
  scene.Put(0, SHOT, 0, SHOT_LI_TRACKING);
  scene.Accept("Settings");
  request = MakeTrackRequest(scene, tracker, 3);
  EXPECT_EQ(request.hiRezFactor, 8);
  EXPECT_EQ(request.region.resampling.factor, 8);
  EXPECT_EQ(request.lightingInvariant, 0);
}

INSTANTIATE_TEST_SUITE_P(Supervised, TrackerKinds,
                         testing::Values(KindCase{"PatternMatch", TKTYPE_MATCH, {}},
                                         KindCase{"BlackSpot", TKTYPE_BLACK_SPOT, {}},
                                         KindCase{"WhiteSpot", TKTYPE_WHITE_SPOT, {20, 10}},
                                         KindCase{"Symmetric", TKTYPE_SYMMETRIC, {}}),
                         [](const testing::TestParamInfo<KindCase>& info) { return info.param.name; });

}  // namespace
