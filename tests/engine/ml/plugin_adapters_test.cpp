// The images the plug-in reads and writes: program buffers in place, float copies made on first use, and flow.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <typeinfo>
#include <vector>

#include "core/base/parallel.h"
#include "core/image/img_buffer.h"
#include "core/image/placeholder_buffers.h"
#include "engine/ml/flow_field.h"
#include "engine/ml/plugin_adapters.h"

namespace {

TEST(PluginImages, ColourFramesAreWrappedInPlaceTopRowFirst) {
  // 7 pixels of 3 bytes pad to 24-byte rows, stored bottom-up: the top row is the fifth stored one.
  const ImgPtr bytes = ImgBuffer::Create(7, 5, kDepth8);
  ASSERT_TRUE(bytes->DibBits());
  const ML::Ptr<ML::Image> wrapped(new MLImageImpWrapped(bytes.get(), bytes));
  EXPECT_EQ(wrapped->getDataType(), ML::DataType::U8);
  EXPECT_EQ(wrapped->getChannelFormat(), ML::Image::BGR);
  EXPECT_EQ(wrapped->getRowBytes(), -24);
  EXPECT_EQ(wrapped->getData(), bytes->DibBits() + 4 * 24);
  EXPECT_EQ(wrapped->getMemoryLayout(), ML::Image::HWC);
  EXPECT_EQ(wrapped->getChannelBytes(), 0);
  wrapped->setData(nullptr);
  EXPECT_EQ(wrapped->getData(), bytes->DibBits() + 4 * 24) << "the plug-in cannot redirect an image";

  const ImgPtr halves = ImgBuffer::Create(7, 5, kDepthHalf);
  const ML::Ptr<ML::Image> half(new MLImageImpWrapped(halves.get()));
  EXPECT_EQ(half->getDataType(), ML::DataType::F16);
  EXPECT_EQ(half->getChannelFormat(), ML::Image::RGB);
  EXPECT_GT(half->getRowBytes(), 0);

  const ML::Ptr<ML::Image> none(new MLImageImpWrapped(nullptr));
  EXPECT_EQ(none->getChannelFormat(), ML::Image::RGBA);
  EXPECT_EQ(none->getData(), nullptr);
  EXPECT_EQ(none->getRowBytes(), 0);
}

TEST(PluginImages, ACopyIsFloatRgbWithWhiteAtOneMadeOnce) {
  const ImgPtr deep = ImgBuffer::Create(3, 2, kDepth16);
  // Four values a pixel: red, green, blue and a lane that writes ignore.
  const std::vector<uint16_t> row = {65535, 0, 0, 0, 0, 65535, 0, 0, 0, 0, 65535, 0};
  for (int y = 0; y < 2; ++y) deep->PutRow16(0, y, 3, row.data());
  const ML::Ptr<ML::Image> copied(new MLImageImpCopied(deep));
  EXPECT_EQ(copied->getDataType(), ML::DataType::F32);
  EXPECT_EQ(copied->getChannelFormat(), ML::Image::RGB);
  EXPECT_EQ(copied->getRowBytes(), 36);
  const float* first = static_cast<const float*>(copied->getData());
  ASSERT_TRUE(first);
  EXPECT_EQ(copied->getData(), first) << "converted once";
  // Each pixel as R, G, B, whatever order the buffer keeps its samples in.
  const std::vector<float> pixels(first, first + 9);
  std::vector<float> back(9);
  deep->GetRowFloat(0, 1, 3, back.data());
  EXPECT_EQ(pixels, back);
  EXPECT_NEAR(pixels[0] + pixels[1] + pixels[2], 1.0f, 1e-4f);
  EXPECT_NEAR(pixels[0] + pixels[4] + pixels[8], 3.0f, 1e-4f) << "a red, a green and a blue pixel at white level 1";
}

TEST(PluginImages, ACopyMadeByTheWorkersHoldsEveryRowInPlace) {
  // 11 rows shared among 3 workers in chunks of (11 + 5) / 6 = 2: the last chunk is a single row. Pixel (x, y) is
  // white in red alone where x + y is odd, and black elsewhere.
  const ParallelServer server(3);
  const int width = 4, height = 11;
  const ImgPtr deep = ImgBuffer::Create(width, height, kDepth16);
  for (int y = 0; y < height; ++y) {
    std::vector<uint16_t> row(size_t(width) * 4, 0);
    for (int x = 0; x < width; ++x) row[size_t(x) * 4] = (x + y) % 2 ? 65535 : 0;
    deep->PutRow16(0, y, width, row.data());
  }
  const ML::Ptr<ML::Image> copied(new MLImageImpCopied(deep));
  const float* pixels = static_cast<const float*>(copied->getData());
  ASSERT_TRUE(pixels);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const float* p = pixels + (size_t(y) * width + x) * 3;
      EXPECT_NEAR(p[0], (x + y) % 2 ? 1.0f : 0.0f, 1e-4f) << x << ", " << y;
      EXPECT_EQ(p[1] + p[2], 0.0f) << x << ", " << y;
    }
}

TEST(PluginImages, ABufferWithoutAPixelBlockGivesNoCopy) {
  // The pixel block is width x height x bytes per pixel, rows unpadded: 3 bytes for 8-bit colour, 6 for 16-bit,
  // 12 for float, 2 for 16-bit mono.
  EXPECT_EQ(ImgBuffer::Create(7, 5, kDepth8)->DataSize(), 105);
  EXPECT_EQ(ImgBuffer::Create(3, 2, kDepth16)->DataSize(), 36);
  EXPECT_EQ(ImgBuffer::Create(7, 5, kDepthFloat)->DataSize(), 420);
  EXPECT_EQ(ImgBuffer::CreateMono(7, 5, kDepth16)->DataSize(), 70);

  // A missing frame stands in as a one-colour placeholder: the plug-in must be told there are no pixels, not
  // handed a flat grey or black picture it would take for the frame.
  const ImgPtr stored = ImgBuffer::Create(4, 4, kDepth8);
  const ImgPtr placeholders[] = {
      EmptyImgBuffer::Create(4, 4),
      std::make_shared<BlackImgBuffer>(4, 4),
      std::make_shared<ImgCapsule>(stored, 8, 8, 2, 2),
      std::make_shared<FieldBuffer>(stored, 1, 4, 8),
  };
  for (const ImgPtr& buffer : placeholders) {
    EXPECT_EQ(buffer->DataSize(), 0) << typeid(*buffer).name();
    EXPECT_GT(buffer->MemoryUse(), 0) << typeid(*buffer).name();
    const ML::Ptr<ML::Image> copied(new MLImageImpCopied(buffer));
    EXPECT_EQ(static_cast<const ML::Image&>(*copied).getData(), nullptr) << typeid(*buffer).name();
    EXPECT_EQ(copied->getData(), nullptr) << typeid(*buffer).name();
  }
}

TEST(PluginImages, AFlowFieldIsTwoFloatsAPixel) {
  auto flow = std::make_shared<FlowField>(100, 4);
  const ML::Ptr<ML::Image> image(new MLImageImpWrappedFlowField(flow, {0, 0, 100, 4}));
  EXPECT_EQ(image->getDataType(), ML::DataType::F32);
  EXPECT_EQ(image->getChannelFormat(), ML::Image::RG);
  EXPECT_EQ(image->getRowBytes(), 800);
  EXPECT_EQ(image->getData(), flow->values.data());
}

}  // namespace
