// The ST-map camera: a linear camera whose image points are moved by two maps, a direct one (undistorted to
// distorted) and an inverse one. A map pixel holds normalised (s, t) over an image 2·x0 by 2·y0 pixels, the map's
// centre lying on the principal point; positions between pixel centres are interpolated bilinearly.
#include <cmath>
#include <cstring>

#include "kyrrel/camera/camera_common.h"
#include "kyrrel/image/image.h"

namespace {

using namespace kyr_camera_detail;

// The maps stay in the camera record and are read anew on each call. Projecting and adding
// distortion use the direct map, the two opposite slots the inverse one.
template <typename Real>
struct StMap {
  using Self = StMap;
  using P = Precision<Real>;
  using C = typename P::Camera;
  using V = typename P::Vector3;
  using M = typename P::Matrix22;
  static constexpr bool kDouble = std::is_same_v<Real, double>;
  static inline const char* file = kDouble ? "camera_ST_map" : "cameraf_ST_map";

  // The first two values of a map pixel as (s, t), or false for a format or type that maps cannot have.
  static bool fetch(const Kyr_Image* map, int64_t row, int64_t col, Real& s, Real& t) {
    // Row and column are signed because the neighbours of a point near the edge can have index -1,
    // which must be rejected rather than wrap around.
    if (row < 0 || col < 0 || row >= int64_t(map->height) || col >= int64_t(map->width)) return false;
    // A map formed without pixels has no rows to read.
    if (!map->row_ptrs || !map->row_ptrs[row]) return false;
    const unsigned char* base = map->row_ptrs[row];
    // Three 16-bit channels make a pixel of 6 bytes, of which the first 4 are read. Dividing by
    // 65535 maps the full integer range to 0..1; the floating-point formats below are taken
    // unscaled.
    if (map->type == KYR_USHORT && map->format == KYR_FORMAT_RGB) {
      uint16_t v[2];
      std::memcpy(v, base + col * 6, 4);
      s = Real(v[0]) / Real(65535), t = Real(v[1]) / Real(65535);
      return true;
    }
    if (map->type == KYR_FLOAT) {
      int channels = map->format == KYR_FORMAT_RGB || map->format == KYR_FORMAT_BGR     ? 3
                     : map->format == KYR_FORMAT_RGBA || map->format == KYR_FORMAT_BGRA ? 4
                                                                                        : 0;
      // Zero channels marks a float image whose layout is not supported.
      if (!channels) return false;
      float v[2];
      std::memcpy(v, base + col * 4 * channels, 8);
      s = v[0], t = v[1];
      return true;
    }
    if (map->type == KYR_DOUBLE && map->format == KYR_FORMAT_RGB) {
      double v[2];
      std::memcpy(v, base + col * 24, 16);
      s = static_cast<Real>(v[0]), t = static_cast<Real>(v[1]);
      return true;
    }
    return false;
  }

  // Weights and values of the four pixels around a point. Each weight pair sums to 1, and the
  // values are already in image pixels, not in (s, t).
  struct Lookup {
    Real wx[2], wy[2];
    Real value[2][2][2];  // [row][column][coordinate]
    bool ok;
  };
  static Lookup lookup(const C* c, const Kyr_Image* map, Real qx, Real qy) {
    Lookup l{};
    // Moves the principal point to the map's centre, so a map larger than the image has a margin
    // on each side. With x0 = 320 and a map 660 wide, image x = 0 falls at map position 10.
    Real sx = qx + Real(map->width) / 2 - c->x0, sy = qy + Real(map->height) / 2 - c->y0;
    // Pixel k has its centre at k + 0.5. At sx = 100.75 the left column is floor(100.25) = 100 and
    // its weight is 101 - 100.75 + 0.5 = 0.75, leaving 0.25 for column 101.
    auto c0 = static_cast<int64_t>(std::floor(sx - Real(0.5))), r0 = static_cast<int64_t>(std::floor(sy - Real(0.5)));
    l.wx[0] = Real(c0 + 1) - sx + Real(0.5), l.wx[1] = 1 - l.wx[0];
    l.wy[0] = Real(r0 + 1) - sy + Real(0.5), l.wy[1] = 1 - l.wy[0];
    l.ok = true;
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j) {
        Real s = 0, t = 0;
        // All four pixels must be readable; one missing neighbour makes the whole lookup fail,
        // also for points just inside the map's edge.
        l.ok = fetch(map, r0 + i, c0 + j, s, t) && l.ok;
        // s and t cover the image size 2·x0 by 2·y0: with x0 = 320, s = 0.25 is pixel position
        // 160.
        l.value[i][j][0] = 2 * c->x0 * s, l.value[i][j][1] = 2 * c->y0 * t;
      }
    // Clears a partly filled neighbourhood, since project sums the values without testing ok.
    if (!l.ok) std::memset(l.value, 0, sizeof l.value);
    return l;
  }

  static Kyr_Bool distort(const C* c, const V* p, V* out, int* error_code, bool inverse) {
    if (p->z == 0) return KYR_SLOT_FAIL(error_code, KYR_ERR_DIVISION_BY_ZERO, "point_distort", file);
    Real qx = c->zh * p->x / p->z, qy = c->zh * p->y / p->z;
    const auto& m = c->nonlinear.stmap;
    // Both maps must be present even though one call reads only one of them. Otherwise, and also
    // when the lookup fails, the point is only rescaled to z = zh and the call still succeeds.
    if (!m.dir_map || !m.inv_map) return *out = V{qx, qy, c->zh}, 1;
    Lookup l = lookup(c, inverse ? m.inv_map : m.dir_map, qx, qy);
    if (!l.ok) return *out = V{qx, qy, c->zh}, 1;
    Real x = 0, y = 0;
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j) {
        x += l.wy[i] * l.wx[j] * l.value[i][j][0];
        y += l.wy[i] * l.wx[j] * l.value[i][j][1];
      }
    *out = V{x, y, c->zh};
    return 1;
  }
  static Kyr_Bool add_distortion(const C* c, const V* pu, V* p, void*, int* error_code) {
    return distort(c, pu, p, error_code, false);
  }
  static Kyr_Bool remove_distortion(const C* c, const V* p, V* pu, void*, int* error_code) {
    return distort(c, p, pu, error_code, true);
  }
  static Kyr_Bool project(const C* c, const V* X, V* p, void*, M* HX, C* HC, int* error_code) {
    Real u, v;
    if (!scene_uv(X, u, v)) return KYR_SLOT_FAIL(error_code, KYR_ERR_DIVISION_BY_ZERO, "point_project", file);
    V linear{c->fx * u + c->x0, c->fy * v + c->y0, c->zh};
    V result;
    // The result is kept apart from p, which is written only at the very end, so a failure leaves
    // p unchanged.
    if (!distort(c, &linear, &result, error_code, false)) return 0;
    if (HX || HC) {
      M h{c->fx, 0, 0, c->fy};
      // gx and gy are the derivatives of the mapped point by the linear image x and y. These
      // starting values describe a point that is not moved and remain when there is no direct map.
      Real gx[2] = {1, 0}, gy[2] = {0, 1};
      if (const Kyr_Image* map = c->nonlinear.stmap.dir_map) {
        Lookup l = lookup(c, map, linear.x, linear.y);
        // Moving right by one pixel lowers the left weight by 1 and raises the right one by 1;
        // rows behave alike. Replacing one weight pair by these values turns the bilinear sum into
        // its partial derivative.
        const Real dw[2] = {-1, 1};
        for (int k = 0; k < 2; ++k) {
          gx[k] = gy[k] = 0;
          for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j) {
              gx[k] += l.wy[i] * dw[j] * l.value[i][j][k];
              gy[k] += dw[i] * l.wx[j] * l.value[i][j][k];
            }
        }
        // Chain rule: u moves the linear x by fx and v moves the linear y by fy, each multiplied
        // by the map's own derivative. With gx[0] = 1.1 and fx = 100 the first entry is 110.
        h = M{gx[0] * c->fx, gy[0] * c->fy, gx[1] * c->fx, gy[1] * c->fy};
      }
      if (HX) *HX = h;
      if (HC) {
        HC[0].type = HC[1].type = KYR_LINEAR_CAMERA;
        // fy appears in the partials of the image x as well, because the map can turn a vertical
        // shift into a horizontal one.
        HC[0].fx = gx[0] * u, HC[0].fy = gy[0] * v, HC[0].x0 = 1, HC[0].y0 = 0, HC[0].zh = 0;
        HC[1].fx = gx[1] * u, HC[1].fy = gy[1] * v, HC[1].x0 = 0, HC[1].y0 = 1, HC[1].zh = 0;
      }
    }
    *p = result;
    return 1;
  }
  // Undistorts with the inverse map first, then inverts the linear camera, the reverse order of
  // project.
  static Kyr_Bool backproject(const C* c, const V* p, V* X, void*, int* error_code) {
    V pu;
    if (!distort(c, p, &pu, error_code, true)) return 0;
    Real u, v;
    if (!image_uv(c, &pu, u, v)) return KYR_SLOT_FAIL(error_code, KYR_ERR_DIVISION_BY_ZERO, "point_backproject", file);
    *X = V{u, v, 1};
    return 1;
  }
  static Kyr_Bool line_project(const C* c, const V*, V*) { return refuse_line_project(c, file); }
  static Kyr_Bool line_backproject(const C*, const V*, V*) { return refuse_line_backproject(file); }
  // Only the pointers are stored, so both images must outlive the camera, and later changes to
  // their pixels take effect at once. Either may be null; distort then leaves points unmoved.
  template <typename SetCommon>
  static Kyr_Bool build(C* c, Kyr_Image* dir_map, Kyr_Image* inv_map, Real zh, Real fx, Real fy, Real x0, Real y0,
                        SetCommon set_common) {
    if (!set_common(c, KYR_STMAP_CAMERA, zh, fx, fy, x0, y0)) {
      KYR_ERR("kyr_camera_build_ST_map", KYR_ERR_FAILED, file, "", 0);
      return 0;
    }
    c->nonlinear.stmap.dir_map = dir_map;
    c->nonlinear.stmap.inv_map = inv_map;
    install_slots<Self>(c);
    return 1;
  }
};

}  // namespace

// Both entry points take the same image type, since fetch converts each pixel to the camera's
// precision.
Kyr_Bool kyr_camera_build_ST_map(Kyr_Camera* c, Kyr_Image* dir_map, Kyr_Image* inv_map, double zh, double fx, double fy,
                                 double x0, double y0) {
  return StMap<double>::build(c, dir_map, inv_map, zh, fx, fy, x0, y0, kyr_camera_set_common_fields);
}
Kyr_Bool kyr_cameraf_build_ST_map(Kyr_Camera_f* c, Kyr_Image* dir_map, Kyr_Image* inv_map, float zh, float fx, float fy,
                                  float x0, float y0) {
  return StMap<float>::build(c, dir_map, inv_map, zh, fx, fy, x0, y0, kyr_cameraf_set_common_fields);
}
