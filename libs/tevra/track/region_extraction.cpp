// Region extraction: the window a region's mask covers (undistorted for a nonlinear camera), its image and mask
// cut or warped out of the image, and the colour channel of the largest variance.
#include "tevra/track/track_levels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "kyrrel/filter/filter.h"
#include "kyrrel/linalg/bit_array.h"
#include "kyrrel/linalg/kyr_err.h"
#include "tevra/common/threaded_worker.h"
#include "tevra/image/chamfer.h"
#include "tevra/image/pixel_channels.h"
#include "tevra/image/projective_warp.h"
#include "tevra/image/threaded_smoothing.h"
#include "tevra/track/correlation.h"
#include "tevra/track/masked_smoothing.h"
#include "tevra/track/track_levels_internal.h"

using namespace track_levels_internal;

namespace {

/// The window of a mask's set pixels in the undistorted (linear) pixels of a nonlinear camera, limited to the
/// image. The equirectangular camera maps every set pixel, skipping those outside its range (code 27) and recording
/// others; the other models map the four pixel-centre corners, and a corner outside the model's range makes the
/// whole image the window. False with the camera's code when a corner cannot be mapped otherwise.
bool undistortedWindow(const Kyr_Camera& camera, const Kyr_Image* image, const Kyr_Image* mask,
                       const Kyr_ImageWindow& window, Kyr_ImageWindow& out) {
  double minX = 1e10, minY = 1e10, maxX = -1e10, maxY = -1e10;
  const auto add = [&](double x, double y, int& code) {
    const Kyr_Vector3 p{x, y, camera.zh};
    Kyr_Vector3 pu{};
    code = 0;
    if (!camera.point_remove_distortion(&camera, &p, &pu, nullptr, &code)) return false;
    const double ux = pu.x / pu.z * camera.zh, uy = pu.y / pu.z * camera.zh;
    minX = std::min(minX, ux), maxX = std::max(maxX, ux), minY = std::min(minY, uy), maxY = std::max(maxY, uy);
    return true;
  };
  const int width = static_cast<int>(image->width), height = static_cast<int>(image->height);
  bool whole = false;
  int code = 0;
  if (camera.type == KYR_EQUIRECTANGULAR_CAMERA) {
    for (uint32_t y = 0; y < window.height; ++y)
      for (uint32_t x = 0; x < window.width; ++x)
        if (maskBit(mask, window.r0 + y, window.c0 + x) && !add(window.c0 + x, window.r0 + y, code) &&
            code != KYR_ERR_OUT_OF_RANGE)
          KYR_ERR_NEW("bExtractRegion", code, kUnit, "", 0);
  } else {
    const double x0 = window.c0 + 0.5, y0 = window.r0 + 0.5, x1 = window.c0 + window.width - 0.5,
                 y1 = window.r0 + window.height - 0.5;
    for (const auto& [x, y] : {std::pair{x0, y0}, {x0, y1}, {x1, y0}, {x1, y1}}) {
      if (add(x, y, code)) continue;
      if (code != KYR_ERR_OUT_OF_RANGE) {
        KYR_ERR_NEW("bExtractRegion", code, kUnit, "", 0);
        return false;
      }
      whole = true;
    }
  }
  if (whole) {
    out = Kyr_ImageWindow{0, 0, static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
    return true;
  }
  const auto span = [](double low, double high, int size, int32_t& start, uint32_t& length) {
    // Limited to the image before converting: a bound far outside it (no point of the region mapped) must not
    // overflow the conversion.
    start = static_cast<int32_t>(!(low > 0) ? 0.0 : std::min(low, static_cast<double>(size)));
    if (high < 0)
      length = 0;
    else if (high < size)
      length = static_cast<uint32_t>(std::max<int64_t>(0, static_cast<int64_t>(std::floor(high)) - start + 1));
    else
      length = static_cast<uint32_t>(std::max<int64_t>(0, size - static_cast<int64_t>(start)));
  };
  span(minX, maxX, width, out.c0, out.width);
  span(minY, maxY, height, out.r0, out.height);
  return true;
}

}  // namespace

Kyr_Bool bComputeActiveChannel(const Kyr_Image* image, const Kyr_Image* mask, const Kyr_ImageWindow& window,
                               int* channel) {
  if (!image || !supported(image) || !channel) {
    KYR_ERR_NEW("bComputeActiveChannel", KYR_ERR_FAILED, kUnit, "", 0);
    return 0;
  }
  const bool bgr = image->format == KYR_FORMAT_BGR || image->format == KYR_FORMAT_BGRA;
  const bool grey = channelsOf(image) == 1;
  const auto elementOf = [bgr, grey](int rgb) { return grey ? 0 : bgr ? 2 - rgb : rgb; };
  constexpr int kRed = 0, kGreen = 1, kBlue = 2;
  float sum[3] = {0, 0, 0}, squares[3] = {0, 0, 0};
  uint64_t n = 0;
  for (uint32_t y = 0; y < window.height; ++y)
    for (uint32_t x = 0; x < window.width; ++x) {
      const uint64_t r = static_cast<uint64_t>(window.r0) + y, col = static_cast<uint64_t>(window.c0) + x;
      if (r >= image->height || col >= image->width || (mask && !maskBit(mask, r, col))) continue;
      for (int c = 0; c < 3; ++c) {
        const float v = element(image, r, col, elementOf(c));
        sum[c] += v, squares[c] += v * v;
      }
      ++n;
    }
  *channel = KYR_CHANNEL_GREEN;
  if (n == 0) return 1;
  float variance[3];
  for (int c = 0; c < 3; ++c) variance[c] = squares[c] - sum[c] * sum[c] / static_cast<float>(n);
  if (variance[kGreen] >= variance[kRed] && variance[kGreen] >= variance[kBlue]) return 1;
  *channel = variance[kBlue] >= variance[kRed] ? KYR_CHANNEL_BLUE : KYR_CHANNEL_RED;
  return 1;
}

namespace {
/// The window of the region: the mask's set pixels (undistorted for a nonlinear camera) or the whole image, grown
/// to even sides where the image leaves room; `statistics` the mask's own window. `cameraFailed` tells a corner the
/// camera could not map (its code already recorded) from the other failures.
bool regionWindow(const Kyr_Image* image, const Kyr_Image* mask, const Kyr_Camera* camera, Kyr_ImageWindow& window,
                  Kyr_ImageWindow& statistics, bool& cameraFailed) {
  cameraFailed = false;
  // Without a mask the window is the whole image, starting at its own pixel 0: the image's offset (its place in the
  // image it was cut from) is added once, to the origin. Starting the window at that offset as well would count it
  // twice and view pixels beyond the image's corner.
  window = Kyr_ImageWindow{0, 0, static_cast<uint32_t>(image->width), static_cast<uint32_t>(image->height)};
  if (mask) {
    if (!kyr_image_get_active_subwindow_b(mask, 2, &window)) return false;
    statistics = window;
    if (window.width > 0 && window.height > 0 && camera && camera->type != KYR_LINEAR_CAMERA &&
        !undistortedWindow(*camera, image, mask, statistics, window)) {
      cameraFailed = true;
      return false;
    }
  } else {
    statistics = window;
  }
  if (window.width % 2 && window.c0 + window.width + 1 <= image->width) ++window.width;
  if (window.height % 2 && window.r0 + window.height + 1 <= image->height) ++window.height;
  return true;
}

Kyr_Image* binaryOfSize(Kyr_Image* reuse, uint64_t height, uint64_t width) {
  const uint64_t stride = kyr_image_min_stride(KYR_FORMAT_GREY, KYR_BOOL, width, 4);
  return reuse
             ? kyr_image_set_format_type_dims(reuse, KYR_FORMAT_GREY, KYR_BOOL, height, width, stride, 1)
             : kyr_image_form_gen(nullptr, KYR_FORMAT_GREY, KYR_BOOL, height, width, stride, 1, nullptr, 0, nullptr, 0);
}
}  // namespace

Kyr_Bool bExtractRegion(const Kyr_Image* image, const Kyr_Image* mask, const Kyr_Camera* camera, int activeSwitch,
                        Kyr_Image** regionImage, Kyr_Image** regionMask, uint32_t* origin, uint32_t* height,
                        uint32_t* width, int* channel, Kyr_ImageWindow* statistics,
                        const HaldenCallbackStruct* callbacks) {
  constexpr const char* kName = "bExtractRegion";
  const auto failed = [&] {
    KYR_ERR(kName, KYR_ERR_FAILED, kUnit, "", 0);
    return Kyr_Bool{0};
  };
  if (!image) return failed();
  Kyr_ImageWindow window{}, statisticsWindow{};
  bool cameraFailed = false;
  // A corner the camera cannot map fails with the camera's own code, already recorded.
  if (!regionWindow(image, mask, camera, window, statisticsWindow, cameraFailed))
    return cameraFailed ? Kyr_Bool{0} : failed();
  const bool colour = image->format == KYR_FORMAT_RGB || image->format == KYR_FORMAT_RGBA ||
                      image->format == KYR_FORMAT_BGR || image->format == KYR_FORMAT_BGRA;
  const bool reduce = activeSwitch != 0 && colour;
  const bool nonlinear = camera && camera->type != KYR_LINEAR_CAMERA;
  if (regionImage || regionMask) {
    // The channel, over the mask's own window for the equirectangular camera, over the region's otherwise.
    int selector = 0;
    if (reduce) {
      const Kyr_ImageWindow over = nonlinear && camera->type == KYR_EQUIRECTANGULAR_CAMERA ? statisticsWindow : window;
      if (!bComputeActiveChannel(image, mask, over, &selector)) return failed();
      if (channel) *channel = selector;
      if (statistics) *statistics = over;
    }
    if (nonlinear) {
      if (regionMask) {
        *regionMask = mask ? binaryOfSize(*regionMask, window.height, window.width) : nullptr;
        if (mask && !*regionMask) return failed();
        if (*regionMask)
          for (uint32_t y = 0; y < window.height; ++y) kyr_bit_array_fill(&(*regionMask)->bit_rows[y], 1);
      }
      if (regionImage) {
        // A chosen channel is taken with the mask over the window it was chosen in, as images of their own placed at
        // that window's corner, so that nothing outside the window reaches the region.
        Kyr_Image *source = nullptr, *sourceMask = nullptr;
        if (reduce) {
          const Kyr_ImageWindow over = camera->type == KYR_EQUIRECTANGULAR_CAMERA ? statisticsWindow : window;
          source = kyr_image_extract_channel_q(image, static_cast<uint32_t>(selector), over.r0, over.c0, over.height,
                                               over.width, nullptr);
          sourceMask = mask && source ? kyr_image_extract_q(mask, over.r0, over.c0, over.height, over.width,
                                                            KYR_FORMAT_GREY, KYR_BOOL, 1, nullptr)
                                      : nullptr;
          if (!source || (mask && !sourceMask)) {
            kyr_image_free_va(source, sourceMask, nullptr);
            return failed();
          }
          source->offset_x = image->offset_x + over.c0, source->offset_y = image->offset_y + over.r0;
          if (sourceMask)
            sourceMask->offset_x = mask->offset_x + over.c0, sourceMask->offset_y = mask->offset_y + over.r0;
        }
        const uint32_t format = reduce                             ? KYR_FORMAT_GREY
                                : image->format == KYR_FORMAT_RGBA ? KYR_FORMAT_RGB
                                : image->format == KYR_FORMAT_BGRA ? KYR_FORMAT_BGR
                                                                   : image->format;
        const uint64_t stride = kyr_image_min_stride(format, image->type, window.width, 4);
        *regionImage = *regionImage ? kyr_image_set_format_type_dims(*regionImage, format, image->type, window.height,
                                                                     window.width, stride, 1)
                                    : kyr_image_form_gen(nullptr, format, image->type, window.height, window.width,
                                                         stride, 1, nullptr, 0, nullptr, 0);
        // The window's camera: linear, of the same focal lengths, its principal point moved by the window's corner.
        Kyr_Camera windowCamera{};
        bool ok = *regionImage && kyr_image_fill_zero(*regionImage) &&
                  kyr_camera_build_linear(&windowCamera, camera->zh, camera->fx, camera->fy, camera->x0 - window.c0,
                                          camera->y0 - window.r0) &&
                  kyr_camera_internalize(&windowCamera);
        if (ok) {
          ProjectiveWarpOptions options;
          initProjectiveWarpOptions(&options);
          options.equirectangular = camera->type == KYR_EQUIRECTANGULAR_CAMERA;
          ok = bImageProjectiveWarpThreaded(*regionImage, nullptr, &windowCamera, source ? source : image,
                                            source ? sourceMask : mask, camera, nullptr, &options, *regionImage,
                                            regionMask ? *regionMask : nullptr, callbacks, nullptr, 0);
        }
        kyr_image_free_va(source, sourceMask, nullptr);
        if (!ok) return failed();
      }
    } else {
      if (regionImage) {
        *regionImage = reduce ? kyr_image_extract_channel_q(image, static_cast<uint32_t>(selector), window.r0,
                                                            window.c0, window.height, window.width, *regionImage)
                              : kyr_image_extract_q(image, window.r0, window.c0, window.height, window.width,
                                                    image->format, image->type, 0, *regionImage);
        if (!*regionImage) return failed();
        (*regionImage)->offset_x = 0, (*regionImage)->offset_y = 0;
      }
      if (regionMask) {
        *regionMask = mask ? kyr_image_extract_q(mask, window.r0, window.c0, window.height, window.width,
                                                 KYR_FORMAT_GREY, KYR_BOOL, 1, *regionMask)
                           : nullptr;
        if (mask && !*regionMask) return failed();
        if (*regionMask) (*regionMask)->offset_x = 0, (*regionMask)->offset_y = 0;
      }
    }
  }
  if (origin) {
    origin[0] = static_cast<uint32_t>(window.c0 + image->offset_x);
    origin[1] = static_cast<uint32_t>(window.r0 + image->offset_y);
  }
  if (height) *height = window.height;
  if (width) *width = window.width;
  return 1;
}
