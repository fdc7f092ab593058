// Stabilising a shot from its trackers, and handing a solved lens to the preprocessor. Everything here writes into the
// caller's transaction. The modes are the GYRO_ bits of fetch_request.h; the adjustments are key tracks of the shot.
#pragma once

#include <span>

#include "core/math/vector.h"
#include "engine/preprocess/image_move.h"

class MrvI;

enum class StabTrack { Actual = 0, Reference = 1 };

/// Measures the camera's turning from the selected trackers, or else all the camera's, which get locked. Ends with
/// MakeStabilizeReference.
void MakeStabilizeActual(MrvI& scene, int shot);
/// Copies, filters or pegs each axis of the actual track. Does nothing without one.
void MakeStabilizeReference(MrvI& scene, int shot);
void ClearStabTrack(MrvI& scene, StabTrack which, int shot);
/// Pan, tilt and roll for each frame from 0.
void WriteStabTrack(MrvI& scene, StabTrack which, int shot, std::span<const Vector> records);

/// Keys the least zoom, up to the shot's maximum, that keeps the source's edges out of the frame.
void AutoScaleStabilizer(MrvI& scene, int shot);

/// Moves the shot's trackers, even locked ones, through the preprocessor; `flags` are those of PrepMapper::MapPoint.
void AdjustTrackers(MrvI& scene, int shot, int flags);

/// Moves every tracker of the shot with a change of its images, inside the caller's transaction: positions and keys,
/// of locked trackers too, and a planar tracker's corners with its corner and search keys.
void MoveShotTrackers(MrvI& scene, int shot, const ImageMove& move);
/// The shot's trackers that are planar trackers, or those that are not.
int CountShotTrackers(const MrvI& scene, int shot, bool planar);

/// Counts as a tracker adjustment running on the scene for as long as it lives, so that an adjustment reached inside
/// it rewrites the trackers in place instead of copying them again.
class NestedTrackerAdjustment {
 public:
  explicit NestedTrackerAdjustment(MrvI& scene);
  ~NestedTrackerAdjustment();
  NestedTrackerAdjustment(const NestedTrackerAdjustment&) = delete;
  NestedTrackerAdjustment& operator=(const NestedTrackerAdjustment&) = delete;

 private:
  int& depth_;
};

void ImportSolverFOV(MrvI& scene, int shot);
/// Also gives the shot the camera's lens type.
void ImportSolverDistortion(MrvI& scene, int shot);
/// The two must have the same lens type.
void ImportAdvancedLens(MrvI& scene, int shot, int camera);
