/*
 * Looks after readers between reads: it notes the file time that shows whether one is still
 * current, holds metadata rows for the frames, and keeps up to three readers waiting in a pool,
 * newest first. `Take` gives a reader to its caller alone, and `Release` brings it back by way of
 * `Return`, which checks the file, and `Put`, which checks that the pool hasn't been cleared. The
 * pool's mutex guards the list; the generation is atomic because `SetPool` reads it without that
 * lock.
 */
#include "engine/formats/reader.h"

#include <algorithm>
#include <utility>

#include "core/base/files.h"
#include "core/base/paths.h"
#include "core/base/strings.h"
#include "core/image/placeholder_buffers.h"
#include "core/os/clock.h"
#include "core/prefs/apply_preferences.h"
#include "core/prefs/ids/footage_pref_ids.h"
#include "core/prefs/prefs.h"

namespace {

constexpr size_t kPooledReaders = 3;
/// The ender of the read under way on this thread.
thread_local ReadTurnEnder* readTurnEnder = nullptr;

}  // namespace

// Scopes nest: the destructor restores the outer ender, or null when the outer read had already
// ended its turn.
ScopedReadTurn::ScopedReadTurn(ReadTurnEnder& ender) : before_(std::exchange(readTurnEnder, &ender)) {}

ScopedReadTurn::~ScopedReadTurn() { readTurnEnder = before_; }

void EndReadTurnEarly() {
  // The pointer is cleared before the call, so a second call in the same read finds null and does
  // nothing.
  if (ReadTurnEnder* ender = std::exchange(readTurnEnder, nullptr)) ender->EndTurn();
}

void Reader::Release(ReaderPtr reader) {
  // The pool is fetched first because the reader is moved away in the call. Without a pool, the
  // parameter deletes the reader as it goes out of scope.
  if (ReaderPool* pool = reader ? reader->pool_ : nullptr) pool->Return(std::move(reader));
}

std::shared_ptr<Reader> Reader::Share(ReaderPtr reader) {
  if (!reader) return nullptr;
  return {reader.release(), [](Reader* last) { Release(ReaderPtr(last)); }};
}

void Reader::SetPool(ReaderPool* pool) {
  pool_ = pool;
  // The stamp that `Put` compares: a `Clear` after this point raises the pool's count, and the
  // reader is then refused.
  poolGeneration_ = pool ? pool->generation_.load() : 0;
}

void Reader::SetFileName(const std::string& name) {
  fileName_ = name;
  fileTime_ = {};
  if (!name.empty()) GetFileModTime(name, &fileTime_);
}

bool Reader::IsUpToDate() const {
  if (fileName_.empty()) return false;
  // Such a name counts as current without a look at the disk. For other names a file that has gone
  // missing is out of date.
  if (FileNameOf(fileName_).starts_with("empty_shot_")) return true;
  FILETIME now;
  return GetFileModTime(fileName_, &now) && CompareFileTime(&now, &fileTime_) == 0;
}

void Reader::ReadMetaSidecar(const std::string& path) {
  const PathParts parts = SplitPath(path);
  const auto text = ReadWholeFile(MakePath(parts.drive + parts.folder, parts.name + "_meta", "txt"));
  if (!text) return;
  const std::vector<std::string> lines = SplitLines(*text);
  if (lines.empty()) return;
  const auto fieldsOf = [](const std::string& line) {
    // The length of 2 is needed because the set contains a NUL, at which a plain C string would
    // end.
    return Split(line.substr(0, line.find_first_of(std::string_view("\r\0", 2))), '\t');
  };
  const std::vector<std::string> names = fieldsOf(lines.front());
  // Lives across the rows, so an empty or missing cell repeats the one above: under "reel" and
  // "take", the rows "7, 1" and "(empty), 2" give reel 7 with take 1, then reel 7 with take 2.
  std::vector<std::string> values(names.size());
  for (size_t line = 1; line < lines.size(); ++line) {
    const std::vector<std::string> fields = fieldsOf(lines[line]);
    MetaDict& row = frameMetadata_.emplace_back();
    for (size_t column = 0; column < names.size(); ++column) {
      if (column < fields.size() && !fields[column].empty()) values[column] = fields[column];
      if (!names[column].empty()) row.Set(names[column], values[column]);
    }
  }
}

void Reader::CopyFrameMetadata(ImgBuffer* image, int frame) const {
  if (image && frame >= 0 && !frameMetadata_.empty())
    image->MergeMeta(frameMetadata_[std::min<size_t>(frame, frameMetadata_.size() - 1)]);
}

ImgPtr Reader::BlankFrame() const { return Width() && Height() ? EmptyImgBuffer::Create(Width(), Height()) : nullptr; }

ReaderPool& ReaderPool::Instance() {
  // Never destroyed: caches of static lifetime may still return their readers at exit.
  static ReaderPool& pool = *[] {
    auto* made = new ReaderPool;
    made->diskCacheIs8Bit_ = PrefBool(Pref::diskCacheIs8Bit);
    Connect(&PrefSignals::Get(), &PrefSignals::Applied, [made] { made->PreferencesApplied(); });
    return made;
  }();
  return pool;
}

void ReaderPool::PreferencesApplied() {
  const bool now = PrefBool(Pref::diskCacheIs8Bit);
  {
    const std::lock_guard lock(mutex_);
    if (std::exchange(diskCacheIs8Bit_, now) == now) return;
  }
  // Called after the block has released the mutex, which `Clear` locks again.
  Clear();
}

ReaderPtr ReaderPool::Take(const std::string& fileName) {
  const std::lock_guard lock(mutex_);
  const auto found = std::ranges::find(readers_, fileName, &Reader::FileName);
  if (found == readers_.end()) return nullptr;
  ReaderPtr reader = std::move(*found);
  readers_.erase(found);
  return reader;
}

void ReaderPool::Return(ReaderPtr reader) {
  if (reader && reader->IsUpToDate()) Put(std::move(reader));
}

void ReaderPool::Put(ReaderPtr reader) {
  if (!reader || reader->FileName().empty()) return;
  const std::lock_guard lock(mutex_);
  // Compared under the lock that `Clear` also holds, so no clear can come between this check and
  // the insertion.
  if (reader->poolGeneration_ != generation_) return;
  std::erase_if(readers_, [&](const ReaderPtr& pooled) { return pooled->FileName() == reader->FileName(); });
  // Drops the reader that has waited longest. An older reader of the same file is removed first,
  // which may already have made room.
  if (readers_.size() == kPooledReaders) readers_.pop_back();
  readers_.insert(readers_.begin(), std::move(reader));
}

void ReaderPool::Clear() {
  const std::lock_guard lock(mutex_);
  ++generation_;
  readers_.clear();
}
