// The region search: the coarse level and the rotation and scale steps it runs at, the correlation of each
// candidate's template against the target's search window, and the check that a region given its motion is seen.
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
  // The region's own window.
  const int D = static_cast<int>(std::sqrt(static_cast<double>(levels.regionWidth) * levels.regionHeight));
  const int count = static_cast<int>(levels.reference.size());
  int i = 1;
  while (i < count && (D >> i) > range) ++i;
  return i - 1;
}

SearchSteps searchStepsFor(const TrackLevels& levels, const TrackRegionParams& params, int warpLevel) {
  // Half the diagonal of the region's window at the warp level.
  const double r = 0.5 * std::hypot(static_cast<double>(levels.regionWidth >> warpLevel),
                                    static_cast<double>(levels.regionHeight >> warpLevel));
  SearchSteps steps;
  if (params.rotationRange != 0 && r != 0)
    steps.rotation = static_cast<int>(std::floor(r * params.rotationRange / params.rotationStep + 0.5));
  if (params.scaleRange != 0) steps.scale = static_cast<int>(std::floor(params.scaleRange / 0.02 + 0.5));
  return steps;
}

namespace {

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

/// What forming a candidate's images came to: formed, skipped (the candidate throws the region far outside both
/// levels, so it has nothing to correlate) or failed (an image could not be allocated).
enum class CandidateForm { Formed, Skipped, Failed };

CandidateForm candidateImages(const TrackImageLevel& ref, const TrackImageLevel& tgt,
                              const std::vector<uint16_t>& depth, const Kyr_Matrix33& candidate,
                              const std::vector<double>& positions, const ShiftGrid& gx, const ShiftGrid& gy,
                              bool colour, CandidateImages& images, Kyr_Image* templateBuffer) {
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
  if (!(umax - umin < limit && vmax - vmin < limit)) return CandidateForm::Skipped;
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
  if (!images.templ || !images.search || !images.weights || !images.searchMask) return CandidateForm::Failed;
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
  return CandidateForm::Formed;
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
        // An image that cannot be allocated fails the search (the caller records it and fails the tracker).
        const CandidateForm formed = candidateImages(ref, tgt, depth, candidate, positions, gx, gy, colour, images,
                                                     work ? work->templ : nullptr);
        if (formed == CandidateForm::Failed) return 0;
        if (formed == CandidateForm::Skipped) continue;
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
  const TrackImageLevel& ref = levels.regionLevels().front();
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
