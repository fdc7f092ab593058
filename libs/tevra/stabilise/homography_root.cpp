/*
 * Raises 3x3 matrices to fractional powers and splits homographies into components that can be
 * blended. For powers, bMatrix33GeneralRootInit fills a table with repeated square roots of A, and
 * bMatrix33GeneralRoot multiplies the needed ones together on demand, so Init must have succeeded
 * first. The other half does not use that table: decomposeHomography yields components,
 * blendHomographyDecompositions mixes two sets, and composeHomography builds a matrix from the
 * result, given the same reference angle. Failures leave a KYR_ERR record and return 0 or false.
 */
#include "tevra/stabilise/homography_root.h"

#include <cmath>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "kyrrel/linalg/kyr_err.h"
#include "tevra/base/logger.h"

namespace {
constexpr const char* kUnit = "halden/stabilise/matrix_square_root";
constexpr const char* kDecompositionUnit = "halden/stabilise/smooth_homographies";

// Returns a + scale * b. It walks the nine elements from xx as one array, so it relies on the
// matrix being nine consecutive doubles.
Kyr_Matrix33 add(const Kyr_Matrix33& a, const Kyr_Matrix33& b, double scale) {
  const double* x = &a.xx;
  const double* y = &b.xx;
  Kyr_Matrix33 out;
  double* o = &out.xx;
  for (int i = 0; i < 9; ++i) o[i] = x[i] + scale * y[i];
  return out;
}

// Builds powers[i] from the set bits of i, lowest first. With 3 levels, i = 6 takes bit 1,
// recurses for rest = 4, and gets A^(4/8) * A^(2/8). The caller passes a depth at or below the
// lowest set bit, and filled[0] must be set, because it ends the recursion and the bit search
// would find nothing in 0.
void vMatrix33GeneralRootFillPower(Matrix33GeneralRoot& table, unsigned i, unsigned depth) {
  if (table.filled[i]) return;
  unsigned d = depth;
  while (!(i & (1u << d))) ++d;
  const unsigned rest = i - (1u << d);
  vMatrix33GeneralRootFillPower(table, rest, d + 1);
  table.powers[i] = kyr_mat33_rmult33_s(table.powers[rest], table.roots[d]);
  table.filled[i] = 1;
}
}  // namespace

// Each pass replaces Y by (Y + Y^-1 A) / 2, written as Y plus half the difference. For A = 4I the
// diagonal runs 1, 2.5, 2.05, 2.0006. X is written only on success, so it may be the same matrix
// as A.
Kyr_Bool bMatrix33SquareRoot(const Kyr_Matrix33* A, Kyr_Matrix33* X) {
  Kyr_Matrix33 Y = kyr_mat33_ident_s(), Yi;
  if (!kyr_mat33_invert_q(&Y, &Yi, nullptr)) return 0;
  for (int test = 0;; ++test) {
    const Kyr_Matrix33 YiA = kyr_mat33_rmult33_s(Yi, *A);
    const Kyr_Matrix33 E = add(YiA, Y, -1.0);
    Kyr_Matrix33 half;
    const double* e = &E.xx;
    double* h = &half.xx;
    double squares = 0;
    for (int i = 0; i < 9; ++i) {
      h[i] = e[i] / 2;
      squares += h[i] * h[i];
    }
    // The sum of squares is compared, so this stops once the pending correction has a Frobenius
    // norm below 1e-6.
    if (squares < 1e-12) {
      *X = Y;
      return 1;
    }
    // The 1001st test fails: at most 1000 updates are made.
    if (test == 1000) {
      KYR_ERR_NEW("bMatrix33SquareRoot", KYR_ERR_NO_SOLUTION, kUnit, "", 0);
      return 0;
    }
    Y = add(Y, half, 1.0);
    // A singular iterate: the inversion registers its own record, this one goes on top.
    if (!kyr_mat33_invert_q(&Y, &Yi, nullptr)) {
      KYR_ERR("bMatrix33SquareRoot", KYR_ERR_FAILED, kUnit, "", 0);
      return 0;
    }
  }
}

Kyr_Bool bMatrix33GeneralRootInit(const Kyr_Matrix33* A, unsigned levels, Matrix33GeneralRoot* table) {
  // More than 20 levels would ask for 2^levels + 1 powers (the count overflows at 32): refused as an argument.
  if (!A || !table || levels > 20) {
    KYR_ERR_NEW("bMatrix33GeneralRootInit", KYR_ERR_ILLEGAL_ARG, kUnit, "", 0);
    return 0;
  }
  const unsigned N = 1u << levels;
  table->levels = levels;
  try {
    // One root for each bit of an index plus A itself, and N + 1 powers, because an exponent just
    // below 1 rounds up to index N.
    table->roots.assign(levels + 1, kyr_mat33_ident_s());
    table->filled.assign(N + 1, 0);
    table->powers.assign(N + 1, kyr_mat33_ident_s());
  } catch (const std::bad_alloc&) {
    KYR_ERR_NEW("bMatrix33GeneralRootInit", KYR_ERR_NO_MEMORY, kUnit, "",
                static_cast<int>((N + 1) * sizeof(Kyr_Matrix33)));
    return 0;
  }
  table->roots[levels] = *A;
  // Works downwards, since each root is the square root of the one above it: with 3 levels the
  // entries become A, A^(1/2), A^(1/4), A^(1/8).
  for (unsigned j = levels; j >= 1; --j)
    if (!bMatrix33SquareRoot(&table->roots[j], &table->roots[j - 1])) {
      KYR_ERR("bMatrix33GeneralRootInit", KYR_ERR_FAILED, kUnit, "", 0);
      return 0;
    }
  table->powers[N] = *A;
  table->filled[0] = table->filled[N] = 1;
  return 1;
}

Kyr_Bool bMatrix33GeneralRoot(Matrix33GeneralRoot* table, Kyr_Matrix33* R, double x) {
  // Infinity would be halved for ever: only finite exponents have a power.
  if (!(x >= 0) || !std::isfinite(x) || !table || table->powers.empty()) {
    KYR_ERR_NEW("bMatrix33GeneralRoot", KYR_ERR_ILLEGAL_ARG, kUnit, "", 0);
    return 0;
  }
  if (x == 0) {
    *R = kyr_mat33_ident_s();
    return 1;
  }
  if (x >= 1) {
    Kyr_Matrix33 half;
    if (!bMatrix33GeneralRoot(table, &half, x / 2)) {
      KYR_ERR("bMatrix33GeneralRoot", KYR_ERR_FAILED, kUnit, "", 0);
      return 0;
    }
    *R = kyr_mat33_rmult33_s(half, half);
    return 1;
  }
  const unsigned N = 1u << table->levels;
  // Rounds to the nearest fraction: with 3 levels, x = 0.3 gives floor(2.9) = 2, that is A^(1/4).
  const unsigned i = static_cast<unsigned>(std::floor(x * N + 0.5));
  vMatrix33GeneralRootFillPower(*table, i, 0);
  *R = table->powers[i];
  return 1;
}

// The emptied powers make bMatrix33GeneralRoot refuse the table until it is initialised again.
void vMatrix33GeneralRootFree(Matrix33GeneralRoot* table) {
  if (!table) return;
  // Swapped with empty vectors, so that their storage goes back now rather than with the table.
  std::vector<Kyr_Matrix33>().swap(table->roots);
  std::vector<int>().swap(table->filled);
  std::vector<Kyr_Matrix33>().swap(table->powers);
}

bool decomposeHomography(const Kyr_Matrix33& H, HomographyDecomposition& d, double angle) {
  if (H.zz == 0) {
    KYR_ERR_NEW("decomposeHomography", KYR_ERR_DIVISION_BY_ZERO, kDecompositionUnit, "", 0);
    return false;
  }
  const double tx = H.xz / H.zz, ty = H.yz / H.zz, gx = H.zx / H.zz, gy = H.zy / H.zz;
  d.translation[0] = tx, d.translation[1] = ty, d.perspective[0] = gx, d.perspective[1] = gy;
  // Removes the product of translation and perspective, leaving the linear part A that
  // composeHomography later adds it back to.
  const double a00 = H.xx / H.zz - tx * gx, a01 = H.xy / H.zz - tx * gy;
  const double a10 = H.yx / H.zz - ty * gx, a11 = H.yy / H.zz - ty * gy;
  if (a00 == 0 && a10 == 0) {
    KYR_ERR_NEW("decomposeHomography", KYR_ERR_DIVISION_BY_ZERO, kDecompositionUnit, "", 0);
    return false;
  }
  // M = R(angle)^T A R(angle)
  const double c = std::cos(angle), s = std::sin(angle);
  const double b00 = c * a00 + s * a10, b01 = c * a01 + s * a11, b10 = -s * a00 + c * a10, b11 = -s * a01 + c * a11;
  const double m00 = b00 * c + b01 * s, m01 = -b00 * s + b01 * c, m10 = b10 * c + b11 * s, m11 = -b10 * s + b11 * c;
  // The first column of M is scale * (cos, sin) of the rotation, so its length and direction give
  // both. It can vanish for a singular A whose own first column is not zero, hence the second
  // check.
  const double rho = std::hypot(m00, m10);
  if (rho == 0) {
    KYR_ERR_NEW("decomposeHomography", KYR_ERR_DIVISION_BY_ZERO, kDecompositionUnit, "", 0);
    return false;
  }
  d.scale = rho;
  d.rotation = std::atan2(m10, m00);
  // Skew is the dot product of M's columns over rho^2, aspect its determinant over rho^2. For M =
  // [[0, -2], [2, 0]] the scale is 2, the rotation pi/2, the skew 0 and the aspect 4/4 = 1.
  d.shear[0] = (m00 * m01 + m10 * m11) / (rho * rho);
  d.shear[1] = (m00 * m11 - m10 * m01) / (rho * rho);
  return true;
}

void composeHomography(const HomographyDecomposition& d, Kyr_Matrix33& H, double angle) {
  const double cp = std::cos(d.rotation), sp = std::sin(d.rotation);
  const double k = d.shear[0], asp = d.shear[1];
  // R(phi) K
  const double p00 = cp, p01 = cp * k - sp * asp, p10 = sp, p11 = sp * k + cp * asp;
  const double c = std::cos(angle), s = std::sin(angle);
  // (R(phi) K) R(angle)^T
  const double q00 = p00 * c - p01 * s, q01 = p00 * s + p01 * c, q10 = p10 * c - p11 * s, q11 = p10 * s + p11 * c;
  // R(angle) times that, times scale
  const double a00 = d.scale * (c * q00 - s * q10), a01 = d.scale * (c * q01 - s * q11);
  const double a10 = d.scale * (s * q00 + c * q10), a11 = d.scale * (s * q01 + c * q11);
  const double tx = d.translation[0], ty = d.translation[1], gx = d.perspective[0], gy = d.perspective[1];
  // The last element is fixed at 1, so an overall factor of the matrix that was decomposed does
  // not come back.
  H = {a00 + tx * gx, a01 + tx * gy, tx, a10 + ty * gx, a11 + ty * gy, ty, gx, gy, 1};
}

namespace {
// Corrects by one turn at most, which is enough for the difference of two angles that each lie
// within -pi to pi.
double wrapAngle(double a) {
  if (a < -M_PI) return a + 2 * M_PI;
  if (a > M_PI) return a - 2 * M_PI;
  return a;
}
}  // namespace

void blendHomographyDecompositions(HomographyDecomposition& out, const HomographyDecomposition& from,
                                   const HomographyDecomposition& to, unsigned components, double w) {
  // Copies are taken first because out may be either input and is overwritten component by
  // component.
  const HomographyDecomposition a = from, b = to;
  const auto mix = [w](double x, double y) { return y * w + (1 - w) * x; };
  if (components & BLEND_TRANSLATION_X) out.translation[0] = mix(a.translation[0], b.translation[0]);
  if (components & BLEND_TRANSLATION_Y) out.translation[1] = mix(a.translation[1], b.translation[1]);
  if (components & BLEND_ROTATION) {
    // From 3.0 to -3.0 with w = 0.75 the difference is -6 + 2 pi = 0.283; the blend reaches 3.212
    // and wraps to -3.071 instead of swinging back through 0.
    const double d = wrapAngle(b.rotation - a.rotation);
    out.rotation = wrapAngle((a.rotation + d) * w + (1 - w) * a.rotation);
  }
  // Halfway between scales 1 and 4 is 2. Both scales should be positive, as decomposeHomography
  // yields them, since a fractional power of a negative number is NaN.
  if (components & BLEND_SCALE) out.scale = std::pow(b.scale, w) * std::pow(a.scale, 1 - w);
  if (components & BLEND_SKEW) out.shear[0] = mix(a.shear[0], b.shear[0]);
  if (components & BLEND_ASPECT) out.shear[1] = mix(a.shear[1], b.shear[1]);
  if (components & BLEND_PERSPECTIVE_X) out.perspective[0] = mix(a.perspective[0], b.perspective[0]);
  if (components & BLEND_PERSPECTIVE_Y) out.perspective[1] = mix(a.perspective[1], b.perspective[1]);
}

void vLogHomographyDecomposition(Dlm::Logger& logger, std::string_view label, const Kyr_Matrix33& H, int frame) {
  if (!logger.isEnabled(Dlm::Debug)) return;
  HomographyDecomposition d;
  if (!decomposeHomography(H, d, 0)) return;
  char text[512];
  // The label is printed with an explicit length because a string_view need not end in a null
  // character; text beyond the buffer is cut off.
  std::snprintf(text, sizeof text,
                "%d: %.*s = \n translation: (%g, %g)\n scale:       (%g)\n rotation:    (%g)\n shear:       (%g, %g)\n",
                frame, static_cast<int>(label.size()), label.data(), d.translation[0], d.translation[1], d.scale,
                d.rotation, d.shear[0], d.shear[1]);
  logger.logMessage(Dlm::Debug, text);
}
