/*
 * Reads a shot's frames into its cache before they are needed, through the shot's FrameFetcher.
 * FramePrefetchWindow serves a pass over a range: Start queues the first stretch, and FrameDone
 * moves it on as frames are reported finished. PrefetchTick serves the interface: on each call it
 * walks from the current frame in the playing direction and queues what the cache lacks. Both go
 * through RequestShotFrame and ReadAheadShotFrame, which answer false when the shot has no cache
 * or fetcher. PrefetchSuspension holds back the tick alone, not the window.
 */
#include "engine/frames/prefetch.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "core/os/sync.h"
#include "engine/formats/reader.h"
#include "engine/frames/frame_fetcher.h"
#include "engine/frames/shot_cache.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/interface_state.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/shot_access.h"

namespace {

// A count and not a flag, so that suspensions may overlap: the tick resumes when the last one is
// gone.
std::atomic<int32_t> suspensions{0};

bool IsFieldMode(int interlace) { return interlace == INTERLACE_EVEN || interlace == INTERLACE_ODD; }

FrameFetcher* FetcherOf(const MrvI& scene, int shot) {
  ShotCache* cache = FindShotCache(scene, shot);
  return cache ? cache->Fetcher() : nullptr;
}

// The ranges of a sliding window: below this many frames it reads nothing ahead, and never more than the most.
constexpr int kLeastLookahead = 6, kMostLookahead = 60;
// A pass of 7 frames gives 5.6, rounded to 6, and reads ahead; one of 6 gives 4.8, rounded to 5,
// which is under the least and turns the window off. From 75 frames on the most applies.
constexpr double kLookaheadShare = 0.8;

// The tick queues about a second of footage, within these bounds.
constexpr int kLeastTickFrames = 4, kMostTickFrames = 60;

}  // namespace

bool RequestShotFrame(MrvI& scene, int shot, int frame) {
  FrameFetcher* fetcher = FetcherOf(scene, shot);
  return fetcher && fetcher->PrefetchUrgent(FetchRequest(scene, shot, frame, EARLY_STAGE));
}

bool ReadAheadShotFrame(MrvI& scene, int shot, int frame) {
  FrameFetcher* fetcher = FetcherOf(scene, shot);
  return fetcher && fetcher->Prefetch(FetchRequest(scene, shot, frame, EARLY_STAGE));
}

void TrimShotCache(MrvI& scene, int shot) {
  if (FrameFetcher* fetcher = FetcherOf(scene, shot)) fetcher->CancelPrefetches();
}

std::vector<uint8_t> GetShotFrameStatus(const MrvI& scene, int shot) {
  FrameFetcher* fetcher = FetcherOf(scene, shot);
  return fetcher ? fetcher->Cache().CopyFlags() : std::vector<uint8_t>{};
}

bool IsCachedInStatus(const MrvI& scene, int shot, const std::vector<uint8_t>& status, int frame) {
  if (frame < 0) return false;
  // The status has one byte for both fields of a frame: fields 10 and 11 both look at byte 5.
  const int unit = IsFieldMode(Db(scene).Get<int>(SHOT, shot, SHOT_INTLC)) ? frame >> 1 : frame;
  return unit < int(status.size()) && status[unit] != 0;
}

bool ShotCacheChanged(const MrvI& scene, int shot) {
  FrameFetcher* fetcher = FetcherOf(scene, shot);
  return fetcher && fetcher->Cache().TakeChange();
}

void FramePrefetchWindow::Start(MrvI& scene, int shot, int first, int last) {
  const std::lock_guard lock(mutex_);
  scene_ = &scene;
  shot_ = shot;
  next_ = first;
  last_ = last;
  direction_ = last >= first ? 1 : -1;
  fields_ = IsFieldMode(Db(scene).Get<int>(SHOT, shot, SHOT_INTLC));
  // Subtracted in 64 bits, since the ends of a stored range may lie further apart than an int can
  // hold.
  const double share = double(std::abs(int64_t(last) - first) + 1) * kLookaheadShare;
  lookahead_ = int(std::lround(std::min(share, double(kMostLookahead))));
  if (lookahead_ < kLeastLookahead) lookahead_ = 0;
  // Indexed by frame number, not by place in the range, so it must reach the higher end, which is
  // `first` in a backward pass.
  done_.assign(size_t(std::max({first, last, 0})) + 1, false);
  // Queues as many frames as the window is long, `first` included. FrameDone goes on exactly
  // there: with 0 to 99 the window is 60, frames 0 to 59 are queued here, and finishing frame 0
  // queues 60.
  for (int i = 0, frame = first; i < lookahead_; ++i, frame += direction_) ReadAheadShotFrame(scene, shot, frame);
}

void FramePrefetchWindow::FrameDone(int frame) {
  const std::lock_guard lock(mutex_);
  if (lookahead_ == 0 || !scene_ || frame < 0 || frame >= int(done_.size())) return;
  done_[frame] = true;
  const auto before = [&](int a, int b) { return direction_ > 0 ? a < b : a > b; };
  // Threads finish frames out of order, so the window moves only over an unbroken run of finished
  // ones. If 1 and 2 are done before 0, nothing moves; when 0 follows, three steps are made at
  // once.
  while (before(next_, last_) && next_ >= 0 && next_ < int(done_.size()) && done_[next_]) {
    // Once the window's far end passes `last_` there is nothing left to queue, and `next_` stays
    // where it is.
    if (direction_ > 0 ? int64_t(next_) + lookahead_ > last_ : int64_t(next_) - lookahead_ < last_) break;
    const int ahead = next_ + lookahead_ * direction_;
    // Both fields of a frame come from one image: one of them is enough.
    const bool wanted = !fields_ || (direction_ > 0 ? (ahead & 1) == 1 : (ahead & 1) == 0);
    if (wanted && (ahead < 0 || ahead >= int(done_.size()) || !done_[ahead])) ReadAheadShotFrame(*scene_, shot_, ahead);
    next_ += direction_;
  }
}

PrefetchSuspension::PrefetchSuspension() { InterlockedIncrement(&suspensions); }
PrefetchSuspension::~PrefetchSuspension() { InterlockedDecrement(&suspensions); }

bool PrefetchTick(MrvI& scene, bool playing, bool backward) {
  if (suspensions.load() > 0 || !(UiState(scene).view_flags & VIEW_PREFETCH) || Db(scene).IsHolding()) return false;
  const int shot = Focus(scene).ActiveShot();
  ShotCache* cache = FindShotCache(scene, shot);
  // These early answers leave the cache's change mark untaken, so a later tick can still report
  // it.
  if (!cache || !cache->Fetcher() || !cache->IsCurrent()) return false;
  if (FrameCacheRegistry::Instance().UnderPressure()) return false;

  // From here on positions are counted in units of the status: single frames, or pairs of fields.
  // A unit becomes a frame number again only when it is queued.
  const int step = IsFieldMode(Db(scene).Get<int>(SHOT, shot, SHOT_INTLC)) ? 2 : 1;
  const int current = Focus(scene).CurrentFrame() / step;
  int low = UiState(scene).playStart / step, high = UiState(scene).playEnd / step;
  // With the current frame outside the play range, the walk covers the whole shot instead.
  if (current < low || current > high) {
    low = Shots(scene).GetShotStart(shot) / step;
    high = Shots(scene).GetShotEnd(shot) / step;
  }
  // The wrap stays within the chosen range; the visits and the urgent ones are counted by the shot's own length,
  // reckoned wide, since a script or a project may have stored any range.
  const int64_t span = int64_t(Shots(scene).GetShotEnd(shot) / step) - Shots(scene).GetShotStart(shot) / step + 1;
  const int units = int(std::min<int64_t>(span, std::numeric_limits<int>::max()));
  if (units <= 0 || high < low) return ShotCacheChanged(scene, shot);

  // A rate of 24 gives 24 frames a tick, anything that rounds below 5 gives 4, and 120 is cut to
  // 60.
  int perTick = int(std::lround(Shots(scene).GetShotRate(shot)));
  if (perTick < 5) perTick = kLeastTickFrames;
  perTick = std::min(perTick, kMostTickFrames);
  int budget = perTick;
  // Urgent requests may push other frames out of memory, so they cover at most half the shot. At
  // rate 24 while playing, a shot of 200 units gets 48 urgent visits, one of 30 only 15.
  const int urgent = std::min(playing ? 2 * perTick : perTick, units / 2);
  if (FrameCacheRegistry::Instance().NearlyFull() && !playing) budget = 0;

  const std::vector<uint8_t> status = GetShotFrameStatus(scene, shot);
  int unit = std::clamp(current, low, high);
  // `visit` also counts units already in memory, so urgency depends on the distance from the
  // current frame. The budget falls only for frames that were neither there nor, when read ahead,
  // on their way.
  for (int visit = 0; visit < units && budget > 0; ++visit) {
    if (unit < 0 || unit >= int(status.size()) || !status[unit]) {
      const int frame = unit * step;
      const bool there = visit < urgent ? RequestShotFrame(scene, shot, frame) : ReadAheadShotFrame(scene, shot, frame);
      if (!there) --budget;
    }
    if (backward)
      unit = unit == low ? high : unit - 1;
    else
      unit = unit == high ? low : unit + 1;
  }
  return ShotCacheChanged(scene, shot);
}
