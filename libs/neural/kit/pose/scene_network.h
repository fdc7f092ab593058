// The pose models' shared run. A pose network sees one frame's region as planar RGB in the backend's float type (and
// after it any settings tensors its model passes) and gives two byte tensors of the sizes its model entry fixes
// ("sceneBytes", "dataBytes"): the frame's scene document, JSON text padded with NUL bytes, and the raw data that the
// document addresses by byte offsets. The document goes to the host's output buffer 1400 and the data to 1401.
#pragma once

#include "neural/kit/kept_network_model.h"
#include "neural/kit/model_base.h"
#include "neural/kit/model_context.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Pose {

enum SceneBuffer : ML::Plugin::BufferLayer { BUFFER_SCENE_JSON = 1400, BUFFER_SCENE_DATA = 1401 };

/// One frame's request: its region, the image it is read from and the buffers the scene goes to.
struct RenderState {
  /// Reads and checks the request; `query` builds it only so that the host learns what is read. `model` names the
  /// model type in failures.
  RenderState(ML::Plugin::Host& host, void* state, bool query, const ModelInfo& info, const std::string& model);
  /// The sizes the staging is made for: the region's.
  std::string stagingKey() const;

  ML::Plugin::Host& host;
  void* state;
  const ModelInfo& info;
  std::string model;
  int32_t frame = 0;
  ML::Image::Rect roi{};
  ML::Ptr<ML::Image> input;
  ML::Ptr<ML::Buffer> sceneOutput, dataOutput;
  int64_t sceneBytes = 0, dataBytes = 0;
};

/// The network of the model id.
struct TempState {
  TempState(std::shared_ptr<ML::ModelContext> context, const RenderState& rs);
  std::shared_ptr<ML::BackendModel> model;
};

/// The frame at the region's size and the network's two outputs.
struct TempHostState {
  TempHostState(std::shared_ptr<ML::ModelContext> context, const RenderState& rs);
  ML::Ptr<ML::Image> colorFormat;
  std::shared_ptr<ML::BackendTensor> colorTensor, sceneTensor, dataTensor;
};

/// What one run gave: the scene document and the data bytes.
struct SceneResult {
  std::string scene;
  std::vector<uint8_t> data;
};

/// Runs the network on the request's region with `settings` after it; the caller holds the backend lock. Fails when
/// the scene is no JSON object with an "objects" array.
SceneResult runSceneNetwork(ML::ModelCommon& common, const RenderState& rs, TempState& ts, TempHostState& hs,
                            const std::vector<std::shared_ptr<ML::BackendTensor>>& settings);

/// Writes a run's scene and data to the host's buffers; made without the backend lock, as they are the host's.
void writeSceneOutputs(const RenderState& rs, const SceneResult& result);

}  // namespace Pose
