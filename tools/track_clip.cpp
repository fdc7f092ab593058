// track-clip (CLIP | render=MOVE) [NAME=VALUE...]: tracks a clip automatically with a motion profile and prints
// figures for tuning resources/config.txt: coverage, trail lengths, the share of erratic trackers, the time taken,
// and for a rendered shot the error against the truth and the share of trackers that jump between features.
//
//   profile=ccf1   the object's motion profile        frames=N   the frames of a rendered shot
//   pace=1         the pace of a rendered shot         width= height=  of a rendered shot
//   finetune=1     fine-tunes the trackers after peeling, with these settings when given:
//   ftkeys=K       key spacing     ftsize=S   pattern size     ftsearch=S   search size on both axes
//   detail=1       lists every jump on stderr
//   config=LINE    a line that goes before the shipped table, as "config 'ccf1'" then "smat 0.01"; may repeat
//
// A clip is a movie or the first image of a sequence; a sequence gets a list file beside it, so use a copy.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "core/base/config.h"
#include "core/base/parallel.h"
#include "engine/autotrack/auto_track.h"
#include "engine/autotrack/tools/erratic.h"
#include "engine/frames/open_shot.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/mrvi.h"
#include "scene/project/project.h"
#include "support/core/shot_renderer.h"
#include "support/core/test_folders.h"
#include "support/scene/shipped_config.h"

namespace {

const std::map<std::string, synth::Move> kMoves = {{"dolly", synth::Move::Dolly},       {"orbit", synth::Move::Orbit},
                                                   {"handheld", synth::Move::HandHeld}, {"walk", synth::Move::Walk},
                                                   {"pan", synth::Move::Pan},           {"still", synth::Move::Still}};

struct Figures {
  int trackers = 0, fewestPerFrame = 0, medianPerFrame = 0, medianLife = 0;
  double erratic = 0, medianError = -1, jumping = -1;
};

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::ranges::nth_element(values, values.begin() + values.size() / 2);
  return values[values.size() / 2];
}

/// With `detail`, each jump is listed on stderr: tracker, frame, the jump in pixels and the errors on either side.
Figures Measure(MrvI& scene, const synth::Shot* truth, bool detail) {
  Figures figures;
  const int shot = 0, frames = scene.GetShotEnd(shot) + 1;
  const ShotImageSize size = scene.GetShotImageSize(shot);
  std::vector<double> perFrame(frames, 0), lives, errors;
  int jumpers = 0;
  const std::vector<int> trackers = scene.ObjTrackers(0);
  figures.trackers = int(trackers.size());
  for (int tracker : trackers) {
    int life = 0;
    std::optional<synth::SurfacePoint> point;
    std::optional<synth::Pixel> lastMiss;
    bool jumps = false;
    for (int frame = 0; frame < frames; ++frame) {
      const auto uv = scene.GetTkValidUV(tracker, frame);
      if (!uv) continue;
      ++perFrame[frame];
      ++life;
      if (!truth) continue;
      const synth::Pixel seen{(uv->x + 1) * size.width / 2, (uv->y + 1) * size.height / 2};
      if (!point) point = truth->Pick(frame, seen);
      const auto at = truth->Project(frame, *point);
      if (!at) continue;
      const synth::Pixel miss{seen.x - at->x, seen.y - at->y};
      errors.push_back(std::hypot(miss.x, miss.y));
      const bool jump = lastMiss && std::hypot(miss.x - lastMiss->x, miss.y - lastMiss->y) > 2;
      if (jump && detail)
        std::fprintf(stderr, "jump tracker %d frame %d by %.2f px: error %.2f, %.2f then %.2f, %.2f\n", tracker, frame,
                     std::hypot(miss.x - lastMiss->x, miss.y - lastMiss->y), lastMiss->x, lastMiss->y, miss.x, miss.y);
      jumps |= jump;
      lastMiss = miss;
    }
    lives.push_back(life);
    jumpers += jumps;
  }
  figures.fewestPerFrame = perFrame.empty() ? 0 : int(*std::ranges::min_element(perFrame));
  figures.medianPerFrame = int(Median(perFrame));
  figures.medianLife = int(Median(lives));
  if (truth) {
    figures.medianError = Median(errors);
    figures.jumping = 100.0 * jumpers / std::max(figures.trackers, 1);
  }
  if (figures.trackers > 20) {
    ErraticAnalysis finder(scene, 0);
    std::vector<int> bad;
    std::string report;
    figures.erratic = 100.0 * finder.Run(bad, report) / figures.trackers;
  }
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: track-clip (CLIP | render=MOVE) [profile=CODE] [frames=N] [pace=P] [config=LINE]...\n", stderr);
    return 2;
  }
  std::string clip, profile = "ccf1", overrides;
  bool detail = false, fineTune = false;
  std::map<int, double> fineTuneSettings;
  synth::ShotOptions options;
  std::optional<synth::Move> move;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    const size_t equals = argument.find('=');
    const std::string name = argument.substr(0, equals),
                      value = equals == argument.npos ? "" : argument.substr(equals + 1);
    if (equals == argument.npos)
      clip = argument;
    else if (name == "render")
      move = kMoves.at(value);
    else if (name == "profile")
      profile = value;
    else if (name == "frames")
      options.frames = std::stoi(value);
    else if (name == "width")
      options.width = std::stoi(value);
    else if (name == "height")
      options.height = std::stoi(value);
    else if (name == "pace")
      options.pace = std::stod(value);
    else if (name == "finetune")
      fineTune = value == "1";
    else if (name == "ftkeys")
      fineTuneSettings[SCENE_FTUNE_KSPACE] = std::stoi(value);
    else if (name == "ftsize")
      fineTuneSettings[SCENE_FTUNE_TSIZE] = std::stod(value);
    else if (name == "ftsearch")
      fineTuneSettings[SCENE_FTUNE_USRCH] = fineTuneSettings[SCENE_FTUNE_VSRCH] = std::stod(value);
    else if (name == "detail")
      detail = value == "1";
    else if (name == "config")
      overrides += value + "\n";
    else {
      std::fprintf(stderr, "unknown setting %s\n", name.c_str());
      return 2;
    }
  }
  LoadShippedConfig(overrides);
  const ParallelServer server(8);
  TempFolder folder;
  std::optional<synth::Shot> truth;
  if (move) {
    options.move = *move;
    truth.emplace(options);
    clip = truth->WriteSequence(folder.Path());
  }
  MrvI scene;
  NewScene(scene);
  if (!OpenShot(scene, 0, clip)) {
    std::fprintf(stderr, "can't open %s\n", clip.c_str());
    return 1;
  }
  scene.Begin();
  scene.Put(FourCC(profile), OBJECT, 0, OBJ_COCO);
  scene.SetObjCoarseCoefs(0);
  scene.Put(fineTune, SCENE, SCENE_FTUNE_AUTO);
  for (const auto& [attribute, value] : fineTuneSettings) {
    if (attribute == SCENE_FTUNE_KSPACE)
      scene.Put(int(value), SCENE, attribute);
    else
      scene.Put(value, SCENE, attribute);
  }
  scene.Accept("Profile");

  const auto start = std::chrono::steady_clock::now();
  const AutoTrackResult result = RunAutoTrack(scene);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const Figures f = Measure(scene, truth ? &*truth : nullptr, detail);
  std::printf(
      "{\"profile\": \"%s\", \"result\": %d, \"frames\": %d, \"seconds\": %.2f, \"trackers\": %d, "
      "\"fewest_per_frame\": %d, \"median_per_frame\": %d, \"median_life\": %d, \"erratic_percent\": %.1f",
      profile.c_str(), int(result), scene.GetShotEnd(0) + 1, seconds, f.trackers, f.fewestPerFrame, f.medianPerFrame,
      f.medianLife, f.erratic);
  if (truth) std::printf(", \"median_error_px\": %.3f, \"jumping_percent\": %.2f", f.medianError, f.jumping);
  std::printf("}\n");
  return 0;
}
