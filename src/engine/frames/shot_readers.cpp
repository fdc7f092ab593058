#include "engine/frames/shot_readers.h"

#include <strings.h>
#include <cstdio>

#include "core/base/files.h"
#include "core/base/paths.h"
#include "core/image/placeholder_buffers.h"
#include "core/prefs/ids/footage_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/formats/baff_reader.h"
#include "engine/formats/dng_reader.h"
#include "engine/formats/ifl_reader.h"
#include "engine/movie/qt_reader.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/scene_db.h"
#include "scene/items/shot_access.h"

namespace {

constexpr std::string_view kEmptyShotPrefix = "empty_shot_";
constexpr int kStandInWidth = 1920, kStandInHeight = 1080, kStandInFrames = 10;
/// The dark grey of footage that could not be read, 0x00RRGGBB.
constexpr uint32_t kMissingColor = 0x1F1F1F;

// A static inside a function is built on first use, so a client that installs itself during static
// initialization finds it ready.
RawMovieOpener& RawOpener() {
  static RawMovieOpener opener;
  return opener;
}

thread_local std::string rawOpenFailure;

/// Missing or unreadable footage: ten grey frames.
class NullReader final : public Reader {
 public:
  explicit NullReader(double rate) : rate_(rate) {}
  bool Open(const std::string&) override { return true; }
  int Width() const override { return kStandInWidth; }
  int Height() const override { return kStandInHeight; }
  double FrameRate() const override { return rate_; }
  double ImageAspect() const override { return double(kStandInWidth) / kStandInHeight; }
  int FrameCount() const override { return kStandInFrames; }
  char FormatCode() const override { return kReaderNoFile; }
  // The frame number is ignored, so any index gives a grey image, even one past the tenth.
  ImgPtr GetFrame(int, const FetchOptions&) override {
    return std::make_shared<EmptyImgBuffer>(kStandInWidth, kStandInHeight, kMissingColor);
  }

 private:
  double rate_;
};

/// A shot without footage, whose name holds its size, aspect, length and rate.
class EmptyReader final : public Reader {
 public:
  bool Open(const std::string& path) override {
    // The extension is joined on again because the values contain dots: a name ending in "_23.976"
    // would otherwise lose ".976" from its rate.
    const std::string name = std::string(SplitPathAtLastDot(path).name) + SplitPathAtLastDot(path).extension;
    int width = 0, height = 0, frames = 0;
    double aspect = 0, rate = 0;
    // Whatever follows the fifth value, an extension say, is no part of the shot.
    if (std::sscanf(name.c_str(), "empty_shot_%d_%d_%lg_%d_%lg", &width, &height, &aspect, &frames, &rate) != 5)
      return false;
    // Checked before any member is set, so a rejected name leaves the reader's defaults in place.
    if (width <= 0 || height <= 0 || frames <= 0 || width > 65536 || height > 65536) return false;
    width_ = width;
    height_ = height;
    frames_ = frames;
    rate_ = rate;
    // A negative aspect is that of a pixel: 1440 x 1080 with -1.3333 gives 1.3333 * 1.3333, about
    // 1.778.
    aspect_ = aspect < 0 ? double(width) / height * -aspect : aspect;
    return true;
  }
  int Width() const override { return width_; }
  int Height() const override { return height_; }
  double FrameRate() const override { return rate_; }
  double ImageAspect() const override { return aspect_; }
  int FrameCount() const override { return frames_; }
  char FormatCode() const override { return kReaderEmptyShot; }
  int ThreadingMode() const override { return 1; }
  ImgPtr GetFrame(int, const FetchOptions&) override { return EmptyImgBuffer::Create(width_, height_); }

 private:
  int width_ = kStandInWidth, height_ = kStandInHeight, frames_ = kStandInFrames;
  double aspect_ = 16.0 / 9, rate_ = 24;
};

ReaderPtr MakeNullReader(const std::string& path, double rate) {
  auto reader = std::make_unique<NullReader>(rate);
  if (!path.empty()) {
    reader->SetFileName(path);
    reader->Open(path);
  }
  return reader;
}

/// Opens `reader` on the file; null when it fails.
ReaderPtr TryOpen(ReaderPtr reader, const std::string& path, bool indexes = true) {
  // Set before Open, which may need it; empty shots pass false, having no file to index.
  if (indexes) reader->SetWriteIndex(PrefBool(Pref::writeIndex));
  reader->SetFileName(path);
  return reader->Open(path) ? std::move(reader) : nullptr;
}

// Copied into a string because strcasecmp needs terminated text, which a string_view does not
// promise.
bool Is(std::string_view extension, const char* wanted) {
  return strcasecmp(std::string(extension).c_str(), wanted) == 0;
}

}  // namespace

// The extension includes its dot, so ".mp4" is compared with "*.mp4" after the star. Entries in
// brackets do not begin with a star and never match.
bool IsMovieExtension(std::string_view extension) {
  std::string_view patterns = kMoviePatterns;
  while (!patterns.empty()) {
    const size_t end = patterns.find(';');
    const std::string_view pattern = patterns.substr(0, end);
    // The length test comes first, so pattern[0] is read only when the pattern has at least one
    // character.
    if (pattern.size() == extension.size() + 1 && pattern[0] == '*' &&
        strncasecmp(pattern.data() + 1, extension.data(), extension.size()) == 0)
      return true;
    if (end == std::string_view::npos) break;
    patterns.remove_prefix(end + 1);
  }
  return false;
}

// Looks only at the part after the last slash, so a folder with this prefix does not count.
bool IsEmptyShotName(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  return path.substr(slash == std::string_view::npos ? 0 : slash + 1).starts_with(kEmptyShotPrefix);
}

// %lg keeps six significant digits, so an aspect of 16:9 is written as 1.77778. For example, 1920,
// 1080, -1, 100, 24 gives "empty_shot_1920_1080_-1_100_24".
std::string EmptyShotName(int width, int height, double aspect, int frames, double rate) {
  char name[160];
  std::snprintf(name, sizeof name, "empty_shot_%d_%d_%lg_%d_%lg", width, height, aspect, frames, rate);
  return name;
}

// Nothing locks the opener, so it must be installed before other threads start to open readers.
void SetRawMovieOpener(RawMovieOpener opener) { RawOpener() = std::move(opener); }

const std::string& LastRawOpenFailure() { return rawOpenFailure; }

ReaderPtr MakeShotReader(const std::string& path) {
  const double rate = PrefDouble(Pref::defaultFPS);
  if (path.empty()) return std::make_unique<NullReader>(rate);
  const std::string extension = SplitPath(path).extension;

  // A name with the prefix that does not parse goes on below, so a real file of that name can
  // still be opened.
  if (IsEmptyShotName(path)) {
    auto reader = std::make_unique<EmptyReader>();
    if (ReaderPtr opened = TryOpen(std::move(reader), path, false)) return opened;
  }
  if (!FileExists(path)) return MakeNullReader(path, rate);

  // With the preference off, or when DNGReader fails, the file goes on to IFLReader, as .dng is
  // not among the movie patterns.
  if (Is(extension, ".dng") && PrefBool(Pref::cinemaDNGrules))
    if (ReaderPtr reader = TryOpen(std::make_unique<DNGReader>(), path)) return reader;
  const char host = Is(extension, ".mxf") ? 'A' : Is(extension, ".braw") ? 'B' : Is(extension, ".r3d") ? 'R' : 0;
  if (host) {
    // Reset before each attempt, so an earlier reason does not outlive a success. A null result
    // does not end the search: these extensions are movie patterns, so QTReader is tried next.
    rawOpenFailure = RawOpener() ? "" : "no frame host is installed for camera raw movies";
    if (RawOpener())
      if (ReaderPtr reader = RawOpener()(host, path, rawOpenFailure)) return reader;
  }
  if (Is(extension, ".baff"))
    if (ReaderPtr reader = TryOpen(std::make_unique<BAFFReader>(), path)) return reader;

  // .ifl is listed among the movie patterns but goes to IFLReader, like the extensions that are
  // not listed.
  if (!IsMovieExtension(extension) || Is(extension, ".ifl")) {
    if (ReaderPtr reader = TryOpen(std::make_unique<IFLReader>(), path)) return reader;
  } else if (ReaderPtr reader = TryOpen(std::make_unique<QTReader>(), path)) {
    return reader;
  }
  return MakeNullReader(path, rate);
}

ReaderPtr OpenReaderByName(std::string& path) {
  // A shot without a file stands in at the default frame rate, as the factory makes it.
  if (path.empty()) return MakeShotReader(path);
  // A pooled reader is used only while it is up to date; otherwise it is dropped and the file is
  // opened afresh.
  ReaderPtr reader = ReaderPool::Instance().Take(path);
  if (!reader || !reader->IsUpToDate()) {
    reader = MakeShotReader(path);
    if (!reader) return nullptr;
  }
  if (!reader->FileName().empty()) path = reader->FileName();
  reader->SetPool(&ReaderPool::Instance());
  return reader;
}

ReaderPtr OpenShotReader(const MrvI& scene, int shot, std::string& path) {
  const Scene& db = Db(scene);
  if (path.empty()) return MakeShotReader(path);
  // Applies only to a named file that is gone, with the preference on. Without a saved size the
  // path is opened as usual and ends as grey frames.
  if (!IsEmptyShotName(path) && shot >= 0 && !FileExists(path) && PrefBool(Pref::keepMissingRez)) {
    const int width = db.Get<int>(SHOT, shot, SHOT_SAVED_WIDTH), height = db.Get<int>(SHOT, shot, SHOT_SAVED_HEIGHT);
    if (width > 0 && height > 0) {
      std::string name = EmptyShotName(width, height, db.Get<double>(SHOT, shot, SHOT_REFASP),
                                       db.Get<int>(SHOT, shot, SHOT_FRAMECNT) * Shots(scene).GetShotFieldFactor(shot),
                                       db.Get<double>(SHOT, shot, SHOT_RATE));
      // The made-up name is a local variable, so the caller's path still names the missing file.
      return OpenReaderByName(name);
    }
  }
  return OpenReaderByName(path);
}
