// The image preprocessor dialog: opening and closing, its two windows, the shared controls, page switching,
// refreshing and the current frame.
#include "ui/preprocess/prep_ui.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/log.h"
#include "core/base/strings.h"
#include "core/language/language.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/preprocess_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/ids/window_control_ids.h"
#include "core/platform/window.h"
#include "core/prefs/ids/footage_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/frames/frame_fetcher.h"
#include "engine/frames/matte_services.h"
#include "engine/frames/prefetch.h"
#include "engine/frames/shot_cache.h"
#include "engine/frames/shot_reload.h"
#include "engine/preprocess/prep_mapper.h"
#include "engine/preprocess/stabilizer.h"
#include "engine/roto/splines.h"
#include "scene/items/attributes/prepset.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/lens_types.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "ui/camera/cam_overlays.h"
#include "ui/camera/cam_view.h"
#include "ui/preprocess/prep_image_view.h"
#include "ui/preprocess/prep_layout.h"
#include "ui/preprocess/prep_pages.h"
#include "ui/preprocess/rivada.h"
#include "ui/window/playback.h"
#include "ui/window/usage_events.h"
#include "ui/window/view_state.h"
#include "ui/window/window_messages.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/push_button.h"
#include "widgets/controls/spinner.h"
#include "widgets/controls/tabber.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/paint/painter.h"
#include "widgets/toolkit_host.h"
#include "widgets/tooltip.h"

namespace {

// Runs the image preprocessor as a modal dialog on one shot. ShowImagePreprocessor opens an undo
// bracket, keeps the PrepUI on its stack and blocks until the holder window ends; OK then accepts
// the bracket and anything else cancels it. The holder is a frame around the controls dialog and
// an optional Rivada pane, and both window procedures find the PrepUI through their user data.
// Commands and spinner changes go from ControlsProc to the PrepUI, whose Refresh updates the page
// and whose UpdateView repaints the images. openDialog allows one dialog at a time.
PrepUI* openDialog = nullptr;

// Outlive a dialog and seed the next one.
int stickyPage = 0;
int stickyMakeKeys = 0;

// Has no controls of its own: HolderProc creates kControls inside it as a child while it handles
// WM_INITDIALOG.
const DialogTemplate kHolder{IDD_UIHOLDER, "Image Preprocessor", 579, 312, dlg::kResizable | WS_MAXIMIZEBOX, {}};

// The two buttons with empty texts, IDC_PREP_DMODE and IDC_PREP_UPDATE, get their choices in
// SetUpControls.
const DialogTemplate kControls{IDD_PREPUI,
                               "prep controls",
                               579,
                               312,
                               dlg::kPanel,
                               {
                                   dlg::DefButton(IDOK, "OK", {522, 7, 50, 12}),
                                   dlg::Button(IDCANCEL, "Cancel", {522, 24, 50, 12}),
                                   dlg::Button(IDC_PREP_UNDO, "Undo", {522, 41, 23, 20}),
                                   dlg::Button(IDC_PREP_REDO, "Redo", {549, 41, 23, 20}),
                                   dlg::Control("PrepView", IDC_PREP_VIEW, "", {128, 28, 376, 260}),
                                   dlg::Button(IDC_PREP_ENABLE, "Enable", {485, 292, 19, 19}),
                                   dlg::Button(IDC_PREP_MAKEKEYS, "Key", {463, 292, 19, 19}),
                                   dlg::Button(IDC_PB_TOEND, ">>", {384, 292, 19, 19}),
                                   dlg::Button(IDC_PB_FWDKEY, ">|", {363, 292, 19, 19}),
                                   dlg::Button(IDC_PB_FWD1, ">", {342, 292, 19, 19}),
                                   dlg::Spin(IDC_PREP_FRAMESPN, {293, 295, 46, 12}),
                                   dlg::Button(IDC_PB_BACK1, "<", {272, 292, 19, 19}),
                                   dlg::Button(IDC_PB_BACKKEY, "|<", {251, 292, 19, 19}),
                                   dlg::Button(IDC_PB_REWIND, "<<", {230, 292, 19, 19}),
                                   dlg::Button(IDC_PREP_MANAGER, "PrepSet Manager", {10, 293, 100, 12}),
                                   dlg::Combo(IDC_PREP_CONFIG, {128, 293, 66, 12}),
                                   dlg::Tabs(IDC_PREP_TABBED, {7, 9, 496, 12}),
                                   dlg::Button(IDC_PREP_DMODE, "", {508, 195, 40, 12}),
                                   dlg::Label("Margin:", {508, 230, 27, 12}, IDC_PREP_MARGINTXT),
                                   dlg::Spin(IDC_PREP_MARGINSPN, {508, 245, 40, 12}),
                                   dlg::Button(IDC_PREP_UPDATE, "", {508, 213, 40, 12}),
                                   dlg::Button(IDC_PREP_SHOWTRK, "Show", {508, 260, 40, 12}),
                                   dlg::Label("Checklines:", {508, 95, 40, 12}, IDC_PREP_CKLTAG),
                                   dlg::Button(IDC_PREP_ADDCKL, "Add", {508, 110, 40, 12}),
                                   dlg::Button(IDC_PREP_DELCKL, "Delete", {508, 125, 40, 12}),
                               }};

// Undo and Redo are absent because their tips change with the undo stack; ControlsProc supplies
// them on request.
const ControlTipTable kPrepTips{
    "prepui_ttips",
    {
        {IDC_PREP_MAKEKEYS, "Make keys (on current frame). If off, at frame zero."},
        {IDC_PB_BACK1, "Back 1 frame"},
        {IDC_PB_FWD1, "Forward 1 frame"},
        {IDC_PB_FWDKEY, "Forward to next key"},
        {IDC_PB_TOEND, "Forward to the end"},
        {IDC_PB_REWIND, "Rewind to the beginning"},
        {IDC_PB_BACKKEY, "Back to the previous key"},
        {IDC_PREP_ENABLE, "Temporarily enable or disable levels, color, blur, downsampling, channels, and ROI changes"},
        {IDC_PREP_DMODE, "View Padded or Final stabilized image plane"},
        {IDC_PREP_UPDATE, "Update image preprocessor and/or main window when dragging the frame#"},
        {IDC_PREP_SHOWTRK, "Show/Hide Trackers in Image Preprocessor"},
        {IDC_PREP_ADDCKL, "Turn on and drag in view to create checklines"},
        {IDC_PREP_DELCKL, "Delete selected checkline"},
        {IDC_PREP_MANAGER,
         "Open a PrepSet manager. A floating PrepSet manager can be opened directly from the Shot menu."},
        {IDC_PREP_CONFIG,
         "Load an existing image preprocessor prepset, create a new prepset from the current settings, etc. These "
         "prepsets are internal to this mvi file (only). See also 'File/Export/Lens/Image Preprocessor Preset as "
         "Script'."},
        {IDC_PREP_MARGINSPN,
         "Show extra space around the outside of the image in the view, so you can see things that have moved off "
         "the image."},
    }};

constexpr const char* kFlushQuestion =
    "%d frames will be flushed from the cache. Proceed?\r(To hide this popup, see the preference in the 'Image Input' "
    "section)";
constexpr const char* kCarryQuestion =
    "The new settings move the shot's images. Move its %s with them, so that they stay on what they track? (No leaves "
    "them where they were, off the new images.)";
constexpr const char* kCarried = "Moved %s with the images";
// Lookups go by the English text itself, so the literals in UndoRedoTip must match these entries
// letter for letter.
const TipTable kPrepMessages{"Nothing to undo", "Nothing to redo", kFlushQuestion, kCarryQuestion, kCarried};

// The position of a text is the tab number that ShowPage hands to PrepPageFor and that the view
// state stores, so a reordering here has to be matched there.
constexpr const char* kTabTexts[kPrepTabCount] = {"Rez",  "Filtering", "Color",  "Cropping", "Stabilize",
                                                  "Lens", "Adv.Lens",  "Adjust", "Output",   "ROI"};

// Null until WM_INITDIALOG has stored the pointer and again after WM_DESTROY, so both procedures
// test the result before they use it.
PrepUI* PrepOf(HWND window) { return reinterpret_cast<PrepUI*>(GetWindowLongPtr(window, GWLP_USERDATA)); }

/// The buttons and spinners of the controls dialog.
void SetUpControls(PrepUI& prep, HWND dialog) {
  MrvI& scene = prep.scene;
  if (auto* dmode = PushButton::Find(dialog, IDC_PREP_DMODE)) {
    dmode->AddItem("Padded"_tr);
    dmode->AddItem("Final"_tr);
    // dtype is the index of the item, 0 for Padded and 1 for Final, so the items must be added
    // first and in this order.
    dmode->SetCurrentItem(prep.dtype);
  }
  if (auto* update = PushButton::Find(dialog, IDC_PREP_UPDATE)) {
    update->AddItem("Neither"_tr);
    update->AddItem("ImgPrep"_tr);
    update->AddItem("Both"_tr);
    // As with dtype, the value is the row: 0 Neither, 1 ImgPrep, 2 Both.
    update->SetCurrentItem(prep.uptype);
  }
  for (const int id : {IDC_PREP_SHOWTRK, IDC_PREP_ADDCKL, IDC_PREP_MAKEKEYS, IDC_PREP_ENABLE})
    if (auto* button = PushButton::Find(dialog, id)) button->SetToggles(true);
  PushButton::Find(dialog, IDC_PREP_SHOWTRK)->SetChecked(prep.show_trackers);
  PushButton::Find(dialog, IDC_PREP_ADDCKL)->SetChecked(PrepCreateCheckLineMode());
  PushButton::Find(dialog, IDC_PREP_MAKEKEYS)->SetChecked(prep.makekeys);
  for (const int id : {IDC_PB_REWIND, IDC_PB_BACKKEY, IDC_PB_BACK1, IDC_PB_FWD1, IDC_PB_FWDKEY, IDC_PB_TOEND})
    if (auto* button = PushButton::Find(dialog, id)) button->SetAutoRepeat(true);
  static constexpr std::pair<int, const char*> kIcons[] = {
      {IDC_PREP_UNDO, "undo"},       {IDC_PREP_REDO, "redo"},          {IDC_PREP_MAKEKEYS, "key"},
      {IDC_PB_REWIND, "to-start"},   {IDC_PB_BACKKEY, "previous-key"}, {IDC_PB_BACK1, "step-back"},
      {IDC_PB_FWD1, "step-forward"}, {IDC_PB_FWDKEY, "next-key"},      {IDC_PB_TOEND, "to-end"},
  };
  for (const auto& [id, icon] : kIcons)
    if (auto* button = PushButton::Find(dialog, id)) button->SetIcon(icon);
  // Pressed, the preview leaves out the colour, levels, blur and channel changes.
  if (auto* enable = PushButton::Find(dialog, IDC_PREP_ENABLE)) enable->SetIcons({"enabled", "disabled"});

  // A shot whose end lies before its start still needs a valid range, since std::clamp requires
  // its low bound not to exceed its high one. With a start of 10 and an end of 9 the spinner runs
  // from 10 to 10.
  const int first = Shots(scene).GetShotStart(prep.shot), last = Shots(scene).GetShotEnd(prep.shot);
  Spinner::Find(dialog, IDC_PREP_FRAMESPN)
      ->Setup(Spinner::eFrame, false, first, std::clamp(Focus(scene).CurrentFrame(), first, std::max(first, last)),
              std::max(first, last), 1);
  Spinner::Find(dialog, IDC_PREP_MARGINSPN)->Setup(Spinner::eFloat, false, 0, prep.xmargin, 1, 0.005);

  if (auto* view = Widget::Find<PrepImageView>(dialog, IDC_PREP_VIEW)) {
    prep.view = view;
    view->SetScene(&scene);
    view->owner = &prep;
    // The view holds its own copies of these settings, so code that later changes one in the
    // PrepUI has to pass it on, as GoToFrame does with the frame.
    view->shot = prep.shot;
    view->margin = prep.xmargin;
    view->showOverlays = prep.show_trackers != 0;
    view->stage = prep.dtype;
    view->makeKeys = prep.makekeys != 0;
    view->Attach();
    // Capturing prep by reference holds because the PrepUI lives on ShowImagePreprocessor's stack
    // until the modal loop has ended and the windows are gone.
    Connect(view, &PrepImageView::UserAction, [&prep](int action) {
      // The test needs the drag actions from kDragROI to kDragPOI to be consecutive values. Those
      // drags also refresh the controls; other actions only repaint.
      if (action >= PrepImageView::kDragROI && action <= PrepImageView::kDragPOI) prep.Refresh();
      prep.UpdateView(false);
    });
  }
  if (auto* tabs = Widget::Find<Tabber>(dialog, IDC_PREP_TABBED)) {
    prep.tabs = dialog ? GetDlgItem(dialog, IDC_PREP_TABBED) : nullptr;
    for (const char* text : kTabTexts) tabs->AddTab({Translate(text)});
    // Set before the handler is connected, so this does not build a page; ControlsProc shows the
    // first one itself.
    tabs->SetCurrent(std::clamp(stickyPage, 0, kPrepTabCount - 1));
    Connect(tabs, &TabberBase::CurrentChanged, [&prep](int tab) {
      // Takes the focus from the old page's field while that page still exists, so the field gets
      // its loss-of-focus message before ShowPage destroys it.
      SetFocus(nullptr);
      prep.ShowPage(tab);
      prep.Refresh();
      prep.UpdateView(false);
    });
  }
}

/// The view-state values that the dialog keeps between openings.
void ReadViewState(PrepUI& prep, ViewStateEdit& edit) {
  prep.makekeys = edit.GetInt("pui_sticky_makekeys", stickyMakeKeys);
  // The second key falls back on the first, so where both are stored this one wins: a sticky value
  // of 1 with a stored "pui->makekeys" of 0 gives 0.
  prep.makekeys = edit.GetInt("pui->makekeys", prep.makekeys);
  stickyPage = edit.GetInt("sticky_prep_panel", stickyPage);
  SetPrepCreateCheckLineMode(edit.GetInt("create_ckl_mode", PrepCreateCheckLineMode()));
  // Stored values are limited because they serve as row numbers or ranges later; a stored dtype of
  // 5 becomes 1.
  prep.dtype = std::clamp(edit.GetInt("pui->dtype", prep.dtype), 0, 1);
  prep.uptype = std::clamp(edit.GetInt("pui->uptype", prep.uptype), 0, 2);
  prep.xmargin = std::clamp(edit.GetDouble("pui->xmargin", prep.xmargin), 0.0, 1.0);
  prep.show_trackers = edit.GetInt("pui->show_trackers", prep.show_trackers);
  prep.ana6_page = std::clamp(edit.GetInt("pui->ana6_page", prep.ana6_page), 0, 2);
  stickyMakeKeys = prep.makekeys;
}

void SaveViewState(PrepUI& prep, HWND dialog) {
  ViewStateEdit edit;
  // Runs on WM_SAVEVIEWSTATE and again on WM_DESTROY. When the cache has nothing to write to, the
  // sticky values stay as they were too.
  if (!VuCache::SaveViewState(edit, dialog)) return;
  stickyPage = prep.pageIndex;
  stickyMakeKeys = prep.makekeys;
  edit.SetInt("pui_sticky_makekeys", stickyMakeKeys);
  edit.SetInt("sticky_prep_panel", stickyPage);
  edit.SetInt("create_ckl_mode", PrepCreateCheckLineMode());
  edit.SetInt("pui->dtype", prep.dtype);
  edit.SetInt("pui->uptype", prep.uptype);
  edit.SetInt("pui->show_trackers", prep.show_trackers);
  edit.SetInt("pui->makekeys", prep.makekeys);
  edit.SetInt("pui->ana6_page", prep.ana6_page);
  edit.SetDouble("pui->xmargin", prep.xmargin);
}

/// The tooltip of Undo and Redo names the step they would take.
std::string UndoRedoTip(const MrvI& scene, bool redo) {
  std::string name;
  if (redo ? Db(scene).RedoName(name) : Db(scene).UndoName(name)) return (redo ? "Redo "_tr : "Undo "_tr) + name;
  return kPrepMessages.Lookup(redo ? "Nothing to redo" : "Nothing to undo");
}

/// The preprocessor's geometry on each frame of the shot, from its first.
std::vector<PrepMapper> ShotMappers(MrvI& scene, int shot) {
  std::vector<PrepMapper> mappers;
  // Starts at frame 0 when the shot starts earlier. Index f therefore stands for frame max(start,
  // 0) + f, and OfferToCarry must count from the same first frame. A start of 100 puts frame 104
  // at index 4; an end before the start gives an empty list.
  for (int frame = std::max(Shots(scene).GetShotStart(shot), 0); frame <= Shots(scene).GetShotEnd(shot); ++frame)
    mappers.push_back(PrepMapper::ForShot(scene, shot, frame));
  return mappers;
}

/// Where a point of the old corrected image of a frame lies in the new one: back to the camera's image through the old
/// settings, and out again through the new.
std::optional<MvPoint> MovedPoint(const PrepMapper& before, const PrepMapper& after, const MvPoint& point) {
  // Either mapping can fail, and then the point has no place in the new image and the result is
  // empty.
  const std::optional<MvPoint> camera = before.MapPoint(kMapCorrectedToCamera, point);
  return camera ? after.MapPoint(kMapCameraToCorrected, *camera) : std::nullopt;
}

// A move of the images below this, in image coordinates (a thousandth of a pixel across 2K), is no move.
constexpr double kLeastImageMove = 1e-6;

// Compares nine points on each frame and stops at the first that moved. Both lists must have the
// same length, since after is indexed by the positions of before; OfferToCarry checks that first.
bool ImagesMoved(const std::vector<PrepMapper>& before, const std::vector<PrepMapper>& after) {
  for (size_t f = 0; f < before.size(); ++f) {
    for (const double x : {-0.8, 0.0, 0.8})
      for (const double y : {-0.4, 0.0, 0.4}) {
        const std::optional<MvPoint> moved = MovedPoint(before[f], after[f], {x, y});
        // A point that can no longer be mapped counts as moved. A difference of 1e-7 is taken for
        // rounding, one of 1e-5 for a move.
        if (!moved || std::abs(moved->x - x) > kLeastImageMove || std::abs(moved->y - y) > kLeastImageMove) return true;
      }
  }
  return false;
}

/// After OK: when the new settings moved the shot's images (a stabiliser, a crop, a lens), offers to move the
/// trackers, planar trackers and roto splines with them, as one undo step, and says what moved.
/// The items of a shot that lie on its images.
struct ShotImageItems {
  int trackers = 0, planar = 0, splines = 0;
  bool Empty() const { return trackers + planar + splines == 0; }
};

ShotImageItems CountShotImageItems(const MrvI& scene, int shot) {
  // The order must follow the fields of ShotImageItems: ordinary trackers, planar trackers,
  // splines. The flag selects the planar ones.
  return {CountShotTrackers(scene, shot, false), CountShotTrackers(scene, shot, true),
          CountShotImageSplines(scene, shot)};
}

/// As "3 trackers, 1 planar tracker and 2 roto splines".
std::string DescribeShotImageItems(const ShotImageItems& items) {
  std::vector<std::string> parts;
  const auto add = [&](int count, const char* one, const char* many) {
    // Kinds with a count of zero are left out, so they need no separator below.
    if (count > 0) parts.push_back(count == 1 ? std::string("1 ") + one : std::to_string(count) + " " + many);
  };
  add(items.trackers, "tracker", "trackers");
  add(items.planar, "planar tracker", "planar trackers");
  add(items.splines, "roto spline", "roto splines");
  std::string text;
  // The first part is tested before the last, so a single part gets no "and". Two parts are joined
  // by " and "; with three, the second gets a comma.
  for (size_t i = 0; i < parts.size(); ++i) text += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
  return text;
}

void OfferToCarry(MrvI& scene, int shot, HWND owner, const std::vector<PrepMapper>& before) {
  // Counted first because the mappers for a whole shot need not be built when nothing lies on its
  // images.
  const ShotImageItems items = CountShotImageItems(scene, shot);
  if (items.Empty()) return;
  const std::vector<PrepMapper> after = ShotMappers(scene, shot);
  // With a different number of frames the old and new geometry no longer pair up, so nothing is
  // offered. This test must stay ahead of ImagesMoved, which relies on equal lengths.
  if (after.size() != before.size() || !ImagesMoved(before, after)) return;
  const std::string what = DescribeShotImageItems(items);
  const std::string question = StringPrintf(kPrepMessages.Lookup(kCarryQuestion).c_str(), what.c_str());
  if (MessageBox(owner, question, "Moravelle", MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  const int first = std::max(Shots(scene).GetShotStart(shot), 0);
  Scene& db = Db(scene);
  // Opened only after a Yes, so a refusal leaves no step. ShowImagePreprocessor calls this before
  // DialogAccept, which keeps the move inside the dialog's undo bracket.
  db.Begin();
  const ImageMove move = [&](int frame) -> PointMove {
    // A frame before the first turns into a huge unsigned number, so the one comparison below
    // catches both ends: with a first frame of 10, frame 8 gives -2 and wraps. Points on such
    // frames stay where they are.
    const size_t f = size_t(frame - first);
    if (f >= before.size()) return [](const MvPoint& point) { return std::optional(point); };
    // The returned function refers to the mappers instead of copying them, so it must not be used
    // after OfferToCarry returns.
    return [&b = before[f], &a = after[f]](const MvPoint& point) { return MovedPoint(b, a, point); };
  };
  MoveShotTrackers(scene, shot, move);
  CarryShotSplines(scene, shot, move);
  db.Accept("Carry trackers with the images");
  ShowStatus(StringPrintf(kPrepMessages.Lookup(kCarried).c_str(), what.c_str()));
}

/// OK: asks before many cached frames go.
void Finish(PrepUI& prep) {
  // Here the call serves for its count; the frames are dropped after the dialog is accepted, by
  // the call with true in ShowImagePreprocessor.
  const int stale = InvalidateShotFrames(prep.scene, prep.shot, false);
  // Up to three frames go without a question; from four on it is asked, unless the preference
  // turns it off. Cancel returns to the open dialog with nothing changed.
  if (stale > 3 && PrefInt(Pref::noFlushMsg) == 0) {
    const std::string text = StringPrintf(kPrepMessages.Lookup(kFlushQuestion).c_str(), stale);
    if (MessageBox(prep.controls, text, "Moravelle", MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK) return;
  }
  // Ends the holder, since that is the modal window; 1 is the result that ShowImagePreprocessor
  // takes as OK.
  EndDialog(prep.holder, 1);
}

// Messages that arrive before WM_INITDIALOG find no PrepUI and are left to the default handling.
// OK and Cancel are settled here, and every other command goes to PrepUI::OnCommand.
INT_PTR ControlsProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    // The pointer travels from DialogBoxParam through HolderProc, which passes its own lParam on.
    PrepUI& prep = *reinterpret_cast<PrepUI*>(lParam);
    SetWindowLongPtr(dialog, GWLP_USERDATA, lParam);
    prep.controls = dialog;
    prepParallel = true;
    open_adjust(dialog, IDD_PREPUI);
    {
      ViewStateEdit edit;
      VuCache::OpenView(edit, IDD_PREPUI, 0, false, dialog);
      // Has to come before SetUpControls and ShowPage, which take their starting values from what
      // is read here.
      ReadViewState(prep, edit);
    }
    SetUpControls(prep, dialog);
    prep.ShowPage(std::clamp(stickyPage, 0, kPrepTabCount - 1));
    RecordPrepAnchors(dialog);
    prep.Refresh();
    SetDialogToolTips(kPrepTips, dialog);
    // A callback tip holds no text; the tooltip asks for it with TTN_GETDISPINFO each time, so it
    // names the step that is current then.
    for (const int id : {IDC_PREP_UNDO, IDC_PREP_REDO}) SetWindowToolTip(GetDlgItem(dialog, id), kToolTipCallback);
    ReportUIEvent(IDD_PREPUI, dialog, UIEventType::DialogOpened);
    return 1;
  }
  PrepUI* prep = PrepOf(dialog);
  if (!prep) return 0;
  switch (message) {
    case WM_SIZE: LayOutPrepControls(*prep, dialog); return 0;
    case WM_SPINNER_NOTIFY: {
      const UIEventScope report(LOWORD(wParam), dialog);
      prep->OnSpinner(dialog, LOWORD(wParam), HIWORD(wParam));
      return 1;
    }
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      const UIEventScope report(id, dialog);
      if (id == IDOK) {
        Finish(*prep);
      } else if (id == IDCANCEL) {
        // The result 0 makes ShowImagePreprocessor cancel the whole undo bracket, so nothing has
        // to be restored here.
        EndDialog(prep->holder, 0);
      } else {
        prep->OnCommand(dialog, id, HIWORD(wParam));
      }
      return 1;
    }
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lParam);
      if (header && header->code == TTN_GETDISPINFO) {
        auto* info = reinterpret_cast<NMTTDISPINFO*>(lParam);
        // idFrom is used as the window of the tool, not as a number, so the control's id has to be
        // asked for.
        const int id = GetDlgCtrlID(reinterpret_cast<HWND>(header->idFrom));
        // Static because the tooltip reads the text through lpszText after this procedure has
        // returned; it stays valid until the next request overwrites it.
        static std::string text;
        text =
            id == IDC_PREP_UNDO || id == IDC_PREP_REDO ? UndoRedoTip(prep->scene, id == IDC_PREP_REDO) : "tooltip???";
        info->lpszText = text.data();
        return 1;
      }
      return 0;
    }
    case kMsgRefresh:
      prep->Refresh();
      if (prep->view) prep->view->Invalidate();
      return 1;
    case kMsgShowPrepPage:
      if (auto* tabs = Widget::Find<Tabber>(dialog, IDC_PREP_TABBED)) tabs->SetCurrent(int(wParam));
      // Called directly as well, so the page is rebuilt even when its tab is already current.
      // ShowPage limits the number to the existing tabs.
      prep->ShowPage(int(wParam));
      prep->Refresh();
      return 1;
    case WM_SAVEVIEWSTATE: SaveViewState(*prep, dialog); return 1;
    case WM_DESTROY:
      // Saved while the PrepUI still has its window and the view is still open in the cache, so
      // this must come before CloseView and the resets below.
      SaveViewState(*prep, dialog);
      VuCache::CloseView(dialog);
      ReportUIEvent(IDD_PREPUI, dialog, UIEventType::DialogClosed);
      prepParallel = false;
      // The PrepUI outlives this window, and code may still call it. With these pointers null,
      // Refresh and GoToFrame return at once and UpdateView skips the view.
      prep->controls = nullptr;
      prep->view = nullptr;
      prep->page = nullptr;
      SetWindowLongPtr(dialog, GWLP_USERDATA, 0);
      return 0;
    default: return ThemedDialogMessage(dialog, message, wParam);
  }
}

INT_PTR HolderProc(HWND holder, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    PrepUI& prep = *reinterpret_cast<PrepUI*>(lParam);
    SetWindowLongPtr(holder, GWLP_USERDATA, lParam);
    prep.holder = holder;
    prepParallel = true;
    open_adjust(holder, IDD_UIHOLDER);
    bool withRivada = PrefBool(Pref::rivadaByDefault);
    std::optional<MvRect> placement;
    {
      ViewStateEdit edit;
      // The values set above and in the PrepUI are the defaults for keys that no earlier session
      // stored, so the Rivada preference counts only until the view state has its own entry.
      VuCache::OpenView(edit, IDM_SHOT_IMGPREP, 0, true, holder);
      withRivada = edit.GetInt("hasRivada", withRivada) != 0;
      prep.gutfrac = std::clamp(edit.GetDouble("gutfrac", prep.gutfrac), 0.0, 1.0);
      placement = edit.GetRect("placement");
    }
    // The child's WM_INITDIALOG runs inside this call and sets prep.controls, which the following
    // lines use.
    CreateDialogIndirectParam(nullptr, &kControls, holder, ControlsProc, lParam);
    SetWindowText(prep.controls, "prep controls");
    if (withRivada) prep.ShowRivada(2);
    // Placed before the children are shown and divided, so LayOutSplit works with the final size
    // of the frame.
    PlacePrepHolder(prep, placement);
    ShowWindow(prep.controls, SW_SHOW);
    if (prep.rivada) {
      ShowWindow(prep.gutter, SW_SHOW);
      ShowWindow(prep.rivada, SW_SHOW);
    }
    prep.LayOutSplit();
    ReportUIEvent(IDD_UIHOLDER, holder, UIEventType::DialogOpened);
    return 1;
  }
  PrepUI* prep = PrepOf(holder);
  if (!prep) return 0;
  switch (message) {
    case WM_SIZE: prep->LayOutSplit(); return 0;
    case WM_CLOSE:
      // Closing the frame is OK, with its question.
      PostMessage(prep->controls, WM_COMMAND, IDOK);
      return 1;
    case WM_COMMAND:
      // Escape anywhere in the window is the controls' Cancel.
      if (LOWORD(wParam) != IDCANCEL) return 0;
      PostMessage(prep->controls, WM_COMMAND, IDCANCEL);
      return 1;
    case kMsgRefresh:
      prep->Refresh();
      if (prep->view) prep->view->Invalidate();
      return 1;
    case WM_SAVEVIEWSTATE: {
      ViewStateEdit edit;
      if (VuCache::SaveViewState(edit, holder)) {
        edit.SetInt("hasRivada", prep->rivada != nullptr);
        edit.SetDouble("gutfrac", prep->gutfrac);
      }
      return 1;
    }
    case WM_DESTROY: {
      // The holder gets WM_DESTROY before its children do, so the Rivada pane still exists and its
      // presence can be recorded.
      ViewStateEdit edit;
      if (VuCache::SaveViewState(edit, holder)) {
        edit.SetInt("hasRivada", prep->rivada != nullptr);
        edit.SetDouble("gutfrac", prep->gutfrac);
      }
      VuCache::CloseView(holder);
      ReportUIEvent(IDD_UIHOLDER, holder, UIEventType::DialogClosed);
      SetWindowLongPtr(holder, GWLP_USERDATA, 0);
      return 0;
    }
    default: return ThemedDialogMessage(holder, message, wParam);
  }
}

}  // namespace

PrepUI::PrepUI(MrvI& scene, int shot) : scene(scene), shot(shot) {}
PrepUI::~PrepUI() = default;

// Replaces the page even if the tab stays the same, which is how a new lens type gets its own lens
// page.
void PrepUI::ShowPage(int tab) {
  tab = std::clamp(tab, 0, kPrepTabCount - 1);
  if (page) DestroyWindow(page);
  // Cleared between the two windows so that a refresh in the meantime does not send a message to a
  // destroyed page.
  page = nullptr;
  pageIndex = tab;
  const PrepPageKind& kind = PrepPageFor(*this, tab);
  page = CreatePrepPage(*this, kind);
  if (page) SetWindowText(page, Translate(kind.title));
  // The usage event gets the untranslated title, so its name does not depend on the language.
  LogUsageEvent("IPPanel", "PanelName", kind.title);
  PlacePage();
}

void PrepUI::Refresh() {
  if (!controls) return;
  if (Boxer* config = Boxer::Find(controls, IDC_PREP_CONFIG)) {
    // The first five rows are commands at fixed positions 0 to 4, and the shot's prepsets follow
    // from row 5. Code that acts on a chosen row depends on this order.
    std::vector<std::string> rows = {"Delete"_tr, "Rename/Alter"_tr, "Reset"_tr, "New Prepset"_tr, "No prepset"_tr};
    int selected = 4;
    for (int prepset = 0; prepset < Db(scene).Count(PREPSET); ++prepset) {
      if (Db(scene).GetOr(-1, PREPSET, prepset, PREPSET_SHOT) != shot) continue;
      // Read before the row is added, so the size is the index the row will have: if the second of
      // the shot's prepsets is active, it is row 6. Without an active one the selection stays on
      // row 4, "No prepset".
      if (Db(scene).GetOr(0, PREPSET, prepset, PREPSET_ACTIVE)) selected = int(rows.size());
      rows.push_back(Db(scene).GetS(PREPSET, prepset, PREPSET_NAME));
    }
    config->SetTexts(rows, selected);
  }
  if (page) SendMessage(page, kMsgRefresh);
  if (rivada) SendMessage(rivada, kMsgRefresh);
}

void PrepUI::UpdateView(bool quiet) {
  if (view) {
    view->Invalidate();
    // Paints at once instead of waiting for the message queue, so the view keeps up while the user
    // drags.
    UpdateWindow(view->window);
  }
  if (rivada) SendMessage(rivada, kMsgRefresh);
  // With Both the main window is always redrawn. Otherwise it is redrawn only when the call is not
  // quiet and no drag is under way, so it catches up at the first ordinary update after the drag.
  if (!(uptype != kUpdateBoth && (quiet || dragging))) Windows(scene).RedrawAll();
}

// Unlike UpdateView this only marks the view for painting, so several changes in a row can share
// one paint.
void PrepUI::RepaintAfterChange() {
  if (view) view->Invalidate();
  if (rivada) SendMessage(rivada, kMsgRefresh);
  if (uptype == kUpdateBoth || !dragging) Windows(scene).RedrawAll();
}

int PrepUI::FrameSpinnerValue() const {
  const Spinner* frame = controls ? Spinner::Find(controls, IDC_PREP_FRAMESPN) : nullptr;
  // The spinner holds a double, hence the rounding. Without the controls dialog the scene's
  // current frame stands in.
  return frame ? int(std::lround(frame->Value())) : Focus(scene).CurrentFrame();
}

// Gives the place where a change is keyed: the spinner's frame with key making on, frame 0 with it
// off. On an interlaced shot, frame 7 with splitFields becomes frame 3, remainder 1; without it,
// it stays 7 and 0.
PrepUI::KeyFrameAt PrepUI::KeyFrame(bool splitFields) const {
  const int frame = makekeys ? FrameSpinnerValue() : 0;
  return splitFields ? FieldsOf(frame) : KeyFrameAt{frame, 0};
}

int PrepUI::RawKeyFrame() const { return makekeys ? FrameSpinnerValue() : 0; }

// Ignores makekeys, unlike KeyFrame: a page shows the values at the frame in view even while
// changes are keyed at frame 0.
int PrepUI::PageKeyFrame() const { return FieldsOf(FrameSpinnerValue()).frame; }

PrepUI::KeyFrameAt PrepUI::FieldsOf(int frame) const {
  const int interlace = Db(scene).GetOr(0, SHOT, shot, SHOT_INTLC);
  // Any setting other than the two field orders leaves the frame number whole, with a remainder of
  // 0.
  if (interlace != INTERLACE_EVEN && interlace != INTERLACE_ODD) return {frame, 0};
  return {frame / 2, frame % 2};
}

void PrepUI::PushValidateShot(bool after) { ::PushValidateShot(scene, shot, after); }

void PrepUI::GoToFrame(int frame) {
  if (!controls) return;
  Spinner* spinner = Spinner::Find(controls, IDC_PREP_FRAMESPN);
  // Limits the request to the spinner's range, which SetUpControls took from the shot. In a shot
  // of frames 10 to 50, a request for 60 goes to 50.
  frame = int(std::lround(std::clamp(double(frame), spinner->minimum, spinner->maximum)));
  spinner->SetValue(frame);
  if (view) view->frame = frame;
  // The spinner, the view and the scene's focus each keep the frame, so the three must be set
  // together.
  Focus(scene).SetFrame(frame);
  Refresh();
  RepaintAfterChange();
}

int PrepUI::CurrentFrame() const { return FrameSpinnerValue(); }
// Sets the same three places as GoToFrame but refreshes and repaints nothing; FrameChanged does
// that part.
void PrepUI::SetCurrentFrame(int frame) {
  if (!controls) return;
  Spinner* spinner = Spinner::Find(controls, IDC_PREP_FRAMESPN);
  frame = int(std::lround(std::clamp(double(frame), spinner->minimum, spinner->maximum)));
  spinner->SetValue(frame);
  if (view) view->frame = frame;
  Focus(scene).SetFrame(frame);
}
void PrepUI::FrameChanged() {
  Refresh();
  UpdateView(false);
}

namespace {

/// The check lines the dialog edits, as the camera view shows them while it runs.
std::optional<CamChecklineSet> ChecklinesForCameraView(MrvI& scene, int object) {
  // No value means that no check lines of this object are being edited, which differs from an
  // edited set that is empty.
  const std::optional<std::vector<CheckLine>> edited = CheckLinesBeingEdited(scene, object);
  if (!edited) return std::nullopt;
  CamChecklineSet set;
  for (const CheckLine& line : *edited) set.lines.push_back({{line.start, line.end}, line.type});
  // The lines were copied in their order, so the selected index still points at the same line.
  set.selected = PrepCheckLines().selection;
  return set;
}

}  // namespace

int ShowImagePreprocessor(MrvI& scene, HWND owner, int shot, bool fixAspect) {
  Scene& db = Db(scene);
  // A shot number out of range or a dialog that is already open gives 0, the same result as
  // Cancel, before anything is touched.
  if (shot < 0 || shot >= db.Count(SHOT) || openDialog) return 0;
  RequestStopPlayback(scene);
  TrimShotCache(scene, shot);
  const double aspect = Shots(scene).GetShotAspect(shot);
  // What the images are before the dialog changes them, for the items on them to follow.
  const std::vector<PrepMapper> before =
      CountShotImageItems(scene, shot).Empty() ? std::vector<PrepMapper>{} : ShotMappers(scene, shot);

  // Everything up to DialogAccept or DialogCancel belongs to this bracket, so OK leaves one undo
  // step and Cancel takes back every change.
  db.DialogStart();
  db.Begin();
  auto opening = std::make_unique<UndoValidateShot>(scene, shot, false, false);
  // The database takes ownership on the next line; the plain pointer is kept to set atUndo on OK.
  // Undo runs backwards, so an entry at the start of the bracket has its turn last, when the old
  // settings are back.
  UndoValidateShot* placeholder = opening.get();
  db.AddUndo(std::move(opening));
  db.Accept("Validate shot");

  PrepUI prep(scene, shot);
  openDialog = &prep;
  // While the dialog runs, the shot's fetcher holds the frame it read last, so that each change of the settings
  // preprocesses that frame again without reading it from the footage.
  if (FrameFetcher* fetcher = GetShotCache(scene, shot).Fetcher(); fetcher && !fetcher->KeepsLastFrame())
    fetcher->KeepLastFrame(true);
  LogUsageEvent("ImgPrep", "Operation", "Open");
  // The camera view draws the dialog's check lines through this function, so it is taken away
  // again as soon as the modal loop ends.
  SetEditedChecklines(ChecklinesForCameraView);
  // Blocks until EndDialog is called on the holder.
  const INT_PTR result = DialogBoxParam(kHolder, owner, HolderProc, reinterpret_cast<LPARAM>(&prep));
  SetEditedChecklines(nullptr);
  prepParallel = false;
  // The dialog may have reopened the footage, so the fetcher is asked for again.
  if (FrameFetcher* fetcher = GetShotCache(scene, shot).Fetcher(); fetcher && fetcher->KeepsLastFrame())
    fetcher->KeepLastFrame(false);
  // DialogBoxParam gives -1 when the window cannot be created, and that takes the Cancel branch
  // like 0.
  if (result == 1) {
    LogUsageEvent("ImgPrep", "Operation", "Close");
    placeholder->atUndo = true;
    const double now = Shots(scene).GetShotAspect(shot);
    // A NaN aspect on either side counts as a change. The caller decides through fixAspect whether
    // the scene is adjusted to it.
    if (fixAspect && (now != aspect || std::isnan(now) || std::isnan(aspect))) {
      db.Begin();
      FixUpAspect(scene, shot, aspect);
      db.Accept("Fix up aspect");
      UpdateAllCamViewMappings(scene);
    }
    db.Begin();
    // The counterpart of the placeholder: as the entry after the dialog's changes, it has its turn
    // on redo when the new settings are in place.
    db.AddUndo(std::make_unique<UndoValidateShot>(scene, shot, true, true));
    db.Accept("Validate shot");
    // A new aspect has had its own fix-up above; trackers moved from the dialog have followed already.
    const double nowAspect = Shots(scene).GetShotAspect(shot);
    // Must run before DialogAccept, so that the carried items are undone together with the
    // settings that moved them. A NaN aspect fails the comparison, so nothing is offered then.
    if (!before.empty() && !prep.trackersMoved && nowAspect == aspect) OfferToCarry(scene, shot, owner, before);
    // The dialog is over, but prep still exists here; clearing the pointer first means that code
    // run by DialogAccept does not take it for an open dialog.
    openDialog = nullptr;
    db.DialogAccept("Image Preprocessor");
    // This time the outdated frames really go, now that the new settings are final.
    InvalidateShotFrames(scene, shot, true);
    Windows(scene).FlushGLCaches();
  } else {
    LogUsageEvent("ImgPrep", "Operation", "Cancel");
    db.DialogCancel();
    // Needed on this branch too, or the pointer would outlive the PrepUI on the stack and block
    // the next opening.
    openDialog = nullptr;
    Focus(scene).SyncActiveObject();
  }
  Windows(scene).RedrawAll();
  return result == 1 ? 1 : 0;
}

PrepUI* OpenPrepUI() { return openDialog; }

HWND PrepDialogWindow(const MrvI& scene) {
  // Compares the scenes by address, so a window of another scene gets null. The result is also
  // null before the controls exist and after their WM_DESTROY.
  return openDialog && &openDialog->scene == &scene ? openDialog->controls : nullptr;
}
