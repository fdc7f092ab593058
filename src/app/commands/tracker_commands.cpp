// The commands that act on the selected trackers of the active object, from the tracker panel's buttons, the camera
// view's menu and the keys.
// Each is one undo step, also when nothing is selected.
#include <algorithm>
#include <cmath>

#include "app/commands/selection_majority.h"
#include "core/platform/ids/tracking_control_ids.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/frames/shot_cache.h"
#include "engine/planar/planar_keys.h"
#include "engine/tracking/track_editing.h"
#include "engine/tracking/track_frames.h"
#include "engine/tracking/track_guess.h"
#include "engine/tracking/track_step.h"
#include "engine/tracking/tracking_commands.h"
#include "engine/tracking/tracking_services.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/interface_state.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"
#include "scene/items/tracker_lists.h"
#include "ui/window/action_ids.h"
#include "ui/window/commands.h"
#include "ui/window/features.h"
#include "ui/window/main_window.h"
#include "widgets/controls/push_button.h"

namespace {

/// The answer of most of the selected trackers (the majority vote over them).
bool TrackerVote(MrvI& scene, bool (*predicate)(MrvI&, int tracker), bool fallback) {
  const std::vector<int> selected = Trackers(scene).SelectedTrackers();
  return ::SelectionMajority(int(selected.size()), fallback,
                             [&](int position) { return predicate(scene, selected[position]); }) != 0;
}

bool Enabled(MrvI& scene, int tracker) { return Trackers(scene).TkEnabled(tracker, Focus(scene).CurrentFrame()); }
bool Done(MrvI& scene, int tracker) { return Db(scene).Get<int>(TRACKER, tracker, TRACKER_DONE) != 0; }
bool Backward(MrvI& scene, int tracker) { return Db(scene).Get<int>(TRACKER, tracker, TRACKER_BWD) != 0; }

void Rerun(MrvI& scene, int tracker) { RunTrackerAtFrame(scene, tracker, Focus(scene).CurrentFrame()); }

/// Runs `change` on each selected tracker inside one transaction named `name`.
template <class Change>
void ForSelected(MrvI& scene, std::string_view name, Change change) {
  SceneTransaction transaction(Db(scene));
  for (const int tracker : Trackers(scene).SelectedTrackers()) change(tracker);
  transaction.Accept(name);
  Windows(scene).RedrawAll();
}

/// The switch holds from the current frame on, the way each tracker runs; on a survey shot, whose frames are unrelated
/// views, only the current frame changes.
void ToggleEnable(MrvI& scene) {
  const bool enable = !TrackerVote(scene, Enabled, false);
  const int frame = Focus(scene).CurrentFrame();
  ForSelected(scene, "Tracker Enable", [&](int tracker) {
    if (Db(scene).Get<int>(SHOT, Trackers(scene).GetTkShot(tracker), SHOT_IS_SURVEY) != 0) {
      SetTkEnabledAtFrame(scene, tracker, frame, enable);
    } else {
      // Switched back on where its pattern reaches the edge of the image, the tracker may run off it.
      const int kind = Trackers(scene).GetTkType(tracker);
      if (enable && kind != TKTYPE_TEVRA && kind != TKTYPE_PLANAR && Trackers(scene).TkHasEnableKey(tracker, frame) &&
          Db(scene).Get<int>(TRACKER, tracker, TRACKER_CLIFFHANGER) == 0 && TrackerNearEdge(scene, tracker, frame))
        Db(scene).Put(1, TRACKER, tracker, TRACKER_CLIFFHANGER);
      Trackers(scene).SetTkEnabled(tracker, frame, enable);
      Trackers(scene).HandInterpolate(tracker, frame, kHandStretch);
    }
    Rerun(scene, tracker);
  });
}

void ToggleDone(MrvI& scene) {
  const bool done = !TrackerVote(scene, Done, false);
  ForSelected(scene, "Tracker Done", [&](int tracker) {
    // Locking settles the track as it stands: no frame is left waiting to be retracked, and the tracker keeps its
    // links to the blips it came from.
    if (done) {
      RewriteTrackerTrack(scene, tracker);
      PutTkDone(scene, tracker, true);
    } else {
      SetTkDone(scene, tracker, false);
    }
    Rerun(scene, tracker);
  });
}

bool HandAnimated(MrvI& scene, int tracker) {
  return Trackers(scene).TkHandAnimated(tracker, Focus(scene).CurrentFrame());
}

/// Playback backwards plays the backward trackers' way.
bool PlaysBackward(const MrvI& scene) { return UiState(scene).pbrate < 0; }

/// Hand animation starts here and runs, the way the tracker tracks, up to where the tracker is next switched on; the
/// tracker is switched on from where the animated stretch begins.
void StartHandAnimation(MrvI& scene, int tracker, int frame) {
  TrackerAccess& trackers = Trackers(scene);
  trackers.SetTkHandAnimated(tracker, frame, true);
  const bool backward = Backward(scene, tracker);
  const int step = backward ? -1 : 1, shot = trackers.GetTkShot(tracker);
  const int limit = backward ? Shots(scene).GetShotStart(shot) : Shots(scene).GetShotEnd(shot);
  int start = frame;
  if (trackers.TkEnabled(tracker, frame)) {
    if (frame == limit || trackers.TkEnabled(tracker, frame + step)) return;
    start = frame + step;
  }
  for (int f = start + step; backward ? f >= limit : f <= limit; f += step)
    if (trackers.TkHasEnableKey(tracker, f) && trackers.TkEnabled(tracker, f)) {
      trackers.SetTkHandAnimated(tracker, f, false);
      break;
    }
  trackers.SetTkEnabled(tracker, start, true);
}

/// Hand animation follows a tracker the way it tracks, so it is switched only while playback goes that way. Either
/// way the animated positions around the frame are made again; only switching off tracks the frame again.
void ToggleHandAnimated(MrvI& scene) {
  const bool on = !TrackerVote(scene, HandAnimated, false);
  const int frame = Focus(scene).CurrentFrame();
  ForSelected(scene, "Tracker Hand Animated", [&](int tracker) {
    if (Backward(scene, tracker) != PlaysBackward(scene)) return Windows(scene).WarnLocked();
    if (on) {
      StartHandAnimation(scene, tracker, frame);
    } else {
      if (Done(scene, tracker))
        Windows(scene).WarnLocked();
      else
        Trackers(scene).SetTkHandAnimated(tracker, frame, false);
      Rerun(scene, tracker);
    }
    Trackers(scene).HandInterpolate(tracker, frame, kHandStretch);
  });
}

bool OffsetActive(MrvI& scene, int tracker) {
  return Trackers(scene).TkOffsetActive(tracker, Focus(scene).CurrentFrame());
}

/// The offset is keyed where it stands and the position keyed again, so that the tracker stays where it was on screen.
void ToggleOffset(MrvI& scene) {
  const bool on = !TrackerVote(scene, OffsetActive, false);
  const int frame = Focus(scene).CurrentFrame();
  ForSelected(scene, "Tracker Has Offset", [&](int tracker) {
    if (Trackers(scene).TkOffsetActive(tracker, frame) != on) {
      MvPoint position;
      const int status = Trackers(scene).GetTkPos(tracker, frame, position);
      const MvPoint offset = Trackers(scene).GetTkOffset(tracker, frame);
      Trackers(scene).SetTkOffsetActive(tracker, frame, on);
      Trackers(scene).SetTkOffsetKey(tracker, frame, offset);
      if (status & TK_VALID) Trackers(scene).SetTkKey(tracker, frame, position);
    }
    Rerun(scene, tracker);
  });
}

bool ZeroWeighted(MrvI& scene, int tracker) { return Trackers(scene).IsTkZWT(tracker); }

/// The open tracker panel's latching button of that id; null while the panel is closed.
PushButton* TrackerPanelButton(MrvI& scene, int id) {
  const HWND panel = WindowState(scene).panelWindows[PANEL_TRACKER];
  return panel ? PushButton::Find(panel, id) : nullptr;
}

/// The scene's count of zero-weighted trackers being placed at once, raised for the guard's life.
class ZwtBusy {
 public:
  explicit ZwtBusy(MrvI& scene) : count_(UiState(scene).zwt_busy) { ++count_; }
  ~ZwtBusy() { --count_; }
  ZwtBusy(const ZwtBusy&) = delete;
  ZwtBusy& operator=(const ZwtBusy&) = delete;

 private:
  int& count_;
};

/// A tracker made zero-weighted is placed from the solved cameras at once; its stereo partner follows it. With the
/// tracker panel open its button tells the new state (a key, `param` 1, inverts what it shows); otherwise the
/// selection's majority is inverted.
void ToggleZeroWeighted(MrvI& scene, int param) {
  const PushButton* button = TrackerPanelButton(scene, IDC_TRK_ZWT);
  const bool zwt = button ? (button->checked > 0) != (param != 0) : !TrackerVote(scene, ZeroWeighted, true);
  ForSelected(scene, "ZWT status", [&](int tracker) {
    if (Trackers(scene).IsTkZWT(tracker) == zwt) return;
    Db(scene).Put(zwt ? 1 : 0, TRACKER, tracker, TRACKER_ISZWT);
    if (const int partner = Trackers(scene).GetTkOpposite(tracker); partner >= 0)
      Db(scene).Put(zwt ? 1 : 0, TRACKER, partner, TRACKER_ISZWT);
    if (!zwt) return;
    const ZwtBusy busy(scene);
    SolveTrackerZWT(scene, tracker);
  });
}

/// Keys each selected tracker where its solved point projects. A zero-weighted tracker's point is solved again from
/// the new key, so it is keyed again until the projection settles.
void KeyAtSolvedPoint(MrvI& scene) {
  constexpr int kMoreZwtKeyings = 50;
  constexpr double kSettled = 1e-6;
  const int frame = Focus(scene).CurrentFrame();
  ForSelected(scene, "Set exact key", [&](int tracker) {
    // A locked tracker keeps its keys without a word.
    if (Done(scene, tracker)) return;
    std::optional<MvPoint> at = Trackers(scene).GetTkPredictedUV(tracker, frame);
    if (!at) return;
    Trackers(scene).SetTkEnabled(tracker, frame, true);
    for (int keying = 0;; ++keying) {
      Trackers(scene).SetTkKey(tracker, frame, *at);
      Rerun(scene, tracker);
      if (!Trackers(scene).IsTkZWT(tracker) || keying == kMoreZwtKeyings) return;
      const std::optional<MvPoint> next = Trackers(scene).GetTkPredictedUV(tracker, frame);
      if (!next || std::hypot(next->x - at->x, next->y - at->y) < kSettled) return;
      at = next;
    }
  });
}

/// With the tracker panel open its direction button tells the new direction (a key, `param` 1, flips it first);
/// otherwise the selection's majority is inverted. Playback then runs the new way.
void ToggleBackward(MrvI& scene, int param) {
  PushButton* button = TrackerPanelButton(scene, IDC_TRK_BWD);
  if (button && param != 0) button->SetChecked(button->checked > 0 ? 0 : 1);
  const bool backward = button ? button->checked > 0 : !TrackerVote(scene, Backward, true);
  ForSelected(scene, "Tracker Backwards", [&](int tracker) {
    if (Done(scene, tracker)) return Windows(scene).WarnLocked();
    SetTkBackward(scene, tracker, backward);
    Rerun(scene, tracker);
  });
  UiState(scene).pbrate = backward ? -std::abs(UiState(scene).pbrate) : std::abs(UiState(scene).pbrate);
  UpdateToolbar(scene, false);
}

/// Keys each selected tracker that has no position key here, where it is or else where it is expected.
void KeyHere(MrvI& scene) {
  const int frame = Focus(scene).CurrentFrame();
  ForSelected(scene, "Make Tracker Key", [&](int tracker) {
    if (Trackers(scene).FindTkKey(tracker, frame) >= 0) return;
    MvPoint position;
    if (const std::optional<MvPoint> tracked = Trackers(scene).GetTkValidUV(tracker, frame)) {
      position = *tracked;
    } else {
      Trackers(scene).SetTkEnabled(tracker, frame, true);
      GetTkGuessUV(scene, tracker, frame, position);
    }
    Trackers(scene).SetTkKey(tracker, frame, position);
    Rerun(scene, tracker);
  });
}

/// Takes the key at the frame from each selected tracker: its position key, or a planar tracker's planar key. A
/// planar tracker without a key there still loses the frame's tracked result, and is tracked there afresh.
void RemoveKey(MrvI& scene) {
  const int frame = Focus(scene).CurrentFrame();
  ForSelected(scene, "Remove Key", [&](int tracker) {
    if (!Trackers(scene).IsTkPlanar(tracker)) {
      if (!HasKeyAt(scene, tracker, frame)) return;
      if (Done(scene, tracker)) return Windows(scene).WarnLocked();
    }
    if (RemoveKeyAt(scene, tracker, frame)) Rerun(scene, tracker);
  });
}

/// Clears each tracker from the current frame to the shot's end in the direction it runs: no key, enabled, and no
/// tracked position, so that it is tracked afresh from here. Only the trackers that run the way playback goes.
void TruncateKeys(MrvI& scene) {
  const int frame = Focus(scene).CurrentFrame();
  ForSelected(scene, "Truncate Keys", [&](int tracker) {
    if (Backward(scene, tracker) != PlaysBackward(scene)) return;
    TrackerAccess& trackers = Trackers(scene);
    const int shot = trackers.GetTkShot(tracker), step = Backward(scene, tracker) ? -1 : 1;
    const int end = step < 0 ? Shots(scene).GetShotStart(shot) : Shots(scene).GetShotEnd(shot);
    for (int at = frame; step < 0 ? at >= end : at <= end; at += step) {
      if (const int key = trackers.FindTkKey(tracker, at); key >= 0) trackers.DeleteTkKey(tracker, key);
      if (!trackers.TkEnabled(tracker, at)) trackers.SetTkEnabled(tracker, at, true);
      if (Done(scene, tracker))
        Windows(scene).WarnLocked();
      else if (at >= 0 && at < Db(scene).CountOrZero(TRACKER, tracker, TRACKER_HIST))
        Db(scene).Put(TrackerHist{}, TRACKER, tracker, TRACKER_HIST, at);
    }
    Rerun(scene, tracker);
  });
}

/// Keys the selected trackers here, or takes the key away when every one of them has it. A planar tracker's key is
/// its planar key; each tracker keyed has its solve brought up to date.
void ToggleKey(MrvI& scene) {
  const std::vector<int> selected = Trackers(scene).SelectedTrackers();
  const int frame = Focus(scene).CurrentFrame();
  const bool allKeyed =
      !selected.empty() && std::ranges::all_of(selected, [&](int tracker) { return HasKeyAt(scene, tracker, frame); });
  if (allKeyed) return RemoveKey(scene);
  ForSelected(scene, "Make Tracker Key", [&](int tracker) {
    if (HasKeyAt(scene, tracker, frame)) return;
    MakeKeyAt(scene, tracker, frame);
    Rerun(scene, tracker);
    RefreshTkSolve(scene, tracker, frame);
  });
}

/// One nudge in tracker coordinates, which run from -1 to 1 across the image.
MvPoint NudgeStep(MrvI& scene, double dx, double dy) {
  const double nudge = PrefDouble(Pref::nudge);
  const int shot = Focus(scene).ActiveShot();
  ShotImageSize size{1920, 1080};
  if (shot >= 0 && shot < Db(scene).Count(SHOT)) {
    const ShotImageSize image = GetShotCache(scene, shot).GetImageSize();
    if (image.width > 0 && image.height > 0) size = image;
  }
  return {2 * nudge / size.width * dx, 2 * nudge / size.height * dy};
}

/// While offsets are being edited the nudges move the active offsets; otherwise the trackers that have a position here.
void NudgeTrackers(MrvI& scene, double dx, double dy) {
  TrackerAccess& trackers = Trackers(scene);
  const MvPoint step = NudgeStep(scene, dx, dy);
  const int frame = Focus(scene).CurrentFrame();
  const bool offsets = UiState(scene).editOffsets != 0;
  // A held key repeats: its nudges join into one undo step.
  Db(scene).Begin();
  for (const int tracker : trackers.SelectedTrackers()) {
    // A tracker with nothing to move is passed over quietly; a locked one refuses the write and says so.
    if (offsets) {
      if (!trackers.TkOffsetActive(tracker, frame)) continue;
      const MvPoint offset = trackers.GetTkOffset(tracker, frame);
      trackers.SetTkOffsetKey(tracker, frame, {offset.x + step.x, offset.y + step.y});
    } else {
      const std::optional<MvPoint> at = trackers.GetTkValidUV(tracker, frame);
      if (!at) continue;
      trackers.SetTkKey(tracker, frame, {at->x + step.x, at->y + step.y});
    }
    if (!Done(scene, tracker)) Rerun(scene, tracker);
  }
  Db(scene).AcceptMerged(offsets ? "Nudge Offsets" : "Nudge Trackers");
  Windows(scene).RedrawAll();
}

/// Grows or shrinks the pattern (or the search area); neither drops below one step.
void NudgeSizeOrSearch(MrvI& scene, double dw, double dh, bool search) {
  TrackerAccess& trackers = Trackers(scene);
  const MvPoint step = NudgeStep(scene, dw, dh);
  const int frame = Focus(scene).CurrentFrame();
  Db(scene).Begin();
  for (const int tracker : trackers.SelectedTrackers()) {
    MvPoint size = search ? trackers.GetTkSearchSize(tracker, frame) : trackers.GetTkPatternSize(tracker, frame);
    size = {std::max(std::abs(step.x), size.x + step.x), std::max(std::abs(step.y), size.y + step.y)};
    if (search)
      trackers.SetTkSearchSizeKey(tracker, frame, size);
    else
      trackers.SetTkPatternSizeKey(tracker, frame, size);
    Rerun(scene, tracker);
  }
  Db(scene).AcceptMerged(search ? "Nudge Tracker Search" : "Nudge Tracker Sizes");
  Windows(scene).RedrawAll();
}

void NudgeTrackerSizes(MrvI& scene, double dw, double dh) { NudgeSizeOrSearch(scene, dw, dh, false); }
void NudgeTrackerSearch(MrvI& scene, double dw, double dh) { NudgeSizeOrSearch(scene, dw, dh, true); }

void RegisterTrackerCommands() {
  std::vector<Command> commands = {
      {IDC_TRK_ENA, ToggleEnable},
      {IDC_TRK_DONE, ToggleDone},
      {IDC_TRK_BWD, ToggleBackward},
      {IDC_TRK_HANDANIM, ToggleHandAnimated},
      {IDC_TRK_ZWT, ToggleZeroWeighted},
      {IDC_TRK_HASOFF, ToggleOffset},
      {IDC_TRK_EXACT, KeyAtSolvedPoint},
      {IDC_MAKEKEY, ToggleKey},
      {IDK_KEY_TRACKER, KeyHere},
      {IDK_REMOVE_KEY, RemoveKey},
      {IDK_TRUNCATE_KEYS, TruncateKeys},
      {IDK_PREVIOUS_TRACKER, [](MrvI& scene) { SelectAdjacentTracker(scene, false, TrackerSort::Current); }},
      {IDK_NEXT_TRACKER, [](MrvI& scene) { SelectAdjacentTracker(scene, true, TrackerSort::Current); }},
  };
  struct Nudge {
    int id;
    double dx, dy;
  };
  static constexpr Nudge kMoves[] = {
      {IDK_NUDGE_LEFT, -1, 0},         {IDK_NUDGE_RIGHT, 1, 0},           {IDK_NUDGE_UP, 0, -1},
      {IDK_NUDGE_DOWN, 0, 1},          {IDK_NUDGE_LITTLE_LEFT, -0.25, 0}, {IDK_NUDGE_LITTLE_RIGHT, 0.25, 0},
      {IDK_NUDGE_LITTLE_UP, 0, -0.25}, {IDK_NUDGE_LITTLE_DOWN, 0, 0.25}};
  for (const Nudge& move : kMoves)
    commands.push_back({move.id, [move](MrvI& scene) { NudgeTrackers(scene, move.dx, move.dy); }});
  static constexpr Nudge kSizes[] = {{IDK_TRACKER_BIGGER, 1, 1}, {IDK_TRACKER_SMALLER, -1, -1},
                                     {IDK_TRACKER_WIDER, 1, -1}, {IDK_TRACKER_TALLER, -1, 1},
                                     {IDK_SEARCH_BIGGER, 1, 1},  {IDK_SEARCH_SMALLER, -1, -1},
                                     {IDK_SEARCH_WIDER, 1, -1},  {IDK_SEARCH_TALLER, -1, 1}};
  for (const Nudge& size : kSizes) {
    const bool search = size.id >= IDK_SEARCH_BIGGER;
    commands.push_back({size.id, [size, search](MrvI& scene) {
                          if (search)
                            NudgeTrackerSearch(scene, size.dx, size.dy);
                          else
                            NudgeTrackerSizes(scene, size.dx, size.dy);
                        }});
  }
  RegisterCommands(commands);
}
const Feature kTrackerFeature(RegisterTrackerCommands);

}  // namespace
