#include <gtest/gtest.h>
#include <tiffio.h>

#include <sys/resource.h>
#include <unistd.h>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "kyrrel/image/image_io.h"
#include "libs/kyrrel/trace_capture.h"

namespace {

Kyr_Image* NewImage(uint32_t format, uint32_t type, uint64_t height, uint64_t width) {
  return kyr_image_form_gen(nullptr, format, type, height, width, kyr_image_min_stride(format, type, width, 0), 1,
                            nullptr, 0, nullptr, 0);
}

class Files : public testing::Test {
 protected:
  std::string Path(const char* name) {
    std::string pattern = (std::filesystem::temp_directory_path() / "kyrrel_io_XXXXXX").string();
    if (folder_.empty()) folder_ = mkdtemp(pattern.data());
    return folder_ + "/" + name;
  }
  ~Files() override {
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }
  std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  void Save(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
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

TEST_F(Files, BinaryAndFieldImagesRoundTrip) {
  Kyr_Image* mask = NewImage(KYR_FORMAT_GREY, KYR_BOOL, 5, 45);
  mask->fill_func(mask, 0);
  kyr_image_bit_fill_row(mask, 2, 3, 40, 1);
  std::string path = Path("mask.png");
  KyrTraceCapture trace;
  ASSERT_TRUE(kyr_write_png_image(path.c_str(), mask, nullptr));
  EXPECT_TRUE(trace.all().empty()) << "a sound write reports nothing";
  Kyr_Image* back = kyr_read_png_image(path.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->type, KYR_BOOL);
  EXPECT_EQ(kyr_image_get_pixel_count(back, 1, nullptr), 40);
  EXPECT_EQ(kyr_bit_array_get(&back->bit_rows[2], 3), 1);
  EXPECT_EQ(kyr_bit_array_get(&back->bit_rows[2], 2), 0);

  // Two fields written one after the other make one frame.
  for (const char* name : {"fields.png", "fields.tif"}) {
    bool png = std::string(name).ends_with("png");
    std::string file = Path(name);
    Kyr_Image* upper = NewImage(KYR_FORMAT_GREY, KYR_UCHAR, 3, 4);
    Kyr_Image* lower = NewImage(KYR_FORMAT_GREY, KYR_UCHAR, 3, 4);
    std::memset(upper->pix_data, 10, 12);
    std::memset(lower->pix_data, 20, 12);
    Kyr_ImageOutputOptions options;
    kyr_image_init_output_options(&options, 0, 0, 0);
    options.single_field = 1;
    options.upper_field = 1;
    auto write = png ? kyr_write_png_image : kyr_write_tiff_image;
    ASSERT_TRUE(write(file.c_str(), upper, &options));
    options.upper_field = 0;
    ASSERT_TRUE(write(file.c_str(), lower, &options));
    Kyr_Image* frame = png ? kyr_read_png_image(file.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr)
                           : kyr_read_tiff_image(file.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->height, 6u);
    for (int r = 0; r < 6; ++r) EXPECT_EQ(frame->row_ptrs[r][1], r % 2 ? 20 : 10) << name << " " << r;
    Kyr_ImageReadControl control{0, 0, 1, 0, 0};
    Kyr_Image* field = png ? kyr_read_png_image(file.c_str(), nullptr, &control, nullptr, nullptr, nullptr)
                           : kyr_read_tiff_image(file.c_str(), nullptr, &control, nullptr, nullptr, nullptr);
    ASSERT_TRUE(field);
    EXPECT_EQ(field->height, 3u);
    EXPECT_EQ(field->row_ptrs[2][0], 20);
    kyr_image_free_va(upper, lower, frame, field, nullptr);
  }
  kyr_image_free_va(mask, back, nullptr);
}

// A PNG that can't be flushed to its file is not reported as written, whether it is written whole or merged as a
// field into the frame already at the path.
TEST_F(Files, APngThatCannotBeFlushedIsNotWritten) {
  Kyr_Image* field = NewImage(KYR_FORMAT_GREY, KYR_UCHAR, 3, 4);
  std::memset(field->pix_data, 10, 12);
  Kyr_ImageOutputOptions options;
  kyr_image_init_output_options(&options, 0, 0, 0);
  options.single_field = 1;
  options.upper_field = 1;
  const std::string path = Path("full.png");
  ASSERT_TRUE(kyr_write_png_image(path.c_str(), field, &options));
  options.upper_field = 0;
  for (const bool merged : {true, false}) {
    SCOPED_TRACE(merged ? "merged" : "whole");
    // Files may not grow past a few bytes for the moment: the buffered image fails as it is flushed.
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    const auto previous = signal(SIGXFSZ, SIG_IGN);
    const rlimit small{16, limit.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const Kyr_Bool written = kyr_write_png_image(path.c_str(), field, merged ? &options : nullptr);
    setrlimit(RLIMIT_FSIZE, &limit);
    signal(SIGXFSZ, previous);
    EXPECT_FALSE(written);
    // The field written first is there again to merge into.
    options.upper_field = 1;
    ASSERT_TRUE(kyr_write_png_image(path.c_str(), field, &options));
    options.upper_field = 0;
  }
  kyr_image_free_va(field, nullptr);
}

TEST_F(Files, HeadersAndRefusals) {
  Kyr_Image* image = NewImage(KYR_FORMAT_RGBA, KYR_USHORT, 4, 7);
  std::memset(image->pix_data, 0x5a, image->pix_data_size);
  std::string path = Path("header.png");
  ASSERT_TRUE(kyr_write_png_image(path.c_str(), image, nullptr));
  Kyr_ImageReadControl control{1, 0, 0, 0, 0};
  Kyr_ImageHeaderInfo header{};
  EXPECT_EQ(kyr_read_png_image(path.c_str(), nullptr, &control, &header, nullptr, nullptr), KYR_IMAGE_HEADER_ONLY);
  EXPECT_EQ(header.width, 7);
  EXPECT_EQ(header.height, 4);
  EXPECT_EQ(header.format, int(KYR_FORMAT_RGBA));
  EXPECT_EQ(header.type, int(KYR_USHORT));
  KyrTraceCapture trace;
  Kyr_Image* floats = NewImage(KYR_FORMAT_RGBA, KYR_FLOAT, 1, 1);
  Kyr_Image* bgr = NewImage(KYR_FORMAT_BGR, KYR_UCHAR, 1, 1);
  EXPECT_FALSE(kyr_write_png_image(nullptr, floats, nullptr));
  EXPECT_FALSE(kyr_write_png_image(nullptr, bgr, nullptr));
  EXPECT_TRUE(trace.all().empty());
  EXPECT_FALSE(kyr_write_png_image(Path("f.png").c_str(), floats, nullptr));
  EXPECT_EQ(trace.last_code(), KYR_ERR_BAD_IMAGE_TYPE);
  EXPECT_FALSE(kyr_write_tiff_image(Path("b.tif").c_str(), bgr, nullptr));
  EXPECT_EQ(trace.last_code(), KYR_ERR_BAD_IMAGE_FORMAT);
  EXPECT_FALSE(kyr_read_png_image(Path("missing.png").c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(trace.last_code(), KYR_ERR_OPEN_FAILED);
  kyr_image_free_va(image, floats, bgr, nullptr);
}

TEST_F(Files, DamagedFilesFailCleanly) {
  // Every truncation and a run of flipped bytes of a good file: an error or a readable image, never a crash.
  KyrTraceCapture trace;
  Kyr_Image* image = NewImage(KYR_FORMAT_RGB, KYR_UCHAR, 40, 50);
  std::mt19937 random(6);
  for (uint64_t b = 0; b < image->pix_data_size; ++b) image->pix_data[b] = static_cast<unsigned char>(random());
  for (const char* name : {"good.png", "good.tif"}) {
    bool png = std::string(name).ends_with("png");
    std::string good = Path(name);
    ASSERT_TRUE(png ? kyr_write_png_image(good.c_str(), image, nullptr)
                    : kyr_write_tiff_image(good.c_str(), image, nullptr));
    std::string bytes = Bytes(good);
    std::string bad = Path(png ? "bad.png" : "bad.tif");
    int failures = 0;
    for (size_t size = 0; size < bytes.size(); size += 1 + size / 8) {
      Save(bad, bytes.substr(0, size));
      Kyr_Image* read = png ? kyr_read_png_image(bad.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr)
                            : kyr_read_tiff_image(bad.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
      failures += read == nullptr;
      if (read) read->free_func(read);
    }
    EXPECT_GT(failures, 0);
    for (int trial = 0; trial < 200; ++trial) {
      std::string damaged = bytes;
      for (int k = 0; k < 4; ++k) damaged[random() % damaged.size()] = static_cast<char>(random());
      Save(bad, damaged);
      Kyr_Image* read = png ? kyr_read_png_image(bad.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr)
                            : kyr_read_tiff_image(bad.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
      if (read) read->free_func(read);
    }
    // A file cut inside its pixels is refused.
    Save(bad, bytes.substr(0, bytes.size() * 3 / 4));
    EXPECT_FALSE(png ? kyr_read_png_image(bad.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr)
                     : kyr_read_tiff_image(bad.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
  }
  image->free_func(image);
}

// A file that is not PNG fails in the header step; one cut inside its header fails there on libpng's error; one cut
// inside its pixels fails in the reading itself, with a fresh trace.
TEST_F(Files, PngFailuresNameTheStepThatFailed) {
  Kyr_Image* image = NewImage(KYR_FORMAT_GREY, KYR_UCHAR, 40, 50);
  for (uint64_t b = 0; b < image->pix_data_size; ++b) image->pix_data[b] = static_cast<unsigned char>(b * 7);
  std::string good = Path("steps.png");
  ASSERT_TRUE(kyr_write_png_image(good.c_str(), image, nullptr));
  const std::string bytes = Bytes(good);
  const struct {
    std::string contents;
    std::vector<std::pair<std::string, int>> records;  // in the order registered
  } cases[] = {
      {"GIF89a" + bytes.substr(6), {{"read_header", 26}, {"kyr_read_png_image_stream", KYR_ERR_FAILED}}},
      {bytes.substr(0, 20), {{"read_header", KYR_ERR_FAILED}, {"kyr_read_png_image_stream", KYR_ERR_FAILED}}},
      {bytes.substr(0, bytes.size() * 3 / 4), {{"kyr_read_png_image_stream", KYR_ERR_FAILED}}},
  };
  KyrTraceCapture trace;
  std::string bad = Path("cut.png");
  for (const auto& [contents, records] : cases) {
    SCOPED_TRACE(contents.size());
    Save(bad, contents);
    trace.clear();
    EXPECT_FALSE(kyr_read_png_image(bad.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
    std::vector<std::pair<std::string, int>> got;
    for (const KyrTraceRecord& record : trace.all()) got.emplace_back(record.func, record.code);
    EXPECT_EQ(got, records);
  }
  image->free_func(image);
}

namespace {

/// The chunk types of a PNG file in order.
std::vector<std::string> Chunks(const std::string& bytes) {
  std::vector<std::string> types;
  for (size_t at = 8; at + 8 <= bytes.size();) {
    const auto byte = [&](size_t i) { return uint32_t(static_cast<unsigned char>(bytes[at + i])); };
    const uint32_t length = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
    types.push_back(bytes.substr(at + 4, 4));
    at += 12 + length;
  }
  return types;
}

}  // namespace

TEST_F(Files, GammaChunksAndFieldHeights) {
  Kyr_Image* image = NewImage(KYR_FORMAT_GREY, KYR_UCHAR, 5, 6);
  std::memset(image->pix_data, 40, image->pix_data_size);
  const std::string plain = Path("plain.png"), gamma = Path("gamma.png");
  ASSERT_TRUE(kyr_write_png_image(plain.c_str(), image, nullptr));
  Kyr_ImageOutputOptions options;
  kyr_image_init_output_options(&options, 0, 0, 0);
  ASSERT_TRUE(kyr_write_png_image(gamma.c_str(), image, &options));
  const std::vector<std::string> without = Chunks(Bytes(plain)), with = Chunks(Bytes(gamma));
  EXPECT_EQ(std::count(without.begin(), without.end(), "gAMA"), 0);
  EXPECT_EQ(std::count(with.begin(), with.end(), "gAMA"), 1);
  Kyr_ImageReadControl header{1, 0, 0, 0, 0};
  Kyr_ImageHeaderInfo info{};
  ASSERT_EQ(kyr_read_png_image(gamma.c_str(), nullptr, &header, &info, nullptr, nullptr), KYR_IMAGE_HEADER_ONLY);
  EXPECT_FLOAT_EQ(info.gamma, 1.0f);
  // Every compression level writes a file that reads back, the Huffman-only strategy and levels above 9 included.
  for (int level : {0, 5, 12}) {
    options.png_compression_level = level;
    const std::string file = Path(("level" + std::to_string(level) + ".png").c_str());
    ASSERT_TRUE(kyr_write_png_image(file.c_str(), image, &options)) << level;
    Kyr_Image* back = kyr_read_png_image(file.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(back) << level;
    EXPECT_EQ(back->row_ptrs[4][5], 40);
    kyr_image_free_va(back, nullptr);
  }
  // A frame of odd height has no two fields of one height: a field read fails with code 7.
  KyrTraceCapture trace;
  Kyr_ImageReadControl field{0, 0, 1, 1, 0};
  EXPECT_FALSE(kyr_read_png_image(plain.c_str(), nullptr, &field, nullptr, nullptr, nullptr));
  EXPECT_EQ(trace.last_code(), KYR_ERR_MISMATCH);
  kyr_image_free_va(image, nullptr);
}

// TIFF files written with libtiff directly, read through the vision library, and the tags the library writes read
// back with libtiff.
TEST_F(Files, CmykFilesReadAsRgbInContiguousAndSeparatePlanes) {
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

// Rows too long for any memory: the reader's scanline buffer and the writer's zero row of a field fail with code 5
// and the byte count, before a caller's image is touched or a row is written.
TEST_F(Files, RowsThatCannotBeHeldFailWithNoMemory) {
  // A damaged header: 2^32 - 1 pixels of four 65535-bit samples, one short raw strip.
  const std::string path = Path("huge.tif");
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  ASSERT_TRUE(tiff);
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 0xFFFFFFFFu);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 1u);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 65535);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 4);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 1u);
  char strip[16] = {};
  ASSERT_EQ(TIFFWriteRawStrip(tiff, 0, strip, sizeof strip), 16);
  TIFFClose(tiff);
  const uint64_t scanline = (uint64_t{0xFFFFFFFF} * 4 * 65535 + 7) / 8;
  Kyr_Image* given = NewImage(KYR_FORMAT_GREY, KYR_UCHAR, 2, 3);
  {
    KyrTraceCapture trace;
    EXPECT_EQ(kyr_read_tiff_image(path.c_str(), given, nullptr, nullptr, nullptr, nullptr), nullptr);
    ASSERT_EQ(trace.all().size(), 1u);
    EXPECT_EQ(trace.all()[0].func, "kyr_read_tiff_image_stream");
    EXPECT_EQ(trace.all()[0].code, KYR_ERR_NO_MEMORY);
    EXPECT_EQ(trace.all()[0].file, "tiff_io");
    EXPECT_EQ(trace.all()[0].number, static_cast<int>(scanline));
  }
  EXPECT_EQ(given->format, uint32_t(KYR_FORMAT_GREY));
  EXPECT_EQ(given->width, 3u);
  EXPECT_EQ(given->height, 2u);
  given->free_func(given);

  // A field image without pixels, 2^44 + 3 RGB pixels of 16 bits wide: 6 x (2^44 + 3) bytes of zero row.
  const uint64_t width = (uint64_t{1} << 44) + 3;
  Kyr_Image* field =
      kyr_image_form_gen(nullptr, KYR_FORMAT_RGB, KYR_USHORT, 1, width,
                         kyr_image_min_stride(KYR_FORMAT_RGB, KYR_USHORT, width, 0), 0, nullptr, 0, nullptr, 0);
  ASSERT_TRUE(field);
  Kyr_ImageOutputOptions options;
  kyr_image_init_output_options(&options, 0, 0, 0);
  options.single_field = 1;
  KyrTraceCapture trace;
  EXPECT_EQ(kyr_write_tiff_image(Path("field.tif").c_str(), field, &options), 0);
  ASSERT_EQ(trace.all().size(), 1u);
  EXPECT_EQ(trace.all()[0].func, "kyr_write_tiff_image_stream");
  EXPECT_EQ(trace.all()[0].code, KYR_ERR_NO_MEMORY);
  EXPECT_EQ(trace.all()[0].number, static_cast<int>(6 * width));
  field->free_func(field);
}

TEST_F(Files, WrittenStripsAndSampleTags) {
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

namespace {

/// A PNG file built byte by byte: the chunks around rows stored uncompressed in a zlib stream.
class PngBytes {
 public:
  PngBytes(uint32_t width, uint32_t height, uint8_t depth, uint8_t colour, uint8_t interlace = 0) {
    out_ = "\x89PNG\r\n\x1a\n";
    std::string header = Be32(width) + Be32(height);
    header += static_cast<char>(depth), header += static_cast<char>(colour), header += std::string(2, '\0');
    header += static_cast<char>(interlace);
    Chunk("IHDR", header);
  }
  void Chunk(const std::string& type, const std::string& data) {
    out_ += Be32(static_cast<uint32_t>(data.size())) + type + data + Be32(Crc(type + data));
  }
  /// Rows of raw bytes, each taken with filter 0.
  std::string Finish(const std::vector<std::string>& rows) {
    std::string raw;
    for (const std::string& row : rows) raw += '\0' + row;
    // zlib: header, one stored block, Adler-32.
    std::string z = "\x78\x01";
    z += '\x01';
    const auto n = static_cast<uint16_t>(raw.size());
    z += static_cast<char>(n & 0xff), z += static_cast<char>(n >> 8);
    z += static_cast<char>(~n & 0xff), z += static_cast<char>((~n >> 8) & 0xff);
    z += raw;
    uint32_t a = 1, b = 0;
    for (unsigned char c : raw) a = (a + c) % 65521, b = (b + a) % 65521;
    z += Be32(b << 16 | a);
    Chunk("IDAT", z);
    Chunk("IEND", "");
    return out_;
  }

 private:
  static std::string Be32(uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
  }
  static uint32_t Crc(const std::string& bytes) {
    uint32_t crc = 0xffffffffu;
    for (unsigned char c : bytes) {
      crc ^= c;
      for (int k = 0; k < 8; ++k) crc = crc & 1 ? 0xedb88320u ^ (crc >> 1) : crc >> 1;
    }
    return ~crc;
  }
  std::string out_;
};

std::string Str(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

}  // namespace

// Palette files read as RGB (RGBA with transparency), grey of 2 and 4 bits as 8-bit grey scaled by replicating the
// bits, and one-bit grey as a binary image whose bits past the width are clear though the file sets them.
TEST_F(Files, PaletteLowDepthAndOneBitFilesRead) {
  struct Case {
    const char* name;
    std::string file;
    uint32_t format, type;
    std::vector<int> first;  // the first row's bytes in the image
  };
  PngBytes palette(2, 1, 8, 3);
  palette.Chunk("PLTE", Str({10, 20, 30, 40, 50, 60}));
  PngBytes transparent(2, 1, 8, 3);
  transparent.Chunk("PLTE", Str({10, 20, 30, 40, 50, 60}));
  transparent.Chunk("tRNS", Str({128}));
  const Case cases[] = {
      {"palette", palette.Finish({Str({1, 0})}), KYR_FORMAT_RGB, KYR_UCHAR, {40, 50, 60, 10, 20, 30}},
      {"transparent",
       transparent.Finish({Str({0, 1})}),
       KYR_FORMAT_RGBA,
       KYR_UCHAR,
       {10, 20, 30, 128, 40, 50, 60, 255}},
      // 2 bits: 0, 1, 2, 3 are 0, 85, 170, 255; 4 bits: 15 and 1 are 255 and 17.
      {"grey2", PngBytes(4, 1, 2, 0).Finish({Str({0x1b})}), KYR_FORMAT_GREY, KYR_UCHAR, {0, 85, 170, 255}},
      {"grey4", PngBytes(2, 1, 4, 0).Finish({Str({0xf1})}), KYR_FORMAT_GREY, KYR_UCHAR, {255, 17}},
      // Pixels 1, 0, 1 then set padding: the first pixel is the lowest bit, so the row's first byte is 0b101.
      {"bits", PngBytes(3, 1, 1, 0).Finish({Str({0xbf})}), KYR_FORMAT_GREY, KYR_BOOL, {5, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const std::string path = Path((std::string(c.name) + ".png").c_str());
    Save(path, c.file);
    Kyr_Image* image = kyr_read_png_image(path.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(image) << c.name;
    EXPECT_EQ(image->format, c.format) << c.name;
    EXPECT_EQ(image->type, c.type) << c.name;
    const unsigned char* row = image->row_ptrs[0];
    for (size_t i = 0; i < c.first.size(); ++i) EXPECT_EQ(row[i], c.first[i]) << c.name << " byte " << i;
    image->free_func(image);
  }
}

// The row loop asks its progress function after every tenth image row (every tenth file row for fields); a stop
// leaves the rows after it as they were.
TEST_F(Files, AProgressStopLeavesTheRowsAfterIt) {
  std::vector<std::string> rows;
  for (int r = 0; r < 25; ++r) rows.push_back(Str({r + 1}));
  const std::string path = Path("rows.png");
  Save(path, PngBytes(1, 25, 8, 0).Finish(rows));
  const auto stop = [](void*) { return 1; };
  struct Case {
    int flip;
    std::vector<int> read;  // image rows filled before the stop
  } cases[] = {{0, {0}}, {1, {24, 23, 22, 21, 20}}};
  for (const Case& c : cases) {
    Kyr_Image* image = NewImage(KYR_FORMAT_GREY, KYR_UCHAR, 25, 1);
    for (int r = 0; r < 25; ++r) image->row_ptrs[r][0] = 0xee;
    Kyr_ImageReadControl control{};
    control.flip = c.flip;
    ASSERT_EQ(kyr_read_png_image(path.c_str(), image, &control, nullptr, stop, nullptr), image);
    for (int r = 0; r < 25; ++r) {
      const bool read = std::find(c.read.begin(), c.read.end(), r) != c.read.end();
      EXPECT_EQ(image->row_ptrs[r][0], read ? (c.flip ? 25 - r : r + 1) : 0xee) << c.flip << " row " << r;
    }
    image->free_func(image);
  }
}

// Rows are decoded as they are placed: a stop at the first progress call gives the image with row 0 alone; the read
// still ends the file, so it is passed through to its last chunk, and a fault after the stop fails the read.
TEST_F(Files, AProgressStopEndsTheDecoding) {
  Kyr_Image* noise = NewImage(KYR_FORMAT_GREY, KYR_UCHAR, 300, 300);
  std::mt19937 random(5);
  for (int r = 0; r < 300; ++r)
    for (int c = 0; c < 300; ++c) noise->row_ptrs[r][c] = static_cast<unsigned char>(random());
  const std::string path = Path("noise.png");
  ASSERT_TRUE(kyr_write_png_image(path.c_str(), noise, nullptr));
  const auto size = static_cast<long>(Bytes(path).size());
  ASSERT_GT(size, 80000);  // random bytes do not compress
  const auto stop = [](void*) { return 1; };
  FILE* stream = std::fopen(path.c_str(), "rb");
  ASSERT_TRUE(stream);
  Kyr_Image* first = kyr_read_png_image_stream(stream, nullptr, nullptr, nullptr, stop, nullptr);
  ASSERT_TRUE(first);
  EXPECT_EQ(std::ftell(stream), size);
  std::fclose(stream);
  EXPECT_EQ(std::memcmp(first->row_ptrs[0], noise->row_ptrs[0], 300), 0);
  const std::string cut = Path("cut.png");
  const std::string bytes = Bytes(path);
  Save(cut, bytes.substr(0, bytes.size() / 2));
  KyrTraceCapture trace;
  EXPECT_EQ(kyr_read_png_image(cut.c_str(), nullptr, nullptr, nullptr, stop, nullptr), nullptr);
  EXPECT_EQ(trace.last_code(), KYR_ERR_FAILED);
  // Without progress the whole image arrives in one read, and equals what was written.
  Kyr_Image* all = kyr_read_png_image(path.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(all);
  for (int r = 0; r < 300; ++r) EXPECT_EQ(std::memcmp(all->row_ptrs[r], noise->row_ptrs[r], 300), 0) << r;
  kyr_image_free_va(noise, first, all, nullptr);
}

// An interlaced 2 x 2 file: pass 1 holds pixel (0, 0) = 10, pass 6 pixel (0, 1) = 20, pass 7 row 1 = 30 40; the
// other passes are empty. Every row path gives the whole rows.
TEST_F(Files, InterlacedFilesReadWholeOnEveryRowPath) {
  const std::string path = Path("adam7.png");
  Save(path, PngBytes(2, 2, 8, 0, 1).Finish({Str({10}), Str({20}), Str({30, 40})}));
  const auto onward = [](void*) { return 0; };
  struct Case {
    int flip, field, upper;
    bool progress;
    std::vector<std::vector<int>> rows;
  } cases[] = {{0, 0, 0, false, {{10, 20}, {30, 40}}},
               {0, 0, 0, true, {{10, 20}, {30, 40}}},
               {1, 0, 0, false, {{30, 40}, {10, 20}}},
               {0, 1, 1, false, {{10, 20}}},
               {0, 1, 0, true, {{30, 40}}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.flip << c.field << c.upper << c.progress);
    Kyr_ImageReadControl control{};
    control.flip = c.flip, control.single_field = c.field, control.upper_field = c.upper;
    Kyr_Image* image =
        kyr_read_png_image(path.c_str(), nullptr, &control, nullptr, c.progress ? +onward : nullptr, nullptr);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->height, c.rows.size());
    for (size_t r = 0; r < c.rows.size(); ++r)
      for (int k = 0; k < 2; ++k) EXPECT_EQ(image->row_ptrs[r][k], c.rows[r][k]) << r << "," << k;
    image->free_func(image);
  }
}

// Padded rows and fields go row by row, packed rows in one write; both read back as written.
TEST_F(Files, PackedAndPaddedImagesWriteTheSameFile) {
  Kyr_Image* packed = NewImage(KYR_FORMAT_RGB, KYR_UCHAR, 3, 5);
  Kyr_Image* padded = kyr_image_form_gen(nullptr, KYR_FORMAT_RGB, KYR_UCHAR, 3, 5, 20, 1, nullptr, 0, nullptr, 0);
  for (int r = 0; r < 3; ++r)
    for (int b = 0; b < 15; ++b)
      packed->row_ptrs[r][b] = padded->row_ptrs[r][b] = static_cast<unsigned char>(r * 15 + b);
  const std::string a = Path("packed.png"), b = Path("padded.png");
  ASSERT_TRUE(kyr_write_png_image(a.c_str(), packed, nullptr));
  ASSERT_TRUE(kyr_write_png_image(b.c_str(), padded, nullptr));
  EXPECT_EQ(Bytes(a), Bytes(b));
  Kyr_Image* back = kyr_read_png_image(a.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(back);
  for (int r = 0; r < 3; ++r) EXPECT_EQ(std::memcmp(back->row_ptrs[r], packed->row_ptrs[r], 15), 0) << r;
  kyr_image_free_va(packed, padded, back, nullptr);
}

// A field that does not fit the frame on disk (another width) replaces it with a frame of that field alone.
TEST_F(Files, AFieldOfAnotherWidthReplacesTheFrame) {
  const std::string path = Path("fields.png");
  Kyr_ImageOutputOptions options;
  kyr_image_init_output_options(&options, KYR_PNG_FORMAT, KYR_FORMAT_GREY, KYR_UCHAR);
  options.single_field = 1, options.upper_field = 1;
  Kyr_Image* wide = NewImage(KYR_FORMAT_GREY, KYR_UCHAR, 2, 4);
  Kyr_Image* narrow = NewImage(KYR_FORMAT_GREY, KYR_UCHAR, 2, 3);
  for (int r = 0; r < 2; ++r) std::memset(wide->row_ptrs[r], 7, 4), std::memset(narrow->row_ptrs[r], 9, 3);
  ASSERT_TRUE(kyr_write_png_image(path.c_str(), wide, &options));
  options.upper_field = 0;
  ASSERT_TRUE(kyr_write_png_image(path.c_str(), narrow, &options));
  Kyr_Image* frame = kyr_read_png_image(path.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->width, 3u);
  ASSERT_EQ(frame->height, 4u);
  for (int r = 0; r < 4; ++r) EXPECT_EQ(frame->row_ptrs[r][0], r % 2 ? 9 : 0) << r;
  kyr_image_free_va(frame, wide, narrow, nullptr);
}
