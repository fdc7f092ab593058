#include "script/objects/preset_choosers.h"

#include <algorithm>
#include <vector>

#include "core/platform/application.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/controls.h"
#include "core/platform/dialog.h"
#include "core/platform/messages.h"
#include "core/platform/window.h"
#include "core/prefs/preset_store.h"
#include "widgets/dialogs/dialog_helpers.h"

namespace {

constexpr int kPresetList = 1000, kSkip = 3, kNameField = 1001;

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

namespace {

struct SaveChooser {
  std::vector<WFPreset*> folders;
  std::string& name;
  WFPreset* chosen = nullptr;
};

INT_PTR SaveChooserProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtr(dialog, GWLP_USERDATA, lParam);
    const auto* chooser = reinterpret_cast<SaveChooser*>(lParam);
    for (const WFPreset* folder : chooser->folders)
      SendDlgItemMessage(dialog, kPresetList, LB_ADDSTRING, 0, folder->GetPath().c_str());
    SendDlgItemMessage(dialog, kPresetList, LB_SETCURSEL, 0);
    SetWindowText(GetDlgItem(dialog, kNameField), chooser->name);
    return 1;
  }
  auto* chooser = reinterpret_cast<SaveChooser*>(GetWindowLongPtr(dialog, GWLP_USERDATA));
  if (message != WM_COMMAND || !chooser) return ThemedDialogMessage(dialog, message, wParam);
  const int id = LOWORD(wParam);
  if (id == IDCANCEL) {
    EndDialog(dialog, IDCANCEL);
  } else if (id == IDOK) {
    const int row = int(SendDlgItemMessage(dialog, kPresetList, LB_GETCURSEL));
    const std::string name = GetWindowText(GetDlgItem(dialog, kNameField));
    if (row < 0 || row >= int(chooser->folders.size()) || name.empty()) return MessageBeep(), 1;
    WFPreset* folder = chooser->folders[row];
    if (folder->IsLocked()) return MessageBeep(), 1;
    if (folder->FindChildByName(name) >= 0 && MessageBox(dialog, "About to overwrite an existing preset, proceed?",
                                                         "Moravelle", MB_YESNO | MB_ICONQUESTION) != IDYES)
      return 1;
    chooser->chosen = folder;
    chooser->name = name;
    EndDialog(dialog, IDOK);
  }
  return 1;
}

}  // namespace

WFPreset* ChooseSavePreset(HWND owner, const WFPreset* category, const std::string& type, std::string& name) {
  SaveChooser chooser{{PresetStore().Source(WFSRC_USER)}, name};
  std::vector<WFPreset*> stored;
  PresetStore().Root().CollectOfType(type, stored);
  for (const WFPreset* preset : stored) {
    WFPreset* folder = preset->Parent();
    if (folder && folder != category && std::ranges::find(chooser.folders, folder) == chooser.folders.end())
      chooser.folders.push_back(folder);
  }
  std::erase(chooser.folders, nullptr);
  const DialogTemplate layout(0, "Save Preset", dlg::kPopup,
                              dlg::Rows{
                                  {dlg::List(kPresetList).Sized(220, 90)},
                                  {dlg::Label("Name"), dlg::Edit(kNameField)},
                                  {dlg::DefButton(IDOK, "OK"), dlg::Button(IDCANCEL, "Cancel")},
                              });
  DialogBoxParam(layout, owner, SaveChooserProc, reinterpret_cast<LPARAM>(&chooser));
  return chooser.chosen;
}
