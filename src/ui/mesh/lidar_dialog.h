// The Lidar Reader Settings dialog: the point budget, the file's axes and colour range, then the read itself with its
// progress, on a thread of its own.
#pragma once

#include <optional>

#include "core/platform/types.h"
#include "engine/mesh/files/lidar.h"

class MrvI;

/// Nothing when the user cancels, or when the file couldn't be read to its end.
std::optional<LidarCloud> RunLidarDialog(MrvI& scene, const LidarSurvey& survey, double worldSize, HWND owner);
/// Lets each project keep the recentring, axis and colour choices of its last read.
void KeepLidarOptionsWithProject();
