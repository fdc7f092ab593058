#include "script/objects/preset_choosers.h"

#include <vector>

#include "core/platform/common_dialogs.h"
#include "core/platform/controls.h"
#include "core/platform/dialog.h"
#include "core/platform/messages.h"
#include "core/platform/window.h"
#include "core/prefs/preset_store.h"
#include "widgets/dialogs/dialog_helpers.h"

namespace {

constexpr int kPresetList = 1000, kSkip = 3;

struct LoadChooser {
  std::vector<WFPreset*> candidates;
  const std::function<int(const WFPreset&)>& accept;
  WFPreset* chosen = nullptr;
};

INT_PTR LoadChooserProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtr(dialog, GWLP_USERDATA, lParam);
    for (const WFPreset* preset : reinterpret_cast<LoadChooser*>(lParam)->candidates)
      SendDlgItemMessage(dialog, kPresetList, LB_ADDSTRING, 0, preset->GetPath().c_str());
    return 1;
  }
  auto* chooser = reinterpret_cast<LoadChooser*>(GetWindowLongPtr(dialog, GWLP_USERDATA));
  if (message != WM_COMMAND || !chooser) return ThemedDialogMessage(dialog, message, wParam);
  const int id = LOWORD(wParam);
  if (id == IDCANCEL || id == kSkip) {
    EndDialog(dialog, id);
  } else if (id == IDOK) {
    const int row = int(SendDlgItemMessage(dialog, kPresetList, LB_GETCURSEL));
    if (row < 0 || row >= int(chooser->candidates.size())) {
      MessageBox(dialog,
                 "Select an existing preset that should be loaded, click Skip to proceed without loading a preset "
                 "(using other defaults), or click Cancel.",
                 "Moravelle", MB_OK | MB_ICONINFORMATION);
    } else if (chooser->accept(*chooser->candidates[row]) != 0) {
      chooser->chosen = chooser->candidates[row];
      EndDialog(dialog, IDOK);
    }
  }
  return 1;
}

}  // namespace

std::variant<WFPreset*, PresetChoice> ChooseLoadPreset(HWND owner, const std::string& type, const WFPreset* current,
                                                       const std::function<int(const WFPreset&)>& accept) {
  LoadChooser chooser{{}, accept};
  std::vector<WFPreset*> found;
  PresetStore().Root().CollectOfType(type, found);
  for (WFPreset* preset : found) {
    if (preset != current) chooser.candidates.push_back(preset);
  }
  if (chooser.candidates.empty()) return PresetChoice::Cancel;
  const DialogTemplate layout(
      0, "Load Preset", dlg::kPopup,
      dlg::Rows{
          {dlg::List(kPresetList).Sized(220, 90)},
          {dlg::DefButton(IDOK, "OK"), dlg::Button(kSkip, "Skip"), dlg::Button(IDCANCEL, "Cancel")},
      });
  const INT_PTR answer = DialogBoxParam(layout, owner, LoadChooserProc, reinterpret_cast<LPARAM>(&chooser));
  if (answer == IDOK && chooser.chosen) return chooser.chosen;
  return answer == kSkip ? PresetChoice::Skip : PresetChoice::Cancel;
}
