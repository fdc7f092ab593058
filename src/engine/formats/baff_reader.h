// The disk frame cache: the decoded frames of a whole shot in one memory-mapped ".baff" file.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "engine/formats/reader.h"

class MappedFile;

/// Stands in front of a shot's reader, or shows a cache file by itself. Its frames are views of the file, which they
/// keep mapped: call `MakeOwnCopy` before changing one.
class BAFFReader : public Reader {
 public:
  /// A cache in `cacheFolder` that owns `source`; or `source` itself when the folder is empty, the shot's size is
  /// outside what the preferences allow, or anything fails. The folder is PREF_FOLDER_DISKCACHE with its placeholders
  /// expanded.
  static ReaderPtr WrapSource(ReaderPtr source, const std::string& shotFile, const std::string& cacheFolder);

  /// Deletes the oldest cache files other than `ownPath` until the rest fit the budget; false when they won't.
  static bool MakeRoom(const std::string& folder, const std::string& ownPath, double budgetGigabytes);

  bool Open(const std::string& path) override;
  OpenConfirmation ConfirmOpen(ReaderPrompts& prompts, std::string& name) override;

  /// From the header once a file is mapped, else from the source, else those of an HD shot of ten frames.
  int Width() const override { return file_ ? header_.layout.width : source_ ? source_->Width() : 1920; }
  int Height() const override { return file_ ? header_.layout.height : source_ ? source_->Height() : 1080; }
  double FrameRate() const override { return file_ ? header_.frameRate : source_ ? source_->FrameRate() : 24.0; }
  double ImageAspect() const override {
    return file_ ? header_.aspect : source_ ? source_->ImageAspect() : 1.7777777777777777;
  }
  int FrameCount() const override { return file_ ? header_.frameCount : source_ ? source_->FrameCount() : 10; }
  char FormatCode() const override { return kReaderDiskCache; }
  int ThreadingMode() const override { return 1; }
  ImgPtr GetFrame(int frame, const FetchOptions& options) override;
  std::string FrameFileName(int frame) const override;
  int FirstFrameNumber() const override {
    return file_ ? header_.firstNumber : source_ ? source_->FirstFrameNumber() : 0;
  }

  /// The format code of the reader behind the cache; the cache's own when there is none.
  char SourceFormatCode() const { return source_ ? source_->FormatCode() : FormatCode(); }
  /// Marks every frame as not yet cached, so that each is read through again. Not while frames are being read.
  void ForgetFrames();

  /// Size and fill state, for a shot whose active range is `first` to `last`.
  std::string StatusText(int first, int last) const;

 private:
  /// The start of the file, byte for byte.
  struct Header {
    char magic[4] = {'B', 'a', 'f', 'f'};
    ImgDescriptor layout;
    char reserved1[256] = {};
    int32_t flagsOffset = 0, dataOffset = 0, slotSize = 0, frameCount = 0, reserved2 = 0;
    double frameRate = 0, aspect = 0;
    int32_t firstNumber = 0, reserved3 = 0;
    int32_t colorBytes = 0, alphaOffset = 0, alphaBytes = 0;
    char reserved4[256] = {};
    FILETIME sourceTime;
    char sourcePath[2052] = {};

    /// False when the frames are too large for the format.
    bool Lay(const ImgDescriptor& frameLayout, int frames);
    int64_t FileSize() const { return dataOffset + int64_t(frameCount) * slotSize; }
  };

  bool Adopt(const Header& wanted);
  bool Create(const Header& wanted, const std::string& path);
  /// Owns `source` from now on and reads the frames it lacks from it; a cache takes one source only.
  void TakeSource(ReaderPtr source, const std::string& shotFile);
  bool IsPresent(int frame) const;
  uint8_t* Slot(int frame) const;
  ImgPtr ViewSlot(int frame) const;
  ImgPtr ReadThrough(int frame, double rangeAdjust);

  Header header_;
  std::shared_ptr<MappedFile> file_;
  ReaderPtr source_;
  std::mutex sourceMutex_, storeMutex_;
};
