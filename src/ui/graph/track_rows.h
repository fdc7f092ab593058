// Tracks mode: one row of keys for every list row. A node's own row shows a bar where it applies (or coloured status
// segments) and, as a composite, the keys of its included sub-channels and descendants; an expanded node's
// sub-channels have rows of their own. Canvas y here is in pixels down from the canvas top.
#pragma once

#include "ui/graph/key_sets.h"

class Gredit;
class ViewCanvas;

/// Row height in pixels: 18, or less when squished so that every row fits.
double TrackRowHeight(const Gredit& editor, const ChannelNode& root);
void DrawTrackRows(Gredit& editor, ChannelNode& root, ViewCanvas& canvas);
/// The node of the row at canvas y, with sub the sub-channel of that row or -1 for the node's own; null below the
/// rows.
ChannelNode* TrackerRowAt(Gredit& editor, ChannelNode& root, double y, int& sub);
/// Keys (or every frame, with `wholeFrames`) of the rows under rect = {x0, y0, x1, y1}, y down from the canvas top.
void CollectTrackKeysInRect(Gredit& editor, const double rect[4], ChannelNode& root, ChannelKeysList& out,
                            bool wholeFrames);
