// The commands of the main menu, the keyboard and the panels' buttons. The menu bar (menus/menu_bar.cpp) is complete
// from the start; an item is disabled until some folder registers its id. Main thread only.
#pragma once

#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "core/platform/menu.h"

class MrvI;

/// A callable taking the scene, and optionally a number: for a range of commands the index within it, otherwise the
/// `param` of Action or the `code` of DoMenuCommand.
template <typename Result>
struct SceneFunction : std::function<Result(MrvI&, int)> {
  SceneFunction() = default;
  template <typename F>
  requires std::is_invocable_v<F&, MrvI&> || std::is_invocable_v<F&, MrvI&, int> SceneFunction(F function)
      : std::function<Result(MrvI&, int)>([function](MrvI& scene, [[maybe_unused]] int number) mutable {
          if constexpr (std::is_invocable_v<F&, MrvI&, int>) {
            return Result(function(scene, number));
          } else {
            return Result(function(scene));
          }
        }) {}
};

struct Command {
  int id;
  /// Opens its own transaction. The dispatcher redraws afterwards.
  SceneFunction<void> run;
  SceneFunction<bool> enabled = {};  ///< Always, when empty.
  SceneFunction<bool> checked = {};
  SceneFunction<std::string> label = {};  ///< For an item whose text changes.
  int count = 1;                          ///< Above 1: the ids from `id` on.
};

/// Menu commands (40000 and up), keyboard actions (action_ids.h) and button ids. The latest registration holds.
void RegisterCommands(const std::vector<Command>& commands);
bool IsCommandEnabled(MrvI& scene, int id);
/// Whether some folder gave the id a command, enabled now or not.
bool IsCommandRegistered(int id);
bool IsCommandChecked(MrvI& scene, int id);

/// Runs a menu command if it is enabled, and redraws. A whole-scene command is refused, with a message that says why,
/// while a client of the command port holds a transaction of the scene open.
void DoMenuCommand(MrvI& scene, int id, int code = 0);
/// Runs any command and redraws. Keys and views pass 1; buttons, which have already changed their own state, pass 0.
void Action(MrvI& scene, int id, int param = 0);

// The first ids of the commands that stand for the entries of a list.
inline constexpr int kFirstMenuCommand = 40000, kActivateObjectCommands = 50000, kRecentFileCommands = 51000,
                     kRecentExporterCommands = 51100, kRecentScriptCommands = 51150, kScriptBarCommands = 51200,
                     kUndoStepCommands = 51400, kExporterCommands = 52000, kImporterCommands = 53000,
                     kToolScriptCommands = 54000, kCustomMeshCommands = 56000;
/// The main menu lists the first 100 script bars, 51200-51299 (the 3-D view's toolbar menu uses 51300 on); a bar
/// listed after them is not in the menu and has no command, so nothing opens it.
inline constexpr int kScriptBarCommandCount = 100;
/// The Script menu's tools take 54000-54999; ids from 55000 up to the custom meshes' are no tool's.
inline constexpr int kToolScriptCommandCount = 1000;

/// Whether the menu command replaces, loads, saves or closes the scene, or runs a script, importer or exporter over
/// it: each makes undo steps of its own or flushes the history, so none can run inside an open transaction.
bool IsWholeSceneCommand(int id);
/// A whole-scene command, or the close box or a drop that does the same, while a command port client keeps its
/// transaction open between its words: the user is told why it can't run now, and it is refused.
bool RefusedForPortTransaction(MrvI& scene, int id);

/// The parts of the menu bar that list what is installed or in the scene.
enum class MenuList { RecentFiles, Importers, Exporters, RecentExporters, Objects, Tools, RecentScripts, ScriptBars };
/// Asked whenever a menu opens. Entries may be submenus; register their ids as a range.
void RegisterMenuList(MenuList list, std::function<std::vector<MenuEntry>(MrvI&)> entries);

/// Enables, checks and relabels the items of the menu bar.
void UpdateMenus(MrvI& scene, HMENU menu);
/// Enables and checks those items of any other menu whose ids are registered.
void UpdateCommandItems(MrvI& scene, HMENU menu);

/// Adds to the usage record, if one is kept.
void RecordUsage(const std::string& record, const std::vector<std::pair<std::string, std::string>>& properties = {});
