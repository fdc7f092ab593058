// The model runtime every model of the kit stands on: one ModelContext per backend and device opens the backend
// library, loads models and creates tensors on it, and keeps the memory ledger and the backend lock.
#pragma once

#include "neural/backend/api/backend_api.h"
#include "neural/backend/api/ml_exception.h"
#include "neural/backend/api/plugin_host.h"
#include "neural/kit/backend_module.h"
#include "neural/kit/memory_ledger.h"

#include <nlohmann/json_fwd.hpp>

#include <concepts>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <source_location>
#include <string>
#include <system_error>
#include <vector>

namespace ML {

/// A mutex with a per-thread depth: how many backend locks the current thread holds. Host calls made while it is
/// held go through withoutBackendLock.
class BackendMutex {
 public:
  void lock();
  void unlock();
  bool try_lock();
  static int depth();

 private:
  std::mutex mutex_;
};

using BackendLock = std::unique_lock<BackendMutex>;

/// Runs `work` with the backend lock let go, and takes it again afterwards, also when `work` throws.
template <class Work>
auto withoutBackendLock(BackendLock& lock, Work&& work) -> decltype(work()) {
  if (!lock.owns_lock())
    throw std::system_error(std::make_error_code(std::errc::operation_not_permitted),
                            "unique_lock::unlock: not locked");
  lock.unlock();
  struct Relock {
    BackendLock& lock;
    int exceptionsInFlight = std::uncaught_exceptions();
    ~Relock() noexcept(false) {
      // A lock that `work` took again itself, or whose mutex it let go, is a programming error: it is told unless an
      // exception is already on its way out, which must not be swapped for this one.
      const bool unwinding = std::uncaught_exceptions() > exceptionsInFlight;
      if (!lock.mutex()) {
        if (unwinding) return;
        throw std::system_error(std::make_error_code(std::errc::operation_not_permitted),
                                "unique_lock::lock: references null mutex");
      }
      if (lock.owns_lock()) {
        if (unwinding) return;
        throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur),
                                "unique_lock::lock: already locked");
      }
      lock.lock();
    }
  } relock{lock};
  return work();
}

class BackendTensor;

/// One tensor on the backend. Views share the storage and its charge.
class BackendTensor {
 public:
  BackendTensor(Ptr<Backend::Tensor> tensor, std::vector<int64_t> shape, DataType type,
                std::shared_ptr<TensorCharge> charge);
  static uint64_t getSize(const std::vector<int64_t>& shape, DataType type);
  void set(const void* data);
  void get(void* data);
  void copyTo(const std::shared_ptr<BackendTensor>& destination, size_t offset);
  std::shared_ptr<BackendTensor> view(std::vector<int64_t> shape, DataType type);

  const Ptr<Backend::Tensor>& tensor() const { return tensor_; }
  const std::vector<int64_t>& shape() const { return shape_; }
  DataType dataType() const { return dataType_; }
  uint64_t byteSize() const { return byteSize_; }

 private:
  Ptr<Backend::Tensor> tensor_;
  std::vector<int64_t> shape_;
  DataType dataType_;
  uint64_t byteSize_;
  std::shared_ptr<TensorCharge> charge_;
};

/// One loaded model with the binding it reuses for every run.
class BackendModel {
 public:
  BackendModel(Ptr<Backend::Model> model, std::filesystem::path path, std::unique_ptr<BackendCharge> charge,
               std::shared_ptr<SharedPoolCharge> sharedPool);
  /// Binds the inputs and outputs by position and runs the model.
  void run(std::vector<std::shared_ptr<BackendTensor>> inputs, std::vector<std::shared_ptr<BackendTensor>> outputs);
  DataType inputType(int index);
  const std::filesystem::path& path() const { return path_; }
  const Ptr<Backend::Model>& model() const { return model_; }

 private:
  void updateMemoryCharge();
  std::mutex runMutex_;
  Ptr<Backend::Model> model_;
  Ptr<Backend::ModelIoBinding> ioBinding_;
  std::filesystem::path path_;
  std::unique_ptr<BackendCharge> charge_;
  std::shared_ptr<SharedPoolCharge> sharedPoolCharge_;
  std::vector<std::shared_ptr<BackendTensor>> lastInputs_;
  std::vector<std::shared_ptr<BackendTensor>> lastOutputs_;
};

/// JSON as compact text: no indentation, characters beyond ASCII as they are, invalid UTF-8 refused.
std::string CompactJsonText(const nlohmann::json& value);

class ModelContext {
 public:
  /// Opens the backend library beside the kit and initialises it; throws what the backend call throws.
  ModelContext(std::string backendName, int deviceId, std::vector<std::filesystem::path> modelsDirs,
               std::filesystem::path cacheDir);
  /// The same with the library at an explicit path (tests and the program's own bridge).
  ModelContext(std::string backendName, int deviceId, std::vector<std::filesystem::path> modelsDirs,
               std::filesystem::path cacheDir, const std::string& libraryPath);
  ~ModelContext();
  ModelContext(const ModelContext&) = delete;
  ModelContext& operator=(const ModelContext&) = delete;

  std::shared_ptr<BackendModel> loadModel(const std::filesystem::path& path, const std::string& optionsJson = "");
  /// The same with the options as JSON, sent as compact text ("null" for a null value).
  template <class Json>
  requires std::same_as<Json, nlohmann::json> std::shared_ptr<BackendModel> loadModel(const std::filesystem::path& path,
                                                                                      const Json& options) {
    return loadModel(path, CompactJsonText(options));
  }
  std::shared_ptr<BackendTensor> createTensor(std::vector<int64_t> shape, DataType type);
  /// Asks the backend to give back its shared memory; the caller holds the backend lock.
  void releaseSharedMemory();
  /// The data type the models use for floats on this backend: F16 when it supports it, else F32.
  DataType floatType() const;

  MemoryLedger ledger;
  const std::string& backendName() const { return backendName_; }
  int deviceId() const { return deviceId_; }
  const Ptr<Backend::Context>& backendContext() const { return backendContext_; }
  BackendMutex& backendMutex() { return backendMutex_; }

 private:
  std::string backendName_;
  int deviceId_;
  std::unique_ptr<BackendModule> backendModule_;
  Ptr<Backend::Context> backendContext_;
  BackendMutex backendMutex_;
  std::shared_ptr<SharedPoolCharge> sharedPoolCharge_;
};

/// A growing scratch tensor that hands out typed views of its storage.
class MultiTensor {
 public:
  explicit MultiTensor(std::shared_ptr<ModelContext> context) : context_(std::move(context)) {}
  std::shared_ptr<BackendTensor> getTensor(std::vector<int64_t> shape, DataType type);

 private:
  std::shared_ptr<ModelContext> context_;
  std::shared_ptr<BackendTensor> storage_;
  uint64_t capacity_ = 0;
};

/// The input frames of one render: the frame being rendered is kept once loaded; loads run without the backend lock.
struct InputFrames {
  std::function<Ptr<Image>(int)> loader;
  int keptIndex = 0;
  BackendLock* lock = nullptr;
  mutable Ptr<Image> keptImage;
  Ptr<Image> get(int index) const;
};

/// The status of the exception being handled, for a compute-cache callback, which must not throw: a cancellation is
/// status 1 without text; a host error status 2, anything else status 4, with `where`'s prefix and the error's text.
Result<Void> callbackFailure(const std::source_location& where);

/// The body of a compute-cache callback: success, or the status of what `work` threw.
template <class Work>
Result<Void> runCallback(Work&& work, std::source_location where = std::source_location::current()) {
  try {
    work();
    return {};
  } catch (...) {
    return callbackFailure(where);
  }
}

namespace Detail {
/// callbackFailure at the cache helper's own place.
Result<Void> cacheFailure();
}  // namespace Detail

/// Asks the host for the buffer cached under `key`, computing it with `compute(Ptr<Buffer>)` when it is missing.
template <class F>
Result<Ptr<Buffer>> getCachedOrCompute(Plugin::Host& host, void* ctx, Ptr<String> key, size_t size, F compute) {
  // The host calls back through this with `compute` as its user data; a throw becomes the helper's failure.
  struct Cb {
    static Result<Void> call(void* /*ctx*/, void* userData, Ptr<Buffer> buffer) {
      try {
        (*static_cast<F*>(userData))(buffer);
        return Result<Void>{};
      } catch (...) {
        return Detail::cacheFailure();
      }
    }
  };
  return host.getCachedOrCompute(ctx, &compute, std::move(key), size, &Cb::call);
}

/// Encodes `value` as one BSON document and stores exactly its bytes under `key`, unless the key holds a value
/// already, which then stays; the stored buffer comes back.
Result<Ptr<Buffer>> putCachedJson(Plugin::Host& host, void* ctx, Ptr<String> key, const nlohmann::json& value);

}  // namespace ML
