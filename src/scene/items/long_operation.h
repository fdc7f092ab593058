// What a long operation of the scene shares between the thread that works and the window that shows it: the frame it
// is working on and the request to stop. Each is one value, written by one thread and read by the other.
#pragma once

#include <atomic>

#include "scene/items/scene_attachment.h"

struct LongOperationState : SceneAttachment {
  std::atomic<int> progressFrame{0};
  std::atomic<int> cancelRequest{0};
};

/// The scene's one state, for whichever long operation runs.
inline LongOperationState& LongOperation(MrvI& scene) { return Attached<LongOperationState>(scene); }
