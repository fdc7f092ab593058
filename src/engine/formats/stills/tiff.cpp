/*
 * Reads TIFF stills into image buffers and writes image buffers out as TIFF, through libtiff. A
 * read enters at ReadTIFFFile: ReadPixels opens the file, checks its layout and picks either a
 * scanline reader or the library's RGBA conversion, then a second pass over the mapped file adds
 * the metadata. A write picks the sample type from the image and fills a draft file, with the EXIF
 * directory ahead of the main one if metadata is wanted. Both directions hold the file in a
 * TiffFile, whose Check turns a failed library call into an exception with the library's own
 * message.
 */
#include <tiffio.h>

#include <filesystem>

#include "core/base/version.h"
#include "core/os/mapped_file.h"
#include "engine/formats/exif_info.h"
#include "engine/formats/image_file.h"
#include "engine/formats/output_options.h"
#include "engine/formats/stills/codec.h"
#include "engine/formats/stills/writers.h"

namespace stills {
namespace {

// Owns one open libtiff handle and the text of its last error. The library holds a pointer to
// error_ while the handle is open, so the object must stay at its address and can't be copied.
class TiffFile {
 public:
  TiffFile(const std::string& path, const char* mode) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, KeepError, &error_);
    // Returning 1 tells libtiff that the message is dealt with, so its global handler stays quiet.
    // Warnings are dropped this way, while KeepError stores errors for Check.
    TIFFOpenOptionsSetWarningHandlerExtR(
        options, [](TIFF*, void*, const char*, const char*, va_list) { return 1; }, nullptr);
    // Caps a single allocation by the library at 4 GiB, so a header with absurd sizes makes a call
    // fail instead of exhausting memory.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(1) << 32);
    tiff_ = TIFFOpenExt(path.c_str(), mode, options);
    // The handle has taken over the settings by now, so the options can go whether or not the open
    // succeeded.
    TIFFOpenOptionsFree(options);
    // A constructor that throws runs no destructor, so TIFFClose isn't called on the null handle
    // of a failed open.
    Check(tiff_);
  }
  TiffFile(const TiffFile&) = delete;
  ~TiffFile() { TIFFClose(tiff_); }

  operator TIFF*() const { return tiff_; }
  /// Throws the library's reason for the call that failed.
  void Check(bool succeeded) const { Require(succeeded, error_.c_str()); }

  // The library writes through the pointer only if the tag is present, so `absent` comes back
  // untouched otherwise. T must be exactly the type libtiff stores for the tag, such as uint32_t
  // for the width and uint16_t for the compression; a narrower one would be written past its end.
  template <class T>
  T Field(uint32_t tag, T absent = 0) const {
    TIFFGetField(tiff_, tag, &absent);
    return absent;
  }

 private:
  static int KeepError(TIFF*, void* error, const char*, const char* format, va_list arguments) {
    *static_cast<std::string*>(error) = StringVPrintf(format, arguments);
    return 1;
  }

  TIFF* tiff_ = nullptr;
  // Stands until the library reports something, so Check has a text even for a failure without a
  // message.
  std::string error_ = "Damaged TIFF data";
};

struct Layout {
  uint32_t width, height;
  int channels, orientation;
};

// Reads rows straight into Sample, without any colour conversion. Rows arrive in stored order, and
// the orientation goes to the assembler.
template <class Sample>
ImgPtr ReadScanlines(const TiffFile& tiff, const Layout& layout, int depth, const FetchOptions& options) {
  ImageAssembler image(layout.width, layout.height, depth, layout.channels == 4, options, layout.orientation);
  std::vector<Sample> row(size_t(layout.width) * layout.channels);
  // Guards the row buffer, since the library writes a whole scanline into it. A 16-bit RGB row of
  // 1920 pixels must be 1920 * 3 * 2 = 11520 bytes; with separate planes the library reports 3840
  // and the file is refused.
  Require(TIFFScanlineSize64(tiff) == row.size() * sizeof(Sample), "Only interleaved samples are supported");
  for (uint32_t y = 0; y < layout.height; ++y) {
    tiff.Check(TIFFReadScanline(tiff, row.data(), y) > 0);
    image.PutRow(int(y), row.data(), layout.channels);
  }
  return image.Image();
}

// Palettes, grey, YCbCr, tiles and separate planes, by the library's own conversion.
ImgPtr ReadConverted(const TiffFile& tiff, const Layout& layout, const FetchOptions& options) {
  ImageAssembler image(layout.width, layout.height, kDepth8, layout.channels == 4, options, layout.orientation);
  // Declared so, the alpha is passed through instead of being multiplied into the colour.
  const uint16_t associated = EXTRASAMPLE_ASSOCALPHA;
  // Must come before the read below, which looks at this tag when it sets up the conversion.
  if (layout.channels == 4 && tiff.Field<uint16_t>(TIFFTAG_PHOTOMETRIC) == PHOTOMETRIC_RGB)
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &associated);
  // Four bytes a pixel whatever the channel count. The cast makes the product 64-bit, and the
  // memory stays uninitialized because a failed read throws before it is used.
  const auto raster = std::make_unique_for_overwrite<uint32_t[]>(size_t(layout.width) * layout.height);
  // Asking for the file's own orientation keeps the rows as stored, since the assembler already
  // has the orientation. The final 1 stops at the first error instead of returning a partly filled
  // picture.
  tiff.Check(TIFFReadRGBAImageOriented(tiff, layout.width, layout.height, raster.get(), layout.orientation, 1));
  // The library packs red into the lowest byte of each value, so on a little-endian machine the
  // bytes lie in memory as R, G, B, A. The step is therefore 4 even for images without alpha.
  for (size_t y = 0; y < layout.height; ++y)
    image.PutRow(int(y), reinterpret_cast<const uint8_t*>(&raster[y * layout.width]), 4);
  return image.Image();
}

/// The most bytes a stored byte gives back under the file's compression; 0 where no bound is known.
double MostPerByte(int compression, double bytesPerPixel) {
  switch (compression) {
    case COMPRESSION_NONE: return kRawSamples;
    case COMPRESSION_PACKBITS: return 64;  // 128 bytes for a run's 2
    case COMPRESSION_LZW: return kBestLzwRatio;
    case COMPRESSION_DEFLATE:
    case COMPRESSION_ADOBE_DEFLATE: return kBestDeflateRatio;
    // Eight blocks to a byte make 512 pixels, so 8-bit RGB gives 512 * 3 = 1536 bytes.
    case COMPRESSION_JPEG: return 512 * bytesPerPixel;  // a bit at least for each 8 x 8 block's DC value
    default: return 0;
  }
}

// Weighs the size the header claims against the size on disk before a reader allocates for it. For
// 1920 x 1080 in 8-bit RGB the pixels take 6220800 bytes, which PackBits can't store in fewer than
// 97200. The check is left out if the compression has no known bound or the file size can't be
// had.
void CheckStoredData(const TiffFile& tiff, const std::string& path, const Layout& layout, int bits) {
  // A missing bit depth reads as 0 and counts as 1, so the size never becomes zero on that
  // account.
  const double bytesPerPixel = layout.channels * std::max(bits, 1) / 8.0;
  const double mostPerByte = MostPerByte(tiff.Field<uint16_t>(TIFFTAG_COMPRESSION, COMPRESSION_NONE), bytesPerPixel);
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (mostPerByte > 0 && !error)
    RequireStoredData(layout.width, layout.height, bytesPerPixel * layout.width * layout.height, double(size),
                      mostPerByte);
}

ImgPtr ReadPixels(const std::string& path, const FetchOptions& options) {
  const TiffFile tiff(path, "r");
  const Layout layout{tiff.Field<uint32_t>(TIFFTAG_IMAGEWIDTH), tiff.Field<uint32_t>(TIFFTAG_IMAGELENGTH),
                      tiff.Field<uint16_t>(TIFFTAG_SAMPLESPERPIXEL, 1), tiff.Field<uint16_t>(TIFFTAG_ORIENTATION, 1)};
  const int bits = tiff.Field<uint16_t>(TIFFTAG_BITSPERSAMPLE);
  // A missing sample format reads as 0, which counts as integer samples.
  const bool floating = tiff.Field<uint16_t>(TIFFTAG_SAMPLEFORMAT) == SAMPLEFORMAT_IEEEFP;
  Require(layout.channels == 3 || layout.channels == 4 || (layout.channels == 1 && bits == 8),
          "Only RGB, RGBA and 8-bit grey TIFF files are supported");
  // Refuses both 32-bit integers and floats of another width, so the depth alone can choose the
  // reader below.
  Require(floating == (bits == 32), "Only 8-bit, 16-bit and 32-bit float samples are supported");
  CheckStoredData(tiff, path, layout, bits);
  if (bits == 16) return ReadScanlines<uint16_t>(tiff, layout, kDepth16, options);
  if (bits != 32) return ReadConverted(tiff, layout, options);
  const ImgPtr image = ReadScanlines<float>(tiff, layout, kDepthFloat, options);
  image->SetFloatScale(options.WhiteLevel());
  return image;
}

// Parses the file a second time, since a TIFF is itself the structure that EXIF data uses,
// starting at offset 0. A file that can't be mapped leaves the image without metadata and isn't an
// error.
void ReadTIFFMetadata(const std::string& path, ImgBuffer& image) {
  MappedFile file;
  if (!file.Open(path, MappedFile::Access::Read)) return;
  ExifInfo exif{.focalPlaneResolutionUnit = 0};
  exif.ParseTiff(file.Bytes(), 0);
  exif.ExportToImage(image);
  if (!exif.tiffCameraSerialNumber.empty()) image.SetMeta("exif_camera_serial_number", exif.tiffCameraSerialNumber);
}

using TagKey = std::pair<uint32_t, const char*>;

// An empty text writes no tag at all.
void SetTexts(TIFF* tiff, const ImgBuffer& image, std::initializer_list<TagKey> tags) {
  for (const auto& [tag, key] : tags)
    if (const std::string& text = image.FindMeta(key); !text.empty()) TIFFSetField(tiff, tag, text.c_str());
}

/// Returns the directory's offset in the file.
uint64_t WriteExifDirectory(const TiffFile& tiff, const ImgBuffer& image) {
  // The library works on one directory at a time, so the EXIF directory takes the place of the
  // main one, is written, and gives way to a fresh main directory at the end. Main tags set before
  // this call would be lost.
  TIFFFreeDirectory(tiff);
  // This call returns 0 for success, unlike most of the library.
  tiff.Check(TIFFCreateEXIFDirectory(tiff) == 0);
  // Text that isn't a number gives 0, which setReal and `whole` treat as absent.
  const auto number = [&](const char* key) { return std::atof(image.FindMeta(key).c_str()); };
  const auto setReal = [&](uint32_t tag, const char* key, double factor = 1) {
    if (number(key) > 0) TIFFSetField(tiff, tag, number(key) * factor);
  };
  setReal(EXIFTAG_EXPOSURETIME, "exposure");
  setReal(EXIFTAG_FNUMBER, "fnumber");
  setReal(EXIFTAG_FOCALLENGTH, "focal");
  // EXIF counts this distance in metres, so a stored focus of 2500 is written as 2.5.
  setReal(EXIFTAG_SUBJECTDISTANCE, "focus", 0.001);
  // Resolutions are pixels per unit and are written per centimetre: 2540 per inch becomes 1000.
  // Any unit other than the centimetre, or none, is taken as the inch.
  const double unitsInCentimetre = number("exif_focal_plane_resolution_unit") == RESUNIT_CENTIMETER ? 1 : 1 / 2.54;
  setReal(EXIFTAG_FOCALPLANEXRESOLUTION, "exif_focal_plane_x_resolution", unitsInCentimetre);
  setReal(EXIFTAG_FOCALPLANEYRESOLUTION, "exif_focal_plane_y_resolution", unitsInCentimetre);
  TIFFSetField(tiff, EXIFTAG_FOCALPLANERESOLUTIONUNIT, RESUNIT_CENTIMETER);
  // Fits the value into the tag's 16 bits: 102400 becomes 65535, and a fraction below 1 becomes 0
  // and writes no tag.
  const auto whole = [&](const char* key) { return uint16_t(number(key) > 0 ? std::min(number(key), 65535.0) : 0); };
  if (const uint16_t focal = whole("exif_focal_length_in_35mm"))
    TIFFSetField(tiff, EXIFTAG_FOCALLENGTHIN35MMFILM, focal);
  if (const uint16_t iso = whole("iso")) TIFFSetField(tiff, EXIFTAG_ISOSPEEDRATINGS, 1, &iso);

  if (image.HasMeta("shootDate") && image.HasMeta("shootTime")) {
    int n[6] = {};
    std::sscanf(image.FindMeta("shootDate").c_str(), "%d-%d-%d", n, n + 1, n + 2);
    std::sscanf(image.FindMeta("shootTime").c_str(), "%d:%d:%d", n + 3, n + 4, n + 5);
    TIFFSetField(tiff, EXIFTAG_DATETIMEORIGINAL,
                 StringPrintf("%04d:%02d:%02d %02d:%02d:%02d", n[0], n[1], n[2], n[3], n[4], n[5]).c_str());
  }
  if (const std::string& comment = image.FindMeta("exif_user_comment"); !comment.empty())
    TIFFSetField(tiff, EXIFTAG_USERCOMMENT, int(comment.size() + 1), comment.c_str());
  SetTexts(tiff, image,
           {{EXIFTAG_CAMERAOWNERNAME, "exif_owner_name"},
            {EXIFTAG_LENSMAKE, "exif_lens_make"},
            {EXIFTAG_LENSMODEL, "exif_lens_model"},
            {EXIFTAG_LENSSERIALNUMBER, "exif_lens_serial_number"}});
  uint64_t offset = 0;
  tiff.Check(TIFFWriteCustomDirectory(tiff, &offset));
  TIFFFreeDirectory(tiff);
  TIFFCreateDirectory(tiff);
  return offset;
}

void SetMetadata(const TiffFile& tiff, const ImgBuffer& image) {
  // The EXIF directory is written before this tag is set, as an argument of the call, so the tag
  // lands in the fresh main directory. It has to stay ahead of the other tags here.
  TIFFSetField(tiff, TIFFTAG_EXIFIFD, WriteExifDirectory(tiff, image));
  SetTexts(tiff, image,
           {{TIFFTAG_MAKE, "exif_make"},
            {TIFFTAG_MODEL, "exif_model"},
            {TIFFTAG_ARTIST, "exif_artist"},
            {TIFFTAG_COPYRIGHT, "exif_copyright"},
            {TIFFTAG_CAMERASERIALNUMBER, "exif_camera_serial_number"}});
  TIFFSetField(tiff, TIFFTAG_SOFTWARE, StringPrintf("Moravelle %g", double(kVersionNumber)).c_str());
  TIFFSetField(tiff, TIFFTAG_DATETIME, FormatNow("%Y:%m:%d %H:%M:%S", false).c_str());
}

template <class Sample>
void WritePixels(const TiffFile& tiff, const ImgBuffer& image, int channels, bool compressed) {
  const std::pair<uint32_t, int> fields[] = {
      {TIFFTAG_IMAGEWIDTH, image.Width()},
      {TIFFTAG_IMAGELENGTH, image.Height()},
      {TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB},
      {TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG},
      {TIFFTAG_SAMPLESPERPIXEL, channels},
      {TIFFTAG_BITSPERSAMPLE, 8 * sizeof(Sample)},
      {TIFFTAG_SAMPLEFORMAT, std::is_floating_point_v<Sample> ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT},
      {TIFFTAG_COMPRESSION, compressed ? COMPRESSION_LZW : COMPRESSION_NONE},
      {TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT}};
  // These come before the strip size, which the library works out from the row size, and before
  // the extra sample, which must fit the samples per pixel.
  for (const auto& [tag, value] : fields) tiff.Check(TIFFSetField(tiff, tag, value));
  const uint16_t unassociated = EXTRASAMPLE_UNASSALPHA;
  if (channels == 4) TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &unassociated);
  // UINT32_MAX asks for the library's own choice of rows per strip.
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, UINT32_MAX));
  std::vector<Sample> row;
  for (int y = 0; y < image.Height(); ++y) {
    GetInterleavedRow(image, y, channels, row);
    tiff.Check(TIFFWriteScanline(tiff, row.data(), y) > 0);
  }
  // Closing would write the directory too, but a destructor can't report a failure; here it
  // throws.
  tiff.Check(TIFFWriteDirectory(tiff));
}

class TIFFMovieOutput : public MovieWriterCommon {
 public:
  std::string_view Extension() const override { return "tif"; }
  OutputOptionsKind OptionsKind() const override { return OutputOptionsKind::Tiff; }
  bool WriteFrame(const std::string& path, const ImgBuffer& image) override { return Write(path, image, true); }
  bool WriteRendered(const std::string& path, const ImgBuffer& image) override { return Write(path, image, false); }

 private:
  bool Write(const std::string& path, const ImgBuffer& image, bool withMetadata) const {
    const auto writePixels = image.FloatKind() ? WritePixels<float>
                             : image.Is16Bit() ? WritePixels<uint16_t>
                                               : WritePixels<uint8_t>;
    return WriteThroughDraft(path, [&](const std::string& draft) {
      // Closed at the end of the lambda, so the draft is complete on disk before WriteThroughDraft
      // carries on.
      const TiffFile tiff(draft, "w");
      if (withMetadata) SetMetadata(tiff, image);
      writePixels(tiff, image, Channels(), OutputOption(OptionsKind()).Parse(settings_.options));
    });
  }
};

}  // namespace

WriterPtr NewTiffWriter() { return std::make_unique<TIFFMovieOutput>(); }

}  // namespace stills

ImgPtr ReadTIFFFile(const std::string& path, const FetchOptions& options) {
  return stills::GuardedRead(path, {}, [&] {
    // ReadPixels has closed its handle when it returns, and the metadata needs the image it made.
    const ImgPtr image = stills::ReadPixels(path, options);
    stills::ReadTIFFMetadata(path, *image);
    return image;
  });
}
