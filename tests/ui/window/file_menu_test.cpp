// The File menu as a user drives it: footage through the open dialog, then saving and opening the project.

#include <gtest/gtest.h>

#include "core/base/files.h"
#include "core/language/community_language.h"
#include "core/language/language.h"
#include "core/language/language_table.h"
#include "core/platform/ids/camera_command_ids.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/menu.h"
#include "core/platform/window.h"
#include "core/prefs/ids/files_pref_ids.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/interface_language.h"
#include "core/prefs/prefs.h"
#include "core/prefs/preset_store.h"
#include "core/prefs/wf_prefs.h"
#include "engine/frames/open_shot.h"
#include "engine/mesh/mesh_files.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/mrvi.h"
#include "scene/project/project.h"
#include "support/app/app_test.h"
#include "support/core/scoped_pref.h"
#include "support/core/shot_renderer.h"
#include "support/core/test_folders.h"
#include "support/scene/recorded_messages.h"
#include "ui/window/action_ids.h"
#include "ui/window/commands.h"
#include "ui/window/file_commands.h"
#include "ui/window/language_dialog.h"
#include "ui/window/menus/built_in_commands.h"
#include "ui/window/pane_area.h"
#include "ui/window/right_click_menu.h"
#include "ui/window/usage_events.h"
#include "ui/window/window_hooks.h"
#include "ui/window/window_messages.h"
#include "widgets/controls/push_button.h"
#include "widgets/timer.h"

namespace {

class FileMenuTest : public AppTest {};

TEST_F(FileMenuTest, ClosingTheProjectShowsTheStartScreenInItsOwnLayout) {
  WFPresetStore& store = PresetStore();
  const auto layouts = [&] {
    return store.FindChildOfType(store.Current(WFSRC_SCENE, true), "Viewport Layouts", "Viewport Layouts", true);
  };
  {
    PresetTransaction transaction;
    WFPreset* list = layouts();
    ASSERT_TRUE(list);
    if (const int splash = list->FindChildByName("Splash"); splash >= 0) list->RemoveChild(splash);
    transaction.Accept("Lose the splash layout");
  }
  {
    const drive::ModalDismisser dismiss;
    Send(IDM_FILE_CLOSE);
    drive::Settle();
  }
  EXPECT_EQ(scene().current_view_name, "Splash");
  const WFPreset* list = layouts();
  ASSERT_TRUE(list);
  const int splash = list->FindChildByName("Splash");
  ASSERT_GE(splash, 0);
  ASSERT_EQ(list->Child(splash).Values().size(), 1u);
  EXPECT_EQ(list->Child(splash).Values()[0].name, "splash");
}

// While window settings are loaded, footage opened as a new scene keeps the layout on screen and only its room's
// panels change; without them it enters the room whole. The start screen is no layout to keep: footage opened from it
// leaves it.
TEST_F(FileMenuTest, FootageAsANewSceneKeepsTheLayoutOnScreenWhileWindowSettingsAreLoaded) {
  const synth::Shot footage(synth::ShotOptions{.width = 160, .height = 90, .frames = 6});
  const std::string path = footage.WriteSequence(folder.Path());
  const auto savedOpen = WindowHooks().openShotFile;
  WindowHooks().openShotFile = [](MrvI& scene, const std::string& file) {
    return OpenShot(scene, scene.ActiveShot(), file);
  };
  // The scene of the first round is not saved.
  const drive::MessageBoxAnswerer answerer([](const std::string&) { return std::string("No"); });
  for (const int mode : {3, 0}) {
    const ScopedPref settings(Pref::vucacheMode, mode);
    Send(IDK_LAYOUT_QUAD);
    drive::Settle();
    ASSERT_EQ(scene().current_view_name, "Quad");
    EXPECT_TRUE(NewSceneWithShot(scene(), path)) << mode;
    drive::Settle();
    EXPECT_EQ(scene().current_view_name == "Quad", mode != 0) << mode << " " << scene().current_view_name;
    drive::Screenshot(nullptr, mode != 0 ? "footage_keeps_the_layout" : "footage_enters_its_room");
  }
  // From the start screen the footage enters its room whole, settings loaded or not.
  ResetToEmptyScene(scene());
  drive::Settle();
  ASSERT_EQ(scene().current_view_name, "Splash");
  const ScopedPref settings(Pref::vucacheMode, 3);
  EXPECT_TRUE(NewSceneWithShot(scene(), path));
  drive::Settle();
  EXPECT_NE(scene().current_view_name, "Splash");
  WindowHooks().openShotFile = savedOpen;
}

TEST_F(FileMenuTest, NewOpensFootageAndSaveAsWritesTheProject) {
  const synth::Shot footage(synth::ShotOptions{.width = 160, .height = 90, .frames = 6});
  const std::string first = footage.WriteSequence(folder.Path());
  bool chosen = false;
  drive::WhenModal([&] { chosen = drive::ChooseFile(first); });
  // The shot settings ask too; accept what they propose.
  drive::WhenShown("Simplified Settings", [](HWND simple) { drive::Click(PushButton::Find(simple, IDOK)->window); });
  Send(IDM_FILE_NEW);
  ASSERT_TRUE(drive::WaitUntil([&] { return chosen; }));
  drive::Settle();
  ASSERT_TRUE(drive::WaitUntil([this] { return !scene().GetS(SHOT, scene().ActiveShot(), SHOT_NAME).empty(); }));
  EXPECT_EQ(scene().GetShotEnd(scene().ActiveShot()), 5);
  EXPECT_EQ(scene().Count(SHOT), 1);  // not a stereo eye: no other shot is asked for
  EXPECT_NE(scene().current_view_name, "Splash");
  drive::Screenshot(nullptr, "opened_footage");

  const std::string project = folder.Path() + "/shot.mvi";
  bool saved = false;
  drive::WhenModal([&] { saved = drive::ChooseFile(project); });
  Send(IDM_FILE_SAVEAS);
  ASSERT_TRUE(drive::WaitUntil([&] { return saved; }));
  ASSERT_TRUE(drive::WaitUntil([&] { return FileExists(project); }));
  EXPECT_EQ(scene().save_file, project);
  EXPECT_NE(GetWindowText(mainWindow()).find("shot - "), std::string::npos);
}

// Save Next Version of an untitled scene is Save As; each save the menu makes restarts the auto-save clock, and a
// name of the user's own restarts the version clock too.
TEST_F(FileMenuTest, SavesRestartTheirClocksAndAnUntitledNextVersionIsSaveAs) {
  ASSERT_TRUE(scene().save_file.empty());
  EXPECT_TRUE(IsCommandEnabled(scene(), IDM_FILE_SAVENEXT));
  const auto long_ago = std::chrono::steady_clock::now() - std::chrono::hours(1);
  scene().lastSaveTime = scene().lastOpenTime = long_ago;
  const std::string project = folder.Path() + "/plate7.mvi";
  bool chosen = false;
  drive::WhenModal([&] { chosen = drive::ChooseFile(project); });
  Send(IDM_FILE_SAVENEXT);
  ASSERT_TRUE(drive::WaitUntil([&] { return chosen && FileExists(project); }));
  drive::Settle();
  EXPECT_EQ(scene().save_file, project);
  EXPECT_GT(scene().lastSaveTime, long_ago);
  EXPECT_GT(scene().lastOpenTime, long_ago);

  // Save steps nothing here, and leaves the version clock where it was.
  scene().lastSaveTime = scene().lastOpenTime = long_ago;
  Send(IDM_FILE_SAVE);
  drive::Settle();
  EXPECT_EQ(scene().save_file, project);
  EXPECT_GT(scene().lastSaveTime, long_ago);
  EXPECT_EQ(scene().lastOpenTime, long_ago);

  // Save Next Version of a titled scene steps the name, with no dialog.
  Send(IDM_FILE_SAVENEXT);
  drive::Settle();
  EXPECT_EQ(scene().save_file, folder.Path() + "/plate8.mvi");
  EXPECT_TRUE(FileExists(folder.Path() + "/plate8.mvi"));
  EXPECT_GT(scene().lastOpenTime, long_ago);
}

// Footage that its settings make the left eye of a stereo pair asks for its right eye as the new scene opens. The
// settings are those the shot dialog would leave: the stereo button's first press makes the only shot the left eye.
TEST_F(FileMenuTest, NewFootageMadeTheLeftEyeAsksForTheRightEye) {
  const synth::Shot footage(synth::ShotOptions{.width = 160, .height = 90, .frames = 6});
  const std::string left = footage.WriteSequence(folder.Path());
  const TempFolder rightFolder;
  const synth::Shot other(synth::ShotOptions{.width = 160, .height = 90, .frames = 6, .seed = 5});
  const std::string right = other.WriteSequence(rightFolder.Path());
  const auto savedOpen = WindowHooks().openShotFile;
  const auto savedChoose = GetShotHooks().chooseFile;
  WindowHooks().openShotFile = [](MrvI& scene, const std::string& path) {
    if (!OpenShot(scene, scene.ActiveShot(), path)) return false;
    scene.Begin();
    scene.Put(STEREO_LEFT, SHOT, scene.ActiveShot(), SHOT_STEREO);
    scene.Accept("Stereo Mode");
    return true;
  };
  std::vector<std::string> asked;
  GetShotHooks().chooseFile = [&](MrvI&, const ShotFileQuestion& question) -> std::optional<std::string> {
    asked.push_back(question.title);
    return right;
  };
  const bool opened = NewSceneWithShot(scene(), left);
  WindowHooks().openShotFile = savedOpen;
  GetShotHooks().chooseFile = savedChoose;
  ASSERT_TRUE(opened);
  EXPECT_EQ(asked, std::vector<std::string>{"Select Image File"});
  ASSERT_EQ(scene().Count(SHOT), 2);
  EXPECT_EQ(scene().Get<int>(SHOT, 0, SHOT_STEREO), STEREO_LEFT);
  EXPECT_EQ(scene().Get<int>(SHOT, 1, SHOT_STEREO), STEREO_RIGHT);
  EXPECT_TRUE(scene().GetS(SHOT, 1, SHOT_NAME).starts_with(rightFolder.Path())) << scene().GetS(SHOT, 1, SHOT_NAME);
}

// A shot dropped on the main window opens as a new scene whose camera leads and whose play range, time bar and
// current frame are those of the range the shot was left with, once the camera's tracks have taken its length. The
// opening here leaves the range 2..4 of six frames and another object active, as the settings dialog may.
TEST_F(FileMenuTest, DroppedShotEndsWithItsCameraActiveAndItsRangeSettled) {
  const synth::Shot footage(synth::ShotOptions{.width = 160, .height = 90, .frames = 6});
  const std::string path = footage.WriteSequence(folder.Path());
  const auto savedOpen = WindowHooks().openShotFile;
  int other = -1;
  WindowHooks().openShotFile = [&](MrvI& scene, const std::string& file) {
    if (!OpenShot(scene, scene.ActiveShot(), file)) return false;
    scene.Begin();
    scene.SetShotStart(scene.ActiveShot(), 2);
    scene.SetShotEnd(scene.ActiveShot(), 4);
    other = scene.NewObject();
    scene.Accept("Range and object");
    scene.SetActiveObject(other);
    return true;
  };
  drive::DropFile(mainWindow(), path);
  drive::Settle();
  WindowHooks().openShotFile = savedOpen;
  ASSERT_EQ(scene().GetS(SHOT, 0, SHOT_NAME).substr(0, folder.Path().size()), folder.Path());
  ASSERT_GE(other, 0);
  const int camera = scene().GetShotCamera(0);
  ASSERT_NE(camera, other);
  EXPECT_EQ(scene().ActiveObject(), camera);
  EXPECT_EQ(scene().playStart, 2);
  EXPECT_EQ(scene().playEnd, 4);
  EXPECT_EQ(scene().CurrentFrame(), 2);
  EXPECT_TRUE(scene().save_file.empty());
}

TEST_F(FileMenuTest, MakeNewLanguageTemplateWritesTheMenusAndDialogsUntranslated) {
  const std::string path = folder.Path() + "/Klingon.xml";
  // The name's prompt comes first, then the file chooser: a timer keeps answering whichever is up.
  bool named = false, chosen = false;
  Timer answer(nullptr, [&] {
    if (!named && drive::FindTopLevel("Moravelle")) {
      named = true;
      drive::Type("Klingon\n");
    } else if (named && !chosen) {
      chosen = drive::ChooseFile(path);
    }
  });
  std::vector<UsageEventProperties> events;
  const UsageEventWriter previous =
      SetUsageEventWriter([&](std::string_view type, const UsageEventProperties& properties) {
        if (type == "Menu") events.push_back(properties);
      });
  answer.Start(20);
  Send(IDM_FILE_NEWLANG);
  ASSERT_TRUE(drive::WaitUntil([&] { return FileExists(path); }));
  answer.Stop();
  SetUsageEventWriter(previous);
  const UsageEventProperties made{{"Operation", "NewLanguage"}};
  EXPECT_EQ(events, std::vector<UsageEventProperties>(1, made));

  const auto language = CtpLanguage::ReadFile(path);
  ASSERT_TRUE(language);
  EXPECT_EQ(language->language, "Klingon");
  const auto item = std::ranges::find(language->menuItems, IDM_FILE_NEWLANG, &CtpMenuItem::id);
  ASSERT_NE(item, language->menuItems.end());
  EXPECT_EQ(item->from, "Make new language template");
  EXPECT_TRUE(item->to.empty());
  // The views' right-click menu is collected too.
  const auto seed = std::ranges::find(language->menuItems, IDM_TRK_SEED, &CtpMenuItem::id);
  ASSERT_NE(seed, language->menuItems.end());
  EXPECT_EQ(seed->from, "Seed");
  const auto dialog = std::ranges::find(language->dialogs, IDD_ADVFEAT, &CtpDialog::id);
  ASSERT_NE(dialog, language->dialogs.end());
  EXPECT_EQ(dialog->from, "Advanced Feature Control");
  EXPECT_FALSE(dialog->items.empty());
}

TEST_F(FileMenuTest, TheTooltipLanguageOfThePreferencesTranslatesTheMenusAsTheWindowOpens) {
  const std::string file = folder.Path() + "/Klingon.csv";
  const int fileMenu = LanguageHash("moravelle_main_menu.File");
  ASSERT_TRUE(WriteWholeFile(file, "0,0,\"header\"\n" + std::to_string(fileMenu) + "," +
                                       std::to_string(IDM_FILE_NEWLANG) + ",\"Ghom mu' chu'\"\n"));
  const auto start = [this](const char* language) {
    SetPref(Pref::ttlanguage, language);
    SetPref(Pref::ttMenus, 1);
    StartLanguages(GetMenu(mainWindow()), RightClickMenu());
  };
  ClearLanguageFiles();
  ASSERT_TRUE(AddLanguageFile(file));
  start("Klingon");
  EXPECT_EQ(GetMenuItemText(GetMenu(mainWindow()), IDM_FILE_NEWLANG), "Ghom mu' chu'");
  EXPECT_EQ(GetMenuItemText(GetMenu(mainWindow()), IDM_FILE_SAVEAS).find("Save"), 0u);
  EXPECT_EQ(Translate("Make new language template"), "Make new language template");

  // English again: the table forgets the translations.
  start("");
  ClearLanguageFiles();
  EXPECT_TRUE(InterfaceLanguage().TextFor("moravelle_main_menu.File", IDM_FILE_NEWLANG, "English") == "English");
}

TEST_F(FileMenuTest, ACancelledLidarReadImportsNothingAndSaysNothingWhileAFailureIsReported) {
  const std::string cloud = folder.Path() + "/scan.xyz";
  ASSERT_TRUE(WriteWholeFile(cloud, "1 2 3\n4 5 6\n"));
  const auto dialog = runLidarDialog;
  int asked = 0;
  runLidarDialog = [&](MrvI&, const LidarSurvey&, double) -> std::optional<LidarCloud> {
    ++asked;
    return std::nullopt;
  };
  const auto messages = std::make_shared<RecordedMessages>();
  const auto userInterface = scene().ExchangeUserInterface(messages);
  const int meshes = scene().Count(MESH);
  ImportMeshFile(scene(), cloud, "Couldn't import that mesh");
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(messages->messages.empty());
  EXPECT_EQ(scene().Count(MESH), meshes);
  // A file that can't be read never reaches the dialog, and the user hears of it: a file dropped or named on the
  // command line in the main window's words.
  const std::string missing = folder.Path() + "/missing.xyz";
  SendMessage(mainWindow(), kMsgImportMesh, 0, reinterpret_cast<LPARAM>(missing.c_str()));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(messages->messages, std::vector<std::string>{"Couldn't import the mesh"});
  runLidarDialog = dialog;
  scene().ExchangeUserInterface(userInterface);
}

// A recent project that is gone is told of in one box before anything else, and the open scene stays; one that is
// there but damaged is the load's to tell of, again in one box.
TEST_F(FileMenuTest, ARecentProjectThatWontOpenIsToldOfInOneBox) {
  scene().Begin();
  scene().NewTracker(0);
  scene().Accept("Tracker");
  const std::string project = folder.Path() + "/kept.mvi";
  scene().save_file = project;
  ASSERT_TRUE(SaveProject(scene()));
  const int trackers = scene().Count(TRACKER);
  const auto messages = RecordedMessages::InstallIn(scene());

  AddToMRUPreset(PREF_MRU, folder.Path() + "/gone.mvi");
  Send(kRecentFileCommands);
  EXPECT_EQ(messages->messages, std::vector<std::string>{"Failed to open file:\n\nNo such file or directory"});
  EXPECT_EQ(messages->captions, std::vector<std::string>{"Error"});
  EXPECT_EQ(messages->shownFlags, std::vector<int>{app::kIconStop});
  EXPECT_EQ(scene().Count(TRACKER), trackers);
  EXPECT_EQ(scene().save_file, project);

  messages->messages.clear();
  const std::string damaged = folder.Path() + "/damaged.mvi";
  ASSERT_TRUE(WriteWholeFile(damaged, "not a project at all"));
  AddToMRUPreset(PREF_MRU, damaged);
  Send(kRecentFileCommands);
  EXPECT_EQ(messages->messages, std::vector<std::string>{"Failed to load project file."});
}

TEST_F(FileMenuTest, MergeAsksWhetherIncomingTrackerNamesMustDifferAndCancelMergesNothing) {
  scene().Begin();
  scene().NewTracker(0);
  scene().Accept("Tracker");
  const std::string project = folder.Path() + "/merged.mvi";
  scene().save_file = project;
  ASSERT_TRUE(SaveProject(scene()));
  std::string question;
  std::vector<UsageEventProperties> events;
  const UsageEventWriter previous =
      SetUsageEventWriter([&](std::string_view type, const UsageEventProperties& properties) {
        if (type == "Menu") events.push_back(properties);
      });
  for (const char* answer : {"Cancel", "No", "Yes"}) {
    const drive::MessageBoxAnswerer answerer([&](const std::string& text) {
      question = text;
      return answer;
    });
    const int steps = scene().UndoCount();
    const auto long_ago = std::chrono::steady_clock::now() - std::chrono::hours(1);
    scene().lastSaveTime = scene().lastOpenTime = long_ago;
    bool chosen = false;
    drive::WhenModal([&] { chosen = drive::ChooseFile(project); });
    Send(IDM_FILE_MERGE);
    ASSERT_TRUE(drive::WaitUntil([&] { return chosen; }));
    drive::Settle();
    EXPECT_EQ(question, "Make incoming tracker names unique?");
    EXPECT_EQ(scene().UndoCount(), steps + (answer[0] != 'C')) << answer;
    // A merge restarts both clocks; a cancelled one leaves them.
    EXPECT_EQ(scene().lastOpenTime > long_ago, answer[0] != 'C') << answer;
    EXPECT_EQ(scene().lastSaveTime > long_ago, answer[0] != 'C') << answer;
  }
  SetUsageEventWriter(previous);
  // Each merge that goes ahead is recorded with the answer; the cancelled one is not.
  const UsageEventProperties no{{"Operation", "FileMerge"}, {"MakeUnique", "no"}};
  const UsageEventProperties yes{{"Operation", "FileMerge"}, {"MakeUnique", "yes"}};
  EXPECT_EQ(events, (std::vector{no, yes}));
  ASSERT_EQ(scene().Count(TRACKER), 3);
  EXPECT_EQ(UndoName(), "File Merge");
  EXPECT_EQ(scene().GetTkName(1), "Tracker1");
  EXPECT_EQ(scene().GetTkName(2), "Tracker2");
}

}  // namespace
