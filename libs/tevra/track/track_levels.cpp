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

namespace {

constexpr const char* kUnit = "halden/track/image_track";

bool maskBit(const Kyr_Image* mask, uint64_t row, uint64_t column) {
  return kyr_bit_array_get(&mask->bit_rows[row], static_cast<uint32_t>(column)) != 0;
}

int channelsOf(const Kyr_Image* image) {
  switch (image->format) {
    case KYR_FORMAT_GREY: return 1;
    case KYR_FORMAT_GREY_ALPHA: return 1;  // the alpha is no colour
    case KYR_FORMAT_RGB:
    case KYR_FORMAT_BGR:
    case KYR_FORMAT_RGBA:
    case KYR_FORMAT_BGRA: return 3;
    default: return 0;
  }
}

int elementsOf(const Kyr_Image* image) { return iFormatChannels(image->format); }

bool supported(const Kyr_Image* image) {
  return channelsOf(image) > 0 && (image->type == KYR_UCHAR || image->type == KYR_USHORT || image->type == KYR_FLOAT);
}

/// One element as an 8-bit-scale value: 16-bit values are divided by 257, floats taken as 0..1.
float element(const Kyr_Image* image, uint64_t row, uint64_t column, int channel) {
  const size_t at = static_cast<size_t>(column) * elementsOf(image) + channel;
  const unsigned char* line = kyr_image_row(image, row);
  switch (image->type) {
    case KYR_UCHAR: return line[at];
    case KYR_USHORT: return reinterpret_cast<const uint16_t*>(line)[at] / 257.f;
    default: return reinterpret_cast<const float*>(line)[at] * 255.f;
  }
}

/// The element of the colour channel bComputeActiveChannel chooses over the window (0 for a grey image): a colour
/// region is tracked in that one channel. -1 when no channel can be chosen.
int activeChannel(const Kyr_Image* image, const Kyr_Image* mask, const Kyr_ImageWindow& w) {
  if (channelsOf(image) == 1) return 0;
  int selector = KYR_CHANNEL_GREEN;
  if (!bComputeActiveChannel(image, mask, w, &selector)) return -1;
  const bool bgr = image->format == KYR_FORMAT_BGR || image->format == KYR_FORMAT_BGRA;
  const int rgb = selector - KYR_CHANNEL_RED;
  return bgr ? 2 - rgb : rgb;
}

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

/// A binary image of the level's valid pixels; null when it cannot be made.
Kyr_Image* validMask(const TrackImageLevel& level) {
  Kyr_Image* mask =
      kyr_image_form_gen(nullptr, KYR_FORMAT_GREY, KYR_BOOL, level.height, level.width,
                         kyr_image_min_stride(KYR_FORMAT_GREY, KYR_BOOL, level.width, 4), 1, nullptr, 0, nullptr, 0);
  if (!mask) return nullptr;
  for (int y = 0; y < level.height; ++y) {
    kyr_bit_array_fill(&mask->bit_rows[y], 0);
    for (int x = 0; x < level.width; ++x)
      if (level.validAt(x, y)) kyr_bit_array_fill_part(&mask->bit_rows[y], static_cast<uint32_t>(x), 1, 1);
  }
  return mask;
}

bool addCoarserPlanes(std::vector<TrackImageLevel>& levels, int count, Kyr_Image* const* levelImages);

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

/// The chamfer depth of the level's valid pixels (inside distances, limited to 12: six pixels), the map formed in
/// `work` when given (else in an image of its own). False when the mask or the map cannot be made.
bool ChamferDepth(const TrackImageLevel& level, Kyr_Image* work, std::vector<uint16_t>& depth) {
  depth.assign(static_cast<size_t>(level.width) * level.height, 12);
  Kyr_Image* mask = validMask(level);
  Kyr_Image* map =
      work ? work : kyr_image_form_gen(nullptr, KYR_FORMAT_GREY, KYR_USHORT, 1, 1, 4, 1, nullptr, 0, nullptr, 0);
  const bool made = mask && map && bImageChamferMap(mask, map, 1, 12, nullptr);
  if (made)
    for (int y = 0; y < level.height; ++y)
      std::copy_n(reinterpret_cast<const uint16_t*>(kyr_image_row(map, y)), level.width,
                  depth.data() + static_cast<size_t>(y) * level.width);
  kyr_image_free_va(mask, work ? nullptr : map, nullptr);
  return made;
}

}  // namespace

// Level i is searched while it is still coarser than the motion: the last level whose size, taken as the geometric
// mean of the region's sides, halved once more, would no longer exceed the range.
int searchLevelFor(const TrackLevels& levels, int range) {
  // The region's own window, not its crop with the smoothing margin.
  const int D = static_cast<int>(std::sqrt(static_cast<double>(levels.regionWidth) * levels.regionHeight));
  const int count = static_cast<int>(levels.reference.size());
  int i = 1;
  while (i < count && (D >> i) > range) ++i;
  return i - 1;
}

SearchSteps searchStepsFor(const TrackLevels& levels, const TrackRegionParams& params, int warpLevel) {
  // Half the diagonal of the region's window at the warp level, its margin left out.
  const double r = 0.5 * std::hypot(static_cast<double>(levels.regionWidth >> warpLevel),
                                    static_cast<double>(levels.regionHeight >> warpLevel));
  SearchSteps steps;
  if (params.rotationRange != 0 && r != 0)
    steps.rotation = static_cast<int>(std::floor(r * params.rotationRange / params.rotationStep + 0.5));
  if (params.scaleRange != 0) steps.scale = static_cast<int>(std::floor(params.scaleRange / 0.02 + 0.5));
  return steps;
}

namespace {
/// A float image of `channels` planes, packed rows; null when it cannot be made.
Kyr_Image* floatImage(int channels, int height, int width) {
  const uint32_t format = channels == 3 ? KYR_FORMAT_RGB : KYR_FORMAT_GREY;
  return kyr_image_form_gen(nullptr, format, KYR_FLOAT, static_cast<uint64_t>(height), static_cast<uint64_t>(width),
                            kyr_image_min_stride(format, KYR_FLOAT, static_cast<uint64_t>(width), 4), 1, nullptr, 0,
                            nullptr, 0);
}

/// The shifts a search tries along one axis, in level-0 pixels: -border, -border + step, ... as far as +border, so
/// that surface column (or row) c is the shift c step - border. A border that is not a whole number of steps puts
/// the template `rest` level-0 pixels off the target level's grid; `before` and `after` count the whole steps
/// tried either side of that place (`after` is -1 when a border under the rest leaves only -border).
struct ShiftGrid {
  int before = 0, after = 0, rest = 0;
  int count() const { return before + after + 1; }
};

ShiftGrid shiftGrid(int border, int step) {
  const int b = std::max(0, border);
  const auto floorDiv = [](int a, int d) { return a >= 0 ? a / d : -((-a + d - 1) / d); };
  ShiftGrid grid;
  const int first = floorDiv(-b, step);
  grid.before = -first;
  grid.rest = -b - first * step;
  grid.after = floorDiv(b - grid.rest, step);
  return grid;
}

/// What one candidate motion correlates: the reference level resampled through the candidate onto the grid of the
/// target level, over the box its region covers there (column u0, row v0 of the target level), with its depth
/// inside the region as 16-bit weights; and the target level around that box, grown by the search range each side,
/// with its valid pixels as the search mask (clear outside the level).
struct CandidateImages {
  Kyr_Image *templ = nullptr, *weights = nullptr, *search = nullptr, *searchMask = nullptr;
  bool ownTemplate = true;  ///< false when the template is the caller's buffer
  bool ownWeights = true;   ///< false when the weights are the tracker's chamfer buffer
  ~CandidateImages() {
    kyr_image_free_va(search, searchMask, nullptr);
    if (templ && ownTemplate) kyr_image_free_va(templ, nullptr);
    if (weights && ownWeights) kyr_image_free_va(weights, nullptr);
  }
};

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

Kyr_Matrix33 aboutCentre(double cx, double cy, double scale, double angle) {
  const double c = std::cos(angle) * scale, s = std::sin(angle) * scale;
  return {c, -s, cx - (c * cx - s * cy), s, c, cy - (s * cx + c * cy), 0, 0, 1};
}

void applyTo(const Kyr_Matrix33& H, double x, double y, double& qx, double& qy) {
  const double w = H.zx * x + H.zy * y + H.zz;
  qx = (H.xx * x + H.xy * y + H.xz) / w;
  qy = (H.yx * x + H.yy * y + H.yz) / w;
}

/// True when every valid pixel of the level (in every colour plane) has the same value.
bool flat(const TrackImageLevel& level) {
  std::vector<const std::vector<float>*> planes{&level.pixels};
  for (const std::vector<float>& plane : level.colour) planes.push_back(&plane);
  for (const std::vector<float>* plane : planes) {
    bool seen = false;
    float first = 0;
    for (size_t i = 0; i < plane->size(); ++i) {
      if (!level.valid[i]) continue;
      if (seen && (*plane)[i] != first) return false;
      if (!seen) first = (*plane)[i], seen = true;
    }
  }
  return true;
}

/// The score channel of a correlation surface at (row, column).
double correlationScore(const Kyr_Image* surface, int row, int column) {
  const int step = surface->format == KYR_FORMAT_VFIELD2D ? 2 : 1;
  const unsigned char* line = kyr_image_row(surface, static_cast<uint64_t>(row));
  return surface->type == KYR_DOUBLE ? reinterpret_cast<const double*>(line)[column * step]
                                     : reinterpret_cast<const float*>(line)[column * step];
}

/// The target level around a template placed at column u0, row v0 of the level, grown by the steps the grids try
/// before and after it, into the search image and mask (clear outside the level), both already formed at that size.
void fillSearch(const TrackImageLevel& tgt, int u0, int v0, const ShiftGrid& gx, const ShiftGrid& gy, bool colour,
                CandidateImages& images) {
  const int channels = colour ? 3 : 1;
  const int Hs = static_cast<int>(images.search->height), Ws = static_cast<int>(images.search->width);
  for (int i = 0; i < Hs; ++i) {
    float* values = reinterpret_cast<float*>(kyr_image_row(images.search, i));
    kyr_bit_array_fill(&images.searchMask->bit_rows[i], 0);
    for (int j = 0; j < Ws; ++j) {
      const int u = u0 - gx.before + j, v = v0 - gy.before + i;
      const bool inside = u >= 0 && v >= 0 && u < tgt.width && v < tgt.height && tgt.validAt(u, v);
      for (int c = 0; c < channels; ++c)
        values[static_cast<size_t>(j) * channels + c] = !inside ? 0.f : colour ? tgt.colourAt(c, u, v) : tgt.at(u, v);
      if (inside) kyr_bit_array_fill_part(&images.searchMask->bit_rows[i], static_cast<uint32_t>(j), 1, 1);
    }
  }
}

bool candidateImages(const TrackImageLevel& ref, const TrackImageLevel& tgt, const std::vector<uint16_t>& depth,
                     const Kyr_Matrix33& candidate, const std::vector<double>& positions, const ShiftGrid& gx,
                     const ShiftGrid& gy, bool colour, CandidateImages& images, Kyr_Image* templateBuffer) {
  const int step = tgt.scale;
  // The template holds the region moved by the grids' rest, so that whole steps of the target level from there
  // try the shifts -border, -border + step, ...
  double umin = std::numeric_limits<double>::max(), vmin = umin, umax = -umin, vmax = -umin;
  for (size_t i = 0; i + 1 < positions.size(); i += 2) {
    const double u = (positions[i] + gx.rest - tgt.x0) / step - 0.5,
                 v = (positions[i + 1] + gy.rest - tgt.y0) / step - 0.5;
    umin = std::min(umin, u), umax = std::max(umax, u), vmin = std::min(vmin, v), vmax = std::max(vmax, v);
  }
  // A candidate that throws the region far beyond both levels has nothing to correlate.
  const double limit = 4.0 * (ref.width + ref.height + tgt.width + tgt.height);
  if (!(umax - umin < limit && vmax - vmin < limit)) return false;
  const int u0 = static_cast<int>(std::floor(umin)), v0 = static_cast<int>(std::floor(vmin));
  const int Wt = static_cast<int>(std::ceil(umax)) - u0 + 1, Ht = static_cast<int>(std::ceil(vmax)) - v0 + 1;
  const int Ws = Wt + gx.before + gx.after, Hs = Ht + gy.before + gy.after, channels = colour ? 3 : 1;
  if (templateBuffer) {
    const uint32_t format = channels == 3 ? KYR_FORMAT_RGB : KYR_FORMAT_GREY;
    images.ownTemplate = false;
    images.templ = kyr_image_set_format_type_dims(
        templateBuffer, format, KYR_FLOAT, static_cast<uint64_t>(Ht), static_cast<uint64_t>(Wt),
        kyr_image_min_stride(format, KYR_FLOAT, static_cast<uint64_t>(Wt), 4), 1);
  } else {
    images.templ = floatImage(channels, Ht, Wt);
  }
  images.search = floatImage(channels, Hs, Ws);
  images.weights =
      kyr_image_form_gen(nullptr, KYR_FORMAT_GREY, KYR_USHORT, Ht, Wt,
                         kyr_image_min_stride(KYR_FORMAT_GREY, KYR_USHORT, Wt, 4), 1, nullptr, 0, nullptr, 0);
  images.searchMask =
      kyr_image_form_gen(nullptr, KYR_FORMAT_GREY, KYR_BOOL, Hs, Ws,
                         kyr_image_min_stride(KYR_FORMAT_GREY, KYR_BOOL, Ws, 4), 1, nullptr, 0, nullptr, 0);
  if (!images.templ || !images.search || !images.weights || !images.searchMask) return false;
  const Kyr_Matrix33 back = kyr_mat33_invert_s(candidate);
  for (int i = 0; i < Ht; ++i) {
    float* values = reinterpret_cast<float*>(kyr_image_row(images.templ, i));
    uint16_t* weights = reinterpret_cast<uint16_t*>(kyr_image_row(images.weights, i));
    for (int j = 0; j < Wt; ++j) {
      double px, py;
      applyTo(back, tgt.x0 + (u0 + j + 0.5) * step - gx.rest, tgt.y0 + (v0 + i + 0.5) * step - gy.rest, px, py);
      float* value = values + static_cast<size_t>(j) * channels;
      float rgb[3], gx[3], gy[3];
      bool inside = colour ? ref.sampleColourGradient(px, py, rgb, gx, gy) : ref.sample(px, py, value[0]);
      if (colour) std::copy_n(rgb, 3, value);
      const int x = static_cast<int>(std::floor((px - ref.x0) / ref.scale)),
                y = static_cast<int>(std::floor((py - ref.y0) / ref.scale));
      inside = inside && x >= 0 && y >= 0 && x < ref.width && y < ref.height;
      if (!inside) std::fill_n(value, channels, 0.f);
      weights[j] = inside ? depth[static_cast<size_t>(y) * ref.width + x] : 0;
    }
  }
  fillSearch(tgt, u0, v0, gx, gy, colour, images);
  return true;
}

/// A binary image of the given size, every bit clear; null when it cannot be made.
Kyr_Image* binaryImage(int height, int width) {
  Kyr_Image* mask = kyr_image_form_gen(
      nullptr, KYR_FORMAT_GREY, KYR_BOOL, static_cast<uint64_t>(height), static_cast<uint64_t>(width),
      kyr_image_min_stride(KYR_FORMAT_GREY, KYR_BOOL, static_cast<uint64_t>(width), 4), 1, nullptr, 0, nullptr, 0);
  for (int y = 0; mask && y < height; ++y) kyr_bit_array_fill(&mask->bit_rows[y], 0);
  return mask;
}

/// The level's values as an image of its own (grey, or its red, green and blue planes interleaved) and its valid
/// pixels as the mask; false when either cannot be made.
bool levelImages(const TrackImageLevel& level, bool colour, Kyr_Image*& image, Kyr_Image*& mask) {
  const int channels = colour ? 3 : 1;
  image = floatImage(channels, level.height, level.width);
  mask = validMask(level);
  if (!image || !mask) return false;
  for (int y = 0; y < level.height; ++y) {
    float* row = reinterpret_cast<float*>(kyr_image_row(image, static_cast<uint64_t>(y)));
    for (int x = 0; x < level.width; ++x)
      for (int c = 0; c < channels; ++c)
        row[static_cast<size_t>(x) * channels + c] = colour ? level.colourAt(c, x, y) : level.at(x, y);
  }
  return true;
}

/// The template buffer of a search with rotation and scale steps: the search window less its borders at the warp
/// level, centred where the region's homography puts the region's centre and placed on the pixel grid of the
/// target's search level. `x0`, `y0` are its level-0 corner.
struct TemplateFrame {
  int width = 0, height = 0;
  double x0 = 0, y0 = 0;
};

TemplateFrame templateFrame(const TrackLevels& levels, const TrackRegionParams& params, const Kyr_Matrix33& homography,
                            int warpLevel, int searchLevel) {
  const TrackImageLevel& tgt = levels.target[searchLevel];
  TemplateFrame frame;
  frame.width = std::max(1, (levels.searchWindow.width - 2 * std::max(0, params.borderColumns)) >> warpLevel);
  frame.height = std::max(1, (levels.searchWindow.height - 2 * std::max(0, params.borderRows)) >> warpLevel);
  double hx = 0, hy = 0;
  applyTo(homography, levels.centreX, levels.centreY, hx, hy);
  const double step = tgt.scale, warpStep = 1 << warpLevel;
  frame.x0 = tgt.x0 + std::round((hx - 0.5 * frame.width * warpStep - tgt.x0) / step) * step;
  frame.y0 = tgt.y0 + std::round((hy - 0.5 * frame.height * warpStep - tgt.y0) / step) * step;
  return frame;
}

/// The images one candidate of a stepped search correlates: the reference level at the warp level warped through
/// G into the template buffer (every bit of its mask set first, the warp clearing those it cannot fill), halved
/// once by the pyramid (halving mode 1, mask mode 4) when the search level is coarser, and its mask replaced by
/// its chamfer map with the chamfer switch (else weight 1 a valid pixel); then the target level around the
/// template, grown by the search range. G maps buffer pixels to reference-level pixels: the buffer's corner in
/// level-0 pixels of the target, back through the candidate into the reference, at the warp level. False when an
/// image cannot be made or warped; `empty` when no template pixel is left to correlate.
bool steppedImages(const TrackImageLevel& refWarp, const Kyr_Image* refImage, const Kyr_Image* refMask,
                   const TrackImageLevel& tgt, const TemplateFrame& frame, int warpLevel, const Kyr_Matrix33& candidate,
                   bool chamfer, const ShiftGrid& gx, const ShiftGrid& gy, bool colour, bool equirectangular,
                   CandidateImages& images, Kyr_Image* templateBuffer, Kyr_Image* chamferBuffer, bool& empty) {
  empty = false;
  const int channels = colour ? 3 : 1;
  const uint32_t format = channels == 3 ? KYR_FORMAT_RGB : KYR_FORMAT_GREY;
  Kyr_Image* warped = nullptr;
  bool ownWarped = true;
  if (templateBuffer) {
    warped = kyr_image_set_format_type_dims(
        templateBuffer, format, KYR_FLOAT, static_cast<uint64_t>(frame.height), static_cast<uint64_t>(frame.width),
        kyr_image_min_stride(format, KYR_FLOAT, static_cast<uint64_t>(frame.width), 4), 1);
    ownWarped = false;
  } else {
    warped = floatImage(channels, frame.height, frame.width);
  }
  Kyr_Image* warpedMask = binaryImage(frame.height, frame.width);
  const auto release = [&] {
    kyr_image_free_va(warpedMask, nullptr);
    if (ownWarped) kyr_image_free_va(warped, nullptr);
  };
  if (!warped || !warpedMask) {
    release();
    return false;
  }
  kyr_image_fill_zero(warped);
  for (int y = 0; y < frame.height; ++y) kyr_bit_array_fill(&warpedMask->bit_rows[y], 1);
  const double w = 1 << warpLevel;
  // The buffer holds the template moved by the grids' rest (see candidateImages).
  const Kyr_Matrix33 toTarget{w, 0, frame.x0 - gx.rest, 0, w, frame.y0 - gy.rest, 0, 0, 1};
  const Kyr_Matrix33 fromReference{1 / w, 0, -refWarp.x0 / w, 0, 1 / w, -refWarp.y0 / w, 0, 0, 1};
  const Kyr_Matrix33 G =
      kyr_mat33_rmult33_s(fromReference, kyr_mat33_rmult33_s(kyr_mat33_invert_s(candidate), toTarget));
  Kyr_Camera unit{};
  kyr_camera_build_linear(&unit, 1, 1, 1, 0, 0);
  ProjectiveWarpOptions options;
  initProjectiveWarpOptions(&options);
  options.equirectangular = equirectangular;
  if (!bImageProjectiveWarp(warped, nullptr, &unit, refImage, refMask, &unit, &G.xx, &options, warped, warpedMask,
                            nullptr, nullptr, 0)) {
    release();
    return false;
  }
  // One level finer than the search: halved once, its level 1 taken as the template.
  const Kyr_Image *templ = warped, *templMask = warpedMask;
  Kyr_ImagePyramid* pyramid = nullptr;
  const bool halve = tgt.scale != (1 << warpLevel);
  if (halve) {
    if (!kyr_image_pyramid_build(warped, warpedMask, 2, 1, 4, nullptr, nullptr, &pyramid)) {
      release();
      return false;
    }
    templ = pyramid[1].image, templMask = pyramid[1].mask;
  }
  const int Ht = static_cast<int>(templ->height), Wt = static_cast<int>(templ->width);
  const auto done = [&](bool result) {
    if (pyramid) kyr_image_pyramid_free(pyramid, 2, 0);
    release();
    return result;
  };
  if (kyr_image_get_pixel_count(templMask, 1, nullptr) == 0) {
    empty = true;
    return done(true);
  }
  // The correlation's template is a copy of its own, for the warped buffer and the pyramid are released here.
  images.ownTemplate = true;
  images.templ = floatImage(channels, Ht, Wt);
  // The chamfer map is formed in the tracker's chamfer buffer when there is one.
  images.ownWeights = !(chamfer && chamferBuffer);
  images.weights = !images.ownWeights ? chamferBuffer
                                      : kyr_image_form_gen(nullptr, KYR_FORMAT_GREY, KYR_USHORT, Ht, Wt,
                                                           kyr_image_min_stride(KYR_FORMAT_GREY, KYR_USHORT, Wt, 4), 1,
                                                           nullptr, 0, nullptr, 0);
  images.search = floatImage(channels, Ht + gy.before + gy.after, Wt + gx.before + gx.after);
  images.searchMask = binaryImage(Ht + gy.before + gy.after, Wt + gx.before + gx.after);
  if (!images.templ || !images.weights || !images.search || !images.searchMask) return done(false);
  for (int y = 0; y < Ht; ++y)
    std::memcpy(kyr_image_row(images.templ, static_cast<uint64_t>(y)), kyr_image_row(templ, static_cast<uint64_t>(y)),
                static_cast<size_t>(Wt) * channels * sizeof(float));
  if (chamfer) {
    if (!bImageChamferMap(templMask, images.weights, 1, 12, nullptr)) return done(false);
  } else {
    for (int y = 0; y < Ht; ++y) {
      uint16_t* weights = reinterpret_cast<uint16_t*>(kyr_image_row(images.weights, static_cast<uint64_t>(y)));
      for (int x = 0; x < Wt; ++x) weights[x] = maskBit(templMask, y, x) ? 1 : 0;
    }
  }
  const int u0 = static_cast<int>(std::lround((frame.x0 - tgt.x0) / tgt.scale));
  const int v0 = static_cast<int>(std::lround((frame.y0 - tgt.y0) / tgt.scale));
  fillSearch(tgt, u0, v0, gx, gy, colour, images);
  return done(true);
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

Kyr_Bool bBuildTrackLevels(const Kyr_Image* reference, const Kyr_Image* referenceMask, const Kyr_Image* target,
                           const Kyr_Image* targetMask, const Kyr_Camera* referenceCamera,
                           const Kyr_Camera* targetCamera, const TrackRegionParams& params, int levelCount,
                           const HaldenCallbackStruct* callbacks, TrackLevels& levels, bool colour, bool* missedTarget,
                           const TrackRegionWorkImages* work) {
  if (missedTarget) *missedTarget = false;
  if (!supported(reference) || !supported(target) || channelsOf(reference) != channelsOf(target) ||
      referenceMask->width != reference->width || referenceMask->height != reference->height) {
    KYR_ERR_NEW("bBuildTrackLevels", KYR_ERR_BAD_IMAGE_FORMAT, kUnit, "", 0);
    return 0;
  }
  // The region's window: the mask's set pixels, undistorted for a nonlinear camera (which tracks the region in its
  // undistorted pixels), grown to even sides where the image leaves room.
  uint32_t origin[2] = {0, 0}, regionHeight = 0, regionWidth = 0;
  if (!bExtractRegion(reference, referenceMask, referenceCamera, 1, nullptr, nullptr, origin, &regionHeight,
                      &regionWidth, nullptr, nullptr, callbacks))
    return 0;
  if (regionWidth == 0 || regionHeight == 0) {
    KYR_ERR_NEW("bBuildTrackLevels", KYR_ERR_NO_SUBIMAGE, kUnit, "", 0);
    return 0;
  }
  Kyr_ImageWindow window{static_cast<int32_t>(origin[0]) - reference->offset_x,
                         static_cast<int32_t>(origin[1]) - reference->offset_y, regionWidth, regionHeight};
  // The colour channel is chosen over the mask's own window for the equirectangular camera, over the region's
  // window for the others.
  Kyr_ImageWindow statistics = window;
  const bool nonlinearReference = referenceCamera && referenceCamera->type != KYR_LINEAR_CAMERA;
  if (nonlinearReference && referenceCamera->type == KYR_EQUIRECTANGULAR_CAMERA)
    kyr_image_get_active_subwindow_b(referenceMask, 2, &statistics);
  const int channel = activeChannel(reference, referenceMask, statistics);
  if (channel < 0) {
    KYR_ERR("bExtractRegion", KYR_ERR_FAILED, kUnit, "", 0);
    return 0;
  }
  const int margin = (1 << levelCount) + static_cast<int>(std::ceil(3 * params.smoothingSigma)) + 2;
  levels.centreX = window.c0 + window.width * 0.5;
  levels.centreY = window.r0 + window.height * 0.5;
  levels.halfSize = std::max(window.width, window.height) * 0.5;
  levels.regionWidth = static_cast<int>(window.width), levels.regionHeight = static_cast<int>(window.height);
  levels.regionWindow = {window.c0, window.r0, static_cast<int>(window.width), static_cast<int>(window.height)};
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
  // The target crop pads the window by the smoothing and halving margin, as far as the target reaches.
  const int sx0 = std::max(search.x0 - margin, 0), sy0 = std::max(search.y0 - margin, 0);
  const int sx1 = std::min<int>(search.x0 + search.width + margin, static_cast<int>(target->width));
  const int sy1 = std::min<int>(search.y0 + search.height + margin, static_cast<int>(target->height));

  const int rx0 = static_cast<int>(window.c0) - margin, ry0 = static_cast<int>(window.r0) - margin;
  const int rw = static_cast<int>(window.width) + 2 * margin, rh = static_cast<int>(window.height) + 2 * margin;
  // A nonlinear camera's crops are its undistorted pixels; a linear camera's, the image's own.
  const auto cutChannel = [&](const Kyr_Image* image, const Kyr_Image* mask, const Kyr_Camera* camera, int element,
                              int x0, int y0, int width, int height, TrackImageLevel& level) {
    if (camera && camera->type != KYR_LINEAR_CAMERA)
      return warpedLevel(image, mask, *camera, element, x0, y0, width, height, callbacks, level);
    level = cropLevel(image, mask, element, x0, y0, width, height);
    return true;
  };
  // A colour level holds its red, green and blue planes beside the chosen channel.
  const bool colourPlanes = colour && channelsOf(reference) == 3;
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
  TrackImageLevel ref, tgt;
  if (!cut(reference, referenceMask, referenceCamera, rx0, ry0, rw, rh, ref) ||
      !cut(target, targetMask, targetCamera, sx0, sy0, sx1 - sx0, sy1 - sy0, tgt)) {
    KYR_ERR("bExtractRegion", KYR_ERR_FAILED, kUnit, "", 0);
    KYR_ERR("pTrackRegion", KYR_ERR_FAILED, kUnit, "", 0);
    return 0;
  }
  // The caller's smoothing images: the target's window, the smoothed window, the smoothed reference and the
  // temporary image of both.
  Kyr_Image* const* sm = work ? work->smoothing : nullptr;
  const auto smoothTarget = [&](std::vector<float>& plane) {
    return gbSmoothPlane(plane, tgt.width, tgt.height, params.smoothingSigma, callbacks, sm ? sm[0] : nullptr,
                         sm ? sm[1] : nullptr, sm ? sm[3] : nullptr);
  };
  const auto smoothReference = [&](std::vector<float>& plane) {
    return gbSmoothPlane(plane, ref.width, ref.height, params.smoothingSigma, callbacks, nullptr, sm ? sm[2] : nullptr,
                         sm ? sm[3] : nullptr);
  };
  bool smoothed = true;
  for (size_t c = 0; smoothed && c < ref.colour.size(); ++c)
    smoothed = smoothReference(ref.colour[c]) && smoothTarget(tgt.colour[c]);
  smoothed = smoothed && smoothReference(ref.pixels) && smoothTarget(tgt.pixels);
  if (!smoothed) {
    KYR_ERR("pTrackRegion", KYR_ERR_FAILED, kUnit, "", 0);
    return 0;
  }
  // Every level of the tracker's count, however small: a level too small to match is sat out by the pixel matching.
  const int coarser = std::max(0, levelCount - 1);
  levels.reference.assign(1, std::move(ref));
  levels.target.assign(1, std::move(tgt));
  // The target's levels in the caller's first array, the tracker-reference's in the second; the region is defined in
  // the tracker's reference image, so the third pyramid would be the second's.
  if (!addCoarserLevels(levels.reference, coarser, work ? work->levels[1] : nullptr) ||
      !addCoarserLevels(levels.target, coarser, work ? work->levels[0] : nullptr)) {
    KYR_ERR("pTrackRegion", KYR_ERR_FAILED, kUnit, "", 0);
    return 0;
  }
  // The target's level-0 validity is a mask wherever it may hold unseen pixels: the caller's matte, a search window
  // cut off at the target's edge, or a nonlinear camera's undistorted crop.
  const bool clipped = search.x0 < 0 || search.y0 < 0 || search.x0 + search.width > static_cast<int>(target->width) ||
                       search.y0 + search.height > static_cast<int>(target->height);
  levels.targetMasked = targetMask != nullptr || clipped || (targetCamera && targetCamera->type != KYR_LINEAR_CAMERA);
  return 1;
}

Kyr_Bool bSearchRegion(const TrackLevels& levels, const TrackRegionParams& params,
                       const HaldenCallbackStruct* callbacks, const SearchProgress& progress, Kyr_Matrix33& homography,
                       double& score, SearchOffset& offset, int& searchLevel, bool& stepped, SearchSurface* surface,
                       Kyr_Image* workImage, const TrackRegionWorkImages* work) {
  searchLevel = searchLevelFor(levels, params.searchRange);
  const TrackImageLevel& ref = levels.reference[searchLevel];
  const TrackImageLevel& tgt = levels.target[searchLevel];
  const int step = ref.scale;
  const SearchSteps steps = searchStepsFor(levels, params, warpLevelFor(searchLevel));
  const int rotationSteps = steps.rotation, scaleSteps = steps.scale;
  stepped = rotationSteps != 0 || scaleSteps != 0;

  // The region's valid pixels, whose place in the target under a candidate bounds the template correlated. With
  // the chamfer switch the template's pixels are weighted by their chamfer distance from the region's edge (up to
  // six pixels), so that the edge, where the background shows, counts least; without it every valid pixel counts
  // alike.
  std::vector<double> base;
  for (int y = 0; y < ref.height; ++y)
    for (int x = 0; x < ref.width; ++x)
      if (ref.validAt(x, y)) base.push_back(ref.centreX(x)), base.push_back(ref.centreY(y));
  // Against a flat image every placement would score alike (the cosine has no mean removed): a region or a search
  // window without a single change of value has no match.
  if (base.size() < 8 || flat(ref) || flat(tgt)) {
    score = -1;
    return 1;
  }
  // A chamfer map that cannot be made fails the search (the caller records it and fails the tracker).
  std::vector<uint16_t> depth(static_cast<size_t>(ref.width) * ref.height, 1);
  if (params.chamfer && !stepped && !ChamferDepth(ref, workImage, depth)) return 0;
  const bool colour = ref.hasColour() && tgt.hasColour();
  const ShiftGrid gx = shiftGrid(params.borderColumns, step), gy = shiftGrid(params.borderRows, step);
  const double candidateProgress = progress.amount / ((2.0 * scaleSteps + 1) * (2.0 * rotationSteps + 1));

  // Only a search without steps has one surface to show.
  const bool keepSurface = surface && !stepped;
  if (keepSurface) {
    surface->chamfer = depth;
    surface->width = gx.count(), surface->height = gy.count();
    surface->scores.assign(static_cast<size_t>(surface->width) * surface->height, -2.f);
  }
  // A candidate is the region's homography turned and scaled about the region's centre. Without steps the reference
  // level's valid samples are carried through it onto the target's grid at the search level, weighted by the
  // reference's chamfer depth. With steps each candidate's template is warped one level finer into the template
  // buffer and halved to the search level, and weighted by the chamfer map of its own warped mask. The homography
  // found is the candidate shifted by the offset found: the region's homography (its start motion) is kept in it.
  score = -1;
  Kyr_Matrix33 best = homography;
  SearchOffset bestOffset;
  std::vector<double> positions(base.size());
  // With steps the reference level one finer than the search level is warped into a template buffer per candidate.
  const int warpLevel = warpLevelFor(searchLevel);
  const TrackImageLevel& refWarp = levels.reference[warpLevel];
  Kyr_Image *refImage = nullptr, *refMask = nullptr;
  struct Release {
    Kyr_Image*& image;
    Kyr_Image*& mask;
    ~Release() { kyr_image_free_va(image, mask, nullptr); }
  } releaseReference{refImage, refMask};
  TemplateFrame frame;
  if (stepped) {
    if (!levelImages(refWarp, colour, refImage, refMask)) return 0;
    frame = templateFrame(levels, params, homography, warpLevel, searchLevel);
  }
  for (int j = -scaleSteps; j <= scaleSteps; ++j)
    for (int k = -rotationSteps; k <= rotationSteps; ++k) {
      if (bHaldenAborted(callbacks)) return 1;
      double s = 1 + std::abs(j) * (scaleSteps ? params.scaleRange / scaleSteps : 0);
      if (j < 0) s = 1 / s;
      const double theta = rotationSteps ? k * params.rotationRange / rotationSteps : 0;
      const Kyr_Matrix33 candidate =
          kyr_mat33_rmult33_s(homography, aboutCentre(levels.centreX, levels.centreY, s, theta));
      CandidateImages images;
      if (stepped) {
        bool empty = false;
        if (!steppedImages(refWarp, refImage, refMask, tgt, frame, warpLevel, candidate, params.chamfer, gx, gy, colour,
                           levels.equirectangular, images, work ? work->templ : nullptr, workImage, empty))
          return 0;
        if (empty) continue;
      } else {
        for (size_t i = 0; i + 1 < base.size(); i += 2)
          applyTo(candidate, base[i], base[i + 1], positions[i], positions[i + 1]);
        if (!candidateImages(ref, tgt, depth, candidate, positions, gx, gy, colour, images,
                             work ? work->templ : nullptr))
          continue;
      }
      // A host may bring its own correlation; the surface holds a score and a coverage an offset tried.
      const auto correlate =
          callbacks && callbacks->correlateTemplate ? callbacks->correlateTemplate : pgiTrackImageCorrelate2D_q;
      Kyr_Image* const buffer = work ? work->correlation : nullptr;
      Kyr_Image* correlation = correlate(callbacks, images.templ, images.weights, images.search, images.searchMask,
                                         buffer, params.gradientThreshold, candidateProgress, progress.counter);
      // The caller's surface buffer stays the caller's.
      const auto release = [buffer](Kyr_Image* surface) {
        if (surface != buffer) kyr_image_free_va(surface, nullptr);
      };
      // A failure is recorded by the caller, which fails the whole tracker.
      if (!correlation) return 0;
      if (bHaldenAborted(callbacks)) {
        release(correlation);
        return 1;
      }
      const double before = score;
      int32_t row = 0, column = 0;
      const bool searched = bGetBestCorrScore(correlation, &row, &column, &score, params.acceptance,
                                              params.minCorrelationScore, params.peakSharpness);
      if (searched && keepSurface && correlation->format == KYR_FORMAT_VFIELD2D &&
          correlation->height == static_cast<uint64_t>(surface->height) &&
          correlation->width == static_cast<uint64_t>(surface->width))
        for (int y = 0; y < surface->height; ++y)
          for (int x = 0; x < surface->width; ++x)
            surface->scores[static_cast<size_t>(y) * surface->width + x] =
                static_cast<float>(correlationScore(correlation, y, x));
      release(correlation);
      if (!searched) return 0;
      if (score > before) {
        // Surface column 0 is the shift -border: the found offset is (column << level) - border.
        bestOffset = {column * step - std::max(0, params.borderColumns), row * step - std::max(0, params.borderRows)};
        const Kyr_Matrix33 shift{1, 0, double(bestOffset.x), 0, 1, double(bestOffset.y), 0, 0, 1};
        best = kyr_mat33_rmult33_s(shift, candidate);
      }
    }
  if (score > 0) homography = best, offset = bestOffset;
  return 1;
}

Kyr_Bool bRegionVisible(const TrackLevels& levels, const Kyr_Matrix33& homography, double acceptance,
                        const HaldenCallbackStruct* callbacks, bool& visible) {
  // The target's valid pixels are warped back onto the region through the homography: a region pixel counts as seen
  // where all four target pixels around the place it lands on are valid. Both masks sit at their crops' level-0
  // positions, so unit cameras make the homography act on image pixels. The warp runs in bands on the host's
  // workers; a stop asked meanwhile leaves bands unwarped, and the caller checks for it before using the answer.
  const TrackImageLevel& ref = levels.reference.front();
  const TrackImageLevel& tgt = levels.target.front();
  Kyr_Image* region = validMask(ref);
  Kyr_Image* target = validMask(tgt);
  Kyr_Image* seen = validMask(ref);
  visible = false;
  bool done = false;
  if (region && target && seen) {
    kyr_image_fill_zero(seen);
    region->offset_x = seen->offset_x = static_cast<int32_t>(ref.x0);
    region->offset_y = seen->offset_y = static_cast<int32_t>(ref.y0);
    target->offset_x = static_cast<int32_t>(tgt.x0), target->offset_y = static_cast<int32_t>(tgt.y0);
    Kyr_Camera unit{};
    kyr_camera_build_linear(&unit, 1, 1, 1, 0, 0);
    ProjectiveWarpOptions options;
    initProjectiveWarpOptions(&options);
    options.equirectangular = levels.equirectangular;
    if (bImageProjectiveWarpThreaded(seen, region, &unit, target, nullptr, &unit, &homography.xx, &options, seen,
                                     nullptr, callbacks, nullptr, 0)) {
      done = true;
      const int total = kyr_image_get_pixel_count(region, 1, nullptr);
      visible = !(total * acceptance > kyr_image_get_pixel_count(seen, 1, nullptr));
    }
  }
  kyr_image_free_va(region, target, seen, nullptr);
  // A mask that cannot be copied or warped leaves nothing to answer with: the caller fails the tracker.
  if (!done) KYR_ERR("bRegionVisible", KYR_ERR_FAILED, kUnit, "", 0);
  return done;
}
