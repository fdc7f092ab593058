// Checking the host calls a model makes while it holds the backend lock: a host that renders an upstream node of
// ours to answer would deadlock. QLN_ML_CHECK_HOST_CALLS: unset, "0" or "OFF" off; "fail" fails the request;
// anything else warns once per message.
#pragma once

#include "neural/backend/api/plugin_host.h"

#include <string>

namespace HostCalls {

/// The mode QLN_ML_CHECK_HOST_CALLS sets: 0 off, 1 warn, 2 fail. Read once, at the first call.
int checkMode();
/// The mode a value of QLN_ML_CHECK_HOST_CALLS gives: null, "0" or "OFF" 0; "fail" 2; anything else 1.
int checkModeOf(const char* value);
/// For tests, which can't choose when the setting is first read: a mode in place of the setting's while it lives.
class ScopedCheckMode {
 public:
  explicit ScopedCheckMode(int mode);
  ~ScopedCheckMode();
  ScopedCheckMode(const ScopedCheckMode&) = delete;
  ScopedCheckMode& operator=(const ScopedCheckMode&) = delete;

 private:
  int previous_;
};
void check(const char* what);

/// Names the model rendering on this thread while it lives.
class RenderingModel {
 public:
  explicit RenderingModel(std::string modelType);
  ~RenderingModel();
  RenderingModel(const RenderingModel&) = delete;
  RenderingModel& operator=(const RenderingModel&) = delete;
  static std::string& slot();

 private:
  std::string previous_;
};

/// The host with the risky calls checked; lives for one request.
class CheckedHost : public ML::Plugin::Host {
 public:
  explicit CheckedHost(ML::Plugin::Host& host) : host_(host) {}
  int32_t getHostCallMode(void* ctx) override { return host_.getHostCallMode(ctx); }
  ML::Plugin::Target getTarget(void* ctx) override { return host_.getTarget(ctx); }
  ML::Logger* getLogger() override { return host_.getLogger(); }
  void setPluginStage(void* ctx, ML::Plugin::PluginStage stage) override { host_.setPluginStage(ctx, stage); }
  int32_t getCurrentFrameIdx(void* ctx) override { return host_.getCurrentFrameIdx(ctx); }
  int32_t getNumFrames(void* ctx) override { return host_.getNumFrames(ctx); }
  ML::Result<ML::Image::Rect> getROI(void* ctx, int32_t frame) override { return host_.getROI(ctx, frame); }
  ML::Result<ML::Ptr<ML::Image>> getInputImage(void* ctx, int32_t frame, ML::Image::Rect region,
                                               ML::Plugin::Layer layer) override;
  ML::Result<ML::Ptr<ML::Image>> getOutputImage(void* ctx, int32_t frame, ML::Plugin::Layer layer) override {
    return host_.getOutputImage(ctx, frame, layer);
  }
  ML::Result<ML::Ptr<ML::Buffer>> getInputBuffer(void* ctx, int32_t frame, ML::Plugin::BufferLayer layer) override;
  ML::Result<ML::Ptr<ML::Buffer>> getOutputBuffer(void* ctx, int32_t frame, ML::Plugin::BufferLayer layer) override {
    return host_.getOutputBuffer(ctx, frame, layer);
  }
  ML::Ptr<ML::String> getBackendName(void* ctx) override { return host_.getBackendName(ctx); }
  int32_t getDeviceId(void* ctx) override { return host_.getDeviceId(ctx); }
  ML::Result<ML::Ptr<ML::Buffer>> getCachedOrCompute(void* ctx, void* userData, ML::Ptr<ML::String> key, uint64_t size,
                                                     ML::Plugin::ComputeFunction compute) override {
    return host_.getCachedOrCompute(ctx, userData, key, size, compute);
  }
  ML::Result<ML::Ptr<ML::Buffer>> getCached(void* ctx, ML::Ptr<ML::String> key) override {
    return host_.getCached(ctx, key);
  }
  bool isRenderCancelled(void* ctx) override { return host_.isRenderCancelled(ctx); }
  void setProgress(void* ctx, float fraction) override { host_.setProgress(ctx, fraction); }
  float getFloatParam(void* ctx, int32_t id, int32_t index) override { return host_.getFloatParam(ctx, id, index); }
  int32_t getIntParam(void* ctx, int32_t id, int32_t index) override { return host_.getIntParam(ctx, id, index); }
  ML::Ptr<ML::String> getStringParam(void* ctx, int32_t id, int32_t index) override {
    return host_.getStringParam(ctx, id, index);
  }
  void setQuerySuites(void* ctx, ML::Plugin::BackendQuerySuite backends, ML::Plugin::PluginQuerySuite plugin) override {
    host_.setQuerySuites(ctx, backends, plugin);
  }
  void setErrorMessage(void* ctx, ML::Ptr<ML::String> message) override { host_.setErrorMessage(ctx, message); }

 private:
  ML::Plugin::Host& host_;
};

}  // namespace HostCalls
