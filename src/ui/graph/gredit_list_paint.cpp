#include "ui/graph/gredit_list_paint.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "core/base/strings.h"
#include "core/prefs/prefs.h"
#include "scene/items/scene_focus.h"
#include "ui/gl/icon_sheet.h"
#include "ui/gl/view_canvas.h"
#include "ui/graph/channel_node.h"
#include "ui/graph/gredit.h"

namespace {

constexpr double kColumn = 16, kIndent = 10;

/// Where a row's texts and key underlines lie below its top: the texts (names and number-zone values) hang from 2
/// pixels down, so their baseline lies the font's ascent further on, and the underlines run 2 pixels above the row's
/// bottom edge. With a 12-pixel line height this is the same as a baseline at the line height + 2 and underlines 2
/// below it; this build's glyph cells are 16 pixels high, and with the baseline at 18 the names stood on the row's
/// bottom edge: measured on screen, the descenders of "Image Pos" reached 2 pixels into the next row and the
/// underlines ran inside it.
constexpr double kTextDrop = 2, kUnderlineDrop = kRowHeight - 2;

/// A zone as the canvas sees it: y down, edges as RECTs have them.
MvRectD CanvasZone(const Gredit& editor, const GlRect& zone) {
  return {double(zone.left), double(editor.clientH - zone.top), double(zone.right),
          double(editor.clientH - zone.bottom)};
}

bool IsListed(const Gredit& editor, const ChannelNode& node, int sub) {
  return editor.graff ? node.IsSubListed(sub) : node.HasSubTrack(sub);
}

/// Visits every row in list order with its x cursor and its top in canvas pixels: the node's own row (sub −1), then,
/// when it is expanded, its listed sub-channels and its children, indented.
template <typename Visit>
void WalkRows(const Gredit& editor, ChannelNode& node, double x, double listTop, Visit&& visit) {
  const auto topOf = [&](int row) { return listTop + editor.yOffset + row * kRowHeight; };
  int row = node.firstRow;
  visit(node, -1, x, topOf(row++));
  if (!node.IsExposed(editor.viewIndex)) return;
  x += kIndent;
  for (int s = 0; s < node.SubCount(); ++s)
    if (IsListed(editor, node, s)) visit(node, s, x, topOf(row++));
  for (int i = 0; i < node.ChildCount(); ++i)
    if (ChannelNode* child = node.Child(i)) WalkRows(editor, *child, x, listTop, visit);
}

/// Walks only the rows that the list shows.
template <typename Visit>
void WalkShownRows(const Gredit& editor, ChannelNode& root, Visit&& visit) {
  const MvRectD list = CanvasZone(editor, editor.listRect);
  WalkRows(editor, root, double(editor.xOffset + editor.listRect.left), list.top,
           [&](ChannelNode& node, int sub, double x, double top) {
             if (top + kRowHeight >= list.top && top <= list.bottom) visit(node, sub, x, top);
           });
}

int CurrentFrame(const Gredit& editor) { return Focus(editor.scene).CurrentFrame(); }

// The row icons' cells of the list sheet.
constexpr int kIconCollapsed = 0, kIconExpanded = 1, kIconDrawn = 2, kIconNotDrawn = 3, kIconEnabled = 4,
              kIconDisabled = 5, kIconEyeOpen = 6, kIconEyeClosed = 7, kIconLocked = 8, kIconUnlocked = 9,
              kIconSomeDrawn = 10, kIconEnabledLocked = 11, kIconDisabledLocked = 12, kIconIncluded = 13,
              kIconSomeIncluded = 14, kIconNotIncluded = 15, kIconZoom = 16, kIconZoomDragging = 17, kIconPan = 18,
              kIconPanDragging = 19, kIconZoomNotDrawn = 20, kIconPanNotDrawn = 21;

/// The names' x: after the node row's icon columns, or after a sub-channel row's.
double NameX(const Gredit& editor, const ChannelNode& node, int sub, double x) {
  x += kColumn;
  if (sub < 0) {
    for (const uint32_t flag : {kChanVisible, kChanColor, kChanLock, kChanEnable})
      if (node.HasFlags(flag)) x += kColumn;
    if (node.HasFlags(editor.graff ? kChanDrawnState : kChanIncludedState)) x += kColumn;
    return x;
  }
  if (editor.graff) x += kColumn + (node.HasSubZoom(sub) ? 2 * kColumn : 0);
  return x;
}

std::string RowName(const Gredit& editor, ChannelNode& node, int sub) {
  if (sub >= 0) return editor.graff ? node.GetSubName(sub) : node.GetSubTrackName(sub);
  return node.GetTags() + node.GetName();
}

/// The number zone's text of a value: "%.6lg", with magnitudes below 1e-6 shown as 0.
std::string NumberText(double value) { return StringPrintf("%.6lg", std::abs(value) < 1e-6 ? 0.0 : value); }

}  // namespace

void DrawSelectionBars(Gredit& editor, ChannelNode& root, ViewCanvas& canvas) {
  const MvRectD list = CanvasZone(editor, editor.listRect);
  canvas.SetColor(PrefColor(UiColor::GrphEdHierNameHighl));
  WalkShownRows(editor, root, [&](ChannelNode& node, int sub, double, double top) {
    if (sub < 0 && node.IsSelected()) canvas.Fill(MvRectD{list.left, top, list.right, top + kRowHeight});
  });
}

void DrawRowIcons(Gredit& editor, ChannelNode& root, ViewCanvas& canvas) {
  const int view = editor.viewIndex, frame = CurrentFrame(editor);
  WalkShownRows(editor, root, [&](ChannelNode& node, int sub, double x, double top) {
    const double cy = top + kRowHeight / 2.0;
    double cx = x + 8;
    const auto icon = [&](int index) { DrawBarIcon(editor.iconsA.get(), canvas, index, {cx, cy}, 1, -1); };
    if (sub >= 0) {
      const bool drawn = node.IsSubDrawn(view, sub);
      if (editor.graff)
        icon(drawn ? kIconDrawn : kIconNotDrawn);
      else
        icon(node.IsSubIncluded(view, sub) ? kIconIncluded : kIconNotIncluded);
      if (!editor.graff || !node.HasSubZoom(sub)) return;
      const bool zooming = editor.dragMode == kDragChannelScale && node.GetSubUnit(sub) == editor.dragGroup;
      const bool panning =
          editor.dragMode == kDragChannelOffset && node.serial == editor.dragNode && sub == editor.dragSub;
      cx += kColumn;
      icon(zooming ? kIconZoomDragging : drawn ? kIconZoom : kIconZoomNotDrawn);
      cx += kColumn;
      icon(panning ? kIconPanDragging : drawn ? kIconPan : kIconPanNotDrawn);
      return;
    }
    bool expandable = node.ChildCount() > 0;
    for (int s = 0; s < node.SubCount() && !expandable; ++s) expandable = IsListed(editor, node, s);
    if (expandable) icon(node.IsExposed(view) ? kIconExpanded : kIconCollapsed);
    cx += kColumn;
    if (node.HasFlags(kChanVisible)) {
      icon(node.IsVisible() ? kIconEyeOpen : kIconEyeClosed);
      cx += kColumn;
    }
    if (node.HasFlags(kChanColor)) cx += kColumn;  // the swatch's column
    if (node.HasFlags(kChanLock)) {
      icon(node.IsLocked() ? kIconLocked : kIconUnlocked);
      cx += kColumn;
    }
    if (node.HasFlags(kChanEnable)) {
      const bool enabled = node.IsEnabled(frame);
      if (node.IsLocked())
        icon(enabled ? kIconEnabledLocked : kIconDisabledLocked);
      else
        icon(enabled ? kIconEnabled : kIconDisabled);
      cx += kColumn;
    }
    // The master icons' states: 1 all, -1 some, 0 none.
    if (editor.graff && node.HasFlags(kChanDrawnState)) {
      const int state = node.GetDrawnState(view);
      icon(state == 1 ? kIconDrawn : state == -1 ? kIconSomeDrawn : kIconNotDrawn);
    } else if (!editor.graff && node.HasFlags(kChanIncludedState)) {
      const int state = node.GetIncludedState(view);
      icon(state == 1 ? kIconIncluded : state == -1 ? kIconSomeIncluded : kIconNotIncluded);
    }
  });
}

void DrawKeyUnderlines(Gredit& editor, ChannelNode& root, ViewCanvas& canvas) {
  const int frame = CurrentFrame(editor);
  canvas.SetColor(PrefColor(UiColor::GrphEdHierKeyUnderline));
  // The key groups (by their leading sub-channel) of the node being walked that have a key at the current frame.
  ChannelNode* keyed = nullptr;
  std::vector<int> keyedGroups;
  const auto leader = [](ChannelNode& node, int sub) {
    const int group = node.GetSubKeyGroup(sub);
    return group < 0 ? sub : group;
  };
  WalkShownRows(editor, root, [&](ChannelNode& node, int sub, double x, double top) {
    if (sub < 0) return;
    if (keyed != &node) {
      keyed = &node;
      keyedGroups.clear();
      const FrameListSet keys = node.GetKeyFrames(frame, frame);
      for (int s = 0; s < int(keys.size()); ++s)
        if (keys[s] && std::ranges::find(*keys[s], frame) != keys[s]->end()) keyedGroups.push_back(leader(node, s));
    }
    if (std::ranges::find(keyedGroups, leader(node, sub)) == keyedGroups.end()) return;
    const double from = NameX(editor, node, sub, x) - 1;
    const double width = canvas.MeasureText(RowName(editor, node, sub), node.IsSelected() ? kBoldText : 0).x;
    canvas.Line({from, top + kUnderlineDrop}, {from + width, top + kUnderlineDrop});
  });
}

void DrawRowNames(Gredit& editor, ChannelNode& root, ViewCanvas& canvas) {
  const PackedColor plain = PrefColor(UiColor::GrphEdHierUnselName);
  canvas.SetColor(plain);
  WalkShownRows(editor, root, [&](ChannelNode& node, int sub, double x, double top) {
    const bool selected = sub < 0 && node.IsSelected();
    // A selected node's name is in the selected glyph set.
    if (selected) canvas.SetColor(PrefColor(UiColor::GrphEdHierSelName));
    canvas.Text({NameX(editor, node, sub, x), top + kTextDrop}, RowName(editor, node, sub), selected ? kBoldText : 0);
    if (selected) canvas.SetColor(plain);
  });
}

void DrawColorSwatches(Gredit& editor, ChannelNode& root, ViewCanvas& canvas) {
  WalkShownRows(editor, root, [&](ChannelNode& node, int sub, double x, double top) {
    const double cy = top + kRowHeight / 2.0;
    double cx = x + 24;
    if (sub < 0) {
      if (!node.HasFlags(kChanColor)) return;
      if (node.HasFlags(kChanVisible)) cx += kColumn;
      canvas.SetColor(node.GetColor());
    } else {
      if (!editor.graff) return;
      if (node.HasSubZoom(sub)) cx += 2 * kColumn;
      canvas.SetColor(node.GetSubColor(sub));
    }
    canvas.Fill(MvRectD{cx - 4, cy - 4, cx + 4, cy + 4});
  });
}

void DrawNumberZone(Gredit& editor, ChannelNode& root, ViewCanvas& canvas) {
  editor.numUnderlines.clear();
  if (!editor.graff || !editor.show_number_zone) return;
  const MvRectD zone = CanvasZone(editor, editor.numZoneRect);
  const int frame = CurrentFrame(editor);
  canvas.SetColor(PrefColor(UiColor::GrphEdHierNameHighl));
  ChannelNode* sampled = nullptr;
  CurveSet values;
  WalkShownRows(editor, root, [&](ChannelNode& node, int sub, double, double top) {
    if (sub < 0) return;
    if (sampled != &node) {
      sampled = &node;
      values = node.GetCurves(frame - 1, frame + 1);
    }
    const Curve* curve = FindCurve(values, sub);
    double underline = 0;
    if (curve && curve->HasValueAt(frame)) {
      const std::string text = NumberText(curve->ValueAt(frame));
      canvas.Text({zone.left, top + kTextDrop}, ":");
      canvas.Text({zone.right - 6, top + kTextDrop}, text, kAnchorRight);
      if (curve->marks[frame - curve->firstFrame] == kKey) underline = canvas.MeasureText(text).x;
    }
    editor.numUnderlines.push_back(underline);
  });
}

void DrawNumberUnderlines(Gredit& editor, ChannelNode& root, ViewCanvas& canvas) {
  if (!editor.graff || !editor.show_number_zone) return;
  const MvRectD zone = CanvasZone(editor, editor.numZoneRect);
  canvas.SetColor(PrefColor(UiColor::GrphEdHierKeyUnderline));
  WalkShownRows(editor, root, [&](ChannelNode&, int sub, double, double top) {
    if (sub < 0 || editor.numUnderlines.empty()) return;
    const double width = editor.numUnderlines.front();
    editor.numUnderlines.pop_front();
    if (width != 0) canvas.Line({zone.right - 7 - width, top + kUnderlineDrop}, {zone.right - 7, top + kUnderlineDrop});
  });
}

void DrawScrollMarks(Gredit& editor, ChannelNode& root, ViewCanvas& canvas, const MvRectD& zone, int rows) {
  const double span = zone.bottom - zone.top - 2;
  const auto y = [&](int k) { return zone.top + 1 + span * k / rows; };
  const auto mark = [&](int from, int to) { canvas.Fill(MvRectD{zone.left + 4, y(from), zone.right - 3, y(to) + 1}); };
  // Every row, shown or not: the marks are an overview of the whole list.
  WalkRows(editor, root, 0, 0, [&](ChannelNode& node, int sub, double, double) {
    if (sub >= 0) return;
    if (node.IsSelected()) {
      canvas.SetColor(PrefColor(UiColor::GrphEdScrolSelct));
      mark(node.firstRow, node.firstRow + 1);
    }
    if (!node.IsExposed(editor.viewIndex)) return;
    int subs = 0;
    for (int s = 0; s < node.SubCount(); ++s) subs += IsListed(editor, node, s);
    if (subs == 0) return;
    canvas.SetColor(PrefColor(UiColor::GrphEdScrolExps));
    mark(node.firstRow + 1, node.firstRow + 1 + subs);
  });
}
