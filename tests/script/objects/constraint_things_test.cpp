/*
 * Runs short scripts against a test scene and compares what they print, or the records they leave,
 * with what the scene holds. One test solves the same plane constraint made by a script and made
 * through the records; others write a solved result or a flash state into the records by hand and
 * check how scripts read it. Scripts count objects, trackers and constraints from 1 while the
 * records count rows from 0, so Constraint[1] is row 0. A script's errors come back in its printed
 * text, which is why many checks search that text for a part.
 */
#include <gtest/gtest.h>

#include "core/base/random.h"
#include "engine/constraints/cns_description.h"
#include "engine/estimate/estimate_support.h"
#include "engine/solve/solve_scene.h"
#include "scene/items/attributes/constraint.h"
#include "scene/items/other_access.h"
#include "scene/items/scene_attachment.h"
#include "scene/items/things/thing_services.h"
#include "scene/project/project.h"
#include "script/objects/scene_interp.h"
#include "support/scene/solved_scene.h"
#include "support/scene/test_scene.h"
#include "support/script/run_tessel.h"

namespace {

class ConstraintThingsTest : public SceneTest {
 protected:
  // Each call has an interpreter of its own, so script variables end with the call and only
  // changes to the scene carry over to the next one.
  std::string Run(const std::string& script) {
    SceneInterp interp(&scene);
    return RunTessel(interp, script);
  }
};

// Place 0 in InsertTracker means the end of the list, as -1 does in the scene's own InsertTracker,
// so both ways of making the constraint give the trackers in the same order.
constexpr const char* kMakePlane =
    "c = new Obj[1].constraints c.kind = \"FlattenPlane\" c.nm = \"Floor\" "
    "c.InsertTracker(0, Trk[1]) c.InsertTracker(0, Trk[2]) c.InsertTracker(0, Trk[3]) c.InsertTracker(0, Trk[4]) "
    "c.nm; c.kind; c.NTracker(); #Obj[1].constraints; Constraint[\"Floor\"].NTracker()";

TEST_F(ConstraintThingsTest, AScriptMakesAConstraintThatSolvesAsOneMadeDirectly) {
  // The solver draws from generators that last the whole run: each solve here starts from the same draws.
  const RRand48 draws = EstimateRandom(), shared = SharedRandom();
  MakeSolvedScene(scene, {.frames = 20, .trackers = 12});
  const std::string made = Run(kMakePlane);
  // The printed values run together: the name Floor, the kind FlattenPlane, 4 trackers, 1
  // constraint on the object, and 4 trackers again when the constraint is found by its name.
  EXPECT_NE(made.find("FloorFlattenPlane414"), std::string::npos) << made;
  ASSERT_TRUE(SolveScene(scene, SolveOptions{}));
  // ADVCNS_ISSOLVED holds the kind of result, not just a yes or no, so this also checks that a
  // plane was found.
  EXPECT_EQ(scene.Get<int>(ADVCNS, 0, ADVCNS_ISSOLVED), RESTY_PLANE);

  // The same scene, with the constraint made through the records directly.
  MrvI direct;
  // This scene is outside the fixture, so the test begins its changes itself and cancels them at
  // the end.
  NewScene(direct);
  direct.Begin();
  MakeSolvedScene(direct, {.frames = 20, .trackers = 12});
  const int c = direct.NewConstraint(0);
  direct.PutS("FlattenPlane", ADVCNS, c, ADVCNS_KIND);
  for (int t = 0; t < 4; ++t) direct.InsertTracker(c, direct.GetTkUid(t), -1);
  // The first solve moved both generators on. They are set back right before the second solve,
  // after the scene is built, so that nothing done in between uses up draws.
  EstimateRandom() = draws;
  SharedRandom() = shared;
  ASSERT_TRUE(SolveScene(direct, SolveOptions{}));
  EXPECT_EQ(direct.Get<int>(ADVCNS, c, ADVCNS_ISSOLVED), RESTY_PLANE);
  // For unit vectors a dot product of 1 means the same direction; a result that came out flipped
  // would give -1 and fail.
  EXPECT_NEAR(Dot(scene.Get<Vector>(ADVCNS, 0, ADVCNS_RESULT), direct.Get<Vector>(ADVCNS, c, ADVCNS_RESULT)), 1, 1e-6);
  direct.Cancel();
}

TEST_F(ConstraintThingsTest, ListsAndMembersAnswerAsTheRecordsDo) {
  SetShotLength(0, 10);
  for (int i = 0; i < 3; ++i) AddTracker(0, {0.1 * i, 0}, 0, 9);
  // The output only has to occur somewhere in the printed text, and printed values run together.
  // "122" is a true comparison, 2 trackers, and still 2 after Trk[1] is inserted again, since a
  // tracker already in the list isn't added twice. "255" is full red alone, because red is the
  // lowest byte of the colour. In the rounding case Trk[1] and Trk[2] are appended, 1.6 rounds to
  // place 2, and the order becomes Trk[1], Trk[3], Trk[2].
  const struct {
    const char* script;
    const char* output;
  } cases[] = {
      {"Constraint.NKind(); Constraint.Kind(1); Constraint.Kind(15)", "16BoxSimple 3-4 Trackers"},
      {"c = new Obj[1].constraints c.InsertTracker(0, Trk[2]) c.InsertTracker(1, Trk[1]) "
       "c.trackers[1].nm == Trk[1].nm; #c.trackers; c.InsertTracker(0, Trk[1]) #c.trackers",
       "122"},
      {"c = new Obj[1].constraints c.Tracker(1)", "invalid tracker index"},
      {"c = new Obj[1].constraints d = new c.children d.nm; c.NConstraint(); c.children[1].nm",
       "Constraint21Constraint2"},
      {"c = new Obj[1].constraints c.red = 1 c.green = 0 c.blue = 0 c.color", "255"},
      // Lists take only their own kind of item, at a place inside them or just past the end.
      {"c = new Obj[1].constraints c.trackers[1] = Trk[2] c.trackers[2] = Trk[3] c.trackers[3] = Trk[2] "
       "#c.trackers; c.trackers[2].nm == Trk[3].nm",
       "21"},
      {"c = new Obj[1].constraints c.trackers[1] = 5", "trying to assign non-tracker to constraint's tracker list"},
      {"c = new Obj[1].constraints c.trackers[3] = Trk[1]", "object index out of range"},
      {"c = new Obj[1].constraints c.SetTracker(1, Trk[1]) c.SetTracker(2, Trk[2]) #c.trackers", "2"},
      {"c = new Obj[1].constraints c.SetTracker(1, Trk[1]) c.SetTracker(3, Trk[2])", "object index out of range"},
      {"c = new Obj[1].constraints d = new Obj[1].constraints c.children[1] = d #c.children", "1"},
      {"c = new Obj[1].constraints c.children[1] = Trk[1]",
       "trying to assign non-constraint to constraint's child list"},
      // A tracker's place truncates, an insertion's rounds half to even; a kind past the last is nothing.
      {"c = new Obj[1].constraints c.InsertTracker(0, Trk[1]) c.InsertTracker(0, Trk[2]) c.InsertTracker(1.6, Trk[3]) "
       "t = c.Tracker(1.9) t.nm == Trk[1].nm; c.trackers[2].nm == Trk[3].nm; k = Constraint.Kind(17) typeof(k)",
       "11"},
      // The place is truncated after the 1 is taken off, so anything below 2 is the first.
      {"c = new Obj[1].constraints c.InsertTracker(0, Trk[2]) t = c.Tracker(0.5) t.nm == Trk[2].nm; "
       "d = new c.children e = c.Constraint(0.5) e.nm == d.nm",
       "11"},
      {"c = new Obj[1].constraints d = new Obj[1].constraints d.nm = \"Rail\" Constraint[\"Rail\"].nm; "
       "typeof(Constraint[\"Nothing\"])",
       "Rail"},
      {"c = new Obj[1].constraints c.FiniteCorners()", "FiniteCorners - not solved or unknown result type"},
      // Numbers are taken only as numbers: a text or an object in their place is a call of no member.
      {"c = new Obj[1].constraints c.InsertTracker(0, Trk[1]) c.Tracker(\"1\")",
       "Call, but not a function, or no member functions"},
      {"c = new Obj[1].constraints c.InsertTracker(0, Trk[1]) c.Tracker(Trk[1])",
       "Call, but not a function, or no member functions"},
      {"c = new Obj[1].constraints d = new c.children c.Constraint(\"1\")",
       "Call, but not a function, or no member functions"},
      {"c = new Obj[1].constraints c.InsertTracker(\"0\", Trk[1])", "Call, but not a function, or no member functions"},
      {"c = new Obj[1].constraints c.SetTracker(\"1\", Trk[1])", "Call, but not a function, or no member functions"},
      {"c = new Obj[1].constraints d = new Obj[1].constraints c.InsertConstraint(d, d)",
       "Call, but not a function, or no member functions"},
      {"c = new Obj[1].constraints d = new Obj[1].constraints c.SetConstraint(\"1\", d)",
       "Call, but not a function, or no member functions"},
      {"c = new Obj[1].constraints c.trackers.InsertTracker(\"0\", Trk[1])",
       "Call, but not a function, or no member functions"},
      {"Constraint.Kind(\"1\")", "Call, but not a function, or no member functions"},
      {"c = new Obj[1].constraints d = new Obj[1].constraints Obj[1].constraints.Move(\"1\", 2)",
       "Call, but not a function, or no member functions"},
      {"c = new Obj[1].constraints typeof(c.trackers); typeof(c.children); typeof(Obj[1].constraints)",
       "MrvConstraintListTrkMrvConstraintListCnsMrvConstraintObjList"},
  };
  for (const auto& c : cases) {
    // Constraints left by the case before would shift the indices and default names: "Constraint2"
    // is expected for a child only because its parent is the first in an empty table. The trackers
    // stay for all cases.
    scene.Clear(ADVCNS);
    EXPECT_NE(Run(c.script).find(c.output), std::string::npos) << c.script << " gave " << Run(c.script);
  }
}

// A solved shape gives its finite corners in its corner order, and a solved pose its parts.
TEST_F(ConstraintThingsTest, SolvedShapesGiveTheirCornersAndPoses) {
  SetShotLength(0, 10);
  for (int i = 0; i < 5; ++i) AddTracker(0, {0.1 * i, 0}, 0, 9);
  const int box = scene.NewConstraint(0);
  scene.PutS("Box", ADVCNS, box, ADVCNS_KIND);
  scene.Put(RESTY_BOX, ADVCNS, box, ADVCNS_ISSOLVED);
  // The solved box is written by hand, with its size two places after the start of the result.
  // Size (2, 4, 1) puts x at -1 and 1, y at -2 and 2, but z from 0 to 1, since the box stands on
  // its base instead of being centred in height.
  scene.Put(Vector{2, 4, 1}, ADVCNS, box, ADVCNS_RESULT + 2);
  const int spacing = scene.NewConstraint(0);
  scene.PutS("EvenlySpaced", ADVCNS, spacing, ADVCNS_KIND);
  for (int t = 0; t < 5; ++t) scene.InsertTracker(spacing, scene.GetTkUid(t), -1);
  scene.Put(RESTY_SPACING, ADVCNS, spacing, ADVCNS_ISSOLVED);
  // Five trackers spaced by (1, 0, 0) span 4 units around the centre, so the two end points lie at
  // x = -2 and x = 2.
  scene.Put(Vector{1, 0, 0}, ADVCNS, spacing, ADVCNS_RESULT);
  const std::string corners =
      Run("for (p in Constraint[1].FiniteCorners()) p.x; \",\"; p.y; \",\"; p.z; \" \"; end "
          "s = Constraint[2].FiniteCorners() #s; s[1].x; "
          "v = Constraint[1].zupsvec() v.y; r = Constraint[1].svec() r.z; Constraint[1].nope()");
  // The corners go round the base at z = 0 and then round the top in the same order. The tail
  // "2-241" is 2 corners for the spacing, the first one's x of -2, then the box's size y of 4 and
  // size z of 1.
  EXPECT_NE(corners.find("-1,-2,0 1,-2,0 1,2,0 -1,2,0 -1,-2,1 1,-2,1 1,2,1 -1,2,1 2-241"), std::string::npos)
      << corners;
  EXPECT_NE(corners.find("Call, but not a function, or no member functions"), std::string::npos) << corners;
}

// The colour channels are those the views show: while a constraint flashes, the flash colour.
TEST_F(ConstraintThingsTest, ColourChannelsFollowTheFlash) {
  const int c = scene.NewConstraint(0);
  scene.Put(0x000080, ADVCNS, c, ADVCNS_COLOR);
  // The flash shows only when the row is named here and the phase is on, so both are set; -1 below
  // names no row.
  AdvCns(scene).flashConstraint = c;
  Attached<ConstraintFlash>(scene).flashPhase = true;
  // Flash On is white: every channel reads 1, and a write keeps the other two channels as shown.
  EXPECT_EQ(Run("Constraint[1].red; Constraint[1].blue; Constraint[1].green = 0 Constraint[1].color"),
            std::to_string(1) + std::to_string(1) + std::to_string(0xFF00FF));
  // Red reads 1 because of the write made during the flash: it stored the white it saw with green
  // taken out, 0xFF00FF, over the original 0x000080.
  AdvCns(scene).flashConstraint = -1;
  EXPECT_EQ(Run("Constraint[1].red; Constraint[1].green"), "10");
}

// The lists of one object or constraint name it and are equal to themselves; the list of all is never equal.
TEST_F(ConstraintThingsTest, ListsOfAnItemNameItAndCompareByIt) {
  SceneInterp interp(&scene);
  RunTessel(interp,
            "c = new Obj[1].constraints d = new Obj[1].constraints o = Obj[1].constraints t = Constraint[2].trackers "
            "k = Constraint[2].children a = Constraint");
  // The lists are read from the globals of this one interpreter, so it has to outlive the
  // descriptions. Their numbers are rows: Obj[1] gives 0 and Constraint[2] gives 1.
  const auto described = [&](const char* name) { return interp.GetGlobal(name).Resolve()->Description(); };
  EXPECT_EQ(described("o"), "MrvConstraintObjList 0");
  EXPECT_EQ(described("t"), "MrvConstraintListTrk 1");
  EXPECT_EQ(described("k"), "MrvConstraintListCns 1");
  EXPECT_EQ(described("a"), "MrvConstraintList");
  // Each mention of a list in the script is a separate read, so equality has to come from the
  // owner and the kind of list. The lists of c and d differ by owner.
  EXPECT_EQ(Run("c = new Obj[1].constraints d = new Obj[1].constraints "
                "Obj[1].constraints == Obj[1].constraints; d.trackers == d.trackers; d.children == d.children; "
                "c.trackers == d.trackers; Constraint == Constraint"),
            "11100");
}

// The expected "102" is the mark on c, no mark on d, and a count of 2: a deleted constraint keeps
// its row, and so the numbering of the others, while the script runs.
TEST_F(ConstraintThingsTest, ADeletedConstraintIsMarkedUntilTheEndOfTheRun) {
  EXPECT_NE(
      Run("c = new Obj[1].constraints d = new Obj[1].constraints delete c c.willDelete; d.willDelete; #Constraint")
          .find("102"),
      std::string::npos);
}

}  // namespace
