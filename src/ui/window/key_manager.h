// The keyboard map's manager: every action, grouped by the view or panel it belongs to, with its keys, and the panel
// that captures a key for one.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/unique_id.h"
#include "core/platform/types.h"
#include "widgets/dialogs/modal_window.h"

class FilterWidget;
class Gutter;
class Lister;
class StaticTableWidget;

/// Modal. The keyboard map is edited in place; OK writes "keybd14.ini", Cancel reads it back.
void RunKeyManager(HWND owner);

/// Captures one key combination for an action: the key code (0 when cancelled) and whether "Add a new key
/// assignment" was chosen over replacing the action's key.
std::pair<int, bool> RunKeyAssignment(int action, int context);

/// A category of the manager's list: its shown name and keyboard-map context.
struct KeyCategory {
  std::string name;
  int context;
};

/// The manager: the categories on the left, the actions of the chosen one with their keys on the right.
class KeyManagementPanel : public ModalWindow {
 public:
  /// A row of the table: an action with one of its keys, or (key 0) without one.
  struct ActionInstance : Identifiable {
    ActionInstance(int action, int key, std::string keyText, std::string actionName, std::string displayName)
        : action(action),
          key(key),
          keyText(std::move(keyText)),
          actionName(std::move(actionName)),
          displayName(std::move(displayName)) {}
    int action = -1;
    int key = 0;
    std::string keyText, actionName, displayName;
  };

  KeyManagementPanel();
  void CloseEvent(Event& event) override;

  // For the tests, as a user would reach them.
  std::vector<ActionInstance> rows;
  StaticTableWidget* table_ = nullptr;
  Lister* list_ = nullptr;

 private:
  void SelectInitial();
  std::vector<std::string> Names() const;
  void SelectCategory(int index);
  void Refill();
  void SelectRow(int row);
  void SetFilter(const std::string& text);
  void AssignKeyToRow(int row);
  void RemoveSelectedKeys();
  void ShowActionsPopup(int row);
  void OnReset();
  void OnOK();
  void OnCancel();
  void Revert();
  void OnGutterDragging(const MouseEvent& event);

  int sortColumn_ = 0;
  Gutter* gutter_ = nullptr;
  FilterWidget* filter_ = nullptr;
  std::vector<KeyCategory> categories_;
  std::string categoryName_, filterText_;
  int context_ = -1;
  bool modified_ = false;
};
/// The contexts that have an action the filter matches, or whose name holds it; sorted by name. An action's name is
/// matched as the table shows it while `currentContext` is the chosen category: whole for -1, else after its last "/".
std::vector<KeyCategory> KeyManagerCategories(std::string_view filter, int currentContext = -1);
/// The rows of a context as the table lists them: filtered (not at all when the category's own name holds the
/// filter) and sorted by action (column 0) or by key (any other column).
std::vector<KeyManagementPanel::ActionInstance> KeyManagerRows(int context, std::string_view categoryName,
                                                               std::string_view filter, int sortColumn);
