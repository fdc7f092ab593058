/*
 * Maps points between scene and image for two camera types that share one closed-form warp W: type
 * 10 evaluates W to project and inverts it by Newton's method to back-project, and type 11 swaps
 * the two. The build step copies the twelve parameters into the camera's model area and installs
 * the callbacks for its type. A point is reduced to normalised (u, v), sent through the warp or
 * the solver, then scaled back to the image or returned as a ray with z = 1. An optional cache
 * carries the last solution into the next solve as its start. Point callbacks report a failure
 * through the caller's error code if there is one, otherwise through the error trace.
 */
#include "tevra/tepaint/fixed_corner_warp.h"

#include <cmath>
#include <cstring>

#include "kyrrel/linalg/kyr_err.h"

namespace {

constexpr const char* kForwardUnit = "halden/TePaint/cameraf_fixed_corner_warp";
constexpr const char* kInverseUnit = "halden/TePaint/cameraf_fixed_corner_warp_inv";
constexpr const char* kConvertUnit = "halden/TePaint/camera_convert";

/// The twelve warp parameters, in their stored order: the edge displacements, then the cubic terms.
enum FixedCornerParameter : int {
  // These values index the stored array directly, and the derivative table in forwardProject lists
  // its rows in the same order. Left and right store y before x, top and bottom x before y, so the
  // order cannot be changed on its own.
  left_dy,
  left_dx,
  right_dy,
  right_dx,
  top_dx,
  top_dy,
  bottom_dx,
  bottom_dy,
  cubic_xu,
  cubic_xv,
  cubic_yu,
  cubic_yv,
};

// Declared early because solveThrough calls it; the definition follows vFixedCornerWarp below.
Kyr_Bool solveUndistorted(const float d[2], float out[2], const float* start, int* errorCode, const float w[12],
                          const char* unit);

// Reports a failure in one place only: the caller's code if there is one, else a new trace record.
// It returns 0, so callers can return its result directly, as false in the bool functions.
Kyr_Bool fail(int code, int* errorCode, const char* function, const char* unit) {
  if (errorCode)
    *errorCode = code;
  else
    KYR_ERR_NEW(function, code, unit, "", 0);
  return 0;
}

/// The normalised coordinates of an image point.
bool normalise(const Kyr_Camera_f* camera, const Kyr_Vector3_f* p, float& u, float& v) {
  // A point with z = 0 has no finite image position. Otherwise, with zh = 1, fx = 640 and x0 =
  // 320, an image x of 480 at z = 1 gives u = (480 - 320) / 640 = 0.25.
  if (p->z == 0) return false;
  u = (camera->zh * p->x - camera->x0 * p->z) / (camera->fx * p->z);
  v = (camera->zh * p->y - camera->y0 * p->z) / (camera->fy * p->z);
  return true;
}

// Undoes normalise: u = 0.25 with fx = 640 and x0 = 320 gives 480 again. The third component is
// zh, not 1.
Kyr_Vector3_f toImage(const Kyr_Camera_f* camera, float u, float v) {
  return {camera->fx * u + camera->x0, camera->fy * v + camera->y0, camera->zh};
}

/// W or W^-1 of the normalised point through the cache.
/// The solve from the cached start fails quietly and is tried again from the estimate; that solve's failure goes to
/// the caller's code, or without one to the trace under the model's unit.
bool solveThrough(const Kyr_Camera_f* camera, const float d[2], Kyr_PointCache_f* cache, const Kyr_Vector3_f& in,
                  float out[2], int* errorCode, const char* unit) {
  const float* w = pFixedCornerParameters(camera);
  // Takes the code of the cached attempt, which is then dropped; passing null instead would write
  // a trace record even when the second solve succeeds.
  int code = 0;
  bool ok = false;
  if (cache && cache->valid) {
    const float start[2] = {cache->last_out.x, cache->last_out.y};
    ok = solveUndistorted(d, out, start, &code, w, unit);
  }
  if (!ok && !solveUndistorted(d, out, nullptr, errorCode, w, unit)) return false;
  // Written only after success, so a failed solve leaves the earlier start in place. last_in is
  // stored but plays no part in choosing the start.
  if (cache) cache->valid = 1, cache->last_in = in, cache->last_out = {out[0], out[1], 1};
  return true;
}

// A negative z is accepted: (2, 0, -4) gives u = -0.5, the same as (-2, 0, 4).
bool sceneNormalised(const Kyr_Vector3_f* X, float& u, float& v) {
  if (X->z == 0) return false;
  u = X->z == 1 ? X->x : X->x / X->z;
  v = X->z == 1 ? X->y : X->y / X->z;
  return true;
}

// The forward model (type 10).
Kyr_Bool forwardProject(const Kyr_Camera_f* camera, const Kyr_Vector3_f* X, Kyr_Vector3_f* p, void*, Kyr_Matrix22_f* HX,
                        Kyr_Camera_f* HC, int* errorCode) {
  float u, v;
  if (!sceneNormalised(X, u, v)) return fail(KYR_ERR_DIVISION_BY_ZERO, errorCode, "gbPointProject", kForwardUnit);
  float d[2], J[4];
  const float* w = pFixedCornerParameters(camera);
  vFixedCornerWarp(w, u, v, d, J);
  // The warp's Jacobian with its rows scaled by fx and fy: the derivative of image x and y by the
  // normalised u and v. The division by X->z is not included.
  if (HX) *HX = {camera->fx * J[0], camera->fx * J[1], camera->fy * J[2], camera->fy * J[3]};
  if (HC) {
    // HC must point at two camera records, used here as derivative rows: each field of HC[0] holds
    // the derivative of image x by that camera field, and HC[1] the same for y. So x.fx is d[0]
    // and x.x0 is 1.
    const float a = 0.25f - u * u, b = 0.25f - v * v;
    Kyr_Camera_f& x = HC[0];
    Kyr_Camera_f& y = HC[1];
    x.type = y.type = KYR_FIXED_CORNER_WARP_CAMERA;
    x.fx = d[0], y.fx = 0, x.fy = 0, y.fy = d[1], x.x0 = 1, y.x0 = 0, x.y0 = 0, y.y0 = 1, x.zh = y.zh = 0;
    float* hx = pFixedCornerParameters(&x);
    float* hy = pFixedCornerParameters(&y);
    const float fx = camera->fx, fy = camera->fy;
    // The warp is linear in its parameters, so each entry is fx or fy times that parameter's
    // factor in vFixedCornerWarp and has to change with it. At u = -0.5, v = 0, b is 0.25 and the
    // left_dx entry is 4 * fx * 0.25 * 1 = fx.
    const float values[12][2] = {{0, 4 * fy * b * (0.5f - u)},
                                 {4 * fx * b * (0.5f - u), 0},
                                 {0, 4 * fy * b * (0.5f + u)},
                                 {4 * fx * b * (0.5f + u), 0},
                                 {4 * fx * a * (0.5f - v), 0},
                                 {0, 4 * fy * a * (0.5f - v)},
                                 {4 * fx * a * (0.5f + v), 0},
                                 {0, 4 * fy * a * (0.5f + v)},
                                 {fx * u * a, 0},
                                 {fx * v * b, 0},
                                 {0, fy * u * a},
                                 {0, fy * v * b}};
    // Row k holds the derivative of (x, y) by parameter k.
    for (int k = left_dy; k <= cubic_yv; ++k) hx[k] = values[k][0], hy[k] = values[k][1];
  }
  *p = toImage(camera, d[0], d[1]);
  return 1;
}

/// The source unit of a model's error records.
const char* unitOf(const Kyr_Camera_f* camera) {
  return camera->type == KYR_FIXED_CORNER_WARP_CAMERA_INV ? kInverseUnit : kForwardUnit;
}

/// True when the camera can map between normalised and image coordinates at all.
bool mapsImages(const Kyr_Camera_f* camera) { return camera->fx != 0 && camera->fy != 0 && camera->zh != 0; }

/// W^-1 of an image point's normalised coordinates through the cache.
bool unwarpPoint(const Kyr_Camera_f* camera, const Kyr_Vector3_f* in, void* cache, int* errorCode, const char* name,
                 float solved[2]) {
  float d[2];
  if (!normalise(camera, in, d[0], d[1])) return fail(KYR_ERR_DIVISION_BY_ZERO, errorCode, name, unitOf(camera));
  if (!solveThrough(camera, d, static_cast<Kyr_PointCache_f*>(cache), *in, solved, errorCode, unitOf(camera))) {
    // The solver has already recorded the cause in this case; this adds the calling function's
    // name to the trace. A caller with an error code gets no record.
    if (!errorCode) KYR_ERR(name, KYR_ERR_FAILED, unitOf(camera), "", 0);
    return false;
  }
  return true;
}

Kyr_Bool forwardBackproject(const Kyr_Camera_f* camera, const Kyr_Vector3_f* p, Kyr_Vector3_f* X, void* cache,
                            int* errorCode) {
  // Checked first because normalise divides by fx and fy without testing them.
  if (!mapsImages(camera)) return fail(KYR_ERR_DIVISION_BY_ZERO, errorCode, "gbPointBackproject", kForwardUnit);
  float solved[2];
  if (!unwarpPoint(camera, p, cache, errorCode, "gbPointBackproject", solved)) return 0;
  *X = {solved[0], solved[1], 1};
  return 1;
}

/// K(W(u, v)) of an image point: type 10 adds its distortion this way, type 11 removes it.
Kyr_Bool applyWarp(const Kyr_Camera_f* camera, const Kyr_Vector3_f* in, Kyr_Vector3_f* out, int* errorCode,
                   const char* name) {
  float u, v, d[2];
  if (!normalise(camera, in, u, v)) return fail(KYR_ERR_DIVISION_BY_ZERO, errorCode, name, unitOf(camera));
  vFixedCornerWarp(pFixedCornerParameters(camera), u, v, d, nullptr);
  *out = toImage(camera, d[0], d[1]);
  return 1;
}

/// K(W^-1(u, v)) of an image point by the solver.
Kyr_Bool undoWarp(const Kyr_Camera_f* camera, const Kyr_Vector3_f* in, Kyr_Vector3_f* out, void* cache, int* errorCode,
                  const char* name) {
  float solved[2];
  if (!unwarpPoint(camera, in, cache, errorCode, name, solved)) return 0;
  *out = toImage(camera, solved[0], solved[1]);
  return 1;
}

Kyr_Bool forwardAddDistortion(const Kyr_Camera_f* camera, const Kyr_Vector3_f* in, Kyr_Vector3_f* out, void*,
                              int* errorCode) {
  return applyWarp(camera, in, out, errorCode, "gbPointAddDistortion");
}

Kyr_Bool forwardRemoveDistortion(const Kyr_Camera_f* camera, const Kyr_Vector3_f* in, Kyr_Vector3_f* out, void* cache,
                                 int* errorCode) {
  return undoWarp(camera, in, out, cache, errorCode, "gbPointRemoveDistortion");
}

// The roles are swapped against type 10: adding distortion needs the solver and so uses the cache,
// while removing it is a direct evaluation of W.
Kyr_Bool inverseAddDistortion(const Kyr_Camera_f* camera, const Kyr_Vector3_f* in, Kyr_Vector3_f* out, void* cache,
                              int* errorCode) {
  return undoWarp(camera, in, out, cache, errorCode, "gbPointAddDistortion");
}

Kyr_Bool inverseRemoveDistortion(const Kyr_Camera_f* camera, const Kyr_Vector3_f* in, Kyr_Vector3_f* out, void*,
                                 int* errorCode) {
  return applyWarp(camera, in, out, errorCode, "gbPointRemoveDistortion");
}

// The inverse model (type 11). Its projection's records carry the name with a trailing blank, as they always have.
Kyr_Bool inverseProject(const Kyr_Camera_f* camera, const Kyr_Vector3_f* X, Kyr_Vector3_f* p, void* cache,
                        Kyr_Matrix22_f*, Kyr_Camera_f*, int* errorCode) {
  float d[2], out[2];
  if (!mapsImages(camera) || !sceneNormalised(X, d[0], d[1]))
    return fail(KYR_ERR_DIVISION_BY_ZERO, errorCode, "gbPointProject ", kInverseUnit);
  if (!solveThrough(camera, d, static_cast<Kyr_PointCache_f*>(cache), *X, out, errorCode, kInverseUnit)) {
    if (!errorCode) KYR_ERR("gbPointProject ", KYR_ERR_FAILED, kInverseUnit, "", 0);
    return 0;
  }
  *p = toImage(camera, out[0], out[1]);
  return 1;
}

Kyr_Bool inverseBackproject(const Kyr_Camera_f* camera, const Kyr_Vector3_f* p, Kyr_Vector3_f* X, void*,
                            int* errorCode) {
  float u, v, d[2];
  if (!normalise(camera, p, u, v)) return fail(KYR_ERR_DIVISION_BY_ZERO, errorCode, "gbPointBackproject", kInverseUnit);
  vFixedCornerWarp(pFixedCornerParameters(camera), u, v, d, nullptr);
  *X = {d[0], d[1], 1};
  return 1;
}

// The warp bends straight lines, so neither type has a line mapping and each call fails: with a
// division by zero for a camera that cannot map images, else with a bad type. No error code is
// passed, so the failure goes to the trace.
Kyr_Bool lineProject(const Kyr_Camera_f* camera, const Kyr_Vector3_f*, Kyr_Vector3_f*) {
  if (!mapsImages(camera)) return fail(KYR_ERR_DIVISION_BY_ZERO, nullptr, "gbLineProject", unitOf(camera));
  return fail(KYR_ERR_BAD_TYPE, nullptr, "gbLineProject", unitOf(camera));
}

Kyr_Bool lineBackproject(const Kyr_Camera_f* camera, const Kyr_Vector3_f*, Kyr_Vector3_f*) {
  return fail(KYR_ERR_BAD_TYPE, nullptr, "gbLineBackproject", unitOf(camera));
}

Kyr_Bool build(Kyr_Camera_f* camera, int type, float zh, float fx, float fy, float x0, float y0, const float w[12]) {
  const bool forward = type == KYR_FIXED_CORNER_WARP_CAMERA;
  if (!kyr_cameraf_set_common_fields(camera, type, zh, fx, fy, x0, y0)) {
    KYR_ERR(forward ? "gbCameraBuildFixedCornerWarp_f" : "gbCameraBuildFixedCornerWarpInv_f", KYR_ERR_FAILED,
            forward ? kForwardUnit : kInverseUnit, "", 0);
    return 0;
  }
  // The values are copied, so the caller's array need not outlive the call. The model area must
  // have room for twelve floats.
  std::memcpy(pFixedCornerParameters(camera), w, sizeof(float) * 12);
  // The callbacks have to match the stored type, because unitOf picks the unit for error records
  // from that type alone.
  camera->point_project = forward ? forwardProject : inverseProject;
  camera->point_backproject = forward ? forwardBackproject : inverseBackproject;
  camera->point_add_distortion = forward ? forwardAddDistortion : inverseAddDistortion;
  camera->point_remove_distortion = forward ? forwardRemoveDistortion : inverseRemoveDistortion;
  camera->line_project = lineProject;
  camera->line_backproject = lineBackproject;
  return 1;
}

}  // namespace

float* pFixedCornerParameters(Kyr_Camera_f* camera) { return reinterpret_cast<float*>(&camera->nonlinear); }
const float* pFixedCornerParameters(const Kyr_Camera_f* camera) {
  return reinterpret_cast<const float*>(&camera->nonlinear);
}
// A double-precision record keeps its parameters as doubles, so they are converted one by one in
// gbCamerafFromCamera rather than copied as bytes.
double* pFixedCornerParameters(Kyr_Camera* camera) { return reinterpret_cast<double*>(&camera->nonlinear); }

void vFixedCornerWarp(const float w[12], float u, float v, float out[2], float* J) {
  // a is zero on the left and right edges and b on the top and bottom, so at a corner both vanish
  // and the point stays put. At the left midpoint (-0.5, 0), a = 0, b = 0.25 and left = 1, so x
  // moves by 4 * 0.25 * w[left_dx], exactly the stored displacement.
  const float a = 0.25f - u * u, b = 0.25f - v * v;
  const float left = 0.5f - u, right = 0.5f + u, top = 0.5f - v, bottom = 0.5f + v;
  out[0] = u + 4 * (b * (left * w[left_dx] + right * w[right_dx]) + a * (top * w[top_dx] + bottom * w[bottom_dx])) +
           w[cubic_xu] * u * a + w[cubic_xv] * v * b;
  out[1] = v + 4 * (b * (left * w[left_dy] + right * w[right_dy]) + a * (top * w[top_dy] + bottom * w[bottom_dy])) +
           w[cubic_yu] * u * a + w[cubic_yv] * v * b;
  if (!J) return;
  // Rows are x by (u, v), then y by (u, v). The terms follow from da/du = -2u, db/dv = -2v and d(u
  // * a)/du = 0.25 - 3u^2; the Newton solve steps with them, so they must be kept in line with the
  // formulas above.
  J[0] = 1 + 4 * (b * (w[right_dx] - w[left_dx]) - 2 * u * (top * w[top_dx] + bottom * w[bottom_dx])) +
         w[cubic_xu] * (0.25f - 3 * u * u);
  J[1] = 4 * (a * (w[bottom_dx] - w[top_dx]) - 2 * v * (left * w[left_dx] + right * w[right_dx])) +
         w[cubic_xv] * (0.25f - 3 * v * v);
  J[2] = 4 * (b * (w[right_dy] - w[left_dy]) - 2 * u * (top * w[top_dy] + bottom * w[bottom_dy])) +
         w[cubic_yu] * (0.25f - 3 * u * u);
  J[3] = 1 + 4 * (a * (w[bottom_dy] - w[top_dy]) - 2 * v * (left * w[left_dy] + right * w[right_dy])) +
         w[cubic_yv] * (0.25f - 3 * v * v);
}

// The public entry to the solver; its trace records carry the forward model's unit, whichever
// camera the parameters came from.
Kyr_Bool gbComputeUndistortedCoordinates(const float d[2], float out[2], const float* start, int* errorCode,
                                         const float w[12]) {
  return solveUndistorted(d, out, start, errorCode, w, kForwardUnit);
}

namespace {

/// The Newton solve of W(u, v) = d; its records name the unit of the model that asked.
Kyr_Bool solveUndistorted(const float d[2], float out[2], const float* start, int* errorCode, const float w[12],
                          const char* unit) {
  // With all parameters zero the warp is the identity, so d is the answer and start is ignored.
  bool zero = true;
  for (int i = 0; i < 12; ++i) zero = zero && w[i] == 0;
  if (zero) {
    out[0] = d[0], out[1] = d[1];
    return 1;
  }
  float u, v;
  if (start) {
    u = start[0], v = start[1];
  } else {
    float moved[2];
    vFixedCornerWarp(w, d[0], d[1], moved, nullptr);
    // The first estimate takes the displacement found at d back off d: if W moves 0.2 to 0.23, the
    // solve starts from 0.17.
    u = d[0] - (moved[0] - d[0]), v = d[1] - (moved[1] - d[1]);
  }
  for (int step = 1; step <= 101; ++step) {
    float at[2], J[4];
    vFixedCornerWarp(w, u, v, at, J);
    const float det = J[0] * J[3] - J[1] * J[2];
    if (det == 0) return fail(KYR_ERR_DIVISION_BY_ZERO, errorCode, "gbComputeUndistortedCoordinates", unit);
    const float rx = d[0] - at[0], ry = d[1] - at[1];
    // Cramer's rule for J * (du, dv) = d - W(u, v).
    const float du = (J[3] * rx - J[1] * ry) / det, dv = (J[0] * ry - J[2] * rx) / det;
    u += du, v += dv;
    out[0] = u, out[1] = v;
    // The steps are summed in normalised units, and at least six are taken even if the first is
    // already tiny. A NaN step never passes this test, so it runs to the limit and ends in the
    // out-of-range failure. out holds the latest iterate, so it is overwritten on failure too.
    if (std::fabs(static_cast<double>(du)) + std::fabs(static_cast<double>(dv)) < 0.0001 && step >= 6) return 1;
  }
  return fail(KYR_ERR_OUT_OF_RANGE, errorCode, "gbComputeUndistortedCoordinates", unit);
}

}  // namespace

Kyr_Bool gbCameraBuildFixedCornerWarp_f(Kyr_Camera_f* camera, float zh, float fx, float fy, float x0, float y0,
                                        const float w[12]) {
  return build(camera, KYR_FIXED_CORNER_WARP_CAMERA, zh, fx, fy, x0, y0, w);
}

Kyr_Bool gbCameraBuildFixedCornerWarpInv_f(Kyr_Camera_f* camera, float zh, float fx, float fy, float x0, float y0,
                                           const float w[12]) {
  return build(camera, KYR_FIXED_CORNER_WARP_CAMERA_INV, zh, fx, fy, x0, y0, w);
}

Kyr_Bool gbCamerafFromCamera(const Kyr_Camera* camera, Kyr_Camera_f* cameraf, void** buffer1, void** buffer2) {
  // Cleared first, since types 10 and 11 use no buffers and the caller then finds null; for other
  // types the library call receives them.
  if (buffer1) *buffer1 = nullptr;
  if (buffer2) *buffer2 = nullptr;
  bool ok;
  if (camera->type == KYR_FIXED_CORNER_WARP_CAMERA || camera->type == KYR_FIXED_CORNER_WARP_CAMERA_INV) {
    // The double-precision accessor takes only a non-const camera; the parameters are just read
    // here.
    const double* p = pFixedCornerParameters(const_cast<Kyr_Camera*>(camera));
    float w[12];
    for (int i = 0; i < 12; ++i) w[i] = static_cast<float>(p[i]);
    ok = build(cameraf, camera->type, static_cast<float>(camera->zh), static_cast<float>(camera->fx),
               static_cast<float>(camera->fy), static_cast<float>(camera->x0), static_cast<float>(camera->y0), w);
  } else {
    ok = kyr_cameraf_from_camera_q(camera, cameraf, buffer1, buffer2);
  }
  if (!ok) KYR_ERR("gbCamerafFromCamera", KYR_ERR_FAILED, kConvertUnit, "", 0);
  return ok;
}
