#include <gtest/gtest.h>

#include <array>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

#include "core/image/cpu_features.h"
#include "core/image/easy_dib.h"
#include "engine/autotrack/blips/blip_filters.h"
#include "engine/autotrack/blips/blip_grid.h"
#include "engine/autotrack/blips/blips.h"
#include "engine/autotrack/blips/spot_detector.h"

namespace {

constexpr int kWidth = 131, kHeight = 64;

struct Spot {
  double x, y, height, stretch = 1;
};

Image16 Paint(std::initializer_list<Spot> spots) {
  Image16 image = NewImage16(kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      double value = 30000;
      for (const Spot& s : spots)
        value += s.height * std::exp(-LengthSquared(MvPoint{x - s.x, (y - s.y) / s.stretch}) / 8);
      image.Row(y)[x] = uint16_t(value);
    }
  }
  return image;
}

TEST(Spots, AreFoundToAFractionOfAPixelButRidgesAndFaintOnesAreNot) {
  const Image16 image = Paint({{30.3, 20.8, 20000}, {60.5, 40.1, -9000}, {90, 32, 20000, 6}, {110, 32, 300}});
  BlurWorkspace workspace;
  auto blips = DetectSpots(image, {7, 7}, 0, workspace);
  ASSERT_EQ(blips.size(), 2u);
  EXPECT_NEAR((blips[0].u + 1) / 2 * kWidth - 0.5, 30.3, 0.03);
  EXPECT_NEAR((blips[0].v + 1) / 2 * kHeight - 0.5, 20.8, 0.03);
  EXPECT_EQ(blips[0].type, kBlipBright);
  EXPECT_NEAR((blips[1].u + 1) / 2 * kWidth - 0.5, 60.5, 0.03);
  EXPECT_EQ(blips[1].type, 0);

  const auto dark = DetectSpots(image, {7, 7}, -1, workspace);
  ASSERT_EQ(dark.size(), 1u);
  EXPECT_EQ(dark[0].type, 0);
  KeepStrongestBlips(blips, 1);
  ASSERT_EQ(blips.size(), 1u);
  EXPECT_EQ(blips[0].type, kBlipBright);
  EXPECT_TRUE(DetectSpots(image, {201, 201}, 0, workspace).empty());
}

// Many spots of both kinds, some level with a neighbour and some at the edges of the scanned area, and a width that
// leaves a ragged end to each row: the wide scan hands on the same candidates in the same order as the plain one.
TEST(Spots, TheWideScanFindsWhatThePlainOneFinds) {
  std::mt19937 random(5);
  Image16 image = NewImage16(kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) image.Row(y)[x] = uint16_t(30000 + random() % 4 * 6000);
  }
  const auto same = [](const Blip& a, const Blip& b) {
    return a.u == b.u && a.v == b.v && a.type == b.type && a.amplitude == b.amplitude;
  };
  for (const BlipFilterSize size : {BlipFilterSize{3, 3}, BlipFilterSize{5, 3}, BlipFilterSize{7, 7}}) {
    BlurWorkspace workspace;
    const std::vector<Blip> wide = DetectSpots(image, size, 0, workspace);
    HideCpuFeatures(CpuFeatures::AVX2);
    const std::vector<Blip> plain = DetectSpots(image, size, 0, workspace);
    HideCpuFeatures(0);
    EXPECT_GT(plain.size(), 20u) << size.across;
    EXPECT_TRUE(std::ranges::equal(wide, plain, same)) << size.across;
  }
}

TEST(Spots, KernelsHaveTheirSizes) {
  EXPECT_EQ(MakeGaussianKernel16(3, false).size(), 9u);
  EXPECT_EQ(MakeGaussianKernel16(15, false).size(), 31u);
  EXPECT_EQ(MakeGaussianKernel16(15, true).size(), 35u);
  EXPECT_NEAR(MakeRingKernel(13, 9).Mean(Paint({}), 20, 20), 30000, 4);
  // Size 7: w = 8/3 and a radius of 8 either way; size 15 narrow 15, wide 17.
  EXPECT_EQ(MakeGaussianKernel16(7, false).size(), 17u);
  EXPECT_EQ(MakeGaussianKernel16(7, true).size(), 17u);
  for (const int size : {3, 7, 15, 31}) {
    for (const bool wide : {false, true}) {
      const auto taps = MakeGaussianKernel16(size, wide);
      // Rounding may leave the sum a little short, never over: the centre tap takes any excess.
      const int sum = std::accumulate(taps.begin(), taps.end(), 0);
      EXPECT_LE(sum, 65536) << size << wide;
      EXPECT_GE(sum, 65536 - int(taps.size())) << size << wide;
      EXPECT_EQ(*std::ranges::max_element(taps), taps[taps.size() / 2]) << size << wide;
    }
  }
}

TEST(Spots, TheRingIsZeroAtItsCentreAndCornersAndPositiveBetweenItsRadii) {
  const RingKernel ring = MakeRingKernel(13, 9);
  const auto at = [&](int x, int y) { return int16_t(ring.weights[y * ring.stride + x]); };
  EXPECT_EQ(ring.stride, 16);
  EXPECT_EQ(at(6, 4), 0);
  for (const auto& [x, y] : {std::pair{0, 0}, {12, 0}, {0, 8}, {12, 8}}) EXPECT_EQ(at(x, y), 0);
  // Column 1 of the middle row lies at radius 0.714, row 1 of the middle column at 0.6.
  EXPECT_EQ(at(1, 4), int(std::lrint(32767 * std::sin(-2 * kPi * (1 - 4.0 / 14)))));
  EXPECT_EQ(at(6, 1), int(std::lrint(32767 * std::sin(-2 * kPi * 0.6))));
  for (int x = 13; x < ring.stride; ++x) EXPECT_EQ(at(x, 4), 0);
}

TEST(Spots, TheBlurKeepsAFlatImageFlatInsideAZeroBorder) {
  Image16 image = NewImage16(40, 30);
  for (int y = 0; y < image.height; ++y) std::fill_n(image.Row(y), image.width, uint16_t(40000));
  BlurWorkspace workspace;
  const Image16& blurred = BlurImage16(image, {7, 3}, workspace);
  const int borderX = int(MakeGaussianKernel16(7, false).size()) / 2, borderY = 4;  // 9 taps down
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const bool inside = x >= borderX && x < image.width - borderX && y >= borderY && y < image.height - borderY;
      if (inside) {
        EXPECT_LE(blurred.Row(y)[x], 40000) << x << "," << y;
        EXPECT_GE(blurred.Row(y)[x], 40000 - 40) << x << "," << y;
      } else {
        EXPECT_EQ(blurred.Row(y)[x], 0) << x << "," << y;
      }
    }
  }
}

TEST(Spots, TheFilterPictureIsGreyAndBottomUp) {
  Image16 image = NewImage16(2, 2);
  image.Row(0)[0] = 0x1234;
  image.Row(0)[1] = 0xFF00;
  image.Row(1)[0] = image.Row(1)[1] = 0x0800;
  EasyDIB bitmap;
  Image16ToDIB(image, bitmap);
  // The first row of the image is the last row in memory.
  const uint8_t* bits = bitmap.Bits();
  EXPECT_EQ(std::vector<uint8_t>(bits, bits + 6), std::vector<uint8_t>(6, 0x08));
  bits += bitmap.Stride();
  EXPECT_EQ(std::vector<uint8_t>(bits, bits + 6), (std::vector<uint8_t>{0x12, 0x12, 0x12, 0xFF, 0xFF, 0xFF}));
}

TEST(BlipGrid, FindsTheNearestOfTheSameKindAndObject) {
  BlipGrid grid;
  grid.Init(400, 640, 320, nullptr, 2);
  const int corner = kBlipCorner + 32 * 31;
  for (const BlipGrid::Entry& entry : std::initializer_list<BlipGrid::Entry>{
           {0.012f, 0}, {0, -0.02f}, {0, 0, 1}, {0, 0, 0, 5}, {1, 0}, {0.2f, 0, corner}, {0.1f, 0, corner - 32}})
    grid.Insert(entry);
  EXPECT_EQ(grid.FindUnambiguous({}, 0.05, 0.001).index, 1);
  EXPECT_EQ(grid.FindUnambiguous({}, 0.05, 0.005).index, -1);
  EXPECT_EQ(grid.FindUnambiguous({}, 0.009, 0).index, -1);
  // The blip at u = 1 lies past the last column.
  EXPECT_EQ(grid.FindUnambiguous({0.99f, 0}, 0.05, 0).index, -1);
  EXPECT_EQ(grid.FindUnambiguous({0, 0, BlipGrid::kAnyType, 5}, 1, 0).index, 3);
  EXPECT_EQ(grid.FindUnambiguous({0, 0, kBlipCorner}, 0.5, 0).index, 5);
  EXPECT_EQ(BlipGrid().FindUnambiguous({}, 1, 0).index, -1);
}

TEST(BlipGrid, CellsAreEightPixelsOrTwelveFromAThousandAndANarrowImageHasNone) {
  BlipGrid grid;
  for (const auto& [width, height, columns, rows] :
       {std::array{640, 480, 80, 60}, std::array{1000, 500, 83, 41}, std::array{7, 100, 0, 12}}) {
    grid.Init(3, width, height, nullptr, double(width) / height);
    EXPECT_EQ(grid.Columns(), columns) << width;
    EXPECT_EQ(grid.Rows(), rows) << width;
  }
  // Without columns every entry is stored, and none is ever found.
  grid.Insert({0, 0});
  grid.Insert({0.5f, 0.5f});
  BlipGrid::Hit hits[2];
  EXPECT_EQ(grid.Count(), 2);
  EXPECT_EQ(grid.FindNearest({0, 0}, 10, hits), 0);
}

TEST(BlipGrid, OfEquallyDistantBlipsTheRingOrderDecidesClockwiseFromTheTop) {
  // 8 × 8 cells of a quarter each; the query sits in the middle of cell (4, 4), the four blips one cell away.
  BlipGrid grid;
  grid.Init(4, 64, 64, nullptr, 1);
  const float middle = 0.125f;
  for (const BlipGrid::Entry& entry : std::initializer_list<BlipGrid::Entry>{
           {middle - 0.25f, middle}, {middle, middle + 0.25f}, {middle + 0.25f, middle}, {middle, middle - 0.25f}})
    grid.Insert(entry);  // west, south, east, north
  BlipGrid::Hit hits[4];
  ASSERT_EQ(grid.FindNearest({middle, middle}, 1, hits), 4);
  EXPECT_EQ(hits[0].index, 3);  // the row above
  EXPECT_EQ(hits[1].index, 2);  // the column to the right
  EXPECT_EQ(hits[2].index, 1);  // the row below
  EXPECT_EQ(hits[3].index, 0);  // the column to the left
  for (const BlipGrid::Hit& hit : hits) EXPECT_DOUBLE_EQ(hit.distance, 0.25);
}

// The search stops early once its hits lie closer than any cell it has not read; it must find what reading every entry
// finds, also for queries near and beyond the edges, for grids of many or few cells, and after its buffers went
// through a storage.
TEST(BlipGrid, FindsWhatACheckOfEveryEntryFinds) {
  std::mt19937 random(3);
  const auto anywhere = [&] { return float(std::uniform_real_distribution<double>(-1.05, 1.05)(random)); };
  BlipGridStorage storage;
  for (const auto& [width, height] : {std::pair{120, 80}, std::pair{3000, 2000}, std::pair{16, 24}}) {
    const double aspect = double(width) / height;
    BlipGrid grid;
    grid.Init(300, width, height, &storage, aspect);
    std::vector<BlipGrid::Entry> entries(300);
    for (BlipGrid::Entry& entry : entries) {
      entry = {anywhere(), anywhere(), int(random() % 2), int(random() % 2)};
      grid.Insert(entry);
    }
    // A position is filed when its cell, truncated toward zero, lies inside the grid.
    const auto filed = [](float at, int cells) {
      const double cell = (at + 1) * 0.5 * cells;
      return cell > -1 && cell < cells;
    };
    for (int query = 0; query < 400; ++query) {
      const BlipGrid::Entry at{anywhere(), anywhere(), query % 3 == 2 ? BlipGrid::kAnyType : query % 2, query / 2 % 2};
      const double radius = query % 5 * 0.1;
      std::vector<std::pair<double, int>> expected;
      for (int i = 0; i < int(entries.size()); ++i) {
        const BlipGrid::Entry& e = entries[i];
        const double du = e.u - at.u, dv = (e.v - at.v) / aspect, distance = std::sqrt(du * du + dv * dv);
        if (filed(e.u, grid.Columns()) && filed(e.v, grid.Rows()) && e.object == at.object &&
            (at.type == BlipGrid::kAnyType || e.type == at.type) && distance <= radius)
          expected.emplace_back(distance, i);
      }
      std::ranges::sort(expected);
      BlipGrid::Hit hits[2];
      const int found = grid.FindNearest(at, radius, hits);
      ASSERT_EQ(found, std::min<int>(2, int(expected.size()))) << width << " " << query;
      for (int i = 0; i < found; ++i) EXPECT_NEAR(hits[i].distance, expected[i].first, 1e-6) << width << " " << query;
    }
    grid.ReturnTo(storage);
    EXPECT_GE(storage.entries.capacity(), 300u);
  }
}

}  // namespace
