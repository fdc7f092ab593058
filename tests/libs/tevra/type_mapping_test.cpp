/*
 * Checks the mapping between OpenCL buffer types, image channel descriptions and the image
 * library's pixel types and formats. The first two tests call the mapping functions directly and
 * also pin what a refusal does to its output arguments. The last one needs an OpenCL context and
 * uploads a window of a padded image to a buffer, so the type mapping and the row copying are
 * exercised together.
 */
#include "tevra/opencl/type_mapping.h"

#include <gtest/gtest.h>

#include <memory>

#include "gpu_fixture.h"
#include "tevra/base/settings.h"
#include "tevra/opencl/buffer_utils.h"
#include "tevra/opencl/errors.h"

namespace {

TEST(TypeMappingTest, BufferTypesAndImageFormatsMapBothWays) {
  const GPU::CL_Type rows[] = {GPU::CL_TYPE_UCHAR, GPU::CL_TYPE_UCHAR4, GPU::CL_TYPE_CHAR,  GPU::CL_TYPE_USHORT,
                               GPU::CL_TYPE_SHORT, GPU::CL_TYPE_UINT,   GPU::CL_TYPE_INT,   GPU::CL_TYPE_INT2,
                               GPU::CL_TYPE_INT4,  GPU::CL_TYPE_FLOAT,  GPU::CL_TYPE_FLOAT4};
  for (GPU::CL_Type type : rows) {
    // 99 and CL_TYPE_DOUBLE are not expected as results for these rows, so an output left
    // unwritten shows up in the comparisons.
    uint32_t pixelType = 99, format = 99;
    ASSERT_TRUE(GPU::kyrFormatFromClType(type, pixelType, format)) << type;
    GPU::CL_Type back = GPU::CL_TYPE_DOUBLE;
    // The way back is conditional because not every row has one: CL_TYPE_INT2 gives KYR_INT with
    // grey-alpha, which the reverse mapping refuses.
    if (GPU::clTypeFromKyrFormat(pixelType, format, back)) {
      EXPECT_EQ(back, type);
    }
  }
  uint32_t pixelType = 99, format = 99;
  EXPECT_TRUE(GPU::kyrFormatFromClType(GPU::CL_TYPE_INT2, pixelType, format));
  EXPECT_EQ(pixelType, KYR_INT);
  EXPECT_EQ(format, KYR_FORMAT_GREY_ALPHA);
  GPU::CL_Type type = GPU::CL_TYPE_DOUBLE;
  EXPECT_FALSE(GPU::clTypeFromKyrFormat(KYR_INT, KYR_FORMAT_GREY_ALPHA, type));
  for (GPU::CL_Type refused : {GPU::CL_TYPE_FLOAT2, GPU::CL_TYPE_FLOAT3, GPU::CL_TYPE_DOUBLE}) {
    // Reset on each pass, since a refusal still writes format (to grey) while leaving pixelType
    // alone.
    pixelType = 99, format = 99;
    EXPECT_FALSE(GPU::kyrFormatFromClType(refused, pixelType, format));
    EXPECT_EQ(pixelType, 99u);
    EXPECT_EQ(format, KYR_FORMAT_GREY);
  }
  for (uint32_t pixel : {KYR_UCHAR, KYR_FLOAT}) {
    EXPECT_FALSE(GPU::clTypeFromKyrFormat(pixel, KYR_FORMAT_RGB, type));
    EXPECT_FALSE(GPU::clTypeFromKyrFormat(pixel, KYR_FORMAT_BGR, type));
  }
  EXPECT_EQ(type, GPU::CL_TYPE_DOUBLE);  // untouched by every refusal

  // These one-argument forms have no failure result: KYR_INT and CL_TYPE_INT both come back as the
  // unsigned byte type, which a caller cannot tell from a real byte.
  EXPECT_EQ(GPU::clTypeFromKyrType(KYR_INT), GPU::CL_TYPE_UCHAR);
  EXPECT_EQ(GPU::clTypeFromKyrType(KYR_USHORT), GPU::CL_TYPE_USHORT);
  EXPECT_EQ(GPU::kyrTypeFromClType(GPU::CL_TYPE_FLOAT3), KYR_FLOAT);
  EXPECT_EQ(GPU::kyrTypeFromClType(GPU::CL_TYPE_INT), KYR_UCHAR);
}

TEST(TypeMappingTest, OpenClChannelsMapToPixelTypesAndFormats) {
  uint32_t pixelType = 0;
  // From OpenCL to the library, a refusal overwrites the output with the undefined marker; in the
  // other direction the earlier channel value survives.
  EXPECT_FALSE(GPU::kyrTypeFromChannelType(CL_UNORM_INT8, pixelType));
  EXPECT_EQ(pixelType, GPU::kKyrUndefinedType);
  EXPECT_TRUE(GPU::kyrTypeFromChannelType(CL_SIGNED_INT16, pixelType));
  EXPECT_EQ(pixelType, static_cast<uint32_t>(KYR_SHORT));
  cl_channel_type channel = 0;
  EXPECT_TRUE(GPU::channelTypeFromKyrType(GPU::kKyrCharType, channel));
  EXPECT_EQ(channel, static_cast<cl_channel_type>(CL_SIGNED_INT8));
  EXPECT_FALSE(GPU::channelTypeFromKyrType(KYR_DOUBLE, channel));
  EXPECT_EQ(channel, static_cast<cl_channel_type>(CL_SIGNED_INT8));

  uint32_t format = 0;
  EXPECT_FALSE(GPU::kyrFormatFromChannelOrder(CL_ARGB, format));
  EXPECT_EQ(format, GPU::kKyrUndefinedFormat);
  EXPECT_TRUE(GPU::kyrFormatFromChannelOrder(CL_BGRA, format));
  EXPECT_EQ(format, static_cast<uint32_t>(KYR_FORMAT_BGRA));
  cl_channel_order order = 0;
  EXPECT_FALSE(GPU::channelOrderFromKyrFormat(KYR_FORMAT_BGR, order));
  EXPECT_TRUE(GPU::channelOrderFromKyrFormat(KYR_FORMAT_GREY_ALPHA, order));
  EXPECT_EQ(order, static_cast<cl_channel_order>(CL_RA));

  // Normalised and half-float channels map to FLOAT4 even for a single-channel order, whereas
  // integer channels keep their own type and count.
  EXPECT_EQ(GPU::clTypeFromImageFormat({CL_BGRA, CL_UNORM_INT8}), GPU::CL_TYPE_FLOAT4);
  EXPECT_EQ(GPU::clTypeFromImageFormat({CL_R, CL_SIGNED_INT8}), GPU::CL_TYPE_CHAR);
  EXPECT_EQ(GPU::clTypeFromImageFormat({CL_R, CL_HALF_FLOAT}), GPU::CL_TYPE_FLOAT4);
  EXPECT_EQ(GPU::clTypeFromImageFormat({CL_RGBA, CL_UNSIGNED_INT8}), GPU::CL_TYPE_UCHAR4);
  EXPECT_EQ(GPU::clTypeSizeBytes(GPU::CL_TYPE_UCHAR4), 4u);
}

TEST(TypeMappingTest, ABufferFromAnImageHoldsItsRowsWithoutTheStridePadding) {
  const GPU::GPUContextPtr context = tevra_test::ProcessorContext();
  GPU::BufferUtils utils(context, ":/GPU/Common/CL");
  const uint64_t width = 5, height = 3;
  // A row holds 5 floats, 20 bytes, in a stride of 64, so 44 bytes of padding follow it.
  std::unique_ptr<Kyr_Image, void (*)(Kyr_Image*)> image(
      kyr_image_form_gen(nullptr, KYR_FORMAT_GREY, KYR_FLOAT, height, width, 64, 1, nullptr, 0, nullptr, 0),
      [](Kyr_Image* i) { kyr_image_free_va(i, nullptr); });
  ASSERT_TRUE(image);
  for (uint64_t r = 0; r < height; ++r)
    for (uint64_t c = 0; c < width; ++c)
      reinterpret_cast<float*>(image->pix_data + r * image->stride)[c] = static_cast<float>(10 * r + c);
  // The window takes 4 of 5 columns and 2 of 3 rows; in the buffer 10 must directly follow 3, with
  // neither column 4 nor padding between.
  const auto buffer = utils.create2DBuffer(Kyr_ImageWindow{0, 0, 4, 2}, *image);
  ASSERT_TRUE(buffer);
  EXPECT_EQ(buffer->type(), GPU::CL_TYPE_FLOAT);
  const auto map = utils.mapToHost(*buffer);
  const float* values = static_cast<const float*>(map->data());
  EXPECT_EQ(std::vector<float>(values, values + 8), (std::vector<float>{0, 1, 2, 3, 10, 11, 12, 13}));

  // A window wider than the image throws, while a format without a buffer type yields an empty
  // pointer.
  EXPECT_THROW(utils.create2DBuffer(Kyr_ImageWindow{0, 0, 6, 2}, *image), GPU::Exception);
  image->format = KYR_FORMAT_RGB;
  EXPECT_FALSE(utils.create2DBuffer(Kyr_ImageWindow{0, 0, 4, 2}, *image));
}

}  // namespace
