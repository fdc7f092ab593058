/*
 * Runs short scripts against a test scene and compares what they print with expected text, for
 * flexes, curves, their control points and checklines. Run gives a script its own interpreter and
 * afterwards carries out the deletes it asked for. RunCases does this for a table of scripts and
 * resets the scene between them, whereas tests that call Run several times let scene changes build
 * up. A bare expression prints its value and an assignment prints nothing, so an expected "32" is
 * two results run together.
 */
#include <gtest/gtest.h>

#include "engine/roto/curves.h"
#include "engine/roto/flexes.h"
#include "scene/items/attributes/flex.h"
#include "scene/items/attributes/object.h"
#include "script/objects/scene_globals.h"
#include "script/objects/scene_interp.h"
#include "support/scene/test_scene.h"
#include "support/script/run_tessel.h"

namespace {

// Doubles as the marker by which RunCases tells an expected error from plain output. The scripts
// contain no line breaks, so one prefix fits them all.
constexpr char kError[] = "Run-time error, test.tsl::1, ";

class FlexCurveScripts : public SceneTest {
 protected:
  /// As the script driver runs it: items deleted by the script go once it ends.
  std::string Run(const std::string& script) {
    // Script variables die with this interpreter while the scene stays, so a later Run has to
    // fetch its item again, as with f = Flex[1].
    SceneInterp interp(&scene);
    std::string out = RunTessel(interp, script);
    ApplyDeferredDeletes(interp);
    return out;
  }

  struct Case {
    const char* script;
    std::string output;  ///< With kError in front, the start of what it gives.
  };

  void RunCases(std::initializer_list<Case> cases, int frames = 0) {
    for (const Case& c : cases) {
      // Throws away what the previous case did, so names and counts start over: the next new flex
      // is Flex1 again.
      scene.Cancel();
      scene.Begin();
      // Set again for each case, after Begin, because Cancel takes the length back along with the
      // rest.
      if (frames) SetShotLength(0, frames);
      const std::string out = Run(c.script);
      // An expected text that begins with the error prefix has to match just the start of the
      // output. One with results ahead of the error, such as "2" + Err(...), is compared in full,
      // so its message must be complete.
      if (c.output.starts_with(kError))
        EXPECT_TRUE(out.starts_with(c.output)) << c.script << "\n" << out;
      else
        EXPECT_EQ(out, c.output) << c.script;
    }
  }
};

std::string Err(const char* message) { return std::string(kError) + message; }

TEST_F(FlexCurveScripts, FlexMembersReadAndWriteTheRecords) {
  // Vectors are converted by axisMode: (1, 3, -2) written in mode 1 reads as (1, 2, 3) in mode 0,
  // so y becomes the negated z and z the old y. Pt follows the mode but Interpolate does not,
  // which is why the seed (0, 0, 5) gives z 5 from one and y -5 from the other. EquiSpace(5) over
  // a length of 10 puts five points 2.5 apart.
  RunCases({
      {"f = new Flex f.nm; #Flex; f.isVisible; f.lock; f.startMode; f.endingMode; f.err; f.indexInFlex",
       "Flex11101101"},
      {"f = new Flex f.nm = \"Wire\" Flex[\"Wire\"].nm; typeof(Flex[\"Nothing\"])", "Wirenull"},
      {"f = new Flex f.color; f.netcolor == f.color; f.color = 255 f.netcolor", "84875550255"},
      {"f = new Flex typeof(f.obj); f.obj = Obj[1] f.obj.nm; f.obj = null typeof(f.obj)", "nullCamera01null"},
      {"axisMode = 1 f = new Flex f.start = Vector(1, 3, -2) axisMode = 0 v = f.start v.x; v.y; v.z", "123"},
      {"axisMode = 1 f = new Flex f.ending = Vector(1, 3, -2) v = f.ending v.y; axisMode = 0 v = f.ending v.y", "32"},
      {"f = new Flex f.isExported = 0 f.isExported; f.startMode = 0 f.startMode; f.endingMode = 0 f.endingMode", "000"},
      {"f = new Flex f.uniqueID != \"\"; f.willDelete; delete f f.willDelete", "101"},
      {"f = new Flex f.bogus", Err("No such attribute")},
      {"f = new Flex f.start = 3", Err("No such attribute")},
      {"f = new Flex f.obj = 3", Err("No such attribute")},
      // The key-state names are those of key tracks; a flex's plain values have none.
      {"f = new Flex f.colorIsKeyed", Err("No such attribute")},
      {"f = new Flex f.nmKeyType", Err("No such attribute")},
      {"f = new Flex f.isVisibleAnimated", Err("No such attribute")},
      {"f = new Flex f.lockIsKeyed = 1", Err("No such attribute")},
      {"f = new Flex f.Frobnicate()", Err("Call, but not a function, or no member functions")},
      {"f = new Flex f.EquiLength(1)", Err("Call, but not a function, or no member functions")},
      {"Flex[1]", Err("object index out of range")},
      // Points: seeds are appended by `new` and by assigning one past the end; solved points likewise.
      {"f = new Flex p = new f.seed p; f.seed[2] = Vector(10, 0, 0) #f.seed; f.seed[2].x", "0210"},
      {"f = new Flex f.way[1] = Vector(1, 0, 0) f.way[2] = Vector(2, 0, 0) #f.way; f.way[4] = Vector(3, 0, 0)",
       "2" + Err("object index out of range")},
      {"f = new Flex f.seed[1] = 5", Err("trying to assign non-vector to vertex")},
      {"f = new Flex f.seed[1] = Vector(0, 0, 0) f.seed[2] = Vector(10, 0, 0) f.seed.Clear() #f.seed", "0"},
      {"f = new Flex f.seed[1] = Vector(0, 0, 0) f.seed[2] = Vector(4, 0, 0) f.seed[3] = Vector(8, 0, 0) "
       "p = f.Pt(1) p.x; p = f.Interpolate(2) p.x; f.EquiLength()",
       "488"},
      {"axisMode = 1 f = new Flex f.seed[1] = Vector(0, 0, 5) f.seed[2] = Vector(0, 0, 5) "
       "p = f.Pt(0) p.z; p = f.Interpolate(0) p.y",
       "5-5"},
      {"f = new Flex f.seed[1] = Vector(0, 0, 0) f.seed[2] = Vector(10, 0, 0) f.EquiSpace(5) #f.way; f.way[2].x; "
       "f.EquiSpace(1) #f.way; f.EquiStep(3) #f.way; f.EquiStep(0) #f.way",
       "52.5555"},
      {"f = new Flex f.seed[1] = Vector(1, 1, 1) g = f.Clone() g.nm; #g.seed; #Flex", "Flex1_112"},
  });
}

// A locked flex keeps its seed points; the refused writes are no script errors, so the script goes on.
// A list, point or vector is neither a number nor a text: written to a stored number or text it is refused by the
// item, and the stored value stays.
TEST_F(FlexCurveScripts, AValueOfTheWrongKindLeavesTheStoredValue) {
  scene.Cancel();
  scene.Begin();
  EXPECT_EQ(Run("f = new Flex f.nm = \"Wire\" f.color = 255 f.isVisible = 1 Obj[1].weight = 2.5 \"ok\""), "ok");
  for (const char* write :
       {"f.color = [1, 2]", "f.isVisible = Vector(0, 0, 0)", "Obj[1].weight = [3]", "Obj[1].nm = Vector(1, 2, 3)"}) {
    const std::string out = Run(std::string("f = Flex[1] ") + write);
    EXPECT_TRUE(out.starts_with(kError)) << write << "\n" << out;
    // A conversion message would mean that the value was turned down on its way to the item, not
    // by the item itself.
    EXPECT_EQ(out.find("can not convert"), std::string::npos) << write << "\n" << out;
  }
  EXPECT_EQ(Run("f = Flex[1] f.nm; \" \"; f.color; \" \"; f.isVisible; \" \"; Obj[1].weight; \" \"; Obj[1].nm"),
            "Wire 255 1 2.5 Camera01");
  EXPECT_EQ(Run("f = Flex[1] f.nm = 7 f.color = \"12\" f.nm; \" \"; f.color"), "7 12");
  // A flex's name, like a curve's, takes the text of any value.
  EXPECT_EQ(Run("f = Flex[1] f.nm = Point(1, 2) f.nm; \"|\"; f.nm = Vector(1, 2, 3) f.nm"), "{1,2}|{1,2,3}");
}

TEST_F(FlexCurveScripts, ALockedFlexKeepsItsSeedPointsAndTheScriptGoesOn) {
  // Three writes meet the lock: overwriting seed 1, assigning one past the end, and new. The final
  // count still prints 1, which also shows that the script went on past them.
  EXPECT_EQ(Run("f = new Flex f.seed[1] = Vector(1, 2, 3) f.lock = 1 f.seed[1] = Vector(0, 0, 0) "
                "f.seed[2] = Vector(0, 0, 0) p = new f.seed p; #f.seed"),
            "11");
  // The count cannot show whether seed 1 was overwritten, so its coordinates are read from the
  // scene, where its index is 0.
  EXPECT_EQ(scene.Get<Vector>(FLEX, 0, FLEX_SEED, 0), (Vector{1, 2, 3}));
  // Solved points aren't locked, and clearing a list is not a seed point's write.
  EXPECT_EQ(Run("Flex[1].way[1] = Vector(5, 5, 5) #Flex[1].way; Flex[1].seed.Clear() #Flex[1].seed"), "10");
}

TEST_F(FlexCurveScripts, DeletedFlexesAndCurvesGoAfterTheRun) {
  // Both flexes own a curve, c on f and d on g. #Flex prints 2 although f is already deleted,
  // since the removal waits for the end of the run.
  EXPECT_EQ(Run("f = new Flex g = new Flex c = new f.curve d = new g.curve delete f #Flex"), "2");
  ASSERT_EQ(FlexCount(scene), 1);
  ASSERT_EQ(CurveCount(scene), 1);
  // Removing f moved g from index 1 to 0, and the link of the remaining curve has to follow; left
  // at 1 it would name a flex that no longer exists.
  EXPECT_EQ(scene.Get<int>(CURVE, 0, CURVE_FLEX), 0);
  Run("delete Curve[1]");
  EXPECT_EQ(CurveCount(scene), 0);
}

TEST_F(FlexCurveScripts, CurveMembersReadAndWriteTheRecords) {
  // Keys hold their value: isEnabled written 0 at frame 10 and 1 at frame 20 reads 1 at 5 and at
  // 25. A control point keyed at frame 10 alone has the same position at frames 3 and 20, where
  // isKeyed is 0. Setting isKeyed to 1 on a point without a key creates none. A flex's curve list
  // has its own numbering: with g's curve made first, f.curve[1] is Curve2.
  RunCases(
      {
          {"f = new Flex #f.curve; c = new f.curve c.flex.nm; c.nm; #Curve; c.isVisible; c.indexInCurve",
           "0Flex1Curve1111"},
          {"c = new Curve typeof(c.flex); typeof(c.obj); c.flex = new Flex c.flex.nm", "nullnullFlex1"},
          // A curve's name takes the text of any value.
          {"c = new Curve c.nm = 7 c.nm; \"|\"; c.nm = Vector(1, 2, 3) c.nm", "7|{1,2,3}"},
          {"f = new Flex g = new Flex a = new g.curve b = new f.curve Curve[1].nm == a.nm; f.curve[1].nm == b.nm; "
           "f.curve[\"Curve2\"].nm; typeof(Curve[\"Curve9\"]); typeof(g.curve[\"Curve2\"])",
           "11Curve2nullnull"},
          {"c = new Curve frame = 0 c.isEnabled; frame = 10 c.isEnabled = 0 c.isEnabled; frame = 5 c.isEnabled; "
           "frame = 20 c.isEnabled = 1 frame = 25 c.isEnabled",
           "1011"},
          // Before frame 0 nothing is enabled or keyed; a key written there goes to frame 0.
          {"c = new Curve frame = -5 c.isEnabled; p = new c.cp p.pt = Point(1, 1) p.isKeyed; frame = 0 p.isKeyed",
           "001"},
          {"c = new Curve p = new c.cp p.pt.u; p.pt.v; #c.cp; p.isKeyed", "0010"},
          {"c = new Curve p = new c.cp frame = 10 p.pt = Point(0.5, -0.25) p.isKeyed; frame = 20 p.pt.u; p.isKeyed; "
           "frame = 3 p.pt.v; p.isKeyed",
           "10.50-0.250"},
          {"c = new Curve p = new c.cp frame = 4 p.pt = Point(0.1, 0.1) p.isKeyed = 1 p.isKeyed; p.isKeyed = 0 "
           "p.isKeyed",
           "10"},
          {"c = new Curve p = new c.cp p.isKeyed = 1 p.isKeyed", "0"},
          {"c = new Curve p = new c.cp p.pt = 3", Err("trying to assign non-point to CP")},
          {"c = new Curve a = new c.cp b = new c.cp frame = 0 a.pt = Point(-0.5, 0.25) b.pt = Point(0.5, 0.25) "
           "p = c.Pt(0.5) p.u; p.v; c.cp[2].curve.nm",
           "00.25Curve1"},
          {"c = new Curve a = new c.cp a.pt = Point(0.25, 0.5) d = c.Clone() d.nm; d.cp[1].pt.v; #Curve",
           "Curve1_10.52"},
          {"c = new Curve c.obj = Obj[1]", Err("No such attribute")},
          {"c = new Curve c.flex = 2", Err("No such attribute")},
          {"c = new Curve c.isVisibleIsKeyed", Err("No such attribute")},
          {"c = new Curve c.isVisibleKeyType = 0", Err("No such attribute")},
          {"c = new Curve c.cp[1]", Err("object index out of range")},
          {"c = new Curve c.willDelete; delete c c.willDelete; c.uniqueID != \"\"", "011"},
      },
      30);
}

TEST_F(FlexCurveScripts, ChecklinesAreMadeEditedAndDeletedAtOnce) {
  // Checkline deletes take effect within the script, unlike those of flexes: with a gone, the
  // count is 1 and line[1] is now b, with its type 3 and ending u of 0.9.
  RunCases({
      {"l = new Obj[1].line #Obj[1].line; l.beginning.u; l.beginning.v; l.ending.u; l.type", "1-0.20.50.20"},
      {"a = new Obj[1].line b = new Obj[1].line b.type = 3 b.ending = Point(0.9, 0.1) delete a #Obj[1].line; "
       "Obj[1].line[1].type; Obj[1].line[1].ending.u",
       "130.9"},
      {"l = new Obj[1].line l.beginning = 4", Err("No such attribute")},
      {"l = new Obj[1].line l.bogus", Err("No such attribute")},
      {"Obj[1].line[1]", Err("object index out of range")},
  });
  scene.Cancel();
  scene.Begin();
  scene.NewList(MvPoint{}, OBJECT, 0, OBJ_CKLINE);
  // A checkline takes two points of this list, so three points make one whole line and a leftover
  // that is not counted.
  for (int i = 0; i < 3; ++i) scene.Append(MvPoint{0.1 * i, 0}, OBJECT, 0, OBJ_CKLINE);
  EXPECT_EQ(Run("#Obj[1].line"), "1");
}

}  // namespace
