// Automatic coordinate-system set-up: finds the dominant plane among a solved camera's trackers, makes it the ground
// (the XY plane, +Z toward the camera) with lines of points along an axis and the origin at the densest spot, scales
// the scene, and locks the plane's trackers so that later solves keep the placement. Existing locks and links of the
// camera's trackers are replaced. A wall is set up by the user, with the three-point set-up or locks of their own.
#pragma once

#include <optional>
#include <string>

#include "core/math/vector.h"
#include "scene/items/user_interface.h"

class MrvI;
class Phase;

enum class AutoPlaceFailure {
  None,
  NotCamera,       ///< "Only permitted for cameras"
  Disabled,        ///< "Not allowed, camera is disabled"
  Tripod,          ///< "Does not make sense for tripod shots"
  TooFewTrackers,  ///< "No solved non-far trackers"
  NoPlane,         ///< "No possible ground/wall planes"
};

/// The English text shown for a failure; empty for None.
std::string AutoPlaceMessage(AutoPlaceFailure failure);

/// Whether the camera's trackers already carry a coordinate system: a lock on any axis, or a plain link (one that
/// keeps no distance). A user's set-up, such as the three-tracker one, is of this kind; so is an earlier placement.
bool HasCoordinateConstraints(Phase& phase, int camera);

/// Takes the camera's coordinate system away: its trackers' locks, and their plain links along with the locks.
void ClearCoordinateConstraints(Phase& phase, int camera);

/// Places the scene as the phase presents it, for the camera `object`. A stereo eye is replaced, in the caller's
/// variable too, by the pair's dominant camera. With `selectedOnly` only the selected trackers are tried as planes.
/// Returns 1 when the scene was placed, 0 otherwise; a failure is shown to the user only when `asking` reaches them,
/// and stored in `failure` when that is not null. The world sizes of the objects are scaled with the scene (see
/// ScaleWorldSizes).
int AutoPlace(Phase& phase, int& object, const app::Asking& asking, bool selectedOnly,
              AutoPlaceFailure* failure = nullptr);
/// The same over the regular scene, inside the caller's transaction.
int AutoPlace(MrvI& scene, int& object, const app::Asking& asking, bool selectedOnly,
              AutoPlaceFailure* failure = nullptr);

/// Scales every object's world size by `scale`, the scale a placement gave the whole scene. The world size sets the
/// units of the solver's positions, the distance beyond ten of which a refine takes a tracker for a runaway, and the
/// views' marks, clipping, grid and standard viewpoints: left as the solve wrote it, a refine with nothing changed
/// would make far trackers of the far points of a scene placed larger. While AUTO chooses among its solves the scale
/// is only held (see SolverOutput::heldPlacementScale).
void ScaleWorldSizes(MrvI& scene, double scale);

/// The plane that most of the camera's solved trackers lie on, found as auto-place finds it, in the scene's
/// coordinates: a point p lies on it when |normal . p - offset| is within the tolerance. The normal is a unit vector
/// toward the camera at the shot's first frame.
struct GroundPlane {
  Vector normal;
  double offset = 0, tolerance = 0;
  int inliers = 0;
};
std::optional<GroundPlane> FindGroundPlane(Phase& phase, int camera);

/// Measures every plane trial whole, giving none up as unable to beat the best so far, so that tests can compare the
/// two: they find the same plane.
void MeasureEveryPlaneTrial(bool every);

/// The most lanes of a register that the plane trials' distances may take at a time (8, 4 or 0 for none), so that
/// tests can compare the forms: they find the same plane. The processor's widest by default.
void LimitPlaneLanes(int lanes);

/// What is poor about the three trackers of a three-point set-up, by their solved positions: nearly in a line, or one
/// of them off the plane that the other two share with most of the camera's trackers. Empty when nothing is, or when
/// one of them is not solved.
std::string ThreePointWarning(Phase& phase, int camera, int origin, int axis, int plane);
