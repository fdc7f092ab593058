// The constrained-points view's mouse and keys, and its context menu, whose commands edit the constraints of the
// clicked tracker, or of every selected one when the click was on a selected tracker.
#include <algorithm>
#include <cmath>

#include "core/language/language.h"
#include "core/platform/ids/constraints_command_ids.h"
#include "core/platform/window.h"
#include "engine/tracking/tracking_services.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/interface_state.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/tracker_access.h"
#include "ui/auxviews/axis_control_widget.h"
#include "ui/viewports/viewport_edit.h"
#include "ui/window/action_ids.h"
#include "ui/window/commands.h"
#include "ui/window/main_window.h"
#include "widgets/cursors.h"
#include "widgets/menus/popup_menu.h"

namespace {

// T looks labels up by their English text, so a label in MakeContextMenuItems has to be spelled
// exactly as it is here. Undo names are not looked up in this table.
const TipTable kMenuTexts{"Clear axis locks",
                          "Clear target point",
                          "Clear except seed",
                          "Clear seed too",
                          "Clear ALL constraints",
                          "Set seed from solved",
                          "Lock selected at solved",
                          "Set distance",
                          "Select all seeds",
                          "Update all locked",
                          "Unsolve tracker(s)",
                          "Seed status",
                          "Peg status",
                          "Far status",
                          "ZWT status",
                          "Sort by Name",
                          "Sort by Error",
                          "Show seeds",
                          "Rescale columns",
                          "Home",
                          "End"};

std::string T(const char* english) { return kMenuTexts.Lookup(english); }

int Flash(MrvI& scene, int tracker) {
  WindowState(scene).flashTrackers = {tracker};
  FlashTrackers(scene);
  return tracker;
}

void ClearAxisLocks(MrvI& scene, int t) {
  // Only the axis lock bits are masked out; the other flags kept in the same field survive, so the
  // value has to be read before it is written.
  Db(scene).Put(Db(scene).Get<int>(TRACKER, t, TRACKER_AXLOCK) & ~TKLOCK_ANY, TRACKER, t, TRACKER_AXLOCK);
}
void Unsolve(MrvI& scene, int t) {
  // The position is zeroed along with the flag, but Solved looks at the flag alone, so a tracker
  // solved exactly at the origin still counts as solved.
  Db(scene).Put(Vector(), TRACKER, t, TRACKER_SOLVE);
  Db(scene).Put(TKSOLVE_NONE, TRACKER, t, TRACKER_ISSOLVED);
}
bool Solved(const MrvI& scene, int t) { return Db(scene).Get<int>(TRACKER, t, TRACKER_ISSOLVED) != 0; }

}  // namespace

void AxisControlView::MousePressEvent(MouseEvent& event) {
  // With the focus here, the arrow keys and Escape reach KeyPressEvent, and losing it later ends a
  // drag through FocusOutEvent.
  SetFocus();
  TraceMouseMessage(window, event.Left() ? WM_LBUTTONDOWN : event.Middle() ? WM_MBUTTONDOWN : WM_RBUTTONDOWN, dragMode);
  // A second button during a drag is ignored, because it would overwrite pressPoint_ and the saved
  // state that the running drag and CancelDrag rely on. The right button never starts a drag.
  if (dragMode != kNoDrag || event.Right()) return;
  MrvI& scene = *SceneClient::scene_;
  const IPoint at = event.pos;
  if (event.Middle()) {
    if (event.Control()) {
      dragMode = kScrub;
      BeginScrub(scene, window, Focus(scene).ActiveObject(), MK_CONTROL | (event.Shift() ? MK_SHIFT : 0), at);
    } else {
      pressPoint_ = at;
      GrabMouse(CursorShape::Move);
      dragMode = kPan;
      savedPan_ = {panX, panY};
    }
    return;
  }
  if (!event.Left()) return;
  // The left side of column i + 1 is the edge that resizes column i, so the last column has no
  // edge to grab. The reach grows with the scale: 2 pixels at scale 1, 4 at scale 2. This test
  // comes before the header and row tests, so an edge can be grabbed at any height.
  for (int i = 0; i + 1 < kAxisColumnCount; ++i)
    if (std::abs(at.x - (panX + columns[size_t(i) + 1].left)) <= int(2 * scale + 0.5)) {
      dragMode = kResize;
      resizeColumn_ = i;
      savedColumns_ = columns;
      pressPoint_ = at;
      GrabMouse(CursorShape::SizeWE);
      return;
    }
  // A header click acts at once and starts no drag: the column at index 1 sorts by name, the one
  // at index 5 by error, and the rest of the header does nothing.
  if (at.y < headerHeight) {
    if (at.x >= panX + columns[1].left && at.x < panX + columns[2].left)
      sortMode = kSortByName;
    else if (at.x >= panX + columns[5].left && at.x < panX + columns[5].left + columns[5].width)
      sortMode = kSortByError;
    else
      return;
    Windows(scene).RedrawAll();
    return;
  }
  const int row = RowAt(at);
  if (row < 0) return;
  const int tracker = CollectRows()[size_t(row)];
  anchorRow_ = row;
  pressPoint_ = at;
  // The selection is recorded before the press changes it, so that a Control drag can toggle
  // against the original state.
  selectionAtPress_ = Trackers(scene).SelectedTrackers();
  // This edit stays open after the handler returns. MouseReleaseEvent accepts it or CancelDrag
  // cancels it, so each way out of kSelect has to close it.
  Db(scene).Begin();
  if (event.Control())
    Trackers(scene).SetTkSelected(tracker, !Trackers(scene).IsTkSelected(tracker));
  else if (event.Shift())
    Trackers(scene).SetTkSelected(tracker, true);
  else {
    Trackers(scene).ClearTkSelection();
    Trackers(scene).SetTkSelected(tracker, true);
  }
  Windows(scene).RedrawAll();
  dragMode = kSelect;
  GrabMouse(CursorShape::Up);
}

void AxisControlView::MouseMoveEvent(MouseEvent& event) {
  MrvI& scene = *SceneClient::scene_;
  TraceMouseMessage(window, WM_MOUSEMOVE, dragMode);
  const IPoint at = event.pos;
  switch (dragMode) {
    case kPan:
      // The pan is worked out from the values saved at the press, not step by step, and is capped
      // at 0 so that the content can't be pulled away from the left or top edge.
      panX = std::min(0, savedPan_.x + at.x - pressPoint_.x);
      panY = std::min(0, savedPan_.y + at.y - pressPoint_.y);
      Windows(scene).RedrawAll();
      // Shifting the press point by the returned offset keeps a cursor wrap from being counted as
      // part of the drag.
      pressPoint_ = pressPoint_ + WrapCursorAtScreenEdge(window, at);
      return;
    case kResize: {
      // Each move starts again from the saved columns, so changes don't add up. With a width of
      // 100, a minimum of 40 and a drag of -80, the width becomes 40, the change is -60, and the
      // later columns move left by 60 rather than 80.
      columns = savedColumns_;
      AxisColumn& column = columns[size_t(resizeColumn_)];
      const int width = std::max(column.minWidth, column.width + at.x - pressPoint_.x);
      const int change = width - column.width;
      column.width = width;
      for (int i = resizeColumn_ + 1; i < kAxisColumnCount; ++i) columns[size_t(i)].left += change;
      Windows(scene).RedrawAll();
      return;
    }
    case kSelect: {
      // A move event at the press point leaves the selection made by the press as it is.
      if (at == pressPoint_) return;
      // Each move rolls back to the selection before the press and builds the new one from there.
      // Dragging back over a Shift range therefore drops the rows that were left, and while the
      // pointer is below the last row the original selection shows.
      Db(scene).Cancel();
      Db(scene).Begin();
      const std::vector<int> rows = CollectRows();
      // panY is zero or negative, so subtracting it adds the scrolled distance. With a 20 pixel
      // header, 16 pixel rows and panY at -40, y = 50 gives 70 / 16, which is row 4.
      const int row = (at.y - headerHeight - panY) / rowHeight;
      if (row >= 0 && row < int(rows.size())) {
        const int tracker = rows[size_t(row)];
        if (event.Control()) {
          // Toggling goes by the selection at the press, so the result for a tracker doesn't
          // depend on how many move events pass over it.
          const bool was =
              std::find(selectionAtPress_.begin(), selectionAtPress_.end(), tracker) != selectionAtPress_.end();
          Trackers(scene).SetTkSelected(tracker, !was);
        } else if (event.Shift()) {
          for (int r = std::min(anchorRow_, row); r <= std::max(anchorRow_, row); ++r)
            Trackers(scene).SetTkSelected(rows[size_t(r)], true);
        } else {
          Trackers(scene).ClearTkSelection();
          Trackers(scene).SetTkSelected(tracker, true);
        }
      }
      Windows(scene).RedrawAll();
      return;
    }
    case kScrub: ScrubTo((event.Control() ? MK_CONTROL : 0) | (event.Shift() ? MK_SHIFT : 0), at); return;
    default: return;
  }
}

void AxisControlView::MouseReleaseEvent(MouseEvent& event) {
  MrvI& scene = *SceneClient::scene_;
  TraceMouseMessage(window, event.Left() ? WM_LBUTTONUP : event.Middle() ? WM_MBUTTONUP : WM_RBUTTONUP, dragMode);
  if (event.Left() && dragMode == kSelect) {
    const std::vector<int> selected = Trackers(scene).SelectedTrackers();
    if (selected.size() == 1) {
      // A negative link means no target point. With one tracker selected, a release to the right
      // of the third column's left side flashes its target instead of the tracker itself.
      const int target = Db(scene).Get<int>(TRACKER, selected[0], TRACKER_LINK);
      Flash(scene, target >= 0 && event.pos.x > panX + columns[2].left ? target : selected[0]);
    }
    // The mode is cleared before the mouse is released, so anything that the release sets off
    // finds no drag to cancel and the edit is still there to accept.
    dragMode = kNoDrag;
    ReleaseMouse();
    Db(scene).Accept("Change selection");
    Windows(scene).RedrawAll();
  } else if (event.Left() && dragMode == kResize) {
    dragMode = kNoDrag;
    ReleaseMouse();
  } else if (event.Middle() && dragMode == kScrub) {
    dragMode = kNoDrag;
    EndScrub();
  } else if (event.Middle() && dragMode == kPan) {
    dragMode = kNoDrag;
    ReleaseMouse();
  }
}

void AxisControlView::MouseWheelEvent(WheelEvent& event) {
  TraceMouseMessage(window, WM_MOUSEWHEEL, dragMode);
  // One remainder for every constrained-points view.
  static int remainder = 0;
  // Small wheel steps are saved up until they make a full 120. Three deltas of 50 give 50, 100 and
  // 150: the third scrolls one row and leaves 30. Division and remainder both round toward zero,
  // so -150 scrolls one row the other way and leaves -30.
  const int total = remainder + event.delta;
  remainder = total % 120;
  panY = std::min(0, panY + (total / 120) * rowHeight);
  event.accepted = true;
  Windows(*SceneClient::scene_).RedrawAll();
}

void AxisControlView::CancelDrag() {
  // The mode is read and cleared in one step, so a nested call finds nothing to cancel. Calling
  // this with no drag running is harmless, as FocusOutEvent does.
  const int mode = std::exchange(dragMode, kNoDrag);
  switch (mode) {
    case kSelect:
      ReleaseMouse();
      Db(*SceneClient::scene_).Cancel();
      Windows(*SceneClient::scene_).RedrawAll();
      break;
    case kResize:
      // Column widths and the pan are view state outside the scene's edits, so they are put back
      // from the copies saved at the press, not by Cancel.
      columns = savedColumns_;
      ReleaseMouse();
      Windows(*SceneClient::scene_).RedrawAll();
      break;
    case kPan:
      panX = savedPan_.x, panY = savedPan_.y;
      ReleaseMouse();
      Windows(*SceneClient::scene_).RedrawAll();
      break;
    case kScrub: CancelScrub(); break;
    default: break;
  }
}

void AxisControlView::KeyPressEvent(KeyEvent& event) {
  // Escape only lets go of the mouse: the drag ends at the next release over the view, or is undone when the
  // focus leaves it.
  if (event.key == VK_ESCAPE && HasCapture() && dragMode != kNoDrag) {
    TraceMouseMessage(window, WM_KEYDOWN, dragMode);
    ReleaseMouse();
    event.accepted = true;
    return;
  }
  if (event.key == VK_UP || event.key == VK_DOWN) {
    event.accepted = true;
    StepSelection(event.key == VK_DOWN);
  }
}

void AxisControlView::StepSelection(bool down) {
  MrvI& scene = *SceneClient::scene_;
  const std::vector<int> rows = CollectRows();
  // With no rows to step through, the key falls back to the general next or previous tracker
  // command.
  if (rows.empty()) return Action(scene, down ? IDK_NEXT_TRACKER : IDK_PREVIOUS_TRACKER, 1);
  const std::vector<int> selected = Trackers(scene).SelectedTrackers();
  // With several trackers selected, the step starts from the first of them, and only the new one
  // stays selected.
  const int current = selected.empty() ? -1 : selected.front();
  const auto at = std::find(rows.begin(), rows.end(), current);
  const bool listed = at != rows.end();
  const int row = int(at - rows.begin()), last = int(rows.size()) - 1;
  // Steps wrap around. With 5 rows, down from row 4 gives 0 and up from row 0 gives 4. If the
  // current tracker isn't listed, row equals 5 and must not be used as an index; down then goes to
  // 0 and up to 4.
  const int next = down ? (!listed || row == last ? 0 : row + 1) : (!listed || row == 0 ? last : row - 1);
  Db(scene).Begin();
  if (selected.size() > 1) Trackers(scene).ClearTkSelection();
  if (current >= 0) Trackers(scene).SetTkSelected(current, false);
  Trackers(scene).SetTkSelected(rows[size_t(next)], true);
  Db(scene).Accept(down ? "Next constrained point" : "Prior constrained point");
  EnsureRowVisible(next);
  Flash(scene, rows[size_t(next)]);
  Windows(scene).RedrawAll();
}

void AxisControlView::FocusOutEvent() { CancelDrag(); }

void AxisControlView::ContextMenuEvent(ShowMenuEvent& event) {
  ContextMenu().SetItems(GetActions(event.pos));
  ContextMenu().Show();
}

MenuItems AxisControlView::GetActions(IPoint pos) {
  // A click outside the rows passes -1, which leaves the command list empty and disables the
  // commands that need a tracker.
  return MakeContextMenuItems(RowAt(pos) >= 0 ? CollectRows()[size_t(RowAt(pos))] : -1);
}

void AxisControlView::EnsureRowVisible(int row) {
  // Works in content pixels and scrolls by the least amount that shows the row. With 20 pixel
  // rows, a page of 100 and panY at 0, row 7 spans 140 to 160, so panY becomes -60; a row already
  // in full view changes nothing.
  const int p = -panY, h = rowHeight, page = VisibleSize(), top = row * h;
  if (top < p)
    panY = -top;
  else if (top + h > p + page)
    panY = -(top + h - page);
}

MenuItems AxisControlView::MakeContextMenuItems(int tracker) {
  MrvI& scene = *SceneClient::scene_;
  const std::vector<int> rows = CollectRows();
  std::vector<int> list;
  // When the clicked tracker isn't selected, the command works on it alone and moves the selection
  // to it. A click on a selected tracker takes the whole selection and leaves it unchanged.
  bool reselect = true;
  if (tracker >= 0 && Trackers(scene).IsTkSelected(tracker)) {
    list = Trackers(scene).SelectedTrackers();
    reselect = false;
  } else if (tracker >= 0) {
    list = {tracker};
  }
  // Each flag is true if at least one tracker in the list has the property. It sets the check mark
  // or enabled state, and for the status commands it also decides which way they switch.
  bool seed = false, peg = false, far = false, locked = false, zwt = false, solved = false, linked = false;
  for (const int t : list) {
    const int locks = Db(scene).Get<int>(TRACKER, t, TRACKER_AXLOCK);
    seed |= Db(scene).Get<int>(TRACKER, t, TRACKER_ISSEED) != 0;
    peg |= (locks & TKLOCK_PEGGED) != 0;
    far |= IsFarTracker(scene, t);
    locked |= (locks & TKLOCK_ANY) != 0;
    zwt |= Trackers(scene).IsTkZWT(t);
    solved |= Solved(scene, t);
    linked |= Db(scene).Get<int>(TRACKER, t, TRACKER_LINK) >= 0;
  }
  const bool anyTrackers = Trackers(scene).ObjTrackerCount(Focus(scene).ActiveObject()) != 0;
  const bool empty = list.empty();

  // A command on the list: the clicked tracker alone ends up selected; on the selection, it stays as it was.
  const auto listCommand = [this, list, reselect](const char* undo, auto work) {
    // The action runs after this function has returned, so the list is captured by value. The undo
    // name is kept as a bare pointer and has to outlive the menu, as a string literal does.
    return [this, list, reselect, undo, work] {
      MrvI& scene = *SceneClient::scene_;
      Db(scene).Begin();
      // When reselecting, only trackers for which the work returns true are selected again, so a
      // command that skips its tracker leaves nothing selected.
      if (reselect) Trackers(scene).ClearTkSelection();
      for (const int t : list)
        if (work(scene, t) && reselect) Trackers(scene).SetTkSelected(t, true);
      Db(scene).Accept(list.empty() ? "Clear selection" : undo);
      Windows(scene).RedrawAll();
    };
  };
  // Adapts work that returns nothing to listCommand, which needs a result: each tracker counts as
  // changed.
  const auto always = [](auto work) {
    return [work](MrvI& scene, int t) {
      work(scene, t);
      return true;
    };
  };
  const auto objectCommand = [this](const char* undo, auto work) {
    return [this, undo, work] {
      MrvI& scene = *SceneClient::scene_;
      Db(scene).Begin();
      work(scene);
      Db(scene).Accept(undo);
      Windows(scene).RedrawAll();
    };
  };
  // These commands change only this view, so they open no edit and repaint just this view.
  const auto viewCommand = [this](auto work) {
    return [this, work] {
      work();
      Repaint();
    };
  };
  const auto item = [](const char* text, int id, std::function<void()> action, bool enabled = true,
                       bool checked = false) {
    return MenuItem(T(text), std::move(action), id).Enabled(enabled).Checked(checked);
  };

  // Home and End are tested by really scrolling and comparing. panY has to be restored after each
  // trial, or merely opening the menu would move the view and the second trial would start from
  // the wrong place.
  const int oldPanY = panY;
  EnsureRowVisible(0);
  const bool homeMoves = panY != oldPanY;
  panY = oldPanY;
  bool endMoves = false;
  if (!rows.empty()) {
    EnsureRowVisible(int(rows.size()) - 1);
    endMoves = panY != oldPanY;
    panY = oldPanY;
  }

  MenuItems items{
      item("Clear axis locks", IDM_AXC_LOCK, listCommand("Clear axis locks", always(ClearAxisLocks)), !empty, locked),
      item("Clear target point", IDM_AXC_CLEARTARG,
           listCommand("Clear target", always([](MrvI& s, int t) { Db(s).Put(-1, TRACKER, t, TRACKER_LINK); })), !empty,
           linked),
      item("Clear except seed", IDM_AXC_CLEAR, listCommand("Clear except seed", always([](MrvI& s, int t) {
                                                             // The seed position, the seed flag and
                                                             // TRACKER_WANTFAR are not written here, so they stay
                                                             // as they were.
                                                             ClearAxisLocks(s, t);
                                                             Db(s).Put(0, TRACKER, t, TRACKER_POLAR);
                                                             Db(s).Put(-1, TRACKER, t, TRACKER_LINK);
                                                             Db(s).Put(0.0, TRACKER, t, TRACKER_DIST);
                                                           })),
           !empty),
      item("Clear seed too", IDM_AXC_CLEARWSEED,
           listCommand("Clear including seed", always([](MrvI& s, int t) {
                         ClearAxisLocks(s, t);
                         Db(s).Put(0, TRACKER, t, TRACKER_POLAR);
                         Db(s).Put(-1, TRACKER, t, TRACKER_LINK);
                         Db(s).Put(0.0, TRACKER, t, TRACKER_DIST);
                         Db(s).Put(Vector(), TRACKER, t, TRACKER_SEED);
                         Db(s).Put(0, TRACKER, t, TRACKER_ISSEED);
                         // The lock field is read again because ClearAxisLocks has just rewritten
                         // it; a value read earlier would bring the axis locks back.
                         Db(s).Put(Db(s).Get<int>(TRACKER, t, TRACKER_AXLOCK) & ~TKLOCK_PEGGED, TRACKER, t,
                                   TRACKER_AXLOCK);
                       })),
           !empty),
      item("Clear ALL constraints", IDM_AXC_CLEARALL,
           objectCommand("Clear ALL constraints",
                         [](MrvI& s) {
                           for (const int t : Trackers(s).ObjTrackers(Focus(s).ActiveObject())) {
                             const int locks = Db(s).Get<int>(TRACKER, t, TRACKER_AXLOCK);
                             // Each field is tested first, so trackers that have no constraints
                             // are not written to. This runs over all trackers of the active
                             // object, not just the list.
                             if (locks & TKLOCK_ANY) ClearAxisLocks(s, t);
                             if (Db(s).Get<int>(TRACKER, t, TRACKER_POLAR)) Db(s).Put(0, TRACKER, t, TRACKER_POLAR);
                             if (Db(s).Get<int>(TRACKER, t, TRACKER_LINK) >= 0) Db(s).Put(-1, TRACKER, t, TRACKER_LINK);
                             if (Db(s).Get<double>(TRACKER, t, TRACKER_DIST) != 0)
                               Db(s).Put(0.0, TRACKER, t, TRACKER_DIST);
                             if (Length(Db(s).Get<Vector>(TRACKER, t, TRACKER_SEED)) != 0)
                               Db(s).Put(Vector(), TRACKER, t, TRACKER_SEED);
                             if (Db(s).Get<int>(TRACKER, t, TRACKER_ISSEED)) Db(s).Put(0, TRACKER, t, TRACKER_ISSEED);
                             if (Db(s).Get<int>(TRACKER, t, TRACKER_AXLOCK) & TKLOCK_PEGGED)
                               Db(s).Put(Db(s).Get<int>(TRACKER, t, TRACKER_AXLOCK) & ~TKLOCK_PEGGED, TRACKER, t,
                                         TRACKER_AXLOCK);
                           }
                           Trackers(s).ClearTkSelection();
                         }),
           anyTrackers),
      item(
          "Set seed from solved", IDM_AXC_UPDSEED,
          [this, run = listCommand("Set seed from solved",
                                   [](MrvI& s, int t) {
                                     // Unsolved trackers and those linked to a target are skipped.
                                     // Returning false also keeps them out of the new selection.
                                     if (!Solved(s, t) || Db(s).Get<int>(TRACKER, t, TRACKER_LINK) >= 0) return false;
                                     Db(s).Put(Db(s).Get<Vector>(TRACKER, t, TRACKER_SOLVE), TRACKER, t, TRACKER_SEED);
                                     Db(s).Put(1, TRACKER, t, TRACKER_ISSEED);
                                     return true;
                                   })] {
            run();
            // The switch is view state set after the edit has been accepted, so it isn't part of
            // that edit.
            showSeeds = true;
          },
          !empty, seed),
      item(
          "Lock selected at solved", IDM_AXC_LOCKSELSLV,
          [this, list, reselect] {
            MrvI& scene = *SceneClient::scene_;
            Db(scene).Begin();
            // A click on empty space leaves the list empty, and the command then takes the
            // selection as it is when it runs. That is why the item is enabled by anyTrackers and
            // not by a filled list.
            const std::vector<int> trackers = list.empty() ? Trackers(scene).SelectedTrackers() : list;
            if (!list.empty() && reselect) Trackers(scene).ClearTkSelection();
            for (const int t : trackers) {
              if (!Solved(scene, t) || Db(scene).Get<int>(TRACKER, t, TRACKER_LINK) >= 0) continue;
              Db(scene).Put(Db(scene).Get<Vector>(TRACKER, t, TRACKER_SOLVE), TRACKER, t, TRACKER_SEED);
              // Existing axis locks are replaced by a lock on all three axes, while other flags in
              // the field are kept. Unlike "Set seed from solved", this doesn't set the seed flag.
              Db(scene).Put((Db(scene).Get<int>(TRACKER, t, TRACKER_AXLOCK) & ~TKLOCK_ANY) | TKLOCK_XYZ, TRACKER, t,
                            TRACKER_AXLOCK);
              if (!list.empty() && reselect) Trackers(scene).SetTkSelected(t, true);
            }
            Db(scene).Accept("Lock selected at solved");
            Windows(scene).RedrawAll();
          },
          anyTrackers),
      item("Set distance", IDM_AXC_SETDIST,
           listCommand("Set distance",
                       [](MrvI& s, int t) {
                         // This updates a distance that is already set; a tracker whose distance
                         // is 0 is skipped. Both ends have to be solved: positions (0, 0, 0) and
                         // (3, 4, 0) store 5.
                         const int g = Db(s).Get<int>(TRACKER, t, TRACKER_LINK);
                         if (g < 0 || !Solved(s, t) || !Solved(s, g) ||
                             Db(s).Get<double>(TRACKER, t, TRACKER_DIST) == 0)
                           return false;
                         Db(s).Put(Length(Db(s).Get<Vector>(TRACKER, t, TRACKER_SOLVE) -
                                          Db(s).Get<Vector>(TRACKER, g, TRACKER_SOLVE)),
                                   TRACKER, t, TRACKER_DIST);
                         return true;
                       }),
           !empty),
      item(
          "Select all seeds", IDM_AXC_SELALLSEEDS,
          [this, run = objectCommand("Select all seeds",
                                     [](MrvI& s) {
                                       Trackers(s).ClearTkSelection();
                                       for (const int t : Trackers(s).ObjTrackers(Focus(s).ActiveObject()))
                                         if (Db(s).Get<int>(TRACKER, t, TRACKER_ISSEED))
                                           Trackers(s).SetTkSelected(t, true);
                                     })] {
            run();
            showSeeds = true;
          },
          anyTrackers),
      item("Update all locked", IDM_AXC_UPDLOCKED,
           objectCommand("Update all locked",
                         [](MrvI& s) {
                           // The selection is emptied first and then filled with the trackers
                           // whose seed was updated, so it shows what the command touched.
                           Trackers(s).ClearTkSelection();
                           for (const int t : Trackers(s).ObjTrackers(Focus(s).ActiveObject())) {
                             if (!(Db(s).Get<int>(TRACKER, t, TRACKER_AXLOCK) & TKLOCK_ANY) ||
                                 Db(s).Get<int>(TRACKER, t, TRACKER_LINK) >= 0 || !Solved(s, t))
                               continue;
                             Db(s).Put(Db(s).Get<Vector>(TRACKER, t, TRACKER_SOLVE), TRACKER, t, TRACKER_SEED);
                             Trackers(s).SetTkSelected(t, true);
                           }
                         }),
           anyTrackers),
      item("Unsolve tracker(s)", IDM_AXC_UNSOLVE, listCommand("Unsolve trackers", always(Unsolve)), !empty, solved),
      item("Seed status", IDM_AXC_SEED, listCommand("Change seed status", always([seed](MrvI& s, int t) {
                                                      // The new value is the same for the whole list, not
                                                      // a toggle per tracker. If one of three trackers is
                                                      // a seed, all three are switched off; running it
                                                      // from a fresh menu then switches all three on.
                                                      Db(s).Put(seed ? 0 : 1, TRACKER, t, TRACKER_ISSEED);
                                                    })),
           !empty, seed),
      item("Peg status", IDM_AXC_PEG,
           listCommand("Change peg status", always([peg](MrvI& s, int t) {
                         const int locks = Db(s).Get<int>(TRACKER, t, TRACKER_AXLOCK) & ~TKLOCK_PEGGED;
                         // The peg bit is masked out first and then added back only when switching
                         // on, so the other lock flags pass through unchanged.
                         Db(s).Put(peg ? locks : locks | TKLOCK_PEGGED, TRACKER, t, TRACKER_AXLOCK);
                       })),
           !empty, peg),
      item("Far status", IDM_AXC_FAR, listCommand("Change far status", always([far](MrvI& s, int t) {
                                                    // The value is fixed when the menu is built. If a
                                                    // tracker and its opposite are both in the list, the
                                                    // pair is written twice with the same value instead
                                                    // of being switched back.
                                                    const int value = far ? 0 : 1;
                                                    Db(s).Put(value, TRACKER, t, TRACKER_WANTFAR);
                                                    // An existing solution is dropped when the far
                                                    // status is set, on the opposite tracker too. This
                                                    // has to come before the ZWT solve below, whose
                                                    // result it would otherwise erase.
                                                    if (Solved(s, t)) Unsolve(s, t);
                                                    if (const int o = Trackers(s).GetTkOpposite(t); o >= 0) {
                                                      Db(s).Put(value, TRACKER, o, TRACKER_WANTFAR);
                                                      if (Solved(s, o)) Unsolve(s, o);
                                                    }
                                                    if (Trackers(s).IsTkZWT(t) && UiState(s).enable_zwt_calc > 0)
                                                      SolveTrackerZWT(s, t);
                                                  })),
           !empty, far),
      item("ZWT status", IDM_AXC_ZWT, listCommand("Change ZWT status", always([zwt](MrvI& s, int t) {
                                                    const int value = zwt ? 0 : 1;
                                                    // A tracker that already has the value is left
                                                    // alone. That includes one just written as the
                                                    // opposite of an earlier tracker in the list, so
                                                    // such a pair is solved only once.
                                                    if (Db(s).Get<int>(TRACKER, t, TRACKER_ISZWT) == value) return;
                                                    Db(s).Put(value, TRACKER, t, TRACKER_ISZWT);
                                                    if (const int o = Trackers(s).GetTkOpposite(t); o >= 0)
                                                      Db(s).Put(value, TRACKER, o, TRACKER_ISZWT);
                                                    // Switching it on solves the tracker at once, whatever the
                                                    // automatic setting.
                                                    if (value) SolveTrackerZWT(s, t);
                                                  })),
           !empty, zwt),
      {},
      item("Sort by Name", IDM_AXC_SORTNAME, viewCommand([this] { sortMode = kSortByName; }), true,
           sortMode == kSortByName),
      item("Sort by Error", IDM_AXC_SORTERR, viewCommand([this] { sortMode = kSortByError; }), true,
           sortMode == kSortByError),
      item("Show seeds", IDM_AXC_SHOWSEEDS, viewCommand([this] { showSeeds = !showSeeds; }), true, showSeeds),
      item("Rescale columns", IDM_AXC_RESCALE, viewCommand([this] {
             const int available = ClientRect().Width() - int(scale * 8.0f + 0.5f);
             const int total = columns.back().left + columns.back().width;
             // Widths scale to fill the client area less a margin: 600 available over a total of
             // 400 gives 1.5, so a width of 50 becomes 75. The total is raised to at least 1 to
             // avoid dividing by zero. Minimum widths still apply, so in a narrow view the columns
             // can stay wider than the space.
             const double factor = std::min(1000.0, double(available) / std::max(total, 1));
             for (AxisColumn& column : columns)
               column.width = std::max(column.minWidth, int(std::lround(factor * column.width)));
             // The first column's offset is saved before PlaceColumns sets the positions anew,
             // then added to every column.
             const int first = columns[0].left;
             PlaceColumns();
             for (AxisColumn& column : columns) column.left += first;
           })),
      item("Home", IDM_AXC_HOME, viewCommand([this] { EnsureRowVisible(0); }), homeMoves),
      item("End", IDM_AXC_END, viewCommand([this, n = int(rows.size())] {
             if (n > 0) EnsureRowVisible(n - 1);
           }),
           endMoves),
  };
  return items;
}
