/*
 * Shrinks an image by library halving, by a Gaussian mean or by a windowed-sinc mean, behind one
 * entry point that checks sizes, finds or makes the destination and picks the method. Both means
 * build their weights, clear the destination, then divide each output pixel's weighted sum by the
 * weight that fell inside the source, so borders need no padding. The Gaussian multiplies a row
 * mask by a column mask; the sinc first cuts the source to an even factor and shares one square
 * matrix among all output pixels. Both read the destination's size at once, so it must exist when
 * they are called directly.
 */
#include "tevra/image/down_resolution.h"

#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "kyrrel/filter/filter.h"
#include "kyrrel/image/image_extract.h"
#include "kyrrel/linalg/kyr_err.h"
#include "tevra/image/pixel_channels.h"

namespace {

constexpr const char* kUnit = "halden/image/downres";

}  // namespace

Kyr_Mask1D** apCreateMasks(int taps, int count, int sourceSize, float* weights, float sigma) {
  // With equal sizes the Gaussian passes sigma 0 and a single tap at distance 0, whose weight is
  // exp(0) = 1 whatever c is; the 1.0 only avoids dividing by zero.
  const double c = sigma != 0 ? 1.0 / (2.0 * sigma * sigma) : 1.0;
  const int R = taps / 2;
  // The trailing () sets every entry to null, which lets vFreeMaskArray run on a half-filled array
  // when a later mask fails.
  Kyr_Mask1D** masks = new (std::nothrow) Kyr_Mask1D*[static_cast<size_t>(count)]();
  if (!masks) {
    KYR_ERR_NEW("apCreateMasks", KYR_ERR_NO_MEMORY, kUnit, "", count * 8);
    return nullptr;
  }
  // On failure this frees the whole array, so the callers below only have to return null.
  const auto form = [&](int o, float* values) {
    masks[o] = kyr_mask1D_form_gen(nullptr, KYR_MASK_GENERAL, KYR_FLOAT, values, taps);
    if (masks[o]) return true;
    KYR_ERR("apCreateMasks", KYR_ERR_FAILED, kUnit, "", 0);
    vFreeMaskArray(masks, count);
    return false;
  };
  if (sourceSize % count == 0) {
    // A whole factor puts every output centre at the same place among the source pixels: one mask serves them all.
    const bool even = (sourceSize / count) % 2 == 0;
    for (int k = 0; k < taps; ++k) {
      // With an even factor the output centre lies on the edge between two source pixels, so
      // distances are half-integers. Factor 2 with nine taps gives R = 4 and d from -3.5 to 4.5;
      // zeroing the last weight leaves eight symmetric ones. With an odd factor the centre is a
      // pixel's own centre and d is whole.
      const double d = even ? k - R + 0.5 : k - R;
      weights[k] = even && k == taps - 1 ? 0.f : static_cast<float>(std::exp(-c * d * d));
    }
    if (!form(0, weights)) return nullptr;
    for (int o = 1; o < count; ++o) masks[o] = masks[0];
    return masks;
  }
  for (int o = 0; o < count; ++o) {
    float* values = weights + static_cast<size_t>(o) * taps;
    const double position = (2.0 * o + 1) * sourceSize / (2.0 * count);
    // The fraction of the output centre within its source pixel. Reducing 5 pixels to 2 puts the
    // centres at 1.25 and 3.75, so the phases are 0.25 and 0.75. The integer division must stay
    // the same as the one that finds the first tap in pgiDownResImageGaussian, or weights and
    // pixels drift apart.
    const double phase = position - static_cast<int64_t>((2 * int64_t(o) + 1) * sourceSize / (2 * int64_t(count)));
    for (int k = 0; k < taps; ++k) {
      const double d = k - R + 0.5 - phase;
      values[k] = static_cast<float>(std::exp(-c * d * d));
    }
    if (!form(o, values)) return nullptr;
  }
  return masks;
}

void vFreeMaskArray(Kyr_Mask1D** masks, int count) {
  if (!masks) return;
  // Entry 0 is freed first and later entries that hold the same pointer are skipped, which covers
  // both the shared and the one-per-sample layout. Null entries come from an array that was only
  // partly formed.
  for (int o = 0; o < count; ++o)
    if (masks[o] && (o == 0 || masks[o] != masks[0])) kyr_mask1D_free(masks[o]);
  delete[] masks;
}

namespace {

// The array doesn't record its own length, so the deleter carries it; it must be the count given
// to apCreateMasks.
struct MaskArrayRelease {
  int count;
  void operator()(Kyr_Mask1D** masks) const { vFreeMaskArray(masks, count); }
};
using MaskArray = std::unique_ptr<Kyr_Mask1D*[], MaskArrayRelease>;

// The format is tested before the type, so an image wrong in both reports the format. KYR_UINT
// passes here, and the sinc refuses it separately.
bool checkPixels(const Kyr_Image* image, const char* name) {
  if (iPixelChannels(image->format) == 0) {
    KYR_ERR_NEW(name, KYR_ERR_BAD_IMAGE_FORMAT, kUnit, "", 0);
    return false;
  }
  if (!bPixelTypeHandled(image->type)) {
    KYR_ERR_NEW(name, KYR_ERR_BAD_IMAGE_TYPE, kUnit, "", 0);
    return false;
  }
  return true;
}

/// A source sample as a level of 0 to 1; bytes through the vision library's table, as every sinc reduction reads them.
float readChannel(const Kyr_Image* image, int64_t row, int64_t column, int channel) {
  if (image->type != KYR_UCHAR) return fReadChannel(image, row, column, channel);
  const unsigned char* line = kyr_image_row(image, row);
  return kyr_uchar_to_float_table[line[static_cast<size_t>(column) * iPixelChannels(image->format) + channel]];
}

/// Every output pixel is the weighted mean of the source pixels under its taps that lie inside the source.
template <typename Weight>
void resample(const Kyr_Image* source, Kyr_Image* destination, int tapsY, int tapsX, const Weight& weight,
              ChannelRounding rounding) {
  const int channels = iPixelChannels(source->format);
  const int64_t SH = static_cast<int64_t>(source->height), SW = static_cast<int64_t>(source->width);
  for (int i = 0; i < static_cast<int>(destination->height); ++i)
    for (int j = 0; j < static_cast<int>(destination->width); ++j) {
      // These can be negative near the top and left borders. With a first row of -3 and 8 taps, t
      // runs from 3 to 7 and the first pixel read is row 0.
      const int64_t r0 = weight.firstRow(i), c0 = weight.firstColumn(j);
      double sum[4] = {0, 0, 0, 0}, total = 0;
      for (int t = static_cast<int>(std::max<int64_t>(0, -r0)); t < std::min<int64_t>(tapsY, SH - r0); ++t)
        for (int u = static_cast<int>(std::max<int64_t>(0, -c0)); u < std::min<int64_t>(tapsX, SW - c0); ++u) {
          const double w = weight(i, j, t, u);
          for (int k = 0; k < channels; ++k) sum[k] += w * readChannel(source, r0 + t, c0 + u, k);
          total += w;
        }
      // Without a positive weight sum there is no mean to form, and the pixel keeps the zero that
      // the caller filled in beforehand.
      if (!(total > 0)) continue;
      float value[4];
      for (int k = 0; k < channels; ++k) value[k] = static_cast<float>(sum[k] / total);
      vWriteChannels(destination, i, j, value, channels, rounding);
    }
}

}  // namespace

bool checkDownResDestination(const Kyr_Image* source, int height, int width, Kyr_Image*& destination, Kyr_Image*& made,
                             const char* unit) {
  // Stays null unless an image is allocated below, which is how the caller tells its own
  // destination from one it has to free on failure.
  made = nullptr;
  // Enlarging in either direction is refused, while an equal size is let through.
  if (!source || height <= 0 || width <= 0 || static_cast<int64_t>(source->height) < height ||
      static_cast<int64_t>(source->width) < width) {
    KYR_ERR_NEW("pgiDownResImage", KYR_ERR_MISMATCH, unit, "", 0);
    return false;
  }
  if (!destination) {
    destination = made =
        kyr_image_form_gen(nullptr, source->format, source->type, height, width,
                           kyr_image_min_stride(source->format, source->type, width, 0), 1, nullptr, 0, nullptr, 0);
    if (!destination) {
      KYR_ERR("pgiDownResImage", KYR_ERR_FAILED, unit, "", 0);
      return false;
    }
  } else if (destination->format != source->format || destination->type != source->type ||
             destination->width != static_cast<uint64_t>(width) ||
             destination->height != static_cast<uint64_t>(height)) {
    KYR_ERR_NEW("pgiDownResImage", KYR_ERR_MISMATCH, unit, "", 0);
    return false;
  }
  return true;
}

Kyr_Image* pgiDownResImage(const Kyr_Image* source, int height, int width, int method, Kyr_Image* destination,
                           float parameter) {
  Kyr_Image* made = nullptr;
  if (!checkDownResDestination(source, height, width, destination, made, kUnit)) return nullptr;
  // Stays null on every failing path, so the clean-up after the switch needs no separate flag.
  Kyr_Image* result = nullptr;
  switch (method) {
    case DOWNRES_SINC: result = pgiDownResImageSinc(source, destination, parameter); break;
    case DOWNRES_GAUSSIAN: result = pgiDownResImageGaussian(source, destination, parameter); break;
    case DOWNRES_HALVE: {
      // The products catch remainders that the integer division drops: 641 columns to 320 also
      // gives q = 2, but 320 * 2 = 640 is not 641. The one q must fit both directions.
      const uint64_t q = source->width / width;
      if (width * q != source->width || height * q != source->height || q != 2)
        KYR_ERR_NEW("pgiDownResImage", KYR_ERR_MISMATCH, kUnit, "", 0);
      // The halving releases its output when it refuses the image: refused here, the destination stays whole.
      // The trace is the one the halving would leave, with this call's own failure on top.
      else if (const int refusal = halve_size_refusal(source->format, source->type)) {
        KYR_ERR_NEW("halve_size", refusal, kUnit, "", 0);
        KYR_ERR("kyr_image_halve_size", KYR_ERR_FAILED, kUnit, "", 0);
        KYR_ERR("pgiDownResImage", KYR_ERR_FAILED, kUnit, "", 0);
      } else if (!kyr_image_halve_size(source, destination))
        KYR_ERR("pgiDownResImage", KYR_ERR_FAILED, kUnit, "", 0);
      else
        result = destination;
      break;
    }
    default: KYR_ERR_NEW("pgiDownResImage", KYR_ERR_ILLEGAL_TYPE, kUnit, "", 0); break;
  }
  // An image made here for a reduction that failed is not the caller's to free.
  if (!result && made) kyr_image_free_va(made, nullptr);
  // On success this is the destination, which the caller owns if it passed null.
  return result;
}

Kyr_Image* pgiDownResImageGaussian(const Kyr_Image* source, Kyr_Image* destination, float sigmaScale) {
  const int SW = static_cast<int>(source->width), SH = static_cast<int>(source->height);
  const int DW = static_cast<int>(destination->width), DH = static_cast<int>(destination->height);
  // Returns the tap count and sets sigma. An unchanged direction gets one tap and is not blurred.
  // Otherwise sigma grows with the reduction and the taps reach about four sigmas each way: 640 to
  // 320 with a scale of 0.5 gives sigma 1 and 2 * 4 + 1 = 9 taps.
  auto direction = [&](int S, int D, float& sigma) {
    if (S == D) return sigma = 0, 1;
    sigma = static_cast<float>(S) * sigmaScale / D;
    return 2 * static_cast<int>(4 * sigma + 0.5f) + 1;
  };
  float sigmaX = 0, sigmaY = 0;
  const int tapsX = direction(SW, DW, sigmaX), tapsY = direction(SH, DH, sigmaY);
  // The masks point into these weights, so both live until the reduction is done.
  std::vector<float> columnWeights, rowWeights;
  try {
    columnWeights.resize(static_cast<size_t>(DW) * tapsX);
    rowWeights.resize(static_cast<size_t>(DH) * tapsY);
  } catch (const std::bad_alloc&) {
    KYR_ERR_NEW("pgiDownResImageGaussian", KYR_ERR_FAILED, kUnit, "", 0);
    return nullptr;
  }
  // Declared after the weight vectors, so it is destroyed before them on every return path.
  const MaskArray columns(apCreateMasks(tapsX, DW, SW, columnWeights.data(), sigmaX), MaskArrayRelease{DW});
  if (!columns) {
    KYR_ERR("pgiDownResImageGaussian", KYR_ERR_FAILED, kUnit, "", 0);
    return nullptr;
  }
  const MaskArray rows(apCreateMasks(tapsY, DH, SH, rowWeights.data(), sigmaY), MaskArrayRelease{DH});
  if (!rows) {
    KYR_ERR("pgiDownResImageGaussian", KYR_ERR_FAILED, kUnit, "", 0);
    return nullptr;
  }
  const auto tap = [](const Kyr_Mask1D* mask, int k) { return static_cast<const float*>(mask->coefficients)[k]; };
  // Cleared before the format check, so a refused format leaves a given destination zeroed. Pixels
  // skipped below for lack of weight keep this zero.
  kyr_image_fill_zero(destination);
  const int channels = iPixelChannels(source->format);
  if (channels == 0) {
    KYR_ERR_NEW("pgiDownResImageGaussian", KYR_ERR_BAD_IMAGE_FORMAT, kUnit, "", 0);
    return nullptr;
  }
  // Every pixel type: each tap is read as a pixel record and converted to floats of the same format, and the mean
  // is converted back to the source's type.
  const uint32_t format = source->format, type = source->type;
  for (int i = 0; i < DH; ++i)
    for (int j = 0; j < DW; ++j) {
      // The source pixel holding the output centre, less half the taps. For 5 rows to 2, row 1
      // gives 15 / 4 = 3, matching the phase of 0.75 in apCreateMasks. The 64-bit product keeps
      // large sizes from overflowing.
      const int64_t r0 = (2 * int64_t(i) + 1) * SH / (2 * int64_t(DH)) - tapsY / 2;
      const int64_t c0 = (2 * int64_t(j) + 1) * SW / (2 * int64_t(DW)) - tapsX / 2;
      double sum[4] = {0, 0, 0, 0}, total = 0;
      for (int t = static_cast<int>(std::max<int64_t>(0, -r0)); t < std::min<int64_t>(tapsY, SH - r0); ++t)
        for (int u = static_cast<int>(std::max<int64_t>(0, -c0)); u < std::min<int64_t>(tapsX, SW - c0); ++u) {
          const Kyr_Pixel read =
              kyr_image_get_pix(source, static_cast<uint32_t>(r0 + t), static_cast<uint32_t>(c0 + u));
          Kyr_Pixel value{};
          int error = 0;
          if (!kyr_image_convert_pixel(&read, format, KYR_FLOAT, &value, &error)) {
            KYR_ERR("pgiDownResImageGaussian", KYR_ERR_FAILED, kUnit, "", 0);
            return nullptr;
          }
          // The two-dimensional weight is the product of the row and column taps. Neither mask is
          // normalised, so the division by total is what keeps a flat area at its own level.
          const double w = double(tap(rows[i], t)) * tap(columns[j], u);
          for (int k = 0; k < channels; ++k) sum[k] += w * value.data.f[k];
          total += w;
        }
      if (!(total > 0)) continue;
      // The mean is labelled as float in the source's format, so that the conversion back starts
      // from the right type.
      Kyr_Pixel mean{};
      mean.format = format, mean.type = KYR_FLOAT;
      for (int k = 0; k < channels; ++k) mean.data.f[k] = static_cast<float>(sum[k] / total);
      Kyr_Pixel written{};
      int error = 0;
      if (!kyr_image_convert_pixel(&mean, format, type, &written, &error) ||
          !kyr_image_set_pix(destination, static_cast<uint32_t>(i), static_cast<uint32_t>(j), &written)) {
        // A failure here leaves the rows already written in the destination.
        KYR_ERR("pgiDownResImageGaussian", KYR_ERR_FAILED, kUnit, "", 0);
        return nullptr;
      }
    }
  return destination;
}

Kyr_Image* pgiResampledSincImage(const Kyr_Image* source, const Kyr_Image* destination) {
  uint64_t x0 = 0, y0 = 0, W = 0, H = 0;
  if (!downResSincCut(*source, *destination, x0, y0, W, H)) {
    KYR_ERR_NEW("pgiResampledSincImage", KYR_ERR_MISMATCH, kUnit, "", 0);
    return nullptr;
  }
  // The very same pointer comes back with const cast away, so a caller must compare it with the
  // source before freeing it and must not write through it.
  if (W == source->width && H == source->height) return const_cast<Kyr_Image*>(source);
  Kyr_Image* cut = kyr_image_extract_q(source, static_cast<int32_t>(y0), static_cast<int32_t>(x0), H, W, source->format,
                                       source->type, 0, nullptr);
  if (!cut) KYR_ERR("pgiResampledSincImage", KYR_ERR_FAILED, kUnit, "", 0);
  return cut;
}

Kyr_Image* pgiDownResImageSinc(const Kyr_Image* source, Kyr_Image* destination, float kernelWidth) {
  Kyr_Image* cut = pgiResampledSincImage(source, destination);
  // The crop is a view of the source's rows: released through its own release, the source's never.
  const auto release = [&] {
    if (cut && cut != source) kyr_image_free_va(cut, nullptr);
  };
  Kyr_Matrix_f* M = cut ? pResampledSincMask(cut, destination, kernelWidth) : nullptr;
  if (!M) {
    KYR_ERR("pgiDownResImageSinc", KYR_ERR_FAILED, kUnit, "", 0);
    release();
    return nullptr;
  }
  // Taken from the height alone, which is enough because downResSincCut accepts only equal factors
  // in both directions.
  const int B = static_cast<int>(cut->height / destination->height);
  // Must match the computation in pResampledSincMask, since n bounds the indices into its matrix.
  // A kernel width of 7 or of 8 gives half = 4 and n = 8.
  const int half = static_cast<int>(kernelWidth / 2 + 0.5f), n = 2 * half;
  kyr_image_fill_zero(destination);
  // checkPixels records its own error. The inner test adds one for KYR_UINT only if the format was
  // accepted, so a single cause is reported.
  if (!checkPixels(source, "pgiDownResImageSinc") || source->type == KYR_UINT) {
    if (source->type == KYR_UINT && iPixelChannels(source->format) != 0)
      KYR_ERR_NEW("pgiDownResImageSinc", KYR_ERR_BAD_IMAGE_TYPE, kUnit, "", 0);
    kyr_matf_free(M);
    release();
    return nullptr;
  }
  // Places the shared matrix over the source for each output pixel; the weight ignores i and j
  // because a whole factor repeats the same geometry. With B = 4 and half = 4, output row 1 has
  // its centre at 6 and its taps on rows 2 to 9, four on each side.
  struct Weight {
    const Kyr_Matrix_f& M;
    int B, half;
    int64_t firstRow(int i) const { return int64_t(i) * B + B / 2 - half; }
    int64_t firstColumn(int j) const { return int64_t(j) * B + B / 2 - half; }
    double operator()(int, int, int a, int b) const { return M.data[a + static_cast<size_t>(b) * M.rows]; }
  } weight{*M, B, half};
  resample(cut, destination, n, n, weight, ChannelRounding::Truncate);
  kyr_matf_free(M);
  release();
  return destination;
}

bool downResSincCut(const Kyr_Image& source, const Kyr_Image& destination, uint64_t& x0, uint64_t& y0, uint64_t& W,
                    uint64_t& H) {
  const uint64_t w = destination.width, h = destination.height;
  W = source.width, H = source.height, x0 = 0, y0 = 0;
  if (w == 0 || h == 0) return false;
  // If either direction leaves a remainder, both are cut to multiples of twice the output. 1005
  // columns to 250 become 1000, starting at column 2. An odd whole factor such as 300 to 100 isn't
  // cut, and the final test refuses it.
  if (W % w != 0 || H % h != 0) {
    const uint64_t cw = W / (2 * w) * 2 * w, ch = H / (2 * h) * 2 * h;
    x0 = (W - cw) / 2, y0 = (H - ch) / 2, W = cw, H = ch;
  }
  // A source less than twice the destination in either direction leaves a crop of nothing: refused here, where a
  // crop of size 0 would go on to a factor of 0 (a division by it) and report an all-black image as a success.
  return W != 0 && H != 0 && W % (2 * w) == 0 && H % (2 * h) == 0 && W / w == H / h;
}

Kyr_Matrix_f* pResampledSincMask(const Kyr_Image* source, const Kyr_Image* destination, float kernelWidth) {
  const int B = static_cast<int>(source->height / destination->height);
  const int half = static_cast<int>(kernelWidth / 2 + 0.5f), n = 2 * half;
  Kyr_Matrix_f* M = kyr_matf_form_gen(nullptr, uint64_t(n), uint64_t(n), nullptr, 0);
  if (!M) {
    KYR_ERR("pResampledSincMask", KYR_ERR_FAILED, kUnit, "", 0);
    return nullptr;
  }
  // Every tap's offset from the output centre is a half-integer, so d is never 0. The sinc factor is formed in
  // double from the single-precision d and 0.5 / B.
  const float halfOverB = 0.5f / static_cast<float>(B);
  for (int a = 0; a < n; ++a)
    for (int b = 0; b < n; ++b) {
      // The distance is radial, so the kernel is round and can't be split into row and column
      // masks. It is also symmetric in a and b, so the storage order of the matrix doesn't change
      // the result.
      const float d = std::sqrt(float((a - half + 0.5f) * (a - half + 0.5f) + (b - half + 0.5f) * (b - half + 0.5f)));
      // t is the distance as a fraction of the kernel's radius. The Blackman window falls to 0.42
      // - 0.5 + 0.08 = 0 at t = 1, so the cut-off beyond it, which clears the matrix corners,
      // makes no step.
      const double t = 2 * d / kernelWidth;
      const double window = t < 1 ? 0.42 + 0.5 * std::cos(M_PI * t) + 0.08 * std::cos(2 * M_PI * t) : 0;
      // The sine term is sin(pi * d / B) / d, whose first zero lies at d = B. Wider kernels take
      // in negative weights, so a mean can fall outside 0 to 1. The missing scale factor cancels
      // when resample divides by the total.
      M->data[a + static_cast<size_t>(b) * n] =
          static_cast<float>(std::sin(2 * M_PI * double(halfOverB) * double(d)) / double(d) * window);
    }
  return M;
}
