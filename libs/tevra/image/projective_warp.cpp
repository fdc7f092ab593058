#include "tevra/image/projective_warp.h"

#include <algorithm>
#include <utility>

#include "kyrrel/linalg/kyr_err.h"
#include "tevra/image/pixel_channels.h"
#include "tevra/image/projective_warp_internal.h"
#include "tevra/image/projective_warp_mixed.h"

using namespace projective_warp_internal;

void initProjectiveWarpOptions(ProjectiveWarpOptions* options) { *options = ProjectiveWarpOptions{}; }

namespace {

Kyr_Bool warpImage(const Kyr_Image* base, const Kyr_Image* selection, const Kyr_Camera* destCamera,
                   const Kyr_Image* source, const Kyr_Image* sourceMask, const Kyr_Camera* sourceCamera,
                   const double* homography, const ProjectiveWarpOptions* options, Kyr_Image* dest, Kyr_Image* outMask,
                   const HaldenCallbackStruct* callbacks, int* count, int copyBase, const ResampleOps* ops) {
  if (!base || !source || base->width == 0 || base->height == 0 || source->width == 0 || source->height == 0) return 1;
  if (!dest || !destCamera || !sourceCamera) {
    KYR_ERR_NEW("bImageProjectiveWarp", KYR_ERR_ILLEGAL_ARG, kUnit, "", 0);
    return 0;
  }
  const bool binary = source->type == KYR_BOOL;
  // The destination may have any format and type the pixel conversion writes.
  // A source format without a channel count is refused up front by the custom warp: the caller's kernels and the
  // sample's write need the count of channels to read and write. The bilinear warp refuses a format or pixel type
  // it cannot sample at the first pixel that reaches its sampling, and the custom warp a pixel type without a
  // kernel likewise; mixed pixels read every sample through the pixel conversion and fail pixel by pixel.
  const bool custom = ops && !(options && options->mixedPixels);
  if (!binary && custom && iPixelChannels(source->format) == 0) {
    KYR_ERR_NEW("bImageProjectiveWarpCustomResample", KYR_ERR_BAD_IMAGE_FORMAT, kCustomUnit, "", 0);
    return 0;
  }
  if (binary && dest->type != KYR_BOOL) {
    KYR_ERR_NEW("bImageProjectiveWarp", KYR_ERR_MISMATCH, kUnit, "", 0);
    return 0;
  }
  const ProjectiveWarpOptions o = options ? *options : ProjectiveWarpOptions{};
  // The source masks are read at source indices: one of another size would be read out of its rows.
  for (const Kyr_Image* mask : {sourceMask, o.sourceRegionMask})
    if (mask && mask != source && (mask->width != source->width || mask->height != source->height)) {
      KYR_ERR_NEW("bImageProjectiveWarp", KYR_ERR_FAILED, kUnit, "", 0);
      return 0;
    }
  // A blur field is read as three floats a pixel; one of another type or fewer channels would be read past the end
  // of its rows, so the warp refuses it before any pixel is mixed.
  if (o.blurField && !bBlurFieldUsable(o.blurField)) {
    KYR_ERR_NEW("bFillMixedPixel", KYR_ERR_BAD_IMAGE_FORMAT, kInternalUnit, "", 0);
    return 0;
  }
  ProjectiveWarpState state;
  state.options = o;
  if (!prepareForProjectiveWarp(state, base, selection, destCamera, source, sourceMask, sourceCamera, homography, dest,
                                outMask, callbacks, count, copyBase))
    return 0;
  if (state.done) return 1;
  sourceMask = state.sourceMask;
  const Kyr_ImageWindow& window = state.destWindow;
  const int64_t rowEnd = state.rowEnd, colEnd = state.colEnd;
  const int channels = binary ? 1 : iPixelChannels(source->format);
  const int64_t sw = static_cast<int64_t>(source->width), sh = static_cast<int64_t>(source->height);
  const Kyr_Image* fillMask = o.sourceRegionMask;
  int written = 0;
  auto nearest = [&](double x, double y, bool allowed) {
    const double nx = x + 0.5, ny = y + 0.5;
    const int64_t col = (nx < 0 ? -1 : static_cast<int64_t>(nx)) - source->offset_x;
    const int64_t row = (ny < 0 ? -1 : static_cast<int64_t>(ny)) - source->offset_y;
    if (!allowed || col < 0 || row < 0 || col >= sw || row >= sh) return std::pair<int64_t, int64_t>{-1, -1};
    if (fillMask && bitAt(fillMask, row, col)) return std::pair<int64_t, int64_t>{row, col};
    if (o.fillNearest && (!sourceMask || bitAt(sourceMask, row, col))) return std::pair<int64_t, int64_t>{row, col};
    return std::pair<int64_t, int64_t>{-1, -1};
  };
  auto fill = [&](int64_t r, int64_t c, std::pair<int64_t, int64_t> at) {
    if (at.first < 0) return false;
    return bFillSinglePixel(source, static_cast<int>(at.first), static_cast<int>(at.second), dest,
                            static_cast<int>(r - dest->offset_y), static_cast<int>(c - dest->offset_x),
                            o.illumination ? o.illumination->kind : -1,
                            o.illumination ? o.illumination->p : nullptr) != 0;
  };

  const ResampleOps fallback = [] {
    ResampleOps bilinear;
    initResampleOps(&bilinear, RESAMPLE_BILINEAR);
    return bilinear;
  }();
  for (int64_t r = window.r0; r < rowEnd; ++r) {
    for (int64_t c = window.c0; c < colEnd; ++c) {
      if (selection && !selectedAt(selection, r, c)) continue;
      double x = 0, y = 0;
      int outside = 1;
      if (!projectiveWarpTransferPixel(state, outMask, r, c, x, y, outside)) {
        KYR_ERR(ops ? "bImageProjectiveWarpCustomResample" : "bImageProjectiveWarp", KYR_ERR_FAILED,
                ops ? kCustomUnit : kUnit, "", 0);
        if (count) *count += written;
        return 0;
      }
      if (outside) continue;
      const int64_t X1 = static_cast<int64_t>(x + 1), Y1 = static_cast<int64_t>(y + 1);
      const int64_t rx = X1 - 1 - source->offset_x, ry = Y1 - 1 - source->offset_y;
      // Truncation goes toward 0, so for a source lying below 0 a position at or left of -1 would pick the pixel to
      // its right and weigh it by a negative fraction; such a position, and a NaN, has no source square.
      if (!(x + 1 > 0 && y + 1 > 0) || rx < 0 || ry < 0 || rx >= sw - 1 || ry >= sh - 1) {
        // A pixel that gets no value is not marked as having one.
        const bool filled = (fillMask || o.fillNearest) && fill(r, c, nearest(x, y, true));
        if (!filled) clearOutBit(outMask, r, c);
        continue;
      }
      if (sourceMask && !(bitAt(sourceMask, ry, rx) && bitAt(sourceMask, ry, rx + 1) && bitAt(sourceMask, ry + 1, rx) &&
                          bitAt(sourceMask, ry + 1, rx + 1))) {
        fill(r, c, nearest(x, y, fillMask || o.fillNearest));
        clearOutBit(outMask, r, c);
        continue;
      }
      if (binary) {
        if (bitAt(source, ry, rx) && bitAt(source, ry, rx + 1) && bitAt(source, ry + 1, rx) &&
            bitAt(source, ry + 1, rx + 1))
          setBit(dest, r - dest->offset_y, c - dest->offset_x, 1);
        ++written;
        continue;
      }
      if (ops) {
        // The caller's kernel where its whole support lies inside the source and its mask, else bilinear.
        const int radius = ops->radius;
        bool inside = ry >= radius - 1 && ry < sh - radius && rx >= radius - 1 && rx < sw - radius;
        for (int64_t sr = ry - radius + 1; inside && sourceMask && sr <= ry + radius; ++sr)
          for (int64_t sc = rx - radius + 1; inside && sc <= rx + radius; ++sc) inside = bitAt(sourceMask, sr, sc);
        float scale = 0;
        const ResampleKernel kernel = pickResampleKernel(inside ? *ops : fallback, source->type, &scale);
        if (!kernel) {
          KYR_ERR_NEW("bImageProjectiveWarpCustomResample", KYR_ERR_BAD_IMAGE_TYPE, kCustomUnit, "", 0);
          if (count) *count += written;
          return 0;
        }
        float v[4] = {};
        kernel(kyr_image_row(source, 0), channels, static_cast<int>(source->stride), v,
               static_cast<float>(x - source->offset_x), static_cast<float>(y - source->offset_y), scale);
        if (o.illumination && !illuminateResampled(*o.illumination, source->format, v)) {
          KYR_ERR("bImageProjectiveWarpCustomResample", KYR_ERR_FAILED, kCustomUnit, "", 0);
          if (count) *count += written;
          return 0;
        }
        if (!writeSample(dest, r - dest->offset_y, c - dest->offset_x, v, source->format, channels)) {
          KYR_ERR_NEW("bImageProjectiveWarpCustomResample", KYR_ERR_FAILED, kCustomUnit, "", 0);
          if (count) *count += written;
          return 0;
        }
        ++written;
        continue;
      }
      if (channels == 0 || !bPixelTypeHandled(source->type)) {
        KYR_ERR_NEW("bImageProjectiveWarp", channels == 0 ? KYR_ERR_BAD_IMAGE_FORMAT : KYR_ERR_BAD_IMAGE_TYPE, kUnit,
                    "", 0);
        if (count) *count += written;
        return 0;
      }
      const float fx = static_cast<float>(x - (X1 - 1)), fy = static_cast<float>(y - (Y1 - 1));
      const float w00 = (1 - fx) * (1 - fy), w01 = fx * (1 - fy), w10 = (1 - fx) * fy, w11 = fx * fy;
      float v[4];
      for (int k = 0; k < channels; ++k)
        v[k] = w00 * fReadChannel(source, ry, rx, k) + w01 * fReadChannel(source, ry, rx + 1, k) +
               w10 * fReadChannel(source, ry + 1, rx, k) + w11 * fReadChannel(source, ry + 1, rx + 1, k);
      if (o.illumination && !illuminate(*o.illumination, source->format, v)) {
        KYR_ERR_NEW("bImageProjectiveWarp", KYR_ERR_ILLEGAL_TYPE, kUnit, "", 0);
        if (count) *count += written;
        return 0;
      }
      if (!writeSample(dest, r - dest->offset_y, c - dest->offset_x, v, source->format, channels)) {
        KYR_ERR_NEW("bImageProjectiveWarp", KYR_ERR_FAILED, kUnit, "", 0);
        if (count) *count += written;
        return 0;
      }
      ++written;
    }
    if (bCheckAbort(callbacks)) break;
    vReportRowProgress(callbacks, window, r);
  }
  if (count) *count += written;
  return 1;
}

}  // namespace

Kyr_Bool bImageProjectiveWarp(const Kyr_Image* base, const Kyr_Image* selection, const Kyr_Camera* destCamera,
                              const Kyr_Image* source, const Kyr_Image* sourceMask, const Kyr_Camera* sourceCamera,
                              const double* homography, const ProjectiveWarpOptions* options, Kyr_Image* dest,
                              Kyr_Image* outMask, const HaldenCallbackStruct* callbacks, int* count, int copyBase) {
  if (options && options->resampleOps)
    return bImageProjectiveWarpCustomResample(base, selection, destCamera, source, sourceMask, sourceCamera, homography,
                                              options, dest, outMask, callbacks, count, copyBase);
  return warpImage(base, selection, destCamera, source, sourceMask, sourceCamera, homography, options, dest, outMask,
                   callbacks, count, copyBase, nullptr);
}

Kyr_Bool bImageProjectiveWarpCustomResample(const Kyr_Image* base, const Kyr_Image* selection,
                                            const Kyr_Camera* destCamera, const Kyr_Image* source,
                                            const Kyr_Image* sourceMask, const Kyr_Camera* sourceCamera,
                                            const double* homography, const ProjectiveWarpOptions* options,
                                            Kyr_Image* dest, Kyr_Image* outMask, const HaldenCallbackStruct* callbacks,
                                            int* count, int copyBase) {
  if (!options || !options->resampleOps) {
    KYR_ERR_NEW("bImageProjectiveWarpCustomResample", KYR_ERR_ILLEGAL_ARG, kCustomUnit, "", 0);
    return 0;
  }
  return warpImage(base, selection, destCamera, source, sourceMask, sourceCamera, homography, options, dest, outMask,
                   callbacks, count, copyBase, options->resampleOps);
}
