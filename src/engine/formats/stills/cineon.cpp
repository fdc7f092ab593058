/*
 * Reads and writes Cineon files, whose pixels are big-endian 32-bit words with three 10-bit
 * channels each. Decoding checks the header, then whether the file can hold the picture, and after
 * that creates the image and fills it row by row. Encoding starts from a zeroed 2048-byte header,
 * overwrites the fields it knows, appends the rows and enters the file size last. The packing of
 * the words is left to PutTenBitRow and AppendTenBitRows.
 */
#include "core/base/version.h"
#include "core/prefs/ids/footage_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/formats/image_file.h"
#include "engine/formats/output_options.h"
#include "engine/formats/stills/codec.h"
#include "engine/formats/stills/writers.h"

namespace stills {
namespace {

constexpr uint32_t kMagic = 0x802A5FD7;
constexpr int kPackedFromLeft = 5;

// Where two names share an offset, as at 192 and 680, one marks the start of a header section for
// the size checks and the other its first field.
enum Offset : size_t {
  kDataOffset = 4,
  kGenericSize = 8,
  kIndustrySize = 12,
  kFileSize = 20,
  kVersion = 24,
  kFileName = 32,
  kImageInfo = 192,
  kOrientation = 192,
  kChannelCount = 193,
  kChannels = 196,
  kDataFormat = 680,
  kInterleave = 680,
  kPacking = 681,
  kSigned = 682,
  kSense = 683,
  kLinePadding = 684,
  kOrigination = 712,
  kSourceName = 720,
  kDevice = 844,
  kDeviceModel = 908,
  kPitchX = 972,
  kPitchY = 976,
  kGamma = 980,
  kGenericEnd = 1024,
  kHeaderEnd = 2048
};
// Within one channel's description.
enum ChannelOffset : size_t {
  kDesignator = 1,
  kBits = 2,
  kWidth = 4,
  kHeight = 8,
  kMaximumValue = 20,
  kMaximumQuantity = 24,
  kChannelSize = 28
};

// The width of channel 2, for example, is at 196 + 2 * 28 + 4 = 256.
size_t ChannelField(int channel, ChannelOffset field) { return size_t(kChannels) + channel * kChannelSize + field; }

void CheckHeader(const ByteView& file) {
  // The sizes rise from section to section so that the message names the one in which the file
  // ends. Once all four pass, the fields read below are within the file.
  Require(file.Size() >= kImageInfo, "Could not read header");
  Require(file.Size() >= kDataFormat, "Could not read info");
  Require(file.Size() >= kOrigination, "Could not read format");
  Require(file.Size() >= kGenericEnd, "Could not read origination data");
  Require(file.U32(0) == kMagic, "Bad magic number, not a Cineon file");
  Require(file.U8(kOrientation) <= 1, "Unsupported image orientation");
  Require(file.U8(kChannelCount) == 3, "Not 3 channels");
  Require(file.U8(kInterleave) == 0, "Pixels aren't interleaved");
  // The top bit is masked off, so 0x05 and 0x85 both pass.
  Require((file.U8(kPacking) & 0x7F) == kPackedFromLeft, "Pixels aren't packed from left");
  Require(file.U8(kSigned) == 0, "Pixels are signed");
  Require(file.U8(kSense) == 0, "Polarity is reversed");
  for (int c = 0; c < 3; ++c) {
    Require(file.U8(ChannelField(c, kBits)) == 10, "Bits/chan != 10");
    Require(file.U32(ChannelField(c, kWidth)) == file.U32(ChannelField(0, kWidth)), "Chan has different width");
    Require(file.U32(ChannelField(c, kHeight)) == file.U32(ChannelField(0, kHeight)), "Chan has different height");
  }
}

ImgPtr DecodeCineon(ByteView file, const FetchOptions& options) {
  // Must come before CheckHeader, which reads multi-byte fields through this view.
  file.bigEndian = true;
  CheckHeader(file);
  const size_t width = file.U32(ChannelField(0, kWidth)), height = file.U32(ChannelField(0, kHeight));
  // Worked out in doubles, so a huge size can't wrap around and a data offset beyond the end gives
  // a negative number, which counts as no data. A 2048 x 1556 picture needs 12,746,752 bytes. Line
  // padding isn't counted here; LoadArray checks each row's real position.
  RequireStoredData(width, height, 4.0 * width * height, double(file.Size()) - file.U32(kDataOffset));
  ImageAssembler image(width, height, kDepth16, false, options,
                       file.U8(kOrientation) ? kOrientationFlipped : kOrientationUpright);
  std::vector<uint32_t> words;
  for (size_t y = 0; y < height; ++y) {
    file.LoadArray(file.U32(kDataOffset) + y * (width * 4 + file.U32(kLinePadding)), width, words);
    PutTenBitRow(image, int(y), words);
  }
  return image.Image();
}

std::string EncodeCineon(const std::string& path, const ImgBuffer& image, double pixelAspect) {
  ByteSink file{.bigEndian = true};
  // The `Set` functions need these bytes to exist. Fields left at zero include orientation,
  // interleave, sign, sense and line padding; for the first four, zero passes CheckHeader.
  file.AppendZeros(kHeaderEnd);
  file.Set32(0, kMagic);
  file.Set32(kDataOffset, kHeaderEnd);
  file.Set32(kGenericSize, kGenericEnd);
  file.Set32(kIndustrySize, kHeaderEnd - kGenericEnd);
  file.SetText(kVersion, "V4.5", 7);
  const std::string date = FormatNow("%Y:%m:%d", true), time = FormatNow("%H:%M:%S:GMT", true);
  // Both blocks have the same layout: the name, the date 100 bytes on and the time 112 bytes on. A
  // path beyond 99 characters is cut.
  for (size_t name : {kFileName, kSourceName}) {
    file.SetText(name, path, 99);
    file.SetText(name + 100, date, 11);
    file.SetText(name + 112, time, 12);
  }
  file.Set8(kChannelCount, 3);
  for (int c = 0; c < 3; ++c) {
    file.Set8(ChannelField(c, kDesignator), c + 1);
    file.Set8(ChannelField(c, kBits), 10);
    file.Set32(ChannelField(c, kWidth), image.Width());
    file.Set32(ChannelField(c, kHeight), image.Height());
    file.Set(ChannelField(c, kMaximumValue), 1023.0f);
    file.Set(ChannelField(c, kMaximumQuantity), 2.046f);
  }
  file.Set8(kPacking, kPackedFromLeft);
  // Must follow the loop above: the 12-character time of the second block starts at 832, so its
  // NUL falls on 844, the first byte of this field.
  file.SetText(kDevice, "Moravelle", 63);
  file.SetText(kDeviceModel, kVersionText, 31);
  // Pixels per unit of plate width: 2048 pixels over a width of 20 give 102.4, and a pixel aspect
  // of 2 makes the vertical pitch 204.8.
  const double pitch = image.Width() / PrefDouble(Pref::defaultPlateWidth);
  file.Set(kPitchX, float(pitch));
  file.Set(kPitchY, float(pitch * pixelAspect));
  file.Set(kGamma, 0.6f);
  AppendTenBitRows(file, image);
  // Known once the rows are appended, hence set last.
  file.Set32(kFileSize, file.bytes.size());
  return std::move(file.bytes);
}

class CineonMovieOutput : public MovieWriterCommon {
 public:
  std::string_view Extension() const override { return "cin"; }
  OutputAlpha AlphaSupport() const override { return OutputAlpha::Never; }
  bool Accepts(const MovieOutputSettings& settings) const override { return settings.IsRgbOnly(); }
  bool WriteFrame(const std::string& path, const ImgBuffer& image) override {
    return EncodeFile(path, {}, [&] { return EncodeCineon(path, image, settings_.pixelAspect); });
  }
};

}  // namespace

WriterPtr NewCineonWriter() { return std::make_unique<CineonMovieOutput>(); }

}  // namespace stills

ImgPtr ReadCineon(const std::string& path, const FetchOptions& options) {
  // The caption makes a failed read visible to the user, while the writer above passes none and
  // its failures are just logged.
  return stills::DecodeFile(path, options, "Moravelle Cineon File Format Reader", stills::DecodeCineon);
}
