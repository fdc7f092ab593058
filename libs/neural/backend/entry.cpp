/*
 * Serves the library's requests: mlMain reads the mode from the call object and picks a handler,
 * which takes its arguments from that object and puts its result back there. Handlers report
 * failure by throwing, and mlMain turns this into a status and an error message. Loading a model
 * and creating a tensor need the context that an earlier initialise call made; listing devices
 * doesn't.
 */
#include "neural/backend/api/backend_api.h"
#include "neural/backend/api/model_files.h"
#include "neural/backend/backend.h"

#include <atomic>
#include <cstdio>

using namespace ML;

// These strings must match the exported function names, which extern "C" keeps unmangled.
const char* const EntryPoint::main = "mlMain";
const char* const EntryPoint::shutdown = "mlShutdown";
using neural::backend::MLBackendContext;

// Null until the first initialise call, and g_log drops messages until then. The caller must keep
// the logger alive as long as anything may log.
Logger* g_hostLogger = nullptr;

namespace {

constexpr const char* kResizePrefix = "imgcvt/resize_";

/// A request the backend can't serve: the caller reports it as a host error.
[[noreturn]] void requestError(const std::string& message,
                               std::source_location where = std::source_location::current()) {
  Util::fail(message, Exception::HOST, Exception::BACKEND, where);
}

// A context of another class fails the cast and is refused before any member of MLBackendContext
// is used.
Ptr<MLBackendContext> ownContext(const Ptr<Backend::Context>& context) {
  // Contexts handed back must be ones this library made.
  auto* own = dynamic_cast<MLBackendContext*>(context.get());
  if (!own) requestError("Context was not made by this backend");
  return Ptr<MLBackendContext>(own);
}

// The logger is stored first so that the messages below reach it; it stays in place even if making
// the context throws.
void initialize(Backend::ApiCall& call) {
  // Every model context initialises the library, from whichever thread renders; the logger is read meanwhile.
  std::atomic_ref(g_hostLogger).store(call.init_logger());
  g_logInfo(std::string("Initializing. Build ID: ") + neural::backend::kBuildId);
  const int32_t deviceId = call.init_deviceId();
  Ptr<String> modelsDir = call.init_modelsDir();
  Ptr<String> cacheDir = call.init_cacheDir();
  Ptr<Backend::Context> context(new MLBackendContext(deviceId, modelsDir, cacheDir));
  call.init_setContext(context);
}

void loadModel(Backend::ApiCall& call) {
  Ptr<Backend::Context> given = call.getContext();
  if (!given) requestError("No context provided for load model call");
  Ptr<MLBackendContext> context = ownContext(given);
  // The version is known only under an override: "11.7" gives 11 and is refused, while 12 or no
  // override passes.
  if (const auto major = context->macosMajor(); major && *major < 12)
    requestError("Minimum supported macOS is " + std::to_string(12) + ", detected " + std::to_string(*major));
  const std::string name = Text(call.loadModel_pathName());
  // The prefix is 14 characters long. Such names are built in: no folder is searched and the
  // options aren't read.
  if (name.size() >= 14 && name.starts_with(kResizePrefix)) {
    call.setModel(neural::backend::makeResizeModel(name));
    return;
  }
  const auto file = neural::backend::findModelFile(Util::splitModelsDirs(Text(context->modelsDir())), name);
  if (!file) requestError("Couldnt find model: " + name);
  const std::string options = Text(call.loadModel_optionsJson());
  call.setModel(neural::backend::makeFileModel(context, *file, options));
}

void createTensor(Backend::ApiCall& call) {
  Ptr<Backend::Context> given = call.getContext();
  if (!given) requestError("No context provided for create tensor call");
  Ptr<MLBackendContext> context = ownContext(given);
  Ptr<ShapeArray> shapeArray = call.createTensor_shape();
  const DataType type = call.createTensor_dataType();
  std::vector<int64_t> shape;
  // Without a shape array the shape stays empty, which means no dimensions.
  if (shapeArray)
    for (size_t i = 0; i < shapeArray->length(); ++i) shape.push_back((*shapeArray)[static_cast<int>(i)]);
  call.setTensor(neural::backend::makeTensor(context, type, shape));
}

void listDevices(Backend::ApiCall& call) {
  call.addAvailableDevice(MakeString(neural::backend::CoreML::getDeviceInfo()));
  // Index 0 is the one device added above, and the same index a context reports.
  call.setPreferredDevice(0);
  call.setDisplayName(MakeString("CoreML/Torch"));
  call.setLibsString(MakeString("torch 2.9.1 / torchvision 0.24.1"));
}

}  // namespace

// A null call has nowhere to put a message, so only the status tells of it. Cancellation also sets
// no message. Reading the mode is inside the try, so a failure there is reported like one in a
// handler.
int32_t mlMain(Backend::ApiCall* call, void*) {
  if (!call) return HOST_ERROR;
  try {
    const int32_t mode = call->callMode();
    switch (mode) {
      case Backend::INITIALIZE: initialize(*call); break;
      case Backend::LOAD_MODEL: loadModel(*call); break;
      case Backend::CREATE_TENSOR: createTensor(*call); break;
      case Backend::LIST_DEVICES: listDevices(*call); break;
      default: requestError("Unknown call mode: " + std::to_string(mode));
    }
    return OK;
  } catch (const Exception& error) {
    if (error.type() == Exception::CANCEL) return CANCELLED;
    call->setErrorMessage(MakeString(error.what()));
    return error.type() == Exception::HOST ? HOST_ERROR : INTERNAL_ERROR;
  } catch (...) {
    call->setErrorMessage(MakeString(Util::getCurrentErrorMessage()));
    return INTERNAL_ERROR;
  }
}

// Nothing to stop here: each worker thread belongs to its context and ends with it.
void mlShutdown() {}

void g_log(const std::string& message, Logger::Level level) {
  Logger* logger = std::atomic_ref(g_hostLogger).load();
  if (!logger || level > logger->getLogLevel()) return;
  static constexpr const char* kLetters[] = {"E", "W", "I", "V"};
  const char* letter = level >= 0 && level <= 3 ? kLetters[level] : "?";
  logger->log(MakeString(std::string("[NeuralBackend_coreml] [") + letter + "] " + message));
}
void g_logException(const std::string& message) { g_log(message, Logger::ERROR); }
void g_logWarning(const std::string& message) { g_log(message, Logger::WARNING); }
void g_logInfo(const std::string& message) { g_log(message, Logger::INFO); }
void g_logVerbose(const std::string& message) { g_log(message, Logger::VERBOSE); }
