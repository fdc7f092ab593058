// Scripts build, wire, set up and run a phase graph.
#include <gtest/gtest.h>

#include "core/base/log.h"
#include "engine/phasekinds/zuvedariz_phase.h"
#include "engine/phases/phase_records.h"
#include "engine/solve/solve_scene.h"
#include "scene/items/attributes/phase.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/delete_items.h"
#include "script/objects/scene_interp.h"
#include "support/scene/scene_snapshot.h"
#include "support/scene/solved_scene.h"
#include "support/scene/test_scene.h"
#include "support/script/run_tessel.h"

namespace {

class PhaseThingsTest : public SceneTest {
 protected:
  std::string Run(const std::string& script) {
    SceneInterp interp(&scene);
    return RunTessel(interp, script);
  }
  std::string Regular() const {
    std::string all;
    for (const int itemClass : {SHOT, OBJECT, TRACKER}) all += Snapshot(scene.Lookup(itemClass));
    return all;
  }
};

TEST_F(PhaseThingsTest, AScriptBuildsAGraphWithoutTouchingTheScene) {
  MakeSolvedScene(scene, {.frames = 10, .trackers = 10});
  const std::string before = Regular();
  const std::string out =
      Run("c = Scene.NewPhase(\"Clean Start\") s = Scene.NewPhase(1) s.SetInput(1, c) s.isRoot = 1"
          " s.autoplace = 0 c.unlock = 1 s.nm = \"Main solve\""
          " s.kindName; \"|\"; c.rawKindName; \"|\"; s.NInput(); i = s.Input(1) i.nm; \"|\"; s.isRoot; c.isRoot; \"|\";"
          " s.autoplace; c.unlock; \"|\"; s.NParam(); s.ParamName(1); \"|\"; r = Scene.rootPhase r.nm; \"|\"; #Phase;"
          " Phase[\"Main solve\"].indexInPhase; \"|\"; s.hasBeenRun");
  EXPECT_EQ(out, "Solve|Clean Start|1Phase1|10|01|10autoplace|Main solve|22|0");
  EXPECT_EQ(Regular(), before);
  EXPECT_FALSE(HasPhaseCycle(scene));
  EXPECT_EQ(GetRootPhase(scene), 1);
}

// The main object is the record's own, also for a kind that makes no phase.
TEST_F(PhaseThingsTest, TheMainObjectIsReadFromTheRecord) {
  EXPECT_EQ(Run("p = Scene.NewPhase(1) typeof(p.mainObj); p.mainObj = Obj[1] p.mainObj.nm; \"|\"; p.kind = 9999 "
                "p.kindName; \"|\"; p.mainObj.nm; p.mainObj = 3 typeof(p.mainObj)"),
            "nullCamera01||Camera01null");
}

TEST_F(PhaseThingsTest, ParametersReadInTheScriptsAxes) {
  // Under axis setting 1 the internal Y is shown as Z, negated: a script writes and reads it as shown.
  const std::string out = Run(
      "p = Scene.NewPhase(\"Slide Into Position\") p.ParamSign(2); \"|\"; axisMode = 1 p.ParamSign(2); p.ParamSign(3);"
      " p.ypos = 5 p.ypos; \"|\"; axisMode = 0 p.ypos");
  EXPECT_EQ(out, "1|-115|-5");
  EXPECT_EQ(scene.Get<double>(PHASE, 0, A_PHASE_PARAM0 + 1), -5);
}

TEST_F(PhaseThingsTest, AReferenceParameterKeepsEveryDigitOfItsId) {
  // Ids use all 64 bits; a script number would round the last digits away.
  const std::string out =
      Run("p = Scene.NewPhase(\"Drop onto Mesh\") p.mesh; \"|\"; p.mesh = \"123456789012345678\" p.mesh");
  EXPECT_EQ(out, "0|123456789012345678");
  EXPECT_EQ(scene.Get<Ruid>(PHASE, 0, A_PHASE_PARAM0), Ruid{123456789012345678});
}

TEST_F(PhaseThingsTest, TrackerSetsInputsAndCopies) {
  MakeSolvedScene(scene, {.frames = 10, .trackers = 4});
  const std::string out = Run(
      "p = Scene.NewPhase(\"Tracker/Tracker Distance\") p.TkSetSelected(Trk[3], 1) p.TkSetSelected(Trk[1], 1)"
      " p.TkNSelected(); p.TkIsSelected(Trk[3]); p.TkIsSelected(Trk[2]); \"|\"; t = p.TkNthSelected(1) t.nm == "
      "Trk[1].nm;"
      " \"|\"; q = p.Clone() q.TkNSelected(); q.nm != p.nm; \"|\"; p.SetInput(3, q) p.NInput(); typeof(p.Input(2));"
      " p.DeleteInput(1) p.NInput(); \"|\"; typeof(Scene.NewPhase(\"No such kind\")); p.isSel = 1 p.isSel; q.isSel");
  EXPECT_EQ(out, "210|1|21|3null2|null10");
}

// A member given too many or too few arguments, or a value of the wrong kind, is refused before it touches anything.
TEST_F(PhaseThingsTest, MembersTakeOnlyTheirOwnArguments) {
  MakeSolvedScene(scene, {.frames = 10, .trackers = 2});
  const std::string setUp = "p = Scene.NewPhase(\"Tracker/Tracker Distance\") q = Scene.NewPhase(\"Clean Start\") ";
  const std::string refused = "Call, but not a function, or no member functions";
  const struct {
    const char* call;
    bool taken;
  } cases[] = {
      {"p.TkIsSelected(Trk[1])", true},
      {"p.TkIsSelected(1)", false},
      {"p.TkIsSelected()", false},
      {"p.TkIsSelected(q)", false},
      {"p.TkSetSelected(Trk[1], 1)", true},
      {"p.TkSetSelected(Trk[1])", false},
      {"p.TkSetSelected(Trk[1], \"1\")", false},
      {"p.TkSetSelected(q, 1)", false},
      {"p.TkClearSelection(1)", false},
      {"p.TkNSelected(1)", false},
      {"p.TkNthSelected()", false},
      {"p.TkNthSelected(\"1\")", false},
      {"p.NParam(1)", false},
      {"p.ParamName()", false},
      {"p.ParamName(1, 2)", false},
      {"p.ParamSign(\"1\")", false},
      {"p.NInput(q)", false},
      {"p.Input()", false},
      {"p.Input(q)", false},
      {"p.SetInput(1, q)", true},
      {"p.SetInput(1, null)", true},
      {"p.SetInput(1)", false},
      {"p.SetInput(q, 1)", false},
      {"p.SetInput(1, q, 2)", false},
      {"p.DeleteInput()", false},
      {"p.Clone(1)", false},
      {"p.Frobnicate()", false},
  };
  for (const auto& [call, taken] : cases) {
    const std::string out = Run(setUp + call);
    EXPECT_EQ(out.find(refused) == std::string::npos, taken) << call << ": " << out;
  }
  // Refused, SetInput leaves the input it was given as it was.
  EXPECT_NE(Run(setUp + "p.SetInput(1, q) p.SetInput(1) typeof(p.Input(1))").find(refused), std::string::npos);
  EXPECT_EQ(GetInputPhaseIndex(scene, scene.Count(PHASE) - 2, 0), scene.Count(PHASE) - 1);
}

TEST_F(PhaseThingsTest, AScriptRunsItsGraphFromTheRoot) {
  MakeSolvedScene(scene, {.frames = 20, .trackers = 20});
  ResetSolve(scene, SolveReset::All);
  Run("c = Scene.NewPhase(\"Clean Start\") s = Scene.NewPhase(\"Solve\") s.SetInput(1, c) s.isRoot = 1"
      " s.autoplace = 0");
  // As the solver's Go! runs it: the graph from its root, retrieved into the scene.
  ASSERT_TRUE(SolveScene(scene, SolveOptions{}));
  EXPECT_EQ(Run("Phase[2].hasBeenRun; Phase[1].hasBeenRun"), "11");
  EXPECT_EQ(scene.GetTkSolveStatus(0), TKSOLVE_STATIC);
}

// A script's ZuveDariz runs behind the interface's progress dialog, which shows the run's messages: the script is given
// the result only. Without an interface the messages go to the log, and the script goes on with the result.
TEST_F(PhaseThingsTest, AScriptsZuveDarizRunsBehindTheInterfaceWhenThereIsOne) {
  struct Uninstall {
    ~Uninstall() { InstallZuveDarizInterface({}); }
  } uninstall;
  int runs = 0;
  InstallZuveDarizInterface({.run = [&](MrvI&, const ZuveDarizParams& params, const std::string& output,
                                        const std::string& compression, const ZuveDarizPhaseLink& link) {
    ++runs;
    EXPECT_EQ(params.firstViewFrame, 3);
    EXPECT_EQ(params.lastViewFrame, 4);
    EXPECT_EQ(output, "out.0000.png");
    EXPECT_EQ(compression, "tif: <1>");
    EXPECT_EQ(link.name, "") << "the dialog is titled without a phase";
    ZuveDarizResult result;
    result.status = ZuveDarizStatus::Stopped;
    result.messages = "Source shot/camera doesn't exist, using current.\n";
    return result;
  }});
  EXPECT_EQ(Run("Scene.ZuveDariz(\"$3,4;f\", \"out.0000.png\", \"tif: <1>\")"), "0");
  EXPECT_EQ(runs, 1);
  InstallZuveDarizInterface({});

  std::vector<std::string> logged;
  SetStatusLineSink([&](const std::string& text) { logged.push_back(text); });
  const std::string out = Run("Scene.ZuveDariz(\"$3,4;f\", \"out.nowriter\", \"\") \" went on\"");
  SetStatusLineSink(nullptr);
  EXPECT_EQ(out, "0 went on");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("ZuveDariz: There is no writer for the output file out.nowriter."), std::string::npos)
      << logged[0];
}

}  // namespace
