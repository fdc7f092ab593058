// TGN matting: tiles of one frame (the image model, params "n_frames" 1) or of a window of frames (the video model)
// are encoded, merged along optical flows and decoded into the alpha matte, trimap and colorized preview of the
// frame. Only tiles near the rough mask are computed: a coarse map of the mask, one value per 32 × 32 block, picks the
// tiles to run and the tiles wholly inside the mask, which are filled with constants. Tile results are blended into
// running sums over the region of interest.
//
// Per-frame encodings and per-pair flows of a tile go through the host's compute cache, so that neighbouring frames
// of a shot share them; with several mask grow options the decoded outputs of a tile are cached too, so that another
// grow option of the same frame runs no network.
#pragma once

#include "neural/kit/image_imp.h"
#include "neural/kit/matting/matting.h"
#include "neural/kit/model_base.h"
#include "neural/kit/model_context.h"
#include "neural/kit/tile_image.h"
#include "neural/kit/tiled_execution.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace TGN {

struct RenderState {
  /// Fetches the outputs, the grow option and the inputs of the window and checks them; a request with neither an
  /// alpha nor a trimap output ends as cancelled after a warning.
  RenderState(ML::Plugin::Host& host, void* handle, const ModelInfo& modelInfo, ML::Plugin::Target target,
              bool prefetchOnly);

  ML::Plugin::Host& host;
  void* handle;
  const ModelInfo* modelInfo;
  int32_t frame = 0;
  ML::Ptr<ML::Image> alphaOutput;
  ML::Ptr<ML::Image> colorizedOutput;
  ML::Ptr<ML::Image> trimapOutput;
  ML::Image::Rect roi{};
  int32_t nFrames = 0;
  int32_t nGrowOptions = 0;
  int32_t maskGrowOption = 0;
  std::vector<int32_t> windowFrames;
  std::vector<ML::Ptr<ML::Image>> colorInputs;
  std::vector<ML::Ptr<ML::Image>> maskInputs;
};

/// Owned host memory of a fixed size, the pixels of a conversion or tile image.
using HostMemory = std::shared_ptr<std::vector<uint8_t>>;

/// The backend models and tensors of one model entry, reused for every tile, frame and request.
struct TempState {
  TempState(std::shared_ptr<ML::ModelContext> modelContext, RenderState& renderState);

  /// Alpha 1 everywhere and trimap logits (0, 0, 1): the values of a tile wholly inside the mask.
  void fillOpaqueTileImages();
  /// The colour tensor slot holding `frame` in this tile (first = true), else a free slot now reserved for it.
  std::pair<bool, std::shared_ptr<ML::BackendTensor>> findAlreadyLoadedRgb(int frame);
  /// Stacks one encoding buffer per window frame, in window order, into the merge model's inputs.
  void stackEncodings(const std::vector<ML::Ptr<ML::Buffer>>& encodings);

  ML::DataType dataType;
  ML::DataType outputDataType = ML::DataType::F32;
  int32_t tileHeight = 0, tileWidth = 0;
  int32_t padding = 0;
  int32_t nFrames = 0, nGrowOptions = 0;
  std::shared_ptr<ML::BackendModel> colorizeModel, alphaBlendModel, trimapBlendModel, logitsToTrimapModel,
      maskDownsampleModel, featureModel, decodeModel, flowModel, mergeModel;
  ML::Image::Rect tileRect{};
  HostMemory rgbConversionValues;
  std::vector<std::shared_ptr<ML::BackendTensor>> rgbTensorSlots;
  std::vector<std::pair<bool, int32_t>> rgbSlotUse;
  ML::Ptr<ML::Image> rgbConversionImage;
  std::shared_ptr<ML::BackendTensor> maskTensor;
  ML::Ptr<ML::Image> maskConversionImage;
  HostMemory alphaConversionValues, opaqueAlpha;
  std::shared_ptr<ML::BackendTensor> alphaTensor;
  ML::Ptr<ML::Image> alphaConversionImage;
  std::shared_ptr<ML::BackendTensor> savedAlphaTensor, savedTrimapTensor;
  HostMemory opaqueTrimap;
  std::shared_ptr<ML::BackendTensor> trimapLogitsTensor;
  std::vector<float> rowWeights, columnWeights;
  std::shared_ptr<ML::BackendTensor> rowWeightsTensor, columnWeightsTensor;
  std::shared_ptr<ML::BackendTensor> blendWeightInTensor, blendWeightOutTensor, blendedAlphaInTensor,
      blendedAlphaOutTensor;
  HostMemory blendWeightTileValues, blendedAlphaTileValues, blendedTrimapTileValues;
  ML::Ptr<ML::Image> blendWeightTile, blendedAlphaTile, blendedTrimapTile;
  std::shared_ptr<ML::BackendTensor> blendedTrimapInTensor, blendedTrimapOutTensor;
  uint64_t featureBytes = 0;
  std::vector<std::shared_ptr<ML::BackendTensor>> featureTensors;
  std::vector<std::shared_ptr<ML::BackendTensor>> mergeInputTensors;
  std::vector<std::vector<uint8_t>> mergeInputValues;
  std::shared_ptr<ML::BackendTensor> flowTensor, stackedFlowTensor;
  std::vector<uint8_t> stackedFlowValues;
};

/// The host-side working memory of a region of interest and colour format: tile buffers wide enough for any host
/// pixel, the blend images over the region and the coarse mask map.
struct TempStateHost {
  TempStateHost(std::shared_ptr<ML::ModelContext> modelContext, RenderState& renderState);

  /// Tile images of `source`'s format over the colour, second colour and mask tile buffers.
  ML::Ptr<ML::Image> make_rgb0_tile(const ML::Ptr<ML::Image>& source);
  ML::Ptr<ML::Image> make_rgb1_tile(const ML::Ptr<ML::Image>& source);
  ML::Ptr<ML::Image> make_mask_tile(const ML::Ptr<ML::Image>& source);

  ML::DataType dataType;
  int32_t tileHeight = 0, tileWidth = 0;
  ML::Image::Rect tileRect{};
  ML::Ptr<ML::Buffer> maskTileBuffer, rgb0TileBuffer, rgb1TileBuffer;
  int64_t planeBytes = 0;
  HostMemory blendedAlphaValues, blendWeightValues, blendedTrimapValues;
  ML::Ptr<ML::Image> blendedAlphaImage, blendWeightImage, blendedTrimapImage;
  bool roiPadded = false;
  ML::Image::Rect paddedRect{};
  std::vector<uint8_t> paddedMaskBuffer;
  ML::Ptr<ML::Image> mapInputImage;
  std::shared_ptr<ML::BackendTensor> mapInputTensor;
  int32_t mapRows = 0, mapCols = 0;
  std::shared_ptr<ML::BackendTensor> mapTensor;
  std::vector<uint8_t> mapValues;
};

/// Tiles to run with their plan index (−1 from the image planner), and tiles wholly inside the mask.
using TileLists = std::pair<std::vector<std::pair<TiledExecution::Tile, int>>, std::vector<TiledExecution::Tile>>;

class Context : public ModelBase {
 public:
  using ModelBase::ModelBase;
  void render(ML::Plugin::Host& host, void* handle, bool prefetchOnly, const ModelInfo& modelInfo,
              ML::Plugin::Target target) override;

  struct ComputeEncodingCall {
    Context* context = nullptr;
    RenderState* state = nullptr;
    std::shared_ptr<TempState> tempState;
    int frame = 0;
    const TiledExecution::Tile* tile = nullptr;
    ML::Ptr<ML::Image> colorInput, maskInput, colorTile, maskTile;
  };
  struct ComputeFlowsCall {
    Context* context = nullptr;
    RenderState* state = nullptr;
    std::shared_ptr<TempState> tempState;
    const TiledExecution::Tile* tile = nullptr;
    int firstFrame = 0;
    ML::Ptr<ML::Image> firstColorInput, firstColorTile;
    int secondFrame = 0;
    ML::Ptr<ML::Image> secondColorInput, secondColorTile;
  };
  struct SaveOutputsCall {
    Context* context = nullptr;
    std::shared_ptr<TempState> tempState;
  };

  /// Compute-cache callbacks: they never throw, a failure is their status.
  static ML::Result<ML::Void> computeEncoding_static(void* handle, void* callData, ML::Ptr<ML::Buffer> buffer);
  static ML::Result<ML::Void> computeFlows_static(void* handle, void* callData, ML::Ptr<ML::Buffer> buffer);
  static ML::Result<ML::Void> saveOutputs_static(void* handle, void* callData, ML::Ptr<ML::Buffer> buffer);
  /// The features of one frame for one tile, into `buffer` when given, else left in the feature tensors.
  ML::Result<ML::Void> computeEncoding(void* handle, ML::Ptr<ML::Buffer> buffer, ComputeEncodingCall* call);
  ML::Result<ML::Void> computeFlows(void* handle, ML::Ptr<ML::Buffer> buffer, ComputeFlowsCall* call);
  ML::Result<ML::Void> saveOutputs(void* handle, ML::Ptr<ML::Buffer> buffer, SaveOutputsCall* call);

  std::shared_ptr<TempState> getTempState(RenderState& renderState);
  std::shared_ptr<TempStateHost> getTempStateHost(RenderState& renderState);
  void initExecutionPlanMap(const ModelInfo& modelInfo);
  TileLists getTiles(const RenderState& renderState, std::shared_ptr<TempState> tempState,
                     std::shared_ptr<TempStateHost> tempStateHost);

 private:
  template <class T>
  TileLists getTiles_t(const RenderState& renderState, TempState& tempState, TempStateHost& host);
  template <class T>
  TileLists getTiles_image_t(const RenderState& renderState, TempState& tempState, TempStateHost& host);
  template <class T>
  TileLists getTiles_video_t(const RenderState& renderState, TempState& tempState, TempStateHost& host);
  /// Runs the mask-downsample model on the reference mask into the host state's map values.
  void computeMaskMap(const RenderState& renderState, TempState& tempState, TempStateHost& host, int reference);

  struct Views;
  void blendTile(RenderState& renderState, TempState& temp, TempStateHost& host, const TiledExecution::Tile& tile,
                 Views& views);
  void colorize(RenderState& renderState, TempState& temp, TempStateHost& host, const TileLists& tiles, Views& views);

  // Destroyed from the last: the host state, the model state, then the plans.
  std::unique_ptr<TiledExecution::ExecutionPlanMap> executionPlanMap;
  /// The model state by model id; at most one.
  ML::OneEntryCache<TempState> tempStates;
  /// The host state by model id, channel format of the first colour input and region of interest; at most one.
  ML::OneEntryCache<TempStateHost> tempStateHosts;
};

}  // namespace TGN
