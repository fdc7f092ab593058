// The drags of graphs mode on the canvas: selecting, adjusting, sliding, adding and deleting keys, and the zoom box.
#include <algorithm>
#include <cmath>

#include "core/base/log.h"
#include "core/platform/input.h"
#include "core/platform/window.h"
#include "core/prefs/prefs.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/scene_db.h"
#include "ui/graph/graph_curves.h"
#include "ui/graph/gredit.h"
#include "ui/graph/gredit_mouse_internal.h"
#include "ui/graph/key_sets.h"
#include "ui/graph/track_rows.h"

namespace gredit_mouse {

namespace {

/// The square reaching 4 pixels around a client point, in canvas GL pixels.
void ClickRect(const Gredit& e, int x, int y, double rect[4]) {
  // The canvas counts y from the other end than client points do, so only y goes through ToGL. The
  // rectangle is stored as low x, low y, high x, high y.
  const int yGL = ToGL(e, y);
  rect[0] = x - 4, rect[1] = yGL - 4, rect[2] = x + 4, rect[3] = yGL + 4;
}

/// The rubber band from the press to (x, y), in canvas GL pixels.
void BandRect(const Gredit& e, int x, int y, double rect[4]) {
  const int a = ToGL(e, e.pressY), b = ToGL(e, y);
  rect[0] = std::min(e.pressX, x), rect[1] = std::min(a, b), rect[2] = std::max(e.pressX, x), rect[3] = std::max(a, b);
}

// Gives the frames to search for a rectangle, widened by 8 pixels and then 2 frames a side, so
// that keys just outside its edges are still examined. If the padded edges fall at frames 11.3 and
// 14.2, the range is 9 to 17.
void FramesAround(const Gredit& e, const double rect[4], int& first, int& last) {
  first = int(std::floor(e.XToFrame(rect[0] - 8))) - 2;
  last = int(std::ceil(e.XToFrame(rect[2] + 8))) + 2;
}

ChannelKeysList KeysIn(Gredit& e, ChannelNode& root, const double rect[4]) {
  int first, last;
  FramesAround(e, rect, first, last);
  ChannelKeysList list;
  CollectKeysInRect(e, rect, root, first, last, list);
  return list;
}

// Takes the list by value because SpreadKeyGroups extends it. Without `wholeGroups` the other keys
// of each group stay: they are sampled before the deletion and written after it, so this order
// must hold.
void DeleteWithMates(ChannelKeysList keys, bool wholeGroups) {
  if (wholeGroups) {
    SpreadKeyGroups(keys);
    DeleteKeys(keys);
    return;
  }
  ChannelKeysList mates = CollectGroupMates(keys);
  SampleKeys(mates);
  DeleteKeys(keys);
  WriteKeys(mates);
}

}  // namespace

// Begins the press's transaction and picks the drag that GraphsKeyDrag carries on. `savedA` marks
// the state each move returns to, so whatever is done before SubStart survives the moves.
void GraphsToolPress(Gredit& e, int x, int y, WPARAM wParam) {
  MrvI& scene = e.scene;
  Scene& db = Db(scene);
  const unsigned keys = KeyState(wParam);
  std::unique_ptr<ChannelRoot> root = e.MakeRoot();
  double click[4];
  ClickRect(e, x, y, click);
  switch (e.canvas_mode) {
    case kToolSelect:
      db.Begin();
      e.savedA = db.SubStart();
      StartDrag(e, kDragSelectKeys, x, y, true);
      return;
    case kToolValues:
    case kToolSlideTime: {
      db.Begin();
      const ChannelKeysList hit = KeysIn(e, *root, click);
      // A miss turns the press into a selection drag. The slide tool clears the selection at once,
      // while the values tool leaves it to the drag.
      if (!hit.empty())
        SelectKeys(e, hit, keys & kKeyShift, true);
      else if (e.canvas_mode == kToolSlideTime)
        ClearSelectedKeys(scene);
      // Marked after the selection, so moves undo the adjustment but not the choice of keys.
      e.savedA = db.SubStart();
      StartDrag(e,
                hit.empty()                    ? kDragSelectKeys
                : e.canvas_mode == kToolValues ? kDragAdjustKeys
                                               : kDragTimeShiftKeys,
                x, y, true);
      Redraw(e);
      return;
    }
    case kToolAddKeys: {
      db.Begin();
      const ChannelKeysList hit = KeysIn(e, *root, click);
      if (!hit.empty()) {
        SelectKeys(e, hit, keys & kKeyShift, true);
        e.savedA = db.SubStart();
        StartDrag(e, kDragAdjustKeys, x, y, true);
      } else {
        std::vector<CurveHit> hits = HitsAt(e, *root, x, y);
        // Reverting to the mark takes an added key away, but keeps a cleared selection clear.
        if (hits.empty()) ClearSelectedKeys(scene);
        e.savedA = db.SubStart();
        if (!hits.empty()) AddKeysAtHits(e, hits);
        StartDrag(e, kDragAddKeys, x, y, true);
      }
      Redraw(e);
      return;
    }
    // Nothing is deleted yet, and no mark is taken, because each move cancels the whole
    // transaction.
    case kToolDelete:
      db.Begin();
      StartDrag(e, kDragDeleteKeys, x, y, true);
      return;
    case kToolIsolate:
      db.Begin();
      IsolateAt(e, x, y);
      StartDrag(e, kDragIsolate, x, y, false);
      Redraw(e);
      return;
    // Changes only the view, so no transaction is begun.
    case kToolZoom: StartDrag(e, kDragZoomRect, x, y, true); return;
    case kToolDeglitch: {
      if (keys & kKeyControl) {
        db.Begin();
        IsolateAt(e, x, y);
        StartDrag(e, kDragIsolate, x, y, false);
        Redraw(e);
        return;
      }
      db.Begin();
      std::vector<CurveHit> hits = HitsAt(e, *root, x, y);
      if (!hits.empty()) {
        // `shiftHeld` is raised only for the duration of DeglitchAtHits. A hit is accepted right
        // here and starts no drag.
        e.shiftHeld = keys & kKeyShift;
        DeglitchAtHits(e, hits);
        e.shiftHeld = false;
        db.Accept("Deglitch");
      } else {
        e.savedA = db.SubStart();
        StartDrag(e, kDragSelectKeys, x, y, true);
      }
      Redraw(e);
      return;
    }
    default: return;
  }
}

// Fits the canvas to the band. Both frames are read before `timeScale` changes, since XToFrame
// depends on the current view. Frames 10.4 to 19.2 give h = 10 and n = 11, so a canvas 1100 pixels
// wide gets 100 pixels a frame and an offset of 1000.
void ZoomToRect(Gredit& e, int x, int y) {
  const double f0 = e.XToFrame(std::min(e.pressX, x)), f1 = e.XToFrame(std::max(e.pressX, x));
  const int h = int(std::floor(f0)), n = int(std::ceil(f1)) - h + 1;
  e.timeScale = double(e.canvasRect.Width()) / std::max(1, n);
  e.timeOffset = Nearest(h * e.timeScale);
  ClampTimeOffset(e);
  const double height = std::abs(e.canvasRect.top - e.canvasRect.bottom);
  // Maps the canvas height to -0.02 at the bottom and 1.02 at the top, with the middle at 0.5.
  const auto units = [&](int yClient) { return (ToGL(e, yClient) - e.canvasRect.bottom) * 1.04 / height - 0.02; };
  const double a = units(std::max(e.pressY, y)), b = units(std::min(e.pressY, y));
  std::unique_ptr<ChannelRoot> root = e.MakeRoot();
  // A band without height zooms time only.
  if (b > a) ZoomChannelsToBand(e, *root, a, b);
}

/// A move or release of a key drag of graphs mode; `release` ends it.
void GraphsKeyDrag(Gredit& e, int x, int y, WPARAM wParam, bool release) {
  MrvI& scene = e.scene;
  Scene& db = Db(scene);
  const unsigned keys = KeyState(wParam);
  const bool command = CommandHeld();
  // Stays set for the rest of the drag, even if the pointer returns to the press.
  if (!release && Moved(e, x, y)) e.dragMoved = 1;
  // Every move starts again from the press; the release keeps what the last move made.
  if (!release) {
    if (e.dragMode == kDragDeleteKeys) {
      db.Cancel();
      db.Begin();
    } else if (e.dragMode != kDragAddKeys || e.dragMoved) {
      db.SubCancel(e.savedA);  // an add drag keeps its press's keys until the pointer has moved
    }
  }
  // Built after the rollback, so that it describes the restored keys.
  std::unique_ptr<ChannelRoot> root = e.MakeRoot();
  double rect[4];
  const auto clickRule = [&] {
    ClickRect(e, x, y, rect);
    SelectKeys(e, KeysIn(e, *root, rect), keys, true);
  };
  switch (e.dragMode) {
    case kDragSelectKeys:
      if (release) {
        if (!e.dragMoved) clickRule();
        db.Accept("Select keys");
        return;
      }
      if (e.dragMoved) {
        e.dragX = x, e.dragY = y, e.showDragRect = 1;
        BandRect(e, x, y, rect);
        const ChannelKeysList hit = KeysIn(e, *root, rect);
        // Shift is forced on below so that the band adds to the selection; a plain drag therefore
        // has to clear it first. Control then makes a second pass over the same keys.
        if (!(keys & (kKeyShift | kKeyControl))) ClearSelectedKeys(scene);
        SelectKeys(e, hit, keys | kKeyShift, false);
        if (keys & kKeyControl) SelectKeys(e, hit, kKeyControl, false);
      }
      return;
    case kDragAdjustKeys:
      if (release) {
        if (!e.dragMoved) clickRule();
        db.Accept(e.dragMoved ? "Adjust keys" : "Select keys");
        ShowStatus("");
        return;
      }
      // The distance is measured from the press, not the last move, because the rollback has
      // restored the values. Pressing at y = 300 and moving to 280 nudges by +20.
      if (e.dragMoved) ShowKeyStatus(e, NudgeSelectedKeyValues(e, *root, e.pressY - y));
      return;
    case kDragTimeShiftKeys: return TimeShiftDrag(e, *root, x, keys, release, command, clickRule);
    case kDragAddKeys: {
      if (release) {
        db.Accept("Add keys");
        return;
      }
      // Until the pointer moves, the keys added by the press stand; after that the band's frames
      // replace them.
      if (!e.dragMoved) return;
      e.dragX = x, e.dragY = y, e.showDragRect = 1;
      BandRect(e, x, y, rect);
      int first, last;
      FramesAround(e, rect, first, last);
      ChannelKeysList frames;
      CollectCurveFramesInRect(e, rect, *root, first, last, frames);
      return AddAndSelectKeys(e, frames, keys);
    }
    case kDragDeleteKeys:
      if (release && !e.dragMoved) {
        ClickRect(e, x, y, rect);
        ClearSelectedKeys(scene);
        DeleteWithMates(KeysIn(e, *root, rect), command);
      } else if (!release && Moved(e, x, y)) {
        e.dragX = x, e.dragY = y, e.showDragRect = 1;
        BandRect(e, x, y, rect);
        ClearSelectedKeys(scene);
        DeleteWithMates(KeysIn(e, *root, rect), command);
      }
      if (release) db.Accept("Delete hit keys");
      return;
    default: return;
  }
}

}  // namespace gredit_mouse
