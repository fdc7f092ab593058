// The mouse in a graph editor: the zone under the pointer picks a handler; a press that starts a drag stores its mode,
// and every later message goes to that drag until its button comes up (kept) or a right press or the loss of the
// capture takes it back. Key edits are one undo transaction from the press to the release; a live drag reverts to a
// mark at every move and applies the whole gesture afresh.
#include <algorithm>
#include <cmath>

#include "core/base/log.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/tracker_access.h"
#include "ui/graph/gredit_mouse_internal.h"
#include "ui/graph/gredit_window.h"
#include "ui/window/main_window.h"
#include "widgets/cursors.h"

using namespace gredit_mouse;

namespace {

constexpr int kThreshold = 4;

// Wheel delta short of a notch, carried over between wheel messages; one for all graph editors.
int greditWheelRemainder = 0;

bool HidesCursor(int mode) {
  return mode == kDragChannelScale || mode == kDragChannelOffset || mode == kDragZoomPan ||
         (mode >= kDragSelectKeys && mode <= kDragDeleteKeys) || mode == kDragZoomRect ||
         (mode >= kDragTrackSelectKeys && mode <= kDragTrackDelete);
}

}  // namespace

namespace gredit_mouse {

void StopAutoScroll(Gredit& e) {
  if (e.autoScrollTimer && e.hwnd) KillTimer(e.hwnd, kAutoScrollTimer);
  e.autoScrollTimer = 0;
}

bool Moved(const Gredit& e, int x, int y) {
  return std::abs(x - e.pressX) > kThreshold || std::abs(y - e.pressY) > kThreshold;
}

void StartDrag(Gredit& e, int mode, int x, int y, bool hideCursor) {
  e.dragMode = mode;
  e.pressX = e.dragX = x;
  e.pressY = e.dragY = y;
  e.dragCursorPt = {x, y};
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

void TimeShiftDrag(Gredit& e, ChannelNode& root, int x, unsigned keys, bool release, bool wholeGroups,
                   const std::function<void()>& selectAtClick) {
  if (release) {
    if (!e.dragMoved) selectAtClick();
    Db(e.scene).Accept(e.dragMoved ? "Time-shift keys" : "Select keys");
    ShowStatus("");
    return;
  }
  if (!e.dragMoved) return;
  const int shift = Nearest((x - e.pressX) / e.timeScale);
  if (shift != 0) ShiftSelectedKeys(e, root, shift, keys & kKeyControl, wholeGroups);
}

void AddAndSelectKeys(Gredit& e, ChannelKeysList& frames, unsigned keys) {
  SampleKeys(frames);
  WriteKeys(frames);
  if (!(keys & kKeyShift)) ClearSelectedKeys(e.scene);
  SelectKeys(e, frames, kKeyShift, false);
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
    if (Trackers(e.scene).GetTkObject(item) != Focus(e.scene).ActiveObject()) continue;
    if (std::ranges::find(trackers, item) == trackers.end()) trackers.push_back(item);
  }
  Trackers(e.scene).ClearTkSelection();
  for (const int t : trackers) Trackers(e.scene).SetTkSelected(t, true);
}

}  // namespace gredit_mouse

namespace {

// Drags.

void HandleDrag(Gredit& e, UINT message, WPARAM wParam, int x, int y) {
  // The scrub's auto-scroll runs on its timer while the pointer rests beyond the canvas.
  if (message == WM_TIMER) {
    if (wParam == kAutoScrollTimer && e.dragMode == kDragScrub) AutoScrollStep(e, x);
    return;
  }
  MrvI& scene = e.scene;
  Scene& db = Db(scene);
  const int mode = e.dragMode;
  const bool cancel = message == WM_RBUTTONDOWN || message == WM_CAPTURECHANGED;
  if (mode == kDragTimeScrub) {
    if (cancel) {
      e.dragMode = kDragNone;
      e.scrub.CancelScrub();
    } else if (message == WM_MOUSEMOVE) {
      e.scrub.ScrubTo(wParam, {x, y});
    } else if (message == WM_MBUTTONUP) {
      e.dragMode = kDragNone;
      e.scrub.EndScrub();
    }
    return;
  }
  const bool keyDrag =
      (mode >= kDragSelectKeys && mode <= kDragZoomRect) || (mode >= kDragTrackSelectKeys && mode <= kDragTrackerRows);
  if (cancel) {
    if (keyDrag && mode != kDragZoomRect && db.IsHolding()) db.Cancel();
    if (mode == kDragTrackerRows) Trackers(scene).RebuildTkSelection();
    if (mode == kDragZoomPan || mode == kDragTimePan || mode == kDragTimePanRows || mode == kDragZoomToolPan) {
      e.timeScale = e.savedScale;
      e.timeOffset = e.savedOffset;
      if (mode == kDragTimePanRows) e.yOffset = e.savedB;
      if (mode == kDragZoomToolPan) ShiftChannelGroups(e, -e.savedB);
      if (mode == kDragZoomPan) ReturnCursor(e);
    }
    if (mode == kDragListScroll) e.xOffset = e.savedA, e.yOffset = e.savedB;
    if (mode == kDragScrub || mode == kDragTimeMarker) {
      Focus(scene).SetFrame(e.dragFrame);
      ShowStatus("");
    }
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
        ShowChannelRange(e, *node, e.dragSub);
      }
      ReturnCursor(e);
    }
    if (mode == kDragRowSelect) {
      if (db.IsHolding()) db.Cancel();
      Trackers(scene).RebuildTkSelection();
    }
    if (mode == kDragListThumb) e.yOffset = e.savedB;
    if (mode == kDragGutter || mode == kDragNumZoneSplit) e.gutterX = e.savedA, e.numZoneWid = e.savedB;
    EndDrag(e, HidesCursor(mode));
    return;
  }
  const bool release = message == WM_LBUTTONUP || message == WM_MBUTTONUP || message == WM_RBUTTONUP;
  if (message != WM_MOUSEMOVE && !release) return;
  // These drags belong to the left button: another button's release leaves them running.
  const bool leftOnly = mode == kDragRowSelect || mode == kDragChannelScale || mode == kDragChannelOffset ||
                        mode == kDragTimeMarker || mode == kDragIsolate || mode == kDragZoomRect;
  if (release && leftOnly && message != WM_LBUTTONUP) return;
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
        db.Accept("Isolate trackers");
        EndDrag(e, false);
        // The views flash the trackers the drag left selected.
        std::vector<int> isolated;
        for (const int t : Trackers(scene).SelectedTrackers())
          if (Trackers(scene).GetTkObject(t) == Focus(scene).ActiveObject()) isolated.push_back(t);
        if (!isolated.empty()) {
          WindowState(scene).flashTrackers = std::move(isolated);
          FlashTrackers(scene);
        }
        Redraw(e);
        return;
      }
      db.Cancel();
      db.Begin();
      IsolateAt(e, x, y);
      Redraw(e);
      return;
    case kDragZoomRect:
      if (release) {
        // The zoom takes the rectangle on screen, whose far corner stays where the last move beyond the threshold
        // left it.
        if (e.dragMoved) ZoomToRect(e, e.dragX, e.dragY);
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
        if (message == WM_MBUTTONUP) return;
        const bool moved = e.dragMoved;
        if (moved) ReturnCursor(e);
        EndDrag(e, true);
        if (!moved) e.ContextMenu(e.hwnd, true, POINT{x, y});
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
      if (mode == kDragTimePanRows) {
        std::unique_ptr<ChannelRoot> root = e.MakeRoot();
        e.yOffset = ClampListOffset(e, *root, e.savedB + y - e.pressY);
      }
      Redraw(e);
      WrapDragCursor(e, x, y, true, mode == kDragTimePanRows);
      return;
    case kDragZoomToolPan:
      if (release) {
        if (message == WM_MBUTTONUP) EndDrag(e, false);
        return;
      }
      ZoomToolPanDrag(e, x, y);
      return;
    case kDragListScroll: {
      if (release) {
        if (message == WM_MBUTTONUP) EndDrag(e, false);
        return;
      }
      std::unique_ptr<ChannelRoot> root = e.MakeRoot();
      e.xOffset = std::min(e.savedA + x - e.pressX, 0);
      e.yOffset = ClampListOffset(e, *root, e.savedB + y - e.pressY);
      Redraw(e);
      WrapDragCursor(e, x, y, false, true);
      return;
    }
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
    case kDragRowSelect: return RowDragSelect(e, x, y, wParam, release);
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
    case kDragNumZoneSplit: {
      if (release) {
        if (message != WM_RBUTTONUP) EndDrag(e, false);
        return;
      }
      const int most = std::max(54, e.clientW - 54);
      if (mode == kDragNumZoneSplit) {
        // The number zone keeps its width; the list's edge and the canvas move.
        e.gutterX = std::clamp(x + e.savedA - e.pressX, std::min(e.numZoneWid + 54, most), most);
      } else if (e.graff && e.show_number_zone) {
        // With the number zone shown, it takes the change.
        const int a = std::clamp(x + e.savedA - e.pressX, 54, most);
        e.numZoneWid = std::clamp(e.savedB + a - e.savedA, 60, 260);
        e.gutterX = e.savedA + (e.numZoneWid - e.savedB);
      } else {
        e.gutterX = std::clamp(x + e.savedA - e.pressX, 54, most);
      }
      Redraw(e);
      return;
    }
    default: return;
  }
}

/// Whether the point is on one of the shown tool button bars.
bool OnToolbar(const Gredit& e, int x, int y) {
  if (e.toolbox_mode != 2) return false;
  for (int bar = 0; bar < 3; ++bar)
    if (e.toolbarRect[bar].Holds(x, y, e.clientH)) return true;
  return false;
}

/// A press on a toolbar button holds it; the command goes to the window when the button is released over it.
void ToolbarPress(Gredit& e, UINT message, int x, int y) {
  if (e.toolbox_mode != 2 || (message != WM_LBUTTONDOWN && message != WM_LBUTTONDBLCLK && message != WM_RBUTTONDOWN))
    return;
  for (int bar = 0; bar < 3; ++bar) {
    if (!e.toolbarRect[bar].Holds(x, y, e.clientH)) continue;
    SyncGraphToolbar(e, bar).HandleMessage(e.hwnd, message == WM_RBUTTONDOWN ? WM_RBUTTONDOWN : WM_LBUTTONDOWN, 0,
                                           MAKELPARAM(x, y));
    return;
  }
}

/// The moves, the release and the loss of capture of a held toolbar button. False when no button is held.
bool ToolbarHeld(Gredit& e, UINT message, WPARAM wParam, int x, int y) {
  for (int bar = 0; bar < 3; ++bar) {
    if (!e.toolbars[bar].Pressing()) continue;
    if (message == WM_MOUSEMOVE || message == WM_LBUTTONUP || message == WM_RBUTTONUP || message == WM_CAPTURECHANGED)
      SyncGraphToolbar(e, bar).HandleMessage(e.hwnd, message, wParam, MAKELPARAM(x, y));
    return true;
  }
  return false;
}

}  // namespace
namespace {

/// The list's scroll bar: a left or middle press on the thumb drags it, one above or below it pages the list; a
/// double-click centres the list on the clicked place, and a right press scrolls it back to the top.
bool ListScrollBarHandler(Gredit& e, UINT message, int x, int y) {
  if (message == WM_RBUTTONDOWN) {
    e.yOffset = 0;
    Redraw(e);
    return false;
  }
  const int yGL = ToGL(e, y);
  const bool onThumb = yGL >= e.thumbRect[1] && yGL < e.thumbRect[3];
  if (message != WM_LBUTTONDBLCLK && onThumb) {
    StartDrag(e, kDragListThumb, x, y, false);
    e.savedB = e.yOffset;
    return false;
  }
  std::unique_ptr<ChannelRoot> root = e.MakeRoot();
  const int visible = e.scrollRect.Height() / kRowHeight;
  if (message == WM_LBUTTONDBLCLK) {
    const int rows = root->endRow, height = std::max(1, e.scrollRect.Height());
    const int fromTop = y - (e.clientH - 1 - e.scrollRect.top);
    const int p = Nearest(double(rows) * kRowHeight / height * fromTop - visible * kRowHeight / 2.0);
    e.yOffset = p < 0 ? 0 : ClampListOffset(e, *root, -p);
  } else {
    e.yOffset = ClampListOffset(e, *root, e.yOffset + (yGL >= e.thumbRect[3] ? 1 : -1) * visible * kRowHeight);
  }
  Redraw(e);
  return false;
}

/// The strip that folds the tool buttons and the time bar away: a left press shows both or the time bar only, a
/// right press the time bar or nothing. Folded away, it shows the up-down sizing cursor.
bool ToolboxHandler(Gredit& e, UINT message) {
  if (message == WM_SETCURSOR) return e.toolbox_mode == 0 ? (SetCursor(LoadAppCursor(IDC_SIZENS)), true) : false;
  if (message == WM_RBUTTONDOWN)
    e.toolbox_mode = e.toolbox_mode == 0 ? 1 : 0;
  else if (message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK)
    e.toolbox_mode = e.toolbox_mode == 2 ? 1 : 2;
  else
    return false;  // the middle button folds nothing
  RedrawWindow(e.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  Redraw(e);
  return false;
}

/// A splitter: the left-right sizing cursor, and a left or middle press starts its drag.
bool SplitHandler(Gredit& e, int mode, UINT message, int x, int y) {
  if (message == WM_SETCURSOR) return SetCursor(LoadAppCursor(IDC_SIZEWE)), true;
  if (message == WM_LBUTTONDOWN || message == WM_MBUTTONDOWN) {
    StartDrag(e, mode, x, y, false);
    e.savedA = e.gutterX;
    e.savedB = e.numZoneWid;
  }
  return false;
}
/// Between the list or number zone and the canvas.
bool GutterSplitHandler(Gredit& e, UINT message, int x, int y) { return SplitHandler(e, kDragGutter, message, x, y); }
/// Between the list and the number zone.
bool NumZoneSplitHandler(Gredit& e, UINT message, int x, int y) {
  return SplitHandler(e, kDragNumZoneSplit, message, x, y);
}

constexpr UINT_PTR kScrollHoverTimer = 2;

/// The scroll thumb lights while the pointer is over it: a move into it lights it and starts a timer, and a move out
/// of it, or a tick while the pointer is elsewhere and the thumb is not dragged, puts it out and stops the timer.
void FollowScrollHover(Gredit& e, UINT message, WPARAM wParam, int x, int y) {
  const bool tick = message == WM_TIMER && wParam == kScrollHoverTimer;
  if (message != WM_MOUSEMOVE && !tick) return;
  const int yGL = ToGL(e, y);
  const bool over = e.scrollRect.Holds(x, y, e.clientH) && yGL >= e.thumbRect[1] && yGL < e.thumbRect[3];
  if (over && !e.scrollHover && message == WM_MOUSEMOVE) {
    e.scrollHover = 1;
    if (e.hwnd) SetTimer(e.hwnd, kScrollHoverTimer, 100);
    Redraw(e);
  } else if (!over && e.scrollHover && e.dragMode != kDragListThumb) {
    e.scrollHover = 0;
    if (e.hwnd) KillTimer(e.hwnd, kScrollHoverTimer);
    Redraw(e);
  }
}

}  // namespace

bool DispatchMouse(Gredit& e, UINT message, WPARAM wParam, int x, int y) {
  FollowScrollHover(e, message, wParam, x, y);
  if (e.dragMode) {
    // Every message of a drag, its cursor and timer messages too, belongs to the drag's handler.
    HandleDrag(e, message, wParam, x, y);
    return false;
  }
  if (message != WM_SETCURSOR && ToolbarHeld(e, message, wParam, x, y)) return false;
  const bool press = message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK || message == WM_RBUTTONDOWN ||
                     message == WM_MBUTTONDOWN;
  if (message == WM_MBUTTONDOWN && (wParam & MK_CONTROL)) {
    e.dragMode = kDragTimeScrub;
    e.scrub.BeginScrub(e.scene, e.hwnd, Focus(e.scene).ActiveObject(), wParam & 0xFF, {x, y});
    return false;
  }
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
      e.dragFrame = Focus(e.scene).CurrentFrame();
      StartDrag(e, kDragScrub, x, y, false);
      Redraw(e);
      return false;
    }
    if (message == WM_MBUTTONDOWN && e.graff && e.canvas_mode == kToolZoom) {
      ZoomToolMiddlePress(e, x, y);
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
      e.ContextMenu(e.hwnd, false, POINT{x, y});
    } else if (message == WM_LBUTTONDBLCLK) {
      std::unique_ptr<ChannelRoot> root = e.MakeRoot();
      int sub;
      if (ChannelNode* node = ChannelRowAt(e, *root, y, sub); node && sub >= 0)
        OpenSetKeyValue(e, node->serial, sub, Focus(e.scene).CurrentFrame());
    }
    return false;
  }
  if (e.scrollRect.Holds(x, y, e.clientH) && press) return ListScrollBarHandler(e, message, x, y);
  // Below the canvas the middle button pans time, over the folding strip and the tool buttons as over the time bar.
  if (message == WM_MBUTTONDOWN && (e.toolboxRect.Holds(x, y, e.clientH) || OnToolbar(e, x, y))) {
    CanvasOtherButtons(e, message, x, y);
    return false;
  }
  if (e.toolboxRect.Holds(x, y, e.clientH) && (press || message == WM_SETCURSOR)) return ToolboxHandler(e, message);
  if (e.timeBarRect.Holds(x, y, e.clientH) && !e.show_time_slider) {
    if (message == WM_SETCURSOR)
      return SetCursor(LoadAppCursor(NearScrollerMarker(e, x) ? IDC_SIZEWE : IDC_ARROW)), true;
    if (press) TimeBarScrollHandler(e, message, x, y);
    return false;
  }
  if (e.timeBarRect.Holds(x, y, e.clientH) && press) {
    TimeBarSliderHandler(e, message, x, y);
    return false;
  }
  if (e.timeWidgetRect.Holds(x, y, e.clientH) && message == WM_LBUTTONDOWN) {
    TimeWidgetHandler(e);
    return false;
  }
  if (e.gutterSplitRect.Holds(x, y, e.clientH)) return GutterSplitHandler(e, message, x, y);
  if (e.numSplitRect.Holds(x, y, e.clientH)) return NumZoneSplitHandler(e, message, x, y);
  if (press) ToolbarPress(e, message, x, y);
  return false;
}

void WheelStep(Gredit& e, int delta, int x, int /*y*/, bool shift) {
  int& remainder = greditWheelRemainder;
  remainder += delta;
  const int n = remainder / 120;
  const int before = remainder;
  remainder -= n * 120;
  if (x < e.gutterX) {
    e.yOffset = std::min(0, e.yOffset + kRowHeight * n);
    std::unique_ptr<ChannelRoot> root = e.MakeRoot();
    const int visible = (e.scrollRect.top - e.scrollRect.bottom) / kRowHeight;
    e.yOffset = std::max(e.yOffset, -kRowHeight * std::max(0, root->endRow - visible));
    Redraw(e);
    return;
  }
  if (shift) {
    // A window too narrow for a canvas has no width to cap the scale at: it keeps its zoom.
    if (e.canvasRect.Width() <= 0) return;
    const double factor = before > -120 ? std::sqrt(2.0) : 1 / std::sqrt(2.0);
    const int anchor = Nearest(e.XToFrame(x));
    for (int i = 0; i < std::abs(n); ++i) e.timeScale = std::min(e.timeScale * factor, double(e.canvasRect.Width()));
    e.timeOffset = Nearest(anchor * e.timeScale - x + e.canvasRect.left);
    ClampTimeOffset(e);
    Redraw(e);
    return;
  }
  MrvI& scene = e.scene;
  const int current = Focus(scene).CurrentFrame();
  Focus(scene).SetFrame(current + n);
  const int now = Focus(scene).CurrentFrame();
  if (now != current) {
    e.timeOffset = Nearest(now * e.timeScale - Nearest(current * e.timeScale - e.timeOffset + e.canvasRect.left) +
                           e.canvasRect.left);
  } else {
    // At the shot's end the view pans by n frame widths; the current frame lands on a whole pixel.
    const double x0 = current * e.timeScale - e.timeOffset + e.canvasRect.left;
    e.timeOffset = current * e.timeScale + e.canvasRect.left - Nearest(x0 - n * e.timeScale);
  }
  ClampTimeOffset(e);
  ShowFrameStatus(e);
  Redraw(e);
}
