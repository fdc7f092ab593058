// The image toolboxes (OpenCL images, image utilities, device down-resolution and convolution) against C versions
// of their kernels, written in the kernels' order of operations: with contraction off, the processor's OpenCL
// driver gives the same bits.
#include <gtest/gtest.h>

#include <cmath>

#include "camera_reference.h"
#include "gpu_fixture.h"
#include "libs/kyrrel/trace_capture.h"
#include "tevra/common/kyr_threaded.h"
#include "tevra/image/down_resolution.h"
#include "tevra/opencl/errors.h"
#include "tevra/opencl/structure_buffers.h"
#include "tevra/opencl/type_mapping.h"

namespace {

using tevra_test::Backend;
using tevra_test::Matte;
using tevra_test::ProcessorContext;
using tevra_test::RandomFloats;
using tevra_test::SameBits;

// Four packed floats laid out like one RGBA float pixel or OpenCL float4, so whole buffers can be
// copied in with memcpy and compared byte for byte.
struct F4 {
  float x, y, z, w;
};

// The pixel count is the float count divided by 4 and rounded down, so a tail of fewer than four
// floats would be dropped.
std::vector<F4> ToF4(const std::vector<float>& v) {
  std::vector<F4> out(v.size() / 4);
  std::memcpy(out.data(), v.data(), out.size() * sizeof(F4));
  return out;
}

// Height comes before width here, the reverse of Matte. A stride of 0 asks for the smallest row at
// an alignment of 1, which lets the tests below fill an image with one memcpy. A stride given by
// the caller makes padded rows.
Dlm::KyrImagePtr NewImage(uint32_t format, uint32_t type, uint64_t height, uint64_t width, uint64_t stride = 0) {
  if (!stride) stride = kyr_image_min_stride(format, type, width, 1);
  return Dlm::KyrImagePtr(kyr_image_form_gen(nullptr, format, type, height, width, stride, 1, nullptr, 0, nullptr, 0),
                          {});
}

// The cast is unchecked: it needs the backend's image utilities to be a GPU::ImageUtils, whose own
// members the tests call.
GPU::ImageUtils& Images() { return static_cast<GPU::ImageUtils&>(*Backend().imageUtils()); }
GPU::IImageProc& Proc() { return *Backend().imageProc(); }

TEST(TevraGpuImages, TheFormatDecidesTheElementTypeAndTheVisionLibraryCodes) {
  const GPU::Context& context = *ProcessorContext();
  // The expected type is what a kernel reads, not what is stored: normalised bytes read as float4
  // and match no host pixel type. The two-channel float image also has float4 elements, but no
  // host format.
  struct Case {
    cl_image_format format;
    GPU::CL_Type type;
    uint32_t kyrType, kyrFormat;
  } cases[] = {
      {{CL_RGBA, CL_UNORM_INT8}, GPU::CL_TYPE_FLOAT4, GPU::kKyrUndefinedType, KYR_FORMAT_RGBA},
      {{CL_RGBA, CL_UNSIGNED_INT8}, GPU::CL_TYPE_UCHAR4, KYR_UCHAR, KYR_FORMAT_RGBA},
      {{CL_R, CL_FLOAT}, GPU::CL_TYPE_FLOAT, KYR_FLOAT, KYR_FORMAT_GREY},
      {{CL_RG, CL_FLOAT}, GPU::CL_TYPE_FLOAT4, KYR_FLOAT, GPU::kKyrUndefinedFormat},
  };
  GPU::ImageFormatInfo all;
  all.build(ProcessorContext(), false);
  // Unsupported formats are skipped, so the images made are counted and at least three of the four
  // cases must have run; otherwise the loop could pass having checked nothing.
  int made = 0;
  for (const Case& c : cases) {
    if (!all.isSupported(c.format)) continue;  // the device has no such images
    ++made;
    GPU::Image2DCL image(context, {0, 0, 5, 3}, c.format, CL_MEM_READ_WRITE);
    EXPECT_EQ(image.type(), c.type);
    EXPECT_EQ(image.kyrType(), c.kyrType);
    EXPECT_EQ(image.kyrFormat(), c.kyrFormat);
    EXPECT_EQ(image.count(), 15u);
    // The size follows the element type rather than the storage: 15 normalised RGBA pixels count
    // as 15 x 16 = 240 bytes, although each is stored in 4.
    EXPECT_EQ(image.byteSize(), 15u * GPU::clTypeSizeBytes(c.type));
  }
  EXPECT_GE(made, 3);
  // The count of an array takes in its layers: 1 x 1 x 3 = 3.
  GPU::Image2DArrayCL layers(context, 1, 1, 3, {CL_RGBA, CL_FLOAT}, CL_MEM_READ_WRITE);
  EXPECT_EQ(layers.arraySize(), 3u);
  EXPECT_EQ(layers.count(), 3u);
  EXPECT_THROW(GPU::Image2DCL(context, {0, 0, 0, 4}, {CL_RGBA, CL_FLOAT}, CL_MEM_READ_WRITE), GPU::CLException);
  // An image array that can't be made names its function and the source location of its creation.
  try {
    GPU::Image2DArrayCL empty(context, 0, 1, 3, {CL_RGBA, CL_FLOAT}, CL_MEM_READ_WRITE);
    ADD_FAILURE() << "an image array of width 0 was made";
  } catch (const GPU::CLException& e) {
    EXPECT_EQ(e.function(), "image2d_array");
    EXPECT_EQ(e.file(), "GPU/boost/compute/image/image2d_array");
    EXPECT_NE(e.code(), 0);
  }
  EXPECT_EQ(GPU::channelTypeCode(CL_HALF_FLOAT), GPU::CL_CHANNEL_FLOAT);
  EXPECT_EQ(GPU::channelTypeCode(CL_SNORM_INT16), GPU::CL_CHANNEL_SNORM_INT16);
}

TEST(TevraGpuImageUtils, ImagesAreMadeOnlyInFormatsTheDeviceHas) {
  // A type without a matching image format gives a null image instead of an exception, so callers
  // have to test the result.
  for (GPU::CL_Type type : {GPU::CL_TYPE_FLOAT2, GPU::CL_TYPE_FLOAT3, GPU::CL_TYPE_DOUBLE})
    EXPECT_EQ(Images().createImageForType({4, 4}, type, false), nullptr);
  ASSERT_NE(ProcessorContext()->deviceType(), GPU::kGpuDevice);  // the processor lists only RGBA float
  // With the last argument true the requested format is binding and an unsupported one gives null.
  // With false the same request falls back to RGBA float, so the caller must read the type and
  // format back from the image.
  EXPECT_EQ(Images().createImage({0, 0, 4, 4}, KYR_UCHAR, KYR_FORMAT_GREY, true), nullptr);
  const GPU::IImage2DPtr fallback = Images().createImage({0, 0, 4, 4}, KYR_UCHAR, KYR_FORMAT_GREY, false);
  ASSERT_NE(fallback, nullptr);
  EXPECT_EQ(fallback->kyrType(), KYR_FLOAT);
  EXPECT_EQ(fallback->kyrFormat(), KYR_FORMAT_RGBA);
  EXPECT_NE(Images().createImageForType({4, 4}, GPU::CL_TYPE_FLOAT4, true), nullptr);
  // Empty input is no error: the array maker returns null and the list maker an empty list.
  EXPECT_EQ(Images().createImageArray({}), nullptr);
  EXPECT_TRUE(Images().createImages({}).empty());
}

TEST(TevraGpuImageUtils, UploadsPackTheRowsAndCopiesConvertOnlyWhenAllowed) {
  // A padded float image is packed once; its pixels come back as they were.
  const uint64_t width = 6, height = 4;
  // Each row has 6 x 16 = 96 bytes of pixels in a stride of 128, so an upload that took the block
  // as contiguous would carry padding into the second row.
  Dlm::KyrImagePtr padded = NewImage(KYR_FORMAT_RGBA, KYR_FLOAT, height, width, width * 16 + 32);
  const std::vector<float> values = RandomFloats(width * height * 4, -2, 2, 3);
  for (uint64_t r = 0; r < height; ++r)
    std::memcpy(padded->pix_data + r * padded->stride, values.data() + r * width * 4, width * 16);
  const GPU::IImage2DPtr image = Images().create(*padded.get(), false);
  EXPECT_EQ(image->kyrType(), KYR_FLOAT);
  GPU::CL_Host_Matte back = Images().createHostMatte({int(width), int(height)});
  ASSERT_TRUE(Images().copyImageToBuffer(*image, back, false));
  EXPECT_TRUE(SameBits(back.buffer->read<float>(), values));
  const Dlm::KyrImageCPtr downloaded = Images().download(back);
  // One comparison over 4 x 96 = 384 bytes also requires the downloaded rows to be packed, without
  // the padding of the original.
  EXPECT_EQ(std::memcmp(downloaded->pix_data, values.data(), values.size() * 4), 0);

  // An 8-bit grey image asked for as float becomes RGBA float, converted as the host converts it.
  Dlm::KyrImagePtr grey = NewImage(KYR_FORMAT_GREY, KYR_UCHAR, 3, 5);
  // The 15 pixels are written as one run, which relies on the 5-byte minimal stride. The values go
  // from 0 to 14 x 17 = 238, so no product overflows a byte.
  for (int i = 0; i < 15; ++i) grey->pix_data[i] = static_cast<uint8_t>(i * 17);
  const GPU::IImage2DPtr asFloat = Images().create(*grey.get(), true);
  EXPECT_EQ(asFloat->kyrType(), KYR_FLOAT);
  EXPECT_EQ(asFloat->kyrFormat(), KYR_FORMAT_RGBA);
  Dlm::KyrImagePtr expected = NewImage(KYR_FORMAT_RGBA, KYR_FLOAT, 3, 5);
  ASSERT_TRUE(ZT::convertImageThreaded(1, *grey.get(), *expected.get(), ZT::kKeepFormat, ZT::kKeepType));
  GPU::CL_Host_Matte greyBack = Images().createHostMatte({5, 3});
  ASSERT_TRUE(Images().copyImageToBuffer(*asFloat, greyBack, false));
  EXPECT_EQ(std::memcmp(greyBack.buffer->read<float>().data(), expected->pix_data, 15 * 16), 0);

  // An image the host cannot convert is refused rather than uploaded unwritten.
  Dlm::KyrImagePtr pointers = NewImage(KYR_FORMAT_GREY, KYR_POINTER, 2, 2);
  ASSERT_TRUE(pointers);
  EXPECT_THROW(Images().create(*pointers.get(), true), GPU::Exception);

  // Into an 8-bit normalised image a float4 buffer goes only through the converting kernel.
  Dlm::KyrImagePtr bytes = NewImage(KYR_FORMAT_RGBA, KYR_UCHAR, 2, 2);
  std::memset(bytes->pix_data, 0, 16);
  // False keeps the bytes as they are instead of asking for float. The image is then a normalised
  // one, which has no host type, as the format test above shows.
  const GPU::IImage2DPtr normalised = Images().create(*bytes.get(), false);
  EXPECT_EQ(normalised->kyrType(), GPU::kKyrUndefinedType);
  // Only 0 and 1 are used because they survive 8-bit storage exactly (1 becomes 255 and then 1
  // again). A value such as 0.3 falls between 76 and 77 and would not come back with the same
  // bits.
  const std::vector<float> ones = {1, 0, 1, 1, 0, 1, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0};
  GPU::CL_Host_Matte source = Matte(2, 2, GPU::CL_TYPE_FLOAT4, ones);
  // A refused conversion is reported by the return value, not by an exception, in this direction
  // and in the reverse one below.
  EXPECT_FALSE(Images().copyBufferToImage(source, *normalised, false));
  ASSERT_TRUE(Images().copyBufferToImage(source, *normalised, true));
  GPU::CL_Host_Matte read = Images().createHostMatte({2, 2});
  EXPECT_FALSE(Images().copyImageToBuffer(*normalised, read, false));
  ASSERT_TRUE(Images().copyImageToBuffer(*normalised, read, true));
  EXPECT_EQ(read.buffer->read<float>(), ones);
}

// C versions of the alpha, blend and scale kernels.
std::vector<F4> Downsample(const std::vector<F4>& src, int sw, int sh, int dw, int dh) {
  // Each output pixel reduces the 2 x 2 source block at (2x, 2y). Colour is averaged over the taps
  // with positive alpha only, so hidden colours do not bleed in, while alpha is averaged over all
  // taps inside the source.
  std::vector<F4> dest(dw * dh);
  for (int y = 0; y < dh; ++y)
    for (int x = 0; x < dw; ++x) {
      F4 colour{0, 0, 0, 0};
      float alpha = 0;
      int all = 0, weighted = 0;
      // The bounds clip the block at an odd edge: with a source 7 wide, output column 3 reads
      // column 6 alone.
      for (int r = 2 * y; r <= 2 * y + 1 && r < sh; ++r)
        for (int c = 2 * x; c <= 2 * x + 1 && c < sw; ++c) {
          const F4 J = src[r * sw + c];
          alpha += J.w, ++all;
          if (J.w > 0) colour = {colour.x + J.x, colour.y + J.y, colour.z + J.z, colour.w + J.w}, ++weighted;
        }
      // The two divisors differ on purpose. With alphas 0, 1, 1, 1 the colour sum is divided by 3
      // and the alpha is 3 / 4 = 0.75. The alpha written last replaces the one averaged with the
      // colours. A fully transparent block gives all zeros.
      F4 I{0, 0, 0, 0};
      if (weighted > 0) {
        const float n = float(weighted);
        I = {colour.x / n, colour.y / n, colour.z / n, colour.w / n};
      }
      I.w = all > 0 ? alpha / float(all) : 0.0f;
      dest[y * dw + x] = I;
    }
  return dest;
}

// The destination is passed by value: it supplies the alpha that decides which pixels may be
// written and the contents of those that are not, and the changed copy is returned.
std::vector<F4> Upsample(const std::vector<F4>& src, int sw, int sh, std::vector<F4> dest, int dw, int dh) {
  for (int y = 0; y < dh; ++y)
    for (int x = 0; x < dw; ++x) {
      // Output x lies at x / 2 in the source. Column 4 falls on source column 2 with weights 1 and
      // 0, and column 5 lies at 2.5 with weights 0.5 and 0.5.
      const float px = float(x) * 0.5f, py = float(y) * 0.5f;
      F4 colour{0, 0, 0, 0};
      float alpha = 0, weights = 0, colourWeights = 0;
      for (int r = y / 2; r <= y / 2 + 1 && r < sh; ++r)
        for (int c = x / 2; c <= x / 2 + 1 && c < sw; ++c) {
          const float w = (1.0f - std::fabs(float(r) - py)) * (1.0f - std::fabs(float(c) - px));
          const F4 J = src[r * sw + c];
          alpha += J.w * w, weights += w;
          // As in the halving, transparent taps count towards alpha but not colour, so colour
          // needs a weight sum of its own.
          if (J.w > 0) {
            colour = {colour.x + J.x * w, colour.y + J.y * w, colour.z + J.z * w, colour.w + J.w * w};
            colourWeights += w;
          }
        }
      const float a = weights > 0 ? alpha / weights : 0.0f;
      F4 I{0, 0, 0, 0};
      if (colourWeights > 0)
        I = {colour.x / colourWeights, colour.y / colourWeights, colour.z / colourWeights, colour.w / colourWeights};
      I.w = a;
      F4& d = dest[y * dw + x];
      // A pixel is replaced whole, not blended, and only where the destination already had
      // positive alpha and the interpolated alpha is positive. Elsewhere it keeps its exact bits.
      if (d.w > 0 && a > 0) d = I;
    }
  return dest;
}

TEST(TevraGpuImageUtils, AlphaBlendAndScaleKernelsAgreeWithTheirCVersion) {
  GPU::ImageUtils& images = Images();
  const int w = 7, h = 5, n = w * h;
  // The range passes both 0 and 1 so that random alphas reach each clamp. The next statement fixes
  // the alphas of the first three pixels, elements 3, 7 and 11, to values whose bytes can be
  // stated by hand.
  std::vector<float> colours = RandomFloats(n * 4, -0.3f, 1.3f, 11);
  colours[3] = 1.0f, colours[7] = 0.5f, colours[11] = -0.25f;

  // Alpha to a mask: clamped and truncated, so 1 is 255, 0.5 is 127 and below 0 is 0.
  GPU::CL_Host_Matte image = Matte(w, h, GPU::CL_TYPE_FLOAT4, colours);
  auto mask = Backend().matteUtils()->createMask(std::array<int32_t, 2>{w, h});
  images.getAlpha(image, *mask);
  const Dlm::KyrImagePtr alphaImage = Backend().matteUtils()->download(*mask);
  ASSERT_TRUE(alphaImage);
  // The mask is read as one run of 35 bytes, which needs its rows to be 7 bytes apart.
  const std::vector<uint8_t> alphas(alphaImage->pix_data, alphaImage->pix_data + n);
  ASSERT_EQ(alphas.size(), size_t(n));
  EXPECT_EQ(alphas[0], 255);
  EXPECT_EQ(alphas[1], 127);
  EXPECT_EQ(alphas[2], 0);
  for (int i = 0; i < n; ++i)
    EXPECT_EQ(alphas[i], uint8_t(std::min(std::max(colours[4 * i + 3], 0.0f), 1.0f) * 255.0f));

  // And back, straight and inverted.
  for (bool invert : {false, true}) {
    GPU::CL_Host_Matte target = Matte(w, h, GPU::CL_TYPE_FLOAT4, colours);
    images.setAlpha(target, *mask, invert);
    std::vector<float> expected = colours;
    for (int i = 0; i < n; ++i) {
      // The expected alpha comes from the mask byte, not the original colour, because the trip
      // through bytes loses precision: 0.5 was stored as 127 and returns as 127 / 255, about
      // 0.498, or about 0.502 inverted.
      float a = float(alphas[i]) / 255.0f;
      if (invert) a = 1.0f - a;
      expected[4 * i + 3] = a;
    }
    EXPECT_TRUE(SameBits(target.buffer->read<float>(), expected)) << invert;
  }

  // Blends of two and of four buffers.
  const std::vector<float> other = RandomFloats(n * 4, 0, 1, 12), weights = RandomFloats(n * 4, 0, 1, 13);
  GPU::CL_Host_Matte source = Matte(w, h, GPU::CL_TYPE_FLOAT4, colours), dest = Matte(w, h, GPU::CL_TYPE_FLOAT4, other);
  // The first argument is both an input and the output, so the reference below reads the host copy
  // of its old contents.
  images.blend(dest, source);
  std::vector<float> blended(n * 4);
  for (int i = 0; i < n; ++i) {
    const float* s = &colours[4 * i];
    const float* d = &other[4 * i];
    // Each pixel is weighted by its own alpha, without normalising. The product formed for the
    // fourth channel is then overwritten by the plain sum of alphas, which is not clamped: 0.5 and
    // 0.75 give 1.25.
    for (int k = 0; k < 4; ++k) blended[4 * i + k] = s[k] * s[3] + d[k] * d[3];
    blended[4 * i + 3] = s[3] + d[3];
  }
  EXPECT_TRUE(SameBits(dest.buffer->read<float>(), blended));

  GPU::CL_Host_Matte d4 = Matte(w, h, GPU::CL_TYPE_FLOAT4, other), wB = Matte(w, h, GPU::CL_TYPE_FLOAT4, weights);
  GPU::CL_Host_Matte s4 = Matte(w, h, GPU::CL_TYPE_FLOAT4, colours), wA = Matte(w, h, GPU::CL_TYPE_FLOAT4, other);
  // Each weight buffer follows the colours it applies to, and only its fourth component is used.
  // The call changes two buffers: the blend lands in the first and the summed weights in the
  // second.
  images.blend(d4, wB, s4, wA);
  // The expected weights start as a copy because only the fourth component changes. Unlike the
  // two-buffer blend, the fourth colour channel here stays a weighted sum like the others.
  std::vector<float> blended4(n * 4), summed = weights;
  for (int i = 0; i < n; ++i) {
    for (int k = 0; k < 4; ++k)
      blended4[4 * i + k] = colours[4 * i + k] * other[4 * i + 3] + other[4 * i + k] * weights[4 * i + 3];
    summed[4 * i + 3] = weights[4 * i + 3] + other[4 * i + 3];
  }
  EXPECT_TRUE(SameBits(d4.buffer->read<float>(), blended4));
  EXPECT_TRUE(SameBits(wB.buffer->read<float>(), summed));

  // Halving and doubling with alpha, over odd sizes and some transparent pixels.
  std::vector<float> alphaColours = RandomFloats(n * 4, 0, 1, 14);
  for (int i = 0; i < n; i += 3) alphaColours[4 * i + 3] = 0;
  GPU::CL_Host_Matte full = Matte(w, h, GPU::CL_TYPE_FLOAT4, alphaColours);
  // Half of 7 x 5 rounded up is 4 x 3, so the last column and row of the result each come from
  // clipped blocks.
  GPU::CL_Host_Matte half = images.createHostMatte({4, 3});
  images.downsampleAlpha(full, half);
  const std::vector<F4> halved = Downsample(ToF4(alphaColours), w, h, 4, 3);
  EXPECT_TRUE(SameBits(ToF4(half.buffer->read<float>()), halved));
  std::vector<float> under = RandomFloats(n * 4, 0, 1, 15);
  // Every fourth destination pixel gets a negative alpha, so the doubling must leave its colour
  // and its -0.5 untouched.
  for (int i = 0; i < n; i += 4) under[4 * i + 3] = -0.5f;
  GPU::CL_Host_Matte doubled = Matte(w, h, GPU::CL_TYPE_FLOAT4, under);
  // The device doubles its own halved buffer while the reference doubles the C result. The two
  // inputs are the same bits only because the check above has compared them.
  images.upsampleAlpha(half, doubled);
  EXPECT_TRUE(SameBits(ToF4(doubled.buffer->read<float>()), Upsample(halved, 4, 3, ToF4(under), w, h)));

  // Scaling: float4 by components, bytes by the scale converted to bytes first, ints not at all.
  GPU::CL_Host_Matte scaled = Matte(w, h, GPU::CL_TYPE_FLOAT4, colours);
  images.scale(scaled, {0.5f, 2.0f, -1.0f, 3.0f});
  std::vector<float> expectScaled = colours;
  const float factors[4] = {0.5f, 2.0f, -1.0f, 3.0f};
  for (int i = 0; i < n * 4; ++i) expectScaled[i] = colours[i] * factors[i % 4];
  EXPECT_TRUE(SameBits(scaled.buffer->read<float>(), expectScaled));
  const std::vector<uint8_t> quads(n * 4, 200);
  GPU::CL_Host_Matte bytes = Matte(w, h, GPU::CL_TYPE_UCHAR4, quads);
  images.scale(bytes, {0.5f, 0.5f, 0.5f, 0.5f});
  // The factor 0.5 becomes the byte 0 before the multiplication, so 200 turns into 0 and not 100.
  EXPECT_EQ(bytes.buffer->read<uint8_t>(), std::vector<uint8_t>(n * 4, 0));
  const std::vector<int32_t> ints(n, 9);
  GPU::CL_Host_Matte kept = Matte(w, h, GPU::CL_TYPE_INT, ints);
  images.scale(kept, {2, 2, 2, 2});
  // An unsupported element type is skipped without an exception and the buffer keeps its values.
  EXPECT_EQ(kept.buffer->read<int32_t>(), ints);

  // A copy is the buffers' own: it refuses buffers of unequal sizes itself.
  GPU::CL_Host_Matte copied = Matte(w, h, GPU::CL_TYPE_FLOAT4, std::vector<float>(n * 4, 0));
  images.copy(scaled, copied);
  EXPECT_TRUE(SameBits(copied.buffer->read<float>(), expectScaled));
  // One row of 7 pixels against the 35 of the source gives the unequal sizes.
  GPU::CL_Host_Matte row = Matte(w, 1, GPU::CL_TYPE_FLOAT4, std::vector<float>(w * 4, 0));
  try {
    images.copy(scaled, row);
    ADD_FAILURE();
  } catch (const GPU::Exception& exception) {
    EXPECT_EQ(exception.function(), "cl_int GPU::CLBufferBase::copyFromGPUBuffer(const CLBufferBase &)");
    EXPECT_EQ(exception.context(), "Buffer sizes unequal");
  }
}

Kyr_Camera Linear(double fx, double fy, double x0, double y0) {
  Kyr_Camera camera{};
  kyr_camera_build_linear(&camera, 1.0, fx, fy, x0, y0);
  return camera;
}

// Bilinear sampling as OpenCL defines it for unnormalised coordinates with edges repeated.
F4 SampleBilinear(const std::vector<F4>& image, int w, int h, float u, float v) {
  // Pixel centres lie at half-integers, so 0.5 is taken off before choosing neighbours: u = 3
  // gives x = 2.5, midway between pixels 2 and 3.
  const float x = u - 0.5f, y = v - 0.5f;
  // Floor is needed left of the first centre: x = -0.3 must give pixel -1 and a fraction of 0.7,
  // where truncation would give pixel 0 and a negative weight. The lookup below then clamps -1 to
  // the edge pixel.
  const float fx = std::floor(x), fy = std::floor(y);
  const float a = x - fx, b = y - fy;
  const auto at = [&](int i, int j) {
    i = std::clamp(i, 0, w - 1), j = std::clamp(j, 0, h - 1);
    return image[j * w + i];
  };
  const int i0 = int(fx), j0 = int(fy);
  const F4 p00 = at(i0, j0), p10 = at(i0 + 1, j0), p01 = at(i0, j0 + 1), p11 = at(i0 + 1, j0 + 1);
  // The component is passed as a member pointer so that all four channels share the same weights
  // and the same order of operations.
  const auto mix = [&](float F4::*c) {
    return (1 - a) * (1 - b) * p00.*c + a * (1 - b) * p10.*c + (1 - a) * b * p01.*c + a * b * p11.*c;
  };
  return {mix(&F4::x), mix(&F4::y), mix(&F4::z), mix(&F4::w)};
}

TEST(TevraGpuImageUtils, AWarpSamplesTheSourceWhereTheCamerasAndTheHomographyCarryEachPixel) {
  const int w = 16, h = 12;
  const std::vector<float> pixels = RandomFloats(w * h * 4, 0, 1, 21);
  Dlm::KyrImagePtr host = NewImage(KYR_FORMAT_RGBA, KYR_FLOAT, h, w);
  std::memcpy(host->pix_data, pixels.data(), pixels.size() * 4);
  const GPU::IImage2DPtr source = Images().create(*host.get(), false);
  const GPU::IImage2DPtr dest = Images().createImageForType({w, h}, GPU::CL_TYPE_FLOAT4, true);
  const Kyr_Camera from = Linear(20, 22, 8, 6), to = Linear(18, 20, 7.5, 6.5);
  const Kyr_Matrix33_f H{1.02f, 0.01f, 0.05f, -0.02f, 0.98f, -0.03f, 0.001f, 0.0f, 1.0f};
  Images().warp(*source, from, *dest, to, &H);
  GPU::CL_Host_Matte out = Images().createHostMatte({w, h});
  ASSERT_TRUE(Images().copyImageToBuffer(*dest, out, false));
  const std::vector<F4> result = ToF4(out.buffer->read<float>());

  // The reference uses the cameras and the homography in the device's single-precision form, so
  // its positions are computed from the same rounded values as the kernel's.
  const GPU::CL::CL_Camera_f f = GPU::CL::toDevice(from), t = GPU::CL::toDevice(to);
  const GPU::CL::CL_Matrix33_f m =
      GPU::CL::toDevice(Kyr_Matrix33{H.xx, H.xy, H.xz, H.yx, H.yy, H.yz, H.zx, H.zy, H.zz});
  const std::vector<F4> src = ToF4(pixels);
  double worst = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The mapping runs backwards, from a destination pixel to its place in the source, which
      // gives every output pixel one sample. The third coordinate is the destination camera's zh,
      // which makes (x, y) a point on its image plane.
      const auto p = tevra_test::Transfer(f, t, &m, {float(x), float(y), t.zh});
      // Camera coordinates put pixel centres at whole numbers and the sampler puts them at halves,
      // hence the 0.5 added to both.
      const F4 e = SampleBilinear(src, w, h, p[0] + 0.5f, p[1] + 0.5f), g = result[y * w + x];
      worst =
          std::max({worst, double(std::fabs(e.x - g.x)), double(std::fabs(e.y - g.y)), double(std::fabs(e.w - g.w))});
    }
  // The filtering is the device's own, so the sample agrees to its precision rather than bit for bit.
  EXPECT_LT(worst, 1e-3);
}

// The device down-resolution in C: the mask-weighted mean of the source under the mask, taps outside left out.
template <typename T>
std::vector<T> DownresC(const std::vector<T>& src, int sw, int sh, int channels, int dw, int dh, int factor,
                        const std::vector<float>& mask, int mw, int mh) {
  // These offsets centre the mask on the block of source pixels that an output pixel covers. Nine
  // taps at factor 2 give 4 - 1 = 3, so output 0 spans source columns -3 to 5; six taps give 2,
  // spanning -2 to 3, evenly around columns 0 and 1.
  const int cx = mw / 2 - factor / 2, cy = mh / 2 - factor / 2;
  std::vector<T> dest(size_t(dw) * dh * channels);
  for (int y = 0; y < dh; ++y)
    for (int x = 0; x < dw; ++x) {
      const int px = x * factor - cx, py = y * factor - cy;
      float sum[4] = {0, 0, 0, 0}, weights = 0;
      for (int i = std::max(py, 0); i < std::min(py + mh, sh); ++i)
        for (int j = std::max(px, 0); j < std::min(px + mw, sw); ++j) {
          const float m = mask[(i - py) * mw + (j - px)];
          // Four sums are kept whatever the channel count, and missing channels add 0.
          for (int c = 0; c < 4; ++c) sum[c] += m * (c < channels ? float(src[channels * (j + sw * i) + c]) : 0.0f);
          weights += m;
        }
      for (int c = 0; c < channels; ++c) {
        // Dividing by the weights actually used keeps the brightness where the mask hangs over an
        // edge. A sum that is not positive, possible with a mask that has negative taps, leaves
        // the value undivided.
        const float v = weights > 0 ? sum[c] / weights : sum[c];
        // Floats are stored as computed. Bytes are clamped before 0.5 is added, so the largest
        // value is 255.5, which truncates to 255 without overflow; 254.7 also becomes 255.
        if constexpr (std::is_same_v<T, float>)
          dest[channels * (x + dw * y) + c] = v;
        else
          dest[channels * (x + dw * y) + c] = T(std::clamp(v, 0.0f, 255.0f) + 0.5f);
      }
    }
  return dest;
}

TEST(TevraGpuImageProc, TheEntryPointRefusesBadSizesAndTypes) {
  Dlm::KyrImagePtr source = NewImage(KYR_FORMAT_GREY, KYR_FLOAT, 20, 20);
  Dlm::KyrImagePtr wrongType = NewImage(KYR_FORMAT_GREY, KYR_UCHAR, 10, 10);
  // In order: a height of 0, a width of 21 that exceeds the source's 20, an unaccepted reduction
  // type, which has its own code 12, and a byte destination for a float source.
  struct Case {
    int height, width, type;
    Kyr_Image* destination;
    int code;
  } cases[] = {
      {0, 10, 1, nullptr, 7}, {10, 21, 1, nullptr, 7}, {10, 10, 3, nullptr, 12}, {10, 10, 1, wrongType.get(), 7}};
  KyrTraceCapture trace;
  for (const Case& c : cases) {
    // Clearing first ties the code read below to this call and not to the case before it.
    trace.clear();
    EXPECT_EQ(Proc().pgiDownResImage(source.get(), c.height, c.width, c.type, c.destination, 1.0f), nullptr);
    EXPECT_EQ(trace.last_code(), c.code);
    EXPECT_EQ(trace.last().file, "GPU/Common/ImageProcBase");
  }
}

// The device's entry point halves on the processor: an image the halving refuses leaves a destination made there
// released once and a given one whole.
TEST(TevraGpuImageProc, AnImageTheHalvingRefusesLeavesTheDestinationWhole) {
  Dlm::KyrImagePtr source = NewImage(KYR_FORMAT_GREY, KYR_INT, 4, 6);
  Dlm::KyrImagePtr given = NewImage(KYR_FORMAT_GREY, KYR_INT, 2, 3);
  EXPECT_EQ(Proc().pgiDownResImage(source.get(), 2, 3, DOWNRES_HALVE, nullptr, 0), nullptr);
  EXPECT_EQ(Proc().pgiDownResImage(source.get(), 2, 3, DOWNRES_HALVE, given.get(), 0), nullptr);
  EXPECT_EQ(given->width, 3u);
  // Reading the width and clearing the pixels touch both the header and the data of the given
  // image, which its smart pointer still owns after the refusal.
  kyr_image_fill_zero(given.get());
}

TEST(TevraGpuImageProc, GaussianAndSincReductionsOnTheDeviceAgreeWithTheirCVersion) {
  // Three 8-bit channels halved by a Gaussian: rounded by adding 0.5 and clamped.
  const int sw = 24, sh = 18;
  std::vector<uint8_t> bytes = tevra_test::RandomBytes(size_t(sw) * sh * 3, 5);
  Dlm::KyrImagePtr colour = NewImage(KYR_FORMAT_RGB, KYR_UCHAR, sh, sw);
  std::memcpy(colour->pix_data, bytes.data(), bytes.size());
  Kyr_Image* halved = Proc().pgiDownResImage(colour.get(), sh / 2, sw / 2, DOWNRES_GAUSSIAN, nullptr, 0.5f);
  ASSERT_NE(halved, nullptr);
  // Sigma is the blur times the reduction, 24 x 0.5 / 12 = 1, and the mask reaches about four
  // sigma to each side: 2 x trunc(4.5) + 1 = 9 taps.
  const float sigma = float(sw) * 0.5f / float(sw / 2);
  const int g = 2 * int(std::trunc(4.0 * sigma + 0.5)) + 1;
  std::vector<float> gaussianWeights(size_t(g) * (sw / 2));
  Kyr_Mask1D** masks = apCreateMasks(g, sw / 2, sw, gaussianWeights.data(), sigma);
  ASSERT_NE(masks, nullptr);
  // The first output pixel's taps serve for all of them because the factor is a whole 2, so each
  // output lies the same way over its source pixels. The 2-D mask is the product of these taps
  // with themselves, and is filled before the masks are freed.
  const float* taps = static_cast<const float*>(masks[0]->coefficients);
  std::vector<float> mask(size_t(g) * g);
  for (int r = 0; r < g; ++r)
    for (int c = 0; c < g; ++c) mask[r * g + c] = taps[r] * taps[c];
  vFreeMaskArray(masks, sw / 2);
  const std::vector<uint8_t> expected = DownresC(bytes, sw, sh, 3, sw / 2, sh / 2, 2, mask, g, g);
  EXPECT_EQ(std::memcmp(halved->pix_data, expected.data(), expected.size()), 0);
  // The entry point returns a raw image that the caller must free when no destination was given.
  // The list of images to free ends with a null pointer.
  kyr_image_free_va(halved, nullptr);

  // A size that is no whole factor goes to the processor's routine.
  Dlm::KyrImagePtr grey = NewImage(KYR_FORMAT_GREY, KYR_FLOAT, 30, 30);
  const std::vector<float> values = RandomFloats(900, 0, 1, 6);
  std::memcpy(grey->pix_data, values.data(), 900 * 4);
  // Here 30 / 9 is not whole, so the result must equal that of the free function called next, bit
  // for bit.
  Kyr_Image* onDevice = Proc().pgiDownResImage(grey.get(), 9, 9, DOWNRES_GAUSSIAN, nullptr, 0.5f);
  Kyr_Image* onHost = ::pgiDownResImage(grey.get(), 9, 9, DOWNRES_GAUSSIAN, nullptr, 0.5f);
  ASSERT_TRUE(onDevice && onHost);
  // Rows are compared one at a time, 9 floats or 36 bytes each, so the two images may have
  // different strides.
  for (int r = 0; r < 9; ++r) EXPECT_EQ(std::memcmp(kyr_image_row(onDevice, r), kyr_image_row(onHost, r), 36), 0);
  kyr_image_free_va(onDevice, onHost, nullptr);

  // The sinc halves by an even factor; an odd one fails and leaves the destination as it was.
  Kyr_Image* sinc = Proc().pgiDownResImage(grey.get(), 15, 15, DOWNRES_SINC, nullptr, 6.0f);
  ASSERT_NE(sinc, nullptr);
  Dlm::KyrImagePtr sincTarget = NewImage(KYR_FORMAT_GREY, KYR_FLOAT, 15, 15);
  // The reference borrows the library's own weights, 6 x 6 = 36 of them, and copies them out
  // before the matrix is freed.
  Kyr_Matrix_f* weights = pResampledSincMask(grey.get(), sincTarget.get(), 6.0f);
  ASSERT_TRUE(weights);
  const std::vector<float> sincMask(weights->data, weights->data + 36);
  kyr_matf_free(weights);
  const std::vector<float> sincExpected = DownresC(values, 30, 30, 1, 15, 15, 2, sincMask, 6, 6);
  EXPECT_EQ(std::memcmp(sinc->pix_data, sincExpected.data(), sincExpected.size() * 4), 0);
  kyr_image_free_va(sinc, nullptr);
  Dlm::KyrImagePtr third = NewImage(KYR_FORMAT_GREY, KYR_FLOAT, 10, 10);
  // A constant that no reduction of values between 0 and 1 would plausibly leave marks the
  // destination, so that a write would show.
  for (int i = 0; i < 100; ++i) reinterpret_cast<float*>(third->pix_data)[i] = 7.0f;
  // Factor 3 is the odd case. The given destination is returned even though nothing was reduced,
  // so a non-null result does not prove success here.
  EXPECT_EQ(Proc().pgiDownResImage(grey.get(), 10, 10, DOWNRES_SINC, third.get(), 6.0f), third.get());
  EXPECT_EQ(reinterpret_cast<float*>(third->pix_data)[55], 7.0f);
}

// A grey image with alpha reduces both of its channels. The width is kept (one tap of weight 1) and the height
// halved: with sigma 2 x 0.1 the three vertical taps are exp(-3.125), exp(-3.125) and 0, centred so that each output
// row is the mean of its two source rows.
TEST(TevraGpuImageProc, AGreyImageWithAlphaReducesBothChannels) {
  // Each row holds two pixels as grey and alpha pairs.
  const uint8_t rows[4][4] = {{10, 255, 20, 0}, {30, 255, 40, 100}, {100, 2, 200, 4}, {50, 4, 0, 6}};
  Dlm::KyrImagePtr source = NewImage(KYR_FORMAT_GREY_ALPHA, KYR_UCHAR, 4, 2);
  for (int r = 0; r < 4; ++r) std::memcpy(kyr_image_row(source.get(), r), rows[r], 4);
  Kyr_Image* reduced = Proc().pgiDownResImage(source.get(), 2, 2, DOWNRES_GAUSSIAN, nullptr, 0.1f);
  ASSERT_NE(reduced, nullptr);
  EXPECT_EQ(reduced->format, uint32_t(KYR_FORMAT_GREY_ALPHA));
  // Every expected value is a whole mean, so rounding cannot decide the outcome: grey (10 + 30) /
  // 2 = 20 and alpha (0 + 100) / 2 = 50 in the first row, grey (100 + 50) / 2 = 75 in the second.
  const uint8_t expected[2][4] = {{20, 255, 30, 50}, {75, 3, 100, 5}};
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(kyr_image_row(reduced, r)[c], expected[r][c]) << r << ", " << c;
  kyr_image_free_va(reduced, nullptr);

  // A source and a given destination with padded rows (16 bytes where 4 would do): the source goes up row by row
  // and each reduced row lands at the start of its own destination row; the padding is left as it was.
  Dlm::KyrImagePtr paddedSource = NewImage(KYR_FORMAT_GREY_ALPHA, KYR_UCHAR, 4, 2, 16);
  // The padding gets a value of its own, so a reduction that read past the 4 pixel bytes of a row
  // would miss the expected numbers.
  std::memset(paddedSource->pix_data, 77, 16 * 4);
  for (int r = 0; r < 4; ++r) std::memcpy(kyr_image_row(paddedSource.get(), r), rows[r], 4);
  Dlm::KyrImagePtr given = NewImage(KYR_FORMAT_GREY_ALPHA, KYR_UCHAR, 2, 2, 16);
  std::memset(given->pix_data, 9, 16 * 2);
  ASSERT_EQ(Proc().pgiDownResImage(paddedSource.get(), 2, 2, DOWNRES_GAUSSIAN, given.get(), 0.1f), given.get());
  for (int r = 0; r < 2; ++r) {
    const uint8_t* row = given->pix_data + r * 16;
    for (int c = 0; c < 4; ++c) EXPECT_EQ(row[c], expected[r][c]) << r << ", " << c;
    // The 12 bytes after the pixels must still hold the 9 set before the call.
    for (int c = 4; c < 16; ++c) EXPECT_EQ(row[c], 9) << r << ", " << c;
  }
}

TEST(TevraGpuImageProc, ConvolutionAndScaleInsideAWindowAgreeWithTheirCVersion) {
  EXPECT_EQ(GPU::gaussianBlurWeights(1, 3.0f), std::vector<float>{1.0f});
  const std::vector<float> five = GPU::gaussianBlurWeights(5, 1.0f);
  // The weights are exp(-d^2 / 2) for distances 2, 1, 0, 1, 2 and are not normalised: the centre
  // is 1, and the convolution divides by the sum of the weights it used.
  const std::vector<float> expectFive = {std::exp(-2.0f), std::exp(-0.5f), 1.0f, std::exp(-0.5f), std::exp(-2.0f)};
  EXPECT_EQ(five, expectFive);

  // Source and destination windows in image coordinates; the fill window reaches past the source's left edge.
  const Kyr_ImageWindow srcWin{10, 20, 12, 9}, destWin{8, 18, 16, 12}, fill{8, 21, 10, 6};
  const std::vector<float> src = RandomFloats(12 * 9, 0, 255, 31);
  GPU::CL_Host_Matte source = Matte(12, 9, GPU::CL_TYPE_FLOAT, src, srcWin);
  // The value -1 cannot come from blurring non-negative data, so any write outside the fill window
  // shows in the comparison.
  const std::vector<float> initial(16 * 12, -1.0f);
  GPU::CL_Host_Matte dest = Matte(16, 12, GPU::CL_TYPE_FLOAT, initial, destWin);
  Proc().gaussianBlur(source, dest, fill, 5, 1.0f);
  std::vector<float> expected = initial;
  for (int gy = 0; gy < int(fill.height); ++gy)
    for (int gx = 0; gx < int(fill.width); ++gx) {
      // Positions are image coordinates, and each buffer subtracts its own window's origin. The
      // first pixel is (8, 21), so its taps start at source column 8 - 10 - 2 = -4 and row 21 - 20
      // - 2 = -1, leaving only column 0 inside. Its result goes to 0 + 16 x 3 = element 48.
      const int fx = gx + fill.c0, fy = gy + fill.r0;
      const int px = fx - srcWin.c0 - 2, py = fy - srcWin.r0 - 2;
      float sum = 0, weights = 0;
      for (int i = std::max(py, 0); i < std::min(py + 5, 9); ++i)
        for (int j = std::max(px, 0); j < std::min(px + 5, 12); ++j) {
          const float m = five[i - py] * five[j - px];
          sum += m * src[j + 12 * i];
          weights += m;
        }
      expected[(fx - destWin.c0) + 16 * (fy - destWin.r0)] = weights > 0 ? sum / weights : sum;
    }
  EXPECT_TRUE(SameBits(dest.buffer->read<float>(), expected));

  // A blur of no taps has an empty mask, and OpenCL makes no buffer of no bytes: the blur fails, writing nothing.
  GPU::CL_Host_Matte untouched = Matte(16, 12, GPU::CL_TYPE_FLOAT, initial, destWin);
  try {
    Proc().gaussianBlur(source, untouched, fill, 0, 1.0f);
    ADD_FAILURE() << "a blur of no taps ran";
  } catch (const GPU::CLException& error) {
    EXPECT_STREQ(error.what(), "Cannot create buffer");
    EXPECT_EQ(error.code(), CL_INVALID_BUFFER_SIZE);
  }
  EXPECT_TRUE(SameBits(untouched.buffer->read<float>(), initial));

  // Scaling into bytes rounds and clamps.
  const Kyr_ImageWindow inside{12, 22, 6, 4};
  GPU::CL_Host_Matte bytes = Matte(16, 12, GPU::CL_TYPE_UCHAR, std::vector<uint8_t>(16 * 12, 0), destWin);
  Proc().scale(source, bytes, inside, 1.7f);
  // Pixels outside the inner window must stay 0. The first one inside, (12, 22), reads source
  // element 2 + 12 x 2 = 26 and writes element 4 + 16 x 4 = 68. A source value of 200 scales to
  // 340 and is clamped to 255.
  std::vector<uint8_t> scaled(16 * 12, 0);
  for (int y = inside.r0; y < inside.r0 + int(inside.height); ++y)
    for (int x = inside.c0; x < inside.c0 + int(inside.width); ++x)
      scaled[(x - destWin.c0) + 16 * (y - destWin.r0)] =
          uint8_t(std::clamp(src[(x - srcWin.c0) + 12 * (y - srcWin.r0)] * 1.7f, 0.0f, 255.0f) + 0.5f);
  EXPECT_EQ(bytes.buffer->read<uint8_t>(), scaled);
}

}  // namespace
