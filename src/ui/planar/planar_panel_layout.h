// The dialog templates of the planar panel and the Planar Options panel, and the Options panel's tooltips.
#pragma once

#include <string>
#include <string_view>

class ControlTipTable;
class DialogTemplate;

const DialogTemplate& PlanarPanelTemplate();
const DialogTemplate& PlanarOptionsTemplate();
/// The planar panel's tooltips, the table "planarpan".
const ControlTipTable& PlanarPanelTips();
/// The Planar Options panel's tooltips, the table "planaropt".
const ControlTipTable& PlanarOptionsTips();

inline constexpr const char* kPlanarPanelTitle = "Moravelle Planar Perspective Tracker";
inline constexpr const char* kPlanarMainFrameChanged =
    "Warning: Main frame changed. You may need to rerun the tracker on already-tracked frames.";
/// A message of the planar panels in the loaded language; the text itself when no translation of it is loaded.
std::string PlanarPanelText(std::string_view english);
