// Softening a ZuveDariz frame's matte: pull in blends the alpha in over that many pixels inside the edge, push out
// extends it that far outside, with the colour found at the edge. The result is a linear ramp across pull in + push
// out pixels, measured from the nearest covered edge pixel and offset by that pixel's own coverage.
#pragma once

#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "core/base/parallel.h"
#include "core/image/img_buffer.h"
#include "engine/reproject/vedge_cache.h"

class VSMatteAdjuster {
 public:
  static constexpr int kTile = 32;

  /// `snapshot` is a copy of `output` as rendered, which every pixel reads so that the order of the tiles does not
  /// matter; `edges` the edge pixels, of which the covered ones are kept. Pull in and push out are in pixels, their
  /// sum above 0.
  void Init(ImgPtr snapshot, ImgBuffer& output, std::span<const std::pair<int, int>> edges, double pullIn,
            double pushOut);
  /// Every 32-pixel tile, on the parallel server when there is one.
  void RunTiles();
  void AdjustTile(int tile);
  void AdjustPixel(int x, int y);
  void FreeIndex();

 private:
  ImgPtr snapshot_;
  ImgBuffer* output_ = nullptr;
  int width_ = 0, height_ = 0;
  double pullIn_ = 0, pushOut_ = 0, span_ = 0, perSpan_ = 0, radius_ = 0;
  std::vector<MvPoint> points_;
  std::unique_ptr<VEdgeCache> index_;  ///< the kept edge pixels, with the larger of the two distances as radius
  int tilesAcross_ = 0, tilesDown_ = 0, tileCount_ = 0;
};

/// Tiles of an adjustment; each pixel reads only the snapshot and the index, and writes only itself.
class VSMatteAdjTiles final : public ParallelTask {
 public:
  explicit VSMatteAdjTiles(VSMatteAdjuster& adjuster) : adjuster_(adjuster) {}
  void Run(int first, int count, int thread) override;

 private:
  VSMatteAdjuster& adjuster_;
};
