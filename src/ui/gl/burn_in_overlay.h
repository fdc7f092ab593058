// The frame label that the views show in their bottom right corner, as Save Sequence burns it into its frames.
#pragma once

#include "core/math/ipoint.h"

class MrvI;
class ViewCanvas;

/// Draws the label of the shot's frame with glyph cells of `cell` pixels; nothing when the label is empty.
void DrawBurnInOverlay(ViewCanvas& canvas, MrvI& scene, int shot, int frame, IPoint cell);
