// Passes of the tracking step over many trackers, inside the caller's transaction.
#pragma once

#include <functional>
#include <optional>
#include <span>

#include "core/base/progress.h"
#include "scene/items/scene_attachment.h"

class MrvI;

/// Reached through scene.Attached<TrackingState>().
struct TrackingState : SceneAttachment {
  /// Whether moving to a frame tracks it.
  bool trackMode = true;
  /// Whether some camera view shows the shot. While unset, every shot counts as shown.
  std::function<bool(int shot)> isShotShown;
};

enum class TrackDirection { Forward = 0, Backward = 1, Either = 2 };

/// Tracks one frame (-1 for the current one): the given trackers, or else those of the active object and its stereo
/// partner that run in the direction. Unless that is Either, it must be the playback direction, with track mode on.
/// Returns the number of automatic keys placed.
int RunTrackers(MrvI& scene, TrackDirection direction, int frame = -1,
                std::optional<std::span<const int>> trackers = std::nullopt);

/// Tracks the object's trackers, or the selection, again with the scene's fine-tune settings, and leaves them done.
/// False when cancelled.
bool FineTuneTrackers(MrvI& scene, int object, bool selectedOnly, bool makeGolden, Progress& progress = NoProgress());
