// The Workflow Presets Manager (Edit > Manage Workflow Presets): the whole preset store in a folder view, with the
// selected preset's values (Normal) or a second folder view to drag between (Organize), preset libraries to add,
// and the store's undo. Everything changed while it is open is one dialog span: Cancel takes it all back.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/prefs/preset_store.h"
#include "widgets/dialogs/modal_window.h"
#include "widgets/lists/table_widget.h"

class Boxer;
class Gutter;
template <class Control>
class LabelledWidget;
class MrvI;
class PushButton;
class RelativeLayout;
class WFPreset;
class WorkflowPresetsFolderView;

/// A set of uids or row indices as compact JSON, such as [3,17,250]; text that is not an array of numbers reads as
/// none.
std::set<int64_t> ParseUidSet(const std::string& text);
std::string UidSetToJson(const std::set<int64_t>& uids);

class WorkflowPresetsManagerPanel : public ModalWindow {
 public:
  explicit WorkflowPresetsManagerPanel(MrvI& scene);
  ~WorkflowPresetsManagerPanel() override;

  WidgetToolTip GetChildToolTip(Widget* child, IPoint pos) override;

  /// 1 shows a second tree, 0 the values.
  void SetLayout(bool organize);
  void ShowPresetValues(WFPreset* preset, const std::set<int64_t>& rows);
  /// A double-click on a row: asks for the number, text or integer value's new text.
  void EditValue(int column, int row);
  /// A right-click on the table: the deletion entries in the panel's popup menu.
  void ShowValuesPopupMenu(int column, int row);
  /// Deletes the selected values, or with `selected` false the others.
  void DeleteValues(bool selected);
  /// Asks for a JSON file, to be made (`create`) or one that exists, and adds it as a locked library.
  void AddLibrary(bool create);
  /// Adds the library of a file, locked; a file that isn't there yet makes an empty one. A file that can't be read
  /// as presets changes nothing and is reported.
  void AddLibraryFile(const std::string& path);

  // The handlers of the splitter, the buttons and the left tree.
  void OnSplitterDragging(const MouseEvent& event);
  void OnUndo();
  void OnRedo();
  void OnOK();
  void OnCancel();
  /// One preset selected shows its values.
  void OnSelectionChanged(const std::vector<WFPreset*>& presets);
  /// A folder opened over the one selected preset, while no values are shown, shows that preset's.
  void OnExpanded(const WFPreset* expanded);
  /// A folder closed over the shown preset shows none.
  void OnCollapsed(const WFPreset* collapsed);

  MrvI& scene;
  WorkflowPresetsFolderView* treeView = nullptr;
  WorkflowPresetsFolderView* secondTreeView = nullptr;
  StaticTableWidget* valuesTable = nullptr;
  Widget* valuesHeader = nullptr;
  Gutter* splitter = nullptr;
  PushButton *okButton = nullptr, *cancelButton = nullptr, *createLibraryButton = nullptr, *addLibraryButton = nullptr,
             *undoButton = nullptr, *redoButton = nullptr;
  LabelledWidget<Boxer>* layoutChoice = nullptr;
  RelativeLayout* relativeLayout = nullptr;
  WFPreset* shownPreset = nullptr;
  int64_t shownPresetUid = 0;
  bool readOnly = false;
  bool cancelled = false;
  int64_t modifiedListener = 0;

 private:
  void OnPresetsModified(const WFPresetStore::Modification& change);
  void CreateValuesTableWidget();
  void UpdateUndoButtons();
};

/// Runs the manager.
void OpenWorkflowPresetsManager(MrvI& scene);
