// The tools that buttons and menu items run by title: each is installed, and does what its label says.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "core/os/file_system.h"
#include "engine/calibration/grid_detect.h"
#include "engine/calibration/grid_namer.h"
#include "engine/formats/image_file.h"
#include "engine/frames/open_shot.h"
#include "engine/interchange/fbx_import_fixture.h"
#include "engine/lens/solver_lens.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/lens_types.h"
#include "script/driver/run_script.h"
#include "script/driver/script_catalogue.h"
#include "script/lang/host.h"
#include "support/core/grid_renderer.h"
#include "support/core/test_folders.h"
#include "support/scene/scripted_scene.h"
#include "support/scene/solved_scene.h"

namespace {

// Runs scripts on a scene and checks what they leave behind: keys, trackers, image files, usage
// records and undo steps. Installed tools are found by title in the script lists, which are filled
// from the program's script folder, while other tests write a short script of their own and run it
// by path. Errors come back as text, so an empty result means that the run went through. The
// script folders, the driver hooks and the usage hook are globals that are restored after use.
class ToolsTest : public testing::Test {
 protected:
  ToolsTest() {
    ExtraScriptFolders() = {TestProgramFolder() + "/scripts"};
    session.scene.Begin();
    // Changes to the scene stand between Begin and Accept, which makes them one named undo step.
    MakeSolvedScene(session.scene);
    session.scene.Accept("Solve");
    ReloadScriptLists(session.scene);
  }
  ~ToolsTest() override { ExtraScriptFolders().clear(); }

  /// Runs it without dialogs or message boxes; gives its errors.
  std::string Run(std::string_view title) {
    const int tool = FindScriptByTitle(Scripts().menuScripts, title);
    // A tool that is not installed must not look like a clean run, which gives an empty text.
    if (tool < 0) return "missing";
    std::string result;
    const ScriptEntry& entry = Scripts().menuScripts[tool];
    RunTool(session.scene, entry.path, entry.title, entry.menuPath,
            {.result = &result, .noDialogs = TslInterp::kNoMessages});
    return result;
  }

  ScriptedScene session;
};

TEST_F(ToolsTest, EveryToolThatTheWindowsRunByTitleIsInstalled) {
  for (const char* title :
       {"Lens Workflow", "Advanced Lens Workflow", "Find Erratic Trackers script", "Add Render Camera script",
        "Unsolve frames script", "Project Tag Manager", "AprilTags Detector Script", "Rectify Lens Grid script"}) {
    EXPECT_EQ(Run(title), "") << title;
  }
}

TEST_F(ToolsTest, UnsolveFramesTakesTheSolutionAwayFromTheRange) {
  // The tool works on the playback range: frame 7 lies within 5 to 9 and loses its solved key,
  // frame 12 lies outside and keeps it.
  session.scene.playStart = 5, session.scene.playEnd = 9;
  ASSERT_EQ(Run("Unsolve frames script"), "");
  EXPECT_EQ(session.scene.GetObjPathKeyType(0, 7, PATH_SOLVED), KEY_NONE);
  EXPECT_NE(session.scene.GetObjPathKeyType(0, 12, PATH_SOLVED), KEY_NONE);
}

// The lens workflows move a solved distortion into the image preprocessor: the preprocessor takes the lens, each
// tracker moves to its undistorted place, and the camera keeps no distortion; a second run finds none to move. The
// classic lens goes through the Lens Workflow, another model through the Advanced one.
class LensWorkflowTest : public ToolsTest, public testing::WithParamInterface<bool> {};

TEST_P(LensWorkflowTest, MovesTheSolvedDistortionIntoThePreprocessor) {
  const bool classic = GetParam();
  MrvI& scene = session.scene;
  const int shot = scene.GetObjShot(0), tracker = scene.ObjTrackers(0).front(), frame = 7;
  scene.Begin();
  if (classic) {
    scene.Put(kLensClassic, OBJECT, 0, OBJ_LENSTYPE);
    scene.Put(-0.043, OBJECT, 0, OBJ_DISTORT);
  } else {
    scene.SetObjAdvLensType(0, kLensStdRadial4);
    scene.SetObjAdvParmKey(0, 0, 0, 0.05);
    scene.SetObjAdvParmKey(1, 0, 0, -0.02);
  }
  scene.Accept("Solved lens");
  // The expected result is built before the run, because the tool takes the distortion off the
  // camera.
  const SolverLens lens(scene.GetObjLensParams(0, frame), scene.GetShotAspect(shot));
  // The focal length is in units of half the image extent: a field of view of 90 degrees has a
  // half angle with tangent 1 and gives 1.
  const double focal = 1 / std::tan(scene.GetObjFOV(0, frame) / 2);
  const MvPoint before = scene.GetTkUV(tracker, frame, true);
  const double fov = scene.GetObjFOV(0, frame);
  // The preprocessor has to start without distortion, or finding some there later would prove
  // nothing.
  ASSERT_FALSE(scene.ShotLensHasDistortion(shot));
  const char* title = classic ? "Lens Workflow" : "Advanced Lens Workflow";

  ASSERT_EQ(Run(title), "");
  EXPECT_TRUE(scene.ShotLensHasDistortion(shot));
  EXPECT_FALSE(scene.ObjLensHasDistortion(0));
  // Moving the distortion must not change the field of view.
  EXPECT_DOUBLE_EQ(scene.GetObjFOV(0, frame), fov);
  const MvPoint after = scene.GetTkUV(tracker, frame, true), wanted = lens.Undistort(before, focal);
  EXPECT_NEAR(after.x, wanted.x, 1e-6);
  EXPECT_NEAR(after.y, wanted.y, 1e-6);
  // A tracker near the centre would hardly move and would match its undistorted place anyway, so
  // this makes sure that there was something to correct.
  EXPECT_GT(Length(after - before), 1e-4);

  ASSERT_EQ(Run(title), "");
  // The comparison is exact: a second undistortion, however small, would show.
  EXPECT_EQ(scene.GetTkUV(tracker, frame, true), after) << "nothing left to move";
}

// The parameter takes both values, so each lens model is tested on a fresh scene.
INSTANTIATE_TEST_SUITE_P(ClassicAndAdvanced, LensWorkflowTest, testing::Bool());

TEST_F(ToolsTest, AddRenderCameraMakesACameraWithoutFootage) {
  // Objects are numbered from 0, so the count before the run is also the index of the new camera.
  const int objects = session.scene.CountOrZero(OBJECT);
  ASSERT_EQ(Run("Add Render Camera script"), "");
  ASSERT_EQ(session.scene.CountOrZero(OBJECT), objects + 1);
  EXPECT_TRUE(session.scene.IsRenderCamera(objects));
  EXPECT_EQ(session.scene.ActiveObject(), objects);
}

// The Rectify Lens Grid tool on a filmed dot grid whose trackers are named by their cells, at its default settings.
class RectifyLensGridTool : public testing::Test {
 protected:
  void SetUp() override {
    ExtraScriptFolders() = {TestProgramFolder() + "/scripts"};
    const synth::GridTarget target{
        .checkerboard = false, .spacing = 0.14, .originX = -0.009, .originY = 0.004, .halfColumns = 10, .halfRows = 6};
    ASSERT_TRUE(OpenShot(scene, 0, synth::WriteGridSequence(target, {.k2 = 0.04}, 640, 360, 1, folder.Path())));
    scene.Begin();
    // The trackers have to exist before the namer can name them, and both steps go into one undo
    // step.
    CreateLensGridTrackers(scene, 0, 0, false);
    // The aspect is that of the frames rendered above, 640 by 360.
    GridNamer namer(scene, 0, 0, 640.0 / 360);
    namer.Run();
    scene.Accept("Grid");
  }
  void TearDown() override { ExtraScriptFolders().clear(); }

  // Runs the tool in the project's folder and answers the files it wrote there.
  std::vector<std::string> RunTheTool() {
    ReloadScriptLists(scene);
    const int tool = FindScriptByTitle(Scripts().menuScripts, "Rectify Lens Grid script");
    EXPECT_GE(tool, 0);
    // The expectation above does not end the function, so a negative index has to be stopped here.
    if (tool < 0) return {};
    const std::string before = GetCurrentFolder();
    // The tool writes into the current folder, which belongs to the whole process. It is put back
    // before the result is checked, so an error does not leave it changed.
    EXPECT_TRUE(SetCurrentFolder(folder.Path()));
    std::string result;
    RunTool(scene, Scripts().menuScripts[tool].path, "Rectify Lens Grid script", Scripts().menuScripts[tool].menuPath,
            {.result = &result, .noDialogs = TslInterp::kNoMessages});
    SetCurrentFolder(before);
    EXPECT_EQ(result, "");
    std::vector<std::string> maps;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
      const std::string file = entry.path().filename().string();
      // The folder also holds the rendered frames, so the maps are picked out by their endings.
      if (file.ends_with("_undistort.exr") || file.ends_with("_redistort.exr")) maps.push_back(entry.path().string());
    }
    return maps;
  }

  ScriptedScene session;
  // The reference is bound to the session's scene, so it has to be declared after the session.
  MrvI& scene = session.scene;
  TempFolder folder;
};

TEST_F(RectifyLensGridTool, WritesBothMapsOfAGridShot) { EXPECT_EQ(RunTheTool().size(), 2u) << scene.GetObjName(0); }

// A second tracker at the last node of the middle row, named as the first with a letter after it, is read at that
// node too: the later one stands there, and every value of both maps is a number.
TEST_F(RectifyLensGridTool, TwoTrackersAtOneNodeGiveMapsOfNumbers) {
  // Columns can be negative, so the search starts below any of them.
  int last = -1, lastColumn = INT_MIN;
  for (const int tracker : scene.ObjTrackers(0)) {
    int column = 0, row = 0;
    // Both numbers must be read, and row 0 is the middle row. Text after them is ignored, so a
    // name such as "Grid3x0b" still reads as column 3, row 0.
    if (std::sscanf(scene.GetTkName(tracker).c_str(), "Grid%dx%d", &column, &row) == 2 && row == 0 &&
        column > lastColumn)
      last = tracker, lastColumn = column;
  }
  ASSERT_GE(last, 0);
  scene.Begin();
  const MvPoint at = scene.GetTkUV(last, 0);
  const int twin = scene.NewTracker(0);
  scene.SetTkName(twin, scene.GetTkName(last) + "b");
  scene.SetTkEnabled(twin, 0, true);
  // The twin stands slightly apart from the first, so one node gets two different positions.
  scene.SetTkKey(twin, 0, {at.x + 0.002, at.y + 0.001});
  scene.SetTkPos(twin, 0, TK_TRACKED | TK_ENABLED | TK_VALID | TK_KEYED, {at.x + 0.002, at.y + 0.001});
  scene.Accept("Twin");
  const std::vector<std::string> maps = RunTheTool();
  ASSERT_EQ(maps.size(), 2u);
  for (const std::string& path : maps) {
    // The map is read at the depth of its file, so values that are not finite are not lost in a
    // conversion.
    const ImgPtr map = ReadImageFile(path, {.depth = kDepthOfSource});
    ASSERT_GT(map->Width(), 0) << path;
    std::vector<float> row(size_t(map->Width()) * 3);
    int bad = 0;
    for (int y = 0; y < map->Height(); ++y) {
      map->GetRowFloat(0, y, map->Width(), row.data());
      // Infinities count as bad values as well as those that are not numbers.
      bad += int(std::count_if(row.begin(), row.end(), [](float value) { return !std::isfinite(value); }));
    }
    EXPECT_EQ(bad, 0) << path;
  }
}

}  // namespace

namespace {

TEST_F(ToolsTest, DialogValuesAreKeptForTheNextRun) {
  TempFolder folder;
  // Both scripts use the dialog id "k" with a default of 5. The first saves 9, so the second names
  // the tracker "n9"; without the saved value it would be "n5". Scripts count from 1, so Trk[1] is
  // tracker 0 here.
  const std::string first = folder.Write(
      "first.tsl",
      "//TESSELT Keep\nd = NewDialog(\"k\", \"Keep\") d.Int(\"n\", \"N\", 0, 5, 10) d.n = 9 d.SaveAttributes()");
  const std::string second = folder.Write("second.tsl",
                                          "//TESSELT Keep\nd = NewDialog(\"k\", \"Keep\") d.Int(\"n\", \"N\", 0, 5, "
                                          "10) d.Show() Trk[1].nm = sprintf(\"n%g\", d.n)");
  std::string result;
  RunTool(session.scene, first, "Keep", "", {.result = &result, .noDialogs = 1});
  RunTool(session.scene, second, "Keep", "", {.result = &result, .noDialogs = 1});
  EXPECT_EQ(result, "");
  EXPECT_EQ(session.scene.GetTkName(0), "n9");
}

}  // namespace

#include "script/driver/driver_hooks.h"

namespace {

// A room switch and a save asked for during a run wait for its end, and happen once.
TEST(ToolRequests, ARoomSwitchAndASaveAreCarriedOutWhenTheRunEnds) {
  ScriptedScene session;
  TempFolder folder;
  std::vector<std::string> done;
  ScriptDriverHooks& hooks = GetScriptDriverHooks();
  // The whole set of hooks is copied and put back, because the two set below refer to locals of
  // this test.
  const ScriptDriverHooks saved = hooks;
  hooks.postRoomChange = [&](MrvI&, const std::string& room) { done.push_back("room " + room); };
  hooks.postSave = [&](MrvI&) { done.push_back("save"); };
  const std::string tool = folder.Write("asks.tsl", R"(//TESSELT Asks
Scene.activeRoom = "Solve"
Scene.SaveDeferred(1)
)");
  std::string result;
  EXPECT_TRUE(RunTool(session.scene, tool, "Asks", "", {.result = &result})) << result;
  hooks = saved;
  EXPECT_EQ(done, (std::vector<std::string>{"room Solve", "save"}));
}

}  // namespace

#include "script/objects/scene_thing.h"

namespace {

/// The usage records that scripts write while it lives, each as its name, "/", its type and its properties.
class UsageRecords {
 public:
  UsageRecords() {
    SceneAppCalls().usageRecord = [this](const std::string& name, const auto& properties, const std::string& type) {
      // A record becomes one line, such as "Event/RunTool ToolName=Bad", so that order and content
      // are compared at once.
      std::string text = name + "/" + type;
      for (const auto& [key, value] : properties) text += " " + key + "=" + value;
      records.push_back(text);
    };
  }
  // The hook points at this object and the destructor restores the earlier one, so a copy would
  // restore it a second time.
  UsageRecords(const UsageRecords&) = delete;
  UsageRecords& operator=(const UsageRecords&) = delete;
  ~UsageRecords() { SceneAppCalls().usageRecord = saved_; }

  std::vector<std::string> records;

 private:
  // This is initialised before the constructor's body runs, so it holds the hook that was set
  // earlier.
  decltype(SceneAppHooks::usageRecord) saved_ = SceneAppCalls().usageRecord;
};

// The usage file carries an event's type on the record's own "Type" line, not among its properties.
TEST_F(ToolsTest, AMisusedDialogCallIsRecordedWithItsArguments) {
  UsageRecords usage;
  TempFolder folder;
  const std::string script = folder.Write(
      "bad.tsl", "//TESSELT Bad\nd = NewDialog(\"b\", \"Bad\")\nd.Button(\"go\", 3)\nTrk[1].nm = \"ran on\"");
  std::string result;
  RunTool(session.scene, script, "Bad", "", {.result = &result, .noDialogs = 1});
  EXPECT_NE(result.find("Bad Dialog member function call"), std::string::npos);
  // The error ends the script, so the rename after it has not happened.
  EXPECT_NE(session.scene.GetTkName(0), "ran on");
  EXPECT_EQ(usage.records, (std::vector<std::string>{
                               "Event/RunTool ToolName=Bad",
                               "Event/BadDlgMemberCall wantTitle=Bad call_line=3 function_name=Button arg_count=2 "
                               "arg0=String arg1=Double",
                           }));
}

TEST_F(ToolsTest, ADialogsUseIsRecordedWithTheValuesItGave) {
  UsageRecords usage;
  TempFolder folder;
  // With dialogs turned off, Show goes on with the defaults and the use is recorded as bypassed.
  // The values of "n" and "unit" are recorded, but that of the String field "note" is not.
  const std::string script = folder.Write("shown.tsl", R"(//TESSELT Shown
d = NewDialog("s", "Shown")
d.Int("n", "N", 0, 5, 10)
d.Choice("unit", "Unit", "cm")
d.String("note", "Note", "x")
d.Show()
)");
  std::string result;
  RunTool(session.scene, script, "Shown", "", {.result = &result, .noDialogs = 1});
  EXPECT_EQ(result, "");
  // The run itself is recorded first.
  EXPECT_EQ(usage.records, (std::vector<std::string>{
                               "Event/RunTool ToolName=Shown",
                               "Event/TslDialogShow idnm=s visibility=bypassed wantTitle=Shown u_n=5 u_unit=cm",
                           }));
}

}  // namespace

namespace {

TEST_F(ToolsTest, AnFbxImportThatFindsDamageLeavesTheSceneAndItsUndoStepsAsTheyWere) {
  TempFolder folder;
  MrvI& scene = session.scene;
  const std::string file = folder.Write("damaged.fbx", kDamagedPartway);
  // The counts are taken before the run, so a partly imported object or mesh, or an extra undo
  // step, would show.
  const int steps = scene.UndoCount(), objects = scene.Count(OBJECT), meshes = scene.CountOrZero(MESH);
  std::string result;
  RunScriptFile(scene, folder.Write("import.tsl", "//TESSELT Import\nScene.ImportFBX(\"" + file + "\", \"$5;w\")\n"),
                {.result = &result, .noDialogs = TslInterp::kNoMessages});
  // The damage is not a script error: the import fails and the script ends normally.
  EXPECT_EQ(result, "");
  EXPECT_EQ(scene.Count(OBJECT), objects);
  EXPECT_EQ(scene.CountOrZero(MESH), meshes);
  EXPECT_EQ(scene.UndoCount(), steps);
}

TEST_F(ToolsTest, ARunIsOneUndoStepOnlyWhenItChangedSomethingAndScriptKindsAreChecked) {
  TempFolder folder;
  MrvI& scene = session.scene;
  // Errors are given back as text, so the cases below differ just in their script and in what they
  // expect.
  const auto run = [&](const std::string& name, const std::string& text) {
    std::string result;
    RunScriptFile(scene, folder.Write(name, text), {.result = &result, .noDialogs = TslInterp::kNoMessages});
    return result;
  };
  const int steps = scene.UndoCount();
  EXPECT_EQ(run("idle.tsl", "//TESSELT Idle\nx = 1\n"), "");
  EXPECT_EQ(scene.UndoCount(), steps) << "a tool that changed nothing leaves no step";
  EXPECT_NE(run("broken.tsl", "//TESSELT Broken\nif (1) 2\n").find("Syntax error"), std::string::npos);
  // A script that does not parse leaves no undo step either.
  EXPECT_EQ(scene.UndoCount(), steps);
  EXPECT_EQ(run("rename.tsl", "//TESSELT Rename\nObj[1].nm = \"Renamed\"\n"), "");
  EXPECT_EQ(scene.UndoCount(), steps + 1);
  std::string name;
  scene.UndoName(name);
  // The undo step is named after the title in the script's header.
  EXPECT_EQ(name, "Perform tool Rename");
  // The header marks an exporter, which this way of running refuses, so it must not add a step.
  EXPECT_EQ(run("out.tsl", "//TESSELX .txt Out\n"), "Bad script type for RunScriptFile");

  // For an AI client a script that didn't ship with the program runs only when the user allows it.
  scene.aiRequest = true;
  EXPECT_EQ(run("ai.tsl", "//TESSELT AI\nObj[1].nm = \"AI\"\n"),
            "Running non-built-in Tessel scripts from MCPs is disabled, initiate manually. Enable with Edit/Configure "
            "AIs.");
  scene.aiRequest = false;
  // Neither the refused exporter nor the refused AI run added to the one step of the rename.
  EXPECT_EQ(scene.UndoCount(), steps + 1);

  // Export Again with no export chosen before and "None" as the default does nothing.
  ASSERT_EQ(scene.GetS(SCENE, SCENE_EXPTYPE), "");
  EXPECT_FALSE(ExportWithExporter(scene));
  EXPECT_EQ(scene.UndoCount(), steps + 1);
}

}  // namespace
