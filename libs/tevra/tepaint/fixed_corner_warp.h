// The fixed-corner warp cameras: a smooth image warp that keeps the four corners (x0 +- fx/2, y0 +- fy/2) in place,
// from twelve parameters in normalised units: the displacements of the four edge midpoints (left, right: y then x;
// top, bottom: x then y) and four cubic terms. Type 10 applies the warp on projection, type 11 its inverse. Both are
// single-precision models; a double-precision record of either type is a record of parameters (the twelve values
// in its model area) converted with gbCamerafFromCamera before use.
#pragma once

#include "kyrrel/camera/camera.h"

/// The start of an iterative solve: the last solution through the cache. Zero-filled before first use.
struct Kyr_PointCache_f {
  int valid;
  Kyr_Vector3_f last_in;
  Kyr_Vector3_f last_out;
};

inline constexpr int kFixedCornerParameters = 12;

/// The twelve parameters of a record of type 10 or 11.
float* pFixedCornerParameters(Kyr_Camera_f* camera);
const float* pFixedCornerParameters(const Kyr_Camera_f* camera);
double* pFixedCornerParameters(Kyr_Camera* camera);

Kyr_Bool gbCameraBuildFixedCornerWarp_f(Kyr_Camera_f* camera, float zh, float fx, float fy, float x0, float y0,
                                        const float w[12]);
Kyr_Bool gbCameraBuildFixedCornerWarpInv_f(Kyr_Camera_f* camera, float zh, float fx, float fy, float x0, float y0,
                                           const float w[12]);

/// Converts a double-precision camera: types 10 and 11 here, every other type by the vision library.
Kyr_Bool gbCamerafFromCamera(const Kyr_Camera* camera, Kyr_Camera_f* cameraf, void** buffer1, void** buffer2);

/// Finds (u, v) with W(u, v) = d by Newton's method (at least six steps); code 18 for a singular step, 27 when it
/// does not converge in 101 steps.
Kyr_Bool gbComputeUndistortedCoordinates(const float d[2], float out[2], const float* start, int* errorCode,
                                         const float w[12]);
/// W(u, v) and its Jacobian (row-major), when `jacobian` is given.
void vFixedCornerWarp(const float w[12], float u, float v, float out[2], float* jacobian);
