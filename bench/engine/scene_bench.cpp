#include <zlib.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "bench/bench.h"
#include "core/base/files.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/mrvi.h"
#include "scene/project/project.h"
#include "support/core/test_folders.h"

namespace {

constexpr int kFrames = 1000;

void Populate(MrvI& scene, int trackers) {
  NewScene(scene);
  const Scene::Unrecorded unrecorded(scene);
  std::mt19937 random(1);
  std::uniform_real_distribution<float> position(-1, 1);
  std::vector<TrackerHist> track(kFrames);
  for (int i = 0; i < trackers; ++i) {
    for (TrackerHist& entry : track) entry = {TK_ENABLED | TK_VALID, position(random), position(random), 0.01f};
    scene.PutList(track, TRACKER, scene.NewTracker(0), TRACKER_HIST);
  }
}

std::vector<char> Inflate(const std::string& path, size_t size) {
  std::vector<char> bytes(size);
  gzFile file = gzopen(path.c_str(), "rb");
  bytes.resize(gzfread(bytes.data(), 1, size, file));
  gzclose(file);
  return bytes;
}

}  // namespace

MV_BENCH(project_save_and_load) {
  const TempFolder folder;
  const std::string path = folder.File("large.mvi");
  MrvI scene;
  Populate(scene, 2000);
  const double save = bench::Seconds([&] {
    if (scene.Save(path)) std::abort();
  });
  // More runs than most: the figure is a ratio of two short times, and the shortest of each is the one to compare.
  constexpr int kRuns = 7;
  const double load = bench::Seconds(
      [&] {
        if (Scene().Load(path) != Scene::LoadResult::Loaded) std::abort();
      },
      kRuns);

  std::vector<char> bytes;
  const double inflate = bench::Seconds([&] { bytes = Inflate(path, FileLength(path)); }, kRuns);
  // zlib alone again, into memory that is already the process's: the part of the load that is inflation itself.
  std::vector<char> reused(2 * FileLength(path));
  const double inflateReused = bench::Seconds(
      [&] {
        gzFile file = gzopen(path.c_str(), "rb");
        gzbuffer(file, 1 << 18);
        reused.resize(gzfread(reused.data(), 1, reused.capacity(), file));
        gzclose(file);
      },
      kRuns);
  bench::Report("inflate into a reused buffer", inflateReused * 1000, "ms");
  bench::Report("load against that", load / inflateReused);
  // The plain write reaches the disk the same way.
  const double deflate = bench::Seconds([&] {
    WriteFileSafely(path, [&](const std::string& temporary) {
      gzFile file = gzopen(temporary.c_str(), "wb0");
      gzfwrite(bytes.data(), 1, bytes.size(), file);
      return gzclose(file) == Z_OK;
    });
  });
  bench::Report("file size", double(FileLength(path)) / (1 << 20), "MB");
  bench::Report("load", load * 1000, "ms");
  bench::Report("inflate alone", inflate * 1000, "ms");
  bench::AtMost("save against zlib", save / deflate, 1.5);
  bench::AtMost("load against zlib", load / inflate, 1.5);
}

MV_BENCH(tracker_position_read) {
  const auto timeReads = [](int trackers) {
    MrvI scene;
    Populate(scene, trackers);
    // Each run is short, so the shortest of many is the one that a busy machine least disturbed.
    return bench::Seconds(
        [&] {
          volatile float sink = 0;
          for (int i = 0; i < 2'000'000; ++i)
            sink = scene.Get<TrackerHist>(TRACKER, trackers - 1, TRACKER_HIST, i % kFrames).u;
          static_cast<void>(sink);
        },
        15);
  };
  bench::AtMost("2,000 trackers against 2", timeReads(2000) / timeReads(2), 1.25);
}
