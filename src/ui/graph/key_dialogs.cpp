#include "ui/graph/key_dialogs.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/platform/ids/graph_command_ids.h"
#include "core/platform/window.h"
#include "scene/items/attributes/object.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "ui/graph/approximate_keys_dialog.h"
#include "ui/graph/gredit.h"
#include "ui/graph/key_sets.h"
#include "ui/window/view_state.h"
#include "ui/window/window_messages.h"
#include "widgets/controls/check_box.h"
#include "widgets/controls/label.h"
#include "widgets/controls/push_button.h"
#include "widgets/controls/spinner.h"
#include "widgets/dialogs/modal_window.h"
#include "widgets/layout/grid_layout.h"

namespace {

/// The keys' first value, which the others follow: all set to it, or all moved by as much as it moves.
class SetKeyValuesDialog final : public ModalWindow {
 public:
  SetKeyValuesDialog(Gredit& editor, ChannelKeysList& keys, double least, double most)
      : ModalWindow("Set Key Value(s)"), editor_(editor), keys_(keys), least_(least), most_(most) {
    ChannelKeys& first = keys_.front();
    std::string caption = first.node->GetPathName() + "/" + first.node->GetSubName(first.ref.sub);
    if (keys_.size() > 1) caption += " (" + std::to_string(keys_.size()) + " chan)";
    value_ = first.values[0];
    GridLayout* grid = InstallGridLayout(this);
    Label* title = Add<Label>(caption);
    title->SetControlId(kValueCaptionId);
    grid->AddWidget(title, 0, 0, 1, 10);
    // A "+" and a "-" for each digit from the ten thousands to the ten thousandths.
    for (int k = 0; k < 9; ++k) {
      const int column = k < 5 ? k : k + 1;  // the decimal point sits between the units and the tenths
      const double step = std::pow(10.0, 4 - k);
      auto* up = Add<PushButton>("+");
      auto* down = Add<PushButton>("-");
      up->SetControlId(DigitUpId(k));
      down->SetControlId(DigitDownId(k));
      // A click steps the digit, a right click rounds the value to the digit above; held, they repeat.
      for (PushButton* button : {up, down}) {
        const double signedStep = button == up ? step : -step;
        button->SetAutoRepeat(true);
        Connect(button, &PushButton::Clicked, [this, signedStep] { Nudge(signedStep); });
        Connect(button, &PushButton::RightClicked, [this, step] { RoundTo(10 * step); });
      }
      grid->AddWidget(up, 1, column);
      digits_[k] = Add<Label>("");
      digits_[k]->SetControlId(DigitId(k));
      grid->AddWidget(digits_[k], 2, column, 1, 1, GridLayout::AlignHCenter);
      grid->AddWidget(down, 3, column);
    }
    grid->AddWidget(Add<Label>("."), 2, 5, 1, 1, GridLayout::AlignHCenter);
    spinner_ = Add<Spinner>();
    spinner_->SetControlId(kValueId);
    // An unbounded range steps by a small part of the current object's world size.
    const int object = Focus(editor_.scene).ActiveObject();
    const double worldSize = object >= 0 && object < Db(editor_.scene).CountOrZero(OBJECT)
                                 ? Db(editor_.scene).Get<double>(OBJECT, object, OBJ_WLDSZ)
                                 : 0;
    const double step = most_ - least_ >= 1e8 ? (worldSize > 0 ? worldSize * 0.005 : 0.01) : (most_ - least_) / 1000;
    spinner_->Setup(Spinner::eFloat, false, least_, std::clamp(value_, least_, most_), most_, step);
    spinner_->SetDecimals(4);
    grid->AddWidget(spinner_, 4, 0, 1, 10);
    setAll_ = group_.AddButton(Add<RadioButton>("Set All to same value"));
    shiftAll_ = group_.AddButton(Add<RadioButton>("Shift All by same value"));
    setAll_->SetControlId(kSetAllId);
    shiftAll_->SetControlId(kShiftAllId);
    grid->AddWidget(setAll_, 5, 0, 1, 10);
    grid->AddWidget(shiftAll_, 6, 0, 1, 10);
    AddOkCancel();
    Connect(spinner_, &Spinner::ValueChanged, [this](double value, bool) {
      value_ = value;
      Reapply();
    });
    Connect(&group_, &ButtonGroup::ButtonClicked, [this](int) {
      value_ = spinner_->Value();
      Reapply();
    });
    // Applied once at the start, so that several keys begin equal to the first.
    Db(editor_.scene).Begin();
    ApplyKeyValues(false);
    RestorePlacement();
  }

  /// Keeps where the dialog was, for the next one.
  void SavePlacement() { VuCache::CloseViewWithValues(window); }

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_SAVEVIEWSTATE) {
      ViewStateEdit edit;
      VuCache::SaveViewState(edit, window);
      return 1;
    }
    return ModalWindow::WindowProc(message, wParam, lParam);
  }

 private:
  void RestorePlacement() {
    ViewStateEdit edit;
    VuCache::OpenView(edit, IDM_GRC_VALUE, 0, true, window);
    if (const auto placement = edit.GetRect("placement"); placement && placement->left < placement->right) {
      UpdateLayout();
      Resize(SizeHint());
      SetWindowPos(window, nullptr, placement->left, placement->top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    }
  }
  void Nudge(double step) {
    value_ = std::clamp(value_ + step, least_, most_);
    Reapply();
  }
  void RoundTo(double unit) {
    value_ = std::clamp(std::rint(value_ / unit) * unit, least_, most_);
    Reapply();
  }
  /// Each preview starts again from the keys as they were when the dialog opened.
  void Reapply() {
    Db(editor_.scene).Cancel();
    Db(editor_.scene).Begin();
    ApplyKeyValues(group_.CheckedIndex() == 1);
  }
  void ApplyKeyValues(bool shift) {
    SampleKeys(keys_);
    if (keys_.empty() || keys_.front().values.empty()) return;
    const double change = value_ - keys_.front().values[0];
    for (ChannelKeys& record : keys_)
      for (double& v : record.values) v = shift ? v + change : value_;
    WriteKeys(keys_);
    SampleKeys(keys_);
    if (!keys_.front().values.empty()) value_ = keys_.front().values[0];
    spinner_->SetValue(std::clamp(value_, least_, most_));
    const std::array<char, 9> digits = KeyValueDigits(value_);
    for (int k = 0; k < 9; ++k) digits_[k]->SetText(std::string(1, digits[k]));
    Windows(editor_.scene).RedrawAll();
  }

  Gredit& editor_;
  ChannelKeysList& keys_;
  double least_, most_, value_ = 0;
  Spinner* spinner_ = nullptr;
  std::array<Label*, 9> digits_{};
  ButtonGroup group_;
  RadioButton* setAll_ = nullptr;
  RadioButton* shiftAll_ = nullptr;
};

}  // namespace

std::array<char, 9> KeyValueDigits(double value) {
  std::array<char, 9> out{};
  const double n = std::rint(std::abs(value) * 10000);
  for (int k = 0; k < 9; ++k) out[k] = char('0' + int(std::fmod(std::floor(n / std::pow(10.0, 8 - k)), 10.0)));
  bool signPlaced = false;
  for (int k = 3; k >= 0; --k) {  // the tens to the ten thousands
    if (n >= std::pow(10.0, 8 - k)) continue;
    out[k] = value < 0 && !signPlaced ? '-' : ' ';
    signPlaced = true;
  }
  return out;
}

void RunSetKeyValuesDialog(Gredit& editor, ChannelKeysList& keys, const char* undoName) {
  SampleKeys(keys);
  if (keys.empty() || keys.front().values.empty()) return;
  const ChannelKeys& first = keys.front();
  const int unit = first.node->GetSubUnit(first.ref.sub);
  const UnitRange range = GetUnitRange(editor.scene, unit);
  const double least = unit == 5 ? -1e8 : range.lo, most = unit == 5 ? 1e8 : range.hi;
  MrvI& scene = editor.scene;
  bool accepted = false;
  {
    SetKeyValuesDialog dialog(editor, keys, least, most);
    dialog.Exec();
    dialog.SavePlacement();
    accepted = dialog.accepted;
  }
  if (accepted)
    Db(scene).Accept(undoName);
  else
    Db(scene).Cancel();
  Windows(scene).RedrawAll();
}

void RunApproximateKeysDialog(Gredit& editor) {
  ApproximateKeysRun run{editor, editor.scene};
  RunApproximateKeysDialog(run, editor.hwnd);
}
