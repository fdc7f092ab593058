/*
 * Runs automatic tracking from start to end on rendered shots whose geometry is known, so that
 * tracker positions can be held against the true projection of a surface point. A test writes a
 * synthetic shot to disk, opens it in a fresh scene, changes settings inside Begin and Accept, and
 * then calls the run. The accuracy tests turn a tracker's position into a pixel, pick the surface
 * point under it on one frame and project that point into the others. Further tests cover undo,
 * cancelling, reruns and stereo pairs. The last three drive the blip search directly, between
 * MondoBegin and MondoCancel, to check frame caching, unreadable frames and skipped frames.
 */
#include "engine/autotrack/auto_track.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "core/base/parallel.h"
#include "engine/autotrack/blips/blips.h"
#include "engine/autotrack/blips/find_blips.h"
#include "engine/frames/frame_cache.h"
#include "engine/frames/frame_fetcher.h"
#include "engine/frames/open_shot.h"
#include "engine/frames/shot_cache.h"
#include "engine/roto/splines.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/spline.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/mrvi.h"
#include "scene/project/project.h"
#include "support/core/shot_renderer.h"
#include "support/scene/scene_snapshot.h"
#include "support/scene/shipped_config.h"

namespace {

// Shared set-up for the tests. Members are destroyed in reverse order, so the scene goes before
// the server and the folder that holds its frames.
class AutoTrack : public testing::Test {
 protected:
  // Must come before any other use of the scene: it loads the configuration, resets the scene and
  // opens the written sequence as shot 0. The ASSERT returns from this helper alone.
  void Open(const synth::Shot& shot) {
    LoadShippedConfig();
    NewScene(scene);
    ASSERT_TRUE(OpenShot(scene, 0, shot.WriteSequence(folder.Path())));
  }

  TempFolder folder;
  ParallelServer server{3};
  MrvI scene;
};

// The shot sets no size, so the factors 320 and 180 below rely on a default image of 640 by 360.
TEST_F(AutoTrack, CoversAHandHeldShotAccuratelyAsOneUndoStep) {
  constexpr int kFrames = 24;
  const synth::Shot shot({.frames = kFrames, .move = synth::Move::HandHeld});
  Open(shot);
  const std::string before = Snapshot(scene);
  ASSERT_EQ(RunAutoTrack(scene), AutoTrackResult::Done);

  std::vector<double> errors;
  int coverage[kFrames] = {}, jumpers = 0;
  for (int tracker : scene.ObjTrackers(0)) {
    // The span is half-open: first is on, end is not. The at(0) throws if a tracker has no enabled
    // span, which fails the test.
    const FrameSpan life = scene.GetTkEnabledSpans(tracker, 0, kFrames).at(0);
    const auto pixel = [&](int frame) {
      const MvPoint uv = scene.GetTkUV(tracker, frame);
      // Positions run from -1 to 1 across the image, so u = 0 lands on pixel 320 and u = 0.5 on
      // 480.
      return synth::Pixel{(uv.x + 1) * 320, (uv.y + 1) * 180};
    };
    // The reference point is taken mid-life, so drift towards either end counts as error. A life
    // of 4 to 14 picks frame 9.
    const int middle = (life.first + life.end) / 2;
    const synth::SurfacePoint point = shot.Pick(middle, pixel(middle));
    MvPoint lastMiss;
    bool jumps = false;
    for (int frame = life.first; frame < life.end; ++frame) {
      const synth::Pixel truth = shot.Project(frame, point).value();
      const MvPoint miss{pixel(frame).x - truth.x, pixel(frame).y - truth.y};
      // A jump is a change of the miss between neighbouring frames, so a constant offset is none.
      // Misses of (0.1, 0) and then (2.5, 0) differ by 2.4 pixels and count. The first frame has
      // no predecessor, hence the guard on lastMiss.
      jumps |= frame > life.first && Distance(miss, lastMiss) > 2;
      lastMiss = miss;
      errors.push_back(Length(miss));
      ++coverage[frame];
    }
    jumpers += jumps;
  }
  // The worst-covered frame decides. Passing this also ensures that errors is not empty before its
  // middle element is read.
  ASSERT_GE(std::ranges::min(coverage), 40);
  std::ranges::sort(errors);
  RecordProperty("median", std::to_string(errors[errors.size() / 2]));
  EXPECT_LT(errors[errors.size() / 2], 0.3);
  // The bound scales with the tracker count: of 200 trackers, at most 3 may jump.
  EXPECT_LT(jumpers, 0.02 * scene.Count(TRACKER));

  // One Undo has to bring back the snapshot taken before the run, so the run may not leave a
  // second step behind.
  scene.Undo();
  EXPECT_TRUE(Snapshot(scene) == before);
}

TEST_F(AutoTrack, LeavesMaskedRegionsAlone) {
  Open(synth::Shot({.width = 320, .height = 180, .frames = 12}));
  ASSERT_EQ(RunAutoTrack(scene), AutoTrackResult::Done);
  // Shows that the shot does yield trackers, so the zero after masking comes from the mask.
  EXPECT_GT(scene.Count(TRACKER), 20);
  scene.Begin();
  // Gives the shot's first spline the owner -1, which is no object. The second run must then drop
  // the first run's trackers as well as add none.
  scene.Put(-1, SPLINE, scene.GetShotSpline(0, 0), SPLINE_OBJ);
  scene.Accept("Garbage matte");
  ASSERT_EQ(RunAutoTrack(scene), AutoTrackResult::Done);
  EXPECT_EQ(scene.Count(TRACKER), 0);
}

// A moving object's matte, loaded as the object's image roto layer as an artist would, gives the object the features
// on it and leaves the camera those around it.
TEST_F(AutoTrack, AMovingObjectsMatteGivesItTheFeaturesOnIt) {
  constexpr int kFrames = 16, kWidth = 480, kHeight = 270;
  const synth::Shot shot({.width = kWidth, .height = kHeight, .frames = kFrames, .movingObject = true});
  Open(shot);
  TempFolder mattes;
  scene.Begin();
  const int object = scene.NewObject();
  const int layer =
      NewSpline(scene, 0, {.kind = SplineCreateRequest::AlphaFile, .path = shot.WriteMattes(mattes.Path())});
  SetSplineObject(scene, layer, object);
  scene.Accept("Moving object");
  ASSERT_EQ(RunAutoTrack(scene), AutoTrackResult::Done);

  // Whether a tracker is on the object, by the surface under it on the middle of its life.
  const auto onObject = [&](int tracker) {
    // Judged at mid-life with the same mapping as above, but with half of this shot's own width
    // and height as factors.
    const FrameSpan life = scene.GetTkEnabledSpans(tracker, 0, kFrames).at(0);
    const int middle = (life.first + life.end) / 2;
    const MvPoint uv = scene.GetTkUV(tracker, middle);
    return shot.Pick(middle, {(uv.x + 1) * kWidth / 2, (uv.y + 1) * kHeight / 2}).onObject;
  };
  const std::vector<int> its = scene.ObjTrackers(object), camera = scene.ObjTrackers(0);
  // Both lists need a minimum size first, since the share tests below would pass on empty lists as
  // 0 against 0.
  ASSERT_GE(its.size(), 20u);
  ASSERT_GE(camera.size(), 20u);
  // A feature on the matte's edge may sit just off the crate.
  EXPECT_GE(std::ranges::count_if(its, onObject), 0.9 * double(its.size()));
  // Of 20 camera trackers, one at most may lie on the object.
  EXPECT_LE(std::ranges::count_if(camera, onObject), 0.05 * double(camera.size()));
}

// A three-point set-up on automatic trackers outlives a fresh run: its trackers become the user's, locks and all.
// Locks like those auto-place gives its ground (full ones at points, no links) go with the rest.
TEST_F(AutoTrack, ARunAgainKeepsTheTrackersOfTheUsersCoordinateSystem) {
  Open(synth::Shot({.width = 320, .height = 180, .frames = 12}));
  ASSERT_EQ(RunAutoTrack(scene), AutoTrackResult::Done);
  ASSERT_GT(scene.Count(TRACKER), 10);
  // Each lock is an undo step of its own, made after a run, as the user's edits would be.
  const auto lock = [&](int tracker, int bits) {
    scene.Begin();
    scene.Put(bits, TRACKER, tracker, TRACKER_AXLOCK);
    scene.Accept("Lock");
  };
  // Five trackers with nothing but full locks do not count as the user's system, so the next run
  // replaces them and no lock remains.
  for (int t = 0; t < 5; ++t) lock(t, TKLOCK_XYZ);
  EXPECT_FALSE(IsUsersCoordinateSystem(scene, 0));
  ASSERT_EQ(RunAutoTrack(scene), AutoTrackResult::Done);
  for (int t = 0; t < scene.Count(TRACKER); ++t) EXPECT_EQ(scene.Get<int>(TRACKER, t, TRACKER_AXLOCK), 0) << t;

  // Unlike the five equal locks above, this mix does count as the user's coordinate system.
  const int locks[] = {TKLOCK_ANY, TKLOCK_XYZ, TKLOCK_Z | TKLOCK_ZERO};
  std::vector<std::string> names;
  for (int t = 0; t < 3; ++t) {
    lock(t, locks[t]);
    // Trackers are remembered by name because a run may renumber them.
    names.push_back(scene.GetTkName(t));
  }
  EXPECT_TRUE(IsUsersCoordinateSystem(scene, 0));
  ASSERT_EQ(RunAutoTrack(scene), AutoTrackResult::Done);
  for (int i = 0; i < 3; ++i) {
    const auto trackers = scene.ObjTrackers(0);
    const auto kept = std::ranges::find_if(trackers, [&](int t) { return scene.GetTkName(t) == names[i]; });
    ASSERT_NE(kept, trackers.end()) << names[i];
    EXPECT_EQ(scene.Get<int>(TRACKER, *kept, TRACKER_AXLOCK), locks[i]);
    // A negative blip index means the kept tracker no longer refers to a blip of the run.
    EXPECT_LT(scene.Get<int>(TRACKER, *kept, TRACKER_BLIP), 0);
  }
  // More than the three kept trackers must exist, so the run also added fresh ones.
  EXPECT_GT(scene.Count(TRACKER), 10);
}

TEST_F(AutoTrack, StopsWhenCancelled) {
  // Asks for a stop once two progress reports have come in. The counter is atomic, so reports may
  // arrive from several threads.
  struct StopSoon : Progress {
    void SetFraction(double) override { ++steps; }
    bool Cancelled() const override { return steps >= 2; }
    std::atomic<int> steps = 0;
  } progress;
  Open(synth::Shot({.width = 160, .height = 90, .frames = 20}));
  EXPECT_EQ(RunAutoTrack(scene, {.runBlips = RunInline(progress)}), AutoTrackResult::Stopped);
  // Leaves room for reports already under way when the stop is asked for, yet stays well below the
  // shot's 20 frames.
  EXPECT_LT(progress.steps, 8);
  EXPECT_EQ(scene.Count(TRACKER), 0);
  EXPECT_FALSE(scene.IsHolding());
}

class TinyShots : public AutoTrack, public testing::WithParamInterface<synth::ShotOptions> {};

// A shot with nothing to track is no failure: the run ends as Done, with no trackers.
TEST_P(TinyShots, EndWithoutTrackers) {
  Open(synth::Shot(GetParam()));
  EXPECT_EQ(RunAutoTrack(scene), AutoTrackResult::Done);
  EXPECT_EQ(scene.Count(TRACKER), 0);
}

// The third is black, and the last so narrow a view that it is flat.
INSTANTIATE_TEST_SUITE_P(
    AutoTrack, TinyShots,
    testing::Values(
        synth::ShotOptions{.width = 16, .height = 16, .frames = 12},
        synth::ShotOptions{.width = 160, .height = 90, .frames = 1},
        synth::ShotOptions{.width = 160, .height = 90, .frames = 12, .noise = 0, .exposure = 0},
        synth::ShotOptions{
            .width = 160, .height = 90, .frames = 12, .move = synth::Move::Still, .fov = 1e-4, .noise = 0}));

}  // namespace

namespace {

TEST_F(AutoTrack, TracksTheEyesOfAStereoPairAsLinkedPairs) {
  constexpr int kFrames = 12;
  // Both eyes share every option but the offset, so equal frame numbers show the same moment from
  // two places.
  const synth::Shot left(
      {.width = 320, .height = 180, .frames = kFrames, .move = synth::Move::HandHeld, .eyeOffset = -0.03});
  const synth::Shot right(
      {.width = 320, .height = 180, .frames = kFrames, .move = synth::Move::HandHeld, .eyeOffset = 0.03});
  Open(left);
  const TempFolder rightFolder;
  scene.Begin();
  const int rightCamera = scene.NewCamera(), rightShot = scene.GetObjShot(rightCamera);
  scene.Accept("Right eye");
  ASSERT_TRUE(OpenShot(scene, rightShot, right.WriteSequence(rightFolder.Path())));
  scene.Begin();
  scene.Put(STEREO_LEFT, SHOT, 0, SHOT_STEREO);
  scene.Put(STEREO_RIGHT, SHOT, rightShot, SHOT_STEREO);
  scene.Accept("Stereo");
  ASSERT_TRUE(scene.IsStereoShot(0));

  ASSERT_EQ(RunAutoTrack(scene), AutoTrackResult::Done);
  const std::vector<int> leftTrackers = scene.ObjTrackers(0);
  ASSERT_GT(leftTrackers.size(), 20u);
  int paired = 0;
  for (int tracker : leftTrackers) {
    const int partner = scene.GetTkOpposite(tracker);
    // A left tracker may stay without a partner; the share of pairs is checked after the loop.
    if (partner < 0) continue;
    ++paired;
    EXPECT_EQ(scene.GetTkObject(partner), rightCamera);
    // The right eye sits to the right, so its image of a point lies to the left, by a few pixels at most.
    const auto a = scene.GetTkValidUV(tracker, kFrames / 2), b = scene.GetTkValidUV(partner, kFrames / 2);
    if (a && b) {
      // Half the image width is 160 pixels, so 0.005 allows the right image to lie at most 0.8
      // pixels on the wrong side.
      EXPECT_LT(b->x - a->x, 0.005) << tracker;
    }
  }
  // Integer arithmetic: 21 left trackers give a bound of 15, so at least 16 must be paired.
  EXPECT_GT(paired, int(leftTrackers.size()) * 3 / 4);
  // The links between the eyes are no coordinate system of the user's: a run again replaces these trackers.
  EXPECT_FALSE(IsUsersCoordinateSystem(scene, 0));
  EXPECT_FALSE(IsUsersCoordinateSystem(scene, rightCamera));
}

TEST_F(AutoTrack, TracksA360ShotAccurately) {
  constexpr int kFrames = 16, kWidth = 640, kHeight = 320;
  const synth::Shot shot(
      {.width = kWidth, .height = kHeight, .frames = kFrames, .move = synth::Move::Pan, .pace = 3, .panoramic = true});
  Open(shot);
  scene.Begin();
  // The 360 mode is set after opening and before the run, which has to see it.
  scene.Put(1, SHOT, 0, SHOT_VRMODE);
  scene.Accept("360");
  ASSERT_TRUE(scene.IsShot360(0));
  ASSERT_EQ(RunAutoTrack(scene), AutoTrackResult::Done);
  std::vector<double> errors;
  for (int tracker : scene.ObjTrackers(0)) {
    const FrameSpan life = scene.GetTkEnabledSpans(tracker, 0, kFrames).at(0);
    const auto pixel = [&](int frame) {
      const MvPoint uv = scene.GetTkUV(tracker, frame);
      return synth::Pixel{(uv.x + 1) * kWidth / 2, (uv.y + 1) * kHeight / 2};
    };
    // Here the reference is the first frame of the life, so the errors show drift from the start.
    const synth::SurfacePoint point = shot.Pick(life.first, pixel(life.first));
    for (int frame = life.first; frame < life.end; ++frame) {
      const synth::Pixel truth = shot.Project(frame, point).value();
      errors.push_back(std::hypot(pixel(frame).x - truth.x, pixel(frame).y - truth.y));
    }
  }
  ASSERT_GT(scene.Count(TRACKER), 40);
  std::ranges::sort(errors);
  EXPECT_LT(errors[errors.size() / 2], 0.3);
}

/// The median distance in pixels of the trackers from the truth.
double MedianMiss(MrvI& scene, const synth::Shot& shot) {
  const ShotImageSize size = scene.GetShotImageSize(0);
  std::vector<double> misses;
  for (int tracker : scene.ObjTrackers(0)) {
    // Set from the first frame with a valid position; later frames are measured against that same
    // surface point.
    std::optional<synth::SurfacePoint> point;
    for (int frame = 0; frame < shot.Options().frames; ++frame) {
      const auto uv = scene.GetTkValidUV(tracker, frame);
      if (!uv) continue;
      const synth::Pixel seen{(uv->x + 1) * size.width / 2, (uv->y + 1) * size.height / 2};
      if (!point) point = shot.Pick(frame, seen);
      const synth::Pixel truth = shot.Project(frame, *point).value();
      misses.push_back(std::hypot(seen.x - truth.x, seen.y - truth.y));
    }
  }
  std::ranges::sort(misses);
  // With no trackers the result is huge, so an upper bound on the median fails instead of passing
  // on nothing.
  return misses.empty() ? 1e9 : misses[misses.size() / 2];
}

TEST_F(AutoTrack, FineTuningKeepsTrackersOnTheirFeaturesAndIsOneStep) {
  const synth::Shot shot({.width = 240, .height = 136, .frames = 10, .move = synth::Move::HandHeld});
  Open(shot);
  scene.Begin();
  // The reset comes first so that the values put after it stand.
  ResetFineTuneSettings(scene);
  // Makes the automatic run fine-tune its trackers itself, which the IsTkDone check below relies
  // on.
  scene.Put(true, SCENE, SCENE_FTUNE_AUTO);
  scene.Put(0.06, SCENE, SCENE_FTUNE_TSIZE);
  scene.Put(0.03, SCENE, SCENE_FTUNE_USRCH);
  scene.Put(0.03, SCENE, SCENE_FTUNE_VSRCH);
  scene.Accept("Fine-tune settings");
  ASSERT_EQ(RunAutoTrack(scene), AutoTrackResult::Done);
  const int trackers = scene.Count(TRACKER);
  ASSERT_GT(trackers, 20);
  for (int tracker : scene.ObjTrackers(0)) ASSERT_TRUE(scene.IsTkDone(tracker));
  EXPECT_LT(MedianMiss(scene, shot), 0.3);

  // On its own, a fine-tune is one step; a cancel takes back what it did.
  const std::string tuned = Snapshot(scene);
  ASSERT_TRUE(RunFineTune(scene, 0));
  EXPECT_EQ(scene.Count(TRACKER), trackers);
  scene.Undo();
  EXPECT_TRUE(Snapshot(scene) == tuned);
  struct StopAtOnce : Progress {
    bool Cancelled() const override { return true; }
  } stop;
  // No Undo follows: the cancelled fine-tune must itself leave the scene as it was.
  EXPECT_FALSE(RunFineTune(scene, 0, {}, stop));
  EXPECT_TRUE(Snapshot(scene) == tuned);

  // Cancelled inside a run, the fine-tune keeps the peeled trackers in the run's one step and says so.
  const int steps = scene.UndoCount();
  // The stop is handed to the fine-tune stage alone, so the blip stage runs to its end and
  // trackers exist by then.
  EXPECT_EQ(RunAutoTrack(scene, {.runFineTune = RunInline(stop)}), AutoTrackResult::FineTuneCancelled);
  EXPECT_GT(scene.Count(TRACKER), 20);
  EXPECT_EQ(scene.UndoCount(), steps + 1);
}

TEST_F(AutoTrack, CornersOfEdgesBecomeTrackersToo) {
  const synth::Shot shot({.width = 320, .height = 180, .frames = 12, .move = synth::Move::Dolly});
  Open(shot);
  scene.Begin();
  scene.Put(true, SHOT, 0, SHOT_DO_CORNERS);
  scene.Accept("Corners");
  ASSERT_EQ(RunAutoTrack(scene), AutoTrackResult::Done);
  int corners = 0;
  for (int frame = 0; frame < 12; ++frame) {
    for (const Blip& blip : FrameBlips(scene, 0, frame)) corners += (blip.type & kBlipCorner) != 0;
  }
  // More than one corner a frame on average over the 12 frames.
  EXPECT_GT(corners, 12);
  int cornerTrackers = 0;
  for (int tracker : scene.ObjTrackers(0)) {
    // A tracker names its source blip by frame and index within that frame, which leads back to
    // the blip's type.
    const auto blip = GetBlip(scene, 0, scene.Get<int>(TRACKER, tracker, TRACKER_BLFRM),
                              scene.Get<int>(TRACKER, tracker, TRACKER_BLIP));
    cornerTrackers += blip && blip->type & kBlipCorner;
  }
  EXPECT_GT(cornerTrackers, 0);
  EXPECT_LT(MedianMiss(scene, shot), 0.3);
}

}  // namespace

TEST_F(AutoTrack, ALongBlipRunLetsGoOfTheFramesItReadAndAShortOneKeepsThem) {
  // Three bytes a pixel: 160 by 90 makes 43,200 bytes a frame, the unit of the budgets below.
  constexpr int kFrames = 12, kFrameBytes = 160 * 90 * 3;
  Open(synth::Shot({.width = 160, .height = 90, .frames = kFrames}));
  ShotCache& cache = GetShotCache(scene, 0);
  const auto cachedFrames = [&] {
    int count = 0;
    for (int frame = 0; frame < kFrames; ++frame) count += cache.IsFrameCached(frame);
    return count;
  };
  // The run's frames take a tenth of this budget, then 40 % of the second.
  for (const auto& [budgetFrames, kept] : {std::pair(10 * kFrames, kFrames), {kFrames * 10 / 4, 1}}) {
    // Empties the cache so that frames from the previous pass are not counted.
    cache.Fetcher()->Cache().Clear();
    FrameCacheRegistry::Instance().SetLimit(int64_t(budgetFrames) * kFrameBytes);
    // Loads frame 3 ahead of the run. With a budget of 30 frames it is the one frame left
    // afterwards; with 120 all 12 stay.
    cache.GetImage(3);
    scene.MondoBegin();
    FindBlips(scene, 0, 0, kFrames - 1);
    EXPECT_FALSE(FrameBlips(scene, 0, kFrames - 1).empty());
    // Drops the blips, so the second budget starts from the same scene.
    scene.MondoCancel();
    EXPECT_EQ(cachedFrames(), kept) << budgetFrames;
    EXPECT_TRUE(cache.IsFrameCached(3)) << "a frame held before the run stays";
  }
}

// A shot whose first frame can't be read: the run starts all the same and finds the blips of the frames it can read.
TEST_F(AutoTrack, ABlipRunOverAMissingFirstFrameFindsTheOthers) {
  constexpr int kFrames = 6;
  LoadShippedConfig();
  NewScene(scene);
  // Written here instead of through Open because the path of the first frame is needed to delete
  // it.
  const std::string first = synth::Shot({.width = 160, .height = 90, .frames = kFrames}).WriteSequence(folder.Path());
  ASSERT_TRUE(OpenShot(scene, 0, first));
  // Deleted after opening, and the cache is cleared next, so frame 0 cannot be served from memory.
  ASSERT_TRUE(std::filesystem::remove(first));
  GetShotCache(scene, 0).Fetcher()->Cache().Clear();
  scene.MondoBegin();
  FindBlips(scene, 0, 0, kFrames - 1);
  EXPECT_TRUE(FrameBlips(scene, 0, 0).empty());
  EXPECT_FALSE(FrameBlips(scene, 0, kFrames - 1).empty());
  scene.MondoCancel();
}

// A blip run empties a skipped frame's list: the blips it held came from an earlier run, and once the frame is used
// again its old blips would be linked to the new run's neighbours. Unskipped, it finds its blips afresh.
TEST_F(AutoTrack, ABlipRunEmptiesASkippedFrameSoThatUnskippingItFindsItsBlipsAfresh) {
  constexpr int kFrames = 6, kSkipped = 3;
  Open(synth::Shot({.width = 160, .height = 90, .frames = kFrames, .move = synth::Move::HandHeld}));
  scene.MondoBegin();
  ASSERT_TRUE(FindAndLinkBlips(scene, 0, 0, kFrames - 1));
  ASSERT_FALSE(FrameBlips(scene, 0, kSkipped).empty());
  ToggleSkipFrame(scene, 0, kSkipped);
  // A new smallest size marks the second search: blips of the old size on the skipped frame can
  // then be told from fresh ones.
  const int oldSize = scene.Get<int>(SHOT, 0, SHOT_BLIPAR, SHOT_BLIPAR_SMLSIZE), newSize = oldSize + 4;
  scene.Put(newSize, SHOT, 0, SHOT_BLIPAR, SHOT_BLIPAR_SMLSIZE);
  ASSERT_TRUE(FindAndLinkBlips(scene, 0, 0, kFrames - 1));
  // The frame keeps a list, but an empty one, which differs from having no list.
  EXPECT_TRUE(HasBlipList(scene, 0, kSkipped));
  EXPECT_TRUE(FrameBlips(scene, 0, kSkipped).empty());

  // No search is called after this, so the toggle itself must find the frame's blips and link them
  // to both neighbours.
  ToggleSkipFrame(scene, 0, kSkipped);
  int stale = 0, small = 0, linked = 0;
  for (const Blip& blip : FrameBlips(scene, 0, kSkipped)) {
    stale += blip.size == oldSize;
    small += blip.size == newSize;
    // Counts a blip only if it is linked both ways, to frame 2 and to frame 4.
    linked += blip.previous >= 0 && blip.following >= 0;
  }
  EXPECT_EQ(stale, 0);
  EXPECT_GT(small, 20);
  EXPECT_GT(linked, small / 2);
  scene.MondoCancel();
}
