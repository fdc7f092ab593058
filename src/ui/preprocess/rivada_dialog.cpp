// The Rivada dialog below the preprocessor's controls: the curve editor, a row of buttons that switch each channel's
// curve on, a row that shows each channel, and the choice of histograms.
#include <algorithm>
#include <array>

#include "core/language/language.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/preprocess_control_ids.h"
#include "core/platform/ids/window_control_ids.h"
#include "core/platform/window.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/scene_db.h"
#include "ui/preprocess/prep_layout.h"
#include "ui/preprocess/prep_ui.h"
#include "ui/preprocess/rivada.h"
#include "ui/window/usage_events.h"
#include "ui/window/view_state.h"
#include "ui/window/window_messages.h"
#include "widgets/controls/push_button.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/toolkit_host.h"
#include "widgets/tooltip.h"

namespace {

// The index in this table is the channel number, and the three tables below keep the same order.
// It is also the bit position in SHOT_PREKURVEENA and in the editor's showBits, so bit 2 means G
// in both, and reordering one table alone would tie a button to the wrong channel.
constexpr int kEnableIds[] = {IDC_RIVADA_YENA, IDC_RIVADA_RENA, IDC_RIVADA_GENA, IDC_RIVADA_BENA, IDC_RIVADA_SENA};
constexpr int kShowIds[] = {IDC_RIVADA_YSHO, IDC_RIVADA_RSHO, IDC_RIVADA_GSHO, IDC_RIVADA_BSHO, IDC_RIVADA_SSHO};
constexpr const char* kLetters[] = {"Y", "R", "G", "B", "S"};
constexpr const char* kToggleNames[] = {"Toggle Y enable", "Toggle R enable", "Toggle G enable", "Toggle B enable",
                                        "Toggle S enable"};

std::vector<DialogItem> RivadaItems() {
  std::vector<DialogItem> items = {dlg::Control("Rivada", IDC_RIVADA_VIEW, "", {0, 0, 579, 84})};
  items.push_back(dlg::Label("Enables", {4, 88, 30, 10}, IDC_RIVADA_ENAMSG));
  // Buttons 14 units wide stand 16 apart, so these start at 36, 52, 68, 84 and 100. The show
  // buttons use the same step from 491, and the last one ends at 569 in a panel 579 wide.
  for (int c = 0; c < 5; ++c) items.push_back(dlg::Button(kEnableIds[c], kLetters[c], {36 + 16 * c, 87, 14, 12}));
  items.push_back(dlg::Button(IDC_RIVADA_HIN, "H In", {260, 87, 28, 12}));
  items.push_back(dlg::Button(IDC_RIVADA_HOUT, "H Out", {292, 87, 28, 12}));
  items.push_back(dlg::Label("Show", {465, 88, 22, 10}, IDC_RIVADA_SHOWMSG));
  for (int c = 0; c < 5; ++c) items.push_back(dlg::Button(kShowIds[c], kLetters[c], {491 + 16 * c, 87, 14, 12}));
  return items;
}

const DialogTemplate kRivadaDialog{IDD_RIVADA, "Rivada", 579, 102, dlg::kPanel, RivadaItems()};

const ControlTipTable kRivadaTips{
    "kurveui_ttips",
    {
        {IDC_RIVADA_YENA, "Enable Y-channel luminance mapping."},
        {IDC_RIVADA_RENA, "Enable R-channel red mapping."},
        {IDC_RIVADA_GENA, "Enable G-channel green mapping."},
        {IDC_RIVADA_BENA, "Enable B-channel blue mapping."},
        {IDC_RIVADA_SENA, "Enable S-channel saturation mapping."},
        {IDC_RIVADA_YSHO, "Show the Y (luma) channel. Right-click to bring on top."},
        {IDC_RIVADA_RSHO, "Show the R (red) channel. Right-click to bring on top."},
        {IDC_RIVADA_GSHO, "Show the G (green) channel. Right-click to bring on top."},
        {IDC_RIVADA_BSHO, "Show the B (blue) channel. Right-click to bring on top."},
        {IDC_RIVADA_SSHO, "Show the S (saturation) channel. Right-click to bring on top."},
        {IDC_RIVADA_HIN, "Show the histograms of the original raw image."},
        {IDC_RIVADA_HOUT, "Show the histograms of the final image-preprocessor output."},
    }};

constexpr int kStayBottom = kAnchorTop | kAnchorBottom;
// The size is the number of records written below: the view, five enable buttons, five show
// buttons and four single controls make 15. Nothing checks n against it, so a further control
// needs a larger size here and in the anchors variable.
std::array<AnchorRecord, 15> MakeAnchors() {
  std::array<AnchorRecord, 15> records;
  int n = 0;
  records[n++] = {IDC_RIVADA_VIEW, kAnchorRight | kAnchorBottom};
  for (const int id : kEnableIds) records[n++] = {id, kStayBottom};
  for (const int id : kShowIds) records[n++] = {id, kStayBottom | kAnchorLeft | kAnchorRight};
  records[n++] = {IDC_RIVADA_HIN, 0xA5};
  records[n++] = {IDC_RIVADA_HOUT, 0xA5};
  records[n++] = {IDC_RIVADA_SHOWMSG, kStayBottom | kAnchorLeft | kAnchorRight};
  records[n++] = {IDC_RIVADA_ENAMSG, kStayBottom};
  return records;
}
std::array<AnchorRecord, 15> anchors = MakeAnchors();

// Null until WM_INITDIALOG stores the pointer and again once WM_DESTROY has cleared it;
// RivadaDlgProc answers 0 to other messages in those phases.
PrepUI* PrepOf(HWND dialog) { return reinterpret_cast<PrepUI*>(GetWindowLongPtr(dialog, GWLP_USERDATA)); }
Rivada* EditorOf(HWND dialog) { return Widget::Find<Rivada>(dialog, IDC_RIVADA_VIEW); }

void SetChecked(HWND dialog, int id, bool on) {
  if (auto* button = PushButton::Find(dialog, id); button && (button->checked != 0) != on) button->SetChecked(on);
}

/// The buttons from the shot and the editor.
void SyncDialog(PrepUI& prep, HWND dialog) {
  Rivada* editor = EditorOf(dialog);
  const int enabled = Db(prep.scene).GetOr(0, SHOT, prep.shot, SHOT_PREKURVEENA);
  for (int c = 0; c < 5; ++c) {
    // An enabled value of 5, binary 00101, checks Y and G and unchecks the other three.
    SetChecked(dialog, kEnableIds[c], enabled >> c & 1);
    if (editor) SetChecked(dialog, kShowIds[c], editor->showBits >> c & 1);
  }
  if (editor) {
    SetChecked(dialog, IDC_RIVADA_HIN, editor->histMode == kHistInput);
    SetChecked(dialog, IDC_RIVADA_HOUT, editor->histMode == kHistOutput);
    // Command changes showBits and histMode without repainting for them; this call is what makes
    // the editor draw the new state.
    editor->Invalidate();
  }
}

/// The first shown channel in the order Y, R, G, B, S, or -1.
int FirstShown(int showBits) {
  for (int c = 0; c < 5; ++c)
    if (showBits >> c & 1) return c;
  return -1;
}

void Command(PrepUI& prep, HWND dialog, int id, int code) {
  Rivada* editor = EditorOf(dialog);
  if (!editor) return;
  MrvI& scene = prep.scene;
  for (int c = 0; c < 5; ++c) {
    if (id == kEnableIds[c]) {
      Db(scene).Begin();
      // The XOR flips one channel and keeps the others: with only Y on the value is 1, and a click
      // on R gives 1 ^ 2 = 3.
      const int bits = Db(scene).GetOr(0, SHOT, prep.shot, SHOT_PREKURVEENA) ^ (1 << c);
      SetShotCurveEnables(scene, prep.shot, bits);
      Db(scene).Accept(Translate(kToggleNames[c]));
      // Switching a curve on also shows it and makes it the edit channel. Switching it off leaves
      // both alone, so a disabled curve can stay in view.
      if (bits >> c & 1) {
        editor->editChannel = c;
        editor->showBits |= 1 << c;
      }
      prep.Refresh();
      prep.RepaintAfterChange();
      return;
    }
    if (id == kShowIds[c]) {
      // A right-click only sets the bit, so it never hides a channel. The editor draws the edit
      // channel last, which brings it on top.
      if (code == PushButton::kRightClicked) {
        editor->showBits |= 1 << c;
        editor->editChannel = c;
      } else {
        // Hiding the edit channel has to pass that role on, because the editor draws the edit
        // channel whatever its show bit says. With Y, R and G shown (7) and Y edited, hiding Y
        // leaves 6 and FirstShown picks R. Hiding the last shown channel gives -1, which means no
        // edit channel.
        editor->showBits ^= 1 << c;
        if (editor->showBits >> c & 1)
          editor->editChannel = c;
        else if (editor->editChannel == c)
          editor->editChannel = FirstShown(editor->showBits);
      }
      return;
    }
  }
  // One field holds the choice, so the two histograms exclude each other, and a second click on
  // the same button goes back to none.
  if (id == IDC_RIVADA_HIN) editor->histMode = editor->histMode == kHistInput ? kHistNone : kHistInput;
  if (id == IDC_RIVADA_HOUT) editor->histMode = editor->histMode == kHistOutput ? kHistNone : kHistOutput;
}

/// Shows or hides four controls so that they never overlap the button rows.
void LayOut(HWND dialog) {
  // The anchors come first because the tests below compare the controls' new positions. Hidden
  // controls are measured too, so they can reappear when there is room again.
  for (AnchorRecord& record : anchors) AnchorControl(record, dialog);
  auto rect = [&](int id) { return GetRectInParent(GetDlgItem(dialog, id)); };
  auto show = [&](int id, bool on) {
    // The style bit gives the control's own state even while the dialog is hidden, when
    // IsWindowVisible would report false.
    if (HWND control = GetDlgItem(dialog, id); control && ((GetWindowLong(control, GWL_STYLE) & WS_VISIBLE) != 0) != on)
      ShowWindow(control, on ? SW_SHOW : SW_HIDE);
  };
  // The comparison is strict: with the S button ending at 200, H In is hidden when it starts at
  // 204 and shown when it starts at 205.
  show(IDC_RIVADA_HIN, rect(IDC_RIVADA_SENA).right + 4 < rect(IDC_RIVADA_HIN).left);
  show(IDC_RIVADA_HOUT, rect(IDC_RIVADA_HOUT).right < rect(IDC_RIVADA_YSHO).left - 4);
  show(IDC_RIVADA_SHOWMSG, rect(IDC_RIVADA_HOUT).right + 4 < rect(IDC_RIVADA_SHOWMSG).left);
  show(IDC_RIVADA_ENAMSG, rect(IDC_RIVADA_ENAMSG).right < rect(IDC_RIVADA_HIN).left - 4);
  InvalidateRect(dialog, nullptr, true);
}

INT_PTR RivadaDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtr(dialog, GWLP_USERDATA, lParam);
    PrepUI& prep = *reinterpret_cast<PrepUI*>(lParam);
    open_adjust(dialog, IDD_RIVADA);
    {
      ViewStateEdit edit;
      VuCache::OpenView(edit, IDD_RIVADA, 0, false, dialog);
      if (Rivada* editor = EditorOf(dialog)) prep.editor = editor;
    }
    for (const int id : kEnableIds) PushButton::Find(dialog, id)->SetToggles(true);
    for (const int id : kShowIds) PushButton::Find(dialog, id)->SetToggles(true);
    PushButton::Find(dialog, IDC_RIVADA_HIN)->SetToggles(true);
    PushButton::Find(dialog, IDC_RIVADA_HOUT)->SetToggles(true);
    // The anchors table outlives the dialog, so capture is set again on each record whenever a
    // dialog opens, before its first AnchorControl.
    for (AnchorRecord& record : anchors) {
      record.capture = true;
      AnchorControl(record, dialog);
    }
    SyncDialog(prep, dialog);
    SetDialogToolTips(kRivadaTips, dialog);
    ReportUIEvent(IDD_RIVADA, dialog, UIEventType::DialogOpened);
    return 1;
  }
  PrepUI* prep = PrepOf(dialog);
  if (!prep) return 0;
  switch (message) {
    case WM_SIZE: LayOut(dialog); return 0;
    case WM_COMMAND: {
      const UIEventScope report(LOWORD(wParam), dialog);
      Command(*prep, dialog, LOWORD(wParam), HIWORD(wParam));
      // One click can change several buttons, such as the show button of a curve just enabled or
      // the other histogram button, so all of them are synced.
      SyncDialog(*prep, dialog);
      return 1;
    }
    case kMsgRefresh: SyncDialog(*prep, dialog); return 1;
    case WM_SAVEVIEWSTATE: {
      ViewStateEdit edit;
      VuCache::SaveViewState(edit, dialog);
      return 1;
    }
    case WM_DESTROY:
      // The view state is saved while the user data is still set; once that is cleared, PrepOf
      // gives null and the message would be dropped.
      SendMessage(dialog, WM_SAVEVIEWSTATE);
      VuCache::CloseView(dialog);
      ReportUIEvent(IDD_RIVADA, dialog, UIEventType::DialogClosed);
      prep->editor = nullptr;
      SetWindowLongPtr(dialog, GWLP_USERDATA, 0);
      return 0;
    default: return ThemedDialogMessage(dialog, message, wParam);
  }
}

}  // namespace

// The window keeps the address of prep until WM_DESTROY, so prep must live at least that long.
HWND CreateRivadaDialog(PrepUI& prep, HWND parent) {
  return CreateDialogIndirectParam(nullptr, &kRivadaDialog, parent, RivadaDlgProc, reinterpret_cast<LPARAM>(&prep));
}

void PrepUI::ShowRivada(int mode) {
  static constexpr const char* kModes[] = {"no", "yes, add", "yes, in-place"};
  LogUsageEvent("ShowRivada", "Mode", mode >= 0 && mode <= 2 ? kModes[mode] : "???");
  if ((mode == 1 || mode == 2) && !rivada && holder) {
    rivada = CreateRivadaDialog(*this, holder);
    SetWindowText(rivada, "Rivada");
    gutter = CreatePrepGutter(*this);
    if (mode == 1) {
      LayOutSplit();
      ShowWindow(rivada, SW_SHOW);
      ShowWindow(gutter, SW_SHOW);
    }
  } else if (mode == 0 && rivada) {
    DestroyWindow(rivada);
    DestroyWindow(gutter);
    // DestroyWindow sends WM_DESTROY before it returns, so the dialog has saved its state by now.
    // The handles are cleared before LayOutSplit so that it finds null instead of destroyed
    // windows.
    rivada = gutter = nullptr;
    editor = nullptr;
    LayOutSplit();
  }
}
