/*
 * Turns one colour pixel into a grey level by a weighted sum of its first three channels.
 * Templates carry the arithmetic, with the channel order and element type fixed at compile time,
 * and a macro at the end wraps them in plain functions for each layout. No state is kept, and the
 * integer members differ mainly in how they round and scale the same sum.
 */
#include "kyrrel/image/grey_weights.h"

#include <cstring>

namespace {

// The index counts channels, not bytes. Copying the bytes out lets the pixel lie at any alignment.
template <typename T>
T channel(const void* pixel, int index) {
  T v;
  std::memcpy(&v, static_cast<const unsigned char*>(pixel) + index * sizeof(T), sizeof(T));
  return v;
}

// The weights of the three colour channels in the order they lie: red first, or blue first.
template <bool kBlueFirst>
struct Order {
  // The weights add up to 256, so a grey pixel of value v sums to exactly 256 * v.
  static constexpr uint32_t kFirst = kBlueFirst ? 21 : 79, kSecond = 156, kThird = kBlueFirst ? 79 : 21;
  // These are exact binary fractions and add up to 1, so they bring no rounding of their own.
  static constexpr float kFirstF = kBlueFirst ? 0.08203125f : 0.30859375f, kSecondF = 0.609375f,
                         kThirdF = kBlueFirst ? 0.30859375f : 0.08203125f;
  static constexpr double kFirstD = kBlueFirst ? 0.08203125 : 0.30859375, kSecondD = 0.609375,
                          kThirdD = kBlueFirst ? 0.30859375 : 0.08203125;
};

template <bool kBlueFirst, typename T>
uint32_t WeightedSum(const void* pixel) {
  using O = Order<kBlueFirst>;
  // Cannot overflow: 16-bit white gives 65535 * 256 = 16776960.
  return O::kFirst * channel<T>(pixel, 0) + O::kSecond * channel<T>(pixel, 1) + O::kThird * channel<T>(pixel, 2);
}

template <bool kBlueFirst>
uint8_t UcToUc(const void* pixel) {
  return static_cast<uint8_t>((WeightedSum<kBlueFirst, uint8_t>(pixel) + 128) >> 8);
}
template <bool kBlueFirst>
uint16_t UcToUs(const void* pixel) {
  return static_cast<uint16_t>(WeightedSum<kBlueFirst, uint8_t>(pixel));
}
template <bool kBlueFirst>
uint32_t UcToUi(const void* pixel) {
  return WeightedSum<kBlueFirst, uint8_t>(pixel) << 16;
}
template <bool kBlueFirst>
uint8_t UsToUc(const void* pixel) {
  // 16-bit white comes to 256 after rounding, which the cast alone would wrap to 0, turning white
  // into black.
  const uint32_t shifted = (WeightedSum<kBlueFirst, uint16_t>(pixel) + 32768) >> 16;
  return static_cast<uint8_t>(shifted == 256 ? 255 : shifted);
}
template <bool kBlueFirst>
uint16_t UsToUs(const void* pixel) {
  // Needs no limit: white gives 16777088 >> 8 = 65535.
  return static_cast<uint16_t>((WeightedSum<kBlueFirst, uint16_t>(pixel) + 128) >> 8);
}
template <bool kBlueFirst>
float UiToF(const void* pixel) {
  using O = Order<kBlueFirst>;
  const auto unit = [pixel](int i) { return static_cast<float>(channel<uint32_t>(pixel, i)) / 4294967296.0f; };
  // The grouping fixes the order of the additions, as regrouping floating sums can change the last
  // bit.
  return (unit(0) * O::kFirstF + unit(1) * O::kSecondF) + unit(2) * O::kThirdF;
}
template <bool kBlueFirst>
float FToF(const void* pixel) {
  using O = Order<kBlueFirst>;
  // Nothing is clipped here, so values outside 0 to 1 pass through weighted.
  return (channel<float>(pixel, 0) * O::kFirstF + channel<float>(pixel, 1) * O::kSecondF) +
         channel<float>(pixel, 2) * O::kThirdF;
}
template <bool kBlueFirst>
double DToD(const void* pixel) {
  using O = Order<kBlueFirst>;
  return (channel<double>(pixel, 0) * O::kFirstD + channel<double>(pixel, 1) * O::kSecondD) +
         channel<double>(pixel, 2) * O::kThirdD;
}

}  // namespace

// The pasted names must match those the header's macro declares.
#define KYR_DEFINE_GREY_WEIGHTS(layout, blueFirst)                                            \
  uint8_t kyr_##layout##_uc_to_gl_uc(const void* pixel) { return UcToUc<blueFirst>(pixel); }  \
  uint16_t kyr_##layout##_uc_to_gl_us(const void* pixel) { return UcToUs<blueFirst>(pixel); } \
  uint32_t kyr_##layout##_uc_to_gl_ui(const void* pixel) { return UcToUi<blueFirst>(pixel); } \
  uint8_t kyr_##layout##_us_to_gl_uc(const void* pixel) { return UsToUc<blueFirst>(pixel); }  \
  uint16_t kyr_##layout##_us_to_gl_us(const void* pixel) { return UsToUs<blueFirst>(pixel); } \
  float kyr_##layout##_ui_to_gl_f(const void* pixel) { return UiToF<blueFirst>(pixel); }      \
  float kyr_##layout##_f_to_gl_f(const void* pixel) { return FToF<blueFirst>(pixel); }        \
  double kyr_##layout##_d_to_gl_d(const void* pixel) { return DToD<blueFirst>(pixel); }

// The alpha layouts share the templates of their three-channel forms, because a fourth channel
// lies after those read.
KYR_DEFINE_GREY_WEIGHTS(rgb, false)
KYR_DEFINE_GREY_WEIGHTS(rgba, false)
KYR_DEFINE_GREY_WEIGHTS(bgr, true)
KYR_DEFINE_GREY_WEIGHTS(bgra, true)
#undef KYR_DEFINE_GREY_WEIGHTS
