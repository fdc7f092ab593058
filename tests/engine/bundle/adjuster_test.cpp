#include "engine/bundle/adjuster.h"

#include <gtest/gtest.h>

#include "core/base/parallel.h"
#include "core/math/euler.h"
#include "engine/bundle/constraint_rows.h"
#include "engine/bundle/frame_camera.h"
#include "engine/bundle/gauge.h"
#include "engine/bundle/stereo.h"
#include "support/numeric/derivatives.h"
#include "support/scene/synthetic_model.h"

namespace {

using FovMode = CrankLens::FovMode;
using ChannelMode = SolveChannel::Mode;
using RigMode = StereoRig::Mode;
constexpr int kFrames = 14, kTrackers = 24;

CrankObject& Plain(SyntheticModel& s) {
  CrankObject& camera = s.AddCamera(kFrames);
  camera.lens->fovMode = FovMode::Fixed;
  s.AddTrackers(camera, kTrackers);
  return camera;
}

void Zoom(CrankLens& lens) {
  lens.fovMode = FovMode::Zoom;
  for (int f = 0; f < kFrames; ++f) lens.focalAt[f] = 1 + 0.03 * f;
}

void Peg(CrankObject& object, int count = 3) {
  object.model->options.constrain = true;
  for (int i = 0; i < count; ++i) object.trackers[i]->axisLock = CrankTracker::kAllAxes;
}

SolveChannel Channel(const CrankLens& lens, ChannelMode mode, double value, double perFrame = 0) {
  SolveChannel channel(0, mode, lens.frames, std::array{0, 6, kFrames - 1},
                       [&](int f) { return value + perFrame * f; });
  for (int f = 0; f < kFrames; ++f) channel.RecordFrame(f);
  return channel;
}

void AdvancedLens(SyntheticModel& s, int type) {
  CrankLens& lens = *Plain(s).lens;
  lens.lensType = type;
  lens.squeeze = 1.3;
  for (int k = 0; k < LensParamCount(type); ++k) {
    const double value = LensParamDefault(type, k) + 0.02 * std::sin(1 + 2.3 * k);
    const ChannelMode mode = k == 0 ? ChannelMode::AtKeys : k == 1 ? ChannelMode::ByFrame : ChannelMode::Calculate;
    lens.channels.push_back(Channel(lens, mode, value, 0.001));
  }
  if (IsAnamorphicLens(type))
    lens.anaDistChannel = std::make_unique<SolveChannel>(Channel(lens, ChannelMode::AtKeys, 0.5));
  lens.ConnectChannels();
}

void LockPath(CrankObject& object, int soft, int hard) {
  object.model->options.constrain = true;
  object.PreparePathArrays();
  object.pathLock = object.pos;
  object.rotateLock = object.angles;
  object.pathIsLocked.assign(kFrames, soft | hard);
  object.pathZap.assign(kFrames, hard);
  object.pathWeight.fill(std::vector(kFrames, 0.1));
}

void Link(CrankTracker& from, CrankTracker& to, int axes) {
  from.link = &to;
  from.linkObject = to.owner->object;
  from.axisLock = axes;
}

void Pair(CrankObject& left, CrankObject& right) {
  left.stereo = CrankObject::Eye::Left;
  right.stereo = CrankObject::Eye::Right;
  left.partner = right.object;
  right.partner = left.object;
  for (int i = 0; i < kTrackers / 2; ++i) {
    right.trackers[i]->pos = left.trackers[i]->pos;
    Link(*right.trackers[i], *left.trackers[i], CrankTracker::kAllAxes);
  }
}

// Disturbs everything but the agreement of trackers that are one point.
void Disturb(SyntheticModel& s, double amount) {
  s.Disturb(amount);
  for (const auto& object : s.model.obj) {
    for (const auto& t : object->trackers) {
      if (t->link && t->link->owner != t->owner) t->pos = t->link->pos;
    }
  }
  for (const auto& lens : s.model.lens) {
    if (lens->fovMode != FovMode::Known) lens->focal *= 1 + amount * (2 + lens->camera);
    for (int k = 0; k < kClassicParamCount; ++k) ClassicValue(lens->classic, k) += lens->calculate[k] * amount;
    for (SolveChannel* channel : lens->AllChannels()) {
      for (ChannelKey& key : channel->keys) key.value += amount / 4;
    }
  }
}

CrankObject& StereoPair(SyntheticModel& s, int dominance) {
  CrankObject &left = Plain(s), &right = Plain(s);
  right.worldSize = 15;
  Transform offset = AnglesToTransformXYZ({0.02, 0.05, -0.03});
  offset.t = {1, 0.1, -0.2};
  for (int f = 0; f < kFrames; ++f) right.SetPose(f, Transform::Compose(offset, left.GetPose(f)));
  Pair(left, right);
  StereoRig& rig = left.lens->rig;
  rig.dominance = dominance;
  rig.identiWeight = 1;
  rig.mode = {RigMode::Known, RigMode::Fixed, RigMode::Varying, RigMode::AsIs, RigMode::Fixed, RigMode::Known};
  rig.flags.assign(kFrames, 0);
  std::fill_n(rig.flags.begin() + 3, 5,
              1 << StereoRig::kElevation | StereoRig::kHoldVergence | StereoRig::kHoldDistance);
  rig.vergenceHolds = BuildFlagSegments(rig.flags, StereoRig::kHoldVergence);
  rig.distanceHolds = BuildFlagSegments(rig.flags, StereoRig::kHoldDistance);
  for (int k = 0; k < StereoRig::kAxes; ++k) rig.value[k].assign(kFrames, CalcSolverStereoValues(left, right, 0)[k]);
  return left;
}

CrankObject& Mover(SyntheticModel& s, CrankObject& camera) {
  CrankObject& mover = s.AddMover(camera);
  s.AddTrackers(mover, kTrackers);
  return mover;
}

// Keeps some trackers at one height, which is an unknown of its own.
class SameHeight : public BundleConstraint {
 public:
  explicit SameHeight(CrankObject& object) : object_(object) {
    for (const int i : kMembers) object.trackers[i]->pos.z = 1;
  }
  bool UpdateActive(bool) override { return false; }
  bool IsActive() const override { return true; }
  int AssignUnknowns(int firstColumn) override { return column_ = firstColumn, 1; }
  void AddEquations(ConstraintRows& rows) override {
    for (const int i : kMembers) {
      rows.Columns(object_.trackers[i]->pCol, {0, 0, 1});
      rows.Term({.column = column_}, -1);
      rows.End((height_ - object_.trackers[i]->pos.z) / object_.worldSize, 0.5);
    }
  }
  void ApplyUpdate(std::span<const double> step) override { height_ += step[column_] * object_.worldSize; }
  void SaveGeometry() override { saved_ = height_; }
  void RestoreGeometry() override { height_ = saved_; }

 private:
  static constexpr int kMembers[] = {4, 9, 15, 21};
  CrankObject& object_;
  int column_ = -1;
  double height_ = 0, saved_ = 0;
};

struct Scenario {
  std::string name;
  std::function<void(SyntheticModel&)> build;
};

std::vector<Scenario> Scenarios() {
  using S = SyntheticModel;
  std::vector<Scenario> all = {
      {"plain", [](S& s) { Plain(s); }},
      {"pinnedAtFirstFrame", [](S& s) { Plain(s).gaugeByFrame = true; }},
      {"originOnly", [](S& s) { Peg(Plain(s), 1); }},
      {"forwardMotion",
       [](S& s) {
         CrankObject& camera = Plain(s);
         for (int f = 0; f < kFrames; ++f) {
           camera.pos[f] = {0.2 * std::sin(f), -24 + 0.6 * f, 2};
           camera.SetAngles(f, {-0.1, 0, 0.02 * f});
         }
       }},
      {"nearlyFlat",
       [](S& s) {
         for (const auto& t : Plain(s).trackers) t->pos.z = 0.05 * std::sin(3 * t->pos.x);
       }},
      {"alwaysSlow", [](S& s) { Plain(s).model->options.troubleMode = CrankOptions::TroubleMode::AlwaysSlow; }},
      {"classicZoom",
       [](S& s) {
         CrankLens& lens = *Plain(s).lens;
         Zoom(lens);
         lens.classic = {-0.1, 0.03, 0.02, 0.01, -0.02, 1.2, 1.5, 0.9, true};
         lens.calculate.fill(true);
       }},
      {"softZoomLock",
       [](S& s) {
         CrankLens& lens = *Plain(s).lens;
         Zoom(lens);
         lens.fovLock = lens.fovLockWeight = std::vector(kFrames, 0.0);
         lens.fovLock[4] = lens.FocalAt(4);
         lens.fovLockWeight[4] = 1;
       }},
      {"shutter", [](S& s) { Plain(s).lens->calcRollingShutter = true; }},
      {"tripod",
       [](S& s) {
         CrankObject& camera = Plain(s);
         camera.tripod = true;
         for (const auto& t : camera.trackers) t->far = true, t->pos = Normalized(t->pos - camera.pos[7]) * 20;
       }},
      {"sphere",
       [](S& s) {
         CrankObject& camera = Plain(s);
         camera.lens->vr360 = true;
         for (const auto& t : camera.trackers) t->pos = s.RandomVector() * 25 + Vector{0, -20, 0};
         Mover(s, camera);
       }},
      {"moverInCamera", [](S& s) { Mover(s, Plain(s)); }},
      {"moverUnderZoom", [](S& s) { Zoom(*Mover(s, Plain(s)).lens); }},
      {"lockedPaths",
       [](S& s) {
         CrankObject& camera = Plain(s);
         LockPath(Mover(s, camera), 1 | 2 | 8 | 32, 4 | 16);
         LockPath(camera, 2 | 4 | 16 | 32, 1 | 8);
       }},
      {"hold",
       [](S& s) {
         CrankObject& camera = Plain(s);
         std::vector<uint8_t> held(kFrames);
         for (int f = 5; f < 9; ++f) held[f] = true, camera.pos[f] = camera.pos[5];
         camera.transition = 2;
         camera.BuildHolds(held);
       }},
      {"linksAndDistances",
       [](S& s) {
         CrankObject& camera = Plain(s);
         auto& t = camera.trackers;
         Peg(camera);
         t[5]->pos.z = t[20]->pos.z;
         Link(*t[5], *t[20], 4);
         Link(*t[22], *t[6], 0);
         t[22]->linkDistance = Distance(t[22]->pos, t[6]->pos);
         t[7]->far = true;
         t[7]->pos = {0, 20, 0};
         camera.distWeight.assign(kFrames, 1);
         for (const Vector& p : camera.pos) camera.distValue.push_back(Length(p));
       }},
      {"geometricConstraint",
       [](S& s) {
         CrankObject& camera = Plain(s);
         Peg(camera);
         camera.cnsTraces.push_back(std::make_unique<SameHeight>(camera));
       }},
      {"stereoZoom", [](S& s) { StereoPair(s, 0).Partner()->lens->fovMode = FovMode::Zoom; }},
      {"stereoAngles", [](S& s) { StereoPair(s, 3).PreparePathArrays(); }},
      {"stereoMovers",
       [](S& s) {
         CrankObject& left = StereoPair(s, 2);
         CrankObject &leftMover = Mover(s, left), &rightMover = Mover(s, *left.Partner());
         Pair(leftMover, rightMover);
         rightMover.PreparePathArrays();
       }},
      {"driven", [](S& s) {
         CrankLens& lens = *Plain(s).lens;
         lens.lensType = kLensRadial4;
         lens.channels.resize(LensParamCount(kLensRadial4));
         lens.channels[0] = Channel(lens, ChannelMode::Driven, -0.1, 0.01);
         lens.drivenChannel = std::make_unique<SolveChannel>(Channel(lens, ChannelMode::AtKeys, 0.2, 0.04));
         lens.ConnectChannels();
       }}};
  for (int type = 2; type <= kLensTypeCount; ++type) {
    all.push_back({"lens" + std::to_string(type), [type](S& s) { AdvancedLens(s, type); }});
  }
  return all;
}

// Half the sum of squares that a step minimises.
double Cost(CrankModel& model) {
  ConstraintRows rows;
  AddAllConstraints(model, rows);
  double sum = rows.sumSquares;
  for (const auto& object : model.obj) {
    for (int f = 0; f < object->frameCount; ++f) {
      const FrameCamera camera(*object, f);
      for (const auto& t : object->trackers) {
        sum += std::pow(t->obs[f].weight * object->obsWeight * camera.RowScale(), 2) *
               camera.SquaredSize(camera.Residual(*t));
      }
    }
  }
  return sum / 2;
}

class EveryScenario : public testing::TestWithParam<Scenario> {
 protected:
  void SetUp() override {
    GetParam().build(s);
    s.Observe();
  }
  SyntheticModel s;
};

// The right-hand side is minus the cost's gradient, so this checks every derivative, its column and its update.
TEST_P(EveryScenario, GradientAgreesWithFiniteDifferences) {
  Disturb(s, 0.01);
  for (const auto& lens : s.model.lens) lens->rollingShutter = 0.6;
  BundleSystem system(s.model);
  ASSERT_TRUE(system.BuildLayout());
  system.ComputePartials();
  ConstraintRows rows(&system);
  AddAllConstraints(s.model, rows);
  SaveSolution(s.model);

  const auto check = [&](const BundleUnknown& unknown, double rhs, double diagonal) {
    const auto costAt = [&](double step) {
      std::ranges::fill(system.matY, 0.0);
      for (const FrameBlock& block : system.blocks) block.blkX.Fill(0);
      system.StepOf(unknown) = 1;
      system.ApplyStep(step);
      const double cost = Cost(s.model);
      RestoreSolution(s.model);
      return cost;
    };
    if (diagonal == 0 && unknown.block >= 0) return;  // locked
    EXPECT_NEAR(-CentralDifference(costAt), rhs, 1e-9 + 1e-6 * std::abs(rhs))
        << "block " << unknown.block << " column " << unknown.column << " of " << system.colL;
  };
  for (int c = 0; c < system.tBcol; ++c) check({-1, c}, system.matS[c], system.matD[c][c]);
  for (const int b : {0, 4, 6, static_cast<int>(system.blocks.size()) - 1}) {
    const FrameBlock& block = system.blocks[b];
    for (int k = 0; k < block.nvar; ++k) check({b, k}, block.Rhs(k), block.blkA[k][k]);
  }
}

// Moves everything that the observation of one tracker on one frame depends on, by `step` along partial `slot`.
void Move(CrankObject& object, int f, CrankTracker& tracker, int slot, double step) {
  CrankLens& lens = *object.lens;
  const auto shift = [&](SolveChannel& channel) {
    for (ChannelKey& key : channel.keys) key.value += step;
    for (auto& value : channel.frameValues) value.value += step;
    for (double& y : channel.knotY) y += step;
  };
  if (slot < 3) {
    tracker.pos[slot] += step * object.worldSize;
  } else if (slot - 3 < kByMove) {
    Vector turn;
    turn[slot - 3] = step;
    object.Turn(f, turn);
  } else if (slot - 3 < kByCameraTurn) {
    object.pos[f][slot - 3 - kByMove] += step * object.worldSize;
  } else if (slot - 3 < kByFocal) {
    CrankObject& camera = object.Camera();
    Vector turn;
    const int k = slot - 3 - kByCameraTurn;
    if (k < 3) {
      turn[k] = step;
      camera.Turn(f, turn);
    } else {
      camera.pos[f][k - 3] += step * camera.worldSize;
    }
  } else if (slot - 3 == kByFocal) {
    lens.focal += step / lens.focalAt[f];
  } else if (slot - 3 == kByAnaDist) {
    shift(*lens.anaDistChannel);
  } else if (slot - 3 == kByShutter) {
    lens.rollingShutter += step;
  } else if (lens.lensType == 1) {
    ClassicValue(lens.classic, slot - 3 - kByLens) += step;
  } else {
    shift(lens.channels[slot - 3 - kByLens]);
  }
}

// Every partial of every observation: residual - sum of (partial * step) is the residual after the step.
TEST_P(EveryScenario, ObservationPartialsAgreeWithFiniteDifferences) {
  Disturb(s, 0.01);
  for (const auto& lens : s.model.lens) lens->rollingShutter = 0.6;
  int checked = 0;
  for (const auto& object : s.model.obj) {
    CrankLens& lens = *object->lens;
    const int lensSlots = lens.vr360 ? 0 : lens.lensType == 1 ? int{kClassicParamCount} : std::ssize(lens.channels);
    for (const int f : {1, object->frameCount / 2}) {
      for (int i = 0; i < std::ssize(object->trackers); i += 5) {
        CrankTracker& tracker = *object->trackers[i];
        if (!tracker.SeenAt(f)) continue;
        ObservationPartials partials;
        FrameCamera(*object, f).Linearise(tracker, partials);
        std::vector<int> slots = {0, 1, 2};
        for (int k = 0; k < 6; ++k) slots.push_back(3 + kByTurn + k);
        if (object->kind == CrankObject::Kind::InWorld) {
          for (int k = 0; k < 6; ++k) slots.push_back(3 + kByCameraTurn + k);
        }
        if (!lens.vr360) slots.insert(slots.end(), {3 + kByFocal, 3 + kByShutter});
        if (lens.anaDistChannel) slots.push_back(3 + kByAnaDist);
        for (int k = 0; k < lensSlots; ++k) {
          const bool solved = lens.lensType == 1 ? lens.calculate[k]
                                                 : lens.channels[k].mode != SolveChannel::Mode::Manual &&
                                                       lens.channels[k].mode != SolveChannel::Mode::Empty;
          if (solved) slots.push_back(3 + kByLens + k);
        }
        for (const int slot : slots) {
          const MvPoint analytic = slot < 3 ? partials.byTracker[slot] : partials.by[slot - 3];
          const MvPoint numeric = CentralDifference([&](double step) {
            SaveSolution(s.model);
            Move(*object, f, tracker, slot, step);
            const MvPoint residual = FrameCamera(*object, f).Residual(tracker);
            Move(*object, f, tracker, slot, -step);  // for what is not saved
            RestoreSolution(s.model);
            return residual;
          });
          EXPECT_LT(Distance(numeric * -1, analytic), 1e-6 * (1 + Length(analytic)))
              << "object " << object->object << " frame " << f << " tracker " << i << " slot " << slot;
          ++checked;
        }
      }
    }
  }
  EXPECT_GT(checked, 0);
}

TEST_P(EveryScenario, ConvergesToExactObservations) {
  Disturb(s, 0.01);
  ASSERT_TRUE(RunBundleAdjustment(s.model)) << s.log;
  for (const auto& object : s.model.obj) EXPECT_LT(object->error, 1e-3) << s.log;
  EXPECT_LT(s.model.lastIterations, 60);
  EXPECT_FALSE(s.Logged("runaways") || s.Logged("Couldn't")) << s.log;
}

INSTANTIATE_TEST_SUITE_P(Adjuster, EveryScenario, testing::ValuesIn(Scenarios()),
                         [](const auto& info) { return info.param.name; });

CrankObject& LongShot(SyntheticModel& s, double noise) {
  CrankObject& camera = s.AddCamera(120);
  camera.lens->fovMode = FovMode::Fixed;
  camera.lens->classic.quadratic = -0.03;
  camera.lens->calculate[kClassicQuadratic] = true;
  s.AddTrackers(camera, 150, 40);
  s.model.options.constrain = true;
  for (const int i : {20, 75, 130}) camera.trackers[i]->axisLock = CrankTracker::kAllAxes;
  s.Observe(noise);
  Disturb(s, 0.005);
  return camera;
}

TEST(Adjuster, RecoversThePeggedTruthByEveryFactorisation) {
  for (const int tileWidth : {48, 20, 0}) {
    SyntheticModel s;
    CrankObject& camera = LongShot(s, 0);
    s.model.options.tuning = BlockTuning(tileWidth);
    ASSERT_TRUE(RunBundleAdjustment(s.model)) << s.log;
    EXPECT_EQ(s.model.system->blockSize, tileWidth);
    EXPECT_NEAR(camera.lens->focal, 1.8, 1e-5);
    EXPECT_NEAR(camera.lens->classic.quadratic, -0.03, 1e-6);
    for (const auto& t : camera.trackers) EXPECT_LT(Distance(t->pos, t->lockPos), 1e-3);
    EXPECT_TRUE(s.Logged("Beginning optimization: 1/0 objs, 120/0 frms, 150/0 pts active/remaining."));
    EXPECT_TRUE(s.Logged("RMS error 0.00 hpix (FOV 58.1 deg)"));
  }
}

TEST(Adjuster, ReachesTheNoiseFloorIdenticallyOnAnyNumberOfThreads) {
  SyntheticModel alone, shared;
  CrankObject &a = LongShot(alone, 0.3), &b = LongShot(shared, 0.3);
  ASSERT_TRUE(RunBundleAdjustment(alone.model));
  const ParallelServer server(4);
  ASSERT_TRUE(RunBundleAdjustment(shared.model));
  const double unknowns = 6 * 120 + 3 * 150;
  EXPECT_NEAR(a.error, 0.3 * std::sqrt(2 - unknowns / a.measurements), 0.01);
  EXPECT_EQ(a.pos, b.pos);
}

TEST(Adjuster, FollowsAGrowingSolutionThroughItsLayouts) {
  SyntheticModel s;
  CrankObject& camera = LongShot(s, 0);
  s.model.options.constrain = false;
  for (const int frames : {30, 50, 90, 120}) {
    for (int f = 0; f < camera.frameCount; ++f) camera.SetValid(f, f < frames);
    for (const auto& t : camera.trackers) t->solved = t->firstFrame + 8 < frames;
    ASSERT_TRUE(RunBundleAdjustment(s.model)) << s.log;
    EXPECT_LT(camera.error, 1e-3) << s.log;
  }
  EXPECT_FALSE(s.Logged("not a crisp")) << s.log;
  EXPECT_NEAR(camera.lens->focal, 1.8, 1e-5);
}

TEST(Adjuster, SucceedsWithNothingToSolve) {
  SyntheticModel s;
  EXPECT_TRUE(RunBundleAdjustment(s.model));
  s.AddCamera(3).lens->fovMode = FovMode::Fixed;
  EXPECT_TRUE(RunBundleAdjustment(s.model)) << s.log;
  EXPECT_EQ(s.model.acceptedSteps, 0);
}

TEST(Adjuster, FindsTheRollingShutter) {
  SyntheticModel s;
  CrankObject& camera = s.AddCamera(40);
  s.AddTrackers(camera, 40);
  s.Observe();
  for (const auto& t : camera.trackers) t->CorrectRollingShutter(-0.5);
  camera.lens->calcRollingShutter = true;
  ASSERT_TRUE(RunBundleAdjustment(s.model));
  EXPECT_NEAR(camera.lens->rollingShutter, 0.5, 0.03);
}

TEST(Adjuster, DistancesSetTheScale) {
  for (const bool byPath : {false, true}) {
    SyntheticModel s;
    CrankObject& camera = Plain(s);
    CrankTracker &a = *camera.trackers[1], &b = *camera.trackers[2];
    s.model.options.constrain = true;
    if (byPath) {
      camera.distValue = camera.distWeight = std::vector(kFrames, 0.0);
      camera.distLock.resize(kFrames);
      camera.distLock[3] = true;
      camera.distValue[3] = 25;
    } else {
      Link(a, b, 0);
      a.linkDistance = 1.3 * Distance(a.pos, b.pos);
    }
    s.Observe();
    ASSERT_TRUE(RunBundleAdjustment(s.model)) << s.log;
    EXPECT_NEAR(byPath ? Length(camera.pos[3]) : Distance(a.pos, b.pos), byPath ? 25 : a.linkDistance, 1e-4) << s.log;
    EXPECT_LT(camera.error, 1e-3);
  }
}

TEST(Adjuster, RunawaysAreDroppedOrMadeFar) {
  SyntheticModel s;
  CrankObject& camera = Plain(s);
  CrankTracker &distant = *camera.trackers[0], &behind = *camera.trackers[1];
  distant.pos = {0, 1e5, 0};
  behind.pos = {0, -40, 2};
  s.Observe();
  distant.pos.y = 400;
  ASSERT_TRUE(RunBundleAdjustment(s.model));
  EXPECT_TRUE(distant.far && distant.obs[0].weight == 0.25f && behind.dropped && !behind.solved);
  EXPECT_NEAR(Length(distant.pos), camera.worldSize, 1e-3);
  EXPECT_TRUE(s.Logged("2 runaways, "));
}

TEST(Adjuster, FailuresStopTheSolveAndLeaveTheModelFinite) {
  const std::pair<const char*, std::function<void(CrankObject&)>> cases[] = {
      {"Infinity/NaN encountered(Y), stopping", [](CrankObject& c) { c.trackers[3]->obs[2].x = NAN; }},
      {"Infinity/NaN encountered", [](CrankObject& c) { c.trackers[3]->pos.y = NAN; }},
      {"Infinity/NaN encountered", [](CrankObject& c) { c.pos[4].x = NAN; }},
      {"Some active frames no longer have any trackers",
       [](CrankObject& c) {
         for (const auto& t : c.trackers) t->obs[5].weight = 0;
       }},
      {"exceeds 15.0 hpix error limit", [](CrankObject& c) { c.trackers[3]->obs[2].x += 0.8f; }},
      {"Reached the maximum iteration count",
       [](CrankObject& c) { c.model->options.stopOnIterations = true, c.model->options.maxIterationsPerPass = 3; }},
      {"Optimization complete, 2 iterations (1↓)", [](CrankObject& c) { c.model->options.timeLimitSeconds = 1e-9; }},
      {"Optimization complete, 1 iterations (0↓)",
       [](CrankObject& c) { *c.model->stop = CrankModel::kStopRequested; }}};
  for (const auto& [message, spoil] : cases) {
    SyntheticModel s;
    CrankObject& camera = Plain(s);
    s.Observe();
    Disturb(s, 0.005);
    spoil(camera);
    // What starts out not finite can only be refused.
    const bool finite = std::ranges::all_of(camera.pos, [](const Vector& p) { return IsFinite(p); });
    EXPECT_FALSE(RunBundleAdjustment(s.model));
    EXPECT_TRUE(s.model.Stopped() && s.Logged(message)) << message << "\n" << s.log;
    for (const Vector& p : camera.pos) EXPECT_TRUE(IsFinite(p) || !finite);
  }
}

// Asks the adjustment to stop as soon as it reports its second iteration, as the solver's dialog would.
class StoppingModel : public SyntheticModel {
 public:
  void LogLine(std::string_view line) override {
    SyntheticModel::LogLine(line);
    if (line.starts_with("\r2 Iterations")) *model.stop = CrankModel::kStopRequested;
  }
};

TEST(Adjuster, AStopDuringTheIterationsEndsTheNextOneWithTheLastAcceptedState) {
  StoppingModel s;
  CrankObject& camera = LongShot(s, 0.3);
  Disturb(s, 0.02);
  UpdateActivity(s.model);
  const double before = ComputeSolveError(s.model, true);
  EXPECT_FALSE(RunBundleAdjustment(s.model));
  EXPECT_EQ(s.model.lastIterations, 3);
  EXPECT_TRUE(s.Logged("Optimization complete, 3 iterations")) << s.log;
  EXPECT_LE(ComputeSolveError(s.model, true), before);
  for (const Vector& p : camera.pos) EXPECT_TRUE(IsFinite(p));
  for (const auto& t : camera.trackers) EXPECT_TRUE(IsFinite(t->pos));
}

TEST(Gauge, CountsTheFreedomsThatConstraintsLeave) {
  const std::pair<std::array<int, 3>, int> cases[] = {
      {{0, 0, 0}, 7}, {{7, 0, 0}, 3}, {{7, 7, 0}, 2}, {{7, 7, 4}, 0}, {{4, 4, 4}, 7}};
  for (const auto& [locks, open] : cases) {
    SyntheticModel s;
    CrankObject& camera = Plain(s);
    s.model.options.constrain = true;
    for (int i = 0; i < 3; ++i) camera.trackers[i]->axisLock = locks[i];
    EXPECT_EQ(CheckDetermination(s.model, camera, kEveryFrame), open);
    camera.trackers[0]->solved = camera.trackers[1]->solved = false;
    EXPECT_EQ(CheckDetermination(s.model, camera, kSolvedFrames), 7);
  }
}

TEST(Gauge, FollowsItsTrackersAndSaysWhyItCannotBeBuilt) {
  SyntheticModel s;
  CrankObject& camera = Plain(s);
  RefreshTemporaryConstraints(camera);
  EXPECT_EQ(camera.gauge.pinFlags, kAllFreedoms);
  DropTempConstraintsFor(camera, camera.gauge.holdB);
  EXPECT_EQ(camera.gauge.pinFlags, 0);
  for (const auto& t : camera.trackers) t->far = true;
  RefreshTemporaryConstraints(camera);
  EXPECT_TRUE(s.Logged("all trackers are Far") && s.Logged("Couldn't create needed temporary constraints"));
}

}  // namespace
