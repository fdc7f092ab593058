#include "ui/gl/pixel_raster.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

namespace {

/// A small bitmap, black, top row first.
struct Pixels {
  int width, height, scale;
  std::vector<BYTE> bytes;

  Pixels(int width, int height, int scale = 1)
      : width(width), height(height), scale(scale), bytes(size_t(width) * height * 4, 0) {}
  PixelTarget Target() { return {bytes.data(), width * 4, width, height, scale}; }
  const BYTE* At(int x, int y) const { return &bytes[(size_t(y) * width + x) * 4]; }
  /// The pixels whose red byte is not 0.
  std::set<std::pair<int, int>> Lit() const {
    std::set<std::pair<int, int>> lit;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (At(x, y)[0]) lit.insert({x, y});
    return lit;
  }
};

const Color kRed{1, 0, 0};

// The view canvas sends a line between pixel centres lengthened by half a pixel at each end, and its points count
// from the window's corner, so the centre of pixel (x, y) is (x + 0.5, y + 0.5).
TEST(PixelRaster, LinesCoverThePixelsBetweenTheirEndsAndNoMore) {
  struct Case {
    MvPoint from, to;
    double width;
    int scale;
    std::set<std::pair<int, int>> lit;
  };
  const Case cases[] = {
      {{2, 3.5}, {6, 3.5}, 1, 1, {{2, 3}, {3, 3}, {4, 3}, {5, 3}}},
      {{1.5, 6}, {1.5, 4}, 1, 1, {{1, 4}, {1, 5}}},
      {{2, 3.5}, {4, 3.5}, 2, 1, {{2, 2}, {3, 2}, {2, 3}, {3, 3}}},
      {{1, 1.5}, {2, 1.5}, 1, 2, {{2, 2}, {3, 2}, {2, 3}, {3, 3}}},
      {{0.5, 0.5}, {4.5, 4.5}, 1, 1, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
      // Far outside on both sides: only the part in the bitmap.
      {{-1e12, 2.5}, {1e12, 2.5}, 1, 1, {{0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 2}, {7, 2}}},
  };
  for (const Case& c : cases) {
    Pixels pixels(8, 8, c.scale);
    const MvPoint ends[] = {c.from, c.to};
    DrawSegmentPixels(pixels.Target(), ends, c.width, kRed);
    EXPECT_EQ(pixels.Lit(), c.lit) << c.from.x << ", " << c.from.y << " to " << c.to.x << ", " << c.to.y;
  }
}

TEST(PixelRaster, ASlantedLineHasAPixelInEveryColumnAndRowItCrosses) {
  // From the centre of the first pixel to that of (19, 7), (4, 19) and (19, 1); the far end's own pixel is left to
  // the half pixel that the canvas adds.
  for (const MvPoint to : {MvPoint{19.5, 7.5}, {4.5, 19.5}, {19.5, 1.5}}) {
    Pixels pixels(20, 20);
    const MvPoint ends[] = {{0.5, 0.5}, to};
    DrawSegmentPixels(pixels.Target(), ends, 1, kRed);
    std::set<int> columns, rows;
    for (const auto& [x, y] : pixels.Lit()) columns.insert(x), rows.insert(y);
    const auto contiguous = [](const std::set<int>& s) {
      return !s.empty() && *s.rbegin() - *s.begin() + 1 == int(s.size());
    };
    EXPECT_TRUE(contiguous(columns) && contiguous(rows)) << to.x << ", " << to.y;
    EXPECT_EQ(*columns.begin(), 0);
    EXPECT_EQ(*rows.begin(), 0);
    const bool steep = to.y > to.x;
    EXPECT_EQ(int(steep ? rows.size() : columns.size()), int(steep ? to.y : to.x)) << to.x << ", " << to.y;
    EXPECT_LE(std::abs(*(steep ? columns : rows).rbegin() - (steep ? to.x : to.y)), 1.5);
  }
}

TEST(PixelRaster, TrianglesThatShareAnEdgeCoverEachPixelOnce) {
  // Half-covering ink shows a pixel that is filled twice.
  const Color half = kRed.WithAlpha(0.5f);
  for (const auto& quad : {std::vector<MvPoint>{{1, 1}, {7, 1}, {7, 6}, {1, 6}},
                           std::vector<MvPoint>{{0.3, 2.2}, {6.1, 0.4}, {7.7, 5.9}, {1.2, 7.3}}}) {
    Pixels pixels(8, 8);
    const MvPoint corners[] = {quad[0], quad[1], quad[2], quad[0], quad[2], quad[3]};
    FillTrianglePixels(pixels.Target(), corners, half);
    int filled = 0;
    for (const auto& [x, y] : pixels.Lit()) {
      EXPECT_EQ(pixels.At(x, y)[0], 127) << x << ", " << y;
      ++filled;
    }
    EXPECT_GT(filled, 20);
  }
  // The upright rectangle covers exactly its pixels.
  Pixels pixels(8, 8);
  const MvPoint corners[] = {{1, 1}, {3, 1}, {3, 4}, {1, 1}, {3, 4}, {1, 4}};
  FillTrianglePixels(pixels.Target(), corners, kRed);
  EXPECT_EQ(pixels.Lit(), (std::set<std::pair<int, int>>{{1, 1}, {2, 1}, {1, 2}, {2, 2}, {1, 3}, {2, 3}}));
}

TEST(PixelRaster, APictureStretchesUprightInRedGreenBlueOrder) {
  // Two by two, blue first and bottom row first: bottom left blue, bottom right green, top left red, top right white.
  const BYTE rows[2][8] = {{255, 0, 0, 0, 255, 0, 0, 0}, {0, 0, 255, 255, 255, 255, 0, 0}};
  const PixelView picture{rows, 2, 2, 8, PixelOrder::Bgr, true};
  Pixels pixels(6, 6);
  ASSERT_TRUE(StretchPixels(pixels.Target(), picture, {1, 1, 5, 5}));
  const auto rgb = [&](int x, int y) {
    const BYTE* p = pixels.At(x, y);
    return std::tuple(int(p[0]), int(p[1]), int(p[2]), int(p[3]));
  };
  EXPECT_EQ(rgb(1, 1), std::tuple(255, 0, 0, 255));
  EXPECT_EQ(rgb(4, 2), std::tuple(255, 255, 255, 255));
  EXPECT_EQ(rgb(2, 4), std::tuple(0, 0, 255, 255));
  EXPECT_EQ(rgb(3, 3), std::tuple(0, 255, 0, 255));
  // Outside the area nothing changed.
  EXPECT_EQ(rgb(0, 0), std::tuple(0, 0, 0, 0));
  EXPECT_EQ(rgb(5, 5), std::tuple(0, 0, 0, 0));
  // A picture with alpha is left to the platform.
  EXPECT_FALSE(StretchPixels(pixels.Target(), {rows, 2, 2, 8, PixelOrder::Rgba, true}, {0, 0, 6, 6}));
}

}  // namespace
