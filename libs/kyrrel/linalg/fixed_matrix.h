// Plain-value 2x2, 2x3 and 3x3 matrices and 2- and 3-vectors, stored row by row. No operation allocates.
// Inversions test for an exactly zero determinant (or diagonal) and either store code 21 through the optional
// error-code output or register it.
#pragma once

#include "kyrrel/linalg/numerics.h"

struct Kyr_Vector2 {
  double x, y;
};
struct Kyr_Vector2_f {
  float x, y;
};
struct Kyr_Vector3 {
  double x, y, z;
};
struct Kyr_Vector3_f {
  float x, y, z;
};
struct Kyr_Matrix22 {
  double xx, xy, yx, yy;
};
struct Kyr_Matrix22_f {
  float xx, xy, yx, yy;
};
/// Symmetric 2x2: the lower triangle.
struct Kyr_SquMatrix22_f {
  float xx, yx, yy;
};
/// The top two rows of an affine 3x3 whose last row is (0, 0, w).
struct Kyr_Matrix23 {
  double xx, xy, xz, yx, yy, yz;
};
struct Kyr_Matrix23_f {
  float xx, xy, xz, yx, yy, yz;
};
struct Kyr_Matrix33 {
  double xx, xy, xz, yx, yy, yz, zx, zy, zz;
};
struct Kyr_Matrix33_f {
  float xx, xy, xz, yx, yy, yz, zx, zy, zz;
};
/// Four floats: a point in homogeneous coordinates, a colour with alpha, or four factors.
struct Kyr_Vector4_f {
  float x, y, z, w;
};
/// Lower triangular 3x3.
struct Kyr_LTMatrix33 {
  double xx, yx, yy, zx, zy, zz;
};

Kyr_Matrix22* kyr_mat22_invert(const Kyr_Matrix22* a, Kyr_Matrix22* out, int* error_code);
Kyr_Matrix22_f* kyr_mat22f_invert_q(const Kyr_Matrix22_f* a, Kyr_Matrix22_f* out, int* error_code);
Kyr_SquMatrix22_f* kyr_symmat22f_invert(const Kyr_SquMatrix22_f* a, Kyr_SquMatrix22_f* out, int* error_code);
Kyr_Matrix33* kyr_mat33_invert_q(const Kyr_Matrix33* a, Kyr_Matrix33* out, int* error_code);
Kyr_Matrix33_f* kyr_mat33f_invert_q(const Kyr_Matrix33_f* a, Kyr_Matrix33_f* out, int* error_code);
Kyr_LTMatrix33* kyr_ltmat33_invert(const Kyr_LTMatrix33* a, Kyr_LTMatrix33* out, int* error_code);

Kyr_Vector2 kyr_vec2_fill_s(double x, double y);
Kyr_Vector2_f kyr_vec2f_fill_s(float x, float y);
Kyr_Vector2 kyr_vec2_divide_s(Kyr_Vector2 v, double s);
Kyr_Vector3_f kyr_vec2f_to_vec3f_s(Kyr_Vector2_f v, float z);

Kyr_Matrix22 kyr_mat22_invert_s(Kyr_Matrix22 a);
Kyr_Matrix22_f kyr_mat22f_invert_s(Kyr_Matrix22_f a);
Kyr_Matrix33 kyr_mat33_invert_s(Kyr_Matrix33 a);
Kyr_Matrix22* kyr_mat22_scale_q(Kyr_Matrix22* dest, const Kyr_Matrix22* a, double s);
Kyr_Vector2 kyr_mat22_multv2_s(Kyr_Matrix22 a, Kyr_Vector2 v);
Kyr_Vector2_f kyr_mat22f_multv2_s(Kyr_Matrix22_f a, Kyr_Vector2_f v);
Kyr_Matrix22* kyr_mat22_rmult22_q(Kyr_Matrix22* dest, const Kyr_Matrix22* a, const Kyr_Matrix22* b);
Kyr_Matrix22_f kyr_mat22f_rmult22_s(Kyr_Matrix22_f a, Kyr_Matrix22_f b);
/// dest := aᵀ·b (the transpose of the third argument times the second).
Kyr_Matrix22* kyr_mat22T_rmult22_q(Kyr_Matrix22* dest, const Kyr_Matrix22* b, const Kyr_Matrix22* a);
Kyr_Matrix23* kyr_mat23_rmult33_q(Kyr_Matrix23* dest, const Kyr_Matrix23* a, const Kyr_Matrix33* b);
Kyr_Matrix23_f* kyr_mat23f_rmult33_q(Kyr_Matrix23_f* dest, const Kyr_Matrix23_f* a, const Kyr_Matrix33_f* b);
Kyr_Vector2_f kyr_mat23f_multv3_s(Kyr_Matrix23_f a, Kyr_Vector3_f v);
Kyr_Vector2_f kyr_mat23f_multv2h_s(Kyr_Matrix23_f a, Kyr_Vector2_f v, float w);
/// The inverse of [M t; 0 0 w]: M⁻¹ and M⁻¹·t / −w; 1/w into the optional output. Always 1.
Kyr_Bool kyr_mat23_affine_invert_q(const Kyr_Matrix23* a, Kyr_Matrix23* dest, double* inverse_w, double w);
Kyr_Bool kyr_mat23f_affine_invert_q(const Kyr_Matrix23_f* a, Kyr_Matrix23_f* dest, float* inverse_w, float w);

Kyr_Matrix33* kyr_mat33_fill_q(Kyr_Matrix33* dest, double xx, double xy, double xz, double yx, double yy, double yz,
                               double zx, double zy, double zz);
Kyr_Matrix33 kyr_mat33_fill_s(double xx, double xy, double xz, double yx, double yy, double yz, double zx, double zy,
                              double zz);
Kyr_Matrix33 kyr_mat33_ident_s();
Kyr_Matrix33_f kyr_mat33f_ident_s();
void kyr_mat33_tpose_i(Kyr_Matrix33* a);
Kyr_Matrix33* kyr_mat33_scale_q(Kyr_Matrix33* dest, const Kyr_Matrix33* a, double s);
/// a / s; for s = 0 the destination is left as it was.
Kyr_Matrix33* kyr_mat33_divide_q(Kyr_Matrix33* dest, const Kyr_Matrix33* a, double s);
Kyr_Vector3 kyr_mat33_multv3_s(Kyr_Matrix33 a, Kyr_Vector3 v);
Kyr_Vector3_f kyr_mat33f_multv3_s(Kyr_Matrix33_f a, Kyr_Vector3_f v);
Kyr_Vector3* kyr_mat33T_multv3_q(Kyr_Vector3* dest, const Kyr_Matrix33* a, const Kyr_Vector3* v);
Kyr_Vector3 kyr_mat33T_multv3_s(Kyr_Matrix33 a, Kyr_Vector3 v);
Kyr_Vector3_f kyr_mat33fT_multv3_s(Kyr_Matrix33_f a, Kyr_Vector3_f v);
Kyr_Matrix33 kyr_mat33_rmult33_s(Kyr_Matrix33 a, Kyr_Matrix33 b);
double kyr_mat33_Fnorm_s(Kyr_Matrix33 a);

Kyr_LTMatrix33* kyr_ltmat33_fill_q(Kyr_LTMatrix33* dest, double xx, double yx, double yy, double zx, double zy,
                                   double zz);
Kyr_LTMatrix33 kyr_ltmat33_fill_s(double xx, double yx, double yy, double zx, double zy, double zz);
/// dest := Lᵀ·A.
Kyr_Matrix33* kyr_ltmat33T_rmult33_q(Kyr_Matrix33* dest, const Kyr_Matrix33* a, const Kyr_LTMatrix33* l);
/// dest := L⁻ᵀ·A, by back substitution.
Kyr_Matrix33* kyr_ltmat33IT_rmult33_q(Kyr_Matrix33* dest, const Kyr_Matrix33* a, const Kyr_LTMatrix33* l);
/// dest := A·Lᵀ.
Kyr_Matrix33* kyr_mat33_rmult_ltmat33T_q(Kyr_Matrix33* dest, const Kyr_Matrix33* a, const Kyr_LTMatrix33* l);
/// dest := A·L⁻ᵀ, by forward substitution.
Kyr_Matrix33* kyr_mat33_rmult_ltmat33IT_q(Kyr_Matrix33* dest, const Kyr_Matrix33* a, const Kyr_LTMatrix33* l);

/// A = U·diag(S)·VT, singular values decreasing.
Kyr_Bool kyr_mat33_svd(const Kyr_Matrix33* a, Kyr_Matrix33* u, Kyr_Vector3* s, Kyr_Matrix33* vt);
