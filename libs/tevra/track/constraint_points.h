// Constraint points and angle constraints of homography tracking: observations of the sparse optimiser that tie
// regions to user-placed points. Positions are level-0 pixels of the tracker's images (pixel centres at +0.5): a
// point's reference position in the reference image, its target position in the target image. Information matrices
// are per squared level-0 pixel, so a constraint weighs the same at every pyramid level.
//
// A two-image point pulls each of its regions so that the region's homography carries the reference position onto
// the target position. A one-image point's target position is an unknown state (2 parameters) that every region of
// the point maps the reference position onto, so that regions sharing a point must agree where it goes.
#pragma once

#include <vector>

#include "kyrrel/linalg/fixed_matrix.h"
#include "tevra/sumo/sumo.h"
#include "tevra/track/image_track.h"

struct TrackConstraintPoint {
  const ImageTrack* track = nullptr;
  std::vector<ImageTrackRegion*> regions;
  double referenceX = 0, referenceY = 0;
  TrackPointMatrix referenceMatrix;
  bool twoImages = false;
  double targetX = 0, targetY = 0;  ///< input of a two-image point; result of a one-image point
  TrackPointMatrix targetMatrix;
};

struct TrackAngleConstraint {
  TrackConstraintPoint* points[3] = {};  ///< the apex, then the two ends
  double angle = 0, information = 0;
};

/// One region's part of a level problem: its homography at the level's start is toTarget A(x) N, with N the region's
/// centred, scaled coordinates and A(x) the motion state's parameters.
struct HomogRegionLevel {
  Kyr_Matrix33 toTarget{};
  Kyr_Matrix33 N{};
  /// The levels' frame (TrackLevels): a point's reference position less the first is where the homography takes it
  /// from, and where it lands plus the second its target position.
  double referenceOrigin[2] = {0, 0}, searchOrigin[2] = {0, 0};
  int motion = 0;
  SumoStateVector* motionState = nullptr;
  SumoStateVector* lightState = nullptr;
};

/// The reference point p (reference-image pixels) carried by the region's present homography into the target
/// (target-image pixels), and, when asked, the derivative by the motion parameters (2 rows, a column a parameter) and
/// by p (2 x 2). False at infinity.
bool bProjectThroughRegion(const HomogRegionLevel& region, double px, double py, double* tx, double* ty,
                           SumoMatrix* byMotion, SumoMatrix* byPoint);

/// f = projection of (z0, z1) minus (z2, z3); states: the region's motion state.
bool bConstraintPointTwoImagesF(const HomogRegionLevel& region, const Sumo& sumo, const SumoObs& observation,
                                std::vector<double>* value, SumoMatrix* const* jacobians, SumoMatrix* dfdz);
/// f = projection of (z0, z1) minus the point state; states: the region's motion state, the point's state.
bool bConstraintPointOneImageF(const HomogRegionLevel& region, const Sumo& sumo, const SumoObs& observation,
                               std::vector<double>* value, SumoMatrix* const* jacobians, SumoMatrix* dfdz);
/// h = the angle at P0 that turns P2 - P0 onto P1 - P0; states: the three point states. Arms no longer than
/// sqrt(minSquaredLength) give h = z and no derivative.
bool bAngleConstraintH(double minSquaredLength, const Sumo& sumo, const SumoObs& observation,
                       std::vector<double>* value, SumoMatrix* const* jacobians);

/// The constraint observations of one level. `regionLevels[i]` is the level part of `regions[i]`, null when that
/// region takes no part in this level. Gives each one-image point's state (null when none of its regions takes
/// part) in `pointStates`. `angleMinSquaredLength` is in squared pixels of the level, whose pixels are `levelScale`
/// level-0 pixels a side.
Kyr_Bool bBuildConstraintPointObservations(Sumo& sumo, const std::vector<TrackConstraintPoint*>& points,
                                           const std::vector<TrackAngleConstraint*>& angles,
                                           const std::vector<ImageTrackRegion*>& regions,
                                           const std::vector<const HomogRegionLevel*>& regionLevels,
                                           double angleMinSquaredLength, double levelScale,
                                           std::vector<SumoStateVector*>& pointStates);
