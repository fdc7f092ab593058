// The notes editor: a floating window over one note at a time, the scene's edited note. It keeps nothing of its own;
// each change is one undo step, and typing into a note's text continues the step that typing into it made last.
#include "ui/window/notes_editor.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/language/language.h"
#include "core/platform/controls.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/ids/window_control_ids.h"
#include "core/platform/window.h"
#include "scene/items/attributes/note.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/delete_items.h"
#include "scene/items/edited_note.h"
#include "scene/items/other_access.h"
#include "scene/items/scene_access.h"
#include "scene/items/scene_attachment.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "ui/window/commands.h"
#include "ui/window/features.h"
#include "ui/window/floating_dialog.h"
#include "ui/window/main_window.h"
#include "ui/window/scene_window.h"
#include "ui/window/view_state.h"
#include "ui/window/window_messages.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/check_box.h"
#include "widgets/controls/spinner.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/toolkit_host.h"
#include "widgets/tooltip.h"

namespace {

// The frame spinners run from minus this to plus this, which keeps a rounded value well within an
// int.
constexpr double kLastFrame = 1e7;

const DialogTemplate kNotesEditor{IDD_NOTES,
                                  "Notes Editor",
                                  230,
                                  148,
                                  dlg::kPopup | WS_VISIBLE,
                                  {
                                      dlg::Combo(IDC_NOTE_LIST, {7, 7, 130, 12}),
                                      dlg::Button(IDC_NOTE_NEW, "New", {143, 6, 38, 14}),
                                      dlg::Button(IDC_NOTE_DELETE, "Delete", {185, 6, 38, 14}),
                                      dlg::TextArea(IDC_NOTE_TEXT, {7, 25, 216, 58}),
                                      dlg::Check(IDC_NOTE_SHOW, "Shown", {7, 89, 60, 12}),
                                      dlg::Check(IDC_NOTE_STATIONARY, "Stationary", {72, 89, 70, 12}),
                                      dlg::Check(IDC_NOTE_EVERYSHOT, "On every shot", {147, 89, 76, 12}),
                                      dlg::RightLabel("First frame", {7, 108, 46, 12}),
                                      dlg::Spin(IDC_NOTE_START, {56, 108, 50, 12}),
                                      dlg::RightLabel("Last frame", {112, 108, 50, 12}),
                                      dlg::Spin(IDC_NOTE_END, {165, 108, 58, 12}),
                                      dlg::Button(IDC_NOTE_WHOLESHOT, "Whole shot", {7, 127, 60, 14}),
                                  }};
const ControlTipTable kNotesEditorTips{
    "noteseditor",
    {
        {IDC_NOTE_LIST, "The note being edited"},
        {IDC_NOTE_NEW, "Add a note, shown over the whole of the current shot"},
        {IDC_NOTE_DELETE, "Delete the note being edited"},
        {IDC_NOTE_TEXT, "The note's text"},
        {IDC_NOTE_SHOW, "Show the note in the views"},
        {IDC_NOTE_STATIONARY, "Keep the note in place in the window, rather than on the image"},
        {IDC_NOTE_EVERYSHOT, "Show the note on every shot, rather than on the current shot only"},
        {IDC_NOTE_START, "The first frame that shows the note"},
        {IDC_NOTE_END, "The last frame that shows the note"},
        {IDC_NOTE_WHOLESHOT, "Show the note on every frame of the current shot"},
    }};
// The controls that act on an existing note; Refresh disables them when there is none. The list
// and New are left out, because New has to work in a scene without notes.
constexpr int kNoteControls[] = {IDC_NOTE_DELETE,    IDC_NOTE_TEXT,  IDC_NOTE_SHOW, IDC_NOTE_STATIONARY,
                                 IDC_NOTE_EVERYSHOT, IDC_NOTE_START, IDC_NOTE_END,  IDC_NOTE_WHOLESHOT};

HWND g_editor = nullptr;
/// Set while the editor writes its own controls, whose notifications are then not the user's.
bool g_refreshing = false;
/// The newest step that typing made: the note typed into, and the scene's edit serial just after it.
struct TextStep {
  // The null scene matches no real one, so the first keystroke of a session begins a step of its
  // own.
  const MrvI* scene = nullptr;
  Ruid note = 0;
  int serial = -1;
};
TextStep g_textStep;

// Null until WM_INITDIALOG has stored the scene in the window.
MrvI* EditorScene(HWND editor) { return reinterpret_cast<MrvI*>(GetWindowLongPtr(editor, GWLP_USERDATA)); }

/// The first line of a note's text, short enough for the list.
std::string NoteLabel(MrvI& scene, int note) {
  std::string text = Db(scene).GetS(NOTE, note, NOTE_TEXT);
  // Without a line break find_first_of gives npos, and substr then keeps the whole text.
  text = text.substr(0, text.find_first_of("\r\n"));
  // Counts bytes: a line of 41 becomes its first 40 and three dots, while one of exactly 40 stays
  // whole.
  if (text.size() > 40) text = text.substr(0, 40) + "...";
  return std::to_string(Db(scene).Get<int>(NOTE, note, NOTE_NUMBER)) + ": " + text;
}

// Stores the note's unique id rather than its index, because indexes can shift when notes are
// deleted. A negative index stores 0, which EditedNoteIndex takes as no choice and answers with
// the first note.
void Edit(MrvI& scene, int note) { Attached<EditedNote>(scene).id = note >= 0 ? Notes(scene).GetNoteRuid(note) : 0; }

// Runs `change` between Begin and Accept, so that whatever it writes becomes one undo step called
// `name`, and then redraws. The function has finished when Change returns, which is why callers
// can capture their locals by reference.
void Change(MrvI& scene, const char* name, const std::function<void()>& change) {
  Db(scene).Begin();
  change();
  Db(scene).Accept(name);
  Windows(scene).RedrawAll();
}

void SetFrames(MrvI& scene, int note, int start, int end) {
  Change(scene, "Note frames", [&] {
    Db(scene).Put(start, NOTE, note, NOTE_START);
    // The last frame is raised to the first when it lies before it: 50 and 20 are stored as 50 and
    // 50.
    Db(scene).Put(std::max(start, end), NOTE, note, NOTE_END);
  });
}

void AddNote(MrvI& scene) {
  const int shot = Focus(scene).ActiveShot();
  Change(scene, "Add Note", [&] {
    const int note = Notes(scene).AddNote();
    // Without a valid active shot the new note keeps the frames that Notes::AddNote gave it.
    if (shot >= 0 && shot < Db(scene).Count(SHOT)) {
      Db(scene).Put(Shots(scene).GetShotStart(shot), NOTE, note, NOTE_START);
      Db(scene).Put(Shots(scene).GetShotEnd(shot), NOTE, note, NOTE_END);
    }
    Edit(scene, note);
  });
}

void Command(MrvI& scene, HWND editor, int id, int code) {
  Scene& db = Db(scene);
  // Looked up anew for each command, since the edited note may have changed or gone since the last
  // one.
  const int note = EditedNoteIndex(scene);
  switch (id) {
    case IDC_NOTE_LIST:
      // Only a new selection changes the edited note. The row number serves as the note's index,
      // because Refresh fills the list in index order.
      if (code == CBN_SELCHANGE)
        if (const Boxer* list = Boxer::Find(editor, IDC_NOTE_LIST)) Edit(scene, list->current);
      return Windows(scene).RedrawAll();
    case IDC_NOTE_NEW: return AddNote(scene);
    default: break;
  }
  // The commands below need a note; the list and New are dealt with above because they don't.
  if (note < 0) return;
  switch (id) {
    case IDC_NOTE_DELETE: return Change(scene, "Delete note", [&] { DeleteItem(scene, NOTE, note); });
    case IDC_NOTE_TEXT: {
      if (code != EN_CHANGE) return;
      const std::string text = GetDlgItemStr(editor, IDC_NOTE_TEXT);
      // Text equal to what the note already holds would only add an undo step that changes
      // nothing.
      if (text == db.GetS(NOTE, note, NOTE_TEXT)) return;
      // Each keystroke joins the step before it when that step typed into this note and nothing came after it.
      TextStep& step = g_textStep;
      const Ruid id = Notes(scene).GetNoteRuid(note);
      // If typing left the serial at 12 and it is still 12, the keystroke continues that step. If
      // another edit has moved it to 13, or the text belongs to another note or scene, a new step
      // begins.
      if (step.scene == &scene && step.note == id && step.serial == db.EditSerial())
        db.Continue("Edit note text");
      else
        db.Begin();
      db.PutS(text, NOTE, note, NOTE_TEXT);
      db.Accept("Edit note text");
      // The serial has to be read after Accept, so that it stands for the scene with this
      // keystroke in it; the next keystroke compares against it.
      step = {&scene, id, db.EditSerial()};
      return Windows(scene).RedrawAll();
    }
    case IDC_NOTE_SHOW:
    case IDC_NOTE_STATIONARY: {
      const CheckBox* box = Widget::Find<CheckBox>(editor, id);
      const bool show = id == IDC_NOTE_SHOW;
      return Change(scene, show ? "Show note" : "Stationary note",
                    [&] { Db(scene).Put(int(box->IsChecked()), NOTE, note, show ? NOTE_SHOW : NOTE_STATIONARY); });
    }
    case IDC_NOTE_EVERYSHOT: {
      const int shot = Focus(scene).ActiveShot();
      // A stored shot id of 0 means every shot. Without a valid active shot there is no id to tie
      // the note to, so `every` becomes true even when the box is cleared, and that also keeps the
      // lambda below from reading a shot that doesn't exist.
      const bool every = Widget::Find<CheckBox>(editor, id)->IsChecked() || shot < 0 || shot >= db.Count(SHOT);
      return Change(scene, "Note shots", [&] {
        Db(scene).Put<Ruid>(every ? 0 : Db(scene).Get<Ruid>(SHOT, shot, SHOT_RUID), NOTE, note, NOTE_SHOT);
      });
    }
    case IDC_NOTE_WHOLESHOT: {
      const int shot = Focus(scene).ActiveShot();
      // Without a valid active shot the button does nothing.
      if (shot >= 0 && shot < db.Count(SHOT))
        SetFrames(scene, note, Shots(scene).GetShotStart(shot), Shots(scene).GetShotEnd(shot));
      return;
    }
    default: return;
  }
}

/// A frame spinner writes once its value is settled: typed, stepped, or at the end of a drag.
void ConnectFrameSpinner(MrvI& scene, HWND editor, int id) {
  Spinner* spinner = Spinner::Find(editor, id);
  if (!spinner) return;
  spinner->Setup(Spinner::eInteger, false, -kLastFrame, 0, kLastFrame, 1);
  // `scene` is held by reference for as long as the spinner is connected, so it must outlive the
  // dialog. The note isn't captured but looked up at each call, because the editor can move to
  // another note while the spinner stays connected.
  const auto write = [&scene, id](double value) {
    const int note = EditedNoteIndex(scene);
    // Values that Refresh puts into the spinners come from the scene and must not be written back
    // as edits.
    if (g_refreshing || note < 0) return;
    const int frame = int(std::lround(value));
    const int start = id == IDC_NOTE_START ? frame : Db(scene).Get<int>(NOTE, note, NOTE_START);
    const int end = id == IDC_NOTE_END ? frame : Db(scene).Get<int>(NOTE, note, NOTE_END);
    // A value that is already stored, such as a release without a change, makes no undo step.
    if (start == Db(scene).Get<int>(NOTE, note, NOTE_START) && end == Db(scene).Get<int>(NOTE, note, NOTE_END)) return;
    // Keeps the pair in order when one frame passes the other. For a note on 10 to 20, a first
    // frame of 30 gives 20 to 30, the two changing places; a last frame of 5 gives 5 to 5, the
    // first frame being pulled down with it.
    SetFrames(scene, note, std::min(start, end), id == IDC_NOTE_START ? std::max(start, end) : end);
    // Posted rather than called, so that the spinners are rewritten only after this spinner's own
    // handler has returned. The refresh is needed because the other frame may have changed too.
    if (g_editor) PostMessage(g_editor, kMsgRefresh, 0, 0);
  };
  // Values that arrive during a drag are passed over and the release writes the final one, so a
  // whole drag is one undo step.
  Connect(spinner, &Spinner::ValueChanged, [write](double value, bool dragging) {
    if (!dragging) write(value);
  });
  Connect(spinner, &Spinner::Released, [write, spinner] { write(spinner->Value()); });
}

// Copies the edited note's state from the scene into every control. It is called when the editor
// opens, when OpenSceneNoteEditor finds it open already, and through HandleFloatingDialogMessage.
void Refresh(MrvI& scene, HWND editor) {
  Scene& db = Db(scene);
  g_refreshing = true;
  const int note = EditedNoteIndex(scene);
  if (Boxer* list = Boxer::Find(editor, IDC_NOTE_LIST)) {
    list->Clear();
    for (int i = 0; i < db.CountOrZero(NOTE); ++i) list->AddItem(NoteLabel(scene, i));
    // The index is -1 without notes, which leaves the emptied list with nothing selected.
    list->SetCurrent(note);
  }
  for (const int id : kNoteControls) EnableWindow(GetDlgItem(editor, id), note >= 0);
  const auto check = [&](int id, bool on) {
    if (CheckBox* box = Widget::Find<CheckBox>(editor, id)) box->SetChecked(on);
  };
  const auto frame = [&](int id, int value) {
    if (Spinner* spinner = Spinner::Find(editor, id)) spinner->SetValue(value);
  };
  const std::string text = note >= 0 ? db.GetS(NOTE, note, NOTE_TEXT) : "";
  // Only a text that differs is written, so that typing keeps its caret.
  if (GetDlgItemStr(editor, IDC_NOTE_TEXT) != text) SetDlgItemStr(editor, IDC_NOTE_TEXT, text);
  // The test of `note` comes first in these lines so that the database is never read at index -1;
  // without a note the boxes are cleared and the frames show 0.
  check(IDC_NOTE_SHOW, note >= 0 && db.Get<int>(NOTE, note, NOTE_SHOW));
  check(IDC_NOTE_STATIONARY, note >= 0 && db.Get<int>(NOTE, note, NOTE_STATIONARY));
  check(IDC_NOTE_EVERYSHOT, note >= 0 && db.Get<Ruid>(NOTE, note, NOTE_SHOT) == 0);
  frame(IDC_NOTE_START, note >= 0 ? db.Get<int>(NOTE, note, NOTE_START) : 0);
  frame(IDC_NOTE_END, note >= 0 ? db.Get<int>(NOTE, note, NOTE_END) : 0);
  // Any return added above must reset this too, or the editor would go on dropping commands and
  // spinner values.
  g_refreshing = false;
}

INT_PTR NotesEditorProc(HWND editor, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    // Stored before anything else, because messages handled from here on find their scene through
    // it.
    SetWindowLongPtr(editor, GWLP_USERDATA, lParam);
    MrvI& scene = *reinterpret_cast<MrvI*>(lParam);
    g_editor = editor;
    open_adjust(editor, IDD_NOTES);
    // The spinners get their range before Refresh puts the note's frames into them.
    ConnectFrameSpinner(scene, editor, IDC_NOTE_START);
    ConnectFrameSpinner(scene, editor, IDC_NOTE_END);
    OpenFloatingDialog(scene, editor, IDM_LAUNCH_EDITNOTES);
    SetDialogToolTips(kNotesEditorTips, editor);
    Refresh(scene, editor);
    ReportUIEvent(IDD_NOTES, editor, UIEventType::DialogOpened);
    return 1;
  }
  MrvI* scene = EditorScene(editor);
  // Windows sends a dialog some messages before WM_INITDIALOG, WM_SETFONT for one, when there is
  // no scene to work on yet.
  if (!scene) return 0;
  // The text box keeps what is typed; everything else shows the scene again.
  if (message == WM_COMMAND && (g_refreshing || LOWORD(wParam) == IDC_NOTE_TEXT)) {
    // Notifications caused by Refresh's own writes end here, whichever control they come from.
    if (g_refreshing) return 1;
    const UIEventScope report(LOWORD(wParam), editor);
    Command(*scene, editor, LOWORD(wParam), HIWORD(wParam));
    return 1;
  }
  return HandleFloatingDialogMessage(*scene, editor, message, wParam, IDD_NOTES, g_editor, Refresh,
                                     [&](int id, int code) { Command(*scene, editor, id, code); });
}

void RegisterNotesEditor() {
  RegisterCommands({{IDM_LAUNCH_EDITNOTES,
                     [](MrvI& scene) { Windows(scene).OpenNoteEditor(); },
                     {},
                     [](MrvI&) { return NotesEditor() != nullptr; }}});
}
const Feature kNotesEditorFeature(RegisterNotesEditor);

}  // namespace

// IsWindow is asked as well, so that a handle left over from a destroyed window counts as closed.
HWND NotesEditor() { return g_editor && IsWindow(g_editor) ? g_editor : nullptr; }

int EditedNoteIndex(MrvI& scene) {
  if (Db(scene).CountOrZero(NOTE) == 0) return -1;
  const Ruid id = Attached<EditedNote>(scene).id;
  const int note = id != 0 ? SceneWide(scene).FindByUniqueId(NOTE, id) : -1;
  // An id that is no longer found, as after its note was deleted, falls back to the first note
  // just as an id of 0 does. The result is therefore -1 only when the scene has no notes.
  return note >= 0 ? note : 0;
}

void OpenSceneNoteEditor(MrvI& scene, int note) {
  // An index out of range, -1 included, leaves the edited note as it was.
  if (note >= 0 && note < Db(scene).CountOrZero(NOTE)) Edit(scene, note);
  if (const HWND open = NotesEditor()) {
    Refresh(scene, open);
    SetForegroundWindow(open);
    return;
  }
  // The dialog is modeless, so this returns while it stays open; the scene's address reaches
  // WM_INITDIALOG as its lParam.
  CreateDialogIndirectParam(nullptr, &kNotesEditor, MainWindowOf(scene), NotesEditorProc,
                            reinterpret_cast<LPARAM>(&scene));
}

void UpdateSceneNotePanel() {
  // Posting lets the caller finish its own work before the controls are read and written again.
  if (const HWND open = NotesEditor()) PostMessage(open, kMsgRefresh, 0, 0);
}
