// Every camera model projects and backprojects as inverses of each other, in double to 1e-6 px and in single
// precision to 1e-3 px of the double result.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "kyrrel/camera/camera.h"
#include "kyrrel/image/image.h"
#include "libs/kyrrel/trace_capture.h"

namespace {

// fx and fy differ, and so do the two centre coordinates, so a model that mixes up its axes can't
// pass by symmetry.
constexpr double kZh = 1, kFx = 800, kFy = 760, kX0 = 640, kY0 = 360;

// One camera model under test: a double and a single-precision builder given the same parameters,
// and the limits within which its round trip is checked. Both builders fill the camera they are
// handed and return false on failure.
struct Model {
  std::string name;
  std::function<bool(Kyr_Camera*)> build;
  std::function<bool(Kyr_Camera_f*)> build_f;
  double max_angle;     // largest angle from the axis that the model inverts, radians
  bool has_distortion;  // the image-to-image slots work
};

// The models that are described by numbers alone. Spline and map cameras need arrays or images
// that outlive the build, so they have tests of their own. A max_angle has to stay below 90
// degrees, because ScenePoints takes its tangent; the largest here, 1.4 radians, is about 80
// degrees.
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
         // The coefficients are the same decimals in both builders. In single precision they are
         // rounded to float, which is part of the difference that the comparison between the two
         // precisions has to tolerate.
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
      {"equirectangular",
       [](Kyr_Camera* c) { return kyr_camera_build_equirectangular(c, kZh, kFx, kFy, 1024, 512, 0.3, -0.2, 1.2); },
       [](Kyr_Camera_f* c) {
         // 1024 and 512 are the centre of the panorama, which makes it 2048 by 1024 pixels. They
         // take the place of kX0 and kY0 in the other models.
         return kyr_cameraf_build_equirectangular(c, kZh, kFx, kFy, 1024, 512, 0.3f, -0.2f, 1.2f);
       },
       1.2, true},
      {"xy distortion",
       [](Kyr_Camera* c) {
         return kyr_camera_build_xy_distortion_4(c, kZh, kFx, kFy, kX0, kY0, -0.05, 0.02, 0.03, -0.04);
       },
       [](Kyr_Camera_f* c) {
         // Four different coefficients: if one precision took two of them in another order, its
         // projection would part from the other's.
         return kyr_cameraf_build_xy_distortion_4(c, kZh, kFx, kFy, kX0, kY0, -0.05f, 0.02f, 0.03f, -0.04f);
       },
       0.8, true},
  };
}

// Scene points spread over the model's field, at several depths, both sides of the axis.
std::vector<Kyr_Vector3> ScenePoints(double max_angle) {
  // A fixed seed, so that a failing point turns up again in the next run.
  std::mt19937 random(12);
  std::uniform_real_distribution<double> angle(0, max_angle), turn(0, 6.283185307179586), depth(0.5, 20);
  // The axis itself and a point about 2e-5 off it come before the random ones. A model that
  // divides by the distance from the axis has 0 / 0 at the first and tiny operands at the second.
  std::vector<Kyr_Vector3> points{{0, 0, 1}, {1e-5, -2e-5, 1}};
  for (int i = 0; i < 400; ++i) {
    double theta = angle(random), phi = turn(random), z = depth(random);
    // A point at depth z and angle theta lies z·tan(theta) off the axis. At 1.4 radians that is
    // 5.8 times its depth. The depth varies so that the division by z is exercised as well.
    double r = std::tan(theta);
    points.push_back({z * r * std::cos(phi), z * r * std::sin(phi), z});
  }
  return points;
}

}  // namespace

// The round trip is measured in the image: X projects to p, p goes back to a ray, and the ray has
// to project to p again. That gives an error in pixels whatever the depth of X, which a ray can't
// restore. The worst error over the points is checked once per model.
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
      // The single camera gets the point rounded to float and is held against the double result.
      // Near 1900 px, where the widest linear points land, neighbouring floats are 1.2e-4 apart,
      // so the limit of 1e-3 px leaves room for only a few rounding steps.
      Kyr_Vector3_f Xf{float(X.x), float(X.y), float(X.z)}, pf;
      ASSERT_TRUE(single.point_project(&single, &Xf, &pf, nullptr, nullptr, nullptr, nullptr));
      worst_single = std::max(worst_single, std::hypot(pf.x - p.x, pf.y - p.y));
      // p is a projected and so distorted image point. Removal therefore runs first, and adding
      // the distortion has to lead back to p. The four fisheye entries leave this out.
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
    // The byte copy brings the function pointer along, so without this line the copy would project
    // even if kyr_camera_internalize set nothing.
    copy.point_project = nullptr;
    ASSERT_TRUE(kyr_camera_internalize(&copy));
    Kyr_Vector3 X{0.3, -0.2, 1.5}, a, b;
    camera.point_project(&camera, &X, &a, nullptr, nullptr, nullptr, nullptr);
    copy.point_project(&copy, &X, &b, nullptr, nullptr, nullptr, nullptr);
    // Exact equality is meant: the same stored fields through the same function give the same
    // bits, with no rounding to allow for.
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
  }
}

// Compares the 2 x 2 image derivative of each model that supplies one with forward differences. X
// has z = 1, so a step in X.x or X.y is also a step in the normalised coordinates x / z and y / z.
TEST(KyrCamera, DerivativesMatchFiniteDifferences) {
  for (const Model& model : Models()) {
    Kyr_Camera camera;
    model.build(&camera);
    Kyr_Vector3 X{0.21, -0.13, 1}, p;
    Kyr_Matrix22 hx;
    if (!camera.point_project(&camera, &X, &p, nullptr, &hx, nullptr, nullptr)) continue;  // no derivatives
    SCOPED_TRACE(model.name);
    // With a focal length of 800 this step moves the image by about 8e-4 px. Doubles near 800 are
    // 1e-13 apart, which adds only some 1e-7 to the quotient. Nearly all of the tolerance of 1e-2
    // is thus left for the curvature that a one-sided difference ignores.
    const double h = 1e-6;
    Kyr_Vector3 dx{X.x + h, X.y, 1}, dy{X.x, X.y + h, 1}, px, py;
    camera.point_project(&camera, &dx, &px, nullptr, nullptr, nullptr, nullptr);
    camera.point_project(&camera, &dy, &py, nullptr, nullptr, nullptr, nullptr);
    // The first letter names the image coordinate and the second the scene coordinate. So xx and
    // yx both come from the step in x, and xy and yy from the step in y.
    EXPECT_NEAR(hx.xx, (px.x - p.x) / h, 1e-2);
    EXPECT_NEAR(hx.yx, (px.y - p.y) / h, 1e-2);
    EXPECT_NEAR(hx.xy, (py.x - p.x) / h, 1e-2);
    EXPECT_NEAR(hx.yy, (py.y - p.y) / h, 1e-2);
  }
}

// Goes through the ways a failure is reported: a record in the trace, a code handed to the caller,
// and a chain of records from nested calls. One camera is carried through and altered between the
// steps, so their order matters, and the trace is cleared wherever a later check counts its
// records.
TEST(KyrCamera, RecordsFailuresTheirWay) {
  KyrTraceCapture trace;
  Kyr_Camera camera{};
  EXPECT_FALSE(kyr_camera_set_common_fields(&camera, 0, 1, 0, 1, 0, 0));
  EXPECT_EQ(trace.last_code(), KYR_ERR_DIVISION_BY_ZERO);
  EXPECT_EQ(camera.fx, 0);
  ASSERT_TRUE(kyr_camera_build_linear(&camera, 1, 2, 3, 0, 0));
  // The build stores the quotient fy / fx as a field of its own, here 3 / 2.
  EXPECT_EQ(camera.fy_over_fx, 1.5);
  trace.clear();
  Kyr_Vector3 X{1, 1, 0}, p;
  int code = 0;
  // X has z = 0 and can't be projected. A caller that passes a code pointer gets the error there
  // and nothing goes into the trace; with a null pointer, as in the second call, the same failure
  // is recorded under the slot's name.
  EXPECT_FALSE(camera.point_project(&camera, &X, &p, nullptr, nullptr, nullptr, &code));
  EXPECT_EQ(code, KYR_ERR_DIVISION_BY_ZERO);
  EXPECT_TRUE(trace.all().empty());
  EXPECT_FALSE(camera.point_project(&camera, &X, &p, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(trace.last().func, "point_project");
  // 17 is no camera type, so there is nothing to rebuild the function slots from.
  camera.type = 17;
  EXPECT_FALSE(kyr_camera_internalize(&camera));
  EXPECT_EQ(trace.last_code(), KYR_ERR_ILLEGAL_TYPE);
  camera.type = KYR_LINEAR_CAMERA;
  // The type is valid again, but fx = 0 rules out the quotient fy / fx.
  camera.fx = 0;
  trace.clear();
  EXPECT_FALSE(kyr_camera_internalize(&camera));
  // The failure is recorded at three levels as it passes outward: the division comes first and the
  // outermost function last.
  ASSERT_EQ(trace.all().size(), 3u);
  EXPECT_EQ(trace.all()[0].code, KYR_ERR_DIVISION_BY_ZERO);
  EXPECT_EQ(trace.all()[2].func, "kyr_camera_internalize");

  // One-coefficient radial bound: beyond it the map follows its tangent.
  Kyr_Camera radial;
  kyr_camera_build_radial_distortion_1(&radial, 1, 1, 1, 0, 0, -0.1);
  // With k = -0.1 the map R·(1 - 0.1·R²) stops growing at R² = 1 / 0.3 = 3.3333. The bound lies at
  // 0.95 of that radius, so its square is 0.9025·3.3333 = 3.0083.
  EXPECT_NEAR(radial.nonlinear.radial1.thres_R2, 3.0083333, 1e-7);
  // The distorted radius at the bound: R = 1.7345 times 1 - 0.30083 gives 1.21267.
  EXPECT_NEAR(radial.nonlinear.radial1.thres_dR, 1.2126730, 1e-7);
  Kyr_Vector3 far{2, 0, 1};
  radial.point_project(&radial, &far, &p, nullptr, nullptr, nullptr, nullptr);
  // The point at radius 2 is past the bound. The slope there is 1 - 0.3·3.00833 = 0.0975, so the
  // tangent gives 1.21267 + 0.0975·(2 - 1.73446) = 1.23856, and half of that is 0.61928. The cubic
  // itself would give 1 - 0.1·4 = 0.6.
  EXPECT_NEAR(p.x / 2, 0.6192818, 1e-7);
  Kyr_Matrix33 m = kyr_camera_fill_fullmatrix_s(&camera);
  EXPECT_EQ(m.xy, 0);
  Kyr_Camera affine;
  kyr_camera_build_affine(&affine, 1, 2, 3, 4, 5, 0.1, 0.2);
  m = kyr_camera_fill_fullmatrix_s(&affine);
  // The two skew terms 0.1 and 0.2 go to xy and yx in the order they were passed; the linear
  // camera above has 0 in xy.
  EXPECT_EQ(m.xy, 0.1);
  EXPECT_EQ(m.yx, 0.2);
  // This matrix keeps the centre's x under zx.
  EXPECT_EQ(kyr_camera_fill_matrix_s(&affine).zx, 4);
}

// Takes each model from double to single and back, then projects the same points through all three
// cameras. The way back can't restore what float dropped from the parameters, so the returned
// camera is held to the single-precision limit as well.
TEST(KyrCamera, PrecisionConversionKeepsEveryModel) {
  for (const Model& model : Models()) {
    SCOPED_TRACE(model.name);
    Kyr_Camera camera, back;
    Kyr_Camera_f single;
    model.build(&camera);
    // Null for the two block pointers is fine here, since none of these models has a grid or
    // support block to hand over.
    ASSERT_TRUE(kyr_cameraf_from_camera_q(&camera, &single, nullptr, nullptr));
    ASSERT_TRUE(kyr_camera_from_cameraf_q(&single, &back, nullptr, nullptr));
    EXPECT_EQ(single.type, camera.type);
    for (const Kyr_Vector3& X : ScenePoints(model.max_angle)) {
      Kyr_Vector3 p, q;
      Kyr_Vector3_f Xf{float(X.x), float(X.y), float(X.z)}, pf;
      camera.point_project(&camera, &X, &p, nullptr, nullptr, nullptr, nullptr);
      single.point_project(&single, &Xf, &pf, nullptr, nullptr, nullptr, nullptr);
      back.point_project(&back, &X, &q, nullptr, nullptr, nullptr, nullptr);
      EXPECT_LT(std::hypot(pf.x - p.x, pf.y - p.y), 1e-3);
      EXPECT_LT(std::hypot(q.x - p.x, q.y - p.y), 1e-3);
    }
  }
}

// Builds a forward and an inverse map from a warp whose formula is known, so that each slot can be
// checked against the formula as well as against the other slot.
TEST(KyrCamera, StMapsMoveImagePointsBothWays) {
  // Maps of an affine warp q → A·q + b: bilinear interpolation reproduces it exactly, so the round trip is exact.
  const double x0 = 64, y0 = 48;
  auto warp = [&](double x, double y, bool inverse, double& ox, double& oy) {
    const double a = 1.02, b = 0.01, c = -0.015, d = 0.98, tx = 1.5, ty = -2.25;
    if (!inverse) {
      ox = a * x + b * y + tx, oy = c * x + d * y + ty;
    } else {
      // The inverse takes the shift off first and then applies the inverse of the 2 x 2 part. Its
      // determinant is 1.02·0.98 + 0.01·0.015 = 0.99975, well away from 0.
      double det = a * d - b * c, u = x - tx, v = y - ty;
      ox = (d * u - b * v) / det, oy = (a * v - c * u) / det;
    }
  };
  // maps[0] holds the forward warp, which point_add_distortion has to follow, and maps[1] the
  // inverse for point_remove_distortion. Passed to the build in the other order, the two
  // directions would be exchanged.
  Kyr_Image* maps[2];
  for (int inverse = 0; inverse < 2; ++inverse) {
    // Wider than the image by 8 pixels a side, so that the warp stays inside.
    uint64_t width = 2 * 64 + 16, height = 2 * 48 + 16;
    // The height comes before the width. A pixel is three doubles, so a packed row takes 24 bytes
    // per pixel, and the 1 after it asks for pixel memory, which the loop below writes to.
    maps[inverse] =
        kyr_image_form_gen(nullptr, KYR_FORMAT_RGB, KYR_DOUBLE, height, width, width * 24, 1, nullptr, 0, nullptr, 0);
    for (uint64_t r = 0; r < height; ++r)
      for (uint64_t col = 0; col < width; ++col) {
        // Map pixel centre (col + 0.5, r + 0.5) is image position (col + 0.5 − 8, r + 0.5 − 8).
        double ox, oy;
        warp(col + 0.5 - 8, r + 0.5 - 8, inverse, ox, oy);
        double* px = reinterpret_cast<double*>(maps[inverse]->row_ptrs[r]) + 3 * col;
        // The map stores a position as a fraction of the image, x over 128 and y over 96, not in
        // pixels. An entry for x = 64 is therefore 0.5, and entries in the border of 8 pixels can
        // fall below 0 or above 1.
        px[0] = ox / (2 * x0), px[1] = oy / (2 * y0), px[2] = 0;
      }
  }
  Kyr_Camera camera;
  ASSERT_TRUE(kyr_camera_build_ST_map(&camera, maps[0], maps[1], 1, 100, 100, x0, y0));
  std::mt19937 random(3);
  std::uniform_real_distribution<double> position(5, 90);
  double worst = 0;
  for (int i = 0; i < 200; ++i) {
    // x runs from 6.5 to 117 and y from 5 to 90, inside the image of 128 by 96. The warp shifts
    // points by a few pixels, so the moved points lie on the inverse map too.
    Kyr_Vector3 p{position(random) * 1.3, position(random), 1}, moved, back;
    ASSERT_TRUE(camera.point_add_distortion(&camera, &p, &moved, nullptr, nullptr));
    double ex, ey;
    warp(p.x, p.y, false, ex, ey);
    EXPECT_NEAR(moved.x, ex, 1e-9);
    EXPECT_NEAR(moved.y, ey, 1e-9);
    ASSERT_TRUE(camera.point_remove_distortion(&camera, &moved, &back, nullptr, nullptr));
    worst = std::max(worst, std::hypot(back.x - p.x, back.y - p.y));
    Kyr_Vector3 ray, again;
    // The ray is taken from moved, not from p: the backprojection starts from a distorted image
    // point, and projecting its ray has to give that point again.
    ASSERT_TRUE(camera.point_backproject(&camera, &moved, &ray, nullptr, nullptr));
    ASSERT_TRUE(camera.point_project(&camera, &ray, &again, nullptr, nullptr, nullptr, nullptr));
    worst = std::max(worst, std::hypot(again.x - moved.x, again.y - moved.y));
  }
  EXPECT_LT(worst, 1e-6);
  // Outside the map a point stays where it is.
  Kyr_Vector3 far{1000, 1000, 1}, same;
  camera.point_add_distortion(&camera, &far, &same, nullptr, nullptr);
  EXPECT_EQ(same.x, 1000);
  // Maps formed without pixels cannot be read, as maps of a format they cannot have: points stay where they are.
  Kyr_Image* unread =
      kyr_image_form_gen(nullptr, KYR_FORMAT_RGB, KYR_DOUBLE, 112, 144, 144 * 24, 0, nullptr, 0, nullptr, 0);
  ASSERT_TRUE(unread);
  Kyr_Camera blind;
  ASSERT_TRUE(kyr_camera_build_ST_map(&blind, unread, unread, 1, 100, 100, x0, y0));
  Kyr_Vector3 inside{70, 50, 1}, kept;
  for (auto slot : {blind.point_add_distortion, blind.point_remove_distortion}) {
    // Both slots report success here, so the return value doesn't tell an unreadable map from a
    // map that leaves the point alone.
    ASSERT_TRUE(slot(&blind, &inside, &kept, nullptr, nullptr));
    EXPECT_EQ(kept.x, 70);
    EXPECT_EQ(kept.y, 50);
  }
  // The maps are freed only after the last use of the cameras built on them. The null ends the
  // argument list.
  kyr_image_free_va(maps[0], maps[1], unread, nullptr);
}

// Points behind the camera still have a place in a panorama, so they project like the others. What
// marks them is the ray that comes back, with z = -1 instead of 1; projecting that ray has to find
// the same pixel.
TEST(KyrCamera, EquirectangularPointsBehindGoThroughTheDual) {
  Kyr_Camera camera;
  ASSERT_TRUE(kyr_camera_build_equirectangular(&camera, 1, 700, 700, 1024, 512, 0.4, 0.1, 1.0));
  double worst = 0;
  std::mt19937 random(9);
  std::uniform_real_distribution<double> coordinate(-3, 3);
  for (int i = 0; i < 200; ++i) {
    // z is at most -0.5, which keeps the points clear of the plane z = 0.
    Kyr_Vector3 X{coordinate(random), coordinate(random), -std::fabs(coordinate(random)) - 0.5}, p, ray, again;
    ASSERT_TRUE(camera.point_project(&camera, &X, &p, nullptr, nullptr, nullptr, nullptr));
    ASSERT_TRUE(camera.point_backproject(&camera, &p, &ray, nullptr, nullptr));
    EXPECT_EQ(ray.z, -1);
    ASSERT_TRUE(camera.point_project(&camera, &ray, &again, nullptr, nullptr, nullptr, nullptr));
    // The panorama wraps round: a whole width apart is the same place.
    double dx = std::remainder(again.x - p.x, 2048.0);
    worst = std::max(worst, std::hypot(dx, again.y - p.y));
  }
  EXPECT_LT(worst, 1e-6);
  double lambda, phi, x, y;
  kyr_camera_equirect_xy2latlong(&lambda, &phi, nullptr, 1536, 256, 2048, 1024);
  // 1536 is a quarter of the width right of the centre: (1536 - 1024) / 2048 · 2π = π / 2. In
  // height, (256 - 512) / 1024 · π = -π / 4, so latitude is negative above the middle row. The
  // call after it takes both angles back to the pixel.
  EXPECT_NEAR(lambda, 3.141592653589793 / 2, 1e-15);
  EXPECT_NEAR(phi, -3.141592653589793 / 4, 1e-15);
  kyr_camera_equirect_latlong2xy(&x, &y, nullptr, lambda, phi, 2048, 1024);
  EXPECT_NEAR(x, 1536, 1e-12);
  EXPECT_NEAR(y, 256, 1e-12);
}

// Checks the models against known formulas. A round trip alone would also pass for a projection
// that is wrong in the same way in both directions.
TEST(KyrCamera, ModelsPutKnownRaysAtTheirImageRadii) {
  // With fx = fy = 100 and the principal point at 0, a ray at 60 degrees (x = tan 60°) lands at 100 times the
  // model's normalised radius: θ, 2·sin(θ/2), sin θ or 2·tan(θ/2); a pinhole lands at 100·tan θ.
  const double pi = 3.141592653589793, theta = pi / 3;
  struct Case {
    const char* name;
    // Only builders without parameters beyond the focal lengths and the centre fit this type.
    Kyr_Bool (*build)(Kyr_Camera*, double, double, double, double, double);
    double radius;
  };
  for (const Case& c : std::vector<Case>{{"linear", kyr_camera_build_linear, std::tan(theta)},
                                         {"equidistant", kyr_camera_build_equidistant, theta},
                                         {"equi-solid", kyr_camera_build_equi_solid_angle, 1.0},
                                         {"sine law", kyr_camera_build_sine_law, std::sqrt(3.0) / 2},
                                         {"stereographic", kyr_camera_build_stereographic, 2 * std::tan(theta / 2)}}) {
    SCOPED_TRACE(c.name);
    Kyr_Camera camera;
    ASSERT_TRUE(c.build(&camera, 1, 100, 100, 0, 0));
    // The ray (√3, 0, 1) at twice its length, so a model that forgets to divide by z misses the
    // radius. The backprojection gives the ray at z = 1, where x is tan 60° = √3.
    Kyr_Vector3 X{std::sqrt(3.0) * 2, 0, 2}, p, ray;
    ASSERT_TRUE(camera.point_project(&camera, &X, &p, nullptr, nullptr, nullptr, nullptr));
    EXPECT_NEAR(p.x, 100 * c.radius, 1e-9);
    EXPECT_NEAR(p.y, 0, 1e-12);
    EXPECT_EQ(p.z, 1);
    ASSERT_TRUE(camera.point_backproject(&camera, &p, &ray, nullptr, nullptr));
    EXPECT_NEAR(ray.x, std::sqrt(3.0), 1e-9);
    EXPECT_EQ(ray.z, 1);
  }
  // The equidistant ray at 45 degrees, and a pinhole with its principal point off the origin.
  Kyr_Camera camera;
  kyr_camera_build_equidistant(&camera, 1, 100, 100, 0, 0);
  Kyr_Vector3 X{1, 0, 1}, p;
  camera.point_project(&camera, &X, &p, nullptr, nullptr, nullptr, nullptr);
  EXPECT_NEAR(p.x, 100 * pi / 4, 1e-9);
  kyr_camera_build_linear(&camera, 1, 500, 400, 320, 240);
  X = {1, 2, 4};
  camera.point_project(&camera, &X, &p, nullptr, nullptr, nullptr, nullptr);
  // 500·1/4 + 320 = 445 and 400·2/4 + 240 = 440. The quotients and products are exact in binary,
  // which is why equality holds here.
  EXPECT_EQ(p.x, 445);
  EXPECT_EQ(p.y, 440);
  // XY distortion on the x axis is cxx's alone: x·(1 + cxx·x²).
  kyr_camera_build_xy_distortion_4(&camera, 1, 100, 100, 0, 0, 0.1, 0.3, -0.2, 0.05);
  X = {0.5, 0, 1};
  camera.point_project(&camera, &X, &p, nullptr, nullptr, nullptr, nullptr);
  // 0.5·(1 + 0.1·0.25) = 0.5125, which lands at 51.25 px. With y = 0 the other three coefficients
  // must add nothing.
  EXPECT_NEAR(p.x, 100 * 0.5 * (1 + 0.1 * 0.25), 1e-12);
  EXPECT_EQ(p.y, 0);
}

// A single-precision fisheye evaluates each standard function in double on float values and rounds its result to
// float before the next one uses it; the expected values follow that rounding by hand, step by step.
TEST(KyrCamera, SingleFisheyesRoundEachStandardFunctionToFloat) {
  auto f = [](double v) { return static_cast<float>(v); };
  struct Case {
    float u, v;
  };
  // The points lie on both sides of the bound r² = 1e-4 used below, with one far from the axis.
  const std::vector<Case> points{{0.0180000011f, 0.0125999991f},    {0.0110000009f, 0.00769999996f},
                                 {0.00119999994f, 0.000900000043f}, {0.0055999998f, 0.00420000032f},
                                 {0.00159999996f, 0.00120000006f},  {0.3f, -0.2f}};
  for (bool sine : {true, false}) {
    SCOPED_TRACE(sine ? "sine law" : "equi-solid");
    Kyr_Camera_f camera;
    ASSERT_TRUE(sine ? kyr_cameraf_build_sine_law(&camera, 1, 1, 1, 0, 0)
                     : kyr_cameraf_build_equi_solid_angle(&camera, 1, 1, 1, 0, 0));
    for (const Case& c : points) {
      SCOPED_TRACE(c.u);
      // Projection of the ray (u, v, 1): r = tan θ, θ := atan r, then sin θ or sin(θ/2), each rounded.
      const float r2 = c.u * c.u + c.v * c.v;
      // The projection is compared only from r² = 1e-4 on: (0.011, 0.0077) has 1.8e-4 and is
      // checked, while (0.0056, 0.0042) has 4.9e-5 and is not. The backprojection below is
      // compared for each point.
      if (!(r2 < 1e-4f)) {
        const float r = f(std::sqrt(double(r2)));
        const float theta = f(std::atan(double(r)));
        // Halving and doubling a float of this size is exact, so the sine is the only rounding in
        // either branch.
        const float rho = sine ? f(std::sin(double(theta))) : 2 * f(std::sin(double(0.5f * theta)));
        // The ratio is formed first and then multiplied by u and v. rho·u / r would round
        // differently, and the checks below ask for equal bits.
        const float g = rho / r;
        Kyr_Vector3_f X{c.u, c.v, 1}, p;
        ASSERT_TRUE(camera.point_project(&camera, &X, &p, nullptr, nullptr, nullptr, nullptr));
        EXPECT_EQ(p.x, g * c.u);
        EXPECT_EQ(p.y, g * c.v);
      }
      // Backprojection of the image point (u, v): asin of ρ (or of ρ/2, doubled), then tan, each rounded.
      const float rho = f(std::sqrt(double(c.u * c.u + c.v * c.v)));
      // The arcsine needs an argument of at most 1. The farthest point has rho = 0.36, so both
      // branches stay within it.
      const float angle = sine ? f(std::asin(double(rho))) : 2 * f(std::asin(double(0.5f * rho)));
      const float s = f(std::tan(double(angle))) / rho;
      Kyr_Vector3_f p{c.u, c.v, 1}, ray;
      ASSERT_TRUE(camera.point_backproject(&camera, &p, &ray, nullptr, nullptr));
      EXPECT_EQ(ray.x, c.u * s);
      EXPECT_EQ(ray.y, c.v * s);
    }
  }
}

TEST(KyrCamera, EquirectangularPanoramaPixelsOfKnownRays) {
  // A 2000 x 1000 panorama looking along longitude 0: a ray at 45 degrees to the right lies an eighth of the width
  // right of the centre, one straight behind-right three eighths, and so on.
  const double pi = 3.141592653589793;
  Kyr_Camera camera;
  // A pinhole with this focal length reaches 1000 px from the centre at 0.6 radians, half of the
  // 1.2 passed to the build.
  const double f = 1000 / std::tan(0.6);
  ASSERT_TRUE(kyr_camera_build_equirectangular(&camera, 1, f, f, 1000, 500, 0, 0, 1.2));
  struct Case {
    Kyr_Vector3 X;
    double x, y;
  };
  // The ray (1, 0, -1) has longitude 135 degrees, and 135 / 360 of 2000 is 750 px right of the
  // centre, at 1750. The ray (0, 1, 1) lies 45 degrees down, and 45 / 180 of 1000 is 250 px below
  // the centre, at 750.
  for (const Case& c : std::vector<Case>{{{0, 0, 1}, 1000, 500},
                                         {{1, 0, 1}, 1250, 500},
                                         {{0, 1, 1}, 1000, 750},
                                         {{1, 0, -1}, 1750, 500},
                                         {{-1, 0, -1}, 250, 500}}) {
    Kyr_Vector3 p;
    ASSERT_TRUE(camera.point_project(&camera, &c.X, &p, nullptr, nullptr, nullptr, nullptr));
    EXPECT_NEAR(p.x, c.x, 1e-9) << c.X.x << " " << c.X.y << " " << c.X.z;
    EXPECT_NEAR(p.y, c.y, 1e-9) << c.X.x << " " << c.X.y << " " << c.X.z;
  }
  Kyr_Vector3 centre{0, 0, 1}, p;
  Kyr_Matrix22 hx;
  ASSERT_TRUE(camera.point_project(&camera, &centre, &p, nullptr, &hx, nullptr, nullptr));
  // At the centre a small step in x is a step in longitude: 2000 px over 2π radians, or 318.3 px
  // per radian. The height covers π radians with 1000 px, so the vertical scale is the same.
  EXPECT_NEAR(hx.xx, 2000 / (2 * pi), 1e-9);
  EXPECT_NEAR(hx.yy, 1000 / pi, 1e-9);
  EXPECT_NEAR(hx.xy, 0, 1e-9);
  EXPECT_NEAR(hx.yx, 0, 1e-9);
  // The function takes a panorama pixel, not a ray. A pixel exactly 90 degrees off the axis, at x
  // = 1500, still counts as in front.
  EXPECT_FALSE(kyr_camera_equirect_point_behind(&camera, 1000, 500));
  EXPECT_TRUE(kyr_camera_equirect_point_behind(&camera, 0, 500));      // longitude -pi
  EXPECT_FALSE(kyr_camera_equirect_point_behind(&camera, 1500, 500));  // 90 degrees off the axis

  // Off the equator too, a panorama pixel backprojects to a ray parallel to the scene point, in front and behind.
  Kyr_Camera tilted;
  ASSERT_TRUE(kyr_camera_build_equirectangular(&tilted, 1, 700, 700, 1024, 512, 0.4, 0.35, 1.0));
  for (const Kyr_Vector3& X : std::vector<Kyr_Vector3>{{0.3, -0.2, 1}, {1.5, 0.7, -2}, {-0.4, -1.2, -0.8}}) {
    Kyr_Vector3 q, ray;
    ASSERT_TRUE(tilted.point_project(&tilted, &X, &q, nullptr, nullptr, nullptr, nullptr));
    ASSERT_TRUE(tilted.point_backproject(&tilted, &q, &ray, nullptr, nullptr));
    EXPECT_EQ(ray.z, X.z > 0 ? 1 : -1);
    // ray.z has the sign of X.z, so the scale is positive on both sides, for example -2 / -1 = 2.
    // A ray that pointed away from X would fail.
    double scale = X.z / ray.z;
    EXPECT_NEAR(ray.x * scale, X.x, 1e-9);
    EXPECT_NEAR(ray.y * scale, X.y, 1e-9);
  }
}

TEST(KyrCamera, CubicBsplineWithAFlatGridIsAProjectiveCamera) {
  // With no displacement the warp is the identity, so both kinds project through K = [[fx, p1, x0], [p2, fy, y0],
  // [p3, p4, zh]] alone: p = zh·(K·(a, b, 1)) / (K·(a, b, 1)).z.
  KyrTraceCapture trace;
  std::vector<double> grid(KYR_CUBIC_BSPLINE_GRID_VALUES, 0.0), support(KYR_CUBIC_BSPLINE_SUPPORT_VALUES + 1);
  const double fx = 900, fy = 880, x0 = 640, y0 = 360, p1 = 3, p2 = -2, p3 = 0.01, p4 = -0.02, zh = 1;
  for (int32_t kind : {KYR_CUBIC_BSPLINE_CAMERA, KYR_CUBIC_BSPLINE_CAMERA_INV}) {
    SCOPED_TRACE(kind);
    Kyr_Camera camera;
    auto build = kind == KYR_CUBIC_BSPLINE_CAMERA ? kyr_camera_build_cubic_Bspline : kyr_camera_build_cubic_Bspline_inv;
    ASSERT_TRUE(build(&camera, grid.data(), support.data(), zh, fx, fy, x0, y0, p1, p2, p3, p4));
    for (double a : {-0.4, 0.0, 0.3})
      for (double b : {-0.25, 0.45}) {
        Kyr_Vector3 X{a * 2, b * 2, 2}, p;
        ASSERT_TRUE(camera.point_project(&camera, &X, &p, nullptr, nullptr, nullptr, nullptr));
        // For a = 0.3 and b = 0.45 this is 0.003 - 0.009 + 1 = 0.994, and x becomes (270 + 1.35 +
        // 640) / 0.994 = 916.85.
        double w = p3 * a + p4 * b + zh;
        EXPECT_NEAR(p.x, zh * (fx * a + p1 * b + x0) / w, 1e-6);
        EXPECT_NEAR(p.y, zh * (p2 * a + fy * b + y0) / w, 1e-6);
      }
    // A point at infinity has no ray: the removal adds its own record over the cause.
    Kyr_Camera affine;
    // With p3 = p4 = 0 the last row of K is (0, 0, zh), so an image point with z = 0 stays at
    // infinity when it is taken back through K.
    ASSERT_TRUE(build(&affine, grid.data(), support.data(), zh, fx, fy, x0, y0, p1, p2, 0, 0));
    Kyr_Vector3 nowhere{1, 1, 0}, out;
    trace.clear();
    EXPECT_FALSE(affine.point_remove_distortion(&affine, &nowhere, &out, nullptr, nullptr));
    ASSERT_EQ(trace.all().size(), 2u);
    EXPECT_EQ(trace.all()[0].func, "point_backproject");
    EXPECT_EQ(trace.all()[1].func, "point_remove_distortion");
    EXPECT_EQ(trace.all()[1].code, KYR_ERR_DIVISION_BY_ZERO);
  }
  // A singular K fails the build with code 21.
  Kyr_Camera singular;
  trace.clear();
  // zh = 0 together with p3 = p4 = 0 makes the last row of K zero, so K has no inverse.
  EXPECT_FALSE(kyr_camera_build_cubic_Bspline(&singular, grid.data(), support.data(), 0, fx, fy, x0, y0, p1, p2, 0, 0));
  EXPECT_EQ(trace.last_code(), KYR_ERR_SINGULAR);
  EXPECT_EQ(trace.last().func, "kyr_camera_build_cubic_Bspline");
}

// A camera built without its grid or support block fails, with a record, wherever it needs them: the warp and its
// inversion, in either kind and precision.
TEST(KyrCamera, CubicBsplineWithoutItsArraysFailsInsteadOfReadingThem) {
  KyrTraceCapture trace;
  for (int32_t kind : {KYR_CUBIC_BSPLINE_CAMERA, KYR_CUBIC_BSPLINE_CAMERA_INV}) {
    SCOPED_TRACE(kind);
    const bool forward = kind == KYR_CUBIC_BSPLINE_CAMERA;
    Kyr_Camera camera;
    // The build accepts null for both arrays, so the failure comes only when a slot needs them.
    ASSERT_TRUE((forward ? kyr_camera_build_cubic_Bspline : kyr_camera_build_cubic_Bspline_inv)(
        &camera, nullptr, nullptr, 1, 900, 880, 640, 360, 0, 0, 0, 0));
    Kyr_Vector3 X{0.1, -0.1, 1}, p{700, 300, 1}, out;
    trace.clear();
    EXPECT_FALSE(camera.point_project(&camera, &X, &out, nullptr, nullptr, nullptr, nullptr));
    EXPECT_FALSE(trace.all().empty());
    trace.clear();
    EXPECT_FALSE(camera.point_backproject(&camera, &p, &out, nullptr, nullptr));
    EXPECT_FALSE(trace.all().empty());
    EXPECT_FALSE(camera.point_remove_distortion(&camera, &p, &out, nullptr, nullptr));
    int code = 0;
    EXPECT_FALSE(camera.point_backproject(&camera, &p, &out, nullptr, &code));
    EXPECT_NE(code, 0);

    Kyr_Camera_f single;
    ASSERT_TRUE((forward ? kyr_cameraf_build_cubic_Bspline : kyr_cameraf_build_cubic_Bspline_inv)(
        &single, nullptr, nullptr, 1, 900, 880, 640, 360, 0, 0, 0, 0));
    Kyr_Vector3_f Xf{0.1f, -0.1f, 1}, pf{700, 300, 1}, outf;
    trace.clear();
    EXPECT_FALSE(single.point_project(&single, &Xf, &outf, nullptr, nullptr, nullptr, nullptr));
    EXPECT_FALSE(single.point_backproject(&single, &pf, &outf, nullptr, nullptr));
    EXPECT_FALSE(trace.all().empty());

    // Converting either way refuses the missing grid and hands back no blocks.
    void* grid = &camera;
    // Both pointers start at an address that isn't null, so that the checks below show the failed
    // conversion setting them to null. A caller can then free them whatever the outcome.
    void* support = &camera;
    trace.clear();
    EXPECT_FALSE(kyr_cameraf_from_camera_q(&camera, &single, &grid, &support));
    EXPECT_EQ(grid, nullptr);
    EXPECT_EQ(support, nullptr);
    ASSERT_EQ(trace.all().size(), 1u);
    EXPECT_EQ(trace.last_code(), KYR_ERR_ILLEGAL_ARG);
    trace.clear();
    EXPECT_FALSE(kyr_camera_from_cameraf_q(&single, &camera, &grid, &support));
    EXPECT_EQ(grid, nullptr);
    EXPECT_EQ(support, nullptr);
    ASSERT_EQ(trace.all().size(), 1u);
    EXPECT_EQ(trace.last_code(), KYR_ERR_ILLEGAL_ARG);
  }
}

// The image derivative of the warping kind is the camera's derivative times the warp's, in that order.
// A derivative record is cleared: its type, focal and centre fields, both matrices and all 578 grid values, in either
// precision; nothing else changes.
TEST(KyrCamera, CubicBsplineZeroClearsTheDerivativeRecord) {
  // 578 is 17·17 nodes with two displacements each. Filling the grid with 7 makes a value that was
  // passed over show up.
  std::vector<double> grid(578, 7.0);
  std::vector<float> gridf(578, 7.0f);
  Kyr_Camera record{};
  Kyr_Camera_f recordf{};
  record.fy_over_fx = recordf.fy_over_fx = 3;
  record.nonlinear.bspline.warp_grid = grid.data();
  recordf.nonlinear.bspline.warp_grid = gridf.data();
  record.nonlinear.bspline.p1_over_zh = recordf.nonlinear.bspline.p1_over_zh = 5;
  record.fx = recordf.fx = 2;
  kyr_camera_cubic_Bspline_zero(&record);
  kyr_cameraf_cubic_Bspline_zero(&recordf);
  EXPECT_EQ(record.type, KYR_CUBIC_BSPLINE_CAMERA);
  EXPECT_EQ(recordf.type, KYR_CUBIC_BSPLINE_CAMERA);
  EXPECT_EQ(record.fx, 0);
  EXPECT_EQ(recordf.fx, 0);
  EXPECT_TRUE(std::ranges::all_of(grid, [](double v) { return v == 0; }));
  EXPECT_TRUE(std::ranges::all_of(gridf, [](float v) { return v == 0; }));
  // What has to survive: the quotient, p1_over_zh, and the pointer to the grid, whose values are
  // cleared in place.
  EXPECT_EQ(record.fy_over_fx, 3);
  EXPECT_EQ(recordf.nonlinear.bspline.p1_over_zh, 5);
  EXPECT_EQ(record.nonlinear.bspline.warp_grid, grid.data());
}

// Checks the image derivative with a bent grid, where the warp's own derivative takes part, in
// both precisions.
TEST(KyrCamera, CubicBsplineImageDerivativeMatchesFiniteDifferences) {
  std::vector<double> grid(KYR_CUBIC_BSPLINE_GRID_VALUES);
  std::vector<float> grid_f(grid.size());
  for (int r = 0; r <= 16; ++r)
    for (int c = 0; c <= 16; ++c) {
      // The grid holds 17 rows of 17 nodes, each with its x and then its y displacement. Node (r,
      // c) starts at 2·(17·r + c), so row 1, column 2 is at 38 and 39.
      grid[2 * (17 * r + c)] = 0.3 * std::sin(0.4 * r + 0.2 * c);
      grid[2 * (17 * r + c) + 1] = 0.25 * std::cos(0.3 * c - 0.5 * r);
    }
  for (size_t i = 0; i < grid.size(); ++i) grid_f[i] = float(grid[i]);
  std::vector<double> support(KYR_CUBIC_BSPLINE_SUPPORT_VALUES + 1);
  std::vector<float> support_f(KYR_CUBIC_BSPLINE_SUPPORT_VALUES + 2);
  Kyr_Camera camera;
  Kyr_Camera_f single;
  ASSERT_TRUE(kyr_camera_build_cubic_Bspline(&camera, grid.data(), support.data(), 1, 900, 880, 640, 360, 3, -2, 0, 0));
  ASSERT_TRUE(
      kyr_cameraf_build_cubic_Bspline(&single, grid_f.data(), support_f.data(), 1, 900, 880, 640, 360, 3, -2, 0, 0));
  const auto image = [&](double u, double v) {
    Kyr_Vector3 X{u, v, 1}, p;
    EXPECT_TRUE(camera.point_project(&camera, &X, &p, nullptr, nullptr, nullptr, nullptr));
    return p;
  };
  constexpr double h = 1e-6, u = 0.13, v = -0.21;
  // Differences to both sides cancel the second-order error that a one-sided difference leaves,
  // which allows the tighter limits below.
  const Kyr_Vector3 du = image(u + h, v), dv = image(u, v + h), back_u = image(u - h, v), back_v = image(u, v - h);
  const double expected[4] = {(du.x - back_u.x) / (2 * h), (dv.x - back_v.x) / (2 * h), (du.y - back_u.y) / (2 * h),
                              (dv.y - back_v.y) / (2 * h)};
  Kyr_Vector3 X{u, v, 1}, p;
  Kyr_Matrix22 HX{};
  ASSERT_TRUE(camera.point_project(&camera, &X, &p, nullptr, &HX, nullptr, nullptr));
  Kyr_Vector3_f Xf{float(u), float(v), 1}, pf;
  Kyr_Matrix22_f HXf{};
  // The single-precision derivative is compared with the differences taken in double. In float, a
  // step of 1e-6 moves the image by 9e-4 px while neighbouring values near 760 px are 6e-5 apart,
  // which would spoil the quotient by several percent.
  ASSERT_TRUE(single.point_project(&single, &Xf, &pf, nullptr, &HXf, nullptr, nullptr));
  const double found[4] = {HX.xx, HX.xy, HX.yx, HX.yy}, found_f[4] = {HXf.xx, HXf.xy, HXf.yx, HXf.yy};
  for (int i = 0; i < 4; ++i) {
    // The limit grows with the entry: about 0.09 for a diagonal one near 900, and no less than
    // 1e-4 for a small crossed one.
    EXPECT_NEAR(found[i], expected[i], 1e-4 * (1 + std::abs(expected[i]))) << i;
    EXPECT_NEAR(found_f[i], expected[i], 1e-3 * (1 + std::abs(expected[i]))) << i;
  }
}

// Runs the round trip with a bent grid for both kinds, then checks the warp by itself: its
// derivative by position, and its derivative by each grid value.
TEST(KyrCamera, CubicBsplineWarpsRoundTripBothKinds) {
  // A smooth displacement field of up to a third of a grid spacing.
  std::vector<double> grid(KYR_CUBIC_BSPLINE_GRID_VALUES);
  std::vector<float> grid_f(grid.size());
  for (int r = 0; r <= 16; ++r)
    for (int c = 0; c <= 16; ++c) {
      grid[2 * (17 * r + c)] = 0.3 * std::sin(0.4 * r + 0.2 * c);
      grid[2 * (17 * r + c) + 1] = 0.25 * std::cos(0.3 * c - 0.5 * r);
    }
  for (size_t i = 0; i < grid.size(); ++i) grid_f[i] = float(grid[i]);
  for (int32_t kind : {KYR_CUBIC_BSPLINE_CAMERA, KYR_CUBIC_BSPLINE_CAMERA_INV}) {
    SCOPED_TRACE(kind);
    // The support blocks belong to the caller and are made anew for each kind, so neither camera
    // meets what the other's build left in them.
    std::vector<double> support(KYR_CUBIC_BSPLINE_SUPPORT_VALUES + 1);
    std::vector<float> support_f(KYR_CUBIC_BSPLINE_SUPPORT_VALUES + 2);
    Kyr_Camera camera;
    Kyr_Camera_f single;
    auto build = kind == KYR_CUBIC_BSPLINE_CAMERA ? kyr_camera_build_cubic_Bspline : kyr_camera_build_cubic_Bspline_inv;
    auto build_f =
        kind == KYR_CUBIC_BSPLINE_CAMERA ? kyr_cameraf_build_cubic_Bspline : kyr_cameraf_build_cubic_Bspline_inv;
    ASSERT_TRUE(build(&camera, grid.data(), support.data(), 1, 900, 880, 640, 360, 3, -2, 0, 0));
    ASSERT_TRUE(build_f(&single, grid_f.data(), support_f.data(), 1, 900, 880, 640, 360, 3, -2, 0, 0));
    std::mt19937 random(5);
    std::uniform_real_distribution<double> position(-0.45, 0.45);
    double worst = 0, worst_single = 0;
    for (int i = 0; i < 300; ++i) {
      Kyr_Vector3 X{position(random), position(random), 1}, p, ray, again;
      ASSERT_TRUE(camera.point_project(&camera, &X, &p, nullptr, nullptr, nullptr, nullptr));
      ASSERT_TRUE(camera.point_backproject(&camera, &p, &ray, nullptr, nullptr));
      ASSERT_TRUE(camera.point_project(&camera, &ray, &again, nullptr, nullptr, nullptr, nullptr));
      worst = std::max(worst, std::hypot(again.x - p.x, again.y - p.y));
      Kyr_Vector3_f Xf{float(X.x), float(X.y), 1}, pf;
      ASSERT_TRUE(single.point_project(&single, &Xf, &pf, nullptr, nullptr, nullptr, nullptr));
      worst_single = std::max(worst_single, std::hypot(pf.x - p.x, pf.y - p.y));
    }
    EXPECT_LT(worst, 1e-6);
    EXPECT_LT(worst_single, 1e-3);
    // Converted to single precision with blocks of its own.
    Kyr_Camera_f converted;
    void *converted_grid = nullptr, *converted_support = nullptr;
    ASSERT_TRUE(kyr_cameraf_from_camera_q(&camera, &converted, &converted_grid, &converted_support));
    Kyr_Vector3 X{0.2, 0.1, 1}, p;
    Kyr_Vector3_f Xf{0.2f, 0.1f, 1}, pf;
    camera.point_project(&camera, &X, &p, nullptr, nullptr, nullptr, nullptr);
    converted.point_project(&converted, &Xf, &pf, nullptr, nullptr, nullptr, nullptr);
    EXPECT_LT(std::hypot(pf.x - p.x, pf.y - p.y), 1e-3);
    // The caller owns the two blocks that the conversion handed out. They are released with
    // std::free, after the last projection of the camera they belong to.
    std::free(converted_grid);
    std::free(converted_support);
  }
  // The warp's Jacobian against finite differences.
  double in[2] = {0.1, -0.2}, out[2], moved[2];
  Kyr_Matrix22 J;
  kyr_camera_cubic_Bspline_warp(in, grid.data(), out, &J, nullptr);
  double h = 1e-7, dx[2] = {in[0] + h, in[1]};
  kyr_camera_cubic_Bspline_warp(dx, grid.data(), moved, nullptr, nullptr);
  EXPECT_NEAR(J.xx, (moved[0] - out[0]) / h, 1e-5);
  EXPECT_NEAR(J.yx, (moved[1] - out[1]) / h, 1e-5);

  // Its derivatives by each node's displacement: the warp is linear in the grid, so a nudged node moves the point by
  // exactly its entry; nodes out of reach and the crossed entries (x by dy, y by dx) are 0.
  std::vector<double> by_dx(grid.size(), 7), by_dy(grid.size(), 7);
  Kyr_Camera HC[2];
  // HC[0] receives the derivatives of the moved x and HC[1] those of the moved y, each laid out
  // like the grid. Both start at 7, so entries of nodes out of reach have to be written as 0, not
  // just left alone.
  HC[0].nonlinear.bspline.warp_grid = by_dx.data();
  HC[1].nonlinear.bspline.warp_grid = by_dy.data();
  kyr_camera_cubic_Bspline_warp(in, grid.data(), out, nullptr, HC);
  int reached = 0;
  for (size_t k = 0; k < grid.size(); ++k) {
    std::vector<double> nudged = grid;
    // Because the warp is linear in the grid, a step as large as 1e-3 brings no error of its own,
    // only rounding, and the limit can be 1e-9.
    nudged[k] += 1e-3;
    kyr_camera_cubic_Bspline_warp(in, nudged.data(), moved, nullptr, nullptr);
    // Even indices are x displacements and move only x; odd ones are y displacements and move only
    // y.
    const bool along_x = k % 2 == 0;
    const double along = along_x ? by_dx[k] : by_dy[k], across = along_x ? by_dy[k] : by_dx[k];
    EXPECT_NEAR(along, (moved[k % 2] - out[k % 2]) / 1e-3, 1e-9) << k;
    EXPECT_EQ(across, 0) << k;
    reached += along != 0;
  }
  // A cubic spline draws on 4 x 4 nodes around a point inside a cell. That makes 16 entries for x
  // and 16 for y.
  EXPECT_EQ(reached, 2 * 16);
}
