// Passes of the tracking step over many trackers, inside the caller's transaction.
#pragma once

#include <functional>
#include <optional>
#include <span>

#include "core/base/progress.h"
#include "scene/items/scene_attachment.h"

class MrvI;

/// What the interface tells the tracking of a frame; reached through scene.Attached<TrackingState>(). The main window
/// sets both while it is up. Without a window, as in a batch run, track mode is on and every shot counts as shown.
struct TrackingState : SceneAttachment {
  /// Whether track mode is on: moving to a frame tracks it.
  std::function<bool()> isTrackModeOn;
  /// Whether some camera view shows the shot.
  std::function<bool(int shot)> isShotShown;
};
bool TrackModeOn(MrvI& scene);

enum class TrackDirection { Forward = 0, Backward = 1, Either = 2 };

/// Tracks one frame (-1 for the current one): the given trackers, or else those of the active object and its stereo
/// partner that run in the direction. Unless that is Either, it must be the playback direction, with track mode on.
/// Returns the number of automatic keys placed.
int RunTrackers(MrvI& scene, TrackDirection direction, int frame = -1,
                std::optional<std::span<const int>> trackers = std::nullopt);

/// Tracks the object's trackers, or the selection, again with the scene's fine-tune settings, and leaves them done.
/// False when cancelled.
bool FineTuneTrackers(MrvI& scene, int object, bool selectedOnly, bool makeGolden, Progress& progress = NoProgress());
