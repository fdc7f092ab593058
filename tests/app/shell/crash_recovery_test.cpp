// What a failed check leaves for the next start, and the local crash report.
#include "app/shell/crash_recovery.h"
#include "app/shell/crash_dialog.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <regex>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <clocale>
#include <csignal>
#include <thread>

#include "core/base/files.h"
#include "core/base/folders.h"
#include "core/base/log.h"
#include "core/base/paths.h"
#include "core/base/strings.h"
#include "core/base/version.h"
#include "core/image/img_buffer.h"
#include "core/os/assertion.h"
#include "core/os/file_system.h"
#include "core/platform/application.h"
#include "core/platform/controls.h"
#include "core/platform/ids/shell_control_ids.h"
#include "core/platform/window.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/primitives.h"
#include "scene/items/attributes/extra.h"
#include "scene/items/attributes/light.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/note.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/project/project.h"
#include "support/app/app_test.h"
#include "support/scene/recorded_messages.h"
#include "support/scene/solved_scene.h"
#include "ui/window/window_messages.h"

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Every allocation of this test program passes here. Once a crash is under way, one is a fault of the crash handler:
// the signal may have come inside the allocator, holding its lock, and the handler would wait on it for ever.
namespace {
std::atomic<bool> g_crashUnderWay = false;
[[noreturn]] void AllocatedDuringTheCrash() {
  constexpr char kText[] = "the crash handler allocated\n";
  (void)!write(2, kText, sizeof kText - 1);
  _exit(3);
}
}  // namespace
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* malloc(size_t size) {
  if (g_crashUnderWay.load(std::memory_order_relaxed)) AllocatedDuringTheCrash();
  return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
  if (g_crashUnderWay.load(std::memory_order_relaxed)) AllocatedDuringTheCrash();
  return __libc_calloc(count, size);
}
void* realloc(void* block, size_t size) {
  if (g_crashUnderWay.load(std::memory_order_relaxed)) AllocatedDuringTheCrash();
  return __libc_realloc(block, size);
}
}
#define CRASH_TEST_WATCHES_ALLOCATIONS 1
#endif

namespace {

class CrashRecoveryTest : public AppTest {
 protected:
  std::string SaveSceneAs(const std::string& path) {
    scene().save_file = path;
    EXPECT_TRUE(SaveProject(scene()));
    return path;
  }
  std::string Record() const { return ReadWholeFile(ApplicationFolder() + "/last_crash_file.txt").value_or(""); }
};

TEST_F(CrashRecoveryTest, TheRecoveryCopyLiesBesideTheSceneOrInTheApplicationFolder) {
  SaveSceneAs(folder.File("shot.mvi"));
  EXPECT_EQ(SaveCrashRecoveryFile(scene()), folder.File("shot_recovered.mvi"));
  EXPECT_EQ(Record(), folder.File("shot_recovered.mvi") + "\n");
  EXPECT_NE(GetFileAttributes(folder.File("shot_recovered.mvi")), INVALID_FILE_ATTRIBUTES);

  // A folder that can't be written to falls back to the application folder.
  scene().save_file = folder.File("no such folder/shot.mvi");
  const std::string fallback = SaveCrashRecoveryFile(scene());
  EXPECT_EQ(fallback, ApplicationFolder() + "/crash.mvi");
  EXPECT_EQ(Record(), fallback + "\n");
}

TEST_F(CrashRecoveryTest, TheRecordIsOfferedOnceAndOnlyForAProjectThatIsThere) {
  SaveSceneAs(folder.File("a.mvi"));
  const std::string recovered = SaveCrashRecoveryFile(scene());
  std::string offered;
  EXPECT_EQ(TakeCrashRecoveryFile([&](const std::string& path) { return offered = path, false; }), "");
  EXPECT_EQ(offered, recovered);
  EXPECT_EQ(Record(), "");  // declined, and gone all the same

  for (const std::string& text :
       {folder.Write("b.txt", "x") + "\n", folder.File("missing.mvi") + "\n", std::string(4096, 'a')}) {
    folder.Write("record", text);
    CopyFile(folder.File("record"), ApplicationFolder() + "/last_crash_file.txt", false);
    bool asked = false;
    EXPECT_EQ(TakeCrashRecoveryFile([&](const std::string&) { return asked = true; }), "");
    EXPECT_FALSE(asked);
    EXPECT_EQ(Record(), "");
  }
}

TEST_F(CrashRecoveryTest, TheNextStartOpensTheRecoveredScene) {
  SaveSceneAs(folder.File("job.MVI"));
  const std::string recovered = SaveCrashRecoveryFile(scene());
  const std::string taken = TakeCrashRecoveryFile([](const std::string&) { return true; });
  EXPECT_EQ(taken, recovered);
  Restart({taken});
  ASSERT_NE(scene().ProjectPath(), nullptr);
  EXPECT_EQ(std::string(scene().ProjectPath()), recovered);
  EXPECT_EQ(Record(), "");
}

// A start that names a file opens it and leaves the record; the next start without one offers the recovered work.
TEST_F(CrashRecoveryTest, OnlyAStartWithoutAFileOffersTheRecoveredWork) {
  SaveSceneAs(folder.File("other.mvi"));
  SaveSceneAs(folder.File("job.mvi"));
  const std::string recovered = SaveCrashRecoveryFile(scene());
  std::string asked;
  const drive::MessageBoxAnswerer answerer([&](const std::string& text) {
    asked = text;
    return std::string("Yes");
  });
  Restart({folder.File("other.mvi")});
  EXPECT_EQ(asked, "");
  ASSERT_NE(scene().ProjectPath(), nullptr);
  EXPECT_EQ(std::string(scene().ProjectPath()), folder.File("other.mvi"));
  EXPECT_EQ(Record(), recovered + "\n");

  Restart();
  EXPECT_EQ(asked,
            "Sorry, it looks like you're restarting from a crash. See \"Moravelle Crashed\" in the online help centre "
            "for what to do next.\n\nOpen the crash recovery file? (Save it to a new filename if you keep it.)");
  ASSERT_NE(scene().ProjectPath(), nullptr);
  EXPECT_EQ(std::string(scene().ProjectPath()), recovered);
  EXPECT_EQ(Record(), "");
}

// The question shows the failed check between its two sentences; Return saves first, "Just Stop" does not.
TEST_F(CrashRecoveryTest, TheImminentCrashDialogShowsTheCheckAndAnswersItsButton) {
  const std::string message = ImminentCrashText("holding == 1 \rFile a.cpp Line 3");
  EXPECT_EQ(message,
            "Sorry, imminent crash detected:\rholding == 1 \rFile a.cpp Line 3\r\rWrite file for crash recovery before "
            "halting?");
  std::string shown, buttons;
  drive::WhenShown("Moravelle Imminent Crash", [&](HWND dialog) {
    shown = GetDlgItemStr(dialog, IDC_ASSERT_TEXT);
    buttons = GetDlgItemStr(dialog, IDYES) + "/" + GetDlgItemStr(dialog, IDNO);
    drive::Screenshot(dialog, "imminent_crash");
    drive::Click(GetDlgItem(dialog, IDNO));
  });
  EXPECT_EQ(AskImminentCrash(mainWindow(), message), IDNO);
  EXPECT_EQ(shown, message);
  EXPECT_EQ(buttons, "Save First/Just Stop");
  drive::WhenShown("Moravelle Imminent Crash", [](HWND) { drive::Key(VK_RETURN); });
  EXPECT_EQ(AskImminentCrash(mainWindow(), message), IDYES);
}

TEST_F(CrashRecoveryTest, TheSavedBoxShowsWhereTheCopyIs) {
  EXPECT_EQ(CrashSavedText(folder.File("job_recovered.mvi")), folder.File("job_recovered.mvi"));
  EXPECT_NE(CrashSavedText("").find("could not be saved"), std::string::npos);
}

TEST_F(CrashRecoveryTest, RunningOutOfMemoryFreesTheOldestUndoStepFirst) {
  for (const char* name : {"First", "Second"}) {
    scene().Begin();
    scene().SetObjName(0, name);
    scene().Accept(name);
  }
  ASSERT_EQ(scene().UndoCount(), 2);
  EXPECT_EQ(OnOutOfMemory(), 1);
  EXPECT_EQ(scene().UndoCount(), 1);
  std::string top;
  ASSERT_TRUE(scene().UndoName(top));
  EXPECT_EQ(top, "Second");
  const CrashBreadcrumbRecord culled = CrashBreadcrumbRecords().back();
  EXPECT_EQ(culled.text, "out of RAM, culled");
  EXPECT_EQ(culled.category, "log");
  EXPECT_EQ(culled.level, "info");
  EXPECT_FALSE(culled.error);
}

// A frame too large for memory (a damaged header's dimensions, say) is an empty image: its pixel block is asked for
// once, so the program's out-of-memory handling neither drops undo steps nor halts for it. The run is a batch one,
// where a halt would log rather than wait on its box.
TEST_F(CrashRecoveryTest, AnImageTooLargeForMemoryIsEmptyAndCostsNoUndoStep) {
  for (const char* name : {"First", "Second"}) {
    scene().Begin();
    scene().SetObjName(0, name);
    scene().Accept(name);
  }
  scene().batch = true;
  const std::new_handler before = std::get_new_handler();
  InstallAllocationRetry();
  const ImgPtr image = ImgBuffer::Create(1 << 24, 1 << 24, kDepthFloat);  // 1 PiB
  std::set_new_handler(before);
  ImgDescriptor descriptor;
  EXPECT_FALSE(image->GetDescriptor(&descriptor));
  EXPECT_EQ(image->Width(), 1 << 24);
  EXPECT_EQ(scene().UndoCount(), 2);
}

TEST_F(CrashRecoveryTest, RedactionLeavesNoNameTextGeometryOrPathButTheOpenSceneAlone) {
  scene().Begin();
  scene().SetObjName(0, "Hero camera");
  const int note = scene().AddNote();
  scene().PutS("Meet the client at noon", NOTE, note, NOTE_TEXT);
  scene().PutS("Key light", LITE, scene().NewLight(), LITE_NAME);
  scene().PutS("Door corner", EXTRA, scene().AddExtraPoint(), EXTRA_NAME);
  const int mesh = NewMesh(scene());
  BuildPrimitiveMesh(scene(), mesh, MeshKind::Box, true);
  scene().PutS("/home/me/secret/set.obj", MESH, mesh, MESH_FILENAME);
  scene().PutS("/home/me/plates/hero.0001.exr", SHOT, 0, SHOT_ALPHANAME);
  scene().SetExportFile("/home/me/delivery/hero.fbx");
  scene().PutS("", OBJECT, 0, OBJ_GEO_WEIGHT_FILE);
  scene().PutS("an old stamp", OBJECT, 0, OBJ_GEO_WEIGHT_STAMP);
  scene().Accept("Dress the set");
  const int undoSteps = scene().UndoCount();

  ASSERT_GT(undoSteps, 0);
  WriteRedactedCopy(scene(), folder.File("redacted.mvi"));
  // The scene in memory is the copy now, with no undo step for it.
  EXPECT_EQ(scene().GetS(OBJECT, 0, 0), "Camera01");
  EXPECT_EQ(scene().GetS(NOTE, note, NOTE_TEXT), "redacted note text 1");
  EXPECT_EQ(scene().CountOrZero(MESH, mesh, MESH_VTX), 0);
  EXPECT_EQ(scene().UndoCount(), 0);
  EXPECT_FALSE(scene().IsHolding());

  Scene redacted;
  ASSERT_EQ(redacted.Load(folder.File("redacted.mvi")), Scene::LoadResult::Loaded);
  EXPECT_EQ(redacted.GetS(OBJECT, 0, 0), "Camera01");
  // An object without a weight map gets the stamp of the time of writing.
  EXPECT_NE(redacted.GetS(OBJECT, 0, OBJ_GEO_WEIGHT_STAMP), "an old stamp");
  EXPECT_FALSE(redacted.GetS(OBJECT, 0, OBJ_GEO_WEIGHT_STAMP).empty());
  EXPECT_EQ(redacted.GetS(NOTE, 0, NOTE_TEXT), "redacted note text 1");
  EXPECT_EQ(redacted.GetS(LITE, 0, LITE_NAME), "Light1");
  EXPECT_EQ(redacted.GetS(EXTRA, 0, EXTRA_NAME), "Helper1");
  EXPECT_EQ(redacted.GetS(MESH, 0, MESH_NAME), "Mesh1");
  EXPECT_EQ(redacted.CountOrZero(MESH, 0, MESH_VTX), 0);
  EXPECT_EQ(redacted.GetS(MESH, 0, MESH_FILENAME), "redacted.obj");
  EXPECT_EQ(redacted.GetS(SHOT, 0, SHOT_ALPHANAME), "redacted.exr");
  EXPECT_EQ(redacted.GetS(SCENE, SCENE_EXPFIL), "redacted.fbx");
  EXPECT_EQ(RedactPath("/home/me/plates/shot.0001.exr"), "redacted.exr");
  EXPECT_EQ(RedactPath(""), "");
}

/// A death test's statement runs in a fresh process with a user folder of its own: these point its reports and its
/// log at the parent's folder.
class CrashReportDeathTest : public CrashRecoveryTest {
 protected:
  void SetUp() override {
    CrashRecoveryTest::SetUp();
    // The parent names its folder; the child, which makes another, takes the parent's.
    if (!getenv("CRASH_TEST_TARGET")) setenv("CRASH_TEST_TARGET", reports.Path().c_str(), 1);
  }
  void TearDown() override {
    unsetenv("CRASH_TEST_TARGET");
    CrashRecoveryTest::TearDown();
  }
  void ReportInto(const TempFolder&) {
    setenv("MORAVELLE_USER_FOLDER", getenv("CRASH_TEST_TARGET"), 1);
    Loggia::Install(std::make_unique<Loggia>());
    SetUpCrashReporter();
  }
  TempFolder reports;
};

// The handler writes the report without allocating, in a locale whose messages would be translated (and so
// allocated) as well.
TEST_F(CrashReportDeathTest, AFatalSignalLeavesAReportWithTheLastOperations) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ReportInto(reports);
        AddCrashBreadcrumb("Begin() at the last thing done");
        // Written after the set-up, which deletes a redacted scene left by an earlier run.
        WriteWholeFile(MakePath(LogsFolder(), "analytics.txt"), "usage before the crash\n");
        WriteWholeFile(MakePath(ApplicationFolder(), "redacted_crash.mvi"), "redacted scene");
        setlocale(LC_ALL, "C.UTF-8");
#ifdef CRASH_TEST_WATCHES_ALLOCATIONS
        g_crashUnderWay = true;
#endif
        raise(SIGSEGV);
      },
      testing::KilledBySignal(SIGSEGV), "");
  const std::vector<FolderEntry> entries = ListFolder(reports.File("sentry"), "crash-*.txt");
  ASSERT_FALSE(entries.empty());
  // The release: the version, then the source revision the program was built from.
  const std::regex release("Release: moravelle@" + std::regex_replace(kVersionText, std::regex("\\."), "\\.") +
                           "\\+([0-9a-f]+|unknown)\n");
  // The user as "id" and "username" with the same number, then the session.
  const std::regex identity("\nid: ([0-9a-f]+)\nusername: user_\\1\nsessionID: [0-9a-f]+\n");
  bool found = false;
  for (const FolderEntry& entry : entries) {
    const std::string text = reports.Read("sentry/" + entry.name);
    found |= text.find("Begin() at the last thing done") != std::string::npos &&
             text.find("signal 11 (Segmentation fault)\n") != std::string::npos && std::regex_search(text, identity) &&
             std::regex_search(text, release) &&
             reports.Read("sentry/" + entry.name + ".analytics") == "usage before the crash\n" &&
             reports.Read("sentry/" + entry.name + ".redacted") == "redacted scene";
  }
  EXPECT_TRUE(found);
}

// Once the run has ended and closed the crash reporter, a fault is no crash of that session: it leaves no report.
TEST_F(CrashReportDeathTest, AClosedCrashReporterWritesNoReport) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ReportInto(reports);
        CloseCrashReporter();
        raise(SIGSEGV);
      },
      testing::KilledBySignal(SIGSEGV), "");
  EXPECT_TRUE(ListFolder(reports.File("sentry"), "crash-*.txt").empty());
}

// Wiping the undo history while a dialog span is open is reported at once, without a stack, and the run goes on.
TEST_F(CrashReportDeathTest, FlushingTheHistoryInsideADialogFilesAReport) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ReportInto(reports);
        scene().DialogStart();
        scene().FlushUndo();
        scene().DialogCancel();
        std::_Exit(scene().InDialog() ? 1 : 0);
      },
      testing::ExitedWithCode(0), "");
  const std::vector<FolderEntry> entries = ListFolder(reports.File("sentry"), "event-*.txt");
  ASSERT_EQ(entries.size(), 1u);
  const std::string text = reports.Read("sentry/" + entries[0].name);
  EXPECT_NE(text.find("\ntype: DlgStackError\nvalue: FlushUndo within Dialog: depth 1 dlgstart "), std::string::npos)
      << text;
  EXPECT_EQ(text.find("Stack:"), std::string::npos) << text;
}

/// The names in a folder other than the project's own.
std::vector<std::string> OthersBeside(const TempFolder& folder, const std::string& name) {
  std::vector<std::string> others;
  for (const FolderEntry& entry : ListFolder(folder.Path()))
    if (entry.name != name) others.push_back(entry.name);
  return others;
}

/// Saves once, then under a file-size limit that the next save passes: 0 when that save fails, the earlier file is
/// as it was with nothing beside it, and the scene keeps its changes.
int SaveUnderAFileSizeLimit(MrvI& scene, const TempFolder& projects) {
  const auto messages = RecordedMessages::InstallIn(scene);
  scene.save_file = projects.File("shot.mvi");
  if (!SaveProject(scene, SaveMode::BatchResult)) return 2;
  const std::string earlier = projects.Read("shot.mvi");
  const rlimit limit{rlim_t(earlier.size() + 4096), RLIM_INFINITY};
  setrlimit(RLIMIT_FSIZE, &limit);
  scene.Begin();
  MakeSolvedScene(scene, {.frames = 60, .trackers = 300});
  scene.Accept("Solved scene");
  const int changes = scene.ChangeCount();
  if (SaveProject(scene, SaveMode::BatchResult)) return 3;
  const bool kept = projects.Read("shot.mvi") == earlier && OthersBeside(projects, "shot.mvi").empty();
  return kept && scene.ChangeCount() == changes ? 0 : 4;
}

TEST_F(CrashReportDeathTest, AFileSizeLimitFailsTheSaveAndKeepsTheEarlierFileAndTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const TempFolder projects;
  EXPECT_EXIT(
      {
        ReportInto(reports);
        std::_Exit(SaveUnderAFileSizeLimit(scene(), projects));
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(CrashRecoveryTest, AKillDuringASaveKeepsTheEarlierFileAndTheNextSaveLeavesNoTemporary) {
  scene().Begin();
  MakeSolvedScene(scene(), {.frames = 60, .trackers = 300});
  scene().Accept("Solved scene");
  scene().save_file = folder.File("shot.mvi");
  ASSERT_TRUE(SaveProject(scene(), SaveMode::BatchResult));
  // Killed at once and at later moments of its save, whichever part it has reached; each copy saves to the same
  // file and to a new unique temporary. What lies under the name is always a whole file: the earlier one or a
  // finished later save.
  for (const int microseconds : {0, 200, 1000, 5000, 20000}) {
    const pid_t child = fork();
    if (child == 0) {
      for (;;) {
        if (scene().Save(scene().save_file)) continue;
        WriteWholeFile(folder.File("notes.txt"), std::string(1 << 20, 'n'));
      }
    }
    ASSERT_GT(child, 0);
    usleep(microseconds);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    MrvI read(true);
    EXPECT_EQ(read.Load(folder.File("shot.mvi")), Scene::LoadResult::Loaded) << microseconds;
  }
  // And what a writer killed at the worst moment leaves, whatever the kills above happened to hit.
  const pid_t ended = fork();
  if (ended == 0) std::_Exit(0);
  waitpid(ended, nullptr, 0);
  folder.Write(StringPrintf(".part-%d-0.txt", int(ended)), "half");
  folder.Write("shot.mvi.savetmp", "half");
  ASSERT_TRUE(SaveProject(scene(), SaveMode::BatchResult));
  ASSERT_TRUE(WriteWholeFile(folder.File("notes.txt"), "n"));
  EXPECT_EQ(OthersBeside(folder, "shot.mvi"), std::vector<std::string>{"notes.txt"});
}

TEST_F(CrashReportDeathTest, AFailedCheckInABatchRunStopsWithoutAQuestion) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        ReportInto(reports);
        scene().batch = true;
        scene().Begin();
        AssertFailed("frames_are_sorted");
      },
      "");
  EXPECT_NE(GetFileAttributes(reports.File("redacted_crash.mvi")), INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(reports.Read("Moravelle.log").find("frames_are_sorted"), std::string::npos);
  // The copy for the report holds the last accepted state: the open step was cancelled first, and said so. The check
  // is one breadcrumb, an error one.
  bool cancelled = false;
  for (const FolderEntry& entry : ListFolder(reports.File("sentry"), "crash-*.txt")) {
    const std::string text = reports.Read("sentry/" + entry.name);
    const size_t save = text.find("Sentry save, holding flag 1");
    if (save == std::string::npos || text.find("Canceled undo", save) == std::string::npos) continue;
    cancelled = true;
    const size_t crumbs = text.find("Last operations, oldest first:\n");
    ASSERT_NE(crumbs, std::string::npos) << text;
    size_t named = 0;
    for (size_t at = text.find("frames_are_sorted", crumbs); at != std::string::npos;
         at = text.find("frames_are_sorted", at + 1))
      ++named;
    EXPECT_EQ(named, 1u) << text;
    const size_t check = text.find("\n[error] frames_are_sorted", crumbs);
    ASSERT_NE(check, std::string::npos) << text;
    const size_t lineEnd = text.find('\n', check + 1);
    EXPECT_TRUE(text.substr(0, lineEnd).ends_with(" [type error, category error, level error]")) << text;
  }
  EXPECT_TRUE(cancelled);
}

// "Save First" writes the recovery copy and its record, the box names the copy, and the process then stops on an
// illegal instruction, which the crash report records.
TEST_F(CrashReportDeathTest, SaveFirstKeepsTheWorkAndTheProcessStopsOnAnIllegalInstruction) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string recovered = reports.File("job_recovered.mvi");
  EXPECT_EXIT(
      {
        ReportInto(reports);
        SaveSceneAs(MakePath(getenv("CRASH_TEST_TARGET"), "job.mvi"));
        drive::WhenShown("Moravelle Imminent Crash", [](HWND dialog) { drive::Click(GetDlgItem(dialog, IDYES)); });
        const drive::MessageBoxAnswerer answerer([](const std::string& text) {
          if (text.find("job_recovered.mvi") != std::string::npos) std::fputs("saved box shown\n", stderr);
          return std::string("OK");
        });
        AssertFailed("frames_are_sorted");
      },
      testing::KilledBySignal(SIGILL), "saved box shown");
  EXPECT_EQ(reports.Read("last_crash_file.txt"), recovered + "\n");
  EXPECT_GT(FileLength(recovered), 0);
  bool recorded = false;
  for (const FolderEntry& entry : ListFolder(reports.File("sentry"), "crash-*.txt"))
    recorded |= reports.Read("sentry/" + entry.name).find("Illegal instruction") != std::string::npos;
  EXPECT_TRUE(recorded);
}

TEST_F(CrashReportDeathTest, TheMainWindowHandlesAFailedCheckThatItIsSent) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The main window's message runs the whole handling and then stops the process on the main thread itself: it never
  // answers, so the main thread does not go back to its loop to run messages on the scene the copy was taken of.
  EXPECT_EXIT(
      {
        ReportInto(reports);
        scene().batch = true;
        const std::string text = "cells_are_sorted";
        SendMessage(mainWindow(), WM_ASSERT_ON_MAIN, 0, reinterpret_cast<LPARAM>(text.c_str()));
        std::fputs("the main thread went on\n", stderr);
        _exit(7);
      },
      testing::KilledBySignal(SIGILL), "Check failed: cells_are_sorted");
  EXPECT_NE(reports.Read("Moravelle.log").find("cells_are_sorted"), std::string::npos);
  EXPECT_NE(GetFileAttributes(reports.File("redacted_crash.mvi")), INVALID_FILE_ATTRIBUTES);

  // A check on another thread reaches the main thread through that message while the main thread runs its loop.
  EXPECT_DEATH(
      {
        ReportInto(reports);
        scene().batch = true;
        std::thread([] { AssertFailed("rows_are_sorted"); }).detach();
        RunLoopUntil([] { return false; });
      },
      "");
  EXPECT_NE(reports.Read("Moravelle.log").find("rows_are_sorted"), std::string::npos);
}

// A check that fails while the first one's question is open asks nothing more. One on another thread waits for the
// first handling, which goes on: the question stays until it is answered, and "Save First" still keeps the work. One
// raised on the handling's own thread meanwhile comes back to that handling, which still writes the copy for the
// report, logs the first check and stops on the illegal instruction; the second is neither logged nor filed.
TEST_F(CrashReportDeathTest, ACheckThatFailsWhileTheQuestionIsOpenAsksNothingMore) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string recovered = reports.File("job_recovered.mvi");
  EXPECT_EXIT(
      {
        ReportInto(reports);
        SaveSceneAs(MakePath(getenv("CRASH_TEST_TARGET"), "job.mvi"));
        drive::WhenShown("Moravelle Imminent Crash", [](HWND dialog) {
          static std::atomic<bool> raised = false;
          std::thread([] {
            raised = true;
            AssertFailed("columns_are_sorted");
          }).detach();
          drive::WaitUntil([] { return false; }, 1500);
          if (raised) std::fputs("the question outlived the second check\n", stderr);
          drive::Click(GetDlgItem(dialog, IDYES));
        });
        const drive::MessageBoxAnswerer answerer([](const std::string&) { return std::string("OK"); });
        AssertFailed("frames_are_sorted");
      },
      testing::KilledBySignal(SIGILL), "the question outlived the second check");
  EXPECT_EQ(reports.Read("last_crash_file.txt"), recovered + "\n");
  EXPECT_GT(FileLength(recovered), 0);

  DeleteFile(reports.File("redacted_crash.mvi"));
  for (const FolderEntry& entry : ListFolder(reports.File("sentry"), "crash-*.txt"))
    DeleteFile(reports.File("sentry/" + entry.name));
  EXPECT_EXIT(
      {
        ReportInto(reports);
        drive::WhenShown("Moravelle Imminent Crash", [](HWND) { AssertFailed("rows_are_sorted"); });
        AssertFailed("cells_are_sorted");
      },
      testing::KilledBySignal(SIGILL), "");
  const std::string log = reports.Read("Moravelle.log");
  EXPECT_NE(log.find("cells_are_sorted"), std::string::npos);
  EXPECT_EQ(log.find("rows_are_sorted"), std::string::npos);
  EXPECT_NE(GetFileAttributes(reports.File("redacted_crash.mvi")), INVALID_FILE_ATTRIBUTES);
  bool reported = false;
  for (const FolderEntry& entry : ListFolder(reports.File("sentry"), "crash-*.txt")) {
    const std::string text = reports.Read("sentry/" + entry.name);
    const size_t crumbs = text.find("Last operations, oldest first:\n");
    if (crumbs == std::string::npos || text.find("cells_are_sorted", crumbs) == std::string::npos) continue;
    reported = true;
    EXPECT_NE(text.find("Sentry save, holding flag 0", crumbs), std::string::npos) << text;
    EXPECT_NE(text.find("About to intentionally crash.", crumbs), std::string::npos) << text;
    EXPECT_EQ(text.find("rows_are_sorted", crumbs), std::string::npos) << text;
  }
  EXPECT_TRUE(reported);
}

// With the handler installed but no log, writing the check's text to the log is refused, and that ends the process
// there: it aborts with the log's refusal instead of stopping on the illegal instruction.
TEST_F(CrashReportDeathTest, ACheckWithoutALogEndsOnTheLogsRefusal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ReportInto(reports);
        scene().batch = true;
        Loggia::Install(nullptr);
        AssertFailed("frames_are_sorted");
      },
      testing::KilledBySignal(SIGABRT), "Global Loggia not initialised");
}

}  // namespace
