/*
 * Keeps decoded frames in a memory-mapped file so that a later request skips the source's
 * decoding. The file holds a header, one flag byte for each frame, and equal slots with color
 * followed by alpha. WrapSource decodes frame 0 to learn the layout, makes room in the folder,
 * then opens a matching file or creates one and takes over the source. GetFrame serves a slot
 * whose flag is set and otherwise goes through ReadThrough, which fills the slot and sets the flag
 * last. One mutex guards sources whose threading mode is 0, another the filling of slots.
 */
#include "engine/formats/baff_reader.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "core/base/files.h"
#include "core/base/log.h"
#include "core/base/paths.h"
#include "core/os/assertion.h"
#include "core/os/mapped_file.h"
#include "core/prefs/ids/footage_pref_ids.h"
#include "core/prefs/prefs.h"

namespace {

constexpr int64_t kPage = 4096;
constexpr double kGigabyte = 1 << 30;
constexpr size_t kLongestSourcePath = 2044;
constexpr unsigned kPermissions = 0775;

// Rounds up to the page: 1 byte takes 4096, 4096 stay 4096 and 0 stays 0.
int64_t WholePages(int64_t bytes) { return (bytes + kPage - 1) / kPage * kPage; }

bool SameLayout(const ImgDescriptor& a, const ImgDescriptor& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

/// Whether an image buffer could have described itself so; anything else would be read out of bounds.
bool IsBufferLayout(const ImgDescriptor& layout) {
  constexpr int kSampleBytes[] = {1, 2, 2, 4};
  if (layout.depth < kDepth8 || layout.depth > kDepthFloat || (layout.channels != 1 && layout.channels != 3))
    return false;
  // Rows are padded to a multiple of four samples: width 1921 with 3 channels is 5763 samples,
  // stored as 5764. Working in 64 bits keeps a huge width from overflowing.
  const int64_t rowSamples = (int64_t(layout.width) * layout.channels + 3) / 4 * 4;
  return layout.width > 0 && layout.height > 0 && layout.bytesPerChannel == kSampleBytes[layout.depth] &&
         layout.rowBytes == rowSamples * layout.bytesPerChannel &&
         layout.alphaRowBytes == (layout.hasAlpha ? layout.width : 0);
}

bool LogFailure(const MappedFile& file, const std::string& path) {
  LogInfof("baffrdr: %s of '%s' failed: %s", file.FailedStep(), path.c_str(), file.Error().c_str());
  return false;
}

}  // namespace

// Fills in the offsets and sizes. 1920 x 1080 in 8 bits with 3 channels and no alpha takes 6220800
// bytes, so a slot is 1519 pages or 6221824 bytes; with 100 frames the flags take one page and the
// slots start at 8192.
bool BAFFReader::Header::Lay(const ImgDescriptor& frameLayout, int frames) {
  // The struct is copied to and from the file as raw bytes, so its layout is the file format.
  static_assert(sizeof(Header) == 2664 && offsetof(Header, frameRate) == 312 && offsetof(Header, sourceTime) == 604);
  if (!IsBufferLayout(frameLayout) || frames <= 0) return false;
  const int64_t color = int64_t(frameLayout.rowBytes) * frameLayout.height;
  const int64_t alpha = int64_t(frameLayout.alphaRowBytes) * frameLayout.height;
  if (WholePages(color) + WholePages(alpha) > INT32_MAX || kPage + WholePages(frames) > INT32_MAX) return false;
  layout = frameLayout;
  frameCount = frames;
  flagsOffset = kPage;
  dataOffset = int32_t(kPage + WholePages(frames));
  colorBytes = int32_t(color);
  alphaOffset = int32_t(WholePages(color));
  alphaBytes = int32_t(alpha);
  slotSize = int32_t(alphaOffset + WholePages(alpha));
  return true;
}

ReaderPtr BAFFReader::WrapSource(ReaderPtr source, const std::string& shotFile, const std::string& cacheFolder) {
  if (!source || shotFile.empty() || cacheFolder.empty() || source->FrameCount() <= 0 ||
      !CreateDirectories(cacheFolder))
    return source;
  ImgDescriptor layout;
  Header wanted;
  const ImgPtr probe =
      source->GetFrame(0, {.wantAlpha = 1, .depth = PrefBool(Pref::diskCacheIs8Bit) ? kDepth8 : kDepthOfSource});
  if (!probe || !probe->GetDescriptor(&layout) || !wanted.Lay(layout, source->FrameCount())) return source;
  wanted.frameRate = source->FrameRate();
  wanted.aspect = source->ImageAspect();
  wanted.firstNumber = source->FirstFrameNumber();
  // copy adds no terminator, but the array starts zeroed and is longer than the limit, so the path
  // stays terminated.
  shotFile.copy(wanted.sourcePath, kLongestSourcePath);
  GetFileModTime(shotFile, &wanted.sourceTime);

  // The shot's own size comes off the total first; what is left is the budget for the other cache
  // files.
  const double size = wanted.FileSize() / kGigabyte, room = PrefDouble(Pref::maxdiskcache) - size;
  if (size < PrefDouble(Pref::mincacheshot) || size > PrefDouble(Pref::maxcacheshot) || room <= 0) return source;
  // Named after the shot file without its folder, so two shots of one name compete for one file;
  // Adopt tells them apart by the source path.
  const std::string path = MakePath(cacheFolder, SplitPath(shotFile).name, "baff");
  if (!MakeRoom(cacheFolder, path, room)) return source;

  auto cache = std::make_unique<BAFFReader>();
  if (FileExists(path)) {
    if (!cache->Open(path)) return source;
    if (!cache->Adopt(wanted)) {
      // Replacing the reader drops its mapping before the file is deleted, and leaves file_ empty
      // so that Create runs.
      cache = std::make_unique<BAFFReader>();
      if (!DeleteFile(path)) return source;
    }
  }
  if (!cache->file_ && !cache->Create(wanted, path)) return source;
  cache->TakeSource(std::move(source), shotFile);
  return cache;
}

void BAFFReader::TakeSource(ReaderPtr source, const std::string& shotFile) {
  if (source_) AssertFailed("!srcrdr");
  // The shot's own file, so that the up-to-date test follows the source.
  SetFileName(shotFile);
  SetPool(source->Pool());
  source_ = std::move(source);
}

bool BAFFReader::MakeRoom(const std::string& folder, const std::string& ownPath, double budgetGigabytes) {
  std::vector<FolderEntry> files = ListFolder(folder, "*.baff");
  std::erase_if(files, [&](const FolderEntry& file) { return MakePath(folder, file.name) == ownPath; });
  std::ranges::stable_sort(files, {}, [](const FolderEntry& file) { return file.modified.Ticks(); });
  int64_t used = 0;
  for (const FolderEntry& file : files) used += file.size;
  // Goes from the oldest and deletes only while over budget: sizes 4, 5 and 3 against 10 lose the
  // 4 and stop at 8. A file that can't be deleted still counts.
  for (const FolderEntry& file : files)
    if (used / kGigabyte > budgetGigabytes && DeleteFile(MakePath(folder, file.name))) used -= file.size;
  return used / kGigabyte <= budgetGigabytes;
}

bool BAFFReader::Open(const std::string& path) {
  if (source_) AssertFailed("!srcrdr");
  // Anything that is not a cache is refused quietly: the shot falls back to another reader, or goes uncached.
  if (FileLength(path) < int64_t(sizeof(Header))) return false;
  auto file = std::make_shared<MappedFile>();
  if (!file->Open(path, MappedFile::Access::ReadWrite)) return LogFailure(*file, path);

  // Every offset and size follows from the layout and the frame count, so working them out again checks them all.
  Header stored;
  std::memcpy(&stored, file->Bytes().data(), sizeof stored);
  Header expected = stored;
  if (std::memcmp(stored.magic, Header().magic, sizeof stored.magic) != 0 ||
      !expected.Lay(stored.layout, stored.frameCount) || std::memcmp(&stored, &expected, sizeof stored) != 0 ||
      stored.FileSize() != int64_t(file->Bytes().size()))
    return false;
  header_ = stored;
  // A path read from a file might fill the array to its end, and the comparison in Adopt needs a
  // terminator.
  header_.sourcePath[sizeof header_.sourcePath - 1] = 0;
  file_ = std::move(file);
  ReadMetaSidecar(path);
  return true;
}

bool BAFFReader::Adopt(const Header& wanted) {
  if (!EqualsNoCase(header_.sourcePath, wanted.sourcePath) || header_.frameCount != wanted.frameCount ||
      !SameLayout(header_.layout, wanted.layout))
    return false;
  // The same shot with a changed file keeps its cache file, as the slots still fit, but each frame
  // has to be read again.
  if (header_.sourceTime != wanted.sourceTime) {
    header_ = wanted;
    std::fill_n(&file_->Bytes()[header_.flagsOffset], header_.frameCount, 0);
    std::memcpy(file_->Bytes().data(), &header_, sizeof header_);
  }
  return true;
}

bool BAFFReader::Create(const Header& wanted, const std::string& path) {
  if (file_) return false;
  auto file = std::make_shared<MappedFile>();
  if (!file->Create(path, wanted.FileSize(), kPermissions)) return LogFailure(*file, path);
  header_ = wanted;
  std::memcpy(file->Bytes().data(), &header_, sizeof header_);
  file_ = std::move(file);
  return true;
}

OpenConfirmation BAFFReader::ConfirmOpen(ReaderPrompts& prompts, std::string& name) {
  return source_ ? source_->ConfirmOpen(prompts, name) : OpenConfirmation::Proceed;
}

std::string BAFFReader::FrameFileName(int frame) const {
  return source_ ? source_->FrameFileName(frame) : std::string();
}

void BAFFReader::ForgetFrames() {
  if (!file_ || !source_) return;  // a cache file alone has nothing to read its frames from again
  const std::lock_guard storing(storeMutex_);
  // Only the flags are cleared. The next read writes over the pixels, which views handed out
  // earlier would show.
  for (int frame = 0; frame < header_.frameCount; ++frame)
    std::atomic_ref(file_->Bytes()[header_.flagsOffset + frame]).store(0, std::memory_order_release);
}

bool BAFFReader::IsPresent(int frame) const {
  // Acquire pairs with the release store in ReadThrough: a thread that sees the flag set also sees
  // the finished pixels. The frame must already be in range.
  return file_ && std::atomic_ref(file_->Bytes()[header_.flagsOffset + frame]).load(std::memory_order_acquire);
}

uint8_t* BAFFReader::Slot(int frame) const {
  return &file_->Bytes()[header_.dataOffset + size_t(frame) * header_.slotSize];
}

ImgPtr BAFFReader::ViewSlot(int frame) const {
  const ImgDescriptor& layout = header_.layout;
  const ImgPtr view = ImgBuffer::Wrap(layout.width, layout.height, layout.depth, layout.channels, Slot(frame), file_);
  view->SetSourceDepth(layout.depth);
  if (layout.hasAlpha) view->SetAlphaData(Slot(frame) + header_.alphaOffset);
  return view;
}

ImgPtr BAFFReader::ReadThrough(int frame, double rangeAdjust) {
  std::unique_lock reading(sourceMutex_, std::defer_lock);
  if (!source_->ThreadingMode()) reading.lock();
  // Integer frames are stored without gain, as a later read may ask for another.
  const FetchOptions options{header_.layout.hasAlpha, header_.layout.depth,
                             header_.layout.depth >= kDepthHalf ? rangeAdjust : 0};
  const ImgPtr image = source_->GetFrame(frame, options);
  if (reading) reading.unlock();

  ImgDescriptor layout;
  void* pixels = nullptr;
  uint8_t* alpha = nullptr;
  // A frame of another layout doesn't fit the slot, so it is handed back as it is and not marked
  // present.
  if (!image || !image->GetDescriptor(&layout, &pixels, &alpha) || !SameLayout(layout, header_.layout)) return image;
  // Two threads may have decoded the same frame; the second finds the flag set and leaves the slot
  // alone, since views of it may be in use.
  if (const std::lock_guard storing(storeMutex_); !IsPresent(frame)) {
    std::memcpy(Slot(frame), pixels, header_.colorBytes);
    if (alpha) std::memcpy(Slot(frame) + header_.alphaOffset, alpha, header_.alphaBytes);
    std::atomic_ref(file_->Bytes()[header_.flagsOffset + frame]).store(1, std::memory_order_release);
  }
  const ImgPtr view = ViewSlot(frame);
  view->SetFloatScale(image->FloatScale());
  view->CopyMetaFrom(*image);
  return view;
}

ImgPtr BAFFReader::GetFrame(int frame, const FetchOptions& options) {
  if (!file_ || frame < 0 || frame >= FrameCount() || (!source_ && !IsPresent(frame))) return BlankFrame();
  ImgPtr image;
  if (IsPresent(frame)) {
    image = ViewSlot(frame);
    // The slot holds pixels alone, so the scale comes from the options and the frame's metadata
    // from the source.
    image->SetFloatScale(options.WhiteLevel());
    if (source_) source_->CopyFrameMetadata(image.get(), frame);
  } else {
    image = ReadThrough(frame, options.rangeAdjust);
  }
  CopyFrameMetadata(image.get(), frame);
  return image;
}

std::string BAFFReader::StatusText(int first, int last) const {
  const auto percent = [this](int from, int to) {
    int present = 0;
    for (int frame = from; frame < to; ++frame) present += IsPresent(frame);
    return present * 100.0 / std::max(1, to - from);
  };
  // last is inclusive, hence the 1 added after clamping. Of 200 frames with 50 cached, all within
  // an active range of 0 to 99, this gives 25 and 50.
  const double all = percent(0, FrameCount()),
               active = percent(std::max(first, 0), std::min(last, FrameCount() - 1) + 1);
  const double size = header_.FileSize() / kGigabyte;
  if (all == active) return StringPrintf("%.1lf GB (%.1lf%% loaded)", size, all);
  return StringPrintf("%.1lf GB (%.1lf%% loaded, %.1lf%% of the active range)", size, all, active);
}
