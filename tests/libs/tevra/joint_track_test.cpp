#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "log_recorder.h"
#include "rendered_plane.h"
#include "test_host.h"
#include "tevra/ptsdk/ptsdk.h"
#include "tevra/track/image_track.h"

namespace {

using namespace tevra_test;

struct Box {
  int x0, y0, x1, y1;
};

// A tracker record over a rendered pair: the plane seen straight, then through `truth`.
struct Pair {
  Texture texture;
  Image from = Render(texture, kyr_mat33_ident_s(), 0);
  Image to;
  Kyr_Camera camera{};
  HaldenCallbackStruct callbacks = HaldenCallbacks(4);
  ImageTrack* track = nullptr;
  std::vector<Image> masks;

  explicit Pair(const Kyr_Matrix33& truth) : to(Render(texture, kyr_mat33_invert_s(truth), 4)) {
    ptsdk_make_camera(kWidth, kHeight, &camera);
    track = pTrackNew(from.get(), &camera, to.get(), &camera, 3, nullptr);
  }
  ~Pair() { vTrackFree(track); }

  ImageTrackRegion* Region(const Box& box, int motion, const Kyr_Image* targetMask = nullptr, int searchRange = 40,
                           const Kyr_Matrix33& start = kyr_mat33_ident_s()) {
    masks.push_back(tevra_test::Box(box.x0, box.y0, box.x1, box.y1));
    TrackRegionParams params;
    params.motionModel = motion;
    params.borderRows = params.borderColumns = 12;
    double threshold = 0;
    int density = 1;
    EXPECT_TRUE(bTrackComputePixelParameters(from.get(), masks.back().get(), 2, &threshold, &density, nullptr, 0.1,
                                             0.01, 0.9, 0.8, nullptr, &callbacks));
    params.gradientThreshold = threshold * 255;
    params.densityCode = density;
    params.searchRange = searchRange;
    return pTrackRegion(track, masks.back().get(), targetMask, params, start, &callbacks);
  }

  Kyr_Matrix33 Homography(const ImageTrackRegion* region) {
    EXPECT_EQ(iTrackRegionStatus(region), TRACK_REGION_OK);
    Kyr_Matrix33 H;
    vTrackRegionGetHomography(region, &H);
    return H;
  }
};

const double c = std::cos(0.02), s = std::sin(0.02);
const Kyr_Matrix33 kTruth{1.01 * c, -1.01 * s, 4.3, 1.01 * s, 1.01 * c, -2.6, 0, 0, 1};
constexpr Box kLeft{40, 40, 130, 120}, kRight{190, 110, 280, 200};

TEST(TevraJointTrack, RegionsTrackedTogetherAgreeWithTheirSeparateTracks) {
  Pair joint(kTruth);
  ImageTrackRegion* left = joint.Region(kLeft, HOMOG_MOTION_TRANS_ROT_SCALE);
  ImageTrackRegion* right = joint.Region(kRight, HOMOG_MOTION_TRANS_ROT_SCALE);
  ASSERT_TRUE(left && right);
  ASSERT_TRUE(
      bTrackRegionOptimise(joint.track, 10, &joint.callbacks, kTrackOptimiseLambda, kTrackOptimiseLambdaFactor));
  for (const auto& [region, box] : {std::pair{left, kLeft}, std::pair{right, kRight}}) {
    Pair alone(kTruth);
    ImageTrackRegion* single = alone.Region(box, HOMOG_MOTION_TRANS_ROT_SCALE);
    ASSERT_TRUE(
        bTrackRegionOptimise(alone.track, 10, &alone.callbacks, kTrackOptimiseLambda, kTrackOptimiseLambdaFactor));
    const Kyr_Matrix33 H = joint.Homography(region);
    EXPECT_LT(CornerError(H, kTruth, box.x0, box.y0, box.x1, box.y1), 0.05);
    EXPECT_LT(CornerError(H, alone.Homography(single), box.x0, box.y0, box.x1, box.y1), 0.02);
  }
}

TEST(TevraJointTrack, ATwoImagePointPullsItsRegionOntoIt) {
  // The point is placed 0.8 px off where the plane carries it: a strong point wins over the pixels, a weak one
  // leaves the track on the plane.
  const Kyr_Matrix33 shift{1, 0, 4.3, 0, 1, -2.6, 0, 0, 1};
  const double px = 85, py = 80;
  double tx, ty;
  Apply(shift, px, py, tx, ty);
  const double target[2] = {tx + 0.6, ty - 0.53};
  struct Case {
    double information, offTarget, offTruth;
  };
  for (const Case& k : {Case{1e8, 0.02, 1}, Case{1e-3, 1, 0.05}}) {
    Pair pair(shift);
    ImageTrackRegion* region = pair.Region(kLeft, HOMOG_MOTION_TRANSLATION);
    ASSERT_TRUE(region);
    const TrackPointMatrix tight{k.information, 0, k.information};
    ASSERT_TRUE(pTrackConstraintPoint(pair.track, &region, 1, px, py, tight, target, &tight));
    ASSERT_TRUE(
        bTrackRegionOptimise(pair.track, 10, &pair.callbacks, kTrackOptimiseLambda, kTrackOptimiseLambdaFactor));
    double qx, qy;
    Apply(pair.Homography(region), px, py, qx, qy);
    const double toTarget = std::hypot(qx - target[0], qy - target[1]), toTruth = std::hypot(qx - tx, qy - ty);
    if (k.offTarget < 1) {
      EXPECT_LT(toTarget, k.offTarget) << k.information;
    }
    if (k.offTruth < 1) {
      EXPECT_LT(toTruth, k.offTruth) << k.information;
    }
  }
}

TEST(TevraJointTrack, AOneImagePointSharedByTwoRegionsLandsWhereThePlaneCarriesIt) {
  Pair pair(kTruth);
  ImageTrackRegion* regions[2] = {pair.Region(kLeft, HOMOG_MOTION_TRANS_ROT_SCALE),
                                  pair.Region(kRight, HOMOG_MOTION_TRANS_ROT_SCALE)};
  ASSERT_TRUE(regions[0] && regions[1]);
  const double px = 160, py = 120;
  TrackConstraintPoint* point = pTrackConstraintPoint(pair.track, regions, 2, px, py, {100, 0, 100}, nullptr, nullptr);
  ASSERT_TRUE(point);
  ASSERT_TRUE(bTrackRegionOptimise(pair.track, 10, &pair.callbacks, kTrackOptimiseLambda, kTrackOptimiseLambdaFactor));
  double x, y, tx, ty;
  TrackPointMatrix information;
  vTrackConstraintPointGetTarget(point, &x, &y, &information);
  Apply(kTruth, px, py, tx, ty);
  EXPECT_LT(std::hypot(x - tx, y - ty), 0.05);
  EXPECT_GT(information.xx, 0);
  EXPECT_GT(information.xx * information.yy - information.xy * information.xy, 0);
  // Tied by the point, both regions carry it to the same place.
  double ax, ay, bx, by;
  Apply(pair.Homography(regions[0]), px, py, ax, ay);
  Apply(pair.Homography(regions[1]), px, py, bx, by);
  EXPECT_LT(std::hypot(ax - bx, ay - by), 0.05);
}

TEST(TevraJointTrack, AnAngleConstraintHoldsTheAngleOfThreePoints) {
  Pair pair(kTruth);
  ImageTrackRegion* region = pair.Region(kLeft, HOMOG_MOTION_TRANS_ROT_SCALE);
  ASSERT_TRUE(region);
  // Loosely tied to the region, so that the angle decides where they go.
  const TrackPointMatrix loose{1e-4, 0, 1e-4};
  const double points[3][2] = {{60, 60}, {110, 60}, {60, 100}};
  TrackConstraintPoint* p[3];
  for (int k = 0; k < 3; ++k)
    p[k] = pTrackConstraintPoint(pair.track, &region, 1, points[k][0], points[k][1], loose, nullptr, nullptr);
  // Seen straight the angle from the second arm to the first is -pi/2; ask for 0.05 less.
  const double asked = -M_PI / 2 - 0.05;
  ASSERT_TRUE(pTrackAngleConstraint(pair.track, p[0], p[1], p[2], asked, 1e6));
  EXPECT_EQ(pTrackAngleConstraint(pair.track, p[0], p[1], nullptr, asked, 1e6), nullptr);
  ASSERT_TRUE(bTrackRegionOptimise(pair.track, 10, &pair.callbacks, kTrackOptimiseLambda, kTrackOptimiseLambdaFactor));
  double x[3], y[3];
  for (int k = 0; k < 3; ++k) vTrackConstraintPointGetTarget(p[k], &x[k], &y[k], nullptr);
  const double ux = x[1] - x[0], uy = y[1] - y[0], vx = x[2] - x[0], vy = y[2] - y[0];
  EXPECT_NEAR(std::atan2(uy * vx - ux * vy, ux * vx + uy * vy), asked, 1e-3);
  EXPECT_LT(CornerError(pair.Homography(region), kTruth, kLeft.x0, kLeft.y0, kLeft.x1, kLeft.y1), 0.05);
}

TEST(TevraJointTrack, ConstraintPointsRefuseWhatTheyCannotUse) {
  Pair pair(kTruth), other(kTruth);
  ImageTrackRegion* region = pair.Region(kLeft, HOMOG_MOTION_TRANSLATION);
  ImageTrackRegion* stranger = other.Region(kRight, HOMOG_MOTION_TRANSLATION);
  const double target[2] = {1, 1};
  const TrackPointMatrix good{1, 0, 1};
  EXPECT_EQ(pTrackConstraintPoint(pair.track, &region, 0, 1, 1, good, nullptr, nullptr), nullptr);
  EXPECT_EQ(pTrackConstraintPoint(pair.track, &stranger, 1, 1, 1, good, nullptr, nullptr), nullptr);
  EXPECT_EQ(pTrackConstraintPoint(pair.track, &region, 1, 1, 1, {1, 2, 1}, nullptr, nullptr), nullptr);
  EXPECT_EQ(pTrackConstraintPoint(pair.track, &region, 1, 1, 1, good, target, nullptr), nullptr);
  TrackConstraintPoint* two = pTrackConstraintPoint(pair.track, &region, 1, 1, 1, good, target, &good);
  TrackConstraintPoint* one = pTrackConstraintPoint(pair.track, &region, 1, 2, 2, good, nullptr, nullptr);
  ASSERT_TRUE(two && one);
  EXPECT_EQ(pTrackAngleConstraint(pair.track, one, one, two, 0, 1), nullptr);  // a two-image point has no unknown
}

// Without a search, a region whose landing place the target's mask mostly hides is not tracked.
TEST(TevraJointTrack, ARegionMostlyHiddenInTheTargetIsNotTracked) {
  struct Case {
    Box visible;
    int status;
  };
  for (const Case& c : {Case{{0, 0, kWidth, kHeight}, TRACK_REGION_OK}, Case{{30, 30, 60, 130}, TRACK_REGION_HIDDEN}}) {
    Pair pair(kTruth);
    const Image targetMask = tevra_test::Box(c.visible.x0, c.visible.y0, c.visible.x1, c.visible.y1);
    ImageTrackRegion* region = pair.Region(kLeft, HOMOG_MOTION_TRANS_ROT_SCALE, targetMask.get(), -1);
    ASSERT_TRUE(region);
    ASSERT_TRUE(
        bTrackRegionOptimise(pair.track, 10, &pair.callbacks, kTrackOptimiseLambda, kTrackOptimiseLambdaFactor));
    EXPECT_EQ(iTrackRegionStatus(region), c.status) << c.visible.x1;
  }
}

// The tracker's debug log shows each region's homography as it goes in and as it comes out, decomposed, both in the
// cameras' normalised frame: the tracked similarity comes out as the motion rendered, seen through the camera (25
// pixels focal length, centre (160, 120)), so its shift is (A c + t - c) / 25 = (3.444, 1.808) / 25.
TEST(TevraJointTrack, TheDebugLogDecomposesEachRegionsHomographyBeforeAndAfter) {
  RecordedLog log(*Dlm::Logger::getLogger("CPUTracker"), Dlm::Debug);
  Pair pair(kTruth);
  ImageTrackRegion* region = pair.Region(kLeft, HOMOG_MOTION_TRANS_ROT_SCALE);
  ASSERT_TRUE(region);
  ASSERT_TRUE(bTrackRegionOptimise(pair.track, 10, &pair.callbacks, kTrackOptimiseLambda, kTrackOptimiseLambdaFactor));
  pair.Homography(region);
  const std::vector<std::string> in = log.recorder.containing("0: Input homography = \n translation: (");
  const std::vector<std::string> out = log.recorder.containing("0: track CPU post-opt = \n");
  ASSERT_EQ(in.size(), 1u);
  ASSERT_EQ(out.size(), 1u);
  double tx, ty, scale, rotation, skew, aspect;
  ASSERT_EQ(std::sscanf(out[0].c_str(),
                        "0: track CPU post-opt = \n translation: (%lf, %lf)\n scale:       (%lf)\n rotation:    "
                        "(%lf)\n shear:       (%lf, %lf)\n",
                        &tx, &ty, &scale, &rotation, &skew, &aspect),
            6)
      << out[0];
  EXPECT_NEAR(tx, 0.1378, 0.004);
  EXPECT_NEAR(ty, 0.0723, 0.004);
  EXPECT_NEAR(scale, 1.01, 1e-3);
  EXPECT_NEAR(rotation, 0.02, 1e-3);
  EXPECT_NEAR(skew, 0, 1e-6);  // a similarity has no shear
  EXPECT_NEAR(aspect, 1, 1e-6);
}

// A start motion that the region's kind cannot hold is taken at its nearest motion of that kind, and so is every
// result: a translation-only region started turned and scaled comes out a pure shift onto the rendered one.
TEST(TevraJointTrack, AStartOutsideTheRegionsMotionKindIsTakenIntoIt) {
  const Kyr_Matrix33 shift{1, 0, 4.3, 0, 1, -2.6, 0, 0, 1};
  const double c = 1.02 * std::cos(0.05), s = 1.02 * std::sin(0.05);
  const Kyr_Matrix33 turned{c, -s, 0, s, c, 0, 0, 0, 1};  // about the camera's centre, in its normalised frame
  Pair pair(shift);
  ImageTrackRegion* region = pair.Region(kLeft, HOMOG_MOTION_TRANSLATION, nullptr, 40, turned);
  ASSERT_TRUE(region);
  ASSERT_TRUE(bTrackRegionOptimise(pair.track, 10, &pair.callbacks, kTrackOptimiseLambda, kTrackOptimiseLambdaFactor));
  const Kyr_Matrix33 H = pair.Homography(region);
  EXPECT_EQ(H.xx, 1);
  EXPECT_EQ(H.xy, 0);
  EXPECT_EQ(H.yx, 0);
  EXPECT_EQ(H.yy, 1);
  EXPECT_NEAR(H.xz, 4.3, 0.1);
  EXPECT_NEAR(H.yz, -2.6, 0.1);

  struct Case {
    int motion;
    Kyr_Matrix33 in, out;
  };
  const Kyr_Matrix33 general{2, -4, 10, 4, 2, 14, 0.2, 0.1, 2};
  for (const Case& k :
       {Case{HOMOG_MOTION_AFFINE, general, {1, -2, 5, 2, 1, 7, 0, 0, 1}},
        Case{HOMOG_MOTION_TRANSLATION, general, {1, 0, 5, 0, 1, 7, 0, 0, 1}},
        Case{HOMOG_MOTION_TRANS_ROT_SCALE, {2, -6, 10, 2, 4, 14, 0, 0, 2}, {1.5, -2, 5, 2, 1.5, 7, 0, 0, 1}},
        Case{HOMOG_MOTION_TRANS_SCALE, {2, -6, 10, 2, 4, 14, 0, 0, 2}, {1.5, 0, 5, 0, 1.5, 7, 0, 0, 1}},
        Case{HOMOG_MOTION_PROJECTIVE, general, general}}) {
    Kyr_Matrix33 h = k.in;
    double divisor = 0;
    ASSERT_TRUE(bCorrectHomography(h, k.motion, &divisor));
    const double *got = &h.xx, *want = &k.out.xx;
    for (int i = 0; i < 9; ++i) EXPECT_DOUBLE_EQ(got[i], want[i]) << k.motion << " " << i;
    EXPECT_EQ(divisor, k.motion == HOMOG_MOTION_PROJECTIVE ? 1 : k.in.zz);
  }
  Kyr_Matrix33 flat{1, 0, 0, 0, 1, 0, 0, 0, 0};
  EXPECT_FALSE(bCorrectHomography(flat, HOMOG_MOTION_TRANS_ROT_SCALE, nullptr));
  // The rotation kind takes the nearest rotation: three times a rotation is that rotation, divisor 1.
  const double ca = std::cos(0.3), sa = std::sin(0.3), cb = std::cos(-0.2), sb = std::sin(-0.2);
  const Kyr_Matrix33 R{ca, -sa * cb, sa * sb, sa, ca * cb, -ca * sb, 0, sb, cb};
  Kyr_Matrix33 tripled = R;
  for (double* e = &tripled.xx; e != &tripled.xx + 9; ++e) *e *= 3;
  double divisor = 0;
  ASSERT_TRUE(bCorrectHomography(tripled, HOMOG_MOTION_ROTATION, &divisor));
  EXPECT_EQ(divisor, 1);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR((&tripled.xx)[i], (&R.xx)[i], 1e-12) << i;
}

}  // namespace

namespace {

// One logged iteration of the pixel matching.
struct Step {
  int level = -1, i = -1, finish = -1;
  bool improved = false;
  double lambda = 0, residual = 0, improvement = 0;
};

std::vector<Step> LoggedSteps(const Recorder& recorder) {
  std::vector<Step> steps;
  for (const std::string& line : recorder.containing(": match-")) {
    if (line.find("match-final") != std::string::npos) continue;
    Step step;
    step.improved = line.find("match-improve") != std::string::npos;
    const size_t at = line.find("Level=");
    EXPECT_EQ(
        std::sscanf(line.c_str() + at,
                    "Level=%d (i=%d), finish = %d, lambda = %lf, Sumo.dResidual = %lf, dResidualImprovement = %lf",
                    &step.level, &step.i, &step.finish, &step.lambda, &step.residual, &step.improvement),
        6)
        << line;
    steps.push_back(step);
  }
  return steps;
}

}  // namespace

// Each level starts from the damping given and multiplies it by the factor after a step that lowered the cost,
// divides it after one that did not; a level ends on a saving under 0.01, a refused step whose cost is under 0.01,
// or after the iterations given, and its end line counts the iterations it ran. The fit still lands on the truth.
TEST(TevraJointTrack, EachLevelRunsTheDampingScheduleFromTheGivenStart) {
  RecordedLog log(*Dlm::Logger::getLogger("CPUTracker"), Dlm::Debug);
  Pair pair(kTruth);
  ImageTrackRegion* region = pair.Region(kLeft, HOMOG_MOTION_TRANS_ROT_SCALE);
  ASSERT_TRUE(region);
  constexpr int kIterations = 6;
  constexpr double kStart = 0.02, kFactor = 0.25;
  ASSERT_TRUE(bTrackRegionOptimise(pair.track, kIterations, &pair.callbacks, kStart, kFactor));
  EXPECT_LT(CornerError(pair.Homography(region), kTruth, kLeft.x0, kLeft.y0, kLeft.x1, kLeft.y1), 0.05);
  const std::vector<Step> steps = LoggedSteps(log.recorder);
  ASSERT_FALSE(steps.empty());
  std::vector<int> ran(3, 0);
  for (size_t k = 0; k < steps.size(); ++k) {
    const Step& step = steps[k];
    SCOPED_TRACE(testing::Message() << "level " << step.level << " i " << step.i);
    const bool first = k == 0 || steps[k - 1].level != step.level;
    if (first) {
      EXPECT_EQ(step.i, 0);
      EXPECT_NEAR(step.lambda, kStart, kStart * 1e-5);
    } else {
      const Step& before = steps[k - 1];
      EXPECT_EQ(step.i, before.i + 1);
      EXPECT_EQ(before.finish, 0);
      const double expected = before.improved ? before.lambda * kFactor : before.lambda / kFactor;
      EXPECT_NEAR(step.lambda, expected, expected * 1e-5);
    }
    EXPECT_LT(step.i, kIterations);
    EXPECT_EQ(step.finish, step.improved ? step.improvement < 0.01 : step.residual < 0.01);
    if (!step.improved) {
      EXPECT_EQ(step.improvement, 0);
    }
    ran[step.level] = step.i + (step.finish ? 0 : 1);
  }
  // Every level runs, the coarsest first.
  EXPECT_EQ(steps.front().level, 2);
  EXPECT_EQ(steps.back().level, 0);
  for (int level = 0; level < 3; ++level)
    EXPECT_EQ(
        log.recorder.count("match-final Level=" + std::to_string(level) + " (" + std::to_string(ran[level]) + ")"), 1u)
        << level;
}

// With no iterations a level only reads its start back: every level's end line counts 0, and the region keeps the
// motion it was given.
TEST(TevraJointTrack, NoIterationsLeaveTheStartAndStillEndEveryLevel) {
  RecordedLog log(*Dlm::Logger::getLogger("CPUTracker"), Dlm::Debug);
  const Kyr_Matrix33 shift{1, 0, 4.3, 0, 1, -2.6, 0, 0, 1};
  Pair pair(shift);
  ImageTrackRegion* region = pair.Region(kLeft, HOMOG_MOTION_TRANSLATION, nullptr, -1);
  ASSERT_TRUE(region);
  ASSERT_TRUE(bTrackRegionOptimise(pair.track, 0, &pair.callbacks, kTrackOptimiseLambda, kTrackOptimiseLambdaFactor));
  EXPECT_TRUE(LoggedSteps(log.recorder).empty());
  for (int level = 0; level < 3; ++level)
    EXPECT_EQ(log.recorder.count("match-final Level=" + std::to_string(level) + " (0)"), 1u) << level;
  const Kyr_Matrix33 H = pair.Homography(region);
  EXPECT_NEAR(H.xz, 0, 1e-9);
  EXPECT_NEAR(H.yz, 0, 1e-9);
}

// The iteration log follows the last region of the tracker's list, where each new region goes in front: a
// similarity added first and a translation-only region added after it log the similarity's turn.
TEST(TevraJointTrack, TheIterationLogFollowsTheLastRegion) {
  RecordedLog log(*Dlm::Logger::getLogger("CPUTracker"), Dlm::Debug);
  Pair pair(kTruth);
  ASSERT_TRUE(pair.Region(kRight, HOMOG_MOTION_TRANS_ROT_SCALE));
  ASSERT_TRUE(pair.Region(kLeft, HOMOG_MOTION_TRANSLATION));
  ASSERT_TRUE(bTrackRegionOptimise(pair.track, 10, &pair.callbacks, kTrackOptimiseLambda, kTrackOptimiseLambdaFactor));
  const std::vector<std::string> ends = log.recorder.containing("match-final Level=0 (");
  ASSERT_EQ(ends.size(), 1u);
  double rotation = 0;
  ASSERT_EQ(std::sscanf(ends[0].c_str() + ends[0].find(" rotation:"), " rotation:    (%lf)", &rotation), 1) << ends[0];
  EXPECT_NEAR(rotation, 0.02, 1e-3);
  // The motion is logged between the calibrated cameras, K^-1 H K, not in pixels.
  const Kyr_Camera& k = pair.camera;
  const Kyr_Matrix33 K{k.fx, 0, k.x0, 0, k.fy, k.y0, 0, 0, 1};
  const Kyr_Matrix33 M = kyr_mat33_rmult33_s(kyr_mat33_rmult33_s(kyr_mat33_invert_s(K), kTruth), K);
  double tx = 0, ty = 0;
  ASSERT_EQ(std::sscanf(ends[0].c_str() + ends[0].find(" translation:"), " translation: (%lf, %lf)", &tx, &ty), 2)
      << ends[0];
  EXPECT_NEAR(tx, M.xz / M.zz, 0.1 / K.xx) << ends[0];
  EXPECT_NEAR(ty, M.yz / M.zz, 0.1 / K.xx) << ends[0];
}

// The input is logged as given, taken into the region's kind and scaled to h22 = 1, before it is carried into
// pixels: a translation start of (0.02, -0.01) over h22 = 2 logs the shift (0.01, -0.005).
TEST(TevraJointTrack, TheInputHomographyIsLoggedNormalisedInTheFrameItIsGivenIn) {
  RecordedLog log(*Dlm::Logger::getLogger("CPUTracker"), Dlm::Debug);
  Pair pair(kyr_mat33_ident_s());
  ASSERT_TRUE(pair.Region(kLeft, HOMOG_MOTION_TRANSLATION, nullptr, -1, {1.2, 0, 0.02, 0, 1, -0.01, 0, 0, 2}));
  const std::vector<std::string> in = log.recorder.containing("0: Input homography = \n translation: (");
  ASSERT_EQ(in.size(), 1u);
  double tx = 0, ty = 0;
  ASSERT_EQ(std::sscanf(in[0].c_str(), "0: Input homography = \n translation: (%lf, %lf)", &tx, &ty), 2) << in[0];
  EXPECT_NEAR(tx, 0.01, 1e-9);
  EXPECT_NEAR(ty, -0.005, 1e-9);
}

namespace {

// Before any optimisation a region's residual is the largest double and its outlier share 0.
TEST(TevraJointTrack, ARegionNotYetOptimisedHasTheLargestResidual) {
  Pair pair(kTruth);
  ImageTrackRegion* region = pair.Region(kLeft, HOMOG_MOTION_TRANSLATION);
  ASSERT_TRUE(region);
  double rms = 0, outliers = -1;
  vTrackRegionGetResiduals(region, &rms, &outliers);
  EXPECT_EQ(rms, std::numeric_limits<double>::max());
  EXPECT_EQ(outliers, 0.0);
}

}  // namespace

// A fitted region that cannot be carried back through the target camera (a focal length of 0) fails the
// optimisation under the optimiser's name; it is not reported as tracked. (The start motion goes in through the
// region camera alone, so such a target is taken at the start.)
TEST(TevraJointTrack, ARegionThatCannotBeCarriedBackFailsTheOptimisation) {
  const TraceOn tracing;
  Pair pair(kTruth);
  Kyr_Camera flat = pair.camera;
  flat.fx = 0;
  vTrackFree(pair.track);
  pair.track = pTrackNew(pair.from.get(), &pair.camera, pair.to.get(), &flat, 3, nullptr);
  ASSERT_TRUE(pair.track);
  ImageTrackRegion* region = pair.Region(kLeft, HOMOG_MOTION_TRANS_ROT_SCALE, nullptr, -1);
  ASSERT_TRUE(region);
  EXPECT_FALSE(bTrackRegionOptimise(pair.track, 10, &pair.callbacks, kTrackOptimiseLambda, kTrackOptimiseLambdaFactor));
  EXPECT_EQ(iTrackRegionStatus(region), TRACK_REGION_FAILED);
  EXPECT_EQ(NewestError(), (std::pair<std::string, int>("pTrackOptimise", KYR_ERR_FAILED)));
}

// Without a search and without a target mask, a region by the target's edge (its search window cut off there) that
// its start carries mostly off the target is not tracked: the cut window marks the pixels it lacks. The camera's
// 25-pixel focal length makes a normalised shift of -2.8 a shift of 70 pixels, leaving 25 of the region's 90
// columns on the target; unshifted, the same region is tracked.
TEST(TevraJointTrack, ARegionCarriedMostlyOffTheTargetIsHidden) {
  for (const auto& [shift, status] : {std::pair{-2.8, TRACK_REGION_HIDDEN}, std::pair{0.0, TRACK_REGION_OK}}) {
    Pair pair(kTruth);
    const Kyr_Matrix33 start{1, 0, shift, 0, 1, 0, 0, 0, 1};
    ImageTrackRegion* region = pair.Region({5, 40, 95, 120}, HOMOG_MOTION_TRANS_ROT_SCALE, nullptr, -1, start);
    ASSERT_TRUE(region);
    ASSERT_TRUE(
        bTrackRegionOptimise(pair.track, 10, &pair.callbacks, kTrackOptimiseLambda, kTrackOptimiseLambdaFactor));
    EXPECT_EQ(iTrackRegionStatus(region), status) << shift;
  }
}
