// Host images to image tensors and back through conversion models and the backend's resize.
#include "libs/neural/kit/kit_fixture.h"
#include "libs/neural/kit/torch/restore_models.h"
#include "libs/neural/kit/torch/test_models.h"
#include "neural/kit/half.h"
#include "neural/kit/image_imp.h"
#include "neural/kit/image_tensor_converter.h"
#include "neural/kit/model_context.h"

#include <cmath>
#include <cstdlib>
#include <functional>
#include "support/libs/bin_folder.h"

namespace {

// A fixture whose tests share one context over a folder of freshly written conversion models.
// SetUp lets the base class go first because the lines after it use models and cache.
class Converter : public kit_fixture::KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    // The helper models are on disk before the context is made, so they are there whenever the
    // context looks for them.
    test_models::writeImageHelpers(models);
    // The search list holds one folder, the test's own, so a conversion can run just the models
    // written above or added to that folder by a test.
    context = std::make_shared<ML::ModelContext>("coreml", 0, std::vector<std::filesystem::path>{models}, cache,
                                                 MLSdkFolder() + "/libNeuralBackend_coreml.so");
  }
  void TearDown() override {
    // The test object outlives TearDown, so without this reset the fixture's share of the context
    // would last beyond the base class's clean-up.
    context.reset();
    KitTest::TearDown();
  }
  std::shared_ptr<ML::ModelContext> context;
};

// Single-precision values reach a half-float tensor as the nearest halves (-1000 is 0xE3D0) and come back as those
// halves' values; a float tensor takes them as they are, and another type refuses them.
TEST_F(Converter, SinglePrecisionValuesGoIntoAndOutOfHalfAndFloatTensors) {
  const std::vector<float> values = {-1000.0f, 1.5f, 0.1f, 0.0f};
  const auto half = context->createTensor({4}, ML::DataType::F16);
  ML::setTensorFloats(*half, values.data());
  std::vector<uint16_t> bits(4);
  half->get(bits.data());
  // Worked for two of them: -1000 is -1.953125 x 2^9, giving sign 1, exponent 9 + 15 = 24 and
  // fraction 0.953125 x 1024 = 976, which is 0xE3D0. 0.1 is 1.6 x 2^-4, whose fraction 614.4
  // rounds to 614, giving 0x2E66.
  EXPECT_EQ(bits, (std::vector<uint16_t>{0xE3D0, 0x3E00, 0x2E66, 0x0000}));
  std::vector<float> back(4);
  ML::getTensorFloats(*half, back.data());
  // Three of the values are exact in half precision. 0.1 comes back as 1638 / 16384 =
  // 0.0999755859375, so plain equality can be used here.
  EXPECT_EQ(back, (std::vector<float>{-1000.0f, 1.5f, 0.0999755859375f, 0.0f}));
  const auto single = context->createTensor({4}, ML::DataType::F32);
  ML::setTensorFloats(*single, values.data());
  ML::getTensorFloats(*single, back.data());
  EXPECT_EQ(back, values);
  const auto integers = context->createTensor({4}, ML::DataType::I32);
  EXPECT_THROW(ML::setTensorFloats(*integers, values.data()), ML::Exception);
  EXPECT_THROW(ML::getTensorFloats(*integers, back.data()), ML::Exception);
}

TEST_F(Converter, PaddedBytesGoToPlanarFloatsAndBack) {
  const int width = 5, height = 3, stride = 20;  // 15 bytes of pixels, 5 of padding a row
  std::vector<uint8_t> pixels(static_cast<size_t>(stride) * height, 0xEE);
  // The pattern reaches 2 * 40 + 14 * 3 = 122, so nothing wraps, and no two of the 45 pixel bytes
  // are equal. A shifted row or swapped channels would therefore show as a wrong value.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width * 3; ++x)
      pixels[static_cast<size_t>(y * stride + x)] = static_cast<uint8_t>(y * 40 + x * 3);
  ML::Ptr<ML::Image> image(new ML::ImageImp({0, 0, width, height}, ML::Image::RGB, ML::Image::HWC, ML::DataType::U8,
                                            pixels.data(), stride, 0));
  // A description carries no pixels. It tells the converter which size, layout and type the
  // tensor's values have, here planes of floats against the image's interleaved bytes.
  ML::Ptr<ML::Image> planar(new ML::ImageImp(ML::ImageImp::kDescription, {0, 0, width, height}, ML::Image::RGB,
                                             ML::Image::CHW, ML::DataType::F32));
  ML::ModelCommon common(context);
  auto tensor = context->createTensor({1, 3, height, width}, ML::DataType::F32);
  common.imageToTensor(image, planar, tensor);
  // The floats lie plane by plane, so channel c, row y, column x is at c * 15 + y * 5 + x. The
  // element checked below is 15 + 5 + 2 = 22, expected to be 61 / 255.
  std::vector<float> floats(3 * width * height);
  tensor->get(floats.data());
  // Channel 1 of pixel (x 2, y 1): byte 1·40 + (2·3 + 1)·3.
  EXPECT_FLOAT_EQ(floats[1 * width * height + 1 * width + 2], (40 + 21) / 255.0f);

  // The filler differs from the source's 0xEE, so source padding carried along into the target
  // could not pass for padding left alone.
  std::vector<uint8_t> back(static_cast<size_t>(stride) * height, 0x11);
  ML::Ptr<ML::Image> target(new ML::ImageImp({0, 0, width, height}, ML::Image::RGB, ML::Image::HWC, ML::DataType::U8,
                                             back.data(), stride, 0));
  common.tensorToImage(planar, tensor, target);
  for (int y = 0; y < height; ++y) {
    // Exact equality holds because the float made from a byte by dividing by 255 has to come back
    // as that same byte.
    for (int x = 0; x < width * 3; ++x) EXPECT_EQ(back[y * stride + x], pixels[y * stride + x]) << x << "," << y;
    EXPECT_EQ(back[y * stride + width * 3], 0x11);  // padding untouched
  }
  // The totals are read after both calls have returned, so this asks for tensors that the
  // converter still holds, charged to its own account and not to a model's.
  EXPECT_GT(context->ledger.account("common/imageConverter")->totals().tensorBytes, 0u);
}

// An image with padded rows is packed through the scratch memory one frame at a time; a batch of two is refused.
TEST_F(Converter, PaddedImagesArePackedForOneFrameOnly) {
  const int width = 5, height = 3;
  ML::ModelCommon common(context);
  // x * 3 + channel stays within 0..14 and rows are 20 apart, so each of the 45 samples has a
  // value of its own, 54 at most.
  auto value = [](int channel, int y, int x) { return y * 20 + x * 3 + channel; };

  // Interleaved bytes, 5 bytes of padding a row, through the conversion models and back.
  const int stride = 20;
  std::vector<uint8_t> pixels(static_cast<size_t>(height * stride), 0xEE);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) pixels[static_cast<size_t>(y * stride + x * 3 + c)] = uint8_t(value(c, y, x));
  ML::Ptr<ML::Image> image(new ML::ImageImp({0, 0, width, height}, ML::Image::RGB, ML::Image::HWC, ML::DataType::U8,
                                            pixels.data(), stride, 0));
  ML::Ptr<ML::Image> planar(new ML::ImageImp(ML::ImageImp::kDescription, {0, 0, width, height}, ML::Image::RGB,
                                             ML::Image::CHW, ML::DataType::F32));
  auto tensor = context->createTensor({1, 3, height, width}, ML::DataType::F32);
  common.imageToTensor(image, planar, tensor);
  std::vector<float> floats(static_cast<size_t>(3 * width * height));
  tensor->get(floats.data());
  // For example channel 2, row 1, column 3 is element (2 * 3 + 1) * 5 + 3 = 38 and must hold (20 +
  // 9 + 2) / 255. A failure ends the test, since the way back starts from this tensor.
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        ASSERT_FLOAT_EQ(floats[static_cast<size_t>((c * height + y) * width + x)], value(c, y, x) / 255.0f)
            << c << "," << y << "," << x;
  std::vector<uint8_t> back(pixels.size(), 0x11);
  ML::Ptr<ML::Image> target(new ML::ImageImp({0, 0, width, height}, ML::Image::RGB, ML::Image::HWC, ML::DataType::U8,
                                             back.data(), stride, 0));
  common.tensorToImage(planar, tensor, target);
  // Bytes 0 to 14 of each 20-byte row are pixels. Byte 34 is column 14 of row 1 and must match the
  // source, while byte 35 is padding and must still be 0x11.
  for (size_t at = 0; at < back.size(); ++at)
    EXPECT_EQ(back[at], at % stride < width * 3 ? pixels[at] : 0x11) << "byte " << at;

  // Two frames of padded rows, either way, with or without a conversion.
  auto two = context->createTensor({2, 3, height, width}, ML::DataType::F32);
  // This tensor has the image's own layout and type, so no conversion model is needed for it. The
  // refusal has to come from the packing of rows alone.
  auto twoPacked = context->createTensor({2, height, width, 3}, ML::DataType::U8);
  ML::Ptr<ML::Image> packedDescription(new ML::ImageImp(ML::ImageImp::kDescription, {0, 0, width, height},
                                                        ML::Image::RGB, ML::Image::HWC, ML::DataType::U8));
  // The calls pair up: to and from the tensor with a conversion, then to and from it without one.
  // The image holds one frame in each case while the tensor asks for two.
  const std::vector<std::function<void()>> calls = {
      [&] { common.imageToTensor(image, planar, two); }, [&] { common.tensorToImage(planar, two, target); },
      [&] { common.imageToTensor(image, packedDescription, twoPacked); },
      [&] { common.tensorToImage(packedDescription, twoPacked, target); }};
  for (size_t i = 0; i < calls.size(); ++i) {
    // The message is checked as well as the type, because a shape or model error is also an
    // ML::Exception and would satisfy a plain EXPECT_THROW.
    try {
      calls[i]();
      ADD_FAILURE() << "call " << i << " converted two padded frames";
    } catch (const ML::Exception& error) {
      EXPECT_NE(std::string(error.what()).find("TODO: support non-packed image conversion w/ batch > 1"),
                std::string::npos)
          << error.what();
    }
  }
  EXPECT_EQ(back[0], pixels[0]) << "the image is left as it was";
}

TEST_F(Converter, OtherSizeAndFormatConvertsThenResizes) {
  // With a uniform image, averaging neighbours gives 200 again whatever filter the resize uses, so
  // the expected floats do not depend on the filter.
  std::vector<uint8_t> pixels(4 * 4 * 3, 200);
  ML::Ptr<ML::Image> image(
      new ML::ImageImp({0, 0, 4, 4}, ML::Image::RGB, ML::Image::HWC, ML::DataType::U8, pixels.data(), 0, 0));
  // Size, layout and type all differ from the image's, which takes both a conversion and a resize
  // to bridge. The stride of 0 given for the image above means packed rows.
  ML::Ptr<ML::Image> small(
      new ML::ImageImp(ML::ImageImp::kDescription, {0, 0, 2, 2}, ML::Image::RGB, ML::Image::CHW, ML::DataType::F32));
  ML::ImageTensorConverter converter(context);
  auto tensor = context->createTensor({1, 3, 2, 2}, ML::DataType::F32);
  converter.imageToTensor(image, small, tensor);
  std::vector<float> floats(12);
  tensor->get(floats.data());
  for (float value : floats) EXPECT_FLOAT_EQ(value, 200 / 255.0f);
  // The tensor is three rows high where the description says two. The two must agree, otherwise
  // the call is refused.
  auto wrong = context->createTensor({1, 3, 3, 2}, ML::DataType::F32);
  EXPECT_THROW(converter.imageToTensor(image, small, wrong), ML::Exception);
  try {
    // Source and target are the same description and tensor. The converter treats a request with
    // nothing to do as a caller's error and does not return quietly.
    converter.tensorToTensor(small, tensor, small, tensor);
    ADD_FAILURE() << "no error for a conversion that changes nothing";
  } catch (const ML::Exception& error) {
    EXPECT_NE(std::string(error.what()).find("no change??"), std::string::npos);
  }
}

TEST_F(Converter, TheNormaliserWidensItsRangeFromTileStatistics) {
  ML::Ptr<ML::Image> description(
      new ML::ImageImp(ML::ImageImp::kDescription, {0, 0, 2, 1}, ML::Image::R, ML::Image::HWC, ML::DataType::F32));
  ML::ImageTensorHDRNormalizer normaliser(context);
  normaliser.setUp(description);
  // The shape follows the description's interleaved layout: one frame, one row, two columns, one
  // channel.
  auto tile = context->createTensor({1, 1, 2, 1}, ML::DataType::F32);
  // The first pair lies inside 0 to 1 and must not ask for normalising. The second reaches 8 and
  // must.
  const float inRange[2] = {0.2f, 0.9f}, wide[2] = {0, 8};
  tile->set(inRange);
  normaliser.scanTile(tile);
  EXPECT_FALSE(normaliser.needsNormalization);
  tile->set(wide);
  normaliser.scanTile(tile);
  EXPECT_TRUE(normaliser.needsNormalization);
  // The last two parameters are the smallest and largest value of the wide tile, 0 and 8.
  EXPECT_EQ(normaliser.params, (std::vector<float>{1, 3, 0, 8}));
}

// A missing normalising network fails when it is asked for and is not remembered as missing: once its file is in
// place the next request loads and runs it.
TEST_F(Converter, AMissingNormaliserFailsAndLoadsOnceItsFileIsThere) {
  ML::Ptr<ML::Image> description(
      new ML::ImageImp(ML::ImageImp::kDescription, {0, 0, 2, 1}, ML::Image::R, ML::Image::HWC, ML::DataType::F32));
  ML::ImageTensorHDRNormalizer normaliser(context);
  normaliser.setUp(description);
  auto source = context->createTensor({1, 1, 1, 2}, ML::DataType::F32);
  auto destination = context->createTensor({1, 1, 1, 2}, ML::DataType::F32);
  const float values[2] = {2, 4};
  source->set(values);
  // Any exception will do here. What matters is that both directions fail while their files are
  // absent, and that these failures leave nothing behind that blocks the later load.
  EXPECT_ANY_THROW(normaliser.normalize(1, source, destination));
  EXPECT_ANY_THROW(normaliser.denormalize(1, source, destination));
  // The file name is a prefix plus the suffix the normaliser reports for the same argument 1 that
  // the calls pass, so the test follows the naming rule without spelling it out.
  restore_models::writeVsr(models / ("normalize-input_" + normaliser.getNormalizerSfx(1) + ".pt"), false);
  restore_models::writeVsr(models / ("denormalize-output_" + normaliser.getNormalizerSfx(1) + ".pt"), false);
  normaliser.normalize(1, source, destination);
  float out[2] = {0, 0};
  destination->get(out);
  EXPECT_EQ(out[0], 2);
  EXPECT_EQ(out[1], 4);
  EXPECT_NE(normaliser.getDenormalizer(1), nullptr);
  // Unlike a failure, a successful load is remembered: two requests give the same network.
  EXPECT_EQ(normaliser.getNormalizer(1), normaliser.getNormalizer(1));
}

TEST_F(Converter, GammaConversionRunsOnlyForTwoDistinctPositiveGammas) {
  // The gamma networks are written into the folder the context already searches, before the
  // converter first needs them.
  restore_models::writeFloatHelpers(models);
  ML::ImageTensorGammaConverter converter(context);
  // The type is refused before the channel count, and four channels are refused.
  ML::Ptr<ML::Image> bytesRgba(
      new ML::ImageImp(ML::ImageImp::kDescription, {0, 0, 2, 1}, ML::Image::RGBA, ML::Image::CHW, ML::DataType::U8));
  ML::Ptr<ML::Image> floatRgba(
      new ML::ImageImp(ML::ImageImp::kDescription, {0, 0, 2, 1}, ML::Image::RGBA, ML::Image::CHW, ML::DataType::F32));
  // Returns the error's text, or "no error" when setUp accepts the description, so that a missing
  // exception shows up as a failed text search.
  const auto message = [&](ML::Ptr<ML::Image>& description) {
    try {
      converter.setUp(description, 1, 1);
    } catch (const ML::Exception& error) {
      return std::string(error.what());
    }
    return std::string("no error");
  };
  // This description is wrong in both type and channel count. Which message comes back shows which
  // check runs first.
  EXPECT_NE(message(bytesRgba).find("gamma converter only works on float32 or float16"), std::string::npos);
  EXPECT_NE(message(floatRgba).find("gamma converter does not handle alpha channel yet?"), std::string::npos);

  ML::Ptr<ML::Image> description(
      new ML::ImageImp(ML::ImageImp::kDescription, {0, 0, 2, 1}, ML::Image::RGB, ML::Image::CHW, ML::DataType::F32));
  // The second argument is the number of slots. Two of them allow the slot indices 0 and 1 used
  // below.
  converter.setUp(description, 2, 1);
  // The ends 1 and 0 stay put under any positive power, while the values between them move
  // clearly.
  const std::vector<float> values{0.04f, 0.25f, 0.5f, 0.81f, 1.0f, 0.0f};
  auto tensor = context->createTensor({1, 3, 1, 2}, ML::DataType::F32);
  // The conversion works in place, so the tensor is filled again before each run. Otherwise one
  // case would start from the result of the one before.
  const auto convert = [&](float first, float second, int slot) {
    tensor->set(values.data());
    converter.convert(tensor, first, second, slot);
    std::vector<float> out(values.size());
    tensor->get(out.data());
    return out;
  };
  struct Skip {
    float first, second;
  };
  // These pairs must leave the values bit for bit as they were: equal gammas, a zero on either
  // side, a difference of only about 0.000005, and a NaN, which compares as neither equal nor
  // positive.
  for (const Skip& c : std::vector<Skip>{{2.2f, 2.2f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.000005f}, {NAN, 2.2f}})
    EXPECT_EQ(convert(c.first, c.second, 0), values) << c.first << " " << c.second;
  // The test curve raises each value to first / second; both slots give the same answer from their own scratch.
  for (int slot : {0, 1, 0}) {
    // 1 / 2 as exponent is a square root, so 0.04 becomes 0.2 and 0.81 becomes 0.9. Going back to
    // slot 0 after slot 1 shows that the slots do not disturb each other.
    const auto out = convert(1.0f, 2.0f, slot);
    for (size_t i = 0; i < values.size(); ++i) EXPECT_NEAR(out[i], std::sqrt(values[i]), 1e-6f) << slot << " " << i;
  }
  // One slot after setting up again: the second is gone.
  converter.setUp(description, 1, 1);
  EXPECT_THROW(convert(1.0f, 2.0f, 1), ML::Exception);
  // The exponent is now 2 / 1, and element 1 goes from 0.25 to 0.25 * 0.25 = 0.0625.
  EXPECT_NEAR(convert(2.0f, 1.0f, 0)[1], 0.0625f, 1e-6f);
}

TEST_F(Converter, AlternatingTensorsPairOnlyLikeTensorsAndTakeTurns) {
  // Builds a throwaway pair and returns the constructor's complaint, or "no error" if the two
  // tensors were accepted.
  const auto message = [&](std::shared_ptr<ML::BackendTensor> a, std::shared_ptr<ML::BackendTensor> b) {
    try {
      ML::AlternatingTensors pair(context, a, b);
    } catch (const ML::Exception& error) {
      return std::string(error.what());
    }
    return std::string("no error");
  };
  auto a = context->createTensor({1, 3, 8, 8}, ML::DataType::F32);
  auto b = context->createTensor({1, 3, 8, 8}, ML::DataType::F32);
  EXPECT_NE(message(a, context->createTensor({1, 3, 8, 4}, ML::DataType::F32)).find("must have the same shape"),
            std::string::npos);
  // Both tensors hold 192 values. The pair is refused for its number of dimensions even though the
  // element counts agree.
  EXPECT_NE(message(a, context->createTensor({3, 8, 8}, ML::DataType::F32)).find("must have the same rank"),
            std::string::npos);
  EXPECT_NE(message(a, context->createTensor({1, 3, 8, 8}, ML::DataType::F16)).find("must have the same dtype"),
            std::string::npos);
  EXPECT_NE(message(a, nullptr).find("must provide both t0 and t1, or neither"), std::string::npos);

  // Leaving out both tensors is allowed and gives an empty pair. It has no current tensor until
  // setUp creates them.
  ML::AlternatingTensors empty(context, nullptr, nullptr);
  EXPECT_THROW(empty.current(), ML::Exception);
  ML::AlternatingTensors pair(context, a, b);
  pair.setUp({2, 2}, ML::DataType::U8);  // already set: keeps its tensors
  EXPECT_EQ(pair.current(), a);
  EXPECT_EQ(pair.other(), b);
  // A swap exchanges the two roles and moves no data: the same tensor objects come back under the
  // other name.
  pair.swap();
  EXPECT_EQ(pair.current(), b);
  EXPECT_EQ(pair.other(), a);
  empty.setUp({1, 2}, ML::DataType::F32);
  EXPECT_EQ(empty.current()->shape(), (std::vector<int64_t>{1, 2}));
  // setUp must make two separate tensors, because a step that reads one while writing the other
  // would otherwise overwrite its own input.
  EXPECT_NE(empty.current(), empty.other());
}

}  // namespace
