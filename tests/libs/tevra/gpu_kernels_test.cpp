// Each kernel family against a C version of itself, written operation for operation in the kernel's order: with
// contraction off, the processor's OpenCL driver must give the same bits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <tuple>

#include "camera_reference.h"
#include "gpu_fixture.h"
#include "kyrrel/image/image_extract.h"
#include "kyrrel/linalg/bit_array.h"
#include "test_host.h"
#include "tevra/base/settings.h"
#include "tevra/base/translation.h"
#include "tevra/opencl/buffer_utils.h"
#include "tevra/opencl/errors.h"
#include "tevra/opencl/ibuffer.h"
#include "tevra/opencl/kernel_sources.h"
#include "tevra/opencl/program.h"
#include "tevra/opencl/structure_buffers.h"
#include "tevra/opencl/tracker/pyramid_kernels.h"
#include "tevra/opencl/tracker/tracker_kernels.h"
#include "tevra/opencl/tracker/warp_kernels.h"

namespace {

using GPU::LevelSize;
using tevra_test::ProcessorContext;
using tevra_test::ProcessorLimits;
using tevra_test::Transfer;

constexpr float kMasked = -1.01f;
constexpr LevelSize kSize{37, 23};  // odd on both axes, so that halving repeats the last column and row

template <typename T>
GPU::CLBufferPtr Upload(const std::vector<T>& values, GPU::CL_Type type) {
  auto buffer = std::make_shared<GPU::CLBuffer>(values.size() * sizeof(T) / GPU::clTypeSizeBytes(type), type,
                                                GPU::CLBuffer::BUF_READ_WRITE, ProcessorContext());
  EXPECT_EQ(buffer->upload(values.data()), CL_SUCCESS);
  return buffer;
}

GPU::CLBufferPtr Empty(size_t count, GPU::CL_Type type) {
  return std::make_shared<GPU::CLBuffer>(count, type, GPU::CLBuffer::BUF_READ_WRITE, ProcessorContext());
}

std::vector<float> Noise(size_t count, float low, float high, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> value(low, high);
  std::vector<float> values(count);
  for (float& v : values) v = value(random);
  return values;
}

std::vector<uint8_t> Disc(LevelSize size, float radius) {
  std::vector<uint8_t> mask(size.pixels());
  for (int y = 0; y < size.height; ++y)
    for (int x = 0; x < size.width; ++x)
      mask[y * size.width + x] = std::hypot(x - size.width / 2.0, y - size.height / 2.0) < radius ? 255 : 0;
  return mask;
}

template <typename T>
bool SameBits(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

// C versions of the kernels.

template <typename Pixel>
std::vector<Pixel> HalveImage(const std::vector<Pixel>& source, LevelSize s, LevelSize d) {
  std::vector<Pixel> out(d.pixels());
  for (int y = 0; y < d.height; ++y)
    for (int x = 0; x < d.width; ++x) {
      const int sx = 2 * x, sy = 2 * y, ox = sx + 1 < s.width ? 1 : 0, oy = sy + 1 < s.height ? 1 : 0;
      const float sum = static_cast<float>(source[sy * s.width + sx]) +
                        static_cast<float>(source[sy * s.width + sx + ox]) +
                        static_cast<float>(source[(sy + oy) * s.width + sx]) +
                        static_cast<float>(source[(sy + oy) * s.width + sx + ox]);
      out[y * d.width + x] = static_cast<Pixel>(sum / 4.0f);
    }
  return out;
}

// The level smoothing: a 7 x 7 Gaussian of sigma 1 over the window grown by 4 pixels, renormalised over the taps
// inside the level, then scaled by 1/255.
std::vector<float> Smooth(const std::vector<float>& source, LevelSize size, GPU::Window window,
                          std::vector<float> out) {
  const GPU::Window w = GPU::expandWindow(window, {0, 0, size.width, size.height}, 4, 4);
  const std::vector<float> taps = GPU::gaussianBlurWeights(7, 1.0f);
  for (int y = w.r0; y < w.r0 + w.height; ++y)
    for (int x = w.c0; x < w.c0 + w.width; ++x) {
      const int px = x - 3, py = y - 3;
      float sum = 0.0f, weights = 0.0f;
      for (int i = std::max(py, 0); i < std::min(py + 7, size.height); ++i)
        for (int j = std::max(px, 0); j < std::min(px + 7, size.width); ++j) {
          const float m = taps[i - py] * taps[j - px];
          sum += m * source[i * size.width + j];
          weights += m;
        }
      const float blurred = weights > 0.0f ? sum / weights : sum;
      out[y * size.width + x] = blurred * (1.0f / 255.0f);
    }
  return out;
}

float Dot(const float* row, float x, float y, float z) { return row[0] * x + row[1] * y + row[2] * z; }

std::vector<uint8_t> HalveMask(const std::vector<uint8_t>& mask, LevelSize s, LevelSize d) {
  std::vector<uint8_t> out(d.pixels());
  for (int y = 0; y < d.height; ++y)
    for (int x = 0; x < d.width; ++x) {
      const int sx = 2 * x, sy = 2 * y, ox = sx + 1 < s.width, oy = sy + 1 < s.height;
      const bool any = mask[sy * s.width + sx] || mask[sy * s.width + sx + ox] || mask[(sy + oy) * s.width + sx] ||
                       mask[(sy + oy) * s.width + sx + ox];
      out[y * d.width + x] = any ? 255 : 0;
    }
  return out;
}

std::vector<float> MaskImage(std::vector<float> image, const std::vector<uint8_t>& mask) {
  for (size_t i = 0; i < image.size(); ++i)
    if (!mask[i]) image[i] = kMasked;
  return image;
}

GPU::ICommonBackendPtr Backend() {
  static GPU::ICommonBackendPtr backend = std::make_shared<GPU::CommonBackendCL>(ProcessorContext());
  return backend;
}

std::shared_ptr<GPU::BufferKernelsF> BufferKernels() {
  static auto kernels = std::make_shared<GPU::BufferKernelsF>(ProcessorLimits(), ProcessorContext());
  return kernels;
}

TEST(TevraGpuKernels, PyramidHalvesSmoothsAndMasksAsItsCVersion) {
  const GPU::PyramidKernels kernels(ProcessorContext(), Backend(), BufferKernels());
  const LevelSize half{(kSize.width + 1) / 2, (kSize.height + 1) / 2};
  const std::vector<float> image = Noise(kSize.pixels(), 0, 255, 3);
  std::vector<uint8_t> bytes(kSize.pixels());
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(image[i]);
  // A disc, and one byte alone in its 2 x 2 block, which the half-size mask keeps.
  std::vector<uint8_t> mask = Disc(kSize, 8);
  mask[1 * kSize.width + 1] = 255;

  // Float and 8-bit images halve alike; an odd size averages its last column and row with themselves.
  auto halfFloat = Empty(half.pixels(), GPU::CL_TYPE_FLOAT), halfBytes = Empty(half.pixels(), GPU::CL_TYPE_UCHAR);
  auto halfMask = Empty(half.pixels(), GPU::CL_TYPE_UCHAR);
  kernels.halfSizeImageMask(*Upload(image, GPU::CL_TYPE_FLOAT), *Upload(mask, GPU::CL_TYPE_UCHAR), kSize, *halfFloat,
                            *halfMask, half);
  EXPECT_TRUE(SameBits(halfFloat->read<float>(), HalveImage(image, kSize, half)));
  EXPECT_EQ(halfMask->read<uint8_t>(), HalveMask(mask, kSize, half));
  EXPECT_EQ(halfMask->read<uint8_t>()[0], 255);
  kernels.halfSizeImageMask(*Upload(bytes, GPU::CL_TYPE_UCHAR), *Upload(mask, GPU::CL_TYPE_UCHAR), kSize, *halfBytes,
                            *halfMask, half);
  EXPECT_EQ(halfBytes->read<uint8_t>(), HalveImage(bytes, kSize, half));
  // A destination smaller than its size is refused before anything is written.
  EXPECT_THROW(kernels.halfSizeImageMask(*Upload(image, GPU::CL_TYPE_FLOAT), *Upload(mask, GPU::CL_TYPE_UCHAR), kSize,
                                         *Empty(4, GPU::CL_TYPE_FLOAT), *halfMask, half),
               GPU::CLException);

  // The smoothing touches only the window and its margin of 4; the rest keeps what it held.
  for (const GPU::Window window : {GPU::Window{0, 0, kSize.width, kSize.height}, GPU::Window{5, 3, 20, 11}}) {
    GPU::PyramidLevels levels;
    levels.sizes = {kSize};
    levels.images = {Upload(image, GPU::CL_TYPE_FLOAT)};
    levels.smoothed = {Upload(std::vector<float>(kSize.pixels(), 7.0f), GPU::CL_TYPE_FLOAT)};
    levels.windows = {window};
    kernels.smoothPyramid(levels, 1);
    const auto expected = Smooth(image, kSize, window, std::vector<float>(kSize.pixels(), 7.0f));
    EXPECT_TRUE(SameBits(levels.smoothed[0]->read<float>(), expected)) << window.c0;
    // An 8-bit level smooths as its values do.
    levels.images = {Upload(bytes, GPU::CL_TYPE_UCHAR)};
    kernels.smoothPyramid(levels, 1);
    const auto fromBytes = Smooth(std::vector<float>(bytes.begin(), bytes.end()), kSize, window, expected);
    EXPECT_TRUE(SameBits(levels.smoothed[0]->read<float>(), fromBytes)) << window.c0;
  }
  const GPU::Window grown = GPU::expandWindow({10, 10, 20, 20}, {0, 0, 25, 100}, 5, 5);
  EXPECT_EQ(std::make_tuple(grown.c0, grown.r0, grown.width, grown.height), std::make_tuple(5, 5, 20, 30));

  auto masked = Upload(image, GPU::CL_TYPE_FLOAT);
  kernels.maskingImage(*masked, *Upload(mask, GPU::CL_TYPE_UCHAR));
  EXPECT_TRUE(SameBits(masked->read<float>(), MaskImage(image, mask)));
}

TEST(TevraGpuKernels, ImagePyramidsAreBuiltAsTheCVersionComposesThem) {
  const GPU::PyramidKernels kernels(ProcessorContext(), Backend(), BufferKernels());
  const std::vector<LevelSize> sizes = {kSize, {19, 12}, {10, 6}};
  const std::vector<float> reference = Noise(kSize.pixels(), 0, 255, 11), target = Noise(kSize.pixels(), 0, 255, 12);
  const std::vector<uint8_t> referenceMask = Disc(kSize, 9), targetMask = Disc(kSize, 7);
  const auto side = [&](const std::vector<float>& image, const std::vector<uint8_t>& mask,
                        std::vector<GPU::Window> windows) {
    GPU::PyramidLevels levels;
    levels.sizes = sizes;
    for (size_t l = 0; l < sizes.size(); ++l) {
      levels.images.push_back(l == 0 ? Upload(image, GPU::CL_TYPE_FLOAT)
                                     : Empty(sizes[l].pixels(), GPU::CL_TYPE_FLOAT));
      levels.masks.push_back(Upload(l == 0 ? mask : std::vector<uint8_t>(sizes[l].pixels()), GPU::CL_TYPE_UCHAR));
      levels.smoothed.push_back(Upload(std::vector<float>(sizes[l].pixels(), 3.0f), GPU::CL_TYPE_FLOAT));
    }
    levels.windows = std::move(windows);
    return levels;
  };
  for (bool targetMatte : {false, true}) {
    SCOPED_TRACE(targetMatte);
    // The reference has a window a level and is halved; the target has one window only and is not.
    GPU::PyramidLevels ref = side(reference, referenceMask, {{8, 4, 20, 15}, {4, 2, 10, 8}, {2, 1, 5, 4}});
    GPU::PyramidLevels tgt = side(target, targetMask, {{0, 0, kSize.width, kSize.height}});
    GPU::TargetPatches patches;
    patches.patches.resize(1);
    const int frame = 0;
    kernels.buildImagePyramids(targetMatte, 3, ref, tgt, patches, false, &frame);

    std::vector<float> image = reference;
    std::vector<uint8_t> mask = referenceMask;
    for (size_t l = 0; l < sizes.size(); ++l) {
      if (l > 0) {
        image = HalveImage(image, sizes[l - 1], sizes[l]);
        mask = HalveMask(mask, sizes[l - 1], sizes[l]);
        EXPECT_TRUE(SameBits(ref.images[l]->read<float>(), image)) << l;
        EXPECT_EQ(ref.masks[l]->read<uint8_t>(), mask) << l;
      }
      const auto smoothed = Smooth(image, sizes[l], ref.windows[l], std::vector<float>(sizes[l].pixels(), 3.0f));
      EXPECT_TRUE(SameBits(ref.smoothed[l]->read<float>(), smoothed)) << l;
    }
    // Only the target's level 0 is smoothed; with a matte every level in use is masked (level 1's mask is empty).
    std::vector<float> expected = Smooth(target, kSize, tgt.windows[0], std::vector<float>(kSize.pixels(), 3.0f));
    if (targetMatte) expected = MaskImage(expected, targetMask);
    EXPECT_TRUE(SameBits(tgt.smoothed[0]->read<float>(), expected));
    EXPECT_EQ(tgt.smoothed[1]->read<float>(), std::vector<float>(sizes[1].pixels(), targetMatte ? kMasked : 3.0f));
    // The patch of the target's window: its values are the smoothed level's.
    ASSERT_TRUE(patches.patches[0]);
    ASSERT_TRUE(patches.windowBuffers[0]);
    EXPECT_EQ(patches.windows[0].width, uint32_t(kSize.width));
    std::vector<float> texels(4 * kSize.pixels());
    const size_t origin[3] = {0, 0, 0}, region[3] = {size_t(kSize.width), size_t(kSize.height), 1};
    ASSERT_EQ(clEnqueueReadImage(ProcessorContext()->queue(), patches.patches[0]->handle(), CL_TRUE, origin, region, 0,
                                 0, texels.data(), 0, nullptr, nullptr),
              CL_SUCCESS);
    for (size_t i = 0; i < kSize.pixels(); i += 37) EXPECT_EQ(texels[4 * i + 2], expected[i]) << i;
    // The same patch as a buffer, as Apple-silicon devices read it.
    EXPECT_TRUE(SameBits(GPU::patchAsBuffer(*patches.patches[0], ProcessorContext())->read<float>(), texels));
  }
}

// The channel a choice takes: red, green or blue by name, else the one of largest variance (r^2 sums less the
// squared sum over n), worked by hand on three pixels.
TEST(TevraGpuKernels, AChannelChoiceTakesTheNamedChannelOrTheOneOfLargestVariance) {
  const GPU::BufferKernelsF kernels(ProcessorLimits(), ProcessorContext());
  struct Case {
    std::vector<uint8_t> rgb;
    int choice, channel;
  };
  // (10, 20, 30), (10, 40, 30), (10, 20, 90): red 0, green 2400 - 80^2 / 3 = 266.7, blue 9900 - 150^2 / 3 = 2400.
  const std::vector<uint8_t> blueVaries{10, 20, 30, 10, 40, 30, 10, 20, 90};
  // Green and blue vary alike (200 - 20^2 / 3 = 66.7 each): the earlier, green, is kept.
  const std::vector<uint8_t> greenTiesBlue{5, 0, 0, 5, 10, 10, 5, 10, 10};
  const Case cases[] = {
      {blueVaries, KYR_CHANNEL_RED, 0},       {blueVaries, KYR_CHANNEL_GREEN, 1},
      {blueVaries, KYR_CHANNEL_BLUE, 2},      {blueVaries, 8, 2},
      {blueVaries, KYR_CHANNEL_INTENSITY, 2}, {greenTiesBlue, 8, 1},
      {std::vector<uint8_t>(9, 0), 8, 0},   // nothing varies: red
      {{7, 7, 7, 9, 9, 9, 1, 1, 1}, 8, 0},  // all three alike: red
  };
  for (const Case& c : cases) {
    const auto source = Upload(c.rgb, GPU::CL_TYPE_UCHAR);
    EXPECT_EQ(kernels.chosenChannel(*source, GPU::CL_TYPE_UCHAR, 3, c.choice), c.channel) << c.choice;
    auto bytes = Empty(3, GPU::CL_TYPE_UCHAR);
    kernels.selectChannelFromRGB(*source, GPU::CL_TYPE_UCHAR, 3, c.choice, *bytes);
    EXPECT_EQ(bytes->read<uint8_t>(),
              (std::vector<uint8_t>{c.rgb[c.channel], c.rgb[3 + c.channel], c.rgb[6 + c.channel]}))
        << c.choice;
  }
  const std::array<float, 6> sums =
      kernels.channelSums(*Upload(blueVaries, GPU::CL_TYPE_UCHAR), GPU::CL_TYPE_UCHAR, 3, 3);
  EXPECT_EQ(sums, (std::array<float, 6>{30, 300, 80, 2400, 150, 9900}));
  // RGBA pixels of 16 bits and of floats: the fourth value takes no part, and the chosen channel keeps its values.
  const std::vector<uint16_t> rgba16{100, 50, 0, 65535, 100, 50, 0, 0, 100, 350, 0, 9};
  EXPECT_EQ(kernels.chosenChannel(*Upload(rgba16, GPU::CL_TYPE_USHORT), GPU::CL_TYPE_USHORT, 4, 8), 1);
  const std::vector<float> rgbaFloat{0.5f, 0.25f, 0.f, 1.f, 0.5f, 0.25f, 1.f, 0.f};
  auto out = Empty(2, GPU::CL_TYPE_FLOAT);
  kernels.selectChannelFromRGB(*Upload(rgbaFloat, GPU::CL_TYPE_FLOAT), GPU::CL_TYPE_FLOAT, 4, 8, *out);
  EXPECT_EQ(out->read<float>(), (std::vector<float>{0.f, 1.f}));
  auto out16 = Empty(3, GPU::CL_TYPE_USHORT);
  kernels.selectChannelFromRGB(*Upload(rgba16, GPU::CL_TYPE_USHORT), GPU::CL_TYPE_USHORT, 4, 8, *out16);
  EXPECT_EQ(out16->read<uint16_t>(), (std::vector<uint16_t>{50, 50, 350}));
  // Many pixels take several work groups: the sums are those of the C loop.
  std::vector<uint8_t> many(3 * 5000);
  for (size_t i = 0; i < many.size(); ++i) many[i] = static_cast<uint8_t>((i * 7919) % 13);
  std::array<float, 6> expected{};
  for (size_t p = 0; p < 5000; ++p)
    for (int ch = 0; ch < 3; ++ch) {
      const float v = many[3 * p + ch];
      expected[2 * ch] += v, expected[2 * ch + 1] += v * v;
    }
  EXPECT_EQ(kernels.channelSums(*Upload(many, GPU::CL_TYPE_UCHAR), GPU::CL_TYPE_UCHAR, 3, 5000), expected);
  EXPECT_EQ(GPU::largestVarianceChannel({10, 50, 10, 50, 10, 50}, 2), 0);
  EXPECT_EQ(GPU::largestVarianceChannel({0, 0, 3, 10, 3, 5}, 1), 1);  // green 1 above red 0; blue below zero
}

TEST(TevraGpuKernels, BufferKernelsSelectChannelsAndConvertMattesAsTheirCVersion) {
  const GPU::BufferKernelsF kernels(ProcessorLimits(), ProcessorContext());
  const size_t pixels = 50;
  std::vector<uint8_t> rgb(pixels * 3);
  std::vector<uint16_t> rgb16(pixels * 3);
  const std::vector<float> rgbFloat = Noise(pixels * 3, 0, 1, 9);
  for (size_t i = 0; i < rgb.size(); ++i)
    rgb[i] = static_cast<uint8_t>(i * 37), rgb16[i] = static_cast<uint16_t>(i * 997);
  // Each element type keeps its values: output[i] = source[3 i + channel].
  for (int channel : {0, 1, 2}) {
    std::vector<uint8_t> bytes(pixels);
    std::vector<uint16_t> words(pixels);
    std::vector<float> floats(pixels);
    for (size_t i = 0; i < pixels; ++i)
      bytes[i] = rgb[3 * i + channel], words[i] = rgb16[3 * i + channel], floats[i] = rgbFloat[3 * i + channel];
    auto outBytes = Empty(pixels, GPU::CL_TYPE_UCHAR);
    kernels.selectChannel(*Upload(rgb, GPU::CL_TYPE_UCHAR), GPU::CL_TYPE_UCHAR, 3, channel, *outBytes);
    EXPECT_EQ(outBytes->read<uint8_t>(), bytes) << channel;
    auto viaBytes = Empty(pixels, GPU::CL_TYPE_UCHAR);
    kernels.selectChannelBytes(*Upload(rgb, GPU::CL_TYPE_UCHAR), 3, channel, *viaBytes);
    EXPECT_EQ(viaBytes->read<uint8_t>(), bytes) << channel;
    auto outWords = Empty(pixels, GPU::CL_TYPE_USHORT);
    kernels.selectChannel(*Upload(rgb16, GPU::CL_TYPE_USHORT), GPU::CL_TYPE_USHORT, 3, channel, *outWords);
    EXPECT_EQ(outWords->read<uint16_t>(), words) << channel;
    auto outFloats = Empty(pixels, GPU::CL_TYPE_FLOAT);
    kernels.selectChannel(*Upload(rgbFloat, GPU::CL_TYPE_FLOAT), GPU::CL_TYPE_FLOAT, 3, channel, *outFloats);
    EXPECT_TRUE(SameBits(outFloats->read<float>(), floats)) << channel;
  }
  // An element size with no selection kernel fails at its launch.
  EXPECT_THROW(kernels.selectChannel(*Empty(pixels * 3, GPU::CL_TYPE_INT2), GPU::CL_TYPE_INT2, 3, 0,
                                     *Empty(pixels, GPU::CL_TYPE_FLOAT)),
               GPU::Exception);
  // Grey pixels of each type reach the 0-255 float scale as the colour channels do.
  {
    auto out = Empty(pixels * 3, GPU::CL_TYPE_FLOAT);
    std::vector<float> expected(pixels * 3);
    kernels.convertToFloat(*Upload(rgb, GPU::CL_TYPE_UCHAR), *out);
    for (size_t i = 0; i < expected.size(); ++i) expected[i] = float(rgb[i]);
    EXPECT_TRUE(SameBits(out->read<float>(), expected));
    kernels.convertToFloat(*Upload(rgb16, GPU::CL_TYPE_USHORT), *out);
    for (size_t i = 0; i < expected.size(); ++i) expected[i] = float(rgb16[i]) / 257.0f;
    EXPECT_TRUE(SameBits(out->read<float>(), expected));
    kernels.convertToFloat(*Upload(rgbFloat, GPU::CL_TYPE_FLOAT), *out);
    for (size_t i = 0; i < expected.size(); ++i) expected[i] = rgbFloat[i] * 255.0f;
    EXPECT_TRUE(SameBits(out->read<float>(), expected));
    EXPECT_THROW(kernels.convertToFloat(*Upload(rgb, GPU::CL_TYPE_UCHAR), *Empty(pixels, GPU::CL_TYPE_FLOAT)),
                 GPU::Exception);
    kernels.fillBufferF(*out, -1.01f);
    EXPECT_EQ(out->read<float>(), std::vector<float>(pixels * 3, -1.01f));
    kernels.fillBuffer(*out, 0);
    EXPECT_EQ(out->read<float>(), std::vector<float>(pixels * 3, 0.0f));
  }

  // Mattes of bits and of bytes become masks of 255 where set; other pixel types are refused.
  Kyr_Image* bits =
      kyr_image_form_gen(nullptr, KYR_FORMAT_GREY, KYR_BOOL, 5, 37,
                         kyr_image_min_stride(KYR_FORMAT_GREY, KYR_BOOL, 37, 4), 1, nullptr, 0, nullptr, 0);
  Kyr_Image* bytes = kyr_image_form_gen(nullptr, KYR_FORMAT_GREY, KYR_UCHAR, 5, 37, 40, 1, nullptr, 0, nullptr, 0);
  ASSERT_TRUE(bits && bytes);
  std::vector<uint8_t> expectedMask(5 * 37);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 37; ++x) {
      const bool set = (x * 7 + y * 3) % 5 == 0;
      kyr_bit_array_fill_part(&bits->bit_rows[y], x, 1, set);
      bytes->pix_data[y * 40 + x] = set ? uint8_t(x + 1) : 0;
      expectedMask[y * 37 + x] = set ? 255 : 0;
    }
  for (Kyr_Image* matte : {bits, bytes}) {
    auto converted = Empty(5 * 37, GPU::CL_TYPE_UCHAR);
    kernels.convertKyrMask(*matte, *converted);
    EXPECT_EQ(converted->read<uint8_t>(), expectedMask) << matte->type;
    EXPECT_EQ(kernels.createMaskBuffer(*matte)->read<uint8_t>(), expectedMask) << matte->type;
  }
  Kyr_Image* shorts = kyr_image_form_gen(nullptr, KYR_FORMAT_GREY, KYR_USHORT, 5, 37, 74, 1, nullptr, 0, nullptr, 0);
  auto refused = Empty(5 * 37, GPU::CL_TYPE_UCHAR);
  EXPECT_THROW(kernels.convertKyrMask(*shorts, *refused), GPU::Exception);
  EXPECT_THROW(kernels.createMaskBuffer(*shorts), GPU::Exception);
  kyr_image_free_va(bits, bytes, shorts, nullptr);
  Kyr_Camera linear{};
  kyr_camera_build_linear(&linear, 1.0, 30, 30, 18, 11);
  auto plane = Empty(5 * 37, GPU::CL_TYPE_FLOAT);
  EXPECT_FALSE(kernels.readSTmap(linear, *plane, *plane));  // no ST map to read
}

// The homography warp of a window: bilinear inside the frame, the mask at the nearest pixel.
template <typename Pixel>
void WarpImageMask(const std::vector<Pixel>& source, const std::vector<uint8_t>& mask, LevelSize s,
                   const Kyr_ImageWindow& window, const std::array<float, 9>& h, std::vector<Pixel>& out,
                   std::vector<uint8_t>& outMask) {
  out.assign(s.pixels(), 0), outMask.assign(s.pixels(), 0);
  for (uint32_t i = 0; i < window.width * window.height; ++i) {
    const int x = int(i % window.width) + window.c0, y = int(i / window.width) + window.r0, o = y * s.width + x;
    const float px = Dot(&h[0], float(x), float(y), 1.0f), py = Dot(&h[3], float(x), float(y), 1.0f);
    const float pz = Dot(&h[6], float(x), float(y), 1.0f);
    const float u = px / pz, v = py / pz;
    const float bx = std::floor(u), by = std::floor(v);
    if (!(bx >= 0.0f && bx + 1.0f < float(s.width) && by >= 0.0f && by + 1.0f < float(s.height))) {
      out[o] = std::is_same_v<Pixel, uint8_t> ? 1 : 0;
      continue;
    }
    const int xn = int(std::round(u)), yn = int(std::round(v));
    const int x0 = int(bx), y0 = int(by);
    const float fx = u - bx, fy = v - by;
    const int k = y0 * s.width + x0;
    const float value = (1.0f - fx) * (1.0f - fy) * float(source[k]) + fx * (1.0f - fy) * float(source[k + 1]) +
                        (1.0f - fx) * fy * float(source[k + s.width]) + fx * fy * float(source[k + s.width + 1]);
    if constexpr (std::is_same_v<Pixel, uint8_t>)
      out[o] = value > 255.0f ? 255 : value < 0.0f ? 0 : uint8_t(std::round(value));
    else
      out[o] = value;
    outMask[o] = mask[yn * s.width + xn];
  }
}

// The overlap count: mask pixels of the window whose image about the window's centre lands inside the mask.
int Overlap(const std::vector<uint8_t>& mask, LevelSize s, const Kyr_ImageWindow& window,
            const std::array<float, 9>& h) {
  int count = 0;
  const int hx = int(window.width) / 2, hy = int(window.height) / 2;
  for (uint32_t id = 0; id < window.width * window.height; ++id) {
    const int dx = int(id % window.width), dy = int(id / window.width);
    const float px = Dot(&h[0], float(dx - hx), float(dy - hy), 1.0f);
    const float py = Dot(&h[3], float(dx - hx), float(dy - hy), 1.0f);
    const float pz = Dot(&h[6], float(dx - hx), float(dy - hy), 1.0f);
    if (pz == 0.0f) continue;
    const int ix = int(std::round(px / pz + float(hx))) + window.c0,
              iy = int(std::round(py / pz + float(hy))) + window.r0;
    const int ox = window.c0 + dx, oy = window.r0 + dy;
    count += ix >= 0 && iy >= 0 && ix < s.width && iy < s.height && mask[oy * s.width + ox] && mask[iy * s.width + ix];
  }
  return count;
}

Kyr_Matrix33_f MatrixOf(const std::array<float, 9>& h) {
  return {h[0], h[1], h[2], h[3], h[4], h[5], h[6], h[7], h[8]};
}

// The ST-map warp: each image pixel takes the source pixel the centred map points at, by the source's pixel size.
template <typename Pixel>
void WarpThroughStMap(const std::vector<Pixel>& source, const std::vector<uint8_t>* mask, LevelSize s,
                      const std::vector<float>& mapX, const std::vector<float>& mapY, LevelSize m,
                      std::vector<float>& out, std::vector<uint8_t>& outMask) {
  out.assign(s.pixels(), 0.0f), outMask.assign(s.pixels(), 0);
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) {
      const int xs = x + m.width / 2 - s.width / 2, ys = y + m.height / 2 - s.height / 2;
      if (xs < 0 || ys < 0 || xs >= m.width || ys >= m.height) continue;
      const int k = ys * m.width + xs, i = y * s.width + x;
      const int u = int(mapX[k] * float(m.width)), v = int(mapY[k] * float(m.height));
      if (u < 0 || v < 0 || u >= s.width || v >= s.height) {
        out[i] = 0.00392f;
        continue;
      }
      const int j = v * s.width + u;
      if constexpr (std::is_same_v<Pixel, uint8_t>)
        out[i] = float(source[j]) / 255.0f;
      else if constexpr (std::is_same_v<Pixel, uint16_t>)
        out[i] = float(source[j]) / 65535.0f;
      else
        out[i] = source[j];
      outMask[i] = mask ? (*mask)[j] : 1;
    }
}

TEST(TevraGpuKernels, TheStMapWarpAgreesWithItsCVersion) {
  const GPU::WarpKernels kernels(ProcessorLimits(), ProcessorContext(), Backend(), BufferKernels());
  // A map smaller than the image, some of whose values point outside it.
  const LevelSize map{31, 19};
  const std::vector<float> mapX = Noise(map.pixels(), -0.1f, 1.15f, 21), mapY = Noise(map.pixels(), -0.1f, 1.15f, 22);
  const auto planeX = Upload(mapX, GPU::CL_TYPE_FLOAT), planeY = Upload(mapY, GPU::CL_TYPE_FLOAT);
  const std::vector<float> floats = Noise(kSize.pixels(), 0, 1, 23);
  std::vector<uint8_t> bytes(kSize.pixels());
  std::vector<uint16_t> shorts(kSize.pixels());
  for (size_t i = 0; i < floats.size(); ++i)
    bytes[i] = uint8_t(floats[i] * 255), shorts[i] = uint16_t(floats[i] * 65535);
  const std::vector<uint8_t> mask = Disc(kSize, 10);
  for (const bool masked : {true, false}) {
    SCOPED_TRACE(masked);
    const auto maskBuffer = Upload(mask, GPU::CL_TYPE_UCHAR);
    const GPU::CLBuffer* sourceMask = masked ? maskBuffer.get() : nullptr;
    auto out = Empty(kSize.pixels(), GPU::CL_TYPE_FLOAT), outMask = Empty(kSize.pixels(), GPU::CL_TYPE_UCHAR);
    std::vector<float> expected;
    std::vector<uint8_t> expectedMask;
    kernels.warpImageMaskSTmapProjection(*Upload(bytes, GPU::CL_TYPE_UCHAR), sourceMask, kSize, *planeX, *planeY, map,
                                         *out, *outMask);
    WarpThroughStMap(bytes, masked ? &mask : nullptr, kSize, mapX, mapY, map, expected, expectedMask);
    EXPECT_TRUE(SameBits(out->read<float>(), expected));
    EXPECT_EQ(outMask->read<uint8_t>(), expectedMask);
    kernels.warpImageMaskSTmapProjection(*Upload(shorts, GPU::CL_TYPE_USHORT), sourceMask, kSize, *planeX, *planeY, map,
                                         *out, *outMask);
    WarpThroughStMap(shorts, masked ? &mask : nullptr, kSize, mapX, mapY, map, expected, expectedMask);
    EXPECT_TRUE(SameBits(out->read<float>(), expected));
    kernels.warpImageMaskSTmapProjection(*Upload(floats, GPU::CL_TYPE_FLOAT), sourceMask, kSize, *planeX, *planeY, map,
                                         *out, *outMask);
    WarpThroughStMap(floats, masked ? &mask : nullptr, kSize, mapX, mapY, map, expected, expectedMask);
    EXPECT_TRUE(SameBits(out->read<float>(), expected));
    EXPECT_EQ(outMask->read<uint8_t>(), expectedMask);
    // The border the map leaves is 0 with mask 0, and some positions fall outside the image.
    EXPECT_EQ(expected[0], 0.0f);
    EXPECT_GT(std::count(expected.begin(), expected.end(), 0.00392f), 0);
  }
}

TEST(TevraGpuKernels, TheLensWarpSamplesWhereTheCameraSeesEachPixel) {
  const GPU::WarpKernels kernels(ProcessorLimits(), ProcessorContext(), Backend(), BufferKernels());
  const LevelSize size{48, 36};
  Kyr_Camera lens{};
  ASSERT_TRUE(kyr_camera_build_radial_distortion_1(&lens, 30, 30, 30, 24, 18, -0.02));
  // A smooth source on the 0-255 scale, and a disc mask.
  std::vector<float> source(size.pixels());
  for (int y = 0; y < size.height; ++y)
    for (int x = 0; x < size.width; ++x)
      source[y * size.width + x] = float(127.5 + 100 * std::sin(0.31 * x) * std::cos(0.23 * y));
  const std::vector<uint8_t> mask = Disc(size, 14);
  auto out = Empty(size.pixels(), GPU::CL_TYPE_FLOAT), outMask = Empty(size.pixels(), GPU::CL_TYPE_UCHAR);
  const auto maskBuffer = Upload(mask, GPU::CL_TYPE_UCHAR);
  kernels.warpImageMaskCameraProjection(Upload(source, GPU::CL_TYPE_FLOAT), maskBuffer.get(), size, lens, out,
                                        *outMask);
  const std::vector<float> got = out->read<float>();
  const std::vector<uint8_t> gotMask = outMask->read<uint8_t>();
  double worst = 0;
  int agreeing = 0;
  for (int y = 0; y < size.height; ++y)
    for (int x = 0; x < size.width; ++x) {
      // Where the lens shows the undistorted pixel, sampled as OpenCL filters (centres at +0.5, edges repeated).
      const Kyr_Vector3 u{double(x), double(y), lens.zh};
      Kyr_Vector3 d{};
      int code = 0;
      ASSERT_TRUE(lens.point_add_distortion(&lens, &u, &d, nullptr, &code));
      const double px = d.x * lens.zh / d.z, py = d.y * lens.zh / d.z;
      const double fx = std::floor(px), fy = std::floor(py), a = px - fx, b = py - fy;
      const auto at = [&](int i, int j) {
        return double(source[std::clamp(j, 0, size.height - 1) * size.width + std::clamp(i, 0, size.width - 1)]);
      };
      const int i0 = int(fx), j0 = int(fy);
      const double expected = (1 - a) * (1 - b) * at(i0, j0) + a * (1 - b) * at(i0 + 1, j0) +
                              (1 - a) * b * at(i0, j0 + 1) + a * b * at(i0 + 1, j0 + 1);
      worst = std::max(worst, std::fabs(expected - got[y * size.width + x]));
      const int ni = int(std::lround(px)), nj = int(std::lround(py));
      const bool inside = ni >= 0 && nj >= 0 && ni < size.width && nj < size.height && mask[nj * size.width + ni];
      agreeing += inside == (gotMask[y * size.width + x] != 0);
    }
  // The device filters with its own precision, so the warp agrees to within a tenth of a grey level; the mask
  // takes the nearest pixel, which may round the other way on a boundary.
  EXPECT_LT(worst, 0.1);
  EXPECT_GT(agreeing, int(0.98 * size.pixels()));
  EXPECT_GT(std::count(gotMask.begin(), gotMask.end(), 0), 0);
}

// The lens path gives the unit scale of the lens-free path whatever the source's pixel type: white of an 8-bit
// source and of a 16-bit one both come out as 1, a float source as it is.
TEST(TevraGpuKernels, TheLensWarpPutsEverySourceTypeOnTheUnitScale) {
  const GPU::WarpKernels kernels(ProcessorLimits(), ProcessorContext(), Backend(), BufferKernels());
  const LevelSize size{16, 12};
  Kyr_Camera lens{};
  ASSERT_TRUE(kyr_camera_build_radial_distortion_1(&lens, 20, 20, 20, 8, 6, -0.02));
  const auto white8 = Upload(std::vector<uint8_t>(size.pixels(), 255), GPU::CL_TYPE_UCHAR);
  const auto white16 = Upload(std::vector<uint16_t>(size.pixels(), 65535), GPU::CL_TYPE_USHORT);
  const auto grey = Upload(std::vector<float>(size.pixels(), 0.25f), GPU::CL_TYPE_FLOAT);
  for (const auto& [source, expected] : {std::pair{white8, 1.0f}, std::pair{white16, 1.0f}, std::pair{grey, 0.25f}}) {
    SCOPED_TRACE(source->type());
    auto out = Upload(std::vector<float>(size.pixels(), 7.0f), GPU::CL_TYPE_FLOAT);
    auto outMask = Empty(size.pixels(), GPU::CL_TYPE_UCHAR);
    kernels.warpImageMaskCameraProjection(source, nullptr, size, lens, out, *outMask);
    for (const float v : out->read<float>()) ASSERT_NEAR(v, expected, 1e-6f);
  }
}

// An ST map's x and y planes are read from its rows wherever they lie: one pixel block with padded rows, or rows
// reached only through their pointers.
TEST(TevraGpuKernels, AnStMapIsReadFromItsPixelBlockOrFromItsRowPointers) {
  const GPU::BufferKernelsF& kernels = *BufferKernels();
  constexpr uint64_t kWidth = 3, kHeight = 2;
  const auto rgbAt = [](uint64_t x, uint64_t y, int c) { return float(100 * y + 10 * x + c); };
  Kyr_Image* block = kyr_image_form_gen(nullptr, KYR_FORMAT_RGB, KYR_FLOAT, kHeight, kWidth, kWidth * 12 + 20, 1,
                                        nullptr, 0, nullptr, 0);
  ASSERT_NE(block, nullptr);
  // The same pixels in rows of their own, listed in reverse memory order.
  std::vector<std::vector<float>> rows(kHeight, std::vector<float>(kWidth * 3));
  std::vector<unsigned char*> pointers(kHeight);
  for (uint64_t y = 0; y < kHeight; ++y) {
    auto* row = reinterpret_cast<float*>(kyr_image_row(block, y));
    for (uint64_t x = 0; x < kWidth; ++x)
      for (int c = 0; c < 3; ++c) row[3 * x + c] = rows[kHeight - 1 - y][3 * x + c] = rgbAt(x, y, c);
    pointers[y] = reinterpret_cast<unsigned char*>(rows[kHeight - 1 - y].data());
  }
  Kyr_Image rowsOnly = *block;
  rowsOnly.pix_data = nullptr;
  rowsOnly.row_ptrs = pointers.data();
  std::vector<float> expectedX, expectedY;
  for (uint64_t y = 0; y < kHeight; ++y)
    for (uint64_t x = 0; x < kWidth; ++x) expectedX.push_back(rgbAt(x, y, 0)), expectedY.push_back(rgbAt(x, y, 1));
  for (Kyr_Image* map : {block, &rowsOnly}) {
    SCOPED_TRACE(map == block ? "pixel block" : "row pointers");
    Kyr_Camera camera{};
    camera.type = KYR_STMAP_CAMERA;
    camera.nonlinear.stmap.dir_map = map;
    auto mapX = Empty(kWidth * kHeight, GPU::CL_TYPE_FLOAT), mapY = Empty(kWidth * kHeight, GPU::CL_TYPE_FLOAT);
    ASSERT_TRUE(kernels.readSTmap(camera, *mapX, *mapY));
    EXPECT_EQ(mapX->read<float>(), expectedX);
    EXPECT_EQ(mapY->read<float>(), expectedY);
  }
  kyr_image_free_va(block, nullptr);
}

TEST(TevraGpuKernels, WarpsAgreeWithTheirCVersion) {
  const GPU::WarpKernels kernels(ProcessorLimits(), ProcessorContext(), Backend(), BufferKernels());
  const std::vector<float> source = Noise(kSize.pixels(), 0, 255, 6);
  std::vector<uint8_t> bytes(kSize.pixels());
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(source[i]);
  const std::vector<uint8_t> mask = Disc(kSize, 9);
  const std::array<float, 9> turn{0.97f, 0.05f, 1.3f, -0.04f, 1.01f, 0.8f, 1e-3f, -5e-4f, 1.0f};
  const std::array<float, 9> identity{1, 0, 0, 0, 1, 0, 0, 0, 1};
  const Kyr_ImageWindow inner{3, 2, 29, 17}, whole{0, 0, uint32_t(kSize.width), uint32_t(kSize.height)};
  for (const auto& [h, window] : {std::pair{turn, inner}, std::pair{identity, whole}}) {
    auto image = Empty(kSize.pixels(), GPU::CL_TYPE_FLOAT), outMask = Empty(kSize.pixels(), GPU::CL_TYPE_UCHAR);
    Kyr_ImageWindow outWindow{};
    kernels.warpImageMask(*Upload(source, GPU::CL_TYPE_FLOAT), *Upload(mask, GPU::CL_TYPE_UCHAR), kSize, window,
                          MatrixOf(h), *image, *outMask, outWindow);
    std::vector<float> expected;
    std::vector<uint8_t> expectedMask;
    WarpImageMask(source, mask, kSize, window, h, expected, expectedMask);
    EXPECT_TRUE(SameBits(image->read<float>(), expected)) << window.c0;
    EXPECT_EQ(outMask->read<uint8_t>(), expectedMask) << window.c0;
    EXPECT_GT(std::count(expectedMask.begin(), expectedMask.end(), 255), 50);

    auto image8 = Empty(kSize.pixels(), GPU::CL_TYPE_UCHAR);
    kernels.warpImageMask(*Upload(bytes, GPU::CL_TYPE_UCHAR), *Upload(mask, GPU::CL_TYPE_UCHAR), kSize, window,
                          MatrixOf(h), *image8, *outMask, outWindow);
    std::vector<uint8_t> expected8;
    WarpImageMask(bytes, mask, kSize, window, h, expected8, expectedMask);
    EXPECT_EQ(image8->read<uint8_t>(), expected8) << window.c0;
    EXPECT_EQ(outMask->read<uint8_t>(), expectedMask) << window.c0;
  }
  // The identity reproduces the image but for its last column and row, whose 2 x 2 block leaves the frame.
  {
    auto image8 = Empty(kSize.pixels(), GPU::CL_TYPE_UCHAR), outMask = Empty(kSize.pixels(), GPU::CL_TYPE_UCHAR);
    Kyr_ImageWindow outWindow{};
    kernels.warpImageMask(*Upload(bytes, GPU::CL_TYPE_UCHAR), *Upload(mask, GPU::CL_TYPE_UCHAR), kSize, whole,
                          MatrixOf(identity), *image8, *outMask, outWindow);
    const std::vector<uint8_t> got = image8->read<uint8_t>();
    const int last = kSize.width - 1;
    EXPECT_EQ(got[5 * kSize.width + 7], bytes[5 * kSize.width + 7]);
    EXPECT_EQ(got[5 * kSize.width + last], 1);
    EXPECT_EQ(outMask->read<uint8_t>()[(kSize.height - 1) * kSize.width + 3], 0);
    EXPECT_EQ(std::make_tuple(outWindow.c0, outWindow.r0, outWindow.width, outWindow.height),
              std::make_tuple(0, 0, whole.width, whole.height));
  }
  // A homography whose vanishing line crosses the frame (the row y = 5 has a third coordinate of 0, and rows above
  // it a negative one): those pixels are outside, and the rows below sample the source as the C version does.
  {
    const std::array<float, 9> horizon{1, 0, 0, 0, 1, 0, 0, 0.1f, -0.5f};
    auto image8 = Empty(kSize.pixels(), GPU::CL_TYPE_UCHAR), outMask = Empty(kSize.pixels(), GPU::CL_TYPE_UCHAR);
    Kyr_ImageWindow outWindow{};
    kernels.warpImageMask(*Upload(bytes, GPU::CL_TYPE_UCHAR), *Upload(mask, GPU::CL_TYPE_UCHAR), kSize, whole,
                          MatrixOf(horizon), *image8, *outMask, outWindow);
    std::vector<uint8_t> expected8, expectedMask;
    WarpImageMask(bytes, mask, kSize, whole, horizon, expected8, expectedMask);
    const std::vector<uint8_t> got = image8->read<uint8_t>(), gotMask = outMask->read<uint8_t>();
    EXPECT_EQ(got, expected8);
    EXPECT_EQ(gotMask, expectedMask);
    for (int x = 0; x < kSize.width; ++x) {
      EXPECT_EQ(got[5 * kSize.width + x], 1) << x;
      EXPECT_EQ(gotMask[5 * kSize.width + x], 0) << x;
    }
    // Row 15 has a third coordinate of 1: it is the source's own row.
    EXPECT_EQ(got[15 * kSize.width + 3], bytes[15 * kSize.width + 3]);
  }

  // The output window: the window carried back by the inverse, clipped to the frame.
  const std::array<float, 9> shift{1, 0, 2.5f, 0, 1, 1, 0, 0, 1};
  Kyr_ImageWindow back = GPU::warpedWindow({5, 3, 20, 10}, kSize, MatrixOf(shift));
  EXPECT_EQ(std::make_tuple(back.c0, back.r0, back.width, back.height), std::make_tuple(2, 2, 20u, 10u));
  back = GPU::warpedWindow({30, 15, 7, 8}, kSize, MatrixOf({1, 0, -4, 0, 1, -3, 0, 0, 1}));
  EXPECT_EQ(std::make_tuple(back.c0, back.r0, back.width, back.height), std::make_tuple(34, 18, 3u, 5u));
  back = GPU::warpedWindow({5, 3, 20, 10}, kSize, MatrixOf({0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(back.width * back.height, 0u);
  // A near-singular homography carries the corners far past the integers: the window is the whole frame, not an
  // overflowed one (the inverse maps x to 1e12 (x - 10)).
  back = GPU::warpedWindow({5, 3, 20, 10}, kSize, MatrixOf({1e-12f, 0, 10, 0, 1e-12f, 10, 0, 0, 1}));
  EXPECT_EQ(std::make_tuple(back.c0, back.r0, back.width, back.height),
            std::make_tuple(0, 0, uint32_t(kSize.width), uint32_t(kSize.height)));

  // The share of a matte that keeps inside the matte under a homography, counted on the device.
  const Kyr_ImageWindow window{5, 2, 28, 19};
  const auto discBuffer = Upload(mask, GPU::CL_TYPE_UCHAR);
  for (const auto& h : {std::array<float, 9>{1, 0, 3.4f, 0, 1, -1.6f, 0, 0, 1}, turn,
                        std::array<float, 9>{1, 0, 0, 0, 1, 0, 0.25f, 0, 0}}) {
    const int expected = Overlap(mask, kSize, window, h);
    EXPECT_EQ(kernels.warpMaskAndOverlap(*discBuffer, kSize, window, MatrixOf(h)), expected) << h[6];
    EXPECT_LT(expected, std::count(mask.begin(), mask.end(), 255));
  }
  EXPECT_GT(Overlap(mask, kSize, window, turn), 100);
  // A full mask under the identity keeps every pixel of the window; a zero third coordinate counts none.
  const auto full = Upload(std::vector<uint8_t>(kSize.pixels(), 255), GPU::CL_TYPE_UCHAR);
  EXPECT_EQ(kernels.warpMaskAndOverlap(*full, kSize, window, MatrixOf(identity)), int(window.width * window.height));
  EXPECT_EQ(kernels.warpMaskAndOverlap(*full, kSize, window, MatrixOf({1, 0, 0, 0, 1, 0, 0, 0, 0})), 0);
}

// The device camera models, carried through a test kernel.
constexpr const char* kCameraTestSource = R"CL(#pragma OPENCL FP_CONTRACT OFF
  #include "Camera.cl"
__kernel void transferPoints(__global const CL_Camera_f* cameras, __global const CL_Matrix33_f* H, int useH,
                             __global const float4* in, __global float4* out, __read_only image2d_array_t stmaps) {
  const int i = get_global_id(0);
  const float3 q = cl_camera_transfer_point(&cameras[0], &cameras[1], useH ? H : 0, in[i].xyz, stmaps);
  out[i] = (float4)(q.x, q.y, q.z, 0.0f);
}
)CL";

/// Runs the test kernel on points through (fromCamera, toCamera), with H when given; ST maps from `map` (RGBA
/// floats, one layer).
std::vector<float> RunTransfer(const std::vector<Kyr_Camera>& cameras, const Kyr_Matrix33* H,
                               const std::vector<float>& points, const std::vector<float>& map, int mapWidth,
                               int mapHeight, const std::vector<Kyr_ImageWindow>* windows = nullptr) {
  const GPU::GPUContextPtr context = ProcessorContext();
  GPU::registerKernelSource(":/GPU/Common/CL/camera_test.cl", kCameraTestSource);
  GPU::Program program(":/GPU/Common/CL", "camera_test.cl");
  program.build(*context);
  program.addKernel(std::make_shared<GPU::Kernel>("transferPoints"));
  const cl_kernel kernel = program.kernel("transferPoints")->kernel();
  const auto cameraBuffer = GPU::CL::clCameraBuffer(cameras, windows, context);
  const auto matrix = GPU::CL::clHomographyBuffer({H ? *H : Kyr_Matrix33{1, 0, 0, 0, 1, 0, 0, 0, 1}}, context);
  const GPU::CLBufferPtr in = Upload(points, GPU::CL_TYPE_FLOAT4);
  const GPU::CLBufferPtr out = Empty(points.size() / 4, GPU::CL_TYPE_FLOAT4);
  const cl_image_format format{CL_RGBA, CL_FLOAT};
  cl_image_desc desc{};
  desc.image_type = CL_MEM_OBJECT_IMAGE2D_ARRAY;
  desc.image_width = mapWidth, desc.image_height = mapHeight, desc.image_array_size = 1;
  int status = CL_SUCCESS;
  cl_mem image = clCreateImage(context->context(), CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, &format, &desc,
                               const_cast<float*>(map.data()), &status);
  EXPECT_EQ(status, CL_SUCCESS);
  const int useH = H != nullptr;
  cl_mem cameraMemory = cameraBuffer->memory(), matrixMemory = matrix->memory(), inMemory = in->memory(),
         outMemory = out->memory();
  clSetKernelArg(kernel, 0, sizeof(cl_mem), &cameraMemory);
  clSetKernelArg(kernel, 1, sizeof(cl_mem), &matrixMemory);
  clSetKernelArg(kernel, 2, sizeof(int), &useH);
  clSetKernelArg(kernel, 3, sizeof(cl_mem), &inMemory);
  clSetKernelArg(kernel, 4, sizeof(cl_mem), &outMemory);
  clSetKernelArg(kernel, 5, sizeof(cl_mem), &image);
  const size_t count = points.size() / 4;
  EXPECT_EQ(clEnqueueNDRangeKernel(context->queue(), kernel, 1, nullptr, &count, nullptr, 0, nullptr, nullptr),
            CL_SUCCESS);
  context->finish();
  clReleaseMemObject(image);
  return out->read<float>();
}

Kyr_Camera DeviceTestCamera(int type) {
  Kyr_Camera camera{};
  camera.type = type;
  camera.fx = 300, camera.fy = 310, camera.fy_over_fx = 310.0 / 300, camera.x0 = 160, camera.y0 = 120, camera.zh = 1;
  return camera;
}

TEST(TevraGpuKernels, CameraModelsTransferPointsAsTheirCVersion) {
  Kyr_Camera linear = DeviceTestCamera(KYR_LINEAR_CAMERA), radial1 = DeviceTestCamera(KYR_RADIAL_DISTORTION_1),
             radial2 = DeviceTestCamera(KYR_RADIAL_DISTORTION_2), xy = DeviceTestCamera(KYR_XY_DISTORTION_4);
  radial1.nonlinear.radial1 = {-0.12, 0.5, 0, 0.9, 0.02};
  radial2.nonlinear.radial2 = {0.08, -0.03, 0.6, 0, 0.95, 0.01};
  xy.nonlinear.xydist4 = {0.05, -0.02, 0.03, 0.04};
  const Kyr_Matrix33 H{1.01, 0.02, 0.01, -0.015, 0.99, -0.02, 0.001, -0.002, 1};
  std::vector<float> points;
  for (int y = 0; y < 240; y += 17)
    for (int x = 0; x < 320; x += 23) points.insert(points.end(), {x + 0.25f, y + 0.75f, 1.0f, 0.0f});
  const std::vector<float> map(4, 0.0f);
  const std::pair<const Kyr_Camera*, const Kyr_Camera*> pairs[] = {
      {&linear, &linear}, {&radial1, &linear}, {&linear, &radial1}, {&radial2, &xy}, {&xy, &radial2}};
  for (const auto& [from, to] : pairs)
    for (const Kyr_Matrix33* h : {static_cast<const Kyr_Matrix33*>(nullptr), &H}) {
      const std::vector<float> device = RunTransfer({*from, *to}, h, points, map, 1, 1);
      const GPU::CL::CL_Camera_f f = GPU::CL::toDevice(*from), t = GPU::CL::toDevice(*to);
      const GPU::CL::CL_Matrix33_f m = GPU::CL::toDevice(h ? *h : H);
      std::vector<float> expected;
      for (size_t i = 0; i < points.size(); i += 4) {
        const auto q = Transfer(f, t, h ? &m : nullptr, {points[i], points[i + 1], points[i + 2]});
        expected.insert(expected.end(), {q[0], q[1], q[2], 0.0f});
      }
      EXPECT_TRUE(SameBits(device, expected)) << from->type << " from " << to->type << (h ? " with H" : "");
    }
  // A linear round trip returns the pixel; a distortion's removal undoes its addition to within its tolerance.
  const std::vector<float> back = RunTransfer({linear, linear}, nullptr, points, map, 1, 1);
  for (size_t i = 0; i < points.size(); ++i) EXPECT_NEAR(back[i], points[i], 1e-4) << i;
  const std::vector<float> undone = RunTransfer({radial1, radial1}, nullptr, points, map, 1, 1);
  for (size_t i = 0; i < points.size(); ++i) EXPECT_NEAR(undone[i], points[i], 0.02) << i;
}

TEST(TevraGpuKernels, StMapAndEquirectangularCamerasFollowTheirMaps) {
  // A constant direct map: every position inside its window lands on the map's value times the image size.
  Kyr_Camera stmap = DeviceTestCamera(KYR_STMAP_CAMERA), linear = DeviceTestCamera(KYR_LINEAR_CAMERA);
  Kyr_Image* dirMap =
      kyr_image_form_gen(nullptr, KYR_FORMAT_RGBA, KYR_FLOAT, 240, 320,
                         kyr_image_min_stride(KYR_FORMAT_RGBA, KYR_FLOAT, 320, 4), 1, nullptr, 0, nullptr, 0);
  stmap.nonlinear.stmap = {dirMap, dirMap};
  const std::vector<Kyr_ImageWindow> windows = {{0, 0, 160, 240}, {0, 0, 160, 240}, {}, {}};
  const std::vector<float> map(4 * 4, 0.25f);  // 2 x 2 texels of (0.25, 0.25, 0.25, 0.25)
  const std::vector<float> points = {40.25f, 60.5f, 1.0f, 0.0f, 250.5f, 60.5f, 1.0f, 0.0f};
  const std::vector<float> out = RunTransfer({stmap, linear}, nullptr, points, map, 2, 2, &windows);
  EXPECT_FLOAT_EQ(out[0], 0.25f * 320);  // inside the window
  EXPECT_FLOAT_EQ(out[1], 0.25f * 240);
  EXPECT_FLOAT_EQ(out[4], 250.5f);  // outside it: no distortion
  EXPECT_FLOAT_EQ(out[5], 60.5f);
  // At a window starting at column 1 a map position of 0.5 rounds away from zero to 1, inside; -0.5 rounds to -1,
  // outside. Focal lengths of 256 carry the halves through the linear camera exactly.
  stmap.fx = stmap.fy = linear.fx = linear.fy = 256;
  const std::vector<Kyr_ImageWindow> shifted = {{1, 0, 159, 240}, {1, 0, 159, 240}, {}, {}};
  const std::vector<float> halves = {0.5f, 60.5f, 1.0f, 0.0f, -0.5f, 60.5f, 1.0f, 0.0f};
  const std::vector<float> edge = RunTransfer({stmap, linear}, nullptr, halves, map, 2, 2, &shifted);
  EXPECT_FLOAT_EQ(edge[0], 0.25f * 320);
  EXPECT_FLOAT_EQ(edge[4], -0.5f);
  kyr_image_free_va(dirMap, nullptr);

  // An equirectangular camera looking straight ahead with a 90 degree field: its centre is the linear centre,
  // and without focal lengths the transfer leaves points alone.
  Kyr_Camera equirect = DeviceTestCamera(KYR_EQUIRECTANGULAR_CAMERA);
  equirect.fx = equirect.fy = 1;
  equirect.nonlinear.equirectangular.fov = M_PI / 2;
  const std::vector<float> centre = {160.0f, 120.0f, 1.0f, 0.0f, 100.0f, 90.0f, 1.0f, 0.0f};
  const std::vector<float> seen = RunTransfer({equirect, equirect}, nullptr, centre, std::vector<float>(4), 1, 1);
  EXPECT_NEAR(seen[0], 160.0f, 1e-3);
  EXPECT_NEAR(seen[1], 120.0f, 1e-3);
  EXPECT_NEAR(seen[4], 100.0f, 1e-2);  // there and back again
  EXPECT_NEAR(seen[5], 90.0f, 1e-2);
  equirect.fx = 0;
  const std::vector<float> kept = RunTransfer({equirect, linear}, nullptr, centre, std::vector<float>(4), 1, 1);
  EXPECT_EQ(kept[4], 100.0f);
  EXPECT_EQ(kept[5], 90.0f);
}

// A mask's set bytes are counted and bounded on the device: set pixels at (2, 1), (6, 1) and (3, 4) of an 8 x 5
// mask give 3 and the window from column 2, row 1, 5 wide and 4 high. An empty mask counts 0 and leaves the window.
TEST(TevraGpuKernels, AMasksWindowAndCountComeFromTheDevice) {
  const GPU::BufferKernelsF kernels(ProcessorLimits(), ProcessorContext());
  std::vector<uint8_t> mask(8 * 5, 0);
  mask[1 * 8 + 2] = 255, mask[1 * 8 + 6] = 1, mask[4 * 8 + 3] = 255;
  Kyr_ImageWindow window{-1, -1, 0, 0};
  EXPECT_EQ(kernels.getSubWindowFromMask(*Upload(mask, GPU::CL_TYPE_UCHAR), {8, 5}, window), 3);
  EXPECT_EQ(window.c0, 2);
  EXPECT_EQ(window.r0, 1);
  EXPECT_EQ(window.width, 5u);
  EXPECT_EQ(window.height, 4u);
  Kyr_ImageWindow untouched{7, 7, 7, 7};
  EXPECT_EQ(kernels.getSubWindowFromMask(*Upload(std::vector<uint8_t>(40, 0), GPU::CL_TYPE_UCHAR), {8, 5}, untouched),
            0);
  EXPECT_EQ(untouched.c0, 7);
}

// Flags (1, 0, 1, 1) with inclusive prefix sums (1, 1, 2, 3) list the indices (0, 2, 3).
TEST(TevraGpuKernels, TheReduceIndexPacksTheFlaggedIndices) {
  const GPU::BufferKernelsF kernels(ProcessorLimits(), ProcessorContext());
  const auto flags = Upload(std::vector<int32_t>{1, 0, 1, 1}, GPU::CL_TYPE_INT);
  const auto prefix = Upload(std::vector<int32_t>{1, 1, 2, 3}, GPU::CL_TYPE_INT);
  const auto indices = Upload(std::vector<int32_t>{-1, -1, -1, -1}, GPU::CL_TYPE_INT);
  kernels.computeReduceIndex(*flags, *prefix, *indices, 4);
  EXPECT_EQ(indices->read<int32_t>(), (std::vector<int32_t>{0, 2, 3, -1}));
}

// A converted or channel-selected buffer holds what its source held, so it keeps the source's image hash.
TEST(TevraGpuKernels, ConversionsTakeOverTheSourcesImageHash) {
  const GPU::BufferKernelsF kernels(ProcessorLimits(), ProcessorContext());
  Kyr_Image* raw = kyr_image_form_gen(nullptr, KYR_FORMAT_RGB, KYR_UCHAR, 2, 4, 12, 1, nullptr, 0, nullptr, 0);
  const Dlm::KyrImagePtr image(raw, [](Kyr_Image* i) { kyr_image_free_va(i, nullptr); });
  for (int i = 0; i < 24; ++i) static_cast<uint8_t*>(raw->pix_data)[i] = static_cast<uint8_t>(10 * i);
  const GPU::HashedImage hashed(image);
  GPU::CLBuffer source(24, GPU::CL_TYPE_UCHAR, GPU::CLBuffer::BUF_READ_WRITE, ProcessorContext());
  ASSERT_EQ(source.uploadIfChanged(hashed), CL_SUCCESS);
  auto grey = Empty(8, GPU::CL_TYPE_UCHAR), whole = Empty(24, GPU::CL_TYPE_FLOAT);
  kernels.selectChannelFromRGB(source, GPU::CL_TYPE_UCHAR, 3, KYR_CHANNEL_GREEN, *grey);
  EXPECT_TRUE(grey->imageHash() == hashed.hash);
  kernels.convertToFloat(source, *whole);
  EXPECT_TRUE(whole->imageHash() == hashed.hash);
  EXPECT_EQ(grey->read<uint8_t>()[1], 40);  // the green of pixel 1 is element 4
}

// An operation that checks its arguments names itself when one is refused: a 4-byte value where the kernel takes
// a buffer is refused by the driver, and the failure carries the operation's signature and its texts.
TEST(TevraGpuKernels, ACheckedLaunchRaisesUnderTheOperationsSignature) {
  const GPU::BufferKernelsF kernels(ProcessorLimits(), ProcessorContext());
  const auto flags = Upload(std::vector<int32_t>{1, 0}, GPU::CL_TYPE_INT);
  try {
    kernels.launchAs("void Operation(int)", GPU::KernelFamily::LaunchCheck::Checked, "computeReduceIndex", {2, 0},
                     {0, 0}, *flags, *flags, cl_int(3));
    ADD_FAILURE() << "the launch was taken";
  } catch (const GPU::CLException& e) {
    EXPECT_EQ(e.function(), "void Operation(int)");
    EXPECT_EQ(e.message(), "OpenCL error");
    EXPECT_EQ(e.context(), "Failed to set kernel argument");
    EXPECT_NE(e.code(), CL_SUCCESS);
  }
}

// Each failure's message goes through the translation context of the class that raised it ("OpenCL error" through
// the exception's own), while its detail stays as written: a hook that marks a text with its context shows which.
TEST(TevraGpuKernels, FailureMessagesAreTranslatedInTheRaisingClassesContextsAndDetailsAreNot) {
  struct MarkedTranslation {
    MarkedTranslation() {
      Translation::setHook([](std::string_view context, std::string_view text) {
        return "[" + std::string(context) + "]" + std::string(text);
      });
    }
    ~MarkedTranslation() { Translation::setHook({}); }
  } marked;
  const GPU::GPUContextPtr context = ProcessorContext();
  const auto buffers = BufferKernels();
  const GPU::PyramidKernels pyramid(context, Backend(), buffers);
  const auto flags = Upload(std::vector<int32_t>{1, 0}, GPU::CL_TYPE_INT);
  auto four = Empty(4, GPU::CL_TYPE_FLOAT), eight = Empty(8, GPU::CL_TYPE_FLOAT);
  auto shortMask = Empty(2, GPU::CL_TYPE_UCHAR);
  std::vector<std::string> included;
  struct Case {
    std::function<void()> call;
    std::string message, detail;
  };
  const Case cases[] = {
      {[&] {
         buffers->launchAs("void Operation(int)", GPU::KernelFamily::LaunchCheck::Checked, "computeReduceIndex", {2, 0},
                           {0, 0}, *flags, *flags, cl_int(3));
       },
       "[CLException]OpenCL error", "Failed to set kernel argument"},
      {[&] { buffers->kernel("noSuchKernel"); }, "[Tracker]Calculation error", "Unknown kernel noSuchKernel"},
      {[&] { pyramid.maskingImage(*four, *shortMask); }, "[PyramidKernels]Calculation error",
       "Enqueue kernel onto command queue failed"},
      {[] { GPU::clTypeSizeBytes(GPU::CL_Type(-1)); }, "[CLBuffer]Buffer operation error", "Invalid buffer type"},
      {[&] { GPU::CLBuffer(0, GPU::CL_TYPE_FLOAT, GPU::CLBuffer::BUF_READ_WRITE, context); },
       "[CLBufferBase]Cannot create buffer", "Cannot create buffer"},
      {[&] { four->copyFromGPUBuffer(*eight); }, "[CLBufferBase]Buffer copy operation error", "Buffer sizes unequal"},
      {[&] { GPU::BufferCL(*context, size_t(1) << 50, GPU::CL_TYPE_UCHAR, CL_MEM_READ_WRITE, nullptr); },
       "[BufferCL]Cannot create buffer", "buffer"},
      {[&] { context->setCurrentDevice(-1); }, "[Context]Initialization failed",
       "Cannot set selected device as current"},
      {[&] { GPU::loadCLProgram("", "no-such-kernels.cl", included); }, "[Program]Creating program failed",
       "Cannot read kernel source: no-such-kernels.cl"},
  };
  for (const Case& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << "no failure for " << c.message;
    } catch (const GPU::Exception& e) {
      EXPECT_STREQ(e.what(), c.message.c_str());
      EXPECT_EQ(e.context(), c.detail) << c.message;
      // The log's report names the detail, never the message.
      EXPECT_NE(e.report().find("GPU module error: " + c.detail + "\n"), std::string::npos) << e.report();
      EXPECT_EQ(e.report().find(c.message), std::string::npos) << e.report();
    }
  }
}

}  // namespace
