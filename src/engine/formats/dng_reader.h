#pragma once

#include <map>
#include <string>

#include "engine/formats/reader.h"

/// A Cinema DNG sequence: the opened file and those of its folder that differ from it only by a higher frame number.
/// Gaps, unreadable frames and frames of another size are blank.
class DNGReader : public Reader {
 public:
  bool Open(const std::string& path) override;

  int Width() const override { return width_; }
  int Height() const override { return height_; }
  double FrameRate() const override { return 0; }
  double ImageAspect() const override { return height_ ? double(width_) / height_ : 0; }
  int FrameCount() const override { return frames_.empty() ? 0 : frames_.rbegin()->first + 1; }
  char FormatCode() const override { return kReaderDng; }
  int ThreadingMode() const override { return 1; }
  ImgPtr GetFrame(int frame, const FetchOptions& options) override;
  std::string FrameFileName(int frame) const override;
  int FirstFrameNumber() const override { return firstNumber_; }

 private:
  std::map<int, std::string> frames_;
  int width_ = 0, height_ = 0, firstNumber_ = 0;
};
