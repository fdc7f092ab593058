#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "core/base/strings.h"
#include "engine/autotrack/blips/blips.h"
#include "engine/autotrack/trails/coarse_motion.h"
#include "engine/autotrack/trails/peel_state.h"
#include "engine/autotrack/trails/peeling.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "support/scene/shipped_config.h"
#include "support/scene/test_scene.h"

namespace {

/// The object's trails, as peeling extracts them.
std::vector<PeelTrail> ExtractObjectTrails(MrvI& scene, int object) {
  PeelState state(scene);
  state.Init(object);
  state.ExtractTrails();
  return std::move(state.trails);
}

/// Trails laid down blip by blip on a still image, with trails of two points or more kept and one tracker peeled.
class TrailExtraction : public SceneTest {
 protected:
  TrailExtraction() { UseSmoothing(2); }

  void UseSmoothing(double size) {
    LoadShippedConfig(StringPrintf("config 'test'\nmtkl 2\nMtkc 1\nmcov 0\npfsz %g\n", size));
    SetShotLength(0, 30);
    SetMotionProfile(scene, 0, FourCC("test"));
  }

  /// One blip a frame from `first` on, each linked to the next. Returns the index of the first.
  int AddTrail(int first, const std::vector<MvPoint>& points) {
    const auto count = [&](int frame) { return int(FrameBlips(scene, 0, frame).size()); };
    const int start = count(first);
    for (int k = 0; k < int(points.size()); ++k) {
      const int frame = first + k;
      AppendBlip(scene, 0, frame,
                 {.u = float(points[k].x),
                  .v = float(points[k].y),
                  .previous = k > 0 ? count(frame - 1) - 1 : -1,
                  .following = k + 1 < int(points.size()) ? count(frame + 1) : -1,
                  .type = kBlipBright,
                  .obj = 0});
    }
    return start;
  }

  std::vector<const PeelTrail*> StartingAt(const std::vector<PeelTrail>& trails, int frame) {
    std::vector<const PeelTrail*> found;
    for (const PeelTrail& trail : trails) {
      if (trail.start.frame == frame) found.push_back(&trail);
    }
    return found;
  }
};

// A trail whose steps fall off steadily as it leaves the border band loses its first point; the rest is a trail of its
// own in the scene. The same steps away from the border are left alone.
TEST_F(TrailExtraction, ATrailThatSlowsFromTheBorderAtItsStartIsCutAfterItsFirstPoint) {
  const struct {
    double from, direction;
    bool cut;
  } cases[] = {{0.86, 1, true}, {-0.86, -1, true}, {0.46, 1, false}};
  for (const auto& [from, direction, cut] : cases) {
    SCOPED_TRACE(from);
    ClearBlips(scene, 0);
    std::vector<MvPoint> points{{from, 0.2}};
    for (double step : {0.05, 0.03, 0.012, 0.012}) points.push_back({points.back().x + direction * step, 0.2});
    AddTrail(0, points);
    const auto trails = ExtractObjectTrails(scene, 0);
    EXPECT_EQ(StartingAt(trails, 0).size(), cut ? 0u : 1u);
    EXPECT_EQ(GetBlip(scene, 0, 1, 0)->previous, cut ? -1 : 0);
    EXPECT_EQ(GetBlip(scene, 0, 0, 0)->following, cut ? -1 : 0);
  }
}

// A single displaced point goes back midway between its neighbours, in the trail and in its blip, whatever the image
// does meanwhile; the trail is not cut for it.
TEST_F(TrailExtraction, ADisplacedPointGoesMidwayBetweenItsNeighbours) {
  std::vector<MvPoint> points{{0, 0.2}};
  for (int frame = 1; frame < 8; ++frame) {
    const MvPoint motion{0.004 * frame, 0};
    scene.Put(motion, SHOT, 0, SHOT_AVGVEL, frame);
    points.push_back(points.back() + motion);
  }
  const double midway = (points[3].x + points[5].x) / 2;
  points[4].x += 0.03;
  const int first = AddTrail(0, points);
  const auto trails = ExtractObjectTrails(scene, 0);
  ASSERT_EQ(StartingAt(trails, 0).size(), 1u);
  EXPECT_EQ(StartingAt(trails, 0)[0]->endFrame, 7);
  EXPECT_NEAR(GetBlip(scene, 0, 4, first)->u, midway, 1e-6);
  EXPECT_EQ(GetBlip(scene, 0, 4, first)->v, 0.2f);
}

// The image moves by 0.01 a frame; two skipped frames store the motion across them, 0.03, at the frame that ends them.
// A trail that moves with the image across them is one candidate over all its frames, and its links stay.
TEST_F(TrailExtraction, ATrailCrossesSkippedFramesOfAMovingShotUncut) {
  constexpr double kMotion = 0.01;
  for (int frame = 1; frame < 10; ++frame) scene.Put(MvPoint{kMotion, 0}, SHOT, 0, SHOT_AVGVEL, frame);
  scene.Put(MvPoint{3 * kMotion, 0}, SHOT, 0, SHOT_AVGVEL, 6);
  for (int frame : {4, 5}) scene.Put(char(1), SHOT, 0, SHOT_SKIPFRAME, frame);
  const std::vector<int> frames{0, 1, 2, 3, 6, 7, 8, 9};
  for (size_t k = 0; k < frames.size(); ++k) {
    AppendBlip(scene, 0, frames[k],
               {.u = float(0.1 + kMotion * frames[k]),
                .v = 0.2f,
                .previous = k > 0 ? 0 : -1,
                .following = k + 1 < frames.size() ? 0 : -1,
                .type = kBlipBright,
                .obj = 0});
  }
  const auto trails = ExtractObjectTrails(scene, 0);
  ASSERT_EQ(trails.size(), 1u);
  EXPECT_EQ(trails[0].start.frame, 0);
  EXPECT_EQ(trails[0].endFrame, 9);
  EXPECT_EQ(trails[0].cells.size(), 10u);
  EXPECT_EQ(GetBlip(scene, 0, 3, 0)->following, 0);
  EXPECT_EQ(GetBlip(scene, 0, 6, 0)->previous, 0);
}

// The picture leans on frame 4, its points moving down on one side and up on the other while the image as a whole
// stands still, and leans back on a later frame, so that the steps of the trails to either side jump against the
// image's mean motion. Where the picture jolted into frame 4, most links being lost there and too few left for the
// trackers that peeling asks of a frame, the trails that remain make the lean together: none of them is cut and no
// point is moved for it, while a trail that jumps alone among them, to the side and back three frames later, is still
// cut. Away from a jolt the mean motion alone decides.
TEST_F(TrailExtraction, ALeanOfThePictureAfterAJoltCutsOnlyATrailThatJumpsAlone) {
  constexpr double kLean = 0.06;  // the step down across the picture, per half image width
  constexpr int kJumper = 10;     // the trail at u 0.4 on the middle row
  SetShotLength(0, 10);
  // Peeling asks 30 trackers of every frame, more than the 39 links into a frame that jolted can give.
  scene.Put(30, OBJECT, 0, OBJ_LINKPAR, OBJ_LINKPAR_MINTRKPERFRM);
  const struct {
    bool jolt;
    int back;  // the frame that the picture leans back on
  } cases[] = {{true, 5}, {true, 7}, {false, 7}};
  for (const auto& [jolt, back] : cases) {
    SCOPED_TRACE(testing::Message() << "jolt " << jolt << ", back on " << back);
    ClearBlips(scene, 0);
    const auto lay = [&](MvPoint at, bool torn, bool jumps) {
      std::vector<MvPoint> points;
      for (int frame = 0; frame < 10; ++frame)
        points.push_back({at.x + (jumps && frame >= 4 && frame < 7 ? 0.03 : 0),
                          at.y + (frame >= 4 && frame < back ? kLean * at.x : 0)});
      if (!torn) return std::pair(AddTrail(0, points), points);
      AddTrail(4, {points.begin() + 4, points.end()});
      return std::pair(AddTrail(0, {points.begin(), points.begin() + 4}), points);
    };
    std::vector<std::pair<int, std::vector<MvPoint>>> laid;
    for (int row = -1; row <= 1; ++row)
      for (int column = -6; column <= 6; ++column)
        laid.push_back(lay({0.1 * column, 0.1 * row}, false, laid.size() == kJumper));
    // More trails, all of whose links into frame 4 are lost.
    if (jolt)
      for (int row = 5; row <= 7; ++row)
        for (int column = -9; column <= 10; ++column) lay({0.1 * column - 0.05, 0.1 * row}, true, false);
    ASSERT_NEAR(laid[kJumper].second[0].x, 0.4, 1e-9);

    const auto trails = ExtractObjectTrails(scene, 0);
    for (size_t trail = 0; trail < laid.size(); ++trail) {
      SCOPED_TRACE(trail);
      const auto& [first, points] = laid[trail];
      const auto candidate = std::ranges::find_if(
          trails, [&](const PeelTrail& t) { return t.start.frame == 0 && t.start.index == first; });
      ASSERT_NE(candidate, trails.end());
      const bool cut = trail == kJumper || (!jolt && std::abs(points[0].x) > 0.25);
      EXPECT_EQ(candidate->endFrame, cut ? 3 : 9);
      EXPECT_EQ(GetBlip(scene, 0, 4, first)->previous, cut ? -1 : first);
      EXPECT_EQ(GetBlip(scene, 0, 4, first)->v, float(points[4].y));
    }
  }
}

// Without a smoothing window the roughness of a trail of three points or more is unknown, and a trail of known
// roughness wins a tie against it.
TEST_F(TrailExtraction, WithoutSmoothingLongerTrailsHaveNoRoughnessAndLoseTies) {
  UseSmoothing(0);
  // Equal scores: only the first point of each lies in a cell that counts, the second of the longer one being off
  // the image. The longer one comes first.
  AddTrail(0, {{0.5, 0.5}, {1.01, 0.5}, {0.5, 0.5}});
  const int known = AddTrail(0, {{0.5, 0.5}, {0.5, 0.5}});
  const auto trails = ExtractObjectTrails(scene, 0);
  ASSERT_EQ(trails.size(), 2u);
  EXPECT_TRUE(std::isnan(trails[0].error));
  EXPECT_EQ(trails[1].error, 0);

  ASSERT_EQ(PeelTrackers(scene, 0), 1);
  EXPECT_EQ(GetBlip(scene, 0, 0, known)->trk, scene.GetTkUid(0));
}

}  // namespace
