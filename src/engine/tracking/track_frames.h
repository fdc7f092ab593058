// Inside this folder only: a tracker's frames in its own direction, and small steps that the operations share.
#pragma once

#include <span>

#include "core/math/vector.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"

inline constexpr int kStatusDisabled = TK_TRACKED, kStatusLost = TK_TRACKED | TK_ENABLED,
                     kStatusTracked = kStatusLost | TK_VALID, kStatusKeyed = kStatusTracked | TK_KEYED;

/// The range of a tracker's shot, with the way in which the tracker runs through it.
struct TrackFrames {
  TrackFrames(const MrvI& scene, int tracker)
      : first(Shots(scene).GetShotStart(Trackers(scene).GetTkShot(tracker))),
        last(Shots(scene).GetShotEnd(Trackers(scene).GetTkShot(tracker))),
        step(Trackers(scene).IsTkBackward(tracker) ? -1 : 1) {}

  bool Contains(int frame) const { return frame >= first && frame <= last; }
  /// Where tracking starts.
  int Entry() const { return step > 0 ? first : last; }

  int first, last, step;
};

inline bool RefusesTrackEdit(const MrvI& scene, int tracker) {
  return Windows(scene).RefusesEdit({TRACKER, tracker, TRACKER_DONE});
}
inline void PutTkDone(MrvI& scene, int tracker, bool done) { Db(scene).Put(done, TRACKER, tracker, TRACKER_DONE); }

/// Makes a key of the tracked position, if there is one, and runs the tracking step to record it.
void KeyTrackedPosition(MrvI& scene, int tracker, int frame);

struct TrackSample {
  double time;
  MvPoint position;
};
/// The least-squares parabola through at least two samples; through just two, the straight line.
struct TrackParabola {
  static std::optional<TrackParabola> Fit(std::span<const TrackSample> samples);
  MvPoint At(double time) const { return (a * time + b) * time + c; }

  MvPoint a, b, c;
};
