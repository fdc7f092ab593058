// The frame source of a shot, and the pool that keeps recently used ones open.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/image/img_buffer.h"
#include "core/os/clock.h"
#include "engine/formats/fetch_options.h"

class Reader;
class ReaderPool;
using ReaderPtr = std::unique_ptr<Reader>;

// Answers of Reader::FormatCode. Frame hosts answer 'A', 'B' or 'R'.
inline constexpr char kReaderMovie = 'q';
inline constexpr char kReaderImageList = 'i';
inline constexpr char kReaderDng = 'n';
inline constexpr char kReaderDiskCache = 'b';
inline constexpr char kReaderEmptyShot = 'e';
inline constexpr char kReaderNoFile = '0';

/// The questions that opening a shot can raise. The base class, for work without a user, declines them all.
class ReaderPrompts {
 public:
  enum class Buttons { YesNoCancel, OkCancel };
  enum class Answer { Yes, No, Cancel };  // OK is Yes

  virtual ~ReaderPrompts() = default;
  virtual Answer Ask(const std::string& /*text*/, const std::string& /*caption*/, Buttons) { return Answer::No; }
  virtual std::optional<std::string> ChooseSaveFile(const std::string& /*title*/, const std::string& /*filterName*/,
                                                    const std::string& /*startPath*/) {
    return std::nullopt;
  }
};

enum class OpenConfirmation { Abandon = -1, Proceed = 0, Renamed = 1 };

/// Ends the turn of a read that takes turns with others. Whoever gives the turns sets the ender on the thread that
/// makes the read, for as long as it lasts.
class ReadTurnEnder {
 public:
  /// Called at most once, on the reading thread.
  virtual void EndTurn() = 0;

 protected:
  ~ReadTurnEnder() = default;
};

/// Sets the ender of the reads made on this thread while it lives.
class ScopedReadTurn {
 public:
  explicit ScopedReadTurn(ReadTurnEnder& ender);
  ScopedReadTurn(const ScopedReadTurn&) = delete;
  ScopedReadTurn& operator=(const ScopedReadTurn&) = delete;
  ~ScopedReadTurn();

 private:
  ReadTurnEnder* before_;
};

/// A reader whose frames must be read in turn calls this once the part that must come in order is done (the decode
/// of a movie frame, say), so that the next read begins while this one converts its pixels. The turn otherwise ends
/// with the read. Nothing happens where no turns are given, or when the turn has already ended.
void EndReadTurnEarly();

/// Used in this order: `SetFileName`, `SetWriteIndex`, `Open`, `ConfirmOpen`, any number of `GetFrame`, `Release`.
/// Failures are reported through media_report.h.
class Reader {
 public:
  Reader() = default;
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  virtual ~Reader() = default;

  /// Gives a reader up: back to its pool when it has one, else it is deleted.
  static void Release(ReaderPtr reader);
  /// Shared ownership that ends in `Release`.
  static std::shared_ptr<Reader> Share(ReaderPtr reader);

  /// Also notes the file's last-write time. `Open` may change the name: a sequence becomes its list file.
  void SetFileName(const std::string& name);
  const std::string& FileName() const { return fileName_; }
  /// The pool takes the reader back only while it has not been cleared since.
  void SetPool(ReaderPool* pool);
  ReaderPool* Pool() const { return pool_; }

  /// Whether a movie may get a frame index file beside it.
  virtual void SetWriteIndex(bool /*allowed*/) {}
  virtual bool Open(const std::string& path) = 0;
  /// Settles what `Open` left undecided. For `Renamed`, `name` receives the shot's new file.
  virtual OpenConfirmation ConfirmOpen(ReaderPrompts&, std::string& /*name*/) { return OpenConfirmation::Proceed; }
  /// The file is still the one that was opened.
  virtual bool IsUpToDate() const;

  virtual int Width() const = 0;
  virtual int Height() const = 0;
  /// 0 when the source states none.
  virtual double FrameRate() const = 0;
  /// Of the whole frame as displayed.
  virtual double ImageAspect() const = 0;
  virtual int FrameCount() const = 0;
  virtual char FormatCode() const = 0;
  /// 1 when several threads gain by calling `GetFrame` at once; 0 when frames are best read singly and in order.
  virtual int ThreadingMode() const { return 0; }

  /// A new image, or null on failure.
  virtual ImgPtr GetFrame(int frame, const FetchOptions& options) = 0;
  /// The frame's own image is known to have another size than the first.
  virtual bool FrameSizeDiffers(int /*frame*/) const { return false; }
  /// Empty unless each frame has a file of its own.
  virtual std::string FrameFileName(int /*frame*/) const { return {}; }
  /// The number that the source's own numbering gives its first frame.
  virtual int FirstFrameNumber() const { return 0; }

  /// Appends the rows of "<name>_meta.txt" beside `path`, a tab-separated table with a row for each frame.
  void ReadMetaSidecar(const std::string& path);
  /// Merges the frame's row into the image; the last row serves all later frames.
  void CopyFrameMetadata(ImgBuffer* image, int frame) const;

 protected:
  /// A frame of this reader's size in the colour of empty images; null while there is no size.
  ImgPtr BlankFrame() const;

 private:
  friend class ReaderPool;

  ReaderPool* pool_ = nullptr;
  uint64_t poolGeneration_ = 0;
  std::string fileName_;
  FILETIME fileTime_;
  std::vector<MetaDict> frameMetadata_;
};

/// Holds the three most recently returned readers. Safe on any thread.
class ReaderPool {
 public:
  static ReaderPool& Instance();

  /// Null when no reader of that file is waiting. It may be stale: ask `IsUpToDate`.
  ReaderPtr Take(const std::string& fileName);
  /// `Put` for a reader that is up to date; any other is deleted.
  void Return(ReaderPtr reader);
  /// Keeps the reader unless it was handed out before the last `Clear`.
  void Put(ReaderPtr reader);
  /// Deletes the waiting readers. Those still in use were made under the settings that the clear is for, so they
  /// are not taken back either.
  void Clear();

 private:
  friend class Reader;

  /// Clears the pool when the depth of the disk cache has changed, which changes how frames are read.
  void PreferencesApplied();

  std::mutex mutex_;
  std::vector<ReaderPtr> readers_;
  std::atomic<uint64_t> generation_{0};
  bool diskCacheIs8Bit_ = false;
};
