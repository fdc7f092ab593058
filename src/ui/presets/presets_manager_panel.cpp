/*
 * Shows the modal preset manager: a preset tree beside either the values of the selected preset or
 * a second tree for moving presets. Edits go to the preset store as named modifications, and the
 * store's Modified signal leads back to OnPresetsModified, which refreshes trees, table and undo
 * buttons. The panel follows its preset by uid as well as by pointer, since the pointer is looked
 * up again after each change. The constructor restores the saved view state and opens a dialog
 * session on the store; the destructor saves the state and keeps or cancels that session.
 */
#include "ui/presets/presets_manager_panel.h"

#include <cmath>
#include <source_location>

#include <nlohmann/json.hpp>

#include "core/language/language.h"
#include "core/os/assertion.h"
#include "core/platform/application.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "core/prefs/wf_preset.h"
#include "ui/presets/presets_folder_view.h"
#include "ui/window/commands.h"
#include "ui/window/features.h"
#include "ui/window/view_state.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/label.h"
#include "widgets/controls/push_button.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/dialogs/message.h"
#include "widgets/dialogs/multi_input_dialog.h"
#include "widgets/layout/containers.h"
#include "widgets/layout/relative_layout.h"
#include "widgets/menus/popup_menu.h"
#include "widgets/paint/painter.h"

namespace {

using enum RelativeLayout::Position;
using enum RelativeLayout::Side;
using Stretch = RelativeLayout::Stretch;
using Align = RelativeLayout::Align;

// Passed as the origin of the modifications this panel commits.
constexpr char kOrigin[] = "WorkflowPresetsManagerPanel";
// The tree's width, in units.
constexpr int kNarrowestTree = 5, kWidestTree = 25;

/// The panel's texts, for the interface languages.
const TipTable kTexts{"Workflow Presets Manager",
                      "Create new library...",
                      "Add existing library...",
                      "Create a new preset library",
                      "Add an existing preset library",
                      "OK",
                      "Cancel",
                      "No selected preset",
                      "Undo",
                      "Redo",
                      "Layout",
                      "Normal",
                      "Organize",
                      "Choose the panel layout. 'Normal' shows presets and their values, 'Organize' provides two "
                      "preset trees for easier drag/drop management",
                      "Add preset library",
                      "ERROR loading source presets",
                      "Delete selected values",
                      "Delete unselected values",
                      "Edit Value"};

// A text without a translation is shown in English, so a string missing from kTexts still appears.
std::string Tr(std::string_view english) {
  std::string text = kTexts.Lookup(english);
  return text.empty() ? std::string(english) : text;
}

// Values of other types are shown in the table, but EditValue refuses them.
bool EditableType(WFValueType type) { return type == WFVT_dbl || type == WFVT_str || type == WFVT_i64; }

// Makes one row per value, in the preset's order, with the value's index as the row's id.
// EditValue and DeleteValues use a row number directly as a value index, so leaving out or sorting
// rows here would make them change the wrong value. Locked presets get a different text colour.
std::vector<TableRow> BuildValueRows(const WFPreset& preset) {
  const Color text = ThemeColor(preset.IsLocked() ? UiColor(71) : UiColor::UIText).WithAlpha(1);
  std::vector<TableRow> rows;
  for (int index = 0; index < preset.ValueCount(); ++index) {
    const WFValue& value = preset.Value(index);
    TableCell name(value.name), shown(value.FormatText(value.Type()));
    for (TableCell* cell : {&name, &shown}) {
      cell->textColor = text;
      cell->tooltip = value.tooltip;
    }
    rows.push_back({{name, shown}, index});
  }
  return rows;
}

}  // namespace

// Reads a saved JSON array of integers; the panel uses it for preset uids and for row numbers.
// Parsing runs without exceptions, and text that is not a valid array gives an empty set. Elements
// that are not numbers are skipped and fractions are cut off: [3, 7.0, "x"] gives {3, 7}.
std::set<int64_t> ParseUidSet(const std::string& text) {
  std::set<int64_t> uids;
  const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
  if (document.is_discarded() || !document.is_array()) return uids;
  for (const nlohmann::json& element : document) {
    if (element.is_number_integer())
      uids.insert(element.get<int64_t>());
    else if (element.is_number_float())
      uids.insert(int64_t(element.get<double>()));
  }
  return uids;
}

// The counterpart of ParseUidSet. The set is sorted and free of duplicates, so 7 and 3 are written
// as [3,7].
std::string UidSetToJson(const std::set<int64_t>& uids) { return nlohmann::json(uids).dump(); }

// Reads the saved state first, then builds the widgets, restores their content and connects the
// signals last, so that nothing emitted while restoring reaches the handlers.
WorkflowPresetsManagerPanel::WorkflowPresetsManagerPanel(MrvI& owner) : ModalWindow(kKeep), scene(owner) {
  const int unit = Unit();
  ViewStateEdit edit;
  VuCache::OpenView(edit, IDD_WFPMGR, 0, true, window);
  // The width is saved without the display scale, so it is multiplied here and rounded to a whole
  // pixel. A tree 300 pixels wide at scale 1.5 is saved as 200 and comes back as 300.
  const int treeWidth = int(edit.GetDouble("tree_width", 0) * scale + 0.5);
  const std::optional<MvRect> placement = edit.GetRect("placement");
  const int64_t valuesUid = edit.GetInt64("values", 0), rootUid = edit.GetInt64("left:root", 0);
  const bool organize = edit.GetDouble("layout", 0) != 0;
  readOnly = edit.GetDouble("read_only", 0) != 0;

  SetTitle(Tr("Workflow Presets Manager"));
  // A missing placement, or one of zero width, gives the default size.
  if (placement && placement->right != placement->left)
    Resize({placement->Width(), placement->Height()});
  else
    Resize({35 * unit, 22 * unit});
  minSize = {20 * unit, 10 * unit};

  RelativeLayout* layout = relativeLayout = InstallRelativeLayout(this);
  layout->spacing = unit / 2;
  layout->SetMargins(unit / 2);
  cancelButton = Add<PushButton>(Tr("Cancel"));
  okButton = Add<PushButton>(Tr("OK"));
  auto* bottomRule = Add<Separator>();
  auto* topRule = Add<Separator>();
  createLibraryButton = Add<PushButton>(Tr("Create new library..."));
  createLibraryButton->SetToolTip(Tr("Create a new preset library"));
  addLibraryButton = Add<PushButton>(Tr("Add existing library..."));
  addLibraryButton->SetToolTip(Tr("Add an existing preset library"));
  layoutChoice = Add<LabelledWidget<Boxer>>(Tr("Layout"), 4 * unit);
  layoutChoice->control->SetTexts({Tr("Normal"), Tr("Organize")}, organize ? 1 : 0);
  layoutChoice->SetToolTip(
      Tr("Choose the panel layout. 'Normal' shows presets and their values, 'Organize' provides "
         "two preset trees for easier drag/drop management"));
  treeView = Add<WorkflowPresetsFolderView>(scene);
  treeView->readOnly = readOnly;
  treeView->minSize.x = kNarrowestTree * unit;
  treeView->maxSize.x = kWidestTree * unit;
  // Without a saved width the tree takes half of the client width, less the gap of one unit. The
  // window was sized above, so ClientRect already reflects that size.
  treeView->SetWidth(treeWidth > 0 ? treeWidth : (ClientRect().Width() - unit) / 2);
  splitter = Add<Gutter>();
  splitter->minSize.x = layout->spacing;
  undoButton = Add<PushButton>();
  redoButton = Add<PushButton>();
  for (PushButton* button : {undoButton, redoButton}) button->minSize = button->maxSize = {unit, unit};
  undoButton->SetIcon("undo");
  redoButton->SetIcon("redo");
  undoButton->SetToolTip(Tr("Undo"));
  redoButton->SetToolTip(Tr("Redo"));
  // Needs both buttons to exist, and sets them before the first store change arrives.
  UpdateUndoButtons();
  readOnly = false;

  layout->Append(createLibraryButton, TopLeft);
  layout->Add(addLibraryButton, RightOf);
  layout->AddRelativeTo(topRule, Below, Align::Left, -1, createLibraryButton, Stretch::Horizontal);
  layout->Append(layoutChoice, TopRight);
  layout->Append(cancelButton, BottomRight);
  layout->Add(okButton, LeftOf);
  layout->AddRelativeTo(bottomRule, Above, Align::Auto, -1, cancelButton, Stretch::Horizontal);
  layout->AddRelativeTo(treeView, Below, Align::Left, -1, topRule, Stretch::Vertical);
  // The splitter is placed against the tree, and SetLayout places the values table or the second
  // tree against the splitter. A new tree width therefore moves all that stands to the right.
  layout->AddRelativeTo(splitter, RightOf, Align::Top, 0, treeView, Stretch::Vertical);
  layout->Append(undoButton, BottomLeft);
  layout->Add(redoButton, RightOf);

  // Comes before ShowPresetValues, which can select the saved rows only once the table exists. In
  // the Organize layout there is no table, and the preset is just remembered.
  SetLayout(organize);
  // Uid 0 stands for no saved root, and null makes ShowRoot start at the store's root.
  treeView->ShowRoot(rootUid ? PresetStore().FindByUid(rootUid) : nullptr, ParseUidSet(edit.GetString("left:selected")),
                     ParseUidSet(edit.GetString("left:expanded")));
  ShowPresetValues(valuesUid ? PresetStore().FindByUid(valuesUid) : nullptr,
                   ParseUidSet(edit.GetString("selected_values")));
  // The saved corner is in whole pixels and may be negative (a display left of or above the primary).
  if (placement && placement->left != 0)
    SetWindowPos(window, nullptr, placement->left, placement->top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE);
  else
    CenterOnDisplay();
  edit.Commit();
  // Opens the session that the destructor closes with DialogEnd or DialogCancel; the calls must
  // stay paired.
  PresetStore().DialogStart();

  Connect(splitter, &Gutter::Dragging, [this](const MouseEvent& event) { OnSplitterDragging(event); });
  Connect(undoButton, &PushButton::Clicked, [this] { OnUndo(); });
  Connect(redoButton, &PushButton::Clicked, [this] { OnRedo(); });
  Connect(okButton, &PushButton::Clicked, [this] { OnOK(); });
  Connect(cancelButton, &PushButton::Clicked, [this] { OnCancel(); });
  Connect(addLibraryButton, &PushButton::Clicked, [this] { AddLibrary(false); });
  Connect(createLibraryButton, &PushButton::Clicked, [this] { AddLibrary(true); });
  Connect(layoutChoice->control, &Boxer::CurrentChanged, [this](int id) {
    SetLayout(id != 0);
    Invalidate();
  });
  Connect(treeView, &WorkflowPresetsFolderView::SelectionChanged,
          [this](const std::vector<WFPreset*>& presets) { OnSelectionChanged(presets); });
  Connect(treeView, &WorkflowPresetsFolderView::Expanded, [this](const WFPreset* expanded) { OnExpanded(expanded); });
  Connect(treeView, &WorkflowPresetsFolderView::Collapsed,
          [this](const WFPreset* collapsed) { OnCollapsed(collapsed); });
  // The handle is kept because the store is shared and would otherwise go on calling a panel that
  // is gone; the destructor disconnects it.
  modifiedListener = Connect(&PresetStore(), &WFPresetStore::Modified,
                             [this](const WFPresetStore::Modification& change) { OnPresetsModified(change); });
}

void WorkflowPresetsManagerPanel::OnSplitterDragging(const MouseEvent& event) {
  const int left = treeView->ScreenRect().left;
  // Where the splitter's left edge would be on the screen: its present place plus the distance
  // moved since the press. With the panel at 100, the splitter at 200, a press at 3 and the
  // pointer now at 13, x is 310. A tree whose left edge is at 110 then becomes 200 wide, within
  // its limits.
  const int x = ToScreen({0, 0}).x + splitter->Bounds().left + event.pos.x - event.pressPos.x;
  if (x > left && x - left != treeView->Width()) {
    treeView->SetWidth(std::clamp(x - left, treeView->minSize.x, treeView->maxSize.x));
    UpdateLayout();
  }
}

void WorkflowPresetsManagerPanel::OnUndo() { PresetStore().Undo(); }

void WorkflowPresetsManagerPanel::OnRedo() { PresetStore().Redo(); }

// Only closes; the destructor keeps the changes because `cancelled` is not set.
void WorkflowPresetsManagerPanel::OnOK() { Close(); }

// Only sets the flag; the destructor does the rollback.
void WorkflowPresetsManagerPanel::OnCancel() {
  cancelled = true;
  Close();
}

// Values are shown for exactly one selected preset; none or several empty the table. If the preset
// is already shown nothing is refilled, so the rows selected in the table stay so.
void WorkflowPresetsManagerPanel::OnSelectionChanged(const std::vector<WFPreset*>& presets) {
  WFPreset* preset = presets.size() == 1 ? presets.front() : nullptr;
  if (preset != shownPreset) ShowPresetValues(preset, {});
}

// Undoes the effect of OnCollapsed: when no values are shown and one preset is selected, opening a
// folder above that preset brings its values back. The walk starts at the parent, so expanding the
// selected preset itself does nothing here.
void WorkflowPresetsManagerPanel::OnExpanded(const WFPreset* expanded) {
  const PresetUids selected = treeView->GetSelectedPresets();
  if (shownPreset || selected.size() != 1) return;
  WFPreset* preset = PresetStore().FindByUid(*selected.begin());
  for (const WFPreset* at = preset ? preset->Parent() : nullptr; at; at = at->Parent())
    if (at == expanded) return ShowPresetValues(preset, {});
}

// Empties the table when the shown preset lies below the collapsed one and so is no longer
// visible. Collapsing the shown preset itself keeps its values.
void WorkflowPresetsManagerPanel::OnCollapsed(const WFPreset* collapsed) {
  for (const WFPreset* at = shownPreset ? shownPreset->Parent() : nullptr; at; at = at->Parent())
    if (at == collapsed) return ShowPresetValues(nullptr, {});
}

WorkflowPresetsManagerPanel::~WorkflowPresetsManagerPanel() {
  WFPresetStore& store = PresetStore();
  // Done first, so that ending or cancelling the session below does not call OnPresetsModified on
  // a panel being destroyed.
  store.Disconnect(modifiedListener);
  std::set<int64_t> selectedRows;
  // Row numbers mean something only together with the shown preset, so without one an empty set is
  // saved.
  if (valuesTable && shownPreset)
    for (const int row : valuesTable->SelectedRows()) selectedRows.insert(row);
  std::vector<ViewStateValue> values{{"tree_width", std::round(treeView->Width() / scale)},
                                     {"layout", secondTreeView ? 1 : 0},
                                     {"values", int64_t(shownPresetUid)},
                                     {"selected_values", UidSetToJson(selectedRows)},
                                     {"read_only", readOnly ? 1 : 0}};
  // Writes the root, selection and expansion of one tree under its own prefix. It reads live
  // presets, so it runs before the session is ended or cancelled. Root 0 stands for none.
  const auto side = [&](const char* prefix, WorkflowPresetsFolderView* view) {
    values.push_back({std::string(prefix) + "root", int64_t(view->root ? view->root->Uid() : 0)});
    values.push_back({std::string(prefix) + "selected", UidSetToJson(view->GetSelectedPresets())});
    values.push_back({std::string(prefix) + "expanded", UidSetToJson(view->GetExpandedPresets())});
  };
  side("left:", treeView);
  if (secondTreeView) side("right:", secondTreeView);
  VuCache::CloseViewWithValues(window, values);
  // Decides the fate of all edits made while the panel was open.
  if (cancelled)
    store.DialogCancel();
  else
    store.DialogEnd("Workflow presets panel", SourcePlace(std::source_location::current()));
}

// Swaps what stands to the right of the splitter. Asking for the layout already in place creates
// and destroys nothing, so the constructor and the layout choice can both call it freely.
void WorkflowPresetsManagerPanel::SetLayout(bool organize) {
  RelativeLayout* layout = relativeLayout;
  const auto forget = [&](Widget*& widget) {
    if (!widget) return;
    // The layout entry goes before the window does; otherwise UpdateLayout below would still place
    // a widget that has been destroyed.
    std::erase_if(layout->items, [&](const RelativeLayout::Item& item) { return item.widget == widget; });
    DestroyWindow(widget->window);
    widget = nullptr;
  };
  if (!organize) {
    // `forget` needs a reference to a Widget pointer, which a member of a derived type cannot
    // give. A copy is passed instead, and the member is cleared by hand.
    Widget* second = secondTreeView;
    forget(second);
    secondTreeView = nullptr;
    // The new table fills itself from shownPreset, which outlives a stay in the Organize layout.
    if (!valuesTable) CreateValuesTableWidget();
  } else {
    Widget* table = valuesTable;
    forget(table);
    valuesTable = nullptr;
    forget(valuesHeader);
    if (!secondTreeView) {
      secondTreeView = Add<WorkflowPresetsFolderView>(scene);
      secondTreeView->ShowRoot(nullptr, {}, {});
      secondTreeView->readOnly = readOnly;
      layout->AddRelativeTo(secondTreeView, RightOf, Align::Top, 0, splitter, Stretch::Both);
    }
  }
  UpdateLayout();
}

void WorkflowPresetsManagerPanel::CreateValuesTableWidget() {
  RelativeLayout* layout = relativeLayout;
  valuesHeader = Add<Widget>();
  // An empty strip of fixed height that keeps the table one unit below the splitter's top.
  valuesHeader->minSize.y = valuesHeader->maxSize.y = Unit();
  valuesTable = Add<StaticTableWidget>(std::vector<TableColumn>{{}, {}});
  valuesTable->selectionMode = TableWidgetBase::SelectionMode::Multiple;
  valuesTable->SetBackgroundColor(ThemeColor(UiColor::ListboxBackground).WithAlpha(1));
  if (shownPreset)
    valuesTable->SetRows(BuildValueRows(*shownPreset));
  else
    valuesTable->emptyText = Tr("No selected preset");
  Connect(valuesTable, &TableWidgetBase::RightClicked,
          [this](int column, int row) { ShowValuesPopupMenu(column, row); });
  Connect(valuesTable, &TableWidgetBase::DoubleClicked, [this](int column, int row) { EditValue(column, row); });
  Connect(valuesTable, &TableWidgetBase::RequestDeletion, [this] { DeleteValues(true); });
  layout->AddRelativeTo(valuesHeader, RightOf, Align::Top, 0, splitter, Stretch::Horizontal);
  layout->AddRelativeTo(valuesTable, Below, Align::Left, -1, valuesHeader, Stretch::Both);
}

// Records the preset even when there is no table, so that the table is right when SetLayout
// creates it. Null clears the record and shows the empty text.
void WorkflowPresetsManagerPanel::ShowPresetValues(WFPreset* preset, const std::set<int64_t>& rows) {
  shownPreset = preset;
  shownPresetUid = preset ? preset->Uid() : 0;
  if (!valuesTable) return;
  valuesTable->emptyText = preset ? "" : Tr("No selected preset");
  valuesTable->SetRows(preset ? BuildValueRows(*preset) : std::vector<TableRow>{});
  // Saved row numbers may no longer fit the preset: with five values, rows {1, 8} select only row
  // 1.
  for (const int64_t row : rows)
    if (row >= 0 && row < valuesTable->RowCount()) valuesTable->SetSelected(int(row), true);
  valuesTable->Invalidate();
}

// Does nothing for a locked preset, a row without a value or a type that cannot be edited. The
// column does not matter: a double-click on the name also edits the value.
void WorkflowPresetsManagerPanel::EditValue(int, int row) {
  if (!shownPreset || shownPreset->IsLocked() || row < 0 || row >= shownPreset->ValueCount()) return;
  // A copy, so the old name and type do not depend on the preset while the prompt is open and the
  // value is replaced.
  const WFValue old = shownPreset->Value(row);
  if (!EditableType(old.Type())) return;
  const std::string oldText = old.FormatText(old.Type());
  const std::optional<std::string> text = PromptForString(Tr("Edit Value"), old.name, oldText);
  // Cancelling or leaving the text unchanged returns before the transaction starts, so no step is
  // made.
  if (!text || *text == oldText) return;
  // A number takes the text's leading number, 0 when it has none; the new value has no tooltip.
  PresetTransaction step;
  shownPreset->SetValue(WFValue::InitFromText(old.name, *text, old.Type()));
  step.Commit({.kind = PresetChange::ValuesChanged, .uid = shownPreset->Uid(), .origin = kOrigin});
}

void WorkflowPresetsManagerPanel::ShowValuesPopupMenu(int, int) {
  if (readOnly) return;
  // Both entries are still shown, but disabled, when there is nothing that may be deleted.
  const bool enabled = shownPreset && shownPreset->ValueCount() > 0 && !shownPreset->IsLocked();
  PopupMenu& menu = ContextMenu();
  menu.SetItems({MenuItem(
                     Tr("Delete selected values"), [this] { DeleteValues(true); }, 0, enabled),
                 MenuItem(
                     Tr("Delete unselected values"), [this] { DeleteValues(false); }, 0, enabled)});
  menu.Show(kKeep);
}

// Deletes the selected rows' values, or with false all the others.
void WorkflowPresetsManagerPanel::DeleteValues(bool selected) {
  if (readOnly || !shownPreset || shownPreset->IsLocked() || !valuesTable) return;
  PresetTransaction step;
  // Runs from the end, because a deletion moves the later values down while the table keeps its
  // old rows. With rows 1 and 3 selected, 3 goes first and 1 still matches its row; going upwards,
  // deleting 1 would move value 3 to index 2 and it would be missed.
  for (int index = shownPreset->ValueCount() - 1; index >= 0; --index)
    if (valuesTable->IsSelected(index) == selected) shownPreset->DeleteValue(index);
  step.Commit({.kind = PresetChange::ValuesDeleted,
               .uid = shownPreset->Uid(),
               .origin = kOrigin,
               .name = "Delete selected values"});
}

void WorkflowPresetsManagerPanel::AddLibrary(bool create) {
  std::string path;
  // A cancelled file dialog adds nothing.
  if (ChooseFileName(create, path, {{"JSON file", "*.json"}}, Tr("Add preset library"), window)) AddLibraryFile(path);
}

// Runs as one store step: after Begin, each path must end in either Cancel or CommitModification.
void WorkflowPresetsManagerPanel::AddLibraryFile(const std::string& path) {
  WFPresetStore& store = PresetStore();
  std::string error;
  store.Begin();
  const int source = store.AddSource("", path, error);
  // A library is locked as soon as it is added, so its values cannot be edited until it is
  // unlocked.
  if (WFPreset* library = store.Source(source)) library->SetLocked(true);
  store.RecordOtherSources();
  // A file that could not be opened is accepted as long as a source was made, which lets a new
  // library be named before its file exists. The test compares the message text, so it depends on
  // the store's exact wording. Other errors undo the step.
  if (source < 0 || (!error.empty() && error.find("Couldn't open preset file.") == std::string::npos)) {
    // Comes before the message, so the step is not left open while the user reads it.
    store.Cancel();
    ShowMessage(MessageIconKind::Exclamation, Tr("ERROR loading source presets"), error);
    return;
  }
  store.CommitModification({.kind = PresetChange::SourceAdded,
                            .uid = store.Source(source)->Uid(),
                            .origin = kOrigin,
                            .name = "Create new preset source library"});
}

// Handles each store change, whether it came from this panel, a tree, or undo and redo.
void WorkflowPresetsManagerPanel::OnPresetsModified(const WFPresetStore::Modification& change) {
  WFPresetStore& store = PresetStore();
  WFPreset* preset = change.uid ? store.FindByUid(change.uid) : nullptr;
  // The change may have replaced or removed the preset, so the old pointer is not used; the uid
  // finds it again or clears both.
  if (shownPresetUid) {
    shownPreset = store.FindByUid(shownPresetUid);
    if (!shownPreset) shownPresetUid = 0;
  }
  switch (change.kind) {
    case PresetChange::SourceAdded:
    case PresetChange::SourceRemoved:
      // Returns the tree to the top level with the changed library selected. The set always holds
      // one uid, so ShowRoot rebuilds even when the root is the same.
      treeView->ShowRoot(&store.Root(), {change.uid}, {});
      treeView->Invalidate();
      if (secondTreeView) {
        secondTreeView->Refresh();
        secondTreeView->Invalidate();
      }
      // If the store no longer has the uid, `preset` is null and the table is emptied.
      ShowPresetValues(preset, {});
      break;
    case PresetChange::ValuesChanged:
      // A changed value does not alter the tree's structure, so only the table is refilled, and
      // only when it shows that preset.
      if (valuesTable && preset && preset == shownPreset) {
        valuesTable->SetRows(BuildValueRows(*shownPreset));
        valuesTable->Invalidate();
      }
      break;
    default:
      // Other kinds, deleted values among them, may touch names, order or locks, so both trees and
      // the table are refilled. The table loses its selection, as old row numbers may now mean
      // other values.
      treeView->Refresh();
      treeView->Invalidate();
      if (secondTreeView) {
        secondTreeView->Refresh();
        secondTreeView->Invalidate();
      }
      ShowPresetValues(shownPreset, {});
      break;
  }
  UpdateUndoButtons();
}

// SetEnabled is called only when the state really changes.
void WorkflowPresetsManagerPanel::UpdateUndoButtons() {
  const bool undo = PresetStore().UndoCount() > 0, redo = PresetStore().RedoCount() > 0;
  if (undoButton->IsEnabled() != undo) undoButton->SetEnabled(undo);
  if (redoButton->IsEnabled() != redo) redoButton->SetEnabled(redo);
}

// Names the step that the button would act on, such as "Undo Delete selected values". With no step
// to name, an empty tooltip is returned for these two buttons; other children get the usual one.
WidgetToolTip WorkflowPresetsManagerPanel::GetChildToolTip(Widget* child, IPoint pos) {
  if (child == undoButton)
    if (const auto name = PresetStore().UndoName(0)) return {Tr("Undo") + " " + *name};
  if (child == redoButton)
    if (const auto name = PresetStore().RedoName(0)) return {Tr("Redo") + " " + *name};
  if (child == undoButton || child == redoButton) return {};
  return ModalWindow::GetChildToolTip(child, pos);
}

// The panel lives on the stack, so its destructor saves the view and closes the store's session as
// soon as Exec returns.
void OpenWorkflowPresetsManager(MrvI& scene) {
  WorkflowPresetsManagerPanel panel(scene);
  if (!panel.readOnly) panel.Exec();
}

namespace {

void RegisterPresetsManager() { RegisterCommands({{IDM_EDIT_WFPRESETS, OpenWorkflowPresetsManager}}); }
// A namespace-scope object, so the command's registration is handed over during static
// initialisation and needs no call from elsewhere.
const Feature kPresetsManagerFeature(RegisterPresetsManager);

}  // namespace
