// Every camera model projects and backprojects as inverses of each other, in double to 1e-6 px and in single
// precision to 1e-3 px of the double result.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "kyrrel/camera/camera.h"
#include "libs/kyrrel/trace_capture.h"

namespace {

constexpr double kZh = 1, kFx = 800, kFy = 760, kX0 = 640, kY0 = 360;

struct Model {
  std::string name;
  std::function<bool(Kyr_Camera*)> build;
  std::function<bool(Kyr_Camera_f*)> build_f;
  double max_angle;     // largest angle from the axis that the model inverts, radians
  bool has_distortion;  // the image-to-image slots work
};

std::vector<Model> Models() {
  return {
      {"linear", [](Kyr_Camera* c) { return kyr_camera_build_linear(c, kZh, kFx, kFy, kX0, kY0); },
       [](Kyr_Camera_f* c) { return kyr_cameraf_build_linear(c, kZh, kFx, kFy, kX0, kY0); }, 1.0, true},
      {"affine", [](Kyr_Camera* c) { return kyr_camera_build_affine(c, kZh, kFx, kFy, kX0, kY0, 12, -7); },
       [](Kyr_Camera_f* c) { return kyr_cameraf_build_affine(c, kZh, kFx, kFy, kX0, kY0, 12, -7); }, 1.0, true},
      {"radial 1", [](Kyr_Camera* c) { return kyr_camera_build_radial_distortion_1(c, kZh, kFx, kFy, kX0, kY0, -0.1); },
       [](Kyr_Camera_f* c) { return kyr_cameraf_build_radial_distortion_1(c, kZh, kFx, kFy, kX0, kY0, -0.1f); }, 0.9,
       true},
      {"radial 2",
       [](Kyr_Camera* c) { return kyr_camera_build_radial_distortion_2(c, kZh, kFx, kFy, kX0, kY0, 0.08, -0.02); },
       [](Kyr_Camera_f* c) { return kyr_cameraf_build_radial_distortion_2(c, kZh, kFx, kFy, kX0, kY0, 0.08f, -0.02f); },
       0.8, true},
      {"radial 3",
       [](Kyr_Camera* c) {
         return kyr_camera_build_radial_distortion_3(c, kZh, kFx, kFy, kX0, kY0, -0.05, 0.01, -0.002);
       },
       [](Kyr_Camera_f* c) {
         return kyr_cameraf_build_radial_distortion_3(c, kZh, kFx, kFy, kX0, kY0, -0.05f, 0.01f, -0.002f);
       },
       0.8, true},
      {"radial 1 inverse",
       [](Kyr_Camera* c) { return kyr_camera_build_radial_distortion_1_inv(c, kZh, kFx, kFy, kX0, kY0, 0.06); },
       [](Kyr_Camera_f* c) { return kyr_cameraf_build_radial_distortion_1_inv(c, kZh, kFx, kFy, kX0, kY0, 0.06f); },
       0.8, true},
      {"stereographic", [](Kyr_Camera* c) { return kyr_camera_build_stereographic(c, kZh, kFx, kFy, kX0, kY0); },
       [](Kyr_Camera_f* c) { return kyr_cameraf_build_stereographic(c, kZh, kFx, kFy, kX0, kY0); }, 1.4, false},
      {"equidistant", [](Kyr_Camera* c) { return kyr_camera_build_equidistant(c, kZh, kFx, kFy, kX0, kY0); },
       [](Kyr_Camera_f* c) { return kyr_cameraf_build_equidistant(c, kZh, kFx, kFy, kX0, kY0); }, 1.4, false},
      {"sine law", [](Kyr_Camera* c) { return kyr_camera_build_sine_law(c, kZh, kFx, kFy, kX0, kY0); },
       [](Kyr_Camera_f* c) { return kyr_cameraf_build_sine_law(c, kZh, kFx, kFy, kX0, kY0); }, 1.2, false},
      {"equi-solid angle", [](Kyr_Camera* c) { return kyr_camera_build_equi_solid_angle(c, kZh, kFx, kFy, kX0, kY0); },
       [](Kyr_Camera_f* c) { return kyr_cameraf_build_equi_solid_angle(c, kZh, kFx, kFy, kX0, kY0); }, 1.4, false},
      {"xy distortion",
       [](Kyr_Camera* c) {
         return kyr_camera_build_xy_distortion_4(c, kZh, kFx, kFy, kX0, kY0, -0.05, 0.02, 0.03, -0.04);
       },
       [](Kyr_Camera_f* c) {
         return kyr_cameraf_build_xy_distortion_4(c, kZh, kFx, kFy, kX0, kY0, -0.05f, 0.02f, 0.03f, -0.04f);
       },
       0.8, true},
  };
}

// Scene points spread over the model's field, at several depths, both sides of the axis.
std::vector<Kyr_Vector3> ScenePoints(double max_angle) {
  std::mt19937 random(12);
  std::uniform_real_distribution<double> angle(0, max_angle), turn(0, 6.283185307179586), depth(0.5, 20);
  std::vector<Kyr_Vector3> points{{0, 0, 1}, {1e-5, -2e-5, 1}};
  for (int i = 0; i < 400; ++i) {
    double theta = angle(random), phi = turn(random), z = depth(random);
    double r = std::tan(theta);
    points.push_back({z * r * std::cos(phi), z * r * std::sin(phi), z});
  }
  return points;
}

}  // namespace

TEST(KyrCamera, EveryModelRoundTripsInDoubleAndAgreesInSingle) {
  KyrTraceCapture trace;
  for (const Model& model : Models()) {
    SCOPED_TRACE(model.name);
    Kyr_Camera camera;
    Kyr_Camera_f single;
    ASSERT_TRUE(model.build(&camera));
    ASSERT_TRUE(model.build_f(&single));
    double worst = 0, worst_single = 0;
    for (const Kyr_Vector3& X : ScenePoints(model.max_angle)) {
      Kyr_Vector3 p, ray, again;
      ASSERT_TRUE(camera.point_project(&camera, &X, &p, nullptr, nullptr, nullptr, nullptr));
      ASSERT_TRUE(camera.point_backproject(&camera, &p, &ray, nullptr, nullptr));
      ASSERT_TRUE(camera.point_project(&camera, &ray, &again, nullptr, nullptr, nullptr, nullptr));
      worst = std::max(worst, std::hypot(again.x - p.x, again.y - p.y));
      // The ray points along X.
      EXPECT_NEAR(ray.x * X.z / X.z, X.x / X.z * ray.z, 1e-9 * std::max(1.0, std::fabs(ray.x)));
      Kyr_Vector3_f Xf{float(X.x), float(X.y), float(X.z)}, pf;
      ASSERT_TRUE(single.point_project(&single, &Xf, &pf, nullptr, nullptr, nullptr, nullptr));
      worst_single = std::max(worst_single, std::hypot(pf.x - p.x, pf.y - p.y));
      if (model.has_distortion) {
        Kyr_Vector3 undistorted, distorted;
        ASSERT_TRUE(camera.point_remove_distortion(&camera, &p, &undistorted, nullptr, nullptr));
        ASSERT_TRUE(camera.point_add_distortion(&camera, &undistorted, &distorted, nullptr, nullptr));
        worst = std::max(worst, std::hypot(distorted.x - p.x, distorted.y - p.y));
      }
    }
    EXPECT_LT(worst, 1e-6) << "px";
    EXPECT_LT(worst_single, 1e-3) << "px";
    // A byte copy rebuilt from its stored fields projects the same.
    Kyr_Camera copy;
    std::memcpy(&copy, &camera, sizeof copy);
    copy.point_project = nullptr;
    ASSERT_TRUE(kyr_camera_internalize(&copy));
    Kyr_Vector3 X{0.3, -0.2, 1.5}, a, b;
    camera.point_project(&camera, &X, &a, nullptr, nullptr, nullptr, nullptr);
    copy.point_project(&copy, &X, &b, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
  }
}

TEST(KyrCamera, DerivativesMatchFiniteDifferences) {
  for (const Model& model : Models()) {
    Kyr_Camera camera;
    model.build(&camera);
    Kyr_Vector3 X{0.21, -0.13, 1}, p;
    Kyr_Matrix22 hx;
    if (!camera.point_project(&camera, &X, &p, nullptr, &hx, nullptr, nullptr)) continue;  // no derivatives
    SCOPED_TRACE(model.name);
    const double h = 1e-6;
    Kyr_Vector3 dx{X.x + h, X.y, 1}, dy{X.x, X.y + h, 1}, px, py;
    camera.point_project(&camera, &dx, &px, nullptr, nullptr, nullptr, nullptr);
    camera.point_project(&camera, &dy, &py, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NEAR(hx.xx, (px.x - p.x) / h, 1e-2);
    EXPECT_NEAR(hx.yx, (px.y - p.y) / h, 1e-2);
    EXPECT_NEAR(hx.xy, (py.x - p.x) / h, 1e-2);
    EXPECT_NEAR(hx.yy, (py.y - p.y) / h, 1e-2);
  }
}

TEST(KyrCamera, RecordsFailuresTheirWay) {
  KyrTraceCapture trace;
  Kyr_Camera camera{};
  EXPECT_FALSE(kyr_camera_set_common_fields(&camera, 0, 1, 0, 1, 0, 0));
  EXPECT_EQ(trace.last_code(), KYR_ERR_DIVISION_BY_ZERO);
  EXPECT_EQ(camera.fx, 0);
  ASSERT_TRUE(kyr_camera_build_linear(&camera, 1, 2, 3, 0, 0));
  EXPECT_EQ(camera.fy_over_fx, 1.5);
  trace.clear();
  Kyr_Vector3 X{1, 1, 0}, p;
  int code = 0;
  EXPECT_FALSE(camera.point_project(&camera, &X, &p, nullptr, nullptr, nullptr, &code));
  EXPECT_EQ(code, KYR_ERR_DIVISION_BY_ZERO);
  EXPECT_TRUE(trace.all().empty());
  EXPECT_FALSE(camera.point_project(&camera, &X, &p, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(trace.last().func, "point_project");
  camera.type = 17;
  EXPECT_FALSE(kyr_camera_internalize(&camera));
  EXPECT_EQ(trace.last_code(), KYR_ERR_ILLEGAL_TYPE);
  camera.type = KYR_LINEAR_CAMERA;
  camera.fx = 0;
  trace.clear();
  EXPECT_FALSE(kyr_camera_internalize(&camera));
  ASSERT_EQ(trace.all().size(), 3u);
  EXPECT_EQ(trace.all()[0].code, KYR_ERR_DIVISION_BY_ZERO);
  EXPECT_EQ(trace.all()[2].func, "kyr_camera_internalize");

  // One-coefficient radial bound: beyond it the map follows its tangent.
  Kyr_Camera radial;
  kyr_camera_build_radial_distortion_1(&radial, 1, 1, 1, 0, 0, -0.1);
  EXPECT_NEAR(radial.nonlinear.radial1.thres_R2, 3.0083333, 1e-7);
  EXPECT_NEAR(radial.nonlinear.radial1.thres_dR, 1.2126730, 1e-7);
  Kyr_Vector3 far{2, 0, 1};
  radial.point_project(&radial, &far, &p, nullptr, nullptr, nullptr, nullptr);
  EXPECT_NEAR(p.x / 2, 0.6192818, 1e-7);
  Kyr_Matrix33 m = kyr_camera_fill_fullmatrix_s(&camera);
  EXPECT_EQ(m.xy, 0);
  Kyr_Camera affine;
  kyr_camera_build_affine(&affine, 1, 2, 3, 4, 5, 0.1, 0.2);
  m = kyr_camera_fill_fullmatrix_s(&affine);
  EXPECT_EQ(m.xy, 0.1);
  EXPECT_EQ(m.yx, 0.2);
  EXPECT_EQ(kyr_camera_fill_matrix_s(&affine).zx, 4);
}
