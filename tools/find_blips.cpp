// find-blips CLIP [threads=N] [runs=R] [out=FILE] [profile=CODE]: finds the blips and areal maps of every frame of a
// clip with the shipped settings, as Computing Blips does, and prints the frames a second:
//   find-blips: 100 frames in 1.412 s, 70.8 frames a second, 6 threads
// With runs=R the detection is repeated R times on the same open shot, the last run's time printed; with out=FILE
// every frame's blips and areal map are written to FILE as raw bytes, field by field, so that two builds' outputs can
// be compared byte for byte.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include "core/base/parallel.h"
#include "engine/autotrack/blips/blips.h"
#include "engine/autotrack/blips/find_blips.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/mrvi.h"
#include "support/scene/shipped_config.h"
#include "tool_arguments.h"

namespace {

template <typename T>
void Write(std::FILE* file, const T& value) {
  std::fwrite(&value, sizeof value, 1, file);
}

template <typename... T>
void WriteFields(std::FILE* file, const T&... values) {
  (Write(file, values), ...);
}

void WriteOutputs(const MrvI& scene, int frames, std::FILE* file) {
  for (int frame = 0; frame < frames; ++frame) {
    const auto blips = FrameBlips(scene, 0, frame);
    Write(file, int32_t(blips.size()));
    for (const Blip& blip : blips) WriteFields(file, blip.u, blip.v, blip.type, blip.size, blip.amplitude, blip.obj);
    const ArealMap map = scene.GetOr(ArealMap(), SHOT, 0, SHOT_AREALMAP, frame);
    WriteFields(file, map.frame, map.columns, map.rows);
    WriteFields(file, map.originU, map.originV, map.stepU, map.stepV, map.scaleU, map.scaleV);
    for (const ArealMap::Cell& cell : map.cells) WriteFields(file, cell.du, cell.dv);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: find-blips CLIP [threads=N] [runs=R] [out=FILE] [profile=CODE]\n", stderr);
    return 2;
  }
  std::map<std::string, std::string> named;
  if (!NamedArguments(argc, argv, 2, "find-blips", named)) return 2;
  for (const auto& [name, value] : named) {
    if (name != "threads" && name != "runs" && name != "out" && name != "profile") {
      std::fprintf(stderr, "find-blips: unknown setting %s\n", name.c_str());
      return 2;
    }
  }
  const auto setting = [&](const std::string& name, const std::string& fallback) {
    const auto found = named.find(name);
    return found == named.end() ? fallback : found->second;
  };
  const int threads = std::max(std::stoi(setting("threads", "6")), 1),
            runs = std::max(std::stoi(setting("runs", "1")), 1);
  const std::string out = setting("out", ""), profile = setting("profile", "");
  LoadShippedConfig();
  const ParallelServer server(threads);
  MrvI scene;
  if (!OpenSceneShot(scene, argv[1], "find-blips")) return 1;
  scene.MondoBegin();
  if (!profile.empty()) {
    scene.Put(FourCC(profile), OBJECT, 0, OBJ_COCO);
    scene.SetObjCoarseCoefs(0);
  }
  const int frames = scene.GetShotEnd(0) + 1;
  double seconds = 0;
  for (int run = 0; run < runs; ++run) {
    const auto started = std::chrono::steady_clock::now();
    FindBlips(scene, 0, 0, frames - 1);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  }
  std::printf("find-blips: %d frames in %.3f s, %.1f frames a second, %d threads\n", frames, seconds, frames / seconds,
              threads);
  if (!out.empty()) {
    std::FILE* file = std::fopen(out.c_str(), "wb");
    if (!file) {
      std::fprintf(stderr, "find-blips: can't write %s\n", out.c_str());
      return 1;
    }
    WriteOutputs(scene, frames, file);
    std::fclose(file);
  }
  scene.MondoCancel();
  return 0;
}
