/*
 * Runs the "3d_body" network with the frame's colours as its sole input, since the settings list
 * is empty, and writes the scene to the host once the backend lock is released.
 */
#include "neural/kit/pose/rude3v.h"

#include <mutex>

namespace Rude3V {

namespace {

const ML::ModelRegistration<Context> registration("3d_body");

}  // namespace

void Context::render(ML::Plugin::Host& host, void* state, bool query, const ModelInfo& info,
                     ML::Plugin::Target /*target*/) {
  Pose::RenderState rs(host, state, query, info, "3d_body");
  // A query still gets the constructor's checks of region, sizes and scene buffer.
  if (query) return;
  rs.input->getData();
  Pose::SceneResult result;
  {
    std::unique_lock lock(modelContext->backendMutex());
    const std::shared_ptr<Pose::TempState> ts = getTempState(rs);
    const std::shared_ptr<Pose::TempHostState> hs = getTempHostState(rs);
    result = Pose::runSceneNetwork(*modelCommon, rs, *ts, *hs, {});
  }
  Pose::writeSceneOutputs(rs, result);
  host.setProgress(state, 1);
}

}  // namespace Rude3V
