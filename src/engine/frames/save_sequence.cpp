#include "engine/frames/save_sequence.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>

#include "core/base/log.h"
#include "core/base/parallel.h"
#include "core/base/paths.h"
#include "engine/formats/media_report.h"
#include "engine/frames/burn_in.h"
#include "engine/frames/frame_fetcher.h"
#include "engine/frames/matte_services.h"
#include "engine/frames/shot_cache.h"
#include "engine/movie/qt_movie_output.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/mrvi.h"

namespace {

/// Frames are read this far ahead of the one being written.
constexpr int kReadAhead = 16;

struct Item {
  int frame;
  std::string path;
};

std::vector<Item> ListFrames(const MrvI& scene, const MovieOutputSettings& settings, std::string path) {
  const int shot = settings.shot;
  const int interlace = scene.Get<int>(SHOT, shot, SHOT_INTLC);
  const int step = std::max(settings.everyNth, 1) * (interlace == INTERLACE_EVEN || interlace == INTERLACE_ODD ? 2 : 1);
  std::vector<Item> items;
  for (int frame = scene.GetShotStart(shot); frame <= scene.GetShotEnd(shot); frame += step) {
    if (settings.skipOption && scene.IsShotSkipFrame(shot, frame)) continue;
    items.push_back({frame, path});
    AdjustFrameNumber(path, 1);
  }
  return items;
}

const char* YesNo(bool value) { return value ? "yes" : "no"; }

std::string Figure(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

}  // namespace

bool WriteSaveSequence(MrvI& scene, const MovieOutputSettings& given, Progress& progress) {
  MovieOutputSettings settings = given;
  const int shot = settings.shot >= 0 ? settings.shot : scene.ActiveShot();
  settings.shot = shot;
  settings.scene = &scene;
  std::unique_ptr<BaseMovieOutput> writer = NewMovieOutput(GetExtension(settings.path));
  if (!writer) return false;

  const bool alphaAlone = !settings.rgbIncluded && !settings.meshesIncluded && settings.alphaIncluded;
  const bool alphaAsRgb = alphaAlone && writer->AlphaSupport() != OutputAlpha::AlsoAlone;
  if (alphaAsRgb) {
    settings.rgbIncluded = true;
    settings.alphaIncluded = false;
  }
  if (!writer->Configure(settings)) {
    LogError("ERROR: Couldn't open the file for writing!");
    progress.LogLine("ERROR: Couldn't open the file for writing!");
    return false;
  }
  const PathParts parts = SplitPath(settings.path);
  const std::vector<Item> items =
      ListFrames(scene, settings, MakePath(parts.folder, parts.name, std::string(writer->Extension())));
  const bool keyed = scene.Get<int>(SHOT, shot, SHOT_SCNENA) != 0;
  const int camera = scene.GetShotCamera(shot);
  // Where alpha comes from: the roto matte unless it is the whole frame, and the green-screen key when it is on.
  const bool rotoAlpha = camera >= 0 && !IsFullFrameMatte(scene, camera);

  RecordMediaUsage("SaveSequence", {{"Extension", GetExtension(settings.path)},
                                    {"Compression", settings.options},
                                    {"HasPreset", YesNo(!settings.presetName.empty())},
                                    {"Width", std::to_string(settings.width)},
                                    {"Height", std::to_string(settings.height)},
                                    {"PixAsp", Figure(settings.pixelAspect)},
                                    {"Frames", std::to_string(items.size())},
                                    {"EveryNth", std::to_string(settings.everyNth)},
                                    {"FrameRate", Figure(settings.frameRate)},
                                    {"Meshes", YesNo(settings.meshesIncluded)},
                                    {"RGB", YesNo(settings.rgbIncluded)},
                                    {"Alpha", YesNo(settings.alphaIncluded)},
                                    {"AlphaToRGB", YesNo(alphaAsRgb)},
                                    {"BurnIn", YesNo(scene.burnin_when & BURNIN_SAVE_SEQUENCE)}});

  ShotCache& cache = GetShotCache(scene, shot);
  const auto readAhead = [&](size_t i) {
    if (i < items.size() && cache.Fetcher())
      cache.Fetcher()->PrefetchUrgent(FetchRequest(scene, shot, items[i].frame, EARLY_STAGE));
  };
  for (size_t i = 0; i < std::min<size_t>(items.size(), kReadAhead); ++i) readAhead(i);

  std::atomic<bool> stop{false};
  std::atomic<int> done{0};
  std::mutex progressMutex;
  const auto makeFrame = [&](int frame) -> ImgPtr {
    if (alphaAsRgb) {
      // The matte, as grey.
      ImgPtr matte = ImgBuffer::Create(settings.width, settings.height, kDepth8);
      if (keyed && camera >= 0) {
        const ImgPtr picture = cache.GetImage(frame);
        if (rotoAlpha) SetRotoAlpha(scene, shot, camera, frame, *matte, false);
        SetGreenScreenAlpha(scene, camera, *picture, *matte, rotoAlpha, true);
      } else if (camera >= 0) {
        SetRotoAlpha(scene, shot, camera, frame, *matte, true);
      }
      return matte;
    }
    return cache.GetImage(frame);
  };
  const auto write = [&](size_t i) {
    if (stop.load() || progress.Cancelled()) {
      stop = true;
      return;
    }
    const Item& item = items[i];
    {
      const std::lock_guard lock(progressMutex);
      if (auto* frames = dynamic_cast<SaveSequenceProgress*>(&progress)) frames->SetFrame(item.frame);
      progress.SetFraction(double(done.load()) / items.size());
    }
    readAhead(i + kReadAhead);
    ImgPtr image = BurnInFrame(scene, shot, item.frame, makeFrame(item.frame));
    if (settings.alphaIncluded && !image->HasAlpha() && (rotoAlpha || keyed) && camera >= 0) {
      image = image->Clone();
      if (rotoAlpha) SetRotoAlpha(scene, shot, camera, item.frame, *image, false);
      if (keyed) SetGreenScreenAlpha(scene, camera, *image, *image, rotoAlpha, false);
    }
    if (!writer->WriteFrame(item.path, *image)) {
      LogError("ERROR: Couldn't write a frame successfully, aborting!");
      progress.LogLine("ERROR: Couldn't write a frame successfully, aborting!");
      stop = true;
    }
    ++done;
  };
  if (GetParallelThreadCount() == 0 || writer->IsMovie() || !writer->CanWriteConcurrently()) {
    for (size_t i = 0; i < items.size() && !stop.load(); ++i) write(i);
  } else {
    ParallelFor(
        int(items.size()), [&](int i) { write(size_t(i)); }, 1);
  }
  if (stop.load() && cache.Fetcher()) {
    cache.Fetcher()->Pause();
    cache.Fetcher()->Resume();
  }
  if (!writer->Finish()) {
    LogError("ERROR: File didn't close successfully, data loss likely.");
    progress.LogLine("ERROR: File didn't close successfully, data loss likely.");
    return false;
  }
  progress.SetFraction(1);
  return !stop.load();
}
