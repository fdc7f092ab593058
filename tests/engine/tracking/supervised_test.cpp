#include <gtest/gtest.h>

#include <cmath>

#include "core/base/parallel.h"
#include "engine/frames/open_shot.h"
#include "engine/tracking/run_trackers.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/mrvi.h"
#include "scene/project/project.h"
#include "support/core/shot_renderer.h"
#include "support/core/test_folders.h"
#include "support/scene/shipped_config.h"

namespace {

constexpr int kFrames = 100, kWidth = 640, kHeight = 360;

MvPoint ToUV(synth::Pixel p) { return {p.x / kWidth * 2 - 1, p.y / kHeight * 2 - 1}; }
synth::Pixel ToPixel(MvPoint uv) { return {(uv.x + 1) * kWidth / 2, (uv.y + 1) * kHeight / 2}; }

class Supervised : public testing::Test {
 protected:
  void Open(const synth::Shot& shot) {
    LoadShippedConfig();
    NewScene(scene);
    ASSERT_TRUE(OpenShot(scene, 0, shot.WriteSequence(folder.Path())));
  }

  /// A keyed tracker on a surface point that stays in view on every frame.
  int PlaceTracker(const synth::Shot& shot, synth::Pixel pixel, int keyFrame, synth::SurfacePoint& point) {
    point = shot.Pick(keyFrame, pixel);
    scene.Begin();
    const int tracker = scene.NewTracker(0);
    scene.SetTkEnabled(tracker, keyFrame, true);
    scene.SetTkKey(tracker, keyFrame, ToUV(shot.Project(keyFrame, point).value()));
    scene.Put(keyFrame > 0, TRACKER, tracker, TRACKER_BWD);
    scene.Put(keySpacing, TRACKER, tracker, TRACKER_AUTOKEY);
    scene.Accept("Tracker");
    return tracker;
  }

  /// The root-mean-square miss in pixels over the frames tracked.
  double Track(const synth::Shot& shot, int tracker, const synth::SurfacePoint& point, int from, int to) {
    const int step = to > from ? 1 : -1;
    double sum = 0;
    int count = 0;
    scene.Begin();
    // The key's own frame first, as when the tracker is placed: it stores the tracked position there.
    const int one[] = {tracker};
    RunTrackers(scene, TrackDirection::Either, from, one);
    for (int frame = from + step; frame != to + step; frame += step) {
      RunTrackers(scene, TrackDirection::Either, frame, one);
      const std::optional<MvPoint> uv = scene.GetTkValidUV(tracker, frame);
      if (!uv) break;
      const synth::Pixel seen = ToPixel(*uv), truth = shot.Project(frame, point).value();
      sum += std::pow(seen.x - truth.x, 2) + std::pow(seen.y - truth.y, 2);
      ++count;
    }
    scene.Accept("Track");
    tracked = count;
    return std::sqrt(sum / std::max(count, 1));
  }

  TempFolder folder;
  ParallelServer server{3};
  MrvI scene;
  int tracked = 0, keySpacing = 0;
};

TEST_F(Supervised, FollowsAFeatureToAFifthOfAPixelBothWays) {
  const synth::Shot shot({.width = kWidth, .height = kHeight, .frames = kFrames, .move = synth::Move::Dolly});
  Open(shot);
  // A spot on a box face that looks down the rail, so that it slides across the view without turning away, and that
  // stays in view and unhidden throughout.
  synth::Pixel start;
  for (double y = 150; y < kHeight - 60 && start.x == 0; y += 10) {
    for (double x = 300; x < kWidth - 40 && start.x == 0; x += 10) {
      const synth::SurfacePoint candidate = shot.Pick(0, {x, y});
      const auto depth = [&](double dx, double dy) { return shot.Pick(0, {x + dx, y + dy}).position.z; };
      const double z = candidate.position.z;
      bool seen = std::abs(depth(6, 0) - z) < 1e-9 && std::abs(depth(0, 6) - z) < 1e-9 && z > -8;
      for (int frame = 0; frame < kFrames && seen; ++frame) {
        const auto at = shot.Project(frame, candidate);
        seen = shot.Visible(frame, candidate) && at && at->x > 30 && at->x < kWidth - 30;
      }
      if (seen) start = {x, y};
    }
  }
  ASSERT_GT(start.x, 0);
  synth::SurfacePoint point;
  const int forward = PlaceTracker(shot, start, 0, point);
  const double forwardMiss = Track(shot, forward, point, 0, kFrames - 1);
  EXPECT_EQ(tracked, kFrames - 1);
  RecordProperty("forward_rms", std::to_string(forwardMiss));
  EXPECT_LT(forwardMiss, 0.2);

  const int backward = PlaceTracker(shot, shot.Project(kFrames - 1, point).value(), kFrames - 1, point);
  const double backwardMiss = Track(shot, backward, point, kFrames - 1, 0);
  EXPECT_EQ(tracked, kFrames - 1);
  RecordProperty("backward_rms", std::to_string(backwardMiss));
  EXPECT_LT(backwardMiss, 0.2);
}

TEST_F(Supervised, FigureOfMeritDropsWhenTheFeatureIsHidden) {
  const synth::Shot shot(
      {.width = kWidth, .height = kHeight, .frames = 48, .move = synth::Move::Still, .movingObject = true});
  Open(shot);
  // Find a background spot that the crate passes over, and the frame it is first hidden on. Until a few frames
  // before that, the crate must keep out of the pattern's neighbourhood.
  const auto crateNear = [&](int frame, synth::Pixel at) {
    for (double dx : {-12, 0, 12}) {
      for (double dy : {-12, 0, 12}) {
        if (shot.Pick(frame, {at.x + dx, at.y + dy}).onObject) return true;
      }
    }
    return false;
  };
  synth::SurfacePoint point;
  int hidden = -1, tracker = -1;
  for (int x = 40; x < kWidth - 40 && tracker < 0; x += 20) {
    const synth::Pixel pixel{double(x), 200};
    const synth::SurfacePoint candidate = shot.Pick(0, pixel);
    hidden = -1;
    for (int frame = 0; frame < 48 && hidden < 0; ++frame) {
      if (!shot.Visible(frame, candidate)) hidden = frame;
    }
    bool clearBefore = hidden >= 12;
    for (int frame = 0; frame < hidden - 4 && clearBefore; ++frame) clearBefore = !crateNear(frame, pixel);
    if (clearBefore) tracker = PlaceTracker(shot, pixel, 0, point);
  }
  ASSERT_GE(tracker, 0);
  Track(shot, tracker, point, 0, hidden + 2);
  ASSERT_GE(tracked, hidden - 4) << "hidden on " << hidden;
  // The figure of merit is the mean difference from the pattern, 0 to 1.
  MvPoint where;
  double clear = 1, covered = 0;
  ASSERT_TRUE(scene.GetTkPos(tracker, hidden - 4, where, &clear) & TK_VALID);
  const int status = scene.GetTkPos(tracker, hidden + 2, where, &covered);
  EXPECT_LT(clear, 0.01);
  EXPECT_TRUE(!(status & TK_VALID) || covered > 4 * clear) << covered << " after " << clear;
}

}  // namespace
