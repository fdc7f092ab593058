// The partials pass keeps one lens distortion across the members and frames it visits: what it gives must be the
// distortion of the lens and frame at hand, whichever came before.
#include <gtest/gtest.h>

#include "engine/bundle/bundle_scenarios.h"
#include "engine/bundle/frame_camera.h"

namespace {

using namespace bundle_scenarios;

TEST(LensEvaluator, GivesTheDistortionOfTheLensAndFrameAtHand) {
  SyntheticModel s;
  AdvancedLens(s, kLensRadial4);  // its values change from frame to frame
  CrankLens& changing = *s.model.lens.back();
  AdvancedLens(s, kLensRadial4);
  CrankLens& other = *s.model.lens.back();
  ASSERT_NE(&changing, &other);
  for (SolveChannel& channel : other.channels) channel = Channel(other, ChannelMode::Calculate, 0.01);
  other.ConnectChannels();
  ASSERT_FALSE(changing.ParamsAt(1) == changing.ParamsAt(2));

  LensEvaluator evaluator;
  const MvPoint ideal{0.4, -0.3};
  const auto expect = [&](const CrankLens& lens, int frame) {
    const SolverLens fresh(lens.ParamsAt(frame), lens.aspect);
    const MvPoint got = evaluator.For(lens, frame).Distort(ideal, 1.2), want = fresh.Distort(ideal, 1.2);
    EXPECT_EQ(got.x, want.x) << frame;
    EXPECT_EQ(got.y, want.y) << frame;
  };
  for (const int frame : {1, 1, 2, 5}) expect(changing, frame);
  expect(other, 5);
  expect(other, 6);  // the same values on another frame
  expect(changing, 5);
}

}  // namespace
