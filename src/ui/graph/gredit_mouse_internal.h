// What the mouse handling of the graph editor shares between its files: small helpers of the press and the drag.
#pragma once

#include <cmath>
#include <functional>
#include <vector>

#include "core/platform/input.h"
#include "core/platform/window.h"
#include "scene/items/scene_windows.h"
#include "ui/graph/graph_curves.h"
#include "ui/graph/gredit.h"
#include "ui/graph/key_sets.h"

namespace gredit_mouse {

inline int Nearest(double x) { return int(std::nearbyint(x)); }

inline unsigned KeyState(WPARAM wParam) { return unsigned(wParam) & (kKeyShift | kKeyControl); }
inline bool CommandHeld() { return GetKeyState(VK_MENU) < 0; }

inline void Redraw(Gredit& e) { Windows(e.scene).RedrawAll(); }

inline int ToGL(const Gredit& e, int y) { return e.clientH - 1 - y; }

bool Moved(const Gredit& e, int x, int y);
void StartDrag(Gredit& e, int mode, int x, int y, bool hideCursor);
void EndDrag(Gredit& e, bool hadHiddenCursor);

std::vector<CurveHit> HitsAt(Gredit& e, ChannelNode& root, int x, int y);
/// Track rows: a rectangle in canvas pixels, y down from the canvas top.
void TrackRect(const Gredit& e, double x0, double y0, double x1, double y1, double rect[4]);
ChannelKeysList TrackKeysIn(Gredit& e, ChannelNode& root, const double rect[4], bool wholeFrames);
/// The whole of a slide: the selected keys move by `shift` frames.
void ShiftSelectedKeys(Gredit& e, ChannelNode& root, int shift, bool clone, bool wholeGroups);
/// A move or release of a slide: the selected keys follow the pointer by whole frames from the press; a release
/// without a move selects with `selectAtClick` instead.
void TimeShiftDrag(Gredit& e, ChannelNode& root, int x, unsigned keys, bool release, bool wholeGroups,
                   const std::function<void()>& selectAtClick);
/// Keys at `frames`, sampled from their curves and written, become the selection (beside it with Shift held).
void AddAndSelectKeys(Gredit& e, ChannelKeysList& frames, unsigned keys);
/// Selects exactly the trackers of the current object whose curves lie under the point.
void IsolateAt(Gredit& e, int x, int y);

// The canvas tools of graphs mode.
void GraphsToolPress(Gredit& e, int x, int y, WPARAM wParam);
void ZoomToRect(Gredit& e, int x, int y);
/// A move or release of a key drag of graphs mode; `release` ends it.
void GraphsKeyDrag(Gredit& e, int x, int y, WPARAM wParam, bool release);

// The tools of tracks mode.
void TracksToolPress(Gredit& e, int x, int y, WPARAM wParam);
void TracksKeyDrag(Gredit& e, int x, int y, WPARAM wParam, bool release);

inline constexpr UINT_PTR kAutoScrollTimer = 25;
void StopAutoScroll(Gredit& e);

// Navigation of the time axis.
void ZoomPanDrag(Gredit& e, int x, int y);
/// Near the canvas the frame follows the pointer; farther out a timer scrolls the view while the pointer stays there.
void Scrub(Gredit& e, int x);
/// A tick of the scrub's timer: the view moves 20 pixels toward the pointer and the frame at the edge it passed.
void AutoScrollStep(Gredit& e, int x);
bool NearScrollerMarker(const Gredit& e, int x);
/// The frame at the scroller's x goes to the middle of the bar.
void CentreOnScrollerX(Gredit& e, int x);
void TimeBarScrollHandler(Gredit& e, UINT message, int x, int y);
/// A press on the time bar in slider mode: left scrubs from the pointer, right as on the canvas, middle pans.
void TimeBarSliderHandler(Gredit& e, UINT message, int x, int y);
/// The button beside the time bar switches between the slider and the scroll bar.
void TimeWidgetHandler(Gredit& e);
/// Drag 9: the current-frame marker of the scroller; the view follows a frame it leaves.
void MoveScrollerMarker(Gredit& e, int x);
bool TimeLineHit(Gredit& e, int x, int y);
void CanvasOtherButtons(Gredit& e, UINT message, int x, int y);
/// The zoom tool's middle press: drag 13 pans the time axis and shifts the channel groups with the pointer.
void ZoomToolMiddlePress(Gredit& e, int x, int y);
void ZoomToolPanDrag(Gredit& e, int x, int y);
/// Shifts every displayed channel group down the canvas by `pixels`.
void ShiftChannelGroups(Gredit& e, double pixels);

// The channel list.
/// Selects (or deselects) the parent's children from the anchor to the index; without an anchor, from the nearer
/// selected child on either side (the earlier one on a tie).
void SelectRange(ChannelNode& parent, int anchor, int index, bool select);
/// Whether a node is a tracker of the current object, the rows that ranges of a selection drag reach.
bool IsCurrentObjectTracker(const Gredit& e, const ChannelNode& node);
/// A step of a row selection drag (list rows or track rows) over the node under the pointer, or none.
void RowSelectMove(Gredit& e, ChannelNode* node, unsigned keys);
/// The release of a row selection drag over that node: a Shift click fills to the nearest selection, a plain click
/// flashes the tracker; accepts "Select".
void RowSelectRelease(Gredit& e, ChannelNode* node, unsigned keys);
void ListPress(Gredit& e, UINT message, WPARAM wParam, int x, int y);
/// Drag 1, a selection over the list's node rows.
void RowDragSelect(Gredit& e, int x, int y, WPARAM wParam, bool release);
/// One step of a scale or offset drag; the cursor, hidden, wraps at the screen's edge so that the drag never stops.
void ChannelZoomDrag(Gredit& e, int x, int y);
/// Puts the pointer back where the drag began.
void ReturnCursor(const Gredit& e);
/// After a step of a drag that moves the view with the pointer: a pointer near the screen's edge jumps to the other
/// edge, and the press point moves with it along the axes the drag follows, so that the motion stays continuous.
void WrapDragCursor(Gredit& e, int x, int y, bool horizontal, bool vertical);
/// The channel list's rows scrolled within their range: yOffset in [-(rows - visible) * row height, 0].
int ClampListOffset(Gredit& e, ChannelNode& root, int yOffset);

}  // namespace gredit_mouse
