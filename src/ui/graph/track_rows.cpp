#include "ui/graph/track_rows.h"

#include <algorithm>
#include <cmath>

#include "core/prefs/prefs.h"
#include "ui/gl/view_canvas.h"
#include "ui/graph/gredit.h"

namespace {

int Nearest(double x) { return int(std::nearbyint(x)); }

struct RowLayout {
  double h, origin, top;  ///< Row height, scroll origin, and the canvas top in window pixels (y down).
  int first, last;        ///< Frames shown.
};

RowLayout LayoutOf(Gredit& editor, const ChannelNode& root, bool clampToRange) {
  RowLayout layout;
  layout.h = TrackRowHeight(editor, root);
  layout.origin = editor.squish ? 0 : editor.yOffset;
  layout.top = editor.clientH - editor.canvasRect.top;
  layout.first = editor.FirstVisibleFrame();
  layout.last = editor.LastVisibleFrame();
  if (clampToRange) {
    int first, last;
    GetTimeRange(editor, first, last, false);
    layout.first = std::max(layout.first, first);
    layout.last = std::min(layout.last, last);
  }
  return layout;
}

double RowTop(const RowLayout& layout, int row) { return layout.origin + row * layout.h; }

/// The keys of the node's included sub-channels and of its counted descendants', split by selection.
void CompositeKeys(Gredit& editor, ChannelNode& node, int first, int last, std::vector<int>& plain,
                   std::vector<int>& selected) {
  const int view = editor.viewIndex;
  if (!node.HasFlags(kChanContainer)) {
    const FrameListSet keys = node.GetKeyFrames(first, last);
    for (int s = 0; s < int(keys.size()); ++s) {
      if (!keys[s] || keys[s]->empty() || !node.HasSubTrack(s) || !node.IsSubIncluded(view, s)) continue;
      const std::vector<int> chosen = node.GetSelectedKeys(s);
      std::vector<int> in, out;
      for (const int f : *keys[s]) (std::ranges::binary_search(chosen, f) ? in : out).push_back(f);
      selected = UniteFrames(selected, in);
      plain = UniteFrames(plain, out);
    }
  }
  for (int i = 0; i < node.ChildCount(); ++i)
    if (ChannelNode* child = node.Child(i); child && child->HasFlags(kChanIncludedState))
      CompositeKeys(editor, *child, first, last, plain, selected);
}

void DrawGlyph(ViewCanvas& canvas, double x, double y, double s, int state) {
  // 0 unselected, 1 selected, 2 both.
  const double r = 4 * s + 1;
  canvas.SetColor(state == 0 ? Color{0.95f, 0.95f, 0.95f} : state == 1 ? Color{1, 0.25f, 0.2f} : Color{1, 0.7f, 0.2f});
  canvas.FillConvex(std::vector<MvPoint>{{x, y - r}, {x + r, y}, {x, y + r}, {x - r, y}});
  canvas.SetColor(Color{0, 0, 0});
  canvas.Polyline(std::vector<MvPoint>{{x, y - r}, {x + r, y}, {x, y + r}, {x - r, y}}, true);
}

/// The bands of a row's bar: one across the shown frames, or for a toggle sub-channel one wherever it is on.
std::vector<MvRectD> BarBands(Gredit& editor, ChannelNode& node, int sub, const RowLayout& layout, double rowTop) {
  const double s = layout.h / kRowHeight;
  const double y0 = layout.top + rowTop + Nearest(6 * s),
               y1 = layout.top + rowTop + std::max(Nearest(12 * s), Nearest(6 * s) + 1);
  const double xStart = std::floor(editor.FrameToX(layout.first)), xEnd = std::ceil(editor.FrameToX(layout.last + 1));
  if (sub < 0 || !node.IsToggleSub(sub)) return {MvRectD{xStart, y0, xEnd, y1}};
  std::vector<MvRectD> bands;
  int first, last;
  node.GetFrameRange(first, last);
  first = std::max(first, layout.first);
  last = std::min(last, layout.last);
  for (int f = first; f <= last;) {
    if (!node.IsOnAt(sub, f)) {
      ++f;
      continue;
    }
    int end = f;
    while (end + 1 <= last && node.IsOnAt(sub, end + 1)) ++end;
    bands.push_back(MvRectD{double(Nearest(editor.FrameToX(f))), y0, double(Nearest(editor.FrameToX(end + 1))), y1});
    f = end + 1;
  }
  return bands;
}

/// Fills a row's bar, or outlines it for the rim.
void DrawBar(Gredit& editor, ViewCanvas& canvas, ChannelNode& node, int sub, const RowLayout& layout, double rowTop,
             const Color& color, bool outline = false) {
  canvas.SetColor(color);
  for (const MvRectD& band : BarBands(editor, node, sub, layout, rowTop)) {
    if (outline)
      canvas.Box({band.left, band.top}, {band.right, band.bottom});
    else
      canvas.Fill(band);
  }
}

void DrawStatusSegments(Gredit& editor, ViewCanvas& canvas, ChannelNode& node, const RowLayout& layout, double rowTop,
                        int inset) {
  const double s = layout.h / kRowHeight;
  const double y0 = layout.top + rowTop + Nearest(6 * s) - inset,
               y1 = layout.top + rowTop + std::max(Nearest(12 * s), Nearest(6 * s) + 1) + inset;
  int first, last;
  node.GetFrameRange(first, last);
  first = std::max(first, layout.first);
  last = std::min(last, layout.last);
  const std::vector<int> colors = node.GetStatusColors(first, last);
  for (int f = first; f <= last;) {
    const int color = colors[f - first];
    int end = f;
    while (end + 1 <= last && colors[end + 1 - first] == color) ++end;
    if (color >= 0) {
      canvas.SetColor(PrefColor(UiColor(color)));
      canvas.Fill(MvRectD{double(Nearest(editor.FrameToX(f))), y0, double(Nearest(editor.FrameToX(end + 1))), y1});
    }
    f = end + 1;
  }
}

// Zoomed out this far, keys on consecutive frames in one state are drawn as one run.
constexpr double kCompactRunPixelsPerFrame = 6.5;

void DrawKeys(Gredit& editor, ViewCanvas& canvas, const std::vector<int>& plain, const std::vector<int>& selected,
              const RowLayout& layout, double rowTop) {
  if (editor.squish == 2) return;
  const double s = layout.h / kRowHeight, y = layout.top + rowTop + Nearest(9 * s);
  const bool compact = editor.timeScale <= kCompactRunPixelsPerFrame;
  const std::vector<int> all = UniteFrames(plain, selected);
  const auto state = [&](int f) {
    const bool in = std::ranges::binary_search(selected, f), out = std::ranges::binary_search(plain, f);
    return in && out ? 2 : in ? 1 : 0;
  };
  for (size_t k = 0; k < all.size();) {
    const int start = all[k], kind = state(start);
    size_t next = k + 1;
    while (compact && next < all.size() && all[next] == all[next - 1] + 1 && state(all[next]) == kind) ++next;
    const double xa = Nearest(editor.FrameToX(start)), xb = Nearest(editor.FrameToX(all[next - 1]));
    if (xb > xa) {
      // The run's connector, between the glyphs at its two ends.
      const double reach = 2 * s + 0.5;
      canvas.SetColor(kind == 0   ? Color{0.95f, 0.95f, 0.95f}
                      : kind == 1 ? Color{1, 0.25f, 0.2f}
                                  : Color{1, 0.7f, 0.2f});
      canvas.Fill(MvRectD{xa, y - reach, xb, y + reach});
      canvas.SetColor(Color{0, 0, 0});
      canvas.Line(CanvasPoint{xa, y - reach}, CanvasPoint{xb, y - reach});
      canvas.Line(CanvasPoint{xa, y + reach}, CanvasPoint{xb, y + reach});
      DrawGlyph(canvas, xb, y, s, kind);
    }
    DrawGlyph(canvas, xa, y, s, kind);
    k = next;
  }
}

void DrawNodeRows(Gredit& editor, ChannelNode& node, ViewCanvas& canvas, const RowLayout& layout, double height) {
  const double top = RowTop(layout, node.firstRow), blockEnd = RowTop(layout, node.endRow);
  if (top > height || blockEnd < 0) return;
  const int view = editor.viewIndex;
  const int inset = node.HasFlags(kChanSelectable) && node.IsSelected() ? 1 : 0;
  const Color composite = Color::FromPacked(PrefColor(UiColor::GrphEdTrackCompositeColor));
  const Color bar = Color::FromPacked(PrefColor(UiColor::GrphEdTrackBarColor));
  const Color rim = Color::FromPacked(PrefColor(UiColor::GrphEdTrackRimColor));
  if (!node.HasFlags(kChanContainer) && top + layout.h >= 0) {
    if (node.HasFlags(kChanStatusRow))
      DrawStatusSegments(editor, canvas, node, layout, top, inset);
    else
      DrawBar(editor, canvas, node, node.GetSummarySub(), layout, top, composite);
    if (!editor.squish) DrawBar(editor, canvas, node, node.GetSummarySub(), layout, top, rim, true);
    std::vector<int> plain, selected;
    CompositeKeys(editor, node, layout.first, layout.last, plain, selected);
    DrawKeys(editor, canvas, plain, selected, layout, top);
  }
  if (!node.IsExposed(view)) return;
  int row = node.firstRow + 1;
  const FrameListSet keys = node.GetKeyFrames(layout.first, layout.last);
  for (int s = 0; s < node.SubCount(); ++s) {
    if (!node.HasSubTrack(s)) continue;
    const double rowTop = RowTop(layout, row++);
    if (rowTop > height || rowTop + layout.h < 0) continue;
    DrawBar(editor, canvas, node, s, layout, rowTop, bar);
    if (!editor.squish) DrawBar(editor, canvas, node, s, layout, rowTop, rim, true);
    if (s >= int(keys.size()) || !keys[s]) continue;
    const std::vector<int> chosen = node.GetSelectedKeys(s);
    std::vector<int> in, out;
    for (const int f : *keys[s]) (std::ranges::binary_search(chosen, f) ? in : out).push_back(f);
    DrawKeys(editor, canvas, out, in, layout, rowTop);
  }
  for (int i = 0; i < node.ChildCount(); ++i)
    if (ChannelNode* child = node.Child(i)) DrawNodeRows(editor, *child, canvas, layout, height);
}

ChannelNode* RowNode(Gredit& editor, ChannelNode& node, int row, int& sub) {
  if (row < node.firstRow || row >= node.endRow) return nullptr;
  if (row == node.firstRow) {
    sub = -1;
    return &node;
  }
  if (!node.IsExposed(editor.viewIndex)) {
    sub = -1;
    return &node;
  }
  int r = node.firstRow + 1;
  for (int s = 0; s < node.SubCount(); ++s) {
    if (!(editor.graff ? node.IsSubListed(s) : node.HasSubTrack(s))) continue;
    if (r++ == row) {
      sub = s;
      return &node;
    }
  }
  for (int i = 0; i < node.ChildCount(); ++i)
    if (ChannelNode* child = node.Child(i))
      if (ChannelNode* found = RowNode(editor, *child, row, sub)) return found;
  return nullptr;
}

void AddKeys(Gredit& editor, ChannelNode& node, int sub, const std::vector<int>& keys, const double rect[4],
             bool wholeFrames, ChannelKeysList& out) {
  ChannelKeys record{&node, node.GetChannelRef(sub), {}, {}, {}};
  if (wholeFrames) {
    for (int f = int(std::ceil(editor.XToFrame(rect[0]))); f <= int(std::floor(editor.XToFrame(rect[2]))); ++f)
      record.frames.push_back(f);
  } else {
    for (const int f : keys) {
      const int x = Nearest(editor.FrameToX(f));
      if (x >= rect[0] && x <= rect[2]) record.frames.push_back(f);
    }
  }
  if (!record.frames.empty()) out.push_back(std::move(record));
}

/// The included keys of the node and its counted descendants: what its composite row shows.
void CollectIncluded(Gredit& editor, ChannelNode& node, const RowLayout& layout, const double rect[4], bool wholeFrames,
                     ChannelKeysList& out) {
  if (!node.HasFlags(kChanContainer)) {
    const FrameListSet keys = node.GetKeyFrames(layout.first, layout.last);
    for (int s = 0; s < node.SubCount(); ++s) {
      if (!node.HasSubTrack(s) || !node.IsSubIncluded(editor.viewIndex, s)) continue;
      const std::vector<int> none;
      AddKeys(editor, node, s, s < int(keys.size()) && keys[s] ? *keys[s] : none, rect, wholeFrames, out);
    }
  }
  for (int i = 0; i < node.ChildCount(); ++i)
    if (ChannelNode* child = node.Child(i); child && child->HasFlags(kChanIncludedState))
      CollectIncluded(editor, *child, layout, rect, wholeFrames, out);
}

void CollectRows(Gredit& editor, ChannelNode& node, const RowLayout& layout, const double rect[4], bool wholeFrames,
                 ChannelKeysList& out) {
  const double s = layout.h / kRowHeight;
  const auto centre = [&](int row) { return RowTop(layout, row) + Nearest(9 * s); };
  const auto inBand = [&](int row) { return centre(row) >= rect[1] && centre(row) <= rect[3]; };
  if (RowTop(layout, node.endRow) < rect[1] - layout.h || RowTop(layout, node.firstRow) > rect[3] + layout.h) return;
  if (!node.HasFlags(kChanContainer) && inBand(node.firstRow)) {
    CollectIncluded(editor, node, layout, rect, wholeFrames, out);
    return;
  }
  if (!node.IsExposed(editor.viewIndex)) return;
  const FrameListSet keys = node.GetKeyFrames(layout.first, layout.last);
  int row = node.firstRow + 1;
  for (int sub = 0; sub < node.SubCount(); ++sub) {
    if (!node.HasSubTrack(sub)) continue;
    if (inBand(row++)) {
      const std::vector<int> none;
      AddKeys(editor, node, sub, sub < int(keys.size()) && keys[sub] ? *keys[sub] : none, rect, wholeFrames, out);
    }
  }
  for (int i = 0; i < node.ChildCount(); ++i)
    if (ChannelNode* child = node.Child(i)) CollectRows(editor, *child, layout, rect, wholeFrames, out);
}

}  // namespace

double TrackRowHeight(const Gredit& editor, const ChannelNode& root) {
  if (!editor.squish) return kRowHeight;
  return std::min(double(kRowHeight), double(editor.canvasRect.Height()) / std::max(1, root.endRow));
}

void DrawTrackRows(Gredit& editor, ChannelNode& root, ViewCanvas& canvas) {
  const RowLayout layout = LayoutOf(editor, root, true);
  DrawNodeRows(editor, root, canvas, layout, editor.canvasRect.Height());
}

ChannelNode* TrackerRowAt(Gredit& editor, ChannelNode& root, double y, int& sub) {
  const RowLayout layout = LayoutOf(editor, root, false);
  const int row = int(std::floor((y - layout.origin) / layout.h));
  sub = -1;
  return RowNode(editor, root, row, sub);
}

void CollectTrackKeysInRect(Gredit& editor, const double rect[4], ChannelNode& root, ChannelKeysList& out,
                            bool wholeFrames) {
  const RowLayout layout = LayoutOf(editor, root, false);
  CollectRows(editor, root, layout, rect, wholeFrames, out);
}
