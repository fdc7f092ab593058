// Shots whose frames are separate image files.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "engine/formats/reader.h"

struct IFLEntry {
  std::string name;
  int width = 0, height = 0;  ///< 0 until the image has been read
};

/// An icon, enlarged by whole pixels and centred in a frame; a blank frame for a null icon.
ImgPtr MakeWarningFrame(const ImgPtr& icon, int width, int height);

/// Opens an ".ifl" image list, or a numbered sequence from its first image. A sequence ends at the first missing number
/// and, when the "writeIFL" preference is on, gets a list beside it, which becomes the reader's file.
class IFLReader : public Reader {
 public:
  bool Open(const std::string& path) override;
  /// Offers to rewrite a list whose images have moved, or to find a place for one that couldn't be written.
  OpenConfirmation ConfirmOpen(ReaderPrompts& prompts, std::string& name) override;

  int Width() const override { return width_; }
  int Height() const override { return height_; }
  double FrameRate() const override { return frameRate_; }
  double ImageAspect() const override { return aspect_; }
  int FrameCount() const override { return int(entries_.size()); }
  char FormatCode() const override { return kReaderImageList; }
  int ThreadingMode() const override { return 1; }
  /// An image of another size than the list's comes back as a warning picture.
  ImgPtr GetFrame(int frame, const FetchOptions& options) override;
  bool FrameSizeDiffers(int frame) const override;
  std::string FrameFileName(int frame) const override;
  int FirstFrameNumber() const override { return firstNumber_; }

  // Editing a list. Not while frames are being read from this reader.

  /// Appends the file's entries; false when it can't be opened.
  bool ParseList(const std::string& listPath);
  bool WriteList(const std::string& listPath) const;
  const std::string& ListPath() const { return listPath_; }
  /// Reads every image of unknown size; the list takes the largest width and height.
  void SurveySizes();
  IFLEntry Entry(int index) const;
  /// These throw std::out_of_range for a bad index.
  void InsertEntry(int index, const std::string& name);
  void RemoveEntry(int index);
  void SwapEntries(int i, int j);

 private:
  enum class PadMode { None, Pad, PadDouble, Resize };
  enum class Pending { Nothing, ImagesMoved, ListUnwritten };

  bool HasEntry(int index) const { return index >= 0 && index < FrameCount(); }
  bool WalkSequence(const std::string& firstImage);
  bool OpenList(const std::string& path);
  bool DescribeFirstImage();

  std::vector<IFLEntry> entries_;
  mutable std::mutex sizeMutex_;  // the entries' sizes
  PadMode padMode_ = PadMode::None;
  int width_ = 0, height_ = 0, firstWidth_ = 0, firstHeight_ = 0, firstNumber_ = 0;
  double frameRate_ = 0, aspect_ = 0;
  std::string listPath_, pendingPath_;
  Pending pending_ = Pending::Nothing;
};
