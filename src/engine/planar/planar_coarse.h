// Where a planar step starts looking. The step's own search covers a few pixels about its prediction, which is where
// the plane would lie had it gone on as it moved before. Filmed footage moves further than that between frames: a
// hand-held walk carries a sign 30 pixels a frame and turns the motion about at every step. So the plane's box in the
// frame it was last tracked at is first found again in the new frame, translated only, by the region matcher of the
// supervised trackers (sums of absolute differences, refined by parabolas), over the reach that the tracker's motion
// profile gives for such footage. The match starts on halved images, so that its exhaustive stage stays small, and
// is refined on each finer one.
//
// Pixel coordinates: pixel (i, j) has its centre at (i, j); shifts are in pixels of the frame.
#pragma once

#include <optional>

#include "core/math/ipoint.h"
#include "engine/frames/frame_region.h"
#include "engine/tracking/match/tracker_match.h"

class MrvI;

struct CoarseShiftOptions {
  ImgRect box;           ///< the plane's box in the earlier frame, by pixel edges
  MvPoint guess;         ///< the shift the search centres on
  IPoint reach;          ///< how far from the guess it looks, either way
  TrackChannel channel;  ///< the channel that is matched
};

/// The shift that takes the box of `from` onto its best match in `to`, within the reach of the guess; both frames
/// have `size`. None when less of the box than a small pattern lies in the frame, when the search area leaves the
/// frame, or when the best match lies on the edge of the search (the plane moved further than the reach).
std::optional<MvPoint> FindCoarseShift(const FramePixels& from, const FramePixels& to, IPoint size,
                                       const CoarseShiftOptions& options);

/// How far a tracker's plane may move between frames, as normalised half-extents across and down: the areal search
/// range of its object's motion profile (zero for a profile without one).
MvPoint PlanarMotionReach(const MrvI& scene, int tracker);
