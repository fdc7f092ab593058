/*
 * Runs two modal dialogs over the preset store, one that picks a preset to load and one that picks
 * the folder to save into, plus a nested one that creates a folder. SelectSourcePreset and
 * SelectSaveDestination collect candidates into a record on their own stack and pass its address
 * to the dialog procedure, which keeps it as the window's user data. The procedures write the
 * choice into that record and end the dialog, and the caller then reads the result. A list box
 * row's number is its index in the record's listed vector, so the two must change together.
 */
#include "ui/presets/preset_dialogs.h"

#include <algorithm>
#include <optional>

#include "core/language/language.h"
#include "core/platform/application.h"
#include "core/platform/controls.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/presets_control_ids.h"
#include "core/platform/window.h"
#include "core/prefs/preset_store.h"
#include "core/prefs/wf_preset.h"
#include "ui/window/view_state.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/toolkit_host.h"

namespace {

constexpr char kOriginalMark[] = "   <ORIGINAL>";
constexpr char kLockGlyph[] = "\xF0\x9F\x94\x92 ";
// The load dialog's third button, shown in skip mode.
constexpr int kSkipCancelButton = 7;
// Presets deeper than this below the root belong to no source.
constexpr int kDeepest = 100;

/// The load dialog's button labels in skip mode, for the interface languages.
const TipTable kLoadTexts{"Apply", "Skip", "Cancel"};

std::string LoadText(std::string_view english) {
  std::string text = kLoadTexts.Lookup(english);
  return text.empty() ? std::string(english) : text;
}

/// The source of a preset: the position of its top ancestor among the root's children; 0 for the root itself, -1
/// when it is too deep or outside the store.
int SourceOf(const WFPreset& preset) {
  if (preset.IsRoot()) return 0;
  const WFPreset* top = &preset;
  // Climbs until the parent is the root. If the root's third child L holds folder F and F holds
  // preset P, the climb goes P, F, L and the result is 2. A chain that ends without meeting the
  // root gives -1, and the depth limit bounds the climb.
  for (int depth = 0; top->Parent() && !top->Parent()->IsRoot(); ++depth) {
    if (depth >= kDeepest) return -1;
    top = top->Parent();
  }
  return top->Parent() ? top->IndexInParent() : -1;
}

// Null when there is no working preset or it carries no SourcePresetID; otherwise the uid stored
// there is looked up in the store.
WFPreset* OriginalOf(const WFPreset* working) {
  const std::optional<int64_t> uid = working ? working->GetI64Value("SourcePresetID") : std::nullopt;
  return uid ? PresetStore().FindByUid(*uid) : nullptr;
}

// Name i belongs to source i, so the selected index of a box filled with these names serves
// directly as the source number.
std::vector<std::string> SourceNames(bool lockGlyph) {
  std::vector<std::string> names;
  WFPresetStore& store = PresetStore();
  for (int source = 0; source < store.NSource(); ++source) {
    const WFPreset* preset = store.Source(source);
    names.push_back((lockGlyph && preset->IsLocked() ? kLockGlyph : "") + preset->Name());
  }
  return names;
}

void FillBox(HWND dialog, int id, const std::vector<std::string>& texts, int selected) {
  SendDlgItemMessage(dialog, id, CB_RESETCONTENT);
  for (const std::string& text : texts) SendDlgItemMessage(dialog, id, CB_ADDSTRING, 0, text.c_str());
  SendDlgItemMessage(dialog, id, CB_SETCURSEL, WPARAM(selected));
}

void FillList(HWND dialog, int id, const std::vector<std::string>& texts) {
  SendDlgItemMessage(dialog, id, LB_RESETCONTENT);
  for (const std::string& text : texts) SendDlgItemMessage(dialog, id, LB_ADDSTRING, 0, text.c_str());
}

int ListSelection(HWND dialog, int id) { return int(SendDlgItemMessage(dialog, id, LB_GETCURSEL)); }

// The cast is unchecked: the type must be the one whose address went to DialogBoxParam. The save
// dialog and the new folder dialog both use WFSaveDialog.
template <typename Record>
Record* RecordOf(HWND dialog) {
  return reinterpret_cast<Record*>(GetWindowLongPtr(dialog, GWLP_USERDATA));
}

/// What the three dialogs answer alike: painting (nothing of their own), resizing (with `anchors`), closing and
/// destruction; nothing for the rest.
std::optional<INT_PTR> CommonMessage(HWND dialog, UINT message, int dialogId, std::vector<AnchorRecord>* anchors) {
  switch (message) {
    case WM_PAINT: return PaintNothing(dialog);
    case WM_SIZE:
      // Without anchors the message is left to the caller's default handling.
      if (!anchors) return std::nullopt;
      for (AnchorRecord& anchor : *anchors) AnchorControl(anchor, dialog);
      InvalidateRect(dialog, nullptr, true);
      return 0;
    // Answered without ending the dialog, so a dialog ends only through its command handler.
    case WM_CLOSE: return 1;
    case WM_DESTROY:
      VuCache::CloseView(dialog);
      ReportUIEvent(dialogId, dialog, UIEventType::DialogClosed);
      // From here on RecordOf gives null, and the procedures answer 0 to late messages instead of
      // touching the record.
      SetWindowLongPtr(dialog, GWLP_USERDATA, 0);
      return 0;
    default: return std::nullopt;
  }
}

// The load dialog.

const DialogTemplate kLoadTemplate{
    IDD_WFLOAD,
    "Load from an Existing Preset?",
    287,
    219,
    (dlg::kResizable & ~WS_SYSMENU),
    {
        dlg::DefButton(IDOK, "OK", {230, 7, 50, 14}),
        dlg::Button(IDCANCEL, "Cancel", {230, 25, 50, 14}),
        dlg::Button(kSkipCancelButton, "(Skip Cancel)", {230, 43, 50, 14}),
        dlg::List(IDC_WFL_PRESETS, {6, 23, 212, 165}),
        dlg::Label("To load from an existing preset, select it here.", {6, 6, 212, 14}, IDC_WFL_INTRO),
        dlg::Combo(IDC_WFL_SOURCE, {6, 194, 212, 14}),
    }};

INT_PTR LoadDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtr(dialog, GWLP_USERDATA, lParam);
    auto& record = *reinterpret_cast<WFLoadDialog*>(lParam);
    record.window = dialog;
    open_adjust(dialog, IDD_WFLOAD);
    record.anchors = {{IDOK, kAnchorLeft | kAnchorRight},
                      {IDCANCEL, kAnchorLeft | kAnchorRight},
                      {IDC_WFL_SOURCE, kAnchorTop | kAnchorBottom},
                      {IDC_WFL_INTRO, kAnchorRight},
                      {IDC_WFL_PRESETS, kAnchorRight | kAnchorBottom}};
    // In skip mode the ids stay but change their meaning: IDCANCEL reads Skip and ends with a null
    // result, while the third button takes over Cancel. Outside skip mode that button is hidden
    // and gets no anchor.
    if (record.skipAllowed) {
      SetDlgItemStr(dialog, IDOK, LoadText("Apply"));
      SetDlgItemStr(dialog, IDCANCEL, LoadText("Skip"));
      SetDlgItemStr(dialog, kSkipCancelButton, LoadText("Cancel"));
      record.anchors.push_back({kSkipCancelButton, kAnchorLeft | kAnchorRight});
    } else {
      ShowWindow(GetDlgItem(dialog, kSkipCancelButton), SW_HIDE);
    }
    for (AnchorRecord& anchor : record.anchors) AnchorControl(anchor, dialog);
    std::vector<std::string> sources = SourceNames(false);
    // The extra entry goes last, so its index equals the number of sources. With 3 sources it is
    // entry 3, and the CBN_SELCHANGE branch below turns it into -1 because 3 < 3 fails.
    sources.push_back("Any source"_tr);
    FillBox(dialog, IDC_WFL_SOURCE, sources, int(sources.size()) - 1);
    // CB_SETCURSEL sends no CBN_SELCHANGE, so the first fill is asked for here, with the -1 that
    // matches the selected last entry.
    record.FillPresetList(dialog, -1);
    ReportUIEvent(IDD_WFLOAD, dialog, UIEventType::DialogOpened);
    return 1;
  }
  WFLoadDialog* record = RecordOf<WFLoadDialog>(dialog);
  if (!record) return 0;
  if (const auto handled = CommonMessage(dialog, message, IDD_WFLOAD, &record->anchors)) return *handled;
  switch (message) {
    case WM_COMMAND: {
      const UIEventScope report(LOWORD(wParam), dialog);
      const int id = LOWORD(wParam), code = HIWORD(wParam);
      if (id == IDOK) {
        const int selected = ListSelection(dialog, IDC_WFL_PRESETS);
        if (selected < 0 || selected >= int(record->listed.size())) {
          MessageBox(dialog,
                     "Select an existing preset that should be loaded, click Skip to proceed without loading a preset "
                     "(using other defaults), or click Cancel.",
                     "Moravelle", MB_OK | MB_ICONINFORMATION | MB_TASKMODAL);
          return 1;
        }
        WFPreset* chosen = record->listed[size_t(selected)];
        // A refusal keeps the dialog open and the result untouched, so that another preset can be
        // picked.
        if (record->validator && !record->validator(chosen)) return 1;
        record->result = chosen;
        EndDialog(dialog, 0);
      } else if (id == IDCANCEL) {
        // Null means going on without a preset, and CancelledPreset() means giving up; without
        // skip mode this button can only give up.
        record->result = record->skipAllowed ? nullptr : CancelledPreset();
        EndDialog(dialog, 0);
      } else if (id == kSkipCancelButton) {
        record->result = CancelledPreset();
        EndDialog(dialog, 0);
      } else if (id == IDC_WFL_PRESETS && code == LBN_SELCHANGE) {
        EnableWindow(GetDlgItem(dialog, IDOK), ListSelection(dialog, IDC_WFL_PRESETS) >= 0);
      } else if (id == IDC_WFL_SOURCE && code == CBN_SELCHANGE) {
        const int source = int(SendDlgItemMessage(dialog, IDC_WFL_SOURCE, CB_GETCURSEL));
        record->FillPresetList(dialog, source < PresetStore().NSource() ? source : -1);
      }
      return 1;
    }
    default: return ThemedDialogMessage(dialog, message, wParam);
  }
}

// The save dialog and its new folder.

const DialogTemplate kSaveTemplate{
    IDD_WFSAVE,
    "Save Preset",
    315,
    146,
    dlg::kResizable,
    {
        dlg::DefButton(IDOK, "OK", {258, 7, 50, 14}),
        dlg::List(IDC_WFS_PRESETS, {6, 46, 242, 93}),
        dlg::Button(IDCANCEL, "Cancel", {258, 25, 50, 14}),
        dlg::Button(IDC_WFS_NEWPRESET, "New Folder", {258, 61, 50, 14}),
        dlg::Label("Name:", {6, 6, 50, 14}),
        dlg::Control("EDIT", IDC_WFS_NAME, "", {68, 6, 180, 14}, WS_BORDER | ES_AUTOHSCROLL),
        dlg::Label("Destination for the new preset:", {6, 26, 242, 14}, IDC_WFL_INTRO),
    }};

const DialogTemplate kNewFolderTemplate{
    IDD_WFNEWFOLD,
    "Create New Preset Library Folder",
    325,
    120,
    dlg::kPopup & ~WS_SYSMENU,
    {
        dlg::DefButton(IDOK, "OK", {268, 6, 50, 14}),
        dlg::Label("In the preset source selected at bottom, create a new folder with this name to hold your preset:",
                   {5, 6, 236, 28}, IDC_WFL_INTRO),
        dlg::Button(IDCANCEL, "Cancel", {268, 24, 50, 14}),
        dlg::Combo(IDC_WFL_SOURCE, {5, 92, 235, 14}),
        dlg::Label("The preset source in which to place this new preset-holding folder:", {5, 72, 235, 15}),
        dlg::Control("EDIT", IDC_WFS_NAME, "", {5, 39, 236, 14}, WS_BORDER | ES_AUTOHSCROLL),
    }};

void FillSaveList(HWND dialog, const WFSaveDialog& record) {
  std::vector<std::string> rows;
  for (const WFPreset* entry : record.candidates.listed) rows.push_back(PresetRowText(*entry, record.original, true));
  FillList(dialog, IDC_WFS_PRESETS, rows);
}

INT_PTR NewFolderDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtr(dialog, GWLP_USERDATA, lParam);
    open_adjust(dialog, IDD_WFNEWFOLD);
    FillBox(dialog, IDC_WFL_SOURCE, SourceNames(true), WFSRC_USER);
    ReportUIEvent(IDD_WFNEWFOLD, dialog, UIEventType::DialogOpened);
    return 1;
  }
  WFSaveDialog* record = RecordOf<WFSaveDialog>(dialog);
  if (!record) return 0;
  if (const auto handled = CommonMessage(dialog, message, IDD_WFNEWFOLD, nullptr)) return *handled;
  switch (message) {
    case WM_COMMAND: {
      const UIEventScope report(LOWORD(wParam), dialog);
      if (LOWORD(wParam) == IDCANCEL) EndDialog(dialog, 0);
      if (LOWORD(wParam) != IDOK) return 1;
      const std::string text = GetDlgItemStr(dialog, IDC_WFS_NAME);
      const int source = int(SendDlgItemMessage(dialog, IDC_WFL_SOURCE, CB_GETCURSEL));
      WFPreset* library = PresetStore().Source(source);
      // An empty name, no source or a locked source leaves the dialog open without a message.
      if (text.empty() || !library || library->IsLocked()) return 1;
      // The unique_ptr hands the folder to the library, and the record keeps only a plain pointer.
      // That pointer goes to the end of listed, where SaveCommand expects it.
      WFPreset& folder = library->AddChild(std::make_unique<WFPreset>(text, record->folderType));
      record->candidates.listed.push_back(&folder);
      EndDialog(dialog, 1);
      return 1;
    }
    default: return ThemedDialogMessage(dialog, message, wParam);
  }
}

void SaveCommand(HWND dialog, WFSaveDialog& record, int id, int code) {
  // A reference, not a copy: the new folder dialog appends to this vector, and listed.back() below
  // has to see that entry. The selection is read before that dialog runs and doesn't reflect the
  // new folder.
  const std::vector<WFPreset*>& listed = record.candidates.listed;
  const int selected = ListSelection(dialog, IDC_WFS_PRESETS);
  const bool valid = selected >= 0 && selected < int(listed.size());
  if (id == IDOK) {
    if (!valid) return void(MessageBeep());
    *record.name = GetDlgItemStr(dialog, IDC_WFS_NAME);
    WFPreset* entry = listed[size_t(selected)];
    // A row is a folder or an existing preset, told apart by type. A preset stands for the folder
    // that holds it, so picking preset P in folder F saves into F.
    WFPreset* folder = entry->Type() != record.presetType ? entry : entry->Parent();
    if (!folder) return void(MessageBeep());
    // FindChildByName gives an index, so 0 is already a hit. Agreeing to the question only lets
    // the dialog go on; no existing preset is replaced here.
    if (folder->FindChildByName(*record.name) >= 0 &&
        MessageBox(dialog, "About to overwrite an existing preset, proceed?", "Moravelle",
                   MB_OKCANCEL | MB_ICONQUESTION | MB_TASKMODAL) != IDOK)
      return;
    // A locked folder refuses the save, and so does a locked preset picked as the row; the dialog
    // then stays open.
    if (folder->IsLocked() || (entry != folder && entry->IsLocked())) return void(MessageBeep());
    record.result = folder;
    EndDialog(dialog, 1);
  } else if (id == IDCANCEL) {
    record.result = nullptr;
    EndDialog(dialog, 0);
  } else if (id == IDC_WFS_PRESETS && code == LBN_SELCHANGE && valid) {
    const WFPreset* entry = listed[size_t(selected)];
    // Picking a preset proposes its name, which leads to the overwrite question on OK. Picking a
    // folder leaves the typed name alone.
    if (entry->Type() == record.presetType) SetDlgItemStr(dialog, IDC_WFS_NAME, entry->Name());
    EnableWindow(GetDlgItem(dialog, IDOK), !entry->IsLocked());
  } else if (id == IDC_WFS_NEWPRESET) {
    // Zero means that no folder was created. Otherwise the folder is the last entry of listed, and
    // adding one row at the end keeps rows and entries in step without a refill.
    if (!DialogBoxParam(kNewFolderTemplate, dialog, NewFolderDialogProc, reinterpret_cast<LPARAM>(&record))) return;
    SendDlgItemMessage(dialog, IDC_WFS_PRESETS, LB_ADDSTRING, 0,
                       PresetRowText(*listed.back(), record.original, true).c_str());
    SendDlgItemMessage(dialog, IDC_WFS_PRESETS, LB_SETCURSEL, WPARAM(listed.size() - 1));
  }
}

INT_PTR SaveDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtr(dialog, GWLP_USERDATA, lParam);
    auto& record = *reinterpret_cast<WFSaveDialog*>(lParam);
    record.window = dialog;
    open_adjust(dialog, IDD_WFSAVE);
    record.anchors = {{IDOK, kAnchorLeft | kAnchorRight},
                      {IDCANCEL, kAnchorLeft | kAnchorRight},
                      {IDC_WFS_NEWPRESET, kAnchorLeft | kAnchorRight},
                      {IDC_WFS_NAME, kAnchorRight},
                      {IDC_WFL_INTRO, kAnchorRight},
                      {IDC_WFS_PRESETS, kAnchorRight | kAnchorBottom}};
    for (AnchorRecord& anchor : record.anchors) AnchorControl(anchor, dialog);
    // The field starts with the caller's own string, reached through record.name; OK writes the
    // edited text back into it.
    SetDlgItemStr(dialog, IDC_WFS_NAME, *record.name);
    FillSaveList(dialog, record);
    ReportUIEvent(IDD_WFSAVE, dialog, UIEventType::DialogOpened);
    return 1;
  }
  WFSaveDialog* record = RecordOf<WFSaveDialog>(dialog);
  if (!record) return 0;
  if (const auto handled = CommonMessage(dialog, message, IDD_WFSAVE, &record->anchors)) return *handled;
  switch (message) {
    case WM_COMMAND: {
      const UIEventScope report(LOWORD(wParam), dialog);
      SaveCommand(dialog, *record, LOWORD(wParam), HIWORD(wParam));
      return 1;
    }
    default: return ThemedDialogMessage(dialog, message, wParam);
  }
}

}  // namespace

// A marker that differs from null, which stands for a skip. It points to no preset, so compare
// with it before using a result and never dereference it.
WFPreset* CancelledPreset() { return reinterpret_cast<WFPreset*>(intptr_t(-1)); }

// Builds the candidates afresh and leaves out the excluded preset, compared by address. Without an
// explicit original, the one named by the excluded preset's SourcePresetID is marked. The count
// lets SelectSourcePreset do without a dialog when nothing is left.
int WFLoadDialog::CollectCandidates(const std::string& type, WFPreset* excluded, WFPreset* original) {
  this->type = type;
  this->excluded = excluded;
  candidates = {};
  PresetStore().Root().CollectOfType(type, candidates.presets);
  std::erase(candidates.presets, excluded);
  candidates.original = original ? original : OriginalOf(excluded);
  return int(candidates.presets.size());
}

void WFLoadDialog::FillPresetList(HWND dialog, int source) {
  listed = PresetsOfSource(candidates, source);
  std::vector<std::string> rows;
  for (const WFPreset* preset : listed) rows.push_back(PresetRowText(*preset, candidates.original, false));
  FillList(dialog, IDC_WFL_PRESETS, rows);
  // Refilling clears the list box's selection, which leaves OK disabled until a row is picked.
  const int selected = ListSelection(dialog, IDC_WFL_PRESETS);
  EnableWindow(GetDlgItem(dialog, IDOK), selected >= 0 && selected < int(listed.size()));
}

// A negative source lets all candidates through, even those for which SourceOf gives -1; with a
// source of 0 or more those are left out.
std::vector<WFPreset*> PresetsOfSource(const PresetCandidates& candidates, int source) {
  std::vector<WFPreset*> listed;
  for (WFPreset* preset : candidates.presets)
    if (source < 0 || SourceOf(*preset) == source) listed.push_back(preset);
  return listed;
}

// The original is compared by address, so a null original marks no row.
std::string PresetRowText(const WFPreset& preset, const WFPreset* original, bool lockGlyph) {
  return (lockGlyph && preset.IsLocked() ? kLockGlyph : "") + preset.GetPath() +
         (&preset == original ? kOriginalMark : "");
}

// Gives the chosen preset, CancelledPreset() after a cancel, or null. Null covers two cases: the
// user skipped, or there were no candidates and no dialog opened. A validator is optional and is
// asked on OK.
WFPreset* SelectSourcePreset(HWND parent, const std::string& type, WFPreset* excluded, WFPreset* original,
                             bool skipAllowed, std::function<bool(WFPreset*)> validator) {
  WFLoadDialog record;
  if (record.CollectCandidates(type, excluded, original) == 0) return nullptr;
  record.skipAllowed = skipAllowed;
  record.validator = std::move(validator);
  DialogBoxParam(kLoadTemplate, parent, LoadDialogProc, reinterpret_cast<LPARAM>(&record));
  return record.result;
}

SaveCandidates CollectSaveCandidates(const std::string& folderType, const std::string& presetType,
                                     const WFPreset* saved) {
  SaveCandidates candidates;
  PresetStore().Root().CollectOfType(folderType, candidates.folders);
  // The root needs its own test because SourceOf gives 0 for it, the same number as for the first
  // source.
  std::erase_if(candidates.folders,
                [](const WFPreset* folder) { return folder->IsRoot() || SourceOf(*folder) == WFSRC_BUILTIN; });
  for (WFPreset* folder : candidates.folders) {
    candidates.listed.push_back(folder);
    for (int child = 0; child < folder->ChildCount(); ++child) {
      WFPreset& existing = folder->Child(child);
      // Only direct children of the preset type follow their folder, without the preset being
      // saved. A folder F with presets A and B, where B is being saved, gives the rows F and A.
      if (existing.Type() == presetType && &existing != saved) candidates.listed.push_back(&existing);
    }
  }
  return candidates;
}

// Returns the chosen folder, or null after a cancel, and leaves the entered text in name; the
// caller does the saving. The dialog opens even without candidates, since New Folder can add one.
WFPreset* SelectSaveDestination(HWND parent, const std::string& folderType, const std::string& presetType,
                                WFPreset* saved, WFPreset* original, std::string& name) {
  WFSaveDialog record{folderType, presetType, saved, original ? original : OriginalOf(saved), &name};
  record.candidates = CollectSaveCandidates(folderType, presetType, saved);
  DialogBoxParam(kSaveTemplate, parent, SaveDialogProc, reinterpret_cast<LPARAM>(&record));
  return record.result;
}
