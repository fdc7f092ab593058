// How a placed scene's ground lies, and the three-point coordinate set-up as its three clicks make it, for tests and
// tools that check which way is up.
#pragma once

#include <vector>

class MrvI;

struct GroundLie {
  double degrees = 90;      ///< between the plane through the ground's trackers and the XY plane
  double lowestCamera = 0;  ///< the camera's least height above that plane over its solved frames, along +Z
  bool upright = false;     ///< the plane's normal toward the camera points along +Z
};

/// Fits a plane to the solved positions of `ground` (trackers of camera 0) and measures it against the XY plane.
GroundLie MeasureGround(MrvI& scene, const std::vector<int>& ground);

/// In the open transaction: sets up three-point coordinates on the trackers as the clicks on them do on a solved
/// scene (the origin locked at 0, the axis tracker on +X or +Y at the distance it is solved from the origin, the plane
/// tracker on the XY plane), after taking the camera's other locks away, and solves again in Refine mode. True when
/// the solve succeeded.
bool SolveWithThreePoints(MrvI& scene, int origin, int axis, int plane, bool alongX);
