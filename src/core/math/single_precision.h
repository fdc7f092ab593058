// Rounding to single precision where the result is kept, or worked on further, in double precision.
//
// Write such a rounding with these functions, never as `double(float(x))`. g++ 12 takes the lane count of a vector
// type for the width of its elements, so when its optimiser packs two neighbouring roundings into one vector (the
// two members of a point, say) it counts the narrowing to float as exact and drops it together with the widening
// back: an optimised build then keeps the unrounded double while a build without vectorisation rounds. An empty
// assembler statement that takes and gives back the float leaves the optimiser nothing to pack across.
#pragma once

#include "core/math/vector.h"

/// The float nearest to `value`.
inline float RoundedToSingle(double value) {
  float single = static_cast<float>(value);
  asm("" : "+x"(single));
  return single;
}

/// Each component rounded to the nearest float.
inline MvPoint RoundedToSingle(const MvPoint& point) { return {RoundedToSingle(point.x), RoundedToSingle(point.y)}; }
inline Vector RoundedToSingle(const Vector& vector) {
  return {RoundedToSingle(vector.x), RoundedToSingle(vector.y), RoundedToSingle(vector.z)};
}
