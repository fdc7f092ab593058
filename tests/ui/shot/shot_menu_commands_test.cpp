// The Shot menu's cache switches, its objects, its separate alpha and its distortion maps, given as a user gives them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "core/base/files.h"
#include "core/base/strings.h"
#include "core/language/language_table.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/prefs/ids/files_pref_ids.h"
#include "core/prefs/ids/footage_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/formats/image_file.h"
#include "engine/frames/open_shot.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/interface_state.h"
#include "scene/items/object_access.h"
#include "scene/project/project.h"
#include "support/app/app_test.h"
#include "support/core/shot_renderer.h"
#include "ui/window/commands.h"
#include "ui/window/file_commands.h"
#include "ui/window/main_window.h"
#include "ui/window/window_hooks.h"

namespace {

// Sends menu commands and file drops to the application and checks what they leave behind: the
// scene, the preferences, the name of the undo step and the files on disk. A command that opens a
// chooser or a message box needs its answer arranged before it is sent, so a WhenModal callback or
// a live MessageBoxAnswerer comes first. Tests that need images start with OpenFootage, which
// opens a synthetic sequence as shot 0. The interface language, the window hooks and the images
// folder preference are put back by the tests that change them.
class ShotMenuTest : public AppTest {
 protected:
  // Writes 64 x 36 images into the test's folder and opens them as shot 0. A failed ASSERT here
  // returns from this helper only, so the calling test goes on to its next line.
  void OpenFootage(int frames = 3) {
    const synth::Shot shot({.width = 64, .height = 36, .frames = frames});
    ASSERT_TRUE(OpenShot(scene(), 0, shot.WriteSequence(folder.Path())));
    scene().SyncActiveObject();
  }
  /// Sends the command while the file chooser that it opens is given `path`.
  void SendChoosing(int command, const std::string& path) {
    // Starts false, so a command that never opens its chooser fails the check below.
    bool chosen = false;
    // Registered before Send because the chooser is modal: the callback has to run while the
    // command is still being handled, and its result is checked as soon as Send returns.
    drive::WhenModal([&] { chosen = drive::ChooseFile(path); });
    Send(command);
    EXPECT_TRUE(chosen);
    drive::Settle();
  }
};

TEST_F(ShotMenuTest, CacheSwitchesShowTheirStateAndFlipIt) {
  SetShotLength(5);
  // Compares the check mark with the flag itself, so the test holds whether prefetch starts on or
  // off.
  EXPECT_EQ(IsCommandChecked(scene(), IDM_SHOT_PREFETCH), (scene().view_flags & VIEW_PREFETCH) != 0);
  const int flags = scene().view_flags;
  Send(IDM_SHOT_PREFETCH);
  // The XOR turns the prefetch bit the other way and keeps the rest, so a command that also
  // disturbed another view flag would fail.
  EXPECT_EQ(scene().view_flags, flags ^ VIEW_PREFETCH);
  EXPECT_EQ(IsCommandChecked(scene(), IDM_SHOT_PREFETCH), (scene().view_flags & VIEW_PREFETCH) != 0);

  // Only the first pair spells out its type; the second is a braced list that takes the type from
  // it.
  for (const auto& [command, pref] : {std::pair{IDM_SHOT_READ1F, Pref::read1f}, {IDM_SHOT_RAWCACHE, Pref::rawcache}}) {
    const bool before = PrefBool(pref);
    EXPECT_EQ(IsCommandChecked(scene(), command), before) << command;
    Send(command);
    EXPECT_NE(PrefBool(pref), before) << command;
    EXPECT_NE(IsCommandChecked(scene(), command), before) << command;
    // The second Send shows that the switch goes back, and leaves the preference as the test found
    // it.
    Send(command);
    EXPECT_EQ(PrefBool(pref), before) << command;
  }
}

TEST_F(ShotMenuTest, AMovingObjectIsAddedAndRemovedAsOneStepEach) {
  SetShotLength(5);
  // The camera is the active object at the start; both the refused removal and the shot of the new
  // object are measured against it.
  const int objects = scene().Count(OBJECT), camera = scene().ActiveObject();
  EXPECT_FALSE(IsCommandEnabled(scene(), IDM_SHOT_REMOVEOBJECT)) << "a camera is not removed from here";
  Send(IDM_SHOT_ADDOBJECT);
  ASSERT_EQ(scene().Count(OBJECT), objects + 1);
  const int added = scene().ActiveObject();
  EXPECT_FALSE(scene().IsCamera(added));
  // The new object becomes active and shares the camera's shot instead of getting one of its own.
  EXPECT_EQ(scene().GetObjShot(added), scene().GetObjShot(camera));
  EXPECT_EQ(UndoName(), "Add Moving Object");

  Send(IDM_SHOT_REMOVEOBJECT);
  EXPECT_EQ(scene().Count(OBJECT), objects);
  EXPECT_EQ(scene().ActiveObject(), camera);
  EXPECT_EQ(UndoName(), "Remove Object");
  // A single undo has to bring the object back, which shows that the removal was one step.
  Send(IDM_EDIT_UNDO);
  EXPECT_EQ(scene().Count(OBJECT), objects + 1);
}

TEST_F(ShotMenuTest, TheOtherEyeOfAStereoPairBecomesActive) {
  SetShotLength(5);
  // With a lone camera there is no other eye to go to, so the command is disabled.
  EXPECT_FALSE(IsCommandEnabled(scene(), IDM_SHOT_OTHEREYE));
  const int left = scene().ActiveObject();
  // Edits between Begin and Accept form one named undo step; the whole stereo pair is built inside
  // it.
  scene().Begin();
  const int right = scene().NewCamera();
  const int leftShot = scene().GetObjShot(left), rightShot = scene().GetObjShot(right);
  // Both eyes get the same range, five frames numbered 0 to 4, matching the length set at the top.
  for (const int shot : {leftShot, rightShot}) {
    scene().SetShotFrameCount(shot, 5);
    scene().SetShotStart(shot, 0);
    scene().SetShotEnd(shot, 4);
  }
  scene().Put(STEREO_LEFT, SHOT, leftShot, SHOT_STEREO);
  scene().Put(STEREO_RIGHT, SHOT, rightShot, SHOT_STEREO);
  // The left eye is made active explicitly, so the first Send must land on the right one and the
  // second must come back.
  scene().SetActiveObject(left);
  scene().Accept("Stereo pair");
  scene().SyncActiveObject();

  ASSERT_TRUE(IsCommandEnabled(scene(), IDM_SHOT_OTHEREYE));
  Send(IDM_SHOT_OTHEREYE);
  EXPECT_EQ(scene().ActiveObject(), right);
  EXPECT_EQ(UndoName(), "Activate other eye");
  Send(IDM_SHOT_OTHEREYE);
  EXPECT_EQ(scene().ActiveObject(), left);
}

TEST_F(ShotMenuTest, ASeparateAlphaSequenceIsChosenAsOneStep) {
  OpenFootage();
  // Same size and frame count as the footage, with a seed of its own for the picture.
  const synth::Shot matte({.width = 64, .height = 36, .frames = 3, .seed = 2});
  // The matte gets a folder of its own, apart from the footage that OpenFootage wrote to the
  // test's folder.
  ASSERT_TRUE(CreateDirectories(folder.Path() + "/alpha"));
  const std::string first = matte.WriteSequence(folder.Path() + "/alpha");
  // The shot has only its default spline, which the program offers to ignore; No keeps it.
  drive::MessageBoxAnswerer answerer([](const std::string&) { return "No"; });
  SendChoosing(IDM_SHOT_ADDSEPALPHA, first);
  EXPECT_EQ(scene().GetShotAlphaName(0), first);
  EXPECT_EQ(UndoName(), "Set separate alpha sequence");
  Send(IDM_EDIT_UNDO);
  // One undo empties the name again, so choosing the sequence took a single step.
  EXPECT_EQ(scene().GetShotAlphaName(0), "");
}

// Both questions about the separate alpha are asked in the interface language.
TEST_F(ShotMenuTest, TheSeparateAlphaQuestionsAreAskedInTheInterfaceLanguage) {
  OpenFootage();
  const synth::Shot matte({.width = 64, .height = 36, .frames = 3, .seed = 2});
  ASSERT_TRUE(CreateDirectories(folder.Path() + "/alpha"));
  const std::string first = matte.WriteSequence(folder.Path() + "/alpha");
  LanguageTable& language = InterfaceLanguage();
  // English again for the tests that follow in this process.
  const struct English {
    // Being a destructor, this also runs when a failed ASSERT leaves the test early.
    ~English() { InterfaceLanguage().Clear(); }
  } english;
  language.Build();
  // The translation is made from the program's own table: write it out, swap two phrases, and read
  // the result back as a language file.
  ASSERT_TRUE(language.WriteTemplate(folder.Path() + "/template.csv"));
  std::string texts = ReadWholeFile(folder.Path() + "/template.csv").value_or("");
  // Replaces only a fragment of the question. If the program's wording changes, nothing is
  // replaced here and the check on the first question fails.
  ReplaceAll(texts, "by ignoring the default spline?", "en ignorant la spline?");
  ReplaceAll(texts, "Remove the existing separate alpha sequence?", "Retirer la séquence alpha?");
  ASSERT_TRUE(WriteWholeFile(folder.Path() + "/fr.csv", texts));
  ASSERT_TRUE(language.ReadCsv(folder.Path() + "/fr.csv", true));
  std::vector<std::string> asked;
  drive::MessageBoxAnswerer answerer([&](const std::string& text) {
    asked.push_back(text);
    // Yes to both questions: the first lets the default spline be ignored, the second removes the
    // sequence, which is why the alpha name ends up empty.
    return "Yes";
  });
  SendChoosing(IDM_SHOT_ADDSEPALPHA, first);
  // Cancelling the chooser while a sequence is set asks whether to remove it.
  bool dismissed = false;
  drive::WhenModal([&] { dismissed = drive::DismissFileChooser(); });
  Send(IDM_SHOT_ADDSEPALPHA);
  drive::Settle();
  EXPECT_TRUE(dismissed);
  // Fatal on a wrong count, because the next lines index both entries.
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_NE(asked[0].find("en ignorant la spline?"), std::string::npos) << asked[0];
  EXPECT_NE(asked[1].find("Retirer la séquence alpha?"), std::string::npos) << asked[1];
  EXPECT_EQ(scene().GetShotAlphaName(0), "");
}

TEST_F(ShotMenuTest, DistortionMapsAreWrittenBesideEachOtherAndTheNameIsKept) {
  OpenFootage();
  const std::string path = folder.Path() + "/lens.exr";
  SendChoosing(IDM_SHOT_WRDISUVMAP, path);
  // The second file's name is the chosen stem, then the suffix from the preferences, then the
  // extension. Reading the suffix keeps the test valid for any setting of it.
  const std::string redistortion = folder.Path() + "/lens" + PrefText(Pref::uvMapSuffix) + ".exr";
  for (const std::string& written : {path, redistortion}) {
    ASSERT_TRUE(FileExists(written)) << written;
    const ImgPtr map = ReadImageFile(written);
    ASSERT_TRUE(map) << written;
    // Both maps are read back as images and must have the footage's width of 64.
    EXPECT_EQ(map->Width(), 64);
  }
  // Only the chosen name is stored in the shot, not the one derived from it.
  EXPECT_EQ(scene().GetS(SHOT, 0, SHOT_UVMAP_FILE), path);
  EXPECT_EQ(UndoName(), "Set UVMap file name");
}

// The chooser of a sent project's map starts in the user's images folder with the stored file name, not in the folder
// that the sender chose; a name the user chose here starts where it is.
TEST_F(ShotMenuTest, TheMapChooserOfASentProjectStartsInTheImagesFolder) {
  OpenFootage();
  const TempFolder sender, images;
  const std::string oldImages = PrefFolder(PREF_FOLDER_IMAGE);
  SetPrefFolder(PREF_FOLDER_IMAGE, images.Path());
  // An existing file with known contents at the stored path; it is read again later to show that
  // opening the chooser left it alone.
  const std::string victim = sender.Write("maps/lens.exr", "precious");
  scene().Begin();
  scene().PutS(victim, SHOT, 0, SHOT_UVMAP_FILE);
  scene().Accept("Map file");
  scene().save_file = sender.File("sent.mvi");
  // Saving and loading again makes the stored name one that came from a project file, not one
  // chosen in this session.
  ASSERT_TRUE(SaveProject(scene()));
  ASSERT_TRUE(LoadProject(scene(), sender.File("sent.mvi"), kLoadQuietly));
  // Opens the chooser, notes the folder and file name it offers, and dismisses it so that no map
  // is written. It is called once after the load and once after the user's own choice.
  const auto shown = [&] {
    // Inside this lambda the local `folder` hides the fixture's member of the same name.
    std::string folder, name;
    drive::WhenModal([&] {
      folder = drive::ChooserFolder();
      name = drive::ChooserFileName();
      drive::DismissFileChooser();
    });
    Send(IDM_SHOT_WRDISUVMAP);
    drive::Settle();
    return std::pair{folder, name};
  };
  EXPECT_EQ(shown(), std::pair(images.Path(), std::string("lens.exr")));
  EXPECT_EQ(sender.Read("maps/lens.exr"), "precious");
  const std::string mine = folder.Path() + "/mine/lens.exr";
  CreateDirectory(folder.Path() + "/mine");
  SendChoosing(IDM_SHOT_WRDISUVMAP, mine);
  EXPECT_TRUE(FileExists(mine));
  // Now that the name was chosen here, the chooser offers that file's own folder instead of the
  // images folder.
  EXPECT_EQ(shown(), std::pair(folder.Path() + "/mine", std::string("lens.exr")));
  SetPrefFolder(PREF_FOLDER_IMAGE, oldImages);
}

// A map that can't be written says so in the interface language.
TEST_F(ShotMenuTest, AMapThatCantBeWrittenSaysSoInTheInterfaceLanguage) {
  OpenFootage();
  LanguageTable& language = InterfaceLanguage();
  const struct English {
    ~English() { InterfaceLanguage().Clear(); }
  } english;
  language.Build();
  ASSERT_TRUE(language.WriteTemplate(folder.Path() + "/template.csv"));
  std::string texts = ReadWholeFile(folder.Path() + "/template.csv").value_or("");
  ReplaceAll(texts, "Couldn't write the undistortion file", "Impossible d'écrire la carte");
  ASSERT_TRUE(WriteWholeFile(folder.Path() + "/fr.csv", texts));
  ASSERT_TRUE(language.ReadCsv(folder.Path() + "/fr.csv", true));
  std::vector<std::string> told;
  drive::MessageBoxAnswerer answerer([&](const std::string& text) {
    told.push_back(text);
    return "OK";
  });
  // A folder that the map's file can't be made in.
  ASSERT_TRUE(WriteWholeFile(folder.Path() + "/taken", ""));
  // "taken" is an ordinary empty file, so no file can be created beneath it.
  SendChoosing(IDM_SHOT_WRDISUVMAP, folder.Path() + "/taken/lens.exr");
  // One message for the whole command, although a successful run writes two maps.
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0], "Impossible d'écrire la carte");
  // A failed write must not leave its name in the shot.
  EXPECT_EQ(scene().GetS(SHOT, 0, SHOT_UVMAP_FILE), "");
}

TEST_F(ShotMenuTest, AnUndistortionSequenceHasAMapForEveryFrame) {
  OpenFootage(4);
  const std::string first = folder.Path() + "/undist.0100.tif";
  // Numbering continues from the chosen name: four frames starting at 0100 give 0100, 0101, 0102
  // and 0103, so 0104 must not exist.
  SendChoosing(IDM_SHOT_WRUNDISEQ, first);
  for (const char* name : {"undist.0100.tif", "undist.0103.tif"})
    EXPECT_TRUE(FileExists(folder.Path() + "/" + name)) << name;
  EXPECT_FALSE(FileExists(folder.Path() + "/undist.0104.tif"));
  EXPECT_EQ(scene().GetS(SHOT, 0, SHOT_UNDISTORT_SEQUENCE), first);
  EXPECT_EQ(scene().GetS(SHOT, 0, SHOT_REDISTORT_SEQUENCE), "");
}

}  // namespace

namespace {

// Footage that won't open says why in a box, in the port's words; a script's open says it in its error alone.
TEST_F(ShotMenuTest, FootageThatWontOpenSaysWhyInABox) {
  ASSERT_TRUE(CreateDirectories(folder.Path() + "/empty"));
  const std::string path = folder.Path() + "/empty";
  // Declared outside the block because the messages are checked after the answerer is gone.
  std::vector<std::string> told;
  {
    const drive::MessageBoxAnswerer answerer([&](const std::string& text) {
      told.push_back(text);
      return std::string("OK");
    });
    EXPECT_FALSE(NewSceneWithShot(scene(), path));
    drive::Settle();
  }
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0], "Can't open the shot " + path + ": " + WhyShotUnopened(path));
  EXPECT_EQ(told[0].find("open one of the images"), std::string::npos);
  EXPECT_FALSE(OpenShot(scene(), 0, path));
  EXPECT_EQ(told.size(), 1u);
}

// File > New on a changed project, No to saving, then footage that won't open: the error, and the project stays as
// it was, its changes still unsaved.
TEST_F(ShotMenuTest, NewFootageThatWontOpenKeepsTheUnsavedProject) {
  OpenFootage();
  const std::string project = folder.Path() + "/project.mvi";
  scene().save_file = project;
  scene().Begin();
  const int tracker = scene().NewTracker(0);
  scene().Accept("Create Tracker");
  ASSERT_GT(scene().ChangeCount(), 0);
  const std::string broken = folder.Path() + "/broken.mp4";
  ASSERT_TRUE(WriteWholeFile(broken, "bad"));
  std::vector<std::string> told;
  {
    const drive::MessageBoxAnswerer answerer([&](const std::string& text) {
      told.push_back(text);
      // The text is stored before the answer is picked, so the size is 1 at the save question,
      // which gets No, and 2 at the error box, which gets OK.
      return std::string(told.size() == 1 ? "No" : "OK");
    });
    EXPECT_FALSE(NewSceneWithShot(scene(), broken));
    drive::Settle();
  }
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[0], "Scene changed, save file?");
  // rfind with position 0 matches only at the start of the text, so the reason that follows the
  // path is left open.
  EXPECT_EQ(told[1].rfind("Can't open the shot " + broken, 0), 0u) << told[1];
  EXPECT_EQ(scene().save_file, project);
  // NewTracker returned the index of the last tracker, so the count is one more: index 0 means a
  // count of 1.
  EXPECT_EQ(scene().Count(TRACKER), tracker + 1);
  EXPECT_GT(scene().ChangeCount(), 0) << "the changes are still unsaved";
}

// A project dropped over unsaved work, Cancel to saving: nothing happens, the clocks and the scene stay.
TEST_F(ShotMenuTest, ADroppedProjectCancelledAtTheSaveQuestionDoesNothing) {
  OpenFootage();
  scene().Begin();
  scene().NewTracker(0);
  scene().Accept("Create Tracker");
  // Both clocks are noted before the drop, to be compared for equality afterwards.
  const auto opened = scene().lastOpenTime, saved = scene().lastSaveTime;
  std::vector<std::string> told;
  {
    const drive::MessageBoxAnswerer answerer([&](const std::string& text) {
      told.push_back(text);
      return std::string("Cancel");
    });
    // The upper-case extension must still be taken for a project. The file is never created, as
    // Cancel has to stop the drop before anything is read.
    drive::DropFile(mainWindow(), folder.Path() + "/other.MVI");
    drive::Settle();
  }
  // Comparing the whole list also rules out a second box after the question.
  EXPECT_EQ(told, std::vector<std::string>{"Scene changed, save file?"});
  EXPECT_EQ(scene().lastOpenTime, opened);
  EXPECT_EQ(scene().lastSaveTime, saved);
  EXPECT_EQ(scene().Count(TRACKER), 1);
  EXPECT_GT(scene().ChangeCount(), 0);
}

// Dropped footage longer than a new scene's tracks gives the camera's tracks the shot's length.
TEST_F(ShotMenuTest, DroppedFootageGivesTheCameraTracksTheShotsLength) {
  const synth::Shot shot({.width = 48, .height = 32, .frames = 14});
  const std::string path = shot.WriteSequence(folder.Path());
  const auto savedOpen = WindowHooks().openShotFile;
  // Stands in for the window's own opening step and opens the footage straight into the active
  // shot; the saved hook is put back after the drop.
  WindowHooks().openShotFile = [](MrvI& scene, const std::string& footage) {
    return OpenShot(scene, scene.ActiveShot(), footage);
  };
  drive::DropFile(mainWindow(), path);
  drive::Settle();
  WindowHooks().openShotFile = savedOpen;
  // Fourteen frames counted from 0 end at 13.
  ASSERT_EQ(scene().GetShotEnd(scene().ActiveShot()), 13);
  const int camera = scene().GetShotCamera(scene().ActiveShot());
  ASSERT_GE(camera, 0);
  EXPECT_EQ(scene().Count(OBJECT, camera, OBJ_PATHSEED), 14);
  EXPECT_EQ(scene().Count(OBJECT, camera, OBJ_FOVSEED), 14);
  // The last key, at frame 13, must hold the default field of view, so the lengthened track is
  // filled to its end.
  EXPECT_EQ(scene().Get<FOVKey>(OBJECT, camera, OBJ_FOVSEED, 13).fov, kDefaultFOV);
}

// Footage dropped on the window closes the old scene's floating views before the new scene takes its place.
TEST_F(ShotMenuTest, DroppedFootageClosesTheOldScenesFloatingViews) {
  OpenFootage();
  Send(IDM_LAUNCH_EAGLEI);
  const auto view =
      std::ranges::find_if(state().floatingWindows, [](HWND w) { return GetWindowText(w) == "VovedIzove"; });
  ASSERT_NE(view, state().floatingWindows.end());
  // The handle is copied out because closing views can change the list and leave the iterator
  // invalid.
  const HWND floating = *view;
  ASSERT_TRUE(CreateDirectories(folder.Path() + "/next"));
  const synth::Shot next({.width = 48, .height = 32, .frames = 2});
  const std::string path = next.WriteSequence(folder.Path() + "/next");
  // Starts true, so the test fails if the hook is never reached.
  bool floatingWhenOpened = true;
  const auto savedOpen = WindowHooks().openShotFile;
  WindowHooks().openShotFile = [&](MrvI& scene, const std::string& footage) {
    // Looks at the old window at the moment the footage is opened, which checks the order of the
    // two events and not just the final state.
    floatingWhenOpened = IsWindow(floating);
    return OpenShot(scene, scene.ActiveShot(), footage);
  };
  {
    const drive::MessageBoxAnswerer answerer([](const std::string&) { return std::string("No"); });
    drive::DropFile(mainWindow(), path);
    drive::Settle();
  }
  WindowHooks().openShotFile = savedOpen;
  EXPECT_FALSE(floatingWhenOpened);
  EXPECT_FALSE(IsWindow(floating));
  EXPECT_EQ(scene().GetS(SHOT, 0, SHOT_NAME).rfind(folder.Path() + "/next", 0), 0u);
}

// Footage dropped on the window over a changed project, No to saving: the old scene's floating views close; footage
// that won't open leaves a fresh untitled scene, started as File > New starts one, with the save clock restarted.
TEST_F(ShotMenuTest, DroppedFootageThatWontOpenLeavesAFreshUntitledScene) {
  OpenFootage();
  scene().save_file = folder.Path() + "/project.mvi";
  scene().Begin();
  scene().NewTracker(0);
  scene().Accept("Create Tracker");
  Send(IDM_WINDOW_FLOATCAM);
  ASSERT_FALSE(state().floatingWindows.empty());
  const HWND floating = state().floatingWindows.front();
  int newSceneScripts = 0;
  const auto savedHook = WindowHooks().runNewSceneScript;
  // Counts the calls instead of running a script; exactly one is expected for the fresh scene.
  WindowHooks().runNewSceneScript = [&](MrvI&) { ++newSceneScripts; };
  // Taken before the drop, so a clock that was not restarted would still hold an earlier time and
  // fail the comparisons at the end.
  const auto before = std::chrono::steady_clock::now();
  const std::string broken = folder.Path() + "/broken.mp4";
  ASSERT_TRUE(WriteWholeFile(broken, "bad"));
  std::vector<std::string> told;
  {
    const drive::MessageBoxAnswerer answerer([&](const std::string& text) {
      told.push_back(text);
      return std::string(told.size() == 1 ? "No" : "OK");
    });
    drive::DropFile(mainWindow(), broken);
    drive::Settle();
  }
  WindowHooks().runNewSceneScript = savedHook;
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[0], "Scene changed, save file?");
  EXPECT_EQ(told[1].rfind("Can't open the shot " + broken, 0), 0u) << told[1];
  EXPECT_FALSE(IsWindow(floating)) << "the old scene's floating view closed";
  EXPECT_TRUE(scene().save_file.empty());
  // The tracker belonged to the old project, so a count of zero shows that its contents were
  // dropped along with its file name.
  EXPECT_EQ(scene().Count(TRACKER), 0);
  EXPECT_EQ(scene().ActiveObject(), 0);
  EXPECT_EQ(newSceneScripts, 1);
  EXPECT_GE(scene().lastSaveTime, before);
  EXPECT_GE(scene().lastOpenTime, before);
}

}  // namespace
