// One picture of a graph editor: the canvas (coverage background, range ends, grids, curves or track rows, the
// current frame), the channel list with its number zone and scroll bar, the time bar, the toolbars and the rubber
// band. Zones are kept in GL coordinates (y up); the canvas draws with y down, so every zone is flipped here.
#include <algorithm>
#include <array>
#include <cmath>

#include "core/base/strings.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"
#include "scene/items/tracker_lists.h"
#include "ui/gl/view_canvas.h"
#include "ui/graph/graph_curves.h"
#include "ui/graph/gredit.h"
#include "ui/graph/gredit_window.h"
#include "ui/graph/track_rows.h"

namespace {

int Nearest(double x) { return int(std::nearbyint(x)); }

/// A zone as the canvas sees it: {left, top, right, bottom} with y down, edges as RECTs have them.
MvRectD Flip(const Gredit& editor, const GlRect& zone) {
  return {double(zone.left), double(editor.clientH - zone.top), double(zone.right),
          double(editor.clientH - zone.bottom)};
}

void DrawCoverage(Gredit& editor, ViewCanvas& canvas) {
  MrvI& scene = editor.scene;
  const int shot = Focus(scene).ActiveShot();
  if (shot < 0 || shot >= Db(scene).CountOrZero(SHOT)) return;
  const int first = std::max(Shots(scene).GetShotStart(shot), editor.FirstVisibleFrame());
  const int last = std::min(Shots(scene).GetShotEnd(shot), editor.LastVisibleFrame());
  if (last < first) return;
  const std::array<PackedColor, 5> palette = {PrefColor(UiColor::TimebarOffEnd), PrefColor(UiColor::LifetimesBad),
                                              PrefColor(UiColor::LifetimesAtEdge), PrefColor(UiColor::LifetimesSafe),
                                              PrefColor(UiColor::LifetimesOK)};
  const std::vector<PackedColor> colors = TrackerCoverageColors(scene, first, last, palette);
  const MvRectD c = Flip(editor, editor.canvasRect);
  for (int f = first; f <= last;) {
    int end = f;
    const PackedColor color = f < int(colors.size()) ? colors[f] : palette[0];
    while (end + 1 <= last && end + 1 < int(colors.size()) && colors[end + 1] == color) ++end;
    canvas.SetColor(color);
    canvas.Fill(MvRectD{std::max(c.left, double(Nearest(editor.FrameToX(f)))), c.top,
                        std::min(c.right, double(Nearest(editor.FrameToX(end + 1)))), c.bottom});
    f = end + 1;
  }
}

void DrawTerminator(Gredit& editor, ViewCanvas& canvas, double x, double w) {
  const MvRectD c = Flip(editor, editor.canvasRect);
  canvas.SetColor(PrefColor(UiColor::GrphEdTerminatorBkg));
  canvas.Fill(MvRectD{std::min(x, x + w), c.top, std::max(x, x + w), c.bottom});
  canvas.SetColor(PrefColor(UiColor::GrphEdTerminatorLines));
  for (double y = c.bottom + 10; y > c.top - 20; y -= 10) canvas.Line({x, y}, {x + w, y + w});
}

/// Frames a minor and a major grid step apart at s pixels a frame.
void GridSteps(double s, int& minor, int& major) {
  const int least = int(std::ceil(50 / std::max(s, 1e-9)));
  int step = 1, decade = 1;
  for (;; decade *= 10) {
    if (decade >= least) {
      step = decade;
      break;
    }
    if (2 * decade >= least) {
      step = 2 * decade;
      break;
    }
    if (5 * decade >= least) {
      step = 5 * decade;
      break;
    }
    if (decade > 100000000) break;
  }
  minor = step;
  major = 10 * decade;
}

void DrawGrids(Gredit& editor, ViewCanvas& canvas) {
  const MvRectD c = Flip(editor, editor.canvasRect);
  int minor, major;
  GridSteps(editor.timeScale, minor, major);
  const int f0 = editor.FirstVisibleFrame(), f1 = editor.LastVisibleFrame();
  for (const auto& [step, alpha] : {std::pair{minor, 0.15f}, std::pair{major, 0.5f}}) {
    canvas.SetColor(Color{0, 0, 0, alpha});
    const int start = f0 - ((f0 % step) + step) % step;
    for (int f = start; f <= (f1 / step + 1) * step; f += step) {
      const double x = editor.FrameToX(f);
      if (x < c.left || x > c.right) continue;
      canvas.Line({x, c.top}, {x, c.bottom});
    }
  }
  if (!editor.graff) return;
  const double height = std::max(2.0, c.bottom - c.top);
  static constexpr int kDivisions[][2] = {{24, 6}, {20, 5}, {16, 4}, {12, 3}, {10, 5},
                                          {8, 4},  {6, 3},  {4, 2},  {2, 1},  {1, 1}};
  int n = 1, majorStep = 1;
  for (const auto& row : kDivisions) {
    n = row[0];
    majorStep = row[1];
    if (height / n >= 50) break;
  }
  const auto yOf = [&](double normalised) { return c.bottom - (normalised + 0.02) / 1.04 * (c.bottom - c.top); };
  for (int k = 0; k <= n; ++k) {
    canvas.SetColor(Color{0, 0, 0, k % majorStep == 0 ? 0.5f : 0.15f});
    canvas.Line({c.left, yOf(double(k) / n)}, {c.right, yOf(double(k) / n)});
  }
}

void DrawCurrentFrame(Gredit& editor, ViewCanvas& canvas, const MvRectD& zone) {
  const double x = Nearest(editor.FrameToX(Focus(editor.scene).CurrentFrame()) - 1);
  canvas.SetColor(PrefColor(UiColor::LifetimesCurrentTime));
  canvas.Fill(MvRectD{x, zone.top, x + 2, zone.bottom});
}

// The channel list.

struct ListCursor {
  double x, y;
};

void DrawArrow(ViewCanvas& canvas, double cx, double cy, bool open) {
  if (open)
    canvas.FillTriangle({cx - 4, cy - 2}, {cx + 4, cy - 2}, {cx, cy + 3});
  else
    canvas.FillTriangle({cx - 2, cy - 4}, {cx - 2, cy + 4}, {cx + 3, cy});
}

void DrawToggle(ViewCanvas& canvas, double cx, double cy, int state) {
  // On: a filled square; some: a half-filled one; off: an outline.
  canvas.Box({cx - 4, cy - 4}, {cx + 4, cy + 4});
  if (state == 1) canvas.Fill(MvRectD{cx - 3, cy - 3, cx + 4, cy + 4});
  if (state == -1) canvas.Fill(MvRectD{cx - 3, cy, cx + 4, cy + 4});
}

/// One row of the list: the node's (sub < 0) or one of its sub-channels'.
void DrawListRow(Gredit& editor, ViewCanvas& canvas, ChannelNode& node, int sub, const ListCursor& at, double top,
                 const CurveSet* values, bool keyed = false) {
  const int view = editor.viewIndex;
  const double cy = top + kRowHeight / 2.0;
  const Color text = Color::FromPacked(PrefColor(UiColor::GrphEdHierUnselName));
  canvas.SetColor(text);
  if (sub < 0) {
    double x = at.x + 8;
    if (node.ChildCount() > 0 || [&] {
          for (int s = 0; s < node.SubCount(); ++s)
            if (editor.graff ? node.IsSubListed(s) : node.HasSubTrack(s)) return true;
          return false;
        }())
      DrawArrow(canvas, x, cy, node.IsExposed(view));
    x += 16;
    if (node.HasFlags(kChanVisible)) {
      canvas.SetColor(text);
      if (node.IsVisible())
        canvas.Circle({x, cy}, 3.5);
      else
        canvas.Line({x - 4, cy}, {x + 4, cy});
      x += 16;
    }
    if (node.HasFlags(kChanColor)) {
      canvas.SetColor(node.GetColor());
      canvas.Fill(MvRectD{x - 4, cy - 4, x + 4, cy + 4});
      x += 16;
    }
    canvas.SetColor(text);
    if (node.HasFlags(kChanLock)) {
      canvas.Box({x - 3, cy - 1}, {x + 3, cy + 4});
      if (node.IsLocked()) canvas.Fill(MvRectD{x - 3, cy - 1, x + 4, cy + 5});
      canvas.Line({x - 2, cy - 1}, {x - 2, cy - 4});
      canvas.Line({x + 2, cy - 1}, {x + 2, cy - 4});
      x += 16;
    }
    if (node.HasFlags(kChanEnable)) {
      canvas.SetColor(node.IsEnabled(Focus(editor.scene).CurrentFrame()) ? Color{0.3f, 0.9f, 0.3f}
                                                                         : Color{0.6f, 0.2f, 0.2f});
      canvas.FillCircle({x, cy}, 3.5);
      canvas.SetColor(text);
      x += 16;
    }
    if (editor.graff ? node.HasFlags(kChanDrawnState) : node.HasFlags(kChanIncludedState)) {
      DrawToggle(canvas, x, cy, editor.graff ? node.GetDrawnState(view) : node.GetIncludedState(view));
      x += 16;
    }
    const bool selected = node.HasFlags(kChanSelectable) && node.IsSelected();
    canvas.SetColor(selected ? PrefColor(UiColor::GrphEdHierSelName) : PrefColor(UiColor::GrphEdHierUnselName));
    canvas.Text({x - 8, top + 2}, node.GetTags().empty() ? node.GetName() : node.GetTags() + " " + node.GetName());
    return;
  }
  double x = at.x + 8;
  DrawToggle(canvas, x, cy, editor.graff ? int(node.IsSubDrawn(view, sub)) : int(node.IsSubIncluded(view, sub)));
  x += 16;
  if (editor.graff) {
    if (node.HasSubZoom(sub)) {
      canvas.SetColor(text);
      canvas.Line({x - 4, cy}, {x + 4, cy});
      canvas.Line({x, cy - 4}, {x, cy + 4});
      x += 16;
      canvas.Line({x - 4, cy - 3}, {x + 4, cy - 3});
      canvas.Line({x - 4, cy + 3}, {x + 4, cy + 3});
      x += 16;
    }
    canvas.SetColor(node.GetSubColor(sub));
    canvas.Fill(MvRectD{x - 4, cy - 4, x + 4, cy + 4});
    x += 16;
  }
  canvas.SetColor(text);
  const std::string name = editor.graff ? node.GetSubName(sub) : node.GetSubTrackName(sub);
  canvas.Text({x - 8, top + 2}, name);
  if (keyed) {
    // The key group of this channel has a key at the current frame.
    canvas.SetColor(PrefColor(UiColor::GrphEdHierKeyUnderline));
    canvas.Line({x - 9, top + kRowHeight - 2}, {x - 9 + canvas.MeasureText(name).x, top + kRowHeight - 2});
    canvas.SetColor(text);
  }
  if (values && editor.graff && editor.show_number_zone) {
    const Curve* curve = FindCurve(*values, sub);
    const int f = Focus(editor.scene).CurrentFrame();
    if (curve && curve->HasValueAt(f)) {
      const double v = std::abs(curve->ValueAt(f)) < 1e-6 ? 0 : curve->ValueAt(f);
      const MvRectD zone = Flip(editor, editor.numZoneRect);
      canvas.SetColor(PrefColor(UiColor::GrphEdHierNameHighl));
      canvas.Text({zone.left, top + 2}, ":");
      canvas.Text({zone.right - 6, top + 2}, StringPrintf("%.6lg", v), kAnchorRight);
      if (curve->marks[f - curve->firstFrame] == kKey) {
        const MvPoint size = canvas.MeasureText(StringPrintf("%.6lg", v));
        canvas.SetColor(PrefColor(UiColor::GrphEdHierKeyUnderline));
        canvas.Line({zone.right - 7 - size.x, top + kRowHeight - 2}, {zone.right - 7, top + kRowHeight - 2});
      }
    }
  }
}

/// Walks the rows that are in view, drawing each.
void DrawListRows(Gredit& editor, ViewCanvas& canvas, ChannelNode& node, ListCursor at, double listTop,
                  double listBottom) {
  const double nodeTop = listTop + editor.yOffset + node.firstRow * kRowHeight;
  const double blockEnd = listTop + editor.yOffset + node.endRow * kRowHeight;
  if (nodeTop > listBottom || blockEnd < listTop) return;
  const int view = editor.viewIndex;
  if (node.HasFlags(kChanSelectable) && node.IsSelected() && nodeTop + kRowHeight >= listTop) {
    canvas.SetColor(PrefColor(UiColor::GrphEdHierNameHighl));
    const MvRectD list = Flip(editor, editor.listRect);
    canvas.Fill(MvRectD{list.left, nodeTop, list.right, nodeTop + kRowHeight});
  }
  if (nodeTop + kRowHeight >= listTop) DrawListRow(editor, canvas, node, -1, at, nodeTop, nullptr);
  if (!node.IsExposed(view)) return;
  at.x += 10;
  int row = node.firstRow + 1;
  std::optional<CurveSet> values;
  // The key groups (by their leading sub-channel) that have a key at the current frame.
  const int frame = Focus(editor.scene).CurrentFrame();
  const CurveSet keys = node.GetCurves(frame, frame);
  const auto leader = [&](int s) {
    const int group = node.GetSubKeyGroup(s);
    return group < 0 ? s : group;
  };
  std::vector<int> keyedGroups;
  for (const Curve& curve : keys)
    if (curve.Covers(frame) && curve.marks[frame - curve.firstFrame] == kKey) keyedGroups.push_back(leader(curve.sub));
  for (int s = 0; s < node.SubCount(); ++s) {
    if (!(editor.graff ? node.IsSubListed(s) : node.HasSubTrack(s))) continue;
    const double top = listTop + editor.yOffset + row * kRowHeight;
    ++row;
    if (top > listBottom || top + kRowHeight < listTop) continue;
    if (!values && editor.graff && editor.show_number_zone) {
      const int f = Focus(editor.scene).CurrentFrame();
      values = node.GetCurves(f - 1, f + 1);
    }
    DrawListRow(editor, canvas, node, s, at, top, values ? &*values : nullptr,
                std::ranges::find(keyedGroups, leader(s)) != keyedGroups.end());
  }
  for (int i = 0; i < node.ChildCount(); ++i)
    if (ChannelNode* child = node.Child(i)) DrawListRows(editor, canvas, *child, at, listTop, listBottom);
}

/// Overview marks in the scroll bar: selected nodes' rows and the sub-channel blocks of expanded nodes.
void DrawScrollMarks(Gredit& editor, ViewCanvas& canvas, ChannelNode& node, const MvRectD& zone, int rows) {
  const double span = zone.bottom - zone.top - 2;
  const auto y = [&](int k) { return zone.top + 1 + span * k / rows; };
  const auto mark = [&](int from, int to) { canvas.Fill(MvRectD{zone.left + 4, y(from), zone.right - 3, y(to) + 1}); };
  if (node.HasFlags(kChanSelectable) && node.IsSelected()) {
    canvas.SetColor(PrefColor(UiColor::GrphEdScrolSelct));
    mark(node.firstRow, node.firstRow + 1);
  }
  if (!node.IsExposed(editor.viewIndex)) return;
  int subs = 0;
  for (int s = 0; s < node.SubCount(); ++s)
    if (editor.graff ? node.IsSubListed(s) : node.HasSubTrack(s)) ++subs;
  if (subs > 0) {
    canvas.SetColor(PrefColor(UiColor::GrphEdScrolExps));
    mark(node.firstRow + 1, node.firstRow + 1 + subs);
  }
  for (int i = 0; i < node.ChildCount(); ++i)
    if (ChannelNode* child = node.Child(i)) DrawScrollMarks(editor, canvas, *child, zone, rows);
}

void DrawScrollBar(Gredit& editor, ViewCanvas& canvas, ChannelNode& root) {
  const MvRectD zone = Flip(editor, editor.scrollRect);
  canvas.SetColor(PrefColor(UiColor::GrphEdScrollBkg));
  canvas.Fill(zone);
  const int rows = root.endRow, visible = editor.scrollRect.Height() / kRowHeight;
  if (rows > 0) DrawScrollMarks(editor, canvas, root, zone, rows);
  if (visible >= rows || rows <= 0) return;
  const int first = -editor.yOffset / kRowHeight;
  const double span = zone.bottom - zone.top - 2;
  const double top = zone.top + 1 + span * first / rows, bottom = zone.top + 1 + span * (first + visible) / rows;
  editor.thumbRect[0] = editor.scrollRect.left + 1;
  editor.thumbRect[1] = Nearest(editor.clientH - 1 - bottom);
  editor.thumbRect[2] = editor.scrollRect.right - 1;
  editor.thumbRect[3] = Nearest(editor.clientH - 1 - top);
  canvas.SetColor(PrefColor(editor.scrollHover ? UiColor::GrphEdScrollHilt : UiColor::GrphEdScroll));
  const MvRectD thumb{zone.left + 1, top, zone.right - 1, bottom};
  if (!PrefBool(Pref::roundScroll)) return canvas.Fill(thumb);
  // Round end caps, one at each end, or both at the middle of a thumb shorter than it is wide.
  const double r = (thumb.right - thumb.left) / 2, cx = (thumb.left + thumb.right) / 2;
  if (thumb.bottom - thumb.top + 1 > 2 * r) {
    canvas.Fill(MvRectD{thumb.left, thumb.top + r, thumb.right, thumb.bottom - r});
    canvas.FillCircle({cx, thumb.top + r}, r);
    canvas.FillCircle({cx, thumb.bottom - r}, r);
  } else {
    canvas.FillCircle({cx, (thumb.top + thumb.bottom) / 2}, r);
  }
}

/// Minor and major steps of the time bar's ticks, over `frames` frames in `width` pixels.
void TickSteps(int frames, int width, int& minor, int& major) {
  if (width <= 0 || frames < 1) {
    minor = major = 1;
    return;
  }
  const long w = (50L * frames + width - 1) / width;
  if (w >= 5000000) {
    minor = 1;
    major = frames;
    return;
  }
  const auto lead = [](long x) {
    while (x >= 10) x /= 10;
    return x;
  };
  // The series 2, 5, 10, 20, 50, 100 ...: the first above w.
  long d = 2;
  while (d <= w) d = lead(d) == 2 ? d / 2 * 5 : d * 2;
  major = int(d);
  minor = d == 2 ? 1 : lead(d) == 2 ? int(d / 4) : int(d / 5);
}

/// Bands of the active object's hold regions along the bar's top, over the active shot's frames (with `clip`, only
/// those the canvas shows), at the x that `toX` gives.
template <typename ToX>
void DrawHoldBars(Gredit& editor, ViewCanvas& canvas, const MvRectD& bar, bool clip, ToX toX) {
  MrvI& scene = editor.scene;
  const int object = Focus(scene).ActiveObject(), shot = Focus(scene).ActiveShot();
  if (object < 0 || object >= Db(scene).CountOrZero(OBJECT) || shot < 0 || shot >= Db(scene).CountOrZero(SHOT)) return;
  int first = Db(scene).Get<int>(SHOT, shot, SHOT_START), last = Db(scene).Get<int>(SHOT, shot, SHOT_END);
  if (clip) {
    first = std::max(first, int(std::floor(editor.XToFrame(editor.canvasRect.left))));
    last = std::min(last, int(std::ceil(editor.XToFrame(editor.canvasRect.right))));
  }
  canvas.SetColor(PrefColor(UiColor::LifetimeHoldRgn));
  const int words = Db(scene).CountOrZero(OBJECT, object, OBJ_AXIS_LOCK);
  for (int k = std::max(0, first); k <= std::min(last, words - 1); ++k)
    if (Db(scene).Get<int>(OBJECT, object, OBJ_AXIS_LOCK, k) & SOFTLOCK_HOLD)
      canvas.Fill(MvRectD{toX(k), bar.top, toX(k + 1), bar.top + 4});
}

/// The time scroller: the whole frame range in the bar, with the current frame and a bracket round the visible part.
void DrawTimeScroller(Gredit& editor, ViewCanvas& canvas) {
  MrvI& scene = editor.scene;
  const MvRectD bar = Flip(editor, editor.timeBarRect);
  const double cy = Nearest((bar.top + bar.bottom) / 2);
  int first, last;
  GetTimeRange(editor, first, last, false);
  const int count = last - first;
  const auto x = [&](double k) { return ScrollerX(editor, k); };
  canvas.SetColor(Color{0.25f, 0.25f, 0.25f});
  canvas.Fill(bar);
  canvas.SetColor(Color{0, 0, 0});
  canvas.Line({bar.left, bar.top}, {bar.right, bar.top});
  canvas.Line({bar.left, bar.bottom - 1}, {bar.right, bar.bottom - 1});
  canvas.Line({bar.left, bar.top}, {bar.left, bar.bottom});
  canvas.Line({bar.right - 1, bar.top}, {bar.right - 1, bar.bottom});
  int minor, major;
  TickSteps(count, editor.timeBarRect.Width(), minor, major);
  const int offset = Focus(scene).ActiveShot() >= 0 && Focus(scene).ActiveShot() < Db(scene).CountOrZero(SHOT)
                         ? Shots(scene).GetFrameUIOffset(Focus(scene).ActiveShot())
                         : 0;
  canvas.SetColor(PrefColor(UiColor::GrphEdTimeScrText));
  for (int k = first - ((first % minor) + minor) % minor; k <= last + major; k += minor) {
    const double at = x(k);
    if (at < bar.left || at >= bar.right) continue;
    const bool big = ((k % major) + major) % major == 0;
    canvas.Line({at, bar.top + 1}, {at, big ? bar.bottom - 1 : bar.top + 6});
    if (big) canvas.Text({at + 3, bar.top + 2}, std::to_string(k + offset));
  }
  const int current = Focus(scene).CurrentFrame();
  const double cx = Nearest(x(current));
  canvas.SetColor(PrefColor(UiColor::LifetimesCurrentTime));
  canvas.Fill(MvRectD{cx - 1, bar.top, cx + 1, bar.bottom});
  const std::string label = std::to_string(current + offset);
  const MvPoint size = canvas.MeasureText(label);
  const double anchor = cx > (bar.left + bar.right) / 2 ? cx - 24 - 4 : cx + 24 + 4;
  canvas.SetColor(Color{1, 0.85f, 0.3f});
  canvas.Fill(MvRectD{anchor - size.x / 2 - 3, cy - 9, anchor + size.x / 2 + 3, cy + 6});
  canvas.SetColor(Color{0, 0, 0});
  canvas.Text({anchor - Nearest(size.x / 2) + 1, cy - 9}, label);
  // The bracket round the frames the canvas shows, when it does not show them all.
  const int vs = Nearest(editor.XToFrame(editor.canvasRect.left));
  const int ve = Nearest(editor.XToFrame(editor.canvasRect.right));
  if (ve - vs < count) {
    const double x0 = x(vs), x1 = x(ve + 1) - 1;
    canvas.SetColor(PrefColor(UiColor::GrphEdTimeScroll));
    canvas.Fill(MvRectD{x0, bar.bottom - 4, x1, bar.bottom - 1});
    canvas.Fill(MvRectD{x1 - 3, bar.top + 1, x1, bar.bottom - 1});
    canvas.Fill(MvRectD{x0, bar.top + 1, x1, bar.top + 4});
    canvas.Fill(MvRectD{x0, bar.top + 1, x0 + 3, bar.bottom - 1});
    const double xm = Nearest((x0 + x1) / 2);
    canvas.SetColor(Color{0.125f, 0.125f, 0.125f});
    canvas.Line({xm, bar.top + 5}, {xm, bar.bottom - 5});
  }
  DrawHoldBars(editor, canvas, bar, false, [&](int k) { return double(Nearest(x(k))); });
}

void DrawTimeBar(Gredit& editor, ViewCanvas& canvas) {
  if (editor.toolbox_mode == 0) return;
  if (!editor.show_time_slider) {
    DrawTimeScroller(editor, canvas);
    return;
  }
  MrvI& scene = editor.scene;
  const MvRectD bar = Flip(editor, editor.timeBarRect);
  const MvRectD c = Flip(editor, editor.canvasRect);
  const double cy = Nearest((bar.top + bar.bottom) / 2);
  canvas.SetColor(Color{0.25f, 0.25f, 0.25f});
  canvas.Fill(bar);
  // The groove: grey, black where no frame of the range lies, over a cyan and a dark grey line.
  canvas.SetColor(Color{0.75f, 0.75f, 0.75f});
  canvas.Line({bar.left, cy}, {bar.right, cy});
  canvas.Line({bar.left, cy + 1}, {bar.right, cy + 1});
  {
    int first, last;
    GetTimeRange(editor, first, last, false);
    const double start = editor.FrameToX(first), end = editor.FrameToX(last + 1);
    canvas.SetColor(Color{0, 0, 0});
    for (const double y : {cy, cy + 1}) {
      if (start >= bar.left) canvas.Line({bar.left, y}, {start, y});
      if (end < bar.right) canvas.Line({std::max(end, bar.left), y}, {bar.right, y});
    }
  }
  canvas.SetColor(Color{0, 0.75f, 1});
  canvas.Line({bar.left, cy + 2}, {bar.right, cy + 2});
  canvas.SetColor(Color{0.25f, 0.25f, 0.25f});
  canvas.Line({bar.left, cy + 3}, {bar.right, cy + 3});
  const int g = Nearest(editor.XToFrame(editor.canvasRect.left)), f = Nearest(editor.XToFrame(editor.canvasRect.right));
  int minor, major;
  TickSteps(f - g, editor.canvasRect.Width(), minor, major);
  const int offset = Focus(scene).ActiveShot() >= 0 && Focus(scene).ActiveShot() < Db(scene).CountOrZero(SHOT)
                         ? Shots(scene).GetFrameUIOffset(Focus(scene).ActiveShot())
                         : 0;
  for (int k = g - ((g % minor) + minor) % minor; k <= f + major; k += minor) {
    const double x = editor.FrameToX(k);
    if (x < c.left || x >= c.right) continue;
    const bool big = ((k % major) + major) % major == 0;
    canvas.SetColor(PrefColor(big ? UiColor::GrphEdBigTick : UiColor::GrphEdSmlTick));
    canvas.Line({x, cy}, {x, big ? bar.top + 1 : cy - 6});
    if (big) {
      canvas.SetColor(Color{1, 1, 1});
      canvas.Text({x + 3, bar.top + 1}, std::to_string(k + offset));
    }
  }
  DrawHoldBars(editor, canvas, bar, true, [&](int k) { return editor.FrameToX(k); });
  const int current = Focus(scene).CurrentFrame();
  const double x = Nearest(editor.FrameToX(current));
  canvas.SetColor(PrefColor(UiColor::LifetimesCurrentTime));
  canvas.Fill(MvRectD{x - 1, bar.top, x + 1, bar.bottom});
  if (current < g || current > f) {
    // Off the canvas, an arrow at that end of the bar points the way to the current frame.
    const double tip = current < g ? bar.left + 1 : bar.right - 1, back = current < g ? tip + 7 : tip - 7;
    canvas.SetColor(Color{1, 0.85f, 0.3f});
    canvas.FillTriangle({tip, cy + 2}, {back, cy - 3}, {back, cy + 7});
  } else {
    const std::string label = std::to_string(current + offset);
    const MvPoint size = canvas.MeasureText(label);
    canvas.SetColor(Color{1, 0.85f, 0.3f});
    canvas.Fill(MvRectD{x - size.x / 2 - 3, cy - 9, x + size.x / 2 + 3, cy + 6});
    canvas.SetColor(Color{0, 0, 0});
    canvas.Text({x - Nearest(size.x / 2) + 1, cy - 9}, label);
  }
}

void DrawToolbars(Gredit& editor, ViewCanvas& canvas) {
  if (editor.toolbox_mode != 2) return;
  for (int bar = 0; bar < 3; ++bar) {
    const MvRectD zone = Flip(editor, editor.toolbarRect[bar]);
    const std::vector<GraphButton> buttons = GraphToolbar(editor, bar);
    const GLIconBar& icons = SyncGraphToolbar(editor, bar);
    for (size_t i = 0; i < buttons.size(); ++i) {
      const MvRectD cell{zone.left + 32 * double(i), zone.top, zone.left + 32 * double(i + 1), zone.bottom};
      const bool pressed = GraphButtonPressed(editor, buttons[i].command) || icons.LooksPressed(int(i));
      canvas.SetColor(pressed ? Color{0.55f, 0.6f, 0.75f} : Color{0.32f, 0.32f, 0.32f});
      canvas.Fill(MvRectD{cell.left + 1, cell.top + 1, cell.right - 1, cell.bottom - 1});
      canvas.SetColor(Color{0.1f, 0.1f, 0.1f});
      canvas.Box({cell.left + 1, cell.top + 1}, {cell.right - 2, cell.bottom - 2});
      canvas.SetColor(pressed ? Color{0, 0, 0} : Color{0.9f, 0.9f, 0.9f});
      canvas.Text({(cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2}, buttons[i].label,
                  kAnchorCenter | kAnchorMiddle);
    }
  }
  // The time widget and the toolbox button.
  canvas.SetColor(Color{0.8f, 0.8f, 0.8f});
  const MvRectD widget = Flip(editor, editor.timeWidgetRect), box = Flip(editor, editor.toolboxRect);
  canvas.Text({(widget.left + widget.right) / 2, (widget.top + widget.bottom) / 2},
              editor.show_time_slider ? "<|>" : "[=]", kAnchorCenter | kAnchorMiddle);
  canvas.Text({(box.left + box.right) / 2, (box.top + box.bottom) / 2}, editor.toolbox_mode == 2 ? "v" : "^",
              kAnchorCenter | kAnchorMiddle);
}

void DrawRubberBand(Gredit& editor, ViewCanvas& canvas, bool fill) {
  if (!editor.showDragRect) return;
  const MvRectD band{double(std::min(editor.pressX, editor.dragX)), double(std::min(editor.pressY, editor.dragY)),
                     double(std::max(editor.pressX, editor.dragX)), double(std::max(editor.pressY, editor.dragY))};
  if (fill) {
    canvas.SetColor(PrefColor(UiColor::GrphEdSelKeyBkgd), 0.6f);
    canvas.Fill(band);
  } else {
    canvas.SetColor(PrefColor(UiColor::GrphEdSelKeyOutl));
    canvas.Box({band.left, band.top}, {band.right, band.bottom});
  }
}

}  // namespace

void DrawEditor(Gredit& editor, ChannelNode& root, ViewCanvas& canvas) {
  const MvRectD c = Flip(editor, editor.canvasRect);
  if (editor.color_bkg) DrawCoverage(editor, canvas);
  int first, last;
  GetTimeRange(editor, first, last, false);
  if (std::floor(editor.FrameToX(first)) > editor.canvasRect.left)
    DrawTerminator(editor, canvas, editor.FrameToX(first), -20);
  if (std::ceil(editor.FrameToX(last + 1)) < editor.canvasRect.right)
    DrawTerminator(editor, canvas, editor.FrameToX(last + 1), 20);
  DrawRubberBand(editor, canvas, true);
  editor.worldRect[0] = editor.XToFrame(editor.canvasRect.left);
  editor.worldRect[2] = editor.XToFrame(editor.canvasRect.right);
  DrawGrids(editor, canvas);
  if (editor.graff) {
    DrawCurrentFrame(editor, canvas, c);
    DrawCurves(editor, root, canvas, PrefBool(Pref::aagred));
  } else {
    DrawTrackRows(editor, root, canvas);
    DrawCurrentFrame(editor, canvas, c);
  }
  // Whatever the canvas drew beyond its edges goes under the other zones.
  canvas.SetColor(PrefColor(UiColor::GrphEdBackground));
  canvas.Fill(MvRectD{0, 0, c.left, double(editor.clientH)});
  canvas.Fill(MvRectD{c.right, 0, double(editor.clientW), double(editor.clientH)});
  canvas.Fill(MvRectD{c.left, 0, c.right, c.top});
  canvas.Fill(MvRectD{c.left, c.bottom, c.right, double(editor.clientH)});
  const MvRectD list = Flip(editor, editor.listRect);
  DrawListRows(editor, canvas, root, {double(editor.xOffset + editor.listRect.left), 0}, list.top, list.bottom);
  canvas.SetColor(PrefColor(UiColor::GrphEdBackground));
  canvas.Fill(MvRectD{0, list.bottom, c.left, double(editor.clientH)});
  DrawScrollBar(editor, canvas, root);
  DrawTimeBar(editor, canvas);
  DrawToolbars(editor, canvas);
  DrawRubberBand(editor, canvas, false);
}

std::string FrameStatusText(const Gredit& editor) {
  const MrvI& scene = editor.scene;
  const int object = Focus(scene).ActiveObject(), f = Focus(scene).CurrentFrame();
  if (object < 0 || object >= Db(scene).CountOrZero(OBJECT)) return {};
  const int shot = Objects(scene).GetObjShot(object);
  if (shot < 0 || shot >= Db(scene).CountOrZero(SHOT)) return {};
  const int s = Shots(scene).GetShotStart(shot), e = Shots(scene).GetShotEnd(shot);
  if (f < s || f > e) return {};
  int normal = 0, far = 0;
  for (const int t : Trackers(scene).ObjTrackers(object)) {
    MvPoint p;
    if (!(Trackers(scene).GetTkPos(t, f, p) & 4) || !(Trackers(scene).GetTkPos(t, f == e ? f : f + 1, p) & 4)) continue;
    ++(Trackers(scene).IsTkFar(t) ? far : normal);
  }
  return StringPrintf("Frame %d:  %d normal, %d far, ongoing trackers", f + Shots(scene).GetFrameUIOffset(shot), normal,
                      far);
}
