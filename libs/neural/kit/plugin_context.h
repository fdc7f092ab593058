// The one plug-in context of the kit: the models of each target, the registry of model types, the backends, the
// model artifacts, and the loaded models shared by every request.
#pragma once

#include "neural/backend/api/plugin_host.h"
#include "neural/kit/model_base.h"
#include "neural/kit/model_info.h"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace ML {
class ModelContext;
class ModelCommon;
}  // namespace ML

/// The usable inference backends and their devices, asked once when the context is built.
class AvailableBackendsInfo {
 public:
  /// What one backend's list-devices call reported.
  struct BackendDevicesInfo {
    std::vector<std::string> devices;
    int preferredDevice = -1;
    std::string libsString;
    std::string displayName;
  };

  void init(const std::string& folder, const std::vector<std::string>& candidates);
  int getPreferredBackendIdx() const;
  // By backend index; an index with no backend gives an empty text or 0, as does a device index with no device.
  std::string getAvailableBackendDisplayName(int backend);
  int getNumAvailableDevices(int backend);
  std::string getDeviceName(int backend, int device);

  std::vector<std::string> backendNames;
  std::unordered_map<std::string, BackendDevicesInfo> details;
  std::string preferredBackend;

 private:
  /// The entry of the backend at that index, made empty when it has none; null for an index with no backend.
  BackendDevicesInfo* Devices(int backend);
};

enum class ArtifactFetchStrategy { Http, Rclone };

/// The kit's build identifier: the start-up line names it, and the versioned models cache is named after it.
inline constexpr const char* kPluginBuildId = "2026-11-02_5853056_770";

class PluginContext {
 public:
  /// Reads the target configurations from the static models folders; throws when the common artifact descriptor
  /// can't be read or a configuration holds a value of the wrong JSON type (a file that is no JSON or lacks a key
  /// only leaves its target without models).
  PluginContext(const std::vector<std::filesystem::path>& modelsDirs, std::filesystem::path cacheDir);
  ~PluginContext();

  void render(ML::Plugin::Host& host, void* ctx, bool prepare);
  void unload(ML::Plugin::Host& host, void* ctx);
  void fetchArtifacts(ML::Plugin::Host& host, void* ctx);
  /// Downloads one artifact archive into `artifactsFolder` by the fetch strategy, the plug-in stage showing the fetch
  /// meanwhile and back to normal afterwards, also when the fetch fails.
  void fetchArtifact(ML::Plugin::Host& host, void* ctx, const std::filesystem::path& artifactsFolder,
                     const std::string& artifactName);
  /// Checks the archive's SHA-256 and unpacks it into `modelsFolder`, the plug-in stage showing the install meanwhile
  /// and back to normal afterwards, also when the check or the unpacking fails.
  void extractArtifact(ML::Plugin::Host& host, void* ctx, const std::filesystem::path& archive,
                       const std::filesystem::path& modelsFolder, const std::string& sha256);

  void registerTarget(ML::Plugin::Target target, std::string file);
  void registerModel(std::string modelType, ModelFactory factory);
  int getNumAvailableModels(ML::Plugin::Target target) const;
  int getPluginParamInt(ML::Plugin::Target target, int parameter, int modelIndex) const;
  ML::Ptr<ML::String> getPluginParamString(ML::Plugin::Target target, int parameter, int modelIndex) const;

  // What the backend query suite answers, by backend index (and device index).
  /// Empty for an index with no backend.
  std::string getAvailableBackendName(int backend) const;
  std::string getAvailableBackendDisplayName(int backend);
  std::string getDeviceName(int backend, int device);
  /// The libs text of the backend's entry; a backend without one raises the map's out-of-range error.
  std::string getAvailableBackendLibsStr(int backend) const;
  /// The preferred device of the backend's entry; -1 when it has none.
  int getPreferredDeviceIdx(int backend) const;

  /// Raises MODEL_FILES_MISSING when the artifact is installed nowhere.
  void verifyArtifactAvailable(const std::string& artifactName);
  void verifyArtifactAvailable(const ModelInfo& info);
  void releaseMemoryAfterUnload(const std::string& label);

  std::filesystem::path cache_tempDir() const { return cacheDir / "cache"; }
  std::filesystem::path cache_artifactsDir() const { return cacheDir / "artifacts"; }
  std::filesystem::path cache_versionedModelsDir() const { return cacheDir / (buildId + "_models"); }
  std::vector<std::filesystem::path> allModelsDirs() const;

  ArtifactFetchStrategy artifactFetchStrategy = ArtifactFetchStrategy::Http;
  std::string artifactSource;
  AvailableBackendsInfo availableBackends;
  std::vector<std::filesystem::path> modelsDirs;
  std::filesystem::path cacheDir;
  std::string buildId;
  std::string commonArtifactName;
  std::string commonArtifactSha256;

  /// The loaded model object of a type, if any (tests and diagnostics).
  std::shared_ptr<ModelBase> loadedModel(const std::string& modelType);
  std::shared_ptr<ML::ModelContext> currentModelContext();

 private:
  void pickFetchArtifactStrategy();
  void fetchAndExtractArtifact(ML::Plugin::Host& host, void* ctx, const std::string& artifactName,
                               const std::string& sha256);
  void markArtifactVerified(const std::string& artifactName, const std::filesystem::path& folder);
  void dropLoadedModels();
  /// The unloading steps of `unload`, under the caller's `modelsMutex`.
  void unloadModels(ML::Plugin::Host& host, void* ctx, ML::Plugin::Target target);

  std::mutex artifactMutex;
  std::set<std::string> verifiedArtifacts;
  std::unordered_map<int, std::vector<ModelInfo>> modelInfos;
  std::mutex modelsMutex;
  std::shared_ptr<ML::ModelContext> modelContext;
  std::shared_ptr<ML::ModelCommon> modelCommon;
  // Shared, so that a render keeps its model alive through an unload or a backend switch on another thread.
  std::unordered_map<std::string, std::shared_ptr<ModelBase>> loadedModels;
  std::unordered_map<std::string, ModelFactory> modelFactories;
};

namespace ML::Plugin {
/// The environment setting of the artifact store: "rclone://REMOTE", or the base URL of an HTTP(S) store.
inline constexpr const char* kArtifactsUrlVariable = "QLN_MODEL_ARTIFACTS_URL";
}  // namespace ML::Plugin
