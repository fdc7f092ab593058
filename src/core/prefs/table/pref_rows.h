// The pieces of the preference table. A row belongs to the group of the banner before it.
#pragma once

#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/pref_table.h"

/// A preference's row, stored under the preference's own name: MV_PREF_ROW(PK_INT, stayalive, label, config,
/// default, tooltip).
#define MV_PREF_ROW(kind, pref, label, config, defaultText, tooltip) \
  PrefTableRow { kind, Pref::pref, #pref, label, config, defaultText, tooltip }

constexpr PrefTableRow SectionRow(const char* group, const char* banner) {
  return {PK_SECTION, Pref::none, "", banner, "", "", "", group};
}

/// A button's row: `action` is the number of the PrefAction that it runs.
constexpr PrefTableRow ButtonRow(const char* key, const char* label, const char* action, const char* tooltip) {
  return {PK_BUTTON, Pref::none, key, label, action, "", tooltip};
}

std::span<const PrefTableRow> InterfacePrefRows();
std::span<const PrefTableRow> WorkPrefRows();
std::span<const PrefTableRow> SystemPrefRows();
