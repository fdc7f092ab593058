// The selected constraint's trackers: the 2-D trackers whose solved points it ties together, in the order its kind
// reads them (a box's corners, a line's ends). They are added from the selection, removed with the Delete key or all
// at once, reordered by dragging, selected, flashed, and given the constraint's colour.
#include <algorithm>
#include <string>
#include <vector>

#include "core/base/log.h"
#include "core/language/language.h"
#include "core/platform/application.h"
#include "core/platform/ids/constraints_control_ids.h"
#include "core/platform/input.h"
#include "core/platform/window.h"
#include "core/prefs/wf_prefs.h"
#include "engine/constraints/cns_description.h"
#include "scene/items/attributes/constraint.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/interface_state.h"
#include "scene/items/other_access.h"
#include "scene/items/scene_attachment.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_windows.h"
#include "scene/items/things/thing_services.h"
#include "scene/items/tracker_access.h"
#include "ui/constraints/cns_panel.h"
#include "ui/constraints/cns_sub_panels.h"
#include "ui/window/main_window.h"
#include "ui/window/scene_window.h"
#include "widgets/controls/label.h"
#include "widgets/controls/push_button.h"
#include "widgets/dialogs/message.h"
#include "widgets/layout/relative_layout.h"
#include "widgets/lists/lister.h"

namespace {

const char* const kListHelp =
    "Double-click to flash a tracker. Shift-double-click to select it. Drag a tracker to reorder them. The Delete key "
    "in this list will remove the selected tracker from this constraint.";

const char* const kAddHelp =
    "Select trackers, then click this to add them to the constraint's tracker list. Right-click to remove all "
    "trackers from the list.";
const char* const kSelectHelp =
    "Select the constraint's trackers in the main user interface. Double-click to select the trackers and flash "
    "them; right-click to just flash them.";
const char* const kColorizeHelp = "Change the color of the constraint's trackers to the constraint's color.";

// The stored ids in the constraint's order. An entry can be 0 or name no existing tracker, so
// callers go through ConstraintTracker for an index and test it for a negative result. The span
// does not own the ids: after a change to the list, fetch it again.
std::span<const Ruid> TrackerIds(MrvI& scene, int c) { return Db(scene).List<Ruid>(ADVCNS, c, ADVCNS_TRACKERS); }

// Replaces the set of flashing trackers. The set goes to the window state and not through Db, so
// flashing opens no undo step.
void Flash(MrvI& scene, std::vector<int> trackers) {
  WindowState(scene).flashTrackers = std::move(trackers);
  FlashTrackers(scene);
  Windows(scene).RedrawAll();
}

/// The constraint's trackers that exist, in its order.
std::vector<int> ExistingTrackers(MrvI& scene, int c) {
  std::vector<int> found;
  // Entries without a tracker are skipped, so positions here are not row numbers: with three
  // entries whose second has no tracker, the third lands at position 1.
  for (int i = 0; i < int(TrackerIds(scene, c).size()); ++i)
    if (const int t = AdvCns(scene).ConstraintTracker(c, i); t >= 0) found.push_back(t);
  return found;
}

// Flashes the row's tracker, or with Shift held makes it the whole tracker selection. The row is
// checked against the scene's list, not the displayed one, and an entry without a tracker does
// nothing.
void ClickRow(MrvI& scene, HWND panel, int row) {
  const int c = AdvCnsPanel::CurrentConstraintOf(panel);
  if (c < 0 || row < 0 || row >= int(TrackerIds(scene, c).size())) return;
  const int t = AdvCns(scene).ConstraintTracker(c, row);
  if (t < 0) return;
  if (IsKeyDown(VK_SHIFT)) {
    Db(scene).Begin();
    // Clearing and selecting share one undo step, so a single undo brings back the earlier
    // selection.
    Trackers(scene).ClearTkSelection();
    Trackers(scene).SetTkSelected(t, true);
    Db(scene).Accept(Translate("Select a constraint tracker."));
    Windows(scene).RedrawAll();
  } else {
    Flash(scene, {t});
  }
}

void RemoveRow(MrvI& scene, HWND panel, int row) {
  const int c = AdvCnsPanel::CurrentConstraintOf(panel);
  if (c < 0 || row < 0 || row >= int(TrackerIds(scene, c).size())) return;
  const auto ids = TrackerIds(scene, c);
  // Copied out of the span before the deletion below changes the list it looks into.
  const Ruid id = ids[row];
  if (id == 0) return;
  // The row names a tracker; its first entry goes, should the list hold it twice.
  const int first = int(std::ranges::find(ids, id) - ids.begin());
  Db(scene).Begin();
  // With ids 5, 8, 5, deleting row 2 finds 5 first at entry 0 and leaves 8, 5. The search can't
  // fail, since the id was read from the same list.
  Db(scene).Delete(1, ADVCNS, c, ADVCNS_TRACKERS, first);
  Db(scene).Accept(Translate("Removed tracker from constraint."));
  Windows(scene).RedrawAll();
}

// Adds the selected trackers all together or not at all, in the order AdvCnsSelectedTrackerIds
// gives, because the kind reads them by position.
void AddSelected(MrvI& scene, HWND panel) {
  Scene& db = Db(scene);
  const int c = AdvCnsPanel::CurrentConstraintOf(panel);
  if (c < 0) return;
  const AdvCnsDescription* kind = FindAdvCnsDescription(db.GetS(ADVCNS, c, ADVCNS_KIND));
  if (!kind) return;
  const std::vector<Ruid> ids = AdvCnsSelectedTrackerIds(scene);
  // Tested before Begin, so the message appears with no undo step open.
  if (ids.empty()) {
    ShowMessage(MessageIconKind::Logo, "Moravelle",
                Translate("Select trackers to be added to this constraint before clicking this button."));
    return;
  }
  db.Begin();
  // The size is read again on each pass because the insertions change it. With a limit of 4 and 3
  // trackers held, adding two new ones inserts the first, then finds 4 and cancels, which leaves
  // the original 3.
  for (const Ruid id : ids) {
    // The limit comes first: a full constraint refuses even trackers it already holds.
    if (int(TrackerIds(scene, c).size()) >= kind->MaxTrackers()) {
      ShowStatus(Translate("Too many trackers for this constraint, operation canceled."));
      MessageBeep();
      db.Cancel();
      Windows(scene).RedrawAll();
      return;
    }
    AdvCns(scene).InsertTracker(c, id, -1);
  }
  db.Accept(Translate("Added trackers to constraint."));
  Windows(scene).RedrawAll();
}

// Deletes each nonzero entry within one undo step; like RemoveRow, it leaves entries of 0 alone.
void RemoveAll(MrvI& scene, HWND panel) {
  const int c = AdvCnsPanel::CurrentConstraintOf(panel);
  if (c < 0) return;
  Db(scene).Begin();
  // Runs from the end, so a deletion moves no entry still to be visited. Ids 4, 0, 6 lose entry 2,
  // then entry 0, and the 0 remains.
  for (int i = int(TrackerIds(scene, c).size()) - 1; i >= 0; --i)
    if (TrackerIds(scene, c)[i] != 0) Db(scene).Delete(1, ADVCNS, c, ADVCNS_TRACKERS, i);
  Db(scene).Accept(Translate("Removed all trackers from constraint."));
  Windows(scene).RedrawAll();
}

// Replaces the tracker selection with the constraint's existing trackers. If there are none, the
// step still clears the selection.
void SelectAll(MrvI& scene, HWND panel) {
  const int c = AdvCnsPanel::CurrentConstraintOf(panel);
  if (c < 0) return;
  Db(scene).Begin();
  Trackers(scene).ClearTkSelection();
  for (const int t : ExistingTrackers(scene, c)) Trackers(scene).SetTkSelected(t, true);
  Db(scene).Accept(Translate("Selected the constraint's trackers."));
  Windows(scene).RedrawAll();
}

void Colorize(MrvI& scene, HWND panel) {
  Scene& db = Db(scene);
  const int c = AdvCnsPanel::CurrentConstraintOf(panel);
  if (c < 0) return;
  // While it flashes, the colour it is drawn in at that moment.
  int color = db.Get<int>(ADVCNS, c, ADVCNS_COLOR);
  if (c == AdvCns(scene).flashConstraint)
    color = int(Prefs().GetColor(Attached<ConstraintFlash>(scene).flashPhase ? UiColor::FlashOn : UiColor::FlashOff));
  // Only one of the two colours is written: with TAFFY_ALT_COLORS set, TRACKER_COLOR keeps its
  // value, otherwise TRACKER_ALTCOLOR does.
  const int attribute = (UiState(scene).taffy_flags & TAFFY_ALT_COLORS) ? TRACKER_ALTCOLOR : TRACKER_COLOR;
  db.Begin();
  for (const int t : ExistingTrackers(scene, c)) db.Put(color, TRACKER, t, attribute);
  db.Accept(Translate("Colorize the constraint's trackers."));
  Windows(scene).RedrawAll();
}

// Builds a row's tooltip when the list asks for it, so the error is worked out at that moment and
// not at each refresh.
void RowTooltip(MrvI& scene, HWND sub, HWND panel, int row) {
  const int c = AdvCnsPanel::CurrentConstraintOf(panel);
  Lister* list = Widget::Find<Lister>(sub, IDC_ADVCNS_TRK_LIST);
  // The row must exist both in the displayed list, whose item is written below, and in the scene's
  // list, which supplies the tracker.
  if (c < 0 || !list || row < 0 || row >= list->Count() || row >= int(TrackerIds(scene, c).size())) return;
  const int t = AdvCns(scene).ConstraintTracker(c, row);
  const AdvCnsDescription* kind = FindAdvCnsDescription(Db(scene).GetS(ADVCNS, c, ADVCNS_KIND));
  if (t < 0 || !kind) return;
  std::string tip, error;
  kind->TrackerHelp(tip);
  // Text left in error is what selects the longer form: the kind's help, a line such as "Tk1
  // error: 0.5", a blank line, then the list help. Without it a space joins the two helps.
  kind->TrackerInfo(scene, c, t, error);
  if (!error.empty())
    tip += "\r" + Db(scene).GetS(TRACKER, t, TRACKER_NAME) + " error: " + error + "\r \r";
  else
    tip += " ";
  list->items[row].tooltip = tip + Translate(kListHelp);
}

}  // namespace

// The order matters to AddSelected, which inserts the ids as they come.
std::vector<Ruid> AdvCnsSelectedTrackerIds(MrvI& scene) {
  const std::vector<int> selected = Trackers(scene).SelectedTrackers();
  std::vector<Ruid> all;
  for (const int t : selected) all.push_back(Db(scene).Get<Ruid>(TRACKER, t, TRACKER_RUID));
  std::vector<Ruid> ids;
  // The recorded order may hold ids that are no longer selected or that repeat, so both are
  // filtered out. With A, B, C selected and the order C, X, A, C, this pass yields C, A.
  for (const Ruid id : Trackers(scene).GetTkSelectionOrder())
    if (std::ranges::find(all, id) != all.end() && std::ranges::find(ids, id) == ids.end()) ids.push_back(id);
  // Adds the selected trackers that the recorded order lacks; in the example above B follows,
  // giving C, A, B.
  for (const Ruid id : all)
    if (std::ranges::find(ids, id) == ids.end()) ids.push_back(id);
  return ids;
}

AdvCnsTrackerPan::AdvCnsTrackerPan(MrvI& owner, HWND constraintsPanel) : AdvCnsSubPan(owner, constraintsPanel) {
  using enum RelativeLayout::Side;
  using Stretch = RelativeLayout::Stretch;
  caption = Add<Label>(Translate("Constrained Trackers"));
  caption->SetControlId(IDC_ADVCNS_TRK_CAPTION);
  rows->Append(caption, RelativeLayout::Position::TopLeft, Stretch::Horizontal);
  AddList(IDC_ADVCNS_TRK_LIST);
  // Each button goes below the previous control, so the order of the calls is the order on screen.
  const auto button = [&](int id, const char* text, const char* help) {
    auto* made = Add<PushButton>(Translate(text));
    made->SetControlId(id);
    made->SetToolTip(Translate(help), help);
    rows->Add(made, Below, Stretch::Horizontal);
    return made;
  };
  addButton = button(IDC_ADVCNS_TRK_ADD, "+Trackers", kAddHelp);
  selectButton = button(IDC_ADVCNS_TRK_SELECT, "Select", kSelectHelp);
  colorizeButton = button(IDC_ADVCNS_TRK_COLORIZE, "Colorize", kColorizeHelp);

  // A local name that the lambdas can capture, as a member can't be captured by name. They hold
  // the MrvI itself by reference, so it must outlive these connections.
  MrvI& scene = owner;
  const HWND sub = window, panel = constraintsPanel;
  Connect(list, &Lister::Clicked, [&scene, panel, list = list](int row) {
    // Gives the list the keyboard, which the Delete key needs to reach it.
    list->SetFocus();
    ClickRow(scene, panel, row);
  });
  Connect(list, &Lister::DoubleClicked, [&scene, panel](int row) { ClickRow(scene, panel, row); });
  Connect(list, &Lister::RequestDeletion, [&scene, panel](int row) { RemoveRow(scene, panel, row); });
  Connect(list, &Lister::Swapped, [&scene, panel](int from, int to) {
    const int c = AdvCnsPanel::CurrentConstraintOf(panel);
    if (c < 0) return;
    Db(scene).Continue(Translate("Reordered constraint trackers."));
    // Row numbers serve directly as entry numbers here, because Refresh makes one row for each
    // stored id.
    AdvCns(scene).MoveTracker(c, from, to);
    Db(scene).Accept(Translate("Reordered constraint trackers."));
    Windows(scene).RedrawAll();
  });
  Connect(list, &Lister::UpdateTooltip, [&scene, sub, panel](int row) { RowTooltip(scene, sub, panel, row); });
  PushButton* add = addButton;
  Connect(add, &PushButton::Clicked, [&scene, panel] { AddSelected(scene, panel); });
  Connect(add, &PushButton::RightClicked, [&scene, panel] { RemoveAll(scene, panel); });
  PushButton* select = selectButton;
  Connect(select, &PushButton::Clicked, [&scene, panel] { SelectAll(scene, panel); });
  // Only flashes; the selecting is tied to Clicked through SelectAll.
  const auto flashAll = [&scene, panel] {
    const int c = AdvCnsPanel::CurrentConstraintOf(panel);
    if (c >= 0) Flash(scene, ExistingTrackers(scene, c));
  };
  Connect(select, &PushButton::DoubleClicked, flashAll);
  Connect(select, &PushButton::RightClicked, flashAll);
  Connect(colorizeButton, &PushButton::Clicked, [&scene, panel] { Colorize(scene, panel); });
  // Comes last, so that the size covers the caption, the list and all three buttons.
  FitToLayout();
}

// Rebuilds the rows from the scene. The list and buttons are enabled again on the way out, since
// an earlier call without a constraint may have disabled them.
void AdvCnsTrackerPan::Refresh() {
  const int c = AdvCnsPanel::CurrentConstraintOf(panel);
  PushButton* const buttons[] = {addButton, selectButton, colorizeButton};
  if (c < 0) {
    list->SetItemRecords({});
    list->SetEnabled(false);
    for (PushButton* button : buttons) button->SetEnabled(false);
    return;
  }
  std::string help;
  // An unknown kind leaves the help empty, and the tooltip then holds just the list help.
  if (const AdvCnsDescription* kind = FindAdvCnsDescription(Db(scene).GetS(ADVCNS, c, ADVCNS_KIND)))
    kind->TrackerHelp(help);
  list->SetToolTip(help + " " + Translate(kListHelp));
  std::vector<Lister::Item> rows;
  for (int i = 0; i < int(TrackerIds(scene, c).size()); ++i) {
    const int t = AdvCns(scene).ConstraintTracker(c, i);
    // An entry without a tracker gets a blank row and is not skipped. That keeps row and entry
    // numbers equal, which ClickRow, RemoveRow and the reordering rely on.
    rows.emplace_back(t >= 0 ? Db(scene).GetS(TRACKER, t, TRACKER_NAME) : std::string());
  }
  list->SetItemRecords(std::move(rows));
  list->SetEnabled(true);
  for (PushButton* button : buttons) button->SetEnabled(true);
}
