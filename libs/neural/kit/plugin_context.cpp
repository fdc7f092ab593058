/*
 * Holds the plug-in's long-lived state: which backends and models exist, which backend context and
 * model objects are loaded, and which artifacts have been found complete. The constructor fills
 * the lists of backends, models and factories; render then picks a model and a device, builds what
 * is not loaded yet, checks the artifacts and hands over to the model. When files are missing,
 * render throws MODEL_FILES_MISSING, and fetchArtifacts is the call that downloads and unpacks
 * them. modelsMutex guards the context and the loaded models, artifactMutex the artifact checks
 * and installs.
 */
#include "neural/kit/plugin_context.h"

#include "neural/backend/api/model_files.h"
#include "neural/kit/artifacts.h"
#include "neural/kit/backend_module.h"
#include "neural/kit/entry.h"
#include "neural/kit/host_calls.h"
#include "neural/kit/image_tensor_converter.h"
#include "neural/kit/log.h"
#include "neural/kit/model_context.h"
#include "neural/kit/util.h"

#include <cstdlib>

using ML::Exception;

namespace {

// Remote addresses are settings, empty by default: with no store named nothing is fetched.
constexpr const char* kDefaultArtifactsUrl = "";
constexpr const char* kDefaultRcloneRemote = "artifacts";

// The default argument is evaluated at the call, so the error carries the caller's location and
// not this function's.
[[noreturn]] void internal(const std::string& message, std::source_location where = std::source_location::current()) {
  ML::Util::fail(message, Exception::INTERNAL, Exception::PLUGIN, where);
}

/// Puts the plug-in stage back to normal when it goes out of scope.
struct StageReset {
  ML::Plugin::Host& host;
  void* ctx;
  ~StageReset() { host.setPluginStage(ctx, ML::Plugin::NORMAL); }
};

}  // namespace

// Probes each candidate by loading it and asking for its devices. A backend whose library is
// absent, which reports no device or which throws is left out, so one broken backend does not stop
// the others from being listed.
void AvailableBackendsInfo::init(const std::string& folder, const std::vector<std::string>& candidates) {
  for (const auto& name : candidates) {
    const std::string path = ML::Util::backendLibraryPath(name, folder);
    std::error_code error;
    if (!std::filesystem::exists(path, error)) continue;
    try {
      // The module is declared before the call object and is therefore destroyed after it, so the
      // library stays loaded while the call's answers are copied into details.
      ML::BackendModule module(path);
      ML::Backend::GetAvailableDevicesCall call(module);
      if (call.devices().empty()) continue;
      // A name given twice is listed twice, its entry replaced by the later answer.
      backendNames.push_back(name);
      details[name] = {call.devices(), call.preferredDevice(), call.libsString(), call.displayName()};
    } catch (...) {
    }
  }
  preferredBackend = "coreml";
}

// The index counts the backends that were found, not the candidates: with only ort_cpu and coreml
// present, ort_cpu is 0. The range check also keeps the lookup below from adding an entry under an
// unknown name.
AvailableBackendsInfo::BackendDevicesInfo* AvailableBackendsInfo::Devices(int backend) {
  if (backend < 0 || backend >= static_cast<int>(backendNames.size())) return nullptr;
  return &details[backendNames[static_cast<size_t>(backend)]];
}

std::string AvailableBackendsInfo::getAvailableBackendDisplayName(int backend) {
  const BackendDevicesInfo* info = Devices(backend);
  return info ? info->displayName : "";
}

int AvailableBackendsInfo::getNumAvailableDevices(int backend) {
  const BackendDevicesInfo* info = Devices(backend);
  return info ? static_cast<int>(info->devices.size()) : 0;
}

std::string AvailableBackendsInfo::getDeviceName(int backend, int device) {
  const BackendDevicesInfo* info = Devices(backend);
  if (!info || device < 0 || device >= static_cast<int>(info->devices.size())) return "";
  return info->devices[static_cast<size_t>(device)];
}

// Gives −1 when the preferred backend is not among those found.
int AvailableBackendsInfo::getPreferredBackendIdx() const {
  for (size_t i = 0; i < backendNames.size(); ++i)
    if (backendNames[i] == preferredBackend) return static_cast<int>(i);
  return -1;
}

std::string PluginContext::getAvailableBackendName(int backend) const {
  const auto& names = availableBackends.backendNames;
  return backend >= 0 && backend < static_cast<int>(names.size()) ? names[static_cast<size_t>(backend)] : "";
}

std::string PluginContext::getAvailableBackendDisplayName(int backend) {
  return availableBackends.getAvailableBackendDisplayName(backend);
}

std::string PluginContext::getDeviceName(int backend, int device) {
  return availableBackends.getDeviceName(backend, device);
}

std::string PluginContext::getAvailableBackendLibsStr(int backend) const {
  return ML::Util::mapAt(availableBackends.details, getAvailableBackendName(backend)).libsString;
}

// An index out of range becomes an empty name, which is not in details, and so gives −1 like an
// unknown backend.
int PluginContext::getPreferredDeviceIdx(int backend) const {
  const auto found = availableBackends.details.find(getAvailableBackendName(backend));
  return found == availableBackends.details.end() ? -1 : found->second.preferredDevice;
}

// Runs from required to optional: an unreadable common descriptor ends construction, while a
// target without a configuration file or a cache folder that cannot be created is only logged.
PluginContext::PluginContext(const std::vector<std::filesystem::path>& dirs, std::filesystem::path cache)
    : modelsDirs(dirs), cacheDir(std::filesystem::absolute(cache)), buildId(kPluginBuildId) {
  pickFetchArtifactStrategy();
  // The address of mlMain, a function of this library, serves to find the folder in which the
  // backend libraries are looked for.
  availableBackends.init(ML::Util::getCurrentLibDir(reinterpret_cast<const void*>(&mlMain)),
                         {"ort_dml", "ort_cuda", "ort_cpu", "coreml"});
  for (const auto& name : availableBackends.backendNames) g_logInfo("Backend available: " + name);
  g_logInfo("Loading available models");
  for (const auto& [target, file] : ML::Plugin::kTargetConfigs) registerTarget(target, file);
  try {
    const auto descriptor =
        nlohmann::json::parse(ML::CryptoUtil::readBinaryFileFallbackEncrypted(modelsDirs, "common_descriptor.json"));
    commonArtifactName = descriptor.at("artifactName").get<std::string>();
    commonArtifactSha256 = descriptor.contains("sha256") ? descriptor["sha256"].get<std::string>() : "";
  } catch (...) {
    std::string folders;
    for (const auto& folder : modelsDirs) folders += "\"" + folder.string() + "\" ";
    internal("Did not read common artifact descriptor. Looked in: " + folders);
  }
  try {
    std::filesystem::create_directories(cache_tempDir());
  } catch (...) {
    g_logWarning("Model cache dir " + cache_tempDir().string() + " could not be created");
  }
  // registerModel takes its arguments by value, so this context gets its own copies and the
  // registry stays filled for another context.
  for (auto& [type, factory] : ML::registeredModelTypes()) registerModel(type, factory);
}

// Gives up the shares in reverse order of building: the models were made from the converter and
// the context, the converter from the context.
PluginContext::~PluginContext() {
  dropLoadedModels();
  modelCommon.reset();
  modelContext.reset();
}

void PluginContext::pickFetchArtifactStrategy() {
  const char* variable = std::getenv(ML::Plugin::kArtifactsUrlVariable);
  const std::string value = variable ? variable : kDefaultArtifactsUrl;
  if (value.starts_with("rclone://")) {
    artifactFetchStrategy = ArtifactFetchStrategy::Rclone;
    artifactSource = value.substr(9);
    if (artifactSource.empty()) {
      g_logInfo(std::string("Rclone remote not specified, defaulting to '") + kDefaultRcloneRemote + "'");
      artifactSource = kDefaultRcloneRemote;
    }
    g_logInfo("Artifact fetch strategy: rclone, remote=" + artifactSource);
    return;
  }
  artifactFetchStrategy = ArtifactFetchStrategy::Http;
  artifactSource = value;
  g_logInfo("Artifact fetch strategy: http, url=" + artifactSource);
}

// The cache folder comes last, after the configured model folders.
std::vector<std::filesystem::path> PluginContext::allModelsDirs() const {
  auto all = modelsDirs;
  all.push_back(cache_versionedModelsDir());
  return all;
}

void PluginContext::registerTarget(ML::Plugin::Target target, std::string file) {
  std::string content;
  try {
    content = ML::CryptoUtil::readBinaryFileFallbackEncrypted(modelsDirs, file);
  } catch (...) {
    g_logVerbose("Could not read target configuration file " + file + " - target will be unavailable");
    return;
  }
  const auto unavailable = [&] {
    g_logWarning("Failed to parse target configuration file " + file +
                 " . error: " + ML::Util::getCurrentErrorMessage() + " - target will be unavailable");
  };
  nlohmann::json config;
  // Entries are collected here first and moved to modelInfos only when all have been read, so a
  // bad entry cannot leave half a list behind.
  std::vector<ModelInfo> infos;
  try {
    config = nlohmann::json::parse(content);
    const auto& models = config.at("availableModels");
    // A null list passes and yields no models without a warning; any other value that is not an
    // array is refused.
    if (!models.is_null() && !models.is_array()) throw std::runtime_error("\"availableModels\" is not a list");
    for (const auto& entry : models) infos.emplace_back(entry);
  } catch (const nlohmann::json::type_error&) {
    // A value of the wrong JSON type (a top level or an entry that is no object, a field of another type) is a
    // broken installation: it ends the construction of the context.
    throw;
  } catch (...) {
    // Text that is no JSON, a missing key or a list that is no list leaves only its own target empty.
    unavailable();
    return;
  }
  // Appends to what the target already has, so the models' indices follow the order of
  // registration.
  auto& list = modelInfos[target];
  for (auto& info : infos) list.push_back(std::move(info));
}

void PluginContext::registerModel(std::string modelType, ModelFactory factory) {
  modelFactories[std::move(modelType)] = std::move(factory);
}

int PluginContext::getNumAvailableModels(ML::Plugin::Target target) const {
  const auto found = modelInfos.find(target);
  return found == modelInfos.end() ? 0 : static_cast<int>(found->second.size());
}

// A return of −1 stands for an unknown parameter, a bad index and a value the model does not have.
// MODEL_COUNT is answered first because it needs no model index. Parameters that hold text fall
// through to the default and also give −1.
int PluginContext::getPluginParamInt(ML::Plugin::Target target, int parameter, int modelIndex) const {
  using namespace ML::Plugin;
  if (parameter == MODEL_COUNT) return getNumAvailableModels(target);
  if (parameter < MODEL_DISPLAY_NAME || parameter > MODEL_TYPE) return -1;
  if (modelIndex < 0 || modelIndex >= getNumAvailableModels(target)) {
    g_logWarning("model idx (" + std::to_string(modelIndex) + ") out of range for target " + std::to_string(target));
    return -1;
  }
  const ModelInfo info = modelInfos.at(target)[static_cast<size_t>(modelIndex)];
  switch (parameter) {
    case MODEL_TILE_WIDTH:
    case MODEL_TILE_HEIGHT:
      try {
        // The pair is height first. A model without one fixed tile size is reported as −1, the
        // exception being caught here.
        const auto [height, width] = info.getSingleTileSize();
        return parameter == MODEL_TILE_HEIGHT ? height : width;
      } catch (...) {
        g_logWarning("model does not have constant tile size?");
        return -1;
      }
    case MODEL_DOWNLOAD_SIZE_MB:
      // Whole units of 1024 × 1024 bytes, rounded down: 5,000,000 bytes give 4, and anything under
      // one unit gives 0.
      if (info.artifact) return static_cast<int>(info.artifact->totalSize / 1048576);
      g_logWarning("..");
      return -1;
    default: return -1;
  }
}

// Failures give an empty string, never an exception of their own. A numeric parameter such as the
// tile width lies inside the accepted range, so it gets as far as the switch and ends in the same
// warning as an unknown one.
ML::Ptr<ML::String> PluginContext::getPluginParamString(ML::Plugin::Target target, int parameter,
                                                        int modelIndex) const {
  using namespace ML::Plugin;
  auto unknown = [&] {
    g_logWarning("unknown string plugin param: " + std::to_string(parameter));
    return ML::MakeString("");
  };
  if (parameter < MODEL_DISPLAY_NAME || parameter > MODEL_TYPE) return unknown();
  if (modelIndex < 0 || modelIndex >= getNumAvailableModels(target)) {
    g_logWarning("model idx (" + std::to_string(modelIndex) + ") out of range for target " + std::to_string(target));
    return ML::MakeString("");
  }
  const ModelInfo info = modelInfos.at(target)[static_cast<size_t>(modelIndex)];
  switch (parameter) {
    case MODEL_DISPLAY_NAME: return ML::MakeString(info.modelDisplayName);
    case MODEL_ID: return ML::MakeString(info.modelId);
    case MODEL_DESCRIPTION: return ML::MakeString(info.modelDescription);
    case MODEL_ARTIFACT_FILENAME: return ML::MakeString(info.artifact ? info.artifact->filename : "");
    case MODEL_TYPE: return ML::MakeString(info.modelType);
    default: return unknown();
  }
}

// Apart from the destructor, callers hold modelsMutex.
void PluginContext::dropLoadedModels() {
  // A render still running keeps its own share of its model object.
  loadedModels.clear();
}

// Returns a share taken under the lock, so the object outlives a later unload for as long as the
// caller keeps it. Null means no model of that type is loaded.
std::shared_ptr<ModelBase> PluginContext::loadedModel(const std::string& modelType) {
  std::lock_guard lock(modelsMutex);
  const auto found = loadedModels.find(modelType);
  return found == loadedModels.end() ? nullptr : found->second;
}

// Null until a render has created a context.
std::shared_ptr<ML::ModelContext> PluginContext::currentModelContext() {
  std::lock_guard lock(modelsMutex);
  return modelContext;
}

// The work has two parts. Under modelsMutex the context, converter and model object are brought in
// line with the request; after that the artifacts are checked and the model runs without that
// mutex, on shares of its own. A call with prepare set takes the same path, so it too loads the
// model and can fail on missing files.
void PluginContext::render(ML::Plugin::Host& host, void* ctx, bool prepare) {
  const int modelIndex = host.getIntParam(ctx, ML::Plugin::INT_MODEL_INDEX, 0);
  const ML::Plugin::Target target = host.getTarget(ctx);
  const int count = getNumAvailableModels(target);
  if (count == 0) internal("No available models for target. Model info likely not being loaded correctly!");
  if (modelIndex < 0 || modelIndex >= count) internal("Model idx out of range!");
  const ModelInfo& info = modelInfos.at(target)[static_cast<size_t>(modelIndex)];
  std::string backendName = ML::Text(host.getBackendName(ctx));
  if (backendName.empty()) backendName = availableBackends.preferredBackend;
  int deviceId = host.getDeviceId(ctx);
  // A device of −1 asks for the backend's preferred one. It stays −1 if the backend was not found
  // at start.
  if (deviceId == -1)
    if (const auto found = availableBackends.details.find(backendName); found != availableBackends.details.end())
      deviceId = found->second.preferredDevice;
  const auto factory = modelFactories.find(info.modelType);
  if (factory == modelFactories.end()) internal("unknown model type: " + info.modelType);

  ML::MemoryScope memoryScope(info.modelType);
  HostCalls::RenderingModel renderingModel(info.modelType);
  std::shared_ptr<ML::ModelContext> context;
  std::shared_ptr<ModelBase> model;
  {
    std::lock_guard lock(modelsMutex);
    // Models and converter belong to one backend and device, so a change of either discards all of
    // them, whatever their type. The old shares are dropped before the new context is made, so
    // that both need not be held at once unless a running render still uses the old one.
    if (!modelContext || modelContext->backendName() != backendName || modelContext->deviceId() != deviceId) {
      dropLoadedModels();
      modelCommon.reset();
      modelContext.reset();
      modelContext = std::make_shared<ML::ModelContext>(backendName, deviceId, allModelsDirs(), cache_tempDir());
    }
    // Tested before the backend mutex is taken, because a render may hold that mutex for its whole
    // run and nothing needs building when both are present. modelsMutex is taken before the
    // backend mutex, here and in releaseMemoryAfterUnload; the opposite order elsewhere could
    // deadlock.
    if (!modelCommon || !loadedModels.contains(info.modelType)) {
      ML::BackendLock backendLock(modelContext->backendMutex());
      if (!modelCommon) {
        // The converter is shared by all models, so the memory scope carries its name while it is
        // built and goes back to the model type afterwards.
        memoryScope.set("common/imageConverter");
        modelCommon = std::make_shared<ML::ModelCommon>(modelContext);
        memoryScope.set(info.modelType);
      }
      // Objects are kept by model type, not by model id. Two models of one type share an object
      // and are told apart by the info passed to render.
      if (!loadedModels.contains(info.modelType))
        loadedModels[info.modelType] = factory->second(modelContext, modelCommon);
    }
    // These copies keep both objects alive if another thread unloads them or switches the device
    // once the lock is released.
    context = modelContext;
    model = loadedModels.at(info.modelType);
  }
  if (host.isRenderCancelled(ctx)) throw Exception(Exception::PLUGIN, Exception::CANCEL, "");
  // Both artifacts are checked before the model runs, and the first one not installed ends the
  // render with MODEL_FILES_MISSING.
  if (!commonArtifactName.empty()) verifyArtifactAvailable(commonArtifactName);
  verifyArtifactAvailable(info);
  model->render(host, ctx, prepare, info, target);
  g_logVerbose("GPU memory: " + context->ledger.describe(info.modelType));
}

// The inner block releases modelsMutex before releaseMemoryAfterUnload, which locks it again;
// calling that inside the block would lock it twice from one thread.
void PluginContext::unload(ML::Plugin::Host& host, void* ctx) {
  const ML::Plugin::Target target = host.getTarget(ctx);
  {
    std::lock_guard lock(modelsMutex);
    unloadModels(host, ctx, target);
  }
  releaseMemoryAfterUnload(target == ML::Plugin::ALL_TARGETS ? "after unloading all models" : "after unload");
}

// Expects modelsMutex to be held. ALL_TARGETS drops everything without reading a model index;
// otherwise an index of −1 means every model of the target, and any other index must be in range.
void PluginContext::unloadModels(ML::Plugin::Host& host, void* ctx, ML::Plugin::Target target) {
  if (target == ML::Plugin::ALL_TARGETS) {
    g_logWarning("Returned target -1. Unloading all models for all targets!");
    dropLoadedModels();
  } else {
    const int count = getNumAvailableModels(target);
    if (count == 0) internal("No available models for target. Model info likely not being loaded correctly!");
    const int modelIndex = host.getIntParam(ctx, ML::Plugin::INT_MODEL_INDEX, 0);
    // Erases by type, so unloading one model also removes the object that serves other models of
    // the same type, even under another target. When several indices share a type, the first
    // erases it and the rest do nothing.
    auto unloadIndex = [&](int index) {
      const std::string& type = modelInfos.at(target)[static_cast<size_t>(index)].modelType;
      if (loadedModels.erase(type)) g_logWarning("Unloading model: " + type);
    };
    if (modelIndex == -1) {
      g_logWarning("Returned model idx -1. Unloading all models for target!");
      for (int index = 0; index < count; ++index) unloadIndex(index);
    } else if (modelIndex >= 0 && modelIndex < count) {
      unloadIndex(modelIndex);
    } else {
      internal("Model idx out of range: " + std::to_string(modelIndex));
    }
  }
}

// Does nothing before the first render has made a context. Taking the backend mutex means waiting
// for a render that holds it, so shared memory is not released under a running network.
void PluginContext::releaseMemoryAfterUnload(const std::string& label) {
  std::lock_guard lock(modelsMutex);
  if (!modelContext) return;
  {
    ML::BackendLock backendLock(modelContext->backendMutex());
    modelContext->releaseSharedMemory();
  }
  g_logInfo("GPU memory " + label + ":\n" + modelContext->ledger.summary());
}

// Callers hold artifactMutex, which guards the set. A name entered here is not looked up on disk
// again by this context.
void PluginContext::markArtifactVerified(const std::string& artifactName, const std::filesystem::path& folder) {
  verifiedArtifacts.insert(artifactName);
  g_logInfo("Artifact " + artifactName + ": all files present in " + folder.string());
}

// Returns normally only when the artifact is complete. MODEL_FILES_MISSING tells the caller that a
// download can help; an internal error tells it that one would not.
void PluginContext::verifyArtifactAvailable(const std::string& artifactName) {
  std::lock_guard lock(artifactMutex);
  if (verifiedArtifacts.contains(artifactName)) return;
  if (!ArtifactUtils::isSafeArtifactName(artifactName)) internal("unsafe artifact name: " + artifactName);
  // The marker has the artifact's name with the last extension replaced: upscale.zip gives
  // upscale.json, and upscale.tar.gz gives upscale.tar.json.
  const std::string markerName = std::filesystem::path(artifactName).stem().string() + ".json";
  std::string missing;
  std::error_code error;
  for (const auto& folder : modelsDirs) {
    // The overload with an error code returns false for a folder that cannot be read, so the
    // search goes on to the next one.
    if (!std::filesystem::is_regular_file(folder / markerName, error)) continue;
    // The first installed folder with a marker decides. If files are missing there, the search
    // stops with an error and does not try the cache, since downloads go to the cache and would
    // not complete that folder.
    if (ArtifactUtils::allMarkerFilesPresent(folder, markerName, missing))
      return markArtifactVerified(artifactName, folder);
    internal(
        "marker file present but some files missing (in the 'modelsDir' aka static install dir: installer likely not "
        "configured correctly!): " +
        missing);
  }
  const auto cache = cache_versionedModelsDir();
  // An incomplete cache copy is only logged. Control then reaches the throw below, which makes
  // fetchArtifacts install the artifact anew.
  if (std::filesystem::is_regular_file(cache / markerName, error)) {
    if (ArtifactUtils::allMarkerFilesPresent(cache, markerName, missing))
      return markArtifactVerified(artifactName, cache);
    g_logWarning("Artifact " + artifactName + " is incomplete in the cache (" + missing +
                 "): it will be downloaded again");
  }
  throw Exception(Exception::PLUGIN, Exception::MODEL_FILES_MISSING, "");
}

void PluginContext::verifyArtifactAvailable(const ModelInfo& info) {
  if (!info.artifact) internal("expected model info to include artifact?");
  verifyArtifactAvailable(info.artifact->filename);
}

// Installs what the chosen model needs, the common artifact first. Unlike unload, it does not
// accept a model index of −1.
void PluginContext::fetchArtifacts(ML::Plugin::Host& host, void* ctx) {
  const int modelIndex = host.getIntParam(ctx, ML::Plugin::INT_MODEL_INDEX, 0);
  const ML::Plugin::Target target = host.getTarget(ctx);
  const int count = getNumAvailableModels(target);
  if (count == 0) internal("No available models for target. Model info likely not being loaded correctly!");
  if (modelIndex < 0 || modelIndex >= count) internal("Model idx out of range!");
  auto ensure = [&](const std::string& name, const std::string& sha256) {
    try {
      // The check locks and releases artifactMutex itself, so the lock is free again when
      // fetchAndExtractArtifact takes it. Errors other than missing files are passed on without a
      // download.
      verifyArtifactAvailable(name);
    } catch (const Exception& error) {
      if (error.type() != Exception::MODEL_FILES_MISSING) throw;
      fetchAndExtractArtifact(host, ctx, name, sha256);
    }
  };
  if (!commonArtifactName.empty()) ensure(commonArtifactName, commonArtifactSha256);
  const ModelInfo& info = modelInfos.at(target)[static_cast<size_t>(modelIndex)];
  // A model without an artifact is only a warning here, whereas render treats it as an internal
  // error.
  if (!info.artifact) {
    g_logWarning("Artifact name missing from model info on download models call?");
    return;
  }
  if (!info.artifact->filename.empty()) ensure(info.artifact->filename, info.artifact->sha256);
}

void PluginContext::fetchArtifact(ML::Plugin::Host& host, void* ctx, const std::filesystem::path& artifactsFolder,
                                  const std::string& artifactName) {
  // Declared before the stage is set, so its destructor returns the stage to NORMAL on every way
  // out, including a cancelled or failed download.
  StageReset reset{host, ctx};
  host.setPluginStage(ctx, ML::Plugin::FETCHING_ARTIFACT);
  if (artifactFetchStrategy == ArtifactFetchStrategy::Rclone) {
    // The rclone call is given neither the progress nor the cancel callback, so this path passes
    // on no progress and no cancel request.
    ArtifactUtils::fetchArtifactRclone(artifactsFolder, artifactName, artifactSource);
    return;
  }
  const ArtifactIO::Progress progress = [&](float fraction) { host.setProgress(ctx, fraction); };
  const ArtifactIO::Cancel cancel = [&] { return host.isRenderCancelled(ctx); };
  ArtifactUtils::fetchArtifactHttp(artifactsFolder, artifactName, artifactSource, progress, cancel);
}

void PluginContext::extractArtifact(ML::Plugin::Host& host, void* ctx, const std::filesystem::path& archive,
                                    const std::filesystem::path& modelsFolder, const std::string& sha256) {
  StageReset reset{host, ctx};
  host.setPluginStage(ctx, ML::Plugin::INSTALLING_ARTIFACT);
  const ArtifactIO::Progress progress = [&](float fraction) { host.setProgress(ctx, fraction); };
  const ArtifactIO::Cancel cancel = [&] { return host.isRenderCancelled(ctx); };
  // The hash comes before unpacking, so an archive refused here by an exception has written
  // nothing to the models folder.
  ArtifactUtils::verifyArtifactSha256(archive, sha256, cancel);
  ArtifactUtils::extractArtifact(archive, modelsFolder, progress, cancel);
}

void PluginContext::fetchAndExtractArtifact(ML::Plugin::Host& host, void* ctx, const std::string& artifactName,
                                            const std::string& sha256) {
  // The name becomes part of a path below, so it is checked before any folder is created or file
  // touched.
  if (!ArtifactUtils::isSafeArtifactName(artifactName)) internal("unsafe artifact name: " + artifactName);
  const auto artifacts = cache_artifactsDir(), models = cache_versionedModelsDir();
  const auto archive = artifacts / artifactName;
  // One thread at a time checks or installs artifacts: a download in progress holds every other check until it ends.
  // An artifact that another thread installed since this one's check is fetched and installed again.
  std::lock_guard lock(artifactMutex);
  std::filesystem::create_directories(artifacts);
  std::filesystem::create_directories(models);
  std::error_code error;
  // An archive already in the artifacts folder is used as it is, without a download; its hash is
  // still checked by extractArtifact.
  if (!std::filesystem::is_regular_file(archive, error)) fetchArtifact(host, ctx, artifacts, artifactName);
  extractArtifact(host, ctx, archive, models, sha256);
  // Reached only after unpacking has succeeded, since an exception above leaves the function first
  // and the archive stays.
  std::filesystem::remove(archive);
  const std::string markerName = std::filesystem::path(artifactName).stem().string() + ".json";
  std::string missing;
  // Looks at the unpacked files themselves, so an archive without its marker or with listed files
  // missing is an error here and is not recorded as verified.
  if (!ArtifactUtils::allMarkerFilesPresent(models, markerName, missing))
    internal("Artifact " + artifactName + " is incomplete after extracting it: " + missing);
  markArtifactVerified(artifactName, models);
}
