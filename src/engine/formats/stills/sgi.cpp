// Planes of rows, the bottom row first, each verbatim or run-length coded.
#include "engine/formats/image_file.h"
#include "engine/formats/output_options.h"
#include "engine/formats/stills/codec.h"
#include "engine/formats/stills/writers.h"

namespace stills {
namespace {

constexpr int kMagic = 474, kLiteral = 0x80, kLongestPacket = 127;

enum Offset : size_t {
  kStorage = 2,
  kSampleBytes = 3,
  kDimension = 4,
  kWidth = 6,
  kHeight = 8,
  kChannels = 10,
  kMaximum = 16,
  kColorMap = 104,
  kHeaderEnd = 512
};

// Fills exactly one row. Codes are as wide as the samples, but only the low 8 bits matter: the top
// one marks literals and the other seven hold the count. For a row of five, 0x83 a b c 0x02 d
// gives a b c d d.
template <class Sample>
void Unpack(const ByteView& packed, std::vector<Sample>& plane) {
  size_t at = 0;
  const auto next = [&] { return packed.Load<Sample>(sizeof(Sample) * at++); };
  for (size_t x = 0; x < plane.size();) {
    const int code = next(), count = code & kLongestPacket;
    // A count of 0 ends a row in this format, so meeting it before the row is full means damage.
    // The second test keeps the writes below inside plane.
    Require(count > 0 && x + count <= plane.size(), "Damaged run-length data");
    if (code & kLiteral)
      std::generate_n(&plane[x], count, next);
    else
      std::fill_n(&plane[x], count, next());
    x += count;
  }
}

template <class Sample>
ImgPtr DecodePlanes(const ByteView& file, const FetchOptions& options) {
  const size_t width = file.U16(kWidth), height = file.U16(kHeight), stored = file.U16(kChannels);
  // A run repeats one sample at most 127 times for the two samples of its packet.
  RequireStoredData(width, height, double(width) * height * 3 * sizeof(Sample),
                    double(file.Size()) - double(kHeaderEnd), file.U8(kStorage) ? kLongestPacket / 2.0 : kRawSamples);
  // The file has its bottom row first, so rows go in as read and the flipped orientation puts them
  // upright.
  ImageAssembler image(width, height, sizeof(Sample) == 2 ? kDepth16 : kDepth8, stored == 4, options,
                       kOrientationFlipped);
  const size_t channels = image.Image()->HasAlpha() ? 4 : 3;
  std::vector<Sample> plane(width), row(width * channels);
  for (size_t y = 0; y < height; ++y) {
    for (size_t c = 0; c < channels; ++c) {
      // Rows are numbered through the planes: all of channel 0, then all of channel 1.
      const size_t index = y + c * height;
      if (file.U8(kStorage))
        Unpack(file.Part(file.U32(kHeaderEnd + 4 * index), file.U32(kHeaderEnd + 4 * (height * stored + index))),
               plane);
      else
        file.LoadArray(kHeaderEnd + index * width * sizeof(Sample), width, plane);
      for (size_t x = 0; x < width; ++x) row[x * channels + c] = plane[x];
    }
    image.PutRow(int(y), row.data(), int(channels));
  }
  return image.Image();
}

ImgPtr DecodeSgi(ByteView file, const FetchOptions& options) {
  file.bigEndian = true;
  Require(file.Size() >= kHeaderEnd, "Could not read header");
  Require(file.U16(0) == kMagic, "Not SGI RGB File");
  const int channels = file.U16(kChannels);
  Require(file.U16(kDimension) == 3 && (channels == 3 || channels == 4) && file.U32(kColorMap) == 0,
          "Only RGB or RGBA files accepted");
  // A sample size other than 2 is read as one byte.
  return file.U8(kSampleBytes) == 2 ? DecodePlanes<uint16_t>(file, options) : DecodePlanes<uint8_t>(file, options);
}

template <class Sample>
std::vector<Sample> Pack(const std::vector<Sample>& plane) {
  const size_t size = plane.size();
  // Only three equal samples open a run. Two equal ones stay in a literal packet, since a packet
  // of their own would save nothing.
  const auto runStarts = [&](size_t x) { return x + 2 < size && plane[x] == plane[x + 1] && plane[x] == plane[x + 2]; };
  std::vector<Sample> packed;
  for (size_t x = 0, end; x < size; x = end) {
    const bool run = runStarts(x);
    const size_t limit = std::min(size, x + kLongestPacket);
    // A run grows while samples match, and a literal grows until a run starts. Both stop at 127,
    // the most that fits beside the literal flag. 5 5 5 7 8 becomes 0x03 5, 0x82 7 8 and the
    // closing 0.
    for (end = x + 1; end < limit && (run ? plane[end] == plane[x] : !runStarts(end));) ++end;
    packed.push_back(Sample((end - x) | (run ? 0 : kLiteral)));
    packed.insert(packed.end(), plane.begin() + x, plane.begin() + (run ? x + 1 : end));
  }
  packed.push_back(0);
  return packed;
}

template <class Sample>
std::string EncodeSgi(const ImgBuffer& image, size_t channels, bool compressed) {
  const size_t width = image.Width(), height = image.Height(), rows = height * channels;
  // The header has 16-bit fields for both sizes.
  Require(width <= 0xFFFF && height <= 0xFFFF, "Image is too large for an SGI file");
  ByteSink file{.bigEndian = true};
  // Compressed files reserve 8 bytes a row for the two tables and append the packed rows behind
  // them. Verbatim files reserve all samples at once and are filled in place.
  file.AppendZeros(kHeaderEnd + rows * (compressed ? 8 : width * sizeof(Sample)));
  file.Set16(0, kMagic);
  file.Set8(kStorage, compressed);
  file.Set8(kSampleBytes, sizeof(Sample));
  file.Set16(kDimension, 3);
  file.Set16(kWidth, width);
  file.Set16(kHeight, height);
  file.Set16(kChannels, channels);
  file.Set32(kMaximum, std::numeric_limits<Sample>::max());

  std::vector<Sample> row, plane(width);
  for (size_t y = 0; y < height; ++y) {
    // Takes the image from its bottom row upward, since the file starts there.
    GetInterleavedRow(image, int(height - 1 - y), int(channels), row);
    for (size_t c = 0; c < channels; ++c) {
      // Packed rows are appended channel by channel within each y, not in plane order, so the
      // tables must record where each one landed. The start is therefore taken before the row is
      // appended.
      const size_t index = y + c * height, start = file.bytes.size();
      for (size_t x = 0; x < width; ++x) plane[x] = row[x * channels + c];
      if (compressed) {
        file.Append(Pack(plane));
        file.Set32(kHeaderEnd + 4 * index, start);
        file.Set32(kHeaderEnd + 4 * (rows + index), file.bytes.size() - start);
      } else {
        for (size_t x = 0; x < width; ++x) file.Set(kHeaderEnd + (index * width + x) * sizeof(Sample), plane[x]);
      }
    }
  }
  return std::move(file.bytes);
}

class SGIMovieOutput : public MovieWriterCommon {
 public:
  std::string_view Extension() const override { return "sgi"; }
  OutputOptionsKind OptionsKind() const override { return OutputOptionsKind::Sgi; }
  bool WriteFrame(const std::string& path, const ImgBuffer& image) override {
    // Any depth other than 8 bits is written with 16-bit samples.
    const auto encode = image.Depth() == kDepth8 ? EncodeSgi<uint8_t> : EncodeSgi<uint16_t>;
    return EncodeFileInParts(
        path, "Moravelle SGIRGB Writer",
        [&] { return encode(image, Channels(), OutputOption(OptionsKind()).Parse(settings_.options)); },
        [](const std::string& bytes) {
          // Each part is given by the offset where it ends, with the message for a failure within
          // it.
          return std::vector<FilePart>{{kHeaderEnd, "Could not write header"},
                                       {bytes.size(), "Error while writing image data"}};
        });
  }
};

}  // namespace

WriterPtr NewSgiWriter() { return std::make_unique<SGIMovieOutput>(); }

}  // namespace stills

ImgPtr ReadSGIFile(const std::string& path, const FetchOptions& options) {
  return stills::DecodeFile(path, options, "Moravelle SGIRGB File Format Reader", stills::DecodeSgi);
}
