// The stereo kinds and the stereo derivation on a solved pair: the right eye rebuilt from the left recovers the rig's
// inter-ocular distance and vergence, and the mode, lock and value overrides answer only for the pair's shots.
#include <gtest/gtest.h>

#include <array>
#include <numbers>

#include "engine/phasekinds/phase_kind_numbers.h"
#include "engine/phasekinds/phase_log_capture.h"
#include "engine/phases/base_phase.h"
#include "engine/phases/phase_records.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/stereo_rig.h"
#include "support/scene/solved_scene.h"
#include "support/scene/test_scene.h"

namespace {

constexpr double kDegree = std::numbers::pi / 180;
constexpr int kFrames = 12;

class StereoPhasesTest : public SceneTest {
 protected:
  void SetUp() override {
    MakeSolvedScene(scene, {.frames = kFrames, .trackers = 6});
    right = AddRightEye();
    rightShot = scene.GetObjShot(right);
    // The right eye stands off the left one by a wrong rig, for the phases to put right.
    for (int f = 0; f < kFrames; ++f) {
      const Transform left = scene.GetObjTransformValue(0, f);
      scene.SetObjTransform(right, f, {left * StereoRelation({2, 0.1, 0, 0, 0, 0}, 0), KEY_VALID}, PATH_SOLVED);
    }
  }

  int Make(int kind, int input = -1) {
    const int phase = CreatePhase(scene, kind);
    GetPhase(scene, phase)->SetObject(0);
    if (input >= 0) ConnectPhaseInput(scene, phase, 0, GetPhaseUniqueId(scene, input));
    return phase;
  }
  /// A value phase that gives every axis in its This mode.
  int Values(const std::array<double, 6>& wanted) {
    const int values = Make(kKindStereoValues);
    auto made = GetPhase(scene, values);
    for (int axis = 0; axis < 6; ++axis) {
      made->SetParamInt(2 * axis + 1, 0);
      made->SetParamKey(2 * axis, 0, wanted[axis]);
    }
    return values;
  }

  int right = -1, rightShot = -1;
};

TEST_F(StereoPhasesTest, DuplicateRebuildsTheRightEyeAtTheRigsDistanceAndVergence) {
  // 0.065 units apart, toed in by 2 degrees: the values are given in degrees, the angles answered in radians.
  const int dupl = Make(kKindStereoDuplicate, Values({0.065, 0, 0, 2, 0, 0}));
  auto made = GetPhase(scene, dupl);
  EXPECT_EQ(made->GetParamInt(0), 1);  // left to right
  made->SetParamInt(1, 0);
  made->SetParamInt(2, kFrames - 1);
  const Transform before = scene.GetObjTransformValue(right, 5);
  ASSERT_TRUE(made->Run());

  made = GetPhase(scene, dupl);
  for (int f = 0; f < kFrames; ++f) {
    std::array<double, 6> measured;
    ASSERT_TRUE(made->CalcStereoValues(0, f, measured));
    EXPECT_NEAR(measured[0], 0.065, 1e-9) << f;
    EXPECT_NEAR(measured[3], 2 * kDegree, 1e-9) << f;
    for (const int k : {1, 2, 4, 5}) EXPECT_NEAR(measured[k], 0, 1e-9) << f << " " << k;
    // The left eye is where it was.
    const Transform left = made->GetObjTransformValue(0, f), truth = scene.GetObjTransformValue(0, f);
    EXPECT_NEAR(Length(left.t - truth.t), 0, 1e-9);
  }
  // The regular scene keeps its right eye.
  EXPECT_EQ(scene.GetObjTransformValue(right, 5), before);
}

TEST_F(StereoPhasesTest, DerivationFollowsDominanceAndDirection) {
  // With no angles, the secondary eye is the dominant one moved along its own first axis: by -0.065 when the right eye
  // leads. Rebuilding the left eye from it and then the right from that gives the right eye back.
  scene.Put(1, SHOT, 0, SHOT_STDOMIN);
  const int values = Values({0.065, 0, 0, 0, 0, 0});
  const int dupl = Make(kKindStereoDuplicate, values);
  auto made = GetPhase(scene, dupl);
  made->SetParamInt(0, -1);  // the left eye from the right, which is the secondary from the dominant
  made->SetParamInt(1, 0);
  made->SetParamInt(2, kFrames - 1);
  ASSERT_TRUE(made->Run());
  made = GetPhase(scene, dupl);
  for (int f = 0; f < kFrames; ++f) {
    const Transform dominant = scene.GetObjTransformValue(right, f), left = made->GetObjTransformValue(0, f);
    EXPECT_NEAR(Length(left.t - (dominant.t - dominant.row[0] * 0.065)), 0, 1e-9) << f;
    EXPECT_NEAR(Length(left.row[2] - dominant.row[2]), 0, 1e-9);
  }

  const int back = Make(kKindStereoDuplicate, dupl);
  made = GetPhase(scene, back);
  made->SetParamInt(0, 1);
  made->SetParamInt(1, 0);
  made->SetParamInt(2, kFrames - 1);
  ASSERT_TRUE(made->Run());
  made = GetPhase(scene, back);
  for (int f = 0; f < kFrames; ++f)
    EXPECT_NEAR(Length(made->GetObjTransformValue(right, f).t - scene.GetObjTransformValue(right, f).t), 0, 1e-9);

  // Without a partner the duplicate fails and says why.
  scene.Put(STEREO_MONO, SHOT, 0, SHOT_STEREO);
  SetPhaseDone(scene, dupl, false);
  std::string said;
  static std::string* sink;
  sink = &said;
  const ScopedPhaseLog capture([](MrvI&, std::string_view line) { *sink = line; });
  EXPECT_FALSE(GetPhase(scene, dupl)->Run());
  EXPECT_EQ(said, "Not part of a stereo pair");
}

TEST_F(StereoPhasesTest, ModesAndLocksChangeOnlyThePairsShots) {
  scene.Put(STEREO_FIXED, SHOT, 0, SHOT_STIOD_MD);
  const int modes = Make(kKindStereoModes);
  auto made = GetPhase(scene, modes);
  for (int axis = 0; axis < 6; ++axis) EXPECT_EQ(made->GetParamInt(axis), -1);
  EXPECT_EQ(made->GetShotStereoMode(0, 0), STEREO_FIXED);
  made->SetParamInt(0, STEREO_KNOWN);
  made->SetParamInt(1, STEREO_VARYING);
  EXPECT_EQ(made->GetShotStereoMode(0, rightShot), STEREO_KNOWN);
  EXPECT_EQ(made->GetShotStereoMode(1, 0), STEREO_VARYING);
  // Main answers what the scene stores, whatever the phase upstream made of it.
  const int main = Make(kKindStereoModes, modes);
  GetPhase(scene, main)->SetParamInt(0, 4);
  EXPECT_EQ(GetPhase(scene, main)->GetShotStereoMode(0, 0), STEREO_FIXED);

  for (int f = 0; f < kFrames; ++f) scene.Put(f == 6 ? 0x01 : 0x05, SHOT, 0, SHOT_STAXIS_LOCK, f);
  const int locks = Make(kKindStereoLocks);
  made = GetPhase(scene, locks);
  EXPECT_EQ(made->KindName(), "Add Stereo Locks");
  EXPECT_EQ(made->GetParamInt(11), 1);
  made->SetParamInt(9, 2);
  made->SetParamInt(10, 4);
  struct Case {
    int mode;
    std::array<int, 8> axes;
    int frame, lock;
  };
  const Case cases[] = {
      {0, {1, 1, 1, 1, 1, 1, 1, 1}, 3, 0xFF},
      {0, {1, 1, 1, 1, 1, 1, 1, 1}, 5, 0x05},  // outside the range
      {1, {1, 0, 0, 0, 0, 0, 0, 0}, 3, 0x04},
      {2, {0, 0, 0, 0, 0, 0, 0, 0}, 3, 0x05},
  };
  for (const Case& c : cases) {
    made->SetParamInt(0, c.mode);
    for (int n = 0; n < 8; ++n) made->SetParamInt(1 + n, c.axes[n]);
    EXPECT_EQ(made->GetShotStereoAxisLock(0, c.frame) & 0xFF, c.lock) << c.mode << " at " << c.frame;
  }
  // Restore takes the scene's own bits for the chosen axes, over what an upstream phase added.
  const int add = Make(kKindStereoLocks);
  made = GetPhase(scene, add);
  for (int n = 1; n <= 8; ++n) made->SetParamInt(n, 1);
  made->SetParamInt(9, 0);
  made->SetParamInt(10, kFrames - 1);
  const int restore = Make(kKindStereoLocks, add);
  made = GetPhase(scene, restore);
  made->SetParamInt(0, 2);
  made->SetParamInt(3, 1);  // elevation
  made->SetParamInt(9, 0);
  made->SetParamInt(10, kFrames - 1);
  EXPECT_EQ(made->KindName(), "Restore Stereo Locks");
  EXPECT_EQ(made->GetShotStereoAxisLock(0, 3) & 0xFF, 0xFF);  // the scene has elevation locked here, not at 6
  EXPECT_EQ(made->GetShotStereoAxisLock(0, 6) & 0xFF, 0xFF & ~0x04);
  // The chosen axes become Varying (the IOD through its hold) whatever the range, unless "vary" is off.
  made = GetPhase(scene, locks);
  for (int n = 1; n <= 8; ++n) made->SetParamInt(n, n == 7);
  EXPECT_EQ(made->GetShotStereoMode(0, 0), STEREO_VARYING);
  EXPECT_EQ(made->GetShotStereoMode(2, 0), scene.Get<int>(SHOT, 0, SHOT_STIOD_MD + 2));
  made->SetParamInt(11, 0);
  EXPECT_EQ(made->GetShotStereoMode(0, 0), STEREO_FIXED);

  // A shot outside the pair is never the phase's.
  const int other = scene.NewCamera(), otherShot = scene.GetObjShot(other);
  EXPECT_EQ(GetPhase(scene, modes)->GetShotStereoMode(0, otherShot), LeafPhase(scene).GetShotStereoMode(0, otherShot));
}

TEST_F(StereoPhasesTest, ValuesReplaceOrBlendTheLockToValues) {
  scene.SetStereoValueKey(1, 0, 0, 0.2);
  const int values = Make(kKindStereoValues);
  auto made = GetPhase(scene, values);
  EXPECT_NEAR(made->GetShotStereoValue(1, 0, 4), 0.2, 1e-12);  // every mode Unchanged
  made->SetParamInt(1, 0);                                     // IOD: This, its track starts at 0
  EXPECT_EQ(made->GetShotStereoValue(0, rightShot, 4), 0);
  made->SetParamInt(3, 0);
  made->SetParamKey(2, 0, 30);
  made->SetParamKey(12, 0, 0.5);
  EXPECT_NEAR(made->GetShotStereoValue(1, 0, 4), 0.5 * 30 * kDegree + 0.5 * 0.2, 1e-12);
  made->SetParamInt(3, 1);  // Main
  EXPECT_NEAR(made->GetShotStereoValue(1, 0, 4), 0.2, 1e-12);

  // A record from before the blend had its angles in radians.
  scene.Delete(1, PHASE, values, 256 + 12);
  made->SetParamKey(2, 0, 0.5);
  ASSERT_EQ(made->UpgradeParams(), 1);
  EXPECT_NEAR(made->GetParamAt(2, 0), 0.5 * 180 / std::numbers::pi, 1e-9);
  EXPECT_EQ(made->GetParamAt(12, 0), 1.0);
  EXPECT_EQ(made->UpgradeParams(), 0);
}

}  // namespace
