// The roto model of the rotoscoping target ("roto_v10"): for a frame range of a shot it turns the masks, matte or
// shapes the host binds into roto shapes through a chain of blocks named in `roto_paramsJSON`. One render gathers the
// request into a RenderState; the result of a whole chain is one JSON document, cached in the host's cache under
// the request's key and written into output buffer 1710 of the current frame.
#pragma once

#include "neural/backend/api/ml_exception.h"
#include "neural/backend/api/plugin_host.h"
#include "neural/kit/model_base.h"
#include "neural/kit/model_info.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace RotoPipeline {

/// Host parameters, buffers and image layers of the roto model.
enum RotoParamId : int32_t {
  kParamStartFrame = 1900,
  kParamEndFrame = 1901,
  kParamParamsJson = 1902,
  kParamKeepBlockOutputs = 1903,
};
enum RotoBufferId : int32_t {
  kBufferShapes = 1710,
  kBufferShapesAux = 1711,
  kBufferRude3VScene = 1400,
  kBufferRude3VData = 1401,
};
/// The image layer kind of the masks; its index names an object's mask, the external matte or the ignore mask.
constexpr int32_t kLayerMask = 2;
constexpr int32_t kLayerExternalMatte = -1;
constexpr int32_t kLayerIgnoreMask = 1904;

/// The model's shipped parameters overlaid, one level deep, by the request's JSON object.
struct Params {
  Params(const ModelInfo& modelInfo, const std::string& text);
  template <class T>
  T get(const char* name) const;
  bool has(const char* name) const { return value.is_object() && value.contains(name); }

  nlohmann::json value = nlohmann::json::object();
};
template <>
int Params::get<int>(const char* name) const;
template <>
float Params::get<float>(const char* name) const;
template <>
std::string Params::get<std::string>(const char* name) const;

struct RenderState {
  RenderState(ML::Plugin::Host& host, void* instance, const ModelInfo& modelInfo);
  /// Fails when the range is inverted or the current frame lies outside it.
  void validate() const;

  std::pair<ML::Ptr<ML::Buffer>, ML::Ptr<ML::Buffer>> getInputShapes() const;
  /// The previous block's document, else the host's input shapes, else none.
  std::optional<nlohmann::json> inputShapes() const;
  std::pair<ML::Ptr<ML::Buffer>, ML::Ptr<ML::Buffer>> getRude3VResult(int32_t frame) const;
  ML::Ptr<ML::Image> getObjectMask(int32_t frame, int32_t object) const;
  ML::Ptr<ML::Image> getExternalMatte(int32_t frame) const;
  ML::Ptr<ML::Image> getIgnoreMask(int32_t frame) const;
  ML::Ptr<ML::Buffer> getOutputShapesJSON() const;
  ML::Ptr<ML::String> getCacheKey(const std::string& tag) const;

  /// Reports the fraction `done` of the running block's own work.
  void reportProgress(float done) const;
  /// Fails with a cancellation when the host has cancelled the render.
  void checkCancelled() const;

  ML::Plugin::Host& host;
  void* instance;
  const ModelInfo* modelInfo;
  int32_t currentFrame = 0;
  int32_t startFrameIdx = 0;
  int32_t endFrameIdx = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool keepBlockOutputs = false;
  Params params;
  float progressBegin = 0.0f;
  float progressEnd = 1.0f;
  const nlohmann::json* currentShapes = nullptr;

  int32_t frameCount() const { return endFrameIdx - startFrameIdx + 1; }

 private:
  /// The mask layer of the given index at a frame, over the frame's region.
  ML::Ptr<ML::Image> getLayerImage(int32_t frame, int32_t index) const;
};

class RotoContext : public ModelBase {
 public:
  RotoContext(std::shared_ptr<ML::ModelContext> modelContext, std::shared_ptr<ML::ModelCommon> modelCommon)
      : ModelBase(std::move(modelContext), std::move(modelCommon)) {}
  void render(ML::Plugin::Host& host, void* instance, bool isPrepass, const ModelInfo& modelInfo,
              ML::Plugin::Target target) override;

  /// The chain of `params` as an array of block descriptors.
  static nlohmann::json requestedBlocks(const Params& params);
  /// Runs the chain of the state's parameters; returns the result document.
  nlohmann::json run(RenderState& state);

 private:
  std::mutex renderMutex;
};

/// Answers the request from the host's cache, computing and storing the result once per key, and writes it as JSON
/// text into output buffer 1710.
void runCached(ML::Plugin::Host& host, void* instance, const RenderState& state, std::mutex& mutex,
               const std::string& tag, const std::function<nlohmann::json()>& compute);

}  // namespace RotoPipeline
