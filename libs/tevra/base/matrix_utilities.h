// Small helpers over the vision library's 3 x 3 matrices.
#pragma once

#include "kyrrel/linalg/fixed_matrix.h"

namespace Dlm {

Kyr_Matrix33 transposeMatrix33(const Kyr_Matrix33& m);
/// The element at (row, column); a row or column outside 0 to 2 throws std::out_of_range.
double matrix33Element(const Kyr_Matrix33& m, int row, int column);
double& matrix33Element(Kyr_Matrix33& m, int row, int column);
Kyr_Matrix33 matrix33FromFloat(const Kyr_Matrix33_f& m);
Kyr_Matrix33_f matrix33ToFloat(const Kyr_Matrix33& m);

}  // namespace Dlm
