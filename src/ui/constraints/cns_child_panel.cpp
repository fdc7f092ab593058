// The selected constraint's child constraints: the other constraints whose results feed it, such as the lines that an
// intersects-at-point constraint makes meet. The drop-down offers the listed object's constraints, those that can't
// be added dimmed; the list reorders by dragging, shortens with the Delete key and jumps to a child on a double-click.
#include <algorithm>
#include <string>
#include <vector>

#include "core/language/language.h"
#include "core/platform/ids/constraints_control_ids.h"
#include "core/platform/window.h"
#include "engine/constraints/cns_description.h"
#include "engine/constraints/cns_edit.h"
#include "scene/items/attributes/constraint.h"
#include "scene/items/other_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_windows.h"
#include "ui/constraints/cns_panel.h"
#include "ui/constraints/cns_sub_panels.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/label.h"
#include "widgets/dialogs/message.h"
#include "widgets/layout/relative_layout.h"
#include "widgets/lists/lister.h"

namespace {

// Shows and edits the current constraint's list of child ids. The panel window supplies the
// current constraint each time, so nothing here stores it. Refresh rebuilds the drop-down and the
// list from the scene database; the handlers connected in the constructor turn a picked entry or a
// list row back into a constraint, edit the database and call RedrawAll. This relies on positions:
// a list row is the child's index in the stored list, and a drop-down entry is the constraint's
// index on the listed object plus one.
const char* const kListHelp =
    "Double-click a child constraint to select it. Drag a child constraint to reorder them. The Delete key in this "
    "list will remove the selected child constraint from this constraint.";

const char* const kOfferHelp =
    "Select one of your existing constraints in this list to add it to the child-constraint list of the selected "
    "constraint. Entries starting with '--' can't be added, because they are already children, are an incompatible "
    "type, or are the parent constraint.";

// The span is a view that owns nothing, so fetch it again after an edit instead of keeping it
// across one.
std::span<const Ruid> ChildIds(MrvI& scene, int c) { return Db(scene).List<Ruid>(ADVCNS, c, ADVCNS_CHILDREN); }

std::string ItemText(MrvI& scene, int c) {
  return Db(scene).GetS(ADVCNS, c, ADVCNS_NAME) + " (" + Db(scene).GetS(ADVCNS, c, ADVCNS_KIND) + ")";
}

/// Whether `candidate` may not become a child of `parent`: itself, already a child, or a result the parent can't take.
bool Refused(MrvI& scene, int parent, int candidate) {
  if (candidate < 0 || candidate == parent) return true;
  const auto children = ChildIds(scene, parent);
  if (std::ranges::find(children, AdvCns(scene).ConstraintRuid(candidate)) != children.end()) return true;
  const AdvCnsDescription* kind = FindAdvCnsDescription(Db(scene).GetS(ADVCNS, parent, ADVCNS_KIND));
  const AdvCnsDescription* childKind = FindAdvCnsDescription(Db(scene).GetS(ADVCNS, candidate, ADVCNS_KIND));
  const int n = int(children.size());
  // A child kind without a description is passed as result type -1. With two children already
  // present, the call passes 2 and 3.
  return kind && !kind->AcceptsChildType(childKind ? childKind->ResultType() : -1, n, n + 1);
}

// Entry 0 is the prompt, so items below 1 do nothing and entry 3 stands for the object's
// constraint 2.
void AddChild(MrvI& scene, HWND sub, HWND panel, int item) {
  const int parent = AdvCnsPanel::CurrentConstraintOf(panel);
  const int object = AdvCnsListedObject(scene);
  Boxer* box = Boxer::Find(sub, IDC_ADVCNS_CHILD_ADD);
  if (parent < 0 || object < 0 || item < 1) return;
  const int child = AdvCns(scene).ObjConstraint(object, item - 1);
  if (child >= 0) {
    const std::string refusal = AddChildConstraint(scene, parent, child);
    Windows(scene).RedrawAll();
    if (!refusal.empty()) ShowMessage(MessageIconKind::Logo, "Moravelle", Translate(refusal));
  }
  // The redraw and the message come before this line, so the window is checked again before the
  // box found earlier is touched.
  if (IsWindow(sub) && box) box->SetCurrent(0);
}

// The row comes from the displayed list, so it is checked against the stored children before it is
// used as an index.
void RemoveRow(MrvI& scene, HWND panel, int row) {
  const int parent = AdvCnsPanel::CurrentConstraintOf(panel);
  if (parent < 0 || row < 0 || row >= int(ChildIds(scene, parent).size())) return;
  const auto children = ChildIds(scene, parent);
  if (children[row] == 0) return;
  // The row names a child; its first entry goes, should the list hold it twice.
  const int first = int(std::ranges::find(children, children[row]) - children.begin());
  Db(scene).Begin();
  Db(scene).Delete(1, ADVCNS, parent, ADVCNS_CHILDREN, first);
  Db(scene).Accept(Translate("Remove child constraint"));
  Windows(scene).RedrawAll();
}

void RowTooltip(MrvI& scene, HWND sub, HWND panel, int row) {
  const int parent = AdvCnsPanel::CurrentConstraintOf(panel);
  Lister* list = Widget::Find<Lister>(sub, IDC_ADVCNS_CHILD_LIST);
  // The row must exist both in the widget, whose item is written below, and in the database, where
  // the child is looked up; the two counts can differ until the next Refresh.
  if (parent < 0 || !list || row < 0 || row >= list->Count() || row >= int(ChildIds(scene, parent).size())) return;
  const int child = AdvCns(scene).ConstraintChild(parent, row);
  const AdvCnsDescription* kind = FindAdvCnsDescription(Db(scene).GetS(ADVCNS, parent, ADVCNS_KIND));
  if (child < 0 || !kind) return;
  std::string tip, error;
  kind->ChildHelp(tip);
  // ChildInfo reports through `error`; when that stays empty, only a space separates the kind's
  // help from the general list help.
  kind->ChildInfo(scene, parent, child, error);
  if (!error.empty())
    tip += "\r" + Db(scene).GetS(ADVCNS, child, ADVCNS_NAME) + " error: " + error + "\r \r";
  else
    tip += " ";
  list->items[row].tooltip = tip + Translate(kListHelp);
}

}  // namespace

AdvCnsChildPan::AdvCnsChildPan(MrvI& owner, HWND constraintsPanel) : AdvCnsSubPan(owner, constraintsPanel) {
  offer = Add<Boxer>();
  offer->SetControlId(IDC_ADVCNS_CHILD_ADD);
  offer->minSize.y = 4 * Unit() / 3;
  offer->SetToolTip(Translate(kOfferHelp), kOfferHelp);
  rows->Append(offer, RelativeLayout::Position::TopLeft);
  caption = Add<Label>(Translate("Child Constraints:"));
  caption->SetControlId(IDC_ADVCNS_CHILD_CAPTION);
  rows->Add(caption, RelativeLayout::Side::Below, RelativeLayout::Stretch::Horizontal);
  AddList(IDC_ADVCNS_CHILD_LIST);

  MrvI& scene = owner;
  // The handlers capture window handles and look up the current constraint when they run, so they
  // act on the selection of that moment, not the one at construction.
  const HWND sub = window, panel = constraintsPanel;
  Connect(offer, &Boxer::CurrentChanged, [&scene, sub, panel](int item) { AddChild(scene, sub, panel, item); });
  Connect(list, &Lister::Clicked, [&scene, list = list](int) {
    // Keyboard input goes to the focused window, so a click has to give the list focus before the
    // Delete key can reach it.
    list->SetFocus();
    Windows(scene).RedrawAll();
  });
  Connect(list, &Lister::DoubleClicked, [&scene, panel](int row) {
    const int parent = AdvCnsPanel::CurrentConstraintOf(panel);
    if (parent < 0) return;
    if (const int child = AdvCns(scene).ConstraintChild(parent, row); child >= 0)
      if (AdvCnsPanel* owner = AdvCnsPanel::Of(panel)) owner->SelectConstraint(child);
  });
  Connect(list, &Lister::RequestDeletion, [&scene, panel](int row) { RemoveRow(scene, panel, row); });
  Connect(list, &Lister::Swapped, [&scene, panel](int from, int to) {
    const int parent = AdvCnsPanel::CurrentConstraintOf(panel);
    if (parent < 0) return;
    Db(scene).Continue(Translate("Reordered child constraints."));
    AdvCns(scene).MoveChild(parent, from, to);
    Db(scene).Accept(Translate("Reordered child constraints."));
    Windows(scene).RedrawAll();
  });
  Connect(list, &Lister::UpdateTooltip, [&scene, sub, panel](int row) { RowTooltip(scene, sub, panel, row); });
  FitToLayout();
}

// With no current constraint, the offer and the list keep their previous contents and enabled
// state.
void AdvCnsChildPan::Refresh() {
  const int parent = AdvCnsPanel::CurrentConstraintOf(panel);
  Boxer* box = offer;
  if (parent < 0) return;
  std::string help;
  if (const AdvCnsDescription* kind = FindAdvCnsDescription(Db(scene).GetS(ADVCNS, parent, ADVCNS_KIND)))
    kind->ChildHelp(help);
  list->SetToolTip(help + " " + Translate(kListHelp));

  std::vector<MenuWidgetItem> items{MenuWidgetItem(Translate("Add a child constraint..."))};
  const int object = AdvCnsListedObject(scene);
  const int count = object >= 0 ? AdvCns(scene).ObjConstraintCount(object) : 0;
  for (int i = 0; i < count; ++i) {
    const int v = AdvCns(scene).ObjConstraint(object, i);
    // An unresolved constraint still gets an entry, blank and dimmed because Refused rejects
    // negative indices. Skipping it would shift later entries and make AddChild pick the wrong
    // constraint.
    MenuWidgetItem item(v >= 0 ? ItemText(scene, v) : std::string());
    item.enabled = !Refused(scene, parent, v);
    items.push_back(std::move(item));
  }
  box->SetEnabled(true);
  box->SetItems(std::move(items), 0);
  // New entries don't repaint the box, and its face goes back from the child just added to the offer.
  box->Repaint();

  // This local vector hides the layout member of the same name that the constructor fills.
  std::vector<Lister::Item> rows;
  for (int j = 0; j < int(ChildIds(scene, parent).size()); ++j) {
    const int k = AdvCns(scene).ConstraintChild(parent, j);
    Lister::Item row(k >= 0 ? ItemText(scene, k) : std::string("???"));
    row.enabled = k < 0 || Db(scene).Get<int>(ADVCNS, k, ADVCNS_ENABLE) != 0;
    rows.push_back(std::move(row));
  }
  list->SetItemRecords(std::move(rows));
  list->SetEnabled(true);
}
