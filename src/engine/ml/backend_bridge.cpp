#include "engine/ml/backend_bridge.h"

#include <dlfcn.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <source_location>

#include "core/base/log.h"
#include "engine/ml/plugin_host.h"

const char* const EntryPoint::main = "mlMain";
const char* const EntryPoint::shutdown = "mlShutdown";

namespace {

std::string Where(const std::source_location& where = std::source_location::current()) {
  return std::string(where.file_name()) + ":" + std::to_string(where.line()) + ": ";
}

/// The program's side of one backend call: the inputs of its mode, and what the backend hands back.
class APICallReceiver : public ML::Backend::ApiCall {
 public:
  explicit APICallReceiver(int32_t mode) : mode(mode) {}

  int32_t callMode() const override { return mode; }
  void setErrorMessage(ML::Ptr<ML::String> message) override { errorMessage = std::move(message); }
  void init_setContext(const ML::Ptr<ML::Backend::Context>& value) override { context = value; }
  int32_t init_deviceId() const override { return deviceId; }
  ML::Ptr<ML::String> init_cacheDir() const override { return cacheDir; }
  ML::Ptr<ML::String> init_modelsDir() const override { return modelsDir; }
  ML::Logger* init_logger() override { return nullptr; }
  ML::Ptr<ML::Backend::Context> getContext() override { return context; }
  void setModel(const ML::Ptr<ML::Backend::Model>& value) override { model = value; }
  ML::Ptr<ML::String> loadModel_pathName() const override { return pathName; }
  ML::Ptr<ML::String> loadModel_optionsJson() const override { return optionsJson; }
  void setTensor(const ML::Ptr<ML::Backend::Tensor>& value) override { tensor = value; }
  ML::Ptr<ML::ShapeArray> createTensor_shape() const override { return shape; }
  ML::DataType createTensor_dataType() const override { return dataType; }
  void addAvailableDevice(ML::Ptr<ML::String> name) override { devices.push_back(ML::Text(name)); }
  void setPreferredDevice(int32_t index) override { preferredDevice = index; }
  void setLibsString(ML::Ptr<ML::String>) override {}
  void setDisplayName(ML::Ptr<ML::String>) override {}

  int32_t mode;
  ML::Ptr<ML::String> errorMessage;
  ML::Ptr<ML::Backend::Context> context;
  int32_t deviceId = 0;
  ML::Ptr<ML::String> cacheDir, modelsDir, pathName, optionsJson;
  ML::Ptr<ML::Backend::Model> model;
  ML::Ptr<ML::Backend::Tensor> tensor;
  ML::Ptr<ML::ShapeArray> shape;
  ML::DataType dataType = ML::DataType(0);
  std::vector<std::string> devices;
  int32_t preferredDevice = 0;
};

}  // namespace

namespace {

void PrintLoadError() {
  const char* error = dlerror();
  std::printf("module load error: %s\n", error ? error : "");
}

}  // namespace

/// An opened backend library; the last share calls its shutdown and closes it.
struct BackendInstance::Library {
  explicit Library(const std::string& path) : path(path) {
    handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!handle) {
      PrintLoadError();
      throw std::runtime_error("Could not load dynamic library: " + path);
    }
    main = reinterpret_cast<ML::Backend::MainFunction>(dlsym(handle, EntryPoint::main));
    if (!main) PrintLoadError();
    shutdown = reinterpret_cast<ML::Backend::ShutdownFunction>(dlsym(handle, EntryPoint::shutdown));
    if (!shutdown) PrintLoadError();
    if (!main || !shutdown) {
      dlclose(handle);
      if (!main) throw std::runtime_error("Could not find dynamic library main function: " + path);
      throw std::runtime_error("Could not find dynamic library shutdown function: " + path);
    }
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  // The instance's own library is kept for the life of the process; a library opened only to list its devices is
  // shut down and closed once it has answered.
  ~Library() {
    shutdown();
    dlclose(handle);
  }
  std::string path;
  void* handle = nullptr;
  ML::Backend::MainFunction main = nullptr;
  ML::Backend::ShutdownFunction shutdown = nullptr;
};

void BackendInstance::Call(ML::Backend::ApiCall& call) const {
  auto& receiver = static_cast<APICallReceiver&>(call);
  if (!library) throw std::runtime_error("the learned features are not supported on this system");
  if (library->main(&call, nullptr) != 0) throw std::runtime_error(ML::Text(receiver.errorMessage));
}

void CheckBackendResult(const ML::Result<ML::Void>& result, std::source_location where) {
  if (result.status == ML::OK) return;
  if (result.status == ML::CANCELLED) throw ML::CancellationException();
  throw std::runtime_error(Where(where) + ML::Text(result.errorMessage));
}

namespace {

std::mutex g_backendLock;
BackendInstance* g_backend = nullptr;

std::string BackendPath(const std::string& name) {
  return GetMLPluginLocation().libraryFolder + "/libNeuralBackend_" + name + ".so";
}

}  // namespace

std::unique_ptr<BackendInstance> InitBackendInstance() {
  auto instance = std::make_unique<BackendInstance>();
  // On a system without the learned features the instance stays unavailable: it opens no library, and every call
  // into it fails.
  if (!IsMLSupportedOS()) return instance;
  std::error_code error;
  const std::string cache = MLCacheDirectory::Path();
  if (!std::filesystem::exists(cache, error)) std::filesystem::create_directories(cache, error);
  int32_t preferred = -1;
  for (const char* name : {"ort_dml", "ort_cuda", "ort_cpu", "coreml"}) {
    // Any entry at the path counts, a dangling link too: it is opened and fails with the load error.
    if (!std::filesystem::exists(std::filesystem::symlink_status(BackendPath(name), error))) continue;
    const auto library = std::make_shared<BackendInstance::Library>(BackendPath(name));
    APICallReceiver devices(ML::Backend::LIST_DEVICES);
    if (library->main(&devices, nullptr) != 0) throw std::runtime_error(ML::Text(devices.errorMessage));
    if (std::string(name) == "coreml" && !devices.devices.empty()) preferred = devices.preferredDevice;
  }
  instance->deviceIndex = preferred;
  instance->name = "coreml";
  instance->library = std::make_shared<BackendInstance::Library>(BackendPath(instance->name));
  APICallReceiver init(ML::Backend::INITIALIZE);
  init.deviceId = instance->deviceIndex;
  init.cacheDir = ML::MakeString(cache);
  init.modelsDir = ML::MakeString(GetMLPluginLocation().modelsFolder);
  instance->Call(init);
  instance->context = init.context;
  return instance;
}

BackendInstance& GetBackendInstance() {
  static std::atomic<BackendInstance*> ready{nullptr};
  if (BackendInstance* instance = ready.load()) return *instance;
  std::lock_guard lock(g_backendLock);
  if (!g_backend) g_backend = InitBackendInstance().release();  // kept for the life of the process
  ready = g_backend;
  return *g_backend;
}

std::shared_ptr<BackendModel> LoadBackendModel(BackendInstance& backend, const std::string& path,
                                               const std::string& optionsJson) {
  APICallReceiver call(ML::Backend::LOAD_MODEL);
  call.context = backend.context;
  call.pathName = ML::MakeString(path);
  call.optionsJson = ML::MakeString(optionsJson);
  backend.Call(call);
  if (!call.model) throw std::runtime_error(Where() + "Model is nullptr!");
  auto model = std::make_shared<BackendModel>(call.model);
  model->binding = CheckBackendResult(model->model->makeIoBinding());
  return model;
}

ML::Ptr<ML::Backend::Tensor> CreateBackendTensor(BackendInstance& backend, const std::vector<int64_t>& shape,
                                                 ML::DataType type) {
  ML::Ptr<ML::ShapeArray> dims(new ML::ShapeArrayImp);
  dims->resize(shape.size());
  for (size_t i = 0; i < shape.size(); ++i) (*dims)[int(i)] = shape[i];
  APICallReceiver call(ML::Backend::CREATE_TENSOR);
  call.context = backend.context;
  call.shape = dims;
  call.dataType = type;
  backend.Call(call);
  return call.tensor;
}

void RunBackendModel(BackendModel& model, std::vector<ML::Ptr<ML::Backend::Tensor>> inputs,
                     std::vector<ML::Ptr<ML::Backend::Tensor>> outputs) {
  std::lock_guard lock(model.lock);
  for (size_t i = 0; i < inputs.size(); ++i) CheckBackendResult(model.binding->bindInput(i, inputs[i]));
  for (size_t i = 0; i < outputs.size(); ++i) CheckBackendResult(model.binding->bindOutput(i, outputs[i]));
  CheckBackendResult(model.model->runModelWithIoBinding(model.binding));
}

HostTensor::HostTensor(int ndim, int n0, int n1, int n2, int n3)
    : ndim(ndim), n0(n0), n1(n1), n2(n2), n3(n3), count(int64_t(n0) * n1 * n2 * n3) {
  std::vector<int64_t> shape = {n0, n1, n2, n3};
  shape.resize(size_t(std::max(ndim, 0)), 0);
  try {
    tensor = CreateBackendTensor(GetBackendInstance(), shape, ML::DataType::F32);
  } catch (...) {
    DescribeException(std::current_exception());
  }
  if (tensor && count > 0) {
    storage.assign(size_t(count), 0.0f);
    data = storage.data();
  }
}

std::unique_ptr<HostTensor> AcquireHostTensor(std::unique_ptr<HostTensor> previous, int ndim, int n0, int n1, int n2,
                                              int n3) {
  if (!previous || !previous->SameShape(ndim, n0, n1, n2, n3))
    previous = std::make_unique<HostTensor>(ndim, n0, n1, n2, n3);
  return previous->tensor ? std::move(previous) : nullptr;
}

// The network's run settings (device, memory growth and share) go with the load rather than an empty options text:
// the blip detection job copies the GPU choice, growth and memory share from the preferences for the backend, and
// the load is where the backend takes them.
std::string NNLoadOptions(const NNModelSpec& spec) {
  // A share that is not a number (a damaged preference) is written as the preference's default, 50: JSON has no
  // form for it, and a text the backend cannot parse would fail the load.
  const double percent = std::isfinite(spec.gpuMemoryPercent) ? spec.gpuMemoryPercent : 50.0;
  char text[160];
  std::snprintf(text, sizeof text, "{\"device\": %d, \"memory_growth\": %s, \"memory_percent\": %.17g}", spec.gpuSelect,
                spec.gpuGrowth != 0 ? "true" : "false", percent);
  return text;
}

bool NNSession::Open(const NNModelSpec& description, std::string& error) {
  std::shared_ptr<BackendModel> model;
  try {
    model = LoadBackendModel(GetBackendInstance(), description.folderPath + "/" + description.folderName,
                             NNLoadOptions(description));
  } catch (...) {
    error = DescribeException(std::current_exception());
    return false;
  }
  description_ = std::make_unique<NNModelSpec>(description);
  // A description that already names this session as its network would have the session own itself.
  description_->network.reset();
  margin_ = (description_->kernelSize - 1) / 2;
  description_->model = std::move(model);
  ML::Ptr<ML::Backend::Tensor> auxiliary;
  try {
    auxiliary = CreateBackendTensor(GetBackendInstance(), {1}, ML::DataType::F32);
  } catch (...) {
    error = DescribeException(std::current_exception());
    return false;
  }
  auxiliary_ = auxiliary;
  if (!auxiliary_) {
    error = "ERROR: Can't allocate tensor";
    return false;
  }
  // The host leaves the parameter to its users, who set their minimum contrast after the opening.
  return true;
}

bool NNSession::SetMinContrast(double contrast, std::string& error) {
  if (!auxiliary_) return false;
  try {
    const float value = float(contrast);
    CheckBackendResult(auxiliary_->set(&value));
    return true;
  } catch (...) {
    error = DescribeException(std::current_exception());
    return false;
  }
}

std::unique_ptr<HostTensor> NNSession::Run(HostTensor* input, std::string& error) {
  if (!input || !input->tensor || !description_ || !description_->model) return nullptr;
  std::unique_ptr<HostTensor> output;
  try {
    const int inputs = CheckBackendResult(description_->model->model->numInputs());
    // The copies in and out are checked like the run: a network must not run on stale input, nor an output that
    // was never filled count as a result.
    CheckBackendResult(input->tensor->set(input->data));
    std::vector<ML::Ptr<ML::Backend::Tensor>> bound = {input->tensor};
    if (inputs >= 2) bound.push_back(auxiliary_);
    // The two spatial dimensions lose the margin on each side; the channel keeps its place.
    const bool channelFirst = description_->channelAxis == 1;
    const int shrink = 2 * margin_, first = channelFirst ? 0 : shrink, last = channelFirst ? shrink : 0;
    output =
        std::make_unique<HostTensor>(input->ndim, input->n0, input->n1 - first, input->n2 - shrink, input->n3 - last);
    if (!output->tensor) throw std::runtime_error("ERROR: Can't allocate tensor");
    RunBackendModel(*description_->model, std::move(bound), {output->tensor});
    CheckBackendResult(output->tensor->get(output->data));
    return output;
  } catch (...) {
    error = DescribeException(std::current_exception());
    return nullptr;
  }
}
