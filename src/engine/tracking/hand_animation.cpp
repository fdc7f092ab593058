// Between the keys of a hand-animated stretch a natural spline stands in for tracking. It also passes through the
// nearest positions outside the stretch, to join the tracked parts smoothly.

#include <algorithm>
#include <map>

#include "core/math/spline.h"
#include "engine/tracking/track_frames.h"
#include "engine/tracking/track_step.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_work.h"
#include "scene/items/tracker_access.h"

namespace {

/// Its ends are named by the tracking direction.
struct Stretch {
  // Tracking backward, entry is the greater frame.
  int entry, exit;
  bool closed;  ///< Whether a switch ends it, and not just a key.
};

// Finds the stretch that holds `frame`, which must have a switch at or before it in tracking
// direction. Forward, with switches on at 10 and 20 and off at 30, frame 25 gives 10 to 29,
// closed.
Stretch StretchAround(const MrvI& scene, int tracker, int frame, int step) {
  const auto list = Db(scene).List<EnableKey>(TRACKER, tracker, TRACKER_HANDANIM);
  std::vector<EnableKey> switches(list.begin(), list.end());
  // Reversed, the switches can be read in tracking order by the same code for both directions.
  if (step < 0) std::ranges::reverse(switches);
  const auto isAhead = [&](int other) { return (other - frame) * step > 0; };
  const auto ahead = std::ranges::find_if(switches, isAhead, &EnableKey::Frame);
  // The last switch not ahead of the frame; the loop then goes back over repeated on switches to
  // the one that began the stretch.
  auto entry = ahead - 1;
  while (entry != switches.begin() && entry[-1].IsOn()) --entry;
  const auto off = std::find_if(ahead, switches.end(), [](EnableKey key) { return !key.IsOn(); });
  if (off != switches.end()) return {entry->Frame(), off->Frame() - step, true};

  // Without an off switch the stretch reaches to the next enabled key. Forward the first match is
  // kept and backward the last, which is the nearest when keys are listed by rising frame: from 25
  // backward, keys 5, 12 and 20 give 20. With no such key it ends at the frame itself.
  std::optional<int> nextKey;
  for (const TrackerKey& key : Db(scene).List<TrackerKey>(TRACKER, tracker, TRACKER_KEY)) {
    if (isAhead(key.frame) && Trackers(scene).TkEnabled(tracker, key.frame) && (step < 0 || !nextKey))
      nextKey = key.frame;
  }
  return {entry->Frame(), nextKey.value_or(frame), false};
}

/// Positions are as stored, without the offset, like those that are written from them.
std::map<int, MvPoint> SplinePoints(const MrvI& scene, int tracker, const TrackFrames& frames, const Stretch& stretch) {
  // The map yields the points by rising frame and one per frame, as the spline needs, whatever the
  // direction.
  std::map<int, MvPoint> points;
  // Walks away from the stretch to the first keyed or valid frame and adds that one alone; if the
  // tracker's frames run out first, it adds nothing.
  const auto addAnchor = [&](int from, int step) {
    for (int frame = from + step; frames.Contains(frame); frame += step) {
      if (!Trackers(scene).TkIsKeyed(tracker, frame) && !(Trackers(scene).GetTkStatus(tracker, frame) & TK_VALID))
        continue;
      points[frame] = Trackers(scene).GetTkKeyAt(tracker, frame, true);
      return;
    }
  };
  addAnchor(stretch.entry, -frames.step);
  // An open stretch gets no anchor here, so its last key ends the spline.
  if (stretch.closed) addAnchor(stretch.exit, frames.step);
  const auto [first, last] = std::minmax(stretch.entry, stretch.exit);
  for (const TrackerKey& key : Db(scene).List<TrackerKey>(TRACKER, tracker, TRACKER_KEY)) {
    if (key.frame >= first && key.frame <= last && Trackers(scene).TkEnabled(tracker, key.frame))
      points[key.frame] = {key.u, key.v};
  }
  return points;
}

// Fits the spline to the entire stretch even when just one frame is written, so that a single
// frame gets the same position as in a full pass. Returns 0 if the tracker refuses edits, else the
// number of frames gone through, disabled ones included.
int Interpolate(MrvI& scene, int tracker, int frame, bool wholeStretch) {
  TrackerAccess& trackers = Trackers(scene);
  if (RefusesTrackEdit(scene, tracker)) return 0;
  const TrackFrames frames(scene, tracker);
  const Stretch stretch = StretchAround(scene, tracker, frame, frames.step);
  std::vector<double> times;
  std::vector<MvPoint> positions;
  for (const auto& [time, position] : SplinePoints(scene, tracker, frames, stretch)) {
    times.push_back(time);
    positions.push_back(position);
  }
  const int count = static_cast<int>(times.size());
  std::vector<MvPoint> curvatures(count);
  SplineSecondDerivatives(times.data(), positions.data(), count, curvatures.data());

  const int first = wholeStretch ? std::min(stretch.entry, stretch.exit) : frame;
  const int last = wholeStretch ? std::max(stretch.entry, stretch.exit) : frame;
  for (int at = first; at <= last; ++at) {
    if (!trackers.TkEnabled(tracker, at)) {
      // Disabled frames inside the stretch get an empty position, not one from the spline.
      trackers.SetTkPos(tracker, at, kStatusDisabled, {}, true);
    } else {
      // The spline passes through its points, so a key keeps its place, and here also its keyed
      // status.
      trackers.SetTkPos(tracker, at, trackers.FindTkKey(tracker, at) >= 0 ? kStatusKeyed : kStatusTracked,
                        CubicSplineEval2(times.data(), positions.data(), curvatures.data(), count, at), true);
    }
  }
  return last - first + 1;
}

// The scene's own HandInterpolate; returns the number of frames written.
int HandInterpolate(MrvI& scene, int tracker, int frame, int mode) {
  const auto switches = Db(scene).List<EnableKey>(TRACKER, tracker, TRACKER_HANDANIM);
  if (switches.empty()) return 0;
  int written = 0;
  if (mode == kHandEveryStretch) {
    for (const EnableKey key : switches) written += key.IsOn() ? Interpolate(scene, tracker, key.Frame(), true) : 0;
  } else if (Trackers(scene).TkHandAnimated(tracker, frame)) {
    written = Interpolate(scene, tracker, frame, mode != kHandFrame);
  } else if (mode != kHandFrame) {
    // The frame lies outside any stretch but may be the anchor of one that begins or ends beside
    // it, so the stretches on both sides are worked out anew.
    for (const int neighbour : {frame - 1, frame + 1}) {
      if (TrackFrames(scene, tracker).Contains(neighbour) && Trackers(scene).TkHandAnimated(tracker, neighbour))
        written += Interpolate(scene, tracker, neighbour, true);
    }
  }
  return written;
}

// Exists for its side effect: initialising it at program start puts HandInterpolate into the
// scene's hooks.
const bool kInstalled = (InstalledSceneWork().handInterpolate = HandInterpolate, true);

}  // namespace
