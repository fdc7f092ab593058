// OFMD matte refinement: an existing matte is refined from its neighbour frames. The region of interest is cut into
// square tiles; a tile is active where its matte is soft. For every neighbour frame of the temporal window the tiles
// active in both frames get the optical flows between the two frames, seeded from a global flow over the whole
// region, and a gate; a refinement network runs on batches of tiles and their neighbours, and the refined tiles,
// feathered at their borders, are blended over the input matte.
//
// A frame's active tiles and small frame, a pair's global flow and gate, and a pair's tile flows are kept in the host's
// compute cache, so that each is computed once for a shot rendered frame by frame.
#pragma once

#include "neural/kit/image_imp.h"
#include "neural/kit/matting/matting.h"
#include "neural/kit/model_base.h"
#include "neural/kit/model_context.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace OFMD {

struct RenderState {
  /// Reads the settings and parameters and fetches the colour and matte of every frame of the window.
  RenderState(ML::Plugin::Host& host, void* handle, const ModelInfo& modelInfo, ML::Plugin::Target target);
  /// Checks the output and the inputs; without an alpha output the request ends as cancelled.
  void validate();

  ML::Ptr<ML::String> makeActiveTilesCacheKey(int frame) const;
  ML::Ptr<ML::String> makeSmallFrameCacheKey(int frame) const;
  ML::Ptr<ML::String> makeGlobalCacheKey(int a, int b) const;
  ML::Ptr<ML::String> makeFlowPairCacheKey(int a, int b) const;

  ML::Plugin::Host& host;
  void* handle;
  const ModelInfo& modelInfo;
  int32_t frame = 0;
  int32_t tileSize = 0, pad = 0, paddedTileSize = 0, batchSize = 0;
  int32_t temporalRange = 0, neighborCount = 0;
  bool halfFlow = false;
  int32_t flowTileSize = 0, globalFlowSize = 0, gatePatchSize = 0;
  ML::Ptr<ML::Image> alphaOutput;
  ML::Image::Rect roi{};
  std::unordered_map<int32_t, ML::Ptr<ML::Image>> colorInputs, matteInputs;
  std::vector<int32_t> windowFrames;
};

/// The four backend models and every tensor and description their runs use, sized by the request that made them.
struct TempState {
  TempState(std::shared_ptr<ML::ModelContext> modelContext, RenderState& state);
  /// What a request's state must have been made for: its model entry, sizes and switches.
  static std::string madeForKey(const RenderState& state);

  ML::DataType dataType = ML::DataType::F32;
  std::shared_ptr<ML::BackendModel> flowModel, deflickerModel, globalFlowModel, globalGateModel;
  std::shared_ptr<ML::BackendTensor> smallFrameStageTensor, globalFrameTensor0, globalFrameTensor1,
      globalFlowInitTensor, globalScaleTensor, globalFlowTensor0, globalFlowTensor1, globalInvScaleTensor,
      globalFrameGapTensor, globalGateTensor;
  std::shared_ptr<ML::BackendTensor> gatePatchTensor;
  std::shared_ptr<ML::BackendTensor> flowFrameTensor0, flowFrameTensor1, flowInitTensor, flowScaleTensor, flowTensor0,
      flowTensor1;
  std::shared_ptr<ML::BackendTensor> matteTensor, neighborMatteTensor, neighborFlowTensor0, neighborFlowTensor1,
      neighborValidTensor, colorTensor, neighborColorTensor, alphaTensor;
  std::shared_ptr<ML::BackendTensor> neighborMatteView, neighborColorView;
  ML::Ptr<ML::Image> tileColorImage, flowTileImage, tileMatteImage, smallFrameStageImage, smallFrameImage;
  std::unique_ptr<ML::MultiTensor> scratch;
  uint64_t flowBytes = 0;

  /// The model entry, sizes and switches the state was made for.
  std::string madeFor;
};

/// The active tiles of one frame, row-major.
struct ActiveTilesInfo {
  ML::Image::Rect roi{};
  int32_t tileRows = 0, tileCols = 0;
  std::vector<std::pair<int32_t, int32_t>> tiles;
};

/// The tile flows of a frame pair: the common tiles, sorted, and their flows, `tileCount` records of the first flow
/// output and then as many of the second; no buffer when the frames have no tile in common.
struct FlowPairResult {
  std::vector<std::pair<int32_t, int32_t>> tiles;
  ML::Ptr<ML::Buffer> flowPairs;
  int64_t tileCount = 0;
};

/// What the refinement needs of one neighbour frame.
struct NeighborFlowInfo {
  std::vector<std::pair<int32_t, int32_t>> tiles;  ///< the active tiles common to both frames, sorted
  ML::Ptr<ML::Buffer> flowPairs;
  int64_t tileCount = 0;
  ML::Ptr<ML::Buffer> globalFlow;
  const float* gate = nullptr;  ///< the current frame's gate plane of the pair, inside globalFlow
};

class Context : public ModelBase {
 public:
  using ModelBase::ModelBase;
  void render(ML::Plugin::Host& host, void* handle, bool prefetchOnly, const ModelInfo& modelInfo,
              ML::Plugin::Target target) override;
  TempState& getTempState(RenderState& state);

  /// The window of tile (row, col): `paddedTileSize` square, `pad` around the tile, moved inward at the region's
  /// edges; in image coordinates.
  static ML::Image::Rect tileWindow(const RenderState& state, int row, int col);
  /// The common tiles of two frames, sorted by row, then column.
  static std::vector<std::pair<int32_t, int32_t>> intersectActiveTiles(const ActiveTilesInfo& a,
                                                                       const ActiveTilesInfo& b);

 private:
  struct Request;
  ActiveTilesInfo computeActiveTiles(Request& request, int frame);
  /// The frame's active tiles as their cache record: the region, the tile grid, the count and (row, col) pairs.
  void writeActiveTiles(Request& request, int frame, ML::Ptr<ML::Buffer> record);
  ActiveTilesInfo getActiveTiles(Request& request, int frame);
  /// The frame's region resized to G × G, planar RGB floats, into its cache record.
  void computeSmallFrame(Request& request, int frame, ML::Ptr<ML::Buffer> record);
  ML::Ptr<ML::Buffer> getSmallFrame(Request& request, int frame);
  /// The global flow between two small frames (`lo` before `hi`) into its cache record: the gate planes, then the
  /// flows both ways.
  void computeGlobalFlow(Request& request, const ML::Ptr<ML::Buffer>& earlier, const ML::Ptr<ML::Buffer>& later, int lo,
                         int hi, ML::Ptr<ML::Buffer> record);
  ML::Ptr<ML::Buffer> getGlobalFlow(Request& request, int a, int b);
  FlowPairResult getFlowPair(Request& request, int neighbour, const ActiveTilesInfo& current,
                             const ActiveTilesInfo& other, const float* globalData);
  void computeFlowPair(Request& request, int earlier, int later, const std::vector<std::pair<int32_t, int32_t>>& tiles,
                       const float* global, uint8_t* record);
  void refineTiles(Request& request, const ActiveTilesInfo& current);

  std::mutex renderMutex;
  std::unique_ptr<TempState> tempState;
};

}  // namespace OFMD
