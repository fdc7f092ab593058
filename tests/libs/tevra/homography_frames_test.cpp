// The homography's trips between the caller's frame, the whole images' pixels and the window frame, with the
// information matrix carried along, and the rotation kind's angles; numbers worked by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kyrrel/linalg/kyr_err.h"
#include "test_host.h"
#include "tevra/sumo/sumo_homography.h"
#include "tevra/track/image_track.h"

namespace {

Kyr_Camera Linear(double zh, double fx, double fy, double x0, double y0) {
  Kyr_Camera camera{};
  EXPECT_TRUE(kyr_camera_build_linear(&camera, zh, fx, fy, x0, y0));
  return camera;
}

void ExpectMatrix(const Kyr_Matrix33& m, const std::vector<double>& expected, double tolerance = 1e-12) {
  const double* v = &m.xx;
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(v[i], expected[i], tolerance) << "element " << i;
}

void ExpectValues(const std::vector<double>& v, const std::vector<double>& expected) {
  ASSERT_EQ(v.size(), expected.size());
  for (size_t i = 0; i < v.size(); ++i) EXPECT_NEAR(v[i], expected[i], 1e-12) << "element " << i;
}

int LastCode() {
  int code = 0;
  kyr_err_get_error(1, nullptr, &code, nullptr, nullptr, nullptr, nullptr);
  return code;
}

// K~A = [2 0 5; 0 3 10; 0 0 1] (zh 2), K~B = [2 0 1; 0 4 2; 0 0 1] (zh 1), K~B^-1 = [.5 0 -.5; 0 .25 -.5; 0 0 1].
const Kyr_Camera kA = Linear(2, 4, 6, 10, 20);
const Kyr_Camera kB = Linear(1, 2, 4, 1, 2);

}  // namespace

TEST(TevraHomographyFrames, CalibrationDividesByZhAndTakesTheReducedKindsBackToTheirForm) {
  struct Case {
    int motion;
    Kyr_Matrix33 start;
    std::vector<double> forward;
  };
  const Case cases[] = {
      // K~A I K~B^-1.
      {HOMOG_MOTION_PROJECTIVE, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 0, 4, 0, 0.75, 8.5, 0, 0, 1}},
      // The diagonal 1 and 0.75 meet at their mean.
      {HOMOG_MOTION_TRANS_SCALE, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0.875, 0, 4, 0, 0.875, 8.5, 0, 0, 1}},
      // A quarter turn comes out as [0 -.5 6; 1.5 0 8.5]: a = 0, b = (1.5 + .5) / 2.
      {HOMOG_MOTION_TRANS_ROT_SCALE, {0, -1, 0, 1, 0, 0, 0, 0, 1}, {0, -1, 6, 1, 0, 8.5, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.motion);
    Kyr_Matrix33 H = c.start;
    ASSERT_TRUE(bTrackApplyCalibToHomography(H, nullptr, c.motion, kA, kB, true));
    ExpectMatrix(H, c.forward);
  }
  // The projective trip back gives the start again.
  Kyr_Matrix33 H{1, 0.2, 3, -0.1, 1.5, 4, 0.01, 0.02, 1};
  const Kyr_Matrix33 start = H;
  ASSERT_TRUE(bTrackApplyCalibToHomography(H, nullptr, HOMOG_MOTION_PROJECTIVE, kA, kB, true));
  ASSERT_TRUE(bTrackApplyCalibToHomography(H, nullptr, HOMOG_MOTION_PROJECTIVE, kA, kB, false));
  ExpectMatrix(H, {start.xx, start.xy, start.xz, start.yx, start.yy, start.yz, start.zx, start.zy, start.zz});
  // A camera of zh 0 is used undivided: [4 0 10; 0 6 20; 0 0 0] K~B^-1.
  H = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  ASSERT_TRUE(bTrackApplyCalibToHomography(H, nullptr, HOMOG_MOTION_PROJECTIVE, Linear(0, 4, 6, 10, 20), kB, true));
  ExpectMatrix(H, {2, 0, 8, 0, 1.5, 17, 0, 0, 0});
}

TEST(TevraHomographyFrames, CalibrationCarriesTheInformationMatrix) {
  // Translation forward: J = diag(1/2, 1/3) from K~A^-1 and zz of K~B.
  std::vector<double> M{4, 1, 1, 9};
  Kyr_Matrix33 H{1, 0, 0, 0, 1, 0, 0, 0, 1};
  ASSERT_TRUE(bTrackApplyCalibToHomography(H, &M, HOMOG_MOTION_TRANSLATION, kA, kB, true));
  ExpectValues(M, {1, 1.0 / 6, 1.0 / 6, 1});
  // Translation-scale backward from the six affine parameters: J's rows (.5, 0, 0, 0, .375, 0), (-1, -1, 2, 0, 0, 0),
  // (0, 0, 0, -1.5, -1.5, 3) from K~A and K~B^-1; J J' with diagonal entries 0 and 1 then 1e9.
  M.assign(36, 0);
  for (int i = 0; i < 6; ++i) M[i * 6 + i] = 1;
  ASSERT_TRUE(bTrackApplyCalibToHomography(H, &M, HOMOG_MOTION_TRANS_SCALE, kA, kB, false));
  ExpectValues(M, {1e9, -0.5, -0.5625, -0.5, 1e9, 0, -0.5625, 0, 13.5});
  // Similarity forward: 4 x 4 into 6 x 6 over the affine parameters. With M = I, entry (0, 4) is the dot product of
  // rows (1/2 * 2, 0, 0, 0) and (1/3 * 4, 0, 0, 0).
  M = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  ASSERT_TRUE(bTrackApplyCalibToHomography(H, &M, HOMOG_MOTION_TRANS_ROT_SCALE, kA, kB, true));
  ASSERT_EQ(M.size(), 36u);
  EXPECT_NEAR(M[0 * 6 + 4], 1.0 * 4.0 / 3.0, 1e-12);
  EXPECT_NEAR(M[1 * 6 + 1], 0.25 * 16, 1e-12);
  // A projective information matrix comes back through forward and backward.
  std::vector<double> P(81, 0);
  for (int i = 0; i < 9; ++i)
    for (int j = 0; j < 9; ++j) P[i * 9 + j] = (i == j ? 10.0 : 0.0) + 0.1 * (i + j);
  std::vector<double> trip = P;
  H = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  ASSERT_TRUE(bTrackApplyCalibToHomography(H, &trip, HOMOG_MOTION_PROJECTIVE, kA, kB, true));
  ASSERT_TRUE(bTrackApplyCalibToHomography(H, &trip, HOMOG_MOTION_PROJECTIVE, kA, kB, false));
  for (size_t i = 0; i < P.size(); ++i) EXPECT_NEAR(trip[i], P[i], 1e-9);
}

TEST(TevraHomographyFrames, OffsetsMoveTheHomographyIntoTheWindowsAndBack) {
  const double first[2] = {10, 20}, second[2] = {4, 6};
  // T(-5, -10) H T(2, 3) for H with a perspective row, worked by hand.
  Kyr_Matrix33 H{1, 0, 0, 0, 1, 0, 0.1, 0, 1};
  ASSERT_TRUE(bTrackApplyOffsetsToHomography(H, nullptr, HOMOG_MOTION_PROJECTIVE, first, second, true, 2, 2));
  ExpectMatrix(H, {0.5, 0, -4, -1, 1, -9, 0.1, 0, 1.2});
  ASSERT_TRUE(bTrackApplyOffsetsToHomography(H, nullptr, HOMOG_MOTION_PROJECTIVE, first, second, false, 2, 2));
  ExpectMatrix(H, {1, 0, 0, 0, 1, 0, 0.1, 0, 1});
  // Translation-scale information: J = [1 0 0; -2 1 0; -3 0 1] (f = 2, g = 3), J J'.
  std::vector<double> M{1, 0, 0, 0, 1, 0, 0, 0, 1};
  H = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  ASSERT_TRUE(bTrackApplyOffsetsToHomography(H, &M, HOMOG_MOTION_TRANS_SCALE, first, second, true, 2, 2));
  ExpectValues(M, {1, -2, -3, -2, 5, 6, -3, 6, 10});
  // The translation kind's information is left as it is.
  std::vector<double> T{2, 1, 1, 3};
  ASSERT_TRUE(bTrackApplyOffsetsToHomography(H, &T, HOMOG_MOTION_TRANSLATION, first, second, true, 2, 2));
  ExpectValues(T, {2, 1, 1, 3});
}

TEST(TevraHomographyFrames, UnknownKindsAndWrongSizesAreRefused) {
  Kyr_Matrix33 H{1, 0, 0, 0, 1, 0, 0, 0, 1};
  const double offset[2] = {0, 0};
  const tevra_test::TraceOn tracing;
  EXPECT_FALSE(bTrackApplyCalibToHomography(H, nullptr, 6, kA, kB, true));
  EXPECT_EQ(LastCode(), KYR_ERR_ILLEGAL_TYPE);
  EXPECT_FALSE(bTrackApplyOffsetsToHomography(H, nullptr, 6, offset, offset, true, 1, 1));
  EXPECT_EQ(LastCode(), KYR_ERR_ILLEGAL_TYPE);
  EXPECT_FALSE(bCorrectHomography(H, 6, nullptr));
  EXPECT_EQ(LastCode(), KYR_ERR_ILLEGAL_TYPE);
  std::vector<double> wrong(4, 0);
  EXPECT_FALSE(bTrackApplyCalibToHomography(H, &wrong, HOMOG_MOTION_AFFINE, kA, kB, true));
  EXPECT_EQ(LastCode(), KYR_ERR_ILLEGAL_ARG);
}

TEST(TevraHomographyFrames, AnglesComeBackFromTheirRotation) {
  const double angles[][3] = {{0.3, -0.2, 0.5}, {-1.2, 1.1, -0.7}, {0, 0, 0}, {1.5, -1.5, 1.4}};
  for (const auto& a : angles) {
    Kyr_Matrix33 R;
    vRotationFromAngles(R, a[0], a[1], a[2]);
    double x, y, z;
    const double last = dAnglesFromRotation(R, &x, &y, &z);
    EXPECT_NEAR(x, a[0], 1e-9);
    EXPECT_NEAR(y, a[1], 1e-9);
    EXPECT_NEAR(z, a[2], 1e-9);
    EXPECT_EQ(last, x);
  }
  // At thetaZ = -pi/2 the sign is kept, and the rotation rebuilds.
  Kyr_Matrix33 R, back;
  vRotationFromAngles(R, 0.4, 0, -M_PI / 2);
  double x, y, z;
  dAnglesFromRotation(R, &x, &y, &z);
  EXPECT_NEAR(z, -M_PI / 2, 1e-12);
  vRotationFromAngles(back, x, y, z);
  ExpectMatrix(back, {R.xx, R.xy, R.xz, R.yx, R.yy, R.yz, R.zx, R.zy, R.zz}, 1e-12);
}
