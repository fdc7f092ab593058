// The drags of tracks mode on the canvas: selecting, sliding, adding and deleting keys of the track rows.
#include <algorithm>
#include <cmath>

#include "core/base/log.h"
#include "core/platform/input.h"
#include "core/platform/window.h"
#include "core/prefs/prefs.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/scene_db.h"
#include "scene/items/tracker_access.h"
#include "ui/graph/graph_curves.h"
#include "ui/graph/gredit.h"
#include "ui/graph/gredit_mouse_internal.h"
#include "ui/graph/key_sets.h"
#include "ui/graph/track_rows.h"

namespace gredit_mouse {

/// Track rows: a rectangle in canvas pixels, y down from the canvas top.
void TrackRect(const Gredit& e, double x0, double y0, double x1, double y1, double rect[4]) {
  // The canvas rectangle counts y upward while the mouse counts it downward, so this is the canvas
  // top in mouse coordinates. With a client height of 600 and a canvas top of 579 it is 20, and a
  // pointer at y = 50 lies at 30 in the rectangle.
  const double top = e.clientH - 1 - e.canvasRect.top;
  // Sorting the corners lets a drag run in any direction; the result is left, top, right, bottom.
  rect[0] = std::min(x0, x1), rect[1] = std::min(y0, y1) - top, rect[2] = std::max(x0, x1),
  rect[3] = std::max(y0, y1) - top;
}

// The rectangle must come from TrackRect. The callers that add keys pass true for wholeFrames;
// those that select, delete or show keys pass false.
ChannelKeysList TrackKeysIn(Gredit& e, ChannelNode& root, const double rect[4], bool wholeFrames) {
  ChannelKeysList list;
  CollectTrackKeysInRect(e, rect, &root, list, wholeFrames);
  SpreadKeyGroups(list);
  return list;
}

/// The select-trackers tool's press on a track row: the row's node is selected as a press on its name would select
/// it, and a drag selects a range.
void SelectTrackerTool(Gredit& e, ChannelRoot& root, int x, int y, unsigned keys) {
  Scene& db = Db(e.scene);
  int sub;
  const double top = e.clientH - 1 - e.canvasRect.top;
  ChannelNode* node = TrackerRowAt(e, &root, root.endRow, int(y - top), &sub);
  // Leaving before Begin means a press off the rows opens no undo step.
  if (!node) return;
  db.Begin();
  e.selAnchor = IsCurrentObjectTracker(e, *node) ? node->index : -1;
  // This must be read before SetSelected below changes it.
  e.selAnchorWasSelected = node->IsSelected();
  if (keys & kKeyControl)
    node->SetSelected(!node->IsSelected(), true);
  else
    node->SetSelected(true, keys & kKeyShift);
  // With only_selected on, the step is accepted at once and no drag starts. Otherwise it stays
  // open for the drag that follows.
  if (e.only_selected)
    db.Accept("Select tracker");
  else
    StartDrag(e, kDragTrackerRows, x, y, false);
  Trackers(e.scene).RebuildTkSelection();
  Redraw(e);
}

/// Drag 214, the select-trackers tool's range over the track rows.
void TrackerDragSelect(Gredit& e, ChannelRoot& root, int y, unsigned keys, bool release) {
  int sub;
  const double top = e.clientH - 1 - e.canvasRect.top;
  ChannelNode* node = TrackerRowAt(e, &root, root.endRow, int(y - top), &sub);
  // A release is passed on even if the pointer never moved, and the node may be null when the
  // pointer is off the rows.
  if (release) return RowSelectRelease(e, node, keys);
  if (!e.dragMoved) return;
  RowSelectMove(e, node, keys);
}

// A press opens an undo step and starts a drag; TracksKeyDrag accepts the step on release. savedA
// marks the point to which each later move rolls back, so its place among the edits decides what
// of the press survives the drag.
void TracksToolPress(Gredit& e, int x, int y, WPARAM wParam) {
  MrvI& scene = e.scene;
  Scene& db = Db(scene);
  const unsigned keys = KeyState(wParam);
  std::unique_ptr<ChannelRoot> root = e.MakeRoot();
  double click[4];
  TrackRect(e, x - 4, y - 4, x + 4, y + 4, click);
  // A squish of 2 overrides the chosen tool with tracker selection.
  const int tool = e.squish == 2 ? kYardSelectTrackers : e.yard_mode;
  switch (tool) {
    case kYardSelect:
      db.Begin();
      e.savedA = db.SubStart();
      StartDrag(e, kDragTrackSelectKeys, x, y, true);
      return;
    case kYardSlideTime: {
      db.Begin();
      const ChannelKeysList hit = TrackKeysIn(e, *root, click, false);
      if (!hit.empty())
        SelectKeys(e, hit, keys & kKeyShift, true);
      else
        ClearSelectedKeys(scene);
      // Marked after the selection, so the moves undo only the shift and keep the keys this press
      // selected. A press that hits nothing turns into a selection drag.
      e.savedA = db.SubStart();
      StartDrag(e, hit.empty() ? kDragTrackSelectKeys : kDragTrackTimeShift, x, y, true);
      Redraw(e);
      return;
    }
    case kYardAddKeys: {
      db.Begin();
      ChannelKeysList frames = TrackKeysIn(e, *root, click, true);
      if (!frames.empty()) {
        // Marked before the keys are written, so once the drag moves, the keys of the press are
        // taken back and the band decides alone.
        e.savedA = db.SubStart();
        SampleKeys(frames);
        ChannelKeys& first = frames.front();
        // A click on a single frame of a toggle channel flips it: 0 becomes 1, and any other value
        // becomes 0.
        if (first.node->IsToggleSub(first.ref.sub) && first.frames.size() == 1)
          first.values[0] = first.values[0] == 0 ? 1 : 0;
        WriteKeys(frames);
        if (!(keys & kKeyShift)) ClearSelectedKeys(scene);
        SelectKeys(e, frames, kKeyShift, false);
      } else {
        // The mark after the clearing, so that the drag adds to no selection.
        ClearSelectedKeys(scene);
        e.savedA = db.SubStart();
      }
      StartDrag(e, kDragTrackAddKeys, x, y, true);
      Redraw(e);
      return;
    }
    case kYardDelete:
      // No mark is taken here, since a delete drag cancels and reopens the whole step on each
      // move.
      db.Begin();
      StartDrag(e, kDragTrackDelete, x, y, true);
      return;
    case kYardSelectTrackers: return SelectTrackerTool(e, *root, x, y, keys);
    default: return;
  }
}

// Each move first undoes what the previous one did, then applies the whole drag again from the
// press point. A band that covered five keys and shrinks to two therefore leaves two affected. A
// release rolls nothing back, so the result of the last move stands.
void TracksKeyDrag(Gredit& e, int x, int y, WPARAM wParam, bool release) {
  MrvI& scene = e.scene;
  Scene& db = Db(scene);
  const unsigned keys = KeyState(wParam);
  // Once set, dragMoved stays set for the rest of the drag, even if the pointer returns to the
  // press point.
  if (!release && Moved(e, x, y)) e.dragMoved = 1;
  if (!release && e.dragMode == kDragTrackDelete) {
    db.Cancel();
    db.Begin();
  } else if (!release && e.dragMode != kDragTrackerRows && (e.dragMode != kDragTrackAddKeys || e.dragMoved)) {
    // Until the pointer has moved, an add drag keeps the keys its press added.
    db.SubCancel(e.savedA);
  }
  // The tree is made after the rollback, from the restored scene.
  std::unique_ptr<ChannelRoot> root = e.MakeRoot();
  // Unset until band, clickRule or a direct TrackRect call fills it, so one of them must run
  // before it is read.
  double rect[4];
  const auto band = [&] {
    e.dragX = x, e.dragY = y, e.showDragRect = 1;
    TrackRect(e, e.pressX, e.pressY, x, y, rect);
  };
  // A press and release without movement acts on the keys within four pixels of the pointer, under
  // the modifiers held at that moment.
  const auto clickRule = [&] {
    TrackRect(e, x - 4, y - 4, x + 4, y + 4, rect);
    SelectKeys(e, TrackKeysIn(e, *root, rect, false), keys, true);
  };
  switch (e.dragMode) {
    case kDragTrackSelectKeys:
      if (release) {
        if (!e.dragMoved) clickRule();
        db.Accept("Select keys");
        return;
      }
      if (e.dragMoved) {
        band();
        const ChannelKeysList hit = TrackKeysIn(e, *root, rect, false);
        // A plain drag empties the selection first, so adding in Shift mode below leaves just the
        // band's keys. With Shift or Control the earlier selection is kept and changed.
        if (!(keys & (kKeyShift | kKeyControl))) ClearSelectedKeys(scene);
        SelectKeys(e, hit, keys & kKeyControl ? kKeyControl : kKeyShift, false);
      }
      return;
    case kDragTrackTimeShift: return TimeShiftDrag(e, *root, x, keys, release, true, clickRule);
    case kDragTrackAddKeys: {
      // After a click without movement, this accepts the keys that the press itself wrote.
      if (release) {
        db.Accept("Add keys");
        return;
      }
      if (!e.dragMoved) return;
      band();
      ChannelKeysList frames = TrackKeysIn(e, *root, rect, true);
      return AddAndSelectKeys(e, frames, keys);
    }
    case kDragTrackDelete:
      if (release && !e.dragMoved)
        TrackRect(e, x - 4, y - 4, x + 4, y + 4, rect);
      else if (!release && Moved(e, x, y))
        band();
      // Keys are deleted on a click's release or while a move is away from the press point. The
      // release after a drag deletes nothing more and only accepts.
      if ((release && !e.dragMoved) || (!release && Moved(e, x, y))) {
        ClearSelectedKeys(scene);
        DeleteKeys(*std::make_unique<ChannelKeysList>(TrackKeysIn(e, *root, rect, false)));
      }
      if (release) db.Accept("Delete hit keys");
      return;
    case kDragTrackerRows: return TrackerDragSelect(e, *root, y, keys, release);
    default: return;
  }
}

}  // namespace gredit_mouse
