#include "neural/backend/api/backend_api.h"
#include "neural/backend/api/ml_exception.h"
#include "neural/backend/api/models_dirs.h"
#include "neural/kit/entry.h"
#include "neural/kit/host_calls.h"
#include "neural/kit/log.h"
#include "neural/kit/plugin_context.h"
#include "neural/kit/util.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

using ML::Exception;

const char* const EntryPoint::main = "mlMain";
const char* const EntryPoint::shutdown = "mlShutdown";

/// The kit's own logger: the host's logger at the level it reported when the kit first started.
class PluginLogger : public ML::Logger {
 public:
  explicit PluginLogger(Level level) : level_(level) {}
  Level getLogLevel() const override { return level_; }
  void log(ML::Ptr<ML::String> line) override;

 private:
  Level level_;
};

// The library's process-wide state, visible from outside under these names.
/// Guards the making of the loggers and the context, and the context's deletion.
NEURAL_KIT_EXPORT std::mutex ctxCreateLock;
/// The logger of the host that started the kit; not owned, and forgotten at shutdown, when that host may go away.
NEURAL_KIT_EXPORT std::atomic<ML::Logger*> g_hostLogger;
/// Made once, at the host logger's level then, and kept as long as the library.
NEURAL_KIT_EXPORT std::unique_ptr<PluginLogger> g_pluginLogger;
/// Shared: every request holds the context for its whole length, so a shutdown on another thread frees it only
/// after the last request using it has ended.
NEURAL_KIT_EXPORT std::shared_ptr<PluginContext> pluginCtx;

std::mutex ctxCreateLock;
std::atomic<ML::Logger*> g_hostLogger{nullptr};
std::unique_ptr<PluginLogger> g_pluginLogger;
std::shared_ptr<PluginContext> pluginCtx;

void PluginLogger::log(ML::Ptr<ML::String> line) {
  if (ML::Logger* host = g_hostLogger.load()) host->log(line);
}

namespace {

std::shared_ptr<PluginContext> currentContext() {
  std::lock_guard lock(ctxCreateLock);
  return pluginCtx;
}

/// An internal error of the kit, its text led by the place in the code where it arose.
Exception internalError(const std::string& message, std::source_location where = std::source_location::current()) {
  return Exception(Exception::PLUGIN, Exception::INTERNAL, ML::Util::sourcePrefix(where) + message);
}
[[noreturn]] void internal(const std::string& message, std::source_location where = std::source_location::current()) {
  throw internalError(message, where);
}

// The query functions are called through plain pointers at any time: without a context they answer nothing.
int32_t getNumBackends() {
  const auto context = currentContext();
  return context ? static_cast<int32_t>(context->availableBackends.details.size()) : 0;
}
ML::Ptr<ML::String> getBackendName(int32_t backend) {
  const auto context = currentContext();
  return ML::MakeString(context ? context->getAvailableBackendName(backend) : "");
}
ML::Ptr<ML::String> getBackendDisplayName(int32_t backend) {
  const auto context = currentContext();
  return ML::MakeString(context ? context->getAvailableBackendDisplayName(backend) : "");
}
int32_t getNumDevices(int32_t backend) {
  const auto context = currentContext();
  return context ? context->availableBackends.getNumAvailableDevices(backend) : 0;
}
ML::Ptr<ML::String> getDeviceName(int32_t backend, int32_t device) {
  const auto context = currentContext();
  return ML::MakeString(context ? context->getDeviceName(backend, device) : "");
}
ML::Ptr<ML::String> getBackendLibsStr(int32_t backend) {
  const auto context = currentContext();
  if (!context) return ML::MakeString("");
  // Nothing may be thrown back through the host's pointer: a backend without an entry is named in the log instead.
  try {
    return ML::MakeString(context->getAvailableBackendLibsStr(backend));
  } catch (const std::out_of_range& error) {
    g_logWarning(std::string("No libs text for backend ") + std::to_string(backend) + ": " + error.what());
    return ML::MakeString("");
  }
}
int32_t getDefaultBackend() {
  const auto context = currentContext();
  return context ? context->availableBackends.getPreferredBackendIdx() : -1;
}
int32_t getDefaultDevice(int32_t backend) {
  const auto context = currentContext();
  return context ? context->getPreferredDeviceIdx(backend) : -1;
}
int32_t getPluginParamInt(ML::Plugin::Target target, int32_t parameter, int32_t modelIndex) {
  const auto context = currentContext();
  return context ? context->getPluginParamInt(target, parameter, modelIndex) : -1;
}
ML::Ptr<ML::String> getPluginParamString(ML::Plugin::Target target, int32_t parameter, int32_t modelIndex) {
  const auto context = currentContext();
  return context ? context->getPluginParamString(target, parameter, modelIndex) : ML::MakeString("");
}

std::shared_ptr<PluginContext> startUp(ML::Plugin::Host& host, void* ctx, int32_t mode) {
  std::lock_guard lock(ctxCreateLock);
  if (mode == ML::Plugin::INITIALIZE || !g_hostLogger) {
    g_hostLogger = host.getLogger();
    if (!g_hostLogger) internal("Host must provide logger via getLogger()");
  }
  if (!g_pluginLogger) g_pluginLogger = std::make_unique<PluginLogger>(g_hostLogger.load()->getLogLevel());
  // Put back at each start: whoever took the kit's lines in between may have left none in its place.
  if (ML::pluginLogger() != g_pluginLogger.get()) ML::setPluginLogger(g_pluginLogger.get());
  if (!pluginCtx) {
    g_logInfo(std::string("Initializing.. Build ID: ") + kPluginBuildId);
    const auto folders =
        ML::Util::splitModelsDirs(ML::Util::getStr(host.getStringParam(ctx, ML::Plugin::STRING_MODELS_FOLDERS, 0)));
    const std::string cache = ML::Util::getStr(host.getStringParam(ctx, ML::Plugin::STRING_CACHE_FOLDER, 0));
    pluginCtx = std::make_shared<PluginContext>(folders, cache);
  }
  return pluginCtx;
}

}  // namespace

int NeuralKitInterface() { return kNeuralKitInterface; }

ML::Status mlMain(ML::Plugin::Host* host, void* ctx) {
  if (!host) {
    // Logged as the other failures are, though there is no host to tell.
    if (ML::pluginLogger()) g_logException(internalError("No host provided").what());
    return ML::INTERNAL_ERROR;
  }
  try {
    const int32_t mode = host->getHostCallMode(ctx);
    const std::shared_ptr<PluginContext> context = startUp(*host, ctx, mode);
    switch (mode) {
      case ML::Plugin::INITIALIZE: break;
      case ML::Plugin::REGISTER_QUERY_SUITES:
        host->setQuerySuites(ctx,
                             {getNumBackends, getBackendName, getBackendDisplayName, getNumDevices, getDeviceName,
                              getBackendLibsStr, getDefaultBackend, getDefaultDevice},
                             {getPluginParamInt, getPluginParamString, nullptr});
        break;
      case ML::Plugin::PREPARE_RENDER:
      case ML::Plugin::RENDER: {
        const bool prepare = mode == ML::Plugin::PREPARE_RENDER;
        if (HostCalls::checkMode() == 0) {
          context->render(*host, ctx, prepare);
        } else {
          HostCalls::CheckedHost checked(*host);
          context->render(checked, ctx, prepare);
        }
        break;
      }
      case ML::Plugin::UNLOAD_MODELS: context->unload(*host, ctx); break;
      case ML::Plugin::FETCH_ARTIFACTS: context->fetchArtifacts(*host, ctx); break;
      default: internal("Unknown call mode provided by host");
    }
    return ML::OK;
  } catch (const Exception& error) {
    if (error.type() == Exception::CANCEL) return ML::CANCELLED;
    if (error.type() == Exception::MODEL_FILES_MISSING) return ML::MODEL_FILES_MISSING;
    g_logException(error.what());
    host->setErrorMessage(ctx, ML::MakeString(error.what()));
    if (error.origin() == Exception::PLUGIN)
      return error.type() == Exception::HOST ? ML::HOST_ERROR : ML::INTERNAL_ERROR;
    return error.type() == Exception::INTERNAL ? ML::BACKEND_ERROR : ML::INTERNAL_ERROR;
  } catch (...) {
    const std::string message = ML::Util::getCurrentErrorMessage();
    g_logException(message);
    host->setErrorMessage(ctx, ML::MakeString(message));
    return ML::INTERNAL_ERROR;
  }
}

void mlShutdown() {
  std::shared_ptr<PluginContext> context;
  {
    std::lock_guard lock(ctxCreateLock);
    context = std::move(pluginCtx);
    g_hostLogger = nullptr;
  }
  // Freed here, or by the last request still holding it.
}
