// The channel list's painting passes, each walking the tree from the root in list order: selection bars, row icons,
// key underlines, names and colour swatches, then the number zone with its underlines, and the scroll bar's overview
// marks. DrawEditor calls them in that order.
#pragma once

#include "core/math/rect.h"
#include "core/math/vector.h"

class Gredit;
class ChannelNode;
class ViewCanvas;
class GLIconSheet;

/// An icon at a canvas point (y down), its scales given as for drawing with y up: (1, −1) shows it upright.
void DrawBarIcon(const GLIconSheet* sheet, ViewCanvas& canvas, int index, MvPoint at, double scaleX, double scaleY);

void DrawSelectionBars(Gredit& editor, ChannelNode& root, ViewCanvas& canvas);
void DrawRowIcons(Gredit& editor, ChannelNode& root, ViewCanvas& canvas);
void DrawKeyUnderlines(Gredit& editor, ChannelNode& root, ViewCanvas& canvas);
void DrawRowNames(Gredit& editor, ChannelNode& root, ViewCanvas& canvas);
void DrawColorSwatches(Gredit& editor, ChannelNode& root, ViewCanvas& canvas);
/// Graphs mode with the number zone shown: the values at the current frame, and one entry of numUnderlines for each
/// listed sub-channel row.
void DrawNumberZone(Gredit& editor, ChannelNode& root, ViewCanvas& canvas);
/// Takes the entries of numUnderlines in order.
void DrawNumberUnderlines(Gredit& editor, ChannelNode& root, ViewCanvas& canvas);
/// In the scroll bar's zone (canvas pixels, y down), for a list of `rows` rows.
void DrawScrollMarks(Gredit& editor, ChannelNode& root, ViewCanvas& canvas, const MvRectD& zone, int rows);
