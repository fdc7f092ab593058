/*
 * Keeps the groups in one list, searched linearly by name; registering a known name replaces its
 * rows in place, so the group keeps its position.
 */
#include "core/base/setting_row_groups.h"

#include <algorithm>

namespace {

// The list is built on first use, so a static initializer elsewhere can register a group whatever
// the order of initialization.
std::vector<SettingRowGroup>& Groups() {
  static std::vector<SettingRowGroup> groups;
  return groups;
}

}  // namespace

void RegisterSettingRowGroup(std::string_view name, std::span<const GuiAreaItem> rows) {
  std::vector<SettingRowGroup>& groups = Groups();
  const auto known = std::ranges::find(groups, name, &SettingRowGroup::name);
  if (known != groups.end())
    known->rows = rows;
  else
    groups.push_back({name, rows});
}

std::span<const GuiAreaItem> SettingRows(std::string_view name) {
  const std::vector<SettingRowGroup>& groups = Groups();
  const auto known = std::ranges::find(groups, name, &SettingRowGroup::name);
  return known != groups.end() ? known->rows : std::span<const GuiAreaItem>();
}

// This is the live list: a later registration may move its elements and invalidate references and
// iterators into it.
const std::vector<SettingRowGroup>& SettingRowGroups() { return Groups(); }
