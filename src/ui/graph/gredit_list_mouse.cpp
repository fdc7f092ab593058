// The channel list of a graph editor under the mouse: the rows and their columns, renaming, selecting by range or
// colour, the colour panel, and the scale and offset drags of a sub-channel.
#include <algorithm>
#include <cmath>

#include "core/base/log.h"
#include "core/platform/common_dialogs.h"
#include "core/prefs/prefs.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/tracker_access.h"
#include "ui/graph/gredit_mouse_internal.h"
#include "ui/graph/gredit_window.h"
#include "ui/window/main_window.h"
#include "widgets/controls/swatch.h"
#include "widgets/cursors.h"
#include "widgets/dialogs/prompt_for_text.h"

using namespace gredit_mouse;

namespace {

struct RowHit {
  ChannelNode* node = nullptr;
  int sub = -1;
  int x = 0;  ///< Indentation of the row.
};

RowHit RowAt(Gredit& e, ChannelNode& node, int row, int x) {
  if (row < node.firstRow || row >= node.endRow) return {};
  if (row == node.firstRow) return {&node, -1, x};
  if (!node.IsExposed(e.viewIndex)) return {};
  int r = node.firstRow + 1;
  for (int s = 0; s < node.SubCount(); ++s) {
    if (!(e.graff ? node.IsSubListed(s) : node.HasSubTrack(s))) continue;
    if (r++ == row) return {&node, s, x + 10};
  }
  for (int i = 0; i < node.ChildCount(); ++i)
    if (ChannelNode* child = node.Child(i))
      if (RowHit hit = RowAt(e, *child, row, x + 10); hit.node) return hit;
  return {};
}

void ToggleNodeColumn(Gredit& e, ChannelNode& node, uint32_t flag) {
  MrvI& scene = e.scene;
  Db(scene).Begin();
  switch (flag) {
    case kChanVisible:
      node.SetVisible(!node.IsVisible());
      Db(scene).Accept("Change Visibility");
      break;
    case kChanLock:
      node.SetLocked(!node.IsLocked());
      Db(scene).Accept("Change Lock");
      break;
    case kChanEnable: {
      const int f = Focus(scene).CurrentFrame();
      node.SetEnabled(f, !node.IsEnabled(f));
      Db(scene).Accept("Change Enable");
      break;
    }
    default: Db(scene).Cancel(); break;
  }
}

/// A press on the name of a node row: selects it (Control toggles, Shift adds), then a drag selects a range.
void NameColumnHandler(Gredit& e, ChannelNode& node, int x, int y, WPARAM wParam) {
  MrvI& scene = e.scene;
  const unsigned keys = KeyState(wParam);
  Db(scene).Begin();
  e.selAnchor = IsCurrentObjectTracker(e, node) ? node.index : -1;
  e.selAnchorWasSelected = node.IsSelected();
  if (keys & kKeyControl)
    node.SetSelected(!node.IsSelected(), true);
  else
    node.SetSelected(true, keys & kKeyShift);
  if (e.only_selected) {
    Db(scene).Accept("Select tracker");
  } else {
    StartDrag(e, kDragRowSelect, x, y, false);
  }
  Trackers(scene).RebuildTkSelection();
  Redraw(e);
}

/// Asks for a new name of the node with that serial, as one undo step "Set node name".
void RenameNode(Gredit& e, int serial) {
  std::string name;
  {
    std::unique_ptr<ChannelRoot> root = e.MakeRoot();
    ChannelNode* node = FindNodeByNumber(e, *root, serial);
    if (!node || !node->SetName(std::nullopt)) return;
    name = node->GetName();
  }
  if (!PromptForText(name, "Set Name", e.hwnd)) return;
  Db(e.scene).Begin();
  {
    std::unique_ptr<ChannelRoot> root = e.MakeRoot();
    if (ChannelNode* node = FindNodeByNumber(e, *root, serial)) node->SetName(name);
  }
  Db(e.scene).Accept("Set node name");
  Redraw(e);
}

/// Shift or Control on a tracker's or mesh's swatch: its siblings of the same colour join the selection, or leave it
/// when the node was selected; Control without Shift first clears the trackers' selection.
void SelectByColor(Gredit& e, ChannelNode& node, unsigned keys) {
  MrvI& scene = e.scene;
  const int tracker = node.TrackerIndex();
  const bool current = tracker >= 0 && Trackers(scene).GetTkObject(tracker) == Focus(scene).ActiveObject();
  if (!(keys & (kKeyShift | kKeyControl)) || !(current || node.GetMeshId() >= 0) || !node.parent) return;
  const bool wasSelected = node.IsSelected();
  const uint32_t color = node.GetColor();
  Db(scene).Begin();
  if (!(keys & kKeyShift) && !wasSelected) Trackers(scene).ClearTkSelection();
  for (int i = 0; i < node.parent->ChildCount(); ++i)
    if (ChannelNode* sibling = node.parent->Child(i); sibling && sibling->GetColor() == color)
      sibling->SetSelected(!wasSelected, true);
  Db(scene).Accept("Select by color");
  Trackers(scene).RebuildTkSelection();
  Windows(scene).RedrawAll();
}

/// The colour panel for a node's swatch (sub < 0) or a sub-channel's; with `preference` the sub-channel's colour
/// preference is changed instead. Cancelling changes nothing.
void ChooseRowColor(Gredit& e, int serial, int sub, bool preference) {
  uint32_t start;
  int pref = 0;
  {
    std::unique_ptr<ChannelRoot> root = e.MakeRoot();
    ChannelNode* node = FindNodeByNumber(e, *root, serial);
    if (!node) return;
    pref = sub >= 0 ? node->GetSubColorPref(sub) : 0;
    start = sub < 0 ? node->GetColor() : preference ? PrefColor(UiColor(pref)) : node->GetSubColor(sub);
  }
  COLORREF chosen = start;
  if (!ChooseColor(e.hwnd, &chosen, ApplicationCustomColors()) || chosen == start) return;
  std::unique_ptr<ChannelRoot> root = e.MakeRoot();
  ChannelNode* node = FindNodeByNumber(e, *root, serial);
  if (!node) return;
  if (sub < 0) {
    Db(e.scene).Begin();
    node->SetColor(chosen);
    Db(e.scene).Accept("Set Color");
  } else if (preference) {
    SetPrefColor(UiColor(pref), chosen, "Set color");
  } else {
    node->SetSubColor(sub, chosen);
  }
  Windows(e.scene).RedrawAll();
}

/// A right click on a drawn sub-channel's zoom column puts back the scale of its unit and the offsets of the node's
/// drawn channels of that unit; on its pan column, its own offset; on its colour column, the colour of its preference.
/// False on any other column, and on the zoom and pan columns of a channel not drawn, which open the menu instead.
bool ResetChannelColumn(Gredit& e, ChannelNode& node, int sub, int column) {
  if (!e.graff) return false;
  const bool zoomColumns = node.HasSubZoom(sub), drawn = node.IsSubDrawn(e.viewIndex, sub);
  if (column == (zoomColumns ? 3 : 1)) {
    node.SetSubColor(sub, PrefColor(UiColor(node.GetSubColorPref(sub))));
  } else if (zoomColumns && drawn && column == 1) {
    const int unit = node.GetSubUnit(sub);
    e.chan_scale[std::clamp(unit, 0, kUnitKindCount - 1)] = 1.0;
    for (int s = 0; s < node.SubCount(); ++s)
      if (node.GetSubUnit(s) == unit && node.IsSubDrawn(e.viewIndex, s)) e.SetChanOffset(node.GetSubOffsetGroup(s), 0);
    ShowChannelRange(e, node, sub);
  } else if (zoomColumns && drawn && column == 2) {
    e.SetChanOffset(node.GetSubOffsetGroup(sub), 0);
    ShowChannelRange(e, node, sub);
  } else {
    return false;
  }
  Windows(e.scene).RedrawAll();
  return true;
}

}  // namespace

namespace gredit_mouse {

/// Selects (or deselects) the parent's children from the anchor to the index; without an anchor, from the nearer
/// selected child on either side (the earlier one on a tie).
void SelectRange(ChannelNode& parent, int anchor, int index, bool select) {
  const int n = parent.ChildCount();
  if (index < 0 || index >= n) return;
  int from = index, to = index;
  if (anchor >= 0) {
    from = std::min(anchor, index), to = std::max(anchor, index);
  } else {
    int before = -1, after = -1;
    for (int i = index - 1; i >= 0 && before < 0; --i)
      if (ChannelNode* c = parent.Child(i); c && c->IsSelected()) before = i;
    for (int i = index + 1; i < n && after < 0; ++i)
      if (ChannelNode* c = parent.Child(i); c && c->IsSelected()) after = i;
    if (before < 0 && after < 0)
      from = 0;
    else if (after >= 0 && (before < 0 || after - index < index - before))
      to = after - 1;
    else
      from = before + 1;
  }
  for (int i = from; i <= to; ++i)
    if (ChannelNode* c = parent.Child(i)) c->SetSelected(select, true);
}

bool IsCurrentObjectTracker(const Gredit& e, const ChannelNode& node) {
  const int tracker = node.TrackerIndex();
  return tracker >= 0 && node.parent && tracker < Db(e.scene).CountOrZero(TRACKER) &&
         Trackers(e.scene).GetTkObject(tracker) == Focus(e.scene).ActiveObject();
}

void RowSelectMove(Gredit& e, ChannelNode* node, unsigned keys) {
  if (!node) return;
  MrvI& scene = e.scene;
  // Each step starts again from the state before the press.
  Db(scene).Cancel();
  Db(scene).Begin();
  const bool shift = keys & kKeyShift, control = keys & kKeyControl;
  if (e.selAnchor < 0) {
    node->SetSelected(control ? !node->IsSelected() : true, shift || control);
  } else if (IsCurrentObjectTracker(e, *node)) {
    if (shift)
      SelectRange(*node->parent, e.selAnchor, node->index, !control);
    else if (control)
      node->SetSelected(!node->IsSelected(), true);
    else
      node->SetSelected(true, false);
  }
  Trackers(scene).RebuildTkSelection();
  Redraw(e);
}

void RowSelectRelease(Gredit& e, ChannelNode* node, unsigned keys) {
  MrvI& scene = e.scene;
  if (!e.dragMoved && node && IsCurrentObjectTracker(e, *node)) {
    if ((keys & kKeyShift) && e.selAnchorWasSelected) {
      Db(scene).Cancel();
      Db(scene).Begin();
      SelectRange(*node->parent, -1, node->index, true);
      Trackers(scene).RebuildTkSelection();
      Redraw(e);
    } else {
      WindowState(scene).flashTrackers = {node->TrackerIndex()};
      FlashTrackers(scene);
    }
  }
  Db(scene).Accept("Select");
}

// The column handlers of the list's rows: a sub-channel's draw or include switch, zoom, pan and colour; a node's
// expander, visibility, colour, lock, enable and master switch. Their tooltips go by the same names (gredit_tips.cpp).

/// A double-click's first press has already switched the channel: its second only hands that state on.
void IsDrawnHandler(Gredit& e, ChannelNode& node, int sub, UINT message) {
  const int view = e.viewIndex;
  if (message != WM_LBUTTONDBLCLK) return node.SetSubDrawn(view, sub, !node.IsSubDrawn(view, sub));
  for (int s = 0; s < node.SubCount(); ++s)
    if (s != sub && node.GetSubUnit(s) == node.GetSubUnit(sub)) node.SetSubDrawn(view, s, node.IsSubDrawn(view, sub));
}

void IsIncludedHandler(Gredit& e, ChannelNode& node, int sub) {
  node.SetSubIncluded(e.viewIndex, sub, !node.IsSubIncluded(e.viewIndex, sub));
}

/// The zoom column (`zoom`) or the pan column: a drag of the scale or zero level, or a double-click's auto-zoom.
void ScaleOrOffsetPress(Gredit& e, ChannelRoot& root, ChannelNode& node, int sub, UINT message, WPARAM wParam, int x,
                        int y, bool zoom) {
  if (message == WM_LBUTTONDBLCLK) return AutoFitChannels(e, root, zoom ? 0 : 1, node, sub, int(wParam), CommandHeld());
  e.dragNode = node.serial;
  e.dragSub = sub;
  e.dragGroup = zoom ? std::clamp(node.GetSubUnit(sub), 0, kUnitKindCount - 1) : node.GetSubOffsetGroup(sub);
  e.dragSavedValue = zoom ? e.chan_scale[e.dragGroup] : e.ChanOffset(e.dragGroup);
  ShowChannelRange(e, node, sub);
  StartDrag(e, zoom ? kDragChannelScale : kDragChannelOffset, x, y, true);
}

void ZoomHandler(Gredit& e, ChannelRoot& root, ChannelNode& node, int sub, UINT message, WPARAM wParam, int x, int y) {
  ScaleOrOffsetPress(e, root, node, sub, message, wParam, x, y, true);
}

void PanHandler(Gredit& e, ChannelRoot& root, ChannelNode& node, int sub, UINT message, WPARAM wParam, int x, int y) {
  ScaleOrOffsetPress(e, root, node, sub, message, wParam, x, y, false);
}

/// A double-click picks the curve's colour (Shift: the channel kind's preference colour).
void ColorHandlerChannel(Gredit& e, ChannelNode& node, int sub, UINT message, WPARAM wParam) {
  if (message == WM_LBUTTONDBLCLK) ChooseRowColor(e, node.serial, sub, KeyState(wParam) & kKeyShift);
}

void ExposedHandler(Gredit& e, ChannelNode& node) { node.SetExposed(e.viewIndex, !node.IsExposed(e.viewIndex)); }

void VisibleHandler(Gredit& e, ChannelNode& node) { ToggleNodeColumn(e, node, kChanVisible); }

/// With Shift or Control a click selects by colour; a plain double-click picks the item's colour.
void ColorHandlerPrime(Gredit& e, ChannelNode& node, UINT message, WPARAM wParam) {
  if (message == WM_LBUTTONDBLCLK && !(KeyState(wParam) & (kKeyShift | kKeyControl)))
    return ChooseRowColor(e, node.serial, -1, false);
  if (message == WM_LBUTTONDOWN) SelectByColor(e, node, KeyState(wParam));
}

void LockHandler(Gredit& e, ChannelNode& node) { ToggleNodeColumn(e, node, kChanLock); }

void EnableHandler(Gredit& e, ChannelNode& node) { ToggleNodeColumn(e, node, kChanEnable); }

/// A node partly drawn counts as drawn, so that it turns fully undrawn.
void MasterDrawHandler(Gredit& e, ChannelNode& node) {
  node.SetAllDrawn(e.viewIndex, node.GetDrawnState(e.viewIndex) == 0);
}

void MasterIncludeHandler(Gredit& e, ChannelNode& node) {
  node.SetAllIncluded(e.viewIndex, node.GetIncludedState(e.viewIndex) == 0);
}

void ListPress(Gredit& e, UINT message, WPARAM wParam, int x, int y) {
  std::unique_ptr<ChannelRoot> root = e.MakeRoot();
  int sub;
  ChannelNode* node = ChannelRowAt(e, *root, y, sub);
  const int column = ListColumnAt(e, x);
  const int view = e.viewIndex;
  if (message == WM_RBUTTONDOWN && node && sub >= 0 && ResetChannelColumn(e, *node, sub, column)) return;
  if (message == WM_RBUTTONDOWN || !node) {
    if (message == WM_RBUTTONDOWN) e.ContextMenu(e.hwnd, false, POINT{x, y});
    return;
  }
  if (sub >= 0) {
    const bool zoomColumns = node->HasSubZoom(sub);
    if (column == 0) {
      if (e.graff)
        IsDrawnHandler(e, *node, sub, message);
      else if (message != WM_LBUTTONDBLCLK)
        IsIncludedHandler(e, *node, sub);
    } else if (e.graff && column == (zoomColumns ? 3 : 1)) {
      if (message == WM_LBUTTONDBLCLK) return ColorHandlerChannel(e, *node, sub, message, wParam);
    } else if (e.graff && zoomColumns && (column == 1 || column == 2) && node->IsSubDrawn(view, sub)) {
      (column == 1 ? ZoomHandler : PanHandler)(e, *root, *node, sub, message, wParam, x, y);
    }
    Redraw(e);
    return;
  }
  if (column < 0) return;  // the row's indentation
  // The node row's columns: expand, then the ones its flags give it, then the name.
  std::vector<uint32_t> columns = {0};
  for (const uint32_t flag : {kChanVisible, kChanColor, kChanLock, kChanEnable})
    if (node->HasFlags(flag)) columns.push_back(flag);
  const uint32_t master = e.graff ? kChanDrawnState : kChanIncludedState;
  if (node->HasFlags(master)) columns.push_back(master);
  // The switches toggle on a press; a double-click's second press, which would toggle back, does nothing.
  const bool inColumn = column >= 0 && column < int(columns.size());
  if (inColumn && message == WM_LBUTTONDBLCLK && columns[column] != kChanColor) return;
  if (inColumn) {
    switch (columns[column]) {
      case 0: ExposedHandler(e, *node); break;
      case kChanVisible: VisibleHandler(e, *node); break;
      case kChanColor:
        if (message == WM_LBUTTONDBLCLK && !(KeyState(wParam) & (kKeyShift | kKeyControl)))
          return ColorHandlerPrime(e, *node, message, wParam);
        ColorHandlerPrime(e, *node, message, wParam);
        break;
      case kChanLock: LockHandler(e, *node); break;
      case kChanEnable: EnableHandler(e, *node); break;
      case kChanDrawnState: MasterDrawHandler(e, *node); break;
      case kChanIncludedState: MasterIncludeHandler(e, *node); break;
    }
    Redraw(e);
    return;
  }
  if (message == WM_LBUTTONDBLCLK) {
    RenameNode(e, node->serial);
    return;
  }
  if (node->HasFlags(kChanSelectable)) NameColumnHandler(e, *node, x, y, wParam);
}

void RowDragSelect(Gredit& e, int x, int y, WPARAM wParam, bool release) {
  std::unique_ptr<ChannelRoot> root = e.MakeRoot();
  int sub;
  ChannelNode* node = ChannelRowAt(e, *root, y, sub);
  if (sub >= 0) node = nullptr;  // only node rows count
  if (release) {
    RowSelectRelease(e, node, KeyState(wParam));
    EndDrag(e, false);
    Redraw(e);
    return;
  }
  if (!e.dragMoved && !Moved(e, x, y)) return;
  e.dragMoved = 1;
  RowSelectMove(e, node, KeyState(wParam));
}

/// One step of a scale or offset drag; the cursor, hidden, wraps at the screen's edge so that the drag never stops.
void ChannelZoomDrag(Gredit& e, int x, int y) {
  std::unique_ptr<ChannelRoot> root = e.MakeRoot();
  ChannelNode* node = FindNodeByNumber(e, *root, e.dragNode);
  if (!node) return;
  DragChannelZoom(e, *root, *node, y, CommandHeld());
  ShowChannelRange(e, *node, e.dragSub);
  WrapDragCursor(e, x, y, false, true);
  Redraw(e);
}

void WrapDragCursor(Gredit& e, int x, int y, bool horizontal, bool vertical) {
  if (!e.hwnd) return;
  const IPoint jump = WrapCursorAtScreenEdge(e.hwnd, {x, y});
  if (horizontal) e.pressX += jump.x;
  if (vertical) e.pressY += jump.y;
}

int ClampListOffset(Gredit& e, ChannelNode& root, int yOffset) {
  const int visible = e.scrollRect.Height() / kRowHeight;
  return std::clamp(yOffset, -kRowHeight * std::max(0, root.endRow - visible), 0);
}

/// Puts the pointer back where the drag began.
void ReturnCursor(const Gredit& e) {
  if (!e.hwnd) return;
  POINT back{e.dragCursorPt.x, e.dragCursorPt.y};
  ClientToScreen(e.hwnd, &back);
  SetCursorPos(back.x, back.y);
}

}  // namespace gredit_mouse

ChannelNode* ChannelRowAt(Gredit& editor, ChannelNode& root, int y, int& sub) {
  const int listTop = editor.clientH - editor.listRect.top;
  const int offset = y - listTop - editor.yOffset;
  sub = -1;
  if (offset < 0) return nullptr;
  const RowHit hit = RowAt(editor, root, offset / kRowHeight, editor.xOffset + editor.listRect.left);
  editor.listOriginX = hit.x;
  sub = hit.sub;
  return hit.node;
}

int ListColumnAt(const Gredit& editor, int x) { return x < editor.listOriginX ? -1 : (x - editor.listOriginX) / 16; }
