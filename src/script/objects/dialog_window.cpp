// The modal window of a script's dialog: a row for each item, its label on the left, then OK and Cancel.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "core/language/language.h"
#include "core/language/language_table.h"
#include "core/os/assertion.h"
#include "core/platform/application.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/controls.h"
#include "core/platform/dialog.h"
#include "core/platform/gdi.h"
#include "core/platform/messages.h"
#include "core/platform/window.h"
#include "core/prefs/interface_language.h"
#include "core/prefs/pref_id.h"
#include "core/prefs/prefs.h"
#include "core/prefs/preset_store.h"
#include "scene/items/interface_state.h"
#include "scene/items/scene_attachment.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/script_graphics.h"
#include "script/lang/interp.h"
#include "script/lang/list.h"

#include "script/objects/dialog_object.h"
#include "script/objects/preset_choosers.h"
#include "script/objects/preset_edit.h"
#include "script/objects/preset_things.h"
#include "script/objects/scene_interp.h"
#include "script/objects/scene_thing.h"
#include "script/objects/script_camera.h"
#include "script/objects/shot_things.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/dialogs/prompt_for_text.h"
#include "widgets/list_text.h"
#include "widgets/paint/font.h"
#include "widgets/toolkit_host.h"
#include "widgets/tooltip.h"
#include "widgets/widget.h"

namespace {

using Item = ScriptDialogItem;

/// Sent to floating windows by the scene's redraw.
constexpr UINT kMsgRedrawFloating = 0xF23, kMsgSaveViewState = 0xF1B;

constexpr int kFirstControl = kFirstItemControl, kFirstBrowse = kFirstBrowseControl;
constexpr int kDefaults = 6, kLoadPreset = 2566, kSavePreset = 2567;
/// The bytes a browsed path of a folder or file field may take, its terminating NUL included.
constexpr size_t kBrowsedPathCapacity = 1024;
/// The dialog whose texts a language file translates for the buttons that every script dialog has.
constexpr int kScriptSettingsDialog = 151;
const DialogTemplate kScriptSettingsTexts{
    kScriptSettingsDialog,
    "Tessel Script Settings",
    0,
    0,
    dlg::kPopup,
    {dlg::Button(IDOK, "OK"), dlg::Button(IDCANCEL, "Cancel"), dlg::Button(kDefaults, "Defaults"),
     dlg::Button(kLoadPreset, "Load Preset"), dlg::Button(kSavePreset, "Save Preset")}};

/// Readies a window that is opening as dialog 151 was readied before its items were added: every control takes the
/// dialog font, and the buttons every script dialog has take their texts in the interface language (the community
/// language, or else the tooltip language when dialogs are to be translated). The items' own texts are the script's.
void PrepareWindow(HWND window) {
  const auto font = reinterpret_cast<WPARAM>(GetPreferenceFont());
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    SendMessage(child, WM_SETFONT, font);
  DialogTexts texts{kScriptSettingsDialog, "", {}};
  for (const DialogItem& button : kScriptSettingsTexts.items)
    if (GetDlgItem(window, button.id)) texts.controls.push_back({"Butt", button.id, button.text});
  if (!TranslateDialogTexts(texts)) return;
  for (const ControlText& button : texts.controls) SetWindowText(GetDlgItem(window, button.id), button.text);
}

/// A dialog opens where one of its id last closed, in its own size.
void RestorePlacement(HWND window, DialogObjectThing& dialog) {
  const auto& placement = SceneScriptFolderHooks().dialogPlacement;
  if (!placement || !dialog.interp.scene) return;
  const std::optional<MvRect> stood = placement(*dialog.interp.scene, window, dialog.id, true);
  if (stood && std::lround(stood->left) < std::lround(stood->right))
    SetWindowPos(window, nullptr, int(std::lround(stood->left)), int(std::lround(stood->top)), 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER);
}

void KeepPlacement(HWND window, DialogObjectThing& dialog) {
  const auto& placement = SceneScriptFolderHooks().dialogPlacement;
  if (placement && dialog.interp.scene) placement(*dialog.interp.scene, window, dialog.id, false);
}

/// Names the stored preset that the settings were last loaded from.
constexpr char kSourcePresetValue[] = "SourcePresetID";

bool TakesPath(const Item& item) {
  return item.kind == Item::kOpenFile || item.kind == Item::kSaveFile || item.kind == Item::kPath;
}

// A float is written with ten digits rather than six, so that a value that only passes through the dialog comes back
// as it went in.
std::string NumberText(const Item& item) {
  char text[64];
  std::snprintf(text, sizeof text, item.kind == Item::kInt ? "%.0f" : "%.10g", item.number);
  return text;
}

// The toolkit's controls: labels and info text "Textr", edits "REdit", push buttons "Butt", check boxes and radio
// buttons "Chekr", drop-down lists "Boxer".
DialogItem Text(std::string_view text, int id = IDC_STATIC) { return dlg::Control("Textr", id, text, {}, SS_LEFT); }

constexpr int kFirstLabel = kFirstLabelControl;

/// The controls of one item; where they stand is set by LayOut once the window exists. A radio button that opens a
/// group shows the group's label beside it.
dlg::Row RowFor(const Item& item, int index, std::string_view groupLabel) {
  const int id = kFirstControl + index;
  const auto label = [&](std::string_view text) {
    return dlg::Control("Textr", kFirstLabel + index, text, {}, SS_RIGHT);
  };
  const auto labelled = [&](DialogItem control) {
    return item.paired ? dlg::Row{std::move(control)} : dlg::Row{label(item.label), std::move(control)};
  };
  switch (item.kind) {
    case Item::kCheck:
      return item.paired
                 ? dlg::Row{dlg::Control("Chekr", id, item.label, {}, WS_TABSTOP | BS_AUTOCHECKBOX | BS_LEFTTEXT)}
                 : dlg::Row{label(item.label), dlg::Control("Chekr", id, "", {}, WS_TABSTOP | BS_AUTOCHECKBOX)};
    case Item::kRadio: {
      DialogItem radio = dlg::Control("Chekr", id, item.label, {}, WS_TABSTOP | BS_RADIOBUTTON);
      return item.paired ? dlg::Row{std::move(radio)} : dlg::Row{label(groupLabel), std::move(radio)};
    }
    case Item::kChoice:
    case Item::kEditableChoice: {
      // An editable choice takes typed text as well as one of its entries.
      const DWORD style = item.kind == Item::kEditableChoice ? CBS_DROPDOWN : CBS_DROPDOWNLIST;
      DialogItem list = dlg::Control("Boxer", id, "", {}, WS_TABSTOP | style);
      return labelled(std::move(list));
    }
    case Item::kInfo: return labelled(Text(item.text, id));
    case Item::kButton: {
      DialogItem button = dlg::Control("Butt", id, item.defaultText, {}, WS_TABSTOP);
      if (!item.paired) return {label(item.label), std::move(button)};
      return item.label.empty() ? dlg::Row{std::move(button)} : dlg::Row{label(item.label), std::move(button)};
    }
    case Item::kStartRadio:
    case Item::kHidden:
    case Item::kSeparator: return {};
    case Item::kOpenFile:
    case Item::kSaveFile:
    case Item::kPath: {
      dlg::Row row = labelled(dlg::Control("REdit", id, "", {}, WS_TABSTOP | ES_AUTOHSCROLL));
      row.push_back(dlg::Control("Butt", kFirstBrowse + index, "Browse", {}, WS_TABSTOP));
      return row;
    }
    default: return labelled(dlg::Control("REdit", id, "", {}, WS_TABSTOP | ES_AUTOHSCROLL | ES_CENTER));
  }
}

// Client pixels: every row is 30 high and its controls 24, labels stand right-aligned left of the controls, and a
// modal dialog's buttons form a column on the right.
constexpr int kTop = 20, kRowStep = 30, kControlHeight = 24, kLabelX = 32, kLabelWidth = 180, kControlX = 228,
              kWideControl = 280, kPairedX = 298, kButtonColumn = 526, kButtonWidth = 100, kButtonHeight = 28;

void Place(HWND window, int id, int x, int y, int width, int height = kControlHeight) {
  if (const HWND control = GetDlgItem(window, id)) MoveWindow(control, x, y, width, height, false);
}

/// The room that the widest label needs beyond the standard column, so that no label is cut: the controls and the
/// buttons move right by it.
int LabelOverflow(HWND window, const DialogObjectThing& dialog) {
  constexpr int kLabelMargin = 4;
  const HFONT font = GetPreferenceFont();
  int widest = kLabelWidth;
  for (size_t i = 0; i < dialog.items.size(); ++i) {
    const HWND label = GetDlgItem(window, kFirstLabel + int(i));
    if (!label || dialog.items[i].paired) continue;
    widest = std::max(widest, int(MeasureText(font, GetWindowText(label)).cx) + kLabelMargin);
  }
  return widest - kLabelWidth;
}

/// Puts each item's controls in its row, the buttons in their column, and sizes the window around them.
void LayOut(HWND window, const DialogObjectThing& dialog) {
  const int more = LabelOverflow(window, dialog);
  const auto place = [&](int id, int x, int y, int width, int height = kControlHeight) {
    Place(window, id, x == kLabelX ? x : x + more, y, x == kLabelX ? width + more : width, height);
  };
  int y = kTop;
  for (size_t i = 0; i < dialog.items.size(); ++i) {
    const Item& item = dialog.items[i];
    const int id = kFirstControl + int(i), label = kFirstLabel + int(i);
    const bool paired = item.paired && i > 0;
    const int row = paired ? y - kRowStep : y;
    const bool nextPaired = i + 1 < dialog.items.size() && dialog.items[i + 1].paired;
    switch (item.kind) {
      case Item::kStartRadio:
      case Item::kHidden: y = row; continue;
      case Item::kSeparator: y = row + int(std::lround(kRowStep * item.number)); continue;
      default: break;
    }
    // An item whose control could not be made takes no row.
    if (!GetDlgItem(window, id)) continue;
    place(label, kLabelX, row, kLabelWidth);
    switch (item.kind) {
      case Item::kOpenFile:
      case Item::kSaveFile:
      case Item::kPath:
        place(id, kControlX, row, 200);
        place(kFirstBrowse + int(i), 438, row, 70);
        break;
      case Item::kCheck: paired ? place(id, kPairedX, row, 210) : place(id, kControlX, row, 70); break;
      case Item::kButton:
        if (paired) place(label, kPairedX, row, 140);
        place(id, paired ? 438 : kControlX, row, 70);
        break;
      case Item::kChoice:
        paired ? place(id, kPairedX, row, 210) : place(id, kControlX, row, nextPaired ? 200 : kWideControl);
        break;
      default: place(id, kControlX, row, kWideControl);
    }
    y = row + kRowStep;
  }
  const struct {
    int id, top;
  } buttons[] = {{IDOK, 20}, {IDCANCEL, 54}, {kDefaults, 122}, {kLoadPreset, 156}, {kSavePreset, 190}};
  for (const auto& button : buttons) place(button.id, kButtonColumn, button.top, kButtonWidth, kButtonHeight);
  const int width = (dialog.detached ? kButtonColumn : 634) + more;
  const int height = dialog.detached ? y + 10 : std::max(226, y + 10);
  RECT frame{}, client{};
  GetWindowRect(window, &frame);
  GetClientRect(window, &client);
  SetWindowPos(window, nullptr, 0, 0, width + (frame.right - frame.left) - client.right,
               height + (frame.bottom - frame.top) - client.bottom, SWP_NOMOVE | SWP_NOZORDER);
}

/// The entry whose value is the item's value text: the last of several, -1 for none.
int ChosenEntry(const Item& item) {
  const auto chosen = std::ranges::find(item.choiceValues.rbegin(), item.choiceValues.rend(), item.text);
  return chosen == item.choiceValues.rend() ? -1 : int(item.choiceValues.rend() - chosen) - 1;
}

/// A choice's list holds its labels in order with the entry of its value selected: the last of several, none without
/// one. The list is filled again only when its labels changed. An editable choice's field keeps a value that is none
/// of the entries, and one that already shows its value is left alone, so that typing in it goes on undisturbed.
void WriteChoices(HWND list, const Item& item) {
  bool same = int(SendMessage(list, CB_GETCOUNT)) == int(item.choiceLabels.size());
  for (size_t k = 0; same && k < item.choiceLabels.size(); ++k)
    same = GetListItemText(GetParent(list), GetDlgCtrlID(list), int(k), kComboBoxMessages) == item.choiceLabels[k];
  if (!same) {
    SendMessage(list, CB_RESETCONTENT);
    for (const std::string& label : item.choiceLabels) SendMessage(list, CB_ADDSTRING, 0, label.c_str());
  }
  const int chosen = ChosenEntry(item);
  if (item.kind == Item::kEditableChoice && same && GetWindowText(list) == item.text) return;
  SendMessage(list, CB_SETCURSEL, chosen);
  if (item.kind == Item::kEditableChoice && chosen < 0) SetWindowText(list, item.text);
}

/// A tooltip that the interface language translates shows the translation, with the script's own text as its detail.
/// The translation counts only while the script's text is the one it was made from.
void ShowTranslatedTips(HWND window, const DialogObjectThing& dialog) {
  for (size_t i = 0; i < dialog.items.size(); ++i) {
    const Item& item = dialog.items[i];
    if (item.tooltip.empty()) continue;
    const std::optional<TipText> known = FindLanguageText(TesselArgs(), dialog.TipKey(item));
    if (!known || known->english != item.tooltip || known->translated == item.tooltip) continue;
    for (const int first : {kFirstControl, kFirstBrowse}) {
      const HWND control = GetDlgItem(window, first + int(i));
      // A widget puts the tip where the pointer rests on it: an edit's on the text field inside.
      if (Widget* widget = control ? Widget::FromWindow(control) : nullptr)
        widget->SetToolTip(known->translated, known->english);
      else if (control)
        SetWindowToolTip(control, known->translated.c_str(), known->english.c_str());
    }
  }
}

}  // namespace

int DialogObjectThing::ReadControls() {
  if (!window) return 0;
  DialogObjectThing& dialog = *this;
  int corrected = 0;
  Item* group = nullptr;  // the StartRadio item of the radio buttons that follow it
  for (size_t i = 0; i < dialog.items.size(); ++i) {
    Item& item = dialog.items[i];
    const int id = kFirstControl + int(i);
    // A group's value is the name of its checked radio button, read with the buttons.
    if (item.kind == Item::kStartRadio) {
      item.text.clear();
      group = &item;
      continue;
    }
    if (!GetDlgItem(window, id)) continue;
    switch (item.kind) {
      case Item::kCheck: item.number = IsDlgButtonChecked(window, id) ? 1 : 0; break;
      case Item::kRadio:
        item.number = IsDlgButtonChecked(window, id) ? 1 : 0;
        if (item.number != 0 && group) group->text = item.name;
        break;
      case Item::kChoice: {
        const auto chosen = SendDlgItemMessage(window, id, CB_GETCURSEL);
        const bool valid = chosen >= 0 && size_t(chosen) < item.choiceValues.size();
        item.text = valid ? item.choiceValues[chosen] : std::string();
        break;
      }
      // The field's text, chosen from the list or typed.
      case Item::kEditableChoice: item.text = GetWindowText(GetDlgItem(window, id)); break;
      case Item::kInt:
      case Item::kFloat: {
        // A whole number reads the leading integer of the text, as a typed "12.7" gives 12.
        const std::string field = GetWindowText(GetDlgItem(window, id));
        const double typed =
            item.kind == Item::kInt ? double(std::strtol(field.c_str(), nullptr, 10)) : std::atof(field.c_str());
        // Below the minimum, then above the maximum: a range given the wrong way round ends at its maximum, and a
        // value already there counts as right, so that OK can still confirm the dialog.
        item.number = typed < item.minimum ? item.minimum : typed;
        if (item.number > item.maximum) item.number = item.maximum;
        if (item.number != typed) ++corrected;
        if (item.kind == Item::kInt) item.number = std::round(item.number);
        break;
      }
      case Item::kOpenFile:
      case Item::kSaveFile:
      case Item::kPath:
      case Item::kString:
      case Item::kInfo: item.text = GetWindowText(GetDlgItem(window, id)); break;
      default: break;
    }
  }
  return corrected;
}

namespace {

/// Values are being written into the controls: their notifications call no function.
bool filling = false;

/// What a detached panel's function may return to steer its undo step.
struct FunctionResult {
  TslPtr value;
  std::optional<std::string> accept;
  bool cancel = false, combine = false, noRedraw = false, noReload = false;
};

/// A pick's functions steer only the step's name, its cancel and the result: without `steers` "combine", "noRedraw"
/// and "noReload" are passed over. A panel's function steers with a plain list alone, a pick's also with a mutable
/// one; any other result is the result itself.
FunctionResult ReadResult(TslPtr result, bool steers) {
  FunctionResult read;
  const auto* list = result.As<KeyedList>();
  const std::string_view type = list ? std::string_view(result->TypeName()) : std::string_view();
  if (!list || (type != "List" && (steers || type != "MutableList"))) {
    read.value = std::move(result);
    return read;
  }
  // A panel function's "cancel" is rounded; a pick's and the other switches count when they are not 0 at all, so
  // 0.4 is on.
  const auto number = [&](std::string_view key) {
    const TslPtr value = list->LookupName(key);
    return value ? value->ToDouble() : 0.0;
  };
  if (const TslPtr accept = list->LookupName("accept")) read.accept = accept->ToString();
  read.cancel = steers ? TslInteger(number("cancel")) != 0 : number("cancel") != 0;
  if (steers) {
    read.combine = number("combine") != 0;
    read.noRedraw = number("noRedraw") != 0;
    read.noReload = number("noReload") != 0;
  }
  read.value = list->LookupName("rv");
  return read;
}

/// A detached panel's function runs in an undo step of its own, unless the scene has one open already.
/// A pick's functions (`pick`) are given their arguments, and their result steers less.
FunctionResult CallDetachedFunction(DialogObjectThing& dialog, TslRef& function, const std::string& name,
                                    std::span<const TslPtr> arguments = {}, bool pick = false) {
  TslInterp& interp = dialog.interp;
  MrvI* scene = interp.scene;
  interp.errorCount = 0;
  interp.flowState = FLOW_NORMAL;
  interp.frameCell->Assign(NewDoubleThing(interp, scene ? Focus(*scene).CurrentFrame() : 0));
  std::string undoName = interp.scriptName + "::" + name;
  const bool ownScene = scene && !Db(*scene).IsHolding();
  int sceneMark = -1;
  if (scene) ownScene ? Db(*scene).Begin() : static_cast<void>(sceneMark = Db(*scene).SubStart());
  WFPresetStore& presets = PresetStore();
  const bool ownPresets = !presets.IsHeldByThisThread();
  // The store's Begin leaves the one breadcrumb, naming this place.
  ownPresets ? presets.Begin() : presets.SubStart();

  FunctionResult result = ReadResult(function.FunEval(name, {interp, arguments, dialog.line}), !pick);
  if (result.accept) undoName = *result.accept;
  if (result.cancel) {
    if (scene) ownScene ? Db(*scene).Cancel() : Db(*scene).SubCancel(sceneMark);
    ownPresets ? presets.Cancel() : presets.SubCancel();
  } else {
    if (scene && ownScene) result.combine ? Db(*scene).AcceptMerged(undoName) : Db(*scene).Accept(undoName);
    if (ownPresets) presets.Accept(undoName);
  }
  if (scene) {
    const bool panel = dialog.detached && dialog.window && !result.noRedraw;
    if (panel && result.noReload) dialog.reloading = true;
    RefreshAfterDialogCall(*scene, !result.noRedraw);
    if (panel) dialog.reloading = false;
  }
  return result;
}

}  // namespace

bool DialogObjectThing::CallFunction(const std::string& name, int* out) {
  // Values being written into the controls call nothing.
  if (filling) {
    if (out) *out = -1;
    return true;
  }
  ReadControls();
  TslRef& function = interp.GetGlobal(name);
  if (!function.Resolve()) {
    if (name == "ClosingDetached") return true;
    // An error like any other: a modal dialog ends below, as after an error in a function.
    interp.RunTimeError("Button or radio pushed with undefined function");
  } else {
    TslPtr value;
    if (detached) {
      value = CallDetachedFunction(*this, function, name).value;
    } else {
      value = function.FunEval(name, {interp, {}, line});
      if (interp.scene) RefreshAfterDialogCall(*interp.scene);
    }
    if (value && out) *out = TslInteger(value->ToDouble());
  }
  if (detached || interp.errorCount == 0) return true;
  // The script stopped: so does its modal dialog.
  if (window) EndDialog(window, 0);
  window = nullptr;
  return false;
}

namespace {

/// Reads the controls; values that had to be brought into range are shown corrected, and told of. False then.
bool ReadChecked(HWND window, DialogObjectThing& dialog) {
  const int corrected = dialog.ReadControls();
  if (corrected < 1) return true;
  dialog.WriteControls();
  char text[128];
  std::snprintf(text, sizeof text, "Error: %d values were out of range and have been corrected", corrected);
  MessageBox(window, text, dialog.interp.scriptName, MB_OK);
  return false;
}

/// OK: the precheck, if there is one, judges the values (0 keeps the dialog open); without one, corrected values
/// keep it open so that the user sees them. A detached panel checks alike (Enter) and stays.
void Accept(HWND window, DialogObjectThing& dialog) {
  if (dialog.precheckFunction.empty()) {
    if (ReadChecked(window, dialog) && !dialog.detached) EndDialog(window, 1);
    return;
  }
  ReadChecked(window, dialog);
  const int verdict = dialog.RunPrecheck();
  if (verdict != 0 && !dialog.detached) EndDialog(window, verdict == 1);
}

/// A radio button is on alone among those after the same StartRadio.
void CheckRadio(HWND window, DialogObjectThing& dialog, int clicked) {
  int first = clicked, last = clicked;
  while (first > 0 && dialog.items[first - 1].kind != Item::kStartRadio) --first;
  while (last + 1 < int(dialog.items.size()) && dialog.items[last + 1].kind != Item::kStartRadio) ++last;
  for (int i = first; i <= last; ++i) {
    if (dialog.items[i].kind != Item::kRadio) continue;
    dialog.items[i].number = i == clicked;
    CheckDlgButton(window, kFirstControl + i, i == clicked);
  }
}

/// The script's judgement of a stored preset before it is loaded: 1 without a check function.
int LoadPresetCheck(HWND window, DialogObjectThing& dialog, const WFPreset& candidate) {
  if (dialog.loadPresetCheckFunction.empty()) return 1;
  ReadChecked(window, dialog);
  TslInterp& interp = dialog.interp;
  TslRef& function = interp.GetGlobal(dialog.loadPresetCheckFunction);
  if (!function.Resolve()) return interp.RunTimeError("LoadPresetCheck function is undefined"), -1;
  const TslPtr argument[] = {NewPresetHandle(interp, &candidate, dialog.line)};
  const TslPtr answer = function.FunEval(dialog.loadPresetCheckFunction, {interp, argument, dialog.line});
  if (interp.scene) RefreshAfterDialogCall(*interp.scene);
  if (!answer) return interp.RunTimeError("LoadPresetCheck function returned nothing"), -1;
  return TslInteger(answer->ToDouble());
}

/// Replaces the script's settings by a stored preset of them, renaming the settings after it.
void LoadPreset(HWND window, DialogObjectThing& dialog) {
  PresetEdit edit;
  WFPreset* settings = dialog.interp.FindDialogPreset(WFSRC_SCENE, true);
  if (!settings) return;
  const int64_t source = settings->GetI64Value(kSourcePresetValue).value_or(0);
  const auto choice = ChooseLoadPreset(window, dialog.interp.scriptName, settings, [&](const WFPreset& candidate) {
    return LoadPresetCheck(window, dialog, candidate);
  });
  WFPreset* const* chosen = std::get_if<WFPreset*>(&choice);
  if (!chosen) return;
  WFPreset& stored = **chosen;
  WFPreset* category = settings->Parent();
  if (stored.Uid() != source) {
    std::string name = stored.Name();
    while (category && category->FindChildByName(name) >= 0) {
      if (!PromptForText(name, "Enter unique variant")) return;
    }
    settings->SetName(name);
  }
  settings->RemoveAllChildren();
  for (const WFPresetPtr& child : stored.Children()) settings->AddChild(child->Clone(CloneMode::Deep));
  if (stored.Parent() != category) settings->SetI64Value(kSourcePresetValue, stored.Uid());
  edit.Accept();
  dialog.LoadValues(settings);
  dialog.WriteControls();
  dialog.UpdateCaption();
  if (dialog.interp.scene) Windows(*dialog.interp.scene).RedrawAll();
}

void ReplaceChildren(WFPreset& target, const WFPreset& from) {
  target.RemoveAllChildren();
  for (const WFPresetPtr& child : from.Children()) target.AddChild(child->Clone(CloneMode::Deep));
}

/// The multi-export panel shows the exporter's settings that a saved preset made the ones in use.
void SelectExportStage(const TslInterp& interp, int64_t uid) {
  if (interp.scene) UiState(*interp.scene).currentExportStage = uid;
}

/// Stores the dialog's values as a named preset of the script's settings, which the settings then stem from.
void SavePreset(HWND window, DialogObjectThing& dialog) {
  dialog.ReadControls();
  TslInterp& interp = dialog.interp;
  const std::string& script = interp.scriptName;
  PresetEdit edit;
  WFPreset* settings = interp.FindDialogPreset(WFSRC_SCENE, true);
  if (!settings) return;
  const int64_t source = settings->GetI64Value(kSourcePresetValue).value_or(0);
  WFPreset* const current = settings->Parent();
  std::string name = script;
  WFPreset* folder = ChooseSavePreset(window, current ? current->Type() : std::string(), script, settings, name);
  if (!folder) return;
  WFPreset* stored = PresetStore().FindChild(folder, name, script);
  if (!stored) return static_cast<void>(MessageBeep());
  const bool exporter = interp.scriptCategory == "Exporters";
  if (exporter && !stored->GetValue("Exporter name")) {
    stored->SetStringValue("Exporter name", script);
    stored->SetIntValue("Multi-export enabled", 1);
    const auto& tagged = SceneScriptFolderHooks().defaultMultiExportFile;
    stored->SetStringValue("Tagged Export File", tagged ? tagged(script) : "");
  }
  if (stored->Parent() == current) {
    // One of the scene's own settings: they become the ones in use.
    ReplaceChildren(*stored, *settings);
    interp.presetUid = stored->Uid();
    dialog.SaveValues(DialogObjectThing::kSettingsPlace);
    if (exporter) SelectExportStage(interp, stored->Uid());
  } else {
    const bool clash = current && current->FindChildByName(name) >= 0;
    if (source != 0 && source != stored->Uid() && current) {
      // The settings stem from another stored preset, which keeps them: these become new settings beside them.
      settings = &current->AddChild(settings->Clone(CloneMode::Deep));
      interp.presetUid = settings->Uid();
      if (exporter) SelectExportStage(interp, settings->Uid());
      settings->SetName(name);
      if (clash) {
        char text[512];
        std::snprintf(text, sizeof text,
                      "Warning: new active settings '%s' were created to accommodate this request, but there is "
                      "already a setting with this name. Use the %s to rename either to resolve that conflict.",
                      settings->GetPath().c_str(), exporter ? "Multi-Export panel" : "Preset Manager");
        MessageBox(window, text, "Warning: preset names need adjustment!", MB_OK);
      }
    }
    if (!dialog.SaveValues(DialogObjectThing::kSettingsPlace)) MessageBeep();
    ReplaceChildren(*stored, *settings);
    if (settings->Name() != name) {
      if (current && current->FindChildByName(name) < 0) {
        settings->SetName(name);
      } else {
        MessageBox(window,
                   "Warning: the preset has been saved to the new location with the name you specified. However, "
                   "renaming the settings to match the new preset name will conflict with an existing settings "
                   "with that name. No renaming has been performed; you may want to adjust the names to avoid "
                   "possible future confusion.",
                   "Warning: preset names may need adjustment", MB_OK);
      }
    }
    settings->SetI64Value(kSourcePresetValue, stored->Uid());
  }
  stored->SetI64Value(kSourcePresetValue, 0);
  edit.Accept();
  dialog.UpdateCaption();
  if (interp.scene) Windows(*interp.scene).RedrawAll();
}

std::vector<FileFilter> BrowseFilters(const Item& item) {
  return ScriptFileFilters(item.label, item.extensions, item.kind == Item::kSaveFile);
}

/// The browse button beside a file or folder field: the chosen path becomes the item's value.
void Browse(HWND window, DialogObjectThing& dialog, int index) {
  Item& item = dialog.items[index];
  std::optional<std::string> chosen;
  if (item.kind == Item::kPath) {
    chosen = SHGetPathFromIDList(SHBrowseForFolder(window, "Select Folder"), kBrowsedPathCapacity);
  } else {
    std::string path = dialog.ExpandTags(item, item.text);
    const bool save = item.kind == Item::kSaveFile;
    if (ChooseFileName(save, path, BrowseFilters(item), item.label, window,
                       save ? PREF_FOLDER_EXPORT : PREF_FOLDER_IMPORT, false, kBrowsedPathCapacity))
      chosen = path;
  }
  if (!chosen) return;
  item.text = *chosen;
  dialog.WriteControls(index);
  // The other fields may hold typed values not read yet: all controls are rewritten only from values that a function
  // read and may have changed.
  if (item.function.empty() || !dialog.CallFunction(item.function)) return;
  dialog.WriteControls();
}

void ShowDefaults(DialogObjectThing& dialog) {
  for (Item& item : dialog.items) {
    item.number = item.defaultNumber;
    item.text = item.defaultText;
  }
  dialog.WriteControls();
}

/// Asks the script whether its panel may close; without a "ClosingDetached" function it may.
void ClosePanel(HWND window, DialogObjectThing& dialog) {
  int allowed = 1;
  if (!dialog.CallFunction("ClosingDetached", &allowed) || allowed != 0) DestroyWindow(window);
}

/// The scene changed: the panel's "ReloadPanel" shows it, outside any undo step.
void ReloadPanel(DialogObjectThing& dialog) {
  TslInterp& interp = dialog.interp;
  if (dialog.reloading || (interp.scene && Db(*interp.scene).IsHolding())) return;
  TslRef& function = interp.GetGlobal("ReloadPanel");
  if (!function.Resolve()) return;
  dialog.ReadControls();
  interp.errorCount = 0;
  interp.flowState = FLOW_NORMAL;
  interp.frameCell->Assign(NewDoubleThing(interp, interp.scene ? Focus(*interp.scene).CurrentFrame() : 0));
  dialog.reloading = true;
  function.FunEval("ReloadPanel", {interp, {}, dialog.line});
  dialog.reloading = false;
  dialog.WriteControls();
}

/// A closing dialog takes its script's graphics out of the camera view.
void RemoveGraphics(const DialogObjectThing& dialog) {
  if (MrvI* scene = dialog.interp.scene) Attached<ScriptGraphics>(*scene).RemoveGroup(dialog.GraphicsOwner(), "*");
}

/// Once the current message is handled, the main window redraws everything.
void PostFullRedraw(MrvI& scene) {
  if (const auto& post = SceneScriptFolderHooks().postRedraw) post(scene);
}

/// The panel owns its interpreter, which goes with it.
/// The open detached panels of each interpreter: the script that opened them may go on running their functions until
/// the last of them closes.
std::map<const TslInterp*, int>& OpenPanels() {
  static std::map<const TslInterp*, int> panels;
  return panels;
}

void DestroyPanel(HWND window, DialogObjectThing* dialog) {
  SetWindowLongPtr(window, GWLP_USERDATA, 0);
  TslInterp* interp = &dialog->interp;
  MrvI* scene = interp->scene;
  RemoveGraphics(*dialog);
  // A panel opens again where it closed, as a modal dialog does.
  KeepPlacement(window, *dialog);
  ReportUIEvent(kScriptSettingsDialog, window, UIEventType::DialogClosed);
  ScriptCamPick(*dialog, ScriptPickKind::Cancel);
  dialog->window = nullptr;
  if (const auto& floating = SceneScriptFolderHooks().floatingPanel; floating && scene) floating(*scene, window, false);
  // The panel lets go of its dialog, which goes with the interpreter at the latest.
  dialog->openPanel = nullptr;
  if (auto open = OpenPanels().find(interp); open == OpenPanels().end() || --open->second == 0) {
    if (open != OpenPanels().end()) OpenPanels().erase(open);
    delete interp;
  }
  if (scene) PostFullRedraw(*scene);
}

/// A pick's or its cancel's function, in an undo step of its own. Its rounded result, or 0 when it has none.
int CallScriptPickFunction(DialogObjectThing& dialog, const std::string& name, std::span<const TslPtr> arguments) {
  TslRef& function = dialog.interp.GetGlobal(name);
  // A global holding a number, a text or a list is no function either.
  const TslPtr defined = function.Resolve();
  if (!defined || !defined.Is(KIND_FUNCTION)) {
    dialog.interp.RunTimeError("Camera view's mouse overlay function is undefined");
    return 0;
  }
  const TslPtr value = CallDetachedFunction(dialog, function, name, arguments, true).value;
  return value ? TslInteger(value->ToDouble()) : 0;
}

}  // namespace

INT_PTR ScriptDialogWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) SetWindowLongPtr(window, GWLP_USERDATA, lParam);
  auto* dialog = reinterpret_cast<DialogObjectThing*>(GetWindowLongPtr(window, GWLP_USERDATA));
  return dialog ? DialogObjectThing::DlgProc(dialog, window, message, wParam, lParam) : 0;
}

INT_PTR DialogObjectThing::DlgProc(DialogObjectThing* dialog, HWND window, UINT message, WPARAM wParam, LPARAM) {
  // Command-port clients hear of every command as it starts and ends.
  std::optional<UIEventScope> report;
  if (message == WM_COMMAND) report.emplace(int(wParam), window);
  // An editor that has no listener says so to its dialog: for a text item that is a change as an edit's.
  if (message == kMsgEditorChanged) message = WM_COMMAND, wParam = MAKEWPARAM(LOWORD(wParam), EN_CHANGE);
  if (dialog->detached) {
    // Only the close box asks the panel to close: Enter checks the values as OK does, and Escape leaves it be.
    if (message == WM_COMMAND && LOWORD(wParam) == IDOK) return Accept(window, *dialog), 1;
    if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) return 1;
    switch (message) {
      // The panel has no OK button, yet Enter in its fields is its OK all the same.
      case DM_GETDEFID: return MAKELONG(IDOK, DC_HASDEFID);
      case WM_CLOSE: ClosePanel(window, *dialog); return 1;
      case kMsgRedrawFloating: ReloadPanel(*dialog); return 1;
      case kMsgSaveViewState:
        // The window state is saved: the values as they stand go with it.
        if (const auto& save = SceneScriptFolderHooks().saveDialogState; save && save(window)) dialog->ReadControls();
        return 1;
      case WM_DESTROY: DestroyPanel(window, dialog); return 0;
      default: break;
    }
  }
  if (message == WM_INITDIALOG) {
    PrepareWindow(window);
    if (dialog) {
      dialog->window = window;
      dialog->UpdateCaption();
      LayOut(window, *dialog);
      dialog->WriteControls();
      ShowTranslatedTips(window, *dialog);
      if (const auto& write = SceneAppCalls().usageRecord)
        write("Event", {{"idnm", dialog->id}, {"title", dialog->interp.scriptName}}, "TslDialogInit");
      RestorePlacement(window, *dialog);
    }
    // A run that only sets up the settings ends at the dialog: its OK confirms them, whatever the language says.
    if (const SceneInterp* run = dialog ? AsSceneInterp(dialog->interp) : nullptr;
        run && run->runMode == ExportMode::Configure)
      if (const HWND ok = GetDlgItem(window, IDOK)) SetWindowText(ok, "OK");
    // Command-port clients hear of every script dialog that opens.
    ReportUIEvent(kScriptSettingsDialog, window, UIEventType::DialogOpened);
    return 1;
  }
  if (message == WM_DESTROY && dialog) {
    RemoveGraphics(*dialog);
    KeepPlacement(window, *dialog);
    ReportUIEvent(kScriptSettingsDialog, window, UIEventType::DialogClosed);
    if (dialog->interp.scene) PostFullRedraw(*dialog->interp.scene);
  }
  if (message == WM_COMMAND && LOWORD(wParam) == IDOK && dialog) {
    Accept(window, *dialog);
    return 1;
  }
  if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    EndDialog(window, 0);
    return 1;
  }
  if (message == WM_COMMAND && dialog && LOWORD(wParam) == kDefaults) return ShowDefaults(*dialog), 1;
  if (const int browse = message == WM_COMMAND ? int(LOWORD(wParam)) - kFirstBrowse : -1;
      dialog && browse >= 0 && browse < int(dialog->items.size()) && TakesPath(dialog->items[browse]))
    return Browse(window, *dialog, browse), 1;
  if (message == WM_COMMAND && dialog && LOWORD(wParam) == kLoadPreset) return LoadPreset(window, *dialog), 1;
  if (message == WM_COMMAND && dialog && LOWORD(wParam) == kSavePreset) return SavePreset(window, *dialog), 1;
  // A button, a check box, a radio button or a choice with a function runs that function with the values as they
  // stand.
  const int item = message == WM_COMMAND ? int(LOWORD(wParam)) - kFirstControl : -1;
  if (dialog && !filling && item >= 0 && item < int(dialog->items.size())) {
    const Item& pushed = dialog->items[item];
    const int notification = HIWORD(wParam);
    if (pushed.kind == Item::kRadio && notification == BN_CLICKED) CheckRadio(window, *dialog, item);
    const bool clicks = (pushed.kind == Item::kButton || pushed.kind == Item::kCheck || pushed.kind == Item::kRadio) &&
                        notification == BN_CLICKED;
    const bool chooses =
        ((pushed.kind == Item::kChoice || pushed.kind == Item::kEditableChoice) && notification == CBN_SELCHANGE) ||
        (pushed.kind == Item::kEditableChoice && notification == CBN_EDITCHANGE) ||
        (TakesPath(pushed) && notification == EN_CHANGE) || (pushed.kind == Item::kString && notification == EN_CHANGE);
    if ((clicks || chooses) && !pushed.function.empty()) {
      if (dialog->CallFunction(pushed.function)) dialog->WriteControls();
      return 1;
    }
  }
  // The window has nothing of its own to draw: its background is the erase's, the rest its controls'.
  if (message == WM_PAINT) return PaintNothing(window);
  return ThemedDialogMessage(window, message, wParam);
}

namespace {

/// For a modal dialog the buttons, then a row for each item. The buttons come first, so that the dialog opens with
/// the focus on OK and the tab order runs through them before the items.
std::vector<dlg::Row> DialogRows(const DialogObjectThing& dialog) {
  std::vector<dlg::Row> rows;
  if (!dialog.detached) {
    rows.push_back({dlg::Control("Butt", IDOK, "OK", {}, WS_TABSTOP | BS_DEFPUSHBUTTON),
                    dlg::Control("Butt", IDCANCEL, "Cancel", {}, WS_TABSTOP)});
    if (!dialog.hidePresetButtons) {
      rows.push_back({dlg::Control("Butt", kDefaults, "Defaults", {}, WS_TABSTOP),
                      dlg::Control("Butt", kLoadPreset, "Load Preset", {}, WS_TABSTOP),
                      dlg::Control("Butt", kSavePreset, "Save Preset", {}, WS_TABSTOP)});
    }
  }
  const size_t buttonRows = rows.size();
  std::string groupLabel;
  for (size_t i = 0; i < dialog.items.size(); ++i) {
    const Item& item = dialog.items[i];
    if (item.kind == Item::kStartRadio) groupLabel = item.label;
    dlg::Row row = RowFor(item, int(i), groupLabel);
    if (item.kind == Item::kRadio && !item.paired) groupLabel.clear();
    if (row.empty()) continue;
    // A file or folder field's browse button shares the field's tip.
    for (DialogItem& part : row) {
      if (!item.tooltip.empty() && (part.id == kFirstControl + int(i) || part.id == kFirstBrowse + int(i)))
        part = part.Tip(item.tooltip);
    }
    // A paired item shares the row of the one before it.
    if (item.paired && rows.size() > buttonRows) {
      rows.back().insert(rows.back().end(), row.begin(), row.end());
    } else {
      rows.push_back(std::move(row));
    }
  }
  return rows;
}

}  // namespace

std::vector<FileFilter> ScriptFileFilters(std::string_view title, std::string_view extensions, bool save) {
  const auto pattern = [](std::string_view extension) {
    return "*" + std::string(extension.starts_with('.') ? "" : ".") + std::string(extension);
  };
  std::vector<FileFilter> filters;
  if (extensions.find(' ') == std::string_view::npos) {
    if (!extensions.empty()) filters.push_back({std::string(title) + " Files", pattern(extensions)});
    return filters;
  }
  std::string joined;
  for (size_t at = 0; at < extensions.size();) {
    const size_t end = std::min(extensions.find(' ', at), extensions.size());
    if (end > at) {
      const std::string_view word = extensions.substr(at, end - at);
      if (save) filters.push_back({std::string(word) + " Files", pattern(word)});
      joined += (joined.empty() ? "" : ";") + pattern(word);
    }
    at = end + 1;
  }
  if (!save) filters.push_back({std::string(title) + " Files", joined});
  return filters;
}

void ScriptCamPick(DialogObjectThing& dialog, ScriptPickKind kind, std::string pickFunction, std::string endFunction) {
  MrvI* scene = dialog.interp.scene;
  if (kind == ScriptPickKind::Cancel) {
    if (!scene) return;
    ScriptCameraState& camera = ScriptCamera(*scene);
    if (camera.pick && camera.pick->script == &dialog.interp) camera.pick.reset();
    return;
  }
  if (!scene) return static_cast<void>(dialog.interp.RunTimeError("No scene to pick in"));
  ScriptCameraState& camera = ScriptCamera(*scene);
  camera.CancelPick();
  // The pick ends before the panel does, so the dialog outlives it.
  DialogObjectThing* owner = &dialog;
  camera.pick = std::make_shared<ScriptPick>(ScriptPick{
      .kind = kind,
      .script = &dialog.interp,
      .picked =
          [owner, kind, name = std::move(pickFunction)](const ScriptPickResult& result) {
            TslInterp& interp = owner->interp;
            std::vector<TslPtr> arguments{new MrvShotThing(interp, result.shot, owner->line)};
            if (kind == ScriptPickKind::Graphic) {
              arguments.push_back(NewStringThing(interp, result.group, owner->line));
            } else {
              arguments.push_back(NewPointThing(interp, result.first, owner->line));
              if (kind == ScriptPickKind::Rectangle)
                arguments.push_back(NewPointThing(interp, result.second, owner->line));
            }
            return CallScriptPickFunction(*owner, name, arguments) != 0;
          },
      .cancelled = [owner, name = std::move(endFunction)] { CallScriptPickFunction(*owner, name, {}); },
  });
  Windows(*scene).RedrawAll();
}

bool RunScriptDialogWindow(DialogObjectThing& dialog) {
  const DialogTemplate layout(0, dialog.Caption(), dlg::kPopup, dlg::Rows(DialogRows(dialog)));
  const INT_PTR answer =
      DialogBoxParam(layout, GetDialogParent(), ScriptDialogWndProc, reinterpret_cast<LPARAM>(&dialog));
  dialog.window = nullptr;
  // Only OK confirms. A dialog that could not be opened (-1) was seen by nobody, so it confirms nothing either: the
  // run stops as at Cancel rather than saving and using settings that no one chose.
  return answer == 1;
}

HWND OpenDetachedScriptPanel(DialogObjectThing& dialog) {
  dialog.detached = true;
  const DialogTemplate layout(0, dialog.Caption(), dlg::kPopup | WS_VISIBLE, dlg::Rows(DialogRows(dialog)));
  // The panel belongs to the main window, not to whatever window happens to be active.
  dialog.openPanel = &dialog;
  const HWND window = CreateDialogIndirectParam(nullptr, &layout, AppMainWindow(), ScriptDialogWndProc,
                                                reinterpret_cast<LPARAM>(&dialog));
  if (!window) {
    dialog.detached = false;
    dialog.openPanel = nullptr;
    return nullptr;
  }
  dialog.window = window;
  dialog.interp.keepAlive = true;
  ++OpenPanels()[&dialog.interp];
  if (const auto& floating = SceneScriptFolderHooks().floatingPanel; floating && dialog.interp.scene)
    floating(*dialog.interp.scene, window, true);
  return window;
}

void DialogObjectThing::WriteControls(int only) {
  if (!window) return;
  const bool wasFilling = std::exchange(filling, true);
  for (int i = 0; i < int(items.size()); ++i) {
    if (only >= 0 && i != only) continue;
    const Item& item = items[size_t(i)];
    const HWND control = GetDlgItem(window, kFirstControl + i);
    if (!control) continue;
    switch (item.kind) {
      case Item::kCheck:
      case Item::kRadio: CheckDlgButton(window, kFirstControl + i, item.number != 0); break;
      case Item::kChoice:
      case Item::kEditableChoice: WriteChoices(control, item); break;
      case Item::kInt:
      case Item::kFloat: SetWindowText(control, NumberText(item)); break;
      case Item::kOpenFile:
      case Item::kSaveFile:
      case Item::kPath:
      case Item::kString:
      case Item::kInfo: SetWindowText(control, item.text); break;
      default: break;
    }
  }
  filling = wasFilling;
}

void DialogObjectThing::UpdateCaption() {
  if (window) SetWindowText(window, Caption());
}
