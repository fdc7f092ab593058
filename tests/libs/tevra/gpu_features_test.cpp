// The GPU tracker's feature selection against C versions of itself: squared gradients, the threshold search with
// its work-group statistics, and the compaction of the valid features.
#include <gtest/gtest.h>

#include <cmath>

#include "gpu_fixture.h"
#include "tevra/opencl/kernel_family.h"
#include "tevra/opencl/tracker/tracker_kernels.h"

namespace {

using GPU::LevelSize;
using tevra_test::Backend;
using tevra_test::ProcessorContext;
using tevra_test::ProcessorLimits;
using tevra_test::RandomFloats;
using tevra_test::SameBits;
using tevra_test::UploadBuffer;

// Width and height differ, so an index that mixes up the two does not go unnoticed.
constexpr LevelSize kLevel{45, 31};

// Centred on (22, 15) with half axes 16 and 11. The limit is strict, so the set pixels span
// columns 7 to 37 and rows 5 to 25, clear of the level's border.
std::vector<uint8_t> Ellipse(LevelSize s) {
  std::vector<uint8_t> mask(s.pixels());
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x)
      mask[y * s.width + x] = std::hypot((x - 22.0) / 16, (y - 15.0) / 11) < 1 ? 255 : 0;
  return mask;
}

// Inside the window a value is at least 1, outside it stays 0. No mask is taken, so masked-out
// pixels get their gradient too, and the mask only counts later, in the threshold search.
template <typename T>
std::vector<uint32_t> Grad2(const std::vector<T>& image, LevelSize s, GPU::Window w) {
  std::vector<uint32_t> out(s.pixels(), 0);
  for (int y = w.r0; y < w.r0 + w.height; ++y)
    for (int x = w.c0; x < w.c0 + w.width; ++x) {
      uint32_t g = 1;
      // The border meant is the level's, where a neighbour is missing. At a window edge further
      // in, the neighbours outside the window are read as usual.
      if (x > 0 && x < s.width - 1 && y > 0 && y < s.height - 1) {
        if constexpr (std::is_same_v<T, uint8_t>) {
          // Central differences without halving: neighbours 10 and 13 across, 20 and 24 down give
          // 1 + 9 + 16 = 26.
          const int dx = int(image[y * s.width + x + 1]) - int(image[y * s.width + x - 1]);
          const int dy = int(image[(y + 1) * s.width + x]) - int(image[(y - 1) * s.width + x]);
          g = uint32_t(1 + dx * dx + dy * dy);
        } else {
          const float dx = image[y * s.width + x + 1] - image[y * s.width + x - 1];
          const float dy = image[(y + 1) * s.width + x] - image[(y - 1) * s.width + x];
          // The sum of squares is rounded down before the 1 is added: 2.75 becomes 3.
          g = 1 + uint32_t(std::floor(dx * dx + dy * dy));
        }
      }
      out[y * s.width + x] = g;
    }
  return out;
}

// The starting values are neutral: coordinates are never negative, so 0 loses every maximum, and
// 1e6 lies beyond any column or row, so it loses every minimum.
struct Stats {
  float count = 0, maxX = 0, maxY = 0, minX = 1e6f, minY = 1e6f, total = 0;
};

/// One pass of the search: per work group a pairwise tree, then the host's sums in group order.
Stats Pass(const std::vector<uint32_t>& g, const std::vector<uint8_t>& mask, GPU::Window w, uint32_t t, size_t local) {
  const size_t n = size_t(w.width) * w.height, groups = (n + local - 1) / local;
  Stats all;
  for (size_t group = 0; group < groups; ++group) {
    std::vector<std::array<float, 6>> v(local, {0, 0, 0, 1e6f, 1e6f, 0});
    for (size_t l = 0; l < local; ++l) {
      const size_t id = group * local + l;
      // Items past the end of the window keep the neutral values, so the tree can run over a full
      // group.
      if (id >= n) continue;
      const int x = w.c0 + int(id % w.width), y = w.r0 + int(id / w.width), i = y * kLevel.width + x;
      // Order of the six values: count, largest x, largest y, smallest x, smallest y, sum of
      // gradients. The coordinates are those of the level, not of the window.
      if (mask[i] && g[i] >= t) v[l] = {1, float(x), float(y), float(x), float(y), float(g[i])};
    }
    // Neighbours are joined first: for eight items the pairs are 0-1, 2-3, 4-5, 6-7, then 0-2 and
    // 4-6, then 0-4. The size must be a power of two; with six items, step 4 would reach for item
    // 6.
    for (size_t step = 2; step <= local; step *= 2)
      for (size_t l = 0; l < local; l += step) {
        auto &a = v[l], &b = v[l + step / 2];
        a[0] += b[0], a[1] = std::fmax(a[1], b[1]), a[2] = std::fmax(a[2], b[2]);
        a[3] = std::fmin(a[3], b[3]), a[4] = std::fmin(a[4], b[4]), a[5] += b[5];
      }
    all.count += v[0][0], all.maxX = std::max(all.maxX, v[0][1]), all.maxY = std::max(all.maxY, v[0][2]);
    all.minX = std::min(all.minX, v[0][3]), all.minY = std::min(all.minY, v[0][4]), all.total += v[0][5];
  }
  return all;
}

// Bisects for the threshold that keeps the wanted share of the masked pixels. The result is the
// last threshold tried whose features still spread widely enough.
uint32_t SearchThreshold(const std::vector<uint32_t>& g, const std::vector<uint8_t>& mask, GPU::Window w,
                         double fraction, double spreadWanted, size_t local) {
  uint32_t low = 0, high = 2, t = 0, accepted = 1;
  Stats first;
  for (;;) {
    const Stats pass = Pass(g, mask, w, t, local);
    // The first pass, at threshold 0, keeps every masked pixel. Its count and bounding box are
    // what later passes are measured against. An empty mask returns here, before anything is
    // divided by the count.
    if (t == 0) {
      first = pass;
      if (first.count <= 0) return 0;
      // The search starts with twice the mean gradient as its upper end: a total of 1000 over 40
      // pixels gives 50.
      high = uint32_t(std::ceil(2.0f * first.total / first.count));
    }
    const float kept = pass.count / first.count;
    // The area of the kept features' bounding box as a share of the first pass's box.
    const float spread =
        (pass.maxX - pass.minX) / (first.maxX - first.minX) * (pass.maxY - pass.minY) / (first.maxY - first.minY);
    if (spread >= spreadWanted) {
      accepted = t;
      // Stopping early is only possible at an accepted threshold. For a fraction of 1 the first
      // pass already keeps everything, so the search ends at 0.
      if (std::abs(kept - fraction) < 0.02) break;
    }
    (fraction <= kept ? low : high) = t;
    // Keeping too much raises the lower end, keeping too little lowers the upper one. From 0 and
    // 50 the next try is 25, and if that keeps too much, 37. A midpoint within 1 of the upper end
    // stops the search untried.
    t = (low + high) / 2;
    if (high - t <= 1) break;
  }
  return accepted;
}

TEST(TevraGpuFeatures, SquaredGradientsOfByteAndFloatLevelsAgreeWithTheirCVersion) {
  const GPU::GradientKernels kernels(ProcessorLimits(), ProcessorContext(), Backend().bufferUtils());
  const std::vector<float> image = RandomFloats(kLevel.pixels(), 0, 255, 31);
  std::vector<uint8_t> bytes(image.begin(), image.end());
  auto mask = UploadBuffer(Ellipse(kLevel), GPU::CL_TYPE_UCHAR);
  for (GPU::Window w : {GPU::Window{0, 0, kLevel.width, kLevel.height}, GPU::Window{5, 3, 30, 20}}) {
    // A new buffer for each window, so that values from the full level cannot linger outside the
    // smaller window, where 0 is expected.
    GPU::CLBuffer grad2(kLevel.pixels(), GPU::CL_TYPE_UINT, GPU::CLBuffer::BUF_READ_WRITE, ProcessorContext());
    kernels.computeGrad2(grad2, *UploadBuffer(image, GPU::CL_TYPE_FLOAT), *mask, kLevel, w);
    EXPECT_EQ(grad2.read<uint32_t>(), Grad2(image, kLevel, w));
    kernels.computeGrad2(grad2, *UploadBuffer(bytes, GPU::CL_TYPE_UCHAR), *mask, kLevel, w);
    EXPECT_EQ(grad2.read<uint32_t>(), Grad2(bytes, kLevel, w));
  }
}

TEST(TevraGpuFeatures, TheThresholdSearchKeepsTheWantedShareAsItsCVersion) {
  const GPU::GradientKernels kernels(ProcessorLimits(), ProcessorContext(), Backend().bufferUtils());
  const GPU::BufferKernelsF buffers(ProcessorLimits(), ProcessorContext());
  const std::vector<float> image = RandomFloats(kLevel.pixels(), 0, 255, 32);
  // These values are never negative, so a real feature cannot be mistaken for the -1 that marks a
  // dummy.
  const std::vector<float> smooth = RandomFloats(kLevel.pixels(), 0, 1, 33);
  const std::vector<uint8_t> mask = Ellipse(kLevel);
  const GPU::Window w{4, 2, 38, 27};
  GPU::CLBuffer grad2(kLevel.pixels(), GPU::CL_TYPE_UINT, GPU::CLBuffer::BUF_READ_WRITE, ProcessorContext());
  auto maskBuffer = UploadBuffer(mask, GPU::CL_TYPE_UCHAR);
  kernels.computeGrad2(grad2, *UploadBuffer(image, GPU::CL_TYPE_FLOAT), *maskBuffer, kLevel, w);
  const std::vector<uint32_t> g = Grad2(image, kLevel, w);
  size_t global = 0, local = 0;
  // The group size must be the kernel's own, because the float total, and through it the upper end
  // of the search, depends on how the sum is grouped.
  GPU::reductionWorkSize(kernels.kernel("computeGrad2Threshold").workGroupSize(), size_t(w.width) * w.height, 24,
                         GPU::readDeviceKernelInfo(*ProcessorContext()).localMemSize, global, local);
  const size_t slots = size_t(w.width) * w.height;
  size_t masked = 0;
  for (int y = w.r0; y < w.r0 + w.height; ++y)
    for (int x = w.c0; x < w.c0 + w.width; ++x) masked += mask[y * kLevel.width + x] != 0;

  for (double fraction : {1.0, 0.5, 0.2}) {
    // Compaction takes these shared pointers and can leave them empty, as the last test shows, so
    // each fraction gets new buffers.
    auto xy =
        std::make_shared<GPU::CLBuffer>(slots, GPU::CL_TYPE_FLOAT2, GPU::CLBuffer::BUF_READ_WRITE, ProcessorContext());
    auto values =
        std::make_shared<GPU::CLBuffer>(slots, GPU::CL_TYPE_FLOAT, GPU::CLBuffer::BUF_READ_WRITE, ProcessorContext());
    const uint32_t threshold = kernels.selectFeaturesXYVFromSmooth(grad2, *UploadBuffer(smooth, GPU::CL_TYPE_FLOAT),
                                                                   *maskBuffer, kLevel, w, fraction, 0.8, *xy, *values);
    EXPECT_EQ(threshold, SearchThreshold(g, mask, w, fraction, 0.8, local)) << fraction;
    if (fraction == 1.0) {
      EXPECT_EQ(threshold, 0u);
    }
    std::vector<float> expectedXY, expectedValues;
    for (int gy = 0; gy < w.height; ++gy)
      for (int gx = 0; gx < w.width; ++gx) {
        const int x = gx + w.c0, y = gy + w.r0, i = y * kLevel.width + x;
        // The window has one slot per pixel. A rejected pixel keeps its slot as a dummy at (0, 0)
        // with value -1, so slot and pixel still correspond before compaction.
        const bool kept = mask[i] && g[i] >= threshold;
        expectedXY.push_back(kept ? float(x) : 0.0f), expectedXY.push_back(kept ? float(y) : 0.0f);
        expectedValues.push_back(kept ? smooth[i] : -1.0f);
      }
    EXPECT_TRUE(SameBits(xy->read<float>(), expectedXY));
    EXPECT_TRUE(SameBits(values->read<float>(), expectedValues));

    // Compaction keeps the valid entries in order.
    const size_t kept = kernels.reduceValidFeatures(xy, values, buffers);
    std::vector<float> compactXY, compactValues;
    for (size_t i = 0; i < expectedValues.size(); ++i) {
      if (expectedValues[i] <= -1.0f) continue;
      compactValues.push_back(expectedValues[i]);
      compactXY.push_back(expectedXY[2 * i]), compactXY.push_back(expectedXY[2 * i + 1]);
    }
    // The buffers read below must have shrunk to exactly this many entries, or the comparisons
    // fail.
    ASSERT_EQ(kept, compactValues.size());
    EXPECT_TRUE(SameBits(values->read<float>(), compactValues));
    EXPECT_TRUE(SameBits(xy->read<float>(), compactXY));
    // Wider than the 0.02 the search aims for, because it can also end when the interval is used
    // up or the spread forbids a closer threshold.
    EXPECT_NEAR(double(kept) / masked, fraction, 0.06) << fraction;
  }
}

TEST(TevraGpuFeatures, AnEmptyMaskGivesOnlyDummiesAndNothingAfterCompaction) {
  const GPU::GradientKernels kernels(ProcessorLimits(), ProcessorContext(), Backend().bufferUtils());
  const GPU::BufferKernelsF buffers(ProcessorLimits(), ProcessorContext());
  const GPU::Window w{2, 2, 8, 6};
  GPU::CLBuffer grad2(kLevel.pixels(), GPU::CL_TYPE_UINT, GPU::CLBuffer::BUF_READ_WRITE, ProcessorContext());
  auto empty = UploadBuffer(std::vector<uint8_t>(kLevel.pixels(), 0), GPU::CL_TYPE_UCHAR);
  auto image = UploadBuffer(RandomFloats(kLevel.pixels(), 0, 255, 34), GPU::CL_TYPE_FLOAT);
  kernels.computeGrad2(grad2, *image, *empty, kLevel, w);
  auto xy = std::make_shared<GPU::CLBuffer>(48, GPU::CL_TYPE_FLOAT2, GPU::CLBuffer::BUF_READ_WRITE, ProcessorContext());
  auto values =
      std::make_shared<GPU::CLBuffer>(48, GPU::CL_TYPE_FLOAT, GPU::CLBuffer::BUF_READ_WRITE, ProcessorContext());
  // A threshold of 0 would admit any gradient, so it is the mask alone that turns all 8 x 6 = 48
  // slots into dummies. The image can therefore serve as the smooth level too.
  EXPECT_EQ(kernels.selectFeaturesXYVFromSmooth(grad2, *image, *empty, kLevel, w, 0.5, 0.8, *xy, *values), 0u);
  EXPECT_EQ(values->read<float>(), std::vector<float>(48, -1.0f));
  EXPECT_EQ(kernels.reduceValidFeatures(xy, values, buffers), 0u);
  // With nothing left, both pointers are reset instead of holding empty buffers, so a caller must
  // look at the count before using them.
  EXPECT_FALSE(xy);
  EXPECT_FALSE(values);
}

}  // namespace
