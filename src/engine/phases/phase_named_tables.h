// The program-wide list of named parameter tables: the rows that a kind publishes under a help name, for its panel
// and for a larger settings dialog of its own. A kind whose parameters are spread over several tables finds a
// parameter's name and range in any of them.
#pragma once

#include <span>
#include <string_view>

#include "engine/phases/phase.h"

/// Registered while the kinds are entered into the phase factory, before any phase is made.
void RegisterParamTable(std::string_view name, std::span<const PhaseParamDesc> rows);
/// Empty when no table has that name.
std::span<const PhaseParamDesc> ParamTableNamed(std::string_view name);
/// The first row of `rows` for parameter n, or null.
const PhaseParamDesc* FindParamRow(std::span<const PhaseParamDesc> rows, int n);
