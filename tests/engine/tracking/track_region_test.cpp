// The matcher on images in memory, with no scene: what it finds, and why it stops.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/image/img_buffer.h"
#include "engine/tracking/match/kept_patterns.h"
#include "engine/tracking/match/tracker_match.h"

namespace {

constexpr int kWidth = 160, kHeight = 120;

/// A soft dark blob and a soft bright one on a gentle ramp, with their centres at `dark` and `dark` + (30, 12) in
/// pixels (pixel centres at whole numbers plus a half).
ImgPtr Blobs(MvPoint dark, bool flat = false) {
  ImgPtr image = ImgBuffer::Create(kWidth, kHeight, kDepth8);
  std::vector<uint8_t> row(3 * kWidth);
  const MvPoint bright = dark + MvPoint{30, 12};
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const auto bump = [&](MvPoint c) {
        return std::exp(-(std::pow(x + 0.5 - c.x, 2) + std::pow(y + 0.5 - c.y, 2)) / 18);
      };
      const double value = flat ? 128 : 90 + 0.3 * x - 70 * bump(dark) + 90 * bump(bright);
      std::fill_n(&row[3 * x], 3, uint8_t(std::lrint(value)));
    }
    image->PutRow8(0, y, kWidth, row.data());
  }
  return image;
}

MvPoint ToUV(MvPoint pixel) { return {2 * pixel.x / kWidth - 1, 2 * pixel.y / kHeight - 1}; }
MvPoint ToPixel(MvPoint uv) { return {(uv.x + 1) * kWidth / 2, (uv.y + 1) * kHeight / 2}; }

TrackRegionOptions Options(TrackMode mode, int factor = 1) {
  TrackRegionOptions options;
  options.mode = mode;
  options.patternSize = {2 * 8.0 / kWidth, 2 * 8.0 / kHeight};  // 8 pixels either side
  options.searchSize = {2 * 10.0 / kWidth, 2 * 10.0 / kHeight};
  options.resampling = {factor, ResampleKernel::Linear};
  return options;
}

const MvPoint kDark{60.3, 50.6}, kMotion{3.35, -2.2};

struct FindCase {
  const char* name;
  TrackMode mode;
  int factor;
  bool lightingInvariant;
  MvPoint start;  ///< the blob it follows, in the first image
};

class TrackRegionFinds : public testing::TestWithParam<FindCase> {};

TEST_P(TrackRegionFinds, TheMovedBlob) {
  const FindCase& c = GetParam();
  const TrackImage image1(Blobs(kDark)), image2(Blobs(kDark + kMotion));
  TrackRegionOptions options = Options(c.mode, c.factor);
  options.lightingInvariant = c.lightingInvariant;
  MvPoint position2 = ToUV(c.start);
  TrackRegionResult result;
  ASSERT_TRUE(TrackRegion(image1, image2, ToUV(c.start), options, &position2, &result));
  EXPECT_EQ(result.termination, TrackTermination::Converged);
  const MvPoint miss = ToPixel(position2) - (c.start + kMotion);
  // Parabolas through the scores of whole-pixel placements come within a quarter of a pixel.
  EXPECT_LT(std::hypot(miss.x, miss.y), c.factor == 1 ? 0.25 : 0.1) << miss.x << ", " << miss.y;
}

INSTANTIATE_TEST_SUITE_P(Modes, TrackRegionFinds,
                         testing::Values(FindCase{"Pattern", TrackMode::Pattern, 1, false, kDark},
                                         FindCase{"PatternMagnified", TrackMode::Pattern, 4, false, kDark},
                                         FindCase{"LightingInvariant", TrackMode::Pattern, 8, true, kDark},
                                         FindCase{"DarkSpot", TrackMode::DarkSpot, 4, false, kDark},
                                         FindCase{"LightSpot", TrackMode::LightSpot, 4, false,
                                                  kDark + MvPoint{30, 12}}),
                         [](const auto& info) { return info.param.name; });

TEST(TrackRegion, SaysWhyItStopped) {
  const TrackImage image1(Blobs(kDark)), image2(Blobs(kDark + kMotion)), flat(Blobs(kDark, true));
  struct Case {
    const char* name;
    MvPoint position1, predicted;
    TrackRegionOptions options;
    const TrackImage* second;
    TrackTermination expected;
  };
  TrackRegionOptions far = Options(TrackMode::Pattern), empty = far, invariant = far;
  // The blob moved 3 pixels across; a search of 1 pixel finds it against the edge of its range. (Without
  // magnification a placement on the edge counts as found.)
  TrackRegionOptions narrow = Options(TrackMode::Pattern, 4);
  narrow.searchSize = {2 * 1.0 / kWidth, 2 * 1.0 / kHeight};
  empty.patternSize = {std::nan(""), 0.1};
  invariant.lightingInvariant = true;
  const Case cases[] = {
      {"edge of the range", ToUV(kDark), ToUV(kDark), narrow, &image2, TrackTermination::OnSearchEdge},
      {"pattern off the image", {-0.99, 0}, {0, 0}, far, &image2, TrackTermination::PatternOutsideImage},
      {"search off the image", ToUV(kDark), {3, 0}, far, &image2, TrackTermination::SearchOutsideImage},
      {"no size", ToUV(kDark), ToUV(kDark), empty, &image2, TrackTermination::TooFewPixels},
      {"nothing but flat placements", ToUV(kDark), ToUV(kDark), invariant, &flat, TrackTermination::NoMatch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MvPoint position2 = c.predicted;
    TrackRegionResult result;
    const bool found = TrackRegion(image1, *c.second, c.position1, c.options, &position2, &result);
    EXPECT_EQ(result.termination, c.expected);
    EXPECT_EQ(found, result.Found());
    if (!found) {
      EXPECT_EQ(position2, c.predicted);
    }
  }
}

TEST(TrackRegion, LearnedModeRefinesThroughItsCallback) {
  const TrackImage image1(Blobs(kDark)), image2(Blobs(kDark + kMotion));
  TrackRegionOptions options = Options(TrackMode::Learned, 4);
  MvPoint asked;
  options.learned = [&](const MvPoint& predicted, const MvPoint&, const TrackWindow* coarse) -> std::optional<MvPoint> {
    EXPECT_EQ(coarse, nullptr);
    asked = predicted;
    return predicted + MvPoint{0.001, 0};
  };
  MvPoint position2 = ToUV(kDark);
  TrackRegionResult result;
  ASSERT_TRUE(TrackRegion(image1, image2, ToUV(kDark), options, &position2, &result));
  // The callback is asked near the coarse match, and its answer is the result.
  EXPECT_LT(std::hypot(ToPixel(asked).x - (kDark + kMotion).x, ToPixel(asked).y - (kDark + kMotion).y), 1.0);
  EXPECT_EQ(position2, (asked + MvPoint{0.001, 0}));

  // A refinement that finds nothing is final, without magnification too: the model is not run again.
  for (const int factor : {4, 1}) {
    SCOPED_TRACE(factor);
    int runs = 0;
    options.resampling.factor = factor;
    options.learned = [&](const MvPoint&, const MvPoint&, const TrackWindow*) {
      ++runs;
      return std::optional<MvPoint>();
    };
    EXPECT_FALSE(TrackRegion(image1, image2, ToUV(kDark), options, &position2, &result));
    EXPECT_EQ(result.termination, TrackTermination::NoMatch);
    EXPECT_EQ(runs, 1);
  }
}

// A kept pattern spares reading its frame again, as long as the key says the pixels are the same.
TEST(TrackRegion, KeptPatternsSpareTheReferenceFrame) {
  const ImgPtr first = Blobs(kDark);
  int fetches = 0;
  const auto reference = [&](int frame) {
    return TrackImage({kWidth, kHeight}, {0, frame}, [&] {
      ++fetches;
      return FramePixels{first, std::nullopt};
    });
  };
  TrackPatterns patterns;
  TrackRegionOptions options = Options(TrackMode::Pattern, 4);
  options.patterns = &patterns;
  for (const int frame : {0, 0, 0, 7}) {
    const TrackImage image2(Blobs(kDark + kMotion));
    MvPoint position2 = ToUV(kDark);
    TrackRegionResult result;
    ASSERT_TRUE(TrackRegion(reference(frame), image2, ToUV(kDark), options, &position2, &result));
  }
  EXPECT_EQ(fetches, 2);
}

TEST(TrackRegion, RefinesASpotWithoutAReference) {
  const TrackImage unused({kWidth, kHeight}, {}, []() -> FramePixels {
    ADD_FAILURE() << "the reference was read";
    return {};
  });
  const TrackImage image(Blobs(kDark));
  MvPoint position = ToUV(kDark + MvPoint{1.5, -1});
  TrackRegionResult result;
  ASSERT_TRUE(RefineRegion(unused, image, {}, Options(TrackMode::DarkSpot, 8), &position, &result));
  const MvPoint miss = ToPixel(position) - kDark;
  EXPECT_LT(std::hypot(miss.x, miss.y), 0.1);
}

}  // namespace
