// The backend's tensors and models over LibTorch. Model loads and runs are jobs on the context's work thread.
#include "neural/backend/api/model_files.h"
#include "neural/backend/backend.h"
#include "neural/backend/torch/restore_torch_ops.h"

#include <torch/script.h>
#include <torch/torch.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <sstream>

using namespace ML;

namespace neural::backend {
namespace {

// The default argument is evaluated where here() is called, so the prefix describes the calling
// method. Call it in the method itself, as a lambda or helper would report its own position.
std::string here(std::source_location where = std::source_location::current()) { return Util::sourcePrefix(where); }

/// The LibTorch element type of each backend type that has one.
std::optional<c10::ScalarType> dataTypeMap(DataType type) {
  switch (type) {
    case DataType::U8: return torch::kByte;
    // This LibTorch has no unsigned 32-bit type: such tensors reach a network widened to 64 bits (see TensorImp).
    case DataType::U32: return torch::kLong;
    case DataType::I8: return torch::kChar;
    case DataType::I32: return torch::kInt;
    case DataType::I64: return torch::kLong;
    case DataType::F16: return torch::kHalf;
    case DataType::F32: return torch::kFloat;
    default: return std::nullopt;
  }
}

/// The bytes a tensor and its views share.
struct TensorImp_Handle {
  // The bytes are left uninitialised: a new tensor's content is undefined until set, copyTo or
  // store writes it.
  explicit TensorImp_Handle(uint64_t size) : size(size), data(new uint8_t[size]) {}
  uint64_t size;
  std::unique_ptr<uint8_t[]> data;
};

// A typed, shaped window onto the start of a shared byte block. For types other than U32, torch_
// wraps those same bytes, so what set_ writes is what the network reads, and what store writes is
// what get_ returns.
class TensorImp : public Backend::Tensor, public ReferenceImp {
 public:
  // Without storage a new block is allocated; with it the tensor becomes a view that starts at the
  // block's first byte. Throws on a negative extent, a block that is too small or a type that
  // dataTypeMap lacks.
  TensorImp(Ptr<MLBackendContext> context, DataType type, const std::vector<int64_t>& shape,
            std::shared_ptr<TensorImp_Handle> storage)
      : context_(std::move(context)), dataType_(type) {
    // Starts at one element's size and multiplies by each extent: F32 with shape [2, 3] gives 4 ·
    // 2 · 3 = 24 bytes. An empty shape therefore means one element, and a zero extent means no
    // bytes.
    numBytes_ = Util::dataTypeSize(type);
    for (int64_t extent : shape) {
      if (extent < 0) Util::fail("Tensor shape with a negative extent", Exception::HOST, Exception::BACKEND);
      numBytes_ *= static_cast<uint64_t>(extent);
    }
    if (!storage) {
      storage = std::make_shared<TensorImp_Handle>(numBytes_);
    } else if (storage->size < numBytes_) {
      Util::fail("Existing allocation too small to create tensor view!", Exception::HOST, Exception::BACKEND);
    }
    storage_ = std::move(storage);
    shape_ = shape;
    const auto scalar = dataTypeMap(type);
    if (!scalar)
      Util::fail(
          "QLN ML data type " + std::to_string(static_cast<int>(type)) + " not registered in torch data types map!",
          Exception::INTERNAL, Exception::BACKEND);
    // U32 tensors leave torch_ undefined, so code that uses torch_ must test widened() first.
    if (widened()) return;
    // from_blob neither copies nor owns the bytes; storage_ has to live as long as torch_ does.
    context_->workThread().runInThread(
        [&] { torch_ = torch::from_blob(storage_->data.get(), shape, torch::TensorOptions().dtype(*scalar)); });
  }

  Result<DataType> dataType() const override { return Result<DataType>::Success(dataType_); }
  DataType elementType() const { return dataType_; }
  Result<Void> set(const void* data) override {
    // set_ throws, while callers of this interface method get a failed Result instead.
    try {
      set_(data);
      return {};
    } catch (...) {
      return failureResult(here());
    }
  }
  Result<Void> get(void* data) override {
    try {
      get_(data);
      return {};
    } catch (...) {
      return failureResult(here());
    }
  }
  void set_(const void* data) {
    if (!data) Util::fail("Attempting to copy nullptr into tensor", Exception::HOST, Exception::BACKEND);
    // The caller passes no size, so its buffer must hold at least numBytes_ bytes; get_ has the
    // same precondition.
    std::memcpy(storage_->data.get(), data, numBytes_);
  }
  void get_(void* data) const {
    if (!data) Util::fail("Attempting to copy tensor into nullptr", Exception::HOST, Exception::BACKEND);
    std::memcpy(data, storage_->data.get(), numBytes_);
  }
  Result<Void> copyTo(Ptr<Backend::Tensor> target, uint64_t offset) override {
    try {
      auto* destination = dynamic_cast<TensorImp*>(target.get());
      if (!destination) Util::fail("Tensor was not made by this backend", Exception::HOST, Exception::BACKEND);
      // The offset is in bytes and is measured against the destination's whole block, not its
      // shape. Subtracting, rather than adding offset and size, keeps a huge offset from wrapping
      // round. With a 16-byte block and 8 bytes to copy, offset 8 passes and offset 9 is refused,
      // as 8 > 7.
      if (offset > destination->storage_->size || numBytes_ > destination->storage_->size - offset)
        Util::fail("Tensor copy does not fit the destination!", Exception::INTERNAL, Exception::BACKEND);
      // Source and destination can be views of one block and overlap, which memcpy does not allow.
      std::memmove(destination->storage_->data.get() + offset, storage_->data.get(), numBytes_);
      return {};
    } catch (...) {
      return failureResult(here());
    }
  }
  // Reinterprets the same bytes under another shape and type; no values are converted. A null
  // shape gives no extents and so a view of one element.
  Result<Ptr<Backend::Tensor>> view(Ptr<ShapeArray> shape, DataType type) override {
    try {
      std::vector<int64_t> extents;
      if (shape)
        for (size_t i = 0; i < shape->length(); ++i) extents.push_back((*shape)[static_cast<int>(i)]);
      // The view takes its own share of storage_, so it stays valid after this tensor is gone.
      return Result<Ptr<Backend::Tensor>>::Success(
          Ptr<Backend::Tensor>(new TensorImp(context_, type, extents, storage_)));
    } catch (...) {
      const auto failure = failureResult(here());
      return {failure.status, failure.errorMessage, nullptr};
    }
  }

  /// The tensor as a network input: the storage itself, or for an unsigned 32-bit tensor a 64-bit copy of it, which
  /// holds every value exactly. Runs on the work thread.
  torch::Tensor torchInput() const {
    if (!widened()) return torch_;
    torch::Tensor copy = torch::empty(shape_, torch::TensorOptions().dtype(torch::kLong));
    const auto* from = reinterpret_cast<const uint32_t*>(storage_->data.get());
    int64_t* to = copy.data_ptr<int64_t>();
    // Widening from the unsigned type keeps 4294967295 as it is; reading the same bits as a signed
    // 32-bit value would give −1.
    for (int64_t i = 0, count = copy.numel(); i < count; ++i) to[i] = from[i];
    return copy;
  }
  /// Writes a network output into the tensor, converted to its type and broadcast to its shape. An unsigned 32-bit
  /// tensor takes whole values from 0 to 2^32 − 1 and refuses any other rather than wrap it.
  void store(const torch::Tensor& value) {
    if (!widened()) {
      // torch_ wraps storage_, so this copy, with its conversion and broadcast, writes straight
      // into the bytes shared with the views.
      torch_.copy_(value);
      return;
    }
    // 2.5 differs from its truncation 2 and is refused. NaN is refused too, since it never equals
    // itself.
    if (value.is_floating_point() && !value.eq(value.trunc()).all().item<bool>())
      throw std::runtime_error("Model output for an unsigned 32-bit tensor is not whole");
    // expand repeats values through strides without copying them, so contiguous is needed before
    // the loop below can walk the result through a raw pointer.
    const torch::Tensor whole = value.to(torch::kLong).expand(shape_).contiguous();
    // min and max throw on a tensor without elements, so the element count is tested first.
    if (whole.numel() > 0 && (whole.min().item<int64_t>() < 0 || whole.max().item<int64_t>() > 0xFFFFFFFFll))
      throw std::runtime_error("Model output does not fit an unsigned 32-bit tensor");
    const int64_t* from = whole.data_ptr<int64_t>();
    auto* to = reinterpret_cast<uint32_t*>(storage_->data.get());
    for (int64_t i = 0, count = whole.numel(); i < count; ++i) to[i] = static_cast<uint32_t>(from[i]);
  }
  /// The tensor as a destination written in place; refused for a widened type.
  torch::Tensor& destination() {
    if (widened())
      Util::fail("Tensor of type " + std::string(Util::dataTypeName(dataType_)) + " cannot be written in place",
                 Exception::HOST, Exception::BACKEND);
    return torch_;
  }

 private:
  bool widened() const { return dataType_ == DataType::U32; }

  Ptr<MLBackendContext> context_;
  DataType dataType_;
  uint64_t numBytes_ = 0;
  std::vector<int64_t> shape_;
  std::shared_ptr<TensorImp_Handle> storage_;
  torch::Tensor torch_;
};

// Null and foreign tensors both end here: dynamic_cast turns either into a null pointer. The
// reference returned is valid only while something still holds the tensor.
TensorImp& ownTensor(const Ptr<Backend::Tensor>& tensor) {
  auto* own = dynamic_cast<TensorImp*>(tensor.get());
  if (!own) Util::fail("Tensor was not made by this backend", Exception::HOST, Exception::BACKEND);
  return *own;
}

ModelIoBindingImp& ownBinding(const Ptr<Backend::ModelIoBinding>& binding) {
  auto* own = dynamic_cast<ModelIoBindingImp*>(binding.get());
  if (!own) Util::fail("Binding was not made by this backend", Exception::HOST, Exception::BACKEND);
  return *own;
}

/// Gradients are never recorded in the backend.
struct NoGradient {
  // LibTorch keeps the gradient mode per thread, so the guard must be created on the thread that
  // does the tensor work. That is why the file model makes one inside each work-thread job rather
  // than around it.
  torch::NoGradGuard guard;
};

/// The operations common to both model classes: the own binding, memory figures and weight eviction.
class ModelCommonImp : public Backend::Model, public ReferenceImp {
 public:
  // Runs with the tensors that bindInput and bindOutput have put into the model's own binding. A
  // derived constructor must therefore have called makeOwnBinding.
  Result<Void> runModel() override { return runModelWithIoBinding(ioBinding_); }
  Result<Ptr<Backend::ModelIoBinding>> makeIoBinding() override {
    // Each call gives a new binding, independent of the model's own, so a caller can keep several
    // sets of tensors for one model.
    return Result<Ptr<Backend::ModelIoBinding>>::Success(
        Ptr<Backend::ModelIoBinding>(new ModelIoBindingImp(numInputs_, numOutputs_)));
  }
  Result<Void> bindInput(uint64_t index, Ptr<Backend::Tensor> tensor) override {
    return ioBinding_->bindInput(index, std::move(tensor));
  }
  Result<Void> bindOutput(uint64_t index, Ptr<Backend::Tensor> tensor) override {
    return ioBinding_->bindOutput(index, std::move(tensor));
  }
  Result<int32_t> numInputs() override { return Result<int32_t>::Success(numInputs_); }
  Result<int32_t> numOutputs() override { return Result<int32_t>::Success(numOutputs_); }
  Result<Backend::ModelMemoryStats> memoryStats() override { return {}; }
  /// Nothing is evicted: the weights stay loaded for the model's life.
  Result<uint64_t> evictWeights() override { return Result<uint64_t>::Success(0); }

 protected:
  // Call it only once numInputs_ and numOutputs_ have their final values, because the binding is
  // built from the counts of that moment.
  void makeOwnBinding() { ioBinding_ = Ptr<Backend::ModelIoBinding>(new ModelIoBindingImp(numInputs_, numOutputs_)); }
  int32_t numInputs_ = 0;
  int32_t numOutputs_ = 0;
  Ptr<Backend::ModelIoBinding> ioBinding_;
};

/// A model file: Core ML when the extension says so (which on this platform falls back to the ".pt" twin), else
/// TorchScript.
class ModelImp : public ModelCommonImp {
 public:
  ModelImp(Ptr<MLBackendContext> context, const std::filesystem::path& path, const std::string& optionsJson)
      : context_(std::move(context)) {
    // Parsing an empty text would throw, so no options become a null JSON value.
    const nlohmann::json options = optionsJson.empty() ? nlohmann::json() : nlohmann::json::parse(optionsJson);
    std::filesystem::path current = path;
    const std::string extension = path.extension().string();
    if (extension == ".mlmodel" || extension == ".mlpackage") {
      try {
        // The exception selects the fallback: its message goes to getTorchscriptFallbackPath,
        // whose result is loaded in place of the original path. If that call throws as well, the
        // constructor fails.
        compileCoreMlModel(path, Text(context_->cacheDir()), context_->osVersion());
      } catch (...) {
        current = getTorchscriptFallbackPath(path, Util::getCurrentErrorMessage());
      }
    }
    // The job borrows locals by reference and sets the input and output counts, which
    // makeOwnBinding reads next. This relies on runInThread returning only after the job has
    // finished.
    context_->workThread().runInThread([&] { loadTorchScript(current, options); });
    makeOwnBinding();
  }

  Result<DataType> inputType(int32_t) override {
    return {INTERNAL_ERROR, MakeString(here() + "Input types not known ahead of time for torchscript models"), {}};
  }
  Result<DataType> outputType(int32_t) override {
    return {INTERNAL_ERROR, MakeString(here() + "Output types not known ahead of time for torchscript models"), {}};
  }

  Result<Void> runModelWithIoBinding(Ptr<Backend::ModelIoBinding> binding) override {
    const std::string prefix = here();
    try {
      ModelIoBindingImp& slots = ownBinding(binding);
      // Held until the job is done, so runs of one model do not overlap, even with different
      // bindings. It also covers halfReported_.
      std::lock_guard lock(mutex_);
      context_->workThread().runInThread([&] { runTorch(slots); });
      return {};
    } catch (...) {
      return failureResult(prefix);
    }
  }

 private:
  void loadTorchScript(const std::filesystem::path& path, const nlohmann::json&) {
    NoGradient noGradient;
    const std::string bytes = CryptoUtil::readBinaryFileFallbackEncrypted(path);
    ReadOnlyMemoryBuf buffer(bytes.data(), bytes.size());
    std::istream stream(&buffer);
    // Naming the key asks the loader for that extra file. Its text stays empty when the archive
    // has none, and the metadata is then skipped.
    torch::jit::ExtraFilesMap extra{{"qln_metadata.json", ""}};
    module_ = torch::jit::load(stream, torch::kCPU, extra);
    if (const std::string& metadata = extra["qln_metadata.json"]; !metadata.empty()) {
      // Models may ask for the GPU; this build runs them on the processor.
      const auto parsed = nlohmann::json::parse(metadata);
      // Only the type of the setting is checked. Either boolean value leaves the model on the
      // processor, where it has just been loaded.
      if (parsed.is_object() && parsed.contains("run_on_metal") && !parsed["run_on_metal"].is_boolean())
        throw std::runtime_error("run_on_metal must be true or false");
    }
    // Evaluation mode has to come first, since optimize_for_inference freezes the module and
    // freezing refuses one in training mode.
    module_->eval();
    module_ = torch::jit::optimize_for_inference(*module_);
    const auto graph = module_->get_method("forward").graph();
    qln_torch_ops::restore::reportLayerSettings(*graph);
    // The first graph input is the module itself: forward(self, a, b) has three inputs and takes
    // two tensors.
    numInputs_ = static_cast<int32_t>(graph->inputs().size()) - 1;
    // A tuple of three elements counts as three outputs. A declared type that is not a tuple
    // counts as one, and runTorch then expects a single tensor.
    const auto output = graph->outputs().at(0)->type();
    numOutputs_ = output->kind() == c10::TypeKind::TupleType
                      ? static_cast<int32_t>(output->expectRef<c10::TupleType>().elements().size())
                      : 1;
    g_logInfo("loaded model: " + path.string());
    modelPath_ = path.string();
  }

  /// F16 tensors are run as F32 (see supportsFp16) and converted back into their outputs.
  void runTorch(ModelIoBindingImp& slots) {
    NoGradient noGradient;
    std::vector<c10::IValue> arguments;
    bool half = false;
    for (int32_t i = 0; i < numInputs_; ++i) {
      const torch::Tensor input = ownTensor(slots.getBoundInput(i)).torchInput();
      half = half || input.scalar_type() == torch::kHalf;
      // Inputs that are neither F16 nor U32 are passed without a copy, so the model reads the
      // tensor's own bytes.
      arguments.emplace_back(input.scalar_type() == torch::kHalf ? input.to(torch::kFloat) : input);
    }
    if (half && !halfReported_) {
      g_logInfo("running half-precision model in single precision: " + modelPath_);
      halfReported_ = true;
    }
    std::vector<TensorImp*> outputs;
    // Outputs are resolved before the model runs, so an unusable output slot fails before any time
    // is spent on the evaluation.
    for (int32_t i = 0; i < numOutputs_; ++i) outputs.push_back(&ownTensor(slots.getBoundOutput(i)));
    const c10::IValue value = module_->forward(arguments);
    if (numOutputs_ == 1) {
      outputs[0]->store(value.toTensor());
      return;
    }
    if (!value.isTuple()) throw std::runtime_error("Expected Tuple but got " + value.tagKind());
    const auto& elements = value.toTupleRef().elements();
    // If one store throws, the outputs before it already hold their new values.
    for (int32_t i = 0; i < numOutputs_; ++i) outputs[i]->store(elements.at(i).toTensor());
  }

  Ptr<MLBackendContext> context_;
  std::mutex mutex_;
  std::optional<torch::jit::Module> module_;
  std::string modelPath_;
  /// Whether the conversion of this model's half-precision tensors has been logged; once a model is enough.
  bool halfReported_ = false;
};

/// The built-in bilinear resize: inputs (source, sizes [b, c, h, w] as I64), output target.
class ResizeModel : public ModelCommonImp {
 public:
  explicit ResizeModel(const std::string& name) {
    const std::string layout = name.substr(name.size() - 3);
    if (layout == "HWC") {
      channelsFirst_ = false;
    } else if (layout == "CHW") {
      channelsFirst_ = true;
    } else {
      Util::fail("unexpected memory layout: " + layout, Exception::INTERNAL, Exception::BACKEND);
    }
    numInputs_ = 2;
    numOutputs_ = 1;
    makeOwnBinding();
  }
  Result<DataType> inputType(int32_t) override { return {INTERNAL_ERROR, MakeString(here() + "not known?"), {}}; }
  Result<DataType> outputType(int32_t) override { return {INTERNAL_ERROR, MakeString(here() + "not known?"), {}}; }

  // Runs on the calling thread, not the work thread. No lock is taken, as the model changes
  // nothing of its own after construction.
  Result<Void> runModelWithIoBinding(Ptr<Backend::ModelIoBinding> binding) override {
    const std::string prefix = here();
    // A slot that is missing or empty comes back as a failed result like every other error of a run: nothing is
    // thrown across the library boundary (the file model does the same).
    try {
      ModelIoBindingImp& slots = ownBinding(binding);
      NoGradient noGradient;
      TensorImp& sourceTensor = ownTensor(slots.getBoundInput(0));
      TensorImp& sizesTensor = ownTensor(slots.getBoundInput(1));
      TensorImp& targetTensor = ownTensor(slots.getBoundOutput(0));
      const auto refuse = [&](const char* text) { return Result<Void>::Failure(HOST_ERROR, prefix + text); };
      // The element types are the tensors' own, before any widening for the network.
      const DataType type = sourceTensor.elementType();
      if (sizesTensor.elementType() != DataType::I64)
        return refuse("unexpected dtype in resize model: sizes should be int64 type!");
      if (type != DataType::U8 && type != DataType::F16 && type != DataType::F32)
        return refuse("libtorch resize only supports uint8/float16/32 (for now)");
      if (targetTensor.elementType() != type) return refuse("input and output should be same dtype!");
      const torch::Tensor source = sourceTensor.torchInput();
      const torch::Tensor sizes = sizesTensor.torchInput();
      // Only U8, F16 and F32 get this far, so destination() does not meet the U32 type it refuses.
      torch::Tensor target = targetTensor.destination();
      // A lower rank of source or target meets LibTorch's own index error below.
      if (sizes.numel() < 4) return refuse("resize sizes should hold b, c, h and w");
      // These are the axes of the source and target. The sizes tensor keeps the order b, c, h, w
      // for both layouts: an HWC target of [1, 4, 6, 3] needs sizes [1, 3, 4, 6].
      const int c = channelsFirst_ ? 1 : 3, h = channelsFirst_ ? 2 : 1, w = channelsFirst_ ? 3 : 2;
      const auto* size = sizes.data_ptr<int64_t>();
      if (source.size(0) != target.size(0)) return refuse("input and output b should match");
      if (source.size(c) != target.size(c)) return refuse("input and output c should match");
      if (target.size(0) != size[0]) return refuse("output b should match size tensor");
      if (target.size(c) != size[1]) return refuse("output c should match size tensor");
      if (target.size(h) != size[2]) return refuse("output h should match size tensor");
      if (target.size(w) != size[3]) return refuse("output w should match size tensor");
      const torch::ScalarType scalar = source.scalar_type();
      // interpolate wants channels first. permute only changes the strides, so nothing is copied
      // here.
      torch::Tensor x = channelsFirst_ ? source : source.permute({0, 3, 1, 2});
      if (scalar != torch::kFloat) x = x.to(torch::kFloat);
      namespace F = torch::nn::functional;
      // Without aligned corners, output k reads the source at (k + 0.5) · in / out − 0.5. Doubling
      // 4 texels to 8 puts output 1 at 0.25, so it takes 0.75 of texel 0 and 0.25 of texel 1.
      x = F::interpolate(x, F::InterpolateFuncOptions()
                                .size(std::vector<int64_t>{size[2], size[3]})
                                .mode(torch::kBilinear)
                                .align_corners(false));
      // The conversion to bytes drops the fraction, so 127.9 becomes 127. Clamping must come
      // before it, as values outside 0 to 255 have no byte equivalent.
      if (scalar == torch::kByte) x = x.clamp(0, 255).to(torch::kByte);
      if (scalar == torch::kHalf) x = x.to(torch::kHalf);
      if (!channelsFirst_) x = x.permute({0, 2, 3, 1});
      target.copy_(x);
      return {};
    } catch (...) {
      return failureResult(prefix);
    }
  }

 private:
  bool channelsFirst_ = false;
};

}  // namespace

// Loading takes place in the constructor, so a missing or malformed model is thrown from here
// rather than returned as a Result.
Ptr<Backend::Model> makeFileModel(Ptr<MLBackendContext> context, const std::filesystem::path& path,
                                  const std::string& optionsJson) {
  return Ptr<Backend::Model>(new ModelImp(std::move(context), path, optionsJson));
}

Ptr<Backend::Model> makeResizeModel(const std::string& name) { return Ptr<Backend::Model>(new ResizeModel(name)); }

// The null storage makes the constructor allocate a block of its own.
Ptr<Backend::Tensor> makeTensor(Ptr<MLBackendContext> context, DataType type, const std::vector<int64_t>& shape) {
  return Ptr<Backend::Tensor>(new TensorImp(std::move(context), type, shape, nullptr));
}

}  // namespace neural::backend
