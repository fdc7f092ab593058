/*
 * Decodes true-colour Targa files of 24 or 32 bits and encodes images to the same format, verbatim
 * or run-length coded. Reading checks the header and the optional footer first, then collects
 * pixels in a buffer that is handed on row by row. Writing builds the whole file in memory:
 * header, pixel rows, extension area and footer, in that order. The writer class then names these
 * parts by their offsets, so that a failed write can be reported for the right one.
 */
#include "engine/formats/image_file.h"
#include "engine/formats/output_options.h"
#include "engine/formats/stills/codec.h"
#include "engine/formats/stills/writers.h"

namespace stills {
namespace {

constexpr int kTrueColor = 2, kRunLengthTrueColor = 10;
constexpr int kRightToLeft = 0x10, kTopFirst = 0x20, kEightAlphaBits = 8, kHasAlphaData = 3;
constexpr int kRun = 0x80;
constexpr size_t kLongestPacket = 128, kFooterSize = 26, kFooterSignature = 8;
constexpr std::string_view kSignature = "TRUEVISION-XFILE.";

enum Offset : size_t {
  kIdLength = 0,
  kColorMapType = 1,
  kImageType = 2,
  kWidth = 12,
  kHeight = 14,
  kBits = 16,
  kDescriptor = 17,
  kHeaderEnd = 18
};
enum ExtensionOffset : size_t {
  kSoftware = 426,
  kVersionLetter = 469,
  kAspectNumerator = 474,
  kAspectDenominator = 476,
  kAttributes = 494,
  kExtensionSize = 495
};

// Runs before any other read. The demand for 26 bytes also covers the 18-byte header, so the field
// reads below it stay within the file.
void CheckHeader(const ByteView& file) {
  Require(file.Size() >= kFooterSize, "Could not read file footer");
  const size_t footer = file.Size() - kFooterSize;
  // The footer is optional: without the signature, or with an extension offset of 0, the extension
  // check is skipped. The sum is made in size_t so that a large 32-bit offset can't wrap around.
  if (file.Text(footer + kFooterSignature, kSignature.size()) == kSignature && file.U32(footer))
    Require(size_t(file.U32(footer)) + kExtensionSize <= file.Size(), "Could not read extension area");
  Require(file.U8(kImageType) == kTrueColor || file.U8(kImageType) == kRunLengthTrueColor, "Not a true color image");
  Require(file.U8(kColorMapType) == 0, "Can't read images with color map, not true color");
  Require(file.U8(kBits) == 24 || file.U8(kBits) == 32, "Image does not have 24 or 32 bits per pixel");
  Require(!(file.U8(kDescriptor) & kRightToLeft), "Image runs right to left?");
}

ImgPtr DecodeTarga(ByteView file, const FetchOptions& options) {
  CheckHeader(file);
  // Set after CheckHeader, whose failures have messages of their own.
  file.shortReason = "Error while reading image data";
  const size_t width = file.U16(kWidth), height = file.U16(kHeight), channels = file.U8(kBits) / 8;
  const bool packed = file.U8(kImageType) == kRunLengthTrueColor;
  // A run packet repeats one pixel at most 128 times for its count byte and the pixel. Pixel data the file can't hold
  // end inside it, which the reader reports in its own words.
  RequireStoredData(width, height, double(width) * height * channels, double(file.Size()) - double(kHeaderEnd),
                    packed ? 128.0 * channels / (channels + 1) : kRawSamples, file.shortReason);
  ImageAssembler image(width, height, kDepth8, channels == 4, options,
                       file.U8(kDescriptor) & kTopFirst ? kOrientationUpright : kOrientationFlipped);
  // An identification text of up to 255 bytes may lie between header and pixels. No colour map can
  // follow it, as CheckHeader rejects those.
  size_t at = kHeaderEnd + file.U8(kIdLength);
  // Returns the bytes at the old offset and moves at past them in one step.
  const auto take = [&](size_t size) { return file.At(std::exchange(at, at + size), size); };

  std::vector<uint8_t> pending;  // older writers let a packet run on into the next row
  for (size_t y = 0; y < height; ++y) {
    while (pending.size() < width * channels) {
      const int code = packed ? *take(1) : 0;
      // A verbatim file is treated as one raw packet a row, with code 0 and count width. In a
      // packed file with 3 channels, 0x82 reads one pixel and repeats it 3 times, while 0x02 reads
      // 3 pixels, 9 bytes.
      const size_t count = packed ? (code & ~kRun) + 1 : width, size = code & kRun ? channels : count * channels;
      const uint8_t* bytes = take(size);
      for (size_t copies = code & kRun ? count : 1; copies > 0; --copies)
        pending.insert(pending.end(), bytes, bytes + size);
    }
    image.PutRow(int(y), pending.data(), int(channels), ImageAssembler::Order::Bgr);
    // What goes beyond the row stays for the next one: at a width of 4, a packet of 6 pixels
    // leaves 2.
    pending.erase(pending.begin(), pending.begin() + width * channels);
  }
  return image.Image();
}

// Called for one row at a time, so no packet crosses into the next row.
void AppendPackets(ByteSink& file, const std::vector<uint8_t>& row, size_t channels) {
  const size_t width = row.size() / channels;
  // Compares pixel x with its successor over all channels; the last pixel of a row has none.
  const auto repeats = [&](size_t x) {
    return x + 1 < width && std::memcmp(&row[x * channels], &row[(x + 1) * channels], channels) == 0;
  };
  for (size_t x = 0, end; x < width; x = end) {
    const bool run = repeats(x);
    const size_t limit = std::min(width, x + kLongestPacket);
    // A raw packet ends before a pixel that equals its successor, looked for only while more than two pixels remain.
    for (end = x + 1; end < limit && (run ? repeats(end - 1) : !(width - end > 2 && repeats(end)));) ++end;
    // The low seven bits hold the count less one, so 128 pixels fit. A A B C becomes 0x81 A, then
    // 0x01 B C.
    file.bytes.push_back(char((end - x - 1) | (run ? kRun : 0)));
    file.bytes.append(reinterpret_cast<const char*>(&row[x * channels]), (run ? 1 : end - x) * channels);
  }
}

std::string EncodeTarga(const ImgBuffer& image, int channels, bool compressed, double pixelAspect) {
  Require(image.Width() <= 0xFFFF && image.Height() <= 0xFFFF, "Image is too large for a Targa file");
  ByteSink file;
  // Fields that aren't set below stay 0, which declares no identification text and no colour map.
  file.AppendZeros(kHeaderEnd);
  file.Set8(kImageType, compressed ? kRunLengthTrueColor : kTrueColor);
  file.Set16(kWidth, image.Width());
  file.Set16(kHeight, image.Height());
  file.Set8(kBits, channels * 8);
  // Rows are written from the top, so the flag has to be set, or readers would turn the image
  // over.
  file.Set8(kDescriptor, kTopFirst | (channels == 4 ? kEightAlphaBits : 0));
  std::vector<uint8_t> row;
  for (int y = 0; y < image.Height(); ++y) {
    GetInterleavedRow(image, y, channels, row);
    // Targa stores blue first, so red and blue trade places and a fourth channel stays put.
    for (size_t i = 0; i < row.size(); i += channels) std::swap(row[i], row[i + 2]);
    compressed ? AppendPackets(file, row, channels) : file.Append(row);
  }

  // Both blocks are reserved before they are filled, and each call yields the offset where its
  // block begins.
  const size_t extension = file.AppendZeros(kExtensionSize), footer = file.AppendZeros(kFooterSize);
  file.Set16(extension, kExtensionSize);
  file.SetText(extension + kSoftware, "Moravelle", 40);
  file.Set8(extension + kVersionLetter, ' ');
  // The ratio is stored as a fraction over 1000, so an aspect of 1.0926 becomes 1093 / 1000.
  file.Set16(extension + kAspectNumerator, std::lround(pixelAspect * 1000));
  file.Set16(extension + kAspectDenominator, 1000);
  file.Set8(extension + kAttributes, channels == 4 ? kHasAlphaData : 0);
  file.Set32(footer, extension);
  // The signature takes 17 bytes from offset 8, which leaves the footer's last byte at 0 as the
  // format requires.
  file.SetText(footer + kFooterSignature, kSignature, kSignature.size());
  return std::move(file.bytes);
}

class TargaMovieOutput : public MovieWriterCommon {
 public:
  std::string_view Extension() const override { return "tga"; }
  OutputOptionsKind OptionsKind() const override { return OutputOptionsKind::Targa; }
  bool WriteFrame(const std::string& path, const ImgBuffer& image) override {
    const NumberOutputOption& compression = OutputOption(OptionsKind());
    return EncodeFileInParts(
        path, compression.caption,
        [&] { return EncodeTarga(image, Channels(), compression.Parse(settings_.options), settings_.pixelAspect); },
        [](const std::string& bytes) {
          // The extension area and the footer close every file the encoder makes.
          const size_t footer = bytes.size() - kFooterSize, extension = footer - kExtensionSize;
          // Each entry holds the end of its part, so the start of the extension area closes the
          // image data.
          return std::vector<FilePart>{{kHeaderEnd, "Could not write header"},
                                       {extension, "Error while writing image data"},
                                       {footer, "Could not write extension area"},
                                       {bytes.size(), "Could not write file footer"}};
        });
  }
};

}  // namespace

WriterPtr NewTargaWriter() { return std::make_unique<TargaMovieOutput>(); }

}  // namespace stills

ImgPtr ReadTargaFile(const std::string& path, const FetchOptions& options) {
  return stills::DecodeFile(path, options, "Moravelle Targa File Format Reader", stills::DecodeTarga);
}
