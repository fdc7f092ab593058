// IEEE half-precision values as 16-bit patterns.
#pragma once

#include <cstdint>

namespace ML {

/// The nearest half-precision value, ties to even; infinities and NaN stay what they are.
uint16_t floatToHalf(float value);
float halfToFloat(uint16_t half);

}  // namespace ML
