// The lens pages of the preprocessor dialog.
#include "ui/preprocess/prep_lens_pages.h"

#include <algorithm>
#include <cmath>

#include "core/base/strings.h"
#include "core/base/undo_record.h"
#include "core/language/language.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/preprocess_control_ids.h"
#include "core/platform/ids/shot_control_ids.h"
#include "core/platform/window.h"
#include "engine/lens/lens_presets.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/key_track.h"
#include "scene/items/lens_types.h"
#include "scene/items/scene_db.h"
#include "scene/items/shot_access.h"
#include "ui/lens/lens_type_combo.h"
#include "ui/preprocess/prep_commands.h"
#include "ui/preprocess/prep_pages.h"
#include "ui/preprocess/prep_ui.h"
#include "ui/window/window_messages.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/check_box.h"
#include "widgets/controls/push_button.h"
#include "widgets/controls/spinner.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/toolkit_host.h"
#include "widgets/tooltip.h"

namespace {

// Angle spinners work in radians, so limits given in degrees are multiplied by this.
constexpr double kDegree = 0.017453292519943295;
// Rows are 13 dialog units apart below a margin of 4, so Y(3) is 43. Labels add 1 to line up with
// the 12-unit controls beside them.
constexpr int Y(int row) { return 4 + 13 * row; }
// WS_VISIBLE is left out on purpose: the page stays hidden until PrepUI::PlacePage has given it
// its place.
constexpr DWORD kPageStyle = WS_CHILD | DS_SETFONT;

const DialogTemplate kLensPage{IDD_PREP_LENS,
                               "Lens",
                               114,
                               260,
                               kPageStyle,
                               {
                                   dlg::Button(IDC_GYRO_IMPORTFOV, "Get solver FOV", {4, Y(0), 106, 12}),
                                   dlg::Label("Field of view", {4, Y(1) + 1, 50, 10}),
                                   dlg::Spin(IDC_GYRO_FOVSPN, {56, Y(1), 54, 12}),
                                   dlg::Label("Focal length", {4, Y(2) + 1, 50, 10}),
                                   dlg::Spin(IDC_GYRO_FLSPN, {56, Y(2), 54, 12}),
                                   dlg::Label("Sensor", {4, Y(3) + 1, 106, 10}, IDC_GYRO_BPW),
                                   dlg::Button(IDC_GYRO_IMPORTDISTORT, "Get solver distortion", {4, Y(4), 106, 12}),
                                   dlg::Combo(IDC_PREP_LENSTYPE, {4, Y(5), 106, 12}),
                                   dlg::Label("Scale", {4, Y(6) + 1, 50, 10}),
                                   dlg::Spin(IDC_PREP_SCALESPN, {56, Y(6), 54, 12}),
                                   dlg::Combo(IDC_PREP_LENSNAME, {4, Y(7), 106, 12}),
                                   dlg::Button(IDC_PREP_OPENLENS, "Open", {4, Y(8), 50, 12}),
                                   dlg::Label("", {58, Y(8) + 1, 52, 10}, IDC_PREP_REF_BPW),
                                   dlg::Button(IDC_PREP_RELOADLENS, "Reload", {4, Y(9), 50, 12}),
                                   dlg::Label("", {58, Y(9) + 1, 52, 10}, IDC_PREP_REF_FL),
                                   dlg::Check(IDC_PREP_APPLYDIST, "Apply distortion", {4, Y(10) + 1, 106, 10}),
                               }};

// Each spinner here also needs an entry in kClassicFields, which supplies its range, its shot
// attribute and the name of its undo step.
const DialogTemplate kClassicPage{IDD_PREP_CLASSIC,
                                  "Classic Lens",
                                  114,
                                  260,
                                  kPageStyle,
                                  {
                                      dlg::Combo(IDC_PREP_LENSTYPE, {4, Y(0), 106, 12}),
                                      dlg::Label("Distortion", {4, Y(1) + 1, 50, 10}),
                                      dlg::Spin(IDC_PREP_DISTORTSPN, {56, Y(1), 54, 12}),
                                      dlg::Label("Cubic distort", {4, Y(2) + 1, 50, 10}),
                                      dlg::Spin(IDC_PREP_CUBICSPN, {56, Y(2), 54, 12}),
                                      dlg::Label("Quartic distort", {4, Y(3) + 1, 50, 10}),
                                      dlg::Spin(IDC_PREP_QUARTICSPN, {56, Y(3), 54, 12}),
                                      dlg::Label("Vertical scale", {4, Y(4) + 1, 50, 10}),
                                      dlg::Spin(IDC_PREP_VSCALESPN, {56, Y(4), 54, 12}),
                                      dlg::Label("Eccentricity", {4, Y(5) + 1, 50, 10}),
                                      dlg::Spin(IDC_PREP_ECCENSPN, {56, Y(5), 54, 12}),
                                  }};

// Builds the type list, an optional row of group buttons and nine label and spinner pairs. Without
// `second` the buttons read C's and O's, for the merged kinds; with it they read X's, then
// `second` and `third`. The labels stay empty until SetUpParameterRow names them for the lens type
// in use.
std::vector<DialogItem> ParameterRows(bool groupButtons, const char* second, const char* third) {
  std::vector<DialogItem> items = {dlg::Combo(IDC_PREP_LENSTYPE, {4, Y(0), 106, 12})};
  int first = 1;
  if (groupButtons) {
    items.push_back(dlg::Button(IDC_PREP_ANA6S1, second ? "X's" : "C's", {4, Y(1), 33, 12}));
    items.push_back(dlg::Button(IDC_PREP_ANA6S2, second ? second : "O's", {40, Y(1), 34, 12}));
    if (third) items.push_back(dlg::Button(IDC_PREP_ANA6S3, third, {77, Y(1), 33, 12}));
    first = 2;
  }
  for (int row = 0; row < 9; ++row) {
    // Label and spinner ids each run on from their first one, and the rest of the code finds a row
    // by adding its number, so the nine ids of each set must stay consecutive.
    items.push_back(dlg::Label("", {4, Y(first + row) + 1, 50, 10}, IDC_PREP_ALPLAB0 + row));
    items.push_back(dlg::Spin(IDC_PREP_ALPSPN0 + row, {56, Y(first + row), 54, 12}));
  }
  return items;
}

const DialogTemplate kRad4Page{
    IDD_PREP_RAD4LENS, "Rad4.Lens", 114, 260, kPageStyle, ParameterRows(false, nullptr, nullptr)};
const DialogTemplate kModernPage{
    IDD_PREP_MODLENS, "Modern.Lens", 114, 260, kPageStyle, ParameterRows(false, nullptr, nullptr)};
const DialogTemplate kAna6Page{IDD_PREP_ANA6LENS, "Ana6.Lens", 114, 260, kPageStyle, ParameterRows(true, "Y's", "O's")};
const DialogTemplate kAna6MPage{
    IDD_PREP_ANA6MLENS, "Ana6M.Lens", 114, 260, kPageStyle, ParameterRows(true, nullptr, nullptr)};

// This relies on the fisheye types being numbered without a gap from stereographic to
// orthographic; a new one has to go between those two.
bool IsFisheye(int type) { return type >= kLensFisheyeStereographic && type <= kLensFisheyeOrthographic; }
bool IsFullAnamorphic(int type) { return type == kLensAnamorphic6 || type == kLensStdAnamorphic6; }
bool IsMergedAnamorphic(int type) { return type == kLensMergedAnamorphic6 || type == kLensStdMergedAnamorphic6; }

int ShotLensType(const PrepUI& prep) { return Db(prep.scene).GetOr(kLensClassic, SHOT, prep.shot, SHOT_PRELENSTYPE); }

/// The group of parameters an anamorphic page shows, and how many rows it has.
int Group(const PrepUI& prep) {
  const int type = ShotLensType(prep);
  // The merged kinds have two groups and the full ones three, so a 2 left over from a full page is
  // cut to 1. Other types have no group buttons and use group 0, whatever ana6_page holds.
  return IsMergedAnamorphic(type) ? std::min(prep.ana6_page, 1) : IsFullAnamorphic(type) ? prep.ana6_page : 0;
}
int RowsShown(const PrepUI& prep) {
  // A kind with 12 parameters would show nine rows in group 0 and 12 - 9 = 3 in group 1. A group
  // past the last parameter gives a negative number, which becomes no rows.
  const int count = std::max(0, LensParamCount(ShotLensType(prep)) - 9 * Group(prep));
  return std::min(9, count);
}

/// A parameter's spinner range: least, default, most, decimals, and the range that a drag covers.
struct ParameterRange {
  Spinner::Kind kind = Spinner::eFloat;
  double least = -25, initial = 0, most = 25;
  int decimals = 6;
  double dragLeast = -0.5, dragMost = 0.5;
};

ParameterRange RangeOf(int type, int index) {
  const char* name = LensParamName(type, index);
  // A parameter without a name becomes an empty text, which matches none of the special cases and
  // gets the default range.
  const std::string_view n = name ? name : "";
  ParameterRange range;
  if (IsFisheye(type)) {
    // Fisheye parameters let a drag cover the whole range, unlike the narrow default. Index 4 is
    // the scale from which RefreshLens works out the focal length.
    range.dragLeast = range.least;
    range.dragMost = range.most;
    if (index == 4) range = {Spinner::eFloat, 0, 1, 20, 6, 0, 20};
    if (index == 5) range = {Spinner::eFloat, 0, 1, 2, 6, 0, 2};
    return range;
  }
  if (n == "Eccentricity") return {Spinner::eFloat, -10, 1, 10, 4, -10, 10};
  // Scales and eccentricity start at 1, where coefficients start at 0. The drag range is kept
  // close to 1, while typed values may go further.
  if (n == "VScale") return {Spinner::eFloat, 0.2, 1, 5, 4, 0.8, 1.2};
  if (n == "HSCL" || n == "VSCL") return {Spinner::eFloat, 0.1, 1, 10, 3, 0.8, 1.2};
  // Typed rotations reach 15 degrees either way but a drag covers only 2, which leaves fine
  // control around zero.
  if (n == "ROT") return {Spinner::eAngle, -15 * kDegree, 0, 15 * kDegree, 3, -2 * kDegree, 2 * kDegree};
  return range;
}

void SetUpParameterRow(PrepUI& prep, HWND page, int row) {
  // Groups are blocks of nine, so row 2 of group 1 is parameter 11. The same sum is used when
  // reading and setting values, and all of them have to agree.
  const int type = ShotLensType(prep), index = row + 9 * Group(prep);
  const char* name = index < LensParamCount(type) ? LensParamName(type, index) : nullptr;
  SetDlgItemStr(page, IDC_PREP_ALPLAB0 + row, name ? name : "");
  if (Spinner* spinner = Spinner::Find(page, IDC_PREP_ALPSPN0 + row)) {
    const ParameterRange range = RangeOf(type, index);
    spinner->Setup(range.kind, false, range.least, range.initial, range.most, 0.001)->SetDecimals(range.decimals);
    spinner->displayMinimum = range.dragLeast;
    spinner->displayMaximum = range.dragMost;
  }
}

/// Sets up and shows the rows of the current parameter group; rows past the kind's parameters are hidden.
void LayOutParameterRows(PrepUI& prep, HWND page) {
  const int shown = RowsShown(prep);
  for (int row = 0; row < 9; ++row) {
    // Only shown rows are set up; the others are hidden rather than removed, since switching the
    // group can need them again on the same page.
    if (row < shown) SetUpParameterRow(prep, page, row);
    ShowWindow(GetDlgItem(page, IDC_PREP_ALPLAB0 + row), row < shown ? SW_SHOW : SW_HIDE);
    ShowWindow(GetDlgItem(page, IDC_PREP_ALPSPN0 + row), row < shown ? SW_SHOW : SW_HIDE);
  }
}

void RefreshParameters(PrepUI& prep, HWND page) {
  const int type = ShotLensType(prep), group = Group(prep), frame = prep.PageKeyFrame();
  if (Boxer* types = Boxer::Find(page, IDC_PREP_LENSTYPE)) types->SetCurrent(LensTypePosition(type));
  const int buttons[] = {IDC_PREP_ANA6S1, IDC_PREP_ANA6S2, IDC_PREP_ANA6S3};
  for (int g = 0; g < 3; ++g)
    if (auto* button = PushButton::Find(page, buttons[g])) button->SetChecked(g == group);
  for (int row = 0; row < RowsShown(prep); ++row) {
    const int index = row + 9 * group;
    if (Spinner* spinner = Spinner::Find(page, IDC_PREP_ALPSPN0 + row)) {
      spinner->SetValue(Shots(prep.scene).GetShotAdvParm(index, prep.shot, frame));
      // A lookup that finds no key at this frame returns a negative index, so the mark means a key
      // exactly here, not just a value carried over from another frame.
      spinner->SetKeyed(Shots(prep.scene).FindShotAdvParmKey(index, prep.shot, frame) >= 0);
    }
  }
}

/// A parameter spinner's change: one step for a typed value or a whole drag, which holds only the last value.
void ParameterSpinner(PrepUI& prep, int row, int code) {
  MrvI& scene = prep.scene;
  const int type = ShotLensType(prep), index = row + 9 * Group(prep);
  // A spinner in a hidden row has no parameter behind it, so its message is dropped before an
  // index past the end is used.
  if (row >= RowsShown(prep)) return;
  const char* name = LensParamName(type, index);
  const std::string undoName = "Set lens "_tr + (name ? name : "");
  // Codes 16 and 8 stand alone: delete keys, and abandon the change. Otherwise the code is a set
  // of bits: 1 opens the step, 2 takes the value and 4 accepts it. A code of 7 does all three in
  // one call.
  if (code == 16) {
    Db(scene).Begin();
    Shots(scene).DeleteShotAdvParmKeys(index, prep.shot, prep.PageKeyFrame(), KeyDeletionFlags());
    Db(scene).Accept("Delete advanced lens keys"_tr);
  } else if (code == 8) {
    if (Db(scene).IsHolding()) Db(scene).Cancel();
  } else {
    if (code & 1) {
      // A transaction that is still open is dropped first, so that the new step does not begin
      // inside it.
      if (Db(scene).IsHolding()) Db(scene).Cancel();
      Db(scene).Begin();
      Db(scene).SubStart();
    }
    if ((code & 2) && Db(scene).IsHolding()) {
      // The value set by the previous move is withdrawn before the new one goes in. A drag through
      // 0.1, 0.2 and 0.3 so leaves one change, to 0.3, in the step.
      Db(scene).SubCancel();
      const Spinner* spinner = Spinner::Find(prep.page, IDC_PREP_ALPSPN0 + row);
      Shots(scene).SetShotAdvParmKey(index, prep.shot, prep.KeyFrame(true).frame, spinner ? spinner->Value() : 0);
    }
    if ((code & 4) && Db(scene).IsHolding()) Db(scene).Accept(undoName);
  }
  // The refresh runs after a cancel too, which puts the spinner back to the stored value.
  prep.Refresh();
  prep.UpdateView(code & 2);
}

// ---- The Lens page ----

void SetUpLens(PrepUI& prep, HWND page) {
  if (Spinner* fov = Spinner::Find(page, IDC_GYRO_FOVSPN))
    fov->Setup(Spinner::eAngle, false, kDegree, 45 * kDegree, 175 * kDegree, 0.01);
  if (Spinner* focal = Spinner::Find(page, IDC_GYRO_FLSPN)) focal->Setup(Spinner::eFloat, false, 1, 35, 1000, 0.02);
  if (Spinner* scale = Spinner::Find(page, IDC_PREP_SCALESPN))
    scale->Setup(Spinner::eFloat, false, 0.25, 1, 4, 0.005)->SetDecimals(4);
  FillLensTypeCombo(ShotLensType(prep), page, IDC_PREP_LENSTYPE);
}

void RefreshLens(PrepUI& prep, HWND page) {
  MrvI& scene = prep.scene;
  // Two frames are in use: field of view and focal length are read at the frame spinner's value,
  // the lens scale at the page's key frame. DeleteLensKeys picks its frames the same way, so it
  // deletes at the frame whose key mark is shown.
  const int type = ShotLensType(prep), frame = prep.FrameSpinnerValue(), keyFrame = prep.PageKeyFrame();
  for (const auto& [id, tip] : {std::pair{IDC_GYRO_IMPORTFOV, "prepui_fetchfov"},
                                {IDC_GYRO_IMPORTDISTORT, "prepui_importdist"},
                                {IDC_PREP_OPENLENS, "prepui_opnlens"},
                                {IDC_PREP_RELOADLENS, "prepui_reloadlens"}})
    ApplyControlToolTip(GetDlgItem(page, id), PrepButtonTip(tip));
  GenKeyTrack fovTrack = TrackAt(scene, SHOT, prep.shot, SHOT_GYRO_FIXFOV);
  // A track without keys shows 45 degrees, the same default that SetUpLens gives the spinner.
  const double fov = fovTrack.Count() ? fovTrack.Get(frame) : 45 * kDegree;
  if (Spinner* spinner = Spinner::Find(page, IDC_GYRO_FOVSPN)) {
    spinner->SetValue(std::clamp(fov, spinner->minimum, spinner->maximum));
    spinner->SetKeyed(fovTrack.IsKeyed(frame));
  }
  const double plate = Shots(scene).GetShotBackPlateWidth(prep.shot);
  double focal;
  bool focalKeyed;
  // A fisheye's focal length follows from its scale parameter instead of the field of view. With a
  // 36 mm plate and a scale of 0.5, the stereographic and equisolid kinds give 36 × 0.25 / 0.5 =
  // 18 mm, the others 36 mm.
  if (IsFisheye(type)) {
    const double factor = type == kLensFisheyeStereographic || type == kLensFisheyeEquisolid ? 0.25 : 0.5;
    const double scale = Shots(scene).GetShotAdvParm(4, prep.shot, frame);
    // A scale of zero would divide by zero, so the top of the spinner's range is shown.
    focal = scale != 0 ? plate * factor / scale : 1000;
    focalKeyed = Shots(scene).FindShotAdvParmKey(4, prep.shot, frame) >= 0;
  } else {
    // Half the plate over the tangent of half the angle: 36 mm at 90 degrees gives 18 / 1 = 18 mm.
    // Focal length has no track of its own here, so its key mark is that of the field of view.
    focal = plate / 2 / std::tan(fov / 2);
    focalKeyed = fovTrack.IsKeyed(frame);
  }
  if (Spinner* spinner = Spinner::Find(page, IDC_GYRO_FLSPN)) {
    spinner->SetValue(std::clamp(focal, 1.0, 1000.0));
    spinner->SetKeyed(focalKeyed);
  }
  // The plate width is in millimetres; 36 reads "Full sensor: 36.0mm/1.417in".
  SetDlgItemStr(page, IDC_GYRO_BPW, StringPrintf("Full sensor: %.1fmm/%.3fin", plate, plate / 25.4));
  if (Boxer* types = Boxer::Find(page, IDC_PREP_LENSTYPE)) types->SetCurrent(LensTypePosition(type));
  if (Spinner* spinner = Spinner::Find(page, IDC_PREP_SCALESPN)) {
    spinner->SetValue(Shots(scene).GetShotScale(prep.shot, keyFrame));
    spinner->SetKeyed(Shots(scene).FindShotScaleKey(prep.shot, keyFrame) >= 0);
  }
  const std::string current = Db(scene).GetS(SHOT, prep.shot, SHOT_PRELENSNAME);
  // Row 0 stands for no preset, which shifts each preset one row down. ChooseLensPreset and
  // ReloadLensPreset subtract that 1 again, so the three must change together.
  std::vector<std::string> rows = {"- lens not set -"_tr};
  int selected = 0;
  const std::vector<CaliMapPtr> presets = LensPresets().Entries();
  for (int index = 0; index < int(presets.size()); ++index) {
    const std::string name = LensPresets().GetName(index);
    // The size is taken before the row is added, so it is the number of the row about to be
    // filled: preset 0 gets row 1. A stored name that is not in the list leaves row 0 selected.
    if (!current.empty() && name == current) selected = int(rows.size());
    rows.push_back(PrepFileNamePart(name));
  }
  if (Boxer* lenses = Boxer::Find(page, IDC_PREP_LENSNAME)) lenses->SetTexts(rows, selected);
  // Uses the list fetched above and undoes the shift of one row. With no preset selected there is
  // nothing to point at, and both reference labels are emptied.
  const CaliMapPtr chosen = selected > 0 ? presets[selected - 1] : nullptr;
  SetDlgItemStr(page, IDC_PREP_REF_BPW,
                chosen && chosen->nominalBackPlate != 0 ? StringPrintf("Nom BPW %gmm", chosen->nominalBackPlate) : "");
  SetDlgItemStr(page, IDC_PREP_REF_FL,
                chosen && chosen->nominalFocal != 0 ? StringPrintf("Nom FL %gmm", chosen->nominalFocal) : "");
  if (auto* apply = Widget::Find<CheckBox>(page, IDC_PREP_APPLYDIST))
    apply->SetChecked(Db(scene).GetOr(0, SHOT, prep.shot, SHOT_PREAPPLY) != 0);
}

void DeleteLensKeys(PrepUI& prep, int id) {
  MrvI& scene = prep.scene;
  const int type = ShotLensType(prep), flags = KeyDeletionFlags();
  Db(scene).Begin();
  const char* name = "Delete FOV keys";
  if (id == IDC_PREP_SCALESPN) {
    Shots(scene).DeleteShotScaleKeys(prep.shot, prep.PageKeyFrame(), flags);
    // On a fisheye the focal length is derived from parameter 4, so its keys are the ones to go.
    // On other lenses focal length and field of view share one track, and both spinners end in the
    // last branch.
    name = "Delete scale keys";
  } else if (id == IDC_GYRO_FLSPN && IsFisheye(type)) {
    Shots(scene).DeleteShotAdvParmKeys(4, prep.shot, prep.FrameSpinnerValue(), flags);
    name = "Delete FL/Scale key(s)";
  } else {
    Shots(scene).DeleteShotStabFOVKeys(prep.shot, prep.FrameSpinnerValue(), flags);
  }
  Db(scene).Accept(Translate(name));
  prep.Refresh();
  prep.UpdateView(false);
}

// One row ties a spinner to its shot attribute, so setting up, refreshing and deleting keys can
// all run over the same table. `initial` is also the value shown while the track has no keys.
struct ClassicField {
  int id, attribute;
  double least, initial, most, step;
  int decimals;
  const char* deletion;
};
constexpr ClassicField kClassicFields[] = {
    {IDC_PREP_DISTORTSPN, SHOT_PREDISTORT, -1, 0, 1, 0.001, 6, "Delete distort keys"},
    {IDC_PREP_CUBICSPN, SHOT_PRECUBIC, -1, 0, 1, 0.0001, 6, "Delete cubic distort keys"},
    {IDC_PREP_QUARTICSPN, SHOT_PREQUARTIC, -1, 0, 1, 0.0001, 6, "Delete quartic distort keys"},
    {IDC_PREP_VSCALESPN, SHOT_PREVSCALE, 0.2, 1, 5, 0.001, 4, "Delete vertical scale keys"},
    {IDC_PREP_ECCENSPN, SHOT_PREECCENTRICITY, -10, 1, 10, 0.001, 4, "Delete eccentricity keys"},
};

void RefreshClassic(PrepUI& prep, HWND page) {
  if (Boxer* types = Boxer::Find(page, IDC_PREP_LENSTYPE)) types->SetCurrent(LensTypePosition(ShotLensType(prep)));
  const int frame = prep.PageKeyFrame();
  for (const ClassicField& field : kClassicFields) {
    GenKeyTrack track = TrackAt(prep.scene, SHOT, prep.shot, field.attribute);
    if (Spinner* spinner = Spinner::Find(page, field.id)) {
      spinner->SetValue(track.Count() ? track.Get(frame) : field.initial);
      spinner->SetKeyed(track.IsKeyed(frame));
    }
  }
}

INT_PTR CommonLensMessages(PrepUI& prep, HWND page, UINT message, WPARAM wParam, int reportId) {
  switch (message) {
    case WM_DESTROY:
      ReportUIEvent(reportId, page, UIEventType::DialogClosed);
      // The pointer is cleared as the page goes, so that messages arriving later do not reach the
      // dialog through it.
      SetWindowLongPtr(page, GWLP_USERDATA, 0);
      return 0;
    case WM_COMMAND: {
      // Lives until the case returns, so the whole command runs inside the report.
      const UIEventScope report(LOWORD(wParam), page);
      prep.OnCommand(page, LOWORD(wParam), HIWORD(wParam));
      return 1;
    }
    default: return ThemedDialogMessage(page, message, wParam);
  }
}

PrepUI* BindPage(HWND page, LPARAM lParam, int reportId) {
  // Has to come first: PrepOfPage depends on this pointer. Windows sends a dialog messages such as
  // WM_SETFONT before WM_INITDIALOG, and those take the themed fallback in the page procedures.
  SetWindowLongPtr(page, GWLP_USERDATA, lParam);
  open_adjust(page, reportId);
  ReportUIEvent(reportId, page, UIEventType::DialogOpened);
  return reinterpret_cast<PrepUI*>(lParam);
}

}  // namespace

const DialogTemplate& LensPageTemplate() { return kLensPage; }
const DialogTemplate& ClassicPageTemplate() { return kClassicPage; }

const PrepPageKind& LensModelPage(int type, const PrepPageKind& classic) {
  // Static, because the function hands out references that callers may keep after it returns.
  static const PrepPageKind rad4{"Rad4.Lens", kRad4Page, Rad4LensPageProc};
  static const PrepPageKind modern{"Modern.Lens", kModernPage, ModernLensPageProc};
  static const PrepPageKind ana6{"Ana6.Lens", kAna6Page, Ana6LensPageProc};
  static const PrepPageKind ana6m{"Ana6M.Lens", kAna6MPage, Ana6MLensPageProc};
  // Fisheye lenses borrow the Rad4 template, as it has the same rows without group buttons; labels
  // and ranges are set from the lens type at run time.
  static const PrepPageKind fish{"Fish.Lens", kRad4Page, FishLensPageProc};
  if (type == kLensRadial4 || type == kLensStdRadial4) return rad4;
  if (type == kLensRadialSquash) return modern;
  if (IsFullAnamorphic(type)) return ana6;
  if (IsMergedAnamorphic(type)) return ana6m;
  if (IsFisheye(type)) return fish;
  // Types with no parametric page get the page that the caller passed in.
  return classic;
}

// Both anamorphic pages use the common row layout, since Group already tells the merged kinds from
// the full ones.
void LayoutAna6Page(PrepUI& prep, HWND page) { LayOutParameterRows(prep, page); }
void LayoutAna6MPage(PrepUI& prep, HWND page) { LayOutParameterRows(prep, page); }

INT_PTR LensPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    PrepUI& prep = *BindPage(page, lParam, IDD_PREP_LENS);
    SetUpLens(prep, page);
    // Follows the set-up because the field of view is clamped to the spinner's limits, which
    // SetUpLens has just given it.
    RefreshLens(prep, page);
    return 1;
  }
  PrepUI* prep = PrepOfPage(page);
  if (!prep) return ThemedDialogMessage(page, message, wParam);
  switch (message) {
    case WM_SPINNER_NOTIFY:
      // Code 16 asks for keys to be deleted, which is done here; all other spinner codes go to the
      // dialog's shared handler.
      if (HIWORD(wParam) == 16)
        DeleteLensKeys(*prep, LOWORD(wParam));
      else
        prep->OnSpinner(page, LOWORD(wParam), HIWORD(wParam));
      return 1;
    case kMsgRefresh: RefreshLens(*prep, page); return 1;
    default: return CommonLensMessages(*prep, page, message, wParam, IDD_PREP_LENS);
  }
}

INT_PTR ClassicLensPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    PrepUI& prep = *BindPage(page, lParam, IDD_PREP_CLASSIC);
    FillLensTypeCombo(ShotLensType(prep), page, IDC_PREP_LENSTYPE);
    for (const ClassicField& field : kClassicFields)
      if (Spinner* spinner = Spinner::Find(page, field.id))
        spinner->Setup(Spinner::eFloat, false, field.least, field.initial, field.most, field.step)
            ->SetDecimals(field.decimals);
    RefreshClassic(prep, page);
    return 1;
  }
  PrepUI* prep = PrepOfPage(page);
  if (!prep) return ThemedDialogMessage(page, message, wParam);
  switch (message) {
    case WM_SPINNER_NOTIFY: {
      const int id = LOWORD(wParam), code = HIWORD(wParam);
      // Changes of value go to the dialog; only the deletion of keys needs the table below to find
      // the track.
      if (code != 16) {
        prep->OnSpinner(page, id, code);
        return 1;
      }
      for (const ClassicField& field : kClassicFields) {
        if (field.id != id) continue;
        Db(prep->scene).Begin();
        // The deletion sits between Begin and Accept so that it becomes one undo step under the
        // field's own name.
        TrackAt(prep->scene, SHOT, prep->shot, field.attribute)
            .DeleteKeys(prep->PageKeyFrame(), KeyDeletionFlags(), true);
        Db(prep->scene).Accept(Translate(field.deletion));
        prep->Refresh();
        prep->UpdateView(false);
      }
      return 1;
    }
    case kMsgRefresh: RefreshClassic(*prep, page); return 1;
    default: return CommonLensMessages(*prep, page, message, wParam, IDD_PREP_CLASSIC);
  }
}

namespace {

/// The five parametric pages differ only in how their parameter rows are laid out.
INT_PTR ParametricLensPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam, void (*layOut)(PrepUI&, HWND)) {
  if (message == WM_INITDIALOG) {
    PrepUI& prep = *BindPage(page, lParam, IDD_PREP_ADVLENS);
    FillLensTypeCombo(ShotLensType(prep), page, IDC_PREP_LENSTYPE);
    // Rad4, Modern and Fish pages have none of these buttons, and the merged page lacks the third,
    // so a missing one is simply passed over.
    for (const int id : {IDC_PREP_ANA6S1, IDC_PREP_ANA6S2, IDC_PREP_ANA6S3})
      if (auto* button = PushButton::Find(page, id)) button->SetToggles(true);
    // Labels, ranges and visibility must be in place before RefreshParameters fills the shown
    // rows.
    layOut(prep, page);
    RefreshParameters(prep, page);
    return 1;
  }
  PrepUI* prep = PrepOfPage(page);
  if (!prep) return ThemedDialogMessage(page, message, wParam);
  switch (message) {
    case WM_SPINNER_NOTIFY: {
      // Turns the spinner id back into its row; ids outside the nine parameter spinners are
      // ignored.
      const int row = LOWORD(wParam) - IDC_PREP_ALPSPN0;
      if (row >= 0 && row < 9) ParameterSpinner(*prep, row, HIWORD(wParam));
      return 1;
    }
    case kMsgRefresh: RefreshParameters(*prep, page); return 1;
    default: return CommonLensMessages(*prep, page, message, wParam, IDD_PREP_ADVLENS);
  }
}

}  // namespace

// Windows calls a dialog procedure with a fixed set of arguments, so each page kind needs its own
// small function to add the layout.
INT_PTR Rad4LensPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  return ParametricLensPage(page, message, wParam, lParam, LayOutParameterRows);
}
INT_PTR ModernLensPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  return ParametricLensPage(page, message, wParam, lParam, LayOutParameterRows);
}
INT_PTR Ana6LensPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  return ParametricLensPage(page, message, wParam, lParam, LayoutAna6Page);
}
INT_PTR Ana6MLensPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  return ParametricLensPage(page, message, wParam, lParam, LayoutAna6MPage);
}
INT_PTR FishLensPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  return ParametricLensPage(page, message, wParam, lParam, LayOutParameterRows);
}

// ---- The lens page's undo record ----

namespace {

/// Rebuilds the lens-model page when undo or redo may have changed the lens type under it: the "before" record on
/// undo, the "after" one on redo.
class ChangePUIAdvLensTypeUndo final : public IUndo {
 public:
  ChangePUIAdvLensTypeUndo(MrvI& scene, bool afterChange) : scene_(scene), afterChange_(afterChange) {}
  void Undo() override {
    // Rebuilding from the "after" record on undo would be too early: it is undone first, while the
    // new lens type is still stored.
    if (!afterChange_) RebuildLensPage(scene_);
  }
  void Redo() override {
    if (afterChange_) RebuildLensPage(scene_);
  }
  std::string Description() const override { return "Chg AdvLensType panel"; }
  int64_t MemoryUse() const override { return 24; }

 private:
  // A reference, so the scene has to outlive the undo records that it holds.
  MrvI& scene_;
  bool afterChange_;
};

}  // namespace

void RebuildLensPage(const MrvI& scene) {
  // Nothing happens when no dialog is open, when it belongs to another scene or when another tab
  // is in front; selecting the lens-model tab later builds the page for the type then stored.
  if (PrepUI* prep = OpenPrepUI(); prep && &prep->scene == &scene && prep->pageIndex == kTabLensModel)
    SelectPrepTab(*prep, kTabLensModel);
}

void PushLensPageRebuild(MrvI& scene, bool after) {
  Db(scene).AddUndo(std::make_unique<ChangePUIAdvLensTypeUndo>(scene, after));
  // The "after" call comes once the type has changed, so the open page is rebuilt at once; the
  // "before" call only adds its record, as the old page still fits.
  if (after) RebuildLensPage(scene);
}

void PrepUI::PushLensPageUndo(bool after) { PushLensPageRebuild(scene, after); }
