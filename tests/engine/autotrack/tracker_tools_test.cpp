#include <algorithm>

#include "core/base/parallel.h"
#include "core/prefs/preset_store.h"
#include "engine/autotrack/tools/add_many.h"
#include "engine/autotrack/tools/cleanup.h"
#include "engine/autotrack/tools/coalesce.h"
#include "engine/autotrack/tools/erratic.h"
#include "engine/autotrack/tools/solved_views.h"
#include "engine/lens/object_lens_queries.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/interface_state.h"
#include "support/core/shot_renderer.h"
#include "support/scene/test_scene.h"

namespace {

constexpr int kFrames = 40, kGood = 40;

Vector ToScene(synth::Vec3 v) { return {v.x, v.y, v.z}; }

/// A solved camera with exact automatic trackers.
class TrackerTools : public SceneTest {
 protected:
  TrackerTools() {
    SetShotLength(0, kFrames);
    scene.Put(16.0 / 9, SHOT, 0, SHOT_ASPECT);
    for (int frame = 0; frame < kFrames; ++frame) {
      const synth::Pose pose = shot.CameraAt(frame);
      const auto placed =
          Transform::FromRows(ToScene(pose.right), ToScene(pose.up), ToScene(pose.back), ToScene(pose.position));
      scene.SetObjTransform(0, frame, {placed}, PATH_SOLVED);
      scene.SetObjSolvedFOV(0, frame, Radians(shot.FovAt(frame)), KEY_KEYED);
    }
    for (int i = 0; i < kGood; ++i) AddSolved({450.0 + i / 5 * 140, 250.0 + i % 5 * 150}, 0, kFrames - 1);
  }

  /// From frame `slipAt` on, the trail lies 30 pixels too low.
  Vector AddTrail(synth::Pixel pixel, int first, int last, int slipAt = kFrames) {
    const synth::SurfacePoint point = shot.Pick(kFrames / 2, pixel);
    const auto count = [&](int frame) { return int(FrameBlips(scene, 0, frame).size()); };
    for (int frame = first; frame <= last; ++frame) {
      const synth::Pixel at = shot.Project(frame, point).value();
      AppendBlip(scene, 0, frame,
                 {-1, float(at.x / 960 - 1), float((at.y + 30 * (frame >= slipAt)) / 540 - 1),
                  frame > first ? count(frame - 1) - 1 : -1, frame < last ? count(frame + 1) : -1, 0, 7, 5000, 0});
    }
    return ToScene(point.position);
  }

  int AddSolved(synth::Pixel pixel, int first, int last, int slipAt = kFrames) {
    const Vector position = AddTrail(pixel, first, last, slipAt);
    const int tracker = TrackerFromBlip(scene, 0, first, int(FrameBlips(scene, 0, first).size()) - 1);
    scene.SetTkSolved(tracker, position, TKSOLVE_STATIC);
    return tracker;
  }

  const synth::Shot shot{{.width = 1920, .height = 1080, .frames = kFrames}};
};

TEST_F(TrackerTools, CleanupRemovesPlantedFaults) {
  const int slipped = AddSolved({700, 700}, 0, 39, 20), brief = AddSolved({710, 700}, 0, 4);
  const int unsolved = AddSolved({720, 700}, 0, 39), behind = AddSolved({730, 700}, 0, 39);
  const int glitched = AddSolved({740, 700}, 0, 39, 38);
  scene.SetTkSolved(unsolved, {}, TKSOLVE_NONE);
  scene.SetTkSolved(behind, {0, 0, 100}, TKSOLVE_STATIC);

  CleanupContext cleanup(scene);
  cleanup.params.fixes = (cleanup.params.fixes & ~kFixPercentage) | kFixBadFrames | kFixByDisabling;
  cleanup.Analyse(0);
  EXPECT_EQ(cleanup.results.highError, std::vector{slipped});
  EXPECT_EQ(cleanup.results.shortLived, std::vector{brief});
  EXPECT_EQ(cleanup.results.unsolvedOrBehind, (std::vector{unsolved, behind}));
  EXPECT_EQ(cleanup.results.withBadFrames, (std::vector{slipped, glitched}));
  EXPECT_TRUE(cleanup.Report().starts_with("Deleted 2 unsolved/behind trackers\nDeleted 1 short-lived trackers\n"));
  cleanup.params.minShift = 1000;
  cleanup.Analyse(0);
  EXPECT_GE(cleanup.results.farish.size(), size_t(kGood));
  cleanup.params.minShift = 5;
  cleanup.Analyse(0);
  cleanup.ApplyFixes();
  ASSERT_EQ(scene.Count(TRACKER), kGood + 1);
  EXPECT_EQ(scene.GetTkEnabledSpans(kGood, 0, kFrames), (std::vector<FrameSpan>{{0, 38}}));
  EXPECT_TRUE(scene.IsTkDone(kGood));
  EXPECT_TRUE(FrameBlips(scene, 0, 0).empty());
}

// In percentage mode the threshold comes from the errors of all frames; on the workers the results are the same as
// without them.
TEST_F(TrackerTools, APercentageOfBadFramesSetsTheThreshold) {
  AddSolved({700, 700}, 0, 39, 20);
  CleanupContext cleanup(scene);
  cleanup.params.fixes |= kFixPercentage;
  const auto analyse = [&](double percentage) {
    cleanup.params.badFrameThreshold = percentage;
    cleanup.Analyse(0);
    return cleanup.results;
  };
  EXPECT_EQ(analyse(100).threshold, 0);
  // 20 of the 1640 frames lie 30 pixels off, about 1.2 percent.
  const CleanupResults alone = analyse(1);
  EXPECT_GT(alone.threshold, 0);
  EXPECT_EQ(alone.badFrames.size(), 20u);
  EXPECT_EQ(analyse(0).threshold, 19.95);

  const ParallelServer server(4);
  const CleanupResults shared = analyse(1);
  EXPECT_EQ(shared.threshold, alone.threshold);
  EXPECT_EQ(shared.validFrames, alone.validFrames);
  EXPECT_EQ(shared.badFrames.size(), alone.badFrames.size());
  EXPECT_EQ(shared.shortLived, alone.shortLived);
}

// The panel may keep results from before the solve was cleared: without a solved path no bad frame is touched.
// The tools see an animated lens as it is at each frame, and a still one as one lens.
TEST_F(TrackerTools, TheSolvedViewsFollowAnAnimatedLens) {
  constexpr int kHCenter = 6;
  const MvPoint ideal{0.5, 0.2};
  scene.SetObjAdvLensType(0, kLensRadial4);
  scene.SetObjAdvParmKey(kHCenter, 0, 0, 0.0);
  scene.SetObjAdvParmKey(kHCenter, 0, kFrames - 1, 0.3);
  const SolvedViews animated(scene, 0);
  for (const int frame : {0, 17, kFrames - 1}) {
    EXPECT_EQ(animated.Lens(frame).Distort(ideal, 1.5), ObjSolverLens(scene, 0, frame).Distort(ideal, 1.5)) << frame;
  }
  EXPECT_NE(animated.Lens(0).Distort(ideal, 1.5), animated.Lens(kFrames - 1).Distort(ideal, 1.5));
  scene.DeleteObjAdvParmKeys(kHCenter, 0, 0, kDeleteAllKeys);
  const SolvedViews still(scene, 0);
  EXPECT_EQ(&still.Lens(0), &still.Lens(kFrames - 1));
}

TEST_F(TrackerTools, BadFramesAreLeftAloneOnceTheSolvedPathIsGone) {
  const int slipped = AddSolved({700, 700}, 0, 39, 20);
  CleanupContext cleanup(scene);
  cleanup.params.fixes &= ~kFixPercentage;
  cleanup.Analyse(0);
  ASSERT_FALSE(cleanup.results.badFrames.empty());
  scene.Clear(OBJECT, 0, OBJ_PATHHIST);
  cleanup.FixBadFrames(true);
  EXPECT_EQ(scene.GetTkEnabledSpans(slipped, 0, kFrames), (std::vector<FrameSpan>{{0, kFrames}}));
  EXPECT_TRUE(scene.GetTkValidUV(slipped, 30));
}

// Nothing is behind the camera of a 360 degree shot: where its path is missing a tracker's frames count but are
// neither good nor bad, so a tracker seen only there is not taken for one behind the camera.
TEST_F(TrackerTools, OnA360ShotFramesWithoutAPathAreNeitherGoodNorBad) {
  scene.Put(1, SHOT, 0, SHOT_VRMODE);
  for (int frame = 20; frame < kFrames; ++frame) {
    for (PathKind path : {PATH_SOLVED, PATH_SEED}) scene.SetObjTransform(0, frame, {{}, KEY_NONE}, path);
  }
  const int unseen = AddSolved({700, 700}, 20, 39);
  CleanupContext cleanup(scene);
  cleanup.params.fixes &= ~kFixPercentage;
  cleanup.Analyse(0);
  EXPECT_EQ(cleanup.results.behindCount, 0);
  EXPECT_TRUE(std::ranges::find(cleanup.results.unsolvedOrBehind, unseen) == cleanup.results.unsolvedOrBehind.end());
  EXPECT_TRUE(std::ranges::find(cleanup.results.withBadFrames, unseen) == cleanup.results.withBadFrames.end());
  EXPECT_TRUE(std::ranges::find(cleanup.results.shortLived, unseen) == cleanup.results.shortLived.end());
  EXPECT_EQ(cleanup.results.validFrames, kGood * kFrames + 20);
}

TEST_F(TrackerTools, AddManyTriangulatesOnlyGoodFreeTrailsInTheLasso) {
  // The candidates are sampled with a generator that lasts the whole run, as the first job of a run samples them: the
  // case runs in a process started afresh.
  const auto firstJobOfTheRun = [this] {
    const Vector wanted = AddTrail({700, 700}, 5, 30);
    AddTrail({1300, 700}, 5, 30);
    AddTrail({720, 700}, 5, 30, 20);
    AddTrail({740, 700}, 5, 9);
    scene.Accept("Trails");
    const MvPoint leftHalf[] = {{-1, -1}, {0, -1}, {0, 1}, {-1, 1}};
    {
      // Triangulated on the workers, the same trails pass.
      const ParallelServer server(4);
      HarvestJob shared(scene, 0, kFrames / 2, leftHalf);
      shared.settings.interestStop = kFrames;
      EXPECT_EQ(shared.FetchCandidates(), 4);
      EXPECT_EQ(shared.SelectCandidates(), 2);
    }
    HarvestJob job(scene, 0, kFrames / 2, leftHalf);
    job.settings.interestStop = kFrames;
    EXPECT_EQ(job.FetchCandidates(), 4);
    EXPECT_EQ(job.SelectCandidates(), 2);
    job.settings.useLasso = true;
    EXPECT_EQ(job.SelectCandidates(), 1);
    job.CreateTrackers();
    ASSERT_EQ(scene.SelectedTrackers(), std::vector{kGood});
    EXPECT_LT(Distance(scene.GetTkSolved(kGood), wanted), 1e-3);
    EXPECT_TRUE(scene.IsTkZWT(kGood));
    std::exit(HasFailure() ? 1 : 0);
  };
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(firstJobOfTheRun(), testing::ExitedWithCode(0), "");
}

TEST_F(TrackerTools, CoalescingJoinsTheHalvesOfOneFeature) {
  AddSolved({700, 700}, 0, 15);
  AddSolved({700, 700}, 20, 39);
  AddSolved({450, 250}, 0, 39);
  scene.Accept("Duplicates");
  // The frames scored on the workers sum to the same pairs.
  const auto alone = FindCoalescePairs(scene, 0, {});
  {
    const ParallelServer server(4);
    const auto shared = FindCoalescePairs(scene, 0, {});
    ASSERT_EQ(shared.size(), alone.size());
    for (size_t i = 0; i < alone.size(); ++i) {
      EXPECT_EQ(std::pair(shared[i].kept, shared[i].merged), std::pair(alone[i].kept, alone[i].merged));
      EXPECT_NEAR(shared[i].score, alone[i].score, 1e-9);
    }
  }
  ASSERT_FALSE(alone.empty());
  EXPECT_EQ(CoalesceNearbyTrackers(scene, 0), 1);
  ASSERT_EQ(scene.SelectedTrackers(), std::vector{kGood});
  EXPECT_TRUE(scene.GetTkValidUV(kGood, 3) && scene.GetTkValidUV(kGood, 30));

  scene.Begin();
  EXPECT_EQ(MergeClosestTrackers(scene, 0, {}), 1);
  EXPECT_EQ(scene.Count(TRACKER), kGood + 1);
  EXPECT_EQ(scene.SelectedTrackers(), std::vector{0});
  EXPECT_FALSE(scene.IsTkZWT(0));
}

// With zero-weighted solving on, only the survivor of a merge is placed again from its track, and only for that is it
// zero-weighted; another zero-weighted tracker stays where it was.
TEST_F(TrackerTools, ClosestMergingPlacesOnlyTheSurvivorAgain) {
  scene.Accept("Solved");
  for (const bool solving : {false, true}) {
    SCOPED_TRACE(solving);
    scene.Begin();
    UiState(scene).enable_zwt_calc = solving;
    const int first = AddSolved({700, 700}, 0, 39);
    AddSolved({700, 700}, 0, 39);
    const Vector exact = scene.GetTkSolved(first);
    scene.SetTkSolved(first, exact + Vector{3e-6, 0, 0}, TKSOLVE_STATIC);
    const int other = 3;
    const Vector misplaced = scene.GetTkSolved(other) + Vector{1, 0, 0};
    scene.SetTkSolved(other, misplaced, TKSOLVE_STATIC);
    scene.Put(true, TRACKER, other, TRACKER_ISZWT);

    EXPECT_EQ(MergeClosestTrackers(scene, 0, {}), 1);
    EXPECT_EQ(scene.Count(TRACKER), kGood + 1);
    EXPECT_EQ(scene.SelectedTrackers(), std::vector{first});
    EXPECT_FALSE(scene.IsTkZWT(first));
    EXPECT_TRUE(scene.IsTkZWT(other));
    EXPECT_EQ(scene.GetTkSolved(other), misplaced);
    // Left alone, the survivor keeps what the merge made of the two positions, half-way between them.
    EXPECT_NEAR(Length(scene.GetTkSolved(first) - exact), solving ? 0 : 1.5e-6, 2e-7);
    scene.Cancel();
  }
}

TEST_F(TrackerTools, ErraticTrackersAreFoundWithoutTheSolve) {
  const int slipped = AddSolved({700, 700}, 0, 39, 20);
  ErraticAnalysis finder(scene, 0);
  EXPECT_EQ(finder.settings.first, scene.GetShotStart(0));
  EXPECT_EQ(finder.settings.last, scene.GetShotEnd(0));
  // The trails are exact, so any kernel that takes in the slipped tracker has a residual. A looser accuracy lets such
  // a kernel bend its fit until it rejects good trackers. "x" and "M" are taken without changing the result.
  finder.ParseSettings("$4;h$30;b$0.05;r$0.9;x$7;M");
  EXPECT_EQ(finder.settings.unused, 0.9);
  EXPECT_EQ(finder.settings.texts[1], "7");
  std::vector<int> bad;
  std::string report;
  EXPECT_EQ(finder.Run(bad, report), 1);
  EXPECT_EQ(bad, std::vector{slipped});
  EXPECT_TRUE(report.starts_with("1 bad trackers out of 41:  2.4%\nRequired 15 trackers in common")) << report;
  EXPECT_NE(report.find("(30% => 6)"), std::string::npos);
  // One histogram line for each rejection count 1 to K (20), those that no test reached included, starred from T on.
  const auto lines = [&](std::string_view what) {
    int count = 0;
    for (size_t at = report.find(what); at != std::string::npos; at = report.find(what, at + 1)) ++count;
    return count;
  };
  EXPECT_EQ(lines("Bad Histogram["), 20) << report;
  EXPECT_EQ(lines("*]: "), 15) << report;
  EXPECT_NE(report.find("Bad Histogram[5]: "), std::string::npos) << report;
  EXPECT_NE(report.find("Bad Histogram[20*]: "), std::string::npos) << report;
  EXPECT_NE(report.find("]: 0\n"), std::string::npos) << report;
  // On four workers the kernels go in batches of 96, each evaluated by one item; a fresh finder draws the same
  // kernels and says the same.
  const ParallelServer server(4);
  ErraticAnalysis again(scene, 0);
  again.ParseSettings("$4;h$30;b$0.05;r$0.9;x$7;M");
  std::vector<int> badAgain;
  std::string reportAgain;
  EXPECT_EQ(again.Run(badAgain, reportAgain), 1);
  EXPECT_EQ(badAgain, bad);
  EXPECT_EQ(reportAgain, report);

  // Without kernels a test counts nothing against its trackers: none is bad, whatever the count asked.
  for (const char* none : {"$0;K", "$-5;K"}) {
    ErraticAnalysis empty(scene, 0);
    empty.ParseSettings(none);
    std::vector<int> noBad{7};
    std::string said;
    EXPECT_EQ(empty.Run(noBad, said), 0) << none;
    EXPECT_TRUE(noBad.empty()) << none;
    EXPECT_TRUE(said.starts_with("0 bad trackers out of 41")) << said;
  }
}

}  // namespace

namespace {

CleanupParams Changed() {
  CleanupParams params;
  params.badFrameThreshold = 3.5;
  params.badFraction = 45;
  params.totalError = 1.25;
  params.minFrames = 11;
  params.minShift = 7.5;
  params.fixes = kFixShort | kFixHighError;
  params.showing = kShowFarish;
  return params;
}

void ExpectSame(const CleanupParams& a, const CleanupParams& b) {
  EXPECT_EQ(a.badFrameThreshold, b.badFrameThreshold);
  EXPECT_EQ(a.badFraction, b.badFraction);
  EXPECT_EQ(a.totalError, b.totalError);
  EXPECT_EQ(a.minFrames, b.minFrames);
  EXPECT_EQ(a.minShift, b.minShift);
  EXPECT_EQ(a.fixes, b.fixes);
  EXPECT_EQ(a.showing, b.showing);
}

/// Each test starts and ends with a store of factory values.
class CleanupSettings : public SceneTest {
 protected:
  CleanupSettings() { DestroyPresetStore(); }
  ~CleanupSettings() override { DestroyPresetStore(); }
};

TEST_F(CleanupSettings, PreferencesStartAtTheFactoryValuesAndKeepWhatIsSaved) {
  CleanupParams loaded = Changed();
  loaded.LoadFromPrefs();
  ExpectSame(loaded, CleanupParams());

  Changed().SaveToPrefs();
  EXPECT_EQ(PresetStore().UndoName(), "Save cleanup settings");
  loaded.LoadFromPrefs();
  ExpectSame(loaded, Changed());
}

TEST_F(CleanupSettings, SavingInsideAnOpenChangeJoinsItAndAcceptsNothing) {
  {
    PresetTransaction outer;
    Changed().SaveToPrefs();
    EXPECT_NE(PresetStore().UndoName(), "Save cleanup settings");
    outer.Accept("Several settings");
  }
  EXPECT_EQ(PresetStore().UndoName(), "Several settings");
  CleanupParams loaded;
  loaded.LoadFromPrefs();
  ExpectSame(loaded, Changed());
}

TEST_F(CleanupSettings, TheSceneKeepsItsOwnCopyAndMarksIt) {
  Changed().SaveToScene(scene);
  EXPECT_EQ(scene.GetOr(0, SCENE, SCENE_CLEANUP_STORED), 1);
  CleanupParams loaded;
  loaded.LoadFromScene(scene);
  ExpectSame(loaded, Changed());
}

}  // namespace
