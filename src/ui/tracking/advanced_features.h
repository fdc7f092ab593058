// The Advanced Feature Control dialog, which the Feature panel's Advanced button opens and closes.
#pragma once

#include "core/platform/types.h"

class ControlTipTable;
class MrvI;
class TipTable;

/// Opens the modeless dialog, or closes it when it is open.
void ToggleAdvancedFeatures(MrvI& scene);
/// Opens the modeless dialog unless it is already open; never closes it.
void OpenAdvancedFeatures(MrvI& scene);
void CloseAdvancedFeatures();
/// Null while closed.
HWND AdvancedFeaturesDialog();

/// The Feature panel's tooltips ("featpan") and its texts.
const ControlTipTable& FeaturePanelTips();
const TipTable& FeaturePanelTexts();
/// Runs once, at start-up: the Feature panel's tooltip and text tables, and the setting-row groups "blipref",
/// "advfeaspec" and "neurnet" that the Feature panel and the Advanced Feature Control dialog show.
void RegisterFeaturePanelTables();
