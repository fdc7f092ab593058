// Roto objects from the body-pose model's per-frame result: one object per bone of a fixed table, its angle and length
// from two keypoint groups, its centre and outline from the bone's mask. The mask reader also serves the refine block.
#pragma once

#include "neural/backend/api/ml_types.h"
#include "neural/kit/roto/mask_geom.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace RotoPipeline {

struct RenderState;

struct BoneAnchor {
  std::string name;  ///< the object's name and the mask class of the bone
  std::vector<int32_t> fromKeypoints;
  std::vector<int32_t> toKeypoints;
};

const std::vector<BoneAnchor>& boneAnchors();
/// The person's 2-D keypoints in image pixels; fails when they would lie outside the data buffer.
std::optional<std::vector<Vec2>> parseKeypoints2D(const nlohmann::json& person, const ML::Ptr<ML::Buffer>& data);
/// The first mask of class `name`; fails when its values would lie outside the data buffer.
std::optional<Mask> parseBoneMask(const nlohmann::json& person, const ML::Ptr<ML::Buffer>& data,
                                  const std::string& name);
/// The first person of a frame's result, when both buffers hold more than one byte and it names any. Every byte of
/// the scene buffer is read as JSON text, a NUL only as its last byte; a parse error is the JSON library's.
std::optional<nlohmann::json> firstPerson(const ML::Ptr<ML::Buffer>& scene, const ML::Ptr<ML::Buffer>& data);
nlohmann::json shapesFromRude3VRun(RenderState& state);

}  // namespace RotoPipeline
