// PNG and TIFF files written by the vision library read back through the program's own readers, sample for sample.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "engine/formats/image_file.h"
#include "engine/formats/image_rows.h"
#include "kyrrel/image/image_io.h"
#include "support/core/test_folders.h"

namespace {

// Builds images of random samples in several pixel layouts and sample types, writes each one to a
// temporary file, and reads it back twice. The program's reader is checked pixel by pixel against
// a four-channel view worked out from the source image. The vision library's own reader is then
// checked byte for byte, which helps to tell a bad file from a bad reader.
constexpr FetchOptions kNative{.wantAlpha = 1, .depth = kDepthOfSource};

struct Case {
  const char* name;
  uint32_t format, type;
};

int Channels(uint32_t format) {
  // A format not named here counts as four channels, so a new one with fewer needs its own branch.
  return format == KYR_FORMAT_GREY ? 1 : format == KYR_FORMAT_GREY_ALPHA ? 2 : format == KYR_FORMAT_RGB ? 3 : 4;
}

// Sample k of pixel x of row y as the reader presents it: four channels, grey repeated, alpha full when absent.
template <class Sample>
Sample Expected(const Kyr_Image* image, int y, int x, int k, Sample full) {
  int channels = Channels(image->format);
  // The cast comes before the addition, so the offset counts samples, not bytes: pixel 2 of a
  // 16-bit RGB row starts 6 samples, or 12 bytes, in.
  const auto* row = reinterpret_cast<const Sample*>(image->row_ptrs[y]) + x * channels;
  // The program keeps no alpha of grey images.
  bool alpha = channels == 4;
  // With 8-bit grey and alpha, k = 0, 1 and 2 all give row[0], and k = 3 gives 255 whatever alpha
  // was stored.
  if (k == 3) return alpha ? row[channels - 1] : full;
  return channels <= 2 ? row[0] : row[k];
}

// A failed ASSERT_EQ leaves only this function; the test itself goes on to its next check.
template <class Sample>
void ExpectSame(const Kyr_Image* image, const ImgBuffer& read, Sample full) {
  std::vector<Sample> row;
  for (int y = 0; y < int(image->height); ++y) {
    GetInterleavedRow(read, y, 4, row);
    for (int x = 0; x < int(image->width); ++x)
      for (int k = 0; k < 4; ++k) ASSERT_EQ(row[4 * x + k], Expected<Sample>(image, y, x, k, full)) << y << "," << x;
  }
}

}  // namespace

TEST(VisionLibraryFiles, ReadBackIdenticallyThroughTheProgramsReaders) {
  const Case cases[] = {
      {"a.png", KYR_FORMAT_GREY, KYR_UCHAR}, {"a.png", KYR_FORMAT_RGB, KYR_UCHAR},
      {"a.png", KYR_FORMAT_RGBA, KYR_UCHAR}, {"a.png", KYR_FORMAT_GREY_ALPHA, KYR_UCHAR},
      {"a.png", KYR_FORMAT_RGB, KYR_USHORT}, {"a.png", KYR_FORMAT_RGBA, KYR_USHORT},
      {"a.tif", KYR_FORMAT_RGB, KYR_UCHAR},  {"a.tif", KYR_FORMAT_RGBA, KYR_UCHAR},
      {"a.tif", KYR_FORMAT_RGB, KYR_USHORT}, {"a.tif", KYR_FORMAT_RGBA, KYR_USHORT},
      {"a.tif", KYR_FORMAT_RGB, KYR_FLOAT},  {"a.tif", KYR_FORMAT_GREY, KYR_UCHAR},
  };
  TempFolder folder;
  // One generator with a fixed seed serves all cases: runs repeat, yet cases sharing a file name
  // get different samples, so a leftover file would not match.
  std::mt19937 random(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " " << c.format << "/" << c.type);
    const uint64_t width = 61, height = 23;
    Kyr_Image* image = kyr_image_form_gen(nullptr, c.format, c.type, height, width,
                                          kyr_image_min_stride(c.format, c.type, width, 0), 1, nullptr, 0, nullptr, 0);
    ASSERT_TRUE(image);
    for (uint64_t y = 0; y < height; ++y) {
      unsigned char* row = image->row_ptrs[y];
      // Floats are drawn as values because random bytes could form a NaN, which never equals
      // itself.
      if (c.type == KYR_FLOAT) {
        for (uint64_t k = 0; k < width * Channels(c.format); ++k)
          reinterpret_cast<float*>(row)[k] = std::uniform_real_distribution<float>(0, 1)(random);
      } else {
        // Any byte pattern is a valid integer sample, so this fill suits both 8-bit and 16-bit
        // images.
        for (uint64_t b = 0; b < image->stride; ++b) row[b] = static_cast<unsigned char>(random());
      }
    }
    // The readers keep colour exact only where it is opaque (16-bit colour is held against its alpha).
    if (c.format == KYR_FORMAT_RGBA && c.type == KYR_USHORT)
      for (uint64_t y = 0; y < height; ++y)
        for (uint64_t x = 0; x < width; ++x) reinterpret_cast<uint16_t*>(image->row_ptrs[y])[4 * x + 3] = 65535;
    std::string path = folder.File(c.name);
    bool png = std::string(c.name).ends_with(".png");
    ASSERT_TRUE(png ? kyr_write_png_image(path.c_str(), image, nullptr)
                    : kyr_write_tiff_image(path.c_str(), image, nullptr));
    ImgPtr read = ReadImageFile(path, kNative);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->Width(), int(width));
    ASSERT_EQ(read->Height(), int(height));
    if (c.type == KYR_UCHAR) ExpectSame<uint8_t>(image, *read, 255);
    if (c.type == KYR_USHORT) ExpectSame<uint16_t>(image, *read, 65535);
    if (c.type == KYR_FLOAT) ExpectSame<float>(image, *read, 1.0f);
    // And through the library's own reader.
    Kyr_Image* back = png ? kyr_read_png_image(path.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr)
                          : kyr_read_tiff_image(path.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->format, c.format);
    EXPECT_EQ(back->type, c.type);
    // Compares whole strides, so it relies on both images having the same row layout.
    EXPECT_EQ(std::memcmp(back->pix_data, image->pix_data, height * image->stride), 0);
    kyr_image_free_va(image, back, nullptr);
  }
}
