#pragma once

// Playback ranges kept beside the current one: the time bar's menu saves and restores them, and scripts read and
// write them. The time bar keeps them in its view state, and so in the project; they are no step of the undo history.

#include <array>

#include "scene/items/scene_attachment.h"

class MrvI;

/// #1 to #4, then the range before the last restore.
struct SavedPlaybackRanges : SceneAttachment {
  static constexpr int kPrevious = 4;
  /// Past any shot: restoring an unsaved range gives the whole shot. A new scene starts with the first, a view state
  /// that lacks an end gives the second.
  static constexpr int kInitialEnd = 1000000000, kUnsavedEnd = 10000000;
  std::array<int, 5> savedPlayStart{};
  std::array<int, 5> savedPlayEnd{kInitialEnd, kInitialEnd, kInitialEnd, kInitialEnd, kInitialEnd};
};
