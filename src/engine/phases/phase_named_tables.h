// The program-wide list of named parameter tables: the rows that a kind publishes under a help name, for its panel
// and for a larger settings dialog of its own. A kind whose parameters are spread over several tables finds a
// parameter's name and range in any of them. Every table's tooltips are texts of the interface language, known by the
// table's name and by each control's identity (its attribute, a radio option's value or a button's action).
#pragma once

#include <span>
#include <string_view>

#include "core/language/language.h"
#include "engine/phases/phase.h"

/// The base phase's table, whose texts a kind that registered no table of its own also shows.
inline constexpr std::string_view kBaseParamTableName = "missingui";

/// Registered while the program starts, before any phase is made. A name registered again takes the new rows.
void RegisterParamTable(std::string_view name, std::span<const PhaseParamDesc> rows);
/// The same, also as the table of phase kind `kind`, whose panel shows its tooltips. Always true, so that a kind's
/// file can register its tables in the initialiser of a constant.
bool RegisterKindParamTable(int kind, std::string_view name, std::span<const PhaseParamDesc> rows);
/// Empty when no table has that name.
std::span<const PhaseParamDesc> ParamTableNamed(std::string_view name);
/// The name under which kind `kind` registered its table: "missingui", the base phase's, for any other.
std::string_view ParamTableNameOfKind(int kind);
/// The first row of `rows` for parameter n, or null.
const PhaseParamDesc* FindParamRow(std::span<const PhaseParamDesc> rows, int n);

/// The tooltip of a row of a parameter table of kind `kind` in the interface language, and in English. A row of one
/// of a kind's other tables (those for other scene axes) takes the translation of the registered row with the same
/// English text.
TipText ParamTooltip(int kind, const PhaseParamDesc& row);
