/*
 * Arithmetic on small fixed-size matrices and vectors, in double and float forms. The pointer
 * forms finish the whole result before they write the destination, so the destination may be one
 * of the inputs. Inversions share templates for both precisions and send a singular matrix through
 * one reporting helper, while the by-value inversions wrap the pointer forms and the affine
 * inverse builds on those. Products with a triangular factor either expand it to a full matrix and
 * multiply, or solve by substitution without forming an inverse. The singular value decomposition
 * copies its input into general matrices on the stack and leaves the numerical work to the
 * library's general routine.
 */
#include "kyrrel/linalg/fixed_matrix.h"

#include <cmath>

#include "kyrrel/linalg/decompose.h"
#include "kyrrel/linalg/kyr_err.h"
#include "kyrrel/linalg/matrix.h"
#include "kyrrel/linalg/square_matrix.h"

namespace {

// A singular matrix: the code goes to the caller's output, or into the trace as a new failure.
void report_singular(int* error_code, const char* func, const char* file) {
  // With an output pointer the trace is not touched at all. Without one, KYR_ERR_NEW flushes the
  // older records first. The line number recorded is the one in this helper, so func and file are
  // what tell the failing routines apart; both are stored as pointers and must outlive the trace,
  // as literals do.
  if (error_code)
    *error_code = KYR_ERR_SINGULAR;
  else
    KYR_ERR_NEW(func, KYR_ERR_SINGULAR, file, "", 0);
}

// Adjugate over determinant: the diagonal entries swap places and the others change sign. For (4,
// 7; 2, 6) the determinant is 24 - 14 = 10 and the result is (0.6, -0.7; -0.2, 0.4).
template <typename M>
M* invert22(const M* a, M* out, int* error_code, const char* func, const char* file) {
  auto d = a->xx * a->yy - a->yx * a->xy;
  // Only an exact zero counts as singular; a tiny determinant goes on and yields very large
  // entries. On this path out keeps its old content.
  if (d == 0) {
    report_singular(error_code, func, file);
    return nullptr;
  }
  // Built in a local first, because out may be the same matrix as a.
  M r{a->yy / d, -a->xy / d, -a->yx / d, a->xx / d};
  *out = r;
  return out;
}

// Cofactor inversion. The cofactors of the top row serve twice: they expand the determinant, and
// divided by it they form the first column of the inverse. For diag(2, 4, 5), p is 20, b and c are
// 0, det is 40, and the first entry becomes 20 / 40 = 0.5.
template <typename M>
M* invert33(const M* source, M* out, int* error_code, const char* func, const char* file) {
  M a = *source;
  // c, p and b are the signed cofactors of xz, xx and xy. The sign is already in the order of the
  // products, which is why the sum for det has no minus.
  auto c = a.yx * a.zy - a.yy * a.zx;
  auto p = a.yy * a.zz - a.yz * a.zy;
  auto b = a.yz * a.zx - a.yx * a.zz;
  auto det = a.xz * c + a.xx * p + a.xy * b;
  if (det == 0) {
    report_singular(error_code, func, file);
    return nullptr;
  }
  // Each row starts with one of the shared cofactors; the other entries are the remaining
  // cofactors in transposed position, so swapping two of them would give the inverse of the
  // transpose.
  M r{p / det, (a.zy * a.xz - a.zz * a.xy) / det, (a.xy * a.yz - a.xz * a.yy) / det,
      b / det, (a.zz * a.xx - a.zx * a.xz) / det, (a.xz * a.yx - a.xx * a.yz) / det,
      c / det, (a.zx * a.xy - a.zy * a.xx) / det, (a.xx * a.yy - a.xy * a.yx) / det};
  *out = r;
  return out;
}

// Product of a 2x3 and a 3x3 matrix, each entry a row of a times a column of b. It returns a new
// value, so callers can assign it over the matrix that a refers to.
template <typename M23, typename M22>
M23 times33(const M23& a, const auto& b) {
  return {a.xx * b.xx + a.xy * b.yx + a.xz * b.zx, a.xx * b.xy + a.xy * b.yy + a.xz * b.zy,
          a.xx * b.xz + a.xy * b.yz + a.xz * b.zz, a.yx * b.xx + a.yy * b.yx + a.yz * b.zx,
          a.yx * b.xy + a.yy * b.yy + a.yz * b.zy, a.yx * b.xz + a.yy * b.yz + a.yz * b.zz};
}

// Inverts the 2x2 block first, then carries the third column through it and divides by -w. With
// the block 2·I, column (4, 6) and w = 1, the product is (2, 3) and the new column (-2, -3). The
// block inverse comes in as a function so that one template serves both precisions.
template <typename M23, typename M22, typename Real>
Kyr_Bool affine_invert(const M23* a, M23* dest, Real* inverse_w, Real w, M22 (*invert)(M22)) {
  // This is a by-value inverse, so a singular block is registered there and comes back as it went
  // in.
  M22 m = invert(M22{a->xx, a->xy, a->yx, a->yy});
  Real tx = m.xx * a->xz + m.xy * a->yz;
  Real ty = m.yx * a->xz + m.yy * a->yz;
  // The negated w brings in the minus sign of the new column together with the scaling.
  if (-w != 0) {
    tx /= -w;
    ty /= -w;
  }
  *dest = M23{m.xx, m.xy, tx, m.yx, m.yy, ty};
  // The caller may pass null when it has no use for the reciprocal.
  if (inverse_w) *inverse_w = 1 / w;
  return 1;
}

}  // namespace

Kyr_Matrix22* kyr_mat22_invert(const Kyr_Matrix22* a, Kyr_Matrix22* out, int* error_code) {
  return invert22(a, out, error_code, "kyr_mat22_invert", "2x2mat_noc");
}
Kyr_Matrix22_f* kyr_mat22f_invert_q(const Kyr_Matrix22_f* a, Kyr_Matrix22_f* out, int* error_code) {
  return invert22(a, out, error_code, "kyr_mat22f_invert_q", "2x2matf_noc");
}
Kyr_SquMatrix22_f* kyr_symmat22f_invert(const Kyr_SquMatrix22_f* a, Kyr_SquMatrix22_f* out, int* error_code) {
  // The one stored off-diagonal entry stands for both, hence its square in the determinant. The
  // inverse of a symmetric matrix is symmetric too, so three entries are enough for the result.
  float d = a->xx * a->yy - a->yx * a->yx;
  if (d == 0) {
    report_singular(error_code, "kyr_symmat22f_invert", "2x2symmatf_noc");
    return nullptr;
  }
  *out = Kyr_SquMatrix22_f{a->yy / d, -a->yx / d, a->xx / d};
  return out;
}
Kyr_Matrix33* kyr_mat33_invert_q(const Kyr_Matrix33* a, Kyr_Matrix33* out, int* error_code) {
  return invert33(a, out, error_code, "kyr_mat33_invert_q", "3x3mat_noc");
}
Kyr_Matrix33_f* kyr_mat33f_invert_q(const Kyr_Matrix33_f* a, Kyr_Matrix33_f* out, int* error_code) {
  return invert33(a, out, error_code, "kyr_mat33f_invert_q", "3x3matf_noc");
}
Kyr_LTMatrix33* kyr_ltmat33_invert(const Kyr_LTMatrix33* source, Kyr_LTMatrix33* out, int* error_code) {
  Kyr_LTMatrix33 a = *source;
  // The determinant of a triangular matrix is the product of its diagonal, so a single zero there
  // makes it singular. Testing the entries rather than the product also avoids a false zero from
  // underflow.
  if (a.xx == 0 || a.yy == 0 || a.zz == 0) {
    report_singular(error_code, "kyr_ltmat33_invert", "3x3ltmat_noc");
    return nullptr;
  }
  // Forward substitution, and the order matters: yx needs the new xx, and zx needs the new xx and
  // yx. For rows (2), (4, 2), (6, 1, 2) this gives xx = 0.5, yx = -4 · 0.5 / 2 = -1 and zx = -(6 ·
  // 0.5 + 1 · -1) / 2 = -1.
  Kyr_LTMatrix33 r;
  r.xx = 1 / a.xx;
  r.yx = -a.yx * r.xx / a.yy;
  r.yy = 1 / a.yy;
  r.zx = -(a.zx * r.xx + a.zy * r.yx) / a.zz;
  r.zy = -a.zy * r.yy / a.zz;
  r.zz = 1 / a.zz;
  *out = r;
  return out;
}

Kyr_Vector2 kyr_vec2_fill_s(double x, double y) { return {x, y}; }
Kyr_Vector2_f kyr_vec2f_fill_s(float x, float y) { return {x, y}; }
Kyr_Vector2 kyr_vec2_divide_s(Kyr_Vector2 v, double s) {
  // A zero divisor gives the zero vector, and nothing is registered.
  if (s == 0) return {0, 0};
  return {v.x / s, v.y / s};
}
Kyr_Vector3_f kyr_vec2f_to_vec3f_s(Kyr_Vector2_f v, float z) { return {v.x, v.y, z}; }

// The by-value inverses register a singular matrix and hand back the input unchanged.
Kyr_Matrix22 kyr_mat22_invert_s(Kyr_Matrix22 a) {
  // Starting from a copy of the input is what makes it the result on failure, since the pointer
  // form leaves its output alone then. The null error output sends the failure to the trace.
  Kyr_Matrix22 r = a;
  kyr_mat22_invert(&a, &r, nullptr);
  return r;
}
Kyr_Matrix22_f kyr_mat22f_invert_s(Kyr_Matrix22_f a) {
  Kyr_Matrix22_f r = a;
  kyr_mat22f_invert_q(&a, &r, nullptr);
  return r;
}
Kyr_Matrix33 kyr_mat33_invert_s(Kyr_Matrix33 a) {
  Kyr_Matrix33 r = a;
  kyr_mat33_invert_q(&a, &r, nullptr);
  return r;
}

Kyr_Matrix22* kyr_mat22_scale_q(Kyr_Matrix22* dest, const Kyr_Matrix22* a, double s) {
  *dest = {a->xx * s, a->xy * s, a->yx * s, a->yy * s};
  return dest;
}
Kyr_Vector2 kyr_mat22_multv2_s(Kyr_Matrix22 a, Kyr_Vector2 v) {
  return {a.xx * v.x + a.xy * v.y, a.yx * v.x + a.yy * v.y};
}
Kyr_Vector2_f kyr_mat22f_multv2_s(Kyr_Matrix22_f a, Kyr_Vector2_f v) {
  return {a.xx * v.x + a.xy * v.y, a.yx * v.x + a.yy * v.y};
}
Kyr_Matrix22* kyr_mat22_rmult22_q(Kyr_Matrix22* dest, const Kyr_Matrix22* a, const Kyr_Matrix22* b) {
  *dest = {a->xx * b->xx + a->xy * b->yx, a->xx * b->xy + a->xy * b->yy, a->yx * b->xx + a->yy * b->yx,
           a->yx * b->xy + a->yy * b->yy};
  return dest;
}
Kyr_Matrix22_f kyr_mat22f_rmult22_s(Kyr_Matrix22_f a, Kyr_Matrix22_f b) {
  return {a.xx * b.xx + a.xy * b.yx, a.xx * b.xy + a.xy * b.yy, a.yx * b.xx + a.yy * b.yx, a.yx * b.xy + a.yy * b.yy};
}
// The columns of a take the place of its rows, so no transposed copy is needed. Note the argument
// order: the matrix to be transposed comes last.
Kyr_Matrix22* kyr_mat22T_rmult22_q(Kyr_Matrix22* dest, const Kyr_Matrix22* b, const Kyr_Matrix22* a) {
  *dest = {a->xx * b->xx + a->yx * b->yx, a->xx * b->xy + a->yx * b->yy, a->xy * b->xx + a->yy * b->yx,
           a->xy * b->xy + a->yy * b->yy};
  return dest;
}
Kyr_Matrix23* kyr_mat23_rmult33_q(Kyr_Matrix23* dest, const Kyr_Matrix23* a, const Kyr_Matrix33* b) {
  *dest = times33<Kyr_Matrix23, Kyr_Matrix22>(*a, *b);
  return dest;
}
Kyr_Matrix23_f* kyr_mat23f_rmult33_q(Kyr_Matrix23_f* dest, const Kyr_Matrix23_f* a, const Kyr_Matrix33_f* b) {
  *dest = times33<Kyr_Matrix23_f, Kyr_Matrix22_f>(*a, *b);
  return dest;
}
Kyr_Vector2_f kyr_mat23f_multv3_s(Kyr_Matrix23_f a, Kyr_Vector3_f v) {
  return {a.xx * v.x + a.xy * v.y + a.xz * v.z, a.yx * v.x + a.yy * v.y + a.yz * v.z};
}
// Takes the third coordinate separately: w = 1 adds the third column in full, w = 0 leaves it out,
// as for a direction.
Kyr_Vector2_f kyr_mat23f_multv2h_s(Kyr_Matrix23_f a, Kyr_Vector2_f v, float w) {
  return {a.xx * v.x + a.xy * v.y + a.xz * w, a.yx * v.x + a.yy * v.y + a.yz * w};
}
Kyr_Bool kyr_mat23_affine_invert_q(const Kyr_Matrix23* a, Kyr_Matrix23* dest, double* inverse_w, double w) {
  return affine_invert<Kyr_Matrix23, Kyr_Matrix22, double>(a, dest, inverse_w, w, kyr_mat22_invert_s);
}
Kyr_Bool kyr_mat23f_affine_invert_q(const Kyr_Matrix23_f* a, Kyr_Matrix23_f* dest, float* inverse_w, float w) {
  return affine_invert<Kyr_Matrix23_f, Kyr_Matrix22_f, float>(a, dest, inverse_w, w, kyr_mat22f_invert_s);
}

Kyr_Matrix33* kyr_mat33_fill_q(Kyr_Matrix33* dest, double xx, double xy, double xz, double yx, double yy, double yz,
                               double zx, double zy, double zz) {
  *dest = {xx, xy, xz, yx, yy, yz, zx, zy, zz};
  return dest;
}
Kyr_Matrix33 kyr_mat33_fill_s(double xx, double xy, double xz, double yx, double yy, double yz, double zx, double zy,
                              double zz) {
  return {xx, xy, xz, yx, yy, yz, zx, zy, zz};
}
Kyr_Matrix33 kyr_mat33_ident_s() { return {1, 0, 0, 0, 1, 0, 0, 0, 1}; }
Kyr_Matrix33_f kyr_mat33f_ident_s() { return {1, 0, 0, 0, 1, 0, 0, 0, 1}; }
void kyr_mat33_tpose_i(Kyr_Matrix33* a) {
  // The copy is needed because each off-diagonal entry would otherwise be overwritten before its
  // mirror entry had read it.
  Kyr_Matrix33 t = *a;
  *a = {t.xx, t.yx, t.zx, t.xy, t.yy, t.zy, t.xz, t.yz, t.zz};
}
Kyr_Matrix33* kyr_mat33_scale_q(Kyr_Matrix33* dest, const Kyr_Matrix33* a, double s) {
  *dest = {a->xx * s, a->xy * s, a->xz * s, a->yx * s, a->yy * s, a->yz * s, a->zx * s, a->zy * s, a->zz * s};
  return dest;
}
Kyr_Matrix33* kyr_mat33_divide_q(Kyr_Matrix33* dest, const Kyr_Matrix33* a, double s) {
  // The return value is dest in both cases, so a caller that must know about a zero divisor has to
  // test s itself.
  if (s == 0) return dest;
  *dest = {a->xx / s, a->xy / s, a->xz / s, a->yx / s, a->yy / s, a->yz / s, a->zx / s, a->zy / s, a->zz / s};
  return dest;
}
Kyr_Vector3 kyr_mat33_multv3_s(Kyr_Matrix33 a, Kyr_Vector3 v) {
  return {a.xx * v.x + a.xy * v.y + a.xz * v.z, a.yx * v.x + a.yy * v.y + a.yz * v.z,
          a.zx * v.x + a.zy * v.y + a.zz * v.z};
}
Kyr_Vector3_f kyr_mat33f_multv3_s(Kyr_Matrix33_f a, Kyr_Vector3_f v) {
  return {a.xx * v.x + a.xy * v.y + a.xz * v.z, a.yx * v.x + a.yy * v.y + a.yz * v.z,
          a.zx * v.x + a.zy * v.y + a.zz * v.z};
}
// Multiplies by the transpose by reading a down its columns.
Kyr_Vector3 kyr_mat33T_multv3_s(Kyr_Matrix33 a, Kyr_Vector3 v) {
  return {a.xx * v.x + a.yx * v.y + a.zx * v.z, a.xy * v.x + a.yy * v.y + a.zy * v.z,
          a.xz * v.x + a.yz * v.y + a.zz * v.z};
}
Kyr_Vector3* kyr_mat33T_multv3_q(Kyr_Vector3* dest, const Kyr_Matrix33* a, const Kyr_Vector3* v) {
  *dest = kyr_mat33T_multv3_s(*a, *v);
  return dest;
}
Kyr_Vector3_f kyr_mat33fT_multv3_s(Kyr_Matrix33_f a, Kyr_Vector3_f v) {
  return {a.xx * v.x + a.yx * v.y + a.zx * v.z, a.xy * v.x + a.yy * v.y + a.zy * v.z,
          a.xz * v.x + a.yz * v.y + a.zz * v.z};
}
Kyr_Matrix33 kyr_mat33_rmult33_s(Kyr_Matrix33 a, Kyr_Matrix33 b) {
  return {a.xx * b.xx + a.xy * b.yx + a.xz * b.zx, a.xx * b.xy + a.xy * b.yy + a.xz * b.zy,
          a.xx * b.xz + a.xy * b.yz + a.xz * b.zz, a.yx * b.xx + a.yy * b.yx + a.yz * b.zx,
          a.yx * b.xy + a.yy * b.yy + a.yz * b.zy, a.yx * b.xz + a.yy * b.yz + a.yz * b.zz,
          a.zx * b.xx + a.zy * b.yx + a.zz * b.zx, a.zx * b.xy + a.zy * b.yy + a.zz * b.zy,
          a.zx * b.xz + a.zy * b.yz + a.zz * b.zz};
}
// Square root of the sum of all squared entries: a matrix whose only nonzero entries are 3 and 4
// gives 5.
double kyr_mat33_Fnorm_s(Kyr_Matrix33 a) {
  return std::sqrt(a.xx * a.xx + a.xy * a.xy + a.xz * a.xz + a.yx * a.yx + a.yy * a.yy + a.yz * a.yz + a.zx * a.zx +
                   a.zy * a.zy + a.zz * a.zz);
}

Kyr_LTMatrix33* kyr_ltmat33_fill_q(Kyr_LTMatrix33* dest, double xx, double yx, double yy, double zx, double zy,
                                   double zz) {
  *dest = {xx, yx, yy, zx, zy, zz};
  return dest;
}
Kyr_LTMatrix33 kyr_ltmat33_fill_s(double xx, double yx, double yy, double zx, double zy, double zz) {
  return {xx, yx, yy, zx, zy, zz};
}

namespace {
// Expands the six stored entries and puts zeros above the diagonal, so that the general 3x3
// product can be used.
Kyr_Matrix33 full(const Kyr_LTMatrix33& l) { return {l.xx, 0, 0, l.yx, l.yy, 0, l.zx, l.zy, l.zz}; }
// The argument is a copy, so the in-place transpose does not reach the caller's matrix.
Kyr_Matrix33 transposed(Kyr_Matrix33 a) {
  kyr_mat33_tpose_i(&a);
  return a;
}
}  // namespace

Kyr_Matrix33* kyr_ltmat33T_rmult33_q(Kyr_Matrix33* dest, const Kyr_Matrix33* a, const Kyr_LTMatrix33* l) {
  *dest = kyr_mat33_rmult33_s(transposed(full(*l)), *a);
  return dest;
}
Kyr_Matrix33* kyr_mat33_rmult_ltmat33T_q(Kyr_Matrix33* dest, const Kyr_Matrix33* a, const Kyr_LTMatrix33* l) {
  *dest = kyr_mat33_rmult33_s(*a, transposed(full(*l)));
  return dest;
}
// Solves Lᵀ·X = A one column at a time. Lᵀ is upper triangular, so the bottom unknown comes first
// and the ones above use it. The diagonal of L must be nonzero, as it is divided by without a
// test. With L = (2; 1, 4; 0, 2, 5) and the column (10, 14, 15), r2 = 3, r1 = (14 - 6) / 4 = 2 and
// r0 = (10 - 0 - 2) / 2 = 4.
Kyr_Matrix33* kyr_ltmat33IT_rmult33_q(Kyr_Matrix33* dest, const Kyr_Matrix33* source, const Kyr_LTMatrix33* l) {
  // Reads the nine members as one row-by-row array, which ties this loop to their declaration
  // order.
  const double* a = &source->xx;
  double r[9];
  for (int j = 0; j < 3; ++j) {
    double r2 = a[6 + j] / l->zz;
    double r1 = (a[3 + j] - l->zy * r2) / l->yy;
    double r0 = (a[j] - l->zx * r2 - l->yx * r1) / l->xx;
    r[j] = r0;
    r[3 + j] = r1;
    r[6 + j] = r2;
  }
  *dest = {r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8]};
  return dest;
}
// Solves X·Lᵀ = A one row at a time, here from the first unknown to the last. The diagonal of L
// must again be nonzero. With the same L as above, the row (8, 12, 19) gives r0 = 4, r1 = (12 - 4)
// / 4 = 2 and r2 = (19 - 0 - 4) / 5 = 3.
Kyr_Matrix33* kyr_mat33_rmult_ltmat33IT_q(Kyr_Matrix33* dest, const Kyr_Matrix33* source, const Kyr_LTMatrix33* l) {
  const double* a = &source->xx;
  double r[9];
  for (int i = 0; i < 3; ++i) {
    double r0 = a[3 * i] / l->xx;
    double r1 = (a[3 * i + 1] - l->yx * r0) / l->yy;
    double r2 = (a[3 * i + 2] - l->zx * r0 - l->zy * r1) / l->zz;
    r[3 * i] = r0;
    r[3 * i + 1] = r1;
    r[3 * i + 2] = r2;
  }
  *dest = {r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8]};
  return dest;
}

// The outputs are written only after the decomposition has succeeded, so on failure u, s and vt
// keep their content. The input is copied beforehand, so u or vt may be the same matrix as a.
Kyr_Bool kyr_mat33_svd(const Kyr_Matrix33* a, Kyr_Matrix33* u, Kyr_Vector3* s, Kyr_Matrix33* vt) {
  double a_data[9], u_data[9], s_data[3], vt_data[9];
  Kyr_Matrix am, um, vtm;
  Kyr_SquMatrix sm;
  // Sets up the general matrices over the local arrays, which must therefore live as long as the
  // matrices are used.
  if (!kyr_mat_form_gen(&am, 3, 3, a_data, 9) || !kyr_mat_form_gen(&um, 3, 3, u_data, 9) ||
      !kyr_mat_form_gen(&vtm, 3, 3, vt_data, 9) || !kyr_diagmat_form_gen(&sm, 3, s_data, 3)) {
    KYR_ERR("kyr_mat33_svd", KYR_ERR_FAILED, "3x3matrix_svd", "", 0);
    return 0;
  }
  const double* in = &a->xx;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) kyr_mat_elem(&am, i, j) = in[3 * i + j];
  if (!kyr_mat_svd(&am, &um, &sm, &vtm, nullptr, 0)) {
    // Adds a record without flushing, so that with tracing on it stands on top of those the
    // general routine left.
    KYR_ERR("kyr_mat33_svd", KYR_ERR_FAILED, "3x3matrix_svd", "", 0);
    return 0;
  }
  // Copied entry by entry through the accessor, so nothing here depends on how the general matrix
  // lays out its storage.
  double* uo = &u->xx;
  double* vo = &vt->xx;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      uo[3 * i + j] = kyr_mat_elem(&um, i, j);
      vo[3 * i + j] = kyr_mat_elem(&vtm, i, j);
    }
  *s = {sm.funcs->get(&sm, 0, 0), sm.funcs->get(&sm, 1, 1), sm.funcs->get(&sm, 2, 2)};
  return 1;
}
