// The camera record: a linear part shared by every model (focal lengths, principal point and the homogeneous image
// coordinate zh), per-model data, and six operation slots that each model's build function fills, so callers never
// switch on the model.
//
// A scene point X has the normalised coordinates (x/z, y/z) (x and y as they are when z is exactly 1). An image
// point carries zh as its third element; the pixel position is (p.x, p.y). A backprojected point is a ray with z = 1.
// Lines are (a, b, c) of a·x + b·y + c·z = 0. Outputs may alias inputs. With `error_code` given a failing slot
// stores its code there and leaves the error trace alone.
#pragma once

#include <cstdint>

#include "kyrrel/linalg/fixed_matrix.h"

struct Kyr_Image;

enum Kyr_CameraType : int32_t {
  KYR_LINEAR_CAMERA = 0,
  KYR_RADIAL_DISTORTION_1 = 1,
  KYR_RADIAL_DISTORTION_2 = 2,
  KYR_RADIAL_DISTORTION_3 = 3,
  KYR_RADIAL_DISTORTION_1_INV = 4,
  KYR_STEREOGRAPHIC_CAMERA = 5,
  KYR_EQUIDISTANT_CAMERA = 6,
  KYR_SINE_LAW_CAMERA = 7,
  KYR_EQUI_SOLID_ANGLE_CAMERA = 8,
  KYR_XY_DISTORTION_4 = 9,
  KYR_FIXED_CORNER_WARP_CAMERA = 10,  // built by the planar tracker, single precision
  KYR_FIXED_CORNER_WARP_CAMERA_INV = 11,
  KYR_CUBIC_BSPLINE_CAMERA = 12,
  KYR_CUBIC_BSPLINE_CAMERA_INV = 13,
  KYR_AFFINE_CAMERA = 14,
  KYR_STMAP_CAMERA = 15,
  KYR_EQUIRECTANGULAR_CAMERA = 16,
};

/// The last node index of the B-spline warp grid on each axis (17 nodes, spacing 1/14 of the normalised square).
constexpr int KYR_CUBIC_BSPLINE_LAST_NODE = 16;

template <typename Real, typename Vector3, typename Matrix22, typename Matrix33, typename Self>
struct Kyr_CameraOf {
  int32_t type;  // Kyr_CameraType
  Real fx;
  Real fy;
  Real fy_over_fx;
  Real x0;
  Real y0;
  Real zh;
  union Model {
    struct {
      Real K1, thres_R2, thres_dR, outer_a, outer_b;
    } radial1;
    struct {
      Real K1, K2, thres_R2, thres_dR, outer_a, outer_b;
    } radial2;
    struct {
      Real K1, K2, K3, thres_R2, thres_dR, outer_a, outer_b;
    } radial3;
    struct {
      Real cxx, cxy, cyx, cyy;
    } xydist4;
    struct {
      Real p1_over_zh, p2_over_zh, p3_over_zh, p4_over_zh;
      Matrix33 K;
      Matrix33 Kinv;
      Real* warp_grid;
      Real* support;
    } bspline;
    struct {
      Real a_xy, a_yx;
      Real inverse[6];  // i_xx, i_xy, t_x, i_yx, i_yy, t_y
    } affine;
    struct {
      Kyr_Image* dir_map;
      Kyr_Image* inv_map;
    } stmap;
    struct {
      Real longitude, latitude, fov;
      Self* dual;
      Real rot_key_longitude, rot_key_latitude;
      Matrix33 rot;
      Real tan_key_fov, tanFoV_2;
      Real dir_key_longitude, dir_key_latitude;
      Vector3 dir;
      Real margin_lt[2];
      Real margin_rb[2];
    } equirectangular;
  } nonlinear;
  Kyr_Bool (*point_project)(const Self* camera, const Vector3* X, Vector3* p, void* state, Matrix22* HX, Self* HC,
                            int* error_code);
  Kyr_Bool (*point_backproject)(const Self* camera, const Vector3* p, Vector3* X, void* state, int* error_code);
  Kyr_Bool (*point_add_distortion)(const Self* camera, const Vector3* pu, Vector3* p, void* state, int* error_code);
  Kyr_Bool (*point_remove_distortion)(const Self* camera, const Vector3* p, Vector3* pu, void* state, int* error_code);
  Kyr_Bool (*line_project)(const Self* camera, const Vector3* L, Vector3* l);
  Kyr_Bool (*line_backproject)(const Self* camera, const Vector3* l, Vector3* L);
};

struct Kyr_Camera : Kyr_CameraOf<double, Kyr_Vector3, Kyr_Matrix22, Kyr_Matrix33, Kyr_Camera> {};
struct Kyr_Camera_f : Kyr_CameraOf<float, Kyr_Vector3_f, Kyr_Matrix22_f, Kyr_Matrix33_f, Kyr_Camera_f> {};

Kyr_Bool kyr_camera_set_common_fields(Kyr_Camera* camera, int32_t type, double zh, double fx, double fy, double x0,
                                      double y0);
Kyr_Bool kyr_cameraf_set_common_fields(Kyr_Camera_f* camera, int32_t type, float zh, float fx, float fy, float x0,
                                       float y0);
/// Rebuilds the model data and slots of a record copied byte for byte.
Kyr_Bool kyr_camera_internalize(Kyr_Camera* camera);
Kyr_LTMatrix33 kyr_camera_fill_matrix_s(const Kyr_Camera* camera);
Kyr_Matrix33 kyr_camera_fill_fullmatrix_s(const Kyr_Camera* camera);

// Builds: the record, then zh, fx, fy, x0, y0, then the model's own parameters.
Kyr_Bool kyr_camera_build_linear(Kyr_Camera* camera, double zh, double fx, double fy, double x0, double y0);
Kyr_Bool kyr_cameraf_build_linear(Kyr_Camera_f* camera, float zh, float fx, float fy, float x0, float y0);
Kyr_Bool kyr_camera_build_affine(Kyr_Camera* camera, double zh, double fx, double fy, double x0, double y0, double a_xy,
                                 double a_yx);
Kyr_Bool kyr_cameraf_build_affine(Kyr_Camera_f* camera, float zh, float fx, float fy, float x0, float y0, float a_xy,
                                  float a_yx);
Kyr_Bool kyr_camera_build_radial_distortion_1(Kyr_Camera* camera, double zh, double fx, double fy, double x0, double y0,
                                              double K1);
Kyr_Bool kyr_camera_build_radial_distortion_2(Kyr_Camera* camera, double zh, double fx, double fy, double x0, double y0,
                                              double K1, double K2);
Kyr_Bool kyr_camera_build_radial_distortion_3(Kyr_Camera* camera, double zh, double fx, double fy, double x0, double y0,
                                              double K1, double K2, double K3);
Kyr_Bool kyr_camera_build_radial_distortion_1_inv(Kyr_Camera* camera, double zh, double fx, double fy, double x0,
                                                  double y0, double K1);
Kyr_Bool kyr_cameraf_build_radial_distortion_1(Kyr_Camera_f* camera, float zh, float fx, float fy, float x0, float y0,
                                               float K1);
Kyr_Bool kyr_cameraf_build_radial_distortion_2(Kyr_Camera_f* camera, float zh, float fx, float fy, float x0, float y0,
                                               float K1, float K2);
Kyr_Bool kyr_cameraf_build_radial_distortion_3(Kyr_Camera_f* camera, float zh, float fx, float fy, float x0, float y0,
                                               float K1, float K2, float K3);
Kyr_Bool kyr_cameraf_build_radial_distortion_1_inv(Kyr_Camera_f* camera, float zh, float fx, float fy, float x0,
                                                   float y0, float K1);
Kyr_Bool kyr_camera_build_stereographic(Kyr_Camera* camera, double zh, double fx, double fy, double x0, double y0);
Kyr_Bool kyr_camera_build_equidistant(Kyr_Camera* camera, double zh, double fx, double fy, double x0, double y0);
Kyr_Bool kyr_camera_build_sine_law(Kyr_Camera* camera, double zh, double fx, double fy, double x0, double y0);
Kyr_Bool kyr_camera_build_equi_solid_angle(Kyr_Camera* camera, double zh, double fx, double fy, double x0, double y0);
Kyr_Bool kyr_cameraf_build_stereographic(Kyr_Camera_f* camera, float zh, float fx, float fy, float x0, float y0);
Kyr_Bool kyr_cameraf_build_equidistant(Kyr_Camera_f* camera, float zh, float fx, float fy, float x0, float y0);
Kyr_Bool kyr_cameraf_build_sine_law(Kyr_Camera_f* camera, float zh, float fx, float fy, float x0, float y0);
Kyr_Bool kyr_cameraf_build_equi_solid_angle(Kyr_Camera_f* camera, float zh, float fx, float fy, float x0, float y0);
Kyr_Bool kyr_camera_build_xy_distortion_4(Kyr_Camera* camera, double zh, double fx, double fy, double x0, double y0,
                                          double cxx, double cxy, double cyx, double cyy);
Kyr_Bool kyr_cameraf_build_xy_distortion_4(Kyr_Camera_f* camera, float zh, float fx, float fy, float x0, float y0,
                                           float cxx, float cxy, float cyx, float cyy);
Kyr_Bool kyr_camera_build_ST_map(Kyr_Camera* camera, Kyr_Image* dir_map, Kyr_Image* inv_map, double zh, double fx,
                                 double fy, double x0, double y0);
Kyr_Bool kyr_cameraf_build_ST_map(Kyr_Camera_f* camera, Kyr_Image* dir_map, Kyr_Image* inv_map, float zh, float fx,
                                  float fy, float x0, float y0);

/// The same camera in the other precision, built afresh from the source's parameters. Maps stay shared. The grid
/// and support outputs are set to null; they receive the blocks of a converted B-spline camera.
Kyr_Bool kyr_cameraf_from_camera_q(const Kyr_Camera* source, Kyr_Camera_f* target, void** grid_out, void** support_out);
Kyr_Bool kyr_camera_from_cameraf_q(const Kyr_Camera_f* source, Kyr_Camera* target, void** grid_out, void** support_out);

// Cubic B-spline cameras: the warp grid (578 values: 17 × 17 pairs dx, dy in grid spacings, row by row) and the
// support block (1734 values, then a cache pointer) stay the caller's.
constexpr int KYR_CUBIC_BSPLINE_GRID_VALUES = 578;
constexpr int KYR_CUBIC_BSPLINE_SUPPORT_VALUES = 1734;
Kyr_Bool kyr_camera_build_cubic_Bspline(Kyr_Camera* camera, double* grid, double* support, double zh, double fx,
                                        double fy, double x0, double y0, double p1, double p2, double p3, double p4);
Kyr_Bool kyr_camera_build_cubic_Bspline_inv(Kyr_Camera* camera, double* grid, double* support, double zh, double fx,
                                            double fy, double x0, double y0, double p1, double p2, double p3,
                                            double p4);
Kyr_Bool kyr_cameraf_build_cubic_Bspline(Kyr_Camera_f* camera, float* grid, float* support, float zh, float fx,
                                         float fy, float x0, float y0, float p1, float p2, float p3, float p4);
Kyr_Bool kyr_cameraf_build_cubic_Bspline_inv(Kyr_Camera_f* camera, float* grid, float* support, float zh, float fx,
                                             float fy, float x0, float y0, float p1, float p2, float p3, float p4);
/// out = W(in) of a normalised point; J its Jacobian and HC the derivatives by grid value, each when given.
Kyr_Bool kyr_camera_cubic_Bspline_warp(const double* in, const double* grid, double* out, Kyr_Matrix22* J,
                                       Kyr_Camera* HC);
Kyr_Bool kyr_cameraf_cubic_Bspline_warp(const float* in, const float* grid, float* out, Kyr_Matrix22_f* J,
                                        Kyr_Camera_f* HC);
/// Prepares a derivative record whose warp_grid points at 578 values of the caller's.
void kyr_camera_cubic_Bspline_zero(Kyr_Camera* record);
void kyr_cameraf_cubic_Bspline_zero(Kyr_Camera_f* record);

// The equirectangular camera: a perspective view (axis at longitude, latitude; horizontal field fov, radians) whose
// pixels lie on a panorama 2·x0 by 2·y0 pixels, with margins the caller may set after the build.
Kyr_Bool kyr_camera_build_equirectangular(Kyr_Camera* camera, double zh, double fx, double fy, double x0, double y0,
                                          double longitude, double latitude, double fov);
Kyr_Bool kyr_cameraf_build_equirectangular(Kyr_Camera_f* camera, float zh, float fx, float fy, float x0, float y0,
                                           float longitude, float latitude, float fov);
/// The view turned to the opposite direction, for points behind the camera.
void kyr_camera_equirect_dual_p(const Kyr_Camera* camera, Kyr_Camera* dual);
void kyr_cameraf_equirect_dual_p(const Kyr_Camera_f* camera, Kyr_Camera_f* dual);
void kyr_camera_equirect_direction_p(Kyr_Vector3* e, double lambda, double phi);
void kyr_cameraf_equirect_direction_p(Kyr_Vector3_f* e, float lambda, float phi);
void kyr_camera_equirect_xy2latlong(double* lambda, double* phi, const Kyr_Camera* camera, double x, double y, double w,
                                    double h);
void kyr_cameraf_equirect_xy2latlong(float* lambda, float* phi, const Kyr_Camera_f* camera, float x, float y, float w,
                                     float h);
void kyr_camera_equirect_latlong2xy(double* x, double* y, const Kyr_Camera* camera, double lambda, double phi, double w,
                                    double h);
void kyr_cameraf_equirect_latlong2xy(float* x, float* y, const Kyr_Camera_f* camera, float lambda, float phi, float w,
                                     float h);
Kyr_Bool kyr_camera_equirect_point_behind(Kyr_Camera* camera, double x, double y);
Kyr_Bool kyr_cameraf_equirect_point_behind(Kyr_Camera_f* camera, float x, float y);
