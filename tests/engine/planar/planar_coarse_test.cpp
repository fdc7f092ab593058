// The coarse match that starts a planar step, on images in memory: how far a textured box moved, also when the
// plane is leaving the frame, and nothing when it moved further than the reach.
#include "engine/planar/planar_coarse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/image/img_buffer.h"

namespace {

constexpr int kWidth = 200, kHeight = 120;

/// Random levels on a lattice of 5 pixels, blended bilinearly: no two places within the reach look alike.
double Texture(double x, double y) {
  const auto level = [](int i, int j) {
    uint32_t h = uint32_t(i) * 73856093u ^ uint32_t(j) * 19349663u;
    h ^= h >> 13, h *= 0x5bd1e995u, h ^= h >> 15;
    return double(h & 255);
  };
  const double u = x / 5, v = y / 5;
  const int i = int(std::floor(u)), j = int(std::floor(v));
  const double a = u - i, b = v - j;
  return (1 - b) * ((1 - a) * level(i, j) + a * level(i + 1, j)) +
         b * ((1 - a) * level(i, j + 1) + a * level(i + 1, j + 1));
}

/// The texture with its content moved by `shift` pixels.
FramePixels Frame(MvPoint shift) {
  ImgPtr image = ImgBuffer::Create(kWidth, kHeight, kDepth8);
  std::vector<uint8_t> row(3 * kWidth);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x)
      std::fill_n(&row[3 * x], 3, uint8_t(std::lrint(Texture(x - shift.x, y - shift.y))));
    image->PutRow8(0, y, kWidth, row.data());
  }
  return {image, std::nullopt};
}

struct ShiftCase {
  const char* name;
  ImgRect box;
  MvPoint guess;
  IPoint reach;
  bool found;
};

TEST(CoarsePlanarShift, FindsTheBoxWhereItMovedWithinTheReach) {
  const MvPoint moved{30.4, -5.3};
  const FramePixels from = Frame({0, 0}), to = Frame(moved);
  const ShiftCase cases[] = {
      {"in the middle, from where it was", {60, 40, 100, 64}, {0, 0}, {40, 20}, true},
      {"leaving the frame as guessed", {140, 40, 180, 64}, {31, -5}, {40, 20}, true},
      {"leaving the frame unguessed", {120, 40, 170, 64}, {0, 0}, {36, 12}, true},
      {"further than the reach", {60, 40, 100, 64}, {0, 0}, {20, 20}, false},
  };
  for (const ShiftCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto shift = FindCoarseShift(from, to, {kWidth, kHeight}, {c.box, c.guess, c.reach, TrackChannel::RGB});
    ASSERT_EQ(shift.has_value(), c.found);
    if (!shift) continue;
    EXPECT_NEAR(shift->x, moved.x, 0.3);
    EXPECT_NEAR(shift->y, moved.y, 0.3);
  }
}

}  // namespace
