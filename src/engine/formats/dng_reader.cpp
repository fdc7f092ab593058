/*
 * Plays a numbered DNG sequence: opening one file finds the others in its folder, and frames are
 * then read by index. Open keys the map by each file's number minus the opened file's number, and
 * GetFrame and FrameFileName look names up in it. The first image sets the shot's size, against
 * which GetFrame checks what it reads.
 */
#include "engine/formats/dng_reader.h"

#include "core/base/paths.h"
#include "core/base/strings.h"
#include "core/os/file_system.h"
#include "engine/formats/frame_names.h"
#include "engine/formats/image_file.h"
#include "engine/formats/media_report.h"

bool DNGReader::Open(const std::string& path) {
  const PathParts parts = SplitPath(path);
  const auto run = LastLongDigitRun(parts.name);
  const auto first = run ? ParseInt(parts.name.substr(run->start, run->count)) : std::nullopt;
  if (!first) return false;
  firstNumber_ = *first;

  const std::string folder = parts.drive + parts.folder, head = parts.name.substr(0, run->start);
  const std::string tail = parts.name.substr(run->start + run->count) + parts.extension;
  for (const FolderEntry& file : ListFolder(folder.empty() ? "." : folder)) {
    const std::string_view digits = DigitsBetween(file.name, head, tail);
    const int number = digits.size() == run->count ? ParseInt(digits).value_or(-1) : -1;
    // Opening shot_0101.dng gives shot_0105.dng key 4, so the shot has at least 5 frames even if
    // 0103 is absent. Excluding INT32_MAX keeps the last key plus one, which is the frame count,
    // within an int.
    if (number >= firstNumber_ && number < INT32_MAX) frames_[number - firstNumber_] = folder + file.name;
  }
  const ImgPtr image = frames_.contains(0) ? ReadImageFile(frames_[0]) : nullptr;
  if (!image) return false;
  width_ = image->Width();
  height_ = image->Height();
  ReadMetaSidecar(frames_[0]);
  return true;
}

ImgPtr DNGReader::GetFrame(int frame, const FetchOptions& options) {
  // A single image also serves for later frames, so it holds like a still.
  const int index = frame > 0 && FrameCount() == 1 ? 0 : frame;
  const std::string path = FrameFileName(index);
  if (path.empty() && index >= 0 && index < FrameCount())
    ReportReadError(FrameFileName(0), StringPrintf("Frame %d of the sequence is missing", firstNumber_ + index));
  const ImgPtr image = path.empty() ? nullptr : ReadImageFile(path, options);
  if (!image) return BlankFrame();
  if (image->Width() != width_ || image->Height() != height_) {
    ReportReadError(path, "The image has another size than the shot");
    return BlankFrame();
  }
  CopyFrameMetadata(image.get(), index);
  return image;
}

std::string DNGReader::FrameFileName(int frame) const {
  const auto found = frames_.find(frame);
  return found == frames_.end() ? std::string() : found->second;
}
