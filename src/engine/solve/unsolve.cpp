// Taking back part of an object's solve: a range of solved frames, then the trackers left with too few solved frames
// and the frames left with too few trackers, until nothing changes; the rest is trimmed so that it stays in one piece.
#include "engine/solve/unsolve.h"

#include <algorithm>

#include "core/base/strings.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/interface_state.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"

namespace {

// Demotes a range of solved frames, then drops trackers with too few solved frames and frames with
// too few trackers, repeating while a pass drops a tracker or trims a frame. Collect has to run
// first, because it sizes and fills the per-frame flags that Run indexes. The solved flags mirror
// the stored path, and the touched flags mark where support was lost, which limits the clean-up to
// the affected part unless all frames are requested. Dropped trackers stay in the list as -1.
class UnsolveJob {
 public:
  UnsolveJob(MrvI& scene, int object, const UnsolveOptions& options)
      : scene_(scene), object_(object), options_(options) {
    shot_ = Objects(scene).GetObjShot(object);
    first_ = Shots(scene).GetShotStart(shot_);
    // Keeps the range at least one frame long, so the searches in Run always have a valid index to
    // start from.
    last_ = std::max(first_, Shots(scene).GetShotEnd(shot_));
    mode_ = Objects(scene).GetObjSolveMode(object);
    tripod_ = mode_ == SOLVEMD_TRIPOD || mode_ == SOLVEMD_REFINE_TRIPOD;
    survey_ = Db(scene).Get<int>(SHOT, shot_, SHOT_IS_SURVEY) != 0;
  }

  /// False when the object has no solved path.
  bool Collect() {
    for (const int t : Trackers(scene_).ObjTrackers(object_)) {
      // Outside the tripod modes far trackers are left out altogether: they neither support a
      // frame nor get unsolved.
      if (Db(scene_).Get<int>(TRACKER, t, TRACKER_ISSOLVED) == 1 &&
          (tripod_ || Db(scene_).Get<int>(TRACKER, t, TRACKER_GOTFAR) == 0))
        trackers_.push_back(t);
    }
    // Indexed by absolute frame number, so entries before the shot's start exist but go unused.
    solved_.assign(last_ + 1, 0);
    touched_.assign(last_ + 1, 0);
    const int length = Db(scene_).Count(OBJECT, object_, OBJ_PATHHIST);
    if (length == 0) return false;
    // The path can be shorter than the shot; frames beyond its end stay unsolved.
    for (int f = first_; f <= std::min(last_, length - 1); ++f)
      solved_[f] = Db(scene_).Get<HexKey>(OBJECT, object_, OBJ_PATHHIST, f).status == KEY_KEYED;
    return true;
  }

  std::string Run() {
    std::string rangeText;
    int rangeCount = 0;
    if (options_.rangeMode != 3) {
      int lo = first_, hi = last_;
      switch (options_.rangeMode) {
        // Counts back from the last solved frame, or from the shot's end if there is none: with 80
        // as the last solved frame and a count of 10 the range is 71 to 80. Unsolved gaps use up
        // the count, and a count of 0 gives an empty range.
        case 0: {
          int g = last_;
          while (g > first_ && !solved_[g]) --g;
          if (!solved_[g]) g = last_;
          lo = std::max(first_, g - options_.frameCount + 1);
          hi = g;
          break;
        }
        case 1:
          lo = first_;
          while (lo < last_ && !solved_[lo]) ++lo;
          if (!solved_[lo]) lo = first_;
          hi = std::min(last_, lo + options_.frameCount - 1);
          break;
        case 2:
          lo = std::max(first_, UiState(scene_).playStart);
          hi = std::min(last_, UiState(scene_).playEnd);
          break;
        default: break;
      }
      rangeText = StringPrintf("frame range %d to %d: ", lo, hi);
      for (int f = std::max(lo, first_); f <= std::min(hi, last_); ++f) {
        if (solved_[f]) {
          UnsolveFrame(f);
          ++rangeCount;
        }
      }
    }
    // If the range held no solved frame there is nothing to propagate, so the passes run only when
    // all frames are to be checked.
    if (options_.allFrames || rangeCount > 0) {
      // This ends because each pass that reports a change has used up a tracker or a solved frame,
      // and neither comes back.
      while (Iterate() > 0) {
      }
      if (options_.allFrames) CountDiscontinuities();
    }
    // Needed after the status changes, so that the path between the remaining solved keys is
    // filled in again.
    Objects(scene_).InterpolateObjPath(object_, false, true);
    if (mode_ != SOLVEMD_DISABLED && mode_ != SOLVEMD_MOCAP && mode_ != SOLVEMD_GEOH)
      Db(scene_).Put(mode_ == SOLVEMD_TRIPOD ? SOLVEMD_REFINE_TRIPOD : SOLVEMD_REFINE, OBJECT, object_, OBJ_SOLVEMD);
    std::string report =
        StringPrintf("UNSOLVE: %s%d frames and %d trackers.\n", rangeText.c_str(), framesUnsolved_, trackersUnsolved_);
    if (discontinuities_ > 0)
      report +=
          StringPrintf("UNSOLVE: %d frame/frame discontinuities detected, check graph editor.\n", discontinuities_);
    return report;
  }

 private:
  bool ValidAt(int tracker, int frame) const { return Trackers(scene_).GetTkStatus(tracker, frame) & TK_VALID; }

  // Only the status is lowered; the pose in the key stays. Marking the frame as touched exposes
  // the trackers seen there to the next check.
  void UnsolveFrame(int f) {
    HexKey key = Objects(scene_).GetObjHex(object_, f, PATH_SOLVED);
    key.status = KEY_VALID;
    Db(scene_).Put(key, OBJECT, object_, OBJ_PATHHIST, f);
    solved_[f] = 0;
    touched_[f] = 1;
    ++framesUnsolved_;
  }

  // Gives -1 for a tracker without history, so loops up to this end do nothing.
  int HistoryEnd(int tracker) const {
    return std::min(last_, Db(scene_).CountOrZero(TRACKER, tracker, TRACKER_HIST) - 1);
  }

  int Iterate() {
    std::vector<int> perFrame(last_ + 1, 0);
    int changes = 0;
    // Taken by reference, so that setting -1 below retires the tracker for later passes and for
    // Linked.
    for (int& t : trackers_) {
      if (t < 0) continue;
      const int end = HistoryEnd(t);
      int kept = 0, touched = 0;
      for (int f = first_; f <= end; ++f) {
        if (!ValidAt(t, f)) continue;
        if (solved_[f]) {
          ++perFrame[f];
          ++kept;
        }
        touched += touched_[f];
      }
      // With a minimum of 5, a tracker with 4 solved frames is dropped only if it is also valid on
      // a touched frame, or if all frames are being cleaned up.
      if (kept >= options_.minTrackerFrames || (touched == 0 && !options_.allFrames)) continue;
      for (int f = first_; f <= end; ++f) {
        if (solved_[f] && ValidAt(t, f)) {
          // The dropped tracker's support is withdrawn at once, so the frame check below already
          // sees the reduced counts.
          --perFrame[f];
          touched_[f] = 1;
        }
      }
      Db(scene_).Put(Vector{}, TRACKER, t, TRACKER_SOLVE);
      Db(scene_).Put(TKSOLVE_NONE, TRACKER, t, TRACKER_ISSOLVED);
      t = -1;
      ++trackersUnsolved_;
      ++changes;
    }
    for (int f = first_; f <= last_; ++f) {
      if (solved_[f] && perFrame[f] < options_.minFrameTrackers && (options_.allFrames || touched_[f])) UnsolveFrame(f);
    }
    if (!survey_ && !options_.allFrames) changes += Trim();
    return changes;
  }

  // Counts the remaining trackers valid on both frames. With a minimum of 6, five shared trackers
  // do not link them; with a minimum of 0 any two frames are linked.
  bool Linked(int a, int b) const {
    int count = 0;
    for (const int t : trackers_) count += t >= 0 && ValidAt(t, a) && ValidAt(t, b);
    return count >= options_.minFrameTrackers;
  }

  int NextSolved(int f, int step) const {
    for (f += step; f >= first_ && f <= last_; f += step) {
      if (solved_[f]) return f;
    }
    return -1;
  }

  // Keeps the part of the solve on the side of the range that was kept, as far as consecutive frames stay linked.
  int Trim() {
    // Mode 0 removes frames at the end, so the part to keep is followed forwards from the start;
    // otherwise it is followed backwards from the end.
    const int step = options_.rangeMode == 0 ? 1 : -1;
    const int begin = step > 0 ? first_ : last_, end = step > 0 ? last_ : first_;
    int seen = -1, touchedAt = -1;
    for (int f = begin; step > 0 ? f <= end : f >= end; f += step) {
      if (touched_[f]) {
        touchedAt = f;
        break;
      }
      if (solved_[f]) seen = f;
    }
    // Without a touched frame, or without a solved one before it, there is no kept part to measure
    // from.
    if (touchedAt < 0 || seen < 0) return 0;
    int stop = seen;
    for (int f = seen; step > 0 ? f <= end : f >= end; f += step) {
      if (solved_[f]) stop = f;
    }
    int j = seen;
    while (step > 0 ? j < stop : j > stop) {
      const int k = NextSolved(j, step);
      if (k < 0) return 0;
      // The first broken link cuts off everything beyond it. Going forwards with 19 as the last
      // solved frame before the touched ones, 50 as the farthest and a break between 30 and 31,
      // frames 31 to 50 are unsolved and 20 is returned, which brings on another pass.
      if (!Linked(j, k)) {
        int count = 0;
        for (int f = k; step > 0 ? f <= stop : f >= stop; f += step) {
          if (solved_[f]) {
            UnsolveFrame(f);
            ++count;
          }
        }
        return count;
      }
      j = k;
    }
    return 0;
  }

  void CountDiscontinuities() {
    discontinuities_ = 0;
    int j = first_;
    while (j < last_ && !solved_[j]) ++j;
    // A discontinuity needs two solved frames, so a search that reaches the last frame has nothing
    // to compare.
    if (j >= last_ || !solved_[j]) return;
    // Compares neighbouring solved frames, which need not be consecutive: a gap of unsolved frames
    // is bridged and its two edges are tested.
    for (int k = NextSolved(j, 1); k >= 0; j = k, k = NextSolved(j, 1)) {
      if (!Linked(j, k)) ++discontinuities_;
    }
  }

  MrvI& scene_;
  int object_;
  UnsolveOptions options_;
  int shot_ = -1, first_ = 0, last_ = 0, mode_ = 0;
  bool tripod_ = false, survey_ = false;
  std::vector<int> trackers_;
  std::vector<uint8_t> solved_, touched_;
  int framesUnsolved_ = 0, trackersUnsolved_ = 0, discontinuities_ = 0;
};

}  // namespace

void UnsolveObject(MrvI& scene, int object, const UnsolveOptions& options, std::string& report) {
  UnsolveJob job(scene, object, options);
  if (job.Collect()) report = job.Run();
}
