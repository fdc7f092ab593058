// Homography fit by the direct linear method: each correspondence (X, x) with x ∝ H·X adds two equations in the nine
// entries of H to a 9×9 scatter matrix, and H is the eigenvector of its smallest eigenvalue (unit length, the
// solver's sign). Coordinates enter as given; nothing is normalised.
#pragma once

#include "kyrrel/linalg/decompose.h"
#include "kyrrel/linalg/fixed_matrix.h"

/// Adds the two equations of one correspondence with weight `scale`; the counter, when given, grows by 2.
Kyr_Bool kyr_homog33_increment_p(Kyr_SymEigen* system, const Kyr_Vector3* X, const Kyr_Vector3* x, double scale,
                                 int* equations);
/// Solves for H from at least 8 equations.
Kyr_Bool kyr_homog33_solve(Kyr_SymEigen* system, int equations, Kyr_Matrix33* H);
