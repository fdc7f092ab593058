#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class MrvI;

struct SaveFileQuestion {
  std::string title;
  std::string proposal;                                      ///< May be empty, or lack a folder.
  std::string folder;                                        ///< Where to start when the proposal names none.
  std::vector<std::pair<std::string, std::string>> filters;  ///< Descriptions with their patterns.
};

/// The interface's part in opening and saving projects. The application sets these once; any may stay empty.
struct ProjectHooks {
  /// The save-file dialog; nothing when cancelled.
  std::function<std::optional<std::string>(MrvI&, const SaveFileQuestion&)> chooseSaveFile;
  std::function<void(MrvI&)> closeFloatingWindows;
  /// Makes every window store its state in the scene's presets.
  std::function<void(MrvI&)> saveWindowStates;
  /// Applies the presets' interface configuration to the main window.
  std::function<void(MrvI&)> configureUI;
  /// Gives an older project the user's or the factory's rooms, and returns the room to be in.
  std::function<int(MrvI&, bool fromFactory)> reloadRooms;
  /// Moves the layouts, rooms and viewport settings of an older project into the presets, in the open transaction.
  std::function<void(MrvI&)> importOldLayouts;
  /// Adds a line to the batch window.
  std::function<void(MrvI&, const std::string&)> printBatchLine;
  using Properties = std::vector<std::pair<std::string, std::string>>;
  std::function<void(const std::string& record, const Properties&)> writeUsageRecord;
};

inline ProjectHooks& GetProjectHooks() {
  static ProjectHooks hooks;
  return hooks;
}
