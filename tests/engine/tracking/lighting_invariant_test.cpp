// The lighting-invariant matcher's parts on windows of known values: the fitted gain and offset, the placements it
// refuses, the range of placements, the magnified windows and the channels read from an image.
#include "engine/tracking/match/lighting_invariant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/base/parallel.h"
#include "core/image/img_buffer.h"
#include "core/os/assertion.h"
#include "engine/tracking/match/tracker_match.h"

namespace {

TrackWindow Window(int width, int height, auto value) {
  TrackWindow window({0, 0, width, height}, {width, height});
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) *window.At(x, y) = static_cast<float>(value(x, y));
  }
  return window;
}

/// The values of the window's view, row by row.
std::vector<float> Values(const TrackWindow& window) {
  std::vector<float> values;
  for (int row = 0; row < window.height; ++row)
    values.insert(values.end(), window.ViewRow(row), window.ViewRow(row) + window.width);
  return values;
}

double Pattern(int x, int y) { return 0.5 + 0.4 * std::sin(0.9 * x + 0.4 * y) * std::cos(0.5 * y); }
double Background(int x, int y) { return 0.5 + 0.3 * std::sin(1.7 * x) * std::sin(2.3 * y + 0.2); }

TEST(LightingInvariant, FindsAPatternUnderAnotherGainAndOffsetWithNoResidual) {
  const TrackWindow pattern = Window(7, 7, Pattern);
  constexpr int kX = 5, kY = 6;
  const TrackWindow search = Window(17, 17, [](int x, int y) {
    const bool inside = x >= kX && x < kX + 7 && y >= kY && y < kY + 7;
    return inside ? 0.5 * Pattern(x - kX, y - kY) + 0.2 : Background(x, y);
  });
  const PatternMatch match = FindPatternLI(search, pattern);
  ASSERT_EQ(match.status, MatchStatus::Inside);
  EXPECT_LT(std::abs(match.position.x - kX), 0.5);
  EXPECT_LT(std::abs(match.position.y - kY), 0.5);
  EXPECT_LT(match.fom, 1e-5);  // float pixels: the fit leaves rounding only
}

// Placements are refused when the region is flat or needs a negative gain; the range holds as many columns and rows
// as the region exceeds the pattern by, and a best one on its edge stays at a whole pixel.
TEST(LightingInvariant, RefusesFlatAndInvertedPlacementsAndCountsItsRange) {
  const auto ramp = [](int x, int y) { return 0.1 + 0.05 * x + 0.03 * y; };
  const TrackWindow pattern = Window(5, 5, ramp);
  struct Case {
    const char* name;
    TrackWindow search;
    MatchStatus expected;
  };
  const Case cases[] = {
      {"flat", Window(9, 9, [](int, int) { return 0.4; }), MatchStatus::None},
      {"inverted", Window(9, 9, [&](int x, int y) { return 1 - ramp(x, y); }), MatchStatus::None},
      {"as wide as the pattern", Window(5, 9, ramp), MatchStatus::None},
      {"one column more", Window(6, 9, ramp), MatchStatus::OnEdge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PatternMatch match = FindPatternLI(c.search, pattern);
    EXPECT_EQ(match.status, c.expected);
    if (match.status == MatchStatus::OnEdge) {
      EXPECT_EQ(match.position.x, 0);
      EXPECT_EQ(match.position.y, std::round(match.position.y));
    }
  }
}

TEST(LightingInvariant, MagnifiedWindowsInterpolateBetweenThePixels) {
  const auto ramp = [](double x, double y) { return 0.1 + 0.05 * x + 0.02 * y; };
  const TrackWindow base = Window(10, 6, ramp);
  // Linear interpolation reproduces a ramp at every fine position; pixel (x, y) lies at (4x, 4y).
  const TrackWindow linear = UpsampleTrackWindow(base, {4, ResampleKernel::Linear}, {0, 0, 37, 21});
  EXPECT_EQ(linear.view, (ImgRect{0, 0, 37, 21}));
  for (int y = 0; y < 21; ++y) {
    for (int x = 0; x < 37; ++x) ASSERT_NEAR(*linear.At(x, y), ramp(x / 4.0, y / 4.0), 1e-6) << x << ", " << y;
  }
  // A wider kernel needs its margin of pixels around what it makes, and keeps a flat window flat.
  const TrackWindow flat = Window(10, 8, [](int, int) { return 0.37; });
  const TrackWindow lanczos = UpsampleTrackWindow(flat, {8, ResampleKernel::Lanczos3}, {0, 0, 73, 57});
  EXPECT_EQ(lanczos.view, (ImgRect{16, 16, 57, 41}));
  for (const float value : Values(lanczos)) ASSERT_NEAR(value, 0.37, 1e-6);
}

// Mitchell smooths even on the pixels, but the last column on a pixel is that pixel; workers give what one thread does.
TEST(LightingInvariant, TheLastMagnifiedColumnOnAPixelIsThatPixel) {
  const auto columns = [](int x, int) { return std::sin(1.3 * x); };
  const TrackWindow base = Window(10, 6, columns);
  const ImgRect fine{0, 0, 37, 21};
  const TrackWindow inline_ = UpsampleTrackWindow(base, {4, ResampleKernel::Mitchell}, fine);
  const int last = inline_.full.right - 1;
  ASSERT_EQ(last % 4, 0);
  for (int y = inline_.view.top; y < inline_.view.bottom; ++y) {
    EXPECT_NEAR(*inline_.At(last, y), columns(last / 4, 0), 1e-6) << y;
    EXPECT_GT(std::abs(*inline_.At(last - 4, y) - columns(last / 4 - 1, 0)), 1e-3) << "smoothed on a pixel";
  }
  const ParallelServer server(4);
  const TrackWindow parallel = UpsampleTrackWindow(base, {4, ResampleKernel::Mitchell}, fine);
  EXPECT_EQ(parallel.view, inline_.view);
  EXPECT_EQ(Values(parallel), Values(inline_));
}

// Rows are 64-byte aligned and a multiple of 16 floats apart, with room beyond the width; a view is narrowed only
// inside the allocated area, and a magnified window belongs to the magnified image.
TEST(LightingInvariant, WindowsKeepAlignedRowsAndViewsInsideThem) {
  for (const auto& [width, stride] : {std::pair{20, 32}, {16, 32}, {15, 16}, {1, 16}}) {
    TrackWindow window({3, 4, 3 + width, 9}, {100, 50});
    EXPECT_EQ(window.stride, stride) << width;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(window.data.get()) % 64, 0u) << width;
    EXPECT_EQ(window.viewOffset, 0);
  }
  TrackWindow window = Window(20, 6, [](int x, int y) { return x + 100 * y; });
  window.SetView({2, 1, 12, 5});
  EXPECT_EQ(window.ViewSize(), (IPoint{10, 4}));
  EXPECT_EQ(window.viewOffset, 2 + 1 * 32);
  EXPECT_EQ(window.ViewRow(2)[3], 5 + 100 * 3);
  const AssertHandler previous = SetAssertHandler([](const std::string& text) { throw std::runtime_error(text); });
  for (const ImgRect outside : {ImgRect{-1, 0, 5, 5}, ImgRect{0, 0, 21, 5}, ImgRect{0, 2, 5, 7}}) {
    try {
      window.SetView(outside);
      ADD_FAILURE() << outside.left << " " << outside.right << " " << outside.bottom;
    } catch (const std::runtime_error& failure) {
      EXPECT_NE(std::string(failure.what()).find("xo >= 0 && yo >= 0 && xo+nw <= w && yo+nh <= h"), std::string::npos);
    }
  }
  SetAssertHandler(previous);
  const TrackWindow fine = UpsampleTrackWindow(Window(10, 6, Pattern), {4, ResampleKernel::Linear}, {0, 0, 37, 21});
  EXPECT_EQ(fine.sourceSize, (IPoint{37, 21}));
}

TEST(LightingInvariant, WindowsReadTheTrackersChannel) {
  ImgPtr image = ImgBuffer::Create(4, 2, kDepth8);  // 8-bit rows run blue, green, red
  const std::vector<uint8_t> row = {200, 100, 50, 200, 100, 50, 200, 100, 50, 200, 100, 50};
  for (int y = 0; y < 2; ++y) image->PutRow8(0, y, 4, row.data());
  struct Case {
    TrackChannel channel;
    float expected;
  };
  // Footage without alpha reads as opaque.
  for (const Case c : {Case{TrackChannel::Red, 50 / 255.0f}, Case{TrackChannel::Green, 100 / 255.0f},
                       Case{TrackChannel::Blue, 200 / 255.0f}, Case{TrackChannel::Alpha, 1.0f}}) {
    const TrackWindow window = ExtractTrackWindow(*image, {1, 0, 3, 2}, c.channel);
    ASSERT_EQ(Values(window).size(), 4u);
    for (const float value : Values(window)) EXPECT_NEAR(value, c.expected, 1e-6) << int(c.channel);
  }
}

}  // namespace
