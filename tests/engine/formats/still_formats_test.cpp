#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zlib.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include "core/base/files.h"
#include "core/base/log.h"
#include "core/base/strings.h"
#include "engine/formats/image_file.h"
#include "engine/formats/image_rows.h"
#include "engine/formats/media_report.h"
#include "engine/formats/movie_output.h"
#include "engine/formats/output_options.h"
#include "engine/formats/stills/codec.h"
#include "support/core/damaged_files.h"
#include "support/core/media_tools.h"
#include "support/core/test_folders.h"

namespace {

constexpr int kWidth = 151, kHeight = 37;
constexpr FetchOptions kNative{.wantAlpha = 1, .depth = kDepthOfSource};
constexpr double k8Bits = 1.01 / 255, k10Bits = 1.01 / 1023, kExact = 2e-5;

// Pixels cross to and from ffmpeg as bare samples, so that none of our formats vouches for another.
template <class Sample>
std::string RawPixels(const ImgBuffer& image) {
  stills::ByteSink raw;
  std::vector<Sample> row;
  for (int y = 0; y < image.Height(); ++y) {
    GetInterleavedRow(image, y, 4, row);
    raw.Append(row);
  }
  return raw.bytes;
}

template <class Sample>
ImgPtr FromRawPixels(const std::string& raw, int channels) {
  if (raw.size() != sizeof(Sample) * kWidth * kHeight * channels) return ImgBuffer::Create(1, 1, kDepth8);
  ImageAssembler image(kWidth, kHeight, kDepthFloat, channels == 4, kNative);
  for (int y = 0; y < kHeight; ++y)
    image.PutRow(y, reinterpret_cast<const Sample*>(raw.data()) + y * kWidth * channels, channels);
  return image.Image();
}

void MakeWithFfmpeg(const TempFolder& folder, const ImgBuffer& image, const std::string& output) {
  const bool wide = image.Depth() != kDepth8;
  folder.Write("pixels.raw", wide ? RawPixels<uint16_t>(image) : RawPixels<uint8_t>(image));
  RunTool(folder.Path(), StringPrintf("ffmpeg -v error -y -f rawvideo -pix_fmt %s -s %dx%d -i pixels.raw %s",
                                      wide ? "rgba64le" : "rgba", image.Width(), image.Height(), output.c_str()));
}

constexpr char kOiio[] = "oiiotool --threads 1 --no-autopremult ";

struct WriteCase {
  const char* name;
  int depth;
  bool alpha;
  const char* options;
  double tolerance;
};

class Written : public testing::TestWithParam<WriteCase> {};

TEST_P(Written, IsReadByAnotherProgramAndByUs) {
  const WriteCase& c = GetParam();
  const TempFolder folder;
  const ImgPtr image = RampImage(kWidth, kHeight, c.depth, c.alpha);
  ASSERT_TRUE(SaveImageFile(folder.File(c.name), *image, c.options));
  const ImgPtr ours = ReadImageFile(folder.File(c.name), kNative);
  ASSERT_TRUE(ours) << LastMediaError();
  EXPECT_LE(ImageDifference(*image, *ours), c.tolerance);

  // ffmpeg has no Cineon decoder, and rounds floating-point and 10-bit samples on its way to packed pixels.
  std::string source = c.name;
  if (c.depth >= kDepthHalf || c.tolerance == k10Bits) {
    RunTool(folder.Path(), kOiio + source + " -d uint16 -o plain.tif");
    source = "plain.tif";
  }
  const bool wide = source != c.name || c.depth != kDepth8;
  const char* format = wide ? (c.alpha ? "rgba64le" : "rgb48le") : (c.alpha ? "rgba" : "rgb24");
  const std::string raw =
      RunTool(folder.Path(), "ffmpeg -v error -i " + source + " -f rawvideo -pix_fmt " + format + " -");
  const ImgPtr theirs = (wide ? FromRawPixels<uint16_t> : FromRawPixels<uint8_t>)(raw, c.alpha ? 4 : 3);
  EXPECT_LE(ImageDifference(*image, *theirs), c.tolerance);
}

constexpr WriteCase kWriteCases[] = {
    {"a.png", kDepth8, false, "", kExact},
    {"a.png", kDepth8, true, "png: 1,0,1", kExact},
    {"a.png", kDepth16, true, "", kExact},
    {"a.jpg", kDepth8, false, "none", 0.04},
    {"a.bmp", kDepth8, false, "", kExact},
    {"a.bmp", kDepth8, true, "", kExact},
    {"a.tga", kDepth8, false, "tga: 1", kExact},
    {"a.tga", kDepth8, true, "none", kExact},
    {"a.sgi", kDepth8, true, "sgi: 1", kExact},
    {"a.sgi", kDepth16, false, "sgi: 1", kExact},
    {"a.sgi", kDepth16, true, "none", kExact},
    {"a.tif", kDepth8, true, "tif: 1", kExact},
    {"a.tif", kDepth16, false, "none", kExact},
    {"a.tif", kDepthFloat, false, "tif: 1", kExact},
    {"a.dpx", kDepth8, true, "", kExact},
    {"a.dpx", kDepth16, false, "dpx: 1", k10Bits},
    {"a.dpx", kDepth16, false, "none", kExact},
    {"a.dpx", kDepth16, true, "none", kExact},
    {"a.dpx", kDepthFloat, true, "none", kExact},
    {"a.cin", kDepth16, false, "", k10Bits},
    {"a.exr", kDepthHalf, false, "", kExact},
    {"a.exr", kDepthFloat, true, "exr: <piz wavelet>,2", kExact},
    // 8-bit and 16-bit samples become halves directly; ffmpeg rounds the halves on its way to packed pixels.
    {"a.exr", kDepth8, true, "", k8Bits},
    {"a.exr", kDepth16, false, "", 1e-3},
};
INSTANTIATE_TEST_SUITE_P(Stills, Written, testing::ValuesIn(kWriteCases));

struct ReadCase {
  const char* name;
  const char* ffmpegArguments;
  const char* oiioArguments;  // when given, oiiotool converts ffmpeg's TIFF
  int depth;
  bool alpha;
  double tolerance;
};

class Foreign : public testing::TestWithParam<ReadCase> {};

TEST_P(Foreign, IsReadAtItsOwnDepth) {
  const ReadCase& c = GetParam();
  const TempFolder folder;
  const ImgPtr image = RampImage(kWidth, kHeight, c.depth == kDepth8 ? kDepth8 : kDepth16, c.alpha);
  MakeWithFfmpeg(folder, *image, std::string(c.ffmpegArguments) + " " + (c.oiioArguments ? "plain.tif" : c.name));
  if (c.oiioArguments) RunTool(folder.Path(), StringPrintf("%s plain.tif %s -o %s", kOiio, c.oiioArguments, c.name));
  const ImgPtr read = ReadImageFile(folder.File(c.name), kNative);
  ASSERT_TRUE(read) << LastMediaError();
  EXPECT_EQ(read->Depth(), c.depth);
  EXPECT_EQ(read->HasAlpha(), c.alpha);
  EXPECT_LE(ImageDifference(*image, *read), c.tolerance);
  EXPECT_LE(ImageDifference(*ReadImageFile(folder.File(c.name)), *image), c.tolerance + k8Bits);
}

constexpr ReadCase kReadCases[] = {
    {"a.png", "-pix_fmt rgba -flags +ildct", nullptr, kDepth8, true, kExact},
    {"a.png", "-pix_fmt rgb48be", nullptr, kDepth16, false, kExact},
    {"a.jpg", "-pix_fmt yuvj444p -q:v 1", nullptr, kDepth8, false, 0.04},
    {"a.bmp", "-pix_fmt bgr24", nullptr, kDepth8, false, kExact},
    {"a.tga", "-pix_fmt bgra", nullptr, kDepth8, true, kExact},
    {"a.sgi", "-pix_fmt rgb24", nullptr, kDepth8, false, kExact},
    {"a.sgi", "-pix_fmt rgba64be -rle 0", nullptr, kDepth16, true, k8Bits},
    {"a.tif", "-pix_fmt rgba", nullptr, kDepth8, true, kExact},
    {"a.tif", "-pix_fmt rgb48le", nullptr, kDepth16, false, kExact},
    {"a.tif", "-pix_fmt rgb48le", "-d float", kDepthFloat, false, kExact},
    {"a.tif", "-pix_fmt rgb24", "--tile 16 16", kDepth8, false, kExact},
    {"a.dpx", "-pix_fmt rgb24", nullptr, kDepth8, false, kExact},
    // ffmpeg's little-endian 8-bit RGBA holds the bytes R, G, B, A, as this program writes them.
    {"a.dpx", "-pix_fmt rgba", nullptr, kDepth8, true, kExact},
    {"a.dpx", "-pix_fmt rgb48be", nullptr, kDepth16, false, kExact},
    {"a.dpx", "-pix_fmt rgb48le", "-d uint10", kDepth16, false, k10Bits},
    {"a.dpx", "-pix_fmt rgb48le", "-d uint12", kDepth16, false, k10Bits / 4},
    {"a.dpx", "-pix_fmt rgb48le", "-d uint12 --attrib dpx:Packing Packed", kDepth16, false, k10Bits / 4},
    {"a.dpx", "-pix_fmt rgb48le", "-d float", kDepthFloat, false, kExact},
    {"a.exr", "-pix_fmt rgb48le", "-d half --origin +100+50 --tile 32 32", kDepthHalf, false, 3e-4},
    {"a.exr", "-pix_fmt rgba64le", "-d float", kDepthFloat, true, kExact},
};
INSTANTIATE_TEST_SUITE_P(Stills, Foreign, testing::ValuesIn(kReadCases));

TEST(Stills, RenderedFramesStepOnAlsoPastAFailedWriteAndColourNeverSharesAFileWithDepth) {
  const TempFolder folder;
  std::filesystem::create_directory(folder.File("f.0008.png"));  // the second frame can't be written
  const auto writer = NewImageOutput("PNG");
  ASSERT_TRUE(writer);
  MovieOutputSettings settings{.path = folder.File("f.0007.png"), .width = 2, .height = 2};
  EXPECT_TRUE(writer->Accepts(settings));
  ASSERT_TRUE(writer->Configure(settings));
  const std::vector<uint8_t> pixels(2 * 2 * 4, 128);
  EXPECT_TRUE(writer->WriteRGBA8(pixels.data()));
  EXPECT_FALSE(writer->WriteRGBA8(pixels.data()));
  EXPECT_TRUE(writer->WriteRGBA8(pixels.data()));
  EXPECT_TRUE(ReadImageFile(folder.File("f.0007.png")));
  EXPECT_TRUE(ReadImageFile(folder.File("f.0009.png")));
  settings.depthIncluded = true;
  EXPECT_FALSE(writer->Accepts(settings));
  settings.rgbIncluded = false;
  EXPECT_TRUE(writer->Accepts(settings));
  settings.depthIncluded = false;
  EXPECT_FALSE(writer->Accepts(settings));
  settings.alphaIncluded = true;
  EXPECT_FALSE(writer->AcceptsSequence(settings));
  settings.rgbIncluded = true;
  EXPECT_TRUE(writer->AcceptsSequence(settings));
}

// The bytes of small SGI and Targa files, worked out by hand from their layouts.
TEST(Stills, SgiRunsAndTargaTrailersHoldTheBytesOfTheirLayouts) {
  const TempFolder folder;
  const auto grey = [](int width, const std::function<uint8_t(int)>& value) {
    const ImgPtr image = ImgBuffer::Create(width, 1, kDepth8);
    std::vector<uint8_t> row;
    for (int x = 0; x < width; ++x) row.insert(row.end(), 3, value(x));
    image->PutRow8(0, 0, width, row.data());
    return image;
  };
  // 200 equal values: runs of 127 and 73, then the end count; each of the three planes alike.
  ASSERT_TRUE(SaveImageFile(folder.File("flat.sgi"), *grey(200, [](int) { return 77; }), "sgi: 1"));
  const std::string flat = folder.Read("flat.sgi");
  ASSERT_EQ(flat.size(), 512u + 24 + 3 * 5);
  EXPECT_EQ(flat.substr(536, 5), std::string("\x7f\x4d\x49\x4d\0", 5));
  EXPECT_EQ(flat.substr(512, 4), std::string("\0\0\x02\x18", 4));  // the first plane's row starts at 536
  // Five different values: one literal packet.
  ASSERT_TRUE(SaveImageFile(folder.File("steps.sgi"), *grey(5, [](int x) { return uint8_t(x + 1); }), "sgi: 1"));
  EXPECT_EQ(folder.Read("steps.sgi").substr(536, 7), std::string("\x85\x01\x02\x03\x04\x05\0", 7));
  EXPECT_TRUE(ReadImageFile(folder.File("steps.sgi")));

  ASSERT_TRUE(SaveImageFile(folder.File("a.tga"), *grey(2, [](int) { return 9; }), "tga: 0", 1.25));
  const std::string targa = folder.Read("a.tga");
  ASSERT_EQ(targa.size(), 18u + 6 + 495 + 26);
  EXPECT_EQ(int(targa[2]), 2);
  EXPECT_EQ(int(targa[16]), 24);
  EXPECT_EQ(int(targa[17]), 32);
  const auto u16 = [&](size_t at) { return uint8_t(targa[at]) | uint8_t(targa[at + 1]) << 8; };
  EXPECT_EQ(u16(24), 495);
  EXPECT_EQ(targa.substr(24 + 426, 10), std::string("Moravelle\0", 10));
  EXPECT_EQ(u16(24 + 474), 1250);
  EXPECT_EQ(u16(24 + 476), 1000);
  EXPECT_EQ(u16(targa.size() - 26), 24);  // the extension area's offset
  EXPECT_EQ(targa.substr(targa.size() - 18), std::string("TRUEVISION-XFILE.\0", 18));
  // A raw packet looks for a run only while more than two pixels remain: A B C C is one packet of 4, A B C C C a
  // packet of 2 and a run of 3.
  const struct {
    std::vector<uint8_t> values;
    std::string packets;
  } rows[] = {{{1, 2, 3, 3}, std::string("\x03\x01\x01\x01\x02\x02\x02\x03\x03\x03\x03\x03\x03", 13)},
              {{1, 2, 3, 3, 3}, std::string("\x01\x01\x01\x01\x02\x02\x02\x82\x03\x03\x03", 11)}};
  for (const auto& [values, packets] : rows) {
    const std::string path = folder.File("runs.tga");
    ASSERT_TRUE(SaveImageFile(path, *grey(int(values.size()), [&](int x) { return values[size_t(x)]; }), "tga: 1"));
    EXPECT_EQ(folder.Read("runs.tga").substr(18, packets.size()), packets) << values.size();
  }
}

// Headers made by hand, little-endian, for a 16-bit RGB image of 2 x 1 whose pixels follow at 2048.
TEST(Stills, DpxHeadersMadeByHandAreReadOrRefusedByTheirFields) {
  const auto header = [](uint16_t orientation, uint16_t elements, uint32_t sign) {
    std::string file(2048, '\0');
    const auto put = [&](size_t at, uint32_t value, int bytes) {
      for (int i = 0; i < bytes; ++i) file[at + i] = char(value >> 8 * i);
    };
    file.replace(0, 4, "XPDS");
    put(768, orientation, 2);
    put(770, elements, 2);
    put(772, 2, 4);
    put(776, 1, 4);
    put(780, sign, 4);
    put(800, 50, 1);
    put(803, 16, 1);
    put(808, 2048, 4);
    // Signed samples: -5 and 1000, then 10 and 20.
    for (uint16_t value : {uint16_t(-5), uint16_t(1000), uint16_t(-5), uint16_t(10), uint16_t(20), uint16_t(10)})
      file.append({char(value), char(value >> 8)});
    return file;
  };
  const TempFolder folder;
  const ImgPtr image = ReadImageFile(folder.Write("signed.dpx", header(0, 1, 1)), kNative);
  ASSERT_TRUE(image);
  uint16_t row[8];  // four values a pixel
  image->GetRow16(0, 0, 2, row);
  EXPECT_EQ(std::vector<uint16_t>({row[0], row[1], row[2], row[4], row[5], row[6]}),
            (std::vector<uint16_t>{0, 2000, 0, 20, 40, 20}));
  // Lines that run right to left.
  const ImgPtr mirrored = ReadImageFile(folder.Write("mirrored.dpx", header(1, 1, 0)), kNative);
  ASSERT_TRUE(mirrored);
  mirrored->GetRow16(0, 0, 1, row);
  EXPECT_EQ(row[1], 20);
  // The same bytes as 8-bit RGB: two pixels of three bytes, and a copy cut inside its line.
  std::string bytes = header(0, 1, 0);
  bytes[803] = 8;
  EXPECT_TRUE(ReadImageFile(folder.Write("bytes.dpx", bytes.substr(0, 2048 + 6)), kNative));
  for (const auto& [file, reason] :
       {std::pair{header(2, 1, 0), "Unsupported image orientation"}, std::pair{header(0, 2, 0), "More than 1 channel"},
        std::pair{bytes.substr(0, 2048 + 4), "ReadPacked() failed to read line"}}) {
    EXPECT_FALSE(ReadImageFile(folder.Write("bad.dpx", file), kNative));
    EXPECT_NE(LastMediaError().find(reason), std::string::npos) << LastMediaError();
  }
}

// A rendered frame's big-endian header is 0xFF past the NUL of each text, but its file name is NUL-padded to 99 bytes;
// an image's little-endian header has NULs in its file information texts and 0xFF in its orientation header.
TEST(Stills, DpxHeaderTextsEndInTheirByteOrdersFilling) {
  const TempFolder folder;
  const std::string rendered = folder.File("take.0001.dpx"), still = folder.File("still.dpx");
  ASSERT_LT(rendered.size(), 99u);
  const uint8_t pixel[] = {1, 2, 3, 4};
  const auto writer = NewImageOutput("dpx");
  ASSERT_TRUE(writer->Configure({.path = rendered, .width = 1, .height = 1}) && writer->WriteRGBA8(pixel));
  ASSERT_TRUE(SaveImageFile(still, *RampImage(2, 2, kDepth8), "none"));
  for (const auto& [path, fill] : {std::pair{rendered, '\xFF'}, std::pair{still, '\0'}}) {
    const std::string file = ReadWholeFile(path).value_or("");
    ASSERT_EQ(file.size(), 2048u + 4 * (path == rendered ? 1 : 4)) << path;
    EXPECT_EQ(file.substr(0, 4), path == rendered ? "SDPX" : "XPDS");
    EXPECT_EQ(file.substr(36, 99), path + std::string(99 - path.size(), '\0')) << path;
    EXPECT_EQ(file[135], fill) << path;
    EXPECT_EQ(file.substr(1432, 100), path + '\0' + std::string(99 - path.size(), '\xFF')) << path;
  }
}

TEST(Stills, DpxOfAnEightBitImageHoldsTenBitWords) {
  const TempFolder folder;
  const ImgPtr image = ImgBuffer::Create(1, 1, kDepth8);
  const uint8_t grey[3] = {200, 200, 200};
  image->PutRow8(0, 0, 1, grey);
  ASSERT_TRUE(SaveImageFile(folder.File("a.dpx"), *image, "none"));
  const std::string file = folder.Read("a.dpx");
  ASSERT_EQ(file.size(), 2048u + 4);
  EXPECT_EQ(file.substr(0, 4), "XPDS");
  EXPECT_EQ(file.substr(820, 8), std::string("10b RGB", 8));
  EXPECT_EQ(int(uint8_t(file[803])), 10);
  // 200 x 257 / 64 = 803 in each 10-bit field: R in bits 31-22, G 21-12, B 11-2.
  uint32_t word = 0;
  std::memcpy(&word, &file[2048], 4);
  EXPECT_EQ(word, 803u << 22 | 803u << 12 | 803u << 2);
  const ImgPtr back = ReadImageFile(folder.File("a.dpx"), kNative);
  ASSERT_TRUE(back);
  uint16_t row[4];
  back->GetRow16(0, 0, 1, row);
  EXPECT_EQ(row[0], 803 * 64 + 803 / 16);
}

// Cut and damaged copies of each format: each is refused by name or read. 360 damaged copies in all unless
// MORAVELLE_DAMAGED_FILES gives another number.
TEST(Stills, DamagedFilesFailByName) {
  const TempFolder folder;
  std::mt19937 random(1);
  const int trials = std::max(1, damage::EnvironmentNumber("MORAVELLE_DAMAGED_FILES", 360) / 9);
  for (const std::string type : {"png", "jpg", "bmp", "tga", "sgi", "tif", "dpx", "cin", "exr"}) {
    const std::string name = "a." + type;
    ASSERT_TRUE(SaveImageFile(folder.File(name), *RampImage(40, 30, kDepth8), type + ": 1"));
    const std::string good = folder.Read(name);
    for (size_t size : {size_t(0), size_t(10), good.size() / 2}) {
      const std::string path = folder.Write(std::to_string(size) + name, good.substr(0, size));
      EXPECT_FALSE(ReadImageFile(path, kNative)) << path;
      EXPECT_NE(LastMediaError().find(path), std::string::npos) << path;
    }
    for (int trial = 0; trial < trials; ++trial) {
      std::string bad = good;
      for (int i = 0; i < 3; ++i)
        bad[random() % (trial % 2 ? bad.size() : std::min<size_t>(bad.size(), 830))] = char(random());
      const std::string path = folder.Write(std::to_string(trial) + "_" + name, bad);
      if (!ReadImageFile(path, kNative)) {
        EXPECT_NE(LastMediaError().find(path), std::string::npos);
      }
    }
    EXPECT_FALSE(SaveImageFile(folder.File("nowhere/" + name), *RampImage(8, 8, kDepth8)));
    EXPECT_FALSE(ReadImageFile(folder.File("nowhere/" + name)));
  }
  std::string huge = folder.Read("a.dpx");
  huge.replace(772, 8, 8, '\x7F');
  EXPECT_FALSE(ReadImageFile(folder.Write("huge.dpx", huge)));
  EXPECT_NE(LastMediaError().find("Impossible image size"), std::string::npos);
}

// A size that a damaged header gives is held against what the file can hold before anything is allocated for it: a
// few kilobytes can't fill 16000 x 16000 pixels, raw or coded.
TEST(Stills, ASizeTheFileCanNotHoldIsRefusedBeforeThePixels) {
  constexpr uint32_t kSide = 16000;
  const auto put16 = [](std::string& file, size_t at, uint32_t value, bool big) {
    for (int i = 0; i < 2; ++i) file[at + i] = char(value >> (big ? 8 - 8 * i : 8 * i));
  };
  const auto put32 = [](std::string& file, size_t at, uint32_t value, bool big) {
    for (int i = 0; i < 4; ++i) file[at + i] = char(value >> (big ? 24 - 8 * i : 8 * i));
  };
  const auto sizeInTiff = [&](std::string& file) {
    const bool big = file[0] == 'M';
    const auto get = [&](size_t at, int bytes) {
      uint32_t value = 0;
      for (int i = 0; i < bytes; ++i) value |= uint32_t(uint8_t(file[at + i])) << (big ? 8 * (bytes - 1 - i) : 8 * i);
      return value;
    };
    const size_t directory = get(4, 4);
    for (uint32_t entry = 0, count = get(directory, 2); entry < count; ++entry) {
      const size_t at = directory + 2 + 12 * entry;
      if (get(at, 2) != 256 && get(at, 2) != 257) continue;
      get(at + 2, 2) == 3 ? put16(file, at + 8, kSide, big) : put32(file, at + 8, kSide, big);
    }
  };
  const auto after = [](const std::string& file, std::string_view mark) { return file.find(mark) + mark.size(); };
  struct Case {
    const char* name;
    const char* options;
    std::function<void(std::string&)> damage;
    const char* size = "16000 x 16000";
  } cases[] = {
      {"a.tga", "none", [&](std::string& f) { put16(f, 12, kSide, false), put16(f, 14, kSide, false); }},
      {"a.tga", "tga: 1", [&](std::string& f) { put16(f, 12, kSide, false), put16(f, 14, kSide, false); }},
      {"a.sgi", "none", [&](std::string& f) { put16(f, 6, kSide, true), put16(f, 8, kSide, true); }},
      {"a.sgi", "sgi: 1", [&](std::string& f) { put16(f, 6, kSide, true), put16(f, 8, kSide, true); }},
      {"a.dpx", "", [&](std::string& f) { put32(f, 772, kSide, f[0] == 'S'), put32(f, 776, kSide, f[0] == 'S'); }},
      {"a.cin", "",
       [&](std::string& f) {
         for (size_t channel = 196; channel < 196 + 3 * 28; channel += 28)
           put32(f, channel + 4, kSide, true), put32(f, channel + 8, kSide, true);
       }},
      {"a.jpg", "",
       [&](std::string& f) {
         const size_t frame = after(f, "\xFF\xC0");
         put16(f, frame + 3, kSide, true), put16(f, frame + 5, kSide, true);
       }},
      {"a.tif", "tif: 1", sizeInTiff},
      {"a.tif", "none", sizeInTiff},
      {"a.exr", "",
       [&](std::string& f) {
         // The library itself refuses a height whose line offsets the file lacks; the width it takes.
         const size_t box = after(f, std::string_view("dataWindow\0box2i\0", 17)) + 4;  // from 0, 0
         put32(f, box + 8, kSide - 1, false);
       },
       "16000 x 30"},
  };
  const TempFolder folder;
  for (const Case& c : cases) {
    const std::string path = folder.File(std::string(c.options).substr(0, 3) + c.name);
    ASSERT_TRUE(SaveImageFile(path, *RampImage(40, 30, kDepth8), c.options)) << c.name;
    std::string file = folder.Read(std::filesystem::path(path).filename().string());
    c.damage(file);
    folder.Write(std::filesystem::path(path).filename().string(), file);
    EXPECT_FALSE(ReadImageFile(path, kNative)) << path;
    // The Targa reader says it in its own words: its pixel data end inside the file.
    const std::string reason = path.ends_with(".tga")
                                   ? std::string("Error while reading image data")
                                   : std::string("The file is too short for its ") + c.size + " image";
    EXPECT_NE(LastMediaError().find(reason), std::string::npos) << path << ": " << LastMediaError();
  }
  // A small uncompressed Targa file cut short inside its rows, without a footer: 20 of its 48 pixel bytes.
  std::string cut(18 + 20, '\0');
  cut[2] = 2, cut[12] = 4, cut[14] = 4, cut[16] = 24;
  EXPECT_FALSE(ReadImageFile(folder.Write("cut.tga", cut)));
  EXPECT_TRUE(LastMediaError().ends_with("Error while reading image data")) << LastMediaError();
}

// Past the limit on file size each write fails, as on a full disk: no format may call that a success, or leave a
// partial file under the name.
TEST(Stills, WritesOntoAFullDiskFail) {
  const TempFolder folder;
  const ImgPtr image = RampImage(1200, 900, kDepth16);
  for (const std::string type : {"png", "jpg", "bmp", "tga", "sgi", "tif", "dpx", "cin", "exr"}) {
    const std::string path = folder.File("full." + type);
    const auto saveOntoFullDisk = [&] {
      const rlimit size = {4096, 4096};
      setrlimit(RLIMIT_FSIZE, &size);
      std::signal(SIGXFSZ, SIG_IGN);
      std::_Exit(SaveImageFile(path, *image, type + ": 1") ? 1 : 0);
    };
    EXPECT_EXIT(saveOntoFullDisk(), testing::ExitedWithCode(0), "") << type;
    EXPECT_FALSE(FileExists(path)) << type;
  }
}

// A write that stops on a full disk is told of by the part of the file it stopped in.
TEST(Stills, AWriteThatStopsSaysWhichPartOfTheFileItStoppedIn) {
  const TempFolder folder;
  const ImgPtr image = RampImage(64, 32, kDepth8);
  for (const std::string type : {"tga", "sgi"}) {
    ASSERT_TRUE(SaveImageFile(folder.File("whole." + type), *image)) << LastMediaError();
    const int64_t size = int64_t(std::filesystem::file_size(folder.File("whole." + type)));
    // Bytes the disk takes, and what the writer says when it has no room for more.
    std::vector<std::pair<int64_t, const char*>> cases = {{10, "Could not write header"}};
    if (type == "tga") {
      const int64_t extension = size - 26 - 495;
      cases.push_back({extension / 2, "Error while writing image data"});
      cases.push_back({extension + 100, "Could not write extension area"});
      cases.push_back({size - 10, "Could not write file footer"});
    } else {
      cases.push_back({512 + (size - 512) / 2, "Error while writing image data"});
    }
    for (const auto& [room, message] : cases) {
      const std::string path = folder.File("part." + type);
      const auto writeInto = [&] {
        const rlimit limit = {rlim_t(room), rlim_t(room)};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::signal(SIGXFSZ, SIG_IGN);
        // The limit holds for the death test's own record of the standard error too: the answer is the status.
        const bool saved = SaveImageFile(path, *image);
        std::_Exit(saved ? 1 : LastMediaError().find(message) == std::string::npos ? 2 : 0);
      };
      EXPECT_EXIT(writeInto(), testing::ExitedWithCode(0), "") << type << " " << room << ": " << message;
    }
  }
}

TEST(Stills, NamesWithoutExtensionGoByContent) {
  const TempFolder folder;
  for (const std::string type : {"png", "jpg", "bmp", "tga", "sgi", "tif", "dpx", "cin", "exr"}) {
    ASSERT_TRUE(SaveImageFile(folder.File("a." + type), *RampImage(8, 8, kDepth8)));
    EXPECT_TRUE(ReadImageFile(folder.Write("frame.0001", folder.Read("a." + type)))) << type;
    // A name whose extension is no image type is no image, unless a script asks for a file of any name.
    const std::string other = folder.Write("frame.dat", folder.Read("a." + type));
    EXPECT_FALSE(ReadImageFile(other)) << type;
    EXPECT_TRUE(ReadImageFileOfAnyName(other)) << type;
  }
  // An unknown type is shown and recorded once for a path in a row, in the reader's own words.
  std::vector<std::string> shown, recorded;
  SetMediaListeners({.showMessage = [&](const std::string& caption,
                                        const std::string& text) { shown.push_back(caption + "|" + text); },
                     .recordUsage =
                         [&](const std::string& event, const MediaUsageProperties& properties) {
                           recorded.push_back(event + "|" + properties.at(0).first + "|" + properties.at(0).second);
                         }});
  for (int i = 0; i < 2; ++i) EXPECT_FALSE(ReadImageFile(folder.Write("notes", "plain text")));
  // A text beside the frames is passed over quietly.
  EXPECT_FALSE(ReadImageFile(folder.Write("notes.txt", "plain text")));
  // A folder is no file of an unknown type: it is only logged.
  ASSERT_TRUE(CreateDirectories(folder.File("frames")));
  EXPECT_FALSE(ReadImageFile(folder.File("frames")));
  EXPECT_EQ(LastMediaError(), "Can't read '" + folder.File("frames") + "': Could not read file");
  // A reader's own message is shown as it stands, under its caption; the log names the file.
  std::string mapped(18 + 26, '\0');
  mapped[2] = 1;
  EXPECT_FALSE(ReadImageFile(folder.Write("mapped.tga", mapped)));
  EXPECT_EQ(LastMediaError(), "Can't read '" + folder.File("mapped.tga") + "': Not a true color image");
  SetMediaListeners({});
  const std::string text = "Unidentified file type 70 6c 61 69 6e 20 74 65";
  EXPECT_EQ(shown, (std::vector<std::string>{"Moravelle Image Reader|" + text,
                                             "Moravelle Targa File Format Reader|Not a true color image"}));
  EXPECT_EQ(recorded, std::vector<std::string>{"UnknownFileType|Message|" + text});
}

// Each orientation mode puts pixel i of a run from column x0 of stored row r where the orientation asks, 16-bit
// pixels as red, green, blue and a spare value, 8-bit ones as blue, green, red.
TEST(Stills, OrientedRunsLandWhereTheirModeAsks) {
  const int W = 5, H = 4, x0 = 1, r = 2;
  struct Case {
    int mode;
    std::pair<int, int> first, second;  // where pixels 0 and 1 land
  };
  const Case cases[] = {{0, {1, 2}, {2, 2}},
                        {1, {W - 1 - r, x0}, {W - 1 - r, x0 + 1}},
                        {2, {W - 1 - x0, H - 1 - r}, {W - 2 - x0, H - 1 - r}},
                        {3, {r, H - 1 - x0}, {r, H - 2 - x0}}};
  for (const Case& c : cases) {
    const ImgPtr deep = ImgBuffer::Create(W, H, kDepth16, kDepth16);
    const uint16_t run16[8] = {1000, 2000, 3000, 0, 4000, 5000, 6000, 0};
    PutRow16Oriented(*deep, x0, r, 2, run16, c.mode);
    const ImgPtr bytes = ImgBuffer::Create(W, H, kDepth8, kDepth8);
    const uint8_t run8[6] = {10, 20, 30, 40, 50, 60};
    PutOrientedRow(*bytes, x0, r, 2, run8, c.mode);
    for (const auto& [at, k] : {std::pair{c.first, 0}, {c.second, 1}}) {
      uint16_t got16[4];
      deep->GetRow16(at.first, at.second, 1, got16);
      EXPECT_EQ(got16[0], run16[4 * k]) << c.mode << " pixel " << k;
      EXPECT_EQ(got16[2], run16[4 * k + 2]) << c.mode << " pixel " << k;
      uint8_t got8[3];
      bytes->GetRow8(at.first, at.second, 1, got8);
      EXPECT_EQ(got8[0], run8[3 * k]) << c.mode << " pixel " << k;
      EXPECT_EQ(got8[2], run8[3 * k + 2]) << c.mode << " pixel " << k;
    }
  }
  // A mode outside 0 to 3 stores nothing.
  const ImgPtr untouched = ImgBuffer::Create(W, H, kDepth8, kDepth8);
  const std::vector<uint8_t> blank(3 * W, 0);
  for (int y = 0; y < H; ++y) untouched->PutRow8(0, y, W, blank.data());
  const uint8_t run8[6] = {10, 20, 30, 40, 50, 60};
  PutOrientedRow(*untouched, x0, r, 2, run8, 4);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) EXPECT_EQ(untouched->GetChannel8(0, x, y), 0) << x << "," << y;
}

TEST(Stills, ExifTurnsThePictureAndGivesCameraKeys) {
  const TempFolder folder;
  MakeWithFfmpeg(folder, *RampImage(40, 30, kDepth8), "-pix_fmt rgb24 plain.tif");
  for (const std::string turn : {"2", "3", "4", "6", "8"}) {
    RunTool(folder.Path(), std::string(kOiio) + "plain.tif --orientation " + turn +
                               " --attrib Make Acme --attrib:type=float Exif:FocalLength 35 -o a.jpg -o a.tif"
                               " --reorient -o upright.bmp");
    const ImgPtr upright = ReadImageFile(folder.File("upright.bmp"));
    for (const char* name : {"a.jpg", "a.tif"}) {
      const ImgPtr image = ReadImageFile(folder.File(name));
      EXPECT_LT(ImageDifference(*upright, *image), 0.06) << name << turn;
      EXPECT_EQ(image->FindMeta("orientation"), turn);
      EXPECT_EQ(image->FindMeta("exif_make"), "Acme");
      EXPECT_EQ(image->FindMeta("focal"), "35");
    }
  }
}

// Each eXIf chunk of a PNG makes a record of its own, which replaces an earlier chunk's: one that doesn't parse leaves
// no record, and the picture is read as stored. The orientation of the record kept turns the picture.
TEST(Stills, ALaterPngExifChunkReplacesAnEarlierOne) {
  const TempFolder folder;
  ASSERT_TRUE(SaveImageFile(folder.File("plain.png"), *RampImage(4, 2, kDepth8)));
  const std::string plain = folder.Read("plain.png");
  const auto chunk = [](const std::string& data) {
    const auto be32 = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
    const std::string body = "eXIf" + data;
    const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size())));
    return be32(uint32_t(data.size())) + body + be32(crc);
  };
  // Little-endian TIFF with one IFD0 entry: orientation (274, SHORT, 1).
  const auto oriented = [](uint8_t orientation) {
    return std::string("II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0", 18) + char(orientation) + std::string(7, '\0');
  };
  const size_t end = plain.size() - 12;  // before IEND
  const struct {
    std::vector<std::string> chunks;
    const char* orientation;
    int width;
  } cases[] = {{{oriented(6), oriented(3)}, "3", 4}, {{oriented(6), "MM"}, "", 4}, {{oriented(8)}, "8", 2}};
  for (const auto& [chunks, orientation, width] : cases) {
    std::string file = plain.substr(0, end);
    for (const std::string& data : chunks) file += chunk(data);
    const ImgPtr image = ReadImageFile(folder.Write("exif.png", file + plain.substr(end)));
    ASSERT_TRUE(image) << LastMediaError();
    EXPECT_EQ(image->FindMeta("orientation"), orientation);
    EXPECT_EQ(image->Width(), width) << orientation;
  }
}

// Grey files read as colour with equal channels; four-component JPEGs, and TIFFs of grey 16-bit samples, are refused
// by name. An OpenEXR file without green reads as floats with green 0.
TEST(Stills, ChannelLayoutsAreReadOrRefusedByName) {
  const TempFolder folder;
  RunTool(folder.Path(), std::string(kOiio) + "--pattern constant:color=0.4 4x4 1 -o grey.jpg -d uint16 -o grey.tif");
  // The headers of a 4 x 4 picture of four components, as CMYK files have: the count is refused before any data.
  constexpr char kFourComponents[] =
      "\xFF\xD8\xFF\xC0\0\x14\x08\0\4\0\4\4\1\x11\0\2\x11\0\3\x11\0\4\x11\0"
      "\xFF\xDA\0\x0E\4\1\0\2\0\3\0\4\0\0\x3F\0\xFF\xD9";
  folder.Write("cmyk.jpg", std::string(kFourComponents, sizeof kFourComponents - 1));
  RunTool(folder.Path(),
          std::string(kOiio) + "--pattern constant:color=0.5,0.25 4x4 2 --chnames R,B -d half -o rb.exr");
  const ImgPtr grey = ReadImageFile(folder.File("grey.jpg"));
  ASSERT_TRUE(grey) << LastMediaError();
  EXPECT_EQ(grey->Depth(), kDepth8);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(grey->GetChannel8(c, 1, 1), 102, 1) << c;
  EXPECT_FALSE(ReadImageFile(folder.File("cmyk.jpg")));
  EXPECT_NE(LastMediaError().find("Only RGB or B/W images are supported"), std::string::npos);
  EXPECT_FALSE(ReadImageFile(folder.File("grey.tif")));
  EXPECT_NE(LastMediaError().find("grey.tif"), std::string::npos);
  const ImgPtr rb = ReadImageFile(folder.File("rb.exr"), kNative);
  ASSERT_TRUE(rb) << LastMediaError();
  EXPECT_EQ(rb->Depth(), kDepthFloat);
  float pixel[3];
  rb->GetRowFloat(0, 0, 1, pixel);
  EXPECT_EQ(pixel[0], 0.5f);
  EXPECT_EQ(pixel[1], 0.0f);
  EXPECT_EQ(pixel[2], 0.25f);
}

TEST(Stills, TiffKeepsCameraMetadataAndPlateSize) {
  const TempFolder folder;
  const ImgPtr image = RampImage(100, 10, kDepth8);
  const std::map<std::string, std::string> kept = {{"focus", "2500"},
                                                   {"exposure", "0.004"},
                                                   {"iso", "800"},
                                                   {"shootDate", "2024-05-06"},
                                                   {"shootTime", "07:08:09"},
                                                   {"exif_lens_model", "Prime"},
                                                   {"exif_user_comment", "Take 2"},
                                                   {"exif_camera_serial_number", "77"}};
  for (const auto& [key, value] : kept) image->SetMeta(key, value);
  image->SetMeta("exif_focal_plane_x_resolution", "254");
  image->SetMeta("exif_focal_plane_resolution_unit", "2");
  ASSERT_TRUE(SaveImageFile(folder.File("a.tif"), *image));
  const ImgPtr read = ReadImageFile(folder.File("a.tif"));
  for (const auto& [key, value] : kept) EXPECT_EQ(read->FindMeta(key), value);
  EXPECT_EQ(read->FindMeta("plateWidth"), "10");
  EXPECT_EQ(read->FindMeta("exif_software"), "Moravelle 2612");
}

TEST(Stills, ExrAttributesAndRangeAdjustment) {
  const TempFolder folder;
  RunTool(folder.Path(), std::string(kOiio) +
                             "--pattern constant:color=0.25,0.25,0.25 8x8 3 -d half"
                             " --attrib:type=float pinholeFocalLength 35 --attrib:type=float nominalFocalLength 50"
                             " --attrib:type=float focus 1.5 --attrib:type=int lens_config.focus_distance_metric 3000"
                             " --attrib:type=timecode smpte:TimeCode 01:02:03:04 -o a.exr");
  const ImgPtr half = ReadImageFile(folder.File("a.exr"), {0, kDepthOfSource, 2});
  EXPECT_EQ(half->FindMeta("focal"), "35");
  EXPECT_EQ(half->FindMeta("focus"), "1500");
  EXPECT_EQ(half->FindMeta("timecode"), "01:02:03:04");
  EXPECT_EQ(half->FindMeta("box2i_dataWindow"), "0,0 7,7");
  EXPECT_EQ(half->FloatScale(), 2);
  EXPECT_EQ(ReadImageFile(folder.File("a.exr"), {0, kDepth8, 2})->GetChannel8(1, 3, 3), 128);
}

// Past float no depth names an image: the read gives none, and says nothing, as the file is sound.
TEST(Stills, ExrReadAtADepthPastFloatGivesNoImage) {
  const TempFolder folder;
  ASSERT_TRUE(SaveImageFile(folder.File("a.exr"), *RampImage(4, 4, kDepth16)));
  const std::string before = LastMediaError();
  for (int depth : {4, 100}) EXPECT_FALSE(ReadImageFile(folder.File("a.exr"), {.depth = depth})) << depth;
  EXPECT_EQ(LastMediaError(), before);
  EXPECT_TRUE(ReadImageFile(folder.File("a.exr"), {.depth = kDepthFloat}));
}

// Of an OpenEXR reader's failures only a file that the library can't open is logged and counted; for the others the
// reason is kept for the caller, who tells of them.
TEST(Stills, ExrReadFailuresPastTheOpenAreTheCallersToTell) {
  const TempFolder folder;
  ASSERT_TRUE(SaveImageFile(folder.File("a.exr"), *RampImage(64, 64, kDepth16)));
  const std::string good = folder.Read("a.exr");
  std::vector<std::string> logged, events;
  SetStatusLineSink([&](const std::string& text) { logged.push_back(text); });
  SetMediaListeners(
      {.recordUsage = [&](const std::string& event, const MediaUsageProperties&) { events.push_back(event); }});
  for (const std::string& quiet :
       {folder.Write("empty.exr", ""), folder.Write("cut.exr", good.substr(0, good.size() - 50)),
        folder.File("missing.exr")}) {
    EXPECT_FALSE(ReadImageFile(quiet)) << quiet;
    EXPECT_NE(LastMediaError().find(quiet), std::string::npos) << LastMediaError();
  }
  EXPECT_TRUE(logged.empty()) << logged.front();
  EXPECT_TRUE(events.empty());
  const std::string unopened = folder.Write("garbage.exr", std::string(100, 'x'));
  EXPECT_FALSE(ReadImageFile(unopened));
  EXPECT_EQ(logged.size(), 1u);
  EXPECT_EQ(events, std::vector<std::string>{"OpenEXRexc"});
  SetStatusLineSink({});
  SetMediaListeners({});
}

TEST(Stills, RenderedFramesAreUprightAndNumbered) {
  const TempFolder folder;
  const uint8_t bottomRedTopBlue[] = {255, 0, 0, 255, 0, 0, 255, 255};
  const float bottomNearTopFar[] = {0, 1};
  for (const std::string type : {"png", "bmp", "tga", "sgi", "tif", "dpx", "cin", "exr"}) {
    const auto writer = NewImageOutput(type);
    ASSERT_TRUE(writer->Configure({.path = folder.File("take.0009." + type), .width = 1, .height = 2}));
    ASSERT_TRUE(writer->WriteRGBA8(bottomRedTopBlue) && writer->WriteFloatMask(bottomNearTopFar) && writer->Finish());
    const ImgPtr color = ReadImageFile(folder.File("take.0009." + type));
    EXPECT_EQ(color->GetChannel8(2, 0, 0), 255) << type;
    EXPECT_EQ(color->GetChannel8(0, 0, 1), 255) << type;
    if (type == "exr") continue;
    const ImgPtr depth = ReadImageFile(folder.File("take.0010." + type));
    EXPECT_EQ(depth->GetChannel8(1, 0, 0), 0) << type;
    EXPECT_EQ(depth->GetChannel8(1, 0, 1), 255) << type;
  }
}

// The options text's zlib level reaches the frames written from images, not the rendered blocks: at level 0 (stored)
// an even grey frame is as large as its pixels, and the block of the same pixels a small part of that.
TEST(Stills, RenderedPngBlocksKeepTheLibrarysCompression) {
  const TempFolder folder;
  constexpr int kSide = 64;
  const std::vector<uint8_t> grey(kSide * kSide * 4, 128);
  const auto writer = NewImageOutput("png");
  ASSERT_TRUE(
      writer->Configure({.path = folder.File("block.0001.png"), .width = kSide, .height = kSide, .options = "png: 0"}));
  ASSERT_TRUE(writer->WriteRGBA8(grey.data()));
  const ImgPtr image = ReadImageFile(folder.File("block.0001.png"));
  ASSERT_TRUE(image);
  ASSERT_TRUE(writer->WriteFrame(folder.File("frame.png"), *image));
  const auto block = std::filesystem::file_size(folder.File("block.0001.png"));
  const auto frame = std::filesystem::file_size(folder.File("frame.png"));
  EXPECT_GT(frame, uintmax_t(kSide * kSide * 3));
  EXPECT_LT(block * 10, frame);
  EXPECT_EQ(ReadImageFile(folder.File("frame.png"))->GetChannel8(1, 5, 7), 128);
}

// A rendered frame with its alpha goes to EXR halves from its own bytes: colour over 255, the fourth byte as alpha.
TEST(Stills, RenderedExrFramesKeepTheirAlpha) {
  const TempFolder folder;
  const uint8_t bottomRedTopBlue[] = {255, 0, 0, 51, 0, 0, 255, 204};
  const auto writer = NewImageOutput("exr");
  ASSERT_TRUE(
      writer->Configure({.path = folder.File("alpha.0001.exr"), .width = 1, .height = 2, .alphaIncluded = true}));
  ASSERT_TRUE(writer->WriteRGBA8(bottomRedTopBlue) && writer->Finish());
  const ImgPtr image = ReadImageFile(folder.File("alpha.0001.exr"), {.wantAlpha = 1});
  ASSERT_TRUE(image && image->HasAlpha());
  EXPECT_EQ(image->GetChannel8(2, 0, 0), 255);
  EXPECT_EQ(image->GetChannel8(0, 0, 1), 255);
  uint8_t alpha[2][1] = {};
  image->ReadAlphaSpan(0, 0, 1, alpha[0]);
  image->ReadAlphaSpan(0, 1, 1, alpha[1]);
  EXPECT_EQ(alpha[0][0], 204);
  EXPECT_EQ(alpha[1][0], 51);
}

TEST(Stills, PsdCompositeAgreesWithFfmpeg) {
  const TempFolder folder;
  const char header[] = "8BPS\0\1\0\0\0\0\0\0\0\3\0\0\0\1\0\0\0\3\0\10\0\3\0\0\0\0\0\0\0\0\0\0\0\0";
  const char packed[] = "\0\1\0\2\0\4\0\5\xFE\x10\2\1\2\3\x80\xFF\7\0\x09";
  const std::string path =
      folder.Write("a.psd", std::string(header, sizeof header - 1).append(packed, sizeof packed - 1));
  const ImgPtr image = ReadImageFile(path);
  ASSERT_TRUE(image) << LastMediaError();
  EXPECT_EQ(RawPixels<uint8_t>(*image), "\x10\1\7\xFF\x10\2\7\xFF\x10\3\x09\xFF");
  // ffmpeg takes the filler code for a run, so it gets the same pixels without one.
  std::string plain = folder.Read("a.psd");
  ReplaceAll(plain, "\x80", "");
  folder.Write("b.psd", plain);
  EXPECT_EQ(RunTool(folder.Path(), "ffmpeg -v error -i b.psd -f rawvideo -pix_fmt rgba -"), RawPixels<uint8_t>(*image));
}

// A one-row document written here: header, three empty sections, the compression and the planes.
std::string PsdFile(int channels, int width, int bits, int mode, int compression, const std::string& data) {
  std::string file = "8BPS";
  const auto u16 = [&](int value) { file.append({char(value >> 8), char(value)}); };
  const auto u32 = [&](int value) {
    u16(value >> 16);
    u16(value & 0xFFFF);
  };
  u16(1);
  file.append(6, '\0');
  u16(channels);
  u32(1);
  u32(width);
  u16(bits);
  u16(mode);
  for (int section = 0; section < 3; ++section) u32(0);
  u16(compression);
  return file + data;
}

std::string Samples16(std::initializer_list<uint16_t> samples) {
  return {reinterpret_cast<const char*>(std::data(samples)), samples.size() * 2};
}

TEST(Stills, PsdReadsRawPlanesOfEitherDepthAndItsAlphaOnRequest) {
  const TempFolder folder;
  const struct {
    const char* name;
    std::string file;
    int wantAlpha, depth;
    std::string pixels;  // RGBA at the depth asked for
  } cases[] = {
      {"raw 8-bit", PsdFile(3, 2, 8, 3, 0, "\x10\x20\x30\x40\x50\x60"), 0, kDepth8, "\x10\x30\x50\xFF\x20\x40\x60\xFF"},
      {"raw 16-bit", PsdFile(3, 1, 16, 3, 0, "\x12\x34\x56\x78\x9A\xBC"), 0, kDepth16,
       Samples16({0x1234, 0x5678, 0x9ABC, 0xFFFF})},
      {"alpha wanted", PsdFile(4, 1, 8, 3, 0, "\x10\x20\x30\x40"), 1, kDepth8, "\x10\x20\x30\x40"},
      {"alpha not wanted", PsdFile(4, 1, 8, 3, 0, "\x10\x20\x30\x40"), 0, kDepth8, "\x10\x20\x30\xFF"},
  };
  for (const auto& c : cases) {
    const ImgPtr image = ReadPSDFile(folder.Write("a.psd", c.file), {.wantAlpha = c.wantAlpha, .depth = c.depth});
    ASSERT_TRUE(image) << c.name << ": " << LastMediaError();
    EXPECT_EQ(image->HasAlpha(), c.wantAlpha == 1) << c.name;
    ASSERT_EQ(image->Depth(), c.depth) << c.name;
    EXPECT_EQ(image->Depth() == kDepth8 ? RawPixels<uint8_t>(*image) : RawPixels<uint16_t>(*image), c.pixels) << c.name;
  }
}

TEST(Stills, PsdRefusesWhatItCannotRead) {
  const TempFolder folder;
  const struct {
    std::string file;
    const char* error;
  } cases[] = {
      {PsdFile(1, 1, 8, 1, 0, "\x10"), "Only RGB documents of 8, 16 or 32 bits are supported"},
      {PsdFile(3, 1, 16, 3, 1, std::string(12, '\0')), "Unsupported compression"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(ReadPSDFile(folder.Write("a.psd", c.file), {})) << c.error;
    EXPECT_NE(LastMediaError().find(c.error), std::string::npos) << LastMediaError();
  }
}

// The compressed kinds start uncompressed until the user answers their question.
TEST(OutputOptions, FallBackToWhatWasRemembered) {
  for (const OutputOptionsKind kind :
       {OutputOptionsKind::Dpx, OutputOptionsKind::Sgi, OutputOptionsKind::Targa, OutputOptionsKind::Tiff})
    EXPECT_EQ(OutputOption(kind).Parse(""), 0) << OutputOption(kind).prefix;
  NumberOutputOption& quality = OutputOption(OutputOptionsKind::Jpeg);
  EXPECT_EQ(quality.Parse("none"), 100);
  EXPECT_EQ(quality.Parse("dpx: 1"), 85);
  EXPECT_EQ(quality.Remember(40), "jpg: 40");
  EXPECT_EQ(quality.Parse(""), 40);
  quality.Remember(85);
  EXPECT_EQ(ExrOptions::Parse("exr: <piz wavelet>,2.5").compression, 4);
  EXPECT_EQ(ExrOptions::Parse("exr: <Foo>,2.5").dwaLevel, 2.5);
  EXPECT_EQ(ExrOptions::Parse("exr: <Foo>").compression, 1);
}

}  // namespace
