/*
 * Turns a DNG file into 16-bit sRGB rows with LibRaw, whose calls must run in this order:
 * parameters, open, unpack, process, copy. Each failing step returns its text at once, so the
 * caller gets either a whole image or a reason, never both.
 */
#include "programs/framehost/test/dng_decode.h"

#include <libraw/libraw.h>

#include <memory>

std::variant<DecodedDng, std::string> DecodeDngFile(const std::string& path) {
  const auto raw = std::make_unique<LibRaw>();
  libraw_output_params_t& rendering = raw->imgdata.params;
  // sRGB with the camera's white balance, as the main program renders DNG; no automatic brightness.
  rendering.output_color = LIBRAW_COLORSPACE_sRGB;
  // The sRGB curve as LibRaw takes it: the inverse of the power 2.4, then the slope 12.92 of the
  // linear part near black.
  rendering.gamm[0] = 1 / 2.4;
  rendering.gamm[1] = 12.92;
  rendering.output_bps = 16;
  rendering.use_camera_wb = 1;
  rendering.no_auto_bright = 1;
  rendering.user_flip = 0;
  bool damaged = false;
  // The handler only raises the flag, which is read after unpack, since the status alone need not
  // tell of damaged data.
  raw->set_dataerror_handler([](void* flag, const char*, auto) { *static_cast<bool*>(flag) = true; }, &damaged);
  if (int status = raw->open_file(path.c_str()); status != LIBRAW_SUCCESS) return std::string(libraw_strerror(status));
  if (raw->imgdata.idata.dng_version == 0) return std::string("Not a DNG file");
  if (raw->imgdata.sizes.raw_width > 32768 || raw->imgdata.sizes.raw_height > 32768)
    return std::string("The image is too large");
  if (int status = raw->unpack(); status != LIBRAW_SUCCESS) return std::string(libraw_strerror(status));
  if (damaged) return std::string("The raw data is damaged");
  if (int status = raw->dcraw_process(); status != LIBRAW_SUCCESS) return std::string(libraw_strerror(status));
  DecodedDng image;
  int channels = 0, bits = 0;
  raw->get_mem_image_format(&image.width, &image.height, &channels, &bits);
  if (channels != 3 || bits != 16) return std::string("Only colour DNG files are served");
  // The factors are widened first: 32768 × 32768 × 3 is 3,221,225,472 samples, more than an int
  // holds.
  image.rgb.resize(size_t(image.width) * size_t(image.height) * 3);
  if (int status = raw->copy_mem_image(image.rgb.data(), image.width * 6, 0); status != LIBRAW_SUCCESS)
    return std::string(libraw_strerror(status));
  return image;
}
