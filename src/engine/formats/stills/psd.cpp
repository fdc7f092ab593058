// The composite image of an RGB Photoshop document: planes of rows after three sections that are skipped.
#include "engine/formats/image_file.h"
#include "engine/formats/stills/codec.h"

namespace stills {
namespace {

// Byte offsets of the fields in the fixed 26-byte header.
enum Offset : size_t {
  kVersion = 4,
  kChannels = 12,
  kHeight = 14,
  kWidth = 18,
  kBits = 22,
  kColorMode = 24,
  kHeaderEnd = 26
};
constexpr int kRgbMode = 3, kRaw = 0, kPackBits = 1, kSkippedSections = 3;

// The data starts with a table of 16-bit packed lengths, one for each row of every stored channel,
// so the packed bytes begin at 2 * storedRows even if fewer rows are wanted. Rows are unpacked in
// file order, plane after plane.
std::vector<uint8_t> UnpackPlanes(const ByteView& data, size_t width, size_t storedRows, size_t wantedRows) {
  std::vector<uint8_t> planes;
  size_t start = 2 * storedRows;
  for (size_t row = 0; row < wantedRows; ++row) {
    const ByteView packed = data.Part(start, data.U16(2 * row));
    start += packed.Size();
    for (size_t at = 0; at < packed.Size();) {
      const int code = int8_t(packed.U8(at++));
      // A code of 0 or more copies code + 1 bytes, and a negative one repeats the next byte 1 -
      // code times. For a width of 7, the code 2 with three bytes and then -3 with one byte give 3
      // + 4 = 7. The code -128 stands for nothing and is passed over.
      if (code >= 0) {
        const uint8_t* literal = packed.At(at, code + 1);
        planes.insert(planes.end(), literal, literal + code + 1);
        at += code + 1;
      } else if (code != INT8_MIN) {
        planes.insert(planes.end(), 1 - code, packed.U8(at++));
      }
    }
    // Packets may not cross rows, so each row has to end exactly at its width.
    Require(planes.size() == (row + 1) * width, "Damaged run-length data");
  }
  return planes;
}

template <class Sample>
void PutPlanes(ImageAssembler& image, const ByteView& planes, size_t channels) {
  const size_t width = image.Image()->Width(), height = image.Image()->Height();
  std::vector<Sample> plane, row(width * channels);
  for (size_t y = 0; y < height; ++y) {
    for (size_t c = 0; c < channels; ++c) {
      // Planes follow one another whole. With 100 x 50 pixels of 16 bits, row 2 of channel 1
      // starts at (50 + 2) * 100 * 2 = 10400.
      planes.LoadArray((c * height + y) * width * sizeof(Sample), width, plane);
      for (size_t x = 0; x < width; ++x) row[x * channels + c] = plane[x];
    }
    image.PutRow(int(y), row.data(), int(channels));
  }
}

ImgPtr DecodePsd(ByteView file, const FetchOptions& options) {
  // PSD numbers are big-endian, so this precedes the first read.
  file.bigEndian = true;
  Require(file.Size() >= kHeaderEnd && file.Text(0, 4) == "8BPS" && file.U16(kVersion) == 1, "Not a PSD file");
  const size_t stored = file.U16(kChannels), bits = file.U16(kBits), width = file.U32(kWidth),
               height = file.U32(kHeight);
  Require(file.U16(kColorMode) == kRgbMode && stored >= 3 && (bits == 8 || bits == 16 || bits == 32),
          "Only RGB documents of 8, 16 or 32 bits are supported");
  size_t at = kHeaderEnd;
  // Each section is a 32-bit length followed by that many bytes, so one step is 4 plus the length.
  for (int section = 0; section < kSkippedSections; ++section) at += size_t(4) + file.U32(at);
  const int compression = file.U16(at);
  Require(compression == kRaw || (compression == kPackBits && bits == 8), "Unsupported compression");
  const ByteView data = file.Part(at + 2, file.Size() - at - 2);
  // A PackBits run gives back at most 128 bytes for its 2.
  RequireStoredData(width, height, double(width) * height * 3 * (bits / 8), double(data.Size()),
                    compression == kPackBits ? 64 : kRawSamples);

  // Exactly four channels count as RGBA. With five or more, the extra ones are ignored and the
  // image has no alpha.
  ImageAssembler image(width, height, bits == 8 ? kDepth8 : bits == 16 ? kDepth16 : kDepthFloat, stored == 4, options);
  // Asks the assembled image, not the file, as the fourth plane is read only if the image has
  // alpha.
  const size_t channels = image.Image()->HasAlpha() ? 4 : 3;
  if (compression == kPackBits) {
    // The table covers all stored channels, so its size uses stored, while only the wanted rows
    // are unpacked.
    const std::vector<uint8_t> planes = UnpackPlanes(data, width, height * stored, height * channels);
    PutPlanes<uint8_t>(image, ByteView(planes), channels);
  } else {
    (bits == 8 ? PutPlanes<uint8_t> : bits == 16 ? PutPlanes<uint16_t> : PutPlanes<float>)(image, data, channels);
  }
  if (bits == 32) image.Image()->SetFloatScale(options.WhiteLevel());
  return image.Image();
}

}  // namespace
}  // namespace stills

ImgPtr ReadPSDFile(const std::string& path, const FetchOptions& options) {
  return stills::DecodeFile(path, options, {}, stills::DecodePsd);
}
