// The widgets of the Multi-Export Configuration panel: the stage list's rows, the stage settings view with its object
// overrides, and the panel that holds them. The panel keeps nothing of its own beyond a snapshot of the stages: it
// reads the preset store, changes it in undo steps, and rebuilds after every change of the scene's Exporters list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/prefs/preset_store.h"
#include "scene/items/scene_client.h"
#include "ui/export/export_stages.h"
#include "ui/export/folder_presets_widget.h"
#include "ui/export/object_overrides.h"
#include "widgets/controls/check_box.h"
#include "widgets/controls/label.h"
#include "widgets/layout/containers.h"
#include "widgets/lists/widget_list.h"

class MrvI;

/// One stage: its enable box, and its name drawn beside it.
class ExportStageListItemView : public WidgetListItemBase {
 public:
  static void RunRequested() {}
  static void DuplicateRequested() {}
  static void RenameRequested() {}
  static void DeleteRequested() {}
  static void LoadPresetRequested(int64_t /*presetUid*/) {}
  static void MoveToStartRequested(int64_t /*uid*/) {}
  static void MoveUpRequested(int64_t /*uid*/) {}
  static void MoveDownRequested(int64_t /*uid*/) {}
  static void MoveToEndRequested(int64_t /*uid*/) {}
  static void EnableToggled(bool /*on*/) {}

  ExportStageListItemView(const ExportStage& stage, Widget* list);

  IPoint SizeHint() override { return {0, Unit()}; }
  void PaintEvent() override;
  void MouseDoubleClickEvent(MouseEvent& event) override;
  void ContextMenuEvent(ShowMenuEvent& event) override;
  MenuItems GetActions(IPoint pos) override;
  void UpdateColors(Color color) override;
  /// The enable box was clicked: tells the panel through EnableToggled.
  void OnEnableToggled(bool on);

  CheckBox* enableBox = nullptr;
  ExportStage stage;
};

class Dingbat;

/// A tick or a cross, drawn in place of a check box: one glyph when checked, one when clear, one when clear under the
/// mouse.
class ObjectCheckBox : public CheckBox {
 public:
  enum class Glyph { Tick, Cross };
  ObjectCheckBox(Glyph glyph, Widget* parent);
  void PaintEvent() override;
  void MouseEnterEvent() override { Invalidate(); }
  void MouseLeaveEvent() override { Invalidate(); }

  Glyph glyph;
  Dingbat *checkedGlyph, *clearGlyph, *hoverGlyph;
};

/// One item of the override list: its name, a tick that includes it and a cross that leaves it out.
class ObjectItemView : public WidgetListItemBase {
 public:
  static void ExportabilityChanged(ExportableObject::eExportability) {}

  ObjectItemView(const ExportableObject& row, Widget* list);

  IPoint SizeHint() override { return {0, Unit()}; }
  void PaintEvent() override;
  void UpdateColors(Color color) override;

  ObjectCheckBox* tickBox = nullptr;
  ObjectCheckBox* crossBox = nullptr;
  ExportableObject row;

 private:
  void Toggled(bool tick, bool checked);
};

/// The destination: a folder pattern with "Keep file pattern", which makes it the exporter's own default.
class ExportFolderWidget : public FolderPresetsWidget {
 public:
  static void KeepRequested() {}
  static void ClearRequested() {}

  explicit ExportFolderWidget(Widget* parent);

  PushButton* keepButton = nullptr;
};

/// The right-hand page while a stage is current.
class ExporterSettingsView : public Widget {
 public:
  explicit ExporterSettingsView(Widget* parent);

  PushButton *editButton, *swapButton, *applyButton, *resetButton, *excludeButton, *includeButton;
  ExportFolderWidget* destination;
  WidgetList<ObjectItemView>* objectList;
};

class MultiExportConfigPanel : public Widget, public SceneClient {
 public:
  explicit MultiExportConfigPanel(MrvI& scene);
  ~MultiExportConfigPanel() override;

  WidgetToolTip GetChildToolTip(Widget* child, IPoint pos) override;

  /// Reads the stages again and rebuilds everything that shows them.
  void Rebuild();
  void UpdateControls();
  void ShowSettingsPage();
  void CreateExportStageItemWidgets();
  void CreateObjectItemWidgets();
  /// The row of an item's name: its index, and the current stage's stored override of the name.
  ExportableObject MakeExportableObject(const std::string& name, int index) const;
  int MinimumHeight() const;

  // Stage commands; the names and choices are asked for here.
  void AddStage();
  void DuplicateStage(int index);
  void RenameStage(int index);
  void DeleteStage(int index);
  void MoveStage(int64_t uid, int target);
  void SetStageEnabled(int index, bool on);
  void LoadStagePreset(int index, int64_t presetUid);
  void RunStage(int index, int mode);
  void EditCurrentStage();
  void RunAllStages();
  void SaveStagesToUser();
  void RestoreStagesFromUser();

  // Destination and overrides of the current stage.
  void SetExporterFileSpec();
  void ClearExporterFileSpec();
  void OnDestinationChanged(const std::string& text);
  void OnRowOverrideChanged(const ExportableObject& row, ExportableObject::eExportability state);
  void SetSelectionOverride(int exportable);
  void SwapOverrides();
  void ClearOverrides();
  void ApplyOverridesToScene();

  std::vector<ExportStage> stages;
  std::vector<ExportableObject> objects;
  StackedWidget* settingsStack = nullptr;
  WidgetList<ExportStageListItemView>* stageList = nullptr;
  ExporterSettingsView* settingsView = nullptr;
  int64_t presetListenerId = 0;
  FramedLabel* noStageLabel = nullptr;
  PushButton *addStageButton = nullptr, *saveButton = nullptr, *resetButton = nullptr, *runAllButton = nullptr,
             *undoButton = nullptr, *redoButton = nullptr;
  Gutter* gutter = nullptr;

 private:
  void OnPresetsModified(const WFPresetStore::Modification& modification);
  void OnGutterDragging(const MouseEvent& event);
  /// A name for a stage that no other stage has, asked for until given; empty when cancelled.
  std::string PromptForStageName(const std::string& suggestion);
  void ShowError(const std::string& text);
  bool rebuildPosted_ = false;
};
