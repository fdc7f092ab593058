/*
 * Smooths the valid path of each selected tracker and fills its short gaps with fitted parabolas.
 * ApplyFinalize stores the settings in the active object, lifts a tracker's done state, gathers
 * its valid positions as samples, and sets it done again at the end. The samples pass through
 * Smoothed first, and GapPoints then works from the smoothed ones, so that a fill joins the path
 * that was written.
 */
#include "engine/tracking/finalize.h"

#include "engine/tracking/track_editing.h"
#include "engine/tracking/track_frames.h"
#include "scene/items/attributes/object.h"
#include "scene/items/scene_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"

namespace {

/// Times are frames.
using Samples = std::vector<TrackSample>;

/// Under a Blackman window without its zero ends, narrowed evenly near the ends of each run.
Samples Smoothed(const Samples& samples, const FinalizeOptions& options) {
  Samples result = samples;
  const int count = static_cast<int>(samples.size());
  for (int i = 0; i < count; ++i) {
    // Cutting the radius to the samples left on either side keeps the window symmetric, so the
    // first and last sample stay put. The loop below also shrinks it until no frame is missing
    // inside: with times 10, 11, 12, 15, 16 and radius 2, the sample at 12 sees 6 > 4, then 4 > 2,
    // and ends at 0, unsmoothed.
    int radius = std::min({options.filterFrames, i, count - 1 - i});
    while (radius > 0 && samples[i + radius].time - samples[i - radius].time > 2 * radius) --radius;
    if (radius <= 0) continue;
    MvPoint sum;
    double total = 0;
    for (int j = -radius; j <= radius; ++j) {
      // Dividing by radius + 1 puts the window's zeros one step outside, so that the outermost
      // samples still count. For radius 1 the weights are 0.34, 1 and 0.34, and the total is 1.68.
      const double angle = kPi * j / (radius + 1), weight = 0.42 + 0.5 * std::cos(angle) + 0.08 * std::cos(2 * angle);
      sum += samples[i + j].position * weight;
      total += weight;
    }
    // The sums read the untouched input, so a sample already smoothed doesn't influence the next.
    result[i].position = Lerp(samples[i].position, sum / total, options.strength);
  }
  return result;
}

Samples GapPoints(const Samples& samples, const FinalizeOptions& options) {
  Samples filled;
  for (size_t i = 1; i < samples.size(); ++i) {
    const double from = samples[i - 1].time, to = samples[i].time;
    // With maxGap 5, valid frames 10 and 15 get 11 to 14 filled, while 10 and 16 are left alone.
    // Getting past this line also means that maxGap is above 1, so the divisions by it are sound.
    if (to - from <= 1 || to - from > options.maxGap) continue;
    const int window = std::max(options.gapWindow, 0);
    Samples near;
    for (const TrackSample& sample : samples) {
      // Time is scaled to run from 0 at the near side of the gap to at most 1 at the far side.
      // Both sides belong to the fit even with a window of 0.
      if (sample.time >= from - window && sample.time <= to + window)
        near.push_back({(sample.time - from) / options.maxGap, sample.position});
    }
    const auto parabola = TrackParabola::Fit(near);
    // Without a fit the gap stays open.
    for (double time = from + 1; parabola && time < to; ++time)
      filled.push_back({time, parabola->At((time - from) / options.maxGap)});
  }
  return filled;
}

// Marks each frame valid and no longer disabled; its other status bits and its figure `fom` are
// carried over.
void Write(MrvI& scene, int tracker, const Samples& samples) {
  for (const TrackSample& sample : samples) {
    const int frame = static_cast<int>(sample.time);
    const TrackerFrame old = SceneWide(scene).GetTrackerFrame(tracker, frame);
    Trackers(scene).SetTkPos(tracker, frame, (old.status & ~TK_VALID_DISABLED) | TK_VALID, sample.position, false,
                             old.fom);
  }
}

}  // namespace

FinalizeOptions GetFinalizeOptions(const MrvI& scene) {
  const Scene& db = Db(scene);
  const Address object{OBJECT, Focus(scene).ActiveObject()};
  return {db.Get<int>(object, OBJ_TKFLT),
          db.Get<double>(object, OBJ_TKSTR),
          db.Get<int>(object, OBJ_TKGAP),
          db.Get<int>(object, OBJ_TKWIN),
          Shots(scene).GetShotStart(Focus(scene).ActiveShot()),
          Shots(scene).GetShotEnd(Focus(scene).ActiveShot())};
}

void ApplyFinalize(MrvI& scene, const FinalizeOptions& options) {
  Scene& db = Db(scene);
  const Address object{OBJECT, Focus(scene).ActiveObject()};
  db.Put(options.filterFrames, object, OBJ_TKFLT);
  db.Put(options.strength, object, OBJ_TKSTR);
  db.Put(options.maxGap, object, OBJ_TKGAP);
  db.Put(options.gapWindow, object, OBJ_TKWIN);
  for (const int tracker : Trackers(scene).SelectedTrackers()) {
    PutTkDone(scene, tracker, false);
    RewriteTrackerTrack(scene, tracker);
    Samples samples;
    // Frames without a valid position leave a jump in the sample times, by which Smoothed and
    // GapPoints recognise a gap.
    for (int frame = std::max(options.first, 0); frame <= options.last; ++frame) {
      if (const auto position = Trackers(scene).GetTkValidUV(tracker, frame))
        samples.push_back({1.0 * frame, *position});
    }
    samples = Smoothed(samples, options);
    Write(scene, tracker, samples);
    Write(scene, tracker, GapPoints(samples, options));
    PutTkDone(scene, tracker, true);
  }
}
