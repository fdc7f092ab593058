/*
 * Finds the matte image for a frame and copies it into the frame's alpha plane. The constructor
 * turns a named alpha file or the suffix preference into a path head and tail, with a naming
 * scheme for each mode, and ScanFolder checks that numbered files fit between them. AlphaFileFor
 * later puts a frame's number between that head and tail, and Apply loads the result. The mode
 * stays None unless the search succeeds, which turns the lookups off.
 */
#include "engine/formats/alpha_sequence.h"

#include "core/base/files.h"
#include "core/base/paths.h"
#include "core/base/strings.h"
#include "core/prefs/ids/footage_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/formats/image_file.h"
#include "engine/formats/reader.h"

AlphaSequenceMode AlphaSequenceModeFor(char readerCode) {
  if (readerCode == kReaderImageList) return AlphaSequenceMode::ImageSequence;
  return readerCode == kReaderDng ? AlphaSequenceMode::DngSequence : AlphaSequenceMode::Movie;
}

AlphaSequenceLoader::AlphaSequenceLoader(const std::string& shotFile, AlphaSequenceMode mode,
                                         const std::string& alphaFile)
    : explicit_(!alphaFile.empty()) {
  if (shotFile.empty() && !explicit_) return;
  const std::string suffixText = PrefText(Pref::alphaSuffix);
  // The preference holds a name part and an optional extension: _alpha.png gives _alpha and .png.
  const PathParts suffix = SplitPath(suffixText);
  const bool named = explicit_ && FileExists(alphaFile), suffixed = !suffixText.empty();
  bool found = false;
  // A named file that doesn't exist ends the search for an image sequence, while the DNG and movie
  // modes go on to the suffix.
  switch (mode) {
    case AlphaSequenceMode::ImageSequence:
      found = explicit_ ? named && InitFromAlphaFile(alphaFile)
                        : suffixed && InitFromSuffix(shotFile, suffix.name, suffix.extension);
      break;
    case AlphaSequenceMode::DngSequence:
      found = (named || suffixed) && InitDng(shotFile, named ? alphaFile : "", suffix.name, suffix.extension);
      break;
    case AlphaSequenceMode::Movie:
      found = named ? InitFromAlphaFile(alphaFile) : suffixed && InitMovie(shotFile, suffix.name, suffix.extension);
      break;
    case AlphaSequenceMode::None: break;
  }
  if (found) mode_ = mode;
}

bool AlphaSequenceLoader::ScanFolder(std::string head, std::string tail) {
  head_ = std::move(head);
  tail_ = std::move(tail);
  // Without a slash rfind gives npos, and adding 1 wraps to 0: the whole head is then a file name,
  // looked for in the current folder.
  const size_t nameStart = head_.rfind('/') + 1;
  // The fallback for frames past the last alpha file is the highest numbered one above 0: a lone file numbered 0 is
  // that frame's alone.
  int64_t highest = 0;
  bool matched = false;
  for (const FolderEntry& file : ListFolder(nameStart ? head_.substr(0, nameStart) : ".")) {
    const std::string_view digits = DigitsBetween(file.name, std::string_view(head_).substr(nameStart), tail_);
    const std::optional<int64_t> number = ParseInt64(digits);
    if (!number || *number < 0) continue;
    matched = true;
    if (*number > highest) {
      highest = *number;
      // Kept as text, because the padding is part of the file name.
      highestDigits_ = digits;
    }
  }
  return matched;
}

bool AlphaSequenceLoader::ScanAroundDigitRun(const std::string& path) {
  const auto run = LastLongDigitRun(path);
  return run && ScanFolder(path.substr(0, run->start), path.substr(run->start + run->count));
}

bool AlphaSequenceLoader::InitFromAlphaFile(const std::string& alphaFile) {
  const PathParts parts = SplitPath(alphaFile);
  const auto [stem, digits] = SplitTrailingDigits(parts.name);
  // For a movie this file belongs to frame 0: with m_0101.png, frame 5 takes m_0106.png.
  first_ = ParseInt(digits).value_or(0);
  width_ = int(digits.size());
  return !digits.empty() && ScanFolder(parts.drive + parts.folder + stem, parts.extension);
}

bool AlphaSequenceLoader::InitFromSuffix(const std::string& shotFile, const std::string& suffix,
                                         const std::string& extension) {
  const PathParts shot = SplitPath(shotFile);
  auto [stem, digits] = SplitTrailingDigits(shot.name);
  // The suffix goes before a closing dot: shot.0012.exr with _alpha looks for shot_alpha.0012.exr.
  stem.insert(stem.size() - stem.ends_with('.'), suffix);
  return !digits.empty() && ScanFolder(shot.drive + shot.folder + stem, extension.empty() ? shot.extension : extension);
}

bool AlphaSequenceLoader::InitDng(const std::string& shotFile, const std::string& alphaFile, const std::string& suffix,
                                  const std::string& extension) {
  const auto run = LastLongDigitRun(shotFile);
  if (!run) return false;
  imageDigits_ = *run;
  if (!alphaFile.empty()) return ScanAroundDigitRun(alphaFile);

  // clip_000123.dng goes with clip_000123_alpha.png, or else with clip_alpha_000123.png.
  const std::string type = extension.empty() ? ".png" : extension, before = shotFile.substr(0, run->start);
  std::string after = shotFile.substr(run->start + run->count);
  after = after.substr(0, after.rfind('.'));
  if (ScanFolder(before, after + suffix + type)) return true;
  // This is 1 when the suffix opens with a separator, which then moves to its end: clip_ and
  // _alpha make clip_alpha_. A plain alpha would lead to clip_alpha000123.png.
  const size_t separator = suffix.find_first_of(" -._") == 0;
  return ScanFolder(before + suffix.substr(separator) + after + suffix.substr(0, separator), type);
}

bool AlphaSequenceLoader::InitMovie(const std::string& shotFile, const std::string& suffix,
                                    const std::string& extension) {
  const PathParts shot = SplitPath(shotFile);
  const std::string head = shot.drive + shot.folder + shot.name + suffix;
  // A movie's name gives no frame number to copy, so widths are tried from the narrowest, and the
  // first with a file numbered 0 or 1 settles the padding.
  for (int width = 1; width <= 6; ++width)
    if (ProbeMovieName(head, extension, width)) return ScanFolder(head, extension);
  return false;
}

bool AlphaSequenceLoader::ProbeMovieName(const std::string& base, const std::string& extension, int width) {
  for (int first = 0; first <= 1; ++first) {
    if (!FileExists(base + StringPrintf("%0*d", width, first) + extension)) continue;
    width_ = width;
    first_ = first;
    return true;
  }
  return false;
}

std::string AlphaSequenceLoader::Padded(int number) const { return StringPrintf("%0*d", width_, number); }

std::string AlphaSequenceLoader::AlphaFileFor(int frame, const std::string& frameFile) const {
  std::string digits;
  switch (mode_) {
    case AlphaSequenceMode::None: return {};
    case AlphaSequenceMode::ImageSequence: digits = FileNameDigits(frameFile); break;
    case AlphaSequenceMode::DngSequence:
      // substr throws when its start is past the end, so the start is clamped for a shorter path.
      digits = frameFile.substr(std::min(imageDigits_.start, frameFile.size()), imageDigits_.count);
      break;
    case AlphaSequenceMode::Movie: digits = Padded(first_ + frame); break;
  }
  // A frame missing inside the sequence falls back to the highest number too, not just one past
  // its end.
  for (const std::string& number : {digits, highestDigits_})
    if (std::string path = head_ + number + tail_; FileExists(path)) return path;
  return {};
}

bool AlphaSequenceLoader::Apply(int frame, const std::string& frameFile, ImgBuffer& image) const {
  if (!explicit_ && image.HasAlpha()) return false;
  const std::string alphaFile = AlphaFileFor(frame, frameFile);
  return !alphaFile.empty() && ApplyAlphaFile(alphaFile, image);
}

bool ApplyAlphaFile(const std::string& alphaFile, ImgBuffer& image) {
  const ImgPtr matte = ReadImageFile(alphaFile);
  const int width = image.Width();
  // Checked before the alpha plane is allocated, so a refused matte leaves the image as it was.
  if (!matte || matte->Width() != width || matte->Height() != image.Height()) return false;
  image.AllocateAlpha();
  std::vector<uint8_t> row(size_t(width) * 3);
  for (int y = 0; y < image.Height(); ++y) {
    if (!matte->GetMonoRow8(0, y, width, row.data())) {
      matte->GetRow8(0, y, width, row.data());
      // Packs in place: the green sample read at 3x + 1 is always ahead of the byte written at x,
      // so nothing is overwritten before it is read.
      for (int x = 0; x < width; ++x) row[x] = row[3 * x + 1];
    }
    image.WriteAlphaSpan(0, y, width, row.data());
  }
  return true;
}
