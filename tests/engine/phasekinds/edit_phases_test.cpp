// Linearize Path puts a path's positions on one line, and refuses positions that give no line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "engine/phasekinds/phase_kind_numbers.h"
#include "engine/phasekinds/phase_log_capture.h"
#include "engine/phases/base_phase.h"
#include "engine/phases/phase.h"
#include "engine/phases/phase_records.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/phase.h"
#include "support/scene/solved_scene.h"
#include "support/scene/test_scene.h"

namespace {

// Runs override phases, alone and chained, on a small solved scene and compares what each one
// presents with LeafPhase, the scene as it stands without them. A test creates a phase, sets its
// parameters by number and usually runs it. It then fetches the phase again with GetPhase, because
// the result is stored under the phase's number. Chained tests connect a second phase by unique
// id, where id 0 stands for the regular scene. A test that runs a phase a second time first clears
// its done flag. The fixture makes a fresh solve of 20 frames and 6 trackers for each test, so
// edits to the scene don't carry over.
class EditPhasesTest : public SceneTest {
 protected:
  void SetUp() override { MakeSolvedScene(scene, {.frames = 20, .trackers = 6}); }

  // Reads object 0's path. The status GetObjHex returns is dropped, so a frame without a value
  // isn't reported here.
  Vector PositionAt(const Phase& phase, int frame) {
    HexKey key;
    phase.GetObjHex(0, frame, key, PATH_CURRENT);
    return {key.x, key.y, key.z};
  }
  // Makes every solved frame of the camera a key, as a solve leaves it, so that a re-interpolation keeps the frames
  // outside an edited range.
  void KeyTheSolve() {
    PassThruPhase writer(scene);
    for (int f = 0; f < 20; ++f) {
      HexKey key;
      // Reads and writes the solved path, so the values stay as they were and the status alone
      // changes.
      writer.GetObjHex(0, f, key, PATH_SOLVED);
      key.status = KEY_KEYED;
      writer.SetObjHex(0, f, key, PATH_SOLVED);
      double fov = 0;
      writer.GetObjFOV(0, f, fov);
      // The field of view needs keys as well as the path, since the flattening tests edit a range
      // of it and then check frames beyond that range.
      writer.SetObjFOV(0, f, KEY_KEYED, fov);
    }
  }
};

TEST_F(EditPhasesTest, LinearizedPositionsLieOnOneLineAndKeepTheirRotation) {
  const int number = CreatePhase(scene, kKindLinearizePath);
  auto phase = GetPhase(scene, number);
  // Parameters 0 and 1 are the first and last frame of the range.
  phase->SetParamInt(0, 5);
  phase->SetParamInt(1, 15);
  phase->SetParamInt(2, 0);
  phase->SetParamInt(3, 0);
  ASSERT_TRUE(phase->Run());
  const auto after = GetPhase(scene, number);
  const Vector a = PositionAt(*after, 5), b = PositionAt(*after, 15);
  // The unit direction from the range's first position to its last. The division needs the two to
  // differ.
  const Vector along = (b - a) * (1 / Length(b - a));
  // The end frames define the line and would pass trivially, so the loop tests the frames between
  // them.
  for (int f = 6; f < 15; ++f) {
    const Vector d = PositionAt(*after, f) - a;
    // Taking away the part of d that runs along the line leaves its distance from the line, which
    // is zero for a point on it.
    EXPECT_LT(Length(d - along * Dot(d, along)), 1e-9) << f;
    HexKey moved, original;
    after->GetObjHex(0, f, moved, PATH_CURRENT);
    LeafPhase(scene).GetObjHex(0, f, original, PATH_CURRENT);
    EXPECT_EQ(moved.pan, original.pan);
  }
}

TEST_F(EditPhasesTest, PositionsThatAllCoincideAreRefused) {
  const int number = CreatePhase(scene, kKindLinearizePath);
  auto phase = GetPhase(scene, number);
  phase->SetParamInt(0, 7);
  phase->SetParamInt(1, 7);  // one frame: a single position
  // A range of 7 to 7 has no direction. Run has to report that rather than divide by a zero length
  // and store positions that aren't numbers.
  EXPECT_FALSE(phase->Run());
  EXPECT_FALSE(IsPhaseDone(scene, number));
  const auto after = GetPhase(scene, number);
  EXPECT_TRUE(std::isfinite(PositionAt(*after, 7).x));
  // After the refusal the phase still presents the incoming position, compared exactly because
  // nothing may have been computed from it.
  EXPECT_EQ(Length(PositionAt(*after, 7) - PositionAt(LeafPhase(scene), 7)), 0);
}

}  // namespace

#include "engine/solve/solver_output.h"
#include "scene/items/attributes/tracker.h"

namespace {

TEST_F(EditPhasesTest, ASpliceOfMotionCaptureAndStaticTrackersFails) {
  // The segment: a phase that presents tracker 0 as solved per frame.
  const int segment = CreatePhase(scene, kKindTrackerDistance);
  GetPhase(scene, segment)->SetTkSolvePos(0, {1, 2, 3}, TKSOLVE_PER_FRAME);
  // Marked done by hand, as this phase is never run: the status stored just above is what the
  // splice has to see.
  SetPhaseDone(scene, segment, true);
  const int splice = CreatePhase(scene, kKindSplice);
  GetPhase(scene, splice)->SetObject(0);
  // Input 1 takes the segment. Input 0 stays unconnected, which leaves the regular scene as the
  // main solve.
  ConnectPhaseInput(scene, splice, 1, GetPhaseUniqueId(scene, segment));
  std::string log;
  // The listener holds a reference to the local log, so it is taken off again before the log goes
  // out of scope.
  SolveState(scene).SetListener([&](std::string_view line) { log.append(line).append("\n"); });
  EXPECT_FALSE(GetPhase(scene, splice)->Run());
  SolveState(scene).SetListener({});
  EXPECT_NE(log.find("Attempted splice of mo-cap and non-mo-cap tracker " + scene.GetS(TRACKER, 0, TRACKER_NAME)),
            std::string::npos)
      << log;
  // A failed run must not leave the phase marked as done.
  EXPECT_FALSE(IsPhaseDone(scene, splice));
}

TEST_F(EditPhasesTest, ASpliceUndoesTheSegmentsOwnPlacementAndScale) {
  // The segment is the same solve moved, turned by 30 degrees and scaled by 2: splicing it back must give the main
  // solve again, trackers included.
  KeyTheSolve();
  const int moved = CreatePhase(scene, kKindTransformScene);
  {
    auto transform = GetPhase(scene, moved);
    transform->SetObject(0);
    // Parameters 1 to 3 are the move, 5 is a turn in radians and 7 the scale.
    transform->SetParamDouble(1, 1);
    transform->SetParamDouble(2, -2);
    transform->SetParamDouble(3, 0.5);
    transform->SetParamDouble(5, Radians(30));
    transform->SetParamDouble(7, 2);
    transform->SetParamInt(8, 0);
    ASSERT_TRUE(transform->Run());
    // Proves that the segment really differs from the main solve. Without this, a transform that
    // did nothing would let the comparisons below pass.
    ASSERT_GT(Length(PositionAt(*GetPhase(scene, moved), 5) - PositionAt(LeafPhase(scene), 5)), 0.1);
  }
  const int splice = CreatePhase(scene, kKindSplice);
  GetPhase(scene, splice)->SetObject(0);
  ConnectPhaseInput(scene, splice, 1, GetPhaseUniqueId(scene, moved));
  ASSERT_TRUE(GetPhase(scene, splice)->Run());
  const auto after = GetPhase(scene, splice);
  const LeafPhase regular(scene);
  for (const int f : {0, 7, 19}) {
    EXPECT_LT(Length(PositionAt(*after, f) - PositionAt(regular, f)), 1e-6) << f;
    // The positions alone wouldn't show a leftover turn, so the three rotation rows are compared
    // as well.
    Transform spliced, main;
    after->GetObjSolveTransform(0, f, spliced);
    regular.GetObjSolveTransform(0, f, main);
    for (int r = 0; r < 3; ++r) EXPECT_LT(Length(spliced.row[r] - main.row[r]), 1e-6) << f;
  }
  // The trackers must come back with the camera. If the scale of 2 were undone for the path alone,
  // the points would sit at twice their size around a correct camera.
  for (const int tk : scene.List<int>(OBJECT, 0, OBJ_TRACKERS))
    EXPECT_LT(Length(after->GetTkSolvePos(tk) - regular.GetTkSolvePos(tk)), 1e-6) << tk;
}

// Segment and main solve are identical here, so fitting one to the other must amount to no change
// at all.
TEST_F(EditPhasesTest, ASpliceOfTheSameSolveKeepsThePath) {
  const int splice = CreatePhase(scene, kKindSplice);
  GetPhase(scene, splice)->SetObject(0);
  ConnectPhaseInput(scene, splice, 1, 0);  // the regular scene as the segment
  ASSERT_TRUE(GetPhase(scene, splice)->Run());
  const auto after = GetPhase(scene, splice);
  for (const int f : {0, 10, 19}) EXPECT_LT(Length(PositionAt(*after, f) - PositionAt(LeafPhase(scene), f)), 1e-9);
}

}  // namespace

namespace {

TEST_F(EditPhasesTest, TransformSceneScalesAboutThePositionOrOffsetsAfterTurning) {
  const int number = CreatePhase(scene, kKindTransformScene);
  auto phase = GetPhase(scene, number);
  phase->SetObject(0);
  phase->SetParamDouble(1, 1);
  phase->SetParamDouble(7, 2);
  const Vector before = PositionAt(LeafPhase(scene), 4);
  struct Case {
    int around;
    Vector wanted;
  };
  // The same move of 1 in X and scale of 2 under both values of parameter 8. An x of 3 becomes 6
  // with a value of 1, and 7 with a value of 0, where the move is added after scaling.
  for (const Case& c : {Case{1, before * 2}, Case{0, before * 2 + Vector{1, 0, 0}}}) {
    phase->SetParamInt(8, c.around);
    // The first pass left the phase done, so the flag is cleared before it runs with the other
    // setting.
    SetPhaseDone(scene, number, false);
    ASSERT_TRUE(phase->Run());
    EXPECT_LT(Length(PositionAt(*GetPhase(scene, number), 4) - c.wanted), 1e-9) << c.around;
  }

  // With the Y axis up (setting 1) the row labelled Z edits the scene's Y, shown negated.
  for (const PhaseParamDesc& row : phase->ParamTable(1)) {
    if (row.label == "Z Position") {
      // The attribute is the same parameter whichever axis is up. The label and sign differ, so
      // switching the axis setting needs no change to stored values.
      EXPECT_EQ(row.attribute, A_PHASE_PARAM0 + 2);
      EXPECT_EQ(phase->ParamSign(2, 1), -1);
    }
    if (row.label == "Y Position") {
      EXPECT_EQ(row.key, "zpos");
    }
  }
  // With Z up the same parameter is shown with its own sign.
  EXPECT_EQ(phase->ParamSign(2, 0), 1);
  EXPECT_EQ(phase->ParamTable(1).size(), 10u);
  EXPECT_EQ(GetPhase(scene, CreatePhase(scene, kKindSetPath))->ParamTable(2).size(), 18u);
}

}  // namespace

namespace {

TEST_F(EditPhasesTest, FilterNamesWhatItSmoothsAndStoresTheSmoothedPath) {
  const int number = CreatePhase(scene, kKindFilter);
  auto filter = GetPhase(scene, number);
  EXPECT_EQ(filter->KindName(), "Filter Path");
  // The name is built from the switches: turning on parameter 7 adds the field of view to it.
  filter->SetParamInt(7, 1);
  EXPECT_EQ(filter->KindName(), "Filter Path, FOV");
  filter->SetParamDouble(11, 0.5);  // a strong smoothing of the circling camera
  ASSERT_TRUE(filter->Run());
  const auto after = GetPhase(scene, number);
  double moved = 0;
  // Adds up how far each frame moved. Smoothing need not move a particular frame, so the total is
  // tested.
  for (int f = 0; f < 20; ++f) moved += Length(PositionAt(*after, f) - PositionAt(LeafPhase(scene), f));
  EXPECT_GT(moved, 1e-6);

  // With the Y axis up the rows labelled Y and Z swap the channels they switch, keys with them; nothing else moves.
  const auto zUp = filter->ParamTable(0), yUp = filter->ParamTable(1);
  ASSERT_EQ(zUp.size(), 18u);
  // The loop below pairs rows by index, so it must not start on tables of different lengths.
  ASSERT_EQ(yUp.size(), zUp.size());
  for (size_t n = 0; n < zUp.size(); ++n) {
    EXPECT_EQ(yUp[n].label, zUp[n].label);
    const bool swapped = zUp[n].label == "Y Axis" || zUp[n].label == "Z Axis";
    if (!swapped) {
      EXPECT_EQ(yUp[n].attribute, zUp[n].attribute) << zUp[n].label;
    }
  }
  const auto row = [](std::span<const PhaseParamDesc> table, std::string_view label) {
    for (const PhaseParamDesc& r : table)
      if (r.label == label) return r;
    // A label that isn't in the table gives a default row instead of stopping the test.
    return PhaseParamDesc{};
  };
  EXPECT_EQ(row(zUp, "Y Axis").attribute, A_PHASE_PARAM0 + 1);
  // The row labelled Y now switches the parameter that the Z row switches when Z is up. Its key
  // follows the parameter, not the label.
  EXPECT_EQ(row(yUp, "Y Axis").attribute, A_PHASE_PARAM0 + 2);
  EXPECT_EQ(row(yUp, "Y Axis").key, "zpos");
  EXPECT_EQ(row(yUp, "Z Axis").attribute, A_PHASE_PARAM0 + 1);
  EXPECT_EQ(row(yUp, "Z Axis").key, "ypos");
}

// Nothing is run here: the phase gives these answers from its kind and settings as soon as it
// exists.
TEST_F(EditPhasesTest, AlignPresentsItsObjectInARefineMode) {
  const int number = CreatePhase(scene, kKindAlign);
  auto align = GetPhase(scene, number);
  align->SetObject(0);
  EXPECT_EQ(align->GetObjSolveMode(0), SOLVEMD_REFINE);
  EXPECT_FALSE(align->SolveOption(1));
  EXPECT_TRUE(align->SolveOption(9));
  EXPECT_EQ(align->GetSceneConstrain(), 1);
}

}  // namespace

namespace {

// The placement's path is the phase's; the world size, which a solve too writes into the scene itself, follows the
// scale of the scene the phase presents.
TEST_F(EditPhasesTest, AutoplaceStoresItsPlacementInThePhaseAlone) {
  const int number = CreatePhase(scene, kKindAutoplace);
  const std::vector<Vector> before = {PositionAt(LeafPhase(scene), 3)};
  const double size = scene.Get<double>(OBJECT, 0, OBJ_WLDSZ);
  // The distance from the first camera position to the last serves as a ruler. Moving or turning
  // the scene leaves it alone, so a change in it measures scale.
  const double path = Length(PositionAt(LeafPhase(scene), 19) - PositionAt(LeafPhase(scene), 0));
  ASSERT_TRUE(GetPhase(scene, number)->Run());
  EXPECT_GT(Length(PositionAt(*GetPhase(scene, number), 3) - before[0]), 1e-6);
  // Exact, because the scene's own path must not be written at all.
  EXPECT_EQ(Length(PositionAt(LeafPhase(scene), 3) - before[0]), 0);
  const double scale =
      Length(PositionAt(*GetPhase(scene, number), 19) - PositionAt(*GetPhase(scene, number), 0)) / path;
  // With a scale near 1 the next check would pass even if the world size had never been updated.
  ASSERT_GT(std::abs(scale - 1), 1e-3);
  // If the ruler grew from 4 to 6, the scale would be 1.5 and a world size of 10 would have to
  // become 15. The tolerance is relative, since the size can have any magnitude.
  EXPECT_NEAR(scene.Get<double>(OBJECT, 0, OBJ_WLDSZ), size * scale, 1e-6 * size * scale);

  const int zwts = CreatePhase(scene, kKindRunZWTs);
  GetPhase(scene, zwts)->SetParamInt(0, 1);
  EXPECT_TRUE(GetPhase(scene, zwts)->Run());
}

TEST_F(EditPhasesTest, FlattenFOVHoldsTheAverageOrTheGivenValueWithRamps) {
  KeyTheSolve();
  const LeafPhase regular(scene);
  double original = 0;
  // Frame 12 stands for the whole solve: the expected values below hold if the solved field of
  // view is the same at the frames averaged and at frame 17.
  regular.GetObjActiveFOV(0, 12, original);
  // A manual value over frames 0 to 9, then the average over 5 to 14: half of each.
  const int manual = CreatePhase(scene, kKindFlattenFOV);
  auto first = GetPhase(scene, manual);
  EXPECT_EQ(first->GetParamDouble(5), std::numbers::pi / 4);
  // Parameters 0 and 1 give the range, 2 and 3 the lengths of the ramps in and out. A 0 in
  // parameter 4 selects the manual value in parameter 5.
  first->SetParamInt(0, 0);
  first->SetParamInt(1, 9);
  first->SetParamInt(2, 3);
  first->SetParamInt(3, 0);
  first->SetParamInt(4, 0);
  first->SetParamDouble(5, 0.4);
  const int average = CreatePhase(scene, kKindFlattenFOV);
  ConnectPhaseInput(scene, average, 0, GetPhaseUniqueId(scene, manual));
  auto second = GetPhase(scene, average);
  // Parameter 4 keeps the value it was created with, which selects the average.
  second->SetParamInt(0, 5);
  second->SetParamInt(1, 14);
  second->SetParamInt(2, 0);
  second->SetParamInt(3, 0);
  ASSERT_TRUE(second->Run());
  const auto flat = GetPhase(scene, average);
  // Of the ten frames 5 to 14, frames 5 to 9 come in at 0.4 and 10 to 14 at the solve's value, so
  // each counts for half.
  const double wanted = (0.4 + original) / 2;
  // The average that was found is stored back into the parameter that otherwise holds the manual
  // value.
  EXPECT_NEAR(flat->GetParamDouble(5), wanted, 1e-12);
  for (const int f : {5, 9, 12, 14}) {
    double fov = 0;
    EXPECT_EQ(flat->GetObjFOV(0, f, fov), KEY_KEYED) << f;
    EXPECT_NEAR(fov, wanted, 1e-12) << f;
  }
  // The ramp of the first phase: a quarter of the change at its first frame.
  double ramp = 0;
  GetPhase(scene, manual)->GetObjFOV(0, 0, ramp);
  double before = 0;
  regular.GetObjActiveFOV(0, 0, before);
  // A ramp of 3 frames climbs in 4 equal steps: frames 0, 1 and 2 get 1/4, 2/4 and 3/4 of the
  // change, and frame 3 gets all of it.
  EXPECT_NEAR(ramp, before + (0.4 - before) / 4, 1e-12);
  double outside = 0;
  flat->GetObjActiveFOV(0, 17, outside);
  // Frame 17 lies outside both ranges and must come through both phases unchanged.
  EXPECT_NEAR(outside, original, 1e-12);
  EXPECT_EQ(flat->GetObjLensMode(0), LENSMODE_ZOOMING);
}

TEST_F(EditPhasesTest, FlattenPathHoldsThePositionKeepsTheRotationAndAddsLocks) {
  KeyTheSolve();
  const int number = CreatePhase(scene, kKindFlattenPath);
  auto phase = GetPhase(scene, number);
  phase->SetParamInt(0, 4);
  phase->SetParamInt(1, 12);
  // A ramp in of 2 frames over the range 4 to 12, with no ramp out.
  phase->SetParamInt(2, 2);
  phase->SetParamInt(3, 0);
  phase->SetParamInt(4, 0);
  const Vector target{1, 2, 3};
  phase->SetParamDouble(5, target.x);
  phase->SetParamDouble(6, target.y);
  phase->SetParamDouble(7, target.z);
  phase->SetParamInt(8, 0);
  ASSERT_TRUE(phase->Run());
  const auto flat = GetPhase(scene, number);
  const LeafPhase regular(scene);
  const Vector start = PositionAt(regular, 4);
  // A ramp of 2 frames climbs in thirds, so frame 4 is a third of the way to the target, frame 5
  // two thirds, and frame 6 is on it.
  EXPECT_LT(Length(PositionAt(*flat, 4) - (start + (target - start) * (1.0 / 3))), 1e-9);
  for (const int f : {6, 9, 12}) {
    EXPECT_LT(Length(PositionAt(*flat, f) - target), 1e-9) << f;
    HexKey moved, original;
    flat->GetObjHex(0, f, moved, PATH_CURRENT);
    regular.GetObjHex(0, f, original, PATH_CURRENT);
    EXPECT_EQ(moved.tilt, original.tilt) << f;
  }
  // Without a ramp out, frames after the range are untouched, hence the exact comparison.
  EXPECT_EQ(Length(PositionAt(*flat, 15) - PositionAt(regular, 15)), 0);
  EXPECT_EQ(flat->GetObjSoftLock(0, 8) & 7, 7);
  // Frame 13 is the first after the range, so it shows that the locks stop where the range does.
  EXPECT_EQ(flat->GetObjSoftLock(0, 13) & 7, regular.GetObjSoftLock(0, 13) & 7);
  EXPECT_EQ(flat->ObjAnySoftLock(0) & 7, 7);
  // The manual Y and Z trade places when Y is up.
  EXPECT_EQ(flat->ParamTable(0)[11].key, "zpos");
  EXPECT_EQ(flat->ParamTable(2)[10].key, "zpos");
  // The row has moved up by one, but it still edits parameter 7, the target's Z.
  EXPECT_EQ(flat->ParamTable(2)[10].attribute, A_PHASE_PARAM0 + 7);
}

TEST_F(EditPhasesTest, SetPathChangesTheEnabledChannelsOfOneFrameAsAKey) {
  KeyTheSolve();
  const int number = CreatePhase(scene, kKindSetPath);
  auto phase = GetPhase(scene, number);
  phase->SetParamInt(0, 8);
  // Parameters 7 to 12 switch the six channels and 1 to 6 hold their values. Here X alone is on.
  for (int k = 0; k < 6; ++k) phase->SetParamInt(7 + k, k == 0);
  phase->SetParamDouble(1, 3.0);
  phase->SetParamInt(14, 1);  // linear
  ASSERT_TRUE(phase->Run());
  HexKey set, original;
  GetPhase(scene, number)->GetObjHex(0, 8, set, PATH_CURRENT);
  LeafPhase(scene).GetObjHex(0, 8, original, PATH_CURRENT);
  EXPECT_EQ(set.x, 3.0);
  // Channels that are switched off must keep the incoming value exactly.
  for (int k = 1; k < 6; ++k) EXPECT_EQ(set[k], original[k]) << k;
  EXPECT_EQ(set.status, KEY_KEYED);
  // Masks out two flags of the X channel, to show that the linear one is set and the unkeyed one
  // is clear.
  EXPECT_EQ(set.keyTypes & (HexKey::LinearBit(0) | HexKey::UnkeyedBit(0)), HexKey::LinearBit(0));
  EXPECT_FALSE(set.keyTypes & HexKey::UnkeyedBit(1));  // a key keeps its own flags
  // Makes sure the value set wasn't there already, which would make the check on X meaningless.
  EXPECT_NE(original.x, 3.0);
}

TEST_F(EditPhasesTest, SetPathCarriesTheSceneAlongWithTheObject) {
  const int number = CreatePhase(scene, kKindSetPath);
  auto phase = GetPhase(scene, number);
  phase->SetParamInt(0, 8);
  const double pose[6] = {1, 2, 3, 0.1, 0.2, 0.3};
  // The channel switches are left as created, and the full pose is expected to arrive, so they
  // start switched on.
  for (int k = 0; k < 6; ++k) phase->SetParamDouble(1 + k, pose[k]);
  // Parameter 13 makes the rest of the scene follow the object.
  phase->SetParamInt(13, 1);
  ASSERT_TRUE(phase->Run());
  const auto carried = GetPhase(scene, number);
  const LeafPhase regular(scene);
  HexKey key;
  carried->GetObjHex(0, 8, key, PATH_CURRENT);
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(key[k], pose[k], 1e-9) << k;
  // What the camera sees is unchanged, at that frame and at every other.
  const int tk = scene.ObjTrackers(0)[2];
  for (const int f : {3, 8, 15}) {
    Transform before, after;
    regular.GetObjTransform(0, f, before);
    carried->GetObjTransform(0, f, after);
    // The inverse of the camera's transform takes the tracker into the camera's own space. A
    // motion applied to both camera and tracker cancels there, so the two results agree only if
    // they moved together.
    const Vector seen = TransformPoint(regular.GetTkSolvePos(tk), Transform::Invert(before));
    const Vector seenAfter = TransformPoint(carried->GetTkSolvePos(tk), Transform::Invert(after));
    EXPECT_LT(Length(seen - seenAfter), 1e-9) << f;
  }
}

// Built on the plain scene fixture, so no solve exists when the test starts.
class SetPathUnsolvedTest : public SceneTest {};

TEST_F(SetPathUnsolvedTest, WithoutASolutionOnlyAWholePoseCanBeSet) {
  SetShotLength(0, 20);
  PassThruPhase(scene).SetObjHex(0, 4, HexKey{}, PATH_SEED);  // no value at frame 4, seed or solved
  const int number = CreatePhase(scene, kKindSetPath);
  auto phase = GetPhase(scene, number);
  phase->SetParamInt(0, 4);
  phase->SetParamDouble(1, 5.0);
  for (int k = 1; k < 6; ++k) phase->SetParamInt(7 + k, 0);
  // A channel that is switched off needs a value from the existing path, and frame 4 has none.
  // Setting X alone must therefore fail.
  EXPECT_FALSE(phase->Run());
  for (int k = 1; k < 6; ++k) phase->SetParamInt(7 + k, 1);
  ASSERT_TRUE(GetPhase(scene, number)->Run());
  HexKey key;
  // With six channels on nothing has to be read, and the pose arrives as a key on the solved path.
  EXPECT_EQ(GetPhase(scene, number)->GetObjHex(0, 4, key, PATH_SOLVED), KEY_KEYED);
  EXPECT_EQ(key.x, 5.0);
}

}  // namespace

namespace {

// The rotation of a path value's tilt, pan and roll, for x' = x R.
Transform PathRotation(const HexKey& k) {
  // The product of a roll about Z, a tilt about X and a pan about Y, applied in that order. With
  // tilt and roll at 0 it reduces to a turn about Y.
  const double ca = std::cos(k.tilt), sa = std::sin(k.tilt), cb = std::cos(k.pan), sb = std::sin(k.pan),
               cc = std::cos(k.roll), sc = std::sin(k.roll);
  return Transform::FromRows({cb * cc + sa * sb * sc, ca * sc, sa * cb * sc - cc * sb},
                             {sa * sb * cc - sc * cb, ca * cc, sb * sc + sa * cb * cc}, {ca * sb, -sa, ca * cb});
}
// The angle of the single turn that leads from one rotation to the other. A rotation's trace is 1
// + 2 cos(angle), so a quarter turn has trace 1 and gives acos(0). Rounding can push the cosine
// slightly past 1 or -1, where acos has no result, so it is clamped.
double AngleBetween(const HexKey& a, const HexKey& b) {
  const Transform r = Transform::Transpose(PathRotation(a)) * PathRotation(b);
  return std::acos(std::clamp((r[0][0] + r[1][1] + r[2][2] - 1) / 2, -1.0, 1.0));
}

TEST_F(EditPhasesTest, BlendPathMovesHalfWayAndTurnsHalfWay) {
  KeyTheSolve();
  // The second solve: frame 8 moved by 2 along X and turned by a quarter turn of pan.
  const int second = CreatePhase(scene, kKindSetPath);
  auto set = GetPhase(scene, second);
  // The first solve turned only by pan at frame 8, so that the two differ by a turn about Y alone.
  HexKey original;
  LeafPhase(scene).GetObjHex(0, 8, original, PATH_CURRENT);
  original.tilt = original.roll = 0;
  // Changes the solve both inputs start from, so it has to happen before either phase is
  // evaluated.
  PassThruPhase(scene).SetObjHex(0, 8, original, PATH_SOLVED);
  set->SetParamInt(0, 8);
  const double pose[6] = {original.x + 2, original.y, original.z, original.tilt, original.pan + std::numbers::pi / 2,
                          original.roll};
  for (int k = 0; k < 6; ++k) set->SetParamDouble(1 + k, pose[k]);
  const int blend = CreatePhase(scene, kKindBlendPath);
  ConnectPhaseInput(scene, blend, 1, GetPhaseUniqueId(scene, second));
  auto phase = GetPhase(scene, blend);
  phase->SetParamKey(0, 0, 0.5);
  // The set phase isn't run by the test. Running the blend has to be enough to make its input's
  // result available, which is read back below.
  ASSERT_TRUE(phase->Run());
  HexKey turned, blended;
  GetPhase(scene, second)->GetObjHex(0, 8, turned, PATH_SOLVED);
  const auto result = GetPhase(scene, blend);
  result->GetObjHex(0, 8, blended, PATH_SOLVED);
  EXPECT_NEAR(blended.x, original.x + 1, 1e-9);
  EXPECT_NEAR(AngleBetween(original, turned), std::numbers::pi / 2, 1e-9);
  EXPECT_NEAR(AngleBetween(original, blended), std::numbers::pi / 4, 1e-9);
  // An angle of pi/4 from one end alone could be a turn about some other axis. Measured from both
  // ends of a quarter turn, it puts the blend midway between them.
  EXPECT_NEAR(AngleBetween(blended, turned), std::numbers::pi / 4, 1e-9);
  EXPECT_EQ(blended.status, KEY_KEYED);
  EXPECT_EQ(blended.keyTypes & 0x3F00, 0);
  HexKey seed;
  result->GetObjHex(0, 8, seed, PATH_SEED);  // the solve is the seed downstream
  EXPECT_EQ(seed.x, blended.x);

  // At a factor of 0 the first solve comes through exactly.
  phase->SetParamKey(0, 0, 0.0);
  // The blend is done after its first run, so the flag is cleared before it runs with the new
  // factor.
  SetPhaseDone(scene, blend, false);
  ASSERT_TRUE(GetPhase(scene, blend)->Run());
  HexKey first;
  GetPhase(scene, blend)->GetObjHex(0, 8, first, PATH_SOLVED);
  // Compared exactly: at factor 0, taking the angles through a rotation and back could already
  // change their last digits.
  EXPECT_EQ(first.x, original.x);
  EXPECT_EQ(first.pan, original.pan);
  EXPECT_EQ(first.keyTypes, original.keyTypes);
}

std::string blendLog;
// A plain function, whose address is what the log capture is given, so the text goes to a variable
// outside the test.
void CaptureBlendLog(MrvI&, std::string_view line) { blendLog += line; }

TEST_F(EditPhasesTest, BlendingAMocapTrackerWithAnOrdinaryOneFails) {
  const int tk = scene.ObjTrackers(0)[1];
  scene.Put(2, TRACKER, tk, TRACKER_ISSOLVED);
  scene.SetTkSelected(tk, true);
  const int solved = CreatePhase(scene, kKindTrackerSolveStatus);
  // Presents the selected tracker as ordinarily solved on input 1, while the regular scene on
  // input 0 still has it at 2. That mismatch is what the blend must refuse.
  GetPhase(scene, solved)->SetParamInt(0, 1);
  const int blend = CreatePhase(scene, kKindBlendPath);
  ConnectPhaseInput(scene, blend, 1, GetPhaseUniqueId(scene, solved));
  const ScopedPhaseLog capture(&CaptureBlendLog);
  EXPECT_FALSE(GetPhase(scene, blend)->Run());
  EXPECT_NE(blendLog.find("Attempted blend of mo-cap and non-mo-cap tracker " + scene.GetS(TRACKER, tk, TRACKER_NAME)),
            std::string::npos)
      << blendLog;
  EXPECT_FALSE(IsPhaseDone(scene, blend));
  // The status phase overrides what is presented downstream, and the scene's own value stays at 2.
  EXPECT_EQ(scene.Get<int>(TRACKER, tk, TRACKER_ISSOLVED), 2);
}

}  // namespace

namespace {

class AlignmentPhasesTest : public EditPhasesTest {
 protected:
  // Creates a phase and puts the given trackers into the phase's own stored selection, not the
  // scene's. It returns the number without running the phase, so that a test can set parameters
  // first.
  int Stored(int kind, std::initializer_list<int> trackers) {
    const int phase = CreatePhase(scene, kind);
    auto made = GetPhase(scene, phase);
    for (const int tk : trackers) made->SetParamTkSelected(tk, true);
    return phase;
  }
};

TEST_F(AlignmentPhasesTest, SlideIntoPositionPutsTheSolvedTrackersMeanOnThePoint) {
  const auto tks = scene.ObjTrackers(0);
  // The third tracker is selected but unsolved, so it must be left out of the mean. That is why
  // the mean below covers two trackers.
  scene.Put(0, TRACKER, tks[2], TRACKER_ISSOLVED);
  const int number = Stored(kKindSlideIntoPosition, {tks[0], tks[1], tks[2]});
  auto slide = GetPhase(scene, number);
  for (int n = 0; n < 3; ++n) slide->SetParamDouble(n, 1.0 + n);
  ASSERT_TRUE(slide->Run());
  const auto slid = GetPhase(scene, number);
  const Vector mean = (slid->GetTkSolvePos(tks[0]) + slid->GetTkSolvePos(tks[1])) * 0.5;
  EXPECT_LT(Length(mean - Vector(1, 2, 3)), 1e-9);
  // The camera moved with its trackers: what it sees is unchanged.
  Transform before, after;
  LeafPhase(scene).GetObjTransform(0, 6, before);
  slid->GetObjTransform(0, 6, after);
  EXPECT_LT(Length(TransformPoint(slid->GetTkSolvePos(tks[0]), Transform::Invert(after)) -
                   TransformPoint(LeafPhase(scene).GetTkSolvePos(tks[0]), Transform::Invert(before))),
            1e-9);
  // With no trackers there is no mean to move, and the phase refuses.
  EXPECT_FALSE(GetPhase(scene, Stored(kKindSlideIntoPosition, {}))->Run());
}

TEST_F(AlignmentPhasesTest, SetHeadingTurnsTheLineBetweenTwoTrackersAboutTheVertical) {
  const auto tks = scene.ObjTrackers(0);
  PassThruPhase writer(scene);
  writer.SetTkSolvePos(tks[0], {0, 0, 0}, 1);
  writer.SetTkSolvePos(tks[1], {0, 1, 5}, 1);
  const int number = Stored(kKindSetHeading, {tks[0], tks[1]});
  auto heading = GetPhase(scene, number);
  // The text in parameter 2 is derived from the stored trackers and the direction, and is brought
  // up to date by this call.
  heading->ParamsChanged();
  const std::string names = scene.GetS(TRACKER, tks[0], TRACKER_NAME) + ">" + scene.GetS(TRACKER, tks[1], TRACKER_NAME);
  EXPECT_EQ(heading->GetParamString(2), names);
  ASSERT_TRUE(heading->Run());
  const auto turned = GetPhase(scene, number);
  const Vector a = turned->GetTkSolvePos(tks[0]), b = turned->GetTkSolvePos(tks[1]);
  // Seen from above, the line runs from (0, 0) to (0, 1), with its middle at (0, 0.5). Turning it
  // about that middle onto +X gives (-0.5, 0.5) and (0.5, 0.5), while the heights 0 and 5 stay.
  EXPECT_LT(Length(a - Vector(-0.5, 0.5, 0)), 1e-9);
  EXPECT_LT(Length(b - Vector(0.5, 0.5, 5)), 1e-9);

  // Reversed, the line runs from the second to the first.
  heading->SetParamInt(1, 1);
  heading->ParamsChanged();
  EXPECT_EQ(heading->GetParamString(2).substr(0, scene.GetS(TRACKER, tks[1], TRACKER_NAME).size()),
            scene.GetS(TRACKER, tks[1], TRACKER_NAME));
  SetPhaseDone(scene, number, false);
  ASSERT_TRUE(GetPhase(scene, number)->Run());
  // With the direction reversed the second tracker is the start of the line, so it takes the -0.5
  // end and keeps its height of 5.
  EXPECT_LT(Length(GetPhase(scene, number)->GetTkSolvePos(tks[1]) - Vector(-0.5, 0.5, 5)), 1e-9);

  writer.SetTkSolvePos(tks[1], {0, 0, 5}, 1);  // only the height differs
  SetPhaseDone(scene, number, false);
  // Seen from above the two trackers now coincide, so the line has no heading to turn.
  EXPECT_FALSE(GetPhase(scene, number)->Run());
}

TEST_F(AlignmentPhasesTest, SetHorizonLevelsTwoTrackersWithTheCameraAndLooksAlongY) {
  const auto tks = scene.ObjTrackers(0);
  const int number = Stored(kKindSetHorizon, {tks[0], tks[3]});
  auto horizon = GetPhase(scene, number);
  horizon->SetParamInt(0, 9);
  horizon->SetParamDouble(3, 0.0);
  ASSERT_TRUE(horizon->Run());
  const auto level = GetPhase(scene, number);
  Transform before, after;
  LeafPhase(scene).GetObjTransform(0, 9, before);
  level->GetObjTransform(0, 9, after);
  // The camera may turn but must stay in place.
  EXPECT_LT(Length(after.t - before.t), 1e-9);
  Vector a, b;
  level->GetTkSolvedWorld(tks[0], 9, a);
  level->GetTkSolvedWorld(tks[3], 9, b);
  // At the chosen frame both trackers must be at the camera's own height, which puts the two of
  // them on its horizon.
  EXPECT_NEAR(a.z, after.t.z, 1e-9);
  EXPECT_NEAR(b.z, after.t.z, 1e-9);
  // The direction to the tracker it was pointed at is +Y: one of the two, whichever the turn put first.
  const auto unit = [](const Vector& v) { return v * (1 / Length(v)); };
  const Vector da = unit(a - after.t), db = unit(b - after.t);
  // A unit vector whose Y is 1 has nothing left for X and Z, so testing this one component proves
  // the direction.
  EXPECT_TRUE(std::abs(da.y - 1) < 1e-9 || std::abs(db.y - 1) < 1e-9) << da.y << " " << db.y;
}

}  // namespace
