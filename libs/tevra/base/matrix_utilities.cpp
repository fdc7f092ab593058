/*
 * Transposes 3 x 3 matrices, converts them between double and float, and gives access to an
 * element by row and column. Both matrix33Element overloads go through elementOf, which holds the
 * only range check.
 */
#include "tevra/base/matrix_utilities.h"

#include <stdexcept>

namespace Dlm {

namespace {
/// The element at (row, column), found by its member: the members are separate fields, not an array.
template <typename Matrix>
auto& elementOf(Matrix& m, int row, int column) {
  // Must precede the switch: (0, 5) would otherwise also give 5 and pass for (1, 2), which is yz.
  if (row < 0 || row > 2 || column < 0 || column > 2) throw std::out_of_range("index for KyrMatrix is out of range!");
  switch (3 * row + column) {
    case 0: return m.xx;
    case 1: return m.xy;
    case 2: return m.xz;
    case 3: return m.yx;
    case 4: return m.yy;
    case 5: return m.yz;
    case 6: return m.zx;
    case 7: return m.zy;
    default: return m.zz;
  }
}
}  // namespace

Kyr_Matrix33 transposeMatrix33(const Kyr_Matrix33& m) { return {m.xx, m.yx, m.zx, m.xy, m.yy, m.zy, m.xz, m.yz, m.zz}; }

double matrix33Element(const Kyr_Matrix33& m, int row, int column) { return elementOf(m, row, column); }
// The reference points into the caller's matrix, so assigning to it changes m.
double& matrix33Element(Kyr_Matrix33& m, int row, int column) { return elementOf(m, row, column); }

Kyr_Matrix33 matrix33FromFloat(const Kyr_Matrix33_f& m) {
  return {m.xx, m.xy, m.xz, m.yx, m.yy, m.yz, m.zx, m.zy, m.zz};
}

// Narrowing to float rounds, so a round trip through matrix33FromFloat need not restore the
// original doubles.
Kyr_Matrix33_f matrix33ToFloat(const Kyr_Matrix33& m) {
  return {static_cast<float>(m.xx), static_cast<float>(m.xy), static_cast<float>(m.xz),
          static_cast<float>(m.yx), static_cast<float>(m.yy), static_cast<float>(m.yz),
          static_cast<float>(m.zx), static_cast<float>(m.zy), static_cast<float>(m.zz)};
}

}  // namespace Dlm
