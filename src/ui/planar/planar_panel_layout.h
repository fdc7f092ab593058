// The dialog templates of the planar panel and the Planar Options panel, and the Options panel's tooltips.
#pragma once

#include <string>
#include <string_view>

class ControlTipTable;
class DialogTemplate;

const DialogTemplate& PlanarPanelTemplate();
const DialogTemplate& PlanarOptionsTemplate();
/// The Planar Options panel's tooltips, the table "planaropt".
const ControlTipTable& PlanarOptionsTips();

inline constexpr const char* kPlanarPanelTitle = "Moravelle Planar Perspective Tracker";
inline constexpr const char* kPlanarMainFrameChanged =
    "Warning: Main frame changed. You may need to rerun the tracker on already-tracked frames.";
/// A text of the planar panel, from its table "planarpan" in the loaded language; the text itself when the table
/// holds no translation of it.
std::string PlanarPanelText(std::string_view english);
