#include <gtest/gtest.h>

#include "engine/bundle/adjuster.h"
#include "engine/bundle/bundle_system.h"
#include "engine/bundle/constraint_rows.h"
#include "engine/bundle/gauge.h"
#include "support/core/damaged_files.h"
#include "support/scene/synthetic_model.h"

#include "engine/bundle/bundle_scenarios.h"

namespace {

using namespace bundle_scenarios;

struct Recorded {
  std::vector<BundleTerm> terms;
  double residual, weight;
  bool steering;
};

/// The rows that `add` gives, in order.
template <class Add>
std::vector<Recorded> RowsOf(Add add) {
  std::vector<Recorded> rows;
  ConstraintRows recorder([&](const ConstraintRows::Row& row) {
    rows.push_back({{row.terms.begin(), row.terms.end()}, row.residual, row.weight, row.steering});
  });
  add(recorder);
  return rows;
}

class Locks : public testing::Test {
 protected:
  void SetUp() override {
    s.model.options.constrain = true;
    camera.worldSize = 4;
    camera.PreparePathArrays();
  }
  /// Lays the unknowns out, as an adjustment does before it adds rows.
  BundleSystem& Layout() {
    s.Observe();
    UpdateActivity(s.model);
    system = std::make_unique<BundleSystem>(s.model);
    EXPECT_TRUE(system->BuildBundleLayout()) << s.log;
    return *system;
  }

  SyntheticModel s;
  CrankObject& camera = Plain(s);
  std::unique_ptr<BundleSystem> system;
};

// The row is the offset per world size itself, and the residual half the gap in world sizes.
TEST_F(Locks, DistanceLocksSteerByTheScaledOffset) {
  camera.distValue.assign(kFrames, 0);
  camera.distWeight.assign(kFrames, 0);
  camera.distValue[3] = 30;
  camera.distWeight[3] = 2;
  Layout();
  const Vector p = camera.pos[3];
  const std::vector<Recorded> rows = RowsOf([&](ConstraintRows& r) { AddDistanceLocks(s.model, r); });
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_EQ(rows[0].terms.size(), 3u);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(rows[0].terms[k].unknown.block, camera.oBlk[3]);
    EXPECT_EQ(rows[0].terms[k].unknown.column, camera.oCol[3] + 3 + k);
    EXPECT_DOUBLE_EQ(rows[0].terms[k].slope, p[k] / 4);
  }
  const double gap = 0.5 * (30.0 / 4 - Length(p) / 4);
  EXPECT_DOUBLE_EQ(rows[0].residual, gap);
  const double weight = 2 * camera.balance;
  EXPECT_DOUBLE_EQ(rows[0].weight, weight);
  EXPECT_TRUE(rows[0].steering);

  ConstraintRows measure;
  AddDistanceLocks(s.model, measure);
  EXPECT_DOUBLE_EQ(measure.sumSquares, weight * weight * gap * gap);
  EXPECT_DOUBLE_EQ(measure.sumWeights, weight * weight);

  camera.tripod = true;
  EXPECT_TRUE(RowsOf([&](ConstraintRows& r) { AddDistanceLocks(s.model, r); }).empty());
  camera.tripod = false;
  s.model.options.constrain = false;
  EXPECT_TRUE(RowsOf([&](ConstraintRows& r) { AddDistanceLocks(s.model, r); }).empty());
}

// A hard distance lock, whose weight the records leave at 0, holds as stiffly as a soft lock can; a soft one of weight
// 0 adds nothing.
TEST_F(Locks, AHardDistanceLockHoldsWhereItsWeightIsZero) {
  camera.distValue.assign(kFrames, 30);
  camera.distWeight.assign(kFrames, 0);
  camera.distLock.assign(kFrames, 0);
  camera.distLock[4] = 1;
  Layout();
  const std::vector<Recorded> rows = RowsOf([&](ConstraintRows& r) { AddDistanceLocks(s.model, r); });
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].terms[0].unknown.block, camera.oBlk[4]);
  EXPECT_DOUBLE_EQ(rows[0].weight, 1000 * camera.balance);
}

// A lock angle a whole turn from the solved one pulls by what is left after the turn, not round the circle.
TEST_F(Locks, AnAngleLockPullsTheShortWayRound) {
  camera.rotateLock = camera.angles;
  camera.pathIsLocked.assign(kFrames, 0);
  camera.pathZap.assign(kFrames, 0);
  camera.pathIsLocked[3] = 16;
  for (auto& weights : camera.pathWeight) weights.assign(kFrames, 1);
  camera.rotateLock[3][1] += 2 * 3.14159265358979323846 + 0.1;
  Layout();
  const std::vector<Recorded> rows = RowsOf([&](ConstraintRows& r) { AddSoftLocks(s.model, r); });
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_NEAR(rows[0].residual, 0.1, 1e-12);
}

// Frame 2 locks X softly, Y both softly and hard (the hard lock wins) and its pan softly; frame 6 lies in a hold and
// locks Z softly, compared at the hold's position.
TEST_F(Locks, SoftLocksPullTowardTheLockPath) {
  std::vector<uint8_t> held(kFrames);
  for (int f = 5; f < 9; ++f) held[f] = true, camera.pos[f] = camera.pos[5];
  camera.transition = 2;
  camera.BuildHolds(held);
  camera.pathLock = camera.pos;
  camera.rotateLock = camera.angles;
  camera.pathIsLocked.assign(kFrames, 0);
  camera.pathZap.assign(kFrames, 0);
  camera.pathIsLocked[2] = 1 | 2 | 16;
  camera.pathZap[2] = 2;
  camera.pathIsLocked[6] = 4;
  for (auto& weights : camera.pathWeight) weights.assign(kFrames, 0.5);
  camera.pathLock[2].x += 2;
  camera.rotateLock[2][1] += 0.1;
  camera.pathLock[6].z -= 1;
  Layout();
  const HoldSegment& hold = camera.holds[camera.holdIndex[6]];
  ASSERT_GE(hold.hCol, 0);
  // Every frame of the hold, and only those, keeps its position in the hold's columns.
  for (int f = 0; f < kFrames; ++f) EXPECT_EQ(camera.posCol[f], f >= hold.f0 && f < hold.f1 ? hold.hCol : -1) << f;
  const_cast<HoldSegment&>(hold).pos.z += 0.5;

  const std::vector<Recorded> rows = RowsOf([&](ConstraintRows& r) { AddSoftLocks(s.model, r); });
  ASSERT_EQ(rows.size(), 3u);
  // Position errors are in world sizes, angle errors in radians.
  EXPECT_EQ(rows[0].terms[0].unknown.column, camera.oCol[2] + 3);
  EXPECT_DOUBLE_EQ(rows[0].residual, 2.0 / 4);
  EXPECT_EQ(rows[1].terms[0].unknown.column, camera.oCol[2] + 1);
  EXPECT_NEAR(rows[1].residual, 0.1, 1e-12);
  EXPECT_EQ(rows[2].terms[0].unknown.block, -1);
  EXPECT_EQ(rows[2].terms[0].unknown.column, hold.hCol + 2);
  EXPECT_DOUBLE_EQ(rows[2].residual, (camera.pathLock[6].z - hold.pos.z) / 4);
  const double weight = 0.5 * camera.balance;
  for (const Recorded& row : rows) EXPECT_DOUBLE_EQ(row.weight, weight);

  ConstraintRows measure;
  const auto [weights, errors] = AddSoftLocks(s.model, measure);
  EXPECT_DOUBLE_EQ(weights, 3 * weight * weight);
  double expected = 0;
  for (const Recorded& row : rows) expected += weight * weight * row.residual * row.residual;
  EXPECT_DOUBLE_EQ(errors, expected);
  EXPECT_DOUBLE_EQ(measure.sumSquares, errors);
  ConstraintRows building(system.get());
  EXPECT_EQ(AddSoftLocks(s.model, building), std::pair(0.0, 0.0));
}

// Rows come in the order direction, plane, first and second held point, distance, projected distance. The
// distance row is the pair's offset per the held distance; the others carry the object's lock weight in their slopes
// and residuals.
TEST_F(Locks, GaugeRowsComeInTheirOrder) {
  Layout();
  GaugeConstraints& g = camera.gauge;
  g.dirPair = {1, 2};
  g.dirAxis1 = {1, 0, 0};
  g.dirAxis2 = {0, 1, 0};
  g.planePair = {3, 4};
  g.planeNormal = {0, 0, 1};
  g.holdA = 5;
  g.holdB = 6;
  g.holdAPos = camera.trackers[5]->pos + Vector{4, 0, 0};
  g.holdBPos = camera.trackers[6]->pos;
  g.distPair = {7, 8};
  g.projPair = {9, 10};
  g.projAxis = {0, 1, 0};
  g.frameDistance = 2;
  const std::vector<Recorded> rows = RowsOf([&](ConstraintRows& r) { AddTempConstraintRows(camera, r); });
  ASSERT_EQ(rows.size(), 11u);
  const auto columnOf = [&](int tracker) { return camera.trackers[tracker]->pCol; };
  const int order[] = {2, 2, 4, 5, 5, 5, 6, 6, 6, 7, 10};  // the tracker of each row's first term that moves it
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto moves = std::ranges::any_of(rows[i].terms, [&](const BundleTerm& t) {
      return t.unknown.column >= columnOf(order[i]) && t.unknown.column < columnOf(order[i]) + 3;
    });
    EXPECT_TRUE(moves) << i;
  }
  const double w = camera.balance;
  ASSERT_EQ(rows[3].terms.size(), 3u);
  EXPECT_DOUBLE_EQ(rows[3].terms[0].slope, w);
  EXPECT_DOUBLE_EQ(rows[3].residual, w * 4.0 / 4);
  EXPECT_DOUBLE_EQ(rows[0].terms[0].slope, -w);  // the direction's first tracker, along dirAxis1
  EXPECT_EQ(rows[0].terms[0].unknown.column, columnOf(1));

  const Vector a = camera.trackers[7]->pos, b = camera.trackers[8]->pos;
  const Recorded& distance = rows[9];
  EXPECT_TRUE(distance.steering);
  EXPECT_DOUBLE_EQ(distance.weight, 1);
  EXPECT_DOUBLE_EQ(distance.residual, (2 - Length(a - b)) / 2);
  ASSERT_EQ(distance.terms.size(), 6u);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(distance.terms[k].unknown.column, columnOf(7) + k);
    EXPECT_DOUBLE_EQ(distance.terms[k].slope, (a[k] - b[k]) * 4 / 2);
    EXPECT_DOUBLE_EQ(distance.terms[3 + k].slope, -(a[k] - b[k]) * 4 / 2);
  }
  for (const Recorded& row : rows) EXPECT_DOUBLE_EQ(row.weight, 1);
}

TEST_F(Locks, FarTrackersForATripodGauge) {
  s.Observe();
  for (int i = 0; i < 8; ++i) {
    CrankTracker& t = *camera.trackers[i];
    t.far = true;
    t.pos = Normalized(Vector{std::cos(0.3 * i), std::sin(0.3 * i), 0.1});
    t.validCount = 10 + i;  // the last is the most observed
  }
  int first = -1, second = -1;
  ASSERT_TRUE(PickFarTrackers(camera, 1, &first, &second));
  EXPECT_EQ(first, 7);
  ASSERT_TRUE(PickFarTrackers(camera, 2, &first, &second));
  // Of the better observed third (from index 5 of 8), the one nearest to a right angle from the first.
  EXPECT_EQ(second, 5);
  for (int i = 1; i < 8; ++i) camera.trackers[i]->far = false;
  EXPECT_FALSE(PickFarTrackers(camera, 2, &first, &second));
  EXPECT_TRUE(PickFarTrackers(camera, 1, &first, &second));
}

}  // namespace

namespace {

// The pin waits for a valid frame, then lands on the diagonal of the first valid frame's block, on its three turns
// and three moves; a frame whose unknowns its block could not hold stops at the pin's checks.
TEST_F(Locks, ThePinWaitsForAValidFrameAndLandsOnItsBlock) {
  BundleSystem& system = Layout();
  GaugeConstraints& g = camera.gauge;
  g = {};
  g.pinFlags = kFreeOrientation | kFreeOrigin;
  g.pinFrame = GaugeConstraints::kFirstValidFrame;
  const std::vector<uint8_t> valid = camera.camValid;
  std::ranges::fill(camera.camValid, 0);
  ConstraintRows building(&system);
  AddTempConstraintRows(camera, building);
  EXPECT_EQ(g.pinFrame, GaugeConstraints::kFirstValidFrame);

  camera.camValid = valid;
  camera.camValid[0] = 0;
  AddTempConstraintRows(camera, building);
  ASSERT_EQ(g.pinFrame, 1);
  const FrameBlock& block = system.blocks[camera.oBlk[1]];
  const int oc = camera.oCol[1];
  ASSERT_GE(oc, 0);
  // A layout leaves the blocks as the pool gives them; the partials would clear them.
  block.blkA.Fill(0);
  const double turn = block.blkA[oc][oc], move = block.blkA[oc + 3][oc + 3];
  AddTempConstraintRows(camera, building);
  EXPECT_EQ(block.blkA[oc][oc] - turn, 1);
  EXPECT_EQ(block.blkA[oc + 3][oc + 3] - move, 1);

  const damage::ChecksThrow checksThrow;
  for (const auto& [column, check] :
       {std::pair{block.blkA.rows - 2, "oc + liden.M() <= blkA[ob].M()"}, std::pair{-1, "oc >= 0"}}) {
    camera.oCol[1] = column;
    EXPECT_EQ(damage::FailedCheckText([&] { AddTempConstraintRows(camera, building); }), check);
  }
  camera.oCol[1] = oc;
}

}  // namespace
