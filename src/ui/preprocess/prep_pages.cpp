// The pages of the image settings: Rez, Filtering, Color, Cropping, Stabilize, Adjust, Output and ROI, and the
// protocol that every page follows: forward commands and spinner changes to the dialog, re-read the shot on
// kMsgRefresh, and delete keys on a right click of a keyed spinner.
#include "ui/preprocess/prep_pages.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "core/base/log.h"
#include "core/language/language.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/camera_control_ids.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/preprocess_control_ids.h"
#include "core/platform/ids/shot_control_ids.h"
#include "core/platform/input.h"
#include "core/platform/window.h"
#include "engine/color/color_map_manager.h"
#include "engine/preprocess/prep_settings.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/key_track.h"
#include "scene/items/lens_types.h"
#include "scene/items/scene_db.h"
#include "scene/items/shot_access.h"
#include "ui/preprocess/prep_commands.h"
#include "ui/preprocess/prep_lens_pages.h"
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

constexpr double kDegree = 0.017453292519943295;
constexpr double kPi = 3.141592653589793;

// Rows of a page: a label at the left and its control beside it, 16 dialog units apart.
constexpr int Y(int row) { return 4 + 13 * row; }
// The caption fills x 4 to 54 and the control 56 to 110, which leaves a margin inside the 114-unit
// page. The text sits one unit lower than the control's top edge. Row 2 starts at 4 + 13 * 2 = 30,
// so its caption is at 31.
DialogItem Caption(const char* text, int row) { return dlg::Label(text, {4, Y(row) + 1, 50, 10}); }
DialogItem SpinAt(int id, int row) { return dlg::Spin(id, {56, Y(row), 54, 12}); }
DialogItem ComboAt(int id, int row) { return dlg::Combo(id, {56, Y(row), 54, 12}); }

// WS_VISIBLE is not part of the style, so creating a page does not show it by itself. WS_CHILD is
// needed because CreatePrepPage puts the page inside the dialog's controls window.
constexpr DWORD kPageStyle = WS_CHILD | DS_SETFONT;

/// A row of a page: its caption and the control beside it.
using ControlAt = DialogItem (*)(int id, int row);
// A function pointer chooses the kind of control, so one list can mix spinners and combo boxes. An
// entry with just a caption and an id becomes a spinner, and ComboAt has to be named.
struct LabelledRow {
  const char* caption;
  int id;
  ControlAt control = SpinAt;
};

/// The rows from `firstRow` down, each caption followed by its control.
std::vector<DialogItem> LabelledRows(int firstRow, std::initializer_list<LabelledRow> rows) {
  std::vector<DialogItem> items;
  int row = firstRow;
  for (const LabelledRow& labelled : rows) {
    items.push_back(Caption(labelled.caption, row));
    items.push_back(labelled.control(labelled.id, row));
    // Rows advance by one per entry. Two entries from row 7 therefore take rows 7 and 8, at y 95
    // and 108, and whatever follows by hand must start at row 9.
    ++row;
  }
  return items;
}

/// A page of the image settings, its items in the order given.
DialogTemplate PageTemplate(int id, const char* title, std::initializer_list<std::vector<DialogItem>> parts) {
  std::vector<DialogItem> items;
  // The parts are joined in argument order, and Windows moves the keyboard focus in item order.
  // Reordering the parts changes tabbing as well as the list.
  for (const std::vector<DialogItem>& part : parts) items.insert(items.end(), part.begin(), part.end());
  return {id, title, 114, 260, kPageStyle, std::move(items)};
}

// The radio buttons are placed by hand, 9 units below their rows, to leave room for the Process
// and Store headings. The group runs from Y(7) = 95 to 169 and its last buttons end at 147 + 9 +
// 10 = 166. The alpha controls at Y(13) = 173 therefore clear the frame.
const DialogTemplate kRezPage = PageTemplate(IDD_PREP_CHAN, "Rez",
                                             {LabelledRows(0, {{"DownRez", IDC_PREP_SAMPLE, ComboAt},
                                                               {"Interpolation", IDC_PREP_INTERP, ComboAt},
                                                               {"Channel", IDC_PREP_CHANNEL, ComboAt},
                                                               {"360 VR", IDC_SHOT_VRMODE, ComboAt}}),
                                              {
                                                  dlg::Check(IDC_PREP_INVERT, "Invert", {4, Y(4), 106, 10}),
                                                  dlg::Check(IDC_PREP_MIRRLR, "Mirror left/right", {4, Y(5), 106, 10}),
                                                  dlg::Check(IDC_PREP_MIRRTB, "Mirror top/bottom", {4, Y(6), 106, 10}),
                                                  dlg::Group("Channel Depths", {2, Y(7), 110, 74}),
                                                  dlg::Label("Process", {8, Y(7) + 10, 48, 10}),
                                                  dlg::Label("Store", {60, Y(7) + 10, 48, 10}),
                                                  dlg::FirstRadio(IDC_SHOT_8BIT, "8 bit", {8, Y(8) + 9, 48, 10}),
                                                  dlg::Radio(IDC_SHOT_16BIT, "16 bit", {8, Y(9) + 9, 48, 10}),
                                                  dlg::Radio(IDC_SHOT_HALF, "Half", {8, Y(10) + 9, 48, 10}),
                                                  dlg::Radio(IDC_SHOT_FLOAT, "Float", {8, Y(11) + 9, 48, 10}),
                                                  dlg::FirstRadio(IDC_SHOT_8BITOUT, "8 bit", {60, Y(8) + 9, 48, 10}),
                                                  dlg::Radio(IDC_SHOT_16BITOUT, "16 bit", {60, Y(9) + 9, 48, 10}),
                                                  dlg::Radio(IDC_SHOT_HALFOUT, "Half", {60, Y(10) + 9, 48, 10}),
                                                  dlg::Radio(IDC_SHOT_FLOATOUT, "Float", {60, Y(11) + 9, 48, 10}),
                                                  dlg::Button(IDC_SHOT_ADDALPHA, "+Alpha", {4, Y(13), 50, 12}),
                                                  dlg::Check(IDC_SHOT_KEEPALPHA, "Keep alpha", {58, Y(13) + 1, 52, 10}),
                                              }});

// A row added here also needs an entry in kFilters, which supplies its range, step and attribute,
// and one in the deletion table if a right click is to remove its keys.
const DialogTemplate kFilterPage = PageTemplate(IDD_PREP_FILTER, "Filtering",
                                                {LabelledRows(0, {{"Blur", IDC_PREP_BLURSPN},
                                                                  {"Hi-pass", IDC_PREP_HIPASSSPN},
                                                                  {"Noise reduce", IDC_PREP_DENOISESPN},
                                                                  {"Luma Blur", IDC_PREP_LUBLURSPN},
                                                                  {"Chroma Blur", IDC_PREP_CRBLURSPN}})});

// Rows 4 to 7 lie inside the level group, which runs from 43 to 111. The rows from Hue down are
// shifted by 4 units so that the first starts at 108 + 4 = 112, just under the frame.
const DialogTemplate kColorPage =
    PageTemplate(IDD_PREP_LEVEL, "Color",
                 {{
                      dlg::Label("3-D Color Map:", {4, Y(0), 106, 10}),
                      dlg::Combo(IDC_PREP_COLORNAME, {4, Y(0) + 11, 106, 12}),
                      dlg::Button(IDC_PREP_OPENCOLOR, "Open", {4, Y(2), 33, 12}),
                      dlg::Button(IDC_PREP_RELOADCOLOR, "Reload", {40, Y(2), 34, 12}),
                      dlg::Button(IDC_PREP_WRCOLORMAP, "Save", {77, Y(2), 33, 12}),
                      dlg::Group("Level Adjustment", {2, Y(3), 110, 68}),
                  },
                  LabelledRows(4, {{"High", IDC_PREP_HILEVSPN},
                                   {"Mid", IDC_PREP_MIDLEVSPN},
                                   {"Low", IDC_PREP_LOLEVSPN},
                                   {"Gamma", IDC_PREP_GAMMASPN}}),
                  {
                      dlg::Label("Hue", {4, Y(8) + 5, 50, 10}),
                      dlg::Spin(IDC_PREP_HUESPN, {56, Y(8) + 4, 54, 12}),
                      dlg::Label("Saturation", {4, Y(9) + 5, 50, 10}),
                      dlg::Spin(IDC_PREP_COLORSPN, {56, Y(9) + 4, 54, 12}),
                      dlg::Label("Exposure", {4, Y(10) + 5, 50, 10}),
                      dlg::Spin(IDC_EXPOSE_SPN, {56, Y(10) + 4, 54, 12}),
                      dlg::Button(IDC_PREP_RIVADA, "Rivada Corrector", {4, Y(11) + 8, 106, 14}),
                  }});

// The centre heading takes row 6 by itself, which is why the second list starts at row 7 and the
// check box sits on row 9.
const DialogTemplate kCropPage =
    PageTemplate(IDD_PREP_CROP, "Cropping",
                 {LabelledRows(0, {{"Left crop", IDC_PREP_LCROPSPN},
                                   {"Width used", IDC_PREP_WUSEDSPN},
                                   {"Right crop", IDC_PREP_RCROPSPN},
                                   {"Top crop", IDC_PREP_TCROPSPN},
                                   {"Height used", IDC_PREP_HUSEDSPN},
                                   {"Bottom crop", IDC_PREP_BCROPSPN}}),
                  {dlg::Label("Effective center:", {4, Y(6) + 1, 106, 10})},
                  LabelledRows(7, {{"X", IDC_PREP_UCTRSPN}, {"Y", IDC_PREP_VCTRSPN}}),
                  {dlg::Check(IDC_PREP_MAINTAIN, "Maintain original aspect", {4, Y(9) + 1, 106, 10})}});

// The group around the axes starts at 17 and is 54 high, enough for rows 2 to 4, whose last
// control ends at 56 + 12 = 68. Another row inside it needs a taller group and a shift of the rows
// below.
const DialogTemplate kStabPage =
    PageTemplate(IDD_PREP_GYRO, "Stabilize",
                 {{
                      dlg::Button(IDC_GYRO_GETTRACK, "Get Tracks", {4, Y(0), 106, 12}),
                      dlg::Group("Stabilize Axes", {2, Y(1), 110, 54}),
                  },
                  LabelledRows(2, {{"Translation", IDC_GYRO_TRANS, ComboAt},
                                   {"Rotation", IDC_GYRO_ROT, ComboAt},
                                   {"Cut freq(Hz)", IDC_GYRO_FREQSPN}}),
                  {dlg::Button(IDC_GYRO_AUTOSCALE, "Auto-Scale", {4, Y(5), 106, 12})},
                  LabelledRows(6, {{"Animate", IDC_GYRO_ENA_ZOOM, ComboAt}, {"Max auto-zoom", IDC_GYRO_MAXSCLSPN}}),
                  {dlg::Button(IDC_GYRO_CLRTRACK, "Clear Tracks", {4, Y(8), 106, 12})}});

const DialogTemplate kAdjustPage = PageTemplate(IDD_PREP_ADJ, "Adjust",
                                                {{dlg::Label("Keyframed Center-Point Motion", {4, Y(0) + 1, 106, 10})},
                                                 LabelledRows(1, {{"Delta U", IDC_GYRO_DUSPN},
                                                                  {"Delta V", IDC_GYRO_DVSPN},
                                                                  {"Delta rotation", IDC_GYRO_DROTSPN},
                                                                  {"Delta zoom", IDC_GYRO_DSCLSPN}})});

// The resampling group spans 4 to 86 and takes in the aspect buttons, which end at 69 + 12 = 81.
// RefreshOutput disables those buttons together with the three size spinners.
const DialogTemplate kOutputPage = PageTemplate(
    IDD_PREP_OUT, "Output",
    {{
         dlg::Group("Output Resampling", {2, Y(0), 110, 82}),
         dlg::Check(IDC_GYRO_ENA_RESAMPLE, "Resample", {8, Y(1) - 4, 100, 10}),
     },
     LabelledRows(
         2,
         {{"New width", IDC_GYRO_OUTWIDSPN}, {"New height", IDC_GYRO_OUTHEISPN}, {"New aspect", IDC_GYRO_OUTASPSPN}}),
     {
         dlg::Button(IDC_ASPECT_43, "4:3", {6, Y(5), 32, 12}),
         dlg::Button(IDC_ASPECT_1777, "16:9", {41, Y(5), 32, 12}),
         dlg::Button(IDC_ASPECT_SQUARE, "1:1px", {76, Y(5), 32, 12}),
         dlg::Button(IDC_GYRO_SAVESEQ, "Save sequence", {4, Y(6) + 6, 106, 12}),
         dlg::Button(IDC_GYRO_APPLYSTAB, "Apply to trackers", {4, Y(7) + 6, 106, 12}),
         dlg::Check(IDC_GYRO_AFFPAD, "Padding", {8, Y(8) + 6, 100, 10}),
         dlg::Check(IDC_GYRO_AFFDIST, "Distortion", {8, Y(9) + 4, 100, 10}),
         dlg::Check(IDC_GYRO_AFFSTAB, "Stabilization", {8, Y(10) + 2, 100, 10}),
         dlg::Button(IDC_GYRO_REMOVESTAB, "Remove f/Trkers", {4, Y(11) + 2, 106, 12}),
     }});

// The ids read like four edges, but the spinners hold a centre and a half extent per axis.
// RefreshRoi fills them from the centre and size of the region.
const DialogTemplate kRoiPage = PageTemplate(IDD_PREP_ROI, "ROI",
                                             {LabelledRows(0, {{"Hor. center", IDC_PREP_LROISPN},
                                                               {"Ver. center", IDC_PREP_TROISPN},
                                                               {"Half width", IDC_PREP_RROISPN},
                                                               {"Half height", IDC_PREP_BROISPN}})});

/// A spinner's key deletion: the track it deletes from, the frame it uses, and the step's name.
struct KeyDeletion {
  // Spinners that show values of the same keys share one entry, so a right click on one of them
  // removes the keys behind the whole group. The four level spinners are an example.
  std::vector<int> spinners;
  std::function<void(MrvI&, int shot, int frame, int flags)> erase;
  // True takes the frame from the dialog's frame spinner, false from the page key frame. It must
  // match the frame that the page's refresh function reads. Otherwise the click would delete at a
  // different frame from the one whose keyed mark is shown.
  bool stabilizerFrame;
  // Untranslated text; DeleteKeys translates it when it closes the undo step.
  const char* undoName;
};

// What distinguishes one page from another, looked up by dialog id in ImagePageProc. The set-up
// function runs once when the page is created. The refresh function runs right after it and again
// on every kMsgRefresh, so it must not depend on running a single time.
struct PageBehaviour {
  int dialogId;
  void (*setUp)(PrepUI&, HWND);
  void (*refresh)(PrepUI&, HWND);
  std::vector<KeyDeletion> deletions;
  /// Pages without a deletion table forward the delete request to the dialog too.
  bool forwardsDeleteRequest;
  /// At key frame 0 a right click resets the spinner instead.
  bool resetsAtFrameZero;
};

// An id that the page lacks is skipped. The default of -1 for the decimals leaves the precision as
// Setup chose it, while 0 or more overrides it.
void Configure(HWND page, int id, Spinner::Kind kind, double least, double initial, double most, double step,
               int decimals = -1) {
  if (Spinner* spinner = Spinner::Find(page, id)) {
    spinner->Setup(kind, false, least, initial, most, step);
    if (decimals >= 0) spinner->SetDecimals(decimals);
  }
}

void ShowValue(HWND page, int id, double value, bool keyed) {
  if (Spinner* spinner = Spinner::Find(page, id)) {
    // A stored value outside the range appears as the nearest limit, and the shot itself is not
    // changed. The range must have been configured before this call, because the clamp uses the
    // spinner's current minimum and maximum.
    spinner->SetValue(std::clamp(value, spinner->minimum, spinner->maximum));
    spinner->SetKeyed(keyed);
  }
}

// A track without keys shows the fallback and is never marked as keyed. A track with keys shows
// its value at the frame, but the mark appears only if a key lies exactly on that frame.
void ShowTrack(PrepUI& prep, HWND page, int id, int attribute, int frame, double fallback) {
  GenKeyTrack track = TrackAt(prep.scene, SHOT, prep.shot, attribute);
  const bool exists = track.Count() > 0;
  ShowValue(page, id, exists ? track.Get(frame) : fallback, exists && track.IsKeyed(frame));
}

// Callers may pass a masked bit: a mirror value of 2 gives `2 & 2`, which converts to true and
// ticks the box.
void Check(HWND page, int id, bool on) {
  if (CheckBox* box = Widget::Find<CheckBox>(page, id)) box->SetChecked(on);
}

// The list must have at least one text, since the clamp needs an upper limit that is not below 0.
// The texts are translated here, so callers pass the untranslated ones.
void Items(HWND page, int id, std::initializer_list<const char*> texts, int current) {
  if (Boxer* box = Boxer::Find(page, id)) {
    std::vector<std::string> translated;
    for (const char* text : texts) translated.push_back(Translate(text));
    box->SetTexts(translated, std::clamp(current, 0, int(texts.size()) - 1));
  }
}

void Select(HWND page, int id, int row) {
  // An empty box would give an upper limit of -1, below the lower one, and std::clamp requires
  // them in order. The inner max keeps the limit at 0.
  if (Boxer* box = Boxer::Find(page, id)) box->SetCurrent(std::clamp(row, 0, std::max(0, box->Count() - 1)));
}

// The fallback stands in for an attribute that the shot does not hold, so pick the value that
// means "unchanged" for that attribute. The subsampling, for example, uses 1 and not 0.
int IntOf(PrepUI& prep, int attribute, int fallback = 0) {
  return Db(prep.scene).GetOr(fallback, SHOT, prep.shot, attribute);
}

// ---- Rez ----

void SetUpRez(PrepUI&, HWND page) {
  Items(page, IDC_PREP_SAMPLE, {"None", "By 1/2", "By 1/4"}, 0);
  // For interpolation, channel and VR mode the row number is the stored value. Inserting or
  // reordering texts would change what the numbers already saved in shots mean, so new choices
  // belong at the end.
  Items(page, IDC_PREP_INTERP, {"Bi-Linear", "2-Lanczos", "3-Lanczos", "2-Mitchell"}, 0);
  Items(page, IDC_PREP_CHANNEL, {"RGB", "Luma", "R", "G", "B", "A"}, 0);
  Items(page, IDC_SHOT_VRMODE, {"None", "Present", "Remove", "Apply"}, 0);
  ApplyControlToolTip(GetDlgItem(page, IDC_SHOT_ADDALPHA), PrepButtonTip("prepui_addalpha"));
  // The button does not toggle by itself. RefreshRez sets its checked state from whether the shot
  // has an alpha name.
  if (auto* alpha = PushButton::Find(page, IDC_SHOT_ADDALPHA)) alpha->SetToggles(false);
}

void RefreshRez(PrepUI& prep, HWND page) {
  // The attribute holds the divisor, and halving it gives the row: 1 becomes 0, 2 becomes 1 and 4
  // becomes 2. A larger divisor such as 8 gives 4, which Select limits to the last row.
  Select(page, IDC_PREP_SAMPLE, IntOf(prep, SHOT_PRESUB, 1) >> 1);
  Select(page, IDC_PREP_INTERP, IntOf(prep, SHOT_PREINTERP));
  Select(page, IDC_PREP_CHANNEL, IntOf(prep, SHOT_PRECHAN));
  Select(page, IDC_SHOT_VRMODE, IntOf(prep, SHOT_VRMODE));
  Check(page, IDC_PREP_INVERT, IntOf(prep, SHOT_PREINVERT) != 0);
  // One attribute holds both mirror flags, bit 1 for left/right and bit 2 for top/bottom, so a
  // value of 3 ticks both boxes.
  Check(page, IDC_PREP_MIRRLR, IntOf(prep, SHOT_PREMIRROR) & 1);
  Check(page, IDC_PREP_MIRRTB, IntOf(prep, SHOT_PREMIRROR) & 2);
  // A storage depth of -1 means that none was chosen, and the Store column then follows the
  // Process column. With process 2 and stored -1, Half is lit in both columns.
  const int process = IntOf(prep, SHOT_16BITSRC), stored = IntOf(prep, SHOT_16BITOUT, -1);
  // The position in these arrays is the depth number in the shot, so both must keep the order 8
  // bit, 16 bit, half, float.
  const int processIds[] = {IDC_SHOT_8BIT, IDC_SHOT_16BIT, IDC_SHOT_HALF, IDC_SHOT_FLOAT};
  const int storeIds[] = {IDC_SHOT_8BITOUT, IDC_SHOT_16BITOUT, IDC_SHOT_HALFOUT, IDC_SHOT_FLOATOUT};
  for (int depth = 0; depth < 4; ++depth) {
    Check(page, processIds[depth], process == depth);
    Check(page, storeIds[depth], (stored < 0 ? process : stored) == depth);
  }
  if (auto* alpha = PushButton::Find(page, IDC_SHOT_ADDALPHA))
    alpha->SetChecked(!Db(prep.scene).GetS(SHOT, prep.shot, SHOT_ALPHANAME).empty());
  Check(page, IDC_SHOT_KEEPALPHA, IntOf(prep, SHOT_KEEPALPHA) != 0);
}

// ---- Filtering ----

struct FilterField {
  int id, attribute;
  double step;
};
// Ties each spinner to the keyed attribute it shows. SetUpFilter and RefreshFilter both walk this
// table, so a filter's range and value cannot get out of step. The range of 0 to 100 is common to
// them, and noise reduction alone has a finer step.
constexpr FilterField kFilters[] = {{IDC_PREP_BLURSPN, SHOT_PREBLUR, 0.1},
                                    {IDC_PREP_HIPASSSPN, SHOT_PREHIPASS, 0.1},
                                    {IDC_PREP_DENOISESPN, SHOT_PREDENOISE, 0.02},
                                    {IDC_PREP_LUBLURSPN, SHOT_PRELUMABLUR, 0.1},
                                    {IDC_PREP_CRBLURSPN, SHOT_PRECHROMABLUR, 0.1}};

void SetUpFilter(PrepUI&, HWND page) {
  for (const FilterField& field : kFilters) Configure(page, field.id, Spinner::eFloat, 0, 0, 100, field.step);
}
void RefreshFilter(PrepUI& prep, HWND page) {
  // The frame is read once, so the rows show values of the same moment. The deletion entries of
  // this page use the page key frame too.
  const int frame = prep.PageKeyFrame();
  for (const FilterField& field : kFilters) ShowTrack(prep, page, field.id, field.attribute, frame, 0);
}

// ---- Color ----

void SetUpColor(PrepUI&, HWND page) {
  Configure(page, IDC_PREP_HILEVSPN, Spinner::eFloat, 0, 1, 10, 0.005);
  Configure(page, IDC_PREP_MIDLEVSPN, Spinner::eFloat, 0, 0.5, 10, 0.005);
  Configure(page, IDC_PREP_LOLEVSPN, Spinner::eFloat, 0, 0, 10, 0.005);
  // The range of 0.1 to 10 is repeated in the gamma clamp of RefreshColor; change the two
  // together.
  Configure(page, IDC_PREP_GAMMASPN, Spinner::eFloat, 0.1, 1, 10, 0.005);
  Configure(page, IDC_PREP_HUESPN, Spinner::eFloat, -180, 0, 180, 0.1);
  Configure(page, IDC_PREP_COLORSPN, Spinner::eFloat, 0, 1, 10, 0.005);
  Configure(page, IDC_EXPOSE_SPN, Spinner::eFloat, -32, 0, 32, 0.02);
  // The button does not toggle by itself; RefreshColor sets its checked state from the shot.
  if (auto* rivada = PushButton::Find(page, IDC_PREP_RIVADA)) rivada->SetToggles(false);
}

void RefreshColor(PrepUI& prep, HWND page) {
  MrvI& scene = prep.scene;
  const int frame = prep.PageKeyFrame();
  if (Boxer* maps = Boxer::Find(page, IDC_PREP_COLORNAME)) {
    ColorMapManager& manager = ColorMapManager::Instance();
    // The list is rebuilt on each refresh, so it follows the maps that the manager holds at that
    // moment. Row 0 stands for no map, which puts map 0 on row 1 and map n on row n + 1.
    std::vector<std::string> rows = {"- map not set -"_tr};
    const std::string current = Db(scene).GetS(SHOT, prep.shot, SHOT_PRECOLORNAME);
    int selected = 0;
    for (int map = 0; map < manager.Count(); ++map) {
      const std::string name = manager.NameAt(map);
      // The test comes before the push, when the size of the list is the row this map is about to
      // get. The second comparison lets a shot that stores a full path match a map listed by its
      // bare file name. With several matches the last one wins, and with none row 0 stays
      // selected.
      if (!current.empty() && (name == current || PrepFileNamePart(current) == name)) selected = int(rows.size());
      rows.push_back(PrepFileNamePart(name));
    }
    maps->SetTexts(rows, selected);
  }
  // The first element spells out std::pair, which fixes the element type and lets the others be
  // plain braces.
  for (const auto& [id, tip] : {std::pair{IDC_PREP_OPENCOLOR, "prepui_open_map"},
                                {IDC_PREP_RELOADCOLOR, "prepui_reloadmap"},
                                {IDC_PREP_WRCOLORMAP, "prepui_writemap"},
                                {IDC_PREP_RIVADA, "prepui_open_rivada"}})
    ApplyControlToolTip(GetDlgItem(page, id), PrepButtonTip(tip));
  const PrepLevels levels = GetShotLevels(scene, prep.shot, frame);
  // High, mid, low and gamma come from one levels track, so they share a single keyed mark, and
  // one deletion entry removes their keys together.
  const bool levelsKeyed = TrackAt(scene, SHOT, prep.shot, SHOT_PRELEVTRK).IsKeyed(frame);
  ShowValue(page, IDC_PREP_HILEVSPN, levels.high, levelsKeyed);
  ShowValue(page, IDC_PREP_MIDLEVSPN, levels.mid, levelsKeyed);
  ShowValue(page, IDC_PREP_LOLEVSPN, levels.low, levelsKeyed);
  // Mid at low is an endless gamma, shown as the spinner's largest; only a ratio without meaning shows 1.
  const double gamma = -std::log2((levels.mid - levels.low) / (levels.high - levels.low));
  // Gamma is not stored but derived from where mid lies between low and high. With low 0 and high
  // 1, a mid of 0.5 gives 1 and a mid of 0.25 gives 2. A mid equal to low gives infinity, which
  // the clamp turns into 10. A mid below low, or three equal levels, gives NaN; std::clamp cannot
  // bring that into range, so it is tested first.
  ShowValue(page, IDC_PREP_GAMMASPN, std::isnan(gamma) ? 1 : std::clamp(gamma, 0.1, 10.0), levelsKeyed);
  // Hue, saturation and exposure each have their own track, so their marks are independent of the
  // levels and of one another.
  ShowValue(page, IDC_PREP_HUESPN, Shots(scene).GetShotHue(prep.shot, frame),
            TrackAt(scene, SHOT, prep.shot, SHOT_PREHUE).IsKeyed(frame));
  ShowValue(page, IDC_PREP_COLORSPN, Shots(scene).GetShotColor(prep.shot, frame),
            TrackAt(scene, SHOT, prep.shot, SHOT_PRECOLOR).IsKeyed(frame));
  ShowValue(page, IDC_EXPOSE_SPN, Shots(scene).GetShotExposure(prep.shot, frame),
            TrackAt(scene, SHOT, prep.shot, SHOT_PREEXPOSE).IsKeyed(frame));
  if (auto* rivada = PushButton::Find(page, IDC_PREP_RIVADA))
    rivada->SetChecked(Db(scene).GetOr(0, SHOT, prep.shot, SHOT_PREKURVEENA) != 0);
}

// ---- Cropping ----

void SetUpCrop(PrepUI& prep, HWND page) {
  // The `?:` without a middle operand is a compiler extension that keeps the left value unless it
  // is zero. A width of 0 thus becomes 1920, and the max turns a negative one into 1, so the
  // ranges below are never empty or reversed.
  const int width = std::max(1, Shots(prep.scene).GetShotRawWidth(prep.shot) ?: 1920);
  const int height = std::max(1, Shots(prep.scene).GetShotRawHeight(prep.shot) ?: 1080);
  // Crops are in pixels and may be negative. An image 1920 wide allows -19200 to 19200.
  for (const int id : {IDC_PREP_LCROPSPN, IDC_PREP_RCROPSPN})
    Configure(page, id, Spinner::eFloat, -10.0 * width, 0, 10.0 * width, 1, 1);
  for (const int id : {IDC_PREP_TCROPSPN, IDC_PREP_BCROPSPN})
    Configure(page, id, Spinner::eFloat, -10.0 * height, 0, 10.0 * height, 1, 1);
  // The initial values matter here: RefreshCrop does not set the two size spinners but reads them
  // to turn fractions into pixels. This set-up must therefore run before the first refresh.
  Configure(page, IDC_PREP_WUSEDSPN, Spinner::eFloat, 1, width, 100000, 1, 1);
  Configure(page, IDC_PREP_HUSEDSPN, Spinner::eFloat, 1, height, 100000, 1, 1);
  Configure(page, IDC_PREP_UCTRSPN, Spinner::eFloat, -1, 0, 1, 0.001, 4);
  Configure(page, IDC_PREP_VCTRSPN, Spinner::eFloat, -1, 0, 1, 0.001, 4);
}

void RefreshCrop(PrepUI& prep, HWND page) {
  const PrepPadding padding = GetShotPadding(prep.scene, prep.shot);
  const double width = Spinner::Find(page, IDC_PREP_WUSEDSPN)->Value();
  const double height = Spinner::Find(page, IDC_PREP_HUSEDSPN)->Value();
  // The padding is stored as a fraction of the used size. A left padding of 0.1 with a used width
  // of 1920 shows as 192. The last argument is false because these values have no keys.
  ShowValue(page, IDC_PREP_LCROPSPN, padding.left * width, false);
  ShowValue(page, IDC_PREP_RCROPSPN, padding.right * width, false);
  ShowValue(page, IDC_PREP_TCROPSPN, padding.top * height, false);
  ShowValue(page, IDC_PREP_BCROPSPN, padding.bottom * height, false);
  // The centre depends on the two opposing fractions and not on the pixel size, so it stays the
  // same when the used width changes.
  ShowValue(page, IDC_PREP_UCTRSPN, PaddingCentre(padding.left, padding.right), false);
  ShowValue(page, IDC_PREP_VCTRSPN, PaddingCentre(padding.top, padding.bottom), false);
  // The setting is read without a shot, so the tick belongs to the dialog's state and does not
  // change when another shot is shown.
  Check(page, IDC_PREP_MAINTAIN, PrepMaintainAspect());
}

// ---- Stabilize ----

int AxisRow(int mode, int on, int peg) { return !(mode & on) ? 0 : (mode & peg) ? 2 : 1; }

void SetUpStab(PrepUI& prep, HWND page) {
  Items(page, IDC_GYRO_TRANS, {"None", "Filter", "Peg"}, 0);
  Items(page, IDC_GYRO_ROT, {"None", "Filter", "Peg"}, 0);
  Items(page, IDC_GYRO_ENA_ZOOM, {"Neither", "Translate", "Zoom", "Both"}, 0);
  const double rate = Db(prep.scene).GetOr(24.0, SHOT, prep.shot, SHOT_RATE);
  // Half the frame rate is the highest frequency that a sequence of frames can represent, 12 Hz at
  // 24 frames per second. The floor of 0.02 keeps the maximum above the minimum of 0.01 even with
  // a rate of 0.
  Configure(page, IDC_GYRO_FREQSPN, Spinner::eFloat, 0.01, 1, std::max(0.02, rate / 2), 0.1);
  Configure(page, IDC_GYRO_MAXSCLSPN, Spinner::eFloat, 0.5, 1, 10, 0.05);
}

void RefreshStab(PrepUI& prep, HWND page) {
  const int mode = IntOf(prep, SHOT_GYRO_MODE);
  // AxisRow tests the enabling bit first, so an axis that is off shows None even if its peg bit is
  // still set. With the axis on, the peg bit decides between Filter, row 1, and Peg, row 2.
  const int translation = AxisRow(mode, GYRO_TRANSLATE, GYRO_PEG_TRANSLATION);
  const int rotation = AxisRow(mode, GYRO_ROTATE, GYRO_PEG_ROTATION);
  Select(page, IDC_GYRO_TRANS, translation);
  Select(page, IDC_GYRO_ROT, rotation);
  // The two bits form a row number that matches the order of the texts in SetUpStab: shift alone
  // gives 1, zoom alone 2, both 3 and neither 0.
  Select(page, IDC_GYRO_ENA_ZOOM, ((mode & GYRO_ANIMATE_SHIFT) ? 1 : 0) + ((mode & GYRO_ANIMATE_ZOOM) ? 2 : 0));
  // Uses the frame spinner and not the page key frame, in line with the deletion entry of this
  // page, which has stabilizerFrame set.
  ShowTrack(prep, page, IDC_GYRO_FREQSPN, SHOT_GYRO_FREQ, prep.FrameSpinnerValue(), 1);
  // The cut frequency matters to filtering alone. With translation on Peg and rotation on None the
  // rows are 2 and 0, and the spinner is disabled; one axis on Filter is enough to enable it.
  EnableWindow(GetDlgItem(page, IDC_GYRO_FREQSPN), translation == 1 || rotation == 1);
  ShowValue(page, IDC_GYRO_MAXSCLSPN, Db(prep.scene).GetOr(1.0, SHOT, prep.shot, SHOT_GYRO_MAXSCL), false);
}

// ---- Adjust ----

void SetUpAdjust(PrepUI&, HWND page) {
  // The two shifts are angles like the rotation. They range over one full turn either way, in
  // radians, with steps of a tenth of a degree.
  for (const int id : {IDC_GYRO_DUSPN, IDC_GYRO_DVSPN, IDC_GYRO_DROTSPN})
    Configure(page, id, Spinner::eAngle, -2 * kPi, 0, 2 * kPi, 0.1 * kDegree, 3);
  Configure(page, IDC_GYRO_DSCLSPN, Spinner::eFloat, 0.1, 1, 10, 0.001, 4);
}

void RefreshAdjust(PrepUI& prep, HWND page) {
  MrvI& scene = prep.scene;
  const int frame = prep.FrameSpinnerValue();
  const MvPoint delta = Shots(scene).GetShotStabDelta(prep.shot, frame);
  // Both shifts come from one motion track, so they share a mark, and a right click on either
  // deletes the key of both.
  const bool motionKeyed = TrackAt(scene, SHOT, prep.shot, SHOT_GYRO_FIXMOT).IsKeyed(frame);
  ShowValue(page, IDC_GYRO_DUSPN, delta.x, motionKeyed);
  ShowValue(page, IDC_GYRO_DVSPN, delta.y, motionKeyed);
  ShowValue(page, IDC_GYRO_DROTSPN, Shots(scene).GetShotStabRot(prep.shot, frame),
            TrackAt(scene, SHOT, prep.shot, SHOT_GYRO_FIXROT).IsKeyed(frame));
  // For the scale the mark comes from a key search, where a negative index means that no key lies
  // on this frame.
  ShowValue(page, IDC_GYRO_DSCLSPN, Shots(scene).GetShotStabScale(prep.shot, frame),
            Shots(scene).FindShotStabScaleKey(prep.shot, frame) >= 0);
}

// ---- Output ----

void SetUpOutput(PrepUI&, HWND page) {
  Configure(page, IDC_GYRO_OUTWIDSPN, Spinner::eInteger, 32, 1920, 100000, 1);
  Configure(page, IDC_GYRO_OUTHEISPN, Spinner::eInteger, 32, 1080, 100000, 1);
  Configure(page, IDC_GYRO_OUTASPSPN, Spinner::eFloat, 0.025, 1, 50, 0.001);
  ApplyControlToolTip(GetDlgItem(page, IDC_GYRO_APPLYSTAB), PrepButtonTip("prepui_applystab"));
  ApplyControlToolTip(GetDlgItem(page, IDC_GYRO_REMOVESTAB), PrepButtonTip("prepui_removestab"));
}

void RefreshOutput(PrepUI& prep, HWND page) {
  // The resampling flag shares its attribute with the axis modes of the Stabilize page, so code
  // that changes it must leave the other bits as they are.
  const bool resample = IntOf(prep, SHOT_GYRO_MODE) & GYRO_RESAMPLE;
  Check(page, IDC_GYRO_ENA_RESAMPLE, resample);
  // The fallbacks equal the initial values in SetUpOutput. A stored width under 32 is shown as 32
  // because ShowValue clamps it.
  ShowValue(page, IDC_GYRO_OUTWIDSPN, IntOf(prep, SHOT_GYRO_OUTHRES, 1920), false);
  ShowValue(page, IDC_GYRO_OUTHEISPN, IntOf(prep, SHOT_GYRO_OUTVRES, 1080), false);
  ShowValue(page, IDC_GYRO_OUTASPSPN, Db(prep.scene).GetOr(1.0, SHOT, prep.shot, SHOT_GYRO_OUTASP), false);
  // The size controls still receive their values above when resampling is off; they are merely
  // greyed out, so the stored size stays readable.
  for (const int id :
       {IDC_GYRO_OUTWIDSPN, IDC_GYRO_OUTHEISPN, IDC_GYRO_OUTASPSPN, IDC_ASPECT_43, IDC_ASPECT_1777, IDC_ASPECT_SQUARE})
    EnableWindow(GetDlgItem(page, id), resample);
  // One bit per check box, read without a shot: 8 for padding, 4 for distortion and 2 for
  // stabilization. A value of 12 ticks the first two and clears the third.
  const int flags = PrepStabApplyFlags();
  Check(page, IDC_GYRO_AFFPAD, flags & 8);
  Check(page, IDC_GYRO_AFFDIST, flags & 4);
  Check(page, IDC_GYRO_AFFSTAB, flags & 2);
}

// ---- ROI ----

void SetUpRoi(PrepUI&, HWND page) {
  // Centres run from -1 to 1 and half extents from 0 to 1. A centre of 0 with a half extent of 1
  // therefore covers the whole range from -1 to 1.
  Configure(page, IDC_PREP_LROISPN, Spinner::eFloat, -1, 0, 1, 0.0005);
  Configure(page, IDC_PREP_TROISPN, Spinner::eFloat, -1, 0, 1, 0.0005);
  Configure(page, IDC_PREP_RROISPN, Spinner::eFloat, 0, 1, 1, 0.0005);
  Configure(page, IDC_PREP_BROISPN, Spinner::eFloat, 0, 1, 1, 0.0005);
}

void RefreshRoi(PrepUI& prep, HWND page) {
  const int frame = prep.PageKeyFrame();
  const PrepROI roi = GetShotROI(prep.scene, prep.shot, frame);
  // Centre and size have separate tracks, but a key on either marks the four spinners, because a
  // right click on any of them runs the same region deletion.
  const bool keyed = TrackAt(prep.scene, SHOT, prep.shot, SHOT_PREROICTR).IsKeyed(frame) ||
                     TrackAt(prep.scene, SHOT, prep.shot, SHOT_PREROISIZ).IsKeyed(frame);
  ShowValue(page, IDC_PREP_LROISPN, roi.center.x, keyed);
  ShowValue(page, IDC_PREP_TROISPN, roi.center.y, keyed);
  ShowValue(page, IDC_PREP_RROISPN, roi.size.x, keyed);
  ShowValue(page, IDC_PREP_BROISPN, roi.size.y, keyed);
}

// The table is built on the first call and then kept, so the references that BehaviourOf hands out
// stay valid. The two flags at the end of an entry are forwardsDeleteRequest and then
// resetsAtFrameZero; as both are plain bools, swapping them would still compile.
const std::vector<PageBehaviour>& Behaviours() {
  static const std::vector<PageBehaviour> behaviours = {
      {IDD_PREP_CHAN, SetUpRez, RefreshRez, {}, true, false},
      {IDD_PREP_FILTER,
       SetUpFilter,
       RefreshFilter,
       {{{IDC_PREP_BLURSPN}, DeleteShotBlurKeys, false, "Delete blur keys"},
        {{IDC_PREP_HIPASSSPN}, DeleteShotHipassKeys, false, "Delete high-pass keys"},
        {{IDC_PREP_DENOISESPN}, DeleteShotDenoiseKeys, false, "Delete denoise keys"},
        {{IDC_PREP_LUBLURSPN}, DeleteShotLumaBlurKeys, false, "Delete luma blur keys"},
        {{IDC_PREP_CRBLURSPN}, DeleteShotChromaBlurKeys, false, "Delete chroma blur keys"}},
       false,
       false},
      {IDD_PREP_LEVEL,
       SetUpColor,
       RefreshColor,
       {{{IDC_PREP_HILEVSPN, IDC_PREP_MIDLEVSPN, IDC_PREP_LOLEVSPN, IDC_PREP_GAMMASPN},
         [](MrvI& scene, int shot, int frame, int flags) { DeleteShotLevelsKeys(scene, shot, frame, flags); },
         false,
         "Delete level keys"},
        {{IDC_PREP_COLORSPN},
         [](MrvI& scene, int shot, int frame, int flags) { Shots(scene).DeleteShotColorKeys(shot, frame, flags); },
         false,
         "Delete color keys"},
        {{IDC_PREP_HUESPN},
         [](MrvI& scene, int shot, int frame, int flags) { Shots(scene).DeleteShotHueKeys(shot, frame, flags); },
         false,
         "Delete hue keys"},
        {{IDC_EXPOSE_SPN},
         [](MrvI& scene, int shot, int frame, int flags) { Shots(scene).DeleteShotExposureKeys(shot, frame, flags); },
         false,
         "Delete exposure keys"}},
       false,
       true},
      {IDD_PREP_CROP, SetUpCrop, RefreshCrop, {}, false, false},
      {IDD_PREP_GYRO,
       SetUpStab,
       RefreshStab,
       {{{IDC_GYRO_FREQSPN},
         [](MrvI& scene, int shot, int frame, int flags) { Shots(scene).DeleteShotStabFreqKeys(shot, frame, flags); },
         true,
         "Delete freq keys"}},
       false,
       false},
      {IDD_PREP_ADJ,
       SetUpAdjust,
       RefreshAdjust,
       {{{IDC_GYRO_DUSPN, IDC_GYRO_DVSPN},
         [](MrvI& scene, int shot, int frame, int flags) { Shots(scene).DeleteShotStabDeltaKeys(shot, frame, flags); },
         true,
         "Delete motion keys"},
        {{IDC_GYRO_DROTSPN},
         [](MrvI& scene, int shot, int frame, int flags) { Shots(scene).DeleteShotStabRotKeys(shot, frame, flags); },
         true,
         "Delete rotation keys"},
        {{IDC_GYRO_DSCLSPN},
         [](MrvI& scene, int shot, int frame, int flags) { Shots(scene).DeleteShotStabScaleKeys(shot, frame, flags); },
         true,
         "Delete scale keys"}},
       false,
       false},
      {IDD_PREP_OUT, SetUpOutput, RefreshOutput, {}, true, false},
      {IDD_PREP_ROI,
       SetUpRoi,
       RefreshRoi,
       {{{IDC_PREP_LROISPN, IDC_PREP_TROISPN, IDC_PREP_RROISPN, IDC_PREP_BROISPN},
         [](MrvI& scene, int shot, int frame, int flags) { DeleteShotROIKeys(scene, shot, frame, flags); },
         false,
         "Delete ROI keys"}},
       false,
       true},
  };
  return behaviours;
}

// An id without an entry gets the first one, the Rez page, so a new page needs its entry before
// its procedure is used.
const PageBehaviour& BehaviourOf(int dialogId) {
  for (const PageBehaviour& behaviour : Behaviours())
    if (behaviour.dialogId == dialogId) return behaviour;
  return Behaviours().front();
}

/// A right click on a keyed spinner: its keys go as one step; at frame 0 some pages reset the spinner instead.
void DeleteKeys(PrepUI& prep, HWND page, const PageBehaviour& behaviour, int id) {
  const int keyFrame = prep.PageKeyFrame();
  // Looks for the entry whose spinner list contains the clicked id. The result is an iterator into
  // the static table, so it stays usable for the rest of the function.
  const auto deletion = std::ranges::find_if(behaviour.deletions, [&](const KeyDeletion& entry) {
    return std::ranges::find(entry.spinners, id) != entry.spinners.end();
  });
  const bool found = deletion != behaviour.deletions.end();
  // This comes before the check for an entry, so at frame 0 a page with the flag resets the
  // clicked spinner and deletes no keys. At frame 5 the same click goes on to the deletion below.
  if (behaviour.resetsAtFrameZero && keyFrame == 0) {
    if (Spinner* spinner = Spinner::Find(page, id)) {
      spinner->SetValue(spinner->defaultValue);
      // The new value has to be passed on by hand to the handler that spinner notifications reach,
      // so that the dialog learns of the reset.
      prep.OnSpinner(page, id, 7);
    }
    return;
  }
  // A spinner without an entry, such as Max auto-zoom, has no keys to lose. Returning here also
  // avoids opening an empty undo step.
  if (!found) return;
  MrvI& scene = prep.scene;
  // Begin and Accept enclose the deletion, which makes it one undo step under the entry's name. A
  // return added between them would leave the step open.
  Db(scene).Begin();
  deletion->erase(scene, prep.shot, deletion->stabilizerFrame ? prep.FrameSpinnerValue() : keyFrame,
                  KeyDeletionFlags());
  Db(scene).Accept(Translate(deletion->undoName));
  // The refresh follows Accept, so the pages read the shot with the keys already gone and drop
  // their keyed marks.
  prep.Refresh();
  prep.UpdateView(false);
}

// The shared procedure of the image pages. It differs by page only through the behaviour found for
// the dialog id, which the small wrappers below supply.
INT_PTR ImagePageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam, int dialogId) {
  const PageBehaviour& behaviour = BehaviourOf(dialogId);
  if (message == WM_INITDIALOG) {
    // The pointer is stored before anything else, so a message that the set-up or refresh causes
    // can already find its dialog through PrepOfPage.
    SetWindowLongPtr(page, GWLP_USERDATA, lParam);
    PrepUI& prep = *reinterpret_cast<PrepUI*>(lParam);
    open_adjust(page, dialogId);
    // Set-up has to come first: refresh clamps values to the spinner ranges and selects rows in
    // lists that set-up creates.
    behaviour.setUp(prep, page);
    behaviour.refresh(prep, page);
    ReportUIEvent(dialogId, page, UIEventType::DialogOpened);
    return 1;
  }
  PrepUI* prep = PrepOfPage(page);
  // Windows sends some messages before WM_INITDIALOG and after WM_DESTROY, when no dialog is
  // stored. They get the default themed handling.
  if (!prep) return ThemedDialogMessage(page, message, wParam);
  switch (message) {
    case WM_DESTROY:
      ReportUIEvent(dialogId, page, UIEventType::DialogClosed);
      // Clearing the pointer keeps messages that arrive late in the destruction of the window from
      // reaching the dialog.
      SetWindowLongPtr(page, GWLP_USERDATA, 0);
      return 0;
    case WM_COMMAND: {
      // The object lives to the end of this block, so it spans the whole of OnCommand. It needs
      // its name, as an unnamed temporary would be gone before the next statement.
      const UIEventScope report(LOWORD(wParam), page);
      prep->OnCommand(page, LOWORD(wParam), HIWORD(wParam));
      return 1;
    }
    case WM_SPINNER_NOTIFY: {
      const int id = LOWORD(wParam), code = HIWORD(wParam);
      // Code 16 is the delete request. Rez and Output send it on to the dialog like any other
      // code, while the remaining pages handle it here with their deletion table.
      if (code == 16 && !behaviour.forwardsDeleteRequest) {
        DeleteKeys(*prep, page, behaviour, id);
        return 1;
      }
      prep->OnSpinner(page, id, code);
      return 1;
    }
    // Re-reads the shot into the controls without repeating the set-up, so ranges and list texts
    // stay as they were when the page was created.
    case kMsgRefresh: behaviour.refresh(*prep, page); return 1;
    default: return ThemedDialogMessage(page, message, wParam);
  }
}

}  // namespace

// Windows calls a dialog procedure with four fixed arguments, so each page has a wrapper that adds
// its dialog id. The id must be the one in the page's template and in the behaviour table.
INT_PTR RezPageProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return ImagePageProc(w, m, wp, lp, IDD_PREP_CHAN); }
INT_PTR FilteringPageProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return ImagePageProc(w, m, wp, lp, IDD_PREP_FILTER); }
INT_PTR ColorPageProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return ImagePageProc(w, m, wp, lp, IDD_PREP_LEVEL); }
INT_PTR CroppingPageProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return ImagePageProc(w, m, wp, lp, IDD_PREP_CROP); }
INT_PTR StabilizePageProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return ImagePageProc(w, m, wp, lp, IDD_PREP_GYRO); }
INT_PTR AdjustPageProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return ImagePageProc(w, m, wp, lp, IDD_PREP_ADJ); }
INT_PTR OutputPageProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return ImagePageProc(w, m, wp, lp, IDD_PREP_OUT); }
INT_PTR RoiPageProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return ImagePageProc(w, m, wp, lp, IDD_PREP_ROI); }

// Null until WM_INITDIALOG has stored the pointer and again once WM_DESTROY has cleared it, so
// callers must test the result.
PrepUI* PrepOfPage(HWND page) { return reinterpret_cast<PrepUI*>(GetWindowLongPtr(page, GWLP_USERDATA)); }

// Reads the keys as they are at the time of the call, so it belongs in the handling of the click
// itself. Control is tested first and wins if Shift is held too; with neither, no flag is set.
int KeyDeletionFlags() {
  if (IsKeyDown(VK_CONTROL)) return kDeleteAllKeys;
  if (IsKeyDown(VK_SHIFT)) return kDeleteKeysOnward;
  return 0;
}

// The result refers to a static table or to what LensModelPage returns, so callers do not own it.
// For the lens-model tab it depends on the shot, and a page already open does not change by itself
// when the lens type does.
const PrepPageKind& PrepPageFor(const PrepUI& prep, int tab) {
  // The position of an entry is its tab number, so the order here must match the tab constants.
  // Building the table inside the function delays the calls for the lens templates until a page is
  // first wanted.
  static const PrepPageKind kinds[kPrepTabCount] = {
      {"Rez", kRezPage, RezPageProc},
      {"Filtering", kFilterPage, FilteringPageProc},
      {"Color", kColorPage, ColorPageProc},
      {"Cropping", kCropPage, CroppingPageProc},
      {"Stabilize", kStabPage, StabilizePageProc},
      {"Lens", LensPageTemplate(), LensPageProc},
      {"Classic Lens", ClassicPageTemplate(), ClassicLensPageProc},
      {"Adjust", kAdjustPage, AdjustPageProc},
      {"Output", kOutputPage, OutputPageProc},
      {"ROI", kRoiPage, RoiPageProc},
  };
  // Out-of-range tabs are limited to the first or last entry, so -1 gives Rez.
  if (tab != kTabLensModel) return kinds[std::clamp(tab, 0, kPrepTabCount - 1)];
  // A shot that has no lens type counts as Classic and reaches LensModelPage without a log entry.
  const int type = Db(prep.scene).GetOr(kLensClassic, SHOT, prep.shot, SHOT_PRELENSTYPE);
  // This check must stay ahead of LensModelPage, which accepts types 1 to 12. A stored 0 or 13 is
  // logged and shows the Classic page, and the value in the shot is left alone.
  if (!IsLensType(type)) {
    LogErrorf("The shot's preprocessor lens type %d is not one of 1 to 12; its page shows the Classic lens.", type);
    return kinds[kTabLensModel];
  }
  return LensModelPage(type, kinds[kTabLensModel]);
}

HWND CreatePrepPage(PrepUI& prep, const PrepPageKind& kind) {
  // The address of the dialog travels as the creation parameter and arrives as lParam of
  // WM_INITDIALOG, which is handled before this call returns. The page keeps that bare pointer, so
  // the PrepUI must outlive the window.
  return CreateDialogIndirectParam(nullptr, &kind.layout, prep.controls, kind.procedure,
                                   reinterpret_cast<LPARAM>(&prep));
}
