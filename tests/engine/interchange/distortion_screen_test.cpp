// The distortion screen of an interlaced shot, mapped through the preprocessor.
#include "engine/interchange/distortion_screen.h"

#include <gtest/gtest.h>

#include "core/prefs/ids/footage_pref_ids.h"
#include "scene/items/attributes/shot.h"
#include "support/core/scoped_pref.h"
#include "support/scene/test_scene.h"

namespace {

class InterlacedScreen : public SceneTest {
 protected:
  void SetUp() override { SetShotLength(0, 20); }
  ScopedPref rawFrames{Pref::rawcache, 1};
};

std::vector<MvPoint> Positions(const std::vector<ScreenVertex>& grid) {
  std::vector<MvPoint> positions;
  for (const ScreenVertex& vertex : grid) positions.push_back(vertex.position);
  return positions;
}

// Odd lines first: shot frames 6 and 7 are the two fields of one source frame, each turned by its own stabiliser
// rotation. A screen asked to follow frame 6's field maps frame 7 as frame 6 is mapped.
TEST_F(InterlacedScreen, FollowsTheFieldItIsGivenRatherThanTheFramesOwn) {
  GenKeyTrack rotation = scene.Track(SHOT, 0, SHOT_GYRO_FIXROT);
  rotation.SetKey(6, 0.6);
  rotation.SetKey(7, 0.7);
  scene.Put(INTERLACE_ODD, SHOT, 0, SHOT_INTLC);
  const ScreenDistortion distortion{ScreenDistortionSource::Preprocessor, false};
  const auto grid = [&](int frame, std::optional<int> fieldFrame) {
    return Positions(ScreenGrid(scene, 0, frame, distortion, kScreenUndistort, 2, 2, fieldFrame));
  };
  const std::vector<MvPoint> sixth = grid(6, std::nullopt);
  EXPECT_NE(grid(7, std::nullopt), sixth);
  EXPECT_EQ(grid(7, 6), sixth);
  EXPECT_EQ(grid(6, 6), sixth);
}

}  // namespace
