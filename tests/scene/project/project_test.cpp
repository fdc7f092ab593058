/*
 * Saves, opens, remaps and merges whole projects with real files in a temporary folder, and
 * expands path templates and stores presets along the way. The fixture is itself the scene that
 * gets saved, and many tests open the file into a second scene, other, to compare the two or to
 * see what the open reported. Questions to the user are answered from a queue in the recorded
 * interface or by hooks that a test installs. Hooks, presets, preferences and the assert handler
 * live outside the scenes, so what a test changes there can reach the next one unless it is put
 * back.
 */
#include "scene/project/project.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "core/base/files.h"
#include "core/base/log.h"
#include "core/base/unique_id.h"
#include "core/os/assertion.h"
#include "core/prefs/ids/files_pref_ids.h"
#include "core/prefs/ids/footage_pref_ids.h"
#include "core/prefs/pref_id.h"
#include "core/prefs/pref_table.h"
#include "core/prefs/preset_store.h"
#include "core/prefs/wf_prefs.h"
#include "scene/db/node.h"
#include "scene/items/attributes/light.h"
#include "scene/items/attributes/note.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/scene_access.h"
#include "scene/items/scene_work.h"
#include "scene/items/shot_images.h"
#include "scene/items/things/thing_kind.h"
#include "scene/project/file_references.h"
#include "scene/project/merge.h"
#include "scene/project/path_tokens.h"
#include "scene/project/project_hooks.h"
#include "scene/project/scene_presets.h"
#include "support/core/scoped_pref.h"
#include "support/core/test_folders.h"
#include "support/scene/scene_snapshot.h"
#include "support/scene/scripted_scene.h"

namespace {

// ScriptedScene is a base here, so scene and ui belong to the test itself, while other brings a
// second pair whose messages are recorded apart.
class ProjectTest : public testing::Test, public ScriptedScene {
 protected:
  // A new scene in the project with two shots.
  static void StartWithTwoShots(MrvI& project) {
    NewScene(project);
    project.Begin();
    project.NewShot();
    project.NewShot();
    project.Accept("Shots");
  }

  ProjectTest() {
    SetPrefFolder(PREF_FOLDER_SCENE, "");
    // The scripted scene brings one shot and one object, the camera. This step adds a tracker on
    // the camera and a second object with a tracker of its own, so object 1 and tracker 1 belong
    // together. The merge tests rely on these counts when they name indexes.
    scene.Begin();
    scene.NewTracker(0);
    const int object = scene.NewObject();
    const int tracker = scene.NewTracker(object);
    scene.SetTkPos(tracker, 3, TK_VALID | TK_ENABLED, {0.25, -0.5});
    const int light = scene.NewLight();
    // Both lists hold a tracker's index rather than its id, so a merge has to shift the entry: 1
    // in this light becomes 3 in the merged one.
    for (const int end : {LITE_RAYSRC, LITE_RAYDST}) scene.Append(tracker, LITE, light, end);
    scene.AddExtraPoint();
    scene.AddNote();
    scene.Accept("Set up");
    // This only names the file; nothing is on disk until a test saves. The number in take7 matters
    // to the tests that step versions and expand <SCENENAME>.
    scene.save_file = folder.File("take7.mvi");
  }
  // Installed hooks capture locals of a test by reference, so they must not outlive it.
  ~ProjectTest() override { GetProjectHooks() = {}; }

  TempFolder folder;
  ScriptedScene other;
};

TEST_F(ProjectTest, WhatWasSavedOpensUnchangedAndWithoutAWord) {
  PresetTransaction presets;
  PresetStore().Current(WFSRC_SCENE)->SetStringValue("Project Name", "Harbour");
  presets.Accept("Name");
  const std::string before = Snapshot(scene);
  ASSERT_TRUE(SaveProject(scene));
  EXPECT_EQ(Snapshot(scene), before);
  EXPECT_EQ(scene.ChangeCount(), 0);

  NewScene(other.scene);
  // The new scene has emptied the project name, so the "Harbour" read after the load can only have
  // come out of the file and not have been left over in the preset store.
  EXPECT_EQ(ProjectValue("Project Name"), "");
  ASSERT_TRUE(LoadProject(other.scene, scene.save_file));
  EXPECT_TRUE(CheckSceneClock(other.scene));
  // Starting at SHOT leaves the scene's own attributes out of the comparison; every item table
  // after them has to match.
  for (int kind = SHOT; kind < kSceneClassCount; ++kind) {
    EXPECT_EQ(Snapshot(other.scene.Lookup(kind)), Snapshot(scene.Lookup(kind))) << kind;
  }
  EXPECT_EQ(other.ui->messages, std::vector<std::string>{});
  EXPECT_EQ(ProjectValue("Project Name"), "Harbour");
  // The id travels in the file, so the opened project is known by the id of the scene that was
  // saved.
  EXPECT_EQ(LastLoadedProject().id, scene.GetSceneRuid());
}

TEST_F(ProjectTest, AFailedSaveKeepsTheProjectUnderItsName) {
  const ScopedPref backup(Pref::savebackup, 1);
  ASSERT_TRUE(SaveProject(scene));
  const std::string saved = folder.Read("take7.mvi");
  // A save writes to this temporary name first. Writing a file below it makes the name a folder,
  // which cannot be opened for writing, so the save fails before it can replace the project.
  folder.Write("take7.mvi.savetmp/obstacle", "");
  scene.SetChangeCount(1);
  EXPECT_FALSE(SaveProject(scene));
  EXPECT_EQ(folder.Read("take7.mvi"), saved);
  // The backup was already made when the save failed, and it holds the same bytes as the project
  // still in place.
  EXPECT_EQ(folder.Read("take7.mvi.bac"), saved);
  EXPECT_EQ(scene.ChangeCount(), 1);
  EXPECT_EQ(ui->messages.size(), 1u);
}

TEST_F(ProjectTest, TheBackupIsMadeEvenWhenTheMeshQuestionIsCancelled) {
  const ScopedPref backup(Pref::savebackup, 1);
  folder.Write("take7.mvi", "older");
  SceneWork& work = InstalledSceneWork();
  // Returning false stands for a cancelled question. The installed function is put back right
  // after the save, before the checks, because this table is not part of the fixture and other
  // tests use it too.
  const auto installed = std::exchange(work.deDupeMeshesForSave, [](MrvI&) { return false; });
  scene.SetChangeCount(1);
  EXPECT_FALSE(SaveProject(scene));
  work.deDupeMeshesForSave = installed;
  EXPECT_EQ(folder.Read("take7.mvi.bac"), "older");
  EXPECT_EQ(folder.Read("take7.mvi"), "older");
  EXPECT_EQ(scene.ChangeCount(), 1);
}

TEST_F(ProjectTest, VersionsStepBranchAndAreLimited) {
  const ScopedPref limited(Pref::limitEna, 1), count(Pref::limitCnt, 3);
  for (const char* name : {"a007", "a008", "a009", "a010", "b8", "b_A1", "b7_A1"})
    folder.Write(std::string(name) + ".mvi", "x");
  // a010 has a free successor. b7 cannot become b8, which exists, so it branches, and as b7_A1 is
  // taken too, the branch is B. A name without a number gets a 1.
  for (const auto& [from, to] : {std::pair("a010", "a011"), {"b7", "b7_B1"}, {"scene", "scene1"}}) {
    scene.save_file = folder.File(std::string(from) + ".mvi");
    IncrementFileName(scene);
    EXPECT_EQ(scene.save_file, folder.File(std::string(to) + ".mvi"));
  }
  // With a limit of 3, stepping to a011 keeps a011, a010 and a009 and deletes the one version that
  // drops out, 11 - 3 = 8. The still older a007 stays, so a step removes a single file and does
  // not sweep up everything below.
  EXPECT_TRUE(FileExists(folder.File("a009.mvi")));
  EXPECT_FALSE(FileExists(folder.File("a008.mvi")));
  EXPECT_TRUE(FileExists(folder.File("a007.mvi")));
}

TEST_F(ProjectTest, EachSaveModeStampsStepsAndCountsAsItShould) {
  // With autoincMin at 0, two saves in immediate succession both step the name: take7 to take8,
  // then to take9.
  const ScopedPref stepping(Pref::autoinc, 1), everySave(Pref::autoincMin, 0), backup(Pref::savebackup, 1);
  scene.SetFrame(3);
  for (const char* version : {"take8.mvi", "take9.mvi"}) {
    scene.SetChangeCount(1);
    ASSERT_TRUE(SaveProject(scene));
    EXPECT_EQ(scene.save_file, folder.File(version));
    EXPECT_EQ(scene.ChangeCount(), 0);
  }
  ASSERT_TRUE(LoadProject(other.scene, scene.save_file));
  EXPECT_EQ(other.scene.Get<int>(SCENE, SCENE_FRAME), 3);
  EXPECT_EQ(other.scene.GetS(SCENE, SCENE_SAVED_PATH), folder.File("take9.mvi"));

  // A copy leaves the scene changed; the processed scene of a batch gets no interface state and no backup.
  GetProjectHooks().chooseSaveFile = [&](MrvI&, const SaveFileQuestion& question) {
    // The proposal is the present name and not take10, so a copy does not step the version even
    // with autoinc on.
    EXPECT_EQ(question.proposal, folder.File("take9.mvi"));
    return folder.File("copy.mvi");
  };
  scene.SetChangeCount(1);
  ASSERT_TRUE(SaveProject(scene, SaveMode::SaveCopy));
  EXPECT_EQ(scene.ChangeCount(), 1);
  scene.save_file = folder.File("batch.mvi");
  // An older file has to be there, or the missing .bac below would only show that there was
  // nothing to back up.
  folder.Write("batch.mvi", "older");
  scene.SetFrame(5);
  ASSERT_TRUE(SaveProject(scene, SaveMode::BatchResult));
  EXPECT_FALSE(FileExists(folder.File("batch.mvi.bac")));
  EXPECT_EQ(scene.ChangeCount(), 1);
  ASSERT_TRUE(LoadProject(other.scene, scene.save_file));
  EXPECT_NE(other.scene.Get<int>(SCENE, SCENE_FRAME), 5);
}

TEST_F(ProjectTest, ABatchSaveOfAnUntitledSceneIsAFailedCheck) {
  // The handler turns a failed check into an exception, which the test can catch and read. The
  // earlier handler goes back once both modes have been tried.
  const AssertHandler previous = SetAssertHandler([](const std::string& text) { throw std::runtime_error(text); });
  scene.save_file.clear();
  for (const SaveMode mode : {SaveMode::BatchSetUp, SaveMode::BatchResult}) {
    try {
      SaveProject(scene, mode);
      ADD_FAILURE() << "an untitled batch save went on";
    } catch (const std::runtime_error& failure) {
      // A search backwards from position 0 can match only at the very start, so this asks that the
      // text begin with the failed condition and the word File. What follows is left open.
      EXPECT_EQ(std::string(failure.what()).rfind("save_file.Len() \rFile ", 0), 0) << failure.what();
    }
  }
  SetAssertHandler(previous);
}

TEST_F(ProjectTest, UnsavedWorkIsOfferedForSavingFirst) {
  scene.save_file.clear();
  const std::string before = Snapshot(scene);
  // The answers are used up in order. Cancel ends the load before the junk file matters; the first
  // yes finds an untitled scene and no chooser, so there is no name to save under; the second yes
  // gets chosen.mvi from the hook.
  ui->answers = {app::kAnswerCancel, app::kAnswerYes, app::kAnswerYes};
  EXPECT_FALSE(LoadProject(scene, folder.Write("junk.mvi", "junk")));
  EXPECT_FALSE(AskSaveChanges(scene)) << "no name was chosen";
  EXPECT_EQ(Snapshot(scene), before);
  GetProjectHooks().chooseSaveFile = [&](MrvI&, const SaveFileQuestion&) { return folder.File("chosen.mvi"); };
  EXPECT_TRUE(AskSaveChanges(scene));
  EXPECT_TRUE(FileExists(folder.File("chosen.mvi")));
}

TEST_F(ProjectTest, AnUnusableProjectLeavesAWholeNewScene) {
  const Scene::Unrecorded unrecorded(scene);
  // Nothing is restored between rounds, so each damage is added to those before it: a tracker on
  // object 9 where there are only two objects, then an emptied object entry, then a cleared root.
  const std::function<void()> damages[] = {[&] { scene.Put(9, TRACKER, 0, TRACKER_OBJ); },
                                           [&] {
                                             scene.EmptySlot({OBJECT, 1});
                                           },
                                           [&] { scene.ClearRoot(); }};
  // With recordErrors set, a failed open puts its reason in errorText and returns false. Without
  // it the user gets a message and the open returns true, as the test of refused files shows.
  other.scene.recordErrors = true;
  for (const auto& damage : damages) {
    damage();
    // Save writes the scene as it stands, damage included, and an empty optional means that it
    // succeeded.
    ASSERT_EQ(scene.Save(scene.save_file), std::nullopt);
    other.scene.errorText.clear();
    EXPECT_FALSE(LoadProject(other.scene, scene.save_file));
    EXPECT_NE(other.scene.errorText, "");
    // One object is the new scene's own camera. Two would mean that items of the unusable file had
    // been kept.
    EXPECT_EQ(other.scene.Count(OBJECT), 1);
    EXPECT_EQ(other.scene.ProjectPath(), nullptr);
  }
}

// A quiet open of a file from a later version says so and opens nothing, but what it read stays, under its path.
TEST_F(ProjectTest, AQuietOpenRefusesAFileFromALaterVersion) {
  {
    const Scene::Unrecorded unrecorded(scene);
    // In the message this version reads 3001: the last two digits before the point, then the two
    // after it.
    scene.Put(2030.01, SCENE, SCENE_VERSION);
  }
  ASSERT_EQ(scene.Save(scene.save_file), std::nullopt);
  other.scene.recordErrors = true;
  EXPECT_FALSE(LoadProject(other.scene, scene.save_file));
  EXPECT_NE(other.scene.errorText.find("File is from a later version (3001) than your Moravelle (2612)"),
            std::string::npos)
      << other.scene.errorText;
  EXPECT_EQ(other.scene.Count(OBJECT), 2);
  ASSERT_NE(other.scene.ProjectPath(), nullptr);
  EXPECT_EQ(std::string(other.scene.ProjectPath()), scene.save_file);
  EXPECT_EQ(other.ui->messages, std::vector<std::string>{});
}

TEST_F(ProjectTest, AValueOfTheWrongTypeOpensAsItsDefault) {
  {
    const Scene::Unrecorded unrecorded(scene);
    // The node is built from a bare type, bytes and a length, so it can disagree with what its
    // place expects, which a typed Put could not bring about for a short int.
    const auto value = [&](DataType type, const void* bytes, int length, const Address& at) {
      scene.PutNode(std::make_unique<Datum>(type, static_cast<const std::byte*>(bytes), length), at);
    };
    const double real = 2.5;
    const int whole = 7;
    value(DT_DBL, &real, sizeof real, {TRACKER, 0, TRACKER_OBJ});
    value(DT_STR, "wide", 5, {OBJECT, 0, OBJ_PARENT});
    value(DT_INT, &whole, sizeof whole, {OBJECT, 1, OBJ_PATHHIST});
    // Here the type is right but the length is two bytes, less than an int, so the length has to
    // be checked as well as the type.
    value(DT_INT, &whole, 2, {SCENE, SCENE_ACTOBJ});
    // The list itself is expected here, but its element type is double; the open has to replace it
    // with a list of ints.
    scene.NewList(0.0, SHOT, 0, SHOT_SPLINES);
  }
  ASSERT_EQ(scene.Save(scene.save_file), std::nullopt);
  ASSERT_TRUE(LoadProject(other.scene, scene.save_file));
  // An unchanged name shows that the file was not treated as damaged, since a recovery would have
  // renamed it to take7.recovery.mvi.
  ASSERT_EQ(other.scene.save_file, scene.save_file);
  // Zero is the default; converting the stored 2.5 would have given 2.
  EXPECT_EQ(other.scene.Get<int>(TRACKER, 0, TRACKER_OBJ), 0);
  EXPECT_EQ(other.scene.Get<int>(OBJECT, 0, OBJ_PARENT), 0);
  EXPECT_EQ(other.scene.ProbeType(OBJECT, 1, OBJ_PATHHIST), DT_LIS);
  EXPECT_EQ(other.scene.Get<int>(SCENE, SCENE_ACTOBJ), 0);
  EXPECT_EQ(other.scene.ProbeType(SHOT, 0, SHOT_SPLINES, 0), DT_INT);
  EXPECT_EQ(other.ui->messages, std::vector<std::string>{});
}

// An unreadable file is refused with the one text, its cause going to the log; an open that told the user so goes
// on with a new empty scene, as any open ends: its files looked for, and the scene taken as the last one opened.
TEST_F(ProjectTest, ARefusedFileLeavesANewSceneOpened) {
  std::vector<std::string> status, records;
  // The sink captures a local vector, so it is removed at the end of the test.
  SetStatusLineSink([&](const std::string& text) { status.push_back(text); });
  GetProjectHooks().writeUsageRecord = [&](const std::string& name, const ProjectHooks::Properties&) {
    records.push_back(name);
  };
  // The second row gives its length, 8, because a string made from the bare literal would end at
  // the first zero byte. It gets past the check that stops "junk" and fails for want of further
  // data, hence the different cause.
  const std::pair<std::string, const char*> files[] = {
      {"junk", "Scene load failed: not a scene file"},
      {std::string("\x03\0\0\0\x01\0\0\0", 8), "Scene load failed: unexpected end of file"},
  };
  for (const auto& [bytes, cause] : files) {
    ASSERT_TRUE(LoadProject(other.scene, scene.save_file));
    other.ui->messages.clear();
    status.clear();
    records.clear();
    EXPECT_TRUE(LoadProject(other.scene, folder.Write("bad.mvi", bytes)));
    EXPECT_EQ(other.ui->messages, std::vector<std::string>{"Failed to load project file."});
    EXPECT_NE(std::ranges::find(status, cause), status.end()) << cause;
    EXPECT_EQ(other.scene.ProjectPath(), nullptr);
    EXPECT_EQ(other.scene.Count(OBJECT), 1);
    EXPECT_EQ(records, std::vector<std::string>{"RemapFiles"});
    EXPECT_EQ(LastLoadedProject().id, SceneWide(other.scene).GetSceneRuid());
  }
  // A damaged file whose recovery is declined likewise.
  const ScopedPref stored(Pref::compress, 0);
  ASSERT_TRUE(SaveProject(scene));
  std::string bytes = folder.Read("take7.mvi");
  // Uncompressed, the camera's name stands in the file as plain text. Changing one letter keeps
  // all lengths as they were, so the file can still be read through but no longer passes as
  // intact. If the name were not found, at would throw on npos.
  bytes.at(bytes.find("Camera01")) = 'K';
  other.ui->messages.clear();
  records.clear();
  other.ui->answers = {app::kAnswerNo};
  EXPECT_TRUE(LoadProject(other.scene, folder.Write("damaged.mvi", bytes)));
  EXPECT_EQ(other.ui->messages, std::vector<std::string>{"File may be corrupted.\n\nAttempt to recover this file?"});
  EXPECT_EQ(other.scene.ProjectPath(), nullptr);
  EXPECT_EQ(records, std::vector<std::string>{"RemapFiles"});
  SetStatusLineSink(nullptr);
}

TEST_F(ProjectTest, ADamagedFileCanBeRecovered) {
  const ScopedPref stored(Pref::compress, 0);
  ASSERT_TRUE(SaveProject(scene));
  std::string bytes = folder.Read("take7.mvi");
  bytes.at(bytes.find("Camera01")) = 'K';
  other.ui->answers = {app::kAnswerYes};
  ASSERT_TRUE(LoadProject(other.scene, folder.Write("take7.mvi", bytes)));
  // The recovered scene gets a name of its own, so saving it does not write over the damaged file.
  EXPECT_EQ(other.scene.save_file, folder.File("take7.recovery.mvi"));
  // Recovery keeps the data as read: the altered letter stays and is not repaired.
  EXPECT_EQ(other.scene.GetObjName(0), "Kamera01");
}

TEST_F(ProjectTest, AClockFarAheadIsRefused) {
  const Scene::Unrecorded unrecorded(scene);
  // An hour is 36'000'000'000 ticks of 100 nanoseconds, so this clock runs three hours ahead of an
  // id made just now, which the message gives as 3.0 hours.
  scene.Put<Ruid>(NewUniqueId() + 3 * 36'000'000'000, SCENE, SCENE_ID_CLOCK);
  EXPECT_FALSE(CheckSceneClock(scene));
  EXPECT_NE(ui->messages.at(0).find("3.0 hours"), std::string::npos);
}

TEST_F(ProjectTest, FilesFollowAMovedProjectOrAreAskedFor) {
  struct Locator : RecordedMessages {
    bool RemapMissingFiles(std::vector<RemapRequest>& files, const std::string&) override {
      // Only the matte is left to ask for, and its two spellings, with backslashes and with
      // slashes, count as one file. The plate and the render were already settled by following the
      // project.
      EXPECT_EQ(files.size(), 1u);
      files.at(0).replacement = "/found.png";
      return true;
    }
  };
  const Scene::Unrecorded unrecorded(scene);
  scene.PutS(folder.Write("old/footage/plate.exr", "x"), SHOT, 0, SHOT_NAME);
  // This file is only named and not written: an output does not have to exist to follow the
  // project to its new folder.
  scene.PutS(folder.File("old/renders/out.mov"), SHOT, 0, SHOT_RENDER_FILE);
  scene.PutS("C:\\lost\\matte.png", SHOT, 0, SHOT_ALPHANAME);
  scene.PutS("C:/lost/matte.png", OBJECT, 1, OBJ_GEO_WEIGHT_FILE);
  // This attribute holds a name and no path, so remapping must neither change it nor ask for it.
  scene.PutS("Prime 35", SHOT, 0, SHOT_PRELENSNAME);
  scene.save_file = folder.Write("old/scenes/s.mvi", "");
  ASSERT_TRUE(SaveProject(scene));
  // The folder is renamed after the save, so the project file still holds paths under old/, its
  // own among them. Comparing that path with the one it is opened from is what leads from
  // old/footage to new/footage.
  std::filesystem::rename(folder.File("old"), folder.File("new"));

  MrvI moved(false, std::make_shared<Locator>());
  ASSERT_TRUE(LoadProject(moved, folder.File("new/scenes/s.mvi")));
  EXPECT_EQ(moved.GetShotName(0), folder.File("new/footage/plate.exr"));
  EXPECT_EQ(moved.GetS(SHOT, 0, SHOT_RENDER_FILE), folder.File("new/renders/out.mov"));
  EXPECT_EQ(moved.GetShotAlphaName(0), "/found.png");
  EXPECT_EQ(moved.GetS(OBJECT, 1, OBJ_GEO_WEIGHT_FILE), "/found.png");
  EXPECT_EQ(moved.GetS(SHOT, 0, SHOT_PRELENSNAME), "Prime 35");
}

// Each row: the references a project holds, the preferences and the mode it is opened in, and what its paths
// read afterwards. The project now lives in new/proj; it was saved in old/proj.
TEST_F(ProjectTest, MissingFilesFollowThePreferencesAndTheBatchMode) {
  struct Case {
    const char* name;
    // For an output, 0 clears the path, 1 places the file beside the project and 2, used in later
    // tests, opens a chooser. For an input, 0 leaves the path without asking.
    int askInputs, askOutputs;
    bool batch;
    bool oldPathKnown;
    std::string render, alpha0, alpha1;  // Expected afterwards; "*" for unchanged.
  };
  const std::string here = folder.File("new/proj/");
  folder.Write("new/proj/footage/plate.exr", "x");
  const Case cases[] = {
      // Unasked, a missing input is settled as itself: its second mention, spelled otherwise, follows the first.
      {"outputs cleared, inputs not asked", 0, 0, false, true, "", "*", "/gone/proj/matte.png"},
      {"outputs beside the project", 0, 1, false, true, here + "out.mov", "*", "/gone/proj/matte.png"},
      {"a batch run keeps outputs", 0, 0, true, true, "*", "*", "*"},
      {"the folder's name without the old path", 0, 0, false, false, "", "*", "/gone/proj/matte.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedPref inputs(Pref::askMissingFiles, c.askInputs), outputs(Pref::askMissingSaveFiles, c.askOutputs);
    MrvI project(false, std::make_shared<RecordedMessages>());
    NewScene(project);
    project.batch = c.batch;
    project.Begin();
    project.NewShot();
    project.NewShot();
    project.Accept("Shots");
    const Scene::Unrecorded unrecorded(project);
    project.PutS("C:\\gone\\elsewhere\\out.mov", SHOT, 0, SHOT_RENDER_FILE);
    project.PutS("/gone/proj/matte.png", SHOT, 0, SHOT_ALPHANAME);
    project.PutS("/GONE/proj/Matte.png", SHOT, 1, SHOT_ALPHANAME);
    // Found through the name of the project's folder alone, with or without the old project path.
    project.PutS("/elsewhere/proj/footage/plate.exr", SHOT, 0, SHOT_NAME);
    project.PutS(c.oldPathKnown ? "/gone/proj/s.mvi" : "", SCENE, SCENE_SAVED_PATH);
    project.save_file = here + "s.mvi";
    EXPECT_TRUE(RemapProjectFiles(project));

    const auto expect = [&](const std::string& wanted, const std::string& stored, int shot, int attribute) {
      EXPECT_EQ(project.GetS(SHOT, shot, attribute), wanted == "*" ? stored : wanted);
    };
    // A batch run leaves the render path exactly as stored, backslashes included.
    expect(c.batch ? "C:\\gone\\elsewhere\\out.mov" : c.render, "C:/gone/elsewhere/out.mov", 0, SHOT_RENDER_FILE);
    expect(c.alpha0, "/gone/proj/matte.png", 0, SHOT_ALPHANAME);
    expect(c.alpha1, "/GONE/proj/Matte.png", 1, SHOT_ALPHANAME);
    // This holds for every row, so a batch run, which leaves its outputs alone, still relocates an
    // input that it can find.
    EXPECT_EQ(project.GetShotName(0), folder.File("new/proj/footage/plate.exr"));
  }
}

// A stored path is the sender's text: the guesses for where it moved join it to the folders they search, and a guess
// whose ".." climbs out of that folder is no guess, for an input that exists there as for an output.
TEST_F(ProjectTest, NoGuessForAMovedFileClimbsOutOfTheFolderItSearches) {
  const ScopedPref inputs(Pref::askMissingFiles, 0), outputs(Pref::askMissingSaveFiles, 0);
  folder.Write("secret.png", "x");
  folder.Write("new/proj/s.mvi", "");
  MrvI project(false, std::make_shared<RecordedMessages>());
  NewScene(project);
  project.Begin();
  project.NewShot();
  project.Accept("Shot");
  const Scene::Unrecorded unrecorded(project);
  project.PutS("/gone/proj/../../../../../../../../tmp/out.mov", SHOT, 0, SHOT_RENDER_FILE);
  // What follows proj/ is ../../secret.png. Joined to new/proj it leads to the file written above,
  // so it would be found if only existence counted; the climb out of new/proj is what rules it
  // out.
  project.PutS("/elsewhere/proj/../../secret.png", SHOT, 0, SHOT_ALPHANAME);
  project.PutS("/gone/proj/s.mvi", SCENE, SCENE_SAVED_PATH);
  project.save_file = folder.File("new/proj/s.mvi");
  EXPECT_TRUE(RemapProjectFiles(project));
  // Without a guess the output is treated like any other missing one under this preference and
  // cleared, while the unasked input below keeps its stored path.
  EXPECT_EQ(project.GetS(SHOT, 0, SHOT_RENDER_FILE), "");
  EXPECT_EQ(project.GetShotAlphaName(0), "/elsewhere/proj/../../secret.png");
}

// A file the user pointed out while one project opened guides the search for its neighbours when a later one opens.
TEST_F(ProjectTest, AFileLocatedInOneOpenGuidesTheNext) {
  const ScopedPref inputs(Pref::askMissingFiles, 0), outputs(Pref::askMissingSaveFiles, 2);
  folder.Write("picked/plate.exr", "x");
  GetProjectHooks().chooseSaveFile = [&](MrvI&, const SaveFileQuestion&) { return folder.File("picked/out.mov"); };
  // Each call builds a project and discards it, so whatever the second call knows from the first
  // must be kept outside the scene.
  const auto open = [&](const char* attributeValue, int attribute) {
    MrvI project(false, std::make_shared<RecordedMessages>());
    NewScene(project);
    project.Begin();
    project.NewShot();
    project.Accept("Shot");
    const Scene::Unrecorded unrecorded(project);
    project.PutS(attributeValue, SHOT, 0, attribute);
    project.save_file = folder.File("elsewhere/s.mvi");
    EXPECT_TRUE(RemapProjectFiles(project));
    return project.GetS(SHOT, 0, attribute);
  };
  // The picked file need not exist: only plate.exr was written to that folder. This call has to
  // come first, because it is what makes the folder known.
  EXPECT_EQ(open("/gone/out.mov", SHOT_RENDER_FILE), folder.File("picked/out.mov"));
  GetProjectHooks().chooseSaveFile = nullptr;
  // Beside the file picked before lies a plate of that name.
  EXPECT_EQ(open("/lost/plate.exr", SHOT_ALPHANAME), folder.File("picked/plate.exr"));
}

// The chooser for a missing output names the file's own kind; one whose extension leaves no room for that list is
// given up on unasked.
TEST_F(ProjectTest, AMissingOutputIsChosenByItsKindUnlessTheKindIsTooLongToList) {
  const ScopedPref inputs(Pref::askMissingFiles, 0), outputs(Pref::askMissingSaveFiles, 2);
  std::vector<SaveFileQuestion> asked;
  GetProjectHooks().chooseSaveFile = [&](MrvI&, const SaveFileQuestion& question) {
    asked.push_back(question);
    return std::optional<std::string>(folder.File("picked/out.mov"));
  };
  // The length counts the dot, so 4 gives ".mmm". 500 is the longest extension that is still asked
  // for and 501 the first that is not.
  for (const size_t length : {4, 500, 501}) {
    SCOPED_TRACE(length);
    asked.clear();
    MrvI project(false, std::make_shared<RecordedMessages>());
    NewScene(project);
    project.Begin();
    project.NewShot();
    project.Accept("Shot");
    const Scene::Unrecorded unrecorded(project);
    const std::string extension = "." + std::string(length - 1, 'm'), missing = "/gone/out" + extension;
    project.PutS(missing, SHOT, 0, SHOT_RENDER_FILE);
    project.save_file = folder.File("elsewhere/s.mvi");
    EXPECT_TRUE(RemapProjectFiles(project));
    if (length <= 500) {
      ASSERT_EQ(asked.size(), 1u);
      EXPECT_EQ(asked[0].title, "Find Render File : out" + extension);
      EXPECT_EQ(asked[0].filters, (std::vector<std::pair<std::string, std::string>>{
                                      {extension + " File", "*" + extension}, {"All files", "*.*"}}));
      EXPECT_EQ(project.GetS(SHOT, 0, SHOT_RENDER_FILE), folder.File("picked/out.mov"));
    } else {
      EXPECT_TRUE(asked.empty());
      // Giving up leaves the path as it was; it is not cleared, as it would be with the preference
      // at 0.
      EXPECT_EQ(project.GetS(SHOT, 0, SHOT_RENDER_FILE), missing);
    }
  }
  GetProjectHooks().chooseSaveFile = nullptr;
}

// A missing path named by two shots counts twice in the "RemapFiles" record: as updated when it was repaired, as bad
// when it was given up on, also at its second place.
TEST_F(ProjectTest, EveryPlaceOfAMissingFileCountsAsItEnded) {
  struct Case {
    const char* name;
    int askOutputs;
    int attribute;
    const char* updated;
    const char* bad;
  };
  const Case cases[] = {
      {"an input not asked for", 2, SHOT_ALPHANAME, "0", "2"},
      {"an output whose chooser was cancelled", 2, SHOT_RENDER_FILE, "0", "2"},
      {"an output placed beside the project", 1, SHOT_RENDER_FILE, "2", "0"},
  };
  ProjectHooks::Properties record;
  GetProjectHooks().writeUsageRecord = [&](const std::string& name, const ProjectHooks::Properties& properties) {
    if (name == "RemapFiles") record = properties;
  };
  // An empty optional is the answer of a chooser that was cancelled.
  GetProjectHooks().chooseSaveFile = [](MrvI&, const SaveFileQuestion&) { return std::optional<std::string>(); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScopedPref inputs(Pref::askMissingFiles, 0), outputs(Pref::askMissingSaveFiles, c.askOutputs);
    MrvI project(false, std::make_shared<RecordedMessages>());
    StartWithTwoShots(project);
    const Scene::Unrecorded unrecorded(project);
    for (const int shot : {0, 1}) project.PutS("/lost/file.mov", SHOT, shot, c.attribute);
    project.save_file = folder.File("s.mvi");
    // Emptied for each row, so a run that wrote no record could not pass on the counts of the row
    // before.
    record.clear();
    EXPECT_TRUE(RemapProjectFiles(project));
    // "Cancelled" stays "no" even where the chooser was cancelled: giving up on one file counts it
    // as bad but does not stop the remapping as a whole.
    EXPECT_EQ(record,
              (ProjectHooks::Properties{{"Updated", c.updated}, {"Bad", c.bad}, {"Batch", "no"}, {"Cancelled", "no"}}));
  }
  GetProjectHooks().writeUsageRecord = nullptr;
  GetProjectHooks().chooseSaveFile = nullptr;
}

// The same missing file named twice is asked for once, and the answer goes to both places. The dialog is told the
// project file, whose folder it searches.
TEST_F(ProjectTest, AFileMissingTwiceIsOneRequest) {
  struct Locator : RecordedMessages {
    std::string project;
    bool RemapMissingFiles(std::vector<RemapRequest>& files, const std::string& projectPath) override {
      project = projectPath;
      EXPECT_EQ(files.size(), 1u);
      // The request carries both places that name the file, which is how one replacement reaches
      // the two shots.
      EXPECT_EQ(files.at(0).references.size(), 2u);
      files.at(0).replacement = "/found.png";
      return true;
    }
  };
  // The test keeps its own pointer so that it can read, after the remapping, which project path
  // the dialog was given.
  const auto locator = std::make_shared<Locator>();
  MrvI project(false, locator);
  StartWithTwoShots(project);
  const Scene::Unrecorded unrecorded(project);
  for (const int shot : {0, 1}) project.PutS("/lost/matte.png", SHOT, shot, SHOT_ALPHANAME);
  project.save_file = folder.File("s.mvi");
  EXPECT_TRUE(RemapProjectFiles(project));
  for (const int shot : {0, 1}) EXPECT_EQ(project.GetShotAlphaName(shot), "/found.png");
  EXPECT_EQ(locator->project, folder.File("s.mvi"));
}

TEST_F(ProjectTest, MergingRenumbersAndRenamesAsOneStep) {
  scene.Begin();
  // The scene refers to trackers in two ways, and a merge must handle both. This target and a
  // blip's trk hold an id, which has to be exchanged for the merged tracker's new id, while a
  // blip's obj holds an index, which has to be shifted.
  scene.Put(scene.GetTkUid(1), OBJECT, 0, OBJ_PSCN_TARGET);
  // The Blip passed here adds no entry, so the one appended next is entry 0, where the checks
  // below read it.
  scene.NewList(Blip{}, BLIP, 0, 0);
  scene.Append(Blip{.trk = scene.GetTkUid(1), .obj = 1}, BLIP, 0, 0);
  scene.Accept("References");
  ASSERT_TRUE(SaveProject(scene));
  const std::string before = Snapshot(scene);
  EXPECT_FALSE(MergeProjectFile(scene, folder.Write("junk.mvi", "junk"), true, false));
  ASSERT_TRUE(MergeProjectFile(scene, scene.save_file, false, false));

  // A merged item's index is its old one plus the number the scene already had. With two objects
  // and two trackers, object 0 becomes 2 and object 1 and tracker 1 become 3; with one shot, shot
  // 0 becomes 1.
  EXPECT_EQ(scene.GetObjName(2), "Camera02");
  EXPECT_EQ(scene.GetTkName(3), scene.GetTkName(1));
  EXPECT_EQ(scene.GetTkObject(3), 3);
  EXPECT_EQ(scene.GetObjCamera(3), 2);
  EXPECT_EQ(scene.GetObjShot(3), 1);
  EXPECT_EQ(scene.ObjTrackers(3), std::vector{3});
  EXPECT_EQ(scene.Get<int>(LITE, 1, LITE_RAYSRC, 0), 3);
  // The merged target must lead to tracker 3. An id copied unchanged would still find tracker 1,
  // the original.
  EXPECT_EQ(scene.FindTkByUid(scene.Get<Ruid>(OBJECT, 2, OBJ_PSCN_TARGET)), 3);
  EXPECT_EQ(scene.FindTkByUid(scene.Get<Blip>(BLIP, 1, 0, 0).trk), 3);
  EXPECT_EQ(scene.Get<Blip>(BLIP, 1, 0, 0).obj, 3);
  EXPECT_EQ(scene.Get<int>(NOTE, 1, NOTE_NUMBER), 2);
  // One undo returns to the snapshot taken before both merges, so the refused junk file left no
  // trace and the accepted merge was a single step.
  scene.Undo();
  EXPECT_EQ(Snapshot(scene), before);
}

// User attributes are name and value pairs: a name the scene has keeps its value, a new one is added.
TEST_F(ProjectTest, MergingAddsOnlyTheUserAttributesTheSceneLacks) {
  const auto setAttributes = [](MrvI& into, const std::vector<std::pair<std::string, std::string>>& pairs) {
    const Scene::Unrecorded unrecorded(into);
    const Address table(SCENE, SCENE_UATTR, 0);
    // A new table replaces the old one. Names and values then alternate, so pair n has its name at
    // 2n and its value at 2n + 1.
    into.NewNodeTab(table);
    for (const auto& [name, value] : pairs) {
      into.PutS(name, table, into.Count(table));
      into.PutS(value, table, into.Count(table));
    }
  };
  setAttributes(scene, {{"client", "Harbour"}});
  ASSERT_TRUE(SaveProject(scene));
  setAttributes(scene, {{"client", "Quay"}, {"take", "7"}});
  const Address table(SCENE, SCENE_UATTR, 0);
  ASSERT_TRUE(MergeProjectFile(scene, scene.save_file, false, true));
  ASSERT_EQ(scene.Count(table), 4);
  EXPECT_EQ(scene.GetS(table, 1), "Quay");
  EXPECT_EQ(scene.GetS(table, 3), "7");

  setAttributes(scene, {{"take", "8"}});
  ASSERT_TRUE(MergeProjectFile(scene, scene.save_file, false, true));
  ASSERT_EQ(scene.Count(table), 4);
  // The file still holds only client and Harbour. As the scene now lacks that name, the pair is
  // added behind the scene's own, at 2 and 3.
  EXPECT_EQ(scene.GetS(table, 0), "take");
  EXPECT_EQ(scene.GetS(table, 1), "8");
  EXPECT_EQ(scene.GetS(table, 2), "client");
  EXPECT_EQ(scene.GetS(table, 3), "Harbour");
}

TEST_F(ProjectTest, MergingKeepsItemsInTheOrderOfTheirIds) {
  ASSERT_TRUE(SaveProject(scene));
  const Scene::Unrecorded unrecorded(scene);
  // The file was saved before these ids were raised, so the merged items get lower ids and sort
  // ahead of the raised ones. The objects end up as the camera, the merged camera, the merged
  // object and, last, this one: index 1 becomes 3. Shot 0 becomes 1 in the same way.
  scene.Put<Ruid>(INT64_MAX, SHOT, 0, SHOT_RUID);
  scene.Put<Ruid>(INT64_MAX, OBJECT, 1, OBJ_RUID);
  scene.NewList(Blip{}, BLIP, 0, 4);
  // The selected object moves to the end with its id, and stays the one selected.
  scene.Put(int(THING_OBJECT), SCENE, SCENE_SELECTEDKIND);
  scene.Put(1, SCENE, SCENE_SELECTEDTHING);
  ASSERT_TRUE(MergeProjectFile(scene, scene.save_file, true, true));
  EXPECT_EQ(scene.Get<int>(SCENE, SCENE_SELECTEDKIND), THING_OBJECT);
  EXPECT_EQ(scene.Get<int>(SCENE, SCENE_SELECTEDTHING), 3);
  // Tracker 1 follows its object from 1 to 3, and tracker 3, which was merged with object 3, now
  // finds that object at 2. References by index have to be rewritten after the sort.
  EXPECT_EQ(scene.GetTkObject(1), 3);
  EXPECT_EQ(scene.GetTkObject(3), 2);
  EXPECT_EQ(scene.GetObjShot(3), 1);
  // The list made at index 4 gave this shot's blip table five entries. Finding them at 1 shows
  // that the table moved along with its shot.
  EXPECT_EQ(scene.Count(BLIP, 1), 5);
  EXPECT_NE(scene.GetTkName(3), scene.GetTkName(1));
}

/// Footage whose reader names the file of its first frame, or, as a movie's does, none.
class NamedFootage final : public ShotImages {
 public:
  explicit NamedFootage(std::string firstFile) : firstFile_(std::move(firstFile)) {}
  // The name is the same for every instance and contains 042, so a start frame wrongly taken from
  // it would show up as neither 001 nor 0100.
  std::optional<Source> DescribeSource() const override {
    return Source{.frameCount = 250, .name = "/plates/shot042.mov", .firstFrameFile = firstFile_};
  }
  std::string SourceFileName(int) const override { return firstFile_; }
  std::string SourceAlphaFileName(int) const override { return {}; }
  ShotImageSize ProcessedSize() const override { return {8, 4}; }
  std::shared_ptr<const ImgBuffer> ProcessedImage(int) override { return nullptr; }

 private:
  std::string firstFile_;
};

TEST_F(ProjectTest, PathTemplatesExpand) {
  const Scene::Unrecorded unrecorded(scene);
  const ScopedPref fromOne(Pref::first1, 1);
  scene.SetShotName(0, "/plates/harbour.mov");
  scene.SetShotFrameCount(0, 250);
  // The expected text is "Comp - Node": the slash becomes a dash, and the question mark and the
  // outer blanks are dropped.
  scene.SetExportType(" Comp / Node? ");
  // The variable's value is itself a token, so "harbour" comes out only if the environment is
  // expanded before the tokens. An unset variable expands to nothing.
  setenv("PATH_TOKENS_TEST", "<SHOTNAME>", 1);
  SetPrefFolder(PREF_FOLDER_PROJECTS, "<SCENEDIR>/");
  // <EXPORTS> passes through two preferences: <PROJECTS> leads to <SCENEDIR>, the folder of
  // take7.mvi. The surplus slashes fall away, and <PROJ> remains as written because it is not a
  // known token.
  SetPrefFolder(PREF_FOLDER_EXPORT, "<PROJECTS>/<PROJ>/");
  // A folder that names itself is expanded twelve levels deep, the template's own and eleven inside it.
  SetPrefFolder(PREF_FOLDER_IMPORT, "x<IMPORTS>");
  const std::pair<std::string, std::string> cases[] = {{"<SHOTDIR>/<SCENENAME>.<STARTFRAME>", "/plates/take7.001"},
                                                       {"<<PATH_TOKENS_TEST>>_<<PATH_TOKENS_UNSET>>x", "harbour_x"},
                                                       {"<EXPORTER><EXPORTNAME>", "Comp - Nodeharbour"},
                                                       {"<EXPORTS>", folder.File("<PROJ>")},
                                                       {"<IMPORTS>", std::string(11, 'x')},
                                                       {"<project>a<b", "<project>a<b"}};
  for (const auto& [pattern, expected] : cases) EXPECT_EQ(ExpandPathTokens(scene, pattern), expected);
  // No other step of this test makes the folder, so resolving it has to create it.
  EXPECT_TRUE(IsDirectory(ResolvePrefFolder(scene, PREF_FOLDER_EXPORT)));
  SetPrefFolder(PREF_FOLDER_IMPORT, "");

  // The start frame is the first frame file's number for an image sequence; a movie's own name does not count.
  for (const auto& [firstFile, expected] :
       {std::pair<std::string, std::string>{"", "001"}, {"/plates/take7.0100.png", "0100"}}) {
    scene.shotCaches = {std::make_shared<NamedFootage>(firstFile)};
    // The number is taken with its zeros as the file spells it, and first1 does not shift it.
    EXPECT_EQ(ExpandPathTokens(scene, "<STARTFRAME>"), expected) << firstFile;
  }
  scene.shotCaches.clear();
}

// A folder preference that the user's preferences lack expands to nothing; without the folder preferences at all,
// only the environment is expanded and every token stays as written.
TEST_F(ProjectTest, PathTemplatesWithoutFolderPreferences) {
  const Scene::Unrecorded unrecorded(scene);
  scene.SetShotName(0, "/plates/harbour.mov");
  setenv("PATH_TOKENS_TEST", "<SHOTNAME>", 1);
  SetPrefFolder(PREF_FOLDER_EXPORT, "/exports");
  // Each call is one accepted transaction and so one undo step of the preset store, which the two
  // Undo calls below depend on.
  const auto change = [](std::string_view name, const auto& edit) {
    PresetTransaction presets;
    edit(*Prefs().Preferences());
    presets.Accept(name);
  };
  change("No exports", [](WFPreset& preferences) {
    WFPreset& group = preferences.Child(preferences.FindChildByName(kFolderPrefGroup));
    group.DeleteValue(group.FindValue("Exports"));
  });
  // Only the folder vanishes; the slash after it stays, which gives "/harbour".
  EXPECT_EQ(ExpandPathTokens(scene, "<EXPORTS>/<SHOTNAME>"), "/harbour");
  change("No folders",
         [](WFPreset& preferences) { preferences.RemoveChild(preferences.FindChildByName(kFolderPrefGroup)); });
  // The variable is replaced by its value, <SHOTNAME>, but this is not expanded further, although
  // the shot has a name.
  EXPECT_EQ(ExpandPathTokens(scene, "<EXPORTS>/<<PATH_TOKENS_TEST>>"), "<EXPORTS>/<SHOTNAME>");
  // The first undo brings back the folder group still without Exports, the second the Exports
  // value itself.
  PresetStore().Undo();
  PresetStore().Undo();
  EXPECT_EQ(ExpandPathTokens(scene, "<EXPORTS>/<SHOTNAME>"), "/exports/harbour");
  SetPrefFolder(PREF_FOLDER_EXPORT, "");
}

}  // namespace

TEST_F(ProjectTest, TheSceneSourceIsItsOwnUndoStepOnlyOutsideATransaction) {
  {
    PresetTransaction presets;
    PresetStore().Current(WFSRC_SCENE)->SetStringValue("Project Name", "Harbour");
    presets.Accept("Name");
  }
  const std::string earlier = scene.GetS(SCENE, SCENE_PRESETS);
  const int steps = scene.UndoCount();
  SaveScenePresets(scene);
  ASSERT_EQ(scene.UndoCount(), steps + 1);
  std::string name;
  ASSERT_TRUE(scene.UndoName(name));
  EXPECT_EQ(name, "Save presets in scene");
  EXPECT_NE(scene.GetS(SCENE, SCENE_PRESETS).find("Harbour"), std::string::npos);
  scene.Undo();
  EXPECT_EQ(scene.GetS(SCENE, SCENE_PRESETS), earlier);

  scene.Begin();
  SaveScenePresets(scene);
  scene.Accept("Outer");
  // The undo above brought the count back to steps, so steps + 1 means that the save inside the
  // transaction joined it and added no step of its own.
  EXPECT_EQ(scene.UndoCount(), steps + 1);
  name.clear();
  ASSERT_TRUE(scene.UndoName(name));
  EXPECT_EQ(name, "Outer");

  // A source whose document is not a preset document keeps what it had.
  {
    const Scene::Unrecorded unrecorded(scene);
    // This is well-formed JSON, so the refusal has to come from what the document contains and not
    // from parsing it.
    scene.PutS("{\"no\": 1}", SCENE, SCENE_PRESETS);
  }
  // While this object lives, the store's scene source reads its document from this scene.
  const ScenePresetBinding binding(scene);
  std::string error;
  EXPECT_FALSE(PresetStore().LoadSource(WFSRC_SCENE, error));
  EXPECT_EQ(error, "Not a Moravelle preset file");
  EXPECT_EQ(ProjectValue("Project Name"), "Harbour");
}

TEST_F(ProjectTest, ANewSceneCarriesItsPresetsBeforeItsFirstSave) {
  for (const char* name : {"Harbour", "Quay"}) {
    PresetTransaction presets;
    PresetStore().Current(WFSRC_SCENE)->SetStringValue("Project Name", name);
    presets.Accept(name);
  }
  // Undoing one of the two changes leaves something both to undo and to redo, so finding both at
  // zero later proves that each was cleared. It also makes "Harbour" the current name, which is
  // why the check below searches for that one.
  PresetStore().Undo();
  ASSERT_GT(PresetStore().UndoCount(), 0);
  ASSERT_EQ(PresetStore().RedoCount(), 1);
  NewScene(scene);
  EXPECT_FALSE(scene.GetS(SCENE, SCENE_PRESETS).empty());
  EXPECT_EQ(scene.GetS(SCENE, SCENE_PRESETS).find("Harbour"), std::string::npos);  // the user's defaults again
  // Writing the presets into the new scene must not leave an undo step behind.
  EXPECT_EQ(scene.UndoCount(), 0);
  // Nor can the old scene's preset steps be undone or redone.
  EXPECT_EQ(PresetStore().UndoCount(), 0);
  EXPECT_EQ(PresetStore().RedoCount(), 0);
}
