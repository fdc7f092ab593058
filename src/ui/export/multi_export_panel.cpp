/*
 * Builds and runs the floating panel that edits a scene's export stages. The panel shows a
 * snapshot of the stage list: a click or menu choice in a row comes up as a signal, a panel method
 * turns it into a change of the preset store, and the store's Modified signal posts one message
 * that rebuilds the rows. The current stage is kept in the scene's interface state as a uid, so it
 * outlives rebuilds and reordering. Changes of the object overrides also refresh the settings page
 * directly. Calling the opening command again closes the panel.
 */
#include "ui/export/multi_export_panel.h"

#include <algorithm>
#include <cmath>

#include "core/base/folders.h"
#include "core/base/log.h"
#include "core/language/language.h"
#include "core/platform/application.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "core/prefs/wf_prefs.h"
#include "core/prefs/wf_preset.h"
#include "scene/items/interface_state.h"
#include "scene/items/scene_attachment.h"
#include "scene/items/scene_windows.h"
#include "script/driver/multi_export.h"
#include "ui/export/export_preset_browser.h"
#include "ui/export/multi_export_config_panel.h"
#include "ui/export/override_glyphs.h"
#include "ui/window/commands.h"
#include "ui/window/features.h"
#include "ui/window/floating_windows.h"
#include "ui/window/key_map.h"
#include "ui/window/view_state.h"
#include "widgets/controls/editor.h"
#include "widgets/controls/push_button.h"
#include "widgets/dialogs/message.h"
#include "widgets/dialogs/multi_input_dialog.h"
#include "widgets/layout/relative_layout.h"
#include "widgets/menus/menu_item.h"
#include "widgets/paint/painter.h"

namespace {

// Shared by the text table, the override list and each of its rows. The English text is itself the
// lookup key, so all three must use this one constant: a copy worded differently would not match
// its table entry.
const char* const kObjectListTip =
    "By default, objects will be exported if they have been marked as 'exportable'. You can override this for each "
    "object by clicking the tick or cross";

// Describes both clicks of the keep button: a left click ends in SetExporterFileSpec, which turns
// to ClearExporterFileSpec when the pattern is empty, and a right click goes straight to
// ClearExporterFileSpec. Keep the wording in step with those two methods.
const char* const kKeepFileSpecTip =
    "Keep this (tagged) file export name pattern as a User preset for this particular exporter. This initial "
    "filename setting is used when you add this kind of exporter to the list using the 'Add a stage...' button as a "
    "more specific Export folder preset. It will appear in the Folder Preset list on Edit Preferences. This button "
    "doesn't record any other export settings itself; your final filename setting will be recorded with the overall "
    "export preset. Clicking with an empty pattern or RIGHT-CLICKING THIS BUTTON WILL REMOVE the exporter-specific "
    "filename preset. See also File/Project Tag Manager.";

/// The panel's texts, and the stage settings view's, in their interface language.
const TipTable kMultiExportTexts{"Enable or disable this stage",
                                 "Run",
                                 "Duplicate",
                                 "Rename",
                                 "Load preset",
                                 "Delete",
                                 "Move",
                                 "To the start",
                                 "Up",
                                 "Down",
                                 "To the end",
                                 "Settings",
                                 "Edit...",
                                 "Destination",
                                 "Keep file pattern",
                                 "Object overrides",
                                 "Include selected",
                                 "Exclude selected",
                                 "Swap include/exclude",
                                 "Apply to scene",
                                 "Reset",
                                 "Multi-Export Configuration",
                                 "Run All",
                                 "Running",
                                 "Run the entire multi-step export process (ie. File/Export All)",
                                 "Reset",
                                 "Copy the previously saved export stages from your user area into this scene",
                                 "Save",
                                 "Copy this set of export stages to your user presets area for later reuse",
                                 "Add a stage...",
                                 "No selected export stage",
                                 "Set export stage name",
                                 "Include this object in the export",
                                 "Include this object if it has been marked as exportable",
                                 "Exclude this object from the export",
                                 "Set export stage name",
                                 "Export stages saved to user settings",
                                 "Export stages restored from user settings",
                                 "None of the export stages are enabled",
                                 kObjectListTip,
                                 "Explicitly include the scene's selected objects",
                                 "Explicitly exclude the scene's selected objects",
                                 "Swap all the explicit inclusions and exclusions",
                                 "Remove all the explicit inclusions and exclusions",
                                 "Set the exportable status of each object to match the override list",
                                 "Edit the settings for this export stage",
                                 "Undo",
                                 "Redo",
                                 "Default settings",
                                 "No export stages",
                                 kKeepFileSpecTip,
                                 "The default output folder for this exporter has been set",
                                 "The default output folder for this exporter has been cleared",
                                 "Choose an exporter and optional preset to create a new export stage"};

// Looks the text up in the panel's own table and falls back to the English when the lookup gives
// an empty string, so a missing translation never leaves a blank tooltip.
std::string PanelText(const char* english) {
  std::string text = kMultiExportTexts.Lookup(english);
  return text.empty() ? english : text;
}

using enum RelativeLayout::Position;
using enum RelativeLayout::Side;
using Stretch = RelativeLayout::Stretch;
using Align = RelativeLayout::Align;

// Posted to the panel after a change of the presets, so that no row is deleted while its own handler runs.
constexpr UINT kMsgRebuildStages = 0x8051;
// The commands' undo and redo, for their shortcuts in the tooltips.
constexpr int kUndoCommand = 40008, kRedoCommand = 40009;

/// The one panel of each scene.
struct PanelSlot : SceneAttachment {
  // Tested by ConfigMultiExport to choose between opening and closing, and handed out by
  // MultiExportPanel.
  WidgetPtr<MultiExportConfigPanel> panel;
};

// The slot is attached to the scene, so two open scenes can each have their own panel.
PanelSlot& Slot(MrvI& scene) { return Attached<PanelSlot>(scene); }

// Turns a stage's uid into its place in the given snapshot, or -1 when no stage has it. With uids
// 7, 9 and 12, uid 9 gives 1 and uid 8 gives -1. Callers use the -1 both as "no current stage" and
// as "this stage is gone".
int StageIndexOf(const std::vector<ExportStage>& stages, int64_t uid) {
  const auto found = std::ranges::find(stages, uid, &ExportStage::uid);
  return found == stages.end() ? -1 : int(found - stages.begin());
}

void Beep() { MessageBeep(); }

/// The user's "Folder Preferences", where an exporter's own file pattern is kept; null when missing.
WFPreset* FolderPreferences() {
  // Walks down one named preset at a time from the user source: Current, then Preferences, then
  // Folder Preferences. The result belongs to the store, so it is looked up anew for each command
  // and not kept.
  WFPresetStore& store = PresetStore();
  WFPreset* current = store.FindChild(store.Source(WFSRC_USER), "Current", "CompletePreset", true);
  WFPreset* preferences = store.FindChild(current, "Preferences", "Preferences", true);
  return store.FindChild(preferences, "Folder Preferences", "Folder Preferences", true);
}

// A packed value of zero stands for "no background" in the paint methods below: they skip the fill
// for it, so a row that should really be filled needs a colour other than packed zero.
bool IsBlack(Color color) { return color.Packed() == 0; }

}  // namespace

// The stage list's rows.

ExportStageListItemView::ExportStageListItemView(const ExportStage& shown, Widget* list)
    : WidgetListItemBase(list), stage(shown) {
  // Set before the enable box exists, because the box copies the row's background further down.
  SetBackgroundColor(ThemeColor(UiColor::ListboxBackground));
  RelativeLayout* layout = InstallRelativeLayout(this);
  layout->SetMargins(Scaled(2), 0, 0, 0);
  // The stage's name is the box's caption, which the list row paints beside it; the box itself is only as wide as its
  // mark.
  enableBox = Add<CheckBox>(stage.name);
  enableBox->minSize = enableBox->maxSize = {Unit(), Unit()};
  enableBox->Resize({Unit(), Unit()});
  enableBox->SetBackgroundColor(GetBackgroundColor());
  // The state is set before Toggled is connected, so showing a stage's stored state can't be taken
  // for a click and written back to the store.
  enableBox->SetChecked(stage.enabled);
  enableBox->SetToolTip("Enable or disable this stage"_tr, "Enable or disable this stage");
  layout->Append(enableBox, Left);
  Connect(enableBox, &CheckBox::Toggled, [this](bool on) { OnEnableToggled(on); });
}

// The row changes nothing itself. The panel writes the new state through SetStageEnabled, and the
// row's copy of the stage stays as it was until a rebuild replaces the row.
void ExportStageListItemView::OnEnableToggled(bool on) { Emit(&EnableToggled, on); }

void ExportStageListItemView::UpdateColors(Color color) {
  // The box is null until the constructor has added it; a colour change before then has nothing to
  // pass on.
  if (enableBox) enableBox->SetBackgroundColor(color);
}

void ExportStageListItemView::PaintEvent() {
  Painter painter(this);
  MvRect rect = ClientRect();
  if (const Color background = GetBackgroundColor(); !IsBlack(background)) painter.Fill(rect, background);
  // Skips the box, the layout's left margin and an equal gap after the box. With a box 20 wide and
  // Scaled(2) equal to 2, the name starts at 24.
  rect.left += enableBox->Width() + 2 * Scaled(2);
  // Wrapped at the row's width and centred in its height.
  painter.Text(rect, stage.name, ThemeColor(UiColor::UIText), DT_VCENTER);
}

void ExportStageListItemView::MouseDoubleClickEvent(MouseEvent& event) {
  // A left double click is a shortcut for the menu's Rename; other buttons do nothing here.
  if (event.Left()) Emit(&RenameRequested);
}

// Marks the event as accepted, since the row has shown its own menu for it.
void ExportStageListItemView::ContextMenuEvent(ShowMenuEvent& event) {
  ShowActions(event.pos);
  event.accepted = true;
}

MenuItems ExportStageListItemView::GetActions(IPoint) {
  // A preset of the stage's exporter, other than the stage itself, can be loaded into it.
  MenuItems presets;
  // The exporter to match is the stage's "Exporter name", or the preset's type when that value is
  // missing. If the stage has left the store since the row was made, the row's name is used
  // instead. The search starts at the store's root, so it isn't limited to the scene's own
  // presets.
  std::vector<WFPreset*> matching;
  const WFPreset* own = FindStage(stage.uid);
  const std::string exporter = own ? own->GetStringValue("Exporter name").value_or(own->Type()) : stage.name;
  PresetStore().Root().CollectOfType(exporter, matching);
  for (WFPreset* preset : matching) {
    if (preset->Uid() == stage.uid) continue;
    // The action keeps the uid and not the pointer: it runs later, when the preset may have been
    // deleted, and LoadStagePreset looks the uid up again.
    const int64_t uid = preset->Uid();
    presets.push_back({preset->GetPath(), [this, uid] { Emit(&LoadPresetRequested, uid); }});
  }
  const WFPreset* list = ExportersList(WFSRC_SCENE);
  // The position comes from the live list, not from the panel's snapshot, and stays 0 when the
  // stage isn't found. It decides which moves are offered: of three stages, position 0 disables
  // "To the start" and "Up", and position 2 disables "Down" and "To the end", because 2 + 1 equals
  // the count.
  int position = 0;
  const int count = list ? list->ChildCount() : 0;
  for (int child = 0; child < count; ++child)
    if (list->Child(child).Uid() == stage.uid) position = child;
  const int64_t uid = stage.uid;
  // The moves carry the stage's uid, so the panel can work out the target when the item is chosen
  // and not when the menu was built.
  MenuItems move{
      {"To the start"_tr, [this, uid] { Emit(&MoveToStartRequested, uid); }, 0, position != 0},
      {"Up"_tr, [this, uid] { Emit(&MoveUpRequested, uid); }, 0, position != 0},
      {"Down"_tr, [this, uid] { Emit(&MoveDownRequested, uid); }, 0, position + 1 != count},
      {"To the end"_tr, [this, uid] { Emit(&MoveToEndRequested, uid); }, 0, position + 1 != count},
  };
  return {{"Run"_tr, [this] { Emit(&RunRequested); }},
          {"Duplicate"_tr, [this] { Emit(&DuplicateRequested); }},
          {"Rename"_tr, [this] { Emit(&RenameRequested); }},
          {"Load preset"_tr, std::move(presets)},
          {"Move"_tr, std::move(move)},
          {"Delete"_tr, [this] { Emit(&DeleteRequested); }}};
}

// The override rows.

ObjectCheckBox::ObjectCheckBox(Glyph shown, Widget* parent)
    : CheckBox(parent),
      glyph(shown),
      checkedGlyph(&OverrideGlyph(shown == Glyph::Tick, OverrideGlyphState::Checked)),
      clearGlyph(&OverrideGlyph(shown == Glyph::Tick, OverrideGlyphState::Clear)),
      hoverGlyph(&OverrideGlyph(shown == Glyph::Tick, OverrideGlyphState::Hover)) {}

// Fills the background, then draws one of three glyphs. Being checked wins over the mouse: a
// ticked box keeps its checked glyph under the pointer, and the hover glyph shows only on a clear
// one. That is why entering and leaving must invalidate the box.
void ObjectCheckBox::PaintEvent() {
  Painter painter(this);
  const MvRect rect = ClientRect();
  if (const Color background = GetBackgroundColor(); !IsBlack(background)) painter.Fill(rect, background);
  Dingbat* shown = IsChecked() ? checkedGlyph : hovering ? hoverGlyph : clearGlyph;
  // Nothing is rendered without a glyph or into an empty box, where the width passed on would be
  // zero.
  if (!shown || rect.IsEmpty()) return;
  // Square, at the box's width.
  shown->Render(rect.Width(), rect.Width());
  painter.DrawImage(shown->image, rect);
}

ObjectItemView::ObjectItemView(const ExportableObject& shown, Widget* list) : WidgetListItemBase(list), row(shown) {
  RelativeLayout* layout = InstallRelativeLayout(this);
  tickBox = Add<ObjectCheckBox>(ObjectCheckBox::Glyph::Tick);
  crossBox = Add<ObjectCheckBox>(ObjectCheckBox::Glyph::Cross);
  for (ObjectCheckBox* box : {tickBox, crossBox}) {
    box->minSize = box->maxSize = {Unit(), Unit()};
    box->Resize({Unit(), Unit()});
  }
  tickBox->SetToolTip(PanelText("Include this object in the export"), "Include this object in the export");
  crossBox->SetToolTip(PanelText("Exclude this object from the export"), "Exclude this object from the export");
  // The two boxes together show three states: tick set for included, cross set for excluded, both
  // clear for no override. They are never both set from here.
  tickBox->SetChecked(row.exportability == ExportableObject::kIncluded);
  crossBox->SetChecked(row.exportability == ExportableObject::kExcluded);
  // The cross goes in first, at the right edge, because the tick is then placed to the left of it.
  layout->Append(crossBox, TopRight);
  layout->Add(tickBox, LeftOf);
  UpdateColors(GetBackgroundColor());
  // Connected after the boxes have their first state, so that building a row reports no change.
  Connect(tickBox, &CheckBox::Toggled, [this](bool checked) { Toggled(true, checked); });
  Connect(crossBox, &CheckBox::Toggled, [this](bool checked) { Toggled(false, checked); });
  SetToolTip(Translate(kObjectListTip), kObjectListTip);
}

// Keeps the two boxes exclusive and turns the click into one state. With the cross set, clicking
// the tick clears the cross and reports kIncluded; clicking the tick again reports kNoOverride and
// leaves the cross clear. `tick` says which box was clicked, `checked` its new state.
void ObjectItemView::Toggled(bool tick, bool checked) {
  ObjectCheckBox* other = tick ? crossBox : tickBox;
  if (checked) {
    // Only a box being set has to clear its partner. A box being cleared leaves both clear, which
    // is the state without an override.
    other->SetChecked(false);
    other->Invalidate();
  }
  row.exportability = !checked ? ExportableObject::kNoOverride
                      : tick   ? ExportableObject::kIncluded
                               : ExportableObject::kExcluded;
  Emit(&ExportabilityChanged, row.exportability);
}

// Called by the constructor too, so that the boxes start with the row's background. The null test
// covers a call before they exist.
void ObjectItemView::UpdateColors(Color color) {
  for (ObjectCheckBox* box : {tickBox, crossBox})
    if (box) box->SetBackgroundColor(color);
}

void ObjectItemView::PaintEvent() {
  Painter painter(this);
  MvRect rect = ClientRect();
  if (const Color background = GetBackgroundColor(); !IsBlack(background)) painter.Fill(rect, background);
  // The name runs under the boxes, in white, the painter's first pen, wrapped at the row's width and centred on it.
  rect.left += Unit() / 4;
  // DT_NOPREFIX draws an ampersand in an object's name as it is; without it the text drawing would
  // take the "&" as a shortcut mark and underline the next letter.
  painter.Text(rect, row.name, Color::FromPacked(PackColor(255, 255, 255)), DT_VCENTER | DT_NOPREFIX);
}

// The settings page.

ExportFolderWidget::ExportFolderWidget(Widget* parent) : FolderPresetsWidget("", parent) {
  // The base constructor has already made the editor, the tags button and the layout; this one
  // adds a button below the editor and narrows the tags menu.
  keepButton = Add<PushButton>("Keep file pattern"_tr);
  // The cast is unchecked and relies on the base class having installed a RelativeLayout. Changing
  // the base's layout type would break this line.
  auto* relative = static_cast<RelativeLayout*>(layout.get());
  relative->AddRelativeTo(keepButton, Below, Align::Right, -1, editor);
  keepButton->SetToolTip(Translate(kKeepFileSpecTip), kKeepFileSpecTip);
  // The export's own folder and name are not known before the export: leave their tags out, keeping the others'
  // places in the table.
  tagsButton->entries.clear();
  // InsertTag takes an index into the full tag table, while the menu gives the index of the chosen
  // entry. The two agree only because the tags left out are the last ones: 37 tags become entries
  // 0 to 34, and entry 5 is still tag 5. Leaving out a tag from the middle would make every later
  // entry paste the wrong one.
  for (const FolderTag& tag : FolderTags())
    if (tag.tag != "<EXPORTDIR>" && tag.tag != "<EXPORTNAME>")
      tagsButton->entries.emplace_back(std::string(tag.description));
  // Signaller is named because FolderPresetsWidget declares a private Emit for strings, which
  // hides the inherited one here; a plain Emit(&KeepRequested) would not compile.
  Connect(keepButton, &PushButton::Clicked, [this] { Signaller::Emit(&KeepRequested); });
  Connect(keepButton, &PushButton::RightClicked, [this] { Signaller::Emit(&ClearRequested); });
  UpdateLayout();
  // Measured after UpdateLayout, so that the new button counts. ExporterSettingsView takes its own
  // smallest width from this value.
  minSize.x = SizeHint().x;
  if (const IPoint constrained = ConstrainSize(Size()); constrained != Size()) Resize(constrained);
}

ExporterSettingsView::ExporterSettingsView(Widget* parent) : Widget(parent) {
  RelativeLayout* layout = InstallRelativeLayout(this);
  layout->spacing = Unit() / 4;
  layout->SetMargins(0);
  auto* settingsTitle = Add<WidgetGroupTitle>("Settings"_tr);
  auto* destinationTitle = Add<WidgetGroupTitle>("Destination"_tr);
  auto* overridesTitle = Add<WidgetGroupTitle>("Object overrides"_tr);
  editButton = Add<PushButton>("Edit..."_tr);
  destination = Add<ExportFolderWidget>();
  objectList = Add<WidgetList<ObjectItemView>>();
  // The rows are worked through their tick and cross, so the list itself has no current row.
  objectList->selectable = false;
  includeButton = Add<PushButton>("Include selected"_tr);
  excludeButton = Add<PushButton>("Exclude selected"_tr);
  swapButton = Add<PushButton>("Swap include/exclude"_tr);
  resetButton = Add<PushButton>("Reset"_tr);
  applyButton = Add<PushButton>("Apply to scene"_tr);
  // Made equal before they are laid out, because the five buttons form one column and the object
  // list ends at its left edge.
  Widget::EqualizeWidths({includeButton, excludeButton, swapButton, resetButton, applyButton});

  // Each tip in the interface language, with the English text beside it.
  const auto tip = [](Widget* widget, const char* english) { widget->SetToolTip(Translate(english), english); };
  tip(editButton, "Edit the settings for this export stage");
  tip(swapButton, "Swap all the explicit inclusions and exclusions");
  tip(applyButton, "Set the exportable status of each object to match the override list");
  tip(resetButton, "Remove all the explicit inclusions and exclusions");
  tip(excludeButton, "Explicitly exclude the scene's selected objects");
  tip(includeButton, "Explicitly include the scene's selected objects");
  objectList->SetToolTip(Translate(kObjectListTip), kObjectListTip);

  layout->Append(settingsTitle, TopLeft, Stretch::Horizontal);
  layout->Add(editButton, Below);
  // The order of these calls matters: each widget is placed against one that is already in the
  // layout. Titles and the destination stretch across the page, the buttons run down the right
  // side under the last title, and the list comes last to fill what is left beside them.
  layout->AddRelativeTo(destinationTitle, Below, Align::Left, Unit() / 2, editButton, Stretch::Horizontal);
  layout->Add(destination, Below, Stretch::Horizontal);
  layout->AddRelativeTo(overridesTitle, Below, Align::Left, Unit() / 2, destination, Stretch::Horizontal);
  layout->AddRelativeTo(includeButton, Below, Align::Right, -1, overridesTitle);
  for (PushButton* button : {excludeButton, swapButton, resetButton, applyButton})
    layout->AddRelativeTo(button, Below, Align::Right);
  layout->AddRelativeTo(objectList, LeftOf, Align::Top, -1, includeButton, Stretch::Both);
  UpdateLayout();
  // The height comes from the finished layout and the width from the destination, which worked out
  // its own in its constructor. After each change the current size is raised if it has fallen
  // below the new limit.
  minSize.y = layout->SizeHint().y;
  if (const IPoint constrained = ConstrainSize(Size()); constrained != Size()) Resize(constrained);
  minSize.x = destination->minSize.x;
  if (const IPoint constrained = ConstrainSize(Size()); constrained != Size()) Resize(constrained);
}

// The panel.

MultiExportConfigPanel::MultiExportConfigPanel(MrvI& owner) : Widget(nullptr) {
  // Comes first because everything below that calls ShownScene() needs the scene to be set.
  SetScene(&owner);
  stages = ReadStages();
  SetTitle("Multi-Export Configuration"_tr);
  // The view-state entry is open from here to the end, so the changes made while the panel is built are one edit.
  ViewStateEdit edit;
  // Opens the stored entry for this window; the placement is read from it further down, and Commit
  // at the end closes the edit.
  VuCache::OpenView(edit, IDM_EXPORT_MULTICONFIG, 0, true, window);
  const int unit = Unit();
  RelativeLayout* layout = InstallRelativeLayout(this);
  layout->spacing = unit / 2;
  layout->SetMargins(unit / 2);

  runAllButton = Add<PushButton>("Run All"_tr);
  resetButton = Add<PushButton>("Reset");
  saveButton = Add<PushButton>("Save"_tr);
  undoButton = Add<PushButton>();
  redoButton = Add<PushButton>();
  for (PushButton* button : {undoButton, redoButton}) button->minSize = button->maxSize = {unit, unit};
  undoButton->SetIcon("undo");
  redoButton->SetIcon("redo");
  auto* rule = Add<Separator>();
  addStageButton = Add<PushButton>("Add a stage..."_tr);
  stageList = Add<WidgetList<ExportStageListItemView>>();
  stageList->SetWidth(12 * unit);
  stageList->minSize.x = 5 * unit;
  stageList->emptyText = "No export stages"_tr;
  gutter = Add<Gutter>();
  gutter->minSize.x = layout->spacing;
  gutter->showGrip = false;
  settingsStack = Add<StackedWidget>();
  settingsStack->minSize.x = 5 * unit;
  settingsView = settingsStack->Add<ExporterSettingsView>();
  settingsStack->AddWidget(settingsView);
  // Fills the settings view's object list, so it has to come after the view is made.
  CreateObjectItemWidgets();
  noStageLabel = settingsStack->Add<FramedLabel>("No selected export stage"_tr);
  noStageLabel->SetAlignment(TextAlign::Center);
  noStageLabel->SetEnabled(false);
  settingsStack->AddWidget(noStageLabel);

  addStageButton->SetToolTip("Choose an exporter and optional preset to create a new export stage"_tr,
                             "Choose an exporter and optional preset to create a new export stage");
  saveButton->SetToolTip("Copy this set of export stages to your user presets area for later reuse"_tr,
                         "Copy this set of export stages to your user presets area for later reuse");
  resetButton->SetToolTip("Copy the previously saved export stages from your user area into this scene"_tr,
                          "Copy the previously saved export stages from your user area into this scene");
  runAllButton->SetToolTip("Run the entire multi-step export process (ie. File/Export All)"_tr,
                           "Run the entire multi-step export process (ie. File/Export All)");
  undoButton->SetToolTip("Undo"_tr, "Undo");
  redoButton->SetToolTip("Redo"_tr, "Redo");

  layout->Append(addStageButton, TopLeft);
  layout->Append(runAllButton, BottomRight);
  layout->Append(saveButton, BottomLeft);
  layout->Add(resetButton, RightOf);
  layout->Add(undoButton, RightOf);
  layout->Add(redoButton, RightOf);
  // The bottom row is laid out before the middle, because the rule sits above "Run All". The stage
  // list, the gutter and the settings pages then follow from left to right; the pages stretch both
  // ways and take the width the list leaves.
  layout->AddRelativeTo(rule, Above, Align::Auto, -1, runAllButton, Stretch::Horizontal);
  layout->AddRelativeTo(stageList, Below, Align::Left, -1, addStageButton, Stretch::Vertical);
  layout->AddRelativeTo(gutter, RightOf, Align::Top, 0, stageList, Stretch::Vertical);
  layout->AddRelativeTo(settingsStack, RightOf, Align::Top, 0, gutter, Stretch::Both);

  // A click below the rows or on none gives a row outside the range and clears the current stage:
  // with three stages, rows 0 to 2 store that stage's uid, while -1 or 3 stores -1. A uid is
  // stored, not a row number, so that moving stages doesn't change which one is current.
  Connect(stageList, &WidgetListBase::Clicked, [this](int row) {
    UiState(ShownScene()).currentExportStage = row >= 0 && row < int(stages.size()) ? stages[size_t(row)].uid : -1;
    ShowSettingsPage();
  });
  Connect(stageList, &WidgetListBase::RequestDeletion, [this](int row) { DeleteStage(row); });
  Connect(addStageButton, &PushButton::Clicked, [this] { AddStage(); });
  Connect(resetButton, &PushButton::Clicked, [this] { RestoreStagesFromUser(); });
  Connect(saveButton, &PushButton::Clicked, [this] { SaveStagesToUser(); });
  Connect(runAllButton, &PushButton::Clicked, [this] { RunAllStages(); });
  // Undo and Redo only call the store. They don't refresh the panel themselves; that is left to
  // the Modified listener connected at the end.
  Connect(undoButton, &PushButton::Clicked, [] { PresetStore().Undo(); });
  Connect(redoButton, &PushButton::Clicked, [] { PresetStore().Redo(); });
  Connect(settingsView->editButton, &PushButton::Clicked, [this] { EditCurrentStage(); });
  Connect(settingsView->swapButton, &PushButton::Clicked, [this] { SwapOverrides(); });
  Connect(settingsView->applyButton, &PushButton::Clicked, [this] { ApplyOverridesToScene(); });
  Connect(settingsView->resetButton, &PushButton::Clicked, [this] { ClearOverrides(); });
  // 1 includes the selected objects and 0 excludes them.
  Connect(settingsView->includeButton, &PushButton::Clicked, [this] { SetSelectionOverride(1); });
  Connect(settingsView->excludeButton, &PushButton::Clicked, [this] { SetSelectionOverride(0); });
  Connect(settingsView->destination, &ExportFolderWidget::KeepRequested, [this] { SetExporterFileSpec(); });
  Connect(settingsView->destination, &ExportFolderWidget::ClearRequested, [this] { ClearExporterFileSpec(); });
  Connect(settingsView->destination, &FolderPresetsWidget::Changed,
          [this](const std::string& text) { OnDestinationChanged(text); });
  Connect(gutter, &Gutter::Dragging, [this](const MouseEvent& event) { OnGutterDragging(event); });
  AddMessageHandler(kMsgRebuildStages, [this](WPARAM, LPARAM) {
    // Cleared before the rebuild, not after it. A change that arrives while Rebuild runs can then
    // post another message; with the flag still set it would be dropped and the panel would show
    // old stages.
    rebuildPosted_ = false;
    Rebuild();
    return true;
  });

  // The placement of the last one, else a default size in the middle of the display.
  if (const auto placement = edit.GetRect("placement"); placement && placement->left < placement->right) {
    // Each side to the nearest pixel, then the size between them: a negative side rounds as a positive one does.
    const int left = int(std::lround(placement->left)), top = int(std::lround(placement->top));
    // For example, sides at 100.4 and 740.6 become 100 and 741, so the width is 641. Rounding the
    // width of 640.2 by itself would give 640 and move the right edge.
    const int right = int(std::lround(placement->right)), bottom = int(std::lround(placement->bottom));
    SetGeometry({right - left, bottom - top}, {left, top});
  } else {
    Resize({30 * unit, 4 * unit + MinimumHeight()});
    CenterOnDisplay();
  }
  // Set after the geometry, so a stored placement smaller than the limit is grown by the next
  // line. With a unit of 20, a stored width of 500 becomes 600.
  minSize = {30 * unit, MinimumHeight()};
  Resize(ConstrainSize(Size()));
  CreateExportStageItemWidgets();
  UpdateControls();
  ShowSettingsPage();
  SetVisible(true);
  RaiseFloatingWindow(ShownScene(), window);
  // Connected once the panel is complete, so that nothing done while building it asks for a
  // rebuild. The id is kept because the handler holds `this` and the destructor must take it off
  // the store.
  presetListenerId = Connect(&PresetStore(), &WFPresetStore::Modified,
                             [this](const WFPresetStore::Modification& change) { OnPresetsModified(change); });
  edit.Commit();
}

MultiExportConfigPanel::~MultiExportConfigPanel() {
  // The listener goes first: the store is reached through a global function and isn't owned by the
  // panel, so a later change would otherwise call into a deleted one. The window is still needed
  // by the two calls after it, which is why they are here and not left to the base class.
  if (presetListenerId) PresetStore().RemoveListener(&WFPresetStore::Modified, presetListenerId);
  RemoveFloatingWindow(ShownScene(), window);
  VuCache::CloseViewWithValues(window);
}

// Each half unit is rounded down before it is multiplied, just as the layout's margin and spacing
// are. A unit of 20 gives 300 + 1 + 20 + 30 = 351; a unit of 21 gives 315 + 1 + 20 + 30 = 366.
int MultiExportConfigPanel::MinimumHeight() const { return 15 * Unit() + 1 + 2 * (Unit() / 2) + 3 * (Unit() / 2); }

// Takes a new snapshot before making the rows, since their handlers hold indices into it: the two
// must be replaced together. UpdateControls is called again at the end because ShowSettingsPage
// calls it only when a stage is current.
void MultiExportConfigPanel::Rebuild() {
  stages = ReadStages();
  CreateExportStageItemWidgets();
  stageList->Invalidate();
  ShowSettingsPage();
  UpdateControls();
}

void MultiExportConfigPanel::OnPresetsModified(const WFPresetStore::Modification& change) {
  if (change.inDialog) return;
  // Decides whether a change concerns the stages by climbing from the changed preset to the root.
  // A preset nested inside a stage meets the Exporters list on the way and counts; one elsewhere
  // ends at null and is ignored. When the change has no uid, its preset can't be found, as after a
  // deletion, or the scene has no list, there is nothing to compare and the panel rebuilds to be
  // sure.
  if (const WFPreset* preset = change.uid ? PresetStore().FindByUid(change.uid) : nullptr) {
    if (const WFPreset* list = ExportersList(WFSRC_SCENE)) {
      bool inside = false;
      for (const WFPreset* at = preset; at && !inside; at = at->Parent()) inside = at == list;
      if (!inside) return;
    }
  }
  // Several changes before the message is handled lead to one rebuild: the first posts it, and the
  // others find the flag set.
  if (!rebuildPosted_) {
    rebuildPosted_ = true;
    PostMessage(window, kMsgRebuildStages, 0, 0);
  }
}

void MultiExportConfigPanel::UpdateControls() {
  runAllButton->SetEnabled(!stages.empty());
  const WFPreset* userList = ExportersList(WFSRC_USER);
  // Save and Reset share one condition. With no stages in the scene but two saved by the user,
  // both are enabled, provided the scene has an Exporters list; with none on either side, both are
  // disabled.
  const bool copyable = !stages.empty() || (ExportersList(WFSRC_SCENE) && userList && userList->ChildCount() > 0);
  saveButton->SetEnabled(copyable);
  resetButton->SetEnabled(copyable);
  // Reads the `objects` member and not the store, so callers must bring it up to date first, as
  // ShowSettingsPage and OnRowOverrideChanged do.
  const bool overridden = std::ranges::any_of(
      objects, [](const ExportableObject& row) { return row.exportability != ExportableObject::kNoOverride; });
  for (PushButton* button : {settingsView->swapButton, settingsView->applyButton, settingsView->resetButton})
    button->SetEnabled(overridden);
  const bool selection = HasOverridableSelection(ShownScene());
  settingsView->includeButton->SetEnabled(selection);
  settingsView->excludeButton->SetEnabled(selection);
  undoButton->SetEnabled(PresetStore().UndoCount() > 0);
  redoButton->SetEnabled(PresetStore().RedoCount() > 0);
  std::string destination;
  // The tagged pattern comes first and the plain file name stands in when it is missing or empty.
  // Without a current stage the field is emptied, so it can't show the path of the stage before.
  if (const WFPreset* stage = FindStage(UiState(ShownScene()).currentExportStage)) {
    destination = stage->GetStringValue("Tagged Export File").value_or("");
    if (destination.empty()) destination = stage->GetStringValue("Export File Name").value_or("");
  }
  // Refresh reads the pattern, so it has to be set first. Showing it this way doesn't raise
  // Changed, so filling the field doesn't write to the stage.
  settingsView->destination->pattern = destination;
  settingsView->destination->Refresh();
}

void MultiExportConfigPanel::ShowSettingsPage() {
  Widget* page = noStageLabel;
  // The current uid is checked against the snapshot, because the stage may have been deleted while
  // its uid is still stored. The label page is then shown and the object rows are left alone.
  if (StageIndexOf(stages, UiState(ShownScene()).currentExportStage) >= 0) {
    // Comes before UpdateControls, which looks through the rows' states to enable Swap, Apply and
    // Reset.
    CreateObjectItemWidgets();
    UpdateControls();
    page = settingsView;
  }
  settingsStack->SetCurrent(page);
  settingsStack->Repaint();
}

void MultiExportConfigPanel::CreateExportStageItemWidgets() {
  stageList->DestroyItems();
  for (size_t i = 0; i < stages.size(); ++i) {
    const int index = int(i);
    ExportStageListItemView* row = stageList->CreateWidget(stages[i]);
    using Row = ExportStageListItemView;
    // The captured index stays right for as long as the row lives, because the rows and the
    // snapshot are replaced together in Rebuild. The move commands take the uid and look up the
    // place when they run.
    Connect(row, &Row::DuplicateRequested, [this, index] { DuplicateStage(index); });
    Connect(row, &Row::RunRequested, [this, index] { RunStage(index, 1); });
    Connect(row, &Row::RenameRequested, [this, index] { RenameStage(index); });
    Connect(row, &Row::DeleteRequested, [this, index] { DeleteStage(index); });
    Connect(row, &Row::LoadPresetRequested, [this, index](int64_t uid) { LoadStagePreset(index, uid); });
    Connect(row, &Row::EnableToggled, [this, index](bool on) { SetStageEnabled(index, on); });
    Connect(row, &Row::MoveToStartRequested, [this](int64_t uid) { MoveStage(uid, 0); });
    // The target is the place next to the stage's present one: a stage at 2 goes to 1 with Up and
    // to 3 with Down. A uid no longer in the snapshot does nothing.
    Connect(row, &Row::MoveUpRequested, [this](int64_t uid) {
      if (const int at = StageIndexOf(stages, uid); at >= 0) MoveStage(uid, at - 1);
    });
    Connect(row, &Row::MoveDownRequested, [this](int64_t uid) {
      if (const int at = StageIndexOf(stages, uid); at >= 0) MoveStage(uid, at + 1);
    });
    Connect(row, &Row::MoveToEndRequested, [this](int64_t uid) {
      // The last place is counted in the live list: with four children the target is 3.
      const WFPreset* list = ExportersList(WFSRC_SCENE);
      MoveStage(uid, list ? list->ChildCount() - 1 : 0);
    });
  }
  stageList->SetEnabled(!stages.empty());
  // Gives -1 when the stored stage isn't in the list, which leaves no row current.
  stageList->SetCurrent(StageIndexOf(stages, UiState(ShownScene()).currentExportStage));
}

// The override is looked up by the object's name under the current stage, so the result changes
// with the stage and must be built again when another becomes current.
ExportableObject MultiExportConfigPanel::MakeExportableObject(const std::string& name, int index) const {
  return {index, name, StoredOverride(UiState(ShownScene()).currentExportStage, name)};
}

void MultiExportConfigPanel::CreateObjectItemWidgets() {
  WidgetList<ObjectItemView>* list = settingsView->objectList;
  list->DestroyItems();
  // Kept as a member as well as in the rows, because UpdateControls later asks it whether there
  // are overrides. The callback supplies each row's stored state while the list is built.
  objects = BuildObjectRows(ShownScene(), UiState(ShownScene()).currentExportStage,
                            [this](const std::string& name, int index) { return MakeExportableObject(name, index); });
  for (const ExportableObject& row : objects) {
    ObjectItemView* view = list->CreateWidget(row);
    // The handler holds its own copy of the row, so it doesn't depend on `objects`, which is
    // replaced each time this method runs.
    Connect(view, &ObjectItemView::ExportabilityChanged,
            [this, row](ExportableObject::eExportability state) { OnRowOverrideChanged(row, state); });
  }
}

WidgetToolTip MultiExportConfigPanel::GetChildToolTip(Widget* child, IPoint pos) {
  const bool undo = child == undoButton;
  if (!undo && child != redoButton) return Widget::GetChildToolTip(child, pos);
  // Step 0 is the one the button would take next. With none left there is no name and the tooltip
  // is empty. A step named "Destination folder changed" with the shortcut text Ctrl+Z gives "Undo
  // Destination folder changed  [Ctrl+Z]".
  const std::optional<std::string> name = undo ? PresetStore().UndoName(0) : PresetStore().RedoName(0);
  if (!name) return {};
  std::string text = (undo ? "Undo"_tr : "Redo"_tr) + " " + *name;
  if (const std::string shortcut = GetShortcutText(undo ? kUndoCommand : kRedoCommand, -1); !shortcut.empty())
    text += "  [" + shortcut + "]";
  return {text};
}

void MultiExportConfigPanel::OnGutterDragging(const MouseEvent& event) {
  // The right edge the list should have, in screen coordinates: the gutter's left edge moved by
  // the pointer's travel since the press. With the panel at 100, the gutter at 250, a press at 5
  // and the pointer at 17, that is 362; a list starting at 110 then becomes 252 wide.
  const int wantedRight = ToScreen({0, 0}).x + gutter->Bounds().left + event.pos.x - event.pressPos.x;
  const MvRect list = stageList->ScreenRect();
  if (list.left >= wantedRight) return;
  auto* relative = static_cast<RelativeLayout*>(layout.get());
  // The widest the list may get while the settings view keeps its smallest width. A client width
  // of 900, a gutter of 10, margins of 10 on each side and a settings width of 400 leave 470.
  const int room = ClientRect().Width() - gutter->Width() - 2 * relative->margins.left - settingsView->minSize.x;
  const int width = std::min(wantedRight - list.left, room);
  if (width != stageList->Width()) {
    // The list's own smallest width is applied last, so it wins when the panel is too narrow for
    // both limits.
    stageList->SetWidth(std::max(width, stageList->minSize.x));
    UpdateLayout();
  }
}

void MultiExportConfigPanel::ShowError(const std::string& text) {
  // Empty text shows nothing, so callers can pass on whatever a command reported without testing
  // it. It also carries messages of success. The title is cut to 255 characters.
  if (!text.empty()) ShowMessage(MessageIconKind::Logo, GetText().substr(0, 255), text);
}

std::string MultiExportConfigPanel::PromptForStageName(const std::string& suggestion) {
  for (;;) {
    // A name already in use beeps and asks again, starting from the same suggestion. Cancelling
    // ends the loop with an empty string, so callers must treat an empty name as "do nothing".
    const std::optional<std::string> answer = PromptForString("Moravelle", "Set export stage name"_tr, suggestion);
    if (!answer) return {};
    if (!StageNameTaken(*answer)) return *answer;
    Beep();
  }
}

void MultiExportConfigPanel::AddStage() {
  const ExporterChoice choice = ExportPresetBrowser::Choose(ShownScene());
  if (choice.exporter.empty()) return;
  std::string errors;
  // The leading :: picks the free function; inside the class the plain name would find the method
  // of the same name. A refusal beeps, and error text is shown on its own account, so either can
  // come without the other.
  if (::AddStage(ShownScene(), choice.exporter, choice.presetPath, &errors) == StageResult::Refused) Beep();
  ShowError(errors);
}

void MultiExportConfigPanel::DuplicateStage(int index) {
  if (index < 0 || index >= int(stages.size())) return;
  // A copy and not a reference, because a rebuild while the name is being asked for would replace
  // `stages`.
  const ExportStage stage = stages[size_t(index)];
  // A stage that is gone is a command that does nothing: no question, no sound.
  if (!FindStage(stage.uid)) return;
  // Asks the list about its lock, since duplicating adds a child to it. This comes before the
  // prompt, so the user isn't asked for a name that can't be used.
  if (const WFPreset* list = ExportersList(WFSRC_SCENE); !list || list->IsLocked()) return Beep();
  const std::string name = PromptForStageName(stage.name);
  if (!name.empty() && ::DuplicateStage(ShownScene(), stage.uid, name) == StageResult::Refused) Beep();
}

void MultiExportConfigPanel::RenameStage(int index) {
  if (index < 0 || index >= int(stages.size())) return;
  const ExportStage stage = stages[size_t(index)];
  const WFPreset* preset = FindStage(stage.uid);
  if (!preset) return;
  if (preset->IsLocked()) return Beep();
  const std::optional<std::string> answer = PromptForString("Moravelle", "Set export stage name"_tr, stage.name);
  // Cancelling or leaving the name as it was changes nothing, so no empty undo step is made. The
  // lock tested above is the stage's own, because only the stage is changed.
  if (answer && *answer != stage.name) ::RenameStage(stage.uid, *answer);
}

void MultiExportConfigPanel::DeleteStage(int index) {
  // Reached from the row menu and from the list's own deletion request, whose row is passed on
  // unchecked, so the range test matters here.
  if (index < 0 || index >= int(stages.size())) return;
  if (::DeleteStage(ShownScene(), stages[size_t(index)].uid) == StageResult::Refused) Beep();
}

void MultiExportConfigPanel::MoveStage(int64_t uid, int target) { ::MoveStage(ShownScene(), uid, target); }

void MultiExportConfigPanel::SetStageEnabled(int index, bool on) {
  if (index < 0 || index >= int(stages.size())) return;
  if (::SetStageEnabled(stages[size_t(index)].uid, on) == StageResult::Refused) Beep();
}

void MultiExportConfigPanel::LoadStagePreset(int index, int64_t presetUid) {
  if (index < 0 || index >= int(stages.size())) return;
  const ExportStage stage = stages[size_t(index)];
  const WFPreset* source = FindStage(presetUid);
  if (!FindStage(stage.uid) || !source) return;
  std::string name = source->Name();
  // The stage takes the preset's name. It is used at once if it is the stage's present name or is
  // free; if another stage has it, the user is asked for a different one. Cancelling leaves the
  // name empty, and nothing is loaded.
  if (name != stage.name && StageNameTaken(name)) name = PromptForStageName(name);
  if (!name.empty()) ::LoadStagePreset(stage.uid, presetUid, name);
}

// The row's Run passes mode 1 and the Edit button passes mode 2; both go through here so that
// errors are shown in the same way.
void MultiExportConfigPanel::RunStage(int index, int mode) {
  if (index < 0 || index >= int(stages.size())) return;
  std::string errors;
  ::RunStage(ShownScene(), stages[size_t(index)].uid, mode, &errors);
  ShowError(errors);
}

void MultiExportConfigPanel::EditCurrentStage() {
  if (const int index = StageIndexOf(stages, UiState(ShownScene()).currentExportStage); index >= 0) RunStage(index, 2);
}

void MultiExportConfigPanel::RunAllStages() {
  // Tested on the snapshot before the button changes its look, so there is nothing to restore on
  // this way out. An empty list also ends here.
  if (std::ranges::none_of(stages, &ExportStage::enabled)) return ShowError("None of the export stages are enabled"_tr);
  // The run blocks the interface, so the running look is painted before it starts.
  runAllButton->font.flags |= FontSpec::kBold;
  runAllButton->SetText("Running"_tr);
  runAllButton->SetChecked(1);
  runAllButton->Repaint();
  std::string errors;
  // The sound plays when the run returns more than zero, even if it also reported errors.
  // SND_ASYNC lets the call return at once, so the errors are not held back until the sound ends.
  if (RunMultiExport(ShownScene(), &errors) > 0)
    PlaySound(BundleParentFolder() + "/multiexp.wav", nullptr, SND_ASYNC | SND_FILENAME);
  ShowError(errors);
  // Undoes the bold font, the text and the checked state set before the run. A return added
  // between the two blocks would leave the button saying "Running".
  runAllButton->font.flags &= ~FontSpec::kBold;
  runAllButton->SetText("Run All"_tr);
  runAllButton->SetChecked(0);
  runAllButton->Repaint();
  Windows(ShownScene()).RedrawAll();
}

void MultiExportConfigPanel::SaveStagesToUser() {
  // `true` copies from the scene to the user's presets and `false`, in RestoreStagesFromUser, the
  // other way. A refusal is told in the status line with a beep, and success in a message.
  if (CopyStages(true) == StageResult::Refused) {
    ShowStatus("Can't create presets, need to unlock?");
    return Beep();
  }
  ShowError("Export stages saved to user settings"_tr);
}

void MultiExportConfigPanel::RestoreStagesFromUser() {
  if (CopyStages(false) == StageResult::Refused) {
    ShowStatus("Can't create presets, need to unlock?");
    return Beep();
  }
  ShowError("Export stages restored from user settings"_tr);
}

void MultiExportConfigPanel::SetExporterFileSpec() {
  const WFPreset* stage = FindStage(UiState(ShownScene()).currentExportStage);
  // With no current stage the preferences aren't searched, and the one null test below covers both
  // cases.
  WFPreset* folders = stage ? FolderPreferences() : nullptr;
  if (!folders) return;
  if (folders->IsLocked()) return Beep();
  const std::optional<std::string> exporter = stage->GetStringValue("Exporter name");
  const std::optional<std::string> spec = stage->GetStringValue("Tagged Export File");
  if (!exporter || !spec) return;
  // Keeping an empty pattern means removing the stored one, so the work is handed over before a
  // transaction is opened here.
  if (spec->empty()) return ClearExporterFileSpec();
  PresetTransaction transaction;
  // One value for each exporter, named after it: an exporter called "Foo" is kept under "Exporter:
  // Foo". ClearExporterFileSpec must build the same name to find it.
  folders->SetStringValue("Exporter: " + *exporter, *spec);
  // The value changes in the folder preferences, but the step carries the stage's uid.
  // OnPresetsModified recognises that uid as lying inside the Exporters list.
  transaction.Commit(
      {.kind = PresetChange::ValuesChanged, .uid = stage->Uid(), .name = "Set exporter-specific filespec"});
  ShowError("The default output folder for this exporter has been set"_tr);
}

void MultiExportConfigPanel::ClearExporterFileSpec() {
  const WFPreset* stage = FindStage(UiState(ShownScene()).currentExportStage);
  WFPreset* folders = stage ? FolderPreferences() : nullptr;
  if (!folders) return;
  if (folders->IsLocked()) return Beep();
  const std::optional<std::string> exporter = stage->GetStringValue("Exporter name");
  // Asks for the same two values as SetExporterFileSpec, but here it is enough that the pattern
  // exists; it may be empty, as it is when that method passes its work on.
  if (!exporter || !stage->GetStringValue("Tagged Export File")) return;
  const int value = folders->FindValue("Exporter: " + *exporter);
  // Nothing was kept for this exporter, so the command ends without an undo step or a message.
  if (value < 0) return;
  PresetTransaction transaction;
  folders->DeleteValue(value);
  transaction.Commit(
      {.kind = PresetChange::ValuesChanged, .uid = stage->Uid(), .name = "Clear exporter-specific filespec"});
  ShowError("The default output folder for this exporter has been cleared"_tr);
}

void MultiExportConfigPanel::OnDestinationChanged(const std::string& text) {
  WFPreset* stage = FindStage(UiState(ShownScene()).currentExportStage);
  if (!stage) return;
  PresetTransaction transaction;
  stage->SetStringValue("Tagged Export File", text);
  // The plain name must be emptied along with the new pattern, because UpdateControls falls back
  // on it. Otherwise clearing a field that had "C:/out" as its plain name would store an empty
  // pattern and then show "C:/out" again.
  stage->SetStringValue("Export File Name", "");
  // Typed, browsed or tagged here: the user's own, which the runs then write unasked (an AI's is not kept). It is kept
  // in the same step, so that Undo takes both back.
  if (!text.empty()) RememberChosenExportFile(text);
  transaction.Commit({.kind = PresetChange::ValuesChanged, .uid = stage->Uid(), .name = "Destination folder changed"});
}

void MultiExportConfigPanel::OnRowOverrideChanged(const ExportableObject& row, ExportableObject::eExportability state) {
  const std::string name = row.name;
  const OverrideResult result = SetObjectOverride(UiState(ShownScene()).currentExportStage, name, state);
  if (result == OverrideResult::NoStage) return;
  if (result == OverrideResult::Refused) Beep();
  // Overrides are looked up by name, so each entry with this name takes the state. The row widgets
  // aren't rebuilt, because the signal came from one of them and its handler is still running.
  for (ExportableObject& entry : objects)
    if (entry.name == name) entry.exportability = state;
  UpdateControls();
}

void MultiExportConfigPanel::SetSelectionOverride(int exportable) {
  const OverrideResult result =
      ::SetSelectionOverride(ShownScene(), UiState(ShownScene()).currentExportStage, exportable);
  // Without a stage or a usable selection nothing has changed, so the page is left as it is.
  if (result == OverrideResult::NoStage || result == OverrideResult::NothingSelected) return;
  if (result == OverrideResult::Refused) Beep();
  // Builds the object rows again from the stored overrides. That can be done at once here, because
  // the call comes from a button and not from a row that would be deleted.
  ShowSettingsPage();
}

void MultiExportConfigPanel::SwapOverrides() {
  const OverrideResult result = ::SwapOverrides(UiState(ShownScene()).currentExportStage);
  if (result == OverrideResult::NoStage) return;
  // No overrides to change: the alert, and nothing else.
  if (result == OverrideResult::NoOverrides) return Beep();
  // A refusal beeps but still goes on to show the page again, so the rows are read anew from the
  // store.
  if (result == OverrideResult::Refused) Beep();
  ShowSettingsPage();
}

void MultiExportConfigPanel::ClearOverrides() {
  // Follows the same steps as SwapOverrides: silence without a stage, a beep alone without
  // overrides, and otherwise a fresh page, which also disables the buttons that need an override.
  const OverrideResult result = ::ClearOverrides(UiState(ShownScene()).currentExportStage);
  if (result == OverrideResult::NoStage) return;
  // No overrides to change: the alert, and nothing else.
  if (result == OverrideResult::NoOverrides) return Beep();
  if (result == OverrideResult::Refused) Beep();
  ShowSettingsPage();
}

void MultiExportConfigPanel::ApplyOverridesToScene() {
  std::string report;
  const OverrideResult result =
      ::ApplyOverridesToScene(ShownScene(), UiState(ShownScene()).currentExportStage, &report);
  if (result == OverrideResult::NoStage) return;
  if (result == OverrideResult::Refused) return Beep();
  // The report is shown if there is one. The windows are redrawn afterwards because the command
  // changes the scene's objects and not just the stage.
  ShowError(report);
  Windows(ShownScene()).RedrawAll(0);
}

// Gives null while the scene has no panel open.
Widget* MultiExportPanel(MrvI& scene) { return Slot(scene).panel.get(); }

void ConfigMultiExport(MrvI& scene) {
  PanelSlot& slot = Slot(scene);
  // The command works as a switch. SendMessage waits until the close has been handled, so the
  // window has dealt with it before the command returns.
  if (slot.panel) return void(SendMessage(slot.panel->window, WM_CLOSE, 0, 0));
  slot.panel = new MultiExportConfigPanel(scene);
}

namespace {

// Ties the command id to the function that opens and closes the panel, and to a lookup that finds
// the scene's panel.
void RegisterMultiExport() {
  RegisterCommands(
      {{IDM_EXPORT_MULTICONFIG, ConfigMultiExport, {}, [](MrvI& scene) { return MultiExportPanel(scene); }}});
}
// Constructing this constant at program start hands the registration over; nothing else here
// refers to the function, so removing the constant would leave the command unregistered.
const Feature kMultiExportFeature(RegisterMultiExport);

}  // namespace
