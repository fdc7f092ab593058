// What the mouse handling of the graph editor shares between its files: small helpers of the press and the drag.
#pragma once

#include <cmath>
#include <vector>

#include "core/platform/input.h"
#include "core/platform/window.h"
#include "ui/graph/graph_curves.h"
#include "ui/graph/gredit.h"
#include "ui/graph/key_sets.h"

namespace gredit_mouse {

inline int Nearest(double x) { return int(std::nearbyint(x)); }

inline unsigned KeyState(WPARAM wParam) { return unsigned(wParam) & (kKeyShift | kKeyControl); }
inline bool CommandHeld() { return GetKeyState(VK_MENU) < 0; }

inline void Redraw(Gredit& e) { e.scene.RedrawAll(); }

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

}  // namespace gredit_mouse
