// The start screen's pictures: the user's own, found in the "Custom Splash" folders, decoded at full and half size,
// and the mixes of a cross-fade from one to the next.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

class AlphaBitmap;

/// An in-memory BMP file image: a 54-byte header, then the rows from the bottom up. 24-bit rows hold blue, green, red
/// and are padded to a multiple of 4 bytes; 32-bit rows hold 4 bytes a pixel.
class Dib {
 public:
  static constexpr int kHeaderBytes = 54;

  /// Black pixels; alpha 0 in a 32-bit image.
  Dib(int width, int height, int bitCount);

  int Width() const { return width_; }
  int Height() const { return height_; }
  int BitCount() const { return bitCount_; }
  int Stride() const { return Stride(width_, bitCount_); }
  static int Stride(int width, int bitCount) { return bitCount == 24 ? (width * 3 + 3) & ~3 : width * 4; }
  /// Stored row `row`, 0 being the bottom one.
  uint8_t* Row(int row) { return bytes_.data() + kHeaderBytes + size_t(row) * size_t(Stride()); }
  const uint8_t* Row(int row) const { return bytes_.data() + kHeaderBytes + size_t(row) * size_t(Stride()); }
  /// The whole file image.
  std::span<const uint8_t> Bytes() const { return bytes_; }

 private:
  int width_, height_, bitCount_;
  std::vector<uint8_t> bytes_;
};
using DibPtr = std::unique_ptr<Dib>;

/// Whether picture `a` comes before `b`: by file name without its extension, comparing bytes, a stem that begins
/// another first.
bool SplashStemLess(const std::string& a, const std::string& b);

/// Appends the full paths of the ".jpg" files (that case only) of the folder itself; nothing when it is missing.
void AddCustomSplashFolder(const std::string& folder, std::vector<std::string>& paths);

/// The pictures of the "Custom Splash" folder beside the program and of the one in the per-user folder, which is made
/// when nothing is there, in `SplashStemLess` order.
std::vector<std::string> FindCustomSplashPictures();

inline constexpr int kBuiltInSplashWidth = 3840, kBuiltInSplashHeight = 2160;
/// The program's own picture: a baseline colour JPEG of kBuiltInSplashWidth x kBuiltInSplashHeight pixels, all its
/// bytes.
std::span<const uint8_t> BuiltInSplashJpeg();
/// A 24-bit picture of it, decoded as a custom file is; the first one after PrepareStartScreenPictures is the one
/// decoded there.
DibPtr DecodeBuiltInSplashPicture();
/// Starts decoding the program's own picture and drawing the logo at both densities on a thread of their own, so that
/// a start screen opened soon after finds them made: the same pixels, without holding up the program's start.
void PrepareStartScreenPictures();
/// Lets the picture made ahead go unused, once the user's own pictures show instead.
void ForgetPreparedSplashPicture();

/// The logo, 32-bit with its colour multiplied by alpha: kSplashLogoWidth x kSplashLogoHeight pixels, or twice that
/// each way at double density.
inline constexpr int kSplashLogoWidth = 779, kSplashLogoHeight = 135;
const Dib& SplashLogo(bool doubleDensity);

/// A 24-bit picture of the file's bytes as they are stored (a camera's orientation tag is not applied), or null when
/// they can't be decoded; the built-in picture when the file is empty, missing or can't be read whole.
DibPtr LoadSplashPicture(const std::string& path);

/// Half the width and height, each channel the mean of a 2 x 2 block, truncated; 32-bit pixels get alpha 255. The
/// sizes must be even, or the result is null; a depth other than 24 or 32 bits stops the program.
DibPtr HalveDIB(const Dib& image);

/// A 32-bit mix of the 24-bit pictures `a` and `b`, of one size: each channel (a × (255 − weight) + b × weight) >> 8,
/// alpha 255, with red in the first byte when `redFirst`. Rows are mixed in parallel. Null for pictures of different
/// sizes; another depth stops the program.
DibPtr MixSplashImages(const Dib& a, const Dib& b, int weight, bool redFirst);

/// The interface image of a picture at normal and double density.
std::shared_ptr<AlphaBitmap> MakeSplashBitmap(const Dib& half, const Dib& full);
