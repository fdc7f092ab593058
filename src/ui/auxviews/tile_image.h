// A tracker's tile: the piece of a shot's frame around the tracker, the tracker's pattern at its centre, in the
// tracker's own black level and gain, as the tracker tile view ("VovedIzove") shows it.
#pragma once

#include <cstdint>
#include <vector>

#include "core/math/ipoint.h"
#include "core/math/rect.h"
#include "core/math/vector.h"

class MrvI;
class ViewCanvas;
struct PlanarImage;

/// What stands in for a frame's pixels in a tile.
enum class TileContent {
  Image,       ///< the frame's pixels
  NotCached,   ///< the frame is not in the shot cache yet (a fetch may be queued)
  NotEnabled,  ///< the tracker is not enabled at the frame
  NoPosition,  ///< no valid position there, or a planar tracker's plane can't be had
  Nothing,     ///< no picture: the tracker's crop of the image is empty, or there is no image to crop
};

/// Pixels as blue, green, red, alpha bytes, rows from the top. `at` is where the picture's corners lie inside the
/// tile, in tile points: the picture covers only part of the tile when the tracker is near the image's edge.
struct TileImage {
  TileContent content = TileContent::NoPosition;
  int width = 0, height = 0;
  std::vector<uint8_t> bgra;
  MvRectD at{};
};

/// The tile of `tracker` at `frame` for a tile of `tileSize` points spanning twice the pattern size. With
/// `cachedOnly`, a frame that is not in the shot cache gives TileContent::NotCached and reads nothing.
TileImage BuildTileImage(MrvI& scene, int tracker, int frame, IPoint tileSize, bool cachedOnly);

/// Whether planar trackers show the frame's colours, or only the channel(s) the tracker tracks, in their view and
/// tiles: the planar panel's ShowRGB, one setting for the whole program, on at the start.
bool PlanarViewShowsRGB();
void SetPlanarViewShowsRGB(bool shows);

/// A planar tracker's tile from its rectified plane (weight and grey, or weight and red, green, blue): each colour
/// in the tracker's black level and gain, weighted by the plane's weight over an 8-pixel checkerboard of `light`
/// (where ((x xor y) and 8) is 0) and `dark` (0x00BBGGRR). Any other plane count is a failed check.
TileImage ComposePlanarTile(const PlanarImage& plane, double brightness, double gain, uint32_t light, uint32_t dark);
/// An in-plane mask multiplies the plane's weight element by element: the two must agree in size and in the step from
/// one plane to the next, or the check fails.
void CheckMaskFits(const PlanarImage& plane, const PlanarImage& mask);

/// Draws a built tile with its top left corner at `corner`: the picture, or the substitute picture of its content,
/// over the tile's drawing rectangle `at`.
void DrawTileImage(ViewCanvas& canvas, const TileImage& tile, MvPoint corner);
