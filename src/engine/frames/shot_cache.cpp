/*
 * Serves a shot's pixels through a reader, a separate alpha loader and a frame fetcher, which Open
 * sets up together. GetImage is the common path: the fetcher supplies the early-stage frame,
 * FinishImage runs the late stage when raw caching is on, and the grey, RGB, alpha and size
 * getters work on the result. Without a fetcher, GetImage answers with a blank image.
 * RebuildShotCaches matches caches to shots by unique id and reopens those whose footage is no
 * longer current. The fetcher reads through the reader by reference, so it must go before the
 * reader does.
 */
#include "engine/frames/shot_cache.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/base/log.h"
#include "core/base/paths.h"
#include "core/image/kernels.h"
#include "core/image/placeholder_buffers.h"
#include "core/os/clock.h"
#include "core/prefs/ids/footage_pref_ids.h"
#include "core/prefs/pref_id.h"
#include "core/prefs/prefs.h"
#include "engine/formats/baff_reader.h"
#include "engine/formats/media_report.h"
#include "engine/formats/reader.h"
#include "engine/frames/frame_fetcher.h"
#include "engine/frames/shot_readers.h"
#include "engine/preprocess/prep_pipeline.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_work.h"
#include "scene/items/shot_access.h"
#include "scene/project/path_tokens.h"

namespace {

// Size of the blank that stands in for a missing image. GetImageSize reports the same size for a
// shot without a fetcher, so the two agree.
constexpr int kBlankWidth = 1920, kBlankHeight = 1080;
/// Mismatches are recorded for this long after the first; later ones are only logged.
constexpr double kMismatchRecordSeconds = 120;

// True for the two modes in which a shot frame is one field, so that two shot frames share one
// source frame. The other interlace modes keep one shot frame per source frame.
bool IsFieldMode(int interlace) { return interlace == INTERLACE_EVEN || interlace == INTERLACE_ODD; }

// Shared by the caches of all shots, so the recording period runs once for the whole process, not
// once per shot.
std::atomic<bool> mismatchClockStarted{false};
Stopwatch mismatchClock;

}  // namespace

// Leaves the cache unopened: until Open, GetImage gives blanks and IsCurrent is false. The unique
// id is kept because the shot's index can change when other shots are added or removed.
ShotCache::ShotCache(MrvI& scene, int shot)
    : scene_(scene), shot_(shot), uniqueId_(Shots(scene).GetShotUniqueId(shot)) {}

// The fetcher was built on a reference to the reader, so it is destroyed first. Spelling it out
// keeps the order right even if the members are rearranged.
ShotCache::~ShotCache() {
  fetcher_.reset();
  reader_.reset();
}

void ShotCache::Open(const std::string& imageName, const std::string& alphaName) {
  std::string name = imageName;
  // Keeps the name as it was asked for, since IsCurrent later compares it with the shot's name.
  imageName_ = imageName;
  alphaName_ = alphaName;
  ReaderPtr reader = OpenShotReader(scene_, shot_, name);
  fileMissing_ = reader && reader->FormatCode() == kReaderNoFile && !imageName.empty();
  alpha_ = AlphaSequenceLoader(name, reader ? AlphaSequenceModeFor(reader->FormatCode()) : AlphaSequenceMode::Movie,
                               alphaName);
  // The disk cache, when the preferences name a folder for it, serves the same frames from one mapped file.
  if (reader && reader->FormatCode() != kReaderDiskCache && reader->FormatCode() != kReaderNoFile)
    reader = BAFFReader::WrapSource(std::move(reader), name, ResolvePrefFolder(scene_, PREF_FOLDER_DISKCACHE));
  // The old fetcher reads through the old reader: it goes first.
  std::unique_ptr<FrameFetcher> oldFetcher = std::move(fetcher_);
  oldFetcher.reset();
  reader_ = reader ? Reader::Share(std::move(reader)) : nullptr;
  // With no reader there is no fetcher either, and each getter has to cope with both being null.
  if (!reader_) return;
  const int step = IsFieldMode(Db(scene_).Get<int>(SHOT, shot_, SHOT_INTLC)) ? 2 : 1;
  // Counts source frames. In a field mode, a shot from 10 to 21 gives 21 / 2 - 10 / 2 + 1 = 6.
  // Each end is halved before subtracting, so a shot that begins or ends in the middle of a pair
  // still counts that source frame.
  const int frames = Shots(scene_).GetShotEnd(shot_) / step - Shots(scene_).GetShotStart(shot_) / step + 1;
  fetcher_ = std::make_unique<FrameFetcher>(*reader_, std::max(frames, 1), imageName_, alpha_);
}

bool ShotCache::IsCurrent() const {
  if (!reader_) return false;
  const std::string name = Shots(scene_).GetShotName(shot_);
  // A reader may resolve another name than the shot's, such as the list it wrote beside a sequence; a stand-in for
  // missing footage is never current, so that footage back on disk is found.
  if (reader_->FileName() != name && (imageName_ != name || reader_->FormatCode() == kReaderEmptyShot)) return false;
  return reader_->IsUpToDate();
}

// Turns what the fetcher returned into the finished picture. Without raw caching the early-stage
// image is already the result; with it, the late stage runs here on each call.
ImgPtr ShotCache::FinishImage(ImgPtr cached, int frame, bool parallel, bool rawCache) const {
  if (!cached) return EmptyImgBuffer::Create(kBlankWidth, kBlankHeight);
  if (!rawCache) return cached;
  ImgPtr processed = PreprocessWithRequest(FetchRequest(scene_, shot_, frame, LATE_STAGE, true), cached, parallel);
  if (!processed) return EmptyImgBuffer::Create(kBlankWidth, kBlankHeight);
  // The late stage may hand back the cached image itself, which other callers share and which must
  // not be altered. Only a new image is given the frame number and the source's metadata.
  if (processed != cached) {
    processed->SetFrame(frame);
    processed->CopyMetaFrom(*cached);
  }
  return processed;
}

ImgPtr ShotCache::GetImage(int frame, bool parallel) const {
  if (!fetcher_) return EmptyImgBuffer::Create(kBlankWidth, kBlankHeight);
  // One reading of the preference decides both stages: the early image and the late stage run on it agree.
  const bool rawCache = PrefBool(Pref::rawcache);
  return FinishImage(fetcher_->GetFrame(FetchRequest(scene_, shot_, frame, EARLY_STAGE, rawCache)), frame, parallel,
                     rawCache);
}

// Avoids waiting for the fetch, but with raw caching the late stage still runs on the calling
// thread.
ImgPtr ShotCache::TryGetImage(int frame) const {
  if (!fetcher_) return nullptr;
  const bool rawCache = PrefBool(Pref::rawcache);
  const FetchRequest request(scene_, shot_, frame, EARLY_STAGE, rawCache);
  if (!fetcher_->PrefetchUrgent(request)) return nullptr;
  // The lookup can still find nothing, so it is checked again. Null is passed on instead of
  // FinishImage's blank, which lets the caller tell a frame that isn't ready from a blank picture.
  ImgPtr cached = fetcher_->Cache().Lookup(request);
  return cached ? FinishImage(std::move(cached), frame, false, rawCache) : nullptr;
}

// Asks about the early-stage image only. With raw caching, a cached frame still has its late stage
// to run.
bool ShotCache::IsFrameCached(int frame) const {
  return fetcher_ && fetcher_->Cache().Holds(FetchRequest(scene_, shot_, frame, EARLY_STAGE));
}

ImgPtr ShotCache::ReadFrame(int sourceFrame, bool withAlpha) const {
  // Unlike GetImage, this answers with null, not a blank, when there is no footage.
  if (!reader_ || !fetcher_) return nullptr;
  const FetchOptions options{withAlpha ? 1 : 0, Db(scene_).Get<int>(SHOT, shot_, SHOT_16BITSRC),
                             Db(scene_).Get<double>(SHOT, shot_, SHOT_RANGEADJ)};
  return fetcher_->ReadSource(sourceFrame, options);
}

std::optional<int> ShotCache::FieldParity(int frame) const {
  const int mode = Db(scene_).Get<int>(SHOT, shot_, SHOT_INTLC);
  if (mode == INTERLACE_NONE) return std::nullopt;
  // In the field modes the parity alternates with the frame: for INTERLACE_EVEN, frame 6 has rows
  // 0, 2, 4 and frame 7 has rows 1, 3, 5. INTERLACE_ODD swaps them through `flip`. The remaining
  // modes give the same parity for every frame.
  const int first = IsFieldMode(mode) ? (frame & 1) : 0;
  const int flip = mode == INTERLACE_ODD || mode == INTERLACE_SECOND_ONLY ? 1 : 0;
  return first ^ flip;
}

void ShotCache::GetBWImage(int frame, BWImage& out) const {
  const ImgPtr image = GetImage(frame);
  const int w = image->Width(), h = image->Height();
  if (out.width != 0 || out.height != 0) {
    // A blank standing in for missing footage also ends up here when the caller's buffer has
    // another size.
    if (out.width != w || out.height != h) {
      ReportMismatch(frame, out, *image);
      std::fill(out.values.begin(), out.values.end(), uint16_t(0));
      return;
    }
  } else {
    out.width = w;
    out.height = h;
    // Rounds up to a multiple of 8: a width of 1921 gives a stride of 1928, and 1920 stays 1920.
    // An `out` whose size already matched keeps the stride it came with.
    out.stride = (w + 7) & ~7;
  }
  out.values.resize(size_t(out.stride) * h + 8);
  const FieldRows plan{FieldParity(frame), h};
  const bool mono = image->IsMono();
  // Scratch rows, allocated once for all rows of the image: one value per pixel for mono, four
  // lanes for colour.
  std::vector<uint16_t> colour(mono ? 0 : size_t(w) * 4), second(size_t(w) * (mono ? 1 : 4));
  std::vector<uint16_t> first(second.size());
  // Stored colour rows make grey directly, without the 16-bit four-lane copy; the sum is symmetric in red and blue,
  // so either order of them serves.
  ImgDescriptor stored;
  // The direct kernels read `w` pixels from the start of a stored row, so the stored image must
  // have the full width. Anything else goes through GetRow16.
  const bool plain = image->GetDescriptor(&stored) && stored.channels == 3 && stored.width == w;
  const auto grey = [&](int y, uint16_t* target) {
    if (mono) {
      image->GetMonoRow16(0, y, w, target);
      return;
    }
    if (plain && stored.depth == kDepth8)
      return LumaOf3Lane8As16(static_cast<const uint8_t*>(image->RowData(y)), target, w);
    if (plain && stored.depth == kDepth16)
      return LumaOf3Lane16(static_cast<const uint16_t*>(image->RowData(y)), target, w);
    image->GetRow16(0, y, w, colour.data());
    LumaOfRGB16(colour.data(), target, w);
  };
  for (int y = 0; y < h; ++y) {
    uint16_t* row = out.Row(y);
    if (plan.IsReal(y)) {
      grey(y, row);
      continue;
    }
    if (mono) {
      image->GetMonoRow16(0, plan.Above(y), w, first.data());
      image->GetMonoRow16(0, plan.Below(y), w, second.data());
      for (int x = 0; x < w; ++x) row[x] = uint16_t((int(first[x]) + int(second[x])) / 2);
    } else {
      image->GetRow16(0, plan.Above(y), w, first.data());
      image->GetRow16(0, plan.Below(y), w, second.data());
      for (int x = 0; x < w; ++x) {
        const uint16_t *a = first.data() + 4 * x, *b = second.data() + 4 * x;
        // Averages both neighbours and weighs red, green and blue 1:2:1 in one step; the weights
        // add up to 8, hence the shift. A grey of 100 above and 200 below gives 1200 >> 3 = 150.
        // The largest sum, 8 × 65535, fits an int.
        row[x] = uint16_t((int(a[0]) + int(b[0]) + 2 * int(a[1]) + 2 * int(b[1]) + int(a[2]) + int(b[2])) >> 3);
      }
    }
  }
}

void ShotCache::ReportMismatch(int frame, const BWImage& given, const ImgBuffer& image) const {
  LogInfof("*** GetBWImage mismatch frm %d prealloc %dx%d img %dx%d", frame, given.width, given.height, image.Width(),
           image.Height());
  // The exchange lets exactly one caller start the clock, even when several threads meet a
  // mismatch together.
  if (!mismatchClockStarted.exchange(true)) mismatchClock.Restart();
  if (mismatchClock.Elapsed() >= kMismatchRecordSeconds) return;
  const int factor = IsFieldMode(Db(scene_).Get<int>(SHOT, shot_, SHOT_INTLC)) ? 2 : 1;
  const int length = reader_ ? reader_->FrameCount() * factor : 10;
  RecordMediaUsage("BWImageMismatch",
                   {{"Extension", SplitPath(imageName_).extension},
                    {"FailureFrame", std::to_string(frame)},
                    {"CurrentFrame", std::to_string(Focus(scene_).CurrentFrame())},
                    {"ShotLength", std::to_string(length)},
                    {"ShotW", std::to_string(given.width)},
                    {"ShotH", std::to_string(given.height)},
                    {"ImgW", std::to_string(image.Width())},
                    {"ImgH", std::to_string(image.Height())},
                    {"DiskCacheStatus", reader_ && reader_->FormatCode() == kReaderDiskCache ? "1" : "0"},
                    {"DiskCacheMessage", DiskCacheMessage()}});
}

std::string ShotCache::DiskCacheMessage() const {
  const auto* disk = dynamic_cast<const BAFFReader*>(reader_.get());
  if (!disk) return {};
  // Limits the shot's range to frames the reader has: with 100 frames, a shot from -5 to 120 asks
  // about 0 to 99.
  const int first = std::max(Shots(scene_).GetShotStart(shot_), 0);
  const int last = std::min(reader_->FrameCount(), Shots(scene_).GetShotEnd(shot_) + 1) - 1;
  return disk->StatusText(first, last);
}

void ShotCache::GetRGBImage(int frame, std::optional<ImgRect> rect, RGBImage& out) const {
  const ImgPtr image = GetImage(frame);
  ReadFrameRegion({image, FieldParity(frame)}, rect.value_or(ImgRect{0, 0, image->Width(), image->Height()}), out);
}

void ShotCache::GetRGB16Image(int frame, std::optional<ImgRect> rect, ShotRegion16& out) const {
  const ImgPtr image = GetImage(frame);
  ReadFrameRegion({image, FieldParity(frame)}, rect.value_or(ImgRect{0, 0, image->Width(), image->Height()}), out);
}

MvRectD ShotCache::GetNormROI(int frame) const {
  const ImgPtr image = GetImage(frame);
  const double w = image->Width(), h = image->Height();
  // The rectangle's right and bottom are exclusive, so the last pixel's centre lies half a pixel
  // before them. For a full width of 1920, x runs from about -0.99948 to 0.99948.
  const ImgRect r = image->GetRect();
  return {2 * (r.left + 0.5) / w - 1, 2 * (r.top + 0.5) / h - 1, 2 * (r.right - 0.5) / w - 1,
          2 * (r.bottom - 0.5) / h - 1};
}

double ShotCache::GetAlphaAt(int frame, const MvPoint& point) const {
  const ImgPtr image = GetImage(frame);
  // The inverse of the mapping in GetNormROI: -1 to 1 becomes pixel positions with whole numbers
  // at pixel centres, so 0 in a width of 1920 gives 959.5.
  const double x = (point.x + 1) * 0.5 * image->Width() - 0.5;
  double y = (point.y + 1) * 0.5 * image->Height() - 0.5;
  if (const std::optional<int> parity = FieldParity(frame)) {
    const double nearest = std::round(y);
    // Moves the position to the row of the same pair that this field really has, keeping the
    // fraction: with parity 1, y = 10.3 becomes 11.3; with parity 0, 11.3 becomes 10.3.
    const int row = (int(nearest) & ~1) | *parity;
    y += row - nearest;
  }
  return image->AlphaAt(x, y);
}

ShotImageSize ShotCache::GetImageSize() const {
  if (!fetcher_) return {kBlankWidth, kBlankHeight};
  // An image already in memory saves a fetch. One of four pixels or fewer across isn't taken as
  // the shot's size, and a frame is fetched instead, which can wait.
  if (const ImgPtr first = fetcher_->Cache().FirstImage(); first && first->Width() > 4)
    return {first->Width(), first->Height()};
  const int step = IsFieldMode(Db(scene_).Get<int>(SHOT, shot_, SHOT_INTLC)) ? 2 : 1;
  const ImgPtr image = GetImage(Shots(scene_).GetShotStart(shot_) / step);
  return {image->Width(), image->Height()};
}

std::optional<ShotImages::Source> ShotCache::DescribeSource() const {
  if (!reader_) return std::nullopt;
  return Source{reader_->Width(),    reader_->Height(),        reader_->FrameCount(), reader_->FirstFrameNumber(),
                reader_->FileName(), reader_->FrameFileName(0)};
}

std::string ShotCache::SourceFileName(int sourceFrame) const {
  // A movie's frames, and a sequence's missing ones, have no file of their own.
  return reader_ ? reader_->FrameFileName(sourceFrame) : std::string();
}

std::string ShotCache::SourceAlphaFileName(int sourceFrame) const {
  if (alpha_.Mode() == AlphaSequenceMode::None) return {};
  // An alpha sequence beside a movie is named after the movie.
  const std::string name = SourceFileName(sourceFrame);
  return alpha_.AlphaFileFor(sourceFrame, name.empty() && reader_ ? reader_->FileName() : name);
}

ShotCache* FindShotCache(const MrvI& scene, int shot) {
  // The list can be shorter than the scene's shots until it is rebuilt, so an index past its end
  // means no cache yet.
  if (shot < 0 || shot >= int(Shots(scene).shotCaches.size())) return nullptr;
  return dynamic_cast<ShotCache*>(Shots(scene).shotCaches[shot].get());
}

ShotCache& GetShotCache(MrvI& scene, int shot) {
  if (ShotCache* cache = FindShotCache(scene, shot)) return *cache;
  Shots(scene).RebuildShotCaches();
  if (ShotCache* cache = FindShotCache(scene, shot)) return *cache;
  throw std::out_of_range("There is no shot " + std::to_string(shot));
}

// Works in three passes: keep the current caches, give placeholders to new shots if there are
// several, then open what isn't current. If the second of three shots is deleted, the third keeps
// its cache and frames under its new index.
void RebuildShotCaches(MrvI& scene) {
  ShotAccess& shots = Shots(scene);
  std::vector<std::shared_ptr<ShotImages>>& shotCaches = shots.shotCaches;
  const int count = Db(scene).CountOrZero(SHOT);
  std::vector<std::shared_ptr<ShotImages>> old = std::move(shotCaches);
  shotCaches.assign(count, nullptr);
  for (int shot = 0; shot < count; ++shot) {
    const Ruid id = shots.GetShotUniqueId(shot);
    for (auto it = old.begin(); it != old.end(); ++it) {
      auto* cache = dynamic_cast<ShotCache*>(it->get());
      if (!cache || cache->uniqueId_ != id) continue;
      // Set before IsCurrent, which looks up the shot's name by this index.
      cache->shot_ = shot;
      // A stale cache stays in `old`, and its shot gets a new one below.
      if (!cache->IsCurrent()) continue;
      shotCaches[shot] = std::move(*it);
      old.erase(it);
      break;
    }
  }
  // Opening one shot's footage may ask for another shot's frames: when several shots are new, each gets an open cache
  // without footage before any of them opens its own.
  if (std::ranges::count(shotCaches, nullptr) >= 2)
    for (int shot = 0; shot < count; ++shot) {
      if (shotCaches[shot]) continue;
      auto cache = std::make_shared<ShotCache>(scene, shot);
      shotCaches[shot] = cache;
      cache->Open({}, {});
    }
  for (int shot = 0; shot < count; ++shot) {
    if (!shotCaches[shot]) shotCaches[shot] = std::make_shared<ShotCache>(scene, shot);
    auto* cache = static_cast<ShotCache*>(shotCaches[shot].get());
    cache->shot_ = shot;
    // Caches kept by the first pass are checked again and normally left alone; new ones open their
    // footage here.
    if (!cache->IsCurrent()) cache->Open(shots.GetShotName(shot), shots.GetShotAlphaName(shot));
  }
  old.clear();
}

namespace {

// Runs during static initialisation, so the scene's own rebuild call reaches the function above
// without the scene code depending on this one. The comma expression only gives the assignment a
// variable to initialise.
const bool kInstalled = (InstalledSceneWork().rebuildShotCaches = RebuildShotCaches, true);

}  // namespace
