#include "tevra/base/vector.h"

#include <algorithm>
#include <new>

namespace Dlm {

void Vector::form(uint64_t count) {
  if (!kyr_vec_form_gen(this, count, nullptr, 0)) throw std::bad_alloc();
}

Vector::Vector(uint64_t count, double fill) : Kyr_Vector{} {
  form(count);
  std::fill_n(data, count, fill);
}

Vector::Vector(const Vector& other) : Kyr_Vector{} {
  form(other.rows);
  std::copy_n(other.data, other.rows, data);
}

Vector::~Vector() { kyr_vec_free(this); }

Vector& Vector::operator=(const Vector& other) {
  if (this == &other) return *this;
  kyr_vec_free(this);
  static_cast<Kyr_Vector&>(*this) = Kyr_Vector{};
  form(other.rows);
  std::copy_n(other.data, other.rows, data);
  return *this;
}

Vector operator-(const Vector& a, const Vector& b) {
  // The result releases its elements itself should anything below throw.
  Vector result(a.size(), 0.0);
  for (uint64_t i = 0; i < a.size(); ++i)
    result[static_cast<unsigned>(i)] = a[static_cast<unsigned>(i)] - b[static_cast<unsigned>(i)];
  return result;
}

}  // namespace Dlm
