// The coordinate-system pick shared by the Summary panel's Coords button and the Coordinate panel: the user clicks
// the origin tracker, a tracker on the left-right axis, one on the front-back axis, and one on the ground plane.
#pragma once

#include "scene/items/mrvi.h"

/// The states of a pick, shown as the Coords button's captions "Coords", "Or", "LR", "FB" and "Pl".
enum class CoordinatePick { Idle = 0, Origin = 1, LeftRight = 2, FrontBack = 3, Plane = 4 };

/// Kept beside the scene, outside undo.
struct CoordinatePickState : SceneAttachment {
  explicit CoordinatePickState(MrvI&) {}
  CoordinatePick state = CoordinatePick::Idle;
  int trackers[3] = {-1, -1, -1};  ///< origin, left-right, front-back, as picked so far
};
inline CoordinatePickState& CoordinatePicking(MrvI& scene) { return scene.Attached<CoordinatePickState>(); }

/// Tracker -1 starts a new pick at the origin. Otherwise the tracker fills the waiting slot and the pick moves on; the
/// ground-plane tracker completes it, which sets up the three-point coordinate system of the tracker's object as the
/// undo step "Set 3-point coordinates" and goes back to Idle. Returns the new state.
CoordinatePick PickCoordinateTracker(MrvI& scene, int tracker);
