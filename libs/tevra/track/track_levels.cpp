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

/// The crop [x0, x0 + width) x [y0, y0 + height) of the image's channel, clipped; validity from the mask (all
/// valid without one) and false outside the image.
TrackImageLevel cropLevel(const Kyr_Image* image, const Kyr_Image* mask, int channel, int x0, int y0, int width,
                          int height) {
  TrackImageLevel level;
  level.width = width, level.height = height, level.x0 = x0, level.y0 = y0;
  level.pixels.assign(static_cast<size_t>(width) * height, 0.f);
  level.valid.assign(static_cast<size_t>(width) * height, 0);
  for (int y = 0; y < height; ++y) {
    const int64_t r = y0 + y;
    if (r < 0 || r >= static_cast<int64_t>(image->height)) continue;
    for (int x = 0; x < width; ++x) {
      const int64_t c = x0 + x;
      if (c < 0 || c >= static_cast<int64_t>(image->width)) continue;
      const size_t at = static_cast<size_t>(y) * width + x;
      level.pixels[at] = element(image, r, c, channel);
      level.valid[at] = !mask || maskBit(mask, r, c);
    }
  }
  return level;
}

/// The crop [x0, x0 + width) x [y0, y0 + height) of the undistorted image: the image warped through its nonlinear
/// camera into the linear camera of the same focal lengths and principal point. Validity marks the pixels that
/// received a sample inside the mask (all of them without one).
bool warpedLevel(const Kyr_Image* image, const Kyr_Image* mask, const Kyr_Camera& camera, int channel, int x0, int y0,
                 int width, int height, const HaldenCallbackStruct* callbacks, TrackImageLevel& level) {
  Kyr_Camera linear{};
  if (!kyr_camera_build_linear(&linear, camera.zh, camera.fx, camera.fy, camera.x0 - x0, camera.y0 - y0)) return false;
  Kyr_Image* warped =
      kyr_image_form_gen(nullptr, image->format, image->type, height, width,
                         kyr_image_min_stride(image->format, image->type, width, 4), 1, nullptr, 0, nullptr, 0);
  Kyr_Image* received =
      kyr_image_form_gen(nullptr, KYR_FORMAT_GREY, KYR_BOOL, height, width,
                         kyr_image_min_stride(KYR_FORMAT_GREY, KYR_BOOL, width, 4), 1, nullptr, 0, nullptr, 0);
  bool ok = warped && received;
  if (ok) {
    kyr_image_fill_zero(warped);
    ProjectiveWarpOptions options;
    initProjectiveWarpOptions(&options);
    options.equirectangular = camera.type == KYR_EQUIRECTANGULAR_CAMERA;
    ok = bImageProjectiveWarpThreaded(warped, nullptr, &linear, image, mask, &camera, nullptr, &options, warped,
                                      received, callbacks, nullptr, 0);
  }
  if (ok) {
    level = cropLevel(warped, received, channel, 0, 0, width, height);
    level.x0 = x0, level.y0 = y0;
  }
  kyr_image_free_va(warped, received, nullptr);
  return ok;
}

bool addCoarserPlanes(std::vector<TrackImageLevel>& levels, int count, Kyr_Image* const* levelImages);

}  // namespace

std::vector<TrackImageLevel> regionLevelsOf(const std::vector<TrackImageLevel>& target, const Kyr_Image* mask, int x0,
                                            int y0, int width, int height, int maskX0, int maskY0) {
  std::vector<TrackImageLevel> region;
  if (target.empty()) return region;
  // The region's validity over the target's grid, level by level: the mask's set pixels inside the window at level 0,
  // and, as the pyramid halves, valid only where all four finer pixels are.
  std::vector<uint8_t> valid;
  int gridWidth = 0, gridHeight = 0;
  for (size_t k = 0; k < target.size(); ++k) {
    const TrackImageLevel& level = target[k];
    const int s = level.scale;
    if (k == 0) {
      gridWidth = level.width, gridHeight = level.height;
      valid.assign(static_cast<size_t>(gridWidth) * gridHeight, 0);
      for (int y = 0; y < gridHeight; ++y)
        for (int x = 0; x < gridWidth; ++x) {
          const int r = static_cast<int>(level.y0) + y, c = static_cast<int>(level.x0) + x;
          const int mr = r - maskY0, mc = c - maskX0;
          valid[static_cast<size_t>(y) * gridWidth + x] = c >= x0 && c < x0 + width && r >= y0 && r < y0 + height &&
                                                          mr >= 0 && mc >= 0 && mr < static_cast<int>(mask->height) &&
                                                          mc < static_cast<int>(mask->width) && maskBit(mask, mr, mc);
        }
    } else {
      std::vector<uint8_t> halved(static_cast<size_t>(level.width) * level.height, 0);
      for (int y = 0; y < level.height; ++y)
        for (int x = 0; x < level.width; ++x) {
          const auto at = [&](int fx, int fy) {
            return fx < gridWidth && fy < gridHeight && valid[static_cast<size_t>(fy) * gridWidth + fx];
          };
          halved[static_cast<size_t>(y) * level.width + x] =
              at(2 * x, 2 * y) && at(2 * x + 1, 2 * y) && at(2 * x, 2 * y + 1) && at(2 * x + 1, 2 * y + 1);
        }
      valid = std::move(halved), gridWidth = level.width, gridHeight = level.height;
    }
    // The level's part that covers the window: the level pixels the window touches.
    const auto first = [s](double from, int at) { return static_cast<int>(std::floor((at - from) / s)); };
    const auto past = [s](double from, int at) { return static_cast<int>(std::ceil((at - from) / s)); };
    const int cx0 = std::clamp(first(level.x0, x0), 0, level.width);
    const int cy0 = std::clamp(first(level.y0, y0), 0, level.height);
    const int cx1 = std::clamp(past(level.x0, x0 + width), cx0, level.width);
    const int cy1 = std::clamp(past(level.y0, y0 + height), cy0, level.height);
    TrackImageLevel part;
    part.width = cx1 - cx0, part.height = cy1 - cy0, part.scale = s;
    part.x0 = level.x0 + static_cast<double>(cx0) * s, part.y0 = level.y0 + static_cast<double>(cy0) * s;
    const size_t n = static_cast<size_t>(part.width) * part.height;
    part.pixels.resize(n), part.valid.resize(n), part.colour.resize(level.colour.size());
    for (auto& plane : part.colour) plane.resize(n);
    for (int y = 0; y < part.height; ++y)
      for (int x = 0; x < part.width; ++x) {
        const size_t from = static_cast<size_t>(cy0 + y) * level.width + (cx0 + x);
        const size_t to = static_cast<size_t>(y) * part.width + x;
        part.pixels[to] = level.pixels[from];
        part.valid[to] = valid[from];
        for (size_t c = 0; c < level.colour.size(); ++c) part.colour[c][to] = level.colour[c][from];
      }
    region.push_back(std::move(part));
  }
  return region;
}

namespace {

/// Adds `count` coarser levels after the finest, by the vision library's pyramid of the level and its valid pixels:
/// 2 x 2 averages, valid (and not zero) only where all four pixels are. A colour level's planes are halved alike,
/// each with the grey plane's valid pixels. The grey planes' halvings are formed in `levelImages` (levels 1 to 4)
/// when given.
bool addCoarserLevels(std::vector<TrackImageLevel>& levels, int count, Kyr_Image* const* levelImages) {
  if (count <= 0) return true;
  if (!addCoarserPlanes(levels, count, levelImages)) return false;
  const TrackImageLevel& finest = levels.front();
  for (size_t c = 0; c < finest.colour.size(); ++c) {
    std::vector<TrackImageLevel> halved(1);
    TrackImageLevel& plane = halved.front();
    plane.width = finest.width, plane.height = finest.height, plane.x0 = finest.x0, plane.y0 = finest.y0;
    plane.scale = finest.scale, plane.pixels = finest.colour[c], plane.valid = finest.valid;
    if (!addCoarserPlanes(halved, count, nullptr)) return false;
    for (size_t k = 1; k < levels.size(); ++k) {
      levels[k].colour.resize(finest.colour.size());
      levels[k].colour[c] = std::move(halved[k].pixels);
    }
  }
  return true;
}

/// The grey planes of the coarser levels.
bool addCoarserPlanes(std::vector<TrackImageLevel>& levels, int count, Kyr_Image* const* levelImages) {
  TrackImageLevel& finest = levels.front();
  const uint64_t stride = static_cast<uint64_t>(finest.width) * sizeof(float);
  Kyr_Image* image =
      kyr_image_view(KYR_FORMAT_GREY, KYR_FLOAT, finest.height, finest.width, stride, finest.pixels.data());
  Kyr_Image* mask = validMask(finest);
  Kyr_ImagePyramid* pyramid = nullptr;
  const auto total = static_cast<uint32_t>(count + 1);
  // The pyramid takes the caller's level images as its own levels' (and releases only what it formed itself).
  Kyr_Image* given[8] = {};
  for (uint32_t k = 1; levelImages && k < total && k <= 4; ++k) given[k - 1] = levelImages[k - 1];
  const bool built =
      image && mask &&
      kyr_image_pyramid_build(image, mask, total, 1, 4, levelImages ? given : nullptr, nullptr, &pyramid);
  for (uint32_t k = 1; built && k < total; ++k) {
    const Kyr_Image* halved = pyramid[k].image;
    const Kyr_Image* valid = pyramid[k].mask;
    const TrackImageLevel& finer = levels.back();
    TrackImageLevel coarse;
    coarse.width = static_cast<int>(halved->width), coarse.height = static_cast<int>(halved->height);
    coarse.x0 = finer.x0, coarse.y0 = finer.y0, coarse.scale = finer.scale * 2;
    coarse.pixels.resize(static_cast<size_t>(coarse.width) * coarse.height);
    coarse.valid.resize(coarse.pixels.size());
    for (int y = 0; y < coarse.height; ++y) {
      std::memcpy(coarse.pixels.data() + static_cast<size_t>(y) * coarse.width, kyr_image_row(halved, y),
                  static_cast<size_t>(coarse.width) * sizeof(float));
      for (int x = 0; x < coarse.width; ++x)
        coarse.valid[static_cast<size_t>(y) * coarse.width + x] = maskBit(valid, y, x);
    }
    levels.push_back(std::move(coarse));
  }
  if (pyramid) kyr_image_pyramid_free(pyramid, total, 0);
  kyr_image_free_va(image, mask, nullptr);
  return built;
}

/// `image` re-formed as a grey float image of the plane's size holding its values; null on failure.
Kyr_Image* formedPlane(Kyr_Image* image, const std::vector<float>& pixels, int width, int height) {
  const uint64_t stride = kyr_image_min_stride(KYR_FORMAT_GREY, KYR_FLOAT, static_cast<uint64_t>(width), 4);
  if (!kyr_image_set_format_type_dims(image, KYR_FORMAT_GREY, KYR_FLOAT, static_cast<uint64_t>(height),
                                      static_cast<uint64_t>(width), stride, 1))
    return nullptr;
  for (int y = 0; y < height; ++y)
    std::memcpy(kyr_image_row(image, static_cast<uint64_t>(y)), pixels.data() + static_cast<size_t>(y) * width,
                static_cast<size_t>(width) * sizeof(float));
  return image;
}

}  // namespace

bool TrackImageLevel::sample(double qx, double qy, float& value) const {
  const double u = (qx - x0) / scale - 0.5, v = (qy - y0) / scale - 0.5;
  if (!(u >= 0 && v >= 0 && u <= width - 1 && v <= height - 1)) return false;
  const int x = std::min(static_cast<int>(u), width - 2 < 0 ? 0 : width - 2);
  const int y = std::min(static_cast<int>(v), height - 2 < 0 ? 0 : height - 2);
  if (width < 2 || height < 2) return false;
  if (!validAt(x, y) || !validAt(x + 1, y) || !validAt(x, y + 1) || !validAt(x + 1, y + 1)) return false;
  const float fx = static_cast<float>(u - x), fy = static_cast<float>(v - y);
  const float top = at(x, y) + fx * (at(x + 1, y) - at(x, y));
  const float bottom = at(x, y + 1) + fx * (at(x + 1, y + 1) - at(x, y + 1));
  value = top + fy * (bottom - top);
  return true;
}

bool TrackImageLevel::sampleGradient(double qx, double qy, float& value, float& gx, float& gy) const {
  // Pixel centres lie at half-integer level coordinates: the cell whose top-left centre is (c0, r0), and how far
  // into it the position lies. The gradient is the bilinear surface's own derivative, so that it is exactly the
  // derivative of the value the matcher compares.
  const double su = (qx - x0) / scale - 0.5, sv = (qy - y0) / scale - 0.5;
  if (!(su >= 0 && sv >= 0 && su < width - 1 && sv < height - 1)) return false;
  const int c0 = static_cast<int>(su), r0 = static_cast<int>(sv);
  if (!validAt(c0, r0) || !validAt(c0 + 1, r0) || !validAt(c0, r0 + 1) || !validAt(c0 + 1, r0 + 1)) return false;
  const float fx = static_cast<float>(su - c0), fy = static_cast<float>(sv - r0);
  const float i00 = at(c0, r0), i01 = at(c0 + 1, r0), i10 = at(c0, r0 + 1), i11 = at(c0 + 1, r0 + 1);
  value = (1 - fx) * (1 - fy) * i00 + fx * (1 - fy) * i01 + (1 - fx) * fy * i10 + fx * fy * i11;
  // Per level-0 pixel.
  gx = ((1 - fy) * (i01 - i00) + fy * (i11 - i10)) / static_cast<float>(scale);
  gy = ((1 - fx) * (i10 - i00) + fx * (i11 - i01)) / static_cast<float>(scale);
  return true;
}

bool TrackImageLevel::sampleColourGradient(double qx, double qy, float (&value)[3], float (&gx)[3],
                                           float (&gy)[3]) const {
  const double su = (qx - x0) / scale - 0.5, sv = (qy - y0) / scale - 0.5;
  if (!hasColour() || !(su >= 0 && sv >= 0 && su < width - 1 && sv < height - 1)) return false;
  const int c0 = static_cast<int>(su), r0 = static_cast<int>(sv);
  if (!validAt(c0, r0) || !validAt(c0 + 1, r0) || !validAt(c0, r0 + 1) || !validAt(c0 + 1, r0 + 1)) return false;
  const float fx = static_cast<float>(su - c0), fy = static_cast<float>(sv - r0);
  for (int c = 0; c < 3; ++c) {
    const float i00 = colourAt(c, c0, r0), i01 = colourAt(c, c0 + 1, r0), i10 = colourAt(c, c0, r0 + 1),
                i11 = colourAt(c, c0 + 1, r0 + 1);
    value[c] = (1 - fx) * (1 - fy) * i00 + fx * (1 - fy) * i01 + (1 - fx) * fy * i10 + fx * fy * i11;
    gx[c] = ((1 - fy) * (i01 - i00) + fy * (i11 - i10)) / static_cast<float>(scale);
    gy[c] = ((1 - fx) * (i10 - i00) + fx * (i11 - i01)) / static_cast<float>(scale);
  }
  return true;
}

Kyr_Matrix33 TrackLevels::motionFromHomography(const Kyr_Matrix33& H) const {
  Kyr_Matrix33 M =
      kyr_mat33_rmult33_s(kyr_mat33_rmult33_s(kyr_mat33_invert_s(targetCalibration), H), referenceCalibration);
  if (M.zz != 0) {
    double* m = &M.xx;
    const double z = M.zz;
    for (int i = 0; i < 9; ++i) m[i] /= z;
  }
  return M;
}

void TrackLevels::toWindowFrame() {
  // Each set of levels moves by its window's corner less the origin it has.
  const auto move = [](std::vector<TrackImageLevel>& set, double* origin, const TrackSearchWindow& window) {
    const double by[2] = {window.x0 - origin[0], window.y0 - origin[1]};
    for (TrackImageLevel& level : set) level.x0 -= by[0], level.y0 -= by[1];
    origin[0] = window.x0, origin[1] = window.y0;
    return std::pair{by[0], by[1]};
  };
  const auto [rx, ry] = move(reference, referenceOrigin, regionWindow);
  const auto [tx, ty] = move(target, searchOrigin, searchWindow);
  const auto [gx, gy] = move(region, regionOrigin, regionImageWindow);
  centreX -= rx, centreY -= ry;
  // T(-origin) K: the principal point moves with the origin.
  const auto moved = [](Kyr_Matrix33& K, double x, double y) {
    K.xx -= x * K.zx, K.xy -= x * K.zy, K.xz -= x * K.zz;
    K.yx -= y * K.zx, K.yy -= y * K.zy, K.yz -= y * K.zz;
  };
  moved(referenceCalibration, gx, gy);
  moved(targetCalibration, tx, ty);
}

Kyr_Bool gbSmoothLevel(TrackImageLevel& level, int passes, const HaldenCallbackStruct* callbacks) {
  if (passes <= 0 || level.empty()) return 1;
  const uint64_t stride = static_cast<uint64_t>(level.width) * sizeof(float);
  Kyr_Image* mask = validMask(level);
  bool ok = mask != nullptr;
  // The grey plane, then each colour plane, under the same mask.
  std::vector<std::vector<float>*> planes{&level.pixels};
  for (std::vector<float>& plane : level.colour) planes.push_back(&plane);
  for (std::vector<float>* pixels : planes) {
    if (!ok) break;
    Kyr_Image* plane = kyr_image_view(KYR_FORMAT_GREY, KYR_FLOAT, level.height, level.width, stride, pixels->data());
    Kyr_Image* smoothed = plane ? pgiSmoothImage(plane, mask, passes, nullptr, nullptr, callbacks) : nullptr;
    if (smoothed)
      for (int y = 0; y < level.height; ++y)
        std::memcpy(pixels->data() + static_cast<size_t>(y) * level.width, kyr_image_row(smoothed, y), stride);
    kyr_image_free_va(plane, smoothed, nullptr);
    ok = smoothed != nullptr;
  }
  kyr_image_free_va(mask, nullptr);
  if (!ok) KYR_ERR("gbSmoothLevel", KYR_ERR_FAILED, kUnit, "", 0);
  return ok;
}

Kyr_Bool gbSmoothPlane(std::vector<float>& pixels, int width, int height, double sigma,
                       const HaldenCallbackStruct* callbacks, Kyr_Image* input, Kyr_Image* smoothedImage,
                       Kyr_Image* temporaryImage) {
  if (sigma <= 0 || width <= 0 || height <= 0) return 1;
  const uint64_t stride = static_cast<uint64_t>(width) * sizeof(float);
  Kyr_Image* plane = input ? formedPlane(input, pixels, width, height)
                           : kyr_image_view(KYR_FORMAT_GREY, KYR_FLOAT, height, width, stride, pixels.data());
  Kyr_Image* smoothed =
      smoothedImage ? smoothedImage
                    : kyr_image_form_gen(nullptr, KYR_FORMAT_GREY, KYR_FLOAT, 1, 1, 4, 1, nullptr, 0, nullptr, 0);
  Kyr_Image* temporary =
      temporaryImage ? temporaryImage
                     : kyr_image_form_gen(nullptr, KYR_FORMAT_GREY, KYR_FLOAT, 1, 1, 4, 1, nullptr, 0, nullptr, 0);
  const bool ok =
      plane && smoothed && temporary && pgiThreadedSmoothImage(callbacks, plane, smoothed, temporary, sigma);
  if (ok)
    for (int y = 0; y < height; ++y)
      std::memcpy(pixels.data() + static_cast<size_t>(y) * width, kyr_image_row(smoothed, y), stride);
  // The caller's images stay the caller's.
  if (plane && !input) kyr_image_free_va(plane, nullptr);
  if (smoothed && !smoothedImage) kyr_image_free_va(smoothed, nullptr);
  if (temporary && !temporaryImage) kyr_image_free_va(temporary, nullptr);
  if (!ok) KYR_ERR("pgiThreadedSmoothImage", KYR_ERR_FAILED, kUnit, "", 0);
  return ok;
}

Kyr_Bool bRegionGradientMagnitudes(const Kyr_Image* image, const Kyr_Image* mask, const Kyr_ImageWindow& window,
                                   const HaldenCallbackStruct*, std::vector<float>& magnitudes) {
  if (!supported(image) || mask->width != image->width || mask->height != image->height) {
    KYR_ERR_NEW("bRegionGradientMagnitudes", KYR_ERR_BAD_IMAGE_FORMAT, kUnit, "", 0);
    return 0;
  }
  const int channel = activeChannel(image, mask, window);
  if (channel < 0) {
    KYR_ERR("bRegionGradientMagnitudes", KYR_ERR_FAILED, kUnit, "", 0);
    return 0;
  }
  magnitudes.clear();
  for (uint32_t y = 0; y < window.height; ++y)
    for (uint32_t x = 0; x < window.width; ++x) {
      const uint64_t r = window.r0 + y, c = window.c0 + x;
      if (!maskBit(mask, r, c) || r == 0 || c == 0 || r + 1 >= image->height || c + 1 >= image->width) continue;
      const float gx = 0.5f * (element(image, r, c + 1, channel) - element(image, r, c - 1, channel));
      const float gy = 0.5f * (element(image, r + 1, c, channel) - element(image, r - 1, c, channel));
      magnitudes.push_back(std::sqrt(gx * gx + gy * gy));
    }
  return 1;
}

namespace {

bool linearCamera(const Kyr_Camera* camera) { return !camera || camera->type == KYR_LINEAR_CAMERA; }

/// The region's window in its image: the mask's set pixels, undistorted for a nonlinear camera (which tracks the
/// region in its undistorted pixels), grown to even sides where the image leaves room; and the element of the colour
/// channel it is tracked in, chosen over the mask's own window for the equirectangular camera, over the region's
/// window for the others.
bool regionWindowAndChannel(const Kyr_Image* image, const Kyr_Image* mask, const Kyr_Camera* camera,
                            const HaldenCallbackStruct* callbacks, Kyr_ImageWindow& window, int& channel) {
  uint32_t origin[2] = {0, 0}, regionHeight = 0, regionWidth = 0;
  if (!bExtractRegion(image, mask, camera, 1, nullptr, nullptr, origin, &regionHeight, &regionWidth, nullptr, nullptr,
                      callbacks))
    return false;
  if (regionWidth == 0 || regionHeight == 0) {
    KYR_ERR_NEW("bBuildTrackLevels", KYR_ERR_NO_SUBIMAGE, kUnit, "", 0);
    return false;
  }
  window = {static_cast<int32_t>(origin[0]) - image->offset_x, static_cast<int32_t>(origin[1]) - image->offset_y,
            regionWidth, regionHeight};
  Kyr_ImageWindow statistics = window;
  if (camera && camera->type == KYR_EQUIRECTANGULAR_CAMERA) kyr_image_get_active_subwindow_b(mask, 2, &statistics);
  channel = activeChannel(image, mask, statistics);
  if (channel < 0) {
    KYR_ERR("bExtractRegion", KYR_ERR_FAILED, kUnit, "", 0);
    return false;
  }
  return true;
}

/// The region's level 0 from the region image and mask that the extraction forms over `window`: the window's view
/// (or its chosen channel) for a linear camera, the image warped into the window's linear camera for a nonlinear
/// one. A region tracked in colour keeps the image's colours, whose planes the level holds beside the chosen channel.
bool extractedLevel(const Kyr_Image* image, const Kyr_Image* mask, const Kyr_Camera* camera, int channel,
                    bool colourPlanes, const Kyr_ImageWindow& window, const HaldenCallbackStruct* callbacks,
                    TrackImageLevel& level) {
  const int rw = static_cast<int>(window.width), rh = static_cast<int>(window.height);
  Kyr_Image *regionImage = nullptr, *regionMask = nullptr;
  const int extractedSwitch = colourPlanes ? 0 : 1;
  bool ok = bExtractRegion(image, mask, camera, extractedSwitch, &regionImage, &regionMask, nullptr, nullptr, nullptr,
                           nullptr, nullptr, callbacks) &&
            regionImage && static_cast<int>(regionImage->width) == rw && static_cast<int>(regionImage->height) == rh;
  if (ok) {
    // A reduced region holds its channel alone; one in the image's colours, every channel.
    const int element = channelsOf(regionImage) == 1 ? 0 : channel;
    level = cropLevel(regionImage, regionMask, element, 0, 0, rw, rh);
    level.x0 = window.c0, level.y0 = window.r0;
    const bool bgr = regionImage->format == KYR_FORMAT_BGR || regionImage->format == KYR_FORMAT_BGRA;
    for (int c = 0; colourPlanes && c < 3; ++c)
      level.colour.push_back(cropLevel(regionImage, regionMask, bgr ? 2 - c : c, 0, 0, rw, rh).pixels);
  }
  // Either may be missing: each is released alone.
  kyr_image_free_va(regionImage, nullptr);
  kyr_image_free_va(regionMask, nullptr);
  return ok;
}

}  // namespace

Kyr_Bool bExtractReferenceLevel(const Kyr_Image* reference, const Kyr_Image* referenceMask, const Kyr_Image* target,
                                const Kyr_Camera* referenceCamera, const Kyr_Camera* targetCamera,
                                const HaldenCallbackStruct* callbacks, bool colour, ReferenceExtraction& extraction) {
  if (!supported(reference) || !supported(target) || channelsOf(reference) != channelsOf(target) ||
      referenceMask->width != reference->width || referenceMask->height != reference->height) {
    KYR_ERR_NEW("bBuildTrackLevels", KYR_ERR_BAD_IMAGE_FORMAT, kUnit, "", 0);
    return 0;
  }
  Kyr_ImageWindow& window = extraction.window;
  extraction.mask = referenceMask;
  if (!regionWindowAndChannel(reference, referenceMask, referenceCamera, callbacks, window, extraction.channel))
    return 0;
  // A colour level holds its red, green and blue planes beside the chosen channel.
  extraction.colourPlanes = colour && channelsOf(reference) == 3;
  // When the tracker's two images are one image seen through one camera, only the window is computed: the region's
  // levels are cut from the target's levels instead of a second extraction and pyramid. Under a nonlinear camera
  // both are undistorted pixels, and the region's validity is the reference mask carried into them.
  const bool oneCamera =
      (linearCamera(referenceCamera) && linearCamera(targetCamera)) ||
      (referenceCamera && targetCamera && std::memcmp(referenceCamera, targetCamera, sizeof(Kyr_Camera)) == 0);
  extraction.sameImage = reference == target && oneCamera;
  if (extraction.sameImage && !linearCamera(referenceCamera)) {
    // The pixels of the region's window whose samples the warp draws from inside the mask.
    TrackImageLevel received;
    if (warpedLevel(reference, referenceMask, *referenceCamera, extraction.channel, static_cast<int>(window.c0),
                    static_cast<int>(window.r0), static_cast<int>(window.width), static_cast<int>(window.height),
                    callbacks, received))
      extraction.validity.reset(validMask(received));
    if (!extraction.validity) {
      KYR_ERR("bExtractRegion", KYR_ERR_FAILED, kUnit, "", 0);
      return 0;
    }
  }
  // A failure here is recorded once, by the caller (pTrackRegion, code 1), over the entries of the extraction.
  return extraction.sameImage || extractedLevel(reference, referenceMask, referenceCamera, extraction.channel,
                                                extraction.colourPlanes, window, callbacks, extraction.level);
}

Kyr_Bool bBuildSearchLevels(ReferenceExtraction& extraction, const Kyr_Image* target, const Kyr_Image* targetMask,
                            const Kyr_Camera* referenceCamera, const Kyr_Camera* targetCamera,
                            const TrackRegionParams& params, int levelCount, const HaldenCallbackStruct* callbacks,
                            TrackLevels& levels, bool* missedTarget, const TrackRegionWorkImages* work) {
  if (missedTarget) *missedTarget = false;
  const Kyr_ImageWindow& window = extraction.window;
  levels.centreX = window.c0 + window.width * 0.5;
  levels.centreY = window.r0 + window.height * 0.5;
  levels.halfSize = std::max(window.width, window.height) * 0.5;
  levels.regionWidth = static_cast<int>(window.width), levels.regionHeight = static_cast<int>(window.height);
  levels.regionWindow = {window.c0, window.r0, static_cast<int>(window.width), static_cast<int>(window.height)};
  levels.regionImageWindow = levels.regionWindow;
  levels.region.clear();
  levels.equirectangular = referenceCamera && referenceCamera->type == KYR_EQUIRECTANGULAR_CAMERA;

  // The search window: the region and its borders, the region first grown by the rotations and scales to try to a
  // size rounded to the nearest even number. It is kept as placed, before clipping.
  const int borderColumns = std::max(0, params.borderColumns), borderRows = std::max(0, params.borderRows);
  const int regionW = static_cast<int>(window.width), regionH = static_cast<int>(window.height);
  const int cx = static_cast<int>(std::floor(levels.centreX)), cy = static_cast<int>(std::floor(levels.centreY));
  TrackSearchWindow& search = levels.searchWindow;
  if (params.rotationRange == 0 && params.scaleRange == 0) {
    search.width = regionW + 2 * borderColumns, search.height = regionH + 2 * borderRows;
    search.x0 = cx - (regionW / 2 + borderColumns), search.y0 = cy - (regionH / 2 + borderRows);
  } else {
    const double s = 1 + params.scaleRange, theta = params.rotationRange;
    const double w = regionW * s, h = regionH * s, a = std::atan2(h, w), d = std::hypot(w, h);
    const double W = theta < a ? w * std::abs(std::cos(theta)) + h * std::abs(std::sin(theta)) : d;
    const double H = theta < M_PI / 2 - a ? w * std::abs(std::sin(theta)) + h * std::abs(std::cos(theta)) : d;
    const auto even = [](double v) {
      const int n = static_cast<int>(std::lround(v));
      return n + (n & 1);
    };
    search.width = even(W) + 2 * borderColumns, search.height = even(H) + 2 * borderRows;
    search.x0 = cx - (search.width >> 1), search.y0 = cy - (search.height >> 1);
  }
  // Clipped to the target, nothing may be left of it.
  if (std::max(search.x0, 0) >= std::min<int>(search.x0 + search.width, static_cast<int>(target->width)) ||
      std::max(search.y0, 0) >= std::min<int>(search.y0 + search.height, static_cast<int>(target->height))) {
    KYR_ERR_NEW("pTrackRegion", KYR_ERR_NO_SUBIMAGE, kUnit, "", 0);
    if (missedTarget) *missedTarget = true;
    return 0;
  }
  const int sx0 = std::max(search.x0, 0), sy0 = std::max(search.y0, 0);
  const int sx1 = std::min<int>(search.x0 + search.width, static_cast<int>(target->width));
  const int sy1 = std::min<int>(search.y0 + search.height, static_cast<int>(target->height));

  const int channel = extraction.channel;
  const bool colourPlanes = extraction.colourPlanes, sameImage = extraction.sameImage;
  levels.sharedPyramid = sameImage;
  // A nonlinear camera's crops are its undistorted pixels; a linear camera's, the image's own.
  const auto cutChannel = [&](const Kyr_Image* image, const Kyr_Image* mask, const Kyr_Camera* camera, int element,
                              int x0, int y0, int width, int height, TrackImageLevel& level) {
    if (camera && camera->type != KYR_LINEAR_CAMERA)
      return warpedLevel(image, mask, *camera, element, x0, y0, width, height, callbacks, level);
    level = cropLevel(image, mask, element, x0, y0, width, height);
    return true;
  };
  const auto cut = [&](const Kyr_Image* image, const Kyr_Image* mask, const Kyr_Camera* camera, int x0, int y0,
                       int width, int height, TrackImageLevel& level) {
    if (!cutChannel(image, mask, camera, channel, x0, y0, width, height, level)) return false;
    if (!colourPlanes) return true;
    const bool bgr = image->format == KYR_FORMAT_BGR || image->format == KYR_FORMAT_BGRA;
    for (int c = 0; c < 3; ++c) {
      TrackImageLevel plane;
      if (!cutChannel(image, mask, camera, bgr ? 2 - c : c, x0, y0, width, height, plane)) return false;
      level.colour.push_back(std::move(plane.pixels));
    }
    return true;
  };
  // The part of the search window inside the target, copied from it. A failure here is recorded once, by the caller
  // (pTrackRegion, code 1), over the entries of the warp or the smoothing that failed.
  TrackImageLevel clippedPart;
  if (!cut(target, targetMask, targetCamera, sx0, sy0, sx1 - sx0, sy1 - sy0, clippedPart)) return 0;
  TrackImageLevel& ref = extraction.level;
  // The caller's smoothing images: the target's window, the smoothed window, the smoothed reference and the
  // temporary image of both.
  Kyr_Image* const* sm = work ? work->smoothing : nullptr;
  const auto smoothTarget = [&](std::vector<float>& plane) {
    return gbSmoothPlane(plane, clippedPart.width, clippedPart.height, params.smoothingSigma, callbacks,
                         sm ? sm[0] : nullptr, sm ? sm[1] : nullptr, sm ? sm[3] : nullptr);
  };
  const auto smoothReference = [&](std::vector<float>& plane) {
    return gbSmoothPlane(plane, ref.width, ref.height, params.smoothingSigma, callbacks, nullptr, sm ? sm[2] : nullptr,
                         sm ? sm[3] : nullptr);
  };
  // The clipped part is smoothed on its own, its edges repeated, before it takes its place in the window: smoothed
  // over the window's zeros, the target's pixels along a clipped edge would come out darkened by up to half while
  // still counted as seen, a false edge at the image's border that the search and the pixel matching would be drawn
  // to.
  bool smoothed = true;
  for (size_t c = 0; smoothed && c < clippedPart.colour.size(); ++c)
    smoothed = (sameImage || smoothReference(ref.colour[c])) && smoothTarget(clippedPart.colour[c]);
  smoothed = smoothed && (sameImage || smoothReference(ref.pixels)) && smoothTarget(clippedPart.pixels);
  if (!smoothed) return 0;
  // The target's level 0 is the whole search window as placed, zero and not seen outside the target, so that its
  // coarser levels halve it from the window's own corner.
  TrackImageLevel tgt;
  tgt.width = search.width, tgt.height = search.height, tgt.x0 = search.x0, tgt.y0 = search.y0;
  const size_t windowPixels = static_cast<size_t>(search.width) * search.height;
  tgt.pixels.assign(windowPixels, 0.f);
  tgt.valid.assign(windowPixels, 0);
  tgt.colour.assign(clippedPart.colour.size(), std::vector<float>(windowPixels, 0.f));
  const int dx = sx0 - search.x0, dy = sy0 - search.y0;
  for (int y = 0; y < clippedPart.height; ++y) {
    const size_t from = static_cast<size_t>(y) * clippedPart.width;
    const size_t to = static_cast<size_t>(y + dy) * search.width + dx;
    std::copy_n(clippedPart.pixels.begin() + from, clippedPart.width, tgt.pixels.begin() + to);
    std::copy_n(clippedPart.valid.begin() + from, clippedPart.width, tgt.valid.begin() + to);
    for (size_t c = 0; c < clippedPart.colour.size(); ++c)
      std::copy_n(clippedPart.colour[c].begin() + from, clippedPart.width, tgt.colour[c].begin() + to);
  }
  // Every level of the tracker's count, however small: a level too small to match is sat out by the pixel matching.
  const int coarser = std::max(0, levelCount - 1);
  levels.target.assign(1, std::move(tgt));
  // The target's levels in the caller's first array, the tracker-reference's in the second (the third holds those of
  // a region defined in another image, bBuildRegionLevels).
  bool built = addCoarserLevels(levels.target, coarser, work ? work->levels[0] : nullptr);
  const int rx0 = static_cast<int>(window.c0), ry0 = static_cast<int>(window.r0);
  const int rw = static_cast<int>(window.width), rh = static_cast<int>(window.height);
  if (built && sameImage) {
    levels.reference = extraction.validity
                           ? regionLevelsOf(levels.target, extraction.validity.get(), rx0, ry0, rw, rh, rx0, ry0)
                           : regionLevelsOf(levels.target, extraction.mask, rx0, ry0, rw, rh);
  } else if (built) {
    levels.reference.assign(1, std::move(ref));
    built = addCoarserLevels(levels.reference, coarser, work ? work->levels[1] : nullptr);
  }
  if (!built) return 0;
  // The target's level-0 validity is a mask wherever it may hold unseen pixels: the caller's matte, a search window
  // cut off at the target's edge, or a nonlinear camera's undistorted crop.
  const bool clipped = search.x0 < 0 || search.y0 < 0 || search.x0 + search.width > static_cast<int>(target->width) ||
                       search.y0 + search.height > static_cast<int>(target->height);
  levels.targetMasked = targetMask != nullptr || clipped || (targetCamera && targetCamera->type != KYR_LINEAR_CAMERA);
  return 1;
}

Kyr_Bool bBuildTrackLevels(const Kyr_Image* reference, const Kyr_Image* referenceMask, const Kyr_Image* target,
                           const Kyr_Image* targetMask, const Kyr_Camera* referenceCamera,
                           const Kyr_Camera* targetCamera, const TrackRegionParams& params, int levelCount,
                           const HaldenCallbackStruct* callbacks, TrackLevels& levels, bool colour, bool* missedTarget,
                           const TrackRegionWorkImages* work) {
  if (missedTarget) *missedTarget = false;
  ReferenceExtraction extraction;
  return bExtractReferenceLevel(reference, referenceMask, target, referenceCamera, targetCamera, callbacks, colour,
                                extraction) &&
         bBuildSearchLevels(extraction, target, targetMask, referenceCamera, targetCamera, params, levelCount,
                            callbacks, levels, missedTarget, work);
}

Kyr_Bool bExtractRegionLevel(const Kyr_Image* image, const Kyr_Image* mask, const Kyr_Camera* camera,
                             const HaldenCallbackStruct* callbacks, bool colour, RegionExtraction& extraction) {
  if (!supported(image) || mask->width != image->width || mask->height != image->height) {
    KYR_ERR_NEW("bBuildTrackLevels", KYR_ERR_BAD_IMAGE_FORMAT, kUnit, "", 0);
    return 0;
  }
  Kyr_ImageWindow window{};
  int channel = 0;
  // Tracked in colour, a colour region keeps its planes, as the reference's levels do.
  const bool colourPlanes = colour && channelsOf(image) == 3;
  if (!regionWindowAndChannel(image, mask, camera, callbacks, window, channel) ||
      !extractedLevel(image, mask, camera, channel, colourPlanes, window, callbacks, extraction.level))
    return 0;
  extraction.window = {window.c0, window.r0, static_cast<int>(window.width), static_cast<int>(window.height)};
  return 1;
}

Kyr_Bool bFinishRegionLevels(RegionExtraction& extraction, const TrackRegionParams& params, int levelCount,
                             const HaldenCallbackStruct* callbacks, TrackLevels& levels,
                             const TrackRegionWorkImages* work) {
  TrackImageLevel& level = extraction.level;
  // Its smoothing is formed in an image of its own: the caller's third smoothing image holds the smoothed reference.
  Kyr_Image* temporary = work ? work->smoothing[3] : nullptr;
  const auto smooth = [&](std::vector<float>& plane) {
    return gbSmoothPlane(plane, level.width, level.height, params.smoothingSigma, callbacks, nullptr, nullptr,
                         temporary);
  };
  bool smoothed = true;
  for (size_t c = 0; smoothed && c < level.colour.size(); ++c) smoothed = smooth(level.colour[c]);
  if (!smoothed || !smooth(level.pixels)) return 0;
  std::vector<TrackImageLevel> region(1, std::move(level));
  if (!addCoarserLevels(region, std::max(0, levelCount - 1), work ? work->levels[2] : nullptr)) return 0;
  levels.region = std::move(region);
  levels.regionImageWindow = extraction.window;
  return 1;
}

Kyr_Bool bBuildRegionLevels(const Kyr_Image* image, const Kyr_Image* mask, const Kyr_Camera* camera,
                            const TrackRegionParams& params, int levelCount, const HaldenCallbackStruct* callbacks,
                            TrackLevels& levels, bool colour, const TrackRegionWorkImages* work) {
  RegionExtraction extraction;
  return bExtractRegionLevel(image, mask, camera, callbacks, colour, extraction) &&
         bFinishRegionLevels(extraction, params, levelCount, callbacks, levels, work);
}
