// Stellar on the tracks of a camera that pans once all the way round through a distorting lens: trackers that leave
// at the end are linked to those at the start, and the lens that makes the pure rotations and the closed loop agree
// is the true one.
#include "engine/calibration/stellar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/base/parallel.h"
#include "engine/autotrack/blips/blips.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/mrvi.h"
#include "support/scene/test_scene.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr int kFrames = 361;
constexpr double kFov = 60 * kPi / 180, kDistortion = 0.04, kAspect = 16.0 / 9;

// Where a world direction is seen at a frame, in image coordinates; nothing outside the picture.
std::optional<MvPoint> Seen(const Vector& world, int frame) {
  const double heading = 2 * kPi * frame / (kFrames - 1), c = std::cos(heading), s = std::sin(heading);
  // The camera turns to its left about the vertical axis; it looks along -Z.
  const double X = c * world.x - s * world.z, Y = world.y, Z = s * world.x + c * world.z;
  if (Z >= -0.1) return std::nullopt;
  const double f = 1 / std::tan(kFov / 2), xi = f * X / -Z, yi = -f * Y / -Z, ideal = std::hypot(xi, yi);
  // The lens shows the ideal radius r at s with r = s (1 + k s^2), radii in half image widths.
  double seen = ideal;
  for (int i = 0; i < 30; ++i)
    seen -= (seen * (1 + kDistortion * seen * seen) - ideal) / (1 + 3 * kDistortion * seen * seen);
  const double scale = ideal > 0 ? seen / ideal : 1;
  const MvPoint p{xi * scale, yi * scale * kAspect};
  if (std::abs(p.x) > 0.95 || std::abs(p.y) > 0.95) return std::nullopt;
  return p;
}

class StellarPan : public SceneTest {
 protected:
  StellarPan() { SetShotLength(0, kFrames); }

  // A tracker on the direction over the frames of [first, last] in which it is seen.
  void Track(const Vector& world, int first, int last) {
    int tracker = -1;
    for (int f = first; f <= last; ++f) {
      const auto p = Seen(world, f);
      if (!p) continue;
      if (tracker < 0) tracker = scene.NewTracker(0);
      scene.SetTkEnabled(tracker, f, true);
      scene.SetTkPos(tracker, f, TK_TRACKED | TK_ENABLED | TK_VALID, *p);
    }
  }
};

TEST_F(StellarPan, RecoversTheLensOfAFullTurn) {
  // Features on a band round the camera; each is tracked over the first two thirds of the turn, and again by another
  // tracker over the last two thirds, so that the features of the end are new trackers that only linking joins to the
  // start.
  for (int i = 0; i < 240; ++i) {
    const double azimuth = 2 * kPi * i / 240 + 0.013 * (i % 7),
                 elevation = (0.35 * ((i * 37) % 17) / 16 - 0.175) * kPi / 2;
    const Vector world{std::cos(elevation) * std::sin(azimuth), std::sin(elevation),
                       -std::cos(elevation) * std::cos(azimuth)};
    Track(world, 0, 2 * kFrames / 3);
    Track(world, kFrames / 3, kFrames - 1);
  }
  Stellar stellar(scene, 0);
  stellar.goes360 = 1;
  stellar.targetframe = kFrames - 1;
  stellar.lens.fov = 50 * kPi / 180;
  stellar.SetLensType(kLensInverseLinear, kUseDistortion | kFitQuadratic);
  EXPECT_EQ(stellar.Setup(), "");
  ASSERT_FALSE(stellar.journeys.empty());
  int links = 0;
  for (const StellarTracker& t : stellar.trackers) links += t.partner >= 0;
  EXPECT_GT(links, 20);
  EXPECT_EQ(stellar.trackers.front().name, scene.GetS(TRACKER, stellar.trackers.front().tracker, TRACKER_NAME));
  // The hops the fit runs over are every journey's, in journey order.
  std::vector<const StellarHop*> hops;
  for (const StellarJourney& journey : stellar.journeys)
    for (const StellarHop& hop : journey.hops) hops.push_back(&hop);
  EXPECT_EQ(std::vector<const StellarHop*>(stellar.hops.begin(), stellar.hops.end()), hops);
  const double before = stellar.RMSError();
  {
    // The hops and the closures are fitted on the parallel server, each worker in a work area of its own.
    const ParallelServer server(4);
    EXPECT_EQ(stellar.RMSError(), before);
  }
  stellar.UpdateLens();
  EXPECT_NEAR(stellar.lens.fov, kFov, 0.02 * kFov);
  EXPECT_NEAR(stellar.lens.quadratic, kDistortion, 0.02 * kDistortion);
  EXPECT_LT(stellar.RMSError(), 0.05 * before);

  // The path turns a quarter of the way round in a quarter of the shot, and the trackers become far points.
  stellar.SavePath();
  stellar.SaveTrackers();
  Transform start, quarter;
  scene.GetObjSolveTransform(0, 0, start);
  scene.GetObjSolveTransform(0, (kFrames - 1) / 4, quarter);
  EXPECT_NEAR(std::acos(Dot(start.row[2], quarter.row[2])) * 180 / kPi, 90, 0.1);
  EXPECT_EQ(scene.Get<int>(TRACKER, stellar.trackers.front().tracker, TRACKER_GOTFAR), 1);
  // The far point lies along the direction the tracker keeps.
  const StellarTracker& first = stellar.trackers.front();
  ASSERT_TRUE(first.hasDirection);
  EXPECT_NEAR(Length(first.direction), 1, 1e-9);
}

// A solver whose lens type was never set has no lens to turn its trackers' places into directions: saving them
// writes nothing.
TEST_F(StellarPan, SavingTrackersWithoutALensTypeWritesNothing) {
  const Vector world{0, 0, -1};
  Track(world, 0, 10);
  Stellar stellar(scene, 0);
  ASSERT_FALSE(stellar.trackers.empty());
  stellar.SavePath();
  stellar.SaveTrackers();
  EXPECT_EQ(scene.Get<int>(TRACKER, stellar.trackers.front().tracker, TRACKER_GOTFAR), 0);
  EXPECT_FALSE(stellar.trackers.front().hasDirection);
}

TEST_F(StellarPan, MatchCountsItsLinksAndAClosureFrameOutsideTheShotScoresAsAFailedHop) {
  // Half a band of features, each tracked over the first two thirds and again over the last two thirds.
  for (int i = 0; i < 120; ++i) {
    const double azimuth = 2 * kPi * i / 120, elevation = (0.35 * ((i * 37) % 17) / 16 - 0.175) * kPi / 2;
    const Vector world{std::cos(elevation) * std::sin(azimuth), std::sin(elevation),
                       -std::cos(elevation) * std::cos(azimuth)};
    Track(world, 0, 2 * kFrames / 3);
    Track(world, kFrames / 3, kFrames - 1);
  }
  {
    // Match answers the links it holds between the two frames, not the number of trackers.
    Stellar matcher(scene, 0);
    const int answer = matcher.Match(kFrames - 1, 0);
    int links = 0;
    for (const StellarTracker& t : matcher.trackers) links += t.partner >= 0 && t.valid[kFrames - 1];
    EXPECT_GT(links, 2);
    EXPECT_LT(links, int(matcher.trackers.size()) / 2);
    EXPECT_EQ(answer, links);
  }
  Stellar stellar(scene, 0);
  stellar.goes360 = 1;
  stellar.targetframe = kFrames - 1;
  stellar.SetLensType(kLensInverseLinear, kUseDistortion | kFitQuadratic);
  EXPECT_EQ(stellar.Setup(), "");
  ASSERT_FALSE(stellar.journeys.empty());

  // A script may move the target frame after Setup: the closure then has no frames to fit and scores 4.
  for (const int target : {5000000, -1, kFrames}) {
    SCOPED_TRACE(target);
    stellar.targetframe = target;
    const double error = stellar.RMSError();
    EXPECT_TRUE(std::isfinite(error));
    EXPECT_GT(error, 0);
    for (const StellarJourney& j : stellar.journeys) EXPECT_EQ(j.count, 1);
  }
}

TEST_F(StellarPan, SetupFindsTheLoopFrameFromTheBlipsAndKeepsItsMessages) {
  // The same band of features, seen as blips on every frame and tracked over the whole turn. The heading at the last
  // frame is that of the first, so the blips of the last frame lie where those of the first do.
  std::vector<Vector> band;
  for (int i = 0; i < 240; ++i) {
    const double azimuth = 2 * kPi * i / 240 + 0.013 * (i % 7),
                 elevation = (0.35 * ((i * 37) % 17) / 16 - 0.175) * kPi / 2;
    band.push_back(
        {std::cos(elevation) * std::sin(azimuth), std::sin(elevation), -std::cos(elevation) * std::cos(azimuth)});
  }
  {
    // Without blips, and without a target, a loop shot cannot be set up; each further Setup adds to the message.
    Stellar stellar(scene, 0);
    stellar.goes360 = 1;
    stellar.targetframe = -1;
    EXPECT_EQ(stellar.Setup(), "Blips are required!");
    EXPECT_EQ(stellar.Setup(), "Blips are required!Blips are required!");
    EXPECT_EQ(stellar.message, "Blips are required!Blips are required!");
    EXPECT_TRUE(stellar.journeys.empty());
  }
  for (int f = 0; f < kFrames; ++f) {
    std::vector<Blip> blips;
    for (const Vector& world : band)
      if (const auto p = Seen(world, f)) blips.push_back({.u = float(p->x), .v = float(p->y), .type = kBlipBright});
    PutFrameBlips(scene, 0, f, blips);
  }
  for (const Vector& world : band) {
    Track(world, 0, 2 * kFrames / 3);
    Track(world, kFrames / 3, kFrames - 1);
  }
  Stellar stellar(scene, 0);
  stellar.goes360 = 1;
  stellar.targetframe = -1;
  EXPECT_EQ(stellar.Setup(), "");
  // The best match of the first frame's blips in the second half is the frame of the same heading, the last.
  EXPECT_EQ(stellar.targetframe, kFrames - 1);
  EXPECT_FALSE(stellar.journeys.empty());
  // The frames are compared on the parallel server, each worker with its own map: the same frame is found.
  const ParallelServer server(4);
  EXPECT_EQ(stellar.FindLoop(), kFrames - 1);
}

}  // namespace

// Both of Match's passes look for partners among the trackers of frame q within the first pass's range down: a final
// range wider than that finds nothing beyond it. A tracker of frame 3 lies 0.02 below the only one of frame 0.
class StellarMatch : public SceneTest {
 protected:
  StellarMatch() { SetShotLength(0, 4); }
  /// Match's answer, with the first pass's range down `first` and the final one 0.03; whether the link was written.
  int MatchWithFirstRange(double first, bool& linked) {
    const int start = AddTracker(0, {0.1, 0.2}, 0, 0), end = AddTracker(0, {0.1, 0.22}, 3, 3);
    Stellar stellar(scene, 0);
    stellar.umatchrng = stellar.umatchrngfin = 0.05;
    stellar.vmatchrng = first;
    stellar.vmatchrngfin = 0.03;
    const int answer = stellar.Match(3, 0);
    linked = scene.GetOr(-1, TRACKER, end, TRACKER_LINK) == start;
    return answer;
  }
};

TEST_F(StellarMatch, ANarrowFirstRangeKeepsTheWiderFinalOneFromLinking) {
  bool linked = true;
  EXPECT_EQ(MatchWithFirstRange(0.005, linked), 0);
  EXPECT_FALSE(linked);
}

TEST_F(StellarMatch, AWideFirstRangeLinks) {
  bool linked = false;
  EXPECT_EQ(MatchWithFirstRange(0.03, linked), 1);
  EXPECT_TRUE(linked);
}

// Rolling-shutter removal moves each stored position against its motion, by the readout time times its height in the
// picture: p - t v vel / (1 + t vel_v), t half the amount. Above the middle (v < 0) the motion is taken from the frame
// before, below it from the frame after, each falling back to the other; a lone frame has none.
class StellarRolling : public SceneTest {
 protected:
  StellarRolling() { SetShotLength(0, 6); }
  void Put(int tracker, int frame, MvPoint p) {
    scene.SetTkEnabled(tracker, frame, true);
    scene.SetTkPos(tracker, frame, TK_TRACKED | TK_ENABLED | TK_VALID, p);
  }
};

TEST_F(StellarRolling, MovesEachPositionAgainstTheMotionOfItsNearerFrame) {
  const std::vector<MvPoint> path{{0.1, -0.5}, {0.3, -0.4}, {0.6, 0.2}, {1.0, 0.1}};
  const int moving = scene.NewTracker(0), lone = scene.NewTracker(0);
  for (int f = 0; f < 4; ++f) Put(moving, f, path[size_t(f)]);
  Put(lone, 5, {0.4, 0.7});
  // The motion each frame uses, from the positions as they were: frame 0 has no frame before, so forward; frame 1
  // backward; frame 2 forward; frame 3 has none after, so backward.
  const std::vector<MvPoint> motion{{0.2, 0.1}, {0.2, 0.1}, {0.4, -0.1}, {0.4, -0.1}};
  Stellar stellar(scene, 0);
  ASSERT_EQ(stellar.trackers.size(), 2u);
  stellar.RemoveRolling(0.5);
  const double t = 0.25;
  const StellarTracker& k = stellar.trackers[0];
  for (int f = 0; f < 4; ++f) {
    const MvPoint p = path[size_t(f)], vel = motion[size_t(f)];
    const double d = 1 + t * vel.y;
    EXPECT_NEAR(k.position[size_t(f)].x, p.x - t * p.y * vel.x / d, 1e-6) << f;
    EXPECT_NEAR(k.position[size_t(f)].y, p.y - t * p.y * vel.y / d, 1e-6) << f;
  }
  EXPECT_NEAR(stellar.trackers[1].position[5].x, 0.4, 1e-7);
  EXPECT_NEAR(stellar.trackers[1].position[5].y, 0.7, 1e-7);
  EXPECT_FALSE(stellar.trackers[1].valid[4]);
  // The scene keeps its positions.
  MvPoint stored;
  scene.GetTkPos(moving, 1, stored);
  EXPECT_NEAR(stored.x, 0.3, 1e-7);
  EXPECT_NEAR(stored.y, -0.4, 1e-7);

  // No readout time only rounds each position to single precision.
  Stellar still(scene, 0);
  still.RemoveRolling(0);
  for (int f = 0; f < 4; ++f) {
    EXPECT_EQ(still.trackers[0].position[size_t(f)].x, double(float(path[size_t(f)].x))) << f;
    EXPECT_EQ(still.trackers[0].position[size_t(f)].y, double(float(path[size_t(f)].y))) << f;
  }
}
