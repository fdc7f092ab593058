// The "DIALOG" window class: building from a template, focus keeping, tab order and modal runs.
#include <algorithm>

#include "core/platform/application.h"
#include "core/platform/gdi.h"
#include "core/platform/input.h"
#include "core/platform/windows/backend.h"
#include "core/platform/windows/dialog_layout.h"

using namespace platform;

namespace {

// StateOf relies on this name to know the type behind a window's state, so no other class may use
// it.
constexpr const char* kDialogClass = "DIALOG";

// Held by shared pointer, so that code which fetched it can still read it after the window is
// gone, as DialogBoxParam does with the result.
struct MyDialogInfo {
  DLGPROC procedure = nullptr;
  HWND focus = nullptr;  ///< The control that had the focus when the dialog last lost it.
  bool modal = false;
  // Set by EndDialog. From then on no control is given the focus through FocusControl and
  // BuildDialog doesn't show the dialog.
  bool ended = false;
  INT_PTR result = 0;
};

void (*tipHook)(HWND, const std::string&) = nullptr;

// Null for an unknown handle, for a window of another class and for a dialog that has not had its
// WM_NCCREATE yet. The class check is what makes the cast valid.
std::shared_ptr<MyDialogInfo> StateOf(HWND handle) {
  const WindowPtr window = Find(handle);
  return window && window->className == kDialogClass ? std::static_pointer_cast<MyDialogInfo>(window->state) : nullptr;
}

// A dialog is not inside itself, so focus on the bare dialog counts as focus still to be handed to
// a control.
bool IsInside(HWND dialog, HWND window) {
  return IsChild(dialog, window) && GetTopLevelWindow(window) == GetTopLevelWindow(dialog);
}

bool HasSelection(HWND window) { return SendMessage(window, WM_GETDLGCODE) & DLGC_HASSETSEL; }

/// The field that loses the focus shows no selection; the one that takes it has all its text selected.
void FocusControl(HWND dialog, HWND control) {
  const auto info = StateOf(dialog);
  // A null control leaves the focus where it is, which lets callers pass on a search that found
  // nothing.
  if (!control || (info && info->ended)) return;
  // A start of -1 removes the selection, while 0 to -1 in the next line selects the whole text.
  if (const HWND old = GetFocus(); IsInside(dialog, old) && HasSelection(old)) SendMessage(old, EM_SETSEL, WPARAM(-1));
  if (HasSelection(control)) SendMessage(control, EM_SETSEL, 0, -1);
  SetFocus(control);
}

// Gathers the stops depth first in child order. Nested dialogs and control parents are entered and
// are never stops themselves.
void CollectTabStops(HWND parent, std::vector<HWND>& stops) {
  for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    const WindowPtr window = Find(child);
    // Equal only when the window is visible and not disabled; otherwise its whole subtree is left
    // out.
    if ((window->style & (WS_VISIBLE | WS_DISABLED)) != WS_VISIBLE) continue;
    if ((window->exStyle & WS_EX_CONTROLPARENT) || StateOf(child)) {
      CollectTabStops(child, stops);
    } else if (window->style & WS_TABSTOP) {
      stops.push_back(child);
    }
  }
}

// Asks the direct children alone, so a default button in a nested panel isn't found. The first
// that answers wins.
HWND DefaultButton(HWND dialog) {
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (SendMessage(child, WM_GETDLGCODE, VK_RETURN) & DLGC_DEFPUSHBUTTON) return child;
  }
  return nullptr;
}

LRESULT DialogClassProc(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  // The state must exist before the lookup below, which would otherwise send this message to the
  // default procedure too.
  if (message == WM_NCCREATE) Find(handle)->state = std::make_shared<MyDialogInfo>();
  const auto state = StateOf(handle);
  if (!state) return DefWindowProc(handle, message, wParam, lParam);
  if (state->procedure) {
    // A nonzero answer ends the handling here, including the record of the focus further down.
    // Zero lets the class go on.
    if (const INT_PTR answer = state->procedure(handle, message, wParam, lParam)) return answer;
  }
  // Deactivation and hiding are the moments at which the focused control is noted, to be restored
  // when the dialog comes back.
  const bool leaving =
      (message == WM_ACTIVATE && LOWORD(wParam) == WA_INACTIVE) || (message == WM_SHOWWINDOW && !wParam);
  if (leaving && IsInside(handle, GetFocus())) state->focus = GetFocus();
  switch (message) {
    case WM_ACTIVATE:
    case WM_SETFOCUS:
      // Gives the focus back to the noted control, if it still exists. When the dialog itself has
      // just received the focus, this passes it on.
      if (!leaving && !IsIconic(handle) && !state->ended && !IsInside(handle, GetFocus()))
        FocusControl(handle, IsWindow(state->focus) ? state->focus : nullptr);
      return 0;
    case WM_KILLFOCUS:
      // The message names the window that gains the focus; if that is one of the dialog's own
      // controls, it is the one to return to.
      if (IsInside(handle, HWND(wParam))) state->focus = HWND(wParam);
      return 0;
    case WM_ERASEBKGND:
      return FillSolidRect(reinterpret_cast<HDC>(wParam), GetClientRect(handle), GetInterfaceColors().background);
    // Closing is only a request: it becomes a posted Cancel command, and the dialog procedure
    // decides whether the dialog ends.
    case WM_CLOSE: return PostMessage(handle, WM_COMMAND, IDCANCEL, LPARAM(GetDlgItem(handle, IDCANCEL)));
    // With lParam set, wParam is the control to focus; without it, a nonzero wParam means the
    // previous stop and zero the next.
    case WM_NEXTDLGCTL:
      FocusControl(handle,
                   lParam ? reinterpret_cast<HWND>(wParam) : GetNextDlgTabItem(handle, GetFocus(), wParam != 0));
      return 0;
    case WM_GETFONT: return LRESULT(GetStockObject(DEFAULT_GUI_FONT));
    // The low word is the button's id and the high word the flag that there is one.
    case DM_GETDEFID: {
      const HWND button = DefaultButton(handle);
      return button ? MAKELONG(GetDlgCtrlID(button), DC_HASDEFID) : 0;
    }
    default: return DefWindowProc(handle, message, wParam, lParam);
  }
}

/// Over the parent's top-most ancestor, or the main screen; kept from starting above or left of the work area.
POINT CentredPosition(HWND parent, SIZE size) {
  while (GetParent(parent)) parent = GetParent(parent);
  RECT around{}, area{};
  const bool onParent = GetWindowRect(parent, &around);
  GetWorkAreaAtPoint({(around.left + around.right) / 2, (around.top + around.bottom) / 2}, &area);
  // Without a parent, the dialog is centred in the work area itself.
  if (!onParent) around = area;
  // A parent from 100 to 500 and a width of 300 give (600 - 300) / 2 = 150.
  const int x = (around.left + around.right - size.cx) / 2, y = (around.top + around.bottom - size.cy) / 2;
  return {std::max(x, area.left), std::max(y, area.top)};
}

HWND CreateItem(HWND dialog, const PlacedItem& placed) {
  const DialogItem& item = *placed.item;
  std::string text = item.text;
  // The marks would otherwise show up in the window's text: "&Open" becomes "Open".
  std::erase(text, '&');
  DWORD style = item.style | WS_CHILD;
  const bool edit = SameName(item.className, "EDIT"),
             groupBox = SameName(item.className, "BUTTON") && (style & BS_TYPEMASK) == BS_GROUPBOX;
  if (edit) style |= WS_BORDER;
  if ((edit && (style & ES_MULTILINE)) || SameName(item.className, "COMBOBOX")) style &= ~(WS_HSCROLL | WS_VSCROLL);
  RECT r = placed.rect;
  if (groupBox) OffsetRect(&r, 0, -1);
  const HWND control = CreateWindowEx(item.exStyle, item.className, text, style, r.left, r.top, r.Width(), r.Height(),
                                      dialog, ChildId(item.id));
  if (!control) return nullptr;
  // Frames go underneath, so that they take no clicks from what they surround.
  const bool isFrame = item.className == "Groupr" || item.className == "GUIArea" || groupBox;
  if (isFrame) backend::Restack(*Find(control), false);
  // Runs only when a hook is set and the item has a tip.
  if (tipHook && !item.tip.empty()) tipHook(control, item.tip);
  return control;
}

// Common to modal and modeless dialogs: creates the window, its items, fits the texts, sends
// WM_INITDIALOG, sets the focus and shows it. Null when creation fails or a handler destroys the
// dialog on the way.
HWND BuildDialog(const DialogTemplate& layout, HWND parent, DLGPROC procedure, LPARAM parameter, bool modal) {
  const DialogLayout placed = LayOutDialog(layout);
  // With both styles given, WS_POPUP wins and the dialog is placed as a window of its own.
  const bool child = (layout.style & WS_CHILD) && !(layout.style & WS_POPUP);
  const POINT at = child                        ? POINT{}
                   : (layout.style & DS_CENTER) ? CentredPosition(parent, placed.size)
                                                : POINT{CW_USEDEFAULT, 0};
  // Created hidden, so that its items are made, moved and filled before anything is seen.
  const HWND dialog =
      CreateWindowEx(layout.exStyle, kDialogClass, layout.title, layout.style & ~WS_VISIBLE, at.x, at.y, placed.size.cx,
                     placed.size.cy, parent, nullptr, nullptr, reinterpret_cast<void*>(parameter));
  const auto state = StateOf(dialog);
  if (!state) return nullptr;
  // The procedure sees what its items tell the dialog as they are made, though not the dialog's own creation.
  state->modal = modal;
  state->procedure = procedure;
  HWND firstStop = nullptr;
  for (const PlacedItem& item : placed.items) {
    const HWND control = CreateItem(dialog, item);
    // The first enabled tab stop by the template's styles; the procedure receives it as
    // WM_INITDIALOG's wParam.
    if (!firstStop && control && (item.item->style & (WS_TABSTOP | WS_DISABLED)) == WS_TABSTOP) firstStop = control;
  }
  if (!IsWindow(dialog)) return nullptr;
  // Comes before WM_INITDIALOG, so a text that the procedure sets there is not fitted by this
  // call.
  FitDialogTexts(dialog);

  // The count is compared after WM_INITDIALOG to learn whether an action was refused during it.
  const int refusals = RefusedActionCount();
  const bool takeFocus = SendMessage(dialog, WM_INITDIALOG, WPARAM(firstStop), parameter);
  // A modal dialog whose start was refused half-way goes at once, cancelled, before anything reaches what it left
  // unmade.
  if (modal && RefusedActionCount() != refusals) EndDialog(dialog, -1);
  // A docked panel leaves the keys with the view that the user is working in.
  if (!child && !state->ended && (takeFocus || !IsInside(dialog, GetFocus()))) {
    // Searched anew, because the procedure may have disabled, hidden or added controls. With no
    // stop at all the dialog itself takes the focus.
    const HWND first = GetNextDlgTabItem(dialog, nullptr, false);
    FocusControl(dialog, first ? first : dialog);
  }
  if ((layout.style & WS_VISIBLE) && !state->ended) ShowWindow(dialog, SW_SHOW);
  return IsWindow(dialog) ? dialog : nullptr;
}

}  // namespace

void platform::RegisterDialogClass() {
  // The window colour's index plus one, as a brush handle. It is never drawn with: the class
  // procedure erases the background itself.
  const auto windowColorBrush = reinterpret_cast<HBRUSH>(INT_PTR(6));
  RegisterBuiltInClass(kDialogClass, DialogClassProc, 0, windowColorBrush);
}

void platform::HandleDialogKey(HWND handle, int key) {
  const HWND top = GetTopLevelWindow(handle);
  // While the mouse is captured, Escape doesn't cancel the dialog. A modal one can always be
  // cancelled, a modeless one only if it has a Cancel control.
  if (key == VK_ESCAPE && StateOf(top) && !GetCapture()) {
    if (StateOf(top)->modal || GetDlgItem(top, IDCANCEL))
      PostMessage(top, WM_COMMAND, IDCANCEL, LPARAM(GetDlgItem(top, IDCANCEL)));
  } else if (key == VK_TAB) {
    HWND dialog = handle;
    while (dialog != top && !StateOf(dialog)) dialog = GetParent(dialog);
    // In a top-level dialog, Tab goes round all its panels as one cycle. In any other window it
    // stays within the nearest dialog around the control.
    const HWND within = StateOf(top) ? top : dialog;
    FocusControl(within, GetNextDlgTabItem(within, handle, IsKeyDown(VK_SHIFT)));
  }
}

// False means that nothing was pressed: the focused control wants the key itself, or no default
// button is ready.
bool platform::PressDefaultButton(HWND focus) {
  if (SendMessage(focus, WM_GETDLGCODE, VK_RETURN) & DLGC_WANTALLKEYS) return false;
  const HWND button = DefaultButton(GetTopLevelWindow(focus));
  if (!IsWindowEnabled(button) || !IsWindowVisible(button)) return false;
  SetFocus(button);  // A field being edited commits its text as it loses the focus.
  SendMessage(button, BM_CLICK);
  return true;
}

HWND GetNextDlgTabItem(HWND dialog, HWND control, bool previous) {
  std::vector<HWND> stops;
  CollectTabStops(dialog, stops);
  if (stops.empty()) return nullptr;
  // Reversing the list lets the same search serve both directions.
  if (previous) std::ranges::reverse(stops);
  // The focus may be on a part inside a stop, so the stop that contains it is sought.
  const auto current = std::ranges::find_if(stops, [control](HWND stop) { return IsWithin(stop, control); });
  // Wraps at the end: of A, B, C, the next after C is A, and the previous before A, last in C, B,
  // A, is C. A control that is no stop gives the first one.
  return current == stops.end() || current + 1 == stops.end() ? stops.front() : current[1];
}

HWND CreateDialogIndirectParam(HINSTANCE, const DialogTemplate* layout, HWND parent, DLGPROC procedure,
                               LPARAM parameter) {
  return layout ? BuildDialog(*layout, parent, procedure, parameter, false) : nullptr;
}

// An unknown id gives a null template, for which the call below returns null.
HWND CreateDialogParam(HINSTANCE, int templateId, HWND parent, DLGPROC procedure, LPARAM parameter) {
  const DialogTemplate* layout = DialogTemplate::Find(templateId);
  return CreateDialogIndirectParam(nullptr, layout, parent, procedure, parameter);
}

INT_PTR DialogBoxParam(const DialogTemplate& layout, HWND parent, DLGPROC procedure, LPARAM parameter) {
  // Noted first, since building the dialog moves the focus.
  const HWND earlierFocus = GetFocus();
  const HWND dialog = BuildDialog(layout, parent, procedure, parameter, true);
  const auto state = StateOf(dialog);
  if (!state) return -1;
  // A dialog that ended during WM_INITDIALOG is never shown or run, but its result still counts.
  if (!state->ended) {
    // The earlier state is kept so that a parent already disabled, say by an outer modal dialog,
    // stays so afterwards.
    const bool parentWasDisabled = EnableWindow(parent, false);
    ShowWindow(dialog, SW_SHOW);
    // Showing the dialog runs handlers that may end it, and the modal loop must not start after
    // that.
    if (!state->ended) RunWindowModal(dialog);
    // The parent is enabled before the dialog is destroyed, so that it can become active again.
    if (!parentWasDisabled) EnableWindow(parent, true);
  }
  DestroyWindow(dialog);
  if (IsWindowVisible(earlierFocus)) SetFocus(earlierFocus);
  return state->result;
}

INT_PTR DialogBoxParam(HINSTANCE, int templateId, HWND parent, DLGPROC procedure, LPARAM parameter) {
  const DialogTemplate* layout = DialogTemplate::Find(templateId);
  return layout ? DialogBoxParam(*layout, parent, procedure, parameter) : -1;
}

// Records the result and hides the dialog without destroying it: DialogBoxParam does that for a
// modal one, while a modeless one is left to its owner.
bool EndDialog(HWND dialog, INT_PTR result) {
  const auto state = StateOf(dialog);
  if (!state) return false;
  state->ended = true;
  state->result = result;
  CallOnMainThread([dialog] {
    // Takes the focus from the edited field, which then commits its text. The ended flag is
    // already set, so WM_SETFOCUS doesn't hand the focus back.
    if (IsInside(dialog, GetFocus())) SetFocus(dialog);
    SetWindowPos(dialog, HWND_TOP, 0, 0, 0, 0,
                 SWP_HIDEWINDOW | SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE);
    EndWindowModal(dialog);
  });
  return true;
}

void SetDialogTipHook(void (*hook)(HWND, const std::string&)) { tipHook = hook; }

bool CheckDlgButton(HWND dialog, int id, int state) {
  SendDlgItemMessage(dialog, id, BM_SETCHECK, state);
  return GetDlgItem(dialog, id) != nullptr;
}

int IsDlgButtonChecked(HWND dialog, int id) { return int(SendDlgItemMessage(dialog, id, BM_GETCHECK)); }

// Checking 11 in the range 10 to 12 clears 10 and 12. A checkedId outside the range clears them
// all. The result says only that the range isn't empty, not that the buttons exist.
bool CheckRadioButton(HWND dialog, int firstId, int lastId, int checkedId) {
  for (int id = firstId; id <= lastId; ++id) CheckDlgButton(dialog, id, id == checkedId);
  return lastId >= firstId;
}
