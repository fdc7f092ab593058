// Three-point coordinates: the user clicks the origin tracker, a tracker on an axis and one on the ground plane, and
// each click becomes a seed and an axis lock of that tracker, the constraints that alignment and the solver honour.
// The Summary panel's Coords button and the Coordinate panel's set-up button show the step and change it; the views
// call PickCoordinateTracker with the clicked tracker while the step is above Off.
#pragma once

#include "scene/items/scene_attachment.h"

/// The button's choice index equals the step.
enum class CoordinateStep { Off = 0, Origin = 1, LeftRight = 2, FrontBack = 3, Plane = 4 };

/// Kept beside the scene, outside undo.
struct CoordinateSetup : SceneAttachment {
  explicit CoordinateSetup(MrvI&) {}
  CoordinateStep step = CoordinateStep::Off;
  int origin = -1, axis = -1;  ///< the trackers picked so far
};
inline CoordinateStep& CoordSetupStep(MrvI& scene) { return Attached<CoordinateSetup>(scene).step; }

/// The seed distance of the axis tracker, as a fraction of the object's world size, when the scene is not solved yet.
/// On a solved scene the axis tracker is held at the distance it has from the origin, so that a set-up done again does
/// not rescale the scene (the world size follows the scale of each solve).
inline constexpr double kAxisTrackerDistance = 0.2;

/// Tracker -1 starts a set-up: it offers to remove the active object's axis locks first, and Cancel turns the set-up
/// off. A tracker records the current step's tracker as one undo step and moves on; the plane tracker completes the
/// set-up and offers to apply it by solving in Refine mode (the solve command is posted). Three picks that are nearly
/// in a line, or one off the plane the other two share with most trackers, are warned about first, with the offer to
/// pick again.
void PickCoordinateTracker(MrvI& scene, int tracker);

/// A set-up on an object whose solving mode can't use it (a tripod's, say) is refused as it starts: the message says
/// why, and how a tripod is levelled instead, and the step goes back to Off. True when refused.
bool RefuseCoordinateSetup(MrvI& scene);
