// The keyboard map's manager: every action, grouped by the view or panel it belongs to, with its keys, and the panel
// that captures a key for one.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/unique_id.h"
#include "core/platform/types.h"
#include "widgets/controls/check_box.h"
#include "widgets/dialogs/modal_window.h"

class Editor;
class Gutter;
class KeyManagerTest;
class Label;
class Lister;
class PushButton;
class StaticTableWidget;
struct KeyAction;
struct TableRow;

/// Modal. The keyboard map is edited in place; OK writes "keybd14.ini", Cancel reads it back.
void RunKeyManager(HWND owner);

/// Waits for one key combination. Every key press is its own, so Return and Escape are keys here like any other.
class KeyAssignmentPanel : public ModalWindow {
 public:
  /// Captures one key combination for an action: the key code (0 when cancelled) and whether "Add a new key
  /// assignment" was chosen over replacing the action's key.
  static std::pair<int, bool> Run(int action, int context);

  KeyAssignmentPanel(int action, int context);
  void KeyPressEvent(KeyEvent& event) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void KeyReleaseEvent(KeyEvent& event) override { event.accepted = true; }
  void CloseEvent(Event& event) override;

  int Key() const { return key_; }
  bool Adds() const { return choices_.CheckedIndex() == 1; }
  PushButton* OkButton() const { return ok_; }
  const Label& Warning() const { return *warning_; }

 private:
  /// Ends the dialog with the captured key.
  void OnOK() { Close(); }
  /// Ends it with no key.
  void OnCancel();

  int action_, context_;
  std::string actionName_;
  PushButton* ok_ = nullptr;
  Editor* field_ = nullptr;
  Label* warning_ = nullptr;
  ButtonGroup choices_;
  int key_ = 0;
  std::map<int, std::string> inUse_;
};

/// The manager: the categories on the left, the actions of the chosen one with their keys on the right.
class KeyManagementPanel : public ModalWindow {
 public:
  /// A category of the list: its shown name and keyboard-map context.
  struct Category {
    std::string name;
    int context;
  };

  /// A row of the table: an action with one of its keys, or (key 0) without one.
  struct ActionInstance : Identifiable {
    ActionInstance() = default;
    ActionInstance(int action, int key, std::string keyText, std::string actionName, std::string displayName)
        : action(action),
          key(key),
          keyText(std::move(keyText)),
          actionName(std::move(actionName)),
          displayName(std::move(displayName)) {}
    /// Whether the row can be listed and its shown name or key text holds the filter, ignoring case.
    bool Matches(std::string_view filter) const;

    int action = -1;
    int key = 0;
    std::string keyText, actionName, displayName;
  };

  KeyManagementPanel();
  void CloseEvent(Event& event) override;

 private:
  friend class KeyManagerTest;

  /// The contexts that have an action the filter matches, or whose name holds it; sorted by name. An action's name
  /// is matched as the table shows it: whole while no category is chosen, else after its last "/".
  void BuildCategories();
  /// One instance for each key the action has in its context, or one without a key.
  std::vector<ActionInstance> MakeInstances(const KeyAction& action) const;
  /// Refills the instances with the current context's rows, filtered (not at all when the category's own name holds
  /// the filter) and sorted by action (column 0) or by key (any other column), and gives the table's rows.
  std::vector<TableRow> BuildRows();
  void SelectInitial();
  std::vector<std::string> Names() const;
  void SelectCategory(int index);
  void SortBy(int column);
  void SelectRow(int row);
  void SetFilter(const std::string& text);
  void ClearFilter();
  void AssignKeyToRow(int row);
  void RemoveSelectedKeys();
  void ShowActionsPopup(int row);
  void OnReset();
  void OnListing();
  void OnOK();
  void OnCancel();
  void Revert();
  void OnGutterDragging(const MouseEvent& event);

  int sortColumn_ = 0;
  Lister* list_ = nullptr;
  Gutter* gutter_ = nullptr;
  StaticTableWidget* table_ = nullptr;
  std::vector<Category> categories_;
  std::string categoryName_;
  int context_ = -1;
  std::vector<ActionInstance> instances_;
  std::string filterText_;
  bool modified_ = false;
};
