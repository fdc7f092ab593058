// What an export leaves in the scene: an undo step and the file it wrote, remembered without asking to be saved, and a
// chooser that proposes the scene's own name where the last export was of another kind; and what it says of a camera
// that isn't solved yet.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/prefs/ids/files_pref_ids.h"
#include "core/prefs/prefs.h"
#include "core/prefs/wf_prefs.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/mrvi.h"
#include "scene/project/project.h"
#include "script/driver/run_script.h"
#include "script/driver/script_catalogue.h"
#include "script/lang/host.h"
#include "support/core/test_folders.h"
#include "support/scene/scripted_scene.h"
#include "support/scene/solved_scene.h"
#include "support/windows/window_driver.h"

namespace {

class ExportUnsavedTest : public WindowTest {
 protected:
  ExportUnsavedTest() {
    ExtraScriptFolders() = {scripts.Path()};
    scripts.Write("points.tsl", "//TESSELX .txt Points\n@[\"points\"]@");
    scripts.Write("camera.tsl", "//TESSELX .cam Camera\n@[\"camera\"]@");
    ReloadScriptLists(session.scene);
    SetPrefFolder(PREF_FOLDER_EXPORT, output.File("exports"));
  }
  ~ExportUnsavedTest() override {
    SetPrefFolder(PREF_FOLDER_EXPORT, oldExports);
    ExtraScriptFolders().clear();
  }

  /// File > Export with the exporter; the chooser is given `answer`. Gives the name the chooser proposed.
  std::string Export(const std::string& title, const std::string& answer) {
    auto proposed = std::make_shared<std::string>();
    drive::WhenModal([proposed, answer] {
      *proposed = drive::ChooserFileName();
      drive::ChooseFile(answer);
    });
    EXPECT_TRUE(ExportWithExporter(session.scene, title));
    drive::ForgetPendingWaits();
    return *proposed;
  }

  TempFolder scripts, output;
  const std::string oldExports = PrefFolder(PREF_FOLDER_EXPORT);
  ScriptedScene session;
};

TEST_F(ExportUnsavedTest, AnExportIsAnUndoStepThatLeavesNothingToSave) {
  ASSERT_EQ(session.scene.ChangeCount(), 0);
  const int steps = session.scene.UndoCount();
  Export("Points", output.File("mine/board tracks.txt"));
  EXPECT_EQ(output.Read("mine/board tracks.txt"), "points");
  EXPECT_GT(session.scene.UndoCount(), steps);
  EXPECT_EQ(session.scene.ChangeCount(), 0);
  // Quitting now asks nothing.
  EXPECT_EQ(AskToSaveChanges(session.scene), SaveChangesAnswer::Kept);
  EXPECT_TRUE(session.ui->messages.empty());

  // Undoing and redoing it leave nothing to save either; a real change still does.
  session.scene.Undo();
  session.scene.Redo();
  EXPECT_EQ(session.scene.ChangeCount(), 0);
  session.scene.Begin();
  session.scene.Put(1, SCENE, SCENE_AXES);
  session.scene.Accept("Y up");
  EXPECT_EQ(session.scene.ChangeCount(), 1);
}

TEST_F(ExportUnsavedTest, TheChooserProposesTheScenesNameAfterAnotherKindsExport) {
  Export("Points", output.File("board tracks.txt"));
  // The same kind again proposes the name the user gave it; another kind the scene's own.
  EXPECT_EQ(Export("Points", output.File("board tracks 2.txt")), "board tracks.txt");
  EXPECT_EQ(Export("Camera", output.File("camera.cam")), "untitled.cam");
  EXPECT_EQ(output.Read("camera.cam"), "camera");
}

// An After Effects export of a camera with no solved frame says that its camera will stand still, on the screen and
// in the script; a solved one says nothing of it.
TEST_F(ExportUnsavedTest, AnAfterEffectsExportBeforeTheSolveWarnsOfAStillCamera) {
  ExtraScriptFolders().push_back(TestProgramFolder() + "/scripts");
  MrvI& scene = session.scene;
  scene.Begin();
  MakeSolvedScene(scene, {.frames = 5});
  scene.Accept("Solve");
  ReloadScriptLists(scene);
  const int exporter = FindScriptByTitle(Scripts().exporters, "After Effects");
  ASSERT_GE(exporter, 0);
  const auto exportShowing = [&](const std::string& file) {
    auto shown = std::make_shared<std::string>();
    drive::WhenModal([shown] {
      *shown = drive::MessageBoxText();
      drive::PressMessageBoxButton("OK");
    });
    std::string result;
    EXPECT_TRUE(RunExporter(scene, {.exporter = exporter, .outputFile = output.File(file)},
                            {.result = &result, .noDialogs = 1}))
        << result;
    drive::ForgetPendingWaits();
    return *shown;
  };
  const std::string kWarning = "The camera has no solved frame: After Effects gets a camera that stands still.";
  EXPECT_EQ(exportShowing("solved.jsx"), "");
  EXPECT_EQ(output.Read("solved.jsx").find(kWarning), std::string::npos);

  // The camera as it is before its first solve: no solved path.
  scene.Begin();
  scene.Clear(OBJECT, 0, OBJ_PATHHIST);
  scene.Accept("Unsolve");
  EXPECT_EQ(exportShowing("unsolved.jsx").find(kWarning), 0u);
  EXPECT_NE(output.Read("unsolved.jsx").find("// " + kWarning), std::string::npos);
}

}  // namespace
