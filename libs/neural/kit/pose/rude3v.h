// Bodies in 3-D ("3d_body"): a network finds the people of a frame from its region alone and gives the scene of Pose
// (scene_network.h): "objects" one entry a person, with "keypoints_2d" ({"offset", "shape": [K, 2]}, x then y in
// frame pixels) and "masks" (one entry a body part: "class", "bbox" [x0, y0, x1, y1] with x1 and y1 exclusive, and
// "mask_buffer_offset" of its row-major float values). The roto model's body-pose shapes read it.
#pragma once

#include "neural/kit/pose/scene_network.h"

namespace Rude3V {

class Context : public ML::KeptNetworkModel<Pose::RenderState, Pose::TempState, Pose::TempHostState> {
 public:
  using KeptNetworkModel::KeptNetworkModel;
  void render(ML::Plugin::Host& host, void* state, bool query, const ModelInfo& info,
              ML::Plugin::Target target) override;
};

}  // namespace Rude3V
