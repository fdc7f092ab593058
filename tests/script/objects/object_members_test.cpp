// How a camera's or moving object's member calls take their arguments, and where its attributes pass a name on.
#include "script/objects/object_things.h"
#include "script/objects/scene_objects_fixture.h"
#include "script/objects/scene_thing.h"

namespace {

// A call whose arguments fit no form of the member gives this text, so its presence or absence in
// the output tells a refused call from a taken one without depending on the scene's results.
constexpr char kNoMember[] = "Call, but not a function, or no member functions";

bool Says(const std::string& output, const std::string& text) { return output.find(text) != std::string::npos; }

TEST_F(SceneObjectsTest, MembersTakeTheArgumentsOfTheirRowsOnly) {
  for (const char* member :
       {"ClearSeedTrans", "ClearSolveTrans", "ClearSeedFOV", "ClearSolveFOV", "RecalcSolvePath", "RecalcSeedPath",
        "RecalcSolveFOV", "RecalcSeedFOV", "NTracker", "ClearSelect", "UpdateZWT", "NConstraint"}) {
    const std::string call = std::string("Cam[1].") + member;
    EXPECT_FALSE(Says(Run(call + "() 7"), kNoMember)) << member;
    EXPECT_TRUE(Says(Run(call + "(1)"), kNoMember)) << member;
  }
  // Any arguments at all, none of them read.
  for (const char* member : {"Stellar", "Strait", "Groovy"})
    EXPECT_EQ(Run(std::string("typeof(Cam[1].") + member + "(1, \"a\"))"), std::string("Mrv") + member);
  // Neither an empty argument list nor null passes for the one text that the member takes; the
  // next test hands it an empty text, which is accepted.
  EXPECT_TRUE(Says(Run("Cam[1].FindErratic()"), kNoMember));
  EXPECT_TRUE(Says(Run("Cam[1].FindErratic(null)"), kNoMember));
  // The mesh has to exist first, so that in the two calls below only the second argument differs:
  // a text is refused, a number is taken.
  Run("m = new Mesh");
  EXPECT_TRUE(Says(Run("Cam[1].ADFrameCompensator(Mesh[1], \"x\")"), kNoMember));
  EXPECT_FALSE(Says(Run("Cam[1].ADFrameCompensator(Mesh[1], 0) 7"), kNoMember));
}

// Unsolve and FindErratic give their report as a text of its own (line 0), not one from the calling line.
TEST_F(SceneObjectsTest, UnsolveAndFindErraticGiveTheirReportAtLineZero) {
  AddTracker(0, {0.1, 0.2}, 0, 9);
  SceneInterp interp(&scene);
  // The camera is built with 3, the arguments and the call with 7, so a report at 0 can have taken
  // its line from none of them.
  const TslPtr camera = new MrvObjThing(interp, 0, 3);
  const TslPtr unsolveArgs[] = {NewDoubleThing(interp, 2, 7), NewDoubleThing(interp, 0, 7),
                                NewDoubleThing(interp, 1, 7), NewDoubleThing(interp, 1, 7),
                                NewDoubleThing(interp, 1, 7)};
  const TslPtr erraticArgs[] = {NewStringThing(interp, "", 7)};
  const struct {
    const char* member;
    std::span<const TslPtr> args;
  } cases[] = {{"Unsolve", unsolveArgs}, {"FindErratic", erraticArgs}};
  for (const auto& c : cases) {
    const TslPtr report = camera->FunEval(c.member, TslCall{interp, c.args, 7});
    ASSERT_TRUE(report) << c.member;
    EXPECT_TRUE(report.Is(KIND_STRING)) << c.member;
    EXPECT_EQ(report->line, 0) << c.member;
  }
}

TEST_F(SceneObjectsTest, APreviewOpensUnlessANumberSaysNot) {
  std::vector<bool> opened;
  // Records the flag that each call passes on; the returned 1 is what the script prints, hence
  // four ones for four calls.
  SceneAppCalls().renderPreview = [&](MrvI&, int, bool open) {
    opened.push_back(open);
    return 1;
  };
  EXPECT_EQ(Run("Cam[1].RenderPreview(); Cam[1].RenderPreview(0); Cam[1].RenderPreview(\"no\"); "
                "Cam[1].RenderPreview(null)"),
            "1111");
  // Only the number 0 turns opening off: no argument, a text and null all leave it on.
  EXPECT_EQ(opened, (std::vector<bool>{true, false, true, true}));
  EXPECT_TRUE(Says(Run("Cam[1].RenderPreview(1, 2)"), kNoMember));
  // The hook holds a reference to the local vector, so it must be gone before the test returns.
  SceneAppCalls().renderPreview = nullptr;
}

TEST_F(SceneObjectsTest, ChildIndicesCountFromOneTowardZero) {
  const int first = AddTracker(0, {0, 0}, 0, 9), second = AddTracker(0, {0, 0}, 0, 9);
  scene.SetTkName(first, "A");
  scene.SetTkName(second, "B");
  // The results fit taking one off and then dropping the fraction: 1.9 gives 0.9 and 0.5 gives
  // -0.5, both slot 0, while 0 gives -1 and -0.5 gives -1.5, both outside.
  EXPECT_EQ(Run("t = Cam[1].Tracker(1) t.nm; t = Cam[1].Tracker(1.9) t.nm; t = Cam[1].Tracker(0.5) t.nm; "
                "t = Cam[1].Tracker(2) t.nm"),
            "AAAB");
  for (const char* outside : {"0", "3", "-0.5"})
    EXPECT_TRUE(Says(Run(std::string("Cam[1].Tracker(") + outside + ")"), "invalid child index")) << outside;

  Run("c = new Cam[1].constraints c.nm = \"first\" d = new Cam[1].constraints d.nm = \"second\"");
  EXPECT_EQ(Run("Cam[1].NConstraint(); c = Cam[1].Constraint(1.9) c.nm"), "2first");
  EXPECT_TRUE(Says(Run("Cam[1].Constraint(3)"), "invalid child index"));
  EXPECT_TRUE(Says(Run("Cam[1].Constraint(0)"), "invalid child index"));
  // A bad source, a bad target and an equal pair out of range: the last is refused although
  // nothing would move.
  for (const char* outside : {"(0, 1)", "(1, 3)", "(3, 3)"})
    EXPECT_TRUE(Says(Run(std::string("Cam[1].MoveConstraint") + outside), "invalid from/to child index")) << outside;
  // Moving an item onto itself is allowed and changes nothing; the second move then brings
  // "second" to the front.
  EXPECT_EQ(Run("Cam[1].MoveConstraint(2, 2) Cam[1].MoveConstraint(2, 1) c = Cam[1].Constraint(1) c.nm"), "second");
}

TEST_F(SceneObjectsTest, NamesThatARowCantServeGoOnToTheUsersAttributes) {
  // 42 names no solve mode, so the built-in row has no text to give and the read falls through.
  scene.Put(42, OBJECT, 0, OBJ_SOLVEMD);
  EXPECT_EQ(Run("typeof(Cam[1].mode)"), "null");
  EXPECT_EQ(Run("Obj.AddAttr(\"mode\", 5) Cam[1].mode"), "5");
  // A text that names no solve mode is refused, whatever the user's attributes hold.
  EXPECT_TRUE(Says(Run("Cam[1].mode = \"sideways\""), "Can't assign to this object"));
  // With a valid mode stored the row answers again, ahead of the user's 5, and in its own
  // spelling.
  EXPECT_EQ(Run("Cam[1].mode = \"tripod\" Cam[1].mode"), "Tripod");

  // A value of a kind that the row can't take reaches a user attribute of the same name.
  EXPECT_TRUE(Says(Run("Cam[1].shot = 7"), "Can't assign to this object"));
  // The same assignment as above, now taken because the attribute was added through Obj
  // beforehand.
  EXPECT_FALSE(Says(Run("Obj.AddAttr(\"shot\", 1) Cam[1].shot = 7 typeof(Cam[1].shot)"), "Can't assign"));
}

}  // namespace
