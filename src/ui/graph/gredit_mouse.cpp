// The mouse in a graph editor: the zone under the pointer picks a handler; a press that starts a drag stores its mode,
// and every later message goes to that drag until its button comes up (kept) or a right press or the loss of the
// capture takes it back. Key edits are one undo transaction from the press to the release; a live drag reverts to a
// mark at every move and applies the whole gesture afresh.
#include <algorithm>
#include <cmath>

#include "core/base/log.h"
#include "core/base/strings.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/input.h"
#include "core/platform/window.h"
#include "core/prefs/prefs.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/mrvi.h"
#include "ui/graph/graph_curves.h"
#include "ui/graph/gredit.h"
#include "ui/graph/gredit_mouse_internal.h"
#include "ui/graph/gredit_window.h"
#include "ui/graph/key_sets.h"
#include "ui/graph/track_rows.h"
#include "widgets/cursors.h"
#include "widgets/dialogs/prompt_for_text.h"

using namespace gredit_mouse;

namespace {

constexpr int kThreshold = 4;

constexpr UINT_PTR kAutoScrollTimer = 25;

void StopAutoScroll(Gredit& e) {
  if (e.autoScrollTimer && e.hwnd) KillTimer(e.hwnd, kAutoScrollTimer);
  e.autoScrollTimer = 0;
}

bool HidesCursor(int mode) {
  return mode == kDragChannelScale || mode == kDragChannelOffset || mode == kDragZoomPan ||
         (mode >= kDragSelectKeys && mode <= kDragDeleteKeys) || mode == kDragZoomRect ||
         (mode >= kDragTrackSelectKeys && mode <= kDragTrackDelete);
}

}  // namespace

namespace gredit_mouse {

bool Moved(const Gredit& e, int x, int y) {
  return std::abs(x - e.pressX) > kThreshold || std::abs(y - e.pressY) > kThreshold;
}

void StartDrag(Gredit& e, int mode, int x, int y, bool hideCursor) {
  e.dragMode = mode;
  e.pressX = e.dragX = x;
  e.pressY = e.dragY = y;
  e.dragCursorX = x;
  e.dragCursorY = y;
  e.dragMoved = 0;
  if (e.hwnd) SetCapture(e.hwnd);
  if (hideCursor) ShowCursor(false);
}

void EndDrag(Gredit& e, bool hadHiddenCursor) {
  StopAutoScroll(e);
  const bool held = e.dragMode != kDragNone;
  e.dragMode = kDragNone;
  e.showDragRect = 0;
  if (held && e.hwnd && GetCapture() == e.hwnd) ReleaseCapture();
  if (hadHiddenCursor) ShowCursor(true);
  Redraw(e);
}

std::vector<CurveHit> HitsAt(Gredit& e, ChannelNode& root, int x, int y) {
  const int first = int(std::floor(e.XToFrame(x - 8))) - 2, last = int(std::ceil(e.XToFrame(x + 8))) + 2;
  return HitCurves(e, x, ToGL(e, y), root, first, last);
}

/// The whole of a slide: the selected keys move by `shift` frames.
void ShiftSelectedKeys(Gredit& e, ChannelNode& root, int shift, bool clone, bool wholeGroups) {
  ChannelKeysList keys = GatherSelectedKeys(e, root);
  if (wholeGroups) SpreadKeyGroups(keys);
  SampleKeys(keys);
  if (!clone) {
    ChannelKeysList mates;
    if (!wholeGroups) {
      mates = CollectGroupMates(keys);
      SampleKeys(mates);
    }
    DeleteKeys(keys);
    WriteKeys(mates);
  }
  for (ChannelKeys& record : keys)
    for (int& f : record.frames) f += shift;
  WriteKeys(keys);
  ClearSelectedKeys(e.scene);
  SelectKeys(e, keys, 0, false);
  ShowKeyStatus(e, keys);
}

/// Selects exactly the trackers of the current object whose curves lie under the point.
void IsolateAt(Gredit& e, int x, int y) {
  std::unique_ptr<ChannelRoot> root = e.MakeRoot();
  std::vector<CurveHit> hits = HitsAt(e, *root, x, y);
  if (hits.empty()) return;
  KeepNearestHits(hits);
  std::vector<int> trackers;
  for (const CurveHit& hit : hits) {
    int code, cls, item, attr;
    if (!hit.node->GetSceneAddress(code, cls, item, attr) || cls != TRACKER || item < 0) continue;
    if (e.scene.GetTkObject(item) != e.scene.ActiveObject()) continue;
    if (std::ranges::find(trackers, item) == trackers.end()) trackers.push_back(item);
  }
  e.scene.ClearTkSelection();
  for (const int t : trackers) e.scene.SetTkSelected(t, true);
}

}  // namespace gredit_mouse

namespace {

// Navigation of the time axis.

void ZoomPanDrag(Gredit& e, int x, int y) {
  if (!e.dragMoved && !Moved(e, x, y)) return;
  e.dragMoved = 1;
  e.timeOffset -= x - e.pressX;
  e.pressX = x;
  if (std::abs(y - e.pressY) > 2) {
    int first, last;
    GetTimeRange(e, first, last, false);
    const double width = e.canvasRect.Width();
    const double anchorX = e.FrameToX(e.dragFrame);
    const double lowest = width / (40.0 * std::max(1, last - first + 1));
    e.timeScale = std::clamp(e.timeScale * std::pow(2.0, (y - e.pressY) / 200.0), lowest, std::max(lowest, width));
    e.timeOffset = e.dragFrame * e.timeScale - anchorX + e.canvasRect.left;
    e.pressY = y;
  }
  Redraw(e);
}

/// Near the canvas the frame follows the pointer; farther out a timer scrolls the view while the pointer stays there.
void Scrub(Gredit& e, int x) {
  const int frame = Nearest(e.XToFrame(x));
  if (frame < Nearest(e.XToFrame(e.canvasRect.left - 20)) || frame > Nearest(e.XToFrame(e.canvasRect.right + 20))) {
    if (!e.autoScrollTimer && e.hwnd) e.autoScrollTimer = SetTimer(e.hwnd, kAutoScrollTimer, 100) ? 1 : 0;
    return;
  }
  StopAutoScroll(e);
  e.scene.SetFrame(frame);
  ShowStatus(FrameStatusText(e));
  Redraw(e);
}

/// A tick of the scrub's timer: the view moves 20 pixels toward the pointer and the frame at the edge it passed.
void AutoScrollStep(Gredit& e, int x) {
  const int L = e.canvasRect.left, R = e.canvasRect.right;
  if (x >= L && x <= R) return;
  e.timeOffset += x < L ? -20 : 20;
  ClampTimeOffset(e);
  e.scene.SetFrame(Nearest(e.XToFrame(x < L ? L : R)));
  ShowStatus(FrameStatusText(e));
  Redraw(e);
}

bool NearScrollerMarker(const Gredit& e, int x) { return std::abs(x - ScrollerX(e, e.scene.CurrentFrame())) <= 3; }

/// The frame at the scroller's x goes to the middle of the bar.
void CentreOnScrollerX(Gredit& e, int x) {
  const GlRect& bar = e.timeBarRect;
  int first, last;
  GetTimeRange(e, first, last, false);
  const double frame = bar.Width() > 0 ? double(last - first + 1) * (x - bar.left) / bar.Width() + first : first;
  PlaceFrameAt(e, frame, (bar.left + bar.right) / 2.0);
}

void TimeScrollerPress(Gredit& e, UINT message, int x, int y) {
  MrvI& scene = e.scene;
  if (message == WM_LBUTTONDBLCLK) {
    CentreOnScrollerX(e, x);
  } else if (message == WM_LBUTTONDOWN && NearScrollerMarker(e, x)) {
    e.dragFrame = scene.CurrentFrame();
    StartDrag(e, kDragTimeMarker, x, y, false);
    return;
  } else if (message == WM_LBUTTONDOWN) {
    const int g = Nearest(e.XToFrame(e.canvasRect.left)), h = Nearest(e.XToFrame(e.canvasRect.right));
    const int visible = h - g + 1;
    // Paging moves the view by as many frames as it shows.
    if (x < ScrollerX(e, g) || x >= ScrollerX(e, h + 1)) {
      e.timeOffset = Nearest(e.timeOffset + (x < ScrollerX(e, g) ? -visible : visible) * e.timeScale);
      ClampTimeOffset(e);
    } else {
      e.savedScale = e.timeScale;
      e.savedOffset = e.timeOffset;
      StartDrag(e, kDragTimeThumb, x, y, false);
      return;
    }
  } else if (message == WM_RBUTTONDOWN) {
    ResetTimeZoom(e, e.timerange_mode == 1);
  } else if (message == WM_MBUTTONDOWN) {
    e.savedScale = e.timeScale;
    e.savedOffset = e.timeOffset;
    StartDrag(e, kDragTimePan, x, y, false);
    return;
  }
  Redraw(e);
}

/// Drag 9: the current-frame marker of the scroller; the view follows a frame it leaves.
void MoveScrollerMarker(Gredit& e, int x) {
  const int g = Nearest(ScrollerFrame(e, x));
  const int lo = Nearest(e.XToFrame(e.canvasRect.left)), hi = Nearest(e.XToFrame(e.canvasRect.right));
  if (g < lo) PlaceFrameAt(e, g, e.canvasRect.left);
  if (g > hi) PlaceFrameAt(e, g + 1, e.canvasRect.right);
  e.scene.SetFrame(g);
  ShowStatus(FrameStatusText(e));
  Redraw(e);
}

bool TimeLineHit(Gredit& e, int x, int y) {
  if (std::abs(x - Nearest(e.FrameToX(e.scene.CurrentFrame()))) > 2) return false;
  if (!e.graff) return true;
  std::unique_ptr<ChannelRoot> root = e.MakeRoot();
  return HitsAt(e, *root, x, y).empty();
}

void CanvasOtherButtons(Gredit& e, UINT message, int x, int y) {
  if (message == WM_RBUTTONDOWN) {
    StartDrag(e, kDragZoomPan, x, y, true);
    e.dragFrame = Nearest(e.XToFrame(x));
    e.savedScale = e.timeScale;
    e.savedOffset = e.timeOffset;
  } else if (message == WM_MBUTTONDOWN) {
    StartDrag(e, e.graff || e.canvasRect.Holds(x, y, e.clientH) == false ? kDragTimePan : kDragTimePanRows, x, y,
              false);
    e.savedB = e.yOffset;
    e.savedScale = e.timeScale;
    e.savedOffset = e.timeOffset;
  }
}

// The channel list.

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
  scene.Begin();
  switch (flag) {
    case kChanVisible:
      node.SetVisible(!node.IsVisible());
      scene.Accept("Change Visibility");
      break;
    case kChanLock:
      node.SetLocked(!node.IsLocked());
      scene.Accept("Change Lock");
      break;
    case kChanEnable: {
      const int f = scene.CurrentFrame();
      node.SetEnabled(f, !node.IsEnabled(f));
      scene.Accept("Change Enable");
      break;
    }
    default: scene.Cancel(); break;
  }
}

void NamePress(Gredit& e, ChannelNode& node, int x, int y, WPARAM wParam) {
  MrvI& scene = e.scene;
  const unsigned keys = KeyState(wParam);
  scene.Begin();
  e.selAnchor = node.TrackerIndex() >= 0 ? node.index : -1;
  e.selAnchorWasSelected = node.IsSelected();
  if (keys & kKeyControl)
    node.SetSelected(!node.IsSelected(), true);
  else
    node.SetSelected(true, keys & kKeyShift);
  if (e.only_selected) {
    scene.Accept("Select tracker");
  } else {
    StartDrag(e, kDragRowSelect, x, y, false);
  }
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
  if (!PromptForText(name)) return;
  e.scene.Begin();
  {
    std::unique_ptr<ChannelRoot> root = e.MakeRoot();
    if (ChannelNode* node = FindNodeByNumber(e, *root, serial)) node->SetName(name);
  }
  e.scene.Accept("Set node name");
  Redraw(e);
}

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

/// Shift or Control on a tracker's or mesh's swatch: its siblings of the same colour join the selection, or leave it
/// when the node was selected; Control without Shift first clears the trackers' selection.
void SelectByColor(Gredit& e, ChannelNode& node, unsigned keys) {
  MrvI& scene = e.scene;
  const int tracker = node.TrackerIndex();
  const bool current = tracker >= 0 && scene.GetTkObject(tracker) == scene.ActiveObject();
  if (!(keys & (kKeyShift | kKeyControl)) || !(current || node.GetMeshId() >= 0) || !node.parent) return;
  const bool wasSelected = node.IsSelected();
  const uint32_t color = node.GetColor();
  scene.Begin();
  if (!(keys & kKeyShift) && !wasSelected) scene.ClearTkSelection();
  for (int i = 0; i < node.parent->ChildCount(); ++i)
    if (ChannelNode* sibling = node.parent->Child(i); sibling && sibling->GetColor() == color)
      sibling->SetSelected(!wasSelected, true);
  scene.Accept("Select by color");
  scene.RedrawAll();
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
  if (!ChooseColor(e.hwnd, &chosen) || chosen == start) return;
  std::unique_ptr<ChannelRoot> root = e.MakeRoot();
  ChannelNode* node = FindNodeByNumber(e, *root, serial);
  if (!node) return;
  if (sub < 0) {
    e.scene.Begin();
    node->SetColor(chosen);
    e.scene.Accept("Set Color");
  } else if (preference) {
    SetPrefColor(UiColor(pref), chosen, "Set color");
  } else {
    node->SetSubColor(sub, chosen);
  }
  e.scene.RedrawAll();
}

/// A right click on a sub-channel's zoom column puts back the scale of its unit and the offsets of the node's drawn
/// channels of that unit; on its pan column, its own offset; on its colour column, the colour of its preference.
/// False on any other column, which opens the menu instead.
bool ResetChannelColumn(Gredit& e, ChannelNode& node, int sub, int column) {
  if (!e.graff) return false;
  const bool zoomColumns = node.HasSubZoom(sub);
  if (column == (zoomColumns ? 3 : 1)) {
    node.SetSubColor(sub, PrefColor(UiColor(node.GetSubColorPref(sub))));
  } else if (zoomColumns && column == 1) {
    const int unit = node.GetSubUnit(sub);
    e.chan_scale[std::clamp(unit, 0, kUnitKindCount - 1)] = 1.0;
    for (int s = 0; s < node.SubCount(); ++s)
      if (node.GetSubUnit(s) == unit && node.IsSubDrawn(e.viewIndex, s)) e.SetChanOffset(node.GetSubOffsetGroup(s), 0);
    ShowStatus(ChannelRangeText(e, node, sub));
  } else if (zoomColumns && column == 2) {
    e.SetChanOffset(node.GetSubOffsetGroup(sub), 0);
    ShowStatus(ChannelRangeText(e, node, sub));
  } else {
    return false;
  }
  e.scene.RedrawAll();
  return true;
}

void ListPress(Gredit& e, UINT message, WPARAM wParam, int x, int y) {
  std::unique_ptr<ChannelRoot> root = e.MakeRoot();
  int sub;
  ChannelNode* node = ChannelRowAt(e, *root, y, sub);
  const int column = (x - e.listOriginX) / 16;
  const int view = e.viewIndex;
  if (message == WM_RBUTTONDOWN && node && sub >= 0 && ResetChannelColumn(e, *node, sub, column)) return;
  if (message == WM_RBUTTONDOWN || !node) {
    if (message == WM_RBUTTONDOWN) ShowGraphMenu(e, false, x, y);
    return;
  }
  if (sub >= 0) {
    if (column == 0) {
      if (e.graff) {
        node->SetSubDrawn(view, sub, !node->IsSubDrawn(view, sub));
        if (message == WM_LBUTTONDBLCLK)
          for (int s = 0; s < node->SubCount(); ++s)
            if (s != sub && node->GetSubUnit(s) == node->GetSubUnit(sub))
              node->SetSubDrawn(view, s, node->IsSubDrawn(view, sub));
      } else {
        node->SetSubIncluded(view, sub, !node->IsSubIncluded(view, sub));
      }
    } else if (e.graff && column == (node->HasSubZoom(sub) ? 3 : 1)) {
      if (message == WM_LBUTTONDBLCLK) {
        ChooseRowColor(e, node->serial, sub, KeyState(wParam) & kKeyShift);
        return;
      }
    } else if (e.graff && node->HasSubZoom(sub) && (column == 1 || column == 2) && node->IsSubDrawn(view, sub)) {
      const bool zoom = column == 1;
      if (message == WM_LBUTTONDBLCLK) {
        AutoFitChannels(e, *root, zoom ? 0 : 1, *node, sub, int(wParam), CommandHeld());
      } else {
        e.dragNode = node->serial;
        e.dragSub = sub;
        e.dragGroup = zoom ? std::clamp(node->GetSubUnit(sub), 0, kUnitKindCount - 1) : node->GetSubOffsetGroup(sub);
        e.dragSavedValue = zoom ? e.chan_scale[e.dragGroup] : e.ChanOffset(e.dragGroup);
        ShowStatus(ChannelRangeText(e, *node, sub));
        StartDrag(e, zoom ? kDragChannelScale : kDragChannelOffset, x, y, true);
      }
    }
    Redraw(e);
    return;
  }
  // The node row's columns: expand, then the ones its flags give it, then the name.
  std::vector<uint32_t> columns = {0};
  for (const uint32_t flag : {kChanVisible, kChanColor, kChanLock, kChanEnable})
    if (node->HasFlags(flag)) columns.push_back(flag);
  const uint32_t master = e.graff ? kChanDrawnState : kChanIncludedState;
  if (node->HasFlags(master)) columns.push_back(master);
  if (column < int(columns.size())) {
    const uint32_t flag = columns[column];
    if (flag == 0)
      node->SetExposed(view, !node->IsExposed(view));
    else if (flag == kChanDrawnState)
      node->SetAllDrawn(view, node->GetDrawnState(view) == 0);
    else if (flag == kChanIncludedState)
      node->SetAllIncluded(view, node->GetIncludedState(view) == 0);
    else if (flag != kChanColor)
      ToggleNodeColumn(e, *node, flag);
    else if (message == WM_LBUTTONDBLCLK && !(KeyState(wParam) & (kKeyShift | kKeyControl)))
      return ChooseRowColor(e, node->serial, -1, false);
    else if (message == WM_LBUTTONDOWN)
      SelectByColor(e, *node, KeyState(wParam));
    Redraw(e);
    return;
  }
  if (message == WM_LBUTTONDBLCLK) {
    RenameNode(e, node->serial);
    return;
  }
  if (node->HasFlags(kChanSelectable)) NamePress(e, *node, x, y, wParam);
}

/// One step of a scale or offset drag; the cursor, hidden, wraps at the screen's edge so that the drag never stops.
void ChannelZoomDrag(Gredit& e, int x, int y) {
  std::unique_ptr<ChannelRoot> root = e.MakeRoot();
  ChannelNode* node = FindNodeByNumber(e, *root, e.dragNode);
  if (!node) return;
  DragChannelZoom(e, *root, *node, y, CommandHeld());
  ShowStatus(ChannelRangeText(e, *node, e.dragSub));
  if (e.hwnd) e.pressY += WrapCursorAtScreenEdge(e.hwnd, {x, y}).y;
  Redraw(e);
}

/// Puts the pointer back where the drag began.
void ReturnCursor(const Gredit& e) {
  if (!e.hwnd) return;
  POINT back{e.dragCursorX, e.dragCursorY};
  ClientToScreen(e.hwnd, &back);
  SetCursorPos(back.x, back.y);
}

// Drags.

void HandleDrag(Gredit& e, UINT message, WPARAM wParam, int x, int y) {
  MrvI& scene = e.scene;
  const int mode = e.dragMode;
  const bool cancel = message == WM_RBUTTONDOWN || message == WM_CAPTURECHANGED;
  const bool keyDrag =
      (mode >= kDragSelectKeys && mode <= kDragZoomRect) || (mode >= kDragTrackSelectKeys && mode <= kDragTrackerRows);
  if (cancel) {
    if (keyDrag && mode != kDragZoomRect && scene.IsHolding()) scene.Cancel();
    if (mode == kDragZoomPan || mode == kDragTimePan || mode == kDragTimePanRows) {
      e.timeScale = e.savedScale;
      e.timeOffset = e.savedOffset;
      if (mode == kDragTimePanRows) e.yOffset = e.savedB;
    }
    if (mode == kDragScrub || mode == kDragTimeMarker) scene.SetFrame(e.dragFrame);
    if (mode == kDragTimeThumb) {
      e.timeScale = e.savedScale;
      e.timeOffset = e.savedOffset;
    }
    if (mode == kDragChannelScale || mode == kDragChannelOffset) {
      std::unique_ptr<ChannelRoot> root = e.MakeRoot();
      if (ChannelNode* node = FindNodeByNumber(e, *root, e.dragNode)) {
        if (mode == kDragChannelScale)
          e.chan_scale[std::clamp(node->GetSubUnit(e.dragSub), 0, kUnitKindCount - 1)] = e.dragSavedValue;
        else
          e.SetChanOffset(node->GetSubOffsetGroup(e.dragSub), e.dragSavedValue);
        ShowStatus(ChannelRangeText(e, *node, e.dragSub));
      }
      ReturnCursor(e);
    }
    if (mode == kDragRowSelect && scene.IsHolding()) scene.Cancel();
    if (mode == kDragListThumb) e.yOffset = e.savedB;
    if (mode == kDragGutter) e.gutterX = e.savedA, e.numZoneWid = e.savedB;
    EndDrag(e, HidesCursor(mode));
    return;
  }
  const bool release = message == WM_LBUTTONUP || message == WM_MBUTTONUP || message == WM_RBUTTONUP;
  if (message != WM_MOUSEMOVE && !release) return;
  switch (mode) {
    case kDragSelectKeys:
    case kDragAdjustKeys:
    case kDragTimeShiftKeys:
    case kDragAddKeys:
    case kDragDeleteKeys:
      if (release && message != WM_LBUTTONUP) return;
      GraphsKeyDrag(e, x, y, wParam, release);
      if (release)
        EndDrag(e, true);
      else
        Redraw(e);
      return;
    case kDragTrackSelectKeys:
    case kDragTrackTimeShift:
    case kDragTrackAddKeys:
    case kDragTrackDelete:
    case kDragTrackerRows:
      if (release && message != WM_LBUTTONUP) return;
      TracksKeyDrag(e, x, y, wParam, release);
      if (release)
        EndDrag(e, mode != kDragTrackerRows);
      else
        Redraw(e);
      return;
    case kDragIsolate:
      if (release) {
        scene.Accept("Isolate trackers");
        EndDrag(e, false);
        return;
      }
      scene.Cancel();
      scene.Begin();
      IsolateAt(e, x, y);
      Redraw(e);
      return;
    case kDragZoomRect:
      if (release) {
        if (e.dragMoved) ZoomToRect(e, x, y);
        EndDrag(e, true);
        return;
      }
      if (Moved(e, x, y)) {
        e.dragMoved = 1;
        e.dragX = x, e.dragY = y, e.showDragRect = 1;
        Redraw(e);
      }
      return;
    case kDragZoomPan:
      if (release) {
        const bool moved = e.dragMoved;
        EndDrag(e, true);
        if (!moved) ShowGraphMenu(e, true, x, y);
        return;
      }
      ZoomPanDrag(e, x, y);
      return;
    case kDragTimePan:
    case kDragTimePanRows:
      if (release) {
        if (message == WM_MBUTTONUP) EndDrag(e, false);
        return;
      }
      e.timeOffset = Nearest(e.savedOffset - (x - e.pressX));
      if (mode == kDragTimePanRows) e.yOffset = std::min(0, e.savedB + y - e.pressY);
      Redraw(e);
      return;
    case kDragTimeThumb:
      if (release) {
        EndDrag(e, false);
        return;
      }
      CentreOnScrollerX(e, x);
      Redraw(e);
      return;
    case kDragTimeMarker:
      if (release) {
        EndDrag(e, false);
        ShowStatus("");
        return;
      }
      MoveScrollerMarker(e, x);
      return;
    case kDragScrub:
      if (release) {
        EndDrag(e, false);
        ShowStatus("");
        return;
      }
      Scrub(e, x);
      return;
    case kDragChannelScale:
    case kDragChannelOffset:
      if (release) {
        ReturnCursor(e);
        EndDrag(e, true);
        return;
      }
      ChannelZoomDrag(e, x, y);
      return;
    case kDragRowSelect: {
      if (release) {
        if (!e.dragMoved && (KeyState(wParam) & kKeyShift) && e.selAnchorWasSelected) {
          std::unique_ptr<ChannelRoot> root = e.MakeRoot();
          int sub;
          ChannelNode* node = ChannelRowAt(e, *root, y, sub);
          if (node && sub < 0 && node->TrackerIndex() >= 0 && node->parent) {
            scene.Cancel();
            scene.Begin();
            SelectRange(*node->parent, -1, node->index, true);
          }
        }
        scene.Accept("Select");
        EndDrag(e, false);
        return;
      }
      if (!e.dragMoved && !Moved(e, x, y)) return;
      e.dragMoved = 1;
      std::unique_ptr<ChannelRoot> root = e.MakeRoot();
      int sub;
      ChannelNode* node = ChannelRowAt(e, *root, y, sub);
      if (!node || sub >= 0 || node->TrackerIndex() < 0) return;
      scene.Cancel();
      scene.Begin();
      const unsigned keys = KeyState(wParam);
      node->SetSelected(keys & kKeyControl ? !node->IsSelected() : true, keys & (kKeyShift | kKeyControl));
      Redraw(e);
      return;
    }
    case kDragListThumb: {
      if (release) {
        EndDrag(e, false);
        return;
      }
      std::unique_ptr<ChannelRoot> root = e.MakeRoot();
      const int rows = root->endRow, height = std::max(1, e.scrollRect.Height());
      const int visible = e.scrollRect.Height() / kRowHeight;
      e.yOffset = std::clamp(e.savedB - Nearest(double(rows) * kRowHeight / height * (y - e.pressY)),
                             -kRowHeight * std::max(0, rows - visible), 0);
      Redraw(e);
      return;
    }
    case kDragGutter:
      if (release) {
        EndDrag(e, false);
        return;
      }
      e.gutterX = std::clamp(x + e.savedA - e.pressX, 54, std::max(54, e.clientW - 54));
      Redraw(e);
      return;
    default: return;
  }
}

void ToolbarPress(Gredit& e, UINT message, int x, int y) {
  for (int bar = 0; bar < 3; ++bar) {
    if (!e.toolbarRect[bar].Holds(x, y, e.clientH)) continue;
    const std::vector<GraphButton> buttons = GraphToolbar(e, bar);
    const int index = (x - e.toolbarRect[bar].left) / 32;
    if (index >= 0 && index < int(buttons.size()))
      RunGraphCommand(e, buttons[index].command, message == WM_RBUTTONDOWN);
    return;
  }
}

}  // namespace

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

bool DispatchMouse(Gredit& e, UINT message, WPARAM wParam, int x, int y) {
  if (e.dragMode) {
    if (message == WM_SETCURSOR) return false;
    if (message == WM_TIMER) {
      if (wParam == kAutoScrollTimer && e.dragMode == kDragScrub) AutoScrollStep(e, x);
      return false;
    }
    HandleDrag(e, message, wParam, x, y);
    return false;
  }
  const bool press = message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK || message == WM_RBUTTONDOWN ||
                     message == WM_MBUTTONDOWN;
  if (message == WM_MBUTTONDOWN && (e.listRect.Holds(x, y, e.clientH) || e.numZoneRect.Holds(x, y, e.clientH))) {
    StartDrag(e, kDragListScroll, x, y, false);
    e.savedA = e.xOffset;
    e.savedB = e.yOffset;
    return false;
  }
  if (e.listRect.Holds(x, y, e.clientH) && message != WM_MOUSEMOVE && message != WM_SETCURSOR) {
    if (press) ListPress(e, message, wParam, x, y);
    return false;
  }
  if (e.canvasRect.Holds(x, y, e.clientH)) {
    if (message == WM_SETCURSOR) {
      if (TimeLineHit(e, x, y)) return SetCursor(LoadAppCursor(IDC_SIZEWE)), true;
      if (e.graff && e.canvas_mode == kToolDeglitch)
        return SetCursor(LoadAppCursor(GetKeyState(VK_CONTROL) < 0 ? IDC_ARROW : IDC_CROSS)), true;
      return false;
    }
    if (message == WM_LBUTTONDOWN && TimeLineHit(e, x, y)) {
      e.dragFrame = e.scene.CurrentFrame();
      StartDrag(e, kDragScrub, x, y, false);
      Redraw(e);
      return false;
    }
    if (message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN) {
      CanvasOtherButtons(e, message, x, y);
      return false;
    }
    if (message == WM_LBUTTONDBLCLK) {
      const bool typesValues = e.graff ? e.canvas_mode == kToolValues || e.canvas_mode == kToolSlideTime ||
                                             e.canvas_mode == kToolAddKeys || e.canvas_mode == kToolDeglitch
                                       : e.yard_mode == kYardSlideTime || e.yard_mode == kYardAddKeys;
      if (typesValues) OpenSetKeyValues(e);
      return false;
    }
    if (message == WM_LBUTTONDOWN) {
      if (e.graff)
        GraphsToolPress(e, x, y, wParam);
      else
        TracksToolPress(e, x, y, wParam);
    }
    return false;
  }
  if (e.numZoneRect.Holds(x, y, e.clientH) && message != WM_MOUSEMOVE && message != WM_SETCURSOR) {
    if (message == WM_RBUTTONDOWN) {
      ShowGraphMenu(e, false, x, y);
    } else if (message == WM_LBUTTONDBLCLK) {
      std::unique_ptr<ChannelRoot> root = e.MakeRoot();
      int sub;
      if (ChannelNode* node = ChannelRowAt(e, *root, y, sub); node && sub >= 0)
        OpenSetKeyValue(e, node->serial, sub, e.scene.CurrentFrame());
    }
    return false;
  }
  if (e.scrollRect.Holds(x, y, e.clientH) && message == WM_LBUTTONDOWN) {
    const int yGL = ToGL(e, y);
    if (yGL >= e.thumbRect[1] && yGL < e.thumbRect[3]) {
      StartDrag(e, kDragListThumb, x, y, false);
      e.savedB = e.yOffset;
    } else {
      std::unique_ptr<ChannelRoot> root = e.MakeRoot();
      const int visible = e.scrollRect.Height() / kRowHeight;
      e.yOffset = std::clamp(e.yOffset + (yGL >= e.thumbRect[3] ? 1 : -1) * visible * kRowHeight,
                             -kRowHeight * std::max(0, root->endRow - visible), 0);
      Redraw(e);
    }
    return false;
  }
  if (e.toolboxRect.Holds(x, y, e.clientH) && press) {
    if (message == WM_RBUTTONDOWN)
      e.toolbox_mode = e.toolbox_mode == 0 ? 1 : 0;
    else
      e.toolbox_mode = e.toolbox_mode == 2 ? 1 : 2;
    Redraw(e);
    return false;
  }
  if (e.timeBarRect.Holds(x, y, e.clientH) && !e.show_time_slider) {
    if (message == WM_SETCURSOR)
      return SetCursor(LoadAppCursor(NearScrollerMarker(e, x) ? IDC_SIZEWE : IDC_ARROW)), true;
    if (press) TimeScrollerPress(e, message, x, y);
    return false;
  }
  if (e.timeBarRect.Holds(x, y, e.clientH) && press) {
    if (message == WM_LBUTTONDOWN) {
      e.dragFrame = e.scene.CurrentFrame();
      StartDrag(e, kDragScrub, x, y, false);
      Scrub(e, x);
    } else if (message == WM_RBUTTONDOWN) {
      CanvasOtherButtons(e, message, x, y);
    } else if (message == WM_MBUTTONDOWN) {
      StartDrag(e, kDragTimePan, x, y, false);
      e.savedScale = e.timeScale;
      e.savedOffset = e.timeOffset;
    }
    return false;
  }
  if (e.timeWidgetRect.Holds(x, y, e.clientH) && message == WM_LBUTTONDOWN) {
    e.show_time_slider = !e.show_time_slider;
    Redraw(e);
    return false;
  }
  if (e.gutterSplitRect.Holds(x, y, e.clientH)) {
    if (message == WM_SETCURSOR) return SetCursor(LoadAppCursor(IDC_SIZEWE)), true;
    if (message == WM_LBUTTONDOWN) {
      StartDrag(e, kDragGutter, x, y, false);
      e.savedA = e.gutterX;
      e.savedB = e.numZoneWid;
    }
    return false;
  }
  if (press) ToolbarPress(e, message, x, y);
  return false;
}

void WheelStep(Gredit& e, int delta, int x, int /*y*/, bool shift) {
  static int remainder = 0;
  remainder += delta;
  const int n = remainder / 120;
  const int before = remainder;
  remainder -= n * 120;
  if (n == 0) return;
  if (x < e.gutterX) {
    e.yOffset = std::min(0, e.yOffset + kRowHeight * n);
    std::unique_ptr<ChannelRoot> root = e.MakeRoot();
    const int visible = (e.scrollRect.top - e.scrollRect.bottom) / kRowHeight;
    e.yOffset = std::max(e.yOffset, -kRowHeight * std::max(0, root->endRow - visible));
    Redraw(e);
    return;
  }
  if (shift) {
    const double factor = before > -120 ? std::sqrt(2.0) : 1 / std::sqrt(2.0);
    const int anchor = Nearest(e.XToFrame(x));
    for (int i = 0; i < std::abs(n); ++i) e.timeScale = std::min(e.timeScale * factor, double(e.canvasRect.Width()));
    e.timeOffset = Nearest(anchor * e.timeScale - x + e.canvasRect.left);
    ClampTimeOffset(e);
    Redraw(e);
    return;
  }
  MrvI& scene = e.scene;
  const int current = scene.CurrentFrame();
  scene.SetFrame(current + n);
  const int now = scene.CurrentFrame();
  if (now != current) {
    e.timeOffset = Nearest(now * e.timeScale - Nearest(current * e.timeScale - e.timeOffset + e.canvasRect.left) +
                           e.canvasRect.left);
  } else {
    e.timeOffset += n * e.timeScale;
  }
  ClampTimeOffset(e);
  ShowStatus(FrameStatusText(e));
  Redraw(e);
}

namespace {

constexpr int kMostTipLines = 22;

std::string TipLine(const Gredit& e, ChannelNode& node, int sub, int frame, double value) {
  int shot = node.GetShotIndex();
  if (shot < 0 || shot >= e.scene.CountOrZero(SHOT)) shot = e.scene.ActiveShot();
  const int offset = shot >= 0 && shot < e.scene.CountOrZero(SHOT) ? e.scene.GetFrameUIOffset(shot) : 0;
  return node.GetPathName() + "/" + node.GetSubName(sub) + StringPrintf("[%d]: %.10lg\r", frame + offset, value);
}

/// Appends lines until the most a tip shows, then "...".
bool AddTipLine(std::string& text, int& lines, const std::string& line) {
  if (lines == kMostTipLines) return false;
  text += line;
  if (++lines == kMostTipLines) text += "...";
  return true;
}

std::string CurveKeyTip(Gredit& e, int x, int y) {
  std::unique_ptr<ChannelRoot> root = e.MakeRoot();
  const int first = int(std::floor(e.XToFrame(x - 8))) - 2, last = int(std::ceil(e.XToFrame(x + 8))) + 2;
  std::vector<CurveHit> hits = HitCurves(e, x, ToGL(e, y), *root, first, last);
  // Of two records of one sub-channel the one whose t lies nearer the middle stays.
  std::vector<CurveHit> kept;
  for (const CurveHit& hit : hits) {
    if (!kept.empty() && kept.back().node == hit.node && kept.back().sub == hit.sub) {
      if (std::abs(hit.t - 0.5) < std::abs(kept.back().t - 0.5)) kept.back() = hit;
      continue;
    }
    kept.push_back(hit);
  }
  std::string text;
  int lines = 0;
  for (const CurveHit& hit : kept) {
    const bool second = hit.t >= 0.5;
    if (!AddTipLine(text, lines,
                    TipLine(e, *hit.node, hit.sub, hit.frame + (second ? 1 : 0), second ? hit.value1 : hit.value0)))
      break;
  }
  return text;
}

std::string TrackKeyTip(Gredit& e, int x, int y) {
  std::unique_ptr<ChannelRoot> root = e.MakeRoot();
  double rect[4];
  TrackRect(e, x - 3, y - 4, x + 3, y + 4, rect);
  ChannelKeysList keys = TrackKeysIn(e, *root, rect, false);
  SampleKeys(keys);
  std::string text;
  int lines = 0;
  for (const ChannelKeys& record : keys) {
    if (record.frames.empty()) continue;
    if (!AddTipLine(text, lines, TipLine(e, *record.node, record.ref.sub, record.frames[0], record.values[0]))) break;
  }
  return text;
}

/// The help of a list column, as its handler names it.
std::string ColumnTip(Gredit& e, int x, int y) {
  std::unique_ptr<ChannelRoot> root = e.MakeRoot();
  int sub;
  ChannelNode* node = ChannelRowAt(e, *root, y, sub);
  if (!node) return {};
  const int column = (x - e.listOriginX) / 16;
  if (sub >= 0) {
    if (column == 0)
      return e.graff
                 ? "Click to toggle the channel's curve display on and off. Double-click to toggle all the channels "
                   "with the same type."
                 : "Click to toggle whether or not the channel is included in the composite track.";
    if (e.graff && column == 1)
      return "Left-drag to change the channel's scaling. Double-click to auto-zoom the channels of this same type, "
             "with "
             "the same zero level for each. Shift while double-clicking: auto-zoom all displayed channels.";
    if (e.graff && column == 2)
      return "Left-drag to change the channel's zero level. Double-click to auto-zoom the channels of this same type, "
             "with different zero levels for each (allowing more zoom).";
    return {};
  }
  std::vector<uint32_t> columns = {0};
  for (const uint32_t flag : {kChanVisible, kChanColor, kChanLock, kChanEnable})
    if (node->HasFlags(flag)) columns.push_back(flag);
  if (node->HasFlags(e.graff ? kChanDrawnState : kChanIncludedState))
    columns.push_back(e.graff ? kChanDrawnState : kChanIncludedState);
  if (column >= int(columns.size())) return {};
  switch (columns[column]) {
    case 0: return "Click to expose or close this node.";
    case kChanVisible:
      return "Click to toggle the visibility of this tracker, camera, or object in the camera, 3-D, and perspective "
             "views.";
    case kChanLock: return "Toggle the tracker lock on and off.";
    case kChanEnable: return "Toggle the enable on and off. Note: trackers must be unlocked!";
    case kChanDrawnState: return "Toggle the draw controls on and off for all channels on this node.";
    case kChanIncludedState:
      return "Toggle the include-in-composite controls on and off for all channels on this node.";
    default: return {};
  }
}

}  // namespace

std::string GraphTipText(Gredit& editor, int x, int y) {
  if (editor.dragMode) return {};
  if (editor.canvasRect.Holds(x, y, editor.clientH))
    return editor.graff ? CurveKeyTip(editor, x, y) : TrackKeyTip(editor, x, y);
  if (editor.listRect.Holds(x, y, editor.clientH)) return ColumnTip(editor, x, y);
  if (editor.timeWidgetRect.Holds(x, y, editor.clientH))
    return "Toggle the time bar between slider and scrollbar modes.";
  for (int bar = 0; bar < 3; ++bar)
    if (editor.toolbarRect[bar].Holds(x, y, editor.clientH)) {
      const std::vector<GraphButton> buttons = GraphToolbar(editor, bar);
      const int index = (x - editor.toolbarRect[bar].left) / 32;
      if (index >= 0 && index < int(buttons.size())) return buttons[index].tip;
    }
  return {};
}
