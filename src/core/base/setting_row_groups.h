// The program's named groups of setting rows, registered at start-up by the panels that own them, so that a settings
// area can be given a group by its name.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "core/base/gui_area_item.h"

struct SettingRowGroup {
  std::string_view name;
  std::span<const GuiAreaItem> rows;
};

/// Adds a group, or replaces the rows of one of the same name. The name and the rows must outlive the program.
void RegisterSettingRowGroup(std::string_view name, std::span<const GuiAreaItem> rows);
/// The rows of a group; empty for a name that no panel registered.
std::span<const GuiAreaItem> SettingRows(std::string_view name);
/// Every group, in the order of registration.
const std::vector<SettingRowGroup>& SettingRowGroups();
