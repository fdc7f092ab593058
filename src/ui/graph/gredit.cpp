/*
 * Holds the graph editor's geometry: where its panes lie, which tree nodes and rows exist, and how
 * frames and values map to canvas pixels. Layout sets the rectangles that the time and channel
 * code then reads, and MakeRoot builds and numbers the tree that the lookup and collecting
 * functions walk. Horizontal view state is timeScale (pixels per frame) and timeOffset (pixels);
 * vertical state is chan_scale by unit and chan_offset by offset group. Fitting, dragging and band
 * zoom first gather the drawn channels, then write those two arrays, which ValueBand turns back
 * into value limits.
 */
#include "ui/graph/gredit.h"

#include <algorithm>
#include <cmath>

#include "core/base/log.h"
#include "core/base/rstring.h"
#include "core/platform/window.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/interface_state.h"
#include "scene/items/scene_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "ui/graph/error_caches.h"
#include "ui/graph/graph_curves.h"
#include "ui/graph/gredit_window.h"
#include "ui/graph/key_sets.h"
#include "ui/window/main_window.h"

namespace {

// In the default rounding mode halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4.
int Nearest(double x) { return int(std::nearbyint(x)); }

}  // namespace

Gredit::Gredit(MrvI& scene, int viewIndex)
    : scene(scene),
      viewIndex(viewIndex),
      floating(viewIndex != 0),
      errorCurveCache(std::make_unique<ErrorCurveCache>(scene)),
      trackerErrorCache(std::make_unique<TrackerErrorCache>(scene)) {
  // ValueBand divides by the scale, so it must never be left at zero.
  std::fill(std::begin(chan_scale), std::end(chan_scale), 1.0);
  sort_alpha = std::clamp(UiState(scene).sort_alpha, 0, 3);
}

Gredit::~Gredit() = default;

// Rounding outwards, down at the left edge and up at the right, keeps frames that are only partly
// in view.
int Gredit::FirstVisibleFrame() const { return int(std::floor(XToFrame(canvasRect.left))); }
int Gredit::LastVisibleFrame() const { return int(std::ceil(XToFrame(canvasRect.right))); }

void Gredit::PushVertex(double x, double y) {
  // Grows by a fixed step of at least 4096 vertices whenever the buffer is full.
  if (vertexBuf.size() == vertexBuf.capacity()) vertexBuf.reserve(vertexBuf.capacity() + 4096);
  vertexBuf.push_back({float(x), float(y)});
}

// A negative group is ignored. Setting group 5 in an array of three first adds groups 3 to 5 at
// offset 0.
void Gredit::SetChanOffset(int group, double value) {
  if (group < 0) return;
  if (group >= int(chan_offset.size())) chan_offset.resize(group + 1, 0.0);
  chan_offset[group] = value;
}

// Gives the values at the canvas's bottom and top, which lie 2% beyond heights 0 and 1. With ref
// 0, RefPos 0, a span of 10, scale 2 and offset 0 the band runs from -0.1 to 5.1.
void Gredit::ValueBand(const ChannelNode& node, int sub, double& y0, double& y1) const {
  const int unit = std::clamp(node.GetSubUnit(sub), 0, kUnitKindCount - 1);
  const UnitRange range = GetUnitRange(scene, unit);
  const double scale = chan_scale[unit], offset = ChanOffset(node.GetSubOffsetGroup(sub));
  const double base = range.RefPos(), span = range.hi - range.lo;
  y0 = range.ref + (-0.02 - base - offset) * span / scale;
  y1 = range.ref + (1.02 - base - offset) * span / scale;
}

// Rectangles are left, top, right, bottom with y upwards, so top is the larger number. The toolbox
// height comes first because the other panes stand on it.
void Gredit::Layout(int width, int height) {
  clientW = width;
  clientH = height;
  const int w = width, h = height, g = gutterX;
  toolboxH = toolbox_mode == 2 ? 72 : toolbox_mode == 1 ? 28 : 6;
  const int e = toolboxH;
  const bool numZone = graff && show_number_zone;
  canvasRect = {g, graff ? h - 21 : h - 1, w - 21, e};
  scrollRect = {0, h - 1, 7, e};
  listRect = {8, h - 1, numZone ? g - 15 - numZoneWid : g - 7, e};
  gutterSplitRect = {g - 6, canvasRect.top, g - 1, e};
  constexpr int kNever = 1 << 30;
  if (numZone) {
    numZoneRect = {g - 7 - numZoneWid, h - 1, g - 7, e};
    numSplitRect = {g - 14 - numZoneWid, h - 1, g - 8 - numZoneWid, e};
  } else {
    // Left lies beyond right and top below bottom is avoided only by sign, so no point can fall
    // inside while the number zone is hidden.
    numZoneRect = numSplitRect = {kNever, kNever, -kNever, -kNever};
  }
  if (toolbox_mode == 0) {
    // Without a toolbox the bar is parked below the window, at y -195 to -222, where no client
    // point reaches it. Its left and right stay real because ScrollerX and ScrollerFrame still use
    // them.
    timeBarRect = {g - 22, e - 201, w - 1, e - 228};
    timeWidgetRect = {g - 70, e - 201, g - 23, e - 228};
    toolboxRect = {0, e - 1, w - 1, 0};
  } else {
    timeBarRect = {g - 22, e - 1, w - 1, e - 28};
    timeWidgetRect = {g - 70, e - 1, g - 23, e - 28};
    toolboxRect = {0, e - 1, 31, e - 28};
  }
  if (toolbox_mode == 2) {
    const int w0 = int(GraphToolbar(*this, 0).size()) * 32, w1 = int(GraphToolbar(*this, 1).size()) * 32,
              w2 = int(GraphToolbar(*this, 2).size()) * 32;
    toolbarRect[0] = {2, 34, 2 + w0, 2};
    toolbarRect[2] = {w - 4 - w2, 34, w - 4, 2};
    // Centres the middle bar in the gap between the outer two. For w 800 and bar widths 96, 128
    // and 64 the gap is 98 to 732, the bar starts at 351 and 253 pixels stay free on each side.
    const int middle = (w0 + (w - 4 - w2) + 2 - w1) / 2;
    toolbarRect[1] = {middle, 34, middle + w1, 2};
  } else {
    for (GlRect& bar : toolbarRect) bar = {0, -66, 0, -98};
  }
  // Must come last, as restoring a shot's zoom needs the new canvas width.
  SwitchShotTimeZoom(*this);
}

// A node can take part without being expanded: a selected one does while selected nodes are drawn.
// NumberNodes, FindNodeByNumber and the collectors all descend by this test and have to agree on
// it.
bool Gredit::TakesPart(ChannelNode& node) {
  return node.IsExposed(viewIndex) || node.HasFlags(kChanAlwaysShown) ||
         (show_selected_nodes && node.HasFlags(kChanSelectable) && node.IsSelected());
}

// Numbers in pre-order and returns the next free number. A node that takes no part still gets its
// own number, but its children are not visited.
int Gredit::NumberNodes(ChannelNode& node, int serial) {
  node.serial = serial++;
  if (TakesPart(node))
    for (int i = 0; i < node.ChildCount(); ++i)
      if (ChannelNode* child = node.Child(i)) serial = NumberNodes(*child, serial);
  return serial;
}

// Rows follow expansion alone, so a node drawn only because it is selected takes a single row.
// endRow is one past the last row: a node at row 4 with two listed sub-channels and no children
// ends at 7.
int Gredit::NumberRows(ChannelNode& node, int row) {
  node.firstRow = row++;
  if (node.IsExposed(viewIndex)) {
    for (int s = 0; s < node.SubCount(); ++s)
      if (graff ? node.IsSubListed(s) : node.HasSubTrack(s)) ++row;
    for (int i = 0; i < node.ChildCount(); ++i)
      if (ChannelNode* child = node.Child(i)) row = NumberRows(*child, row);
  }
  node.endRow = row;
  return row;
}

// Builds a new tree on each call, and the caller owns it. Numbers and rows are assigned before the
// stored key selection is applied.
std::unique_ptr<ChannelRoot> Gredit::MakeRoot() {
  auto root = std::make_unique<ChannelRoot>(*this, sort_alpha, only_selected != 0);
  root->firstRow = 0;
  root->endRow = -1;
  NumberNodes(*root, 1);
  NumberRows(*root, 0);
  ApplyStoredKeySelection(*this, *root);
  // yOffset is negative when scrolled down. If the rows below the root are together shorter than
  // the scrolled distance, as after closing a large node, the list returns to its top.
  if ((std::max(root->endRow, 1) - 1) * kRowHeight < -yOffset) yOffset = 0;
  return root;
}

ChannelNode* FindNodeByNumber(Gredit& editor, ChannelNode& node, int serial) {
  if (node.serial == serial) return &node;
  // Children below this point were not numbered by NumberNodes, so their serials must not be
  // compared.
  if (!editor.TakesPart(node)) return nullptr;
  for (int i = 0; i < node.ChildCount(); ++i)
    if (ChannelNode* child = node.Child(i))
      if (ChannelNode* found = FindNodeByNumber(editor, *child, serial)) return found;
  return nullptr;
}

// Both ends are inclusive. Shots of 10 to 50 and 40 to 120 merge to 10 to 120. With no shots the
// merged range comes out inverted, which ResetTimeZoom tests for, while a missing active shot
// gives 0 to 0.
void GetTimeRange(const Gredit& editor, int& first, int& last, bool merged) {
  const MrvI& scene = editor.scene;
  if (editor.timerange_mode == 1 || merged) {
    first = 1000000000;
    last = 0;
    for (int s = 0; s < Db(scene).CountOrZero(SHOT); ++s) {
      first = std::min(first, Db(scene).Get<int>(SHOT, s, SHOT_START));
      last = std::max(last, Db(scene).Get<int>(SHOT, s, SHOT_END));
    }
    return;
  }
  const int shot = Focus(scene).ActiveShot();
  if (shot < 0 || shot >= Db(scene).CountOrZero(SHOT)) {
    first = last = 0;
    return;
  }
  first = Db(scene).Get<int>(SHOT, shot, SHOT_START);
  last = Db(scene).Get<int>(SHOT, shot, SHOT_END);
}

// Relies on x = left + frame * timeScale - timeOffset, the mapping used throughout this code.
void ClampTimeOffset(Gredit& editor) {
  int first, last;
  GetTimeRange(editor, first, last, false);
  const double s = editor.timeScale, p = editor.timeOffset;
  const int L = editor.canvasRect.left, R = editor.canvasRect.right;
  if (editor.lockToMain) {
    // Locked, the pan is the main time bar's offset o = L - timeOffset, which stays at or left of the bar's own
    // edge and never lets the canvas run past frame last + 1.
    const double o = std::min(0.0, std::max(L - p, double(Nearest(R - (last + 1) * s))));
    // With the canvas at 200 to 1000, 4 pixels per frame and last frame 299, an offset of 600 is
    // cut to 400, which puts frame 300 exactly on the right edge.
    editor.timeOffset = L - o;
    return;
  }
  const int f0 = Nearest(p / s), f1 = Nearest((p + R - L) / s);
  const double W = (f1 - f0 + 1) * s;
  const double hi = Nearest(std::min((last + 1) * s, p + W)) - W;
  // The outer max lets the first frame win when the range is narrower than the canvas. On the same
  // canvas, with first frame 0, an offset of 600 becomes 396, since the width is counted in whole
  // frames, here 201.
  editor.timeOffset = Nearest(std::max(first * s, hi));
}

// Maps first to one pixel inside the bar's left edge and last + 1 to one pixel inside its right.
// On a bar from 10 to 112 with frames 0 to 99, frame 50 lies at 61.
double ScrollerX(const Gredit& editor, double frame) {
  int first, last;
  GetTimeRange(editor, first, last, false);
  const int bl = editor.timeBarRect.left, br = editor.timeBarRect.right;
  return bl + 1 + (br - 1 - (bl + 1)) * (frame - first) / (last - first + 1);
}

double ScrollerFrame(const Gredit& editor, double x) {
  int first, last;
  GetTimeRange(editor, first, last, false);
  const int bl = editor.timeBarRect.left, br = editor.timeBarRect.right;
  const int span = br - 1 - (bl + 1);
  // Inverse of ScrollerX; a bar with no inner width yields the first frame instead of dividing by
  // zero.
  return span > 0 ? (x - (bl + 1)) * (last - first + 1) / span + first : first;
}

// Solves the pan for the wanted x, then clamps, so near the ends of the range the frame may land
// elsewhere.
void PlaceFrameAt(Gredit& editor, double frame, double x) {
  editor.timeOffset = Nearest(frame * editor.timeScale - x + editor.canvasRect.left);
  ClampTimeOffset(editor);
}

// Pans only when the frame leaves the middle 70% of the canvas, and then just to the nearer mark.
// A canvas from 200 to 1000 has its marks at 320 and 880.
void ScrollFrameIntoView(Gredit& editor, double frame) {
  const int L = editor.canvasRect.left, R = editor.canvasRect.right;
  const int nearMark = Nearest(0.85 * L + 0.15 * R), farMark = Nearest(0.15 * L + 0.85 * R);
  const double s = editor.timeScale;
  if ((editor.timeOffset + nearMark - L) / s > frame) {
    editor.timeOffset = Nearest(frame * s - nearMark + L);
    ClampTimeOffset(editor);
  }
  if (frame > (editor.timeOffset + farMark - L) / s) {
    editor.timeOffset = Nearest(frame * s - farMark + L);
    ClampTimeOffset(editor);
  }
}

int GreditScrub::CurrentFrame() const { return Focus(editor_.scene).CurrentFrame(); }

// Sets the frame and pans to it but requests no redraw; FrameChanged does that for all windows.
void GreditScrub::SetCurrentFrame(int frame) {
  Focus(editor_.scene).SetFrame(frame);
  ScrollFrameIntoView(editor_, frame);
}

void GreditScrub::FrameChanged() { Windows(editor_.scene).RedrawAll(); }

void ResetTimeZoom(Gredit& editor, bool allShots) {
  int first, last;
  GetTimeRange(editor, first, last, allShots);
  // With no shots the merged range is inverted, and the present zoom stays.
  if (last < first) return;
  MainWindowState& main = WindowState(editor.scene);
  if (editor.lockToMain && main.timeBarWindow) {
    // Locked, the range fills the main time bar, whose mapping the editor then shares.
    RECT bar{};
    GetClientRect(main.timeBarWindow, &bar);
    const double scale = double(bar.right - bar.left) / (last - first + 1);
    if (scale <= 0) return;
    main.timeBarPixelsPerFrame = scale;
    main.timeBarOffset = int(std::lrint(-first * scale));
    editor.timeScale = scale;
    // Derived from the bar's already rounded offset, so a frame has the same x in both windows.
    editor.timeOffset = editor.canvasRect.left - main.timeBarOffset;
    InvalidateRect(main.timeBarWindow);
    return;
  }
  editor.timeScale = double(editor.canvasRect.Width()) / (last - first + 1);
  // A canvas without width would give scale 0, by which other functions divide.
  if (editor.timeScale <= 0) editor.timeScale = 1;
  editor.timeOffset = Nearest(editor.timeScale * first);
}

// Stores the zoom of the shot being left and brings back that of the shot now active. Does nothing
// while the zoom is locked to the main window or spans all shots.
void SwitchShotTimeZoom(Gredit& editor) {
  MrvI& scene = editor.scene;
  const int shot = Focus(scene).ActiveShot();
  if (shot < 0 || shot >= Db(scene).CountOrZero(SHOT)) return;
  const int64_t id = Db(scene).Get<Ruid>(SHOT, shot, SHOT_RUID);
  if (editor.lockToMain || editor.timerange_mode == 1 || id == editor.actShot_ruid) return;
  const int before = SceneWide(scene).FindByUniqueId(SHOT, editor.actShot_ruid);
  // Moving between the two shots of a stereo pair keeps the present zoom; only the remembered id
  // changes.
  const bool partner = before >= 0 && Shots(scene).IsStereoShot(shot) && Shots(scene).GetStereoPartner(shot) == before;
  const double width = editor.canvasRect.Width();
  if (before != shot && !partner) {
    auto find = [&](int64_t shotId) { return std::ranges::find(editor.shotRanges, shotId, &Gredit::ShotRange::id); };
    // Each shot's zoom is kept independent of the canvas width, as the saved settings keep it.
    if (before >= 0 && width > 0 && editor.timeScale > 0) {
      auto kept = find(editor.actShot_ruid);
      if (kept == editor.shotRanges.end()) kept = editor.shotRanges.insert(kept, {editor.actShot_ruid, 1, 0});
      kept->nrmZ = editor.timeScale / width;
      // Stores the frame at the left edge. Scale 4 and offset 400 on 800 pixels become 0.005 and
      // 100; on 1000 pixels they return as 5 and 500, showing the same 200 frames.
      kept->nrmO = editor.timeOffset / editor.timeScale;
    }
    // Searched again because the insertion above may have moved the elements.
    if (const auto known = find(id); known != editor.shotRanges.end() && known->nrmZ > 0 && width > 0) {
      editor.timeScale = width * known->nrmZ;
      editor.timeOffset = editor.timeScale * known->nrmO;
    } else {
      ResetTimeZoom(editor, false);
    }
  }
  // Changed only now, because the old id is the key for storing the zoom above.
  editor.actShot_ruid = id;
}

// Adds one entry per drawn curve. A curve without values keeps min 1e30 above max -1e30, and
// callers must skip such entries. Children are visited even when the node itself draws nothing.
void CollectCurveRanges(Gredit& editor, ChannelNode& node, int first, int last, std::vector<CurveRange>& out,
                        int unitFilter) {
  if (!editor.TakesPart(node)) return;
  if (node.GetDrawnState(editor.viewIndex) != 0) {
    for (const Curve& curve : node.GetCurves(first, last)) {
      const int sub = curve.sub;
      if (!node.IsSubListed(sub) || !node.IsSubDrawn(editor.viewIndex, sub)) continue;
      const int unit = node.GetSubUnit(sub);
      if (unitFilter != -1 && unit != unitFilter) continue;
      CurveRange range{1e30, -1e30, node.serial, sub, unit, node.GetSubOffsetGroup(sub)};
      for (int j = 0; j < curve.FrameCount(); ++j) {
        if (curve.marks[j] == kNoValue) continue;
        range.min = std::min(range.min, curve.values[j]);
        range.max = std::max(range.max, curve.values[j]);
      }
      out.push_back(range);
    }
  }
  for (int i = 0; i < node.ChildCount(); ++i)
    if (ChannelNode* child = node.Child(i)) CollectCurveRanges(editor, *child, first, last, out, unitFilter);
}

// Mode 1 centres each offset group by itself, at a scale set by the unit's largest group; other
// modes fit all groups of a unit into one common range. Bit 4 of keyFlags takes in every unit
// instead of only that of the given sub-channel.
void AutoFitChannels(Gredit& editor, ChannelNode& root, int mode, ChannelNode& node, int sub, int keyFlags,
                     bool wholeShot) {
  const int first = wholeShot ? 0 : editor.FirstVisibleFrame();
  const int last = wholeShot ? 10000000 : editor.LastVisibleFrame();
  const int filter = keyFlags & 4 ? -1 : node.GetSubUnit(sub);
  std::vector<CurveRange> ranges;
  CollectCurveRanges(editor, root, first, last, ranges, filter);
  if (OffsetGroupCount() > int(editor.chan_offset.size())) editor.chan_offset.resize(OffsetGroupCount(), 0.0);
  struct UnitFit {
    double min = 1e30, max = -1e30, span = 0;
  };
  std::vector<UnitFit> units(kUnitKindCount);
  std::vector<double> gmin(OffsetGroupCount() + 1, 1e30), gmax(OffsetGroupCount() + 1, -1e30);
  const auto groupSlot = [&](int g) {
    if (g >= int(gmin.size())) {
      gmin.resize(g + 1, 1e30);
      gmax.resize(g + 1, -1e30);
    }
    return g;
  };
  for (CurveRange& r : ranges) {
    const int u = std::clamp(r.unit, 0, kUnitKindCount - 1);
    double lo = r.min, hi = r.max;
    if (lo > hi) continue;  // no values
    // A flat curve has no height to fit, so it is stretched to zero: 5 becomes 0 to 5 and -3
    // becomes -3 to 0. Flat at zero takes the nominal range.
    if (lo == hi) {
      const UnitRange nominal = GetUnitRange(editor.scene, u);
      if (hi > 0)
        lo = 0;
      else if (lo < 0)
        hi = 0;
      else
        lo = nominal.lo, hi = nominal.hi;
    }
    r.min = lo;
    r.max = hi;
    UnitFit& fit = units[u];
    fit.span = std::max(fit.span, hi - lo);
    fit.min = std::min(fit.min, lo);
    fit.max = std::max(fit.max, hi);
    const int g = groupSlot(r.group);
    gmin[g] = std::min(gmin[g], lo);
    gmax[g] = std::max(gmax[g], hi);
  }
  // Needs its own pass, since a group's extent is known only after all its curves: 0 to 2 and 5 to
  // 6 span 6 together.
  for (const CurveRange& r : ranges) {
    if (r.min > r.max) continue;
    UnitFit& fit = units[std::clamp(r.unit, 0, kUnitKindCount - 1)];
    fit.span = std::max(fit.span, gmax[r.group] - gmin[r.group]);
  }
  for (int u = 0; u < kUnitKindCount; ++u) {
    const UnitFit& fit = units[u];
    const UnitRange nominal = GetUnitRange(editor.scene, u);
    const double width = nominal.hi - nominal.lo, base = nominal.RefPos();
    // A unit with nothing to fit keeps its scale and offsets.
    if (mode == 1 ? fit.span <= 0 : fit.max <= fit.min) continue;
    editor.chan_scale[u] = width / (mode == 1 ? fit.span : fit.max - fit.min);
    for (const CurveRange& r : ranges) {
      if (r.unit != u || r.min > r.max) continue;
      // Mode 1 puts the group's middle at height 0.5, the others the unit's maximum at 1. With ref
      // 0, RefPos 0, width 10 and a group from 10 to 30, mode 1 gives scale 0.5 and offset -0.5,
      // so 10 lands at 0 and 30 at 1.
      const double offset =
          mode == 1 ? 0.5 - base - ((gmax[r.group] + gmin[r.group]) / 2 - nominal.ref) * editor.chan_scale[u] / width
                    : 1 - base - (fit.max - nominal.ref) / width * editor.chan_scale[u];
      editor.SetChanOffset(r.group, offset);
    }
  }
}

namespace {

/// The value of a sub-channel of unit `unit` and offset `offset` at normalised height n, at that scale.
double ValueAtHeight(const UnitRange& range, double scale, double offset, double n) {
  // Inverts height = (value - ref) * scale / (hi - lo) + RefPos + offset.
  return range.ref + (n - range.RefPos() - offset) * (range.hi - range.lo) / scale;
}

/// The grid's divisions for a canvas of that height: lines at least 50 pixels apart.
int GridDivisions(int height) {
  // Tried from the finest down, so the first fit is the densest: 600 pixels give 12 divisions, and
  // anything under 100 gives 1.
  for (const int divisions : {24, 20, 16, 12, 10, 8, 6, 4, 2})
    if (height / divisions >= 50) return divisions;
  return 1;
}

// The edges of the canvas's value band, in normalised heights.
constexpr double kBandBottom = -0.02, kBandTop = 1.02;

}  // namespace

void DragChannelZoom(Gredit& editor, ChannelNode& root, ChannelNode& node, int y, bool wholeShot) {
  if (editor.dragMode == kDragChannelScale) {
    const int u = std::clamp(editor.dragGroup, 0, kUnitKindCount - 1);
    const UnitRange range = GetUnitRange(editor.scene, u);
    // Kept from before this step, to tell which groups were in view until now.
    const double old = editor.chan_scale[u];
    // Works from the value saved at the press, so steps do not accumulate. The exponential keeps
    // the sign: a y change of -100 multiplies by about 1.65, +100 by about 0.61.
    const double t = editor.dragSavedValue * std::exp((y - editor.pressY) * -0.005);
    editor.chan_scale[u] = t;
    // The offsets follow: a group that was at least partly in view stays so, pushed back inside the nominal band or
    // centred on it when it is taller than the band.
    std::vector<CurveRange> ranges;
    CollectCurveRanges(editor, root, wholeShot ? 0 : editor.FirstVisibleFrame(),
                       wholeShot ? 10000000 : editor.LastVisibleFrame(), ranges, u);
    std::vector<std::pair<int, std::pair<double, double>>> groups;  // group, its min and max
    for (const CurveRange& r : ranges) {
      if (r.min > r.max) continue;
      auto found = std::ranges::find(groups, r.group, &decltype(groups)::value_type::first);
      if (found == groups.end()) {
        groups.push_back({r.group, {r.min, r.max}});
      } else {
        found->second.first = std::min(found->second.first, r.min);
        found->second.second = std::max(found->second.second, r.max);
      }
    }
    for (const auto& [g, extent] : groups) {
      const auto [low, high] = extent;
      const double offset = editor.ChanOffset(g);
      const double wasBottom = ValueAtHeight(range, old, offset, kBandBottom);
      const double wasTop = ValueAtHeight(range, old, offset, kBandTop);
      // A group wholly out of view keeps its offset.
      if (high < wasBottom || low > wasTop) continue;
      const double top = ValueAtHeight(range, t, offset, 1), bottom = ValueAtHeight(range, t, offset, 0);
      double shift = 0;
      if (high > top) shift = top - high;
      if (low < bottom) shift = bottom - low;
      // With limits 0 to 10 and a group from 4 to 16, moving the top in pushes the bottom out to
      // -2, so the shift becomes -5 and the group sits centred at -1 to 11.
      if (high + shift > top || low + shift < bottom) shift = (top + bottom - high - low) / 2;
      // The shift is in values while offsets are in heights, hence the factor.
      if (shift != 0) editor.SetChanOffset(g, offset + t / (range.hi - range.lo) * shift);
    }
  } else {
    const int g = editor.dragGroup;
    const int height = editor.canvasRect.top - editor.canvasRect.bottom;
    // A drag over the full canvas height changes the offset by 1.
    double offset = editor.dragSavedValue - double(y - editor.pressY) / (height == 0 ? 1 : height);
    if (editor.snap_grid) {
      const int sub = editor.dragSub;
      const int u = std::clamp(node.GetSubUnit(sub), 0, kUnitKindCount - 1);
      const UnitRange range = GetUnitRange(editor.scene, u);
      const int canvas = std::max(std::abs(height), 1), divisions = GridDivisions(canvas);
      const double z = (0 - range.ref) * editor.chan_scale[u] / (range.hi - range.lo) + range.RefPos() + offset;
      const double k = std::round(z * divisions);
      // Snaps the zero value to a grid line within 5.5 pixels. At 600 pixels and 12 divisions,
      // zero at height 0.255 is 3 pixels off the line at 0.25, so the offset drops by 0.005.
      if (k >= 0 && k <= divisions && std::abs(z * divisions - k) / divisions * canvas <= 5.5)
        offset += k / divisions - z;
    }
    editor.SetChanOffset(g, offset);
  }
}

void ShowChannelRange(const Gredit& editor, const ChannelNode& node, int sub) {
  ShowStatus(ChannelRangeText(editor, node, sub));
}

// Nominal means heights 0 to 1; total is the whole band with its 2% margins.
std::string ChannelRangeText(const Gredit& editor, const ChannelNode& node, int sub) {
  const int u = std::clamp(node.GetSubUnit(sub), 0, kUnitKindCount - 1);
  const UnitRange range = GetUnitRange(editor.scene, u);
  const double scale = editor.chan_scale[u], offset = editor.ChanOffset(node.GetSubOffsetGroup(sub));
  const double total0 = ValueAtHeight(range, scale, offset, kBandBottom);
  const double total1 = ValueAtHeight(range, scale, offset, kBandTop);
  // A nominal end within a millionth of the total range from zero is zero.
  const auto nominal = [&](double n) {
    const double value = ValueAtHeight(range, scale, offset, n);
    return std::abs(value) < 1e-6 * (total1 - total0) ? 0.0 : value;
  };
  RString text(node.GetSubName(sub));
  text += " range: nominal ";
  text.AppendDouble(nominal(0));
  text += " to ";
  text.AppendDouble(nominal(1));
  text += ", total ";
  text.AppendDouble(total0);
  text += " to ";
  text.AppendDouble(total1);
  return text;
}

void ResetChannelZooms(Gredit& editor) {
  std::fill(std::begin(editor.chan_scale), std::end(editor.chan_scale), 1.0);
  // Never shrinks the array, so offsets of groups beyond the current count are cleared too.
  editor.chan_offset.assign(std::max<size_t>(editor.chan_offset.size(), OffsetGroupCount()), 0.0);
}

namespace {

void CollectBandChanges(Gredit& editor, ChannelNode& node, double a, double b,
                        std::vector<std::pair<int, double>>& scales, std::vector<std::pair<int, double>>& offsets) {
  if (!editor.TakesPart(node)) return;
  for (int i = 0; i < node.ChildCount(); ++i)
    if (ChannelNode* child = node.Child(i)) CollectBandChanges(editor, *child, a, b, scales, offsets);
  if (node.GetDrawnState(editor.viewIndex) == 0) return;
  for (int sub = 0; sub < node.SubCount(); ++sub) {
    if (!node.IsSubListed(sub) || !node.IsSubDrawn(editor.viewIndex, sub)) continue;
    const int u = std::clamp(node.GetSubUnit(sub), 0, kUnitKindCount - 1), g = node.GetSubOffsetGroup(sub);
    const double base = GetUnitRange(editor.scene, u).RefPos();
    scales.emplace_back(u, editor.chan_scale[u] / (b - a));
    // Maps height a to 0 and b to 1. For a band of 0.25 to 0.75 with RefPos 0, scale 1 and offset
    // 0, the scale becomes 2 and the offset -0.5.
    offsets.emplace_back(g, (base + editor.ChanOffset(g) - a) / (b - a) - base);
  }
}

}  // namespace

// Gathers all changes before writing any, because each is computed from the scales and offsets
// still in force.
void ZoomChannelsToBand(Gredit& editor, ChannelNode& root, double a, double b) {
  if (b == a) return;
  std::vector<std::pair<int, double>> scales, offsets;
  CollectBandChanges(editor, root, a, b, scales, offsets);
  // Every new value comes from the old ones, whichever channel of a unit or group came first.
  std::vector<bool> scaled(kUnitKindCount, false);
  // Channels sharing a unit each bring the same new scale, so the first is enough.
  for (const auto& [u, scale] : scales)
    if (!scaled[u]) editor.chan_scale[u] = scale, scaled[u] = true;
  std::vector<int> done;
  for (const auto& [g, offset] : offsets)
    if (std::ranges::find(done, g) == done.end()) editor.SetChanOffset(g, offset), done.push_back(g);
}
