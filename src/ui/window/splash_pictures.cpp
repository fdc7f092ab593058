#include "ui/window/splash_pictures.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <future>
#include <mutex>
#include <system_error>

#include "core/base/files.h"
#include "core/base/folders.h"
#include "core/base/parallel.h"
#include "core/base/paths.h"
#include "core/image/img_buffer.h"
#include "core/os/assertion.h"
#include "core/os/file_system.h"
#include "engine/formats/image_file.h"
#include "widgets/paint/bitmap.h"

// The built-in picture's bytes, compiled in from built_in_splash.jpg.
extern const unsigned char kBuiltInSplashJpeg[];
extern const size_t kBuiltInSplashJpegSize;

namespace {

void PutLE(std::vector<uint8_t>& bytes, size_t offset, uint32_t value, int size) {
  for (int index = 0; index < size; ++index) bytes[offset + size_t(index)] = uint8_t(value >> (8 * index));
}

std::string Stem(const std::string& path) { return ReplaceExtension(FileNameOf(path), ""); }

/// Fills the rows of a mix: every pixel of rows first .. first + count − 1.
class SplashMixTask : public ParallelTask {
 public:
  SplashMixTask(Dib& destination, const Dib& a, const Dib& b, int weight, bool redFirst)
      : destination_(destination), a_(a), b_(b), weightA_(255 - weight), weightB_(weight), redFirst_(redFirst) {}

  void Run(int first, int count, int) override {
    for (int row = first; row < first + count; ++row) {
      uint8_t* out = destination_.Row(row);
      const uint8_t* s = a_.Row(row);
      const uint8_t* t = b_.Row(row);
      for (int x = 0; x < destination_.Width(); ++x, out += 4, s += 3, t += 3) {
        const uint8_t mix0 = uint8_t((s[0] * weightA_ + t[0] * weightB_) >> 8);
        const uint8_t mix1 = uint8_t((s[1] * weightA_ + t[1] * weightB_) >> 8);
        const uint8_t mix2 = uint8_t((s[2] * weightA_ + t[2] * weightB_) >> 8);
        out[0] = redFirst_ ? mix2 : mix0;
        out[1] = mix1;
        out[2] = redFirst_ ? mix0 : mix2;
        out[3] = 255;
      }
    }
  }

 private:
  Dib& destination_;
  const Dib &a_, &b_;
  int weightA_, weightB_;
  bool redFirst_;
};

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

/// How much of a pixel lies inside a shape whose signed distance from the pixel's centre is `distance` pixels.
float Coverage(float distance) { return Clamp01(0.5f - distance); }

/// A 24-bit picture of JPEG bytes as they are stored, its top row stored last; null unless they decode to colour.
DibPtr DecodeSplashJpeg(std::span<const uint8_t> bytes, const std::string& name) {
  const ImgPtr image = DecodeJPEGAsStored(bytes, name);
  if (!image || image->Width() < 1 || image->Height() < 1 || image->IsMono() || image->Depth() != kDepth8)
    return nullptr;
  auto dib = std::make_unique<Dib>(image->Width(), image->Height(), 24);
  // The samples of an 8-bit buffer are blue, green, red already.
  for (int y = 0; y < image->Height(); ++y) image->GetRow8(0, y, image->Width(), dib->Row(image->Height() - 1 - y));
  return dib;
}

/// The logo at `scale` pixels a point: a lens ring round a tracker's cross, and a track of points on its way across,
/// white on clear.
Dib MakeSplashLogo(int scale) {
  Dib dib(kSplashLogoWidth * scale, kSplashLogoHeight * scale, 32);
  const float s = float(scale);
  struct Dot {
    float x, y, radius;
  };
  std::vector<Dot> dots;
  for (int index = 0; index < 9; ++index) {
    const float x = 170 + index * 73.0f;
    dots.push_back({x, 67 - 34 * std::sin((x - 170) / 590 * 3.14159f), 11 - index * 0.8f});
  }
  for (int y = 0; y < dib.Height(); ++y) {
    uint8_t* row = dib.Row(dib.Height() - 1 - y);
    for (int x = 0; x < dib.Width(); ++x) {
      // The pixel's centre in points, and each shape's distance from it in pixels.
      const float px = (float(x) + 0.5f) / s, py = (float(y) + 0.5f) / s;
      const float ring = std::abs(std::hypot(px - 67, py - 67) - 51) - 7;
      const float bar = std::max(std::abs(px - 67) - 3, std::abs(py - 67) - 20);
      const float post = std::max(std::abs(py - 67) - 3, std::abs(px - 67) - 20);
      float alpha = std::max({Coverage(ring * s), Coverage(bar * s), Coverage(post * s)});
      for (const Dot& dot : dots)
        alpha = std::max(alpha, Coverage((std::hypot(px - dot.x, py - dot.y) - dot.radius) * s));
      const float floor = std::max(std::abs(py - 124) - 2, std::abs(px - 465) - 295);
      alpha = std::max(alpha, 0.6f * Coverage(floor * s));
      // Colour multiplied by alpha.
      const uint8_t level = uint8_t(std::lround(alpha * 255));
      uint8_t* pixel = row + x * 4;
      pixel[0] = pixel[1] = pixel[2] = pixel[3] = level;
    }
  }
  return dib;
}

}  // namespace

Dib::Dib(int width, int height, int bitCount)
    : width_(width),
      height_(height),
      bitCount_(bitCount),
      bytes_(size_t(kHeaderBytes) + size_t(Stride(width, bitCount)) * size_t(height)) {
  bytes_[0] = 'B', bytes_[1] = 'M';
  PutLE(bytes_, 2, uint32_t(bytes_.size()), 4);
  PutLE(bytes_, 10, kHeaderBytes, 4);
  PutLE(bytes_, 14, 40, 4);
  PutLE(bytes_, 18, uint32_t(width), 4);
  PutLE(bytes_, 22, uint32_t(height), 4);
  PutLE(bytes_, 26, 1, 2);
  PutLE(bytes_, 28, uint32_t(bitCount), 2);
}

bool SplashStemLess(const std::string& a, const std::string& b) {
  // std::string compares bytes as unsigned characters, and a prefix first.
  return Stem(a) < Stem(b);
}

void AddCustomSplashFolder(const std::string& folder, std::vector<std::string>& paths) {
  if (!IsDirectory(folder)) return;
  for (const FolderEntry& entry : ListFolder(folder))
    if (!entry.isFolder && entry.name.size() > 4 && entry.name.ends_with(".jpg"))
      paths.push_back(MakePath(folder, entry.name));
}

std::vector<std::string> FindCustomSplashPictures() {
  constexpr char kFolderName[] = "Custom Splash";
  std::vector<std::string> paths;
  AddCustomSplashFolder(MakePath(BundleParentFolder(), kFolderName), paths);
  // The user's own folder is made where it is missing, so that users find a place for their pictures.
  const std::string own = MakePath(ApplicationFolder(), kFolderName);
  if (FileExists(own) || IsDirectory(own))
    AddCustomSplashFolder(own, paths);
  else
    CreateDirectories(own);
  std::ranges::stable_sort(paths, SplashStemLess);
  return paths;
}

std::span<const uint8_t> BuiltInSplashJpeg() { return {kBuiltInSplashJpeg, kBuiltInSplashJpegSize}; }

namespace {

constexpr char kBuiltInSplashName[] = "built-in start screen picture";

std::mutex& PreparedLock() {
  static std::mutex lock;
  return lock;
}

std::future<DibPtr>& PreparedSplashPicture() {
  static std::future<DibPtr> picture;
  return picture;
}

}  // namespace

DibPtr DecodeBuiltInSplashPicture() {
  {
    const std::lock_guard lock(PreparedLock());
    if (std::future<DibPtr>& prepared = PreparedSplashPicture(); prepared.valid()) return prepared.get();
  }
  return DecodeSplashJpeg(BuiltInSplashJpeg(), kBuiltInSplashName);
}

void ForgetPreparedSplashPicture() {
  // The thread that makes it lets it go when it is done.
  const std::lock_guard lock(PreparedLock());
  PreparedSplashPicture() = {};
}

void PrepareStartScreenPictures() {
  // The thread is waited for when the program ends.
  static std::future<void> preparing;
  const std::lock_guard lock(PreparedLock());
  if (preparing.valid()) return;
  auto picture = std::make_shared<std::promise<DibPtr>>();
  PreparedSplashPicture() = picture->get_future();
  try {
    preparing = std::async(std::launch::async, [picture] {
      try {
        picture->set_value(DecodeSplashJpeg(BuiltInSplashJpeg(), kBuiltInSplashName));
      } catch (...) {
        // Thrown where the picture is taken, as a decode there would have thrown it.
        picture->set_exception(std::current_exception());
        return;
      }
      // The logos are made once, by whichever thread asks first; the start screen asks after its picture.
      SplashLogo(false);
      SplashLogo(true);
    });
  } catch (const std::system_error&) {
    // No thread to spare: the start screen decodes its picture itself.
    PreparedSplashPicture() = {};
  }
}

const Dib& SplashLogo(bool doubleDensity) {
  static const Dib& normal = *new Dib(MakeSplashLogo(1));
  static const Dib& twice = *new Dib(MakeSplashLogo(2));
  return doubleDensity ? twice : normal;
}

DibPtr LoadSplashPicture(const std::string& path) {
  // A file that is empty, missing or can't be read whole gives its place to the built-in picture.
  const int64_t length = FileLength(path);
  const std::optional<std::string> bytes = length < 1 ? std::nullopt : ReadWholeFile(path);
  if (!bytes || int64_t(bytes->size()) < length) return DecodeBuiltInSplashPicture();
  return DecodeSplashJpeg({reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()}, path);
}

DibPtr HalveDIB(const Dib& image) {
  const int bitc = image.BitCount();
  if (bitc != 24 && bitc != 32) AssertFailed("bitc == 24 || bitc == 32");
  if (image.Width() % 2 || image.Height() % 2) return nullptr;
  const int bits = bitc;
  auto half = std::make_unique<Dib>(image.Width() / 2, image.Height() / 2, bits);
  const int step = bits / 8;
  for (int y = 0; y < half->Height(); ++y) {
    const uint8_t* lower = image.Row(2 * y);
    const uint8_t* upper = image.Row(2 * y + 1);
    uint8_t* out = half->Row(y);
    for (int x = 0; x < half->Width(); ++x, out += step) {
      const int at = 2 * x * step;
      for (int channel = 0; channel < 3; ++channel)
        out[channel] = uint8_t(
            (lower[at + channel] + lower[at + step + channel] + upper[at + channel] + upper[at + step + channel]) >> 2);
      if (step == 4) out[3] = 255;
    }
  }
  return half;
}

DibPtr MixSplashImages(const Dib& a, const Dib& b, int weight, bool redFirst) {
  if (a.BitCount() != 24 || b.BitCount() != 24) AssertFailed("bmih0->biBitCount == 24");
  if (a.Width() != b.Width() || a.Height() != b.Height()) return nullptr;
  auto mix = std::make_unique<Dib>(a.Width(), a.Height(), 32);
  SplashMixTask task(*mix, a, b, std::clamp(weight, 0, 255), redFirst);
  const int rows = a.Height();
  if (const int threads = GetParallelThreadCount(); threads > 0)
    RunParallel(task, rows, std::max(20, rows / (2 * threads)));
  else
    task.Run(0, rows, 0);
  return mix;
}

std::shared_ptr<AlphaBitmap> MakeSplashBitmap(const Dib& half, const Dib& full) {
  auto bitmap = std::make_shared<AlphaBitmap>();
  bitmap->SetImage(half.Bytes(), 255);
  bitmap->SetImage2x(full.Bytes(), 255);
  return bitmap;
}
