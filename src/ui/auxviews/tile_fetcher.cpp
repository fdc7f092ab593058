#include "ui/auxviews/tile_fetcher.h"

#include <chrono>

#include "core/platform/window.h"
#include "engine/frames/shot_cache.h"

namespace {

// A breath after each frame, so that a long run of reads leaves the disk and the cache to the views' other work.
constexpr auto kPauseAfterRead = std::chrono::milliseconds(5);

}  // namespace

TileFetcher::TileFetcher(HWND view, UINT repaint)
    : view_(view), repaint_(repaint), thread_([this] { FetchWorker(); }) {}

TileFetcher::~TileFetcher() {
  {
    const std::lock_guard hold(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

bool TileFetcher::Request(std::shared_ptr<ShotImages> shot, int frame) {
  if (!shot || frame < 0) return false;
  std::vector<std::shared_ptr<ShotImages>> done;
  bool queued = false;
  {
    const std::lock_guard hold(lock_);
    done.swap(read_);
    // Every free slot takes the frame; the reader finds it cached after the first.
    for (Slot& slot : slots_) {
      if (slot.frame >= 0) continue;
      slot = {shot, frame};
      queued = true;
    }
  }
  if (queued) wake_.notify_one();
  return queued;
}

int TileFetcher::Waiting() const {
  const std::lock_guard hold(lock_);
  int waiting = 0;
  for (const Slot& slot : slots_) waiting += slot.frame >= 0;
  return waiting;
}

void TileFetcher::FetchWorker() {
  for (;;) {
    Slot taken;
    {
      std::unique_lock hold(lock_);
      // In slot order: the first waiting frame is read next.
      wake_.wait(hold, [this] {
        if (stopping_) return true;
        for (const Slot& slot : slots_)
          if (slot.frame >= 0) return true;
        return false;
      });
      if (stopping_) return;
      for (Slot& slot : slots_)
        if (slot.frame >= 0) {
          taken = std::move(slot);
          slot = Slot{};
          break;
        }
    }
    const auto* cache = dynamic_cast<const ShotCache*>(taken.shot.get());
    const bool read = cache && cache->GetImage(taken.frame);
    {
      const std::lock_guard hold(lock_);
      read_.push_back(std::move(taken.shot));
    }
    if (!read) continue;
    std::this_thread::sleep_for(kPauseAfterRead);
    PostMessage(view_, repaint_, 0, 0);
  }
}
