/*
 * Reads DPX files into images and writes images as DPX frames, both by fixed byte offsets into the
 * header. On reading, ReadLayout settles the byte order, refuses what isn't supported and reduces
 * the header to a Layout; DecodeDpx then checks the amount of data and converts it line by line,
 * by kind of sample. On writing, DPXMovieOutput picks the bit depth, MakeHeader fills 2048 bytes,
 * the rows are appended and the file size is set last. Reading needs just the first 1664 bytes of
 * the header, and takes either byte order.
 */
#include "core/base/version.h"
#include "engine/formats/image_file.h"
#include "engine/formats/output_options.h"
#include "engine/formats/stills/codec.h"
#include "engine/formats/stills/writers.h"

namespace stills {
namespace {

// The magic is the characters SDPX as a big-endian number. A 32-bit field with all bits set counts
// as not filled in.
constexpr uint32_t kMagic = 0x53445058, kUndefined = 0xFFFFFFFF;
constexpr int kRgb = 50, kRgba = 51, kHalfRgb = 151;

// Byte positions from the start of the file. kImageInfo and kOrientation are both 768, one as the
// start of the image block and the other as its first field.
enum Offset : size_t {
  kImageOffset = 4,
  kVersion = 8,
  kFileSize = 16,
  kDittoKey = 20,
  kGenericSize = 24,
  kIndustrySize = 28,
  kUserSize = 32,
  kFileName = 36,
  kCreated = 136,
  kCreator = 160,
  kEncryption = 660,
  kImageInfo = 768,
  kOrientation = 768,
  kElementCount = 770,
  kWidth = 772,
  kHeight = 776,
  kDataSign = 780,
  kHighCode = 792,
  kHighQuantity = 796,
  kDescriptor = 800,
  kTransfer = 801,
  kColorimetry = 802,
  kBitSize = 803,
  kPacking = 804,
  kEncoding = 806,
  kDataOffset = 808,
  kLinePadding = 812,
  kDescription = 820,
  kSourceInfo = 1408,
  kSourceName = 1432,
  kSourceCreated = 1532,
  kDevice = 1556,
  kDeviceSerial = 1588,
  kAspectHorizontal = 1628,
  kAspectVertical = 1632,
  kGenericEnd = 1664,
  kHeaderEnd = 2048
};

// Bits12 has each sample in the top of a 16-bit word; Bits12Packed runs samples on across 32-bit
// words.
enum class Samples { Bits8, Bits10, Bits12, Bits12Packed, Bits16, Bits16Signed, Halves, Floats };

struct Layout {
  Samples samples;
  int channels;
  size_t width, height;

  size_t Count() const { return width * channels; }
  // The bytes of samples in a line, without any padding after it. A 10-bit pixel takes one 32-bit
  // word. Packed 12-bit lines are rounded up to whole words: 5 RGB pixels are 15 samples or 180
  // bits, which makes 6 words or 24 bytes.
  size_t LineBytes() const {
    switch (samples) {
      case Samples::Bits8: return Count();
      case Samples::Bits10: return width * 4;
      case Samples::Bits12Packed: return (Count() * 12 + 31) / 32 * 4;
      case Samples::Floats: return Count() * 4;
      default: return Count() * 2;
    }
  }
  int Depth() const {
    if (samples == Samples::Bits8) return kDepth8;
    return samples == Samples::Floats ? kDepthFloat : samples == Samples::Halves ? kDepthHalf : kDepth16;
  }
};

// Turns an unset field into 0, so the callers take it as unsigned, unencrypted or unpadded.
uint32_t Defined(uint32_t field) { return field == kUndefined ? 0 : field; }

// Reduces descriptor, bit size and packing to one kind, and throws for a combination that has
// none. Signed data passes at 16 bits, where RGB and RGBA have a kind of their own for it, and at
// 32, where the samples are floats and the flag changes nothing.
Samples SamplesOf(const ByteView& file) {
  const int descriptor = file.U8(kDescriptor), bits = file.U8(kBitSize), packing = file.U16(kPacking);
  const bool isSigned = Defined(file.U32(kDataSign));
  Require(!isSigned || bits == 16 || bits == 32, "Pixels are signed");
  if (descriptor == kHalfRgb && bits == 16) return Samples::Halves;
  if (descriptor == kRgb && bits == 10 && packing == 1) return Samples::Bits10;
  if (descriptor == kRgb || descriptor == kRgba) {
    if (bits == 8 && (descriptor == kRgb || packing == 0)) return Samples::Bits8;
    if (bits == 12 && packing <= 1) return packing ? Samples::Bits12 : Samples::Bits12Packed;
    if (bits == 16) return isSigned ? Samples::Bits16Signed : Samples::Bits16;
    if (bits == 32) return Samples::Floats;
  }
  throw ImageFileError("Unrecognized data format");
}

Layout ReadLayout(ByteView& file) {
  // One check in three steps, each with its own message. Past the last, every field up to 1664 can
  // be read.
  Require(file.Size() >= kImageInfo, "Could not read header");
  Require(file.Size() >= kSourceInfo, "Could not read image info");
  Require(file.Size() >= kGenericEnd, "Could not read orientation data");
  // Has to be settled before the first U16 or U32. A file that doesn't start with SDPX is taken as
  // little-endian, and the magic test then fails unless its bytes are XPDS.
  file.bigEndian = file.Text(0, 4) == "SDPX";
  Require(file.U32(0) == kMagic, "Bad magic number, not a DPX file");
  Require(Defined(file.U32(kEncryption)) == 0, "Image is encrypted");
  Require(file.U16(kOrientation) <= 1, "Unsupported image orientation");
  // The offsets used here are those of the first image element, so a file with several is refused.
  Require(file.U16(kElementCount) == 1, "More than 1 channel");
  const Layout layout{SamplesOf(file), file.U8(kDescriptor) == kRgba ? 4 : 3, file.U32(kWidth), file.U32(kHeight)};
  // 0xFFFF is an unset 16-bit field and is taken as not coded.
  Require(file.U16(kEncoding) == 0 || file.U16(kEncoding) == 0xFFFF, "Data is run-length-coded");
  CheckImageSize(layout.width, layout.height);
  return layout;
}

// Many writers end each line on a whole word without saying so in the padding field; the file's length tells.
size_t LineStride(const ByteView& file, const Layout& layout) {
  // An 8-bit RGB line of 1001 pixels has 3003 bytes, or 3004 in whole words. The longer stride is
  // used if the padding field gives 0 and the file ends exactly after all lines of 3004.
  const size_t padding = Defined(file.U32(kLinePadding)), inWords = (layout.LineBytes() + 3) / 4 * 4;
  if (padding == 0 && file.U32(kDataOffset) + inWords * layout.height == file.Size()) return inWords;
  return layout.LineBytes() + padding;
}

void PutWideLine(ImageAssembler& image, int y, const ByteView& line, const Layout& layout) {
  std::vector<uint16_t> row(layout.Count());
  if (layout.samples == Samples::Bits12Packed) {
    for (size_t i = 0; i < row.size(); ++i) {
      // Sample 2 starts at bit 24 of the first word, so it has 8 bits there and 4 in the next.
      // With a shift of 20 or less the sample lies within one word, and the next isn't read, as
      // the line may end there.
      const size_t word = i * 12 / 32 * 4, shift = i * 12 % 32;
      const uint64_t next = shift > 20 ? line.U32(word + 4) : 0;
      // The cast drops what lies above the sample, leaving its 12 bits at the top of the 16.
      row[i] = uint16_t((next << 32 | line.U32(word)) >> shift << 4);
    }
  } else {
    line.LoadArray(0, row.size(), row);
  }
  // Repeats the top 4 bits in the low 4 so that full scale stays full: 0xFFF0 becomes 0xFFFF, and
  // 0x8000 becomes 0x8008.
  if (layout.samples == Samples::Bits12 || layout.samples == Samples::Bits12Packed)
    for (uint16_t& value : row) value = (value & 0xFFF0) | value >> 12;
  // Negative samples become 0 and the rest are doubled into the unsigned range, 32767 giving
  // 65534.
  if (layout.samples == Samples::Bits16Signed)
    for (uint16_t& value : row) value = int16_t(value) < 0 ? 0 : value * 2;
  image.PutRow(y, row.data(), layout.channels);
}

ImgPtr DecodeDpx(ByteView file, const FetchOptions& options) {
  const Layout layout = ReadLayout(file);
  // Lines of bytes that stop short say so in the words of the 8-bit reader; other short files by their size.
  if (layout.samples == Samples::Bits8) file.shortReason = "ReadPacked() failed to read line";
  // The needed amount leaves out padding, so a last line without its padding passes. Subtracting
  // in double makes an offset past the end a negative amount, where unsigned numbers would wrap to
  // a huge one.
  RequireStoredData(layout.width, layout.height, double(layout.LineBytes()) * layout.height,
                    double(file.Size()) - file.U32(kDataOffset), kRawSamples,
                    layout.samples == Samples::Bits8 ? file.shortReason : nullptr);
  ImageAssembler image(layout.width, layout.height, layout.Depth(), layout.channels == 4, options,
                       file.U16(kOrientation) ? kOrientationMirrored : kOrientationUpright);
  const size_t stride = LineStride(file, layout);
  std::vector<uint32_t> words;
  std::vector<Half> halves;
  std::vector<float> floats(layout.Count());
  for (int y = 0; y < int(layout.height); ++y) {
    // The stride leads from line to line, but the view covers just the samples.
    const ByteView line = file.Part(file.U32(kDataOffset) + y * stride, layout.LineBytes());
    switch (layout.samples) {
      case Samples::Bits8: image.PutRow(y, line.Bytes().data(), layout.channels); break;
      case Samples::Bits10:
        line.LoadArray(0, layout.width, words);
        PutTenBitRow(image, y, words);
        break;
      case Samples::Halves:
        line.LoadArray(0, layout.Count(), halves);
        HalvesToFloats(halves.data(), floats.data(), int(halves.size()));
        image.PutRow(y, floats.data(), layout.channels);
        break;
      case Samples::Floats:
        line.LoadArray(0, layout.Count(), floats);
        image.PutRow(y, floats.data(), layout.channels);
        break;
      default: PutWideLine(image, y, line, layout);
    }
  }
  // Integer images keep the scale they were made with.
  if (layout.Depth() >= kDepthHalf) image.Image()->SetFloatScale(options.WhiteLevel());
  return image.Image();
}

struct Written {
  int bits, channels;
  std::string description;
  bool bigEndian = false;
};

// Returns a sink whose first 2048 bytes are the header, ready for rows to be appended. Each fill
// must come before the fields inside its range, or it would erase them. The file size is left to
// Write.
ByteSink MakeHeader(const std::string& path, const ImgBuffer& image, const Written& format, double pixelAspect) {
  ByteSink file{format.bigEndian, std::string(kHeaderEnd, format.bigEndian ? '\xFF' : '\0')};
  // In either byte order, source fields that aren't set below then read as undefined.
  file.Fill(kImageInfo, kGenericEnd - kImageInfo, 0xFF);
  file.Set32(0, kMagic);
  file.Set32(kImageOffset, kHeaderEnd);
  file.SetText(kVersion, "V1.0", 7);
  file.Set32(kDittoKey, 1);
  file.Set32(kGenericSize, kGenericEnd);
  file.Set32(kIndustrySize, kHeaderEnd - kGenericEnd);
  file.Set32(kUserSize, 0);
  // Set explicitly, since the zero filling of a little-endian header wouldn't leave it undefined.
  file.Set32(kEncryption, kUndefined);
  const std::string now = FormatNow("%Y:%m:%d:%H:%M:%S:GMT", true);
  // A header keeps its 0xFF filling after each text's NUL (a little-endian one has NULs in its file information texts);
  // a big-endian one pads the file name with NULs to 99 bytes.
  if (format.bigEndian) file.Fill(kFileName, 99, 0);
  for (size_t name : {kFileName, kSourceName}) file.SetText(name, path, 99);
  for (size_t created : {kCreated, kSourceCreated}) file.SetText(created, now, 23);
  for (size_t maker : {kCreator, kDevice}) file.SetText(maker, "Moravelle", 31);
  file.SetText(kDeviceSerial, kVersionText, 31);

  // Clears the image block again, so fields not set below, such as line padding and encoding, are
  // 0: no padding and no run-length coding.
  file.Fill(kImageInfo, kDescription - kImageInfo, 0);
  file.Set16(kElementCount, 1);
  file.Set32(kWidth, image.Width());
  file.Set32(kHeight, image.Height());
  // 1023 for 10 bits. The cap gives 65535 for floats and avoids shifting an int by its full width.
  file.Set32(kHighCode, (1 << std::min(format.bits, 16)) - 1);
  file.Set(kHighQuantity, 2.047f);
  file.Set8(kDescriptor, format.channels == 4 ? kRgba : kRgb);
  file.Set8(kTransfer, 3);
  file.Set8(kColorimetry, 1);
  file.Set8(kBitSize, format.bits);
  // SamplesOf recognizes 10-bit RGB by packing 1 and 8-bit RGBA by packing 0.
  file.Set16(kPacking, format.bits == 10);
  file.Set32(kDataOffset, kHeaderEnd);
  file.SetText(kDescription, format.description, 31);
  // Keeps three decimals of the ratio: 1.09402 is written as 1094 over 1000.
  file.Set32(kAspectHorizontal, std::lround(pixelAspect * 1000));
  file.Set32(kAspectVertical, 1000);
  return file;
}

// Sample has to agree with the bit size in the header, which Write ensures by choosing both from
// format.bits. Rows follow each other without padding, as the header says.
template <class Sample>
void AppendRows(ByteSink& file, const ImgBuffer& image, int channels) {
  std::vector<Sample> row;
  for (int y = 0; y < image.Height(); ++y) {
    GetInterleavedRow(image, y, channels, row);
    file.Append(row);
  }
}

class DPXMovieOutput : public MovieWriterCommon {
 public:
  std::string_view Extension() const override { return "dpx"; }
  OutputOptionsKind OptionsKind() const override { return OutputOptionsKind::Dpx; }
  bool Accepts(const MovieOutputSettings& settings) const override { return settings.IsRgbOnly(); }

  // The 10-bit layout has no alpha, so with alpha the image keeps its own depth and 8-bit RGBA
  // stays at 8. Without alpha, 8-bit images go to 10 bits in any case, and 16-bit and float ones
  // when the option asks for it.
  bool WriteFrame(const std::string& path, const ImgBuffer& image) override {
    const bool alpha = settings_.alphaIncluded, squished = OutputOption(OptionsKind()).Parse(settings_.options);
    int bits = image.FloatKind() ? 32 : image.Is16Bit() ? 16 : 8;
    if (!alpha && (squished || bits == 8)) bits = 10;
    return Write(path, image,
                 {bits, Channels(), StringPrintf("%db %sRGB%s", bits, bits == 32 ? "F " : "", alpha ? "A" : "")});
  }

  // Writes 10-bit RGB in big-endian order whatever the settings say, so alpha is left out.
  bool WriteRendered(const std::string& path, const ImgBuffer& image) override {
    return Write(path, image, {10, 3, "8b RGB(A)", true});
  }

 private:
  bool Write(const std::string& path, const ImgBuffer& image, const Written& format) const {
    return EncodeFile(path, {}, [&] {
      ByteSink file = MakeHeader(path, image, format, settings_.pixelAspect);
      switch (format.bits) {
        case 8: AppendRows<uint8_t>(file, image, format.channels); break;
        case 10: AppendTenBitRows(file, image); break;
        case 16: AppendRows<uint16_t>(file, image, format.channels); break;
        default: AppendRows<float>(file, image, format.channels);
      }
      // The total length is known only once the rows are in, so this field is set after MakeHeader
      // has finished.
      file.Set32(kFileSize, file.bytes.size());
      return std::move(file.bytes);
    });
  }
};

}  // namespace

WriterPtr NewDpxWriter() { return std::make_unique<DPXMovieOutput>(); }

}  // namespace stills

ImgPtr ReadDPX(const std::string& path, const FetchOptions& options) {
  return stills::DecodeFile(path, options, "Moravelle DPX File Format Reader", stills::DecodeDpx);
}
