// The dialog templates of the planar panel and the Planar Options panel, and the Options panel's tooltips.
#pragma once

class ControlTipTable;
class DialogTemplate;

const DialogTemplate& PlanarPanelTemplate();
const DialogTemplate& PlanarOptionsTemplate();
/// The Planar Options panel's tooltips, the table "planaropt".
const ControlTipTable& PlanarOptionsTips();
