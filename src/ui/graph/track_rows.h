// Tracks mode: one row of keys for every list row. A node's own row shows a bar where it applies (or coloured status
// segments) and, as a composite, the keys of its included sub-channels and descendants; an expanded node's
// sub-channels have rows of their own. Canvas y here is in pixels down from the canvas top.
#pragma once

#include <vector>

#include "core/math/color.h"
#include "ui/graph/key_sets.h"

class Gredit;
class ViewCanvas;

/// Frame numbers, ascending.
using FrameArray = std::vector<int>;

/// Key glyphs waiting to be drawn as one run: frames start..end of one kind; kind -1 when there is none.
struct GlyphRun {
  int start = 0, end = -1, kind = -1;
};

/// The rows' layout for one paint or one search, and the walk's running state. Pixels of the canvas, y down.
struct TrackLayout {
  double h = 18;                               ///< row height
  double origin = 0;                           ///< top of row 0: yOffset, or 0 when squished
  double cursor = 0;                           ///< top of the row being walked
  double s = 1;                                ///< h / 18, the vertical scale of bars and glyphs
  int barTop = 6, barBottom = 12, glyphY = 9;  ///< within a row
  double xStart = 0, xEnd = 0;                 ///< x of the first and of the last shown frame
  Color barColor, compositeColor, rimColor;
  int firstShown = 0, lastShown = -1;
  double height = 0;         ///< of the canvas
  bool wholeFrames = false;  ///< collecting: every frame inside the rectangle instead of the keys

  // Painting only.
  ViewCanvas* canvas = nullptr;
  double canvasTop = 0;  ///< the canvas's top edge in the drawing's y
  bool compactRuns = false;
  double glyphCentre = 0;  ///< of the row whose glyphs are being drawn
  GlyphRun run;
};

/// Row height in pixels: 18, or less when squished so that every row fits.
double TrackRowHeight(const Gredit& editor, const ChannelNode& root);
/// The layout of the editor's canvas; painting shows only the frames of the time range.
TrackLayout MakeTrackLayout(Gredit& editor, const ChannelNode& root, bool painting);
/// Draws the rows of every node from the root.
void PaintTrackRows(Gredit& editor, ChannelNode& root, ViewCanvas& canvas);
/// Draws the node's rows and its descendants', advancing the layout's cursor, and merges the node's composite keys
/// into its parent's lists when the node counts in the parent's composite.
void DrawTrackRows(Gredit& editor, ChannelNode* node, TrackLayout& layout, FrameArray& parentUnselected,
                   FrameArray& parentSelected);
/// The node whose block holds canvas y, with sub the listed sub-channel of that row, or -1 for the node's own row and
/// anywhere in a collapsed block; null outside the node's block. `rowCount` is the root's.
ChannelNode* TrackerRowAt(Gredit& editor, ChannelNode* node, int rowCount, int y, int* sub);
/// Appends the keys (or every frame, with `wholeFrames`) of the rows under rect = {x0, y0, x1, y1}, edges included;
/// a rectangle over a composite row takes the included keys it shows. Returns the list's count.
int CollectTrackKeysInRect(Gredit& editor, const double rect[4], ChannelNode* root, ChannelKeysList& out,
                           bool wholeFrames);
