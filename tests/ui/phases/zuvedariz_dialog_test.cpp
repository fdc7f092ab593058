/*
 * Drives the settings dialog of a ZuveDariz phase through real windows, from the menu command that
 * opens it to the files that a run writes. The tests send the command, let the message loop
 * settle, then find the dialog by a caption built from the selected phase's name. From there they
 * click or type into child controls found by label or id, and read the result back from the scene:
 * parameters, selection, undo count and undo name. Scene edits made by the tests themselves sit
 * between Begin and Accept, and undo counts are taken after them, so that a difference belongs to
 * the dialog alone.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "core/base/files.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "engine/frames/open_shot.h"
#include "engine/phasekinds/phase_kind_numbers.h"
#include "engine/phasekinds/zuvedariz_phase.h"
#include "engine/phases/phase.h"
#include "engine/phases/phase_records.h"
#include "scene/project/project_hooks.h"
#include "support/app/app_test.h"
#include "support/core/shot_renderer.h"
#include "support/windows/window_driver.h"
#include "widgets/controls/spinner.h"
#include "widgets/panels/gui_area.h"
#include "widgets/tooltip_provider.h"

namespace {

// Gives each test a scene with a synthetic shot of six 160x90 frames already open, since the
// phases need footage to run on. The ASSERTs in SetUp are fatal, so gtest skips the test body when
// the shot can't be written or opened.
class ZuveDarizDialogTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    ASSERT_TRUE(CreateDirectories(folder.Path() + "/shot"));
    ASSERT_TRUE(OpenShot(
        scene(), 0, synth::Shot({.width = 160, .height = 90, .frames = 6}).WriteSequence(folder.Path() + "/shot")));
  }
};

// Follows one phase from the command to its output: one usage record, one selected phase, a second
// dialog on a repeated command, then a run that shows a progress window and writes numbered files.
TEST_F(ZuveDarizDialogTest, TheShotCommandMakesOnePhaseAndItsSettingsRunItBehindAProgressBar) {
  std::vector<std::string> records;
  GetProjectHooks().writeUsageRecord = [&](const std::string& name, const ProjectHooks::Properties&) {
    records.push_back(name);
  };
  Send(IDM_SHOT_ZUVEDARIZ);
  drive::Settle();
  // The hook captures the local vector by reference and would outlive it, so it is cleared here.
  // This also keeps the second command below out of the expected count of 1.
  GetProjectHooks().writeUsageRecord = nullptr;
  EXPECT_EQ(std::count(records.begin(), records.end(), "OpenZuvedariz"), 1);
  ASSERT_EQ(SelectedPhaseCount(scene()), 1);
  const int phase = GetSelectedPhase(scene(), 0);
  ASSERT_EQ(GetPhaseKind(scene(), phase), kKindZuveDariz);
  const HWND settings = drive::FindTopLevel("ZuveDariz " + GetPhaseName(scene(), phase) + " Settings");
  ASSERT_TRUE(settings);
  drive::Screenshot(settings, "zuvedariz_settings");
  // A second command makes no second phase, but a second dialog, which shows the same phase.
  Send(IDM_SHOT_ZUVEDARIZ);
  drive::Settle();
  int phases = 0;
  // The comparison adds 0 or 1, so this counts the phases of this kind and ignores others.
  for (int p = 0; p < scene().CountOrZero(PHASE); ++p) phases += GetPhaseKind(scene(), p) == kKindZuveDariz;
  EXPECT_EQ(phases, 1);
  int dialogs = 0;
  // The desktop's first child and its next siblings are the top-level windows. The first dialog
  // matches its own caption, so the expected 2 is that one plus one new one.
  for (HWND window = GetWindow(GetDesktopWindow(), GW_CHILD); window; window = GetWindow(window, GW_HWNDNEXT))
    dialogs += IsWindowVisible(window) && GetWindowText(window) == GetWindowText(settings);
  EXPECT_EQ(dialogs, 2);

  const std::unique_ptr<Phase> made = GetPhase(scene(), phase);
  scene().Begin();
  // The name carries the first frame's number. The run counts up from it, so six frames end at
  // out.0005.png, the file checked at the end of the test.
  made->SetParamString(kZdFileName, folder.File("out.0000.png"));
  scene().Accept("Output");
  // A short run can end within one turn of the loop, so its dialog is watched for before every event.
  const std::string title = "Running ZuveDariz " + GetPhaseName(scene(), phase);
  // Must exist before DoAction starts the run, or a dialog that comes and goes during the call
  // would be missed. The caption is searched for the title rather than compared, so further text
  // around it does no harm.
  drive::Watch shown([&] {
    for (HWND window = GetWindow(GetDesktopWindow(), GW_CHILD); window; window = GetWindow(window, GW_HWNDNEXT))
      if (IsWindowVisible(window) && GetWindowText(window).find(title) != std::string::npos) return true;
    return false;
  });
  made->DoAction(8);
  drive::Settle();
  EXPECT_TRUE(shown.WaitUntilSeen(0));
  EXPECT_TRUE(FileExists(folder.File("out.0005.png")));
}

// A script's run shows its progress over the window the user is working in, here one of its own.
TEST_F(ZuveDarizDialogTest, AScriptsRunShowsItsProgressOverTheActiveWindow) {
  Send(IDM_SHOT_ZUVEDARIZ);
  drive::Settle();
  const std::unique_ptr<Phase> made = GetPhase(scene(), GetSelectedPhase(scene(), 0));
  // The script entry point takes plain parameters instead of a phase, so the phase made by the
  // command serves here as their source.
  const ZuveDarizParams params = ZuveDarizParamsOf(*made);
  // STATIC is a class Windows predefines, so nothing has to be registered. With no parent given,
  // this is an independent top-level window that can be activated and can own the progress dialog.
  const HWND working = CreateWindowEx(0, "STATIC", "Working window", WS_POPUP | WS_VISIBLE | WS_CAPTION, 100, 100, 200,
                                      100, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(working);
  SetActiveWindow(working);
  drive::Settle();
  // Fatal because the owner comparison below means nothing unless this window really is the active
  // one when the run starts.
  ASSERT_EQ(GetActiveWindow(), working);
  HWND owner = nullptr;
  // Records the owner while the progress window still exists, as it can't be asked for once the
  // window is destroyed. The comma expression stores the owner and returns true. If no such window
  // is seen, owner stays null and the comparison with the working window fails.
  drive::Watch progress([&] {
    for (HWND window = GetWindow(GetDesktopWindow(), GW_CHILD); window; window = GetWindow(window, GW_HWNDNEXT))
      if (IsWindowVisible(window) && GetWindowText(window).starts_with("Running ZuveDariz"))
        return owner = GetWindow(window, GW_OWNER), true;
    return false;
  });
  bool messagesShown = false;
  // Nothing settles between this call and the file check, so the run has to be complete when the
  // call returns.
  RunZuveDarizForScript(scene(), params, folder.File("script.0000.png"), "", messagesShown);
  // Only the handle's value is compared afterwards, so the window can go first.
  DestroyWindow(working);
  EXPECT_EQ(owner, working);
  EXPECT_TRUE(FileExists(folder.File("script.0005.png")));
}

TEST_F(ZuveDarizDialogTest, TheSettingsDuplicateStepBetweenAndDeletePhases) {
  Send(IDM_SHOT_ZUVEDARIZ);
  drive::Settle();
  const int first = GetSelectedPhase(scene(), 0);
  const HWND settings = drive::FindTopLevel("ZuveDariz " + GetPhaseName(scene(), first) + " Settings");
  ASSERT_TRUE(settings);
  // Clicks the first direct child with this label and returns at once, so the loop never steps on
  // from a child whose click may have changed the dialog. False means that no child has the label,
  // which the ASSERT around each call turns into a failure.
  const auto click = [&](const char* label) {
    for (HWND child = GetWindow(settings, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      if (GetWindowText(child) == label) return drive::Click(child), drive::Settle(), true;
    }
    return false;
  };
  ASSERT_TRUE(click("Duplicate phase"));
  ASSERT_EQ(SelectedPhaseCount(scene()), 1);
  const int copy = GetSelectedPhase(scene(), 0);
  EXPECT_NE(copy, first);
  // A negative index means that no phase overlaps the copy where it was placed.
  EXPECT_LT(FindOverlappingPhase(scene(), GetPhasePosition(scene(), copy), GetPhaseSize(scene(), copy), copy), 0);
  ASSERT_TRUE(click("Previous phase"));
  EXPECT_EQ(GetSelectedPhase(scene(), 0), first);
  // Two phases exist now and the first is selected. After the deletion one phase must be left, and
  // it must be selected, so that the dialog still has something to show.
  ASSERT_TRUE(click("Delete phase"));
  ASSERT_EQ(SelectedPhaseCount(scene()), 1);
  EXPECT_EQ(GetPhaseKind(scene(), GetSelectedPhase(scene(), 0)), kKindZuveDariz);
  int phases = 0;
  // Counts the entries that still hold something rather than the length of the table, so an
  // emptied entry doesn't count as a phase.
  for (int p = 0; p < scene().CountOrZero(PHASE); ++p) phases += scene().Count(PHASE, p) > 0;
  EXPECT_EQ(phases, 1);
}

// A right click on a frame button goes to the frame it stored.
TEST_F(ZuveDarizDialogTest, ARightClickOnAFrameButtonGoesToItsFrame) {
  Send(IDM_SHOT_ZUVEDARIZ);
  drive::Settle();
  const int phase = GetSelectedPhase(scene(), 0);
  const HWND settings = drive::FindTopLevel("ZuveDariz " + GetPhaseName(scene(), phase) + " Settings");
  ASSERT_TRUE(settings);
  const std::unique_ptr<Phase> made = GetPhase(scene(), phase);
  scene().Begin();
  made->SetParamInt(kZdViewStop, 4);
  scene().Accept("Stop");
  // The current frame differs from the stored 4 so that both mistakes would show: a click that
  // doesn't jump leaves frame 1, and a click that stores the current frame turns the 4 into 1.
  scene().SetFrame(1);
  HWND button = nullptr;
  for (HWND child = GetWindow(settings, GW_CHILD); child && !button; child = GetWindow(child, GW_HWNDNEXT))
    if (GetWindowText(child) == "Set End frame") button = child;
  ASSERT_TRUE(button);
  drive::Click(button, drive::CenterOf(button), drive::Button::Right);
  drive::Settle();
  EXPECT_EQ(scene().CurrentFrame(), 4);
  EXPECT_EQ(made->GetParamInt(kZdViewStop), 4) << "a right click stores nothing";
}

// The distance of Distance mode and the frame of the frame-driven modes are settings of the dialog too: a number
// entered is one undo step that marks the phase to run again. Every control says what it does.
TEST_F(ZuveDarizDialogTest, TheDistanceAndFrameControlAreEditedInTheDialog) {
  Send(IDM_SHOT_ZUVEDARIZ);
  drive::Settle();
  const int phase = GetSelectedPhase(scene(), 0);
  const HWND settings = drive::FindTopLevel("ZuveDariz " + GetPhaseName(scene(), phase) + " Settings");
  ASSERT_TRUE(settings);
  // Finds the label, then the first Spinner among the siblings after it. This relies on the
  // sibling order placing a row's label before its spinner; a row without one would yield the
  // spinner of a later row.
  const auto spinnerAfter = [&](const char* label) -> Spinner* {
    for (HWND child = GetWindow(settings, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      if (GetWindowText(child) != label) continue;
      for (HWND next = GetWindow(child, GW_HWNDNEXT); next; next = GetWindow(next, GW_HWNDNEXT))
        if (Spinner* spinner = Widget::Find<Spinner>(next)) return spinner;
    }
    return nullptr;
  };
  Spinner* distance = spinnerAfter("Distance");
  Spinner* frame = spinnerAfter("Frame control");
  ASSERT_TRUE(distance && frame);
  EXPECT_EQ(AttachedToolTip(distance->window).text,
            "Leading(+) or following(-) distance for Distance mode. This can be animated!");
  scene().Begin();
  // Marked done beforehand so that the later check proves the edit cleared the mark. The undo
  // count is read after this step and doesn't include it.
  SetPhaseDone(scene(), phase, true);
  scene().Accept("Done");
  const int steps = scene().UndoCount();
  double typed = -12.5;
  // The message carries the address of a local double. SendMessage returns only after the window
  // has handled it, so the pointer stays valid; a posted message could be read after the value has
  // changed.
  SendMessage(distance->window, kMsgSpinnerEnter, WPARAM(&typed), 0);
  drive::Settle();
  // The distance can be animated, so it is read at the current frame, where the dialog writes it.
  EXPECT_DOUBLE_EQ(GetPhase(scene(), phase)->GetParamAt(kZdDistance, scene().CurrentFrame()), -12.5);
  EXPECT_EQ(scene().UndoCount(), steps + 1);
  std::string name;
  // Index 0 is the newest undo step.
  ASSERT_TRUE(scene().UndoName(name, 0));
  EXPECT_EQ(name, "Distance") << "the step is named after its row";
  EXPECT_FALSE(IsPhaseDone(scene(), phase));
  typed = 3;
  SendMessage(frame->window, kMsgSpinnerEnter, WPARAM(&typed), 0);
  drive::Settle();
  EXPECT_DOUBLE_EQ(GetPhase(scene(), phase)->GetParamAt(kZdFrame, scene().CurrentFrame()), 3);
  drive::Screenshot(settings, "zuvedariz_distance");
}

// "Set compression" opens the writer's options over the settings dialog; a new text is one step, and OK on the text
// as it stands stores nothing.
TEST_F(ZuveDarizDialogTest, TheCompressionOptionsAreAStepOnlyWhenTheyChange) {
  Send(IDM_SHOT_ZUVEDARIZ);
  drive::Settle();
  const int phase = GetSelectedPhase(scene(), 0);
  const HWND settings = drive::FindTopLevel("ZuveDariz " + GetPhaseName(scene(), phase) + " Settings");
  ASSERT_TRUE(settings);
  scene().Begin();
  // Set before the undo count is read, so this edit's own step isn't counted as one made by the
  // button.
  GetPhase(scene(), phase)->SetParamString(kZdFileName, folder.File("out.mov"));
  scene().Accept("Output");
  HWND button = nullptr;
  for (HWND child = GetWindow(settings, GW_CHILD); child && !button; child = GetWindow(child, GW_HWNDNEXT))
    if (GetWindowText(child) == "Set compression") button = child;
  ASSERT_TRUE(button);
  const int steps = scene().UndoCount();
  // The first OK stores the dialog's text in place of none; the second one finds it unchanged.
  for (int round = 0; round < 2; ++round) {
    HWND owner = nullptr;
    // Registered before the click, which may not return while the options dialog is open. OK is
    // posted rather than sent, so this callback finishes before the dialog acts on it and closes.
    drive::WhenShown("Quicktime Codec and Quality Setting", [&](HWND options) {
      owner = GetWindow(options, GW_OWNER);
      PostMessage(options, WM_COMMAND, IDOK);
    });
    drive::Click(button);
    drive::Settle();
    EXPECT_EQ(owner, settings) << round;
    // The same total holds in both rounds: the first OK adds one step, the second adds none.
    EXPECT_EQ(scene().UndoCount(), steps + 1) << round;
  }
  EXPECT_FALSE(GetPhase(scene(), phase)->GetParamString(kZdCompression).empty());
}

// The two panes are built from the tables registered for them: pane 1 (control 2109) with 20 rows from id 10000,
// pane 2 (control 2308) with 21 rows from id 10100.
TEST_F(ZuveDarizDialogTest, ThePanesAreBuiltFromTheirRegisteredTables) {
  Send(IDM_SHOT_ZUVEDARIZ);
  drive::Settle();
  const int phase = GetSelectedPhase(scene(), 0);
  const HWND settings = drive::FindTopLevel("ZuveDariz " + GetPhaseName(scene(), phase) + " Settings");
  ASSERT_TRUE(settings);
  const GuiArea* pane1 = GuiArea::Find(settings, 2109);
  const GuiArea* pane2 = GuiArea::Find(settings, 2308);
  ASSERT_TRUE(pane1 && pane2);
  EXPECT_EQ(pane1->controls.size(), 20u);
  EXPECT_EQ(pane2->controls.size(), 21u);
  // An id is the pane's first id plus the row counted from 0. Pane 1's 20 rows therefore end at
  // 10019 and pane 2's 21 rows at 10120, so the last row of each is checked.
  const struct {
    int id;
    const char* text;
  } kRows[] = {{10000 + 2, "Set output file"}, {10000 + 19, "Previous phase"}, {10100 + 20, "Run Now!"}};
  // The rows are looked up in the dialog itself, not in the pane: their windows are its direct
  // children, and their ids must not collide between panes.
  for (const auto& row : kRows) EXPECT_EQ(GetWindowText(GetDlgItem(settings, row.id)), row.text) << row.id;
  // The view camera chooser shows the phase's main object.
  const HWND chooser = GetDlgItem(settings, 10000);
  ASSERT_TRUE(chooser);
  // CB_GETCURSEL gives -1 when nothing is chosen, so 0 means that the first entry is selected.
  EXPECT_EQ(SendMessage(chooser, CB_GETCURSEL), 0);
}

// "Set output file" asks over the settings dialog: a cancelled chooser changes nothing, a chosen path is stored as
// one step.
TEST_F(ZuveDarizDialogTest, TheOutputFileIsChosenOverTheDialog) {
  Send(IDM_SHOT_ZUVEDARIZ);
  drive::Settle();
  const int phase = GetSelectedPhase(scene(), 0);
  const std::string title = "ZuveDariz " + GetPhaseName(scene(), phase) + " Settings";
  const HWND settings = drive::FindTopLevel(title);
  ASSERT_TRUE(settings);
  HWND button = nullptr;
  for (HWND child = GetWindow(settings, GW_CHILD); child && !button; child = GetWindow(child, GW_HWNDNEXT))
    if (GetWindowText(child) == "Set output file") button = child;
  ASSERT_TRUE(button);
  const int steps = scene().UndoCount();
  const std::string path = folder.File("removed.0000.png");
  // The cancelled round comes first, while the count should still equal steps; the chosen path
  // then brings it to steps + 1.
  for (const bool choose : {false, true}) {
    std::string owner;
    // The chooser is modal, so its answer is arranged before the click that opens it. The owner's
    // title is read inside the callback, while the chooser is still up.
    drive::WhenModal([&] {
      owner = drive::ModalOwnerTitle();
      EXPECT_TRUE(choose ? drive::ChooseFile(path) : drive::DismissFileChooser());
    });
    drive::Click(button);
    drive::Settle();
    EXPECT_EQ(owner, title) << choose;
    EXPECT_EQ(scene().UndoCount(), steps + (choose ? 1 : 0)) << choose;
  }
  EXPECT_EQ(GetPhase(scene(), phase)->GetParamString(kZdFileName), path);
  std::string name;
  ASSERT_TRUE(scene().UndoName(name, 0));
  EXPECT_EQ(name, "Set output file");
}

// The removal meshes are typed into their field: the names are written, as one step under the row's name, when the
// typing ends.
TEST_F(ZuveDarizDialogTest, TheRemovalMeshesAreTypedIntoTheirField) {
  Send(IDM_SHOT_ZUVEDARIZ);
  drive::Settle();
  const int phase = GetSelectedPhase(scene(), 0);
  const HWND settings = drive::FindTopLevel("ZuveDariz " + GetPhaseName(scene(), phase) + " Settings");
  ASSERT_TRUE(settings);
  HWND field = nullptr;
  for (HWND child = GetWindow(settings, GW_CHILD); child && !field; child = GetWindow(child, GW_HWNDNEXT)) {
    if (GetWindowText(child) != "Removal meshes") continue;
    // The field has no label of its own; it is the sibling right after its label. Setting it also
    // ends the loop.
    field = GetWindow(child, GW_HWNDNEXT);
  }
  ASSERT_TRUE(field);
  // Confirms that the sibling is an edit field before any keys are typed into it.
  ASSERT_EQ(GetClassNameStr(field), "REdit");
  const int steps = scene().UndoCount();
  drive::Click(field);
  // The newline ends the typing and commits the text. The five letters make one undo step
  // together, not one each.
  drive::Type("Crate\n");
  drive::Settle();
  EXPECT_EQ(GetPhase(scene(), phase)->GetParamString(kZdRemovalMeshes), "Crate");
  EXPECT_EQ(scene().UndoCount(), steps + 1);
  std::string name;
  ASSERT_TRUE(scene().UndoName(name, 0));
  EXPECT_EQ(name, "Removal meshes");
}

// Checks that a lock ties a dialog to one phase while the selection moves on, that an unlocked
// second dialog follows the selection, and what a locked dialog shows once its phase is gone.
TEST_F(ZuveDarizDialogTest, ALockedDialogKeepsItsPhaseAndAnotherOneFollowsTheSelection) {
  Send(IDM_SHOT_ZUVEDARIZ);
  drive::Settle();
  const int first = GetSelectedPhase(scene(), 0);
  const std::string firstTitle = "ZuveDariz " + GetPhaseName(scene(), first) + " Settings";
  const HWND locked = drive::FindTopLevel(firstTitle);
  ASSERT_TRUE(locked);
  // Takes the dialog as an argument because two of them, with the same labels, are open later in
  // this test.
  const auto click = [&](HWND dialog, const char* label) {
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      if (GetWindowText(child) == label) return drive::Click(child), drive::Settle(), true;
    }
    return false;
  };
  const int steps = scene().UndoCount();
  ASSERT_TRUE(click(locked, "Lock/unlock to this phase"));
  EXPECT_EQ(GetWindowText(locked), firstTitle + " (locked)");
  EXPECT_EQ(scene().UndoCount(), steps) << "the lock is the dialog's, not the scene's";

  // Duplicating moves the lock to the copy; stepping back selects the first again, which the locked dialog ignores.
  ASSERT_TRUE(click(locked, "Duplicate phase"));
  const int copy = GetSelectedPhase(scene(), 0);
  ASSERT_NE(copy, first);
  const std::string copyTitle = "ZuveDariz " + GetPhaseName(scene(), copy) + " Settings (locked)";
  EXPECT_EQ(GetWindowText(locked), copyTitle);
  ASSERT_TRUE(click(locked, "Previous phase"));
  EXPECT_EQ(GetSelectedPhase(scene(), 0), first);
  EXPECT_EQ(GetWindowText(locked), copyTitle);

  // With the only dialog locked, the command opens a second one, which follows the selection.
  Send(IDM_SHOT_ZUVEDARIZ);
  drive::Settle();
  // The locked dialog now shows the copy's name and the locked suffix, so the first phase's plain
  // title belongs to the new dialog. The comparison below confirms that they are two windows.
  const HWND follower = drive::FindTopLevel(firstTitle);
  ASSERT_TRUE(follower);
  EXPECT_NE(follower, locked);

  // Deleting the locked phase leaves the locked dialog empty, with its controls off.
  scene().Begin();
  DeletePhase(scene(), copy);
  scene().Accept("Delete");
  // The phase was deleted directly in the scene, not by a button of the dialog, so a redraw is
  // requested and settled before the caption and controls are read.
  scene().RedrawAll();
  drive::Settle();
  EXPECT_EQ(GetWindowText(locked), "ZuveDariz Phase Settings");
  // Becomes true only if a "Run Now!" button is still enabled; the other controls aren't looked
  // at.
  bool anyEnabled = false;
  for (HWND child = GetWindow(locked, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    anyEnabled |= GetWindowText(child) == "Run Now!" && IsWindowEnabled(child);
  EXPECT_FALSE(anyEnabled);
  drive::Screenshot(nullptr, "zuvedariz_two_dialogs");
}

}  // namespace
