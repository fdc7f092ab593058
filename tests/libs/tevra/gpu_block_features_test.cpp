// The GPU tracker's features by pixel blocks and by pixel lists against C versions of themselves: the stronger
// diagonal of every block, the dummies of unusable blocks, the candidate lists rounded up to four, the values read
// at listed pixels, and the pyramid that picks the block size by level.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "gpu_fixture.h"
#include "tevra/opencl/tracker/tracker_kernels.h"

namespace {

using GPU::LevelSize;
using tevra_test::Backend;
using tevra_test::ProcessorContext;
using tevra_test::ProcessorLimits;
using tevra_test::SameBits;
using tevra_test::UploadBuffer;

// Neither side divides by 2 or 3, so blocks of these sizes cannot tile the level and a kernel that
// confuses window width with level width reads the wrong pixels.
constexpr LevelSize kLevel{37, 29};

/// Smoothed values on a coarse grid of levels, so that many diagonals tie.
std::vector<float> Smooth(LevelSize s, unsigned seed) {
  // The four possible values 0, 0.25, 0.5 and 0.75 are exact in binary, so equal differences
  // compare equal and the tie rules are really exercised. The fixed seed keeps the data the same
  // from run to run.
  std::mt19937 generator(seed);
  std::uniform_int_distribution<int> step(0, 3);
  std::vector<float> values(s.pixels());
  for (float& v : values) v = float(step(generator)) * 0.25f;
  return values;
}

/// An ellipse with a few holes, and the corner pixel (0, 0) set.
std::vector<uint8_t> Mask(LevelSize s) {
  std::vector<uint8_t> mask(s.pixels());
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x)
      mask[y * s.width + x] = std::hypot((x - 18.0) / 17, (y - 14.0) / 13) < 1 && (x * 7 + y * 3) % 23 != 0 ? 255 : 0;
  // The ellipse does not reach the corner. Setting these four pixels makes the 2 x 2 block at the
  // origin usable, which brings flat index 0 into play.
  mask[0] = mask[1] = mask[s.width] = mask[s.width + 1] = 255;
  return mask;
}

// The defaults are the dummy of an unusable block: position (0, 0) with value -1. Smoothed values
// here are not negative, so v > -1 marks a real feature. The struct is three floats without
// padding, which the bytewise comparison relies on.
struct Feature {
  float x = 0, y = 0, v = -1;
};

/// The block features of the C version: slots id, L + id (and 2L + id) of every block.
std::vector<Feature> BlockFeatures(const std::vector<float>& smooth, const std::vector<uint8_t>& mask, int width,
                                   const Kyr_ImageWindow& w, int b) {
  // L is the number of whole blocks; each block owns b slots, spaced L apart. A 24 x 18 window
  // with b = 3 has 8 blocks per row, L = 48 and 144 slots.
  const uint32_t perRow = w.width / b, L = perRow * (w.height / b);
  std::vector<Feature> out(size_t(b) * L);
  const auto put = [&](uint32_t slot, uint32_t index, bool zeroIsNone) {
    // Flat index 0 doubles as the mark for no pixel in the larger blocks, so the pixel (0, 0) is
    // dropped there and its slot stays a dummy.
    if (zeroIsNone && index == 0) return;
    out[slot] = {float(index % width), float(index / width), smooth[index]};
  };
  for (uint32_t id = 0; id < L; ++id) {
    // Flat index of the block's top left pixel, in the level and not in the window. With width 37,
    // a window starting at (5, 4), b = 3 and 8 blocks per row, id 9 is row 1, column 1: (4 + 3) *
    // 37 + 5 + 3 = 267, the pixel (8, 7).
    const uint32_t i00 = (w.r0 + b * (id / perRow)) * width + w.c0 + b * (id % perRow);
    const auto at = [&](int r, int c) { return i00 + r * width + c; };
    const auto d = [&](uint32_t a, uint32_t c) { return std::fabs(smooth[a] - smooth[c]); };
    bool usable = true;
    // Every pixel of the block must be masked in; one hole turns all of its slots into dummies.
    // The pixel lists below are more lenient.
    for (int r = 0; r < b; ++r)
      for (int c = 0; c < b; ++c) usable = usable && mask[at(r, c)];
    if (!usable) continue;
    if (b == 1) {
      put(id, i00, false);
    } else if (b == 2) {
      const float d1 = d(at(0, 0), at(1, 1)), d2 = d(at(0, 1), at(1, 0));
      // On a tie odd blocks take the main diagonal and even ones the other, so the choice depends
      // on the block's number.
      const bool main = d1 > d2 || (d1 == d2 && id % 2 == 1);
      put(id, main ? at(0, 0) : at(0, 1), true), put(L + id, main ? at(1, 1) : at(1, 0), true);
    } else {
      const float dA = d(at(0, 0), at(2, 2)), dB = d(at(0, 2), at(2, 0)), dC = d(at(1, 0), at(1, 2)),
                  dD = d(at(0, 1), at(2, 1));
      const uint32_t pairs[4][2] = {
          {at(0, 0), at(2, 2)}, {at(0, 2), at(2, 0)}, {at(1, 0), at(1, 2)}, {at(0, 1), at(2, 1)}};
      // The two diagonals are compared first, and the horizontal and vertical pairs count only
      // when the diagonals tie. With dA = 0.25, dB = 0 and dC = 0.75 the pick is still 0, although
      // dC is the largest. If both comparisons tie, the block's number decides.
      const int pick = dA > dB ? 0 : dA < dB ? 1 : dC > dD ? 2 : dC < dD ? 3 : int(id % 4);
      put(id, pairs[pick][0], true), put(L + id, pairs[pick][1], true), put(2 * L + id, at(1, 1), true);
    }
  }
  return out;
}

/// The candidate pixels of the C version, in the order of the selection buffer, before the rounding up.
std::vector<std::array<uint32_t, 2>> ListedPixels(const std::vector<float>& smooth, const std::vector<uint8_t>& mask,
                                                  int width, int height, const Kyr_ImageWindow& request, int b) {
  const auto inside = [&](int x, int y) {
    return x >= request.c0 && y >= request.r0 && x < request.c0 + int(request.width) &&
           y < request.r0 + int(request.height);
  };
  std::vector<std::array<uint32_t, 2>> out;
  // Single pixels are listed column by column, x outside and y inside. The order matters because
  // the test compares the lists entry by entry.
  if (b == 1) {
    for (uint32_t x = 0; x < request.width; ++x)
      for (uint32_t y = 0; y < request.height; ++y)
        if (mask[(request.r0 + y) * width + request.c0 + x]) out.push_back({request.c0 + x, request.r0 + y});
    return out;
  }
  // Blocks are laid over the grown window, which can reach beyond the request; the pixels outside
  // the request are dropped at the end.
  const Kyr_ImageWindow w = GPU::expandToBlocks(request, {width, height}, b, "test");
  const uint32_t perRow = w.width / b, L = perRow * w.height / b;
  std::vector<uint32_t> selection(size_t(b) * L, 0);
  for (uint32_t id = 0; id < L; ++id) {
    const uint32_t i00 = (w.r0 + b * (id / perRow)) * width + w.c0 + b * (id % perRow);
    const auto at = [&](int r, int c) { return i00 + r * width + c; };
    const auto d = [&](uint32_t a, uint32_t c) { return std::fabs(smooth[a] - smooth[c]); };
    if (b == 2) {
      // One masked pixel is enough for the block, and the chosen ends are not tested against the
      // mask themselves. A tie goes to the second diagonal whatever the id, unlike in the block
      // features.
      if (mask[at(0, 0)] || mask[at(0, 1)] || mask[at(1, 0)] || mask[at(1, 1)]) {
        const bool main = d(at(0, 0), at(1, 1)) > d(at(0, 1), at(1, 0));
        selection[id] = main ? at(0, 0) : at(0, 1), selection[L + id] = main ? at(1, 1) : at(1, 0);
      }
      continue;
    }
    int border = 0;
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) border += (r != 1 || c != 1) && mask[at(r, c)];
    // At least three of the eight border pixels must be masked. Then the strongest of all four
    // pairs wins, and the first one among equals, because the comparison is strict.
    if (border > 2) {
      const float ds[4] = {d(at(0, 0), at(2, 2)), d(at(0, 2), at(2, 0)), d(at(1, 0), at(1, 2)), d(at(0, 1), at(2, 1))};
      const uint32_t pairs[4][2] = {
          {at(0, 0), at(2, 2)}, {at(0, 2), at(2, 0)}, {at(1, 0), at(1, 2)}, {at(0, 1), at(2, 1)}};
      int pick = 0;
      for (int k = 1; k < 4; ++k)
        if (ds[k] > ds[pick]) pick = k;
      selection[id] = pairs[pick][0], selection[L + id] = pairs[pick][1];
    }
    // The centre depends on its own mask value alone, so it can be listed even when the border
    // gave no pair.
    selection[2 * L + id] = mask[at(1, 1)] ? at(1, 1) : 0;
  }
  // The buffer is read front to back: first ends of all blocks, then second ends, then centres.
  // Index 0 means an empty slot.
  for (uint32_t index : selection)
    if (index != 0 && inside(int(index % width), int(index / width))) out.push_back({index % width, index / width});
  return out;
}

// Positions are stored interleaved, so feature i has its x at 2i and its y at 2i + 1; the value
// buffer sets the number of features.
std::vector<Feature> Read(const GPU::CLBuffer& xy, const GPU::CLBuffer& values) {
  const std::vector<float> p = xy.read<float>(), v = values.read<float>();
  std::vector<Feature> out(v.size());
  for (size_t i = 0; i < v.size(); ++i) out[i] = {p[2 * i], p[2 * i + 1], v[i]};
  return out;
}

// Compares bits, not values within a tolerance: the kernels must give exactly the C result,
// dummies included.
bool SameFeatures(const std::vector<Feature>& a, const std::vector<Feature>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Feature)) == 0;
}

// Returns the context text of a GPU::Exception, which tells one refusal from another. Exceptions
// of other types pass through and fail the test.
std::string DetailOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const GPU::Exception& e) {
    return e.context();
  }
  return "nothing thrown";
}

TEST(TevraGpuBlockFeatures, WindowsGrowToWholeBlocksInsideTheFrame) {
  // Windows are written as first column, first row, width, height. In the second case 10 x 7 grows
  // to 12 x 9; the two extra columns and rows are split evenly, which moves the start from (4, 3)
  // to (3, 2).
  struct Case {
    Kyr_ImageWindow window;
    uint32_t block;
    Kyr_ImageWindow grown;
  } cases[] = {
      {{4, 3, 9, 6}, 3, {4, 3, 9, 6}},      // already whole blocks
      {{4, 3, 10, 7}, 3, {3, 2, 12, 9}},    // one block more, centred on the request
      {{0, 0, 4, 4}, 3, {2, 2, 3, 3}},      // moved in by a block where it would start before the frame
      {{-5, 2, 12, 4}, 2, {2, 2, 8, 4}},    // centred by the request, grown from the part inside the frame
      {{32, 20, 5, 9}, 3, {32, 20, 3, 9}},  // the block that would reach past the level's right edge is left out
      {{30, 26, 4, 3}, 1, {30, 26, 4, 3}},  // single pixels
  };
  for (const Case& c : cases) {
    const Kyr_ImageWindow got = GPU::expandToBlocks(c.window, kLevel, c.block, "test");
    // Start and size differ in signedness, so all four are widened to 64 bits before they are
    // compared.
    EXPECT_EQ((std::array<int64_t, 4>{got.c0, got.r0, got.width, got.height}),
              (std::array<int64_t, 4>{c.grown.c0, c.grown.r0, c.grown.width, c.grown.height}))
        << c.window.c0 << "," << c.window.r0 << " " << c.window.width << "x" << c.window.height << " b" << c.block;
    EXPECT_LE(got.c0 + int64_t(got.width), kLevel.width);
  }
}

TEST(TevraGpuBlockFeatures, BlockFeaturesAgreeWithTheirCVersion) {
  const GPU::GradientKernels kernels(ProcessorLimits(), ProcessorContext(), Backend().bufferUtils());
  const std::vector<float> smooth = Smooth(kLevel, 51);
  const std::vector<uint8_t> mask = Mask(kLevel);
  auto smoothBuffer = UploadBuffer(smooth, GPU::CL_TYPE_FLOAT);
  auto maskBuffer = UploadBuffer(mask, GPU::CL_TYPE_UCHAR);
  for (uint32_t b : {1u, 2u, 3u})
    for (const Kyr_ImageWindow w : {Kyr_ImageWindow{0, 0, 36, 27}, Kyr_ImageWindow{5, 4, 24, 18}}) {
      // Integer division drops incomplete blocks: the 36 x 27 window with b = 2 has 18 x 13
      // blocks, which gives 468 features and leaves its last row unused.
      const size_t n = size_t(b) * (w.width / b) * (w.height / b);
      GPU::CLBuffer xy(n, GPU::CL_TYPE_FLOAT2, GPU::CLBuffer::BUF_READ_WRITE, ProcessorContext());
      GPU::CLBuffer values(n, GPU::CL_TYPE_FLOAT, GPU::CLBuffer::BUF_READ_WRITE, ProcessorContext());
      kernels.extractFeaturesXYVFromSmooth(*smoothBuffer, *maskBuffer, kLevel, w, xy, values, b);
      const std::vector<Feature> expected = BlockFeatures(smooth, mask, kLevel.width, w, int(b));
      EXPECT_TRUE(SameFeatures(Read(xy, values), expected)) << "block " << b << " at " << w.c0;
      if (w.c0 == 0 && b > 1) {
        // The block at the frame's corner has its pixel at flat index 0 on one diagonal: never a feature.
        for (const Feature& f : expected) EXPECT_FALSE(f.v > -1 && f.x == 0 && f.y == 0);
      }
    }
}

TEST(TevraGpuBlockFeatures, PixelListsAgreeWithTheirCVersionAndRoundUpToFour) {
  const GPU::GradientKernels kernels(ProcessorLimits(), ProcessorContext(), Backend().bufferUtils());
  const std::vector<float> smooth = Smooth(kLevel, 52);
  const std::vector<uint8_t> mask = Mask(kLevel);
  auto smoothBuffer = UploadBuffer(smooth, GPU::CL_TYPE_FLOAT);
  auto maskBuffer = UploadBuffer(mask, GPU::CL_TYPE_UCHAR);
  for (uint32_t b : {1u, 2u, 3u}) {
    const Kyr_ImageWindow request{3, 2, 29, 23};
    // The seeds 99 and 98 show that earlier entries survive, and they shift the new ones by one,
    // hence the i + 1 below.
    GPU::UintArray columns{99}, rows{98};  // the lists are appended to
    const uint32_t n =
        kernels.extractFeaturesXYFromSmooth(*smoothBuffer, *maskBuffer, kLevel, request, b, columns, rows);
    const auto expected = ListedPixels(smooth, mask, kLevel.width, kLevel.height, request, int(b));
    // Rounds up to a multiple of four; a count that is one already stays as it is.
    ASSERT_EQ(n, (expected.size() + 3) / 4 * 4) << b;
    ASSERT_EQ(columns.size(), n + 1u);
    for (size_t i = 0; i < expected.size(); ++i)
      ASSERT_EQ((std::array<uint32_t, 2>{columns[i + 1], rows[i + 1]}), expected[i]) << b << " entry " << i;
    // The fill repeats listed entries, column and row of one entry together.
    std::set<std::array<uint32_t, 2>> listed(expected.begin(), expected.end());
    for (size_t i = expected.size(); i < n; ++i) EXPECT_TRUE(listed.count({columns[i + 1], rows[i + 1]})) << b;

    // The values at the listed pixels, through a mapped position buffer.
    columns.erase(columns.begin()), rows.erase(rows.begin());
    // One position per listed entry, the repeated ones included, so the buffer is sized by n and
    // not by the number of distinct pixels.
    GPU::CLBuffer xy(n, GPU::CL_TYPE_FLOAT2, GPU::CLBuffer::BUF_READ_WRITE, GPU::CLBuffer::BUF_SHARED,
                     ProcessorContext());
    GPU::CLBuffer values(n, GPU::CL_TYPE_FLOAT, GPU::CLBuffer::BUF_READ_WRITE, ProcessorContext());
    kernels.getFeaturesFromXY(*smoothBuffer, kLevel, columns, rows, values, xy);
    std::vector<Feature> want;
    for (size_t i = 0; i < n; ++i)
      want.push_back({float(columns[i]), float(rows[i]), smooth[rows[i] * kLevel.width + columns[i]]});
    EXPECT_TRUE(SameFeatures(Read(xy, values), want)) << b;
  }
  // Five pixels become eight entries.
  std::vector<uint8_t> five(kLevel.pixels(), 0);
  // Column 10, rows 3 to 7.
  for (int i = 0; i < 5; ++i) five[(3 + i) * kLevel.width + 10] = 255;
  GPU::UintArray columns, rows;
  EXPECT_EQ(kernels.extractFeaturesXYFromSmooth(*smoothBuffer, *UploadBuffer(five, GPU::CL_TYPE_UCHAR), kLevel,
                                                {0, 0, 37, 29}, 1, columns, rows),
            8u);
  // Two columns against one row do not form pairs, so the call is refused.
  EXPECT_EQ(DetailOf([&] {
              GPU::CLBuffer xy(2, GPU::CL_TYPE_FLOAT2, GPU::CLBuffer::BUF_READ_WRITE, GPU::CLBuffer::BUF_SHARED,
                               ProcessorContext());
              GPU::CLBuffer values(2, GPU::CL_TYPE_FLOAT, GPU::CLBuffer::BUF_READ_WRITE, ProcessorContext());
              kernels.getFeaturesFromXY(*smoothBuffer, kLevel, {1, 2}, {1}, values, xy);
            }),
            "Invalid arguments");
}

TEST(TevraGpuBlockFeatures, ThePyramidTakesItsBlockSizesByLevelAndRefusesWhatItCannotSelect) {
  const GPU::GradientKernels kernels(ProcessorLimits(), ProcessorContext(), Backend().bufferUtils());
  const GPU::BufferKernelsF buffers(ProcessorLimits(), ProcessorContext());
  std::vector<LevelSize> sizes;
  GPU::CLBufferArray smoothed, masks;
  GPU::KyrImageWindowArray windows;
  std::vector<std::vector<float>> smooth;
  std::vector<std::vector<uint8_t>> mask;
  LevelSize size{74, 58};
  Kyr_ImageWindow window{6, 5, 61, 47};
  // Sizes are halved rounding down: 74 x 58, 37 x 29, 18 x 14, 9 x 7. Window starts are rounded
  // down and window sizes up: 61 x 47 becomes 31 x 24, then 16 x 12, then 8 x 6, and each still
  // fits its level.
  for (int l = 0; l < 4; ++l) {
    sizes.push_back(size), windows.push_back(window);
    smooth.push_back(Smooth(size, 60 + l)), mask.push_back(std::vector<uint8_t>(size.pixels(), 255));
    smoothed.push_back(UploadBuffer(smooth.back(), GPU::CL_TYPE_FLOAT));
    masks.push_back(UploadBuffer(mask.back(), GPU::CL_TYPE_UCHAR));
    size = {size.width / 2, size.height / 2};
    window = {window.c0 / 2, window.r0 / 2, (window.width + 1) / 2, (window.height + 1) / 2};
  }
  GPU::CLBufferArray xy, transformed, points, values;
  kernels.extractFeaturesPyramid(GPU::FeatureSelectionBlocks, xy, transformed, points, values, masks, windows, smoothed,
                                 sizes, 4);
  ASSERT_EQ(xy.size(), 4u);
  // Block sizes from the finest level to the coarsest when the pyramid has four levels.
  const int blocks[4] = {3, 3, 2, 1};
  for (int l = 0; l < 4; ++l) {
    const Kyr_ImageWindow grown = GPU::expandToBlocks(windows[l], sizes[l], blocks[l], "test");
    std::vector<Feature> expected = BlockFeatures(smooth[l], mask[l], sizes[l].width, grown, blocks[l]);
    // For a window of whole blocks, width * height / b equals b slots for each block: 12 x 9 with
    // b = 3 gives 36, which is 12 blocks of three.
    expected.resize(size_t(grown.width) * grown.height / blocks[l]);
    ASSERT_EQ(values[l]->count(), expected.size()) << l;
    EXPECT_TRUE(SameFeatures(Read(*xy[l], *values[l]), expected)) << l;
  }
  // Compaction keeps each level's valid features and gives them their work buffers.
  GPU::ReduceIndexArray indices;
  // Read before the compaction, which replaces the contents of xy and values; the expected list is
  // filtered from this copy and keeps its order.
  const std::vector<Feature> finest = Read(*xy[0], *values[0]);
  kernels.reduceValidFeatures(xy, values, transformed, points, indices, buffers);
  ASSERT_EQ(transformed.size(), 4u);
  std::vector<Feature> kept;
  for (const Feature& f : finest)
    if (f.v > -1) kept.push_back(f);
  EXPECT_TRUE(SameFeatures(Read(*xy[0], *values[0]), kept));
  EXPECT_EQ(transformed[0]->count(), kept.size());
  EXPECT_EQ(points[0]->count(), kept.size());

  // Pixel lists: 2 x 2 blocks down to the coarsest level's single pixels, values read at the pixels.
  kernels.extractFeaturesPyramid(GPU::FeatureSelectionPixels, xy, transformed, points, values, masks, windows, smoothed,
                                 sizes, 3);
  ASSERT_EQ(values.size(), 3u);
  EXPECT_TRUE(transformed.empty());
  for (int l = 0; l < 3; ++l) {
    EXPECT_EQ(values[l]->count() % 4, 0u);
    const std::vector<Feature> got = Read(*xy[l], *values[l]);
    // Position and value must belong together: the value is looked up in the smoothed level at the
    // position that came back.
    for (const Feature& f : got) ASSERT_EQ(f.v, smooth[l][size_t(f.y) * sizes[l].width + size_t(f.x)]) << l;
  }

  const std::vector<uint8_t> none(sizes[0].pixels(), 0);
  GPU::CLBufferArray empty{UploadBuffer(none, GPU::CL_TYPE_UCHAR)};
  EXPECT_EQ(DetailOf([&] {
              kernels.extractFeaturesPyramid(GPU::FeatureSelectionPixels, xy, transformed, points, values, empty,
                                             windows, smoothed, sizes, 1);
            }),
            "No feature selected for tracking");
  // The value 2 is cast in as a mode that is neither blocks nor pixels.
  EXPECT_EQ(DetailOf([&] {
              kernels.extractFeaturesPyramid(GPU::FeatureSelectionMode(2), xy, transformed, points, values, masks,
                                             windows, smoothed, sizes, 4);
            }),
            "feature selection mode is incorrect");
  // After the refusals no value buffers from the earlier, successful run remain to be mistaken for
  // results.
  EXPECT_TRUE(values.empty());
}

TEST(TevraGpuBlockFeatures, TheBoundingWindowOfFeaturesRoundsOutward) {
  GPU::IBufferUtils& utils = *Backend().bufferUtils();
  // The points (1.5, 2.25) and (4, 3.75) span columns 1 to 4 and rows 2 to 4 once the low ends are
  // rounded down and the high ends up, so the window is 3 x 2. The whole number 4 adds no extra
  // column.
  const std::vector<float> two{1.5f, 2.25f, 4.0f, 3.75f};
  const Kyr_ImageWindow small = GPU::featureBoundingWindow(*UploadBuffer(two, GPU::CL_TYPE_FLOAT2), utils);
  EXPECT_EQ((std::array<int64_t, 4>{small.c0, small.r0, small.width, small.height}),
            (std::array<int64_t, 4>{1, 2, 3, 2}));
  // Many features, reduced by work groups: the same as the host's smallest and largest.
  const std::vector<float> many = tevra_test::RandomFloats(2 * 5000, -20.0f, 300.0f, 71);
  // The starting bounds lie far outside the range of the data, so the first point replaces them.
  // Even entries are x and odd ones y.
  float low[2] = {1e9f, 1e9f}, high[2] = {-1e9f, -1e9f};
  for (size_t i = 0; i < many.size(); ++i)
    low[i % 2] = std::min(low[i % 2], many[i]), high[i % 2] = std::max(high[i % 2], many[i]);
  const Kyr_ImageWindow big = GPU::featureBoundingWindow(*UploadBuffer(many, GPU::CL_TYPE_FLOAT2), utils);
  // The data goes down to -20, so the start can be negative, and there flooring differs from a
  // plain cast: -19.6 has to become -20, not -19.
  EXPECT_EQ(big.c0, int(std::floor(low[0])));
  EXPECT_EQ(big.r0, int(std::floor(low[1])));
  EXPECT_EQ(big.c0 + int64_t(big.width), int(std::ceil(high[0])));
  EXPECT_EQ(big.r0 + int64_t(big.height), int(std::ceil(high[1])));
  // No features give a window of width 0. The buffer has no elements and no context, so the answer
  // must come without any device work on it.
  GPU::CLBuffer none(0, GPU::CL_TYPE_FLOAT2, GPU::CLBuffer::BUF_READ_WRITE, nullptr);
  EXPECT_EQ(GPU::featureBoundingWindow(none, utils).width, 0u);
}

}  // namespace
