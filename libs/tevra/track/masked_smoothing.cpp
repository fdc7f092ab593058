/*
 * Smooths the pixels of an image inside a mask by repeated passes of a small cross-shaped kernel,
 * without mixing in values from outside the mask. The image is first converted to float, then each
 * pass splits its rows into bands that run on the worker pool, reading one buffer and writing
 * another. The two buffers swap roles after each pass, so a pass must be complete before the next
 * starts. The number of passes sets the strength, and a Gaussian sigma can be turned into that
 * number.
 */
#include "tevra/track/masked_smoothing.h"

#include <cmath>
#include <new>
#include <vector>

#include "kyrrel/image/image_extract.h"
#include "kyrrel/linalg/kyr_err.h"
#include "tevra/common/threaded_worker.h"

namespace {

constexpr const char* kUnit = "halden/track/homog_track";

// A null mask counts as set everywhere. There is no range check, so callers test the row and
// column against the image border first.
bool maskSet(const Kyr_Image* mask, int64_t row, int64_t column) {
  return !mask || kyr_bit_array_get(&mask->bit_rows[row], static_cast<uint32_t>(column)) != 0;
}

int channelCount(uint32_t format) {
  switch (format) {
    case KYR_FORMAT_GREY: return 1;
    case KYR_FORMAT_RGB: return 3;
    case KYR_FORMAT_RGBA: return 4;
    default: return 0;
  }
}

template <class T>
void smoothBand(const SmoothingBand& band, int channels) {
  const T third = T(1) / T(3), sixth = T(1) / T(6), twoThirds = T(2) / T(3);
  const Kyr_Image* S = band.source;
  const Kyr_Image* M = band.mask;
  const int64_t H = static_cast<int64_t>(S->height), W = static_cast<int64_t>(S->width);
  const auto at = [&](int64_t i, int64_t j, int c) {
    return reinterpret_cast<const T*>(kyr_image_row(S, static_cast<uint64_t>(i)))[j * channels + c];
  };
  for (int64_t i = band.firstRow; i < band.firstRow + band.rows; ++i) {
    T* out = reinterpret_cast<T*>(kyr_image_row(band.destination, static_cast<uint64_t>(i)));
    for (int64_t j = band.firstColumn; j < band.firstColumn + band.columns; ++j) {
      const bool inner = maskSet(M, i, j);
      // An axis takes part only when both its neighbours exist and are in the mask. Dropping the
      // whole axis keeps the kernel symmetric, so the region's edge doesn't pull values to one
      // side.
      const bool vertical = inner && i > 0 && i < H - 1 && maskSet(M, i - 1, j) && maskSet(M, i + 1, j);
      const bool horizontal = inner && j > 0 && j < W - 1 && maskSet(M, i, j - 1) && maskSet(M, i, j + 1);
      for (int c = 0; c < channels; ++c) {
        // A pixel with no usable axis, which includes those outside the mask, is copied unchanged.
        // The weights sum to 1 in each case: 1/3 + 4/6 with both axes, 2/3 + 2/6 with one.
        T value = at(i, j, c);
        if (vertical && horizontal)
          value = at(i, j, c) * third + (at(i - 1, j, c) + at(i + 1, j, c) + at(i, j - 1, c) + at(i, j + 1, c)) * sixth;
        else if (vertical)
          value = at(i, j, c) * twoThirds + (at(i - 1, j, c) + at(i + 1, j, c)) * sixth;
        else if (horizontal)
          value = at(i, j, c) * twoThirds + (at(i, j - 1, c) + at(i, j + 1, c)) * sixth;
        out[j * channels + c] = value;
      }
    }
  }
}

}  // namespace

Kyr_Bool gbSmoothImage(void* argument) {
  const auto& band = *static_cast<const SmoothingBand*>(argument);
  const int channels = channelCount(band.source->format);
  if (channels && band.source->type == KYR_FLOAT) {
    smoothBand<float>(band, channels);
    return 1;
  }
  if (channels && band.source->type == KYR_DOUBLE) {
    smoothBand<double>(band, channels);
    return 1;
  }
  KYR_ERR_NEW("gbSmoothImage", KYR_ERR_BAD_TYPE, kUnit, "", 0);
  return 0;
}

Kyr_Image* pgiSmoothImage(const Kyr_Image* image, const Kyr_Image* mask, int passes, Kyr_Image* destination,
                          Kyr_Image* scratch, const HaldenCallbackStruct* callbacks) {
  Kyr_Image* result =
      kyr_image_extract_q(image, 0, 0, image->height, image->width, image->format, KYR_FLOAT, 1, destination);
  if (!result) {
    KYR_ERR("pgiSmoothImage", KYR_ERR_FAILED, kUnit, "", 0);
    return nullptr;
  }
  // Images the caller passed in stay the caller's; just those made here are freed.
  const auto release = [&](Kyr_Image* other) {
    if (other && other != scratch) kyr_image_free_va(other, nullptr);
    if (result != destination) kyr_image_free_va(result, nullptr);
  };
  Kyr_Image* other = result->copy_func(result, scratch);
  if (!other) {
    release(nullptr);
    return nullptr;
  }
  const uint32_t n = uiHaldenPieceCount(callbacks);
  std::vector<SmoothingBand> bands;
  try {
    bands.resize(n);
  } catch (const std::bad_alloc&) {
    KYR_ERR_NEW("pgiSmoothImage", KYR_ERR_NO_MEMORY, kUnit, "", static_cast<int>(n * sizeof(SmoothingBand)));
    release(other);
    return nullptr;
  }
  const uint64_t H = result->height;
  for (uint32_t k = 0; k < n; ++k) {
    // Neighbouring bands share their bounds, so the rows are covered once without gaps: 10 rows in
    // 4 bands start at 0, 2, 5 and 7.
    const uint64_t first = k * H / n, last = (k + 1) * H / n;
    bands[k] = {result,
                mask,
                other,
                0,
                static_cast<int>(first),
                static_cast<int>(result->width),
                static_cast<int>(last - first)};
  }
  for (int pass = 0; pass < passes; ++pass) {
    if (!gbThreadedWorkerPoolRunAll(gbSmoothImage, bands.data(), sizeof(SmoothingBand), n, callbacks)) {
      KYR_ERR("pgiSmoothImage", KYR_ERR_FAILED, kUnit, "", 0);
      release(other);
      return nullptr;
    }
    // The newest values are now in the old destination, which becomes the next pass's source.
    for (SmoothingBand& band : bands) std::swap(const_cast<Kyr_Image*&>(band.source), band.destination);
  }
  // After an odd number of passes the newest values lie in the second buffer and must be copied
  // back; after an even number, zero included, they are already in the result.
  if (passes % 2 == 1 && !other->copy_func(other, result)) {
    KYR_ERR("pgiSmoothImage", KYR_ERR_FAILED, kUnit, "", 0);
    release(other);
    return nullptr;
  }
  if (other != scratch) kyr_image_free_va(other, nullptr);
  return result;
}

// One pass has variance 2 x 1/6 = 1/3 along each axis and variances add, so sigma needs 3 sigma^2
// passes: 2 gives 12, while 0.4 gives 0.48, rounded to no smoothing.
int smoothingPassesForSigma(double sigma) { return sigma > 0 ? static_cast<int>(std::lround(3 * sigma * sigma)) : 0; }
