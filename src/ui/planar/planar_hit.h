// Which part of a planar tracker lies under the mouse in the camera view. The parts are those the view draws, with
// the same geometry and the same conditions for showing handles, tested in a fixed order: the first hit wins.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "core/math/vector.h"

class CamView;
class MrvI;

enum PlanarHit : int {
  PHIT_NONE = 0,
  PHIT_SEED = 2,                 ///< the seed-position marker
  PHIT_SOLVED = 4,               ///< the solved-position marker
  PHIT_SEARCH = 0x100,           ///< an edge of the search region
  PHIT_SEARCH_CORNER = 0x200,    ///< a search-region corner; index 0-3
  PHIT_BODY = 0x400,             ///< the outline, a grid line, a pyramid line, or the reference cross
  PHIT_CORNER = 0x800,           ///< a corner handle; index 0-3
  PHIT_REFPOINT = 0x1000,        ///< the reference cross while a panel tool is on or Shift is down
  PHIT_MASK_EDGE = 0x2000,       ///< an in-plane shape's curve; index its control point, shape its first point
  PHIT_MASK_POINT = 0x4000,      ///< a point of the edited shape; index within the shape, shape its first point
  PHIT_APEX = 0x8000,            ///< a 3-D planar's pyramid apex
  PHIT_ROTATE = 0x10000,         ///< a corner's rotation handle; index 0-3
  PHIT_SEARCH_ROTATE = 0x20000,  ///< a search corner's rotation handle; index 0-3
};

/// `at` is a window point of the view. Index and shape are set to -1 unless the part has them. Changes nothing.
PlanarHit HitTestPlanarTracker(const CamView& view, const MvPoint& at, int tracker, int frame, int* index = nullptr,
                               int* shape = nullptr, bool shiftDown = false);

/// Whether the current panel is the planar panel or the Planar Options panel.
bool PlanarPanelUp(const MrvI& scene);
/// Handles show on the one selected tracker of the view's object while it is unlocked and a planar panel is the
/// current one, or it is of the engine kind.
bool PlanarHandlesShown(const CamView& view, int tracker);
/// The edited in-plane shape's point handles show when the handles do and the view's object is the active object.
bool PlanarMaskHandlesShown(const CamView& view, int tracker);
/// The corners' frame positions at the frame as window points, in Z order (a 3-D corner of z 0 at its raw x, y).
std::array<MvPoint, 4> PlanarCornersOnScreen(const CamView& view, int tracker, int frame);
/// The reference cross's two arms as window points: 10 / (W zx) frame units each way along the plane's directions.
std::array<std::array<MvPoint, 2>, 2> PlanarCrossOnScreen(const CamView& view, int tracker, int frame);

/// How far from its centre a handle takes the mouse, in pixels: "handleSize" plus "handleSlop".
int PlanarHitRadius();
/// Where the rotation handle of a corner lies: 8 pixels beyond it from the centre of the four.
MvPoint PlanarRotationHandle(const MvPoint corners[4], int corner);

/// The in-plane shapes of a tracker as the view draws them: each shape's first point, whether it cuts a hole, its
/// points' and its outline's window points, and the point each piece of the outline starts from.
struct PlanarShapeOnScreen {
  int first = 0;
  bool hole = false;
  std::vector<MvPoint> points, outline;
  std::vector<int> pieceStart;  ///< for each piece of the outline, the shape's point it starts from
};
std::vector<PlanarShapeOnScreen> PlanarShapesOnScreen(const CamView& view, int tracker, int frame);
/// The search region's corners at the frame as window points, when the view shows it.
std::optional<std::array<MvPoint, 4>> PlanarSearchOnScreen(const CamView& view, int tracker, int frame);

/// A 3-D planar's pyramid while the view shows pyramids: its apex and the points the five lines run from (the
/// plane's centre, then its corners), as window points.
struct PlanarPyramidOnScreen {
  MvPoint apex;
  std::array<MvPoint, 5> base;
};
std::optional<PlanarPyramidOnScreen> PlanarPyramid(const CamView& view, int tracker, int frame);
