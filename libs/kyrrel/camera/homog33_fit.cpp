/*
 * Fits a homography in two stages that share the caller's eigen system and equation counter: each
 * weighted point pair adds two nine-term rows, then the solve takes the first eigenvector as H,
 * row by row.
 */
#include "kyrrel/camera/homog33_fit.h"

#include "kyrrel/linalg/kyr_err.h"

namespace {
constexpr const char* kFile = "homog33_fit";
}

Kyr_Bool kyr_homog33_increment_p(Kyr_SymEigen* system, const Kyr_Vector3* X, const Kyr_Vector3* x, double scale,
                                 int* equations) {
  // x1·(h3·X) − x3·(h1·X) = 0 and x2·(h3·X) − x3·(h2·X) = 0.
  if (!kyr_symeigen_increment(system, scale, -x->z * X->x, -x->z * X->y, -x->z * X->z, 0.0, 0.0, 0.0, x->x * X->x,
                              x->x * X->y, x->x * X->z) ||
      !kyr_symeigen_increment(system, scale, 0.0, 0.0, 0.0, -x->z * X->x, -x->z * X->y, -x->z * X->z, x->y * X->x,
                              x->y * X->y, x->y * X->z)) {
    KYR_ERR("kyr_homog33_increment_p", KYR_ERR_FAILED, kFile, "", 0);
    return 0;
  }
  if (equations) *equations += 2;
  return 1;
}

Kyr_Bool kyr_homog33_solve(Kyr_SymEigen* system, int equations, Kyr_Matrix33* H) {
  // H has nine entries but no fixed scale, so eight equations are needed: four pairs pass with 8,
  // three stop at 6.
  if (equations < 8) {
    KYR_ERR_NEW("kyr_homog33_solve", KYR_ERR_FAILED, kFile, "not enough equations", 0);
    return 0;
  }
  if (!kyr_symeigen_solve(system)) {
    KYR_ERR("kyr_homog33_solve", KYR_ERR_FAILED, kFile, "", 0);
    return 0;
  }
  const double* h = system->eigenvectors.data;  // column 0 first
  *H = {h[0], h[1], h[2], h[3], h[4], h[5], h[6], h[7], h[8]};
  return 1;
}
