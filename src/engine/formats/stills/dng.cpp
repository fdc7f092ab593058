#include <libraw/libraw.h>

#include "engine/formats/exif_info.h"
#include "engine/formats/image_file.h"
#include "engine/formats/stills/codec.h"

namespace stills {
namespace {

void Check(int status) { Require(status == LIBRAW_SUCCESS, libraw_strerror(status)); }

// sRGB with the camera's white balance. Automatic brightness would make a sequence flicker.
void SetRendering(libraw_output_params_t& rendering) {
  rendering.output_color = LIBRAW_COLORSPACE_sRGB;
  rendering.gamm[0] = 1 / 2.4;
  rendering.gamm[1] = 12.92;
  rendering.output_bps = 16;
  rendering.use_camera_wb = 1;
  rendering.no_auto_bright = 1;
  rendering.adjust_maximum_thr = 0;
  rendering.user_flip = 0;
}

ImgPtr DecodeDng(ByteView file, const FetchOptions& options) {
  const auto raw = std::make_unique<LibRaw>();
  SetRendering(raw->imgdata.params);
  bool damaged = false;
  raw->set_dataerror_handler([](void* flag, const char*, auto) { *static_cast<bool*>(flag) = true; }, &damaged);
  Check(raw->open_buffer(const_cast<uint8_t*>(file.Bytes().data()), file.Size()));
  Require(raw->imgdata.idata.dng_version != 0, "Not a DNG file");
  // DNG's codings are raw samples, lossless or lossy JPEG and deflate, which gives back the most.
  RequireStoredData(raw->imgdata.sizes.raw_width, raw->imgdata.sizes.raw_height,
                    double(raw->imgdata.sizes.raw_width) * raw->imgdata.sizes.raw_height, double(file.Size()),
                    kBestDeflateRatio);
  Check(raw->unpack());
  Require(!damaged, "The raw data is damaged");
  Check(raw->dcraw_process());

  int width, height, channels, bits;
  raw->get_mem_image_format(&width, &height, &channels, &bits);
  Require(channels == 3, "Only colour DNG files are supported");
  ImageAssembler image(width, height, options.depth == kDepthOfSource ? kDepthFloat : options.depth, false, options);
  const size_t rowSamples = size_t(width) * channels;
  std::vector<uint16_t> pixels(rowSamples * height);
  Check(raw->copy_mem_image(pixels.data(), int(rowSamples * sizeof(uint16_t)), 0));
  for (int y = 0; y < height; ++y) image.PutRow(y, &pixels[y * rowSamples], channels);
  image.Image()->SetFloatScale(options.WhiteLevel());

  ExifInfo exif{.focalPlaneResolutionUnit = 0};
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
