// Image inpainting (model type "inpainting", target 17): a masked hole of one frame is filled by one of the hole-fill
// networks (Lama, MiGan, or the Moebius latent diffusion, which composites its own fill) and blended back into the
// colour input through a grown and feathered mask.
#pragma once

#include "neural/kit/host_calls.h"
#include "neural/kit/model_base.h"
#include "neural/kit/model_context.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Inpainting {

enum HostParam : int32_t {
  HostParamInpainting_Seed = 1601,
  HostParamInpainting_MaskGrow = 1602,
  HostParamInpainting_MaskFeather = 1603,
};

/// The mask input's layer.
constexpr int32_t kMaskLayer = 2;

namespace MaskOps {
/// Soft weights in [0, 1] from a binary mask (non-zero bytes are the hole): a normalised, separable Gaussian blur of
/// standard deviation `sigma` pixels with edges replicated; sigma ≤ 0 gives the hard mask.
void feather(const uint8_t* mask, float* out, std::vector<float>& scratch, int width, int height, float sigma);
}  // namespace MaskOps

/// `count` standard normal values from MT19937(seed), two generator outputs a value (Box–Muller on the cosine).
void gaussianNoise(int32_t seed, float* out, size_t count);

/// Load options that fix free dimensions of a network, in the order given: {"free_dim_overrides": [[name, size], …]}.
nlohmann::json freeDimOverrides(const std::vector<std::pair<std::string, int64_t>>& sizes);

/// The checks of an output and a colour input over the region; no output ends the request as cancelled, after a
/// warning that names the feature.
void validateColourRequest(const ML::Ptr<ML::Image>& output, const ML::Ptr<ML::Image>& colorInput,
                           const ML::Image::Rect& roi, const std::string& feature);

struct RenderState {
  RenderState(ML::Plugin::Host& host, void* request, bool query, const ModelInfo& info);
  void validate();

  ML::Plugin::Host& host;
  void* request;
  const ModelInfo* modelInfo;
  int32_t seed = 0;
  int32_t maskGrow = 0;
  float maskFeather = 0;
  int32_t currentFrame = 0;
  ML::Image::Rect roi{};
  ML::Ptr<ML::Image> colorInput, maskInput, output;
};

class Lama;
class MiGan;
class Moebius;

class Context : public ModelBase {
 public:
  Context(std::shared_ptr<ML::ModelContext> modelContext, std::shared_ptr<ML::ModelCommon> modelCommon);
  ~Context() override;
  void render(ML::Plugin::Host& host, void* request, bool query, const ModelInfo& info,
              ML::Plugin::Target target) override;

 private:
  void ensureHoleFillModel(const RenderState& state);
  void prepareMask(RenderState& state, int radius, bool feather);
  void blendOutput(const RenderState& state);

  std::string holeFillModelId;
  std::shared_ptr<Moebius> moebius;
  std::shared_ptr<MiGan> miGan;
  std::shared_ptr<Lama> lama;
  std::shared_ptr<ML::BackendModel> maskModel;
  ML::MultiTensor maskTensors, grownMaskTensors, radiusTensors, colorTensors, resultTensors;
  std::vector<float> maskValues, alpha, featherScratch, colorPixels, resultPixels;
  std::vector<uint8_t> maskBytes;
};

}  // namespace Inpainting
