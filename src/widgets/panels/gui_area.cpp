/*
 * Shows rows of controls that are bound to values of a GUInterface, and carries changes both ways.
 * Setup takes the values and the rows and makes windows for the rows that fit; Refresh copies the
 * values into them. Messages from the windows enter through HandleMessage and are matched to a row
 * by control id. The new value is then written between BeginChange and AcceptChange, and the
 * parent window is told of it. A row is known by its index in `controls`, and one without a window
 * is passed over in both directions.
 */
#include "widgets/panels/gui_area.h"

#include <algorithm>
#include <numbers>
#include <ranges>

#include "core/language/language.h"
#include "core/os/assertion.h"
#include "core/platform/dialog.h"
#include "widgets/controls/label.h"
#include "widgets/controls/push_button.h"
#include "widgets/controls/spinner.h"
#include "widgets/tooltip_provider.h"

namespace {

// This test and IsList compare positions in GuiKind, so a kind added inside either range joins
// that group.
bool IsSpinner(GuiKind kind) { return kind >= GuiKind::Integer && kind <= GuiKind::Angle; }
bool IsWhole(GuiKind kind) { return kind == GuiKind::Integer || kind == GuiKind::Frame; }
bool IsList(GuiKind kind) { return kind >= GuiKind::Choice && kind <= GuiKind::NeuralModel; }
int NumberOf(const GuiAreaControl& control) { return std::atoi(control.item.params); }

// Splits "Off|On|5=High|Max" into texts and values: a piece without a number gets the value before
// it plus one, so the values here are 0, 1, 5 and 6. An equals sign counts only after a leading
// digit or minus; otherwise it stays part of the text.
void ParseChoices(GuiAreaControl& control) {
  int64_t value = -1;
  for (const auto piece : std::views::split(std::string_view(control.item.params), '|')) {
    const std::string text(piece.begin(), piece.end());
    const size_t equals = text.find('=');
    // The cast keeps a character above 127 from reaching isdigit as a negative number.
    const bool numbered = equals != std::string::npos && (std::isdigit(BYTE(text[0])) || text[0] == '-');
    control.values.push_back(value = numbered ? std::atoi(text.c_str()) : value + 1);
    control.texts.push_back(numbered ? text.substr(equals + 1) : text);
  }
}

Spinner::Kind SpinnerKindOf(GuiKind kind) {
  switch (kind) {
    case GuiKind::Integer: return Spinner::eInteger;
    case GuiKind::Float: return Spinner::eFloat;
    case GuiKind::Frame: return Spinner::eFrame;
    case GuiKind::Real: return Spinner::eReal;
    case GuiKind::Angle: return Spinner::eAngle;
    default: AssertFailed("unknown spinner type");
  }
}

void SetUpSpinner(const GuiAreaControl& control) {
  Spinner* spinner = Spinner::Find(control.window);
  if (!spinner) return;
  // Rows give angles in degrees and the spinner takes radians: a maximum of 180 becomes pi.
  const double unit = control.item.type == GuiKind::Angle ? std::numbers::pi / 180 : 1;
  spinner->Setup(SpinnerKindOf(control.item.type), false, control.minimum * unit,
                 std::atof(control.item.defaultText) * unit, control.maximum * unit, control.step * unit);
  // A row that gives no decimals keeps those the spinner starts with; a whole number shows none whatever it gives.
  if (control.decimals != 0 && !IsWhole(control.item.type)) spinner->SetDecimals(control.decimals);
}

void SelectInList(HWND list, std::ptrdiff_t position) {
  if (SendMessage(list, CB_GETCURSEL) != position) SendMessage(list, CB_SETCURSEL, WPARAM(position));
}

/// Selects the last item that has the value, or none.
void SelectValue(const GuiAreaControl& control, int64_t value) {
  // Searching from the end finds the last match: in {3, 7, 7} the value 7 gives 3 - 1 = 2. With no
  // match the result is -1, which clears the selection.
  SelectInList(control.window,
               control.values.rend() - std::find(control.values.rbegin(), control.values.rend(), value) - 1);
}

}  // namespace

// Pixel measures that all rows of one build share. `left` is in the parent's coordinates;
// `labelWidth` matters only to rows with a label beside the control.
struct GuiArea::Columns {
  int left, width, labelWidth, height;
};

GuiArea* GuiArea::Find(HWND window, int id) {
  // An id of -1 means the window itself. The class name is checked before the user data is read as
  // a GuiArea, as another class may keep something else there.
  if (id != -1) window = GetDlgItem(window, id);
  return GetClassNameStr(window) == "GUIArea" ? reinterpret_cast<GuiArea*>(GetWindowLongPtr(window, GWLP_USERDATA))
                                              : nullptr;
}

LRESULT GuiAreaWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE) {
    // The object lives as long as its window. On WM_DESTROY the pointer is cleared in the same
    // call that fetches it for deletion, so Find gives null from then on.
    SetWindowLongPtr(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new GuiArea(window)));
    // A disabled window takes no input. The rows' controls are created in the parent, not in this
    // window, so they stay usable.
    EnableWindow(window, false);
  } else if (message == WM_DESTROY) {
    delete reinterpret_cast<GuiArea*>(SetWindowLongPtr(window, GWLP_USERDATA, 0));
  }
  return DefWindowProc(window, message, wParam, lParam);
}

void GuiArea::Setup(std::unique_ptr<GUInterface> values, std::span<const GuiAreaItem> items,
                    std::vector<int> extraIndices) {
  // The values must be in place before the build, which reads scene items from them. Rows are
  // added to those already there, so refilling an area calls for DestroyControls first.
  gui = std::move(values);
  xtra = std::move(extraIndices);
  AddControls(items);
  BuildGuiAreaControls();
}

void GuiArea::AddControls(std::span<const GuiAreaItem> items) {
  for (const GuiAreaItem& item : items) {
    GuiAreaControl& control = controls.emplace_back(GuiAreaControl{item});
    if (item.type == GuiKind::Choice) ParseChoices(control);
    if (!IsSpinner(item.type)) continue;
    // Numbers missing at the end leave their fields as they were: "0 10 0.5" sets only minimum,
    // maximum and step.
    std::sscanf(item.params, "%lg%lg%lg%lg%d", &control.minimum, &control.maximum, &control.step, &control.scale,
                &control.decimals);
    // OnSpinner divides by the scale.
    if (control.scale == 0) control.scale = 1;
  }
}

// Destroys no windows. Without `gui`, Refresh does nothing and RowOf finds no row, so messages
// that still arrive are ignored.
void GuiArea::Clear() {
  controls.clear();
  xtra.clear();
  gui.reset();
}

void GuiArea::DestroyWindows() {
  for (size_t row = 0; row < controls.size(); ++row) {
    // A row with an id of its own is bound to a control of the panel, which is not this area's to
    // destroy.
    if (controls[row].item.id != 0) continue;
    // The handle is cleared before the window goes, so a message sent during its destruction no
    // longer finds the row.
    DestroyWindow(std::exchange(controls[row].textWindow, nullptr));
    DestroyWindow(std::exchange(controls[row].window, nullptr));
  }
}

void GuiArea::DestroyControls() {
  DestroyWindows();
  controls.clear();
}

void GuiArea::BuildGuiAreaControls() {
  constexpr int kColumnGap = 6;
  const auto pixels = [this](int across, int down) {
    // The two distances travel in the left and top fields, which MapDialogRect converts from
    // dialog units to pixels.
    RECT rect{across, down};
    MapDialogRect(parentWindow, &rect);
    return IPoint{rect.left, rect.top};
  };
  DestroyWindows();
  const RECT area = GetRectInParent(frameWindow);
  const int width = area.Width() - 2 * pixels(margin, 0).x;
  // Without a control width the row is halved: 206 pixels give a label of 100, the gap of 6 and a
  // control of 100. CreateRow has the same gap as a constant of its own, and the two must agree.
  const int labelWidth = controlWidth ? width - pixels(controlWidth, 0).x - kColumnGap : (width - kColumnGap) / 2;
  const Columns columns{area.left + pixels(margin, 0).x, width, labelWidth, pixels(0, rowHeight).y};

  // A row counts with the gap below it, so the last row shown leaves that gap inside the area too.
  constexpr int kMostRows = 1001;
  int visibleRows = 0;
  // The limit ends the count when a row and its gap have no height.
  while (visibleRows < kMostRows && pixels(0, (visibleRows + 1) * (rowHeight + rowGap)).y <= area.Height())
    ++visibleRows;
  const int first = std::max(firstRow, 0), end = std::min(int(controls.size()), first + visibleRows);
  // Dialog units used so far. Each row's position is converted from this sum, so rounding errors
  // do not add up from row to row.
  int used = 0;
  for (int row = first; row < end; ++row) {
    GuiAreaControl& control = controls[row];
    if (control.item.id != 0) {
      control.window = GetDlgItem(parentWindow, control.item.id);
    } else {
      // The id comes from the row's index, not its place on screen, so RowOf finds the row
      // whatever the scroll position.
      CreateRow(control, idBase + row, columns, area.top + pixels(0, used).y);
      used += rowHeight + rowGap;
    }
    // Besides a panel control that was not found, this skips label rows, which have only a text
    // window.
    if (!control.window) continue;
    // A control of the panel's own that a row is bound to is set up by the panel; only a list is filled here.
    if (IsSpinner(control.item.type) && control.item.id == 0) SetUpSpinner(control);
    if (IsList(control.item.type)) FillList(control);
    ApplyItemToolTips({{control.window, control.item.tooltip, Translate(control.item.tooltip)}});
  }
}

void GuiArea::CreateRow(GuiAreaControl& control, int id, const Columns& columns, int y) {
  constexpr int kGap = 6;
  const GuiKind kind = control.item.type;
  const std::string label = Translate(control.item.label);
  const int width = columns.width;
  const auto make = [&](const char* className, TextArg text, DWORD style, int x, int across, int windowId) {
    const HWND window = CreateWindowEx(0, className, text, WS_CHILD | WS_VISIBLE | style, columns.left + x, y, across,
                                       columns.height, parentWindow, ChildId(windowId));
    SendMessage(window, WM_SETFONT, reinterpret_cast<WPARAM>(GetPreferenceFont()));
    return window;
  };
  const auto labelled = [&](const char* className, TextArg text, DWORD style) {
    // The caption gets IDC_STATIC, so that only the control itself carries the row's id.
    control.textWindow = make("Textr", label, rightLabels ? SS_RIGHT : SS_LEFT, 0, columns.labelWidth, IDC_STATIC);
    return make(className, text, style | WS_TABSTOP, columns.labelWidth + kGap, width - columns.labelWidth - kGap, id);
  };
  if (IsSpinner(kind)) control.window = labelled("Spinner", "", 0);
  if (IsList(kind)) control.window = labelled("Boxer", "", CBS_DROPDOWNLIST);
  switch (kind) {
    case GuiKind::Text: control.window = labelled("REdit", control.item.defaultText, ES_RIGHT | ES_AUTOHSCROLL); break;
    case GuiKind::Check:
      control.window =
          make("Chekr", label, WS_TABSTOP | BS_AUTOCHECKBOX | (rightLabels ? BS_LEFTTEXT : 0), 0, width, id);
      break;
    case GuiKind::FirstRadio:
    case GuiKind::Radio:
      // The first button opens the group. The buttons do not switch each other off by themselves;
      // OnCommand does that.
      control.window = make("Chekr", label, WS_TABSTOP | BS_RADIOBUTTON | (kind == GuiKind::FirstRadio ? WS_GROUP : 0),
                            0, width, id);
      break;
    // Two thirds of the width, centred: in 120 pixels the button starts at 20 and is 80 wide.
    case GuiKind::Button: control.window = make("Butt", label, WS_TABSTOP, width / 6, 2 * width / 3, id); break;
    case GuiKind::Label:
      control.textWindow = make("Textr", label, label.find("***") == std::string::npos ? 0 : int(Label::kHighlight), 0,
                                width, IDC_STATIC);
      break;
    case GuiKind::ValueText:
    case GuiKind::FileName: control.window = make("Textr", label, SS_CENTER, 0, width, id); break;
    case GuiKind::ButtonWithText:
      control.window = make("Butt", label, WS_TABSTOP, 0, width / 3, id);
      control.textWindow = make("Textr", "", 0, width / 3 + kGap, width - width / 3 - kGap, IDC_STATIC);
      break;
    default: break;
  }
}

void GuiArea::FillList(GuiAreaControl& control) {
  if (control.item.type == GuiKind::SceneItem) return FillObjectList(control);
  if (control.item.type == GuiKind::NeuralModel) {
    control.texts = listModels ? listModels(NumberOf(control)) : std::vector<std::string>();
    // Position 0 stands for no model: ChooseFromList writes it as an empty string, and
    // RefreshControl falls back on it for a name that is not listed.
    control.texts.insert(control.texts.begin(), "(no neural net)"_tr);
  }
  ShowListTexts(control);
}

// Texts and values are rebuilt together, because a position in the list is an index into both.
void GuiArea::FillObjectList(GuiAreaControl& control) {
  control.texts.clear();
  control.values.clear();
  for (const GUInterface::SceneItem& item : gui->ListItems(control.item.params)) {
    control.texts.push_back(item.name);
    control.values.push_back(item.id);
  }
  ShowListTexts(control);
}

void GuiArea::ShowListTexts(const GuiAreaControl& control) {
  // This drops the selection too, so the value has to be selected again after filling.
  SendMessage(control.window, CB_RESETCONTENT);
  for (const std::string& text : control.texts) SendMessage(control.window, CB_ADDSTRING, 0, text.c_str());
}

int GuiArea::ResolveIndex(int index) const {
  // Indices above kXtra0 stand for themselves. From there downwards they pick from `xtra`: kXtra0
  // is its first entry, kXtra0 - 1 its second.
  if (index > kXtra0) return index;
  if (size_t(kXtra0 - index) >= xtra.size()) AssertFailed("xtra && a < nxtra");
  return xtra[kXtra0 - index];
}

GuiAddress GuiArea::AddressOf(const GuiAreaControl& control) const {
  // A copy is resolved, so the row keeps its placeholders and later calls follow the current
  // `xtra`.
  GuiAddress address = control.item.address;
  for (int* index : {&address.GSA0, &address.GSA1, &address.GSA2, &address.GSA3}) *index = ResolveIndex(*index);
  return address;
}

bool GuiArea::HasKeys(int row) const { return gui->HasKeys(AddressOf(controls[row])); }

void GuiArea::Refresh(int which) {
  // A negative `which` refreshes all rows.
  for (int row = 0; gui && row < int(controls.size()); ++row) {
    if ((which < 0 || row == which) && controls[row].window) RefreshControl(controls[row]);
  }
}

void GuiArea::RefreshControl(GuiAreaControl& control) {
  const GuiKind kind = control.item.type;
  if (kind == GuiKind::None || kind == GuiKind::Button) return;
  const GuiAddress at = AddressOf(control);
  if (Spinner* spinner = Spinner::Find(control.window)) {
    // The scale applies to display only: with 100, a stored 0.25 shows as 25, and OnSpinner
    // divides it again. Whole numbers are not scaled.
    spinner->SetValue(IsWhole(kind) ? gui->GetPrefInt(at) : gui->GetPrefDouble(at) * control.scale);
    return spinner->SetKeyed(gui->HasKeyAtFrame(at));
  }
  switch (kind) {
    case GuiKind::Check: SendMessage(control.window, BM_SETCHECK, gui->GetPrefInt(at) != 0); break;
    case GuiKind::FirstRadio:
    case GuiKind::Radio: SendMessage(control.window, BM_SETCHECK, gui->GetPrefInt(at) == NumberOf(control)); break;
    case GuiKind::Choice: SelectValue(control, gui->GetPrefInt(at)); break;
    case GuiKind::SceneItem:
      // An open list is not refilled, as that would empty it while the user is choosing.
      if (!SendMessage(control.window, CB_GETDROPPEDSTATE)) FillObjectList(control);
      SelectValue(control, gui->GetPrefRuid(at));
      break;
    case GuiKind::NeuralModel: {
      const auto found = std::ranges::find(control.texts, gui->GetPrefString(at));
      SelectInList(control.window, found == control.texts.end() ? 0 : found - control.texts.begin());
      break;
    }
    case GuiKind::FileName: {
      const std::string path = gui->GetPrefString(at);
      // Only the part after the last slash of either kind is shown. Without one, npos + 1 wraps to
      // 0 and the whole string is kept.
      SetWindowText(control.window, Translate(control.item.label) + path.substr(path.find_last_of("/\\") + 1));
      break;
    }
    default: {
      const HWND window = kind == GuiKind::ButtonWithText ? control.textWindow : control.window;
      // Setting the same text again would move the caret of a field being typed in.
      if (const std::string text = gui->GetPrefString(at); text != GetWindowText(window)) SetWindowText(window, text);
    }
  }
}

int GuiArea::RowOf(WPARAM wParam) const {
  for (int row = 0; gui && row < int(controls.size()); ++row) {
    const int id = controls[row].item.id ? controls[row].item.id : idBase + row;
    // The low word holds the id; the high bits carry the notification.
    if (id == LOWORD(wParam) && controls[row].window) return row;
  }
  return -1;
}

void GuiArea::Tell(UINT message, int value) const { SendMessage(parentWindow, message, WPARAM(value), frameWindow); }

void GuiArea::CommitChange(int row) {
  // The order matters: the parent hears of the commit while the change is still open, AcceptChange
  // then closes it under the row's label, and the final message follows.
  const std::string name = controls[row].item.label;
  Tell(kMsgAreaChanging, kAreaCommitting);
  gui->AcceptChange(name);
  Tell(kMsgAreaChanged, row);
}

/// The panel may rebuild the area when it hears of the change, so nothing follows this.
void GuiArea::Change(int row, const std::function<void(const GuiAddress&)>& write) {
  gui->BeginChange();
  // All that `write` does falls between BeginChange and AcceptChange and so makes up one change.
  write(AddressOf(controls[row]));
  CommitChange(row);
}

bool GuiArea::HandleMessage(UINT message, WPARAM wParam) {
  return message == WM_COMMAND          ? OnCommand(wParam)
         : message == WM_SPINNER_NOTIFY ? OnSpinner(wParam)
                                        : message == kMsgEditorChanged && OnTextChanged(wParam);
}

void GuiArea::ChooseFromList(int row) {
  const GuiAreaControl& control = controls[row];
  const size_t chosen = SendMessage(control.window, CB_GETCURSEL);
  // With nothing selected the position is -1, which as a size_t exceeds any size, so nothing is
  // written and the parent is only notified.
  if (chosen >= control.texts.size()) return Tell(kMsgAreaChanged, row);
  Change(row, [&](const GuiAddress& at) {
    if (control.item.type == GuiKind::Choice) return gui->SetPrefInt(int(control.values[chosen]), at);
    if (control.item.type == GuiKind::SceneItem) return gui->SetPrefRuid(control.values[chosen], at);
    gui->SetPrefString(chosen ? control.texts[chosen] : "", at);
    Tell(kMsgAreaChanging, kAreaModelChosen);
  });
}

bool GuiArea::OnCommand(WPARAM wParam) {
  const int row = RowOf(wParam), code = HIWORD(wParam);
  if (row < 0) return false;
  GuiAreaControl& control = controls[row];
  const GuiKind kind = control.item.type;
  if (int(kind) > int(GuiKind::ButtonWithText)) AssertFailed("unknown dialog code");
  if (kind == GuiKind::Button || kind == GuiKind::ButtonWithText) {
    if (code == PushButton::kClicked) Tell(kMsgAreaButton, NumberOf(control));
    if (code == PushButton::kRightClicked) Tell(kMsgAreaButtonRightClick, NumberOf(control));
  } else if (kind == GuiKind::Check) {
    Change(row,
           [&](const GuiAddress& at) { gui->SetPrefInt(SendMessage(control.window, BM_GETCHECK) == BST_CHECKED, at); });
  } else if (kind == GuiKind::FirstRadio || kind == GuiKind::Radio) {
    // Walks back to the start of the group, then checks the clicked button and clears the others.
    // The group ends at the first row of another kind: in FirstRadio, Radio, Radio, Check it is
    // the first three.
    int first = row;
    while (first > 0 && controls[first].item.type == GuiKind::Radio) --first;
    for (int other = first;
         other < int(controls.size()) && (other == first || controls[other].item.type == GuiKind::Radio); ++other) {
      SendMessage(controls[other].window, BM_SETCHECK, other == row);
    }
    Change(row, [&](const GuiAddress& at) { gui->SetPrefInt(NumberOf(control), at); });
  } else if (IsList(kind) && code == CBN_SELCHANGE) {
    ChooseFromList(row);
  } else if (kind == GuiKind::SceneItem && code == CBN_DROPDOWN) {
    // The list is brought up to date as it opens, and the selection that filling drops is set
    // again.
    FillList(control);
    SelectValue(control, gui->GetPrefRuid(AddressOf(control)));
  }
  return true;
}

bool GuiArea::OnSpinner(WPARAM wParam) {
  const int row = RowOf(wParam);
  const Spinner* spinner = row < 0 ? nullptr : Spinner::Find(controls[row].window);
  if (!spinner) return false;
  const GuiAddress at = AddressOf(controls[row]);
  const double value = spinner->Value();
  // The flags are tested one by one, as a single message can carry several, such as a change
  // together with its commit.
  if (wParam & kSpinStart) gui->BeginChange();
  if (wParam & kSpinChange) {
    // Each step of a drag replaces the one before, so that the whole is one change.
    if (gui->IsHolding()) gui->CancelChange();
    gui->BeginChange();
    IsWhole(controls[row].item.type) ? gui->SetPrefInt(spinner->IntValue(), at)
                                     : gui->SetPrefDouble(value / controls[row].scale, at);
    if (!(wParam & (kSpinCommit | kSpinCancel))) Tell(kMsgAreaChanging, kAreaDragging);
  }
  if ((wParam & kSpinCancel) && gui->IsHolding()) {
    gui->CancelChange();
    // Puts the restored value back into the spinner.
    Refresh(row);
  }
  if ((wParam & kSpinCommit) && gui->IsHolding()) {
    CommitChange(row);
  } else if ((wParam & kSpinDeleteKey) && HasKeys(row)) {
    using enum GUInterface::KeySpan;
    Change(row, [&](const GuiAddress&) {
      // Control deletes all keys and wins over Shift, which deletes from the current frame on;
      // with neither, only the key at this frame goes.
      gui->DeleteKeys(at, IsKeyDown(VK_CONTROL) ? All : IsKeyDown(VK_SHIFT) ? FromFrameOn : AtFrame);
    });
  } else {
    // Also reached by a start, a drag step, or a commit with no change open.
    Tell(kMsgAreaChanged, row);
  }
  return true;
}

bool GuiArea::OnTextChanged(WPARAM wParam) {
  const int row = RowOf(wParam);
  // Each notification of edited text is a complete change of its own.
  if (row >= 0) Change(row, [&](const GuiAddress& at) { gui->SetPrefString(GetWindowText(controls[row].window), at); });
  return row >= 0;
}
