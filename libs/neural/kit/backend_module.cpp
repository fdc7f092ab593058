/*
 * Opens backend libraries and runs the kit's calls through their main entry. A call is an object
 * whose constructor stores the arguments and then passes the object itself to the library through
 * dispatch. The library reads the arguments and hands back results through the object's virtual
 * methods, and the status it returns becomes either a normal return or an exception. A call object
 * that has been constructed therefore holds the results of a call that succeeded.
 */
#include "neural/kit/backend_module.h"

#include "neural/backend/api/ml_exception.h"
#include "neural/kit/util.h"

#include <dlfcn.h>

#include <cstdio>
#include <stdexcept>

namespace ML {
namespace {

[[noreturn]] void throwModuleError(const std::string& message, const std::string& path) {
  throw std::runtime_error(message + ": " + path);
}

void printLoadError() {
  // dlerror clears the error as it returns it, so it is read once, straight after the failing
  // call. It can return null, which must not reach %s.
  const char* error = dlerror();
  std::printf("module load error: %s\n", error ? error : "");
}

}  // namespace

template <class Call>
std::shared_ptr<DLL<Call>> DLL<Call>::create(const std::string& path) {
  // The constructor is private, which rules out make_shared. If load throws, the shared pointer
  // destroys the object and so closes a library that was already opened.
  std::shared_ptr<DLL> dll(new DLL(path));
  dll->load();
  return dll;
}

template <class Call>
bool DLL<Call>::load() {
  // dispatch calls this before every call, so a library that is already resolved returns at once.
  if (handle_ && main_ && shutdown_) return true;
  if (!handle_) {
    // RTLD_LOCAL keeps this library's symbols from being used to resolve those of libraries loaded
    // later.
    handle_ = dlopen(path_.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!handle_) {
      printLoadError();
      throwModuleError("Could not load dynamic library", path_);
    }
  }
  // Both entries are looked up before either throw, so the log names both when both are missing.
  main_ = reinterpret_cast<Backend::MainFunction>(dlsym(handle_, EntryPoint::main));
  if (!main_) printLoadError();
  shutdown_ = reinterpret_cast<Backend::ShutdownFunction>(dlsym(handle_, EntryPoint::shutdown));
  if (!shutdown_) printLoadError();
  if (!main_) throwModuleError("Could not find dynamic library main function", path_);
  if (!shutdown_) throwModuleError("Could not find dynamic library shutdown function", path_);
  return true;
}

template <class Call>
DLL<Call>::~DLL() {
  if (!handle_) return;
  // Must run before dlclose, which may unmap the code that shutdown_ points to.
  if (shutdown_) shutdown_();
  main_ = nullptr;
  shutdown_ = nullptr;
  dlclose(handle_);
  handle_ = nullptr;
}

// The member definitions live in this source file, so other files can link only against the
// instantiation made here. Another Call type needs its own line.
template class DLL<Backend::ApiCall>;

std::string Util::backendLibraryPath(const std::string& backendName, const std::string& folder) {
  return getLibraryPath("NeuralBackend_" + backendName, folder);
}

namespace Backend {
namespace {
[[noreturn]] void notThisMode() { throw std::runtime_error("Function in DefaultHost should not be called"); }
}  // namespace

int32_t DefaultApiCall::callMode() const { notThisMode(); }
void DefaultApiCall::setErrorMessage(Ptr<String> message) { errorMessage_ = Text(message); }
void DefaultApiCall::init_setContext(const Ptr<Context>&) { notThisMode(); }
int32_t DefaultApiCall::init_deviceId() const { notThisMode(); }
Ptr<String> DefaultApiCall::init_cacheDir() const { notThisMode(); }
Ptr<String> DefaultApiCall::init_modelsDir() const { notThisMode(); }
Logger* DefaultApiCall::init_logger() { notThisMode(); }
Ptr<Context> DefaultApiCall::getContext() { notThisMode(); }
void DefaultApiCall::setModel(const Ptr<Model>&) { notThisMode(); }
Ptr<String> DefaultApiCall::loadModel_pathName() const { notThisMode(); }
Ptr<String> DefaultApiCall::loadModel_optionsJson() const { notThisMode(); }
void DefaultApiCall::setTensor(const Ptr<Tensor>&) { notThisMode(); }
Ptr<ShapeArray> DefaultApiCall::createTensor_shape() const { notThisMode(); }
DataType DefaultApiCall::createTensor_dataType() const { notThisMode(); }
void DefaultApiCall::addAvailableDevice(Ptr<String>) { notThisMode(); }
void DefaultApiCall::setPreferredDevice(int32_t) { notThisMode(); }
void DefaultApiCall::setLibsString(Ptr<String>) { notThisMode(); }
void DefaultApiCall::setDisplayName(Ptr<String>) { notThisMode(); }

void DefaultApiCall::handleStatus(Status status, const std::string& context) const {
  if (status == OK) return;
  if (status == CANCELLED) throw Exception(Exception::BACKEND, Exception::CANCEL, "");
  // With context "Error loading model: a.bin" and the backend's text "bad header" the message is
  // "Error loading model: a.bin: bad header". The text has to be set before the entry returns.
  const std::string message = context.empty() ? errorMessage_ : context + ": " + errorMessage_;
  throw Exception(Exception::BACKEND, status == HOST_ERROR ? Exception::HOST : Exception::INTERNAL, message);
}

void DefaultApiCall::dispatch(BackendModule& module, const std::string& context) {
  module.dll->load();
  const MainFunction entry = module.dll->mainEntry();
  // A missing entry is treated as an internal error instead of being called.
  const auto status = entry ? static_cast<Status>(entry(this, nullptr)) : INTERNAL_ERROR;
  handleStatus(status, context);
}

InitCall::InitCall(BackendModule& module, int32_t deviceId, const std::filesystem::path& cacheDir,
                   const std::vector<std::filesystem::path>& modelsDirs, Logger* logger)
    : deviceId_(deviceId),
      cacheDir_(MakeString(cacheDir.string())),
      modelsDirs_(MakeString(Util::joinModelsDirs(modelsDirs))),
      logger_(logger) {
  // Runs in the constructor body, once all members are set, because the backend calls back into
  // this object before dispatch returns. The same holds for the other calls.
  dispatch(module, "");
}

LoadModelCall::LoadModelCall(BackendModule& module, Ptr<Context> context, const std::string& path,
                             const std::string& optionsJson)
    : context_(std::move(context)), path_(MakeString(path)), options_(MakeString(optionsJson)) {
  dispatch(module, "Error loading model: " + path);
}

CreateTensorCall::CreateTensorCall(BackendModule& module, Ptr<Context> context, Ptr<ShapeArray> shape, DataType type)
    : context_(std::move(context)), shape_(std::move(shape)), type_(type) {
  dispatch(module, "");
}

GetAvailableDevicesCall::GetAvailableDevicesCall(BackendModule& module) { dispatch(module, ""); }

}  // namespace Backend
}  // namespace ML
