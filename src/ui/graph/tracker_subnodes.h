// The children of a tracker's node: "Corners" and "3D Pose" of a planar tracker, and "Crosshairs" of a tracker that
// carries crosshair points. They store everything in the tracker's own scene item.
#pragma once

#include <memory>

#include "core/math/transform.h"

class ChannelNode;
class Gredit;

/// `code` is kCodeCorners, kCodePose or kCodeCrosshairs; `shot` the shot of the tracker's object.
std::unique_ptr<ChannelNode> MakeTrackerSubNode(Gredit& owner, int code, int tracker, int shot);

/// Turns of a pose, radians, such that R = Rz(roll) Ry(yaw) Rx(pitch) with R[i][j] = rotation.row[i][j]. Near the
/// yaw's poles, where pitch and roll turn about one axis, the pitch is 0 and the roll takes the whole turn.
struct PoseAngles {
  double pitch = 0, yaw = 0, roll = 0;
};
PoseAngles PoseAnglesOf(const Transform& rotation);
