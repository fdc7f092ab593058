#pragma once

// Playback ranges kept beside the current one: the time bar's menu saves and restores them, and scripts read and
// write them. The time bar keeps them in its view state, and so in the project; they are no step of the undo history.

#include <array>

#include "scene/items/scene_attachment.h"

class MrvI;

/// #1 to #4, then the range before the last restore.
struct SavedPlaybackRanges : SceneAttachment {
  static constexpr int kPrevious = 4;
  static constexpr int kUnsavedEnd = 10000000;  ///< Past any shot: restoring an unsaved range gives the whole shot.
  std::array<int, 5> starts{};
  std::array<int, 5> ends{kUnsavedEnd, kUnsavedEnd, kUnsavedEnd, kUnsavedEnd, kUnsavedEnd};
};
