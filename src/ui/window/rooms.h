// Rooms: named workspaces of a panel and a pane layout, kept in the presets and shown as the main window's tabs.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/prefs/preset_store.h"

class MrvI;

inline constexpr int kKeepPanel = -1, kNoPanel = -2;
inline constexpr int kRoomHidesTimeBar = 1;

struct RoomSpec {
  std::string RoomName;
  std::string viewconfig;  ///< Empty keeps the layout.
  std::string tooltip;
  std::string launch;  ///< The name of a tool that entering opens.
  int button_id = 0;   ///< Above 0 for a built-in room.
  int panel_id = kKeepPanel, panel_2nd = kNoPanel;
  int icon_id = -1;
  int flags = 0;

  /// From the tab-ended fields of an older project.
  static RoomSpec ParseOldText(std::string_view text);
};

struct NamedId {
  const char* name;
  int id;
};
/// The panels and the tools (with their menu commands) that a room can show.
std::span<const NamedId> RoomPanels();
std::span<const NamedId> RoomTools();

/// The texts of the rooms and of the tab menu in the interface language.
struct RoomTips {
  /// A text that the table doesn't hold comes back as it is.
  static std::string Lookup(std::string_view english);
  /// The factory tooltip registered for the room's name while the room still carries it, else its own.
  static std::string Tooltip(const RoomSpec& room);
};

/// Lives on the stack for one user action. Changes join the open preset transaction, or else are accepted when it dies;
/// a locked list ignores them. Without a list it answers with the factory rooms.
class RoomManager {
 public:
  /// The scene may be null when only the list is touched.
  explicit RoomManager(MrvI* scene, int source = WFSRC_SCENE);
  RoomManager(const RoomManager&) = delete;
  ~RoomManager();

  int Count() const;
  RoomSpec GetRoom(int index) const;
  bool IsBuiltIn(int index) const { return GetRoom(index).button_id > 0; }
  /// False while its panel isn't available.
  bool CanEnter(int index) const;
  int FindRoomByName(std::string_view name) const;
  int FindRoomByPanel(int panel) const;
  std::string GetCurrentRoomName() const;
  void RefindCurrentRoom(std::string_view name);
  /// A room's name in the interface language.
  static std::string TranslateName(std::string_view name) { return RoomTips::Lookup(name); }

  void ChangeRoom(int index, bool panelOnly = false);
  static void ChangeRoomById(MrvI& scene, int panel, bool panelOnly = false);

  /// An index of Count() or more appends.
  void UpdateRoom(int index, const RoomSpec& room);
  void DeleteRoom(int index);
  /// Neighbours only.
  void SwapTabs(int from, int to);
  void ReloadFromFactory();
  void ReloadFromPreferences(int source = WFSRC_USER);
  void LoadFromOldScene();
  /// An IDM_TOPTAB_ command of a tab's menu.
  void DoTabCommand(int command, int index);

 private:
  bool BeginChange(std::string_view name, bool replacesAll = false);
  void MoveRoom(int from, int to, std::string_view undoName);

  MrvI* scene_;
  int source_;
  WFPreset* list_;
  std::optional<PresetTransaction> transaction_;
  std::string pendingName_;
};

void ResetRoomsToFactory(int source);
void RebuildRoomTabs(MrvI& scene);
/// Makes a layout that the user chose the current room's, unless the preferences say not to.
void StoreLayoutInRoom(MrvI& scene, const std::string& layout);
