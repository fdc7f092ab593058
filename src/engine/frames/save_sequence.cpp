/*
 * Renders a shot's frames into a movie or a numbered image sequence. WriteSaveSequence picks a
 * writer by the file's extension, lists the frames, and for each one makes the picture, lays
 * meshes over it, burns in text, adds alpha and hands it to the writer. SaveSequence only gathers
 * the settings and passes them to the dialog that the application installed;
 * SaveSequenceUnattended renders directly. There a SaveSequencePresetScope must live around the
 * whole render, as it changes both the scene and the settings, and rolls the scene back at its
 * end.
 */
#include "engine/frames/save_sequence.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>

#include "core/base/log.h"
#include "core/base/parallel.h"
#include "core/base/paths.h"
#include "core/image/placeholder_buffers.h"
#include "core/platform/application.h"
#include "engine/formats/media_report.h"
#include "engine/frames/burn_in.h"
#include "engine/frames/frame_fetcher.h"
#include "engine/frames/matte_services.h"
#include "engine/frames/shot_cache.h"
#include "engine/frames/shot_reload.h"
#include "engine/mesh/mesh_access.h"
#include "engine/movie/qt_movie_output.h"
#include "engine/preprocess/prep_settings.h"
#include "engine/preprocess/prepsets.h"
#include "engine/raster/mesh_render.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/prepset.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/interface_state.h"
#include "scene/items/save_sequence_settings.h"
#include "scene/items/scene_attachment.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/shot_access.h"
#include "scene/project/project.h"

namespace {

/// Frames are read this far ahead of the one being written.
constexpr int kReadAhead = 16;

struct Item {
  int frame;
  std::string path;
};

// `path` is a copy that moves on by one for each frame kept, so the files are numbered without
// gaps whatever the step or the skipped frames. A shot from 10 with every third frame writes
// frames 10, 13 and 16 under three consecutive numbers. For fields the step doubles, so that whole
// frames are counted.
std::vector<Item> ListFrames(const MrvI& scene, const MovieOutputSettings& settings, std::string path) {
  const int shot = settings.shot;
  const int interlace = Db(scene).Get<int>(SHOT, shot, SHOT_INTLC);
  const int step = std::max(settings.everyNth, 1) * (interlace == INTERLACE_EVEN || interlace == INTERLACE_ODD ? 2 : 1);
  std::vector<Item> items;
  for (int frame = Shots(scene).GetShotStart(shot); frame <= Shots(scene).GetShotEnd(shot); frame += step) {
    if (settings.skipOption && Shots(scene).IsShotSkipFrame(shot, frame)) continue;
    items.push_back({frame, path});
    AdjustFrameNumber(path, 1);
  }
  return items;
}

/// Meshes are drawn at twice the size and blended down, so that their edges are smooth.
class MeshOverlay {
 public:
  MeshOverlay(MrvI& scene, int shot) : scene_(scene), shot_(shot) {}

  // Returns a new picture and leaves `image` alone. The sample buffer is a member that is cleared
  // and filled anew on each call, so two calls must not overlap.
  ImgPtr Draw(int frame, const ImgBuffer& image, bool withAlpha) {
    const int width = image.Width(), height = image.Height();
    buffer_.Clear(2 * width, 2 * height);
    int camera = Shots(scene_).GetShotCamera(shot_);
    if (camera < 0) camera = Focus(scene_).ActiveObject();
    Map3DShotView map(scene_, camera, {2 * width, 2 * height});
    const bool outlined = UiState(scene_).view_flags & VIEW_OUTLINED;
    // Unselected meshes are drawn in the first round and selected ones in the second. When
    // outlined, the first round draws them all and the second none.
    for (const bool selected : {false, true})
      for (int mesh = 0; mesh < Db(scene_).CountOrZero(MESH); ++mesh) {
        if (Db(scene_).Get<int>(MESH, mesh, MESH_SHOW) != 1) continue;
        if (!outlined && IsMeshSelected(Db(scene_), mesh) != selected) continue;
        if (outlined && selected) continue;
        // The opacity goes into the top byte of the colour: 0.5 gives 128, or 0x80000000.
        const uint32_t alpha = uint32_t(std::lround(255 * Db(scene_).Get<double>(MESH, mesh, MESH_OPACITY))) << 24;
        RenderMeshSolid(scene_, mesh, frame, map, buffer_, outlined, alpha);
      }
    buffer_.Render();
    return OverlayMeshSamples(buffer_.Pixels(), image, withAlpha);
  }

 private:
  MrvI& scene_;
  int shot_;
  FragBuffer buffer_;
};

const char* YesNo(bool value) { return value ? "yes" : "no"; }

std::string Figure(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

}  // namespace

// `samples` must hold 2 * width by 2 * height values without padding. The result has 8 bits a
// channel whatever the depth of `image`, and gets an alpha channel when asked for or when `image`
// has one.
ImgPtr OverlayMeshSamples(std::span<const uint32_t> samples, const ImgBuffer& image, bool withAlpha) {
  const int width = image.Width(), height = image.Height(), stride = 2 * width;
  ImgPtr out = ImgBuffer::Create(width, height, kDepth8);
  const bool alpha = withAlpha || image.HasAlpha();
  if (alpha) out->AllocateAlpha();
  ParallelFor(
      height,
      [&](int y) {
        // Allocated inside the row's own call, because rows are worked on in parallel. Opacity
        // starts at 255, so a picture without alpha counts as solid.
        std::vector<uint8_t> row(size_t(width) * 3), opacity(width, 255);
        image.GetRow8(0, y, width, row.data());
        if (image.HasAlpha()) image.ReadAlphaSpan(0, y, width, opacity.data());
        // Row y centres on the lower of its two sample rows. At the top and bottom rows, and at the right-hand
        // column, the neighbour on the outer side is the centre once more.
        const int r = 2 * y + 1;
        // In a picture 4 rows high, row 3 takes sample rows 6, 7 and 7, since row 8 would lie past
        // the buffer. Column 0 takes 0, 0 and 1, since -1 would fall into the sample row before.
        const int rows[3] = {y == 0 ? r : r - 1, r, y == height - 1 ? r : r + 1};
        for (int x = 0; x < width; ++x) {
          const int c = 2 * x;
          const int columns[3] = {x == 0 ? c : c - 1, c, x == width - 1 ? c : c + 1};
          double sum[3] = {0, 0, 0}, cover = 0;
          for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
              const uint32_t p = samples[size_t(rows[i]) * stride + columns[j]];
              // The centre counts twice and its eight neighbours once, which makes a total weight
              // of 10.
              const double a = double(p >> 24), w = i == 1 && j == 1 ? 2 : 1;
              // Colours are weighted by alpha and empty samples left out, so the background colour
              // of the buffer doesn't bleed into the edges.
              if (a == 0) continue;
              // 0xAABBGGRR onto rows of blue, green, red.
              sum[0] += double((p >> 16) & 255) * a * w;
              sum[1] += double((p >> 8) & 255) * a * w;
              sum[2] += double(p & 255) * a * w;
              cover += a * w;
            }
          // No mesh touches the pixel: it keeps its colour and alpha, and the divisions below
          // never meet a zero.
          if (cover == 0) continue;
          // Ten weights of alpha 255 make 2550, so `f` runs from 0 to 1. A lone opaque sample at
          // the centre gives 510 / 2550 = 0.2.
          const double f = cover / 2550, e = opacity[x] / 255.0;
          uint8_t* pixel = row.data() + 3 * x;
          // Over a solid picture the mesh is blended in: at f = 0.2, mesh 200 on picture 100 gives
          // 120.
          if (!alpha || f + e > 1) {
            for (int k = 0; k < 3; ++k) pixel[k] = uint8_t(std::lround(f * sum[k] / cover + (1 - f) * pixel[k]));
            opacity[x] = 255;
          } else {
            // Where mesh and picture together don't fill the pixel, their covers add up and the
            // colour is their weighted mean. With f = 0.2 and a picture alpha of 51, e is 0.2 too:
            // mesh 200 and picture 100 give 150, with alpha 102.
            for (int k = 0; k < 3; ++k) pixel[k] = uint8_t(std::lround((f * sum[k] / cover + e * pixel[k]) / (f + e)));
            opacity[x] = uint8_t(std::lround(255 * (f + e)));
          }
        }
        out->PutRow8(0, y, width, row.data());
        if (alpha) out->WriteAlphaSpan(0, y, width, opacity.data());
      },
      16);
  out->CopyMetaFrom(image);
  return out;
}

// True only when the writer finished and no frame failed or was cancelled. Works on a copy of the
// settings, in which a negative shot becomes the active one.
bool WriteSaveSequence(MrvI& scene, const MovieOutputSettings& given, Progress& progress) {
  MovieOutputSettings settings = given;
  const int shot = settings.shot >= 0 ? settings.shot : Focus(scene).ActiveShot();
  settings.shot = shot;
  settings.scene = &scene;
  std::unique_ptr<BaseMovieOutput> writer = NewMovieOutput(GetExtension(settings.path));
  if (!writer) return false;

  const bool alphaAlone = !settings.rgbIncluded && !settings.meshesIncluded && settings.alphaIncluded;
  const bool alphaAsRgb = alphaAlone && writer->AlphaSupport() != OutputAlpha::AlsoAlone;
  // This writer can't store alpha by itself, so the matte goes out as a grey picture. The switch
  // has to come before Configure, which must see the settings as they will be written.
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
  // The file names take the writer's extension in place of the one in the settings.
  const std::vector<Item> items =
      ListFrames(scene, settings, MakePath(parts.folder, parts.name, std::string(writer->Extension())));
  const bool keyed = Db(scene).Get<int>(SHOT, shot, SHOT_SCNENA) != 0;
  const int camera = Shots(scene).GetShotCamera(shot);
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
                                    {"BurnIn", YesNo(UiState(scene).burnin_when & BURNIN_SAVE_SEQUENCE)}});

  ShotCache& cache = GetShotCache(scene, shot);
  // Frames are read ahead only when the scene prefetches, and only when they read footage: the matte drawn as grey
  // reads none unless it is keyed.
  const bool readsFootage = !alphaAsRgb || (keyed && camera >= 0);
  const bool prefetch = (UiState(scene).view_flags & VIEW_PREFETCH) && readsFootage;
  // Indexes past the end of the list are ignored, so callers needn't check.
  const auto readAhead = [&](size_t i) {
    if (prefetch && i < items.size() && cache.Fetcher())
      cache.Fetcher()->PrefetchUrgent(FetchRequest(scene, shot, items[i].frame, EARLY_STAGE));
  };
  // Queues items 0 to 15; after that, writing item i queues item i + 16, which keeps the distance
  // constant.
  for (size_t i = 0; i < std::min<size_t>(items.size(), kReadAhead); ++i) readAhead(i);

  // Null when the caller passed another kind of progress, which then gets the fraction but no
  // frame numbers.
  auto* frames = dynamic_cast<SaveSequenceProgress*>(&progress);
  if (frames) frames->SetDisplayOffset(Shots(scene).GetFrameUIOffset(shot));

  std::atomic<bool> stop{false};
  std::atomic<int> done{0};
  std::mutex progressMutex;
  MeshOverlay meshes(scene, shot);
  // Chooses the base picture: the matte as grey, a black picture for meshes alone, or the shot's
  // own frame from the cache.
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
    if (!settings.rgbIncluded && settings.meshesIncluded) {
      // Transparent where no mesh covers it, when alpha is written.
      ImgPtr black = std::make_shared<BlackImgBuffer>(settings.width, settings.height);
      if (settings.alphaIncluded) black->AllocateAlpha();
      return black;
    }
    return cache.GetImage(frame);
  };
  const auto write = [&](size_t i) {
    // A parallel loop can't be broken off, so after a cancel or a failure the remaining calls come
    // through here and return at once.
    if (stop.load() || progress.Cancelled()) {
      stop = true;
      return;
    }
    const Item& item = items[i];
    {
      // Several workers may report at once. The fraction comes from the count of finished frames
      // and not from `i`, because frames may finish out of order.
      const std::lock_guard lock(progressMutex);
      if (frames) frames->SetFrame(item.frame);
      progress.SetFraction(double(done.load()) / items.size());
    }
    readAhead(i + kReadAhead);
    ImgPtr image = makeFrame(item.frame);
    if (settings.meshesIncluded) image = meshes.Draw(item.frame, *image, settings.alphaIncluded);
    image = BurnInFrame(scene, shot, item.frame, std::move(image));
    // Done after the meshes and the burn-in, and only for a picture that brings no alpha of its
    // own.
    if (settings.alphaIncluded && !image->HasAlpha() && (rotoAlpha || keyed) && camera >= 0) {
      // The picture can come straight from the cache, so the alpha goes into a copy instead of a
      // buffer that others may hold.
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
  // The frames' workers may wait for the fetchers, which then must not wait for the parallel server in turn.
  const PrepParallelOff serialPreprocessing;
  // One mesh buffer serves the run, so frames with meshes are made one after another.
  if (GetParallelThreadCount() == 0 || writer->IsMovie() || settings.meshesIncluded ||
      !writer->CanWriteConcurrently()) {
    // Movies need their frames in order, which this loop gives; the parallel branch is left to
    // writers that accept frames in any order and from several threads.
    for (size_t i = 0; i < items.size() && !stop.load(); ++i) write(i);
  } else {
    ParallelFor(
        int(items.size()), [&](int i) { write(size_t(i)); }, 1);
  }
  // An early end can leave frames queued that this run will not write. Pause is paired with Resume
  // so that the fetcher goes on serving others.
  if (stop.load() && cache.Fetcher()) {
    cache.Fetcher()->Pause();
    cache.Fetcher()->Resume();
  }
  // Called after a cancel or a failed frame as well, since the writer still has to close what it
  // opened.
  if (!writer->Finish()) {
    LogError("ERROR: File didn't close successfully, data loss likely.");
    progress.LogLine("ERROR: File didn't close successfully, data loss likely.");
    return false;
  }
  progress.SetFraction(1);
  return !stop.load();
}

namespace {

// Attached to the scene, so that each scene remembers choices of its own.
struct LastWriter : SceneAttachment {
  SharedWriterChoices choices;
};

}  // namespace

SharedWriterChoices& LastWriterChoices(MrvI& scene) { return Attached<LastWriter>(scene).choices; }

// Fills in only what is stored with the shot. The frame step, the skip option and what happens
// afterwards are the caller's to set.
MovieOutputSettings SaveSequenceSettingsOfShot(MrvI& scene, int shot) {
  const SaveSeqSettings stored = LoadSaveSeqSettings(scene, shot);
  MovieOutputSettings settings;
  settings.path = stored.fileName;
  settings.width = stored.width;
  settings.height = stored.height;
  settings.pixelAspect = stored.pixelAspect;
  settings.frameRate = stored.frameRate;
  settings.rgbIncluded = stored.rgb;
  settings.alphaIncluded = stored.alpha;
  settings.meshesIncluded = stored.meshes;
  settings.options = stored.compression;
  settings.presetName = stored.presetName;
  settings.scene = &scene;
  settings.shot = shot;
  return settings;
}

// Empty until the application installs a dialog; until then SaveSequence answers false.
std::function<bool(MrvI& scene, HWND parent, const MovieOutputSettings& settings)>& SaveSequenceDialog() {
  static std::function<bool(MrvI&, HWND, const MovieOutputSettings&)> dialog;
  return dialog;
}

// Unlike WriteSaveSequence it takes no -1 for the active shot: a number outside the scene's shots
// is refused. The answer is the dialog's.
bool SaveSequence(MrvI& scene, int shot, HWND parent, bool runAtOnce, bool openWhenDone, int everyNth, int skipOption) {
  if (!SaveSequenceDialog() || shot < 0 || shot >= Db(scene).Count(SHOT)) return false;
  MovieOutputSettings settings = SaveSequenceSettingsOfShot(scene, shot);
  // Run at once, the render writes the file that the shot names, which an AI client may have set.
  if (runAtOnce && RefusedAiOutput(scene, settings.path, "renders")) return false;
  // A render file that a sent project names is its sender's: the dialog shows it and waits for the user's Start.
  settings.automatic =
      runAtOnce && (settings.path.empty() || IsUsersOwnOutput(scene, settings.path, PREF_FOLDER_IMAGE));
  settings.openWhenDone = openWhenDone;
  settings.everyNth = everyNth;
  settings.skipOption = skipOption;
  return SaveSequenceDialog()(scene, parent, settings);
}

// Writes the resolved shot back into `settings` and, when it switches the preset, the new picture
// size and pixel aspect too. Those must therefore be read after construction.
SaveSequencePresetScope::SaveSequencePresetScope(MrvI& scene, MovieOutputSettings& settings) : scene_(scene) {
  Scene& db = Db(scene);
  shot_ = settings.shot >= 0 ? settings.shot : Focus(scene).ActiveShot();
  settings.shot = shot_;
  // A preset that is active already is passed over: there is nothing to switch, and the settings
  // keep the size they came with.
  for (int candidate : ShotPrepSets(scene, shot_))
    if (db.GetS(PREPSET, candidate, PREPSET_NAME) == settings.presetName &&
        !db.Get<int>(PREPSET, candidate, PREPSET_ACTIVE)) {
      prepset_ = candidate;
      break;
    }
  // The preset applies for the run only: what it changes is rolled back afterwards.
  nested_ = db.IsHolding();
  // Inside a transaction that is already open only a mark is set, so that the rollback spares the
  // caller's earlier changes.
  mark_ = nested_ ? db.SubStart() : -1;
  if (!nested_) db.Begin();
  // Comes after the transaction is opened, because the destructor cancels in any case, preset or
  // not.
  if (prepset_ < 0 || settings.presetName.empty()) return;
  PushValidateShot(scene, shot_, false);
  ApplyPrepSet(scene, shot_, prepset_);
  SetActivePrepSet(scene, shot_, prepset_);
  UpdatePrepAspect(scene, shot_);
  PushValidateShot(scene, shot_, true);
  // The cached frames belong to the old preset. They are dropped before the size is asked for, so
  // that it is the new preset's size.
  FlushShot(scene, shot_);
  const ShotImageSize size = GetShotCache(scene, shot_).GetImageSize();
  settings.width = size.width;
  settings.height = size.height;
  // Shot aspect times height over width: 1920 by 1080 at 16:9 gives 1, and 720 by 576 at 4:3 gives
  // about 1.067.
  settings.pixelAspect = size.width > 0 ? size.height * Shots(scene).GetShotAspect(shot_) / size.width : 1;
}

// Rolls back whatever was changed in the scene during the scope's life, not just the preset. The
// flush follows the rollback, so that frames made with the preset aren't shown for the restored
// settings.
SaveSequencePresetScope::~SaveSequencePresetScope() {
  if (nested_)
    Db(scene_).SubCancel(mark_);
  else
    Db(scene_).Cancel();
  if (prepset_ >= 0) FlushShot(scene_, shot_);
}

// The default hands the address to the Windows shell. The reference lets a caller replace it, or
// empty it, which makes OpenWrittenSequence do nothing.
std::function<void(const std::string& address)>& SequenceOpener() {
  static std::function<void(const std::string&)> opener = [](const std::string& address) {
    ShellExecute(nullptr, "open", address);
  };
  return opener;
}

// Only movies are opened; the writer is created just to ask whether the extension stands for one.
// True means that the opener was called, not that a player started.
bool OpenWrittenSequence(const MovieOutputSettings& settings, bool written) {
  if (!written || !settings.openWhenDone || !SequenceOpener()) return false;
  const std::unique_ptr<BaseMovieOutput> writer = NewMovieOutput(GetExtension(settings.path));
  if (!writer || !writer->IsMovie()) return false;
  SequenceOpener()("file:" + settings.path);
  return true;
}

bool SaveSequenceUnattended(MrvI& scene, const MovieOutputSettings& given, Progress& progress) {
  if (RefusedAiOutput(scene, given.path, "renders")) return false;
  // No dialog shows the file and waits for the user's Start: a sent project's render file is refused.
  if (RefusedSentOutput(scene, given.path, PREF_FOLDER_IMAGE, "render file", "Shot > Save Sequence")) return false;
  MovieOutputSettings settings = given;
  bool written = false;
  {
    // The block ends the scope before the result is opened, so the scene is back in its own state
    // by then. `settings` is a copy because the scope may change its size and aspect.
    const SaveSequencePresetScope preset(scene, settings);
    written = WriteSaveSequence(scene, settings, progress);
  }
  OpenWrittenSequence(settings, written);
  return written;
}
