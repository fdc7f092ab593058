// Cutting a region into tiles of the sizes a model can run at, with an overlap that is read but not written, and
// copying tiles between frames and tile images.
#pragma once

#include "neural/backend/api/ml_types.h"

#include <map>
#include <mutex>
#include <tuple>
#include <utility>
#include <vector>

namespace TiledExecution {

/// One axis of a tile; ranges are [begin, end).
struct TileSingleDimension {
  int inputBegin = 0, inputEnd = 0;
  int tileInputBegin = 0, tileInputEnd = 0;
  int outputBegin = 0, outputEnd = 0;
  int tileOutputBegin = 0, tileOutputEnd = 0;
  bool operator==(const TileSingleDimension&) const = default;
};

struct Tile {
  /// Frame region read into the tile, overlap included.
  ML::Image::Rect inputRect;
  /// Where that region lies in the tile.
  ML::Image::Rect tileInputRect;
  /// Frame region this tile writes; the output rects of a plan partition its region.
  ML::Image::Rect outputRect;
  /// The part of the tile copied there.
  ML::Image::Rect tileOutputRect;

  void copySrcToTile(ML::Ptr<ML::Image> source, ML::Ptr<ML::Image> tile) const;
  /// copySrcToTile, then the source's last column and row repeated into the tile's unfilled right and bottom part.
  /// The tile image's rectangle must start at (0, 0).
  void copySrcToTileWithBorderPadding(ML::Ptr<ML::Image> source, ML::Ptr<ML::Image> tile) const;
  void copyTileToDst(ML::Ptr<ML::Image> tile, ML::Ptr<ML::Image> destination) const;
  void copyTileToSrc(ML::Ptr<ML::Image> tile, ML::Ptr<ML::Image> target) const;
};

struct ExecutionPlan {
  ML::Image::Rect roi;
  int tileWidth = 0;
  int tileHeight = 0;
  int overlap = 0;
  /// All y tiles of the first x range, then of the second, and so on.
  std::vector<Tile> tiles;
  int numTiles = 0;
  int totalPixels = 0;
};

std::vector<TileSingleDimension> solveDimension(int begin, int end, int tileSize, int overlap);
ExecutionPlan makePlanGivenTileSize(ML::Image::Rect roi, int tileWidth, int tileHeight, int overlap);
/// The plan with the fewest pixels over the allowed (height, width) sizes; throws when none fits.
ExecutionPlan pickExecutionPlan(ML::Image::Rect roi, const std::vector<std::pair<int, int>>& tileSizes, int overlap);
ExecutionPlan convertForUpres(const ExecutionPlan& plan, ML::Image::Rect inputRect, float scale, int anchorX,
                              int anchorY);
TileSingleDimension convertTileForUpres(TileSingleDimension d, int lo, int hi, int execSize, float scale, int anchor);
ExecutionPlan convertForUpres2(const ExecutionPlan& plan, ML::Image::Rect inputRect, int factor, int anchorX,
                               int anchorY);
TileSingleDimension convertTileForUpres2(TileSingleDimension d, int lo, int hi, int execSizeOut, int factor,
                                         int anchor);

/// Weights of one axis of one tile for blending overlapping tile results.
template <class T>
void makeTileBlendingMask(T* weights, int length, int ramp, int sourceStart, int sourceEnd, int destinationStart,
                          int destinationEnd, int validStart, int validEnd);

/// Plans computed once per region and padding and kept for the life of a model.
class ExecutionPlanMap {
 public:
  explicit ExecutionPlanMap(std::vector<std::pair<int, int>> tileSizes) : tileSizes_(std::move(tileSizes)) {}
  const ExecutionPlan& get(ML::Image::Rect region, int padding);
  /// The (height, width) sizes its plans choose among.
  const std::vector<std::pair<int, int>>& TileSizes() const { return tileSizes_; }

 private:
  std::vector<std::pair<int, int>> tileSizes_;
  std::mutex mutex_;
  std::map<std::tuple<int, int, int, int, int>, ExecutionPlan> plans_;
};

}  // namespace TiledExecution
