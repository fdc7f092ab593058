#include "engine/preprocess/prep_stages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/base/files.h"
#include "core/base/parallel.h"
#include "core/image/placeholder_buffers.h"
#include "core/os/assertion.h"
#include "engine/color/color_map.h"
#include "support/core/test_folders.h"

namespace {

using Weights = std::vector<uint16_t>;

TEST(PrepStages, FixedGaussKernelsAddUpToTheWholeAndSaturateALoneCentre) {
  // Worked by hand from exp(-(i / s)^2) scaled by 65536 over the sum, rounded to even.
  const struct {
    bool is16Bit;
    double radius;
    Weights weights;
  } cases[] = {{true, 1, {5, 677, 13601, 36970, 13601, 677, 5}},  // r = round(3.1)
               {false, 0.5, {0, 1158, 63220, 1158, 0}},           // r = round(1.4 + 0.499) = 2
               {true, 0.2, {0, 65535, 0}}};                       // r = round(0.62); the centre would be 65536
  for (const auto& [is16Bit, radius, weights] : cases) {
    EXPECT_EQ(MakeFixedGaussKernel(is16Bit, radius), weights) << radius;
  }
  const Weights wide = MakeFixedGaussKernel(false, 3.3);
  EXPECT_EQ(wide.size(), 2 * 10 + 1u);  // round(9.24 + 0.499)
  EXPECT_LE(std::accumulate(wide.begin(), wide.end(), 0), 65536);
}

// The blur runs in bands of rows, each keeping only the rows it needs: whatever the number of bands, it gives the
// separable blur of the whole frame with its edges repeated, and the high pass is the image less that, around 0.5.
TEST(PrepStages, BlursInBandsGiveTheWholeFramesBlur) {
  constexpr int kWidth = 23, kHeight = 37;
  const auto pattern = [](int x, int y, int c) { return float((x * 7 + y * 13 + c * 5) % 17) / 16; };
  const double radius = 2.5, aspect = 0.8;
  for (const int depth : {kDepthFloat, kDepth8, kDepth16}) {
    SCOPED_TRACE(depth);
    ImgPtr image = ImgBuffer::Create(kWidth, kHeight, depth);
    image->AllocateAlpha();
    for (int y = 0; y < kHeight; ++y) {
      std::vector<float> row(kWidth * 3);
      for (int x = 0; x < kWidth; ++x)
        for (int c = 0; c < 3; ++c) row[3 * x + c] = pattern(x, y, c);
      image->PutRowFloat(0, y, kWidth, row.data());
      const std::vector<uint8_t> alpha(kWidth, uint8_t(y * 5));
      image->WriteAlphaSpan(0, y, kWidth, alpha.data());
    }
    const ImgPtr alone = GaussBlurImage(*image, radius, aspect, false);
    ImgPtr banded;
    {
      const ParallelServer server(6);
      banded = GaussBlurImage(*image, radius, aspect, true);
    }
    for (int y = 0; y < kHeight; ++y) {
      std::vector<float> a(kWidth * 3), b(kWidth * 3);
      alone->GetRowFloat(0, y, kWidth, a.data());
      banded->GetRowFloat(0, y, kWidth, b.data());
      EXPECT_EQ(a, b) << y;
      uint8_t alpha = 0;
      banded->ReadAlphaSpan(3, y, 1, &alpha);
      EXPECT_EQ(alpha, y * 5) << y;
    }
    if (depth != kDepthFloat) continue;
    // The float blur against the separable sum over the whole frame, the edge rows and columns repeated.
    const auto taps = [](double r) {
      const int reach = int(std::nearbyint(3.1 * r));
      std::vector<double> t(reach + 1);
      double sum = 0;
      for (int i = 0; i <= reach; ++i) sum += (i ? 2 : 1) * (t[i] = std::exp(-(i / r) * (i / r)));
      for (double& v : t) v /= sum;
      return t;
    };
    const std::vector<double> across = taps(radius), down = taps(radius / aspect);
    const auto at = [&](int x, int y, int c) {
      return double(pattern(std::clamp(x, 0, kWidth - 1), std::clamp(y, 0, kHeight - 1), c));
    };
    const ImgPtr sharp = HighPassImage(*image, radius, aspect, false);
    for (const auto& [x, y] : {std::pair{0, 0}, {11, 18}, {22, 36}, {5, 35}}) {
      float got[3], high[3];
      alone->GetRowFloat(x, y, 1, got);
      sharp->GetRowFloat(x, y, 1, high);
      for (int c = 0; c < 3; ++c) {
        double want = 0;
        for (int j = -int(down.size()) + 1; j < int(down.size()); ++j) {
          double row = 0;
          for (int i = -int(across.size()) + 1; i < int(across.size()); ++i)
            row += across[std::abs(i)] * at(x + i, y + j, c);
          want += down[std::abs(j)] * row;
        }
        EXPECT_NEAR(got[c], want, 1e-5) << x << "," << y << "," << c;
        EXPECT_NEAR(high[c], pattern(x, y, c) - got[c] + 0.5, 1e-6) << x << "," << y << "," << c;
      }
    }
  }
}

TEST(PrepStages, RectangleBlurSeesNothingOutsideItsRectangle) {
  // A grey square inside a white frame: blurred alone it stays exactly grey up to its own edges.
  ImgPtr image = ImgBuffer::Create(12, 10, kDepthFloat);
  for (int y = 0; y < 10; ++y) {
    std::vector<float> row(12 * 3, 1.0f);
    if (y >= 3 && y < 7) std::fill(row.begin() + 3 * 3, row.begin() + 9 * 3, 0.25f);
    image->PutRowFloat(0, y, 12, row.data());
  }
  const ImgPtr blurred = GaussBlurRect(*image, {3, 3, 9, 7}, 2, 1, false);
  ASSERT_EQ(blurred->Width(), 12);
  ASSERT_EQ(blurred->Height(), 10);
  for (const auto& [x, y] : {std::pair{3, 3}, {8, 6}, {5, 4}}) {
    float pixel[3];
    blurred->GetRowFloat(x, y, 1, pixel);
    EXPECT_FLOAT_EQ(pixel[1], 0.25f) << x << "," << y;
  }
  // The whole image's blur does pull in the frame.
  float corner[3];
  GaussBlurImage(*image, 2, 1, false)->GetRowFloat(3, 3, 1, corner);
  EXPECT_GT(corner[1], 0.3f);
}

TEST(PrepStages, FieldsOfHalfFloatsAreFloatsAndChannelsKeepAlpha) {
  ImgPtr half = ImgBuffer::Create(4, 5, kDepthHalf);
  half->AllocateAlpha();
  for (int y = 0; y < 5; ++y) {
    const std::vector<float> row(4 * 3, 0.1f * y);
    const std::vector<uint8_t> alpha(4, uint8_t(50 * y));
    half->PutRowFloat(0, y, 4, row.data());
    half->WriteAlphaSpan(0, y, 4, alpha.data());
  }
  const ImgPtr odd = ExtractField(*half, 1);
  EXPECT_EQ(odd->Depth(), kDepthFloat);
  EXPECT_EQ(odd->Height(), 2);
  uint8_t alpha = 0;
  odd->ReadAlphaSpan(0, 1, 1, &alpha);
  EXPECT_EQ(alpha, 150);  // frame row 3

  const ImgPtr green = SelectChannel(*half, PRECHAN_GREEN);
  ASSERT_TRUE(green->HasAlpha());
  green->ReadAlphaSpan(2, 4, 1, &alpha);
  EXPECT_EQ(alpha, 200);

  // A 16-bit green channel taken to 8 bits stays one channel: 0.3 of 255 rounds to 77.
  const ImgPtr eightBit = ConvertDepth(*SelectChannel(*ConvertDepth(*half, kDepth16), PRECHAN_GREEN), kDepth8);
  EXPECT_TRUE(eightBit->IsMono());
  EXPECT_EQ(eightBit->Depth(), kDepth8);
  uint8_t grey = 0;
  ASSERT_TRUE(eightBit->GetMonoRow8(0, 3, 1, &grey));
  EXPECT_NEAR(grey, 77, 1);
  EXPECT_TRUE(eightBit->HasAlpha());

  const ImgPtr opaque = SelectChannel(*ImgBuffer::Create(3, 2, kDepth16), PRECHAN_ALPHA);
  EXPECT_EQ(opaque->Depth(), kDepth8);
  uint8_t bytes[3] = {};
  ASSERT_TRUE(opaque->GetMonoRow8(0, 1, 3, bytes));
  EXPECT_EQ(bytes[0], 255);
  EXPECT_EQ(bytes[2], 255);
}

ImgPtr FilledImage(int width, int height, int depth, float value, bool mono = false) {
  ImgPtr image = mono ? ImgBuffer::CreateMono(width, height, depth) : ImgBuffer::Create(width, height, depth);
  const std::vector<float> row(size_t(width) * 3, value);
  for (int y = 0; y < height; ++y) image->PutRowFloat(0, y, width, row.data());
  return image;
}

TEST(PrepStages, ScaledFloatImagesKeepTheirBrightnessThroughEveryStage) {
  // Stored 0.25 at a white level of 2 shows as half grey.
  ImgPtr half = FilledImage(6, 6, kDepthHalf, 0.25f);
  half->SetFloatScale(2);
  const auto byte = [](const ImgBuffer& image, int x, int y) {
    uint8_t pixel[3] = {};
    image.GetRow8(x, y, 1, pixel);
    return int(pixel[1]);
  };
  ASSERT_EQ(byte(*half, 1, 1), 128);
  const ImgPtr results[] = {ExtractField(*half, 1),
                            GaussBlurImage(*half, 1, 1, false),
                            GaussBlurRect(*half, {1, 1, 5, 5}, 1, 1, false),
                            SelectChannel(*half, PRECHAN_GREEN),
                            ConvertDepth(*half, kDepthFloat),
                            ConvertDepth(*half, kDepth8),
                            ConvertDepth(*half, kDepth16),
                            HalveImage(*half, {0, 0, 6, 6}),
                            MirrorInRect(PREMIRROR_LEFT_RIGHT, *half, {0, 0, 6, 6})};
  for (size_t i = 0; i < std::size(results); ++i) EXPECT_EQ(byte(*results[i], 2, 2), 128) << i;
  EXPECT_EQ(results[3]->Depth(), kDepthFloat);  // a half channel comes out as floats
  EXPECT_TRUE(results[3]->IsMono());
}

// The high pass rewrites the image's own rows: a half image stays half and a single-channel one single-channel, with
// the values of the colour float high pass of the same pixels.
TEST(PrepStages, HighPassKeepsTheImagesDepthAndChannels) {
  constexpr int kSize = 9;
  const struct {
    int depth;
    bool mono;
  } cases[] = {{kDepthHalf, false}, {kDepthHalf, true}, {kDepthFloat, true}};
  for (const auto& [depth, mono] : cases) {
    SCOPED_TRACE(testing::Message() << depth << (mono ? " mono" : " colour"));
    ImgPtr image = mono ? ImgBuffer::CreateMono(kSize, kSize, depth) : ImgBuffer::Create(kSize, kSize, depth);
    ImgPtr reference = ImgBuffer::Create(kSize, kSize, kDepthFloat);
    image->AllocateAlpha();
    for (int y = 0; y < kSize; ++y) {
      std::vector<float> row(kSize * 3);
      for (int x = 0; x < kSize; ++x) std::fill_n(row.begin() + 3 * x, 3, float((x * 5 + y * 3) % 7) / 8);
      image->PutRowFloat(0, y, kSize, row.data());
      image->GetRowFloat(0, y, kSize, row.data());
      reference->PutRowFloat(0, y, kSize, row.data());
      const std::vector<uint8_t> alpha(kSize, uint8_t(40 + y));
      image->WriteAlphaSpan(0, y, kSize, alpha.data());
    }
    const ImgRect inner{2, 1, 8, 7};
    const std::pair<ImgPtr, ImgPtr> results[] = {
        {HighPassImage(*image, 1.5, 1, false), HighPassImage(*reference, 1.5, 1, false)},
        {HighPassRect(*image, inner, 1.5, 1, false), HighPassRect(*reference, inner, 1.5, 1, false)}};
    for (const auto& [got, want] : results) {
      EXPECT_EQ(got->Depth(), depth);
      EXPECT_EQ(got->IsMono(), mono);
      float a[3], b[3];
      for (const auto& [x, y] : {std::pair{2, 1}, {4, 4}, {7, 6}}) {
        got->GetRowFloat(x, y, 1, a);
        want->GetRowFloat(x, y, 1, b);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(a[c], b[c], 1e-3) << x << "," << y;
        uint8_t alpha = 0;
        got->ReadAlphaSpan(x, y, 1, &alpha);
        EXPECT_EQ(alpha, 40 + y);
      }
    }
    // No detail: mid grey.
    float flat[3];
    HighPassImage(*FilledImage(5, 5, depth, 0.3f, mono), 1, 1, false)->GetRowFloat(2, 2, 1, flat);
    EXPECT_FLOAT_EQ(flat[0], 0.5f);
  }
}

TEST(PrepStages, InversionWorksInPlaceOverTheValidRectangle) {
  // A region of interest: the black border around it stays black, and one channel stays one channel.
  const ImgPtr inner = FilledImage(2, 2, kDepth8, 0.2f, true);
  const ImgPtr capsule = PadImage(inner, 6, 4, 2, 1);
  InvertImage(*capsule);
  uint8_t row[6] = {};
  ASSERT_TRUE(capsule->GetMonoRow8(0, 1, 6, row));
  EXPECT_EQ(row[0], 0);
  EXPECT_EQ(row[2], 255 - 51);
  EXPECT_EQ(row[5], 0);
  EXPECT_TRUE(capsule->IsMono());

  ImgPtr floats = FilledImage(1, 1, kDepthFloat, 0.25f);
  InvertImage(*floats);
  float pixel[3];
  floats->GetRowFloat(0, 0, 1, pixel);
  EXPECT_FLOAT_EQ(pixel[0], 0.75f);
}

TEST(PrepStages, HalvingKeepsTheFilterRectangleAndTheImagesKind) {
  // One 16-bit channel, 8 x 4: each pixel is x + 10 y, halved by floor means within the rectangle 2..6 across.
  ImgPtr mono = ImgBuffer::CreateMono(8, 4, kDepth16);
  for (int y = 0; y < 4; ++y) {
    std::vector<uint16_t> row(8);
    for (int x = 0; x < 8; ++x) row[x] = uint16_t(x + 10 * y);
    mono->PutMonoRow16(0, y, 8, row.data());
  }
  const ImgPtr halved = HalveImage(*mono, {2, 0, 6, 4});
  ASSERT_EQ(halved->Width(), 4);
  ASSERT_EQ(halved->Height(), 2);
  EXPECT_TRUE(halved->IsMono());
  EXPECT_EQ(halved->Depth(), kDepth16);
  uint16_t out[4] = {};
  ASSERT_TRUE(halved->GetMonoRow16(0, 1, 4, out));
  // Pixel 1 of row 1: ((22 + 23) >> 1 + (32 + 33) >> 1) >> 1 = (22 + 32) >> 1 = 27.
  EXPECT_EQ(out[0], 0);  // outside the halved rectangle
  EXPECT_EQ(out[1], 27);
  EXPECT_EQ(out[2], 29);
  EXPECT_EQ(out[3], 0);
  // An odd frame halves down; an empty halved rectangle gives black.
  EXPECT_EQ(HalveImage(*FilledImage(5, 5, kDepth8, 1), {0, 0, 5, 5})->Width(), 2);
  uint8_t black[3] = {1, 1, 1};
  HalveImage(*FilledImage(4, 4, kDepth8, 1), {2, 2, 3, 3})->GetRow8(0, 0, 1, black);
  EXPECT_EQ(black[1], 0);
}

TEST(PrepStages, MirroringFillsTheRectangleFromTheWholeFrame) {
  ImgPtr image = ImgBuffer::Create(100, 2, kDepth8);
  for (int y = 0; y < 2; ++y) {
    std::vector<uint8_t> row(300);
    for (int x = 0; x < 100; ++x) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = uint8_t(x);
    image->PutRow8(0, y, 100, row.data());
  }
  const ImgPtr mirrored = MirrorInRect(PREMIRROR_LEFT_RIGHT, *image, {10, 0, 20, 2});
  std::vector<uint8_t> row(300);
  mirrored->GetRow8(0, 1, 100, row.data());
  EXPECT_EQ(row[3 * 10], 89);
  EXPECT_EQ(row[3 * 19], 80);
  EXPECT_EQ(row[3 * 9], 0);
  EXPECT_EQ(row[3 * 20], 0);
}

TEST(PrepStages, IntegerChannelsAndBlursUseFixedPointSums) {
  // Luma of 8-bit (3, 0, 0) is (3 + 0 + 0) >> 2.
  ImgPtr bytes = ImgBuffer::Create(1, 1, kDepth8);
  const uint8_t red[3] = {0, 0, 3};  // blue first
  bytes->PutRow8(0, 0, 1, red);
  uint8_t luma = 9;
  ASSERT_TRUE(SelectChannel(*bytes, PRECHAN_LUMA)->GetMonoRow8(0, 0, 1, &luma));
  EXPECT_EQ(luma, 0);

  // A lone weight of 65535: each product shifted right by 16 loses a unit, both ways.
  ImgPtr words = ImgBuffer::Create(3, 3, kDepth16);
  for (int y = 0; y < 3; ++y) {
    std::vector<uint16_t> row(12, 1000);
    words->PutRow16(0, y, 3, row.data());
  }
  uint16_t pixel[4] = {};
  GaussBlurImage(*words, 0.1, 1, false)->GetRow16(1, 1, 1, pixel);
  EXPECT_EQ(pixel[0], 998);
  // The rectangle blur normalises its sums instead: a flat area stays flat, less a unit a direction for the shift.
  GaussBlurRect(*words, {0, 0, 2, 3}, 1, 1, false)->GetRow16(1, 1, 1, pixel);
  EXPECT_NEAR(pixel[0], 1000, 2);
  // A flat image has no detail: mid grey.
  HighPassImage(*words, 1, 1, false)->GetRow16(1, 1, 1, pixel);
  EXPECT_NEAR(pixel[0], 32768, 8);
}

TEST(PrepStages, FieldsSplitAndInsertBackIntoAFrame) {
  const ImgPtr frame = FilledImage(4, 1081, kDepth16, 0.5f);
  const ImgPtr even = ExtractField(*frame, 0), odd = ExtractField(*frame, 1);
  EXPECT_EQ(even->Height(), 540);
  EXPECT_EQ(odd->Height(), 540);
  const ImgPtr merged = MergeFields(*even, *odd);
  EXPECT_EQ(merged->Height(), 1080);
  ImgPtr target = FilledImage(4, 4, kDepth8, 0);
  InsertField(*target, *FilledImage(4, 2, kDepth8, 1), 1);
  uint8_t rows[2][12] = {};
  target->GetRow8(0, 0, 4, rows[0]);
  target->GetRow8(0, 3, 4, rows[1]);
  EXPECT_EQ(rows[0][0], 0);
  EXPECT_EQ(rows[1][0], 255);
}

// Two fields that hold pixels in part merge into a frame that holds only their union, in frame rows; the rest reads
// black. Fields of two widths, or of heights more than a row apart, cannot come from one frame.
TEST(PrepStages, MergedFieldsHoldTheUnionOfTheirRectanglesInFrameRows) {
  const ImgPtr even = PadImage(FilledImage(2, 3, kDepth16, 0.5f), 4, 6, 1, 2);
  const ImgPtr odd = PadImage(FilledImage(3, 2, kDepth16, 1.0f), 4, 6, 0, 1);
  const ImgPtr merged = MergeFields(*even, *odd);
  ASSERT_EQ(merged->Width(), 4);
  ASSERT_EQ(merged->Height(), 12);
  EXPECT_EQ(merged->GetRect(), (ImgRect{0, 3, 3, 9}));
  const auto red = [&](int x, int y) {
    uint16_t pixel[4] = {};
    merged->GetRow16(x, y, 1, pixel);
    return pixel[0];
  };
  EXPECT_EQ(red(1, 4), 32768) << "even field row 2";
  EXPECT_EQ(red(0, 3), 65535) << "odd field row 1";
  EXPECT_EQ(red(0, 4), 0) << "left of the even field's rectangle";
  EXPECT_EQ(red(3, 5), 0) << "right of the union";
  EXPECT_EQ(red(1, 2), 0) << "above the union";

  const AssertHandler previous = SetAssertHandler([](const std::string& text) { throw std::runtime_error(text); });
  const auto failure = [](const ImgBuffer& a, const ImgBuffer& b) {
    try {
      MergeFields(a, b);
    } catch (const std::runtime_error& error) {
      return std::string(error.what());
    }
    return std::string();
  };
  EXPECT_NE(failure(*FilledImage(4, 3, kDepth8, 0), *FilledImage(5, 3, kDepth8, 0)).find("deven->Wid() == dodd->Wid()"),
            std::string::npos);
  EXPECT_NE(
      failure(*FilledImage(4, 5, kDepth8, 0), *FilledImage(4, 3, kDepth8, 0)).find("deven->Hei() - dodd->Hei() <= 1"),
      std::string::npos);
  EXPECT_EQ(failure(*FilledImage(4, 4, kDepth8, 0), *FilledImage(4, 3, kDepth8, 0)), "");
  SetAssertHandler(previous);
}

// A 16-bit frame goes through the map's fixed-point lookup, whose identity cube gives each code or the one below it;
// the float lookup would give the codes back as they were.
TEST(PrepStages, ColourMapsTake16BitFramesThroughTheirFixedPointLookup) {
  const TempFolder folder;
  const std::string path = folder.File("identity.cube");
  ASSERT_TRUE(WriteWholeFile(path, "LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n"));
  const ColorMapPtr map = ReadColorMapFile(path, false);
  ASSERT_TRUE(map);
  ImgPtr image = ImgBuffer::Create(3, 1, kDepth16);
  const std::vector<uint16_t> codes = {1000, 20000, 40000, 0, 12345, 54321, 65535, 0, 7, 30001, 65000, 0};
  image->PutRow16(0, 0, 3, codes.data());
  bool shared = true;  // the codes are compared with the map's own lookup below
  const ImgPtr mapped = ApplyColorMapStage(image, shared, *map, {0, 0, 3, 1}, false);
  ASSERT_TRUE(mapped->Is16Bit());
  std::vector<uint16_t> got(12), expected = codes;
  mapped->GetRow16(0, 0, 3, got.data());
  map->Apply16(expected.data(), expected.data(), 3);
  EXPECT_EQ(got, expected);
  EXPECT_NE(got, codes);
  for (size_t i = 0; i < codes.size(); ++i) {
    if (i % 4 != 3) {
      EXPECT_LE(codes[i] - got[i], 1) << i;
    }
  }
}

}  // namespace
