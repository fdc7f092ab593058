// The image-list editor dialog. The working list is written after every edit; a second copy, read when the dialog
// opens and never changed, is what Cancel writes back.

#include "ui/shot/image_list_editor.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "core/base/files.h"
#include "core/language/language.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/controls.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/shot_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "engine/frames/matte_services.h"
#include "engine/frames/open_shot.h"
#include "engine/frames/shot_reload.h"
#include "engine/preprocess/prep_settings.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/interface_state.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "ui/window/main_window.h"
#include "ui/window/scene_window.h"
#include "ui/window/view_state.h"
#include "ui/window/window_messages.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/lists/lister.h"
#include "widgets/toolkit_host.h"

namespace {

constexpr const char* kCaption = "Moravelle Image Sequence Editor";
constexpr std::string_view kImageFiles = "*.bmp;*.cin;*.dpx;*.exr;*.jpg;*.jpeg;*.png;*.sgi;*.rgb;*.tga;*.tif;*.tiff";

const DialogTemplate kImageListEditor{
    IDD_IFLEDIT,
    "Image Sequence Editor",
    240,
    200,
    dlg::kResizable,
    {
        dlg::List(IDC_IFLIST, {7, 7, 170, 162})
            .Tip("The images of the list in their order; Delete removes the selected one"),
        dlg::DefButton(IDOK, "OK", {183, 7, 50, 14}).Tip("Keep the edited list"),
        dlg::Button(IDCANCEL, "Cancel", {183, 25, 50, 14}).Tip("Put the list and the shot back as they were"),
        dlg::Button(IDC_IFLADD, "Add...", {16, 177, 50, 14}).Tip("Add images after the selected one"),
        dlg::Button(IDC_IFLMOVEUP, "Move Up", {70, 177, 50, 14}).Tip("Move the selected image one place earlier"),
        dlg::Button(IDC_IFLMOVEDOWN, "Move Down", {124, 177, 50, 14}).Tip("Move the selected image one place later"),
    }};

constexpr int kFollowRight = kAnchorLeft | kAnchorRight;
constexpr int kFollowBottomCentred = kAnchorHalfLeft | kAnchorHalfRight | kAnchorTop | kAnchorBottom;

struct Anchors {
  AnchorRecord records[6] = {{IDOK, kFollowRight},
                             {IDCANCEL, kFollowRight},
                             {IDC_IFLIST, kAnchorRight | kAnchorBottom},
                             {IDC_IFLADD, kFollowBottomCentred},
                             {IDC_IFLMOVEUP, kFollowBottomCentred},
                             {IDC_IFLMOVEDOWN, kFollowBottomCentred}};
  void Apply(HWND dialog) {
    for (AnchorRecord& record : records) AnchorControl(record, dialog);
  }
};

// Lives on the stack of EditList while the modal dialog runs; the session is borrowed, so EditList
// sees the reader's edits once the dialog has closed.
struct DialogState {
  IFLEditSession& session;
  Anchors anchors;
};

// Null before WM_INITDIALOG has stored the pointer and after WM_DESTROY has cleared it; DlgProc
// tests for that.
DialogState* StateOf(HWND dialog) { return reinterpret_cast<DialogState*>(GetWindowLongPtr(dialog, GWLP_USERDATA)); }

void Warn(HWND owner, const char* text) {
  MessageBox(owner, Translate(text), Translate(kCaption), MB_OKCANCEL | MB_ICONWARNING);
}

// Row i shows entry i, and the rest of the dialog uses the selected row as entry and frame number,
// so rows must not be sorted or skipped. LB_SETCURSEL sends no LBN_SELCHANGE, so callers that
// select a row move the shown frame themselves.
void FillList(HWND list, const IFLReader& reader, int selected = -1) {
  SendMessage(list, LB_RESETCONTENT);
  for (int i = 0; i < reader.FrameCount(); ++i) SendMessage(list, LB_ADDSTRING, 0, reader.Entry(i).name.c_str());
  if (selected >= 0) SendMessage(list, LB_SETCURSEL, selected);
}

// LB_GETCURSEL gives LB_ERR, which is -1, when no row is selected.
int Selection(HWND list) { return int(SendMessage(list, LB_GETCURSEL)); }

/// The shot takes the list's length as one undo step, reopens, and shows `frame`; the time bar spans the shot again.
void FollowList(IFLEditSession& session, const char* stepName, int frame) {
  // A list edited before its shot exists has shot -1, so there is nothing in the scene to bring
  // into line.
  if (session.shot < 0) return;
  MrvI& scene = session.scene;
  const int count = session.reader.FrameCount();
  Db(scene).Begin();
  // Frames count from 0: five images give a last frame of 4 and a frame count of 5.
  Db(scene).Put(int32_t(count - 1), SHOT, session.shot, SHOT_END);
  UiState(scene).playEnd = count - 1;
  Db(scene).Put(count, SHOT, session.shot, SHOT_FRAMECNT);
  Db(scene).Accept(Translate(stepName));
  FlushShot(scene, session.shot);
  Focus(scene).SetFrame(frame);
  MainWindowState& window = WindowState(scene);
  const int active = Focus(scene).ActiveShot();
  if (window.timeBarWindow && active >= 0 && active < Db(scene).Count(SHOT)) {
    const int start = Db(scene).Get<int>(SHOT, active, SHOT_START);
    const int end = Db(scene).Get<int>(SHOT, active, SHOT_END);
    const RECT client = GetClientRect(window.timeBarWindow);
    // Frames 10 to 14 in a bar 500 pixels wide give 500 / 5 = 100 pixels per frame and an offset
    // of -1000, which brings frame 10 to the left edge. The std::max keeps the divisor at 1 or
    // more; a range from 0 to -1 would otherwise make it 0.
    window.timeBarPixelsPerFrame = double(client.right - client.left) / std::max(1, end - start + 1);
    window.timeBarOffset = int(std::lround(-start * window.timeBarPixelsPerFrame));
  }
  Windows(scene).RedrawAll(0);
}

// Swaps the selected image with a neighbour. The length stays the same, so the shot's attributes
// need no change, and it is enough to flush the shot and show the moved image.
void Move(IFLEditSession& session, HWND list, int step) {
  const int from = Selection(list), to = from + step;
  const int count = session.reader.FrameCount();
  // With no selection, Move Down gives a from of -1 and a to of 0, so both ends must be tested.
  if (from < 0 || from >= count || to < 0 || to >= count) return;
  session.reader.SwapEntries(from, to);
  session.reader.WriteList(session.listPath);
  FillList(list, session.reader, to);
  if (session.shot < 0) return;
  FlushShot(session.scene, session.shot);
  Focus(session.scene).SetFrame(to);
  Windows(session.scene).RedrawAll(0);
}

void Open(DialogState& state, HWND dialog) {
  open_adjust(dialog, IDD_IFLEDIT);
  state.anchors.Apply(dialog);
  {
    ViewStateEdit edit;
    VuCache::OpenView(edit, IDM_SHOT_EDITSURVEY, 0, false, dialog);
    // A restored placement can change the dialog's size, so the controls are anchored again.
    if (edit.RestorePlacement(dialog)) state.anchors.Apply(dialog);
  }
  FillList(GetDlgItem(dialog, IDC_IFLIST), state.session.reader);
  ReportUIEvent(IDD_IFLEDIT, dialog, UIEventType::DialogOpened);
}

void Command(DialogState& state, HWND dialog, int id, int code) {
  const UIEventScope report(id, dialog);
  IFLEditSession& session = state.session;
  const HWND list = GetDlgItem(dialog, IDC_IFLIST);
  switch (id) {
    case IDC_IFLIST:
      if (code == LBN_SELCHANGE) {
        const int selected = Selection(list);
        if (selected >= 0 && selected < session.reader.FrameCount() && session.shot >= 0) {
          Focus(session.scene).SetFrame(selected);
          Windows(session.scene).RedrawAll(0);
        }
      } else if (code == Lister::kDeletionRequested) {
        IFLUI::DeleteSelected(dialog, list, session);
      }
      break;
    case IDC_IFLADD: IFLUI::AddImages(dialog, list, session); break;
    case IDC_IFLMOVEUP: Move(session, list, -1); break;
    case IDC_IFLMOVEDOWN: Move(session, list, +1); break;
    // Neither button writes anything here; EditList keeps or restores the list once the dialog has
    // returned this id.
    case IDOK:
    case IDCANCEL: EndDialog(dialog, id); break;
    default: break;
  }
}

}  // namespace

bool IFLUI::EditSurveyShot(MrvI& scene, int shot) {
  // The index is tested before the attribute is read, since || stops at the first true condition.
  if (shot < 0 || shot >= Db(scene).Count(SHOT) || Db(scene).Get<int>(SHOT, shot, SHOT_IS_SURVEY) == 0) {
    Warn(MainWindowOf(scene), "Only survey-style shot image lists can be edited");
    return false;
  }
  return EditList(scene, shot, Db(scene).GetS(SHOT, shot, SHOT_NAME));
}

// A shot of -1 means a list that no shot uses yet; the attributes, the aspect and the reopening
// are then left alone. Edits made in the dialog reach the file at once, and the dialog's result
// decides whether they stay.
bool IFLUI::EditList(MrvI& scene, int shot, const std::string& listPath) {
  Scene& db = Db(scene);
  IFLEditSession session{.scene = scene, .shot = -1, .listPath = listPath, .reader = {}};
  IFLReader backup;
  // The file is parsed twice to get two independent lists. A failure returns before DialogStart,
  // so no dialog group is left open.
  if (!session.reader.ParseList(listPath) || !backup.ParseList(listPath)) {
    Warn(MainWindowOf(scene), "Couldn't read the IFL file");
    return false;
  }
  // The steps accepted during the dialog fall between this call and DialogAccept or DialogCancel,
  // so each way out below must reach one of the two.
  db.DialogStart();
  double aspect = 0;
  if (shot >= 0) {
    session.shot = shot;
    aspect = db.Get<double>(SHOT, shot, SHOT_ASPECT);
  }
  session.reader.SurveySizes();
  DialogState state{session, {}};
  const bool accepted =
      DialogBoxParam(kImageListEditor, MainWindowOf(scene), IFLUI::DlgProc, reinterpret_cast<LPARAM>(&state)) == IDOK;
  if (accepted) {
    session.reader.WriteList(listPath);
    if (shot >= 0) {
      const double newAspect = session.reader.ImageAspect();
      db.Begin();
      db.Put(newAspect, SHOT, shot, SHOT_REFASP);
      if (newAspect != aspect) {
        UpdatePrepAspect(scene, shot, false);
        FixUpAspect(scene, shot, aspect);
      }
      db.Accept(Translate("Fix up aspect"));
    }
    db.DialogAccept(Translate("Edit IFL"));
  } else {
    // The file is put back first and the attributes next, so that the shot is reopened last, on
    // the restored list.
    backup.WriteList(listPath);
    db.DialogCancel();
    if (shot >= 0) FlushShot(scene, shot);
  }
  Windows(scene).RedrawAll(0);
  return accepted;
}

INT_PTR IFLUI::DlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtr(dialog, GWLP_USERDATA, lParam);
    Open(*reinterpret_cast<DialogState*>(lParam), dialog);
    return 1;
  }
  DialogState* state = StateOf(dialog);
  if (!state) return 0;
  switch (message) {
    case WM_SIZE:
      state->anchors.Apply(dialog);
      InvalidateRect(dialog, nullptr, true);
      return 0;
    case WM_SAVEVIEWSTATE: {
      ViewStateEdit edit;
      VuCache::SaveViewState(edit, dialog);
      return 1;
    }
    case WM_CLOSE: EndDialog(dialog, IDCANCEL); return 1;
    case WM_DESTROY:
      VuCache::CloseView(dialog);
      ReportUIEvent(IDD_IFLEDIT, dialog, UIEventType::DialogClosed);
      SetWindowLongPtr(dialog, GWLP_USERDATA, 0);
      return 0;
    case WM_COMMAND: Command(*state, dialog, LOWORD(wParam), HIWORD(wParam)); return 1;
    case WM_PAINT: return PaintNothing(dialog);
    default: return ThemedDialogMessage(dialog, message, wParam);
  }
}

void IFLUI::DeleteSelected(HWND, HWND list, IFLEditSession& session) {
  IFLReader& reader = session.reader;
  const int selected = Selection(list);
  // The last remaining image cannot be deleted, so a list that had an image keeps at least one.
  if (selected < 0 || selected >= reader.FrameCount() || reader.FrameCount() < 2) return;
  reader.RemoveEntry(selected);
  reader.SurveySizes();
  reader.WriteList(session.listPath);
  // The selection keeps its row number and so lands on the image that followed, or steps back when
  // the last row went. Deleting row 4 of rows 0 to 4 leaves four images, and min(3, 4) selects row
  // 3.
  const int shown = std::min(reader.FrameCount() - 1, selected);
  FillList(list, reader, shown);
  FollowList(session, "Deleted frame", shown);
}

void IFLUI::AddImages(HWND dialog, HWND list, IFLEditSession& session) {
  const std::vector<std::string> chosen = ChooseFileNames({{Translate("Image Files"), std::string(kImageFiles)}},
                                                          Translate("Select Image File(s)"), dialog);
  if (chosen.empty()) return;
  IFLReader& reader = session.reader;
  const int count = reader.FrameCount();
  // With no selection the -1 is clamped to 0, so the new images go after the first one; an empty
  // list gives -1, so that they start at 0. With row 1 of three selected, two new images go in at
  // 2 and 3, and row 3 is selected.
  const int at = count == 0 ? -1 : std::clamp(Selection(list), 0, count - 1);
  for (size_t k = 0; k < chosen.size(); ++k) reader.InsertEntry(at + 1 + int(k), chosen[k]);
  reader.SurveySizes();
  reader.WriteList(session.listPath);
  const int last = at + int(chosen.size());
  FillList(list, reader, last);
  FollowList(session, "Added frame", last);
}

// Starts an empty list, lets EditList fill it, then adds a shot from it. Returns the new shot's
// index, or -1 if a step fails or is cancelled.
int AddSurveyShot(MrvI& scene) {
  Scene& db = Db(scene);
  std::string path;
  if (!ChooseFileName(true, path, {{Translate("Image Lists"), "*.ifl"}}, Translate("New Survey Image List"),
                      MainWindowOf(scene)))
    return -1;
  // The file must exist before EditList runs, which begins by parsing it.
  if (!WriteWholeFile(path, "")) {
    Warn(MainWindowOf(scene), "Couldn't read the IFL file");
    return -1;
  }
  if (!IFLUI::EditList(scene, -1, path)) return -1;
  // EditList has closed its own dialog group by now; this second one joins the new shot and its
  // survey flag, and a failed AddShot cancels it.
  db.DialogStart();
  const int shot = AddShot(scene, path, {.settings = {}, .showSettings = false});
  if (shot < 0) {
    db.DialogCancel();
    return -1;
  }
  db.Begin();
  db.Put(1, SHOT, shot, SHOT_IS_SURVEY);
  db.Accept(Translate("Survey shot"));
  db.DialogAccept(Translate("Add survey shot"));
  Windows(scene).RedrawAll(0);
  return shot;
}
