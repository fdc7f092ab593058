// The named parameter tables, and their tooltips as texts of the interface language.
#include "engine/phases/phase_named_tables.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "scene/db/address.h"

namespace {

struct NamedTable {
  std::span<const PhaseParamDesc> rows;
  /// The tooltips' own copies, which `tips` points into.
  std::vector<std::string> texts;
  std::unique_ptr<ControlTipTable> tips;
};

std::map<std::string, NamedTable, std::less<>>& NamedTables() {
  static std::map<std::string, NamedTable, std::less<>> tables;
  return tables;
}

std::map<int, std::string>& KindTableNames() {
  static std::map<int, std::string> names;
  return names;
}

// How the language files know a control of a table: a control with a value addresses (PHASE, the phase being edited,
// its attribute, -1), one without addresses nothing; a radio option adds its value and a button its action.
int TipKey(const PhaseParamDesc& row) {
  const bool hasValue = row.attribute >= 0;
  const GuiItemText item{int(row.control),
                         {hasValue ? int(PHASE) : -1, hasValue ? -2 : -1, row.attribute, -1},
                         std::string(row.range),
                         {}};
  return item.Key();
}

bool HasTip(const PhaseParamDesc& row) { return !row.tooltip.empty() && TipKey(row) != -1; }

}  // namespace

void RegisterParamTable(std::string_view name, std::span<const PhaseParamDesc> rows) {
  const auto [at, added] = NamedTables().try_emplace(std::string(name));
  NamedTable& table = at->second;
  table.tips.reset();
  table.rows = rows;
  table.texts.clear();
  for (const PhaseParamDesc& row : rows) {
    if (HasTip(row)) table.texts.emplace_back(row.tooltip);
  }
  std::vector<ControlTip> tips;
  auto text = table.texts.begin();
  for (const PhaseParamDesc& row : rows) {
    if (HasTip(row)) tips.push_back({TipKey(row), (text++)->c_str()});
  }
  table.tips = std::make_unique<ControlTipTable>(at->first.c_str(), std::move(tips));
}

bool RegisterKindParamTable(int kind, std::string_view name, std::span<const PhaseParamDesc> rows) {
  RegisterParamTable(name, rows);
  KindTableNames()[kind] = std::string(name);
  return true;
}

std::span<const PhaseParamDesc> ParamTableNamed(std::string_view name) {
  const auto found = NamedTables().find(name);
  return found == NamedTables().end() ? std::span<const PhaseParamDesc>() : found->second.rows;
}

std::string_view ParamTableNameOfKind(int kind) {
  const auto found = KindTableNames().find(kind);
  return found == KindTableNames().end() ? kBaseParamTableName : std::string_view(found->second);
}

TipText ParamTooltip(int kind, const PhaseParamDesc& row) {
  const std::string english(row.tooltip);
  const TipText untranslated{english, english};
  const auto table = NamedTables().find(ParamTableNameOfKind(kind));
  if (english.empty() || table == NamedTables().end()) return untranslated;
  // The registered row for the same control and text. A table for other scene axes can give a control the text that
  // another control has in the registered table, and a text is translated as the control that has it there.
  const std::span<const PhaseParamDesc> rows = table->second.rows;
  const int key = TipKey(row);
  const auto sameText = [&row](const PhaseParamDesc& other) { return HasTip(other) && other.tooltip == row.tooltip; };
  auto registered =
      std::ranges::find_if(rows, [&](const PhaseParamDesc& other) { return sameText(other) && TipKey(other) == key; });
  if (registered == rows.end()) registered = std::ranges::find_if(rows, sameText);
  if (registered == rows.end()) return untranslated;
  return table->second.tips->Find(TipKey(*registered)).value_or(untranslated);
}
