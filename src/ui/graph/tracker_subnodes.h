// The children of a tracker's node: "Corners" and "3D Pose" of a planar tracker, and "Crosshairs" of a tracker that
// carries crosshair points. They store everything in the tracker's own scene item.
#pragma once

#include <memory>

class ChannelNode;
class Gredit;

/// `code` is kCodeCorners, kCodePose or kCodeCrosshairs; `shot` the shot of the tracker's object.
std::unique_ptr<ChannelNode> MakeTrackerSubNode(Gredit& owner, int code, int tracker, int shot);
