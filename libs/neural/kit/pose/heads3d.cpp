/*
 * Registers the "3d_heads" model and runs one request for it. The request's region, sizes and
 * buffers are checked first, then its settings, and a query ends there. Otherwise the settings
 * become a five-float tensor that joins the frame's colours as network input. Inference and the
 * copy out of the backend tensors happen under the backend lock, and the host's buffers are filled
 * after it is released.
 */
#include "neural/kit/pose/heads3d.h"

#include "neural/kit/util.h"

#include <mutex>

namespace Heads3D {

namespace {

const ML::ModelRegistration<Context> registration("3d_heads");

enum Param : int32_t {
  PARAM_TRACKING_MODE = 502,
  PARAM_SMOOTHING_MODE = 503,
  PARAM_SMOOTHING_LEVEL = 505,
  PARAM_PIXEL_ASPECT = 1402,
  PARAM_MESH_MODE = 1403,
};

// The least smoothing the head model takes when it smooths.
constexpr float kMinSmoothingLevel = 0.25f;

}  // namespace

Settings readSettings(ML::Plugin::Host& host, void* state) {
  Settings settings;
  settings.trackingMode = host.getIntParam(state, PARAM_TRACKING_MODE, 0);
  settings.smoothingMode = host.getIntParam(state, PARAM_SMOOTHING_MODE, 0);
  settings.smoothingLevel = host.getFloatParam(state, PARAM_SMOOTHING_LEVEL, 0);
  settings.meshMode = host.getIntParam(state, PARAM_MESH_MODE, 0);
  const float aspect = host.getFloatParam(state, PARAM_PIXEL_ASPECT, 0);
  // Zero, negative and NaN aspects all fail this test and become 1.
  settings.pixelAspect = aspect > 0 ? aspect : 1.0f;
  // The negated comparison also refuses NaN. With smoothing mode 1 a level of 0.2 throws, while
  // with mode 0 the same level passes unchecked.
  if (settings.smoothingMode != 0 && !(settings.smoothingLevel >= kMinSmoothingLevel))
    ML::Util::fail("3d_heads: smoothing level must be at least 0.25, got " + std::to_string(settings.smoothingLevel),
                   ML::Exception::HOST);
  return settings;
}

void Context::render(ML::Plugin::Host& host, void* state, bool query, const ModelInfo& info,
                     ML::Plugin::Target /*target*/) {
  Pose::RenderState rs(host, state, query, info, "3d_heads");
  const Settings settings = readSettings(host, state);
  if (query) return;
  // The first read of a host image's pixels is a host call, which must not be made under the backend lock.
  rs.input->getData();
  Pose::SceneResult result;
  {
    std::unique_lock lock(modelContext->backendMutex());
    const std::shared_ptr<Pose::TempState> ts = getTempState(rs);
    const std::shared_ptr<Pose::TempHostState> hs = getTempHostState(rs);
    const auto values = modelContext->createTensor({5}, ML::DataType::F32);
    // The network tells the settings apart by position alone, so this order must stay.
    const float row[5] = {float(settings.trackingMode), float(settings.smoothingMode), settings.smoothingLevel,
                          settings.pixelAspect, float(settings.meshMode)};
    values->set(row);
    result = Pose::runSceneNetwork(*modelCommon, rs, *ts, *hs, {values});
  }
  Pose::writeSceneOutputs(rs, result);
  host.setProgress(state, 1);
}

}  // namespace Heads3D
