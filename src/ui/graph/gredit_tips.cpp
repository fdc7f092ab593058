// The tooltips of a graph editor: the keys under the pointer, the list's columns and the toolbar buttons.
#include <algorithm>
#include <cmath>

#include "core/base/strings.h"
#include "core/language/language.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/input.h"
#include "core/platform/window.h"
#include "core/prefs/prefs.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/shot_access.h"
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

// A tip holds at most this many key lines. Both key tips count their lines through AddTipLine, so
// the cap applies in graph mode and in tracks mode alike.
constexpr int kMostTipLines = 22;

// Builds one line as path/channel[frame]: value, ended by a carriage return. The value has ten
// significant digits, so a third reads 0.3333333333. The frame is the stored one plus the shot's
// display offset: with an offset of 1, stored frame 41 is shown as 42.
std::string TipLine(const Gredit& e, ChannelNode& node, int sub, int frame, double value) {
  int shot = node.GetShotIndex();
  // A node whose shot index is out of range borrows the active shot.
  if (shot < 0 || shot >= Db(e.scene).CountOrZero(SHOT)) shot = Focus(e.scene).ActiveShot();
  // The active shot may itself be out of range, as when the scene has no shots, so the index is
  // tested again and the offset falls back to 0.
  const int offset = shot >= 0 && shot < Db(e.scene).CountOrZero(SHOT) ? Shots(e.scene).GetFrameUIOffset(shot) : 0;
  return node.GetPathName() + "/" + node.GetSubName(sub) + StringPrintf("[%d]: %.10lg\r", frame + offset, value);
}

/// Appends lines until the most a tip shows, then "...".
bool AddTipLine(std::string& text, int& lines, const std::string& line) {
  // The dots go in together with the 22nd line, so a call for a 23rd returns false with the text
  // unchanged, and the callers' loops stop there.
  if (lines == kMostTipLines) return false;
  text += line;
  if (++lines == kMostTipLines) text += "...";
  return true;
}

// Finds the curves near the pointer, keeps the nearest hits and writes one line for each. Without
// hits the text stays empty, which means no tip.
std::string CurveKeyTip(Gredit& e, int x, int y) {
  std::unique_ptr<ChannelRoot> root = e.MakeRoot();
  // The search spans eight pixels to each side, rounded outward and widened by two frames. If
  // those pixels fall on frames 10.3 and 12.6, the range is 8 to 15.
  const int first = int(std::floor(e.XToFrame(x - 8))) - 2, last = int(std::ceil(e.XToFrame(x + 8))) + 2;
  // The curve test takes y after ToGL, whereas TrackKeyTip hands its window y to TrackRect as it
  // is.
  std::vector<CurveHit> hits = HitCurves(e, x, ToGL(e, y), *root, first, last);
  KeepNearestHits(hits);
  std::string text;
  int lines = 0;
  for (const CurveHit& hit : hits) {
    // A hit lies on the segment from hit.frame to the next frame, and the nearer end is reported.
    // For frame 20, t = 0.49 gives frame 20 with value0, and t = 0.5 gives frame 21 with value1.
    const bool second = hit.t >= 0.5;
    if (!AddTipLine(text, lines,
                    TipLine(e, *hit.node, hit.sub, hit.frame + (second ? 1 : 0), second ? hit.value1 : hit.value0)))
      break;
  }
  return text;
}

// Collects the keys in a box of 6 by 8 pixels around the pointer and lists the first one of each
// record, so several close keys in one record still take a single line.
std::string TrackKeyTip(Gredit& e, int x, int y) {
  std::unique_ptr<ChannelRoot> root = e.MakeRoot();
  double rect[4];
  TrackRect(e, x - 3, y - 4, x + 3, y + 4, rect);
  ChannelKeysList keys = TrackKeysIn(e, *root, rect, false);
  // The values must be sampled before the loop, which reads values[0] beside frames[0].
  SampleKeys(keys);
  std::string text;
  int lines = 0;
  for (const ChannelKeys& record : keys) {
    // A record may come without frames, and indexing its first one would then read past the end.
    if (record.frames.empty()) continue;
    if (!AddTipLine(text, lines, TipLine(e, *record.node, record.ref.sub, record.frames[0], record.values[0]))) break;
  }
  return text;
}

// The help of the list columns and the two buttons of the window's corners, by the name of the handler that serves
// each, under which the interface language translates them.
const TextTable kHandlerTips(
    "grhandletips",
    {{"IsDrawnHandler",
      "Click to toggle the channel's curve display on and off. Double-click to toggle all the channels with the "
      "same type."},
     {"IsIncludedHandler", "Click to toggle whether or not the channel is included in the composite track."},
     {"ZoomHandler",
      "Left-drag to change the channel's scaling. Tap gently to see all channels of the same type, and this "
      "channel's zero level. Double-click to auto-zoom the channels of this same type, with the same zero level for "
      "each. Shift while double-clicking: auto-zoom all displayed channels. Alt/Cmd while double-clicking: Consider "
      "the entire length of the shot, instead of only the displayed portion. Right-click to reset the scale and "
      "offsets of channels of the same type."},
     {"PanHandler",
      "Left-drag to change the channel's zero level. Tap gently to see all channels of the same type, and this "
      "channel's zero level. Double-click to auto-zoom the channels of this same type, with different zero levels "
      "for each (allowing more zoom). Shift while double-clicking: auto-zoom all displayed channels. Alt/Cmd while "
      "double-clicking: Consider the entire length of the shot, instead of only the displayed portion. Right-click "
      "to reset the offset of this channel. "},
     {"ExposedHandler", "Click to expose or close this node."},
     {"VisibleHandler",
      "Click to toggle the visibility of this tracker, camera, or object in the camera, 3-D, and perspective views."},
     {"ColorHandlerPrime",
      "Shift-click: add trackers with this color to the selection. Control-click on an unselected tracker: select "
      "trackers with this color. Control-click on a selected tracker: unselect trackers with this color. The above "
      "work with meshes as well as trackers. Double-click: change the color of this node. "},
     {"ColorHandlerChannel",
      "Double-click: change the color of this curve on this particular node. Shift-double-click: change the color "
      "of this node. Right-click to reset the channel to its default color."},
     {"LockHandler", "Toggle the tracker lock on and off."},
     {"EnableHandler", "Toggle the enable on and off. Note: trackers must be unlocked!"},
     {"MasterDrawHandler", "Toggle the draw controls on and off for all channels on this node."},
     {"MasterIncludeHandler", "Toggle the include-in-composite controls on and off for all channels on this node."},
     {"TimeWidgetHandler", "Toggle the time bar between slider and scrollbar modes."},
     {"ToolboxHandler",
      "Left-click to hide or show the tool buttons. Right-click to hide the tools and time bar. While hidden, "
      "left-click in the bottom gutter to show both, right-click to show only time."}});

/// The name of the handler that serves a list column.
const char* ColumnHandler(Gredit& e, int x, int y) {
  // A null result means that the spot has no help; GraphTipText turns it into an empty tip. The
  // columns differ between channel rows (sub of 0 or more) and node rows, and between graph and
  // tracks mode.
  std::unique_ptr<ChannelRoot> root = e.MakeRoot();
  int sub;
  ChannelNode* node = ChannelRowAt(e, *root, y, sub);
  if (!node) return nullptr;
  const int column = ListColumnAt(e, x);
  if (column < 0) return nullptr;
  if (sub >= 0) {
    if (column == 0) return e.graff ? "IsDrawnHandler" : "IsIncludedHandler";
    // In tracks mode a channel row has help for its first column only.
    if (!e.graff) return nullptr;
    // A channel with zoom columns has them at 1 and 2, which moves its color column from 1 to 3.
    const bool zoomColumns = node->HasSubZoom(sub);
    if (zoomColumns && column == 1) return "ZoomHandler";
    if (zoomColumns && column == 2) return "PanHandler";
    if (column == (zoomColumns ? 3 : 1)) return "ColorHandlerChannel";
    return nullptr;
  }
  // Node columns are packed: a flag the node lacks takes up no column, so the position has to be
  // looked up in a list built for this node. With color and enable but neither visible nor lock,
  // column 1 is color and column 2 is enable. The 0 in front stands for the expose control that
  // every node row has.
  std::vector<uint32_t> columns = {0};
  for (const uint32_t flag : {kChanVisible, kChanColor, kChanLock, kChanEnable})
    if (node->HasFlags(flag)) columns.push_back(flag);
  // The last column is the master draw control in graph mode and the master include control in
  // tracks mode, and only when the node has that state.
  if (node->HasFlags(e.graff ? kChanDrawnState : kChanIncludedState))
    columns.push_back(e.graff ? kChanDrawnState : kChanIncludedState);
  if (column >= int(columns.size())) return nullptr;
  switch (columns[column]) {
    case 0: return "ExposedHandler";
    case kChanColor: return "ColorHandlerPrime";
    case kChanVisible: return "VisibleHandler";
    case kChanLock: return "LockHandler";
    case kChanEnable: return "EnableHandler";
    case kChanDrawnState: return "MasterDrawHandler";
    case kChanIncludedState: return "MasterIncludeHandler";
    default: return nullptr;
  }
}

}  // namespace

// An unknown handler name gives an empty string. Either language stands in for the other when its
// text is empty.
std::string HandlerTipText(std::string_view handler) {
  const std::optional<TipText> text = FindLanguageText(kHandlerTips, handler);
  if (!text) return {};
  const std::string& translated = text->translated.empty() ? text->english : text->translated;
  const std::string& english = text->english.empty() ? text->translated : text->english;
  // Holding Shift or Control shows the English text in place of the translation.
  return IsKeyDown(VK_SHIFT) || IsKeyDown(VK_CONTROL) ? english : translated;
}

// Answers kMsgTipText for a client point. The areas are tried in turn and the first that holds the
// point decides, even when its own tip is empty.
std::string GraphTipText(Gredit& editor, int x, int y) {
  // No tip is made during a drag.
  if (editor.dragMode) return {};
  if (editor.canvasRect.Holds(x, y, editor.clientH))
    return editor.graff ? CurveKeyTip(editor, x, y) : TrackKeyTip(editor, x, y);
  if (editor.listRect.Holds(x, y, editor.clientH)) {
    const char* handler = ColumnHandler(editor, x, y);
    // The null test has to come first, because a string_view cannot be made from a null pointer.
    return handler ? HandlerTipText(handler) : std::string();
  }
  if (editor.timeWidgetRect.Holds(x, y, editor.clientH)) return HandlerTipText("TimeWidgetHandler");
  if (editor.toolboxRect.Holds(x, y, editor.clientH)) return HandlerTipText("ToolboxHandler");
  for (int bar = 0; bar < 3; ++bar)
    if (editor.toolbarRect[bar].Holds(x, y, editor.clientH)) {
      std::string tip;
      // The toolbar writes into the local string through the pointer in WPARAM, so the call must
      // finish before the string is returned; it cannot be turned into a posted message.
      SyncGraphToolbar(editor, bar).HandleMessage(editor.hwnd, kMsgTipText, WPARAM(&tip), MAKELPARAM(x, y));
      return tip;
    }
  return {};
}
