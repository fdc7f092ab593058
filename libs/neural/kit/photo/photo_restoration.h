// Photo restoration of one frame: a restoration network over the whole region, guided by a scratch mask from the host
// or from a scratch network, then each face the shared face detector finds is enhanced at 512 × 512, matched to the
// crop's colours and blended back with feathered edges.
#pragma once

#include "neural/kit/model_base.h"
#include "neural/kit/model_context.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace PhotoRestoration {

enum HostParam : int32_t { PARAM_RESTORE_FULL_IMAGE = 1200, PARAM_REMOVE_SCRATCHES = 1201, PARAM_REFINE_FACES = 1202 };

struct RenderState {
  RenderState(ML::Plugin::Host& host, void* request, bool query, const ModelInfo& info);
  /// Fails unless `image` covers the region; a query call checks nothing.
  void checkImageCoversRect(const ML::Ptr<ML::Image>& image, const std::string& name, bool query) const;

  ML::Plugin::Host& host;
  void* request;
  const ModelInfo* modelInfo;
  int currentFrame = 0;
  ML::Image::Rect roi{};
  ML::Ptr<ML::Image> output, input, scratchMask, scratchMaskOutput;
  bool restoreFullImage = false, removeScratches = false, refineFaces = false;
  int padding = 1;
};

struct TempState {
  TempState(std::shared_ptr<ML::ModelContext> context, const RenderState& state);

  ML::DataType dataType;
  std::shared_ptr<ML::BackendModel> restoreModel, scratchModel, faceModel, faceBlendModel;
  ML::MultiTensor maskTensors, inputTensors, outputTensors, blendTensors;
  ML::Ptr<ML::Image> faceFormatImage;
  std::shared_ptr<ML::BackendTensor> faceInput, faceOutput;
  std::vector<uint8_t> sourceFaceBuffer, enhancedFaceBuffer;
  ML::Ptr<ML::Image> sourceFace, enhancedFace;
  ML::MultiTensor rowWeights, columnWeights;

  /// Fills `blended` from the crop as it was and its enhanced form, by the face blend network, with weights that
  /// fade towards the crop's border.
  void blend_face_refine_output(std::shared_ptr<ML::BackendTensor> before, std::shared_ptr<ML::BackendTensor> enhanced,
                                std::shared_ptr<ML::BackendTensor> blended);
};

/// Maps each channel of the 8-bit planar `target` so that its histogram follows `reference`'s.
void matchHistograms(const ML::Ptr<ML::Image>& target, const ML::Ptr<ML::Image>& reference);
/// Weights that rise over the first 16 entries and fall over the last 16, 1 in between.
std::vector<float> edgeWeights(int length);
/// The region around a detected face that its refinement works on: the box grown by half about its centre, out to
/// whole pixels, clamped to `roi`. Empty when the face lies outside the region.
ML::Image::Rect faceCropBox(float x1, float y1, float x2, float y2, const ML::Image::Rect& roi);

class Context : public ModelBase {
 public:
  using ModelBase::ModelBase;
  void render(ML::Plugin::Host& host, void* request, bool query, const ModelInfo& info,
              ML::Plugin::Target target) override;
  std::shared_ptr<TempState> getTempState(const RenderState& state);

 private:
  void restoreFullImage(const RenderState& state, TempState& temp, const ML::Ptr<ML::Image>& inView,
                        const ML::Ptr<ML::Image>& outView);
  void refineFaces(const RenderState& state, TempState& temp, const ML::Ptr<ML::Image>& outView);

  std::unordered_map<std::string, std::shared_ptr<TempState>> tempStates;
};

}  // namespace PhotoRestoration
