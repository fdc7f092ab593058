// The program's own use of the inference backend, beside the plug-in's: neural-net blip detection and neural-net
// tracker matching load their models and run them here. The backend library is the one the kit uses, opened from the
// same folder; the process shares its one loaded copy. Failures inside are exceptions; users get error texts.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <source_location>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/ml/nn_models.h"
#include "neural/backend/api/backend_api.h"

namespace ML {
/// A backend call was cancelled.
struct CancellationException : std::exception {
  const char* what() const noexcept override { return "Render Cancelled"; }
};
}  // namespace ML

/// The result's value; a cancelled result throws ML::CancellationException, any other failure a runtime error with
/// the file and line of the check that failed ("path:line: ") and the backend's text.
void CheckBackendResult(const ML::Result<ML::Void>& result,
                        std::source_location where = std::source_location::current());
template <class T>
T CheckBackendResult(ML::Result<T> result, std::source_location where = std::source_location::current()) {
  CheckBackendResult(ML::Result<ML::Void>{result.status, result.errorMessage, {}}, where);
  return std::move(result.value);
}

/// The backend the program runs its own models on: one per process, opened and initialised on first use.
struct BackendInstance {
  struct Library;

  std::string name;
  /// The device the backend was initialised with: the preferred one it reported, or -1 when it reported none.
  int32_t deviceIndex = -1;
  std::shared_ptr<Library> library;
  ML::Ptr<ML::Backend::Context> context;

  /// Runs one call of the backend's protocol; throws a runtime error with the backend's text when it fails.
  void Call(ML::Backend::ApiCall& call) const;
};

/// Lists the devices of each backend library present, then opens and initialises the chosen one; throws a load error
/// or the backend's text.
std::unique_ptr<BackendInstance> InitBackendInstance();
/// Throws what creating it throws; the next call tries again.
BackendInstance& GetBackendInstance();

/// A loaded model with its binding; runs of one model are serialised.
class BackendModel {
 public:
  explicit BackendModel(ML::Ptr<ML::Backend::Model> model) : model(std::move(model)) {}
  ML::Ptr<ML::Backend::Model> model;
  ML::Ptr<ML::Backend::ModelIoBinding> binding;
  std::mutex lock;
};

std::shared_ptr<BackendModel> LoadBackendModel(BackendInstance& backend, const std::string& path,
                                               const std::string& optionsJson);
/// Null when the backend made none.
ML::Ptr<ML::Backend::Tensor> CreateBackendTensor(BackendInstance& backend, const std::vector<int64_t>& shape,
                                                 ML::DataType type);
void RunBackendModel(BackendModel& model, std::vector<ML::Ptr<ML::Backend::Tensor>> inputs,
                     std::vector<ML::Ptr<ML::Backend::Tensor>> outputs);

/// A four-dimensional float tensor on the backend with a host copy, n3 varying fastest.
struct HostTensor {
  HostTensor(int ndim, int n0, int n1, int n2, int n3);
  bool SameShape(int dims, int a, int b, int c, int d) const {
    return ndim == dims && n0 == a && n1 == b && n2 == c && n3 == d;
  }

  int ndim, n0, n1, n2, n3;
  ML::Ptr<ML::Backend::Tensor> tensor;  ///< null when it could not be made
  float* data = nullptr;
  int64_t count = 0;
  std::vector<float> storage;
};

/// A tensor of exactly that shape, reusing `previous` when it has it; null when the backend made none.
std::unique_ptr<HostTensor> AcquireHostTensor(std::unique_ptr<HostTensor> previous, int ndim, int n0, int n1, int n2,
                                              int n3);

/// The options a model's network is loaded with, from its run settings:
/// {"device": …, "memory_growth": …, "memory_percent": …}.
std::string NNLoadOptions(const NNModelSpec& spec);

/// One opened neural-net model: a network whose output loses (kernel size - 1) / 2 elements at each side of the two
/// spatial dimensions, which follow the channel or precede it as the network's channel axis says.
class NNSession {
 public:
  /// Loads "folder/folder name" of the description through the backend and keeps a copy of the description, whose
  /// model slot holds the loaded model; false, with the reason in `error`, when it can't.
  bool Open(const NNModelSpec& description, std::string& error);
  /// The network's output for `input`; null, with the reason in `error`, when it fails.
  std::unique_ptr<HostTensor> Run(HostTensor* input, std::string& error);
  /// The minimum contrast that a network with a second input reads there; false, with the reason, when it can't be set.
  bool SetMinContrast(double contrast, std::string& error);
  int Margin() const { return margin_; }
  /// The session's copy of the description it was opened with (tile sizes, channel counts, channel axis); null until
  /// then.
  const NNModelSpec* Description() const { return description_.get(); }

 private:
  std::unique_ptr<NNModelSpec> description_;
  ML::Ptr<ML::Backend::Tensor> auxiliary_;
  int margin_ = 0;
};
