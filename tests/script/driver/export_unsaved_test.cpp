// What an export leaves in the scene: an undo step and the file it wrote,
// remembered without asking to be saved, and a chooser that proposes the
// scene's own name where the last export was of another kind.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/prefs/ids/files_pref_ids.h"
#include "core/prefs/prefs.h"
#include "core/prefs/wf_prefs.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/mrvi.h"
#include "scene/project/project.h"
#include "script/driver/run_script.h"
#include "script/driver/script_catalogue.h"
#include "script/lang/host.h"
#include "support/core/test_folders.h"
#include "support/scene/scripted_scene.h"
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

  /// File > Export with the exporter; the chooser is given `answer`. Gives the
  /// name the chooser proposed.
  std::string Export(const std::string &title, const std::string &answer) {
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

  // Undoing and redoing it leave nothing to save either; a real change still
  // does.
  session.scene.Undo();
  session.scene.Redo();
  EXPECT_EQ(session.scene.ChangeCount(), 0);
  session.scene.Begin();
  session.scene.Put(1, SCENE, SCENE_AXES);
  session.scene.Accept("Y up");
  EXPECT_EQ(session.scene.ChangeCount(), 1);
}

TEST_F(ExportUnsavedTest,
       TheChooserProposesTheScenesNameAfterAnotherKindsExport) {
  Export("Points", output.File("board tracks.txt"));
  // The same kind again proposes the name the user gave it; another kind the
  // scene's own.
  EXPECT_EQ(Export("Points", output.File("board tracks 2.txt")),
            "board tracks.txt");
  EXPECT_EQ(Export("Camera", output.File("camera.cam")), "untitled.cam");
  EXPECT_EQ(output.Read("camera.cam"), "camera");
}

} // namespace
