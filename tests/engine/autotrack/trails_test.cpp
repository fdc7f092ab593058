#include <atomic>
#include <cmath>
#include <mutex>
#include <numbers>
#include <optional>
#include <vector>

#include "core/base/log.h"
#include "core/base/parallel.h"
#include "core/base/random.h"
#include "core/base/strings.h"
#include "engine/autotrack/auto_track.h"
#include "engine/autotrack/blips/blips.h"
#include "engine/autotrack/trails/coarse_motion.h"
#include "engine/autotrack/trails/frame_turn.h"
#include "engine/autotrack/trails/linking.h"
#include "engine/autotrack/trails/peel_state.h"
#include "engine/autotrack/trails/peeling.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "support/scene/scene_snapshot.h"
#include "support/scene/shipped_config.h"
#include "support/scene/test_scene.h"

namespace {

constexpr int kFrames = 30;

class Trails : public SceneTest {
 protected:
  Trails() {
    LoadShippedConfig("config 'test'\nsmat 0.06\nmtkl 4\nMtkc 100\nmcov 1\npfsz 2\n");
    SetShotLength(0, kFrames);
    SetMotionProfile(scene, 0, FourCC("test"));
    for (int i = 0; i < 8; ++i) AddFeature(0, {-0.8 + 0.2 * i, 0.8}, 0, kFrames - 1);
  }

  void AddFeature(int object, MvPoint uv, int first, int last, MvPoint velocity = {0.002, 0}) {
    for (int frame = first; frame <= last; ++frame) {
      const MvPoint at = uv + velocity * frame;
      AppendBlip(scene, scene.GetObjShot(object), frame,
                 {.u = float(at.x), .v = float(at.y), .type = kBlipBright, .obj = int16_t(object)});
    }
  }

  /// The frames of the trackers above the steady row, as "first-last".
  std::string LinkAndPeel() {
    LinkShot(scene, 0, 0, kFrames - 1);
    PeelTrackers(scene, 0);
    std::string text;
    for (int tracker : scene.ObjTrackers(0)) {
      for (const FrameSpan& span : scene.GetTkEnabledSpans(tracker, 0, kFrames)) {
        if (scene.GetTkUV(tracker, span.first).y < 0.7) text += StringPrintf("%d-%d ", span.first, span.end - 1);
      }
    }
    return text;
  }
};

TEST_F(Trails, AreCutAtJumpsAndMendedAtSpikes) {
  AddFeature(0, {0, 0}, 0, 14);
  AddFeature(0, {0.04, 0}, 15, 29);
  AddFeature(0, {-0.5, 0}, 2, 9);
  AddFeature(0, {-0.47, 0}, 10, 10);
  AddFeature(0, {-0.5, 0}, 11, 20);
  AddFeature(0, {0.54, 0}, 5, 5);
  AddFeature(0, {0.5, 0}, 6, 12);
  AddFeature(0, {0.8, 0}, 5, 7);
  scene.Accept("Blips");
  const std::string before = Snapshot(scene);
  scene.Begin();
  EXPECT_EQ(LinkAndPeel(), "0-14 2-20 6-12 15-29 ");
  const int spiked = 9;
  EXPECT_NEAR(scene.GetTkUV(spiked, 10).x, -0.48, 1e-5);
  EXPECT_EQ(scene.GetTkType(spiked), TKTYPE_WHITE_SPOT);
  EXPECT_EQ(GetBlip(scene, 0, 10, 9)->trk, scene.GetTkUid(spiked));
  scene.Cancel();
  EXPECT_EQ(Snapshot(scene), before);
}

TEST_F(Trails, PassOverSkippedFramesAndComeBack) {
  AddFeature(0, {0, 0}, 10, 16);
  LinkShot(scene, 0, 0, kFrames - 1);
  ToggleSkipFrame(scene, 0, 12);
  const int skipping = TrackerFromBlip(scene, 0, 14, 8);
  EXPECT_EQ(scene.Get<int>(TRACKER, skipping, TRACKER_BLFRM), 10);
  EXPECT_EQ(scene.Count(TRACKER, skipping, TRACKER_KEY), 6);
  EXPECT_FALSE(scene.GetTkValidUV(skipping, 12));
  ClearSkipFrames(scene, 0);
  EXPECT_EQ(scene.Count(TRACKER, TrackerFromBlip(scene, 0, 14, 8), TRACKER_KEY), 7);
}

TEST_F(Trails, MakeTheSameTrackerFromAnyOfTheirBlips) {
  AddFeature(0, {0, 0}, 10, 16);
  LinkShot(scene, 0, 0, kFrames - 1);
  scene.Put(2, SHOT, 0, SHOT_PRECHAN);  // green, which trackers number 1
  const int fromStart = TrackerFromBlip(scene, 0, 10, 8), fromMiddle = TrackerFromBlip(scene, 0, 13, 8);
  for (const int tracker : {fromStart, fromMiddle}) {
    EXPECT_EQ(scene.Get<int>(TRACKER, tracker, TRACKER_BLFRM), 10);
    EXPECT_EQ(scene.Get<int>(TRACKER, tracker, TRACKER_BLIP), 8);
    EXPECT_EQ(scene.Get<int>(TRACKER, tracker, TRACKER_CHANNEL), 1);
    EXPECT_EQ(scene.Count(TRACKER, tracker, TRACKER_KEY), 7);
    EXPECT_FALSE(scene.TkEnabled(tracker, 9));
    EXPECT_TRUE(scene.TkEnabled(tracker, 16));
    EXPECT_FALSE(scene.TkEnabled(tracker, 17));
    EXPECT_NEAR(scene.GetTkUV(tracker, 13).x, 0.026, 1e-6);
    const auto size = scene.GetListDefault<GenKey>(TRACKER, tracker, TRACKER_SIZE);
    const double width = 2.0 * scene.GetShotSmallBlipSize(0) / scene.GetShotImageSize(0).width;
    ASSERT_GT(width, 0);
    ASSERT_LT(width, 1);
    EXPECT_DOUBLE_EQ(size.value[0], width);
    EXPECT_DOUBLE_EQ(size.value[1], width * scene.GetShotAspect(0));
  }
  EXPECT_EQ(GetBlip(scene, 0, 16, 8)->trk, scene.GetTkUid(fromMiddle));

  // No blip: an empty tracker, switched off where it starts.
  const int empty = TrackerFromBlip(scene, 0, 5, -1);
  EXPECT_EQ(scene.Get<int>(TRACKER, empty, TRACKER_BLIP), -1);
  EXPECT_EQ(scene.Get<int>(TRACKER, empty, TRACKER_BLFRM), 5);
  EXPECT_EQ(scene.Count(TRACKER, empty, TRACKER_KEY), 0);
  EXPECT_FALSE(scene.TkEnabled(empty, 5));
}

TEST_F(Trails, TrackersGiveTheCoarseMotionByTheirMeansAndTurn) {
  ClearBlips(scene, 0);
  const auto addTracker = [&](MvPoint before, MvPoint after) {
    const int tracker = scene.NewTracker(0);
    scene.Put(1, TRACKER, tracker, TRACKER_SHOWN);
    scene.SetTkEnabled(tracker, 0, true);
    scene.SetTkPos(tracker, 4, TK_TRACKED | TK_ENABLED | TK_VALID, before, true);
    scene.SetTkPos(tracker, 5, TK_TRACKED | TK_ENABLED | TK_VALID, after, true);
  };
  addTracker({0.1, 0.1}, {0.15, 0.05});
  CoarseEstimator estimator(scene);
  EXPECT_EQ(estimator.Estimate(0, 0, 4, 5), 1) << "from trackers";
  const CoarseCoef one = estimator.Result();
  EXPECT_EQ(one.kind, CoarseCoef::kTranslation);
  EXPECT_NEAR(one.a[0], 0.05, 1e-6);
  EXPECT_NEAR(one.b[0], -0.05, 1e-6);

  // A second tracker: the pair turns a quarter turn about its mean (0.2, 0.1), which moves to (0.25, 0.05).
  addTracker({0.3, 0.1}, {0.25, 0.15});
  scene.SetTkPos(0, 5, TK_TRACKED | TK_ENABLED | TK_VALID, {0.25, -0.05}, true);
  EXPECT_EQ(estimator.Estimate(0, 0, 4, 5), 1);
  const CoarseCoef turn = estimator.Result();
  ASSERT_EQ(turn.kind, CoarseCoef::kAffine);
  EXPECT_NEAR(turn.a[1], 0, 1e-6);
  EXPECT_NEAR(turn.a[2], -1, 1e-6);
  EXPECT_NEAR(turn.b[1], 1, 1e-6);
  const MvPoint moved = ApplyMotionEstimate(turn, {0.3, 0.1});
  EXPECT_NEAR(moved.x, 0.25, 1e-6);
  EXPECT_NEAR(moved.y, 0.15, 1e-6);

  CoarseCoef identity{.kind = CoarseCoef::kQuadratic};
  identity.a[1] = identity.b[2] = 1;
  // Positions are single precision: the identity gives back the position as a float.
  EXPECT_EQ(ApplyMotionEstimate(identity, {0.4, -0.3}).x, double(0.4f));
  EXPECT_EQ(ApplyMotionEstimate(identity, {0.4, -0.3}).y, double(-0.3f));
  // The quadratic products are single precision too: 0.1f squared in floats is not 0.1f squared in doubles.
  CoarseCoef squares{.kind = CoarseCoef::kQuadratic};
  squares.a[3] = 1;
  EXPECT_EQ(ApplyMotionEstimate(squares, {0.1, 0}).x, double(0.1f * 0.1f));
  EXPECT_NE(double(0.1f * 0.1f), double(0.1f) * double(0.1f));
}

TEST_F(Trails, BlipsGiveTheCoarseMotionWhenTheObjectHasNoTrackers) {
  // Anchors are the ten strongest blips, partners twenty more; three supports make a candidate.
  LoadShippedConfig(
      "config 'blip'\nenac 1\nn1st 10\nn2nd 20\nm1st 3\nmmat 4\nmxad 8\nadjd 0.3\ncdis 2\nmpan 0.2\nrctr 0.9\n"
      "bbsz 8\nbmat 0.05\nbmar 0.01\n");
  SetMotionProfile(scene, 0, FourCC("blip"));
  ClearBlips(scene, 0);
  const MvPoint shift{0.031, -0.017};
  RRand48 random(7);
  for (int i = 0; i < 24; ++i) {
    const MvPoint at{1.6 * random.NextUniform() - 0.8, 1.6 * random.NextUniform() - 0.8};
    const uint16_t amplitude = uint16_t(1000 - 20 * i);
    for (const auto& [frame, uv] : {std::pair{4, at}, {5, at + shift}})
      AppendBlip(
          scene, 0, frame,
          {.u = float(uv.x), .v = float(uv.y), .type = kBlipBright, .size = 8, .amplitude = amplitude, .obj = 0});
  }
  CoarseEstimator estimator(scene);
  EXPECT_EQ(estimator.Estimate(0, 0, 4, 5), 0) << "blips were matched";
  ASSERT_EQ(estimator.Result().kind, CoarseCoef::kTranslation);
  EXPECT_NEAR(estimator.Result().a[0], shift.x, 1e-6);
  EXPECT_NEAR(estimator.Result().b[0], shift.y, 1e-6);
  EXPECT_EQ(estimator.anchorCount, 10);

  // Beyond the largest displacement there is no candidate; without blip matching there is no estimate.
  LoadShippedConfig(
      "config 'blip'\nenac 1\nn1st 10\nn2nd 20\nm1st 3\nmmat 4\nmxad 8\nadjd 0.3\ncdis 2\nmpan 0.01\nrctr 0.9\n");
  EXPECT_EQ(estimator.Estimate(0, 0, 4, 5), 0);
  EXPECT_EQ(estimator.Result().kind, CoarseCoef::kNone);
  LoadShippedConfig("config 'blip'\nenac 0\n");
  EXPECT_EQ(estimator.Estimate(0, 0, 4, 5), 1);
  EXPECT_EQ(estimator.Result().kind, CoarseCoef::kNone);
}

TEST_F(Trails, ArePeeledPastTheCountOnlyForFramesShortOfTrackers) {
  ClearBlips(scene, 0);
  AddFeature(0, {0, 0}, 0, 15);
  AddFeature(0, {0.3, 0}, 0, 12);
  AddFeature(0, {0.6, 0}, 15, 22);
  scene.Put(1, OBJECT, 0, OBJ_LINKPAR, OBJ_LINKPAR_MAXTRKCNT);
  // After the one wanted, 15-22 fills frames short of trackers. The step that took it still found some, and a trail
  // reaching them, so one more step starts, which takes the best of the rest although it covers no such frame; then
  // the step before found no trail covering one, and the peel ends.
  EXPECT_EQ(LinkAndPeel(), "0-12 0-15 15-22 ");
}

TEST_F(Trails, OfTwoEyesBecomeLinkedPairs) {
  ClearBlips(scene, 0);
  const int right = AddRightEye();
  SetMotionProfile(scene, right, FourCC("test"));
  AddFeature(0, {0, 0}, 0, 29);
  AddFeature(0, {0.5, 0}, 0, 29);
  AddFeature(right, {0.03, 0}, 0, 9);
  AddFeature(right, {0.03, 0}, 20, 29);
  EXPECT_EQ(LinkAndPeel(), "0-29 ");
  ASSERT_EQ(scene.Count(TRACKER), 2);
  EXPECT_EQ(scene.GetTkName(1), "Tracker1R");
  EXPECT_EQ(scene.GetTkOpposite(0), 1);
  EXPECT_EQ(scene.GetTkEnabledSpans(1, 0, kFrames), (std::vector<FrameSpan>{{0, 10}, {20, 30}}));
}

TEST_F(Trails, OfTwoEyesListThePairsToTheEndOfTheRange) {
  ClearBlips(scene, 0);
  const int right = AddRightEye(), rightShot = scene.GetObjShot(right);
  SetMotionProfile(scene, right, FourCC("test"));
  AddFeature(0, {0, 0}, 0, kFrames - 1);
  AddFeature(right, {0.03, 0}, 0, kFrames - 1);
  for (int shot : {0, rightShot}) scene.Put(char(1), SHOT, shot, SHOT_SKIPFRAME, kFrames - 1);
  LinkFrames(scene, 0, rightShot, 0, kFrames - 1);
  for (int shot : {0, rightShot}) {
    ASSERT_TRUE(scene.Has(SHOT, shot, SHOT_XBINDEX, kFrames - 1)) << "the skipped last frame still has its list";
    EXPECT_TRUE(scene.Array<int>(DT_INTARR, SHOT, shot, SHOT_XBINDEX, kFrames - 1).empty());
    EXPECT_EQ(scene.Array<int>(DT_INTARR, SHOT, shot, SHOT_XBINDEX, 5).size(), 1u);
  }
  EXPECT_EQ(scene.Array<int>(DT_INTARR, SHOT, 0, SHOT_XBINDEX, 5)[0], 0);
}

// Numbering goes on from the highest "Tracker<n>" already there; with the left eye dominant (Center-Left) the right
// tracker holds the link, locked to its partner on all three axes and pegged, its other lock bits kept.
TEST_F(Trails, OfTwoEyesAreNumberedOnAndLinkedFromTheOtherEye) {
  ClearBlips(scene, 0);
  const int right = AddRightEye();
  SetMotionProfile(scene, right, FourCC("test"));
  scene.Put(2, SHOT, 0, SHOT_STDOMIN);
  for (const char* name : {"Tracker12", "Tracker7L", "Tracker-40"}) scene.SetTkName(scene.NewTracker(0), name);
  AddFeature(0, {0, 0}, 0, 29);
  AddFeature(right, {0.03, 0}, 0, 29);
  LinkShot(scene, 0, 0, kFrames - 1);
  PeelTrackers(scene, 0);
  ASSERT_EQ(scene.Count(TRACKER), 5);
  EXPECT_EQ(scene.GetTkName(3), "Tracker13L");
  EXPECT_EQ(scene.GetTkName(4), "Tracker13R");
  EXPECT_EQ(scene.Get<int>(TRACKER, 4, TRACKER_LINK), 3);
  EXPECT_EQ(scene.Get<int>(TRACKER, 4, TRACKER_AXLOCK) & 0x1F, 0x17);
  EXPECT_LT(scene.Get<int>(TRACKER, 3, TRACKER_LINK), 0);
  EXPECT_EQ(scene.GetTkOpposite(3), 4);
}

// Every peel leaves one "AutoTrack" record; a blip run just before it adds its times.
TEST_F(Trails, EveryPeelLeavesAUsageRecord) {
  std::vector<std::vector<std::pair<std::string, std::string>>> records;
  auto& recorder = AutoTrackRecorder();
  const auto saved = recorder;
  recorder = [&](const AutoTrackStatistics& statistics) { records.push_back(AutoTrackRecordProperties(statistics)); };
  std::vector<std::string> lines;
  std::mutex linesMutex;
  SetStatusLineSink([&](const std::string& text) {
    const std::lock_guard lock(linesMutex);
    lines.push_back(text);
  });
  LinkShot(scene, 0, 0, kFrames - 1);
  ReportBlipTimes(kFrames, 2, 0.5);
  PeelTrackers(scene, 0);
  // The status line now holds the blip run's and the peel's times; another line in between leaves only the peel's.
  LogInfo("Something else");
  scene.Put(0, OBJECT, 0, OBJ_LINKPAR, OBJ_LINKPAR_MAXTRKCNT);
  PeelTrackers(scene, 0);
  SetStatusLineSink(nullptr);
  // Without a status line nothing is logged and no blip times are read.
  PeelTrackers(scene, 0);
  recorder = saved;
  ASSERT_EQ(records.size(), 3u);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(lines[1].starts_with("Blipping: 2.000 sec (15.0 fps), Linking: 0.500 sec, Peel: ")) << lines[1];
  EXPECT_TRUE(lines[3].starts_with("Peel: ")) << lines[3];
  const auto names = [](const auto& record) {
    std::string text;
    for (const auto& [name, value] : record) text += name + "=" + (name == "PeelSec" ? "t" : value) + " ";
    return text;
  };
  EXPECT_EQ(names(records[0]), "NFrames=30 NTrackers=8 BlippingSec=2 FramesPerSec=15 LinkingSec=0.5 PeelSec=t ");
  EXPECT_EQ(names(records[1]), "NFrames=30 NTrackers=0 PeelSec=t ") << "no blip run before it, and nothing wanted";
  EXPECT_EQ(names(records[2]), "NFrames=30 NTrackers=0 PeelSec=t ");
}

TEST_F(Trails, OfTheShippedProfileEndRatherThanTakeARivalBesideThem) {
  // At frame 10 a second blip stands next to where the feature was, nearer than the feature itself now is.
  ClearBlips(scene, 0);
  SetMotionProfile(scene, 0, FourCC("ccf1"));
  AddFeature(0, {0, 0}, 0, 19, {0.008, 0});
  AddFeature(0, {0.0725, 0.0003}, 10, 10, {});
  LinkShot(scene, 0, 0, kFrames - 1);
  EXPECT_EQ(GetBlip(scene, 0, 9, 0)->following, -1);
  EXPECT_EQ(GetBlip(scene, 0, 10, 1)->previous, -1);
  EXPECT_EQ(GetBlip(scene, 0, 11, 0)->previous, 0);
}

TEST_F(Trails, FollowLongStepsByTheCoarseEstimate) {
  ClearBlips(scene, 0);
  SetMotionProfile(scene, 0, FourCC("ccf2"));
  RRand48 random(5);
  for (int i = 0; i < 20; ++i)
    AddFeature(0, {random.NextUniform() - 0.7, random.NextUniform() - 0.5}, 0, 1, {0.15, -0.1});
  LinkShot(scene, 0, 0, 1);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(GetBlip(scene, 0, 1, i)->previous, i);
  EXPECT_NEAR(scene.Get<MvPoint>(SHOT, 0, SHOT_AVGVEL, 1).x, 0.15, 1e-5);
}

/// Spots scattered at least 0.05 apart over a picture that turns about its centre by each of `turns` (degrees) in
/// turn and shifts by `shift`, in true proportions; blip i of every frame is feature i. Returns the number of features.
int AddTurningFeatures(MrvI& scene, const std::vector<double>& turns, MvPoint shift) {
  const double aspect = scene.GetShotAspect(0);
  RRand48 random(11);
  std::vector<MvPoint> features;
  while (features.size() < 120) {
    const MvPoint at{random.NextUniform() - 0.5, random.NextUniform() - 0.5};
    if (Length(at) < 0.5 && std::ranges::none_of(features, [&](MvPoint other) { return Distance(at, other) < 0.05; }))
      features.push_back(at);
  }
  double angle = 0;
  for (int frame = 0; frame <= int(turns.size()); ++frame) {
    if (frame > 0) angle += turns[frame - 1] * std::numbers::pi / 180;
    for (const MvPoint& feature : features) {
      const MvPoint at = MvPoint{std::cos(angle) * feature.x - std::sin(angle) * feature.y,
                                 std::sin(angle) * feature.x + std::cos(angle) * feature.y} +
                         shift * double(frame);
      AppendBlip(scene, 0, frame, {.u = float(at.x), .v = float(at.y * aspect), .type = kBlipBright, .obj = 0});
    }
  }
  return int(features.size());
}

/// A fresh shot without blips, tracked with a profile that predicts no motion and, with `followTurns`, follows turns.
void UseRollProfile(MrvI& scene, bool followTurns) {
  ClearBlips(scene, 0);
  LoadShippedConfig(StringPrintf(
      "config 'roll'\nmest 0\nsmat 0.02\nsmar 0.005\nmtkl 4\nMtkc 200\nmcov 1\npfsz 2\nrlnk %d\n", int(followTurns)));
  SetMotionProfile(scene, 0, FourCC("roll"));
}

// A camera rolled about its lens axis moves points unevenly across the picture, and by more than a link's radius,
// and a roll that speeds up for a frame gives each point a step of its own: a profile that follows turns links and
// keeps the trails all the same, one that doesn't links next to nothing.
TEST_F(Trails, OfAProfileThatFollowsTurnsFollowARoll) {
  for (const bool followTurns : {false, true}) {
    SCOPED_TRACE(followTurns ? "following turns" : "without");
    UseRollProfile(scene, followTurns);
    const std::vector<double> turns = {16, 16, 35, 16, 16};
    const int features = AddTurningFeatures(scene, turns, {0.02, -0.01});
    const int last = int(turns.size());
    LinkShot(scene, 0, 0, last);
    int linked = 0;
    for (int frame = 1; frame <= last; ++frame)
      for (int i = 0; i < features; ++i) linked += GetBlip(scene, 0, frame, i)->previous == i;
    PeelTrackers(scene, 0);
    int whole = 0;
    for (int tracker : scene.ObjTrackers(0))
      whole += scene.GetTkValidUV(tracker, 0).has_value() && scene.GetTkValidUV(tracker, last).has_value();
    if (followTurns) {
      EXPECT_GE(linked, 0.95 * features * last);
      EXPECT_GE(whole, 0.9 * features);
    } else {
      EXPECT_LE(linked, 0.1 * features * last);
      EXPECT_EQ(whole, 0);
    }
  }
}

// A turn the areal map follows is left to it: the links are those of a profile that doesn't follow turns.
TEST_F(Trails, OfAProfileThatFollowsTurnsLinkASmallTurnAsAnyOther) {
  std::vector<std::vector<int>> links;
  for (const bool followTurns : {false, true}) {
    UseRollProfile(scene, followTurns);
    const int features = AddTurningFeatures(scene, {1.5, -1.5, 3}, {0.004, 0.002});
    LinkShot(scene, 0, 0, 3);
    std::vector<int>& previous = links.emplace_back();
    for (int frame = 1; frame <= 3; ++frame)
      for (int i = 0; i < features; ++i) previous.push_back(GetBlip(scene, 0, frame, i)->previous);
  }
  EXPECT_EQ(links[0], links[1]);
  EXPECT_GT(std::ranges::count_if(links[1], [](int previous) { return previous >= 0; }), 0);
}

TEST_F(Trails, TurnAndShiftOfTheWholePictureAreFoundOnEveryTurnOfTheCircle) {
  const double aspect = scene.GetShotAspect(0);
  for (const double degrees : {0.0, 23.0, -90.0, 179.0}) {
    SCOPED_TRACE(degrees);
    ClearBlips(scene, 0);
    AddTurningFeatures(scene, {degrees}, {0.1, -0.05});
    const std::optional<FrameTurn> turn = FindFrameTurn(FrameBlips(scene, 0, 0), FrameBlips(scene, 0, 1), aspect);
    ASSERT_TRUE(turn);
    EXPECT_NEAR(std::remainder(turn->angle * 180 / std::numbers::pi - degrees, 360), 0, 1.5);
    EXPECT_NEAR(turn->shift.x, 0.1, 0.02);
    EXPECT_NEAR(turn->shift.y, -0.05 * aspect, 0.02);
  }
  // Two frames of unrelated spots agree on no turn.
  ClearBlips(scene, 0);
  RRand48 random(3);
  for (int frame = 0; frame < 2; ++frame)
    for (int i = 0; i < 10; ++i)
      AppendBlip(scene, 0, frame,
                 {.u = float(2 * random.NextUniform() - 1),
                  .v = float(2 * random.NextUniform() - 1),
                  .type = kBlipBright,
                  .obj = 0});
  EXPECT_FALSE(FindFrameTurn(FrameBlips(scene, 0, 0), FrameBlips(scene, 0, 1), aspect));
}

// One object's selection scores again only the trails whose last score, grown by the rises of the empty cell's reward
// and of the shortfall weight since, could still reach the best: it picks what scoring every trail at every step in
// list order picks, past the wanted count too.
TEST_F(Trails, ArePickedByTheirBoundsAsByScoringEveryTrail) {
  class EveryTrail final : public PeelScoringTask {
   public:
    explicit EveryTrail(const PeelState& state) : state_(state) {}

   private:
    void Measure(int trail, double& score, double& error, bool& covering) const override {
      const PeelTrail& candidate = state_.trails[size_t(trail)];
      score = state_.Score(candidate);
      error = candidate.error;
      covering = state_.IsCovering(candidate);
    }
    const PeelState& state_;
  };
  ClearBlips(scene, 0);
  RRand48 random(11);
  for (int i = 0; i < 150; ++i) {
    const int first = int(random.NextUniform() * (kFrames - 2)), last = first + 1 + int(random.NextUniform() * 12);
    AddFeature(0, {1.8 * random.NextUniform() - 0.9, 1.6 * random.NextUniform() - 0.8}, first,
               std::min(last, kFrames - 1));
  }
  scene.Put(30, OBJECT, 0, OBJ_LINKPAR, OBJ_LINKPAR_MAXTRKCNT);
  scene.Put(12, OBJECT, 0, OBJ_LINKPAR, OBJ_LINKPAR_MINTRKPERFRM);
  LinkShot(scene, 0, 0, kFrames - 1);
  PeelState bounded(scene), every(scene);
  bounded.Init(0);
  bounded.CountTrackerCoverage();
  bounded.ExtractTrails();
  every.Init(0);
  every.CountTrackerCoverage();
  every.trails = bounded.trails;
  const auto select = [](PeelState& state, PeelScoringTask& scoring) {
    PeelState* const eyes[] = {&state};
    return SelectPeelCandidates(eyes, int(state.trails.size()), scoring,
                                [&](int trail) { state.Cover(state.trails[size_t(trail)]); });
  };
  PeelEvalTask boundedScoring(bounded);
  EveryTrail everyScoring(every);
  ASSERT_TRUE(boundedScoring.Bounded());
  const std::vector<int> picked = select(bounded, boundedScoring);
  EXPECT_EQ(picked, select(every, everyScoring));
  EXPECT_GT(picked.size(), 30u);
}

TEST(PeelPick, TakesTheHighestScoreThenTheSmallerErrorAndNeverANumberThatIsNone) {
  const double nan = std::nan("");
  struct Case {
    std::vector<std::pair<double, double>> offers;  // score, error, in list order
    int best;
  };
  const Case cases[] = {
      {{{1, 5}, {2, 9}, {2, 9}}, 1},  // equal score and error: the earlier stays
      {{{2, 9}, {2, 3}}, 1},          // equal score: the smaller error
      {{{0, 100}, {0, 150}}, -1},     // nothing beats score 0 with error 100: the loop ends
      {{{0, 99}}, 0},                 // a zero score with a smaller error still wins
      {{{nan, 1}, {1, 1}}, 1},        // a score that is no number never wins
      {{{1, 1}, {1, nan}}, 0},        // an error that is no number loses the tie
      {{{1, nan}, {3, nan}}, 1},      // but not a higher score
      {{{1, nan}, {1, 4}}, 1},        // and loses the tie also when it came first
  };
  for (const Case& test : cases) {
    PeelPick pick;
    for (int i = 0; i < int(test.offers.size()); ++i) pick.Offer(i, test.offers[i].first, test.offers[i].second);
    EXPECT_EQ(pick.best, test.best) << test.offers.size() << " " << test.offers[0].first;
  }
}

}  // namespace

namespace {

// A cancel stops linking at the frame it comes, with or without workers; the later frames keep their old links.
TEST_F(Trails, StopLinkingFrameByFrameWhenCancelled) {
  for (const int workers : {0, 3}) {
    std::optional<ParallelServer> server;
    if (workers) server.emplace(workers);
    ClearBlips(scene, 0);
    AddFeature(0, {0, 0}, 0, kFrames - 1);
    struct StopAfter : Progress {
      void SetFraction(double) override { ++steps; }
      bool Cancelled() const override { return steps >= 3; }
      std::atomic<int> steps = 0;
    } progress;
    EXPECT_FALSE(LinkFrames(scene, 0, 0, 0, kFrames - 1, progress));
    int linked = 0;
    for (int frame = 0; frame < kFrames; ++frame) linked += GetBlip(scene, 0, frame, 0)->previous >= 0;
    // Workers already matching when the third frame is done may finish theirs.
    EXPECT_GE(linked, 3) << workers;
    EXPECT_LE(linked, 3 + workers) << workers;
    EXPECT_EQ(GetBlip(scene, 0, kFrames - 1, 0)->previous, -1) << workers;
  }
}

// A frame without blips links as an empty one; outside a whole-tree transaction it is given an empty list, which
// an undo takes back.
TEST_F(Trails, GiveAFrameWithoutBlipsAnEmptyListOutsideAWholeTreeTransaction) {
  ClearBlips(scene, 0);
  AddFeature(0, {0, 0}, 0, 3);
  AddFeature(0, {0, 0}, 6, 9);
  scene.Accept("Blips");
  for (const bool wholeTree : {true, false}) {
    wholeTree ? scene.MondoBegin() : scene.Begin();
    LinkShot(scene, 0, 0, 9);
    EXPECT_NE(HasBlipList(scene, 0, 4), wholeTree);
    EXPECT_NE(HasBlipList(scene, 0, 5), wholeTree);
    EXPECT_TRUE(FrameBlips(scene, 0, 5).empty());
    EXPECT_EQ(GetBlip(scene, 0, 3, 0)->following, -1);
    EXPECT_EQ(GetBlip(scene, 0, 7, 0)->previous, 0);
    wholeTree ? scene.MondoAccept("Link") : scene.Accept("Link");
    scene.Undo();
    EXPECT_FALSE(HasBlipList(scene, 0, 5)) << wholeTree;
  }
}

// Linking names each frame it links, in frame order, with or without workers; a skipped frame is not linked.
TEST_F(Trails, NameTheFramesTheyLinkInOrder) {
  ToggleSkipFrame(scene, 0, 12);
  std::vector<int> expected;
  for (int frame = 1; frame < kFrames; ++frame)
    if (frame != 12) expected.push_back(frame);
  for (const int workers : {0, 3}) {
    std::optional<ParallelServer> server;
    if (workers) server.emplace(workers);
    struct Frames : Progress {
      void SetCurrentFrame(int frame) override { frames.push_back(frame); }
      std::vector<int> frames;
    } progress;
    LinkShot(scene, 0, 0, kFrames - 1, progress);
    EXPECT_EQ(progress.frames, expected) << workers;
  }
}

}  // namespace
