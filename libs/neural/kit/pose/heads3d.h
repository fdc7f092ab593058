// Heads in 3-D ("3d_heads"): a network finds the heads of a frame and gives, for each, its box, its model-to-image
// transform and its mesh. It takes the frame's region and the settings [tracking mode, smoothing mode, smoothing level,
// pixel aspect, mesh mode] as five floats, and gives the scene of Pose (scene_network.h): "objects" one entry a head,
// with "bbox" [x0, y0, x1, y1] in frame pixels, "obj_tf" (16 numbers) and the tensors "vtxes", "triangle_vtxes",
// "uvs" and "triangle_uvs" as {"shape", "offset"} into the data.
#pragma once

#include "neural/kit/pose/scene_network.h"

namespace Heads3D {

/// The request's settings as the host gives them.
struct Settings {
  int32_t trackingMode = 0, smoothingMode = 0, meshMode = 0;
  float smoothingLevel = 0, pixelAspect = 1;
};

/// The settings of a request; a smoothing level below 0.25 is refused when smoothing is asked for, and a pixel
/// aspect at or below 0 counts as 1.
Settings readSettings(ML::Plugin::Host& host, void* state);

class Context : public ML::KeptNetworkModel<Pose::RenderState, Pose::TempState, Pose::TempHostState> {
 public:
  using KeptNetworkModel::KeptNetworkModel;
  void render(ML::Plugin::Host& host, void* state, bool query, const ModelInfo& info,
              ML::Plugin::Target target) override;
};

}  // namespace Heads3D
