// The pieces of the preference table. A row belongs to the group of the banner before it.
#pragma once

#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/pref_table.h"

constexpr PrefTableRow SectionRow(const char* group, const char* banner) {
  return {PK_SECTION, Pref::none, "", banner, "", "", "", group};
}

std::span<const PrefTableRow> InterfacePrefRows();
std::span<const PrefTableRow> WorkPrefRows();
std::span<const PrefTableRow> SystemPrefRows();
