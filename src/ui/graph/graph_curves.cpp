/*
 * Draws the graph editor's curves and finds which of them lie under a point or inside a rectangle.
 * All of these walk the node tree through ForShownNodes, sample each node with GetCurves, skip
 * sub-channels whose drawn switch is off, and place values by the band that the editor gives for
 * the channel. Drawing and hit testing therefore agree on positions and on the dash that stands
 * for a lone value, and a change to one has to be made in the other. Heights are counted upward
 * from the canvas mapping; only DrawCurves turns them into downward window coordinates.
 */
#include "ui/graph/graph_curves.h"

#include <algorithm>
#include <cmath>

#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"
#include "scene/items/pick_tests.h"
#include "ui/gl/view_canvas.h"
#include "ui/graph/gredit.h"

namespace {

int Nearest(double x) { return int(std::nearbyint(x)); }

/// Calls body(node) for every shown node with a drawn state, children before their parent.
template <class Body>
void ForShownNodes(Gredit& editor, ChannelNode& node, Body&& body) {
  // A node that takes no part hides its whole subtree, as its children are not visited either.
  if (!editor.TakesPart(node)) return;
  for (int i = 0; i < node.ChildCount(); ++i)
    if (ChannelNode* child = node.Child(i)) ForShownNodes(editor, *child, body);
  // The state is -1 when only some curves are drawn, hence the test against 0; the bodies still
  // check each sub-channel.
  if (node.GetDrawnState(editor.viewIndex) != 0) body(node);
}

/// Drawing and hit tests go by the drawn switch alone: a curve the list leaves out still shows while its switch is on.
bool Drawn(Gredit& editor, const ChannelNode& node, int sub) { return node.IsSubDrawn(editor.viewIndex, sub); }

/// Canvas pixels (y up) of a value, with the channel's band.
double MapY(const Gredit& editor, double value, double y0, double y1) {
  // With a canvas from 100 to 300 and a band of 0 to 10, the value 2.5 lands at 150. The band must
  // not be empty, since its height is the divisor.
  const GlRect& c = editor.canvasRect;
  return c.bottom + (value - y0) * (c.top - c.bottom) / (y1 - y0);
}

// The rectangle is left, bottom, right, top with y upward, and must be in ascending order; its
// edges count as inside. Only the sampled points are tested, so a line that crosses the rectangle
// between two frames adds nothing.
void CollectInRect(Gredit& editor, const double rect[4], ChannelNode& root, int first, int last, ChannelKeysList& out,
                   bool keysOnly) {
  ForShownNodes(editor, root, [&](ChannelNode& node) {
    for (const Curve& curve : node.GetCurves(first, last)) {
      if (!Drawn(editor, node, curve.sub)) continue;
      double y0, y1;
      editor.ValueBand(node, curve.sub, y0, y1);
      // The node pointer lasts only as long as the tree, while the channel reference beside it can
      // still name the channel afterwards.
      ChannelKeys record{&node, node.GetChannelRef(curve.sub), {}, {}, {}};
      for (int j = 0; j < curve.FrameCount(); ++j) {
        const unsigned char mark = curve.marks[j];
        if (mark == kNoValue || (keysOnly && mark != kKey)) continue;
        const int f = curve.firstFrame + j;
        const double x = editor.FrameToX(f), y = MapY(editor, curve.values[j], y0, y1);
        if (x >= rect[0] && x <= rect[2] && y >= rect[1] && y <= rect[3]) record.frames.push_back(f);
      }
      // Each curve gives at most one record, with its frames ascending, and none when no point
      // falls inside.
      if (!record.frames.empty()) out.push_back(std::move(record));
    }
  });
}

}  // namespace

// The result counts upward like MapY's, so it has to be flipped before use as a window coordinate.
double ValueToY(const Gredit& editor, const ChannelNode& node, int sub, double value) {
  double y0, y1;
  editor.ValueBand(node, sub, y0, y1);
  return MapY(editor, value, y0, y1);
}

// The point is compared with unflipped MapY results, so y must count upward. One curve can give
// several hits, one for each segment near the point, and they stand next to each other in the
// list, which KeepNearestHits relies on.
std::vector<CurveHit> HitCurves(Gredit& editor, int x, int y, ChannelNode& root, int first, int last) {
  std::vector<CurveHit> hits;
  const IPoint at{x, y};
  ForShownNodes(editor, root, [&](ChannelNode& node) {
    for (const Curve& curve : node.GetCurves(first, last)) {
      if (!Drawn(editor, node, curve.sub)) continue;
      double y0, y1;
      editor.ValueBand(node, curve.sub, y0, y1);
      const auto pixel = [&](int j, double value) {
        return IPoint{Nearest(editor.FrameToX(curve.firstFrame + j)), Nearest(MapY(editor, value, y0, y1))};
      };
      for (int j = 0; j < curve.FrameCount(); ++j) {
        if (curve.marks[j] == kNoValue) continue;
        const int f = curve.firstFrame + j;
        const bool previous = j > 0 && curve.marks[j - 1] != kNoValue;
        const bool next = j + 1 < curve.FrameCount() && curve.marks[j + 1] != kNoValue;
        // Each segment is tested once, at its later frame. A frame that only starts a run is
        // passed over here, because the next frame tests the segment between them.
        if (previous) {
          if (PointNearSegment(pixel(j - 1, curve.values[j - 1]), pixel(j, curve.values[j]), at)) {
            // The fraction uses unrounded positions: with frames at x 100 and 120, a point at 105
            // gives 0.25. It can fall slightly outside 0 to 1 when the point is near an end of the
            // segment.
            const double xa = editor.FrameToX(f - 1), xb = editor.FrameToX(f);
            hits.push_back({curve.values[j - 1], curve.values[j], y0, y1, (x - xa) / (xb - xa), &node, node.serial,
                            curve.sub, f - 1});
          }
        } else if (!next) {
          // A lone value shows as a dash of one frame.
          const IPoint a = pixel(j, curve.values[j]);
          const IPoint b{Nearest(editor.FrameToX(f + 1)), a.y};
          if (PointNearSegment(a, b, at)) {
            const double xa = editor.FrameToX(f), xb = editor.FrameToX(f + 1);
            hits.push_back(
                {curve.values[j], curve.values[j], y0, y1, (x - xa) / (xb - xa), &node, node.serial, curve.sub, f});
          }
        }
      }
    }
  });
  return hits;
}

// Leaves one hit for each curve, the one whose segment has its middle closest to the point, and
// keeps the order of the curves. It compares only with the last kept hit, so the hits of a curve
// must be consecutive.
void KeepNearestHits(std::vector<CurveHit>& hits) {
  std::vector<CurveHit> kept;
  for (const CurveHit& hit : hits) {
    if (!kept.empty() && kept.back().node == hit.node && kept.back().sub == hit.sub) {
      // At a frame shared by two segments the fractions are 1 and 0, both 0.5 from the middle; the
      // tie goes to the later hit, the segment that starts at that frame.
      if (std::abs(hit.t - 0.5) <= std::abs(kept.back().t - 0.5)) kept.back() = hit;
      continue;
    }
    kept.push_back(hit);
  }
  hits = std::move(kept);
}

// Takes every frame that has a value, keyed or not, where CollectKeysInRect takes key frames
// alone.
void CollectCurveFramesInRect(Gredit& editor, const double rect[4], ChannelNode& node, int first, int last,
                              ChannelKeysList& out) {
  CollectInRect(editor, rect, node, first, last, out, false);
}

void CollectKeysInRect(Gredit& editor, const double rect[4], ChannelNode& node, int first, int last,
                       ChannelKeysList& out) {
  CollectInRect(editor, rect, node, first, last, out, true);
}

void DrawCurves(Gredit& editor, ChannelNode& root, ViewCanvas& canvas, bool antialias) {
  // Widths and sizes in window pixels, each lineScale backing pixels; smoothed curves take the preferred width.
  const double curveWidth = antialias ? PrefDouble(Pref::aagrlinewidth) : 1;
  const auto curveLines = [&] {
    canvas.SetSmooth(antialias);
    canvas.SetLineWidth(curveWidth);
  };
  const double x0 = editor.XToFrame(editor.canvasRect.left), x1 = editor.XToFrame(editor.canvasRect.right);
  // The margin carries lines past the canvas edges, so that they do not stop short inside: a view
  // from 10.3 to 20.6 samples frames 8 to 23.
  const int first = int(std::floor(x0)) - 2, last = int(std::ceil(x1)) + 2;
  const PackedColor selectedColor = PrefColor(UiColor::GrphEdSelectedKeys);
  // Turns upward heights into downward window rows: with a client height of 400, height 0 becomes
  // row 399.
  const auto down = [&](double yGL) { return editor.clientH - 1 - yGL; };
  // This is the buffer that PushVertex fills, reused for every run, so it has to be cleared before
  // each one.
  std::vector<std::array<float, 2>>& strip = editor.vertexBuf;
  ForShownNodes(editor, root, [&](ChannelNode& node) {
    for (const Curve& curve : node.GetCurves(first, last)) {
      if (!Drawn(editor, node, curve.sub)) continue;
      double y0, y1;
      editor.ValueBand(node, curve.sub, y0, y1);
      const auto point = [&](double frame, double value) {
        return MvPoint{editor.FrameToX(frame), down(MapY(editor, value, y0, y1))};
      };
      canvas.SetColor(curve.color);
      curveLines();
      // Lines through each run of valued frames; a lone value is a dash one frame long.
      for (int j = 0; j < curve.FrameCount();) {
        if (curve.marks[j] == kNoValue) {
          ++j;
          continue;
        }
        strip.clear();
        // With marks 1, 1, 0, 2 the first strip joins frames 0 and 1, and the second is a dash
        // from frame 3 to 4. The run holds at least frame j, so setting j to k moves forward.
        int k = j;
        for (; k < curve.FrameCount() && curve.marks[k] != kNoValue; ++k)
          editor.PushVertex(point(curve.firstFrame + k, curve.values[k]));
        if (strip.size() == 1) editor.PushVertex(point(curve.firstFrame + j + 1, curve.values[j]));
        canvas.Polyline(strip);
        j = k;
      }
      // The keys are round, smoothed points, blended onto the curve whether or not the curves are smoothed.
      const std::vector<int> selected = node.GetSelectedKeys(curve.sub);
      const bool blending = canvas.Blending();
      canvas.SetBlending(true);
      for (int j = 0; j < curve.FrameCount(); ++j) {
        if (curve.marks[j] != kKey) continue;
        const int f = curve.firstFrame + j;
        // The binary search needs the selected frames in ascending order.
        const bool isSelected = std::ranges::binary_search(selected, f);
        // A preference colour of 0 leaves selected keys in the curve's colour, and then only their
        // larger size sets them apart.
        if (isSelected && selectedColor != 0)
          canvas.SetColor(selectedColor);
        else
          canvas.SetColor(curve.color);
        canvas.RoundDot(point(f, curve.values[j]), isSelected ? 6 : 4.5);
      }
      // Puts back the state found before the keys, so the next curve's lines are blended or not as
      // the caller had it.
      canvas.SetBlending(blending);
      // While a channel is being scaled or offset, its zero level is drawn across the sampled
      // range, for that sub-channel alone and on top of its keys.
      if ((editor.dragMode == kDragChannelScale || editor.dragMode == kDragChannelOffset) &&
          node.serial == editor.dragNode && curve.sub == editor.dragSub) {
        // The halfway mix with the background keeps the line fainter than its curve: components of
        // 1.0 and 0.2 give 0.6.
        const Color a = Color::FromPacked(curve.color), b = Color::FromPacked(PrefColor(UiColor::GrphEdBackground));
        canvas.SetColor(Color{0.5f * (a.r + b.r), 0.5f * (a.g + b.g), 0.5f * (a.b + b.b)});
        // The zero line is plain and one pixel wide, even among smoothed curves.
        canvas.SetSmooth(false);
        canvas.SetLineWidth(1);
        canvas.Line(point(first, 0), point(last, 0));
        curveLines();
      }
    }
  });
  // Leaves the canvas with plain one-pixel lines, so that the curve settings do not carry over
  // into later drawing.
  canvas.SetSmooth(false);
  canvas.SetLineWidth(1);
}
