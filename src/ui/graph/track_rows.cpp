/*
 * Paints the rows of the track view and finds the row under a point or the keys inside a
 * rectangle. Painting and rectangle search each build a `TrackLayout` and walk the channel tree
 * with it, moving its shared cursor down a row at a time, so both must step over the same rows.
 * Selected and unselected key frames travel the other way, from children up to their parents,
 * which is why a node's composite glyphs are drawn after its children. The point lookup has no
 * cursor and works from the nodes' row numbers alone. All three need `firstRow` and `endRow` to be
 * up to date.
 */
#include "ui/graph/track_rows.h"

#include <algorithm>
#include <cmath>

#include "core/prefs/prefs.h"
#include "ui/gl/icon_sheet.h"
#include "ui/gl/view_canvas.h"
#include "ui/graph/gredit.h"

namespace {

// In the default rounding mode a half goes to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
// Painting and searching share this rounding, so a key is found at the pixel where its glyph is
// drawn.
int Nearest(double x) { return int(std::nearbyint(x)); }

// Glyph kinds of the key icons: the base by the row's direction, and the additions for selection.
constexpr int kGlyphPlain = 32, kGlyphForward = 33, kGlyphBackward = 34;
// Added to a base glyph, whose low two bits hold the direction: a selected forward key is 33 + 4 =
// 37, a mixed backward one 34 + 8 = 42.
constexpr int kGlyphSelected = 4, kGlyphMixed = 8;
// These are or-ed into a run's kind. The connector leaves bits 4 and 8 alone, so it keeps the
// selection colour; the cap is both of those bits together, which no key glyph has.
constexpr int kGlyphConnector = 0x13, kGlyphCap = 0x0c;
// Zoomed out this far, keys on consecutive frames of one kind are drawn as one run.
constexpr double kCompactRunPixelsPerFrame = 6.5;

int GlyphBase(const ChannelNode& node) {
  const int state = node.GetRowState();
  return state == 0 ? kGlyphPlain : state > 0 ? kGlyphForward : kGlyphBackward;
}

void MergeInto(FrameArray& into, const FrameArray& from) {
  if (!from.empty()) into = UniteFrames(into, from);
}

/// A sub-channel's keys, split by whether they are selected.
void SplitKeys(const ChannelNode& node, int sub, const std::vector<int>& keys, FrameArray& unselected,
               FrameArray& selected) {
  // Must come in ascending order for the binary search. `keys` is split without reordering, so
  // both halves stay as sorted as it was.
  const std::vector<int> chosen = node.GetSelectedKeys(sub);
  FrameArray in, out;
  for (const int f : keys) (std::ranges::binary_search(chosen, f) ? in : out).push_back(f);
  MergeInto(selected, in);
  MergeInto(unselected, out);
}

// Null stands alike for a sub-channel beyond the set, one without a list and one with an empty
// list. `sub` must not be negative, and the pointer leads into `keys`, which has to outlive it.
const std::vector<int>* KeysOf(const FrameListSet& keys, int sub) {
  return sub < int(keys.size()) && keys[sub] && !keys[sub]->empty() ? &*keys[sub] : nullptr;
}

// Compares the flags as a number, not bit by bit: a value above `kChanIncludedState` passes
// whether or not it contains that bit. A node that fails is left out together with its
// descendants.
bool ReachesCompositeWalk(const ChannelNode& node) { return node.GetFlags() >= kChanIncludedState; }

// Drawing.

Color GlyphColor(int kind) {
  const int selection = kind & kGlyphCap;
  return selection == kGlyphSelected ? Color{1, 0.25f, 0.2f}
         : selection == kGlyphMixed  ? Color{1, 0.7f, 0.2f}
                                     : Color{0.95f, 0.95f, 0.95f};
}

/// One key icon of the list sheet at (x, y), or without the sheet the same drawn as shapes: a glyph shaped by its
/// direction (a diamond, or pointing forwards or backwards), a run's connector 16 pixels wide stretched by `scaleX`, or
/// a run's end cap; `scaleY` is the row's scale.
void DrawKeyIcon(const GLIconSheet* icons, ViewCanvas& canvas, int kind, double x, double y, double scaleX,
                 double scaleY) {
  if (icons) return icons->DrawIcon(canvas, kind, {x, y}, scaleX, scaleY);
  const double reach = 2 * scaleY + 0.5;
  // The whole mask has to match, because the forward and backward bases 33 and 34 each share a low
  // bit with 0x13.
  if ((kind & kGlyphConnector) == kGlyphConnector) {
    const double half = 8 * scaleX;
    canvas.SetColor(GlyphColor(kind));
    canvas.Fill(MvRectD{x - half, y - reach, x + half, y + reach});
    canvas.SetColor(Color{0, 0, 0});
    canvas.Line(CanvasPoint{x - half, y - reach}, CanvasPoint{x + half, y - reach});
    canvas.Line(CanvasPoint{x - half, y + reach}, CanvasPoint{x + half, y + reach});
    return;
  }
  // Both bits are needed here; one alone means a selected or a mixed key.
  if ((kind & kGlyphCap) == kGlyphCap) {
    canvas.SetColor(Color{0, 0, 0});
    canvas.Line(CanvasPoint{x, y - reach}, CanvasPoint{x, y + reach});
    return;
  }
  const double rx = 5, ry = 4 * scaleY + 1;
  std::vector<MvPoint> shape;
  switch (kind & 3) {
    case kGlyphForward & 3: shape = {{x - rx, y - ry}, {x + rx, y}, {x - rx, y + ry}}; break;
    case kGlyphBackward & 3: shape = {{x + rx, y - ry}, {x - rx, y}, {x + rx, y + ry}}; break;
    default: shape = {{x, y - ry}, {x + rx, y}, {x, y + ry}, {x - rx, y}}; break;
  }
  canvas.SetColor(GlyphColor(kind));
  canvas.FillConvex(shape);
  canvas.SetColor(Color{0, 0, 0});
  canvas.Polyline(shape, true);
}

/// Adds a key glyph to the row's pending run, or draws the run and starts a new one; frame and kind -1 draw the
/// pending run and clear it.
void DrawKeyGlyph(Gredit& editor, TrackLayout& layout, int frame, int kind) {
  GlyphRun& run = layout.run;
  // A run grows only while frames follow each other without a gap and the kind stays the same.
  // With keys at 10, 11, 12 and 14, the first three become one run from 10 to 12, and 14 draws it
  // and starts the next.
  if (layout.compactRuns && run.kind >= 0 && frame == run.end + 1 && kind == run.kind) {
    run.end = frame;
    return;
  }
  // At `squish` 2 no glyphs are drawn, yet the run is still replaced below, so the bookkeeping is
  // the same in every mode.
  if (run.kind >= 0 && editor.squish != 2 && layout.canvas) {
    ViewCanvas& canvas = *layout.canvas;
    const double y = layout.canvasTop + layout.glyphCentre;
    const double xa = Nearest(editor.FrameToX(run.start)), xb = Nearest(editor.FrameToX(run.end));
    if (run.end == run.start) {
      DrawKeyIcon(editor.iconsA.get(), canvas, run.kind, xa, y, 1, layout.s);
    } else {
      for (const double x : {xa, xb}) DrawKeyIcon(editor.iconsA.get(), canvas, run.kind, x, y, 1, layout.s);
      // The connector is 16 pixels wide at scale 1. Ends at x 100 and 148 give a centre of 124 and
      // a scale of 3, which covers exactly 100 to 148. It is painted over the end glyphs, and the
      // caps then go on top of it.
      DrawKeyIcon(editor.iconsA.get(), canvas, run.kind | kGlyphConnector, (xa + xb) / 2, y, (xb - xa) / 16, layout.s);
      for (const double x : {xa, xb}) DrawKeyIcon(editor.iconsA.get(), canvas, run.kind | kGlyphCap, x, y, 1, layout.s);
    }
  }
  run = kind < 0 ? GlyphRun{} : GlyphRun{frame, frame, kind};
}

/// The bands of a row's bar at the layout's cursor: one across the shown frames, or, for a toggle sub-channel, one
/// from each key where it is on to the next key where it is off, read in the direction the row runs; consecutive
/// "on" keys give overlapping bands, each outlined in the rim pass.
std::vector<MvRectD> TrackBarBands(Gredit& editor, ChannelNode& node, int sub, const FrameListSet& keys,
                                   const TrackLayout& layout, int inset) {
  // `canvasTop` is added only for drawing; the cursor itself stays relative to the track area. A
  // positive `inset` makes the bar taller by that many pixels at the top and at the bottom.
  const double y0 = Nearest(layout.cursor) + layout.canvasTop;
  const double top = y0 + layout.barTop - inset, bottom = y0 + layout.barBottom + inset;
  // A negative `sub`, which stands for no particular sub-channel, must leave here, before `KeysOf`
  // indexes with it.
  if (sub < 0 || !node.IsToggleSub(sub)) return {MvRectD{layout.xStart, top, layout.xEnd, bottom}};
  int a, b;
  node.GetFrameRange(a, b);
  a = std::max(a, layout.firstShown);
  b = std::min(b, layout.lastShown);
  if (a > b) return {};
  std::vector<int> k;
  if (const std::vector<int>* all = KeysOf(keys, sub))
    for (const int f : *all)
      if (f >= a && f <= b) k.push_back(f);
  const auto x = [&](int frame) { return double(Nearest(editor.FrameToX(frame))); };
  std::vector<MvRectD> bands;
  if (node.GetRowState() >= 0) {
    // The first shown frame joins as if it were a key, so that a toggle switched on before the
    // visible range still gets its band from the left edge.
    if (k.empty() || k.front() > a) k.insert(k.begin(), a);
    for (size_t i = 0; i < k.size(); ++i) {
      if (!node.IsOnAt(sub, k[i])) continue;
      // Skips further "on" keys. With keys at 10 and 20 on and 30 off, the bands are 10 to 30 and
      // 20 to 30; without an "off" key a band runs to the last shown frame.
      size_t off = i + 1;
      while (off < k.size() && node.IsOnAt(sub, k[off])) ++off;
      bands.push_back({x(k[i]), top, x(off < k.size() ? k[off] : layout.lastShown), bottom});
    }
  } else {
    // The mirror of the forward case: the state at the last frame counts, since a row running
    // backwards is read from its end.
    if (k.empty() || k.back() < b) k.push_back(b);
    for (int i = int(k.size()) - 1; i >= 0; --i) {
      if (!node.IsOnAt(sub, k[i])) continue;
      int off = i - 1;
      while (off >= 0 && node.IsOnAt(sub, k[off])) --off;
      // The band covers the frame of the "on" key and stops short of the "off" one: off at 10 and
      // on at 20 fills from the start of frame 11 to the start of frame 21.
      bands.push_back({x((off >= 0 ? k[off] : layout.firstShown) + 1), top, x(k[i] + 1), bottom});
    }
  }
  return bands;
}

/// Fills the row's bar at the cursor, or outlines it for the rim.
void DrawTrackBar(Gredit& editor, ChannelNode& node, int sub, const FrameListSet& keys, const TrackLayout& layout,
                  int inset, const Color& color, bool outline) {
  ViewCanvas& canvas = *layout.canvas;
  canvas.SetColor(color);
  for (const MvRectD& band : TrackBarBands(editor, node, sub, keys, layout, inset)) {
    if (outline)
      canvas.Box({band.left, band.top}, {band.right, band.bottom});
    else
      canvas.Fill(band);
  }
}

void DrawStatusSegments(Gredit& editor, ChannelNode& node, const TrackLayout& layout, int inset) {
  ViewCanvas& canvas = *layout.canvas;
  const double y0 = Nearest(layout.cursor) + layout.canvasTop;
  const double top = y0 + layout.barTop - inset, bottom = y0 + layout.barBottom + inset;
  int first, last;
  node.GetFrameRange(first, last);
  first = std::max(first, layout.firstShown);
  last = std::min(last, layout.lastShown);
  // Read as one entry per frame, with `first` at index 0.
  const std::vector<int> colors = node.GetStatusColors(first, last);
  // Neighbouring frames of one colour are filled as a single rectangle, and a negative colour
  // leaves a gap. Colours 5, 5, -1, 7 from frame 10 on give one fill from 10 to 12 and another
  // from 13 to 14.
  for (int f = first; f <= last;) {
    const int color = colors[f - first];
    int end = f;
    while (end + 1 <= last && colors[end + 1 - first] == color) ++end;
    if (color >= 0) {
      canvas.SetColor(PrefColor(UiColor(color)));
      canvas.Fill(MvRectD{double(Nearest(editor.FrameToX(f))), top, double(Nearest(editor.FrameToX(end + 1))), bottom});
    }
    f = end + 1;
  }
}

/// The node row's bar (or status segments) and, when expanded, its sub-channel rows' bars: filled, or the rims.
void DrawRowBars(Gredit& editor, ChannelNode& node, TrackLayout& layout, const FrameListSet& keys, int inset,
                 bool rims) {
  // A container gets no bar but still uses up its row. In the rim pass a status row is outlined
  // like an ordinary bar.
  if (!node.HasFlags(kChanContainer)) {
    if (!rims && node.HasFlags(kChanStatusRow))
      DrawStatusSegments(editor, node, layout, inset);
    else
      DrawTrackBar(editor, node, node.GetSummarySub(), keys, layout, inset,
                   rims ? layout.rimColor : layout.compositeColor, rims);
  }
  layout.cursor += layout.h;
  if (!node.IsExposed(editor.viewIndex)) return;
  for (int sub = 0; sub < node.SubCount(); ++sub) {
    // The cursor moves only for sub-channels with a track. The glyph loop in `DrawTrackRows` and
    // the search in `CollectRowsInRect` make the same test; if one differed, glyphs, bars and hits
    // would drift apart.
    if (!node.HasSubTrack(sub)) continue;
    DrawTrackBar(editor, node, sub, keys, layout, inset, rims ? layout.rimColor : layout.barColor, rims);
    layout.cursor += layout.h;
  }
}

/// The keys of a node that is not drawn, for the composite rows above it.
void CollectHiddenKeys(Gredit& editor, ChannelNode& node, const TrackLayout& layout, FrameArray& parentUnselected,
                       FrameArray& parentSelected) {
  // Leaves the cursor alone; the caller has already placed it or will do so.
  if (!ReachesCompositeWalk(node)) return;
  const int view = editor.viewIndex;
  FrameArray unselected, selected;
  if (node.GetIncludedState(view) != 0) {
    const FrameListSet keys = node.GetKeyFrames(layout.firstShown, layout.lastShown);
    for (int sub = 0; sub < node.SubCount(); ++sub)
      if (const std::vector<int>* k = KeysOf(keys, sub); k && node.IsSubIncluded(view, sub))
        SplitKeys(node, sub, *k, unselected, selected);
  }
  // Children are visited even when the node's own included state is 0, so their keys can still
  // reach the rows above.
  for (int i = 0; i < node.ChildCount(); ++i)
    if (ChannelNode* child = node.Child(i)) CollectHiddenKeys(editor, *child, layout, unselected, selected);
  MergeInto(parentUnselected, unselected);
  MergeInto(parentSelected, selected);
}

// Searching.

/// Appends the keys of one row inside the rectangle, or every frame in it with `wholeFrames`.
void AddRowKeys(Gredit& editor, ChannelNode& node, int sub, const std::vector<int>* keys, const double rect[4],
                bool wholeFrames, ChannelKeysList& out) {
  ChannelKeys record{&node, node.GetChannelRef(sub), {}, {}, {}};
  if (wholeFrames) {
    // Takes only frames lying wholly within the edges: a rectangle from frame 9.3 to 12.8 yields
    // 10, 11 and 12. The row's keys are not consulted, so a row without any gets these frames too.
    for (int f = int(std::ceil(editor.XToFrame(rect[0]))); f <= int(std::floor(editor.XToFrame(rect[2]))); ++f)
      record.frames.push_back(f);
  } else if (keys) {
    for (const int f : *keys) {
      const int x = Nearest(editor.FrameToX(f));
      if (x >= rect[0] && x <= rect[2]) record.frames.push_back(f);
    }
  }
  // A row with nothing inside the rectangle leaves no record, so callers never see an empty frame
  // list from here.
  if (!record.frames.empty()) out.push_back(std::move(record));
}

/// The included keys of the node and of its descendants that count in composites.
void CollectIncludedInRect(Gredit& editor, ChannelNode& node, const TrackLayout& layout, const double rect[4],
                           ChannelKeysList& out) {
  // The vertical test is already settled by the caller: some composite glyph standing for this
  // node was hit, so only the horizontal extent is checked from here on.
  if (!ReachesCompositeWalk(node)) return;
  const int view = editor.viewIndex;
  if (node.GetIncludedState(view) != 0) {
    const FrameListSet keys = node.GetKeyFrames(layout.firstShown, layout.lastShown);
    for (int sub = 0; sub < node.SubCount(); ++sub)
      if (node.HasSubTrack(sub) && node.IsSubIncluded(view, sub))
        AddRowKeys(editor, node, sub, KeysOf(keys, sub), rect, layout.wholeFrames, out);
  }
  for (int i = 0; i < node.ChildCount(); ++i)
    if (ChannelNode* child = node.Child(i)) CollectIncludedInRect(editor, *child, layout, rect, out);
}

/// `centres` are the glyph centres of the composite rows above the node that include it.
void CollectRowsInRect(Gredit& editor, ChannelNode& node, TrackLayout& layout, const double rect[4],
                       const std::vector<double>& centres, ChannelKeysList& out) {
  const bool container = node.HasFlags(kChanContainer);
  const double y = layout.cursor, blockEnd = node.endRow * layout.h + layout.origin;
  const double rowCentre = Nearest(y) + layout.glyphY;
  std::vector<double> mine;
  // A node that counts in composites can be picked through its own glyph or that of a row above,
  // so it inherits those centres. Other nodes start afresh with their own centre, and a container
  // without the flag passes none down.
  if (node.HasFlags(kChanIncludedState)) {
    mine = centres;
    mine.push_back(rowCentre);
  } else if (!container) {
    mine = {rowCentre};
  }
  const bool takes = !container && std::ranges::any_of(mine, [&](double c) { return c >= rect[1] && c <= rect[3]; });
  // A block scrolled out of view may still be represented by a visible composite glyph above it,
  // so its included keys are collected before it is skipped.
  if (y > layout.height || blockEnd < 0) {
    layout.cursor = blockEnd;
    if (takes) CollectIncludedInRect(editor, node, layout, rect, out);
    return;
  }
  const int view = editor.viewIndex;
  const bool expanded = node.IsExposed(view);
  if (!expanded && !takes) {
    layout.cursor = blockEnd;
    return;
  }
  const FrameListSet keys = node.GetKeyFrames(layout.firstShown, layout.lastShown);
  layout.cursor += layout.h;
  for (int sub = 0; sub < node.SubCount(); ++sub) {
    if (!node.HasSubTrack(sub)) continue;
    const std::vector<int>* k = KeysOf(keys, sub);
    if (k || layout.wholeFrames) {
      const double centre = Nearest(layout.cursor) + layout.glyphY;
      // Hitting the sub-channel's own row takes it even if it is not included; a hit on a
      // composite glyph takes only included ones. Joining both cases in one test keeps a row from
      // being added twice.
      const bool taken =
          (expanded && centre >= rect[1] && centre <= rect[3]) || (takes && node.IsSubIncluded(view, sub));
      if (taken) AddRowKeys(editor, node, sub, k, rect, layout.wholeFrames, out);
    }
    if (expanded) layout.cursor += layout.h;
  }
  for (int i = 0; i < node.ChildCount(); ++i) {
    ChannelNode* child = node.Child(i);
    if (!child) continue;
    // Visible children are tested row by row against the centres gathered here. A collapsed node
    // gets this far only when its composite was hit, so its descendants need no further vertical
    // test.
    if (expanded)
      CollectRowsInRect(editor, *child, layout, rect, mine, out);
    else
      CollectIncludedInRect(editor, *child, layout, rect, out);
  }
  layout.cursor = blockEnd;
}

}  // namespace

// Squished rows shrink until the whole tree fits: 100 rows in 400 pixels are at most 4 pixels
// high. The lower bound of 1 avoids a division by zero for an empty tree. `TrackerRowAt` repeats
// this formula and must agree with it.
double TrackRowHeight(const Gredit& editor, const ChannelNode& root) {
  if (!editor.squish) return kRowHeight;
  return std::min(double(kRowHeight), double(editor.canvasRect.Height()) / std::max(1, root.endRow));
}

TrackLayout MakeTrackLayout(Gredit& editor, const ChannelNode& root, bool painting) {
  TrackLayout layout;
  layout.h = TrackRowHeight(editor, root);
  layout.origin = editor.squish ? 0 : editor.yOffset;
  layout.cursor = layout.origin;
  layout.s = layout.h / kRowHeight;
  layout.barTop = Nearest(6 * layout.s);
  layout.barBottom = Nearest(12 * layout.s);
  // Small scales can round both edges to the same pixel: at 0.1, 0.6 and 1.2 both become 1. The
  // bar then keeps a height of one pixel.
  if (layout.barBottom == layout.barTop) layout.barBottom = layout.barTop + 1;
  layout.glyphY = Nearest(9 * layout.s);
  layout.firstShown = editor.FirstVisibleFrame();
  layout.lastShown = editor.LastVisibleFrame();
  // Painting is also limited to the editor's time range, while a search covers every visible
  // frame.
  if (painting) {
    int first, last;
    GetTimeRange(editor, first, last, false);
    layout.firstShown = std::max(layout.firstShown, first);
    layout.lastShown = std::min(layout.lastShown, last);
  }
  layout.xStart = std::floor(editor.FrameToX(layout.firstShown));
  layout.xEnd = std::ceil(editor.FrameToX(layout.lastShown));
  layout.barColor = Color::FromPacked(PrefColor(UiColor::GrphEdTrackBarColor));
  layout.compositeColor = Color::FromPacked(PrefColor(UiColor::GrphEdTrackCompositeColor));
  layout.rimColor = Color::FromPacked(PrefColor(UiColor::GrphEdTrackRimColor));
  layout.height = editor.canvasRect.Height();
  layout.compactRuns = editor.timeScale <= kCompactRunPixelsPerFrame;
  layout.canvasTop = editor.clientH - editor.canvasRect.top;
  return layout;
}

// The frame lists handed up by the root have no row above to go to and are dropped.
void PaintTrackRows(Gredit& editor, ChannelNode& root, ViewCanvas& canvas) {
  TrackLayout layout = MakeTrackLayout(editor, root, true);
  layout.canvas = &canvas;
  FrameArray unselected, selected;
  DrawTrackRows(editor, &root, layout, unselected, selected);
}

void DrawTrackRows(Gredit& editor, ChannelNode* node, TrackLayout& layout, FrameArray& parentUnselected,
                   FrameArray& parentSelected) {
  const int view = editor.viewIndex;
  const bool container = node->HasFlags(kChanContainer);
  const double y = layout.cursor, blockEnd = node->endRow * layout.h + layout.origin;
  // Skipped blocks must still hand up their keys, or a visible parent's composite would lose
  // glyphs as its children scroll away. The cursor jumps to the block's end so that the next
  // sibling starts in the right place.
  if (y > layout.height || blockEnd < 0) {
    layout.cursor = blockEnd;
    if (!container) CollectHiddenKeys(editor, *node, layout, parentUnselected, parentSelected);
    return;
  }
  const int inset = node->HasFlags(kChanSelectable) && node->IsSelected() ? 1 : 0;
  const FrameListSet keys = node->GetKeyFrames(layout.firstShown, layout.lastShown);
  DrawRowBars(editor, *node, layout, keys, inset, false);
  if (!editor.squish) {
    // The rims go over the fills in a second pass through the same rows, so the cursor has to
    // return to the top of the block first.
    layout.cursor = y;
    DrawRowBars(editor, *node, layout, keys, inset, true);
  }

  // The sub-channel rows' glyphs, and the included keys for the composite.
  const bool expanded = node->IsExposed(view);
  const int base = GlyphBase(*node);
  FrameArray unselected, selected;
  layout.cursor = y + layout.h;
  if (expanded || node->GetIncludedState(view) != 0) {
    for (int sub = 0; sub < node->SubCount(); ++sub) {
      if (!node->HasSubTrack(sub)) continue;
      if (const std::vector<int>* k = KeysOf(keys, sub)) {
        if (expanded) {
          layout.glyphCentre = Nearest(layout.cursor) + layout.glyphY;
          const std::vector<int> chosen = node->GetSelectedKeys(sub);
          for (const int f : *k)
            DrawKeyGlyph(editor, layout, f, base + (std::ranges::binary_search(chosen, f) ? kGlyphSelected : 0));
          // The pending run is drawn at the current `glyphCentre`, so it has to be flushed before
          // the next row changes that.
          DrawKeyGlyph(editor, layout, -1, -1);
        }
        if (node->IsSubIncluded(view, sub)) SplitKeys(*node, sub, *k, unselected, selected);
      }
      if (expanded) layout.cursor += layout.h;
    }
  }

  for (int i = 0; i < node->ChildCount(); ++i) {
    ChannelNode* child = node->Child(i);
    if (!child) continue;
    if (expanded)
      DrawTrackRows(editor, child, layout, unselected, selected);
    else if (!container)
      CollectHiddenKeys(editor, *child, layout, unselected, selected);
  }

  // The composite row, on every node: a frame with only selected keys, or with both kinds, shows so. A container's
  // holds what its open children hand up; selecting by rectangle still passes it by.
  layout.glyphCentre = Nearest(y) + layout.glyphY;
  for (const int f : UniteFrames(unselected, selected)) {
    // With unselected keys at 5 and 9 and selected ones at 9 and 12, frame 5 is plain, 9 mixed and
    // 12 selected.
    const bool in = std::ranges::binary_search(selected, f), out = std::ranges::binary_search(unselected, f);
    DrawKeyGlyph(editor, layout, f, base + (in && out ? kGlyphMixed : in ? kGlyphSelected : 0));
  }
  DrawKeyGlyph(editor, layout, -1, -1);
  // Without this flag the node's composite is complete in itself and nothing reaches the row
  // above.
  if (node->HasFlags(kChanIncludedState)) {
    MergeInto(parentUnselected, unselected);
    MergeInto(parentSelected, selected);
  }
  layout.cursor = blockEnd;
}

ChannelNode* TrackerRowAt(Gredit& editor, ChannelNode* node, int rowCount, int y, int* sub) {
  const double h = editor.squish
                       ? std::min(double(kRowHeight), double(editor.canvasRect.Height()) / std::max(1, rowCount))
                       : double(kRowHeight);
  const double origin = editor.squish ? 0 : editor.yOffset;
  // Each row runs from its rounded top edge up to, but not including, the next one, so a pixel on
  // a boundary belongs to one row only, even when squished rows have fractional heights.
  const auto edge = [&](int row) { return Nearest(row * h + origin); };
  if (y < edge(node->firstRow) || y >= edge(node->endRow)) return nullptr;
  if (node->IsExposed(editor.viewIndex)) {
    int n = 0;
    for (int s = 0; s < node->SubCount(); ++s) {
      if (!(editor.graff ? node->IsSubListed(s) : node->HasSubTrack(s))) continue;
      // Sub-channel rows follow directly below the node's own: with `firstRow` 4, the first one
      // shown is row 5. `n` counts only the shown ones, while `s` is the real index to report.
      if (y >= edge(node->firstRow + n + 1) && y < edge(node->firstRow + n + 2)) {
        *sub = s;
        return node;
      }
      ++n;
    }
    // A child whose block does not contain `y` returns null without touching `*sub`, so the search
    // simply goes on to the next.
    for (int i = 0; i < node->ChildCount(); ++i)
      if (ChannelNode* child = node->Child(i))
        if (ChannelNode* found = TrackerRowAt(editor, child, rowCount, y, sub)) return found;
  }
  *sub = -1;
  return node;
}

int CollectTrackKeysInRect(Gredit& editor, const double rect[4], ChannelNode* root, ChannelKeysList& out,
                           bool wholeFrames) {
  // `rect` holds left, top, right and bottom, measured like the layout's cursor, without
  // `canvasTop`.
  TrackLayout layout = MakeTrackLayout(editor, *root, false);
  layout.wholeFrames = wholeFrames;
  CollectRowsInRect(editor, *root, layout, rect, {}, out);
  // Counts the records in `out`, including those the caller had there before, and not the keys in
  // them.
  return int(out.size());
}
