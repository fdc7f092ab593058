// The keyboard map. A key goes first to the view with the focus, then to the open panels, then to the main window, each
// as WM_COMMAND with the bound id; a panel's button is clicked. Views pass the ids they don't know to Action.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/types.h"

class MrvI;

/// Contexts 0 to 16 are the panels, by PANEL_ kind. A view's is found from its window class.
enum KeyContextId : int {
  kKeysMain = -1,
  kKeysCamera = -2,       ///< "CamVu"
  kKeysViewport = -3,     ///< "Viewport"
  kKeysPerspective = -4,  ///< "Perspect"
  kKeysGraph = -5,        ///< "Gredit"
  kKeysTiles = -6,        ///< "Simul"
  kKeysPhases = -7,       ///< "PhaseView"
  kKeysSolverOut = -8,    ///< "SolverOut"
  kKeysAxisControl = -9,  ///< "AxisCtl"
  kKeysCurves = -10,      ///< "Rivada"
};

/// A key code is a virtual key with these bits. kKeyCmd is the Alt key.
inline constexpr int kKeyShift = 0x100, kKeyCtl = 0x200, kKeyCmd = 0x400, kNoKey = -1;

struct KeyAction {
  std::string name;  ///< A menu item's label, or "category/label".
  int id;
  int context;
};
struct KeyBinding {
  int key;
  std::string action;
  int context;
};
struct KeyContext {
  int id;
  const char* name;
};

/// Every action (keys/action_names.cpp), as the keyboard map and the command port name it.
std::span<const KeyAction> ActionTable();
/// A view's own actions, such as the items of its menu, under the name of their source; registering a source again
/// replaces its actions. Call it from a feature's registration, before the table is first read.
void SetViewKeyActions(std::string_view source, std::vector<KeyAction> actions);

class KeyboardMap {
 public:
  static KeyboardMap& Instance();
  static std::span<const KeyContext> Contexts();
  static std::string KeyName(int key);
  static std::string ActionDisplayName(int id, int context);

  void ResetToFactory();
  /// The factory keys, changed by the user's "keybd14.ini".
  void Load();
  bool Save() const;
  /// Takes the key from whatever had it in the action's context, and replaces the action's other keys unless
  /// `keepOtherKeys`. False, and reported, for an unknown action.
  bool AssignKey(int key, std::string_view action, bool keepOtherKeys = false);
  /// Writes "keylisting.txt" and opens it.
  void WriteListing(HWND owner) const;
  /// Null when the key is free there.
  const KeyAction* ActionOf(int key, int context) const;

  std::vector<KeyBinding> bindings;
};

/// The key of a command, and its label such as "Shift+Ctl+Z"; 0 and empty without one.
int GetShortcutKey(int id, int context = kKeysMain);
std::string GetShortcutText(int id, int context = kKeysMain);
/// Shows each item's key in the context, or else in the main one.
void UpdateMenuShortcuts(HMENU menu, int context);
/// Counts the presses of keys other than modifiers, so that a tooltip can tell when to hide.
int KeyPressCount();
