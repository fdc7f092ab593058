/*
 * Converts single values to and from half precision through Imath's half.
 */
#include "neural/kit/half.h"

#include <Imath/half.h>

namespace ML {

uint16_t floatToHalf(float value) { return half(value).bits(); }

float halfToFloat(uint16_t bits) {
  half value;
  value.setBits(bits);
  return float(value);
}

}  // namespace ML
