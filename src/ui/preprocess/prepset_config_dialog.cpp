// The prepset configuration dialog: a prepset's name, description and the settings it affects.
#include "ui/preprocess/prepset_manager.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

#include "core/language/language.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/preprocess_control_ids.h"
#include "core/platform/ids/presets_control_ids.h"
#include "core/platform/input.h"
#include "core/platform/window.h"
#include "engine/preprocess/prepsets.h"
#include "ui/preprocess/prep_commands_internal.h"
#include "widgets/controls/check_box.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/toolkit_host.h"
#include "widgets/tooltip.h"

using namespace prep_commands;

namespace {

// Runs a modal dialog that edits a caller's PrepSetConfig in place. RunPrepSetConfig passes the
// config's address to PrepSetConfigProc, which keeps it in the window's user data and fills the
// controls from it. On OK, AcceptConfig checks the name and then copies the controls back, so a
// refused name or Cancel leaves the config as it was. The dialog writes nothing to the scene, and
// storing the result is up to the caller.
const DialogTemplate kPrepSetConfig{
    IDD_PSAFFECTS,
    "PrepSet Configuration",
    315,
    232,
    dlg::kPopup,
    {
        dlg::Label("Prepset name:", {16, 10, 50, 12}),
        dlg::Control("EDIT", IDC_PREP_NAME, "", {74, 10, 97, 14}),
        dlg::TextArea(IDC_PSA_DESCR, {15, 29, 272, 39}),
        dlg::Label("This prepset affects the following elements when applied:", {16, 77, 245, 8}),
        dlg::Check(IDC_PSA_RESOL, "Resolution-related", {29, 92, 139, 10}),
        dlg::Check(IDC_PSA_COLOR, "Color-related", {29, 111, 139, 10}),
        dlg::Check(IDC_PSA_BLUR, "Blur-related", {29, 130, 139, 10}),
        dlg::Check(IDC_PSA_LENS, "Lens- and distortion-related", {29, 149, 139, 10}),
        dlg::Check(IDC_PSA_STABIL, "Stabilization-related", {29, 168, 139, 10}),
        dlg::Check(IDC_PSA_ROI, "Region-Of-Interest-related", {29, 187, 139, 10}),
        dlg::Button(IDC_PSA_CLEARALL, "Clear All", {198, 109, 50, 14}),
        dlg::Button(IDC_PSA_SETALL, "Set All", {198, 132, 50, 14}),
        dlg::DefButton(IDOK, "OK", {198, 211, 50, 14}),
        dlg::Button(IDCANCEL, "Cancel", {258, 211, 50, 14}),
    }};

const ControlTipTable kConfigTips{
    "psaff_ttips",
    {
        {IDC_PREP_NAME, "The main visible name of the prepset."},
        {IDC_PSA_DESCR,
         "Your description of the prepset, so you can tell them apart. Appears here and as a popup tooltip when you "
         "hover over the prepset name in the PrepSet Manager."},
        {IDC_PSA_RESOL, "Controls on the Rez tab. These affect resulting image resolution--but other tabs can also!"},
        {IDC_PSA_COLOR,
         "Controls on the Color tab: color map file, high/mid/low (gamma) levels, hue, saturation, exposure."},
        {IDC_PSA_BLUR, "Controls on the Filtering tab: blur, hipass, luma and chroma blur, denoising."},
        {IDC_PSA_LENS, "Controls on the Lens, Adv.Lens, and Cropping tabs. Can affect resulting image resolution."},
        {IDC_PSA_STABIL, "Controls on the Stabilize, Adjust, and Output tabs. Can affect resulting image resolution."},
        {IDC_PSA_ROI, "Controls on the ROI tab."},
        {IDC_PSA_CLEARALL,
         "Clear all the checkboxes about affected subsystems, the prepset affects nothing --- helpful if it only "
         "affects one or two subsystems."},
        {IDC_PSA_SETALL, "Turn on all the checkboxes, the prepset affects everything."},
    }};

// The position in this array is the bit number in `affects`: IDC_PSA_RESOL is bit 0 (value 1) and
// IDC_PSA_ROI bit 5 (value 32). Reordering it would change the meaning of stored prepsets.
constexpr int kAffectBoxes[] = {IDC_PSA_RESOL, IDC_PSA_COLOR, IDC_PSA_BLUR, IDC_PSA_LENS, IDC_PSA_STABIL, IDC_PSA_ROI};

/// Line ends as the description is stored: CR LF.
std::string WithCrLf(const std::string& text) {
  // Every CR is dropped and one is put before each LF, so text with either line end gives the same
  // result and existing CR LF pairs are not doubled. A CR without an LF disappears.
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') continue;
    if (text[i] == '\n') out += '\r';
    out += text[i];
  }
  return out;
}

/// OK goes to the right of Cancel, where this platform's dialogs have it.
void ExchangeOkAndCancel(HWND dialog) {
  const HWND ok = GetDlgItem(dialog, IDOK), cancel = GetDlgItem(dialog, IDCANCEL);
  if (!ok || !cancel) return;
  // Both rectangles are read before either button moves, since the second move needs the first
  // button's old place. Each button keeps its own size and takes the other's top left corner.
  const RECT okRect = GetRectInParent(ok), cancelRect = GetRectInParent(cancel);
  MoveWindow(ok, cancelRect.left, cancelRect.top, okRect.right - okRect.left, okRect.bottom - okRect.top);
  MoveWindow(cancel, okRect.left, okRect.top, cancelRect.right - cancelRect.left, cancelRect.bottom - cancelRect.top);
}

/// The pointer waits at the end of the name, where typing goes.
void PointAtName(HWND dialog) {
  // GetWindowRect and SetCursorPos both use screen coordinates, so no conversion is needed; the 1
  // keeps the pointer inside the field.
  RECT name{};
  if (const HWND field = GetDlgItem(dialog, IDC_PREP_NAME); field && GetWindowRect(field, &name))
    SetCursorPos(name.right - 1, name.bottom - 1);
}

// Both checks come before the first write to `config`, so after a refusal the dialog stays open
// over unchanged data.
bool AcceptConfig(HWND dialog, PrepSetConfig& config) {
  const std::string name = GetDlgItemStr(dialog, IDC_PREP_NAME);
  if (name.empty()) {
    Warn(dialog, kEnterName);
    return false;
  }
  // The prepset being edited is excluded by its index, so it may keep its own name. A config
  // without a scene skips the check for duplicates.
  if (config.scene && FindPrepSetByName(*config.scene, config.shot, name, config.index) >= 0) {
    Warn(dialog, kNameTaken);
    return false;
  }
  config.name = name;
  config.description = WithCrLf(GetDlgItemStr(dialog, IDC_PSA_DESCR));
  // Bits above the six boxes are carried over. A value of -1 becomes -64 here and returns to -1
  // when all six boxes are ticked, which keeps it recognisable as "all"; with just the colour box
  // cleared it becomes -3.
  int affects = config.affects & ~0x3F;
  for (int bit = 0; bit < 6; ++bit)
    if (Checked(dialog, kAffectBoxes[bit])) affects |= 1 << bit;
  config.affects = affects;
  return true;
}

INT_PTR PrepSetConfigProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    // Stored before the controls are filled, so messages sent meanwhile already find the config.
    // The pointer belongs to the caller, whose object outlives this modal dialog.
    SetWindowLongPtr(dialog, GWLP_USERDATA, lParam);
    auto& config = *reinterpret_cast<PrepSetConfig*>(lParam);
    open_adjust(dialog, IDD_PSAFFECTS);
    ExchangeOkAndCancel(dialog);
    SetDlgItemStr(dialog, IDC_PREP_NAME, config.name);
    SetDlgItemStr(dialog, IDC_PSA_DESCR, config.description);
    for (int bit = 0; bit < 6; ++bit)
      if (auto* box = Widget::Find<CheckBox>(dialog, kAffectBoxes[bit])) box->SetChecked(config.affects >> bit & 1);
    SetDialogToolTips(kConfigTips, dialog);
    PointAtName(dialog);
    SetFocus(GetDlgItem(dialog, IDC_PREP_NAME));
    ReportUIEvent(IDD_PSAFFECTS, dialog, UIEventType::DialogOpened);
    // Returning 0 tells the dialog manager that the focus has been set here; otherwise it would
    // move it to its default control.
    return 0;
  }
  // Null for messages that come before WM_INITDIALOG or after WM_DESTROY has cleared it.
  auto* config = reinterpret_cast<PrepSetConfig*>(GetWindowLongPtr(dialog, GWLP_USERDATA));
  if (!config) return 0;
  switch (message) {
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDC_PSA_SETALL:
        case IDC_PSA_CLEARALL:
          // Both buttons share this loop, and the id decides between ticking and clearing. The
          // config itself changes on OK and not before.
          for (const int id : kAffectBoxes)
            if (auto* box = Widget::Find<CheckBox>(dialog, id)) box->SetChecked(LOWORD(wParam) == IDC_PSA_SETALL);
          return 1;
        case IDOK:
          // The dialog closes just when the entries are accepted; after a warning the user can
          // correct the name.
          if (AcceptConfig(dialog, *config)) EndDialog(dialog, 1);
          return 1;
        case IDCANCEL: EndDialog(dialog, 2); return 1;
        default: return 0;
      }
    case WM_DESTROY:
      ReportUIEvent(IDD_PSAFFECTS, dialog, UIEventType::DialogClosed);
      SetWindowLongPtr(dialog, GWLP_USERDATA, 0);
      return 0;
    default: return ThemedDialogMessage(dialog, message, wParam);
  }
}

}  // namespace

bool RunPrepSetConfig(HWND owner, PrepSetConfig& config) {
  // OK ends the dialog with 1 and Cancel with 2, so any other result, a dialog that could not be
  // shown included, counts as not confirmed.
  return DialogBoxParam(kPrepSetConfig, owner, PrepSetConfigProc, reinterpret_cast<LPARAM>(&config)) == 1;
}
