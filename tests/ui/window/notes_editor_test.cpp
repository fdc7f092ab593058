// The notes editor, opened from Launch > Panels > Notes Editor and used with the mouse and keys.
#include "ui/window/notes_editor.h"

#include <gtest/gtest.h>

#include "core/base/files.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/ids/window_control_ids.h"
#include "core/platform/window.h"
#include "scene/items/attributes/note.h"
#include "script/driver/run_script.h"
#include "support/app/app_test.h"
#include "ui/window/commands.h"
#include "widgets/controls/boxer.h"

namespace {

// Every test here starts with a 20-frame shot, frames 0 to 19, and two notes: index 0 holds
// "first" and index 1 holds "second".
class NotesEditorTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    SetShotLength(20);
    scene().Begin();
    // AddNote makes the note and hands back its index, which PutS then uses to fill in the text.
    for (const char* text : {"first", "second"}) scene().PutS(text, NOTE, scene().AddNote(), NOTE_TEXT);
    scene().Accept("Notes");
  }
  HWND Open() {
    Send(IDM_LAUNCH_EDITNOTES);
    return NotesEditor();
  }
  // The editor is looked up again on each call, so this follows whichever one is open at that
  // moment.
  HWND Control(int id) const { return GetDlgItem(NotesEditor(), id); }
  std::string Text(int note) const { return scene().GetS(NOTE, note, NOTE_TEXT); }
};

TEST_F(NotesEditorTest, OpensOnTheFirstNoteWithoutAStepAndShowsItsCheckMark) {
  // Counted before the editor opens, so the comparison further down shows that opening adds
  // nothing to undo.
  const int steps = scene().UndoCount();
  EXPECT_FALSE(IsCommandChecked(scene(), IDM_LAUNCH_EDITNOTES));
  const HWND editor = Open();
  ASSERT_TRUE(editor);
  EXPECT_TRUE(IsCommandChecked(scene(), IDM_LAUNCH_EDITNOTES));
  EXPECT_EQ(GetWindowText(Control(IDC_NOTE_TEXT)), "first");
  EXPECT_EQ(Boxer::Find(editor, IDC_NOTE_LIST)->current, 0);
  EXPECT_EQ(scene().UndoCount(), steps);
  // Asked for a note, the open editor turns to it.
  scene().OpenNoteEditor(1);
  EXPECT_EQ(NotesEditor(), editor);
  EXPECT_EQ(GetWindowText(Control(IDC_NOTE_TEXT)), "second");
  drive::CloseWindow(editor);
  drive::Settle();
  EXPECT_FALSE(NotesEditor());
  EXPECT_FALSE(IsCommandChecked(scene(), IDM_LAUNCH_EDITNOTES));
}

TEST_F(NotesEditorTest, TypingIsOneStepAndUndoTakesItBack) {
  ASSERT_TRUE(Open());
  drive::Click(Control(IDC_NOTE_TEXT));
  // Ctrl+End puts the caret behind the existing text, so the typing extends "first" instead of
  // landing wherever the click fell.
  drive::Key(VK_END, drive::kControl);
  drive::Type(" note");
  drive::Settle();
  EXPECT_EQ(Text(0), "first note");
  EXPECT_EQ(UndoName(), "Edit note text");
  // Five characters were typed, yet a single undo has to remove them all.
  Send(IDM_EDIT_UNDO);
  EXPECT_EQ(Text(0), "first");
  EXPECT_EQ(Text(1), "second");
}

TEST_F(NotesEditorTest, TypingIntoAnotherNoteIsAStepOfItsOwn) {
  const HWND editor = Open();
  ASSERT_TRUE(editor);
  const auto typeInto = [&](int note, std::string_view text) {
    Boxer::Find(editor, IDC_NOTE_LIST)->SetCurrent(note);
    // The notification is sent by hand after SetCurrent, so the editor handles the change as it
    // would a pick from the list.
    SendMessage(editor, WM_COMMAND, MAKEWPARAM(IDC_NOTE_LIST, CBN_SELCHANGE), 0);
    drive::Settle();
    drive::Click(Control(IDC_NOTE_TEXT));
    drive::Key(VK_END, drive::kControl);
    drive::Type(text);
    drive::Settle();
  };
  const int steps = scene().UndoCount();
  typeInto(0, " one");
  typeInto(1, " two");
  typeInto(0, "!");
  EXPECT_EQ(Text(0), "first one!");
  EXPECT_EQ(Text(1), "second two");
  // The first and third runs both go to note 0, but the visit to note 1 between them keeps them
  // from merging, which makes three steps.
  EXPECT_EQ(scene().UndoCount(), steps + 3);
  Send(IDM_EDIT_UNDO);
  EXPECT_EQ(Text(0), "first one");
  EXPECT_EQ(Text(1), "second two");
  Send(IDM_EDIT_UNDO);
  EXPECT_EQ(Text(0), "first one");
  EXPECT_EQ(Text(1), "second");
  // After an undo, typing makes a new step rather than joining the one now on top.
  typeInto(0, "?");
  // Three steps less two undos leaves one, and the new typing adds another, hence steps + 2.
  EXPECT_EQ(scene().UndoCount(), steps + 2);
  Send(IDM_EDIT_UNDO);
  EXPECT_EQ(Text(0), "first one");
}

TEST_F(NotesEditorTest, ButtonsAndChecksChangeTheEditedNote) {
  ASSERT_TRUE(Open());
  drive::Click(Control(IDC_NOTE_SHOW));
  EXPECT_EQ(scene().Get<int>(NOTE, 0, NOTE_SHOW), 0);
  EXPECT_EQ(UndoName(), "Show note");
  drive::Click(Control(IDC_NOTE_WHOLESHOT));
  EXPECT_EQ(scene().Get<int>(NOTE, 0, NOTE_START), 0);
  // The last frame of a 20-frame shot is 19, as frames count from 0.
  EXPECT_EQ(scene().Get<int>(NOTE, 0, NOTE_END), 19);

  drive::Click(Control(IDC_NOTE_NEW));
  ASSERT_EQ(scene().CountOrZero(NOTE), 3);
  // The new note takes index 2 and becomes the edited one, so the Delete click below removes it
  // and not one of the first two.
  EXPECT_EQ(EditedNoteIndex(scene()), 2);
  EXPECT_EQ(scene().Get<int>(NOTE, 2, NOTE_END), 19) << "a new note is shown over the whole shot";
  EXPECT_EQ(UndoName(), "Add Note");
  drive::Click(Control(IDC_NOTE_DELETE));
  EXPECT_EQ(scene().CountOrZero(NOTE), 2);
  EXPECT_EQ(UndoName(), "Delete note");
}

// The script's note goes to the editor through the menu command, which brings the open editor to the front; a closed
// editor stays closed, and an id that no note has leaves the editor where it was.
TEST_F(NotesEditorTest, AScriptTurnsTheOpenEditorToANote) {
  const std::string path = folder.Path() + "/edit_note.tsl";
  // A failed ASSERT leaves just this lambda; the test itself goes on. Settling lets the command
  // raised by the script be handled before anything is checked.
  const auto editNote = [&](const std::string& id) {
    ASSERT_TRUE(WriteWholeFile(path, "Scene.editNoteID = \"" + id + "\""));
    ASSERT_TRUE(RunScriptFile(scene(), path));
    drive::Settle();
  };
  editNote(std::to_string(scene().GetNoteRuid(1)));
  EXPECT_FALSE(NotesEditor());

  const HWND editor = Open();
  ASSERT_TRUE(editor);
  // The script ran while the editor was closed, yet its choice was kept: the editor now opens on
  // note 1.
  EXPECT_EQ(GetWindowText(Control(IDC_NOTE_TEXT)), "second");
  // With the main window in front, the foreground check below can pass only if the script's
  // command raises the editor.
  SetForegroundWindow(mainWindow());
  editNote(std::to_string(scene().GetNoteRuid(0)));
  EXPECT_EQ(EditedNoteIndex(scene()), 0);
  EXPECT_EQ(GetWindowText(Control(IDC_NOTE_TEXT)), "first");
  EXPECT_EQ(GetForegroundWindow(), editor);

  SetForegroundWindow(mainWindow());
  editNote("12345");
  EXPECT_EQ(GetForegroundWindow(), mainWindow());
  EXPECT_EQ(GetWindowText(Control(IDC_NOTE_TEXT)), "first");
}

}  // namespace
