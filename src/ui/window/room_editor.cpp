/*
 * Runs the modal dialog that edits one room or describes a new one. RunEditRoomDialog keeps the
 * request on its stack and passes its address to the dialog procedure, which stores it in the
 * window's user data. Fill loads the controls when the dialog opens and Accept writes them back on
 * OK, after which the room tabs are rebuilt. Fill and Accept share a numbering of the list
 * entries, in which fixed choices come before the panels and tools, so a change to one needs the
 * same change in the other.
 */
#include "ui/window/room_editor.h"

#include "core/os/runtime_helpers.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/window_control_ids.h"
#include "core/platform/window.h"
#include "core/prefs/preset_store.h"
#include "scene/items/interface_state.h"
#include "ui/window/room_tabs.h"
#include "ui/window/rooms.h"
#include "ui/window/scene_window.h"
#include "ui/window/window_hooks.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/check_box.h"
#include "widgets/controls/editor.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/toolkit_host.h"

namespace {

// The layout list alone swaps the fixed drop-down style for the editable one, which is why Accept
// reads its text and not the entry's number.
const DialogTemplate kEditRoom{
    IDD_EDIT_ROOM, "Edit Room Tab", dlg::kPopup,
    dlg::Rows{
        {dlg::Label("Room name"), dlg::Edit(IDC_EDRM_TABNM).Sized(150)},
        {dlg::Label("Panel"), dlg::Combo(IDC_EDRM_PANEL)},
        {dlg::Label("Secondary panel"), dlg::Combo(IDC_EDRM_2NDPANEL)},
        {dlg::Label("Layout"), dlg::Combo(IDC_EDRM_VIEW).Without(CBS_DROPDOWNLIST).With(CBS_DROPDOWN)},
        {dlg::Label("Launch dialog"), dlg::Combo(IDC_EDRM_LAUNCH)},
        {dlg::Label("Tooltip"), dlg::Edit(IDC_EDRM_TTIP)},
        {dlg::Check(IDC_EDRM_TBAR, "Show timebar")},
        dlg::OkCancel(),
    }};

// Accept recognises this entry by its text and stores an empty layout name for it, so the list and
// the comparison must use the same string.
constexpr char kKeepLayout[] = "Do not change view";

// With `adding`, `index` isn't used to read or write a room: Fill starts from defaults and Accept
// appends at the present count.
struct EditRoom {
  MrvI& scene;
  int index;
  bool adding;
};

// Gives the place in RoomPanels(), or -1 for an id that isn't listed; callers add the number of
// fixed entries that come first.
int PanelPosition(int panel) {
  const auto panels = RoomPanels();
  for (size_t position = 0; position < panels.size(); ++position)
    if (panels[position].id == panel) return int(position);
  return -1;
}

// Case is ignored, and among equal names the last one wins. The -1 for no match becomes entry 0,
// the "do not" choice, once the caller adds 1.
int NamePosition(const std::vector<std::string>& names, const std::string& name) {
  int found = -1;
  for (size_t position = 0; position < names.size(); ++position)
    if (_stricmp(names[position].c_str(), name.c_str()) == 0) found = int(position);
  return found;
}

void Fill(HWND dialog, const EditRoom& edit) {
  RoomManager rooms(&edit.scene);
  RoomSpec room;
  if (edit.adding) {
    // A new room starts from what the user has on screen: the current layout and the primary
    // panel.
    room.RoomName = "Unnamed";
    room.viewconfig = UiState(edit.scene).current_view_name;
    room.panel_id = UiState(edit.scene).primaryPanel;
  } else {
    room = rooms.GetRoom(edit.index);
  }
  Widget::Find<Editor>(dialog, IDC_EDRM_TABNM)->SetText(room.RoomName);
  Widget::Find<Editor>(dialog, IDC_EDRM_TTIP)->SetText(room.tooltip);
  std::vector<std::string> panels{"Do not change panel", "No panel shown"}, seconds{"No secondary"};
  for (const NamedId& panel : RoomPanels()) panels.push_back(panel.name), seconds.push_back(panel.name);
  // Two fixed entries come before the panels, so a panel at position 3 is entry 5; kNoPanel is
  // entry 1 and an unlisted id falls to entry 0.
  const int position = PanelPosition(room.panel_id);
  Boxer::Find(dialog, IDC_EDRM_PANEL)
      ->SetTexts(panels, room.panel_id == kNoPanel ? 1
                         : position >= 0           ? 2 + position
                                                   : 0);
  // This list has a single fixed entry, so the same panel at position 3 is entry 4 here.
  const int second = PanelPosition(room.panel_2nd);
  Boxer::Find(dialog, IDC_EDRM_2NDPANEL)->SetTexts(seconds, second >= 0 ? 1 + second : 0);
  std::vector<std::string> layouts = ViewLayoutNames();
  // The name is looked up before the fixed entry goes in at the front, hence the + 1 below: layout
  // 4 becomes entry 5, and no match becomes entry 0.
  const int layout = NamePosition(layouts, room.viewconfig);
  layouts.insert(layouts.begin(), kKeepLayout);
  Boxer::Find(dialog, IDC_EDRM_VIEW)->SetTexts(layouts, layout + 1);
  std::vector<std::string> tools{"Do not launch a dialog"};
  for (const NamedId& tool : RoomTools()) tools.push_back(tool.name);
  // The search skips the fixed first entry, so a tool's position is again one less than its entry
  // number.
  const int tool = NamePosition({tools.begin() + 1, tools.end()}, room.launch);
  Boxer::Find(dialog, IDC_EDRM_LAUNCH)->SetTexts(tools, tool + 1);
  Widget::Find<CheckBox>(dialog, IDC_EDRM_TBAR)->SetChecked(!(room.flags & kRoomHidesTimeBar));
  // A built-in room keeps its panel and its launched dialog; Accept leaves the same two fields
  // alone.
  if (!edit.adding && rooms.IsBuiltIn(edit.index)) {
    EnableDlgItem(dialog, IDC_EDRM_PANEL, false);
    EnableDlgItem(dialog, IDC_EDRM_LAUNCH, false);
  }
}

void Accept(HWND dialog, EditRoom& edit) {
  RoomManager rooms(&edit.scene);
  const bool builtIn = !edit.adding && rooms.IsBuiltIn(edit.index);
  // An existing room is read again and changed field by field, so whatever the dialog has no
  // control for keeps its stored value.
  RoomSpec room = edit.adding ? RoomSpec{} : rooms.GetRoom(edit.index);
  room.RoomName = Widget::Find<Editor>(dialog, IDC_EDRM_TABNM)->GetText();
  const auto panels = RoomPanels();
  if (!builtIn) {
    // Undoes Fill's offset of two: entry 5 gives panels[3]. No selection counts as entry 0.
    const int choice = Boxer::Find(dialog, IDC_EDRM_PANEL)->CurrentId();
    room.panel_id = choice <= 0 ? kKeepPanel : choice == 1 ? kNoPanel : panels[size_t(choice - 2)].id;
    const int tool = Boxer::Find(dialog, IDC_EDRM_LAUNCH)->CurrentId();
    room.launch = tool <= 0 ? "" : RoomTools()[size_t(tool - 1)].name;
  }
  // Here the offset is one: entry 4 gives panels[3], and entry 0 or no selection gives kNoPanel.
  const int second = Boxer::Find(dialog, IDC_EDRM_2NDPANEL)->CurrentId();
  room.panel_2nd = second <= 0 ? kNoPanel : panels[size_t(second - 1)].id;
  // A typed name is taken as it stands: entering the room then shows the first layout under that name.
  const Boxer* layout = Boxer::Find(dialog, IDC_EDRM_VIEW);
  room.viewconfig = layout->text == kKeepLayout ? "" : layout->text;
  room.tooltip = Widget::Find<Editor>(dialog, IDC_EDRM_TTIP)->GetText();
  // The flag says "hidden" while the box says "show", so a checked box clears the bit. The other
  // flags stay as they were.
  room.flags = Widget::Find<CheckBox>(dialog, IDC_EDRM_TBAR)->IsChecked() ? room.flags & ~kRoomHidesTimeBar
                                                                          : room.flags | kRoomHidesTimeBar;
  // Only a room without an icon gets one, taken from its panel's id apart from two panels that
  // borrow another's. An icon already set stays when the panel changes.
  if (room.icon_id < 0)
    room.icon_id = room.panel_id == PANEL_PLANAR_OPTIONS ? PANEL_PLANAR
                   : room.panel_id == PANEL_CONSTRAINTS  ? PANEL_COORDINATES
                                                         : room.panel_id;
  PresetTransaction transaction;
  // The count is one past the last room's index, so updating there appends the new room.
  rooms.UpdateRoom(edit.adding ? rooms.Count() : edit.index, room);
  transaction.Accept("Edit Room");
}

/// Where the dialog was last closed, in screen coordinates; (0, 0) until then.
POINT& LastPlace() {
  static POINT place{0, 0};
  return place;
}

INT_PTR EditRoomProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // Null until WM_INITDIALOG has stored the pointer, and Windows sends some messages before that
  // one. So WM_INITDIALOG itself reads lParam, and WM_COMMAND tests for null.
  auto* edit = reinterpret_cast<EditRoom*>(GetWindowLongPtr(dialog, GWLP_USERDATA));
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtr(dialog, GWLP_USERDATA, lParam);
      open_adjust(dialog, IDD_EDIT_ROOM);
      Fill(dialog, *reinterpret_cast<EditRoom*>(lParam));
      if (const POINT place = LastPlace(); place.x != 0 || place.y != 0)
        SetWindowPos(dialog, nullptr, place.x, place.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      ReportUIEvent(IDD_EDIT_ROOM, dialog, UIEventType::DialogOpened);
      // A nonzero result lets Windows give the focus to the first control.
      return 1;
    case WM_DESTROY:
      // The window still exists during WM_DESTROY, so its frame can be read. This runs after OK
      // and Cancel alike.
      if (RECT frame{}; GetWindowRect(dialog, &frame)) LastPlace() = {frame.left, frame.top};
      ReportUIEvent(IDD_EDIT_ROOM, dialog, UIEventType::DialogClosed);
      return 0;
    case WM_COMMAND: {
      if (!edit) return 0;
      const UIEventScope report(LOWORD(wParam), dialog);
      if (LOWORD(wParam) == IDOK) {
        Accept(dialog, *edit);
        EndDialog(dialog, IDOK);
      } else if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
      }
      return 1;
    }
    default: return 0;
  }
}

}  // namespace

bool RunEditRoomDialog(MrvI& scene, int index, bool adding) {
  EditRoom edit{scene, index, adding};
  // The call returns only when the dialog has closed, so the address of the local `edit` stays
  // valid for as long as the procedure uses it.
  const INT_PTR result = DialogBoxParam(kEditRoom, MainWindowOf(scene), EditRoomProc, reinterpret_cast<LPARAM>(&edit));
  const bool accepted = result == IDOK;
  // Cancelling writes nothing, so the tabs need rebuilding only after OK.
  if (accepted) RebuildRoomTabs(scene);
  return accepted;
}
