// The call protocol between the machine-learning kit (or the program) and an inference backend library
// ("libNeuralBackend_<name>.so" beside the kit), and the backend objects it hands back. The caller builds an ApiCall
// for one request and passes it to the backend's exported `mlMain`; the backend reads the inputs and hands its
// results back through the same object. Slot order is fixed (see ml_types.h).
#pragma once

#include "neural/backend/api/ml_types.h"

namespace ML::Backend {

/// The backend's memory figures for one model or for its shared pool.
struct ModelMemoryStats {
  bool valid = false;
  uint64_t weightBytes = 0;
  uint64_t scratchBytes = 0;
  uint64_t reservedBytes = 0;
  uint64_t peakScratchBytes = 0;
};

/// One initialised backend on one device.
class Context : public virtual Reference {
 public:
  virtual int32_t deviceId() = 0;
  /// The model folders of the initialise call, joined with ':'.
  virtual Ptr<String> modelsDir() = 0;
  virtual Ptr<String> cacheDir() = 0;
  /// True when models may use 16-bit floats; the models then pick F16, else F32.
  virtual bool supportsFp16() = 0;
  virtual Ptr<String> osVersionString() = 0;
  virtual int32_t deviceVersion() = 0;
  virtual int64_t availableMemory() = 0;
  virtual Result<ModelMemoryStats> sharedMemoryStats() = 0;
  virtual Result<Void> releaseSharedMemory() = 0;
};

class Tensor : public virtual Reference {
 public:
  virtual Result<DataType> dataType() const = 0;
  /// Fills the tensor from the caller's elements.
  virtual Result<Void> set(const void* data) = 0;
  /// Copies the tensor's elements to the caller's memory.
  virtual Result<Void> get(void* data) = 0;
  /// Copies the contents into `target` from byte `offset` on; fails when they do not fit.
  virtual Result<Void> copyTo(Ptr<Tensor> target, uint64_t offset) = 0;
  /// Another shape and type over the same storage; fails when the storage is too small.
  virtual Result<Ptr<Tensor>> view(Ptr<ShapeArray> shape, DataType type) = 0;
};

/// The tensors of one run, by input and output position.
class ModelIoBinding : public virtual Reference {
 public:
  virtual Result<Void> bindInput(uint64_t index, Ptr<Tensor> tensor) = 0;
  virtual Result<Void> bindOutput(uint64_t index, Ptr<Tensor> tensor) = 0;
};

class Model : public virtual Reference {
 public:
  virtual Result<int32_t> numInputs() = 0;
  virtual Result<int32_t> numOutputs() = 0;
  virtual Result<DataType> inputType(int32_t index) = 0;
  virtual Result<DataType> outputType(int32_t index) = 0;
  /// Runs with the tensors bound to the model itself.
  virtual Result<Void> runModel() = 0;
  virtual Result<Void> runModelWithIoBinding(Ptr<ModelIoBinding> binding) = 0;
  virtual Result<Ptr<ModelIoBinding>> makeIoBinding() = 0;
  virtual Result<Void> bindInput(uint64_t index, Ptr<Tensor> tensor) = 0;
  virtual Result<Void> bindOutput(uint64_t index, Ptr<Tensor> tensor) = 0;
  virtual Result<ModelMemoryStats> memoryStats() = 0;
  /// Lets the model give back its weights' memory; answers a number, 0 from a model that evicts nothing.
  virtual Result<uint64_t> evictWeights() = 0;
};

/// The backend's modes.
enum CallMode : int32_t { INITIALIZE = 1, LOAD_MODEL = 2, CREATE_TENSOR = 3, LIST_DEVICES = 4 };

/// One request to a backend, implemented by the caller and borrowed by the backend for one `mlMain` call. It has no
/// destructor slot: the backend never deletes it.
class ApiCall {
 public:
  virtual int32_t callMode() const = 0;
  virtual void setErrorMessage(Ptr<String> message) = 0;
  virtual void init_setContext(const Ptr<Context>& context) = 0;
  virtual int32_t init_deviceId() const = 0;
  virtual Ptr<String> init_cacheDir() const = 0;
  virtual Ptr<String> init_modelsDir() const = 0;
  virtual Logger* init_logger() = 0;
  virtual Ptr<Context> getContext() = 0;
  virtual void setModel(const Ptr<Model>& model) = 0;
  virtual Ptr<String> loadModel_pathName() const = 0;
  virtual Ptr<String> loadModel_optionsJson() const = 0;
  virtual void setTensor(const Ptr<Tensor>& tensor) = 0;
  virtual Ptr<ShapeArray> createTensor_shape() const = 0;
  virtual DataType createTensor_dataType() const = 0;
  virtual void addAvailableDevice(Ptr<String> name) = 0;
  virtual void setPreferredDevice(int32_t index) = 0;
  virtual void setLibsString(Ptr<String> text) = 0;
  virtual void setDisplayName(Ptr<String> text) = 0;

 protected:
  ~ApiCall() = default;
};

/// The exported entry points of a backend library, looked up by these names.
using MainFunction = int32_t (*)(ApiCall* call, void* reserved);
using ShutdownFunction = void (*)();

}  // namespace ML::Backend

/// The names under which a loader looks a library's entry points up, "mlMain" and "mlShutdown". The kit and the
/// backend library each define and export them; a program that loads them defines its own.
namespace EntryPoint {
__attribute__((visibility("default"))) extern const char* const main;
__attribute__((visibility("default"))) extern const char* const shutdown;
}  // namespace EntryPoint
