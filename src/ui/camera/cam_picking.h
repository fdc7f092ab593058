// What lies under the mouse in a camera view. Tolerances are window pixels.
#pragma once

#include <span>
#include <vector>

#include "core/math/vector.h"

class CamView;

/// Which part of a tracker's marks a point is on.
enum class TrackerPart { None, Center, PatternEdge, SearchEdge };

struct TrackerHit {
  int tracker = -1;
  TrackerPart part = TrackerPart::None;
};

/// The shown object's tracker nearest to `window` whose marks are within reach, preferring the selected ones.
TrackerHit TrackerAt(const CamView& view, const MvPoint& window);
/// Whether `window` lies on the tracker's centre handle or on the edge of its pattern box.
TrackerPart HitTracker(const CamView& view, int tracker, const MvPoint& window);

/// The shown object's trackers valid on the current frame whose positions lie inside the polygon, in window points.
std::vector<int> LassoSelectTrackers(const CamView& view, std::span<const MvPoint> polygon);
/// The corners of the rectangle spanned by a drag from `from` to `to`.
std::vector<MvPoint> MakeLassoRectangle(const MvPoint& from, const MvPoint& to);
