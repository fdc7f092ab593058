// Running a loaded model: inputs and outputs bind by position into the model's one binding, runs of one model are
// serialised, and a cancelled binding or run becomes the cancellation exception.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/ml/backend_bridge.h"
#include "engine/ml/plugin_host.h"
#include "support/core/test_folders.h"
#include "support/libs/bin_folder.h"

namespace {

struct FakeTensor : ML::Backend::Tensor, ML::ReferenceImp {
  ML::Result<ML::DataType> dataType() const override { return ML::Result<ML::DataType>::Success(ML::DataType::F32); }
  ML::Result<ML::Void> set(const void*) override { return {}; }
  ML::Result<ML::Void> get(void*) override { return {}; }
  ML::Result<ML::Void> copyTo(ML::Ptr<ML::Backend::Tensor>, uint64_t) override { return {}; }
  ML::Result<ML::Ptr<ML::Backend::Tensor>> view(ML::Ptr<ML::ShapeArray>, ML::DataType) override { return {}; }
};

// Records every call in one shared log.
struct Log {
  std::mutex lock;
  std::vector<std::string> events;
  void Add(std::string event) {
    std::lock_guard guard(lock);
    events.push_back(std::move(event));
  }
};

struct FakeBinding : ML::Backend::ModelIoBinding, ML::ReferenceImp {
  explicit FakeBinding(Log& log) : log(log) {}
  ML::Result<ML::Void> bindInput(uint64_t index, ML::Ptr<ML::Backend::Tensor> tensor) override {
    if (failWith != ML::OK) return ML::Result<ML::Void>::Failure(failWith, "bind refused");
    inputs[index] = tensor;
    log.Add("in");
    return {};
  }
  ML::Result<ML::Void> bindOutput(uint64_t index, ML::Ptr<ML::Backend::Tensor> tensor) override {
    outputs[index] = tensor;
    log.Add("out");
    return {};
  }
  Log& log;
  ML::Status failWith = ML::OK;
  std::map<uint64_t, ML::Ptr<ML::Backend::Tensor>> inputs, outputs;
};

struct FakeModel : ML::Backend::Model, ML::ReferenceImp {
  explicit FakeModel(Log& log) : log(log) {}
  ML::Result<int32_t> numInputs() override { return {}; }
  ML::Result<int32_t> numOutputs() override { return {}; }
  ML::Result<ML::DataType> inputType(int32_t) override { return {}; }
  ML::Result<ML::DataType> outputType(int32_t) override { return {}; }
  ML::Result<ML::Void> runModel() override { return {}; }
  ML::Result<ML::Void> runModelWithIoBinding(ML::Ptr<ML::Backend::ModelIoBinding>) override {
    // Give a second caller every chance to bind in the middle of this run.
    for (int i = 0; i < 200; ++i) std::this_thread::yield();
    log.Add("run");
    return {};
  }
  ML::Result<ML::Ptr<ML::Backend::ModelIoBinding>> makeIoBinding() override { return {}; }
  ML::Result<ML::Void> bindInput(uint64_t, ML::Ptr<ML::Backend::Tensor>) override { return {}; }
  ML::Result<ML::Void> bindOutput(uint64_t, ML::Ptr<ML::Backend::Tensor>) override { return {}; }
  ML::Result<ML::Backend::ModelMemoryStats> memoryStats() override { return {}; }
  ML::Result<uint64_t> evictWeights() override { return ML::Result<uint64_t>::Success(0); }
  Log& log;
};

struct Loaded {
  Log log;
  FakeBinding* binding = new FakeBinding(log);
  BackendModel model{ML::Ptr<ML::Backend::Model>(new FakeModel(log))};
  Loaded() { model.binding = ML::Ptr<ML::Backend::ModelIoBinding>(binding); }
};

ML::Ptr<ML::Backend::Tensor> Tensor() { return ML::Ptr<ML::Backend::Tensor>(new FakeTensor); }

TEST(BackendModel, ARunBindsByPositionAndUnbindsNothing) {
  Loaded loaded;
  const auto a = Tensor(), b = Tensor(), c = Tensor(), out = Tensor();
  RunBackendModel(loaded.model, {a, b}, {out});
  RunBackendModel(loaded.model, {c}, {out});
  EXPECT_EQ(loaded.binding->inputs.at(0), c);
  EXPECT_EQ(loaded.binding->inputs.at(1), b) << "the earlier second input stays bound";
  EXPECT_EQ(loaded.binding->outputs.at(0), out);
  EXPECT_EQ(loaded.log.events, (std::vector<std::string>{"in", "in", "out", "run", "in", "out", "run"}));
}

TEST(BackendModel, RunsOfOneModelDoNotInterleave) {
  Loaded loaded;
  const auto run = [&] {
    for (int i = 0; i < 20; ++i) RunBackendModel(loaded.model, {Tensor(), Tensor()}, {Tensor()});
  };
  std::thread first(run), second(run);
  first.join();
  second.join();
  const std::vector<std::string> one = {"in", "in", "out", "run"};
  ASSERT_EQ(loaded.log.events.size(), 40 * one.size());
  for (size_t i = 0; i < loaded.log.events.size(); ++i)
    ASSERT_EQ(loaded.log.events[i], one[i % one.size()]) << "at event " << i;
}

TEST(BackendModel, AFailedBindingIsCancellationOrALocatedError) {
  Loaded loaded;
  loaded.binding->failWith = ML::CANCELLED;
  EXPECT_THROW(RunBackendModel(loaded.model, {Tensor()}, {}), ML::CancellationException);
  loaded.binding->failWith = ML::BACKEND_ERROR;
  try {
    RunBackendModel(loaded.model, {Tensor()}, {});
    ADD_FAILURE() << "no exception";
  } catch (const ML::CancellationException&) {
    ADD_FAILURE() << "an error is not a cancellation";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("bind refused"), std::string::npos) << error.what();
  }
  EXPECT_TRUE(loaded.model.lock.try_lock()) << "the lock is released when a run throws";
  loaded.model.lock.unlock();
}

}  // namespace

namespace {

// Discovers the backends in the folder and gives back the load error raised and what was printed.
std::pair<std::string, std::string> LoadFrom(const std::string& folder) {
  SetMLPluginLocation({folder, folder + "/models"});
  testing::internal::CaptureStdout();
  std::string raised;
  try {
    InitBackendInstance();
  } catch (const std::runtime_error& error) {
    raised = error.what();
  }
  std::string printed = testing::internal::GetCapturedStdout();
  SetMLPluginLocation({});
  return {raised, printed};
}

// A backend library that cannot be opened says why on standard output before the load error is raised; with a
// present "ort_cpu" candidate, discovery fails on it before the chosen backend is reached.
TEST(BackendInstanceLoad, AFileThatIsNoLibraryPrintsTheLoaderTextAndThrows) {
  TempFolder folder;
  for (const char* name : {"ort_cpu", "coreml"})
    std::ofstream(folder.Path() + "/libNeuralBackend_" + name + ".so") << "x";
  const auto [raised, printed] = LoadFrom(folder.Path());
  EXPECT_EQ(raised, "Could not load dynamic library: " + folder.Path() + "/libNeuralBackend_ort_cpu.so");
  EXPECT_EQ(printed.rfind("module load error: ", 0), 0u) << printed;
  EXPECT_NE(printed.find("libNeuralBackend_ort_cpu.so"), std::string::npos) << printed;
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
}

// A dangling link named like a candidate library is an entry at that path: it is opened, and the load fails on it.
TEST(BackendInstanceLoad, ADanglingLinkNamedLikeACandidateIsOpened) {
  TempFolder folder;
  const std::string link = folder.Path() + "/libNeuralBackend_ort_cuda.so";
  std::filesystem::create_symlink(folder.Path() + "/missing.so", link);
  EXPECT_EQ(LoadFrom(folder.Path()).first, "Could not load dynamic library: " + link);
}

// The shipped backend reports one device and prefers its first: the instance is initialised with it and keeps it.
TEST(BackendInstanceLoad, TheInstanceKeepsThePreferredDeviceOfTheChosenBackend) {
  TempFolder folder;
  SetMLPluginLocation({MLSdkFolder(), folder.Path() + "/models"});
  const std::unique_ptr<BackendInstance> instance = InitBackendInstance();
  SetMLPluginLocation({});
  EXPECT_EQ(instance->name, "coreml");
  EXPECT_EQ(instance->deviceIndex, 0);
  EXPECT_TRUE(instance->context);
}

}  // namespace
