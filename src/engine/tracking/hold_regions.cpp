/*
 * Readies a camera's trackers for holds, the soft-locked stretches of its shot, by cutting them
 * short, making them far or cloning them as far. PrepareHoldTrackers finds the transitions between
 * moving and held frames, picks the nearest or takes all, and hands each chosen tracker that isn't
 * yet far to HoldPreparation. That class weighs the tracker's valid frames before, in and after
 * the hold to choose the treatment. ApplyHoldPreparation wraps this in a transaction for the
 * active object, and the setters at the end store the scene's settings, each as its own undo step.
 */
#include "engine/tracking/hold_regions.h"

#include <algorithm>

#include "core/base/random.h"
#include "core/base/strings.h"
#include "core/language/language.h"
#include "engine/tracking/combine_trackers.h"
#include "engine/tracking/track_frames.h"
#include "engine/tracking/track_step.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/delete_items.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"
#include "scene/items/user_interface.h"

namespace {

constexpr int kNearbyFrames = 10;

// Fixed seed and static state: the sequence is the same after each program start, but goes on from
// one preparation to the next.
RRand48& HoldRandom() {
  static RRand48 random(-1841814652);
  return random;
}

// Returns false in every case, so that a check can end in it after `||` or return it directly.
bool Refuse(MrvI& scene, const std::string& message, int icon, const std::any& owner) {
  Windows(scene).UserInterface().ShowMessage(message, "Moravelle", icon, owner);
  return false;
}

bool CheckIsCamera(MrvI& scene, int object, const std::any& owner) {
  return Objects(scene).IsCamera(object) ||
         Refuse(scene, "Hold regions apply only to cameras"_tr, app::kIconInformation, owner);
}

/// One end of a hold, seen from outside.
struct Transition {
  int moving;  ///< The moving frame next to it.
  int step;    ///< The way into it.
  int beyond;  ///< The first frame past it, which may lie outside the shot.
};

// Reads the shot's range and the margin once, so it serves one preparation and one camera. It
// keeps references to the scene and the owner, which must outlive it.
class HoldPreparation {
 public:
  HoldPreparation(MrvI& scene, int camera, const std::any& owner)
      : scene_(scene),
        owner_(owner),
        camera_(camera),
        first_(Shots(scene).GetShotStart(Objects(scene).GetObjShot(camera))),
        last_(Shots(scene).GetShotEnd(Objects(scene).GetObjShot(camera))),
        margin_(Db(scene).Get<int>(OBJECT, camera, OBJ_TRANSIT)) {}

  // Lists both ends of each hold, by rising frame. In a shot from 0 to 100 a hold from 40 to 60
  // gives {39, 1, 61} and {61, -1, 39}; one from 0 to 60 has only the end {61, -1, -1}.
  std::vector<Transition> Transitions() const {
    // Frames outside the shot count as not held, which also stops the search for `beyond`.
    const auto held = [&](int frame) {
      return frame >= first_ && frame <= last_ && Objects(scene_).GetObjSoftLocked(camera_, frame) & SOFTLOCK_HOLD;
    };
    std::vector<Transition> transitions;
    for (int frame = first_ + 1; frame <= last_; ++frame) {
      if (held(frame) == held(frame - 1)) continue;
      const int moving = held(frame) ? frame - 1 : frame, step = held(frame) ? 1 : -1;
      int beyond = moving + step;
      while (held(beyond)) beyond += step;
      transitions.push_back({moving, step, beyond});
    }
    return transitions;
  }

  void Prepare(int tracker, std::span<const Transition> transitions) {
    // Clones are gathered for one tracker at a time; without the reset, those of different
    // trackers would be merged.
    firstClone_ = -1;
    clonedRange_.reset();
    for (const Transition& transition : transitions) Prepare(tracker, transition);
  }

 private:
  int Setting(int attribute) const { return Db(scene_).Get<int>(SCENE, attribute); }
  // The last frame of the shot when going in the direction of `step`.
  int Boundary(int step) const { return step > 0 ? last_ : first_; }

  // Multiplying by `step` lets one set of comparisons serve both ends of a hold. With margin 2 and
  // the hold from 40 to 60, the core is 42 to 58 from the front and 58 to 42 from the back.
  void Prepare(int tracker, const Transition& transition) {
    const auto [moving, step, beyond] = transition;
    // The part of the hold that lies clear of the transitions at its ends.
    const int coreStart = moving + (margin_ + 1) * step;
    // If no frame before the shot's boundary lies past the hold, there is no transition to keep
    // clear of and the core reaches the boundary.
    const int coreEnd = step * (beyond - Boundary(step)) < 0 ? beyond - (margin_ + 1) * step : Boundary(step);
    int before = 0, inside = 0, after = 0;
    // Valid frames within the margins count for none of the three. With the core from 42 to 58, a
    // tracker valid from 30 to 50 has 10 before, 9 inside and 0 after.
    for (int frame = first_; frame <= last_; ++frame) {
      if (!(Trackers(scene_).GetTkStatus(tracker, frame) & TK_VALID)) continue;
      if (step * (frame - moving) <= 0)
        ++before;
      else if (step * (frame - beyond) >= 0)
        ++after;
      else if (step * (frame - coreStart) >= 0 && step * (frame - coreEnd) <= 0)
        ++inside;
    }
    // Nothing valid on the moving sides, so no frames need cutting off.
    if (before == 0 && after == 0) return ConvertInPlace(tracker);
    // A tracker that begins in the hold and goes on after it is dealt with from the hold's other
    // end, where `after` becomes `before`, if that transition is chosen too.
    if (before == 0 || inside == 0) return;

    const int minimum = Setting(SCENE_HOLD_MINLEN);
    // Trackers too short on one side override the chosen mode. With a minimum of 10, 6 frames
    // before the hold lead to MakeFar; 30 before, 5 inside and 2 after lead to Truncate, as 7 is
    // too few.
    switch (before < minimum           ? HoldMode::MakeFar
            : inside + after < minimum ? HoldMode::Truncate
                                       : static_cast<HoldMode>(Setting(SCENE_HOLD_MODE))) {
      case HoldMode::MakeFar: return MakeFar(tracker, transition);
      case HoldMode::CloneToFar: return CloneToFar(tracker, transition);
      case HoldMode::ConvertSome:
        // One draw per tracker and transition; a draw at or above the fraction leaves the tracker
        // as it is.
        if (HoldRandom().NextUniform() < Db(scene_).Get<double>(SCENE, SCENE_HOLD_FRAC)) MakeFar(tracker, transition);
        return;
      default:
        // Truncating disables only the core, so the tracker still covers the margins at the hold's
        // ends.
        PutTkDone(scene_, tracker, false);
        DisableRange(tracker, coreStart, step, coreEnd);
        PutTkDone(scene_, tracker, true);
    }
  }

  // Drops axis locks, distance and solved position along with setting the far flag.
  void SetFar(int tracker) {
    Db(scene_).Put(true, TRACKER, tracker, TRACKER_WANTFAR);
    Trackers(scene_).SetTkAxisLocks(tracker, 0);
    Db(scene_).Put(0.0, TRACKER, tracker, TRACKER_DIST);
    Trackers(scene_).SetTkSolved(tracker, {}, TKSOLVE_NONE);
  }

  void ConvertInPlace(int tracker) {
    // Must be read before SetFar, which clears both.
    const bool constrained = Trackers(scene_).GetTkLocks(tracker) & TKLOCK_ANY ||
                             Db(scene_).Get<double>(TRACKER, tracker, TRACKER_DIST) != 0;
    SetFar(tracker);
    if (!constrained) return;
    std::string message =
        "Converting tracker %s to far, removing axis locks\r or distance constraint. Check and undo if needed."_tr;
    // The name goes in after translation, since the text is looked up with its placeholder.
    ReplaceAll(message, "%s", Trackers(scene_).GetTkName(tracker));
    Windows(scene_).UserInterface().ShowMessage(message, "Moravelle", app::kIconInformation, owner_);
  }

  /// The nearest frames on either side of the hold that a far tracker loses.
  std::pair<int, int> FarCuts(const Transition& transition) const {
    // With an overlap of 3 and the hold from 40 to 60 the cuts are 36 and 64, so a far tracker
    // keeps 37 to 63.
    const int overlap = Setting(SCENE_HOLD_FARLAP) * transition.step;
    return {transition.moving - overlap, transition.beyond + overlap};
  }

  void MakeFar(int tracker, const Transition& transition) {
    const auto [near, far] = FarCuts(transition);
    PutTkDone(scene_, tracker, false);
    SetFar(tracker);
    DisableRange(tracker, Boundary(-transition.step), transition.step, near);
    // When the hold runs to the shot's boundary, `far` lies past it and DisableRange finds the
    // range empty.
    DisableRange(tracker, far, transition.step, Boundary(transition.step));
    PutTkDone(scene_, tracker, true);
  }

  // Leaves the original as it was and makes a far copy for the hold.
  void CloneToFar(int tracker, const Transition& transition) {
    const auto [near, far] = FarCuts(transition);
    // From its other end a hold has the same cuts in swapped order, 64 and 36 for 36 and 64.
    // Remembering one pair is enough, because the two ends of a hold follow each other in the
    // list.
    if (clonedRange_ == std::pair(far, near)) return;  // The same hold, from its other end.
    clonedRange_ = {near, far};
    const int clone = Trackers(scene_).CloneTracker(tracker, " Far");
    MakeFar(clone, transition);
    if (!Setting(SCENE_HOLD_COMBINE)) return;
    // The first clone takes in the later ones, so that several holds share one far tracker.
    if (firstClone_ < 0) {
      firstClone_ = clone;
    } else {
      MergeTracker(scene_, clone, firstClone_);
      DeleteItem(scene_, TRACKER, clone);
    }
  }

  /// Keys the frames on both sides, so that what remains can be tracked again.
  void DisableRange(int tracker, int from, int step, int to) {
    const int low = std::max(std::min(from, to), first_), high = std::min(std::max(from, to), last_);
    // A range that runs against `step` is empty, as is one wholly outside the shot.
    if (step * (to - from) < 0 || low > high) return;
    const TrackFrames frames(scene_, tracker);
    // These follow the tracker's own direction, which can differ from `step`; `before` is tracked
    // first.
    const int before = frames.step > 0 ? low - 1 : high + 1, after = frames.step > 0 ? high + 1 : low - 1;
    const auto status = [&](int frame) {
      return frames.Contains(frame) ? Trackers(scene_).GetTkStatus(tracker, frame) & (TK_VALID | TK_KEYED) : 0;
    };
    // Taken before the loop, so that they show the state from before the range was disabled.
    const int statusBefore = status(before), statusAfter = status(after);
    for (int frame = before + frames.step; frame != after; frame += frames.step) {
      if (Trackers(scene_).TkEnabled(tracker, frame)) Trackers(scene_).SetTkEnabled(tracker, frame, false);
    }
    // Enabling the next frame ends the disabled range there, and its key gives tracking a new
    // start.
    if (statusAfter & TK_VALID) {
      Trackers(scene_).SetTkEnabled(tracker, after, true);
      KeyTrackedPosition(scene_, tracker, after);
    }
    // Equality with TK_VALID alone means valid and not yet keyed; an existing key is left as it
    // is.
    if (statusBefore == TK_VALID) KeyTrackedPosition(scene_, tracker, before);
    // Runs last, when the switches and keys are in place.
    for (int frame = low; frame <= high; ++frame) RunTrackerAtFrame(scene_, tracker, frame);
  }

  MrvI& scene_;
  const std::any& owner_;
  const int camera_, first_, last_, margin_;
  int firstClone_ = -1;
  std::optional<std::pair<int, int>> clonedRange_;
};

}  // namespace

// The operators stop at the first failed check, so the user sees one message at most.
bool CanPrepareHolds(MrvI& scene, int object, const std::any& owner) {
  return CheckIsCamera(scene, object, owner) &&
         (Objects(scene).ObjAnySoftLock(object) & SOFTLOCK_HOLD ||
          Refuse(scene, "No hold regions defined, use solver panel"_tr, app::kIconInformation, owner));
}

// Opens no transaction of its own. False means that a message was shown and no tracker was
// touched.
bool PrepareHoldTrackers(MrvI& scene, int camera, int currentFrame, const std::any& owner) {
  if (!CheckIsCamera(scene, camera, owner)) return false;
  HoldPreparation preparation(scene, camera, owner);
  std::vector<Transition> transitions = preparation.Transitions();
  if (!Db(scene).Get<bool>(SCENE, SCENE_HOLD_EVERY)) {
    const auto distance = [&](const Transition& transition) { return std::abs(transition.moving - currentFrame); };
    const auto nearest = std::ranges::min_element(transitions, {}, distance);
    // A distance of 10 still counts as near and 11 doesn't; a camera without transitions is
    // refused here too.
    if (nearest == transitions.end() || distance(*nearest) > kNearbyFrames)
      return Refuse(scene, "No nearby transition to consider"_tr, app::kIconStop, owner);
    transitions = {*nearest};
  }
  for (const int tracker : Db(scene).Get<bool>(SCENE, SCENE_HOLD_ALL) ? Trackers(scene).ObjTrackers(camera)
                                                                      : Trackers(scene).SelectedTrackers()) {
    // Trackers already far are passed over, which includes those converted by an earlier run.
    if (!Db(scene).Get<bool>(TRACKER, tracker, TRACKER_WANTFAR)) preparation.Prepare(tracker, transitions);
  }
  Trackers(scene).UpdateTkCache();
  return true;
}

bool ApplyHoldPreparation(MrvI& scene, const std::any& owner) {
  const int object = Focus(scene).ActiveObject();
  if (!CheckIsCamera(scene, object, owner)) return false;
  SceneTransaction transaction(Db(scene));
  if (!PrepareHoldTrackers(scene, object, Focus(scene).CurrentFrame(), owner)) return false;
  // Reached only on success, so a refused preparation is not accepted as an undo step.
  transaction.Accept("Hold Region Prep.");
  return true;
}

namespace {

void PutSetting(MrvI& scene, int attribute, int value, std::string_view undoName) {
  SceneTransaction transaction(Db(scene));
  Db(scene).Put(value, SCENE, attribute);
  transaction.Accept(undoName);
}

}  // namespace

void SetHoldMode(MrvI& scene, HoldMode mode) { PutSetting(scene, SCENE_HOLD_MODE, int(mode), "Set hold mode"); }
void SetHoldAllTrackers(MrvI& scene, bool all) { PutSetting(scene, SCENE_HOLD_ALL, all, "Set hold sel/all"); }
void SetHoldAllTransitions(MrvI& scene, bool all) { PutSetting(scene, SCENE_HOLD_EVERY, all, "Set hold near/every"); }
void SetHoldCombineFar(MrvI& scene, bool combine) {
  PutSetting(scene, SCENE_HOLD_COMBINE, combine, "Set hold near/every");
}
