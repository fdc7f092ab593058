#include "engine/planar/zp_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/base/parallel.h"
#include "core/image/placeholder_buffers.h"
#include "engine/planar/planar_engine.h"
#include "kyrrel/image/image.h"

namespace {

constexpr int kWidth = 5, kHeight = 3;

/// Pixel (x, y) of the test picture: red 10x + y, green 100 + y, blue 200 + x; (0, 0) pure red 255.
int Red(int x, int y) { return x == 0 && y == 0 ? 255 : 10 * x + y; }
int Green(int x, int y) { return x == 0 && y == 0 ? 0 : 100 + y; }
int Blue(int x, int y) { return x == 0 && y == 0 ? 0 : 200 + x; }

/// The picture in an 8-bit colour buffer, written through the row interface (blue, green, red, top row first).
ImgPtr Picture8() {
  ImgPtr frame = ImgBuffer::Create(kWidth, kHeight, kDepth8);
  for (int y = 0; y < kHeight; ++y) {
    std::vector<uint8_t> row;
    for (int x = 0; x < kWidth; ++x)
      row.insert(row.end(), {uint8_t(Blue(x, y)), uint8_t(Green(x, y)), uint8_t(Red(x, y))});
    frame->PutRow8(0, y, kWidth, row.data());
  }
  return frame;
}

}  // namespace

// Selection 0 gives the planes red, green, blue whatever the storage order; the rows come top first although 8-bit
// colour rows are stored bottom up; columns past the width up to the stride of 16 are zeros. The rows are spread
// over the workers.
TEST(PlanarFrameSamples, EightBitColourPlanesAreTheRawSamplesTopFirst) {
  const ParallelServer server(3);
  const ImgPtr frame = Picture8();
  ImgRect rect{1, 0, 4, 3};
  const ZPImagePtr image = ExtractPlanarImage(*frame, 0, rect);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->wid, 3);
  EXPECT_EQ(image->hei, 3);
  EXPECT_EQ(image->nchan, 3);
  EXPECT_EQ(image->cstride, 16);
  EXPECT_EQ(image->lstride, 48);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(image->pix.get()) % 64, 0u);
  EXPECT_EQ(image->scale, 255);
  EXPECT_EQ(image->maxval, 255);
  EXPECT_EQ(image->xoff, 1);
  EXPECT_EQ(image->yoff, 0);
  EXPECT_EQ(image->fwid, kWidth);
  EXPECT_EQ(image->fhei, kHeight);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 3; ++x) {
      EXPECT_EQ(image->Row(0, y)[x], Red(x + 1, y)) << x << " " << y;
      EXPECT_EQ(image->Row(1, y)[x], Green(x + 1, y)) << x << " " << y;
      EXPECT_EQ(image->Row(2, y)[x], Blue(x + 1, y)) << x << " " << y;
    }
    for (int c = 0; c < 3; ++c)
      for (int x = 3; x < 16; ++x) EXPECT_EQ(image->Row(c, y)[x], 0.f) << c << " " << x;
  }
}

// One plane for each single selection; luminance of pure red 255 is 255 x 0.2126 in single precision.
TEST(PlanarFrameSamples, SingleSelectionsOfAnEightBitFrame) {
  const ImgPtr frame = Picture8();
  struct Case {
    int selection;
    float atOrigin, atTwoOne;  // pixels (0, 0) and (2, 1)
  } cases[] = {{1, 255, 21}, {2, 0, 101}, {3, 0, 202}, {4, 54.212997f, (0.2126f * 21 + 0.7152f * 101) + 0.0722f * 202}};
  for (const Case& c : cases) {
    ImgRect rect{0, 0, kWidth, kHeight};
    const ZPImagePtr image = ExtractPlanarImage(*frame, c.selection, rect);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->nchan, 1);
    EXPECT_EQ(image->lstride, 16);
    EXPECT_EQ(image->Row(0, 0)[0], c.atOrigin) << c.selection;
    EXPECT_EQ(image->Row(0, 1)[2], c.atTwoOne) << c.selection;
  }
}

// The rectangle comes back cut to the frame; one wholly outside gives none.
TEST(PlanarFrameSamples, RectanglesAreCutToTheFrame) {
  const ImgPtr frame = Picture8();
  ImgRect partly{-2, -1, 3, 10};
  const ZPImagePtr image = ExtractPlanarImage(*frame, 1, partly);
  ASSERT_TRUE(image);
  EXPECT_EQ(partly, (ImgRect{0, 0, 3, kHeight}));
  EXPECT_EQ(image->wid, 3);
  EXPECT_EQ(image->hei, kHeight);
  EXPECT_EQ(image->Row(0, 2)[1], Red(1, 2));

  ImgRect outside{6, 0, 9, 2};
  EXPECT_FALSE(ExtractPlanarImage(*frame, 1, outside));
  EXPECT_EQ(outside, (ImgRect{6, 0, kWidth, 2}));
}

// Selection 5 reads the alpha plane with scale 255 at any depth, and gives zeros without one.
TEST(PlanarFrameSamples, AlphaSelectionReadsThePlaneOrGivesZeros) {
  const ImgPtr frame = ImgBuffer::Create(kWidth, kHeight, kDepth16);
  std::vector<uint16_t> row(4 * kWidth, 40000);
  for (int y = 0; y < kHeight; ++y) frame->PutRow16(0, y, kWidth, row.data());
  ImgRect rect{1, 1, 4, 3};
  const ZPImagePtr none = ExtractPlanarImage(*frame, 5, rect);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->scale, 255);
  EXPECT_EQ(none->maxval, 255);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(none->Row(0, y)[x], 0.f);

  frame->AllocateAlpha();
  for (int y = 0; y < kHeight; ++y) {
    std::vector<uint8_t> alpha;
    for (int x = 0; x < kWidth; ++x) alpha.push_back(uint8_t(50 * y + x));
    frame->WriteAlphaSpan(0, y, kWidth, alpha.data());
  }
  const ZPImagePtr plane = ExtractPlanarImage(*frame, 5, rect);
  ASSERT_TRUE(plane);
  EXPECT_EQ(plane->Row(0, 0)[0], 51);
  EXPECT_EQ(plane->Row(0, 1)[2], 103);
}

// A grey 16-bit frame gives its one channel for every colour selection, selection 0 included, at scale 65535.
TEST(PlanarFrameSamples, GreySixteenBitFrameGivesItsOneChannel) {
  const ImgPtr frame = ImgBuffer::CreateMono(kWidth, kHeight, kDepth16);
  for (int y = 0; y < kHeight; ++y) {
    std::vector<uint16_t> row;
    for (int x = 0; x < kWidth; ++x) row.push_back(uint16_t(1000 * x + 7 * y));
    frame->PutMonoRow16(0, y, kWidth, row.data());
  }
  for (const int selection : {0, 2, 4}) {
    ImgRect rect{0, 0, kWidth, kHeight};
    const ZPImagePtr image = ExtractPlanarImage(*frame, selection, rect);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->nchan, 1);
    EXPECT_EQ(image->scale, 65535);
    EXPECT_EQ(image->maxval, 65535);
    EXPECT_EQ(image->Row(0, 2)[3], 3014) << selection;
    EXPECT_EQ(image->Row(0, 2)[kWidth], 0.f);
  }
}

// Float samples are copied bit for bit, whatever the white level, at scale 1 and maximum 1e10; the same picture in a
// buffer without a pixel block of its own is read through a copy and gives the same samples.
TEST(PlanarFrameSamples, FloatSamplesAreCopiedAsTheyStand) {
  const ImgPtr frame = ImgBuffer::Create(kWidth, kHeight, kDepthFloat);
  frame->SetFloatScale(2);
  for (int y = 0; y < kHeight; ++y) {
    std::vector<float> row;
    for (int x = 0; x < kWidth; ++x) row.insert(row.end(), {0.1f * x, -3.5f + y, 1e-30f * (x + 1)});
    frame->PutRowFloat(0, y, kWidth, row.data());
  }
  const ImgCapsule capsule(frame, kWidth, kHeight, 0, 0);
  ASSERT_FALSE(capsule.GetDescriptor(nullptr));
  for (const ImgBuffer* buffer :
       {static_cast<const ImgBuffer*>(frame.get()), static_cast<const ImgBuffer*>(&capsule)}) {
    ImgRect rect{0, 0, kWidth, kHeight};
    const ZPImagePtr image = ExtractPlanarImage(*buffer, 0, rect);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->scale, 1);
    EXPECT_EQ(image->maxval, 1e10f);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        EXPECT_EQ(image->Row(0, y)[x], 0.1f * x);
        EXPECT_EQ(image->Row(1, y)[x], -3.5f + y);
        EXPECT_EQ(image->Row(2, y)[x], 1e-30f * (x + 1));
      }
    }
  }
}

// The tracker's images are these samples over full intensity with a weight of 1; a frame without alpha tracked by
// its alpha is a plane of zeros, not an opaque one.
TEST(PlanarFrameSamples, TrackingImagesAreTheSamplesOverFullIntensity) {
  const ImgPtr frame = Picture8();
  const PlanarImage red = ExtractPlanarImage(*frame, TrackChannel::Red);
  ASSERT_EQ(red.nchan, 2);
  EXPECT_EQ(red.At(0, 3, 2), 1.f);
  EXPECT_EQ(red.At(1, 3, 2), 32 * (1.f / 255));
  const PlanarImage alpha = ExtractPlanarImage(*frame, TrackChannel::Alpha);
  ASSERT_EQ(alpha.nchan, 2);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      EXPECT_EQ(alpha.At(0, x, y), 1.f);
      EXPECT_EQ(alpha.At(1, x, y), 0.f);
    }
}

namespace {

ZPImagePtr Filled(int wid, int hei, int nchan, float base) {
  ZPImagePtr image = NewZPImage(wid, hei, nchan);
  for (int y = 0; y < hei; ++y)
    for (int c = 0; c < nchan; ++c)
      for (int x = 0; x < image->cstride; ++x) image->Row(c, y)[x] = base + 100 * c + 10 * y + x;
  return image;
}

}  // namespace

// A mask put in front of a window is its weight plane, its padding cleared; the samples follow as they stand and the
// window's description is kept. A window that has its weight is weighted by a mask over whole rows.
TEST(PlanarFrameSamples, AMaskBecomesTheWeightPlaneOrWeightsIt) {
  ZPImagePtr image = Filled(5, 2, 3, 1);
  image->scale = image->maxval = 255, image->xoff = 7, image->yoff = 3, image->fwid = 40, image->fhei = 30;
  ZPImagePtr mask = NewZPImage(5, 2, 1);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < mask->cstride; ++x) mask->Row(0, y)[x] = x < 5 ? 0.25f * (x + y) : 99.f;
  const ZPImagePtr weighted = ZPImageAddMask(*image, *mask);
  ASSERT_TRUE(weighted);
  EXPECT_EQ(weighted->nchan, 4);
  EXPECT_EQ(weighted->cstride, 16);
  EXPECT_EQ(weighted->lstride, 64);
  EXPECT_EQ(weighted->scale, 255);
  EXPECT_EQ(weighted->xoff, 7);
  EXPECT_EQ(weighted->fhei, 30);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 16; ++x) EXPECT_EQ(weighted->Row(0, y)[x], x < 5 ? 0.25f * (x + y) : 0.f) << x;
    for (int c = 0; c < 3; ++c)
      for (int x = 0; x < 5; ++x) EXPECT_EQ(weighted->Row(c + 1, y)[x], 1 + 100 * c + 10 * y + x);
  }

  MultiplyZPWeight(*weighted, *weighted);
  EXPECT_EQ(weighted->Row(0, 1)[3], 1.f);
  EXPECT_EQ(weighted->Row(1, 1)[3], 14.f);
  // As the search reads it: the weight kept, the samples over full intensity.
  const PlanarImage planar = PlanarImageFromZP(*weighted);
  EXPECT_EQ(planar.nchan, 4);
  EXPECT_FLOAT_EQ(planar.At(0, 3, 1), 1.f);
  EXPECT_FLOAT_EQ(planar.At(1, 3, 1), 14.f / 255);
  // The bound comes down with the samples: 255 of 255 is 1, and of full intensity 2 it is 2.
  EXPECT_FLOAT_EQ(planar.maxval, 1.f);
  EXPECT_FLOAT_EQ(PlanarImageFromZP(*weighted, 2).maxval, 2.f);
}

TEST(PlanarFrameSamplesDeathTest, MasksOfAnotherSizeOrKindStopTheProgram) {
  const ZPImagePtr image = Filled(5, 2, 1, 0), mask = Filled(6, 2, 1, 0), two = Filled(5, 2, 2, 0);
  const ZPImagePtr grey = Filled(5, 2, 1, 0), wide = Filled(17, 2, 2, 0), wideMask = Filled(17, 2, 1, 0);
  EXPECT_DEATH(ZPImageAddMask(*image, *mask), "w == zmsk->wid && h == zmsk->hei");
  EXPECT_DEATH(ZPImageAddMask(*two, *grey), "nc == 1 \\|\\| nc == 3");
  EXPECT_DEATH(ZPImageAddMask(*image, *two), "zmsk->nchan == 1");
  EXPECT_DEATH(MultiplyZPWeight(*two, *mask), "wid == zsrc->wid && hei == zsrc->hei && zdst->cstride == zsrc->cstride");
  MultiplyZPWeight(*wide, *wideMask);
  EXPECT_EQ(wide->Row(0, 1)[16], 26.f * 26.f);
}

namespace {

/// A window whose channel c at (x, y) is `value(c, x, y)`, padding zero.
template <typename Value>
ZPImagePtr WindowOf(int wid, int hei, int nchan, float scale, Value value) {
  ZPImagePtr image = NewZPImage(wid, hei, nchan);
  image->scale = image->maxval = scale;
  for (int y = 0; y < hei; ++y)
    for (int c = 0; c < nchan; ++c) {
      std::fill_n(image->Row(c, y), image->cstride, 0.f);
      for (int x = 0; x < wid; ++x) image->Row(c, y)[x] = value(c, x, y);
    }
  return image;
}

}  // namespace

// A colour window with a weight plane, 3 x 2 into a 4 x 3 buffer: stored row i holds line i (and the vision-library
// view sees it as row i) with window channel k in byte k; weights become alpha bytes by 16 bits rounded half to even;
// alpha beyond the window's columns and lines is 0. Run on the workers.
TEST(PlanarWindowToBuffer, ColourWithWeightKeepsLineOrderAndRoundsTheAlpha) {
  const ParallelServer server(3);
  const float weights[2][3] = {{0.5f, 0.498f, 1.2f}, {-0.1f, 0.f, 1.f}};
  const ZPImagePtr window =
      WindowOf(3, 2, 4, 255, [&](int c, int x, int y) { return c == 0 ? weights[y][x] : float(40 * c + 10 * y + x); });
  const ImgPtr buffer = ZPImageToImgBuffer(*window, 4, 3);
  ASSERT_TRUE(buffer);
  ASSERT_FALSE(buffer->IsMono());
  ASSERT_TRUE(buffer->HasAlpha());
  ImgDescriptor layout;
  void* pixels = nullptr;
  uint8_t* alpha = nullptr;
  ASSERT_TRUE(buffer->GetDescriptor(&layout, &pixels, &alpha));
  const KyrImagePtr view = ImgBufferAsKyrImage(*buffer);
  ASSERT_TRUE(view);
  for (int i = 0; i < 2; ++i)
    for (int x = 0; x < 3; ++x)
      for (int k = 0; k < 3; ++k) {
        const int expected = 40 * (k + 1) + 10 * i + x;
        EXPECT_EQ(static_cast<uint8_t*>(pixels)[i * layout.rowBytes + 3 * x + k], expected) << i << x << k;
        EXPECT_EQ(kyr_image_row(view.get(), i)[3 * x + k], expected) << i << x << k;
      }
  const uint8_t expectedAlpha[3][4] = {{128, 127, 255, 0}, {0, 0, 255, 0}, {0, 0, 0, 0}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(alpha[y * 4 + x], expectedAlpha[y][x]) << x << " " << y;
}

// Grey windows: a larger one is cut at the right and bottom, values over `scale` through the 8-bit writer; the
// weight of a two-channel one is channel 0 and its grey channel 1; other channel counts give nothing.
TEST(PlanarWindowToBuffer, GreyWindowsAreCutAndOtherKindsRefused) {
  const ZPImagePtr grey = WindowOf(5, 4, 1, 1000, [](int, int x, int y) { return float(100 * y + 20 * x); });
  const ImgPtr cut = ZPImageToImgBuffer(*grey, 3, 2);
  ASSERT_TRUE(cut);
  EXPECT_TRUE(cut->IsMono());
  EXPECT_FALSE(cut->HasAlpha());
  for (int y = 0; y < 2; ++y) {
    uint8_t row[3];
    ASSERT_TRUE(cut->GetMonoRow8(0, y, 3, row));
    for (int x = 0; x < 3; ++x) EXPECT_EQ(row[x], std::lrint((100 * y + 20 * x) / 1000.0 * 255)) << x << " " << y;
  }

  const ZPImagePtr weighted = WindowOf(2, 1, 2, 255, [](int c, int x, int) { return c == 0 ? 1.f : 7.f + x; });
  const ImgPtr both = ZPImageToImgBuffer(*weighted, 2, 2);
  ASSERT_TRUE(both && both->IsMono() && both->HasAlpha());
  uint8_t row[2], plane[2];
  ASSERT_TRUE(both->GetMonoRow8(0, 0, 2, row));
  EXPECT_EQ(row[0], 7);
  EXPECT_EQ(row[1], 8);
  both->ReadAlphaSpan(0, 1, 2, plane);
  EXPECT_EQ(plane[0], 0);
  EXPECT_EQ(plane[1], 0);
  both->ReadAlphaSpan(0, 0, 2, plane);
  EXPECT_EQ(plane[0], 255);

  grey->nchan = 5;
  EXPECT_FALSE(ZPImageToImgBuffer(*grey, 3, 2));
}

namespace {

/// A window of x^2 + y^2 in every plane (plane c adds 1000 c), at frame offset (3, 5) of a 100 x 80 frame.
ZPImagePtr Paraboloid(int wid, int hei, int nchan) {
  ZPImagePtr image = NewZPImage(wid, hei, nchan);
  image->scale = 255, image->maxval = 255;
  image->xoff = 3, image->yoff = 5, image->fwid = 100, image->fhei = 80;
  for (int c = 0; c < nchan; ++c)
    for (int y = 0; y < hei; ++y)
      for (int x = 0; x < image->cstride; ++x) image->Row(c, y)[x] = x < wid ? float(x * x + y * y + 1000 * c) : -7.f;
  return image;
}

}  // namespace

// Worked by hand: 0.25 (x - 1)^2 + 0.5 x^2 + 0.25 (x + 1)^2 = x^2 + 0.5 across, and
// 0.1 ((y - 2)^2 + (y + 2)^2) + 0.2 ((y - 1)^2 + (y + 1)^2) + 0.4 y^2 = y^2 + 1.2 down. Output (x, y) is centred on
// input (x + 1, y + 2): (x + 1)^2 + (y + 2)^2 + 1.7, in a window 2 narrower and 4 shorter whose offsets move by 1
// and 2. The 8 x 9 window goes through the ring of rows, the 40 x 9 one through the server.
TEST(PlanarFilter, ShrinksTheWindowAndKeepsItRegisteredToTheFrame) {
  const float across[] = {0.5f, 0.25f}, down[] = {0.4f, 0.2f, 0.1f};
  ParallelServer server(3);
  for (const int wid : {8, 40}) {
    SCOPED_TRACE(wid);
    const ZPImagePtr image = Paraboloid(wid, 9, 2);
    const ZPImagePtr out = FilterPlanarImage(image.get(), across, 1, down, 2);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->wid, wid - 2);
    EXPECT_EQ(out->hei, 5);
    EXPECT_EQ(out->nchan, 2);
    EXPECT_EQ(out->cstride, (wid - 2 + 15) / 16 * 16);
    EXPECT_EQ(out->lstride, 2 * out->cstride);
    EXPECT_EQ(out->xoff, 4);
    EXPECT_EQ(out->yoff, 7);
    EXPECT_EQ(out->fwid, 100);
    EXPECT_EQ(out->fhei, 80);
    EXPECT_EQ(out->scale, 255);
    EXPECT_EQ(out->maxval, 255);
    for (int c = 0; c < 2; ++c)
      for (int y = 0; y < out->hei; ++y) {
        for (int x = 0; x < out->wid; ++x)
          EXPECT_NEAR(out->Row(c, y)[x], (x + 1) * (x + 1) + (y + 2) * (y + 2) + 1.7 + 1000 * c, 2e-3)
              << c << ":" << x << "," << y;
        for (int x = out->wid; x < out->cstride; ++x) EXPECT_EQ(out->Row(c, y)[x], 0.f);
      }
    EXPECT_EQ(image->Row(0, 2)[3], 13.f);  // the input is left as it was
  }
}

TEST(PlanarFilter, TheRingOfRowsAndTheServerGiveTheSameValues) {
  const std::vector<double> kh = MakeGaussianKernel(1.6), kv = MakeGaussianKernel(2.3);
  const std::vector<float> h(kh.begin(), kh.end()), v(kv.begin(), kv.end());
  const int nH = int(h.size()) - 1, nV = int(v.size()) - 1;
  ZPImagePtr image = NewZPImage(20, 20, 4);
  for (int c = 0; c < 4; ++c)
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < image->cstride; ++x) image->Row(c, y)[x] = float((x * 37 + y * 11 + c * 5) % 23) / 7;
  ParallelServer server(4);
  const ZPImagePtr small = FilterPlanarImageSmall(image.get(), h.data(), nH, v.data(), nV);
  const ZPImagePtr parallel = FilterPlanarImageParallel(image.get(), h.data(), nH, v.data(), nV);
  const ZPImagePtr chosen = FilterPlanarImage(image.get(), h.data(), nH, v.data(), nV);
  ASSERT_TRUE(small && parallel && chosen);
  ASSERT_EQ(small->wid, 20 - 2 * nH);
  ASSERT_EQ(parallel->hei, 20 - 2 * nV);
  for (const ZPImage* other : {parallel.get(), chosen.get()}) {
    ASSERT_EQ(other->wid, small->wid);
    ASSERT_EQ(other->hei, small->hei);
    EXPECT_EQ(std::memcmp(other->pix.get(), small->pix.get(), sizeof(float) * small->hei * small->lstride), 0);
  }
}

TEST(PlanarFilter, KernelsWiderThanTheWindowGiveNoImage) {
  const float k[] = {0.5f, 0.125f, 0.125f};
  const ZPImagePtr narrow = Paraboloid(4, 10, 1), big = Paraboloid(40, 4, 1);
  EXPECT_FALSE(FilterPlanarImage(narrow.get(), k, 2, k, 1));       // 2 nH = wid, small
  EXPECT_FALSE(FilterPlanarImageParallel(big.get(), k, 1, k, 2));  // hei - 2 nV = 0
  EXPECT_FALSE(FilterPlanarImage(nullptr, k, 1, k, 1));
  EXPECT_FALSE(FilterPlanarImageParallel(big.get(), k, 0, k, 0));
  // Down only on the server: the width and the column offset stay.
  const ZPImagePtr tall = Paraboloid(40, 12, 1);
  const ZPImagePtr down = FilterPlanarImageParallel(tall.get(), nullptr, 0, k, 1);
  ASSERT_TRUE(down);
  EXPECT_EQ(down->wid, 40);
  EXPECT_EQ(down->hei, 10);
  EXPECT_EQ(down->xoff, 3);
  EXPECT_EQ(down->yoff, 6);
  // Weights 0.125, 0.5, 0.125 (sum 0.75) down column 2 about input line 4 (output line 3): 0.75 (2^2 + 4^2) + 0.25.
  EXPECT_NEAR(down->Row(0, 3)[2], 0.75 * (4 + 16) + 0.25, 1e-4);
}

TEST(PlanarFilterDeathTest, TheRingOfRowsNeedsBothHalfWidths) {
  const float k[] = {1.f, 0.f};
  const ZPImagePtr image = Paraboloid(10, 10, 1);
  EXPECT_DEATH(FilterPlanarImageSmall(image.get(), k, 0, k, 1), "hwidH >= 1 && hwidV >= 1");
}
