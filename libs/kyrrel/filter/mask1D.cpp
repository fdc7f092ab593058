/*
 * Builds, copies and frees one-dimensional convolution masks, and fills symmetric ones with
 * normalised Gaussian coefficients. The record and its coefficient array have separate ownership
 * flags: kyr_mask1D_form_gen sets them and kyr_mask1D_free acts on them. Symmetric and
 * antisymmetric masks store one half, and stored_count gives the length that allocation and
 * copying share.
 */
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "kyrrel/filter/filter.h"
#include "kyrrel/linalg/kyr_err.h"

namespace {
constexpr const char* kFile = "mask1D";

int element_size(uint32_t type) {
  switch (type) {
    case KYR_UCHAR: return 1;
    case KYR_USHORT: return 2;
    case KYR_INT:
    case KYR_FLOAT: return 4;
    case KYR_DOUBLE: return 8;
    default: return 0;
  }
}

// Size 5 stores 3 symmetric coefficients (the centre and one side), 2 antisymmetric or 5 general
// ones. An unknown format gives -1, because 0 is a real count: an antisymmetric mask of size 1.
int64_t stored_count(uint32_t format, int32_t size) {
  auto half = static_cast<uint32_t>(size) / 2;
  switch (format) {
    case KYR_MASK_SYMMETRIC: return half + 1;
    case KYR_MASK_ANTISYMMETRIC: return half;
    case KYR_MASK_GENERAL: return static_cast<uint32_t>(size);
    default: return -1;
  }
}
}  // namespace

Kyr_Mask1D* kyr_mask1D_form_gen(Kyr_Mask1D* mask, uint32_t format, uint32_t type, void* data, int32_t size) {
  bool allocated = false;
  if (!mask) {
    mask = static_cast<Kyr_Mask1D*>(std::calloc(1, sizeof(Kyr_Mask1D)));
    if (!mask) {
      KYR_ERR_NEW("kyr_mask1D_form_gen", KYR_ERR_NO_MEMORY, kFile, "", static_cast<int>(sizeof(Kyr_Mask1D)));
      return nullptr;
    }
    allocated = true;
  }
  mask->owns_record = allocated;
  auto fail = [&](int code) -> Kyr_Mask1D* {
    KYR_ERR_NEW("kyr_mask1D_form_gen", code, kFile, "", 0);
    if (allocated) std::free(mask);
    return nullptr;
  };
  int bytes = element_size(type);
  if (!bytes) return fail(KYR_ERR_ILLEGAL_TYPE);
  // The caller's array is borrowed, so it must hold the stored count of this format and size and
  // outlive the mask.
  if (data) {
    mask->coefficients = data;
    mask->owns_coefficients = 0;
  } else {
    int64_t count = stored_count(format, size);
    if (count < 0) return fail(KYR_ERR_ILLEGAL_TYPE);
    mask->capacity = static_cast<uint32_t>(count);
    // malloc(0) may return null, which would read as a lack of memory, so an empty mask still asks
    // for one byte.
    mask->coefficients = std::malloc(count ? count * bytes : 1);
    if (!mask->coefficients) return fail(KYR_ERR_NO_MEMORY);
    mask->owns_coefficients = 1;
  }
  mask->format = format;
  mask->type = type;
  mask->size = size;
  return mask;
}

// Writes into the array dest already has: dest must be of the source's type and have room for its
// stored count.
Kyr_Bool kyr_mask1D_copy_q(const Kyr_Mask1D* source, Kyr_Mask1D* dest) {
  if (!element_size(source->type)) {
    KYR_ERR_NEW("kyr_mask1D_copy_q", KYR_ERR_ILLEGAL_TYPE, kFile, "convolution mask", 0);
    return 0;
  }
  int64_t count = stored_count(source->format, source->size);
  if (count < 0) {
    KYR_ERR_NEW("kyr_mask1D_copy_q", KYR_ERR_ILLEGAL_TYPE, kFile, "convolution mask format", 0);
    return 0;
  }
  if (count > 0) std::memcpy(dest->coefficients, source->coefficients, count * element_size(source->type));
  dest->format = source->format;
  dest->size = source->size;
  return 1;
}

Kyr_Bool kyr_mask1D_free(Kyr_Mask1D* mask) {
  if (mask->owns_coefficients) {
    if (!element_size(mask->type)) {
      KYR_ERR_NEW("kyr_mask1D_free", KYR_ERR_ILLEGAL_TYPE, kFile, "convolution mask type", 0);
      return 0;
    }
    std::free(mask->coefficients);
  }
  if (mask->owns_record) std::free(mask);
  return 1;
}

// The centre plus twice each side coefficient totals scale. Size 3 with sigma 1 and scale 1 has
// e(1) = 0.6065 and sum 2.2131, so it stores 0.4519 and 0.2741.
Kyr_Mask1D* kyr_gauss_mask_new(uint32_t type, double sigma, int32_t size, double scale, void* data) {
  Kyr_Mask1D* mask = kyr_mask1D_form_gen(nullptr, KYR_MASK_SYMMETRIC, type, data, size);
  if (!mask) {
    KYR_ERR("kyr_gauss_mask_new", KYR_ERR_FAILED, kFile, "", 0);
    return nullptr;
  }
  int32_t h = size / 2;
  double s2 = sigma * sigma;
  auto e = [&](int i) { return std::exp((-0.5 * i) * i / s2); };
  switch (type) {
    case KYR_DOUBLE: {
      auto* c = static_cast<double*>(mask->coefficients);
      c[0] = 1;
      double sum = 1;
      // Summing from the outermost coefficient inward adds the small terms first, which loses less
      // to rounding.
      for (int i = h; i >= 1; --i) {
        c[i] = e(i);
        sum = (c[i] + c[i]) + sum;
      }
      double d = sum / scale;
      for (int i = h; i >= 0; --i) c[i] /= d;
      break;
    }
    case KYR_FLOAT: {
      auto* c = static_cast<float*>(mask->coefficients);
      c[0] = 1;
      float sum = 1;
      for (int i = h; i >= 1; --i) {
        c[i] = static_cast<float>(e(i));
        sum = (c[i] + c[i]) + sum;
      }
      float d = sum / static_cast<float>(scale);
      for (int i = h; i >= 0; --i) c[i] /= d;
      break;
    }
    // Integer masks round each coefficient to nearest by itself, so their total can miss scale
    // slightly. Size 3, sigma 1, scale 256 gives 116 and 70, and here 116 + 2 × 70 is exactly 256.
    default: {
      double sum = 1;
      for (int i = h; i >= 1; --i) sum += 2 * e(i);
      double d = sum / scale;
      auto store = [&](int i, double v) {
        auto q = static_cast<int32_t>(v / d + 0.5);
        if (type == KYR_INT) static_cast<int32_t*>(mask->coefficients)[i] = q;
        if (type == KYR_USHORT) static_cast<uint16_t*>(mask->coefficients)[i] = static_cast<uint16_t>(q);
        if (type == KYR_UCHAR) static_cast<uint8_t*>(mask->coefficients)[i] = static_cast<uint8_t>(q);
      };
      store(0, 1);
      for (int i = h; i >= 1; --i) store(i, e(i));
      break;
    }
  }
  return mask;
}
