// The kit end to end: a host drives call modes 1 to 6 against a test model type that runs a real model file through
// the backend, tiled, and the result is compared with the same module run directly.
#include "libs/neural/kit/kit_fixture.h"
#include "libs/neural/kit/torch/test_models.h"
#include "neural/kit/entry.h"
#include "neural/kit/host_calls.h"
#include "neural/kit/image_tensor_converter.h"
#include "neural/kit/model_base.h"
#include "neural/kit/model_context.h"
#include "neural/kit/plugin_context.h"
#include "neural/kit/tiled_execution.h"
#include "neural/kit/util.h"
#include "support/libs/scoped_env.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

namespace {

std::atomic<int> g_prepared{0};

/// Runs "blur" over the input frame, tile by tile, into the output image.
class BlurModel : public ModelBase {
 public:
  using ModelBase::ModelBase;
  void render(ML::Plugin::Host& host, void* ctx, bool prepare, const ModelInfo& info, ML::Plugin::Target) override {
    if (prepare) {
      ++g_prepared;
      return;
    }
    ML::BackendLock lock(modelContext->backendMutex());
    if (!network) network = modelContext->loadModel("blur");
    if (!plans) plans = std::make_unique<TiledExecution::ExecutionPlanMap>(info.availableTileSizes);
    ML::Ptr<ML::Image> input =
        ML::withoutBackendLock(lock, [&] { return ML::Util::getResultOrThrow(host.getInputImage(ctx, 0, {}, 0)); });
    ML::Ptr<ML::Image> output = ML::Util::getResultOrThrow(host.getOutputImage(ctx, 0, 0));
    const auto& plan = plans->get(input->getRect(), 16);
    for (const auto& tile : plan.tiles) {
      const int width = tile.tileInputRect.width(), height = tile.tileInputRect.height();
      auto in = ML::makeOwnedImage({0, 0, width, height}, ML::Image::RGB, ML::Image::HWC, ML::DataType::F32);
      auto out = ML::makeOwnedImage({0, 0, width, height}, ML::Image::RGB, ML::Image::HWC, ML::DataType::F32);
      tile.copySrcToTile(input, in);
      auto source = modelContext->createTensor({1, height, width, 3}, ML::DataType::F32);
      auto result = modelContext->createTensor({1, height, width, 3}, ML::DataType::F32);
      source->set(in->getData());
      network->run({source}, {result});
      result->get(out->getData());
      tile.copyTileToDst(out, output);
    }
  }

 private:
  std::shared_ptr<ML::BackendModel> network;
  std::unique_ptr<TiledExecution::ExecutionPlanMap> plans;
};

const ML::ModelRegistration<BlurModel> kBlur("test_blur");

/// Fetches its input while it holds the backend lock, which a host that renders upstream nodes would deadlock on.
class CarelessModel : public ModelBase {
 public:
  using ModelBase::ModelBase;
  void render(ML::Plugin::Host& host, void* ctx, bool, const ModelInfo&, ML::Plugin::Target) override {
    ML::BackendLock lock(modelContext->backendMutex());
    ML::Util::getResultOrThrow(host.getInputImage(ctx, 0, {}, 0));
  }
};

const ML::ModelRegistration<CarelessModel> kCareless("test_careless");

std::vector<float> ramp(size_t count) {
  std::vector<float> values(count);
  for (size_t i = 0; i < count; ++i) values[i] = static_cast<float>((i * 7919) % 1000) / 999.0f;
  return values;
}

ML::Ptr<ML::Image> imageOver(std::vector<float>& pixels, int width, int height) {
  return ML::Ptr<ML::Image>(
      new ML::ImageImp({0, 0, width, height}, ML::Image::RGB, ML::Image::HWC, ML::DataType::F32, pixels.data(), 0, 0));
}

class PluginModes : public kit_fixture::KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    test_models::writeBlur(models / "blur.pt");
    writeTarget("denoiser_config.json",
                {kit_fixture::modelEntry("test_blur", "blur_art.zip",
                                         {{"availableTileSizes", {{{"execH", 1080}, {"execW", 1920}}}}}),
                 kit_fixture::modelEntry("test_blur", "blur_art.zip",
                                         {{"availableTileSizes", {{{"execH", 512}, {"execW", 512}}}}}),
                 kit_fixture::modelEntry("missing_type", "blur_art.zip")});
    installArtifact("blur_art.zip", {"blur.pt"});
  }
  void TearDown() override {
    mlShutdown();
    KitTest::TearDown();
  }
  ML::Status call(test_host::Request& request, int mode) {
    request.mode = mode;
    return mlMain(&host, &request);
  }
};

// Every usable candidate is listed by its position, a name given twice twice over with its one entry; a candidate
// with no library beside the plug-in is left out.
TEST(AvailableBackends, ListEachUsableCandidateInOrderWithOneEntryPerName) {
  AvailableBackendsInfo info;
  info.init(ML::Util::getCurrentLibDir(reinterpret_cast<const void*>(&mlMain)), {"ort_cuda", "coreml", "coreml"});
  EXPECT_EQ(info.backendNames, (std::vector<std::string>{"coreml", "coreml"}));
  EXPECT_EQ(info.details.size(), 1u);
  EXPECT_EQ(info.getPreferredBackendIdx(), 0);
  EXPECT_EQ(info.getAvailableBackendDisplayName(1), "CoreML/Torch");
}

TEST_F(PluginModes, RegistersSuitesInitialisesAndRendersLikeTheModuleItself) {
  test_host::Request request;
  ASSERT_EQ(call(request, 2), ML::OK) << request.error;
  ASSERT_TRUE(host.suitesSet);
  ASSERT_EQ(call(request, 1), ML::OK) << request.error;
  ASSERT_EQ(host.backends.getNumBackends(), 1);
  EXPECT_EQ(ML::Text(host.backends.getBackendName(0)), "coreml");
  EXPECT_EQ(ML::Text(host.backends.getBackendDisplayName(0)), "CoreML/Torch");
  // Devices by backend and device index; indexes with nothing there give nothing.
  ASSERT_GT(host.backends.getNumDevices(0), 0);
  EXPECT_FALSE(ML::Text(host.backends.getDeviceName(0, 0)).empty());
  EXPECT_EQ(ML::Text(host.backends.getDeviceName(0, host.backends.getNumDevices(0))), "");
  EXPECT_EQ(host.backends.getNumDevices(1), 0);
  EXPECT_EQ(ML::Text(host.backends.getBackendDisplayName(-1)), "");
  EXPECT_EQ(host.backends.getDefaultBackend(), 0);
  EXPECT_EQ(host.backends.getDefaultDevice(0), 0);
  EXPECT_EQ(host.backends.getDefaultDevice(1), -1) << "no backend there";
  EXPECT_EQ(ML::Text(host.backends.getBackendLibsStr(0)), "torch 2.9.1 / torchvision 0.24.1");
  EXPECT_EQ(ML::Text(host.backends.getBackendLibsStr(1)), "") << "no entry: nothing, and nothing thrown at the host";
  EXPECT_TRUE(host.logger.contains("No libs text for backend 1: unordered_map::at: key not found"));
  EXPECT_EQ(host.plugin.getPluginParamInt(ML::Plugin::DENOISER, ML::Plugin::MODEL_COUNT, -5), 3);
  EXPECT_EQ(host.plugin.getPluginParamInt(ML::Plugin::DENOISER, ML::Plugin::MODEL_DOWNLOAD_SIZE_MB, 0), 2);
  EXPECT_EQ(ML::Text(host.plugin.getPluginParamString(ML::Plugin::DENOISER, ML::Plugin::MODEL_TYPE, 1)), "test_blur");
  EXPECT_EQ(host.plugin.getPluginParamInt(ML::Plugin::MATTING, ML::Plugin::MODEL_COUNT, 0), 0);

  const int width = 1920, height = 1080;
  std::vector<float> in = ramp(static_cast<size_t>(width) * height * 3), untiled(in.size()), tiled(in.size());
  request.input = imageOver(in, width, height);
  request.output = imageOver(untiled, width, height);
  g_prepared = 0;
  ASSERT_EQ(call(request, 3), ML::OK) << request.error;
  EXPECT_EQ(g_prepared, 1);
  ASSERT_EQ(call(request, 4), ML::OK) << request.error;
  const auto direct = test_models::runDirect(models / "blur.pt", {in}, {{1, height, width, 3}});
  ASSERT_EQ(direct.at(0).size(), untiled.size());
  EXPECT_EQ(direct[0], untiled);

  request.modelIndex = 1;
  request.output = imageOver(tiled, width, height);
  ASSERT_EQ(call(request, 4), ML::OK) << request.error;
  double worst = 0;
  for (size_t i = 0; i < tiled.size(); ++i) worst = std::max(worst, std::fabs(double(tiled[i]) - untiled[i]));
  EXPECT_LE(worst, 1e-6);
  EXPECT_TRUE(host.logger.contains("[NeuralKit] [V] GPU memory: test_blur:"));

  request.modelIndex = 2;
  EXPECT_EQ(call(request, 4), ML::INTERNAL_ERROR);
  EXPECT_NE(request.error.find("unknown model type: missing_type"), std::string::npos) << request.error;
}

TEST_F(PluginModes, UnloadingGivesTheModelsMemoryBack) {
  test_host::Request request;
  std::vector<float> in = ramp(64 * 48 * 3), out(in.size());
  request.input = imageOver(in, 64, 48);
  request.output = imageOver(out, 64, 48);
  ASSERT_EQ(call(request, 4), ML::OK) << request.error;
  request.modelIndex = -1;
  ASSERT_EQ(call(request, 5), ML::OK) << request.error;
  EXPECT_TRUE(host.logger.contains("Unloading model: test_blur"));
  EXPECT_TRUE(host.logger.contains("GPU memory after unload:"));
  EXPECT_TRUE(host.logger.contains("  test_blur: 0.0 MB (tensors 0.0 MB x0, weights 0.0 MB x0 models"));
  request.modelIndex = 7;
  EXPECT_EQ(call(request, 5), ML::INTERNAL_ERROR);
  EXPECT_NE(request.error.find("Model idx out of range: 7"), std::string::npos);
  // Unloading every target gives the memory back as well, under its own label, and a second time still works.
  request.target = ML::Plugin::ALL_TARGETS;
  ASSERT_EQ(call(request, 5), ML::OK) << request.error;
  ASSERT_EQ(call(request, 5), ML::OK) << request.error;
  EXPECT_TRUE(host.logger.contains("GPU memory after unloading all models:"));
}

TEST_F(PluginModes, AMissingArtifactOrACancelIsAStatusOfItsOwn) {
  std::filesystem::remove(models / "blur_art.json");
  test_host::Request request;
  std::vector<float> in = ramp(8 * 8 * 3), out(in.size());
  request.input = imageOver(in, 8, 8);
  request.output = imageOver(out, 8, 8);
  EXPECT_EQ(call(request, 4), ML::MODEL_FILES_MISSING);
  EXPECT_TRUE(request.error.empty());
  request.cancelled = true;
  EXPECT_EQ(call(request, 4), ML::CANCELLED);
  request.mode = 9;
  EXPECT_EQ(mlMain(&host, &request), ML::INTERNAL_ERROR);
  EXPECT_NE(request.error.find("Unknown call mode provided by host"), std::string::npos);
  // Without a host nothing is asked of anyone, and the log line has the form of the kit's other failures.
  const std::string error = request.error;
  EXPECT_EQ(mlMain(nullptr, &request), ML::INTERNAL_ERROR);
  EXPECT_EQ(request.error, error);
  const auto& lines = host.logger.lines;
  const auto line = std::ranges::find_if(
      lines, [](const std::string& text) { return text.find("No host provided") != std::string::npos; });
  ASSERT_NE(line, lines.end());
  EXPECT_TRUE(line->starts_with("[NeuralKit] [E] PLUGIN/INTERNAL: neural/kit/plugin_main.cpp:")) << *line;
  EXPECT_TRUE(line->ends_with(": No host provided")) << *line;
}

// The setting is read once; a test's mode stands in for it while it lives, and nests.
TEST(HostCallChecks, TheSettingGivesTheModeAndATestsModeStandsInForIt) {
  const std::pair<const char*, int> values[] = {{nullptr, 0}, {"0", 0},    {"OFF", 0}, {"off", 1},
                                                {"fail", 2},  {"FAIL", 1}, {"1", 1}};
  for (const auto& [value, mode] : values) EXPECT_EQ(HostCalls::checkModeOf(value), mode) << (value ? value : "unset");
  const int setting = HostCalls::checkMode();
  {
    const HostCalls::ScopedCheckMode failing(2);
    EXPECT_EQ(HostCalls::checkMode(), 2);
    {
      const HostCalls::ScopedCheckMode off(0);
      EXPECT_EQ(HostCalls::checkMode(), 0);
    }
    EXPECT_EQ(HostCalls::checkMode(), 2);
  }
  EXPECT_EQ(HostCalls::checkMode(), setting);
}

TEST_F(PluginModes, HostCallsUnderTheBackendLockFailWhenCheckingSaysSo) {
  const HostCalls::ScopedCheckMode checking(2);
  writeTarget("matting_config.json", {kit_fixture::modelEntry("test_careless", "blur_art.zip")});
  test_host::Request request;
  std::vector<float> in = ramp(8 * 8 * 3);
  request.input = imageOver(in, 8, 8);
  request.target = ML::Plugin::MATTING;
  EXPECT_EQ(call(request, 4), ML::INTERNAL_ERROR);
  EXPECT_NE(request.error.find("test_careless: fetches an input image (getInputImage) while holding the backend lock"),
            std::string::npos)
      << request.error;
}

// Renders on many threads while another thread unloads and switches device: every render holds its model and its
// model context until it ends.
TEST_F(PluginModes, RendersSurviveUnloadsAndDeviceSwitchesOnOtherThreads) {
  test_host::Request setup;
  ASSERT_EQ(call(setup, 1), ML::OK);
  std::atomic<bool> failed{false};
  std::vector<std::thread> renderers;
  for (int t = 0; t < 8; ++t)
    renderers.emplace_back([&, t] {
      std::vector<float> in = ramp(32 * 32 * 3), out(in.size());
      for (int i = 0; i < 15; ++i) {
        test_host::Request request;
        request.mode = 4;
        request.device = (t + i) % 2;
        request.input = imageOver(in, 32, 32);
        request.output = imageOver(out, 32, 32);
        if (mlMain(&host, &request) != ML::OK) failed = true;
      }
    });
  std::thread unloader([&] {
    for (int i = 0; i < 20; ++i) {
      test_host::Request request;
      request.mode = 5;
      request.target = i % 2 ? ML::Plugin::ALL_TARGETS : ML::Plugin::DENOISER;
      request.modelIndex = -1;
      if (mlMain(&host, &request) != ML::OK) failed = true;
    }
  });
  for (auto& thread : renderers) thread.join();
  unloader.join();
  EXPECT_FALSE(failed);
}

// A host may go away after shutting the kit down; the next host's first request, a query before any
// initialisation, logs to that host's logger and not to the one before.
TEST_F(PluginModes, AfterShutdownTheNextHostGetsTheLogLines) {
  test_host::Request request;
  EXPECT_EQ(call(request, ML::Plugin::INITIALIZE), ML::OK);
  mlShutdown();
  auto next = std::make_unique<test_host::Host>();
  next->modelsFolders = host.modelsFolders;
  next->cacheFolder = host.cacheFolder;
  host.logger.lines.clear();
  test_host::Request query;
  query.mode = ML::Plugin::REGISTER_QUERY_SUITES;
  EXPECT_EQ(mlMain(next.get(), &query), ML::OK);
  EXPECT_TRUE(next->logger.contains("Initializing"));
  EXPECT_TRUE(host.logger.lines.empty());
  mlShutdown();
}

}  // namespace
