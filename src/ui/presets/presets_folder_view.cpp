/*
 * Builds and drives a navigable tree of workflow presets. BuildTreeNodes turns the children of the
 * shown root into nodes through MakeNode, and ShowNodes hands them to the tree widget. Nodes are
 * replaced at each rebuild, so selection and expansion are first read out as sets of preset uids
 * and then laid onto the new nodes. Opening a preset or going to a parent records a uid in the
 * history and then calls SetRootPreset, while back and forward only move the position within that
 * history.
 */
#include "ui/presets/presets_folder_view.h"

#include <algorithm>

#include "core/language/language.h"
#include "core/platform/application.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/input.h"
#include "core/prefs/preset_store.h"
#include "core/prefs/wf_preset.h"
#include "ui/presets/folder_view_texts.h"
#include "ui/presets/project_values.h"
#include "widgets/controls/editor.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/dialogs/message.h"
#include "widgets/dialogs/multi_input_dialog.h"
#include "widgets/layout/relative_layout.h"
#include "widgets/list_text.h"
#include "widgets/lists/folder_icon.h"
#include "widgets/paint/painter.h"

namespace {

constexpr char kLockMark[] = " \xF0\x9F\x94\x92 ";

/// A preset's folder icon: its colour (PresetIconColor), outlined to suit the interface's background.
class PresetFolderIconRenderer : public FolderIconRenderer {
 public:
  explicit PresetFolderIconRenderer(Color fill)
      : FolderIconRenderer(fill, OutlineFor(fill, ThemeColor(UiColor::UIBackground))) {}
};

bool Shift() { return IsKeyDown(VK_SHIFT); }

// Nodes that stand for no preset are skipped. With `resolved` a link gives its target, which suits
// reporting and copying; without it the link itself is returned, which deletion needs so that the
// target is left alone.
std::vector<WFPreset*> Presets(const TreeWidget::Nodes& nodes, bool resolved) {
  std::vector<WFPreset*> presets;
  for (const TreeWidget::NodePtr& node : nodes)
    if (WFPreset* preset = PresetOf(node)) presets.push_back(resolved ? LinkResolved(preset) : preset);
  return presets;
}

void Warn(const std::string& title, const std::string& text) { ShowMessage(MessageIconKind::Exclamation, title, text); }

}  // namespace

// The library test comes first, so a preset that passes both tests gets the library colour. Other
// presets get an even mix of two theme colours, made fully opaque.
Color PresetIconColor(const WFPreset& preset) {
  if (IsLibrary(preset)) return Color::FromPacked(PackColor(220, 180, 20));
  if (IsProject(preset)) return Color::FromPacked(PackColor(35, 180, 75));
  return ThemeColor(UiColor::ListboxBackground).Mixed(ThemeColor(UiColor::UIText), 0.5f).WithAlpha(1);
}

// The view.

WorkflowPresetsFolderView::WorkflowPresetsFolderView(MrvI& owner, Widget* host)
    : Widget(host), scene(owner), popup(this) {
  using enum RelativeLayout::Side;
  RelativeLayout* layout = InstallRelativeLayout(this);
  layout->SetMargins(0);
  back = Add<GlyphButton<NavLeftArrow>>();
  forward = Add<GlyphButton<NavRightArrow>>();
  parent = Add<GlyphButton<NavUpArrow>>();
  back->SetToolTip(FolderViewText("Go back"));
  forward->SetToolTip(FolderViewText("Go forward"));
  parent->SetToolTip(FolderViewText("Go to the parent preset. Right-click to show all presets again"));
  // No root is set yet; ShowRoot enables the buttons that apply once it has one.
  for (PushButton* button : {back, forward, parent}) button->SetEnabled(false);
  pathField = Add<Editor>(FolderViewText("All presets"));
  pathField->SetEnabled(false);
  tree = Add<WorkflowPresetsTreeWidget>();
  layout->Append(back, RelativeLayout::Position::TopLeft);
  layout->AddRelativeTo(forward, RightOf, RelativeLayout::Align::Auto, 0);
  layout->AddRelativeTo(parent, RightOf, RelativeLayout::Align::Auto, 0);
  // The tree is placed against the back button and the path field against the tree, so each is
  // added after the widget it refers to.
  layout->AddRelativeTo(tree, Below, RelativeLayout::Align::Left, -1, back, RelativeLayout::Stretch::Both);
  // The path sits on the tree, flush with its right edge, and reaches left as far as the parent button.
  layout->AddRelativeTo(pathField, Above, RelativeLayout::Align::Right, -1, tree, RelativeLayout::Stretch::Horizontal);

  Connect(tree, &TreeWidget::Selected,
          [this](const TreeWidget::Nodes& nodes) { Emit(&SelectionChanged, Presets(nodes, true)); });
  Connect(tree, &TreeWidget::RightClicked, [this](const TreeWidget::Nodes& nodes) { ShowPresetsPopupMenu(nodes); });
  Connect(tree, &TreeWidget::RequestDeletion, [this](const TreeWidget::Nodes& nodes) { DeleteNodes(nodes); });
  // Makes the preset the new root. A link leads to its target, and a preset without children is
  // not entered. The uid is pushed first because SetRootPreset sets the back and forward buttons
  // from the history.
  Connect(tree, &TreeWidget::DoubleClicked, [this](const TreeWidget::NodePtr& node) {
    WFPreset* preset = LinkResolved(PresetOf(node));
    if (!preset || preset->ChildCount() == 0) return;
    PushHistory(preset->Uid());
    SetRootPreset(preset);
  });
  Connect(tree, &TreeWidget::Expanded, [this](const TreeWidget::NodePtr& node) { Emit(&Expanded, PresetOf(node)); });
  Connect(tree, &TreeWidget::Collapsed, [this](const TreeWidget::NodePtr& node) { Emit(&Collapsed, PresetOf(node)); });
  Connect(tree, &Lister::UpdateTooltip, [this](int row) { ShowTooltip(row); });
  Connect(
      tree, &WorkflowPresetsTreeWidget::Drop,
      [this](const std::vector<WFPreset*>& dragged, WFPreset* target, int index) { OnDrop(dragged, target, index); });
  Connect(parent, &PushButton::Clicked, [this] { GoToParent(Shift()); });
  // A right-click does the same as a click with Shift held: it goes straight to the store's root.
  Connect(parent, &PushButton::RightClicked, [this] { GoToParent(true); });
  Connect(back, &PushButton::Clicked, [this] { GoBack(); });
  Connect(forward, &PushButton::Clicked, [this] { GoForward(); });
}

// Works recursively. The node keeps `preset`, while `shown` (the target of a link that resolves)
// supplies the children, the colour, the lock and the origin path. So selecting or deleting the
// row concerns the link, but what lies below it is the target's content.
TreeWidget::NodePtr WorkflowPresetsFolderView::MakeNode(WFPreset* preset, std::vector<const WFPreset*>& inside) {
  auto node = std::make_shared<PresetNode>(preset);
  WFPreset* shown = preset;
  bool leaf = false;
  if (preset->IsLink()) {
    if (WFPreset* target = preset->ResolveLink()) {
      shown = target;
      // A link to a preset this node already lies inside would repeat that preset without end: it stays a leaf.
      leaf = std::ranges::find(inside, target) != inside.end();
      // Climbs to the ancestor directly below the store's root, whose name goes in brackets behind
      // the target's. For a target Blur in folder Effects of library Studio the row reads "Blur
      // (Studio)".
      const WFPreset* library = target;
      while (library->Parent() && !library->Parent()->IsRoot()) library = library->Parent();
      node->text = target->Name() + " (" + library->Name() + ")";
      node->fontWeight = FontSpec::kItalic;
    } else {
      // A link without a target keeps its own name, and `shown` stays the link itself.
      node->text = preset->Name();
    }
  } else {
    node->text = preset->Name();
  }
  if (!leaf) {
    // The push and the pop must stay paired, so that `inside` holds just the chain above the
    // current node. Two sibling links to one preset then both show its children, and only a link
    // back into its own chain is cut. If root R has a link to R, the link opens once, with R
    // pushed, and the same link found inside it becomes a leaf.
    inside.push_back(shown);
    for (int child = 0; child < shown->ChildCount(); ++child)
      node->children.push_back(MakeNode(&shown->Child(child), inside));
    inside.pop_back();
  }
  node->expandable = !node->children.empty();
  // Only the current scene and user presets show the project they came from, and only when a path
  // is stored.
  if (shown == CurrentPreset(WFSRC_SCENE) || shown == CurrentPreset(WFSRC_USER)) {
    const std::string path = shown->GetStringValue(kProjectPath).value_or("");
    if (!path.empty()) node->detail = "(" + FolderViewText("Originated from") + " " + path + ")";
  }
  if (shown->IsLocked()) {
    node->enabled = false;
    // Only the top of a locked branch is marked: the preset must have its own lock and its parent
    // must not be locked, unless that parent is the root. A locked folder inside a locked library
    // is greyed but gets no mark.
    const bool topmost =
        shown->HasOwnLock() && (!shown->Parent() || !shown->Parent()->IsLocked() || shown->Parent()->IsRoot());
    if (topmost) node->text += kLockMark;
  }
  node->icon = std::make_shared<PresetFolderIconRenderer>(PresetIconColor(*shown));
  return node;
}

TreeWidget::Nodes WorkflowPresetsFolderView::BuildTreeNodes(const PresetUids& selected, const PresetUids& expanded) {
  WFPreset* sceneCurrent = CurrentPreset(WFSRC_SCENE);
  // Looked up again at each build, so that sceneProject follows a change of the scene's current
  // preset or of its project path.
  sceneProject =
      sceneCurrent ? PresetStore().FindByPath(sceneCurrent->GetStringValue(kProjectPath).value_or("")) : nullptr;
  TreeWidget::Nodes nodes;
  WFPreset& shown = root ? *root : PresetStore().Root();
  // Starts empty, without the shown root, so a link to that root is still opened one level deep.
  std::vector<const WFPreset*> inside;
  for (int child = 0; child < shown.ChildCount(); ++child) {
    TreeWidget::NodePtr node = MakeNode(&shown.Child(child), inside);
    // Top-level rows count as expandable even without children, unlike the deeper ones.
    // GetExpandedPresets skips nodes that are not expandable, so an empty library can keep its
    // expanded state.
    node->expandable = true;
    nodes.push_back(node);
  }
  for (const TreeWidget::NodePtr& node : nodes)
    TreeWidget::ForEachNode(node, [&](const TreeWidget::NodePtr& each) {
      // Matching goes by uid because the nodes are new. A preset that appears more than once, say
      // below a link and in its own library, is selected and expanded in each place.
      const int64_t uid = PresetOf(each) ? PresetOf(each)->Uid() : 0;
      each->selected = selected.contains(uid);
      each->expanded = expanded.contains(uid);
    });
  return nodes;
}

// Both sets are read from the old nodes before ShowNodes replaces them.
TreeWidget::Nodes WorkflowPresetsFolderView::RebuildNodes() {
  return BuildTreeNodes(GetSelectedPresets(), GetExpandedPresets());
}

void WorkflowPresetsFolderView::Rebuild(const PresetUids& selected, const PresetUids& expanded) {
  ShowNodes(BuildTreeNodes(selected, expanded));
}

void WorkflowPresetsFolderView::ShowNodes(TreeWidget::Nodes nodes) {
  tree->roots = std::move(nodes);
  tree->RebuildRows();
  // A current index beyond the new rows, or on a row that is no longer selected, would point at
  // the wrong preset.
  if (tree->current >= int(tree->rows.size()) || (tree->current >= 0 && !tree->items[size_t(tree->current)].selected))
    tree->current = -1;
}

// Must run after each change of root or history. With three entries and position 1 both back and
// forward are enabled; at position 2 only back is.
void WorkflowPresetsFolderView::UpdateButtons() {
  parent->SetEnabled(root && root->Parent());
  back->SetEnabled(!history.empty() && historyPosition > 0);
  forward->SetEnabled(!history.empty() && historyPosition < int(history.size()) - 1);
}

// Null stands for the store's root. Except for the first root, nothing is added to the history
// here, so callers that navigate push the uid themselves.
void WorkflowPresetsFolderView::ShowRoot(WFPreset* shown, const PresetUids& selected, const PresetUids& expanded) {
  if (!shown) shown = &PresetStore().Root();
  // The same root with nothing to select is taken as no change, and `expanded` is then ignored. A
  // caller that wants the rows rebuilt for an unchanged root passes a selection or calls Refresh.
  if (shown == root && selected.empty()) return;
  // A null root marks the first showing; its uid becomes entry 0, which back can return to. This
  // has to be tested before root is assigned.
  if (!root) PushHistory(shown->Uid());
  // BuildTreeNodes reads root, so it is set before the rebuild.
  root = shown;
  Rebuild(selected, expanded);
  pathField->SetText(root->Parent() ? PresetPathText(*root) : FolderViewText("All presets"));
  UpdateButtons();
}

// A null preset leaves the view as it is, unlike in ShowRoot. The selection is reported afterwards
// because selected presets outside the new root have no node any more.
void WorkflowPresetsFolderView::SetRootPreset(WFPreset* shown) {
  if (!shown) return;
  const PresetUids selected = GetSelectedPresets();
  PresetUids expanded = GetExpandedPresets();
  // When going up one level, the folder just left is opened, so its content stays in sight.
  if (root && root->Parent() == shown) expanded.insert(root->Uid());
  ShowRoot(shown, selected, expanded);
  UpdateButtons();
  tree->Invalidate();
  // Every selected node counts, also one under a collapsed parent.
  std::vector<WFPreset*> still;
  for (const TreeWidget::NodePtr& node : tree->roots)
    TreeWidget::ForEachNode(node, [&](const TreeWidget::NodePtr& each) {
      if (each->selected)
        if (WFPreset* preset = PresetOf(each)) still.push_back(preset);
    });
  Emit(&SelectionChanged, still);
}

void WorkflowPresetsFolderView::Refresh() { ShowNodes(RebuildNodes()); }

// The list items hold the live selection of the visible rows, so it is first copied into the
// nodes. Nodes under a collapsed parent have no row and keep their earlier flag. The method is
// const but does write to the nodes, and ShowPreset calls it for that effect alone.
PresetUids WorkflowPresetsFolderView::GetSelectedPresets() const {
  PresetUids uids;
  for (size_t row = 0; row < tree->rows.size() && row < tree->items.size(); ++row)
    tree->rows[row]->selected = tree->items[row].selected;
  for (const TreeWidget::NodePtr& node : tree->roots)
    TreeWidget::ForEachNode(node, [&](const TreeWidget::NodePtr& each) {
      if (each->selected && PresetOf(each)) uids.insert(PresetOf(each)->Uid());
    });
  return uids;
}

PresetUids WorkflowPresetsFolderView::GetExpandedPresets() const {
  PresetUids uids;
  for (const TreeWidget::NodePtr& node : tree->roots)
    TreeWidget::ForEachNode(node, [&](const TreeWidget::NodePtr& each) {
      if (each->expandable && each->expanded && PresetOf(each)) uids.insert(PresetOf(each)->Uid());
    });
  return uids;
}

// Compares the nodes' own presets, so a link is not found by its target. The walk does not stop at
// a match: if the preset appears several times, the last one visited is returned.
TreeWidget::NodePtr WorkflowPresetsFolderView::FindNode(const WFPreset* preset) const {
  TreeWidget::NodePtr found;
  for (const TreeWidget::NodePtr& node : tree->roots)
    TreeWidget::ForEachNode(node, [&](const TreeWidget::NodePtr& each) {
      if (PresetOf(each) == preset) found = each;
    });
  return found;
}

void WorkflowPresetsFolderView::ShowPreset(const WFPreset* preset) {
  GetSelectedPresets();
  if (const TreeWidget::NodePtr node = FindNode(preset)) tree->RevealNode(node, true);
  tree->Invalidate();
  // Reported even when the preset has no node below the present root.
  Emit(&SelectionChanged, std::vector<WFPreset*>{const_cast<WFPreset*>(preset)});
}

// Entries after the position are dropped first, so a new step ends the forward path. With {1, 7,
// 9} at position 1, pushing 4 gives {1, 7, 4} at position 2.
void WorkflowPresetsFolderView::PushHistory(int64_t uid) {
  if (!history.empty() && historyPosition < int(history.size()) - 1) history.resize(size_t(historyPosition + 1));
  ++historyPosition;
  history.push_back(uid);
}

// Moves the position without pushing, so the later entries remain for GoForward.
void WorkflowPresetsFolderView::GoBack() {
  if (history.empty() || historyPosition < 1) return;
  --historyPosition;
  SetRootPreset(PresetStore().FindByUid(history[size_t(historyPosition)]));
  UpdateButtons();
}

void WorkflowPresetsFolderView::GoForward() {
  if (history.empty() || historyPosition >= int(history.size()) - 1) return;
  ++historyPosition;
  SetRootPreset(PresetStore().FindByUid(history[size_t(historyPosition)]));
  UpdateButtons();
}

void WorkflowPresetsFolderView::GoToParent(bool allPresets) {
  WFPreset& master = PresetStore().Root();
  if (allPresets) {
    // Already at the top: pushing here would add a step that changes nothing.
    if (root == &master) return;
    PushHistory(master.Uid());
    return SetRootPreset(&master);
  }
  if (!root || !root->Parent()) return;
  PushHistory(root->Parent()->Uid());
  SetRootPreset(root->Parent());
}

void WorkflowPresetsFolderView::ShowTooltip(int row) {
  if (row < 0 || row >= int(tree->rows.size())) return;
  WFPreset* preset = PresetOf(tree->rows[size_t(row)]);
  if (preset && preset->IsLink()) preset = preset->ResolveLink();
  // Clears the text so that a tooltip set earlier does not stay on the row.
  if (!preset) {
    tree->items[size_t(row)].tooltip.clear();
    return;
  }
  // The first match wins: a project is called a project even if it has a type, and a library with
  // a type shows that type.
  const std::string type = IsProject(*preset)        ? FolderViewText("Project")
                           : !preset->Type().empty() ? preset->Type()
                           : IsLibrary(*preset)      ? FolderViewText("Library")
                                                     : FolderViewText("Folder");
  const WFPreset* library = preset;
  while (library->Parent() && !library->Parent()->IsRoot()) library = library->Parent();
  // A library shows its file name, any other preset the library that holds it. When the climb ends
  // at a preset without a parent, there is no library to name.
  const std::string where = IsLibrary(*preset)  ? preset->GetStringValue("filename").value_or("")
                            : library->Parent() ? library->Name()
                                                : FolderViewText("Unknown");
  tree->items[size_t(row)].tooltip =
      FolderViewText("Name") + " : " + PresetPathText(*preset) + "\r" + FolderViewText("Type") + " : " + type + "\r" +
      (IsLibrary(*preset) ? FolderViewText("Location") : FolderViewText("Library")) + " : " + where + "\r" +
      FolderViewText("Description") + " : " + preset->Description();
}

void WorkflowPresetsFolderView::DeleteNodes(const TreeWidget::Nodes& nodes) {
  if (readOnly) return;
  // Links are passed unresolved, so the link goes and its target stays.
  if (!::DeletePresets(Presets(nodes, false))) MessageBeep();
}

// The expansion is read before DropPresets changes the store, and the target is added to it so
// that the dropped presets are visible. They come back as uids and form the new selection.
void WorkflowPresetsFolderView::OnDrop(const std::vector<WFPreset*>& dragged, WFPreset* target, int index) {
  if (!target) return;
  PresetUids expanded = GetExpandedPresets();
  expanded.insert(target->Uid());
  const PresetUids placed = DropPresets(dragged, *target, index, IsKeyDown(VK_SHIFT), IsKeyDown(VK_CONTROL));
  Rebuild(placed, expanded);
  tree->SetFocus();
  tree->Invalidate();
}

bool WorkflowPresetsFolderView::CopySelectionToClipboard(const TreeWidget::Nodes& nodes) {
  const std::vector<WFPreset*> presets = Presets(nodes, true);
  if (std::string error; !PresetStore().CopyPresetsToClipboard(presets, error)) {
    Warn("FAILURE copying source presets to clipboard", error);
    return false;
  }
  // Only the rows are cleared here; the nodes follow when GetSelectedPresets next copies the rows'
  // state. After a failed copy the selection stays.
  for (Lister::Item& item : tree->items) item.selected = false;
  tree->Invalidate();
  return true;
}

void WorkflowPresetsFolderView::PasteFromClipboard(const TreeWidget::NodePtr& node, int mode) {
  WFPreset* target = PresetOf(node);
  if (!target) return;
  PresetUids expanded = GetExpandedPresets();
  expanded.insert(target->Uid());
  const PresetUids placed = PastePresets(GetClipboardText(), *target, mode);
  // Nothing was placed, so rows, selection and expansion are left alone.
  if (placed.empty()) return;
  Rebuild(placed, expanded);
  tree->Invalidate();
}

void WorkflowPresetsFolderView::ShowPresetsPopupMenu(const TreeWidget::Nodes& nodes) {
  if (readOnly) return;
  popup.SetItems(PopupMenuItems(nodes));
  popup.Show();
}
