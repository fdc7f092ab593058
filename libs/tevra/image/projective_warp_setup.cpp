#include <algorithm>
#include <cstdint>

#include "kyrrel/image/image_extract.h"
#include "kyrrel/linalg/kyr_err.h"
#include "tevra/image/field_doubling.h"
#include "tevra/image/projective_warp_internal.h"

namespace projective_warp_internal {

Kyr_Bool prepareForProjectiveWarp(ProjectiveWarpState& state, const Kyr_Image* base, const Kyr_Image* selection,
                                  const Kyr_Camera* destCamera, const Kyr_Image* source, const Kyr_Image* sourceMask,
                                  const Kyr_Camera* sourceCamera, const double* homography, Kyr_Image* dest,
                                  Kyr_Image* outMask, const HaldenCallbackStruct* callbacks, int* count, int copyBase) {
  const ProjectiveWarpOptions& o = state.options;
  Kyr_ImageWindow& window = state.destWindow;
  CombinedMapping& mapping = state.mapping;
  Transfer& transfer = state.transfer;
  if (copyBase && base != dest) {
    if (!kyr_image_extract_q(base, 0, 0, base->height, base->width, dest->format, dest->type, 1, dest)) {
      KYR_ERR("prepareForProjectiveWarp", KYR_ERR_FAILED, kInternalUnit, "", 0);
      return 0;
    }
    dest->offset_x = base->offset_x, dest->offset_y = base->offset_y;
  }
  if (sourceMask == source) sourceMask = nullptr;
  state.sourceMask = sourceMask;
  // A band's out mask starts from the selection bit for bit: the two must be of one size.
  if (outMask && o.useWindow && selection && selection != outMask &&
      (selection->width != outMask->width || selection->height != outMask->height)) {
    KYR_ERR_NEW("prepareForProjectiveWarp", KYR_ERR_FAILED, kInternalUnit, "", 0);
    return 0;
  }
  // Without a band the out mask starts as the selection, or with every pixel selected when there is none.
  if (outMask && !o.useWindow) {
    if (!selection && outMask->type == KYR_BOOL) {
      outMask->fill_func(outMask, 1);
    } else if (!selection) {
      for (int64_t r = 0; r < static_cast<int64_t>(outMask->height); ++r)
        for (int64_t c = 0; c < static_cast<int64_t>(outMask->width); ++c) setBit(outMask, r, c, 1);
    } else if (selection != outMask && selection->copy_func(selection, outMask) != outMask) {
      KYR_ERR("prepareForProjectiveWarp", KYR_ERR_FAILED, kInternalUnit, "", 0);
      return 0;
    }
  }

  if (!bCombineHomogCameras(*destCamera, homography, *sourceCamera, mapping)) {
    KYR_ERR("prepareForProjectiveWarp", KYR_ERR_FAILED, kInternalUnit, "", 0);
    return 0;
  }
  transfer.dest = destCamera, transfer.source = sourceCamera, transfer.M = mapping.M;
  transfer.kind = mapping.kind;
  std::copy(mapping.A, mapping.A + 6, transfer.A);
  transfer.zRatio = static_cast<float>(sourceCamera->zh / destCamera->zh);
  transfer.mixed = o.mixedPixels != 0;
  if (!transfer.prepare()) {
    KYR_ERR("prepareForProjectiveWarp", KYR_ERR_FAILED, kInternalUnit, "", 0);
    return 0;
  }
  if (o.illumination && (o.illumination->kind < 0 || o.illumination->kind > 2)) {
    KYR_ERR_NEW("prepareForProjectiveWarp", KYR_ERR_ILLEGAL_TYPE, kInternalUnit, "", 0);
    return 0;
  }
  // With nothing to do, the out mask says that no pixel received a value: a band's window of it, or all of it.
  const auto clearOutMask = [&]() -> Kyr_Bool {
    if (!outMask) return 1;
    if (!o.useWindow) {
      kyr_image_fill_zero(outMask);
      return 1;
    }
    // The options window in the mask's own indices, within the mask; no window is all of it.
    const int64_t H = static_cast<int64_t>(outMask->height), W = static_cast<int64_t>(outMask->width);
    int64_t r0 = 0, c0 = 0, r1 = H, c1 = W;
    if (o.window.width) {
      r0 = std::max<int64_t>(0, o.window.r0 - outMask->offset_y);
      c0 = std::max<int64_t>(0, o.window.c0 - outMask->offset_x);
      r1 = std::min<int64_t>(H, o.window.r0 + int64_t(o.window.height) - outMask->offset_y);
      c1 = std::min<int64_t>(W, o.window.c0 + int64_t(o.window.width) - outMask->offset_x);
    }
    if (r1 <= r0 || c1 <= c0) return 1;
    if (outMask->type == KYR_BOOL)
      return kyr_image_clear_window_b(outMask, static_cast<uint32_t>(r0), static_cast<uint32_t>(c0),
                                      static_cast<uint32_t>(r1 - r0), static_cast<uint32_t>(c1 - c0));
    for (int64_t r = r0; r < r1; ++r)
      for (int64_t c = c0; c < c1; ++c) setBit(outMask, r, c, 0);
    return 1;
  };
  // The destination window: the selection's active region or the base's area, within the options window and dest.
  vImageWindowFromImage(window, base);
  if (selection && !o.ignoreMasks) {
    if (!kyr_image_get_active_subregion(selection, &window)) {
      KYR_ERR("prepareForProjectiveWarp", KYR_ERR_FAILED, kInternalUnit, "", 0);
      return 0;
    }
    window.c0 += selection->offset_x, window.r0 += selection->offset_y;
  }
  if (o.window.width != 0) kyr_image_intersect_subwindows_i(&window, &o.window);
  // The source window: the region of the source that can give values (that of the region mask, else of the source
  // mask), or the source's area; none when the source lies partly below 0.
  Kyr_ImageWindow sourceWindow{};
  bool haveSourceWindow = false;
  if (sourceMask && !o.ignoreMasks) {
    const Kyr_Image* regionOf = o.sourceRegionMask ? o.sourceRegionMask : sourceMask;
    if (!kyr_image_get_active_subregion(regionOf, &sourceWindow)) {
      KYR_ERR("prepareForProjectiveWarp", KYR_ERR_FAILED, kInternalUnit, "", 0);
      return 0;
    }
    {
      if (sourceWindow.width == 0 || sourceWindow.height == 0) return clearOutMask();
      // Made global, with what lies below 0 cut off.
      int64_t c0 = int64_t{sourceWindow.c0} + regionOf->offset_x, r0 = int64_t{sourceWindow.r0} + regionOf->offset_y;
      int64_t c1 = c0 + sourceWindow.width, r1 = r0 + sourceWindow.height;
      c0 = std::max<int64_t>(c0, 0), r0 = std::max<int64_t>(r0, 0);
      c1 = std::max(c1, c0), r1 = std::max(r1, r0);
      sourceWindow = {static_cast<int32_t>(c0), static_cast<int32_t>(r0), static_cast<uint32_t>(c1 - c0),
                      static_cast<uint32_t>(r1 - r0)};
      haveSourceWindow = true;
    }
  } else if (source->offset_x >= 0 && source->offset_y >= 0) {
    vImageWindowFromImage(sourceWindow, source);
    haveSourceWindow = true;
  }
  // Between linear cameras the destination pixels that can land in the source window lie within its corners carried
  // back (inclusive, truncated); a corner behind the destination leaves the window as it is.
  if (mapping.linearCameras && !o.blurField && haveSourceWindow) {
    const double zs = sourceCamera->zh, zd = destCamera->zh;
    const double xs[2] = {double(sourceWindow.c0), double(sourceWindow.c0) + sourceWindow.width};
    const double ys[2] = {double(sourceWindow.r0), double(sourceWindow.r0) + sourceWindow.height};
    const float* N = mapping.inverse;
    bool bounded = true;
    int64_t left = INT64_MAX, right = INT64_MIN, top = INT64_MAX, bottom = INT64_MIN;
    for (const double y : ys)
      for (const double x : xs) {
        double X = x, Y = y;
        if (mapping.kind == WARP_MAPPING_AFFINE) {
          X = zd / zs * (N[0] * x + N[1] * y + N[2] * zs), Y = zd / zs * (N[3] * x + N[4] * y + N[5] * zs);
        } else if (mapping.kind == WARP_MAPPING_GENERAL) {
          const double Z = N[6] * x + N[7] * y + N[8] * zs;
          if (!(Z > 0)) bounded = false;
          X = (N[0] * x + N[1] * y + N[2] * zs) * zd / Z, Y = (N[3] * x + N[4] * y + N[5] * zs) * zd / Z;
        }
        if (!bounded) break;
        const int64_t cx = static_cast<int64_t>(std::clamp(X, -1e9, 1e9));
        const int64_t cy = static_cast<int64_t>(std::clamp(Y, -1e9, 1e9));
        left = std::min(left, cx), right = std::max(right, cx), top = std::min(top, cy), bottom = std::max(bottom, cy);
      }
    if (bounded) {
      const int64_t c0 = std::max<int64_t>(window.c0, left), r0 = std::max<int64_t>(window.r0, top);
      const int64_t c1 = std::min<int64_t>(int64_t{window.c0} + window.width, right + 1);
      const int64_t r1 = std::min<int64_t>(int64_t{window.r0} + window.height, bottom + 1);
      if (c1 <= c0 || r1 <= r0) return clearOutMask();
      window = {static_cast<int32_t>(c0), static_cast<int32_t>(r0), static_cast<uint32_t>(c1 - c0),
                static_cast<uint32_t>(r1 - r0)};
    }
  }
  Kyr_ImageWindow destArea;
  vImageWindowFromImage(destArea, dest);
  kyr_image_intersect_subwindows_i(&window, &destArea);
  if (outMask && !o.useWindow) {
    // Everything outside the destination window is cleared, the window taken in the out mask's own indices. A window
    // wholly outside the destination clears the whole mask before the call returns: no pixel received a value, and a
    // mask left as the selection would claim that every selected pixel had one.
    const auto clip = [](int64_t from, int64_t length, int64_t size) {
      return std::pair{std::clamp<int64_t>(from, 0, size), std::clamp<int64_t>(from + length, 0, size)};
    };
    const auto [top, bottom] = clip(window.r0 - int64_t{outMask->offset_y}, window.height, int64_t(outMask->height));
    const auto [left, right] = clip(window.c0 - int64_t{outMask->offset_x}, window.width, int64_t(outMask->width));
    if (!kyr_image_mask_window(outMask, static_cast<uint32_t>(top), static_cast<uint32_t>(left),
                               static_cast<uint32_t>(bottom - top), static_cast<uint32_t>(right - left))) {
      KYR_ERR("prepareForProjectiveWarp", KYR_ERR_FAILED, kInternalUnit, "", 0);
      return 0;
    }
  } else if (outMask) {
    // The out mask starts as the selection within the band.
    for (int64_t r = 0; r < static_cast<int64_t>(outMask->height); ++r) {
      const int64_t gr = r + outMask->offset_y;
      if (o.window.width && (gr < o.window.r0 || gr >= o.window.r0 + int64_t(o.window.height))) continue;
      for (int64_t c = 0; c < static_cast<int64_t>(outMask->width); ++c) {
        const int64_t gc = c + outMask->offset_x;
        // Bits left and right of the band's columns are another band's, or the caller's.
        if (o.window.width && (gc < o.window.c0 || gc >= o.window.c0 + int64_t(o.window.width))) continue;
        const bool inside = gr >= window.r0 && gr < window.r0 + int64_t(window.height) && gc >= window.c0 &&
                            gc < window.c0 + int64_t(window.width);
        const bool selected = !selection || selectedAt(selection, gr, gc);
        setBit(outMask, r, c, inside && selected);
      }
    }
  }
  if (window.width == 0 || window.height == 0) return 1;

  // The mixed-pixel driver runs inside the set-up, under whose name its camera failures go.
  auto transferPixel = [&](int64_t r, int64_t c, double& x, double& y) {
    double dx = 0, dy = 0;
    if (const int code = o.displacement ? displacementAt(o.displacement, r, c, dx, dy) : 0) {
      KYR_ERR_NEW("projectiveWarpTransferPixel", code, kTransferUnit, "", 0);
      KYR_ERR("prepareForProjectiveWarp", KYR_ERR_FAILED, kInternalUnit, "", 0);
      return Transfer::Landing::Failed;
    }
    int failure = 0;
    const Transfer::Landing landing = transfer(c + 0.5 + dx, r + 0.5 + dy, x, y, failure);
    if (landing == Transfer::Landing::Failed) KYR_ERR_NEW("prepareForProjectiveWarp", failure, kInternalUnit, "", 0);
    return landing;
  };
  state.rowEnd = window.r0 + window.height, state.colEnd = window.c0 + window.width;
  const int64_t rowEnd = state.rowEnd, colEnd = state.colEnd;
  if (!o.mixedPixels) {
    state.done = 0;
    return 1;
  }
  if (o.mixedPixels) {
    MixedPixelContext context;
    // A panorama's footprints are carried back as they are: its rays have no plane the inverse could map.
    context.mappingKind = sourceCamera->type == KYR_EQUIRECTANGULAR_CAMERA ? int(WARP_MAPPING_IDENTITY) : mapping.kind;
    context.source = source, context.sourceMask = sourceMask;
    context.selection = selection == base ? nullptr : selection;
    context.inverseMapping = mapping.inverse, context.destImageZ = static_cast<float>(destCamera->zh);
    // A panorama's columns close on themselves: a footprint past either side reads the other.
    context.wrapColumns = o.equirectangular || sourceCamera->type == KYR_EQUIRECTANGULAR_CAMERA ? 1 : 0;
    context.options = &o, context.illumination = o.illumination;
    const uint32_t sf = source->format;
    context.useSourceAlpha = (sf == KYR_FORMAT_RGBA || sf == KYR_FORMAT_BGRA) ? o.useSourceAlpha : 0;
    const float zs = static_cast<float>(sourceCamera->zh);
    int written = 0;
    // The cameras' warm starts: carried from pixel to pixel along a row, and into each row from the first column of
    // the row before.
    Kyr_PointCache_f destCache{}, sourceCache{}, destSaved{}, sourceSaved{};
    transfer.destCache = &destCache, transfer.sourceCache = &sourceCache;
    for (int64_t r = window.r0; r < rowEnd; ++r) {
      if (r != window.r0) destCache = destSaved, sourceCache = sourceSaved;
      for (int64_t c = window.c0; c < colEnd; ++c) {
        if (context.selection && !o.ignoreMasks && !selectedAt(context.selection, r, c)) continue;
        double x = 0, y = 0;
        const Transfer::Landing landing = transferPixel(r, c, x, y);
        if (landing == Transfer::Landing::Failed) {
          if (count) *count += written;
          return 0;
        }
        const float point[3] = {static_cast<float>(x + 0.5), static_cast<float>(y + 0.5), zs};
        if (landing != Transfer::Landing::Mapped || !bFillMixedPixel(context, point, dest, outMask, r, c, &written))
          clearOutBit(outMask, r, c);
        else if (c == window.c0)
          destSaved = destCache, sourceSaved = sourceCache;
      }
      if (bCheckAbort(callbacks)) break;
      vReportRowProgress(callbacks, window, r);
    }
    if (count) *count += written;
    return 1;
  }
  return 1;
}

}  // namespace projective_warp_internal
