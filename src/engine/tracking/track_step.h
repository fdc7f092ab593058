// The tracking step: one supervised tracker at one frame. Changes go into the caller's transaction.
#pragma once

#include "core/base/parallel.h"

class MrvI;
struct TrackThreadContext;

/// Decides and stores the tracker's result at the frame, and returns its TK_ status. `keyCounter` rises with each
/// automatic key. Different trackers may be run on different threads at once, each with an `info` of its own.
int RunTrackerAtFrame(MrvI& scene, int tracker, int frame, int* keyCounter = nullptr,
                      TrackThreadContext* info = nullptr, int cacheSlot = 0);
/// Whether the predicted pattern reaches the margin in which a tracker that is no cliffhanger is shut off.
bool TrackerNearEdge(MrvI& scene, int tracker, int frame);
/// Solves the tracker against the solved cameras, while ZWT auto-calculation is on.
void RecalcTrackerZWT(MrvI& scene, int tracker);

/// The follow-ups after the user set or moved a key: automatic keys after the second one, or else the mixing refresh.
void RefreshTkSolve(MrvI& scene, int tracker, int frame);
/// Keys the tracker at its automatic spacing, wherever its solved position falls in the image.
void KeyTkFromZWT(MrvI& scene, int tracker);
/// One such key; disables the tracker where its pattern wouldn't fit.
void KeyTkAtPredicted(MrvI& scene, int tracker, int frame);
/// Tracks the frames within mixing distance on one side (`step` is 1 or -1) of a key again.
void UpdateTkMixing(MrvI& scene, int tracker, int frame, int step, int cacheSlot = 0);

/// The mixing refresh on both sides of a key: item 0 backward with cache slot 0, any other item forward with slot 2.
class UpdateMixingTask final : public ParallelTask {
 public:
  UpdateMixingTask(MrvI& scene, int tracker, int frame) : scene_(scene), tracker_(tracker), frame_(frame) {}
  void Run(int first, int count, int thread) override;

 private:
  MrvI& scene_;
  int tracker_, frame_;
};

/// Values of InterfaceState::autogen_mode.
inline constexpr int kAutoKeyNone = 0, kAutoKeyZWTs = 1, kAutoKeyAll = 2;
/// Modes of TrackerAccess::HandInterpolate.
inline constexpr int kHandEveryStretch = -1, kHandStretch = 0, kHandFrame = 1;
