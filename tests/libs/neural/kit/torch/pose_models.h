// Small TorchScript networks of the pose models, with the signatures the kit runs them with.
#pragma once

#include <filesystem>

namespace pose_models {

/// A head-pose network (frame [1, 3, H, W], settings [5]) → (scene [512], data [64] bytes): one head with box
/// [0, 0, W, H], an "obj_tf" of the five settings, the frame's mean and ten zeros, and three vertices (the unit axes
/// x and y and the origin) and one triangle in the data.
void writeHeadPose(const std::filesystem::path& file);
/// A body-pose network (frame [1, 3, H, W]) → (scene [512], data [64] bytes): one person with the keypoint
/// (3.5, 7.25) and a "torso" mask of the frame's first row, all 1.
void writeBodyPose(const std::filesystem::path& file);
/// A head-pose network whose scene is no JSON.
void writeBrokenPose(const std::filesystem::path& file);

}  // namespace pose_models
