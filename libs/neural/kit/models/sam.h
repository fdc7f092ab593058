// The interactive-segmentation model ("sam"): an image encoder run once per frame region, whose encoding the host
// keeps in its compute cache, and a prompt decoder run for each set of points and boxes. The decoder's quarter-
// resolution logits are resampled to the output rectangle and turned into an antialiased mask tile by tile.
//
// Two families: "vit_l" (first generation: embeddings and four intermediate embeddings) and "hiera_large" (second
// generation: two high-resolution feature maps and the embeddings). A logit above 0 is inside; -10 is certainly out.
#pragma once

#include "neural/kit/model_base.h"
#include "neural/kit/model_context.h"
#include "neural/kit/tiled_execution.h"

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace SAM {

extern const std::string ARCH_ID_SAM1;  // "vit_l"
extern const std::string ARCH_ID_SAM2;  // "hiera_large"

/// What one render asks for, read from the host and the model's configuration and checked before any inference.
struct RenderState {
  RenderState(ML::Plugin::Host& host, void* ctx, const ModelInfo& info, ML::Plugin::Target target, bool prepareOnly);

  static std::vector<ML::Image::RectF> parseBoundingBox(ML::Ptr<ML::Buffer> buffer);
  static std::vector<std::pair<float, float>> parsePoints(ML::Ptr<ML::Buffer> buffer);

  std::string archId;
  std::pair<int, int> singleTileSize;  ///< (height, width) of the encoder
  int outputTileExecH = 0, outputTileExecW = 0;
  int currentFrame = 0;
  ML::Image::Rect outputRect;
  std::vector<std::pair<float, float>> positivePoints, negativePoints;
  std::vector<ML::Image::RectF> bboxes;
  bool everythingInBbox = false;
  int batchSz = 1, batchMasksPerPoint = 1, singleMaxPoints = 0;
  ML::Ptr<ML::Image> inputImage, outputMask, outputPreview;
};

/// Every tensor the encoder and the single decoder exchange, made once per model.
struct TempState {
  TempState(const std::shared_ptr<ML::ModelContext>& context, std::pair<int, int> execShape,
            std::pair<int, int> outputTileShape, ML::DataType dataType, const std::string& archId, int singleMaxPoints);

  ML::DataType dataType;
  int archKind = 0;  ///< 1 first generation, 2 second, 0 unknown
  std::pair<int, int> execShape, encShape;
  int maxPoints = 0;
  uint64_t encodingSize = 0, embeddingsBytes = 0, intermBytes = 0, feats0Bytes = 0, feats1Bytes = 0;
  std::shared_ptr<ML::BackendTensor> t_image, t_coords, t_labels, t_valid, t_mask_in, t_has_mask, t_logits4;
  std::shared_ptr<ML::BackendTensor> t_iou, t_stability, t_cols, t_rows;
  std::shared_ptr<ML::BackendTensor> t_image_embeddings, t_interm_stack, t_high_res_feats0, t_high_res_feats1,
      t_image_embed;
  std::vector<std::shared_ptr<ML::BackendTensor>> t_interm;
  std::shared_ptr<ML::BackendTensor> t_tile_logits, t_tile_masks;
  std::vector<uint8_t> b_tile;
  ML::Ptr<ML::Image> i_image, i_logits4, i_tile;
};

/// The logits and mask at the size of one output rectangle.
struct TempState_Host {
  TempState_Host(const std::shared_ptr<ML::ModelContext>& context, ML::Image::Rect rect, ML::DataType dataType);
  /// The colourised preview's tensors and bytes, made on first use.
  std::shared_ptr<ML::BackendTensor> get_t_rgb_in();
  std::shared_ptr<ML::BackendTensor> get_t_rgb_out();
  uint8_t* get_b_rgb_out();

  std::shared_ptr<ML::ModelContext> context;
  ML::DataType dataType;
  int width, height;
  std::shared_ptr<ML::BackendTensor> t_logits, t_rgb_in, t_rgb_out;
  ML::Ptr<ML::Image> i_mask, i_rgb;
  std::vector<uint8_t> b_logits, b_mask, b_rgb_out;
};

class Context : public ModelBase {
 public:
  Context(std::shared_ptr<ML::ModelContext> modelContext, std::shared_ptr<ML::ModelCommon> modelCommon);
  void render(ML::Plugin::Host& host, void* ctx, bool prepareOnly, const ModelInfo& info,
              ML::Plugin::Target target) override;

  static std::string encodingKey(const std::string& name, int frame, const ML::Image::Rect& rect,
                                 const std::string& modelId, int execH, int execW, ML::DataType dataType);
  std::shared_ptr<TempState> getTmpState(const ModelInfo& info, const RenderState& request);
  std::shared_ptr<TempState_Host> getHostTmp(ML::Image::Rect rect);
  std::shared_ptr<ML::BackendModel> getEncoder(ML::Plugin::Host& host, void* ctx, const ModelInfo& info);
  std::shared_ptr<ML::BackendModel> getDecoder(const ModelInfo& info, bool batch);
  std::shared_ptr<ML::BackendModel> getGetMasksAA();
  std::shared_ptr<ML::BackendModel> getColorizer();
  void loadQueryPointsToTensors(const RenderState& request, TempState& state);
  void clearLogits(void* data, int count) const;

 private:
  void computeEncoding(ML::Plugin::Host& host, void* ctx, const ModelInfo& info, TempState& state,
                       ML::Ptr<ML::Image> image, ML::Ptr<ML::Buffer> buffer);
  void restoreEncoding(TempState& state, const uint8_t* data);
  void decodeSingle(const ModelInfo& info, TempState& state);
  void antialiasToMask(TempState& state, TempState_Host& hostState, const ML::Image::Rect& rect);

  ML::DataType dataType;
  std::unordered_map<std::string, std::shared_ptr<TempState>> tempStates;
  std::map<std::string, std::shared_ptr<TempState_Host>> hostStates;
  std::unordered_map<std::string, std::shared_ptr<ML::BackendModel>> encoders, decoders;
  void writePreview(const RenderState& request, TempState_Host& hostState);

  std::shared_ptr<ML::BackendModel> masksAAModel, colorizerModel;
  std::unique_ptr<TiledExecution::ExecutionPlanMap> planMap;
};

}  // namespace SAM
