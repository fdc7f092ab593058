/*
 * Decodes PNG bytes to an image and encodes images to PNG with libpng, both in memory. Reading
 * sets up callbacks for the bytes and the eXIf chunk, picks transforms from the header, gathers
 * all pixels in a block, and only then assembles the image. Writing chooses a colour type and
 * depth from the image and the settings, then sends rows to libpng, which appends to a string.
 * Errors leave as ImageFileError, and small owner structs free the library's state.
 */
#include <png.h>

#include "engine/formats/exif_info.h"
#include "engine/formats/image_file.h"
#include "engine/formats/output_options.h"
#include "engine/formats/stills/codec.h"
#include "engine/formats/stills/writers.h"

namespace stills {
namespace {

// libpng's error handler must not return, and throwing meets that.
[[noreturn]] void Throw(png_structp, png_const_charp reason) { throw ImageFileError(reason); }
void Ignore(png_structp, png_const_charp) {}

// The order of the members matters, as info is created from png. If png is null, info is null too,
// so callers need to check only info.
struct PngDecoder {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, Throw, Ignore);
  png_infop info = png_create_info_struct(png);
  ~PngDecoder() { png_destroy_read_struct(&png, &info, nullptr); }
};

struct PngEncoder {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, Throw, Ignore);
  png_infop info = png_create_info_struct(png);
  ~PngEncoder() { png_destroy_write_struct(&png, &info); }
};

// The view behind the io pointer is the decoder's own copy, and each call moves its start past the
// bytes handed out.
void ReadBytes(png_structp png, png_bytep out, size_t size) {
  ByteView& rest = *static_cast<ByteView*>(png_get_io_ptr(png));
  std::memcpy(out, rest.At(0, size), size);
  rest = rest.Part(size, rest.Size() - size);
}

// Each eXIf chunk makes a record of its own, parsed from its start, which takes the place of an earlier chunk's; one
// that doesn't parse is dropped, leaving no record. Other unknown chunks are left to libpng, which keeps those safe to
// copy.
int ReadPNGExifChunk(png_structp png, png_unknown_chunkp chunk) {
  if (std::memcmp(chunk->name, "eXIf", 4) != 0) return 0;
  auto& kept = *static_cast<std::optional<ExifInfo>*>(png_get_user_chunk_ptr(png));
  kept.emplace();
  if (kept->ParseTiff({chunk->data, chunk->size}, 0) != ExifResult::Parsed) kept.reset();
  return 1;
}

ImgPtr DecodePng(ByteView file, const FetchOptions& options) {
  const PngDecoder decoder;
  const auto png = decoder.png;
  const auto info = decoder.info;
  Require(info, "Not enough memory");
  // Taken before any read, because ReadBytes shrinks file as it goes.
  const size_t fileSize = file.Size();
  png_set_read_fn(png, &file, ReadBytes);
  std::optional<ExifInfo> kept;
  png_set_read_user_chunk_fn(png, &kept, ReadPNGExifChunk);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_IF_SAFE, nullptr, 0);
  static const png_byte kExifChunk[] = "eXIf";
  // Naming the chunk makes a libpng that knows eXIf hand it to the callback as well, instead of
  // keeping it in info.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_ALWAYS, kExifChunk, 1);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  // Before the transforms, rowbytes is the stored size, and each row has one more byte for its
  // filter type. An 8-bit RGB image of 100 x 50 needs (300 + 1) * 50 = 15050 bytes once inflated.
  RequireStoredData(width, height, double(png_get_rowbytes(png, info) + 1) * height, double(fileSize),
                    kBestDeflateRatio);

  const int colorType = png_get_color_type(png, info);
  // Sixteen bits are kept only if the file has them and the caller didn't ask for 8.
  const bool wide = png_get_bit_depth(png, info) == 16 && options.depth != kDepth8;
  // Only plain grey at 8 bits stays single-channel. Grey with alpha and 16-bit grey are spread to
  // RGB.
  const bool mono = colorType == PNG_COLOR_TYPE_GRAY && !wide;
  // Only colour type RGBA yields alpha. Transparency that png_set_expand makes from a palette or a
  // key colour is stripped again below.
  const bool alpha = colorType == PNG_COLOR_TYPE_RGBA && options.wantAlpha;
  png_set_expand(png);
  // PNG stores 16-bit samples high byte first, so they are swapped for a little-endian host.
  wide ? png_set_swap(png) : png_set_strip_16(png);
  if (!mono) png_set_gray_to_rgb(png);
  if (!alpha) png_set_strip_alpha(png);
  if (!wide) png_set_bgr(png);
  // Gives 7 for an interlaced file and 1 otherwise, and has to be called before
  // png_read_update_info.
  const int passes = png_set_interlace_handling(png);
  // From here on rowbytes and channels describe the transformed rows.
  png_read_update_info(png, info);

  // The orientation may come after the pixels, so they wait in a block of their own.
  const size_t rowBytes = png_get_rowbytes(png, info);
  const auto block = std::make_unique_for_overwrite<uint8_t[]>(rowBytes * height);
  // Later passes of an interlaced file fill in pixels of the same rows, so each pass gets the same
  // row addresses again.
  for (int pass = 0; pass < passes; ++pass)
    for (size_t y = 0; y < height; ++y) png_read_row(png, &block[y * rowBytes], nullptr);
  // Reads the chunks after the pixels, where eXIf may still fill kept.
  png_read_end(png, info);

  ImageAssembler image(width, height, wide ? kDepth16 : kDepth8, alpha, options, kept ? kept->orientation : 0, mono);
  const int channels = png_get_channels(png, info);
  for (size_t y = 0; y < height; ++y) {
    const uint8_t* row = &block[y * rowBytes];
    if (wide)
      image.PutRow(int(y), reinterpret_cast<const uint16_t*>(row), channels);
    else
      image.PutRow(int(y), row, channels, ImageAssembler::Order::Bgr);
  }
  if (kept) kept->ExportToImage(*image.Image());
  return image.Image();
}

class PNGMovieOutput : public MovieWriterCommon {
  /// The zlib level and strategy, and whether rows go unfiltered.
  struct Compression {
    int level = -1, strategy = 0, noFilter = 0;
  };

 public:
  std::string_view Extension() const override { return "png"; }

  bool Configure(const MovieOutputSettings& settings) override {
    // sscanf stops at the first mismatch and leaves the remaining fields as they were. From the
    // defaults, "png: 6,1" gives level 6, strategy 1 and normal filtering, while other text leaves
    // -1, the zlib default level.
    std::sscanf(settings.options.c_str(), "png: %d,%d,%d", &compression_.level, &compression_.strategy,
                &compression_.noFilter);
    return MovieWriterCommon::Configure(settings);
  }

  bool WriteFrame(const std::string& path, const ImgBuffer& image) override {
    return EncodeFile(path, {}, [&] { return Encode(image, compression_); });
  }

 protected:
  // A rendered block is written with the library's own compression, whatever the options text asks for.
  bool WriteRendered(const std::string& path, const ImgBuffer& image) override {
    return EncodeFile(path, {}, [&] { return Encode(image, {}); });
  }

 private:
  std::string Encode(const ImgBuffer& image, const Compression& compression) const {
    std::string bytes;
    const PngEncoder encoder;
    const auto png = encoder.png;
    Require(encoder.info, "Not enough memory");
    const auto append = [](png_structp to, png_bytep data, size_t size) {
      static_cast<std::string*>(png_get_io_ptr(to))->append(reinterpret_cast<char*>(data), size);
    };
    // The empty flush function is needed: given null, libpng may use its own, which takes the io
    // pointer for a FILE.
    png_set_write_fn(png, &bytes, append, [](png_structp) {});

    // Any depth other than 8 bits is written as 16. Grey is used only for 8-bit mono images
    // without alpha.
    const bool wide = image.Depth() != kDepth8, grey = image.IsMono() && !wide && !settings_.alphaIncluded;
    const int colorType = settings_.alphaIncluded ? PNG_COLOR_TYPE_RGBA
                          : grey                  ? PNG_COLOR_TYPE_GRAY
                                                  : PNG_COLOR_TYPE_RGB;
    png_set_IHDR(png, encoder.info, image.Width(), image.Height(), wide ? 16 : 8, colorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, compression.level);
    png_set_compression_strategy(png, compression.strategy);
    if (compression.noFilter) png_set_filter(png, 0, PNG_FILTER_NONE);
    png_write_info(png, encoder.info);
    // Has to follow png_write_info, which gives the write struct its bit depth. The call does
    // nothing unless that depth is 16, so 8-bit rows aren't affected.
    png_set_swap(png);

    // The grey path writes through a bare pointer, so this needs its width beforehand.
    std::vector<uint8_t> row(image.Width());
    std::vector<uint16_t> wideRow;
    for (int y = 0; y < image.Height(); ++y) {
      if (wide)
        GetInterleavedRow(image, y, Channels(), wideRow);
      else if (grey)
        image.GetMonoRow8(0, y, image.Width(), row.data());
      else
        GetInterleavedRow(image, y, Channels(), row);
      png_write_row(png, wide ? reinterpret_cast<uint8_t*>(wideRow.data()) : row.data());
    }
    png_write_end(png, nullptr);
    return bytes;
  }

  Compression compression_;
};

}  // namespace

WriterPtr NewPngWriter() { return std::make_unique<PNGMovieOutput>(); }

}  // namespace stills

ImgPtr ReadPNGFile(const std::string& path, const FetchOptions& options) {
  return stills::DecodeFile(path, options, {}, stills::DecodePng);
}
