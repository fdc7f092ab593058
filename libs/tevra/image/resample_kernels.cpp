/*
 * Each sampling method is written once as a template over the pixel type, and a macro turns it
 * into the named functions that the header declares. A caller fills a table for one method with
 * initResampleOps, then gets the function and scale for its pixel type from pickResampleKernel.
 * The kernels do no bounds checks, so the caller must keep the whole footprint inside the image.
 * The Lanczos kernels take their weights from a sinc table that is built on first use and shared
 * by all threads.
 */
#include "tevra/image/resample_kernels.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "kyrrel/image/image.h"

namespace {

constexpr float kPi = 3.14159265f;
constexpr int kSincSteps = 256;  // table entries per unit of distance
// At 256 steps per unit the table covers distances from 0 up to just under 4, the reach of the
// widest window.
constexpr int kSincEntries = 1024;

/// The table holds its values to six decimal places.
const std::array<float, kSincEntries>& sincTable() {
  // Initialisation of a local static runs once even when several threads arrive together, so no
  // lock is needed.
  static const std::array<float, kSincEntries> table = [] {
    std::array<float, kSincEntries> t{};
    // Set by hand because the formula would divide 0 by 0 here.
    t[0] = 1;
    for (int i = 1; i < kSincEntries; ++i) {
      const double a = M_PI * i / kSincSteps;
      // Rounding also turns the tiny residue of sin at whole distances into an exact 0, for
      // instance at entry 256; entry 128 becomes 0.63662.
      t[i] = static_cast<float>(std::round(std::sin(a) / a * 1e6) / 1e6);
    }
    return t;
  }();
  return table;
}

template <typename T>
T valueAt(const void* pixels, int channels, int stride, int64_t row, int64_t column, int k) {
  // The stride counts bytes while the column counts values: with 3 channels, channel 1 of column 5
  // is value 16 of its row.
  const auto* rowStart = static_cast<const unsigned char*>(pixels) + row * stride;
  return reinterpret_cast<const T*>(rowStart)[column * channels + k];
}

template <typename T>
void point(const void* pixels, int channels, int stride, float* out, float x, float y, float scale) {
  // The cast drops the fraction rather than rounding, so x = 2.7 reads column 2.
  const auto row = static_cast<int64_t>(y), column = static_cast<int64_t>(x);
  for (int k = 0; k < channels; ++k)
    out[k] = scale * static_cast<float>(valueAt<T>(pixels, channels, stride, row, column, k));
}

template <typename T>
void bilinear(const void* pixels, int channels, int stride, float* out, float x, float y, float scale) {
  // The four weights add up to 1: x = 2.25 and y = 4.5 give 0.375, 0.125, 0.375 and 0.125. The
  // next row and column are read even when their weight is 0, so they must exist at whole
  // positions too. The result is not clamped.
  const float X = std::floor(x), Y = std::floor(y);
  const float fx = x - X, fy = y - Y;
  const auto r = static_cast<int64_t>(Y), c = static_cast<int64_t>(X);
  for (int k = 0; k < channels; ++k) {
    auto v = [&](int64_t dr, int64_t dc) {
      return static_cast<float>(valueAt<T>(pixels, channels, stride, r + dr, c + dc, k));
    };
    out[k] =
        scale * ((1 - fx) * (1 - fy) * v(0, 0) + fx * (1 - fy) * v(0, 1) + (1 - fx) * fy * v(1, 0) + fx * fy * v(1, 1));
  }
}

// The product of two sincs, cut to 0 from distance a outwards. With a = 2 and d = 0.5 it is
// 0.63662 * 0.900316, about 0.573.
float lanczosWeight(float d, int a) {
  if (!(d > -a && d < a)) return 0;
  return fResampleSinc(d) * fResampleSinc(d / static_cast<float>(a));
}

/// A normalised Lanczos window of half-width A; the result is clamped to [0, 1], float pixels included, because
/// the window's negative lobes overshoot at edges.
template <typename T, int A>
void lanczos(const void* pixels, int channels, int stride, float* out, float x, float y, float scale) {
  const float X = std::floor(x), Y = std::floor(y);
  const auto r = static_cast<int64_t>(Y), c = static_cast<int64_t>(X);
  // The window is separable, so the weights are worked out once per axis and reused for every
  // channel.
  float wy[2 * A], wx[2 * A];
  for (int t = -A + 1; t <= A; ++t) {
    wy[t + A - 1] = lanczosWeight(Y - y + static_cast<float>(t), A);
    // The argument is the signed distance from x to column c + t. With A = 2 and x = 5.25, columns
    // 4 to 7 lie at -1.25, -0.25, 0.75 and 1.75.
    wx[t + A - 1] = lanczosWeight(X - x + static_cast<float>(t), A);
  }
  for (int k = 0; k < channels; ++k) {
    float sum = 0, weights = 0;
    for (int ty = 0; ty < 2 * A; ++ty)
      for (int tx = 0; tx < 2 * A; ++tx) {
        const float w = wy[ty] * wx[tx];
        sum += w * static_cast<float>(valueAt<T>(pixels, channels, stride, r + ty - A + 1, c + tx - A + 1, k));
        weights += w;
      }
    // The sampled weights do not add up to exactly 1: halfway between pixels with A = 2 they sum
    // to about 1.019 per axis. Without the division flat areas would change brightness with the
    // position.
    out[k] = std::clamp(scale * sum / weights, 0.0f, 1.0f);
  }
}

}  // namespace

float fResampleSinc(float d) {
  const float m = std::fabs(d) * kSincSteps;
  // Round to nearest with an exact half rounding down.
  const float index = std::ceil(m - 0.5f);
  // Only the window of half-width 4 can go past the table, for distances within about 0.002 of 4.
  if (index < kSincEntries) return sincTable()[static_cast<int>(index)];
  if (d == 0) return 1;
  return std::sin(kPi * d) / (kPi * d);
}

// Template must take the pixel type as its only parameter, which is why the Lanczos wrappers below
// fix the half-width first.
#define MV_RESAMPLE_FAMILY(Name, Template)                                             \
  void Name##_uc(const void* p, int ch, int st, float* o, float x, float y, float s) { \
    Template<unsigned char>(p, ch, st, o, x, y, s);                                    \
  }                                                                                    \
  void Name##_us(const void* p, int ch, int st, float* o, float x, float y, float s) { \
    Template<unsigned short>(p, ch, st, o, x, y, s);                                   \
  }                                                                                    \
  void Name##_ui(const void* p, int ch, int st, float* o, float x, float y, float s) { \
    Template<unsigned int>(p, ch, st, o, x, y, s);                                     \
  }                                                                                    \
  void Name##_f(const void* p, int ch, int st, float* o, float x, float y, float s) {  \
    Template<float>(p, ch, st, o, x, y, s);                                            \
  }

namespace {
template <typename T>
void lanczos2(const void* p, int ch, int st, float* o, float x, float y, float s) {
  lanczos<T, 2>(p, ch, st, o, x, y, s);
}
template <typename T>
void lanczos3(const void* p, int ch, int st, float* o, float x, float y, float s) {
  lanczos<T, 3>(p, ch, st, o, x, y, s);
}
template <typename T>
void lanczos4(const void* p, int ch, int st, float* o, float x, float y, float s) {
  lanczos<T, 4>(p, ch, st, o, x, y, s);
}
}  // namespace

// Expanded outside the unnamed namespace, since the header declares these functions for other
// units.
MV_RESAMPLE_FAMILY(resamplePoint, point)
MV_RESAMPLE_FAMILY(resampleBilinear, bilinear)
MV_RESAMPLE_FAMILY(resampleLanczos2, lanczos2)
MV_RESAMPLE_FAMILY(resampleLanczos3, lanczos3)
MV_RESAMPLE_FAMILY(resampleLanczos4, lanczos4)

#undef MV_RESAMPLE_FAMILY

void initResampleOps(ResampleOps* ops, int kind) {
  switch (kind) {
    // Point sampling reads a single pixel but reports radius 1, the same as bilinear.
    case RESAMPLE_POINT:
      *ops = {resamplePoint_uc, resamplePoint_us, resamplePoint_ui, resamplePoint_f, 1, kind};
      return;
    case RESAMPLE_BILINEAR:
      *ops = {resampleBilinear_uc, resampleBilinear_us, resampleBilinear_ui, resampleBilinear_f, 1, kind};
      return;
    case RESAMPLE_LANCZOS2:
      *ops = {resampleLanczos2_uc, resampleLanczos2_us, resampleLanczos2_ui, resampleLanczos2_f, 2, kind};
      return;
    case RESAMPLE_LANCZOS3:
      *ops = {resampleLanczos3_uc, resampleLanczos3_us, resampleLanczos3_ui, resampleLanczos3_f, 3, kind};
      return;
    case RESAMPLE_LANCZOS4:
      *ops = {resampleLanczos4_uc, resampleLanczos4_us, resampleLanczos4_ui, resampleLanczos4_f, 4, kind};
      return;
    // The kind stored here equals RESAMPLE_POINT, so an empty table is recognised by its null
    // kernels or radius 0, not by its kind.
    default: *ops = {nullptr, nullptr, nullptr, nullptr, 0, 0};
  }
}

ResampleKernel pickResampleKernel(const ResampleOps& ops, uint32_t type, float* scale) {
  switch (type) {
    case KYR_UCHAR: *scale = 0.003921569f; return ops.kernel_uc;
    case KYR_USHORT: *scale = 1.0f / 65535.0f; return ops.kernel_us;
    // The largest value, 4294967295, becomes 2^32 when converted to float, so it still maps to
    // exactly 1.
    case KYR_UINT: *scale = 1.0f / 4294967296.0f; return ops.kernel_ui;
    case KYR_FLOAT: *scale = 1; return ops.kernel_f;
    // Signed and double pixels end up here. Test the returned pointer rather than the scale: an
    // empty table gives a null kernel with a nonzero scale.
    default: *scale = 0; return nullptr;
  }
}
