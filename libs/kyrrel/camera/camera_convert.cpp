// Conversion of camera records between double and single precision: the target is built afresh from the source's
// stored parameters, each converted.
#include <cstdlib>

#include "kyrrel/camera/camera.h"
#include "kyrrel/linalg/kyr_err.h"

namespace {

// The caller's table b supplies the build functions of the target precision, so one switch serves
// both directions. Only build parameters are read from the source; thresholds, inverses and slots
// are worked out again by the build in the target's own precision.
template <typename From, typename To, typename Builds>
Kyr_Bool convert(const From* s, To* t, void** grid_out, void** support_out, const char* func, const char* file,
                 const Builds& b) {
  // Cleared before anything can fail, so after any return a non-null output is a block the caller
  // has to free.
  if (grid_out) *grid_out = nullptr;
  if (support_out) *support_out = nullptr;
  using R = decltype(t->fx);
  // Widening to double is exact, but narrowing rounds, so a round trip through float need not
  // restore the source. A double fx of 1e-60 becomes 0 in float, which the common-field setter
  // refuses.
  auto r = [](auto v) { return static_cast<R>(v); };
  const auto& n = s->nonlinear;
  Kyr_Bool built = 0;
  R zh = r(s->zh), fx = r(s->fx), fy = r(s->fy), x0 = r(s->x0), y0 = r(s->y0);
  // As an unsigned value a negative type matches no case and is reported as illegal, as are types
  // 10 and 11.
  switch (static_cast<uint32_t>(s->type)) {
    case KYR_LINEAR_CAMERA: built = b.linear(t, zh, fx, fy, x0, y0); break;
    case KYR_RADIAL_DISTORTION_1: built = b.radial1(t, zh, fx, fy, x0, y0, r(n.radial1.K1)); break;
    case KYR_RADIAL_DISTORTION_2: built = b.radial2(t, zh, fx, fy, x0, y0, r(n.radial2.K1), r(n.radial2.K2)); break;
    case KYR_RADIAL_DISTORTION_3:
      built = b.radial3(t, zh, fx, fy, x0, y0, r(n.radial3.K1), r(n.radial3.K2), r(n.radial3.K3));
      break;
    case KYR_RADIAL_DISTORTION_1_INV: built = b.radial1_inv(t, zh, fx, fy, x0, y0, r(n.radial1.K1)); break;
    case KYR_STEREOGRAPHIC_CAMERA: built = b.stereographic(t, zh, fx, fy, x0, y0); break;
    case KYR_EQUIDISTANT_CAMERA: built = b.equidistant(t, zh, fx, fy, x0, y0); break;
    case KYR_SINE_LAW_CAMERA: built = b.sine_law(t, zh, fx, fy, x0, y0); break;
    case KYR_EQUI_SOLID_ANGLE_CAMERA: built = b.equi_solid_angle(t, zh, fx, fy, x0, y0); break;
    case KYR_XY_DISTORTION_4:
      built = b.xy(t, zh, fx, fy, x0, y0, r(n.xydist4.cxx), r(n.xydist4.cxy), r(n.xydist4.cyx), r(n.xydist4.cyy));
      break;
    case KYR_AFFINE_CAMERA: built = b.affine(t, zh, fx, fy, x0, y0, r(n.affine.a_xy), r(n.affine.a_yx)); break;
    case KYR_CUBIC_BSPLINE_CAMERA:
    case KYR_CUBIC_BSPLINE_CAMERA_INV: {
      // A source built without its grid (which the build allows) has nothing to convert: refused before anything
      // is allocated, as a missing out-pointer is.
      if (!grid_out || !support_out || !n.bspline.warp_grid) {
        KYR_ERR_NEW(func, KYR_ERR_ILLEGAL_ARG, file, "", 0);
        return 0;
      }
      // 578 values take 2312 bytes in float and 4624 in double.
      size_t grid_bytes = KYR_CUBIC_BSPLINE_GRID_VALUES * sizeof(R);
      auto* grid = static_cast<R*>(std::malloc(grid_bytes));
      // The support block ends in a pointer, kept aligned.
      auto* support = static_cast<R*>(std::malloc(KYR_CUBIC_BSPLINE_SUPPORT_VALUES * sizeof(R) + 2 * sizeof(void*)));
      *grid_out = grid;
      *support_out = support;
      // Both outputs are already stored here, so if just one allocation succeeded the caller still
      // holds that block and can free it.
      if (!grid || !support) {
        KYR_ERR_NEW(func, KYR_ERR_NO_MEMORY, file, "", static_cast<int>(grid_bytes));
        return 0;
      }
      // The grid is in node spacings, not pixels, so the values need a change of precision and no
      // scaling. The support block is not copied: the build computes it from the new grid.
      for (int i = 0; i < KYR_CUBIC_BSPLINE_GRID_VALUES; ++i) grid[i] = r(n.bspline.warp_grid[i]);
      const auto& K = n.bspline.K;
      // A conditional needs one common type, so both B-spline members of the table must have the
      // same signature.
      auto build = s->type == KYR_CUBIC_BSPLINE_CAMERA ? b.bspline : b.bspline_inv;
      // The build stores p1, p2, p3, p4 at xy, yx, zx, zy of K, so reading them there gives the
      // undivided values without a multiplication by zh. The target keeps the two new blocks as
      // its warp_grid and support, so they must stay allocated as long as it is used, and they
      // remain the caller's even when the build fails.
      built = build(t, grid, support, zh, fx, fy, x0, y0, r(K.xy), r(K.yx), r(K.zx), r(K.zy));
      break;
    }
    case KYR_EQUIRECTANGULAR_CAMERA: {
      const auto& e = n.equirectangular;
      built = b.equirect(t, zh, fx, fy, x0, y0, r(e.longitude), r(e.latitude), r(e.fov));
      // The margins are not build arguments, so they are carried over after the build, which would
      // otherwise be the last to write the record. The cached direction, rotation and dual pointer
      // are not copied.
      auto& te = t->nonlinear.equirectangular;
      te.margin_lt[0] = r(e.margin_lt[0]), te.margin_lt[1] = r(e.margin_lt[1]);
      te.margin_rb[0] = r(e.margin_rb[0]), te.margin_rb[1] = r(e.margin_rb[1]);
      break;
    }
    // The two map pointers pass through unconverted, so both cameras refer to the same images.
    case KYR_STMAP_CAMERA: built = b.st_map(t, n.stmap.dir_map, n.stmap.inv_map, zh, fx, fy, x0, y0); break;
    default: KYR_ERR_NEW(func, KYR_ERR_ILLEGAL_TYPE, file, "", 0); return 0;
  }
  // Adds this function's own record after a failed build. The target may then be partly written
  // and should not be used.
  if (!built) {
    KYR_ERR(func, KYR_ERR_FAILED, file, "", 0);
    return 0;
  }
  return 1;
}

struct ToSingle {
  decltype(&kyr_cameraf_build_linear) linear = kyr_cameraf_build_linear;
  decltype(&kyr_cameraf_build_radial_distortion_1) radial1 = kyr_cameraf_build_radial_distortion_1;
  decltype(&kyr_cameraf_build_radial_distortion_2) radial2 = kyr_cameraf_build_radial_distortion_2;
  decltype(&kyr_cameraf_build_radial_distortion_3) radial3 = kyr_cameraf_build_radial_distortion_3;
  decltype(&kyr_cameraf_build_radial_distortion_1_inv) radial1_inv = kyr_cameraf_build_radial_distortion_1_inv;
  decltype(&kyr_cameraf_build_stereographic) stereographic = kyr_cameraf_build_stereographic;
  decltype(&kyr_cameraf_build_equidistant) equidistant = kyr_cameraf_build_equidistant;
  decltype(&kyr_cameraf_build_sine_law) sine_law = kyr_cameraf_build_sine_law;
  decltype(&kyr_cameraf_build_equi_solid_angle) equi_solid_angle = kyr_cameraf_build_equi_solid_angle;
  decltype(&kyr_cameraf_build_xy_distortion_4) xy = kyr_cameraf_build_xy_distortion_4;
  decltype(&kyr_cameraf_build_affine) affine = kyr_cameraf_build_affine;
  decltype(&kyr_cameraf_build_ST_map) st_map = kyr_cameraf_build_ST_map;
  decltype(&kyr_cameraf_build_cubic_Bspline) bspline = kyr_cameraf_build_cubic_Bspline;
  decltype(&kyr_cameraf_build_equirectangular) equirect = kyr_cameraf_build_equirectangular;
  decltype(&kyr_cameraf_build_cubic_Bspline_inv) bspline_inv = kyr_cameraf_build_cubic_Bspline_inv;
};
// The same table for a double-precision target, with the same member names.
struct ToDouble {
  decltype(&kyr_camera_build_linear) linear = kyr_camera_build_linear;
  decltype(&kyr_camera_build_radial_distortion_1) radial1 = kyr_camera_build_radial_distortion_1;
  decltype(&kyr_camera_build_radial_distortion_2) radial2 = kyr_camera_build_radial_distortion_2;
  decltype(&kyr_camera_build_radial_distortion_3) radial3 = kyr_camera_build_radial_distortion_3;
  decltype(&kyr_camera_build_radial_distortion_1_inv) radial1_inv = kyr_camera_build_radial_distortion_1_inv;
  decltype(&kyr_camera_build_stereographic) stereographic = kyr_camera_build_stereographic;
  decltype(&kyr_camera_build_equidistant) equidistant = kyr_camera_build_equidistant;
  decltype(&kyr_camera_build_sine_law) sine_law = kyr_camera_build_sine_law;
  decltype(&kyr_camera_build_equi_solid_angle) equi_solid_angle = kyr_camera_build_equi_solid_angle;
  decltype(&kyr_camera_build_xy_distortion_4) xy = kyr_camera_build_xy_distortion_4;
  decltype(&kyr_camera_build_affine) affine = kyr_camera_build_affine;
  decltype(&kyr_camera_build_ST_map) st_map = kyr_camera_build_ST_map;
  decltype(&kyr_camera_build_cubic_Bspline) bspline = kyr_camera_build_cubic_Bspline;
  decltype(&kyr_camera_build_equirectangular) equirect = kyr_camera_build_equirectangular;
  decltype(&kyr_camera_build_cubic_Bspline_inv) bspline_inv = kyr_camera_build_cubic_Bspline_inv;
};

}  // namespace

// The default member initialisers fill the table, so an empty brace pair is enough to make it.
Kyr_Bool kyr_cameraf_from_camera_q(const Kyr_Camera* source, Kyr_Camera_f* target, void** grid_out,
                                   void** support_out) {
  return convert(source, target, grid_out, support_out, "kyr_cameraf_from_camera_q", "camera_convert", ToSingle{});
}

Kyr_Bool kyr_camera_from_cameraf_q(const Kyr_Camera_f* source, Kyr_Camera* target, void** grid_out,
                                   void** support_out) {
  return convert(source, target, grid_out, support_out, "kyr_camera_from_cameraf_q", "camera_convert", ToDouble{});
}
