/*
 * Runs jobs one at a time on a context's worker thread, keeps the tensors bound for a run, and
 * finds the file a model is loaded from. A caller of runInThread blocks until its own job has run,
 * so the job may use the caller's locals. Binding reports a bad index as a result, while reading a
 * binding back throws; failureResult turns a thrown error into a result.
 */
#include "neural/backend/api/model_files.h"
#include "neural/backend/backend.h"

using namespace ML;

namespace ML::Util {

// thread_ is declared last in the class, so the mutex, the condition and the queue exist before
// loop() starts using them.
WorkThread::WorkThread() : thread_([this] { loop(); }) {}

// Setting the flag under the mutex keeps the loop from missing it between its check and its sleep.
// The loop leaves without running jobs still queued, so no caller may be inside runInThread by
// now.
WorkThread::~WorkThread() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void WorkThread::loop() {
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
    if (stop_) return;
    // The reference stays good without the lock: push_back on a deque doesn't move its elements,
    // and only this loop removes them.
    std::function<void()>& job = queue_.front();
    lock.unlock();
    job();
    lock.lock();
    queue_.pop_front();
  }
}

// Must not be called from a job on this same thread: the inner job can't start before the outer
// one ends, so both would wait forever.
void WorkThread::runInThread(const std::function<void()>& job) {
  std::mutex doneMutex;
  std::condition_variable doneSignal;
  bool done = false;
  std::exception_ptr failure;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back([&] {
      try {
        job();
      } catch (...) {
        // An exception leaving the thread's function would end the process, so it is kept here and
        // rethrown to the waiting caller.
        failure = std::current_exception();
      }
      std::lock_guard doneLock(doneMutex);
      done = true;
      // Signalled with doneMutex held, so the caller can't return and destroy the condition while
      // it is being notified.
      doneSignal.notify_one();
    });
  }
  wake_.notify_one();
  std::unique_lock doneLock(doneMutex);
  doneSignal.wait(doneLock, [&] { return done; });
  if (failure) std::rethrow_exception(failure);
}

}  // namespace ML::Util

namespace neural::backend {

const char* const kBuildId = "2026-12-29_1_1";

ReadOnlyMemoryBuf::ReadOnlyMemoryBuf(const char* data, size_t size) {
  char* begin = const_cast<char*>(data);  // the get area is only read
  setg(begin, begin, begin + size);
}

// Positions run from 0 to the size, the end included. With 100 bytes, -10 from the end gives 90,
// while 1 from the end gives 101, which returns -1 and leaves the read position alone.
ReadOnlyMemoryBuf::pos_type ReadOnlyMemoryBuf::seekoff(off_type offset, std::ios_base::seekdir from,
                                                       std::ios_base::openmode which) {
  if (!(which & std::ios_base::in)) return pos_type(off_type(-1));
  const off_type base = from == std::ios_base::beg   ? 0
                        : from == std::ios_base::cur ? off_type(gptr() - eback())
                                                     : off_type(egptr() - eback());
  const off_type target = base + offset;
  if (target < 0 || target > off_type(egptr() - eback())) return pos_type(off_type(-1));
  setg(eback(), eback() + target, egptr());
  return pos_type(target);
}

ReadOnlyMemoryBuf::pos_type ReadOnlyMemoryBuf::seekpos(pos_type position, std::ios_base::openmode which) {
  return seekoff(off_type(position), std::ios_base::beg, which);
}

// The worker thread already runs when the body starts; a throw here destroys that member, which
// stops and joins it. An override text of "14.5" makes macosMajor_ 14.
MLBackendContext::MLBackendContext(int32_t /*deviceId*/, Ptr<String> modelsDir, Ptr<String> cacheDir)
    : modelsDir_(std::move(modelsDir)), cacheDir_(std::move(cacheDir)), osVersion_(CoreML::getOsxVersion()) {
  // Only an override names a macOS version: this system's own text is the kernel's release. A first piece without a
  // number fails the initialise with the parse's own error.
  if (std::getenv("QLN_ML_OVERRIDE_OSX_VERSION")) macosMajor_ = std::stoi(splitStr(osVersion_, ".").front());
  isArm_ = armArch();
}

// The processor build has no pooled device memory to give back.
Result<Void> MLBackendContext::releaseSharedMemory() { return {}; }

Result<Void> ModelIoBindingImp::bindInput(uint64_t index, Ptr<Backend::Tensor> tensor) {
  if (index >= inputs_.size())
    return Result<Void>::Failure(HOST_ERROR, Util::sourcePrefix(std::source_location::current()) +
                                                 "Set input binding out of range: " + std::to_string(index));
  // Binding an index again replaces its tensor. A null tensor is accepted here and counts as not
  // set when read back.
  inputs_[index] = std::move(tensor);
  return {};
}

Result<Void> ModelIoBindingImp::bindOutput(uint64_t index, Ptr<Backend::Tensor> tensor) {
  if (index >= outputs_.size())
    return Result<Void>::Failure(HOST_ERROR, Util::sourcePrefix(std::source_location::current()) +
                                                 "Set output binding out of range: " + std::to_string(index));
  outputs_[index] = std::move(tensor);
  return {};
}

// The sign is tested before the cast, which would turn -1 into a huge index.
Ptr<Backend::Tensor> ModelIoBindingImp::getBoundInput(int64_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= inputs_.size())
    Util::fail("Get input binding out of range: " + std::to_string(index), Exception::INTERNAL, Exception::BACKEND);
  if (!inputs_[index])
    Util::fail("Input binding not set: " + std::to_string(index), Exception::INTERNAL, Exception::BACKEND);
  return inputs_[index];
}

Ptr<Backend::Tensor> ModelIoBindingImp::getBoundOutput(int64_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= outputs_.size())
    Util::fail("Get output binding out of range: " + std::to_string(index), Exception::INTERNAL, Exception::BACKEND);
  if (!outputs_[index])
    Util::fail("Output binding not set: " + std::to_string(index), Exception::INTERNAL, Exception::BACKEND);
  return outputs_[index];
}

// Call only inside a catch block: the bare throw rethrows the current exception, and without one
// it ends the process. A cancellation becomes CANCELLED with neither prefix nor text.
Result<Void> failureResult(const std::string& prefix) {
  try {
    throw;
  } catch (const Exception& error) {
    if (error.type() == Exception::CANCEL) return Result<Void>{CANCELLED, nullptr, {}};
    return Result<Void>::Failure(error.type() == Exception::HOST ? HOST_ERROR : INTERNAL_ERROR, prefix + error.what());
  } catch (...) {
    return Result<Void>::Failure(INTERNAL_ERROR, prefix + Util::getCurrentErrorMessage());
  }
}

// Folder order wins over file kind: a ".pt" in the first folder is taken before a ".mlmodel" in
// the second.
std::optional<std::filesystem::path> findModelFile(const std::vector<std::filesystem::path>& folders,
                                                   const std::string& name) {
  for (const auto& folder : folders) {
    const std::filesystem::path candidate = folder / name;
    if (CryptoUtil::fileExistsFallbackEncrypted(candidate)) return candidate;
    // Whatever follows the last dot counts as an extension, so "net.v2" is looked up only as
    // written.
    if (candidate.filename().has_extension()) continue;
    // With an error code, exists() answers false for an unreadable path instead of throwing, and
    // the search goes on.
    std::error_code error;
    for (const char* extension : {".mlmodel", ".mlpackage"}) {
      auto withExtension = candidate;
      withExtension += extension;
      if (std::filesystem::exists(withExtension, error)) return withExtension;
    }
    auto torchscript = candidate;
    torchscript += ".pt";
    if (CryptoUtil::fileExistsFallbackEncrypted(torchscript)) return torchscript;
  }
  return std::nullopt;
}

// Swaps the extension on a copy of the path: "m/net.mlmodel" gives "m/net.pt". The original reason
// goes into both the log line and the thrown error, so the Core ML failure stays visible.
std::filesystem::path getTorchscriptFallbackPath(const std::filesystem::path& modelPath, std::string reason) {
  const std::filesystem::path fallback = std::filesystem::path(modelPath).replace_extension("pt");
  reason = "Error loading CoreML model " + modelPath.string() + "(" + reason + "). ";
  if (!CryptoUtil::fileExistsFallbackEncrypted(fallback))
    Util::fail(reason + "Torchscript fallback " + fallback.string() + " does not exist", Exception::INTERNAL,
               Exception::BACKEND);
  g_logInfo(reason + "Using torchscript fallback " + fallback.string() + " instead");
  return fallback;
}

std::filesystem::path compileCoreMlModel(const std::filesystem::path&, const std::string&, const std::string&) {
  throw std::runtime_error("Core ML is not available on this system");
}

}  // namespace neural::backend
