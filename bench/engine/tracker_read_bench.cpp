/*
 * Checks that reading a tracker's position costs about the same in a scene of 2,000 trackers as in
 * one of 20.
 */
#include "bench/bench.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/mrvi.h"
#include "scene/project/project.h"

namespace {

constexpr int kFrames = 1000, kTrackersRead = 20, kPasses = 50;

/// The time to read the newest trackers' positions in a scene that has `trackers` in all.
double ReadSeconds(int trackers) {
  MrvI scene;
  const int camera = NewScene(scene);
  const Scene::Unrecorded unrecorded(scene);
  const std::vector<TrackerHist> track(kFrames, {TK_TRACKED | TK_VALID, 0.5f, 0.5f});
  for (int i = 0; i < trackers; ++i) {
    const int tracker = scene.NewTracker(camera);
    scene.SetTkEnabled(tracker, 0, true);
    scene.PutList(track, TRACKER, tracker, TRACKER_HIST);
  }
  return bench::Seconds([&] {
    MvPoint position;
    // Cycles through the newest 20 trackers, 1999 down to 1980 in the large scene, so a scene
    // needs at least 20. Both sizes make the same 1,000,000 reads.
    for (int read = 0; read < kPasses * kTrackersRead; ++read) {
      for (int frame = 0; frame < kFrames; ++frame)
        scene.GetTkPos(trackers - 1 - read % kTrackersRead, frame, position);
    }
  });
}

}  // namespace

MV_BENCH(tracker_read) {
  const double small = ReadSeconds(kTrackersRead), large = ReadSeconds(2000);
  // Seconds over a million reads, in nanoseconds: 0.02 s gives 20 ns.
  bench::Report("one position", large / (kPasses * kTrackersRead * kFrames) * 1e9, "ns");
  bench::AtMost("time with 2,000 trackers against 20", large / small, 1.25);
}
