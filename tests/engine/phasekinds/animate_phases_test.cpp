// The animated override kinds blend a path, a field of view or a distance from the camera between what comes in and
// hand-animated values.
#include <gtest/gtest.h>

#include <numbers>

#include "engine/phasekinds/phase_kind_numbers.h"
#include "engine/phases/phase.h"
#include "engine/phases/phase_records.h"
#include "support/scene/solved_scene.h"
#include "support/scene/test_scene.h"

namespace {

constexpr double kDegree = std::numbers::pi / 180;

class AnimatePhasesTest : public SceneTest {
 protected:
  void SetUp() override {
    MakeSolvedScene(scene, {.frames = 40, .trackers = 6, .movingObject = true});
    scene.SetActiveObject(0, true);
  }
  HexKey At(const Phase& phase, int obj, int frame, PathKind which = PATH_CURRENT) {
    HexKey key;
    phase.GetObjHex(obj, frame, key, which);
    return key;
  }
};

TEST_F(AnimatePhasesTest, APathBlendsBetweenTheIncomingAndTheAnimatedValues) {
  const int number = CreatePhase(scene, kKindAnimatePath);
  auto phase = GetPhase(scene, number);
  // New: fully blended to animated values of 0 on every channel.
  for (const int f : {0, 17, 39}) {
    const HexKey key = At(*phase, 0, f);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(key[k], 0) << f << " " << k;
    EXPECT_EQ(key.status, KEY_KEYED);
  }
  const LeafPhase regular(scene);
  for (int n = 8; n <= 12; ++n) phase->SetParamInt(n, 0);  // X only
  phase->SetParamKey(0, 0, 0.0);
  phase->SetParamKey(0, 10, 0.0);
  phase->SetParamKey(0, 20, 1.0);
  phase->SetParamKey(1, 0, 5.0);
  const double w = phase->GetParamAt(0, 15);
  EXPECT_GT(w, 0);
  EXPECT_LT(w, 1);
  EXPECT_NEAR(At(*phase, 0, 15).x, w * 5 + (1 - w) * At(regular, 0, 15).x, 1e-9);
  EXPECT_NEAR(At(*phase, 0, 30).x, 5, 1e-9);
  EXPECT_EQ(At(*phase, 0, 30).y, At(regular, 0, 30).y);
  EXPECT_EQ(At(*phase, 0, 5).x, At(regular, 0, 5).x);

  // As offsets: half of an animated 2 is added.
  phase->SetParamInt(15, 1);
  phase->SetParamKey(1, 0, 2.0);
  phase->SetParamKey(0, 20, 0.5);
  EXPECT_NEAR(At(*phase, 0, 25).x, At(regular, 0, 25).x + 1, 1e-9);

  // On the seed track the solved path comes through untouched.
  phase->SetParamInt(14, 1);
  EXPECT_EQ(At(*phase, 0, 25, PATH_SOLVED).x, At(regular, 0, 25, PATH_SOLVED).x);
  EXPECT_EQ(At(*phase, 1, 25).x, At(regular, 1, 25).x);  // another object
}

TEST_F(AnimatePhasesTest, AFieldOfViewBlendsAndADistanceScalesAlongTheLineOfSight) {
  const int fovPhase = CreatePhase(scene, kKindAnimateFOV);
  auto fov = GetPhase(scene, fovPhase);
  PassThruPhase(scene).SetObjFOV(0, 12, KEY_KEYED, 60 * kDegree);
  fov->SetParamKey(0, 0, 0.25);
  fov->SetParamKey(1, 0, 40.0);
  double value = 0;
  EXPECT_EQ(fov->GetObjFOV(0, 12, value), KEY_KEYED);
  EXPECT_NEAR(value, 55 * kDegree, 1e-12);
  EXPECT_EQ(fov->GetObjFOVStatus(0, 12), 1);

  // The moving object twice as far from its camera at full blend.
  scene.SetActiveObject(1, true);
  const int distPhase = CreatePhase(scene, kKindAnimateDistance);
  auto distance = GetPhase(scene, distPhase);
  EXPECT_EQ(distance->GetObject(), 1);
  distance->SetParamKey(1, 0, 2.0);
  const LeafPhase regular(scene);
  const auto position = [](const HexKey& key) { return Vector{key.x, key.y, key.z}; };
  for (const int f : {3, 20}) {
    const Vector camera = position(At(regular, 0, f)), before = position(At(regular, 1, f));
    const Vector after = position(At(*distance, 1, f));
    EXPECT_LT(Length((after - camera) - (before - camera) * 2), 1e-9) << f;
  }
  distance->SetParamInt(4, 0);  // an absolute distance of 2
  EXPECT_NEAR(Length(position(At(*distance, 1, 20)) - position(At(regular, 0, 20))), 2.0, 1e-9);
}

}  // namespace
