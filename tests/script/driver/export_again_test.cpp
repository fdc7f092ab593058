// Export Again and Export All on a project that someone sent: its stored export file, and each multi-export stage's,
// is the sender's choice, and nothing is written there before the user has chosen it on this machine.
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>

#include "core/base/files.h"
#include "core/prefs/ids/files_pref_ids.h"
#include "core/prefs/prefs.h"
#include "core/prefs/preset_store.h"
#include "core/prefs/wf_prefs.h"
#include "core/prefs/wf_preset.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/interface_state.h"
#include "scene/items/mrvi.h"
#include "script/driver/multi_export.h"
#include "script/driver/run_script.h"
#include "script/driver/script_catalogue.h"
#include "script/lang/host.h"
#include "support/core/test_folders.h"
#include "support/scene/scripted_scene.h"
#include "support/windows/window_driver.h"

namespace {

class ExportAgainTest : public WindowTest {
 protected:
  ExportAgainTest() {
    ExtraScriptFolders() = {scripts.Path()};
    scripts.Write("plain.tsl", "//TESSELX .txt Plain\n@[\"new\"]@");
    ReloadScriptLists(session.scene);
    SetPrefFolder(PREF_FOLDER_EXPORT, exports);
  }
  ~ExportAgainTest() override {
    SetPrefFolder(PREF_FOLDER_EXPORT, oldExports);
    ExtraScriptFolders().clear();
  }

  /// What a sent project holds: the last export's kind and file.
  void Store(const std::string& file) {
    session.scene.Begin();
    session.scene.PutS("Plain", SCENE, SCENE_EXPTYPE);
    session.scene.PutS(file, SCENE, SCENE_EXPFIL);
    session.scene.Accept("Sent");
  }

  /// Export Again; a chooser that comes up is answered with `answer` (empty: cancelled). Gives the folder it showed,
  /// or "" when none came.
  std::string ExportAgain(const std::string& answer) {
    auto shown = std::make_shared<std::string>();
    drive::WhenModal([shown, answer] {
      *shown = drive::ChooserFolder();
      answer.empty() ? drive::DismissFileChooser() : drive::ChooseFile(answer);
    });
    ExportWithExporter(session.scene);
    drive::ForgetPendingWaits();
    return *shown;
  }

  TempFolder scripts, output;
  const std::string oldExports = PrefFolder(PREF_FOLDER_EXPORT), exports = output.File("exports");
  ScriptedScene session;
};

// Each stored file that the user didn't choose here is asked for, in the "Exports" folder, and the sender's file stays
// as it was; what the user then chooses is written with the exporter's extension, and the next Export Again writes it
// unasked.
TEST_F(ExportAgainTest, ASentProjectsExportFileIsAskedForAndWrittenOnlyOnceChosen) {
  const std::string victim = output.Write("victim", "precious");
  output.Write("mine/readme", "The user's own folder.");
  const std::string sent[] = {
      victim,                                  // no extension
      output.Write("victim.py", "precious"),   // another exporter's
      output.Write("victim.txt", "precious"),  // this exporter's, but never chosen here
      exports + "/../victim.txt",              // climbs out of the "Exports" folder
  };
  for (size_t i = 0; i < std::size(sent); ++i) {
    SCOPED_TRACE(sent[i]);
    Store(sent[i]);
    const std::string mine = "mine/chosen" + std::to_string(i);
    EXPECT_EQ(ExportAgain(output.File(mine)), exports);
    EXPECT_EQ(output.Read(mine + ".txt"), "new");
    EXPECT_EQ(session.scene.GetS(SCENE, SCENE_EXPFIL), output.File(mine + ".txt"));
    ASSERT_TRUE(DeleteFile(output.File(mine + ".txt")));
    EXPECT_EQ(ExportAgain(""), "") << "asked again for the file the user chose";
    EXPECT_EQ(output.Read(mine + ".txt"), "new");
  }
  for (const char* name : {"victim", "victim.py", "victim.txt"}) EXPECT_EQ(output.Read(name), "precious") << name;

  // Cancelled: nothing is written anywhere.
  Store(victim);
  EXPECT_EQ(ExportAgain(""), exports);
  EXPECT_EQ(output.Read("victim"), "precious");
  EXPECT_FALSE(FileExists(exports + "/victim.txt"));

  // A file in the user's own "Exports" folder is the user's.
  Store(output.Write("exports/shot.txt", "old"));
  EXPECT_EQ(ExportAgain(""), "");
  EXPECT_EQ(output.Read("exports/shot.txt"), "new");
}

// File > Export on a sent project starts its chooser in the "Exports" folder, not in the sender's.
TEST_F(ExportAgainTest, FileExportOnASentProjectStartsInTheExportsFolder) {
  Store(output.Write("sender/scene.txt", "precious"));
  auto shown = std::make_shared<std::string>();
  drive::WhenModal([shown] {
    *shown = drive::ChooserFolder();
    drive::DismissFileChooser();
  });
  EXPECT_FALSE(ExportWithExporter(session.scene, "Plain"));
  drive::ForgetPendingWaits();
  EXPECT_EQ(*shown, exports);
  EXPECT_EQ(output.Read("sender/scene.txt"), "precious");
}

// Export All: a stage whose file the project's presets name is asked for like Export Again's; one in the user's
// "Exports" folder is written unasked.
TEST_F(ExportAgainTest, ExportAllAsksForEachStageFileThatTheProjectNames) {
  Prefs().Begin();
  WFPreset& stages = PresetStore().Current(WFSRC_SCENE)->NewChild("Exporters", "Exporters");
  const auto stage = [&](const char* name, const std::string& file) {
    WFPreset& preset = stages.NewChild(name, "Exporter");
    preset.SetStringValue("Exporter name", "Plain");
    preset.SetStringValue("Tagged Export File", file);
    preset.SetIntValue("Multi-export enabled", 1);
  };
  stage("sent", output.Write("victim.txt", "precious"));
  stage("ours", exports + "/stage");
  Prefs().Accept("Sent stages");
  int asked = 0;
  drive::WhenModal([&] {
    ++asked;
    drive::ChooseFile(output.File("chosen"));
  });
  session.scene.SetChangeCount(0);
  EXPECT_EQ(RunMultiExport(session.scene), 2);
  drive::ForgetPendingWaits();
  EXPECT_EQ(asked, 1);
  // Exporting leaves nothing to save.
  EXPECT_EQ(session.scene.ChangeCount(), 0);
  EXPECT_EQ(output.Read("victim.txt"), "precious");
  EXPECT_EQ(output.Read("chosen.txt"), "new");
  EXPECT_EQ(output.Read("exports/stage.txt"), "new");
}

// A batch run of a sent project, which reports into its log, puts a stage's file that the project names into the
// "Exports" folder: nobody is there to be asked.
TEST_F(ExportAgainTest, ABatchRunPutsAStageFileThatTheProjectNamesInTheExportsFolder) {
  Prefs().Begin();
  WFPreset& stages = PresetStore().Current(WFSRC_SCENE)->NewChild("Exporters", "Exporters");
  WFPreset& preset = stages.NewChild("sent", "Exporter");
  preset.SetStringValue("Exporter name", "Plain");
  preset.SetStringValue("Tagged Export File", output.Write("victim.txt", "precious"));
  preset.SetIntValue("Multi-export enabled", 1);
  Prefs().Accept("Sent stage");
  drive::WhenModal([] {
    ADD_FAILURE() << "a batch run asked for a file";
    drive::DismissFileChooser();
  });
  struct Batch {
    explicit Batch(MrvI& scene) : state(UiState(scene)) { state.batch = true; }
    ~Batch() { state.batch = false; }
    InterfaceState& state;
  } batch(session.scene);
  std::string errors;
  EXPECT_EQ(RunMultiExport(session.scene, &errors), 1) << errors;
  drive::ForgetPendingWaits();
  EXPECT_EQ(output.Read("victim.txt"), "precious");
  EXPECT_EQ(output.Read("exports/victim.txt"), "new");
}

}  // namespace
