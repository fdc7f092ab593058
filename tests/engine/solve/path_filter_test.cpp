#include "engine/solve/path_filter.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/phases/phase.h"
#include "scene/items/attributes/object.h"
#include "support/scene/solved_scene.h"
#include "support/scene/test_scene.h"

namespace {

TEST(FilterChannelTest, AHammingWindowThatShrinksAtTheEnds) {
  std::vector<double> spike(21, 0), out(21), frequency(21, 5), strength(21, 1);
  spike[10] = 1;
  FilterChannel(spike, out, frequency, strength, 24);
  // At 24 frames a second and 5 Hz the half-width is 5 frames.
  double weights = 1;
  for (int k = 1; k <= 5; ++k) weights += 2 * (0.54 + 0.46 * std::cos(kPi * k / 5));
  EXPECT_NEAR(out[10], 1 / weights, 1e-12);
  EXPECT_NEAR(out[15], 0.08 / weights, 1e-12);
  EXPECT_EQ(out[16], 0);

  std::vector<double> ramp(21), smoothed(21);
  for (int j = 0; j < 21; ++j) ramp[j] = j * j;
  FilterChannel(ramp, smoothed, frequency, strength, 24);
  EXPECT_EQ(smoothed.front(), ramp.front());
  EXPECT_EQ(smoothed.back(), ramp.back());
  EXPECT_GT(smoothed[10], ramp[10]);  // a window over a parabola averages above its middle

  std::vector<double> half(21, 0.5), blended(21);
  FilterChannel(spike, blended, frequency, half, 24);
  EXPECT_NEAR(blended[10], 0.5 + 0.5 / weights, 1e-12);
}

class PathFilterTest : public SceneTest {};

TEST_F(PathFilterTest, TheChosenChannelsOfASolvedPathAreSmoothedAndKeyed) {
  MakeSolvedScene(scene, {.frames = 40, .trackers = 0});
  for (int f = 0; f < 40; ++f) {
    // A straight line, which the symmetric window keeps, with an alternating error on x.
    HexKey key = scene.GetObjHex(0, f, PATH_SOLVED);
    key.x = 0.3 * f + (f % 2 ? 0.5 : -0.5);
    key.status = KEY_VALID;
    scene.PutObjHex(0, f, key, PATH_SOLVED);
  }
  scene.Put(1, OBJECT, 0, OBJ_FILTCTL);
  scene.SetObjFilterFreqKey(0, 0, 5.0);
  scene.SetObjFilterStrengthKey(0, 0, 1.0);
  const HexKey before = scene.GetObjHex(0, 20, PATH_SOLVED);
  FilterObjPath(scene, 0, false, -1, -1);
  const HexKey after = scene.GetObjHex(0, 20, PATH_SOLVED);
  EXPECT_EQ(after.status, KEY_KEYED);
  EXPECT_LT(std::abs(after.x - 0.3 * 20), 0.1);
  EXPECT_EQ(after.y, before.y);
}

// A phase filters a moving object's path and the field of view of the camera that carries it, by the object's and
// the camera's own filter settings, through the phase's writers; a range leaves the frames outside it.
TEST_F(PathFilterTest, APhaseFiltersAnObjectsPathAndItsCamerasFieldOfView) {
  constexpr int kFrames = 40, kObject = 1;
  MakeSolvedScene(scene, {.frames = kFrames, .trackers = 0, .zoom = true, .movingObject = true});
  PassThruPhase phase(scene);
  for (int f = 0; f < kFrames; ++f) {
    HexKey key = scene.GetObjHex(kObject, f, PATH_SOLVED);
    key.z = 0.2 * f + (f % 2 ? 0.5 : -0.5);
    key.status = KEY_VALID;
    scene.PutObjHex(kObject, f, key, PATH_SOLVED);
    phase.SetObjFOV(0, f, KEY_KEYED, 40 + 0.1 * f + (f % 2 ? 2 : -2));
  }
  for (const auto& [object, control] : {std::pair(kObject, 0x4), std::pair(0, 0x40)}) {
    scene.Put(control, OBJECT, object, OBJ_FILTCTL);
    scene.SetObjFilterFreqKey(object, 0, 5.0);
    scene.SetObjFilterStrengthKey(object, 0, 1.0);
  }
  const HexKey early = scene.GetObjHex(kObject, 5, PATH_SOLVED), middle = scene.GetObjHex(kObject, 20, PATH_SOLVED);
  phase.FilterObj(kObject, 10, 30);
  const HexKey after = scene.GetObjHex(kObject, 20, PATH_SOLVED);
  EXPECT_EQ(after.status, KEY_KEYED);
  EXPECT_LT(std::abs(after.z - 0.2 * 20), 0.1);
  EXPECT_EQ(after.x, middle.x);
  EXPECT_EQ(scene.GetObjHex(kObject, 5, PATH_SOLVED).z, early.z);
  double fov = 0;
  phase.GetObjFOV(0, 20, fov);
  EXPECT_LT(std::abs(fov - 42), 0.2);
  phase.GetObjFOV(0, 5, fov);
  EXPECT_DOUBLE_EQ(fov, 40.5 + 2);
}

// The distance filter keeps each frame's direction from the origin and smooths only how far the camera is; writing the
// seed path keys the smoothed distance too. A camera at the origin stays there.
TEST_F(PathFilterTest, TheDistanceFilterMovesTheCameraAlongItsDirectionOnly) {
  constexpr int kFrames = 40;
  MakeSolvedScene(scene, {.frames = kFrames, .trackers = 0});
  std::vector<double> distances(kFrames), smoothed(kFrames), frequency(kFrames, 5), strength(kFrames, 1);
  for (int f = 0; f < kFrames; ++f) {
    HexKey key = scene.GetObjHex(0, f, PATH_SOLVED);
    distances[f] = f == 0 ? 0 : 10 + (f % 2 ? 1 : -1);
    const Vector direction = Normalized(Vector{1, 0.1 * f, 0.5});
    key.x = direction.x * distances[f], key.y = direction.y * distances[f], key.z = direction.z * distances[f];
    key.status = KEY_VALID;
    scene.PutObjHex(0, f, key, PATH_SOLVED);
  }
  FilterChannel(distances, smoothed, frequency, strength, 24);
  scene.Put(0x80, OBJECT, 0, OBJ_FILTCTL);
  scene.SetObjFilterFreqKey(0, 0, 5.0);
  scene.SetObjFilterStrengthKey(0, 0, 1.0);
  FilterObjPath(scene, 0, true, -1, -1);
  for (int f = 0; f < kFrames; ++f) {
    const HexKey key = scene.GetObjHex(0, f, PATH_SEED);
    const Vector position{key.x, key.y, key.z};
    EXPECT_EQ(key.status, KEY_KEYED) << f;
    EXPECT_NEAR(Length(position), f == 0 ? 0 : smoothed[f], 1e-9) << f;
    if (f > 0) {
      EXPECT_LT(Distance(Normalized(position), Normalized(Vector{1, 0.1 * f, 0.5})), 1e-9) << f;
    }
    EXPECT_NEAR(scene.GetObjDistCns(0, f), smoothed[f], 1e-9) << f;
  }
  EXPECT_LT(std::abs(smoothed[20] - 10), 0.2);  // the alternation is mostly gone
}

}  // namespace
