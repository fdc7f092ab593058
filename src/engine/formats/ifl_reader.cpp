/*
 * Reads a shot from a list of image files, or from numbered images that it gathers into such a
 * list. Open fills entries_ from either source, then sizes the shot by its first image, or by the
 * largest width and height when the list asks for padding. A list that still has to be written is
 * left pending, and ConfirmOpen settles it with the user afterwards. Frame reads record image
 * sizes in the entries under sizeMutex_, since reads and the size survey may overlap.
 */
#include "engine/formats/ifl_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "core/base/files.h"
#include "core/base/paths.h"
#include "core/base/strings.h"
#include "core/image/placeholder_buffers.h"
#include "core/language/language.h"
#include "core/prefs/ids/footage_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/formats/image_file.h"
#include "engine/formats/media_report.h"

namespace {

/// By pad mode.
constexpr std::string_view kDirectives[] = {"", "; PAD", "; PADDBL", "; RESIZE"};

// File servers sometimes need a second try.
bool ExistsPatiently(const std::string& path) {
  if (FileExists(path)) return true;
  Sleep(25);
  return FileExists(path);
}

double StatedFrameRate(const ImgBuffer& image) {
  double rate = 0;
  // The rational form excludes the others, even when it doesn't parse; "24000/1001" gives about
  // 23.976. Of the plain keys, the last one present wins.
  if (image.HasMeta("rational_framesPerSecond")) {
    double frames, seconds;
    if (std::sscanf(image.FindMeta("rational_framesPerSecond").c_str(), "%lg/%lg", &frames, &seconds) == 2 &&
        seconds > 0)
      rate = frames / seconds;
  } else {
    for (const char* key : {"framesPerSecond", "float_framesPerSecond", "double_framesPerSecond"})
      if (image.HasMeta(key)) rate = std::atof(image.FindMeta(key).c_str());
  }
  return std::isfinite(rate) && rate > 0 ? rate : 0;
}

}  // namespace

ImgPtr MakeWarningFrame(const ImgPtr& icon, int width, int height) {
  if (!icon) return EmptyImgBuffer::Create(width, height);
  // A whole factor repeats the icon's pixels evenly. It fits the width and a quarter of the
  // height, but is at least 1: a 64 x 32 icon in a 1920 x 1080 frame gets min(30, 8) = 8 and shows
  // at 512 x 256.
  const int scale = std::max(1, std::min(width / icon->Width(), height / 4 / icon->Height()));
  // A frame smaller than the icon shows the icon's middle: 64 pixels in a width of 40 lose cutX =
  // 12 on the left.
  const int shownWidth = std::min(width, icon->Width() * scale), shownHeight = std::min(height, icon->Height() * scale);
  const int cutX = (icon->Width() * scale - shownWidth) / 2, cutY = (icon->Height() * scale - shownHeight) / 2;
  const ImgPtr shown = ImgBuffer::Create(shownWidth, shownHeight, kDepth8, kDepth8);
  if (icon->HasAlpha()) shown->AllocateAlpha();
  for (int y = 0; y < shownHeight; ++y) {
    for (int x = 0; x < shownWidth; ++x) {
      uint8_t color[3], alpha;
      icon->GetRow8((x + cutX) / scale, (y + cutY) / scale, 1, color);
      icon->ReadAlphaSpan((x + cutX) / scale, (y + cutY) / scale, 1, &alpha);
      shown->PutRow8(x, y, 1, color);
      shown->WriteAlphaSpan(x, y, 1, &alpha);
    }
  }
  if (shownWidth == width && shownHeight == height) return shown;
  return std::make_shared<ImgCapsule>(shown, width, height, (width - shownWidth) / 2, (height - shownHeight) / 2);
}

bool IFLReader::Open(const std::string& path) {
  if (path.empty() || !(HasExtension(path, "ifl") ? OpenList(path) : WalkSequence(path))) return false;
  if (padMode_ != PadMode::None)
    SurveySizes();
  else if (!DescribeFirstImage())
    return false;

  std::string source = path;
  if (!HasExtension(path, "ifl") && PrefBool(Pref::writeIFL)) {
    const PathParts parts = SplitPath(path);
    source = MakePath(parts.drive + parts.folder, parts.name, "ifl");
    // Failing to write the list doesn't fail the opening: the entries are in memory, and
    // ConfirmOpen can offer another place.
    if (!WriteList(source)) {
      pendingPath_ = source;
      pending_ = Pending::ListUnwritten;
    }
    SetFileName(source);
  }
  ReadMetaSidecar(source);
  firstNumber_ = ParseInt(FileNameDigits(entries_.front().name)).value_or(0);
  return true;
}

bool IFLReader::WalkSequence(const std::string& firstImage) {
  for (std::string name = firstImage; ExistsPatiently(name);) {
    entries_.push_back({name});
    // Stops when the number can't be raised or the name stays the same; an unchanged name would
    // exist again and loop for ever.
    if (!AdjustFrameNumber(name, 1) || name == entries_.back().name) break;
  }
  if (entries_.empty()) ReportReadError(firstImage, "Could not open file");
  return !entries_.empty();
}

bool IFLReader::OpenList(const std::string& path) {
  if (!ParseList(path) || entries_.empty()) {
    ReportReadError(path, "The image list is missing or empty");
    return false;
  }
  const auto besideList = [folder = FolderOf(path)](const IFLEntry& entry) {
    return MakePath(folder, FileNameOf(entry.name));
  };
  // The first image alone is tested and speaks for the whole list. The entries change in memory;
  // the list on disk waits for the user's consent in ConfirmOpen.
  if (!FileExists(entries_.front().name) && FileExists(besideList(entries_.front()))) {
    for (IFLEntry& entry : entries_) entry.name = besideList(entry);
    pendingPath_ = path;
    pending_ = Pending::ImagesMoved;
  }
  return true;
}

bool IFLReader::DescribeFirstImage() {
  const ImgPtr first = ReadImageFile(entries_.front().name);
  if (!first) return false;
  width_ = firstWidth_ = first->Width();
  height_ = firstHeight_ = first->Height();
  aspect_ = height_ > 0 ? double(width_) / height_ : 0;
  // A 1440 x 1080 image with a pixel aspect of 1.3333 gives 1.7778. A value that isn't a positive
  // number leaves the pixels square.
  if (const double pixelAspect = std::atof(first->FindMeta("pixelAspect").c_str()); pixelAspect > 0)
    aspect_ *= pixelAspect;
  frameRate_ = StatedFrameRate(*first);
  return true;
}

OpenConfirmation IFLReader::ConfirmOpen(ReaderPrompts& prompts, std::string& name) {
  using Answer = ReaderPrompts::Answer;
  using Buttons = ReaderPrompts::Buttons;
  if (pending_ == Pending::Nothing) return OpenConfirmation::Proceed;
  const std::string caption = Translate("Moravelle Image Sequence Reader");
  const Buttons buttons = pending_ == Pending::ImagesMoved ? Buttons::YesNoCancel : Buttons::OkCancel;

  // Starting from Yes sends an unwritten list straight to the loop below; a rewrite that was
  // agreed to but failed gets there too.
  Answer answer = Answer::Yes;
  if (pending_ == Pending::ImagesMoved) {
    answer =
        prompts.Ask(Translate("The IFL's images are not at their original locations,\rbut have been found with the "
                              "IFL itself. \rRe-write the IFL?"),
                    caption, buttons);
    if (answer == Answer::Yes && WriteList(pendingPath_)) {
      pending_ = Pending::Nothing;
      return OpenConfirmation::Proceed;
    }
  }
  while (answer == Answer::Yes) {
    answer = prompts.Ask(Translate("The IFL file could not be written, select a new location?\r"), caption, buttons);
    if (answer != Answer::Yes) break;
    const auto chosen = prompts.ChooseSaveFile(Translate("Select IFL to create"), "IFL File", pendingPath_);
    if (!chosen) break;
    if (WriteList(*chosen)) {
      name = *chosen;
      pending_ = Pending::Nothing;
      return OpenConfirmation::Renamed;
    }
  }
  // Cancel abandons the shot. Declining the rewrite, or closing the file dialog, proceeds with the
  // entries in memory.
  return answer == Answer::Cancel ? OpenConfirmation::Abandon : OpenConfirmation::Proceed;
}

// The failures differ: an index without an entry gives a blank frame, an unreadable image gives
// null, and one of the wrong size gives a warning frame, or null while the shot has no size.
ImgPtr IFLReader::GetFrame(int frame, const FetchOptions& options) {
  const int index = frame > 0 && FrameCount() == 1 ? 0 : frame;
  if (!HasEntry(index)) return BlankFrame();
  IFLEntry& entry = entries_[index];
  const ImgPtr image = ReadImageFile(entry.name, options);
  if (!image) return nullptr;
  CopyFrameMetadata(image.get(), index);
  {
    // Just the size is written under the lock, so that slow file reading doesn't hold up other
    // threads.
    const std::lock_guard lock(sizeMutex_);
    entry.width = image->Width();
    entry.height = image->Height();
  }
  if (image->Width() == width_ && image->Height() == height_) return image;
  ReportReadError(entry.name, StringPrintf("The image is %d x %d, the shot %d x %d", image->Width(), image->Height(),
                                           width_, height_));
  return width_ && height_ ? MakeWarningFrame(LoadInterfaceIcon("WrongSizeWarning"), width_, height_) : nullptr;
}

bool IFLReader::FrameSizeDiffers(int frame) const {
  if (!HasEntry(frame)) return false;
  const IFLEntry entry = Entry(frame);
  return entry.width > 0 && entry.height > 0 && (entry.width != firstWidth_ || entry.height != firstHeight_);
}

std::string IFLReader::FrameFileName(int frame) const { return HasEntry(frame) ? entries_[frame].name : std::string(); }

bool IFLReader::ParseList(const std::string& listPath) {
  const auto text = ReadWholeFile(listPath);
  if (!text) return false;
  std::vector<std::string> lines = Split(*text, '\n');
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  for (std::string& line : lines) {
    // A directive must match the whole line; its place in kDirectives is the pad mode, and the
    // last one wins. Other lines that start with a semicolon are ignored, and WriteList doesn't
    // bring them back.
    if (!line.starts_with(';'))
      entries_.push_back({std::move(line)});
    else if (const auto directive = std::ranges::find(kDirectives, line); directive != std::end(kDirectives))
      padMode_ = PadMode(directive - kDirectives);
  }
  listPath_ = listPath;
  return true;
}

bool IFLReader::WriteList(const std::string& listPath) const {
  std::string text(kDirectives[int(padMode_)]);
  if (!text.empty()) text += '\n';
  for (const IFLEntry& entry : entries_) text += entry.name + '\n';
  return WriteWholeFile(listPath, text);
}

void IFLReader::SurveySizes() {
  // Workers may be reading frames, and recording their sizes, meanwhile: an entry's size is read and written whole,
  // under the lock, and the images are read outside it.
  width_ = height_ = 0;
  for (int index = 0; index < FrameCount(); ++index) {
    IFLEntry entry = Entry(index);
    if (entry.width == 0 || entry.height == 0) {
      const ImgPtr image = ReadImageFile(entry.name);
      entry.width = image ? image->Width() : 0;
      entry.height = image ? image->Height() : 0;
      const std::lock_guard lock(sizeMutex_);
      entries_[size_t(index)].width = entry.width;
      entries_[size_t(index)].height = entry.height;
    }
    width_ = std::max(width_, entry.width);
    height_ = std::max(height_, entry.height);
  }
  aspect_ = height_ ? double(width_) / height_ : 0;
  const std::lock_guard lock(sizeMutex_);
  // Images of 1920 x 1080 and 2048 x 858 make a shot of 2048 x 1080, from which both differ, so
  // the mode becomes Pad. An unreadable image, at 0 x 0 beside readable ones, has the same effect;
  // equal sizes end the padding.
  const auto smaller = [this](const IFLEntry& entry) { return entry.width != width_ || entry.height != height_; };
  padMode_ = std::ranges::any_of(entries_, smaller) ? PadMode::Pad : PadMode::None;
}

IFLEntry IFLReader::Entry(int index) const {
  const std::lock_guard lock(sizeMutex_);
  return entries_.at(index);
}

// An index equal to the frame count appends. The editing methods take no lock, and inserting can
// move the entry that GetFrame refers to during its read, so callers must keep frame reads away
// meanwhile.
void IFLReader::InsertEntry(int index, const std::string& name) {
  if (index < 0 || index > FrameCount()) throw std::out_of_range("IFLReader::InsertEntry: index out of range");
  entries_.insert(entries_.begin() + index, {name});
}

void IFLReader::RemoveEntry(int index) {
  if (!HasEntry(index)) throw std::out_of_range("IFLReader::RemoveEntry: index out of range");
  entries_.erase(entries_.begin() + index);
}

void IFLReader::SwapEntries(int i, int j) {
  // Equal indices return before the range check, so they never throw.
  if (i == j) return;
  if (!HasEntry(i) || !HasEntry(j)) throw std::out_of_range("IFLReader::SwapEntries: index out of range");
  std::swap(entries_[i], entries_[j]);
}
