// Opening an inference backend library and the calls the kit makes through its `mlMain`.
#pragma once

#include "neural/backend/api/backend_api.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace ML {

/// One opened library; the last owner's release calls its shutdown entry and closes it.
template <class Call>
class DLL {
 public:
  /// Opens the library at `path` and resolves both entry points; throws std::runtime_error when it can't.
  static std::shared_ptr<DLL> create(const std::string& path);
  // Calls the shutdown entry if it was resolved, then closes the library. Pointers into the
  // library's code are invalid from then on.
  ~DLL();
  // Returns true or throws std::runtime_error, never false. Calling it again is cheap once both
  // entries are resolved.
  bool load();
  const std::string& path() const { return path_; }
  // Usable only while this object lives, so whoever calls it must keep a shared pointer to the
  // DLL.
  Backend::MainFunction mainEntry() const { return main_; }

 private:
  // Private so that instances come from create, which returns them loaded and under shared
  // ownership.
  explicit DLL(std::string path) : path_(std::move(path)) {}
  // Null until dlopen succeeds. It may be set while an entry below is still null, and load then
  // repeats just the symbol lookups.
  void* handle_ = nullptr;
  std::string path_;
  Backend::MainFunction main_ = nullptr;
  Backend::ShutdownFunction shutdown_ = nullptr;
};

// Pairs a library's path with its opened DLL. Copies share the same DLL, so the library is shut
// down when the last copy and any other owner are gone.
template <class Call>
struct Module {
  // Opens the library at once and lets create's exception through, so a constructed Module has
  // both entries resolved.
  explicit Module(const std::string& path) : path(path), dll(DLL<Call>::create(path)) {}
  std::string path;
  std::shared_ptr<DLL<Call>> dll;
};

using BackendModule = Module<Backend::ApiCall>;

namespace Util {
/// The backend library "lib" + "NeuralBackend_" + name beside the kit in `folder`.
std::string backendLibraryPath(const std::string& backendName, const std::string& folder);
}  // namespace Util

namespace Backend {

/// The base of the kit's calls: keeps the error text; every operation outside the call's mode throws.
class DefaultApiCall : public ApiCall {
 public:
  // The final classes override this and the operations of their own mode. What they leave alone
  // throws, so a backend that asks for something foreign to the call is stopped.
  int32_t callMode() const override;
  void setErrorMessage(Ptr<String> message) override;
  void init_setContext(const Ptr<Context>&) override;
  int32_t init_deviceId() const override;
  Ptr<String> init_cacheDir() const override;
  Ptr<String> init_modelsDir() const override;
  Logger* init_logger() override;
  Ptr<Context> getContext() override;
  void setModel(const Ptr<Model>&) override;
  Ptr<String> loadModel_pathName() const override;
  Ptr<String> loadModel_optionsJson() const override;
  void setTensor(const Ptr<Tensor>&) override;
  Ptr<ShapeArray> createTensor_shape() const override;
  DataType createTensor_dataType() const override;
  void addAvailableDevice(Ptr<String>) override;
  void setPreferredDevice(int32_t) override;
  void setLibsString(Ptr<String>) override;
  void setDisplayName(Ptr<String>) override;

  /// Success, or the exception of a failed status: cancellation, host error, or internal error.
  void handleStatus(Status status, const std::string& context) const;
  // The last text the backend set, or empty if it set none.
  const std::string& errorMessage() const { return errorMessage_; }

 protected:
  DefaultApiCall() = default;
  // Protected, so a call can't be deleted through a pointer to this class; it is destroyed as its
  // final type.
  ~DefaultApiCall() = default;
  /// Runs the call through the module's entry and raises what the status says.
  void dispatch(BackendModule& module, const std::string& context);

 private:
  std::string errorMessage_;
};

// Starts a backend with its device, folders and logger, and receives the context that model
// loading and tensor creation are given later.
class InitCall final : public DefaultApiCall {
 public:
  InitCall(BackendModule& module, int32_t deviceId, const std::filesystem::path& cacheDir,
           const std::vector<std::filesystem::path>& modelsDirs, Logger* logger);
  int32_t callMode() const override { return INITIALIZE; }
  // Called by the backend while the constructor is still in dispatch; context() reads the result
  // afterwards.
  void init_setContext(const Ptr<Context>& context) override { context_ = context; }
  int32_t init_deviceId() const override { return deviceId_; }
  Ptr<String> init_cacheDir() const override { return cacheDir_; }
  Ptr<String> init_modelsDir() const override { return modelsDirs_; }
  Logger* init_logger() override { return logger_; }
  const Ptr<Context>& context() const { return context_; }

 private:
  Ptr<Context> context_;
  int32_t deviceId_;
  Ptr<String> cacheDir_;
  // The list of folders joined into one string, since the interface passes a single text.
  Ptr<String> modelsDirs_;
  // Borrowed: this class never deletes it, so the caller must keep the logger alive for as long as
  // the backend may use it.
  Logger* logger_;
};

// Loads one model into an existing context. A failure raises an exception that names the model's
// path, and the result is read from model().
class LoadModelCall final : public DefaultApiCall {
 public:
  LoadModelCall(BackendModule& module, Ptr<Context> context, const std::string& path, const std::string& optionsJson);
  int32_t callMode() const override { return LOAD_MODEL; }
  // The backend fetches the context through this method, which is why it is stored before dispatch
  // runs.
  Ptr<Context> getContext() override { return context_; }
  void setModel(const Ptr<Model>& model) override { model_ = model; }
  Ptr<String> loadModel_pathName() const override { return path_; }
  Ptr<String> loadModel_optionsJson() const override { return options_; }
  const Ptr<Model>& model() const { return model_; }

 private:
  Ptr<Context> context_;
  Ptr<String> path_;
  Ptr<Model> model_;
  Ptr<String> options_;
};

// Creates one tensor of the given shape and type in a context. The backend reads both through the
// getters and returns the tensor through setTensor.
class CreateTensorCall final : public DefaultApiCall {
 public:
  CreateTensorCall(BackendModule& module, Ptr<Context> context, Ptr<ShapeArray> shape, DataType type);
  int32_t callMode() const override { return CREATE_TENSOR; }
  Ptr<Context> getContext() override { return context_; }
  void setTensor(const Ptr<Tensor>& tensor) override { tensor_ = tensor; }
  Ptr<ShapeArray> createTensor_shape() const override { return shape_; }
  DataType createTensor_dataType() const override { return type_; }
  const Ptr<Tensor>& tensor() const { return tensor_; }

 private:
  Ptr<Context> context_;
  Ptr<ShapeArray> shape_;
  DataType type_;
  Ptr<Tensor> tensor_;
};

// Asks a backend which devices it offers. It needs no context, so it can run before an InitCall.
class GetAvailableDevicesCall final : public DefaultApiCall {
 public:
  explicit GetAvailableDevicesCall(BackendModule& module);
  int32_t callMode() const override { return LIST_DEVICES; }
  // Called once for each device; the list keeps the order in which the backend reports them.
  void addAvailableDevice(Ptr<String> name) override { devices_.push_back(Text(name)); }
  // Stored as given, without a check against the size of the device list.
  void setPreferredDevice(int32_t index) override { preferredDevice_ = index; }
  void setLibsString(Ptr<String> text) override { libs_ = Text(text); }
  void setDisplayName(Ptr<String> text) override { displayName_ = Text(text); }
  const std::vector<std::string>& devices() const { return devices_; }
  int32_t preferredDevice() const { return preferredDevice_; }
  const std::string& libsString() const { return libs_; }
  const std::string& displayName() const { return displayName_; }

 private:
  std::vector<std::string> devices_;
  // Stays -1 when the backend names no preferred device, so test it before using it as an index.
  int32_t preferredDevice_ = -1;
  std::string libs_;
  std::string displayName_;
};

}  // namespace Backend
}  // namespace ML
