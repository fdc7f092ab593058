// The tracker tile view ("VovedIzove", window class "Simul"): many small tiles, each the piece of a frame around one
// tracker, so that many trackers, or many frames of one tracker, can be checked and corrected side by side. It lives
// in a pane ("simul" and its stereo kinds) or floating (Window > Floating VovedIzove).
//
// What gets tiles follows the selection: with one tracker (layout mode 0) its key frames, and the current frame, fill
// the view row by row; with as many trackers as fit as whole rows (mode 1) each has a row of its key frames, the
// current frame's column at xOffset; with more (mode 2) each tracker has one tile at the current frame.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "core/math/ipoint.h"
#include "core/math/vector.h"
#include "core/platform/types.h"

class MrvI;
struct PaneRequest;

/// Tracker status bits at a frame.
inline constexpr int kTileEnabled = 2, kTileValid = 4, kTileKey = 8, kTileJump = 16;

/// Scratch records on a tracker's node: a signed byte per frame. Strobe: non-zero strobes the tile (steps 1 to 4).
/// Expansion at a key: 0 closed, 127 open up to the next key, n open for the next n tracked frames.
inline constexpr int kStrobeScratch = 0x45497373, kExpandScratch = 0x4549736f;
int GetTileByte(const MrvI& scene, int kind, int tracker, int frame);
void SetTileByte(const MrvI& scene, int kind, int tracker, int frame, int value);
/// Every byte from frame 0 to `lastFrame` and beyond to the buffer's end.
void FillTileBytes(const MrvI& scene, int kind, int tracker, int lastFrame, int value);

/// The frames of a tracker's tiles in ascending order: its full keys, the tracked frames that follow an expanded key,
/// and the current frame when its position is valid. In grid mode just the current frame.
std::vector<int> TileFrames(const MrvI& scene, int tracker, int firstFrame, int lastFrame, int currentFrame);
/// The end of the tracked run after frame `frame`: the next key, else the last valid frame before a gap.
int NextKeyFrame(const MrvI& scene, int tracker, int frame, int lastFrame);
/// The index of the last tile frame not after the current frame; 0 when all are after it.
int CurrentFrameSlot(const std::vector<int>& frames, int currentFrame);
/// Keys `point` through `keyAndProject`, which gives where the solve then projects the tracker, and keys that again,
/// up to `repeats` times more, until it moves by less than 1e-6. Gives how many times it keyed.
int KeyUntilSettled(MvPoint point, int repeats, const std::function<std::optional<MvPoint>(MvPoint)>& keyAndProject);

/// A point of a tile's curve; one that does not scale is drawn but leaves the curve's largest value alone.
struct CurveSample {
  double value;
  bool scales = true;
};
/// The figure-of-merit curve at `frame`. The tile's own frame (`first`) always starts it, read without the offset; a
/// later frame only when it is valid and, unless the tracker is done, enabled. Only such frames scale the curve.
std::optional<CurveSample> FomCurveSample(const MrvI& scene, int tracker, int frame, bool first, bool done);

/// How many tiles fit, and which layout that gives.
struct TileGrid {
  int cellWidth = 108, cellHeight = 108;  ///< tile plus gutter
  int tileWidth = 96, tileHeight = 96;
  int clientWidth = 0, clientHeight = 0;
  int Columns() const;
  /// 0, 1 or 2 as above.
  int LayoutMode(int trackerCount, bool forceRow) const;
};

/// The tile and gutter sizes of the preferences, big or ordinary.
TileGrid LoadTileSizes(bool bigTiles);
/// Snaps the width of a window rectangle whose right edge is dragged to whole cells and the scroll bar, its left edge
/// kept. `frameWidth` is what the window's frame adds to the client width. The height is left as it is.
void SnapSizingRect(bool bigTiles, RECT& rect, int frameWidth);

HWND LaunchEagleI(MrvI& scene);
HWND CreateEagleIPane(const PaneRequest& request);
