/*
 * Reads and writes uncompressed BMP files that are held whole in memory. Decoding checks the
 * header and then gives the stored rows to an ImageAssembler set to flipped orientation. Encoding
 * fills in a 54-byte header and appends the rows from the bottom up, with red and blue swapped.
 * Both directions take the row length from PaddedRowBytes.
 */
#include "engine/formats/image_file.h"
#include "engine/formats/output_options.h"
#include "engine/formats/stills/codec.h"
#include "engine/formats/stills/writers.h"

namespace stills {
namespace {

enum Offset : size_t {
  kFileSize = 2,
  kPixelOffset = 10,
  kInfoSize = 14,
  kWidth = 18,
  kHeight = 22,
  kPlanes = 26,
  kBitCount = 28,
  kCompression = 30,
  kHeaderEnd = 54
};

// Rows are padded to a multiple of four bytes: 5 pixels of 3 channels take 15 bytes, stored as 16.
size_t PaddedRowBytes(size_t width, int channels) { return (width * channels + 3) / 4 * 4; }

ImgPtr DecodeBmp(ByteView file, const FetchOptions& options) {
  // The size test comes first, so that a short file gets this message; it also covers the header
  // reads below.
  Require(file.Size() >= kHeaderEnd && file.Text(0, 2) == "BM", "Not a BMP file");
  const int bits = file.U16(kBitCount), channels = bits / 8;
  Require(file.U16(kPlanes) == 1 && file.U32(kCompression) == 0 && (bits == 24 || bits == 32),
          "Only uncompressed 24- and 32-bit BMP files are supported");
  const int width = int32_t(file.U32(kWidth)), height = int32_t(file.U32(kHeight));
  CheckImageSize(width, height);
  const size_t rowBytes = PaddedRowBytes(width, channels);
  // Checks the whole pixel block at once, which keeps the row pointers in the loop within the
  // file.
  const uint8_t* pixels = file.At(file.U32(kPixelOffset), rowBytes * height);
  ImageAssembler image(width, height, kDepth8, channels == 4, options, kOrientationFlipped);
  for (int y = 0; y < height; ++y) image.PutRow(y, pixels + y * rowBytes, channels, ImageAssembler::Order::Bgr);
  return image.Image();
}

std::string EncodeBmp(const ImgBuffer& image, int channels) {
  const size_t rowBytes = PaddedRowBytes(image.Width(), channels);
  ByteSink file{.bytes = "BM"};
  file.bytes.resize(kHeaderEnd);
  file.Set32(kFileSize, kHeaderEnd + rowBytes * image.Height());
  file.Set32(kPixelOffset, kHeaderEnd);
  // The info header runs from its own size field to the pixels: 54 - 14 = 40 bytes.
  file.Set32(kInfoSize, kHeaderEnd - kInfoSize);
  file.Set32(kWidth, image.Width());
  file.Set32(kHeight, image.Height());
  file.Set16(kPlanes, 1);
  file.Set16(kBitCount, channels * 8);
  std::vector<uint8_t> row;
  for (int y = image.Height() - 1; y >= 0; --y) {
    GetInterleavedRow(image, y, channels, row);
    for (size_t i = 0; i < row.size(); i += channels) std::swap(row[i], row[i + 2]);
    // Adds the zero padding after the swap, whose loop would otherwise step into it: with 15 bytes
    // padded to 16, it would reach for index 17.
    row.resize(rowBytes);
    file.Append(row);
  }
  return std::move(file.bytes);
}

class BMPMovieOutput : public MovieWriterCommon {
 public:
  std::string_view Extension() const override { return "bmp"; }
  bool Accepts(const MovieOutputSettings& settings) const override {
    return MovieWriterCommon::Accepts(settings) && !settings.alphaIncluded;
  }
  bool WriteFrame(const std::string& path, const ImgBuffer& image) override {
    return EncodeFile(path, {}, [&] { return EncodeBmp(image, Channels()); });
  }
  bool WriteRendered(const std::string& path, const ImgBuffer& image) override {
    // Writes three channels whatever `Channels()` says, unlike WriteFrame.
    return EncodeFile(path, {}, [&] { return EncodeBmp(image, 3); });
  }
};

}  // namespace

WriterPtr NewBmpWriter() { return std::make_unique<BMPMovieOutput>(); }

}  // namespace stills

ImgPtr ReadBMPFile(const std::string& path, const FetchOptions& options) {
  return stills::DecodeFile(path, options, {}, stills::DecodeBmp);
}
