// TIFF files written here with libtiff directly, read through the vision library, and the tags the library writes
// read back with libtiff.
#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "kyrrel/image/image_io.h"

namespace {

class TiffFiles : public testing::Test {
 protected:
  std::string Path(const char* name) {
    char pattern[] = "/tmp/kyrrel_tiff_XXXXXX";
    if (folder_.empty()) folder_ = mkdtemp(pattern);
    return folder_ + "/" + name;
  }
  ~TiffFiles() override {
    if (!folder_.empty()) std::system(("rm -rf " + folder_).c_str());
  }
  std::string folder_;
};

/// One row of `width` pixels, stored as the planar configuration says.
void WriteOneRow(const std::string& path, uint32_t width, uint16_t samples, uint16_t bits, uint16_t photometric,
                 uint16_t planar, const std::vector<std::vector<uint8_t>>& planes) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  ASSERT_TRUE(tiff);
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 1u);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bits);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, photometric);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, planar);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 1u);
  for (size_t s = 0; s < planes.size(); ++s) {
    std::vector<uint8_t> row = planes[s];
    ASSERT_EQ(TIFFWriteScanline(tiff, row.data(), 0, static_cast<uint16_t>(s)), 1);
  }
  TIFFClose(tiff);
}

}  // namespace

TEST_F(TiffFiles, CmykFilesReadAsRgbInContiguousAndSeparatePlanes) {
  // (c, m, y, k) per pixel: no ink, full black, full cyan, half cyan under half black.
  const std::vector<uint8_t> cmyk = {0, 0, 0, 0, 0, 0, 0, 255, 255, 0, 0, 0, 128, 0, 0, 128};
  const std::vector<uint8_t> rgb = {255, 255, 255, 0, 0, 0, 0, 255, 255, 63, 127, 127};
  const std::string contiguous = Path("cmyk.tif"), separate = Path("cmyk_planes.tif");
  WriteOneRow(contiguous, 4, 4, 8, PHOTOMETRIC_SEPARATED, PLANARCONFIG_CONTIG, {cmyk});
  std::vector<std::vector<uint8_t>> planes(4, std::vector<uint8_t>(4));
  for (int p = 0; p < 4; ++p)
    for (int s = 0; s < 4; ++s) planes[s][p] = cmyk[4 * p + s];
  WriteOneRow(separate, 4, 4, 8, PHOTOMETRIC_SEPARATED, PLANARCONFIG_SEPARATE, planes);
  for (const std::string& path : {contiguous, separate}) {
    SCOPED_TRACE(path);
    Kyr_Image* image = kyr_read_tiff_image(path.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->format, uint32_t(KYR_FORMAT_RGB));
    EXPECT_EQ(std::vector<uint8_t>(image->row_ptrs[0], image->row_ptrs[0] + 12), rgb);
    image->free_func(image);
  }
  // Grey levels in separate planes have no reading.
  const std::string grey = Path("grey_planes.tif");
  WriteOneRow(grey, 2, 2, 8, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_SEPARATE, {{1, 2}, {3, 4}});
  EXPECT_EQ(kyr_read_tiff_image(grey.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr), nullptr);
}

TEST_F(TiffFiles, WrittenStripsAndSampleTags) {
  struct Case {
    uint32_t format, type;
    uint64_t width;
    uint32_t rows_per_strip;
    uint16_t sample_format;
  } cases[] = {
      {KYR_FORMAT_RGB, KYR_UCHAR, 1000, 44, SAMPLEFORMAT_UINT},
      {KYR_FORMAT_GREY, KYR_UCHAR, 640, 205, SAMPLEFORMAT_UINT},
      {KYR_FORMAT_GREY, KYR_UCHAR, 1, 131072, SAMPLEFORMAT_UINT},
      {KYR_FORMAT_GREY, KYR_FLOAT, 8, 4096, SAMPLEFORMAT_IEEEFP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    Kyr_Image* image =
        kyr_image_form_gen(nullptr, c.format, c.type, 2, c.width, kyr_image_min_stride(c.format, c.type, c.width, 0), 1,
                           nullptr, 0, nullptr, 0);
    kyr_image_fill_zero(image);
    const std::string path = Path("strips.tif");
    ASSERT_TRUE(kyr_write_tiff_image(path.c_str(), image, nullptr));
    // "c": the strips as written, not chopped into smaller ones for reading.
    TIFF* tiff = TIFFOpen(path.c_str(), "rc");
    ASSERT_TRUE(tiff);
    uint32_t rows = 0;
    uint16_t format = 0, bits = 0, low = 9, high = 9;
    TIFFGetField(tiff, TIFFTAG_ROWSPERSTRIP, &rows);
    TIFFGetField(tiff, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    EXPECT_EQ(rows, c.rows_per_strip);
    EXPECT_EQ(format, c.sample_format);
    if (c.type == KYR_FLOAT) {
      EXPECT_EQ(bits, 32);
      EXPECT_TRUE(TIFFGetField(tiff, TIFFTAG_MINSAMPLEVALUE, &low));
      EXPECT_TRUE(TIFFGetField(tiff, TIFFTAG_MAXSAMPLEVALUE, &high));
      EXPECT_EQ(low, 0);
      EXPECT_EQ(high, 1);
    }
    TIFFClose(tiff);
    image->free_func(image);
  }
}
