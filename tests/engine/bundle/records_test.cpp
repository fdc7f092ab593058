#include <gtest/gtest.h>

#include "engine/bundle/sphere.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "core/base/parallel.h"
#include "core/math/handed.h"
#include "engine/bundle/bun_sim.h"
#include "engine/bundle/crank_model.h"
#include "engine/bundle/crank_options.h"
#include "engine/bundle/gauge.h"
#include "engine/bundle/matrix_pool.h"
#include "engine/bundle/stereo.h"
#include "engine/bundle/tiled_matrix.h"
#include "scene/items/stereo_values.h"
#include "support/core/damaged_files.h"
#include "support/scene/synthetic_model.h"

namespace {

using Mode = SolveChannel::Mode;

SolveChannel KeysAt10And20(Mode mode) {
  std::vector<int> frames(31);
  std::iota(frames.begin(), frames.end(), 0);
  return SolveChannel(0, mode, frames, std::array{10, 20}, [](int f) { return f; });
}

TEST(SolveChannel, InterpolatesAndFreesKeysAsFramesNearThem) {
  SolveChannel channel = KeysAt10And20(Mode::AtKeys);
  EXPECT_EQ(channel.ValueAt(3), 10);
  EXPECT_EQ(channel.ValueAt(15), 15);
  EXPECT_EQ(channel.ValueAt(30), 20);
  for (const int frame : {15, 11, 12, 13}) {
    EXPECT_FALSE(channel.keys[1].used);
    channel.RecordFrame(frame);
    EXPECT_TRUE(channel.keys[0].used);
  }
  EXPECT_TRUE(channel.keys[1].used);

  channel = KeysAt10And20(Mode::ByFrame);
  channel.RecordFrame(5);
  channel.RecordFrame(9);
  EXPECT_EQ(channel.ValueAt(9), 5);
}

TEST(SolveChannel, TheNearerKeyOfAFirstFrameIsFreedAndAMiddleFrameFreesTheEarlierKey) {
  for (const auto& [frame, freed] : {std::pair{15, 0}, {16, 1}, {14, 0}}) {
    SolveChannel channel = KeysAt10And20(Mode::AtKeys);
    channel.RecordFrame(frame);
    EXPECT_EQ(channel.keys[freed].used, true) << frame;
    EXPECT_EQ(channel.keys[1 - freed].used, false) << frame;
  }
  SolveChannel single(0, Mode::AtKeys, std::array{0, 1, 2}, std::array{1}, [](int f) { return 2.0 * f; });
  EXPECT_EQ(single.mode, Mode::Calculate);
  EXPECT_EQ(single.ValueAt(2), 2);
  SolveChannel manual(0, Mode::Manual, std::array{0, 1, 2}, std::span<const int>{}, [](int f) { return f + 7.0; });
  manual.RecordFrame(1);
  EXPECT_FALSE(manual.keys[0].used);
  EXPECT_EQ(manual.ValueAt(2), 7);
}

// Keys at 100, 150 and 200 become knots at 0, 0.5 and 1; the driver points along them and past the last gives its
// value.
TEST(SolveChannel, ADrivenChannelReadsItsSplineWhereTheDriverPoints) {
  SolveChannel driven(0, Mode::Driven, std::array{0, 1}, std::array{100, 150, 200}, [](int f) {
    return f == 100 ? 1.0 : f == 150 ? 3.0 : 2.0;
  });
  EXPECT_EQ(driven.knotX, (std::vector<double>{0, 0.5, 1}));
  for (const auto& [at, value] : {std::pair{0.0, 1.0}, {0.5, 3.0}, {1.2, 2.0}, {-0.5, 1.0}}) {
    SolveChannel driver(SolveChannel::kDriver, Mode::Calculate, std::array{0, 1}, std::span<const int>{},
                        [at](int) { return at; });
    driver.keys[0].column = 4;
    driven.driver = &driver;
    EXPECT_DOUBLE_EQ(driven.ValueAt(1), value) << at;
    // The driver's own key is moved through the spline's slope, which is flat at and beyond the ends.
    std::vector<MvPoint> gradient(5);
    driven.AddKeyPartials(1, {1, 2}, gradient);
    EXPECT_EQ(gradient[4].x == 0, at <= 0 || at >= 1) << at;
    EXPECT_EQ(gradient[4].y, 2 * gradient[4].x) << at;
  }
}

TEST(StereoRig, HoldsAreRunsOfFlaggedFramesToTheEnd) {
  std::vector<uint16_t> flags(12);
  for (const int i : {3, 4, 5, 9}) flags[i] = StereoRig::kHoldDistance;
  flags[11] = StereoRig::kHoldDistance | StereoRig::kHoldVergence;
  const auto segments = BuildFlagSegments(flags, StereoRig::kHoldDistance);
  ASSERT_EQ(segments.size(), 3u);
  EXPECT_EQ(std::pair(segments[0].first, segments[0].end), std::pair(3, 6));
  EXPECT_EQ(std::pair(segments[1].first, segments[1].end), std::pair(9, 10));
  EXPECT_EQ(std::pair(segments[2].first, segments[2].end), std::pair(11, 12));
  EXPECT_EQ(BuildFlagSegments(flags, StereoRig::kHoldVergence).size(), 1u);
}

// The rank test's positions come from one generator for the whole run, seeded once with a fixed value: its first
// draws are the same in every run, and each check goes on where the last one left off, whichever model asks.
TEST(CrankModel, TheDeterminationChecksDrawOneSequence) {
  RRand48 fresh(int32_t(0xC01DDEA1));
  for (const int32_t expected : {491213351, 1568609093, 861603895}) EXPECT_EQ(fresh.Next(), expected);
  SyntheticModel first, second;
  for (SyntheticModel* s : {&first, &second}) {
    CrankObject& camera = s->AddCamera(4);
    s->AddTrackers(camera, 3);
    s->model.options.constrain = true;
    camera.trackers[0]->axisLock = CrankTracker::kAllAxes;
  }
  // How many draws lie between two states of the generator.
  const auto drawsBetween = [](RRand48 from, RRand48 to) {
    const int32_t next = to.Next();
    int drawn = 0;
    while (drawn < 1000 && from.Next() != next) ++drawn;
    return drawn;
  };
  const RRand48 before = DeterminationRandomState();
  first.model.CheckDetermination(*first.model.obj[0], kEveryFrame);
  const RRand48 between = DeterminationRandomState();
  second.model.CheckDetermination(*second.model.obj[0], kEveryFrame);
  // One pegged tracker is one item of three draws, and the second model's check draws after the first's.
  EXPECT_EQ(drawsBetween(before, between), 3);
  EXPECT_EQ(drawsBetween(between, DeterminationRandomState()), 3);
}

// A solve's lines are made only for someone who reads them, and cut at the line limit.
TEST(CrankModel, SolverLinesAreMadeOnlyWhenWatched) {
  struct Recorder : Progress {
    void LogLine(std::string_view line) override { lines.emplace_back(line); }
    bool Watched() const override { return watched; }
    bool watched = false;
    std::vector<std::string> lines;
  } recorder;
  CrankModel model;
  model.progress = &recorder;
  const std::string longer(kSolverLineLimit + 10, 'x');
  SolverLogf(model, "%d trackers", 3);
  EXPECT_TRUE(recorder.lines.empty());
  recorder.watched = true;
  SolverLogf(model, "%d trackers", 3);
  SolverLogf(model, "%s", longer.c_str());
  ASSERT_EQ(recorder.lines.size(), 2u);
  EXPECT_EQ(recorder.lines[0], "3 trackers");
  EXPECT_EQ(recorder.lines[1], longer.substr(0, kSolverLineLimit));
}

TEST(CrankObject, PosesSurviveEveryStoredForm) {
  SyntheticModel s;
  CrankObject& mover = s.AddMover(s.AddCamera(3));
  const Vector position{1, 2, 3}, angles{0.3, -1.1, 0.7};
  mover.SetPose(1, HandedToTransform(false, position, angles));
  mover.PreparePathArrays();
  mover.UpdateRelativeRotations();
  mover.UpdateWorldRotations();
  EXPECT_LT(Distance(mover.pos[1], position) + Distance(mover.angles[1], angles), 1e-12);

  mover.pathIsLocked = {0, 2 | 16, 0};
  mover.pathLock = mover.rotateLock = std::vector(3, Vector{0.5, 0.5, 0.5});
  mover.ApplyPathLocks();
  EXPECT_LT(Distance(mover.pos[1], {1, 0.5, 3}) + Distance(RotationToAngles(mover.rot[1], true), {0.3, 0.5, 0.7}),
            1e-12);
}

// The model converts one object's poses or, with -1, every object's, at one valid frame or at every one. Seeds are
// the solve's: a model that no solve runs on fails them.
TEST(CrankModel, PoseConversionsTakeOneObjectOrEveryObject) {
  SyntheticModel s;
  CrankModel& model = s.model;
  CrankObject& camera = s.AddCamera(3);
  CrankObject& first = s.AddMover(camera);
  CrankObject& second = s.AddMover(camera);
  const std::vector<Vector> cameraStored = camera.pos, firstStored = first.pos, secondStored = second.pos;

  model.UpdateRelativeRotations(first.object, 1);
  EXPECT_EQ(first.pos[0], firstStored[0]);
  EXPECT_LT(Distance(first.pos[1], -first.rot[1].TransposedTimes(firstStored[1])), 1e-12);
  EXPECT_EQ(second.pos, secondStored);
  model.UpdateWorldRotations(first.object, 1);
  EXPECT_LT(Distance(first.pos[1], firstStored[1]), 1e-12);

  model.UpdateRelativeRotations();
  for (int f = 0; f < 3; ++f) {
    EXPECT_LT(Distance(first.pos[f], -first.rot[f].TransposedTimes(firstStored[f])), 1e-12) << f;
    EXPECT_LT(Distance(second.pos[f], -second.rot[f].TransposedTimes(secondStored[f])), 1e-12) << f;
  }
  model.UpdateWorldRotations();
  for (int f = 0; f < 3; ++f) {
    EXPECT_LT(Distance(first.pos[f], firstStored[f]) + Distance(second.pos[f], secondStored[f]), 1e-12) << f;
  }
  EXPECT_EQ(camera.pos, cameraStored);

  second.pathIsLocked = {1, 0, 1};
  second.pathLock = std::vector(3, Vector{5, 5, 5});
  model.ApplyPathLocks(second.object);
  EXPECT_EQ(second.pos[0].x, 5);
  EXPECT_LT(Distance(second.pos[1], secondStored[1]), 1e-12);
  EXPECT_EQ(second.pos[2].x, 5);

  ASSERT_EQ(model.seeding, nullptr);
  int begin = -1, end = -1;
  EXPECT_FALSE(model.SeedStep(0));
  EXPECT_FALSE(model.SeedObject(0));
  EXPECT_FALSE(model.ChooseSeedFrames(0, begin, end));
}

// Both conversions leave an object that keeps angles with the angles of its rotation in that form.
TEST(CrankModel, PoseConversionsKeepTheAnglesOfTheRotation) {
  SyntheticModel s;
  CrankObject& camera = s.AddCamera(3);
  CrankObject& mover = s.AddMover(camera);
  mover.PreparePathArrays();
  ASSERT_TRUE(mover.keepAngles);
  for (const bool relative : {true, false}) {
    relative ? s.model.UpdateRelativeRotations(mover.object) : s.model.UpdateWorldRotations(mover.object);
    for (int f = 0; f < mover.nframe; ++f) {
      const Matrix3 rebuilt = AnglesToRotation(mover.angles[f], true);
      for (int k = 0; k < 3; ++k)
        EXPECT_LT(Distance(rebuilt.Column(k), mover.rot[f].Column(k)), 1e-9) << relative << " frame " << f;
    }
  }
}

TEST(CrankObject, AHoldKeepsOnlyTheRampsAtItsEnds) {
  SyntheticModel s;
  CrankObject& camera = s.AddCamera(8);
  s.AddTrackers(camera, 1);
  camera.transition = 1;
  camera.BuildHolds({0, 0, 1, 1, 1, 1, 0, 0});
  std::vector<float> weights;
  for (const CrankObservation& seen : camera.trackers[0]->obs) weights.push_back(seen.weight);
  EXPECT_EQ(weights, (std::vector<float>{1, 1, 0.5, 0, 0, 0.5, 1, 1}));
}

TEST(Stereo, ToeInIsPositiveFromEitherEye) {
  Transform right = RotationY(0.1);
  right.t = {2, 0, 0};
  for (const int dominance : {0, 1}) {
    const StereoRig::Values values = StereoValuesOf({}, right, dominance);
    EXPECT_DOUBLE_EQ(values[StereoRig::kDistance], 2);
    EXPECT_NEAR(values[StereoRig::kVergence], 0.1, 1e-12);
  }
}

TEST(Sphere, TheTruePoseHasNoError) {
  SyntheticModel s;
  const VRTrialPose pose{.angles = {0, 0.4, 0}};
  std::vector<MvPoint> first, second;
  std::vector<Vector> truth, points(5);
  for (int i = 0; i < 5; ++i) {
    truth.push_back(s.RandomVector() * 4);
    first.push_back(VRImagePoint(truth[i]));
    second.push_back(VRImagePoint(Matrix3::Ry(0.4) * (truth[i] - Vector{1, 0, 0})));
  }
  EXPECT_LT(VRTwoFrameError(first, second, std::vector<uint8_t>(5), pose, false, points), 1e-12);
  EXPECT_LT(Distance(points[4], truth[4]), 1e-9);

  CrankObject& camera = s.AddCamera(3);
  camera.lens->vr360 = true;
  camera.pos[1] = camera.pos[0];
  s.AddTrackers(camera, 6);
  s.Observe();
  int count;
  VRRotationWork work;
  EXPECT_NEAR(VRRotationOnlyFit(camera, 0, 1, work, count), 0, 1e-6);
  const double moved = VRRotationOnlyFit(camera, 0, 2, work, count);
  EXPECT_GT(moved, 1e-3);
  EXPECT_EQ(count, 6);
  // The work record grows and shrinks with the pairs and gives what a fresh one gives.
  for (int i = 3; i < 6; ++i) camera.trackers[i]->obs[2].weight = 0;
  EXPECT_EQ(VRRotationOnlyFit(camera, 0, 2, work, count), -4);
  EXPECT_EQ(count, 3);
  for (int i = 3; i < 6; ++i) camera.trackers[i]->obs[2].weight = 1;
  VRRotationWork fresh;
  EXPECT_EQ(VRRotationOnlyFit(camera, 0, 2, work, count), VRRotationOnlyFit(camera, 0, 2, fresh, count));
}

// Each tracker's sum is its weighted squared sine between the seen and the predicted direction; a point at the
// camera's centre has no direction and adds only its weight.
TEST(Sphere, TrackerErrorsAreTangentPlaneErrors) {
  SyntheticModel s;
  CrankObject& camera = s.AddCamera(3);
  camera.lens->vr360 = true;
  s.AddTrackers(camera, 3);
  s.Observe();
  for (int f = 0; f < 3; ++f) {
    camera.rot[f] = Matrix3::Identity();
    camera.pos[f] = {};
  }
  const double angle = 0.2;
  camera.trackers[0]->pos = {0, 0, -5};  // straight ahead
  for (int f = 0; f < 3; ++f) {
    camera.trackers[0]->obs[f] = {float(angle / kPi), 0, 2};  // seen 0.2 rad to the side
    camera.trackers[1]->obs[f].weight = 0;
    camera.trackers[2]->obs[f].weight = 1;
  }
  camera.trackers[2]->pos = {};
  std::vector<TrackerErrorSum> sums;
  AccumulateVRTrackerErrors(camera, 1, 2, 0.5, sums);
  ASSERT_EQ(sums.size(), 3u);
  const double sine = std::sin(angle);
  EXPECT_NEAR(sums[0].squares, 2 * sine * sine, 1e-6);  // two frames, weight 2 x 0.5
  EXPECT_DOUBLE_EQ(sums[0].weights, 2);
  EXPECT_EQ(sums[1].weights, 0);
  EXPECT_EQ(sums[2].squares, 0);
  EXPECT_DOUBLE_EQ(sums[2].weights, 0.5);
}

TEST(Cholesky, FillsInAndRefusesWhatIsNotPositive) {
  const auto never = [] { return false; };
  for (const bool workers : {false, true}) {
    std::optional<ParallelServer> server;
    if (workers) server.emplace(4);
    for (const double corner : {4.0, -4.0}) {
      TiledMatrix a;
      a.Reset(6, 6, 2);
      for (int i = 0; i < 6; ++i) a[i][i] = i == 5 ? corner : 4;
      a[2][0] = a[4][0] = 1;
      a.Mark(1, 0);
      a.Mark(2, 0);
      const std::vector<double> b{6, 4, 5, 4, 5, 4};
      std::vector<double> pivoted(6, 7), tiled = b;
      CholWorkspace workspace;
      // Without workers the five pivots of 4 come first and the sixth is negative: 6 - 5.
      const int refused = workers ? 6 : 1;
      EXPECT_EQ(CholeskySolve(a, pivoted, b, nullptr, workspace, never), corner > 0 ? 0 : refused) << workers;
      EXPECT_EQ(FastCholeskySolve(a, tiled, never), corner > 0 ? CholeskyResult::Solved : CholeskyResult::NotPositive);
      EXPECT_TRUE(a.IsMarked(2, 1));
      for (int i = 0; i < 6; ++i) {
        EXPECT_LT(corner > 0 ? std::abs(pivoted[i] - 1) + std::abs(tiled[i] - 1) : std::abs(pivoted[i] - 7), 1e-12);
      }
    }
  }
}

// A row of the factor that starts past a tile's first column has zeros there, which the products of the tiles leave
// out: the factor and the solution are those of the whole tiles to the bit, on any number of workers, and a value
// that is not finite spreads as far.
TEST(Cholesky, RowsOfZerosInTheFactorsTilesGiveTheFactorOfWholeTiles) {
  constexpr int n = 230, width = 16;
  const auto never = [] { return false; };
  std::mt19937 random(5);
  std::uniform_real_distribution<double> value(-1, 1);
  std::uniform_int_distribution<int> reach(0, 70);
  TiledMatrix source;
  source.Reset(n, n, width);
  std::vector<double> sizes(n, 1);
  for (int r = 0; r < n; ++r) {
    // Each row starts where it likes, so that tiles hold rows of zeros at their top and in their middle.
    for (int c = std::max(0, r - reach(random)); c < r; ++c) {
      source[r][c] = value(random);
      sizes[r] += std::abs(source[r][c]);
      sizes[c] += std::abs(source[r][c]);
      source.Mark(source.TileOf(r), source.TileOf(c));
    }
  }
  for (int r = 0; r < n; ++r) source[r][r] = sizes[r];
  std::vector<double> b(n);
  for (int i = 0; i < n; ++i) b[i] = value(random);
  const auto solve = [&](bool whole, int threads, bool poisoned) {
    std::optional<ParallelServer> server;
    if (threads > 0) server.emplace(threads);
    TiledMatrix a;
    a.Reset(n, n, width);
    for (int r = 0; r < n; ++r) std::copy_n(source[r], r + 1, a[r]);
    for (int row = 0; row < a.nTile(); ++row)
      for (int column = 0; column < row; ++column)
        if (source.IsMarked(row, column)) a.Mark(row, column);
    if (poisoned) a[200][190] = std::nan("");
    UseWholeTiles(whole);
    std::vector<double> x = b;
    const CholeskyResult result = FastCholeskySolve(a, x, never);
    UseWholeTiles(false);
    std::vector<double> factor;
    for (int r = 0; r < n; ++r) factor.insert(factor.end(), a[r], a[r] + r + 1);
    return std::tuple{result, x, factor};
  };
  const auto same = [](const std::vector<double>& p, const std::vector<double>& q) {
    return p.size() == q.size() && std::memcmp(p.data(), q.data(), p.size() * sizeof(double)) == 0;
  };
  const auto [wholeResult, wholeX, wholeFactor] = solve(true, 0, false);
  ASSERT_EQ(wholeResult, CholeskyResult::Solved);
  EXPECT_GT(std::ranges::count(wholeFactor, 0.0), 1000);
  // As many workers as the machine allows: more than there are rows of tiles on a large one.
  for (const int threads : {0, 4, 64}) {
    const auto [result, x, factor] = solve(false, threads, false);
    EXPECT_EQ(result, CholeskyResult::Solved) << threads;
    EXPECT_TRUE(same(x, wholeX)) << threads;
    EXPECT_TRUE(same(factor, wholeFactor)) << threads;
    // A NaN spreads through the products as it would through whole tiles.
    const auto [poisonedResult, poisonedX, poisonedFactor] = solve(false, threads, true);
    const auto [wholePoisonedResult, wholePoisonedX, wholePoisonedFactor] = solve(true, threads, true);
    EXPECT_EQ(poisonedResult, wholePoisonedResult) << threads;
    EXPECT_TRUE(same(poisonedFactor, wholePoisonedFactor)) << threads;
    EXPECT_TRUE(same(poisonedX, wholePoisonedX)) << threads;
    EXPECT_GT(std::ranges::count_if(poisonedFactor, [](double v) { return std::isnan(v); }), 100) << threads;
  }
}

// The largest diagonal entries go first, the smaller index first among equals, in both ways of ordering; the system
// itself is never changed.
TEST(Cholesky, PivotsOnTheLargestDiagonalAndLeavesTheSystemAlone) {
  const auto never = [] { return false; };
  for (const bool workers : {false, true}) {
    std::optional<ParallelServer> server;
    if (workers) server.emplace(4);
    TiledMatrix a;
    a.Reset(4, 4, 2);
    const double diagonal[] = {1, 3, 3, 2};
    for (int i = 0; i < 4; ++i) a[i][i] = diagonal[i];
    const std::vector<double> b{1, 6, 9, 4};
    std::vector<double> x(4), diag;
    CholWorkspace workspace;
    ASSERT_EQ(CholeskySolve(a, x, b, &diag, workspace, never), 0) << workers;
    EXPECT_EQ(workspace.permutation, (std::vector<int>{1, 2, 3, 0}));
    const std::vector<double> root{std::sqrt(3.0), std::sqrt(3.0), std::sqrt(2.0), 1};
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(x[i], b[i] / diagonal[i], 1e-14);
      EXPECT_NEAR(diag[i], root[i], 1e-14);
    }
    // A last diagonal that is not positive: the workers' factorisation says 4, the pivoting one 4 - 3.
    a[0][0] = -1;
    std::ranges::fill(x, 5);
    EXPECT_EQ(CholeskySolve(a, x, b, &diag, workspace, never), workers ? 4 : 1);
    EXPECT_EQ(x, std::vector<double>(4, 5));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(a[i][i], i == 0 ? -1 : diagonal[i]);
    TiledMatrix empty;
    empty.Reset(0, 0, 2);
    EXPECT_EQ(CholeskySolve(empty, {}, {}, nullptr, workspace, never), 0);
  }
  EXPECT_TRUE(ComparePivot({3, 2}, {std::nan(""), 0}));
  EXPECT_FALSE(ComparePivot({0, 2}, {std::nan(""), 1}));
  EXPECT_TRUE(ComparePivot({2, 1}, {2, 4}));
}

// A system of several copy chunks and factor blocks: both ways give the same step, the workspace can be freed and grown
// again, and vectors of the wrong length stop at their checks.
TEST(Cholesky, SolvesALargerSystemEitherWayAndChecksItsVectors) {
  constexpr int n = 150;  // four blocks of the pivoted factorisation
  TiledMatrix a;
  a.Reset(n, n, 16);
  std::vector<double> b(n);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < i; ++j) a[i][j] = std::sin(i * 7 + j) * 0.1;
    a[i][i] = n + (i % 5);
    b[i] = std::cos(i);
  }
  const auto never = [] { return false; };
  CholWorkspace workspace;
  std::vector<double> alone(n), shared(n);
  ASSERT_EQ(CholeskySolve(a, alone, b, nullptr, workspace, never), 0);
  workspace.Release();
  EXPECT_TRUE(workspace.permutation.empty());
  EXPECT_EQ(workspace.matrix.Order(), 0);
  {
    const ParallelServer server(4);
    ASSERT_EQ(CholeskySolve(a, shared, b, nullptr, workspace, never), 0);
  }
  for (int i = 0; i < n; ++i) {
    EXPECT_NEAR(shared[i], alone[i], 1e-12) << i;
    double row = 0;
    for (int j = 0; j < n; ++j) row += a[std::max(i, j)][std::min(i, j)] * alone[j];
    EXPECT_NEAR(row, b[i], 1e-10) << i;
  }
  const damage::ChecksThrow checksThrow;
  std::vector<double> shortVector(n - 1);
  EXPECT_EQ(damage::FailedCheckText([&] { CholeskySolve(a, shortVector, b, nullptr, workspace, never); }),
            "x.m == m && x.n == 1");
  EXPECT_EQ(damage::FailedCheckText([&] { CholeskySolve(a, alone, shortVector, nullptr, workspace, never); }),
            "b.m == m && b.n == 1");
}

TEST(TiledMatrix, TilesTheTrackerColumnsAndGivesTheRestOneTile) {
  TiledMatrix a;
  a.Reset(104, 99, 48);
  ASSERT_EQ(a.nTile(), 4);
  for (const auto& [tile, first] : {std::pair{0, 0}, {1, 48}, {2, 96}, {3, 99}, {4, 104}}) {
    EXPECT_EQ(a.TileFirst(tile), first);
  }
  EXPECT_EQ(a.TileOf(97), 2);
  EXPECT_EQ(a.TileOf(100), 3);
}

TEST(Cholesky, GivesUpWhenStopped) {
  TiledMatrix a;
  a.Reset(8, 8, 2);
  for (int i = 0; i < 8; ++i) a[i][i] = 4;
  std::vector<double> x(8, 1);
  const auto stopped = [] { return true; };
  EXPECT_EQ(FastCholeskySolve(a, x, stopped), CholeskyResult::Stopped);
  // The workers poll the flag; without them the factorisation runs to its end.
  CholWorkspace workspace;
  const std::vector<double> b(8, 4);
  EXPECT_EQ(CholeskySolve(a, x, b, nullptr, workspace, stopped), 0);
  const ParallelServer server(4);
  EXPECT_EQ(CholeskySolve(a, x, b, nullptr, workspace, stopped), 9);
}

TEST(BlockTuning, SmallProblemsAreNotTiled) {
  EXPECT_EQ(BlockTuning().BlockSize(6, 30, 79), 0);
  EXPECT_EQ(BlockTuning().BlockSize(6, 30, 80), 48);
  EXPECT_EQ(BlockTuning().BlockSize(22, 1000, 219), 0);
  EXPECT_TRUE(BlockTuning(48, "*").Timing());
  EXPECT_EQ(BlockTuning(16, "(6) 1/5").BlockSize(6, 30, 5), 16);
}

TEST(CrankOptions, DefaultsAreValidAndOutOfRangeValuesSayWhy) {
  EXPECT_TRUE(CrankOptions().IsValid());
  EXPECT_TRUE((CrankOptions{.maxItersPerPass = 0, .stopErrorHpix = 0}.IsValid()));
  const std::pair<CrankOptions, const char*> invalid[] = {
      {{.maxItersPerPass = -1}, "iterations"},
      {{.stopErrorHpix = -0.5}, "error limit"},
      {{.stopErrorHpix = std::nan("")}, "error limit"},
      {{.timeLimit = -1}, "time limit"},
      {{.timeLimit = HUGE_VAL}, "time limit"},
      {{.troubleMode = static_cast<CrankOptions::TroubleMode>(4)}, "trouble mode"},
  };
  for (const auto& [options, word] : invalid) {
    std::string reason;
    EXPECT_FALSE(options.IsValid(&reason)) << word;
    EXPECT_NE(reason.find(word), std::string::npos) << reason;
  }
}

TEST(MatrixPool, RewindingHandsOutTheSameStorage) {
  MatrixPool pool;
  double *small = pool.Alloc(1), *next = pool.Alloc(3), *large = pool.Alloc(300000);
  EXPECT_EQ(next, small + 8);
  pool.Rewind();
  EXPECT_EQ(pool.Alloc(16), small);
  EXPECT_EQ(pool.Alloc(300000), large);
}

TEST(MatrixPool, ARequestThatDoesNotFitMovesOnForGood) {
  MatrixPool pool;
  EXPECT_EQ(pool.Alloc(0), nullptr);
  double* first = pool.Alloc(262096 - 8);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 64, 0u);
  double* last = pool.Alloc(1);
  EXPECT_EQ(last, first + 262088);
  double* moved = pool.Alloc(16);
  EXPECT_NE(moved, last + 8);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(moved) % 64, 0u);
  EXPECT_EQ(pool.Alloc(0), moved + 16);
  EXPECT_EQ(pool.Alloc(8), moved + 16) << "the rest of the first block waits for the rewind";
  // After a rewind a block too small for a request is replaced; the others keep their storage.
  pool.Rewind();
  EXPECT_EQ(pool.Alloc(8), first);
  pool.Alloc(262096 - 8);
  double* large = pool.Alloc(400000);
  large[399999] = 1;
  EXPECT_EQ(reinterpret_cast<uintptr_t>(large) % 64, 0u);
}

TEST(MatrixPool, ALargeRequestGetsABlockOfItsOwnAndReleasingEmptiesThePool) {
  MatrixPool pool;
  pool.Alloc(8);
  // Over 262093 doubles the block is the request and 7 more: nothing of the next line fits behind it.
  double* large = pool.Alloc(262100);
  double* after = pool.Alloc(8);
  EXPECT_NE(after, large + 262104);
  large[262103] = 1;
  pool.Release();
  EXPECT_EQ(pool.Alloc(0), nullptr);
  double* again = pool.Alloc(1);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(pool.Alloc(0), again + 8);
}

TEST(BunSim, ReportsItsArgumentsAndRefusesHugeOnes) {
  for (const int tile : {0, 16}) EXPECT_NE(RunBunSim(5, 10, 6, tile).find(" Args(5,10,6,"), std::string::npos);
  EXPECT_EQ(RunBunSim(5, 2000000000, 6, 48), "");
}

}  // namespace
