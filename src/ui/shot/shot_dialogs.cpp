// The simple and the full shot settings dialogs, and the entry that chooses between them.

#include <any>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <vector>

#include "core/image/resample_kernels.h"
#include "core/language/language.h"
#include "core/prefs/ids/footage_pref_ids.h"
#include "core/prefs/prefs.h"
#include "core/prefs/wf_prefs.h"
#include "engine/frames/frame_fetcher.h"
#include "engine/frames/open_shot.h"
#include "engine/frames/shot_cache.h"
#include "engine/frames/shot_info.h"
#include "engine/preprocess/prep_settings.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "ui/shot/shot_dialog.h"
#include "ui/shot/shot_dialog_base.h"
#include "ui/shot/shot_dialog_texts.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/check_box.h"
#include "widgets/controls/editor.h"
#include "widgets/controls/label.h"
#include "widgets/controls/push_button.h"
#include "widgets/controls/spinner.h"
#include "widgets/layout/containers.h"
#include "widgets/layout/grid_layout.h"
#include "widgets/lists/table_widget.h"

namespace {

// The small dialog: one list for the rate and one for the depth, beside the shared controls. Both
// lists are rebuilt from the scene at each Refresh, so an index is valid only until the next one.
class SimpleShotDialog final : public ShotDialog {
 public:
  SimpleShotDialog(MrvI& scene, ShotInfo& info) : ShotDialog(scene, info, true) {
    frameRateDropDown_ = MakeDropDown(
        2335, "Frame rate for this shot. Click More... to select other rates. Modify this list in preferences.");
    depthDropDown_ = MakeDropDown(2337,
                                  "Set the #bits/channel for processing and storage. Asterisk marks suggested formats. "
                                  "Click More... to set processing and storage independently.");
    PushButton* more = MakeButton(
        2336, "Switch to a larger panel with more settings. See Image Input preferences to always skip this panel.",
        "More..."_tr);
    // Five columns: the last holds OK and Cancel over three rows, with More... below them, and the
    // description spans the other four.
    auto* grid = InstallGridLayout(this);
    grid->AddWidget(frameRateDropDown_, 0, 0);
    grid->AddWidget(depthDropDown_, 0, 1);
    grid->AddWidget(stereoButton, 0, 3);
    GridLayout* buttons = grid->AddGrid(0, 4, 3, 1, GridLayout::AlignTop);
    buttons->AddWidget(okButton, 0, 0);
    buttons->AddWidget(cancelButton, 1, 0);
    grid->AddWidget(presetDropDown, 1, 0);
    grid->AddWidget(cameraDbButton, 1, 1);
    grid->AddWidget(Add<Label>("360 VR:"_tr), 1, 2, 1, 1, GridLayout::AlignRight);
    grid->AddWidget(vrDropDown, 1, 3);
    grid->AddWidget(preprocessorButton, 2, 3);
    grid->AddWidget(descriptionTable, 3, 0, 1, 4);
    grid->AddWidget(more, 3, 4, 1, 1, GridLayout::AlignBottom);

    // `result` has to be set before the dialog closes, as Run returns it afterwards. OnOK isn't
    // involved, so leaving this way asks nothing about stale frames.
    more->OnClick([this] {
      result = kShotDialogMore;
      Close();
    });
    frameRateDropDown_->OnChange([this](int index) { SetFrameRate(index); });
    depthDropDown_->OnChange([this](int index) { SetDepth(index); });
  }

  // Lists the rates of the preference, separated by blanks, and makes sure that the shot's own
  // rate is among them.
  void Refresh() override {
    ShotDialog::Refresh();
    const double rate = Shots(scene).GetShotRate(shot);
    frameRateDropDown_->Clear();
    // Cleared together with the drop-down, whose items it mirrors index by index.
    rates_.clear();
    int selected = -1;
    std::istringstream words(Prefs().GetString(Pref::stdFrameRates));
    for (std::string word; words >> word;) {
      const double value = std::atof(word.c_str());
      // Negative entries are left out of both the list and `rates_`, so the indexes still agree.
      if (value < 0) continue;
      // The tolerance lets a stored 30000/1001, about 29.97003, match a listed 29.97, while 23.98
      // doesn't match 23.976. When several entries match, the last one is selected.
      if (std::fabs(rate - value) < 0.001) selected = int(rates_.size());
      AddRate(value, "%lg fps");
    }
    // A rate that isn't in the preference is added at the end with an asterisk, for example "12.5
    // fps*", so that the selection still shows the true rate.
    if (selected < 0) {
      selected = int(rates_.size());
      AddRate(rate, "%lg fps*");
    }
    frameRateDropDown_->SetCurrent(selected);
    depthDropDown_->Clear();
    for (const DepthChoice& choice : kDepthChoices) depthDropDown_->AddItem(DepthLabel(choice));
    // The stored depth serves directly as the item index, which relies on the order of
    // kDepthChoices.
    depthDropDown_->SetCurrent(Db(scene).Get<int>(SHOT, shot, SHOT_16BITSRC));
  }

 private:
  // Adds the item and its number together to keep the two lists in step. `format` must take
  // exactly one double.
  void AddRate(double rate, const char* format) {
    char text[64];
    std::snprintf(text, sizeof text, format, rate);
    frameRateDropDown_->AddItem(text);
    rates_.push_back(rate);
  }

  // Takes the number from `rates_` and not from the item's text, which %lg rounds to six
  // significant digits. A rate of 0 is stored as 30.
  void SetFrameRate(int index) {
    if (index < 0 || index >= int(rates_.size())) return;
    const double rate = rates_[index] > 0 ? rates_[index] : 30.0;
    Transact("Set frame rate", [&] { Db(scene).Put(rate, SHOT, shot, SHOT_RATE); });
  }

  // The index is the depth itself. A negative storage depth means that storage follows processing,
  // and storage is never left deeper than the new processing depth: with storage at Half, choosing
  // 8 bit resets it to -1, while choosing Float leaves it at Half.
  void SetDepth(int index) {
    if (index < 0 || index > kDepthFloat) return;
    Db(scene).Begin();
    Db(scene).Put(index, SHOT, shot, SHOT_16BITSRC);
    const int store = Db(scene).Get<int>(SHOT, shot, SHOT_16BITOUT);
    if ((store < 0 ? index : store) > index) Db(scene).Put(-1, SHOT, shot, SHOT_16BITOUT);
    Db(scene).Accept("Set bits per channel"_tr);
    // Comes before Refresh so that the memory figures in the description are those of the new
    // depth. This is why the step is written out instead of going through Transact, which would
    // refresh first.
    info.ReadFromShot(false);
    Refresh();
  }

  Boxer* frameRateDropDown_ = nullptr;
  Boxer* depthDropDown_ = nullptr;
  std::vector<double> rates_;
};

// A frame-rate button: control id, English caption and tip, and the rate that it stores.
struct RatePreset {
  int id;
  const char* caption;
  const char* tip;
  double rate;
};
// Refresh lights a button only on an exact match, so a stored 24000/1001, about 23.976024, doesn't
// light the 23.976 one.
constexpr RatePreset kRatePresets[] = {
    {1008, "Film", "Standard film rate. Beware of near-film rates from digital cameras, see ~Film button", 24.0},
    {2121, "~Film", "Near-film 23.976 rate for digital cameras that use a 4:5 pulldown from 29.97 fps", 23.976},
    {1009, "PAL", "Exact 25 fps PAL frame rate", 25.0},
    {1010, "NTSC", "NTSC 29.97 frame rate. ", 29.97},
};

// An interlace radio button; `value` is what SHOT_INTLC holds when it is chosen.
struct InterlaceChoice {
  int id;
  const char* caption;
  const char* tip;
  int value;
};
// The order sets the layout too: BuildGroups puts the first four below one another and the fifth
// beside the fourth.
constexpr InterlaceChoice kInterlaceChoices[] = {
    {1011, "No", "Progressive, non-interlaced", 0},
    {1012, "Starting even", "Interlaced, starting with even line #'s. Discouraged.", 1},
    {1013, "Starting odd", "Interlaced, starting with odd line #'s. Discouraged.", 2},
    {1014, "Yes",
     "Interlaced, but instead of processing both fields as separate frames, process only the first fields.", 3},
    {1435, "But",
     "Interlaced, but instead of processing both fields as separate frames, process only the second fields.", 4},
};

// An aspect button; `aspect` is the final image aspect, width over height, and not the pixel
// aspect.
struct AspectPreset {
  int id;
  const char* caption;
  const char* tip;
  double aspect;
};
// BuildAspect sizes and places exactly three buttons by index, so a further entry here needs a
// cell there.
constexpr AspectPreset kAspectPresets[] = {
    {1015, "4:3", "Set aspect to 4:3", 4.0 / 3},
    {1016, "16:9", "Set aspect to 16:9", 16.0 / 9},
    {1017, "2.35", "Set aspect to 2.35", 2.35},
};

constexpr double kMillimetresPerInch = 25.4;

// The large dialog. Of the picture's geometry the scene stores three numbers: image aspect,
// squeeze and plate width; the other geometry controls are derived from them. For a 1920 x 1080
// image with aspect 2.4, squeeze 2 and a 24 mm plate, the sensor aspect is 2.4 / 2 = 1.2, the
// plate height 24 / 1.2 = 20 mm and the pixel aspect 2.4 * 1080 / 1920 = 1.35. Changing one
// control therefore moves several others at the next Refresh.
class FullShotDialog final : public ShotDialog {
 public:
  FullShotDialog(MrvI& scene, ShotInfo& info) : ShotDialog(scene, info, false) {
    // Read before the controls are built, because BuildAspect divides by it. A preference of zero
    // or less falls back to 1, millimetres.
    unitFactor_ = Prefs().GetDouble(PREF_MMorIN);
    if (unitFactor_ <= 0) unitFactor_ = 1;
    auto* root = InstallGridLayout(this);
    BuildFrames(root->AddGrid(0, 0, 1, 2));
    BuildGroups(root->AddGrid(1, 0, 1, 2));
    BuildAspect(root->AddGrid(2, 0, 1, 1, GridLayout::AlignTop | GridLayout::AlignLeft));
    BuildRight(root->AddGrid(2, 1));
    root->AddWidget(Add<Separator>(), 3, 0, 1, 2);
    GridLayout* buttons = root->AddGrid(4, 0, 1, 2);
    buttons->AddWidget(preprocessorButton, 0, 0);
    buttons->AddWidget(okButton, 0, 2);
    buttons->AddWidget(cancelButton, 0, 3);
    // The empty column between the preprocessor button and OK takes the spare width, which keeps
    // OK and Cancel at the right edge.
    buttons->SetColumnStretch(1, 1);
    Widget::EqualizeWidths({okButton, cancelButton});
  }

  // Works the derived numbers out anew from the stored ones, so the change handlers store their
  // value and needn't touch the other spinners.
  void Refresh() override {
    ShotDialog::Refresh();
    const int interlace = Db(scene).Get<int>(SHOT, shot, SHOT_INTLC);
    for (const auto& [radio, value] : interlaceRadios_) radio->SetChecked(value == interlace);
    const int process = Db(scene).Get<int>(SHOT, shot, SHOT_16BITSRC);
    const int store = Db(scene).Get<int>(SHOT, shot, SHOT_16BITOUT);
    ShowDepthChoices(processRadios_, process);
    // A negative storage depth has no radio button of its own; the one for the processing depth is
    // shown instead.
    ShowDepthChoices(storeRadios_, store < 0 ? process : store);
    // One list entry stands for a pair, the subsampling factor and the filter kernel, which the
    // scene keeps in two attributes.
    filterDropDown_->SetCurrent(ResamplingIndexOf(
        {Db(scene).Get<int>(SHOT, shot, SHOT_HIREZ), ResampleKernel(Db(scene).Get<int>(SHOT, shot, SHOT_SUPVFILT))}));
    keepAlphaCheck_->SetChecked(Db(scene).Get<int>(SHOT, shot, SHOT_KEEPALPHA) != 0);
    matchFrameCheck_->SetChecked(Db(scene).Get<int>(SHOT, shot, SHOT_MATCH_FRAME_NUMBERS) != 0);
    rollingCheck_->SetChecked(Db(scene).Get<int>(SHOT, shot, SHOT_ENABLE_ROLLING) != 0);
    const double rate = Shots(scene).GetShotRate(shot);
    rateSpinner_->SetValue(rate);
    for (const auto& [button, presetRate] : rateButtons_) button->SetChecked(rate == presetRate);
    rollingSpinner_->SetValue(Db(scene).Get<double>(SHOT, shot, SHOT_ROLLING_SHUTTER));
    alphaButton_->SetChecked(!Db(scene).GetS(SHOT, shot, SHOT_ALPHANAME).empty());
    // The stored squeeze as it stands: the spinners clamp what they are given, a stored 0 or less included.
    const double aspect = Aspect(), squeeze = Db(scene).Get<double>(SHOT, shot, SHOT_SQEZ),
                 plate = Db(scene).Get<double>(SHOT, shot, SHOT_PLATEW);
    aspectSpinner_->SetValue(aspect);
    squeezeSpinner_->SetValue(squeeze);
    exposureSpinner_->SetValue(Db(scene).Get<double>(SHOT, shot, SHOT_RANGEADJ));
    plateWidthSpinner_->SetValue(plate / unitFactor_);
    startSpinner_->SetValue(Shots(scene).GetShotStart(shot));
    endSpinner_->SetValue(Shots(scene).GetShotEnd(shot));
    // The time shift is kept in `info` and not in the scene, and it can be edited only while the
    // shot's images are being changed.
    timeShiftSpinner_->SetValue(info.timeShift);
    timeShiftSpinner_->SetEnabled(info.changeImages);
    pixelAspectSpinner_->SetValue(PixelAspect());
    sensorAspectSpinner_->SetValue(aspect / squeeze);
    // Width divided by the sensor aspect, then turned into the shown unit.
    plateHeightSpinner_->SetValue(plate / (aspect / squeeze) / unitFactor_);
    // The paddings are fractions of the plate size: with 0.1 on the left and 0.1 on the right the
    // factor is 1.2, so a 24 mm plate shows as 28.800.
    const double widthFactor =
        1 + Db(scene).Get<double>(SHOT, shot, SHOT_PREPADL) + Db(scene).Get<double>(SHOT, shot, SHOT_PREPADR);
    const double heightFactor =
        1 + Db(scene).Get<double>(SHOT, shot, SHOT_PREPADT) + Db(scene).Get<double>(SHOT, shot, SHOT_PREPADB);
    prepWidthField_->SetText(Format(float(widthFactor * plate) / unitFactor_));
    prepHeightField_->SetText(Format(float(heightFactor * plate / (aspect / squeeze)) / unitFactor_));
    // The items are "mm" and "in"; a factor above 10 can only be the 25.4 of inches, while
    // millimetres use 1.
    unitButton_->SetCurrentItem(unitFactor_ > 10 ? 1 : 0);
  }

 private:
  /// Frame numbers as the footage numbers them, or from zero; every frame-number display takes the new offset.
  void MatchFrameNumbers(bool on) {
    Transact("Set match-frame status", [&] {
      Db(scene).Put(on ? 1 : 0, SHOT, shot, SHOT_MATCH_FRAME_NUMBERS);
      // Runs inside the same step, after the attribute is written, since the offset follows from
      // it.
      Shots(scene).UpdateFrameUIOffset(shot);
    });
    Windows(scene).RedrawAll();
    Invalidate();
    Focus(scene).SetFrame(Focus(scene).CurrentFrame());
  }
  /// Pixel aspect and squeeze both 2.0, or back to 1.0 when they are 2.0 already.
  void ToggleSqueeze2() {
    // The pixel aspect comes from divisions and may miss 2.0 by a rounding error, hence the
    // tolerance.
    const double target = std::fabs(PixelAspect() - 2.0) < 0.0001 ? 1.0 : 2.0;
    Transact("Set 2.0 pixel aspect", [&] {
      Db(scene).Put(target, SHOT, shot, SHOT_SQEZ);
      // For 1920 x 1080 this gives 1920 * 2 / 1080 = 3.556, and 1.778 on the way back. The squeeze
      // is written first so that both values are in place when PutAspect updates the
      // preprocessor's aspect.
      PutAspect(ImageWidth() * target / ImageHeight());
    });
  }
  double Aspect() const { return Db(scene).Get<double>(SHOT, shot, SHOT_REFASP); }
  // Never returns zero or less, so callers may divide by it; Refresh shows the raw value instead.
  double Squeeze() const {
    const double squeeze = Db(scene).Get<double>(SHOT, shot, SHOT_SQEZ);
    return squeeze > 0 ? squeeze : 1;
  }
  // A size that isn't known counts as 1, here and in ImageHeight, so that the aspect formulas
  // don't divide by zero.
  int ImageWidth() const { return info.srcWidth > 0 ? info.srcWidth : 1; }
  int ImageHeight() const { return info.srcHeight > 0 ? info.srcHeight : 1; }
  // The image aspect divided by width over height: 1.778 at 1920 x 1080 gives 1, square pixels.
  double PixelAspect() const { return Aspect() / ImageWidth() * ImageHeight(); }
  static std::string Format(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3lf", value);
    return text;
  }

  // The limits are in the unit that the spinner shows. `initial` lasts until the Refresh at the
  // start of Run.
  Spinner* MakeSpinner(int id, std::string_view tip, Spinner::Kind kind, double least, double initial, double most,
                       double step) {
    auto* spinner = Add<Spinner>();
    spinner->SetControlId(id);
    spinner->SetToolTip(ShotDialogText(tip));
    spinner->Setup(kind, false, least, initial, most, step);
    // At least four units wide, its height left as it is.
    spinner->minSize.x = 4 * Unit();
    spinner->Resize(spinner->ConstrainSize(spinner->SizeHint()));
    return spinner;
  }
  CheckBox* MakeCheckBox(int id, std::string_view tip, std::string_view caption) {
    auto* box = Add<CheckBox>(caption);
    box->SetControlId(id);
    box->SetToolTip(ShotDialogText(tip));
    return box;
  }
  RadioButton* MakeRadio(int id, std::string_view tip, std::string_view caption) {
    auto* radio = Add<RadioButton>(caption);
    radio->SetControlId(id);
    radio->SetToolTip(ShotDialogText(tip));
    return radio;
  }

  /// Turns a whole drag of the spinner into one undo step named `name`; a drag that is given up leaves none.
  void ConnectSpinner(Spinner* spinner, const char* name, std::function<void(double)> set) {
    // Opens the step for the whole drag and a nested one for its first value. The handlers run
    // long after ConnectSpinner has returned, so `set` is kept by copy, and `name` has to be a
    // literal or something else that lives as long as the dialog.
    Connect(spinner, &Spinner::Pressed, [this] {
      Db(scene).Begin();
      Db(scene).SubStart();
      dragging_ = true;
    });
    Connect(spinner, &Spinner::ValueChanged, [this, name, set](double value, bool drag) {
      // Each value of a drag first takes back the one before it, so `set` starts from the state
      // before the drag. Dragging over 10, 11 and 12 leaves a single undo step that holds 12
      // alone.
      if (drag && dragging_) {
        Db(scene).SubCancel();
        Db(scene).SubStart();
      } else if (!dragging_) {
        // Without a drag, as for a typed number, the value gets a step of its own, accepted right
        // after `set`.
        Db(scene).Begin();
      }
      set(value);
      if (!drag && !dragging_) Db(scene).Accept(Translate(name));
      // Runs for each value, so that the derived spinners follow during the drag.
      Refresh();
    });
    Connect(spinner, &Spinner::Released, [this, name] {
      // A release with no drag open has no step to accept, and the value handler has already
      // closed its own.
      if (!dragging_) return;
      dragging_ = false;
      Db(scene).Accept(Translate(name));
      Refresh();
    });
    Connect(spinner, &Spinner::Cancelled, [this] {
      if (!dragging_) return;
      dragging_ = false;
      // Drops the whole step, nested part included; Refresh then brings back the numbers from
      // before the drag.
      Db(scene).Cancel();
      Refresh();
    });
  }

  // Must run inside an open step, so that one undo takes back both the aspect and what the
  // preprocessor derives from it.
  void PutAspect(double aspect) {
    Db(scene).Put(aspect, SHOT, shot, SHOT_REFASP);
    UpdatePrepAspect(scene, shot);
  }

  void BuildFrames(GridLayout* grid) {
    // Frames count from zero: 100 frames give a last frame of 99. With no frames the range is 0 to
    // 0, not a negative end.
    const int last = std::max(0, info.frames - 1);
    startSpinner_ = MakeSpinner(1031, "First frame of the shot to be solved for", Spinner::eFrame, 0, 0, last, 1);
    endSpinner_ = MakeSpinner(1035, "Last frame of the shot to be solved for", Spinner::eFrame, 0, last, last, 1);
    timeShiftSpinner_ = MakeSpinner(1330,
                                    "Set to the number of frames added(+number) or removed(-number) from the BEGINNING "
                                    "of the shot, to shift existing tracking and animation to continue to match up.",
                                    Spinner::eInteger, -10000, info.timeShift, 10000, 1);
    matchFrameCheck_ = MakeCheckBox(
        1870,
        "Whether to adjust the frame numbers to correspond to the image numbers in a frame sequence for this shot, "
        "when it is the active shot. Its bias will temporarily affect frame numbers simultaneously displayed from "
        "other shots. Initialized from a preference.",
        "Match frame numbers"_tr);
    grid->AddWidget(Add<Label>("Start frame"_tr), 0, 0);
    grid->AddWidget(startSpinner_, 0, 1);
    grid->AddWidget(Add<Label>("End frame"_tr), 0, 2);
    grid->AddWidget(endSpinner_, 0, 3);
    grid->AddWidget(matchFrameCheck_, 0, 4, 1, 2, GridLayout::AlignLeft);
    grid->AddWidget(stereoButton, 0, 6);
    grid->AddWidget(Add<Label>("Time-shift animation"_tr), 1, 0);
    grid->AddWidget(timeShiftSpinner_, 1, 1);
    grid->AddWidget(Add<Label>("360 VR mode"_tr), 1, 5);
    grid->AddWidget(vrDropDown, 1, 6);
    grid->SetColumnStretch(4, 1);

    ConnectSpinner(startSpinner_, "Start frame", [this](double value) {
      // Rounds, then keeps the start between 0 and the end: with the end at 50, a typed 80 becomes
      // 50.
      const int start = std::min(Shots(scene).GetShotEnd(shot), std::max(0, int(std::nearbyint(value))));
      const int partner = Shots(scene).GetStereoPartner(shot);
      Db(scene).Put(start, SHOT, shot, SHOT_START);
      // A stereo pair keeps one common range, so the partner gets the same number in the same
      // step; a negative partner means that there is none.
      if (partner >= 0) Db(scene).Put(start, SHOT, partner, SHOT_START);
    });
    ConnectSpinner(endSpinner_, "End frame", [this](double value) {
      // The mirror of the start rule: not before the start, and not beyond the last frame.
      const int end = std::min(info.frames - 1, std::max(Shots(scene).GetShotStart(shot), int(std::nearbyint(value))));
      const int partner = Shots(scene).GetStereoPartner(shot);
      Db(scene).Put(end, SHOT, shot, SHOT_END);
      if (partner >= 0) Db(scene).Put(end, SHOT, partner, SHOT_END);
    });
    // Writes to `info`, which the caller handed in and reads after the dialog; the scene's
    // tracking and animation aren't shifted here.
    ConnectSpinner(timeShiftSpinner_, "Time-shift scene",
                   [this](double value) { info.timeShift = int(std::nearbyint(value)); });
    matchFrameCheck_->OnToggle([this](bool on) { MatchFrameNumbers(on); });
  }

  // The current frame's cached image was made at the old exposure: let go of it.
  void DropCurrentFrame() {
    FrameFetcher* fetcher = GetShotCache(scene, shot).Fetcher();
    // With no fetcher there is nothing to let go of.
    if (!fetcher) return;
    const int interlace = Db(scene).Get<int>(SHOT, shot, SHOT_INTLC);
    int frame = Focus(scene).CurrentFrame();
    // When both fields are processed as separate frames, two frame numbers share one image: frames
    // 10 and 11 both come from image 5. The choices that use a single field need no halving.
    if (interlace == INTERLACE_EVEN || interlace == INTERLACE_ODD) frame /= 2;
    fetcher->DropFrame(frame);
  }

  // Makes a titled frame in a cell of row 0 and returns the grid for its controls. That grid is
  // set in the same cell.
  GridLayout* AddGroup(GridLayout* grid, int column, std::string_view title) {
    auto* box = Add<Groupr>(ShotDialogText(title));
    // The box is just the frame; it is disabled, while the controls above it are its siblings and
    // stay enabled.
    box->SetEnabled(false);
    grid->AddWidget(box, 0, column);
    // The content lies over the box as its siblings, inside the frame and below the title.
    GridLayout* content = grid->AddGrid(0, column);
    const MvRect margins = box->ContentMargins();
    content->SetMargins(margins.left, margins.top, margins.right, margins.bottom);
    return content;
  }

  void BuildGroups(GridLayout* grid) {
    GridLayout* rate = AddGroup(grid, 0, "Frame rate");
    rateSpinner_ = MakeSpinner(1043,
                               "Exact frame rate. You can adjust this, but for non-integer rates, be sure to enter the "
                               "EXACT value, not an approximate rate.",
                               Spinner::eFloat, 1, Shots(scene).GetShotRate(shot), 500, 1);
    rate->AddWidget(rateSpinner_, 0, 0);
    rate->AddWidget(Add<Label>("fps"_tr), 0, 1);
    for (int index = 0; index < int(std::size(kRatePresets)); ++index) {
      const RatePreset& preset = kRatePresets[index];
      PushButton* button = MakeButton(preset.id, preset.tip, ShotDialogText(preset.caption));
      // As a toggle the button can stay lit, which lets Refresh mark the one that matches the
      // stored rate.
      button->SetToggles();
      // Two buttons a row below the spinner: indexes 0 and 1 go to row 1, indexes 2 and 3 to row
      // 2.
      rate->AddWidget(button, index / 2 + 1, index % 2);
      rateButtons_.push_back({button, preset.rate});
      button->OnClick([this, value = preset.rate] {
        Transact("Set rate", [&] { Db(scene).Put(value > 0 ? value : 30.0, SHOT, shot, SHOT_RATE); });
      });
    }
    ConnectSpinner(rateSpinner_, "Frame rate",
                   [this](double value) { Db(scene).Put(value > 0 ? value : 30.0, SHOT, shot, SHOT_RATE); });

    GridLayout* interlace = AddGroup(grid, 1, "Interlacing");
    for (int index = 0; index < int(std::size(kInterlaceChoices)); ++index) {
      const InterlaceChoice& choice = kInterlaceChoices[index];
      RadioButton* radio = MakeRadio(choice.id, choice.tip, ShotDialogText(choice.caption));
      // Choices 0 to 3 fill column 0; choice 4 shares row 3 with choice 3, in column 1.
      interlace->AddWidget(radio, std::min(index, 3), index == 4 ? 1 : 0);
      interlaceRadios_.push_back({radio, choice.value});
      radio->OnToggle([this, value = choice.value](bool) {
        // Interlacing decides whether a field counts as a frame, so the number of frames may
        // change. `info` is re-read first, then both spinners get the new range; otherwise they
        // would go on limiting to the old one. Setup puts them at the ends of the range, and the
        // Refresh below brings back the stored start and end.
        if (info.SetInterlace(value)) {
          info.ReadFromShot(false);
          const int last = std::max(0, info.frames - 1);
          startSpinner_->Setup(Spinner::eFrame, false, 0, 0, last, 1);
          endSpinner_->Setup(Spinner::eFrame, false, 0, last, last, 1);
        }
        Refresh();
      });
    }

    AddDepthChoices(AddGroup(grid, 2, "Process depth"), false);
    AddDepthChoices(AddGroup(grid, 3, "Store/Output"), true);
  }

  /// One radio button a depth: which the footage is processed at, or which is stored and written.
  void AddDepthChoices(GridLayout* grid, bool storage) {
    for (const DepthChoice& choice : kDepthChoices) {
      RadioButton* radio = MakeRadio(storage ? choice.storeId : choice.processId,
                                     storage ? choice.storeTip : choice.processTip, ShotDialogText(choice.name));
      grid->AddWidget(radio, choice.value, 0);
      (storage ? storeRadios_ : processRadios_).push_back({radio, &choice});
      // Capturing `choice` by reference is sound although the loop ends: it refers to an element
      // of the global kDepthChoices and not to a local copy.
      radio->OnToggle([this, &choice, storage](bool) {
        if (storage) {
          Transact(choice.storeUndo, [&] { Db(scene).Put(choice.value, SHOT, shot, SHOT_16BITOUT); });
        } else {
          Transact(choice.processUndo, [&] {
            Db(scene).Put(choice.value, SHOT, shot, SHOT_16BITSRC);
            const int stored = Db(scene).Get<int>(SHOT, shot, SHOT_16BITOUT);
            // The same rule as in the simple dialog: storage deeper than the new processing depth
            // goes back to -1 and follows it. Storage at Float with processing set to 16 bit ends
            // up as 16 bit.
            if ((stored < 0 ? choice.value : stored) > choice.value) Db(scene).Put(-1, SHOT, shot, SHOT_16BITOUT);
          });
        }
        // Transact has refreshed already, but with the `info` from before the change; the
        // description needs this second round.
        info.ReadFromShot(false);
        Refresh();
      });
    }
  }

  void BuildAspect(GridLayout* grid) {
    std::vector<PushButton*> presets;
    for (const AspectPreset& preset : kAspectPresets) {
      auto* button = Add<PushButton>(preset.caption);
      button->SetControlId(preset.id);
      button->SetToolTip(ShotDialogText(preset.tip));
      button->OnClick([this, value = preset.aspect] {
        Transact("Set aspect", [&] {
          // A preset aspect describes the final picture, so any anamorphic squeeze is reset to 1
          // in the same step.
          Db(scene).Put(1.0, SHOT, shot, SHOT_SQEZ);
          PutAspect(value);
        });
      });
      presets.push_back(button);
    }
    PushButton* square = MakeButton(1037, "Set aspect for square pixels", "Square"_tr);
    // The image's own width over height, 1.778 for 1920 x 1080. Unlike the aspect presets it
    // leaves the squeeze alone.
    square->OnClick([this] { Transact("Set aspect", [&] { PutAspect(double(ImageWidth()) / ImageHeight()); }); });
    aspectSpinner_ = MakeSpinner(1021,
                                 "The final image aspect, derived from active area, anamorphic squeeze, and pixel "
                                 "aspect. May be overridden by the image preprocessor.",
                                 Spinner::eFloat, 0.05, Aspect(), 20, 0.001);
    pixelAspectSpinner_ = MakeSpinner(1039,
                                      "Set the aspect via the pixel aspect. For anamorphic footage, set the squeeze "
                                      "factor first! Subject to override in the image preprocessor.",
                                      Spinner::eFloat, 0.05, 1, 20, 0.001);
    squeezeSpinner_ = MakeSpinner(1146,
                                  "Specify the anamorphic squeeze applied by the lens---increasing the overall aspect. "
                                  "Typically 1.33 or 2.0. Set this *before* setting the pixel aspect.",
                                  Spinner::eFloat, 0.1, Squeeze(), 10, 0.001);
    auto* squeeze2 = Add<PushButton>("2.0");
    squeeze2->SetControlId(2409);
    squeeze2->SetToolTip(
        ShotDialogText("Set the pixel aspect ratio and squeeze factor to 2.0, for anamorphic shots. Click "
                       "again to toggle both between 1.0 and 2.0."));
    const char* plateTip = "The portion of the sensor used for recording in the selected shooting mode.";
    // The scene holds the plate in millimetres; the spinners work in the chosen unit.
    const double plate = Db(scene).Get<double>(SHOT, shot, SHOT_PLATEW) / unitFactor_;
    plateWidthSpinner_ = MakeSpinner(1138, plateTip, Spinner::eFloat, 0.001, plate, 1000, 0.02);
    plateHeightSpinner_ = MakeSpinner(1142, plateTip, Spinner::eFloat, 0.001, plate / Aspect(), 1000, 0.02);
    unitButton_ = Add<PushButton>();
    unitButton_->SetControlId(1436);
    unitButton_->SetToolTip(ShotDialogText("Select millimeters or inches for sensor (plate) size"));
    // The item order matters: the click handler takes item 1 as inches, and Refresh selects by the
    // same index.
    unitButton_->SetItems({"mm", "in"});
    sensorAspectSpinner_ =
        MakeSpinner(1152, "The aspect ratio of the recorded image area.", Spinner::eFloat, 0.05, 1, 20, 0.001);
    rollingCheck_ = MakeCheckBox(2134,
                                 "Enable or disable rolling-shutter compensation (CMOS cameras) in the solve for this "
                                 "camera and any moving-objects attached to it",
                                 "Rolling shutter"_tr);
    rollingSpinner_ =
        MakeSpinner(2135,
                    "Rolling shutter readout time as a fraction of the frame time. Ex: 0.3 for a 5 msec "
                    "readout @ 60 fps (5/16.67msec).",
                    Spinner::eFloat, -1.25, Db(scene).Get<double>(SHOT, shot, SHOT_ROLLING_SHUTTER), 1.25, 0.0005);
    prepWidthField_ = MakePlateField(2613);
    prepHeightField_ = MakePlateField(2614);
    Widget::EqualizeWidths({presets[0], presets[1], presets[2], square, squeeze2, plateWidthSpinner_,
                            plateHeightSpinner_, unitButton_, prepWidthField_, prepHeightField_});

    // Created before the heading: creation order is the tab and stacking order.
    auto* presetLabel = Add<Label>("Image format preset"_tr);
    auto* inputs = Add<Label>("Input Values"_tr);
    inputs->font.flags |= FontSpec::kBold;
    grid->AddWidget(inputs, 0, 0);
    grid->AddWidget(presetLabel, 1, 0);
    grid->AddWidget(presetDropDown, 1, 1, 1, 2);
    grid->AddWidget(cameraDbButton, 1, 3, 1, 2);
    grid->AddWidget(Add<Label>("Active area"_tr), 2, 0);
    grid->AddWidget(plateWidthSpinner_, 2, 1);
    grid->AddWidget(plateHeightSpinner_, 2, 2);
    grid->AddWidget(unitButton_, 2, 3, 1, 1, GridLayout::AlignLeft);
    grid->AddWidget(Add<Label>("Active area aspect"_tr), 3, 0);
    grid->AddWidget(sensorAspectSpinner_, 3, 1);
    grid->AddWidget(Add<Label>("Pixel aspect"_tr), 4, 0);
    grid->AddWidget(pixelAspectSpinner_, 4, 1);
    grid->AddWidget(square, 4, 2, 1, 1, GridLayout::AlignLeft);
    grid->AddWidget(Add<Label>("Anamorphic squeeze"_tr), 5, 0);
    grid->AddWidget(squeezeSpinner_, 5, 1);
    grid->AddWidget(squeeze2, 5, 2, 1, 1, GridLayout::AlignLeft);
    grid->AddWidget(rollingCheck_, 6, 0);
    grid->AddWidget(rollingSpinner_, 6, 1);
    // This label hides the member `result` for the rest of the method.
    auto* result = Add<Label>("Result"_tr);
    result->font.flags |= FontSpec::kBold;
    grid->AddWidget(result, 7, 0);
    grid->AddWidget(Add<Label>("Resulting image aspect"_tr), 8, 0);
    grid->AddWidget(aspectSpinner_, 8, 1);
    for (int index = 0; index < 3; ++index) grid->AddWidget(presets[index], 8, 2 + index);
    grid->AddWidget(Add<Label>("Image preprocessor output"_tr), 9, 0);
    grid->AddWidget(prepWidthField_, 9, 1);
    grid->AddWidget(prepHeightField_, 9, 2);

    ConnectSpinner(aspectSpinner_, "Aspect", [this](double value) { PutAspect(value); });
    // The inverse of PixelAspect: at 1920 x 1080 a pixel aspect of 1.5 is stored as an image
    // aspect of 1920 * 1.5 / 1080 = 2.667.
    ConnectSpinner(pixelAspectSpinner_, "Pixel aspect",
                   [this](double value) { PutAspect(ImageWidth() * value / ImageHeight()); });
    ConnectSpinner(squeezeSpinner_, "Anamorphic squeeze", [this](double value) {
      // Keeps the sensor aspect while the squeeze changes: at 1.2, going from a squeeze of 1 to 2
      // takes the image aspect from 1.2 to 2.4. It is read before anything is written.
      const double sensorAspect = sensorAspectSpinner_->Value();
      Db(scene).Put(value, SHOT, shot, SHOT_SQEZ);
      PutAspect(value * sensorAspect);
    });
    squeeze2->OnClick([this] { ToggleSqueeze2(); });
    // Turns the shown unit back into millimetres: 1 in is stored as 25.4.
    ConnectSpinner(plateWidthSpinner_, "Plate width",
                   [this](double value) { Db(scene).Put(value * unitFactor_, SHOT, shot, SHOT_PLATEW); });
    ConnectSpinner(plateHeightSpinner_, "Plate height", [this](double value) {
      // The height isn't stored, so it is turned into the width that gives it: 20 mm at a sensor
      // aspect of 1.2 stores 24 mm. The aspect itself stays.
      Db(scene).Put(value * unitFactor_ * (Aspect() / Squeeze()), SHOT, shot, SHOT_PLATEW);
    });
    // Changes just the unit of display; the stored plate stays in millimetres, so no undo step is
    // needed.
    unitButton_->OnClick([this] {
      unitFactor_ = unitButton_->currentItem == 1 ? kMillimetresPerInch : 1.0;
      Refresh();
    });
    // The image aspect is the sensor aspect times the squeeze: 1.2 at a squeeze of 2 gives 2.4.
    ConnectSpinner(sensorAspectSpinner_, "Sensor aspect",
                   [this](double value) { PutAspect(value * squeezeSpinner_->Value()); });
    rollingCheck_->OnToggle([this](bool on) {
      Transact("Set rolling-shutter enable", [&] { Db(scene).Put(on ? 1 : 0, SHOT, shot, SHOT_ENABLE_ROLLING); });
    });
    ConnectSpinner(rollingSpinner_, "Rolling Shutter",
                   [this](double value) { Db(scene).Put(value, SHOT, shot, SHOT_ROLLING_SHUTTER); });
  }

  // A read-only field for a derived plate size; Refresh writes its text, already in the chosen
  // unit.
  Editor* MakePlateField(int id) {
    auto* field = Add<Editor>();
    field->SetControlId(id);
    field->SetToolTip(
        ShotDialogText("The plate dimensions Moravelle uses internally, as output by the Image Preprocessor. "
                       "Equals Active area when no padding is applied in the Preprocessor."));
    field->SetReadOnly(true);
    field->SetAlignment(TextAlign::Right);
    return field;
  }

  void BuildRight(GridLayout* grid) {
    alphaButton_ = MakeButton(2306,
                              "Add a separate alpha-channel sequence to the shot, or remove an existing one by "
                              "canceling the file dialog and clicking Yes.",
                              "+Alpha"_tr);
    keepAlphaCheck_ = MakeCheckBox(1576,
                                   "Preserve an alpha channel or add an alpha channel to indicate live pixels if lens "
                                   "distortion is being applied. Required if alpha will be output, or for "
                                   "alpha-keying. When off, alpha channels are dropped.",
                                   "Keep alpha"_tr);
    exposureSpinner_ =
        MakeSpinner(1027, "Exposure scaling adjustment for floating-point data", Spinner::eFloat, -20, 0, 20, 0.1);
    filterDropDown_ = MakeDropDown(1022,
                                   "Filtering and subsampling applied *inside* a tracker as part of supervised or "
                                   "automatic tracking. Also on Track menu.");
    // The names have to stay in the order that ResamplingMethodAt and ResamplingIndexOf count in,
    // as the list passes bare indexes to and from them.
    for (const std::string& name : GetResamplingNames()) filterDropDown_->AddItem(name);
    GridLayout* alpha = grid->AddGrid(0, 0, 1, 2, GridLayout::AlignLeft);
    alpha->AddWidget(alphaButton_, 0, 0);
    alpha->AddWidget(keepAlphaCheck_, 0, 1);
    grid->AddWidget(Add<Label>("Exposure (+/- fstops)"_tr), 1, 0);
    grid->AddWidget(exposureSpinner_, 1, 1);
    grid->AddWidget(Add<Label>("Filtering/subsampling"_tr), 2, 0);
    grid->AddWidget(filterDropDown_, 2, 1);
    grid->AddWidget(descriptionTable, 3, 0, 1, 2);
    grid->SetRowStretch(3, 1);

    alphaButton_->OnClick([this] {
      // The dialog's window goes along as the owner, wrapped in std::any. The shot is re-read
      // whatever the outcome, since the call doesn't report one here.
      ChooseAlphaSequence(scene, shot, std::any(window));
      info.ReadFromShot(false);
      Refresh();
    });
    keepAlphaCheck_->OnToggle([this](bool on) {
      Transact("Set keep-alpha status", [&] { Db(scene).Put(on ? 1 : 0, SHOT, shot, SHOT_KEEPALPHA); });
      // An alpha channel changes the memory that the images need, so `info` is read again and
      // shown after Transact's own Refresh.
      info.ReadFromShot(false);
      Refresh();
    });
    ConnectSpinner(exposureSpinner_, "Range Adjust", [this](double value) {
      // A value equal to the stored one writes nothing and leaves the cached image alone.
      if (value != Db(scene).Get<double>(SHOT, shot, SHOT_RANGEADJ)) {
        Db(scene).Put(value, SHOT, shot, SHOT_RANGEADJ);
        DropCurrentFrame();
      }
      Windows(scene).RedrawAll();
    });
    filterDropDown_->OnChange([this](int index) {
      const ResamplingMethod chosen = ResamplingMethodAt(index);
      // Both halves of the method go into one step, so an undo can't leave a factor with the wrong
      // kernel.
      Transact("Set supv filtering", [&] {
        Db(scene).Put(chosen.factor, SHOT, shot, SHOT_HIREZ);
        Db(scene).Put(int(chosen.kernel), SHOT, shot, SHOT_SUPVFILT);
      });
    });
  }

  // Rewrites the labels as well as the check marks, because the asterisk depends on `info`, which
  // may have been re-read since.
  void ShowDepthChoices(const std::vector<std::pair<RadioButton*, const DepthChoice*>>& radios, int depth) {
    for (const auto& [radio, choice] : radios) {
      const std::string label = DepthLabel(*choice);
      radio->SetText(label);
      radio->SetDescription(label);
      radio->SetChecked(choice->value == depth);
    }
  }

  // Millimetres per shown unit: shown values are the stored ones divided by it, typed values are
  // multiplied by it.
  double unitFactor_ = 1;
  // True between a spinner's press and its release or cancel, while the database step of that drag
  // is open. One flag serves all the spinners.
  bool dragging_ = false;
  Spinner *startSpinner_ = nullptr, *endSpinner_ = nullptr, *timeShiftSpinner_ = nullptr, *rateSpinner_ = nullptr;
  Spinner *aspectSpinner_ = nullptr, *pixelAspectSpinner_ = nullptr, *squeezeSpinner_ = nullptr;
  Spinner *plateWidthSpinner_ = nullptr, *plateHeightSpinner_ = nullptr, *sensorAspectSpinner_ = nullptr;
  Spinner *rollingSpinner_ = nullptr, *exposureSpinner_ = nullptr;
  CheckBox *matchFrameCheck_ = nullptr, *keepAlphaCheck_ = nullptr, *rollingCheck_ = nullptr;
  PushButton *alphaButton_ = nullptr, *unitButton_ = nullptr;
  Boxer* filterDropDown_ = nullptr;
  Editor *prepWidthField_ = nullptr, *prepHeightField_ = nullptr;
  std::vector<std::pair<PushButton*, double>> rateButtons_;
  std::vector<std::pair<RadioButton*, int>> interlaceRadios_;
  // The pointers lead into kDepthChoices, which outlives the dialog.
  std::vector<std::pair<RadioButton*, const DepthChoice*>> processRadios_, storeRadios_;
};

}  // namespace

// Returns 0 for cancelled, 1 for accepted or 2 for More, which only the simple dialog gives;
// running the full dialog after that is up to the caller.
int EditShotSettings(MrvI& scene, ShotInfo& info, HWND parent, bool simple) {
  std::unique_ptr<ShotDialog> dialog;
  if (simple)
    dialog = std::make_unique<SimpleShotDialog>(scene, info);
  else
    dialog = std::make_unique<FullShotDialog>(scene, info);
  // The unique_ptr owns the dialog. If closing the window deleted it too, Run would read `result`
  // from a dead object and the dialog would be deleted twice.
  dialog->deleteWithWindow = false;
  return dialog->Run(parent);
}
