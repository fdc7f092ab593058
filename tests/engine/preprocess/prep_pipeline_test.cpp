#include "engine/preprocess/prep_pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "core/base/parallel.h"
#include "core/image/resample_kernels.h"
#include "engine/preprocess/prep_stages.h"

namespace {

ImgPtr Ramp(int width, int height) {
  ImgPtr image = ImgBuffer::Create(width, height, kDepth8);
  std::vector<uint8_t> row(size_t(width) * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) row[3 * x + c] = uint8_t((x * 7 + y * 3 + c * 40) % 256);
    image->PutRow8(0, y, width, row.data());
  }
  return image;
}

uint8_t At(const ImgBuffer& image, int x, int y, int c) {
  uint8_t pixel[3];
  image.GetRow8(x, y, 1, pixel);
  return pixel[c];
}

FetchRequest Neutral() {
  FetchRequest request;
  request.sourceAspect = request.outputAspect = 2;
  return request;
}

}  // namespace

TEST(Preprocessing, NeutralSettingsHandTheSameImageBack) {
  const ImgPtr image = Ramp(40, 20);
  EXPECT_EQ(PreprocessWithRequest(Neutral(), image, false), image);
  FetchRequest interlaced = Neutral();
  interlaced.interlace = 1;
  EXPECT_EQ(PreprocessWithRequest(interlaced, image, false), image);
  // One field alone is never the frame as read: each of its rows stands in for the other field's row too.
  for (int mode : {3, 4}) {
    interlaced.interlace = mode;
    const ImgPtr field = PreprocessWithRequest(interlaced, image, false);
    ASSERT_NE(field, image) << mode;
    const int kept = mode == 3 ? 4 : 5, doubled = mode == 3 ? 5 : 6;
    EXPECT_EQ(At(*field, 7, doubled, 0), At(*image, 7, kept, 0)) << mode;
  }
}

TEST(Preprocessing, ColourStagesMatchTheirFormulas) {
  const ImgPtr image = Ramp(40, 20);
  struct Case {
    const char* name;
    void (*set)(FetchRequest&);
    double (*expect)(double);
  };
  const Case cases[] = {
      {"two half stops up", [](FetchRequest& r) { r.exposure = 2; }, [](double v) { return v * 2; }},
      {"levels",
       [](FetchRequest& r) {
         r.levels = {0.2, 0.5, 0.8};
       },
       [](double v) { return std::clamp((v - 0.2) / 0.6, 0.0, 1.0); }},
      {"gamma by the midpoint",
       [](FetchRequest& r) {
         r.levels = {0, 0.25, 1};
       },
       [](double v) { return std::pow(v, std::log(0.5) / std::log(0.25)); }},
      {"invert", [](FetchRequest& r) { r.invert = true; }, [](double v) { return 1 - v; }},
  };
  for (const Case& c : cases) {
    FetchRequest request = Neutral();
    c.set(request);
    const ImgPtr result = PreprocessWithRequest(request, image, false);
    for (int x = 0; x < 40; x += 7)
      for (int ch = 0; ch < 3; ++ch) {
        const double expected = std::min(1.0, c.expect(At(*image, x, 5, ch) / 255.0)) * 255;
        EXPECT_NEAR(At(*result, x, 5, ch), expected, 0.51) << c.name << " at " << x;
      }
  }
}

TEST(Preprocessing, FloatPixelsKeepWhatTheLevelsLiftAboveWhiteUntilHueOrSaturationClampThem) {
  ImgPtr image = ImgBuffer::Create(2, 1, kDepthFloat);
  const float in[6] = {2.0f, 0.5f, 0.05f, 3.0f, 3.0f, 3.0f};
  image->PutRowFloat(0, 0, 2, in);
  struct Case {
    const char* name;
    void (*set)(FetchRequest&);
    float expected[6];
  };
  // Levels 0.1, 0.5, 0.9 give the power 1: (v - 0.1) / 0.8, with values below black at 0.
  const Case cases[] = {
      {"levels",
       [](FetchRequest& r) {
         r.levels = {0.1, 0.5, 0.9};
       },
       {2.375f, 0.5f, 0, 3.625f, 3.625f, 3.625f}},
      {"exposure", [](FetchRequest& r) { r.exposure = 2; }, {4, 1, 0.1f, 6, 6, 6}},
      // No saturation leaves the luma, 0.299 * 2 + 0.587 * 0.5 + 0.114 * 0.05, and clamps the white.
      {"no saturation", [](FetchRequest& r) { r.color = 0; }, {0.8972f, 0.8972f, 0.8972f, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    FetchRequest request = Neutral();
    request.processDepth = request.outputDepth = kDepthFloat;
    c.set(request);
    const ImgPtr result = PreprocessWithRequest(request, image, false);
    float out[6];
    result->GetRowFloat(0, 0, 2, out);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(out[i], c.expected[i], 1e-4) << c.name << " " << i;
  }
}

TEST(Preprocessing, TheWarpRepeatsEdgePixelsWithinItsReachAndClipsOnlyOvershootBelowBlack) {
  // A step from 0 to 1.5: the Lanczos kernels ring on both sides of it.
  ImgPtr step = ImgBuffer::Create(40, 20, kDepthFloat);
  std::vector<float> row(40 * 3);
  for (int x = 0; x < 40; ++x) std::fill_n(row.begin() + 3 * x, 3, x < 20 ? 0.0f : 1.5f);
  for (int y = 0; y < 20; ++y) step->PutRowFloat(0, y, 40, row.data());
  FetchRequest request = Neutral();
  request.processDepth = request.outputDepth = kDepthFloat;
  request.needsWarp = true;
  request.scale = 2;
  request.interpolation = int(ResampleKernel::Lanczos3);
  const ImgPtr zoomed = PreprocessWithRequest(request, step, false);
  std::vector<float> out(40 * 3);
  zoomed->GetRowFloat(0, 10, 40, out.data());
  EXPECT_GE(*std::ranges::min_element(out), 0.0f);
  EXPECT_GT(*std::ranges::max_element(out), 1.5f);

  // Shrunk a little, the outermost output pixels fall just beyond the image and take its edge.
  ImgPtr flat = ImgBuffer::Create(40, 20, kDepth8);
  std::vector<uint8_t> grey(40 * 3, 90);
  for (int y = 0; y < 20; ++y) flat->PutRow8(0, y, 40, grey.data());
  for (int kernel = 0; kernel <= 3; ++kernel) {
    FetchRequest shrink = Neutral();
    shrink.needsWarp = true;
    shrink.scale = 0.96;
    shrink.interpolation = kernel;
    const ImgPtr shrunk = PreprocessWithRequest(shrink, flat, false);
    EXPECT_EQ(At(*shrunk, 0, 10, 1), 90) << "kernel " << kernel;
    EXPECT_EQ(At(*shrunk, 39, 10, 1), 90) << "kernel " << kernel;
  }
}

// Mapped onto the input's own pixel centres, bilinear and both Lanczos filters give each 16-bit pixel and its alpha
// back exactly through the 14-bit weights, while Mitchell-2 blends in the neighbours; the workers give what one thread
// gives.
TEST(Preprocessing, AWarpOntoThePixelCentresGivesThemBackExceptWithMitchell) {
  constexpr int kWidth = 40, kHeight = 20;
  ImgPtr image = ImgBuffer::Create(kWidth, kHeight, kDepth16);
  image->AllocateAlpha();
  std::vector<uint16_t> row(kWidth * 4);
  std::vector<uint8_t> alpha(kWidth);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      for (int c = 0; c < 4; ++c) row[4 * x + c] = uint16_t((x * 1531 + y * 977 + c * 311) * 7 % 65536);
      alpha[x] = uint8_t((x * 37 + y * 11) % 256);
    }
    image->PutRow16(0, y, kWidth, row.data());
    image->WriteAlphaSpan(0, y, kWidth, alpha.data());
  }
  const auto rows = [](const ImgBuffer& picture) {
    std::vector<uint16_t> all(kWidth * kHeight * 4);
    std::vector<uint8_t> alphas(kWidth * kHeight);
    for (int y = 0; y < kHeight; ++y) {
      picture.GetRow16(0, y, kWidth, all.data() + y * kWidth * 4);
      picture.ReadAlphaSpan(0, y, kWidth, alphas.data() + y * kWidth);
    }
    for (size_t i = 3; i < all.size(); i += 4) all[i] = 0;  // the spare lane
    return std::pair(all, alphas);
  };
  const auto given = rows(*image);
  const ParallelServer workers(3);
  for (int kernel = 0; kernel <= 3; ++kernel) {
    FetchRequest request = Neutral();
    request.processDepth = request.outputDepth = kDepth16;
    request.needsWarp = true;
    request.interpolation = kernel;
    const ImgPtr one = PreprocessWithRequest(request, image, false), many = PreprocessWithRequest(request, image, true);
    ASSERT_NE(one, image);
    ASSERT_TRUE(one->HasAlpha()) << kernel;
    EXPECT_EQ(rows(*one), rows(*many)) << kernel;
    if (kernel == int(ResampleKernel::Mitchell))
      EXPECT_NE(rows(*one).first, given.first);
    else
      EXPECT_EQ(rows(*one), given) << kernel;
  }
}

TEST(Preprocessing, BlurSpreadsAnImpulseByTheWeightsOfItsRadius) {
  // Radius 1 on float pixels: weights exp(-i^2) for i = -3..3, summing to 1.772637, so the centre keeps
  // (1 / 1.772637)^2 and its neighbour across one column (0.367879 / 1.772637) / 1.772637.
  ImgPtr impulse = ImgBuffer::Create(15, 15, kDepthFloat);
  std::vector<float> row(15 * 3, 0.0f);
  for (int y = 0; y < 15; ++y) impulse->PutRowFloat(0, y, 15, row.data());
  std::fill_n(row.begin() + 3 * 7, 3, 1.0f);
  impulse->PutRowFloat(0, 7, 15, row.data());
  FetchRequest request = Neutral();
  request.processDepth = request.outputDepth = kDepthFloat;
  request.sourceAspect = request.outputAspect = 1;  // square pixels
  request.blur = 1;
  const ImgPtr blurred = PreprocessWithRequest(request, impulse, false);
  std::vector<float> out(15 * 3);
  blurred->GetRowFloat(0, 7, 15, out.data());
  EXPECT_NEAR(out[3 * 7], 0.318244, 1e-5);
  EXPECT_NEAR(out[3 * 8], 0.117075, 1e-5);
  EXPECT_NEAR(out[3 * 11], 0.0, 1e-9);  // beyond the reach of round(3.1) = 3 columns

  // On pixels twice as wide as tall the vertical radius is halved: weights exp(-4 i^2) down, summing to 1.036632.
  request.sourceAspect = request.outputAspect = 2;  // the square frame shown twice as wide
  const ImgPtr squeezed = PreprocessWithRequest(request, impulse, false);
  squeezed->GetRowFloat(0, 7, 15, out.data());
  EXPECT_NEAR(out[3 * 7], 1 / 1.772637 / 1.036632, 1e-5);
}

// With the filter rectangle the whole frame, an 8-bit image is blurred and high-passed by the whole-image filters,
// whose fixed-point taps differ from the rectangle forms'.
TEST(Preprocessing, AWholeFrameFilterRectangleUsesTheWholeImageFilters) {
  const ImgPtr image = Ramp(24, 16);
  FetchRequest request = Neutral();
  request.sourceAspect = request.outputAspect = 1.5;  // square pixels
  const auto bytes = [](const ImgBuffer& picture) {
    std::vector<uint8_t> all(size_t(picture.Width()) * 3);
    std::vector<uint8_t> out;
    for (int y = 0; y < picture.Height(); ++y) {
      picture.GetRow8(0, y, picture.Width(), all.data());
      out.insert(out.end(), all.begin(), all.end());
    }
    return out;
  };
  request.blur = 1.5;
  EXPECT_EQ(bytes(*PreprocessWithRequest(request, image, false)), bytes(*GaussBlurImage(*image, 1.5, 1, false)));
  request.blur = 0;
  request.hipass = 2;
  EXPECT_EQ(bytes(*PreprocessWithRequest(request, image, false)), bytes(*HighPassImage(*image, 2, 1, false)));
}

TEST(Preprocessing, TheAlphaChannelIsBytesAndOpaqueWhereTheImageHasNone) {
  ImgPtr wide = ImgBuffer::Create(4, 2, kDepth16);
  const std::vector<uint16_t> grey(4 * 4, 1000);
  for (int y = 0; y < 2; ++y) wide->PutRow16(0, y, 4, grey.data());
  FetchRequest request = Neutral();
  request.processDepth = kDepth16;
  request.outputDepth = kDepthOfSource;  // no conversion after the channel is picked
  request.channel = PRECHAN_ALPHA;
  const ImgPtr alpha = PreprocessWithRequest(request, wide, false);
  ASSERT_TRUE(alpha->IsMono());
  EXPECT_EQ(alpha->Depth(), kDepth8);
  EXPECT_EQ(alpha->GetChannel8(0, 3, 1), 255);
}

TEST(Preprocessing, PaddingSurroundsTheImageWithBlack) {
  const ImgPtr image = Ramp(40, 20);
  FetchRequest request = Neutral();
  request.padding = {0.1, 0.1, 0.1, 0.1};
  const ImgPtr padded = PreprocessWithRequest(request, image, false);
  ASSERT_EQ(padded->Width(), 48);
  ASSERT_EQ(padded->Height(), 24);
  EXPECT_EQ(At(*padded, 1, 1, 0), 0);
  EXPECT_EQ(At(*padded, 4 + 9, 2 + 3, 1), At(*image, 9, 3, 1));
}

TEST(Preprocessing, HalvingTakesFloorMeansOfPairsAndPointSamplesTheAlpha) {
  // Rows 0 1 and 1 2: the pairs' floor means are 0 and 1, and theirs is 0 (a plain mean would give 1).
  ImgPtr image = ImgBuffer::Create(2, 2, kDepth8);
  const uint8_t top[6] = {0, 0, 0, 1, 1, 1}, bottom[6] = {1, 1, 1, 2, 2, 2};
  image->PutRow8(0, 0, 2, top);
  image->PutRow8(0, 1, 2, bottom);
  image->AllocateAlpha();
  const uint8_t alphaTop[2] = {10, 20}, alphaBottom[2] = {30, 40};
  image->WriteAlphaSpan(0, 0, 2, alphaTop);
  image->WriteAlphaSpan(0, 1, 2, alphaBottom);
  FetchRequest request = Neutral();
  request.sourceAspect = request.outputAspect = 1;
  request.subsample = 2;
  request.wantAlpha = request.keepAlpha = true;
  const ImgPtr half = PreprocessWithRequest(request, image, false);
  ASSERT_EQ(half->Width(), 1);
  EXPECT_EQ(At(*half, 0, 0, 1), 0);
  uint8_t alpha = 0;
  ASSERT_TRUE(half->HasAlpha());
  half->ReadAlphaSpan(0, 0, 1, &alpha);
  EXPECT_EQ(alpha, 10);
}

TEST(Preprocessing, SubsamplingHalvesTheFrame) {
  FetchRequest request = Neutral();
  request.subsample = 2;
  const ImgPtr half = PreprocessWithRequest(request, Ramp(40, 20), false);
  EXPECT_EQ(half->Width(), 20);
  EXPECT_EQ(half->Height(), 10);
}

TEST(Preprocessing, ARegionOfInterestKeepsOnlyItsPixelsAndAnEmptyOneGivesBlack) {
  const ImgPtr image = Ramp(40, 20);
  FetchRequest request = Neutral();
  request.roi = {{-0.5, 0}, {0.5, 1}};  // the left half
  const ImgPtr kept = PreprocessWithRequest(request, image, false);
  ASSERT_EQ(kept->Width(), 40);
  EXPECT_EQ(kept->GetRect(), (ImgRect{0, 0, 20, 20}));
  EXPECT_EQ(At(*kept, 5, 5, 1), At(*image, 5, 5, 1));
  EXPECT_EQ(At(*kept, 30, 5, 1), 0);
  request.roi = {{0, 0}, {0, 0}};
  const ImgPtr none = PreprocessWithRequest(request, image, false);
  EXPECT_EQ(none->Width(), 40);
  EXPECT_EQ(At(*none, 5, 5, 1), 0);
}

// The padded frame is shown whole, so a region of interest changes none of its pixels.
TEST(Preprocessing, KeepingThePaddedFrameFiltersTheWholeInputWhateverTheRegion) {
  const ImgPtr image = Ramp(40, 20);
  struct Case {
    const char* name;
    void (*set)(FetchRequest&);
  };
  const Case cases[] = {
      {"mirror", [](FetchRequest& r) { r.mirror = 1; }},
      {"subsample", [](FetchRequest& r) { r.subsample = 2; }},
      {"apply", [](FetchRequest& r) { r.apply = true; }},
  };
  for (const Case& c : cases) {
    FetchRequest whole = Neutral();
    c.set(whole);
    FetchRequest region = whole;
    region.roi = {{-0.5, 0}, {0.5, 1}};  // the left half
    const ImgPtr expected = PreprocessWithRequest(whole, image, false, kPassPaddedFrame);
    const ImgPtr padded = PreprocessWithRequest(region, image, false, kPassPaddedFrame);
    ASSERT_EQ(padded->Width(), expected->Width()) << c.name;
    ASSERT_EQ(padded->Height(), expected->Height()) << c.name;
    EXPECT_EQ(padded->GetRect(), (ImgRect{0, 0, padded->Width(), padded->Height()})) << c.name;
    int differing = 0;
    for (int y = 0; y < padded->Height(); ++y)
      for (int x = 0; x < padded->Width(); ++x) differing += At(*padded, x, y, 1) != At(*expected, x, y, 1);
    EXPECT_EQ(differing, 0) << c.name;
  }
}

TEST(Preprocessing, ApplyingKeepsOnlyTheCameraPixelsThatTheRegionNeeds) {
  const ImgPtr image = Ramp(40, 20);
  FetchRequest request = Neutral();
  request.apply = true;
  request.roi = {{-0.5, 0}, {0.5, 1}};  // the left half, and the few pixels beyond its edge that filters read
  const ImgPtr kept = PreprocessWithRequest(request, image, false);
  ASSERT_EQ(kept->Width(), 40);
  EXPECT_EQ(At(*kept, 5, 5, 1), At(*image, 5, 5, 1));
  EXPECT_EQ(At(*kept, 30, 5, 1), 0);
  EXPECT_LT(kept->GetRect().right, 24);
}

TEST(Preprocessing, PaddingHoldsNoPixelsOfItsOwn) {
  FetchRequest request = Neutral();
  request.padding = {0.5, 0.5, 0.5, 0.5};
  const ImgPtr image = Ramp(40, 20);
  EXPECT_EQ(PreprocessWithRequest(request, image, false)->MemoryUse(), image->MemoryUse());
}

TEST(Preprocessing, ZoomingWarpsAboutTheCentreWithEachKernel) {
  ImgPtr flat = ImgBuffer::Create(40, 20, kDepth8);
  std::vector<uint8_t> row(40 * 3, 90);
  for (int y = 0; y < 20; ++y) flat->PutRow8(0, y, 40, row.data());
  for (int kernel = 0; kernel <= 3; ++kernel) {
    FetchRequest request = Neutral();
    request.scale = 2;
    request.needsWarp = true;
    request.interpolation = kernel;
    const ImgPtr zoomed = PreprocessWithRequest(request, flat, false);
    ASSERT_EQ(zoomed->Width(), 40);
    for (int x : {0, 13, 39}) EXPECT_EQ(At(*zoomed, x, 10, 1), 90) << "kernel " << kernel << " at " << x;
  }
  // Enlarged twice, a ramp climbs half as fast from pixel to pixel.
  FetchRequest request = Neutral();
  request.scale = 2;
  request.needsWarp = true;
  request.interpolation = 0;
  const ImgPtr ramp = Ramp(40, 20), zoomed = PreprocessWithRequest(request, ramp, false);
  EXPECT_NEAR(At(*zoomed, 22, 10, 0) - At(*zoomed, 20, 10, 0), At(*ramp, 21, 10, 0) - At(*ramp, 20, 10, 0), 1);
}

TEST(Preprocessing, FieldsArePreprocessedApartAndComeBackInTheirRows) {
  const ImgPtr image = Ramp(40, 20);
  FetchRequest request = Neutral();
  request.invert = true;
  request.interlace = 1;  // both fields, each a frame of its own
  const ImgPtr both = PreprocessWithRequest(request, image, false);
  ASSERT_EQ(both->Height(), 20);
  for (int y : {4, 5}) EXPECT_EQ(At(*both, 7, y, 0), 255 - At(*image, 7, y, 0)) << y;
  request.interlace = 4;  // second fields only: each odd row shows on the even row above it too
  const ImgPtr second = PreprocessWithRequest(request, image, false);
  ASSERT_EQ(second->Height(), 20);
  EXPECT_EQ(At(*second, 7, 5, 0), 255 - At(*image, 7, 5, 0));
  EXPECT_EQ(At(*second, 7, 6, 0), At(*second, 7, 5, 0));
}

TEST(Preprocessing, AnAbsurdOutputSizeLeavesTheFrameAsItWas) {
  const ImgPtr image = Ramp(40, 20);
  FetchRequest request = Neutral();
  request.outHRes = 1000000;
  request.outVRes = 1000000;
  request.needsWarp = true;
  EXPECT_EQ(PreprocessWithRequest(request, image, false), image);
  request = Neutral();
  request.padding = {5000, 0, 5000, 0};
  EXPECT_EQ(PreprocessWithRequest(request, image, false), image);
}

// Bytes go through tables: luma codes of 12 bits and an 8.8 gain. Worked by hand for the pixel blue 200, green 100,
// red 50: the codes are 3212, 1606 and 803, the luma step 387 and the gain of a curve halving luma 128, which gives
// 100, 50 and 25. The output range clamps only float pixels.
TEST(Preprocessing, RivadaCurvesTakeBytesThroughTablesAndClampOnlyFloats) {
  struct Case {
    const char* name;
    int channel;
    std::vector<double> y;
    std::array<uint8_t, 6> expected;  // blue, green, red of two pixels
  };
  const Case cases[] = {
      {"luma halved", 0, {0, 0.5}, {100, 50, 25, 0, 0, 0}},
      {"luma lifted, black stays black", 0, {0.2, 1}, {255, 133, 66, 0, 0, 0}},
      {"red halved", 1, {0, 0.5}, {200, 100, 25, 0, 0, 0}},
  };
  const uint8_t in[6] = {200, 100, 50, 0, 0, 0};
  for (const Case& c : cases) {
    FetchRequest request = Neutral();
    request.rivadaFlags = 1 << c.channel;
    request.rivadaParms = {0, 0, 1, 0.3};
    request.rivada[c.channel] = {{0, 1}, c.y};
    ImgPtr bytes = ImgBuffer::Create(2, 1, kDepth8);
    bytes->PutRow8(0, 0, 2, in);
    const ImgPtr result = PreprocessWithRequest(request, bytes, false);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(At(*result, i / 3, 0, i % 3), c.expected[i]) << c.name << " " << i;
  }

  FetchRequest request = Neutral();
  request.processDepth = request.outputDepth = kDepthFloat;
  request.rivadaFlags = 1;
  request.rivadaParms = {0, 0, 1, 0.3};
  request.rivada[0] = {{0, 1}, {0, 0.5}};
  ImgPtr floats = ImgBuffer::Create(1, 1, kDepthFloat);
  const float rgb[3] = {0.8f, 0.4f, 0.2f};
  floats->PutRowFloat(0, 0, 1, rgb);
  float out[3];
  PreprocessWithRequest(request, floats, false)->GetRowFloat(0, 0, 1, out);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(out[c], std::min(0.3f, rgb[c] / 2), 1e-6) << c;
}

// Only the image's own rectangle is corrected, into an image of the frame's size that holds it at its place; rows
// shared among the workers give what one thread gives.
TEST(Preprocessing, RivadaCurvesCorrectTheImagesRectangleAlikeOnAnyNumberOfWorkers) {
  FetchRequest request = Neutral();
  request.rivadaFlags = 1 << 1;
  request.rivada[1] = {{0, 1}, {0, 0.5}};
  ImgPtr part = ImgBuffer::Create(3, 200, kDepth8);
  for (int y = 0; y < 200; ++y) {
    const uint8_t row[9] = {10, 20, uint8_t(y), 30, 40, 200, 0, 0, 255};
    part->PutRow8(0, y, 3, row);
  }
  const ImgPtr framed = PadImage(part, 7, 205, 2, 4);
  const ParallelServer workers(4);
  bool shared = true;
  const ImgPtr one = ApplyRivada(request, framed, shared, false), many = ApplyRivada(request, framed, shared, true);
  EXPECT_FALSE(shared);
  ASSERT_EQ(one->Width(), 7);
  ASSERT_EQ(one->Height(), 205);
  EXPECT_EQ(one->GetRect(), (ImgRect{2, 4, 5, 204}));
  for (int y = 0; y < 200; ++y)
    for (int i = 0; i < 9; ++i) {
      const uint8_t expected =
          i % 3 == 2 ? uint8_t(std::rint(At(*part, i / 3, y, 2) / 2.0)) : At(*part, i / 3, y, i % 3);
      ASSERT_EQ(At(*one, 2 + i / 3, 4 + y, i % 3), expected) << y << " " << i;
      ASSERT_EQ(At(*many, 2 + i / 3, 4 + y, i % 3), expected) << y << " " << i;
    }
}

// A whole frame that is the stage's alone is corrected where it lies, alpha and all kept. One that the caller keeps,
// or that another holder shares, is left as it was, and the corrected image is a new one.
TEST(Preprocessing, RivadaCurvesCorrectAFrameOfTheirOwnInPlaceAndLeaveAnotherAlone) {
  FetchRequest request = Neutral();
  request.rivadaFlags = 1 << 1;
  request.rivada[1] = {{0, 1}, {0, 0.5}};
  const auto make = [] {
    ImgPtr image = ImgBuffer::Create(2, 40, kDepth8);
    image->AllocateAlpha();
    for (int y = 0; y < 40; ++y) {
      const uint8_t row[6] = {10, 20, 200, 30, 40, uint8_t(y)};
      const uint8_t alpha[2] = {uint8_t(y), 7};
      image->PutRow8(0, y, 2, row);
      image->WriteAlphaSpan(0, y, 2, alpha);
    }
    return image;
  };
  const auto corrected = [](const ImgBuffer& image) {
    for (int y = 0; y < 40; ++y) {
      uint8_t alpha[2];
      image.ReadAlphaSpan(0, y, 2, alpha);
      if (At(image, 0, y, 2) != 100 || At(image, 1, y, 2) != uint8_t(std::rint(y / 2.0)) || At(image, 0, y, 0) != 10 ||
          alpha[0] != y || alpha[1] != 7)
        return false;
    }
    return true;
  };

  const struct {
    const char* name;
    bool shared, heldElsewhere, inPlace;
  } cases[] = {
      {"own", false, false, true}, {"the caller's", true, false, false}, {"held elsewhere", false, true, false}};
  for (const auto& c : cases) {
    ImgPtr image = make();
    const ImgBuffer* input = image.get();
    const ImgPtr other = c.heldElsewhere ? image : nullptr;
    const ImgPtr kept = c.shared ? image : nullptr;
    bool shared = c.shared;
    const ImgPtr result = ApplyRivada(request, std::move(image), shared, false);
    EXPECT_EQ(result.get() == input, c.inPlace) << c.name;
    EXPECT_FALSE(shared) << c.name;
    EXPECT_TRUE(corrected(*result)) << c.name;
    if (!c.inPlace) {
      EXPECT_EQ(At(*input, 0, 5, 2), 200) << c.name;
    }
  }
}
