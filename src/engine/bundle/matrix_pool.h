#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "core/math/mat_view.h"

/// Storage for many small matrices, out of a few large blocks that are kept for reuse. One thread at a time.
class MatrixPool {
 public:
  /// Uninitialised and 64-byte aligned; valid until Rewind.
  double* Alloc(size_t count);
  MatView Alloc(int rows, int cols) { return {Alloc(static_cast<size_t>(rows) * cols), rows, cols, cols}; }
  /// Takes everything back. The same requests then get the same addresses.
  void Rewind() { next_ = left_ = 0; }

 private:
  struct alignas(64) Line {
    double values[8];
  };
  struct Block {
    std::unique_ptr<Line[]> lines;
    size_t size = 0;
  };
  std::vector<Block> blocks_;
  size_t next_ = 0, left_ = 0;  // the next block to enter; the lines left in the current one
  Line* free_ = nullptr;
};
