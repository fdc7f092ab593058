#include "engine/ml/plugin_host.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "core/base/folders.h"
#include "core/base/log.h"
#include "engine/ml/flow_field.h"
#include "engine/ml/ml_operators.h"

std::string ModelStoreAddress() {
  const char* address = std::getenv(kModelStoreVariable);
  return address ? address : "";
}

MLHostRequest::MLHostRequest() = default;
MLHostRequest::~MLHostRequest() = default;

RString DescribeException(std::exception_ptr error) {
  RString text;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    text = std::string("Error: ") + e.what();
  } catch (const std::string& thrown) {
    text = "Error: " + thrown;
  } catch (const char* thrown) {
    text = std::string("Error: ") + (thrown ? thrown : "");
  } catch (...) {
    text = "Unknown Error";
  }
  LogInfo(text);
  return text;
}

// The learned features need macOS 12 on a Mac. Other systems have no such gate, and the backend reads their own
// release, so the version variable is left alone there.
bool IsMLSupportedOS() {
#ifdef __APPLE__
  static const bool supported = [] {
    OSVERSIONINFO version;
    GetVersionEx(&version);
    const unsigned major = version.dwMajorVersion, minor = version.dwMinorVersion;
    setenv("QLN_ML_OVERRIDE_OSX_VERSION", (std::to_string(major) + "." + std::to_string(minor)).c_str(), 1);
    return major >= 12;
  }();
  return supported;
#else
  return true;
#endif
}

const char* MLStatusText(int status) {
  switch (status) {
    case ML::CANCELLED: return "cancelled";
    case ML::HOST_ERROR: return "host error";
    case ML::BACKEND_ERROR: return "compute backend error";
    case ML::INTERNAL_ERROR: return "internal ML plugin error";
    case ML::MODEL_FILES_MISSING: return "model files missing";
    default: return "unrecognised status";
  }
}

void CheckMLStatus(const std::string& operation, int status, const std::string& message) {
  if (status == ML::OK) return;
  std::string line = "Mask ML: " + operation + " - " + MLStatusText(status);
  if (!message.empty()) line += ": " + message;
  if (status == ML::CANCELLED) {
    LogQuietText(line);
  } else {
    LogError(line);
  }
}

namespace {

std::mutex g_locationLock;
MLPluginLocation g_location;
/// Counts the changes of the place: a host started before the last one starts again.
std::atomic<uint64_t> g_placeChanges{0};
/// For each plug-in library loaded, the change of place it was last started for. A plug-in keeps one context for
/// every host, made from the folders of the first host to call it, so it is shut down once after each change and
/// its next call makes the context anew.
std::map<void*, uint64_t> g_pluginStartedFor;

}  // namespace

void SetMLPluginLocation(MLPluginLocation location) {
  std::lock_guard lock(g_locationLock);
  if (location.libraryFolder == g_location.libraryFolder && location.modelsFolder == g_location.modelsFolder) return;
  g_location = std::move(location);
  ++g_placeChanges;
}

MLPluginLocation GetMLPluginLocation() {
  std::lock_guard lock(g_locationLock);
  MLPluginLocation location = g_location;
  if (location.libraryFolder.empty()) location.libraryFolder = SupportFolder() + "/ml_sdk";
  if (location.modelsFolder.empty()) location.modelsFolder = SupportFolder() + "/ml_sdk/models";
  return location;
}

std::string MLCacheDirectory::Path() { return CachesFolder() + "/MLCache"; }

// The folder also holds what the plug-in installs: the downloaded archives ("artifacts") and the models extracted
// from them, which must survive. Only the compute cache below it ("cache") is emptied.
void MLCacheDirectory::deleteTempFiles() {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path folder = fs::path(Path()) / "cache";
  if (!fs::is_directory(folder, error)) return;
  try {
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) fs::remove_all(entry.path(), error);
  } catch (const std::exception& e) {
    LogError(std::string("MLCacheDirectory::deleteTempFiles() ") + e.what());
  }
}

// The library stays mapped until the process ends: the plug-in's backend keeps threads and statics of its own, which
// may outlive the host at exit.
struct VOZiviziHost::Library {
  void* handle = nullptr;
};

VOZiviziHost::VOZiviziHost(std::optional<ML::Plugin::Target> target, const std::string& libraryFile)
    : libraryFile_(libraryFile), target_(target) {
  if (!IsMLSupportedOS()) return;
  Start();
}

void VOZiviziHost::Start() {
  placeChange_ = g_placeChanges.load();
  std::error_code error;
  cacheFolder_ = MLCacheDirectory::Path();
  if (!std::filesystem::exists(cacheFolder_, error)) std::filesystem::create_directories(cacheFolder_, error);
  const MLPluginLocation location = GetMLPluginLocation();
  modelsFolder_ = location.modelsFolder;
  const std::string path = location.libraryFolder + "/" + libraryFile_;
  if (path != libraryPath_) {
    mlMain_ = nullptr, mlShutdown_ = nullptr;
    library_.reset();
    libraryPath_ = path;
    LoadPlugin(path);
  }
  if (library_ && library_->handle) {
    std::lock_guard lock(g_locationLock);
    const auto [started, first] = g_pluginStartedFor.try_emplace(library_->handle, placeChange_);
    if (!first && started->second != placeChange_) {
      started->second = placeChange_;
      if (mlShutdown_) mlShutdown_();
    }
  }

  {
    // What the plug-in lists at the new place replaces what it listed before.
    std::lock_guard lock(modelsLock_);
    models_.clear();
  }
  MLHostRequest request;
  request.callMode = ML::Plugin::REGISTER_QUERY_SUITES;
  if (CallPlugin(request) != ML::OK) LogError("Mask ML: failed to query the available ML models");
  request.callMode = ML::Plugin::INITIALIZE;
  if (CallPlugin(request) != ML::OK) LogError("Mask ML: failed to initialise the ML engine");
}

void VOZiviziHost::LoadPlugin(const std::string& path) {
  auto library = std::make_unique<Library>();
  library->handle = dlopen(path.c_str(), RTLD_LOCAL | RTLD_LAZY);
  if (!library->handle) {
    std::fprintf(stderr, "%s\n", dlerror());
    LogError("Mask ML: failed to load the ML plugin from " + path);
    return;
  }
  mlMain_ = reinterpret_cast<MainEntry>(dlsym(library->handle, "mlMain"));
  mlShutdown_ = reinterpret_cast<ShutdownEntry>(dlsym(library->handle, "mlShutdown"));
  if (!mlMain_) LogError("Mask ML: failed to load the ML plugin from " + path);
  library_ = std::move(library);
}

// The idle thread goes first, so that nothing touches the cache while it is freed.
VOZiviziHost::~VOZiviziHost() { cache_.StopIdleThread(); }

void VOZiviziHost::FollowPlace() {
  if (g_placeChanges.load() != placeChange_ && IsMLSupportedOS()) {
    {
      std::lock_guard lock(cache_.Lock());
      cache_.Trim(0);
    }
    Start();
  }
}

int VOZiviziHost::CallPlugin(MLHostRequest& request) {
  FollowPlace();
  if (!mlMain_) {
    LogError("Mask ML: the ML plugin failed to load, so no ML features are available");
    return ML::INTERNAL_ERROR;
  }
  {
    // The plug-in gives no text for some failures (files missing, cancelled): an earlier call's text must not stand
    // in for this call's reason.
    std::lock_guard lock(errorLock_);
    lastError_ = {};
  }
  try {
    int status = mlMain_(this, &request);
    // Files of the model that are missing come from the model store when one is named, and the call is made again.
    const bool rendering = request.callMode == ML::Plugin::PREPARE_RENDER || request.callMode == ML::Plugin::RENDER;
    if (status == ML::MODEL_FILES_MISSING && rendering && !ModelStoreAddress().empty()) {
      LogInfo("Mask ML: fetching the model's files from " + ModelStoreAddress());
      const int mode = request.callMode;
      request.callMode = ML::Plugin::FETCH_ARTIFACTS;
      const int fetched = mlMain_(this, &request);
      request.callMode = mode;
      CheckMLStatus("fetch", fetched, fetched == ML::OK ? std::string() : LastPluginError());
      if (fetched == ML::OK) status = mlMain_(this, &request);
    }
    // The line gives the status alone: the operators show the plug-in's own text where they report the failure.
    CheckMLStatus("render", status, std::string());
    return status;
  } catch (...) {
    LogError("Mask ML: " + DescribeException(std::current_exception()));
    return ML::INTERNAL_ERROR;
  }
}

std::vector<MLModelInfo> VOZiviziHost::Models() {
  FollowPlace();
  std::lock_guard lock(modelsLock_);
  return models_;
}

std::string VOZiviziHost::LastPluginError() const {
  std::lock_guard lock(errorLock_);
  return ML::Text(lastError_);
}
