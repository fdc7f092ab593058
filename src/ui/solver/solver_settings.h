// The Advanced Solver Settings dialog: the solver's technical settings of the working object, its shot and the scene,
// as rows made from a table.
#pragma once

#include <span>

#include "core/platform/types.h"

class MrvI;
struct GuiAreaItem;

/// The rows, in order; they are also registered for the tooltip and language files under "solveropts".
std::span<const GuiAreaItem> SolverSettingRows();
/// Enters the rows' labels and tooltips for the tooltip and language files, under "solveropts"; at program start,
/// before the interface language is built.
void RegisterSolverSettingTexts();
/// Opens the floating dialog, or closes it when it is open.
void ToggleSolverSettings(MrvI& scene);
/// Null while it is closed.
HWND SolverSettingsDialog();
/// False while every setting that the solver panel's light watches equals its preference.
bool SolverSettingsChanged(MrvI& scene);
