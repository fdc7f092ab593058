// The batch processor takes queued jobs one after another and goes on after a bad one. Every job that loads is saved
// with what its steps achieved; one whose result can't be written is logged as failed and moved aside, never deleted or
// reported as done.
#include "app/shell/batch_processor.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/base/files.h"
#include "core/base/folders.h"
#include "core/base/paths.h"
#include "core/os/file_system.h"
#include "core/platform/ids/shell_control_ids.h"
#include "core/platform/ids/solver_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/pref_id.h"
#include "core/prefs/prefs.h"
#include "engine/frames/open_shot.h"
#include "engine/roto/splines.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/spline.h"
#include "scene/items/attributes/tracker.h"
#include "scene/project/project.h"
#include "support/app/app_test.h"
#include "support/core/scoped_pref.h"
#include "support/core/shot_renderer.h"
#include "widgets/list_text.h"

namespace {

// Runs the batch processor against temporary folders and judges each run by two things: the log
// lines it emits and the files it leaves. The fixture points the Batch In, Batch Out and Exports
// preferences at its own folders, Queue saves the open scene into Batch In as a job, and Run works
// the queue off and hands back the log. The runner works on the same scene the test uses, so a
// test that wants to check a result loads it from Batch Out first. The window tests go through
// RunBatchWindow instead, and the submission tests send the menu command to the main window.
// Folder preferences must be set before a job is queued or run.
class BatchTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    SetPrefFolder(PREF_FOLDER_BATCHIN, in.Path());
    SetPrefFolder(PREF_FOLDER_BATCHOUT, out.Path());
    SetPrefFolder(PREF_FOLDER_EXPORT, exports.Path());
  }

  /// Queues the open scene with every shot in `mode`.
  void Queue(const std::string& name, BatchMode mode, const std::string& source = {}) {
    // All marks and the batch source go into one undo step. A scene without shots skips the loop
    // and is still queued.
    scene().Begin();
    for (int shot = 0; shot < scene().Count(SHOT); ++shot) scene().Put(int(mode), SHOT, shot, SHOT_RENDER_READY);
    scene().PutS(source, SCENE, SCENE_BATCH_SOURCE);
    scene().Accept("Queue");
    // The save goes to the path in save_file, so this line has to come before SaveProject. It also
    // leaves the open scene named after the job in Batch In.
    scene().save_file = in.File(name);
    // A failed ASSERT here returns from Queue only, not from the test that called it; the test
    // goes on and then fails at its own checks as well.
    ASSERT_TRUE(SaveProject(scene(), SaveMode::BatchSetUp));
  }

  // Returns once RunQueue has come back, with the log in the order it was written. The callback
  // holds a reference to the local list, which is declared before the runner and so outlives it.
  std::vector<std::string> Run() {
    std::vector<std::string> lines;
    BatchRunner runner(scene(), [&](const std::string& line) { lines.push_back(line); });
    runner.RunQueue(true);
    return lines;
  }

  // Matches any part of a line, so a false result means that no line of the whole log contains the
  // text.
  static bool Has(const std::vector<std::string>& lines, std::string_view text) {
    for (const std::string& line : lines)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  // True for a folder as well as for a file, since both have attributes.
  static bool Exists(const std::string& path) { return GetFileAttributes(path) != INVALID_FILE_ATTRIBUTES; }

  // They live as long as the fixture object, which is made anew for each test, so no job or result
  // is carried from one test to the next.
  TempFolder in, out, exports;
};

TEST_F(BatchTest, GoesOnAfterAJobThatCantBeOpened) {
  in.Write("broken.mvi", "not a scene at all");
  Queue("good.mvi", BatchMode::Track);
  const std::vector<std::string> lines = Run();
  EXPECT_TRUE(Has(lines, "Couldn't open broken.mvi, likely missing files"));
  EXPECT_TRUE(Exists(out.File("broken.mvi")));  // moved as it was
  EXPECT_TRUE(Has(lines, "Finished processing good.mvi"));
  EXPECT_TRUE(Exists(out.File("good.mvi")));
  // Both jobs must have left Batch In, the broken one too; one left behind would be found again by
  // the next scan.
  EXPECT_TRUE(ListFolder(in.Path(), "*.mvi").empty());
}

// A job that can't be opened leaves an earlier result of its name in Batch Out as it was, and goes beside it.
TEST_F(BatchTest, AJobThatCantBeOpenedKeepsAnEarlierResultOfItsName) {
  // Takes the name the broken job would be moved to, with different contents, so that the two
  // files can be told apart afterwards.
  out.Write("broken.mvi", "the result of an earlier run");
  in.Write("broken.mvi", "not a scene at all");
  const std::vector<std::string> lines = Run();
  EXPECT_TRUE(Has(lines, "Couldn't open broken.mvi, likely missing files"));
  EXPECT_EQ(ReadWholeFile(out.File("broken.mvi")).value_or(""), "the result of an earlier run");
  // With broken.mvi taken, the job lands under the name with _failed added, its bytes unchanged. A
  // missing file reads as empty here and fails the comparison.
  EXPECT_EQ(ReadWholeFile(out.File("broken_failed.mvi")).value_or(""), "not a scene at all");
  EXPECT_TRUE(ListFolder(in.Path(), "*.mvi").empty());
}

TEST_F(BatchTest, AJobThatCantBeSolvedIsSavedWithTheSolversOwnReport) {
  // A camera with no trackers at all can't be solved.
  Queue("unsolvable.mvi", BatchMode::SolveExport);
  const std::vector<std::string> lines = Run();
  // Looks for the whole line, not a part of it. The position is kept so that the next search
  // covers only what was logged after solving began.
  const auto solving = std::ranges::find(lines, "Solving ...");
  ASSERT_NE(solving, lines.end());
  EXPECT_NE(std::find(solving, lines.end(), "Scene not solved."), lines.end()) << "the solver's lines join the log";
  EXPECT_TRUE(Has(lines, "Done solving"));
  EXPECT_TRUE(Has(lines, "Finished processing unsolvable.mvi"));
  EXPECT_FALSE(Exists(in.File("unsolvable.mvi")));
  EXPECT_TRUE(Exists(out.File("unsolvable.mvi")));
  // A solve without a solution still counts as a finished job: the result is saved under its own
  // name and not set aside as failed.
  EXPECT_FALSE(Exists(out.File("unsolvable_failed.mvi")));
}

TEST_F(BatchTest, TracksAShotStepByStepIntoTrackersThatTheResultKeeps) {
  const synth::Shot footage({.width = 320, .height = 180, .frames = 12});
  ASSERT_TRUE(OpenShot(scene(), 0, footage.WriteSequence(folder.Path())));
  Queue("tracked.mvi", BatchMode::Track);
  const std::vector<std::string> lines = Run();
  // Keeps only the lines that open a stage, each cut at its first comma, so details after the
  // comma don't matter. A line without a comma stays whole, because substr with npos takes
  // everything.
  std::vector<std::string> steps;
  for (const std::string& line : lines)
    if (line.starts_with("Processing") || line.starts_with("Completed") || line.starts_with("Linking") ||
        line.starts_with("Solving") || line.starts_with("Finished"))
      steps.push_back(line.substr(0, line.find(',')));
  // The 12 is the frame count of the footage made above. Comparing the whole list also proves the
  // order, and that no Solving line came in between.
  EXPECT_EQ(steps, (std::vector<std::string>{"Processing frames...", "Completed 12 frames", "Linking ...",
                                             "Finished processing tracked.mvi"}))
      << "a shot only to be tracked is not solved";
  // Loads the saved file in place of the open scene, so the trackers counted next are those the
  // result holds and not ones left in memory.
  ASSERT_TRUE(LoadProject(scene(), out.File("tracked.mvi"), kLoadQuietly));
  EXPECT_GT(scene().Count(TRACKER), 20);
}

TEST_F(BatchTest, EndsAtOnceWhenABatchFolderCantBeMade) {
  folder.Write("plain", "a file where a folder should be");
  // The path leads through a plain file, so the folder can't be created.
  SetPrefFolder(PREF_FOLDER_BATCHOUT, folder.File("plain/out"));
  Queue("waiting.mvi", BatchMode::Track);
  const std::vector<std::string> lines = Run();
  // Must be an ASSERT, as front() on an empty vector is undefined.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "Started scanning.");
  EXPECT_FALSE(Has(lines, "Starting to process"));
  // The job has to stay in Batch In, so that a later run with working folders can still take it.
  EXPECT_TRUE(Exists(in.File("waiting.mvi")));
}

// A job that can't be moved out of Batch In is passed over, not taken again and again; with Batch In and Batch Out one
// folder the run doesn't start.
TEST_F(BatchTest, AJobThatStaysInBatchInIsTakenOnce) {
  in.Write("broken.mvi", "not a scene at all");
  // Folders bearing both names block the move under the job's own name and under the _failed one.
  for (const char* way : {"broken.mvi", "broken_failed.mvi"})
    ASSERT_TRUE(CreateDirectory(out.File(way)));  // in the way of the move
  Queue("good.mvi", BatchMode::Track);
  std::vector<std::string> lines;
  // Builds its own runner instead of calling Run, because the callback has to reach the runner's
  // cancel flag.
  BatchRunner runner(scene(), [&](const std::string& line) {
    lines.push_back(line);
    // Ends the run if the same job were taken over and over, so that the test would fail at the
    // count below and not hang.
    if (lines.size() > 40) runner.cancel = true;
  });
  runner.RunQueue(true);
  EXPECT_EQ(std::ranges::count_if(lines, [](const std::string& line) { return line.starts_with("Couldn't open"); }), 1);
  EXPECT_TRUE(Has(lines, "Couldn't move broken.mvi out of the Batch In folder"));
  EXPECT_TRUE(Has(lines, "Finished processing good.mvi"));
  EXPECT_TRUE(Exists(in.File("broken.mvi")));

  // The added slash spells the same folder differently, so comparing the two preference strings as
  // they stand would not show that they are one folder.
  SetPrefFolder(PREF_FOLDER_BATCHOUT, in.Path() + "/");
  Queue("again.mvi", BatchMode::Track);
  // Replaces the log of the first run, so the checks below see only the second one. broken.mvi is
  // still in Batch In here as well.
  lines = Run();
  EXPECT_FALSE(Has(lines, "Starting to process"));
  EXPECT_TRUE(Has(lines, "Couldn't find or make the batch folders."));
  EXPECT_TRUE(Exists(in.File("again.mvi")));
}

TEST_F(BatchTest, AFailedSaveKeepsTheJob) {
  const ScopedPref besideTheScene(Pref::batchOutMode, 0);
  // With output mode 0 the result goes beside the source scene, here into a folder that doesn't
  // exist, so the save must fail after the job itself has loaded and run.
  Queue("unsaved.mvi", BatchMode::Track, folder.File("no such folder/unsaved.mvi"));
  const std::vector<std::string> lines = Run();
  EXPECT_TRUE(Has(lines, "FAILED processing unsaved.mvi: the result could not be saved"));
  EXPECT_FALSE(Has(lines, "Finished processing"));
  // The job is found in Batch Out although its result was meant for another folder: a failed job
  // is moved there whatever the output mode.
  EXPECT_TRUE(Exists(out.File("unsaved_failed.mvi")));
}

TEST_F(BatchTest, AResultBesideTheSceneKeepsTheEarlierOneAsABackup) {
  const ScopedPref besideTheScene(Pref::batchOutMode, 0);
  // The first pass writes shot_batched.mvi; the second finds it there, renames it to
  // shot_batched.bac and writes a new one. A single pass would leave no backup to check.
  for (int run = 0; run < 2; ++run) {
    Queue("shot.mvi", BatchMode::Track, folder.File("shot.mvi"));
    EXPECT_TRUE(Has(Run(), "Finished processing shot.mvi"));
    // While it ran, and after, the job went by the name of the scene that was submitted.
    EXPECT_EQ(scene().save_file, folder.File("shot.mvi"));
  }
  EXPECT_TRUE(Exists(folder.File("shot_batched.mvi")));
  EXPECT_TRUE(Exists(folder.File("shot_batched.bac")));
  // Each finished job leaves its usage record.
  const std::string usage = ReadWholeFile(MakePath(LogsFolder(), "analytics.txt")).value_or("");
  // The usage file gathers a record for each job, two by now, so the search starts at the last
  // one.
  const size_t record = usage.rfind("BatcherFile: ");
  ASSERT_NE(record, std::string::npos);
  EXPECT_NE(usage.find("BatchType: Solve\nMaskMLInvoked: no\nExport: 0\nElapsedSec: ", record), std::string::npos);
}

TEST_F(BatchTest, AMaskLayerWithoutTheMaskScriptIsReportedAndNotCountedAsMasked) {
  scene().Begin();
  // The layer is created and marked inside the open Begin, so both changes belong to the one step
  // that Accept closes.
  const int layer = NewSpline(scene(), 0, {});
  scene().PutS("{\"kind\": \"MaskML\"}", SPLINE, layer, SPLINE_MLPARAMS);
  scene().Accept("Mark");
  Queue("masked.mvi", BatchMode::Track);
  EXPECT_TRUE(Has(Run(), "Mask ML: the mask script "));
  EXPECT_TRUE(Exists(out.File("masked.mvi")));  // the job itself goes on
  const std::string usage = ReadWholeFile(MakePath(LogsFolder(), "analytics.txt")).value_or("");
  const size_t record = usage.rfind("BatcherFile: ");
  ASSERT_NE(record, std::string::npos);
  // Searching from the last record on keeps the answer of an earlier job from satisfying the
  // check.
  EXPECT_NE(usage.find("MaskMLInvoked: no\n", record), std::string::npos);
}

TEST_F(BatchTest, RendersTheMarkedShotsAndKeepsTheMarkOfOneWithoutAnOutputFile) {
  const synth::Shot footage({.width = 64, .height = 36, .frames = 3});
  ASSERT_TRUE(OpenShot(scene(), 0, footage.WriteSequence(folder.Path())));
  // No render file has been set on the shot yet, so the job has frames to render but nowhere to
  // write them.
  Queue("nofile.mvi", BatchMode::Render);
  const std::vector<std::string> unwritten = Run();
  EXPECT_TRUE(Has(unwritten, "has no file to render to"));
  EXPECT_FALSE(Has(unwritten, "Wrote sequence"));
  EXPECT_TRUE(Has(unwritten, "Finished processing nofile.mvi"));
  ASSERT_TRUE(LoadProject(scene(), out.File("nofile.mvi"), kLoadQuietly));
  // The mark is read from the saved result. Were it cleared, the shot would look rendered although
  // nothing was written.
  EXPECT_EQ(scene().Get<int>(SHOT, 0, SHOT_RENDER_READY), int(BatchMode::Render)) << "still to be rendered";

  // Set here and queued from the menu, the render file is the user's.
  scene().Begin();
  scene().PutS(exports.File("render.0000.png"), SHOT, 0, SHOT_RENDER_FILE);
  // Clears the mark that came back with the loaded result, so that the menu command has to set it
  // itself for the render to happen.
  scene().Put(int(BatchMode::None), SHOT, 0, SHOT_RENDER_READY);
  scene().Accept("Output");
  scene().save_file = folder.File("render.mvi");
  // Mode 1 sends results to Batch Out without asking, so no message box holds up the command
  // below.
  const ScopedPref intoBatchOut(Pref::batchOutMode, 1);
  SendMessage(mainWindow(), WM_COMMAND, IDM_FILE_SUBREND);
  drive::Settle();
  const std::vector<std::string> lines = Run();
  EXPECT_TRUE(Has(lines, "Wrote sequence to " + exports.File("render.0000.png")));
  EXPECT_TRUE(Has(lines, "Finished processing render.mvi"));
  // Three frames numbered from 0000 end at 0002, so this file shows that the whole sequence was
  // written and not just its first frame.
  EXPECT_TRUE(Exists(exports.File("render.0002.png")));
}

// A job that is a project someone sent, queued as it came, doesn't write the file it names: the log says why and
// where to choose one. Nothing is asked in a batch run, which has no dialog to show the file in.
TEST_F(BatchTest, AJobDoesntRenderToTheFileASentProjectNames) {
  const synth::Shot footage({.width = 64, .height = 36, .frames = 3});
  ASSERT_TRUE(OpenShot(scene(), 0, footage.WriteSequence(folder.Path())));
  const TempFolder sender, victims;
  // Write returns the full path, which serves as the render file below and is read again at the
  // end.
  const std::string victim = victims.Write("victim.0000.png", "precious");
  scene().Begin();
  scene().PutS(victim, SHOT, 0, SHOT_RENDER_FILE);
  scene().Accept("Output");
  scene().save_file = sender.File("sent.mvi");
  ASSERT_TRUE(SaveProject(scene()));
  // Saving and loading again is what makes the render file one the project named. Set in the open
  // scene and queued directly, it would count as the user's own choice.
  ASSERT_TRUE(LoadProject(scene(), sender.File("sent.mvi"), kLoadQuietly));
  Queue("sent.mvi", BatchMode::Render);
  const std::vector<std::string> lines = Run();
  EXPECT_TRUE(Has(lines, "ERROR: The render file " + victim + " is the one the project named when it was opened"));
  EXPECT_TRUE(Has(lines, "choose it in Shot > Save Sequence"));
  EXPECT_FALSE(Has(lines, "Wrote sequence"));
  // Checks both ways the render could have touched the folder: the first frame would replace this
  // file, the second would appear as victim.0001.png.
  EXPECT_EQ(ReadWholeFile(victim).value_or(""), "precious");
  EXPECT_FALSE(Exists(victims.File("victim.0001.png")));
}

// A submission needs only Batch In: an Exports folder that can't be made doesn't stop it. It is a "Menu" usage event.
TEST_F(BatchTest, SubmittingNeedsOnlyTheBatchInFolderAndIsAMenuEvent) {
  const synth::Shot footage({.width = 64, .height = 36, .frames = 3});
  ASSERT_TRUE(OpenShot(scene(), 0, footage.WriteSequence(folder.Path())));
  folder.Write("plain", "a file where a folder should be");
  SetPrefFolder(PREF_FOLDER_EXPORT, folder.File("plain/exports"));
  const ScopedPref intoBatchOut(Pref::batchOutMode, 1);
  scene().save_file = folder.File("queued.mvi");
  // Any message box during the submission fails the test and puts its text in the report. The
  // answerer lives to the end of the test, so it also covers the second submission.
  drive::MessageBoxAnswerer answerer([](const std::string& text) -> std::string {
    ADD_FAILURE() << text;
    return "";
  });
  SendMessage(mainWindow(), WM_COMMAND, IDM_FILE_SUBTRK);
  drive::Settle();
  // The scene is named in another folder; the submission puts the job in Batch In under the same
  // file name.
  EXPECT_TRUE(Exists(in.File("queued.mvi")));
  const std::string usage = ReadWholeFile(MakePath(LogsFolder(), "analytics.txt")).value_or("");
  const size_t event = usage.find("\nType: Menu\n");
  ASSERT_NE(event, std::string::npos) << usage;
  // The search starts at the event's Type line, so an Operation logged before it doesn't count.
  EXPECT_NE(usage.find("Operation: SubmitTrack\n", event), std::string::npos) << usage;
  EXPECT_EQ(usage.find("\nMenu: "), std::string::npos) << usage;

  // Without a Batch In folder nothing is queued and nothing is said.
  SetPrefFolder(PREF_FOLDER_BATCHIN, folder.File("plain/in"));
  scene().save_file = folder.File("unqueued.mvi");
  SendMessage(mainWindow(), WM_COMMAND, IDM_FILE_SUBTRK);
  drive::Settle();
  EXPECT_FALSE(Exists(in.File("unqueued.mvi")));
}

TEST_F(BatchTest, SubmitForRenderingMarksTheShotsOfAStereoPairThatTheUserChooses) {
  const synth::Shot footage({.width = 64, .height = 36, .frames = 3});
  ASSERT_TRUE(OpenShot(scene(), 0, footage.WriteSequence(folder.Path())));
  scene().Begin();
  // A new camera brings a shot of its own, which becomes the right eye. The next lines give it the
  // frame count and range of the left one.
  const int right = scene().GetObjShot(scene().NewCamera());
  scene().SetShotFrameCount(right, 3);
  scene().SetShotStart(right, scene().GetShotStart(0));
  scene().SetShotEnd(right, scene().GetShotEnd(0));
  scene().Put(STEREO_LEFT, SHOT, 0, SHOT_STEREO);
  scene().Put(STEREO_RIGHT, SHOT, right, SHOT_STEREO);
  scene().SetActiveObject(0);
  scene().Accept("Stereo pair");
  scene().save_file = folder.File("pair.mvi");
  // Reads the mark as it is before any submission, so the later checks compare with the real
  // starting value instead of an assumed one.
  const int unmarked = scene().Get<int>(SHOT, right, SHOT_RENDER_READY);
  std::vector<std::string> asked;
  // Answers the stereo question with `eyes`, the first question of where results go with No (the BatchOut folder),
  // and an existing job's with `overwrite`.
  const auto submit = [&](const char* eyes, const char* overwrite = "OK") {
    drive::MessageBoxAnswerer answerer([&](const std::string& text) -> std::string {
      // Twenty characters are enough to tell the questions apart: "Output left and right
      // sequences?" is kept as "Output left and righ".
      asked.push_back(text.substr(0, 20));
      if (text == "Output left and right sequences?") return eyes;
      if (text.starts_with("Would you like the output file")) return "No";
      if (text == "Batch job pair already exists, overwrite?") return overwrite;
      return "";
    });
    SendMessage(mainWindow(), WM_COMMAND, IDM_FILE_SUBREND);
    drive::Settle();
  };

  // Starts with -1, no choice made yet, so the first submission has to ask where results go. The
  // No given there turns it into 1.
  const ScopedPref askFirst(Pref::batchOutMode, -1);
  submit("Cancel");
  EXPECT_FALSE(Exists(in.File("pair.mvi")));
  // The preference is stored even though this submission was cancelled at the stereo question.
  EXPECT_EQ(PrefInt(Pref::batchOutMode), 1) << "the answer is kept";
  // Drops the questions of the cancelled attempt, so the list checked below holds those of the
  // second submission alone.
  asked.clear();
  submit("No");
  ASSERT_TRUE(Exists(in.File("pair.mvi")));
  EXPECT_EQ(asked, std::vector<std::string>{"Output left and righ"}) << "asked where results go only once";
  EXPECT_EQ(scene().Get<int>(SHOT, 0, SHOT_RENDER_READY), int(BatchMode::Render));
  EXPECT_EQ(scene().Get<int>(SHOT, right, SHOT_RENDER_READY), unmarked);
  // Taken after the successful submission. The one declined at the overwrite question must add no
  // undo step and no mark.
  const int steps = scene().UndoCount();
  submit("Yes", "Cancel");
  EXPECT_EQ(scene().Get<int>(SHOT, right, SHOT_RENDER_READY), unmarked) << "an existing job is kept when asked to";
  EXPECT_EQ(scene().UndoCount(), steps);
  // Uses the default OK for the overwrite question, since pair.mvi is still in Batch In from the
  // earlier submission. Yes to the stereo question marks the right shot too.
  submit("Yes");
  EXPECT_EQ(scene().Get<int>(SHOT, right, SHOT_RENDER_READY), int(BatchMode::Render));
  EXPECT_EQ(UndoName(), "Mark ready for render");
}

TEST_F(BatchTest, TheBatchWindowWorksUntilToldToStop) {
  Queue("good.mvi", BatchMode::Track);
  std::string firstLine, lastLine;
  // Has to be set up before RunBatchWindow, which doesn't return until the window is closed; these
  // steps run while it is open.
  drive::WhenModal([&] {
    HWND window = drive::FindTopLevel("Moravelle Batch Handling");
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(window, IDC_BATCH_CLOSE)));
    // The result appearing in Batch Out is the sign that the only job is done and the window is
    // between jobs.
    EXPECT_TRUE(drive::WaitUntil([&] { return Exists(out.File("good.mvi")); }));
    // Between jobs nothing is under way that "Stop Now" could stop, so it asks nothing.
    int asked = 0;
    {
      // The comma expression counts the question and then yields Cancel as the answer.
      const drive::MessageBoxAnswerer answer([&](const std::string&) { return ++asked, "Cancel"; });
      drive::Click(GetDlgItem(window, IDC_BATCH_STOPACTIVE));
      drive::Settle();
    }
    EXPECT_EQ(asked, 0);
    // A shutdown that was called off leaves it scanning.
    SendMessage(window, WM_ENDSESSION, FALSE, 0);
    drive::Settle();
    // Close stays disabled for as long as the window scans, so a disabled button here shows that
    // scanning goes on.
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(window, IDC_BATCH_CLOSE)));
    drive::Click(GetDlgItem(window, IDC_BATCH_STOPSCAN));
    // Wait for this before reading the log: once Close is enabled the scan has ended, and the last
    // row is its closing line.
    EXPECT_TRUE(drive::WaitUntil([&] { return IsWindowEnabled(GetDlgItem(window, IDC_BATCH_CLOSE)); }));
    const int lines = int(SendMessage(GetDlgItem(window, IDC_CRK_LIST), LB_GETCOUNT));
    // The texts are copied into variables outside the lambda, because the list is gone once the
    // window closes.
    firstLine = GetListItemText(window, IDC_CRK_LIST, 0);
    lastLine = GetListItemText(window, IDC_CRK_LIST, lines - 1);
    // A larger window gives the log the room; the buttons keep to the corners.
    const RECT list = GetRectInParent(GetDlgItem(window, IDC_CRK_LIST));
    const RECT close = GetRectInParent(GetDlgItem(window, IDC_BATCH_CLOSE));
    const RECT copy = GetRectInParent(GetDlgItem(window, IDC_BATCH_COPYLOG));
    const RECT frame = GetRectInParent(window);
    // Grows the window by 100 across and 60 down. The log must take up all of it, Close must move
    // 100 to the right, and Copy Log must keep its left edge and move 60 down.
    MoveWindow(window, frame.left, frame.top, frame.Width() + 100, frame.Height() + 60);
    drive::Settle();
    const RECT grown = GetRectInParent(GetDlgItem(window, IDC_CRK_LIST));
    EXPECT_EQ(grown.Width(), list.Width() + 100);
    EXPECT_EQ(grown.Height(), list.Height() + 60);
    EXPECT_EQ(GetRectInParent(GetDlgItem(window, IDC_BATCH_CLOSE)).left, close.left + 100);
    EXPECT_EQ(GetRectInParent(GetDlgItem(window, IDC_BATCH_COPYLOG)).left, copy.left);
    EXPECT_EQ(GetRectInParent(GetDlgItem(window, IDC_BATCH_COPYLOG)).top, copy.top + 60);
    // Closing the window lets RunBatchWindow return, and only then are the two log lines checked.
    drive::Click(GetDlgItem(window, IDC_BATCH_CLOSE));
  });
  RunBatchWindow(scene());
  EXPECT_TRUE(firstLine.ends_with(": Started scanning.")) << firstLine;
  EXPECT_TRUE(lastLine.ends_with(": Stopped scanning.")) << lastLine;
}

// A job whose footage has gone is still processed, and the batch window says which files it could not find.
TEST_F(BatchTest, TheBatchWindowLogsTheFilesAJobCantFind) {
  // Held by pointer so that the footage can be deleted in the middle of the test, while the
  // fixture's own folders stay.
  auto footageFolder = std::make_unique<TempFolder>();
  const synth::Shot footage({.width = 64, .height = 36, .frames = 3});
  ASSERT_TRUE(OpenShot(scene(), 0, footage.WriteSequence(footageFolder->Path())));
  Queue("lost.mvi", BatchMode::None);
  // The order matters: the shot is opened and queued while its images exist, and they vanish
  // before the job is loaded.
  footageFolder.reset();
  std::vector<std::string> log;
  drive::WhenModal([&] {
    HWND window = drive::FindTopLevel("Moravelle Batch Handling");
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(drive::WaitUntil([&] { return Exists(out.File("lost.mvi")); }));
    drive::Click(GetDlgItem(window, IDC_BATCH_STOPSCAN));
    EXPECT_TRUE(drive::WaitUntil([&] { return IsWindowEnabled(GetDlgItem(window, IDC_BATCH_CLOSE)); }));
    // Copies every row while the window is still open. The count is read once, which is enough as
    // scanning has stopped.
    for (int i = 0, count = int(SendMessage(GetDlgItem(window, IDC_CRK_LIST), LB_GETCOUNT)); i < count; ++i)
      log.push_back(GetListItemText(window, IDC_CRK_LIST, i));
    drive::Click(GetDlgItem(window, IDC_BATCH_CLOSE));
  });
  RunBatchWindow(scene());
  EXPECT_TRUE(std::ranges::any_of(log, [](const std::string& line) {
    // The line is matched at both ends of the message because the path of the missing file stands
    // between them.
    return line.find(": Warning: file ") != std::string::npos && line.ends_with(" not found, unavailable.");
  })) << testing::PrintToString(log);
  EXPECT_TRUE(Has(log, "Finished processing lost.mvi"));
}

// The stamp keeps its English names and its 24 characters whatever the locale.
TEST(BatchLog, StampsLinesWithTheTimeInTwentyFourCharacters) {
  std::tm time{};
  // tm counts years from 1900, months from 0 and weekdays from Sunday as 0, so these values are
  // Sunday, 4 January 2026.
  time.tm_year = 2026 - 1900, time.tm_mon = 0, time.tm_mday = 4, time.tm_wday = 0;
  time.tm_hour = 7, time.tm_min = 5, time.tm_sec = 9;
  // The one-digit day is padded with a space, not a zero, which keeps the stamp at 24 characters.
  EXPECT_EQ(BatchTimeStamp(time), "Sun Jan  4 07:05:09 2026");
  time.tm_mon = 11, time.tm_mday = 30, time.tm_wday = 3, time.tm_hour = 23;
  EXPECT_EQ(BatchTimeStamp(time), "Wed Dec 30 23:05:09 2026");
  const std::string line = BatchLogLine(std::string(5000, 'x'));
  // An overlong line is cut to 4095 characters in all. The stamp takes 24 and the separator 2, so
  // 4069 of the 5000 letters fit.
  EXPECT_EQ(line.size(), 4095u);
  EXPECT_EQ(line.substr(24, 2), ": ");
}

}  // namespace
