// Files that hold the positions of a mesh's points on every frame. A failure leaves an earlier file as it was.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/math/vector.h"

/// Must give the same number of points for every frame.
using PointsAtFrame = std::function<std::vector<Vector>(int frame)>;

/// kCountChanged: a frame gave another number of points than the first; nothing was written.
enum class CacheWrite { kWritten, kNotOpened, kNotSaved, kCountChanged };

/// A frame without points, or whose number of points differs from the first frame's, abandons the file
/// (kCountChanged).
CacheWrite WritePc2Cache(const std::string& path, int firstFrame, int lastFrame, const PointsAtFrame& points);

/// `path` is that of the XML description; the data go beside it, with the extension ".mcx". A frame's time is that of
/// its number plus `frameOffset`.
CacheWrite WriteMayaCache(const std::string& path, const std::string& channel, int firstFrame, int lastFrame,
                          int frameOffset, double rate, const PointsAtFrame& points);
