// The preset folder view: the workflow preset tree below a chosen root, with back, forward and parent buttons, a path
// field, drag and drop between trees, a popup menu of preset operations and the Delete key.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ui/presets/preset_operations.h"
#include "widgets/controls/glyph_button.h"
#include "widgets/lists/tree_widget.h"
#include "widgets/menus/popup_menu.h"

class Editor;
class MrvI;
class WFPreset;

/// A tree row that stands for a preset (a link's node keeps the link).
struct PresetNode : TreeWidget::Node {
  explicit PresetNode(WFPreset* shown) : preset(shown) {}
  WFPreset* preset;
};
WFPreset* PresetOf(const TreeWidget::NodePtr& node);

/// The colour of a preset's folder icon: gold for a library, green for a project, else between text and background.
Color PresetIconColor(const WFPreset& preset);

/// A tree of presets from which presets can be dragged onto a row of it or of another such tree.
class WorkflowPresetsTreeWidget : public TreeWidget {
 public:
  enum DropMode { DropNone = 0, DropBefore = 1, DropAfter = 2, DropInto = 3 };
  /// The dragged presets, the preset that takes them and the index among its children (-1 appends).
  static void Drop(const std::vector<WFPreset*>&, WFPreset*, int) {}

  struct DragPayload : DragEvent::IPayload {
    std::vector<WFPreset*> presets;
  };

  explicit WorkflowPresetsTreeWidget(Widget* parent);

  /// What dropping `dragged` on the preset of a row would do, with the pointer `offset` pixels into a row of
  /// `rowHeight`.
  static DropMode DecideDrop(const WFPreset& onto, const std::vector<WFPreset*>& dragged, int offset, int rowHeight);

  void StartDrag(const Nodes& nodes) override;
  void DragMoveEvent(DragEvent& event) override;
  void DragLeaveEvent(DragEvent& event) override;
  void DropEvent(DragEvent& event) override;
  void PaintItem(Painter& painter, int row, const MvRect& rect) override;
  Color ItemBackground(int row) const override;

  int dropRow = -1;
  DropMode dropMode = DropNone;
};

class WorkflowPresetsFolderView : public Widget {
 public:
  /// The presets selected, links replaced by their targets.
  static void SelectionChanged(const std::vector<WFPreset*>&) {}
  static void Expanded(const WFPreset*) {}
  static void Collapsed(const WFPreset*) {}

  WorkflowPresetsFolderView(MrvI& scene, Widget* host);

  /// Shows the children of `root` (null: every library), with those presets selected and expanded.
  void ShowRoot(WFPreset* root, const PresetUids& selected, const PresetUids& expanded);
  /// Navigates to `root`, keeping what was selected and expanded.
  void SetRootPreset(WFPreset* root);
  /// Rebuilds the rows from the store, keeping the selection and expansion.
  void Refresh();
  PresetUids GetSelectedPresets() const;
  PresetUids GetExpandedPresets() const;
  TreeWidget::NodePtr FindNode(const WFPreset* preset) const;
  /// Selects a preset's row alone, opening its folders, and reports it.
  void ShowPreset(const WFPreset* preset);
  void PushHistory(int64_t uid);
  void GoBack();
  void GoForward();
  void GoToParent(bool allPresets);

  // What the popup menu and the keys do.
  MenuItems PopupMenuItems(const TreeWidget::Nodes& nodes);
  void ShowPresetsPopupMenu(const TreeWidget::Nodes& nodes);
  void DeleteNodes(const TreeWidget::Nodes& nodes);
  void OnDrop(const std::vector<WFPreset*>& dragged, WFPreset* target, int index);
  bool CopySelectionToClipboard(const TreeWidget::Nodes& nodes);
  void PasteFromClipboard(const TreeWidget::NodePtr& node, int mode);

  MrvI& scene;
  WorkflowPresetsTreeWidget* tree = nullptr;
  GlyphButtonBase *back = nullptr, *forward = nullptr, *parent = nullptr;
  Editor* pathField = nullptr;
  WFPreset* root = nullptr;
  WFPreset* sceneProject = nullptr;
  std::vector<int64_t> history;
  int historyPosition = -1;
  bool readOnly = false;
  PopupMenu popup;

 private:
  TreeWidget::Nodes BuildTreeNodes(const PresetUids& selected, const PresetUids& expanded);
  /// The node of `preset` and its descendants; `inside` holds the presets shown by the nodes above it.
  TreeWidget::NodePtr MakeNode(WFPreset* preset, std::vector<const WFPreset*>& inside);
  /// The nodes anew from the store, with the present selection and expansion.
  TreeWidget::Nodes RebuildNodes();
  /// Rebuilds with these selected.
  void Rebuild(const PresetUids& selected, const PresetUids& expanded);
  /// Shows these top-level nodes; the current row is cleared when it is gone or not selected.
  void ShowNodes(TreeWidget::Nodes nodes);
  void UpdateButtons();
  void ShowTooltip(int row);
  void RunAction(const std::function<void()>& action);
};
