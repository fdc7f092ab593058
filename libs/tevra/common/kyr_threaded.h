// Image conversion in horizontal bands on several threads: the destination takes the source's size and a chosen
// format and pixel type, and each band is converted on its own thread (the caller takes part).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "kyrrel/image/image.h"
#include "tevra/base/kyr_image_ptr.h"

namespace ZT {

/// Keeps the destination's own format or pixel type.
constexpr uint32_t kKeepFormat = 13;
constexpr uint32_t kKeepType = 17;

/// `count` windows: n = min(count, height) row bands covering the image, then empty windows.
std::vector<Kyr_ImageWindow> splitWindows(uint32_t count, const Kyr_Image& image);

/// Runs `work` on items 0 .. count-1: with T the engine's parallel thread count and c = max(1, count / T), threads
/// take chunks of c from the start while a full chunk remains after them; the caller takes the rest. True when no
/// item failed.
bool runChunks(size_t count, const std::function<bool(size_t)>& work);

/// One view of the same window of each image, in the order of the images; a window with no rows has no views.
using Tile = std::vector<Dlm::KyrImagePtr>;
struct TileSet {
  std::vector<Tile> tiles;
  bool complete = false;  ///< every window with rows made the views of its tile
};

/// A view of a window of a float vector field of three components, sharing its rows: the source's stride, offsets
/// moved by the window's corner, its tag. Another pixel type gives none and records code 2 ("extract_vfield3D").
Kyr_Image* extractVField3D(const Kyr_Image& image, const Kyr_ImageWindow& window);
/// The tiles of `count` row bands of images of one size (views sharing their pixels); no tiles when an image is
/// missing, empty or of another size than the first.
TileSet tileImages(uint32_t count, const std::vector<const Kyr_Image*>& images);
/// Runs `perTile` on every tile, split among threads as `runChunks` splits items. True when no tile failed.
bool runTiles(const TileSet& tiles, const std::function<bool(const Tile&)>& perTile);

/// Converts `src` into `dst` (sized and reshaped as needed) in `threads` bands. True on success.
bool convertImageThreaded(int threads, const Kyr_Image& src, Kyr_Image& dst, uint32_t format, uint32_t type);

}  // namespace ZT
