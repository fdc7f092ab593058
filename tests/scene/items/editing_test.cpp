/*
 * Checks edits that reach past the item they are called on: deletions that renumber indices and
 * ids, solve resets, time shifts, stereo placement, point imports and the selection. A test builds
 * its items in the fixture's scene, makes one edit and reads the stored attributes back, so the
 * order of creation fixes the indices in its expectations. The fixture leaves a transaction open,
 * which is why most tests write without a Begin. Thing objects are handles on the same scene: what
 * goes in through a channel is checked in the scene's own attributes, often in other axes.
 */
#include <gtest/gtest.h>

#include "core/math/handed.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "scene/items/attributes/extra.h"
#include "scene/items/attributes/light.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/phase.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/delete_items.h"
#include "scene/items/pick_tests.h"
#include "scene/items/point_import.h"
#include "scene/items/save_sequence_settings.h"
#include "scene/items/stereo_rig.h"
#include "scene/items/things/thing.h"
#include "scene/items/time_shift.h"
#include "support/core/scoped_pref.h"
#include "support/core/test_folders.h"
#include "support/scene/scene_snapshot.h"
#include "support/scene/test_scene.h"

namespace {

using EditingTest = SceneTest;

// Takes two points and passes when they lie less than 1e-9 apart. It suits results that went
// through rotations or halving, where exact equality could fail on rounding.
#define EXPECT_CLOSE(a, b) EXPECT_LT(Distance(a, b), 1e-9)

// Four trackers 0 to 3 lose number 1, so 0 stays, 2 becomes 1 and 3 becomes 2. Each structure
// below names trackers in its own way and must follow that same mapping.
TEST_F(EditingTest, DeletingTrackersRenumbersWhatNamesThem) {
  for (int i = 0; i < 4; ++i) scene.NewTracker(0);
  // Tracker 0 links to 3, which becomes 2. Tracker 2 links to the deleted one, so after it has
  // moved to slot 1 its link must read -1 and not name whichever tracker took number 1.
  scene.Put(3, TRACKER, 0, TRACKER_LINK);
  scene.Put(1, TRACKER, 2, TRACKER_LINK);
  const Address light(LITE, scene.NewLight()), phase(PHASE, scene.AppendItem(PHASE));
  // The three ray lists run in parallel: ray 0 goes from 0 to 1 at 5.0, ray 1 from 2 to 3 at 6.0.
  // Losing tracker 1 must take entry 0 out of all three, which leaves one ray from 1 to 2 at 6.0.
  // Dropping it from one list alone would pair the wrong ends and distances.
  scene.PutList(std::array{0, 2}, light, LITE_RAYSRC);
  scene.PutList(std::array{1, 3}, light, LITE_RAYDST);
  scene.PutList(std::array{5.0, 6.0}, light, LITE_RAYDIST);
  for (const int table : {A_PHASE_TK_RUID, A_PHASE_TK_ERR}) scene.NewNodeTab(phase, table);
  // Only slot 3 is filled, so the error of 0.5 must turn up in slot 2 once the slot of tracker 1
  // is gone.
  scene.Put(scene.GetTkUid(3), phase, A_PHASE_TK_RUID, 3);
  scene.Put(0.5, phase, A_PHASE_TK_ERR, 3);
  const Address mesh(MESH, scene.AppendItem(MESH));
  // The list has to exist, with its element type and default, before PutList can fill it.
  scene.NewList(VertexTrackerLink{-1, -1, -1}, mesh, MESH_TRACKER_LINK);
  scene.NewList(TripleLink{-1, -1, {-1, -1, -1}}, mesh, MESH_TRILINK);
  // The last number of each link is its tracker and the one before it the vertex. The link of
  // vertex 0 names tracker 1 and goes; vertex 1 follows tracker 3 to 2, and vertex 2 keeps tracker
  // 0.
  scene.PutList(std::vector<VertexTrackerLink>{{0, 0, 1}, {0, 1, 3}, {0, 2, 0}}, mesh, MESH_TRACKER_LINK);
  // Here the tracker comes first: the link of tracker 3 survives as 2 with its weights intact, and
  // that of tracker 1 goes.
  scene.PutList(std::vector<TripleLink>{{3, 0, {0, 1, 2}, {0.25f, 0.25f, 0.5f}}, {1, 0, {0, 1, 2}}}, mesh,
                MESH_TRILINK);

  // The repeated 1 must count once, since deleting slot 1 a second time would take the former
  // tracker 2. The 99 names no tracker and must do no harm. Three trackers are left, as
  // ObjTrackers confirms below.
  DeleteTrackers(scene, std::array{1, 1, 99});
  // The deleted tracker's links go; the others follow their trackers' new numbers, in their old order.
  const auto vertexLinks = scene.List<VertexTrackerLink>(mesh, MESH_TRACKER_LINK);
  ASSERT_EQ(vertexLinks.size(), 2u);
  EXPECT_EQ(std::pair(vertexLinks[0].vertex, vertexLinks[0].tracker), std::pair(1, 2));
  EXPECT_EQ(std::pair(vertexLinks[1].vertex, vertexLinks[1].tracker), std::pair(2, 0));
  ASSERT_EQ(scene.Count(mesh, MESH_TRILINK), 1);
  EXPECT_EQ(scene.Get<TripleLink>(mesh, MESH_TRILINK, 0).tracker, 2);
  EXPECT_EQ(scene.Get<TripleLink>(mesh, MESH_TRILINK, 0).weight[2], 0.5f);
  EXPECT_EQ(scene.ObjTrackers(0), (std::vector{0, 1, 2}));
  EXPECT_EQ(scene.Get<int>(TRACKER, 0, TRACKER_LINK), 2);
  EXPECT_EQ(scene.Get<int>(TRACKER, 1, TRACKER_LINK), -1);
  ASSERT_EQ(scene.Count(light, LITE_RAYSRC), 1);
  EXPECT_EQ(scene.Get<int>(light, LITE_RAYDST, 0), 2);
  EXPECT_EQ(scene.Get<double>(light, LITE_RAYDIST, 0), 6);
  EXPECT_EQ(scene.GetOr(0.0, phase, A_PHASE_TK_ERR, 2), 0.5);
}

// A tracker's results are found by its index, or by its unique id alone: its entries go from every result table, and
// its id from the phases' tracker lists, while the others' entries keep their order.
TEST_F(EditingTest, ForgettingATrackerByItsIdTakesItsResultsAndItsIdOut) {
  for (int i = 0; i < 3; ++i) scene.NewTracker(0);
  const Address phase(PHASE, scene.AppendItem(PHASE));
  for (const int table : {A_PHASE_TK_RUID, A_PHASE_TK_ERR}) scene.NewNodeTab(phase, table);
  std::vector<Ruid> ids;
  for (int tk = 0; tk < 3; ++tk) {
    ids.push_back(scene.GetTkUid(tk));
    scene.Put(ids.back(), phase, A_PHASE_TK_RUID, tk);
    // The errors are 0.25, 0.5 and 0.75, so each value tells which tracker an entry came from
    // after the slots have moved.
    scene.Put(0.25 * (tk + 1), phase, A_PHASE_TK_ERR, tk);
  }
  scene.NewList(Ruid{0}, phase, A_PHASE_TKSEL);
  scene.PutList(ids, phase, A_PHASE_TKSEL);

  // With -1 for the index, the id is all there is to go by. Slot 1 leaves both result tables, so
  // the id and the 0.75 of tracker 2 move down together from slot 2 to slot 1.
  ForgetTrackerResults(scene, -1, ids[1]);
  ASSERT_EQ(scene.CountOrZero(phase, A_PHASE_TK_RUID), 2);
  EXPECT_EQ(scene.Get<Ruid>(phase, A_PHASE_TK_RUID, 1), ids[2]);
  EXPECT_EQ(scene.Get<double>(phase, A_PHASE_TK_ERR, 1), 0.75);
  EXPECT_EQ(scene.List<Ruid>(phase, A_PHASE_TKSEL).size(), 2u);
  EXPECT_EQ(scene.Get<Ruid>(phase, A_PHASE_TKSEL, 1), ids[2]);
  // By index, an entry that holds another item's id stays.
  ForgetTrackerResults(scene, 1);
  // Slot 1 now holds ids[2], while the id recorded for tracker 1 was ids[1]. The mismatch protects
  // the entry, and the count stays at 2.
  ASSERT_EQ(scene.CountOrZero(phase, A_PHASE_TK_RUID), 2);
  // Slot 0 still holds ids[0], which does belong to tracker 0, so this time the entry goes and
  // ids[2] moves to slot 0 in the table and in the list.
  ForgetTrackerResults(scene, 0);
  ASSERT_EQ(scene.CountOrZero(phase, A_PHASE_TK_RUID), 1);
  EXPECT_EQ(scene.Get<Ruid>(phase, A_PHASE_TK_RUID, 0), ids[2]);
  EXPECT_EQ(scene.Get<Ruid>(phase, A_PHASE_TKSEL, 0), ids[2]);
}

// The constraints' result tables lie beside the objects' lens parameter tracks, which must not move with them.
TEST_F(EditingTest, DeletingAConstraintLeavesTheObjectsLensResults) {
  // The second object gives the parameter table two slots, 0 and 1, just as the two constraints
  // fill slots 0 and 1 of theirs. A deletion that shifted the wrong table would therefore show.
  const int second = scene.NewObject();
  const int first = scene.NewConstraint(0), other = scene.NewConstraint(second);
  const Address phase(PHASE, scene.AppendItem(PHASE));
  for (const int table : {A_PHASE_CNS_RUID, A_PHASE_CNS_OWN_TEXT, A_PHASE_OBJ_ADVPARM0}) scene.NewNodeTab(phase, table);
  for (const int cns : {first, other}) scene.Put(scene.ItemUniqueId(ADVCNS, cns), phase, A_PHASE_CNS_RUID, cns);
  scene.PutS("flat", phase, A_PHASE_CNS_OWN_TEXT, first);
  scene.PutS("upright", phase, A_PHASE_CNS_OWN_TEXT, other);
  scene.Put(0.625, phase, A_PHASE_OBJ_ADVPARM0, 0);
  scene.Put(0.875, phase, A_PHASE_OBJ_ADVPARM0, second);
  // An older record, whose constraint texts lie in the shared table, loses the deleted one's text there.
  const Address older(PHASE, scene.AppendItem(PHASE));
  // This phase is given no A_PHASE_CNS_RUID table, so its text has to be found without an id to
  // compare.
  scene.NewNodeTab(older, A_PHASE_CNS_TEXT);
  scene.PutS("flat", older, A_PHASE_CNS_TEXT, first);
  scene.PutS("upright", older, A_PHASE_CNS_TEXT, other);

  DeleteItem(scene, ADVCNS, first);
  EXPECT_EQ(scene.GetS(older, A_PHASE_CNS_TEXT, 0), "upright");
  EXPECT_EQ(scene.GetS(phase, A_PHASE_CNS_OWN_TEXT, 0), "upright");
  // GetOr returns 0.0 for a missing slot, so a track that was removed or moved fails the
  // comparison with 0.625 or 0.875.
  EXPECT_EQ(scene.GetOr(0.0, phase, A_PHASE_OBJ_ADVPARM0, 0), 0.625);
  EXPECT_EQ(scene.GetOr(0.0, phase, A_PHASE_OBJ_ADVPARM0, second), 0.875);
}

TEST_F(EditingTest, ACameraTakesItsShotAlongButTheLastOneStays) {
  // This tracker sits on an extra object beside the first camera. Both must go with that camera's
  // shot, or the counts below would exceed 1.
  scene.NewTracker(scene.NewObject());
  const int right = AddRightEye();
  const Ruid survivor = scene.GetTkUid(scene.NewTracker(right));
  scene.SetActiveObject(right);
  // Closes the open transaction so that the setup is a step of its own. The Undo further down then
  // takes back the deletion alone, and the snapshot is comparable.
  scene.Accept("Set up");
  const std::string before = Snapshot(scene);

  scene.Begin();
  EXPECT_TRUE(DeleteSceneObject(scene, 0));
  // The right eye has moved to index 0 and is now the last camera, so the same call is refused and
  // returns false.
  EXPECT_FALSE(DeleteSceneObject(scene, 0));
  scene.Accept("Delete");
  for (const SceneClass kind : {SHOT, BLIP, OBJECT, TRACKER}) EXPECT_EQ(scene.Count(kind), 1) << kind;
  // The unique id proves that the tracker left over is the right eye's, since its index has
  // changed with the deletion.
  EXPECT_EQ(scene.GetTkUid(scene.ObjTracker(0, 0)), survivor);
  EXPECT_TRUE(scene.IsCamera(0));
  EXPECT_EQ(scene.GetTkShot(0), 0);
  // The remaining shot has lost its partner, so its stereo setting must fall back to mono.
  EXPECT_EQ(scene.Get<int>(SHOT, 0, SHOT_STEREO), STEREO_MONO);
  EXPECT_EQ(scene.ActiveObject(), 0);

  scene.Undo();
  EXPECT_EQ(Snapshot(scene), before);
  EXPECT_EQ(scene.ActiveObject(), right);
}

// Object 0 has a normal solve and `refined` is set to refine. Each gets one solved path key and
// one solved tracker, so tracker 0 belongs to object 0 and tracker 1 to `refined`.
TEST_F(EditingTest, ResettingSparesRefinedObjectsAndTypedValues) {
  const int refined = scene.NewObject();
  scene.Put(SOLVEMD_REFINE, OBJECT, refined, OBJ_SOLVEMD);
  for (const int object : {0, refined}) {
    scene.PutObjHex(object, 0, HomeHexKey(true), PATH_SOLVED);
    scene.SetTkSolved(scene.NewTracker(object), {1, 2, 3}, TKSOLVE_STATIC);
  }
  // In this mode the cubic term counts as computed and the quadratic one as typed in. Both start
  // at 0.1; the reset must clear the first to 0 and leave the second.
  scene.Put(LENSCALC_CUBIC, OBJECT, 0, OBJ_CALCLD);
  for (const int term : {OBJ_DISTORT, OBJ_CUBIC}) scene.Put(0.1, OBJECT, 0, term);

  // In this mode the refining object keeps its solve, so tracker 1 stays solved until the reset
  // with SolveReset::All below.
  ResetSolve(scene, SolveReset::AskAboutRefine);
  EXPECT_EQ(scene.Count(OBJECT, 0, OBJ_PATHHIST), 0);
  EXPECT_EQ(scene.GetTkSolveStatus(0), TKSOLVE_NONE);
  EXPECT_EQ(scene.GetLensCubic(0), 0);
  EXPECT_EQ(scene.GetLensQuadratic(0), 0.1);
  EXPECT_EQ(scene.GetTkSolveStatus(1), TKSOLVE_STATIC);
  ResetSolve(scene, SolveReset::All);
  EXPECT_EQ(scene.GetTkSolveStatus(1), TKSOLVE_NONE);
}

TEST_F(EditingTest, ShiftingMovesEverythingWithTheFootage) {
  SetShotLength(0, 100);
  const int tracker = AddTracker(0, {0.5, 0.25}, 0, 40);
  // Weight, hue and x are each set to their own frame number, so a value read after a shift tells
  // which old frame it came from.
  for (const int frame : {0, 20}) {
    scene.SetTkKey(tracker, frame, {0.5, 0.25});
    scene.SetTkWeightKey(tracker, frame, frame);
    scene.SetShotHueKey(0, frame, frame);
    scene.PutObjHex(0, frame, {.x = 1.0 * frame, .status = KEY_KEYED, .keyTypes = HexKey::kAllLinear}, PATH_SEED);
  }
  // Fills in the path between the keys at 0 and 20, without which the reads at frames between them
  // would have no x to show.
  scene.InterpolateObjPath(0, true);
  // Marks a point inside the open transaction. SubCancel returns to it, so the second shift starts
  // from the unshifted scene as well.
  scene.SubStart();

  // Ten frames are added in front: the tracker's last frame 40 becomes 50, its key at 20 becomes
  // 30, and frame 15 shows what was at 5.
  ShiftShotTime(scene, 0, 10);
  EXPECT_FALSE(scene.GetTkValidUV(tracker, 9));
  EXPECT_TRUE(scene.GetTkValidUV(tracker, 50));
  EXPECT_EQ(scene.FindTkKey(tracker, 30), 1);
  // Two weight keys were set, yet three are expected after the move to later frames.
  EXPECT_EQ(scene.Track(TRACKER, tracker, TRACKER_WEIGHT).Count(), 3);
  EXPECT_DOUBLE_EQ(scene.GetObjHex(0, 15).x, 5);
  EXPECT_EQ(scene.Count(BLIP, 0), 10);
  scene.SubCancel();

  scene.Put(INTERLACE_EVEN, SHOT, 0, SHOT_INTLC);
  // Ten frames are cut from the front. The tracker's key at 0 falls off, so the one from 20 lands
  // on 10 and becomes key 0. Frame 0 takes over the interpolated weight and x of old frame 10.
  ShiftShotTime(scene, 0, -10);
  EXPECT_TRUE(scene.GetTkValidUV(tracker, 0));
  EXPECT_FALSE(scene.TkEnabled(tracker, 31));
  EXPECT_EQ(scene.FindTkKey(tracker, 10), 0);
  EXPECT_DOUBLE_EQ(scene.GetTkWeight(tracker, 0), 10);
  EXPECT_DOUBLE_EQ(scene.GetObjHex(0, 0).x, 10);
  // The hue key moves from 20 to 15, half as far as the tracker's key, now that the shot is
  // interlaced.
  EXPECT_TRUE(scene.Track(SHOT, 0, SHOT_PREHUE).IsKeyed(15));
  EXPECT_EQ(scene.GetShotEnd(0), 89);
}

// What governs the new first frame survives a cut: the last enable key before it (unless keys before the start are
// dropped, as for a backward tracker), and the key bits of the axis locks, which belong to the first frame only.
TEST_F(EditingTest, ShiftsKeepWhatGovernsTheFirstFrame) {
  using E = EnableKey;
  struct Case {
    int delta;
    bool drop;
    std::vector<E> after;
  };
  // With a delta of -6 these keys land on -4, -1 and 2. The one at -1 is the last before the
  // start, so its `false` is put on frame 0, or is left out when `drop` is set. With -5 the same
  // key lands exactly on 0 and stays even with `drop`.
  const std::vector<E> before = {E::Make(2, true), E::Make(5, false), E::Make(8, true)};
  const Case cases[] = {
      {-6, false, {E::Make(0, false), E::Make(2, true)}},
      {-6, true, {E::Make(2, true)}},
      {-5, true, {E::Make(0, false), E::Make(3, true)}},
      {3, false, {E::Make(5, true), E::Make(8, false), E::Make(11, true)}},
  };
  const Address enable(TRACKER, AddTracker(0, {0.5, 0.25}, 0, 40), TRACKER_ENA);
  for (const Case& c : cases) {
    // Each case starts from the same three keys, because the case before it has shifted the list
    // in place.
    scene.PutList(before, enable);
    ShiftEnableKeys(scene, enable, c.delta, c.drop);
    const auto shifted = scene.List<EnableKey>(enable);
    EXPECT_EQ(std::vector<E>(shifted.begin(), shifted.end()), c.after) << c.delta << ' ' << c.drop;
  }

  // The lock mask moved up into the key bits, so an entry carries its locks and their keys in one
  // integer.
  constexpr int kKeyed = SOFTLOCK_ALL << SOFTLOCK_KEY_SHIFT;
  const Address locks(OBJECT, 0, OBJ_AXIS_LOCK);
  const auto lockList = [&] {
    const auto entries = scene.List<int>(locks);
    return std::vector<int>(entries.begin(), entries.end());
  };
  scene.PutList(std::vector<int>{kKeyed | 1, 2, 3}, locks);
  // The first entry is cut. Its lock value 1 goes, but its key bits pass to the next entry, which
  // becomes kKeyed | 2.
  ShiftAxisLockList(scene, locks, -1);
  EXPECT_EQ(lockList(), (std::vector<int>{kKeyed | 2, 3}));
  // Two entries are added in front as copies of the first lock value 2. The key bits stay on entry
  // 0, and the entry that used to be first loses them.
  ShiftAxisLockList(scene, locks, 2);
  EXPECT_EQ(lockList(), (std::vector<int>{kKeyed | 2, 2, 2, 3}));
}

TEST_F(EditingTest, AStereoPairTakesUpItsValues) {
  AddRightEye();
  const std::array<double, 6> wanted = {2, 0.1, -0.05, 0.2, 0.03, -0.04};
  for (int channel = 0; channel < STEREO_CHANNELS; ++channel) scene.SetStereoValueConstant(channel, 0, wanted[channel]);
  for (const int dominance : {0, 1, 2, 3}) {
    for (const int direction : {1, -1}) {
      scene.Put(dominance, SHOT, 0, SHOT_STDOMIN);
      // A direction of 1 moves the right eye to fit the left, and -1 the left to fit the right,
      // whatever the dominance. The eye that stays put is compared exactly, with no tolerance.
      const int fixed = direction > 0 ? 0 : 1;
      const Transform before = scene.GetObjTransformValue(fixed, 4);
      SetViaStereo(scene, 1, 0, 9, direction, kStereoSeedPaths, StereoValueSource::AllTracks);
      std::array<double, 6> measured = {};
      ASSERT_TRUE(scene.CalcStereoValues(0, 4, measured));
      for (int i = 0; i < STEREO_CHANNELS; ++i) EXPECT_NEAR(measured[i], wanted[i], 1e-9) << dominance << ' ' << i;
      EXPECT_EQ(scene.GetObjTransformValue(fixed, 4), before);
    }
  }
}

// Only dominance 1 and 3 let the right eye lead; any other stored value, a damaged one too, the left.
TEST_F(EditingTest, TheRightEyeLeadsOnlyForDominanceOneOrThree) {
  const int right = AddRightEye();
  // 5 and -1 are odd just like 1 and 3, so a check of the lowest bit alone would fail on them.
  for (const auto& [dominance, rightLeads] :
       {std::pair{0, false}, {1, true}, {2, false}, {3, true}, {5, false}, {-1, false}}) {
    scene.Put(dominance, SHOT, 0, SHOT_STDOMIN);
    EXPECT_EQ(scene.GetObjDominant(0), rightLeads ? right : 0) << dominance;
  }
}

TEST_F(EditingTest, BothEyesSpreadAboutTheirMidpoint) {
  AddRightEye();
  const Vector middle = scene.GetObjTransformValue(0, 0).t;
  for (int channel = 0; channel < STEREO_CHANNELS; ++channel) scene.SetStereoValueConstant(channel, 0, channel ? 0 : 2);
  // Direction 0 moves both eyes. A distance of 2 with the other channels at 0 puts each eye 1 unit
  // from the middle along X, the left one on the negative side.
  SetViaStereo(scene, 0, 0, 9, 0, kStereoSolvedPaths, StereoValueSource::AllTracks);
  EXPECT_CLOSE(scene.GetObjTransformValue(0, 5).t, middle - Vector(1, 0, 0));
  EXPECT_CLOSE(scene.GetObjTransformValue(1, 5).t, middle + Vector(1, 0, 0));
}

TEST_F(EditingTest, PointFilesAreReadInTheScenesAxes) {
  const TempFolder folder;
  scene.Put(AxisMode::YUp, SCENE, SCENE_AXES);
  scene.SetTkName(scene.NewTracker(0), "tree TOP");
  // A name may come before the numbers or be missing. With Y up, a file's x, y, z is stored as x,
  // -z, y, so 4 5 6 becomes (4, -6, 5).
  ImportExtraPoints(scene, folder.Write("extra.txt", "Corner 1 2 3\n4 5 6\n"));
  EXPECT_EQ(scene.ItemName(EXTRA, 0), "Corner");
  EXPECT_EQ(scene.GetExtraPos(1), Vector(4, -6, 5));

  // A name may also follow the numbers. "Tree top" finds the existing "tree TOP" regardless of
  // case and seeds it, "Post" makes tracker 1, and the line without a name adds none, so two
  // trackers end up selected.
  ImportTrackerLocations(scene, folder.Write("seeds.txt", "1.5 2 3 Tree top\r\nPost 4 5 6\n7 8 9\n"));
  EXPECT_EQ(scene.SelectedTrackers(), (std::vector{0, 1}));
  EXPECT_EQ(scene.GetTkSeed(0), Vector(1.5, -3, 2));
  EXPECT_EQ(scene.GetTkName(1), "Post");
}

TEST_F(EditingTest, SaveSequenceSettingsKeepDefaultsPastAMismatch) {
  scene.PutS("imp: 0,1,1,<Grade>", SHOT, 0, SHOT_RENDER_SET);
  EXPECT_FALSE(LoadSaveSeqSettings(scene, 0).rgb);
  EXPECT_EQ(LoadSaveSeqSettings(scene, 0).presetName, "Grade");
  // The text stops after two values. `meshes` is not reached and keeps its default of false.
  scene.PutS("imp: 1,1", SHOT, 0, SHOT_RENDER_SET);
  EXPECT_TRUE(LoadSaveSeqSettings(scene, 0).alpha);
  EXPECT_FALSE(LoadSaveSeqSettings(scene, 0).meshes);
}

TEST(PickTest, ToleranceIsStrictOnlyOnASlant) {
  const ScopedPref tolerance(Pref::hitlineTOL, 5);
  // The segment is 50 long, so the distance is |40y - 30x| / 50: 180 / 50 = 3.6 for (18, 18),
  // which is near. For (17, 19) it is 250 / 50 = 5, exactly the tolerance, and that is a miss.
  EXPECT_TRUE(PointNearSegment({0, 0}, {40, 30}, {18, 18}));
  EXPECT_FALSE(PointNearSegment({0, 0}, {40, 30}, {17, 19}));
  // On a level segment a point 5 past the end and 5 to the side still counts, so there the limit
  // itself is included.
  EXPECT_TRUE(PointNearSegment({0, 0}, {40, 0}, {45, 5}));
  EXPECT_TRUE(PointNearRectEdge({50, 105}, {0, 0, 100, 100}));
  EXPECT_FALSE(PointNearRectEdge({50, 50}, {0, 0, 100, 100}));
}

TEST_F(EditingTest, ThingsEditInTheUsersAxes) {
  scene.Put(AxisMode::YUp, SCENE, SCENE_AXES);
  const ThingPtr point = MakeThing(scene, THING_EXTRA, scene.AddExtraPoint());
  // The user's (1, 3, -2) is stored as (1, 2, 3). The relative step then adds 1 to x and nothing
  // to the channels left at 0, giving (2, 2, 3).
  point->SetChannel(ThingChannel::Position, 0, {1, 3, -2});
  point->SetChannel(ThingChannel::Position, 0, {.x = 1, .relative = true});
  EXPECT_EQ(scene.GetExtraPos(0), Vector(2, 2, 3));
  // Scaling comes before the move: the user's (2, 3, -2) doubles to (4, 6, -4), and the
  // translation makes it (5, 6, -4). The other order would give 6 for x.
  point->ApplyTransform(0, Transform::Translation({1, 0, 0}), 2);
  EXPECT_EQ(point->GetChannel(ThingChannel::Position, 0), Vector(5, 6, -4));
  scene.Put(true, EXTRA, 0, EXTRA_LOCK);
  // The lock makes this write a no-op, so the stored point is still (5, 6, -4) in the scene's
  // axes, that is (5, 4, 6).
  point->SetWorldTransform(0, {});
  EXPECT_EQ(scene.GetExtraPos(0), Vector(5, 4, 6));

  const ThingPtr object = MakeThing(scene, THING_CAMERA, scene.NewObject());
  EXPECT_EQ(object->Kind(), THING_OBJECT);
  // The first rotation value is the pan. It becomes a key at frame 5 on the seed path, and with no
  // other key it still holds at frame 9.
  object->SetChannel(ThingChannel::Rotation, 5, {kPi / 2});
  EXPECT_TRUE(object->IsKeyed(5));
  EXPECT_EQ(scene.GetObjHex(1, 9, PATH_SEED).pan, kPi / 2);
  const ThingPtr seed = MakeThing(scene, THING_SEED, scene.NewTracker(1));
  // A seed is stored relative to its object. That object is panned a quarter turn, so the world
  // point (0, 1, 0) is (1, 0, 0) in its own axes.
  seed->SetWorldTransform(9, Transform::Translation({0, 1, 0}));
  EXPECT_CLOSE(scene.GetTkSeed(0), Vector(1, 0, 0));
}

TEST_F(EditingTest, MeshHandlesScaleAboutTheOriginAndMoveTogetherPastALockedOne) {
  scene.Put(AxisMode::ZUp, SCENE, SCENE_AXES);
  std::vector<int> meshes;
  for (int i = 0; i < 3; ++i) {
    meshes.push_back(scene.AppendItem(MESH));
    scene.Put(-1, MESH, meshes.back(), MESH_PARENT);
    scene.Put(false, MESH, meshes.back(), MESH_LOCK);
    scene.Put(Transform::Translation({1, 0, 0}), MESH, meshes.back(), MESH_TRANSFORM);
    scene.Put(Vector(1, 1, 1), MESH, meshes.back(), MESH_SCALE);
  }
  const ThingPtr mesh = MakeThing(scene, THING_MESH, meshes[0]);
  // A mirrored mesh is stored with a negative factor, but the channel reports its size, 2.
  scene.Put(Vector(-2, 1, 1), MESH, meshes[0], MESH_SCALE);
  EXPECT_EQ(mesh->GetChannel(ThingChannel::Scale, 0), Vector(2, 1, 1));
  // Only X given: the other two scale factors become 0, and none is stored negative.
  mesh->SetChannel(ThingChannel::Scale, 0, {.x = -3});
  EXPECT_EQ(scene.Get<Vector>(MESH, meshes[0], MESH_SCALE), Vector(3, 0, 0));
  scene.Put(Vector(1, 1, 1), MESH, meshes[0], MESH_SCALE);
  // No move, just a factor of 2: the position goes from 1 to 2 along with the scale, which shows
  // that the mesh grows about the origin and not about its own centre.
  mesh->ApplyTransform(0, {}, 2);
  EXPECT_EQ(scene.Get<Transform>(MESH, meshes[0], MESH_TRANSFORM).t, Vector(2, 0, 0));
  EXPECT_EQ(scene.Get<Vector>(MESH, meshes[0], MESH_SCALE), Vector(2, 2, 2));
  mesh->SetChannel(ThingChannel::Position, 0, {.x = 5});
  EXPECT_EQ(scene.Get<Transform>(MESH, meshes[0], MESH_TRANSFORM).t, Vector(5, 0, 0));

  scene.Put(true, MESH, meshes[1], MESH_LOCK);
  const ThingPtr group = MakeMultiMeshThing(scene, meshes);
  // The locked mesh is passed over without stopping the others. Meshes 0 and 2 each gain 1 in y
  // from their own positions, (5, 0, 0) and (1, 0, 0).
  group->SetChannel(ThingChannel::Position, 0, {.y = 1, .relative = true});
  EXPECT_EQ(scene.Get<Transform>(MESH, meshes[0], MESH_TRANSFORM).t, Vector(5, 1, 0));
  EXPECT_EQ(scene.Get<Transform>(MESH, meshes[1], MESH_TRANSFORM).t, Vector(1, 0, 0));
  EXPECT_EQ(scene.Get<Transform>(MESH, meshes[2], MESH_TRANSFORM).t, Vector(1, 1, 0));
  // A group moves through its position channel alone. ApplyTransform leaves its meshes where they
  // are, in keeping with the single capability it reports.
  group->ApplyTransform(0, Transform::Translation({9, 9, 9}), 1);
  EXPECT_EQ(scene.Get<Transform>(MESH, meshes[2], MESH_TRANSFORM).t, Vector(1, 1, 0));
  EXPECT_EQ(group->Capabilities(), TC_MOVE);
}

TEST_F(EditingTest, TheSelectionIsOneThingAtATime) {
  const ScopedPref follow(Pref::followSel, 1);
  scene.Put(AxisMode::ZUp, SCENE, SCENE_AXES);
  const int object = scene.NewObject(), own = scene.NewTracker(0), foreign = scene.NewTracker(object);
  const int line = PackChecklineIndex(0, scene.AddCheckLine(0));
  scene.Put(0x201, OBJECT, 0, OBJ_CKLTYPE, 0);
  for (const auto& [kind, index] : {std::pair(THING_TRACKER, own),
                                    {THING_TRACKER, foreign},
                                    {THING_OBJECT, object},
                                    {THING_LIGHT, PackThingIndex(scene.NewLight(), 2)},
                                    {THING_CHECKLINE, line}}) {
    const ThingPtr thing = MakeThing(scene, kind, index);
    // Each selection has to replace the one before it, which is why the list holds a single thing
    // every time round.
    SelectThing(scene, thing.get());
    ASSERT_EQ(MakeSelectionThings(scene, true).size(), 1u);
    EXPECT_TRUE(MakeSelectionThing(scene)->Clone()->Equals(*thing));
    // Selecting the tracker of the other object leaves object 0 as the working one. Selecting the
    // object itself changes that, and the light after it brings 0 back.
    EXPECT_EQ(scene.GetWorkingObject(), kind == THING_OBJECT ? object : 0);
  }
  // The check line came last in the loop, so it is still the selection here. Deleting it through
  // its thing must leave nothing selected.
  EXPECT_EQ(MakeSelectionThing(scene)->GetName(), "Camera01.Chk1 ||X w/length");
  MakeSelectionThing(scene)->Delete();
  EXPECT_EQ(MakeSelectionThing(scene), nullptr);
}

// With one mesh and no tracker selected, the list holds the mesh and then the single selection, the same mesh again.
// Selecting an item clears the selected spline only when it names a spline that exists.
TEST_F(EditingTest, TheSelectionListEndsWithTheSingleSelection) {
  const int mesh = scene.AppendItem(MESH);
  scene.Put(-1, MESH, mesh, MESH_PARENT);
  // One past the last spline, so it names none.
  const int stale = scene.AppendItem(SPLINE) + 1;
  // Spline 0 exists, so its selection is cleared to -1; the stale number is left as it was.
  for (const auto& [selected, after] : {std::pair(0, -1), {stale, stale}}) {
    scene.Put(selected, SCENE, SCENE_SELSPLINE);
    SelectThing(scene, MakeThing(scene, THING_MESH, mesh).get());
    EXPECT_EQ(scene.Get<int>(SCENE, SCENE_SELSPLINE), after);
  }
  const std::vector<ThingPtr> things = MakeSelectionThings(scene, true);
  ASSERT_EQ(things.size(), 2u);
  EXPECT_EQ(things[0]->MeshIndex(), mesh);
  EXPECT_TRUE(things[1]->Equals(*things[0]));
  EXPECT_EQ(MakeSelectionThings(scene, false).size(), 1u);
}

}  // namespace
