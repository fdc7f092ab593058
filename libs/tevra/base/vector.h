// A general vector of doubles with value semantics that is a vision-library vector itself, so that it can be passed
// to every vector routine of that library.
#pragma once

#include <cstdint>

#include "kyrrel/linalg/matrix.h"

namespace Dlm {

class Vector : public Kyr_Vector {
 public:
  /// `count` elements, each `fill`; throws std::bad_alloc when the elements cannot be had.
  Vector(uint64_t count, double fill);
  Vector(const Vector& other);
  ~Vector();
  /// Takes the other's count and elements; assigning a vector to itself changes nothing.
  Vector& operator=(const Vector& other);

  uint64_t size() const { return rows; }
  /// The index is not checked.
  double operator[](unsigned index) const { return data[index]; }
  double& operator[](unsigned index) { return data[index]; }

 private:
  void form(uint64_t count);
};

/// a − b element by element, with a's count (b holds at least as many).
Vector operator-(const Vector& a, const Vector& b);

}  // namespace Dlm
