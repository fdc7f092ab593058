// The tracked corners of a planar tracker.
#pragma once

#include <array>

#include "core/math/vector.h"

class MrvI;

struct PlanarCorners {
  std::array<Vector, 4> corners;  ///< In Z order. Those of a 3-D planar are homogeneous.
  bool is3D = false;

  std::array<MvPoint, 4> ImagePositions() const;
  /// The image position of a point of the plane, whose corners are at 0 and 1: the corners' values interpolated
  /// bilinearly, which is the plane's projection only for corners weighted by one projection.
  MvPoint PlanePoint(const MvPoint& st) const;
  /// The same through the projective map of the unit square onto the image positions for a 3-D planar, whatever the
  /// corners' weights (as PlanePoint where three lie on a line, and for a 2-D planar).
  MvPoint PerspectivePoint(const MvPoint& st) const;
};

/// Zeros on a frame that was never tracked.
PlanarCorners GetPlanarCorners(const MrvI& scene, int tracker, int frame);

/// The grid lines drawn across the plane (TRACKER_PLANAR_GRID_U and _V), from its edges' lengths in pixels at the
/// frame and the spacing and most lines that the preferences ask for. Planar trackers only.
void CalcPlanarGridCounts(MrvI& scene, int tracker, int frame);
/// Relabels the corners a quarter turn counter-clockwise (0), clockwise (1) or mirrored (2): corner keys, search keys
/// and tracked corners move together, every frame at once.
void SpinPlanar(MrvI& scene, int tracker, int mode);

/// The plane's width over height at a frame, in square pixels of the shot: a 3-D planar's from the pose of its
/// corners (or its pattern aspect, when the aspect is known and there is no pose), another's from its edges' mean
/// lengths, 1 when an edge is 0. A tracker that is not planar answers its pattern aspect.
double GetPlanarAspect(const MrvI& scene, int tracker, int frame);
/// The same at the reference frame; a 3-D planar of a known aspect answers its pattern aspect there.
double GetPlanarRefAspect(const MrvI& scene, int tracker);
/// Makes the tracker a 2-D planar (the caller sets its type): motion "2D TRSA", the Luma channel, `frame` its
/// reference frame and the search ranges of the preferences; a tracker without corner keys gets a square of half-size
/// `halfSize` (in image widths) about `centre` keyed at `frame`. Each write of a done tracker is refused with the
/// locked warning.
void MakeTrackerPlanar(MrvI& scene, int tracker, const MvPoint& centre, int frame, float halfSize);
/// Deletes the tracked corners of every frame; a done tracker warns and keeps them (false).
bool ClearPlanarCorners(MrvI& scene, int tracker);
