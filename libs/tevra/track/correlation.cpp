#include "tevra/track/correlation.h"

#include <cmath>
#include <vector>

#include "kyrrel/linalg/bit_array.h"
#include "kyrrel/linalg/kyr_err.h"
#include "tevra/image/pixel_channels.h"

namespace {

constexpr const char* kUnit = "halden/track/correlation";

bool bit(const Kyr_Image* mask, int64_t row, int64_t column) {
  return kyr_bit_array_get(&mask->bit_rows[row], static_cast<uint32_t>(column)) != 0;
}

int colours(const Kyr_Image* image) { return std::min(3, iPixelChannels(image->format)); }

struct CorrelationWindow {
  const HaldenCallbackStruct* callbacks;
  const Kyr_Image *templ, *search, *searchMask, *mask;
  Kyr_Image* result;
  double templateNorm;   // without a search mask: the template's length
  double templateCount;  // with one: the template pixels that take part
  uint64_t firstRow, rows;
};

Kyr_Bool gbApplyCorrelationToWindow(void* argument) {
  const auto& w = *static_cast<CorrelationWindow*>(argument);
  const int64_t Ht = static_cast<int64_t>(w.templ->height), Wt = static_cast<int64_t>(w.templ->width);
  const int n = colours(w.templ);
  const int64_t width = static_cast<int64_t>(w.result->width);
  for (uint64_t y = w.firstRow; y < w.firstRow + w.rows; ++y) {
    float* out = reinterpret_cast<float*>(kyr_image_row(w.result, y));
    for (int64_t x = 0; x < width; ++x) {
      double st = 0, ss = 0, tt = 0, count = 0;
      for (int64_t i = Ht - 1; i >= 0; --i)
        for (int64_t j = 0; j < Wt; ++j) {
          if (w.mask && !bit(w.mask, i, j)) continue;
          if (w.searchMask && !bit(w.searchMask, static_cast<int64_t>(y) + i, x + j)) continue;
          for (int c = 0; c < n; ++c) {
            const double t = fReadChannel(w.templ, i, j, c),
                         s = fReadChannel(w.search, static_cast<int64_t>(y) + i, x + j, c);
            st += t * s, ss += s * s, tt += t * t;
          }
          ++count;
        }
      if (!w.searchMask) {
        out[x] = ss == 0 ? 0.f : static_cast<float>(st / w.templateNorm / std::sqrt(ss));
      } else {
        out[2 * x] = tt == 0 || ss == 0 ? 0.f : static_cast<float>(st / std::sqrt(tt * ss));
        out[2 * x + 1] = static_cast<float>(count / w.templateCount);
      }
    }
    if (bHaldenAborted(w.callbacks)) return 1;
  }
  return 1;
}

}  // namespace

Kyr_Image* pgiGradientThresholdedMask(const Kyr_Image* image, const Kyr_Image* mask, double threshold) {
  if (!image || iPixelChannels(image->format) == 0 || image->format == KYR_FORMAT_BGR ||
      image->format == KYR_FORMAT_BGRA || !bPixelTypeHandled(image->type)) {
    KYR_ERR_NEW("pgiGradientThresholdedMask", KYR_ERR_BAD_TYPE, kUnit, "", 0);
    return nullptr;
  }
  const int64_t H = static_cast<int64_t>(image->height), W = static_cast<int64_t>(image->width);
  Kyr_Image* out = kyr_image_form_gen(nullptr, KYR_FORMAT_GREY, KYR_BOOL, H, W,
                                      kyr_image_min_stride(KYR_FORMAT_GREY, KYR_BOOL, W, 4), 1, nullptr, 0, nullptr, 0);
  if (!out) {
    KYR_ERR("pgiGradientThresholdedMask", KYR_ERR_FAILED, kUnit, "", 0);
    return nullptr;
  }
  const double limit = threshold * threshold;
  for (int64_t r = H - 1; r >= 0; --r) {
    kyr_bit_array_fill(&out->bit_rows[r], 0);
    if (r == 0 || r == H - 1) continue;
    for (int64_t c = W - 2; c >= 1; --c) {
      if (mask && !bit(mask, r, c)) continue;
      bool strong = false;
      for (int k = 0; k < colours(image) && !strong; ++k) {
        const double gx = fReadChannel(image, r, c + 1, k) - fReadChannel(image, r, c - 1, k);
        const double gy = fReadChannel(image, r + 1, c, k) - fReadChannel(image, r - 1, c, k);
        strong = gx * gx + gy * gy >= limit;
      }
      if (strong) kyr_bit_array_fill_part(&out->bit_rows[r], static_cast<uint32_t>(c), 1, 1);
    }
  }
  return out;
}

Kyr_Image* pgiTrackImageCorrelate2D_q(const HaldenCallbackStruct* callbacks, const Kyr_Image* templ,
                                      const Kyr_Image* templMask, const Kyr_Image* search, const Kyr_Image* searchMask,
                                      Kyr_Image* result, double gradientThreshold, double progressWeight,
                                      ProgressCounter* progress) {
  if (!templ || !search || search->height < templ->height || search->width < templ->width ||
      (templMask && templMask->type != KYR_BOOL) || (searchMask && searchMask->type != KYR_BOOL)) {
    KYR_ERR_NEW("pgiTrackImageCorrelate2D_q", KYR_ERR_MISMATCH, kUnit, "", 0);
    return nullptr;
  }
  if (iPixelChannels(templ->format) == 0 || templ->format == KYR_FORMAT_BGR || templ->format == KYR_FORMAT_BGRA) {
    KYR_ERR_NEW("gbApplyCorrelationToWindow", KYR_ERR_BAD_IMAGE_FORMAT, kUnit, "", 0);
    return nullptr;
  }
  if (!bPixelTypeHandled(templ->type) || templ->type == KYR_UINT || templ->format != search->format ||
      templ->type != search->type) {
    KYR_ERR_NEW("gbApplyCorrelationToWindow", KYR_ERR_BAD_IMAGE_TYPE, kUnit, "", 0);
    return nullptr;
  }
  Kyr_Image* effective = nullptr;
  if (gradientThreshold > 0) {
    effective = pgiGradientThresholdedMask(templ, templMask, gradientThreshold);
    if (!effective) {
      KYR_ERR("pgiTrackImageCorrelate2D_q", KYR_ERR_FAILED, kUnit, "", 0);
      return nullptr;
    }
    if (callbacks && progress)
      vProgressAdd(progress, callbacks->reportProgress, callbacks->progressUserData, progressWeight / 10);
  }
  const Kyr_Image* mask = effective ? effective : templMask;
  const uint32_t format = searchMask ? KYR_FORMAT_VFIELD2D : KYR_FORMAT_GREY;
  const uint64_t H = search->height - templ->height + 1, W = search->width - templ->width + 1;
  const uint64_t stride = kyr_image_min_stride(format, KYR_FLOAT, W, 1);
  result = result ? kyr_image_set_format_type_dims(result, format, KYR_FLOAT, H, W, stride, 1)
                  : kyr_image_form_gen(nullptr, format, KYR_FLOAT, H, W, stride, 1, nullptr, 0, nullptr, 0);
  if (!result) {
    if (effective) kyr_image_free_va(effective, nullptr);
    KYR_ERR("pgiTrackImageCorrelate2D_q", KYR_ERR_FAILED, kUnit, "", 0);
    return nullptr;
  }
  // The template's own length, or its number of taking pixels: an empty template gives an all-zero surface.
  double energy = 0, count = 0;
  for (uint64_t i = 0; i < templ->height; ++i)
    for (uint64_t j = 0; j < templ->width; ++j) {
      if (mask && !bit(mask, i, j)) continue;
      for (int c = 0; c < colours(templ); ++c) energy += std::pow(fReadChannel(templ, i, j, c), 2);
      ++count;
    }
  bool ok = true;
  if ((searchMask ? count : energy) == 0) {
    kyr_image_fill_zero(result);
  } else {
    const uint32_t n = uiHaldenPieceCount(callbacks);
    std::vector<CorrelationWindow> bands(n);
    for (uint32_t k = 0; k < n; ++k)
      bands[k] = {callbacks,
                  templ,
                  search,
                  searchMask,
                  mask,
                  result,
                  std::sqrt(energy),
                  count,
                  k * H / n,
                  (k + 1) * H / n - k * H / n};
    ok = gbThreadedWorkerPoolRunAll(gbApplyCorrelationToWindow, bands.data(), sizeof(CorrelationWindow), n, callbacks);
  }
  if (effective) kyr_image_free_va(effective, nullptr);
  if (!ok) {
    KYR_ERR("pgiTrackImageCorrelate2D_q", KYR_ERR_FAILED, kUnit, "", 0);
    return nullptr;
  }
  return result;
}

Kyr_Bool bGetBestCorrScore(const Kyr_Image* surface, int32_t* row, int32_t* column, double* best,
                           double minimumCoverage, double minimumScore, double minimumSharpness) {
  if (!surface || (surface->format != KYR_FORMAT_GREY && surface->format != KYR_FORMAT_VFIELD2D)) {
    KYR_ERR_NEW("bGetBestCorrScore", KYR_ERR_BAD_IMAGE_FORMAT, kUnit, "", 0);
    return 0;
  }
  if (surface->type != KYR_FLOAT) {
    KYR_ERR_NEW("bGetBestCorrScore", KYR_ERR_BAD_IMAGE_TYPE, kUnit, "", 0);
    return 0;
  }
  const int step = surface->format == KYR_FORMAT_VFIELD2D ? 2 : 1;
  const int64_t H = static_cast<int64_t>(surface->height), W = static_cast<int64_t>(surface->width);
  const auto score = [&](int64_t r, int64_t c) {
    return reinterpret_cast<const float*>(kyr_image_row(surface, r))[c * step];
  };
  float current = static_cast<float>(*best);
  int64_t br = -1, bc = -1;
  for (int64_t r = H - 1; r >= 0; --r)
    for (int64_t c = W - 1; c >= 0; --c) {
      const float v = score(r, c);
      if (!(v > current) || v < static_cast<float>(minimumScore)) continue;
      if (step == 2 &&
          reinterpret_cast<const float*>(kyr_image_row(surface, r))[2 * c + 1] < static_cast<float>(minimumCoverage))
        continue;
      current = v, br = r, bc = c;
      *row = static_cast<int32_t>(r), *column = static_cast<int32_t>(c);
    }
  if (br < 0) return 1;
  if (minimumSharpness == 0) {
    *best = current;
    return 1;
  }
  if (br == 0 || bc == 0 || br == H - 1 || bc == W - 1) return 1;
  const double v = current;
  const double curvature[4] = {v - 0.5 * (score(br, bc - 1) + score(br, bc + 1)),
                               v - 0.5 * (score(br - 1, bc) + score(br + 1, bc)),
                               0.5 * v - 0.25 * (score(br - 1, bc - 1) + score(br + 1, bc + 1)),
                               0.5 * v - 0.25 * (score(br - 1, bc + 1) + score(br + 1, bc - 1))};
  for (double k : curvature)
    if (k < minimumSharpness) return 1;
  *best = v;
  return 1;
}
