// Export Again clicked by a command port client, posted as a user's click is, on a project that someone sent.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/listener/window_lookup.h"
#include "core/base/files.h"
#include "core/os/file_system.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/messages.h"
#include "core/platform/window.h"
#include "core/prefs/ids/files_pref_ids.h"
#include "core/prefs/prefs.h"
#include "core/prefs/preset_store.h"
#include "core/prefs/wf_prefs.h"
#include "core/prefs/wf_preset.h"
#include "engine/frames/open_shot.h"
#include "listener_fixture.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/mrvi.h"
#include "scene/project/project.h"
#include "script/driver/script_catalogue.h"
#include "script/lang/host.h"
#include "support/core/shot_renderer.h"
#include "support/core/test_folders.h"

namespace {

class ListenerExportAgainTest : public ListenerTest {
 protected:
  void SetUp() override {
    ListenerTest::SetUp();
    oldExports = PrefFolder(PREF_FOLDER_EXPORT);
    ExtraScriptFolders() = {scripts.Path()};
    scripts.Write("plain.tsl", "//TESSELX .txt Plain\n@[\"new\"]@");
    SetPrefFolder(PREF_FOLDER_EXPORT, exports);
    ReloadScriptLists(scene());
  }
  void TearDown() override {
    SetPrefFolder(PREF_FOLDER_EXPORT, oldExports);
    ExtraScriptFolders().clear();
    ListenerTest::TearDown();
  }

  /// What a sent project holds: the last export's kind and file.
  void Store(const std::string& file) {
    scene().Begin();
    scene().PutS("Plain", SCENE, SCENE_EXPTYPE);
    scene().PutS(file, SCENE, SCENE_EXPFIL);
    scene().Accept("Sent");
  }

  TempFolder scripts, output;
  std::string oldExports;
  const std::string exports = output.File("exports");
};

// A click that a client posts is the user's to answer, also while another client's command waits in a dialog that it
// opened: Export Again of a sent project shows its chooser and writes the chosen file, where it wrote nothing and its
// question went into the waiting command's answer. The next posted click writes that file unasked.
TEST_F(ListenerExportAgainTest, APostedExportAgainWhileAnotherClientWaitsInADialogAsksTheUser) {
  const std::string victim = output.Write("victim.txt", "precious");
  const std::string mine = output.File("mine/chosen.txt");
  Store(victim);
  const std::string click = std::to_string(IDM_EXPORT_AGAIN) + " PCLICKMENUID1";
  const auto post = [&] {
    std::atomic<bool> posted = false;
    std::thread client([&] {
      EXPECT_EQ(Client().Ask(click), "");
      posted = true;
    });
    drive::WaitUntil([&] { return posted.load(); }, 5000);
    client.join();
  };
  std::atomic<bool> answered = false;
  std::string waited;
  bool ran = false;
  drive::WhenShown("Preferences", [&](HWND panel) {
    auto asked = std::make_shared<std::string>();
    drive::WhenModal([asked, mine] {
      *asked = drive::ChooserFolder();
      drive::ChooseFile(mine);
    });
    post();
    EXPECT_TRUE(drive::WaitUntil([&] { return FileExists(mine); }, 5000));
    EXPECT_EQ(*asked, exports);
    ASSERT_TRUE(DeleteFile(mine));
    post();
    EXPECT_TRUE(drive::WaitUntil([&] { return FileExists(mine); }, 5000)) << "asked again";
    SendMessage(panel, WM_CLOSE);
    ran = true;
  });
  std::thread waiting([&] {
    waited = Client().Ask(std::to_string(IDM_EDIT_PREFS) + " CLICKMENUID1");
    answered = true;
  });
  EXPECT_TRUE(drive::WaitUntil([&] { return answered.load(); }, 20000));
  EXPECT_TRUE(ran);
  drive::ForgetPendingWaits();
  waiting.join();
  EXPECT_EQ(waited, "");
  EXPECT_EQ(output.Read("victim.txt"), "precious");
}

// A client's MULTIEXPORT on a project that someone sent: a stage's file that the project names is neither written nor
// asked for, since nobody is there to answer; the answer says why and where to choose one, where the sender's file was
// overwritten. A stage file the user set here is written, and so is one in the "Exports" folder.
TEST_F(ListenerExportAgainTest, AClientsMultiExportWritesNoStageFileThatASentProjectNames) {
  const TempFolder sender;
  const std::string victim = sender.Write("victim.txt", "precious");
  PresetStore().Begin();
  WFPreset& stages = *PresetStore().FindChildOfType(
      PresetStore().FindChild(PresetStore().Source(WFSRC_SCENE), "Current", "CompletePreset", false), "Exporters",
      "Exporters", false);
  const auto stage = [&](const char* name, const std::string& file) {
    WFPreset& preset = stages.NewChild(name, "Plain");
    preset.SetStringValue("Exporter name", "Plain");
    preset.SetStringValue("Tagged Export File", file);
    preset.SetDoubleValue("Multi-export enabled", 1);
  };
  stage("sent", victim);
  stage("mine", output.File("mine/list"));
  stage("exported", exports + "/list");
  PresetStore().Accept("Stages");
  RememberChosenExportFile(output.File("mine/list"));  // as the stage's destination typed here keeps it
  scene().save_file = sender.File("sent.mvi");
  ASSERT_TRUE(SaveProject(scene()));
  ASSERT_TRUE(LoadProject(scene(), sender.File("sent.mvi"), kLoadQuietly));
  std::string reply;
  AsClient([&] { reply = Client().Ask("MULTIEXPORT"); });
  EXPECT_NE(reply.find("Export sent failed: The export file " + victim +
                       " is the one the project named when it was opened, not one chosen on this machine"),
            std::string::npos)
      << reply;
  EXPECT_NE(reply.find("or write into " + exports), std::string::npos) << reply;
  EXPECT_EQ(sender.Read("victim.txt"), "precious");
  EXPECT_EQ(output.Read("mine/list.txt"), "new");
  EXPECT_EQ(output.Read("exports/list.txt"), "new");
}

// A render that a client (the assistant, a Python script) starts at once writes unasked only a file that is the
// user's: the file that a sent project names is shown in the Save Sequence dialog, which waits for the user's Start,
// where it was overwritten at once; a file set here, or in the user's images folder, is written at once.
TEST_F(ListenerExportAgainTest, ARenderToTheFileASentProjectNamesWaitsForTheUsersStart) {
  synth::ShotOptions options;
  options.width = 64;
  options.height = 36;
  options.frames = 3;
  const synth::Shot shot(options);
  const TempFolder footage, sender;
  ASSERT_TRUE(OpenShot(scene(), 0, shot.WriteSequence(footage.Path())));
  const std::string oldImages = PrefFolder(PREF_FOLDER_IMAGE), images = output.File("images");
  SetPrefFolder(PREF_FOLDER_IMAGE, images);
  CreateDirectory(images);
  const std::string victim = output.Write("victim.png", "precious");
  const auto setRenderFile = [&](const std::string& file) {
    scene().Begin();
    scene().PutS(file, SHOT, 0, SHOT_RENDER_FILE);
    scene().Accept("Render file");
  };
  /// The project as someone sends it: saved elsewhere, opened here.
  const auto openSent = [&](const std::string& renderFile) {
    setRenderFile(renderFile);
    AsClient([&] { EXPECT_EQ(Client().Ask("\"" + sender.File("sent.mvi") + "\" SETMVIFILENAME1 SAVEFILENOW"), "1 "); });
    ASSERT_TRUE(LoadProject(scene(), sender.File("sent.mvi")));
  };
  const auto render = [&] {
    std::string reply;
    AsClient([&] { reply = Client().Ask("0 RENDERSHOT1"); });
    return reply;
  };
  openSent(victim);
  bool waited = false;
  drive::WhenShown("Save Processed Image Sequence", [&](HWND dialog) {
    // Still there once the client's command has had time to start it by itself.
    waited = !drive::WaitUntil([&] { return !IsWindow(dialog); }, 1000);
    SendMessage(dialog, WM_COMMAND, IDCANCEL);
  });
  EXPECT_EQ(render(), "0 ");
  EXPECT_TRUE(waited);
  drive::ForgetPendingWaits();
  EXPECT_TRUE(output.Read("victim.png") == "precious") << "the sender's file was overwritten";
  std::vector<std::string> written;
  for (const FolderEntry& entry : ListFolder(output.Path(), "*.png")) written.push_back(entry.name);
  EXPECT_EQ(written, std::vector<std::string>{"victim.png"});

  setRenderFile(output.File("mine.png"));
  EXPECT_EQ(render(), "1 ");
  EXPECT_TRUE(FileExists(output.File("mine1.png")));
  openSent(images + "/render.png");
  EXPECT_EQ(render(), "1 ");
  EXPECT_FALSE(ListFolder(images, "*.png").empty());
  SetPrefFolder(PREF_FOLDER_IMAGE, oldImages);
}

}  // namespace
