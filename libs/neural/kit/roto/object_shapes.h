// One object's measured masks and transforms over a frame range, turned into its roto document entry: smoothed
// transforms become motion keyframes, traced outlines become shape keyframes in the object's canonical frame.
#pragma once

#include "neural/kit/roto/mask_geom.h"

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace RotoPipeline {

struct KeyframeReduction {
  std::set<int32_t> keyFrames;
  std::map<int32_t, ObjectTransform> frameTransforms;
};

std::vector<int32_t> greedyReduceKeyframes(const std::vector<std::vector<Vec2>>& tracks, float tolerance,
                                           const std::vector<int32_t>* initialKeys);
KeyframeReduction keyframeReduce(const std::vector<std::optional<ObjectTransform>>& transforms, int32_t startFrame,
                                 float perpScale, float tolerance);

std::vector<float> gaussianFilter1D(const std::vector<float>& values, float sigma, float radiusFactor);
std::vector<float> gaussianFilter1DReflect(const std::vector<float>& values, float sigma, float radiusFactor);
std::vector<std::optional<ObjectTransform>> smoothTransforms(
    const std::vector<std::optional<ObjectTransform>>& transforms, float sigma);
void smoothShapeCtrlPts(std::vector<std::optional<std::vector<Vec2>>>& shapes, float sigma);
void fillShapeGaps(std::vector<std::optional<std::vector<Vec2>>>& shapes);

nlohmann::json buildObjectShapes(const std::string& name, const std::vector<std::optional<Mask>>& masks,
                                 std::vector<std::optional<ObjectTransform>> transforms, int32_t startFrame,
                                 int32_t nCtrl, float smoothSigma, float ctrlPtSmoothSigma, float scaleTarget);

}  // namespace RotoPipeline
