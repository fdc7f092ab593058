// The keyboard map: factory keys, the user's changes in "keybd14.ini", and the hook that gives keys to commands.

#include "ui/window/key_map.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "core/base/folders.h"
#include "core/base/log.h"
#include "core/os/runtime_helpers.h"
#include "core/platform/application.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/controls.h"
#include "core/platform/ids/constraints_command_ids.h"
#include "core/platform/ids/phases_command_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/ids/window_control_ids.h"
#include "core/platform/input.h"
#include "core/platform/menu.h"
#include "core/platform/window.h"
#include "scene/items/interface_state.h"
#include "ui/window/action_ids.h"
#include "ui/window/commands.h"
#include "ui/window/main_window.h"
#include "ui/window/scene_window.h"

class MrvI;

namespace {

constexpr char kMapFile[] = "keybd14.ini", kListingFile[] = "keylisting.txt";

struct FactoryKey {
  int key;
  int id;
  int context = kKeysMain;
};

// Ctl is the desktop's command key.
constexpr FactoryKey kFactoryKeys[] = {
    {kKeyCtl | 'N', IDM_FILE_NEW},
    {kKeyCtl | 'O', IDM_FILE_OPEN},
    {kKeyCtl | 'S', IDM_FILE_SAVE},
    {kKeyShift | kKeyCtl | 'S', IDM_FILE_SAVEAS},
    {kKeyCtl | 'W', IDM_FILE_CLOSE},
    {kKeyCtl | 'Q', IDM_FILE_EXIT},
    {kKeyCtl | 'Z', IDM_EDIT_UNDO},
    {kKeyShift | kKeyCtl | 'Z', IDM_EDIT_REDO},
    {kKeyCtl | 'Y', IDM_EDIT_REDO},
    {kKeyCtl | 'A', IDM_EDIT_SELALL},
    {kKeyCtl | 'I', IDM_EDIT_INVSEL},
    {kKeyCtl | 'D', IDM_EDIT_CLEARSEL},
    {VK_DELETE, IDM_EDIT_DELETE},
    {kKeyCtl | VK_OEM_COMMA, IDM_EDIT_PREFS},
    {VK_HOME, IDM_VIEW_REWIND},
    {VK_END, IDM_VIEW_TOEND},
    {VK_SPACE, IDC_PB_PLAY},
    {kKeyShift | VK_SPACE, IDM_VIEW_REVERSE},
    {VK_LEFT, IDC_PB_BACK1},
    {VK_RIGHT, IDC_PB_FWD1},
    {kKeyShift | VK_LEFT, IDC_PB_BACKKEY},
    {kKeyShift | VK_RIGHT, IDC_PB_FWDKEY},
    {VK_F2, IDK_LAYOUT_CAMERA},
    {VK_F3, IDK_LAYOUT_PERSPECTIVE},
    {VK_F4, IDK_LAYOUT_QUAD},
    {VK_F5, IDK_LAYOUT_GRAPH_EDITOR},
    {kKeyCtl | 'F', IDK_FILL_ALL},
    {VK_TAB, IDK_ACTIVATE_NEXT_OBJECT},
    {VK_PRIOR, IDK_PREVIOUS_TRACKER},
    {VK_NEXT, IDK_NEXT_TRACKER},
    {VK_F1, IDM_HELP_MANUAL},
    // The views' own.
    {VK_HOME, IDM_AXC_HOME, kKeysAxisControl},
    {VK_END, IDM_AXC_END, kKeysAxisControl},
    {VK_DELETE, IDM_PHASE_DELETE, kKeysPhases},
    {kKeyShift | VK_HOME, IDM_PHASE_RESETVIEW, kKeysPhases},
    {VK_HOME, IDM_PHASE_FILLVIEW, kKeysPhases},
    {kKeyShift | VK_OEM_5, IDM_PHASE_ALIGNH, kKeysPhases},
    {VK_OEM_MINUS, IDM_PHASE_ALIGNV, kKeysPhases},
    {kKeyShift | 'G', IDM_PHASE_RUNALL, kKeysPhases},
    {'U', IDM_PHASE_UNSOLVE, kKeysPhases},
    {kKeyCtl | 'A', IDM_PHASE_SELALL, kKeysPhases},
    {kKeyCtl | 'I', IDM_PHASE_INVSEL, kKeysPhases},
    {kKeyCtl | 'C', IDM_PHASE_COPYPH, kKeysPhases},
    {kKeyCtl | 'V', IDM_PHASE_PASTEPH, kKeysPhases},
    {VK_LEFT, IDM_PHASE_JOGL, kKeysPhases},
    {VK_RIGHT, IDM_PHASE_JOGR, kKeysPhases},
    {VK_UP, IDM_PHASE_JOGU, kKeysPhases},
    {VK_DOWN, IDM_PHASE_JOGD, kKeysPhases},
    // The curve editor undoes inside the image preprocessor's dialog with the main window's keys.
    {kKeyCtl | 'Z', IDM_EDIT_UNDO, kKeysCurves},
    {kKeyShift | kKeyCtl | 'Z', IDM_EDIT_REDO, kKeysCurves},
    {kKeyCtl | 'Y', IDM_EDIT_REDO, kKeysCurves},
};

constexpr KeyContext kContexts[] = {
    {kKeysMain, "Main"},
    {kKeysCamera, "Camera view"},
    {kKeysViewport, "3-D viewports"},
    {kKeysPerspective, "Perspective view"},
    {kKeysGraph, "Graph editor"},
    {kKeysTiles, "Tracker tiles"},
    {kKeysPhases, "Phase view"},
    {kKeysSolverOut, "Solver output panel"},
    {kKeysAxisControl, "Constrained points"},
    {kKeysCurves, "Curves"},
    {PANEL_TRACKER, "Tracker Panel"},
    {PANEL_COORDINATES, "Coordinate Panel"},
    {PANEL_LENS, "Lens Panel"},
    {PANEL_SOLVER, "Solver Panel"},
    {PANEL_3D, "3-D Panel"},
    {PANEL_LIGHTS, "Light Panel"},
    {PANEL_FEATURES, "Feature Panel"},
    {PANEL_ROTO, "Roto Panel"},
    {PANEL_SUMMARY, "Summary Panel"},
    {PANEL_FLEX, "Flex Panel"},
    {PANEL_PLANAR, "Planar Panel"},
    {PANEL_PLANAR_OPTIONS, "Planar Options Panel"},
    {PANEL_GEOH, "GeoHTrack Panel"},
};

const KeyAction* FindAction(std::string_view name) {
  for (const KeyAction& action : ActionTable())
    if (action.name == name) return &action;
  return nullptr;
}

const KeyAction* FindActionById(int id, int context) {
  for (const KeyAction& action : ActionTable())
    if (action.id == id && action.context == context) return &action;
  return nullptr;
}

/// The context of the window that has the focus, found from its class or an ancestor's.
int ContextOfWindow(HWND window) {
  static const std::pair<const char*, int> kClasses[] = {
      {"CamVu", kKeysCamera},        {"Viewport", kKeysViewport},   {"Perspect", kKeysPerspective},
      {"Gredit", kKeysGraph},        {"Simul", kKeysTiles},         {"PhaseView", kKeysPhases},
      {"SolverOut", kKeysSolverOut}, {"AxisCtl", kKeysAxisControl}, {"Rivada", kKeysCurves},
  };
  for (HWND at = window; at; at = (GetWindowLong(at, GWL_STYLE) & WS_CHILD) ? GetParent(at) : nullptr) {
    const std::string name = GetClassNameStr(at);
    for (const auto& [className, context] : kClasses)
      if (name == className) return context;
  }
  return kKeysMain;
}

/// The control of that id anywhere inside a panel, whose pages and groups are windows of their own.
HWND FindControl(HWND parent, int id) {
  for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (GetDlgCtrlID(child) == id) return child;
    if (const HWND inner = FindControl(child, id)) return inner;
  }
  return nullptr;
}

bool IsTextField(HWND window) {
  const std::string name = GetClassNameStr(window);
  return _stricmp(name.c_str(), "REdit") == 0 || _stricmp(name.c_str(), "EDIT") == 0;
}

int CurrentModifiers() {
  return (IsKeyDown(VK_SHIFT) ? kKeyShift : 0) | (IsKeyDown(VK_CONTROL) ? kKeyCtl : 0) |
         (IsKeyDown(VK_MENU) ? kKeyCmd : 0);
}

bool OfferKeyToShortcuts(HWND window, UINT message, WPARAM wParam, LPARAM) {
  if (message != WM_KEYDOWN) return false;
  MrvI* scene = AppScene();
  if (!scene || !MainWindowOf(*scene)) return false;
  const int key = int(wParam & 0xFF) | CurrentModifiers();
  const KeyboardMap& map = KeyboardMap::Instance();
  const int context = ContextOfWindow(window);
  // The curve editor sits in the image preprocessor's dialog, which runs modally: it takes its own keys there, and
  // the dialog keeps all others.
  if (context == kKeysCurves) {
    const KeyAction* action = map.ActionOf(key, context);
    if (action) SendMessage(window, WM_COMMAND, WPARAM(action->id));
    return action != nullptr;
  }
  if (IsModalSessionActive()) return false;
  // Only the main window's keys, and a floating view's own: a dialog of its own keeps them. A floating view takes the
  // keys of its context here; the rest it hands to the main window itself.
  const HWND topLevel = GetTopLevelWindow(window);
  if (topLevel != MainWindowOf(*scene)) {
    const auto& floating = WindowState(*scene).floatingWindows;
    if (context == kKeysMain || std::ranges::find(floating, topLevel) == floating.end()) return false;
    if (IsTextField(window) && !(key & (kKeyCtl | kKeyCmd))) return false;
    const KeyAction* action = map.ActionOf(key, context);
    if (action) SendMessage(window, WM_COMMAND, WPARAM(action->id));
    return action != nullptr;
  }
  if (IsTextField(window) && !(key & (kKeyCtl | kKeyCmd))) return false;
  // Space pauses and restarts the start screen's slideshow.
  if (key == VK_SPACE && GetClassNameStr(window) == "Splasher") return false;
  if (context != kKeysMain) {
    if (const KeyAction* action = map.ActionOf(key, context)) {
      SendMessage(window, WM_COMMAND, WPARAM(action->id));
      return true;
    }
  }
  // Then the open panels: the key clicks the panel's control, or sends the panel a command of its menus.
  const auto& panels = WindowState(*scene).panelWindows;
  for (int kind = 0; kind < int(panels.size()); ++kind) {
    const HWND panel = panels[size_t(kind)];
    if (!panel || !IsWindow(panel)) continue;
    if (const KeyAction* action = map.ActionOf(key, kind)) {
      // A button that is greyed or not shown takes no key, as it takes no click.
      if (const HWND control = FindControl(panel, action->id)) {
        if (IsWindowEnabled(control) && IsWindowVisible(control)) SendMessage(control, BM_CLICK);
      } else {
        SendMessage(panel, WM_COMMAND, WPARAM(action->id));
      }
      return true;
    }
  }
  const KeyAction* action = map.ActionOf(key, kKeysMain);
  // Shift with the key that makes the next camera or object active, unless Shift+that key has a use of its own,
  // makes the previous one active.
  if (!action && (key & kKeyShift)) {
    const KeyAction* next = map.ActionOf(key & ~kKeyShift, kKeysMain);
    if (next && next->id == IDK_ACTIVATE_NEXT_OBJECT) {
      SendMessage(MainWindowOf(*scene), WM_COMMAND, WPARAM(IDK_ACTIVATE_PREVIOUS_OBJECT));
      return true;
    }
  }
  if (!action) return false;
  // Keys of the play bar and the views carry 1, as keys do.
  SendMessage(MainWindowOf(*scene), WM_COMMAND, WPARAM(action->id));
  return true;
}

int ParseKeyName(std::string_view text) {
  int key = 0;
  // Files written before the modifiers took their fixed order may hold them in another.
  for (bool more = true; more;) {
    more = false;
    for (const auto& [prefix, bit] : {std::pair{"Shift+", kKeyShift}, {"Ctl+", kKeyCtl}, {"Cmd+", kKeyCmd}}) {
      if (!(key & bit) && text.starts_with(prefix)) {
        key |= bit, more = true;
        text.remove_prefix(std::string_view(prefix).size());
      }
    }
  }
  if (text == "NONE") return kNoKey;
  // Earlier builds named the backspace key so in the maps they wrote.
  if (text == "Backspace") return key | VK_BACK;
  if (text.size() == 1) return key | std::toupper(static_cast<unsigned char>(text[0]));
  for (int code = 1; code < 256; ++code)
    if (const char* name = KeyNameOf(code); name && text == name) return key | code;
  return 0;
}

}  // namespace

KeyboardMap& KeyboardMap::Instance() {
  static KeyboardMap map = [] {
    KeyboardMap fresh;
    // The user's changes, kept by the key manager, count from the start.
    fresh.Load();
    SetKeyShortcutHook(OfferKeyToShortcuts);
    return fresh;
  }();
  return map;
}

std::span<const KeyContext> KeyboardMap::Contexts() { return kContexts; }

std::string KeyboardMap::KeyName(int key) {
  if (key == kNoKey) return "NONE";
  if (key <= 0) return "";
  std::string text;
  // The modifiers always come in this order; a code of modifiers only, as while they are held, names just them.
  for (const auto& [bit, prefix] : {std::pair{kKeyCtl, "Ctl"}, {kKeyCmd, "Cmd"}, {kKeyShift, "Shift"}})
    if (key & bit) text += (text.empty() ? "" : "+") + std::string(prefix);
  if (const int code = key & 0xFF) {
    const char* name = KeyNameOf(code);
    text += (text.empty() ? "" : "+") + std::string(name ? name : "Unknown");
  }
  return text;
}

std::string KeyboardMap::ActionDisplayName(int id, int context) {
  const KeyAction* action = FindActionById(id, context);
  return action ? action->name : "";
}

void KeyboardMap::ResetToFactory() {
  bindings.clear();
  for (const FactoryKey& factory : kFactoryKeys)
    if (const KeyAction* action = FindActionById(factory.id, factory.context))
      bindings.push_back({factory.key, action->name, factory.context});
}

void KeyboardMap::Load() {
  ResetToFactory();
  std::ifstream file(ApplicationFolder() + "/" + kMapFile);
  std::string line;
  while (std::getline(file, line)) {
    // Each line is "key<TAB>action".
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    const int key = ParseKeyName(std::string_view(line).substr(0, tab));
    const std::string action = line.substr(tab + 1);
    if (key == 0 || !FindAction(action)) continue;
    if (key == kNoKey) {
      std::erase_if(bindings, [&](const KeyBinding& binding) { return binding.action == action; });
    } else {
      AssignKey(key, action, true);
    }
  }
}

bool KeyboardMap::Save() const {
  std::ostringstream text;
  // An action with factory keys starts unbound, so that reading the file gives it exactly the keys listed after.
  std::vector<std::string> cleared;
  for (const FactoryKey& factory : kFactoryKeys) {
    const KeyAction* action = FindActionById(factory.id, factory.context);
    if (!action || std::ranges::find(cleared, action->name) != cleared.end()) continue;
    cleared.push_back(action->name);
    text << "NONE\t" << action->name << '\n';
  }
  for (const KeyBinding& binding : bindings) text << KeyName(binding.key) << '\t' << binding.action << '\n';
  std::ofstream file(ApplicationFolder() + "/" + kMapFile, std::ios::trunc);
  file << text.str();
  return bool(file);
}

bool KeyboardMap::AssignKey(int key, std::string_view action, bool keepOtherKeys) {
  const KeyAction* found = FindAction(action);
  if (!found) {
    LogError("Unknown action in the keyboard map: " + std::string(action));
    return false;
  }
  std::erase_if(bindings, [&](const KeyBinding& binding) {
    return binding.context == found->context &&
           (binding.key == key || (!keepOtherKeys && binding.action == found->name));
  });
  bindings.push_back({key, found->name, found->context});
  return true;
}

void KeyboardMap::WriteListing(HWND owner) const {
  const std::string path = ApplicationFolder() + "/" + kListingFile;
  std::ofstream file(path, std::ios::trunc);
  for (const KeyContext& context : Contexts()) {
    bool any = false;
    for (const KeyBinding& binding : bindings) {
      if (binding.context != context.id) continue;
      if (!any) file << context.name << "\n";
      any = true;
      file << "  " << KeyName(binding.key) << "\t" << binding.action << "\n";
    }
  }
  if (!file) {
    MessageBox(owner, "The key listing could not be written.", "Moravelle", MB_ICONEXCLAMATION);
    return;
  }
  file.close();
  OpenWithDefaultApp(path);
}

const KeyAction* KeyboardMap::ActionOf(int key, int context) const {
  for (const KeyBinding& binding : bindings) {
    if (binding.key != key || binding.context != context) continue;
    for (const KeyAction& action : ActionTable())
      if (action.name == binding.action && action.context == context) return &action;
  }
  return nullptr;
}

int GetShortcutKey(int id, int context) {
  const KeyAction* action = FindActionById(id, context);
  if (!action) return 0;
  for (const KeyBinding& binding : KeyboardMap::Instance().bindings)
    if (binding.action == action->name && binding.context == context) return binding.key;
  return 0;
}

std::string GetShortcutText(int id, int context) {
  const int key = GetShortcutKey(id, context);
  return key > 0 ? KeyboardMap::KeyName(key) : "";
}

void UpdateMenuShortcuts(HMENU menu, int context) {
  for (int position = 0, count = GetMenuItemCount(menu); position < count; ++position) {
    if (const HMENU submenu = GetSubMenu(menu, position)) {
      UpdateMenuShortcuts(submenu, context);
      continue;
    }
    const int id = GetMenuItemID(menu, position);
    if (id <= 0) continue;
    int key = GetShortcutKey(id, context);
    if (key <= 0 && context != kKeysMain) key = GetShortcutKey(id, kKeysMain);
    // The menu shows the same modifier bits.
    SetMenuItemKey(menu, position, std::max(key, 0));
  }
}
