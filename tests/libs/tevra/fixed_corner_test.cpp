/*
 * Checks the fixed corner warp at two levels: the bare function on normalized coordinates, then
 * the pair of camera models built on it. The warp is pinned down first, by known displacements and
 * by its derivatives. The camera tests then build both models from the same numbers and use one
 * model's result as the reference for the other. The failure tests drive the models into refusals
 * and read the error trace, where a record is identified by function name, source unit and code.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include <string>

#include "libs/kyrrel/trace_capture.h"
#include "test_host.h"
#include "tevra/tepaint/fixed_corner_warp.h"

namespace {

// Entries 0 to 7 are the displacements of the four edge midpoints, taken in pairs. The two entries
// of a pair differ, so a warp that swapped x and y would be noticed.
constexpr float kW[12] = {0.03f, -0.02f, 0.01f, 0.025f, -0.015f, 0.02f, 0.01f, -0.03f, 0.05f, -0.04f, 0.02f, 0.03f};

TEST(TevraFixedCorner, CornersStayAndEdgeMidpointsMoveByTheirParameters) {
  float out[2];
  for (const float u : {-0.5f, 0.5f})
    for (const float v : {-0.5f, 0.5f}) {
      vFixedCornerWarp(kW, u, v, out, nullptr);
      EXPECT_FLOAT_EQ(out[0], u);
      EXPECT_FLOAT_EQ(out[1], v);
    }
  struct Case {
    float u, v, dx, dy;
  };
  // At u = -0.5 and 0.5 the even entry is the shift in y and the odd one the shift in x; at v =
  // -0.5 and 0.5 it is the other way round. So (-0.5, 0) moves by dx = kW[1] = -0.02 and dy =
  // kW[0] = 0.03, to (-0.52, 0.03).
  for (const Case c : {Case{-0.5f, 0, kW[1], kW[0]}, Case{0.5f, 0, kW[3], kW[2]}, Case{0, -0.5f, kW[4], kW[5]},
                       Case{0, 0.5f, kW[6], kW[7]}}) {
    vFixedCornerWarp(kW, c.u, c.v, out, nullptr);
    EXPECT_NEAR(out[0] - c.u, c.dx, 1e-6) << c.u << " " << c.v;
    EXPECT_NEAR(out[1] - c.v, c.dy, 1e-6) << c.u << " " << c.v;
  }
}

TEST(TevraFixedCorner, TheJacobianMatchesFiniteDifferences) {
  for (const float u : {-0.3f, 0.1f, 0.4f})
    for (const float v : {-0.2f, 0.35f}) {
      // J is stored by rows: J[0] and J[1] are the derivatives of out[0] by u and by v, J[2] and
      // J[3] those of out[1].
      float J[4], plus[2], minus[2], at[2];
      vFixedCornerWarp(kW, u, v, at, J);
      // Central differences in float: a much smaller step would let rounding dominate the
      // quotient, a much larger one the curvature of the warp. The tolerance of 2e-3 leaves room
      // for both.
      const float h = 1e-3f;
      vFixedCornerWarp(kW, u + h, v, plus, nullptr);
      vFixedCornerWarp(kW, u - h, v, minus, nullptr);
      EXPECT_NEAR(J[0], (plus[0] - minus[0]) / (2 * h), 2e-3);
      EXPECT_NEAR(J[2], (plus[1] - minus[1]) / (2 * h), 2e-3);
      vFixedCornerWarp(kW, u, v + h, plus, nullptr);
      vFixedCornerWarp(kW, u, v - h, minus, nullptr);
      EXPECT_NEAR(J[1], (plus[0] - minus[0]) / (2 * h), 2e-3);
      EXPECT_NEAR(J[3], (plus[1] - minus[1]) / (2 * h), 2e-3);
    }
}

TEST(TevraFixedCorner, TheTwoModelsUndoEachOtherThroughTheCache) {
  Kyr_Camera_f forward{}, inverse{};
  ASSERT_TRUE(gbCameraBuildFixedCornerWarp_f(&forward, 1, 640, 480, 320, 240, kW));
  ASSERT_TRUE(gbCameraBuildFixedCornerWarpInv_f(&inverse, 1, 640, 480, 320, 240, kW));
  // One cache is carried through all twelve points, so whatever an earlier point left in it must
  // not spoil the result of a later one.
  Kyr_PointCache_f cache{};
  for (const float x : {10.f, 200.f, 333.f, 630.f})
    for (const float y : {5.f, 240.f, 470.f}) {
      const Kyr_Vector3_f p{x, y, 1};
      Kyr_Vector3_f warped, back, viaInverse;
      ASSERT_TRUE(forward.point_add_distortion(&forward, &p, &warped, nullptr, nullptr));
      ASSERT_TRUE(forward.point_remove_distortion(&forward, &warped, &back, &cache, nullptr));
      EXPECT_NEAR(back.x, x, 0.05f);
      EXPECT_NEAR(back.y, y, 0.05f);
      // The inverse model swaps the two directions: its removal is the forward model's addition,
      // hence the much tighter tolerance than for the round trip above.
      ASSERT_TRUE(inverse.point_remove_distortion(&inverse, &p, &viaInverse, nullptr, nullptr));
      EXPECT_NEAR(viaInverse.x, warped.x, 1e-3f);
      EXPECT_NEAR(viaInverse.y, warped.y, 1e-3f);
    }
  EXPECT_EQ(cache.valid, 1);
  // A third coordinate of 0 is a point at infinity, which has no finite image; the projection must
  // refuse it with code 18.
  const Kyr_Vector3_f ray{0.1f, -0.2f, 1}, atInfinity{1, 1, 0};
  Kyr_Vector3_f p;
  Kyr_Matrix22_f HX;
  ASSERT_TRUE(forward.point_project(&forward, &ray, &p, nullptr, &HX, nullptr, nullptr));
  EXPECT_EQ(p.z, 1);
  int code = 0;
  EXPECT_FALSE(forward.point_project(&forward, &atInfinity, &p, nullptr, nullptr, nullptr, &code));
  EXPECT_EQ(code, 18);
  // The warp bends straight lines, so a line has no line as its counterpart and the call answers
  // false.
  EXPECT_FALSE(forward.line_backproject(&forward, &ray, &p));
}

TEST(TevraFixedCorner, ADoubleRecordConvertsAndZeroParametersChangeNothing) {
  Kyr_Camera camera{};
  camera.type = KYR_FIXED_CORNER_WARP_CAMERA_INV;
  camera.fx = 100, camera.fy = 80, camera.x0 = 50, camera.y0 = 40, camera.zh = 1;
  // The accessor is used on the double record here and on the float record below, so the test
  // covers the parameters as well as the type tag.
  for (int i = 0; i < 12; ++i) pFixedCornerParameters(&camera)[i] = kW[i];
  Kyr_Camera_f converted{};
  void *a = nullptr, *b = nullptr;
  ASSERT_TRUE(gbCamerafFromCamera(&camera, &converted, &a, &b));
  EXPECT_EQ(converted.type, KYR_FIXED_CORNER_WARP_CAMERA_INV);
  EXPECT_FLOAT_EQ(pFixedCornerParameters(&converted)[8], kW[8]);
  // With zero parameters the warp is the identity, so the solver must return its input bit for
  // bit, not just within a tolerance.
  const float zero[12] = {};
  const float d[2] = {0.2f, -0.1f};
  float out[2];
  ASSERT_TRUE(gbComputeUndistortedCoordinates(d, out, nullptr, nullptr, zero));
  EXPECT_EQ(out[0], d[0]);
  EXPECT_EQ(out[1], d[1]);
}

/// The function name, source unit and code of the newest record of the last report.
std::string lastRecord(const KyrTraceCapture& trace) {
  const KyrTraceRecord& r = trace.last();
  return r.func + "|" + r.file + "|" + std::to_string(r.code);
}

TEST(TevraFixedCorner, FailuresAreRecordedUnderTheSlotAndTheModelThatMetThem) {
  KyrTraceCapture trace;
  Kyr_Camera_f forward{}, inverse{}, flat{}, flatInverse{};
  ASSERT_TRUE(gbCameraBuildFixedCornerWarp_f(&forward, 1, 640, 480, 320, 240, kW));
  ASSERT_TRUE(gbCameraBuildFixedCornerWarpInv_f(&inverse, 1, 640, 480, 320, 240, kW));
  // A camera with image_z 0 builds, but maps no image point.
  ASSERT_TRUE(gbCameraBuildFixedCornerWarp_f(&flat, 0, 640, 480, 320, 240, kW));
  ASSERT_TRUE(gbCameraBuildFixedCornerWarpInv_f(&flatInverse, 0, 640, 480, 320, 240, kW));
  // Both models record the same function names, so the unit is what tells them apart; the inverse
  // model's unit is the forward one's with a suffix.
  const std::string fwd = "halden/TePaint/cameraf_fixed_corner_warp", inv = fwd + "_inv";
  const Kyr_Vector3_f atInfinity{3, 4, 0}, ray{0.1f, 0.1f, 1};
  Kyr_Vector3_f out;
  struct Case {
    const char* what;
    std::function<Kyr_Bool()> call;
    std::string record;
  };
  // The names are compared exactly, including the space that ends "gbPointProject ". The last two
  // cases fix an order of checks: the inverse model refuses a line with code 2, but with image_z 0
  // it answers 18 first.
  const Case cases[] = {
      {"add, forward", [&] { return forward.point_add_distortion(&forward, &atInfinity, &out, nullptr, nullptr); },
       "gbPointAddDistortion|" + fwd + "|18"},
      {"remove, forward",
       [&] { return forward.point_remove_distortion(&forward, &atInfinity, &out, nullptr, nullptr); },
       "gbPointRemoveDistortion|" + fwd + "|18"},
      {"add, inverse", [&] { return inverse.point_add_distortion(&inverse, &atInfinity, &out, nullptr, nullptr); },
       "gbPointAddDistortion|" + inv + "|18"},
      {"remove, inverse",
       [&] { return inverse.point_remove_distortion(&inverse, &atInfinity, &out, nullptr, nullptr); },
       "gbPointRemoveDistortion|" + inv + "|18"},
      {"project, inverse",
       [&] { return inverse.point_project(&inverse, &atInfinity, &out, nullptr, nullptr, nullptr, nullptr); },
       "gbPointProject |" + inv + "|18"},
      {"project, inverse, image_z 0",
       [&] { return flatInverse.point_project(&flatInverse, &ray, &out, nullptr, nullptr, nullptr, nullptr); },
       "gbPointProject |" + inv + "|18"},
      {"backproject, forward, image_z 0", [&] { return flat.point_backproject(&flat, &ray, &out, nullptr, nullptr); },
       "gbPointBackproject|" + fwd + "|18"},
      {"line project, inverse", [&] { return inverse.line_project(&inverse, &ray, &out); },
       "gbLineProject|" + inv + "|2"},
      {"line project, image_z 0", [&] { return flatInverse.line_project(&flatInverse, &ray, &out); },
       "gbLineProject|" + inv + "|18"},
  };
  for (const Case& c : cases) {
    // Without the clearing, a call that failed silently could pass on the record of the case
    // before it.
    trace.clear();
    EXPECT_FALSE(c.call()) << c.what;
    EXPECT_EQ(lastRecord(trace), c.record) << c.what;
  }
  // A zero in the place where the other builds pass 640 is refused by the builder itself, which
  // records code 1 under its own name.
  Kyr_Camera_f broken{};
  trace.clear();
  EXPECT_FALSE(gbCameraBuildFixedCornerWarpInv_f(&broken, 1, 0, 480, 320, 240, kW));
  EXPECT_EQ(lastRecord(trace), "gbCameraBuildFixedCornerWarpInv_f|" + inv + "|1");
}

// A solve that does not converge leaves its own record under the unit of the model that asked, with code 1 of the
// operation on top; given a code pointer, the solver's code goes there and nothing is recorded.
TEST(TevraFixedCorner, AFailedSolveIsRecordedUnderItsModelWithTheOperationOnTop) {
  Kyr_Camera_f forward{}, inverse{};
  ASSERT_TRUE(gbCameraBuildFixedCornerWarp_f(&forward, 1, 640, 480, 320, 240, kW));
  ASSERT_TRUE(gbCameraBuildFixedCornerWarpInv_f(&inverse, 1, 640, 480, 320, 240, kW));
  // So far out that the warp's squares overflow: the iteration never settles.
  const Kyr_Vector3_f ray{1e20f, 1e20f, 1}, point{1e30f, 1e30f, 1};
  Kyr_Vector3_f out;
  const std::string fwd = "halden/TePaint/cameraf_fixed_corner_warp", inv = fwd + "_inv";
  struct Case {
    const char* what;
    std::function<Kyr_Bool(int*)> call;
    std::string operation, unit;
  };
  // Each case takes the direction in which its model has to run the solver: projection for the
  // inverse model, backprojection for the forward one.
  const Case cases[] = {
      {"project, inverse",
       [&](int* code) { return inverse.point_project(&inverse, &ray, &out, nullptr, nullptr, nullptr, code); },
       "gbPointProject ", inv},
      {"backproject, forward",
       [&](int* code) { return forward.point_backproject(&forward, &point, &out, nullptr, code); },
       "gbPointBackproject", fwd},
  };
  for (const Case& c : cases) {
    // The trace has to be on before the call, since the next checks count the records that the
    // call leaves.
    const tevra_test::TraceOn tracing;
    ASSERT_FALSE(c.call(nullptr)) << c.what;
    ASSERT_EQ(kyr_err_get_error_count(), 2) << c.what;
    int code = 0;
    const char *function = nullptr, *unit = nullptr;
    // Record 1 is the newest, written by the operation after its solver had failed; record 2 below
    // it is the solver's own.
    ASSERT_EQ(kyr_err_get_error(1, &function, &code, &unit, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(std::string(function) + "|" + unit + "|" + std::to_string(code), c.operation + "|" + c.unit + "|1");
    ASSERT_EQ(kyr_err_get_error(2, &function, &code, &unit, nullptr, nullptr, nullptr), 0);
    EXPECT_STREQ(function, "gbComputeUndistortedCoordinates") << c.what;
    EXPECT_EQ(unit, c.unit) << c.what;
    // Which of the two codes comes out depends on how the overflowing iteration breaks down, so
    // either is accepted, and the one seen is kept for comparison with the second call.
    EXPECT_TRUE(code == KYR_ERR_DIVISION_BY_ZERO || code == KYR_ERR_OUT_OF_RANGE) << code;
    const int solverCode = code;
    // Emptied so that the count of 0 at the end speaks for the second call alone.
    kyr_err_flush_trace();
    // Starts at 0, which is neither accepted solver code, so a call that leaves the pointer
    // untouched fails the comparison. The value expected is the solver's code, not the operation's
    // 1.
    int given = 0;
    EXPECT_FALSE(c.call(&given)) << c.what;
    EXPECT_EQ(given, solverCode) << c.what;
    EXPECT_EQ(kyr_err_get_error_count(), 0) << c.what;
  }
}

}  // namespace
