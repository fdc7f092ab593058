// A host of the kit for tests: requests answered from fields, images kept in memory, log lines collected.
#pragma once

#include "neural/backend/api/plugin_host.h"
#include "neural/kit/image_imp.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace test_host {

// Keeps each logged line as a std::string under a mutex, so threads may log at the same time. Code
// that reads lines directly while others still log must take the mutex itself.
class Logger : public ML::Logger {
 public:
  Level getLogLevel() const override { return VERBOSE; }
  void log(ML::Ptr<ML::String> line) override {
    std::lock_guard lock(mutex);
    lines.push_back(ML::Text(line));
  }
  // Looks for text inside single lines, so a phrase split over two log calls is not found. An
  // empty text matches as soon as one line exists.
  bool contains(const std::string& text) {
    std::lock_guard lock(mutex);
    for (const auto& line : lines)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  std::mutex mutex;
  std::vector<std::string> lines;
};

/// One request: the fields a test sets. Passed to mlMain as the request context.
struct Request {
  int32_t mode = 1;
  ML::Plugin::Target target = ML::Plugin::DENOISER;
  int32_t modelIndex = 0;
  std::string backend;
  int32_t device = -1;
  ML::Ptr<ML::Image> input;
  ML::Ptr<ML::Image> output;
  // Atomic so that a test thread can set it while a render polls isRenderCancelled. The other
  // fields have no such protection.
  std::atomic<bool> cancelled{false};
  std::string error;
  std::vector<ML::Plugin::PluginStage> stages;
  float progress = 0;
};

// Per-request answers come from the Request behind ctx, while the logger, folders, suites and
// cache belong to the Host and are shared by its requests.
class Host : public ML::Plugin::Host {
 public:
  // The cast is unchecked: ctx must point to a live Request, or every callback that goes through
  // here is undefined.
  static Request& request(void* ctx) { return *static_cast<Request*>(ctx); }
  int32_t getHostCallMode(void* ctx) override { return request(ctx).mode; }
  ML::Plugin::Target getTarget(void* ctx) override { return request(ctx).target; }
  ML::Logger* getLogger() override { return &logger; }
  void setPluginStage(void* ctx, ML::Plugin::PluginStage stage) override { request(ctx).stages.push_back(stage); }
  int32_t getCurrentFrameIdx(void*) override { return 0; }
  int32_t getNumFrames(void*) override { return 1; }
  // Dereferences the input image, so a test must set input before this is called.
  ML::Result<ML::Image::Rect> getROI(void* ctx, int32_t) override {
    return ML::Result<ML::Image::Rect>::Success(request(ctx).input->getRect());
  }
  // Ignores the frame, rectangle and layer: the caller gets the whole input, even when it asks for
  // a part.
  ML::Result<ML::Ptr<ML::Image>> getInputImage(void* ctx, int32_t, ML::Image::Rect, ML::Plugin::Layer) override {
    return ML::Result<ML::Ptr<ML::Image>>::Success(request(ctx).input);
  }
  ML::Result<ML::Ptr<ML::Image>> getOutputImage(void* ctx, int32_t, ML::Plugin::Layer) override {
    return ML::Result<ML::Ptr<ML::Image>>::Success(request(ctx).output);
  }
  ML::Result<ML::Ptr<ML::Buffer>> getInputBuffer(void*, int32_t, ML::Plugin::BufferLayer) override {
    return ML::Result<ML::Ptr<ML::Buffer>>::Failure(ML::HOST_ERROR, "no buffers");
  }
  ML::Result<ML::Ptr<ML::Buffer>> getOutputBuffer(void*, int32_t, ML::Plugin::BufferLayer) override {
    return ML::Result<ML::Ptr<ML::Buffer>>::Failure(ML::HOST_ERROR, "no buffers");
  }
  ML::Ptr<ML::String> getBackendName(void* ctx) override { return ML::MakeString(request(ctx).backend); }
  int32_t getDeviceId(void* ctx) override { return request(ctx).device; }
  // Runs compute once per key and returns the same buffer afterwards. On a hit size is ignored, so
  // a key must imply its size.
  ML::Result<ML::Ptr<ML::Buffer>> getCachedOrCompute(void* ctx, void* userData, ML::Ptr<ML::String> key, uint64_t size,
                                                     ML::Plugin::ComputeFunction compute) override {
    // Held while compute runs, so two threads cannot fill one key twice. The mutex is not
    // recursive: compute must not call getCached or getCachedOrCompute on this host.
    std::lock_guard lock(cacheMutex);
    auto& cached = cache[ML::Text(key)];
    if (!cached) {
      ML::Ptr<ML::Buffer> buffer(new ML::BufferImp);
      buffer->resize(size);
      auto result = compute(ctx, userData, buffer);
      // The entry made by operator[] stays null after a failure, so the next call with that key
      // computes again.
      if (result.status != ML::OK) return {result.status, result.errorMessage, nullptr};
      cached = buffer;
    }
    return ML::Result<ML::Ptr<ML::Buffer>>::Success(cached);
  }
  // A missing key is a success with a null buffer, so callers must test the pointer as well as the
  // status.
  ML::Result<ML::Ptr<ML::Buffer>> getCached(void*, ML::Ptr<ML::String> key) override {
    std::lock_guard lock(cacheMutex);
    const auto found = cache.find(ML::Text(key));
    return ML::Result<ML::Ptr<ML::Buffer>>::Success(found == cache.end() ? nullptr : found->second);
  }
  bool isRenderCancelled(void* ctx) override { return request(ctx).cancelled; }
  void setProgress(void* ctx, float fraction) override { request(ctx).progress = fraction; }
  float getFloatParam(void*, int32_t, int32_t) override { return 0; }
  int32_t getIntParam(void* ctx, int32_t id, int32_t) override {
    return id == ML::Plugin::INT_MODEL_INDEX ? request(ctx).modelIndex : 0;
  }
  ML::Ptr<ML::String> getStringParam(void*, int32_t id, int32_t) override {
    if (id == ML::Plugin::STRING_MODELS_FOLDERS) return ML::MakeString(modelsFolders);
    if (id == ML::Plugin::STRING_CACHE_FOLDER) return ML::MakeString(cacheFolder);
    return nullptr;
  }
  void setQuerySuites(void*, ML::Plugin::BackendQuerySuite backendSuite,
                      ML::Plugin::PluginQuerySuite pluginSuite) override {
    backends = backendSuite;
    plugin = pluginSuite;
    // Tells a test that the suites arrived, since backends and plugin are value-initialized before
    // that.
    suitesSet = true;
  }
  void setErrorMessage(void* ctx, ML::Ptr<ML::String> message) override { request(ctx).error = ML::Text(message); }

  Logger logger;
  std::string modelsFolders;
  std::string cacheFolder;
  ML::Plugin::BackendQuerySuite backends{};
  ML::Plugin::PluginQuerySuite plugin{};
  bool suitesSet = false;
  std::mutex cacheMutex;
  std::map<std::string, ML::Ptr<ML::Buffer>> cache;
};

}  // namespace test_host
