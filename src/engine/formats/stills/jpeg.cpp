/*
 * Decodes JPEG bytes to an image and encodes an image to JPEG bytes with libjpeg, both in memory.
 * The two reading functions at the end share DecodeJpegTurned and differ in whether the EXIF
 * orientation is applied. Writing goes from WriteFrame to EncodeJpeg, whose output grows in a
 * string. Library errors and warnings leave as ImageFileError, and destructors release the codec's
 * memory as the exception passes.
 */
#include <cstdio>  // jpeglib.h needs it first

#include <jpeglib.h>

#include "engine/formats/exif_info.h"
#include "engine/formats/image_file.h"
#include "engine/formats/output_options.h"
#include "engine/formats/stills/codec.h"
#include "engine/formats/stills/writers.h"

namespace stills {
namespace {

constexpr int kExifMarker = JPEG_APP0 + 1;
constexpr std::string_view kExifLead{"Exif\0\0", 6};

// The library requires that error_exit doesn't return to it, so this ends every fatal error with
// an exception.
[[noreturn]] void Throw(j_common_ptr codec) {
  char reason[JMSG_LENGTH_MAX];
  codec->err->format_message(codec, reason);
  throw ImageFileError(reason);
}

// Warnings are about corrupt data, which the library would paint over.
void ThrowOnWarning(j_common_ptr codec, int level) {
  // The library passes -1 for a warning and 0 or more for trace messages, which are dropped here.
  if (level < 0) Throw(codec);
}

template <class Struct>
struct JpegCodec : Struct {
  // Struct{} zeroes the library's struct, so jpeg_destroy finds no memory manager and does nothing
  // if creation never got that far. The handlers are in place before jpeg_create_*, which may
  // already report through err.
  JpegCodec() : Struct{} {
    this->err = jpeg_std_error(&errors);
    errors.error_exit = Throw;
    errors.emit_message = ThrowOnWarning;
  }
  ~JpegCodec() { jpeg_destroy(reinterpret_cast<j_common_ptr>(static_cast<Struct*>(this))); }
  jpeg_error_mgr errors;
};

std::optional<ExifInfo> ReadExif(const jpeg_decompress_struct& jpeg) {
  std::optional<ExifInfo> exif;
  for (auto marker = jpeg.marker_list; marker; marker = marker->next) {
    // Other data can travel in the same marker type, so a segment counts only if it starts with
    // the six lead bytes.
    if (!std::string_view(reinterpret_cast<char*>(marker->data), marker->data_length).starts_with(kExifLead)) continue;
    if (!exif) exif.emplace();
    // The TIFF data starts behind the lead, hence the 6. Several EXIF segments are parsed into one
    // record.
    exif->ParseTiff({marker->data, marker->data_length}, kExifLead.size());
  }
  return exif;
}

ImgPtr DecodeJpegTurned(ByteView file, const FetchOptions& options, bool applyOrientation) {
  JpegCodec<jpeg_decompress_struct> jpeg;
  jpeg_create_decompress(&jpeg);
  jpeg_mem_src(&jpeg, file.Bytes().data(), file.Size());
  // Must come before jpeg_read_header, since the library discards such markers unless told to save
  // them. 0xFFFF is enough for the longest segment.
  jpeg_save_markers(&jpeg, kExifMarker, 0xFFFF);
  jpeg_read_header(&jpeg, TRUE);
  Require(jpeg.num_components == 1 || jpeg.num_components == 3, "Only RGB or B/W images are supported");
  const std::optional<ExifInfo> exif = ReadExif(jpeg);
  // Every scan of Huffman codes that holds a block's DC value spends at least a bit on it, and a block is 8 x 8
  // pixels: 512 pixels a byte at the most. Arithmetic codes can spend less.
  if (!jpeg.arith_code)
    RequireStoredData(jpeg.image_width, jpeg.image_height, double(jpeg.image_width) * jpeg.image_height,
                      double(file.Size()), 512);
  // Without EXIF data, or when the stored position is wanted, the orientation is 0. The EXIF
  // record is exported to the image in either case.
  ImageAssembler image(jpeg.image_width, jpeg.image_height, kDepth8, false, options,
                       exif && applyOrientation ? exif->orientation : 0);

  // Takes effect only if set after the header is read and before decompression starts. Greyscale
  // files also come out as three bytes a pixel, which the row size relies on.
  jpeg.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&jpeg);
  std::vector<uint8_t> row(size_t(jpeg.output_width) * 3);
  for (int y = 0; y < int(jpeg.output_height); ++y) {
    JSAMPROW line = row.data();
    Require(jpeg_read_scanlines(&jpeg, &line, 1) == 1, "File is truncated");
    image.PutRow(y, line, 3, ImageAssembler::Order::Bgr);
  }
  if (exif) exif->ExportToImage(*image.Image());
  return image.Image();
}

ImgPtr DecodeJpeg(ByteView file, const FetchOptions& options) { return DecodeJpegTurned(file, options, true); }

/// Collects the compressor's output.
struct JpegBytes : jpeg_destination_mgr {
  JpegBytes() {
    init_destination = [](j_compress_ptr jpeg) { Grow(jpeg); };
    empty_output_buffer = Grow;
    term_destination = [](j_compress_ptr jpeg) {
      auto& self = *static_cast<JpegBytes*>(jpeg->dest);
      // Cuts off the tail that was never written: with 131072 bytes allocated and 31072 free,
      // 100000 remain.
      self.bytes.resize(self.bytes.size() - self.free_in_buffer);
    };
  }
  // The library calls this only when the buffer is full, so all of bytes counts as used. The size
  // goes from 0 to 65536, then 131072, then 262144. The write pointer is set after the resize,
  // which may move the string.
  static boolean Grow(j_compress_ptr jpeg) {
    auto& self = *static_cast<JpegBytes*>(jpeg->dest);
    const size_t used = self.bytes.size();
    self.free_in_buffer = std::max<size_t>(used, 1 << 16);
    self.bytes.resize(used + self.free_in_buffer);
    self.next_output_byte = reinterpret_cast<JOCTET*>(&self.bytes[used]);
    return TRUE;
  }
  std::string bytes;
};

std::string EncodeJpeg(const ImgBuffer& image, int quality) {
  // Declared before the codec so that it outlives it, as jpeg.dest points here.
  JpegBytes output;
  JpegCodec<jpeg_compress_struct> jpeg;
  jpeg_create_compress(&jpeg);
  jpeg.dest = &output;
  jpeg.image_width = image.Width();
  jpeg.image_height = image.Height();
  jpeg.input_components = 3;
  jpeg.in_color_space = JCS_EXT_BGR;
  // The defaults depend on in_color_space, so that is set first; the quality comes after, as this
  // call resets it.
  jpeg_set_defaults(&jpeg);
  jpeg_set_quality(&jpeg, quality, TRUE);
  jpeg_start_compress(&jpeg, TRUE);
  std::vector<uint8_t> row(size_t(image.Width()) * 3);
  for (int y = 0; y < image.Height(); ++y) {
    JSAMPROW line = row.data();
    image.GetRow8(0, y, image.Width(), line);
    jpeg_write_scanlines(&jpeg, &line, 1);
  }
  jpeg_finish_compress(&jpeg);
  // A member isn't moved by a plain return, so the move avoids copying the whole file. The string
  // has its final length only after jpeg_finish_compress.
  return std::move(output.bytes);
}

class JPEGMovieOutput : public MovieWriterCommon {
 public:
  std::string_view Extension() const override { return "jpg"; }
  OutputOptionsKind OptionsKind() const override { return OutputOptionsKind::Jpeg; }
  OutputAlpha AlphaSupport() const override { return OutputAlpha::Never; }
  bool Accepts(const MovieOutputSettings& settings) const override {
    return MovieWriterCommon::Accepts(settings) && !settings.alphaIncluded;
  }
  bool WriteFrame(const std::string& path, const ImgBuffer& image) override {
    return EncodeFile(path, {},
                      [&] { return EncodeJpeg(image, OutputOption(OptionsKind()).Parse(settings_.options)); });
  }
};

}  // namespace

WriterPtr NewJpegWriter() { return std::make_unique<JPEGMovieOutput>(); }

}  // namespace stills

ImgPtr ReadJPEG(const std::string& path, const FetchOptions& options) {
  return stills::DecodeFile(path, options, {}, stills::DecodeJpeg);
}

ImgPtr DecodeJPEGAsStored(std::span<const uint8_t> bytes, std::string_view name) {
  return stills::GuardedRead(std::string(name), {},
                             [&] { return stills::DecodeJpegTurned(stills::ByteView(bytes), {}, false); });
}
