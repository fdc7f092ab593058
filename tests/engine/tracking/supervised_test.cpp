#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/base/log.h"
#include "core/base/parallel.h"
#include "engine/frames/open_shot.h"
#include "engine/tracking/run_trackers.h"
#include "engine/tracking/track_step.h"
#include "scene/items/attributes/scene.h"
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

  /// A spot on a box face that looks down the rail of a dolly, so that it slides across the view without turning
  /// away, and that stays in view and unhidden throughout; x is 0 when there is none.
  static synth::Pixel SteadySpot(const synth::Shot& shot) {
    for (double y = 150; y < kHeight - 60; y += 10) {
      for (double x = 300; x < kWidth - 40; x += 10) {
        const synth::SurfacePoint candidate = shot.Pick(0, {x, y});
        const auto depth = [&](double dx, double dy) { return shot.Pick(0, {x + dx, y + dy}).position.z; };
        const double z = candidate.position.z;
        bool seen = std::abs(depth(6, 0) - z) < 1e-9 && std::abs(depth(0, 6) - z) < 1e-9 && z > -8;
        for (int frame = 0; frame < kFrames && seen; ++frame) {
          const auto at = shot.Project(frame, candidate);
          seen = shot.Visible(frame, candidate) && at && at->x > 30 && at->x < kWidth - 30;
        }
        if (seen) return {x, y};
      }
    }
    return {};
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
  const synth::Pixel start = SteadySpot(shot);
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

// Fine-tuning keeps every eighth key of a tracker keyed on every frame and tracks the frames between again, blending
// the matches against the keys on either side. The new positions must follow the feature as closely as a supervised
// tracker does, with no frame lagging behind it, whichever way the tracker runs.
TEST_F(Supervised, FineTuningFollowsTheFeatureBetweenItsKeysBothWays) {
  const synth::Shot shot({.width = kWidth, .height = kHeight, .frames = kFrames, .move = synth::Move::Dolly});
  Open(shot);
  const synth::Pixel start = SteadySpot(shot);
  ASSERT_GT(start.x, 0);
  const synth::SurfacePoint point = shot.Pick(0, start);
  std::vector<int> trackers;
  scene.Begin();
  scene.Put(8, SCENE, SCENE_FTUNE_KSPACE);
  scene.Put(0.02, SCENE, SCENE_FTUNE_TSIZE);
  scene.Put(1.0, SCENE, SCENE_FTUNE_TASP);
  scene.Put(0.01, SCENE, SCENE_FTUNE_USRCH);
  scene.Put(0.01, SCENE, SCENE_FTUNE_VSRCH);
  for (const bool backward : {false, true}) {
    const int tracker = scene.NewTracker(0);
    scene.Put(backward, TRACKER, tracker, TRACKER_BWD);
    // Enabled from where it starts, in its own direction.
    scene.SetTkEnabled(tracker, backward ? kFrames - 1 : 0, true);
    const int one[] = {tracker};
    for (int frame = 0; frame < kFrames; ++frame) {
      scene.SetTkKey(tracker, frame, ToUV(shot.Project(frame, point).value()));
      RunTrackers(scene, TrackDirection::Either, frame, one);
    }
    trackers.push_back(tracker);
  }
  ASSERT_TRUE(FineTuneTrackers(scene, 0, false, false));
  scene.Accept("Fine Tune");

  for (const int tracker : trackers) {
    SCOPED_TRACE(scene.IsTkBackward(tracker) ? "backward" : "forward");
    EXPECT_GE(scene.FindTkKey(tracker, 8), 0);
    EXPECT_LT(scene.FindTkKey(tracker, 4), 0);
    double sum = 0, worstStep = 0;
    int retracked = 0;
    synth::Pixel lastMiss;
    for (int frame = 0; frame < kFrames; ++frame) {
      MvPoint uv;
      const int status = scene.GetTkPos(tracker, frame, uv);
      ASSERT_TRUE(status & TK_VALID) << "frame " << frame;
      const synth::Pixel seen = ToPixel(uv), truth = shot.Project(frame, point).value();
      const synth::Pixel miss{seen.x - truth.x, seen.y - truth.y};
      if (frame > 0) worstStep = std::max(worstStep, std::hypot(miss.x - lastMiss.x, miss.y - lastMiss.y));
      lastMiss = miss;
      if (status & TK_KEYED) continue;
      sum += miss.x * miss.x + miss.y * miss.y;
      ++retracked;
    }
    EXPECT_GT(retracked, kFrames / 2);
    EXPECT_LT(std::sqrt(sum / std::max(retracked, 1)), 0.2);
    EXPECT_LT(worstStep, 1.0);
  }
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

class TrackingStep : public Supervised {
 protected:
  void SetUp() override {
    Open(shot);
    start = SteadySpot(shot);
    ASSERT_GT(start.x, 0);
    point = shot.Pick(0, start);
    scene.Begin();
  }
  void TearDown() override { scene.Cancel(); }

  synth::Pixel Truth(int frame) const { return shot.Project(frame, point).value(); }
  /// A forward tracker enabled from frame 0 on, keyed on the feature at the frames given.
  int KeyedTracker(std::initializer_list<int> keys) {
    const int tracker = scene.NewTracker(0);
    scene.SetTkEnabled(tracker, 0, true);
    for (int frame : keys) scene.SetTkKey(tracker, frame, ToUV(Truth(frame)));
    return tracker;
  }
  double MissX(int tracker, int frame) const { return ToPixel(scene.GetTkUV(tracker, frame, true)).x - Truth(frame).x; }

  const synth::Shot shot{{.width = kWidth, .height = kHeight, .frames = 12, .move = synth::Move::Dolly}};
  synth::Pixel start;
  synth::SurfacePoint point;
};

// Status codes: 1 disabled, 3 enabled but not tracked, 7 tracked, 15 keyed.
TEST_F(TrackingStep, DecidesDisabledKeyedAndLostFramesBeforeMatching) {
  const int tracker = KeyedTracker({2, 4});
  EXPECT_EQ(RunTrackerAtFrame(scene, tracker, 1), 3) << "no key before the frame";
  EXPECT_EQ(scene.GetTkUV(tracker, 1, true), MvPoint());
  EXPECT_EQ(RunTrackerAtFrame(scene, tracker, 2), 15);
  EXPECT_LT(Length(scene.GetTkUV(tracker, 2, true) - ToUV(Truth(2))), 1e-6) << "the key's own position";
  EXPECT_EQ(RunTrackerAtFrame(scene, tracker, 3), 7);
  EXPECT_LT(std::abs(MissX(tracker, 3)), 0.25);
  scene.SetTkEnabled(tracker, 4, false);
  EXPECT_EQ(RunTrackerAtFrame(scene, tracker, 4), 1) << "disabled, though keyed";
  EXPECT_EQ(scene.GetTkUV(tracker, 4, true), MvPoint());

  // Locked: the stored status comes back and nothing is written.
  scene.Put(true, TRACKER, tracker, TRACKER_DONE);
  scene.SetTkEnabled(tracker, 4, true);
  EXPECT_EQ(RunTrackerAtFrame(scene, tracker, 4), 1);
}

TEST_F(TrackingStep, KeysAutomaticallyAtItsSpacingAndCountsTheKeys) {
  const int tracker = KeyedTracker({0});
  scene.Put(3, TRACKER, tracker, TRACKER_AUTOKEY);
  int keys = 0;
  std::vector<int> statuses;
  for (int frame = 0; frame <= 6; ++frame) statuses.push_back(RunTrackerAtFrame(scene, tracker, frame, &keys));
  EXPECT_EQ(statuses, (std::vector<int>{15, 7, 7, 15, 7, 7, 15}));
  EXPECT_EQ(keys, 2);
  EXPECT_GE(scene.FindTkKey(tracker, 3), 0);
  EXPECT_GE(scene.FindTkKey(tracker, 6), 0);
}

// The far key is set 2 pixels right of the feature, so a match against it lands 2 pixels right too: frame f, d frames
// before that key, is mixed with weight d / min(8, 6) on the match against key 0, within 5 frames of it.
TEST_F(TrackingStep, MixesTheMatchAgainstTheNextKeyWithinTheMixingDistance) {
  const int tracker = KeyedTracker({0});
  scene.SetTkKey(tracker, 8, ToUV({Truth(8).x + 2, Truth(8).y}));
  scene.Put(5, TRACKER, tracker, TRACKER_MIX);
  const double expected[] = {0, 0, 0, 2.0 / 6, 4.0 / 6, 6.0 / 6, 8.0 / 6, 10.0 / 6};
  for (int frame = 0; frame <= 7; ++frame) {
    RunTrackerAtFrame(scene, tracker, frame);
    EXPECT_NEAR(MissX(tracker, frame), expected[frame], 0.25) << frame;
  }
}

TEST_F(TrackingStep, ShutsOffNearTheEdgeUnlessACliffhanger) {
  const int tracker = scene.NewTracker(0);
  scene.SetTkEnabled(tracker, 0, true);
  const MvPoint half = scene.GetTkPatternSize(tracker, 0);
  // The pattern's left side 1 pixel inside the image: within the 1.5-pixel margin.
  const MvPoint nearEdge{-1 + half.x + 2.0 / kWidth, 0};
  scene.SetTkKey(tracker, 0, nearEdge);
  RunTrackerAtFrame(scene, tracker, 0);
  EXPECT_TRUE(TrackerNearEdge(scene, tracker, 1));
  EXPECT_EQ(RunTrackerAtFrame(scene, tracker, 1), 1);
  EXPECT_FALSE(scene.TkEnabled(tracker, 1));
  EXPECT_FALSE(scene.TkEnabled(tracker, 5)) << "disabled from that frame on";

  scene.SetTkEnabled(tracker, 1, true);
  scene.Put(1, TRACKER, tracker, TRACKER_CLIFFHANGER);
  EXPECT_NE(RunTrackerAtFrame(scene, tracker, 1), 1);
  EXPECT_TRUE(scene.TkEnabled(tracker, 1));

  // Two pixels further in, the box clears the margin.
  scene.Put(0, TRACKER, tracker, TRACKER_CLIFFHANGER);
  scene.SetTkKey(tracker, 0, {nearEdge.x + 4.0 / kWidth, 0});
  RunTrackerAtFrame(scene, tracker, 0);
  EXPECT_FALSE(TrackerNearEdge(scene, tracker, 1));
}

// A tracker that held its feature on the frame before and loses it on this one says why, in the status line and the
// log; one that goes on, or had stopped before, says nothing.
TEST_F(TrackingStep, ATrackerThatStopsSaysWhy) {
  std::vector<std::string> shown;
  SetStatusLineSink([&](const std::string& text) { shown.push_back(text); });
  const int steady = KeyedTracker({0});
  const int edge = scene.NewTracker(0);
  scene.SetTkEnabled(edge, 0, true);
  const MvPoint half = scene.GetTkPatternSize(edge, 0);
  scene.SetTkKey(edge, 0, {-1 + half.x + 2.0 / kWidth, 0});
  const std::vector<int> both = {steady, edge};
  RunTrackers(scene, TrackDirection::Either, 0, both);
  EXPECT_TRUE(shown.empty());
  RunTrackers(scene, TrackDirection::Either, 1, both);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "Frame " + std::to_string(1 + scene.GetFrameUIOffset(0)) + ": " + scene.GetTkName(edge) +
                          " stopped: where it was expected on this frame, its pattern would reach the edge of "
                          "the image (a cliffhanger tracker goes on)");
  RunTrackers(scene, TrackDirection::Either, 2, both);
  EXPECT_EQ(shown.size(), 1u) << "stopped before";

  SetStatusLineSink({});
}
