// Video inpainting (model type "video_inpainting", target 19): a masked region filled through a whole frame range by
// a video diffusion model, MiniMax. The range is cut into overlapping temporal windows; each window's result (the
// inpainted crop of each of its frames, the soft masks and the range's crop table) is computed once and kept in the
// host's cache, and an output frame is written from the one or two window results that hold it.
#pragma once

#include "neural/kit/inpainting/crop_path.h"
#include "neural/kit/model_base.h"
#include "neural/kit/model_context.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace VideoInpainting {

enum HostParam : int32_t {
  HostParamVideoInpainting_FirstFrame = 2000,
  HostParamVideoInpainting_LastFrame = 2001,
  HostParamVideoInpainting_Seed = 2002,
  HostParamVideoInpainting_MaskGrow = 2003,
  HostParamVideoInpainting_MaskFeather = 2004,
  HostParamVideoInpainting_InferenceSteps = 2005,
  HostParamVideoInpainting_MaskMode = 2006,
};

/// Smoothing of the crop path's origins and scale, part of every window key.
constexpr float kOriginSmoothing = 5.0f, kScaleSmoothing = 10.0f;

struct RenderState {
  using CropBox = CropPath::CropBox;
  struct Window {
    int32_t first = 0, count = 0, lead = 0;
    std::string key;
    uint64_t resultSize = 0;
  };

  RenderState(ML::Plugin::Host& host, void* context, bool query, const ModelInfo& info);
  void validate() const;
  /// The first window the current frame needs computed; the cached result of the window before it in `previous`.
  int firstWindowToCompute(ML::Ptr<ML::Buffer>* previous) const;
  /// Whether the current frame lies in the cross-fade of its window and the window before.
  bool blendCase() const;
  static int temporalChunk(const nlohmann::json& params);
  ML::Ptr<ML::Image> loadInput(int frame) const;
  ML::Ptr<ML::Image> loadMask(int frame) const;

  ML::Plugin::Host& host;
  void* context;
  const ModelInfo* modelInfo;
  int32_t currentFrame = 0, firstFrame = 0, lastFrame = 0, seed = 0, maskMode = 0, maskGrow = 0;
  float maskFeather = 0;
  int32_t inferenceSteps = 0, blendFrames = 0;
  std::vector<Window> windows;
  int32_t currentWindow = 0;
  int32_t execH = 0, execW = 0;
  ML::Image::Rect roi{};
  ML::Ptr<ML::Image> colorInput, output;
};

/// The windows of a range: `windowLength` frames at most a window, `chunk` frames folded into one latent frame.
std::vector<RenderState::Window> makeWindows(int firstFrame, int lastFrame, int windowLength, int chunk,
                                             int* blendFrames);

class MiniMax;

/// The shapes {1, channels, frames, height, width} of a MiniMax model's VAE caches, from its model entry's
/// parameters: the encoder's, or with `decoder` the decoder's. Throws on the model's own checks.
std::vector<std::vector<int64_t>> miniMaxCacheShapes(const nlohmann::json& params, bool decoder);

class Context : public ModelBase {
 public:
  using ModelBase::ModelBase;
  void render(ML::Plugin::Host& host, void* context, bool query, const ModelInfo& info,
              ML::Plugin::Target target) override;

 private:
  /// What one compute-on-miss call of a window hands to its callback; it lives only during the host call.
  struct ComputeWindowCall {
    Context* context = nullptr;
    const RenderState* state = nullptr;
    const RenderState::Window* window = nullptr;
    /// The window before, null for the first window, and its result buffer, or null.
    const RenderState::Window* previousWindow = nullptr;
    ML::Ptr<ML::Buffer> previousResult;
    /// Where this window's progress lies within the request's 0..1.
    float progressBase = 0, progressSpan = 0;
  };

  /// The compute-cache callback of a window: `call` is the ComputeWindowCall. It never throws; every failure is the
  /// result's status and message.
  static ML::Result<ML::Void> computeWindow_static(void*, void* call, ML::Ptr<ML::Buffer> buffer);
  std::shared_ptr<MiniMax> getModel(const RenderState& state);
  std::string cachedModelId;
  std::shared_ptr<MiniMax> model;
};

}  // namespace VideoInpainting
