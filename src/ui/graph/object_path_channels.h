// The children of an object node: its seed and solved paths and the solved velocity, its active locks and soft-lock
// weights, the lens distortion of a camera, and the joints of a GeoH object.
#pragma once

#include <memory>

class ChannelNode;
class Gredit;

/// `type` is the child's position: 0 seed path, 1 solved path, 2 solved velocity.
std::unique_ptr<ChannelNode> MakeObjectPathChannel(Gredit& owner, int object, int type);
/// `type` 3 active locks, 4 soft-lock weights.
std::unique_ptr<ChannelNode> MakeObjectLockChannel(Gredit& owner, int object, int type);
std::unique_ptr<ChannelNode> MakeObjectLensChannel(Gredit& owner, int object);
/// `type` 6 joint variables, 7 joint velocities, 8 lock values, 9 lock enables.
std::unique_ptr<ChannelNode> MakeGeoJointChannel(Gredit& owner, int object, int type);
