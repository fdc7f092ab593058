// The learned point tracker: query points given on one frame are followed to the frame being rendered by a model
// that sees the shot in windows of frames advancing by half a window (a block). Image encodings of blocks, the query
// encoding, the tracks of each window and the per-point crops are kept in the host's cache, so that requests for
// neighbouring frames reuse them. Up to three passes: the base pass on the frames resized to the execution size, a
// full pass at about 1440 × 1440 worked in tiles, and a refine pass on a crop around each point.
#pragma once

#include "neural/kit/image_tensor_converter.h"
#include "neural/kit/keyed_cache.h"
#include "neural/kit/model_base.h"
#include "neural/kit/model_context.h"
#include "neural/kit/tiled_execution.h"

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace CT3 {

/// Host parameters and buffer layers of the point-tracking target.
enum HostParam : int32_t {
  PARAM_QUERY_FRAME = 1000,
  PARAM_SUPPORT_GRID_PER_POINT = 1001,
  PARAM_SUPPORT_GRID_EDGE_LENGTH = 1002,
  PARAM_SUPPORT_GRID_GLOBAL = 1003,
  PARAM_PASS_MODE = 1006,
  BUFFER_INPUT_POINTS = 1010,
  BUFFER_OUTPUT_POINTS = 1011,
  BUFFER_SUPPORT_POINTS = 1012,
};

/// CityHash64 (version 1.1) of a byte string.
uint64_t cityHash64(const void* data, size_t size);
/// The 64-bit hash of bytes in the cache keys: CityHash64.
uint64_t hashBytes(const void* data, size_t size);

struct RenderState {
  struct RenderData;

  RenderState(ML::Plugin::Host& host, void* request, const ModelInfo& info, bool query);

  /// The frames of a block, outward from the query frame in the request's direction.
  std::vector<int> getFrameIdxesForBlock(int block) const;
  void fetchRect(int frame);
  void fetchInputImage(int frame);
  ML::Ptr<ML::Image> fetchFrame(int frame) const;
  bool backward() const { return currentFrameIdx < queryFrameIdx; }
  int blockOf(int frame) const;
  int offsetInBlock(int frame) const;
  /// One axis of a refine crop: the size-n span around v kept inside [lo, hi).
  std::pair<int, int> getRefinePerPointROI_dim(float v, int lo, int hi, int n) const;
  /// 1, g², or g² + 1 points for each input point.
  int pointsPerQuery() const;
  int globalGridPoints() const { return supportGrid_global >= 2 ? supportGrid_global * supportGrid_global : 0; }

  ML::Plugin::Host& host;
  void* request;
  const ModelInfo& modelInfo;
  ML::DataType pixelType = ML::DataType::F32;
  int32_t currentFrameIdx = 0, queryFrameIdx = 0, passMode = 0;
  int32_t fullExecW = 0, fullExecH = 0;
  int32_t numIterations = 6;
  ML::Ptr<ML::Buffer> outputPoints, inputPoints;
  ML::Ptr<ML::Image> outputImage;
  int32_t numPoints = 0, numSupportPoints = 0;
  ML::Ptr<ML::Buffer> inputSupportPoints;
  int32_t supportGrid_perPoint = 0;
  float supportGrid_perPoint_edgeLength = 0;
  int32_t supportGrid_global = 0;
  std::string encodingKeyStem, trackKeyStem;
  ML::InputFrames frames;
  std::unordered_map<int, ML::Image::Rect> frameRects;
  std::vector<int> outputFrameIdxs;
  std::set<int> outputBlocks;
  std::shared_ptr<RenderData> baseData, fullData, refineData;
  int32_t execH = 0, execW = 0, windowLength = 0, stride = 0, corrRadius = 0, corrLevels = 0, latentDim = 0;
  int32_t maxNumPoints = 1024;
  bool query = false;
  std::set<int> declaredFrames;

 private:
  void computeFullExecSize();
  void planPasses();
  void probe(RenderData& pass, const std::set<int>& blocks);
};

struct RenderState::RenderData {
  RenderData(RenderState& owner, bool refine, bool full);

  ML::Ptr<ML::String> getLocalBlockImageEncoding_cacheKey_i(int block) const;
  ML::Ptr<ML::String> getQueryEncoding_cacheKey() const;
  ML::Ptr<ML::String> getLocalBlockResults_cacheKey_i(int block) const;
  ML::Ptr<ML::String> getLocalBlockROIs_cacheKey_i(int block) const;
  uint64_t getLocalBlockImageEncoding_cacheSize() const;
  uint64_t queryEncodingSz() const;
  uint64_t localBlockResultsSz() const;
  uint64_t localBlockROIs_sz() const;

  ML::Ptr<ML::Buffer> getCached(const ML::Ptr<ML::String>& key) const;
  bool addBlockResultOrRecordMissing(int block, ML::Ptr<ML::Buffer> buffer);
  bool addBlockEncodingOrRecordMissing(int block, ML::Ptr<ML::Buffer> buffer);
  void fetchBlockResultsOrRecordMissing(const std::set<int>& blocks);
  void fetchQueryEncoding();
  void fetchBlockEncodingsOrRecordMissing();
  /// One list a block frame of one rectangle an input point.
  std::vector<std::vector<ML::Image::Rect>> parseROIs(const ML::Ptr<ML::Buffer>& buffer) const;

  /// The points of a list mapped from frame pixels of `rect` to execution coordinates, with their support grids.
  std::vector<float> getWithSupportPoints(std::vector<float> points, ML::Image::Rect rect) const;
  /// One normalised point list a group.
  std::vector<std::vector<float>> getNormalizedQueryPoints(const RenderState& state,
                                                           const std::vector<ML::Image::Rect>& rects) const;
  int execWidth() const { return full ? owner.fullExecW : owner.execW; }
  int execHeight() const { return full ? owner.fullExecH : owner.execH; }

  RenderState& owner;
  bool refine, full;
  int32_t numGroups = 1, pointsPerGroup = 0;
  ML::Ptr<ML::Buffer> queryEncoding;
  std::vector<int64_t> queryEncodingShape;
  std::unordered_map<int, ML::Ptr<ML::Buffer>> rois, blockResults, blockEncodings;
  std::vector<int64_t> blockResultsShape;
  std::vector<int> missingBlockResults, missingBlockEncodings;

 private:
  std::string cacheKey_id() const;
};

struct TempState {
  TempState(std::shared_ptr<ML::ModelContext> context, const RenderState& state);

  std::shared_ptr<ML::BackendModel> frameEncoder, queryEncoder, tracker;
  ML::Ptr<ML::Image> execImage;
  std::shared_ptr<ML::BackendTensor> imageTensor;
  ML::MultiTensor fullImageTensor;
  std::vector<uint8_t> fullImageBuffer;
  ML::MultiTensor featureTensor;
  std::vector<uint8_t> featureScratch;
  ML::MultiTensor windowFeatures;
  std::vector<uint8_t> windowScratch;
  ML::MultiTensor queryEncoding, queries, trackStateA, trackStateB;
};

class Context : public ModelBase {
 public:
  using ModelBase::ModelBase;
  void render(ML::Plugin::Host& host, void* request, bool query, const ModelInfo& info,
              ML::Plugin::Target target) override;

  /// `request` is the host's handle of the render call; the stage itself does not use it.
  void computeBlockImageEmbeddings(void* request, ML::Ptr<ML::Buffer> output, const RenderState& state,
                                   const std::shared_ptr<RenderState::RenderData>& pass,
                                   const std::shared_ptr<TempState>& temp, int block);
  /// `request` as for the image-encoding stage.
  void computeQueryEmbeddings(void* request, ML::Ptr<ML::Buffer> output, const RenderState& state,
                              const std::shared_ptr<RenderState::RenderData>& pass,
                              const std::shared_ptr<TempState>& temp);
  void computeBlockResults(ML::Ptr<ML::Buffer> output, const RenderState& state,
                           const std::shared_ptr<RenderState::RenderData>& pass, const std::shared_ptr<TempState>& temp,
                           int block, const std::unordered_map<int, ML::Ptr<ML::Buffer>>& baseResults);
  /// The refine pass's per-point crops of every block it reads that has none yet, from the base pass's results.
  void ensureRefineROIs(RenderState& state);
  void computeROIs(ML::Ptr<ML::Buffer> output, const RenderState& state, int block,
                   const ML::Ptr<ML::Buffer>& baseResults);
  TiledExecution::ExecutionPlan getTilePlan(const RenderState& state, ML::Image::Rect rect);

 private:
  std::shared_ptr<TempState> getTempState(const RenderState& state);
  void writeOutput(const RenderState& state);

  std::mutex renderMutex;
  ML::KeyedCache<TempState> tempStates;
  std::shared_ptr<TiledExecution::ExecutionPlanMap> tilePlans;
};

}  // namespace CT3
