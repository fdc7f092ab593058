// Read-only views of the trackers for lists, tooltips, time bars and scripts.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/math/color.h"
#include "core/math/vector.h"

class ImgBuffer;
class MrvI;

/// The values of InterfaceState::sort_alpha. By time, the order is that of the ends while playback runs backward.
enum class TrackerSort { Current = -1, Time = 0, Lifetime = 1, Name = 2, Error = 3 };

/// When the scene groups by colour, coloured trackers come first, colour by colour.
void SortTrackers(const MrvI& scene, std::vector<int>& trackers, TrackerSort order = TrackerSort::Current);

/// `Current` is the selection while the scene lists only selected trackers, else the object's.
enum class TrackerSource { Current, Object, Selected };

/// A negative object means the active one.
std::vector<int> BuildSortedTrackerList(const MrvI& scene, int object = -1, TrackerSort order = TrackerSort::Current,
                                        TrackerSource source = TrackerSource::Current);

/// A colour for each frame from 0 to `last` + 1 that tells how well the active object's trackers cover it:
/// palette entry 0 before `first`, then 1 (too few to solve) to 4 (safe).
std::vector<PackedColor> TrackerCoverageColors(const MrvI& scene, int first, int last,
                                               const std::array<PackedColor, 5>& palette);

/// The mean of the 3 by 3 pixels under the tracker or, with `from3D`, under its solved or seed position.
/// Without an `image`, the frame is fetched. Nothing where the tracker has no position inside the image.
std::optional<Vector> GetTkAverageColor(const MrvI& scene, int tracker, int frame, bool from3D,
                                        const ImgBuffer* image = nullptr);
/// For each tracker of the object, (-1, -1, -1) where it has none. Nothing when the frame cannot be had.
std::optional<std::vector<Vector>> AverageTrackerColors(const MrvI& scene, int object, int frame, bool from3D);

/// The tooltip of a tracker, in lines that "\r\n" separates.
std::string DescribeTracker(const MrvI& scene, int tracker, int frame);
