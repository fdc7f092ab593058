// The backend through the kit's model context: model files found by name, the Core ML fallback, runs, tensors,
// bindings and the built-in resize model.
#include "libs/neural/kit/kit_fixture.h"
#include "libs/neural/kit/torch/restore_models.h"
#include "libs/neural/kit/torch/test_models.h"
#include "neural/backend/api/model_files.h"
#include "neural/kit/backend_module.h"
#include "neural/kit/log.h"
#include "neural/kit/model_context.h"
#include "support/libs/scoped_env.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include "support/libs/bin_folder.h"

namespace {

std::string backendLibrary() { return MLSdkFolder() + "/libNeuralBackend_coreml.so"; }

class Backend : public kit_fixture::KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    ML::setPluginLogger(&host.logger);
    context = std::make_shared<ML::ModelContext>("coreml", 0, std::vector<std::filesystem::path>{models}, cache,
                                                 backendLibrary());
  }
  void TearDown() override {
    context.reset();
    ML::setPluginLogger(nullptr);
    KitTest::TearDown();
  }
  std::string loadError(const std::string& name) {
    try {
      context->loadModel(name);
    } catch (const ML::Exception& error) {
      return error.what();
    }
    return "";
  }
  std::shared_ptr<ML::ModelContext> context;
};

/// A request of any mode, answering nothing else.
class ModeCall : public ML::Backend::DefaultApiCall {
 public:
  ModeCall(ML::BackendModule& module, int mode) : mode_(mode) { dispatch(module, ""); }
  int32_t callMode() const override { return mode_; }

 private:
  int mode_;
};

TEST_F(Backend, RefusesRequestsItCannotServe) {
  ML::BackendModule module(backendLibrary());
  EXPECT_EQ(module.dll->mainEntry()(nullptr, nullptr), ML::HOST_ERROR);
  for (int mode : {0, 5}) {
    try {
      ModeCall call(module, mode);
      FAIL() << mode;
    } catch (const ML::Exception& error) {
      EXPECT_EQ(error.type(), ML::Exception::HOST);
      EXPECT_TRUE(std::string(error.what()).ends_with("Unknown call mode: " + std::to_string(mode))) << error.what();
    }
  }
  // A mode-2 request that gives no context is answered from the request's own operations.
  EXPECT_THROW(ModeCall(module, 2), ML::Exception);
  EXPECT_THROW(ML::BackendModule("/nonexistent/libNeuralBackend_none.so"), std::runtime_error);
}

TEST_F(Backend, ListsItsOneDeviceBeforeAnyContext) {
  ML::BackendModule module(backendLibrary());
  ML::Backend::GetAvailableDevicesCall call(module);
  ASSERT_EQ(call.devices().size(), 1u);
  EXPECT_EQ(call.preferredDevice(), 0);
  EXPECT_EQ(call.displayName(), "CoreML/Torch");
  EXPECT_EQ(call.libsString(), "torch 2.9.1 / torchvision 0.24.1");
  EXPECT_FALSE(context->backendContext()->supportsFp16());
  EXPECT_EQ(context->floatType(), ML::DataType::F32);
  // The device is told by the processor's brand alone, and the system's version as dot-separated numbers.
  const std::string device = call.devices().front();
  EXPECT_FALSE(device.empty());
  EXPECT_EQ(device.find('('), std::string::npos) << device;
  struct utsname names {};
  ASSERT_EQ(uname(&names), 0);
  int major = 0, minor = 0, patch = 0;
  std::sscanf(names.release, "%d.%d.%d", &major, &minor, &patch);
  EXPECT_EQ(ML::Text(context->backendContext()->osVersionString()),
            std::to_string(major) + "." + std::to_string(minor) + (patch ? "." + std::to_string(patch) : ""));
}

TEST_F(Backend, RunsAModelWithTwoOutputsLikeLibTorch) {
  test_models::writeTwoOutputs(models / "pair.pt");
  auto model = context->loadModel("pair");
  const std::vector<float> a = {1, 2, 3, -4}, b = {0.5f, 4, -1, 2};
  auto left = context->createTensor({2, 2}, ML::DataType::F32),
       right = context->createTensor({2, 2}, ML::DataType::F32);
  auto sum = context->createTensor({2, 2}, ML::DataType::F32),
       product = context->createTensor({2, 2}, ML::DataType::F32);
  left->set(a.data());
  right->set(b.data());
  model->run({left, right}, {sum, product});
  std::vector<float> s(4), p(4);
  sum->get(s.data());
  product->get(p.data());
  const auto direct = test_models::runDirect(models / "pair.pt", {a, b}, {{2, 2}, {2, 2}});
  EXPECT_EQ(s, direct.at(0));
  EXPECT_EQ(p, direct.at(1));
  EXPECT_TRUE(host.logger.contains("[NeuralBackend_coreml] [I] loaded model: "));
}

TEST_F(Backend, HalfPrecisionTensorsRunAsSinglePrecision) {
  test_models::writeAffine(models / "affine.pt");
  auto model = context->loadModel("affine.pt");
  auto in = context->createTensor({3}, ML::DataType::F16), out = context->createTensor({3}, ML::DataType::F16);
  const uint16_t halves[3] = {0x3c00, 0x4000, 0xbc00};  // 1, 2, -1
  in->set(halves);
  model->run({in}, {out});
  uint16_t result[3];
  out->get(result);
  EXPECT_EQ(result[0], 0x4200);  // 3
  EXPECT_EQ(result[1], 0x4500);  // 5
  EXPECT_EQ(result[2], 0xbc00);  // -1
}

TEST_F(Backend, AnEncipheredModelFileLoadsWithTheKeySetting) {
  const ScopedEnv key("MORAVELLE_ML_MODEL_KEY", "00112233445566778899aabbccddeeff");
  test_models::writeAffine(root / "affine.pt");
  ML::CryptoUtil::writeEncryptedBinaryFile(models / "affine.pt", kit_fixture::readText(root / "affine.pt"));
  ASSERT_FALSE(std::filesystem::exists(models / "affine.pt"));
  auto model = context->loadModel("affine");
  auto in = context->createTensor({2}, ML::DataType::F32), out = context->createTensor({2}, ML::DataType::F32);
  const float values[2] = {1, -3};
  in->set(values);
  model->run({in}, {out});
  float result[2];
  out->get(result);
  EXPECT_EQ(result[0], 3);
  EXPECT_EQ(result[1], -5);
}

TEST_F(Backend, ACoreMlModelFallsBackToItsTorchScriptTwinAndSaysSo) {
  kit_fixture::writeText(models / "net.mlmodel", "not a model");
  EXPECT_NE(loadError("net").find("Torchscript fallback " + (models / "net.pt").string() + " does not exist"),
            std::string::npos);
  test_models::writeAffine(models / "net.pt");
  // A name without extension finds the Core ML model first, which compiles nowhere here.
  auto model = context->loadModel("net");
  EXPECT_TRUE(host.logger.contains("Error loading CoreML model " + (models / "net.mlmodel").string() +
                                   "(Core ML is not available on this system). Using torchscript fallback " +
                                   (models / "net.pt").string() + " instead"));
}

TEST_F(Backend, ModelsAreFoundByNameInFolderOrder) {
  EXPECT_NE(loadError("nothing").find("Error loading model: nothing: BACKEND/HOST: "), std::string::npos);
  EXPECT_NE(loadError("nothing").find("Couldnt find model: nothing"), std::string::npos);
  kit_fixture::writeText(models / "only.mlmodel", "x");
  EXPECT_NE(loadError("only.pt").find("Couldnt find model: only.pt"), std::string::npos);
  kit_fixture::writeText(models / "broken.pt", "not an archive");
  EXPECT_NE(loadError("broken").find("BACKEND/INTERNAL: Error loading model: broken: "), std::string::npos);
}

TEST_F(Backend, TensorsCopyAndViewWithinTheirStorage) {
  auto a = context->createTensor({2, 3}, ML::DataType::F32);
  const std::vector<float> values = {1, 2, 3, 4, 5, 6};
  a->set(values.data());
  auto flat = a->view({6}, ML::DataType::F32);
  std::vector<float> read(6);
  flat->get(read.data());
  EXPECT_EQ(read, values);
  EXPECT_THROW(a->view({7}, ML::DataType::F32), ML::Exception);
  auto small = context->createTensor({5}, ML::DataType::F32);
  EXPECT_THROW(a->copyTo(small, 0), ML::Exception);
  auto big = context->createTensor({8}, ML::DataType::F32);
  a->copyTo(big, 8);
  EXPECT_THROW(a->copyTo(big, 12), ML::Exception);
  // The backend's own answers: a view past the allocation and a null pointer are the caller's fault (status 2), a
  // copy past the destination's allocation an internal one (status 4); a copy that just fits goes through.
  auto raw = a->tensor();
  EXPECT_EQ(raw->copyTo(big->tensor(), 8).status, ML::OK);
  EXPECT_EQ(raw->copyTo(big->tensor(), 9).status, ML::INTERNAL_ERROR);
  ML::Ptr<ML::ShapeArray> shape(new ML::ShapeArrayImp);
  shape->resize(1);
  (*shape)[0] = 25;  // one byte more than the six floats
  const auto tooLong = raw->view(shape, ML::DataType::U8);
  EXPECT_EQ(tooLong.status, ML::HOST_ERROR);
  EXPECT_NE(ML::Text(tooLong.errorMessage).find("Existing allocation too small to create tensor view!"),
            std::string::npos);
  const auto nullSet = raw->set(nullptr);
  EXPECT_EQ(nullSet.status, ML::HOST_ERROR);
  EXPECT_NE(ML::Text(nullSet.errorMessage).find("Attempting to copy nullptr into tensor"), std::string::npos);
  EXPECT_EQ(raw->get(nullptr).status, ML::HOST_ERROR);
  a->get(read.data());
  EXPECT_EQ(read, values);
  // The types that no network of the backend takes are refused by number.
  for (const auto& [type, number] : {std::pair{ML::DataType::U16, 2}, {ML::DataType::I16, 3}}) {
    try {
      context->createTensor({2}, type);
      ADD_FAILURE() << number;
    } catch (const ML::Exception& error) {
      EXPECT_NE(std::string(error.what())
                    .find("QLN ML data type " + std::to_string(number) + " not registered in torch data types map!"),
                std::string::npos);
    }
  }
}

// A pool's first request may be for no bytes at all; a later, larger one grows it.
TEST_F(Backend, APoolServesAnEmptyShapeFirst) {
  ML::MultiTensor pool(context);
  const auto empty = pool.getTensor({0, 3}, ML::DataType::F32);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->shape(), (std::vector<int64_t>{0, 3}));
  const auto two = pool.getTensor({2}, ML::DataType::F32);
  const std::vector<float> values = {1.5f, -2};
  two->set(values.data());
  std::vector<float> read(2);
  two->get(read.data());
  EXPECT_EQ(read, values);
}

// A padding mode the layers don't know is reported once for each layer when its model is made, not on every run.
TEST_F(Backend, AnUnknownPaddingModeIsLoggedOnceForEachLayerMade) {
  restore_models::writeUnknownPaddingSampler(models / "sampler.pt");
  const auto reports = [&] {
    std::lock_guard lock(host.logger.mutex);
    return std::count_if(host.logger.lines.begin(), host.logger.lines.end(), [](const std::string& line) {
      return line.ends_with("] [E] error! only zeros & border padding mode implemented\n");
    });
  };
  auto model = context->loadModel("sampler");
  EXPECT_EQ(reports(), 2);
  auto image = context->createTensor({1, 1, 2, 2}, ML::DataType::F32);
  auto grid = context->createTensor({1, 2, 1, 1}, ML::DataType::F32);
  auto out = context->createTensor({1, 1, 1, 1}, ML::DataType::F32);
  const float texels[4] = {1, 2, 3, 4}, position[2] = {5, -5};  // far right, far up: the border gives texel (0, 1)
  image->set(texels);
  grid->set(position);
  for (int run = 0; run < 2; ++run) model->run({image, grid}, {out});
  float sum;
  out->get(&sum);
  EXPECT_EQ(sum, 6);
  EXPECT_EQ(reports(), 2);
}

TEST_F(Backend, UnsignedTensorsReachANetworkExactly) {
  // The network sees every unsigned 32-bit value whole, and its results are narrowed back exactly.
  test_models::writeIncrement(models / "increment.pt");
  auto model = context->loadModel("increment");
  auto in = context->createTensor({3}, ML::DataType::U32);
  auto out = context->createTensor({3}, ML::DataType::U32);
  const std::vector<uint32_t> values = {0, 2147483648u, 4294967294u};
  in->set(values.data());
  model->run({in}, {out});
  std::vector<uint32_t> read(3);
  out->get(read.data());
  EXPECT_EQ(read, (std::vector<uint32_t>{1, 2147483649u, 4294967295u}));
  // A result past the type's range is refused rather than wrapped, and the output keeps what it held.
  const std::vector<uint32_t> top = {1, 2, 4294967295u};
  in->set(top.data());
  try {
    model->run({in}, {out});
    ADD_FAILURE() << "a wrapped result was accepted";
  } catch (const ML::Exception& error) {
    EXPECT_NE(std::string(error.what()).find("does not fit an unsigned 32-bit tensor"), std::string::npos);
  }
  out->get(read.data());
  EXPECT_EQ(read[2], 4294967295u);
}

TEST_F(Backend, BindingsRefuseSlotsOutsideTheModel) {
  test_models::writeAffine(models / "affine.pt");
  auto model = context->loadModel("affine");
  auto binding = ML::Util::getResultOrThrow(model->model()->makeIoBinding());
  auto tensor = context->createTensor({1}, ML::DataType::F32);
  EXPECT_EQ(binding->bindInput(0, tensor->tensor()).status, ML::OK);
  const auto refused = binding->bindInput(1, tensor->tensor());
  EXPECT_EQ(refused.status, ML::HOST_ERROR);
  EXPECT_NE(ML::Text(refused.errorMessage).find("Set input binding out of range: 1"), std::string::npos);
  // An output never bound is a failed run, not an exception thrown across the library boundary.
  const auto run = model->model()->runModelWithIoBinding(binding);
  EXPECT_EQ(run.status, ML::INTERNAL_ERROR);
  EXPECT_NE(ML::Text(run.errorMessage).find("Output binding not set: 0"), std::string::npos);
}

// A file model and the built-in resize model both keep their weights: eviction succeeds and answers 0.
TEST_F(Backend, EvictingWeightsSucceedsWithZero) {
  test_models::writeAffine(models / "affine.pt");
  for (const char* name : {"affine", "imgcvt/resize_U8_HWC"}) {
    const auto evicted = context->loadModel(name)->model()->evictWeights();
    EXPECT_EQ(evicted.status, ML::OK) << name;
    EXPECT_EQ(evicted.value, 0u) << name;
  }
}

TEST_F(Backend, TheBuiltInResizeChecksItsTensorsAndTruncatesBytes) {
  auto resize = context->loadModel("imgcvt/resize_U8_HWC");
  auto source = context->createTensor({1, 1, 2, 1}, ML::DataType::U8);
  auto sizes = context->createTensor({4}, ML::DataType::I64);
  auto target = context->createTensor({1, 1, 4, 1}, ML::DataType::U8);
  const uint8_t pixels[2] = {0, 255};
  const int64_t size[4] = {1, 1, 1, 4};
  source->set(pixels);
  sizes->set(size);
  resize->run({source, sizes}, {target});
  uint8_t out[4];
  target->get(out);
  // Bilinear with half-pixel centres: 0, 63.75, 191.25, 255, each truncated.
  EXPECT_EQ(std::vector<int>(out, out + 4), (std::vector<int>{0, 63, 191, 255}));
  auto wrong = context->createTensor({1, 1, 5, 1}, ML::DataType::U8);
  try {
    resize->run({source, sizes}, {wrong});
    FAIL();
  } catch (const ML::Exception& error) {
    EXPECT_NE(std::string(error.what()).find("output w should match size tensor"), std::string::npos);
  }
  EXPECT_NE(loadError("imgcvt/resize_U8_XYZ").find("unexpected memory layout: XYZ"), std::string::npos);
}

// Each refused resize answers the host status with one location prefix and the check's text; the element types are
// the tensors' own, so an unsigned 32-bit size or target tensor is refused by its type.
TEST_F(Backend, EachResizeCheckAnswersItsOwnText) {
  auto resize = context->loadModel("imgcvt/resize_U8_HWC");
  struct Case {
    std::vector<int64_t> source;
    ML::DataType sourceType;
    std::vector<int64_t> sizes;
    ML::DataType sizesType;
    std::vector<int64_t> target;
    ML::DataType targetType;
    const char* text;  ///< Null when the resize succeeds.
  };
  using enum ML::DataType;
  const Case cases[] = {
      {{1, 2, 2, 1},
       U8,
       {1, 1, 2, 2},
       U32,
       {1, 2, 2, 1},
       U8,
       "unexpected dtype in resize model: sizes should be int64 type!"},
      {{1, 2, 2, 1},
       I32,
       {1, 1, 2, 2},
       I64,
       {1, 2, 2, 1},
       I32,
       "libtorch resize only supports uint8/float16/32 (for now)"},
      {{1, 2, 2, 1}, U8, {1, 1, 2, 2}, I64, {1, 2, 2, 1}, U32, "input and output should be same dtype!"},
      {{1, 2, 2, 1}, F32, {1, 1, 2, 2}, I64, {1, 2, 2, 1}, F16, "input and output should be same dtype!"},
      {{1, 2, 2, 1}, U8, {2, 1, 2, 2}, I64, {2, 2, 2, 1}, U8, "input and output b should match"},
      {{1, 2, 2, 1}, U8, {1, 3, 2, 2}, I64, {1, 2, 2, 3}, U8, "input and output c should match"},
      {{1, 2, 2, 1}, U8, {2, 1, 2, 2}, I64, {1, 2, 2, 1}, U8, "output b should match size tensor"},
      {{1, 2, 2, 1}, U8, {1, 3, 2, 2}, I64, {1, 2, 2, 1}, U8, "output c should match size tensor"},
      {{1, 2, 2, 1}, U8, {1, 1, 3, 2}, I64, {1, 2, 2, 1}, U8, "output h should match size tensor"},
      {{1, 2, 2, 1}, U8, {1, 1, 2, 3}, I64, {1, 2, 2, 1}, U8, "output w should match size tensor"},
      {{1, 2, 2, 1}, U8, {1, 1, 2}, I64, {1, 2, 2, 1}, U8, "resize sizes should hold b, c, h and w"},
      // Values past the fourth are not read.
      {{1, 2, 2, 1}, F16, {1, 1, 2, 2, 9}, I64, {1, 2, 2, 1}, F16, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "accepted");
    auto binding = ML::Util::getResultOrThrow(resize->model()->makeIoBinding());
    int64_t count = 1;
    for (int64_t extent : c.source) count *= extent;
    auto source = context->createTensor(c.source, c.sourceType);
    std::vector<uint8_t> zeros(size_t(count) * 4, 0);
    source->set(zeros.data());
    auto sizes = context->createTensor({int64_t(c.sizes.size())}, c.sizesType);
    if (c.sizesType == I64) {
      sizes->set(c.sizes.data());
    } else {
      const std::vector<uint32_t> narrow(c.sizes.begin(), c.sizes.end());
      sizes->set(narrow.data());
    }
    auto target = context->createTensor(c.target, c.targetType);
    ASSERT_EQ(binding->bindInput(0, source->tensor()).status, ML::OK);
    ASSERT_EQ(binding->bindInput(1, sizes->tensor()).status, ML::OK);
    ASSERT_EQ(binding->bindOutput(0, target->tensor()).status, ML::OK);
    const auto run = resize->model()->runModelWithIoBinding(binding);
    if (!c.text) {
      EXPECT_EQ(run.status, ML::OK) << ML::Text(run.errorMessage);
      continue;
    }
    EXPECT_EQ(run.status, ML::HOST_ERROR);
    const std::string message = ML::Text(run.errorMessage);
    const size_t prefixEnd = message.find(": ");
    ASSERT_NE(prefixEnd, std::string::npos) << message;
    EXPECT_EQ(message.rfind("neural/backend/torch/objects.cpp:", 0), 0u) << message;
    EXPECT_EQ(message.substr(prefixEnd + 2), c.text) << message;
  }
}

// Model options go to the backend as compact JSON text: no spaces, characters beyond ASCII as they are, "null" for
// nothing; a string that is not UTF-8 is refused.
TEST(ModelOptions, AreSentAsCompactJsonText) {
  struct Case {
    nlohmann::json options;
    std::string text;
  };
  const Case cases[] = {
      {nlohmann::json(), "null"},
      {nlohmann::json{{"free_dim_overrides", {{"height", 64}, {"width", 32}}}},
       R"({"free_dim_overrides":{"height":64,"width":32}})"},
      {nlohmann::json{{"name", "caf\xc3\xa9"}}, "{\"name\":\"caf\xc3\xa9\"}"},
  };
  for (const Case& c : cases) EXPECT_EQ(ML::CompactJsonText(c.options), c.text);
  EXPECT_THROW(ML::CompactJsonText(nlohmann::json("\xff")), nlohmann::json::exception);
}

}  // namespace
