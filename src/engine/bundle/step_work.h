// What the elimination of the frame blocks keeps between iterations.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "core/math/matrix.h"
#include "engine/bundle/bundle_system.h"

struct BundleStepWork {
  struct ReduceScratch {
    Matrix products, lProducts, w;  ///< nvar x band, nvar x tLcol, nvar x 1
    Matrix a, u, v, d, dInverse, inverse;
    std::vector<int> rows;      ///< the live rows of a product, where they land
    std::vector<char> reached;  ///< of the tile pairs of a strip, whether a band reaches them
  };
  /// What a slice of blocks takes out of the L rows of matD and out of matS when matD is reduced tile by tile: the
  /// slice's tracker columns, then the L columns.
  struct SliceSums {
    Matrix accL, accS;
  };
  struct Free {
    void operator()(double* data) const { std::free(data); }
  };
  /// A slice's own matD, dense with rows of tBcol, and its share of matS.
  struct MatDCopy {
    std::unique_ptr<double, Free> storage;
    size_t count = 0;
    bool used = false;
    std::vector<double> accumulator;
  };

  /// Blocks from .. to - 1 of slice k.
  std::pair<int, int> SliceBlocks(int slice, int blocks) const {
    return {int(int64_t(slice) * blocks / sliceCount), int(int64_t(slice + 1) * blocks / sliceCount)};
  }

  int sliceCount = 1;
  std::vector<ReduceScratch> scratch;  ///< one a worker
  std::vector<MatDCopy> copies;        ///< one a slice
  std::vector<SliceSums> sums;         ///< one a slice of the partials
};

/// blkAi := the block's pseudo-inverse, singular values under the normal-matrix threshold dropped (the identity when
/// the decomposition fails).
void InvertBlock(FrameBlock& block, BundleStepWork::ReduceScratch& scratch);

/// Finds the block's live columns once blkB and blkAi are final, and fills liveB and liveBefore for them; answers
/// whether the block is to be taken out over its whole band instead. A column of blkB that holds only zeros adds
/// exactly nothing to the reduced system: each of its products is a zero, their sum is +0, and taking +0 from an
/// element leaves it as it was. So the block is taken out over its live rows alone, and leaves out runs of columns of
/// which none is live, to the same bits (MatSubAtBRows). When blkAi, blkB or blkL holds a value that is not finite,
/// whose product with a zero is not a zero, or when more columns are live than the frame sees, the whole band is used.
bool PrepareLiveColumns(FrameBlock& block);

/// How many rows of tiles a strip of the tiled reduction spans; tests set 1, one pair of tiles at a time, to compare
/// with the strips, and 0 for the shipped height.
void UseTileGroupRows(int rows);
int TileGroupRows();

/// Takes every block out over its whole band, live or not, so that tests can compare the two.
void UseWholeBands(bool whole);
bool WholeBandsOnly();
