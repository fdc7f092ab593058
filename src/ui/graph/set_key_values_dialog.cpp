// "Set Key Value(s)": the value of one or more keys typed in, digit by digit or in the spinner, previewed as it
// changes.
#include "ui/graph/set_key_values_dialog.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "core/platform/dialog.h"
#include "core/platform/ids/graph_command_ids.h"
#include "core/platform/window.h"
#include "scene/items/attributes/object.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "ui/graph/key_dialogs.h"
#include "ui/window/scene_window.h"
#include "ui/window/view_state.h"
#include "ui/window/window_messages.h"
#include "widgets/controls/push_button.h"
#include "widgets/controls/spinner.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/toolkit_host.h"

namespace {

constexpr int kSetKeyValuesDialogId = 181;
constexpr int kDigitCount = 9;

/// The digits from the ten thousands to the ten thousandths, the decimal point between the units and the tenths, a
/// "+" under each digit and a "-" under that.
std::vector<DialogItem> SetKeyValuesItems() {
  std::vector<DialogItem> items = {
      dlg::DefButton(IDOK, "OK", {155, 7, 50, 14}),
      dlg::Button(IDCANCEL, "Cancel", {155, 24, 50, 14}),
      dlg::Spin(kValueId, {47, 30, 58, 12}),
      dlg::Label("Channel Name", {7, 11, 133, 12}, kValueCaptionId),
  };
  for (int k = 0; k < kDigitCount; ++k) {
    const int x = k < 5 ? 18 + 12 * k : 88 + 12 * (k - 5);
    items.push_back(dlg::Label(std::to_string(9 - k), {x, 46, 10, 12}, DigitId(k)));
    items.push_back(dlg::Button(DigitUpId(k), "+", {x, 60, 10, 10}));
    items.push_back(dlg::Button(DigitDownId(k), "-", {x, 72, 10, 10}));
  }
  items.push_back(dlg::Label(".", {78, 46, 8, 12}));
  items.push_back(dlg::FirstRadio(kSetAllId, "Set All to same value", {49, 91, 95, 11}));
  items.push_back(dlg::Radio(kShiftAllId, "Shift All by same value", {49, 105, 95, 12}));
  return items;
}

const DialogTemplate kSetKeyValues{kSetKeyValuesDialogId, "Set Key Value(s)", 212, 124,
                                   dlg::kPopup,           SetKeyValuesItems()};

}  // namespace

void ApplyKeyValues(SetKeyValuesRecord& record) {
  ChannelKeysList& keys = record.keys;
  SampleKeys(keys);
  if (keys.empty() || keys.front().values.empty()) return;
  const double change = record.value - keys.front().values[0];
  for (ChannelKeys& item : keys)
    for (double& v : item.values) v = record.shift ? v + change : record.value;
  WriteKeys(keys);
  SampleKeys(keys);
  if (!keys.front().values.empty()) record.value = keys.front().values[0];
}

namespace {

void ShowValue(HWND dialog, const SetKeyValuesRecord& record) {
  Spinner::Find(dialog, kValueId)->SetValue(std::clamp(record.value, record.minimum, record.maximum));
  const std::array<char, 9> digits = KeyValueDigits(record.value);
  for (int k = 0; k < kDigitCount; ++k) SetDlgItemStr(dialog, DigitId(k), std::string(1, digits[k]));
}

/// Each preview starts again from the keys as they were when the dialog opened.
void Reapply(HWND dialog, SetKeyValuesRecord& record) {
  Db(record.scene).Cancel();
  Db(record.scene).Begin();
  ApplyKeyValues(record);
  ShowValue(dialog, record);
  Windows(record.scene).RedrawAll();
}

void InitSetKeyValues(HWND dialog, SetKeyValuesRecord& record) {
  open_adjust(dialog, kSetKeyValuesDialogId);
  SetDlgItemStr(dialog, kValueCaptionId, record.caption);
  // An unbounded range steps by a small part of the current object's world size. With no current object, or a
  // world size of 0 or less, that part would be no step at all (arrows that never move the value), so such a range
  // steps by 0.01 instead.
  MrvI& scene = record.scene;
  const int object = Focus(scene).ActiveObject();
  const double worldSize =
      object >= 0 && object < Db(scene).CountOrZero(OBJECT) ? Db(scene).Get<double>(OBJECT, object, OBJ_WLDSZ) : 0;
  const double range = record.maximum - record.minimum;
  const double step = range >= 1e8 ? (worldSize > 0 ? worldSize * 0.005 : 0.01) : range / 1000;
  Spinner::Find(dialog, kValueId)
      ->Setup(Spinner::eFloat, false, record.minimum, std::clamp(record.value, record.minimum, record.maximum),
              record.maximum, step)
      ->SetDecimals(4);
  // Applied once at the start, so that several keys begin equal to the first.
  record.shift = 0;
  ApplyKeyValues(record);
  ShowValue(dialog, record);
  CheckRadioButton(dialog, kSetAllId, kShiftAllId, kSetAllId);
  for (int k = 0; k < kDigitCount; ++k)
    for (const int id : {DigitUpId(k), DigitDownId(k)}) PushButton::Find(dialog, id)->SetAutoRepeat(true);
  ViewStateEdit edit;
  VuCache::OpenView(edit, IDM_GRC_VALUE, 0, true, dialog);
  if (const auto placement = edit.GetRect("placement"); placement && placement->left < placement->right)
    SetWindowPos(dialog, nullptr, int(placement->left), int(placement->top), 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

/// A digit's "+" or "-": a click steps the value by the digit's place, a right click rounds it to the place above.
void DigitButton(HWND dialog, SetKeyValuesRecord& record, int id, int code) {
  const int k = (id - DigitId(0)) / 3;
  const double step = std::pow(10.0, 4 - k);
  double candidate;
  if (code == PushButton::kRightClicked)
    candidate = std::rint(record.value / (10 * step)) * 10 * step;
  else if (code == PushButton::kClicked)
    candidate = record.value + (id == DigitUpId(k) ? step : -step);
  else
    return;
  record.value = std::clamp(candidate, record.minimum, record.maximum);
  Spinner::Find(dialog, kValueId)->SetValue(record.value);
  Reapply(dialog, record);
}

INT_PTR SetKeyValuesProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtr(dialog, GWLP_USERDATA, lParam);
    InitSetKeyValues(dialog, *reinterpret_cast<SetKeyValuesRecord*>(lParam));
    ReportUIEvent(kSetKeyValuesDialogId, dialog, UIEventType::DialogOpened);
    return 1;
  }
  auto* record = reinterpret_cast<SetKeyValuesRecord*>(GetWindowLongPtr(dialog, GWLP_USERDATA));
  if (!record) return 0;
  switch (message) {
    case WM_SPINNER_NOTIFY:
      if (LOWORD(wParam) == kValueId && (wParam & kSpinChange)) {
        record->value = Spinner::Find(dialog, kValueId)->Value();
        Reapply(dialog, *record);
      }
      return 1;
    case WM_SAVEVIEWSTATE: {
      ViewStateEdit edit;
      VuCache::SaveViewState(edit, dialog);
      return 1;
    }
    case WM_COMMAND: {
      const int id = LOWORD(wParam), code = HIWORD(wParam);
      ReportUIEvent(id, dialog, UIEventType::Started);
      if (id > DigitId(0) && id <= DigitDownId(kDigitCount - 1) && (id - DigitId(0)) % 3 != 0) {
        DigitButton(dialog, *record, id, code);
      } else if ((id == kSetAllId || id == kShiftAllId) && code == BN_CLICKED) {
        record->value = Spinner::Find(dialog, kValueId)->Value();
        record->shift = IsDlgButtonChecked(dialog, kShiftAllId) == BST_CHECKED;
        Reapply(dialog, *record);
      } else if (id == IDOK) {
        record->value = Spinner::Find(dialog, kValueId)->Value();
        record->shift = IsDlgButtonChecked(dialog, kShiftAllId) == BST_CHECKED;
        EndDialog(dialog, IDOK);
      } else if (id == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
      }
      ReportUIEvent(id, dialog, UIEventType::Done);
      return 1;
    }
    case WM_DESTROY:
      VuCache::CloseView(dialog);
      ReportUIEvent(kSetKeyValuesDialogId, dialog, UIEventType::DialogClosed);
      SetWindowLongPtr(dialog, GWLP_USERDATA, 0);
      return 0;
    default: return ThemedDialogMessage(dialog, message, wParam);
  }
}

}  // namespace

bool RunSetKeyValuesDialogBox(SetKeyValuesRecord& record) {
  return IDOK ==
         DialogBoxParam(kSetKeyValues, MainWindowOf(record.scene), SetKeyValuesProc, reinterpret_cast<LPARAM>(&record));
}
