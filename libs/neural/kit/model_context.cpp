#include "neural/kit/model_context.h"

#include "neural/kit/entry.h"
#include "neural/kit/log.h"
#include "neural/kit/util.h"

#include <nlohmann/json.hpp>

#include <cstring>

namespace ML {
namespace {
thread_local int t_backendLockDepth = 0;
}

void BackendMutex::lock() {
  mutex_.lock();
  ++t_backendLockDepth;
}
void BackendMutex::unlock() {
  --t_backendLockDepth;
  mutex_.unlock();
}
bool BackendMutex::try_lock() {
  if (!mutex_.try_lock()) return false;
  ++t_backendLockDepth;
  return true;
}
int BackendMutex::depth() { return t_backendLockDepth; }

BackendTensor::BackendTensor(Ptr<Backend::Tensor> tensor, std::vector<int64_t> shape, DataType type,
                             std::shared_ptr<TensorCharge> charge)
    : tensor_(std::move(tensor)), shape_(std::move(shape)), dataType_(type), charge_(std::move(charge)) {
  if (!tensor_) Util::fail("Tensor is nullptr!");
  byteSize_ = getSize(shape_, dataType_);
}

uint64_t BackendTensor::getSize(const std::vector<int64_t>& shape, DataType type) {
  uint64_t size = Util::dataTypeSize(type);
  for (int64_t extent : shape) size *= static_cast<uint64_t>(extent);
  return size;
}

void BackendTensor::set(const void* data) { Util::throwIfError(tensor_->set(data), "", Exception::BACKEND); }
void BackendTensor::get(void* data) { Util::throwIfError(tensor_->get(data), "", Exception::BACKEND); }

void BackendTensor::copyTo(const std::shared_ptr<BackendTensor>& destination, size_t offset) {
  Util::throwIfError(tensor_->copyTo(destination->tensor_, offset), "", Exception::BACKEND);
}

namespace {
Ptr<ShapeArray> makeShapeArray(const std::vector<int64_t>& shape) {
  Ptr<ShapeArray> array(new ShapeArrayImp);
  array->resize(shape.size());
  for (size_t i = 0; i < shape.size(); ++i) (*array)[static_cast<int>(i)] = shape[i];
  return array;
}
}  // namespace

std::shared_ptr<BackendTensor> BackendTensor::view(std::vector<int64_t> shape, DataType type) {
  Ptr<Backend::Tensor> viewed =
      Util::getResultOrThrow(tensor_->view(makeShapeArray(shape), type), "", Exception::BACKEND);
  return std::make_shared<BackendTensor>(std::move(viewed), std::move(shape), type, charge_);
}

BackendModel::BackendModel(Ptr<Backend::Model> model, std::filesystem::path path, std::unique_ptr<BackendCharge> charge,
                           std::shared_ptr<SharedPoolCharge> sharedPool)
    : model_(std::move(model)),
      path_(std::move(path)),
      charge_(std::move(charge)),
      sharedPoolCharge_(std::move(sharedPool)) {
  if (!model_) Util::fail("Model is nullptr!");
  ioBinding_ = Util::getResultOrThrow(model_->makeIoBinding(), "", Exception::BACKEND);
  updateMemoryCharge();
}

void BackendModel::run(std::vector<std::shared_ptr<BackendTensor>> inputs,
                       std::vector<std::shared_ptr<BackendTensor>> outputs) {
  std::lock_guard lock(runMutex_);
  for (size_t i = 0; i < inputs.size(); ++i)
    Util::throwIfError(ioBinding_->bindInput(i, inputs[i]->tensor()), "", Exception::BACKEND);
  for (size_t i = 0; i < outputs.size(); ++i)
    Util::throwIfError(ioBinding_->bindOutput(i, outputs[i]->tensor()), "", Exception::BACKEND);
  lastInputs_ = std::move(inputs);
  lastOutputs_ = std::move(outputs);
  Util::throwIfError(model_->runModelWithIoBinding(ioBinding_), "Error running model " + path_.string(),
                     Exception::BACKEND);
  updateMemoryCharge();
}

DataType BackendModel::inputType(int index) {
  return Util::getResultOrThrow(model_->inputType(index), "", Exception::BACKEND);
}

void BackendModel::updateMemoryCharge() {
  const auto stats = model_->memoryStats();
  if (stats.status != OK) {
    g_logWarning("Could not get memory stats for model " + path_.string() + ": " + Text(stats.errorMessage));
    return;
  }
  charge_->update(stats.value);
  if (sharedPoolCharge_) sharedPoolCharge_->update();
}

ModelContext::ModelContext(std::string backendName, int deviceId, std::vector<std::filesystem::path> modelsDirs,
                           std::filesystem::path cacheDir)
    : ModelContext(
          backendName, deviceId, std::move(modelsDirs), std::move(cacheDir),
          Util::backendLibraryPath(backendName, Util::getCurrentLibDir(reinterpret_cast<const void*>(&mlMain)))) {}

ModelContext::ModelContext(std::string backendName, int deviceId, std::vector<std::filesystem::path> modelsDirs,
                           std::filesystem::path cacheDir, const std::string& libraryPath)
    : backendName_(std::move(backendName)), deviceId_(deviceId) {
  g_logInfo("Loading backend: " + backendName_ + ", device id: " + std::to_string(deviceId_));
  backendModule_ = std::make_unique<BackendModule>(libraryPath);
  Backend::InitCall init(*backendModule_, deviceId_, cacheDir, modelsDirs, pluginLogger());
  backendContext_ = init.context();
  if (!backendContext_) Util::fail("The backend gave no context");
  sharedPoolCharge_ = std::make_shared<SharedPoolCharge>(backendContext_, ledger.account("sharedScratch"));
}

ModelContext::~ModelContext() {
  // Every backend object goes before the library that implements it is closed.
  sharedPoolCharge_.reset();
  backendContext_.reset();
  backendModule_.reset();
}

std::string CompactJsonText(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
}

std::shared_ptr<BackendModel> ModelContext::loadModel(const std::filesystem::path& path,
                                                      const std::string& optionsJson) {
  Backend::LoadModelCall call(*backendModule_, backendContext_, path.string(), optionsJson);
  auto charge = std::make_unique<BackendCharge>(ledger.currentAccount(), true);
  return std::make_shared<BackendModel>(call.model(), path, std::move(charge), sharedPoolCharge_);
}

std::shared_ptr<BackendTensor> ModelContext::createTensor(std::vector<int64_t> shape, DataType type) {
  Backend::CreateTensorCall call(*backendModule_, backendContext_, makeShapeArray(shape), type);
  const uint64_t bytes = BackendTensor::getSize(shape, type);
  auto charge = std::make_shared<TensorCharge>(ledger.currentAccount(), bytes);
  return std::make_shared<BackendTensor>(call.tensor(), std::move(shape), type, std::move(charge));
}

void ModelContext::releaseSharedMemory() {
  const auto result = backendContext_->releaseSharedMemory();
  if (result.status != OK) g_logWarning("Could not release the backend's shared memory: " + Text(result.errorMessage));
  sharedPoolCharge_->update();
}

DataType ModelContext::floatType() const { return backendContext_->supportsFp16() ? DataType::F16 : DataType::F32; }

std::shared_ptr<BackendTensor> MultiTensor::getTensor(std::vector<int64_t> shape, DataType type) {
  const uint64_t bytes = BackendTensor::getSize(shape, type);
  if (!storage_ || bytes > capacity_) {
    storage_ = context_->createTensor({static_cast<int64_t>(bytes)}, DataType::U8);
    capacity_ = bytes;
  }
  return storage_->view(std::move(shape), type);
}

Ptr<Image> InputFrames::get(int index) const {
  if (index == keptIndex && keptImage) return keptImage;
  auto load = [&] {
    Ptr<Image> image = loader(index);
    if (image) image->getData();
    return image;
  };
  Ptr<Image> image = lock && lock->owns_lock() ? withoutBackendLock(*lock, load) : load();
  if (index == keptIndex) keptImage = image;
  return image;
}

Result<Void> callbackFailure(const std::source_location& where) {
  try {
    throw;
  } catch (const Exception& error) {
    if (error.type() == Exception::CANCEL) return {CANCELLED, nullptr, {}};
    return {error.type() == Exception::HOST ? HOST_ERROR : INTERNAL_ERROR,
            MakeString(Util::sourcePrefix(where) + error.what()),
            {}};
  } catch (...) {
    return {INTERNAL_ERROR, MakeString(Util::sourcePrefix(where) + Util::getCurrentErrorMessage()), {}};
  }
}

Result<Void> Detail::cacheFailure() { return callbackFailure(std::source_location::current()); }

Result<Ptr<Buffer>> putCachedJson(Plugin::Host& host, void* ctx, Ptr<String> key, const nlohmann::json& value) {
  const std::vector<uint8_t> bson = nlohmann::json::to_bson(value);
  return getCachedOrCompute(host, ctx, std::move(key), bson.size(), [&](Ptr<Buffer> buffer) {
    if (!bson.empty()) std::memcpy(buffer->getData(), bson.data(), bson.size());
  });
}

}  // namespace ML
