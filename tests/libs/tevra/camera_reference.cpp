/*
 * Carries a pixel from one camera's image into another's in single precision. Transfer uses
 * AddDistortion in both directions: inverted by iteration to undistort the incoming pixel, then
 * applied directly to the projected point. Neither keeps state. Regrouping an expression can
 * change its last bits and break an exact comparison.
 */
#include "camera_reference.h"

#include <cmath>

namespace tevra_test {

/// The models' distortion in C, operation for operation as on the device.
Float2 AddDistortion(const GPU::CL::CL_Camera_f& c, Float2 p) {
  const float ux = (p.x - c.c0[0]) / c.f[0], uy = (p.y - c.c0[1]) / c.f[1];
  if (c.type == GPU::CL::CL_XY_DISTORTION_4) {
    const float u2x = ux * ux, u2y = uy * uy;
    const auto& m = c.xydist4;
    const float dx = 1.0f + m.cxx * u2x + m.cxy * u2y, dy = 1.0f + m.cyx * u2x + m.cyy * u2y;
    return {c.c0[0] + (p.x - c.c0[0]) * dx, c.c0[1] + (p.y - c.c0[1]) * dy};
  }
  const float R2 = ux * ux + uy * uy;
  // Types not handled below keep the factor 1. Past thres_R2 the distorted radius, R * d, becomes
  // outer_a * R + outer_b, linear in R.
  float d = 1.0f;
  if (c.type == GPU::CL::CL_RADIAL_DISTORTION_1)
    d = R2 > c.radial1.thres_R2 ? c.radial1.outer_a + c.radial1.outer_b / std::sqrt(R2) : 1.0f + c.radial1.K1 * R2;
  else if (c.type == GPU::CL::CL_RADIAL_DISTORTION_2)
    d = R2 > c.radial2.thres_R2 ? c.radial2.outer_a + c.radial2.outer_b / std::sqrt(R2)
                                : 1.0f + R2 * (c.radial2.K1 + R2 * c.radial2.K2);
  return {c.c0[0] + (p.x - c.c0[0]) * d, c.c0[1] + (p.y - c.c0[1]) * d};
}

std::array<float, 3> Transfer(const GPU::CL::CL_Camera_f& from, const GPU::CL::CL_Camera_f& to,
                              const GPU::CL::CL_Matrix33_f* H, std::array<float, 3> p) {
  Float2 u{p[0], p[1]};
  if (to.type != GPU::CL::CL_LINEAR_CAMERA) {
    Float2 q = u;
    // Fixed-point inversion: if q = 100 distorts to 103 for a target of 100, q moves to 97. The
    // correction is applied before the test, so the last one counts too.
    for (int i = 0; i < 30; ++i) {
      const Float2 a = AddDistortion(to, q);
      const float dx = a.x - u.x, dy = a.y - u.y;
      q.x -= dx, q.y -= dy;
      if (std::sqrt(dx * dx + dy * dy) < 0.01f) break;
    }
    u = q;
  }
  // p[2] must not be 0. With u = 30, zh = 1, p[2] = 2, c0 = 10 and f = 5, this gives (30 - 20) /
  // 10 = 1.
  std::array<float, 3> X{(u.x * to.zh - to.c0[0] * p[2]) / (to.f[0] * p[2]),
                         (u.y * to.zh - to.c0[1] * p[2]) / (to.f[1] * p[2]), 1.0f};
  if (H) {
    const auto dot = [&](const GPU::CL::CL_Float3& r) { return r.x * X[0] + r.y * X[1] + r.z * X[2]; };
    X = {dot(H->rx), dot(H->ry), dot(H->rz)};
  }
  Float2 q{from.c0[0] + from.f[0] * X[0] / X[2], from.c0[1] + from.f[1] * X[1] / X[2]};
  if (from.type != GPU::CL::CL_LINEAR_CAMERA) q = AddDistortion(from, q);
  return {q.x, q.y, from.zh};
}

}  // namespace tevra_test
