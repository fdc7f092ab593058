// A models folder, a cache folder and a host for one test, removed afterwards.
#pragma once

#include "libs/neural/kit/test_host.h"
#include "neural/kit/log.h"
#include "neural/kit/model_context.h"
#include "support/libs/bin_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace kit_fixture {

inline std::filesystem::path makeTempFolder(const std::string& name) {
  auto folder = std::filesystem::temp_directory_path() /
                ("neural_kit_" + name + "_" + std::to_string(getpid()) + "_" + std::to_string(rand()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

inline void writeText(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

inline std::string readText(const std::filesystem::path& file) {
  std::ifstream stream(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(stream), {});
}

/// One model entry of a target configuration file.
inline nlohmann::json modelEntry(const std::string& type, const std::string& artifact, nlohmann::json params = {}) {
  nlohmann::json entry = {{"modelType", type},
                          {"modelId", type + "-1"},
                          {"modelDisplayName", "Test " + type},
                          {"modelDescription", "A test model"}};
  if (!params.is_null()) entry["params"] = params;
  if (!artifact.empty()) entry["artifact"] = {{"filename", artifact}, {"totalSize", 3145727}, {"sha256", "00"}};
  return entry;
}

/// Sends the kit's log lines to `logger` for the life of the guard, then to whichever logger had them before.
class KitLogging {
 public:
  explicit KitLogging(ML::Logger* logger) : previous_(ML::pluginLogger()) { ML::setPluginLogger(logger); }
  KitLogging(const KitLogging&) = delete;
  KitLogging& operator=(const KitLogging&) = delete;
  ~KitLogging() { ML::setPluginLogger(previous_); }

 private:
  ML::Logger* previous_;
};

class KitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = makeTempFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
    models = root / "models";
    cache = root / "cache";
    std::filesystem::create_directories(models);
    writeText(models / "common_descriptor.json", R"({"artifactName": ""})");
    host.modelsFolders = models.string();
    host.cacheFolder = cache.string();
  }
  void TearDown() override { std::filesystem::remove_all(root); }

  void writeTarget(const std::string& file, const std::vector<nlohmann::json>& entries) {
    nlohmann::json config = nlohmann::json::object();
    config["availableModels"] = nlohmann::json(entries);
    writeText(models / file, config.dump());
  }
  /// Marks an artifact installed in the static models folder with the files it lists.
  void installArtifact(const std::string& artifact, const std::vector<std::string>& files) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& file : files) list.push_back({{"path", file}});
    writeText(models / (std::filesystem::path(artifact).stem().string() + ".json"),
              nlohmann::json{{"files", list}}.dump());
  }

  /// A model context on the built backend over this test's models folder.
  std::shared_ptr<ML::ModelContext> openContext() const {
    return std::make_shared<ML::ModelContext>("coreml", 0, std::vector<std::filesystem::path>{models}, cache,
                                              MLSdkFolder() + "/libNeuralBackend_coreml.so");
  }

  std::filesystem::path root, models, cache;
  test_host::Host host;
};

}  // namespace kit_fixture
