/*
 * Reads OpenEXR files into images, and writes images, rendered frames and depth as OpenEXR.
 * DecodeExr opens the file, weighs its size against what the header promises, makes the image,
 * then reads pixels in bands and copies the attributes into metadata. Writing meets in EncodeRows,
 * which has a callback fill one line at a time and returns the finished file as a string.
 * SetUpExrLibrary must run before either path uses the library, because it sets the size limits.
 * Depth is state between calls: WriteFloatMask stores it and a rendered frame picks it up.
 */
#include <OpenEXR/ImfBoxAttribute.h>
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfDoubleAttribute.h>
#include <OpenEXR/ImfFloatAttribute.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfIO.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfIntAttribute.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfRationalAttribute.h>
#include <OpenEXR/ImfStdIO.h>
#include <OpenEXR/ImfStringAttribute.h>
#include <OpenEXR/ImfTimeCodeAttribute.h>
#include <OpenEXR/ImfVecAttribute.h>

#include <filesystem>
#include <mutex>

#include "core/base/files.h"
#include "core/base/paths.h"
#include "engine/formats/image_file.h"
#include "engine/formats/output_options.h"
#include "engine/formats/stills/codec.h"
#include "engine/formats/stills/writers.h"

namespace stills {
namespace {

// Lines are decoded 16 at a time, which bounds the temporary buffers. The longest side is 131072
// pixels.
constexpr int kBandLines = 16, kLongestSide = 1 << 17;
constexpr const char* kColorChannels[] = {"R", "G", "B"};

// Null when the attribute holds another type. The pointer leads into the attribute itself, so it
// is good only while the header lives.
template <class T>
const T* ValueAs(const Imf::Attribute& attribute) {
  const auto* typed = dynamic_cast<const Imf::TypedAttribute<T>*>(&attribute);
  return typed ? &typed->value() : nullptr;
}

// Drop-frame codes have a semicolon before the frames, as in 01:02:03;04.
std::string TimeText(const Imf::TimeCode& code) {
  return StringPrintf("%02d:%02d:%02d%s%02d", code.hours(), code.minutes(), code.seconds(),
                      code.dropFrame() ? ";" : ":", code.frame());
}

// Tries the known types in turn. Any other type gives just its type name, so the metadata still
// shows that the attribute was there. A time code has its flags appended: one with the drop-frame
// and colour-frame flags ends in dc.
std::string AttributeText(const Imf::Attribute& attribute) {
  if (auto v = ValueAs<int>(attribute)) return std::to_string(*v);
  if (auto v = ValueAs<Imf::Rational>(attribute)) return StringPrintf("%d/%d", v->n, int(v->d));
  if (auto v = ValueAs<float>(attribute)) return StringPrintf("%.6g", *v);
  if (auto v = ValueAs<double>(attribute)) return StringPrintf("%.10g", *v);
  if (auto v = ValueAs<std::string>(attribute)) return *v;
  if (auto v = ValueAs<Imath::V2i>(attribute)) return StringPrintf("%d,%d", v->x, v->y);
  if (auto v = ValueAs<Imath::V2f>(attribute)) return StringPrintf("%.6f,%.6f", v->x, v->y);
  if (auto v = ValueAs<Imath::V3i>(attribute)) return StringPrintf("%d,%d,%d", v->x, v->y, v->z);
  if (auto v = ValueAs<Imath::V3f>(attribute)) return StringPrintf("%.6f,%.6f,%.6f", v->x, v->y, v->z);
  if (auto v = ValueAs<Imath::Box2i>(attribute))
    return StringPrintf("%d,%d %d,%d", v->min.x, v->min.y, v->max.x, v->max.y);
  if (auto v = ValueAs<Imf::TimeCode>(attribute))
    return TimeText(*v) + (v->dropFrame() ? "d" : "") + (v->colorFrame() ? "c" : "") + (v->fieldPhase() ? "f" : "") +
           (v->bgf0() ? "F0" : "") + (v->bgf1() ? "F1" : "") + (v->bgf2() ? "F2" : "");
  return attribute.typeName();
}

// Cameras name the same figures in many ways. Where several sources are listed for a key, the later is the better.
void DeriveCameraKeys(ImgBuffer& image) {
  constexpr std::pair<const char*, const char*> kCopied[] = {{"float_expTime", "exposure"},
                                                             {"float_aperture", "fnumber"},
                                                             {"float_isoSpeed", "iso"},
                                                             {"float_shutterAngle", "shutter"}};
  for (const auto& [source, key] : kCopied)
    if (image.HasMeta(source)) image.SetMeta(key, std::string(image.FindMeta(source)));

  // The factors bring each source to millimetres: a float_focus of 1.5 gives 1500, and a
  // string_camera_focal of 50000 gives 50.
  constexpr std::tuple<const char*, const char*, double> kMillimetres[] = {
      {"int_lens_config.focus_distance_metric", "focus", 1},
      {"float_focus", "focus", 1000},
      {"string_camera_focal", "focal", 0.001},
      {"int_lens_config.axial_nominal_focal_length", "focal", 0.001},
      {"float_nominalFocalLength", "focal", 1},
      {"float_pinholeFocalLength", "focal", 1}};
  // Text that doesn't begin with a positive number is skipped, so it can't replace a value found
  // by an earlier row.
  for (const auto& [source, key, factor] : kMillimetres)
    if (const double value = std::atof(image.FindMeta(source).c_str()); value > 0)
      image.SetMeta(key, StringPrintf("%g", value * factor));

  int n[6] = {};
  if (image.HasMeta("string_capDate")) {
    // Parts that don't parse keep their 0: 2024:03:05 alone gives that date and the time 00:00:00.
    std::sscanf(image.FindMeta("string_capDate").c_str(), "%d:%d:%d %d:%d:%d", n, n + 1, n + 2, n + 3, n + 4, n + 5);
    image.SetMeta("shootDate", StringPrintf("%04d-%02d-%02d", n[0], n[1], n[2]));
    image.SetMeta("shootTime", StringPrintf("%02d:%02d:%02d", n[3], n[4], n[5]));
  }
  // Reuses n, whose date parts have been written out by now. Both numbers must parse and the
  // second can't be 0; 18/10 gives 1.8.
  if (std::sscanf(image.FindMeta("string_lensSqueezeFactor").c_str(), "%d/%d", n, n + 1) == 2 && n[1] != 0)
    image.SetMeta("anamorphicSqueeze", StringPrintf("%g", double(n[0]) / n[1]));
}

// The type is part of the key, so one name stored as another type gives another key. If several
// attributes are time codes, the last in the header's order becomes the timecode.
void CopyAttributes(const Imf::Header& header, ImgBuffer& image) {
  image.SetMeta("pixelAspect", StringPrintf("%g", header.pixelAspectRatio()));
  for (auto item = header.begin(); item != header.end(); ++item) {
    const Imf::Attribute& attribute = item.attribute();
    image.SetMeta(std::string(attribute.typeName()) + "_" + item.name(), AttributeText(attribute));
    if (auto code = ValueAs<Imf::TimeCode>(attribute)) image.SetMeta("timecode", TimeText(*code));
  }
  DeriveCameraKeys(image);
}

// Drops the quotes and what stands between them, so a path that the library quotes in its message
// stays out of the usage record. After an unclosed quote, the rest is dropped.
std::string WithoutQuotedParts(std::string_view text) {
  std::string plain;
  bool quoted = false;
  for (char c : text) {
    if (c == '"') quoted = !quoted;
    if (c != '"' && !quoted) plain += c;
  }
  return plain;
}

/// Null when the library can't open the file, which alone of the reader's failures is logged and counted.
std::unique_ptr<Imf::InputFile> OpenExr(const std::string& path) {
  // Stands outside the try, so a missing or empty file throws to the caller without being logged
  // or counted here.
  Require(FileLength(path) > 0, "The file is missing or empty");
  try {
    return std::make_unique<Imf::InputFile>(path.c_str());
  } catch (const std::exception& error) {
    ReportReadError(path, error.what());
    RecordMediaUsage("OpenEXRexc", {{"Message", WithoutQuotedParts(error.what())}});
    return nullptr;
  }
}

// Floating-point images are decoded in place; integer ones by way of a band of floats.
void ReadPixels(Imf::InputFile& file, ImgBuffer& image, float gain) {
  const Imath::Box2i window = file.header().dataWindow();
  const int width = image.Width(), height = image.Height();
  const bool inPlace = image.FloatKind(), halves = image.FloatKind() == kFloatKindHalf;
  ImgDescriptor layout;
  image.GetDescriptor(&layout);
  const size_t sampleBytes = halves ? sizeof(Half) : sizeof(float);
  const size_t rowBytes = inPlace ? layout.rowBytes : width * 3 * sampleBytes;
  // Empty for floating-point images, so the gain loop below doesn't touch their samples; they get
  // the gain only as the float scale set at the end.
  std::vector<float> band(inPlace ? 0 : size_t(width) * 3 * kBandLines);
  std::vector<float> alpha(image.HasAlpha() ? size_t(width) * kBandLines : 0);

  for (int top = 0; top < height; top += kBandLines) {
    // The last band may be shorter: 40 lines are read as 16, 16 and 8.
    const int lines = std::min(kBandLines, height - top);
    const Imath::V2i origin(window.min.x, window.min.y + top);
    const char* pixels = static_cast<char*>(inPlace ? image.RowData(top) : band.data());
    Imf::FrameBuffer slices;
    // Make allows for the window's origin, so it takes the address of the band's first sample. The
    // library converts to the type asked for, and fills a colour channel that the file lacks with
    // zeros.
    for (int c = 0; c < 3; ++c)
      slices.insert(kColorChannels[c], Imf::Slice::Make(halves ? Imf::HALF : Imf::FLOAT, pixels + c * sampleBytes,
                                                        origin, width, lines, 3 * sampleBytes, rowBytes));
    if (!alpha.empty()) slices.insert("A", Imf::Slice::Make(Imf::FLOAT, alpha.data(), origin, width, lines));
    // Set again for each band, since the slices' addresses belong to that band's lines.
    file.setFrameBuffer(slices);
    file.readPixels(origin.y, origin.y + lines - 1);

    if (gain != 1)
      for (float& value : band) value *= gain;
    for (int y = 0; y < lines && !inPlace; ++y) image.PutRowFloat(0, top + y, width, &band[size_t(y) * width * 3]);
    // Alpha is decoded as floats whatever the colour's type, and kept as one byte a pixel.
    if (!alpha.empty())
      std::transform(alpha.data(), alpha.data() + size_t(lines) * width, image.AlphaData() + size_t(top) * width,
                     ToByte);
  }
  image.SetFloatScale(gain);
}

/// The most bytes of samples that a stored byte gives back under the compression; 0 where no bound is known.
double MostPerByte(Imf::Compression compression) {
  switch (compression) {
    case Imf::NO_COMPRESSION: return kRawSamples;
    case Imf::RLE_COMPRESSION: return 64;  // 128 bytes for a run's 2
    case Imf::ZIPS_COMPRESSION:
    case Imf::ZIP_COMPRESSION: return kBestDeflateRatio;
    case Imf::PIZ_COMPRESSION: return 2 * 255 * 8 / 9.0;            // a run code and its count repeat a value 255 times
    case Imf::PXR24_COMPRESSION: return kBestDeflateRatio * 4 / 3;  // floats are stored in 24 bits
    case Imf::B44_COMPRESSION:
    case Imf::B44A_COMPRESSION: return 32 / 3.0;  // a flat 4 x 4 block of halves in 3 bytes
    // The DWA methods come here too, and CheckStoredData then makes no check.
    default: return 0;
  }
}

void CheckStoredData(const Imf::Header& header, const std::string& path, int64_t width, int64_t height) {
  double bytesPerPixel = 0;
  // Channels that aren't decoded count as well, since they take room in the file. Four half
  // channels make 8 bytes a pixel, and a half channel sampled 2 x 2 adds 0.5.
  for (auto channel = header.channels().begin(); channel != header.channels().end(); ++channel) {
    const Imf::Channel& c = channel.channel();
    bytesPerPixel += (c.type == Imf::HALF ? 2.0 : 4.0) / std::max(1, c.xSampling * c.ySampling);
  }
  const double mostPerByte = MostPerByte(header.compression());
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  // A size that can't be read skips the check; it doesn't fail the file.
  if (mostPerByte > 0 && !error)
    RequireStoredData(width, height, bytesPerPixel * double(width) * double(height), double(size), mostPerByte);
}

ImgPtr DecodeExr(const std::string& path, const FetchOptions& options) {
  SetUpExrLibrary();
  const auto file = OpenExr(path);
  if (!file) return nullptr;
  const Imf::Header& header = file->header();
  const Imath::Box2i window = header.dataWindow();
  // Green stands for all the colour channels: if it is stored as halves the image is asked for as
  // halves, otherwise as floats, also when there is no green.
  const Imf::Channel* green = header.channels().findChannel("G");
  // Computed in 64 bits because the difference of two int corners can overflow an int. Both
  // corners are inclusive, hence the 1.
  const int64_t width = int64_t(window.max.x) - window.min.x + 1, height = int64_t(window.max.y) - window.min.y + 1;
  // Comes before the image is made, because the image's size is taken from the header alone.
  CheckStoredData(header, path, width, height);
  // Depths past float name no image kind: nothing is made, and nothing is wrong with the file.
  if (options.depth > kDepthFloat) return nullptr;
  const ImgPtr image = ImageAssembler(width, height, green && green->type == Imf::HALF ? kDepthHalf : kDepthFloat,
                                      header.channels().findChannel("A"), options)
                           .Image();
  ReadPixels(*file, *image, options.WhiteLevel());
  CopyAttributes(header, *image);
  return image;
}

class EXRMovieOutput : public MovieWriterCommon {
 public:
  std::string_view Extension() const override { return "exr"; }
  OutputOptionsKind OptionsKind() const override { return OutputOptionsKind::Exr; }
  OutputAlpha AlphaSupport() const override { return OutputAlpha::AlsoAlone; }
  bool Accepts(const MovieOutputSettings& settings) const override {
    return settings.rgbIncluded || settings.depthIncluded;
  }

  bool Configure(const MovieOutputSettings& settings) override {
    settings_ = settings;
    return true;
  }

  // Passes no depth, so if depth is included Z holds zeros here, even when a mask has been stored.
  bool WriteFrame(const std::string& path, const ImgBuffer& image) override {
    return EncodeFile(path, {}, [&] { return Encode(image, nullptr); });
  }

  // Expects width x height floats, bottom row first, and copies them. Without colour the file is
  // written at once by way of a white frame, whose colour EncodeRows leaves out because
  // rgbIncluded is false.
  bool WriteFloatMask(const float* depth) override {
    depth_.assign(depth, depth + size_t(settings_.width) * settings_.height);
    // With colour, the depth waits for the rendered frame that follows.
    return settings_.rgbIncluded || WriteRGBA8(std::vector<uint8_t>(depth_.size() * 4, 255).data());
  }

  // The renderer's frames go to halves straight from their bytes.
  bool WriteRGBA8(const uint8_t* pixels) override {
    const bool written = GuardedWrite(settings_.path, {}, [&] {
      return EncodeFile(settings_.path, {},
                        [&] { return EncodeRgba8(pixels, depth_.empty() ? nullptr : depth_.data()); });
    });
    // In a sequence of stills the path moves on to the next number even if this write failed, so
    // numbers stay in step with frames.
    if (!IsMovie()) AdjustFrameNumber(settings_.path, 1);
    return written;
  }

  bool WriteRendered(const std::string& path, const ImgBuffer& image) override {
    return EncodeFile(path, {}, [&] { return Encode(image, depth_.empty() ? nullptr : depth_.data()); });
  }

 private:
  // The channels are missing here; EncodeRows adds them. The level is stored just for the two DWA
  // methods, which read it from the header.
  Imf::Header MakeHeader(int width, int height) const {
    const ExrOptions options = ExrOptions::Parse(settings_.options);
    Imf::Header header(width, height, float(settings_.pixelAspect));
    header.compression() = Imf::Compression(options.compression);
    if (header.compression() == Imf::DWAA_COMPRESSION || header.compression() == Imf::DWAB_COMPRESSION)
      header.insert("dwaCompressionLevel", Imf::FloatAttribute(float(options.dwaLevel)));
    return header;
  }

  /// One row of a colour buffer as R, G, B halves, from the samples the buffer keeps: 8-bit and 16-bit ones scaled so
  /// that full white reads as the buffer's float scale; the alpha too when asked for (255 where there is none).
  static void ColourRowToHalves(const ImgBuffer& image, int y, Half* rgb, Half* alpha) {
    const int width = image.Width();
    // Each branch reads the buffer at its own depth, so nothing is rounded on the way to halves.
    // With a float scale of 1, 255 and 65535 both become 1.0.
    if (image.Depth() == kDepth8) {
      std::vector<uint8_t> bytes(size_t(width) * 3);
      image.GetRow8(0, y, width, bytes.data());
      Bgr8ToHalves(bytes.data(), rgb, width, 1 / (image.FloatScale() * 255));
    } else if (image.Depth() == kDepth16) {
      std::vector<uint16_t> words(size_t(width) * 4);
      image.GetRow16(0, y, width, words.data());
      Rgb16ToHalves(words.data(), rgb, width, 1 / (image.FloatScale() * 65535));
    } else {
      std::vector<float> floats(size_t(width) * 3);
      image.GetRowFloat(0, y, width, floats.data());
      FloatsToHalves(floats.data(), rgb, width * 3);
    }
    if (!alpha) return;
    std::vector<uint8_t> bytes(size_t(width), 255);
    image.ReadAlphaSpan(0, y, width, bytes.data());
    BytesToHalves(bytes.data(), 1, alpha, width);
  }

  /// The rows being written: floats or halves, four lanes a pixel, or, written directly, R, G, B halves and alpha.
  struct Rows {
    std::vector<float> row;
    std::vector<Half> halfRow, rgbHalves, alphaHalves;
  };

  /// `depth` has its rows bottom to top; without it, "Z" holds zeros.
  std::string Encode(const ImgBuffer& image, const float* depth) const {
    // Integer images count as halves here, so only a full float image is written with 32-bit
    // samples.
    const bool halves = image.FloatKind() != kFloatKindFloat;
    // Colour rows go straight from the buffer's own samples to halves; a mono buffer goes through floats.
    const bool direct = halves && !image.IsMono();
    return EncodeRows(image.Width(), image.Height(), halves, direct, depth, [&](int y, Rows& rows) {
      if (direct) {
        ColourRowToHalves(image, y, rows.rgbHalves.data(), settings_.alphaIncluded ? rows.alphaHalves.data() : nullptr);
      } else {
        GetInterleavedRow(image, y, 4, rows.row);
        if (halves) FloatsToHalves(rows.row.data(), rows.halfRow.data(), int(rows.row.size()));
      }
    });
  }

  /// A rendered frame of R, G, B, A bytes, bottom row first, as halves.
  std::string EncodeRgba8(const uint8_t* pixels, const float* depth) const {
    const int width = settings_.width, height = settings_.height;
    return EncodeRows(width, height, true, true, depth, [&](int y, Rows& rows) {
      const uint8_t* row = pixels + size_t(height - 1 - y) * width * 4;
      Rgba8ToHalves(row, rows.rgbHalves.data(), width, 1.0f / 255);
      // Starts at the first pixel's fourth byte and steps 4 bytes, which picks out the alpha.
      if (settings_.alphaIncluded) BytesToHalves(row + 3, 4, rows.alphaHalves.data(), width);
    });
  }

  // Shared by both encoders. For each line, fill must write into the buffers that direct and
  // halves select: rgbHalves and alphaHalves, halfRow, or row.
  std::string EncodeRows(int width, int height, bool halves, bool direct, const float* depth,
                         const std::function<void(int y, Rows& rows)>& fill) const {
    SetUpExrLibrary();
    // The slices below keep raw pointers into these buffers, so they are sized first, and fill
    // mustn't make them reallocate.
    Rows rows;
    rows.row.resize(size_t(width) * 4);
    rows.halfRow.resize(rows.row.size());
    rows.rgbHalves.resize(direct ? size_t(width) * 3 : 0);
    rows.alphaHalves.resize(direct ? width : 0);
    std::vector<float> depthRow(width);

    // Slices without a row stride make every line come from the same row.
    Imf::Header header = MakeHeader(width, height);
    Imf::FrameBuffer slices;
    // A channel has to be in both the header and the frame buffer, and the header must be complete
    // when the OutputFile is made, since it is written out then.
    const auto add = [&](const char* name, Imf::PixelType type, void* first, size_t step) {
      header.channels().insert(name, Imf::Channel(type));
      slices.insert(name, Imf::Slice(type, static_cast<char*>(first), step, 0));
    };
    // Direct colour steps 6 bytes a pixel, with alpha in an array of its own; rows of four lanes
    // step 8 bytes for halves and 16 for floats.
    const auto addLane = [&](const char* name, int lane) {
      if (direct)
        lane < 3 ? add(name, Imf::HALF, &rows.rgbHalves[lane], 3 * sizeof(Half))
                 : add(name, Imf::HALF, rows.alphaHalves.data(), sizeof(Half));
      else if (halves)
        add(name, Imf::HALF, &rows.halfRow[lane], 4 * sizeof(Half));
      else
        add(name, Imf::FLOAT, &rows.row[lane], 4 * sizeof(float));
    };
    for (int c = 0; c < 3 && settings_.rgbIncluded; ++c) addLane(kColorChannels[c], c);
    if (settings_.alphaIncluded) addLane("A", 3);
    if (settings_.depthIncluded) add("Z", Imf::FLOAT, depthRow.data(), sizeof(float));

    Imf::StdOSStream bytes;
    {
      // The destructor completes the table of line offsets at the front, so the bytes are taken
      // only after this block has ended.
      Imf::OutputFile file(bytes, header);
      file.setFrameBuffer(slices);
      for (int y = 0; y < height; ++y) {
        fill(y, rows);
        // Turns the depth over to match the file's top-down lines.
        if (depth) std::copy_n(depth + size_t(height - 1 - y) * width, width, depthRow.data());
        // Takes the current row before the next call of fill overwrites it.
        file.writePixels(1);
      }
    }
    return bytes.str();
  }

  // The last depth given to WriteFloatMask, bottom row first; empty until then, which the writers
  // pass on as null.
  std::vector<float> depth_;
};

}  // namespace

WriterPtr NewExrWriter() { return std::make_unique<EXRMovieOutput>(); }

}  // namespace stills

// Past the open, a failure (an empty file, a size the file can't hold, pixels that won't decode) is its caller's to
// tell: the frame fetcher and the shot-opening messages give the reason that LastMediaError keeps.
ImgPtr ReadEXR(const std::string& path, const FetchOptions& options) {
  // Turns exceptions into a null result and keeps the reason. DecodeExr can also return null by
  // itself, and then no reason is noted here.
  try {
    return stills::DecodeExr(path, options);
  } catch (const std::exception& error) {
    NoteReadError(path, error.what());
    return nullptr;
  }
}

void SetUpExrLibrary() {
  // Called by each decode and encode, possibly on several threads, so the setup is guarded to run
  // once. The library refuses headers with a side over the limit.
  static std::once_flag once;
  std::call_once(once, [] {
    Imf::staticInitialize();
    Imf::Header::setMaxImageSize(stills::kLongestSide, stills::kLongestSide);
    Imf::Header::setMaxTileSize(stills::kLongestSide, stills::kLongestSide);
  });
}
