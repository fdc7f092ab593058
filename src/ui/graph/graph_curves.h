// Graphs mode: the curves of the drawn sub-channels of the shown nodes, their hit test and the rectangle collectors.
// Canvas points are client pixels with y upwards (GL coordinates).
#pragma once

#include <vector>

#include "ui/graph/key_sets.h"

class Gredit;
class ViewCanvas;

/// One curve segment near a point.
struct CurveHit {
  double value0 = 0, value1 = 0;  ///< At the segment's first and second frame.
  double y0 = 0, y1 = 0;          ///< The channel's values at the canvas bottom and top.
  double t = 0;                   ///< The point's place along the segment, 0 at the first frame.
  ChannelNode* node = nullptr;
  int serial = -1, sub = 0;
  int frame = 0;  ///< The segment's first frame.
};

/// Segments within the line hit tolerance of (x, y) over frames first..last, in tree, curve and frame order.
std::vector<CurveHit> HitCurves(Gredit& editor, int x, int y, ChannelNode& node, int first, int last);
/// Among adjacent hits of one sub-channel keeps the one whose t is nearest 0.5 (the later on a tie).
void KeepNearestHits(std::vector<CurveHit>& hits);
/// rect = {x0, y0, x1, y1}, edges included. The first takes every valued frame, the second only keys.
void CollectCurveFramesInRect(Gredit& editor, const double rect[4], ChannelNode& node, int first, int last,
                              ChannelKeysList& out);
void CollectKeysInRect(Gredit& editor, const double rect[4], ChannelNode& node, int first, int last,
                       ChannelKeysList& out);
/// Canvas pixels y up from a value of the sub-channel.
double ValueToY(const Gredit& editor, const ChannelNode& node, int sub, double value);

/// Draws on a canvas in client pixels, y down.
void DrawCurves(Gredit& editor, ChannelNode& node, ViewCanvas& canvas, bool antialias);
