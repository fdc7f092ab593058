// The tidy-up window: what the script folders hold that the installation's list doesn't have in that place, with
// buttons to copy those lists and delete the files.
#include <array>
#include <cstdio>

#include "core/base/files.h"
#include "core/base/log.h"
#include "core/base/strings.h"
#include "core/language/language.h"
#include "core/os/file_system.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/script_control_ids.h"
#include "core/platform/window.h"
#include "script/driver/script_catalogue.h"
#include "script/driver/script_verifier.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/lists/lister.h"
#include "widgets/toolkit_host.h"
#include "widgets/tooltip.h"

namespace {

using Standing = ScriptVerifier::Standing;
constexpr int IDC_SCU_RESCAN = 6;
constexpr char kCaption[] = "Moravelle";

// Made at first use: the control classes that the items name are registered by then.
const DialogTemplate& TidyUpLayout() {
  static const DialogTemplate layout{
      IDD_VERISCRIPT,
      "Moravelle Script Tidy-Up Requested",
      519,
      350,
      dlg::kResizable,
      {
          dlg::Button(IDC_SCU_SOPEN, "System Script Files", {103, 9, 300, 14}),
          dlg::Button(IDC_SCU_SCOPYNOVEL, "Copy Novel", {8, 27, 82, 14}),
          dlg::Button(IDC_SCU_SCOPYMISPLAC, "Copy Mis-placed", {8, 49, 82, 14}),
          dlg::Button(IDC_SCU_SCOPYALL, "Copy All", {8, 71, 82, 14}),
          dlg::List(IDC_SCU_SYSFILES, {103, 27, 300, 140}),
          dlg::Button(IDC_SCU_SDELNOVEL, "Delete Novel", {413, 27, 82, 14}),
          dlg::Button(IDC_SCU_SDELMISPLAC, "Delete Mis-placed", {413, 49, 82, 14}),
          dlg::Button(IDC_SCU_SDELALL, "Delete All", {413, 71, 82, 14}),
          dlg::Button(IDC_SCU_UOPEN, "User Script Files", {103, 170, 300, 14}),
          dlg::Button(IDC_SCU_UCOPYNOVEL, "Copy Novel", {8, 186, 82, 14}),
          dlg::Button(IDC_SCU_UCOPYMISPLAC, "Copy Mis-placed", {8, 208, 82, 14}),
          dlg::Button(IDC_SCU_UCOPYOVER, "Copy Overrides", {8, 230, 82, 14}),
          dlg::Button(IDC_SCU_UCOPYALL, "Copy All", {8, 252, 82, 14}),
          dlg::List(IDC_SCU_USERFILES, {103, 186, 300, 140}),
          dlg::Button(IDC_SCU_UDELNOVEL, "Delete Novel", {413, 186, 82, 14}),
          dlg::Button(IDC_SCU_UDELMISPLAC, "Delete Mis-placed", {413, 208, 82, 14}),
          dlg::Button(IDC_SCU_UDELOVER, "Delete Overrides", {413, 230, 82, 14}),
          dlg::Button(IDC_SCU_UDELALL, "Delete All", {413, 252, 82, 14}),
          dlg::Button(IDC_SCU_RESCAN, "Re-Scan", {8, 328, 82, 14}),
          dlg::Check(IDC_SCU_SHOWUSER, "Include novel (user-supplied) files in both system and user areas.",
                     {103, 330, 300, 14}),
          dlg::DefButton(IDOK, "Proceed As-Is", {413, 328, 82, 14}),
      }};
  return layout;
}

const ControlTipTable kTidyUpTips{
    "verifyscripts",
    {
        {IDC_SCU_SOPEN, "Click this button to open Moravelle's system script folder in an external file explorer."},
        {IDC_SCU_SCOPYNOVEL,
         "Copy onto the clipboard the list of novel scripts in the system script area: those that aren't part of the "
         "current Moravelle distribution."},
        {IDC_SCU_SCOPYMISPLAC,
         "Copy onto the clipboard the list of misplaced scripts in the system script area: those that are in the "
         "current distribution but at a different location. These are probably manually-installed leftovers from "
         "earlier distributions."},
        {IDC_SCU_SCOPYALL,
         "Copy onto the clipboard the list of all scripts in the system script area that aren't part of the current "
         "distribution: novel and misplaced."},
        {IDC_SCU_SYSFILES,
         "This listbox is showing the contents of Moravelle's system script folder. Double-click a file for more "
         "information. You can select a file and press the delete key to delete an individual file."},
        {IDC_SCU_SDELNOVEL,
         "Delete the *novel* scripts in the system script area: those that aren't part of the current Moravelle "
         "distribution."},
        {IDC_SCU_SDELMISPLAC,
         "Delete the *misplaced* scripts in the system script area: those that are in the current distribution but at "
         "a different location. These are probably manually-installed leftovers from earlier distributions."},
        {IDC_SCU_SDELALL,
         "Delete *all* scripts in the system script area that aren't part of the current distribution."},
        {IDC_SCU_UOPEN, "Click this button to open your user script folder in an external file explorer."},
        {IDC_SCU_UCOPYNOVEL,
         "Copy onto the clipboard the list of novel scripts from your user script area: those that aren't part of the "
         "current Moravelle distribution."},
        {IDC_SCU_UCOPYMISPLAC,
         "Copy onto the clipboard the list of misplaced scripts from your user script area: those that are in the "
         "current distribution but at a different location. These are probably manually-installed leftovers from "
         "earlier distributions."},
        {IDC_SCU_UCOPYOVER,
         "Copy onto the clipboard the list of scripts from your user script area that OVERRIDE the same official "
         "script in the system area. These are either scripts that you previously installed manually, or that you have "
         "modified (check for improvements in the system script!)"},
        {IDC_SCU_UCOPYALL, "Copy onto the clipboard the list of ALL scripts from your user script area."},
        {IDC_SCU_USERFILES,
         "This listbox is showing the contents of your own user script folder. Double-click a file for more "
         "information. You can select a file and press the delete key to delete an individual file."},
        {IDC_SCU_UDELNOVEL,
         "Delete the *novel* scripts in your user script area: those that aren't part of the current Moravelle "
         "distribution."},
        {IDC_SCU_UDELMISPLAC,
         "Delete the *misplaced* scripts in your user script area: those that are in the current distribution but at a "
         "different location (in the system script folder). These are probably manually-installed leftovers from "
         "earlier distributions."},
        {IDC_SCU_UDELOVER,
         "Delete the scripts from your user script area that OVERRIDE the same official script in the system area. "
         "These are either scripts that you previously installed manually, or that you have modified (check for "
         "improvements in the system script!)"},
        {IDC_SCU_UDELALL, "Delete *ALL* scripts in your user script area!"},
        {IDC_SCU_RESCAN,
         "Re-scans the folder areas and refreshes the display here. Click this after you've made some changes through "
         "an external file explorer."},
        {IDC_SCU_SHOWUSER,
         "When checked, shows files that either you have added, or that are left from a prior version of Moravelle but "
         "don't appear in the current version. Unchecked, such files are hidden. Affects both system and user folder "
         "display."},
        {IDOK,
         "Closes this display and continues onwards. Any files listed as 'misplaced' will be IGNORED and not available "
         "on the Script, File Import, or File Export menus."},
    }};

/// How each control follows the window's size.
constexpr std::array<std::pair<int, int>, 21> kAnchors{{
    {IDC_SCU_SOPEN, 0x2},       {IDC_SCU_SCOPYNOVEL, 0},     {IDC_SCU_SCOPYMISPLAC, 0},
    {IDC_SCU_SCOPYALL, 0},      {IDC_SCU_SYSFILES, 0x12},    {IDC_SCU_SDELNOVEL, 0xA},
    {IDC_SCU_SDELMISPLAC, 0xA}, {IDC_SCU_SDELALL, 0xA},      {IDC_SCU_UOPEN, 0x52},
    {IDC_SCU_UCOPYNOVEL, 0x5},  {IDC_SCU_UCOPYMISPLAC, 0x5}, {IDC_SCU_UCOPYOVER, 0x5},
    {IDC_SCU_UCOPYALL, 0x5},    {IDC_SCU_USERFILES, 0x43},   {IDC_SCU_UDELNOVEL, 0xF},
    {IDC_SCU_UDELMISPLAC, 0xF}, {IDC_SCU_UDELOVER, 0xF},     {IDC_SCU_UDELALL, 0xF},
    {IDC_SCU_RESCAN, 0x5},      {IDC_SCU_SHOWUSER, 0x7},     {IDOK, 0xF},
}};

struct DeleteButton {
  int id;
  bool userFolder;
  std::initializer_list<Standing> standings;
  bool needsNovel;
  const char* question;  // with the count
};

const DeleteButton kDeleteButtons[] = {
    {IDC_SCU_SDELNOVEL, false, {Standing::Novel}, true, "Delete %d non-factory system scripts? This cannot be undone."},
    {IDC_SCU_SDELMISPLAC,
     false,
     {Standing::Misplaced},
     false,
     "Delete %d misplaced system scripts? This cannot be undone."},
    {IDC_SCU_SDELALL,
     false,
     {Standing::Novel, Standing::Misplaced},
     true,
     "Delete all (%d) suspect scripts? This cannot be undone."},
    {IDC_SCU_UDELNOVEL, true, {Standing::Novel}, true, "Delete %d user-supplied scripts? This cannot be undone."},
    {IDC_SCU_UDELMISPLAC,
     true,
     {Standing::Misplaced},
     false,
     "Delete %d mis-placed system scripts in the user folder? This cannot be undone."},
    {IDC_SCU_UDELOVER,
     true,
     {Standing::Override},
     false,
     "Delete %d user scripts that override system scripts? This cannot be undone."},
    {IDC_SCU_UDELALL,
     true,
     {Standing::Novel, Standing::Misplaced, Standing::Override},
     true,
     "Delete all (%d) user-folder scripts? This cannot be undone."},
};

struct CopyButton {
  int id;
  bool userFolder;
  std::initializer_list<Standing> standings;
};

const CopyButton kCopyButtons[] = {
    {IDC_SCU_SCOPYNOVEL, false, {Standing::Novel}},
    {IDC_SCU_SCOPYMISPLAC, false, {Standing::Misplaced}},
    {IDC_SCU_SCOPYALL, false, {Standing::Novel, Standing::Misplaced}},
    {IDC_SCU_UCOPYNOVEL, true, {Standing::Novel}},
    {IDC_SCU_UCOPYMISPLAC, true, {Standing::Misplaced}},
    {IDC_SCU_UCOPYOVER, true, {Standing::Override}},
    {IDC_SCU_UCOPYALL, true, {Standing::Novel, Standing::Misplaced, Standing::Override}},
};

/// The window's state while it is open, beside what the verifier keeps of it.
struct TidyUpWindow {
  ScriptVerifier& verifier;
  std::array<AnchorRecord, kAnchors.size()> anchors{};
};

/// Where the window last was, for the rest of the run.
RECT& RememberedPlace() {
  static RECT place{};
  return place;
}

TidyUpWindow* WindowOf(HWND dialog) { return reinterpret_cast<TidyUpWindow*>(GetWindowLongPtr(dialog, GWLP_USERDATA)); }

std::string Formatted(const std::string& format, const std::string& a, const std::string& b = {}) {
  std::string text = format;
  for (const std::string* value : {&a, &b}) {
    if (const size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, *value);
  }
  return text;
}

std::string WithCount(const std::string& format, int count) {
  std::string text = format;
  if (const size_t at = text.find("%d"); at != std::string::npos) text.replace(at, 2, std::to_string(count));
  return text;
}

}  // namespace

void ScriptVerifier::FillLists() {
  if (!dialog) return;
  const ScriptVerifier& verifier = *this;
  const bool novel = IsDlgButtonChecked(dialog, IDC_SCU_SHOWUSER) == BST_CHECKED;
  const auto fill = [&](int id, const ScriptVerifier::Folder& folder, std::vector<std::string>& rows, bool system) {
    rows.clear();
    std::vector<std::string> lines;
    for (const ScriptVerifier::File& file : folder.files) {
      if (file.standing == Standing::Novel && !novel) continue;
      lines.push_back(verifier.ListLine(folder, file));
      rows.push_back(file.path);
    }
    if (system) {
      for (const std::string& entry : verifier.missing) {
        lines.push_back(Formatted("Official file %s is missing!"_tr, entry));
        rows.push_back(entry);
      }
    }
    SendDlgItemMessage(dialog, id, LB_RESETCONTENT);
    for (const std::string& line : lines) SendDlgItemMessage(dialog, id, LB_ADDSTRING, 0, line.c_str());
    SendDlgItemMessage(dialog, id, LB_SETTOPINDEX, 0);
    InvalidateRect(GetDlgItem(dialog, id), nullptr, true);
  };
  fill(IDC_SCU_SYSFILES, system, systemRows, true);
  fill(IDC_SCU_USERFILES, user, userRows, false);
}

void ScriptVerifier::DeleteListed(bool needsNovel, const std::string& question, const std::vector<std::string>& paths,
                                  const std::string& name) {
  if (paths.empty()) {
    MessageBox(dialog, "Nothing to delete."_tr, kCaption, MB_OK | MB_ICONINFORMATION);
    return;
  }
  if (needsNovel && IsDlgButtonChecked(dialog, IDC_SCU_SHOWUSER) != BST_CHECKED) {
    MessageBox(dialog,
               "You're possibly deleting files that aren't currently listed. Turn on the 'Include novel "
               "(user-supplied) files' checkbox and verify the listed files before re-trying this option."_tr,
               kCaption, MB_OK | MB_ICONINFORMATION);
    return;
  }
  const std::string asked = name.empty() ? WithCount(question, int(paths.size())) : Formatted(question, name);
  if (MessageBox(dialog, asked, kCaption, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  int failures = 0;
  for (const std::string& path : paths) {
    if (!DeleteFile(path) && FileExists(path)) ++failures;
  }
  if (failures > 0) {
    MessageBox(dialog,
               WithCount("Moravelle wasn't able to delete %d of the files, due to system security limitations. You'll "
                         "need to delete them manually using your system's file explorer. Click the System Script "
                         "Files or User Script Files buttons to open those folders."_tr,
                         failures),
               "Couldn't Delete All Files!", MB_OK | MB_ICONEXCLAMATION);
  }
  Rescan();
  FillLists();
}

namespace {

void CopyPaths(const std::vector<std::string>& paths) {
  std::string text;
  for (const std::string& path : paths) text += path + "\n";
  CopyTextToClipboard(text);
}

/// The selected row's key of a list, or nothing.
std::optional<std::string> SelectedRow(HWND dialog, int id, const std::vector<std::string>& rows) {
  const int row = int(SendDlgItemMessage(dialog, id, LB_GETCURSEL));
  if (row < 0 || row >= int(rows.size())) return std::nullopt;
  return rows[row];
}

void Describe(HWND dialog, const ScriptVerifier& verifier, const ScriptVerifier::Folder& folder,
              const std::string& row) {
  const std::string text = verifier.DescribeFile(folder, row);
  MessageBox(dialog, text.empty() ? "No further information is available."_tr : text, kCaption,
             MB_OK | MB_ICONINFORMATION);
}

/// Proceeding leaves the misplaced scripts out of the menus, which the user must accept each time.
bool MayClose(HWND dialog, ScriptVerifier& verifier) {
  verifier.Rescan();
  const int misplaced = verifier.MisplacedCount();
  if (misplaced < 1) return true;
  return MessageBox(dialog,
                    WithCount("A total of %d scripts are misplaced and will be suppressed and unavailable in "
                              "Moravelle. We highly recommend you fix this, typically by deleting or renaming the "
                              "listed extraneous scripts. Please see the section Script Tidy Up in the manual for "
                              "more information. This message cannot be suppressed."_tr,
                              misplaced),
                    kCaption, MB_OKCANCEL | MB_ICONEXCLAMATION) == IDOK;
}

void Command(HWND dialog, TidyUpWindow& window, int id, int notification) {
  ScriptVerifier& verifier = window.verifier;
  if (id == IDOK || id == IDCANCEL) {
    if (MayClose(dialog, verifier)) EndDialog(dialog, id);
    return;
  }
  if (id == IDC_SCU_RESCAN) {
    verifier.Rescan();
    return verifier.FillLists();
  }
  if (id == IDC_SCU_SHOWUSER) return verifier.FillLists();
  if (id == IDC_SCU_SOPEN || id == IDC_SCU_UOPEN)
    return OpenScriptFolder(verifier.scene, id == IDC_SCU_SOPEN ? ScriptFolder::System : ScriptFolder::User);
  if (id == IDC_SCU_SYSFILES || id == IDC_SCU_USERFILES) {
    const bool user = id == IDC_SCU_USERFILES;
    const ScriptVerifier::Folder& folder = user ? verifier.user : verifier.system;
    const std::optional<std::string> row = SelectedRow(dialog, id, user ? verifier.userRows : verifier.systemRows);
    if (!row) return;
    if (notification == Lister::kDoubleClicked) return Describe(dialog, verifier, folder, *row);
    if (notification == Lister::kDeletionRequested) {
      const std::string question =
          user ? "Delete the %s script from the user script folder? This cannot be undone."_tr
               : "Delete the %s script from the system script folder? This cannot be undone."_tr;
      verifier.DeleteListed(false, question, {folder.PathOf(*row)}, *row);
    }
    return;
  }
  for (const CopyButton& button : kCopyButtons) {
    if (button.id == id)
      return CopyPaths(verifier.FilesOf(button.userFolder ? verifier.user : verifier.system, button.standings));
  }
  for (const DeleteButton& button : kDeleteButtons) {
    if (button.id != id) continue;
    const std::vector<std::string> paths =
        verifier.FilesOf(button.userFolder ? verifier.user : verifier.system, button.standings);
    return verifier.DeleteListed(button.needsNovel, Translate(button.question), paths);
  }
}

void Open(HWND dialog, TidyUpWindow& window) {
  SetWindowLongPtr(dialog, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&window));
  open_adjust(dialog, IDD_VERISCRIPT);
  for (size_t i = 0; i < kAnchors.size(); ++i) {
    window.anchors[i] = {kAnchors[i].first, kAnchors[i].second};
    AnchorControl(window.anchors[i], dialog);
  }
  if (const RECT& place = RememberedPlace(); place.right > place.left || place.bottom > place.top)
    SetWindowPos(dialog, nullptr, place.left, place.top, place.right - place.left, place.bottom - place.top,
                 SWP_NOZORDER);
  window.verifier.dialog = dialog;
  if (window.verifier.includeNovel) CheckDlgButton(dialog, IDC_SCU_SHOWUSER, BST_CHECKED);
  window.verifier.FillLists();
  SetDialogToolTips(kTidyUpTips, dialog);
  ReportUIEvent(IDD_VERISCRIPT, dialog, UIEventType::DialogOpened);
}

INT_PTR ScriptTidyUpDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    Open(dialog, *reinterpret_cast<TidyUpWindow*>(lParam));
    return 1;
  }
  TidyUpWindow* window = WindowOf(dialog);
  if (!window) return ThemedDialogMessage(dialog, message, wParam);
  switch (message) {
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      ReportUIEvent(id, dialog, UIEventType::Started);
      Command(dialog, *window, id, HIWORD(wParam));
      ReportUIEvent(id, dialog, UIEventType::Done);
      return 1;
    }
    case WM_SIZE:
      for (AnchorRecord& anchor : window->anchors) AnchorControl(anchor, dialog);
      InvalidateRect(dialog, nullptr, true);
      return 1;
    case WM_DESTROY:
      window->verifier.dialog = nullptr;
      ReportUIEvent(IDD_VERISCRIPT, dialog, UIEventType::DialogClosed);
      GetWindowRect(dialog, &RememberedPlace());
      return 0;
    default: return ThemedDialogMessage(dialog, message, wParam);
  }
}

}  // namespace

int ScriptVerifier::TidyUp(int mode) {
  Scan();
  if (mode == 0 && MisplacedCount() <= 0) return MisplacedCount();
  return ShowTidyUp(mode != 0);
}

int ScriptVerifier::ShowTidyUp(bool includeNovel) {
  this->includeNovel = includeNovel;
  TidyUpWindow window{*this};
  if (DialogBoxParam(TidyUpLayout(), GetDialogParent(), ScriptTidyUpDialogProc, reinterpret_cast<LPARAM>(&window)) <
      0) {
    // Without a display the findings go to the log, where the user can act on them.
    for (const Folder* folder : {&system, &user}) {
      for (const File& file : folder->files) {
        if (file.standing != Standing::Novel || includeNovel) LogInfo(ListLine(*folder, file));
      }
    }
    for (const std::string& entry : missing) LogInfo("Official file " + entry + " is missing!");
  }
  return MisplacedCount();
}
