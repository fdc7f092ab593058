/*
 * Measures two stages of automatic tracking: how blip detection speeds up with workers, and how
 * the time for linking blips grows with the frames and the blips. Both do their work between
 * MondoBegin and MondoCancel on a scene of their own.
 */
#include "bench/bench.h"
#include "core/base/parallel.h"
#include "core/base/random.h"
#include "engine/autotrack/blips/blips.h"
#include "engine/autotrack/blips/find_blips.h"
#include "engine/autotrack/trails/linking.h"
#include "engine/frames/open_shot.h"
#include "scene/items/mrvi.h"
#include "scene/project/project.h"
#include "support/core/shot_renderer.h"
#include "support/scene/shipped_config.h"

MV_BENCH(blip_detection) {
  constexpr int kFrames = 48;
  LoadShippedConfig();
  const TempFolder folder;
  MrvI scene;
  NewScene(scene);
  OpenShot(scene, 0, synth::Shot({.width = 1280, .height = 720, .frames = kFrames}).WriteSequence(folder.Path()));
  scene.MondoBegin();
  // The server lives as long as the call, so the one-worker server is gone before the eight-worker
  // one starts.
  const auto seconds = [&](int workers) {
    const ParallelServer server(workers);
    return bench::Seconds([&] { FindBlips(scene, 0, 0, kFrames - 1); });
  };
  const double one = seconds(1), eight = seconds(8);
  scene.MondoCancel();
  bench::Report("720p on eight cores", kFrames / eight, "frames a second");
  bench::AtLeast("speed on eight cores against one", one / eight, 5);
}

MV_BENCH(blip_linking) {
  LoadShippedConfig();
  const auto seconds = [](int frames, int count) {
    MrvI scene;
    NewScene(scene);
    scene.MondoBegin();
    scene.SetShotFrameCount(0, frames);
    scene.SetShotEnd(0, frames - 1);
    // The camera's motion profile sets the linking radius, as it does on every shot that is opened.
    scene.SetObjCoarseCoefs(0);
    RRand48 random;
    const auto anywhere = [&] { return float(2 * random.NextUniform() - 1); };
    std::vector<Blip> blips(count);
    // Spreads the blips over -1 to 1 on both axes. The same list goes into every frame, so each
    // blip has a counterpart at the same place in the next.
    for (Blip& blip : blips) blip = {.u = anywhere(), .v = anywhere(), .type = 0, .obj = 0};
    for (int frame = 0; frame < frames; ++frame) PutFrameBlips(scene, 0, frame, blips);
    const double time = bench::Seconds([&] { LinkShot(scene, 0, 0, frames - 1); });
    scene.MondoCancel();
    return time;
  };
  const double base = seconds(100, 1000);
  // Growth in step with the input would give 4, and quadratic growth 16. The limits of 5 here and
  // 6 below leave room for overhead but catch quadratic linking.
  bench::AtMost("time for four times the frames", seconds(400, 1000) / base, 5);
  bench::AtMost("time for four times the blips", seconds(100, 4000) / base, 6);
}
