// The dialog templates of the planar panel and the Planar Options panel.
#pragma once

class DialogTemplate;

const DialogTemplate& PlanarPanelTemplate();
const DialogTemplate& PlanarOptionsTemplate();
