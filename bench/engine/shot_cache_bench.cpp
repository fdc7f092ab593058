/*
 * Measures playback through the shot cache, from opening a shot to its last frame. Each bench
 * writes its footage to a temporary folder, opens it in a scene and runs PlayThrough, which asks
 * for frames in order while a prefetch window reads ahead. The figures are the rate against
 * ffmpeg, the gain from eight readers over one, and the memory grown under a fixed cache limit.
 */
#include <stdexcept>

#include "bench/bench.h"
#include "core/base/parallel.h"
#include "core/base/strings.h"
#include "core/prefs/ids/footage_pref_ids.h"
#include "engine/formats/movie_output.h"
#include "engine/frames/frame_cache.h"
#include "engine/frames/open_shot.h"
#include "engine/frames/prefetch.h"
#include "engine/frames/shot_cache.h"
#include "engine/frames/shot_reload.h"
#include "scene/items/mrvi.h"
#include "scene/project/project.h"
#include "support/core/media_tools.h"
#include "support/core/scoped_pref.h"
#include "support/core/test_folders.h"
#include "support/scene/shipped_config.h"

namespace {

/// Plays the shot from its first frame to its last through the shot cache, reading ahead as a pass over it does.
void PlayThrough(MrvI& scene, int frames) {
  FramePrefetchWindow window;
  window.Start(scene, 0, 0, frames - 1);
  for (int frame = 0; frame < frames; ++frame) {
    if (GetShotCache(scene, 0).GetImage(frame)->Width() <= 4) throw std::runtime_error("blank frame");
    window.FrameDone(frame);
  }
}

void OpenOrThrow(MrvI& scene, const std::string& path) {
  LoadShippedConfig();
  NewScene(scene);
  if (!OpenShot(scene, 0, path)) throw std::runtime_error("can't open " + path);
}

constexpr int kMovieFrames = 240;

std::string WriteMovie(const TempFolder& folder, int frames = kMovieFrames) {
  RunTool(folder.Path(), "ffmpeg -v error -f lavfi -i testsrc2=s=1920x1080 -frames " + std::to_string(frames) +
                             " -preset veryfast -pix_fmt yuv420p a.mp4");
  return folder.File("a.mp4");
}

}  // namespace

MV_BENCH(shot_cache_movie_playback) {
  const TempFolder folder;
  const std::string movie = WriteMovie(folder);
  const ParallelServer server(8);
  const double theirs =
      bench::Seconds([&] { RunTool(folder.Path(), "ffmpeg -v error -i a.mp4 -pix_fmt rgb24 -f null -"); });
  const double ours = bench::Seconds([&] {
    MrvI scene;
    OpenOrThrow(scene, movie);
    PlayThrough(scene, kMovieFrames);
  });
  bench::Report("1080p H.264 through the shot cache", kMovieFrames / ours, "frames a second");
  bench::AtLeast("rate against ffmpeg", theirs / ours, 0.7);
}

MV_BENCH(shot_cache_exr_scaling) {
  const TempFolder folder;
  SaveImageFile(folder.File("a.0.exr"), *RampImage(1920, 1080, kDepthHalf), "exr: <PIZ Wavelet>");
  constexpr int kFrames = 64;
  for (int i = 1; i < kFrames; ++i) folder.Write(StringPrintf("a.%d.exr", i), folder.Read("a.0.exr"));
  const ParallelServer server(8);
  const auto timeWith = [&](int readers) {
    // Both limits move together, so neither holds the other back; they stay set until the timing
    // has returned.
    const ScopedPref inFlight(Pref::framesInFlight, readers), reads(Pref::readsInFlight, readers);
    return bench::Seconds([&] {
      // A new scene in each run, so the time includes opening the sequence.
      MrvI scene;
      OpenOrThrow(scene, folder.File("a.0.exr"));
      PlayThrough(scene, kFrames);
    });
  };
  const double one = timeWith(1), eight = timeWith(8);
  bench::Report("EXR frames a second on eight", kFrames / eight);
  bench::AtLeast("eight readers against one", one / eight, 4);
}

MV_BENCH(shot_cache_memory_budget) {
  const TempFolder folder;
  // Six times the budget. The decoder's own buffers come on top, and are a smaller part of a larger budget.
  constexpr int kFrames = 480;
  constexpr int64_t kBudget = int64_t(512) << 20;
  const std::string movie = WriteMovie(folder, kFrames);
  const ParallelServer server(8);
  MrvI scene;
  OpenOrThrow(scene, movie);
  FrameCacheRegistry::Instance().SetLimit(kBudget);
  // Fetches one frame before the baseline, so that what opening and the first decode take isn't
  // counted as growth.
  GetShotCache(scene, 0).GetImage(0);
  const double before = bench::PeakMegabytes();
  PlayThrough(scene, kFrames);
  // The second pass returns to the first frame with the budget long since exceeded, so growth that
  // repeats with each pass shows up too.
  PlayThrough(scene, kFrames);
  const double grown = bench::PeakMegabytes() - before;
  // At three bytes a pixel the shot is 2,985,984,000 bytes, about 5.6 times the budget.
  bench::Report("shot size against the budget", kFrames * 1920.0 * 1080 * 3 / double(kBudget));
  // The budget is 512 MB here, so growth may reach about 614 MB.
  bench::AtMost("memory grown against the budget", grown / (kBudget / 1048576.0), 1.2);
}
