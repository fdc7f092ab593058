// The tile view's own reader: frames that its tiles need and the cache lacks are read on a thread of the view, from
// four slots, and the view is told to repaint as each arrives, so that a paint never waits for the disk.
#pragma once

#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/platform/types.h"

class ShotImages;

class TileFetcher {
 public:
  /// `repaint` is posted to `view` after each frame that was read.
  TileFetcher(HWND view, UINT repaint);
  /// Stops the thread, after the frame it may be reading.
  ~TileFetcher();
  TileFetcher(const TileFetcher&) = delete;

  /// Puts a frame of the shot whose images `shot` holds into every free slot. False when no slot was free.
  bool Request(std::shared_ptr<ShotImages> shot, int frame);
  /// How many slots hold a frame.
  int Waiting() const;

 private:
  struct Slot {
    std::shared_ptr<ShotImages> shot;
    int frame = -1;  ///< -1 empty
  };
  void FetchWorker();

  const HWND view_;
  const UINT repaint_;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::array<Slot, 4> slots_;
  /// Shots read, let go on the main thread: a shot's cache may only end there.
  std::vector<std::shared_ptr<ShotImages>> read_;
  bool stopping_ = false;
  std::thread thread_;
};
