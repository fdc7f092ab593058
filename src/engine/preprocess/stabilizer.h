// Stabilising a shot from its trackers, and handing a solved lens to the preprocessor. Everything here writes into the
// caller's transaction. The modes are the GYRO_ bits of fetch_request.h; the adjustments are key tracks of the shot.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>

#include "core/math/vector.h"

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

/// Where a point of a frame's image goes in its new image, in image coordinates; nothing where it has no place there.
using PointMove = std::function<std::optional<MvPoint>(const MvPoint&)>;
/// The move of each frame of the shot.
using ImageMove = std::function<PointMove(int frame)>;

/// The items of a shot that lie on its images: trackers, planar trackers, and roto splines drawn on them.
struct ShotImageItems {
  int trackers = 0, planar = 0, splines = 0;
  bool Empty() const { return trackers + planar + splines == 0; }
};
ShotImageItems CountShotImageItems(const MrvI& scene, int shot);
/// Moves them with a change of the shot's images, inside the caller's transaction: every tracker's positions and keys,
/// locked ones too, a planar tracker's corners with its corner and search keys, and the keyed vertices of each roto
/// spline, between whose keys the spline is interpolated again. Returns what it moved.
ShotImageItems CarryShotImageItems(MrvI& scene, int shot, const ImageMove& move);
/// As "3 trackers, 1 planar tracker and 2 roto splines".
std::string DescribeShotImageItems(const ShotImageItems& items);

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
