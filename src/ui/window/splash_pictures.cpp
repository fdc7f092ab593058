#include "ui/window/splash_pictures.h"

#include <algorithm>
#include <cstring>

#include "core/base/files.h"
#include "core/base/folders.h"
#include "core/base/parallel.h"
#include "core/base/paths.h"
#include "core/image/img_buffer.h"
#include "core/os/file_system.h"
#include "engine/formats/image_file.h"
#include "widgets/paint/bitmap.h"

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

DibPtr LoadSplashPicture(const std::string& path) {
  if (FileLength(path) < 1) return nullptr;
  const ImgPtr image = ReadImageFile(path);
  if (!image || image->Width() < 1 || image->Height() < 1 || image->IsMono() || image->Depth() != kDepth8)
    return nullptr;
  auto dib = std::make_unique<Dib>(image->Width(), image->Height(), 24);
  // The picture's top row becomes the last stored row; the samples of an 8-bit buffer are blue, green, red already.
  for (int y = 0; y < image->Height(); ++y) image->GetRow8(0, y, image->Width(), dib->Row(image->Height() - 1 - y));
  return dib;
}

DibPtr HalveDIB(const Dib& image) {
  const int bits = image.BitCount();
  if ((bits != 24 && bits != 32) || image.Width() % 2 || image.Height() % 2) return nullptr;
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
  if (a.BitCount() != 24 || b.BitCount() != 24 || a.Width() != b.Width() || a.Height() != b.Height()) return nullptr;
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
