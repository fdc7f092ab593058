/*
 * Carries single pixels through the last steps of a warp: the value is held as floats in the
 * source's format, its illumination is adjusted, and it is converted to the destination's format
 * and type as it is stored. bFillSinglePixel runs that whole chain for one source pixel, while
 * writeSample does only the storing, for a value already computed. The routines keep no state
 * between calls and report failure through their return value. The two callback helpers are called
 * between rows, so a long warp can report progress and stop early.
 */
#include <algorithm>
#include <cstring>

#include "kyrrel/image/image_extract.h"
#include "kyrrel/linalg/kyr_err.h"
#include "tevra/image/projective_warp.h"
#include "tevra/image/projective_warp_internal.h"

namespace projective_warp_internal {

// The sample is tagged with the source format, so the conversion also reorders or reduces the
// channels. `channels` must fit that format; slots beyond it stay zero. Failure is only returned,
// with nothing recorded here.
bool writeSample(Kyr_Image* dest, int64_t row, int64_t column, const float* v, uint32_t sourceFormat, int channels) {
  Kyr_Pixel sample{};
  sample.format = sourceFormat;
  sample.type = KYR_FLOAT;
  for (int k = 0; k < channels; ++k) sample.data.f[k] = v[k];
  Kyr_Pixel converted{};
  int error = 0;
  return kyr_image_convert_pixel(&sample, dest->format, dest->type, &converted, &error) &&
         kyr_image_set_pix(dest, static_cast<uint32_t>(row), static_cast<uint32_t>(column), &converted);
}

// Works in place on the stored channel order. On false, `v` is unchanged and no error has been
// recorded; bFillSinglePixel records its own.
bool illuminate(const IlluminationTransform& t, uint32_t format, float* v) {
  const int channels = iPixelChannels(format);
  const bool bgr = format == KYR_FORMAT_BGR || format == KYR_FORMAT_BGRA;
  const int colours = channels == 1 ? 1 : 3;
  const auto p = [&](int i) { return static_cast<float>(t.p[i]); };
  switch (t.kind) {
    case ILLUMINATION_GAIN_OFFSET:
      for (int c = 0; c < colours; ++c) v[c] = v[c] * p(0) + p(1);
      return true;
    case ILLUMINATION_COLOUR_MATRIX: {
      if (channels == 1) return false;
      // Every output row needs all three inputs, so they are copied before `v` is overwritten.
      const float in[3] = {v[0], v[1], v[2]};
      for (int r = 0; r < 3; ++r) v[r] = p(3 * r) * in[0] + p(3 * r + 1) * in[1] + p(3 * r + 2) * in[2] + p(9 + r);
      return true;
    }
    case ILLUMINATION_CHANNEL_GAINS:
      if (channels == 1) {
        v[0] = static_cast<float>(double(v[0]) * double(p(3)));
      } else {
        // The gains are ordered red, green, blue, so BGR data reads them backwards: gains 2, 1,
        // 0.5 turn a stored (10, 20, 30) into (5, 20, 60).
        for (int c = 0; c < 3; ++c) v[c] = static_cast<float>(double(v[c]) * double(p(bgr ? 2 - c : c)));
        if (channels == 4) v[3] = static_cast<float>(double(v[3]) * double(p(3)));
      }
      return true;
    default: return false;
  }
}

bool illuminateResampled(const IlluminationTransform& t, uint32_t format, float* v) {
  const int channels = iPixelChannels(format);
  if (t.kind == ILLUMINATION_COLOUR_MATRIX && channels == 1) return false;
  // Absent channels are padded with zero because the gain-and-offset case always processes three
  // values; only the real channels are copied back.
  float work[4] = {v[0], channels > 1 ? v[1] : 0, channels > 2 ? v[2] : 0, channels > 3 ? v[3] : 0};
  const bool bgr = format == KYR_FORMAT_BGR || format == KYR_FORMAT_BGRA;
  if (bgr) std::swap(work[0], work[2]);
  if (!applyIlluminationTransform(work, channels, t.kind, t.p, work)) return false;
  if (bgr) std::swap(work[0], work[2]);
  std::copy(work, work + channels, v);
  return true;
}

// `row` is global, so reports fall on multiples of 50, not on every 50th row of the window. With
// r0 = 120 and height 400, row 150 reports 30 * 100 / 400 = 7.
void vReportRowProgress(const HaldenCallbackStruct* callbacks, const Kyr_ImageWindow& window, int64_t row) {
  if (callbacks && callbacks->reportProgress && row % 50 == 0)
    callbacks->reportProgress(callbacks->progressUserData,
                              static_cast<int>((row - window.r0) * 100 / std::max<int64_t>(1, window.height)));
}

}  // namespace projective_warp_internal

using namespace projective_warp_internal;

Kyr_Bool applyIlluminationTransform(const float* in, int channels, int kind, const double* params, float* out) {
  const auto f = [&](int i) { return static_cast<float>(params[i]); };
  switch (kind) {
    case ILLUMINATION_GAIN_OFFSET:
      for (int k = 0; k < 3; ++k) out[k] = in[k] * f(0) + f(1);
      return 1;
    case ILLUMINATION_COLOUR_MATRIX: {
      // `in` and `out` may be the same array, as in illuminateResampled, so the inputs are saved
      // first. Row r uses params 3r to 3r + 2 and the offset 9 + r.
      const float v[3] = {in[0], in[1], in[2]};
      for (int r = 0; r < 3; ++r) out[r] = f(3 * r) * v[0] + f(3 * r + 1) * v[1] + f(3 * r + 2) * v[2] + f(9 + r);
      return 1;
    }
    case ILLUMINATION_CHANNEL_GAINS:
      // The gains are held rounded to single precision; the products are formed in double.
      if (channels == 1) {
        // A single channel takes the fourth gain, the one that scales alpha in four-channel data.
        out[0] = static_cast<float>(double(in[0]) * double(f(3)));
      } else {
        for (int k = 0; k < channels; ++k) out[k] = static_cast<float>(double(in[k]) * double(f(k)));
      }
      return 1;
    default: KYR_ERR_NEW("applyIlluminationTransform", KYR_ERR_ILLEGAL_TYPE, kCustomUnit, "", 0); return 0;
  }
}

// A missing callback means carry on; any nonzero answer becomes 1.
int bCheckAbort(const HaldenCallbackStruct* callbacks) {
  return callbacks && callbacks->checkAbort && callbacks->checkAbort(callbacks->progressUserData) != 0 ? 1 : 0;
}

Kyr_Bool bFillSinglePixel(const Kyr_Image* source, int sourceRow, int sourceCol, Kyr_Image* dest, int destRow,
                          int destCol, int illumination, const double* illuminationParams) {
  const Kyr_Pixel read = kyr_image_get_pix(source, static_cast<uint32_t>(sourceRow), static_cast<uint32_t>(sourceCol));
  Kyr_Pixel value{};
  int error = 0;
  if (!kyr_image_convert_pixel(&read, source->format, KYR_FLOAT, &value, &error)) {
    KYR_ERR("bFillSinglePixel", KYR_ERR_FAILED, kInternalUnit, "", 0);
    return 0;
  }
  if (illuminationParams) {
    const int channels = iPixelChannels(source->format);
    if (channels == 0 || source->format == KYR_FORMAT_GREY_ALPHA) {
      KYR_ERR_NEW("bFillSinglePixel", KYR_ERR_BAD_IMAGE_FORMAT, kInternalUnit, "", 0);
      return 0;
    }
    IlluminationTransform transform;
    transform.kind = illumination;
    // Twelve values are read whatever the kind, so the caller's array must hold twelve even for a
    // gain and offset.
    std::copy_n(illuminationParams, 12, transform.p);
    if (illumination < 0 || illumination > 2 || !illuminate(transform, source->format, value.data.f)) {
      KYR_ERR_NEW("bFillSinglePixel", KYR_ERR_ILLEGAL_TYPE, kInternalUnit, "", 0);
      return 0;
    }
  }
  Kyr_Pixel converted{};
  if (!kyr_image_convert_pixel(&value, dest->format, dest->type, &converted, &error) ||
      !kyr_image_set_pix(dest, static_cast<uint32_t>(destRow), static_cast<uint32_t>(destCol), &converted)) {
    KYR_ERR("bFillSinglePixel", KYR_ERR_FAILED, kInternalUnit, "", 0);
    return 0;
  }
  return 1;
}
