/*
 * Checks the accessors for trackers: enabling, offsets, sizes, names, selection, links between
 * eyes, seeds and solved positions, and the sorted lists built from them. Trackers are addressed
 * by index, which shifts when an earlier one is deleted, while links that must last use unique
 * ids. Selection tests move through Begin, Accept, Undo and Cancel, because the list of selected
 * trackers has to agree with the stored flags after each of these. Direction matters in several
 * places: a backward tracker's switches hold towards the start of the shot.
 */
#include <utility>

#include "scene/db/undo_history.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/tracker_lists.h"
#include "support/scene/test_scene.h"

namespace {

using Ints = std::vector<int>;

TEST_F(SceneTest, EnableKeysHoldInTheTrackersDirection) {
  const int tracker = AddTracker(0, {}, 10, 19);
  // Spans are half open, so the frames 10 to 19 appear as 10, 20.
  EXPECT_EQ(scene.GetTkEnabledSpans(tracker, 0, 30), (std::vector<FrameSpan>{{10, 20}}));
  EXPECT_EQ(scene.GetTkStatus(tracker, 15), TK_TRACKED | TK_ENABLED | TK_VALID);
  scene.Put(true, TRACKER, tracker, TRACKER_BWD);
  // The same switches read backward: on at 10 holds down to frame 0, giving 0 to 11 half open, and
  // off at 20 holds down to 11. Frame 15 thus has a position but is disabled.
  EXPECT_EQ(scene.GetTkEnabledSpans(tracker, 0, 30), (std::vector<FrameSpan>{{0, 11}}));
  EXPECT_EQ(scene.GetTkStatus(tracker, 15), TK_VALID_DISABLED);
  EXPECT_EQ(scene.GetTkStatus(tracker, 25), 0);
}

TEST_F(SceneTest, OffsetsShiftWhatCallersSeeAndDoneTrackersRefuse) {
  const int tracker = AddTracker(0, {0.5, 0}, 0, 9);
  scene.SetTkOffsetKey(tracker, 0, {0.25, 0.5});
  // The offset applies from frame 5 on, so frame 4 shows the bare position and frame 5 the
  // position plus (0.25, 0.5).
  scene.SetTkOffsetActive(tracker, 5, true);
  EXPECT_EQ(scene.GetTkUV(tracker, 4), (MvPoint{0.5, 0}));
  EXPECT_EQ(scene.GetTkUV(tracker, 5), (MvPoint{0.75, 0.5}));
  // Keys are given as the caller sees them. At frame 7 the offset is on, so (-0.25, -0.5) is
  // stored to be seen as (0, 0); setting frame 7 twice leaves one key.
  for (const int frame : {7, 2, 7}) scene.SetTkKey(tracker, frame, {0, 0});
  EXPECT_EQ(scene.GetTkKey(tracker, 1), (MvPoint{0, 0}));
  // Key 1 is the second by frame, the one at 7; the last argument asks for the stored value
  // without the offset.
  EXPECT_EQ(scene.GetTkKey(tracker, 1, true), (MvPoint{-0.25, -0.5}));

  // Once this is set the four calls below change nothing: there are still two keys, frame 4 keeps
  // its position and stays enabled, and no size key appears.
  scene.Put(true, TRACKER, tracker, TRACKER_DONE);
  scene.SetTkKey(tracker, 3, {});
  scene.SetTkPos(tracker, 4, 0, {});
  scene.SetTkEnabled(tracker, 1, false);
  scene.SetTkSizeKey(tracker, 1, 0.5);
  EXPECT_EQ(scene.Count(TRACKER, tracker, TRACKER_KEY), 2);
  EXPECT_TRUE(scene.GetTkValidUV(tracker, 4) && scene.TkEnabled(tracker, 4));
  EXPECT_EQ(scene.FindTkPatternSizeKey(tracker, 1), -1);
}

// An offset changed at one frame stays there: the next frame in the tracker's direction keeps its own value, but only
// inside the shot and where the offset is on at both frames.
TEST_F(SceneTest, PinningTheOffsetKeysTheNextFrameInTheTrackersDirection) {
  const int tracker = AddTracker(0, {0.5, 0}, 0, 9);
  scene.SetTkOffsetActive(tracker, 0, true);
  scene.SetTkOffsetKey(tracker, 0, {0.1, 0});
  scene.SetTkOffsetKey(tracker, 9, {0.2, 0});
  // Frame 6 has no key yet; its value comes from the keys at 0 and 9.
  const MvPoint atSix = scene.GetTkOffset(tracker, 6);
  scene.PinTkOffsetNext(tracker, 5);
  EXPECT_GE(scene.FindTkOffsetKey(tracker, 6), 0);
  // Without the pinned key, frame 6 would lie between this new value and the key at 9 and be
  // dragged along.
  scene.SetTkOffsetKey(tracker, 5, {0.9, 0});
  EXPECT_EQ(scene.GetTkOffset(tracker, 6), atSix);

  // A backward tracker's switches hold towards the start.
  scene.Put(true, TRACKER, tracker, TRACKER_BWD);
  scene.SetTkOffsetActive(tracker, 9, true);
  // Backward, the next frame after 3 is 2, so the key lands there and not on 4.
  scene.PinTkOffsetNext(tracker, 3);
  EXPECT_GE(scene.FindTkOffsetKey(tracker, 2), 0);
  EXPECT_LT(scene.FindTkOffsetKey(tracker, 4), 0);
  // Before the shot's first frame, or where the offset is off, nothing is keyed.
  const int keys = scene.Count(TRACKER, tracker, TRACKER_OFFSET);
  // The next frame would lie before the shot's start.
  scene.PinTkOffsetNext(tracker, scene.GetShotStart(0));
  // Switched off at 7 and holding downwards, the offset is on at frame 8 but off at 7, the frame
  // that would be keyed.
  scene.SetTkOffsetActive(tracker, 7, false);
  scene.PinTkOffsetNext(tracker, 8);
  EXPECT_EQ(scene.Count(TRACKER, tracker, TRACKER_OFFSET), keys);
}

TEST_F(SceneTest, SizeAndAspectAreIndependent) {
  const int tracker = scene.NewTracker(0);
  // Aspect, then size, then aspect again: either one is set while the other already has a value,
  // which has to survive.
  scene.SetTkAspectKey(tracker, 0, 2);
  scene.SetTkSizeKey(tracker, 0, 0.1);
  EXPECT_DOUBLE_EQ(scene.GetTkAspect(tracker, 0), 2);
  scene.SetTkAspectKey(tracker, 0, 0.5);
  EXPECT_DOUBLE_EQ(scene.GetTkSize(tracker, 0), 0.1);
}

TEST_F(SceneTest, TrackerClonesGetFreeNames) {
  const int tracker = scene.NewTracker(0);
  for (const char* name : {"Tracker1_c", "Tracker1_c1"})
    EXPECT_EQ(scene.GetTkName(scene.CloneTracker(tracker, "_c")), name);
  // Tracker 2 is "Tracker1_c1"; its suffix is counted up to the next free name instead of growing
  // to "_c1_c".
  EXPECT_EQ(scene.GetTkName(scene.CloneTracker(2, "_c")), "Tracker1_c2");
  EXPECT_EQ(scene.GetTkName(scene.CloneTracker(tracker, "1")), "Tracker11");
  EXPECT_EQ(scene.ObjTrackers(0), (Ints{0, 1, 2, 3, 4}));
  // The clone's planar layer holds the clone's own id, not that of the tracker it came from.
  EXPECT_EQ(scene.FindTkByUid(scene.Get<Ruid>(TRACKER, 3, TRACKER_PLANAR_LAYER)), 3);
}

// A clone of a selected tracker is selected too, at once, within the step that makes it; a copy kept out of the
// object's list is not.
TEST_F(SceneTest, AClonedSelectedTrackerIsInTheSelectionBeforeTheStepIsAccepted) {
  const int tracker = scene.NewTracker(0);
  scene.SetTkSelected(tracker);
  scene.Accept("Select");
  scene.Begin();
  // A list kept from this read would be out of date after the clone below.
  EXPECT_EQ(scene.SelectedTrackers(), Ints{tracker});
  const int clone = scene.CloneTracker(tracker, "_c");
  EXPECT_EQ(scene.SelectedTrackers(), (Ints{tracker, clone}));
  // With false the copy stays out of the object's list, and so out of the selection.
  scene.CloneTracker(tracker, "_d", false);
  EXPECT_EQ(scene.SelectedTrackers(), (Ints{tracker, clone}));
  scene.Accept("Clone");
}

TEST_F(SceneTest, SelectionRemembersItsOrderAndUndoes) {
  for (int i = 0; i < 3; ++i) scene.NewTracker(0);
  scene.SelectSingleItem(OBJECT, 0);
  // Selecting 1 again moves it to the end, so the order is 2, 0, 1. Selecting trackers also drops
  // the single selection of the object made above.
  for (const int tracker : {1, 2, 0, 1}) scene.SetTkSelected(tracker);
  EXPECT_EQ(scene.Get<int>(SCENE, SCENE_SELECTEDKIND), -1);
  EXPECT_EQ(scene.GetTkSelectionOrder(), (std::vector{scene.GetTkUid(2), scene.GetTkUid(0), scene.GetTkUid(1)}));
  // A tracker without an id has no place in the order.
  const Ruid id = scene.GetTkUid(0);
  scene.Put(Ruid{0}, TRACKER, 0, TRACKER_RUID);
  EXPECT_EQ(scene.GetTkSelectionOrder(), (std::vector{scene.GetTkUid(2), scene.GetTkUid(1)}));
  scene.Put(id, TRACKER, 0, TRACKER_RUID);
  scene.Accept("Select");
  scene.Begin();
  // With the three trackers selected, inverting leaves none, and undoing the step brings them
  // back.
  scene.InvertTkSelection();
  scene.Accept("Invert");
  EXPECT_TRUE(scene.SelectedTrackers().empty());
  scene.Undo();
  EXPECT_EQ(scene.SelectedTrackers(), (Ints{0, 1, 2}));
}

// Redoing or undoing a step that selected trackers changes the selection again, which the next accepted step reports.
TEST_F(SceneTest, RedoingOrUndoingASelectionIsReportedByTheNextStep) {
  for (int i = 0; i < 3; ++i) scene.NewTracker(0);
  scene.Accept("Make");
  scene.Begin();
  scene.SetTkSelected(1);
  scene.Accept("Select");
  scene.Undo();
  // A cancelled transaction takes the selection as reported.
  scene.Begin();
  scene.Cancel();
  int reports = 0;
  // The hooks are global and this one captures a local by reference, so it has to be cleared
  // before the test returns.
  GetUndoHooks().selectionChanged = [&] { ++reports; };
  const auto other = [&] {
    scene.Begin();
    // Adds 1 so that the step changes a value, and one unrelated to the selection; a report can
    // then come just from the redo or undo before it.
    scene.Put(scene.Get<int>(TRACKER, 0, TRACKER_DONE) + 1, TRACKER, 0, TRACKER_DONE);
    scene.Accept("Other");
  };
  scene.Redo();
  EXPECT_EQ(scene.SelectedTrackers(), Ints{1});
  other();
  EXPECT_EQ(reports, 1);
  // The first Undo takes back "Other", the second the selection itself.
  scene.Undo();
  scene.Undo();
  EXPECT_TRUE(scene.SelectedTrackers().empty());
  other();
  EXPECT_EQ(reports, 2);
  GetUndoHooks().selectionChanged = nullptr;
  scene.Begin();
}

TEST_F(SceneTest, TakingBackASelectionChangeInsideATransactionShowsTheFlagsAgain) {
  for (int i = 0; i < 3; ++i) scene.NewTracker(0);
  scene.SetTkSelected(1);
  scene.Accept("Make");
  scene.Begin();
  // A lasso takes back its last step and selects afresh at each move of the pointer.
  scene.SubStart();
  scene.SetTkSelected(2);
  EXPECT_EQ(scene.SelectedTrackers(), (Ints{1, 2}));
  // Takes back what was done since SubStart and nothing earlier, so tracker 1 stays selected. The
  // list has already been read with 2 in it and must be made anew.
  scene.SubCancel();
  EXPECT_EQ(scene.SelectedTrackers(), Ints{1});
  scene.ClearTkSelection();
  EXPECT_TRUE(scene.SelectedTrackers().empty());
  // Takes back the whole transaction, the clearing included, and returns to the last accepted
  // selection.
  scene.Cancel();
  EXPECT_EQ(scene.SelectedTrackers(), Ints{1});
  scene.Begin();
}

TEST_F(SceneTest, ClearingOrInvertingASelectionIsAStepOnlyWhenItChangesSomething) {
  scene.Accept("Make");
  // Tells whether a change leaves an undo step: Accept adds one just when something differs.
  const auto isStep = [&](auto change) {
    const int steps = scene.UndoCount();
    scene.Begin();
    change();
    scene.Accept("Change");
    return scene.UndoCount() > steps;
  };
  // The scene has no trackers, no selected meshes and no single selection.
  EXPECT_FALSE(isStep([&] { scene.ClearTkSelection(); }));
  EXPECT_FALSE(isStep([&] { scene.InvertTkSelection(); }));
  EXPECT_TRUE(isStep([&] { scene.SelectSingleItem(OBJECT, 0); }));
  EXPECT_TRUE(isStep([&] { scene.ClearTkSelection(); }));
  // Clearing the trackers' selection also drops the single one, which is what made this a step
  // with no tracker in the scene.
  EXPECT_EQ(scene.Get<int>(SCENE, SCENE_SELECTEDKIND), -1);
  scene.Undo();
  EXPECT_EQ(scene.Get<int>(SCENE, SCENE_SELECTEDKIND), OBJECT);

  EXPECT_TRUE(isStep([&] { scene.NewTracker(0); }));
  // A new tracker starts unselected, so inverting selects it.
  EXPECT_TRUE(isStep([&] { scene.InvertTkSelection(); }));
  EXPECT_EQ(scene.SelectedTrackers(), Ints{0});
  scene.Undo();
  EXPECT_TRUE(scene.SelectedTrackers().empty());
  scene.Begin();
}

TEST_F(SceneTest, WorkingDataFollowsItsTracker) {
  for (int i = 0; i < 3; ++i) scene.NewTracker(0);
  scene.TkCache(1).data = std::make_unique<TkWorkingData>();
  // Keeps the bare address to recognize the data after ownership has moved to another entry.
  const TkWorkingData* kept = (scene.TkCache(2).data = std::make_unique<TkWorkingData>()).get();
  scene.Delete(1, TRACKER, 1);
  // With tracker 1 deleted, the former tracker 2 is now 1. The update moves its data along and
  // drops the deleted one's; tracker 0, which had none, must not inherit any.
  scene.UpdateTkCache();
  EXPECT_EQ(scene.TkCache(0).data, nullptr);
  EXPECT_EQ(scene.TkCache(1).data.get(), kept);
}

// The meshes that follow trackers come in the order of the trackers asked about; a tracker followed by two meshes
// gives the later one, and one that no mesh follows gives none.
TEST_F(SceneTest, ChildMeshesFollowTheListedTrackers) {
  const int first = scene.NewTracker(0), second = scene.NewTracker(0), alone = scene.NewTracker(0);
  std::vector<int> meshes;
  for (const int parent : {second, first, -1, second}) {
    meshes.push_back(scene.AppendItem(MESH));
    scene.SetParentTracker(meshes.back(), parent);
  }
  // `first` leads to mesh 1; `second` has meshes 0 and 3 and yields 3; `alone` adds nothing.
  EXPECT_EQ(scene.GetTkChildMeshes(Ints{first, alone, second}), (Ints{meshes[1], meshes[3]}));
  EXPECT_TRUE(scene.GetTkChildMeshes(Ints{}).empty());
}

TEST_F(SceneTest, LinksCarryTheSelectionBetweenEyes) {
  const int right = AddRightEye();
  const int paired = scene.NewTracker(0), single = scene.NewTracker(0), partner = scene.NewTracker(right);
  scene.SetTkName(paired, "LTracker5");
  scene.SetTkName(partner, "RTracker5");
  scene.InvertTkSelection();
  // "LTracker5" and "RTracker5" match but for the eye's letter and become a pair. The linked
  // tracker leaves the selection, and the one without a match stays.
  EXPECT_EQ(scene.CrossLinkSelectedTrackers(), 1);
  EXPECT_EQ(scene.SelectedTrackers(), Ints{single});
  EXPECT_EQ(scene.GetTkOpposite(paired), partner);
  EXPECT_EQ(scene.GetTkOpposite(partner), paired);

  scene.SetTkSelected(paired);
  // A link whose mode is off does not pair its trackers.
  const int unlocked = scene.NewTracker(right);
  scene.Put(single, TRACKER, unlocked, TRACKER_LINK);
  scene.SetTkSelected(single);
  // Starts with the wrong size and stale marks; the call has to resize the list to the four
  // trackers and reset it.
  std::vector<char> marks{1, 1};
  EXPECT_EQ(scene.MarkOppositeSelection(marks), 1);
  EXPECT_EQ(marks, (std::vector<char>{0, 0, 1, 0}));
  // Linked both ways, the partner is marked once and counted for each way.
  const auto both = [&](int first, int second) {
    const std::pair kept{
        std::pair{scene.Get<int>(TRACKER, first, TRACKER_LINK), scene.Get<int>(TRACKER, first, TRACKER_AXLOCK)},
        std::pair{scene.Get<int>(TRACKER, second, TRACKER_LINK), scene.Get<int>(TRACKER, second, TRACKER_AXLOCK)}};
    scene.Put(second, TRACKER, first, TRACKER_LINK);
    scene.Put(first, TRACKER, second, TRACKER_LINK);
    for (const int tracker : {first, second}) scene.Put(TKLOCK_XYZ, TRACKER, tracker, TRACKER_AXLOCK);
    return kept;
  };
  const auto kept = both(paired, partner);
  EXPECT_EQ(scene.MarkOppositeSelection(marks), 2);
  EXPECT_EQ(marks, (std::vector<char>{0, 0, 1, 0}));
  scene.Put(kept.first.first, TRACKER, paired, TRACKER_LINK);
  scene.Put(kept.first.second, TRACKER, paired, TRACKER_AXLOCK);
  scene.Put(kept.second.first, TRACKER, partner, TRACKER_LINK);
  scene.Put(kept.second.second, TRACKER, partner, TRACKER_AXLOCK);
  scene.SetTkSelected(single, false);

  Ints stored;
  // Stored while the left eye is active and restored with the right one active, the selection
  // crosses the link: `paired` goes in, `partner` comes out selected.
  scene.StoreTkSelection(stored, false);
  scene.SetActiveObject(right);
  scene.StoreTkSelection(stored, true);
  EXPECT_EQ(scene.SelectedTrackers(), Ints{partner});
  EXPECT_EQ(scene.GetOppositeTkSelection(0), Ints{paired});
}

TEST_F(SceneTest, SeedsOfAMovingObjectLandOnTheirImageRays) {
  const int object = scene.NewObject();
  scene.PutObjHex(object, 0, {.x = 30, .pan = 1, .status = KEY_KEYED}, PATH_SEED);
  scene.SetActiveObject(object);
  const MvPoint uv{0.25, -0.5};
  const int tracker = AddTracker(object, uv, 0, 0);
  scene.SetTkSelected(tracker);
  scene.SetTkSeedWorld(tracker, 0, {0, -60, 10});
  scene.PlaceTkSeedsOnRays(0, true);
  // The seed starts 40 units from the camera at (0, -100, 10). The first call moves it onto the
  // ray through the image point at that distance, and the factor 2 here takes it to 80.
  scene.PlaceTkSeedsOnRays(0, false, 2);
  EXPECT_NEAR(Distance(scene.GetTkSeedWorld(tracker, 0), {0, -100, 10}), 80, 1e-9);
  // Right and up in the image, for a camera that looks along +Y.
  EXPECT_TRUE(scene.GetTkSeedWorld(tracker, 0).x > 0 && scene.GetTkSeedWorld(tracker, 0).z > 10);

  // No solution yet, so no prediction. With the seed taken as the solution, it projects back to
  // the image point whose ray it was put on.
  EXPECT_FALSE(scene.GetTkPredictedUV(tracker, 0));
  scene.SetTkSolved(tracker, scene.GetTkSeed(tracker), TKSOLVE_STATIC);
  EXPECT_LT(Distance(*scene.GetTkPredictedUV(tracker, 0), uv), 1e-9);
  // The solution is static within its object but moves with that object in the world.
  EXPECT_TRUE(scene.IsSolvedPositionAnimated(tracker));
}

TEST_F(SceneTest, PerFramePositionsFillBetweenKeys) {
  const int tracker = scene.NewTracker(0);
  scene.SetTkSolved(tracker, {}, TKSOLVE_PER_FRAME);
  scene.Put(IndividKey{KEY_KEYED, 2, 0, 0}, TRACKER, tracker, TRACKER_INDPATH, 2);
  scene.Put(IndividKey{KEY_KEYED, 6, 8, 0}, TRACKER, tracker, TRACKER_INDPATH, 6);
  // A frame between the keys has no position until the gaps are filled.
  EXPECT_FALSE(scene.GetTkSolvedWorld(tracker, 3));
  scene.FillTkIndividual(tracker);
  // Frame 3 is a quarter of the way from (2, 0, 0) to (6, 8, 0); frame 0 takes the first key's
  // position.
  EXPECT_EQ(scene.GetTkSolvedWorld(tracker, 3), Vector(3, 2, 0));
  EXPECT_EQ(scene.GetTkSolvedWorld(tracker, 0), Vector(2, 0, 0));
}

TEST_F(SceneTest, DescriptionUsesTheUsersAxes) {
  const int tracker = AddTracker(0, {0, 0.5}, 0, 0);
  scene.Put(1, SCENE, SCENE_AXES);
  scene.Put(1000.0, OBJECT, 0, OBJ_WLDSZ);
  scene.Put(Vector(9, 8, 7), TRACKER, tracker, TRACKER_SEED);
  scene.Put(0.001, TRACKER, tracker, TRACKER_ERR);
  scene.SetTkAxisLocks(tracker, TKLOCK_Z);
  scene.SetTkPegged(tracker, true);
  scene.SetTkSolved(tracker, {1, 2, 3}, TKSOLVE_STATIC);
  // The solution replaces x and y, while the locked z keeps 7 from the seed.
  EXPECT_EQ(scene.GetTkSeed(tracker), Vector(1, 2, 7));
  // In the user's Y-up axes the internal (1, 2, 3) reads 1, 3, -2 and the lock on z shows as y. On
  // a 1920 by 1080 image (0, 0.5) is pixel 960, 810, and the error of 0.001 times half the width
  // is 0.96.
  EXPECT_EQ(DescribeTracker(scene, tracker, 0),
            "Tracker1 (pegged)\r\n2D: 960.0, 810.0\r\nLocks: y=7.00\r\n3D: 1.00, 3.00, -2.00\r\nError: 0.96 hpix");
}

TEST_F(SceneTest, TrackersSortByEachOrder) {
  for (const auto& [name, first, last] : {std::tuple{"T10", 0, 8}, {"T9", 4, 5}, {"T1", 2, 6}})
    scene.SetTkName(AddTracker(0, {}, first, last), name);
  scene.Put(0.5, TRACKER, 1, TRACKER_ERR);
  // Numbers inside names compare by value, so T9 comes before T10.
  EXPECT_EQ(BuildSortedTrackerList(scene, 0, TrackerSort::Name), (Ints{2, 1, 0}));
  // Shortest life first: 2, 5 and 9 frames.
  EXPECT_EQ(BuildSortedTrackerList(scene, 0, TrackerSort::Lifetime), (Ints{1, 2, 0}));
  // Largest error first; equal errors keep the index order.
  EXPECT_EQ(BuildSortedTrackerList(scene, 0, TrackerSort::Error), (Ints{1, 0, 2}));
  // The default order while playing forward goes by first frame: 0, 2, 4.
  EXPECT_EQ(BuildSortedTrackerList(scene), (Ints{0, 2, 1}));
  // Playing backward reverses the order of 0 and 1, and grouping by colour puts the coloured
  // tracker 2 ahead of both.
  scene.pbrate = -1;
  scene.group_by_color = true;
  scene.SetTkColor(2, PackColor(255, 255, 255));
  EXPECT_EQ(BuildSortedTrackerList(scene), (Ints{2, 1, 0}));
}

TEST_F(SceneTest, CoverageCountsTheTrackersThatTheSolveUses) {
  // Six trackers cover the first frames and four are left once the two short ones end at frame 3,
  // so the colour drops from 3 to 2.
  for (const int last : {9, 9, 9, 9, 3, 3}) AddTracker(0, {}, 0, last);
  scene.Put(true, TRACKER, AddTracker(0, {}, 0, 9), TRACKER_ISZWT);
  EXPECT_EQ(TrackerCoverageColors(scene, 1, 9, {0, 1, 2, 3, 4}),
            (std::vector<PackedColor>{0, 3, 3, 2, 2, 2, 2, 2, 2, 2}));
  scene.Put(SOLVEMD_TRIPOD, OBJECT, 0, OBJ_SOLVEMD);
  EXPECT_EQ(TrackerCoverageColors(scene, 0, 0, {0, 1, 2, 3, 4}), (std::vector<PackedColor>{1, 1}));
}

}  // namespace
