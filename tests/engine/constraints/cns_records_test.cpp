/*
 * Tests constraint records from their creation through editing, checking and solving to the
 * geometry drawn for them. Most cases build records in the fixture's scene with Make, then either
 * ask Check for the fault text, write solved results by hand and read back the tips and drawing,
 * or run SolveScene and read what it stored. The fixture swaps the two shared random generators
 * around a case, so results do not depend on which cases ran before. The extent tests at the end
 * of the drawing part call the shape helpers on plain vectors, two of them without a scene.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "core/base/files.h"
#include "core/base/random.h"
#include "core/base/strings.h"
#include "core/language/language_table.h"
#include "engine/constraints/cns_description.h"
#include "engine/constraints/cns_draw.h"
#include "engine/constraints/cns_edit.h"
#include "engine/estimate/estimate_support.h"
#include "engine/phases/phase.h"
#include "engine/solve/solve_scene.h"
#include "engine/solve/solve_session.h"
#include "scene/items/attributes/constraint.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/tracker.h"
#include "support/core/test_folders.h"
#include "support/scene/solved_scene.h"
#include "support/scene/test_scene.h"

namespace {

// Constraints made here belong to object 0 and take its trackers by index, so a test adds its
// trackers before it calls Make with a count.
class ConstraintRecordsTest : public SceneTest {
 protected:
  // The solver's generators last the whole run, and some of their states seed these small shots into a poor minimum:
  // each case solves from the draws of a fresh run, and the cases after it get the draws it found.
  void SetUp() override {
    SceneTest::SetUp();
    EstimateRandom() = RRand48(kEstimateRandomSeed);
    SharedRandom() = RRand48();
  }
  // Puts both generators back before the base class tears down, so a later case finds the same
  // draws as if this one had taken none.
  void TearDown() override {
    EstimateRandom() = draws_;
    SharedRandom() = shared_;
    SceneTest::TearDown();
  }
  // Makes a constraint holding trackers 0 to trackers - 1, in that order. The kind is written
  // before InitConstraintKind, which is given just the index and so has to find the kind in the
  // record. Position -1 appends, so list position and tracker index agree, which the corner and
  // spacing tests count on.
  int Make(std::string_view kind, int trackers = 0) {
    const int c = scene.NewConstraint(0);
    scene.PutS(kind, ADVCNS, c, ADVCNS_KIND);
    scene.InitConstraintKind(c);
    for (int t = 0; t < trackers; ++t) scene.InsertTracker(c, scene.GetTkUid(t), -1);
    return c;
  }
  // Runs the kind's own check and returns its message. It expects a refusal: a constraint that
  // passes fails the test here. The kind must be a known one, because the description found is
  // dereferenced at once.
  std::string Check(int c) {
    std::string messages;
    EXPECT_FALSE(FindAdvCnsDescription(scene.GetS(ADVCNS, c, ADVCNS_KIND))->CreateHelperPhase(scene, c, messages));
    return messages;
  }

 private:
  // Copies, not references, taken when the fixture is constructed. That comes before SetUp, so
  // they hold the state from before the reseeding.
  const RRand48 draws_ = EstimateRandom(), shared_ = SharedRandom();
};

// The next number follows the name of the last constraint, not the highest number or the count:
// with Constraint7 first and the second renamed Constraint2, the third becomes Constraint3.
TEST_F(ConstraintRecordsTest, ANewConstraintHasTheDefaultsAndTheNextNameAfterTheLastOne) {
  const int first = scene.NewConstraint(0);
  EXPECT_EQ(scene.GetS(ADVCNS, first, ADVCNS_NAME), "Constraint1");
  EXPECT_EQ(scene.Get<int>(ADVCNS, first, ADVCNS_ENABLE), 1);
  EXPECT_EQ(scene.Get<double>(ADVCNS, first, ADVCNS_OPACITY), 0.7);
  EXPECT_EQ(scene.Get<int>(ADVCNS, first, ADVCNS_EXPORTABLE), 1);
  EXPECT_EQ(scene.ConstraintObject(first), 0);
  EXPECT_EQ(scene.ObjConstraint(0, 0), first);
  scene.PutS("Constraint7", ADVCNS, first, ADVCNS_NAME);
  const int second = scene.NewConstraint(0);
  scene.PutS("Constraint2", ADVCNS, second, ADVCNS_NAME);
  EXPECT_EQ(scene.GetS(ADVCNS, scene.NewConstraint(0), ADVCNS_NAME), "Constraint3");
  EXPECT_EQ(scene.ObjConstraint(0, 2), 2);
}

// An insert returns the position the tracker ends up at, so a duplicate gives the position it
// already has. After trackers 1 and 2, inserting 1 again returns 0 and the list does not grow;
// tracker 0 put in front then makes the list 0, 1, 2.
TEST_F(ConstraintRecordsTest, ListsRefuseDuplicatesAndTheConstraintItself) {
  SetShotLength(0, 10);
  for (int i = 0; i < 3; ++i) AddTracker(0, {0.1 * i, 0}, 0, 9);
  const int c = Make("Straighten");
  EXPECT_EQ(scene.InsertTracker(c, scene.GetTkUid(1), -1), 0);
  EXPECT_EQ(scene.InsertTracker(c, scene.GetTkUid(2), -1), 1);
  EXPECT_EQ(scene.InsertTracker(c, scene.GetTkUid(1), -1), 0);
  EXPECT_EQ(scene.InsertTracker(c, scene.GetTkUid(0), 0), 0);
  EXPECT_EQ(scene.ConstraintTracker(c, 1), 1);
  // Position 3 is one past the end, but tracker 0 is already listed, so its present position 0
  // comes back instead of a second entry.
  EXPECT_EQ(scene.SetTrackerAt(c, 3, scene.GetTkUid(0)), 0);
  // The list 0, 1, 2 becomes 1, 2, 0.
  scene.MoveTracker(c, 0, 2);
  EXPECT_EQ(scene.ConstraintTracker(c, 2), 0);
  // The constraint itself is refused with -1, unlike a duplicate tracker, which yields a valid
  // position. A read past the end also gives -1.
  EXPECT_EQ(scene.InsertChild(c, scene.ConstraintRuid(c), -1), -1);
  EXPECT_EQ(scene.ConstraintTracker(c, 5), -1);
}

// p reaches s through both q and r, so a search that took any second visit for a loop would fail
// here. The loop comes with q -> p, which closes p -> q -> p; s has no children and stays free of
// it.
TEST_F(ConstraintRecordsTest, DependencyLoopsAreFoundAndDiamondsAreNot) {
  const int p = Make("Parallel"), q = Make("Parallel"), r = Make("Parallel"), s = Make("Straighten");
  scene.InsertChild(p, scene.ConstraintRuid(q), -1);
  scene.InsertChild(p, scene.ConstraintRuid(r), -1);
  scene.InsertChild(q, scene.ConstraintRuid(s), -1);
  scene.InsertChild(r, scene.ConstraintRuid(s), -1);
  EXPECT_FALSE(scene.HasDependencyLoop(p));
  scene.InsertChild(q, scene.ConstraintRuid(p), -1);
  EXPECT_TRUE(scene.HasDependencyLoop(p));
  EXPECT_FALSE(scene.HasDependencyLoop(s));
}

// Links are kept by Ruid while reads give indices. Deleting b at index 1 moves c from 2 to 1, so
// a's first child must now read as 1, and the link to b goes with b.
TEST_F(ConstraintRecordsTest, DeletingOneRenumbersTheRestAndKeepsTheirLinks) {
  const int a = Make("Parallel"), b = Make("Straighten"), c = Make("Straighten");
  scene.InsertChild(a, scene.ConstraintRuid(c), -1);
  scene.InsertChild(a, scene.ConstraintRuid(b), -1);
  const Ruid kept = scene.ConstraintRuid(c);
  scene.DeleteConstraint(b);
  EXPECT_EQ(scene.Count(ADVCNS), 2);
  EXPECT_EQ(scene.ConstraintRuid(1), kept);
  EXPECT_EQ(scene.ConstraintChild(a, 0), 1);
  EXPECT_EQ(scene.CountOrZero(ADVCNS, a, ADVCNS_CHILDREN), 1);
  EXPECT_EQ(scene.ObjConstraintCount(0), 2);
}

TEST_F(ConstraintRecordsTest, ClearingSolutionsLeavesFrozenOnesAlone) {
  const int a = Make("FlattenPlane"), b = Make("FlattenPlane");
  for (const int c : {a, b}) {
    scene.Put(RESTY_PLANE, ADVCNS, c, ADVCNS_ISSOLVED);
    scene.PutS("0.1 wcu", ADVCNS, c, ADVCNS_ERROR);
  }
  // Freezing b after both records have the same result and error makes the flag the one difference
  // between them.
  scene.Put(1, ADVCNS, b, ADVCNS_FREEZE);
  scene.ClearAllSolutions();
  EXPECT_EQ(scene.Get<int>(ADVCNS, a, ADVCNS_ISSOLVED), 0);
  EXPECT_EQ(scene.GetS(ADVCNS, a, ADVCNS_ERROR), "");
  EXPECT_EQ(scene.Get<int>(ADVCNS, b, ADVCNS_ISSOLVED), RESTY_PLANE);
}

// Names in the messages follow the order of the Make calls, so adding or moving a call renumbers
// the expectations below it. Indices are one lower than the names: ConstraintRuid(0) is
// Constraint1, the Box.
TEST_F(ConstraintRecordsTest, ChecksReportTheFirstFaultInTheKindsOwnWords) {
  SetShotLength(0, 10);
  for (int i = 0; i < 8; ++i) AddTracker(0, {0.1 * i - 0.4, 0.05 * i}, 0, 9);
  EXPECT_EQ(Check(Make("Box", 7)), "Constraint1: Should be exactly 8 trackers. ");
  EXPECT_EQ(Check(Make("Simple 3-4 Trackers", 5)), "Constraint2: Should be 3 to 4 trackers. ");
  EXPECT_EQ(Check(Make("Parallel", 1)), "Constraint3: Should not be any trackers on this constraint. ");
  EXPECT_EQ(Check(Make("Circle", 2)), "Constraint4: Should be 3 or more trackers. ");
  const int plane = Make("FlattenPlane", 3);
  scene.InsertChild(plane, scene.ConstraintRuid(0), -1);
  EXPECT_EQ(Check(plane), "Constraint5: Should not be any child constraints. ");
  EXPECT_EQ(Check(Make("FarStraighten", 2)),
            "Constraint6: Far trackers expected, but " + scene.GetTkName(0) + " is not Far. ");
  // The Box comes first in the child list, and it is the one named.
  const int parallel = Make("Parallel");
  scene.InsertChild(parallel, scene.ConstraintRuid(0), -1);
  scene.InsertChild(parallel, scene.ConstraintRuid(2), -1);
  EXPECT_EQ(Check(parallel), "Constraint7: Child constraint Constraint1 has the wrong type. ");
  // The parent is made before its child, so it is Constraint8 and the line Constraint9. One line
  // alone leaves a point free to slide along it, so the check refuses it.
  const int point = Make("IntersectsAtPoint");
  scene.InsertChild(point, scene.ConstraintRuid(Make("Straighten", 2)), -1);
  EXPECT_EQ(Check(point),
            "Constraint8: Child constraints' geometry insufficient to specify a point, need at least 1 "
            "point, 2 lines, 1 line and 1 plane, or three planes. ");
}

// An intersection's children that fix no point are told of in the interface language.
TEST_F(ConstraintRecordsTest, TheIntersectionsInsufficiencyIsToldInTheInterfaceLanguage) {
  const TempFolder folder;
  LanguageTable& language = InterfaceLanguage();
  // English again for the tests that follow in this process.
  const struct English {
    // The table is shared by the process. A destructor clears it even when one of the ASSERT lines
    // below returns early.
    ~English() { InterfaceLanguage().Clear(); }
  } english;
  language.Build();
  ASSERT_TRUE(language.WriteTemplate(folder.File("template.csv")));
  std::string texts = ReadWholeFile(folder.File("template.csv")).value_or("");
  // Makes sure the template holds the phrase; otherwise the replacement would change nothing and
  // the failure would show up only later, in the message.
  ASSERT_NE(texts.find("insufficient to specify a point"), std::string::npos);
  ReplaceAll(texts, "insufficient to specify a point", "insuffisante pour un point");
  ASSERT_TRUE(WriteWholeFile(folder.File("fr.csv"), texts));
  ASSERT_TRUE(language.ReadCsv(folder.File("fr.csv"), true));
  const int point = Make("IntersectsAtPoint");
  scene.InsertChild(point, scene.ConstraintRuid(Make("Straighten")), -1);
  EXPECT_NE(Check(point).find("Constraint1: Child constraints' geometry insuffisante pour un point"), std::string::npos)
      << Check(point);
}

// A child-based kind refuses a child whose result it cannot use, whatever stands beside it.
TEST_F(ConstraintRecordsTest, EachChildKindRefusesAChildOfAResultItCannotUse) {
  SetShotLength(0, 10);
  for (int i = 0; i < 8; ++i) AddTracker(0, {0.1 * i - 0.4, 0.05 * i}, 0, 9);
  const int line = Make("Straighten", 3), box = Make("Box", 8), parallel = Make("Parallel");
  // The usable child is inserted first and the unusable one second, so a check that stopped after
  // the first child, or was content with one good child, would fail.
  const struct {
    const char* kind;
    int good, bad;
  } cases[] = {{"Parallel", line, box},
               {"Perpendicular", line, parallel},
               {"SameSpacing", Make("EvenlySpaced", 3), line},
               {"IntersectsAtPoint", line, box}};
  for (const auto& one : cases) {
    const int c = Make(one.kind);
    scene.InsertChild(c, scene.ConstraintRuid(one.good), -1);
    scene.InsertChild(c, scene.ConstraintRuid(one.bad), -1);
    // The names are read from the scene instead of being written out, as constraints made for the
    // table and the loop both advance the numbering.
    EXPECT_EQ(Check(c), scene.GetS(ADVCNS, c, ADVCNS_NAME) + ": Child constraint " +
                            scene.GetS(ADVCNS, one.bad, ADVCNS_NAME) + " has the wrong type. ")
        << one.kind;
  }
}

// The tips of the tracker and child lists measure each member against the stored shape.
TEST_F(ConstraintRecordsTest, TrackersAndChildrenAreMeasuredAgainstTheStoredShape) {
  SetShotLength(0, 10);
  for (int i = 0; i < 8; ++i) AddTracker(0, {0.1 * i - 0.4, 0.05 * i}, 0, 9);
  // Gives a tracker a solved position without a solve. Later calls overwrite earlier ones, so a
  // tip depends on the place calls made before it.
  const auto place = [&](int t, const Vector& p) {
    scene.Put(1, TRACKER, t, TRACKER_ISSOLVED);
    scene.Put(p, TRACKER, t, TRACKER_SOLVE);
  };
  // Makes a constraint and writes its solved type and three results by hand, so that the expected
  // tips can be worked out on paper. What the results mean depends on the kind.
  const auto solved = [&](std::string_view kind, int trackers, int type, std::array<Vector, 3> results) {
    const int c = Make(kind, trackers);
    scene.Put(type, ADVCNS, c, ADVCNS_ISSOLVED);
    for (int k = 0; k < 3; ++k) scene.Put(results[k], ADVCNS, c, ADVCNS_RESULT + k);
    return c;
  };
  const auto trackerTip = [&](int c, int t) {
    std::string out;
    FindAdvCnsDescription(scene.GetS(ADVCNS, c, ADVCNS_KIND))->TrackerInfo(scene, c, t, out);
    return out;
  };
  const auto childTip = [&](int c, int child) {
    std::string out;
    FindAdvCnsDescription(scene.GetS(ADVCNS, c, ADVCNS_KIND))->ChildInfo(scene, c, child, out);
    return out;
  };
  place(0, {3, 4, 0});
  // The line runs through the origin along x, so (3, 4, 0) is 4 away. Its direction is 2 long,
  // which shows that the length does not scale the distance.
  EXPECT_EQ(trackerTip(solved("Straighten", 3, RESTY_LINE, {{{2, 0, 0}, {0, 0, 0}, {}}}), 0), "4 wcu");
  // For a plane the second result holds the offset along the normal in x, not a point: the
  // tracker's height 0 less the offset 1 gives -1. The sign tells the side.
  EXPECT_EQ(trackerTip(solved("FlattenPlane", 3, RESTY_PLANE, {{{0, 0, 1}, {1, 0, 0}, {}}}), 0), "-1 wcu");
  place(1, {3, 0, 4});
  // The radius is 2, in x of the third result. (3, 0, 4) is 1 outside it and 4 above the circle's
  // plane, so the distance is the root of 1 + 16, or 4.123. The cylinder below ignores the height
  // and gives 1.
  EXPECT_EQ(trackerTip(solved("Circle", 3, RESTY_CYLINDER, {{{}, {}, {2, 0, 0}}}), 1), "4.123 wcu");
  EXPECT_EQ(trackerTip(solved("Cylinder", 6, RESTY_CYLINDER, {{{}, {}, {2, 0, 0}}}), 1), "1 wcu");
  place(5, {1, 0, 1});
  EXPECT_EQ(trackerTip(solved("FarStraighten", 6, RESTY_FARPLANE, {{{0, 0, 1}, {}, {}}}), 5), "35.2644 deg");
  place(6, {1, 2, 3});
  // Trackers stand for corners by their list position. The box is centred in x and y but rises
  // from its base, so corner 6 of size (2, 4, 1) is (1, 2, 1), and the tracker at (1, 2, 3) is 2
  // above it.
  EXPECT_EQ(trackerTip(solved("Box", 8, RESTY_BOX, {{{}, {}, {2, 4, 1}}}), 6), "2 wcu");
  place(2, {-1, 1, 0});
  // The root of 2 is the distance from (-1, 1, 0) to the start at the origin. It is not the 1 to a
  // step at (-1, 0, 0), nor the root of 10 to the step (2, 0, 0) of the tracker's list position.
  EXPECT_EQ(trackerTip(solved("EvenlySpaced", 5, RESTY_SPACING, {{{1, 0, 0}, {}, {}}}), 2), "1.41421 wcu");
  // A square's corners, but the first a unit outside it: its angle is narrower than square.
  place(0, {-2, -1, 0}), place(1, {1, -1, 0}), place(2, {1, 1, 0}), place(3, {-1, 1, 0});
  const int square = solved("Rectangular", 4, RESTY_BOX, {{{}, {}, {2, 2, 0}}});
  // The 16 characters compared end after the angle's digits and a space, so the rest of the tip is
  // not tested.
  EXPECT_EQ(trackerTip(square, 0).substr(0, 16), "1 wcu (-25.6235 ");
  scene.Put(0, TRACKER, 7, TRACKER_ISSOLVED);
  EXPECT_EQ(trackerTip(solved("Straighten", 8, RESTY_LINE, {{{1, 0, 0}, {}, {}}}), 7), "");

  const int alongX = solved("Straighten", 2, RESTY_LINE, {{{1, 0, 0}, {}, {}}});
  const int alongY = solved("Straighten", 2, RESTY_LINE, {{{0, 1, 0}, {}, {}}});
  const int floor = solved("FlattenPlane", 3, RESTY_PLANE, {{{0, 0, 1}, {}, {}}});
  const int step = solved("EvenlySpaced", 3, RESTY_SPACING, {{{1, 0, 0}, {}, {}}});
  const int back = solved("EvenlySpaced", 3, RESTY_SPACING, {{{-1, 0.1, 0}, {}, {}}});
  // Builds a constraint over the given children with (0, 0, 1) as its first result. With the
  // default type 0 it counts as unsolved, which the parallel, perpendicular and spacing tips below
  // do not mind.
  const auto parent = [&](std::string_view kind, std::initializer_list<int> children, int type = 0) {
    const int c = Make(kind);
    for (const int child : children) scene.InsertChild(c, scene.ConstraintRuid(child), -1);
    scene.Put(type, ADVCNS, c, ADVCNS_ISSOLVED);
    scene.Put(Vector{0, 0, 1}, ADVCNS, c, ADVCNS_RESULT);
    return c;
  };
  EXPECT_EQ(childTip(parent("Parallel", {alongX, alongY}), alongY), "90.000 degrees");
  EXPECT_EQ(childTip(parent("Perpendicular", {alongX, alongY, step}), alongY), "0.000 degrees");
  // The tip is the root mean square over the other children: alongY is 0 degrees from square to
  // alongX and step is 90, so the result is the root of (0 + 8100) / 2, or 63.640.
  EXPECT_EQ(childTip(parent("Perpendicular", {alongX, alongY, step}), alongX), "63.640 degrees");
  // A line across a plane's normal is parallel to the plane, one along it perpendicular; planes go by their normals.
  const int alongZ = solved("Straighten", 2, RESTY_LINE, {{{0, 0, 1}, {}, {}}});
  const int wall = solved("FlattenPlane", 3, RESTY_PLANE, {{{1, 0, 0}, {}, {}}});
  EXPECT_EQ(childTip(parent("Parallel", {alongX, floor}), floor), "0.000 degrees");
  EXPECT_EQ(childTip(parent("Parallel", {floor, alongZ}), alongZ), "90.000 degrees");
  EXPECT_EQ(childTip(parent("Perpendicular", {floor, wall}), wall), "0.000 degrees");
  EXPECT_EQ(childTip(parent("Perpendicular", {alongZ, floor}), floor), "0.000 degrees");
  EXPECT_EQ(childTip(parent("Perpendicular", {alongX, step}), step), "90.000 degrees");
  // Opposite spacings count as alike: turned round, back is (1, -0.1, 0), which differs from step
  // by 0.1. Divided by the root of 2 for the two children, that is 0.0707, printed as 0.07.
  // Without the turn the difference would be about 2.
  EXPECT_EQ(childTip(parent("SameSpacing", {step, back}), step), "0.07 wcu");
  // The parent's point (0, 0, 1) is 1 above the floor, whose offset is 0. The next case leaves the
  // parent unsolved, so there is no point to measure from.
  EXPECT_EQ(childTip(parent("IntersectsAtPoint", {floor, alongX}, RESTY_POINT), floor), "1.000 wcu");
  EXPECT_EQ(childTip(parent("IntersectsAtPoint", {floor, alongX}), floor), "");
}

// A shape's directions are its pose's axes, whatever its first result holds; any other kind's is its first result.
TEST_F(ConstraintRecordsTest, AChildsDirectionGoesByItsKindsResult) {
  const auto with = [&](std::string_view kind) {
    const int c = Make(kind);
    scene.Put(Vector{5, 5, 5}, ADVCNS, c, ADVCNS_RESULT);
    // A quarter turn about x in the pose angles: x stays, y goes to z, and z goes to -y. These are
    // the directions the shapes in the table expect, while (5, 5, 5) shows where the first result
    // is used instead, for any axis. An unknown kind yields a zero vector.
    scene.Put(Vector{1.5707963267948966, 0, 0}, ADVCNS, c, ADVCNS_RESULT + 1);
    return c;
  };
  const struct {
    std::string_view kind;
    int axis;
    Vector direction;
  } cases[] = {
      {"Box", 2, {0, -1, 0}},       {"Circle", 1, {0, 0, 1}},       {"Rectangular", 0, {1, 0, 0}},
      {"Straighten", 2, {5, 5, 5}}, {"EvenlySpaced", 0, {5, 5, 5}}, {"NoSuchKind", 2, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    const Vector d = ConstraintDirection(scene, with(c.kind), c.axis);
    EXPECT_NEAR(Length(d - c.direction), 0, 1e-12) << c.kind << " axis " << c.axis;
  }
}

TEST_F(ConstraintRecordsTest, TheSummaryOfAnUnsolvedConstraintNamesItsStateOnly) {
  const int c = Make("FlattenPlane");
  std::string summary;
  FindAdvCnsDescription("FlattenPlane")->Summary(scene, c, summary);
  // Lines of the summary are parted by carriage returns, including one after the last line.
  EXPECT_EQ(summary, "Constraint1 (FlattenPlane)\rEnabled, Not frozen, Weight: 1\rNot solved.\r");
}

// A solve with a constraint that fails its check ends before it writes anything.
TEST_F(ConstraintRecordsTest, AFailedCheckStopsTheSolveBeforeAnyChange) {
  MakeSolvedScene(scene, {.frames = 20, .trackers = 12});
  // One tracker short of the eight a Box needs, so the check must refuse it although the scene
  // itself can be solved.
  Make("Box", 7);
  const Vector before = scene.Get<Vector>(TRACKER, 3, TRACKER_SOLVE);
  std::string log;
  SolverOutput& output = SolveState(scene);
  output.SetListener([&](std::string_view line) { log.append(line).append("\n"); });
  EXPECT_FALSE(SolveScene(scene, SolveOptions{}));
  // The listener holds a reference to the local log, while the output belongs to the scene, which
  // outlives this function. It has to be detached before log goes away.
  output.SetListener({});
  EXPECT_NE(log.find(": Constraint1: Should be exactly 8 trackers. "), std::string::npos) << log;
  EXPECT_EQ(scene.Get<Vector>(TRACKER, 3, TRACKER_SOLVE), before);
  EXPECT_EQ(scene.Get<int>(ADVCNS, 0, ADVCNS_ISSOLVED), 0);
}

TEST_F(ConstraintRecordsTest, ASolvedSceneStoresThePlaneAndItsError) {
  MakeSolvedScene(scene, {.frames = 20, .trackers = 12});
  const int c = Make("FlattenPlane", 4);
  EXPECT_TRUE(SolveScene(scene, SolveOptions{}));
  EXPECT_EQ(scene.Get<int>(ADVCNS, c, ADVCNS_ISSOLVED), RESTY_PLANE);
  // The first result of a plane is its normal, stored at unit length.
  EXPECT_NEAR(Length(scene.Get<Vector>(ADVCNS, c, ADVCNS_RESULT)), 1, 1e-9);
  EXPECT_NE(scene.GetS(ADVCNS, c, ADVCNS_ERROR).find("wcu"), std::string::npos);
}

// A constraint whose fit is refused stays out of the solve; its report is still its kind's measure of the trackers.
TEST_F(ConstraintRecordsTest, AConstraintLeftOutOfTheSolveReportsItsKindsError) {
  MakeSolvedScene(scene, {.frames = 20, .trackers = 12});
  const int c = Make("DistanceRatio", 4);
  scene.Put(0.0, ADVCNS, c, ADVCNS_ARG);  // no ratio to fit
  // A refused fit does not fail the solve: it succeeds, and the constraint is merely left marked
  // unsolved.
  EXPECT_TRUE(SolveScene(scene, SolveOptions{}));
  EXPECT_EQ(scene.Get<int>(ADVCNS, c, ADVCNS_ISSOLVED), 0);
  EXPECT_EQ(scene.GetS(ADVCNS, c, ADVCNS_ERROR), "inf percent");
}

// The two zero weights act differently: an overall weight of 0 turns constraints off, whereas a
// constraint's own weight of 0 still lets it be solved. Its own weight has to be negative to keep
// it out.
TEST_F(ConstraintRecordsTest, ConstraintsTakePartOnlyWhenEnabledOverallAndNotNegativelyWeighted) {
  struct Case {
    int enableAll;
    double overall, weight;
    bool solved;
  };
  MakeSolvedScene(scene, {.frames = 20, .trackers = 12});
  for (const Case& test : {Case{1, 1.0, 1.0, true}, Case{0, 1.0, 1.0, false}, Case{1, 0.0, 1.0, false},
                           Case{1, 1.0, 0.0, true}, Case{1, 1.0, -1.0, false}}) {
    SCOPED_TRACE(testing::Message() << test.enableAll << " " << test.overall << " " << test.weight);
    // Each case has a fresh constraint; those of the cases before it take no part.
    for (int before = 0; before < scene.Count(ADVCNS); ++before) scene.Put(0, ADVCNS, before, ADVCNS_ENABLE);
    // A new record starts unsolved, so the 0 expected in the excluded cases cannot be confused
    // with a result left from an earlier case.
    const int c = Make("FlattenPlane", 4);
    scene.Put(test.enableAll, SCENE, SCENE_CNS_ENABLE);
    scene.Put(test.overall, SCENE, SCENE_CNS_WEIGHT);
    scene.Put(test.weight, ADVCNS, c, ADVCNS_WEIGHT);
    // Text that no solve would write, so that clearing it can be seen.
    scene.PutS("stale", ADVCNS, c, ADVCNS_ERROR);
    EXPECT_TRUE(SolveScene(scene, SolveOptions{}));
    EXPECT_EQ(scene.Get<int>(ADVCNS, c, ADVCNS_ISSOLVED), test.solved ? RESTY_PLANE : 0);
    // A negatively weighted constraint has no trace, yet its stale text is cleared with the results.
    if (test.weight < 0) {
      EXPECT_EQ(scene.GetS(ADVCNS, c, ADVCNS_ERROR), "");
    }
  }
}

}  // namespace

namespace {

// Records what a view would be asked to draw.
class RecordingDraw : public AdvCnsDrawCallback {
 public:
  using AdvCnsDrawCallback::AdvCnsDrawCallback;
  // Copies the points, since a span does not own them and they may be gone after the call. Colour
  // and opacity are read now, because they can differ from one primitive to the next.
  int DrawPrimitive(CnsPrimitive kind, std::span<const Vector> points) override {
    drawn.push_back({kind, {points.begin(), points.end()}, GetColor(), GetOpacity()});
    return 0;
  }
  struct Primitive {
    CnsPrimitive kind;
    std::vector<Vector> points;
    uint32_t color;
    double opacity;
  };
  std::vector<Primitive> drawn;
};

// Twelve edges make 24 end points, two for each segment. The position (1, 2, 3) is the centre of
// the base, so with size (2, 4, 6) corner 0 is (0, 0, 3) and the opposite corner 6 is (2, 4, 9).
// The edges take the constraint's default opacity 0.7, the corners are drawn at 1.
TEST_F(ConstraintRecordsTest, ASolvedBoxDrawsItsTwelveEdgesAndCornersInItsColour) {
  const int c = Make("Box");
  scene.Put(RESTY_BOX, ADVCNS, c, ADVCNS_ISSOLVED);
  scene.Put(Vector{1, 2, 3}, ADVCNS, c, ADVCNS_RESULT);
  scene.Put(Vector{2, 4, 6}, ADVCNS, c, ADVCNS_RESULT + 2);
  scene.Put(0x123456, ADVCNS, c, ADVCNS_COLOR);
  RecordingDraw draw(scene);
  EXPECT_EQ(draw.FindHit(), -1);
  ASSERT_EQ(draw.drawn.size(), 2u);
  EXPECT_EQ(draw.drawn[0].kind, CnsPrimitive::Segments);
  EXPECT_EQ(draw.drawn[0].points.size(), 24u);
  EXPECT_EQ(draw.drawn[0].color, 0x123456u);
  EXPECT_EQ(draw.drawn[0].opacity, 0.7);
  EXPECT_EQ(draw.drawn[1].kind, CnsPrimitive::Points);
  EXPECT_EQ(draw.drawn[1].opacity, 1.0);
  EXPECT_EQ(draw.drawn[1].points[0], (Vector{0, 0, 3}));
  EXPECT_EQ(draw.drawn[1].points[6], (Vector{2, 4, 9}));
  scene.Put(0, ADVCNS, c, ADVCNS_SHOW);
  // The recorder adds to its list on each pass, so it is emptied before checking that a hidden
  // constraint draws nothing.
  draw.drawn.clear();
  draw.FindHit();
  EXPECT_TRUE(draw.drawn.empty());
}

// Far results are directions: they are drawn around the camera at the frame, at its world size.
TEST_F(ConstraintRecordsTest, AFarSpacingIsDrawnAroundTheCameraAtItsWorldSize) {
  SetShotLength(0, 10);
  for (int i = 0; i < 3; ++i) AddTracker(0, {0.1 * i, 0}, 0, 9);
  HexKey at;
  at.x = 1, at.y = 2, at.z = 3;
  at.status = KEY_VALID;
  scene.PutObjHex(0, 0, at, PATH_SOLVED);
  scene.Put(10.0, OBJECT, 0, OBJ_WLDSZ);
  const int c = Make("FarEvenlySpaced", 3);
  scene.Put(RESTY_FARSPACING, ADVCNS, c, ADVCNS_ISSOLVED);
  scene.Put(Vector{0, 1, 0}, ADVCNS, c, ADVCNS_RESULT);
  scene.Put(Vector{0, 1, 1}, ADVCNS, c, ADVCNS_RESULT + 1);
  scene.Put(Vector{2, 0, 0}, ADVCNS, c, ADVCNS_RESULT + 2);
  RecordingDraw draw(scene);
  draw.FindHit();
  ASSERT_EQ(draw.drawn.size(), 2u);
  // The ends are camera + 10 * direction: (1, 2, 3) + 10 * (0, 1, 0) is (1, 12, 3), and (0, 1, 1)
  // gives (1, 12, 13). The directions are not brought to unit length here.
  EXPECT_EQ(draw.drawn[0].points, (std::vector<Vector>{{1, 12, 3}, {1, 12, 13}}));
  ASSERT_EQ(draw.drawn[1].points.size(), 3u);
  EXPECT_EQ(draw.drawn[1].points[0], (Vector{1, 12, 3}));
  EXPECT_NEAR(Length(draw.drawn[1].points[1] - Vector{1, 2, 3}), 10, 1e-12);
  // Unlike the segment's ends, the marks lie on a sphere of radius 10 about the camera. The last
  // one points along (0, 1, 1), so y - 2 equals z - 3, hence y = z - 1.
  EXPECT_NEAR(draw.drawn[1].points[2].y, draw.drawn[1].points[2].z - 1, 1e-12);
}

// A drawn point reaches the view in world coordinates through the host's transform, at single precision.
TEST_F(ConstraintRecordsTest, PointsAreCarriedToTheWorldAtSinglePrecision) {
  RecordingDraw draw(scene);
  const Vector p{0.1, 1.0 / 3, 2};
  EXPECT_EQ(draw.ToDrawSpace(p), (std::array{float(0.1), float(1.0 / 3), 2.0f}));
  Transform moved;
  moved.t = Vector{10, 20, 30};
  draw.SetTransform(moved);
  // The expected values are added in double and rounded once at the end. The comparison is exact,
  // so rounding at another stage could show up here.
  EXPECT_EQ(draw.ToDrawSpace(p), (std::array{float(10.1), float(20 + 1.0 / 3), 32.0f}));
  draw.ClearTransform();
  EXPECT_EQ(draw.ToDrawSpace(p)[0], float(0.1));
}

TEST(ConstraintExtents, APlaneIsDrawnAsTheSmallestRectangleAroundItsTrackers) {
  const auto corners =
      ConstraintPlaneRectangle({{0, 0, 1}, {2, 0, 1}, {2, 1, 1}, {0, 1, 1}, {1, 0.5, 1}}, {0, 0, 1}, 1);
  ASSERT_EQ(corners.size(), 4u);
  for (const Vector& c : corners) EXPECT_NEAR(c.z, 1, 1e-12);
  // Corners 0 and 2 are opposite, so their distance is the diagonal of the 2 by 1 rectangle. The
  // tracker inside it must not change the shape.
  EXPECT_NEAR(Length(corners[0] - corners[2]), std::sqrt(5.0), 1e-9);
  // Trackers are projected onto the line through (0, 1, 0): their x values 1, 5 and 3 put the ends
  // at 1 and 5. The direction is 2 long, and the ends must not be scaled by it.
  const auto ends = ConstraintLineExtent({{1, 1, 0}, {5, 1, 0}, {3, 2, 0}}, {2, 0, 0}, {0, 1, 0});
  EXPECT_EQ(ends, (std::vector<Vector>{{1, 1, 0}, {5, 1, 0}}));
}

// The degenerate and tilted shapes: a zero direction, trackers in one row, a square turned by 45 degrees, and
// trackers that are gone, unsolved or solved per frame, which bound nothing.
TEST_F(ConstraintRecordsTest, ExtentsKeepToStaticallySolvedTrackersAndTheirTrueShape) {
  // Without a direction there is nothing to project on, so both ends fall on the given point.
  EXPECT_EQ(ConstraintLineExtent({{1, 2, 3}, {4, 5, 6}}, {}, {7, 8, 9}), (std::vector<Vector>{{7, 8, 9}, {7, 8, 9}}));
  // Trackers in one row give a rectangle of no width: four corners still come back, but they
  // coincide in pairs, 3 apart.
  const auto row = ConstraintPlaneRectangle({{0, 0, 2}, {3, 0, 2}, {1, 0, 2}}, {0, 0, 1}, 2);
  ASSERT_EQ(row.size(), 4u);
  EXPECT_EQ(row[0], row[3]);
  EXPECT_EQ(row[1], row[2]);
  EXPECT_NEAR(Length(row[0] - row[1]), 3, 1e-12);
  const std::vector<Vector> diamond = {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}, {0.2, 0.1, 0}};
  const auto turned = ConstraintPlaneRectangle(diamond, {0, 0, 1}, 0);
  ASSERT_EQ(turned.size(), 4u);
  // The smallest rectangle has its corners on the diamond's own, with area 2; one kept to the axes
  // would have area 4. The order of the corners is left open, and the fifth point, inside, is not
  // accepted as a match.
  for (const Vector& corner : turned) {
    const auto near = [&](const Vector& d) { return Length(corner - d) < 1e-9; };
    EXPECT_TRUE(std::ranges::any_of(diamond.begin(), diamond.begin() + 4, near)) << corner.x << " " << corner.y;
  }

  SetShotLength(0, 10);
  for (int i = 0; i < 5; ++i) AddTracker(0, {0.1 * i, 0}, 0, 9);
  const Vector at[] = {{0, 0, 0}, {4, 0, 0}, {9, 0, 0}, {-7, 0, 0}, {2, 0, 0}};
  // The tracker at 9 is solved per frame and the one at -7 not at all. Were either counted, the
  // line would reach beyond its true ends at 0 and 4.
  const int status[] = {TKSOLVE_STATIC, TKSOLVE_STATIC, TKSOLVE_PER_FRAME, TKSOLVE_NONE, TKSOLVE_STATIC};
  for (int t = 0; t < 5; ++t) {
    scene.Put(status[t], TRACKER, t, TRACKER_ISSOLVED);
    scene.Put(at[t], TRACKER, t, TRACKER_SOLVE);
  }
  const int c = Make("Straighten", 5);
  EXPECT_EQ(ConstraintTrackerPositions(scene, c), (std::vector<Vector>{{0, 0, 0}, {4, 0, 0}, {2, 0, 0}}));
  EXPECT_EQ(ConstraintLineExtent(ConstraintTrackerPositions(scene, c), {1, 0, 0}, {}),
            (std::vector<Vector>{{0, 0, 0}, {4, 0, 0}}));
  for (int t = 0; t < 5; ++t) scene.Put(TKSOLVE_NONE, TRACKER, t, TRACKER_ISSOLVED);
  EXPECT_TRUE(ConstraintTrackerPositions(scene, c).empty());
}

// A far line is drawn over the arc its trackers cover: the widest gap between neighbours about the normal is left
// out, and a tracker on the axis has no direction about it.
TEST(ConstraintExtents, AFarPlaneCoversTheArcOutsideItsWidestGap) {
  const std::vector<Vector> quarter = {{1, 0, 5}, {0, 1, 5}, {-1, 0, 5}, {0, 0, 3}};
  // About the normal the trackers stand at 0, 90 and 180 degrees, so the widest gap runs from 180
  // back to 0 and the two directions returned bound the arc that is covered. The heights of 5 are
  // dropped and the normal need not be of unit length.
  EXPECT_EQ(ConstraintArcGap(quarter, {0, 0, 2}), (std::vector<Vector>{{1, 0, 0}, {-1, 0, 0}}));
  EXPECT_EQ(ConstraintArcGap({{1, 0, 5}, {0, 0, 1}, {0, 0, 3}}, {0, 0, 1}), (std::vector<Vector>{{1, 0, 0}}));
  // Two trackers yield no arc though both have a direction, whereas three yield one above even
  // with two of them on the axis.
  EXPECT_TRUE(ConstraintArcGap({{1, 0, 5}, {0, 1, 5}}, {0, 0, 1}).empty());
}

}  // namespace

namespace {

TEST_F(ConstraintRecordsTest, ALoopOfChildrenIsRefusedAndLeavesTheSceneAsItWas) {
  scene.Accept("set up");
  scene.Begin();
  const int p = Make("IntersectsAtPoint"), q = Make("IntersectsAtPoint"), line = Make("Straighten");
  const int plane = Make("FlattenPlane"), spacing = Make("SameSpacing");
  scene.InsertChild(q, scene.ConstraintRuid(p), -1);
  // The set-up is accepted before the first child is added through AddChildConstraint, so the
  // refusals below are tried on a settled scene.
  scene.Accept("constraints");
  EXPECT_EQ(AddChildConstraint(scene, p, line), "");
  EXPECT_EQ(scene.ConstraintChild(p, 0), line);
  EXPECT_EQ(AddChildConstraint(scene, p, p), "A constraint can't be its own child.");
  EXPECT_EQ(AddChildConstraint(scene, p, line),
            "This constraint already is a child; it can only appear once in this list.");
  EXPECT_NE(AddChildConstraint(scene, spacing, plane).find("incompatible"), std::string::npos);
  // q's only child is p, so p -> q closes a loop.
  EXPECT_EQ(AddChildConstraint(scene, p, q),
            "This operation creates a constraint dependency loop and has been canceled.");
  // The one child is line: the constraint itself, the duplicate and q have left nothing behind in
  // the list.
  EXPECT_EQ(scene.CountOrZero(ADVCNS, p, ADVCNS_CHILDREN), 1);
  EXPECT_FALSE(scene.HasDependencyLoop(p));
}

}  // namespace
