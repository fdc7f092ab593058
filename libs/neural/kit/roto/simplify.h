// The simplify block of the roto chain: fewer control points and keyframes within screen tolerances.
#pragma once

#include "neural/kit/roto/dense_track.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <vector>

namespace RotoPipeline {

struct RenderState;

/// Greedy removal on every frame's control polygon at once while no outline moves by more than `tol` screen pixels;
/// returns how many points went.
int32_t reduceCtrlPts(std::vector<std::vector<Vec2>>& polys, const std::vector<ObjectTransform>& transforms, float tol,
                      int32_t minCtrlPts);
/// The keyframe positions kept of `existing` while every control point's screen path stays within `tol`.
std::vector<int32_t> shapeKeyframePositions(const DenseTrack& dense, float tol, const std::vector<int32_t>& existing);
/// The same for the tips of the object's two scaled axes.
std::vector<int32_t> motionKeyframePositions(const DenseTrack& dense, float tol, const std::vector<int32_t>& existing);
nlohmann::json simplifyRun(RenderState& state);

}  // namespace RotoPipeline
