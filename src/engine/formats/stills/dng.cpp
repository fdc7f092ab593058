/*
 * Decodes a DNG held in memory: LibRaw renders the sensor data to 16-bit sRGB, and libtiff reads
 * the transparency mask from the same bytes when alpha is wanted. DecodeDng runs the steps in a
 * fixed order: open, check the stored size, unpack, render, then look for a mask of the rendered
 * size. Rows go one at a time into an ImageAssembler, with the mask as a fourth sample where there
 * is one. LibRaw failures and damaged data are raised through Check and Require, while a missing
 * or unreadable mask just gives an image without alpha.
 */
#include <libraw/libraw.h>
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "engine/formats/exif_info.h"
#include "engine/formats/image_file.h"
#include "engine/formats/stills/codec.h"

namespace stills {
namespace {

void Check(int status) { Require(status == LIBRAW_SUCCESS, libraw_strerror(status)); }

// sRGB with the camera's white balance. Automatic brightness would make a sequence flicker.
void SetRendering(libraw_output_params_t& rendering) {
  rendering.output_color = LIBRAW_COLORSPACE_sRGB;
  // The pair is the sRGB curve: its power, then the slope of its linear toe.
  rendering.gamm[0] = 1 / 2.4;
  rendering.gamm[1] = 12.92;
  rendering.output_bps = 16;
  rendering.use_camera_wb = 1;
  rendering.no_auto_bright = 1;
  // Zero stops LibRaw from fitting the white point to each picture's brightest sample, which would
  // also vary from frame to frame.
  rendering.adjust_maximum_thr = 0;
  rendering.user_flip = 0;
}

// The file in memory as a read-only libtiff stream.
struct MemoryStream {
  ByteView file;
  // May lie past the end after a seek; ReadStream then returns 0 bytes.
  uint64_t at = 0;
};

// Returns what is left when that is less than asked for: with 10 bytes left, a request for 64
// gives 10.
tmsize_t ReadStream(thandle_t handle, void* buffer, tmsize_t size) {
  auto& stream = *static_cast<MemoryStream*>(handle);
  const uint64_t left = stream.at < stream.file.Size() ? stream.file.Size() - stream.at : 0;
  const uint64_t n = std::min<uint64_t>(left, uint64_t(size));
  std::memcpy(buffer, stream.file.Bytes().data() + stream.at, n);
  stream.at += n;
  return tmsize_t(n);
}
tmsize_t WriteStream(thandle_t, void*, tmsize_t) { return 0; }
toff_t SeekStream(thandle_t handle, toff_t offset, int whence) {
  auto& stream = *static_cast<MemoryStream*>(handle);
  const uint64_t base = whence == SEEK_CUR ? stream.at : whence == SEEK_END ? stream.file.Size() : 0;
  // A negative offset arrives as a huge unsigned one, and the wrapping addition still lands right:
  // 100 plus the 64-bit form of -20 is 80.
  stream.at = base + offset;
  return stream.at;
}
// Nothing to free: the stream is a local of ReadTransparencyMask and outlives the handle.
int CloseStream(thandle_t) { return 0; }
toff_t StreamSize(thandle_t handle) { return static_cast<MemoryStream*>(handle)->file.Size(); }
// Zero tells libtiff that there is no mapping, so it goes through ReadStream.
int MapNothing(thandle_t, void**, toff_t*) { return 0; }
void UnmapNothing(thandle_t, void*, toff_t) {}

/// The samples of a one-sample mask image of 8 or 16 bits, stripped or tiled, as 16-bit values; none when the
/// library can't decode them.
std::optional<std::vector<uint16_t>> ReadMaskSamples(TIFF* tiff, uint32_t width, uint32_t height, uint16_t bits) {
  std::vector<uint16_t> mask(size_t(width) * height);
  // Widens a run of samples into row y from column x0. Columns past the width are dropped, since
  // edge tiles are padded: at width 300 with tiles 256 wide, the second tile gives 44 samples.
  const auto store = [&](const uint8_t* samples, uint32_t x0, uint32_t y, uint32_t count) {
    for (uint32_t i = 0; i < count && x0 + i < width; ++i) {
      uint16_t v;
      // The factor 257 maps full range to full range, 255 to 65535 and 128 to 32896.
      if (bits == 8)
        v = uint16_t(samples[i] * 257);
      else
        std::memcpy(&v, samples + 2 * i, 2);
      mask[size_t(y) * width + x0 + i] = v;
    }
  };
  if (TIFFIsTiled(tiff)) {
    uint32_t tileWidth = 0, tileHeight = 0;
    TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileHeight);
    // The row offsets below hold only for tiles without extra bytes, such as 256 x 256 x 16 / 8 =
    // 131072, so any other size is refused.
    if (tileWidth == 0 || tileHeight == 0 || TIFFTileSize64(tiff) != uint64_t(tileWidth) * tileHeight * bits / 8)
      return std::nullopt;
    std::vector<uint8_t> tile(size_t(TIFFTileSize64(tiff)));
    for (uint32_t ty = 0; ty < height; ty += tileHeight)
      for (uint32_t tx = 0; tx < width; tx += tileWidth) {
        if (TIFFReadTile(tiff, tile.data(), tx, ty, 0, 0) < 0) return std::nullopt;
        for (uint32_t y = 0; y < tileHeight && ty + y < height; ++y)
          store(&tile[size_t(y) * tileWidth * bits / 8], tx, ty + y, tileWidth);
      }
    return mask;
  }
  if (TIFFScanlineSize64(tiff) != uint64_t(width) * bits / 8) return std::nullopt;
  std::vector<uint8_t> row(size_t(TIFFScanlineSize64(tiff)));
  // Ascending order matters: compressed strips can't be read at random.
  for (uint32_t y = 0; y < height; ++y) {
    if (TIFFReadScanline(tiff, row.data(), y) < 0) return std::nullopt;
    store(row.data(), 0, y, width);
  }
  return mask;
}

/// The DNG's transparency mask: the sub-image of NewSubFileType 4 with one sample of 8 or 16 bits a pixel, the size
/// of the rendered image (0 transparent, the largest value opaque). LibRaw doesn't read it, so it is read from the
/// same bytes here. None when the file has no such mask, or one of another size or layout.
std::optional<std::vector<uint16_t>> ReadTransparencyMask(ByteView file, int width, int height) {
  MemoryStream stream{file};
  TIFFOpenOptions* openOptions = TIFFOpenOptionsAlloc();
  // Returning 1 marks a message as handled, so libtiff doesn't pass it on to the global handlers.
  const auto quiet = [](TIFF*, void*, const char*, const char*, va_list) { return 1; };
  TIFFOpenOptionsSetErrorHandlerExtR(openOptions, quiet, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(openOptions, quiet, nullptr);
  // Caps a single allocation at 4 GiB, whatever sizes the tags claim.
  TIFFOpenOptionsSetMaxSingleMemAlloc(openOptions, tmsize_t(1) << 32);
  TIFF* tiff = TIFFClientOpenExt("dng", "rm", &stream, ReadStream, WriteStream, SeekStream, CloseStream, StreamSize,
                                 MapNothing, UnmapNothing, openOptions);
  TIFFOpenOptionsFree(openOptions);
  if (!tiff) return std::nullopt;
  // Declared after the stream, so TIFFClose runs while the callbacks' data still exists.
  const std::unique_ptr<TIFF, void (*)(TIFF*)> closer(tiff, TIFFClose);
  uint16_t count = 0;
  toff_t* listed = nullptr;
  if (!TIFFGetField(tiff, TIFFTAG_SUBIFD, &count, &listed) || !listed) return std::nullopt;
  // The list belongs to libtiff and is released when the directory changes, so it is copied before
  // the first TIFFSetSubDirectory.
  const std::vector<toff_t> subImages(listed, listed + count);
  for (const toff_t at : subImages) {
    if (!TIFFSetSubDirectory(tiff, at)) continue;
    // An absent tag leaves these values alone, so a sub-image without a subfile type has kind 0
    // and is passed over.
    uint32_t kind = 0, maskWidth = 0, maskHeight = 0;
    uint16_t samples = 1, bits = 1;
    TIFFGetField(tiff, TIFFTAG_SUBFILETYPE, &kind);
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &maskWidth);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &maskHeight);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    if (kind != FILETYPE_MASK) continue;
    // The first mask found settles the matter: if it doesn't fit, later sub-images aren't tried.
    if (maskWidth != uint32_t(width) || maskHeight != uint32_t(height) || samples != 1 || (bits != 8 && bits != 16))
      return std::nullopt;
    return ReadMaskSamples(tiff, maskWidth, maskHeight, bits);
  }
  return std::nullopt;
}

ImgPtr DecodeDng(ByteView file, const FetchOptions& options) {
  const auto raw = std::make_unique<LibRaw>();
  SetRendering(raw->imgdata.params);
  bool damaged = false;
  // LibRaw can report broken data through this callback and carry on, so the status of unpack
  // isn't enough and the flag is tested after it.
  raw->set_dataerror_handler([](void* flag, const char*, auto) { *static_cast<bool*>(flag) = true; }, &damaged);
  // LibRaw reads from this buffer without copying it, so the bytes must stay in place while it
  // works.
  Check(raw->open_buffer(const_cast<uint8_t*>(file.Bytes().data()), file.Size()));
  Require(raw->imgdata.idata.dng_version != 0, "Not a DNG file");
  // DNG's codings are raw samples, lossless or lossy JPEG and deflate, which gives back the most.
  RequireStoredData(raw->imgdata.sizes.raw_width, raw->imgdata.sizes.raw_height,
                    double(raw->imgdata.sizes.raw_width) * raw->imgdata.sizes.raw_height, double(file.Size()),
                    kBestDeflateRatio);
  // Allocates for the dimensions the header gives, so the stored-size check has to come first.
  Check(raw->unpack());
  Require(!damaged, "The raw data is damaged");
  Check(raw->dcraw_process());

  int width, height, channels, bits;
  // Asked for after rendering, because the finished picture can be smaller than raw_width by
  // raw_height.
  raw->get_mem_image_format(&width, &height, &channels, &bits);
  Require(channels == 3, "Only colour DNG files are supported");
  const std::optional<std::vector<uint16_t>> mask =
      options.wantAlpha ? ReadTransparencyMask(file, width, height) : std::nullopt;
  ImageAssembler image(width, height, options.depth == kDepthOfSource ? kDepthFloat : options.depth, mask.has_value(),
                       options);
  const size_t rowSamples = size_t(width) * channels;
  std::vector<uint16_t> pixels(rowSamples * height);
  // The stride is in bytes, 24000 for a width of 4000, and the last argument asks for R, G, B
  // order.
  Check(raw->copy_mem_image(pixels.data(), int(rowSamples * sizeof(uint16_t)), 0));
  // One row of four samples a pixel, reused for each line; empty without a mask.
  std::vector<uint16_t> withAlpha(mask ? size_t(width) * 4 : 0);
  for (int y = 0; y < height; ++y) {
    if (!mask) {
      image.PutRow(y, &pixels[y * rowSamples], channels);
      continue;
    }
    for (int x = 0; x < width; ++x) {
      std::copy_n(&pixels[y * rowSamples + size_t(x) * 3], 3, &withAlpha[size_t(x) * 4]);
      withAlpha[size_t(x) * 4 + 3] = (*mask)[size_t(y) * width + x];
    }
    image.PutRow(y, withAlpha.data(), 4);
  }
  image.Image()->SetFloatScale(options.WhiteLevel());

  ExifInfo exif{.focalPlaneResolutionUnit = 0};
  // A DNG is itself a TIFF, so parsing starts at its first byte.
  exif.ParseTiff(file.Bytes(), 0);
  exif.orientation = 0;  // the picture stays as the sensor saw it
  exif.ExportDngToImage(*image.Image());
  return image.Image();
}

}  // namespace
}  // namespace stills

ImgPtr DecodeDngImage(const std::string& path, const FetchOptions& options) {
  return stills::DecodeFile(path, options, {}, stills::DecodeDng);
}
