// Reading frames ahead of need. Nothing here waits for a frame.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

class MrvI;

/// Queues a frame that will be needed soon, even if others must leave memory for it. True when it is there already.
bool RequestShotFrame(MrvI& scene, int shot, int frame);
/// Queues a frame behind those, to be read if there is room. True when it is in memory or on its way.
bool ReadAheadShotFrame(MrvI& scene, int shot, int frame);
/// Forgets the queued frames that nobody waits for.
void TrimShotCache(MrvI& scene, int shot);
/// The same, and waits for the reads under way.
void CeaseFire(MrvI& scene, int shot);

/// A byte for each fetched frame (a whole frame of a shot of fields) up to the highest in memory: whether it is.
std::vector<uint8_t> GetShotFrameStatus(const MrvI& scene, int shot);
/// Whether that status holds the shot's frame.
bool IsCachedInStatus(const MrvI& scene, int shot, const std::vector<uint8_t>& status, int frame);
/// Whether frames came or went since the last call.
bool ShotCacheChanged(const MrvI& scene, int shot);

/// Keeps frames queued ahead of a pass over a range, which may run backward and on several threads.
class FramePrefetchWindow {
 public:
  void Start(MrvI& scene, int shot, int first, int last);
  /// Safe on any thread.
  void FrameDone(int frame);

 private:
  MrvI* scene_ = nullptr;
  int shot_ = 0, next_ = 0, last_ = 0, lookahead_ = 0, direction_ = 1;
  bool fields_ = false;
  std::mutex mutex_;
  std::vector<bool> done_;
};

/// While one lives, PrefetchTick queues nothing: for work that reads frames in an order of its own.
class PrefetchSuspension {
 public:
  PrefetchSuspension();
  PrefetchSuspension(const PrefetchSuspension&) = delete;
  ~PrefetchSuspension();
};

/// Queues the frames that follow the current one. The main window calls it every 250 ms while it is enabled and no
/// modal window is up, and repaints its time bar when the answer is true.
bool PrefetchTick(MrvI& scene, bool playing, bool backward);
