// The inference backend's own objects. The library exports `mlMain`, `mlShutdown` and `g_hostLogger`; callers see
// the objects only through the interfaces of api/backend_api.h. On this platform models run as TorchScript through
// LibTorch on the processor: the Core ML compile always fails, and each model falls back to its ".pt" twin.
#pragma once

#include "neural/backend/api/backend_api.h"
#include "neural/backend/api/ml_exception.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#define NEURAL_BACKEND_EXPORT extern "C" __attribute__((visibility("default")))

NEURAL_BACKEND_EXPORT int32_t mlMain(ML::Backend::ApiCall* call, void* reserved);
NEURAL_BACKEND_EXPORT void mlShutdown();
/// The caller's logger from the last initialise call; not counted.
NEURAL_BACKEND_EXPORT ML::Logger* g_hostLogger;

void g_log(const std::string& message, ML::Logger::Level level);
void g_logException(const std::string& message);
void g_logWarning(const std::string& message);
void g_logInfo(const std::string& message);
void g_logVerbose(const std::string& message);

namespace ML::Util {

/// One thread on which LibTorch loads, runs and releases are queued; each caller waits for its own job.
class WorkThread {
 public:
  WorkThread();
  ~WorkThread();
  WorkThread(const WorkThread&) = delete;
  WorkThread& operator=(const WorkThread&) = delete;
  /// Runs `job` on the thread and returns when it has run; what it throws is thrown here.
  void runInThread(const std::function<void()>& job);

 private:
  void loop();
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace ML::Util

namespace neural::backend {

/// The build of the library, logged at initialisation.
extern const char* const kBuildId;

/// An input-only stream buffer over memory its user keeps alive: a model file is read from the bytes already in
/// memory, with seeking, and without a second copy.
class ReadOnlyMemoryBuf : public std::streambuf {
 public:
  ReadOnlyMemoryBuf(const char* data, size_t size);

 protected:
  pos_type seekoff(off_type offset, std::ios_base::seekdir from, std::ios_base::openmode which) override;
  pos_type seekpos(pos_type position, std::ios_base::openmode which) override;
};

class MLBackendContext : public ML::Backend::Context, public ML::ReferenceImp {
 public:
  MLBackendContext(int32_t deviceId, ML::Ptr<ML::String> modelsDir, ML::Ptr<ML::String> cacheDir);
  /// The one device of this backend, whatever index the caller asked for.
  int32_t deviceId() override { return 0; }
  ML::Ptr<ML::String> modelsDir() override { return modelsDir_; }
  ML::Ptr<ML::String> cacheDir() override { return cacheDir_; }
  /// LibTorch on the processor has no half-precision convolution or resize: F16 tensors are run as F32.
  bool supportsFp16() override { return false; }
  ML::Ptr<ML::String> osVersionString() override { return ML::MakeString(osVersion_); }
  int32_t deviceVersion() override { return 0; }
  int64_t availableMemory() override { return 69; }
  ML::Result<ML::Backend::ModelMemoryStats> sharedMemoryStats() override { return {}; }
  ML::Result<ML::Void> releaseSharedMemory() override;

  ML::Util::WorkThread& workThread() { return workThread_; }
  const std::string& osVersion() const { return osVersion_; }
  /// The macOS major version when the system reports one (QLN_ML_OVERRIDE_OSX_VERSION), else nothing.
  std::optional<int> macosMajor() const { return macosMajor_; }
  bool isArm() const { return isArm_; }

 private:
  ML::Ptr<ML::String> modelsDir_;
  ML::Ptr<ML::String> cacheDir_;
  std::optional<int> macosMajor_;
  std::string osVersion_;
  bool isArm_ = false;
  ML::Util::WorkThread workThread_;
};

/// The tensors of one run by position; a backend model reads them back with getBoundInput / getBoundOutput.
class ModelIoBindingImp : public ML::Backend::ModelIoBinding, public ML::ReferenceImp {
 public:
  ModelIoBindingImp(size_t inputs, size_t outputs) : inputs_(inputs), outputs_(outputs) {}
  ML::Result<ML::Void> bindInput(uint64_t index, ML::Ptr<ML::Backend::Tensor> tensor) override;
  ML::Result<ML::Void> bindOutput(uint64_t index, ML::Ptr<ML::Backend::Tensor> tensor) override;
  ML::Ptr<ML::Backend::Tensor> getBoundInput(int64_t index) const;
  ML::Ptr<ML::Backend::Tensor> getBoundOutput(int64_t index) const;
  size_t numInputs() const { return inputs_.size(); }
  size_t numOutputs() const { return outputs_.size(); }

 private:
  std::vector<ML::Ptr<ML::Backend::Tensor>> inputs_;
  std::vector<ML::Ptr<ML::Backend::Tensor>> outputs_;
};

/// The result of a failure caught in an interface operation: status and "prefix + text".
ML::Result<ML::Void> failureResult(const std::string& prefix);

/// The model file for a name: the first folder holding it plainly, enciphered, or (for a name without extension)
/// as ".mlmodel", ".mlpackage" or ".pt". Nothing when no folder holds it.
std::optional<std::filesystem::path> findModelFile(const std::vector<std::filesystem::path>& folders,
                                                   const std::string& name);
/// The ".pt" twin of a Core ML model that failed to load; logs the switch, throws when the twin is missing.
std::filesystem::path getTorchscriptFallbackPath(const std::filesystem::path& modelPath, std::string reason);

// Probes of the system, each through a fixed command.

/// The command's standard output: at most 512 bytes of one read, without newlines; its exit status is not looked at.
/// Throws when the command can't be started.
std::string runCmd(const std::string& command);
/// The pieces between the separators: "14." gives "14" and "", and an empty text one empty piece.
std::vector<std::string> splitStr(const std::string& text, const std::string& separator);
/// Whether an x86_64 process runs translated on an ARM processor; false when the system can't say.
bool detectTranslated();
/// Whether the processor is ARM: natively, or as x86_64 under translation. Throws for an architecture it doesn't know.
bool armArch();

/// Runs a shell line and gives what it printed, without trailing newlines, carriage returns and blanks; empty when it
/// can't be started.
std::string execCommand(const std::string& command);
/// The device line from the processor's brand, the graphics chip's name (empty when none) and whether a Neural Engine
/// is there: an Apple processor by its brand, else the graphics chip, the brand or "CPU".
std::string describeDevice(const std::string& brand, const std::string& graphics, bool neuralEngine);

namespace CoreML {
/// The operating-system version text: QLN_ML_OVERRIDE_OSX_VERSION when set (read on every call), else the system's
/// own, found once.
std::string getOsxVersion();
/// The compute device's one-line description.
std::string getDeviceInfo();
}  // namespace CoreML

/// Core ML on this platform: compiling always fails with this reason.
std::filesystem::path compileCoreMlModel(const std::filesystem::path& modelPath, const std::string& cacheDir,
                                         const std::string& osVersion);

// The LibTorch objects (torch/).
ML::Ptr<ML::Backend::Model> makeFileModel(ML::Ptr<MLBackendContext> context, const std::filesystem::path& path,
                                          const std::string& optionsJson);
ML::Ptr<ML::Backend::Model> makeResizeModel(const std::string& name);
ML::Ptr<ML::Backend::Tensor> makeTensor(ML::Ptr<MLBackendContext> context, ML::DataType type,
                                        const std::vector<int64_t>& shape);

}  // namespace neural::backend
